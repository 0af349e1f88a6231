/*
 * Checks vertex colours, quad layouts, sprite buffers, frame timing and matrix updates by building
 * objects in memory and reading back what they wrote. The fixture publishes a recording device
 * through CurrentDevice before the test body runs, so the objects are built without being handed
 * one. They are locals of the test body and so are destroyed before TearDown withdraws and
 * releases that device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "objects/geometry.h"
#include "platform/d3d9/recording_device.h"

namespace {

struct DeviceFixture : ::testing::Test {
  void SetUp() override {
    device = CreateRecordingDevice();
    CurrentDevice = device;
  }
  void TearDown() override {
    // Cleared before the release, so the global never points at a device that is already gone.
    CurrentDevice = nullptr;
    device->Release();
  }
  RecordingDevice* device = nullptr;
};

using Geometry = DeviceFixture;

TEST_F(Geometry, AdvanceFrameSwitchesAfterMoreThanTheFramesDuration) {
  AnimatedTexture<DS_SpriteArrayT<DX_V::PCT>> texture;
  EXPECT_FALSE(texture.AdvanceFrame(5.0f));  // no durations: never advances
  texture.frameDurations = {0.1f, 0.2f};
  struct Step {
    float t;
    bool switched;
    unsigned frame;
  };
  // The times are absolute. Frame 0 holds at exactly 0.1 and gives way at 0.1001; 0.3 is then only
  // 0.1999 after that switch, while 0.31 is 0.2099 after it, more than 0.2, and wraps to frame 0.
  for (Step s : {Step{0.1f, false, 0}, Step{0.1001f, true, 1}, Step{0.3f, false, 1}, Step{0.31f, true, 0},
                 Step{0.40f, false, 0}, Step{0.4101f, true, 1}}) {
    EXPECT_EQ(texture.AdvanceFrame(s.t), s.switched) << s.t;
    EXPECT_EQ(texture.currentFrame, s.frame) << s.t;
  }
}

TEST_F(Geometry, CornerAlphasTakeTheLowByteOfTheTruncatedProduct) {
  ColourQuad2D quad;
  quad.BuildColourQuad2D(0x00123456, FullScreenQuad(640, 480));
  struct Case {
    float a, b, c, d;
    uint8_t ea, eb, ec, ed;
  };
  // Each alpha is multiplied by 255, truncated and cut to a byte, with no clamping: 0.999 gives
  // 254.7 and so 254, 1.004 gives 256 and wraps to 0, -0.004 gives -1 and so 255, 2.0 gives 510
  // (0x1FE) and so 254.
  for (Case k : {Case{0.5f, 0.5f, 0.5f, 0.5f, 127, 127, 127, 127}, Case{1, 1, 1, 1, 255, 255, 255, 255},
                 Case{0, 0.25f, 0.75f, 0.999f, 0, 63, 191, 254}, Case{1.004f, -0.004f, 2.0f, -1.0f, 0, 255, 254, 1}}) {
    quad.SetCornerAlphas2D(k.a, k.b, k.c, k.d);
    auto* v = quad.LockVertices();
    ASSERT_NE(v, nullptr);
    // a bottom-left (0), b bottom-right (2), c top-left (1), d top-right (3)
    EXPECT_EQ(v[0].color, (uint32_t(k.ea) << 24) | 0x123456u);
    EXPECT_EQ(v[2].color, (uint32_t(k.eb) << 24) | 0x123456u);
    EXPECT_EQ(v[1].color, (uint32_t(k.ec) << 24) | 0x123456u);
    EXPECT_EQ(v[3].color, (uint32_t(k.ed) << 24) | 0x123456u);
    quad.UnlockVertices();
  }
}

TEST_F(Geometry, FullScreenColourQuadUsesTheTemplateZAsRhw) {
  ColourQuad2D quad;
  quad.BuildColourQuad2D(0, FullScreenQuad(640, 480));
  EXPECT_EQ(quad.vertexCount, 4);
  EXPECT_EQ(quad.primitiveCount, 2);
  EXPECT_EQ(quad.primitiveType, D3DPT_TRIANGLESTRIP);
  auto* v = quad.LockVertices();
  // Screen y grows downwards, so 480 is the bottom edge. The order bottom-left, top-left,
  // bottom-right, top-right lets four vertices form both triangles of the strip.
  const float expected[4][2] = {{0, 480}, {0, 0}, {640, 480}, {640, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expected[i][0]);
    EXPECT_EQ(v[i].y, expected[i][1]);
    EXPECT_EQ(v[i].z, 0.0f);
    EXPECT_EQ(v[i].rhw, 1.0f);
  }
  quad.UnlockVertices();
}

TEST_F(Geometry, SpriteBuffersForTwoSprites) {
  DS_SpriteArrayT<DX_V::PCT> sprites;
  sprites.CreateSpriteBuffers(2);
  EXPECT_EQ(sprites.vertexCount, 8);
  EXPECT_EQ(sprites.primitiveType, D3DPT_TRIANGLELIST);
  EXPECT_EQ(sprites.indexedPrimitiveCount, 4);
  D3DVERTEXBUFFER_DESC desc;
  sprites.vertexBuffer->GetDesc(&desc);
  // Four vertices a sprite, each 24 bytes: 12 for the position, 4 for the colour, 8 for the
  // texture coordinates.
  EXPECT_EQ(desc.Size, 8u * 24);
  EXPECT_EQ(desc.FVF, 0x142u);
  uint16_t* indices = sprites.LockIndices();
  ASSERT_NE(indices, nullptr);
  // Copied while the buffer is locked, since the pointer is not valid after the unlock.
  std::vector<uint16_t> written(indices, indices + 12);
  sprites.UnlockIndices();
  // The second sprite repeats the first one's six indices plus 4, its first vertex.
  EXPECT_EQ(written, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
}

TEST_F(Geometry, UpdateTransformWithAParent) {
  DS_Frame node, child;
  D3DXMatrixTranslation(&node.local, 1, 2, 3);
  D3DXMatrixScaling(&child.local, 2, 2, 2);
  node.children.push_back(&child);
  D3DXMATRIX parent;
  D3DXMatrixRotationZ(&parent, 0.5f);
  node.UpdateTransform(&parent);
  D3DXMATRIX expectedNode, expectedChild;
  // Vectors are rows here, so the local matrix stands on the left and is applied before the
  // parent's.
  D3DXMatrixMultiply(&expectedNode, &node.local, &parent);
  D3DXMatrixMultiply(&expectedChild, &child.local, &expectedNode);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_FLOAT_EQ(node.world.m[r][c], expectedNode.m[r][c]);
      EXPECT_FLOAT_EQ(child.world.m[r][c], expectedChild.m[r][c]);
    }
  // A translation then a rotation: the point (0,0,0) lands at the rotated (1, 2).
  D3DXVECTOR3 origin(0, 0, 0), moved;
  D3DXVec3TransformCoord(&moved, &origin, &node.world);
  EXPECT_NEAR(moved.x, 1 * std::cos(0.5f) - 2 * std::sin(0.5f), 1e-5);
  EXPECT_NEAR(moved.y, 1 * std::sin(0.5f) + 2 * std::cos(0.5f), 1e-5);
  EXPECT_NEAR(moved.z, 3, 1e-5);
}

TEST_F(Geometry, AnimationComputesTheWorldInsteadOfTheLocalCopy) {
  struct Doubling : DS_AnimationBase {
    // Writes world directly from the time set beforehand: 2 * (1 + 1) = 4. Copying local over it
    // afterwards would lose the 4.
    void Apply(DS_Frame& frame) override { D3DXMatrixScaling(&frame.world, 2 * (1 + time), 1, 1); }
  };
  DS_Frame node;
  node.animation = new Doubling;
  node.animation->SetTime(1);
  node.UpdateTransform();
  EXPECT_EQ(node.world.m[0][0], 4.0f);
}

TEST_F(Geometry, TexturedQuadAlphaAndRgb) {
  TexturedQuad2D quad;
  quad.BuildTexturedQuad2D(nullptr, FullScreenQuad(10, 10));
  quad.SetQuadAlpha2D(200, 0.5f);
  auto* v = quad.LockVertices();
  // 200 * 0.5 = 100, which is 0x64; the white RGB stays.
  EXPECT_EQ(v[2].color, 0x64FFFFFFu);
  EXPECT_EQ(v[0].u, 0.0f);
  EXPECT_EQ(v[0].v, 1.0f);
  quad.UnlockVertices();
  ColourQuad3D quad3;
  quad3.BuildColourQuad3D(0x88000000, FullScreenQuad(10, 10));
  quad3.SetQuadRGB3D(0xFFABCDEF);
  auto* w = quad3.LockVertices();
  // Only the RGB is replaced: the alpha stays 0x88 and the 0xFF passed in is dropped.
  EXPECT_EQ(w[3].color, 0x88ABCDEFu);
  quad3.UnlockVertices();
}

}  // namespace
