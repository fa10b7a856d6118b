// AnimationVisualizationItem (module 317): a box of the animation
// visualisation. Init finds the parts by name below the box; the layout
// colours the title bar and panel by the box kind (3 transition, 4 fallback
// transition, 5 state, 6 layer), fills the info lines and stacks them, and
// SetPositions places the parts under `_vposition` and leaves the panel's
// lower edge in `_nbottompos`.
//
// The info lines: a transition's criteria (met or not; a control-click on
// one forces the transition's target), the criteria of a target group and
// its enclosing nodes and the group's members; a state's criteria, the
// animations it plays with their weights and its events coloured by age;
// a layer's blend sources. Lines are filled from the first free one; texts
// beyond the last line are dropped, and so is what a caller would set on
// the line of a dropped text (it would select the wrong node).
#include "game/devtools/animationvisualizationitem_qrx.h"

#include <algorithm>
#include <string>

#include "game/animationcontrol/animationlib_qrx.h"
#include "game/devtools/animationvisualisationmouseinput_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/builtin/formatscriptstring.h"
#include "kernel/script/interface/datatype.h"
#include "libs/memory/memorymanager.h"

namespace animationvisualizationitem {

// Most are known by id only (no name of theirs gives their ids).
const V::Property<EntityRef> kBoxSpr{ScriptPropertyId{0x9f7704ccu}, nullptr, nullptr, 3};  // 0 _eboxspr
// The first five references and the line list are filled by Init. The handlers that use them run
// only in StateActive, which is entered after every part was found, so they are not tested for
// null again.
const V::Property<EntityRef> kBoxText{ScriptPropertyId{0x8afe1a09u}, nullptr, nullptr, 3};  // 1 _eboxtext
const V::Property<EntityRef> kBoxTextBg{ScriptPropertyId{0x07091a24u}, nullptr, nullptr, 3};  // 2 _eboxtextbg
const V::Property<EntityRef> kMoreToShowSpr{ScriptPropertyId{0x59fed4a7u}, nullptr, nullptr, 3};  // 3 _emoretoshowspr
const V::Property<EntityRef> kInfoDisplaySpr{ScriptPropertyId{0x17a66e82u}, nullptr, nullptr, 3};  // 4 _einfodisplayspr
const V::Property<ScriptList<EntityRef>> kInfoTextList{ScriptPropertyId{0x01314317u}, nullptr, nullptr, 3};  // 5 _einfotextlist
// The node the box shows: a transition, a state or a layer's blend, as `_ilayoutstatustype` says.
// The two are set together in OnSetLayout, because the kind decides which fields are read from the
// node.
const V::Property<EntityRef> kItem{ScriptPropertyId{0x7a7d4970u}, nullptr, nullptr, 3};  // 6 _eitem
// May be null. Criteria are then shown as not met, and the animations of a state or layer are left
// out.
const V::Property<EntityRef> kAnimationCtrl{ScriptPropertyId{0x04370efdu}, nullptr, nullptr, 3};  // 7 _eanimationctrl
// Worked out by SetPositions from the panel's place and height, so it is right only after the
// panel's height has been set.
const V::Property<float> kBottomPos{ScriptPropertyId{0x56fc308cu}, nullptr, nullptr, 3};  // 8 _nbottompos
const V::Property<int32_t> kLayoutStatusType{"_ilayoutstatustype:integer", "0", nullptr, 0};            // 9
// Number of lines filled so far, and so also the index of the next free line. OnSetInfoText raises
// it and ClearAllDisplayInfoText resets it.
const V::Property<int32_t> kInfoTextCount{ScriptPropertyId{0xc1e6a1cfu}, "0", nullptr, 0};  // 10 _iinfotextcount
const V::Property<Vector> kPosition{ScriptPropertyId{0x073caa96u}, nullptr, nullptr, 0};  // 11 _vposition
const V::Property<Vector> kExtra1{ScriptPropertyId{0xfe4816bbu}, "0.000000 0.000000 0.000000", nullptr, 0};  // 12 _vextra1
const V::Property<Vector> kExtra2{ScriptPropertyId{0x42cd3b03u}, "0.000000 0.000000 0.000000", nullptr, 0};  // 13 _vextra2
const V::Property<bool> kPendingDelay{ScriptPropertyId{0xf4d8fe3au}, "false", nullptr, 0};  // 14 _tpendingdelay
const V::Property<float> kDelay{"_ndelay:number", "0.000000", nullptr, 0};                              // 15
// Changes the colours only. It outlives a change of item, since OnSetLayout leaves it as it is.
const V::Property<bool> kHighlighted{"_thighlighted:truth", "false", nullptr, 0};                       // 16
const V::Property<Vector> kColor1{ScriptPropertyId{0xbbd8dda9u}, "0.200000 1.000000 0.400000", nullptr, 0};  // 17 _vcolor1
const V::Property<Vector> kColor2{ScriptPropertyId{0x8a19a15bu}, "1.000000 0.600000 0.000000", nullptr, 0};  // 18 _vcolor2
const V::Property<Vector> kColor3{ScriptPropertyId{0xffca8928u}, "0.200000 1.000000 0.400000", nullptr, 0};  // 19 _vcolor3
const V::Property<Vector> kColor4{ScriptPropertyId{0x21655763u}, "1.000000 0.600000 0.000000", nullptr, 0};  // 20 _vcolor4
const V::Property<Vector> kColor5{ScriptPropertyId{0x259b07acu}, "0.200000 0.900000 1.000000", nullptr, 0};  // 21 _vcolor5
const V::Property<Vector> kColor6{ScriptPropertyId{0x1f3ad0e1u}, "1.000000 0.900000 0.000000", nullptr, 0};  // 22 _vcolor6
// Colours come in pairs: the first is for the title bar, the one ending in 2 for the panel. This
// pair serves layer boxes and also a state box that is highlighted.
const V::Property<Vector> kLayerColor{ScriptPropertyId{0x4dc2fcb8u}, "0.200000 0.900000 1.000000", nullptr, 0};  // 23 _vlayercolor
const V::Property<Vector> kLayerColor2{ScriptPropertyId{0x9d3f321cu}, "0.800000 0.900000 1.000000", nullptr, 0};  // 24 _vlayercolor2
const V::Property<Vector> kFallbackToGroupColor{ScriptPropertyId{0xbccd6062u}, "1.000000 0.350000 0.350000", nullptr, 0};  // 25 _vfallbacktogroupcolor
const V::Property<Vector> kFallbackToGroupColor2{ScriptPropertyId{0xf118d65au}, "1.000000 0.850000 0.850000", nullptr, 0};  // 26 _vfallbacktogroupcolor2
// Used for a highlighted transition box, but for a state box this is the ordinary colour. There
// the highlighted look is `_vlayercolor`.
const V::Property<Vector> kHighlightColor{ScriptPropertyId{0x4e9018d8u}, "0.200000 1.000000 0.400000", nullptr, 0};  // 27 _vhighlightcolor
const V::Property<Vector> kHighlightColor2{ScriptPropertyId{0xa2c5f731u}, "0.850000 1.000000 0.850000", nullptr, 0};  // 28 _vhighlightcolor2
const V::Property<Vector> kTransitionColor{ScriptPropertyId{0xa89103ccu}, "1.000000 0.600000 0.000000", nullptr, 0};  // 29 _vtransitioncolor
const V::Property<Vector> kTransitionColor2{ScriptPropertyId{0x0ddb57d1u}, "1.000000 0.920000 0.820000", nullptr, 0};  // 30 _vtransitioncolor2
const V::Property<Vector> kToGroupColor{ScriptPropertyId{0x056224c8u}, "1.000000 0.450000 0.450000", nullptr, 0};  // 31 _vtogroupcolor
const V::Property<Vector> kToGroupColor2{ScriptPropertyId{0xd59fea6cu}, "1.000000 0.870000 0.870000", nullptr, 0};  // 32 _vtogroupcolor2
const V::Property<Vector> kFallbackColor{ScriptPropertyId{0xa455bae3u}, "1.000000 0.400000 0.200000", nullptr, 0};  // 33 _vfallbackcolor
const V::Property<Vector> kFallbackColor2{ScriptPropertyId{0x36591ae0u}, "1.000000 0.900000 0.780000", nullptr, 0};  // 34 _vfallbackcolor2
// The pair for a layer whose blend weight is below kInactiveLayerWeight.
const V::Property<Vector> kInactiveLayerColor{ScriptPropertyId{0xedbaf480u}, "0.400000 0.400000 0.400000", nullptr, 0};  // 35 _vinactivelayercolor
const V::Property<Vector> kInactiveLayerColor2{ScriptPropertyId{0x3d473a24u}, "0.800000 0.800000 0.800000", nullptr, 0};  // 36 _vinactivelayercolor2
const V::Property<Vector> kColor7{ScriptPropertyId{0xaf077d6eu}, "0.200000 1.000000 0.400000", nullptr, 0};  // 37 _vcolor7
const V::Property<Vector> kColor8{ScriptPropertyId{0x76cb690eu}, "1.000000 0.600000 0.000000", nullptr, 0};  // 38 _vcolor8
const V::Property<Vector> kColor9{ScriptPropertyId{0x61f6c2e5u}, "0.200000 0.900000 1.000000", nullptr, 0};  // 39 _vcolor9
const V::Property<Vector> kColor10{ScriptPropertyId{0xcb114807u}, "0.800000 0.900000 1.000000", nullptr, 0};  // 40 _vcolor10
const V::Property<Vector> kColor11{ScriptPropertyId{0xa80e457au}, "1.000000 0.300000 0.300000", nullptr, 0};  // 41 _vcolor11
const V::Property<Vector> kColor12{ScriptPropertyId{0xdcdf1415u}, "1.000000 0.850000 0.850000", nullptr, 0};  // 42 _vcolor12
const V::Property<Vector> kColor13{ScriptPropertyId{0x30a87db0u}, "1.000000 1.000000 1.000000", nullptr, 0};  // 43 _vcolor13
const V::Property<EntityRef> kExtra{ScriptPropertyId{0xa0d38552u}, nullptr, nullptr, 0};  // 44 _eextra

namespace {

namespace mi = animationvisualisationmouseinput;

// Fields of the animation graph, read by id on whatever node carries them.
const uint32_t kSystemTypeId = 0x294067e5u;        // m_iAnimationSystemType, every node's property 0
const uint32_t kCriteriaListId = 0xb17ad901u;      // states, groups, transitions, criteria: property 1
const uint32_t kEnclosingNodeId = 0x6c4e00bau;     // states and groups: property 2
const uint32_t kStatesAndGroupsId = 0xa50dcc5cu;   // groups: property 4
const uint32_t kToStateId = 0xd8beb470u;           // transitions: property 2
const uint32_t kCriteriaKindId = 0xb5652eeau;      // criteria: property 4
const uint32_t kCriteriaMarkerId = 0x174ca54au;    // criteria: property 13, the enclosing transition
const uint32_t kOverrideStateId = 0x8414609bu;     // states: property 5 "Is an override state"
const uint32_t kLayerListsId = 0x29929332u;        // states: property 28
const uint32_t kEventListId = 0xdfc5d866u;         // states, transitions (29) and blends (19)
const uint32_t kLayerIndexId = 0x8bc0bb0eu;        // blends: property 1 (ANIMATION_LAYER)
const uint32_t kBlendWeightId = 0x95270b49u;       // blends: property 2
const uint32_t kEventFireTimeId = 0x387ca064u;     // events: property 4
const uint32_t kBankListId = 0x7c6a33c3u;          // animation controls: property 3
const uint32_t kDebugEntityId = 0x83392bcau;       // animation controls: property 4
const uint32_t kPlayPosId = 0x02865508u;           // the debug entity's play position
const uint32_t kAnimListId = 0xb8667c36u;          // the debug entity's blend sources by layer

const int32_t kStateGroupType = 7;
// The two criteria kinds whose logical children are listed as indented lines below them.
const int32_t kAnyOfCriteria = 11;
const int32_t kAllOfCriteria = 12;

// Click actions of the controller.
const int32_t kSelectBoxItem = 1;
const int32_t kSelectEntity = 4;
// Passed on while a line is being filled, where it picks the stronger blue. The click itself is
// set to kSelectEntity right afterwards.
const int32_t kCriterionMet = 5;
const int32_t kForceTarget = 7;

// Box geometry in pixels.
const float kBoxWidth = 320.0f;
const float kTitleHeight = 25.0f;
const float kLineHeight = 16.0f;
const float kFirstLineY = 3.0f;
const float kLineGap = 2.0f;
// Added to the top of the last line, not to its lower edge, to give the panel's height. State
// boxes use the larger margin below.
const float kPanelMargin = 10.0f;
const float kStatePanelMargin = 18.0f;
// Applied to both the text scale and the height of a header line, so that the line below it moves
// down to match.
const float kHeaderScale = 1.3f;
const float kInactiveLayerWeight = 0.001f;
// Counts the prefix but not the three dots added after a cut, so a shown line has at most 43
// characters.
const size_t kLongestLine = 40;
// Measured after the braces were taken off the title. With the dots a title has at most 35
// characters.
const size_t kLongestTitle = 32;

const ScriptNamedProperty<Vector> kCornerColours[4] = {
    ScriptNamedProperty<Vector>("color1RGB:vector"), ScriptNamedProperty<Vector>("color2RGB:vector"),
    ScriptNamedProperty<Vector>("color3RGB:vector"), ScriptNamedProperty<Vector>("color4RGB:vector")};
// Init asks each child of the panel for a property of this name to tell the info lines from other
// children.
const ScriptNamedProperty<ScriptText> kTextProperty{"text:string"};
const ScriptNamedProperty<int32_t> kHorizontalAlignment{"horizontalAlignment:integer"};
const ScriptNamedProperty<EntityRef> kTransformParent{"transformParent:entity"};
const ScriptNamedProperty<float> kBlendSourceWeight{"blendSourceWeight:number"};
const ScriptNamedProperty<ScriptText> kAnimSlotName{"animSlotName:string"};
const ScriptNamedProperty<EntityRef> kAnimSlot{"animSlot:entity"};
const ScriptNamedProperty<ScriptText> kTargetAnimation{"targetAnimation:string"};

// A string shorter than the prefix gives false, since compare then sees only the characters that
// are there.
bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0; }

// Takes over the buffer made by FormatScriptString: the text is copied and the buffer freed, so
// the caller must not use the pointer again. Null gives an empty string.
std::string Formatted(char* made) {
  const std::string out = made ? made : "";
  if (made) FreeMem(made);
  return out;
}

// Asked of the animation control for override states, with layer 0, in place of reading the debug
// entity's list.
constexpr ScriptMessage<ScriptList<EntityRef>(int32_t)> kFillInOverrideAnimationList{
    "command_fill_in_override_animation_list(i:integer):list(entity)"};

// The work behind the handlers. UpdateLayout calls one of the three Set...InfoText functions,
// which clear the lines, append new ones through AppendLine and set the panel's height from the
// last line. After that the parts are sized, placed and enabled. Everything lasting is kept in the
// module's properties; the struct has no fields of its own.
struct Functions : V::Functions<Functions> {
  // --- Small readers and writers of the parts.
  template <typename T>
  NamedPropertyRef<T> ById(const EntityRef& e, uint32_t id) const {
    // The id says nothing of the type, so the caller has to name the T that belongs to the field.
    return NamedPropertyRef<T>(e.Get(), id, true);
  }
  std::string NameOf(const EntityRef& e) const;
  Vector Size(const EntityRef& e) const { return PropertyOf(e, kSpriteSizeProperty).Get(); }
  void SetSize(const EntityRef& e, const Vector& v) const { PropertyOf(e, kSpriteSizeProperty) = v; }
  Vector Offset(const EntityRef& e) const { return PropertyOf(e, kSpriteOffsetProperty).Get(); }
  void SetOffset(const EntityRef& e, float x, float y) const;
  void SetEnabled(const EntityRef& e, bool on) const { PropertyOf(e, kEnabledProperty) = on; }
  void SetColours(const EntityRef& e, const Vector& colour) const;
  // The index is not checked here; callers stay below LineCount() or Count().
  EntityRef Line(int32_t index) const { return Property(kInfoTextList).Get()[index]; }
  int32_t LineCount() const { return Property(kInfoTextList).Get().Size(); }
  int32_t Count() const { return Property(kInfoTextCount).Get(); }
  // The line filled last, or a null reference while no line is filled. AppendLine returning true
  // guarantees that there is one.
  EntityRef LastLine() const { return Count() > 0 ? Line(Count() - 1) : EntityRef(); }
  // False for a null node, so a transition without a target is treated like one that leads to a
  // state.
  bool IsGroup(const EntityRef& e) const { return e.Get() && ById<int32_t>(e, kSystemTypeId).Get() == kStateGroupType; }
  EntityRef ToState(const EntityRef& transition) const { return ById<EntityRef>(transition, kToStateId).Get(); }
  // Needs an animation control. Both users, the layer's lines and the state's animation lines,
  // test `_eanimationctrl` first.
  EntityRef DebugEntity() const { return ById<EntityRef>(Property(kAnimationCtrl).Get(), kDebugEntityId).Get(); }
  // The last line's height, by the panel margin of the box, or 0 without lines.
  void SetPanelHeight(float margin);
  void MakeLastLineHeader();
  // --- Parts and places.
  void Init(ScriptReply<bool> out);
  void SetToDefaultPositions();
  void SetPositions();
  void SetAllEnabled(bool on);
  void DisableAll() { SetAllEnabled(false); }
  void EnableAll() { SetAllEnabled(true); }
  void EnableFilledLines();
  void TitleBarOnTop();
  void ScaleTitle();
  // --- The layout by kind.
  void UpdateLayout();
  // --- The info lines.
  void ClearAllDisplayInfoText();
  void SetSingleCriteriaText(ScriptText sText, ScriptText sPreFix, int32_t iMouseAction);
  void StripAnimSlotName(ScriptReply<ScriptText> out, ScriptText s2);
  // 5 when the control is set and the criterion holds for its first bank, else 4.
  int32_t CriterionAction(const EntityRef& c);
  // One line through SetSingleCriteriaText; false when its text was dropped
  // (all lines in use) or a state change is pending.
  bool AppendLine(const std::string& text, const std::string& prefix, int32_t action);
  // The click of the line just appended.
  void SetLastClick(int32_t action, const EntityRef& e) { Send(LastLine(), mi::kSetMouseAction, action, e); }
  void FillCriteriaList(EntityRef eItem, ScriptText sPrefix);
  void SetTransitionInfoText();
  std::string BlendSourceLine(const EntityRef& b, const std::string& name);
  void SetAnimLayerInfoText();
  // The blend sources the debug entity lists for a layer (none without).
  ScriptList<EntityRef> LayerSources(int32_t layer);
  void SetAnimationStateInfoText();
  void StateCriteriaLines();
  void StateAnimationLines();
  void StateEventLines();
};

using F = Functions;
// The functions below are registered with the script under these signatures and are called through
// these references, not as plain C++ calls.
constexpr ScriptFunctionRef<&F::UpdateLayout> kUpdateLayoutFn{"UpdateLayout()"};
constexpr ScriptFunctionRef<&F::ClearAllDisplayInfoText> kClearAllDisplayInfoText{"ClearAllDisplayInfoText()"};
constexpr ScriptFunctionRef<&F::SetSingleCriteriaText> kSetSingleCriteriaText{
    "SetSingleCriteriaText(sText:string,sPreFix:string,iMouseAction:integer)"};
constexpr ScriptFunctionRef<&F::SetAnimLayerInfoText> kSetAnimLayerInfoText{"SetAnimLayerInfoText()"};
constexpr ScriptFunctionRef<&F::StripAnimSlotName> kStripAnimSlotName{"StripAnimSlotName(s2:string):string"};
constexpr ScriptFunctionRef<&F::SetAnimationStateInfoText> kSetAnimationStateInfoText{"SetAnimationStateInfoText()"};
constexpr ScriptFunctionRef<&F::FillCriteriaList> kFillCriteriaList{"FillCriteriaList(eItem:entity,sPrefix:string)"};
constexpr ScriptFunctionRef<&F::SetTransitionInfoText> kSetTransitionInfoText{"SetTransitionInfoText()"};
constexpr ScriptFunctionRef<&F::SetPositions> kSetPositions{"SetPositions()"};
constexpr ScriptFunctionRef<&F::DisableAll> kDisableAll{"DisableAll()"};
constexpr ScriptFunctionRef<&F::EnableAll> kEnableAll{"EnableAll()"};
constexpr ScriptFunctionRef<&F::SetToDefaultPositions> kSetToDefaultPositions{"SetToDefaultPositions()"};
constexpr ScriptFunctionRef<&F::Init> kInit{"Init():truth"};

// These tables describe the locals of the script functions to the registration. The C++ bodies do
// not read them, so changing a variable in a body has no effect here.
const ScriptLocalDecl kUpdateLayoutLocals[] = {{"s", "string"},       {"vcolor", "vector"}, {"vcolor2", "vector"},
                                               {"i", "integer"},      {"vcolor1", "vector"}, {"vcolor2", "vector"},
                                               {"i", "integer"}};
const ScriptLocalDecl kIndexLocal[] = {{"i", "integer"}};
const ScriptLocalDecl kSingleTextLocals[] = {{"s", "string"}};
const ScriptLocalDecl kLayerTextLocals[] = {
    {"e", "entity"}, {"s", "string"}, {"_forinlistvarindex0_", "integer"}, {"nbottompos", "number"}};
const ScriptLocalDecl kStripLocals[] = {{"sretval", "string"}};
const ScriptLocalDecl kStateTextLocals[] = {
    {"ntmplist", "list(number)"}, {"s", "string"},          {"e", "entity"},          {"iaction", "integer"},
    {"esubcrit", "entity"},       {"elist", "list(entity)"}, {"eanimblendsource", "entity"}, {"nfactor", "number"},
    {"nbottompos", "number"},     {"i", "integer"},          {"_forinlistvarindex0_", "integer"},
    {"_forinlistvarindex0_", "integer"}, {"_forinlistvarindex0_", "integer"}};
const ScriptLocalDecl kFillLocals[] = {
    {"e", "entity"}, {"iaction", "integer"}, {"esubcrit", "entity"}, {"_forinlistvarindex0_", "integer"}};
const ScriptLocalDecl kTransitionTextLocals[] = {
    {"etmp", "entity"}, {"e", "entity"}, {"_forinlistvarindex0_", "integer"}, {"nbottompos", "number"}};
const ScriptLocalDecl kInitLocals[] = {{"e", "entity"}};

// A null reference gives an empty name, so callers may pass a missing target or item.
std::string Functions::NameOf(const EntityRef& e) const {
  return e.Get() ? std::string(PropertyOf(e, kNameProperty).Get().CStr()) : std::string();
}

// Keeps the old z, so that moving a part in the plane does not change its depth.
void Functions::SetOffset(const EntityRef& e, float x, float y) const {
  const Vector old = Offset(e);
  PropertyOf(e, kSpriteOffsetProperty) = Vector(x, y, old.z);
}

// All four corners get the same colour, which makes the sprite one flat colour with no gradient.
void Functions::SetColours(const EntityRef& e, const Vector& colour) const {
  for (const ScriptNamedProperty<Vector>& corner : kCornerColours) PropertyOf(e, corner) = colour;
}

// Must run after the last line was appended and before SetPositions, which reads the height. Three
// plain lines lie at y 3, 21 and 39, so a margin of 10 gives a panel 49 high. Without lines the
// height is 0 and the panel's lower edge meets the title bar.
void Functions::SetPanelHeight(float margin) {
  const EntityRef panel = Property(kInfoDisplaySpr).Get();
  const Vector size = Size(panel);
  const EntityRef last = LastLine();
  SetSize(panel, Vector(size.x, last.Get() ? Offset(last).y + margin : 0.0f, size.z));
}

// Call it right after a successful AppendLine and before the next one. The append resets scale and
// height to 0.45 and 16, which become 0.585 and 20.8 here, and the next append reads that height
// to find its own place. A second call on the same line would enlarge it again.
void Functions::MakeLastLineHeader() {
  const EntityRef last = LastLine();
  const Vector scale = PropertyOf(last, kTextScalingProperty).Get();
  PropertyOf(last, kTextScalingProperty) = Vector(scale.x * kHeaderScale, scale.y * kHeaderScale, scale.z * kHeaderScale);
  const Vector size = Size(last);
  SetSize(last, Vector(size.x, size.y * kHeaderScale, size.z));
}


// The reply is false from the start and turns true only at the end, so a missing part leaves the
// box in Root, without layout handlers. The order matters: the default places need all the parts
// and the complete line list.
void Functions::Init(ScriptReply<bool> out) {
  out = false;
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  HANDLER_ASK(Property(kBoxSpr), Self(), kFindNodeMessage, ScriptText("BoxSpr"));
  if (!Property(kBoxSpr).Get().Get()) return;
  // The box, the small sprite beside it and the panel are hung on the scene, so
  // SetToDefaultPositions and SetPositions place each of them by offsets in the same space. The
  // title texts and the info lines keep their parents.
  PropertyOf(Property(kBoxSpr).Get(), kTransformParent) = scene;
  HANDLER_SEND(Property(kBoxSpr).Get(), mi::kInit);
  HANDLER_ASK(Property(kBoxText), Self(), kFindNodeMessage, ScriptText("BoxText"));
  if (!Property(kBoxText).Get().Get()) return;
  HANDLER_ASK(Property(kBoxTextBg), Self(), kFindNodeMessage, ScriptText("BoxTextBg"));
  if (!Property(kBoxTextBg).Get().Get()) return;
  SetOffset(Property(kBoxTextBg).Get(), 2.0f, 2.0f);
  HANDLER_ASK(Property(kMoreToShowSpr), Self(), kFindNodeMessage, ScriptText("MoreToShowSpr"));
  if (!Property(kMoreToShowSpr).Get().Get()) return;
  PropertyOf(Property(kMoreToShowSpr).Get(), kTransformParent) = scene;
  HANDLER_SEND(Property(kMoreToShowSpr).Get(), mi::kInit);
  HANDLER_ASK(Property(kInfoDisplaySpr), Self(), kFindNodeMessage, ScriptText("InfoDisplaySpr"));
  if (!Property(kInfoDisplaySpr).Get().Get()) return;
  PropertyOf(Property(kInfoDisplaySpr).Get(), kTransformParent) = scene;
  // Walks the panel's direct children only; lines nested deeper would not be found. The sibling
  // order becomes the order in which lines are filled and stacked.
  for (EntityRef e = PropertyOf(Property(kInfoDisplaySpr).Get(), kFirstLogicalChildProperty).Get(); e.Get();
       e = PropertyOf(e, kNextLogicalSiblingProperty).Get()) {
    bool hasText = false;
    HANDLER_ASK(hasText, e, kHasPropertyMessage, ScriptText("text"));
    if (!hasText) continue;
    // The line must be in its clickable state before actions are set on it, which begins with the
    // first layout.
    HANDLER_SEND(e, mi::kInit);
    Property(kInfoTextList).PushBack(e);
  }
  HANDLER_CALL(kSetToDefaultPositions);
  HANDLER_CALL(kEnableAll);
  out = true;
}

// Gives the parts a place until the first layout. On a screen 1280 wide the box starts at x 480
// and y 95, the small sprite lands at 820 and 171 and the panel at y 195. Sizes are set first, as
// the offsets are worked out from them.
void Functions::SetToDefaultPositions() {
  const EntityRef box = Property(kBoxSpr).Get(), more = Property(kMoreToShowSpr).Get();
  const EntityRef panel = Property(kInfoDisplaySpr).Get();
  SetSize(box, Vector(kBoxWidth, 100.0f, 0.0f));
  SetSize(Property(kBoxText).Get(), Size(box));
  SetSize(Property(kBoxTextBg).Get(), Size(Property(kBoxText).Get()));
  SetSize(more, Vector(16.0f, 24.0f, 0.0f));
  SetSize(panel, Vector(Size(box).x, 270.0f, 0.0f));
  // Only the width lasts. SetSingleCriteriaText sets the height again whenever it fills a line.
  for (int32_t i = 0; i < LineCount(); ++i) SetSize(Line(i), Vector(Size(box).x, 24.0f, 0.0f));
  const Vector screen = Builtin(kGetScreenSizeBuiltin);
  SetOffset(box, screen.x * 0.5f - Size(box).x * 0.5f, 95.0f);
  const Vector at = Offset(box), size = Size(box);
  SetOffset(more, at.x + size.x + 20.0f, at.y + size.y - Size(more).y);
  SetOffset(panel, at.x, at.y + size.y);
}

// Relies on the heights of the title bar and panel that the last layout left. With the position at
// 100, 50, a title bar 25 high and a panel 49 high, the panel starts at y 75 and `_nbottompos`
// becomes 124. The info lines are not touched, as their offsets count from the panel.
void Functions::SetPositions() {
  const EntityRef box = Property(kBoxSpr).Get(), panel = Property(kInfoDisplaySpr).Get();
  const Vector position = Property(kPosition).Get();
  SetOffset(box, position.x, position.y);
  const Vector at = Offset(box), size = Size(box);
  // Flush with the right edge of the title bar and level with its top, without the 20 pixel gap of
  // the default place.
  SetOffset(Property(kMoreToShowSpr).Get(), at.x + size.x, at.y);
  SetOffset(panel, at.x, at.y + size.y);
  Property(kBottomPos) = Offset(panel).y + Size(panel).y;
}

void Functions::SetAllEnabled(bool on) {
  for (const auto* part : {&kBoxSpr, &kBoxText, &kBoxTextBg, &kMoreToShowSpr, &kInfoDisplaySpr}) {
    SetEnabled(Property(*part).Get(), on);
  }
  for (int32_t i = 0; i < LineCount(); ++i) SetEnabled(Line(i), on);
}

// Only switches parts on, so DisableAll must have run before, or lines from an earlier, longer
// layout would stay on. Spacer lines have an empty text and stay off, yet they still take up their
// height in the stack.
void Functions::EnableFilledLines() {
  SetEnabled(Property(kInfoDisplaySpr).Get(), true);
  for (int32_t i = 0; i < LineCount(); ++i) {
    if (!PropertyOf(Line(i), kTextProperty).Get().IsEmpty()) SetEnabled(Line(i), true);
  }
}

void Functions::TitleBarOnTop() {
  const EntityRef box = Property(kBoxSpr).Get(), panel = Property(kInfoDisplaySpr).Get();
  SetOffset(panel, Offset(panel).x, Offset(box).y + Size(box).y);
}

// The background text copies the scale, because both show the same title and must keep the same
// letter size to line up.
void Functions::ScaleTitle() {
  PropertyOf(Property(kBoxText).Get(), kTextScalingProperty) = Vector(0.7f, 0.7f, 1.0f);
  PropertyOf(Property(kBoxTextBg).Get(), kTextScalingProperty) = PropertyOf(Property(kBoxText).Get(), kTextScalingProperty).Get();
}


// Runs in a fixed order: fill the lines, which also sets the panel's height, switch everything
// off, shrink the box to the title bar, switch on what is needed, then place the parts.
// SetPositions derives the panel's y from the box height and the bottom from the panel height, so
// both must be final by then. The title is written last, for every kind.
void Functions::UpdateLayout() {
  std::string title = NameOf(Property(kItem).Get());
  const int32_t kind = Property(kLayoutStatusType).Get();
  const EntityRef box = Property(kBoxSpr).Get(), text = Property(kBoxText).Get();
  if (kind == kTransitionBox || kind == kFallbackBox) {
    const EntityRef target = ToState(Property(kItem).Get());
    Vector first, second;
    // Highlighting wins over the kind and the target. Otherwise two questions pick the pair: is it
    // a fallback, and does it lead to a group. A fallback to a group gets
    // `_vfallbacktogroupcolor`, a plain transition to a state `_vtransitioncolor`.
    if (Property(kHighlighted).Get()) {
      first = Property(kHighlightColor).Get(), second = Property(kHighlightColor2).Get();
    } else if (IsGroup(target)) {
      first = kind == kFallbackBox ? Property(kFallbackToGroupColor).Get() : Property(kToGroupColor).Get();
      second = kind == kFallbackBox ? Property(kFallbackToGroupColor2).Get() : Property(kToGroupColor2).Get();
    } else {
      first = kind == kFallbackBox ? Property(kFallbackColor).Get() : Property(kTransitionColor).Get();
      second = kind == kFallbackBox ? Property(kFallbackColor2).Get() : Property(kTransitionColor2).Get();
    }
    SetColours(box, first);
    SetColours(Property(kInfoDisplaySpr).Get(), second);
    HANDLER_CALL(kSetTransitionInfoText);
    // A transition box is titled after its target and not after the transition. Without a target
    // the title is empty.
    title = NameOf(target);
    // The title bar of a transition box selects the target, so selecting the box itself is left to
    // the small sprite at its side.
    HANDLER_SEND(Property(kMoreToShowSpr).Get(), mi::kSetMouseAction, kSelectBoxItem, EntityRef(Self()));
    // Also hides lines that an earlier, longer layout had switched on. EnableFilledLines then
    // brings back those that have text now.
    HANDLER_CALL(kDisableAll);
    SetSize(box, Vector(kBoxWidth, kTitleHeight, 0.0f));
    SetOffset(text, Offset(text).x, kFirstLineY);
    for (const auto* part : {&kBoxSpr, &kBoxText, &kBoxTextBg, &kMoreToShowSpr}) SetEnabled(Property(*part).Get(), true);
    HANDLER_SEND(box, mi::kSetMouseAction, kSelectEntity, target);
    ScaleTitle();
    SetOffset(Property(kBoxTextBg).Get(), 2.0f, 2.0f);
    EnableFilledLines();
    HANDLER_CALL(kSetPositions);
    TitleBarOnTop();
  } else if (kind == kStateBox || kind == kLayerBox) {
    // The starting pair is the ordinary look of a state box. A highlighted state box changes to
    // the layer pair, and a layer box replaces both colours below.
    Vector first = Property(kHighlightColor).Get(), second = Property(kHighlightColor2).Get();
    if (kind == kStateBox) {
      HANDLER_CALL(kSetAnimationStateInfoText);
      // The title bar selects the box itself here. The small sprite is not switched on again after
      // DisableAll, so state and layer boxes have no second place to click.
      HANDLER_SEND(box, mi::kSetMouseAction, kSelectBoxItem, EntityRef(Self()));
      if (Property(kHighlighted).Get()) first = Property(kLayerColor).Get(), second = Property(kLayerColor2).Get();
    } else {
      HANDLER_CALL(kSetAnimLayerInfoText);
      HANDLER_SEND(box, mi::kSetMouseAction, kSelectEntity, Property(kItem).Get());
      first = Property(kLayerColor).Get(), second = Property(kLayerColor2).Get();
      // A weight of 0.0005, for example, counts as inactive and turns the box grey, while exactly
      // 0.001 keeps the layer colours.
      if (ById<float>(Property(kItem).Get(), kBlendWeightId).Get() < kInactiveLayerWeight) {
        first = Property(kInactiveLayerColor).Get(), second = Property(kInactiveLayerColor2).Get();
      }
    }
    SetColours(box, first);
    SetColours(Property(kInfoDisplaySpr).Get(), second);
    HANDLER_CALL(kDisableAll);
    SetSize(box, Vector(kBoxWidth, kTitleHeight, 0.0f));
    SetOffset(text, Offset(text).x, kFirstLineY);
    for (const auto* part : {&kBoxSpr, &kBoxText, &kBoxTextBg}) SetEnabled(Property(*part).Get(), true);
    ScaleTitle();
    EnableFilledLines();
    HANDLER_CALL(kSetPositions);
    TitleBarOnTop();
    SetOffset(Property(kBoxTextBg).Get(), 2.0f, 2.0f);
  } else {
    // Another kind, such as the default 0, only paints the box white. Lines, places and enabled
    // parts stay as they were, though the title below is still written.
    SetColours(box, Vector(1.0f, 1.0f, 1.0f));
  }
  // Both texts are made 10 wider than the box, 330 by 25 for a laid out one, and have to be set
  // after the box got its title height.
  SetSize(text, Vector(Size(box).x + 10.0f, Size(box).y, 1.0f));
  SetSize(Property(kBoxTextBg).Get(), Size(text));
  // Drops the first five characters and the last one of a name in braces: "{001 Idle}" has 10
  // characters, so 4 are kept from index 5, giving "Idle". The size test keeps the subtraction
  // from wrapping around on short names.
  if (title.size() > 5 && title[0] == '{') title = title.substr(5, title.size() - 6);
  if (title.size() > kLongestTitle) title = title.substr(0, kLongestTitle) + "...";
  PropertyOf(text, kTextProperty) = ScriptText(title.c_str());
  PropertyOf(Property(kBoxTextBg).Get(), kTextProperty) = PropertyOf(text, kTextProperty).Get();
}


// Text and count have to be reset together: EnableFilledLines goes by the text, OnSetInfoText by
// the count. Colour, scale, place and click action stay on the lines until they are filled again.
void Functions::ClearAllDisplayInfoText() {
  for (int32_t i = 0; i < LineCount(); ++i) PropertyOf(Line(i), kTextProperty) = ScriptText("");
  Property(kInfoTextCount) = 0;
}

// Shortens the text, has OnSetInfoText put it into the next free line and then lays that line out.
// It depends on the message being handled before the next statement, as LastLine reads the count
// that the handler raised.
void Functions::SetSingleCriteriaText(ScriptText sText, ScriptText sPreFix, int32_t iMouseAction) {
  std::string s = sText.CStr();
  // The first prefix is 12 characters long: "~ criteria: speed" becomes "speed". The size tests
  // leave a text alone that consists of the prefix only, so that a line is not emptied by this.
  if (s.size() > 12 && StartsWith(s, "~ criteria: ")) s = s.substr(12);
  if (s.size() > 2 && StartsWith(s, "~ ")) s = s.substr(2);
  // The prefix is added after the stripping, so its blanks and marks survive, but before the cut,
  // so it counts towards the 40 characters.
  s = std::string(sPreFix.CStr()) + s;
  if (s.size() > kLongestLine) s = s.substr(0, kLongestLine) + "...";
  HANDLER_SEND(Self(), kSetInfoText, ScriptText(s.c_str()), iMouseAction);
  const EntityRef last = LastLine();
  // Null only while no line is filled, for instance when the panel has no text children at all.
  if (!last.Get()) return;
  PropertyOf(last, kHorizontalAlignment) = 0;
  const Vector size = Size(last);
  SetSize(last, Vector(size.x, kLineHeight, size.z));
  // A count of 1 means this is the top line. Later lines go below the one before by its real
  // height plus 2: after a plain line at 3 comes 21, after a header at 3 comes 25.8.
  if (Count() < 2) {
    SetOffset(last, Offset(last).x, kFirstLineY);
  } else {
    const EntityRef before = Line(Count() - 2);
    SetOffset(last, Offset(last).x, Offset(before).y + Size(before).y + kLineGap);
  }
  PropertyOf(last, kTextScalingProperty) = Vector(0.45f, 0.45f, 1.0f);
}

// Removes a leading "~ " and a closing "animation" together with the one character before it: "~
// run animation" becomes "run". The word alone has 9 characters and is kept, as the test asks for
// 10.
void Functions::StripAnimSlotName(ScriptReply<ScriptText> out, ScriptText s2) {
  std::string s = s2.CStr();
  if (StartsWith(s, "~ ")) s = s.substr(2);
  if (s.size() >= 10 && s.compare(s.size() - 9, 9, "animation") == 0) s = s.substr(0, s.size() - 10);
  out = ScriptText(s.c_str());
}

// The answer decides the colour of the criterion's line. Only the first bank is asked, so a
// criterion that holds for another bank alone is shown as not met. Without a control or banks
// there is nothing to test against.
int32_t Functions::CriterionAction(const EntityRef& c) {
  const EntityRef ctrl = Property(kAnimationCtrl).Get();
  if (!ctrl.Get()) return kSelectEntity;
  const ScriptList<BankStruct> banks = ById<ScriptList<BankStruct>>(ctrl, kBankListId).Get();
  if (banks.Size() == 0) return kSelectEntity;
  bool met = false;
  CallFor(met, animationlib::kAnimationCriteriaMet, c, ctrl, banks[0].Get());
  return met ? kCriterionMet : kSelectEntity;
}

// Tells success by the count, which OnSetInfoText leaves alone when no line is free. After false a
// caller must look at Abandoned(): if it is set the caller has to stop, otherwise only the text
// was dropped. After true, LastLine() is the new line.
bool Functions::AppendLine(const std::string& text, const std::string& prefix, int32_t action) {
  const int32_t before = Count();
  CallFor(ScriptDiscard(), kSetSingleCriteriaText, ScriptText(text.c_str()), ScriptText(prefix.c_str()), action);
  return !Abandoned() && Count() > before;
}

// Lists the criteria of a transition or group, and for the any-of and all-of kinds their direct
// children, one level deep. The prefix stands before each line; SetTransitionInfoText passes "+"
// for criteria that come from a target group. A criterion with a marker gets a star.
void Functions::FillCriteriaList(EntityRef eItem, ScriptText sPrefix) {
  const std::string prefix = sPrefix.CStr();
  for (int32_t i = 0; i < ById<ScriptList<EntityRef>>(eItem, kCriteriaListId).Get().Size(); ++i) {
    const EntityRef c = ById<ScriptList<EntityRef>>(eItem, kCriteriaListId).Get()[i];
    int32_t action = kSelectEntity;
    HANDLER_DO(action = CriterionAction(c));
    const bool marked = ById<EntityRef>(c, kCriteriaMarkerId).Get().Get() != nullptr;
    if (AppendLine(NameOf(c), prefix + (marked ? " * " : "  "), action)) {
      // The order of these two matters. kSetMouseAction clears the other actions of the line, so
      // the control-click has to be added after it.
      HANDLER_DO(SetLastClick(kSelectEntity, c));
      HANDLER_SEND(LastLine(), mi::kSetMouseAction2, kForceTarget, c, false, true, false);
    } else if (Abandoned()) {
      return;
    }
    // Looked at even when the line above was dropped. The children are then dropped too, since the
    // count does not fall while lines are being filled.
    const int32_t kind = ById<int32_t>(c, kCriteriaKindId).Get();
    if (kind != kAnyOfCriteria && kind != kAllOfCriteria) continue;
    for (EntityRef k = PropertyOf(c, kFirstLogicalChildProperty).Get(); k.Get(); k = PropertyOf(k, kNextLogicalSiblingProperty).Get()) {
      HANDLER_DO(action = CriterionAction(k));
      const bool childMarked = ById<EntityRef>(k, kCriteriaMarkerId).Get().Get() != nullptr;
      if (AppendLine(NameOf(k), prefix + (childMarked ? " *    " : "      "), action)) {
        // Children get the plain click only; forcing the target is offered on the top-level
        // criteria.
        HANDLER_DO(SetLastClick(kSelectEntity, k));
      } else if (Abandoned()) {
        return;
      }
    }
  }
}

void Functions::SetTransitionInfoText() {
  HANDLER_CALL(kClearAllDisplayInfoText);
  HANDLER_CALL(kFillCriteriaList, Property(kItem).Get(), ScriptText(""));
  const EntityRef target = ToState(Property(kItem).Get());
  if (IsGroup(target)) {
    // Climbs from the target group outwards until a node has no enclosing node. Criteria of the
    // innermost group therefore come first.
    for (EntityRef etmp = target; etmp.Get(); etmp = ById<EntityRef>(etmp, kEnclosingNodeId).Get()) {
      HANDLER_CALL(kFillCriteriaList, etmp, ScriptText("+"));
    }
    // Action 0 makes the header black. Its result is not needed, as no click is set on it, but a
    // pending state change must still end the function.
    AppendLine("POSSIBLE STATES/GROUPS:", "", 0);
    if (Abandoned()) return;
    for (int32_t i = 0; i < ById<ScriptList<EntityRef>>(target, kStatesAndGroupsId).Get().Size(); ++i) {
      const EntityRef n = ById<ScriptList<EntityRef>>(target, kStatesAndGroupsId).Get()[i];
      // Members that are groups themselves are marked with "(+) " and are not opened up; a click
      // selects them.
      if (AppendLine((IsGroup(n) ? "(+) " : "") + NameOf(n), "", kSelectEntity)) {
        HANDLER_DO(SetLastClick(kSelectEntity, n));
      } else if (Abandoned()) {
        return;
      }
    }
  }
  // Without a group target the panel ends after the transition's own criteria.
  SetPanelHeight(kPanelMargin);
}

// Gives the weight in brackets followed by the stripped name. The caller chooses the name: layer
// boxes pass the slot's name, state boxes the target animation without its path.
std::string Functions::BlendSourceLine(const EntityRef& b, const std::string& name) {
  ScriptFunctionLocal<ScriptText> pct, stripped;
  CallFor(pct, stringlib::kDebugWowPct, PropertyOf(b, kBlendSourceWeight).Get());
  CallFor(stripped, kStripAnimSlotName, ScriptText(name.c_str()));
  return Formatted(FormatScriptString(2, "(%0) %1", g_stringType, pct.Get().CStr(), g_stringType, stripped.Get().CStr()));
}

// Without an animation control the lines are only cleared and the panel gets height 0. The blend
// source is what is listed, but a click selects its slot.
void Functions::SetAnimLayerInfoText() {
  HANDLER_CALL(kClearAllDisplayInfoText);
  if (Property(kAnimationCtrl).Get().Get()) {
    const int32_t layer = ById<int32_t>(Property(kItem).Get(), kLayerIndexId).Get();
    for (int32_t i = 0; i < LayerSources(layer).Size(); ++i) {
      const EntityRef b = LayerSources(layer)[i];
      const std::string text = BlendSourceLine(b, PropertyOf(b, kAnimSlotName).Get().CStr());
      if (AppendLine(text, "", kSelectEntity)) {
        HANDLER_DO(SetLastClick(kSelectEntity, PropertyOf(b, kAnimSlot).Get()));
      } else if (Abandoned()) {
        return;
      }
    }
  }
  SetPanelHeight(kPanelMargin);
}

// The outer list has one entry per layer. A layer below 0 or past its end gives an empty list, so
// callers can loop without a test.
ScriptList<EntityRef> Functions::LayerSources(int32_t layer) {
  const ScriptList<ScriptList<EntityRef>> lists = ById<ScriptList<ScriptList<EntityRef>>>(DebugEntity(), kAnimListId).Get();
  return layer >= 0 && layer < lists.Size() ? lists[layer].Get() : ScriptList<EntityRef>();
}

// The order of the three calls is the order on screen. Each appends below what is there, and the
// panel's height is taken once all three are done.
void Functions::SetAnimationStateInfoText() {
  HANDLER_CALL(kClearAllDisplayInfoText);
  HANDLER_DO(StateCriteriaLines());
  HANDLER_DO(StateAnimationLines());
  HANDLER_DO(StateEventLines());
  SetPanelHeight(kStatePanelMargin);
}

// Like FillCriteriaList, but with a header and without the control-click, as a state has no target
// to force.
void Functions::StateCriteriaLines() {
  const EntityRef state = Property(kItem).Get();
  if (ById<ScriptList<EntityRef>>(state, kCriteriaListId).Get().Size() == 0) return;
  if (AppendLine("CRITERIAS:", "", 0)) {
    MakeLastLineHeader();
    const EntityRef first = ById<ScriptList<EntityRef>>(state, kCriteriaListId).Get()[0];
    // The header selects the node that holds the criteria, reached as the logical parent of the
    // first one. The list was found not to be empty above.
    HANDLER_DO(SetLastClick(kSelectEntity, PropertyOf(first, kLogicalParentProperty).Get()));
  } else if (Abandoned()) {
    return;
  }
  int32_t action = kSelectEntity;
  for (int32_t i = 0; i < ById<ScriptList<EntityRef>>(state, kCriteriaListId).Get().Size(); ++i) {
    const EntityRef c = ById<ScriptList<EntityRef>>(state, kCriteriaListId).Get()[i];
    HANDLER_DO(action = CriterionAction(c));
    const bool marked = ById<EntityRef>(c, kCriteriaMarkerId).Get().Get() != nullptr;
    if (AppendLine(NameOf(c), marked ? " * " : "  ", action)) {
      HANDLER_DO(SetLastClick(kSelectEntity, c));
    } else if (Abandoned()) {
      return;
    }
    const int32_t kind = ById<int32_t>(c, kCriteriaKindId).Get();
    if (kind != kAnyOfCriteria && kind != kAllOfCriteria) continue;
    for (EntityRef k = PropertyOf(c, kFirstLogicalChildProperty).Get(); k.Get(); k = PropertyOf(k, kNextLogicalSiblingProperty).Get()) {
      HANDLER_DO(action = CriterionAction(k));
      const bool childMarked = Property(kAnimationCtrl).Get().Get() && ById<EntityRef>(k, kCriteriaMarkerId).Get().Get();
      if (AppendLine(NameOf(k), childMarked ? " *    " : "      ", action)) {
        HANDLER_DO(SetLastClick(kSelectEntity, k));
      } else if (Abandoned()) {
        return;
      }
    }
  }
}

// The state's own lists only decide whether the section appears and where its header leads. The
// lines come from the sources that are playing, for layer 0.
void Functions::StateAnimationLines() {
  const EntityRef state = Property(kItem).Get();
  const ScriptList<ScriptList<EntityRef>> layers = ById<ScriptList<ScriptList<EntityRef>>>(state, kLayerListsId).Get();
  if (layers.Size() == 0 || layers[0].Get().Size() == 0) return;
  // A spacer, added before the control is tested. It stays switched off for lack of text but moves
  // everything after it down by 18 pixels.
  AppendLine("", "", 0);
  if (Abandoned()) return;
  const EntityRef ctrl = Property(kAnimationCtrl).Get();
  if (!ctrl.Get()) return;
  const float playPos = ById<float>(DebugEntity(), kPlayPosId).Get();
  if (AppendLine(Formatted(FormatScriptString(1, "ANIMATIONS: (%n)", g_numberType, static_cast<double>(playPos))), "", 0)) {
    MakeLastLineHeader();
    HANDLER_DO(SetLastClick(kSelectEntity, PropertyOf(layers[0].Get()[0].Get(), kLogicalParentProperty).Get()));
  } else if (Abandoned()) {
    return;
  }
  ScriptFunctionLocal<ScriptList<EntityRef>> sources;
  // For an override state the control fills in the list when asked; other states use what the
  // debug entity lists for layer 0.
  if (ById<bool>(state, kOverrideStateId).Get()) {
    HANDLER_ASK(sources, ctrl, kFillInOverrideAnimationList, 0);
  } else {
    sources = LayerSources(0);
  }
  for (int32_t i = 0; i < sources.Get().Size(); ++i) {
    const EntityRef b = sources.Get()[i];
    // An empty entry is skipped before its slot and weight are read, and it uses up no line.
    if (!b.Get()) continue;
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, stringlib::kDebugStripToLastSlash, PropertyOf(PropertyOf(b, kAnimSlot).Get(), kTargetAnimation).Get());
    if (AppendLine(BlendSourceLine(b, name.Get().CStr()), "", kSelectEntity)) {
      HANDLER_DO(SetLastClick(kSelectEntity, PropertyOf(b, kAnimSlot).Get()));
    } else if (Abandoned()) {
      return;
    }
  }
}

// Lists the events that are enabled, coloured by the time since they fired. The colours are worked
// out only while the layout runs, so they fade only if kUpdateLayout keeps arriving.
void Functions::StateEventLines() {
  const EntityRef item = Property(kItem).Get();
  if (ById<ScriptList<EntityRef>>(item, kEventListId).Get().Size() == 0) return;
  AppendLine("", "", 0);
  if (Abandoned()) return;
  if (AppendLine("EVENTS:", "", 0)) {
    MakeLastLineHeader();
    const EntityRef first = ById<ScriptList<EntityRef>>(item, kEventListId).Get()[0];
    HANDLER_DO(SetLastClick(kSelectEntity, PropertyOf(first, kLogicalParentProperty).Get()));
  } else if (Abandoned()) {
    return;
  }
  for (int32_t i = 0; i < ById<ScriptList<EntityRef>>(item, kEventListId).Get().Size(); ++i) {
    const EntityRef ev = ById<ScriptList<EntityRef>>(item, kEventListId).Get()[i];
    // The header above may thus stand alone, when the list holds nothing but disabled or empty
    // entries.
    if (!ev.Get() || !PropertyOf(ev, kGlobalEnabledProperty).Get()) continue;
    std::string text = NameOf(ev);
    // An event without a name is shown by its entity reference, so that its line is not empty and
    // therefore not left switched off.
    if (text.empty()) text = Formatted(FormatScriptString(1, "%0", g_entityType, static_cast<void*>(ev.Get())));
    if (!AppendLine(text, " ", kSelectEntity)) {
      if (Abandoned()) return;
      continue;
    }
    HANDLER_DO(SetLastClick(kSelectEntity, ev));
    // The age counts in hundredths and is capped at 25, so f runs from 0 for an event firing now
    // to 1. Fired 0.1 ago gives age 10, f 0.4 and the colour 0.16, 0.16, 1. From 0.25 on it stays
    // at 0.4, 0.4, 1, the colour the line had when it was filled.
    const float age = (Builtin(kGetTimeBuiltin) - ById<float>(ev, kEventFireTimeId).Get()) * 100.0f;
    const float f = std::min(age, 25.0f) * 0.04f;
    PropertyOf(LastLine(), kTextColorProperty) = Vector(0.4f * f, 0.4f * f, 1.0f);
  }
}


// Has no handlers, so a box in this state no longer reacts to layout, position or text messages
// and does not go back to StateActive.
struct StateWaitForDelete : V::Block<StateWaitForDelete> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

// The working state. Its body only waits; everything happens in the handlers.
// SetSingleCriteriaText sends kSetInfoText to the box itself, so lines can be filled in this state
// only.
struct StateActive : V::Block<StateActive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnSetHighlighted(bool tHighlight) {
    // Spares a full rebuild of the lines when the same value is sent again.
    if (tHighlight == Property(kHighlighted).Get()) return;
    Property(kHighlighted) = tHighlight;
    HANDLER_CALL(kUpdateLayoutFn);
  }
  void OnUpdateLayout() { HANDLER_CALL(kUpdateLayoutFn); }
  void OnSetLayout(EntityRef eItem, int32_t /*iLayoutType*/, int32_t iLayoutStatusType) {
    Property(kItem) = eItem;
    Property(kLayoutStatusType) = iLayoutStatusType;
    HANDLER_CALL(kUpdateLayoutFn);
  }
  // Moves the parts without rebuilding the lines, so `_nbottompos` follows from the panel height
  // of the last layout.
  void OnSetPosition(Vector vPos) {
    Property(kPosition) = vPos;
    HANDLER_CALL(kSetPositions);
  }
  void OnStartPendingDelaytimer(float nDelay) {
    Property(kPendingDelay) = true;
    Property(kDelay) = nDelay;
  }
  // Fills the next free line but does not place it; SetSingleCriteriaText does that afterwards.
  // With no line free it returns without raising the count, which is how AppendLine learns that
  // the text was dropped.
  void OnSetInfoText(ScriptText sText, int32_t iMouseClickActionToSet) {
    const int32_t count = Property(kInfoTextCount).Get();
    if (count >= Property(kInfoTextList).Get().Size()) return;
    const EntityRef line = Property(kInfoTextList).Get()[count];
    // The action also picks the colour: 0 black for headers and spacers, 4 pale blue, others such
    // as 5 for a criterion that is met full blue.
    const Vector colour = iMouseClickActionToSet == 0   ? Vector(0.0f, 0.0f, 0.0f)
                          : iMouseClickActionToSet == 4 ? Vector(0.4f, 0.4f, 1.0f)
                                                        : Vector(0.0f, 0.0f, 1.0f);
    PropertyOf(line, kTextColorProperty) = colour;
    PropertyOf(line, kTextProperty) = sText;
    // The click entity is the box for now. Callers that have a node for the line replace it
    // through SetLastClick, which leaves the colour as it is.
    HANDLER_SEND(line, mi::kSetMouseAction, iMouseClickActionToSet, EntityRef(Self()));
    Property(kInfoTextCount) = count + 1;
  }
  void OnWaitingForDelete() { HANDLER_ENTER_STATE(StateWaitForDelete); }
};

// The state before the parts are known. If Init fails the box stays here, where it handles nothing
// but kInitSelf.
struct Root : V::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitSelf() {
    bool ready = false;
    HANDLER_CALL_FOR(ready, kInit);
    if (ready) HANDLER_ENTER_STATE(StateActive);
  }
};

}  // namespace

}  // namespace animationvisualizationitem

// Ties the messages and script functions to the code above. The two Root entries come first, then
// the states; the handlers in rows 4 to 10 all belong to StateActive.
Script* RegisterAnimationVisualizationItemScript(int moduleIndex) {
  using namespace animationvisualizationitem;
  return RegisterScriptModule<AnimationVisualizationItem>(
      ScriptModuleHeader("AnimationVisualizationItem", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                                     // 0
          On<&Root::OnInitSelf>(kInitSelf),                                                      // 1
          StateBlock<StateWaitForDelete>("StateWaitForDelete", kAccessPrivate),                  // 2
          StateBlock<StateActive>("StateActive", kAccessPrivate),                                // 3
          On<&StateActive::OnSetHighlighted>(kSetHighlighted),                                   // 4
          On<&StateActive::OnUpdateLayout>(kUpdateLayout),                                       // 5
          On<&StateActive::OnSetLayout>(kSetLayout),                                             // 6
          On<&StateActive::OnSetPosition>(kSetPosition),                                         // 7
          On<&StateActive::OnStartPendingDelaytimer>(kStartPendingDelaytimer),                   // 8
          On<&StateActive::OnSetInfoText>(kSetInfoText),                                         // 9
          On<&StateActive::OnWaitingForDelete>(kWaitingForDelete),                               // 10
          Function(kUpdateLayoutFn, kUpdateLayoutLocals, kAccessPrivate),                        // 11
          Function(kClearAllDisplayInfoText, kIndexLocal, kAccessPrivate),                       // 12
          Function(kSetSingleCriteriaText, kSingleTextLocals, kAccessPrivate),                   // 13
          Function(kSetAnimLayerInfoText, kLayerTextLocals, kAccessPrivate),                     // 14
          Function(kStripAnimSlotName, kStripLocals, kAccessPrivate),                            // 15
          Function(kSetAnimationStateInfoText, kStateTextLocals, kAccessPrivate),                // 16
          Function(kFillCriteriaList, kFillLocals, kAccessPrivate),                              // 17
          Function(kSetTransitionInfoText, kTransitionTextLocals, kAccessPrivate),               // 18
          Function(kSetPositions, kAccessPrivate),                                               // 19
          Function(kDisableAll, kIndexLocal, kAccessPrivate),                                    // 20
          Function(kEnableAll, kIndexLocal, kAccessPrivate),                                     // 21
          Function(kSetToDefaultPositions, kIndexLocal, kAccessPrivate),                         // 22
          Function(kInit, kInitLocals, kAccessPrivate),                                          // 23
      });
}
