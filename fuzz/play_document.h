// Plays arbitrary bytes as the player plays a document, on the recording device: the load,
// the slides built, then every slide started, updated and drawn for a few steps, its device
// objects lost and restored between. The libFuzzer target fuzz_play and the corpus replay
// test both call it. A document that does not load fails with the load error; one that
// loads plays without a crash, and gives back every device object it made.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "document/current.h"
#include "platform/d3d9/recording_device.h"
#include "slideshow/document_load.h"

namespace vellumine::fuzz {

// What a broken rule looks like to the fuzzer: a crash it keeps the input of.
inline void Require(bool condition, const char* rule) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", rule);
  std::abort();
}

// Steps drawn for each slide, 1/30 s apart, then one far past its end.
inline constexpr int kStepsPerSlide = 3;
inline constexpr size_t kCallBudget = 50000;

inline void PlayDocument(std::span<const uint8_t> bytes) {
  using namespace vellumine::d3d9;
  // A small back buffer: what is drawn is recorded, never rasterised.
  RecordingDevice* device = CreateRecordingDevice(64, 48);
  {
    // The device's own surfaces count once they are asked for; they stay with the device.
    ComPtr<IDirect3DSurface9> back, depth;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put());
    device->GetDepthStencilSurface(depth.Put());
  }
  const size_t before = device->LiveObjects();
  CurrentDevice = device;
  {
    SceneDocument document;
    bool loaded = true;
    try {
      document = LoadSceneDocument(bytes);
    } catch (const DocumentError& error) {
      Require(error.code() == kLoadErrorCode, "a document that does not load fails with the load error");
      loaded = false;
    }
    if (loaded) {
      Require(document.root != nullptr, "a loaded document has a root");
      DS_SlideShow_Light& root = *document.root;
      for (auto& slide : root.slides)
        if (slide) slide->BuildRenderObjects();
      root.SetStretchAll(false);
      float time = 0.0f;
      static const bool trace = std::getenv("VELLUMINE_FUZZ_TRACE") != nullptr;
      // A document may draw thousands of objects a frame within its classes' own bounds; each
      // call costs the recording device microseconds, so a document plays until it has made
      // this many calls, then stops: its first frames met every path its values lead to.
      size_t budget = kCallBudget;
      auto frame = [&] {
        if (budget == 0) return;
        root.Update(time);
        if (SUCCEEDED(device->BeginScene())) root.Draw();
        device->EndScene();
        // What a step records is not kept; VELLUMINE_FUZZ_TRACE counts it.
        if (trace) std::fprintf(stderr, "step at %g s: %zu calls\n", double(time), device->Calls().size());
        budget -= std::min(budget, device->Calls().size());
        device->ClearCalls();
      };
      for (size_t s = 0; s < root.slides.size(); ++s) {
        root.currentSlide = {};
        root.StartFrom(s);
        for (int k = 0; k < kStepsPerSlide; ++k) {
          frame();
          time += 1.0f / 30.0f;
        }
        // The device lost and found again, as a window's resize or a reset does.
        root.InvalidateDeviceObjects();
        root.RestoreDeviceObjects();
        frame();
        // Long past the slide's end: the show moves on by itself.
        time += 4000.0f;
        frame();
        time += 1.0f / 30.0f;
        frame();
      }
      root.SetStretchAll(true);
      frame();
    }
    CurrentDocResManager = nullptr;
  }
  // What is still bound to the device is the device's until unbound, as on a real one.
  for (DWORD stage = 0; stage < kMaxSamplers; ++stage) device->SetTexture(stage, nullptr);
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  device->SetVertexDeclaration(nullptr);
  {
    ComPtr<IDirect3DSurface9> back, depth;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put());
    device->GetDepthStencilSurface(depth.Put());
    device->SetRenderTarget(0, back.Get());
    device->SetDepthStencilSurface(depth.Get());
  }
  Require(device->LiveObjects() == before, "every device object made while playing is released with the document");
  CurrentDevice = nullptr;
  device->Release();
}

}  // namespace vellumine::fuzz
