// The status codes the host records and the string each one shows, in one table. Codes
// follow the platform's convention: negative means failure. A document that cannot be read
// fails its load with kErrMediaNotFound ("Could not load required media.").
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9_types.h"

namespace vellumine {

using d3d9::HRESULT;

constexpr HRESULT kErrNoDirect3D = HRESULT(0x82000001u);
constexpr HRESULT kErrNoCompatibleDevice = HRESULT(0x82000003u);
constexpr HRESULT kErrNoHardwareDevice = HRESULT(0x82000005u);
constexpr HRESULT kErrHardwareLacksFeature = HRESULT(0x82000006u);
constexpr HRESULT kErrInitFailed = HRESULT(0x82000007u);
constexpr HRESULT kErrLacksFeatureAtDesktopMode = HRESULT(0x82000009u);
constexpr HRESULT kErrMediaNotFound = HRESULT(0x8200000Bu);
constexpr HRESULT kErrResetFailed = HRESULT(0x8200000Cu);
constexpr HRESULT kErrDeviceResources = HRESULT(0x8200000Du);
constexpr HRESULT kErrCreateDevice = HRESULT(0x8200000Eu);
constexpr HRESULT kErrNoPreview = HRESULT(0x8200000Fu);
constexpr HRESULT kEFail = HRESULT(0x80004005u);
constexpr HRESULT kEOutOfMemory = HRESULT(0x8007000Eu);
constexpr HRESULT kOutOfVideoMemory = HRESULT(0x8876017Cu);

// The load error of a document, as the reader throws it.
constexpr uint32_t kLoadErrorCode = uint32_t(kErrMediaNotFound);

struct StatusMessage {
  HRESULT code;
  int stringId;  // in the executable's string table
};

// Codes without a row of their own show string 2100, the unspecified problem.
constexpr int kUnspecifiedProblemString = 2100;
constexpr StatusMessage kStatusMessages[] = {
    {kEFail, 2100},
    {kErrNoDirect3D, 2101},
    {kErrInitFailed, 2102},
    {kErrCreateDevice, 2103},
    {kErrNoCompatibleDevice, 2104},
    {kErrNoHardwareDevice, 2105},
    {kErrHardwareLacksFeature, 2106},
    {kErrLacksFeatureAtDesktopMode, 2107},
    {kErrMediaNotFound, 2108},
    {kErrResetFailed, 2109},
    {kEOutOfMemory, 2110},
    {kOutOfVideoMemory, 2111},
    {kErrNoPreview, 2112},
};

constexpr int StatusStringId(HRESULT code) {
  for (const StatusMessage& row : kStatusMessages)
    if (row.code == code) return row.stringId;
  return kUnspecifiedProblemString;
}

}  // namespace vellumine
