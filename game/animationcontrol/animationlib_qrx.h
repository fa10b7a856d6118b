/*
 * Declares the script interface of one module in three layers: typed handles for its properties, a
 * struct with the function bodies, and constexpr references that pair a body with its script
 * signature. A caller goes through a reference, as the play position nodes do with kFindAncestor,
 * and the call reaches the member function with the reply object in front of the script arguments.
 * The graph tests take the element under test, then the controller, then a bank, while the value,
 * enumeration, action and play position functions need the controller without a bank. The private
 * helpers return plain C++ values and stay behind the public functions.
 */
#pragma once
// AnimationLib: the library of the animation system. Its properties are the
// animation system's globals; its functions read and write a controller's
// animation values, enumerations, actions, forced state and play position,
// and evaluate criteria, states, state groups and transitions for a
// controller and a bank. Other modules call the functions through these
// references, with the AnimationLib entity as self; the member index of each
// is its place in the list below.
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"

// An empty tag: its purpose is to be the type argument that ties the Property handles and the
// Functions base below to this module and not to another.
struct AnimationLib : ScriptModule<AnimationLib> {};

namespace animationlib {

// The globals, in declaration order (read on AnimationLib's entity,
// AnimationLib::GetLibraryEntity(), with PropertyOf).
extern const AnimationLib::Property<ScriptList<EntityRef>> kAnimationClassList;  // 0 classes by class id
// The handles are extern because a const at namespace scope otherwise has internal linkage, which
// would give each including source file its own object. Their values come from a definition
// elsewhere, so another file's static initializer must not count on them being constructed yet.
extern const AnimationLib::Property<float> kVelocitySampleRate;                  // 1 0x118cb86c, 100
extern const AnimationLib::Property<float> kBlendCurveMarkLevel;                 // 2 0x51be0715, 0.96
extern const AnimationLib::Property<EntityRef> kAnimationVisualizationCtrl;     // 3
extern const AnimationLib::Property<EntityRef> kDebugAnimationGamepad;          // 4
extern const AnimationLib::Property<EntityRef> kDebugPanel;                     // 5
extern const AnimationLib::Property<int32_t> kAnimationLayerCount;              // 6 0x24496be1, 16
extern const AnimationLib::Property<int32_t> kBoneTypeCount;                    // 7 0x8becbc4b, 24
extern const AnimationLib::Property<int32_t> kJointTypeCount;                   // 8 0x70c1727e, 17

// The trailing numbers are the member indexes and start at 1, because index 0 belongs to the
// ProjectLib body in the reference list. FindAncestor is 6 here and the seventh reference below. A
// function inserted in the middle shifts the indexes after it, so both lists have to change
// together.
struct AnimationFunctions : AnimationLib::Functions<AnimationFunctions> {
  void AnimationCriteriaMet(ScriptReply<bool> out, EntityRef eCrit, EntityRef eCtrl, BankStruct sBank);       // 1
  void TransitionMet(ScriptReply<bool> out, EntityRef eTransition, EntityRef eCtrl, BankStruct sBank);        // 2
  void StateGroupCriteriaMet(ScriptReply<bool> out, EntityRef eGroup, EntityRef eCtrl, BankStruct sBank,
                             bool tTestParent);                                                                // 3
  // The reply is an entity here, while the tests around it reply with a truth. The ignore list is
  // passed by value, as a script argument, unlike the const reference that the private
  // AllCriteriaMet takes.
  void GetValidStateGroupTransition(ScriptReply<EntityRef> out, EntityRef eGroup, EntityRef eCtrl, BankStruct sBank,
                                    bool tFallBack, ScriptList<EntityRef> eStateIgnoreList);                 // 4
  void StateCriteriaMet(ScriptReply<bool> out, EntityRef eState, EntityRef eCtrl, BankStruct sBank);         // 5
  // The caller passes the entity to start from and the kind of node it looks for, such as
  // animationgraph::kStateNode. The play position nodes test the answer for null before they write
  // a property through it, and a new caller needs the same test.
  void FindAncestor(ScriptReply<EntityRef> out, EntityRef eSelf, int32_t iAnimationSystemType);               // 6
  void GetAnimationValue(ScriptReply<float> out, EntityRef eAnimationCtrl, int32_t iControlParam);            // 7
  void GetHeldAnimationValue(ScriptReply<float> out, EntityRef eAnimationCtrl, int32_t iControlParam);        // 8
  // Without a ScriptReply there is no result: the setters give the caller no sign of whether the
  // value was taken.
  void SetAnimationValue(EntityRef eAnimationCtrl, int32_t iControlParam, float nValue);                      // 9
  void SetAnimationForceAnim(EntityRef eAnimationCtrl, int32_t iAnimationStateId);                            // 10
  // Does by entity what the function before it does by integer id; the two have separate names and
  // signatures since the argument types differ.
  void SetAnimationForceAnimState(EntityRef eAnimationCtrl, EntityRef eAnimationState);                      // 11
  void GetAnimationEnum(ScriptReply<int32_t> out, EntityRef eAnimationCtrl, int32_t iEnum);                   // 12
  void SetAnimationEnum(EntityRef eAnimationCtrl, int32_t iEnum, int32_t iValue);                             // 13
  void IsAnimationActionPending(ScriptReply<bool> out, EntityRef eAnimationCtrl, int32_t iAction);            // 14
  void FireAnimationAction(EntityRef eAnimationCtrl, int32_t iAction);                                        // 15
  void UnfireAnimationAction(EntityRef eAnimationCtrl, int32_t iAction);                                      // 16
  void GetAnimationPlayPos(ScriptReply<float> out, EntityRef eAnimationCtrl);                                 // 17
  void SetAnimationPlayPos(EntityRef eAnimationCtrl, float nPlayPos);                                         // 18

private:
  // The helpers from here on have no ScriptFunctionRef and so no member index. They can be added,
  // removed or reordered without moving the numbers of the public functions.
  BankStruct ControllerBank(EntityRef eCtrl, int32_t index);
  EntityRef DataOf(EntityRef eCtrl);
  // The kind-specific test of a criterion (the negation is the caller's).
  bool CriteriaKindMet(EntityRef eCrit, EntityRef eCtrl, BankStruct sBank);
  bool AllCriteriaMet(const ScriptList<EntityRef>& criteria, EntityRef eCtrl, BankStruct sBank);
  bool EntryOnlyMet(EntityRef eCrit, BankStruct sBank);
  // Two results come back: the float through the pointer and a truth as the return value, so a
  // caller has to supply storage for the measure.
  bool PlayMeasure(EntityRef eCtrl, int32_t kind, float* measure);
  bool ForcedStateMet(EntityRef eCrit, EntityRef forced);
};

using A = AnimationFunctions;
// Member 0 is ProjectLib's body, registered under AnimationLib's name.
constexpr ScriptFunctionRef<&projectlib::ProjectFunctions::EnginePropertyExposed> kAnimationEnginePropertyExposed{"AnimationEnginePropertyExposed(s:string):truth"};
// The signature leaves out the reply parameter and states its type after the closing parenthesis:
// ScriptReply<bool> becomes :truth. Parameter names in the string need not match the C++ ones;
// eCtrl is written eCharacterAnimationCtrl here. C++ cannot see a parameter's name through a
// function pointer, so such a difference goes unnoticed by the compiler.
constexpr ScriptFunctionRef<&A::AnimationCriteriaMet> kAnimationCriteriaMet{"AnimationCriteriaMet(eCrit:entity,eCharacterAnimationCtrl:entity,sBank:bankstruct):truth"};
constexpr ScriptFunctionRef<&A::TransitionMet> kTransitionMet{"TransitionMet(eTransition:entity,eCharacterAnimationCtrl:entity,sBank:bankstruct):truth"};
constexpr ScriptFunctionRef<&A::StateGroupCriteriaMet> kStateGroupCriteriaMet{"StateGroupCriteriaMet(eGroup:entity,eCharacterAnimationCtrl:entity,sBank:bankstruct,tTestParent:truth):truth"};
constexpr ScriptFunctionRef<&A::GetValidStateGroupTransition> kGetValidStateGroupTransition{"GetValidStateGroupTransition(eGroup:entity,eCharacterAnimationCtrl:entity,sBank:bankstruct,tFallBack:truth,eStateIgnoreList:list(entity)):entity"};
constexpr ScriptFunctionRef<&A::StateCriteriaMet> kStateCriteriaMet{"StateCriteriaMet(eState:entity,eCharacterAnimationCtrl:entity,sBank:bankstruct):truth"};
constexpr ScriptFunctionRef<&A::FindAncestor> kFindAncestor{"FindAncestor(eSelf:entity,iAnimationSystemType:integer):entity"};
constexpr ScriptFunctionRef<&A::GetAnimationValue> kGetAnimationValue{"GetAnimationValue(eAnimationCtrl:entity,iControlParam:integer):number"};
constexpr ScriptFunctionRef<&A::GetHeldAnimationValue> kGetHeldAnimationValue{"GetHeldAnimationValue(eAnimationCtrl:entity,iControlParam:integer):number"};
// A string that ends at the closing parenthesis belongs to a function without a reply; float
// arguments are written as number and int32_t as integer.
constexpr ScriptFunctionRef<&A::SetAnimationValue> kSetAnimationValue{"SetAnimationValue(eAnimationCtrl:entity,iControlParam:integer,nValue:number)"};
constexpr ScriptFunctionRef<&A::SetAnimationForceAnim> kSetAnimationForceAnim{"SetAnimationForceAnim(eAnimationCtrl:entity,iAnimationStateId:integer)"};
constexpr ScriptFunctionRef<&A::SetAnimationForceAnimState> kSetAnimationForceAnimState{"SetAnimationForceAnimState(eAnimationCtrl:entity,eAnimationState:entity)"};
constexpr ScriptFunctionRef<&A::GetAnimationEnum> kGetAnimationEnum{"GetAnimationEnum(eAnimationCtrl:entity,iEnum:integer):integer"};
constexpr ScriptFunctionRef<&A::SetAnimationEnum> kSetAnimationEnum{"SetAnimationEnum(eAnimationCtrl:entity,iEnum:integer,iValue:integer)"};
constexpr ScriptFunctionRef<&A::IsAnimationActionPending> kIsAnimationActionPending{"IsAnimationActionPending(eAnimationCtrl:entity,iAction:integer):truth"};
constexpr ScriptFunctionRef<&A::FireAnimationAction> kFireAnimationAction{"FireAnimationAction(eAnimationCtrl:entity,iAction:integer)"};
constexpr ScriptFunctionRef<&A::UnfireAnimationAction> kUnfireAnimationAction{"UnfireAnimationAction(eAnimationCtrl:entity,iAction:integer)"};
constexpr ScriptFunctionRef<&A::GetAnimationPlayPos> kGetAnimationPlayPos{"GetAnimationPlayPos(eAnimationCtrl:entity):number"};
// The last place in the list, index 18. A function appended after it leaves the existing indexes
// as they are.
constexpr ScriptFunctionRef<&A::SetAnimationPlayPos> kSetAnimationPlayPos{"SetAnimationPlayPos(eAnimationCtrl:entity,nPlayPos:number)"};

}  // namespace animationlib
