#include "tests/support/sampleweapons.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

namespace {

// FireVolumeGeneral's m_nDamage, registered by its id alone.
const uint32_t kFireVolumeDamageId = 0x2ea0c79cu;
const int32_t kNoPhysics = 0;
// A trigger reports contacts and blocks nothing (the volume makes itself
// one as it initialises; written so, it blocks nobody before then).
const int32_t kPhysicsTrigger = 2;

bool SetFloatById(Node* node, uint32_t id, float value) {
  if (!node || !FindPropertyType(id)) return false;
  ValueCell cells[kMaxValueCells] = {};
  CellTraits<float>::Write(cells, value);
  node->SetProperty(static_cast<int>(id), cells);
  return true;
}

}  // namespace

bool AddSampleWeapons(SampleNodeMaker& maker, Node* gameObjects) {
  if (!gameObjects) return false;
  auto* volume = static_cast<CollisionBoxNode*>(
      maker.Make("FireVolumeGeneral(CollisionBoxNode)", "fire volume", gameObjects, kSampleFireVolumeCentre));
  auto* inflator = static_cast<CollisionCapsuleNode*>(
      maker.Make("Inflator(CollisionCapsuleNode)", "inflator", gameObjects, kSampleInflatorPosition));
  BaseModel* weapon = CastToBaseModel(maker.Make("WeaponBase(Model)", "lying weapon", gameObjects, kSampleWeaponPosition));
  if (!volume || !inflator || !weapon) return false;
  volume->SetWidth(kSampleFireVolumeSize.x);
  volume->SetHeight(kSampleFireVolumeSize.y);
  volume->SetDepth(kSampleFireVolumeSize.z);
  volume->SetPhysicsType(kPhysicsTrigger);
  volume->SetNodeCollisionMask(0);
  inflator->SetHeight(kSampleInflatorHeight);
  inflator->SetWidth(kSampleInflatorWidth);
  inflator->SetPhysicsType(kNoPhysics);
  weapon->SetModelResByName(kSampleCrateModelPath);
  return SetFloatById(volume, kFireVolumeDamageId, kSampleFireVolumeDamage);
}
