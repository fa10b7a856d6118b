#pragma once
// The entity attributes: small typed facts about an entity that the host
// writes and the middleware reads (size, eyes, sight, team side, top
// speed ...). Each class has its record in the entity-attribute registry,
// whose index is the attribute's slot in an entity, and a factory that
// makes it with its defaults; a default given in metres is multiplied by
// the current world's OneMeter at creation.
//
// CopyFrom acts only when the other attribute has the same record.
#include <cstdint>

#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

// An attribute whose value is one field copied whole.
template <class TValue, CEntityAttributeClass* Record>
class CEntityValueAttribute : public CEntityAttribute {
public:
  explicit CEntityValueAttribute(const TValue& value) : m_value(value) {}

  const CEntityAttributeClass* GetClass() const override { return Record; }
  void CopyFrom(const CEntityAttribute& other) override {
    if (other.GetClass() == Record) m_value = static_cast<const CEntityValueAttribute&>(other).m_value;
  }

  const TValue& GetValue() const { return m_value; }
  void SetValue(const TValue& value) { m_value = value; }

protected:
  TValue m_value;
};

// A length or speed that never goes negative through SetNonNegative.
template <CEntityAttributeClass* Record>
class CEntityMeasureAttribute : public CEntityValueAttribute<float, Record> {
public:
  explicit CEntityMeasureAttribute(float value) : CEntityValueAttribute<float, Record>(value) {}
  // A negative value leaves the previous one.
  void SetNonNegative(float value) {
    if (value >= 0.0f) this->m_value = value;
  }
};

class CEntityHeight : public CEntityMeasureAttribute<&g_CEntityHeightRecord> {
public:
  CEntityHeight();
  static CEntityAttribute* Create();
};

class CEntityLength : public CEntityMeasureAttribute<&g_CEntityLengthRecord> {
public:
  CEntityLength();
  static CEntityAttribute* Create();
};

class CEntityWidth : public CEntityMeasureAttribute<&g_CEntityWidthRecord> {
public:
  CEntityWidth();
  static CEntityAttribute* Create();
};

class CEntityMaxSpeed : public CEntityMeasureAttribute<&g_CEntityMaxSpeedRecord> {
public:
  CEntityMaxSpeed();
  static CEntityAttribute* Create();
};

// How far (world units) and how wide (half-angle, degrees) the entity sees.
class CEntityVisualAcuteness : public CEntityAttribute {
public:
  CEntityVisualAcuteness();
  static CEntityAttribute* Create();

  const CEntityAttributeClass* GetClass() const override { return &g_CEntityVisualAcutenessRecord; }
  // The range only when not negative; the angle clamped to [0, 180].
  void CopyFrom(const CEntityAttribute& other) override;
  // The range; a negative value leaves the previous one.
  void SetNonNegative(float range);
  // Clamped to [0, 180].
  void SetAngle(float degrees);
  float GetRange() const { return m_range; }
  float GetAngle() const { return m_angle; }

private:
  float m_range;
  float m_angle;
};

// -1: no side.
class CEntityTeamSide : public CEntityValueAttribute<int32_t, &g_CEntityTeamSideRecord> {
public:
  CEntityTeamSide() : CEntityValueAttribute(-1) {}
  static CEntityAttribute* Create();
};

class CEntityHeadDirection : public CEntityValueAttribute<CVector, &g_CEntityHeadDirectionRecord> {
public:
  CEntityHeadDirection() : CEntityValueAttribute(CVector()) {}
  static CEntityAttribute* Create();
};

class CEntityEyePosition : public CEntityValueAttribute<CVector, &g_CEntityEyePositionRecord> {
public:
  CEntityEyePosition() : CEntityValueAttribute(CVector()) {}
  static CEntityAttribute* Create();
};

class CEntityTorsoOrientation : public CEntityValueAttribute<CVector, &g_CEntityTorsoOrientationRecord> {
public:
  CEntityTorsoOrientation() : CEntityValueAttribute(CVector()) {}
  static CEntityAttribute* Create();
};

class CEntityCanFly : public CEntityValueAttribute<bool, &g_CEntityCanFlyRecord> {
public:
  CEntityCanFly() : CEntityValueAttribute(false) {}
  static CEntityAttribute* Create();
};

class CEntityKneePosition : public CEntityValueAttribute<CVector, &g_CEntityKneePositionRecord> {
public:
  CEntityKneePosition() : CEntityValueAttribute(CVector()) {}
  static CEntityAttribute* Create();
};

// Starts at 0 (nothing reads it yet); CopyFrom takes only values >= 0.
class CEntityHearingAcuteness : public CEntityValueAttribute<float, &g_CEntityHearingAcutenessRecord> {
public:
  CEntityHearingAcuteness() : CEntityValueAttribute(0.0f) {}
  static CEntityAttribute* Create();
  void CopyFrom(const CEntityAttribute& other) override;
};

class CEntityGunPosition : public CEntityValueAttribute<CVector, &g_CEntityGunPositionRecord> {
public:
  CEntityGunPosition() : CEntityValueAttribute(CVector()) {}
  static CEntityAttribute* Create();
};

// The entity's footprint as a closed polyline of 5 points (a rectangle of
// its length and width around its position, turned to its torso or front
// direction), redone only after a move or a turn.
class CEntityOutline : public CEntityAttribute {
public:
  struct CEdge {
    int32_t first;
    int32_t second;
  };

  CEntityOutline();
  ~CEntityOutline() override;
  static CEntityAttribute* Create();

  const CEntityAttributeClass* GetClass() const override { return &g_CEntityOutlineRecord; }
  // Reallocates the arrays when the counts differ, then copies points,
  // edges, the last pose and the updated flag.
  void CopyFrom(const CEntityAttribute& other) override;
  // Allocates GetPointCount points and GetEdgeCount edge records.
  void Reset() override;
  virtual int32_t GetPointCount() const { return 5; }
  virtual int32_t GetEdgeCount() const { return 8; }
  // Recomputes the points unless the entity stayed within 0.1 x OneMeter
  // (horizontally and vertically) and turned by a cosine above 0.99.
  virtual void Update(const CEntity& entity);

  const CVector* GetPoints() const { return m_points; }
  int32_t GetStoredPointCount() const { return m_pointCount; }
  int32_t GetStoredEdgeCount() const { return m_edgeCount; }
  bool IsUpdated() const { return m_updated; }

private:
  CEntityOutline(const CEntityOutline&) = delete;
  CEntityOutline& operator=(const CEntityOutline&) = delete;

  bool Allocate(int32_t pointCount, int32_t edgeCount);

  CVector* m_points;
  int32_t m_pointCount;
  CEdge* m_edges;
  int32_t m_edgeCount;
  CVector m_lastOrientation;
  CVector m_lastPosition;
  bool m_updated;
  // 0.1 x OneMeter, taken at the first Update; negative before.
  float m_moveThreshold;
};

}  // namespace Nav
