// Matrix and vector helpers against values worked out by hand from Direct3D's definitions.
#include "platform/d3dx9/math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vellumine::d3d9 {
namespace {

// Compares all sixteen elements and names a failing one in the 1-based style of the _11 to _44
// members: r = 3, c = 0 prints _41. A tolerance of 0 demands equal values, though -0 still matches
// 0.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "element _" << r + 1 << c + 1;
}

// Extends v to (x, y, z, 1), multiplies it as a row vector by m and divides by the resulting w.
// That divide is what the perspective test relies on; the affine matrices used elsewhere leave w
// at 1.
D3DXVECTOR3 Point(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &v, &m);
  return out;
}

TEST(D3dxMath, Camera2DViewIsIdentityPushedOneUnitAlongZ) {
  const D3DXVECTOR3 eye(0, 0, -1), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // Tolerance 0 is possible because the axes and dot products here are whole numbers. The last row
  // holds minus the eye's dot product with each axis, so _43 = -((0,0,1) . (0,0,-1)) = 1.
  ExpectMatrixNear(view, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1), 0);
}

TEST(D3dxMath, LookAtFromTheSideMapsTheTargetOntoPositiveZ) {
  // Eye on +x looking at the origin: view z = -x, view x = up x z = (0,0,1) x... worked out:
  // z = (-1,0,0); x = norm((0,1,0) x (-1,0,0)) = (0,0,1); y = z x x = (0,1,0).
  const D3DXVECTOR3 eye(5, 0, 0), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The view axes stand in the columns, x = (0,0,1) in the first and z = (-1,0,0) in the third, so
  // a transposed rotation fails here. _43 = -(z . eye) = 5.
  ExpectMatrixNear(view, D3DXMATRIX(0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 5, 1), 1e-6f);
  const D3DXVECTOR3 p = Point(D3DXVECTOR3(0, 2, 3), view);
  EXPECT_NEAR(p.x, 3, 1e-6f);
  EXPECT_NEAR(p.y, 2, 1e-6f);
  EXPECT_NEAR(p.z, 5, 1e-6f);
}

TEST(D3dxMath, OrthoOffCenterMapsThePictureCornersToClipCorners) {
  D3DXMATRIX lh, rh;
  // Bottom is 600 and top is 0, which turns y downwards as in a picture: _22 = 2 / (0 - 600) =
  // -1/300. Depth runs from -5000 to 5000, so z = 0 lands halfway, at 0.5.
  D3DXMatrixOrthoOffCenterLH(&lh, 0, 800, 600, 0, -5000, 5000);
  ExpectMatrixNear(lh, D3DXMATRIX(0.0025f, 0, 0, 0, 0, -1.0f / 300, 0, 0, 0, 0, 0.0001f, 0, -1, 1,
                                  0.5f, 1),
                   1e-7f);
  const D3DXVECTOR3 topLeft = Point(D3DXVECTOR3(0, 0, 0), lh);
  const D3DXVECTOR3 bottomRight = Point(D3DXVECTOR3(800, 600, 5000), lh);
  EXPECT_FLOAT_EQ(topLeft.x, -1);
  EXPECT_FLOAT_EQ(topLeft.y, 1);
  EXPECT_FLOAT_EQ(topLeft.z, 0.5f);
  EXPECT_FLOAT_EQ(bottomRight.x, 1);
  EXPECT_FLOAT_EQ(bottomRight.y, -1);
  EXPECT_FLOAT_EQ(bottomRight.z, 1);

  // The right-handed form divides by zn - zf = -1 - 2000 = -2001, which makes _33 negative. The
  // bounds are symmetric about zero, so both offsets vanish.
  D3DXMatrixOrthoOffCenterRH(&rh, -400, 400, -300, 300, -1, 2000);
  EXPECT_FLOAT_EQ(rh._11, 2.0f / 800);
  EXPECT_FLOAT_EQ(rh._22, 2.0f / 600);
  EXPECT_FLOAT_EQ(rh._33, 1.0f / -2001);
  EXPECT_FLOAT_EQ(rh._41, 0);
  EXPECT_FLOAT_EQ(rh._42, 0);
  EXPECT_FLOAT_EQ(rh._43, -1.0f / -2001);
}

TEST(D3dxMath, PerspectiveFovDividesByDepth) {
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, std::numbers::pi_v<float> / 2, 2.0f, 1.0f, 3.0f);
  // cot(45 deg) = 1; x scale 1/2; zf/(zf-zn) = 1.5; -zn*zf/(zf-zn) = -1.5.
  ExpectMatrixNear(p, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0), 1e-6f);
  // (4, 2, 2, 1) -> (2, 2, 1.5, 2) -> (1, 1, 0.75); the near and far planes land on 0 and 1.
  const D3DXVECTOR3 q = Point(D3DXVECTOR3(4, 2, 2), p);
  EXPECT_NEAR(q.x, 1, 1e-6f);
  EXPECT_NEAR(q.y, 1, 1e-6f);
  EXPECT_NEAR(q.z, 0.75f, 1e-6f);
  // Near: (1 * 1.5 - 1.5) / 1 = 0. Far: (3 * 1.5 - 1.5) / 3 = 1.
  EXPECT_NEAR(Point(D3DXVECTOR3(0, 0, 1), p).z, 0, 1e-6f);
  EXPECT_NEAR(Point(D3DXVECTOR3(0, 0, 3), p).z, 1, 1e-6f);
}

TEST(D3dxMath, RotationsTurnTheAxesAsDirect3DDoes) {
  const float quarter = std::numbers::pi_v<float> / 2;
  // Two axes per rotation check the sign of both sine terms; one alone would miss an error in the
  // other. A positive quarter turn takes y to z, z to x and x to y.
  struct Case {
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
    D3DXVECTOR3 in, expected;
  } cases[] = {
      {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
      {D3DXMatrixRotationX, {0, 0, 1}, {0, -1, 0}},
      {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
      {D3DXMatrixRotationY, {1, 0, 0}, {0, 0, -1}},
      {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
      {D3DXMatrixRotationZ, {0, 1, 0}, {-1, 0, 0}},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    c.rotate(&m, quarter);
    const D3DXVECTOR3 out = Point(c.in, m);
    // The float nearest to pi/2 has a cosine that is not quite 0, so the results need a tolerance.
    EXPECT_NEAR(out.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(out.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(out.z, c.expected.z, 1e-6f);
  }
}

TEST(D3dxMath, MultiplyAppliesTheLeftMatrixFirstAndAllowsAliasing) {
  D3DXMATRIX t, s, ts, st;
  D3DXMatrixTranslation(&t, 1, 2, 3);
  D3DXMatrixScaling(&s, 2, 3, 4);
  D3DXMatrixMultiply(&ts, &t, &s);
  D3DXMatrixMultiply(&st, &s, &t);
  const D3DXVECTOR3 a = Point(D3DXVECTOR3(1, 1, 1), ts);  // (2,3,4) scaled: (4, 9, 16)
  const D3DXVECTOR3 b = Point(D3DXVECTOR3(1, 1, 1), st);  // (2,3,4) moved: (3, 5, 7)
  EXPECT_FLOAT_EQ(a.x, 4);
  EXPECT_FLOAT_EQ(a.y, 9);
  EXPECT_FLOAT_EQ(a.z, 16);
  EXPECT_FLOAT_EQ(b.x, 3);
  EXPECT_FLOAT_EQ(b.y, 5);
  EXPECT_FLOAT_EQ(b.z, 7);
  // Writing elements straight into the output would spoil operands still to be read. ts, computed
  // earlier from the same inputs, is the reference, and t stops being the plain translation from
  // here on.
  D3DXMatrixMultiply(&t, &t, &s);  // out aliases the first operand
  EXPECT_EQ(t, ts);
}

TEST(D3dxMath, InverseUndoesAGeneralMatrixAndRefusesASingularOne) {
  // The last column is (0, 0, 1, 1) rather than (0, 0, 0, 1), so an inverse that assumes an affine
  // matrix fails.
  const D3DXMATRIX m(2, 1, 0, 0, -1, 3, 2, 0, 0.5f, 0, 1, 1, 4, -2, 7, 1);
  D3DXMATRIX inverse, product, identity;
  float det = 0;
  ASSERT_NE(D3DXMatrixInverse(&inverse, &det, &m), nullptr);
  // Laplace expansion along the last column: det = -1 * minor(3,4) + 1 * minor(4,4).
  // minor(3,4) = det[[2,1,0],[-1,3,2],[4,-2,7]] = 2(21+4) - 1(-7-8) + 0 = 65.
  // minor(4,4) = det[[2,1,0],[-1,3,2],[0.5,0,1]] = 2(3) - 1(-1-1) + 0 = 8. det = -65 + 8 = -57.
  EXPECT_NEAR(det, -57, 1e-4f);
  D3DXMatrixMultiply(&product, &m, &inverse);
  // This call also fills identity, which the checks further down reuse.
  ExpectMatrixNear(product, *D3DXMatrixIdentity(&identity), 1e-5f);
  D3DXMatrixMultiply(&product, &inverse, &m);
  ExpectMatrixNear(product, identity, 1e-5f);

  D3DXMATRIX scaleMove, expected, s, t;
  D3DXMatrixMultiply(&scaleMove, D3DXMatrixScaling(&s, 2, 4, 8), D3DXMatrixTranslation(&t, 1, 2, 3));
  // Undoing scale-then-move takes the opposite order, move back and then unscale: (1,1,1) goes to
  // (3,6,11), back to (2,4,8), then to (1,1,1). s and t can be reused because scaleMove is already
  // computed.
  D3DXMatrixMultiply(&expected, D3DXMatrixTranslation(&t, -1, -2, -3),
                     D3DXMatrixScaling(&s, 0.5f, 0.25f, 0.125f));
  // The determinant pointer is optional.
  ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &scaleMove), nullptr);
  ExpectMatrixNear(inverse, expected, 1e-6f);

  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1, 0, 1);
  // A known value in the output shows whether the failed call wrote to it. det still holds about
  // -57, so reading 0 afterwards proves that it is set even on failure.
  D3DXMATRIX untouched = identity;
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &flat), nullptr);
  EXPECT_EQ(det, 0);
  EXPECT_EQ(untouched, identity);
}

TEST(D3dxMath, VectorHelpers) {
  const D3DXVECTOR3 a(3, 4, 0), b(0, 0, 2);
  D3DXVECTOR3 out;
  EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &a), 25);
  EXPECT_FLOAT_EQ(D3DXVec3LengthSq(&a), 25);
  EXPECT_FLOAT_EQ(D3DXVec3Length(&a), 5);
  D3DXVec3Normalize(&out, &a);
  EXPECT_FLOAT_EQ(out.x, 0.6f);
  EXPECT_FLOAT_EQ(out.y, 0.8f);
  // Relies on the default constructor zeroing the components. out still holds (0.6, 0.8, 0), so
  // the zeros expected below must come from the call.
  const D3DXVECTOR3 zero;
  D3DXVec3Normalize(&out, &zero);  // D3DX leaves a zero vector at zero instead of NaN
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
  D3DXVec3Cross(&out, &a, &b);  // (4*2 - 0, 0 - 3*2, 0) = (8, -6, 0)
  EXPECT_FLOAT_EQ(out.x, 8);
  EXPECT_FLOAT_EQ(out.y, -6);
  EXPECT_FLOAT_EQ(out.z, 0);

  D3DXMATRIX rotate, move, m;
  D3DXMatrixMultiply(&m, D3DXMatrixRotationZ(&rotate, std::numbers::pi_v<float> / 2),
                     D3DXMatrixTranslation(&move, 10, 0, 0));
  D3DXVECTOR4 h;
  const D3DXVECTOR2 dir(1, 0);
  // The 2D vector is taken as (x, y, 0, 1), so the translation applies.
  D3DXVec2Transform(&h, &dir, &m);  // (0, 1) then moved: (10, 1, 0, 1)
  EXPECT_NEAR(h.x, 10, 1e-5f);
  EXPECT_NEAR(h.y, 1, 1e-6f);
  EXPECT_FLOAT_EQ(h.w, 1);
  const D3DXVECTOR4 direction(1, 0, 0, 0);
  D3DXVec4Transform(&h, &direction, &m);  // w = 0: the translation does not apply
  EXPECT_NEAR(h.x, 0, 1e-6f);
  EXPECT_NEAR(h.y, 1, 1e-6f);
  // move was filled while building m above. Normals ignore translation, so x stays 3 instead of
  // becoming 13.
  D3DXVec3TransformNormal(&out, &a, &move);
  EXPECT_FLOAT_EQ(out.x, 3);
}

}  // namespace
}  // namespace vellumine::d3d9
