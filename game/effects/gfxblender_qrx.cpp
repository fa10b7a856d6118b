// GfxBlender (module 30): a box volume where the look changes. For each
// hero it names two post-processing controllers and two ambient-light
// selectors; while a hero is inside, every frame the hero's place across the
// box's depth becomes a blend value (0 at the -Z face, 1 at the +Z face)
// that the hero's GFX node and ambient light receive with that hero's two
// sources. A contact whose owner is no character counts as one without a
// character.
#include <math.h>

#include "game/characters/characterlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/effects/fxgfxeffectctrl_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/triggers/triggercontacts.h"

namespace gfxblender {

// Blends the look for two heroes by where they stand in the box. Root's contact handlers find the
// character behind a touching body and set or clear one active flag per hero. The Active state
// looks up both heroes and, while either flag is set, calls SetValues for both every frame.
// SetValues gets the blend from CalcBlendValue and sends it, with that hero's two sources, to the
// GFX node and ambient light of the hero's player control. The removal handler sends a last value
// before it clears a flag.
struct GfxBlender : ScriptModule<GfxBlender> {};
using M = GfxBlender;
template <typename S>
using Msg = ScriptMessage<S>;

const M::Property<EntityRef> kGfxNode1A{"eGfxNode1A:entity", nullptr, "control=entityref|mode=rel|caption=GfxNode1 Korvene", 3};
const M::Property<EntityRef> kGfxNode2A{"eGfxNode2A:entity", nullptr, "control=entityref|mode=rel|caption=GfxNode2 Korvene", 3};
const M::Property<EntityRef> kGfxNode1B{"eGfxNode1B:entity", nullptr, "control=entityref|mode=rel|caption=GfxNode1 Brannock", 3};
const M::Property<EntityRef> kGfxNode2B{"eGfxNode2B:entity", nullptr, "control=entityref|mode=rel|caption=GfxNode2 Brannock", 3};
const M::Property<EntityRef> kLight1A{"eLight1A:entity", nullptr, "control=entityref|mode=rel|caption=Light1 Korvene", 3};
const M::Property<EntityRef> kLight2A{"eLight2A:entity", nullptr, "control=entityref|mode=rel|caption=Light2 Korvene", 3};
const M::Property<EntityRef> kLight1B{"eLight1B:entity", nullptr, "control=entityref|mode=rel|caption=Light1 Brannock", 3};
const M::Property<EntityRef> kLight2B{"eLight2B:entity", nullptr, "control=entityref|mode=rel|caption=Light2 Brannock", 3};
const M::Property<EntityRef> kKorvane{"_eKorvane:entity", nullptr, nullptr, 3};
const M::Property<EntityRef> kBrannock{"_eBrannock:entity", nullptr, nullptr, 3};
const M::Property<bool> kKorveneActive{"_tKorveneActive:truth", nullptr, nullptr, 3};
const M::Property<bool> kBrannockActive{"_tBrannockActive:truth", nullptr, nullptr, 3};

constexpr Msg<void(EntityRef, EntityRef, float)> kSetLightValues{
    "command_set_light_values(eLight1:entity,eLight2:entity,nBlend:number)"};
// What the blender reads of its sources and of a touching body's owner.
const ScriptNamedProperty<bool> kInitialLight{"m_tInitialLight:truth"};
const ScriptNamedProperty<EntityRef> kVisualCharacterRoot{"m_eCharacterRoot:entity"};
const ScriptNamedProperty<EntityRef> kCollisionOwner{"m_eCollisionOwner:entity"};
const ScriptNamedProperty<float> kBoxWidth{"width:number"};
const ScriptNamedProperty<float> kBoxDepth{"depth:number"};

struct Functions : M::Functions<Functions> {
  void SetValues(EntityRef eGfxNode1, EntityRef eGfxNode2, EntityRef Light1, EntityRef Light2, EntityRef Char);
  void CalcBlendValue(ScriptReply<float> out, EntityRef eChar);
};
constexpr ScriptFunctionRef<&Functions::SetValues> kSetValues{
    "SetValues(eGfxNode1:entity,eGfxNode2:entity,Light1:entity,Light2:entity,Char:entity)"};
constexpr ScriptFunctionRef<&Functions::CalcBlendValue> kCalcBlendValue{"calc_blend_value(eChar:entity):number"};

void Functions::SetValues(EntityRef eGfxNode1, EntityRef eGfxNode2, EntityRef Light1, EntityRef Light2, EntityRef Char) {
  // A missing character or player control ends the call quietly. The two receivers are checked
  // separately, so a hero with a GFX node but no ambient light still gets the GFX half.
  if (!Char.Get()) return;
  const EntityRef ctrl = PropertyOf(Char, triggercontacts::kRootPlayerCtrl).Get();
  if (!ctrl.Get()) return;
  float b = 0.0f;
  HANDLER_CALL_FOR(b, kCalcBlendValue, Char);
  EntityRef gfx;
  HANDLER_ASK(gfx, ctrl, playerctrl::kGetGfxNode);
  if (gfx.Get()) HANDLER_SEND(gfx, fxgfxeffectctrl::kSetGfxValues, eGfxNode1, eGfxNode2, b);
  EntityRef light;
  HANDLER_ASK(light, ctrl, playerctrl::kGetAmbientLight);
  if (light.Get()) HANDLER_SEND(light, kSetLightValues, Light1, Light2, b);
}

// The character's place along the box's local Z: 0.5 + t/depth inside the
// box's depth and width (height is not tested), else 0 behind and 1 ahead.
void Functions::CalcBlendValue(ScriptReply<float> out, EntityRef eChar) {
  const EntityRef box(Self());
  const Vector p = PropertyOf(box, kWorldPosProperty).Get();
  const Vector x = PropertyOf(eChar, kWorldPosProperty).Get();
  const Vector d(x.x - p.x, x.y - p.y, x.z - p.z);
  Vector z(0.0f, 0.0f, 1.0f), r(1.0f, 0.0f, 0.0f);
  HANDLER_ASK(z, box, kConvertDirectionToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
  HANDLER_ASK(r, box, kConvertDirectionToWorldSpaceMessage, Vector(1.0f, 0.0f, 0.0f));
  // Dot products with the box's forward and right axes in world space give signed distances from
  // its position, t along the depth and u along the width, so a rotated box works as well.
  const float t = z.x * d.x + z.y * d.y + z.z * d.z, u = r.x * d.x + r.y * d.y + r.z * d.z;
  const float length = fabsf(t) * z.Length(), across = fabsf(u) * r.Length();
  const float depth = PropertyOf(box, kBoxDepth).Get(), width = PropertyOf(box, kBoxWidth).Get();
  // Zero depth is ruled out before the divisions below. The box's position counts as its middle,
  // so it reaches half the depth and half the width to either side.
  if (depth != 0.0f && length <= fabsf(depth / 2.0f) && across <= fabsf(width / 2.0f)) {
    // For a depth of 10, t = 3 gives (5 + 3) / 10 = 0.8 and t = -3 gives (5 - 3) / 10 = 0.2. At
    // the faces this meets the outside values 0 and 1.
    out = t > 0.0f ? fabsf((depth / 2.0f + length) / depth) : fabsf((depth / 2.0f - length) / depth);
    return;
  }
  // Also reached by a character beside the box but level with its depth. Only the side of the
  // middle counts there: at depth 10 and t = 3, stepping out past the width changes the value from
  // 0.8 to 1.
  out = t < 0.0f ? 0.0f : 1.0f;
}

struct Active : M::Block<Active> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    SCRIPT_WAIT_FRAME();
    // The heroes are looked up once and the loop does not ask again. Character 0 has to go with
    // the A sources and character 1 with the B sources, as the calls below pair them.
    SCRIPT_CALL_FOR(Property(kKorvane), characterlib::kGetPlayableCharacter, 0);
    SCRIPT_CALL_FOR(Property(kBrannock), characterlib::kGetPlayableCharacter, 1);
    while (true) {
      // One flag is enough to update both heroes: while one is inside, the other gets 0 or 1
      // according to the side of the box it is on.
      if (Property(kKorveneActive).Get() || Property(kBrannockActive).Get()) {
        SCRIPT_CALL(kSetValues, Property(kGfxNode1B).Get(), Property(kGfxNode2B).Get(), Property(kLight1B).Get(),
                    Property(kLight2B).Get(), Property(kBrannock).Get());
        SCRIPT_CALL(kSetValues, Property(kGfxNode1A).Get(), Property(kGfxNode2A).Get(), Property(kLight1A).Get(),
                    Property(kLight2A).Get(), Property(kKorvane).Get());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(EntityRef, eAddedActor);
  SCRIPT_LOCAL(EntityRef, eAddedCharacter);
  SCRIPT_LOCAL(EntityRef, eAddedOwner);
  SCRIPT_LOCAL(EntityRef, eRemovedActor);
  SCRIPT_LOCAL(EntityRef, eRemovedCharacter);
  SCRIPT_LOCAL(EntityRef, eRemovedOwner);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // A null entity gives false without being asked, so callers can pass an owner that may be
  // missing.
  bool Is(const EntityRef& e, const Msg<bool(ScriptText)>& question, const char* name) {
    bool is = false;
    if (e.Get()) Ask(is, e, question, ScriptText(name));
    return is;
  }
  // The hero a contact's other actor belongs to: a rigid body's owning
  // node by its script, any other actor through characterlib.
  EntityRef Recognise(PhysicsContactInfo contactInfo, const EntityRef& actor, const EntityRef& owner) {
    // A null actor takes this path too, because Is answers false for it.
    if (!Is(actor, kIsOfTypeMessage, "RigidBody")) {
      EntityRef root;
      CallFor(root, characterlib::kGetCharacterRootFromCollisionActor, actor);
      return root;
    }
    // The visual's script is tried first, so an owner that has both is resolved through its
    // character root. A rigid body whose owner has neither yields null, and both contact handlers
    // then stop.
    if (Is(owner, kHasScriptMessage, "CharacterVisual")) return PropertyOf(owner, kVisualCharacterRoot).Get();
    if (Is(owner, kHasScriptMessage, "CollisionBase")) return PropertyOf(owner, kCollisionOwner).Get();
    (void)contactInfo;
    return EntityRef();
  }
  void OnPointAdded(PhysicsContactInfo contactInfo) {
    eAddedActor = contactInfo.actorb().Get();
    eAddedOwner = eAddedActor.Get().Get() ? PropertyOf(eAddedActor.Get(), kOwnerProperty).Get() : EntityRef();
    eAddedCharacter = Recognise(contactInfo, eAddedActor.Get(), eAddedOwner.Get());
    const EntityRef c = eAddedCharacter.Get();
    // Needed before the comparisons: a hero that has not been found is null as well and would
    // compare equal to a null character.
    if (!c.Get()) return;
    // Matched by identity with the heroes that were looked up, so other characters touching the
    // box set no flag.
    if (c.Get() == Property(kKorvane).Get().Get()) Property(kKorveneActive) = true;
    if (c.Get() == Property(kBrannock).Get().Get()) Property(kBrannockActive) = true;
  }
  void OnPointRemoved(PhysicsContactInfo contactInfo) {
    eRemovedActor = contactInfo.actorb().Get();
    eRemovedOwner = eRemovedActor.Get().Get() ? PropertyOf(eRemovedActor.Get(), kOwnerProperty).Get() : EntityRef();
    eRemovedCharacter = Recognise(contactInfo, eRemovedActor.Get(), eRemovedOwner.Get());
    const EntityRef c = eRemovedCharacter.Get();
    if (!c.Get()) return;
    if (c.Get() == Property(kKorvane).Get().Get()) {
      // Has to be sent while the hero is still known to be leaving, because the frame loop may
      // stop once the flag is cleared. If the hero is already past a face the value is exactly 0
      // or 1, so the look settles on one source instead of staying at the last mixture.
      HANDLER_CALL(kSetValues, Property(kGfxNode1A).Get(), Property(kGfxNode2A).Get(), Property(kLight1A).Get(),
                   Property(kLight2A).Get(), Property(kKorvane).Get());
      Property(kKorveneActive) = false;
    }
    if (c.Get() == Property(kBrannock).Get().Get()) {
      // The same last update for the other hero, with the B sources. The two tests are
      // independent, and each clears only its own flag.
      HANDLER_CALL(kSetValues, Property(kGfxNode1B).Get(), Property(kGfxNode2B).Get(), Property(kLight1B).Get(),
                   Property(kLight2B).Get(), Property(kBrannock).Get());
      Property(kBrannockActive) = false;
    }
  }
  // The blender accepts this message but does nothing with it.
  void OnSetLightValues(EntityRef, EntityRef, float) {}
  // A second source that is not the initial one starts hidden and not default.
  void DisableUnlessInitial(const EntityRef& source, bool initial) {
    // A missing source or one marked as initial is left exactly as it was set up.
    if (!source.Get() || initial) return;
    PropertyOf(source, kEnabledProperty) = false;
    HANDLER_SEND(source, fxgfxeffectctrl::kSetDefaultStatus, false);
  }
  void OnInitializeLocal() {
    HANDLER_DO(triggercontacts::SubscribeToContacts(*this, EntityRef(Self()), EntityRef(Self())));
    // Only the second sources are checked; the first ones keep the state they were given.
    for (const M::Property<EntityRef>* p : {&kGfxNode2A, &kGfxNode2B}) {
      const EntityRef source = Property(*p).Get();
      if (source.Get()) HANDLER_DO(DisableUnlessInitial(source, PropertyOf(source, fxgfxeffectctrl::kInitialGfxNode).Get()));
    }
    // Lights use the same helper and get the same default-status message as the GFX nodes, but
    // their initial mark is a different property, so it is read here and passed in.
    for (const M::Property<EntityRef>* p : {&kLight2A, &kLight2B}) {
      const EntityRef source = Property(*p).Get();
      if (source.Get()) HANDLER_DO(DisableUnlessInitial(source, PropertyOf(source, kInitialLight).Get()));
    }
  }
  void OnInitializeExternal() { HANDLER_ENTER_STATE(Active); }
};

}  // namespace gfxblender

Script* RegisterGfxBlenderScript(int moduleIndex) {
  using namespace gfxblender;
  return RegisterScriptModule<GfxBlender>(
      ScriptModuleHeader("GfxBlender", moduleIndex).Base("CollisionBoxNode"),
      {
          RootBlock<Root>(),
          On<&Root::OnPointAdded>(triggercontacts::kPointAdded),
          On<&Root::OnPointRemoved>(triggercontacts::kPointRemoved),
          On<&Root::OnSetLightValues>(kSetLightValues),
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
          StateBlock<Active>("active", kAccessPrivate),
          Function(kSetValues, kAccessPrivate),
          Function(kCalcBlendValue, kAccessPrivate),
      });
}
