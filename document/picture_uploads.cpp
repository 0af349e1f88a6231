#include "document/picture_uploads.h"

#include <map>

#include "document/current.h"
#include "document/load_observer.h"
#include "platform/d3d9/pending_fill.h"
#include "platform/d3dx9/decode_ahead.h"
#include "platform/d3dx9/picture.h"

using vellumine::d3dx::DecodeAhead;
using vellumine::d3dx::DecodedPicture;

struct PictureUploads::State {
  struct Picture {
    ComPtr<IDirect3DTexture9> texture;  // held until filled
    size_t bytes = 0;                   // its texels
    bool pending = false;
    std::string subject;                // the picture, as its failure names it
  };
  std::unique_ptr<DecodeAhead> ahead;
  std::vector<std::span<const uint8_t>> later;
  size_t firstLater = 0;  // the decoder's index of the first picture that waits
  std::vector<Picture> pictures;
  std::map<IDirect3DTexture9*, size_t> byTexture;
  size_t deferred = 0;
  size_t pending = 0;

  // Fills picture i with `decoded`, or with its decode taken now (waiting for it).
  void Complete(size_t i, DecodedPicture* decoded) {
    Picture& picture = pictures[i];
    if (!picture.pending || !ahead) return;
    picture.pending = false;
    --pending;
    vellumine::d3d9::SetPendingFill(picture.texture.Get(), nullptr);
    DecodedPicture taken;
    if (!decoded) {
      ahead->Take(firstLater + i, taken);
      decoded = &taken;
    }
    // A texel layout other than the header promised leaves the texture black, logged: only a
    // file whose header and data disagree gets there.
    vellumine::d3dx::PictureSubject subject(picture.subject);
    vellumine::d3dx::FillTextureWithPicture(picture.texture.Get(), std::move(*decoded), nullptr);
    byTexture.erase(picture.texture.Get());
    picture.texture.Reset();
    if (pending == 0) ahead.reset();  // its workers are idle now: let them go
  }
};

PictureUploads::PictureUploads() : state_(std::make_shared<State>()) {}

PictureUploads::~PictureUploads() = default;

bool PictureUploads::CanDefer(std::span<const uint8_t> bytes) {
  // A watched load (vellumine-pack check) decodes every picture there and then, so a picture
  // whose header is good and whose data is not is reported.
  if (vellumine::CurrentLoadObserver) return false;
  vellumine::d3dx::PictureInfo info;
  return CurrentDevice && vellumine::d3dx::PredictDecodedInfo(bytes.data(), bytes.size(), info);
}

DecodeAhead& PictureUploads::Start(std::vector<std::span<const uint8_t>> now,
                                   std::vector<std::span<const uint8_t>> later) {
  State& s = *state_;
  s.firstLater = now.size();
  s.pictures.assign(later.size(), {});
  s.later = later;
  now.insert(now.end(), later.begin(), later.end());
  // Two decoded pictures ahead at most: more would only wait in memory for their upload.
  s.ahead = std::make_unique<DecodeAhead>(std::move(now), later.empty() ? 4 : 2);
  return *s.ahead;
}

TextureRecord PictureUploads::Defer(std::span<const uint8_t> bytes, std::string subject) {
  State& s = *state_;
  TextureRecord record;
  const size_t i = s.deferred++;
  vellumine::d3dx::PictureInfo info;
  if (!s.ahead || i >= s.pictures.size() || bytes.data() != s.later[i].data() || !CurrentDevice ||
      !vellumine::d3dx::PredictDecodedInfo(bytes.data(), bytes.size(), info))
    return record;
  // The size D3DXCreateTextureFromFileInMemoryEx keeps: pictures larger than the device takes
  // are scaled there, so they are made the ordinary way.
  D3DCAPS9 caps{};
  if (FAILED(CurrentDevice->GetDeviceCaps(&caps)) || info.width > caps.MaxTextureWidth ||
      info.height > caps.MaxTextureHeight)
    return record;
  const D3DFORMAT format = info.format == vellumine::d3dx::PixelFormat::A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  if (FAILED(CurrentDevice->CreateTexture(info.width, info.height, 1, 0, format, D3DPOOL_MANAGED,
                                          record.texture.Put())) ||
      !record.texture)
    return {};
  record.width = info.width;
  record.height = info.height;
  record.aspect = float(info.height) / float(info.width);
  State::Picture& picture = s.pictures[i];
  picture.texture = record.texture;
  picture.bytes = size_t(info.width) * info.height * 4;
  picture.pending = true;
  picture.subject = std::move(subject);
  ++s.pending;
  s.byTexture[record.texture.Get()] = i;
  std::weak_ptr<State> weak = state_;
  vellumine::d3d9::SetPendingFill(record.texture.Get(), [weak, i] {
    if (auto state = weak.lock()) state->Complete(i, nullptr);
  });
  return record;
}

void PictureUploads::EndLoad() {
  if (state_->pending == 0) state_->ahead.reset();
}

void PictureUploads::Prioritise(IDirect3DTexture9* texture) {
  State& s = *state_;
  auto found = s.byTexture.find(texture);
  if (found != s.byTexture.end() && s.ahead) s.ahead->Prioritise(s.firstLater + found->second);
}

size_t PictureUploads::UploadReady(size_t budgetBytes) {
  State& s = *state_;
  size_t filled = 0, spent = 0;
  while (s.ahead && s.pending > 0 && spent < budgetBytes) {
    size_t index = 0;
    DecodedPicture decoded;
    if (s.ahead->TakeReady(index, decoded)) {
      if (index < s.firstLater) continue;  // a picture the load made the ordinary way
      const size_t i = index - s.firstLater;
      if (!s.pictures[i].pending) continue;
      spent += s.pictures[i].bytes;
      s.Complete(i, &decoded);
      ++filled;
    } else if (!s.ahead->HasWorkers()) {
      // No worker thread: decode the next one here.
      for (size_t i = 0; i < s.pictures.size(); ++i)
        if (s.pictures[i].pending) {
          spent += s.pictures[i].bytes;
          s.Complete(i, nullptr);
          break;
        }
      ++filled;
    } else {
      break;  // the workers have nothing ready yet
    }
  }
  return filled;
}

void PictureUploads::Finish() {
  State& s = *state_;
  for (size_t i = 0; i < s.pictures.size() && s.ahead; ++i) s.Complete(i, nullptr);
}

size_t PictureUploads::Pending() const { return state_->pending; }
