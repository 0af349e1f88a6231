/*
 * Builds, combines, inverts and applies 4x4 matrices, with the small vector operations they rest
 * on. The matrix and vector writers fill out and return that pointer so calls can be nested;
 * inversion is the exception and can return nullptr. Results that depend on several input elements
 * are completed in a local or temporary before being stored, which lets out be one of the inputs.
 * Simple builders start from the identity and overwrite the elements that differ. Point and
 * direction transforms widen the vector to four components and share D3DXVec4Transform, so the w
 * they choose decides whether translation applies.
 */
#include "platform/d3dx9/math.h"

#include <cmath>

namespace vellumine::d3d9 {

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22,
                       float m23, float m24, float m31, float m32, float m33, float m34,
                       float m41, float m42, float m43, float m44)
    : D3DMATRIX{} {
  const float values[16] = {m11, m12, m13, m14, m21, m22, m23, m24,
                            m31, m32, m33, m34, m41, m42, m43, m44};
  // Row is i / 4 and column i % 4: i = 6 stores m23 in m[1][2].
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = values[i];
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const {
  D3DXMATRIX out;
  D3DXMatrixMultiply(&out, this, &other);
  return out;
}

// Exact comparison without tolerance. A NaN element makes a matrix unequal even to itself, while 0
// and -0 compare equal.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if ((*this)(r, c) != other(r, c)) return false;
  return true;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}

// Uses the exact operator==, so a product that comes near the identity through rounding is still
// reported as false.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  return *m == identity;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX result;  // out may alias a or b
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      result(r, c) = (*a)(r, 0) * (*b)(0, c) + (*a)(r, 1) * (*b)(1, c) +
                     (*a)(r, 2) * (*b)(2, c) + (*a)(r, 3) * (*b)(3, c);
  *out = result;
  return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  // The local copy allows out == m; writing in place would overwrite elements before their
  // mirrored positions had been read.
  D3DXMATRIX result;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) result(r, c) = (*m)(c, r);
  *out = result;
  return out;
}

namespace {

// Cofactor expansion over 2x2 minors of the lower and upper row pairs.
struct Minors {
  // s holds the minors of rows 1 and 2, c those of rows 3 and 4. Both use the same column-pair
  // order: 12, 13, 14, 23, 24, 34.
  float s[6], c[6];
  explicit Minors(const D3DXMATRIX& m) {
    s[0] = m._11 * m._22 - m._21 * m._12;
    s[1] = m._11 * m._23 - m._21 * m._13;
    s[2] = m._11 * m._24 - m._21 * m._14;
    s[3] = m._12 * m._23 - m._22 * m._13;
    s[4] = m._12 * m._24 - m._22 * m._14;
    s[5] = m._13 * m._24 - m._23 * m._14;
    c[5] = m._33 * m._44 - m._43 * m._34;
    c[4] = m._32 * m._44 - m._42 * m._34;
    c[3] = m._32 * m._43 - m._42 * m._33;
    c[2] = m._31 * m._44 - m._41 * m._34;
    c[1] = m._31 * m._43 - m._41 * m._33;
    c[0] = m._31 * m._42 - m._41 * m._32;
  }
  float Determinant() const {
    // Each upper minor meets the lower minor of the other two columns, hence indices that add up
    // to 5. For the diagonal 2, 3, 4, 1 just s[0] = 6 and c[5] = 4 are non-zero, giving 24.
    return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
  }
};

}  // namespace

float D3DXMatrixDeterminant(const D3DXMATRIX* m) { return Minors(*m).Determinant(); }

// Divides the signed 3x3 cofactors by the determinant, building them from the shared 2x2 minors.
// Scaling by 2, 3, 4 gives _11 = 3 * 4 / 24 = 0.5. out may equal in, because the result is
// gathered in r first.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* in) {
  const D3DXMATRIX& m = *in;
  Minors k(m);
  const float det = k.Determinant();
  // Stored before the singularity test, so the caller gets the value even when nullptr is
  // returned.
  if (determinant) *determinant = det;
  // The test is for exact zero, infinity or NaN; a nearly singular matrix passes and yields very
  // large elements.
  if (det == 0.0f || !std::isfinite(det)) return nullptr;
  const float* s = k.s;
  const float* c = k.c;
  const float inv = 1.0f / det;
  D3DXMATRIX r;
  r._11 = (m._22 * c[5] - m._23 * c[4] + m._24 * c[3]) * inv;
  r._12 = (-m._12 * c[5] + m._13 * c[4] - m._14 * c[3]) * inv;
  r._13 = (m._42 * s[5] - m._43 * s[4] + m._44 * s[3]) * inv;
  r._14 = (-m._32 * s[5] + m._33 * s[4] - m._34 * s[3]) * inv;
  r._21 = (-m._21 * c[5] + m._23 * c[2] - m._24 * c[1]) * inv;
  r._22 = (m._11 * c[5] - m._13 * c[2] + m._14 * c[1]) * inv;
  r._23 = (-m._41 * s[5] + m._43 * s[2] - m._44 * s[1]) * inv;
  r._24 = (m._31 * s[5] - m._33 * s[2] + m._34 * s[1]) * inv;
  r._31 = (m._21 * c[4] - m._22 * c[2] + m._24 * c[0]) * inv;
  r._32 = (-m._11 * c[4] + m._12 * c[2] - m._14 * c[0]) * inv;
  r._33 = (m._41 * s[4] - m._42 * s[2] + m._44 * s[0]) * inv;
  r._34 = (-m._31 * s[4] + m._32 * s[2] - m._34 * s[0]) * inv;
  r._41 = (-m._21 * c[3] + m._22 * c[1] - m._23 * c[0]) * inv;
  r._42 = (m._11 * c[3] - m._12 * c[1] + m._13 * c[0]) * inv;
  r._43 = (-m._41 * s[3] + m._42 * s[1] - m._43 * s[0]) * inv;
  r._44 = (m._31 * s[3] - m._32 * s[1] + m._33 * s[0]) * inv;
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  // The offset sits in the fourth row, which a row vector multiplies by its w: points with w = 1
  // move, directions with w = 0 do not.
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  D3DXMatrixIdentity(out);
  out->_11 = sx;
  out->_22 = sy;
  out->_33 = sz;
  return out;
}

// The angle is in radians. Row 2 becomes (0, c, s), so a quarter turn takes +Y to +Z.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}

// The sine signs are placed opposite to the X and Z versions: a quarter turn takes +Z to +X.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}

// A quarter turn takes +X to +Y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  D3DXMatrixIdentity(out);
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  // The order matters: z looks from eye to at, x is built from up and z, and y from those two. y
  // needs no normalising because z and x are perpendicular unit vectors. If eye equals at, or up
  // is parallel to the view direction, normalising yields zero axes and the matrix is singular.
  // With eye (0, 0, -5), at the origin and up +Y, _43 is 5, so the origin lands five units ahead.
  D3DXVECTOR3 zaxis = *at - *eye, xaxis, yaxis;
  D3DXVec3Normalize(&zaxis, &zaxis);
  D3DXVec3Cross(&xaxis, up, &zaxis);
  D3DXVec3Normalize(&xaxis, &xaxis);
  D3DXVec3Cross(&yaxis, &zaxis, &xaxis);
  *out = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0,  //
                    xaxis.y, yaxis.y, zaxis.y, 0,  //
                    xaxis.z, yaxis.z, zaxis.z, 0,  //
                    -D3DXVec3Dot(&xaxis, eye), -D3DXVec3Dot(&yaxis, eye),
                    -D3DXVec3Dot(&zaxis, eye), 1);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t,
                                       float zn, float zf) {
  D3DXMatrixIdentity(out);
  // Maps l..r and b..t to -1..1 and zn..zf to 0..1. With l = 0 and r = 800, _11 is 0.0025 and _41
  // is -1, so x = 400 lands on 0. Equal bounds divide by zero.
  out->_11 = 2.0f / (r - l);
  out->_22 = 2.0f / (t - b);
  out->_33 = 1.0f / (zf - zn);
  out->_41 = (l + r) / (l - r);
  out->_42 = (t + b) / (b - t);
  out->_43 = zn / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float l, float r, float b, float t,
                                       float zn, float zf) {
  D3DXMatrixOrthoOffCenterLH(out, l, r, b, t, zn, zf);
  // Visible view-space z is negative here, so the depth scale changes sign while _43 stays the
  // same: z = -zn still maps to 0. This must follow the LH call, which fills the whole matrix.
  out->_33 = 1.0f / (zn - zf);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn,
                                       float zf) {
  // fovy is the full vertical angle in radians, hence the half angle.
  const float yscale = 1.0f / std::tan(fovy / 2.0f);
  *out = D3DXMATRIX();
  out->_11 = yscale / aspect;
  out->_22 = yscale;
  out->_33 = zf / (zf - zn);
  // Copies view z into w for the later perspective divide; the matrix starts from zeros so that
  // _44 adds nothing. With zn = 1 and zf = 101, z = 1 gives 0 and z = 101 gives 101 / 101 = 1.
  out->_34 = 1.0f;
  out->_43 = -zn * zf / (zf - zn);
  return out;
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z,
                     a->x * b->y - a->y * b->x);
  return out;
}

float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return D3DXVec3Dot(v, v); }
float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  // The length is taken before out is written, so normalising in place works. The zero test avoids
  // 0 / 0.
  const float length = D3DXVec3Length(v);
  *out = length == 0.0f ? D3DXVECTOR3() : D3DXVECTOR3(v->x / length, v->y / length, v->z / length);
  return out;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  const float length = std::sqrt(v->x * v->x + v->y * v->y);
  *out = length == 0.0f ? D3DXVECTOR2() : D3DXVECTOR2(v->x / length, v->y / length);
  return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  const D3DXVECTOR4 in = *v;
  *out = D3DXVECTOR4(in.x * m->_11 + in.y * m->_21 + in.z * m->_31 + in.w * m->_41,
                     in.x * m->_12 + in.y * m->_22 + in.z * m->_32 + in.w * m->_42,
                     in.x * m->_13 + in.y * m->_23 + in.z * m->_33 + in.w * m->_43,
                     in.x * m->_14 + in.y * m->_24 + in.z * m->_34 + in.w * m->_44);
  return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const D3DXVECTOR4 in(v->x, v->y, v->z, 1.0f);
  return D3DXVec4Transform(out, &in, m);
}

D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  // The 2D point lies in the z = 0 plane and w = 1 lets it be translated.
  const D3DXVECTOR4 in(v->x, v->y, 0.0f, 1.0f);
  return D3DXVec4Transform(out, &in, m);
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  // For an affine matrix w stays 1 and the divide changes nothing; for a projection it brings x, y
  // and z into device space. A w of zero gives infinities or NaN.
  D3DXVECTOR4 h;
  D3DXVec3Transform(&h, v, m);
  *out = D3DXVECTOR3(h.x / h.w, h.y / h.w, h.z / h.w);
  return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v,
                                     const D3DXMATRIX* m) {
  // The result keeps any scale in the matrix and is not renormalised. For surface normals under
  // non-uniform scale, the caller has to pass the inverse transpose.
  const D3DXVECTOR4 in(v->x, v->y, v->z, 0.0f);
  D3DXVECTOR4 h;
  D3DXVec4Transform(&h, &in, m);
  *out = D3DXVECTOR3(h.x, h.y, h.z);
  return out;
}

}  // namespace vellumine::d3d9
