#include "tests/support/samplephysics.h"

#include <cmath>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filesystem.h"
#include "main/physicsbodies.h"
#include "main/physicssteps.h"
#include "main/velmarengine.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/scriptmessages.h"
#include "tests/support/clothgeometry.h"
#include "tests/support/sampledata.h"

const char* const kSampleFlagModelPath = "/models/flag.model";
const char* const kSampleRagdollModelPath = "/models/ragdoll.model";
const char* const kSampleRagdollInfoPath = "/data/models/ragdoll.modelinfo";
const float kSampleRagdollSwing = 45.0f;
const float kSampleRagdollTwist = 30.0f;
const float kSampleRagdollTotalMass = 80.0f;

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

using SampleModelPreparation = bool (*)(ModelRes* model);

bool WriteSamplePhysicsModel(const char* path, ModelSource& source, const char* animation = nullptr,
                             SampleModelPreparation prepare = nullptr) {
  ModelRes* model = BuildSamplePhysicsModel(path, source);
  if (!model) return false;
  if (animation) model->SetAnimation(animation);
  if (prepare && !prepare(model)) {
    DeleteEntity(model);
    return false;
  }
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
  // The set-up starts from the model's default, never from a .modelInfo the
  // folder held before.
  if (FileExists(kSampleRagdollInfoPath) && !RemoveFile(kSampleRagdollInfoPath)) return false;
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

// The math library's module.
const int kSampleMathLibModule = 4;

// A node of the script type (as "Script(Base)"), made outside any scene.
Node* MakeSampleToolNode(const char* type) {
  DataType* found = ResolveDataType(type);
  if (!found || found->GetKind() != DATATYPE_ENTITY) return nullptr;
  Entity* entity = static_cast<EntityType*>(found)->CreateInstance(0);
  Node* node = CastToNodeClass(entity);
  if (!node && entity) DeleteEntity(entity);
  return node;
}

bool SetSampleToolProperty(Node* node, int32_t id, const ValueCell* value) {
  if (!node || id == -1) return false;
  node->SetProperty(id, value);
  return true;
}

// The ragdoll set-up tool pressed on a character showing model: the model
// stands loaded under its name, so the character takes this one, and the
// tool works on its articulated-body prototype. True when the pelvis body
// took the tool's mass.
bool SetUpSampleRagdoll(ModelRes* model) {
  Physics::ArticulatedBody* body = GetModelTemplateBody(model);
  if (!body || body->FindActorByName("Pelvis") < 0) return false;
  // Loaded with its stream data, as the asset manager marks a model it
  // built from source: a character taking it must not load it, or its
  // stream data, from the target folder's files (what an older writing
  // left there, or nothing in a fresh folder).
  model->SetLoadedFrom(1, 0);
  model->SetStateBits(Asset::STATE_STREAM_REQUESTED | Asset::STATE_STREAM_LOADED, true);
  // The writer's own reference: the character's release must leave the
  // model to the writer, which deletes it.
  model->AddRef(1);
  // The tool reads its angle factor from the math library's entity: made
  // for the set-up when the caller has not made the libraries' entities.
  EntityRegistry* registry = EntityRegistry::GetInstance();
  const bool libraries = GetLibraryEntityByModuleIndex(kSampleMathLibModule) == nullptr;
  const bool folder = registry && registry->GetEngineGeneratedFolder();
  if (libraries) CreateLibraryEntities();
  Character* character = CastToCharacterNode(MakeSampleToolNode("Character"));
  Node* tool = MakeSampleToolNode("CharacterRagdollSetup(Node)");
  bool ok = character && tool;
  if (ok) {
    character->SetModelResByName(model->GetAssetName());
    ValueCell cells[kMaxValueCells] = {};
    SetCellPointer(cells, character);
    // The character is a nameless property of the tool, known by its id.
    ok = character->GetMainModel() == model && SetSampleToolProperty(tool, static_cast<int32_t>(0x68B966B6u), cells);
    SetCellFloat(cells, kSampleRagdollTotalMass);
    ok = ok && SetSampleToolProperty(tool, GetPropertyId("m_nTotalMass"), cells);
    ValueCell none[kMaxValueCells] = {};
    const char* const press = "command_setup_default_character";
    const int registered = RegisterMessageSignature(press);
    const uint32_t message = registered != -1 ? static_cast<uint32_t>(registered) : ScriptMessageId(press);
    ok = ok && DeliverScriptMessage(nullptr, tool, message, none);
  }
  if (tool) DeleteEntity(tool);
  if (character) DeleteEntity(character);
  if (libraries) DeleteLibraryEntities();
  // The folder the library entities were put in, made for them.
  if (libraries && registry && !folder) registry->DeleteEngineGeneratedFolder();
  // The tool's share for the pelvis: 3/28 of the total.
  const float expected = kSampleRagdollTotalMass * 3.0f / 28.0f;
  const Physics::RigidBody* taken = GetModelTemplateBody(model) == body ? body->GetActor(body->FindActorByName("Pelvis")) : nullptr;
  return ok && taken && std::fabs(taken->GetMass() - expected) < 1e-3f * expected;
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

bool WriteSampleCharacterModelWithRagdoll(const char* path, ModelSource& source) {
  return WithSamplePhysics([&] { return WriteSamplePhysicsModel(path, source, nullptr, &SetUpSampleRagdoll); });
}
