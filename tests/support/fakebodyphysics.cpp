/*
 * Adds whole-body and joint operations on top of a FakeArticulatedBodies, which must outlive it.
 * Instantiating a model empties the body, then makes one actor per pivot index in the model's
 * template through that service. Body calls are recorded on the body and joint calls on the joint,
 * so a test reads each history from the entity concerned. The joint type lives as long as this
 * service: the constructor registers it and the destructor deletes it.
 */
#include "tests/support/fakebodyphysics.h"

#include <algorithm>

#include "kernel/script/entity/entitytype.h"
#include "tests/support/fakerigidbody.h"

EntityType* FakeD6Joint::s_type = nullptr;

namespace {
Entity* FakeJointFactory(int, EntityType* type) { return new FakeD6Joint(type); }
}  // namespace

EntityType* FakeD6Joint::RegisterType() {
  if (s_type) return s_type;
  s_type = new EntityType("FakeD6Joint", g_entityType);
  s_type->SetFactory(FakeJointFactory);
  s_type->Finalize();
  return s_type;
}

void FakeD6Joint::UnregisterType() {
  delete s_type;
  s_type = nullptr;
}

int FakeD6Joint::Count(const char* call) const {
  return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), std::string(call)));
}

FakeBodyPhysics::FakeBodyPhysics(FakeArticulatedBodies& bodies)
    : m_bodies(bodies), m_previous(SetSceneBodyPhysics(this)) {
  FakeD6Joint::RegisterType();
}

FakeBodyPhysics::~FakeBodyPhysics() {
  SetSceneBodyPhysics(m_previous);
  FakeD6Joint::UnregisterType();
}

void FakeBodyPhysics::ClearBody(Entity* body) {
  FakeArticulatedBody* b = FakeArticulatedBodies::Body(body);
  b->m_calls.push_back("Clear");
  for (Physics::Actor* actor : b->m_actors) {
    // The flags belong to the articulated-body service, so they are erased there, before the
    // address can be reused by a new actor.
    m_bodies.m_clothFlags.erase(actor);
    DeleteEntity(actor);
  }
  b->m_actors.clear();
  b->m_pivotIndices.clear();
}

void FakeBodyPhysics::InstantiateModelBody(ModelRes* model, Entity* body) {
  m_instantiations.emplace_back(model, body);
  // Clearing comes before the template lookup, so a model without a template still leaves the body
  // empty, and "Clear" is recorded either way.
  ClearBody(body);
  FakeArticulatedBody* b = FakeArticulatedBodies::Body(body);
  auto it = m_templates.find(model);
  if (it == m_templates.end()) return;
  for (int pivot : it->second) {
    Physics::Actor* actor = Physics::CastToActor(m_bodies.CreateActor(false, 1, 0, b->m_owner.Get()));
    // A failed creation adds to neither list, which keeps them parallel. For template {0, 3, 5}
    // with the second actor failing, the pivots become {0, 5}.
    if (!actor) continue;
    b->m_actors.push_back(actor);
    b->m_pivotIndices.push_back(pivot);
  }
}

bool FakeBodyPhysics::AllowsDynamic(ModelRes* model) const {
  auto it = m_staticOnly.find(model);
  // Only an entry set to true forbids dynamic movement; a missing or false one allows it.
  return it == m_staticOnly.end() || !it->second;
}

int FakeBodyPhysics::GetActorPivotIndex(Entity* body, int index) const {
  const std::vector<int>& pivots = FakeArticulatedBodies::Body(body)->m_pivotIndices;
  return index >= 0 && index < static_cast<int>(pivots.size()) ? pivots[static_cast<size_t>(index)] : -1;
}

int FakeBodyPhysics::GetActorIndexFromPivotIndex(Entity* body, int pivot) const {
  const std::vector<int>& pivots = FakeArticulatedBodies::Body(body)->m_pivotIndices;
  // The first match wins. With pivots {0, 3, 5}, pivot 5 gives index 2 and pivot 4 gives -1.
  // Actors put in by AddActor all have pivot 0, so only the first of them can be found.
  auto it = std::find(pivots.begin(), pivots.end(), pivot);
  return it == pivots.end() ? -1 : static_cast<int>(it - pivots.begin());
}

int FakeBodyPhysics::GetActorMovementType(Entity* actor) const {
  Physics::Actor* a = Physics::CastToActor(actor);
  // Entities that are not physics actors, as judged by the cast, report -1.
  return a ? a->GetMovementType() : -1;
}

void FakeBodyPhysics::SetActorOwner(Entity* actor, Entity* owner) {
  if (Physics::Actor* a = Physics::CastToActor(actor)) a->SetOwner(owner);
}

bool FakeBodyPhysics::IsRigidBody(Entity* entity) const {
  // Until the FakeRigidBody type is registered nothing counts as a rigid body; afterwards types
  // derived from it count too.
  return entity && FakeRigidBody::s_type && entity->GetType() && entity->GetType()->IsOfType(FakeRigidBody::s_type);
}

Entity* FakeBodyPhysics::CreateD6Joint(Entity* owner) {
  // A new joint starts disabled, with its motion types at -1, so a test can tell a value that was
  // never set.
  FakeD6Joint* joint = static_cast<FakeD6Joint*>(FakeD6Joint::RegisterType()->CreateInstance(0));
  joint->m_owner.Set(owner);
  return joint;
}

void FakeBodyPhysics::SetJointOwner(Entity* joint, Entity* owner) {
  Joint(joint)->m_calls.push_back("SetOwner");
  Joint(joint)->m_owner.Set(owner);
}

void FakeBodyPhysics::SetJointChildActor(Entity* joint, Entity* actor) {
  Joint(joint)->m_calls.push_back("SetChildActor");
  Joint(joint)->m_child.Set(actor);
}

void FakeBodyPhysics::SetJointParentActor(Entity* joint, Entity* actor) {
  Joint(joint)->m_calls.push_back("SetParentActor");
  Joint(joint)->m_parent.Set(actor);
}

void FakeBodyPhysics::SetJointFrame(Entity* joint, const Matrix44& world) {
  Joint(joint)->m_calls.push_back("SetFrame");
  Joint(joint)->m_frame = world;
}

void FakeBodyPhysics::RecomputeJointAnchors(Entity* joint) { Joint(joint)->m_calls.push_back("RecomputeAnchors"); }

void FakeBodyPhysics::SetJointEnabled(Entity* joint, bool enabled) {
  // The state asked for picks the recorded name, and repeating the same state is recorded again.
  Joint(joint)->m_calls.push_back(enabled ? "Enable" : "Disable");
  Joint(joint)->m_enabled = enabled;
}

// Applying leaves a record only and changes no joint field; tests check its place in the call
// order.
void FakeBodyPhysics::ApplyJointDescription(Entity* joint) { Joint(joint)->m_calls.push_back("Apply"); }

// These four setters store the value without adding to m_calls, so tests must read the fields, and
// Count does not see them.
void FakeBodyPhysics::SetJointMainType(Entity* joint, int type) { Joint(joint)->m_mainType = type; }
void FakeBodyPhysics::SetJointTwistMotion(Entity* joint, int motion) { Joint(joint)->m_twist = motion; }
void FakeBodyPhysics::SetJointSwing1Motion(Entity* joint, int motion) { Joint(joint)->m_swing1 = motion; }
void FakeBodyPhysics::SetJointSwing2Motion(Entity* joint, int motion) { Joint(joint)->m_swing2 = motion; }
