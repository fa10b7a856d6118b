#pragma once
// AnimationClass: the root of one kind of character's animation graph. It
// holds the class registry slot, the speed factor, the default and safety
// states, its states by State ID and its override states, and offers the
// editor's transition and disabled-state checks. AnimationClassVG adds the
// marked state groups per State ID, the reference character, the foot-step
// analysis and the slot diagnostic.
#include "game/gamemodules.h"

struct AnimationClass : ScriptModule<AnimationClass> {};
struct AnimationClassVG : ScriptModule<AnimationClassVG, AnimationClass> {};

namespace animationclass {

extern const AnimationClass::Property<int32_t> kSystemType;                      // 0 m_iAnimationSystemType
extern const AnimationClass::Property<int32_t> kClassId;                         // 1 m_iclassid
extern const AnimationClass::Property<float> kSpeedFactor;                       // 2 m_nspeedfactor
extern const AnimationClass::Property<EntityRef> kDefaultAnimState;              // 3 m_edefaultanimstate
extern const AnimationClass::Property<EntityRef> kSafetyAnimState;               // 4 m_esafetyanimstate
extern const AnimationClass::Property<bool> kTransitionIntegrityButton;          // 5 _btransitionintegrity
extern const AnimationClass::Property<bool> kDisabledTestButton;                 // 6 _bdisabledtest
extern const AnimationClass::Property<ScriptList<EntityRef>> kOverrideStatesList;  // 7 m_eoverridestateslist
extern const AnimationClass::Property<ScriptList<EntityRef>> kStateIdList;       // 8 m_estateidlist

extern const AnimationClassVG::Property<int32_t> kReferenceCharacterType;        // 9
extern const AnimationClassVG::Property<int32_t> kAnimationModelType;            // 10
extern const AnimationClassVG::Property<ScriptList<ScriptList<EntityRef>>> kMarkedStateGroupList;  // 11
extern const AnimationClassVG::Property<ScriptList<EntityRef>> kEmptyList;       // 12 _elist
extern const AnimationClassVG::Property<bool> kAutoFootStepsButton;              // 13
extern const AnimationClassVG::Property<ScriptList<EntityRef>> kAutoFootStepList;  // 14
extern const AnimationClassVG::Property<ScriptList<EntityRef>> kFootStepFragmentList;  // 15
extern const AnimationClassVG::Property<bool> k1mDebugButton;                    // 16

// The ids of the properties whose names no hash gives.
const uint32_t kSafetyAnimStateId = 0xe82df664u;
const uint32_t kStateIdListId = 0x22bacc95u;
const uint32_t kReferenceCharacterTypeId = 0x96289efeu;
const uint32_t kMarkedStateGroupListId = 0x20b3ab4bu;
const uint32_t kFootStepFragmentListId = 0x05e09f4fu;
const uint32_t k1mDebugButtonId = 0xca46b8d7u;

constexpr ScriptMessage<void(EntityRef)> kAddState{"command_add_state(eState:entity)"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetStateEntity{"command_get_state_entity(iStateID:integer):entity"};
constexpr ScriptMessage<void(bool)> kTestTransitionIntegrity{"command_test_trantision_integrity(tAutoSelect:truth)"};
constexpr ScriptMessage<void(bool)> kListDisabledStates{"command_list_disabled_states(tAutoSelect:truth)"};
constexpr ScriptMessage<EntityRef()> kGetReferenceCharacter{"command_get_reference_character:entity"};
constexpr ScriptMessage<EntityRef()> kGetReferenceChardef{"command_get_reference_chardef:entity"};
constexpr ScriptMessage<void(EntityRef)> kAddMarkedStateGroup{"command_add_Marked_state_group(eStateGroup:entity)"};

}  // namespace animationclass

// AnimationClassVG's "Model Type" (its property 10, OPPONENT_MODEL_TYPE), read
// by name by the character types.
const ScriptNamedProperty<int32_t> kAnimationClassModelType{"m_ianimationmodeltype:integer"};
