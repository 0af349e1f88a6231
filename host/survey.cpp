// The monitors and the adapters: which device kinds each adapter offers, with which modes,
// vertex processing and depth formats, and the texts that explain it to the user.
#include <algorithm>

#include "host/screensaver.h"

namespace vellumine {

// Rebuilds the list from scratch, so adapterIndex links made by an earlier survey are gone
// afterwards and SurveyAdapters has to run again to restore them.
void CD3DScreensaver::ListMonitors() {
  monitors.clear();
  for (const window::Monitor& display : window::Monitors()) {
    // At most nine monitors are kept, the same limit SurveyAdapters puts on adapters.
    if (monitors.size() == 9) break;
    MonitorEntry entry;
    entry.adapterDescription = display.name.substr(0, 127);
    entry.rect = display.rect;
    // The handle is the entry's position plus one: the first monitor gets 1, the second 2. Zero
    // stays free to mean no monitor, which AdapterStatusText tests for. SurveyAdapters compares
    // this value with what GetAdapterMonitor returns.
    entry.monitor = reinterpret_cast<HMONITOR>(uintptr_t(monitors.size()) + 1);
    monitors.push_back(entry);
  }
}

// Returns the first format in the list that meets the minimum depth and stencil bits and that the
// device accepts together with the given colour format.
D3DFORMAT CD3DScreensaver::ChooseDepthFormat(UINT ordinal, D3DDEVTYPE type, D3DFORMAT format) {
  struct Candidate {
    D3DFORMAT format;
    bool tried;
  };
  // The order is the order of preference, and tried tells whether the format satisfies the
  // minimums. With 16 depth bits and no stencil, D16 comes first and only D15S1 is ruled out; with
  // 16 depth bits and 8 stencil bits, D24S8 alone is left.
  const Candidate candidates[] = {
      {D3DFMT_D16, minimumDepthBits <= 16 && minimumStencilBits == 0},
      {D3DFMT_D15S1, minimumDepthBits <= 15 && minimumStencilBits <= 1},
      {D3DFMT_D24X8, minimumDepthBits <= 24 && minimumStencilBits == 0},
      {D3DFMT_D24S8, minimumDepthBits <= 24 && minimumStencilBits <= 8},
      {D3DFMT_D24X4S4, minimumDepthBits <= 24 && minimumStencilBits <= 4},
      {D3DFMT_D32, minimumDepthBits <= 32 && minimumStencilBits == 0},
  };
  // Two questions are put to the device: whether the format exists as a depth surface at all, and
  // whether it can be paired with a display and back buffer of this colour format.
  for (const Candidate& c : candidates)
    if (c.tried &&
        SUCCEEDED(direct3D->CheckDeviceFormat(ordinal, type, format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, c.format)) &&
        SUCCEEDED(direct3D->CheckDepthStencilMatch(ordinal, type, format, format, c.format)))
      return c.format;
  // SurveyAdapters takes this as a sign that the colour format cannot be used while a depth buffer
  // is wanted.
  return D3DFMT_UNKNOWN;
}

// Needs a filled monitor list, so ListMonitors comes first. For each adapter it gathers the modes,
// tests the device kinds against the colour formats, and keeps the kinds that have at least one
// usable mode.
HRESULT CD3DScreensaver::SurveyAdapters() {
  adapters.clear();
  for (UINT ordinal = 0; ordinal < direct3D->GetAdapterCount() && adapters.size() < 9; ++ordinal) {
    auto adapter = std::make_unique<AdapterEntry>();
    direct3D->GetAdapterIdentifier(ordinal, 0, &adapter->identifier);
    direct3D->GetAdapterDisplayMode(ordinal, &adapter->desktopMode);
    // Links monitor and adapter in both directions. An adapter without a matching monitor is still
    // listed.
    if (HMONITOR handle = direct3D->GetAdapterMonitor(ordinal)) {
      for (size_t m = 0; m < monitors.size(); ++m)
        if (monitors[m].monitor == handle) {
          adapter->monitorIndex = int(m);
          monitors[m].adapterIndex = int(ordinal);
          break;
        }
    }

    // Candidate modes: 640 × 400 and larger, one per size and format.
    std::vector<D3DDISPLAYMODE> modes;
    // The desktop format goes in first and stays at index 0; the windowed test further down
    // depends on that position.
    std::vector<D3DFORMAT> formats = {adapter->desktopMode.Format};
    UINT count = direct3D->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count && modes.size() < 100; ++i) {
      D3DDISPLAYMODE mode;
      if (FAILED(direct3D->EnumAdapterModes(ordinal, D3DFMT_X8R8G8B8, i, &mode))) continue;
      if (mode.Width < 640 || mode.Height < 400) continue;
      // Modes that differ only in refresh rate count as one: 1024 × 768 at 60 and at 75 Hz gives a
      // single entry.
      mode.RefreshRate = 0;
      bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
        return m.Width == mode.Width && m.Height == mode.Height && m.Format == mode.Format;
      });
      if (seen) continue;
      modes.push_back(mode);
      if (std::find(formats.begin(), formats.end(), mode.Format) == formats.end()) formats.push_back(mode.Format);
    }
    // Ascending by width, then height, then format. The mode lists of the device kinds are filled
    // in this order and take it over.
    std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
      if (a.Width != b.Width) return a.Width < b.Width;
      if (a.Height != b.Height) return a.Height < b.Height;
      return a.Format < b.Format;
    });

    // The reference device joins only on request. It sets none of the adapter's hardware or
    // software flags.
    std::vector<D3DDEVTYPE> types = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW};
    if (allowReferenceKind) types.push_back(D3DDEVTYPE_REF);
    for (D3DDEVTYPE type : types) {
      DeviceKindEntry kind;
      kind.deviceType = type;
      direct3D->GetDeviceCaps(ordinal, type, &kind.caps);
      kind.description = type == D3DDEVTYPE_HAL ? "HAL" : type == D3DDEVTYPE_SW ? "SW" : "REF";

      struct FormatChoice {
        bool usable = false;
        DWORD behaviour = 0;
        D3DFORMAT depth = D3DFMT_UNKNOWN;
      };
      // One verdict per colour format, at the same index as in formats, so the costly checks run
      // once per format and not once per mode.
      std::vector<FormatChoice> choices(formats.size());
      for (size_t f = 0; f < formats.size(); ++f) {
        D3DFORMAT format = formats[f];
        if (FAILED(direct3D->CheckDeviceType(ordinal, type, format, format, FALSE))) continue;
        // The has flags mean that the device kind exists for some format; the usable flags, set
        // later, mean that a mode also passed the remaining checks. The status texts depend on
        // this difference.
        if (type == D3DDEVTYPE_SW) adapter->hasSoftware = true;
        if (type == D3DDEVTYPE_HAL) adapter->hasHardware = true;
        DWORD behaviour = 0;
        bool accepted = false;
        // Vertex processing is offered from most to least hardware work: pure device, hardware,
        // mixed. The first one AcceptDevice agrees to wins.
        if (kind.caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
          std::vector<DWORD> offers;
          if (kind.caps.DevCaps & D3DDEVCAPS_PUREDEVICE)
            offers.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
          offers.push_back(D3DCREATE_HARDWARE_VERTEXPROCESSING);
          offers.push_back(D3DCREATE_MIXED_VERTEXPROCESSING);
          for (DWORD offer : offers)
            if (SUCCEEDED(AcceptDevice(kind.caps, offer, format))) {
              behaviour = offer;
              accepted = true;
              break;
            }
        }
        // Software vertex processing is the last resort, and the only offer for devices without
        // hardware transform and lighting.
        if (!accepted && SUCCEEDED(AcceptDevice(kind.caps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format))) {
          behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
          accepted = true;
        }
        if (!accepted) continue;
        // Added after the choice, so AcceptDevice is asked without this flag.
        if (multithreadedDevices) behaviour |= D3DCREATE_MULTITHREADED;
        D3DFORMAT depth = D3DFMT_UNKNOWN;
        if (useDepthBuffer) {
          depth = ChooseDepthFormat(ordinal, type, format);
          if (depth == D3DFMT_UNKNOWN) continue;
        }
        choices[f] = {true, behaviour, depth};
      }
      // Formats holds no duplicates, so a mode matches one format at most and is listed once at
      // most.
      for (const D3DDISPLAYMODE& mode : modes)
        for (size_t f = 0; f < formats.size() && kind.modes.size() < 150; ++f)
          if (mode.Format == formats[f] && choices[f].usable)
            kind.modes.push_back({mode.Width, mode.Height, mode.Format, choices[f].behaviour, choices[f].depth});
      // Picks 640 × 480 as the starting mode. A 16-bit format ends the search at once; otherwise
      // the last 640 × 480 entry stands. Without such a mode currentMode keeps its initial value.
      for (size_t m = 0; m < kind.modes.size(); ++m)
        if (kind.modes[m].width == 640 && kind.modes[m].height == 480) {
          kind.currentMode = uint32_t(m);
          D3DFORMAT f = kind.modes[m].format;
          if (f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5) break;
        }
      // Index 0 is the desktop format, in which a window has to be drawn.
      if (choices[0].usable) kind.canDrawWindowed = kind.windowed = true;
      // A kind with no full-screen mode is dropped, even if it could draw in a window.
      if (!kind.modes.empty()) {
        if (type == D3DDEVTYPE_SW) adapter->softwareUsable = true;
        if (type == D3DDEVTYPE_HAL) adapter->hardwareUsable = true;
        adapter->kinds.push_back(std::move(kind));
      }
    }
    // Added even when no kind was usable, so that an adapter's position equals its ordinal. The
    // adapterIndex stored in the monitors is used as an index into this list.
    adapters.push_back(std::move(adapter));
  }
  return D3D_OK;
}

// Returns the adapter of the first monitor with usable hardware. Failing that, it is the last
// monitor with usable software rendering: if monitors 0 and 1 both offer only software, monitor
// 1's adapter is returned. With neither the result is -1.
int CD3DScreensaver::BestAdapter() {
  int remembered = -1;
  for (const MonitorEntry& monitor : monitors) {
    if (monitor.adapterIndex < 0 || size_t(monitor.adapterIndex) >= adapters.size()) continue;
    const AdapterEntry& adapter = *adapters[monitor.adapterIndex];
    if (adapter.hardwareUsable) return monitor.adapterIndex;
    if (adapter.softwareUsable) remembered = monitor.adapterIndex;
  }
  return remembered;
}

// Turns the survey's flags into a text id for one monitor. A monitor that is unknown or has no
// adapter gets 2206, the same answer as an adapter with no renderer.
int CD3DScreensaver::AdapterStatusText(int monitor) {
  if (monitor < 0 || size_t(monitor) >= monitors.size() || !monitors[monitor].monitor ||
      monitors[monitor].adapterIndex < 0)
    return 2206;
  const AdapterEntry& a = *adapters[monitors[monitor].adapterIndex];
  // Hardware that exists and is enabled. If it has no usable mode but the software renderer has
  // one, the result is 2201; if there is no software renderer, it is 2203.
  if (a.hasHardware && !a.disableHardware) {
    if (a.hardwareUsable) return 2200;
    if (a.hasSoftware) return a.softwareUsable ? 2201 : 2202;
    return 2203;
  }
  // Reached with hardware present only when it has been disabled, so these texts speak of disabled
  // hardware.
  if (a.hasHardware) {
    if (a.hasSoftware) return a.softwareUsable ? 2207 : 2208;
    return 2209;
  }
  if (a.hasSoftware) return a.softwareUsable ? 2204 : 2205;
  return 2206;
}

// Takes an adapter index, not a monitor index as AdapterStatusText does, and gives the short
// verdict: hardware first, then software, then none.
int CD3DScreensaver::RenderingSummaryText(int adapter) {
  if (adapter < 0 || size_t(adapter) >= adapters.size()) return 2212;
  const AdapterEntry& a = *adapters[adapter];
  if (a.hasHardware && !a.disableHardware && a.hardwareUsable) return 2210;
  if (a.hasSoftware && a.softwareUsable) return 2211;
  return 2212;
}

}  // namespace vellumine
