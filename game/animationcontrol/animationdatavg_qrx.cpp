// AnimationDataVG (module 389): the animation data node of the game's
// characters. It keeps AnimationData's properties and members; the angle
// values get their own ranges (the debugger shows degrees, the data holds
// radians), and command_terminate empties the lists when the character is
// torn down.
#include "game/animationcontrol/animationdata_qrx.h"

namespace animationdatavg {

// ANIMATION_VALUE members with angle ranges.
enum AngleKind { kNoAngle, kFullAngle, kHeadAngle };
AngleKind AngleKindOf(int32_t iAnimationValue) {
  switch (iAnimationValue) {
    case 2:   // DIRECTION
    case 12:  // ANGLE_TO_TARGET
    case 13:  // VERTICAL_ANGLE_TO_TARGET
    case 16:  // TARGET_ANGLE_TO_YOU
      return kFullAngle;
    case 17:  // HEAD_ANGLE_TO_TARGET
    case 18:  // HEAD_VERTICAL_ANGLE_TO_TARGET
      return kHeadAngle;
    default:
      return kNoAngle;
  }
}

struct VGFunctions : AnimationDataVG::Functions<VGFunctions> {
  void GetAnimationValueDisplayMin(ScriptReply<float> out, int32_t iValue) {
    const AngleKind kind = AngleKindOf(iValue);
    out = kind == kFullAngle ? -180.0f : kind == kHeadAngle ? -90.0f : 0.0f;
  }
  void GetAnimationValueDisplayMax(ScriptReply<float> out, int32_t iValue) {
    const AngleKind kind = AngleKindOf(iValue);
    out = kind == kFullAngle ? 180.0f : kind == kHeadAngle ? 90.0f : 1.0f;
  }
  void GetAnimationValueInternalMin(ScriptReply<float> out, int32_t iValue) {
    const AngleKind kind = AngleKindOf(iValue);
    out = kind == kFullAngle ? -3.1415927f : kind == kHeadAngle ? -1.5707964f : 0.0f;
  }
  void GetAnimationValueInternalMax(ScriptReply<float> out, int32_t iValue) {
    const AngleKind kind = AngleKindOf(iValue);
    out = kind == kFullAngle ? 3.1415927f : kind == kHeadAngle ? 1.5707964f : 1.0f;
  }
};
using V = VGFunctions;
constexpr ScriptFunctionRef<&V::GetAnimationValueDisplayMin> kDisplayMin{"GetAnimationValueDisplayMin(iAnimationValue:integer):number"};
constexpr ScriptFunctionRef<&V::GetAnimationValueDisplayMax> kDisplayMax{"GetAnimationValueDisplayMax(iAnimationValue:integer):number"};
constexpr ScriptFunctionRef<&V::GetAnimationValueInternalMin> kInternalMin{"GetAnimationValueInternalMin(iAnimationValue:integer):number"};
constexpr ScriptFunctionRef<&V::GetAnimationValueInternalMax> kInternalMax{"GetAnimationValueInternalMax(iAnimationValue:integer):number"};

// The root repeats AnimationData's root locals (its handlers read them).
struct VGRoot : AnimationDataVG::Block<VGRoot> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL(bool, trest);
  void OnTerminate() {
    Property(animationdata::kValueList).Clear();
    Property(animationdata::kEnumList).Clear();
    Property(animationdata::kActionList).Clear();
    Property(animationdata::kEventList).Clear();
    Property(animationdata::kAnimList).Clear();
  }
};

}  // namespace animationdatavg

Script* RegisterAnimationDataVGScript(int moduleIndex) {
  using namespace animationdatavg;
  return RegisterScriptModule<AnimationDataVG>(
      ScriptModuleHeader("AnimationDataVG", moduleIndex).Base("Node").Parent("AnimationData"),
      {
          Override(RootBlock<VGRoot>()),
          Override(Function(kDisplayMin, kAccessPrivate)),   // 24
          Override(Function(kDisplayMax, kAccessPrivate)),   // 25
          Override(Function(kInternalMin, kAccessPrivate)),  // 26
          Override(Function(kInternalMax, kAccessPrivate)),  // 27
          On<&VGRoot::OnTerminate>(animationdata::kTerminate),                // 28
      });
}
