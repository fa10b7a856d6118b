/*
 * Builds a use trigger and its three coloured boxes as a throwaway subtree, saves that subtree to
 * a fragment file, then puts a fragment node into the scene that shows the file. The order
 * matters: the subtree has to live until the file is written, and the file has to exist before
 * ApplyFragment names it. The steps are chained, so the first failure skips the rest and gives
 * false, while nodes already made below the scene stay there. The key binding is independent of
 * this and needs only a rig holding a "keyboard map".
 */
#include "tests/support/samplelever.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

namespace {

const int32_t kUsePullLever = 9;      // USE_TYPES
const int32_t kActivatorKorvane = 0;  // TRIGGER_ACTIVATOR
const int32_t kLogicalPlayerUse = 24;  // LOGICAL_INPUT_BUTTONS

// One of the lever's looks: a box without physics showing a signal texture.
MockupBox* AddLook(SampleNodeMaker& maker, const char* name, Node* parent, int signal) {
  // The position is relative to the fragment node, which stands at kSampleLeverPosition: (-6.7,
  // 1.3, -5.9) less (-5.9, 1.42, -5.3) gives (-0.8, -0.12, -0.6).
  MockupBox* box = CastToMockupBox(maker.Make("MockupBox", name, parent, kSampleLeverModelPosition - kSampleLeverPosition));
  if (!box) return nullptr;
  box->SetPhysicsType(0);
  box->SetWidth(kSampleLeverModelSize);
  box->SetHeight(kSampleLeverModelSize);
  box->SetDepth(kSampleLeverModelSize);
  box->SetTexture(kSampleSignalTexturePaths[signal]);
  box->SetVisibleFlag(false);
  // A box left without a texture sheet counts as a failure, so the fragment is not written with a
  // blank look.
  return box->GetTextureSheet() ? box : nullptr;
}

}  // namespace

bool AddSampleLever(SampleNodeMaker& maker, Node* scene, Node* scratch) {
  Node* group = scene && scratch ? maker.Make("Group", "lever group", scene) : nullptr;
  if (!group) return false;
  // The fragment's own nodes count their ids apart, so the scene's stay.
  SampleNodeMaker leverMaker(kSampleLeverIds);
  Node* source = leverMaker.Make("Group", "lever source", scratch);
  auto* trigger = source ? static_cast<CollisionBoxNode*>(leverMaker.Make("TriggerUse(CollisionBoxNode)", "TriggerUse", source))
                         : nullptr;
  MockupBox* glowing = trigger ? AddLook(leverMaker, "lever glowing", source, kSampleLeverGlowingSignal) : nullptr;
  MockupBox* active = glowing ? AddLook(leverMaker, "lever active", source, kSampleLeverActiveSignal) : nullptr;
  MockupBox* passive = active ? AddLook(leverMaker, "lever passive", source, kSampleLeverPassiveSignal) : nullptr;
  bool ok = passive != nullptr;
  if (ok) ShapeWaitingVolume(trigger, kSampleLeverAreaSize);
  // The write comes last in the chain, so the file is made only once the trigger holds all its
  // settings and its references to the three looks.
  ok = ok && SetSampleScriptProperty(trigger, "_iActivatorType", kActivatorKorvane) &&
       SetSampleScriptProperty(trigger, "m_iusetype", kUsePullLever) && SetSampleScriptProperty(trigger, "_tReactivate", false) &&
       SetSampleScriptProperty(trigger, "_eGlowingModel", EntityRef(glowing)) && SetSampleScriptProperty(trigger, "_eActiveModel", EntityRef(active)) &&
       SetSampleScriptProperty(trigger, "_ePassiveModel", EntityRef(passive)) && WriteSampleLeverFragment(source);
  // Runs on success and failure alike; trigger and the looks lie below source and must not be used
  // from here on.
  if (source) DeleteEntity(source);
  auto* shown = ok ? CastToFragmentNodeClass(maker.Make("TriggerUseFragment(FragmentNode)", "lever", group, kSampleLeverPosition))
                   : nullptr;
  if (!shown) return false;
  // The capture writes the path; the node's own children stay out of it.
  shown->ApplyFragment(kSampleLeverPath);
  // The thugs chase the hero from the start: he may pull it while they do.
  return SetSampleScriptProperty(shown, "m_iactivatortype", kActivatorKorvane) && SetSampleScriptProperty(shown, "m_tallowincombat", true);
}

bool AddSampleUseBinding(SampleNodeMaker& maker, Node* rig) {
  Node* keyMap = rig ? rig->FindByName("keyboard map") : nullptr;
  Node* binding = keyMap ? maker.Make("InputButtonMap(Node)", "use binding", keyMap) : nullptr;
  return binding && SetSampleScriptProperty(binding, "m_ideviceid", int32_t(kSampleUseKeyCode)) &&
         SetSampleScriptProperty(binding, "m_iPriority", int32_t(0)) &&
         SetSampleScriptProperty(binding, "m_iLogicalId", kLogicalPlayerUse);
}
