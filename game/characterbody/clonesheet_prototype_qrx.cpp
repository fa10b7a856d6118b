// CloneSheet_Prototype: highlights a model by giving it private copies of
// its texture sheets and blending their bloom and self-illumination towards
// an override definition's values, then back, restoring the originals.
// The node is itself a definition: a FxHighlightDef keeps its values under
// the same property ids, so one reader serves both.
#include <algorithm>
#include <string>

#include "game/gamemodules.h"

namespace clonesheet_prototype {

struct CloneSheetPrototype : ScriptModule<CloneSheetPrototype> {};
using CS = CloneSheetPrototype;

// Read by the two button handlers only; the command messages name their model themselves.
const CS::Property<EntityRef> kBaseModel{ScriptPropertyId{0xBC0804E7u}, nullptr, "control=entityref", 3};  // m_eBaseModel
// The msg field ties the button to its handler by text, so it must stay equal to the name in
// kButtonDoHighlight. The "Un-highlight ALL" button names the command message directly.
const CS::Property<bool> kHighlightButton{ScriptPropertyId{0x3D44A3FEu}, nullptr,
                                          "control=button|msg=button_do_highlight|name=Highlight|caption= ", 3};  // _tHighlightButton
const CS::Property<bool> kUnhighlightButton{ScriptPropertyId{0x7D6F2456u}, nullptr,
                                            "control=button|msg=button_undo_highlight|name=Un-highlight|caption= ", 3};  // _tUnhighlightButton
const CS::Property<bool> kUnhighlightAllButton{
    ScriptPropertyId{0x590C96BFu}, nullptr,
    "control=button|msg=command_kill_all_highlights|name=Un-highlight ALL|caption= ", 3};  // _tUnhighlightAllButton
const CS::Property<float> kBlendInTime{"m_nBlendInTime:number", "0.300000",
                                       "control=string|caption=Blend in time|category=Override blend", 3};
const CS::Property<float> kBlendOutTime{"m_nBlendOutTime:number", "1.000000",
                                        "control=string|caption=Blend out time|category=Override blend", 3};
// Counted from the start of the highlight, blend in included; the blend out follows it. With a
// duration of 2 and a blend out of 1, the highlight ends after about 3 seconds. 0 sets no limit,
// so it stays until it is removed by message.
const CS::Property<float> kDuration{"m_nduration:number", "0.000000",
                                    "control=string|caption=Total duration|category=Override blend", 3};
const CS::Property<float> kBloomPower{
    "m_nBloomPower:number", "0.000000",
    "control=slider|min=0.0|max=1.0|caption=bloompower|category=Override blend|subcategory=Texture sheet override", 3};
const CS::Property<float> kSelfIllumination{
    "m_nSelfIllumination:number", "0.000000",
    "control=slider|min=0.0|max=1.0|caption=SI|category=Override blend|subcategory=Texture sheet override", 3};
const CS::Property<Vector> kSelfIlluminationColor{
    "m_vSelfIlluminationColor:vector", "1.000000 1.000000 1.000000",
    "control=colorrgb|caption=SI color|category=Override blend|subcategory=Texture sheet override", 3};

using Sheets = ScriptList<OverrideSheetStruct2>;
using Highlights = ScriptList<OverrideModelStruct2>;

constexpr ScriptMessage<void()> kButtonDoHighlight{"button_do_highlight"};
constexpr ScriptMessage<void()> kButtonUndoHighlight{"button_undo_highlight"};
constexpr ScriptMessage<void(EntityRef, EntityRef)> kHighlight{"command_highlight(eBaseModel:entity,eOverrideDef:entity)"};
constexpr ScriptMessage<void(EntityRef)> kUnhighlight{"command_unhighlight(eBaseModel:entity)"};
constexpr ScriptMessage<void()> kKillAllHighlights{"command_kill_all_highlights"};

// Pivot, level of detail and mesh together address one sheet slot of a model. Each override record
// keeps these three numbers so that the same slot can be restored later.
constexpr ScriptMessage<EntityRef(int32_t, int32_t, int32_t)> kGetTextureSheet{
    "GetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity"};
constexpr ScriptMessage<void(int32_t, int32_t, int32_t, EntityRef)> kSetTextureSheet{
    "SetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)"};

const char* const kClonePrefix = "AUTO_OVERRIDE_SHEET_";

// A blend over a time of 0 is complete at once.
float Ratio(float time, float span) { return span > 0.0f ? time / span : 1.0f; }

struct Functions : CS::Functions<Functions> {
  // Mixes from the untouched original each time, not from the clone's current value, so repeated
  // frames do not drift and a blend of 0 gives the original look. With an original bloom of 0.2,
  // an override of 1.0 and a blend of 0.25, the clone gets 0.75 * 0.2 + 0.25 * 1.0 = 0.4.
  void BlendOverrideSheets(float nBlend, EntityRef eOverrideDef, Sheets list) {
    const float bloom = ByName(eOverrideDef, kBloomPower).Get();
    const float illumination = ByName(eOverrideDef, kSelfIllumination).Get();
    const Vector colour = ByName(eOverrideDef, kSelfIlluminationColor).Get();
    const float keep = 1.0f - nBlend;
    for (int32_t i = 0; i < list.Size(); ++i) {
      const OverrideSheetStruct2 r = list[i];
      const EntityRef original = r.eOriginalSheet().Get();
      const EntityRef sheet = r.eSheet().Get();
      PropertyOf(sheet, kSheetBloomPowerProperty) = keep * PropertyOf(original, kSheetBloomPowerProperty).Get() + nBlend * bloom;
      PropertyOf(sheet, kSheetSelfIlluminanceProperty) =
          keep * PropertyOf(original, kSheetSelfIlluminanceProperty).Get() + nBlend * illumination;
      PropertyOf(sheet, kSheetSelfIlluminanceColorProperty) =
          colour * nBlend + PropertyOf(original, kSheetSelfIlluminanceColorProperty).Get() * keep;
    }
  }

  // Gives each mesh of the model a cloned sheet and notes it in the list. For a node that is not a
  // BaseModel, or a model without a resource, the list stays as it was and later blends find
  // nothing to change.
  void AssignOverrideSheets(EntityRef eBaseModel, Sheets list) {
    bool isModel = false;
    HANDLER_ASK(isModel, eBaseModel, kIsOfTypeMessage, "BaseModel");
    if (!isModel) return;
    EntityRef resource;
    HANDLER_ASK(resource, eBaseModel, kGetModelResMessage, 0);
    if (!resource.Get()) return;
    const int32_t pivots = PropertyOf(resource, kNumPivotsProperty).Get();
    const int32_t lods = PropertyOf(resource, kNumLodLevelsProperty).Get();
    for (int32_t i = 0; i < pivots; ++i) {
      for (int32_t j = 0; j < lods; ++j) {
        int32_t meshes = 0;
        // Asked inside both loops because the mesh count can differ by pivot and level. Two pivots
        // with three levels and one mesh each make 6 clones.
        HANDLER_ASK(meshes, resource, kGetNumMeshesMessage, i, j);
        for (int32_t k = 0; k < meshes; ++k) HANDLER_DO(AssignSheet(eBaseModel, list, i, j, k));
      }
    }
  }
  void AssignSheet(const EntityRef& model, Sheets list, int32_t i, int32_t j, int32_t k) {
    EntityRef original;
    EntityRef clone;
    HANDLER_ASK(original, model, kGetTextureSheet, i, j, k);
    // The texture that owns the original makes the copy, and UnassignOverrideSheets likewise asks
    // the clone's texture to delete it.
    HANDLER_ASK(clone, PropertyOf(original, kSheetTextureProperty).Get(), kCloneSheetMessage, original);
    HANDLER_SEND(model, kSetTextureSheet, i, j, k, clone);
    const ScriptText name = PropertyOf(original, kNameProperty).Get();
    // An unnamed sheet can yield a null text, which must not be added to a std::string, so an
    // empty one takes its place. A sheet called "skin" gets a clone called
    // "AUTO_OVERRIDE_SHEET_skin".
    PropertyOf(clone, kNameProperty) = ScriptText((std::string(kClonePrefix) + (name.CStr() ? name.CStr() : "")).c_str());
    // Grows the list by one and fills the new last record with what the undo needs: the slot, the
    // original and the clone.
    list.Resize(list.Size() + 1);
    const OverrideSheetStruct2 r = list[list.Size() - 1];
    r.iPivot() = i;
    r.iLod() = j;
    r.iMesh() = k;
    r.eOriginalSheet() = original;
    r.eSheet() = clone;
  }

  // Takes the records from the front until none are left, so a second call with the same list does
  // nothing.
  void UnassignOverrideSheets(EntityRef eBaseModel, Sheets list) {
    while (list.Size() > 0) {
      const OverrideSheetStruct2 r = list[0];
      const EntityRef clone = r.eSheet().Get();
      // The original goes back into its slot before the clone is deleted, so the model is not left
      // pointing at a deleted sheet.
      HANDLER_SEND(eBaseModel, kSetTextureSheet, r.iPivot().Get(), r.iLod().Get(), r.iMesh().Get(),
                   r.eOriginalSheet().Get());
      HANDLER_SEND(PropertyOf(clone, kSheetTextureProperty).Get(), kDeleteSheetMessage, clone);
      list.Erase(0);
    }
  }
};

constexpr ScriptFunctionRef<&Functions::BlendOverrideSheets> kBlendOverrideSheets{
    "BlendOverrideSheets(nBlend:number,eOverrideDef:entity,OverrideSheetStructList:list(OverrideSheetStruct2))"};
constexpr ScriptFunctionRef<&Functions::AssignOverrideSheets> kAssignOverrideSheets{
    "AssignOverrideSheets(eBaseModel:entity,OverrideSheetStructList:list(OverrideSheetStruct2))"};
constexpr ScriptFunctionRef<&Functions::UnassignOverrideSheets> kUnassignOverrideSheets{
    "UnassignOverrideSheets(eBaseModel:entity,OverrideSheetStructList:list(OverrideSheetStruct2))"};

struct StateMain : CS::Block<StateMain> {
  // One record per highlight in progress, shared by the handlers of this state. They change it
  // through a local list that is never stored back, so they rely on that list referring to the
  // same data.
  SCRIPT_LOCAL(Highlights, overridemodelstructlist);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, j);
  SCRIPT_LOCAL(int32_t, k);

  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_WAIT_FRAME();
      Advance();
    }
    SCRIPT_END;
  }
  // Leaving the state ends the frame updates, so the original sheets are put back here at once and
  // without a blend.
  void OnExit() { KillAll(); }

  // One frame of every highlight; a record removed is followed by the next
  // one at the same index.
  void Advance() {
    const float dt = BuiltinValueOf(kTimePassedValue);
    Highlights list = overridemodelstructlist;
    int32_t index = 0;
    while (index < list.Size()) {
      const OverrideModelStruct2 r = list[index];
      const EntityRef def = r.eOverrideDef().Get();
      const float blendOut = ByName(def, kBlendOutTime).Get();
      // nTime has two meanings. It counts up from 0 while the highlight is active, and once
      // tRemove is set it counts down from the blend out time to 0.
      if (r.tRemove()) {
        r.nTime() = r.nTime() - dt;
      } else {
        r.nTime() = r.nTime() + dt;
        const float duration = ByName(def, kDuration).Get();
        // Turns an expired highlight into a fading one by restarting its clock at the blend out
        // time. If that time is 0, the test below removes the record in this same frame.
        if (duration > 0.0f && duration <= r.nTime()) {
          r.nTime() = blendOut;
          r.tRemove() = true;
        }
      }
      if (r.tRemove() && r.nTime() <= 0.0f) {
        // The sheets are restored before the record is erased, because the record owns the list
        // that says where they belong.
        HANDLER_CALL(kUnassignOverrideSheets, r.eBaseModel().Get(), r.OverrideSheetStructList());
        list.Erase(index);
        continue;
      }
      // Fading out needs no clamp: the time starts at blendOut, falls, and is above 0 here. Fading
      // in does, as the time runs on past the blend in: with 0.3, a time of 0.15 gives 0.5, while
      // 2 seconds would give over 6 and is held at 1.
      const float blend = r.tRemove() ? Ratio(r.nTime(), blendOut)
                                      : std::min(std::max(Ratio(r.nTime(), ByName(def, kBlendInTime).Get()), 0.0f), 1.0f);
      HANDLER_CALL(kBlendOverrideSheets, blend, def, r.OverrideSheetStructList());
      ++index;
    }
  }

  void OnButtonDoHighlight() {
    const EntityRef self(Self());
    // The node passes itself as the override definition, so its own sliders supply the values and
    // times.
    HANDLER_SEND(self, kHighlight, Property(kBaseModel).Get(), self);
  }
  void OnButtonUndoHighlight() { HANDLER_SEND(EntityRef(Self()), kUnhighlight, Property(kBaseModel).Get()); }
  // Adds a record without looking for an earlier one, so a model can appear in the list more than
  // once. The clones are made right away, but their values are first blended in the next Advance.
  void OnHighlight(EntityRef eBaseModel, EntityRef eOverrideDef) {
    Highlights list = overridemodelstructlist;
    list.Resize(list.Size() + 1);
    const OverrideModelStruct2 r = list[list.Size() - 1];
    r.eBaseModel() = eBaseModel;
    r.nTime() = 0.0f;
    r.tRemove() = false;
    r.eOverrideDef() = eOverrideDef;
    HANDLER_CALL(kAssignOverrideSheets, eBaseModel, r.OverrideSheetStructList());
  }
  void OnUnhighlight(EntityRef eBaseModel) {
    Highlights list = overridemodelstructlist;
    // Runs through the whole list instead of stopping at the first match, so each record of the
    // model starts to fade.
    for (int32_t n = 0; n < list.Size(); ++n) {
      const OverrideModelStruct2 r = list[n];
      if (r.eBaseModel().Get().Get() != eBaseModel.Get()) continue;
      r.tRemove() = true;
      // Starts the countdown at the full blend out time, so the fade begins at full strength
      // however far the blend in had come. Asking again during the fade restarts it.
      r.nTime() = ByName(r.eOverrideDef().Get(), kBlendOutTime).Get();
    }
  }
  // Restores the sheets of each record immediately, with no fade, then empties the list. Called
  // again on an empty list, it changes nothing.
  void KillAll() {
    Highlights list = overridemodelstructlist;
    for (int32_t n = 0; n < list.Size(); ++n) {
      const OverrideModelStruct2 r = list[n];
      HANDLER_CALL(kUnassignOverrideSheets, r.eBaseModel().Get(), r.OverrideSheetStructList());
    }
    list.Clear();
  }
  void OnKillAllHighlights() { KillAll(); }
  // Goes through the same message as the button, so the end of play mode and deinitialisation
  // share one clean-up path.
  void OnPlayModeEnd() { HANDLER_SEND(EntityRef(Self()), kKillAllHighlights); }
  void OnDeinitialize() { HANDLER_SEND(EntityRef(Self()), kKillAllHighlights); }
};

struct Root : CS::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The highlight messages are handled by StateMain, so the node enters it at initialisation and
  // needs no further trigger.
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateMain); }
};

}  // namespace clonesheet_prototype

Script* RegisterCloneSheetPrototypeScript(int moduleIndex) {
  using namespace clonesheet_prototype;
  using S = StateMain;
  // The handlers listed after the state block are StateMain's methods, as they work on its local
  // list. The three functions at the end are registered under the texts that HANDLER_CALL refers
  // to through their constants.
  return RegisterScriptModule<CS>(ScriptModuleHeader("CloneSheet_Prototype", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
      StateBlock<S>("StateMain"),
      On<&S::OnButtonDoHighlight>(kButtonDoHighlight),
      On<&S::OnButtonUndoHighlight>(kButtonUndoHighlight),
      On<&S::OnHighlight>(kHighlight),
      On<&S::OnUnhighlight>(kUnhighlight),
      On<&S::OnKillAllHighlights>(kKillAllHighlights),
      On<&S::OnPlayModeEnd>(kPlayModeEndMessage),
      On<&S::OnDeinitialize>(kDeinitializeMessage),
      Function(kBlendOverrideSheets),
      Function(kAssignOverrideSheets),
      Function(kUnassignOverrideSheets),
  });
}
