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
const char* const kSampleRagdollInfoPath = "/data/models/ragdoll.modelinfo";
const float kSampleRagdollSwing = 45.0f;
const float kSampleRagdollTwist = 30.0f;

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

// The model built from source while the physics system exists (reading its
// .modelInfo when there is one); null when it does not build.
ModelRes* BuildSamplePhysicsModel(const char* path, ModelSource& source) {
  ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
  if (!model) return nullptr;
  model->SetName(path);
  source.modelName = path;
  if (model->LoadFromSource(source) && GetModelTemplateBody(model)) return model;
  DeleteEntity(model);
  return nullptr;
}

bool WriteSamplePhysicsModel(const char* path, ModelSource& source, const char* animation = nullptr) {
  ModelRes* model = BuildSamplePhysicsModel(path, source);
  if (!model) return false;
  if (animation) model->SetAnimation(animation);
  FixSampleBodyIds(GetModelTemplateBody(model));
  const bool ok = AssetManager::GetInstance()->WriteDerived(model, PLATFORM_PC);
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

void FillSampleRagdollSource(ModelSource& source) {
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
}

// The ragdoll's .modelInfo, written by the model from its default set-up
// with limited joints: swings within kSampleRagdollSwing degrees, twists
// within kSampleRagdollTwist either way.
bool WriteSampleRagdollInfo() {
  ModelSource source;
  FillSampleRagdollSource(source);
  ModelRes* model = BuildSamplePhysicsModel(kSampleRagdollModelPath, source);
  if (!model) return false;
  Physics::ArticulatedBody* body = GetModelTemplateBody(model);
  for (int i = 0; i < body->GetJointCount(); ++i) {
    Physics::D6Joint* joint = body->GetJoint(i);
    joint->SetTwistMotionType(Physics::MOTION_LIMITED);
    joint->SetSwing1MotionType(Physics::MOTION_LIMITED);
    joint->SetSwing2MotionType(Physics::MOTION_LIMITED);
    joint->SetLimitValue(Physics::D6Joint::LIMIT_SWING1, kSampleRagdollSwing);
    joint->SetLimitValue(Physics::D6Joint::LIMIT_SWING2, kSampleRagdollSwing);
    joint->SetLimitValue(Physics::D6Joint::LIMIT_LOW_TWIST, -kSampleRagdollTwist);
    joint->SetLimitValue(Physics::D6Joint::LIMIT_HIGH_TWIST, kSampleRagdollTwist);
  }
  const bool ok = body->GetJointCount() == 2;
  if (ok) model->SaveInfoFile(model->GetInfoFilePath().CStr());
  DeleteEntity(model);
  return ok;
}

// Built again, the model reads the .modelInfo just written.
bool WriteSampleRagdollModel() {
  ModelSource source;
  FillSampleRagdollSource(source);
  return WriteSampleRagdollInfo() && WriteSamplePhysicsModel(kSampleRagdollModelPath, source);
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
