/*
 * Sets up a lock in two halves: a use trigger that goes through a fragment file into the scene,
 * and a lockpick controller with the node tree it works on. AddSampleLock builds the trigger under
 * scratch, writes it out, deletes it and shows the file through a fragment node; only when that
 * node has taken its pin heights does it build the controller beside it in the same group. The
 * controller finds its cameras, pins and other parts through entity references, set by property id
 * once the nodes exist. A failure anywhere gives false and leaves the scene nodes made so far in
 * place. The key bindings are added separately, to an input rig.
 */
#include "tests/support/samplelock.h"

#include <string>

#include "game/weapons/lockpickctrl_qrx.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

namespace {

const int32_t kUsePickLock = 0;         // USE_TYPES
const int32_t kActivatorKorvane = 0;    // TRIGGER_ACTIVATOR
const int32_t kLogicalMenuBack = 3;     // LOGICAL_INPUT_BUTTONS
const int32_t kLogicalSetPin = 25;      // PLAYER_SPECIAL_ATTACK_1, the game's set button
// The lock scene gets this many pins whatever kSampleLockSegments says; that count goes to the
// fragment node alone.
const int kLockPins = 10;
const int kRedPinsPerPin = 9;
const float kPinSpacing = 4.0f;

// The controller's properties are known by their ids.
bool SetByDeclaration(Node* node, const PropertyDeclBase& decl, const EntityRef& value) {
  // An id without a registered property type is refused here, so a false result can mean an
  // unknown property as well as a null node.
  if (!node || !FindPropertyType(decl.GetId())) return false;
  // SetProperty takes raw cells, so the reference is first written into a zeroed buffer large
  // enough for the largest value.
  ValueCell cells[kMaxValueCells] = {};
  CellTraits<EntityRef>::Write(cells, value);
  node->SetProperty(static_cast<int>(decl.GetId()), cells);
  return true;
}

// A flat sprite showing its colour on the white middle of the flare texture,
// at its anchors, sized as parts of the render buffer.
Sprite* AddFlatSprite(SampleNodeMaker& maker, const char* name, Node* parent, const Vector& colour, float left, float top,
                      float width, float height) {
  Sprite* sprite = AddSampleFlatSprite(maker, "Sprite", name, parent, colour);
  if (!sprite) return nullptr;
  // Only the left (0) and top (2) anchors are set; the extent comes from the relative size. The
  // help button at 0.075, 0.85 with size 0.05 by 0.08 thus reaches 0.125 across and 0.93 down.
  sprite->SetAnchor(0, left);
  sprite->SetAnchor(2, top);
  sprite->SetRelativeSize2D(Vector(width, height, 1.0f));
  return sprite;
}

// The pins: each a pin model holding its segment with the red pins (child n
// of height n x 0.5) and its key pin, each with its spring.
bool AddPins(SampleNodeMaker& maker, Node* pinRoot, Node* springs) {
  // Pins run towards -x, one spacing apart: pin 1 at 0, pin 2 at -4, and so on to pin 10 at -36.
  // Names count from 1 while k counts from 0.
  for (int k = 0; k < kLockPins; ++k) {
    const std::string n = std::to_string(k + 1);
    Node* pin = maker.Make("PivotNode", ("pin " + n).c_str(), pinRoot, Vector(-kPinSpacing * static_cast<float>(k), 0, 0));
    Node* segment = pin ? maker.Make("PivotNode", "cam_middle", pin) : nullptr;
    if (!segment) return false;
    // Made from 1 upwards so that the order of creation follows the heights the children stand
    // for, the ninth being 4.5. The nodes themselves get no position here.
    for (int r = 0; r < kRedPinsPerPin; ++r) {
      if (!maker.Make("PivotNode", ("red pin " + n + "." + std::to_string(r + 1)).c_str(), segment)) return false;
    }
    // The key pin hangs on the pin itself, beside the segment and not in it, while the spring goes
    // under the shared springs node.
    if (!maker.Make("PivotNode", "pin_start", pin) || !maker.Make("PivotNode", ("spring " + n).c_str(), springs)) return false;
  }
  return true;
}

Camera* AddLockCamera(SampleNodeMaker& maker, const char* name, Node* parent) {
  // The x offset of -18 is the middle of the row of pins, which spans 0 to -36. The cameras are
  // children of the group and not of the lock scene, so the scene's position has to be added here.
  Camera* camera = CastToCamera(maker.Make("Camera", name, parent, kSampleLockScenePosition + Vector(-18.0f, 4.0f, -40.0f)));
  if (camera) camera->SetFOVVertical(60.0f);
  return camera;
}

// The controller, its shaker and its lock scene; false when a node cannot be
// made or set.
bool AddLockpickCtrl(SampleNodeMaker& maker, Node* group) {
  // Each node is made only if the one before it was, so testing the last of a chain covers the
  // whole chain: pick stands for everything from ctrl on, and effect further down for everything
  // before it, the pins included.
  Node* ctrl = maker.Make("LockpickCtrl(Node)", "lockpick", group);
  Node* shaker = ctrl ? maker.Make("LockPickShaker(Node)", "ShakerCtrl", ctrl) : nullptr;
  Node* lockRoot = shaker ? maker.Make("PivotNode", "lock scene", ctrl, kSampleLockScenePosition) : nullptr;
  Node* cylinder = lockRoot ? maker.Make("PivotNode", "cylinder", lockRoot) : nullptr;
  Node* pinRoot = cylinder ? maker.Make("PivotNode", "pins", cylinder) : nullptr;
  Node* springs = pinRoot ? maker.Make("Node", "Springs", cylinder) : nullptr;
  // One spacing on the +x side of pin 1, in line with the row; the back stays at the cylinder's
  // own origin.
  Node* front = springs ? maker.Make("PivotNode", "cylinder front", cylinder, Vector(kPinSpacing, 0, 0)) : nullptr;
  Node* back = front ? maker.Make("PivotNode", "cylinder back", cylinder) : nullptr;
  Node* pick = back ? maker.Make("PivotNode", "pick", cylinder) : nullptr;
  bool ok = pick && maker.Make("PivotNode", "cam_start", front) && maker.Make("PivotNode", "cam_end", back) &&
            AddPins(maker, pinRoot, springs);
  Sprite* background = ok ? AddFlatSprite(maker, "BG", lockRoot, kSampleLockBackgroundColour, 0.0f, 0.0f,
                                          kSampleLockBackgroundRelativeWidth, kSampleLockBackgroundRelativeHeight)
                          : nullptr;
  Node* hud = background ? maker.Make("PivotNode", "lock hud", lockRoot) : nullptr;
  Sprite* help = hud ? AddFlatSprite(maker, "LockPickHelpButton", hud, Vector(0.9f, 0.9f, 0.9f), 0.075f, 0.85f, 0.05f, 0.08f)
                     : nullptr;
  Camera* camera = help ? AddLockCamera(maker, "lock camera", group) : nullptr;
  Camera* coop = camera ? AddLockCamera(maker, "lock camera coop", group) : nullptr;
  Node* effect = coop ? maker.Make("Node", "lock effect", lockRoot) : nullptr;
  if (!effect) return false;
  // The lock scene starts disabled, and with it the background and the help button below it.
  lockRoot->SetEnabled(false);
  using namespace lockpickctrl;
  // Pairs each reference property of the controller with the node it is to name. A node added to
  // the scene that the controller must reach by reference needs a row here too.
  const struct {
    const LockpickCtrl::Property<EntityRef>* decl;
    Node* node;
  } refs[] = {{&kCamera, camera},         {&kCameraCoop, coop},  {&kLockRoot, lockRoot},
              {&kHudRoot, hud},           {&kGfxEffect, effect}, {&kCylinderFront, front},
              {&kPinRoot, pinRoot},       {&kCylinderBack, back}, {&kPick, pick}};
  for (const auto& ref : refs) ok = ok && SetByDeclaration(ctrl, *ref.decl, EntityRef(ref.node));
  return ok;
}

}  // namespace

bool AddSampleLock(Node* scene, Node* scratch) {
  // The scene's nodes count from kSampleLockIds and the trigger's from kSampleLockTriggerIds, so
  // what goes into the fragment does not shift the ids in the scene.
  SampleNodeMaker maker(kSampleLockIds);
  Node* group = scene && scratch ? maker.Make("Group", "lock group", scene) : nullptr;
  if (!group) return false;
  SampleNodeMaker triggerMaker(kSampleLockTriggerIds);
  Node* source = triggerMaker.Make("Group", "lock source", scratch);
  auto* trigger = source ? static_cast<CollisionBoxNode*>(triggerMaker.Make("TriggerUse(CollisionBoxNode)", "TriggerUse", source))
                         : nullptr;
  bool ok = trigger != nullptr;
  if (ok) ShapeWaitingVolume(trigger, kSampleLockAreaSize);
  // Writing the fragment is the last link, so no file is written from a trigger that lacks one of
  // its settings.
  ok = ok && SetSampleScriptProperty(trigger, "_iActivatorType", kActivatorKorvane) &&
       SetSampleScriptProperty(trigger, "m_iusetype", kUsePickLock) && SetSampleScriptProperty(trigger, "_tReactivate", false) &&
       WriteSampleLockFragment(source);
  // The subtree served only to be written out, so it goes whether or not that worked; trigger is
  // not to be used afterwards.
  if (source) DeleteEntity(source);
  auto* shown = ok ? CastToFragmentNodeClass(maker.Make("TriggerUseFragment(FragmentNode)", "lock", group, kSampleLockPosition))
                   : nullptr;
  if (!shown) return false;
  shown->ApplyFragment(kSampleLockPath);
  ok = SetSampleScriptProperty(shown, "m_iactivatortype", kActivatorKorvane) && SetSampleScriptProperty(shown, "m_tallowincombat", true) &&
       SetSampleScriptProperty(shown, "m_ilocksegmentcount", kSampleLockSegments);
  for (int pin = 0; pin < kSampleLockSegments; ++pin) {
    // The property names count from 1 and the array from 0: kSampleLockPinHeights[0] goes to
    // "_ipinheight1". Raising kSampleLockSegments needs a height and a property for each further
    // pin.
    ok = ok && SetSampleScriptProperty(shown, ("_ipinheight" + std::to_string(pin + 1)).c_str(), kSampleLockPinHeights[pin]);
  }
  return ok && AddLockpickCtrl(maker, group);
}

bool AddSampleLockBindings(Node* rig) {
  // Starts 900 above the lock's own base to keep the two sets of ids apart: the ten pins alone
  // take 13 nodes each, 130 in all, from that base.
  SampleNodeMaker maker(kSampleLockIds + 900);
  Node* keyMap = rig ? rig->FindByName("keyboard map") : nullptr;
  if (!keyMap) return false;
  // The back key is the menu back's second binding: the menus' ESCAPE holds
  // its first.
  const struct {
    const char* name;
    int32_t key, logical, priority;
  } bindings[] = {{"back binding", kSampleBackKeyCode, kLogicalMenuBack, 1}, {"set pin binding", kSampleSetPinKeyCode, kLogicalSetPin, 0}};
  // Stops at the first binding that cannot be made or set; one added before it stays in the map.
  for (const auto& b : bindings) {
    Node* binding = maker.Make("InputButtonMap(Node)", b.name, keyMap);
    if (!binding || !SetSampleScriptProperty(binding, "m_ideviceid", b.key) ||
        !SetSampleScriptProperty(binding, "m_iPriority", b.priority) || !SetSampleScriptProperty(binding, "m_iLogicalId", b.logical))
      return false;
  }
  return true;
}
