// TriggerConditionVisibility (module 253): the use condition of a grapple
// point. It registers with the player controller of its hero, which asks it
// every frame whether the point may be used now: the hero allows it, the
// point is high enough above the hero, near enough to the camera, in front
// of it, inside the centred part of the viewport, and nothing lies on the
// line from the hero's head to one unit short of the point. A use request
// fires the actions below it; it re-arms after its delay when
// reactivatable, else stays used. While some hero may use it, it shows its
// glowing model, else its passive one.
#include <cmath>

#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "game/triggers/triggerconditionbase_qrx.h"
#include "game/triggers/triggerusefragment_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace triggerconditionvisibility {

// Answers whether a point may be used and turns a use request into fired actions. Root does the
// setting up, the registration with the player controller and the visibility test, whichever state
// is active. StateFalse is the armed state: it picks the model to show frame by frame and is the
// only one to take a use request, which leads to StateTrue and from there through
// StateFireActions. The local initialisation has to gather the actions and the fragment parent
// first, as the later steps read both. A frozen fragment parent blocks the point through
// CanBeUsed.
struct TriggerConditionVisibility : ScriptModule<TriggerConditionVisibility> {};
using M = TriggerConditionVisibility;
using triggeractionbase::AppendActionChildren;
using triggeractionbase::ParentOf;
using triggerconditionbase::HasProperty;
using triggerconditionbase::kConditionTypeName;
using triggerconditionbase::kResetTrigger;
using triggerconditionbase::kSetConditionTrue;
using triggerconditionbase::SendToChildren;

const M::Property<int32_t> kUseType{"m_iusetype:integer", "6", nullptr, 3};                                     // 0
// Derived from _nMaxdist by UpdateMaxDistSqrt and overwritten there, so a value set here by hand
// does not last. The default distance of 50 gives 2500.
const M::Property<float> kMaxDistSqr{"m_nMaxDistSqr:number", "1.000000", nullptr, 3};                          // 1
// Below a use fragment this is overwritten with the fragment's own value in OnInitializeLocal, so
// the setting on this node counts only without such a parent.
const M::Property<bool> kAllowInCombat{"m_tallowincombat:truth", "false", "control=truth|caption=Allow in combat", 3};  // 2
const M::Property<bool> kSpecialCombatHandling{"m_tspecialcombathandling:truth", "false",
                                               "control=truth|caption=Special combat handling", 3};             // 3
const M::Property<bool> kUseOption{"m_tUseOption:truth", "true", nullptr, 3};                                   // 4
const M::Property<bool> kTriggerAboveCharacter{"m_tTriggerAboveCharacter:truth", "true",
                                               "control=truth|caption=Trigger above character", 3};             // 5
// Serves two purposes: an index into the player manager's controller list, and the choice of
// heroes asked for the glow (0, 1, or kBothCharacters).
const M::Property<int32_t> kCharacter{"_iCharacter:integer", nullptr,
                                      "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Character", 0};   // 6
const M::Property<bool> kReactivatable{"_tReactivatable:truth", "false", "control=truth|caption=Is Reactivatable", 0};  // 7
const M::Property<float> kReactivationDelay{"_nReactivationDelay:number", "0.000000",
                                            "control=slider|min=0.0|max=60.0|caption=Reactivation delay", 0};   // 8
const M::Property<bool> kUseTrigger{"m_tUseTrigger:truth", "true", "control=truth|caption=Use Trigger", 0};     // 9
const M::Property<ScriptList<EntityRef>> kActionList{"_ActionList:list(entity)", nullptr, nullptr, 0};           // 10
const M::Property<float> kMaxdist{"_nMaxdist:number", "50.000000", "control=string|caption=Max dist", 0};        // 11
// The share of the viewport's width, centred, in which the point must lie. At 0.95 a border of
// 0.025 is left on either side; at 0 no position passes.
const M::Property<float> kViewportRelX{"_nViewportRelX:number", "0.950000",
                                       "control=slider|min=0.0|max=1.0|caption=Viewport X (rel)", 0};           // 12
const M::Property<float> kViewportRelY{"_nViewportRelY:number", "0.950000",
                                       "control=slider|min=0.0|max=1.0|caption=Viewport Y (rel)", 0};           // 13
const M::Property<EntityRef> kGlowingModel{"_eGlowingModel:entity", nullptr, "control=entityref", 0};           // 14
const M::Property<EntityRef> kPassiveModel{"_ePassiveModel:entity", nullptr, "control=entityref", 0};           // 15
// Stays empty unless the parent is a use fragment, and then the point can't be frozen.
const M::Property<EntityRef> kFragmentNode{"_eFragmentNode:entity", nullptr, nullptr, 0};                       // 16
const M::Property<bool> kDebugRender{"_tDebugRender:truth", nullptr, nullptr, 0};                               // 17

template <typename S>
using Msg = ScriptMessage<S>;
constexpr Msg<int32_t()> kGetActivatorType{"command_get_activator_type:integer"};
constexpr Msg<bool(EntityRef)> kIsVisibilityTriggerAllowed{"command_is_visibility_trigger_allowed(ePlayerCtrl:entity):truth"};
constexpr Msg<bool()> kCanShowUseUi{"command_can_show_use_ui:truth"};
constexpr Msg<bool(int32_t)> kCanBeUsedMessage{"command_can_be_used(iCharacterType:integer):truth"};
constexpr Msg<void(EntityRef, bool)> kTriggerUseCondition{"command_trigger_use_condition(eCharacterRoot:entity,tAutoUse:truth)"};
constexpr Msg<Vector(Vector)> kProject{"project(vector):vector"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t, int32_t)> kSceneCastRay{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer,nodeMask:integer):list(PhysicsCastHitInfo)"};
constexpr Msg<ScriptList<PhysicsCastHitInfo>(Vector, Vector, int32_t)> kWorldCastRay{
    "castray_allhits_sorted(from:vector,to:vector,pivotSheetMask:integer):list(PhysicsCastHitInfo)"};
const ScriptNamedProperty<int32_t> kViewportWidth{"viewportWidth:integer"};
const ScriptNamedProperty<int32_t> kViewportHeight{"viewportHeight:integer"};

// A point with this value neither registers nor unregisters, and the glow loop finds no hero to
// ask.
const int32_t kNoCharacter = -1;
const int32_t kBothCharacters = 2;
// How far the point must be above the hero; the hero's eye above its origin.
const float kMinHeightAbove = 1.0f;
const float kEyeHeight = 2.0f;
// The sight ray's masks.
const int32_t kSightSheetMask = 4;
const int32_t kSightNodeMask = 0;
const char* const kAutoName = "condition Visibility";

using Ctx = ScriptModuleContext<M>;

// Falls back to the origin for an empty reference. The visibility test rules out a missing hero or
// camera before it calls this, so it does not measure from that fallback.
Vector PosOf(const Ctx& c, const EntityRef& e) { return e.Get() ? c.PropertyOf(e, kWorldPosProperty).Get() : Vector(0, 0, 0); }

// The hero's player controller: entry _iCharacter of the player manager's list.
EntityRef PlayerCtrlOfHero(const Ctx& c) {
  // Without a player manager the result is empty, and the callers then send nothing.
  const EntityRef manager = playerlib::PlayerManagerEntity();
  if (!manager.Get()) return EntityRef();
  // The index is not checked here, so a caller has to rule out kNoCharacter (-1) first, as both
  // do.
  return c.PropertyOf(manager, playermanager::kPlayerCtrlList)[c.Property(kCharacter).Get()].Get();
}

struct Functions : M::Functions<Functions> {
  // Without a fragment parent the answer is true; with one it follows that parent's frozen flag,
  // read afresh on each call.
  void CanBeUsed(ScriptReply<bool> out) {
    const EntityRef fragment = Property(kFragmentNode).Get();
    out = !fragment.Get() || !PropertyOf(fragment, triggerusefragment::kIsFrozen).Get();
  }
  void ResetChildren() { HANDLER_DO(SendToChildren(*this, kResetTrigger)); }
  void SetPassiveModel() { ShowModels(Property(kPassiveModel).Get(), Property(kGlowingModel).Get()); }
  void SetGlowingModel() { ShowModels(Property(kGlowingModel).Get(), Property(kPassiveModel).Get()); }
  // Squared once here so that the test can compare squared lengths and needs no square root. It
  // has to run again whenever _nMaxdist changes, which is why start, stop mode and the property
  // filter all call it.
  void UpdateMaxDistSqrt() { Property(kMaxDistSqr) = Property(kMaxdist).Get() * Property(kMaxdist).Get(); }

private:
  // Hides before it shows, so if both references name the same entity it ends up visible. Either
  // may be empty and is then skipped.
  void ShowModels(const EntityRef& shown, const EntityRef& hidden) {
    if (hidden.Get()) PropertyOf(hidden, kVisibleProperty) = false;
    if (shown.Get()) PropertyOf(shown, kVisibleProperty) = true;
  }
};
constexpr ScriptFunctionRef<&Functions::CanBeUsed> kCanBeUsed{"CanBeUsed():truth"};
constexpr ScriptFunctionRef<&Functions::ResetChildren> kResetChildren{"ResetChildren()"};
constexpr ScriptFunctionRef<&Functions::SetPassiveModel> kSetPassiveModel{"SetPassiveModel()"};
constexpr ScriptFunctionRef<&Functions::SetGlowingModel> kSetGlowingModel{"SetGlowingModel()"};
constexpr ScriptFunctionRef<&Functions::UpdateMaxDistSqrt> kUpdateMaxDistSqrt{"UpdateMaxDistSqrt()"};

struct StateFireActions : M::Block<StateFireActions> {
  SCRIPT_ARG(EntityRef, eActivator);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    for (i = 0; i.Get() < Property(kActionList).Size(); i = i.Get() + 1) {
      // An empty entry is passed over and the rest still fire.
      if (Property(kActionList)[i.Get()].Get().Get()) {
        SCRIPT_SEND(Property(kActionList)[i.Get()].Get(), triggeractionbase::kFireAction, eActivator.Get());
      }
    }
    // The parent is told only after the actions have been sent, and only if it has the property a
    // combining condition is known by.
    if (HasProperty(*this, ParentOf(*this, EntityRef(Self())), kConditionTypeName)) {
      SCRIPT_SEND(ParentOf(*this, EntityRef(Self())), kSetConditionTrue);
    }
    SCRIPT_END;
  }
};

struct StateFalse;

// The used state. It has no handler for a use request, so a second request can't fire the actions
// again before StateFalse is back.
struct StateTrue : M::Block<StateTrue> {
  SCRIPT_ARG(EntityRef, eActivator);
  int Body() {
    SCRIPT_BEGIN;
    // Done before the firing, so the point stops glowing as soon as it is used.
    SCRIPT_CALL(kSetPassiveModel);
    SCRIPT_CALL_LATENT(StateFireActions, eActivator.Get());
    if (Property(kReactivatable)) {
      // The delay counts from the end of StateFireActions. With 0 the point re-arms almost at
      // once, but it still takes a new use request to fire.
      SCRIPT_WAIT(Property(kReactivationDelay).Get());
      SCRIPT_ENTER_STATE(StateFalse);
    }
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

struct StateFalse : M::Block<StateFalse> {
  SCRIPT_LOCAL(ScriptList<EntityRef>, echaracterlist);
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(bool, tactive);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(bool, tallowed);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    // The heroes are gathered once per entry, a frame after it. If they are not both known by
    // then, the list stays empty and the passive model shows until the state is entered again.
    GatherHeroes();
    while (true) {
      tactive = false;
      tallowed = false;
      // Asked every frame, since the fragment can be frozen or released while the point is armed.
      // When frozen, no hero is asked and the passive model shows.
      SCRIPT_CALL_FOR(tallowed, kCanBeUsed);
      if (tallowed && echaracterlist.Size() > 0) {
        // Stops at the first hero who says yes; one is enough for the glow. Distance, camera and
        // line of sight play no part here, so a point may glow while the controller's own question
        // is still answered with no.
        for (i = 0; i.Get() < echaracterlist.Size() && !tactive; i = i.Get() + 1) {
          SCRIPT_ASK(tactive, echaracterlist[i.Get()].Get(), characterroot::kIsUseTriggerAllowed, EntityRef(Self()), false);
        }
      }
      if (tactive) {
        // Switches only when the wanted model is not showing yet. An empty reference counts as not
        // showing, so without a glowing model the call is repeated each frame and just keeps the
        // passive one hidden.
        if (!Visible(Property(kGlowingModel).Get())) SCRIPT_CALL(kSetGlowingModel);
      } else if (!Visible(Property(kPassiveModel).Get())) {
        SCRIPT_CALL(kSetPassiveModel);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  bool Visible(const EntityRef& model) { return model.Get() && PropertyOf(model, kVisibleProperty).Get(); }
  // The heroes asked for the glow, only when both heroes are known.
  void GatherHeroes() {
    echaracterlist.Clear();
    const ScriptList<EntityRef> heroes = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList).Get();
    if (!heroes[0].Get().Get() || !heroes[1].Get().Get()) return;
    const int32_t character = Property(kCharacter).Get();
    // With _iCharacter 0 only the first hero is listed, with 1 only the second, with 2 both, and
    // with -1 neither.
    if (character == 0 || character == kBothCharacters) echaracterlist.PushBack(heroes[0].Get());
    if (character == 1 || character == kBothCharacters) echaracterlist.PushBack(heroes[1].Get());
  }
  // The hero's root becomes the activator of the actions. The flag for automatic use makes no
  // difference here, and the visibility test is not repeated.
  void OnTriggerUseCondition(EntityRef eCharacterRoot, bool) { HANDLER_ENTER_STATE(StateTrue, eCharacterRoot); }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, ecamera);
  SCRIPT_LOCAL(float, ndistsqr);
  SCRIPT_LOCAL(Vector, vcamerapos);
  SCRIPT_LOCAL(Vector, vprojected);
  SCRIPT_LOCAL(float, nrelx);
  SCRIPT_LOCAL(float, nrely);
  SCRIPT_LOCAL(float, nborderx);
  SCRIPT_LOCAL(float, nbordery);
  SCRIPT_LOCAL(Vector, vdir);
  SCRIPT_LOCAL(ScriptList<PhysicsCastHitInfo>, hits);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    Property(kActionList).Clear();
    // Appends to the list, which is why it is cleared just before.
    HANDLER_DO(AppendActionChildren(*this, EntityRef(Self()), Property(kActionList)));
    const EntityRef parent = ParentOf(*this, EntityRef(Self()));
    bool isFragment = false;
    // The parent is recognised by asking whether it has the fragment's script. Without a parent
    // nothing is asked and isFragment stays false.
    if (parent.Get()) HANDLER_ASK(isFragment, parent, kHasScriptMessage, ScriptText(triggerusefragment::kScriptName));
    if (!isFragment) return;
    Property(kFragmentNode) = parent;
    Property(kAllowInCombat) = PropertyOf(parent, triggerusefragment::kAllowInCombat).Get();
  }
  void OnInitializeExternal() {
    // Comes before the registration, because the controller may ask from then on and the distance
    // test needs the squared value.
    HANDLER_CALL(kUpdateMaxDistSqrt);
    // The enabled flag is read only at this moment. A disabled point does not register but still
    // enters StateFalse and shows its models.
    if (Property(kCharacter) != kNoCharacter && PropertyOf(Self(), kGlobalEnabledProperty).Get()) {
      const EntityRef control = PlayerCtrlOfHero(*this);
      if (control.Get()) HANDLER_SEND(control, playerctrl::kRegisterConditionVisibility, EntityRef(Self()));
    }
    HANDLER_ENTER_STATE(StateFalse);
  }
  // Does not look at the enabled flag, so a point that was disabled after it registered is still
  // taken off the controller's list.
  void OnDeinitialize() {
    const EntityRef control = Property(kCharacter) != kNoCharacter ? PlayerCtrlOfHero(*this) : EntityRef();
    if (control.Get()) HANDLER_SEND(control, playerctrl::kUnregisterConditionVisibility, EntityRef(Self()));
  }
  void OnStopModeBegin() { HANDLER_CALL(kUpdateMaxDistSqrt); }
  void OnGetActivatorType(ScriptReply<int32_t> out) { out = Property(kCharacter).Get(); }
  void OnCanShowUseUi(ScriptReply<bool> out) { out = true; }
  // The character type is ignored: the answer depends on the fragment alone and is the same for
  // either hero.
  void OnCanBeUsed(ScriptReply<bool> out, int32_t) {
    bool usable = false;
    HANDLER_CALL_FOR(usable, kCanBeUsed);
    out = usable;
  }
  // Does nothing, so a reset does not re-arm a used point; only the delay in StateTrue does.
  void OnResetTrigger() {}
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {
    HANDLER_CALL(kUpdateMaxDistSqrt);
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(kAutoName);
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
  // Starts from no and returns at the first test that fails; only the last line can turn the
  // answer to yes. The ray cast comes last, so it is spent only on points that passed everything
  // else.
  void OnIsVisibilityTriggerAllowed(ScriptReply<bool> out, EntityRef ePlayerCtrl) {
    out = false;
    const EntityRef hero = ePlayerCtrl.Get() ? PropertyOf(ePlayerCtrl, playerctrl::kCharacterRoot).Get() : EntityRef();
    bool allowed = false;
    if (hero.Get()) HANDLER_ASK(allowed, hero, characterroot::kIsUseTriggerAllowed, EntityRef(Self()), true);
    if (!allowed) return;
    const Vector point = PosOf(*this, EntityRef(Self()));
    const Vector heroPos = PosOf(*this, hero);
    // Strictly more than the limit: with the hero at height 10, a point at 11 is refused and one
    // at 11.1 passes. Written as a negated comparison, this and the tests below also refuse a
    // value that is not a number.
    if (Property(kTriggerAboveCharacter) && !(point.y - heroPos.y > kMinHeightAbove)) return;
    // Cleared because the block's local still holds the camera of the previous call, which would
    // be used again if the question brought no answer.
    ecamera = EntityRef();
    HANDLER_ASK(ecamera, ePlayerCtrl, playerctrl::kGetCamera);
    if (!ecamera.Get().Get()) return;
    ndistsqr = (point - PosOf(*this, ecamera.Get())).LengthSquared();
    // The limit itself is out: with 2500, an offset of (30, 40, 0) gives 900 + 1600 = 2500 and is
    // refused.
    if (!(ndistsqr.Get() < Property(kMaxDistSqr).Get())) return;
    vcamerapos = Vector(0, 0, 0);
    HANDLER_ASK(vcamerapos, ecamera.Get(), kConvertFromWorldSpaceMessage, point);
    // Has to come before the projection, since a point behind the camera can still project to a
    // place inside the screen.
    if (!(vcamerapos.Get().z > 0.0f)) return;
    if (!OnScreen()) return;
    HANDLER_DO(CastSightRay(point, heroPos + Vector(0, kEyeHeight, 0)));
    out = hits.Size() == 0;
  }
  // Steps 5 and 6: the clamped projection strictly inside the borders.
  bool OnScreen() {
    vprojected = Vector(0, 0, 0);
    Ask(vprojected, ecamera.Get(), kProject, vcamerapos.Get());
    const float width = static_cast<float>(PropertyOf(ecamera.Get(), kViewportWidth).Get());
    const float height = static_cast<float>(PropertyOf(ecamera.Get(), kViewportHeight).Get());
    // A viewport without size would make the divisions below 0 / 0, so the point counts as off
    // screen.
    if (width == 0.0f || height == 0.0f) return false;
    // Maps -1..1 to 0..1, so a projected x of 0.9 gives 0.95, which lies inside the default limits
    // 0.025 and 0.975. An x of 1.7 is clamped to 1, gives 1.0 and fails; even with a border of 0
    // it fails, because the comparison is strict.
    nrelx = (Clamp(vprojected.Get().x) + 1.0f) * 0.5f * width / width;
    nrely = (Clamp(vprojected.Get().y) + 1.0f) * 0.5f * height / height;
    nborderx = (1.0f - Property(kViewportRelX).Get()) * 0.5f;
    nbordery = (1.0f - Property(kViewportRelY).Get()) * 0.5f;
    return nborderx.Get() < nrelx.Get() && nrelx.Get() < 1.0f - nborderx.Get() && nbordery.Get() < nrely.Get() &&
           nrely.Get() < 1.0f - nbordery.Get();
  }
  static float Clamp(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }
  // Step 7: the ray from the hero's eye to one unit short of the point.
  void CastSightRay(const Vector& point, const Vector& from) {
    const Vector toEye = from - point;
    const float length = std::sqrt(toEye.LengthSquared());
    // If eye and point coincide there is no direction; the zero vector avoids a division by zero
    // and the ray then ends at the point itself.
    vdir = length > 0.0f ? toEye * (1.0f / length) : Vector(0, 0, 0);
    // The direction runs from the point to the eye, so adding it moves the end towards the hero.
    // With the eye at height 2 and the point at 12 straight above, the ray ends at 11, which keeps
    // what lies within the last unit from counting as an obstacle.
    const Vector to = point + vdir.Get();
    hits.Clear();
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    // While the scene is stopped the ray goes through the scene itself, otherwise through the
    // physics world; one call never asks both.
    if (scene.Get() && PropertyOf(scene, kPlayModeProperty).Get() == kPlayModeStopped) {
      Ask(hits, scene, kSceneCastRay, from, to, kSightSheetMask, kSightNodeMask);
      return;
    }
    const EntityRef world = WorldLibPhysicsSimulation();
    // Without a world the list stays as cleared above, which the caller reads as a free line of
    // sight.
    if (world.Get()) Ask(hits, world, kWorldCastRay, from, to, kSightSheetMask);
  }
};

}  // namespace triggerconditionvisibility

Script* RegisterTriggerConditionVisibilityScript(int moduleIndex) {
  using namespace triggerconditionvisibility;
  // The use request is bound to StateFalse alone, while the controller's questions are bound to
  // Root and so are answered in both states.
  return RegisterScriptModule<TriggerConditionVisibility>(
      ScriptModuleHeader("TriggerConditionVisibility", moduleIndex).Base("PivotNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          On<&Root::OnDeinitialize>(kDeinitializeMessage),
          On<&Root::OnStopModeBegin>(kStopModeBeginMessage),
          On<&Root::OnGetActivatorType>(kGetActivatorType),
          On<&Root::OnIsVisibilityTriggerAllowed>(kIsVisibilityTriggerAllowed),
          On<&Root::OnCanShowUseUi>(kCanShowUseUi),
          On<&Root::OnCanBeUsed>(kCanBeUsedMessage),
          On<&Root::OnResetTrigger>(kResetTrigger),
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          StateBlock<StateFalse>("StateFalse", kAccessPrivate),
          On<&StateFalse::OnTriggerUseCondition>(kTriggerUseCondition),
          StateBlock<StateTrue>("StateTrue", kAccessPrivate),
          StateBlock<StateFireActions>("StateFireActions", kAccessPrivate),
          Function(kCanBeUsed, kAccessPrivate),
          Function(kResetChildren, kAccessPrivate),
          Function(kSetPassiveModel, kAccessPrivate),
          Function(kSetGlowingModel, kAccessPrivate),
          Function(kUpdateMaxDistSqrt, kAccessPrivate),
      });
}
