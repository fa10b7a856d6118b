#pragma once
// The entity infos a profile can be configured with. Four measure pairs of
// entities (distance, visibility, hostility, sight); six search the SearchIn
// profiles for each owner entity's nearest entity, enemy, visible entity,
// visible enemy, seen entity or seen enemy; one finds the graph vertex an
// entity can reach.
//
// The searches read the pair measurements of their own profile with level 1
// and mode 0 (stored values only, unsafe ones accepted), so a profile that
// uses a search holds the measurements it reads, referenced before it; a
// missing or stale measurement fails the search for this pass. A search
// examines at most MaxLoopCount candidates per call and goes on at the next
// call for the same value.
#include <cstdint>

#include "kernel/ai/wayfind/perception/entityinfo.h"

namespace Nav {

class CDistanceEntityInfo : public CTwoEntityInfo<float> {
public:
  CDistanceEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)
      : CTwoEntityInfo<float>(name, manager, profile) {}
  static CEntityInfo* Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile);
  const CEntityInfoClass* GetClass() const override;
  bool Compute(CEntity* a, CEntity* b, float& value, bool& done) override;
};

// Asks the host's line-of-sight callback, from A's eyes (else position) to
// B's; visible without a callback.
class CVisibilityEntityInfo : public CTwoEntityInfo<unsigned char> {
public:
  CVisibilityEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)
      : CTwoEntityInfo<unsigned char>(name, manager, profile) {}
  static CEntityInfo* Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile);
  const CEntityInfoClass* GetClass() const override;
  bool Compute(CEntity* a, CEntity* b, unsigned char& value, bool& done) override;
};

// Hostile when both have a team side and the sides differ.
class CHostilityEntityInfo : public CTwoEntityInfo<unsigned char> {
public:
  CHostilityEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)
      : CTwoEntityInfo<unsigned char>(name, manager, profile) {}
  static CEntityInfo* Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile);
  const CEntityInfoClass* GetClass() const override;
  bool Compute(CEntity* a, CEntity* b, unsigned char& value, bool& done) override;
};

// A sees B: B's eyes within A's visual cone (when A has an acuteness), then
// the profile's stored visibility of the pair.
class CSightEntityInfo : public CTwoEntityInfo<unsigned char> {
public:
  CSightEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)
      : CTwoEntityInfo<unsigned char>(name, manager, profile), m_visibility(nullptr) {}
  static CEntityInfo* Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile);
  const CEntityInfoClass* GetClass() const override;
  // Fails without a visibility info in the profile.
  bool Init(CData* definition, CData* reference) override;
  bool Compute(CEntity* a, CEntity* b, unsigned char& value, bool& done) override;

private:
  CVisibilityEntityInfo* m_visibility;
};

// The searches: for each candidate C of the SearchIn profiles but E, read
// hostility (enemy searches: keep only the hostile), then the distance
// (keep only the strictly nearer), then visibility or sight (keep only the
// visible or seen). Ties keep the candidate explored first.
class CNearestEntitySearchInfo : public COneEntityInfo<CEntity*> {
public:
  enum EConfirm { kConfirmNone, kConfirmVisibility, kConfirmSight };
  static const int32_t kDefaultMaxLoopCount = 15;

  CNearestEntitySearchInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile, bool enemies,
                           EConfirm confirm);
  // Finds the needed infos in the profile; false when one is missing.
  bool Init(CData* definition, CData* reference) override;
  // MaxLoopCount (values > 0), else the base keys.
  bool ReadParam(CData* child) override;
  bool Compute(CEntity* entity, CEntity*& result, bool& done) override;
  // Stored results naming the entity are invalidated first.
  void OnEntityRemoved(CEntity* entity) override;

  int32_t GetMaxLoopCount() const { return m_maxLoopCount; }

private:
  // 1 keep, 0 pass over, -1 a measurement is missing.
  int32_t TestCandidate(CEntity* entity, CEntity* candidate, float& distance);

  bool m_enemies;
  EConfirm m_confirm;
  CTwoEntityInfo<float>* m_distance;
  CTwoEntityInfo<unsigned char>* m_hostility;
  CTwoEntityInfo<unsigned char>* m_confirmInfo;
  CEntity* m_best;
  float m_bestDistance;
  int32_t m_maxLoopCount;
};

#define NAV_DECLARE_ENTITY_SEARCH(Name)                                                     \
  class Name : public CNearestEntitySearchInfo {                                            \
  public:                                                                                   \
    Name(const char* name, CEntityInfoManager* manager, CEntityProfile* profile);           \
    static CEntityInfo* Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile); \
    const CEntityInfoClass* GetClass() const override;                                      \
  }

NAV_DECLARE_ENTITY_SEARCH(CNearestEntityEntityInfo);
NAV_DECLARE_ENTITY_SEARCH(CNearestEnemyEntityInfo);
NAV_DECLARE_ENTITY_SEARCH(CNearestVisibleEntityEntityInfo);
NAV_DECLARE_ENTITY_SEARCH(CNearestVisibleEnemyEntityInfo);
NAV_DECLARE_ENTITY_SEARCH(CNearestSeenEntityEntityInfo);
NAV_DECLARE_ENTITY_SEARCH(CNearestSeenEnemyEntityInfo);

#undef NAV_DECLARE_ENTITY_SEARCH

// The vertex the entity's path finder (its brain's "IPathFinder" service)
// finds nearest to the entity; none without brain or path finder. The path
// finder also stores the start vertices it finds here (StoreValue).
class CNearestReachableVertexEntityInfo : public COneEntityInfo<const CVertex*> {
public:
  CNearestReachableVertexEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)
      : COneEntityInfo<const CVertex*>(name, manager, profile) {}
  static CEntityInfo* Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile);
  const CEntityInfoClass* GetClass() const override;
  bool Compute(CEntity* entity, const CVertex*& vertex, bool& done) override;
};

}  // namespace Nav
