#pragma once
// ProjectAnimationLib (module 3): the project's animation vocabulary (the
// animation enumerations and the counts that size the animation data tables)
// and the damage-pose rules that turn a hit reaction into the one the
// situation calls for. Other modules call its functions through these
// references, with the library entity as self; the member index of each is
// its place in the list below (member 10 is the root block).
#include "game/gamemodules.h"

struct ProjectAnimationLib : ScriptModule<ProjectAnimationLib> {};

namespace projectanimationlib {

// The counts, known by id only, in declaration order (read on the library
// entity, ProjectAnimationLib::GetLibraryEntity(), with PropertyOf).
extern const ProjectAnimationLib::Property<int32_t> kAnimationValueCount;  // 0 0xd505135a, 25 ANIMATION_VALUE values
extern const ProjectAnimationLib::Property<int32_t> kAnimationStateCount;  // 1 0x7316f171, 75 State IDs (0 to 74)
extern const ProjectAnimationLib::Property<int32_t> kConstant2;            // 2 0x07198103, 3 (nothing reads it)
extern const ProjectAnimationLib::Property<int32_t> kAnimationEnumCount;   // 3 0x81e817ff, 14 ANIMATION_ENUM values

// DAMAGE_POSE: 0 no pose, 1 to 28 the hit reactions.
const int32_t kDamagePoseCount = 29;

struct ProjectAnimationFunctions : ProjectAnimationLib::Functions<ProjectAnimationFunctions> {
  void IsUpperDamagePose(ScriptReply<bool> out, int32_t iDamagePose);                                       // 0
  void ConvertLightToHeavyDam(ScriptReply<int32_t> out, int32_t iInDamagePose);                             // 1
  void ConvertPoseToStunDam(ScriptReply<int32_t> out, int32_t iInDamagePose);                               // 2
  void ConvertHighToLowDam(ScriptReply<int32_t> out, int32_t iInDamagePose);                                // 3
  void ConvertLowToHighDam(ScriptReply<int32_t> out, int32_t iInDamagePose);                                // 4
  void SizeManipulateDamagePose(ScriptReply<int32_t> out, int32_t iPose, bool tAllowUpper, EntityRef eTarget);  // 5
  void HeightManipulateDamagePose(ScriptReply<int32_t> out, int32_t iPose, EntityRef eTarget, EntityRef eAttacker,
                                  float nHitHeight);                                                        // 6
  void DirectionManipulateDamage(ScriptReply<int32_t> out, int32_t iPose, EntityRef eAttacker, EntityRef eTarget);  // 7
  void AnimationEnumEnumName(ScriptReply<ScriptText> out, int32_t iAnimationEnum);                          // 8
  void AnimationActionEnumName(ScriptReply<ScriptText> out);                                                // 9
};

using PA = ProjectAnimationFunctions;
constexpr ScriptFunctionRef<&PA::IsUpperDamagePose> kIsUpperDamagePose{"IsUpperDamagePose(iDamagePose:integer):truth"};
constexpr ScriptFunctionRef<&PA::ConvertLightToHeavyDam> kConvertLightToHeavyDam{"ConvertLightToHeavyDam(iInDamagePose:integer):integer"};
constexpr ScriptFunctionRef<&PA::ConvertPoseToStunDam> kConvertPoseToStunDam{"ConvertPoseToStunDam(iInDamagePose:integer):integer"};
constexpr ScriptFunctionRef<&PA::ConvertHighToLowDam> kConvertHighToLowDam{"ConvertHighToLowDam(iInDamagePose:integer):integer"};
constexpr ScriptFunctionRef<&PA::ConvertLowToHighDam> kConvertLowToHighDam{"ConvertLowToHighDam(iInDamagePose:integer):integer"};
constexpr ScriptFunctionRef<&PA::SizeManipulateDamagePose> kSizeManipulateDamagePose{"SizeManipulateDamagePose(iPose:integer,tAllowUpper:truth,eTarget:entity):integer"};
constexpr ScriptFunctionRef<&PA::HeightManipulateDamagePose> kHeightManipulateDamagePose{"HeightManipulateDamagePose(iPose:integer,eTarget:entity,eAttacker:entity,nHitHeight:number):integer"};
constexpr ScriptFunctionRef<&PA::DirectionManipulateDamage> kDirectionManipulateDamage{"DirectionManipulateDamage(iPose:integer,eAttacker:entity,eTarget:entity):integer"};
constexpr ScriptFunctionRef<&PA::AnimationEnumEnumName> kAnimationEnumEnumName{"AnimationEnumEnumName(iAnimationEnum:integer):string"};
constexpr ScriptFunctionRef<&PA::AnimationActionEnumName> kAnimationActionEnumName{"AnimationActionEnumName():string"};

}  // namespace projectanimationlib
