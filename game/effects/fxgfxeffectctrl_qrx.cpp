// FXGfxEffectCtrl: the authored values (base, and the original copy that
// overrides and blend volumes read), the menu adjustments, the override and
// the blend of two controllers, all written through the node's own
// post-processing properties. Removal takes out only this controller's
// entries: the library's current controller when it is this one, and the
// GFX node of the heroes' player controls that hold this one.
#include "game/effects/fxgfxeffectctrl_qrx.h"

#include "game/common/enginemessages.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"

namespace fxgfxeffectctrl {

using M = FXGfxEffectCtrl;

// The four adjustments are offsets from the base values, with 0 for a neutral slider. They are
// kept apart from the settings so that WriteMix can add them on top of any override or blend, and
// the player's menu choice survives both.
const M::Property<float> kGammaAdjustment{"m_nGammaAdjustment:number", "0.000000", nullptr, 3};
const M::Property<float> kBrightnessAdjustment{"m_nBrightnessAdjustment:number", "0.000000", nullptr, 3};
const M::Property<float> kContrastAdjustment{"m_nContrastAdjustment:number", "0.000000", nullptr, 3};
const M::Property<float> kSaturationAdjustment{"m_nSaturationAdjustment:number", "0.000000", nullptr, 3};
// Follows the sliders and debug setters. Overrides and blends write only to the node and leave
// this as it was.
const M::Property<GFXNodeProperties> kCurrentSettings{"m_CurrentSettings:gfxnodeproperties", nullptr, nullptr, 3};
const M::Property<bool> kInitialGfxNode{"m_tInitialGfxNode:truth", nullptr, "control=truth|caption=Initial Gfx Node", 3};
// Assigned by OnInitializeLocal and by no other handler here. A debug setter names only the base
// and the current settings, so overrides and blends go on mixing from this one.
const M::Property<GFXNodeProperties> kOriginalSettings{"m_OriginalSettings:gfxnodeproperties", nullptr, nullptr, 3};
const M::Property<GFXNodeProperties> kBaseSettings{"m_BaseSettings:gfxnodeproperties", nullptr, nullptr, 0};
// Decides which player controls receive this controller: one hero, the other, or both. With any
// other value it is handed to nobody and withdrawn from nobody.
const M::Property<int32_t> kPlayerCtrl{
    "_iPlayerCtrl:integer", nullptr, "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Player", 0};
const M::Property<bool> kIsDefaultNode{"_tIsDefaultNode:truth", "true", nullptr, 0};
const M::Property<float> kDefaultSliderValue{"_nDefaultSliderValue:number", "0.500000", nullptr, 0};

namespace {

// A GFX node's saturation never goes below -1.
float RaisedSaturation(float saturation) { return saturation < -1.0f ? -1.0f : saturation; }
// Both bounds are inclusive and low must not exceed high: Clamped(1.2, 0, 1) gives 1. A NaN fails
// both comparisons and comes back unchanged.
float Clamped(float v, float low, float high) { return v < low ? low : (v > high ? high : v); }
// The weights need not add up to 1. WriteMix depends on that when it folds the tint scale into the
// first weight.
Vector Mixed(const Vector& a, float wa, const Vector& b, float wb) {
  return Vector(a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb);
}

}  // namespace

struct Functions : M::Functions<Functions> {
  // Reads the twelve values live from the node, not from the stored settings. Before any write
  // that yields the authored look; later the result also contains whatever adjustment, override or
  // blend the node is showing.
  void Getm_CurrentSettings(ScriptReply<GFXNodeProperties> out) {
    const EntityRef node(Self());
    ScriptFunctionLocal<GFXNodeProperties> s;
    s->nBloomWeight() = PropertyOf(node, kNodeBloomWeight).Get();
    s->nBloomContrast() = PropertyOf(node, kNodeBloomContrast).Get();
    s->nBloomBrightness() = PropertyOf(node, kNodeBloomBrightness).Get();
    s->nBrightness() = PropertyOf(node, kNodeBrightness).Get();
    s->nSaturation() = PropertyOf(node, kNodeSaturation).Get();
    s->nContrast() = PropertyOf(node, kNodeContrast).Get();
    s->nTintPower() = PropertyOf(node, kNodeTintPower).Get();
    s->vTintColor() = PropertyOf(node, kNodeTintColor).Get();
    s->nGamma() = PropertyOf(node, kNodeGamma).Get();
    s->nFogBegin() = PropertyOf(node, kNodeFogBegin).Get();
    s->nFogEnd() = PropertyOf(node, kNodeFogEnd).Get();
    s->vFogColor() = PropertyOf(node, kNodeFogColor).Get();
    out = s.Get();
  }
};
constexpr ScriptFunctionRef<&Functions::Getm_CurrentSettings> kGetCurrentSettings{
    "Getm_CurrentSettings():gfxnodeproperties"};

// All the work happens in the message handlers, which share the settings properties.
// OnInitializeLocal has to run before the sliders, debug setters and mixes, because they build on
// the base and original settings it fills.
struct Root : M::Block<Root> {
  SCRIPT_LOCAL(float, nInvWeight);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    // The body only idles; the endless wait keeps it from reaching its end while the handlers
    // answer messages.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  // Null when there is no player manager. The playable number is used directly as a list index, so
  // callers pass one hero at a time and split kPlayableBoth into two calls themselves.
  EntityRef PlayerCtrlOf(int32_t playable) {
    const EntityRef manager = playerlib::PlayerManagerEntity();
    if (!manager.Get()) return EntityRef();
    return PropertyOf(manager, playermanager::kPlayerCtrlList).Get()[playable].Get();
  }
  void HandTo(int32_t playable, const EntityRef& node) {
    // A control that does not exist at this moment is skipped, and nothing here tries again later.
    const EntityRef ctrl = PlayerCtrlOf(playable);
    if (ctrl.Get()) HANDLER_SEND(ctrl, playerctrl::kSetGfxNode, node);
  }
  // A control drops this controller only while it holds it.
  void WithdrawFrom(int32_t playable) {
    const EntityRef ctrl = PlayerCtrlOf(playable);
    // Stays null without a control, so the comparison with Self() below also keeps the send from
    // going to a null control. If another controller has been handed over since, the comparison
    // fails and that one stays in place.
    EntityRef held;
    if (ctrl.Get()) HANDLER_ASK(held, ctrl, playerctrl::kGetGfxNode);
    if (held.Get() == Self()) HANDLER_SEND(ctrl, playerctrl::kSetGfxNode, EntityRef());
  }

  void OnInitializeLocal() {
    // Without a library only the registration is skipped; the settings are still read and the node
    // still enabled.
    Entity* library = EffectsLib::GetLibraryEntity();
    if (library) {
      PropertyOf(EntityRef(library), effectslib::kGfxNodeList).PushBack(EntityRef(Self()));
      // Overwrites whichever controller was there, so the one initialized last is the current one.
      PropertyOf(EntityRef(library), effectslib::kGfxNodeCtrl) = EntityRef(Self());
    }
    // Must come before anything writes to the node's picture properties, since what is read here
    // becomes the base for every slider move and debug change and the original for every mix.
    HANDLER_CALL_FOR(Property(kBaseSettings), kGetCurrentSettings);
    Property(kCurrentSettings) = Property(kBaseSettings).Get();
    Property(kOriginalSettings) = Property(kBaseSettings).Get();
    PropertyOf(EntityRef(Self()), kEnabledProperty) = true;
  }
  void OnInitializeExternal() {
    // A node that is disabled is never handed to a player control, though it has already entered
    // the library in OnInitializeLocal.
    if (!PropertyOf(EntityRef(Self()), kGlobalEnabledProperty).Get()) return;
    const int32_t playable = Property(kPlayerCtrl).Get();
    if (playable == kPlayableKorvane || playable == kPlayableBrannock) HANDLER_DO(HandTo(playable, EntityRef(Self())));
    // Past this point only kPlayableBoth remains, and each hero's control receives the same node.
    if (playable != kPlayableBoth) return;
    HANDLER_DO(HandTo(kPlayableKorvane, EntityRef(Self())));
    HANDLER_DO(HandTo(kPlayableBrannock, EntityRef(Self())));
  }
  void OnDeinitialize() {
    Entity* library = EffectsLib::GetLibraryEntity();
    if (library) {
      const ScriptList<EntityRef> list = PropertyOf(EntityRef(library), effectslib::kGfxNodeList).Get();
      i = list.Find(EntityRef(Self()));
      if (i.Get() >= 0) list.Erase(i.Get());
      // A controller that initialized later may have taken the entry, and clearing it then would
      // leave the library without its current controller.
      if (PropertyOf(EntityRef(library), effectslib::kGfxNodeCtrl).Get().Get() == Self())
        PropertyOf(EntityRef(library), effectslib::kGfxNodeCtrl) = EntityRef();
    }
    // Unlike the hand-over, this does not ask whether the node is enabled, so one that was
    // disabled after being handed over is still withdrawn.
    const int32_t playable = Property(kPlayerCtrl).Get();
    if (playable == kPlayableKorvane || playable == kPlayableBrannock) HANDLER_DO(WithdrawFrom(playable));
    if (playable != kPlayableBoth) return;
    HANDLER_DO(WithdrawFrom(kPlayableKorvane));
    HANDLER_DO(WithdrawFrom(kPlayableBrannock));
  }

  // --- Menu adjustments: d is the slider's distance from neutral (0.5).
  void OnSetGamma(float nValue) {
    // Starts from the base on each call, so moving the slider repeatedly does not add up. With
    // base 1.0 and slider 0.75, d is 0.25: the current settings get 1.375, the adjustment becomes
    // 0.3 and the node shows 1.3.
    const float d = nValue - 0.5f, base = Property(kBaseSettings)->nGamma();
    Property(kCurrentSettings)->nGamma() = Clamped(base + 1.5f * d, 0.0f, 1000.0f);
    Property(kGammaAdjustment) = 1.2f * d;
    // Writes base plus adjustment straight to the node, which replaces a mixed gamma from an
    // override or blend until the next WriteMix.
    PropertyOf(EntityRef(Self()), kNodeGamma) = base + Property(kGammaAdjustment).Get();
  }
  void OnSetBrightness(float nValue) {
    const float d = nValue - 0.5f, base = Property(kBaseSettings)->nBrightness();
    // Only the stored value is limited. With base 0.7 and slider 0.9, d is 0.4 and 1.1 is cut to
    // 1.0, while the adjustment is 0.2 and the node gets 0.9.
    Property(kCurrentSettings)->nBrightness() = Clamped(base + d, 0.0f, 1.0f);
    Property(kBrightnessAdjustment) = 0.5f * d;
    PropertyOf(EntityRef(Self()), kNodeBrightness) = base + Property(kBrightnessAdjustment).Get();
  }
  void OnSetContrast(float nValue) {
    const float d = nValue - 0.5f, base = Property(kBaseSettings)->nContrast();
    // Contrast has no limits in either place: base 0 and slider 0 store -1.0 and give the node
    // -0.55.
    Property(kCurrentSettings)->nContrast() = base + 2.0f * d;
    Property(kContrastAdjustment) = 1.1f * d;
    PropertyOf(EntityRef(Self()), kNodeContrast) = base + Property(kContrastAdjustment).Get();
  }
  void OnSetSaturation(float nValue) {
    const float d = nValue - 0.5f, base = Property(kBaseSettings)->nSaturation();
    Property(kCurrentSettings)->nSaturation() = Clamped(base + 1.5f * d, -1.0f, 1.0f);
    // Kept without a limit, because WriteMix adds it to a mixed saturation first and applies the
    // lower bound to the sum.
    Property(kSaturationAdjustment) = 1.5f * d;
    // The node is bounded only from below. Base 0.5 and slider 1 give 1.25 on the node, while the
    // current settings stop at 1.0.
    PropertyOf(EntityRef(Self()), kNodeSaturation) = RaisedSaturation(base + Property(kSaturationAdjustment).Get());
  }

  // --- Debug setters: the base takes the value, the current settings are
  // reset to the base, the node shows the value without adjustments.
  void ResetCurrentToBase() { Property(kCurrentSettings) = Property(kBaseSettings).Get(); }
  void OnSetContrastDebug(float nValue) {
    Property(kBaseSettings)->nContrast() = nValue;
    // Resets the whole struct, so slider changes to the other values leave the current settings
    // too. The four adjustments are not cleared: the next slider move replaces its own, and the
    // next WriteMix adds them all again.
    ResetCurrentToBase();
    PropertyOf(EntityRef(Self()), kNodeContrast) = Property(kCurrentSettings)->nContrast();
  }
  void OnSetBrightnessDebug(float nValue) {
    Property(kBaseSettings)->nBrightness() = nValue;
    ResetCurrentToBase();
    PropertyOf(EntityRef(Self()), kNodeBrightness) = Property(kCurrentSettings)->nBrightness();
  }
  void OnSetBloomWeightDebug(float nValue) {
    Property(kBaseSettings)->nBloomWeight() = nValue;
    ResetCurrentToBase();
    // Lasts on the node only until the next override or blend, which mixes from the original
    // settings and not from the changed base. The same goes for the other debug setters.
    PropertyOf(EntityRef(Self()), kNodeBloomWeight) = Property(kCurrentSettings)->nBloomWeight();
  }
  void OnSetBloomContrastDebug(float nValue) {
    Property(kBaseSettings)->nBloomContrast() = nValue;
    ResetCurrentToBase();
    PropertyOf(EntityRef(Self()), kNodeBloomContrast) = Property(kCurrentSettings)->nBloomContrast();
  }
  void OnSetBloomBrightnessDebug(float nValue) {
    Property(kBaseSettings)->nBloomBrightness() = nValue;
    ResetCurrentToBase();
    PropertyOf(EntityRef(Self()), kNodeBloomBrightness) = Property(kCurrentSettings)->nBloomBrightness();
  }
  void OnSetSaturationDebug(float nValue) {
    Property(kBaseSettings)->nSaturation() = nValue;
    ResetCurrentToBase();
    // Only the node's value is raised. After a call with -2 the base keeps -2, and
    // OnGetSaturationDebug returns it, while the node shows -1.
    PropertyOf(EntityRef(Self()), kNodeSaturation) = RaisedSaturation(Property(kCurrentSettings)->nSaturation());
  }
  void OnSetTintPowerDebug(float nValue) {
    Property(kBaseSettings)->nTintPower() = nValue;
    ResetCurrentToBase();
    PropertyOf(EntityRef(Self()), kNodeTintPower) = Property(kCurrentSettings)->nTintPower();
  }
  void OnSetGammaDebug(float nValue) {
    // Later slider moves build on this new base: after a debug gamma of 2.0, slider 0.75 puts 2.3
    // on the node.
    Property(kBaseSettings)->nGamma() = nValue;
    ResetCurrentToBase();
    PropertyOf(EntityRef(Self()), kNodeGamma) = Property(kCurrentSettings)->nGamma();
  }
  // The debug getters answer from the base, so they return what a debug setter last stored or the
  // authored value, never the effect of a slider, override or blend on the node.
  void OnGetContrastDebug(ScriptReply<float> out) { out = Property(kBaseSettings)->nContrast(); }
  void OnGetBrightnessDebug(ScriptReply<float> out) { out = Property(kBaseSettings)->nBrightness(); }
  void OnGetBloomWeightDebug(ScriptReply<float> out) { out = Property(kBaseSettings)->nBloomWeight(); }
  void OnGetBloomContrastDebug(ScriptReply<float> out) { out = Property(kBaseSettings)->nBloomContrast(); }
  void OnGetBloomBrightnessDebug(ScriptReply<float> out) { out = Property(kBaseSettings)->nBloomBrightness(); }
  void OnGetSaturationDebug(ScriptReply<float> out) { out = Property(kBaseSettings)->nSaturation(); }
  void OnGetTintPowerDebug(ScriptReply<float> out) { out = Property(kBaseSettings)->nTintPower(); }
  void OnGetGammaDebug(ScriptReply<float> out) { out = Property(kBaseSettings)->nGamma(); }
  void OnSetDefaultStatus(bool tStatus) { Property(kIsDefaultNode) = tStatus; }

  // The node := a·wa + b·wb per value, with this controller's adjustments;
  // a's tint colour scaled by tintScale first.
  void WriteMix(GFXNodeProperties a, float wa, float tintScale, GFXNodeProperties b, float wb) {
    // Every picture value is written, so nothing of an earlier mix remains. The weights are used
    // as given, and both callers pass a pair that adds up to 1. For brightness, 0.8 at weight 0.25
    // and 0.4 at 0.75 make 0.5, and an adjustment of 0.1 brings the node to 0.6.
    const EntityRef node(Self());
    PropertyOf(node, kNodeBloomWeight) = a.nBloomWeight() * wa + b.nBloomWeight() * wb;
    PropertyOf(node, kNodeBloomContrast) = a.nBloomContrast() * wa + b.nBloomContrast() * wb;
    PropertyOf(node, kNodeBloomBrightness) = a.nBloomBrightness() * wa + b.nBloomBrightness() * wb;
    PropertyOf(node, kNodeBrightness) =
        a.nBrightness() * wa + b.nBrightness() * wb + Property(kBrightnessAdjustment).Get();
    // The bound comes last, after the adjustment: a mix of -0.6 with an adjustment of -0.75 is
    // -1.35 and reaches the node as -1.
    PropertyOf(node, kNodeSaturation) =
        RaisedSaturation(a.nSaturation() * wa + b.nSaturation() * wb + Property(kSaturationAdjustment).Get());
    PropertyOf(node, kNodeContrast) = a.nContrast() * wa + b.nContrast() * wb + Property(kContrastAdjustment).Get();
    PropertyOf(node, kNodeTintPower) = a.nTintPower() * wa + b.nTintPower() * wb;
    // Scaling the weight scales the colour: a component of 255 at weight 0.5 and scale 1/255
    // contributes 0.5. The second colour gets no scale and must already be in the node's range.
    PropertyOf(node, kNodeTintColor) = Mixed(a.vTintColor(), wa * tintScale, b.vTintColor(), wb);
    PropertyOf(node, kNodeGamma) = a.nGamma() * wa + b.nGamma() * wb + Property(kGammaAdjustment).Get();
    PropertyOf(node, kNodeFogBegin) = a.nFogBegin() * wa + b.nFogBegin() * wb;
    PropertyOf(node, kNodeFogEnd) = a.nFogEnd() * wa + b.nFogEnd() * wb;
    // No scale is applied to the fog colour, so an override has to supply it in the node's own
    // range, unlike its tint.
    PropertyOf(node, kNodeFogColor) = Mixed(a.vFogColor(), wa, b.vFogColor(), wb);
  }
  // The override's tint colour comes on a 0 to 255 scale.
  void OnOverride(GFXNodeProperties settings, float nWeight) {
    // The weight is not limited to 0 to 1. At 1 the override replaces the original completely; at
    // 0 the node returns to its original settings plus the menu adjustments, which is how an
    // override is taken back.
    nInvWeight = 1.0f - nWeight;
    WriteMix(settings, nWeight, 1.0f / 255.0f, Property(kOriginalSettings).Get(), nInvWeight.Get());
  }
  // Both sources must be controllers; anything else is left alone.
  void OnSetGfxValues(EntityRef eGfxNode1, EntityRef eGfxNode2, float nBlend) {
    // Both start false, so a null node counts as no controller and the node keeps its present
    // picture.
    bool first = false, second = false;
    // The check has to come before the mix, because m_OriginalSettings is read from both entities
    // and belongs to this script.
    if (eGfxNode1.Get()) HANDLER_ASK(first, eGfxNode1, kHasScriptMessage, ScriptText("FXGfxEffectCtrl"));
    if (eGfxNode2.Get()) HANDLER_ASK(second, eGfxNode2, kHasScriptMessage, ScriptText("FXGfxEffectCtrl"));
    if (!first || !second) return;
    // nBlend is the share of the first node: 1 shows only the first, 0 only the second. Reading
    // the original settings keeps the sources' own adjustments and running overrides out of the
    // result; only this controller's adjustments are added. Both tints were read from nodes, so
    // the scale is 1.
    WriteMix(PropertyOf(eGfxNode1, kOriginalSettings).Get(), nBlend, 1.0f, PropertyOf(eGfxNode2, kOriginalSettings).Get(),
             1.0f - nBlend);
  }
};

}  // namespace fxgfxeffectctrl

// Binds each handler to its message; a handler added to Root is not reached by a message until it
// is listed here. The message names come from the using directive, and effectslib has function
// references with some of the same names, such as kSetGamma, so opening that namespace here as
// well would make them ambiguous.
Script* RegisterFXGfxEffectCtrlScript(int moduleIndex) {
  using namespace fxgfxeffectctrl;
  using R = Root;
  return RegisterScriptModule<FXGfxEffectCtrl>(
      ScriptModuleHeader("FXGfxEffectCtrl", moduleIndex).Base("GFXEffect"),
      {
          RootBlock<R>(),
          On<&R::OnSetGamma>(kSetGamma),
          On<&R::OnSetBrightness>(kSetBrightness),
          On<&R::OnSetContrast>(kSetContrast),
          On<&R::OnSetSaturation>(kSetSaturation),
          On<&R::OnSetContrastDebug>(kSetContrastDebug),
          On<&R::OnSetBrightnessDebug>(kSetBrightnessDebug),
          On<&R::OnSetBloomWeightDebug>(kSetBloomWeightDebug),
          On<&R::OnSetBloomContrastDebug>(kSetBloomContrastDebug),
          On<&R::OnSetBloomBrightnessDebug>(kSetBloomBrightnessDebug),
          On<&R::OnSetSaturationDebug>(kSetSaturationDebug),
          On<&R::OnSetTintPowerDebug>(kSetTintPowerDebug),
          On<&R::OnSetGammaDebug>(kSetGammaDebug),
          On<&R::OnGetContrastDebug>(kGetContrastDebug),
          On<&R::OnGetBrightnessDebug>(kGetBrightnessDebug),
          On<&R::OnGetBloomWeightDebug>(kGetBloomWeightDebug),
          On<&R::OnGetBloomContrastDebug>(kGetBloomContrastDebug),
          On<&R::OnGetBloomBrightnessDebug>(kGetBloomBrightnessDebug),
          On<&R::OnGetSaturationDebug>(kGetSaturationDebug),
          On<&R::OnGetTintPowerDebug>(kGetTintPowerDebug),
          On<&R::OnGetGammaDebug>(kGetGammaDebug),
          On<&R::OnSetDefaultStatus>(kSetDefaultStatus),
          On<&R::OnOverride>(kOverride),
          On<&R::OnSetGfxValues>(kSetGfxValues),
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),
          On<&R::OnInitializeExternal>(kInitializeExternalMessage),
          On<&R::OnDeinitialize>(kDeinitializeMessage),
          Function(kGetCurrentSettings, kAccessPrivate),
      });
}
