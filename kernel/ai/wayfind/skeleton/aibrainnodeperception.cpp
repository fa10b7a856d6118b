// The brain node's perception queries: which other characters this one
// sees, can see, finds hostile or has near it. A fake target counts for the
// character it stands in for: seeing it is seeing its owner.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/perception/entityprofile.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aifaketarget.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"

namespace {

enum AgentSense { SENSE_SEEN, SENSE_VISIBLE };

bool SensePerceives(WayfindNPCEntity* observer, AgentSense sense, Nav::CEntity* target) {
  return sense == SENSE_SEEN ? observer->CanSee(target) : observer->IsVisible(target);
}

// Whether the observer perceives the target's character, itself or through
// one of its fake targets (reported in fake, left untouched otherwise).
bool CharacterSenseTest(WayfindNPCEntity* observer, AgentSense sense, Nav::CEntity* target, AIFakeTarget** fake) {
  if (!observer || !target || !observer->IsInWorld() || !target->IsInWorld()) return false;
  if (SensePerceives(observer, sense, target)) {
    if (fake) *fake = nullptr;
    return true;
  }
  AIBrainNode* targetNode = AIBrainNode::Cast(static_cast<Entity*>(target->GetUserData()));
  if (!targetNode) return false;
  for (AIFakeTarget* candidate : targetNode->GetFakeTargets()) {
    Nav::CEntity* entity = candidate->GetAIEntity();
    if (entity && SensePerceives(observer, sense, entity)) {
      if (fake) *fake = candidate;
      return true;
    }
  }
  return false;
}

bool IsEnemyFaction(int32_t mine, int32_t theirs) { return theirs != NEUTRALFACTION && theirs != mine; }
bool IsAllyFaction(int32_t mine, int32_t theirs) { return theirs != NEUTRALFACTION && theirs == mine; }

}  // namespace

// The infos of GetAllAIAgents: the seen test first; the visible test only
// reports its fake target when the seen test found nothing.
static void FillAllAgentInfo(WayfindNPCEntity* self, WayfindNPCEntity* other, AIBrainNode::AgentInfo& info) {
  info.isSeen = CharacterSenseTest(self, SENSE_SEEN, other, &info.fakeTarget);
  AIFakeTarget* visibleFake = nullptr;
  info.isVisible = CharacterSenseTest(self, SENSE_VISIBLE, other, &visibleFake);
  if (!info.isSeen) info.fakeTarget = visibleFake;
}

// False when the other character does not pass the list's filter.
static bool FillFilteredAgentInfo(AIBrainNode::AgentListKind kind, WayfindNPCEntity* self, WayfindNPCEntity* other,
                         int32_t mine, int32_t theirs, AIBrainNode::AgentInfo& info) {
  switch (kind) {
    case AIBrainNode::LIST_VISIBLE:
    case AIBrainNode::LIST_VISIBLE_ENEMIES:
    case AIBrainNode::LIST_VISIBLE_ALLIES:
      if (!CharacterSenseTest(self, SENSE_VISIBLE, other, &info.fakeTarget)) return false;
      if (kind == AIBrainNode::LIST_VISIBLE_ENEMIES && !IsEnemyFaction(mine, theirs)) return false;
      if (kind == AIBrainNode::LIST_VISIBLE_ALLIES && !IsAllyFaction(mine, theirs)) return false;
      info.isVisible = true;
      info.isSeen = CharacterSenseTest(self, SENSE_SEEN, other, nullptr);
      return true;
    case AIBrainNode::LIST_SEEN_ENEMIES:
    case AIBrainNode::LIST_SEEN_ALLIES:
      if (!CharacterSenseTest(self, SENSE_SEEN, other, &info.fakeTarget)) return false;
      if (kind == AIBrainNode::LIST_SEEN_ENEMIES ? !IsEnemyFaction(mine, theirs) : !IsAllyFaction(mine, theirs)) return false;
      info.isVisible = true;
      info.isSeen = true;
      return true;
    default:
      FillAllAgentInfo(self, other, info);
      return true;
  }
}

void AIBrainNode::CollectAgents(AgentListKind kind, float nearDistance, vec<AgentInfo>& out) const {
  WayfindNPCEntity* self = GetAIEntityInWorld();
  if (!self || !IsEnabled()) return;
  for (Nav::CEntityProfile* profile : m_profiles) {
    const Nav::CVarList<Nav::CEntity*>* entities = profile->GetEntities();
    if (!entities) continue;
    for (Nav::CVarList<Nav::CEntity*>::CIterator it = entities->Begin(); !it.IsEnd(); ++it) {
      WayfindNPCEntity* other = AIBrainNode::AsNPCEntity(*it);
      AIBrainNode* otherNode = other ? AIBrainNode::Cast(static_cast<Entity*>(other->GetUserData())) : nullptr;
      if (!otherNode || otherNode == this || !other->IsInWorld()) continue;
      AgentInfo info;
      info.agent = otherNode;
      info.faction = otherNode->m_agentFaction;
      info.dist = self->GetDistance(other);
      if (kind == LIST_NEARBY && !(info.dist < nearDistance)) continue;
      if (!FillFilteredAgentInfo(kind, self, other, m_agentFaction, info.faction, info)) continue;
      info.seesMe = CharacterSenseTest(other, SENSE_SEEN, self, nullptr);
      out.PushBack(info);
    }
  }
}

// This node's entity and the target node's, both in a world with their
// nodes enabled; null otherwise.
static WayfindNPCEntity* PairedBrainEntities(const AIBrainNode* node, Entity* target, WayfindNPCEntity** targetEntity) {
  AIBrainNode* other = AIBrainNode::Cast(target);
  WayfindNPCEntity* self = node->GetAIEntityInWorld();
  if (!other || !self || !node->IsEnabled() || !other->IsEnabled() || !other->GetAIEntityInWorld()) return nullptr;
  *targetEntity = other->GetAIEntityInWorld();
  return self;
}

bool AIBrainNode::IsTargetSeen(Entity* target) const {
  WayfindNPCEntity* other = nullptr;
  WayfindNPCEntity* self = PairedBrainEntities(this, target, &other);
  return self && CharacterSenseTest(self, SENSE_SEEN, other, nullptr);
}

bool AIBrainNode::IsTargetHostile(Entity* target) const {
  WayfindNPCEntity* other = nullptr;
  WayfindNPCEntity* self = PairedBrainEntities(this, target, &other);
  return self && self->GetHostility(other);
}

Entity* AIBrainNode::GetNearestAIAgent() const {
  WayfindNPCEntity* self = GetAIEntityInWorld();
  return self && IsEnabled() ? self->GetNearestEntityNode() : nullptr;
}

int32_t AIBrainNode::GetNearestReachableVertex() const {
  WayfindNPCEntity* self = GetAIEntityInWorld();
  return self && IsEnabled() ? self->GetNearestReachableVertex() : -1;
}
