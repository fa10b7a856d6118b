// LockpickCtrl (module 257): the lock-pick mini-game a use trigger starts.
// It owns a small scene (cylinder segments, ten pins with their red pins and
// springs, the pick, a background, a help button and a set-pin prompt, two
// cameras and two screen fades) and runs each attempt as a scene change into
// the game, the game itself (StateActive, nested in the scene change) and,
// when every pin is set, the opening of the lock (StateUnlock); the closing
// steps of the scene change then give the player back the game.
//
// The pin model: pins 4 units apart along the lock's depth; the pick is a
// straight line from its tip to height 6 at 10 units in front of the first
// pin. Key pins rest 5 units above their red pins; the shear line is at red
// pin height 6. Timers step by the unscaled frame step; waits are frames of
// the game clock.
#include <algorithm>
#include <cmath>

#include "game/cameras/cameralib_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/enemyai/ailib_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/menuctrl_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/screenfadectrl_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/triggers/triggerusefragment_qrx.h"
#include "game/weapons/lockpickctrl_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace lockpickctrl {

using M = LockpickCtrl;

const M::Property<EntityRef> kCamera{ScriptPropertyId{0x4a1e477eu}, nullptr, "control=entityref", 0};  // _ecamera
const M::Property<EntityRef> kCameraCoop{ScriptPropertyId{0x1d4232bfu}, nullptr, "control=entityref", 0};  // eCameraCoop
const M::Property<EntityRef> kLockRoot{ScriptPropertyId{0x03e943bau}, nullptr, "control=entityref", 0};  // eLockRoot
const M::Property<EntityRef> kHudRoot{ScriptPropertyId{0x042081fdu}, nullptr, "control=entityref", 0};  // eHudRoot
const M::Property<EntityRef> kGfxEffect{ScriptPropertyId{0xdaa8d1a7u}, nullptr, "control=entityref", 0};  // eGfxEffect
const M::Property<EntityRef> kCylinderFront{ScriptPropertyId{0x51898f25u}, nullptr, "control=entityref", 0};  // eCylinderFront
const M::Property<EntityRef> kPinRoot{ScriptPropertyId{0x8618617cu}, nullptr, "control=entityref", 0};  // ePinRoot
const M::Property<EntityRef> kCylinderBack{ScriptPropertyId{0xdad03b61u}, nullptr, "control=entityref", 0};  // eCylinderBack
const M::Property<EntityRef> kPick{ScriptPropertyId{0xfe6cb68fu}, nullptr, "control=entityref", 0};  // ePick
const M::Property<EntityRef> kSoundPin{ScriptPropertyId{0x96e53b00u}, nullptr, "control=entityref|caption=Pin|category=Sounds", 0};  // eSoundPin
const M::Property<EntityRef> kSoundLockPin{ScriptPropertyId{0xd8155023u}, nullptr,
                                           "control=entityref|caption=Lock Pin|category=Sounds", 0};  // eSoundLockPin
const M::Property<EntityRef> kSoundFailure{ScriptPropertyId{0x5a370b3du}, nullptr,
                                           "control=entityref|caption=Failure|category=Sounds", 0};  // eSoundFailure
const M::Property<EntityRef> kSoundOpenLock{ScriptPropertyId{0x4fbbca47u}, nullptr,
                                            "control=entityref|caption=Open Lock|category=Sounds", 0};  // eSoundOpenLock
const M::Property<EntityRef> kScreenFadeCoop{ScriptPropertyId{0x54e50178u}, nullptr, "control=entityref", 0};  // eScreenFadeCoop
const M::Property<EntityRef> kScreenFade{ScriptPropertyId{0x5da3c27bu}, nullptr, "control=entityref", 0};  // eScreenFade
const M::Property<float> kUnlockTurnSpeed{ScriptPropertyId{0x687c0f04u}, "5.000000", "control=string", 0};  // nUnlockTurnSpeed
// Holds -1 while no attempt owns a player's input. StateInactive sends the input back on only for
// another value and then returns this to -1.
const M::Property<int32_t> kPlayerInputId{ScriptPropertyId{0xdbae0fc1u}, "-1", "", 0};  // iPlayerInputId
const M::Property<EntityRef> kShakerCtrl{ScriptPropertyId{0xe30a4fc6u}, nullptr, "", 0};  // eShakerCtrl
const M::Property<EntityRef> kBackground{ScriptPropertyId{0xa296fd40u}, nullptr, "", 0};  // eBackground
const M::Property<float> kBackgroundWidth{ScriptPropertyId{0xd81a90e5u}, nullptr, "", 0};  // nBackgroundWidth
const M::Property<EntityRef> kHelpButton{ScriptPropertyId{0xe77596dbu}, nullptr, "", 0};  // eHelpButton
// The children of the pin root in sibling order. The same index selects a pin's spring, parts,
// speeds, height and set flag, so those lists must stay in step with this one.
const M::Property<EntityList> kPinList{ScriptPropertyId{0xfe78597cu}, nullptr, "", 0};  // ePinList
const M::Property<EntityList> kSpringList{ScriptPropertyId{0xeca9bb00u}, nullptr, "", 0};  // eSpringList
// Entry 0 is the front piece, then comes one middle piece per pin, and the back piece is last. Pin
// k therefore turns with entry k + 1, and InitializeRedPins relies on this order.
const M::Property<EntityList> kCylinderSegmentList{ScriptPropertyId{0x5cd9005fu}, nullptr, "", 0};  // eCylinderSegmentList
// One pair per pin: [0] is the key pin, fixed at start-up, and [1] is the red pin, which
// InitializeRedPins picks anew for each attempt from the pin's height.
const M::Property<ScriptList<EntityList>> kPinPartsList{ScriptPropertyId{0x82499c95u}, nullptr, "", 0};  // ePinPartsList
// Units a second, negative while falling and 0 at rest, as in the key pin list below. A speed of
// exactly 0 has a meaning of its own: TestPins offers the set prompt only for a key pin that has
// come to rest.
const M::Property<ScriptList<float>> kRedPinSpeedList{ScriptPropertyId{0x4e43016eu}, nullptr, "", 0};  // nRedPinSpeedList
const M::Property<ScriptList<float>> kKeyPinSpeedList{ScriptPropertyId{0x9fa54271u}, nullptr, "", 0};  // nKeyPinSpeedList
const M::Property<ScriptList<float>> kPinHeightList{ScriptPropertyId{0xc042a5dbu}, nullptr, "", 0};  // nPinHeightList
// True from PinFixed until ReleaseAllPins or the next InitializeRedPins. While it is true
// SetPinHeight neither drops the key pin nor lets the pick pass it freely.
const M::Property<ScriptList<bool>> kPinSetList{ScriptPropertyId{0x9e3f4d7au}, nullptr, "", 0};  // tPinSetList
const M::Property<int32_t> kCurrentSegmentCount{ScriptPropertyId{0x7dad106fu}, nullptr, "", 0};  // iCurrentSegmentCount
const M::Property<EntityRef> kCurrentUseTrigger{ScriptPropertyId{0xb41c4ed5u}, nullptr, "", 0};  // eCurrentUseTrigger
const M::Property<EntityRef> kCurrentActivator{ScriptPropertyId{0xd06ace3fu}, nullptr, "", 0};  // eCurrentActivator
const M::Property<EntityRef> kCurrentAlignPivot{ScriptPropertyId{0x8f7ca480u}, nullptr, "", 0};  // eCurrentAlignPivot
// The lift the player asks for, 0 to 6, before smoothing. MovePick writes it after ReadPCInput has
// read it, so the depth lock there works on the previous frame's lift.
const M::Property<float> kPickLift{ScriptPropertyId{0x6755a518u}, nullptr, "", 0};  // nPickLift
const M::Property<bool> kCheatUnlock{ScriptPropertyId{0x7c01de62u}, "false", "", 0};  // tCheatUnlock
const M::Property<EntityRef> kSetPinButton{ScriptPropertyId{0x7681712du}, nullptr, "", 0};  // eSetPinButton
// The camera chosen for the attempt by game mode. StateSceneChange::OnExit compares it with the
// scene's camera to tell whether the mini-game still holds the view.
const M::Property<EntityRef> kActiveCamera{ScriptPropertyId{0xae4c829fu}, nullptr, "", 0};  // eActiveCamera
const M::Property<bool> kMenuWindowOpen{ScriptPropertyId{0x7f5a8a53u}, "false", "", 0};  // tMenuWindowOpen
// Together with kMenuWindowOpen this decides whether the HUD shows. Each handler that would show
// it again tests the other flag first, so closing a menu during a pause leaves it hidden.
const M::Property<bool> kPaused{ScriptPropertyId{0x97625b76u}, "false", "", 0};  // tPaused

namespace {

template <typename S>
using Msg = ScriptMessage<S>;

constexpr Msg<void(float)> kSetCylinderOrientMsg{"command_set_cylinder_orient(nOrient:number)"};
constexpr Msg<void()> kDeactivateLockpick{"command_deactivate_lockpick"};
constexpr Msg<void()> kPauseLockpick{"command_pause_lockpick"};
constexpr Msg<void()> kUnpauseLockpick{"command_unpause_lockpick"};
constexpr Msg<void(EntityRef)> kLockUnlocked{"command_lock_unlocked(eActivator:entity)"};
constexpr Msg<void()> kPinInPlace{"command_pin_in_place"};
constexpr Msg<void()> kFailure{"command_failure"};
constexpr Msg<void(int32_t, int32_t)> kTutorialShow{"command_show(iTextIndex:integer,iPlayer:integer)"};
constexpr Msg<void()> kTutorialHide{"command_hide"};
constexpr Msg<Quat(int32_t)> kGetBoneControlledLocalOrient{"GetBoneControlledLocalOrient(integer):quaternion"};
constexpr Msg<void(int32_t, Vector, Quat, bool)> kSetBoneLocalPosAndOrient{
    "SetBoneLocalPosAndOrient(index:integer,pos:vector,orient:quaternion,updateAttach:truth)"};

const ScriptNamedProperty<Vector> kLocalPos{"localPos:vector"};
const ScriptNamedProperty<Quat> kLocalOrient{"localOrient:quaternion"};
const ScriptNamedProperty<EntityRef> kTransformParent{"transformParent:entity"};
const ScriptNamedProperty<bool> kRunFrameUpdate{"runFrameUpdate:truth"};
const ScriptNamedProperty<float> kOpacity{"opacity:number"};
const ScriptNamedProperty<bool> kUseViewport{"useViewport:truth"};
const ScriptNamedProperty<float> kLeftAnchor{"leftAnchor:number"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<EntityRef> kHeroPlayerCtrl{"m_ePlayerCtrl:entity"};

const int32_t kGameModeCoop = 3;
const int32_t kSceneDeactivating = 2;  // GAME_EVENT___SCENE_DEACTIVATING
const int32_t kAnimLockpickStart = 21;  // ANIMATION_STATE___LOCKPICK_START
const int32_t kAnimLockpickEnd = 22;    // ANIMATION_STATE___LOCKPICK_END
const int32_t kStickMovement = 0;
const int32_t kStickCamera = 1;
const int32_t kButtonMenuSelect = 2;
const int32_t kButtonMenuBack = 3;
const int32_t kButtonSetPin = 25;  // PLAYER_SPECIAL_ATTACK_1
const int32_t kTutorialText = 38;
const int32_t kSetPinTextSlot = 105;
// The pin slots of the lock model and their default heights.
const int kPinSlots = 10;
// Heights go in steps of 0.5 because the red pin models do: 1.5 selects the third child of a
// segment, 4.5 the ninth.
const float kDefaultHeights[kPinSlots] = {2.0f, 3.0f, 4.0f, 1.5f, 4.0f, 4.5f, 4.5f, 4.5f, 4.5f, 4.5f};
const float kBackgroundOffsetX = -282.0f;
// The red pin may miss the shear line by less than this on either side, so at a line of 6 a pin at
// 5.8 can be set and one at 6.4 cannot.
const float kShearWindow = 0.3f;
// Red pins fall at 100 units/s², key pins at 60; landings faster than this click.
const float kRedPinGravity = 100.0f;
const float kKeyPinGravity = 60.0f;
const float kLandingClickSpeed = 6.0f;
// The key pin of a set pin is parked here.
const Vector kParkedKeyPin(0.1f, 11.0f, 0.5f);

float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
float FrameStep() { return BuiltinValueOf(kRealTimePassedValue); }
// The rotation about an axis of the lock by an angle.
Quat AboutX(float a) { return Quat(std::sin(a * 0.5f), 0.0f, 0.0f, std::cos(a * 0.5f)); }
// The half angle in both terms keeps the quaternion at unit length; an angle of 0 gives the
// identity (0, 0, 0, 1).
Quat AboutZ(float a) { return Quat(0.0f, 0.0f, std::sin(a * 0.5f), std::cos(a * 0.5f)); }

// Reads a library's property through the library entity, with the module and index taken from the
// declaration, so callers name only the property.
template <typename L, typename T>
T LibraryValue(const ModuleProperty<L, T>& decl) {
  return PropertyRef<T>(L::GetLibraryEntity(), decl.GetModule(), decl.GetIndex()).Get();
}
EntityRef InputCtrlEntity() { return LibraryValue(inputlib::kInputCtrl); }
EntityRef PlayerManagerEntity() { return LibraryValue(playerlib::kPlayerManager); }
// Publishes the mini-game camera in ProjectLib. A null entity withdraws it, which the scene
// change, the end of play and StateInactive each do, so an early exit leaves no stale camera
// behind.
void SetLockpickCamera(EntityRef camera) {
  const auto& decl = projectlib::kLockpickCamera;
  PropertyRef<EntityRef>(ProjectLib::GetLibraryEntity(), decl.GetModule(), decl.GetIndex()) = camera;
}

}  // namespace

// Scene-graph access every block and function of the controller shares.
template <typename B>
struct LockScene {
  // The block passes itself as B, so this cast reaches the block's own PropertyOf. It holds only
  // while B is the very type that derives from LockScene<B>.
  B& Self_() { return static_cast<B&>(*this); }
  // A null entity answers with a default-built T instead of being read. Chains such as hero to
  // player controller, and sibling walks, can thus run into a null without a test at each step.
  template <typename T>
  T NodeRead(const EntityRef& e, const ScriptNamedProperty<T>& p) {
    return e.Get() ? Self_().PropertyOf(e, p).Get() : T();
  }
  // Writes to a null entity are dropped, so a scene without one of the optional nodes, such as the
  // help button, still runs the rest of the steps.
  template <typename T>
  void NodeWrite(const EntityRef& e, const ScriptNamedProperty<T>& p, const T& v) {
    if (e.Get()) Self_().PropertyOf(e, p) = v;
  }
  void NodeEnable(const EntityRef& e, bool on) { NodeWrite(e, kEnabledProperty, on); }
  EntityRef NodePlayerCtrl(const EntityRef& hero) { return NodeRead(hero, kHeroPlayerCtrl); }
  EntityRef NodeFirstChild(const EntityRef& e) { return NodeRead(e, kFirstLogicalChildProperty); }
  EntityRef NodeNextSibling(const EntityRef& e) { return NodeRead(e, kNextLogicalSiblingProperty); }
};

// --- Plain functions.

struct Functions : M::Functions<Functions>, LockScene<Functions> {
  void InitializeRedPins();
  void SetCylinderOrient(float nOrient);
  void SetPinHeight(ScriptReply<bool> out, int32_t iPin, float nHeight, float UnSmoothedPos);
  void ReleaseAllPins();
  void PinFixed(int32_t iPin);

private:
  void PlayPinSound(const EntityRef& at, float volume);
  float LandedFall(ScriptList<float> speeds, int32_t iPin, float gravity, float from, float floor, const EntityRef& at);
};
constexpr ScriptFunctionRef<&Functions::InitializeRedPins> kInitializeRedPins{"InitializeRedPins()"};
constexpr ScriptFunctionRef<&Functions::SetCylinderOrient> kSetCylinderOrient{"SetCylinderOrient(nOrient:number)"};
constexpr ScriptFunctionRef<&Functions::SetPinHeight> kSetPinHeight{
    "SetPinHeight(iPin:integer,nHeight:number,UnSmoothedPos:number):truth"};
constexpr ScriptFunctionRef<&Functions::ReleaseAllPins> kReleaseAllPins{"ReleaseAllPins()"};
constexpr ScriptFunctionRef<&Functions::PinFixed> kPinFixed{"PinFixed(iPin:integer)"};

// Puts the lock in its starting position in two passes: first each pin's flag, speeds and key pin,
// then the choice of the one red pin model per segment that fits the pin's height. It must run
// after OnActivate has stored the heights.
void Functions::InitializeRedPins() {
  ScriptList<EntityList> parts = Property(kPinPartsList).Get();
  const int32_t heights = Property(kPinHeightList).Get().Size();
  for (int32_t k = 0; k < heights && k < parts.Size(); ++k) {
    Property(kPinSetList)[k] = false;
    // The key pin starts at 10 because the red pin starts at 5 and the key pin rides 5 above it.
    NodeWrite(parts[k][0].Get(), kLocalPos, Vector(0.0f, 10.0f, 0.0f));
    Property(kRedPinSpeedList)[k] = 0.0f;
    Property(kKeyPinSpeedList)[k] = 0.0f;
  }
  const EntityList segments = Property(kCylinderSegmentList).Get();
  // The first and last segments are the front and back pieces and carry no pin. With ten pins the
  // list has 12 entries, j runs from 1 to 10 and k from 0 to 9.
  for (int32_t j = 1; j <= segments.Size() - 2; ++j) {
    const int32_t k = j - 1;
    if (k >= parts.Size() || k >= heights) break;
    const EntityRef segment = segments[j].Get();
    const float h = Property(kPinHeightList)[k].Get();
    // The first child stands in until a better one is found, so a height that fits no child still
    // leaves an entity in the slot, though a disabled one.
    Property(kPinPartsList)[k][1] = NodeFirstChild(segment);
    float t = 0.5f;
    for (EntityRef child = NodeFirstChild(segment); child.Get(); child = NodeNextSibling(child), t += 0.5f) {
      // Child number n stands for height n * 0.5. The open window of a quarter unit each way lets
      // one step through: h = 3.0 accepts only t = 3.0, the sixth child, while 2.5 and 3.5 fall
      // outside.
      const bool match = h - 0.25f < t && t < h + 0.25f;
      NodeEnable(child, match);
      if (!match) continue;
      Property(kPinPartsList)[k][1] = child;
      NodeWrite(child, kLocalPos, Vector(0.0f, 5.0f, 0.0f));
    }
  }
}

// Turns the front, middle and back pieces by the same angle about the depth axis, so the cylinder
// moves as one body. The angle is absolute, in radians, and not added to the present one.
void Functions::SetCylinderOrient(float nOrient) {
  const EntityList segments = Property(kCylinderSegmentList).Get();
  for (int32_t i = 0; i < segments.Size(); ++i) NodeWrite(segments[i].Get(), kLocalOrient, AboutX(-nOrient));
}

// The voice that comes back is not kept, so a click cannot be stopped or changed once it has
// started.
void Functions::PlayPinSound(const EntityRef& at, float volume) {
  const EntityRef sound = Property(kSoundPin).Get();
  if (!sound.Get()) return;
  int32_t voice = 0;
  this->Ask(voice, sound, sounddef::kPlayPosVolume, NodeRead(at, kWorldPosProperty), volume);
}

// A falling pin part one step on: its new height, landed on the floor (with
// a click when it came down fast) or still in the air.
float Functions::LandedFall(ScriptList<float> speeds, int32_t iPin, float gravity, float from, float floor,
                            const EntityRef& at) {
  // Taken before this step's gravity is added, so the test uses the speed the pin already had. A
  // pin that starts from rest and lands within one step makes no click.
  const bool fast = speeds[iPin].Get() < -kLandingClickSpeed;
  const float dt = FrameStep();
  // The speed is updated first and the new speed then moves the pin. From rest with gravity 100
  // and a step of 0.02 s the speed becomes -2 and the pin drops 0.04.
  speeds[iPin] = speeds[iPin].Get() - gravity * dt;
  const float y = speeds[iPin].Get() * dt + from;
  if (y >= floor) return y;
  // The volume grows with the landing speed: 15 units a second gives (15 - 10) * 0.1 = 0.5, and 20
  // or more gives full volume.
  if (fast) PlayPinSound(at, Clamp((-speeds[iPin].Get() - 10.0f) * 0.1f, 0.0f, 1.0f));
  speeds[iPin] = 0.0f;
  return floor;
}

// Moves one pin a step towards its height plus nHeight and answers true when a set key pin blocks
// the pick. The red pin is pushed up at once but falls under gravity. An unset key pin follows 5
// units above, with its own slower fall. UnSmoothedPos is the same offset from the raw lift and
// serves only to decide whether a set pin is forced.
void Functions::SetPinHeight(ScriptReply<bool> out, int32_t iPin, float nHeight, float UnSmoothedPos) {
  out = false;
  const EntityList parts = Property(kPinPartsList)[iPin].Get();
  if (iPin < 0 || parts.Size() < 2) return;
  const EntityRef red = parts[1].Get();
  const EntityRef key = parts[0].Get();
  const float h = Property(kPinHeightList)[iPin].Get();
  // The height the pick, or the rest position, asks of the red pin. A pin of height 4 needs an
  // nHeight of 2 to reach the shear line at 6.
  const float w = h + nHeight;
  const float u = NodeRead(red, kLocalPos).y;
  const float k = NodeRead(key, kLocalPos).y;
  float redY = w;
  // At or below the wanted height the pin is carried up without delay, and a pin caught while
  // falling faster than 0.5 clicks. The 0.01 margin in the branch below keeps tiny differences
  // from starting a fall.
  if (u <= w) {
    if (Property(kRedPinSpeedList)[iPin].Get() < -0.5f) PlayPinSound(red, 1.0f);
    Property(kRedPinSpeedList)[iPin] = 0.0f;
  } else if (u > w + 0.01f) {
    redY = LandedFall(Property(kRedPinSpeedList).Get(), iPin, kRedPinGravity, u, w, red);
  }
  // Playing a sound calls out to another entity. When Abandoned() is true afterwards, the rest of
  // the step is skipped and the pins keep the positions they had.
  if (Abandoned()) return;
  const bool set = Property(kPinSetList)[iPin].Get();
  float lower = w;
  if (set) {
    Property(kKeyPinSpeedList)[iPin] = 0.0f;
  } else if (k - 5.0f - 0.01f > w) {
    // The key pin falls at 60 against the red pin's 100, so it lags behind when the pick drops.
    // Its floor is the wanted height, not where the red pin is now. With k = 11 and w = 4 it hangs
    // at 6 in red pin terms and starts to fall.
    lower = LandedFall(Property(kKeyPinSpeedList).Get(), iPin, kKeyPinGravity, k - 5.0f, w, key);
  } else {
    if (Property(kKeyPinSpeedList)[iPin].Get() < -0.5f) PlayPinSound(key, 1.0f);
    Property(kKeyPinSpeedList)[iPin] = 0.0f;
  }
  if (Abandoned()) return;
  if (!set) {
    NodeWrite(key, kLocalPos, Vector(0.0f, lower + 5.0f, 0.0f));
  } else if (k < lower + 5.0f) {
    // A set key pin is parked at 11, so this is reached once w passes 6. The raw lift then
    // decides: if h + UnSmoothedPos is above 6.6 the pin is forced and all set pins are released,
    // otherwise the pick is only reported as blocked. The 0.6 is the slack before force counts.
    if (h + UnSmoothedPos + 5.0f - 0.6f > k) {
      NodeWrite(key, kLocalPos, Vector(0.0f, lower + 5.0f, 0.0f));
      HANDLER_CALL(kReleaseAllPins);
    } else {
      out = true;
    }
  }
  NodeWrite(red, kLocalPos, Vector(0.0f, redY, 0.0f));
}

// Runs on a set press with no red pin at the shear line, and when the pick forces a set pin. The
// sound and the shake need a shaker, but the pins are released with or without one.
void Functions::ReleaseAllPins() {
  const EntityRef shaker = Property(kShakerCtrl).Get();
  if (shaker.Get()) {
    const EntityRef failure = Property(kSoundFailure).Get();
    int32_t voice = 0;
    if (failure.Get()) HANDLER_ASK(voice, failure, sounddef::kPlayPos, NodeRead(Property(kPinRoot).Get(), kWorldPosProperty));
    HANDLER_SEND(shaker, kFailure);
  }
  const int32_t count = Property(kCurrentSegmentCount).Get();
  for (int32_t i = 0; i < count; ++i) {
    if (!Property(kPinSetList)[i].Get()) continue;
    Property(kPinSetList)[i] = false;
    // A released key pin hangs at its parked height of 11, and with the flag down the next
    // SetPinHeight lets it fall from rest.
    Property(kKeyPinSpeedList)[i] = 0.0f;
  }
}

// The caller has already checked that the red pin is at the shear line; nothing is tested here.
// The parking height of 11 is the shear line at 6 plus the 5 units between red pin and key pin.
void Functions::PinFixed(int32_t iPin) {
  Property(kPinSetList)[iPin] = true;
  NodeWrite(Property(kPinPartsList)[iPin][0].Get(), kLocalPos, kParkedKeyPin);
}

// --- The states.

struct StateInactive;
// Code that enters a state defined further down is placed after that state: StateActive::Body
// follows StateUnlock, and StateInactive::OnActivate follows StateSceneChange.
struct StateSceneChange;
struct StateActive;
struct StateUnlock;

// Hands the player back what an attempt took: input, the locked hero, the
// lock scene hidden.
struct StateInactive : M::Block<StateInactive>, LockScene<StateInactive> {
  SCRIPT_LOCAL(ScriptList<int32_t>, iheightlist);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    iheightlist.Clear();
    SetLockpickCamera(EntityRef());
    NodeEnable(Property(kGfxEffect).Get(), false);
    // On the first entry at start-up there is no activator and nothing to unlock. The unlock has
    // to go out before the property is cleared, because the player controller is read from the
    // activator.
    if (Property(kCurrentActivator).Get().Get()) {
      SCRIPT_SEND(NodePlayerCtrl(Property(kCurrentActivator).Get()), playerctrl::kUnlockPlayer, EntityRef(Self()));
      Property(kCurrentActivator) = EntityRef();
    }
    if (Property(kPlayerInputId).Get() != -1) {
      SCRIPT_SEND(InputCtrlEntity(), inputctrl::kSetInputEnabledForPlayer, Property(kPlayerInputId).Get(), true);
      Property(kPlayerInputId) = -1;
    }
    NodeEnable(Property(kLockRoot).Get(), false);
    Property(kCurrentUseTrigger) = EntityRef();
    Property(kCurrentAlignPivot) = EntityRef();
    // OnMenuWindowOpened turns script running off. A reset that arrives under an open menu must
    // turn it on again here, or the controller would stay stopped for the next attempt.
    PropertyOf(EntityRef(Self()), kRunScriptProperty) = true;
    // Both fades are cleared because a reset can come in the middle of one, and which of the two
    // was in use is not looked up here.
    SCRIPT_SEND(Property(kScreenFadeCoop).Get(), screenfadectrl::kSetValue, 0.0f);
    SCRIPT_SEND(Property(kScreenFade).Get(), screenfadectrl::kSetValue, 0.0f);
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnReset() { HANDLER_ENTER_STATE(StateInactive); }
  void OnActivate(int32_t iSegmentCount, EntityRef eUseTrigger, EntityRef ePinSetup, EntityRef eActivator,
                  EntityRef eAlignPivot);
};

// The mini-game proper (input, pick, pins, the set button, giving up).
struct StateActive : M::Block<StateActive>, LockScene<StateActive> {
  SCRIPT_LOCAL(float, nstartheight);
  SCRIPT_LOCAL(float, nprefheight);
  SCRIPT_LOCAL(float, nheight);
  SCRIPT_LOCAL(float, nshearheight);
  SCRIPT_LOCAL(bool, tpulsating);
  SCRIPT_LOCAL(Quat, q);
  SCRIPT_LOCAL(float, ndepthabs);
  SCRIPT_LOCAL(float, ndepth);
  SCRIPT_LOCAL(int32_t, iselected);
  SCRIPT_LOCAL(int32_t, ilastselected);
  // The smoothed depth of the last finished frame, 0 at the first pin and 1 at the last. It is the
  // base of the next smoothing step and the place the tip returns to when a set pin blocks it.
  SCRIPT_LOCAL(float, nlastv2x);
  SCRIPT_LOCAL(float, nlastheight);
  SCRIPT_LOCAL(float, nangle);
  SCRIPT_LOCAL(float, nfadesign);
  // While true the depth input is ignored and the tip stays under its pin. Only the PC input sets
  // it; the gamepad branch clears it every frame.
  SCRIPT_LOCAL(bool, tlockhorizontalmovement);
  SCRIPT_LOCAL(Vector, vverticalmovement);
  SCRIPT_LOCAL(Vector, vhorizontalmovement);
  SCRIPT_LOCAL(float, ncurrenthorizontalinput);
  SCRIPT_LOCAL(float, ncurrentverticalinput);
  // Seconds without lift input in keyboard-only mode, with -1 for a timer that is not running.
  SCRIPT_LOCAL(float, ndropincreasetimer);
  SCRIPT_LOCAL(float, ndropspeed);
  SCRIPT_LOCAL(float, nmaxdropspeed);
  // The level clock time at which an idle lift drops to 0 in mouse mode, with -1 for no deadline.
  SCRIPT_LOCAL(float, nverticaldroptime);
  SCRIPT_LOCAL(float, nclampedcurrentpos);
  SCRIPT_LOCAL(bool, ttutorialshown);
  SCRIPT_LOCAL(EntityRef, etutorialhud);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, iinputtype);
  SCRIPT_LOCAL(Vector, vmovement);
  SCRIPT_LOCAL(Vector, vkeyboardmovement);
  SCRIPT_LOCAL(float, ndrop);
  SCRIPT_LOCAL(Vector, vmousemovement);
  // Two locals carry the same script name, one per PC input scheme, so the C++ name has to differ.
  // The loop counter i2 below is the same case.
  SCRIPT_LOCAL_NAMED(Vector, vkeyboardmovement2, "vkeyboardmovement");
  SCRIPT_LOCAL(float, nv2x);
  SCRIPT_LOCAL(bool, tdoit);
  SCRIPT_LOCAL(int32_t, ipin);
  SCRIPT_LOCAL(bool, tbreak);
  SCRIPT_LOCAL(float, nposx);
  SCRIPT_LOCAL(float, nposy);
  SCRIPT_LOCAL(float, nunsmoothedposy);
  SCRIPT_LOCAL(float, nextra);
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(Quat, qorient);
  SCRIPT_LOCAL(bool, tpressed);
  SCRIPT_LOCAL(bool, tfound);
  SCRIPT_LOCAL(bool, tfoundunfixed);
  SCRIPT_LOCAL(int32_t, ipintotest);
  SCRIPT_LOCAL(float, nselpos);
  SCRIPT_LOCAL(bool, tunlock);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");

  // What the rest of a frame does after a part of it.
  enum Next { kGoOn, kNextFrame, kUnlock };

  int Body();
  // The published camera goes as soon as play ends, while the scene's own game camera stays until
  // the closing fade of StateSceneChange has covered the screen.
  void OnExit() {
    NodeWrite(Property(kSetPinButton).Get(), kOpacity, 0.0f);
    SetLockpickCamera(EntityRef());
  }

  void Enter();
  Next ReadInput();
  void ReadPCInput(bool keyboardOnly);
  void MovePick();
  void PinPass();
  Next TestPins();
  void Prompt();
  Next Buttons();

  void OnReset() { HANDLER_ENTER_STATE(StateInactive); }
  // Giving up makes the trigger usable again and ends only this block. StateSceneChange then goes
  // on behind its call of StateActive with the end animation and the fade back.
  void OnDeactivate() {
    HANDLER_SEND(Property(kCurrentUseTrigger).Get(), kReactivate);
    HANDLER_END_BLOCK(StateActive);
  }
  void OnPause() {
    Property(kPaused) = true;
    NodeEnable(Property(kHudRoot).Get(), false);
  }
  void OnUnpause() {
    Property(kPaused) = false;
    // Unpausing under an open menu keeps the HUD hidden; OnMenuWindowClosed shows it later.
    NodeEnable(Property(kHudRoot).Get(), !Property(kMenuWindowOpen).Get());
  }
  void OnGetClosestSegmentCenterPos(ScriptReply<float> out, float nCurrentPos) {
    const int32_t count = Property(kCurrentSegmentCount).Get();
    // With a single pin, or none, count - 1 would be 0 or negative as the divisor below.
    if (count <= 1) {
      out = 0.0f;
      return;
    }
    nclampedcurrentpos = Clamp(nCurrentPos, 0.0f, 1.0f);
    out = nclampedcurrentpos.Get() / static_cast<float>(count - 1);
  }
};

void StateActive::Enter() {
  nstartheight = 0.0f;
  nprefheight = 0.0f;
  nheight = 0.0f;
  nshearheight = 6.0f;
  tpulsating = false;
  q = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  nfadesign = 1.0f;
  ndropincreasetimer = -1.0f;
  nmaxdropspeed = 20.0f;
  qorient = Quat(0.0f, 0.0f, 0.0f, 1.0f);
  EntityRef hud;
  HANDLER_ASK(hud, EntityRef(Self()), kFindNodeMessage, ScriptText("TutorialHUD"));
  etutorialhud = hud;
  Property(kPaused) = false;
  Property(kMenuWindowOpen) = false;
  NodeEnable(Property(kHudRoot).Get(), !Property(kPaused).Get());
  NodeWrite(Property(kSetPinButton).Get(), kOpacity, 0.0f);
  const EntityList springs = Property(kSpringList).Get();
  // ShowLock switched the frame update of the used springs on. During play it is off, and PinPass
  // places their bone itself on every pass.
  for (int32_t s = 0; s < springs.Size(); ++s) NodeWrite(springs[s].Get(), kRunFrameUpdate, false);
}

// A frame's start: the lock held by someone else, the tutorial, the input of
// the player's device turned into a depth and a lift.
StateActive::Next StateActive::ReadInput() {
  const EntityRef playerCtrl = NodePlayerCtrl(Property(kCurrentActivator).Get());
  const EntityRef input = InputCtrlEntity();
  const int32_t player = Property(kPlayerInputId).Get();
  bool locked = false;
  // The controller passes itself so that its own lock on the player, taken in StateSceneChange,
  // does not count. If someone else holds the player, the prompt is disabled and the whole frame
  // is skipped, the back button included.
  this->Ask(locked, playerCtrl, playerctrl::kHasSomeoneElseLockedMe, EntityRef(Self()));
  if (Abandoned()) return kNextFrame;
  NodeEnable(Property(kSetPinButton).Get(), !locked);
  if (locked) return kNextFrame;
  bool helpDown = false;
  this->Ask(helpDown, input, inputctrl::kIsPlayerButtonDown, player, kButtonMenuSelect);
  if (Abandoned()) return kNextFrame;
  // The button's state is compared with what is shown, so show and hide are each sent once per
  // press and release and not every frame.
  if (helpDown && !ttutorialshown.Get()) {
    ttutorialshown = true;
    this->Send(etutorialhud.Get(), kTutorialShow, kTutorialText, player);
  } else if (!helpDown && ttutorialshown.Get()) {
    ttutorialshown = false;
    this->Send(etutorialhud.Get(), kTutorialHide);
  }
  if (Abandoned()) return kNextFrame;
  int32_t device = inputlib::kMetaDeviceNone;
  this->Ask(device, input, inputctrl::kGetMetaDeviceForPlayer, player);
  if (Abandoned()) return kNextFrame;
  iinputtype = device;
  // The sticks are used as they stand: the camera stick lifts and the movement stick sets the
  // depth. Letting go brings the targets straight back to 0, and only the smoothing in MovePick
  // softens that.
  if (device == inputlib::kMetaDeviceGamepad0 || device == inputlib::kMetaDeviceGamepad1) {
    Vector v;
    this->Ask(v, input, inputctrl::kGetStickCircle, player, kStickCamera);
    vverticalmovement = v;
    this->Ask(v, input, inputctrl::kGetStickCircle, player, kStickMovement);
    vhorizontalmovement = v;
    tlockhorizontalmovement = false;
  } else if (device == inputlib::kMetaDevicePC) {
    bool keyboardOnly = false;
    this->Ask(keyboardOnly, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetKeyboardOnly);
    if (Abandoned()) return kNextFrame;
    ReadPCInput(keyboardOnly);
    // PC input is gathered over the frames into two values from 0 to 1. Putting them into the same
    // vectors as the sticks lets MovePick treat all devices alike.
    vhorizontalmovement = Vector(ncurrenthorizontalinput.Get(), 0.0f, 0.0f);
    vverticalmovement = Vector(0.0f, ncurrentverticalinput.Get(), 0.0f);
  } else {
    return kNextFrame;
  }
  if (Abandoned()) return kNextFrame;
  if (!tlockhorizontalmovement.Get()) {
    Vector h = vhorizontalmovement.Get();
    // Rounds the depth to a whole pin, so the target is always a pin and never a gap. With 5 pins
    // and an input of 0.6 this is floor(4 * 0.6 + 0.5) = 2, the third pin; MovePick turns the
    // index back into a fraction.
    h.x = std::floor(static_cast<float>(Property(kCurrentSegmentCount).Get() - 1) * h.x + 0.5f);
    vhorizontalmovement = h;
  }
  return kGoOn;
}

// Turns relative input into a lasting depth and lift. Both schemes hold the depth while the pick
// is raised and let the lift sink when no lift input comes. They differ in how it sinks:
// keyboard-only speeds it up along a curve, while mouse play sinks slowly and then drops at a
// deadline.
void StateActive::ReadPCInput(bool keyboardOnly) {
  const EntityRef input = InputCtrlEntity();
  const int32_t player = Property(kPlayerInputId).Get();
  const float dt = FrameStep();
  Vector lift;
  Vector depth;
  this->Ask(lift, input, inputctrl::kGetStickCircle, player, kStickCamera);
  this->Ask(depth, input, inputctrl::kGetStickCircle, player, kStickMovement);
  if (keyboardOnly) {
    vmovement = lift;
    vkeyboardmovement = depth;
    tlockhorizontalmovement = Property(kPickLift).Get() >= 0.2f;
    if (!tlockhorizontalmovement.Get()) {
      // Either direction input moves the tip, and full input crosses the whole depth in ten
      // frames. The sum stays between 0 and 1, so holding on at the end builds up nothing that
      // would have to be undone.
      ncurrenthorizontalinput = Clamp(ncurrenthorizontalinput.Get() + (lift.x + depth.x) * 0.1f, 0.0f, 1.0f);
    }
    ncurrentverticalinput = Clamp(ncurrentverticalinput.Get() + lift.y * 0.08f, 0.0f, 1.0f);
    if (lift.y != 0.0f) {
      ndropincreasetimer = -1.0f;
      return;
    }
    // The first idle frame starts the timer at 0 and later ones add the frame step. Any lift input
    // puts it back to -1, so each pause starts with the slow part of the drop again.
    ndropincreasetimer = ndropincreasetimer.Get() == -1.0f ? 0.0f : ndropincreasetimer.Get() + dt;
    // Maps the first 4 idle seconds to 0 to 1, so 2 seconds give 0.5, and stays at 1 after that.
    // The result is the position on the kHalfBell curve that scales the drop speed of at most 20.
    ndrop = std::min(ndropincreasetimer.Get(), 4.0f) * 0.25f;
    float bell = 0.0f;
    HANDLER_CALL_FOR(bell, ailib::kHalfBell, ndrop.Get());
    ndropspeed = nmaxdropspeed.Get() * bell;
    float damped = ncurrentverticalinput.Get();
    HANDLER_CALL_FOR(damped, mathlib::kLinearDampNumber, ncurrentverticalinput.Get(), 0.0f, ndropspeed.Get() * dt);
    ncurrentverticalinput = damped;
    return;
  }
  vmousemovement = lift;
  vkeyboardmovement2 = depth;
  tlockhorizontalmovement = Property(kPickLift).Get() >= 0.3f;
  if (!tlockhorizontalmovement.Get()) {
    ncurrenthorizontalinput = Clamp(ncurrenthorizontalinput.Get() + depth.x * 0.1f, 0.0f, 1.0f);
  }
  // Small movements of 0.3 or less do not lift the pick, yet any movement other than 0 still
  // cancels the deadline below, so a hand resting on the mouse holds the pick up.
  if (std::fabs(lift.y) > 0.3f) {
    ncurrentverticalinput = Clamp(ncurrentverticalinput.Get() + lift.y * 0.05f, 0.0f, 1.0f);
  }
  if (lift.y != 0.0f) {
    nverticaldroptime = -1.0f;
    return;
  }
  const float now = WorldLibLevelClock();
  // The first idle frame sets the deadline one second ahead. Idle from 12.0, the lift goes to 0 on
  // the first frame after 13.0; until then it sinks in steps of a tenth of the frame step.
  if (nverticaldroptime.Get() == -1.0f) nverticaldroptime = now + 1.0f;
  if (now > nverticaldroptime.Get()) {
    ncurrentverticalinput = 0.0f;
    nverticaldroptime = -1.0f;
    return;
  }
  float damped = ncurrentverticalinput.Get();
  HANDLER_CALL_FOR(damped, mathlib::kLinearDampNumber, ncurrentverticalinput.Get(), 0.0f, dt * 0.1f);
  ncurrentverticalinput = damped;
}

// The lift and depth smoothed, the pin under the tip chosen,
// the pins pushed by the pick.
void StateActive::MovePick() {
  const float dt = FrameStep();
  const int32_t count = Property(kCurrentSegmentCount).Get();
  // The lift runs from 0 to 6, the height at which the pick lies level, and a downward input
  // counts as 0.
  Property(kPickLift) = 6.0f * Clamp(vverticalmovement.Get().y, 0.0f, 1.0f);
  // Moves a share of 10 * dt towards the wanted lift: at 0.02 s a frame the new height is 80% of
  // the last one plus 20% of the target. The last height already includes what PinPass took off,
  // so a blocked pick does not jump back up.
  nprefheight = nlastheight.Get() * (1.0f - 10.0f * dt) + Property(kPickLift).Get() * 10.0f * dt;
  if (!tlockhorizontalmovement.Get()) {
    Vector h = vhorizontalmovement.Get();
    // With the pick raised, the tip may be drawn back but not pushed to a deeper pin. At this
    // point h.x is still a pin index, so it compares directly with iselected.
    if (Property(kPickLift).Get() > 0.1f) h.x = std::min(static_cast<float>(iselected.Get()), h.x);
    h.x = count <= 1 ? 0.0f : h.x / static_cast<float>(count - 1);
    vhorizontalmovement = h;
    nv2x = Clamp(nlastv2x.Get() * (1.0f - 6.0f * dt) + h.x * 6.0f * dt, 0.0f, 1.0f);
    // Picks the pin nearest to the smoothed depth: with 5 pins and a depth of 0.6 it is the whole
    // part of 4 * 0.6 + 0.5, pin 2. Going by the smoothed value makes the click come when the tip
    // arrives and not when the input changes.
    iselected = static_cast<int32_t>(static_cast<float>(count - 1) * nv2x.Get() + 0.5f);
    const EntityRef sound = Property(kSoundPin).Get();
    if (iselected.Get() != ilastselected.Get() && sound.Get()) {
      const EntityRef key = Property(kPinPartsList)[iselected.Get()][0].Get();
      int32_t voice = 0;
      HANDLER_ASK(voice, sound, sounddef::kPlayPosVolume, NodeRead(key, kWorldPosProperty), 0.7f);
    }
    ilastselected = iselected.Get();
  }
  PinPass();
  if (Abandoned()) return;
  // Stored only after PinPass, which may have lowered the height and put the depth back. Storing
  // earlier would let the next frame start from inside the blocking pin.
  nlastheight = nprefheight.Get();
  nlastv2x = nv2x.Get();
  NodeWrite(Property(kPick).Get(), kLocalOrient, AboutZ(-nangle.Get()));
}

// The pick laid over the pins; a set pin that blocks it holds the depth and
// lowers the pick 0.01 per repeat until nothing blocks, or the pick is down.
void StateActive::PinPass() {
  const int32_t count = Property(kCurrentSegmentCount).Get();
  tdoit = true;
  // Each repeat lays the whole pick anew, because lowering the tip changes the height of the line
  // at every pin. The loop ends at the latest when the pick height reaches 0.
  while (tdoit.Get()) {
    nheight = nprefheight.Get();
    ndepthabs = nv2x.Get();
    // The tip's depth in units, negative into the lock: 5 pins at a depth of 0.5 give -4 * 0.5 * 4
    // = -8, the third pin.
    ndepth = -static_cast<float>(count - 1) * nv2x.Get() * 4.0f;
    NodeWrite(Property(kPick).Get(), kLocalPos, Vector(ndepth.Get() - 5.0f, nheight.Get() - 1.25f, 0.5f));
    tbreak = false;
    // The slope of the pick, used directly as an angle in radians. A tip at 3 under the first pin
    // gives (6 - 3) / 10 = 0.3.
    nangle = (6.0f - nheight.Get()) / (10.0f - ndepth.Get());
    for (ipin = 0; ipin.Get() < count; ipin = ipin.Get() + 1) {
      const int32_t p = ipin.Get();
      nposx = 4.0f * static_cast<float>(p) + 10.0f;
      // The share of the way from the tip back to the fixed outer end: 0 at the tip, 1 at the far
      // end. With the tip at -8, pin 0 lies at 1 - 10 / 18 = 0.44, so there the pick runs higher
      // than at its tip.
      const float along = 1.0f - nposx.Get() / (10.0f - ndepth.Get());
      if (p <= iselected.Get()) {
        nposy = (6.0f - nheight.Get()) * along + nheight.Get() - 3.0f;
        // The same line drawn with the raw lift instead of the smoothed one. SetPinHeight uses it
        // to tell a hard push against a set pin from a light touch.
        nunsmoothedposy = (6.0f - Property(kPickLift).Get()) * along + Property(kPickLift).Get() - 3.0f;
      } else {
        // Pins deeper than the tip are not touched by the pick. The limit just below then lifts
        // this value to the rest offset.
        nposy = -1000.0f;
        nunsmoothedposy = -1000.0f;
      }
      if (p != iselected.Get()) {
        // The rest offset is -2, so a pin of height 4 that the tip is not under settles at 2. The
        // pin under the tip is left out, since its height comes from the line plus nextra.
        nposy = std::max(nposy.Get(), -2.0f);
        nunsmoothedposy = std::max(nunsmoothedposy.Get(), -2.0f);
      }
      // Only the pin under the tip gets an extra push, and it grows as the pick levels out: 1.4 at
      // a slope of 0.3 and 2 at a slope of 0. A full lift then gives 6 - 3 + 2 = 5, enough to
      // bring even a pin of height 1.5 past the shear line.
      nextra = p == iselected.Get() ? 2.0f * (1.0f - nangle.Get()) : 0.0f;
      // After the first blocked pin the remaining pins are left alone in this pass, since the pass
      // is repeated with a lower pick anyway. The springs below are still updated for all of them.
      if (!tbreak.Get()) {
        bool blocked = false;
        HANDLER_CALL_FOR(blocked, kSetPinHeight, p, nposy.Get() + nextra.Get(), nunsmoothedposy.Get() + nextra.Get());
        tbreak = blocked;
      }
      const EntityRef spring = Property(kSpringList)[p].Get();
      // The spring hangs on the key pin, so its world height changes as the pin moves, and the
      // bone's offset is worked out from that height on each pass.
      vpos = Vector(NodeRead(spring, kWorldPosProperty).y + 385.0f, 0.0f, 0.0f);
      Quat orient = qorient.Get();
      HANDLER_ASK(orient, spring, kGetBoneControlledLocalOrient, 2);
      // The bone's present rotation is read and handed back unchanged, so the message below alters
      // only the position.
      qorient = orient;
      HANDLER_SEND(spring, kSetBoneLocalPosAndOrient, 2, vpos.Get(), qorient.Get(), false);
    }
    if (tbreak.Get()) {
      // A blocked tip also loses this frame's depth movement, which keeps the pick from sliding
      // under a set pin it cannot pass.
      nv2x = nlastv2x.Get();
      nprefheight = nprefheight.Get() - 0.01f;
    }
    tdoit = tbreak.Get() && nprefheight.Get() > 0.0f;
  }
}

// The set button, the shear test, the prompt, all pins set.
StateActive::Next StateActive::TestPins() {
  const int32_t count = Property(kCurrentSegmentCount).Get();
  bool pressed = false;
  this->Ask(pressed, InputCtrlEntity(), inputctrl::kIsPlayerButtonPressed, Property(kPlayerInputId).Get(), kButtonSetPin);
  if (Abandoned()) return kNextFrame;
  tpressed = pressed;
  tfound = false;
  tfoundunfixed = false;
  for (ipintotest = 0; ipintotest.Get() < count; ipintotest = ipintotest.Get() + 1) {
    const int32_t p = ipintotest.Get();
    // Must run after MovePick, as it reads the red pin heights that PinPass has just written.
    nselpos = NodeRead(Property(kPinPartsList)[p][1].Get(), kLocalPos).y;
    if (std::fabs(nselpos.Get() - nshearheight.Get()) >= kShearWindow) continue;
    tfound = true;
    // The prompt needs a pin that is not yet set and whose key pin has stopped falling. The press
    // below does not ask for this.
    if (!Property(kPinSetList)[p].Get() && Property(kKeyPinSpeedList)[p].Get() == 0.0f) tfoundunfixed = true;
    // One press sets every pin whose red pin is in the window at that moment, whether or not the
    // tip is under it. A pin that is already set is simply parked again.
    if (tpressed.Get()) {
      this->Call(kPinFixed, p);
      if (Abandoned()) return kNextFrame;
    }
  }
  Prompt();
  // A single unset pin turns the result false. A count of 0 never enters the loop, so such a lock
  // opens at once.
  tunlock = true;
  for (i = 0; i.Get() < count; i = i.Get() + 1) tunlock = tunlock.Get() && Property(kPinSetList)[i.Get()].Get();
  return tunlock.Get() ? kUnlock : kGoOn;
}

void StateActive::Prompt() {
  const EntityRef prompt = Property(kSetPinButton).Get();
  const float dt = FrameStep();
  if (tfoundunfixed.Get() && !tpulsating.Get()) {
    tpulsating = true;
    nfadesign = 1.0f;
  } else if (!tfoundunfixed.Get()) {
    tpulsating = false;
  }
  const float o = NodeRead(prompt, kOpacity);
  if (!tpulsating.Get()) {
    // Fades out from whatever opacity the pulse had reached; from full this takes about 0.36
    // seconds.
    NodeWrite(prompt, kOpacity, std::max(o - 2.8f * dt, 0.0f));
    return;
  }
  NodeWrite(prompt, kTextSlotIndex, kSetPinTextSlot);
  // The exact comparison works because the Clamp below returns 1.0 itself at the top. The pulse
  // turns down there and up again below 0.5, so each half takes about 0.28 seconds at 1.8 a
  // second.
  if (o == 1.0f) {
    nfadesign = -1.0f;
  } else if (o < 0.5f) {
    nfadesign = 1.0f;
  }
  NodeWrite(prompt, kOpacity, Clamp(o + nfadesign.Get() * 1.8f * dt, 0.0f, 1.0f));
}

// The frame's end: setting (or the failure), giving up, the cheat.
StateActive::Next StateActive::Buttons() {
  const EntityRef input = InputCtrlEntity();
  const int32_t player = Property(kPlayerInputId).Get();
  // TestPins has already set the pins for this press; what follows is only the answer to the
  // player. With no red pin in the window the press counts as a failure and releases all pins set
  // so far.
  if (tpressed.Get()) {
    if (tfound.Get()) {
      const EntityRef shaker = Property(kShakerCtrl).Get();
      if (shaker.Get()) {
        const EntityRef sound = Property(kSoundLockPin).Get();
        int32_t voice = 0;
        if (sound.Get()) this->Ask(voice, sound, sounddef::kPlayPos, Vector(0.0f, 0.0f, 0.0f));
        if (Abandoned()) return kNextFrame;
        this->Send(shaker, kPinInPlace);
      }
    } else {
      this->Call(kReleaseAllPins);
    }
    if (Abandoned()) return kNextFrame;
  }
  bool back = false;
  this->Ask(back, input, inputctrl::kIsPlayerButtonPressed, player, kButtonMenuBack);
  if (Abandoned()) return kNextFrame;
  if (back) {
    this->Send(input, inputctrl::kEatButtonPressed, kButtonMenuBack);
    if (Abandoned()) return kNextFrame;
    // Giving up goes through the controller's own message, so the back button and an outside
    // sender of the message take the same path through OnDeactivate.
    this->Send(EntityRef(Self()), kDeactivateLockpick);
    if (Abandoned()) return kNextFrame;
  }
  // With the cheat on, the select button leads straight to StateUnlock whatever the pins are
  // doing. The same button also shows the tutorial while it is held.
  if (!Property(kCheatUnlock).Get()) return kGoOn;
  bool select = false;
  this->Ask(select, input, inputctrl::kIsPlayerButtonPressed, player, kButtonMenuSelect);
  if (Abandoned() || !select) return kGoOn;
  this->Send(input, inputctrl::kEatButtonPressed, kButtonMenuSelect);
  if (Abandoned()) return kNextFrame;
  return kUnlock;
}

// The lock opens: the set sound, the cylinder turned past 1 radian (the
// open-lock and failure sounds once 0.2 s in), the trigger told.
struct StateUnlock : M::Block<StateUnlock>, LockScene<StateUnlock> {
  SCRIPT_LOCAL(float, norient);
  SCRIPT_LOCAL(bool, topenplayed);
  SCRIPT_LOCAL(float, nopenplaytime);
  int Body() {
    int32_t voice = 0;
    SCRIPT_BEGIN;
    if (Property(kSoundLockPin).Get().Get()) {
      SCRIPT_ASK(voice, Property(kSoundLockPin).Get(), sounddef::kPlayPos, Vector(0.0f, 0.0f, 0.0f));
    }
    norient = 0.0f;
    topenplayed = false;
    // Counts down in real time from the start of the state. At the default turn speed of 5 the
    // cylinder passes 1 radian after about 0.2 seconds too, so a faster kUnlockTurnSpeed ends the
    // loop before these sounds have played.
    nopenplaytime = 0.2f;
    while (true) {
      nopenplaytime = nopenplaytime.Get() - FrameStep();
      if (nopenplaytime.Get() < 0.0f && !topenplayed.Get()) {
        topenplayed = true;
        SCRIPT_DO(PlayOpenSounds());
      }
      // The angle is applied before it grows, so the first frame shows the cylinder still at 0 and
      // the last angle written is never above 1.
      SCRIPT_CALL(kSetCylinderOrient, norient.Get());
      norient = norient.Get() + Property(kUnlockTurnSpeed).Get() * FrameStep();
      if (norient.Get() > 1.0f) break;
      SCRIPT_WAIT_FRAME();
    }
    // Has to go out before the block ends, since StateInactive later clears both the trigger and
    // the activator.
    SCRIPT_SEND(Property(kCurrentUseTrigger).Get(), kLockUnlocked, Property(kCurrentActivator).Get());
    SCRIPT_END_BLOCK(StateUnlock);
    SCRIPT_END;
  }
  void PlayOpenSounds() {
    const Vector at = NodeRead(Property(kPinRoot).Get(), kWorldPosProperty);
    int32_t voice = 0;
    if (Property(kSoundOpenLock).Get().Get()) HANDLER_ASK(voice, Property(kSoundOpenLock).Get(), sounddef::kPlayPos, at);
    if (Property(kSoundFailure).Get().Get()) HANDLER_ASK(voice, Property(kSoundFailure).Get(), sounddef::kPlayPos, at);
  }
  void OnReset() { HANDLER_ENTER_STATE(StateInactive); }
};

int StateActive::Body() {
  // Written anew in each frame before it is read, so nothing depends on its value across
  // SCRIPT_WAIT_FRAME.
  Next next = kGoOn;
  SCRIPT_BEGIN;
  SCRIPT_DO(Enter());
  while (true) {
    SCRIPT_DO(next = ReadInput());
    // When ReadInput answers kNextFrame, the pick, the pins and the buttons all stand still, but
    // the wait below is still reached, so the loop never spins within one frame.
    if (next == kGoOn) {
      SCRIPT_DO(MovePick());
      SCRIPT_DO(next = TestPins());
      // StateUnlock takes the place of this block instead of running inside it, so when it ends,
      // control goes back to StateSceneChange just as after giving up.
      if (next == kUnlock) SCRIPT_REPLACE_BLOCK(StateActive, StateUnlock);
      SCRIPT_DO(next = Buttons());
      if (next == kUnlock) SCRIPT_REPLACE_BLOCK(StateActive, StateUnlock);
    }
    SCRIPT_WAIT_FRAME();
  }
  SCRIPT_END;
}

// An attempt from the fade into the lock scene to the fade back.
struct StateSceneChange : M::Block<StateSceneChange>, LockScene<StateSceneChange> {
  SCRIPT_LOCAL(EntityRef, escenefadectrl);
  SCRIPT_LOCAL(float, nangle);
  SCRIPT_LOCAL(Quat, q);
  SCRIPT_LOCAL(int32_t, iplayer);
  SCRIPT_LOCAL(EntityRef, eplayercamera);
  // The game camera from before the attempt. It is a script local because both the closing steps
  // and OnExit need it long after it was read.
  SCRIPT_LOCAL(EntityRef, eoldcamera);
  SCRIPT_LOCAL(int32_t, imetadevice);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    int32_t mode = 0;
    bool done = false;
    SCRIPT_BEGIN;
    q = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    SCRIPT_CALL_FOR(mode, projectlib::kGetGameMode);
    escenefadectrl = mode == kGameModeCoop ? Property(kScreenFadeCoop).Get() : Property(kScreenFade).Get();
    Property(kActiveCamera) = mode == kGameModeCoop ? Property(kCameraCoop).Get() : Property(kCamera).Get();
    SetLockpickCamera(Property(kActiveCamera).Get());
    SCRIPT_SEND(Property(kCurrentActivator).Get(), characterroot::kPlaySpecificAnim, Property(kCurrentAlignPivot).Get(),
                EntityRef(), EntityRef(), kAnimLockpickStart);
    SCRIPT_CALL(kInitializeRedPins);
    NodeWrite(Property(kSetPinButton).Get(), kOpacity, 0.0f);
    NodeWrite(Property(kPick).Get(), kLocalPos, Vector(-5.0f, -1.25f, 0.5f));
    // The pick at rest under the first pin, with height and depth both 0: (6 - 0) / (10 - 0) =
    // 0.6, the same slope that PinPass works out.
    nangle = 0.6f;
    NodeWrite(Property(kPick).Get(), kLocalOrient, AboutZ(-nangle.Get()));
    SCRIPT_WAIT_FRAME();
    // Input stays off until the lock is in view, so presses made during the fade cannot reach the
    // mini-game.
    SCRIPT_SEND(InputCtrlEntity(), inputctrl::kSetInputEnabledForPlayer, Property(kPlayerInputId).Get(), false);
    SCRIPT_SEND(NodePlayerCtrl(Property(kCurrentActivator).Get()), playerctrl::kLockPlayer, EntityRef(Self()));
    SCRIPT_SEND(escenefadectrl.Get(), screenfadectrl::kFadeIn);
    while (true) {
      // Without a fade controller the wait counts as done from the start; otherwise this loop
      // would never end. The three later fade loops use the same guard.
      done = !escenefadectrl.Get().Get();
      SCRIPT_ASK(done, escenefadectrl.Get(), screenfadectrl::kIsFadedIn);
      if (done) break;
      SCRIPT_WAIT_FRAME();
    }
    // The HUD, the camera and the lock scene are changed only now, with the fade fully in, so the
    // player does not see the switch.
    SCRIPT_SEND(PlayerManagerEntity(), playermanager::kDisableHUDKorvane, EntityRef(Self()));
    iplayer = Property(kPlayerInputId).Get();
    SCRIPT_ASK(eplayercamera, PlayerManagerEntity(), playermanager::kGetCameraByPlayerId, iplayer.Get());
    // Copies the player's own viewport to the lock camera, so the mini-game appears in the same
    // part of the screen that the player's view had.
    SCRIPT_CALL(cameralib::kCopyViewportSettings, eplayercamera.Get(), Property(kActiveCamera).Get());
    eoldcamera = NodeRead(BuiltinValueOf(kSceneValue), cameralib::kSceneGameCamera);
    NodeWrite(BuiltinValueOf(kSceneValue), cameralib::kSceneGameCamera, Property(kActiveCamera).Get());
    imetadevice = MetaDeviceOf(iplayer.Get());
    SCRIPT_CALL(projectlib::kRecursiveSetTextSlotParams, Property(kHudRoot).Get(), imetadevice.Get());
    SCRIPT_CALL(projectlib::kRecursiveSetViewportCamera, Property(kHudRoot).Get(),
                NodeRead(Property(kActiveCamera).Get(), kUseViewport) ? Property(kActiveCamera).Get() : EntityRef());
    // The mode is asked for again because it is a plain local and not a SCRIPT_LOCAL, so its
    // earlier value cannot be counted on after the waits above.
    SCRIPT_CALL_FOR(mode, projectlib::kGetGameMode);
    ShowLock(mode == kGameModeCoop);
    // An opened lock leaves the cylinder turned, so it is set upright before the next attempt is
    // shown.
    SCRIPT_CALL(kSetCylinderOrient, 0.0f);
    for (i = 0; i.Get() < Property(kPinPartsList).Get().Size(); i = i.Get() + 1) {
      // Gives each pin a first step towards its own height with no pick under it. The answer is
      // not needed; done is written again before the next fade loop reads it.
      SCRIPT_CALL_FOR(done, kSetPinHeight, i.Get(), 0.0f, 0.0f);
    }
    SCRIPT_SEND(escenefadectrl.Get(), screenfadectrl::kFadeOut);
    while (true) {
      done = !escenefadectrl.Get().Get();
      SCRIPT_ASK(done, escenefadectrl.Get(), screenfadectrl::kIsFadedOut);
      if (done) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_SEND(InputCtrlEntity(), inputctrl::kSetInputEnabledForPlayer, Property(kPlayerInputId).Get(), true);
    NodeEnable(Property(kGfxEffect).Get(), true);
    // Returns when StateActive ends, or StateUnlock in its place. Opening the lock and giving up
    // therefore share all the closing steps below.
    SCRIPT_CALL_LATENT(StateActive);
    SCRIPT_SEND(Property(kCurrentActivator).Get(), characterroot::kPlaySpecificAnim, Property(kCurrentAlignPivot).Get(),
                EntityRef(), EntityRef(), kAnimLockpickEnd);
    SCRIPT_SEND(InputCtrlEntity(), inputctrl::kSetInputEnabledForPlayer, Property(kPlayerInputId).Get(), false);
    SCRIPT_SEND(escenefadectrl.Get(), screenfadectrl::kFadeIn);
    while (true) {
      done = !escenefadectrl.Get().Get();
      SCRIPT_ASK(done, escenefadectrl.Get(), screenfadectrl::kIsFadedIn);
      if (done) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_SEND(PlayerManagerEntity(), playermanager::kEnableHUDKorvane, EntityRef(Self()));
    NodeEnable(Property(kLockRoot).Get(), false);
    // Once the scene has its old camera back, the test in OnExit no longer holds, so the camera
    // and the HUD are not restored a second time.
    NodeWrite(BuiltinValueOf(kSceneValue), cameralib::kSceneGameCamera, eoldcamera.Get());
    SetLockpickCamera(EntityRef());
    SCRIPT_SEND(escenefadectrl.Get(), screenfadectrl::kFadeOut);
    while (true) {
      done = !escenefadectrl.Get().Get();
      SCRIPT_ASK(done, escenefadectrl.Get(), screenfadectrl::kIsFadedOut);
      if (done) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_SEND(NodePlayerCtrl(Property(kCurrentActivator).Get()), playerctrl::kUnlockPlayer, EntityRef(Self()));
    SCRIPT_SEND(InputCtrlEntity(), inputctrl::kSetInputEnabledForPlayer, Property(kPlayerInputId).Get(), true);
    SCRIPT_ENTER_STATE(StateInactive);
    SCRIPT_END;
  }
  int32_t MetaDeviceOf(int32_t player) {
    const EntityRef input = InputCtrlEntity();
    return input.Get() ? PropertyOf(input, inputctrl::kPlayerMetaDevice)[player].Get() : inputlib::kMetaDeviceNone;
  }
  // The background and help button laid out, the lock
  // shown with the pins and springs of this lock.
  void ShowLock(bool coop) {
    const EntityRef background = Property(kBackground).Get();
    Vector size = NodeRead(background, kSpriteSizeProperty);
    size.x = Property(kBackgroundWidth).Get();
    NodeWrite(background, kSpriteSizeProperty, size);
    NodeWrite(Property(kHelpButton).Get(), kLeftAnchor, coop ? 0.15f : 0.075f);
    Vector offset = NodeRead(background, kSpriteOffsetProperty);
    offset.x = kBackgroundOffsetX;
    NodeWrite(background, kSpriteOffsetProperty, offset);
    NodeEnable(Property(kLockRoot).Get(), true);
    const int32_t count = Property(kCurrentSegmentCount).Get();
    const EntityList pins = Property(kPinList).Get();
    // With 5 segments pins 0 to 4 show and the rest are hidden; the springs below follow the same
    // rule.
    for (int32_t p = 0; p < pins.Size(); ++p) NodeEnable(pins[p].Get(), p < count);
    const EntityList springs = Property(kSpringList).Get();
    for (int32_t s = 0; s < springs.Size(); ++s) {
      NodeEnable(springs[s].Get(), s < count);
      NodeWrite(springs[s].Get(), kRunFrameUpdate, s < count);
    }
    const Vector p = NodeRead(Property(kPinRoot).Get(), kLocalPos);
    // Puts the back piece behind the last pin in use: 4 units per pin and 2 more, so 5 pins place
    // it 22 units behind the pin root.
    NodeWrite(Property(kCylinderBack).Get(), kLocalPos, Vector(p.x - 4.0f * static_cast<float>(count) - 2.0f, p.y, p.z));
  }
  // Left early (a reset) while the game camera and the hidden HUD are the
  // mini-game's: both go back, so the player is not stranded in the lock.
  void OnExit() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    const EntityRef active = Property(kActiveCamera).Get();
    // The comparison tells whether the exit came between the two camera changes. Before the first
    // and after the second there is nothing to put back.
    if (!active.Get() || NodeRead(scene, cameralib::kSceneGameCamera).Get() != active.Get()) return;
    NodeWrite(scene, cameralib::kSceneGameCamera, eoldcamera.Get());
    HANDLER_SEND(PlayerManagerEntity(), playermanager::kEnableHUDKorvane, EntityRef(Self()));
  }
  void OnReset() { HANDLER_ENTER_STATE(StateInactive); }
};

// Fills in the attempt's properties and only then starts the scene change, which reads them from
// its first steps on. A hero without a player controller is turned away before anything is stored.
void StateInactive::OnActivate(int32_t iSegmentCount, EntityRef eUseTrigger, EntityRef ePinSetup, EntityRef eActivator,
                EntityRef eAlignPivot) {
  const EntityRef playerCtrl = NodePlayerCtrl(eActivator);
  if (!playerCtrl.Get()) {
    // Nobody to lock or to give the input back to: the trigger may be used again.
    FormLogLine("LockpickCtrl: the activator has no player controller, the attempt is refused");
    HANDLER_SEND(eUseTrigger, kReactivate);
    return;
  }
  int32_t inputId = Property(kPlayerInputId).Get();
  HANDLER_ASK(inputId, playerCtrl, playerctrl::kGetPlayerInputId);
  Property(kPlayerInputId) = inputId;
  const int32_t pins = std::min(Property(kPinList).Get().Size(), kPinSlots);
  // Limits the count to the pins the model really has: 12 segments with ten pins become 10, and a
  // negative number becomes 0.
  Property(kCurrentSegmentCount) = std::min(std::max(iSegmentCount, 0), pins);
  Property(kCurrentUseTrigger) = eUseTrigger;
  Property(kCurrentActivator) = eActivator;
  Property(kCurrentAlignPivot) = eAlignPivot;
  HANDLER_ASK(iheightlist, ePinSetup, triggerusefragment::kReturnHeightList);
  // A short answer keeps the default heights of the slots it leaves out.
  const int32_t given = std::min(iheightlist.Get().Size(), kPinSlots);
  // The setup gives heights as whole numbers of half units, so 7 becomes 3.5, which selects the
  // seventh red pin model of the segment.
  for (i = 0; i.Get() < given; i = i.Get() + 1) Property(kPinHeightList)[i.Get()] = iheightlist[i.Get()].Get() * 0.5f;
  HANDLER_ENTER_STATE(StateSceneChange);
}

// --- The root: start-up, menus, pause-free handlers.

struct Root : M::Block<Root>, LockScene<Root> {
  SCRIPT_LOCAL(EntityRef, emodel);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityList, epinlist);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  int Body() {
    SCRIPT_BEGIN;
    epinlist.Clear();
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Find(const EntityRef& under, const char* name) {
    EntityRef found;
    if (under.Get()) this->Ask(found, under, kFindNodeMessage, ScriptText(name));
    return found;
  }
  // The order matters here. The springs must be listed before BuildPins, which looks them up by
  // pin index, and the front and back pieces must be added before and after it, so that the
  // segment list runs from front to back.
  void OnInitializeLocal() {
    const auto& holder = projectlib::kLockpickCtrl;
    PropertyRef<EntityRef>(ProjectLib::GetLibraryEntity(), holder.GetModule(), holder.GetIndex()) = EntityRef(Self());
    const EntityRef self(Self());
    Property(kShakerCtrl) = Find(self, "ShakerCtrl");
    NodeWrite(Property(kCamera).Get(), kGfxNodeProperty, Property(kGfxEffect).Get());
    NodeWrite(Property(kCameraCoop).Get(), kGfxNodeProperty, Property(kGfxEffect).Get());
    const EntityRef events = LibraryValue(gameeventlib::kGameEventCtrl);
    // The event leads to OnGameEvent, which sends this controller a reset, so an attempt does not
    // outlive the scene it runs in.
    HANDLER_SEND(events, gameeventctrl::kRegisterGameEventListener, kSceneDeactivating, self);
    const EntityRef pinRoot = Property(kPinRoot).Get();
    for (EntityRef pin = NodeFirstChild(pinRoot); pin.Get(); pin = NodeNextSibling(pin)) Property(kPinList).PushBack(pin);
    const EntityRef springs = Find(NodeRead(pinRoot, kLogicalParentProperty), "Springs");
    for (EntityRef s = NodeFirstChild(springs); s.Get(); s = NodeNextSibling(s)) Property(kSpringList).PushBack(s);
    Property(kCylinderSegmentList).PushBack(Find(Property(kCylinderFront).Get(), "cam_start"));
    BuildPins();
    Property(kBackground) = Find(self, "BG");
    // Kept so that ShowLock can put the width back at each attempt, whatever the sprite's width
    // has become since.
    Property(kBackgroundWidth) = NodeRead(Property(kBackground).Get(), kSpriteSizeProperty).x;
    Property(kHelpButton) = Find(self, "LockPickHelpButton");
    Property(kCylinderSegmentList).PushBack(Find(Property(kCylinderBack).Get(), "cam_end"));
    Property(kCheatUnlock) = Builtin(kGetConfigTruthBuiltin, ScriptText("cheat_unlock"));
    Property(kSetPinButton) = Find(self, "LockPinInputButton");
    for (float h : kDefaultHeights) Property(kPinHeightList).PushBack(h);
    NodeEnable(Property(kLockRoot).Get(), false);
  }
  // Per pin model its segment, its key pin ("pin_start") with the
  // spring hung below it, its speeds and its set flag.
  void BuildPins() {
    const EntityList pins = Property(kPinList).Get();
    i = 0;
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_.Get() < pins.Size();
         _forinlistvarindex0_ = _forinlistvarindex0_.Get() + 1) {
      emodel = pins[_forinlistvarindex0_.Get()].Get();
      Property(kCylinderSegmentList).PushBack(Find(emodel.Get(), "cam_middle"));
      epinlist.Clear();
      const EntityRef start = Find(emodel.Get(), "pin_start");
      epinlist.PushBack(start);
      const EntityRef spring = Property(kSpringList)[i.Get()].Get();
      // Parented with a zero offset, the spring moves with the key pin by itself; only its bone
      // needs setting during play.
      NodeWrite(spring, kTransformParent, start);
      NodeWrite(spring, kLocalPos, Vector(0.0f, 0.0f, 0.0f));
      i = i.Get() + 1;
      epinlist.PushBack(EntityRef());
      const int32_t n = Property(kPinPartsList).Size();
      Property(kPinPartsList).Resize(n + 1);
      Property(kPinPartsList)[n].PushBack(start);
      // An empty place for the red pin, which InitializeRedPins fills in. SetPinHeight ignores a
      // pin with fewer than two parts, so the entry must exist from the start.
      Property(kPinPartsList)[n].PushBack(EntityRef());
      Property(kRedPinSpeedList).PushBack(0.0f);
      Property(kKeyPinSpeedList).PushBack(0.0f);
      Property(kPinSetList).PushBack(false);
    }
  }
  void OnInitializeExternal() {
    HANDLER_SEND(LibraryValue(menulib::kMenuCtrl), menuctrl::kRegisterListener, EntityRef(Self()));
    HANDLER_ENTER_STATE(StateInactive);
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    // Passed on as a reset message and not handled here, so that whichever state is active answers
    // it with its own OnReset.
    if (iEventId == kSceneDeactivating) HANDLER_SEND(EntityRef(Self()), kReset);
  }
  void OnMenuWindowOpened(EntityRef) {
    // Stops the script while a menu is open, so the pins and the pick stay as they are until
    // OnMenuWindowClosed turns it on again.
    PropertyOf(EntityRef(Self()), kRunScriptProperty) = false;
    Property(kMenuWindowOpen) = true;
    NodeEnable(Property(kHudRoot).Get(), false);
  }
  void OnMenuWindowClosed(EntityRef, bool tStackEmpty) {
    // Closing one of several stacked windows changes nothing; only the last one lets the mini-game
    // go on.
    if (!tStackEmpty) return;
    PropertyOf(EntityRef(Self()), kRunScriptProperty) = true;
    Property(kMenuWindowOpen) = false;
    NodeEnable(Property(kHudRoot).Get(), !Property(kPaused).Get());
  }
  void OnSetCylinderOrient(float nOrient) { HANDLER_CALL(kSetCylinderOrient, nOrient); }
};

// ReadPCInput uses the AI library's curve, so that function is entered as a private member of this
// module, with the entry's module pointed at LockpickCtrl instead of the library.
ScriptMemberEntry SharedHalfBell() {
  static const ScriptLocalDecl kLocals[] = {{"t2", "number"}};
  ScriptMemberEntry entry = Function(ailib::kHalfBell, kLocals, kAccessPrivate);
  entry.module = LockpickCtrl::Anchor();
  return entry;
}

// These tables give the names and types of the functions' script locals for registration. The C++
// bodies above use their own variables, so a change there does not alter a table.
const ScriptLocalDecl kRedPinLocals[] = {{"k", "integer"}, {"j", "integer"}, {"t", "number"}, {"echild", "entity"}};
const ScriptLocalDecl kOrientLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kSetPinHeightLocals[] = {
    {"tbreak", "truth"},        {"nupperpinheight", "number"}, {"nwantedpos", "number"},
    {"nwantedposlower", "number"}, {"nprevpos", "number"},      {"nprevposupper", "number"},
    {"tallowsound", "truth"},   {"noldwanted", "number"},      {"nvolume", "number"},
    {"tallowsound", "truth"},   {"noldwanted", "number"},      {"nvolume", "number"}};
const ScriptLocalDecl kReleaseLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kPinFixedLocals[] = {{"nupperpinheight", "number"}};

}  // namespace lockpickctrl

// The numbers beside the entries are their places in the list, so an entry added in the middle
// shifts all that follow. The two PIN_TYPES values match the places in a kPinPartsList pair: 0 for
// the key pin found as "pin_start" and 1 for the other part.
Script* RegisterLockpickCtrlScript(int moduleIndex) {
  using namespace lockpickctrl;
  return RegisterScriptModule<LockpickCtrl>(
      ScriptModuleHeader("LockpickCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                               // 0
          On<&Root::OnMenuWindowOpened>(menuctrl::kMenuWindowOpened),                      // 1
          On<&Root::OnMenuWindowClosed>(menuctrl::kMenuWindowClosed),                      // 2
          On<&Root::OnSetCylinderOrient>(kSetCylinderOrientMsg),                           // 3
          StateBlock<StateInactive>("StateInactive", kAccessPrivate),                      // 4
          On<&StateInactive::OnReset>(kReset),                                             // 5
          On<&StateInactive::OnActivate>(kActivateLockpick),                               // 6
          StateBlock<StateSceneChange>("StateSceneChange", kAccessPrivate),                // 7
          On<&StateSceneChange::OnReset>(kReset),                                          // 8
          StateBlock<StateActive>("StateActive", kAccessPrivate),                          // 9
          On<&StateActive::OnReset>(kReset),                                               // 10
          On<&StateActive::OnDeactivate>(kDeactivateLockpick),                             // 11
          On<&StateActive::OnPause>(kPauseLockpick),                                       // 12
          On<&StateActive::OnUnpause>(kUnpauseLockpick),                                   // 13
          On<&StateActive::OnGetClosestSegmentCenterPos>(kGetClosestSegmentCenterPos),     // 14
          StateBlock<StateUnlock>("StateUnlock", kAccessPrivate),                          // 15
          On<&StateUnlock::OnReset>(kReset),                                               // 16
          Function(kInitializeRedPins, kRedPinLocals, kAccessPrivate),                     // 17
          Function(kSetCylinderOrient, kOrientLocals, kAccessPrivate),                     // 18
          Function(kSetPinHeight, kSetPinHeightLocals, kAccessPrivate),                    // 19
          Function(kReleaseAllPins, kReleaseLocals, kAccessPrivate),                       // 20
          Function(kPinFixed, kPinFixedLocals, kAccessPrivate),                            // 21
          SharedHalfBell(),                                                                // 22
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),                               // 23
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                           // 24
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                     // 25
      },
      {{"PIN_TYPES", "PIN_TYPE_START", 0}, {"PIN_TYPES", "PIN_TYPE_END", 1}});
}
