/*
 * Does the vector arithmetic, the box and segment tests and the point wrapper bookkeeping that the
 * middleware's geometry rests on. The arithmetic functions keep no state, and the tests work in
 * plain float comparisons without a tolerance. A CPointWrapper gathers infos by class slot, and
 * its result words and answer come from the info attached last. ReadWord32 stands apart and
 * handles the byte order of file data.
 */
#include "kernel/ai/wayfind/kernel/points.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Nav {

void PointAdd(const CVector& a, const CVector& b, CVector& result) {
  // The sum is built as a temporary before it is assigned, so result may be the same object as a
  // or b. PointSubtract and ToEngineFrame work the same way.
  result = CVector(a.x + b.x, a.y + b.y, a.z + b.z);
}

void PointSubtract(const CVector& a, const CVector& b, CVector& result) {
  result = CVector(a.x - b.x, a.y - b.y, a.z - b.z);
}

float PointSquaredLength(const CVector& point) { return point.x * point.x + point.y * point.y + point.z * point.z; }

CVector PointNormalized(const CVector& point) {
  const float length = std::sqrt(PointSquaredLength(point));
  if (length == 0.0f) return CVector();
  return CVector(point.x / length, point.y / length, point.z / length);
}

CVector ScalarTimesPoint(float scalar, const CVector& point) {
  return CVector(scalar * point.x, scalar * point.y, scalar * point.z);
}

CVector PointTimesScalar(const CVector& point, float scalar) { return ScalarTimesPoint(scalar, point); }

CVector PointDividedByScalar(const CVector& point, float scalar) {
  return CVector(point.x / scalar, point.y / scalar, point.z / scalar);
}

float DotXZ(const CVector& a, const CVector& b) { return a.x * b.x + a.z * b.z; }

float DotProduct(const CVector& a, const CVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

bool PointInBox(const CVector& point, const CVector& min, const CVector& max) {
  return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y && point.z >= min.z &&
         point.z <= max.z;
}

bool SegmentIntersectsBox(const CVector& a, const CVector& b, const CVector& min, const CVector& max) {
  // Quick rejection: if both ends lie beyond the same face on one axis, no point between them can
  // reach the box.
  for (int axis = 0; axis < 3; ++axis) {
    const float pa = PointComponent(a, axis);
    const float pb = PointComponent(b, axis);
    if ((pa < PointComponent(min, axis) && pb < PointComponent(min, axis)) ||
        (pa > PointComponent(max, axis) && pb > PointComponent(max, axis)))
      return false;
  }
  if (PointInBox(a, min, max) || PointInBox(b, min, max)) return true;
  // Both ends are now outside, so the segment can only meet the box by passing through a face.
  // Each axis is cut with its min and max plane: for a box from 0 to 1, a = (-1, 0.5, 0.5) and b =
  // (2, 0.5, 0.5) give t = (0 + 1) / 3 on the min x plane, and the point (0, 0.5, 0.5) is within y
  // and z, so the answer is true.
  for (int axis = 0; axis < 3; ++axis) {
    const float pa = PointComponent(a, axis);
    const float d = PointComponent(b, axis) - pa;
    // A segment parallel to this pair of planes never crosses them, and d is the divisor below.
    if (d == 0.0f) continue;
    for (const CVector* face : {&min, &max}) {
      const float t = (PointComponent(*face, axis) - pa) / d;
      // The ends themselves need no test here, since an end on the box was already accepted by
      // PointInBox.
      if (t <= 0.0f || t >= 1.0f) continue;
      const CVector p(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
      bool within = true;
      for (int other = 0; other < 3 && within; ++other)
        within = other == axis ||
                 (PointComponent(p, other) >= PointComponent(min, other) &&
                  PointComponent(p, other) <= PointComponent(max, other));
      if (within) return true;
    }
  }
  return false;
}

void ToEngineFrame(const CVector& point, CVector& result) { result = CVector(-point.x, point.y, point.z); }

static bool OnOneSide(float a1, float a2, float b1, float b2) {
  const float low = std::min(a1, a2);
  const float high = std::max(a1, a2);
  return (b1 > high && b2 > high) || (b1 < low && b2 < low);
}

bool SegmentsCross(const CVector& p1, const CVector& p2, const CVector& p3, const CVector& p4, CVector* crossing) {
  // The bounding ranges in x and z must overlap or touch; this settles most distant pairs before
  // any division.
  if (OnOneSide(p1.x, p2.x, p3.x, p4.x) || OnOneSide(p1.z, p2.z, p3.z, p4.z)) return false;
  const float dx12 = p2.x - p1.x;
  const float dz12 = p2.z - p1.z;
  const float dx34 = p4.x - p3.x;
  const float dz34 = p4.z - p3.z;
  // This is the negated denominator, so only a negative or zero denominator gets past, and the
  // next test drops zero. With p1 = (0, 0), p2 = (2, 0), p3 = (1, 1) and p4 = (1, -1) in x and z
  // the value is 4 and the denominator -4, giving t = u = 0.5; swapping p3 and p4 makes the value
  // -4 and the answer false.
  if (dz12 * dx34 - dz34 * dx12 < 0.0f) return false;
  const float denominator = dz34 * dx12 - dx34 * dz12;
  if (denominator == 0.0f) return false;
  const float t = (dx34 * (p1.z - p3.z) - dz34 * (p1.x - p3.x)) / denominator;
  const float u = (dx12 * (p1.z - p3.z) - dz12 * (p1.x - p3.x)) / denominator;
  if (t < 0.0f || t > 1.0f || u < 0.0f || u > 1.0f) return false;
  if (crossing) *crossing = CVector(p1.x + t * dx12, p3.y + u * (p4.y - p3.y), p1.z + t * dz12);
  return true;
}

CPointWrapper::CPointWrapper() : m_infos{}, m_resultWords{0, 0}, m_attachResult(false) {}

CPointWrapper::CPointWrapper(const CVector& point)
    : m_point(point), m_infos{}, m_resultWords{0, 0}, m_attachResult(false) {}

void CPointWrapper::Assign(const CPointWrapper& other) {
  if (&other == this) return;
  m_point = other.m_point;
  for (int i = 0; i < kMaxPointInfos; ++i) m_infos[i] = other.m_infos[i];
  m_resultWords[0] = other.m_resultWords[0];
  m_resultWords[1] = other.m_resultWords[1];
  m_attachResult = other.m_attachResult;
}

bool CPointWrapper::AttachPointInfo(CPointInfo* info) {
  // A record that is not registered has index -1, and a registry can hold more records than there
  // are slots, so both ends of the range are tested.
  const int slot = info ? info->GetClass()->GetIndex() : -1;
  if (slot < 0 || slot >= kMaxPointInfos) return false;
  // The slot takes the bare pointer, replacing whatever was there, and the wrapper never deletes
  // it. The info must therefore outlive this wrapper and every copy that Assign makes of it.
  m_infos[slot] = info;
  m_attachResult = info->ComputeResult(&m_resultWords[0], &m_resultWords[1]);
  return m_attachResult;
}

void ReadWord32(void* destination, const void* source, int swap) {
  // Going through a local buffer lets source and destination be unaligned or the same address.
  // With swap 1 the bytes 01 02 03 04 become 04 03 02 01; any other swap value copies them
  // unchanged.
  uint8_t bytes[4];
  std::memcpy(bytes, source, 4);
  if (swap == 1) {
    const uint8_t reversed[4] = {bytes[3], bytes[2], bytes[1], bytes[0]};
    std::memcpy(destination, reversed, 4);
  } else {
    std::memcpy(destination, bytes, 4);
  }
}

}  // namespace Nav
