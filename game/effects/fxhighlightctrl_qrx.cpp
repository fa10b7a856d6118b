// FxHighlightCtrl (module 57): the highlight controller. A highlighted model
// wears, on each render instance, a copy of its own texture sheet whose
// bloom and self-illumination blend from the model's values to the
// definition's over the blend-in time, hold, and blend back before the own
// sheets return and the copies are deleted. The copies exist exactly while
// the model's record is in the list.
//
// Records outlive nothing: a model or a definition deleted while in use has
// its record dropped (its copies deleted) at the next pass, and the registry
// of definitions by id keeps every live entry when a lower id registers.
#include <algorithm>
#include <string>

#include "game/effects/effectslib_qrx.h"
#include "game/effects/fxhighlight_qrx.h"

namespace fxhighlight {

const FxHighlightCtrl::Property<ScriptList<EntityRef>> kHighlightDefList{"_eHighlightDefList:list(entity)", nullptr,
                                                                         nullptr, 3};

}  // namespace fxhighlight

namespace fxhighlightctrl {

using namespace fxhighlight;
using C = FxHighlightCtrl;
using Sheets = ScriptList<OverrideSheetStruct>;
using Highlights = ScriptList<OverrideModelStruct>;

// A definition's values by name: a FxHighlightDef and a CloneSheet_Prototype
// declare them under the same names at other indices.
const ScriptNamedProperty<float> kBlendInTimeOf{"m_nBlendInTime:number"};
const ScriptNamedProperty<float> kBlendOutTimeOf{"m_nBlendOutTime:number"};
const ScriptNamedProperty<float> kDurationOf{"m_nduration:number"};
const ScriptNamedProperty<float> kBloomPowerOf{"m_nBloomPower:number"};
const ScriptNamedProperty<float> kSelfIlluminationOf{"m_nSelfIllumination:number"};
const ScriptNamedProperty<Vector> kSelfIlluminationColorOf{"m_vSelfIlluminationColor:vector"};

const char* const kCopyPrefix = "AUTO_OVERRIDE_SHEET_";
// HIGHLIGHT has three values; an id far beyond them is a data error that
// must not grow the registry without bound.
const int32_t kMostHighlightIds = 256;

// A blend over no time is complete at once.
float Ratio(float time, float span) { return span > 0.0f ? time / span : 1.0f; }

struct Functions : C::Functions<Functions> {
  void BlendOverrideSheets(float nBlend, EntityRef eOverrideDef, Sheets OverrideSheetStructList) {
    const float bloom = PropertyOf(eOverrideDef, kBloomPowerOf).Get();
    const float illumination = PropertyOf(eOverrideDef, kSelfIlluminationOf).Get();
    const Vector colour = PropertyOf(eOverrideDef, kSelfIlluminationColorOf).Get();
    const float keep = 1.0f - nBlend;
    for (int32_t i = 0; i < OverrideSheetStructList.Size(); ++i) {
      const OverrideSheetStruct r = OverrideSheetStructList[i];
      const EntityRef own = r.eOriginalSheet().Get();
      const EntityRef copy = r.eSheet().Get();
      PropertyOf(copy, kSheetBloomPowerProperty) = keep * PropertyOf(own, kSheetBloomPowerProperty).Get() + nBlend * bloom;
      PropertyOf(copy, kSheetSelfIlluminanceProperty) =
          keep * PropertyOf(own, kSheetSelfIlluminanceProperty).Get() + nBlend * illumination;
      PropertyOf(copy, kSheetSelfIlluminanceColorProperty) =
          PropertyOf(own, kSheetSelfIlluminanceColorProperty).Get() * keep + colour * nBlend;
    }
  }

  void AssignOverrideSheets(EntityRef eBaseModel, Sheets OverrideSheetStructList) {
    int32_t count = 0;
    HANDLER_ASK(count, eBaseModel, kGetNumberOfRenderInstancesMessage);
    for (int32_t i = 0; i < count; ++i) HANDLER_DO(AssignSheet(eBaseModel, OverrideSheetStructList, i));
  }
  // A render instance without a sheet, or whose texture gives no copy,
  // keeps its own sheet and gets no entry.
  void AssignSheet(const EntityRef& model, Sheets list, int32_t i) {
    EntityRef own;
    EntityRef copy;
    HANDLER_ASK(own, model, kGetTextureSheetFromRenderInstanceMessage, i);
    HANDLER_ASK(copy, PropertyOf(own, kSheetTextureProperty).Get(), kCloneSheetMessage, own);
    if (!copy.Get()) return;
    HANDLER_SEND(model, kSetTextureSheetOnRenderInstanceMessage, i, copy);
    const ScriptText name = PropertyOf(own, kNameProperty).Get();
    PropertyOf(copy, kNameProperty) = ScriptText((std::string(kCopyPrefix) + (name.CStr() ? name.CStr() : "")).c_str());
    list.Resize(list.Size() + 1);
    const OverrideSheetStruct r = list[list.Size() - 1];
    r.iRenderInstance() = i;
    r.eOriginalSheet() = own;
    r.eSheet() = copy;
  }

  void UnassignOverrideSheets(EntityRef eBaseModel, Sheets OverrideSheetStructList) {
    while (OverrideSheetStructList.Size() > 0) {
      const OverrideSheetStruct r = OverrideSheetStructList[0];
      const EntityRef own = r.eOriginalSheet().Get();
      const EntityRef copy = r.eSheet().Get();
      const int32_t index = r.iRenderInstance().Get();
      OverrideSheetStructList.Erase(0);
      // A live model whose own sheet is gone keeps wearing the copy: deleting
      // it would leave the render instance drawing with a deleted sheet.
      if (eBaseModel.Get() && !own.Get()) continue;
      HANDLER_SEND(eBaseModel, kSetTextureSheetOnRenderInstanceMessage, index, own);
      HANDLER_SEND(PropertyOf(copy, kSheetTextureProperty).Get(), kDeleteSheetMessage, copy);
    }
  }
};
constexpr ScriptFunctionRef<&Functions::BlendOverrideSheets> kBlendOverrideSheets{
    "BlendOverrideSheets(nBlend:number,eOverrideDef:entity,OverrideSheetStructList:list(OverrideSheetStruct))"};
constexpr ScriptFunctionRef<&Functions::AssignOverrideSheets> kAssignOverrideSheets{
    "AssignOverrideSheets(eBaseModel:entity,OverrideSheetStructList:list(OverrideSheetStruct))"};
constexpr ScriptFunctionRef<&Functions::UnassignOverrideSheets> kUnassignOverrideSheets{
    "UnassignOverrideSheets(eBaseModel:entity,OverrideSheetStructList:list(OverrideSheetStruct))"};

struct StateMain : C::Block<StateMain> {
  SCRIPT_LOCAL(Highlights, overridemodelstructlist);
  SCRIPT_LOCAL(OverrideModelStruct, overridemodelstruct);
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    while (true) {
      Pass();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() { KillAll(); }

  // One frame of every highlight; a record removed is followed by the next
  // one at the same index.
  void Pass() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    const Highlights list = overridemodelstructlist;
    i = 0;
    while (i < list.Size()) {
      const OverrideModelStruct r = list[i];
      const EntityRef def = r.eOverrideDef().Get();
      if (!r.eBaseModel().Get().Get() || !def.Get()) {
        Remove(r);
        continue;
      }
      const float blendOut = PropertyOf(def, kBlendOutTimeOf).Get();
      if (r.tRemove()) {
        r.nTime() = r.nTime() - dt;
      } else {
        r.nTime() = r.nTime() + dt;
        const float duration = PropertyOf(def, kDurationOf).Get();
        if (duration > 0.0f && duration <= r.nTime()) {
          r.nTime() = blendOut;
          r.tRemove() = true;
        }
      }
      if (r.tRemove() && r.nTime() <= 0.0f) {
        Remove(r);
        continue;
      }
      const float blend = r.tRemove() ? Ratio(r.nTime(), blendOut)
                                      : std::min(std::max(Ratio(r.nTime(), PropertyOf(def, kBlendInTimeOf).Get()), 0.0f), 1.0f);
      HANDLER_CALL(kBlendOverrideSheets, blend, def, r.OverrideSheetStructList());
      i += 1;
    }
  }
  // The record at i goes: the model's own sheets back, the copies deleted.
  void Remove(const OverrideModelStruct& r) {
    HANDLER_CALL(kUnassignOverrideSheets, r.eBaseModel().Get(), r.OverrideSheetStructList());
    overridemodelstructlist.Erase(i);
  }
  int32_t RecordOf(const EntityRef& model) {
    const Highlights list = overridemodelstructlist;
    for (int32_t n = 0; n < list.Size(); ++n)
      if (list[n].Get().eBaseModel().Get().Get() == model.Get()) return n;
    return -1;
  }
  bool IsDefinition(const EntityRef& def) {
    bool own = false;
    bool prototype = false;
    Ask(own, def, kHasScriptMessage, "FxHighlightDef");
    Ask(prototype, def, kHasScriptMessage, "CloneSheet_Prototype");
    return own || prototype;
  }
  void KillAll() {
    const Highlights list = overridemodelstructlist;
    for (i = 0; i < list.Size(); i += 1) {
      const OverrideModelStruct r = list[i];
      HANDLER_CALL(kUnassignOverrideSheets, r.eBaseModel().Get(), r.OverrideSheetStructList());
    }
    list.Clear();
  }

  // An id without a live definition is no request.
  void OnHighlight(EntityRef eBaseModel, int32_t iHighlight) {
    const ScriptList<EntityRef> defs = Property(kHighlightDefList);
    if (iHighlight < 0 || iHighlight >= defs.Size()) return;
    const EntityRef def = defs[iHighlight].Get();
    if (def.Get()) HANDLER_SEND(EntityRef(Self()), kHighlightDef, eBaseModel, def);
  }
  void OnHighlightDef(EntityRef eBaseModel, EntityRef eOverrideDef) {
    if (!eBaseModel.Get() || !IsDefinition(eOverrideDef)) return;
    const int32_t at = RecordOf(eBaseModel);
    if (at >= 0) {
      const OverrideModelStruct r = overridemodelstructlist[at];
      if (r.eOverrideDef().Get().Get() == eOverrideDef.Get()) return;
      r.nTime() = 0.0f;
      r.tRemove() = false;
      r.eOverrideDef() = eOverrideDef;
      return;
    }
    overridemodelstruct->eBaseModel() = eBaseModel;
    overridemodelstruct->nTime() = 0.0f;
    overridemodelstruct->tRemove() = false;
    overridemodelstruct->eOverrideDef() = eOverrideDef;
    overridemodelstruct->OverrideSheetStructList().Clear();
    HANDLER_CALL(kAssignOverrideSheets, eBaseModel, overridemodelstruct->OverrideSheetStructList());
    overridemodelstructlist.PushBack(overridemodelstruct.Get());
  }
  void OnUnhighlight(EntityRef eBaseModel) {
    const Highlights list = overridemodelstructlist;
    for (i = 0; i < list.Size(); i += 1) {
      const OverrideModelStruct r = list[i];
      if (r.eBaseModel().Get().Get() != eBaseModel.Get()) continue;
      r.tRemove() = true;
      r.nTime() = PropertyOf(r.eOverrideDef().Get(), kBlendOutTimeOf).Get();
    }
  }
  void OnKillAllHighlights() { KillAll(); }
  void OnPlayModeEnd() { HANDLER_SEND(EntityRef(Self()), kKillAllHighlights); }
  void OnDeinitialize() { HANDLER_SEND(EntityRef(Self()), kKillAllHighlights); }
};

struct Root : C::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    if (Entity* library = EffectsLib::GetLibraryEntity()) PropertyOf(library, effectslib::kHighlightCtrl) = EntityRef(Self());
    HANDLER_ENTER_STATE(StateMain);
  }
  // The registry holds each id's definition at its index. It grows to the
  // new id but never drops a live entry above it; entries of deleted
  // definitions (they read null) at its end are cut.
  void OnRegisterHighlightDef(EntityRef eHighlightDef) {
    if (!eHighlightDef.Get()) return;
    const int32_t id = PropertyOf(eHighlightDef, kHighlightId).Get();
    if (id < 0 || id >= kMostHighlightIds) return;
    const ScriptList<EntityRef> defs = Property(kHighlightDefList);
    int32_t size = defs.Size();
    while (size > 0 && !defs[size - 1].Get().Get()) --size;
    defs.Resize(std::max(size, id + 1));
    defs[id] = eHighlightDef;
  }
};

}  // namespace fxhighlightctrl

Script* RegisterFxHighlightCtrlScript(int moduleIndex) {
  using namespace fxhighlightctrl;
  using S = StateMain;
  return RegisterScriptModule<FxHighlightCtrl>(
      ScriptModuleHeader("FxHighlightCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                      // 0
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                  // 1
          On<&Root::OnRegisterHighlightDef>(kRegisterHighlightDef),               // 2
          StateBlock<S>("StateMain"),                                             // 3
          On<&S::OnHighlight>(kHighlight),                                        // 4
          On<&S::OnHighlightDef>(kHighlightDef),                                  // 5
          On<&S::OnUnhighlight>(kUnhighlight),                                    // 6
          On<&S::OnKillAllHighlights>(kKillAllHighlights),                        // 7
          On<&S::OnPlayModeEnd>(kPlayModeEndMessage),                             // 8
          On<&S::OnDeinitialize>(kDeinitializeMessage),                           // 9
          Function(kBlendOverrideSheets, kAccessPrivate),                         // 10
          Function(kAssignOverrideSheets, kAccessPrivate),                        // 11
          Function(kUnassignOverrideSheets, kAccessPrivate),                      // 12
      });
}
