// characterlib: the character library (module 26): the character
// enumerations, the registries of definitions, heroes and characters, the
// global switches and the shared character functions.
#include "game/characters/characterlib_qrx.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "game/common/stublibraries.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"

namespace characterlib {

const CharacterLib::Property<int32_t> kCharacterSetting{"g_iCharacterSetting:integer", "1", nullptr, 3};
// Matches the CHARACTER_BONE_TYPE enumeration registered below, whose values run from 0 to 22
// without gaps. Adding a bone type means raising this default too.
const CharacterLib::Property<int32_t> kNumCharacterBones{"g_iNumCharacterBones:integer", "23", nullptr, 3};
// Likewise matches CHARACTER_HEAD_BONE_TYPES, with values 0 to 6. Those are a separate numbering:
// the neck is 1 in both, but the left clavicle is 3 here and 19 in the full set.
const CharacterLib::Property<int32_t> kNumHeadBones{"g_iNumHeadBones:integer", "7", nullptr, 3};
// Negative because y points up in this code, so gravity pulls towards smaller y.
const CharacterLib::Property<float> kCharacterGravity{"g_nCharacterGravity:number", "-9.820000", nullptr, 3};
const CharacterLib::Property<ScriptList<EntityRef>> kCharacterDefList{"g_eCharacterDefList:list(entity)", nullptr,
                                                                      nullptr, 3};
// Indexed by playable id rather than by order of registration, so it can hold empty slots for
// heroes that have not registered yet.
const CharacterLib::Property<ScriptList<EntityRef>> kPlayableCharacterList{"g_ePlayableCharacterList:list(entity)",
                                                                           nullptr, nullptr, 3};
const CharacterLib::Property<ScriptList<EntityRef>> kCharacterList{"g_eCharacterList:list(entity)", nullptr, nullptr, 3};
const CharacterLib::Property<EntityRef> kCharacterDebugData{"g_eCharacterDebugData:entity", nullptr, nullptr, 3};
const CharacterLib::Property<EntityRef> kCharacterLodCtrl{"g_eCharacterLodCtrl:entity", nullptr, nullptr, 3};
const CharacterLib::Property<EntityRef> kCharacterSpecialDef{"g_eCharacterSpecialDef:entity", nullptr, nullptr, 3};
const CharacterLib::Property<bool> kPlayableCharactersInvulnerable{"g_tPlayableCharactersInvulnerable:truth", "false",
                                                                   nullptr, 3};
const CharacterLib::Property<bool> kAllAbilitiesUnlocked{"g_tAllAbilitiesUnlocked:truth", "false", nullptr, 3};
const CharacterLib::Property<bool> kInRageMode{"g_tInRageMode:truth", "false", nullptr, 3};
const CharacterLib::Property<int32_t> kPlayableUpdateCount{"g_iPlayableUpdateCount:integer", "0", nullptr, 3};
const CharacterLib::Property<int32_t> kSpareIndex{"g_iSpareIndex:integer", "-1", nullptr, 3};
const CharacterLib::Property<bool> kSpareFlag{"g_tSpareFlag:truth", "false", nullptr, 3};
// The next id to hand out. Being a library property, it is shared by all callers of
// GetUniqueAttackId.
const CharacterLib::Property<int32_t> kNextAttackId{"_iNextAttackId:integer", "0", nullptr, 3};

// What the functions read of characters, player controllers, the player
// manager and collision nodes, by property name.
const ScriptNamedProperty<EntityRef> kPlayerCtrlOf{"m_ePlayerCtrl:entity"};
// The character type is stored on the definition, not on the character, so reading it takes two
// steps, and either one can come up empty.
const ScriptNamedProperty<EntityRef> kCharacterDefOf{"m_eCharacterDef:entity"};
// Preferred over the character itself as the source of a position; see CharacterGroundPosition.
const ScriptNamedProperty<EntityRef> kCharacterVisualOf{"m_eCharacterVisual:entity"};
// Together with the dodge enemy below, this decides whether an attack counts as aimed at a given
// dodger.
const ScriptNamedProperty<EntityRef> kAttackTargetOf{"m_eAttackTarget:entity"};
const ScriptNamedProperty<EntityRef> kDodgeEnemyOf{"m_eDodgeEnemy:entity"};
const ScriptNamedProperty<int32_t> kCharacterTypeOf{"m_icharactertype:integer"};
// The value 0 marks the signed-in player throughout these functions.
const ScriptNamedProperty<int32_t> kPlayerInputIdOf{"m_iPlayerInputId:integer"};
const ScriptNamedProperty<EntityRef> kCharacterRootOf{"m_eCharacterRoot:entity"};
const ScriptNamedProperty<EntityRef> kCollisionOwnerOf{"m_eCollisionOwner:entity"};

// The one mode in which IsCharacterTheSignedInPlayerOrSinglePlayer looks at the input id instead
// of the character type.
const int32_t kGameModeCoop = 3;
// Indexed directly by the CHARACTER_COMBO_ITEM values 0 to 16, so the order must follow that
// enumeration. Each entry must contain exactly one %s, because the formatting call supplies
// exactly one string.
const char* const kShortTexts[] = {"[none%s]", "[F%s]",      "[F1h%s]",     "[F2h%s]",   "[H%s]",       "[H1h%s]",
                                   "[H2h%s]",  "[bull%s]",   "[sidestep%s]", "[gren%s]", "[elec%s]",    "[dodge%s]",
                                   "[block%s]", "[counter%s]", "[throw%s]",  "[fatality%s]", "[Kick%s]"};
// Taken from the array, 17 at present, so the range check follows when an entry is added.
const int32_t kShortTextCount = static_cast<int32_t>(sizeof(kShortTexts) / sizeof(kShortTexts[0]));

// Builds the label for a combo item with the extra text placed inside the brackets: item 7 with
// "+" gives "[bull+]". An item outside the table gives "[]" instead of reading past the array.
void CharacterFunctions::ComboItem2ShortText(ScriptReply<ScriptText> out, int32_t iItem, ScriptText sExtra) {
  if (iItem < 0 || iItem >= kShortTextCount) {
    out = "[]";
    return;
  }
  const char* pattern = kShortTexts[iItem];
  // First pass: with a null buffer and size 0, snprintf writes nothing and returns the length
  // needed. sExtra is an argument and not the pattern, so a percent sign in it is copied
  // literally.
  const int length = std::snprintf(nullptr, 0, pattern, sExtra.CStr());
  // One more byte for the terminator: "[F1h+]" has 6 characters and needs 7 bytes. A negative
  // result, which signals a formatting error, is treated as length 0 so that the size never wraps.
  std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
  std::snprintf(text.data(), text.size(), pattern, sExtra.CStr());
  out = ScriptText(text.data());
}

// True when the character has a player controller whose input id is 0. An empty character or one
// without a controller, such as an enemy, answers false.
void CharacterFunctions::IsCharacterTheSignedInPlayer(ScriptReply<bool> out, EntityRef eCharacterRoot) {
  const EntityRef control = eCharacterRoot.Get() ? PropertyOf(eCharacterRoot, kPlayerCtrlOf).Get() : EntityRef();
  // The controller is tested first, so the input id is not read from an empty reference.
  out = control.Get() && PropertyOf(control, kPlayerInputIdOf).Get() == 0;
}

// The test depends on the game mode. In coop the controller has to be the signed-in one; in other
// modes a character of type 0 or 1 is enough, and its controller is not looked at.
void CharacterFunctions::IsCharacterTheSignedInPlayerOrSinglePlayer(ScriptReply<bool> out, EntityRef eCharacterRoot) {
  int32_t mode = 0;
  HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
  if (mode == kGameModeCoop) {
    bool signedIn = false;
    HANDLER_CALL_FOR(signedIn, kIsCharacterTheSignedInPlayer, eCharacterRoot);
    out = signedIn;
    return;
  }
  const EntityRef definition = eCharacterRoot.Get() ? PropertyOf(eCharacterRoot, kCharacterDefOf).Get() : EntityRef();
  // The fallback -1 matches neither accepted type, so a character without a definition answers
  // false.
  const int32_t type = definition.Get() ? PropertyOf(definition, kCharacterTypeOf).Get() : -1;
  out = eCharacterRoot.Get() && (type == 0 || type == 1);
}

// The reverse of IsCharacterTheSignedInPlayer: it starts from the player manager's controllers and
// finds the character. The reply is empty when there is no manager or no match.
void CharacterFunctions::GetSignedInCharacterRoot(ScriptReply<EntityRef> out) {
  out = EntityRef();
  const EntityRef manager = playerlib::PlayerManagerEntity();
  if (!manager.Get()) return;
  const ScriptList<EntityRef> controls = PropertyOf(manager, playermanager::kPlayerCtrlList);
  for (int32_t i = 0; i < controls.Size(); ++i) {
    const EntityRef control = controls[i];
    // Skips empty list entries before their input id is read.
    if (!control.Get() || PropertyOf(control, kPlayerInputIdOf).Get() != 0) continue;
    const EntityRef root = PropertyOf(control, kCharacterRootOf);
    // A signed-in controller may have no character at the moment; the search then goes on to the
    // remaining controllers instead of ending.
    if (!root.Get()) continue;
    out = root;
    return;
  }
}

// The ground-plane position of a character: its visual's, else its own.
Vector CharacterGroundPosition(const CharacterFunctions& f, EntityRef character) {
  // The visual can stand apart from the character's own node, so its position is used when there
  // is one.
  const EntityRef visual = f.PropertyOf(character, kCharacterVisualOf);
  const Vector at = f.PropertyOf(visual.Get() ? visual : character, kWorldPosProperty);
  // Dropping y makes the difference of two such positions horizontal, so standing on stairs or a
  // ledge does not affect a dodge heading.
  return Vector(at.x, 0.0f, at.z);
}

// Picks a dodge direction and returns it as a heading. With the dodger at the origin and the
// attacker at (0, 0, 5), the unit direction is (0, 0, 1); an aimed-at dodger goes to (-1, 0, 0),
// sideways, and a bystander to (0, 0, -1), straight back.
void CharacterFunctions::GetGoodDodgeHeading(ScriptReply<float> out, EntityRef eAttacker, EntityRef eDodger) {
  // Attacker minus dodger, so the vector points from the dodger towards the attacker. This is why
  // the bystander's case below has to negate it.
  const Vector apart = CharacterGroundPosition(*this, eAttacker) - CharacterGroundPosition(*this, eDodger);
  // Two characters on the same spot have no direction between them; the zero vector is used
  // instead of normalizing a zero length.
  const Vector toDodge = apart.LengthSquared() > 0.0f ? apart.GetNormalized() : Vector(0.0f, 0.0f, 0.0f);
  // The dodger must be non-empty: an attacker without a target holds an empty reference, and two
  // empty references would otherwise compare as equal.
  const bool aimedAt = eDodger.Get() && (PropertyOf(eAttacker, kAttackTargetOf).Get().Get() == eDodger.Get() ||
                                         PropertyOf(eAttacker, kDodgeEnemyOf).Get().Get() == eDodger.Get());
  // Sideways for the one the attack aims at (the direction crossed with
  // up), straight away for anyone else.
  const Vector direction = aimedAt ? Vector(-toDodge.z, 0.0f, toDodge.x) : toDodge * -1.0f;
  float heading = 0.0f;
  HANDLER_CALL_FOR(heading, mathlib::kToHeading, direction);
  out = heading;
}

// Items match when they are the same move and their enemy status masks share at least one bit.
// Masks 5 (stunned and attacking) and 4 (attacking) match, 5 and 2 (prone) do not. The ANY value
// -1 has all bits set and matches any mask except 0; a mask of 0 matches nothing, not even another
// 0.
void CharacterFunctions::CompareComboItems(ScriptReply<bool> out, ComboItemStruct sItem1, ComboItemStruct sItem2) {
  out = sItem1.iComboItem().Get() == sItem2.iComboItem().Get() &&
        (sItem1.iEnemyStatusFlags().Get() & sItem2.iEnemyStatusFlags().Get()) != 0;
}

// Compares position by position, so the same items in another order do not match. Lists of
// different length fail at once, which also keeps the shared index valid for both; two empty lists
// are equal.
void CharacterFunctions::CompareComboStructLists(ScriptReply<bool> out, ComboList List1, ComboList List2) {
  if (List1.Size() != List2.Size()) {
    out = false;
    return;
  }
  bool all = true;
  for (int32_t i = 0; i < List1.Size(); ++i) {
    bool same = false;
    HANDLER_CALL_FOR(same, kCompareComboItems, List1[i].Get(), List2[i].Get());
    // Collects the result without leaving the loop early, so all pairs are compared even after a
    // mismatch.
    all = all && same;
  }
  out = all;
}

// Stores the character in the slot of its playable id, replacing any earlier holder. Passing an
// empty reference clears the slot. Negative ids are ignored, as they cannot be an index.
void CharacterFunctions::RegisterPlayableCharacter(int32_t iPlayableId, EntityRef eCharacterRoot) {
  if (iPlayableId < 0) return;
  const ScriptList<EntityRef> heroes = Property(kPlayableCharacterList);
  // Grows the list just far enough and never shrinks it: id 2 on an empty list makes the size 3,
  // so heroes can register in any order.
  if (heroes.Size() < iPlayableId + 1) heroes.Resize(iPlayableId + 1);
  heroes[iPlayableId] = eCharacterRoot;
}

// Counterpart of RegisterPlayableCharacter. An id that is negative or beyond the list gives an
// empty reference, the same answer as a slot nobody has filled, so callers need just one test.
void CharacterFunctions::GetPlayableCharacter(ScriptReply<EntityRef> out, int32_t iPlayableId) {
  const ScriptList<EntityRef> heroes = Property(kPlayableCharacterList);
  out = iPlayableId >= 0 && iPlayableId < heroes.Size() ? heroes[iPlayableId].Get() : EntityRef();
}

// --- Ragdolls: an articulated body's part actors, first to last.

void CharacterFunctions::GetRagdollMeanVelocity(ScriptReply<Vector> out, EntityRef eRagdoll) {
  // Averages over parts, not over mass: velocities of (2, 0, 0) and (4, 0, 0) give (3, 0, 0)
  // however heavy the two parts are. The result is therefore not the velocity of the centre of
  // mass.
  const ScriptList<EntityRef> parts = PropertyOf(eRagdoll, kActorsProperty);
  Vector sum(0.0f, 0.0f, 0.0f);
  for (int32_t i = 0; i < parts.Size(); ++i) sum = sum + PropertyOf(parts[i].Get(), kLinearVelocityProperty).Get();
  // With no parts the zero sum is returned as it is, which avoids dividing by zero.
  out = parts.Size() > 0 ? sum * (1.0f / static_cast<float>(parts.Size())) : sum;
}

// Gives each part the same linear velocity instead of shifting the mean, so differences between
// the limbs are lost. Angular velocities are left as they were.
void CharacterFunctions::SetRagdollMeanVelocity(EntityRef eRagdoll, Vector vVelocity) {
  const ScriptList<EntityRef> parts = PropertyOf(eRagdoll, kActorsProperty);
  for (int32_t i = 0; i < parts.Size(); ++i) PropertyOf(parts[i].Get(), kLinearVelocityProperty) = vVelocity;
}

// Unlike SetRagdollMeanVelocity this adds to the present motion, so the limbs keep their
// differences in speed.
void CharacterFunctions::SetRagdollMeanImpuls(EntityRef eRagdoll, Vector vVelocity) {
  const ScriptList<EntityRef> parts = PropertyOf(eRagdoll, kActorsProperty);
  for (int32_t i = 0; i < parts.Size(); ++i) {
    const EntityRef part = parts[i];
    // An impulse changes velocity by impulse divided by mass, so multiplying by the part's own
    // mass gives heavy and light parts the same change: mass 5 and velocity 2 give an impulse of
    // 10, which adds 2.
    HANDLER_SEND(part, kApplyImpulseMessage, vVelocity * PropertyOf(part, kMassProperty).Get());
  }
}

// Turns the ragdoll's direction of travel about the vertical axis and scales its speed. The
// vertical part of each velocity is scaled but not turned, and angular velocity is not touched.
void CharacterFunctions::RotateAndScaleRagdollVelocity(EntityRef eRagdoll, float nRotateY, float nScale) {
  // A unit quaternion holds the sine and cosine of half the angle, here about y and in radians,
  // with the sign of nRotateY reversed. An angle of 0 gives (0, 0, 0, 1), which is no rotation.
  const Quat turn(0.0f, std::sin(-nRotateY * 0.5f), 0.0f, std::cos(-nRotateY * 0.5f));
  const ScriptList<EntityRef> parts = PropertyOf(eRagdoll, kActorsProperty);
  for (int32_t i = 0; i < parts.Size(); ++i) {
    const EntityRef part = parts[i];
    PropertyOf(part, kLinearVelocityProperty) = turn.Rotate(PropertyOf(part, kLinearVelocityProperty).Get()) * nScale;
  }
}

// The same scaling without a turn. A factor of 0 stops the linear motion, 1 leaves it alone and a
// negative one reverses it; spin is unaffected.
void CharacterFunctions::ScaleRagdollBoneVelocities(EntityRef eRagdoll, float nScale) {
  const ScriptList<EntityRef> parts = PropertyOf(eRagdoll, kActorsProperty);
  for (int32_t i = 0; i < parts.Size(); ++i) {
    const EntityRef part = parts[i];
    PropertyOf(part, kLinearVelocityProperty) = PropertyOf(part, kLinearVelocityProperty).Get() * nScale;
  }
}

// Takes a single part actor, not the whole ragdoll, and replaces its spin.
void CharacterFunctions::SetRagdollBoneAngularVelocity(EntityRef eBone, Vector vVelocity) {
  PropertyOf(eBone, kAngularVelocityProperty) = vVelocity;
}

// Spins the ragdoll about one bone as if it were rigid. The part at the centre gets the angular
// velocity itself; the others get the linear velocity that such a turn would give them at their
// distance. Repeated calls add up for those outer parts, while the centre's spin is merely
// overwritten.
void CharacterFunctions::SetRagdollAngularVelocity(EntityRef eRagdoll, EntityRef eCenterBone, Vector vAngularVelocity) {
  // Read once before the loop, so all radii are measured from the same point.
  const Vector centre = PropertyOf(eCenterBone, kWorldPosProperty);
  const ScriptList<EntityRef> parts = PropertyOf(eRagdoll, kActorsProperty);
  for (int32_t i = 0; i < parts.Size(); ++i) {
    const EntityRef part = parts[i];
    const Vector radius = PropertyOf(part, kWorldPosProperty).Get() - centre;
    // An exact comparison is enough, because the centre bone's position minus itself is exactly
    // zero. For a zero radius the cross product would be zero as well and the bone would get no
    // motion.
    if (radius.x == 0.0f && radius.y == 0.0f && radius.z == 0.0f) {
      PropertyOf(part, kAngularVelocityProperty) = vAngularVelocity;
    } else {
      // Velocity at a point of a turning body is the angular velocity crossed with the radius: (0,
      // 2, 0) and radius (1, 0, 0) give (0, 0, -2). A part twice as far out gets twice as much.
      PropertyOf(part, kLinearVelocityProperty) =
          PropertyOf(part, kLinearVelocityProperty).Get() + vAngularVelocity.Cross(radius);
    }
  }
}

// Sums the part masses afresh on each call. A ragdoll without parts gives 0, so a caller that
// divides by the result has to check it.
void CharacterFunctions::GetRagdollMass(ScriptReply<float> out, EntityRef eRagdoll) {
  const ScriptList<EntityRef> parts = PropertyOf(eRagdoll, kActorsProperty);
  float mass = 0.0f;
  for (int32_t i = 0; i < parts.Size(); ++i) mass += PropertyOf(parts[i].Get(), kMassProperty).Get();
  out = mass;
}

// A fixed list of four engine property names; any other name answers false.
void CharacterFunctions::ComboEnginePropertyExposed(ScriptReply<bool> out, ScriptText s) {
  out = s == "name" || s == "id" || s == "typename" || s == "script";
}

// The node that owns a physics actor, body, joint or fake target, replaced
// by its collision owner where it has one; that when it is a CharacterRoot.
void CharacterFunctions::GetCharacterRootFromCollisionActor(ScriptReply<EntityRef> out, EntityRef eActor) {
  // The empty reply is set first and stands for each way out that does not end at a character.
  out = EntityRef();
  EntityRef owner = PropertyOf(eActor, kOwnerProperty);
  if (!owner.Get()) return;
  bool hasCollisionOwner = false;
  // Not every owner has this property, so its presence is checked before the read below.
  HANDLER_ASK(hasCollisionOwner, owner, kHasPropertyMessage, "m_eCollisionOwner");
  // Once the property exists its value replaces the owner, even if that value is empty; the direct
  // owner is not kept as a fallback.
  if (hasCollisionOwner) owner = PropertyOf(owner, kCollisionOwnerOf).Get();
  bool isRoot = false;
  // Actors also belong to things that are not characters, and this last check filters those out,
  // whichever way the owner was found.
  HANDLER_ASK(isRoot, owner, kHasScriptMessage, "CharacterRoot");
  if (isRoot) out = owner;
}

// Returns the current number and then advances it, so the first calls give 0, 1 and 2. Reading
// before the increment is what makes the default of 0 the first id in use.
void CharacterFunctions::GetUniqueAttackId(ScriptReply<int32_t> out) {
  out = Property(kNextAttackId).Get();
  ++Property(kNextAttackId);
}

// Debug drawing: nothing in play.
void CharacterFunctions::DebugAnnotateCharacter(Vector, Quat, int32_t) {}

}  // namespace characterlib

// Registers the functions and enumerations under one library. Some values are relied on above: the
// combo items index kShortTexts, and the enemy statuses from STUNNED to DEFAULT are separate bits
// (1, 2, 4, 8, 16) so that CompareComboItems can combine them in a mask. Renumbering either one
// breaks those functions.
Script* RegisterCharacterLibScript(int moduleIndex) {
  using namespace characterlib;
  // Each enumeration's values in ascending byte order of their names.
  return RegisterScriptModule<CharacterLib>(
      ScriptModuleHeader("characterlib", moduleIndex).Base("Node").Library(),
      {
          Function(kComboItem2ShortText),                  // 0
          Function(kIsCharacterTheSignedInPlayer),                      // 1
          Function(kIsCharacterTheSignedInPlayerOrSinglePlayer),        // 2
          Function(kGetSignedInCharacterRoot),         // 3
          Function(kGetGoodDodgeHeading),                 // 4
          Function(kCompareComboStructLists),              // 5
          Function(kCompareComboItems),                                 // 6
          Function(kRegisterPlayableCharacter),                         // 7
          Function(kGetPlayableCharacter),                              // 8
          Function(kGetRagdollMeanVelocity),               // 9
          Function(kSetRagdollMeanVelocity),               // 10
          Function(kSetRagdollMeanImpuls),                 // 11
          Function(kRotateAndScaleRagdollVelocity),      // 12
          Function(kScaleRagdollBoneVelocities),           // 13
          Function(kSetRagdollBoneAngularVelocity),                     // 14
          Function(kSetRagdollAngularVelocity),            // 15
          Function(kComboEnginePropertyExposed),                        // 16
          Function(kGetCharacterRootFromCollisionActor),  // 17
          Function(kGetRagdollMass),                       // 18
          Function(kGetUniqueAttackId),                // 19
          Function(kDebugAnnotateCharacter),                            // 20
          RootBlock<SharedRoot<CharacterLib>>(),                        // 21
      },
      {
          {"WEAPON_TYPES", "WEAPON_TYPE___BASH_1H", 0},
          {"WEAPON_TYPES", "WEAPON_TYPE___BASH_2H", 1},
          {"WEAPON_TYPES", "WEAPON_TYPE___NONE", -1},
          {"CHARACTER_AREAS", "CHARACTER_AREA___CENTER", 1},
          {"CHARACTER_AREAS", "CHARACTER_AREA___FEET", 0},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___BLOCK", 12},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___BULL_RUSH", 7},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___COUNTER_ATTACK", 13},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___DODGE", 11},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___ELECTRIFY", 10},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___FAST_ATTACK_1H_WEAPON", 2},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___FAST_ATTACK_2H_WEAPON", 3},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___FAST_ATTACK_UNARMED", 1},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___FINISHING_MOVE", 15},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___GRENADE", 9},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___HEAVY_ATTACK_1H_WEAPON", 5},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___HEAVY_ATTACK_2H_WEAPON", 6},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___HEAVY_ATTACK_UNARMED", 4},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___KICK", 16},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___NONE", 0},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___STEP_AROUND", 8},
          {"CHARACTER_COMBO_ITEMS", "CHARACTER_COMBO_ITEM___THROW", 14},
          {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___ANY", -1},
          {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___ATTACKING", 4},
          {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___DEFAULT", 16},
          {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___KNEE", 8},
          {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___NONE", 0},
          {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___PRONE", 2},
          {"CHARACTER_COMBO_ENEMY_STATUS", "CHARACTER_COMBO_ENEMY_STATUS___STUNNED", 1},
          {"CHARACTER_LOD_LEVES", "CHARACTER_LOD_LEVE___ACTIVE", 2},
          {"CHARACTER_LOD_LEVES", "CHARACTER_LOD_LEVE___DELETED", 0},
          {"CHARACTER_LOD_LEVES", "CHARACTER_LOD_LEVE___DISABLED", 1},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___GAME_PIVOT", 18},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___HEAD", 0},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_CALF", 10},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_CLAVICLE", 19},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_FOOT", 11},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_FORE_ARM", 7},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_HAND", 8},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_THIGH", 9},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_TWIST", 20},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___LEFT_UPPER_ARM", 6},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___NECK", 1},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___PELVIS", 5},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_CALF", 16},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_CLAVICLE", 21},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_FOOT", 17},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_FORE_ARM", 13},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_HAND", 14},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_THIGH", 15},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_TWIST", 22},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___RIGHT_UPPER_ARM", 12},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___SPINE", 4},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___SPINE1", 3},
          {"CHARACTER_BONE_TYPE", "CHARACTER_BONE_TYPE___SPINE2", 2},
          {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___HEAD", 0},
          {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___LCLAVICLE", 3},
          {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___LTWIST", 5},
          {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___NECK", 1},
          {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___RCLAVICLE", 4},
          {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___RTWIST", 6},
          {"CHARACTER_HEAD_BONE_TYPES", "CHARACTER_HEAD_BONE_TYPE___SPINE2", 2},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___DEFAULT", 0},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___DOWN_DRAIN_PIPE_CLIMB", 5},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___DOWN_DRAIN_PIPE_GET_OFF", 6},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___DOWN_DRAIN_PIPE_GET_ON", 4},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___GRAPLING_HOOK_DOWN_LAND", 12},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___GRAPLING_HOOK_DOWN_TAKE_OFF", 11},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___GRAPLING_HOOK_UP_LAND", 10},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___GRAPLING_HOOK_UP_TAKE_OFF", 9},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___JUMP_DOWN", 7},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___JUMP_DOWN_LAND", 8},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___UP_DRAIN_PIPE_CLIMB", 2},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___UP_DRAIN_PIPE_GET_OFF", 3},
          {"CAMERA_ANIMATION_EVENTS", "CAMERA_ANIMATION_EVENT___UP_DRAIN_PIPE_GET_ON", 1},
          {"CAMERA_ANIMATION_CONTROLLED_EFFECTS", "CAMERA_ANIMATION_CONTROLLED_EFFECT___DEFAULT", 0},
          {"CAMERA_ANIMATION_CONTROLLED_EFFECTS", "CAMERA_ANIMATION_CONTROLLED_EFFECT___ROTATE_LEFT_180", 1},
          {"CHARACTER_MOVEMENT_TYPE", "CHARACTER_MOVEMENT_TYPE___FREE", 0},
          {"CHARACTER_MOVEMENT_TYPE", "CHARACTER_MOVEMENT_TYPE___JOG", 3},
          {"CHARACTER_MOVEMENT_TYPE", "CHARACTER_MOVEMENT_TYPE___STAND", 1},
          {"CHARACTER_MOVEMENT_TYPE", "CHARACTER_MOVEMENT_TYPE___WALK", 2},
      });
}
