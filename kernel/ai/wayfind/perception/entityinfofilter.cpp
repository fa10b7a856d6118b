/*
 * Restricts which entities the background update recomputes, judging them by position or excluding
 * them all. A filter is made through its class's Create, then Init hands each child node to
 * ReadParam; an override takes its own keys and passes the rest to the base, where an unknown key
 * makes Init fail. Clip and radius lengths are multiplied by GetOneMeter while they are read, so
 * the verdicts compare them with positions directly. The two geometric filters decide in
 * ExcludeEntity alone and answer false for pairs and for whole infos.
 */
#include "kernel/ai/wayfind/perception/entityinfofilter.h"

#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"

namespace Nav {

namespace {

const float kFrustumDefaultFarClip = 15.0f;
const float kFrustumDefaultAngle = 45.0f;
const float kDistanceFilterDefault = 50.0f;
// Starting squared radius of a distance filter: until a Distance is read, no finite sum of squares
// can exceed it, so nothing at a finite distance is excluded.
const float kFilterLargestFloat = 3.4028235e38f;

float ReadFilterReal(const CData& child) { return static_cast<float>(ParseReal(child.GetValue())); }

}  // namespace

// m_name stays null when name is null or the allocation fails. The copy takes length + 1 bytes to
// include the terminator, and the destructor frees it.
CEntityInfoFilter::CEntityInfoFilter(const char* name) : m_name(nullptr) {
  if (!name) return;
  const uint32_t length = CData::TextLength(name);
  m_name = static_cast<char*>(Allocate(length + 1));
  if (m_name) std::memcpy(m_name, name, length + 1);
}

CEntityInfoFilter::~CEntityInfoFilter() { Free(m_name); }

// A null node succeeds and leaves the defaults. Children are applied in order, so a repeated key
// keeps its last value, and what was read before a refusal stays set.
bool CEntityInfoFilter::Init(CData* node) {
  for (uint32_t i = 0; node && i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    // The class was already chosen by whoever created the filter; ReadParam does not know this key
    // and would refuse the node.
    if (KeysEqual(child->GetKey(), "Class")) continue;
    if (!ReadParam(child)) return false;
  }
  return true;
}

// End of the chain for the overrides: a key that no subclass took is accepted only if it is an
// ignored one.
bool CEntityInfoFilter::ReadParam(CData* child) { return child && IsIgnoredKey(child->GetKey()); }

// Three children are not enough, each name must occur: Right, Right, Front leaves seen[1] false
// and gives the zero vector. The coordinates are taken as written, without the GetOneMeter factor.
CVector ReadFilterPoint(const CData& node) {
  if (node.GetChildCount() != 3) return CVector();
  CVector point;
  bool seen[3] = {false, false, false};
  for (uint32_t i = 0; i < 3; ++i) {
    const CData& child = *node.GetChild(i);
    if (KeysEqual(child.GetKey(), "Right")) {
      point.x = ReadFilterReal(child);
      seen[0] = true;
    } else if (KeysEqual(child.GetKey(), "Up")) {
      point.y = ReadFilterReal(child);
      seen[1] = true;
    } else if (KeysEqual(child.GetKey(), "Front")) {
      point.z = ReadFilterReal(child);
      seen[2] = true;
    }
  }
  return seen[0] && seen[1] && seen[2] ? point : CVector();
}

// ---- frustum

CFrustumFilter::CFrustumFilter(const char* name)
    : CEntityInfoFilter(name),
      m_at(0.0f, 0.0f, 1.0f),
      m_nearClip(0.0f),
      m_farClip(kFrustumDefaultFarClip),
      m_angle(kFrustumDefaultAngle) {}

CEntityInfoFilter* CFrustumFilter::Create(const char* name) { return new CFrustumFilter(name); }

const CEntityInfoFilterClass* CFrustumFilter::GetClass() const { return &g_CFrustumFilterRecord; }

bool CFrustumFilter::ReadParam(CData* child) {
  if (!child) return false;
  const char* key = child->GetKey();
  if (KeysEqual(key, "EyePosition")) {
    m_eye = ReadFilterPoint(*child);
  } else if (KeysEqual(key, "At")) {
    m_at = ReadFilterPoint(*child);
  } else if (KeysEqual(key, "NearClip")) {
    const float value = ReadFilterReal(*child);
    // A negative value becomes 0, which switches off the near test in ExcludeEntity.
    m_nearClip = value >= 0.0f ? value * GetOneMeter() : 0.0f;
  } else if (KeysEqual(key, "FarClip")) {
    const float value = ReadFilterReal(*child);
    // Zero counts as unset here, unlike for NearClip: FarClip 0 gives 15 meters.
    m_farClip = (value > 0.0f ? value : kFrustumDefaultFarClip) * GetOneMeter();
  } else if (KeysEqual(key, "Angle")) {
    const float value = ReadFilterReal(*child);
    // Only 0 to 90 degrees, both ends included, are accepted; 120 falls back to 45.
    m_angle = value >= 0.0f && value <= 90.0f ? value : kFrustumDefaultAngle;
  } else {
    return CEntityInfoFilter::ReadParam(child);
  }
  return true;
}

// The base would forward a pair to ExcludeEntity for its first entity; this override cuts that
// path.
bool CFrustumFilter::ExcludePair(CEntityInfo*, CEntity*, CEntity*) { return false; }

bool CFrustumFilter::ExcludeAll(CEntityInfo*) { return false; }

// Keeps the band of the cone between the two clip distances. With NearClip 2 and FarClip 15, an
// entity straight ahead at 1 or at 20 is excluded and one at 10 is kept. A null entity is not
// excluded.
bool CFrustumFilter::ExcludeEntity(CEntityInfo*, CEntity* entity) {
  if (!entity) return false;
  const CVector& p = entity->GetPosition();
  if (!IsInViewCone(p, m_eye, m_at, m_angle, m_farClip)) return true;
  return m_nearClip > 0.0f && IsInViewCone(p, m_eye, m_at, m_angle, m_nearClip);
}

// ---- unconditional

CEntityInfoFilter* CUnconditionalFilter::Create(const char* name) { return new CUnconditionalFilter(name); }

const CEntityInfoFilterClass* CUnconditionalFilter::GetClass() const { return &g_CUnconditionalFilterRecord; }

// ---- distance

CDistanceFilter::CDistanceFilter(const char* name)
    : CEntityInfoFilter(name), m_squaredDistance(kFilterLargestFloat) {}

CEntityInfoFilter* CDistanceFilter::Create(const char* name) { return new CDistanceFilter(name); }

const CEntityInfoFilterClass* CDistanceFilter::GetClass() const { return &g_CDistanceFilterRecord; }

bool CDistanceFilter::ReadParam(CData* child) {
  if (!child) return false;
  const char* key = child->GetKey();
  if (KeysEqual(key, "ReferencePoint")) {
    m_referencePoint = ReadFilterPoint(*child);
  } else if (KeysEqual(key, "Distance")) {
    const float value = ReadFilterReal(*child);
    // Zero is a valid radius and is kept; only a negative value gives the default of 50 meters.
    // The square is stored so that ExcludeEntity needs no root.
    const float distance = (value >= 0.0f ? value : kDistanceFilterDefault) * GetOneMeter();
    m_squaredDistance = distance * distance;
  } else {
    return CEntityInfoFilter::ReadParam(child);
  }
  return true;
}

bool CDistanceFilter::ExcludePair(CEntityInfo*, CEntity*, CEntity*) { return false; }

bool CDistanceFilter::ExcludeAll(CEntityInfo*) { return false; }

bool CDistanceFilter::ExcludeEntity(CEntityInfo*, CEntity* entity) {
  if (!entity) return false;
  const CVector& p = entity->GetPosition();
  const float d[3] = {m_referencePoint.x - p.x, m_referencePoint.y - p.y, m_referencePoint.z - p.z};
  float sum = 0.0f;
  // The sum can only grow, so the loop stops at the first excess. With a squared distance of 25,
  // an x difference of 6 gives 36 and excludes at once; differences 3, 0, 4 end at exactly 25 and
  // are kept, so the border belongs to the inside.
  for (float component : d) {
    sum += component * component;
    if (sum > m_squaredDistance) return true;
  }
  return false;
}

}  // namespace Nav
