// AnimationCtrlVG (module 388): AnimationCtrl with the game's visibility,
// importance and speed gates, the track queries of paired animations and
// interactions, the ragdoll hand-over messages and flight shaping, the pelvis
// actor at start and the terminate message.
#include "game/animationcontrol/animationctrlvg_qrx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/animationcontrol/animationctrlroot.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationslot_qrx.h"
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/animationcontrol/behavioranimation_qrx.h"
#include "game/characterbody/charactervisual_qrx.h"
#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/boss/underbosslib_qrx.h"
#include "game/common/stublibraries.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace animationctrlvg {

// Filled by InitLocal with the ragdoll actor that carries the "Pelvis" bone. It keeps its earlier
// value when the controller is disabled, the model or ragdoll has the wrong type, or the bone has
// no actor.
const V::Property<EntityRef> kPelvisActor{ScriptPropertyId{0x40b71087u}, nullptr, nullptr, 3};  // 59 _epelvisactor
const V::Property<bool> kPelvisStationary{ScriptPropertyId{0x273a010du}, "false", nullptr, 3};  // 60 _tpelvisstationary
const V::Property<float> kStationaryTimer{"_nstationarytimer:number", "0.000000", nullptr, 3};  // 61
// True when this controller is not the one its character root names as its animation controller.
// IsShownOrClose works it out on its first run, and the visibility, action and overlay rules then
// branch on it.
const V::Property<bool> kIsHead{"_tishead:truth", nullptr, nullptr, 3};  // 62
// Marks kIsHead as decided. Once true, a later change of the root or of its controller no longer
// alters the choice, unless this flag is cleared too.
const V::Property<bool> kHeadSet{"_theadset:truth", "false", nullptr, 3};  // 63
const V::Property<float> kStationaryTimeLimit{"m_nstationarytimelimit:number", "0.100000", "control=slider|min=0.0|max=5.0|category=PhysicalAnimation|caption=Stationary Time Limit", 3};  // 64
const V::Property<float> kMaxDeltaPos{"m_nmaxdeltapos:number", "0.002000", "control=slider|min=0.0|max=0.1|category=PhysicalAnimation|caption=Max Delta Pos", 3};  // 65
// Index into the animation library's class list. InitExternal checks its range before use, so a
// negative or too large id leads to no class and not to a bad read.
const V::Property<int32_t> kAnimationClassId{"m_ianimationclassid:integer", "0", "control=autodropdown|items=CHARACTER_ANIMATIONS|caption=Animation class id", 3};  // 66
// The base factor that GetGameSpecificSpeedFactor returns as it stands outside rage mode and
// multiplies by a rage speed inside it.
const V::Property<float> kCharacterSpeed{ScriptPropertyId{0x70ccf27au}, "1.000000", "control=slider|min=0.0|max=2.0|caption=Character Speed", 3};  // 67 m_ncharacterspeed
const V::Property<Vector> kOffset{ScriptPropertyId{0x1aa7f33fu}, "0.000000 5.000000 0.000000", nullptr, 3};  // 68 _voffset
const V::Property<Quat> kOrientation{ScriptPropertyId{0x563fbf09u}, "0.000000 0.000000 0.000000 0.000000", nullptr, 3};  // 69 _qorientation
const V::Property<Quat> kUprightBasisOrient{"_quprightbasisorient:quaternion", nullptr, nullptr, 3};  // 70
const V::Property<Quat> kRagdollPelvisOrientation{"_qragdollpelvisorientation:quaternion", nullptr, nullptr, 3};  // 71
// World position of the pelvis actor at the moment InitLocal found it. It is written together with
// kPelvisActor and not refreshed in this file.
const V::Property<Vector> kPelvisStartPos{ScriptPropertyId{0xd18e9200u}, nullptr, nullptr, 3};  // 72 _vpelvisstartpos
// The last result of IsShownOrClose. AllowOverlayTransitions and the velocity query read this
// stored value and do not ask the cameras again, so it is as fresh as the last call of
// IsShownOrClose.
const V::Property<bool> kShownOrClose{ScriptPropertyId{0xfb4a9072u}, nullptr, nullptr, 3};  // 73 _tshownorclose
// Set by IsShownOrClose for character types 0 and 1, and left false for a head controller. It must
// be set before MainForcedShown runs, because that function reads it twice.
const V::Property<bool> kIsHero{ScriptPropertyId{0x7fae036fu}, nullptr, nullptr, 3};  // 74 _tishero
// This frustum flag and the next are cleared and refilled at the start of each IsShownOrClose.
// HeadShown reads them from here and does not ask the cameras a second time.
const V::Property<bool> kInGameCameraFrustum{ScriptPropertyId{0x09183e74u}, nullptr, nullptr, 3};  // 75 _tingamecamerafrustum
const V::Property<bool> kInAdditionalCameraFrustum{ScriptPropertyId{0x09183eb4u}, nullptr, nullptr, 3};  // 76 _tinadditionalcamerafrustum
// The owner of the last debug-tool object that woke the physical animation. OnCollisionCallback
// compares against it so that repeated contacts with the same object do nothing.
const V::Property<EntityRef> kLastCollisionOwner{ScriptPropertyId{0x0df4f380u}, nullptr, nullptr, 3};  // 77 _elastcollisionowner

namespace {

using namespace animationctrl;
using namespace animationgraph;

// The character model's root and the root's parts and flags, by name.
const ScriptNamedProperty<EntityRef> kModelCharacterRoot{"m_eCharacterRoot:entity"};
// Read for two purposes: to tell a main controller from a head, and to reach the partner's
// controller when a hero in slave mode forces it to update.
const ScriptNamedProperty<EntityRef> kRootAnimationCtrl{"m_eAnimationCtrl:entity"};
const ScriptNamedProperty<EntityRef> kRootCharacterDef{"m_eCharacterDef:entity"};
const ScriptNamedProperty<EntityRef> kRootVisual{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kRootPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kRootLogic{"m_eLogic:entity"};
// A value of 0 or less counts as a reason to keep animating in MainForcedShown, so a character
// without health left is not dropped for being out of sight.
const ScriptNamedProperty<float> kRootHealth{"m_nHealth:number"};
// Only its relation to 1 matters here: above 1, GetGameSpecificSpeedFactor picks one of the two
// uber speeds, otherwise the enemy speed.
const ScriptNamedProperty<float> kRootUberDamageFactor{"m_tInRageUberDamageFactor:number"};
const ScriptNamedProperty<EntityRef> kRootAttackTarget{"m_eAttackTarget:entity"};
const ScriptNamedProperty<bool> kRootIsPlaceHolder{"m_tIsPlaceHolder:truth"};
// The root's target position, its interaction target and the partner that
// threw it (the flight's partner).
const ScriptNamedProperty<Vector> kRootTargetPos{"m_vOverrideHeadingPos:vector"};
// Read from the partner, not from the thrown character. When set, its world position takes the
// place of the partner's target position in ShapeFlight.
const ScriptNamedProperty<EntityRef> kRootInteractTarget{"m_eOverrideHeadingEntity:entity"};
const ScriptNamedProperty<EntityRef>& kRootFlightPartner = characterroot::kThrower;
// The logic's state last reported as started; the capsule's teleport time and update flag.
const ScriptNamedProperty<EntityRef> kLogicCurAnimState{"m_eCurAnimState:entity"};
// Compared with the world's game time, so both must run on the same clock for the half second
// after a teleport to be measured correctly.
const ScriptNamedProperty<float> kPhysicsTeleportTime{"m_nTeleportTime:number"};
const ScriptNamedProperty<bool> kPhysicsUpdated{"m_tPhysicsUpdated:truth"};
// CharacterSpecialDef's rage uber speeds.
const ScriptNamedProperty<float> kUberAnimationSpeed{"m_nrageuberanimationspeed:number"};
const ScriptNamedProperty<float> kUberEnemySpeed{"m_nrageuberenemyspeed:number"};
const ScriptNamedProperty<float> kUberCoopSpeed{"m_nrageubercoopspeed:number"};
// The scene root's cameras and what a camera answers of an entity.
const ScriptNamedProperty<EntityRef> kGameCamera{"gameCamera:entity"};
const ScriptNamedProperty<EntityRef> kAdditionalCamera1{"additionalCamera1:entity"};
constexpr ScriptMessage<bool(EntityRef)> kInFrustum{"inFrustum(entity):truth"};
constexpr ScriptMessage<float(EntityRef)> kDistanceTo{"distanceTo(entity):number"};
// AnimBlendSource: the slot it plays. ArticulatedBody: the actor of a pivot.
const ScriptNamedProperty<EntityRef> kAnimSlotProperty{"animSlot:entity"};
constexpr ScriptMessage<int32_t(int32_t)> kGetActorIndexFromPivotIndex{"GetActorIndexFromPivotIndex(integer):integer"};
// A physics world's gravity (WorldLib's physics simulation is one).
const ScriptNamedProperty<Vector> kGravityProperty{"gravity:vector"};
// AnimationStateVG's "Special handling".
const ScriptNamedProperty<int32_t> kSpecialHandling{"m_ispecialhandling:integer"};

// CHARACTER_TYPES, GAME_MODES, ANIMATION_VALUE, CONTROL_ACTION_TYPES, ANIMATION_SPECIAL_CASE.
const int32_t kKorvane = 0;
// Types 0 and 1 are the ones IsShownOrClose treats as heroes. A hero's main controller is shown
// wherever the cameras look.
const int32_t kBrannock = 1;
const int32_t kUnderboss = 25;
const int32_t kGameModeCoop = 3;
const int32_t kValueSpeed = 1;
const int32_t kActionOneFrame = 14;
// The value of a state's special handling that makes the ragdoll hand-over shape the flight. Other
// values leave the ragdoll's velocity as the inherited code set it.
const int32_t kFlyToSpecialTarget = 2;
// Visibility distances (metres) and the time after a teleport (seconds).
const float kHeadDistance = 9.0f;
// The next distances pair with conditions in CloseTo: in the frustum up to 40, with updated
// physics up to 4, and without any condition up to 2. The comparisons are strict, so exactly 2
// metres no longer counts as close by itself.
const float kSeenDistance = 40.0f;
const float kMovingDistance = 4.0f;
const float kCloseDistance = 2.0f;
const float kAfterTeleport = 0.5f;
const float kSpeedThreshold = 0.01f;
// Starting value for a camera distance. It is larger than the limits used here, so a missing
// camera or an unanswered question fails the distance tests.
const float kFarAway = 1.0e30f;
// Flight speeds (m/s), the ballistic aim above the target and the steering gates.
const float kFlightSpeed = 9.0f;
const float kBigFlightSpeed = 5.0f;
const float kAimAbove = 2.0f;
// Added speed per metre of horizontal distance for the ballistic throw. At 10 metres the throw
// starts at 10 * 0.7 + 9 = 16 m/s.
const float kThrowSpeedPerMetre = 0.7f;
const float kMinSteerDistance = 1.0f;
const float kPartnerSteerDistance = 1.5f;
// Cosine of the largest angle that is still steered, about 72.5 degrees. A flight further off than
// that, or one going backwards, keeps its velocity.
const float kMinSteerAlignment = 0.3f;
const char* const kDebugToolObjectName = "CreatedByDebugCameraTool";

const Vector kZero(0.0f, 0.0f, 0.0f);
const Quat kIdentity(0.0f, 0.0f, 0.0f, 1.0f);
// Marks a partner without a target position. ShapeFlight compares it with ==, so code that wants
// to say "no target" has to write exactly these three values.
const Vector kNoTarget(-10000.0f, -10000.0f, -10000.0f);

// Compares the entities behind the references. Two empty references are the same, so a collision
// between two actors without owners also counts as a collision with itself.
bool Same(const EntityRef& a, const EntityRef& b) { return a.Get() == b.Get(); }
Vector Flat(const Vector& v) { return Vector(v.x, 0.0f, v.z); }
// A vector of length 0 stays zero and is not divided by its length. SteerToTarget relies on this:
// a zero direction gives a dot product of 0, which fails the alignment test.
Vector Normalized(const Vector& v) {
  const float length = v.Length();
  return length > 0.0f ? v * (1.0f / length) : kZero;
}
// (0, 0, 1) turned by the normalised q; a quaternion of length 0 gives zero.
Vector Forward(const Quat& q) { return q.LengthSquared() > 0.0f ? q.Rotate(Vector(0.0f, 0.0f, 1.0f)) : kZero; }

// What the type's own code reads of its controller, its banks and its character.
template <typename Context>
struct VGReads {
  // Held by reference, so a VGReads must not outlive the controller context it was made from. The
  // code here uses it as a temporary within one expression.
  const Context& c;
  // Top tests this first and reads the bank only if it exists, which keeps the index inside the
  // list. Bank 0 is the main one and bank 1 the override one.
  bool HasBank(int32_t index) const { return c.Property(kBankStructList).Size() > index; }
  // The top page of a bank; false when the bank or the page is missing.
  bool Top(int32_t bank, PageStruct* page) const { return HasBank(bank) && TopPage(Reads(c).Bank(bank), page); }
  // The main blend source: the first source of the first layer of the main top page.
  EntityRef MainBlendSource() const {
    // Each level can be missing: bank, page, layer or source. All of them lead to an empty
    // reference, which the track queries below turn into a duration of 0, a zero vector or the
    // identity orientation.
    PageStruct page;
    if (!Top(0, &page) || page.AnimLayerStructList().Size() == 0) return EntityRef();
    const AnimLayerStruct layer = page.AnimLayerStructList()[0];
    const ScriptList<EntityRef> sources = layer.eBlendSourceList();
    return sources.Size() > 0 ? sources[0].Get() : EntityRef();
  }
  // Goes from the controller's character model to the root entity named on it. The character and
  // its root are different entities: distances are asked for the character, while health, visual
  // and logic are read from the root.
  EntityRef Root() const { return c.PropertyOf(c.Property(kCharacter).Get(), kModelCharacterRoot).Get(); }
  int32_t CharacterType(const EntityRef& root) const {
    return c.PropertyOf(c.PropertyOf(root, kRootCharacterDef).Get(), characterdef::kCharacterType).Get();
  }
};
template <typename Context>
VGReads<Context> VG(const Context& c) {
  return VGReads<Context>{c};
}

// Whether the character model runs the character visual's script.
template <typename Context>
bool ModelHasVisualScript(Context& c) {
  // Starts at false, so a missing character, an unanswered message or an abandoned handler all
  // count as having no visual script.
  bool has = false;
  const EntityRef character = c.Property(kCharacter);
  if (character.Get()) c.Ask(has, character, kHasScriptMessage, "charactervisual");
  return has && !c.Abandoned();
}
// The message to the character root's visual, when the model runs its script.
template <typename Context>
void TellVisual(Context& c, const ScriptMessage<void()>& message) {
  // The test comes first because the message is known only to the visual's script. Characters
  // without it go through the hand-over with the inherited steps alone.
  if (ModelHasVisualScript(c)) c.Send(c.PropertyOf(VG(c).Root(), kRootVisual).Get(), message);
}

// --- The replaced and added plain functions.

struct VGFunctions : V::Functions<VGFunctions> {
  void IsImportantActionPending(ScriptReply<bool> out);
  void IsShownOrClose(ScriptReply<bool> out);
  void AllowOverlayTransitions(ScriptReply<bool> out);
  void GetGameSpecificSpeedFactor(ScriptReply<float> out);
  void TimeStamp(ScriptReply<ScriptText> out);
  // This member and the next add nothing of their own and hand the call on to the body behind the
  // same function name.
  void PostUpdate() { CallBody(kPostUpdate); }
  void PreCharacterTransferToRagdollControl() { CallBody(kPreCharacterTransferToRagdollControl); }
  void CharacterTransferToRagdollControl();
  void PreCharacterTransferToAnimationControl();
  void CharacterTransferToAnimationControl();
  void InitLocal();
  void InitExternal();
  void AnnotateAxis(Vector, Quat, float) {}
  void ATan2(ScriptReply<float> out, float nY, float nX);

  // The steps of the members above.
  bool Enabled() { return PropertyOf(EntityRef(Self()), kGlobalEnabledProperty).Get(); }
  float CameraDistance(const EntityRef& camera);
  bool CameraSees(const EntityRef& camera);
  bool HeadShown(const EntityRef& gameCamera, const EntityRef& additionalCamera);
  bool MainForcedShown(const EntityRef& root);
  bool CloseTo(const EntityRef& camera, bool inFrustum, bool physicsUpdated);
  void ShapeFlight(EntityRef root, EntityRef partner);
  void ThrowOntoTarget(const Vector& target, float speed);
  void SteerToTarget(const Vector& target, EntityRef root, EntityRef partner, float speed);
};
using F = VGFunctions;
constexpr ScriptFunctionRef<&F::IsImportantActionPending> kVGIsImportantActionPending{"IsImportantActionPending():truth"};
constexpr ScriptFunctionRef<&F::IsShownOrClose> kVGIsShownOrClose{"IsShownOrClose():truth"};
constexpr ScriptFunctionRef<&F::AllowOverlayTransitions> kVGAllowOverlayTransitions{"AllowOverlayTransitions():truth"};
constexpr ScriptFunctionRef<&F::GetGameSpecificSpeedFactor> kVGGetGameSpecificSpeedFactor{"GetGameSpecificSpeedFactor():number"};
constexpr ScriptFunctionRef<&F::TimeStamp> kVGTimeStamp{"TimeStamp():string"};
constexpr ScriptFunctionRef<&F::PostUpdate> kVGPostUpdate{"PostUpdate()"};
constexpr ScriptFunctionRef<&F::PreCharacterTransferToRagdollControl> kVGPreCharacterTransferToRagdollControl{"PreCharacterTransferToRagdollControl()"};
constexpr ScriptFunctionRef<&F::CharacterTransferToRagdollControl> kVGCharacterTransferToRagdollControl{"CharacterTransferToRagdollControl()"};
constexpr ScriptFunctionRef<&F::PreCharacterTransferToAnimationControl> kVGPreCharacterTransferToAnimationControl{"PreCharacterTransferToAnimationControl()"};
constexpr ScriptFunctionRef<&F::CharacterTransferToAnimationControl> kVGCharacterTransferToAnimationControl{"CharacterTransferToAnimationControl()"};
constexpr ScriptFunctionRef<&F::InitLocal> kVGInitLocal{"InitLocal()"};
constexpr ScriptFunctionRef<&F::InitExternal> kVGInitExternal{"InitExternal()"};
constexpr ScriptFunctionRef<&F::AnnotateAxis> kAnnotateAxis{"AnnotateAxis(vPos:vector,qOrient:quaternion,nTime:number)"};
constexpr ScriptFunctionRef<&F::ATan2> kATan2{"ATan2(nY:number,nX:number):number"};

// --- Start-up.

void F::InitLocal() {
  if (!Enabled()) return;
  CallBody(kInitLocal);
  // The inherited body can abandon the handler or switch the controller off. Only after this test
  // are the character and the ragdoll read, so they are the values that body left behind.
  if (Abandoned() || !Enabled()) return;
  const EntityRef character = Property(kCharacter);
  const EntityRef ragdoll = Property(kRagdoll);
  bool isCharacter = false, isBody = false;
  if (character.Get()) HANDLER_ASK(isCharacter, character, kIsOfTypeMessage, "Character");
  if (ragdoll.Get()) HANDLER_ASK(isBody, ragdoll, kIsOfTypeMessage, "ArticulatedBody");
  // Both types are needed: the bone index is asked of a "Character" and its actor of an
  // "ArticulatedBody". With either one wrong the pelvis properties stay untouched.
  if (!isCharacter || !isBody) return;
  // Bone and actor indices are different numberings, so the bone index is first translated by the
  // ragdoll. Both start at -1, which means that an unanswered question or an unknown bone ends in
  // the range test below and not in a read from the list.
  int32_t bone = -1;
  HANDLER_ASK(bone, character, kGetBoneIndexMessage, "Pelvis");
  int32_t actor = -1;
  if (bone >= 0) HANDLER_ASK(actor, ragdoll, kGetActorIndexFromPivotIndex, bone);
  const ScriptList<EntityRef> actors = PropertyOf(ragdoll, kActorsProperty);
  if (actor < 0 || actor >= actors.Size()) return;
  const EntityRef pelvis = actors[actor].Get();
  Property(kPelvisActor) = pelvis;
  Property(kPelvisStartPos) = PropertyOf(pelvis, kWorldPosProperty).Get();
}

// An id outside the class registry leaves the controller without a class.
void F::InitExternal() {
  if (!Enabled()) return;
  const ScriptList<EntityRef> classes = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationClassList);
  const int32_t id = Property(kAnimationClassId);
  // The class is set before the inherited start-up runs, so that body already finds it. With 5
  // classes, ids 0 to 4 pick one, while -1 or 5 leave the reference empty.
  Property(kAnimationClass) = id >= 0 && id < classes.Size() ? classes[id].Get() : EntityRef();
  CallBody(kInitExternal);
  if (Abandoned()) return;
  // The pelvis starts out as stationary, value 1. OnCollisionCallback later sets the same value to
  // 0 when a debug-tool object hits the character. It is set last, after the inherited body, so
  // that body cannot overwrite it.
  HANDLER_CALL(animationlib::kSetAnimationValue, EntityRef(Self()), kPelvisStationaryValue, 1.0f);
}

// --- Mechanical members.

// The world clock: whole game seconds (three digits at least) and the frame within the second.
void F::TimeStamp(ScriptReply<ScriptText> out) {
  // The clamp keeps the conversion to a 32-bit integer in range and negative times at 0. The
  // longest possible text also fits the buffer of 40. At 7.9 seconds and frame 5 the result is
  // "007:05".
  const float t = std::min(std::max(WorldLibGameTime(), 0.0f), 999999999.0f);
  const int32_t frame = std::max(WorldLibGameFramesThisSecond(), 0);
  char text[40];
  std::snprintf(text, sizeof(text), "%03d:%02d", static_cast<int32_t>(std::floor(t)), frame);
  out = ScriptText(text);
}

// Builds the angle from the ratio of the absolute values and then restores the quadrant: nX
// decides between a and pi - a, nY gives the sign. For nY = 1 and nX = -1, a is pi/4 and the
// result 3*pi/4; for nY = -1 and nX = -1 it is -3*pi/4.
void F::ATan2(ScriptReply<float> out, float nY, float nX) {
  const float sign = nY > 0.0f ? 1.0f : -1.0f;
  const float pi = 3.14159265f;
  // Handled apart because the ratio below would divide by zero. The result is a quarter turn with
  // the sign of nY, where an nY of 0 takes the negative sign.
  if (nX == 0.0f) {
    out = sign * pi * 0.5f;
    return;
  }
  const float a = std::atan(std::fabs(nY / nX));
  out = sign * (nX > 0.0f ? a : pi - a);
}

// --- Visibility, importance and speed.

float F::CameraDistance(const EntityRef& camera) {
  // The distance is asked from the camera to the character model, not to its root. Without a
  // camera the far value remains, so callers need no test of their own.
  float d = kFarAway;
  if (camera.Get()) Ask(d, camera, kDistanceTo, Property(kCharacter).Get());
  return d;
}
bool F::CameraSees(const EntityRef& camera) {
  bool seen = false;
  if (camera.Get()) Ask(seen, camera, kInFrustum, Property(kCharacter).Get());
  return seen;
}

// A head needs both the frustum and a distance below 9 metres, from either camera. It uses none of
// the forced reasons of a main controller. The frustum flags must already be filled by
// IsShownOrClose.
bool F::HeadShown(const EntityRef& gameCamera, const EntityRef& additionalCamera) {
  if (Property(kInGameCameraFrustum).Get() && CameraDistance(gameCamera) < kHeadDistance) return true;
  if (Abandoned() || !additionalCamera.Get()) return false;
  return Property(kInAdditionalCameraFrustum).Get() && CameraDistance(additionalCamera) < kHeadDistance;
}

// The reasons a main controller is animated whatever the cameras see, in order.
bool F::MainForcedShown(const EntityRef& root) {
  // The state comes from the character's logic and not from this controller's banks: it is the one
  // last reported as started. An absolute animation keeps running unseen.
  const EntityRef started = PropertyOf(PropertyOf(root, kRootLogic).Get(), kLogicCurAnimState).Get();
  if (PropertyOf(started, kIsAbsoluteAnimation).Get()) return true;
  bool lodAllowed = true;
  const EntityRef visual = PropertyOf(root, kRootVisual);
  // The answer starts as true, so a root without a visual does not force anything. A visual that
  // refuses level of detail makes the character count as shown.
  if (visual.Get()) Ask(lodAllowed, visual, charactervisual::kIsLodAllowed);
  if (Abandoned() || !lodAllowed) return true;
  const EntityRef physics = PropertyOf(root, kRootPhysics);
  // For half a second after a teleport the character is animated wherever it is. With a teleport
  // at 10.0, a call at 10.4 still returns true and one at 10.6 goes on to the next reason.
  if (physics.Get() && WorldLibGameTime() - PropertyOf(physics, kPhysicsTeleportTime).Get() < kAfterTeleport) return true;
  const EntityRef partner = Property(kAnimationPartner);
  // This is a side effect, not a reason. A hero in slave mode raises the partner controller's
  // force flag, which that controller reads at the end of this same function. It runs only if the
  // reasons above did not return first, so moving them changes when the partner is kept alive.
  if (Property(kIsHero).Get() && Property(kSlaveBlendSource).Get().Get() && partner.Get() &&
      !PropertyOf(partner, kRootIsPlaceHolder).Get()) {
    PropertyOf(PropertyOf(partner, kRootAnimationCtrl).Get(), kForceUpdate) = true;
  }
  float speed = 0.0f;
  // The speed comes from the controller's animation values, so a character that is moving faster
  // than 0.01 keeps animating off screen.
  CallFor(speed, animationlib::kGetAnimationValue, EntityRef(Self()), kValueSpeed);
  if (Abandoned() || speed > kSpeedThreshold) return true;
  if (VG(*this).CharacterType(root) == kUnderboss || Property(kIsHero).Get()) return true;
  return PropertyOf(root, kRootHealth).Get() <= 0.0f || Property(kForceUpdate).Get();
}

// Three ways to pass, each with a smaller distance and a weaker condition. At 30 metres the
// character must be in the frustum; at 3 metres behind the camera updated physics is enough; at
// 1.5 metres nothing else is asked.
bool F::CloseTo(const EntityRef& camera, bool inFrustum, bool physicsUpdated) {
  const float d = CameraDistance(camera);
  return (inFrustum && d < kSeenDistance) || (physicsUpdated && d < kMovingDistance) || d < kCloseDistance;
}

// Clears the stored flags, finds out once whether this is a head, fills the frustum flags, and
// then decides by HeadShown or by MainForcedShown followed by CloseTo. The order matters, because
// the helpers read the flags from the properties. If a call abandons the handler on the way, the
// stored result stays false.
void F::IsShownOrClose(ScriptReply<bool> out) {
  Property(kShownOrClose) = false;
  Property(kIsHero) = false;
  Property(kInGameCameraFrustum) = false;
  Property(kInAdditionalCameraFrustum) = false;
  const EntityRef root = VG(*this).Root();
  if (!Property(kHeadSet).Get()) {
    // A controller without a root also becomes a head, because it cannot be the root's own
    // controller. The decision is stored at the first call, so the root should be linked by then.
    Property(kIsHead) = !(root.Get() && Same(PropertyOf(root, kRootAnimationCtrl).Get(), EntityRef(Self())));
    Property(kHeadSet) = true;
  }
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  const EntityRef gameCamera = PropertyOf(scene, kGameCamera);
  const EntityRef additionalCamera = PropertyOf(scene, kAdditionalCamera1);
  Property(kInGameCameraFrustum) = CameraSees(gameCamera);
  if (additionalCamera.Get()) Property(kInAdditionalCameraFrustum) = CameraSees(additionalCamera);
  bool result = false;
  if (Property(kIsHead).Get()) {
    result = HeadShown(gameCamera, additionalCamera);
  } else {
    const int32_t type = VG(*this).CharacterType(root);
    // Must come before MainForcedShown, which treats heroes as shown and lets them force their
    // partner.
    Property(kIsHero) = type == kKorvane || type == kBrannock;
    result = MainForcedShown(root);
    // The distance tests cost further questions to the cameras and are skipped once a forced
    // reason has been found. The second camera is asked only if the first one did not already
    // settle it.
    if (!result && !Abandoned()) {
      const bool updated = PropertyOf(PropertyOf(root, kRootPhysics).Get(), kPhysicsUpdated).Get();
      result = CloseTo(gameCamera, Property(kInGameCameraFrustum).Get(), updated);
      if (!result && additionalCamera.Get()) {
        result = CloseTo(additionalCamera, Property(kInAdditionalCameraFrustum).Get(), updated);
      }
    }
  }
  // Leaves before anything is stored, so an answer pieced together from unfinished calls does not
  // reach kShownOrClose or the caller.
  if (Abandoned()) return;
  Property(kShownOrClose) = result;
  out = result;
}

// A head reports nothing pending. For a main controller either a pending action of type 14 or a
// forced animation in its animation data is enough.
void F::IsImportantActionPending(ScriptReply<bool> out) {
  if (Property(kIsHead).Get()) {
    out = false;
    return;
  }
  bool pending = false;
  HANDLER_CALL_FOR(pending, animationlib::kIsAnimationActionPending, EntityRef(Self()), kActionOneFrame);
  out = pending || PropertyOf(Property(kAnimationData).Get(), animationdata::kForceAnimation).Get().Get() != nullptr;
}

void F::AllowOverlayTransitions(ScriptReply<bool> out) {
  const EntityRef root = VG(*this).Root();
  // All parts must hold: a main controller, shown at the last visibility check, and either a hero
  // or a character with an attack target. The stored flags are used, so IsShownOrClose has to run
  // first for a current answer.
  out = !Property(kIsHead).Get() && Property(kShownOrClose).Get() &&
        (Property(kIsHero).Get() || PropertyOf(root, kRootAttackTarget).Get().Get() != nullptr);
}

void F::GetGameSpecificSpeedFactor(ScriptReply<float> out) {
  const float base = Property(kCharacterSpeed);
  const EntityRef root = VG(*this).Root();
  const EntityRef library(CharacterLib::GetLibraryEntity());
  // Without a root or outside rage mode the base speed is returned alone, so the special
  // definition is read only when its speeds are needed.
  if (!root.Get() || !PropertyOf(library, characterlib::kInRageMode).Get()) {
    out = base;
    return;
  }
  const EntityRef special = PropertyOf(library, characterlib::kCharacterSpecialDef);
  float factor = PropertyOf(special, kUberEnemySpeed);
  // The enemy speed is the default in rage mode. A root whose factor is above 1 takes the co-op or
  // the ordinary uber speed instead, depending on the game mode. With a base of 1.2 and a chosen
  // speed of 0.5 the result is 0.6.
  if (PropertyOf(root, kRootUberDamageFactor).Get() > 1.0f) {
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    factor = mode == kGameModeCoop ? PropertyOf(special, kUberCoopSpeed).Get() : PropertyOf(special, kUberAnimationSpeed).Get();
  }
  out = factor * base;
}

// --- Ragdoll hand-over.

void F::PreCharacterTransferToAnimationControl() {
  // The inherited step runs first and the visual hears of it afterwards. The three overrides of
  // the hand-over keep this order, so the visual reacts to a controller that has already done its
  // part.
  CallBody(kPreCharacterTransferToAnimationControl);
  if (!Abandoned()) TellVisual(*this, charactervisual::kPreTransferToAnimationControl);
}

void F::CharacterTransferToAnimationControl() {
  CallBody(kCharacterTransferToAnimationControl);
  if (!Abandoned()) TellVisual(*this, charactervisual::kStartTransferToAnimationControl);
}

void F::CharacterTransferToRagdollControl() {
  CallBody(kCharacterTransferToRagdollControl);
  // For a model without the visual's script the override ends here. The slave source is then not
  // cleared by this function and no flight is shaped.
  if (Abandoned() || !ModelHasVisualScript(*this)) return;
  EntityRef state;
  HANDLER_CALL_FOR(state, kGetAnimationStateEntityFn);
  const EntityRef root = VG(*this).Root();
  const ScriptList<EntityRef> behaviors = PropertyOf(state, kBehaviorList);
  // Only the state's first behavior decides whether the ragdoll is driven. Without a state or
  // behaviors neither the root nor the visual is told, but the slave source is still cleared
  // below.
  if (state.Get() && behaviors.Size() > 0) {
    const bool driven = PropertyOf(behaviors[0].Get(), behavioranimation::kAllBonesSelected).Get();
    if (driven) HANDLER_SEND(root, characterroot::kRagdollDriven);
    HANDLER_SEND(PropertyOf(root, kRootVisual).Get(), charactervisual::kStartTrasferToRagdoll, driven);
  }
  // The ragdoll takes over the pose, so slave mode ends here. This happens before the flight test,
  // so it also applies to states that do not throw the character.
  Property(kSlaveBlendSource) = EntityRef();
  const EntityRef partner = Property(kAnimationPartner);
  if (!state.Get() || !partner.Get() || PropertyOf(state, kSpecialHandling).Get() != kFlyToSpecialTarget) return;
  HANDLER_DO(ShapeFlight(root, partner));
}

// A thrown character flies at the speed of its size towards its partner's target.
void F::ShapeFlight(EntityRef root, EntityRef partner) {
  // Recorded before a target is looked for, so the root knows its thrower even if the flight
  // itself is left unchanged.
  PropertyOf(root, kRootFlightPartner) = partner;
  bool big = false;
  if (root.Get()) HANDLER_ASK(big, root, characterroot::kIsBig);
  const float speed = big ? kBigFlightSpeed : kFlightSpeed;
  Vector target = PropertyOf(partner, kRootTargetPos);
  const EntityRef interact = PropertyOf(partner, kRootInteractTarget);
  // The interaction target wins over the plain position, unless it is this controller itself. Its
  // position is read once, now, so a target that moves later is not followed.
  if (interact.Get() && !Same(interact, EntityRef(Self()))) target = PropertyOf(interact, kWorldPosProperty).Get();
  const EntityRef ragdoll = Property(kRagdoll);
  // With nothing to aim at, the body keeps its direction and only its speed changes: the turn is 0
  // and the scale is speed / length. A mean velocity of 3 m/s and a wanted speed of 9 give a
  // factor of 3.
  if (target == kNoTarget) {
    Vector mean = kZero;
    HANDLER_CALL_FOR(mean, characterlib::kGetRagdollMeanVelocity, ragdoll);
    // A ragdoll at rest has no direction to keep.
    if (mean.Length() > 0.0f) HANDLER_CALL(characterlib::kRotateAndScaleRagdollVelocity, ragdoll, 0.0f, speed / mean.Length());
    return;
  }
  // The arc is used only while the underboss platform is active and the partner is not aiming at
  // this very character. Other throws are steered within the horizontal plane.
  if (UnderbossLibPlatformActive() && !Same(interact, Property(kCharacter).Get())) {
    ThrowOntoTarget(target, speed);
  } else {
    SteerToTarget(target, root, partner, speed);
  }
}

// A ballistic arc onto a point two metres above the target: every actor
// keeps its motion relative to the others, the mean becomes the arc's start.
void F::ThrowOntoTarget(const Vector& target, float) {
  const Vector d = target - PropertyOf(Property(kCharacter).Get(), kWorldPosProperty).Get();
  const float length = Flat(d).Length();
  // With the target straight above or below there is no horizontal direction, and the division in
  // the next step would be by zero. The velocity then stays as it is.
  if (length == 0.0f) return;
  const Vector h = Flat(d) * (1.0f / length);
  // The arc's speed grows with the distance and does not use the size-based speed of the caller,
  // so big and small characters fly alike here.
  const float speed = length * kThrowSpeedPerMetre + kFlightSpeed;
  const Vector gravity = PropertyOf(WorldLibPhysicsSimulation(), kGravityProperty);
  float angle = 0.0f;
  // The angle is computed for the horizontal distance and a height raised by 2 metres. Gravity's y
  // is negated, so a downward pull is passed as a positive number.
  HANDLER_CALL_FOR(angle, mathlib::kCalcProjectileAngle, length, d.y + kAimAbove, speed, -gravity.y);
  // The horizontal direction has length 1, so cosine and sine of the angle give a unit vector and
  // the product has exactly the wanted speed. At 16 m/s and an angle of 30 degrees this is about
  // 13.9 along the ground and 8 upward.
  const Vector fly = Vector(h.x * std::cos(angle), std::sin(angle), h.z * std::cos(angle)) * speed;
  const EntityRef ragdoll = Property(kRagdoll);
  Vector mean = kZero;
  HANDLER_CALL_FOR(mean, characterlib::kGetRagdollMeanVelocity, ragdoll);
  const Vector diff = fly - mean;
  const ScriptList<EntityRef> actors = PropertyOf(ragdoll, kActorsProperty);
  for (int32_t i = 0; i < actors.Size(); ++i) {
    const EntityRef actor = actors[i].Get();
    // The same difference is added to each actor. Setting all of them to the arc's velocity would
    // remove the body's own tumbling, while this moves only the mean.
    PropertyOf(actor, kLinearVelocityProperty) = PropertyOf(actor, kLinearVelocityProperty).Get() + diff;
  }
}

// Turns the flight towards the target and brings it to the flight speed,
// when it already goes roughly that way.
void F::SteerToTarget(const Vector& target, EntityRef root, EntityRef partner, float speed) {
  const EntityRef ragdoll = Property(kRagdoll);
  Vector mean = kZero;
  HANDLER_CALL_FOR(mean, characterlib::kGetRagdollMeanVelocity, ragdoll);
  Vector dir = target - PropertyOf(PropertyOf(root, kRootVisual).Get(), kWorldPosProperty).Get();
  const float len = dir.Length();
  // Measured in three dimensions from the character's visual, before the vectors are flattened.
  // Height therefore counts for this gate but not for the heading below.
  if (len < kMinSteerDistance) return;
  if (len < kPartnerSteerDistance) {
    // Close to the target the line from the partner to the target replaces the body's own offset.
    // Only x and z are exchanged, since y is dropped by the flattening anyway.
    const Vector fromPartner = target - PropertyOf(PropertyOf(partner, kRootVisual).Get(), kWorldPosProperty).Get();
    dir.x = fromPartner.x;
    dir.z = fromPartner.z;
  }
  const Vector n = Normalized(Flat(dir));
  const Vector r2 = Normalized(Flat(mean));
  const float alignment = n.Dot(r2);
  // Written as a negated comparison so that a value that is not a number is refused as well.
  // Passing it also proves that the mean velocity is not zero, which the division at the end
  // depends on.
  if (!(alignment > kMinSteerAlignment)) return;
  // Rounding can push the product of two unit vectors slightly above 1, where acos has no result,
  // hence the limit.
  float turn = std::acos(std::min(alignment, 1.0f));
  // acos gives only the size of the turn, so the cross product supplies the side. Flying along z,
  // (0, 1) in x and z, towards (0.6, 0.8) gives an alignment of 0.8, a cross product of -0.6 and
  // so a positive turn of about 0.64 radians.
  if (r2.x * n.z - r2.z * n.x > 0.0f) turn = -turn;
  HANDLER_CALL(characterlib::kRotateAndScaleRagdollVelocity, ragdoll, turn, speed / mean.Length());
}

// --- The root block and the handlers.

struct VGRoot : V::Block<VGRoot> {
  // The top-level list is built here and handed out as a copy.
  SCRIPT_LOCAL(ScriptList<EntityRef>, eanimlist);
  // The body does no work of its own. It keeps waiting so that the block, and with it the
  // handlers, stays live until OnTerminate ends it.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // The main blend source's duration, play time and track samples.
  EntityRef Main() const { return VG(*this).MainBlendSource(); }
  float Duration(const EntityRef& source) {
    float d = 0.0f;
    if (source.Get()) Ask(d, source, kGetDurationMessage);
    return d;
  }
  // The play position is a fraction of the animation, while the track questions take a time, so it
  // is multiplied by the duration. A position of 0.25 in an animation of 2 seconds gives 0.5.
  float Now(const EntityRef& source) { return PropertyOf(source, kPlayPosProperty).Get() * Duration(source); }
  // A missing source or a negative track gives the zero vector. This is what lets callers pass on
  // the -1 of InteractTrack unchecked; Orient does the same with the identity.
  Vector Pos(const EntityRef& source, int32_t track, float t) {
    Vector v = kZero;
    if (source.Get() && track >= 0) Ask(v, source, kGetTrackPosAtGivenTimeMessage, track, t);
    return v;
  }
  Quat Orient(const EntityRef& source, int32_t track, float t) {
    Quat q = kIdentity;
    if (source.Get() && track >= 0) Ask(q, source, kGetTrackOrientAtGivenTimeMessage, track, t);
    return q;
  }
  // The "interact" track of the source's slot; -1 without a project slot or the bone.
  int32_t InteractTrack(const EntityRef& source) {
    // The slot's type is asked before its interact index is read, because that property belongs to
    // AnimationSlotVG. A plain slot ends as track -1.
    const EntityRef slot = PropertyOf(source, kAnimSlotProperty);
    bool projectSlot = false;
    if (slot.Get()) Ask(projectSlot, slot, kIsOfTypeMessage, "AnimationSlotVG");
    return projectSlot ? PropertyOf(slot, animationslotvg::kInteractIndex).Get() : -1;
  }

  // Slave mode and the root-track queries.
  void OnGotoSlaveModeState(EntityRef eAnimState, EntityRef eTempBlendSrc) {
    // Without an animation class the request is ignored completely, so the controller does not
    // enter slave mode. Otherwise the source is stored before the state is forced, so the forced
    // change already finds the controller in slave mode.
    if (!Property(kAnimationClass).Get().Get()) return;
    Property(kSlaveBlendSource) = eTempBlendSrc;
    HANDLER_CALL(kForceToState, eAnimState, -1.0f, -1.0f);
  }
  void OnIsInSlaveMode(ScriptReply<bool> out) { out = Property(kSlaveBlendSource).Get().Get() != nullptr; }
  void OnReturnSlaveNode(ScriptReply<EntityRef> out) { out = Property(kSlaveBlendSource).Get(); }
  void OnGetSlaveAlignment(ScriptReply<Quat> out) { out = kIdentity; }
  void OnGetSlavePosOffset(ScriptReply<Vector> out) {
    const EntityRef b = Main();
    // Track 0 at the current time minus its start gives the movement since the animation began. A
    // missing source makes both terms zero, and so the result.
    out = Pos(b, 0, Now(b)) - Pos(b, 0, 0.0f);
  }
  void OnGetSlavePosAtTime(ScriptReply<Vector> out, float ntime) {
    const EntityRef b = Main();
    out = Pos(b, 0, ntime) - Pos(b, 0, 0.0f);
  }
  void OnGetDeltaMovementAtTime(ScriptReply<Vector> out, float nValue) {
    const EntityRef b = Main();
    // Takes a time on the animation's own clock and measures from now to there; the next handler
    // takes a time span from now. At 0.5 seconds, the value 0.8 here asks for the same movement as
    // 0.3 there.
    out = Pos(b, 0, nValue) - Pos(b, 0, Now(b));
  }
  void OnGetDeltaMovementAtDeltaTime(ScriptReply<Vector> out, float nValue) {
    const EntityRef b = Main();
    const float now = Now(b);
    out = Pos(b, 0, now + nValue) - Pos(b, 0, now);
  }
  void OnGetInteractInitialPos(ScriptReply<Vector> out) {
    const EntityRef b = Main();
    out = Pos(b, InteractTrack(b), 0.0f);
  }
  void OnGetInteractPos(ScriptReply<Vector> out, float nPlayPos) {
    const EntityRef b = Main();
    // This query and its orientation counterpart take a play position from 0 to 1, unlike the
    // movement queries above, which take times. Hence the multiplication by the duration.
    out = Pos(b, InteractTrack(b), nPlayPos * Duration(b));
  }
  void OnGetInteractInitialOrient(ScriptReply<Quat> out) {
    const EntityRef b = Main();
    out = Orient(b, InteractTrack(b), 0.0f);
  }
  void OnGetInteractOrient(ScriptReply<Quat> out, float nPlayPos) {
    const EntityRef b = Main();
    out = Orient(b, InteractTrack(b), nPlayPos * Duration(b));
  }
  void OnGetDeltaRotationAtPlaypos(ScriptReply<float> out, float nPlayPos);
  void OnGetMainStateMainBlendsource(ScriptReply<EntityRef> out) { out = Main(); }
  void OnGetMainStateTimeplayed(ScriptReply<float> out) {
    PageStruct page;
    out = VG(*this).Top(0, &page) ? page.nPlayedTime().Get() : 0.0f;
  }
  void OnGetMainStatePlaypos(ScriptReply<float> out) {
    PageStruct page;
    out = VG(*this).Top(0, &page) ? page.nPlayPos().Get() : 0.0f;
  }
  // The animation time reached, in game time at the source's speed (0 at speed 0).
  void OnGetMainBlendsourceTime(ScriptReply<float> out) {
    const EntityRef b = Main();
    const float speed = PropertyOf(b, kSpeedFactorProperty).Get();
    // Example: 1 second into the animation at speed factor 2 gives 0.5 seconds of game time. Speed
    // 0 is answered with 0 to avoid the division.
    out = speed != 0.0f ? Now(b) / speed : 0.0f;
  }
  void OnGetListOfTopLevelAnims(ScriptReply<ScriptList<EntityRef>> out, bool tOverrideState) {
    // The list is a block member that survives between calls, so it has to be emptied first. With
    // no page to read, the caller then gets an empty list and not the previous answer.
    eanimlist.Clear();
    PageStruct page;
    if (VG(*this).Top(tOverrideState ? 1 : 0, &page)) {
      const ScriptList<AnimLayerStruct> layers = page.AnimLayerStructList();
      for (int32_t i = 0; i < layers.Size(); ++i) {
        const ScriptList<EntityRef> sources = layers[i].Get().eBlendSourceList();
        for (int32_t k = 0; k < sources.Size(); ++k) eanimlist.PushBack(sources[k].Get());
      }
    }
    out = eanimlist.Get();
  }
  void OnIsVelocityDefined(ScriptReply<bool> out) {
    PageStruct page;
    out = false;
    // A controller last judged out of sight reports no velocity. The inherited velocity query asks
    // this message of the receiver, so it then answers with the zero vector as well.
    if (!Property(kShownOrClose).Get() || !VG(*this).Top(0, &page)) return;
    const EntityRef state = page.eState();
    out = PropertyOf(state, kDefinesMovement).Get() || PropertyOf(state, animationstatevg::kVelocityDefined).Get();
  }

  // Visibility, characters and the ragdoll.
  void OnIsShownOrClose(ScriptReply<bool> out) { HANDLER_CALL_FOR(out, kIsShownOrClose); }
  void OnGetCharacterRoot(ScriptReply<EntityRef> out) { out = VG(*this).Root(); }
  void OnGetCharacterNode(ScriptReply<EntityRef> out) { out = Property(kCharacter).Get(); }
  void OnGetRagdollBoneFromEnum(ScriptReply<EntityRef> out, int32_t iIndex) {
    // Asks this entity by message and does not read the list directly, so the answer follows
    // whichever bone handler the entity's type has.
    HANDLER_ASK(out, EntityRef(Self()), kGetRagdollBone, iIndex);
  }
  void OnTransferToRagdollControlCallback() {
    // The parent's handler runs first, and only then does the visual learn that the hand-over is
    // done. The callback for the way back keeps the same order.
    HANDLER_SEND_PARENT(kTransferToRagdollControlCallback);
    TellVisual(*this, charactervisual::kStartTrasferToRagdollDone);
  }
  void OnTransferToAnimationControlCallback() {
    HANDLER_SEND_PARENT(kTransferToAnimationControlCallback);
    TellVisual(*this, charactervisual::kStartTransferToAnimationControlDone);
  }
  void OnCollisionCallback(PhysicsContactInfo contactInfo);
  void OnTerminate();
};

// Sum of the weighted heading changes of the main layer's sources from one
// frame ahead of now to the play position, wrapped into [-pi, pi).
void VGRoot::OnGetDeltaRotationAtPlaypos(ScriptReply<float> out, float nPlayPos) {
  float rotation = 0.0f;
  PageStruct page;
  const float dt = BuiltinValueOf(kTimePassedValue);
  // The page is looked up again on each round, because the calls in the loop can lead into other
  // scripts. A bank or layer that has gone by then simply ends the sum.
  for (int32_t i = 0; VG(*this).Top(0, &page) && page.AnimLayerStructList().Size() > 0; ++i) {
    const ScriptList<EntityRef> sources = page.AnimLayerStructList()[0].Get().eBlendSourceList();
    if (i >= sources.Size()) break;
    const EntityRef e = sources[i].Get();
    const float weight = PropertyOf(e, kBlendSourceWeightProperty).Get();
    // Sources without weight add nothing, so they are skipped before their duration and two
    // orientations are asked for.
    if (!(weight > 0.0f)) continue;
    const float d = Duration(e);
    // Starts one frame ahead of the current time, so the result is the turn still to come after
    // this frame's own step.
    const Vector inNow = Forward(Orient(e, 0, PropertyOf(e, kPlayPosProperty).Get() * d + dt));
    const Vector inEnd = Forward(Orient(e, 0, d * nPlayPos));
    float headingNow = 0.0f, headingEnd = 0.0f, delta = 0.0f;
    HANDLER_CALL_FOR(headingNow, mathlib::kToHeading, inNow);
    HANDLER_CALL_FOR(headingEnd, mathlib::kToHeading, inEnd);
    // The difference is wrapped before it is weighted. Headings of 3.0 and -3.0 differ by -6.0,
    // which wraps to about 0.28; at weight 0.5 this adds 0.14, where the unwrapped value would add
    // -3.0.
    HANDLER_CALL_FOR(delta, mathlib::kNormalizeAngle, headingEnd - headingNow);
    HANDLER_CALL_FOR(rotation, mathlib::kNormalizeAngle, rotation + weight * delta);
  }
  out = rotation;
}

// A debug-tool object that hits the character wakes its physical animation, once per object.
void VGRoot::OnCollisionCallback(PhysicsContactInfo contactInfo) {
  const EntityRef ownerA = PropertyOf(contactInfo.actora().Get(), kOwnerProperty);
  const EntityRef ownerB = PropertyOf(contactInfo.actorb().Get(), kOwnerProperty);
  // Only the owner of the second actor is examined as the hitting object. Contacts within one
  // owner and repeats of the last object are dropped before the name is read. Just one owner is
  // remembered, so two objects that hit in turn each pass.
  if (Same(ownerA, ownerB) || Same(ownerB, Property(kLastCollisionOwner).Get())) return;
  const ScriptText name = PropertyOf(ownerB, kNameProperty);
  if (!(name == kDebugToolObjectName)) return;
  // Stored after the name test, so contacts with ordinary objects do not displace the remembered
  // one.
  Property(kLastCollisionOwner) = ownerB;
  HANDLER_CALL(animationlib::kSetAnimationValue, EntityRef(Self()), kPelvisStationaryValue, 0.0f);
}

// Deletes every layer node of every page, drops the banks and the ragdoll,
// debug and motor lists, and ends the controller's task.
void VGRoot::OnTerminate() {
  // The layer nodes can be found only through the banks, so they are deleted before the lists are
  // cleared. Sizes and banks are read anew at each step, because deleting a node is a call out of
  // this handler.
  for (int32_t b = 0; b < Property(kBankStructList).Size(); ++b) {
    for (int32_t p = 0; p < Reads(*this).Bank(b).PageStructList().Size(); ++p) {
      const PageStruct page = Reads(*this).Bank(b).PageStructList()[p];
      for (int32_t l = 0; l < page.AnimLayerStructList().Size(); ++l) {
        const EntityRef layer = page.AnimLayerStructList()[l].Get().eAnimLayer();
        if (layer.Get()) HANDLER_CALL(kDeleteNodeBuiltin, layer);
      }
    }
  }
  // From here on the controller has no pages. Queries that go through Top then give their empty
  // answers, such as 0 or an empty reference.
  Property(kBankStructList).Clear();
  Property(kAnimMuscleList).Clear();
  Property(kBehaviorMuscleList).Clear();
  Property(kBlendedMuscleList).Clear();
  Property(kRagdollMuscleList).Clear();
  Property(kRagdollBoneList).Clear();
  Property(kRagdollBoneIndexList).Clear();
  Property(kRagdollActorIndexList).Clear();
  Property(kRagdollBoneTypeList).Clear();
  Property(kRagdollReservedList).Clear();
  Property(kDebugAnimBonePosList).Clear();
  Property(kDebugAnimBoneOrientList).Clear();
  Property(kDebugAnimBoneParentList).Clear();
  Property(kDebugRagdollBonePosList).Clear();
  Property(kDebugRagdollBoneOrientList).Clear();
  Property(kDebugRagdollBoneParentList).Clear();
  Property(kJointOrientTargetList).Clear();
  Property(kJointOrientPowerList).Clear();
  Property(kJointTwistPowerList).Clear();
  // Comes last, after the nodes and lists are gone, because it ends the block whose waiting body
  // kept the handlers live.
  HANDLER_END_BLOCK(VGRoot);
}

}  // namespace
}  // namespace animationctrlvg

Script* RegisterAnimationCtrlVGScript(int moduleIndex) {
  using namespace animationctrlvg;
  const int kPrivate = kAccessPrivate;
  // Entries inside Override replace a member of the parent AnimationCtrl, the others are new in
  // this type. A handler takes effect only through its entry here, so a new one needs both the
  // member of VGRoot and a line that ties it to its message.
  return RegisterScriptModule<AnimationCtrlVG>(
      ScriptModuleHeader("AnimationCtrlVG", moduleIndex).Base("Node").Parent("AnimationCtrl"),
      {
          Override(Function(kVGIsImportantActionPending, kPrivate)),                                   // 0
          Override(Function(kVGIsShownOrClose, kPrivate)),                                             // 1
          Override(Function(kVGAllowOverlayTransitions, kPrivate)),                                    // 2
          Override(Function(kVGGetGameSpecificSpeedFactor, kPrivate)),                                 // 3
          Override(RootBlock<VGRoot>()),                                                               // 5
          Override(Function(kVGTimeStamp, kPrivate)),                                                  // 8
          Override(On<&VGRoot::OnIsVelocityDefined>(kIsVelocityDefined)),                              // 15
          Override(Function(kVGPostUpdate, kPrivate)),                                                 // 36
          Override(Function(kVGPreCharacterTransferToRagdollControl, kPrivate)),                       // 70
          Override(Function(kVGCharacterTransferToRagdollControl, kPrivate)),                          // 71
          Override(On<&VGRoot::OnTransferToRagdollControlCallback>(kTransferToRagdollControlCallback)),  // 72
          Override(Function(kVGPreCharacterTransferToAnimationControl, kPrivate)),                     // 73
          Override(Function(kVGCharacterTransferToAnimationControl, kPrivate)),                        // 74
          Override(On<&VGRoot::OnTransferToAnimationControlCallback>(kTransferToAnimationControlCallback)),  // 75
          Override(Function(kVGInitLocal, kPrivate)),                                                  // 77
          Override(Function(kVGInitExternal, kPrivate)),                                               // 78
          On<&VGRoot::OnCollisionCallback>(kCollisionCallback),                                        // 87
          On<&VGRoot::OnGotoSlaveModeState>(kGotoSlaveModeState),                                      // 88
          On<&VGRoot::OnIsShownOrClose>(kIsShownOrCloseMessage),                                       // 89
          On<&VGRoot::OnIsInSlaveMode>(kIsInSlaveMode),                                                // 90
          On<&VGRoot::OnReturnSlaveNode>(kReturnSlaveNode),                                            // 91
          On<&VGRoot::OnGetSlavePosOffset>(kGetSlavePosOffset),                                        // 92
          On<&VGRoot::OnGetDeltaMovementAtTime>(kGetDeltaMovementAtTime),                              // 93
          On<&VGRoot::OnGetDeltaMovementAtDeltaTime>(kGetDeltaMovementAtDeltaTime),                    // 94
          On<&VGRoot::OnGetDeltaRotationAtPlaypos>(kGetDeltaRotationAtPlaypos),                        // 95
          On<&VGRoot::OnGetSlavePosAtTime>(kGetSlavePosAtTime),                                        // 96
          On<&VGRoot::OnGetInteractInitialPos>(kGetInteractInitialPos),                                // 97
          On<&VGRoot::OnGetInteractPos>(kGetInteractPos),                                              // 98
          On<&VGRoot::OnGetInteractOrient>(kGetInteractOrient),                                        // 99
          On<&VGRoot::OnGetInteractInitialOrient>(kGetInteractInitialOrient),                          // 100
          On<&VGRoot::OnGetMainStateMainBlendsource>(kGetMainStateMainBlendsource),                    // 101
          On<&VGRoot::OnGetMainStateTimeplayed>(kGetMainStateTimeplayed),                              // 102
          On<&VGRoot::OnGetMainStatePlaypos>(kGetMainStatePlaypos),                                    // 103
          On<&VGRoot::OnGetMainBlendsourceTime>(kGetMainBlendsourceTime),                              // 104
          On<&VGRoot::OnGetSlaveAlignment>(kGetSlaveAlignment),                                        // 105
          On<&VGRoot::OnGetCharacterRoot>(kGetCharacterRoot),                                          // 106
          On<&VGRoot::OnGetCharacterNode>(kGetCharacterNode),                                          // 107
          On<&VGRoot::OnGetRagdollBoneFromEnum>(kGetRagdollBoneFromEnum),                              // 108
          On<&VGRoot::OnGetListOfTopLevelAnims>(kGetListOfTopLevelAnims),                              // 109
          On<&VGRoot::OnTerminate>(kTerminate),                                                        // 110
          Function(kAnnotateAxis, kPrivate),                                                           // 111
          Function(kATan2, kPrivate),                                                                  // 112
      });
}
