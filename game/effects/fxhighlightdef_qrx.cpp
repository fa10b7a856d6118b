// FxHighlightDef (module 56): one highlight's look and timing, registered
// under its HIGHLIGHT id with the nearest highlight controller above it.
#include "game/effects/fxhighlight_qrx.h"

namespace fxhighlight {

using D = FxHighlightDef;

// The controller files the definition at this index and ignores ids below 0 or from 256 up. Of two
// definitions with the same id, the later registration replaces the earlier one.
const D::Property<int32_t> kHighlightId{"m_iHighlightId:integer", "0",
                                        "control=autodropdown|items=HIGHLIGHT|caption=Highlight def", 3};
const D::Property<float> kBlendInTime{"m_nBlendInTime:number", "0.300000", "control=string|caption=Blend in time", 3};
// At 0 the model's own sheets return in the same pass that ends the hold, with no fade.
const D::Property<float> kBlendOutTime{"m_nBlendOutTime:number", "1.000000", "control=string|caption=Blend out time", 3};
// Counted from the start of the highlight, blend-in included; the blend-out comes on top. A
// duration of 2.0 with a blend-out of 1.0 ends the highlight after 3 s. At 0 it holds until an
// unhighlight or kill request.
const D::Property<float> kDuration{"m_nduration:number", "0.000000", "control=string|caption=Total duration", 3};
const D::Property<float> kBloomPower{
    "m_nBloomPower:number", "0.000000",
    "control=slider|min=0.0|max=1.0|caption=bloompower|subcategory=Texture sheet override", 3};
const D::Property<float> kSelfIllumination{
    "m_nSelfIllumination:number", "0.000000",
    "control=slider|min=0.0|max=1.0|caption=SI|subcategory=Texture sheet override", 3};
const D::Property<Vector> kSelfIlluminationColor{
    "m_vSelfIlluminationColor:vector", "1.000000 1.000000 1.000000",
    "control=colorrgb|caption=SI color|subcategory=Texture sheet override", 3};

}  // namespace fxhighlight

namespace fxhighlightdef {

using namespace fxhighlight;

struct Root : FxHighlightDef::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The first ancestor scripted as the controller takes the definition.
  void OnInitializeLocal() {
    const EntityRef self(Self());
    // The walk starts at the parent and stops at the first match, so with nested controllers only
    // the nearest one gets the definition. Without a match nothing is registered, and a request by
    // id cannot find it.
    for (EntityRef e = PropertyOf(self, kLogicalParentProperty).Get(); e.Get(); e = PropertyOf(e, kLogicalParentProperty).Get()) {
      bool isCtrl = false;
      HANDLER_ASK(isCtrl, e, kHasScriptMessage, "FxHighlightCtrl");
      if (isCtrl) {
        HANDLER_SEND(e, kRegisterHighlightDef, self);
        return;
      }
    }
  }
};

}  // namespace fxhighlightdef

Script* RegisterFxHighlightDefScript(int moduleIndex) {
  using namespace fxhighlightdef;
  return RegisterScriptModule<FxHighlightDef>(ScriptModuleHeader("FxHighlightDef", moduleIndex).Base("Node"),
                                              {
                                                  RootBlock<Root>(),                                       // 0
                                                  On<&Root::OnInitializeLocal>(kInitializeLocalMessage),  // 1
                                              });
}
