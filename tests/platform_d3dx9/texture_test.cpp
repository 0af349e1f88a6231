// Textures from picture files, empty textures, surface copies and DDS saving on the GL device.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/d3dx9/dds.h"
#include "tests/platform_d3dx9/gl_fixture.h"
#include "tests/platform_d3dx9/test_pictures.h"

namespace vellumine::d3d9 {
namespace {

using d3dx::test::Bmp24;
using d3dx::test::PngRgba;

// Level `level` of a texture as 0xAARRGGBB words (A8R8G8B8 and X8R8G8B8 textures).
std::vector<uint32_t> ReadLevel(IDirect3DTexture9* texture, UINT level) {
  // Copies row by row because the locked pitch may be larger than Width * 4. The result has no
  // padding, so a test can compare it directly with a plain list of texels, top row first. A
  // failed lock is reported with EXPECT, as ASSERT cannot be used in a function that returns a
  // value.
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(level, &desc);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::vector<uint32_t> texels(desc.Width * desc.Height);
  for (UINT y = 0; y < desc.Height; ++y)
    std::memcpy(&texels[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
  texture->UnlockRect(level);
  return texels;
}

// Shared call for the tests that load from memory. The size comes from the picture, and
// `mipLevels` picks the chain: a number, D3DX_DEFAULT for a full chain, or D3DX_FROM_FILE for the
// levels stored in the file. A `colorKey` of 0 turns colour keying off.
HRESULT Load(IDirect3DDevice9* device, const std::vector<uint8_t>& file, UINT mipLevels, D3DCOLOR colorKey,
             D3DXIMAGE_INFO* info, IDirect3DTexture9** texture) {
  return D3DXCreateTextureFromFileInMemoryEx(device, file.data(), static_cast<UINT>(file.size()), D3DX_DEFAULT,
                                             D3DX_DEFAULT, mipLevels, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                             D3DX_FILTER_TRIANGLE, D3DX_FILTER_NONE, colorKey, info, nullptr, texture);
}

using TextureTest = test::GLDeviceTest;

// Loads a picture whose sides are 3 and 2, so rounding the width to a power of two would show up
// in both the info and the level description. The texels must come back exactly, without scaling
// or filtering.
TEST_F(TextureTest, PicturesKeepTheirSizeAndTexels) {
  // The second and third texels are half and fully transparent. The third must still read back as
  // 0x000000FF, so colour may not be multiplied by alpha or cleared where alpha is 0.
  const std::vector<uint8_t> png = PngRgba(3, 2, {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF102030, 0xFF405060, 0xFF708090});
  D3DXIMAGE_INFO info;
  ComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(Load(device_.Get(), png, 1, 0, &info, texture.Put()), D3D_OK);
  EXPECT_EQ(info.Width, 3u);  // no rounding up to powers of two
  EXPECT_EQ(info.Height, 2u);
  EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 3u);
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(texture->GetLevelCount(), 1u);
  EXPECT_EQ(ReadLevel(texture.Get(), 0),
            (std::vector<uint32_t>{0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF102030, 0xFF405060, 0xFF708090}));

  // The header query needs no device and must agree with what the full load reported.
  D3DXIMAGE_INFO header;
  ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(png.data(), static_cast<UINT>(png.size()), &header), D3D_OK);
  EXPECT_EQ(header.Width, 3u);
  EXPECT_EQ(header.Height, 2u);
  EXPECT_EQ(header.ImageFileFormat, D3DXIFF_PNG);

  // A 24-bit picture has no alpha: X8R8G8B8.
  ASSERT_EQ(Load(device_.Get(), Bmp24(1, 1, {0x336699}), 1, 0, &info, texture.Put()), D3D_OK);
  EXPECT_EQ(info.Format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
}

// Checks that an oversized picture is shrunk to the device limit with its height reduced in
// proportion, while the info still reports the original size. With a limit of 8192, for example,
// the picture is 10000 x 60 and the texture 8192 x 49, as 60 * 8192 / 10000 = 49.15 is cut to 49.
TEST_F(TextureTest, PicturesLargerThanTheLargestTextureAreScaledDownKeepingTheirShape) {
  D3DCAPS9 caps{};
  ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
  // Wider than the device allows: left half red, right half blue.
  const uint32_t width = caps.MaxTextureWidth + 1808, height = 60;
  // The size is widened to size_t before multiplying so that the product is not limited to 32
  // bits.
  std::vector<uint32_t> texels(size_t(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) texels[size_t(y) * width + x] = x < width / 2 ? 0xFFFF0000 : 0xFF0000FF;
  D3DXIMAGE_INFO info;
  ComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(Load(device_.Get(), PngRgba(width, height, texels), 1, 0, &info, texture.Put()), D3D_OK);
  EXPECT_EQ(info.Width, width);  // the picture's own size, which the layer lays out
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, caps.MaxTextureWidth);
  EXPECT_EQ(desc.Height, uint32_t(double(height) * caps.MaxTextureWidth / width));
  std::vector<uint32_t> level = ReadLevel(texture.Get(), 0);
  // Sampled at a quarter and three quarters of the first row, far from the red and blue border,
  // where the scaling filter may mix the two colours.
  EXPECT_EQ(level[desc.Width / 4], 0xFFFF0000u);
  EXPECT_EQ(level[desc.Width * 3 / 4], 0xFF0000FFu);
}

// Covers three ways a texture's levels and format get decided: a generated mip chain, a colour key
// that forces an alpha format, and an empty texture whose requested format is replaced.
TEST_F(TextureTest, FullChainColourKeyAndEmptyTextures) {
  // 4 x 2: the second level (2 x 1) averages 2 x 2 blocks, the third (1 x 1) the whole.
  const std::vector<uint8_t> bmp = Bmp24(4, 2, {0x000000, 0x080808, 0x646464, 0x646464,   //
                                                0x040404, 0x0C0C0C, 0xC8C8C8, 0xC8C8C8});
  D3DXIMAGE_INFO info;
  ComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(Load(device_.Get(), bmp, D3DX_DEFAULT, 0, &info, texture.Put()), D3D_OK);
  ASSERT_EQ(texture->GetLevelCount(), 3u);
  // The left block averages (0 + 8 + 4 + 12) / 4 = 6, or 0x06, and the right one (100 + 100 + 200
  // + 200) / 4 = 150, or 0x96. Alpha reads as 0xFF because the BMP has none.
  EXPECT_EQ(ReadLevel(texture.Get(), 1), (std::vector<uint32_t>{0xFF060606, 0xFF969696}));
  EXPECT_EQ(ReadLevel(texture.Get(), 2), (std::vector<uint32_t>{0xFF4E4E4E}));  // (6 + 150 + 1) / 2

  // A colour key turns matching texels into transparent black and gives the texture alpha.
  ASSERT_EQ(Load(device_.Get(), Bmp24(2, 1, {0xFF00FF, 0x123456}), 1, 0xFFFF00FF, &info, texture.Put()), D3D_OK);
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  // The key 0xFFFF00FF includes an alpha of 0xFF, which the BMP's pixels match because they count
  // as opaque. The other texel keeps its colour and becomes opaque.
  EXPECT_EQ(ReadLevel(texture.Get(), 0), (std::vector<uint32_t>{0x00000000, 0xFF123456}));

  ASSERT_EQ(D3DXCreateTexture(device_.Get(), 256, 256, D3DX_DEFAULT, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, texture.Put()),
            D3D_OK);
  // Halving 256 down to 1 gives nine levels: 256, 128, 64, 32, 16, 8, 4, 2 and 1.
  EXPECT_EQ(texture->GetLevelCount(), 9u);
  texture->GetLevelDesc(0, &desc);
  // The 24-bit format asked for is replaced by the 32-bit one without alpha.
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
}

// A failed load must set the texture pointer to null and leave the caller's info untouched. The
// inputs are an empty file, one of four bytes, and 64 bytes that match no picture format.
TEST_F(TextureTest, BadPicturesGiveNoTextureAndLeaveTheInfo) {
  const std::vector<std::vector<uint8_t>> files = {{}, {'n', 'o', 'p', 'e'}, std::vector<uint8_t>(64, 0xFF)};
  for (const auto& file : files) {
    D3DXIMAGE_INFO info;
    info.Width = 800;
    info.Height = 600;
    // Starts as a non-null dummy that is never dereferenced, so the null check below passes only
    // if the call itself writes the pointer.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_NE(D3DXCreateTextureFromFileInMemoryEx(device_.Get(), file.data(), static_cast<UINT>(file.size()),
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_FILTER_TRIANGLE, D3DX_FILTER_NONE, 0, &info, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(info.Width, 800u);
    EXPECT_EQ(info.Height, 600u);
  }
  // A missing file has to fail in the same way as unreadable contents, here without an info
  // structure to fill.
  IDirect3DTexture9* texture = nullptr;
  EXPECT_NE(D3DXCreateTextureFromFileExW(device_.Get(), u"/nonexistent/picture.png", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                         D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_NONE, 0,
                                         nullptr, nullptr, &texture),
            D3D_OK);
  EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureTest, PathsAreReadAsFiles) {
  // The name holds a character outside ASCII, so the load works only if the UTF-16 path is
  // converted correctly for the file system.
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "vellumine-d3dx9-test-\u00e9.png";
  {
    const std::vector<uint8_t> png = PngRgba(1, 1, {0xFF445566});
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the loader opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  }
  const std::u16string wide = path.u16string();
  ComPtr<IDirect3DTexture9> texture;
  D3DXIMAGE_INFO info;
  ASSERT_EQ(D3DXCreateTextureFromFileExW(device_.Get(), wide.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN,
                                         D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_NONE, 0, &info, nullptr,
                                         texture.Put()),
            D3D_OK);
  EXPECT_EQ(ReadLevel(texture.Get(), 0), (std::vector<uint32_t>{0xFF445566}));
  std::filesystem::remove(path);
}

// Sends each image through the whole loop: WriteDds makes the file, the device loads it, the
// texture is saved again and ReadDds parses the result. Comparing the stored bytes rather than
// decoded colours shows that nothing was converted on the way.
TEST_F(TextureTest, DdsFilesKeepTheirFormatAndSaveBackUnchanged) {
  // A DXT1 block (white / black, the four-colour mode) and a V16U16 texel go up as stored.
  d3dx::Image dxt;
  dxt.format = d3dx::PixelFormat::DXT1;
  dxt.levels.push_back({4, 4, {0xFF, 0xFF, 0x00, 0x00, 0xE4, 0x1B, 0x00, 0xFF}});
  d3dx::Image bump;
  bump.format = d3dx::PixelFormat::V16U16;
  bump.levels.push_back({1, 1, {0x00, 0x80, 0xFF, 0x7F}});  // U = -32768, V = 32767
  for (const d3dx::Image& image : {dxt, bump}) {
    const std::vector<uint8_t> file = d3dx::WriteDds(image);
    ComPtr<IDirect3DTexture9> texture;
    D3DXIMAGE_INFO info;
    ASSERT_EQ(Load(device_.Get(), file, D3DX_FROM_FILE, 0, &info, texture.Put()), D3D_OK) << d3dx::FormatName(image.format);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_DDS);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    // The info and the created texture must name the same format, so neither was changed to a
    // plain colour format on its own.
    EXPECT_EQ(desc.Format, info.Format);
    ComPtr<ID3DXBuffer> saved;
    ASSERT_EQ(D3DXSaveTextureToFileInMemory(saved.Put(), D3DXIFF_DDS, texture.Get(), nullptr), D3D_OK);
    d3dx::Image back;
    std::string error;
    ASSERT_TRUE(d3dx::ReadDds(static_cast<const uint8_t*>(saved->GetBufferPointer()), saved->GetBufferSize(), back, &error))
        << error;
    EXPECT_EQ(back.format, image.format);
    // Stops here on a wrong count, because the next check indexes level 0.
    ASSERT_EQ(back.levels.size(), 1u);
    EXPECT_EQ(back.levels[0].bytes, image.levels[0].bytes) << d3dx::FormatName(image.format);
  }
}

// Fills three levels by hand, saves them as DDS and loads them back, then compares each level with
// the one it came from.
TEST_F(TextureTest, SavedMipChainsRoundTrip) {
  ComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(D3DXCreateTexture(device_.Get(), 4, 4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.Put()), D3D_OK);
  for (UINT level = 0; level < 3; ++level) {
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x) {
        // Alpha holds the level number plus one, red the column and green the row, so each texel
        // in the chain is unique. Level 1 at x = 1, y = 0 is 0x02010055. A chain rebuilt by
        // filtering level 0 would carry alpha 1 throughout and fail the comparison.
        const uint32_t texel = 0x01000000u * (level + 1) | x << 16 | y << 8 | 0x55;
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &texel, 4);
      }
    texture->UnlockRect(level);
  }
  ComPtr<ID3DXBuffer> saved;
  ASSERT_EQ(D3DXSaveTextureToFileInMemory(saved.Put(), D3DXIFF_DDS, texture.Get(), nullptr), D3D_OK);
  // Copied into a vector because Load takes its file in that form.
  const std::vector<uint8_t> file(static_cast<uint8_t*>(saved->GetBufferPointer()),
                                  static_cast<uint8_t*>(saved->GetBufferPointer()) + saved->GetBufferSize());
  ComPtr<IDirect3DTexture9> loaded;
  D3DXIMAGE_INFO info;
  ASSERT_EQ(Load(device_.Get(), file, D3DX_FROM_FILE, 0, &info, loaded.Put()), D3D_OK);
  EXPECT_EQ(info.MipLevels, 3u);
  ASSERT_EQ(loaded->GetLevelCount(), 3u);
  for (UINT level = 0; level < 3; ++level)
    EXPECT_EQ(ReadLevel(loaded.Get(), level), ReadLevel(texture.Get(), level)) << level;
}

// Checks a real resample against hand-computed values, then a same-size copy out of a render
// target.
TEST_F(TextureTest, SurfaceCopiesResampleWithTheTriangleFilter) {
  // Columns 0, 0, 200, 200 halved: destination texel 0 is centred on source 0.5 with a tent
  // of radius 2 (weights .25 .75 .75 .25 over sources -1 (edge) 0 1 2): 200 * .25 / 2 = 25;
  // texel 1 centred on 2.5: (0 * .25 + 200 * (.75 + .75 + .25)) / 2 = 175.
  ComPtr<IDirect3DTexture9> source = MakeTexture(4, 2, [](UINT x, UINT) { return x < 2 ? 0xFF000000u : 0xFFC8C8C8u; });
  ComPtr<IDirect3DTexture9> dest;
  ASSERT_EQ(D3DXCreateTexture(device_.Get(), 2, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, dest.Put()), D3D_OK);
  ComPtr<IDirect3DSurface9> from, to;
  ASSERT_EQ(source->GetSurfaceLevel(0, from.Put()), D3D_OK);
  ASSERT_EQ(dest->GetSurfaceLevel(0, to.Put()), D3D_OK);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(to.Get(), nullptr, nullptr, from.Get(), nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0),
            D3D_OK);
  // 25 is 0x19 and 175 is 0xAF. Both source rows are equal, so halving the height does not alter
  // these values, and the X8 format reads back with alpha 0xFF.
  EXPECT_EQ(ReadLevel(dest.Get(), 0), (std::vector<uint32_t>{0xFF191919, 0xFFAFAFAF}));

  // The same size copies texel for texel, from a render target too.
  ComPtr<IDirect3DTexture9> target, copy;
  ASSERT_EQ(device_->CreateTexture(4, 2, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target.Put()), D3D_OK);
  ComPtr<IDirect3DSurface9> targetSurface, copySurface;
  target->GetSurfaceLevel(0, targetSurface.Put());
  ComPtr<IDirect3DSurface9> saved;
  // Clear works on the bound target, so the texture's surface is bound for it. The previous target
  // is kept and put back before the copy, so the surface is no longer being rendered to when it is
  // read.
  device_->GetRenderTarget(0, saved.Put());
  device_->SetRenderTarget(0, targetSurface.Get());
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80336699, 1.0f, 0);
  device_->SetRenderTarget(0, saved.Get());
  ASSERT_EQ(D3DXCreateTexture(device_.Get(), 4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, copy.Put()), D3D_OK);
  copy->GetSurfaceLevel(0, copySurface.Put());
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(copySurface.Get(), nullptr, nullptr, targetSurface.Get(), nullptr, nullptr,
                                       D3DX_FILTER_TRIANGLE, 0),
            D3D_OK);
  // The clear colour has four different bytes, so swapped channels or a lost alpha would show in
  // any of the 4 * 2 = 8 texels. The managed copy is read because a default-pool render target
  // texture cannot be locked.
  EXPECT_EQ(ReadLevel(copy.Get(), 0), std::vector<uint32_t>(8, 0x80336699));
}

}  // namespace
}  // namespace vellumine::d3d9
