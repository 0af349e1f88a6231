/*
 * Checks how the resource manager turns stored bytes into textures, meshes and effects, and how it
 * shares, keeps and writes them back. A test usually fills the manager's stored tables with small
 * files built in memory, calls LoadStoredTables with a document version, and then asks for items
 * through links whose key is a name and a number. The Manager tests run on a recording device that
 * counts calls; the ManagerOnDevice tests need a real GL device, because they reset it, draw or
 * compile. CurrentDevice is shared global state: it is set before a manager is made and cleared
 * only after that manager is gone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "document/doc_res_manager.h"
#include "document/resource_table.h"
#include "objects/geometry.h"
#include "platform/d3d9/gl_device.h"
#include "platform/d3d9/recording_device.h"
#include "tools/pack.h"

using namespace vellumine;

namespace {

// A 24-bit bottom-up BMP of one colour.
std::vector<uint8_t> Bmp(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
  // BMP rows are padded to a multiple of four bytes: 3 pixels take 9 bytes and a row of 12, 2
  // pixels take 6 and a row of 8. The padding keeps the zeros the vector starts with.
  int row = (width * 3 + 3) & ~3;
  uint32_t size = 54 + uint32_t(row * height);
  std::vector<uint8_t> out(size, 0);
  // BMP header fields are little-endian, so the low byte goes first whatever the host's byte
  // order.
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B', out[1] = 'M';
  put32(2, size);
  // Pixels start at byte 54, after the 14-byte file header and the 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  // A positive height means the bottom row comes first; with a single colour the row order makes
  // no difference to the pixels.
  put32(22, uint32_t(height));
  out[26] = 1, out[28] = 24;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &out[54 + size_t(y * row + x * 3)];
      // BMP stores a pixel as blue, green, red.
      p[0] = b, p[1] = g, p[2] = r;
    }
  return out;
}

// A blob that carries its own bytes, so the picture, mesh or effect can come from the document
// itself and no file of that name is needed.
ModuleFileBlob Inline(const char16_t* name, std::vector<uint8_t> data) {
  ModuleFileBlob blob;
  blob.name = name;
  blob.data = std::move(data);
  return blob;
}

// A unit square in the z = 0 plane: four corners and two triangles that share the edge between
// corners 1 and 2. The mesh test's expected counts, centre and radius follow from it.
const char kSquareX[] =
    "xof 0303txt 0032\n"
    "Mesh {\n 4;\n 0.0;0.0;0.0;,\n 1.0;0.0;0.0;,\n 0.0;1.0;0.0;,\n 1.0;1.0;0.0;;\n"
    " 2;\n 3;0,2,1;,\n 3;1,2,3;;\n}\n";

struct Manager : ::testing::Test {
  void SetUp() override {
    device = CreateRecordingDevice();
    CurrentDevice = device;
    manager = std::make_unique<DS_DocResManager>();
  }
  void TearDown() override {
    // The manager goes first, while CurrentDevice is still set and the device still exists, since
    // it owns objects made on that device.
    manager.reset();
    CurrentDevice = nullptr;
    device->Release();
  }
  UINT Width(IDirect3DTexture9* texture) {
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    return desc.Width;
  }
  RecordingDevice* device = nullptr;
  std::unique_ptr<DS_DocResManager> manager;
};

TEST_F(Manager, ItemsLinkingOnePictureShareItsEntryAndTexture) {
  manager->storedImages.push_back({{u"sea.bmp", 7}, {Inline(u"sea.bmp", Bmp(6, 4, 10, 20, 30))}});
  manager->LoadStoredTables(3);
  // Loading empties the stored list; the entries are then found by key in images and fileData.
  EXPECT_TRUE(manager->storedImages.empty());
  DS_ImageFileLink first(u"sea.bmp", 7), second(u"sea.bmp", 7);
  ImageEntry& a = manager->GetImage(first);
  ImageEntry& b = manager->GetImage(second);
  EXPECT_EQ(&a, &b);
  ASSERT_EQ(a.frames.size(), 1u);
  ASSERT_TRUE(a.frames[0]);
  EXPECT_EQ(a.frames[0].Get(), b.frames[0].Get());
  EXPECT_EQ(a.width, 6u);
  EXPECT_EQ(a.height, 4u);
  // The aspect is height over width, here 4 / 6.
  EXPECT_FLOAT_EQ(a.aspect, 4.0f / 6.0f);
  // Two links and two lookups, yet a single texture was made.
  EXPECT_EQ(device->Count("CreateTexture"), 1u);
  EXPECT_EQ((manager->fileData[FileKey{u"sea.bmp", 7}].size()), 1u);  // one copy of the bytes, kept for restores
}

TEST_F(Manager, FrameTimesGoWithSequencesOnly) {
  FileKey sequence{u"addon_001.dll", 114}, single{u"leaf.bmp", 3};
  // The frames are 2, 3 and 4 pixels wide, so the entry's width tells which of them set it.
  manager->storedImages.push_back({sequence, {Inline(u"f0", Bmp(2, 2, 1, 1, 1)), Inline(u"f1", Bmp(3, 2, 2, 2, 2)),
                                              Inline(u"f2", Bmp(4, 2, 3, 3, 3))}});
  manager->storedImages.push_back({single, {Inline(u"leaf.bmp", Bmp(2, 2, 9, 9, 9))}});
  manager->storedImages.push_back({single, {Inline(u"other.bmp", Bmp(5, 5, 9, 9, 9))}});  // first of a key wins
  manager->storedFrameTimes.push_back({sequence, {0.07f, 0.08f, 0.09f}});
  // A time stored for a single picture is dropped on loading, as the empty frameTimes below shows.
  manager->storedFrameTimes.push_back({single, {0.5f}});
  manager->LoadStoredTables(3);
  ImageEntry& frames = manager->images[sequence];
  ASSERT_EQ(frames.frames.size(), 3u);
  EXPECT_EQ(frames.frameTimes, (std::vector<float>{0.07f, 0.08f, 0.09f}));
  EXPECT_EQ(frames.width, 4u);  // of the last frame made
  ImageEntry& picture = manager->images[single];
  EXPECT_TRUE(picture.frameTimes.empty());
  EXPECT_EQ(picture.width, 2u);
}

TEST_F(Manager, StoredFilesAndGuidTexturesFollowTheVersion) {
  // Version 1 loads neither table, version 2 the stored files only, version 3 the GUID textures as
  // well. A fresh manager for each version keeps one round's entries out of the next.
  for (uint32_t version : {1u, 2u, 3u}) {
    DS_DocResManager m;
    m.storedFiles.push_back({{u"common_res.dll", 62}, {Inline(u"fx", {1, 2, 3})}});
    m.storedGuidTextures.push_back({u"{00000000-0000-0000-C000-000000000046}", u"mask", false, {u"m.bmp", Bmp(2, 2, 0, 0, 0)}});
    m.LoadStoredTables(version);
    EXPECT_EQ(m.fileData.count(FileKey{u"common_res.dll", 62}), version == 1 ? 0u : 1u);
    GUID guid;
    GuidFromString(u"{00000000-0000-0000-C000-000000000046}", guid);
    EXPECT_EQ(bool(m.GetGuidTexture(guid)), version == 3);
  }
}

TEST_F(Manager, PictureFilesOutsideTheDocumentAreNotLookedFor) {
  DS_ImageFileLink link(u"C:\\pictures\\absent.jpg", 5);
  EXPECT_TRUE(manager->GetImage(link).Empty());
  EXPECT_TRUE(manager->fileData[link.Key()].empty());
  EXPECT_EQ(device->Count("CreateTexture"), 0u);
}

TEST_F(Manager, ModuleKeysFindTheModulesResourceOrFallBack) {
  // A module next to the executable, named in capitals as a document may write it.
  auto module = std::filesystem::path(ExecutableDirectory()) / "TESTMOD.DLL";
  ResourceEntries entries;
  // The resource is filed under type DDS but holds BMP bytes; the width of 8 below comes from
  // those bytes.
  entries[{"DDS", 9}] = Bmp(8, 2, 0, 255, 0);
  // The module has to be on disk before GetImage asks for it, because the lookup happens in that
  // call.
  pack::WriteFileAtomically(module, BuildResourceFile({}, entries), false);
  ImageEntry& found = manager->GetImage(DS_ImageFileLink(u"TESTMOD.DLL", 9));
  ASSERT_EQ(found.frames.size(), 1u);
  ASSERT_TRUE(found.frames[0]);
  EXPECT_EQ(found.width, 8u);
  std::filesystem::remove(module);

  // No module, nothing in the executable, no bytes in the document: one empty frame of the
  // fallback size, returned unchanged the next time.
  ImageEntry& missing = manager->GetImage(DS_ImageFileLink(u"no_such_module.Dll", 9));
  ASSERT_EQ(missing.frames.size(), 1u);
  EXPECT_FALSE(missing.frames[0]);
  EXPECT_EQ(missing.width, 800u);
  EXPECT_EQ(missing.height, 600u);
  // 600 / 800, the same height over width as for a real picture.
  EXPECT_FLOAT_EQ(missing.aspect, 0.75f);
  ImageEntry& again = manager->GetImage(DS_ImageFileLink(u"no_such_module.Dll", 9));
  EXPECT_EQ(&again, &missing);
  // The failed lookup leaves one record under the key, and the second call adds no other.
  EXPECT_EQ((manager->fileData[FileKey{u"no_such_module.Dll", 9}].size()), 1u);
}

TEST_F(Manager, MeshesWithoutDataStayEmptyAndAreTriedAgain) {
  DS_MeshFile link(u"common_res.dll", 999);  // an item the shared module does not have
  EXPECT_TRUE(manager->GetMesh(link, sizeof(MeshVertex)).Empty());
  EXPECT_TRUE(manager->GetMesh(link, sizeof(MeshVertex)).Empty());
  // Two failed calls leave one record without bytes. Filling it in by hand lets the next GetMesh
  // succeed, which shows that a failure is not remembered.
  auto& files = manager->fileData[link.Key()];
  ASSERT_EQ(files.size(), 1u);
  // The - 1 leaves out the string's terminating zero, which is no part of the file.
  files[0].data.assign(kSquareX, kSquareX + sizeof kSquareX - 1);
  MeshEntry& mesh = manager->GetMesh(link, sizeof(MeshVertex));
  ASSERT_FALSE(mesh.Empty());
  EXPECT_EQ(mesh.vertexCount, 4u);
  EXPECT_EQ(mesh.faceCount, 2u);
  EXPECT_NEAR(mesh.center.x, 0.5f, 1e-6);
  EXPECT_NEAR(mesh.center.y, 0.5f, 1e-6);
  // From the centre (0.5, 0.5) to a corner: sqrt(0.25 + 0.25), about 0.707.
  EXPECT_NEAR(mesh.radius, std::sqrt(0.5f), 1e-6);
  D3DVERTEXBUFFER_DESC desc;
  mesh.vertexBuffer->GetDesc(&desc);
  // Four vertices of 32 bytes, 128 in all.
  EXPECT_EQ(desc.Size, 4u * 32);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  // Once built, the mesh is handed out again from the same entry.
  EXPECT_EQ(&manager->GetMesh(link, sizeof(MeshVertex)), &mesh);
}

TEST_F(Manager, ImportsKeyInlineFilesApart) {
  ModuleFileBlob blob = Inline(u"pic.bmp", Bmp(3, 3, 1, 2, 3));
  DS_ImageFileLink a = manager->ImportImage(blob);
  DS_ImageFileLink b = manager->ImportImage(blob);
  EXPECT_NE(a.Key(), b.Key());  // every imported inline file gets a key of its own
  EXPECT_EQ(manager->GetImage(a).width, 3u);
  DS_ImageFileLink s = manager->ImportImageSequence({Inline(u"s0", Bmp(2, 2, 0, 0, 0)), Inline(u"s1", Bmp(2, 2, 0, 0, 0))},
                                                    {0.1f, 0.2f});
  EXPECT_EQ(manager->GetImage(s).frames.size(), 2u);
  EXPECT_EQ(manager->GetImage(s).frameTimes.size(), 2u);
  // Writing brings them back into the stored tables.
  manager->PrepareImageLinkForWrite(s);
  // Three imports were made, but only the link prepared for writing is in the table.
  ASSERT_EQ(manager->storedImages.size(), 1u);
  EXPECT_EQ(manager->storedImages[0].blobs.size(), 2u);
  EXPECT_EQ(manager->storedFrameTimes.at(0).times, (std::vector<float>{0.1f, 0.2f}));
}

TEST_F(Manager, ManagersPublishAndWithdrawTheirCache) {
  EXPECT_EQ(CurrentTextureCache, &manager->Textures());
  // TearDown resets the pointer a second time, which does nothing on an empty unique_ptr.
  manager.reset();
  EXPECT_EQ(CurrentTextureCache, nullptr);
}

// On the real device: managed textures survive a reset and still draw.
TEST(ManagerOnDevice, TexturesStayDrawableAcrossAReset) {
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(CreateOffscreenDevice(16, 16, &device), D3D_OK) << "no GL 3.3 device";
  CurrentDevice = device;
  {
    // The inner block destroys the manager and the surfaces before the device is released below.
    DS_DocResManager manager;
    manager.storedImages.push_back({{u"red.bmp", 1}, {Inline(u"red.bmp", Bmp(4, 4, 255, 0, 0))}});
    manager.LoadStoredTables(3);
    manager.InvalidateDeviceObjects();
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 16;
    parameters.BackBufferHeight = 16;
    parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    // The simulated loss lasts for one query: the first reports the device lost, the second that
    // it can be reset. Reset comes only after that, between the manager's Invalidate and Restore
    // calls.
    SimulateDeviceLoss(device, 1);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(device->Reset(&parameters), D3D_OK);
    manager.RestoreDeviceObjects();

    // Direct3D 9 puts pixel centres at whole coordinates, so a quad from -0.5 to 15.5 covers
    // exactly the 16 x 16 target. The corners run bottom left, top left, bottom right, top right,
    // as a strip needs.
    TexturedVertex2D quad[4] = {{-0.5f, 15.5f, 0, 1, 0xFFFFFFFF, 0, 1},
                                {-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                                {15.5f, 15.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                                {15.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0}};
    // Black first, so that red in the result can only come from the texture.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    device->BeginScene();
    device->SetTexture(0, manager.images[FileKey{u"red.bmp", 1}].frames[0].Get());
    device->SetFVF(TexturedVertex2D::kFVF);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexturedVertex2D));
    device->EndScene();
    // A bound texture is referenced by the device; unbinding it drops that reference before the
    // manager goes.
    device->SetTexture(0, nullptr);
    ComPtr<IDirect3DSurface9> backBuffer, copy;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.Put());
    // The render target is copied to a system memory surface, which the CPU can lock and read.
    device->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, copy.Put());
    ASSERT_EQ(device->GetRenderTargetData(backBuffer.Get(), copy.Get()), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pitch is in bytes and the pointer counts 4-byte pixels, hence the division: with a pitch of
    // 64 the index is 128 + 8, the pixel at (8, 8).
    uint32_t pixel = static_cast<const uint32_t*>(locked.pBits)[8 * locked.Pitch / 4 + 8];
    copy->UnlockRect();
    // The mask ignores alpha, leaving pure red.
    EXPECT_EQ(pixel & 0x00FFFFFF, 0x00FF0000u);
  }
  CurrentDevice = nullptr;
  device->Release();
}

}  // namespace

namespace {

// Asks twice for one effect and expects the same object, then takes the manager through Invalidate
// and Restore without resetting the device itself. The effect obtained earlier must still accept
// its technique afterwards, so callers may keep their pointer across a restore.
TEST(ManagerOnDevice, EffectsCompileOnceAndHearOfResets) {
  IDirect3DDevice9* device = nullptr;
  ASSERT_EQ(CreateOffscreenDevice(16, 16, &device), D3D_OK) << "no GL 3.3 device";
  CurrentDevice = device;
  {
    const char text[] = "float Strength = 1.0;\npixelshader Plain { vec4 ps_main() { return vec4(Strength); } }\n"
                        "technique Main { pass { PixelShader = Plain; } }\n";
    DS_DocResManager manager;
    // The source is stored without its terminating zero, so its length comes from the blob's size.
    manager.storedFiles.push_back({{u"common_res.dll", 62}, {Inline(u"plain.fx", {text, text + sizeof text - 1})}});
    manager.LoadStoredTables(3);
    DS_HLSLEffectFile link(u"common_res.dll", 62);
    ComPtr<ID3DXEffect> first = manager.GetEffect(link);
    ComPtr<ID3DXEffect> second = manager.GetEffect(link);
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    manager.InvalidateDeviceObjects();
    manager.RestoreDeviceObjects();
    EXPECT_EQ(first->SetTechnique("Main"), D3D_OK);
    // No bytes anywhere: no effect, and the next call tries again.
    DS_HLSLEffectFile missing(u"no_such_module.dll", 3);
    EXPECT_FALSE(manager.GetEffect(missing));
    EXPECT_FALSE(manager.GetEffect(missing));
  }
  CurrentDevice = nullptr;
  device->Release();
}

}  // namespace
