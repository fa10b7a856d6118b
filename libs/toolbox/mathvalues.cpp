/*
 * Implements the 3D math values: quaternion and matrix rotations, placements, planes, boxes, view
 * frustums and packed colours. Points are row vectors on the left of a matrix, so the left factor
 * of a product applies first, and a quaternion turns v as conj(q) v q. SetRotationMatrix writes a
 * quaternion into matrix elements and FromMatrix reverses it. The volume tests count a plane's
 * positive side as outside, so planes given to them need outward normals. Angles are radians,
 * except the degrees given to Frustum.
 */
#include "libs/toolbox/mathvalues.h"

namespace {

// R(q) exactly as stored, without normalising q; zero translation.
void SetRotationMatrix(Matrix44& r, const Quat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  float* m = r.m;
  // Row 0 is where the x axis goes. q = (0, 0, 0.7071, 0.7071) gives (0, -1, 0), the same as
  // MakeRotationZ at -90 degrees.
  m[0] = 1.0f - 2.0f * (y * y + z * z);
  m[1] = 2.0f * (x * y - w * z);
  m[2] = 2.0f * (x * z + w * y);
  m[3] = 0.0f;
  m[4] = 2.0f * (x * y + w * z);
  m[5] = 1.0f - 2.0f * (x * x + z * z);
  m[6] = 2.0f * (y * z - w * x);
  m[7] = 0.0f;
  m[8] = 2.0f * (x * z - w * y);
  m[9] = 2.0f * (y * z + w * x);
  m[10] = 1.0f - 2.0f * (x * x + y * y);
  m[11] = 0.0f;
  m[12] = 0.0f;
  m[13] = 0.0f;
  m[14] = 0.0f;
  m[15] = 1.0f;
}

Quat QuatFromVector4(const Vector4& v) { return Quat(v.x, v.y, v.z, v.w); }

}  // namespace

// ---------------------------------------------------------------- Quat

Quat Quat::FromMatrix(const Matrix44& matrix) {
  const float* m = matrix.m;
  Quat q;
  const float trace = m[0] + m[5] + m[10];
  // For a rotation, a positive trace means |w| is above one half, so dividing by it is accurate. s
  // is 2w and m[9] - m[6] is 4wx, so f leaves x.
  if (trace > 0.0f) {
    const float s = Sqrt(trace + 1.0f);
    const float f = 0.5f / s;
    q.w = s * 0.5f;
    q.x = (m[9] - m[6]) * f;
    q.y = (m[2] - m[8]) * f;
    q.z = (m[4] - m[1]) * f;
    return q;
  }
  // A negative radicand (not a rotation matrix) gives s = 0 and f = 0 rather
  // than a division by zero.
  auto root = [](float radicand) { return radicand > 0.0f ? Sqrt(radicand) : 0.0f; };
  // With w small, the largest diagonal element selects the largest of x, y and z as divisor. A
  // half turn about x has diagonal 1, -1, -1, giving s = 2, x = 1 and w = 0.
  if (m[0] > m[5] && m[0] > m[10]) {
    const float s = root(m[0] + 1.0f - m[5] - m[10]);
    const float f = s != 0.0f ? 0.5f / s : 0.0f;
    q.x = s * 0.5f;
    q.w = (m[9] - m[6]) * f;
    q.y = (m[4] + m[1]) * f;
    q.z = (m[8] + m[2]) * f;
  } else if (m[5] > m[10]) {
    const float s = root(m[5] + 1.0f - m[10] - m[0]);
    const float f = s != 0.0f ? 0.5f / s : 0.0f;
    q.y = s * 0.5f;
    q.w = (m[2] - m[8]) * f;
    q.z = (m[9] + m[6]) * f;
    q.x = (m[4] + m[1]) * f;
  } else {
    const float s = root(m[10] + 1.0f - m[0] - m[5]);
    const float f = s != 0.0f ? 0.5f / s : 0.0f;
    q.z = s * 0.5f;
    q.w = (m[4] - m[1]) * f;
    q.x = (m[8] + m[2]) * f;
    q.y = (m[9] + m[6]) * f;
  }
  return q;
}

Quat Quat::FromRotationArc(const Vector& a, const Vector& b) {
  const Vector k = a.Cross(b);
  const float kLength = k.Length();
  if (kLength <= 0.00001f) return Quat();
  const Vector axis = k / kLength;
  const float lengths = a.Length() * b.Length();
  float r = kLength / lengths;
  if (r > 1.0f) r = 1.0f;
  if (r < -1.0f) r = -1.0f;
  float angle = ASin(r);
  // ASin reaches only 90 degrees, so a negative dot product mirrors the angle. a = (1, 0, 0) and b
  // = (-1, 1, 0) give r = 0.7071, so 45 degrees becomes 135.
  if (a.Dot(b) < 0.0f) angle = kPi - angle;
  // The negative half angle: in the conj(q) v q sense this turns a toward b.
  const float h = -angle * 0.5f;
  const float s = FlushTiny(Sin(h));
  const float c = FlushTiny(Cos(h));
  return Quat(axis.x * s, axis.y * s, axis.z * s, c);
}

Quat Quat::Slerp(const Quat& a, const Quat& b, float t) {
  float k = a.Dot(b);
  float sign = 1.0f;
  // q and -q are the same rotation, so negating b's weight makes the blend take the shorter arc.
  if (k < 0.0f) {
    sign = -1.0f;
    k = -k;
  }
  float wa, wb;
  // sinTh nears zero for almost equal rotations, so from a dot product of 0.99 up the weights are
  // linear and the result can be slightly shorter than unit length.
  if (1.0f - k > 0.01f) {
    const float th = ACos(k);
    const float sinTh = Sin(th);
    wa = Sin((1.0f - t) * th) / sinTh;
    wb = Sin(t * th) / sinTh;
  } else {
    wa = 1.0f - t;
    wb = t;
  }
  wb *= sign;
  return Quat(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
}

Vector Quat::GetEulerAngles() const {
  const Quat q = GetNormalized();
  const float t = q.x * q.z + q.w * q.y;
  // Near 90 degrees about y, the x and z turns share one axis, so x is fixed at 0 and z takes the
  // whole turn. t is half the sine of y, so 0.4999 means about 88.9 degrees.
  if (t > 0.4999f) return Vector(0.0f, kPi * 0.5f, 2.0f * ATan2(q.x, q.w));
  if (t < -0.4999f) return Vector(0.0f, -kPi * 0.5f, -2.0f * ATan2(q.x, q.w));
  return Vector(ATan2(2.0f * (q.w * q.x - q.z * q.y), 1.0f - 2.0f * q.x * q.x - 2.0f * q.y * q.y),
                ASin(2.0f * t),
                ATan2(2.0f * (q.w * q.z - q.x * q.y), 1.0f - 2.0f * q.y * q.y - 2.0f * q.z * q.z));
}

void Quat::ToAxisAngle(float& angle, Vector4& axis) const {
  if (w >= 1.0f || w <= -1.0f) {
    angle = 0.0f;
    axis.Set(1.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  angle = 2.0f * ACos(w);
  // For a unit quaternion this is the length of (x, y, z), the sine of the half angle, so scale
  // makes the axis unit length.
  const float root = Sqrt(1.0f - w * w);
  const float scale = root != 0.0f ? 1.0f / root : 0.0f;
  axis.Set(x * scale, y * scale, z * scale, w * scale);
}

// ---------------------------------------------------------------- Matrix44

void Matrix44::MakeTranslation(float x, float y, float z) {
  MakeIdentity();
  m[12] = x;
  m[13] = y;
  m[14] = z;
}

void Matrix44::MakeScale(float sx, float sy, float sz) {
  MakeIdentity();
  m[0] = sx;
  m[5] = sy;
  m[10] = sz;
}

void Matrix44::MakeRotationX(float angle) {
  const float c = Cos(angle), s = Sin(angle);
  MakeIdentity();
  m[5] = c;
  m[6] = s;
  m[9] = -s;
  m[10] = c;
}

// A positive angle turns +z toward +x, which puts the minus sign above the diagonal, unlike the x
// and z rotations.
void Matrix44::MakeRotationY(float angle) {
  const float c = Cos(angle), s = Sin(angle);
  MakeIdentity();
  m[0] = c;
  m[2] = -s;
  m[8] = s;
  m[10] = c;
}

void Matrix44::MakeRotationZ(float angle) {
  const float c = Cos(angle), s = Sin(angle);
  MakeIdentity();
  m[0] = c;
  m[1] = s;
  m[4] = -s;
  m[5] = c;
}

// Writes the z rotation into this matrix, then multiplies y and x on the right, so a point turns
// about z first and x last.
void Matrix44::MakeRotationEuler(const Vector& v) {
  Matrix44 rx, ry;
  MakeRotationZ(v.z);
  ry.MakeRotationY(v.y);
  rx.MakeRotationX(v.x);
  *this = *this * ry * rx;
}

void Matrix44::RotateX(float angle) {
  Matrix44 r;
  r.MakeRotationX(angle);
  *this = *this * r;
}

void Matrix44::RotateY(float angle) {
  Matrix44 r;
  r.MakeRotationY(angle);
  *this = *this * r;
}

void Matrix44::RotateZ(float angle) {
  Matrix44 r;
  r.MakeRotationZ(angle);
  *this = *this * r;
}

// SetRotationMatrix takes q as stored, so q has to be normalised here to give a pure rotation.
void Matrix44::MakeRotationQuat(const Quat& q) { SetRotationMatrix(*this, q.GetNormalized()); }

void Matrix44::MakeLookDirection(const Vector& dir, const Vector& up) {
  const Vector n = dir.GetNormalized();
  if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return;
  auto parallel = [&n](const Vector& c) {
    const float r = n.Dot(c);
    const float a = r < 0.0f ? -r : r;
    const float diff = a - 1.0f;
    // Works for a unit c only: the dot product is then 1 or -1 when the two are parallel.
    return (diff < 0.0f ? -diff : diff) <= 0.00001f;
  };
  Vector c = up;
  if (parallel(c)) {
    // Swapping components of up gives a replacement off the axis: looking along up = (0, 1, 0),
    // the first swap yields (1, 0, 0). If up has three equal components, the swaps change nothing
    // and the result is the identity.
    const Vector candidates[3] = {Vector(up.y, up.x, up.z), Vector(up.z, up.y, up.x), Vector(up.x, up.z, up.y)};
    bool found = false;
    for (const Vector& candidate : candidates) {
      if (!parallel(candidate)) {
        c = candidate;
        found = true;
        break;
      }
    }
    if (!found) {
      MakeIdentity();
      return;
    }
  }
  // Removing the part of c along n makes u perpendicular to n, so the three rows form an
  // orthonormal basis.
  const Vector u = (c - n * n.Dot(c)).GetNormalized();
  const Vector side = u.Cross(n);
  MakeIdentity();
  m[0] = side.x;
  m[1] = side.y;
  m[2] = side.z;
  m[4] = u.x;
  m[5] = u.y;
  m[6] = u.z;
  m[8] = n.x;
  m[9] = n.y;
  m[10] = n.z;
}

// The angles belong to the order RotationY * RotationX * RotationZ, in which m[6] alone is the
// sine of x. Scale in the matrix would spoil that sine.
Vector Matrix44::GetEulerAngles() const {
  const float x = ASin(m[6]);
  const float c = Cos(x);
  // Near x = 90 degrees, the cosine of x shrinks m[2], m[10], m[4] and m[5] to nothing, so y
  // becomes 0 and z carries the whole turn.
  if ((c < 0.0f ? -c : c) < 0.00001f) return Vector(x, 0.0f, ATan2(m[1], m[0]));
  return Vector(x, ATan2(-m[2], m[10]), ATan2(-m[4], m[5]));
}

void Matrix44::InvertOrthonormal() {
  // The old translation and rows are read here, before the swaps below overwrite them.
  const float tx = m[12], ty = m[13], tz = m[14];
  // New translation: -(old row i . old translation).
  const float nx = -(m[0] * tx + m[1] * ty + m[2] * tz);
  const float ny = -(m[4] * tx + m[5] * ty + m[6] * tz);
  const float nz = -(m[8] * tx + m[9] * ty + m[10] * tz);
  float t;
  // A rotation's inverse is its transpose, so three swaps across the diagonal suffice.
  t = m[1]; m[1] = m[4]; m[4] = t;
  t = m[2]; m[2] = m[8]; m[8] = t;
  t = m[6]; m[6] = m[9]; m[9] = t;
  m[3] = 0.0f;
  m[7] = 0.0f;
  m[11] = 0.0f;
  m[12] = nx;
  m[13] = ny;
  m[14] = nz;
  m[15] = 1.0f;
}

Matrix44 Matrix44::GetInverse() const {
  // The left half starts as this matrix, the right half as the identity. The row operations that
  // reduce the left half to the identity turn the right half into the inverse.
  float a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m[4 * r + c];
      a[r][4 + c] = r == c ? 1.0f : 0.0f;
    }
  for (int col = 0; col < 4; ++col) {
    // Rows above col are finished, so the search for the largest pivot starts at col. A matrix
    // that exchanges x and y has 0 at a[0][0] and can't be reduced without this row swap.
    int pivot = col;
    float best = a[col][col] < 0.0f ? -a[col][col] : a[col][col];
    for (int r = col + 1; r < 4; ++r) {
      const float v = a[r][col] < 0.0f ? -a[r][col] : a[r][col];
      if (v > best) {
        best = v;
        pivot = r;
      }
    }
    if (pivot != col)
      for (int c = 0; c < 8; ++c) {
        const float t = a[col][c];
        a[col][c] = a[pivot][c];
        a[pivot][c] = t;
      }
    const float inv = 1.0f / a[col][col];
    for (int c = 0; c < 8; ++c) a[col][c] *= inv;
    for (int r = 0; r < 4; ++r) {
      // Subtracting the pivot row from itself would erase it. f is copied because the loop
      // overwrites a[r][col].
      if (r == col) continue;
      const float f = a[r][col];
      for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
    }
  }
  Matrix44 result;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) result.m[4 * r + c] = a[r][4 + c];
  return result;
}

Matrix44 Matrix44::GetAffineInverse() const {
  // Rows a, b, c of the 3x3 part; its inverse has the columns b x c, c x a
  // and a x b over the determinant a . (b x c).
  const float ax = m[0], ay = m[1], az = m[2];
  const float bx = m[4], by = m[5], bz = m[6];
  const float cx = m[8], cy = m[9], cz = m[10];
  const float bcx = by * cz - bz * cy, bcy = bz * cx - bx * cz, bcz = bx * cy - by * cx;
  const float cax = cy * az - cz * ay, cay = cz * ax - cx * az, caz = cx * ay - cy * ax;
  const float abx = ay * bz - az * by, aby = az * bx - ax * bz, abz = ax * by - ay * bx;
  const float inv = 1.0f / (ax * bcx + ay * bcy + az * bcz);
  Matrix44 r;
  r.m[0] = bcx * inv, r.m[1] = cax * inv, r.m[2] = abx * inv, r.m[3] = 0.0f;
  r.m[4] = bcy * inv, r.m[5] = cay * inv, r.m[6] = aby * inv, r.m[7] = 0.0f;
  r.m[8] = bcz * inv, r.m[9] = caz * inv, r.m[10] = abz * inv, r.m[11] = 0.0f;
  // The translation goes back through the inverse: -t * A^-1.
  const float tx = m[12], ty = m[13], tz = m[14];
  // Reads the inverted 3x3 elements, so it must come after them. With a scale of 2, a translation
  // of 6 becomes -3.
  r.m[12] = -(tx * r.m[0] + ty * r.m[4] + tz * r.m[8]);
  r.m[13] = -(tx * r.m[1] + ty * r.m[5] + tz * r.m[9]);
  r.m[14] = -(tx * r.m[2] + ty * r.m[6] + tz * r.m[10]);
  r.m[15] = 1.0f;
  return r;
}

void Matrix44::SetObliqueNearPlane(const Vector4& k) {
  auto sgn = [](float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); };
  // For a centred projection with m[11] = 1, q is the view-space point that the matrix sends to
  // clip position (sgn(k.x), sgn(k.y), 1, 1). It reads m[10] and m[14], so it must be computed
  // before they are replaced.
  const Vector4 q(sgn(k.x) / m[0], sgn(k.y) / m[5], 1.0f, (1.0f - m[10]) / m[14]);
  // Dividing k by its product with q gives depth 0 on the plane and 1 at q.
  const Vector4 kp = k * (1.0f / k.Dot4(q));
  m[2] = kp.x;
  m[6] = kp.y;
  m[10] = kp.z;
  m[14] = kp.w;
}

// ---------------------------------------------------------------- PosQuat

Matrix44 PosQuat::ToMatrix() const {
  Matrix44 r;
  // Must run before the position is stored, because it clears elements 12 to 14.
  SetRotationMatrix(r, rotation);
  r.m[12] = position.x;
  r.m[13] = position.y;
  r.m[14] = position.z;
  return r;
}

PosQuat PosQuat::GetInverse() const {
  PosQuat r;
  // InvSqrt yields 0 for a zero rotation, so the result is zeros, not infinities.
  const float inv = InvSqrt(rotation.LengthSquared());
  r.rotation = rotation.GetConjugate() * inv;
  const Quat unit = rotation * inv;
  // -(q^ p conj(q^)), with the position taken as a quaternion (w carried).
  const Quat p = unit * QuatFromVector4(position) * unit.GetConjugate();
  r.position.Set(-p.x, -p.y, -p.z, -p.w);
  return r;
}

PosQuat PosQuat::Multiply(const PosQuat& parent) const {
  PosQuat r;
  // This placement applies first, so its position is turned by the parent's rotation before the
  // parent's position is added.
  r.rotation = rotation * parent.rotation;
  const Quat& q = parent.rotation;
  const Quat p = q.GetNormalized().GetConjugate() * QuatFromVector4(position) * q;
  r.position.Set(parent.position.x + p.x, parent.position.y + p.y, parent.position.z + p.z,
                 parent.position.w + p.w);
  return r;
}

// Adds one pose to a running sum; after the last one, NormaliseAccumulated must be called once
// with the sum of the weights.
void PosQuat::AddWeighted(const PosQuat& s, float weight) {
  position += s.position * weight;
  // A rotation on the opposite side of the sum is added negated; otherwise q and -q, the same
  // rotation, would cancel out.
  const float w = rotation.Dot(s.rotation) < 0.0f ? -weight : weight;
  rotation = rotation + s.rotation * w;
}

// totalWeight must not be 0. Positions 0 and 4 with weights 1 and 3 sum to 12 and average to 3.
void PosQuat::NormaliseAccumulated(float totalWeight) {
  position *= 1.0f / totalWeight;
  rotation = NormaliseOrIdentity(rotation);
}

// ---------------------------------------------------------------- Plane

Plane Plane::FromPointNormal(const Vector& p, const Vector& n) {
  // n is stored as given, so a unit n is needed for true distances. n = (0, 1, 0) and p = (0, 5,
  // 0) give d = -5.
  return Plane(n.x, n.y, n.z, -(n.x * p.x + n.y * p.y + n.z * p.z));
}

Plane Plane::FromPoints(const Vector& pa, const Vector& pb, const Vector& pc) {
  const Vector n = (pb - pa).Cross(pc - pa).GetNormalized();
  return Plane(n.x, n.y, n.z, -n.Dot(pa));
}

Plane Plane::FromPolygon(const Vector4* points, int count) {
  if (count <= 0) return Plane();
  Vector n;
  Vector centroid;
  const Vector4* prev = &points[count - 1];
  for (int i = 0; i < count; ++i) {
    const Vector4& cur = points[i];
    // Every edge adds its share of the projected area, so collinear or slightly uneven points
    // still yield a normal. The square (0, 0), (1, 0), (1, 1), (0, 1) in the xy plane sums to n.z
    // = -2, so its normal is (0, 0, -1), opposite to FromPoints for that order.
    n.x += (cur.y - prev->y) * (prev->z + cur.z);
    n.y += (cur.z - prev->z) * (prev->x + cur.x);
    n.z += (cur.y + prev->y) * (cur.x - prev->x);
    centroid += cur.GetVector();
    prev = &cur;
  }
  n.Normalize();
  centroid /= static_cast<float>(count);
  return Plane(n.x, n.y, n.z, -n.Dot(centroid));
}

Vector4 Plane::ProjectPoint(const Vector4& src) const {
  // Stepping back by the signed distance lands on the plane only when the normal is unit length.
  const float s = SignedDistance(src);
  return Vector4(src.x - s * a, src.y - s * b, src.z - s * c, src.w - s * d);
}

bool Plane::IntersectLine(const PlaneLine& line, Vector4& out) const {
  const float g = a * line.direction.x + b * line.direction.y + c * line.direction.z;
  if ((g < 0.0f ? -g : g) < 0.00001f) return false;
  // t is unbounded, so hits behind line.point count too. Plane y = 5, point y = 1 and direction y
  // = 2 give t = 2.
  const float t = (-d - (a * line.point.x + b * line.point.y + c * line.point.z)) / g;
  out = line.point + line.direction * t;
  return true;
}

PlaneSide Plane::ClassifyAABB(const AABB& box) const {
  const float dist = SignedDistance(box.GetCenter());
  // The box reaches the plane when the centre is within the projected half
  // extent (half the edge lengths, not the full ones).
  const float e = 0.5f * ((a < 0.0f ? -a : a) * (box.max.x - box.min.x) +
                          (b < 0.0f ? -b : b) * (box.max.y - box.min.y) +
                          (c < 0.0f ? -c : c) * (box.max.z - box.min.z));
  // Touching counts as straddling. For the plane x = 0 and a box from x = 1 to 3, dist is 2 and e
  // is 1, so the box is in front.
  if (e >= (dist < 0.0f ? -dist : dist)) return PlaneSide::Straddling;
  return dist < 0.0f ? PlaneSide::Behind : PlaneSide::Front;
}

PlaneSide Plane::ClassifySphere(const Vector4& sphere) const {
  const float dist = SignedDistance(sphere);
  if (sphere.w >= (dist < 0.0f ? -dist : dist)) return PlaneSide::Straddling;
  return dist < 0.0f ? PlaneSide::Behind : PlaneSide::Front;
}

// ---------------------------------------------------------------- AABB

bool AABB::GetFace(int i, int corners[4], Plane& plane) const {
  // Row i must describe the same face as case i below, whose planes point outward. Other indices
  // return false with corners and plane untouched.
  static const int kCorners[6][4] = {{0, 1, 3, 2}, {6, 7, 5, 4}, {4, 5, 1, 0},
                                     {3, 7, 6, 2}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  switch (i) {
    case 0: plane = Plane(1.0f, 0.0f, 0.0f, -max.x); break;
    case 1: plane = Plane(-1.0f, 0.0f, 0.0f, min.x); break;
    case 2: plane = Plane(0.0f, 1.0f, 0.0f, -max.y); break;
    case 3: plane = Plane(0.0f, -1.0f, 0.0f, min.y); break;
    case 4: plane = Plane(0.0f, 0.0f, 1.0f, -max.z); break;
    case 5: plane = Plane(0.0f, 0.0f, -1.0f, min.z); break;
    default: return false;
  }
  for (int k = 0; k < 4; ++k) corners[k] = kCorners[i][k];
  return true;
}

void AABB::ExtendByPoint(const Vector4& p) {
  for (int i = 0; i < 4; ++i) {
    // Two separate tests, not an else, let a box that starts inverted take its first point as both
    // min and max.
    if (p[i] < min[i]) min[i] = p[i];
    if (p[i] > max[i]) max[i] = p[i];
  }
}

void AABB::Merge(const AABB& b) {
  for (int i = 0; i < 4; ++i) {
    if (b.min[i] < min[i]) min[i] = b.min[i];
    if (b.max[i] > max[i]) max[i] = b.max[i];
  }
}

float AABB::DistanceToPoint(const Vector4& p) const {
  const Vector4 c = GetCenter();
  Vector out;
  for (int i = 0; i < 3; ++i) {
    const float half = (max[i] - min[i]) * 0.5f;
    float delta = p[i] - c[i];
    if (delta < 0.0f) delta = -delta;
    // Only the excess beyond the half extent counts, so a point inside gives 0. For x from 0 to 2
    // and a point at 5, it is 4 - 1 = 3.
    out[i] = delta > half ? delta - half : 0.0f;
  }
  return out.Length();
}

AABB AABB::GetTransformed(const Matrix44& m) const {
  return GetScaledTransformed(m, Vector4(1.0f, 1.0f, 1.0f, 1.0f));
}

AABB AABB::GetScaledTransformed(const Matrix44& m, const Vector4& s) const {
  const Vector4 size = max - min;
  const Vector half(size.x * 0.5f * s.x, size.y * 0.5f * s.y, size.z * 0.5f * s.z);
  const Vector center(min.x + size.x * 0.5f, min.y + size.y * 0.5f, min.z + size.z * 0.5f);
  const Vector c = m.TransformPoint(center);
  Vector e;
  for (int j = 0; j < 3; ++j) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
      // Absolute values make each half extent push outward whatever the rotation, so the result
      // encloses the turned box. A quarter turn about z changes half extents (2, 1) into (1, 2).
      const float v = m.m[4 * i + j];
      sum += (v < 0.0f ? -v : v) * half[i];
    }
    e[j] = sum;
  }
  return AABB(Vector4(c - e, min.w), Vector4(c + e, max.w));
}

AABB AABB::ExtrudeFromPoint(const Vector4& p, float distance) const {
  AABB r = *this;
  const Vector origin = p.GetVector();
  for (int i = 0; i < 8; ++i) {
    // Each corner is placed at distance from p, not moved by it: p at 0, a corner at 3 and
    // distance 10 give 10. r began as this box, so it covers both ends.
    const Vector moved = origin + (GetCorner(i) - origin).GetNormalized() * distance;
    r.ExtendByPoint(Vector4(moved, r.min.w));
  }
  return r;
}

// Visits planes that may sit inside larger records, stride bytes apart. A count of 0 gives Inside.
VolumeClass AABB::ClassifyStridedPlanes(const Plane* first, int count, size_t stride) const {
  bool inside = true;
  const char* cursor = reinterpret_cast<const char*>(first);
  for (int i = 0; i < count; ++i, cursor += stride) {
    const Plane& p = *reinterpret_cast<const Plane*>(cursor);
    // The corner nearest to the inside gives the smallest distance, the
    // opposite corner the largest.
    const float nearX = p.a > 0.0f ? min.x : max.x, farX = p.a > 0.0f ? max.x : min.x;
    const float nearY = p.b > 0.0f ? min.y : max.y, farY = p.b > 0.0f ? max.y : min.y;
    const float nearZ = p.c > 0.0f ? min.z : max.z, farZ = p.c > 0.0f ? max.z : min.z;
    const float smallest = p.a * nearX + p.b * nearY + p.c * nearZ + p.d;
    // One plane with the whole box in front settles it. A box outside near a frustum corner can
    // still pass each plane, so Intersecting may be a near miss.
    if (smallest > 0.0f) return VolumeClass::Outside;
    const float largest = p.a * farX + p.b * farY + p.c * farZ + p.d;
    if (!(largest < 0.0f)) inside = false;
  }
  return inside ? VolumeClass::Inside : VolumeClass::Intersecting;
}

VolumeClass AABB::ClassifyPlanes(const Plane* planes, int count) const {
  return ClassifyStridedPlanes(planes, count, sizeof(Plane));
}

bool AABB::IntersectRay(const Vector4& origin, const Vector4& inverseDirection, float& entry,
                        float& exit) const {
  float enter[3], leave[3];
  for (int i = 0; i < 3; ++i) {
    const float tMin = (min[i] - origin[i]) * inverseDirection[i];
    const float tMax = (max[i] - origin[i]) * inverseDirection[i];
    // A ray going in the negative direction meets the max side first, so the two distances swap.
    if (inverseDirection[i] > 0.0f) {
      enter[i] = tMin;
      leave[i] = tMax;
    } else {
      enter[i] = tMax;
      leave[i] = tMin;
    }
  }
  // The ray is in the box only between the latest entry and the earliest exit. Both are written
  // even on a miss, and a box behind the origin returns true with negative distances.
  entry = enter[0];
  if (enter[1] > entry) entry = enter[1];
  if (enter[2] > entry) entry = enter[2];
  exit = leave[0];
  if (leave[1] < exit) exit = leave[1];
  if (leave[2] < exit) exit = leave[2];
  return exit >= entry;
}

int SphereContainsAABB(const Vector4& sphere, const AABB& box) {
  const Vector4 c = box.GetCenter();
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    // The corner farthest from the sphere centre.
    const float corner = c[i] <= sphere[i] ? box.min[i] : box.max[i];
    const float d = corner - sphere[i];
    sum += d * d;
  }
  // If the farthest corner lies within the radius, the whole box does; comparing squares avoids a
  // root.
  return sum <= sphere.w * sphere.w ? 1 : 0;
}

// ---------------------------------------------------------------- Frustum

Frustum::Frustum() {
  Set(Vector4(0.0f, 0.0f, 0.0f, 0.0f), Quat(), 70.0f, 50.0f, 1000.0f);
}

void Frustum::Set(const Vector4& aposition, const Quat& orientation, float ahorizontalAngle,
                  float averticalAngle, float afarDistance) {
  position = aposition;
  horizontalAngle = ahorizontalAngle;
  verticalAngle = averticalAngle;
  farDistance = afarDistance;
  const float h = horizontalAngle * 0.5f * 0.017453292f;
  const float v = verticalAngle * 0.5f * 0.017453292f;
  const float ch = Cos(h), sh = Sin(h), cv = Cos(v), sv = Sin(v);
  // Outward normals for a view along +z: the point (0, 0, 1) gives -sh or -sv on the sides, so it
  // is inside. The sides pass through the eye and also reject points straight behind it.
  const Vector local[kPlaneCount] = {Vector(-ch, 0.0f, -sh), Vector(ch, 0.0f, -sh), Vector(0.0f, cv, -sv),
                                     Vector(0.0f, -cv, -sv), Vector(0.0f, 0.0f, 1.0f)};
  const Quat q = orientation.GetNormalized();
  const Vector eye = position.GetVector();
  for (int i = 0; i < kPlaneCount; ++i) {
    const Vector n = q.RotateUnit(local[i]);
    planes[i] = Plane(n.x, n.y, n.z, -n.Dot(eye));
  }
  planes[kFar].d -= farDistance;
  for (int i = 0; i < 4; ++i) {
    // Each side plane becomes a column, so one Transform yields four distances. This copy must be
    // refilled whenever planes changes.
    transposedPlanes.m[i] = planes[i].a;
    transposedPlanes.m[4 + i] = planes[i].b;
    transposedPlanes.m[8 + i] = planes[i].c;
    transposedPlanes.m[12 + i] = planes[i].d;
  }
}

bool Frustum::IntersectsSphere(const Vector4& sphere) const {
  // w is set to 1 so that the d terms count; sphere.w holds the radius.
  const Vector4 side = transposedPlanes.Transform(Vector4(sphere.x, sphere.y, sphere.z, 1.0f));
  const float r = sphere.w;
  return side.x <= r && side.y <= r && side.z <= r && side.w <= r && planes[kFar].SignedDistance(sphere) <= r;
}

bool Frustum::ContainsPoint(const Vector4& point) const {
  for (const Plane& p : planes)
    if (p.SignedDistance(point) > 0.0f) return false;
  return true;
}

// ---------------------------------------------------------------- colour

namespace {
uint32_t ColorByte(float component) {
  // The fraction is dropped, so 0.5 gives 127. Values above 1 wrap in the mask rather than clamp:
  // 2.0 gives 510, then 254.
  float v = component * 255.0f;
  // Out-of-range or NaN values must not reach an undefined float-to-int
  // conversion; the byte mask keeps in-range behaviour unchanged.
  if (!(v > -2147483648.0f)) v = 0.0f;
  // This is the largest float below 2^31; the next one does not fit int32_t.
  if (v > 2147483520.0f) v = 2147483520.0f;
  return static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFFu;
}
}  // namespace

uint32_t PackColor(const Vector4& color) {
  // w takes the top byte, so (1, 0, 0, 1) packs to 0xFFFF0000.
  return ColorByte(color.w) << 24 | ColorByte(color.x) << 16 | ColorByte(color.y) << 8 | ColorByte(color.z);
}

Vector4 UnpackColor(uint32_t packed) {
  const float s = 1.0f / 255.0f;
  return Vector4(static_cast<float>((packed >> 16) & 0xFF) * s, static_cast<float>((packed >> 8) & 0xFF) * s,
                 static_cast<float>(packed & 0xFF) * s, static_cast<float>(packed >> 24) * s);
}

Matrix44 Matrix44::FromDirection(const Vector& direction, const Vector& up) {
  Matrix44 result;
  if (!(direction.LengthSquared() > 0.0f)) return result;
  const Vector z = direction.GetNormalized();
  Vector x = up.Cross(z);
  if (!(x.LengthSquared() > 0.0f)) x = Vector(0.0f, 0.0f, 1.0f).Cross(z);
  // up need not be perpendicular to z, so x must be normalised; y is then unit length as the
  // product of two perpendicular unit vectors.
  x.Normalize();
  const Vector y = z.Cross(x);
  const Vector axes[3] = {x, y, z};
  for (int r = 0; r < 3; ++r) {
    result.At(r, 0) = axes[r].x;
    result.At(r, 1) = axes[r].y;
    result.At(r, 2) = axes[r].z;
  }
  return result;
}
