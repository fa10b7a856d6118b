/*
 * Builds a small group of nodes under a given scene and writes the derived model that its box
 * shows. The nodes are made one after another through a single maker, and each step runs only if
 * the one before gave a node, so the first failure ends in false; nodes made up to then are not
 * taken back here. The volume comes last because its script properties refer to both controllers.
 */
#include "tests/support/samplepostprocess.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

const char* const kSampleWhiteBoxModelPath = "/models/whitebox.model";

namespace {

const int32_t kPlayableKorvane = 0;  // PLAYABLE_CHARACTERS
const int32_t kPlayableNone = -1;

// A controller with neutral filters but its tint.
Node* AddLook(SampleNodeMaker& maker, Node* group, const char* name, const Vector& tint, float power, int32_t player,
              bool initial) {
  GFXEffect* look = CastToGFXEffect(maker.Make("FXGfxEffectCtrl(GFXEffect)", name, group));
  if (!look) return nullptr;
  look->MutableValues().enableFilters = true;
  look->SetTintColorAsVector(tint);
  look->MutableValues().tintPower = power;
  // A property that cannot be set yields null, which stops the caller's chain just as a failed
  // node does.
  if (!SetSampleScriptProperty(look, "_iPlayerCtrl", player)) return nullptr;
  return SetSampleScriptProperty(look, "m_tInitialGfxNode", initial) ? look : nullptr;
}

}  // namespace

bool AddSamplePostProcess(Node* scene) {
  SampleNodeMaker maker(kSamplePostProcessIds);
  Node* group = scene ? maker.Make("Group", "post-process group", scene) : nullptr;
  Node* hero = group ? AddLook(maker, group, "hero look", kSampleHeroLookTint, kSampleHeroLookTintPower, kPlayableKorvane, true)
                     : nullptr;
  Node* blend = hero ? AddLook(maker, group, "blend look", kSampleBlendLookTint, kSampleBlendLookTintPower, kPlayableNone, false)
                     : nullptr;
  BaseModel* box = blend ? CastToBaseModel(maker.Make("Model", "white box", group, kSampleWhiteBoxPosition)) : nullptr;
  // A null scene, group or controller travels down the chain above as null, so this one test
  // catches them all.
  if (!box) return false;
  box->SetModelResByName(kSampleWhiteBoxModelPath);
  box->SetVisibleFlag(false);
  auto* volume = static_cast<CollisionBoxNode*>(
      maker.Make("GfxBlender(CollisionBoxNode)", "blend volume", group, kSampleBlendVolumePosition));
  if (!volume) return false;
  ShapeWaitingVolume(volume, kSampleBlendVolumeSize);
  return SetSampleScriptProperty(volume, "eGfxNode1A", EntityRef(hero)) &&
         SetSampleScriptProperty(volume, "eGfxNode2A", EntityRef(blend));
}

bool WriteSampleWhiteBoxModel() {
  const float side = kSampleWhiteBoxSize;
  // With a side of 0.5 the box runs from -0.25 to 0.25, so its pivot is its centre.
  return WriteSampleSceneryModel(kSampleWhiteBoxModelPath, "white box", kSampleSignalTexturePaths[kSampleWhiteBoxSignal],
                                 MakeSceneryBox(Vector(-0.5f, -0.5f, -0.5f) * side, Vector(side, side, side), false, 1.0f));
}
