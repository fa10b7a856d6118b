#pragma once
// The animation node creators: the code that AnimationPanel (273) and
// AnimationStopmodeVG (111) share. Their buttons build pre-wired pieces of
// an animation graph (a class with a state, blend and slot; a state with its
// four folders; groups, blends, slots, transitions, criteria, events,
// behaviours, time curves, reversers, controllers) as new nodes placed
// relative to the editor's selected node, or to the tool node when nothing
// is selected, and dump the animation slots of the scene.
//
// The two types keep their own property tables, member tables and module
// indices; a Creator tag names the module, whether its own names take the
// project's "VG" suffix, and the signatures of the members whose parameter
// names differ. The plain functions are called through the calling
// entity's member table, so a type that inherits them and gives members 25
// and 26 bodies of its own (AnimationPanelVG) changes what every button
// creates.
#include <string>
#include <vector>

#include "game/animationcontrol/animationclass_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/devtools/animationvisualisationctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/builtin/formatscriptstring.h"
#include "kernel/script/interface/datatype.h"
#include "libs/memory/memorymanager.h"

namespace animationnodecreator {

// ANIMATION_SYSTEM_NODE_TYPE values the buttons search for.
const int32_t kNoSearch = -1;
const int32_t kStateType = 3;
const int32_t kClassType = 5;
const int32_t kStateGroupType = 7;

constexpr ScriptMessage<void()> kActivateMe{"command_activateme"};
constexpr ScriptMessage<void()> kButtonCreateClass{"button_create_class"};
constexpr ScriptMessage<void()> kButtonCreateState{"button_create_state"};
constexpr ScriptMessage<void()> kButtonCreateGroup{"button_create_group"};
constexpr ScriptMessage<void()> kButtonCreateBlend{"button_create_blend"};
constexpr ScriptMessage<void()> kButtonCreateAnimslot{"button_create_animslot"};
constexpr ScriptMessage<void()> kButtonCreateTransition{"button_create_transition"};
constexpr ScriptMessage<void()> kButtonCreateCriteria{"button_create_criteria"};
constexpr ScriptMessage<void()> kButtonCreateEvent{"button_create_event"};
constexpr ScriptMessage<void()> kButtonCreateBehavior{"button_create_behavior"};
constexpr ScriptMessage<void()> kButtonCreateTimecurve{"button_create_timecurve"};
constexpr ScriptMessage<void()> kButtonCreateReverse{"button_create_reverse"};
constexpr ScriptMessage<void()> kButtonCreateAnimationCtrl{"button_create_animationctrl"};
constexpr ScriptMessage<void()> kButtonDumpAnims{"button_dump_anims"};
constexpr ScriptMessage<void()> kButtonSaveFragment{"button_save_fragment"};
constexpr ScriptMessage<void()> kButtonShowDebugInfo{"button_show_debug_info"};
constexpr ScriptMessage<void()> kButtonSelectBadTransition{"button_select_bad_transition"};
constexpr ScriptMessage<void()> kButtonListDisabledStates{"button_list_disabled_states"};
// The editor request of property sequences, particle-system slots and
// emitter nodes (message names hash without regard to case: "edit" too).
constexpr ScriptMessage<void()> kEdit{"Edit"};

const ScriptNamedProperty<ScriptText> kTargetAnimation{"targetAnimation:string"};
const ScriptNamedProperty<ScriptText> kAssetName{"assetName:string"};

// The project's script name of a base name: the "VG" suffix, except for the
// scripts that have no project variant.
inline std::string ProjectScriptName(const std::string& in) {
  if (in == "BehaviorAnimation" || in == "AnimationPlayPosSequencer" || in == "AnimationPlayPosReverse") return in;
  return in + "VG";
}

// A text formatted by the script format operation from one text argument.
inline std::string FormatText(const char* format, const std::string& argument) {
  char* made = FormatScriptString(1, format, g_stringType, argument.c_str());
  const std::string out = made ? made : "";
  if (made) FreeMem(made);
  return out;
}

// The root block's cells both types declare (the handlers' locals of the
// generated code; nothing reads them between two button presses).
#define ANIMATION_CREATOR_ROOT_CELLS                                                                                  \
  SCRIPT_LOCAL_NAMED(int32_t, i0, "i");                                                                             \
  SCRIPT_LOCAL_NAMED(ScriptText, s1, "s");                                                                          \
  SCRIPT_LOCAL_NAMED(EntityRef, eclass1, "eclass");                                                                 \
  SCRIPT_LOCAL_NAMED(EntityRef, estate1, "estate");                                                                 \
  SCRIPT_LOCAL_NAMED(EntityRef, eblend1, "eblend");                                                                 \
  SCRIPT_LOCAL_NAMED(ScriptText, s2, "s");                                                                          \
  SCRIPT_LOCAL_NAMED(EntityRef, estate2, "estate");                                                                 \
  SCRIPT_LOCAL_NAMED(EntityRef, efolder4, "efolder4");                                                              \
  SCRIPT_LOCAL_NAMED(EntityRef, efolder3, "efolder3");                                                              \
  SCRIPT_LOCAL_NAMED(EntityRef, efolder2, "efolder2");                                                              \
  SCRIPT_LOCAL_NAMED(EntityRef, efolder1, "efolder1");                                                              \
  SCRIPT_LOCAL_NAMED(EntityRef, eblend2, "eblend");                                                                 \
  SCRIPT_LOCAL_NAMED(ScriptText, s3, "s");                                                                          \
  SCRIPT_LOCAL_NAMED(ScriptText, s4, "s");                                                                          \
  SCRIPT_LOCAL_NAMED(EntityRef, eblend3, "eblend");                                                                 \
  SCRIPT_LOCAL_NAMED(ScriptText, s5, "s");                                                                          \
  SCRIPT_LOCAL_NAMED(EntityRef, eself1, "eself");                                                                   \
  SCRIPT_LOCAL_NAMED(ScriptText, s6, "s");                                                                          \
  SCRIPT_LOCAL_NAMED(ScriptText, s7, "s");                                                                          \
  SCRIPT_LOCAL_NAMED(EntityRef, eself2, "eself");                                                                   \
  SCRIPT_LOCAL_NAMED(ScriptText, s8, "s");                                                                          \
  SCRIPT_LOCAL_NAMED(EntityRef, eself3, "eself");                                                                   \
  SCRIPT_LOCAL_NAMED(ScriptText, s9, "s");                                                                          \
  SCRIPT_LOCAL_NAMED(ScriptText, s10, "s");                                                                         \
  SCRIPT_LOCAL_NAMED(ScriptText, s11, "s");                                                                         \
  SCRIPT_LOCAL_NAMED(ScriptText, s12, "s");                                                                         \
  SCRIPT_LOCAL_NAMED(EntityRef, e1, "e");                                                                           \
  SCRIPT_LOCAL_NAMED(ScriptText, s13, "s");                                                                         \
  SCRIPT_LOCAL_NAMED(ScriptText, s14, "s");                                                                         \
  SCRIPT_LOCAL_NAMED(EntityRef, eanimationctrl, "eanimationctrl");                                                  \
  SCRIPT_LOCAL_NAMED(EntityRef, eanimationdata, "eanimationdata")
// The panel's two more (its two check buttons).
#define ANIMATION_PANEL_ROOT_CELLS             \
  ANIMATION_CREATOR_ROOT_CELLS;                \
  SCRIPT_LOCAL_NAMED(EntityRef, eself4, "eself"); \
  SCRIPT_LOCAL_NAMED(EntityRef, eself5, "eself")

template <typename T>
struct CreatorFunctions;

// The members called through the member table, by the tag's signatures.
template <typename T>
struct CreatorRefs {
  using F = CreatorFunctions<T>;
  static constexpr ScriptFunctionRef<&F::FindHere> kFindHere{"FindHere(iType:integer):entity"};
  static constexpr ScriptFunctionRef<&F::CreateNodeHere> kCreateNodeHere{
      "CreateNodeHere(sTypename:string,iType:integer):entity"};
  static constexpr ScriptFunctionRef<&F::DumpAnims> kDumpAnims{"DumpAnims(e:entity)"};
  static constexpr ScriptFunctionRef<&F::DumpAnim> kDumpAnim{"DumpAnim(e:entity)"};
  static constexpr ScriptFunctionRef<&F::TestAnimSlotScript> kTestAnimSlotScript{"TestAnimSlotScript(e:entity):string"};
  static constexpr ScriptFunctionRef<&F::ConvertScriptName> kConvertScriptName{T::kConvertScriptNameSignature};
};

const ScriptLocalDecl kFindHereLocals[] = {{"eself", "entity"}, {"estate", "entity"}};
const ScriptLocalDecl kCreateNodeHereLocals[] = {
    {"eself", "entity"}, {"eparent", "entity"}, {"i", "integer"}, {"esibling", "entity"}, {"e", "entity"}};
const ScriptLocalDecl kDumpAnimsLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kDumpAnimLocals[] = {{"sname", "string"},   {"spath", "string"},   {"sfragment", "string"},
                                           {"sclass", "string"},  {"sstate", "string"},  {"esearch", "entity"},
                                           {"snote", "string"}};
const ScriptLocalDecl kTestAnimSlotScriptLocals[] = {{"snote", "string"}};
const ScriptLocalDecl kConvertScriptNameLocals[] = {{"sout", "string"}};

template <typename T>
struct CreatorFunctions : ScriptFunctions<CreatorFunctions<T>, typename T::Module> {
  using R = CreatorRefs<T>;

  // The editor's first selected node, or this node; with a type to search
  // for, the node or its nearest ancestor of that type when there is one.
  void FindHere(ScriptReply<EntityRef> out, int32_t iType) {
    EntityRef eself;
    HANDLER_CALL_FOR(eself, kEditorGetSelectedNodeBuiltin, 0);
    if (!eself.Get()) eself = EntityRef(this->Self());
    if (iType >= 0) {
      EntityRef estate;
      HANDLER_CALL_FOR(estate, animationlib::kFindAncestor, eself, iType);
      if (estate.Get()) eself = estate;
    }
    out = eself;
  }

  // A node of the type as the anchor's next sibling: the anchor's followers
  // move on by one place (their chain as it stood), the new node takes the
  // place behind the anchor and is selected.
  void CreateNodeHere(ScriptReply<EntityRef> out, ScriptText sTypename, int32_t iType) {
    out = EntityRef();
    EntityRef eparent;
    HANDLER_CALL_FOR(eparent, R::kFindHere, iType);
    const int32_t order = this->PropertyOf(eparent, kSiblingOrderProperty).Get();
    // The followers as they stand: each new order moves its node on.
    std::vector<EntityRef> followers;
    for (EntityRef esibling = this->PropertyOf(eparent, kNextLogicalSiblingProperty).Get(); esibling.Get();
         esibling = this->PropertyOf(esibling, kNextLogicalSiblingProperty).Get()) {
      followers.push_back(esibling);
    }
    int32_t i = 2;
    for (const EntityRef& esibling : followers) this->PropertyOf(esibling, kSiblingOrderProperty) = order + i++;
    EntityRef e;
    HANDLER_CALL_FOR(e, kCreateNodeBuiltin, sTypename, this->PropertyOf(eparent, kLogicalParentProperty).Get());
    if (!e.Get()) return;
    this->PropertyOf(e, kSiblingOrderProperty) = order + 1;
    HANDLER_CALL(kEditorSelectNodeBuiltin, e, true);
    out = e;
  }

  // The slots of the subtree, depth first, parent before children.
  void DumpAnims(EntityRef e) {
    bool isSlot = false;
    HANDLER_ASK(isSlot, e, kIsOfTypeMessage, ScriptText("AnimSlot"));
    if (isSlot) HANDLER_CALL(R::kDumpAnim, e);
    for (EntityRef echild = this->PropertyOf(e, kFirstLogicalChildProperty).Get(); echild.Get();
         echild = this->PropertyOf(echild, kNextLogicalSiblingProperty).Get()) {
      HANDLER_CALL(R::kDumpAnims, echild);
    }
  }

  // One line per slot: the animation's file name and folder, the fragment,
  // class and state it lies in (the outermost of each), and the note on its
  // script.
  void DumpAnim(EntityRef e) {
    const std::string target = this->PropertyOf(e, kTargetAnimation).Get().CStr();
    if (target.empty()) return;
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, stringlib::kDebugStripToLastSlash, ScriptText(target.c_str()));
    const std::string sname = name.Get().CStr();
    std::string spath;
    if (target.size() > sname.size()) spath = target.substr(0, target.size() - sname.size());
    std::string sfragment = "not found", sclass = "not found", sstate = "not found";
    for (EntityRef up = this->PropertyOf(e, kLogicalParentProperty).Get(); up.Get();
         up = this->PropertyOf(up, kLogicalParentProperty).Get()) {
      bool isGraphNode = false, isFragment = false, isScene = false;
      HANDLER_ASK(isGraphNode, up, kHasPropertyMessage, ScriptText("m_iAnimationSystemType"));
      const std::string upName = this->PropertyOf(up, kNameProperty).Get().CStr();
      if (isGraphNode) {
        const int32_t type = this->PropertyOf(up, animationgraph::kSystemType).Get();
        if (type == kStateType) sstate = upName;
        if (type == kClassType) sclass = upName;
      }
      HANDLER_ASK(isFragment, up, kIsOfTypeMessage, ScriptText("FragmentNode"));
      HANDLER_ASK(isScene, up, kIsOfTypeMessage, ScriptText("SceneNode"));
      if (isFragment || isScene) sfragment = this->PropertyOf(up, kAssetName).Get().CStr();
    }
    ScriptFunctionLocal<ScriptText> snote;
    HANDLER_CALL_FOR(snote, R::kTestAnimSlotScript, e);
    FormLogLine("[%s] %s %s fragment '%s' class '%s' state '%s'%s\n", T::kLogName, sname.c_str(), spath.c_str(),
                sfragment.c_str(), sclass.c_str(), sstate.c_str(), snote.Get().CStr());
  }

  void TestAnimSlotScript(ScriptReply<ScriptText> out, EntityRef e) {
    if (!T::kProjectNames) {
      out = ScriptText("");
      return;
    }
    ProjectSlotNote(out, e);
  }
  void ConvertScriptName(ScriptReply<ScriptText> out, ScriptText sIn) {
    out = ScriptText(T::kProjectNames ? ProjectScriptName(sIn.CStr()).c_str() : sIn.CStr());
  }

  // The project's note on a slot: empty for an "AnimationSlotVG".
  void ProjectSlotNote(ScriptReply<ScriptText>& out, EntityRef e) {
    bool correct = false;
    HANDLER_ASK(correct, e, kHasScriptMessage, ScriptText("AnimationSlotVG"));
    if (correct) {
      out = ScriptText("");
      return;
    }
    std::string script = this->PropertyOf(e, kScriptProperty).Get().CStr();
    if (script.empty()) script = "blank";
    out = ScriptText((" WARNING: Not using correct script. Script is " + script + ", should be AnimationSlotVG.").c_str());
  }
};

// The root block's handlers of both types; D is the root block of the
// module (it declares the root's cells).
template <typename D, typename T>
struct CreatorHandlers : ScriptBlock<D, typename T::Module> {
  using R = CreatorRefs<T>;

  // The type name of a script name through ConvertScriptName and a format.
  std::string TypeName(const char* base, const char* format) {
    ScriptFunctionLocal<ScriptText> name;
    this->CallFor(name, R::kConvertScriptName, ScriptText(base));
    return FormatText(format, name.Get().CStr());
  }
  std::string NodeType(const char* base) { return TypeName(base, "%s(Node)"); }
  std::string SlotType(const char* base) { return TypeName(base, "%s(AnimSlot)"); }
  EntityRef Create(const std::string& type, const EntityRef& parent) {
    EntityRef e;
    this->CallFor(e, kCreateNodeBuiltin, ScriptText(type.c_str()), parent);
    return e;
  }
  EntityRef CreateHere(const std::string& type, int32_t iType) {
    EntityRef e;
    this->CallFor(e, R::kCreateNodeHere, ScriptText(type.c_str()), iType);
    return e;
  }
  EntityRef Selected() {
    EntityRef e;
    this->CallFor(e, kEditorGetSelectedNodeBuiltin, 0);
    return e;
  }
  std::string NameOf(const EntityRef& e) { return e.Get() ? this->PropertyOf(e, kNameProperty).Get().CStr() : ""; }
  bool Stopped() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    return scene.Get() && this->PropertyOf(scene, kPlayModeProperty).Get() == 1;
  }

  void OnStopmodeBegin() {
    HANDLER_CALL(kCreateEditorActionBuiltin, EntityRef(this->Self()), ScriptText(T::kActionMessage), ScriptText(T::kActionName),
                 ScriptText(T::kActionCaption));
    bool bound = false;
    HANDLER_CALL_FOR(bound, kCreateHotkeyBindingBuiltin, ScriptText(T::kActionName), ScriptText(T::kHotkey), false, false);
    if (T::kIsPanel) this->PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kDebugPanel) = EntityRef(this->Self());
  }
  void OnActivateMe() {
    if (T::kIsPanel && !Stopped()) {
      HANDLER_SEND(this->Self(), kButtonShowDebugInfo);
      return;
    }
    HANDLER_CALL(kCreateNewTabPanelBuiltin, EntityRef(this->Self()), ScriptText("NodePropertiesPanel"));
  }
  // Engine properties: only "script" shows. The panel shows its construction
  // buttons in stop mode and its two play-mode buttons otherwise.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    const bool stopped = Stopped();
    for (int32_t i = 0; i < p.Size(); ++i) {
      ScriptPropertyInstance entry = p[i].Get();
      const std::string name = entry.propertyname().Get().CStr();
      if (entry.engineproperty().Get()) {
        entry.enabled() = name == "script";
      } else if (T::kIsPanel) {
        entry.enabled() = name == "_bshowdebuginfo" || name == "_bsavefragment" ? !stopped : stopped;
      }
    }
  }

  void OnButtonCreateClass() {
    const EntityRef eclass = CreateHere(NodeType("AnimationClass"), kClassType);
    if (this->Abandoned()) return;
    const EntityRef estate = Create(NodeType("AnimationState"), eclass);
    if (this->Abandoned()) return;
    const EntityRef eblend = Create(NodeType("AnimationBlend"), estate);
    if (this->Abandoned()) return;
    HANDLER_DO(Create(SlotType("AnimationSlot"), eblend));
  }
  void OnButtonCreateState() {
    const EntityRef estate = CreateHere(NodeType("AnimationState"), kStateType);
    if (this->Abandoned()) return;
    EntityRef layers;
    for (const char* folder : {"Transitions", "Events", "Layers", "Criterias"}) {
      const EntityRef e = Create("Folder", estate);
      if (this->Abandoned()) return;
      this->PropertyOf(e, kNameProperty) = ScriptText(folder);
      if (std::string(folder) == "Layers") layers = e;
    }
    const EntityRef eblend = Create(NodeType("AnimationBlend"), layers);
    if (this->Abandoned()) return;
    HANDLER_DO(Create(SlotType("AnimationSlot"), eblend));
  }
  void OnButtonCreateGroup() {
    EntityRef anchor;
    HANDLER_CALL_FOR(anchor, R::kFindHere, kStateType);
    HANDLER_CALL(kEditorSelectNodeBuiltin, anchor, true);
    HANDLER_DO(CreateHere(NodeType("AnimationStateGroup"), kStateGroupType));
  }
  void OnButtonCreateBlend() {
    const EntityRef eblend = CreateHere(NodeType("AnimationBlend"), kNoSearch);
    if (this->Abandoned()) return;
    HANDLER_DO(Create(SlotType("AnimationSlot"), eblend));
  }
  void OnButtonCreateAnimslot() { HANDLER_DO(CreateHere(SlotType("AnimationSlot"), kNoSearch)); }
  // Inside the selected folder of that name, else next to the selection.
  void CreateInFolderOrHere(const char* base, const char* folder) {
    const EntityRef sel = Selected();
    if (this->Abandoned()) return;
    const std::string type = NodeType(base);
    if (this->Abandoned()) return;
    if (NameOf(sel) == folder) {
      HANDLER_DO(Create(type, sel));
    } else {
      HANDLER_DO(CreateHere(type, kNoSearch));
    }
  }
  void OnButtonCreateTransition() { CreateInFolderOrHere("AnimationTransition", "Transitions"); }
  void OnButtonCreateEvent() { CreateInFolderOrHere("AnimationEvent", "Events"); }
  void OnButtonCreateCriteria() {
    const EntityRef sel = Selected();
    if (this->Abandoned()) return;
    ScriptFunctionLocal<ScriptText> transition;
    HANDLER_CALL_FOR(transition, R::kConvertScriptName, ScriptText("AnimationTransition"));
    bool onTransition = false;
    if (sel.Get()) HANDLER_ASK(onTransition, sel, kHasScriptMessage, transition.Get());
    const std::string type = NodeType("AnimationCriteria");
    if (this->Abandoned()) return;
    if (NameOf(sel) == "Criterias" || onTransition) {
      HANDLER_DO(Create(type, sel));
    } else {
      HANDLER_DO(CreateHere(type, kNoSearch));
    }
  }
  void OnButtonCreateBehavior() { HANDLER_DO(CreateHere(NodeType("BehaviorAnimation"), kNoSearch)); }
  void OnButtonCreateTimecurve() {
    const EntityRef e = CreateHere(TypeName("AnimationPlayPosSequencer", "%s(PropertySequenceNode)"), kNoSearch);
    if (this->Abandoned() || !e.Get()) return;
    for (const char* editable : {"PropertySequenceNode", "ParticleSystemSlot", "EmitterNode"}) {
      bool is = false;
      HANDLER_ASK(is, e, kIsOfTypeMessage, ScriptText(editable));
      if (!is) continue;
      HANDLER_SEND(e, kEdit);
      return;
    }
  }
  void OnButtonCreateReverse() { HANDLER_DO(CreateHere(NodeType("AnimationPlayPosReverse"), kNoSearch)); }
  void OnButtonCreateAnimationCtrl() {
    const EntityRef ctrl = CreateHere(NodeType("AnimationCtrl"), kNoSearch);
    if (this->Abandoned()) return;
    const EntityRef data = Create(NodeType("AnimationData"), ctrl);
    if (this->Abandoned()) return;
    this->PropertyOf(data, kNameProperty) = ScriptText("AnimationData");
  }
  void OnButtonDumpAnims() { HANDLER_CALL(R::kDumpAnims, BuiltinValueOf(kSceneValue)); }

  // The panel's debug buttons.
  EntityRef Visualisation() {
    return this->PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationVisualizationCtrl).Get();
  }
  void OnButtonSaveFragment() {
    const EntityRef viz = Visualisation();
    if (viz.Get()) HANDLER_SEND(viz, animationvisualisationctrl::kSaveFragment);
  }
  void OnButtonShowDebugInfo() {
    const EntityRef viz = Visualisation();
    if (viz.Get()) HANDLER_SEND(viz, animationvisualisationctrl::kShowAnimationDebug);
  }
  // The class above the selection is asked for a check.
  template <typename Message>
  void AskSelectedClass(const Message& message) {
    const EntityRef sel = Selected();
    if (this->Abandoned() || !sel.Get()) return;
    EntityRef cls;
    HANDLER_CALL_FOR(cls, animationlib::kFindAncestor, sel, kClassType);
    if (cls.Get()) HANDLER_SEND(cls, message, true);
  }
  void OnButtonSelectBadTransition() { AskSelectedClass(animationclass::kTestTransitionIntegrity); }
  void OnButtonListDisabledStates() { AskSelectedClass(animationclass::kListDisabledStates); }
};

}  // namespace animationnodecreator
