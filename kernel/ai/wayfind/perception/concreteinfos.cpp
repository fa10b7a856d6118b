/*
 * Computes the values behind the entity infos: measurements of an entity pair, searches for a
 * nearest entity, and the lookup of a graph vertex. Sight and the searches build on sibling infos
 * of the same profile, which Init looks up and without which it fails, so Compute can use the
 * pointers unchecked. A pair measurement finishes in one call, while a search may spread over
 * several, with the exploration and the best candidate so far carrying its state. Compute returns
 * false when a needed measurement is outdated; a null entity or vertex with a true return is a
 * valid answer.
 */
#include "kernel/ai/wayfind/perception/concreteinfos.h"

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/entities/ipathfinder.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"
#include "kernel/ai/wayfind/perception/attachedpoints.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"

namespace Nav {

namespace {

// The entity's eyes when it has them, else its position.
const CVector& EyesOrPosition(const CEntity& entity) {
  // The cast relies on the attribute found under this record being a CEntityEyePosition; record
  // and type must be changed together.
  const CEntityAttribute* eyes = entity.GetAttribute(&g_CEntityEyePositionRecord, true);
  return eyes ? static_cast<const CEntityEyePosition*>(eyes)->GetValue() : entity.GetPosition();
}

// An entity without the attribute and one whose stored side is -1 look the same to the caller:
// both have no side.
int32_t TeamSideOf(const CEntity& entity) {
  const CEntityAttribute* side = entity.GetAttribute(&g_CEntityTeamSideRecord, true);
  return side ? static_cast<const CEntityTeamSide*>(side)->GetValue() : -1;
}

}  // namespace

// ---- pair measurements

CEntityInfo* CDistanceEntityInfo::Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile) {
  return new CDistanceEntityInfo(name, manager, profile);
}

const CEntityInfoClass* CDistanceEntityInfo::GetClass() const { return &g_CDistanceEntityInfoRecord; }

bool CDistanceEntityInfo::Compute(CEntity* a, CEntity* b, float& value, bool&) {
  value = PointDistance(a->GetPosition(), b->GetPosition());
  return true;
}

CEntityInfo* CVisibilityEntityInfo::Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile) {
  return new CVisibilityEntityInfo(name, manager, profile);
}

const CEntityInfoClass* CVisibilityEntityInfo::GetClass() const { return &g_CVisibilityEntityInfoRecord; }

bool CVisibilityEntityInfo::Compute(CEntity* a, CEntity* b, unsigned char& value, bool&) {
  const Wayfind::LineOfSightCallback lineOfSight = GetKernelParams().lineOfSight;
  // With no callback installed the function returns before any wrapper is built, so the call below
  // never goes through a null pointer.
  if (!lineOfSight) {
    value = 1;
    return true;
  }
  CPointWrapper from(EyesOrPosition(*a));
  CPointWrapper to(EyesOrPosition(*b));
  // The attached infos tell the callback which entities the two points belong to. They live on
  // this stack frame, so they are valid only during the call.
  CAttachedEntity fromEntity(a);
  CAttachedEntity toEntity(b);
  from.AttachPointInfo(&fromEntity);
  to.AttachPointInfo(&toEntity);
  // The answer is inverted: true from the callback stores 0, not visible, and false stores 1.
  value = lineOfSight(from, to, 1, 0.0f, a) ? 0 : 1;
  return true;
}

CEntityInfo* CHostilityEntityInfo::Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile) {
  return new CHostilityEntityInfo(name, manager, profile);
}

const CEntityInfoClass* CHostilityEntityInfo::GetClass() const { return &g_CHostilityEntityInfoRecord; }

bool CHostilityEntityInfo::Compute(CEntity* a, CEntity* b, unsigned char& value, bool&) {
  const int32_t sideA = TeamSideOf(*a);
  const int32_t sideB = TeamSideOf(*b);
  // Sides 1 and 2 give 1, sides 1 and 1 give 0, and -1 against 2 gives 0, since an entity without
  // a side is nobody's enemy. Swapping the two entities does not change the result.
  value = sideA != -1 && sideB != -1 && sideA != sideB ? 1 : 0;
  return true;
}

CEntityInfo* CSightEntityInfo::Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile) {
  return new CSightEntityInfo(name, manager, profile);
}

const CEntityInfoClass* CSightEntityInfo::GetClass() const { return &g_CSightEntityInfoRecord; }

bool CSightEntityInfo::Init(CData* definition, CData* reference) {
  if (!CTwoEntityInfo<unsigned char>::Init(definition, reference)) return false;
  // The lookup happens once, here, so the visibility info must already be in the profile when this
  // runs.
  m_visibility = m_profile ? static_cast<CVisibilityEntityInfo*>(m_profile->FindInfo(&g_CVisibilityEntityInfoRecord))
                           : nullptr;
  return m_visibility != nullptr;
}

bool CSightEntityInfo::Compute(CEntity* a, CEntity* b, unsigned char& value, bool&) {
  // An observer without the acuteness attribute skips the cone test, and its sight then equals the
  // stored visibility. One outside the cone gets a valid 0 at once, even when the visibility of
  // the pair is outdated.
  if (const CEntityAttribute* attribute = a->GetAttribute(&g_CEntityVisualAcutenessRecord, true)) {
    const CEntityVisualAcuteness* acuteness = static_cast<const CEntityVisualAcuteness*>(attribute);
    const CEntityAttribute* head = a->GetAttribute(&g_CEntityHeadDirectionRecord, true);
    const CVector& direction = head ? static_cast<const CEntityHeadDirection*>(head)->GetValue() : a->GetFront();
    if (!IsInViewCone(EyesOrPosition(*b), EyesOrPosition(*a), direction, acuteness->GetAngle(),
                      acuteness->GetRange())) {
      value = 0;
      return true;
    }
  }
  // An outdated visibility makes the computation fail instead of reporting the pair as unseen.
  return m_visibility->QueryValue(a, b, value, 1, 0) != kStatusOutdated;
}

// ---- searches

CNearestEntitySearchInfo::CNearestEntitySearchInfo(const char* name, CEntityInfoManager* manager,
                                                   CEntityProfile* profile, bool enemies, EConfirm confirm)
    : COneEntityInfo<CEntity*>(name, manager, profile),
      m_enemies(enemies),
      m_confirm(confirm),
      m_distance(nullptr),
      m_hostility(nullptr),
      m_confirmInfo(nullptr),
      m_best(nullptr),
      m_bestDistance(CEntityInfoManager::kNeverDate),
      m_maxLoopCount(kDefaultMaxLoopCount) {}

bool CNearestEntitySearchInfo::Init(CData* definition, CData* reference) {
  if (!COneEntityInfo<CEntity*>::Init(definition, reference) || !m_profile) return false;
  m_distance = static_cast<CTwoEntityInfo<float>*>(m_profile->FindInfo(&g_CDistanceEntityInfoRecord));
  if (!m_distance) return false;
  // Only enemy searches need the hostility info, so the others can run in a profile that lacks it.
  if (m_enemies) {
    m_hostility = static_cast<CTwoEntityInfo<unsigned char>*>(m_profile->FindInfo(&g_CHostilityEntityInfoRecord));
    if (!m_hostility) return false;
  }
  if (m_confirm == kConfirmNone) return true;
  // Visibility and sight both store an unsigned char, so one pointer serves either and
  // TestCandidate need not know which it reads.
  const CEntityInfoClass* record =
      m_confirm == kConfirmVisibility ? &g_CVisibilityEntityInfoRecord : &g_CSightEntityInfoRecord;
  m_confirmInfo = static_cast<CTwoEntityInfo<unsigned char>*>(m_profile->FindInfo(record));
  return m_confirmInfo != nullptr;
}

bool CNearestEntitySearchInfo::ReadParam(CData* child) {
  if (!child || !KeysEqual(child->GetKey(), "MaxLoopCount")) return COneEntityInfo<CEntity*>::ReadParam(child);
  const int32_t count = ParseInteger(child->GetValue());
  // A count of zero or less is still consumed as this key but leaves the previous limit in place,
  // so the limit stays positive and each call can make progress.
  if (count > 0) m_maxLoopCount = count;
  return true;
}

// The distance is an output that the caller may use only when the verdict is 1; a candidate
// rejected as not hostile leaves it unwritten.
int32_t CNearestEntitySearchInfo::TestCandidate(CEntity* entity, CEntity* candidate, float& distance) {
  if (m_enemies) {
    unsigned char hostile = 0;
    if (m_hostility->QueryValue(entity, candidate, hostile, 1, 0) == kStatusOutdated) return -1;
    if (!hostile) return 0;
  }
  if (m_distance->QueryValue(entity, candidate, distance, 1, 0) == kStatusOutdated) return -1;
  // Equal distances are rejected too. With the best at 10, candidates at 10 and 12 stop here, so a
  // missing visibility or sight value for them cannot fail the search.
  if (!(distance < m_bestDistance)) return 0;
  if (m_confirmInfo) {
    unsigned char confirmed = 0;
    if (m_confirmInfo->QueryValue(entity, candidate, confirmed, 1, 0) == kStatusOutdated) return -1;
    if (!confirmed) return 0;
  }
  return 1;
}

bool CNearestEntitySearchInfo::Compute(CEntity* entity, CEntity*& result, bool& done) {
  CExploredEntitiesIterator& exploration = GetExploration();
  // The best candidate is cleared only at the start of an exploration; on a continuing call it
  // must survive, or the candidates of earlier calls would be lost.
  if (exploration.IsJustStarted()) {
    m_best = nullptr;
    m_bestDistance = CEntityInfoManager::kNeverDate;
  }
  // The count is 16 bits wide, as the examined candidates of one call are.
  for (uint16_t examined = 0; exploration.IsActive() && examined < m_maxLoopCount; ++examined) {
    CEntity* candidate = exploration.GetEntity();
    // The entity itself and null entries are passed over, but they still count towards the limit
    // of this call.
    if (candidate && candidate != entity) {
      float distance = 0.0f;
      const int32_t verdict = TestCandidate(entity, candidate, distance);
      if (verdict < 0) {
        // A missing measurement ends the whole attempt instead of skipping the candidate, because
        // the skipped one might have been the nearest.
        done = true;
        return false;
      }
      if (verdict > 0) {
        m_best = candidate;
        m_bestDistance = distance;
      }
    }
    exploration.Next();
  }
  // Candidates remain, so the result is left unwritten and the caller must call again. With 40
  // entries and a limit of 15, the calls examine 15, 15 and 10, and only the third sets done.
  if (exploration.IsActive()) {
    done = false;
    return true;
  }
  // The result is null when no candidate passed the tests, and this still counts as success.
  result = m_best;
  done = true;
  return true;
}

void CNearestEntitySearchInfo::OnEntityRemoved(CEntity* entity) {
  const CVarList<CEntity*>* owners = GetOwnerList();
  // Each owner's stored result is compared with the leaving entity, and only the matching ones are
  // invalidated, so unrelated results stay usable.
  if (!m_immediateMode && owners) {
    for (CVarList<CEntity*>::CIterator it = owners->Begin(); !it.IsEnd(); ++it) {
      CEntity* found = nullptr;
      if (QueryValue(*it, found, 2, 0) != kStatusOutdated && found == entity) Invalidate(*it);
    }
  }
  // A search under way must not end on an entity that has left.
  if (m_best == entity) {
    // The distance has to be cleared with the pointer; otherwise later candidates would be
    // measured against an entity that is gone and could be rejected.
    m_best = nullptr;
    m_bestDistance = CEntityInfoManager::kNeverDate;
  }
  COneEntityInfo<CEntity*>::OnEntityRemoved(entity);
}

// The generated classes differ only in the two constructor arguments and their record. The record
// name is pasted together, so CNearestEnemyEntityInfo needs a g_CNearestEnemyEntityInfoRecord to
// exist.
#define NAV_DEFINE_ENTITY_SEARCH(Name, Enemies, Confirm)                                                     \
  Name::Name(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)                         \
      : CNearestEntitySearchInfo(name, manager, profile, Enemies, Confirm) {}                                \
  CEntityInfo* Name::Create(const char* name, CEntityInfoManager* manager, CEntityProfile* profile) {        \
    return new Name(name, manager, profile);                                                                 \
  }                                                                                                          \
  const CEntityInfoClass* Name::GetClass() const { return &g_##Name##Record; }

NAV_DEFINE_ENTITY_SEARCH(CNearestEntityEntityInfo, false, kConfirmNone)
NAV_DEFINE_ENTITY_SEARCH(CNearestEnemyEntityInfo, true, kConfirmNone)
NAV_DEFINE_ENTITY_SEARCH(CNearestVisibleEntityEntityInfo, false, kConfirmVisibility)
NAV_DEFINE_ENTITY_SEARCH(CNearestVisibleEnemyEntityInfo, true, kConfirmVisibility)
NAV_DEFINE_ENTITY_SEARCH(CNearestSeenEntityEntityInfo, false, kConfirmSight)
NAV_DEFINE_ENTITY_SEARCH(CNearestSeenEnemyEntityInfo, true, kConfirmSight)

#undef NAV_DEFINE_ENTITY_SEARCH

// ---- nearest reachable vertex

CEntityInfo* CNearestReachableVertexEntityInfo::Create(const char* name, CEntityInfoManager* manager,
                                                       CEntityProfile* profile) {
  return new CNearestReachableVertexEntityInfo(name, manager, profile);
}

const CEntityInfoClass* CNearestReachableVertexEntityInfo::GetClass() const {
  return &g_CNearestReachableVertexEntityInfoRecord;
}

bool CNearestReachableVertexEntityInfo::Compute(CEntity* entity, const CVertex*& vertex, bool& done) {
  // Both outputs are set before any early return, so a missing brain or path finder yields a
  // finished null answer.
  done = true;
  vertex = nullptr;
  CBrain* brain = entity->GetBrain();
  IPathFinder* pathFinder = brain ? static_cast<IPathFinder*>(brain->GetService(&g_IPathFinderRecord)) : nullptr;
  if (!pathFinder) return true;
  CPointWrapper wrapper;
  CAttachedVertex attached;
  // The info must be attached before the search, because the vertex is read back from it
  // afterwards.
  wrapper.AttachPointInfo(&attached);
  if (pathFinder->FindNearestVertex(entity->GetPosition(), wrapper)) vertex = attached.GetVertex();
  return true;
}

}  // namespace Nav
