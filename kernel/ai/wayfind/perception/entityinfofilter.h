#pragma once
// Entity-info filters restrict the background update of the infos that name
// them: a filter may exclude a whole info, the values of one entity (a row
// of pairs) or one pair. Excluded values are not recomputed by the manager's
// rotation; queries may still compute them. Defined once in the manager's
// "Filters" node; one filter serves every info that names it.
//
//   "CFrustumFilter"       excludes entities outside a view cone from the eye
//                          (half-angle around At, cut at FarClip) or inside
//                          its near part (NearClip)
//   "CUnconditionalFilter" excludes everything
//   "CDistanceFilter"      excludes entities farther than Distance from the
//                          reference point
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CData;
class CEntity;
class CEntityInfo;

class CEntityInfoFilter : public CObject {
public:
  // Copies the name (null without one).
  explicit CEntityInfoFilter(const char* name);
  ~CEntityInfoFilter() override;

  // ReadParam on every child but Class; false at the first refusal.
  virtual bool Init(CData* node);
  // '_' keys only.
  virtual bool ReadParam(CData* child);
  virtual const CEntityInfoFilterClass* GetClass() const = 0;
  virtual bool ExcludePair(CEntityInfo* info, CEntity* a, CEntity* b) { (void)b; return ExcludeEntity(info, a); }
  virtual bool ExcludeEntity(CEntityInfo* info, CEntity* entity) { (void)entity; return ExcludeAll(info); }
  virtual bool ExcludeAll(CEntityInfo* info) { (void)info; return false; }

  const char* GetName() const { return m_name; }

private:
  CEntityInfoFilter(const CEntityInfoFilter&) = delete;
  CEntityInfoFilter& operator=(const CEntityInfoFilter&) = delete;

  char* m_name;
};

// A node of exactly three children named Right, Up and Front gives (x, y, z);
// any other form gives (0, 0, 0).
CVector ReadFilterPoint(const CData& node);

class CFrustumFilter : public CEntityInfoFilter {
public:
  explicit CFrustumFilter(const char* name);
  static CEntityInfoFilter* Create(const char* name);

  bool ReadParam(CData* child) override;
  const CEntityInfoFilterClass* GetClass() const override;
  bool ExcludePair(CEntityInfo* info, CEntity* a, CEntity* b) override;
  bool ExcludeEntity(CEntityInfo* info, CEntity* entity) override;
  bool ExcludeAll(CEntityInfo* info) override;

  const CVector& GetEye() const { return m_eye; }
  const CVector& GetAt() const { return m_at; }
  float GetNearClip() const { return m_nearClip; }
  float GetFarClip() const { return m_farClip; }
  float GetAngle() const { return m_angle; }

private:
  CVector m_eye;
  CVector m_at;
  float m_nearClip;
  float m_farClip;
  float m_angle;
};

class CUnconditionalFilter : public CEntityInfoFilter {
public:
  explicit CUnconditionalFilter(const char* name) : CEntityInfoFilter(name) {}
  static CEntityInfoFilter* Create(const char* name);

  const CEntityInfoFilterClass* GetClass() const override;
  bool ExcludePair(CEntityInfo*, CEntity*, CEntity*) override { return true; }
  bool ExcludeEntity(CEntityInfo*, CEntity*) override { return true; }
  bool ExcludeAll(CEntityInfo*) override { return true; }
};

class CDistanceFilter : public CEntityInfoFilter {
public:
  explicit CDistanceFilter(const char* name);
  static CEntityInfoFilter* Create(const char* name);

  bool ReadParam(CData* child) override;
  const CEntityInfoFilterClass* GetClass() const override;
  bool ExcludePair(CEntityInfo* info, CEntity* a, CEntity* b) override;
  bool ExcludeEntity(CEntityInfo* info, CEntity* entity) override;
  bool ExcludeAll(CEntityInfo* info) override;

  const CVector& GetReferencePoint() const { return m_referencePoint; }
  float GetSquaredDistance() const { return m_squaredDistance; }

private:
  CVector m_referencePoint;
  float m_squaredDistance;
};

}  // namespace Nav
