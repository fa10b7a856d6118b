// AIFakeTarget: owner, middleware entity and the registered script type.
#include "kernel/ai/wayfind/skeleton/aifaketarget.h"

#include <cstdio>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/aibrainnode.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/dialogs.h"
#include "libs/toolbox/logsink.h"

// Gives a script node a matching entity in the AI middleware and links that node to the brain node
// that owns it. The owner link is kept on both sides: the node stores a reference, and the brain
// node is told through AddFakeTarget and RemoveFakeTarget. The entity pointer is only a cache,
// checked against the kernel's global list before use, because the entity can vanish with its
// world. Registration hands the kernel a factory for nodes and a separate callback that builds the
// entity, so a node can exist without one.
EntityType* AIFakeTarget::s_type = nullptr;

namespace {

bool g_fakeTargetNoteShown = false;

// An entity pointer is only trusted while the kernel still lists it with
// this node as its user data: destroying a world destroys its entities
// without telling the nodes they served.
bool IsLiveEntityOfNode(const Nav::CEntity* entity, const void* node) {
  Nav::CVarList<Nav::CEntity*>* all = Nav::GetGlobalEntityList();
  if (!entity || !all) return false;
  for (Nav::CVarList<Nav::CEntity*>::CIterator it = all->Begin(); !it.IsEnd(); ++it) {
    // Addresses are compared before anything is dereferenced, so a stale pointer is never read.
    // The user data test then rejects a new entity that reuses the old address for another node.
    if (*it == entity) return entity->GetUserData() == node;
  }
  return false;
}

}  // namespace

AIFakeTarget::AIFakeTarget(EntityType* type) : PivotNode(type), m_aiEntity(nullptr) { RegisterAINode(this); }

AIFakeTarget::~AIFakeTarget() {
  // Must run while m_owner is still set, since GetOwnerNode resolves the brain node through it.
  if (AIBrainNode* owner = GetOwnerNode()) owner->RemoveFakeTarget(this);
  Nav::CEntity* entity = GetAIEntityIfAny();
  if (entity && entity->IsInWorld() && Nav::GetCurrentWorld()) {
    Wayfind::RemoveEntityFromWorld(entity->GetWorld(), entity);
  }
  m_aiEntity = nullptr;
  m_owner.Set(nullptr);
}

AIFakeTarget* AIFakeTarget::Cast(Entity* entity) {
  if (!entity || !s_type || !entity->GetType() || !entity->GetType()->IsOfType(s_type)) return nullptr;
  return static_cast<AIFakeTarget*>(entity);
}

AIBrainNode* AIFakeTarget::GetOwnerNode() const { return AIBrainNode::Cast(m_owner.Get()); }

// Null detaches the node, while an entity of the wrong type shows an error and keeps the previous
// owner. On a change, the old owner drops this node before the new one adds it.
void AIFakeTarget::SetOwnerAIEntityRef(Entity* entity) {
  if (!entity) {
    if (AIBrainNode* previous = GetOwnerNode()) previous->RemoveFakeTarget(this);
    m_owner.Set(nullptr);
    return;
  }
  AIBrainNode* node = AIBrainNode::Cast(entity);
  if (!node) {
    MessageDialog().Error("Invalid EntityRef selected. You can only point to an AIBrainNode type");
    return;
  }
  if (AIBrainNode* previous = GetOwnerNode()) previous->RemoveFakeTarget(this);
  m_owner.Set(node);
  node->AddFakeTarget(this);
}

void AIFakeTarget::CreateAIEntity() {
  if (GetAIEntityIfAny()) return;
  Nav::CWorld* world = Nav::GetCurrentWorld();
  if (!world) return;
  Nav::CEntityDefinition* definition = Wayfind::GetEntityDefinition(world, "AIFakeTarget");
  if (!definition) return;
  Nav::CVarList<Nav::CEntity*>* all = Nav::GetGlobalEntityList();
  char name[64];
  // The suffix is the current global entity count: with 12 entities listed the name is
  // "AIFakeTarget12", and without a list it ends in 0.
  std::snprintf(name, sizeof(name), "%s%u", "AIFakeTarget", all ? all->GetCount() : 0u);
  m_aiEntity = Wayfind::CreateEntity(name, definition, 0, this);
  // A disabled node still gets its entity, but it stays out of the world. A failed add is only
  // logged, and m_aiEntity keeps its value.
  if (m_aiEntity && IsEnabled() && !Wayfind::AddEntityToWorld(world, m_aiEntity)) {
    FormLogLine(
        "Couldn't add ai entity for AIFakeTarget with session id %d. Please refer to the Wayfind log channel for "
        "more info.",
        GetSessionID());
  }
  Wayfind::DestroyData(definition);
}

Nav::CEntity* AIFakeTarget::GetAIEntityIfAny() {
  if (!IsLiveEntityOfNode(m_aiEntity, this)) m_aiEntity = nullptr;
  return m_aiEntity;
}

// Never creates the entity. If none is live it returns null, and the message appears once until
// ResetNote is called.
Nav::CEntity* AIFakeTarget::GetAIEntity() {
  GetAIEntityIfAny();
  if (!m_aiEntity && !g_fakeTargetNoteShown) {
    MessageDialog().Error(
        "Note: AIFakeTargets have been inserted, but won't be active until you have returned to STOP mode once "
        "more.");
    g_fakeTargetNoteShown = true;
  }
  return m_aiEntity;
}

bool AIFakeTarget::WasNoteShown() { return g_fakeTargetNoteShown; }
void AIFakeTarget::ResetNote() { g_fakeTargetNoteShown = false; }

// ---------------------------------------------------------------- type

namespace {

Entity* GetFakeTargetOwnerThunk(void* n) { return static_cast<AIFakeTarget*>(n)->GetOwnerAIEntityRef(); }
void SetFakeTargetOwnerThunk(void* n, Entity* e) { static_cast<AIFakeTarget*>(n)->SetOwnerAIEntityRef(e); }

Entity* AIFakeTargetFactory(int, EntityType* type) { return new AIFakeTarget(type); }
void CreateFakeTargetEntity(Entity* node) { static_cast<AIFakeTarget*>(node)->CreateAIEntity(); }

}  // namespace

EntityType* RegisterAIFakeTargetType() {
  // Repeated calls return the existing type, so the property and node kind are registered once.
  if (AIFakeTarget::s_type) return AIFakeTarget::s_type;
  EntityType* type = new EntityType("AIFakeTarget", RegisterPivotNodeType());
  AIFakeTarget::s_type = type;
  type->SetFactory(AIFakeTargetFactory);
  type->AddEntityProperty("owner", GetFakeTargetOwnerThunk, "AIFakeTarget::GetOwnerAIEntityRef", SetFakeTargetOwnerThunk,
                          "AIFakeTarget::SetOwnerAIEntityRef", "control=entityref|mode=Rel|caption=Owner", "Entity*");
  type->Finalize();
  SetAINodeKind(AI_NODE_FAKE_TARGET, type, CreateFakeTargetEntity);
  return type;
}

void UnregisterAIFakeTargetType() {
  // The node kind is cleared first so that it no longer refers to the type about to be deleted.
  // With s_type null afterwards, Cast returns null and a later registration builds a new type.
  SetAINodeKind(AI_NODE_FAKE_TARGET, nullptr, nullptr);
  delete AIFakeTarget::s_type;
  AIFakeTarget::s_type = nullptr;
}
