// AnimationData (module 275): the animation values and enumerations of one
// controller, the actions and events of its cycle, its forced state, the
// feature switches and the saved settings of the animation debugger.
#include "game/animationcontrol/animationdata_qrx.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationstate_qrx.h"
#include "game/animationcontrol/projectanimationlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/scriptroutines.h"

namespace animationdata {

// Properties 0-15.
const AnimationData::Property<ScriptList<float>> kValueList{ScriptPropertyId{0x4f5e6f98u}, nullptr, nullptr, 3};  // 0 m_nvaluelist
// Holds one integer for each ANIMATION_ENUM member and is indexed by the member's id, not by a
// debugger slot. InitDebugger refills it with zeros whenever its size differs from
// AnimationEnumCount, so an id must lie below that count before it is used as an index.
const AnimationData::Property<ScriptList<int32_t>> kEnumList{"m_ienumlist:list(integer)", nullptr, nullptr, 3};  // 1 m_ienumlist
const AnimationData::Property<EntityRef> kForceAnimation{"m_eforceanimation:entity", nullptr, nullptr, 3};  // 2 m_eforceanimation
const AnimationData::Property<ScriptList<int32_t>> kActionList{"m_iactionlist:list(integer)", nullptr, nullptr, 3};  // 3 m_iactionlist
const AnimationData::Property<ScriptList<int32_t>> kEventList{"m_ieventlist:list(integer)", nullptr, nullptr, 3};  // 4 m_ieventlist
// Besides its own meaning this switch decides whether the "...except this:" row below can be
// edited, see OnFilterExposedProperties.
const AnimationData::Property<bool> kNoActionLayers{"m_tnoactionlayers:truth", "false", "control=truth|category=Features|caption=No Action Layers", 3};  // 5 m_tnoactionlayers
const AnimationData::Property<int32_t> kExceptFor{"m_texceptfor:integer", "0", "control=autoflags|category=Features|items=ACTION_LAYER_FLAG|caption=...except this:", 3};  // 6 m_texceptfor
const AnimationData::Property<bool> kNoOverrideLayers{"m_tnooverridelayers:truth", "false", "control=truth|category=Features|caption=No Override Layer", 3};  // 7 m_tnooverridelayers
const AnimationData::Property<bool> kForceLinearTransitions{ScriptPropertyId{0xa22e3954u}, "false", "control=truth|category=Features|caption=Force Linear Transitions", 3};  // 8 m_tforcelineartransitions
const AnimationData::Property<bool> kShowAnimSkeleton{ScriptPropertyId{0xcae88c28u}, "false", "control=truth|category=Features|caption=Show Anim Skeleton", 3};  // 9 m_tshowanimskeleton
const AnimationData::Property<bool> kShowRagdollSkeleton{ScriptPropertyId{0x9deed510u}, "false", "control=truth|category=Features|caption=Show Ragdoll Skeleton", 3};  // 10 m_tshowragdollskeleton
// The main switch of the debugger. While it is false, OnDebugUpdate only tidies up and follows the
// play position. Its row also marks, in the panel loop, the point after which the remaining rows
// follow this switch.
const AnimationData::Property<bool> kDebugEnable{"m_tdebugenable:truth", "false", "control=truth|category=Animation debugger|caption=Enable testbed?", 3};  // 11 m_tdebugenable
// Compared with kLastVisualization on each enabled update, so the animation state is told whether
// the chosen mode differs from the one drawn last.
const AnimationData::Property<int32_t> kAnimationDebugVisualization{"m_ianimationdebugvisualization:integer", "0", "control=autodropdown|items=ANIMATION_DEBUG_VISUALIZATIONS|category=Animation debugger|caption=Realtime Visualization", 3};  // 12 m_ianimationdebugvisualization
// Chooses the direction in which the play position travels: when true the slider value is pushed
// into the controller, when false the controller's position is read back into the slider property
// and the slider is read-only.
const AnimationData::Property<bool> kOverridePlayPos{"m_toverrideplaypos:truth", nullptr, "control=truth|category=Animation debugger|caption=PLAY_POS|subcategory=Playpos", 3};  // 13 m_toverrideplaypos
const AnimationData::Property<float> kPlayPos{"m_nplaypos:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|caption= |subcategory=Playpos", 3};  // 14 m_nplaypos
// One list of animation nodes per layer, plus one entry past the last layer, so 4 layers give 5
// entries. OnInitializeLocal creates the entries and RefreshLayerLists refills the first ones on
// each enabled update.
const AnimationData::Property<ScriptList<ScriptList<EntityRef>>> kAnimList{"m_eanimlist:list(list(entity))", nullptr, nullptr, 3};  // 15 m_eanimlist
// Properties 16-45: the value slots; 46-75: the enumeration slots (flags 0).
const ValueSlot kValueSlots[kSlotCount] = {
    {{"_iwhatvalue1:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation values"},
     {"_tselectvalue1:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue1:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
    {{"_iwhatvalue2:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation values"},
     {"_tselectvalue2:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue2:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
    {{"_iwhatvalue3:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation values"},
     {"_tselectvalue3:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue3:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
    {{"_iwhatvalue4:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation values"},
     {"_tselectvalue4:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue4:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
    {{"_iwhatvalue5:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation values"},
     {"_tselectvalue5:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue5:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
    {{"_iwhatvalue6:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation values"},
     {"_tselectvalue6:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue6:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
    {{"_iwhatvalue7:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation values"},
     {"_tselectvalue7:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue7:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
    {{"_iwhatvalue8:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation values"},
     {"_tselectvalue8:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue8:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
    {{"_iwhatvalue9:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation values"},
     {"_tselectvalue9:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue9:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
    {{"_iwhatvalue10:integer", "0", "control=autodropdown|items=ANIMATION_VALUE|caption= |category=Animation debugger|subcategory=Animation value"},
     {"_tselectvalue10:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation values"},
     {"_nvalue10:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|subcategory=Animation values"}},
};
// Each row is one slot: which member it shows, whether it overrides, and the value. Free is -1
// here and 0 in the value slots, because 0 is a usable enumeration id. The third property has no
// items entry, since the enumeration to list depends on the member chosen; UpdateSpecificEnum
// fills it in.
const EnumSlot kEnumSlots[kSlotCount] = {
    {{"_iwhatenum1:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum1:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum1:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
    {{"_iwhatenum2:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum2:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum2:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
    {{"_iwhatenum3:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum3:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum3:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
    {{"_iwhatenum4:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum4:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum4:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
    {{"_iwhatenum5:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum5:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum5:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
    {{"_iwhatenum6:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum6:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum6:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
    {{"_iwhatenum7:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum7:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum7:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
    {{"_iwhatenum8:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum8:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum8:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
    {{"_iwhatenum9:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum9:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum9:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
    {{"_iwhatenum10:integer", "-1", "control=autodropdown|items=ANIMATION_ENUM|caption= |category=Animation debugger|subcategory=Animation enums"},
     {"_tselectenum10:truth", nullptr, "control=truth|category=Animation debugger|subcategory=Animation enums"},
     {"_ienum10:integer", nullptr, "control=autodropdown|category=Animation debugger|subcategory=Animation enums"}},
};
// Selects which half of the left stick mapping applies: true uses the angle and strength entries,
// false uses X and Y. ReadStick reads one half only, and StickRow shows only the rows of that
// half.
const AnimationData::Property<bool> kLeftStickPolar{"_tleftstickpolar:truth", "false", "control=truth|category=GamePad Mapping|subcategory=Left stick|caption=Polar?", 0};  // 76 _tleftstickpolar
// The id of the animation value that the stick angle drives. An id of 0 means that nothing is
// driven; ReadStick then skips the angle and StickRow hides the two limits below.
const AnimationData::Property<int32_t> kLeftStickPolarAngle{"_ileftstickpolarangle:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Left stick|caption=Angle", 0};  // 77 _ileftstickpolarangle
// The value written when the stick angle is at -pi; the maximum below belongs to +pi. With limits
// of -1 and 1 an angle of pi/2 is written as 0.5. The defaults pass the angle through in radians.
const AnimationData::Property<float> kLeftStickPolarAngleMin{"_nleftstickpolaranglemin:number", "-3.141593", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Angle min", 0};  // 78 _nleftstickpolaranglemin
const AnimationData::Property<float> kLeftStickPolarAngleMax{"_nleftstickpolaranglemax:number", "3.141593", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Angle max", 0};  // 79 _nleftstickpolaranglemax
const AnimationData::Property<int32_t> kLeftStickPolarStrength{"_ileftstickpolarstrength:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Left stick|caption=Strength", 0};  // 80 _ileftstickpolarstrength
// The strength limits are the values written for a strength of 0 and of 1. With limits of 0 and 4
// a half pushed stick, strength 0.5, writes 2.
const AnimationData::Property<float> kLeftStickPolarStrengthMin{"_nleftstickpolarstrengthmin:number", "0.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Strength min", 0};  // 81 _nleftstickpolarstrengthmin
const AnimationData::Property<float> kLeftStickPolarStrengthMax{"_nleftstickpolarstrengthmax:number", "1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Strength max", 0};  // 82 _nleftstickpolarstrengthmax
// The id of the animation value driven by the horizontal stick position when the stick is not
// polar; 0 leaves it unmapped.
const AnimationData::Property<int32_t> kLeftStickX{"_ileftstick_x:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Left stick|caption=X", 0};  // 83 _ileftstick_x
// Written at stick x = 1, while the left value below is written at x = -1. With left 0 and right
// 1, an x of 0.5 gives 0.75. Left may be larger than right to reverse the direction.
const AnimationData::Property<float> kLeftStickRightValue{"_nleftstickrightvalue:number", "1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Right value", 0};  // 84 _nleftstickrightvalue
const AnimationData::Property<float> kLeftStickLeftValue{"_nleftstickleftvalue:number", "-1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Left value", 0};  // 85 _nleftstickleftvalue
const AnimationData::Property<int32_t> kLeftStickY{"_ileftstick_y:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Left stick|caption=Y", 0};  // 86 _ileftstick_y
// The forward value belongs to stick y = 1 and the back value to y = -1, so the pair is declared
// upper end first, the reverse of the order in which the mapping call takes them.
const AnimationData::Property<float> kLeftStickForwardValue{"_nleftstickforwardvalue:number", "1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Forward value", 0};  // 87 _nleftstickforwardvalue
const AnimationData::Property<float> kLeftStickBackValue{"_nleftstickbackvalue:number", "-1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Back value", 0};  // 88 _nleftstickbackvalue
// From here the right stick repeats the left stick's thirteen properties in the same order. Both
// sets are reached through kSticks, so a new mapping property has to be added to both sets, to
// Stick and to StickRow.
const AnimationData::Property<bool> kRightStickPolar{"_trightstickpolar:truth", "false", "control=truth|category=GamePad Mapping|subcategory=Right stick|caption=Polar?", 0};  // 89 _trightstickpolar
const AnimationData::Property<int32_t> kRightStickPolarAngle{"_irightstickpolarangle:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Right stick|caption=Angle", 0};  // 90 _irightstickpolarangle
const AnimationData::Property<float> kRightStickPolarAngleMin{"_nrightstickpolaranglemin:number", "-3.141593", "control=string|category=GamePad Mapping|subcategory=Right stick|caption=Angle min", 0};  // 91 _nrightstickpolaranglemin
const AnimationData::Property<float> kRightStickPolarAngleMax{"_nrightstickpolaranglemax:number", "3.141593", "control=string|category=GamePad Mapping|subcategory=Right stick|caption=Angle max", 0};  // 92 _nrightstickpolaranglemax
const AnimationData::Property<int32_t> kRightStickPolarStrength{"_irightstickpolarstrength:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Right stick|caption=Strength", 0};  // 93 _irightstickpolarstrength
const AnimationData::Property<float> kRightStickPolarStrengthMin{"_nrightstickpolarstrengthmin:number", "0.000000", "control=string|category=GamePad Mapping|subcategory=Right stick|caption=Strength min", 0};  // 94 _nrightstickpolarstrengthmin
const AnimationData::Property<float> kRightStickPolarStrengthMax{"_nrightstickpolarstrengthmax:number", "1.000000", "control=string|category=GamePad Mapping|subcategory=Right stick|caption=Strength max", 0};  // 95 _nrightstickpolarstrengthmax
const AnimationData::Property<int32_t> kRightStickX{"_irightstick_x:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Right stick|caption=X", 0};  // 96 _irightstick_x
const AnimationData::Property<float> kRightStickRightValue{"_nrightstickrightvalue:number", "1.000000", "control=string|category=GamePad Mapping|subcategory=Right stick|caption=Right value", 0};  // 97 _nrightstickrightvalue
const AnimationData::Property<float> kRightStickLeftValue{"_nrightstickleftvalue:number", "-1.000000", "control=string|category=GamePad Mapping|subcategory=Right stick|caption=Left value", 0};  // 98 _nrightstickleftvalue
const AnimationData::Property<int32_t> kRightStickY{"_irightstick_y:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Right stick|caption=Y", 0};  // 99 _irightstick_y
const AnimationData::Property<float> kRightStickForwardValue{"_nrightstickforwardvalue:number", "1.000000", "control=string|category=GamePad Mapping|subcategory=Right stick|caption=Forward value", 0};  // 100 _nrightstickforwardvalue
const AnimationData::Property<float> kRightStickBackValue{"_nrightstickbackvalue:number", "-1.000000", "control=string|category=GamePad Mapping|subcategory=Right stick|caption=Back value", 0};  // 101 _nrightstickbackvalue
const AnimationData::Property<bool> kResetButton{"_breset:truth", nullptr, "control=button|msg=button_reset|name=Reset|caption=Reset|category=Animation debugger", 0};  // 102 _breset
// The blank entry that OnInitializeLocal appends to kAnimList once per layer and once more. It has
// to stay empty, as its content is what a fresh layer entry starts from.
const AnimationData::Property<ScriptList<EntityRef>> kEmptyList{"_elist:list(entity)", nullptr, nullptr, 0};  // 103 _elist
// The override flag of each value, indexed by value id. The flag belongs to the value and not to
// the slot, so it follows the value when slots move up. A size that differs from the value count
// is also what makes InitDebugger load the saved slots.
const AnimationData::Property<ScriptList<bool>> kValueSelected{"_tvalueselected:list(truth)", nullptr, nullptr, 0};  // 104 _tvalueselected
// The value ids on show, in slot order: entry k is what slot k + 1 displays. The occupied slots
// form a prefix without gaps, so the size of this list is also the index of the first free slot.
const AnimationData::Property<ScriptList<int32_t>> kCurrentValueList{"_icurrentvaluelist:list(integer)", nullptr, nullptr, 0};  // 105 _icurrentvaluelist
// The copy of kCurrentValueList taken when UpdateControls last wrote the slot properties.
// HasChanged compares the two to find out whether the slots are out of date.
const AnimationData::Property<ScriptList<int32_t>> kLastValueList{"_ilastvaluelist:list(integer)", nullptr, nullptr, 0};  // 106 _ilastvaluelist
// The counterpart of kValueSelected for enumerations: indexed by enumeration id, and its size
// decides whether InitDebugger loads the saved enumeration slots.
const AnimationData::Property<ScriptList<bool>> kEnumSelected{"_tenumselected:list(truth)", nullptr, nullptr, 0};  // 107 _tenumselected
// Enumeration ids in slot order, again a prefix without gaps. Here 0 is an ordinary entry, since
// free is -1.
const AnimationData::Property<ScriptList<int32_t>> kCurrentEnumList{"_icurrentenumlist:list(integer)", nullptr, nullptr, 0};  // 108 _icurrentenumlist
const AnimationData::Property<ScriptList<int32_t>> kLastEnumList{"_ilastenumlist:list(integer)", nullptr, nullptr, 0};  // 109 _ilastenumlist
// Remembers that the last update ran with the debugger enabled. It lets the first update after
// switching off send one stop message and the later ones none.
const AnimationData::Property<bool> kDebugActive{ScriptPropertyId{0x5e6cc1a4u}, nullptr, nullptr, 0};  // 110 _tdebugactive
const AnimationData::Property<bool> kSeparatorLine{"_t:truth", nullptr, "control=drawline|name=ANIMATION TESTBED", 0};  // 111 _t
const AnimationData::Property<int32_t> kReserved{ScriptPropertyId{0x5994dc11u}, nullptr, nullptr, 0};  // 112 _ireserved
// Starts at -1 so that the first visualisation with the default mode 0 already counts as a change.
const AnimationData::Property<int32_t> kLastVisualization{ScriptPropertyId{0x41593990u}, "-1", nullptr, 0};  // 113 _ilastvisualization

// ProjectAnimationLib (module 3) keeps the counts in nameless records, read
// by their ids: g_iAnimationValueCount (its first property) and
// g_iAnimationEnumCount (its fourth).
int32_t AnimationValueCount() {
  // The count is asked for on each call and not cached, so the size checks in InitDebugger and the
  // range check in CheckValue follow the library's present count.
  return NamedPropertyRef<int32_t>(GetLibraryEntityByModuleIndex(3), 0xd505135au, true).Get();
}
int32_t AnimationEnumCount() {
  return NamedPropertyRef<int32_t>(GetLibraryEntityByModuleIndex(3), 0x81e817ffu, true).Get();
}

namespace {

// Every entry of the list becomes value, count entries long.
template <typename T>
void Refill(const ScriptList<T>& list, int32_t count, const T& value) {
  // The list is changed through a const reference, so the caller's own list is what gets refilled.
  // The old entries go first; the result is exactly count entries, and a count of 0 leaves it
  // empty.
  list.Clear();
  for (int32_t i = 0; i < count; ++i) list.PushBack(value);
}

// The scene's play mode (ENGINE_PLAYMODE); without a scene, playing.
const int32_t kPlayModePaused = 2;

// The name of a slot property: the stem and the slot number (1-10).
std::string SlotName(const char* stem, int32_t slot) { return stem + std::to_string(slot); }

// A text of the editor record (the empty text for none).
std::string TextOf(const ScriptText& text) { return text.CStr(); }

}  // namespace

// The game-pad mapping of one stick (properties 76-88 for the left stick,
// 89-101 for the right one).
struct Stick {
  // Sent with the game-pad messages to say which stick is meant, so it has to match the pad's
  // numbering and not merely the position in kSticks.
  int32_t index;      // 0 left, 1 right
  // StickRow builds property names from this text, for example "_i" + "left" + "stick_x". A
  // changed spelling would stop the rows of that stick from being recognised.
  const char* side;   // "left" or "right", as in the property names
  // The mapping is held as references to the property descriptors, not as values. ReadStick and
  // StickRow read the current setting of their own AnimationData through them, so one table serves
  // all instances.
  const AnimationData::Property<bool>& polar;
  // Here and in strength, x and y the property holds an animation value id, with 0 for unmapped.
  const AnimationData::Property<int32_t>& angle;
  const AnimationData::Property<float>& angleMin;
  const AnimationData::Property<float>& angleMax;
  const AnimationData::Property<int32_t>& strength;
  const AnimationData::Property<float>& strengthMin;
  const AnimationData::Property<float>& strengthMax;
  const AnimationData::Property<int32_t>& x;
  // The right value stands before the left and the forward before the back, as in the property
  // list. The mapping calls want the lower end first and therefore name left and back before right
  // and forward.
  const AnimationData::Property<float>& rightValue;
  const AnimationData::Property<float>& leftValue;
  const AnimationData::Property<int32_t>& y;
  const AnimationData::Property<float>& forwardValue;
  const AnimationData::Property<float>& backValue;
};
// Filled by position. Many neighbouring fields have the same type, so two swapped entries, such as
// the right and left values, would still compile and merely reverse an axis.
const Stick kSticks[2] = {
    {0, "left", kLeftStickPolar, kLeftStickPolarAngle, kLeftStickPolarAngleMin, kLeftStickPolarAngleMax,
     kLeftStickPolarStrength, kLeftStickPolarStrengthMin, kLeftStickPolarStrengthMax, kLeftStickX,
     kLeftStickRightValue, kLeftStickLeftValue, kLeftStickY, kLeftStickForwardValue, kLeftStickBackValue},
    {1, "right", kRightStickPolar, kRightStickPolarAngle, kRightStickPolarAngleMin, kRightStickPolarAngleMax,
     kRightStickPolarStrength, kRightStickPolarStrengthMin, kRightStickPolarStrengthMax, kRightStickX,
     kRightStickRightValue, kRightStickLeftValue, kRightStickY, kRightStickForwardValue, kRightStickBackValue},
};

// GamepadNode: the stick as angle and strength, and as a point in the unit circle.
constexpr ScriptMessage<Vector(int32_t)> kGetStickPolar{"GetStickPolar(stick:integer):vector"};
// Used for the non-polar mapping; ReadStick maps x and y of the answer from the interval -1 to 1.
constexpr ScriptMessage<Vector(int32_t)> kGetStickCircle{"GetStickCircle(stick:integer):vector"};
// The visualisation controller: the override states shown, every layout redrawn.
constexpr ScriptMessage<void(EntityRef)> kVisualizeOverrideAnimStates{"command_visualize_override_animstates(e:entity)"};
constexpr ScriptMessage<void()> kUpdateAllLayouts{"command_update_all_layouts"};

// The debugger's state (block 7): entered by debug_initialize and never
// left; command_debug_update is live only here.
struct StateDebug : AnimationData::Block<StateDebug> {
  SCRIPT_LOCAL(int32_t, isize);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, estate);
  SCRIPT_LOCAL(Vector, vstickpolar);
  // This local and the one above carry the same script name. C++ needs two different member names,
  // so the script name is given as text; the same holds for estate2.
  SCRIPT_LOCAL_NAMED(Vector, vstickpolar2, "vstickpolar");
  SCRIPT_LOCAL(bool, tchanged);
  SCRIPT_LOCAL_NAMED(EntityRef, estate2, "estate");
  void OnDebugUpdate();

private:
  // The steps of one enabled update, listed in the order in which OnDebugUpdate runs them:
  // overrides first, then the node lists, the visualisation and last the sticks.
  void ApplyOverrides(EntityRef parent);
  void RefreshLayerLists(EntityRef parent);
  void Visualize(EntityRef parent);
  void ReadStick(EntityRef parent, EntityRef pad, const Stick& stick);
};

// Holds the handlers that belong to no state: the reset button, the start-up, the step into
// StateDebug and the filter for the editor panel. They share the slot lists with StateDebug
// through the properties, not through the locals below.
struct Root : AnimationData::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  // Valid only within one pass of the panel loop, which clears it before it starts.
  SCRIPT_LOCAL(bool, trest);
  void OnButtonReset();
  void OnInitializeLocal();
  void OnDebugInitialize();
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);

private:
  bool StickRow(const std::string& name, bool padOrStopped, bool* shown);
};

// --- The debugger's start-up: the lists sized by the enumerations, the
// saved slots loaded.

void D::InitDebugger() {
  // Brings the lists to the size the enumerations have now. It can be called repeatedly: a list
  // that already has the right size is left alone, so values being edited survive. The value and
  // enumeration lists must be sized before the slots are loaded, because LoadValue and LoadEnum
  // write into them by id.
  const int32_t values = AnimationValueCount();
  const int32_t enums = AnimationEnumCount();
  if (Property(kValueList).Size() != values) Refill(Property(kValueList).Get(), values, 0.0f);
  if (Property(kEnumList).Size() != enums) Refill(Property(kEnumList).Get(), enums, int32_t{0});
  if (Property(kValueSelected).Size() != values) {
    Refill(Property(kValueSelected).Get(), values, false);
    // Builds the occupied prefix from the saved slots, in slot order. With saved ids 3, 5, 0, 7
    // and an empty list, slots 1 and 2 are taken; the 0 ends the prefix, so the 7 in slot 4 is not
    // taken.
    for (int32_t k = 0; k < kSlotCount; ++k) HANDLER_CALL(kCheckValue, k, Property(kValueSlots[k].what).Get());
    for (int32_t k = 0; k < kSlotCount; ++k) {
      // Runs after the prefix is built, since LoadValue finds the value id through
      // kCurrentValueList. Slots past the prefix and slots without the override switch are passed
      // over there.
      HANDLER_CALL(kLoadValue, Property(kValueSlots[k].select).Get(), k, Property(kValueSlots[k].value).Get());
    }
  }
  if (Property(kEnumSelected).Size() != enums) {
    Refill(Property(kEnumSelected).Get(), enums, false);
    // The same two passes for enumerations, where a saved id of -1 ends the prefix.
    for (int32_t k = 0; k < kSlotCount; ++k) HANDLER_CALL(kCheckEnum, k, Property(kEnumSlots[k].what).Get());
    for (int32_t k = 0; k < kSlotCount; ++k) {
      HANDLER_CALL(kLoadEnum, Property(kEnumSlots[k].select).Get(), k, Property(kEnumSlots[k].value).Get());
    }
  }
}

void D::LoadEnum(bool tSelected, int32_t iIndex, int32_t iValue) {
  // The index test comes before any lookup, as a slot past the occupied prefix has no id. An
  // unselected slot is not loaded, so its member keeps the value it has.
  if (iIndex >= Property(kCurrentEnumList).Size() || !tSelected) return;
  // The slot index leads to the member id, and the lists below are indexed by that id. CheckEnum
  // admits only ids from 0 up to the count, so the id fits lists that were sized by the same
  // count.
  const int32_t id = Property(kCurrentEnumList)[iIndex];
  Property(kEnumSelected)[id] = true;
  Property(kEnumList)[id] = iValue;
}

// A saved slot holds the value as the debugger shows it (degrees for an
// angle); the graph reads internal units (radians), so the value is
// converted as the debugger's update converts its sliders.
void D::LoadValue(bool tSelected, int32_t iIndex, float nValue) {
  // As in LoadEnum, slots past the occupied prefix and slots that do not override leave the lists
  // untouched.
  if (iIndex >= Property(kCurrentValueList).Size() || !tSelected) return;
  const int32_t id = Property(kCurrentValueList)[iIndex];
  // The four limits are asked through calls, so a variant that gives a value its own range changes
  // the conversion without a change here. With the ranges of this module, 0 to 1 on both sides, a
  // saved 0.25 stays 0.25.
  float displayMin = 0.0f, displayMax = 1.0f, internalMin = 0.0f, internalMax = 1.0f;
  HANDLER_CALL_FOR(displayMin, kGetAnimationValueDisplayMin, id);
  HANDLER_CALL_FOR(displayMax, kGetAnimationValueDisplayMax, id);
  HANDLER_CALL_FOR(internalMin, kGetAnimationValueInternalMin, id);
  HANDLER_CALL_FOR(internalMax, kGetAnimationValueInternalMax, id);
  float internal = nValue;
  // The variant without clamping is used, so a saved number beyond the display limits is carried
  // on in proportion and not cut to the limit.
  HANDLER_CALL_FOR(internal, mathlib::kMapIntervalToIntervalNoClamp, nValue, displayMin, displayMax, internalMin,
                   internalMax);
  Property(kValueSelected)[id] = true;
  Property(kValueList)[id] = internal;
}

// A slot's member joins the occupied prefix when it is the first free slot;
// none (0 for values) at an occupied slot frees it. An id outside the
// enumeration (a saved slot of another project's list) is taken as none, so
// it never indexes the lists.
void D::CheckValue(ScriptReply<bool> out, int32_t iIndex, int32_t iThis) {
  // For an occupied slot the only accepted change is freeing it; a different id there is ignored.
  // With the list 4, 9 a call with index 2 and id 6 appends 6, index 5 and id 6 does nothing, and
  // index 0 with id 0 removes the 4 and moves the 9 to the first slot.
  const int32_t n = Property(kCurrentValueList).Size();
  const bool none = iThis <= 0 || iThis >= AnimationValueCount();
  // The answer tells whether the list was changed. CheckValues relies on it to stop, because after
  // a change the slot properties and the list no longer line up.
  out = false;
  if (iIndex < n && none) {
    Property(kCurrentValueList).Erase(iIndex);
    out = true;
  } else if (iIndex == n && !none) {
    Property(kCurrentValueList).PushBack(iThis);
    out = true;
  }
}

// The same for enumerations, whose none is -1.
void D::CheckEnum(ScriptReply<bool> out, int32_t iIndex, int32_t iThis) {
  // The size is read once before either change, so a call removes or appends at most one entry,
  // never both.
  const int32_t n = Property(kCurrentEnumList).Size();
  // Only negative ids count as none here, so id 0 can hold a slot, unlike in CheckValue.
  const bool none = iThis < 0 || iThis >= AnimationEnumCount();
  out = false;
  if (iIndex < n && none) {
    Property(kCurrentEnumList).Erase(iIndex);
    out = true;
  } else if (iIndex == n && !none) {
    Property(kCurrentEnumList).PushBack(iThis);
    out = true;
  }
}

// i to the power iPow in floating point, truncated (the bit masks of the
// debugger). A result outside the integers gives the processor's
// "indefinite" integer, as the conversion does.
void D::ipow(ScriptReply<int32_t> out, int32_t i, int32_t iPow) {
  // The power is tested before it is converted, because converting a double that does not fit an
  // int32_t is undefined in C++. For example 2 to the 3 gives 8, while 2 to the 31 is 2147483648,
  // fails the test and gives INT32_MIN.
  const double power = std::pow(static_cast<double>(i), static_cast<double>(iPow));
  // The limits are those for truncation toward zero: anything above -2147483649 still truncates to
  // INT32_MIN or higher. A result that is not a number fails both comparisons and also ends in
  // INT32_MIN.
  const bool fits = power > -2147483649.0 && power < 2147483648.0;
  out = fits ? static_cast<int32_t>(power) : INT32_MIN;
}

// The ranges of a value: the same for every value here (the project
// variant gives the angles their own).
void D::GetAnimationValueDisplayMin(ScriptReply<float> out, int32_t) { out = 0.0f; }
// These limits do two jobs: SetSliderInterval uses the display pair as the ends of the slider, and
// LoadValue and ApplyOverrides use both pairs to convert. A range given here must therefore have
// different ends, or the conversion has no width to divide by.
void D::GetAnimationValueDisplayMax(ScriptReply<float> out, int32_t) { out = 1.0f; }
void D::GetAnimationValueInternalMin(ScriptReply<float> out, int32_t) { out = 0.0f; }
void D::GetAnimationValueInternalMax(ScriptReply<float> out, int32_t) { out = 1.0f; }

// --- The slot lists: one change per pass, the slot properties refilled
// when the lists differ from what they last showed.

void D::CheckValues() {
  // Stops at the first change because removing an entry shifts the later ones while the slot
  // properties keep their old ids. With 3, 5, 7 and the second slot freed the list becomes 3, 7;
  // going on, the third slot would still say 7 at index 2, the first free one, and append the 7 a
  // second time.
  for (int32_t k = 0; k < kSlotCount; ++k) {
    bool changed = false;
    HANDLER_CALL_FOR(changed, kCheckValue, k, Property(kValueSlots[k].what).Get());
    if (changed) return;
  }
}

void D::CheckEnums() {
  // Stops after one change for the same reason as CheckValues. The caller then refills the slot
  // properties through UpdateControls, and the next pass sees slots and list lined up again.
  for (int32_t k = 0; k < kSlotCount; ++k) {
    bool changed = false;
    HANDLER_CALL_FOR(changed, kCheckEnum, k, Property(kEnumSlots[k].what).Get());
    if (changed) return;
  }
}

void D::HasChanged(ScriptReply<bool> out) {
  const auto differ = [](const ScriptList<int32_t>& a, const ScriptList<int32_t>& b) {
    // The sizes are compared first, which also keeps the loop below within both lists. The order
    // counts as well: 3, 7 and 7, 3 differ, because the slots would have to be shown in a
    // different order.
    if (a.Size() != b.Size()) return true;
    for (int32_t i = 0; i < a.Size(); ++i) {
      if (a[i].Get() != b[i].Get()) return true;
    }
    return false;
  };
  out = differ(Property(kCurrentValueList).Get(), Property(kLastValueList).Get()) ||
        differ(Property(kCurrentEnumList).Get(), Property(kLastEnumList).Get());
}

void D::UpdateControls() {
  // Makes the slot properties show the current lists and records these lists as shown. Without the
  // recording HasChanged would go on answering true and the slots would be rewritten on each pass.
  const ScriptList<int32_t> values = Property(kCurrentValueList).Get();
  const ScriptList<int32_t> enums = Property(kCurrentEnumList).Get();
  Property(kLastValueList).Get().Clear();
  // The entries are copied one at a time, which keeps the last list separate from the current one,
  // as the comparison in HasChanged needs.
  for (int32_t i = 0; i < values.Size(); ++i) Property(kLastValueList).PushBack(values[i].Get());
  Property(kLastEnumList).Get().Clear();
  for (int32_t i = 0; i < enums.Size(); ++i) Property(kLastEnumList).PushBack(enums[i].Get());
  for (int32_t k = 0; k < kSlotCount; ++k) {
    const ValueSlot& slot = kValueSlots[k];
    if (values.Size() <= k) {
      // A slot past the prefix is only marked as free. Its override switch and value stay as they
      // are and have no effect, since the readers of both check the prefix first.
      Property(slot.what) = 0;
      continue;
    }
    const int32_t id = values[k];
    Property(slot.what) = id;
    // Switch and value are fetched by id and not kept by slot. When the second of 3, 5, 7 is
    // freed, slot 2 takes over id 7 together with the switch and the value of 7, and slot 3
    // becomes free.
    Property(slot.select) = Property(kValueSelected)[id].Get();
    Property(slot.value) = Property(kValueList)[id].Get();
  }
  for (int32_t k = 0; k < kSlotCount; ++k) {
    const EnumSlot& slot = kEnumSlots[k];
    if (enums.Size() <= k) {
      // Free is written as -1, since 0 would be read by CheckEnum as a real member and would
      // occupy the slot again.
      Property(slot.what) = -1;
      continue;
    }
    const int32_t id = enums[k];
    Property(slot.what) = id;
    Property(slot.select) = Property(kEnumSelected)[id].Get();
    Property(slot.value) = Property(kEnumList)[id].Get();
  }
}

// --- The editor records of the slots.

void D::SetSliderInterval(ScriptList<ScriptPropertyInstance> p, int32_t i, int32_t iCriteria) {
  // The record at index i gets the display limits of the value iCriteria, so the slider works in
  // the units that the panel shows. The starting limits of 0 and 1 match those that the slider
  // properties are declared with.
  const ScriptPropertyInstance r = p[i];
  float min = 0.0f;
  float max = 1.0f;
  HANDLER_CALL_FOR(min, kGetAnimationValueDisplayMin, iCriteria);
  HANDLER_CALL_FOR(max, kGetAnimationValueDisplayMax, iCriteria);
  r.min() = min;
  r.max() = max;
}

// The slider (or enumeration dropdown) of an occupied slot: editable with an
// arrow while the slot overrides, read-only otherwise.
bool ShowSlotValue(const ScriptPropertyInstance& r, bool tSelected, bool stopped) {
  r.caption() = ScriptText(tSelected ? "----->" : " ");
  r.readonly() = !tSelected;
  // The answer tells the caller whether value and list should now be copied into each other. In
  // the stopped mode they are not, so the slot keeps the number that was saved with it.
  return !stopped;
}

int32_t D::PlayMode() {
  // Gives 0 when there is no scene, which is neither the stopped nor the paused mode.
  // UpdateSpecificValue and UpdateSpecificEnum use it to decide whether slot values may be copied.
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  return scene.Get() ? PropertyOf(scene, kPlayModeProperty).Get() : 0;
}

void D::UpdateSpecificValue(ScriptReply<bool> out, ScriptList<ScriptPropertyInstance> p, int32_t i, int32_t iIndex,
                            bool tSelected) {
  // Sets up one of the three rows of a slot and answers true only for the value row of an occupied
  // slot outside the stopped mode. The kind of row is told from its control text. With 3 occupied
  // slots, slots 1 to 3 show all their rows, slot 4 shows only its dropdown and the others are
  // hidden.
  const ScriptPropertyInstance r = p[i];
  const std::string control = TextOf(r.control().Get());
  const bool ttruth = control == "truth";
  const bool tbutton = control == "button";
  // Two spellings are accepted because the code below turns the "autodropdown" of this row into a
  // "dropdown" with its own items. A record that has been through here before must still be
  // recognised.
  const bool twhat = (control == "autodropdown" && TextOf(r.items().Get()) == "ANIMATION_VALUE") || control == "dropdown";
  out = false;
  if (iIndex < Property(kCurrentValueList).Size()) {
    const int32_t id = Property(kCurrentValueList)[iIndex];
    HANDLER_CALL(kSetSliderInterval, p, i, id);
    // Records the switch under the value's id, which is where UpdateControls fetches it when slots
    // move.
    Property(kValueSelected)[id] = tSelected;
    r.enabled() = true;
    if (twhat) {
      ScriptFunctionLocal<ScriptText> member;
      HANDLER_CALL_FOR(member, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("ANIMATION_VALUE"), id);
      // An occupied slot offers only none and its present value, for example "NONE:0,NAME:5". To
      // show another value the slot is freed first, which fits CheckValue, where an occupied slot
      // accepts nothing but none.
      const std::string items = "NONE:0," + TextOf(member.Get()) + ":" + std::to_string(id);
      r.caption() = ScriptText("ANIMATION_VALUE");
      r.control() = ScriptText("dropdown");
      r.items() = ScriptText(items.c_str());
    } else if (tbutton || ttruth) {
      r.caption() = ScriptText(" ");
    } else {
      out = ShowSlotValue(r, tSelected, PlayMode() == kPlayModeStopped);
    }
    return;
  }
  // Only the slot directly after the prefix offers a choice, so the occupied slots cannot get a
  // gap. When all ten slots are occupied no index equals the size and no further dropdown appears.
  if (twhat && iIndex == Property(kCurrentValueList).Size()) {
    ScriptFunctionLocal<ScriptText> items;
    HANDLER_CALL_FOR(items, kGetUnusedValueString);
    r.enabled() = true;
    r.caption() = ScriptText("ANIMATION_VALUE");
    r.control() = ScriptText("dropdown");
    r.items() = items.Get();
  } else {
    // Reached by the value and switch rows of the first free slot and by all rows of the slots
    // after it.
    r.enabled() = false;
  }
}

void D::UpdateSpecificEnum(ScriptReply<bool> out, ScriptList<ScriptPropertyInstance> p, int32_t i, int32_t iIndex,
                           bool tSelected) {
  const ScriptPropertyInstance r = p[i];
  const std::string control = TextOf(r.control().Get());
  const bool ttruth = control == "truth";
  const bool tbutton = control == "button";
  // The items text matters here, because the value row of an enumeration slot is an "autodropdown"
  // too. It is told apart by listing a different enumeration, or none yet.
  const bool twhat = (control == "autodropdown" && TextOf(r.items().Get()) == "ANIMATION_ENUM") || control == "dropdown";
  out = false;
  if (iIndex < Property(kCurrentEnumList).Size()) {
    const int32_t id = Property(kCurrentEnumList)[iIndex];
    Property(kEnumSelected)[id] = tSelected;
    r.enabled() = true;
    if (twhat) {
      ScriptFunctionLocal<ScriptText> member;
      HANDLER_CALL_FOR(member, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("ANIMATION_ENUM"), id);
      // The same two choices as for values, but none is -1, matching the id that CheckEnum takes
      // as free.
      const std::string items = "NONE:-1," + TextOf(member.Get()) + ":" + std::to_string(id);
      r.caption() = ScriptText("ANIMATION_ENUM");
      r.control() = ScriptText("dropdown");
      r.items() = ScriptText(items.c_str());
    } else if (tbutton || ttruth) {
      r.caption() = ScriptText(" ");
    } else {
      ScriptFunctionLocal<ScriptText> enumeration;
      // The third row lists the members of the enumeration that belongs to the chosen id. It is
      // asked for on each pass, since the slot may have been given a different id since the last
      // one.
      HANDLER_CALL_FOR(enumeration, projectanimationlib::kAnimationEnumEnumName, id);
      r.control() = ScriptText("autodropdown");
      r.items() = enumeration.Get();
      out = ShowSlotValue(r, tSelected, PlayMode() == kPlayModeStopped);
    }
    return;
  }
  // As with values, only the first slot after the prefix gets a list of choices; the other rows of
  // free slots end in the branch below.
  if (twhat && iIndex == Property(kCurrentEnumList).Size()) {
    ScriptFunctionLocal<ScriptText> items;
    HANDLER_CALL_FOR(items, kGetUnusedEnumString);
    r.enabled() = true;
    r.caption() = ScriptText("ANIMATION_ENUM");
    r.control() = ScriptText("dropdown");
    r.items() = items.Get();
  } else {
    r.enabled() = false;
  }
}

// The choices of the first free slot: every member no slot holds, as
// "NAME:id" items. The masks come from ipow, so an id of 25 or more never
// gets a bit of its own (the counts stay below that).
void D::GetUnusedValueString(ScriptReply<ScriptText> out) {
  // Collects the ids held by the slots as bits and then lists the ids whose bit is clear. With ids
  // 1 and 3 held the mask is 2 + 8 = 10, so a count of 5 leaves the ids 0, 2 and 4.
  int32_t imask = 0;
  for (int32_t k = 0; k < kSlotCount; ++k) {
    const int32_t what = Property(kValueSlots[k].what);
    // Skipping free slots keeps bit 0 out of the mask. Id 0, which stands for none, therefore
    // stays in the list as its first item.
    if (what <= 0) continue;
    int32_t bit = 0;
    HANDLER_CALL_FOR(bit, kIpow, 2, what);
    imask |= bit;
  }
  std::string s;
  // Empty for the first item and a comma afterwards, so that the text has no comma at its start or
  // end.
  std::string sep;
  const int32_t count = AnimationValueCount();
  for (int32_t id = 0; id < count; ++id) {
    int32_t bit = 0;
    HANDLER_CALL_FOR(bit, kIpow, 2, id);
    if ((imask & bit) != 0) continue;
    ScriptFunctionLocal<ScriptText> member;
    HANDLER_CALL_FOR(member, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("ANIMATION_VALUE"), id);
    s += sep + TextOf(member.Get()) + ":" + std::to_string(id);
    sep = ",";
  }
  out = ScriptText(s.c_str());
}

void D::GetUnusedEnumString(ScriptReply<ScriptText> out) {
  // Works as GetUnusedValueString does, with -1 as the free mark. With ids 0 and 2 held the mask
  // is 1 + 4 = 5, and a count of 4 leaves 1 and 3 after the none item.
  int32_t imask = 0;
  for (int32_t k = 0; k < kSlotCount; ++k) {
    const int32_t what = Property(kEnumSlots[k].what);
    // A negative id has to be skipped here: 2 to the -1 is 0.5, which ipow truncates to 0, so it
    // has no bit in the mask.
    if (what < 0) continue;
    int32_t bit = 0;
    HANDLER_CALL_FOR(bit, kIpow, 2, what);
    imask |= bit;
  }
  // None is not a member id here, so it is put in front by hand. Each later item can then carry
  // its own leading comma.
  std::string s = "NONE:-1";
  const int32_t count = AnimationEnumCount();
  for (int32_t id = 0; id < count; ++id) {
    int32_t bit = 0;
    HANDLER_CALL_FOR(bit, kIpow, 2, id);
    if ((imask & bit) != 0) continue;
    ScriptFunctionLocal<ScriptText> member;
    HANDLER_CALL_FOR(member, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("ANIMATION_ENUM"), id);
    s += "," + TextOf(member.Get()) + ":" + std::to_string(id);
  }
  out = ScriptText(s.c_str());
}

// A value slot's record: shown by the slot rules; the slider copies the live
// value out (or the override in) while the game runs.
void D::UpdateValue(ScriptReply<bool> out, ScriptList<ScriptPropertyInstance> p, int32_t i) {
  // Answers whether the record is one of the three rows of a value slot, even when the row is
  // hidden; the panel loop then applies no other rule to it.
  out = false;
  const std::string name = TextOf(p[i].Get().propertyname().Get());
  for (int32_t k = 0; k < kSlotCount; ++k) {
    const int32_t slot = k + 1;
    // The whole name is compared, so "_nvalue1" does not match "_nvalue10". Property names count
    // from 1 while the tables and lists count from 0, hence slot and k.
    if (name != SlotName("_nvalue", slot) && name != SlotName("_tselectvalue", slot) &&
        name != SlotName("_iwhatvalue", slot)) {
      continue;
    }
    out = true;
    const ValueSlot& s = kValueSlots[k];
    bool tshown = false;
    HANDLER_CALL_FOR(tshown, kUpdateSpecificValue, p, i, k, Property(s.select).Get());
    // The copying below happens only for the value row of an occupied slot outside the stopped
    // mode. That also guarantees that the lookup of entry k in the next line stays inside the
    // list.
    if (!tshown) return;
    const int32_t id = Property(kCurrentValueList)[k];
    // The override switch sets the direction: without it the slot follows the list, with it the
    // list takes what the slot holds.
    if (!Property(s.select).Get()) {
      Property(s.value) = Property(kValueList)[id].Get();
    } else {
      Property(kValueList)[id] = Property(s.value).Get();
    }
    return;
  }
}

void D::UpdateEnum(ScriptReply<bool> out, ScriptList<ScriptPropertyInstance> p, int32_t i) {
  // The counterpart of UpdateValue for the enumeration rows, with the same answer and the same
  // rule for the direction of the copy.
  out = false;
  const std::string name = TextOf(p[i].Get().propertyname().Get());
  for (int32_t k = 0; k < kSlotCount; ++k) {
    const int32_t slot = k + 1;
    if (name != SlotName("_ienum", slot) && name != SlotName("_tselectenum", slot) &&
        name != SlotName("_iwhatenum", slot)) {
      continue;
    }
    out = true;
    const EnumSlot& s = kEnumSlots[k];
    bool tshown = false;
    HANDLER_CALL_FOR(tshown, kUpdateSpecificEnum, p, i, k, Property(s.select).Get());
    // True comes back only for an occupied slot, so entry k exists when it is read below.
    if (!tshown) return;
    const int32_t id = Property(kCurrentEnumList)[k];
    if (!Property(s.select).Get()) {
      Property(s.value) = Property(kEnumList)[id].Get();
    } else {
      Property(kEnumList)[id] = Property(s.value).Get();
    }
    return;
  }
}

// --- The debugger's update (paused or from the tool that started it).

void StateDebug::ApplyOverrides(EntityRef) {
  // Writes the selected slots into the lists that are indexed by id, on each enabled update, so an
  // override is renewed if the list entry was set in between. Slots without the switch are left
  // out and their entries keep what was set elsewhere.
  const int32_t values = Property(kCurrentValueList).Size();
  for (int32_t k = 0; k < kSlotCount && k < values; ++k) {
    if (!Property(kValueSlots[k].select).Get()) continue;
    const int32_t id = Property(kCurrentValueList)[k];
    float displayMin = 0.0f, displayMax = 1.0f, internalMin = 0.0f, internalMax = 1.0f;
    HANDLER_CALL_FOR(displayMin, kGetAnimationValueDisplayMin, id);
    HANDLER_CALL_FOR(displayMax, kGetAnimationValueDisplayMax, id);
    HANDLER_CALL_FOR(internalMin, kGetAnimationValueInternalMin, id);
    HANDLER_CALL_FOR(internalMax, kGetAnimationValueInternalMax, id);
    float internal = 0.0f;
    // The same conversion from display to internal units as in LoadValue, with the limits asked
    // for each id. A value beyond the display limits is again not cut.
    HANDLER_CALL_FOR(internal, mathlib::kMapIntervalToIntervalNoClamp, Property(kValueSlots[k].value).Get(), displayMin,
                     displayMax, internalMin, internalMax);
    Property(kValueList)[id] = internal;
  }
  const int32_t enums = Property(kCurrentEnumList).Size();
  for (int32_t k = 0; k < kSlotCount && k < enums; ++k) {
    if (!Property(kEnumSlots[k].select).Get()) continue;
    // Enumeration values are member numbers, so they are copied without a conversion.
    Property(kEnumList)[Property(kCurrentEnumList)[k].Get()] = Property(kEnumSlots[k].value).Get();
  }
}

// Every layer's animation nodes as the controller lists them; the entry
// past the last layer is never filled.
void StateDebug::RefreshLayerLists(EntityRef parent) {
  const int32_t layers = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationLayerCount);
  // The second bound covers a layer count that has grown since OnInitializeLocal created the
  // entries; layers without an entry are skipped.
  for (int32_t layer = 0; layer < layers && layer < Property(kAnimList).Size(); ++layer) {
    // Emptied before refilling, as the nodes are appended one by one and those of the last update
    // would otherwise pile up.
    Property(kAnimList)[layer].Get().Clear();
    ScriptFunctionLocal<ScriptList<EntityRef>> nodes;
    HANDLER_ASK(nodes, parent, animationctrl::kFillInAnimationLists, layer);
    const ScriptList<EntityRef> target = Property(kAnimList)[layer].Get();
    for (int32_t n = 0; n < nodes.Get().Size(); ++n) target.PushBack(nodes.Get()[n].Get());
  }
}

void StateDebug::Visualize(EntityRef parent) {
  EntityRef state;
  HANDLER_ASK(state, parent, animationctrl::kGetAnimationStateEntity);
  estate = state;
  // Without a current animation state there is nothing to ask the weight for, and the state's part
  // is left out. The visualisation controller below is served independently of it.
  if (state.Get()) {
    float weight = 0.0f;
    HANDLER_ASK(weight, parent, animationctrl::kGetMainStateWeight);
    // Has to be worked out before kLastVisualization is brought up to date at the end of this
    // method, otherwise it would be false each time.
    const bool changed = Property(kLastVisualization).Get() != Property(kAnimationDebugVisualization).Get();
    HANDLER_SEND(state, animationstate::kVisualize, weight, changed, parent);
  }
  const EntityRef visualizer = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationVisualizationCtrl);
  if (visualizer.Get()) {
    if (Property(kAnimationDebugVisualization).Get() != 1) {
      EntityRef overrideState;
      HANDLER_ASK(overrideState, parent, animationctrl::kGetOverrideAnimationStateEntity);
      HANDLER_SEND(visualizer, kVisualizeOverrideAnimStates, overrideState);
    }
    // Sent after the override states, so the redraw can include them.
    HANDLER_SEND(visualizer, kUpdateAllLayouts);
  }
  Property(kLastVisualization) = Property(kAnimationDebugVisualization).Get();
}

// One stick drives up to two animation values: angle and strength when
// polar, else x and y in the unit circle.
void StateDebug::ReadStick(EntityRef parent, EntityRef pad, const Stick& stick) {
  const float pi = 3.1415927f;
  float mapped = 0.0f;
  // Polar and x/y exclude each other: this branch returns at its end, so the x and y mappings have
  // no effect while the switch is on, even if they are still set.
  if (Property(stick.polar).Get()) {
    Vector v(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(v, pad, kGetStickPolar, stick.index);
    vstickpolar = v;
    if (Property(stick.angle).Get() != 0) {
      // The stick angle, from -pi to pi, is mapped onto the two limits set in the panel. With
      // limits of 0 and 1 an angle of 0 gives 0.5.
      HANDLER_CALL_FOR(mapped, mathlib::kMapIntervalToInterval, v.x, -pi, pi, Property(stick.angleMin).Get(),
                       Property(stick.angleMax).Get());
      HANDLER_CALL(animationlib::kSetAnimationValue, parent, Property(stick.angle).Get(), mapped);
    }
    if (Property(stick.strength).Get() != 0) {
      // The strength arrives in the y component and is mapped from the interval 0 to 1. Angle and
      // strength are tested separately, so either can be mapped alone.
      HANDLER_CALL_FOR(mapped, mathlib::kMapIntervalToInterval, v.y, 0.0f, 1.0f, Property(stick.strengthMin).Get(),
                       Property(stick.strengthMax).Get());
      HANDLER_CALL(animationlib::kSetAnimationValue, parent, Property(stick.strength).Get(), mapped);
    }
    return;
  }
  if (Property(stick.x).Get() != 0) {
    Vector c(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(c, pad, kGetStickCircle, stick.index);
    // The left value goes with -1 and the right value with 1. A centred stick gives the middle of
    // the two, which is 0 with the defaults.
    HANDLER_CALL_FOR(mapped, mathlib::kMapIntervalToInterval, c.x, -1.0f, 1.0f, Property(stick.leftValue).Get(),
                     Property(stick.rightValue).Get());
    HANDLER_CALL(animationlib::kSetAnimationValue, parent, Property(stick.x).Get(), mapped);
  }
  if (Property(stick.y).Get() != 0) {
    Vector c(0.0f, 0.0f, 0.0f);
    HANDLER_ASK(c, pad, kGetStickCircle, stick.index);
    // The back value goes with -1 and the forward value with 1, so with back 0 and forward 10 a
    // centred stick writes 5.
    HANDLER_CALL_FOR(mapped, mathlib::kMapIntervalToInterval, c.y, -1.0f, 1.0f, Property(stick.backValue).Get(),
                     Property(stick.forwardValue).Get());
    HANDLER_CALL(animationlib::kSetAnimationValue, parent, Property(stick.y).Get(), mapped);
  }
}

void StateDebug::OnDebugUpdate() {
  const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty);
  // With the debugger switched off the update takes this short path and returns, so neither
  // overrides nor sticks reach the controller.
  if (!Property(kDebugEnable).Get()) {
    // Tested before the flag is cleared, so the stop message goes out on the first update after
    // switching off and is not repeated.
    if (Property(kDebugActive).Get()) {
      EntityRef state;
      HANDLER_ASK(state, parent, animationctrl::kGetAnimationStateEntity);
      if (state.Get()) HANDLER_SEND(state, animationstate::kStopVisualization);
    }
    Property(kDebugActive) = false;
    // Even when switched off, the slider property follows the controller's position, unless the
    // user has taken over the position.
    if (!Property(kOverridePlayPos).Get()) {
      float position = 0.0f;
      HANDLER_CALL_FOR(position, animationlib::kGetAnimationPlayPos, parent);
      Property(kPlayPos) = position;
    }
    Property(kCurrentValueList).Get().Clear();
    Property(kCurrentEnumList).Get().Clear();
    return;
  }
  Property(kDebugActive) = true;
  // Runs on the lists as the last update left them. Slots that are taken or freed further down
  // therefore take effect here with the next update.
  HANDLER_DO(ApplyOverrides(parent));
  HANDLER_DO(RefreshLayerLists(parent));
  HANDLER_DO(Visualize(parent));
  // A debug pad entry that is no game pad is not read.
  const EntityRef pad = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kDebugAnimationGamepad);
  if (pad.Get() && scriptcast::CastToGamepadNode(pad.Get())) {
    for (const Stick& stick : kSticks) HANDLER_DO(ReadStick(parent, pad, stick));
  }
  HANDLER_CALL(kCheckEnums);
  HANDLER_CALL(kCheckValues);
  bool changed = false;
  // The comparison follows both checks, so one refill covers a change in either list. When nothing
  // changed, the slot properties are not rewritten.
  HANDLER_CALL_FOR(changed, kHasChanged);
  tchanged = changed;
  if (changed) HANDLER_CALL(kUpdateControls);
  // One direction per update: either the slider sets the controller's position or it is set from
  // it. Doing both would make the slider unable to move the animation.
  if (Property(kOverridePlayPos).Get()) {
    HANDLER_CALL(animationlib::kSetAnimationPlayPos, parent, Property(kPlayPos).Get());
  } else {
    float position = 0.0f;
    HANDLER_CALL_FOR(position, animationlib::kGetAnimationPlayPos, parent);
    Property(kPlayPos) = position;
  }
}

// --- Blocks.

void Root::OnButtonReset() {
  const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty);
  const EntityRef animationClass = PropertyOf(parent, animationctrl::kAnimationClass);
  // The state to return to is read from the animation class, so without one the method logs the
  // reason and leaves the controller as it is.
  if (!animationClass.Get()) {
    FormLogLine("[AnimationData] Reset needs a parent animation controller with an animation class\n");
    return;
  }
  const EntityRef state = PropertyOf(animationClass, animationgraph::kDefaultState);
  HANDLER_SEND(parent, animationctrl::kForceAnimstateAlways, state, -1.0f, -1.0f);
}

void Root::OnInitializeLocal() {
  // Clearing the two lists makes their size differ from the counts, so InitDebugger refills them
  // with zeros below.
  Property(kValueList).Clear();
  Property(kEnumList).Clear();
  Property(kAnimList).Clear();
  const int32_t layers = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationLayerCount);
  // Runs up to and including the layer count, which gives the one extra entry: 4 layers make 5.
  for (int32_t i = 0; i <= layers; ++i) Property(kAnimList).PushBack(Property(kEmptyList).Get());
  HANDLER_CALL(kInitDebugger);
  // Has to come after InitDebugger, which would overwrite the entry with 0 while refilling and
  // without which the cleared list would have no entry 0. It needs at least one animation value to
  // exist.
  Property(kValueList)[0] = 1000000.0f;
}

void Root::OnDebugInitialize() {
  // Cleared before the state is entered, so that a first update with the debugger switched off
  // sends no stop message for a visualisation that was not started.
  Property(kDebugActive) = false;
  HANDLER_ENTER_STATE(StateDebug);
}

// Whether name is a game-pad mapping row with a rule of its own (the
// "Polar?" switches have none); *shown is then whether the row is shown.
bool Root::StickRow(const std::string& name, bool padOrStopped, bool* shown) {
  for (const Stick& stick : kSticks) {
    // The row names are put together from the side, so one set of rules covers both sticks. A name
    // that fits neither stick leaves *shown untouched and gives false.
    const std::string side = stick.side;
    const bool polar = Property(stick.polar).Get();
    bool own = false;
    if (name == "_i" + side + "stick_x" || name == "_i" + side + "stick_y") {
      // The choice of x and y is offered only without polar, the choice of angle and strength only
      // with it, just as ReadStick uses them.
      own = !polar;
    } else if (name == "_i" + side + "stickpolarangle" || name == "_i" + side + "stickpolarstrength") {
      own = polar;
    } else if (name == "_n" + side + "stickpolaranglemin" || name == "_n" + side + "stickpolaranglemax") {
      // Limits appear only once their value is mapped. With polar on and the angle id still 0 the
      // two angle limits stay hidden, as they would have no effect.
      own = polar && Property(stick.angle).Get() != 0;
    } else if (name == "_n" + side + "stickpolarstrengthmin" || name == "_n" + side + "stickpolarstrengthmax") {
      own = polar && Property(stick.strength).Get() != 0;
    } else if (name == "_n" + side + "stickrightvalue" || name == "_n" + side + "stickleftvalue") {
      // The same rule for the x axis: its end values need an id in x and polar switched off.
      own = Property(stick.x).Get() != 0 && !polar;
    } else if (name == "_n" + side + "stickforwardvalue" || name == "_n" + side + "stickbackvalue") {
      own = Property(stick.y).Get() != 0 && !polar;
    } else {
      continue;
    }
    *shown = padOrStopped && Property(kDebugEnable).Get() && own;
    return true;
  }
  return false;
}

// The editor's panel: the debugger's records shown, captioned and filled
// by the slot rules; while paused, one debugger update.
void Root::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  const int32_t mode = scene.Get() ? PropertyOf(scene, kPlayModeProperty).Get() : 0;
  const bool stopped = mode == kPlayModeStopped;
  // In the stopped mode the slot lists are kept up from the panel itself, in the same order as in
  // OnDebugUpdate: take or free slots, compare, refill. InitDebugger comes first, because the
  // checks and the refill need lists of the right size.
  if (stopped) {
    HANDLER_CALL(kInitDebugger);
    HANDLER_CALL(kCheckEnums);
    HANDLER_CALL(kCheckValues);
    bool changed = false;
    HANDLER_CALL_FOR(changed, kHasChanged);
    if (changed) HANDLER_CALL(kUpdateControls);
  }
  const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty);
  const EntityRef pad = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kDebugAnimationGamepad);
  // The stick rows can be edited while stopped even without a pad, so a mapping can be prepared in
  // advance; otherwise they need a debug pad.
  const bool padOrStopped = pad.Get() || stopped;
  trest = false;  // set once "m_tdebugenable" has gone by
  // Each record meets the first rule that fits it and then leaves the loop body, so the order of
  // the tests matters. The general rule at the end applies only to rows that none of the earlier
  // ones claimed.
  for (i = 0; i < p.Size(); i = i + 1) {
    const ScriptPropertyInstance r = p[i];
    const std::string name = TextOf(r.propertyname().Get());
    // Properties of the engine are decided by the animation library alone and skip the debugger's
    // rules.
    if (r.engineproperty().Get()) {
      bool exposed = false;
      HANDLER_CALL_FOR(exposed, animationlib::kAnimationEnginePropertyExposed, r.propertyname().Get());
      r.enabled() = exposed;
      continue;
    }
    if (name == "m_nplaypos") {
      // The position is read only when there is a controller with at least one bank to read it
      // from, and not while stopped. Otherwise the row keeps the value it has.
      if (!Property(kOverridePlayPos).Get() && !stopped && parent.Get() &&
          PropertyOf(parent, animationctrl::kBankStructList).Size() > 0) {
        float position = 0.0f;
        HANDLER_CALL_FOR(position, animationlib::kGetAnimationPlayPos, parent);
        Property(kPlayPos) = position;
      }
      r.readonly() = !Property(kOverridePlayPos).Get();
      continue;
    }
    if (name == "m_texceptfor") {
      r.enabled() = Property(kNoActionLayers).Get();
      continue;
    }
    bool handled = false;
    // UpdateValue and UpdateEnum both set up the record and report whether it was theirs, so they
    // have to be called even if only the answer seems to matter.
    HANDLER_CALL_FOR(handled, kUpdateValue, p, i.Get());
    if (handled) continue;
    HANDLER_CALL_FOR(handled, kUpdateEnum, p, i.Get());
    if (handled) continue;
    bool shown = false;
    if (StickRow(name, padOrStopped, &shown)) {
      r.enabled() = shown;
      continue;
    }
    // Relies on the records coming in declaration order: rows before "m_tdebugenable" keep their
    // setting, and the rows after it follow the switch. The switch itself is not changed, so it
    // can still be turned on again.
    if (trest.Get()) {
      r.enabled() = Property(kDebugEnable).Get();
    } else if (name == "m_tdebugenable") {
      trest = true;
    }
  }
  // Sent once per pass over the panel and after the loop, so the update sees the slot values that
  // UpdateValue and UpdateEnum have just copied.
  if (mode == kPlayModePaused) HANDLER_SEND(EntityRef(Self()), kDebugUpdate);
}

// The declared locals of the script functions, handed over in the registration below. The four
// entries of the same name correspond to the four slot loops of InitDebugger.
const ScriptLocalDecl kInitDebuggerLocals[] = {{"i", "integer"}, {"i", "integer"}, {"i", "integer"}, {"i", "integer"}};
const ScriptLocalDecl kHasChangedLocals[] = {{"i", "integer"}};
// Shared by UpdateSpecificValue and UpdateSpecificEnum, which declare the same locals; a local
// added to one of them needs a table of its own.
const ScriptLocalDecl kUpdateSpecificLocals[] = {
    {"tretval", "truth"}, {"ttruth", "truth"}, {"tbutton", "truth"}, {"twhat", "truth"}};
const ScriptLocalDecl kUnusedEnumLocals[] = {{"imask", "integer"}, {"s", "string"}, {"i", "integer"}};
const ScriptLocalDecl kUnusedValueLocals[] = {{"imask", "integer"}, {"s", "string"}, {"smid", "string"}, {"i", "integer"}};
// Shared in the same way by UpdateValue and UpdateEnum.
const ScriptLocalDecl kUpdateLocals[] = {{"tretval", "truth"}, {"tshown", "truth"}};

}  // namespace animationdata

Script* RegisterAnimationDataScript(int moduleIndex) {
  using namespace animationdata;
  // The position in this list is the member's number, which the comments at the end of the lines
  // record and which the comment on StateDebug refers to as block 7. Inserting an entry in the
  // middle would renumber those after it. The handler of StateDebug stands directly after its
  // state block, and those of Root follow the root block.
  return RegisterScriptModule<AnimationData>(
      ScriptModuleHeader("AnimationData", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                                   // 0
          On<&Root::OnButtonReset>(kButtonReset),                              // 1
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),               // 2
          Function(kInitDebugger, kInitDebuggerLocals, kAccessPrivate),        // 3
          Function(kLoadEnum, kAccessPrivate),                                 // 4
          Function(kLoadValue, kAccessPrivate),                                // 5
          On<&Root::OnDebugInitialize>(kDebugInitialize),                      // 6
          StateBlock<StateDebug>("StateDebug", kAccessPrivate),                // 7
          On<&StateDebug::OnDebugUpdate>(kDebugUpdate),                        // 8
          Function(kUpdateControls, kAccessPrivate),                           // 9
          Function(kHasChanged, kHasChangedLocals, kAccessPrivate),            // 10
          Function(kCheckValue, kAccessPrivate),                               // 11
          Function(kCheckValues, kAccessPrivate),                              // 12
          Function(kCheckEnum, kAccessPrivate),                                // 13
          Function(kCheckEnums, kAccessPrivate),                               // 14
          On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 15
          Function(kUpdateSpecificValue, kUpdateSpecificLocals, kAccessPrivate),  // 16
          Function(kUpdateSpecificEnum, kUpdateSpecificLocals, kAccessPrivate),   // 17
          Function(kGetUnusedEnumString, kUnusedEnumLocals, kAccessPrivate),      // 18
          Function(kGetUnusedValueString, kUnusedValueLocals, kAccessPrivate),    // 19
          Function(kIpow, kAccessPrivate),                                     // 20
          Function(kUpdateValue, kUpdateLocals, kAccessPrivate),               // 21
          Function(kUpdateEnum, kUpdateLocals, kAccessPrivate),                // 22
          Function(kSetSliderInterval, kAccessPrivate),                        // 23
          Function(kGetAnimationValueDisplayMin, kAccessPrivate),              // 24
          Function(kGetAnimationValueDisplayMax, kAccessPrivate),              // 25
          Function(kGetAnimationValueInternalMin, kAccessPrivate),             // 26
          Function(kGetAnimationValueInternalMax, kAccessPrivate),             // 27
      });
}
