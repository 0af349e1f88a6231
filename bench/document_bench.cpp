// parse-13mb: reading a 13 MB document of 16 pictures against copying each of its blobs
// into a fresh buffer of its size, which is the least any reader has to do.
#include <cstring>
#include <random>

#include "bench/bench.h"
#include "slideshow/document_load.h"

namespace {

// Builds a document of 16 slides with one blob of random bytes each, serialises it once, and
// divides the median time of reading it by that of copying the same blobs. The blobs are kept in a
// second list for the copying side, so both sides handle the same bytes.
vellumine::bench::Result Parse13Mb() {
  using namespace vellumine;
  constexpr int kPictures = 16;
  constexpr size_t kPictureBytes = 13 * 1000 * 1000 / kPictures;
  SceneDocument document;
  document.root = std::make_unique<DS_SlideShow_Light>();
  document.manager = std::make_unique<DS_DocResManager>();
  // A fixed seed gives the same bytes in every run.
  std::mt19937 random(1);
  std::vector<std::vector<uint8_t>> pictures;
  for (int i = 0; i < kPictures; ++i) {
    std::vector<uint8_t> bytes(kPictureBytes);
    for (auto& b : bytes) b = uint8_t(random());
    ds_string name = u"C:\\pictures\\picture" + FromUtf8(std::to_string(i)) + u".jpg";
    auto* slide = new DS_SlideContainer;
    slide->light = CountedRef<DS_2D_Light>(new DS_2D_Light);
    slide->light->picture.name = name;
    slide->light->picture.timeStamp = 1700000000 + i;
    document.root->slides.emplace_back(slide);
    ModuleFileBlob blob;
    blob.name = name;
    blob.data = bytes;
    // The stored image carries the same name and time stamp as the slide's picture above, so the
    // two must be changed together.
    document.manager->storedImages.push_back({{name, 1700000000 + i}, {blob}});
    pictures.push_back(std::move(bytes));
  }
  const std::vector<uint8_t> file = WriteSceneDocument(document);
  // Releases the source document before timing; only the file bytes and the list of blobs stay in
  // memory.
  document = {};

  double ours = bench::MedianSeconds(21, [&] {
    SceneDocument read = ReadSceneDocument(file);
    // Stops the run if pictures are missing, since a short read would look fast.
    if (read.manager->storedImages.size() != kPictures) std::abort();
  });
  double base = bench::MedianSeconds(21, [&] {
    std::vector<std::vector<uint8_t>> copies;
    for (const auto& picture : pictures) {
      std::vector<uint8_t> copy(picture.size());
      std::memcpy(copy.data(), picture.data(), picture.size());
      copies.push_back(std::move(copy));
    }
  });
  char figures[160];
  std::snprintf(figures, sizeof figures, "ours_ms=%.2f base_ms=%.2f document_bytes=%zu", ours * 1e3, base * 1e3,
                file.size());
  return {ours / base, figures};
}

}  // namespace

VELLUMINE_BENCH("parse-13mb", Parse13Mb);
