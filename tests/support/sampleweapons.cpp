/*
 * Writes the two box models the sample weapons show, and places the fire volume, the inflator, the
 * lying weapon and its two disabled look sources under the game objects. Nodes and models are tied
 * together only by the model paths, so a path has to stay the same on both sides. Sizes and
 * physics go through the nodes' own setters, while the glowing model and the burn damage are
 * script properties addressed by id.
 */
#include "tests/support/sampleweapons.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

const char* const kSampleWeaponModelPath = "/models/weapon.model";
const char* const kSampleWeaponTemplateModelPath = "/models/weapontemplate.model";

namespace {

// WeaponBase's m_eGlowingModel, registered by its id alone.
const uint32_t kGlowingModelId = 0xd3cf3bf6u;
const int32_t kNoPhysics = 0;
// A trigger reports contacts and blocks nothing (the volume makes itself
// one as it initialises; written so, it blocks nobody before then).
const int32_t kPhysicsTrigger = 2;

// A disabled model of the path under the game objects, as a look's source.
BaseModel* AddLookSource(SampleNodeMaker& maker, const char* type, const char* name, Node* gameObjects, const char* path) {
  // Look sources stand at the lying weapon's own position and differ from it in being disabled.
  BaseModel* model = CastToBaseModel(maker.Make(type, name, gameObjects, kSampleWeaponPosition));
  if (!model) return nullptr;
  model->SetModelResByName(path);
  model->SetEnabled(false);
  return model;
}

}  // namespace

bool WriteSampleWeaponModels() {
  const float half = 0.5f * kSampleWeaponSize;
  // With a size of 0.4, half is 0.2: the box runs from -0.2 to 0.2 in x and z and from 0 to 0.4 in
  // y, which puts the model's origin at the middle of its base.
  const Vector low(-half, 0.0f, -half), size(kSampleWeaponSize, kSampleWeaponSize, kSampleWeaponSize);
  // Both models have the same geometry and differ in name and signal texture. The second is
  // written only if the first succeeded.
  return WriteSampleSceneryModel(kSampleWeaponModelPath, "weapon", kSampleSignalTexturePaths[kSampleWeaponLyingSignal],
                                 MakeSceneryBox(low, size, false, 1.0f)) &&
         WriteSampleSceneryModel(kSampleWeaponTemplateModelPath, "weapon template",
                                 kSampleSignalTexturePaths[kSampleWeaponCarriedSignal], MakeSceneryBox(low, size, false, 1.0f));
}

std::vector<std::string> SampleWeaponModelFiles() {
  return {"/derived_pc/models/weapon.modelres_h_z", "/derived_pc/models/weapon.modelres_s_z",
          "/derived_pc/models/weapontemplate.modelres_h_z", "/derived_pc/models/weapontemplate.modelres_s_z"};
}

bool AddSampleWeapons(SampleNodeMaker& maker, Node* gameObjects) {
  if (!gameObjects) return false;
  // These casts are unchecked, so the node type in the parentheses has to stay the type cast to.
  auto* volume = static_cast<CollisionBoxNode*>(
      maker.Make("FireVolumeGeneral(CollisionBoxNode)", "fire volume", gameObjects, kSampleFireVolumeCentre));
  auto* inflator = static_cast<CollisionCapsuleNode*>(
      maker.Make("Inflator(CollisionCapsuleNode)", "inflator", gameObjects, kSampleInflatorPosition));
  BaseModel* weapon = CastToBaseModel(maker.Make("WeaponBase(Model)", "lying weapon", gameObjects, kSampleWeaponPosition));
  // All three are checked before any is set up, so the setters below can use them without further
  // tests.
  if (!volume || !inflator || !weapon) return false;
  volume->SetWidth(kSampleFireVolumeSize.x);
  volume->SetHeight(kSampleFireVolumeSize.y);
  volume->SetDepth(kSampleFireVolumeSize.z);
  volume->SetPhysicsType(kPhysicsTrigger);
  volume->SetNodeCollisionMask(0);
  inflator->SetHeight(kSampleInflatorHeight);
  inflator->SetWidth(kSampleInflatorWidth);
  inflator->SetPhysicsType(kNoPhysics);
  weapon->SetModelResByName(kSampleWeaponModelPath);
  BaseModel* glow = AddLookSource(maker, "Model", "weapon glow", gameObjects, kSampleWeaponModelPath);
  BaseModel* weaponTemplate =
      AddLookSource(maker, "WeaponBase(Model)", "weapon template", gameObjects, kSampleWeaponTemplateModelPath);
  // The glow model is tested before a reference to it is stored, and the first failure skips the
  // property writes after it.
  return glow && weaponTemplate && SetSampleScriptPropertyById(weapon, kGlowingModelId, EntityRef(glow)) &&
         SetSampleScriptPropertyById(volume, kSampleFireVolumeDamageId, kSampleFireVolumeDamage);
}
