#pragma once
// 4x4 matrix, row-major (m[4r + c] is row r, column c), used with row
// vectors: p' = p * M. The translation is in elements 12, 13, 14; A * B
// applies A first, then B.
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

struct Matrix44 {
  float m[16];

  // The identity.
  Matrix44() { MakeIdentity(); }
  explicit Matrix44(const float* elements) {
    for (int i = 0; i < 16; ++i) m[i] = elements[i];
  }

  static Matrix44 Identity() { return Matrix44(); }
  // A rotation whose rows are x, y and z axes with z along direction and y
  // toward up; when direction is parallel to up, (0, 0, 1) serves as up.
  // The identity for a zero direction.
  static Matrix44 FromDirection(const Vector& direction, const Vector& up);

  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }
  float& At(int row, int column) { return m[4 * row + column]; }
  float At(int row, int column) const { return m[4 * row + column]; }
  bool operator==(const Matrix44& b) const {
    for (int i = 0; i < 16; ++i)
      if (m[i] != b.m[i]) return false;
    return true;
  }
  bool operator!=(const Matrix44& b) const { return !(*this == b); }

  // this first, then b.
  Matrix44 operator*(const Matrix44& b) const {
    Matrix44 r;
    for (int row = 0; row < 4; ++row) {
      const float* a = m + 4 * row;
      for (int col = 0; col < 4; ++col)
        r.m[4 * row + col] = a[0] * b.m[col] + a[1] * b.m[4 + col] + a[2] * b.m[8 + col] + a[3] * b.m[12 + col];
    }
    return r;
  }
  Matrix44& operator*=(const Matrix44& b) { return *this = *this * b; }

  void MakeIdentity() {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  }
  void MakeTranslation(const Vector& v) { MakeTranslation(v.x, v.y, v.z); }
  void MakeTranslation(float x, float y, float z);
  void MakeUniformScale(float s) { MakeScale(s, s, s); }
  void MakeScale(float sx, float sy, float sz);
  void MakeRotationX(float angle);
  void MakeRotationY(float angle);
  void MakeRotationZ(float angle);
  // RotationZ(v.z) * RotationY(v.y) * RotationX(v.x).
  void MakeRotationEuler(const Vector& v);
  // this = this * Rotation(angle): the rotation applies after this matrix.
  void RotateX(float angle);
  void RotateY(float angle);
  void RotateZ(float angle);
  // R(q^) with zero translation.
  void MakeRotationQuat(const Quat& q);
  // Rows u x n, u, n with n = normalised dir and u the up vector made
  // perpendicular to n. A zero dir leaves the matrix unchanged.
  void MakeLookDirection(const Vector& dir, const Vector& up);

  Vector GetEulerAngles() const;
  Quat GetRotationQuat() const { return Quat::FromMatrix(*this); }

  // In place, for rotation plus translation only.
  void InvertOrthonormal();
  Matrix44 GetOrthonormalInverse() const {
    Matrix44 r = *this;
    r.InvertOrthonormal();
    return r;
  }
  // General inverse (Gauss-Jordan with partial pivoting). A singular matrix
  // yields non-finite elements.
  Matrix44 GetInverse() const;
  // Whether the last column is exactly (0, 0, 0, 1): rotation, scale,
  // shear and translation only.
  bool IsAffine() const { return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f; }
  // Inverse of an affine matrix from the 3x3 part's adjugate and the
  // translation; the same matrix as GetInverse up to rounding. A singular
  // 3x3 part yields non-finite elements.
  Matrix44 GetAffineInverse() const;
  // Replaces the third column of a projection matrix so that the near plane
  // becomes the view-space plane k.
  void SetObliqueNearPlane(const Vector4& k);

  Vector GetTranslation() const { return Vector(m[12], m[13], m[14]); }
  void SetTranslation(const Vector& t) { m[12] = t.x; m[13] = t.y; m[14] = t.z; }
  Vector GetRow(int r) const { return Vector(m[4 * r], m[4 * r + 1], m[4 * r + 2]); }

  // p * M with translation.
  Vector TransformPoint(const Vector& p) const {
    return Vector(p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
                  p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                  p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]);
  }
  // p * M without the translation (the rotation part only).
  Vector TransformDirection(const Vector& p) const {
    return Vector(p.x * m[0] + p.y * m[4] + p.z * m[8],
                  p.x * m[1] + p.y * m[5] + p.z * m[9],
                  p.x * m[2] + p.y * m[6] + p.z * m[10]);
  }
  // The full four-component row-vector product.
  Vector4 Transform(const Vector4& p) const {
    return Vector4(p.x * m[0] + p.y * m[4] + p.z * m[8] + p.w * m[12],
                   p.x * m[1] + p.y * m[5] + p.z * m[9] + p.w * m[13],
                   p.x * m[2] + p.y * m[6] + p.z * m[10] + p.w * m[14],
                   p.x * m[3] + p.y * m[7] + p.z * m[11] + p.w * m[15]);
  }
};
