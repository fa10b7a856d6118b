#pragma once
// Points of the middleware and the engine frame. Nav::CVector is a
// position or direction, y up. The engine's frame shares y and z and has
// the opposite x: every point, direction and normal that crosses between
// them has x negated, the same way in both directions.
//
// Nav::CPointWrapper is how positions travel between agents, path finders
// and graph lookups: a point, up to 16 point infos (one slot per point-info
// class, the class record's index choosing the slot), the two words the
// info attached last computed and the answer it gave.
#include <cmath>
#include <cstdint>

#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

// What a point is known to be besides its position (the graph vertex, the
// entity or the mesh cell it belongs to). Attached to a point wrapper in
// its class's slot, it computes the wrapper's two result words.
class CPointInfo : public CObject {
public:
  virtual const CPointInfoClass* GetClass() const = 0;
  // Writes the two words; false when it has nothing to give.
  virtual bool ComputeResult(int32_t* first, int32_t* second) = 0;
};

class CVector {
public:
  CVector() : x(0.0f), y(0.0f), z(0.0f) {}
  CVector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  float x, y, z;
};

// Axis 1 gives y, 2 gives z, any other value x.
inline float PointComponent(const CVector& point, int axis) {
  if (axis == 1) return point.y;
  if (axis == 2) return point.z;
  return point.x;
}
void PointAdd(const CVector& a, const CVector& b, CVector& result);
void PointSubtract(const CVector& a, const CVector& b, CVector& result);
// (b.z - a.z)^2 + (b.x - a.x)^2 + (b.y - a.y)^2 in float.
inline float PointSquaredDistance(const CVector& a, const CVector& b) {
  const float dz = b.z - a.z;
  const float dx = b.x - a.x;
  const float dy = b.y - a.y;
  return dz * dz + dx * dx + dy * dy;
}
inline float PointDistance(const CVector& a, const CVector& b) { return std::sqrt(PointSquaredDistance(a, b)); }
float PointSquaredLength(const CVector& point);
// Scaled to unit length; the zero vector stays zero.
CVector PointNormalized(const CVector& point);
// Exact equality of x, y and z (the path finder calls it VectorsEqual).
inline bool PointsEqual(const CVector& a, const CVector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
// The path finder's vector helpers. VectorsDiffer compares exactly.
inline bool VectorsDiffer(const CVector& a, const CVector& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }
CVector ScalarTimesPoint(float scalar, const CVector& point);
CVector PointTimesScalar(const CVector& point, float scalar);
CVector PointDividedByScalar(const CVector& point, float scalar);
// a.x b.x + a.z b.z.
float DotXZ(const CVector& a, const CVector& b);
// a.x b.x + a.y b.y + a.z b.z.
float DotProduct(const CVector& a, const CVector& b);
// Inclusive on every axis.
bool PointInBox(const CVector& point, const CVector& min, const CVector& max);
// False when both ends lie beyond the same face, true when an end is
// inside, else whether the segment crosses a face within the other two
// ranges.
bool SegmentIntersectsBox(const CVector& a, const CVector& b, const CVector& min, const CVector& max);
// (-x, y, z): the engine's frame from the middleware's and back.
void ToEngineFrame(const CVector& point, CVector& result);
// Whether segment p1-p2 crosses segment p3-p4 in the horizontal x-z plane.
// Only one crossing orientation counts: p3-p4 must pass p1-p2 with a
// negative denominator; parallel segments never cross. The crossing point
// (x and z on p1-p2, y on p3-p4) is written when crossing is given.
bool SegmentsCross(const CVector& p1, const CVector& p2, const CVector& p3, const CVector& p4,
                   CVector* crossing = nullptr);

class CPointWrapper : public CObject {
public:
  static const int kMaxPointInfos = 16;

  // The zero point, no infos, cleared words.
  CPointWrapper();
  explicit CPointWrapper(const CVector& point);
  CPointWrapper(const CPointWrapper& other) : CObject() { Assign(other); }
  CPointWrapper& operator=(const CPointWrapper& other) {
    Assign(other);
    return *this;
  }

  // Copies the point, the info slots, the words and the answer.
  void Assign(const CPointWrapper& other);

  const CVector& GetPoint() const { return m_point; }
  void SetPoint(const CVector& point) { m_point = point; }
  CPointInfo* GetPointInfoSlot(int slot) const { return slot >= 0 && slot < kMaxPointInfos ? m_infos[slot] : nullptr; }
  // The info in the record's slot; null for a record outside the slots.
  CPointInfo* GetPointInfo(const CPointInfoClass* record) const {
    return record ? GetPointInfoSlot(record->GetIndex()) : nullptr;
  }
  // Stores the info in its class's slot, lets it compute the two result
  // words and keeps its answer. An info whose class has no slot changes
  // nothing and answers false.
  bool AttachPointInfo(CPointInfo* info);
  int32_t GetResultWord(int i) const { return m_resultWords[i & 1]; }
  bool GetAttachResult() const { return m_attachResult; }
  void SetAttachResult(bool result) { m_attachResult = result; }
  // Empties the 16 info slots; the result words stay.
  void ClearPointInfos() {
    for (int i = 0; i < kMaxPointInfos; ++i) m_infos[i] = nullptr;
  }

protected:
  CVector m_point;
  CPointInfo* m_infos[kMaxPointInfos];
  int32_t m_resultWords[2];
  bool m_attachResult;
};

// Copies a 32-bit word from source, its bytes reversed when swap is 1 (for
// data files written with the other byte order).
void ReadWord32(void* destination, const void* source, int swap);

}  // namespace Nav
