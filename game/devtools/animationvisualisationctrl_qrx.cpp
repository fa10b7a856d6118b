// AnimationVisualisationCtrl (module 323) and AnimationVisualisationCtrlVG
// (392): the animation graph's on-screen view.
//
// A request for a state (from the state itself, weighted by how far the
// animation control has blended into it) rebuilds the display around that
// state, or, while the control blends towards a state that a shown
// transition box leads to, highlights that box and the requester box. A
// rebuild retires the boxes shown (they wait, disabled and renamed, until
// the next clear deletes their parents), makes a requester box and then one
// box per reachable target state (first column, stacked 5 pixels apart down
// to y 600; the rest, and the fallback transitions, in the second column)
// or one box per animation layer. The boxes come from the template
// fragment "AnimationVisualisationItem" under the controller; a template
// that instantiates nothing counts as a missing one.
#include "game/devtools/animationvisualisationctrl_qrx.h"

#include <string>

#include "game/animationcontrol/animationblend_qrx.h"
#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationcriteria_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationstate_qrx.h"
#include "game/animationcontrol/animationstategroup_qrx.h"
#include "game/devtools/animationvisualisationmouseinput_qrx.h"
#include "game/devtools/animationvisualizationitem_qrx.h"

namespace animationvisualisationctrl {

// The first seven with flags 3, the others 1; several are known by id only.
const C::Property<ScriptList<AnimationItemStruct>> kItemList{ScriptPropertyId{0x8f733237u}, nullptr, nullptr, 3};  // 0 _titemlist
// Second column. Besides transitions it takes the override box, and its entries can outlive their
// boxes, so readers check for a null box.
const C::Property<ScriptList<AnimationItemStruct>> kActionItemList{ScriptPropertyId{0x49f1dd17u}, nullptr, nullptr, 3};  // 1 _tactionitemlist
// Whether this record has a box tells OnStopVisualization if there is a display to clear.
const C::Property<AnimationItemStruct> kRequesterItem{ScriptPropertyId{0xf2f449cfu}, nullptr, nullptr, 3};  // 2 _trequesteritem
// The state now on display or, after a highlight without a rebuild, the state being blended into.
const C::Property<EntityRef> kRequester{"_erequester:entity", nullptr, nullptr, 3};  // 3
// Holds the parents of retired boxes, not the boxes. RetireBox fills it and the next ClearResetAll
// empties it.
const C::Property<ScriptList<EntityRef>> kWaitingForDeleteList{ScriptPropertyId{0x2a2b00a2u}, nullptr, nullptr, 3};  // 4 _ewaitingfordeletelist
const C::Property<bool> kStopmodeInitButton{ScriptPropertyId{0x82a7bf56u}, nullptr,
                                            "control=button|name=Init|msg=command_stopmode_init|caption=Stopmode Init", 3};  // 5 _bstopmodeinit
const C::Property<bool> kStopButton{ScriptPropertyId{0x22bb3a89u}, nullptr,
                                    "control=button|name=Stop|msg=command_stop_visualization|caption=Stop", 3};  // 6 _bstop
// Init replaces this only when it finds the template by name, so a reference set beforehand stays
// otherwise.
const C::Property<EntityRef> kAnimationItemFragment{"_eanimationitemfragment:entity", nullptr, nullptr, 1};  // 7
const C::Property<Vector> kExtraPosition{ScriptPropertyId{0x7bf53522u}, "365.000000 20.000000 0.000000", nullptr, 1};  // 8 _vextraposition
const C::Property<Vector> kRequesterPosition{ScriptPropertyId{0xf367c5feu}, "361.000000 15.000000 0.000000", nullptr, 1};  // 9 _vrequesterposition
// The y of 50 is the top of the stack; PostitonAll changes only y, so x fixes the column, 8 here
// and 698 for the second one.
const C::Property<Vector> kItemPosition{ScriptPropertyId{0x055d68fau}, "8.000000 50.000000 0.000000", nullptr, 1};  // 10 _vitemposition
const C::Property<Vector> kActionPosition{"_vactionposition:vector", "698.000000 50.000000 0.000000", nullptr, 1};  // 11
const C::Property<EntityRef> kExitButtonSpr{"_eexitbuttonspr:entity", nullptr, nullptr, 1};  // 12
// Index of the first box hidden in the second column; 1000 means that none is hidden.
const C::Property<int32_t> kFirstHiddenAction{ScriptPropertyId{0x3361bbadu}, "1000", nullptr, 1};  // 13 _ifirsthiddenaction
const C::Property<EntityRef> kHighlightedItem{"_ehighlighteditem:entity", nullptr, nullptr, 1};  // 14
// Weight of the last request that was displayed. From 1 on, the state counts as fully blended in
// and further requests from it change nothing unless they are forced.
const C::Property<float> kLastRequesterWeight{"_nlastrequesterweight:number", nullptr, nullptr, 1};  // 15
// Remembers whose override box is shown, so that a repeated request from the same state adds no
// second box.
const C::Property<EntityRef> kOverrideRequester{"_eoverriderequester:entity", nullptr, nullptr, 1};  // 16
const C::Property<EntityRef> kActiveAnimationCtrl{ScriptPropertyId{0x1b482a78u}, nullptr, nullptr, 1};  // 17 _eactiveanimationctrl

namespace {

namespace item = animationvisualizationitem;
namespace mouse = animationvisualisationmouseinput;

constexpr ScriptMessage<void(EntityRef)> kApplyFragment{"Apply(entity)"};
// Saving a fragment is an editor service (an empty handler in the game).
constexpr ScriptMessage<void()> kSaveFragmentNoPrompt{"SaveNoPrompt"};

const char* const kTemplateName = "AnimationVisualisationItem";
const char* const kExitButtonName = "ExitButtonSpr";
const char* const kRetiredName = "Waiting_for_delete";
const char* const kSystemTypeName = "m_iAnimationSystemType";
// Has to equal the default text of kFirstHiddenAction and lie above any real index, because
// PostitonAll looks for a smaller one.
const int32_t kNoHiddenAction = 1000;
// Boxes whose lower edge lies below this go to the second column (or hide there).
const float kColumnBottom = 600.0f;
// A box ending at y 80 puts the next one at 85.
const float kBoxGap = 5.0f;
// ANIMATION_DEBUG_VISUALIZATIONS.
const int32_t kShowTransitions = 1;
// With a value other than these two, AnalyzeDataStructureAnimationState shows the requester box
// alone.
const int32_t kShowLayers = 2;

// Retires the box of an entry: the box waits for deletion, its parent is
// renamed, disabled and kept for the next clear. The caller checks for a
// pending state change afterwards.
template <typename Context>
void RetireBox(const Context& c, AnimationItemStruct entry) {
  // An entry without a box is left alone, and the reference is emptied below, so retiring an entry
  // again does nothing.
  const EntityRef box = entry.eDisplayItem();
  if (!box.Get()) return;
  const EntityRef parent = c.PropertyOf(box, kLogicalParentProperty).Get();
  if (!parent.Get()) return;
  // Sent while the entry still refers to its box. The message may lead to a state change, hence
  // the check before anything is altered.
  c.Send(box, item::kWaitingForDelete);
  if (c.Abandoned()) return;
  entry.eDisplayItem() = EntityRef();
  c.PropertyOf(parent, kNameProperty) = ScriptText(kRetiredName);
  c.PropertyOf(parent, kEnabledProperty) = false;
  // The parent is the holder node made for this box by GetEmptyDefaultItemFragment, so deleting it
  // later takes away the whole instantiated item.
  c.Property(kWaitingForDeleteList).PushBack(parent);
}

// Whether e is an animation graph node of that ANIMATION_SYSTEM_NODE_TYPE.
template <typename Context>
bool IsGraphNode(const Context& c, const EntityRef& e, int32_t type) {
  // Asks whether the property exists before reading it, since e can be any kind of node. The
  // question is a message, so false can also mean that the state was left meanwhile; callers that
  // go on check Abandoned().
  if (!e.Get()) return false;
  bool has = false;
  c.Ask(has, e, kHasPropertyMessage, ScriptText(kSystemTypeName));
  return has && c.PropertyOf(e, animationgraph::kSystemType).Get() == type;
}

template <typename Context>
void SelectInEditor(const Context& c, const EntityRef& e) {
  c.Call(kEditorSelectNodeBuiltin, e, true);
}

// The script functions shared by the handlers. AnalyzeDataStructureAnimationState drives a
// rebuild: it makes the requester box, lets SetTransitionStates or SetAnimlayerStates fill the
// columns, then calls ShowAll and PostitonAll. A result is returned through the ScriptReply
// parameter.
struct Functions : C::Functions<Functions> {
  void GetDisplayItemForState(ScriptReply<EntityRef> out, EntityRef e);
  void UpdateStatus(EntityRef eItemToUpdate, int32_t iStatus);
  void ClearResetAll();
  void AnalyzeDataStructureAnimationState();
  void SetupOverrideAnimationLayers(EntityRef eRequestingAnimstate);
  void SetAnimlayerStates();
  void SetTransitionStates();
  void GetEmptyDefaultItemFragment(ScriptReply<EntityRef> out);
  void HandleMouseClick(EntityRef eItemClicked, int32_t iMouseClickAction);
  void ShowAll();
  void PositionCurrent(ScriptReply<bool> out, AnimationItemStruct t, float nPos);
  void PostitonAll();
  void Init(ScriptReply<bool> out);

private:
  // Meaningful only once the box has been laid out and positioned, as the stacking code does
  // before it reads this.
  float Bottom(const EntityRef& box) const { return PropertyOf(box, item::kBottomPos).Get(); }
  EntityRef ParentOf(const EntityRef& e) const { return PropertyOf(e, kLogicalParentProperty).Get(); }
  void Rename(const EntityRef& e, const char* name) const { PropertyOf(e, kNameProperty) = ScriptText(name); }
  void SetBoxCtrl(const EntityRef& box) const { PropertyOf(box, item::kAnimationCtrl) = Property(kActiveAnimationCtrl).Get(); }
  // The entries of a column, laid out (their boxes told their layout).
  void ShowColumn(const C::Property<ScriptList<AnimationItemStruct>>& column);
  void RetireColumn(const C::Property<ScriptList<AnimationItemStruct>>& column);
  // The transitions of a state or state group; null for any other node.
  bool TransitionsOf(const EntityRef& node, ScriptList<EntityRef>* out);
  // A new box for the transition tr into target, in the first or second
  // column; false when the display was abandoned.
  bool AddTransitionBox(AnimationItemStruct t, const EntityRef& tr, const EntityRef& target, float* nlastpos,
                        bool* tuseaction, ScriptList<AnimationItemStruct> tmpitemactionstructlist);
};

// The text repeats the C++ signature in script form: the ScriptReply parameter becomes the result
// type at the end and the others keep their order. Both sides have to be changed together.
constexpr ScriptFunctionRef<&Functions::GetDisplayItemForState> kGetDisplayItemForState{"GetDisplayItemForState(e:entity):entity"};
constexpr ScriptFunctionRef<&Functions::UpdateStatus> kUpdateStatusFn{"UpdateStatus(eItemToUpdate:entity,iStatus:integer)"};
constexpr ScriptFunctionRef<&Functions::ClearResetAll> kClearResetAll{"ClearResetAll()"};
constexpr ScriptFunctionRef<&Functions::AnalyzeDataStructureAnimationState> kAnalyzeDataStructureAnimationState{
    "AnalyzeDataStructureAnimationState()"};
constexpr ScriptFunctionRef<&Functions::SetupOverrideAnimationLayers> kSetupOverrideAnimationLayers{
    "SetupOverrideAnimationLayers(eRequestingAnimstate:entity)"};
constexpr ScriptFunctionRef<&Functions::SetAnimlayerStates> kSetAnimlayerStates{"SetAnimlayerStates()"};
constexpr ScriptFunctionRef<&Functions::SetTransitionStates> kSetTransitionStates{"SetTransitionStates()"};
constexpr ScriptFunctionRef<&Functions::GetEmptyDefaultItemFragment> kGetEmptyDefaultItemFragment{
    "GetEmptyDefaultItemFragment():entity"};
constexpr ScriptFunctionRef<&Functions::HandleMouseClick> kHandleMouseClick{
    "HandleMouseClick(eItemClicked:entity,iMouseClickAction:integer)"};
constexpr ScriptFunctionRef<&Functions::ShowAll> kShowAll{"ShowAll()"};
constexpr ScriptFunctionRef<&Functions::PositionCurrent> kPositionCurrent{
    "PositionCurrent(t:animationitemstruct,nPos:number):truth"};
constexpr ScriptFunctionRef<&Functions::PostitonAll> kPostitonAll{"PostitonAll()"};
constexpr ScriptFunctionRef<&Functions::Init> kInit{"Init():truth"};

// These tables are used by the registration only; the functions below keep their values in C++
// variables of their own.
const ScriptLocalDecl kIndexLocal[] = {{"i", "integer"}};
const ScriptLocalDecl kClearLocals[] = {{"i", "integer"}, {"e1", "entity"}, {"e2", "entity"}, {"e3", "entity"}};
const ScriptLocalDecl kAnalyzeLocals[] = {{"erequesteritem", "entity"}, {"ishowdata", "integer"}};
const ScriptLocalDecl kOverrideLocals[] = {{"t", "animationitemstruct"}};
const ScriptLocalDecl kLayerLocals[] = {
    {"t", "animationitemstruct"}, {"e", "list(entity)"}, {"_forinlistvarindex0_", "integer"}};
const ScriptLocalDecl kTransitionLocals[] = {
    {"t", "animationitemstruct"},     {"nlastpos", "number"},
    {"tmpitemactionstructlist", "list(animationitemstruct)"},
    {"tuseaction", "truth"},          {"eusedstateslist", "list(entity)"},
    {"etransition", "entity"},        {"etmp", "entity"},
    {"tovershoot", "truth"},          {"_forinlistvarindex0_", "integer"},
    {"_forinlistvarindex0_", "integer"}};
const ScriptLocalDecl kFragmentLocals[] = {{"_eitem", "entity"}};
const ScriptLocalDecl kPositionLocals[] = {{"tovershoot", "truth"}};
const ScriptLocalDecl kPostitonLocals[] = {{"i", "integer"}, {"tovershoot", "truth"}, {"nlastpos", "number"}};
const ScriptLocalDecl kInitLocals[] = {{"etempcurr", "entity"}};

// Searches the first column, then the second, for the entry whose transition leads to e, and
// replies with its box. No match gives null, and a null e matches nothing, even an entry without a
// target.
void Functions::GetDisplayItemForState(ScriptReply<EntityRef> out, EntityRef e) {
  out = EntityRef();
  for (const auto* column : {&kItemList, &kActionItemList}) {
    const ScriptList<AnimationItemStruct> entries = Property(*column).Get();
    for (int32_t i = 0; i < entries.Size(); ++i) {
      const AnimationItemStruct entry = entries[i].Get();
      if (PropertyOf(entry.eItemRootEntity().Get(), animationgraph::kToState).Get().Get() == e.Get() && e.Get()) {
        out = entry.eDisplayItem().Get();
        return;
      }
    }
  }
}

// Changes the status of every entry made for the given entity, the requester included. The status
// is stored as well as sent, because ShowColumn and ShowAll send the stored one again at the next
// layout.
void Functions::UpdateStatus(EntityRef eItemToUpdate, int32_t iStatus) {
  auto update = [&](AnimationItemStruct entry) {
    if (entry.eItemRootEntity().Get().Get() != eItemToUpdate.Get()) return;
    entry.iItemStatus() = iStatus;
    Send(entry.eDisplayItem().Get(), item::kSetLayout, entry.eItemRootEntity().Get(), 0, iStatus);
  };
  HANDLER_DO(update(Property(kRequesterItem).Get()));
  for (const auto* column : {&kItemList, &kActionItemList}) {
    // List and size are fetched again on each pass, as a message goes out in between.
    for (int32_t i = 0; i < Property(*column).Get().Size(); ++i) HANDLER_DO(update(Property(*column).Get()[i].Get()));
  }
}

// Takes down the boxes but leaves the entries in the list; dropping them is up to the caller.
void Functions::RetireColumn(const C::Property<ScriptList<AnimationItemStruct>>& column) {
  for (int32_t i = 0; i < Property(column).Get().Size(); ++i) HANDLER_DO(RetireBox(*this, Property(column).Get()[i].Get()));
}

// Deletes what the previous clear retired and only then retires the current boxes. If display A is
// replaced by B and B by C, A is retired at the first change and deleted at the second. In the
// reverse order the boxes would be deleted in the same call that retires them.
void Functions::ClearResetAll() {
  for (int32_t i = 0; i < Property(kWaitingForDeleteList).Get().Size(); ++i) {
    HANDLER_CALL(kDeleteNodeBuiltin, Property(kWaitingForDeleteList).Get()[i].Get());
  }
  Property(kWaitingForDeleteList).Clear();
  HANDLER_DO(RetireColumn(kItemList));
  HANDLER_DO(RetireColumn(kActionItemList));
  HANDLER_DO(RetireBox(*this, Property(kRequesterItem).Get()));
  Property(kItemList).Clear();
  Property(kActionItemList).Clear();
  // A fresh record blanks all fields of the requester entry at once.
  ScriptFunctionLocal<AnimationItemStruct> zero;
  Property(kRequesterItem) = zero.Get();
  Property(kHighlightedItem) = EntityRef();
  // The requester is lost here, so a caller has to set it after the clear, as Rebuild and
  // OnUpdateInFocus do.
  Property(kRequester) = EntityRef();
  Property(kOverrideRequester) = EntityRef();
}

// Makes a holder node under the controller, applies the template to it and replies with the
// holder's first child, the box. Without a usable template the reply is null and the controller
// sends itself to StateInactive.
void Functions::GetEmptyDefaultItemFragment(ScriptReply<EntityRef> out) {
  out = EntityRef();
  const EntityRef fragment = Property(kAnimationItemFragment).Get();
  if (!fragment.Get()) {
    HANDLER_SEND(Self(), kGotoInactive);
    return;
  }
  EntityRef holder;
  HANDLER_CALL_FOR(holder, kCreateNodeBuiltin, ScriptText("Node"), EntityRef(Self()));
  bool isFragment = false;
  HANDLER_ASK(isFragment, fragment, kIsOfTypeMessage, ScriptText("FragmentNode"));
  // A template that is not a fragment node leaves the holder empty, which the check for a child
  // below then catches.
  if (isFragment) HANDLER_SEND(fragment, kApplyFragment, holder);
  const EntityRef box = PropertyOf(holder, kFirstLogicalChildProperty).Get();
  if (!box.Get()) {
    // A template that instantiates nothing is no template: the box would be
    // missing from every step that follows.
    HANDLER_CALL(kDeleteNodeBuiltin, holder);
    HANDLER_SEND(Self(), kGotoInactive);
    return;
  }
  // The reply is set after the box has initialized itself, so a caller never receives an
  // uninitialized one.
  HANDLER_SEND(box, item::kInitSelf);
  out = box;
}

// Needs a cleared display with kRequester already set. The box is fetched before anything is
// stored, so a missing template leaves the requester record blank.
void Functions::AnalyzeDataStructureAnimationState() {
  EntityRef box;
  HANDLER_CALL_FOR(box, kGetEmptyDefaultItemFragment);
  Rename(ParentOf(box), "Requester Item");
  Property(kRequesterItem).Get().eItemRootEntity() = Property(kRequester).Get();
  Property(kRequesterItem).Get().eDisplayItem() = box;
  // Used when there is no active animation control to read the setting from.
  int32_t ishowdata = kShowTransitions;
  const EntityRef ctrl = Property(kActiveAnimationCtrl).Get();
  if (ctrl.Get()) {
    SetBoxCtrl(box);
    const EntityRef debug = PropertyOf(ctrl, animationctrl::kAnimationData).Get();
    ishowdata = PropertyOf(debug, animationdata::kAnimationDebugVisualization).Get();
  }
  Property(kRequesterItem).Get().vScreenPos() = Property(kRequesterPosition).Get();
  Property(kRequesterItem).Get().iItemStatus() = item::kStateBox;
  Property(kHighlightedItem) = EntityRef();
  if (ishowdata == kShowTransitions) {
    HANDLER_CALL(kSetTransitionStates);
  } else if (ishowdata == kShowLayers) {
    HANDLER_CALL(kSetAnimlayerStates);
  }
  // Layout comes before placement, because a box's lower edge depends on its content and the next
  // box is placed from that edge.
  HANDLER_CALL(kShowAll);
  HANDLER_CALL(kPostitonAll);
}

// Adds one box for the overriding state to the second column and lays out the whole display again.
// The rest of the display stays as it is.
void Functions::SetupOverrideAnimationLayers(EntityRef eRequestingAnimstate) {
  ScriptFunctionLocal<AnimationItemStruct> t;
  t->eItemRootEntity() = eRequestingAnimstate;
  EntityRef box;
  HANDLER_CALL_FOR(box, kGetEmptyDefaultItemFragment);
  t->eDisplayItem() = box;
  Rename(ParentOf(box), "Override Layer");
  t->iItemStatus() = item::kStateBox;
  t->vScreenPos() = Property(kActionPosition).Get();
  if (Property(kActiveAnimationCtrl).Get().Get()) SetBoxCtrl(box);
  Property(kActionItemList).PushBack(t.Get());
  HANDLER_CALL(kShowAll);
  HANDLER_CALL(kPostitonAll);
}

// Makes one first-column box per layer of the requesting state and does nothing for a node that is
// no state.
void Functions::SetAnimlayerStates() {
  const EntityRef state = Property(kRequester).Get();
  if (!IsGraphNode(*this, state, animationgraph::kStateNode) || Abandoned()) return;
  ScriptFunctionLocal<AnimationItemStruct> t;
  for (int32_t i = 0; i < PropertyOf(state, animationstate::kLayerListList).Get().Size(); ++i) {
    const ScriptList<EntityRef> layer = PropertyOf(state, animationstate::kLayerListList).Get()[i].Get();
    // The box shows the layer's first element, so an empty layer gets none.
    if (layer.Size() == 0) continue;
    const EntityRef blend = layer[0].Get();
    t->eItemRootEntity() = blend;
    EntityRef box;
    HANDLER_CALL_FOR(box, kGetEmptyDefaultItemFragment);
    t->eDisplayItem() = box;
    if (Property(kActiveAnimationCtrl).Get().Get()) SetBoxCtrl(box);
    ScriptFunctionLocal<ScriptText> layerName;
    // The holder is named after the ANIMATION_LAYER member for the blend's layer index.
    HANDLER_CALL_FOR(layerName, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("ANIMATION_LAYER"),
                     PropertyOf(blend, animationblend::kLayerIndex).Get());
    PropertyOf(ParentOf(box), kNameProperty) = layerName.Get();
    t->iItemStatus() = item::kLayerBox;
    // All layer boxes start at the same position; PostitonAll stacks them afterwards. It hides no
    // boxes in the first column, however many layers there are.
    t->vScreenPos() = Property(kItemPosition).Get();
    Property(kItemList).PushBack(t.Get());
  }
}

// On false, out is left untouched, and the caller relies on that to keep its earlier list. The
// check between the two questions avoids sending another message after a state change.
bool Functions::TransitionsOf(const EntityRef& node, ScriptList<EntityRef>* out) {
  if (IsGraphNode(*this, node, animationgraph::kStateNode)) {
    *out = PropertyOf(node, animationstate::kTransitionList).Get();
    return true;
  }
  if (Abandoned()) return false;
  if (IsGraphNode(*this, node, animationgraph::kStateGroupNode)) {
    *out = PropertyOf(node, animationstategroup::kTransitionList).Get();
    return true;
  }
  return false;
}

// Fills in all four fields of t, so the caller can use one record for many boxes. nlastpos is the
// next free y in the first column; tuseaction, once true, stays true and sends all later
// transitions to the second column.
bool Functions::AddTransitionBox(AnimationItemStruct t, const EntityRef& tr, const EntityRef& target, float* nlastpos,
                                 bool* tuseaction, ScriptList<AnimationItemStruct> tmpitemactionstructlist) {
  t.eItemRootEntity() = tr;
  EntityRef box;
  CallFor(box, kGetEmptyDefaultItemFragment);
  if (Abandoned()) return false;
  t.eDisplayItem() = box;
  SetBoxCtrl(box);
  Rename(ParentOf(box), std::string(PropertyOf(target, kNameProperty).Get().CStr()).c_str());
  // Fallback boxes are only collected here. The caller appends them at the end, and they use no
  // room in the first column.
  if (PropertyOf(tr, animationgraph::kFallback).Get()) {
    t.iItemStatus() = item::kFallbackBox;
    t.vScreenPos() = Property(kActionPosition).Get();
    tmpitemactionstructlist.PushBack(t);
    return true;
  }
  t.iItemStatus() = item::kTransitionBox;
  if (*tuseaction) {
    t.vScreenPos() = Property(kActionPosition).Get();
    Property(kActionItemList).PushBack(t);
    return true;
  }
  t.vScreenPos() = Property(kItemPosition).Get();
  // Laid out first, so that the box has its final size when it is placed.
  Send(box, item::kSetLayout, tr, 0, item::kTransitionBox);
  if (Abandoned()) return false;
  // The box is placed on trial in the first column. At y 560 with a height of 60 it ends at 620,
  // beyond 600, so it moves to the second column and the first one is closed. A box ending at
  // exactly 600 stays.
  bool tovershoot = false;
  CallFor(tovershoot, kPositionCurrent, t, *nlastpos);
  if (Abandoned()) return false;
  *nlastpos = Bottom(box) + kBoxGap;
  if (!tovershoot) {
    Property(kItemList).PushBack(t);
  } else {
    *tuseaction = true;
    t.vScreenPos() = Property(kActionPosition).Get();
    Property(kActionItemList).PushBack(t);
  }
  return true;
}

// Walks from the requesting state up through its groups and adds a box for each target not seen
// before. Ordinary transitions come first, in the order found, and the fallbacks last.
void Functions::SetTransitionStates() {
  float nlastpos = Property(kItemPosition).Get().y;
  bool tuseaction = false;
  ScriptFunctionLocal<ScriptList<EntityRef>> eusedstateslist;
  ScriptFunctionLocal<ScriptList<AnimationItemStruct>> tmpitemactionstructlist;
  ScriptFunctionLocal<AnimationItemStruct> t;
  if (!IsGraphNode(*this, Property(kRequester).Get(), animationgraph::kStateNode) || Abandoned()) return;
  ScriptFunctionLocal<ScriptList<EntityRef>> transitions;
  for (EntityRef etmp = Property(kRequester).Get(); etmp.Get(); etmp = PropertyOf(etmp, animationgraph::kAnimStateGroup).Get()) {
    // A node that is neither a state nor a group keeps the list before it:
    // its targets are used already.
    ScriptList<EntityRef> own;
    if (TransitionsOf(etmp, &own)) transitions = own;
    if (Abandoned()) return;
    for (int32_t i = 0; i < transitions.Get().Size(); ++i) {
      const EntityRef tr = transitions.Get()[i].Get();
      const EntityRef target = PropertyOf(tr, animationgraph::kToState).Get();
      // The innermost transition wins: if both the state and its group lead to the same target,
      // only the state's transition gets a box.
      if (eusedstateslist.Get().Find(target) >= 0) continue;
      // A null target is recorded too, then skipped without a box.
      eusedstateslist.Get().PushBack(target);
      if (!target.Get()) continue;
      // False means that the state was left, so the fallbacks are not added either.
      if (!AddTransitionBox(t.Get(), tr, target, &nlastpos, &tuseaction, tmpitemactionstructlist.Get())) return;
    }
  }
  for (int32_t i = 0; i < tmpitemactionstructlist.Get().Size(); ++i) {
    Property(kActionItemList).PushBack(tmpitemactionstructlist.Get()[i].Get());
  }
}

// Keeps x, replaces y and stores the new position in the entry before sending it. The reply tells
// whether the box now ends below 600; an entry without a box gives false.
void Functions::PositionCurrent(ScriptReply<bool> out, AnimationItemStruct t, float nPos) {
  Vector at = t.vScreenPos();
  at.y = nPos;
  t.vScreenPos() = at;
  out = false;
  const EntityRef box = t.eDisplayItem();
  if (!box.Get()) return;
  HANDLER_SEND(box, item::kSetPosition, at);
  out = Bottom(box) > kColumnBottom;
}

// Stacks each column anew from the real lower edges of the boxes, which must have been laid out
// before. Boxes in the second column that reach too low are disabled.
void Functions::PostitonAll() {
  Property(kFirstHiddenAction) = kNoHiddenAction;
  {
    const ScriptList<AnimationItemStruct> first = Property(kItemList).Get();
    // The stack starts at the stored y of the first entry, so a repeated call begins at the same
    // height.
    float y = first.Size() > 0 ? first[0].Get().vScreenPos().Get().y : 0.0f;
    for (int32_t i = 0; i < Property(kItemList).Get().Size(); ++i) {
      AnimationItemStruct entry = Property(kItemList).Get()[i].Get();
      Vector at = entry.vScreenPos();
      at.y = y;
      entry.vScreenPos() = at;
      const EntityRef box = entry.eDisplayItem();
      HANDLER_SEND(box, item::kSetPosition, at);
      y = Bottom(box) + kBoxGap;
    }
  }
  const ScriptList<AnimationItemStruct> second = Property(kActionItemList).Get();
  // Taken from the first entry even if its box has been retired, so the column keeps its top.
  float y = second.Size() > 0 ? second[0].Get().vScreenPos().Get().y : 0.0f;
  for (int32_t i = 0; i < Property(kActionItemList).Get().Size(); ++i) {
    AnimationItemStruct entry = Property(kActionItemList).Get()[i].Get();
    const EntityRef box = entry.eDisplayItem();
    // A retired box takes no room; the next one moves up into its place.
    if (!box.Get()) continue;
    bool tovershoot = false;
    HANDLER_CALL_FOR(tovershoot, kPositionCurrent, entry, y);
    y = Bottom(box) + kBoxGap;
    if (!tovershoot) continue;
    // The index only rises, so the first box that is too low sets the value and later ones leave
    // it.
    if (i < Property(kFirstHiddenAction).Get()) Property(kFirstHiddenAction) = i;
    // y has already moved past the hidden box, so the boxes after it start lower still and don't
    // slip into the gap.
    PropertyOf(box, kEnabledProperty) = false;
  }
  const AnimationItemStruct requester = Property(kRequesterItem).Get();
  // The requester box belongs to no column and goes to its own fixed position.
  HANDLER_SEND(requester.eDisplayItem().Get(), item::kSetPosition, requester.vScreenPos().Get());
}

// Sends each box its entity and stored status. Entries whose box was retired are skipped.
void Functions::ShowColumn(const C::Property<ScriptList<AnimationItemStruct>>& column) {
  for (int32_t i = 0; i < Property(column).Get().Size(); ++i) {
    const AnimationItemStruct entry = Property(column).Get()[i].Get();
    if (!entry.eDisplayItem().Get().Get()) continue;
    HANDLER_SEND(entry.eDisplayItem().Get(), item::kSetLayout, entry.eItemRootEntity().Get(), 0, entry.iItemStatus().Get());
  }
}

void Functions::ShowAll() {
  HANDLER_DO(ShowColumn(kItemList));
  HANDLER_DO(ShowColumn(kActionItemList));
  const AnimationItemStruct requester = Property(kRequesterItem).Get();
  HANDLER_SEND(requester.eDisplayItem().Get(), item::kSetLayout, requester.eItemRootEntity().Get(), 0,
               requester.iItemStatus().Get());
}

// What eItemClicked means depends on the action: a display box for kSelectBoxItem, whose item is
// selected, and the graph node itself for the selection and force actions.
void Functions::HandleMouseClick(EntityRef eItemClicked, int32_t iMouseClickAction) {
  switch (iMouseClickAction) {
    case kSelectBoxItem:
      SelectInEditor(*this, PropertyOf(eItemClicked, item::kItem).Get());
      return;
    case kStopAction:
      // Sent as a message to itself, so a click takes the same path as the Stop button.
      Send(Self(), kStopVisualization);
      return;
    case kDebuggerAction:
      Send(Self(), kShowAnimationDebug);
      return;
    case kSelectEntity:
    case kSelectMetCriterion:
      SelectInEditor(*this, eItemClicked);
      return;
    case kSaveFragmentAction:
      Send(Self(), kSaveFragment);
      return;
    // Leaves the switch for the checks below; the other known actions have returned by then.
    case kForceTargetAction:
      break;
    default:
      return;
  }
  // Only a force criterion directly under a transition may force a state. The transition's target
  // is then handed to the library together with the active animation control.
  if (PropertyOf(eItemClicked, animationcriteria::kAnimationCriteria).Get() != animationgraph::kForceAnimCriteria) return;
  const EntityRef transition = ParentOf(eItemClicked);
  const bool isTransition = IsGraphNode(*this, transition, animationgraph::kTransitionNode);
  if (Abandoned() || !isTransition) return;
  HANDLER_CALL(animationlib::kSetAnimationForceAnimState, Property(kActiveAnimationCtrl).Get(),
               PropertyOf(transition, animationgraph::kToState).Get());
  SelectInEditor(*this, eItemClicked);
}

// Registers the controller with the animation library's entity, then looks up template and exit
// button by name. A missing template doesn't fail here; it shows when the first box is made.
void Functions::Init(ScriptReply<bool> out) {
  PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationVisualizationCtrl) = EntityRef(Self());
  EntityRef found;
  HANDLER_ASK(found, Self(), kFindNodeMessage, ScriptText(kTemplateName));
  if (found.Get()) Property(kAnimationItemFragment) = found;
  HANDLER_ASK(Property(kExitButtonSpr), Self(), kFindNodeMessage, ScriptText(kExitButtonName));
  const EntityRef exit = Property(kExitButtonSpr).Get();
  if (exit.Get()) {
    HANDLER_SEND(exit, mouse::kInit);
    // The exit button gets kStopAction, the value that HandleMouseClick turns into
    // kStopVisualization, with this controller as the target.
    HANDLER_SEND(exit, mouse::kSetMouseAction, kStopAction, EntityRef(Self()));
  }
  out = true;
}

// Entered when no box could be made from the template or Init gave no reply. Requests are not
// displayed here; OnStart, served by the root block, can lead back to StateActive.
struct StateInactive : C::Block<StateInactive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Takes the message and deliberately has no effect.
  void OnStartVisualization(EntityRef) {}
};

// Serves the display requests. Its body only waits; the state of the display is kept in the
// module's properties, not in these cells, which are scratch values of the handlers.
struct StateActive : C::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, e2);
  SCRIPT_LOCAL(EntityRef, edisplayitem);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Reached when GetEmptyDefaultItemFragment finds no usable template.
  void OnGotoInactive() { HANDLER_ENTER_STATE(StateInactive); }
  // Removes the display and turns the debug switch of the animation data off, but stays in this
  // state, so a later request builds the display again.
  void OnStopVisualization() {
    const EntityRef exit = Property(kExitButtonSpr).Get();
    if (exit.Get()) PropertyOf(exit, kEnabledProperty) = false;
    if (Property(kRequesterItem).Get().eDisplayItem().Get().Get()) HANDLER_CALL(kClearResetAll);
    const EntityRef ctrl = Property(kActiveAnimationCtrl).Get();
    if (ctrl.Get()) PropertyOf(PropertyOf(ctrl, animationctrl::kAnimationData).Get(), animationdata::kDebugEnable) = false;
  }
  // A null requester ends the override: the boxes of the second column are retired while their
  // entries stay, without a box, until the next clear. A new requester adds its box, and the one
  // already shown changes nothing.
  void OnVisualizeOverrideAnimstates(EntityRef eRequester) {
    if (!eRequester.Get()) {
      for (i = 0; i < Property(kActionItemList).Get().Size(); i = i.Get() + 1) {
        const AnimationItemStruct entry = Property(kActionItemList).Get()[i.Get()].Get();
        e2 = PropertyOf(entry.eDisplayItem().Get(), kLogicalParentProperty).Get();
        HANDLER_DO(RetireBox(*this, entry));
      }
    } else if (eRequester.Get() != Property(kOverrideRequester).Get().Get()) {
      HANDLER_CALL(kSetupOverrideAnimationLayers, eRequester);
    }
    Property(kOverrideRequester) = eRequester;
  }
  // Decides between ignoring the request, moving the highlight and rebuilding. tAlways skips the
  // decision and rebuilds at once.
  void OnStartVisualizationAnimationState(EntityRef eRequester, float nWeight, bool tAlways, EntityRef eRequesterAnimCtrl) {
    Property(kActiveAnimationCtrl) = eRequesterAnimCtrl;
    if (!tAlways) {
      if (eRequester.Get() == Property(kRequester).Get().Get()) {
        // For the same state only the step to full weight counts: 0.4 then 0.6 is ignored, 0.4
        // then 1.0 rebuilds, and after 1.0 further requests are ignored.
        if (Property(kLastRequesterWeight).Get() >= 1.0f || nWeight < 1.0f) return;
      } else if (nWeight < 1.0f) {
        // Another state is still blending in. If a shown transition leads to it, its box is
        // highlighted and the display stays.
        HANDLER_CALL_FOR(edisplayitem, kGetDisplayItemForState, eRequester);
        const EntityRef highlighted = Property(kHighlightedItem).Get();
        if (edisplayitem.Get().Get()) {
          if (highlighted.Get() && highlighted.Get() != edisplayitem.Get().Get()) {
            HANDLER_SEND(highlighted, item::kSetHighlighted, false);
          }
          HANDLER_SEND(edisplayitem.Get(), item::kSetHighlighted, true);
          HANDLER_SEND(Property(kRequesterItem).Get().eDisplayItem().Get(), item::kSetHighlighted, true);
          Property(kHighlightedItem) = edisplayitem.Get();
          // Storing a weight below 1 with the new requester lets its later request at full weight
          // pass the check above and rebuild. After a highlight at 0.3, a request at 1.0 from the
          // same state does so.
          Property(kLastRequesterWeight) = nWeight;
          Property(kRequester) = eRequester;
          return;
        }
        // No box leads to the new state, so the old highlight is taken off and the display is
        // rebuilt.
        if (highlighted.Get()) HANDLER_SEND(highlighted, item::kSetHighlighted, false);
      }
    }
    Rebuild(eRequester, nWeight);
  }
  // The requester is set after the clear, which resets it, and before the analysis, which reads
  // it. The weight isn't touched by the clear.
  void Rebuild(EntityRef eRequester, float nWeight) {
    Property(kLastRequesterWeight) = nWeight;
    HANDLER_CALL(kClearResetAll);
    Property(kRequester) = eRequester;
    const EntityRef exit = Property(kExitButtonSpr).Get();
    if (exit.Get()) PropertyOf(exit, kEnabledProperty) = true;
    HANDLER_CALL(kAnalyzeDataStructureAnimationState);
  }
  // Layout first, since placement uses the resulting box sizes.
  void OnUpdateAllLayouts() {
    HANDLER_CALL(kShowAll);
    HANDLER_CALL(kPostitonAll);
  }
  void OnUpdateLayout() { HANDLER_SEND(Property(kRequesterItem).Get().eDisplayItem().Get(), item::kUpdateLayout); }
  void OnMouseClick(EntityRef eItemClicked, int32_t iMouseClickAction) {
    HANDLER_CALL(kHandleMouseClick, eItemClicked, iMouseClickAction);
  }
  // Shows the target state of a transition. For another kind of node, or a transition without a
  // target, the display is cleared and stays empty.
  void OnUpdateInFocus(EntityRef eRequester) {
    HANDLER_CALL(kClearResetAll);
    Property(kRequester) = eRequester;
    // Property names hash without regard to case.
    bool has = false;
    HANDLER_ASK(has, eRequester, kHasPropertyMessage, ScriptText("m_ianimationsystemtype"));
    if (!has || PropertyOf(eRequester, animationgraph::kSystemType).Get() != animationgraph::kTransitionNode) return;
    const EntityRef target = PropertyOf(eRequester, animationgraph::kToState).Get();
    if (!target.Get()) return;
    Property(kRequester) = target;
    HANDLER_DO(SelectInEditor(*this, target));
    HANDLER_CALL(kAnalyzeDataStructureAnimationState);
  }
  void OnUpdateStatus(EntityRef eItemToUpdate, int32_t iStatus) { HANDLER_CALL(kUpdateStatusFn, eItemToUpdate, iStatus); }
  // Only the requester box runs this timer; a request for another entity is ignored.
  void OnStartPendingDelaytimer(EntityRef e, float _nDelay) {
    const AnimationItemStruct requester = Property(kRequesterItem).Get();
    if (e.Get() != requester.eItemRootEntity().Get().Get()) return;
    HANDLER_SEND(requester.eDisplayItem().Get(), item::kStartPendingDelaytimer, _nDelay);
  }
};

// The root block: the cells of command_save_fragment, and the handlers
// served in every state.
struct Root : C::Block<Root> {
  // Used by OnSaveFragment alone; each call sets all four before its search.
  SCRIPT_LOCAL(EntityRef, eclosestfragment);
  SCRIPT_LOCAL(EntityRef, ecurnode);
  SCRIPT_LOCAL(bool, tsaveclosestfragment);
  SCRIPT_LOCAL(bool, tmakessence);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // initialize_local and command_stopmode_init.
  void OnStart() {
    // Stays false when Init gives no reply, which leads to StateInactive.
    bool ready = false;
    HANDLER_CALL_FOR(ready, kInit);
    if (ready) {
      HANDLER_ENTER_STATE(StateActive);
    } else {
      HANDLER_ENTER_STATE(StateInactive);
    }
  }
  void OnSetActiveAnimationCtrl(EntityRef eCharAnimCtrl) { Property(kActiveAnimationCtrl) = eCharAnimCtrl; }
  // Fills in a control only when none is active, whereas OnSetActiveAnimationCtrl replaces the
  // current one.
  void OnSetActiveAnimationCtrlSoft(EntityRef eAnimationCtrl) {
    if (!Property(kActiveAnimationCtrl).Get().Get()) Property(kActiveAnimationCtrl) = eAnimationCtrl;
  }
  void OnGetActiveAnimationCtrl(ScriptReply<EntityRef> out) { out = Property(kActiveAnimationCtrl).Get(); }
  // Turns debugging on in the animation data of the active control and selects that node; without
  // a control nothing happens.
  void OnShowAnimationDebug() {
    const EntityRef ctrl = Property(kActiveAnimationCtrl).Get();
    if (!ctrl.Get()) return;
    const EntityRef debug = PropertyOf(ctrl, animationctrl::kAnimationData).Get();
    PropertyOf(debug, animationdata::kDebugEnable) = true;
    HANDLER_DO(SelectInEditor(*this, debug));
  }
  // The nearest fragment node at or above the editor's selection is saved
  // when the selection or one of its ancestors is an animation node.
  void OnSaveFragment() {
    // Climbs from the selection towards the root, looking for two things at once: the nearest
    // fragment and a node with the animation property.
    HANDLER_CALL_FOR(ecurnode, kEditorGetSelectedNodeBuiltin, 0);
    eclosestfragment = EntityRef();
    tsaveclosestfragment = false;
    tmakessence = false;
    while (ecurnode.Get().Get()) {
      // Asked before the fragment test, so a fragment that is an animation node itself satisfies
      // both on the same pass.
      if (!tmakessence.Get()) HANDLER_ASK(tmakessence, ecurnode.Get(), kHasPropertyMessage, ScriptText(kSystemTypeName));
      bool isFragment = false;
      HANDLER_ASK(isFragment, ecurnode.Get(), kIsOfTypeMessage, ScriptText("FragmentNode"));
      if (isFragment && !eclosestfragment.Get().Get()) {
        eclosestfragment = ecurnode.Get();
        tsaveclosestfragment = true;
        // If no animation node has been seen yet, the climb goes on above the fragment. A
        // selection in fragment F under an animation node A still saves F.
        if (tmakessence.Get()) break;
      }
      ecurnode = PropertyOf(ecurnode.Get(), kLogicalParentProperty).Get();
    }
    if (!tsaveclosestfragment.Get() || !tmakessence.Get()) return;
    bool isFragment = false;
    HANDLER_ASK(isFragment, eclosestfragment.Get(), kIsOfTypeMessage, ScriptText("FragmentNode"));
    if (isFragment) HANDLER_SEND(eclosestfragment.Get(), kSaveFragmentNoPrompt);
  }
};

// The variant's root: the same cells and body, and one handler more.
struct VGRoot : AnimationVisualisationCtrlVG::Block<VGRoot> {
  // OnSaveFragment, registered by the parent module, works with these cells, so they have to match
  // those of Root in type and order.
  SCRIPT_LOCAL(EntityRef, eclosestfragment);
  SCRIPT_LOCAL(EntityRef, ecurnode);
  SCRIPT_LOCAL(bool, tsaveclosestfragment);
  SCRIPT_LOCAL(bool, tmakessence);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // After this, OnSetActiveAnimationCtrlSoft can fill in a control again.
  void OnFixDanglingRef() { Property(kActiveAnimationCtrl) = EntityRef(); }
};

}  // namespace
}  // namespace animationvisualisationctrl

// Registers the base module. Entries 1 to 7 belong to the root and are served in every state, 9
// belongs to StateInactive, 11 to 20 to StateActive, and 21 to 33 are the private functions.
// OnStart is bound twice, to initialization and to the stop-mode command.
Script* RegisterAnimationVisualisationCtrlScript(int moduleIndex) {
  using namespace animationvisualisationctrl;
  const int kPrivate = kAccessPrivate;
  return RegisterScriptModule<AnimationVisualisationCtrl>(
      ScriptModuleHeader("AnimationVisualisationCtrl", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                                     // 0
          On<&Root::OnStart>(kInitializeLocalMessage),                                           // 1
          On<&Root::OnStart>(kStopmodeInit),                                                     // 2
          On<&Root::OnSetActiveAnimationCtrl>(kSetActiveAnimationCtrl),                          // 3
          On<&Root::OnSetActiveAnimationCtrlSoft>(kSetActiveAnimationCtrlSoft),                  // 4
          On<&Root::OnGetActiveAnimationCtrl>(kGetActiveAnimationCtrl),                          // 5
          On<&Root::OnSaveFragment>(kSaveFragment),                                              // 6
          On<&Root::OnShowAnimationDebug>(kShowAnimationDebug),                                  // 7
          StateBlock<StateInactive>("StateInactive", kPrivate),                                  // 8
          On<&StateInactive::OnStartVisualization>(kStartVisualization),                         // 9
          StateBlock<StateActive>("StateActive", kPrivate),                                      // 10
          On<&StateActive::OnGotoInactive>(kGotoInactive),                                       // 11
          On<&StateActive::OnStopVisualization>(kStopVisualization),                             // 12
          On<&StateActive::OnVisualizeOverrideAnimstates>(kVisualizeOverrideAnimstates),         // 13
          On<&StateActive::OnStartVisualizationAnimationState>(kStartVisualizationAnimationState),  // 14
          On<&StateActive::OnUpdateAllLayouts>(kUpdateAllLayouts),                               // 15
          On<&StateActive::OnUpdateLayout>(kUpdateLayout),                                       // 16
          On<&StateActive::OnMouseClick>(mouse::kOnMouseClickAction),                            // 17
          On<&StateActive::OnUpdateInFocus>(kUpdateInFocus),                                     // 18
          On<&StateActive::OnUpdateStatus>(kUpdateStatus),                                       // 19
          On<&StateActive::OnStartPendingDelaytimer>(kStartPendingDelaytimer),                   // 20
          Function(kGetDisplayItemForState, kIndexLocal, kPrivate),                              // 21
          Function(kUpdateStatusFn, kIndexLocal, kPrivate),                                      // 22
          Function(kClearResetAll, kClearLocals, kPrivate),                                      // 23
          Function(kAnalyzeDataStructureAnimationState, kAnalyzeLocals, kPrivate),               // 24
          Function(kSetupOverrideAnimationLayers, kOverrideLocals, kPrivate),                    // 25
          Function(kSetAnimlayerStates, kLayerLocals, kPrivate),                                 // 26
          Function(kSetTransitionStates, kTransitionLocals, kPrivate),                           // 27
          Function(kGetEmptyDefaultItemFragment, kFragmentLocals, kPrivate),                     // 28
          Function(kHandleMouseClick, kPrivate),                                                 // 29
          Function(kShowAll, kIndexLocal, kPrivate),                                             // 30
          Function(kPositionCurrent, kPositionLocals, kPrivate),                                 // 31
          Function(kPostitonAll, kPostitonLocals, kPrivate),                                     // 32
          Function(kInit, kInitLocals, kPrivate),                                                // 33
      });
}

Script* RegisterAnimationVisualisationCtrlVGScript(int moduleIndex) {
  using namespace animationvisualisationctrl;
  // Replaces entry 0 of the parent and adds one handler as 34, directly after the parent's last
  // entry, 33. A new entry in the parent would move that number.
  return RegisterScriptModule<AnimationVisualisationCtrlVG>(
      ScriptModuleHeader("AnimationVisualisationCtrlVG", moduleIndex).Base("Node").Parent("AnimationVisualisationCtrl"),
      {
          Override(RootBlock<VGRoot>()),                   // 0
          On<&VGRoot::OnFixDanglingRef>(kFixDanglingRef),  // 34
      });
}
