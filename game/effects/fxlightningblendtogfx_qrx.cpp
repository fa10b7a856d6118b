// FXLightningBlendToGFX: while enabled, pulls every post-processing
// controller towards its own look, weighted by the storm's strength (fog
// towards zero, which it leaves unset). The editor's full-strength test keeps
// the look at full on every stopped frame.
#include "game/effects/effectslib_qrx.h"
#include "game/effects/fxgfxeffectctrl_qrx.h"
#include "game/effects/fxlightningeffects_qrx.h"

namespace fxlightningblendtogfx {

using namespace fxlightningeffects;

// Turns a lightning strength into a blend of post-processing settings. PrepareEffect registers the
// node under kEffectGfx, after which the node switches itself off. Each strength arrives in
// OnReceivePulseValue, which copies the node's own settings into kGfxOverrideSettings and hands
// that struct and the strength to the effects library. The full test takes the same path: while
// kStopModeUpdate is set, each stop-mode update sends the node a strength of 1.0. Two further
// functions copy the same nine settings from a post-processing node to the struct and back.
struct FXLightningBlendToGFX : ScriptModule<FXLightningBlendToGFX, FXLightningEffectsBase> {};
using G = FXLightningBlendToGFX;

const G::Property<float> kBloomWeight{"m_nBloomWeight:number", nullptr, "control=slider|min=-1.0|max=2.0|caption=BloomWeight", 3};
const G::Property<float> kBloomContrast{"m_nBloomContrast:number", nullptr,
                                        "control=slider|min=-1.0|max=2.0|caption=BloomContrast", 3};
const G::Property<float> kBloomBrightness{"m_nBloomBrightness:number", nullptr,
                                          "control=slider|min=-1.0|max=2.0|caption=BloomBrightness", 3};
const G::Property<float> kBrightness{"m_nBrightness:number", nullptr, "control=slider|min=-1.0|max=1.0|caption=Brightness", 3};
const G::Property<float> kSaturation{"m_nSaturation:number", nullptr, "control=slider|min=-1.0|max=5.0|caption=Saturation", 3};
const G::Property<float> kContrast{"m_nContrast:number", nullptr, "control=slider|min=-1.0|max=2.0|caption=Contrast", 3};
const G::Property<float> kTintPower{"m_nTintPower:number", nullptr, "control=slider|min=0.0|max=1.0|caption=TintPower", 3};
const G::Property<Vector> kTintColor{"m_vTintColor:vector", nullptr, "control=string|caption=TintColor", 3};
const G::Property<float> kGamma{"m_nGamma:number", nullptr, "control=slider|min=0.0|max=5.0|caption=Gamma", 3};
const G::Property<bool> kStopModeUpdate{"_tStopModeUpdate:truth", "false", nullptr, 0};
const G::Property<GFXNodeProperties> kGfxOverrideSettings{"_GfxOverrideSettings:gfxnodeproperties", nullptr, nullptr, 0};

namespace fx = fxgfxeffectctrl;

struct GfxFunctions : G::Functions<GfxFunctions> {
  // The struct comes in by value and is still written to, so the handle has to refer to the
  // caller's data: OnReceivePulseValue fetches the property again for the library and relies on
  // finding these values there. A setting added later needs a line here and in both functions
  // below.
  void FillGFXFilterStructOwnValues(GFXNodeProperties GFXFiltersStruct) {
    GFXFiltersStruct.nBloomWeight() = Property(kBloomWeight).Get();
    GFXFiltersStruct.nBloomContrast() = Property(kBloomContrast).Get();
    GFXFiltersStruct.nBloomBrightness() = Property(kBloomBrightness).Get();
    GFXFiltersStruct.nBrightness() = Property(kBrightness).Get();
    GFXFiltersStruct.nSaturation() = Property(kSaturation).Get();
    GFXFiltersStruct.nContrast() = Property(kContrast).Get();
    GFXFiltersStruct.nTintPower() = Property(kTintPower).Get();
    GFXFiltersStruct.vTintColor() = Property(kTintColor).Get();
    GFXFiltersStruct.nGamma() = Property(kGamma).Get();
  }
  // A null node leaves the struct as it was, so after the call it may still hold older values.
  void FillGFXFilterStruct(EntityRef eGFXNode, GFXNodeProperties GFXFiltersStruct) {
    if (!eGFXNode.Get()) return;
    GFXFiltersStruct.nBloomWeight() = PropertyOf(eGFXNode, fx::kNodeBloomWeight).Get();
    GFXFiltersStruct.nBloomContrast() = PropertyOf(eGFXNode, fx::kNodeBloomContrast).Get();
    GFXFiltersStruct.nBloomBrightness() = PropertyOf(eGFXNode, fx::kNodeBloomBrightness).Get();
    GFXFiltersStruct.nBrightness() = PropertyOf(eGFXNode, fx::kNodeBrightness).Get();
    GFXFiltersStruct.nSaturation() = PropertyOf(eGFXNode, fx::kNodeSaturation).Get();
    GFXFiltersStruct.nContrast() = PropertyOf(eGFXNode, fx::kNodeContrast).Get();
    GFXFiltersStruct.nTintPower() = PropertyOf(eGFXNode, fx::kNodeTintPower).Get();
    GFXFiltersStruct.vTintColor() = PropertyOf(eGFXNode, fx::kNodeTintColor).Get();
    GFXFiltersStruct.nGamma() = PropertyOf(eGFXNode, fx::kNodeGamma).Get();
  }
  // Reverse of FillGFXFilterStruct: settings read from a node and written back come out the same,
  // except a saturation below -1.0.
  void SetGFXNodeFilters(EntityRef eGFXNode, GFXNodeProperties GFXFiltersStruct) {
    if (!eGFXNode.Get()) return;
    PropertyOf(eGFXNode, fx::kNodeBloomWeight) = GFXFiltersStruct.nBloomWeight().Get();
    PropertyOf(eGFXNode, fx::kNodeBloomContrast) = GFXFiltersStruct.nBloomContrast().Get();
    PropertyOf(eGFXNode, fx::kNodeBloomBrightness) = GFXFiltersStruct.nBloomBrightness().Get();
    PropertyOf(eGFXNode, fx::kNodeBrightness) = GFXFiltersStruct.nBrightness().Get();
    const float saturation = GFXFiltersStruct.nSaturation().Get();
    // Saturation is the one setting with a floor: -1.5 is written as -1.0, while 0.4 and 5.0 pass
    // unchanged.
    PropertyOf(eGFXNode, fx::kNodeSaturation) = saturation < -1.0f ? -1.0f : saturation;
    PropertyOf(eGFXNode, fx::kNodeContrast) = GFXFiltersStruct.nContrast().Get();
    PropertyOf(eGFXNode, fx::kNodeTintPower) = GFXFiltersStruct.nTintPower().Get();
    PropertyOf(eGFXNode, fx::kNodeTintColor) = GFXFiltersStruct.vTintColor().Get();
    PropertyOf(eGFXNode, fx::kNodeGamma) = GFXFiltersStruct.nGamma().Get();
  }
};
constexpr ScriptFunctionRef<&GfxFunctions::FillGFXFilterStructOwnValues> kFillOwnValues{
    "FillGFXFilterStructOwnValues(GFXFiltersStruct:gfxnodeproperties)"};
constexpr ScriptFunctionRef<&GfxFunctions::FillGFXFilterStruct> kFillFromNode{
    "FillGFXFilterStruct(eGFXNode:entity,GFXFiltersStruct:gfxnodeproperties)"};
constexpr ScriptFunctionRef<&GfxFunctions::SetGFXNodeFilters> kSetNodeFilters{
    "SetGFXNodeFilters(eGFXNode:entity,GFXFiltersStruct:gfxnodeproperties)"};

struct GfxRoot : G::Block<GfxRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {
    // Registration comes before the switch-off, so the node ends its set-up disabled even if being
    // registered changed the flag.
    PrepareEffect(*this, kEffectGfx);
    PropertyOf(EntityRef(Self()), kEnabledProperty) = false;
  }
  void OnReceivePulseValue(float nPulseValue) {
    const EntityRef self(Self());
    // Tested ahead of the sign, so a globally disabled node neither blends nor has its own flag
    // changed.
    if (!PropertyOf(self, kGlobalEnabledProperty).Get()) return;
    // A negative strength means switch off. Zero does not: it goes on to the blend below with a
    // weight of 0.0 and leaves the flag alone.
    if (nPulseValue < 0.0f && PropertyOf(self, kEnabledProperty).Get()) PropertyOf(self, kEnabledProperty) = false;
    if (nPulseValue >= 0.0f) {
      // Has to run before the library call, which works from this struct. Refilling it for each
      // strength lets a changed setting count from the next one. A strength of 0.35 reaches the
      // library as 0.35, unscaled.
      HANDLER_CALL(kFillOwnValues, Property(kGfxOverrideSettings).Get());
      HANDLER_CALL(effectslib::kOverrideGfxSettings, Property(kGfxOverrideSettings).Get(), nPulseValue);
    }
  }
  void OnLightningFullTest(float nPulseValue) {
    // Just the sign matters: 0.2 and 1.0 both start the test at full look, 0 and below end it.
    const bool on = nPulseValue > 0.0f;
    Property(kStopModeUpdate) = on;
    // The test's strengths also pass the enabled check in OnReceivePulseValue, so the node is
    // switched on and off together with the flag.
    PropertyOf(EntityRef(Self()), kEnabledProperty) = on;
  }
  void OnStopModeUpdate() {
    if (Property(kStopModeUpdate).Get()) HANDLER_SEND(EntityRef(Self()), kReceivePulseValue, 1.0f);
  }
};

}  // namespace fxlightningblendtogfx

Script* RegisterFXLightningBlendToGFXScript(int moduleIndex) {
  using namespace fxlightningblendtogfx;
  // The numbers carry on from the parents: the interface's root and two handlers are 0 to 2, the
  // base's construct handler is 3, so new entries start at 4. The overridden root takes no new
  // number, and inserting an entry shifts those after it.
  return RegisterScriptModule<FXLightningBlendToGFX>(
      ScriptModuleHeader("FXLightningBlendToGFX", moduleIndex).Base("Node").Parent("FXLightningEffectsBase"),
      {
          Override(RootBlock<GfxRoot>()),
          On<&GfxRoot::OnInitializeExternal>(kInitializeExternalMessage),  // 4
          On<&GfxRoot::OnReceivePulseValue>(kReceivePulseValue),          // 5
          On<&GfxRoot::OnLightningFullTest>(kLightningFullTest),          // 6
          On<&GfxRoot::OnStopModeUpdate>(kStopModeUpdateMessage),         // 7
          Function(kFillOwnValues, kAccessPrivate),                       // 8
          Function(kFillFromNode, kAccessPrivate),                        // 9
          Function(kSetNodeFilters, kAccessPrivate),                      // 10
      });
}
