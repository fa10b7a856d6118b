#include "tests/support/samplephysics.h"

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "libs/adapter/nativestreamwriter.h"
#include "main/physicsbodies.h"
#include "main/physicssteps.h"
#include "main/velmarengine.h"
#include "tests/support/clothgeometry.h"
#include "tests/support/sampledata.h"

const char* const kSampleFlagModelPath = "/models/flag.model";
const char* const kSampleRagdollModelPath = "/models/ragdoll.model";

namespace {

ModelCollisionShape SampleBoxShape(float side) {
  ModelCollisionShape shape;
  shape.volume = new CollisionBox(side, side, side);
  return shape;
}

// The body's parts write their ids: fixed ones, in order, so that two runs
// write the same bytes.
void FixSampleBodyIds(Physics::ArticulatedBody* body) {
  uint32_t next = 1;
  body->SetFragmentID(next++);
  for (int i = 0; i < body->GetActorCount(); ++i) body->GetActor(i)->SetFragmentID(next++);
  for (int i = 0; i < body->GetClothActorCount(); ++i) body->GetClothActor(i)->SetFragmentID(next++);
  for (int i = 0; i < body->GetJointCount(); ++i) body->GetJoint(i)->SetFragmentID(next++);
  for (int i = 0; i < body->GetClothCount(); ++i) body->GetCloth(i)->SetFragmentID(next++);
}

bool WriteSamplePhysicsModel(const char* path, ModelSource& source, const char* animation = nullptr) {
  ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
  if (!model) return false;
  model->SetName(path);
  source.modelName = path;
  bool ok = model->LoadFromSource(source);
  if (animation) model->SetAnimation(animation);
  Physics::ArticulatedBody* body = GetModelTemplateBody(model);
  if (body) FixSampleBodyIds(body);
  ok = ok && body && AssetManager::GetInstance()->WriteDerived(model, PLATFORM_PC);
  DeleteEntity(model);
  return ok;
}

bool WriteSampleFlagModel() {
  ModelSource source;
  source.pivots.Resize(1);
  ModelSourcePivot& pole = source.pivots[0];
  pole.name = "pole";
  pole.id = 1;
  pole.collisionShapes.PushBack(SampleBoxShape(0.1f));
  ModelSourceMesh banner;
  banner.materialName = "banner";
  banner.geometry = MakeClothGridGeometry(10, 0.2f);
  pole.meshes.PushBack(banner);
  return WriteSamplePhysicsModel(kSampleFlagModelPath, source);
}

bool WriteSampleRagdollModel() {
  ModelSource source;
  source.articulated = true;
  source.pivots.Resize(3);
  const char* const names[3] = {"pelvis", "chest", "head"};
  for (int i = 0; i < 3; ++i) {
    ModelSourcePivot& pivot = source.pivots[i];
    pivot.name = names[i];
    pivot.id = i + 1;
    pivot.parentId = i;
    pivot.position = Vector4(0, i == 0 ? 0.0f : 0.5f, 0, 0);
    pivot.collisionShapes.PushBack(SampleBoxShape(0.3f));
    ModelSourceMesh part;
    part.materialName = names[i];
    part.geometry = MakeSampleModelBox(Vector(-0.15f, -0.15f, -0.15f), Vector(0.3f, 0.3f, 0.3f));
    pivot.meshes.PushBack(part);
  }
  source.pivots[0].parentId = -1;
  return WriteSamplePhysicsModel(kSampleRagdollModelPath, source);
}

// Runs write with the physics types registered (those the caller has not
// are removed again) and a physics system of our layer.
template <typename Write>
bool WithSamplePhysics(Write write) {
  const bool actors = Physics::Actor::s_type != nullptr, rigid = Physics::RigidBody::s_type != nullptr,
             joints = Physics::D6Joint::s_type != nullptr, bodies = Physics::ArticulatedBody::s_type != nullptr,
             cloths = Physics::Cloth::s_type != nullptr;
  Physics::RegisterRigidBodyType();
  Physics::RegisterJointTypes();
  Physics::RegisterArticulatedBodyType();
  Physics::RegisterClothType();
  bool ok = false;
  {
    VelmarEngineClass engine;
    SetPhysicsSdkFactory(nullptr);
    CreatePhysicsSystem(engine);
    ok = write();
    DestroyPhysicsSystem(engine);
  }
  if (!cloths) Physics::UnregisterClothType();
  if (!bodies) Physics::UnregisterArticulatedBodyType();
  if (!joints) Physics::UnregisterJointTypes();
  if (!rigid) Physics::UnregisterRigidBodyType();
  if (!actors) Physics::UnregisterActorType();
  return ok;
}

}  // namespace

bool WriteSamplePhysicsModels() {
  return WithSamplePhysics([] { return WriteSampleFlagModel() && WriteSampleRagdollModel(); });
}

bool WriteSampleModelWithBody(const char* path, ModelSource& source, const char* animation) {
  return WithSamplePhysics([&] { return WriteSamplePhysicsModel(path, source, animation); });
}
