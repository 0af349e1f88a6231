// Scene code speaks the device layer's Direct3D names unqualified, as its drawing rules are
// written in them.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3dx9/d3dx9.h"
#include "platform/d3dx9/math.h"

using namespace vellumine::d3d9;  // NOLINT(google-global-names-in-headers)
