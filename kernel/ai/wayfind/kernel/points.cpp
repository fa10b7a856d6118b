#include "kernel/ai/wayfind/kernel/points.h"

#include <cmath>
#include <cstring>

namespace Nav {

float PointComponent(const CVector& point, int axis) {
  if (axis == 1) return point.y;
  if (axis == 2) return point.z;
  return point.x;
}

void PointAdd(const CVector& a, const CVector& b, CVector& result) {
  result = CVector(a.x + b.x, a.y + b.y, a.z + b.z);
}

void PointSubtract(const CVector& a, const CVector& b, CVector& result) {
  result = CVector(a.x - b.x, a.y - b.y, a.z - b.z);
}

float PointSquaredDistance(const CVector& a, const CVector& b) {
  const float dz = b.z - a.z;
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return dz * dz + dx * dx + dy * dy;
}

float PointDistance(const CVector& a, const CVector& b) { return std::sqrt(PointSquaredDistance(a, b)); }

float PointSquaredLength(const CVector& point) { return point.x * point.x + point.y * point.y + point.z * point.z; }

CVector PointNormalized(const CVector& point) {
  const float length = std::sqrt(PointSquaredLength(point));
  if (length == 0.0f) return CVector();
  return CVector(point.x / length, point.y / length, point.z / length);
}

void ToEngineFrame(const CVector& point, CVector& result) { result = CVector(-point.x, point.y, point.z); }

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

void ReadWord32(void* destination, const void* source, int swap) {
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
