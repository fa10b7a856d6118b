/*
 * Declares the script-facing surface of the character library: the properties that live on the
 * library entity and the typed references through which other code calls its functions. A caller
 * obtains the library entity and reads or writes a property on it, or passes one of the function
 * references to a call together with matching arguments. The lists, debug and level-of-detail
 * references and switches are thereby state shared by the characters, which add, remove or test
 * themselves there. The signature text beside a reference must agree with the member function it
 * binds.
 */
#pragma once
// characterlib: the character library (module 26). It registers the
// enumerations character scripts share, holds the registries of character
// definitions, heroes and characters and a few global switches, and offers
// the functions for player lookup, combo-item comparison, dodge headings and
// ragdoll velocity work. Other modules call its functions through these
// references and read its properties through these declarations.
#include "game/gamemodules.h"

// The type is passed to its own base as the template argument, so the Property and Functions
// helpers taken from it belong to this module and cannot be mixed up with those of another module.
// Users reach the entity holding the values through CharacterLib::GetLibraryEntity().
struct CharacterLib : ScriptModule<CharacterLib> {};

namespace characterlib {

// The trailing numbers give the order of the declarations, starting at 0. The objects are extern,
// so including this header creates no second copy of a property description.
extern const CharacterLib::Property<int32_t> kCharacterSetting;           // 0
extern const CharacterLib::Property<int32_t> kNumCharacterBones;          // 1
extern const CharacterLib::Property<int32_t> kNumHeadBones;               // 2
extern const CharacterLib::Property<float> kCharacterGravity;             // 3
// A character root uses its character type directly as an index into this list, so the position of
// a definition matters: type 3 takes the entry at index 3. Changing the order changes which
// definition a placed character gets.
extern const CharacterLib::Property<ScriptList<EntityRef>> kCharacterDefList;        // 4
extern const CharacterLib::Property<ScriptList<EntityRef>> kPlayableCharacterList;  // 5
// A character root appends itself when its active state starts, after checking that it isn't in
// the list yet, and erases itself when it becomes a place holder or is deinitialised.
extern const CharacterLib::Property<ScriptList<EntityRef>> kCharacterList;          // 6
extern const CharacterLib::Property<EntityRef> kCharacterDebugData;      // 7
extern const CharacterLib::Property<EntityRef> kCharacterLodCtrl;        // 8
extern const CharacterLib::Property<EntityRef> kCharacterSpecialDef;     // 9
// While this is set, the root's health function returns for a hero before it subtracts the damage.
extern const CharacterLib::Property<bool> kPlayableCharactersInvulnerable;  // 10
extern const CharacterLib::Property<bool> kAllAbilitiesUnlocked;         // 11
extern const CharacterLib::Property<bool> kInRageMode;                   // 12
// The heroes increase this once per frame in their active state. The one that brings it to 2 sets
// it back to 0 and starts the cloth simulation.
extern const CharacterLib::Property<int32_t> kPlayableUpdateCount;       // 13
extern const CharacterLib::Property<int32_t> kSpareIndex;                // 14
extern const CharacterLib::Property<bool> kSpareFlag;                    // 15
extern const CharacterLib::Property<int32_t> kNextAttackId;              // 16

using ComboList = ScriptList<ComboItemStruct>;

// Results travel through the leading ScriptReply parameter instead of a C++ return value;
// functions without that parameter answer nothing.
struct CharacterFunctions : CharacterLib::Functions<CharacterFunctions> {
  void ComboItem2ShortText(ScriptReply<ScriptText> out, int32_t iItem, ScriptText sExtra);
  void IsCharacterTheSignedInPlayer(ScriptReply<bool> out, EntityRef eCharacterRoot);
  void IsCharacterTheSignedInPlayerOrSinglePlayer(ScriptReply<bool> out, EntityRef eCharacterRoot);
  void GetSignedInCharacterRoot(ScriptReply<EntityRef> out);
  void GetGoodDodgeHeading(ScriptReply<float> out, EntityRef eAttacker, EntityRef eDodger);
  void CompareComboStructLists(ScriptReply<bool> out, ComboList List1, ComboList List2);
  void CompareComboItems(ScriptReply<bool> out, ComboItemStruct sItem1, ComboItemStruct sItem2);
  // The root also calls this with a null entity when a hero is deinitialised, which empties the
  // slot for that playable id.
  void RegisterPlayableCharacter(int32_t iPlayableId, EntityRef eCharacterRoot);
  void GetPlayableCharacter(ScriptReply<EntityRef> out, int32_t iPlayableId);
  void GetRagdollMeanVelocity(ScriptReply<Vector> out, EntityRef eRagdoll);
  void SetRagdollMeanVelocity(EntityRef eRagdoll, Vector vVelocity);
  void SetRagdollMeanImpuls(EntityRef eRagdoll, Vector vVelocity);
  void RotateAndScaleRagdollVelocity(EntityRef eRagdoll, float nRotateY, float nScale);
  void ScaleRagdollBoneVelocities(EntityRef eRagdoll, float nScale);
  void SetRagdollBoneAngularVelocity(EntityRef eBone, Vector vVelocity);
  void SetRagdollAngularVelocity(EntityRef eRagdoll, EntityRef eCenterBone, Vector vAngularVelocity);
  void ComboEnginePropertyExposed(ScriptReply<bool> out, ScriptText s);
  void GetCharacterRootFromCollisionActor(ScriptReply<EntityRef> out, EntityRef eActor);
  void GetRagdollMass(ScriptReply<float> out, EntityRef eRagdoll);
  void GetUniqueAttackId(ScriptReply<int32_t> out);
  void DebugAnnotateCharacter(Vector vPos, Quat qOrient, int32_t iCharacterType);
};

using C = CharacterFunctions;
// In the signature text the reply parameter appears as the type after the closing parenthesis, not
// as an argument. GetRagdollMass, for example, takes a float reply and an entity in C++ and reads
// "(eRagdoll:entity):number" here. A changed parameter has to be changed in both places.
constexpr ScriptFunctionRef<&C::ComboItem2ShortText> kComboItem2ShortText{"ComboItem2ShortText(iItem:integer,sExtra:string):string"};
constexpr ScriptFunctionRef<&C::IsCharacterTheSignedInPlayer> kIsCharacterTheSignedInPlayer{"IsCharacterTheSignedInPlayer(eCharacterRoot:entity):truth"};
constexpr ScriptFunctionRef<&C::IsCharacterTheSignedInPlayerOrSinglePlayer> kIsCharacterTheSignedInPlayerOrSinglePlayer{"IsCharacterTheSignedInPlayerOrSinglePlayer(eCharacterRoot:entity):truth"};
constexpr ScriptFunctionRef<&C::GetSignedInCharacterRoot> kGetSignedInCharacterRoot{"GetSignedInCharacterRoot():entity"};
constexpr ScriptFunctionRef<&C::GetGoodDodgeHeading> kGetGoodDodgeHeading{"GetGoodDodgeHeading(eAttacker:entity,eDodger:entity):number"};
constexpr ScriptFunctionRef<&C::CompareComboStructLists> kCompareComboStructLists{"CompareComboStructLists(List1:list(comboitemstruct),List2:list(comboitemstruct)):truth"};
constexpr ScriptFunctionRef<&C::CompareComboItems> kCompareComboItems{"CompareComboItems(sItem1:comboitemstruct,sItem2:comboitemstruct):truth"};
constexpr ScriptFunctionRef<&C::RegisterPlayableCharacter> kRegisterPlayableCharacter{"RegisterPlayableCharacter(iPlayableId:integer,eCharacterRoot:entity)"};
constexpr ScriptFunctionRef<&C::GetPlayableCharacter> kGetPlayableCharacter{"GetPlayableCharacter(iPlayableId:integer):entity"};
constexpr ScriptFunctionRef<&C::GetRagdollMeanVelocity> kGetRagdollMeanVelocity{"GetRagdollMeanVelocity(eRagdoll:entity):vector"};
constexpr ScriptFunctionRef<&C::SetRagdollMeanVelocity> kSetRagdollMeanVelocity{"SetRagdollMeanVelocity(eRagdoll:entity,vVelocity:vector)"};
constexpr ScriptFunctionRef<&C::SetRagdollMeanImpuls> kSetRagdollMeanImpuls{"SetRagdollMeanImpuls(eRagdoll:entity,vVelocity:vector)"};
constexpr ScriptFunctionRef<&C::RotateAndScaleRagdollVelocity> kRotateAndScaleRagdollVelocity{"RotateAndScaleRagdollVelocity(eRagdoll:entity,nRotateY:number,nScale:number)"};
constexpr ScriptFunctionRef<&C::ScaleRagdollBoneVelocities> kScaleRagdollBoneVelocities{"ScaleRagdollBoneVelocities(eRagdoll:entity,nScale:number)"};
constexpr ScriptFunctionRef<&C::SetRagdollBoneAngularVelocity> kSetRagdollBoneAngularVelocity{"SetRagdollBoneAngularVelocity(eBone:entity,vVelocity:vector)"};
constexpr ScriptFunctionRef<&C::SetRagdollAngularVelocity> kSetRagdollAngularVelocity{"SetRagdollAngularVelocity(eRagdoll:entity,eCenterBone:entity,vAngularVelocity:vector)"};
constexpr ScriptFunctionRef<&C::ComboEnginePropertyExposed> kComboEnginePropertyExposed{"ComboEnginePropertyExposed(s:string):truth"};
constexpr ScriptFunctionRef<&C::GetCharacterRootFromCollisionActor> kGetCharacterRootFromCollisionActor{"GetCharacterRootFromCollisionActor(eActor:entity):entity"};
constexpr ScriptFunctionRef<&C::GetRagdollMass> kGetRagdollMass{"GetRagdollMass(eRagdoll:entity):number"};
constexpr ScriptFunctionRef<&C::GetUniqueAttackId> kGetUniqueAttackId{"GetUniqueAttackId():integer"};
constexpr ScriptFunctionRef<&C::DebugAnnotateCharacter> kDebugAnnotateCharacter{"DebugAnnotateCharacter(vPos:vector,qOrient:quaternion,iCharacterType:integer)"};

// CHARACTER_COMBO_ENEMY_STATUS: matches every non-empty status.
const int32_t kEnemyStatusAny = -1;

}  // namespace characterlib
