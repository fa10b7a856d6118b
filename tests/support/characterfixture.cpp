#include "tests/support/characterfixture.h"

#include <algorithm>

#include "kernel/animation/animationtypes.h"
#include "kernel/animation/nametable.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/script/runtime/task.h"
#include "libs/adapter/nativestreamwriter.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/collision/physx/physx_actor.h"
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_nocollision.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_trigger.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"
#include "tests/support/clothgeometry.h"

namespace {

// A box of the given low corner and size; corner i's bones and weights come
// from the callback.
MeshGeometry* MakeCharacterBox(const Vector& low, const Vector& size, void (*skin)(MeshGeometry*, int corner)) {
  MeshGeometry* box = new MeshGeometry(1, false, false, false, true, false);
  box->AddVertices(8);
  for (int i = 0; i < 8; ++i) {
    const Vector4 corner(low.x + (i & 1 ? size.x : 0.0f), low.y + (i & 2 ? size.y : 0.0f),
                         low.z + (i & 4 ? size.z : 0.0f), 1.0f);
    box->SetVertex(i, corner, Vector4(i & 1 ? 1.0f : -1.0f, 0, 0, 0), i & 1 ? 1.0f : 0.0f, i & 2 ? 1.0f : 0.0f);
    skin(box, i);
  }
  const uint16_t faces[] = {0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                            2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
  for (int i = 0; i < 36; ++i) box->SetIndex(i, faces[i]);
  return box;
}

void SkinToBoneOne(MeshGeometry* box, int corner) {
  box->SetBoneIndex(corner, 0, 1);
  box->SetBoneWeight(corner, 0, 1.0f);
  box->SetInfluenceCountOf(corner, 1);
}

// Bottom corners split between bones 1 and 2, top corners on bone 2.
void SkinAcrossTheJoint(MeshGeometry* box, int corner) {
  if (corner & 2) {
    box->SetBoneIndex(corner, 0, 2);
    box->SetBoneWeight(corner, 0, 1.0f);
    box->SetInfluenceCountOf(corner, 1);
    return;
  }
  box->SetBoneIndex(corner, 0, 1);
  box->SetBoneWeight(corner, 0, 0.5f);
  box->SetBoneIndex(corner, 1, 2);
  box->SetBoneWeight(corner, 1, 0.5f);
  box->SetInfluenceCountOf(corner, 2);
}

void AddCharacterMorphs(MeshGeometry* box, const std::vector<std::string>& channels) {
  for (size_t c = 0; c < channels.size(); ++c) {
    const MorphTargetKey key = GetMorphChannelNameTable().GetOrAddId(channels[c].c_str());
    for (int v = 0; v < box->GetVertexCount(); ++v) {
      Vector4 moved = box->GetVertex(v).position;
      moved.x += 0.1f * static_cast<float>(c + 1);
      box->SetPosition(v, moved, key);
    }
  }
}

ModelSourceMesh CharacterMesh(const char* material, MeshGeometry* geometry, const char* texture, int shadowGroup) {
  ModelSourceMesh mesh;
  mesh.materialName = material;
  mesh.geometry = geometry;
  if (texture) mesh.textureNames.PushBack(Str(texture));
  mesh.shadowGroup = shadowGroup;
  return mesh;
}

}  // namespace

void CharacterFixture::SetUp() {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  BeforeAssets();
  InitPropertyRegistry();
  InitMessageRegistry();
  m_types = new DataTypeRegistry();
  m_types->CreateBuiltinDataTypes();
  m_registry = new EntityRegistry();
  RegisterEntityType();
  RegisterSceneGraphTypes();
  RegisterAnimationTypes();
  Physics::RegisterActorType();
  Physics::RegisterRigidBodyType();
  Physics::RegisterTriggerType();
  Physics::RegisterNoCollisionType();
  Physics::RegisterJointTypes();
  Physics::RegisterArticulatedBodyType();
  Physics::RegisterClothType();
  ASSERT_NE(RegisterCharacterType(), nullptr);
  m_scene.reset(new FakeScene());
  m_frame.reset(new FakeSceneFrame());
  SetPhysicsFrameSource(&m_source);
  SetPhysicsSdkFactory(nullptr);
  CreatePhysicsSystem(m_engine);
  m_textures.reset(new TextureAssetKit());
  // The default pivot book, its sheet's material made by the physics system.
  m_books.reset(new PivotBookKit());
  ASSERT_NE(m_books->MakeBook(CollisionNode::kDefaultPivotBook, {"default"}), nullptr);
  ASSERT_NE(ModelRes::Register(), nullptr);
  Animation::Register();
  TextureAssetRecipe skin;
  skin.path = kSkinTexture;
  ASSERT_NE(m_textures->Load(skin), nullptr);
  skin.path = kLowerSkinTexture;
  ASSERT_NE(m_textures->Load(skin), nullptr);
  m_root = static_cast<Node*>(Node::s_type->CreateInstance(0));
  m_scene->m_root = m_root;
  SetGameFrameCounter(1);
}

void CharacterFixture::TearDown() {
  if (Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get()) system->TakeAllResults();
  for (auto it = m_entities.rbegin(); it != m_entities.rend(); ++it) DeleteEntity(*it);
  m_entities.clear();
  if (m_root) DeleteEntity(m_root);
  m_root = nullptr;
  if (m_textures) m_textures->Manager().DeleteAllAssets();
  Animation::Unregister();
  ModelRes::Unregister();
  m_books.reset();
  m_textures.reset();
  DestroyPhysicsSystem(m_engine);
  SetPhysicsFrameSource(nullptr);
  m_frame.reset();
  m_scene.reset();
  UnregisterCharacterType();
  Physics::UnregisterClothType();
  Physics::UnregisterArticulatedBodyType();
  Physics::UnregisterJointTypes();
  Physics::UnregisterNoCollisionType();
  Physics::UnregisterTriggerType();
  Physics::UnregisterRigidBodyType();
  Physics::UnregisterActorType();
  UnregisterAnimationTypes();
  UnregisterSceneGraphTypes();
  UnregisterEntityType();
  delete m_registry;
  delete m_types;
  ShutdownScriptRegistries();
  ClearEnumValueTable();
  ClearMessageHandlerTable();
  FreeEntityRefRecords();
  Character::SetShadowMode(Character::SHADOWMODE_STENCIL);
}

ModelRes* CharacterFixture::LoadModel(const CharacterModelRecipe& recipe) {
  return LoadCharacterModel(m_textures->Manager(), recipe, kSkinTexture, kLowerSkinTexture);
}

ModelRes* LoadCharacterModel(AssetManager& manager, const CharacterModelRecipe& recipe, const char* skinTexture,
                             const char* lowerSkinTexture) {
  ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
  if (!model) return nullptr;
  model->SetName(recipe.path.c_str());
  ModelSource source;
  source.modelName = recipe.path.c_str();
  source.skinned = recipe.skinned;
  const bool named = !recipe.boneNames.empty();
  const int bones = named ? static_cast<int>(recipe.boneNames.size()) : recipe.bones;
  source.pivots.Resize(bones + 1);
  source.pivots[0].name = "root";
  source.pivots[0].id = 1;
  for (int b = 0; b < bones; ++b) {
    ModelSourcePivot& pivot = source.pivots[b + 1];
    const int parent = named ? recipe.boneParents[b] : b - 1;
    if (named)
      pivot.name = recipe.boneNames[b].c_str();
    else
      pivot.name = bones == 2 ? (b == 0 ? "upper" : "lower") : ("bone" + std::to_string(b)).c_str();
    pivot.id = b + 2;
    pivot.parentId = parent + 2;
    pivot.position = Vector4(0, parent < 0 ? 0.0f : 1.0f, 0, 0);
    if (named && static_cast<size_t>(b) < recipe.boneRotations.size()) pivot.rotation = recipe.boneRotations[static_cast<size_t>(b)];
    if (!recipe.collision || (recipe.firstBoneWithoutActor >= 0 && b >= recipe.firstBoneWithoutActor)) continue;
    if (std::find(recipe.bonesWithoutActor.begin(), recipe.bonesWithoutActor.end(), b) != recipe.bonesWithoutActor.end()) continue;
    ModelCollisionShape shape;
    shape.volume = new CollisionBox(0.2f, 0.2f, 0.2f);
    shape.position = Vector4(0, 0.5f, 0, 0);
    pivot.collisionShapes.PushBack(shape);
  }
  const char* texture = recipe.texture ? skinTexture : nullptr;
  const char* lowerTexture = recipe.texture ? lowerSkinTexture : nullptr;
  // One shadow hull per box: boxes that touch make no closed hull together.
  const int shadowGroup = recipe.shadows ? 1 : 0;
  if (recipe.bareMeshFirst)
    source.pivots[0].meshes.PushBack(CharacterMesh(
        "bare", MakeCharacterBox(Vector(-0.5f, 0, -0.1f), Vector(0.2f, 1, 0.2f), SkinToBoneOne), nullptr,
        shadowGroup * 3));
  MeshGeometry* upper = MakeCharacterBox(Vector(-0.1f, 0, -0.1f), Vector(0.2f, 1, 0.2f), SkinToBoneOne);
  AddCharacterMorphs(upper, recipe.morphChannels);
  source.pivots[0].meshes.PushBack(CharacterMesh("upper", upper, texture, shadowGroup));
  if (bones >= 2)
    source.pivots[0].meshes.PushBack(
        CharacterMesh("lower", MakeCharacterBox(Vector(-0.1f, 1, -0.1f), Vector(0.2f, 1, 0.2f), SkinAcrossTheJoint),
                      lowerTexture, shadowGroup * 2));
  if (recipe.cape)
    source.pivots[0].meshes.PushBack(
        CharacterMesh("cape", MakeClothGridGeometry(3, 0.5f, Vector(0, 1.5f, -0.2f), 1), texture, 0));
  if (recipe.shadows) model->SetShadowMeshType(1);
  const bool loadedFromSource = model->LoadFromSource(source);
  const bool built = loadedFromSource && manager.WriteDerived(model, PLATFORM_PC);
  DeleteEntity(model);
  if (!built) return nullptr;
  ModelRes* loaded = CastToModelRes(manager.LoadSingleAsset(ModelRes::s_type, recipe.path.c_str(), true));
  if (!loaded) return nullptr;
  if (!loaded->IsStreamDataLoaded()) manager.LoadStreamDataNow(loaded, false);
  return loaded;
}

Character* CharacterFixture::MakeCharacter(const char* modelPath, int physicsType) {
  Character* character = CastToCharacterNode(Character::s_type->CreateInstance(0));
  if (!character) return nullptr;
  character->SetParent(m_root);
  character->SetPhysicsType(physicsType);
  character->SetModelResByName(modelPath);
  character->UpdateWorldTransform();
  return character;
}

void CharacterFixture::Send(Entity* entity, const char* signature, ValueCell* cells) {
  // Messages are registered under their signature without parameter names.
  const Str stripped = StripParameterNames(signature);
  const int id = GetMessageId(stripped.CStr());
  ASSERT_NE(id, -1) << signature;
  entity->SendMessage(static_cast<uint32_t>(id), cells);
}
