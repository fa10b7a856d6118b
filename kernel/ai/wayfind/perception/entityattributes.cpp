/*
 * Supplies the defaults, factories and guarded copying of entity attributes, and keeps a ground
 * outline that follows its entity. Sizes, speed and visual range are given in metres and scaled by
 * GetOneMeter when the attribute is constructed, so that scale must be set before. The outline
 * owns two raw arrays: Allocate sizes them, CopyFrom may resize them, and Update writes the
 * corners once five points exist. Update also remembers the pose it last used, which lets it skip
 * small movements.
 */
#include "kernel/ai/wayfind/perception/entityattributes.h"

#include <cmath>
#include <cstring>
#include <new>

#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

namespace Nav {

namespace {

// As the remembered x position, this puts the first Update far beyond the movement threshold, so
// it is not skipped.
const float kOutlineFarAway = 3.4028235e38f;
// For unit directions, a cosine of 0.99 is a turn of about 8 degrees.
const float kOutlineTurnCosine = 0.99f;
const float kOutlineMoveMeters = 0.1f;

float ClampViewAngle(float degrees) { return degrees < 0.0f ? 0.0f : (degrees > 180.0f ? 180.0f : degrees); }

}  // namespace

// If GetOneMeter returns 100, the default height is 180 world units.
CEntityHeight::CEntityHeight() : CEntityMeasureAttribute(1.8f * GetOneMeter()) {}
CEntityAttribute* CEntityHeight::Create() { return new CEntityHeight(); }

CEntityLength::CEntityLength() : CEntityMeasureAttribute(0.7f * GetOneMeter()) {}
CEntityAttribute* CEntityLength::Create() { return new CEntityLength(); }

CEntityWidth::CEntityWidth() : CEntityMeasureAttribute(0.7f * GetOneMeter()) {}
CEntityAttribute* CEntityWidth::Create() { return new CEntityWidth(); }

CEntityMaxSpeed::CEntityMaxSpeed() : CEntityMeasureAttribute(0.5f * GetOneMeter()) {}
CEntityAttribute* CEntityMaxSpeed::Create() { return new CEntityMaxSpeed(); }

CEntityVisualAcuteness::CEntityVisualAcuteness() : m_range(100.0f * GetOneMeter()), m_angle(60.0f) {}
CEntityAttribute* CEntityVisualAcuteness::Create() { return new CEntityVisualAcuteness(); }

void CEntityVisualAcuteness::CopyFrom(const CEntityAttribute& other) {
  if (other.GetClass() != GetClass()) return;
  const CEntityVisualAcuteness& source = static_cast<const CEntityVisualAcuteness&>(other);
  // Copying goes through the setters, so a negative range keeps the old one and the angle is
  // clamped again.
  SetNonNegative(source.m_range);
  SetAngle(source.m_angle);
}

void CEntityVisualAcuteness::SetNonNegative(float range) {
  if (range >= 0.0f) m_range = range;
}

void CEntityVisualAcuteness::SetAngle(float degrees) { m_angle = ClampViewAngle(degrees); }

CEntityAttribute* CEntityTeamSide::Create() { return new CEntityTeamSide(); }
CEntityAttribute* CEntityHeadDirection::Create() { return new CEntityHeadDirection(); }
CEntityAttribute* CEntityEyePosition::Create() { return new CEntityEyePosition(); }
CEntityAttribute* CEntityTorsoOrientation::Create() { return new CEntityTorsoOrientation(); }
CEntityAttribute* CEntityCanFly::Create() { return new CEntityCanFly(); }
CEntityAttribute* CEntityKneePosition::Create() { return new CEntityKneePosition(); }
CEntityAttribute* CEntityHearingAcuteness::Create() { return new CEntityHearingAcuteness(); }
CEntityAttribute* CEntityGunPosition::Create() { return new CEntityGunPosition(); }

void CEntityHearingAcuteness::CopyFrom(const CEntityAttribute& other) {
  if (other.GetClass() != GetClass()) return;
  const float range = static_cast<const CEntityHearingAcuteness&>(other).m_value;
  if (range >= 0.0f) m_value = range;
}

// The negative threshold marks it as not computed yet; Update derives it on first use.
CEntityOutline::CEntityOutline()
    : m_points(nullptr),
      m_pointCount(0),
      m_edges(nullptr),
      m_edgeCount(0),
      m_lastOrientation(kOutlineFarAway, 0.0f, 0.0f),
      m_lastPosition(kOutlineFarAway, 0.0f, 0.0f),
      m_updated(false),
      m_moveThreshold(-1.0f) {}

CEntityOutline::~CEntityOutline() {
  Free(m_points);
  Free(m_edges);
}

CEntityAttribute* CEntityOutline::Create() { return new CEntityOutline(); }

bool CEntityOutline::Allocate(int32_t pointCount, int32_t edgeCount) {
  Free(m_points);
  Free(m_edges);
  m_points = nullptr;
  m_edges = nullptr;
  // The counts drop to zero before allocating, so a failure leaves an empty outline rather than
  // counts without arrays. If just one array is obtained, it is released as well.
  m_pointCount = m_edgeCount = 0;
  const uint32_t pointBytes = static_cast<uint32_t>(pointCount > 0 ? pointCount : 0) * sizeof(CVector);
  const uint32_t edgeBytes = static_cast<uint32_t>(edgeCount > 0 ? edgeCount : 0) * sizeof(CEdge);
  m_points = pointBytes ? static_cast<CVector*>(Nav::Allocate(pointBytes)) : nullptr;
  m_edges = edgeBytes ? static_cast<CEdge*>(Nav::Allocate(edgeBytes)) : nullptr;
  if ((pointBytes && !m_points) || (edgeBytes && !m_edges)) {
    Free(m_points);
    Free(m_edges);
    m_points = nullptr;
    m_edges = nullptr;
    return false;
  }
  // The memory is raw, so each point must be constructed in place before it can be assigned to.
  for (int32_t i = 0; i < pointCount; ++i) new (m_points + i) CVector();
  if (edgeBytes) std::memset(static_cast<void*>(m_edges), 0, edgeBytes);
  m_pointCount = pointCount;
  m_edgeCount = edgeCount;
  return true;
}

// The counts are passed by value, so they survive Allocate clearing the members.
void CEntityOutline::Reset() { Allocate(GetPointCount(), GetEdgeCount()); }

void CEntityOutline::CopyFrom(const CEntityAttribute& other) {
  if (other.GetClass() != GetClass() || &other == this) return;
  const CEntityOutline& source = static_cast<const CEntityOutline&>(other);
  // Arrays of matching size are reused. A failed resize leaves this outline empty and its
  // remembered pose unchanged.
  if ((source.m_pointCount != m_pointCount || source.m_edgeCount != m_edgeCount) &&
      !Allocate(source.m_pointCount, source.m_edgeCount))
    return;
  for (int32_t i = 0; i < m_pointCount; ++i) m_points[i] = source.m_points[i];
  for (int32_t i = 0; i < m_edgeCount; ++i) m_edges[i] = source.m_edges[i];
  // The pose travels with the points, so the next Update judges movement from where they were
  // computed.
  m_lastOrientation = source.m_lastOrientation;
  m_lastPosition = source.m_lastPosition;
  m_updated = source.m_updated;
}

void CEntityOutline::Update(const CEntity& entity) {
  CVector o = entity.GetFront();
  if (const CEntityAttribute* torso = entity.GetAttribute(&g_CEntityTorsoOrientationRecord, true))
    o = static_cast<const CEntityTorsoOrientation*>(torso)->GetValue();
  if (m_moveThreshold < 0.0f) m_moveThreshold = kOutlineMoveMeters * GetOneMeter();
  const float t = m_moveThreshold;
  const CVector& position = entity.GetPosition();
  // The pose is stored only when this test fails, so small steps add up: with a threshold of 0.1,
  // moves of 0.04 in one direction trigger a rebuild at the third, at 0.12.
  if (std::fabs(position.y - m_lastPosition.y) < t &&
      o.x * m_lastOrientation.x + o.z * m_lastOrientation.z > kOutlineTurnCosine &&
      PointDistance(position, m_lastPosition) < t)
    return;
  m_lastPosition = position;
  m_lastOrientation = o;
  m_updated = true;
  // A rectangle takes four corners plus a fifth point that closes it; smaller outlines only record
  // the pose and the updated flag.
  if (m_pointCount < 5) return;
  const CEntityAttribute* length = entity.GetAttribute(&g_CEntityLengthRecord, true);
  const CEntityAttribute* width = entity.GetAttribute(&g_CEntityWidthRecord, true);
  const float l = length ? static_cast<const CEntityLength*>(length)->GetValue() : GetOneMeter();
  const float w = width ? static_cast<const CEntityWidth*>(width)->GetValue() : l;
  const CVector f(o.x * l, 0.0f, o.z * l);
  // This is the forward vector turned a quarter in the ground plane and scaled to the width.
  const CVector s(-o.z * w, 0.0f, o.x * w);
  // At the origin, facing (0, 0, 1) with length 2 and width 1, f is (0, 0, 2) and s is (-1, 0, 0).
  // The corners in x and z are (-0.5, 1), (-0.5, -1), (0.5, -1) and (0.5, 1), all at the entity's
  // own height.
  m_points[0] = CVector(position.x + (f.x + s.x) / 2.0f, position.y, position.z + (f.z + s.z) / 2.0f);
  PointSubtract(m_points[0], f, m_points[1]);
  PointSubtract(m_points[1], s, m_points[2]);
  PointAdd(m_points[2], f, m_points[3]);
  m_points[4] = m_points[0];
}

}  // namespace Nav
