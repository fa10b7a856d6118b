// AnimationData (module 275): the animation values and enumerations of one
// controller, the actions and events of its cycle, its forced state, the
// feature switches and the saved settings of the animation debugger.
#include "game/animationcontrol/animationdata_qrx.h"

#include <cmath>
#include <cstdint>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationgraph.h"
#include "game/animationcontrol/animationlib_qrx.h"

namespace animationdata {

// Properties 0-15.
const AnimationData::Property<ScriptList<float>> kValueList{ScriptPropertyId{0x4f5e6f98u}, nullptr, nullptr, 3};  // 0 m_nvaluelist
const AnimationData::Property<ScriptList<int32_t>> kEnumList{"m_ienumlist:list(integer)", nullptr, nullptr, 3};  // 1 m_ienumlist
const AnimationData::Property<EntityRef> kForceAnimation{"m_eforceanimation:entity", nullptr, nullptr, 3};  // 2 m_eforceanimation
const AnimationData::Property<ScriptList<int32_t>> kActionList{"m_iactionlist:list(integer)", nullptr, nullptr, 3};  // 3 m_iactionlist
const AnimationData::Property<ScriptList<int32_t>> kEventList{"m_ieventlist:list(integer)", nullptr, nullptr, 3};  // 4 m_ieventlist
const AnimationData::Property<bool> kNoActionLayers{"m_tnoactionlayers:truth", "false", "control=truth|category=Features|caption=No Action Layers", 3};  // 5 m_tnoactionlayers
const AnimationData::Property<int32_t> kExceptFor{"m_texceptfor:integer", "0", "control=autoflags|category=Features|items=ACTION_LAYER_FLAG|caption=...except this:", 3};  // 6 m_texceptfor
const AnimationData::Property<bool> kNoOverrideLayers{"m_tnooverridelayers:truth", "false", "control=truth|category=Features|caption=No Override Layer", 3};  // 7 m_tnooverridelayers
const AnimationData::Property<bool> kForceLinearTransitions{ScriptPropertyId{0xa22e3954u}, "false", "control=truth|category=Features|caption=Force Linear Transitions", 3};  // 8 m_tforcelineartransitions
const AnimationData::Property<bool> kShowAnimSkeleton{ScriptPropertyId{0xcae88c28u}, "false", "control=truth|category=Features|caption=Show Anim Skeleton", 3};  // 9 m_tshowanimskeleton
const AnimationData::Property<bool> kShowRagdollSkeleton{ScriptPropertyId{0x9deed510u}, "false", "control=truth|category=Features|caption=Show Ragdoll Skeleton", 3};  // 10 m_tshowragdollskeleton
const AnimationData::Property<bool> kDebugEnable{"m_tdebugenable:truth", "false", "control=truth|category=Animation debugger|caption=Enable testbed?", 3};  // 11 m_tdebugenable
const AnimationData::Property<int32_t> kAnimationDebugVisualization{"m_ianimationdebugvisualization:integer", "0", "control=autodropdown|items=ANIMATION_DEBUG_VISUALIZATIONS|category=Animation debugger|caption=Realtime Visualization", 3};  // 12 m_ianimationdebugvisualization
const AnimationData::Property<bool> kOverridePlayPos{"m_toverrideplaypos:truth", nullptr, "control=truth|category=Animation debugger|caption=PLAY_POS|subcategory=Playpos", 3};  // 13 m_toverrideplaypos
const AnimationData::Property<float> kPlayPos{"m_nplaypos:number", nullptr, "control=slider|min=0.0|max=1.0|category=Animation debugger|caption= |subcategory=Playpos", 3};  // 14 m_nplaypos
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
const AnimationData::Property<bool> kLeftStickPolar{"_tleftstickpolar:truth", "false", "control=truth|category=GamePad Mapping|subcategory=Left stick|caption=Polar?", 0};  // 76 _tleftstickpolar
const AnimationData::Property<int32_t> kLeftStickPolarAngle{"_ileftstickpolarangle:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Left stick|caption=Angle", 0};  // 77 _ileftstickpolarangle
const AnimationData::Property<float> kLeftStickPolarAngleMin{"_nleftstickpolaranglemin:number", "-3.141593", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Angle min", 0};  // 78 _nleftstickpolaranglemin
const AnimationData::Property<float> kLeftStickPolarAngleMax{"_nleftstickpolaranglemax:number", "3.141593", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Angle max", 0};  // 79 _nleftstickpolaranglemax
const AnimationData::Property<int32_t> kLeftStickPolarStrength{"_ileftstickpolarstrength:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Left stick|caption=Strength", 0};  // 80 _ileftstickpolarstrength
const AnimationData::Property<float> kLeftStickPolarStrengthMin{"_nleftstickpolarstrengthmin:number", "0.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Strength min", 0};  // 81 _nleftstickpolarstrengthmin
const AnimationData::Property<float> kLeftStickPolarStrengthMax{"_nleftstickpolarstrengthmax:number", "1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Strength max", 0};  // 82 _nleftstickpolarstrengthmax
const AnimationData::Property<int32_t> kLeftStickX{"_ileftstick_x:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Left stick|caption=X", 0};  // 83 _ileftstick_x
const AnimationData::Property<float> kLeftStickRightValue{"_nleftstickrightvalue:number", "1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Right value", 0};  // 84 _nleftstickrightvalue
const AnimationData::Property<float> kLeftStickLeftValue{"_nleftstickleftvalue:number", "-1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Left value", 0};  // 85 _nleftstickleftvalue
const AnimationData::Property<int32_t> kLeftStickY{"_ileftstick_y:integer", nullptr, "control=autodropdown|items=ANIMATION_VALUE|category=GamePad Mapping|subcategory=Left stick|caption=Y", 0};  // 86 _ileftstick_y
const AnimationData::Property<float> kLeftStickForwardValue{"_nleftstickforwardvalue:number", "1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Forward value", 0};  // 87 _nleftstickforwardvalue
const AnimationData::Property<float> kLeftStickBackValue{"_nleftstickbackvalue:number", "-1.000000", "control=string|category=GamePad Mapping|subcategory=Left stick|caption=Back value", 0};  // 88 _nleftstickbackvalue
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
const AnimationData::Property<ScriptList<EntityRef>> kEmptyList{"_elist:list(entity)", nullptr, nullptr, 0};  // 103 _elist
const AnimationData::Property<ScriptList<bool>> kValueSelected{"_tvalueselected:list(truth)", nullptr, nullptr, 0};  // 104 _tvalueselected
const AnimationData::Property<ScriptList<int32_t>> kCurrentValueList{"_icurrentvaluelist:list(integer)", nullptr, nullptr, 0};  // 105 _icurrentvaluelist
const AnimationData::Property<ScriptList<int32_t>> kLastValueList{"_ilastvaluelist:list(integer)", nullptr, nullptr, 0};  // 106 _ilastvaluelist
const AnimationData::Property<ScriptList<bool>> kEnumSelected{"_tenumselected:list(truth)", nullptr, nullptr, 0};  // 107 _tenumselected
const AnimationData::Property<ScriptList<int32_t>> kCurrentEnumList{"_icurrentenumlist:list(integer)", nullptr, nullptr, 0};  // 108 _icurrentenumlist
const AnimationData::Property<ScriptList<int32_t>> kLastEnumList{"_ilastenumlist:list(integer)", nullptr, nullptr, 0};  // 109 _ilastenumlist
const AnimationData::Property<bool> kDebugActive{ScriptPropertyId{0x5e6cc1a4u}, nullptr, nullptr, 0};  // 110 _tdebugactive
const AnimationData::Property<bool> kSeparatorLine{"_t:truth", nullptr, "control=drawline|name=ANIMATION TESTBED", 0};  // 111 _t
const AnimationData::Property<int32_t> kReserved{ScriptPropertyId{0x5994dc11u}, nullptr, nullptr, 0};  // 112 _ireserved
const AnimationData::Property<int32_t> kLastVisualization{ScriptPropertyId{0x41593990u}, "-1", nullptr, 0};  // 113 _ilastvisualization

// ProjectAnimationLib (module 3) keeps the counts in nameless records, read
// by their ids: g_iAnimationValueCount (its first property) and
// g_iAnimationEnumCount (its fourth).
int32_t AnimationValueCount() {
  return NamedPropertyRef<int32_t>(GetLibraryEntityByModuleIndex(3), 0xd505135au, true).Get();
}
int32_t AnimationEnumCount() {
  return NamedPropertyRef<int32_t>(GetLibraryEntityByModuleIndex(3), 0x81e817ffu, true).Get();
}

namespace {

// Every entry of the list becomes value, count entries long.
template <typename T>
void Refill(const ScriptList<T>& list, int32_t count, const T& value) {
  list.Clear();
  for (int32_t i = 0; i < count; ++i) list.PushBack(value);
}

}  // namespace

// The debugger's state (block 7): entered by debug_initialize and never
// left; command_debug_update is live only here.
struct StateDebug : AnimationData::Block<StateDebug> {
  SCRIPT_LOCAL(int32_t, isize);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, estate);
  SCRIPT_LOCAL(Vector, vstickpolar);
  SCRIPT_LOCAL_NAMED(Vector, vstickpolar2, "vstickpolar");
  SCRIPT_LOCAL(bool, tchanged);
  SCRIPT_LOCAL_NAMED(EntityRef, estate2, "estate");
  // The debugger's update ("Character body 5" writes it).
  void OnDebugUpdate() {}
};

struct Root : AnimationData::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL(bool, trest);
  void OnButtonReset();
  void OnInitializeLocal();
  void OnDebugInitialize();
  // The editor panel ("Character body 5" writes it).
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {}
};

// --- The debugger's start-up: the lists sized by the enumerations, the
// saved slots loaded.

void D::InitDebugger() {
  const int32_t values = AnimationValueCount();
  const int32_t enums = AnimationEnumCount();
  if (Property(kValueList).Size() != values) Refill(Property(kValueList).Get(), values, 0.0f);
  if (Property(kEnumList).Size() != enums) Refill(Property(kEnumList).Get(), enums, int32_t{0});
  if (Property(kValueSelected).Size() != values) {
    Refill(Property(kValueSelected).Get(), values, false);
    for (int32_t k = 0; k < kSlotCount; ++k) HANDLER_CALL(kCheckValue, k, Property(kValueSlots[k].what).Get());
    for (int32_t k = 0; k < kSlotCount; ++k) {
      HANDLER_CALL(kLoadValue, Property(kValueSlots[k].select).Get(), k, Property(kValueSlots[k].value).Get());
    }
  }
  if (Property(kEnumSelected).Size() != enums) {
    Refill(Property(kEnumSelected).Get(), enums, false);
    for (int32_t k = 0; k < kSlotCount; ++k) HANDLER_CALL(kCheckEnum, k, Property(kEnumSlots[k].what).Get());
    for (int32_t k = 0; k < kSlotCount; ++k) {
      HANDLER_CALL(kLoadEnum, Property(kEnumSlots[k].select).Get(), k, Property(kEnumSlots[k].value).Get());
    }
  }
}

void D::LoadEnum(bool tSelected, int32_t iIndex, int32_t iValue) {
  if (iIndex >= Property(kCurrentEnumList).Size() || !tSelected) return;
  const int32_t id = Property(kCurrentEnumList)[iIndex];
  Property(kEnumSelected)[id] = true;
  Property(kEnumList)[id] = iValue;
}

void D::LoadValue(bool tSelected, int32_t iIndex, float nValue) {
  if (iIndex >= Property(kCurrentValueList).Size() || !tSelected) return;
  const int32_t id = Property(kCurrentValueList)[iIndex];
  Property(kValueSelected)[id] = true;
  Property(kValueList)[id] = nValue;
}

// A slot's member joins the occupied prefix when it is the first free slot;
// none (0 for values) at an occupied slot frees it. An id outside the
// enumeration (a saved slot of another project's list) is taken as none, so
// it never indexes the lists.
void D::CheckValue(ScriptReply<bool> out, int32_t iIndex, int32_t iThis) {
  const int32_t n = Property(kCurrentValueList).Size();
  const bool none = iThis <= 0 || iThis >= AnimationValueCount();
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
  const int32_t n = Property(kCurrentEnumList).Size();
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
  const double power = std::pow(static_cast<double>(i), static_cast<double>(iPow));
  const bool fits = power > -2147483649.0 && power < 2147483648.0;
  out = fits ? static_cast<int32_t>(power) : INT32_MIN;
}

// The ranges of a value: the same for every value here (the project
// variant gives the angles their own).
void D::GetAnimationValueDisplayMin(ScriptReply<float> out, int32_t) { out = 0.0f; }
void D::GetAnimationValueDisplayMax(ScriptReply<float> out, int32_t) { out = 1.0f; }
void D::GetAnimationValueInternalMin(ScriptReply<float> out, int32_t) { out = 0.0f; }
void D::GetAnimationValueInternalMax(ScriptReply<float> out, int32_t) { out = 1.0f; }

// The debugger's per-update work and the editor panel ("Character body 5"
// writes these; registered here at their places).
void D::UpdateControls() {}
void D::HasChanged(ScriptReply<bool>) {}
void D::CheckValues() {}
void D::CheckEnums() {}
void D::UpdateSpecificValue(ScriptReply<bool>, ScriptList<ScriptPropertyInstance>, int32_t, int32_t, bool) {}
void D::UpdateSpecificEnum(ScriptReply<bool>, ScriptList<ScriptPropertyInstance>, int32_t, int32_t, bool) {}
void D::GetUnusedEnumString(ScriptReply<ScriptText>) {}
void D::GetUnusedValueString(ScriptReply<ScriptText>) {}
void D::UpdateValue(ScriptReply<bool>, ScriptList<ScriptPropertyInstance>, int32_t) {}
void D::UpdateEnum(ScriptReply<bool>, ScriptList<ScriptPropertyInstance>, int32_t) {}
void D::SetSliderInterval(ScriptList<ScriptPropertyInstance>, int32_t, int32_t) {}

// --- Blocks.

void Root::OnButtonReset() {
  const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty);
  const EntityRef animationClass = PropertyOf(parent, animationctrl::kAnimationClass);
  if (!animationClass.Get()) {
    FormLogLine("[AnimationData] Reset needs a parent animation controller with an animation class\n");
    return;
  }
  const EntityRef state = PropertyOf(animationClass, animationgraph::kDefaultState);
  HANDLER_SEND(parent, animationctrl::kForceAnimstateAlways, state, -1.0f, -1.0f);
}

void Root::OnInitializeLocal() {
  Property(kValueList).Clear();
  Property(kEnumList).Clear();
  Property(kAnimList).Clear();
  const int32_t layers = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kAnimationLayerCount);
  for (int32_t i = 0; i <= layers; ++i) Property(kAnimList).PushBack(Property(kEmptyList).Get());
  HANDLER_CALL(kInitDebugger);
  Property(kValueList)[0] = 1000000.0f;
}

void Root::OnDebugInitialize() {
  Property(kDebugActive) = false;
  HANDLER_ENTER_STATE(StateDebug);
}

const ScriptLocalDecl kInitDebuggerLocals[] = {{"i", "integer"}, {"i", "integer"}, {"i", "integer"}, {"i", "integer"}};
const ScriptLocalDecl kHasChangedLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kUpdateSpecificLocals[] = {
    {"tretval", "truth"}, {"ttruth", "truth"}, {"tbutton", "truth"}, {"twhat", "truth"}};
const ScriptLocalDecl kUnusedEnumLocals[] = {{"imask", "integer"}, {"s", "string"}, {"i", "integer"}};
const ScriptLocalDecl kUnusedValueLocals[] = {{"imask", "integer"}, {"s", "string"}, {"smid", "string"}, {"i", "integer"}};
const ScriptLocalDecl kUpdateLocals[] = {{"tretval", "truth"}, {"tshown", "truth"}};

}  // namespace animationdata

Script* RegisterAnimationDataScript(int moduleIndex) {
  using namespace animationdata;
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
