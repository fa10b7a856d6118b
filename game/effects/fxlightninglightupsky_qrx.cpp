// FXLightningLightUpSky: the sky model's flash sheet (the last mesh of the
// last level of detail of its last pivot) shows the storm's strength as its
// opacity.
#include "game/effects/fxlightningeffects_qrx.h"

namespace fxlightninglightupsky {

using namespace fxlightningeffects;

// Finds one sheet of the sky model at set-up and from then on writes each strength straight to its
// opacity. OnInitializeExternal registers the effect, works out the sheet's indices from the
// model's resource and stores the sheet in kSkyFlashSheet. OnReceivePulseValue depends on that
// property alone, so a set-up that ended early leaves an effect that takes strengths and shows
// nothing.
struct FXLightningLightUpSky : ScriptModule<FXLightningLightUpSky, FXLightningEffectsBase> {};
using S = FXLightningLightUpSky;

const S::Property<float> kBaseOpacity{"_nBaseOpacity:number", nullptr, nullptr, 0};         // 4
const S::Property<float> kSkyFlashSpare{"_SkyFlashSpare:number", nullptr, nullptr, 0};      // 5
const S::Property<EntityRef> kSkyFlashSheet{"_eSkyFlashSheet:entity", nullptr, nullptr, 0};  // 6
const S::Property<EntityRef> kSkyFlashModel{"_eSkyFlashModel:entity", nullptr,
                                            "control=entityref|caption=Sky Flash Model", 0};  // 7

const ScriptNamedProperty<float> kOpacityOf{"opacity:number"};
constexpr ScriptMessage<EntityRef(int32_t, int32_t, int32_t)> kGetTextureSheet{
    "GetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity"};

struct SkyRoot : S::Block<SkyRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  SCRIPT_LOCAL(EntityRef, emodelres);
  SCRIPT_LOCAL(int32_t, ipivot);
  SCRIPT_LOCAL(int32_t, ilod);
  SCRIPT_LOCAL(int32_t, imesh);

  void OnInitializeExternal() {
    // Registers before the model is looked at, so an effect without a model is still sent to the
    // storm.
    PrepareEffect(*this, kEffectFlashSky);
    const EntityRef model = Property(kSkyFlashModel).Get();
    if (!model.Get()) return;
    EntityRef res;
    Ask(res, model, kGetModelResMessage, 0);
    emodelres = res;
    if (!res.Get()) return;
    // Counts become last indices by taking 1 off: 3 pivots, 2 levels and 4 meshes give 2, 1 and 3.
    // A count of 0 gives -1, which the check below catches.
    ipivot = PropertyOf(res, kNumPivotsProperty).Get() - 1;
    ilod = PropertyOf(res, kNumLodLevelsProperty).Get() - 1;
    int32_t meshes = 0;
    Ask(meshes, res, kGetNumMeshesMessage, ipivot.Get(), ilod.Get());
    imesh = meshes - 1;
    // A resource without pivots, levels or meshes has no sheet to flash.
    if (ipivot.Get() < 0 || ilod.Get() < 0 || imesh.Get() < 0) return;
    EntityRef sheet;
    Ask(sheet, model, kGetTextureSheet, ipivot.Get(), ilod.Get(), imesh.Get());
    Property(kSkyFlashSheet) = sheet;
    // Read during set-up because later strengths overwrite the sheet's opacity.
    if (sheet.Get()) Property(kBaseOpacity) = PropertyOf(sheet, kOpacityOf).Get();
  }
  void OnReceivePulseValue(float nPulseValue) {
    const EntityRef sheet = Property(kSkyFlashSheet).Get();
    // The strength replaces the opacity and is not scaled by kBaseOpacity: 0.7 gives an opacity of
    // 0.7, whatever the sheet had before.
    if (sheet.Get()) PropertyOf(sheet, kOpacityOf) = nPulseValue;
  }
};

}  // namespace fxlightninglightupsky

Script* RegisterFXLightningLightUpSkyScript(int moduleIndex) {
  using namespace fxlightninglightupsky;
  return RegisterScriptModule<FXLightningLightUpSky>(
      ScriptModuleHeader("FXLightningLightUpSky", moduleIndex).Base("Node").Parent("FXLightningEffectsBase"),
      {
          Override(RootBlock<SkyRoot>()),
          On<&SkyRoot::OnInitializeExternal>(kInitializeExternalMessage),  // 4
          On<&SkyRoot::OnReceivePulseValue>(kReceivePulseValue),          // 5
      });
}
