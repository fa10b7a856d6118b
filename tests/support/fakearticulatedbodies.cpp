/*
 * Implements the body operations on real physics actors, so that tests can check both the call
 * names and the effect on the actors. A body keeps m_actors and m_pivotIndices in parallel: entry
 * i of one belongs to entry i of the other, and both must grow and clear together. Cloth flags
 * live in the service instead, keyed by actor address. The constructor installs the service and
 * the destructor restores the one before it, so nested instances must end in reverse order.
 */
#include "tests/support/fakearticulatedbodies.h"

#include <algorithm>

#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entitytype.h"

EntityType* FakeArticulatedBody::s_type = nullptr;

namespace {
Entity* FakeBodyFactory(int, EntityType* type) { return new FakeArticulatedBody(type); }
Physics::Actor* Actor(Entity* entity) { return Physics::CastToActor(entity); }
}  // namespace

EntityType* FakeArticulatedBody::RegisterType() {
  // Repeated calls return the same type, which lets CreateBody register on demand.
  if (s_type) return s_type;
  s_type = new EntityType("FakeArticulatedBody", g_entityType);
  s_type->SetFactory(FakeBodyFactory);
  s_type->Finalize();
  return s_type;
}

void FakeArticulatedBody::UnregisterType() {
  delete s_type;
  // Nulling the pointer lets a later RegisterType build a new type instead of returning the
  // deleted one.
  s_type = nullptr;
}

// A body owns the actors added to it, so they must not be deleted elsewhere while it lists them.
FakeArticulatedBody::~FakeArticulatedBody() {
  for (Physics::Actor* actor : m_actors) DeleteEntity(actor);
}

int FakeArticulatedBody::Count(const char* call) const {
  return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), std::string(call)));
}

FakeArticulatedBodies::FakeArticulatedBodies() : m_previous(SetSceneCollisionPhysics(this)) {}

FakeArticulatedBodies::~FakeArticulatedBodies() { SetSceneCollisionPhysics(m_previous); }

Entity* FakeArticulatedBodies::CreateBody(Entity* owner) {
  FakeArticulatedBody* body = static_cast<FakeArticulatedBody*>(FakeArticulatedBody::RegisterType()->CreateInstance(0));
  body->m_owner.Set(owner);
  return body;
}

void FakeArticulatedBodies::SetBodyOwner(Entity* body, Entity* owner) {
  Body(body)->m_calls.push_back("SetOwner");
  Body(body)->m_owner.Set(owner);
}

Entity* FakeArticulatedBodies::GetActor(Entity* body, int index) const {
  const std::vector<Physics::Actor*>& actors = Body(body)->m_actors;
  // An index outside the list, negative ones included, gives null.
  return index >= 0 && index < static_cast<int>(actors.size()) ? actors[static_cast<size_t>(index)] : nullptr;
}

void FakeArticulatedBodies::AddActor(Entity* body, Entity* actor) {
  Body(body)->m_calls.push_back("AddActor");
  // Cloth actors and entities that are not physics actors are turned away, yet the call has
  // already been recorded. The body does not take ownership of a refused entity.
  if (GetClothFlag(actor) || !Actor(actor)) return;
  Body(body)->m_actors.push_back(Actor(actor));
  // Actors added this way all follow pivot 0; only instantiating a model template gives other
  // indices.
  Body(body)->m_pivotIndices.push_back(0);
}

void FakeArticulatedBodies::ClearActors(Entity* body) {
  FakeArticulatedBody* b = Body(body);
  b->m_calls.push_back("ClearActors");
  for (Physics::Actor* actor : b->m_actors) {
    // The flag goes before the actor does, since a later actor could be allocated at the same
    // address and would inherit it.
    m_clothFlags.erase(actor);
    DeleteEntity(actor);
  }
  b->m_actors.clear();
  b->m_pivotIndices.clear();
}

void FakeArticulatedBodies::SetActorPoses(Entity* body, const vec<const PivotTransform*>& transforms, bool skip) {
  FakeArticulatedBody* b = Body(body);
  b->m_calls.push_back("SetActorPoses");
  b->m_lastSkip = skip;
  b->m_lastPoses.clear();
  // Records each transform's translation, not each actor's, so the list length is the transform
  // count even for a body without actors.
  for (int i = 0; i < transforms.Count(); ++i) b->m_lastPoses.push_back(transforms[i]->world.GetTranslation());
  for (size_t i = 0; i < b->m_actors.size(); ++i) {
    Physics::Actor* actor = b->m_actors[i];
    // With skip set, an active dynamic actor keeps its own pose instead of being pulled to its
    // pivot; inactive or non-dynamic ones are still moved.
    if (skip && actor->GetMovementType() == Physics::MOVEMENT_TYPE_DYNAMIC && actor->IsActive()) continue;
    const int pivot = b->m_pivotIndices[i];
    // A pivot without a transform leaves the actor where it is. With pivots {0, 2} and two
    // transforms, the first actor takes transforms[0] and the second is not moved.
    if (pivot >= 0 && pivot < transforms.Count()) actor->SetWorldMatrix(transforms[pivot]->world);
  }
}

void FakeArticulatedBodies::FetchSimulatedPoses(Entity* body) {
  Body(body)->m_calls.push_back("FetchSimulatedPoses");
  for (Physics::Actor* actor : Body(body)->m_actors) {
    Vector4 position;
    Quat orientation;
    // Actors that report no simulated pose keep their current world pose.
    if (actor->GetSimulatedPosAndOrient(position, orientation))
      actor->SetWorldPosAndOrient(position.GetVector(), orientation);
  }
}

void FakeArticulatedBodies::ReleasePhysXActors(Entity* body) {
  Body(body)->m_calls.push_back("ReleasePhysXActors");
  for (Physics::Actor* actor : Body(body)->m_actors) actor->ReleasePhysXActor();
}

void FakeArticulatedBodies::CreatePhysXActors(Entity* body, int movementType) {
  FakeArticulatedBody* b = Body(body);
  b->m_calls.push_back("CreatePhysXActors");
  Entity* owner = b->m_owner.Get();
  for (Physics::Actor* actor : b->m_actors) {
    // Owner, movement type and enabled state are all set before the runtime actor is created, so
    // they are in place when it is built. A body without an owner gets disabled actors.
    actor->SetOwner(owner);
    actor->SetMovementType(movementType);
    actor->SetEnabled(owner && owner->IsEnabled());
    actor->CreatePhysXActor();
  }
}

void FakeArticulatedBodies::SetMovementType(Entity* body, int movementType) {
  Body(body)->m_calls.push_back("SetMovementType");
  for (Physics::Actor* actor : Body(body)->m_actors) actor->SetMovementType(movementType);
}

void FakeArticulatedBodies::RefreshShapeFilters(Entity* body) {
  Body(body)->m_calls.push_back("RefreshShapeFilters");
  for (Physics::Actor* actor : Body(body)->m_actors) actor->UpdateShapeFilters();
}

void FakeArticulatedBodies::RefreshShapeMaterials(Entity* body) {
  Body(body)->m_calls.push_back("RefreshShapeMaterials");
  for (Physics::Actor* actor : Body(body)->m_actors) actor->RefreshShapeMaterials();
}

void FakeArticulatedBodies::Enable(Entity* body) {
  Body(body)->m_calls.push_back("Enable");
  for (Physics::Actor* actor : Body(body)->m_actors) actor->Enable();
}

void FakeArticulatedBodies::Disable(Entity* body) {
  Body(body)->m_calls.push_back("Disable");
  for (Physics::Actor* actor : Body(body)->m_actors) actor->Disable();
}

Entity* FakeArticulatedBodies::CreateActor(bool cloth, int kind, int movementType, Entity* owner) {
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  Physics::Actor* actor =
      system ? system->CreatePhysicsActor(Physics::kRigidScene, kind, movementType, owner) : nullptr;
  if (!actor) return nullptr;
  m_created.emplace_back(actor, kind);
  m_clothFlags[actor] = cloth;
  return actor;
}

bool FakeArticulatedBodies::GetClothFlag(Entity* actor) const {
  auto it = m_clothFlags.find(actor);
  // An actor with no stored flag counts as not cloth, and asking does not add an entry.
  return it != m_clothFlags.end() && it->second;
}

void FakeArticulatedBodies::CopyActorProperties(Entity* to, Entity* from) {
  m_copies.emplace_back(to, from);
  // The pair is logged even if either side is no physics actor; otherwise the world matrix and
  // collision group are all that is copied.
  if (Actor(to) && Actor(from)) {
    Actor(to)->SetWorldMatrix(Actor(from)->GetWorldMatrix());
    Actor(to)->SetCollisionGroup(Actor(from)->GetCollisionGroup());
  }
}

// The entity must be a physics actor, because the cast result is used without a check.
void FakeArticulatedBodies::GetActorPose(Entity* actor, Vector* position, Quat* orientation) const {
  *position = Actor(actor)->GetWorldPos().GetVector();
  *orientation = Actor(actor)->GetWorldOrient();
}

void FakeArticulatedBodies::AddTerrainHeightFieldShapes(Entity* actor, TerrainAsset* terrain) {
  m_heightFields.emplace_back(actor, terrain);
  // The shapes are added on behalf of the actor's current owner, so the owner should be set
  // beforehand.
  if (Physics::Actor* a = Actor(actor)) a->AddTerrainHeightFieldShapes(a->GetOwner());
}
