// The weapon modules against their tables: the type line, every property in
// order with its id, every member with its block, parameters and locals,
// and the enumeration WeaponLib declares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace weaponstest {
namespace {

// Used where an entity is the whole type of a property. Where it is part of a longer text, as in
// list(Entity) or e:Entity, the word is written out.
const char* const kWpEnt = "Entity";

// The root has block -1 because it is a block itself and lies in no other. Its list holds locals
// only. It comes first in every table but WeaponLib's, which is what makes index 0 a fitting
// default block for handlers.
ExpectedMember WpRoot(std::vector<std::string> locals = {}) {
  return ExpectedMember{"_root", EXPECT_ROOT, 3, std::move(locals), -1};
}
// The last value says which block owns the handler: the owner's position in the member list,
// counted from 0. Left out, it is the root. A handler of a state needs that state's position, so
// adding, removing or moving a member above the state means recounting. A handler with parameters
// carries their types in its name: command_detach(vector) goes with vVelocity:vector.
ExpectedMember WpHandler(const char* name, std::vector<std::string> params = {}, int block = 0) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), block};
}
// Parameters and locals share one list, so the table alone does not mark where the one ends and
// the other begins. States lie in no block, hence -1, and carry 1 where the root and the handlers
// carry 3.
ExpectedMember WpState(const char* name, std::vector<std::string> params = {}) {
  return ExpectedMember{name, EXPECT_STATE, 1, std::move(params), -1};
}
// Functions lie in no block either. The access value is 1 unless given; the three functions of
// WeaponLib pass 3. A function that returns something ends its list with the result, as HalfBell
// does: t:number, t2:number, <return>:number.
ExpectedMember WpFunction(const char* name, std::vector<std::string> params, int access = 1) {
  return ExpectedMember{name, EXPECT_FUNCTION, access, std::move(params), -1};
}

// The number in the macro is repeated as the second value of the type line, here and in every
// table below, and the two have to be changed together. This type alone has neither states nor
// handlers, and its root stands last, at index 3, so the default block of 0 would not fit a
// handler added here.
REGISTRATION_TABLE(19) {
  // A property row gives the name, the type, the default as text, the editor attributes, a number
  // that is 3 or 0 in these tables, and the id. Null stands for a default or an attribute string
  // that was not declared. The first flag of the type line is true for this type only.
  return {{"WeaponLib", 19, "Node", nullptr, true, false},
          {{"m_eWeaponList", "list(Entity)", nullptr, nullptr, 3, 0xafba393au}},
          {WpFunction("RegisterAsPickupableWeapon", {"e:Entity"}, 3),
           WpFunction("UnregisterAsPickupableWeapon", {"e:Entity", "i:integer"}, 3),
           WpFunction("GetClosestWeapon",
                      {"vWorldPos:vector", "i:integer", "eclosestweapon:Entity", "ndistance:number", "temp_dist:number",
                       "<return>:Entity"},
                      3),
           WpRoot()}};
}

// The first eight properties carry 3 and the last five 0, so a new row needs the value of its own
// declaration, not that of its neighbour. The two handlers at the end follow states and a function
// yet belong to the root: position in the list does not decide the block, only the index does.
REGISTRATION_TABLE(231) {
  // An absent default is not the same as a default of false: m_tAttached has null here, while
  // m_tDisableAtBreak, also a truth, has the text "false". Numbers are written with six decimals,
  // so a durability of 1 reads 1.000000.
  return {{"WeaponBase", 231, "Model", nullptr, false, false},
          {{"m_iWeaponType", "integer", nullptr,
            "control=autodropdown|items=WEAPON_TYPES|category=BaseSettings|caption=WeaponType", 3, 0xe0b588f8u},
           {"m_iEffectType", "integer", nullptr,
            "control=autodropdown|items=WEAPON_EFFECT_TYPES|category=BaseSettings|caption=Effect type", 3, 0xc8d94203u},
           {"m_tDisableAtBreak", "truth", "false", "control=truth|caption=disable at break", 3, 0x90759bf5u},
           {"m_tPlayerOneHanded", "truth", "false", "control=truth|caption=Player: 1-handed use", 3, 0x27b670a6u},
           {"m_nDurabilityLossPerHit", "number", nullptr,
            "control=slider|min=0.0|max=1.0|caption=Durability loss per hit", 3, 0xac3c4e1cu},
           {"m_nDurability", "number", "1.000000", nullptr, 3, 0x7f7d49eau},
           {"m_tAttached", "truth", nullptr, nullptr, 3, 0xcbce8880u},
           {"m_eHandPivot", kWpEnt, nullptr, nullptr, 3, 0xd82b7145u},
           {"m_tRegistered", "truth", "false", nullptr, 0, 0xd4145655u},
           {"m_eBreakEffect", kWpEnt, nullptr, "control=entityref|caption=Break effect|category=BaseSettings", 0,
            0x86f843ebu},
           {"m_eGlowingModel", kWpEnt, nullptr, "control=entityref|caption=Glowing model|category=BaseSettings", 0,
            0xd3cf3bf6u},
           {"m_eRefModel", kWpEnt, nullptr, nullptr, 0, 0x1f2ea919u},
           {"m_eSheetSourceModel", kWpEnt, nullptr, nullptr, 0, 0xcc2282a2u}},
          {WpRoot({"tok:truth", "i:integer"}),
           WpHandler("command_set_ref_model(entity)", {"eRefModel:Entity"}),
           WpHandler("command_do_actual_pickup(entity,number)", {"eCharacter:Entity", "nTime:number"}),
           WpHandler("command_do_actual_pickup_left_hand(entity,number)", {"eCharacter:Entity", "nTime:number"}),
           WpHandler("command_detach(vector)", {"vVelocity:vector"}),
           WpHandler("command_take_durability_damage(entity)", {"eOwner:Entity"}),
           WpHandler("command_viewport_render_begin(integer)", {"iViewport:integer"}),
           WpState("StateDetach", {"tBouncing:truth", "e:Entity", "vpos:vector", "vvec:vector",
                                   "ntimeoutofcapsule:number", "igamemode:integer"}),
           WpState("StateAttach", {"eAttachNode:Entity", "nTime:number", "e:Entity", "vstartpos:vector",
                                   "qstartorient:quaternion", "noneovertime:number", "qendorient:quaternion",
                                   "vendpos:vector", "ninterpolatetime:number"}),
           WpFunction("SetSheetFromModel",
                      {"eModel:Entity", "emodelres:Entity", "i:integer", "j:integer", "k:integer", "esheet:Entity"}),
           WpHandler("initialize_external"), WpHandler("deinitialize")}};
}

// The two button properties name their message in the attribute text, and each message is also a
// handler of the root: msg=button_inflate goes with button_inflate. Renaming one means changing
// both rows.
REGISTRATION_TABLE(87) {
  return {{"Inflator", 87, "CollisionCapsuleNode", nullptr, false, false},
          {{"tInflateButton", "truth", nullptr, "control=button|msg=button_inflate|name=Inflate", 3, 0x819d2002u},
           {"tDeflateButton", "truth", nullptr, "control=button|msg=button_deflate|name=Deflate", 3, 0x98cf14d5u},
           {"nBaseWidth", "number", nullptr, nullptr, 3, 0x18d1822du},
           {"nBaseHeight", "number", nullptr, nullptr, 3, 0xa6112cc1u}},
          {WpRoot(), WpHandler("start"), WpHandler("button_inflate"), WpState("StateInflate", {"n:number"}),
           WpHandler("button_deflate"), WpState("StateDeflate"), WpFunction("SetFlate", {"n:number"})}};
}

// The entry keeps the mixed case of the type, while the handler name spells the same type in lower
// case as physicscontactinfo. The contact handlers of the four fire volumes below share this text.
const char* const kWpContact = "ContactInfo:PhysicsContactInfo";
// The local that the active states of the four fire volumes have in common. AreaDamage of
// ElectricArmor lists the same text, written out there.
const char* const kWpDamage = "damstruct:CharacterDamageStruct";

// Counting from the root at 0, command_init is 1, command_fire 2 and active 3. The contact
// handler's block of 3 therefore places it in active and not in the root.
REGISTRATION_TABLE(236) {
  return {{"FireVolume", 236, "CollisionCapsuleNode", nullptr, false, false},
          {{"m_tActive", "truth", nullptr, nullptr, 3, 0x5a449ad8u},
           {"m_eFireEmitter", kWpEnt, nullptr, nullptr, 0, 0x68c4521eu}},
          {WpRoot(), WpHandler("command_init"), WpHandler("command_fire"), WpState("active", {kWpDamage, "ntime:number"}),
           WpHandler("ModelCollisionContactAdded(physicscontactinfo)", {kWpContact}, 3)}};
}

// Differs from FireVolume in its box base and in the damage that command_init takes, which adds
// (number) to the handler's name. Both the contact handler and command_stop belong to active at
// index 3; command_stop passes an empty list only to reach the block argument behind it.
REGISTRATION_TABLE(237) {
  return {{"FireVolumeBox", 237, "CollisionBoxNode", nullptr, false, false},
          {{"m_tActive", "truth", nullptr, nullptr, 3, 0x5a449ad8u}, {"m_nDamage", "number", nullptr, nullptr, 0, 0x2ea0c79cu}},
          {WpRoot(), WpHandler("command_init(number)", {"nDamage:number"}), WpHandler("command_fire"),
           WpState("active", {kWpDamage}), WpHandler("ModelCollisionContactAdded(physicscontactinfo)", {kWpContact}, 3),
           WpHandler("command_stop", {}, 3)}};
}

// Without a command_fire, active moves up to index 2, and the contact handler's block moves with
// it. The ids follow the property names and not the type: m_tActive has the same id as in the two
// volumes above, and m_nDamage the same as in FireVolumeBox.
REGISTRATION_TABLE(238) {
  return {{"FireVolumeFlamethrower", 238, "CollisionCapsuleNode", nullptr, false, false},
          {{"m_tActive", "truth", nullptr, nullptr, 3, 0x5a449ad8u},
           {"m_eOwner", kWpEnt, nullptr, nullptr, 3, 0xde026decu},
           {"m_nDamage", "number", nullptr, nullptr, 0, 0x2ea0c79cu}},
          {WpRoot(), WpHandler("command_init(number)", {"nDamage:number"}), WpState("active", {kWpDamage, "etarget:Entity"}),
           WpHandler("ModelCollisionContactAdded(physicscontactinfo)", {kWpContact}, 2)}};
}

// Here m_nDamage has a default, a slider and a 3 in place of the 0, yet its id is still that of
// the other volumes. Both contact handlers, for added and for removed, belong to active at index
// 2. That state lists the damage struct twice; the second is an entry of its own, and merging them
// would move tgivedamage from place five to four.
REGISTRATION_TABLE(68) {
  return {{"FireVolumeGeneral", 68, "CollisionNode", nullptr, false, false},
          {{"m_nDamage", "number", "100.000000", "control=slider|min=0.0|max=1000.0|caption=DamagePrSecond", 3, 0x2ea0c79cu},
           {"m_nDamageInterval", "number", "0.100000", nullptr, 3, 0xf06125c1u},
           {"m_eTargetList", "list(Entity)", nullptr, nullptr, 3, 0x4c06b446u},
           {"m_nLastEffectTime", "number", nullptr, nullptr, 3, 0xe454ccfdu}},
          {WpRoot(), WpHandler("initialize_local"),
           WpState("active", {kWpDamage, "iindex:integer", "i:integer", kWpDamage, "tgivedamage:truth"}),
           WpHandler("ModelCollisionContactAdded(physicscontactinfo)", {kWpContact}, 2),
           WpHandler("ModelCollisionContactRemoved(physicscontactinfo)", {kWpContact}, 2)}};
}

// For entity references whose attributes name the control and nothing more. Rows that add a
// caption or a category write out the whole string, since the text has to match as one piece.
const char* const kLpEntRef = "control=entityref";

// A handler name can occur more than once, and only the block tells the rows apart.
// command_electric_armor_hit(vector) is in the root and in StateActive;
// command_electric_armor_charge is in StateInactive, at index 2, and in StateActive.
REGISTRATION_TABLE(224) {
  // Index of StateActive: the root is 0, the hit handler 1, StateInactive 2, its charge handler 3.
  // Three handlers below use it, so a member added above needs a change here only, besides the
  // plain 2 of StateInactive if that one moves.
  const int active = 4;
  // Names may repeat within one list, and each occurrence counts: StateActive has i:integer three
  // times, and AreaDamage has vdir and nlen twice each. They stay in this order, with nothing
  // merged.
  return {{"ElectricArmor", 224, "Node", nullptr, false, false},
          {{"_eCharacterRoot", kWpEnt, nullptr, nullptr, 0, 0x8408d46fu},
           {"effectArmorInstance", "EffectInstance", nullptr, nullptr, 0, 0xa5a89229u},
           {"eArmorSpare", kWpEnt, nullptr, nullptr, 0, 0x8cfba3cbu},
           {"eElectricSpriteList", "list(Entity)", nullptr, "control=list|inner=(control=entityref)|caption=Electric sprites", 0,
            0x7fcfd27bu},
           {"iSpriteCount", "integer", "0", nullptr, 0, 0xaeace579u},
           {"eSpriteTargetList", "list(Entity)", nullptr, nullptr, 0, 0xb2db4042u},
           {"nSpriteTimeList", "list(number)", nullptr, nullptr, 0, 0xb7bf1f3cu},
           {"nOneOverDuration", "number", "4.000000", "control=string|caption=One over duration", 0, 0xabac114du},
           {"eArmorNode", kWpEnt, nullptr, nullptr, 0, 0x7e15fdc4u}},
          {WpRoot({"i:integer"}), WpHandler("command_electric_armor_hit(vector)", {"vPos:vector", "<return>:truth"}),
           WpState("StateInactive"), WpHandler("command_electric_armor_charge", {}, 2),
           WpState("StateActive", {"i:integer", "i:integer", "tcont:truth", "i:integer"}),
           WpHandler("command_electric_armor_hit(vector)", {"vPos:vector", "<return>:truth"}, active),
           WpHandler("command_send_lightning_to_character(entity)", {"eCharacter:Entity"}, active),
           WpHandler("command_electric_armor_charge", {}, active),
           WpFunction("AreaDamage", {"nrange:number", "eaffectedcharacterlist:list(Entity)", "i:integer", "j:integer",
                                     "naveragelength:number", "vmypos:vector", "enode:Entity", "echaracterroot:Entity",
                                     "tfrombehind:truth", "damstruct:CharacterDamageStruct", "vdir:vector", "nlen:number",
                                     "nclosenessfactor:number", "vdir:vector", "nlen:number", "ndist:number"}),
           WpFunction("UpdateElectricSprites", {"i:integer", "etargetcharroot:Entity"}),
           WpHandler("command_electric_armor_setup(entity)", {"eCharacterRoot:Entity"}), WpHandler("initialize_local")}};
}

// The rows named "(unused n)" take up places in the property order. Their number is the position
// counted from 0: m_eResidualEffectList is 0, m_eFlameThrowerEffect 1, then come 2 and 3,
// m_eFlameEmitter is 4 and the last of them 5. Leaving one out would shift every property after
// it.
REGISTRATION_TABLE(239) {
  // Index of active, after the root at 0 and the four root handlers at 1 to 4.
  const int active = 5;
  // Here deinitialize belongs to the state active, whereas in WeaponBase it belongs to the root.
  // The property _tLeft and the tLeft entries of active and command_fire are different names, and
  // the underscore has to stay.
  return {{"FlameThrower", 239, "PivotNode", nullptr, false, false},
          {{"m_eResidualEffectList", "list(Entity)", nullptr, nullptr, 0, 0x9d7f65a5u},
           {"m_eFlameThrowerEffect", kWpEnt, nullptr, nullptr, 0, 0xd73699f5u},
           {"(unused 2)", kWpEnt, nullptr, nullptr, 0, 0x5868046fu},
           {"(unused 3)", kWpEnt, nullptr, nullptr, 0, 0x9444334du},
           {"m_eFlameEmitter", kWpEnt, nullptr, nullptr, 0, 0xac87ae7au},
           {"(unused 5)", kWpEnt, nullptr, nullptr, 0, 0x34b99d5eu},
           {"m_nDamage", "number", nullptr, nullptr, 0, 0x2ea0c79cu},
           {"m_eEmitterRef", kWpEnt, nullptr, nullptr, 0, 0xaa4a726eu},
           {"m_eFlamethrowerLight", kWpEnt, nullptr, nullptr, 0, 0x88d52386u},
           {"m_eFlamethrowerMuzzleLight", kWpEnt, nullptr, nullptr, 0, 0x6f85badeu},
           {"m_eResidualLimiterNode", kWpEnt, nullptr, nullptr, 0, 0x5129cae6u},
           {"m_eResidualLimiterNodeFar", kWpEnt, nullptr, nullptr, 0, 0x86e9359au},
           {"m_tFiring", "truth", "false", nullptr, 0, 0x0cb9ee28u},
           {"m_nFlameLength", "number", "12.000000", nullptr, 0, 0x66b222dfu},
           {"m_nFlameSpeed", "number", "10.000000", nullptr, 0, 0x1872bcfdu},
           {"m_iNumDamageCapsules", "integer", "5", nullptr, 0, 0xb86ecff8u},
           {"_tLeft", "truth", nullptr, nullptr, 0, 0x5c89c6a0u},
           {"m_DamageCapsuleList", "list(Damagecapsule)", nullptr, nullptr, 0, 0x9ca1e161u},
           {"m_eFlamerSoundStart", kWpEnt, nullptr, nullptr, 0, 0xedc6825cu},
           {"m_eFlamerSoundStop", kWpEnt, nullptr, nullptr, 0, 0x5c53133au},
           {"m_eFlamerSoundLoop", kWpEnt, nullptr, nullptr, 0, 0xef58069cu},
           {"m_eFlamerSoundTurnList", "list(Entity)", nullptr, nullptr, 0, 0x2c8fb885u}},
          {WpRoot({"i:integer"}), WpHandler("initialize_local"), WpHandler("command_init(number)", {"nDamage:number"}),
           WpHandler("command_activate(entity)", {"eEmitterRef:Entity"}),
           WpHandler("command_set_owner(entity)", {"eOwner:Entity"}),
           WpState("active", {"tLeft:truth", "flameeffect:EffectInstance", "qstartorient:quaternion",
                              "qtempquat:quaternion", "nfirevolumedroptime:number", "nfirevolumedropinterval:number",
                              "nturnsoundtimer:number", "vpos:vector", "vhorizontalvec:vector", "vsidevec:vector",
                              "i:integer", "vtempvec:vector"}),
           WpHandler("deinitialize", {}, active),
           WpHandler("command_fire(truth,entity,entity,entity)",
                     {"tLeft:truth", "eEmitterRef:Entity", "eFlamerLight:Entity", "eFlamerMuzzleLight:Entity"}, active),
           WpHandler("command_active", {}, active), WpHandler("command_stop", {}, active),
           WpFunction("SpawnFireArea", {"vPosition:vector", "i:integer"}),
           WpFunction("Init", {"i:integer", "etempnode:Entity", "tempdamagecapsule:Damagecapsule"})}};
}

// The same commands recur from state to state. command_disable has four rows, one in the root and
// one in each of the three states; command_retract has two, in StateFirering and StateAttached;
// command_is_attached has two, in the root and StateAttached.
REGISTRATION_TABLE(240) {
  // Index of StateFirering: the root and its six handlers fill 0 to 6.
  const int firing = 7;
  // Index of StateAttached. StateFirering at 7 is followed by its three handlers at 8, 9 and 10.
  const int attached = 11;
  // Index of StateRetract, again three handlers further on, at 12, 13 and 14. The three constants
  // build on each other, so a handler added to StateFirering raises this one and the one before
  // it.
  const int retract = 15;
  // The last two handlers come after StateRetract and ResetHook but give no block, so they count
  // as the root's. ResetHook has to pass its empty list, because WpFunction has no default for it.
  return {{"GrapplingGun", 240, "Node", nullptr, false, false},
          {{"m_eGun", kWpEnt, nullptr, kLpEntRef, 0, 0xb45fb5d4u},
           {"m_eHook", kWpEnt, nullptr, kLpEntRef, 0, 0xcc3ef9b0u},
           {"m_eRope", kWpEnt, nullptr, kLpEntRef, 0, 0x16d1a4c0u},
           {"m_eRopeWindingSound", kWpEnt, nullptr, kLpEntRef, 0, 0x0d684c3au},
           {"m_eBulletPosition", kWpEnt, nullptr, nullptr, 0, 0x15c3d18fu},
           {"m_vHookStartPos", "vector", nullptr, nullptr, 0, 0x7365c9f6u},
           {"m_qHookStartOrient", "quaternion", nullptr, nullptr, 0, 0x4573625du},
           {"m_RopeEffect", "EffectInstance", nullptr, nullptr, 0, 0x0304296eu}},
          {WpRoot(), WpHandler("command_fire(vector)", {"vEndPos:vector"}),
           WpHandler("command_is_attached", {"<return>:truth"}), WpHandler("command_enable"), WpHandler("command_disable"),
           WpHandler("command_do_rope_winding_sound"), WpHandler("command_stop_rope_winding_sound"),
           WpState("StateFirering", {"vEndPos:vector", "vworldpos:vector", "qworldorient:quaternion", "qdirection:quaternion",
                                     "vup:vector", "vright:vector", "vin:vector", "nmovedist:number", "vdir:vector"}),
           WpHandler("command_has_hit", {"<return>:truth"}, firing), WpHandler("command_retract", {}, firing),
           WpHandler("command_disable", {}, firing), WpState("StateAttached", {"vEndPos:vector"}),
           WpHandler("command_is_attached", {"<return>:truth"}, attached), WpHandler("command_retract", {}, attached),
           WpHandler("command_disable", {}, attached), WpState("StateRetract", {"ndistance:number"}),
           WpHandler("command_disable", {}, retract), WpFunction("ResetHook", {}), WpHandler("initialize_local"),
           WpHandler("command_attach(entity)", {"eParent:Entity"})}};
}

// command_reset has a row in each of the four states, at blocks 4, 7, 9 and 15, and none in the
// root. Each of those rows has to name its own state, since nothing else in them differs.
REGISTRATION_TABLE(257) {
  // The root is 0 and its first handlers 1 to 3; StateInactive is 4 with two handlers,
  // StateSceneChange 7 with one, which leaves 9. The other states are written as plain numbers
  // below: 15 for StateUnlock is this 9, five handlers and one more. A member added near the top
  // changes all of them.
  const int sa = 9;   // StateActive's member index
  // Three long lists hold repeats that are meant as separate entries: vkeyboardmovement and i in
  // StateActive, and tallowsound, noldwanted and nvolume in SetPinHeight, twice each. Types can
  // nest, as in list(list(Entity)) for ePinPartsList, and an integer default is plain text without
  // decimals, such as -1 for iPlayerInputId.
  return {{"LockpickCtrl", 257, "Node", nullptr, false, false},
          {{"_ecamera", kWpEnt, nullptr, kLpEntRef, 0, 0x4a1e477eu},
           {"eCameraCoop", kWpEnt, nullptr, kLpEntRef, 0, 0x1d4232bfu},
           {"eLockRoot", kWpEnt, nullptr, kLpEntRef, 0, 0x03e943bau},
           {"eHudRoot", kWpEnt, nullptr, kLpEntRef, 0, 0x042081fdu},
           {"eGfxEffect", kWpEnt, nullptr, kLpEntRef, 0, 0xdaa8d1a7u},
           {"eCylinderFront", kWpEnt, nullptr, kLpEntRef, 0, 0x51898f25u},
           {"ePinRoot", kWpEnt, nullptr, kLpEntRef, 0, 0x8618617cu},
           {"eCylinderBack", kWpEnt, nullptr, kLpEntRef, 0, 0xdad03b61u},
           {"ePick", kWpEnt, nullptr, kLpEntRef, 0, 0xfe6cb68fu},
           {"eSoundPin", kWpEnt, nullptr, "control=entityref|caption=Pin|category=Sounds", 0, 0x96e53b00u},
           {"eSoundLockPin", kWpEnt, nullptr, "control=entityref|caption=Lock Pin|category=Sounds", 0, 0xd8155023u},
           {"eSoundFailure", kWpEnt, nullptr, "control=entityref|caption=Failure|category=Sounds", 0, 0x5a370b3du},
           {"eSoundOpenLock", kWpEnt, nullptr, "control=entityref|caption=Open Lock|category=Sounds", 0, 0x4fbbca47u},
           {"eScreenFadeCoop", kWpEnt, nullptr, kLpEntRef, 0, 0x54e50178u},
           {"eScreenFade", kWpEnt, nullptr, kLpEntRef, 0, 0x5da3c27bu},
           {"nUnlockTurnSpeed", "number", "5.000000", "control=string", 0, 0x687c0f04u},
           {"iPlayerInputId", "integer", "-1", nullptr, 0, 0xdbae0fc1u},
           {"eShakerCtrl", kWpEnt, nullptr, nullptr, 0, 0xe30a4fc6u},
           {"eBackground", kWpEnt, nullptr, nullptr, 0, 0xa296fd40u},
           {"nBackgroundWidth", "number", nullptr, nullptr, 0, 0xd81a90e5u},
           {"eHelpButton", kWpEnt, nullptr, nullptr, 0, 0xe77596dbu},
           {"ePinList", "list(Entity)", nullptr, nullptr, 0, 0xfe78597cu},
           {"eSpringList", "list(Entity)", nullptr, nullptr, 0, 0xeca9bb00u},
           {"eCylinderSegmentList", "list(Entity)", nullptr, nullptr, 0, 0x5cd9005fu},
           {"ePinPartsList", "list(list(Entity))", nullptr, nullptr, 0, 0x82499c95u},
           {"nRedPinSpeedList", "list(number)", nullptr, nullptr, 0, 0x4e43016eu},
           {"nKeyPinSpeedList", "list(number)", nullptr, nullptr, 0, 0x9fa54271u},
           {"nPinHeightList", "list(number)", nullptr, nullptr, 0, 0xc042a5dbu},
           {"tPinSetList", "list(truth)", nullptr, nullptr, 0, 0x9e3f4d7au},
           {"iCurrentSegmentCount", "integer", nullptr, nullptr, 0, 0x7dad106fu},
           {"eCurrentUseTrigger", kWpEnt, nullptr, nullptr, 0, 0xb41c4ed5u},
           {"eCurrentActivator", kWpEnt, nullptr, nullptr, 0, 0xd06ace3fu},
           {"eCurrentAlignPivot", kWpEnt, nullptr, nullptr, 0, 0x8f7ca480u},
           {"nPickLift", "number", nullptr, nullptr, 0, 0x6755a518u},
           {"tCheatUnlock", "truth", "false", nullptr, 0, 0x7c01de62u},
           {"eSetPinButton", kWpEnt, nullptr, nullptr, 0, 0x7681712du},
           {"eActiveCamera", kWpEnt, nullptr, nullptr, 0, 0xae4c829fu},
           {"tMenuWindowOpen", "truth", "false", nullptr, 0, 0x7f5a8a53u},
           {"tPaused", "truth", "false", nullptr, 0, 0x97625b76u}},
          {WpRoot({"emodel:Entity", "i:integer", "epinlist:list(Entity)", "_forinlistvarindex0_:integer"}),
           WpHandler("command_menu_window_opened(entity)", {"eWindow:Entity"}),
           WpHandler("command_menu_window_closed(entity,truth)", {"eWindow:Entity", "tStackEmpty:truth"}),
           WpHandler("command_set_cylinder_orient(number)", {"nOrient:number"}),
           WpState("StateInactive", {"iheightlist:list(integer)", "i:integer"}),
           WpHandler("command_reset", {}, 4),
           WpHandler("command_activate_lockpick(integer,entity,entity,entity,entity)",
                     {"iSegmentCount:integer", "eUseTrigger:Entity", "ePinSetup:Entity", "eActivator:Entity",
                      "eAlignPivot:Entity"},
                     4),
           WpState("StateSceneChange", {"escenefadectrl:Entity", "nangle:number", "q:quaternion", "iplayer:integer",
                                        "eplayercamera:Entity", "eoldcamera:Entity", "imetadevice:integer", "i:integer"}),
           WpHandler("command_reset", {}, 7),
           WpState("StateActive",
                   {"nstartheight:number", "nprefheight:number", "nheight:number", "nshearheight:number",
                    "tpulsating:truth", "q:quaternion", "ndepthabs:number", "ndepth:number", "iselected:integer",
                    "ilastselected:integer", "nlastv2x:number", "nlastheight:number", "nangle:number",
                    "nfadesign:number", "tlockhorizontalmovement:truth", "vverticalmovement:vector",
                    "vhorizontalmovement:vector", "ncurrenthorizontalinput:number", "ncurrentverticalinput:number",
                    "ndropincreasetimer:number", "ndropspeed:number", "nmaxdropspeed:number",
                    "nverticaldroptime:number", "nclampedcurrentpos:number", "ttutorialshown:truth",
                    "etutorialhud:Entity", "i:integer", "iinputtype:integer", "vmovement:vector",
                    "vkeyboardmovement:vector", "ndrop:number", "vmousemovement:vector", "vkeyboardmovement:vector",
                    "nv2x:number", "tdoit:truth", "ipin:integer", "tbreak:truth", "nposx:number", "nposy:number",
                    "nunsmoothedposy:number", "nextra:number", "vpos:vector", "qorient:quaternion", "tpressed:truth",
                    "tfound:truth", "tfoundunfixed:truth", "ipintotest:integer", "nselpos:number", "tunlock:truth",
                    "i:integer"}),
           WpHandler("command_reset", {}, sa),
           WpHandler("command_deactivate_lockpick", {}, sa),
           WpHandler("command_pause_lockpick", {}, sa),
           WpHandler("command_unpause_lockpick", {}, sa),
           WpHandler("command_get_closest_segment_center_pos(number)", {"nCurrentPos:number", "<return>:number"}, sa),
           WpState("StateUnlock", {"norient:number", "topenplayed:truth", "nopenplaytime:number"}),
           WpHandler("command_reset", {}, 15),
           WpFunction("InitializeRedPins", {"k:integer", "j:integer", "t:number", "echild:Entity"}),
           WpFunction("SetCylinderOrient", {"nOrient:number", "i:integer"}),
           WpFunction("SetPinHeight",
                      {"iPin:integer", "nHeight:number", "UnSmoothedPos:number", "tbreak:truth", "nupperpinheight:number",
                       "nwantedpos:number", "nwantedposlower:number", "nprevpos:number", "nprevposupper:number",
                       "tallowsound:truth", "noldwanted:number", "nvolume:number", "tallowsound:truth",
                       "noldwanted:number", "nvolume:number", "<return>:truth"}),
           WpFunction("ReleaseAllPins", {"i:integer"}),
           WpFunction("PinFixed", {"iPin:integer", "nupperpinheight:number"}),
           WpFunction("HalfBell", {"t:number", "t2:number", "<return>:number"}),
           WpHandler("command_game_event(integer,entity,integer,number,entity)",
                     {"iEventId:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}),
           WpHandler("initialize_local"), WpHandler("initialize_external")}};
}

// Enumerations have no place in a registration table, so their values are checked in tests of
// their own, each with a kit that lives for that one test.
TEST(WeaponsRegistration, TheLockPinTypesAreDeclared) {
  GameModuleKit kit;
  // ASSERT and not EXPECT: the check below relies on a started kit, so a failed start ends the
  // test here instead of adding a second, misleading failure.
  ASSERT_TRUE(kit.Start());
  // The expected result is an empty list. Comparing lists, rather than asking whether the result
  // is empty, makes gtest print the returned texts when the check fails.
  EXPECT_EQ(std::vector<std::string>{},
            CheckEnumValues({{"PIN_TYPES", "PIN_TYPE_START", 0}, {"PIN_TYPES", "PIN_TYPE_END", 1}}));
}

// Defaults are compared as text, so a declared 0.08 has to be written 0.080000 and 4 as 4.000000.
// Both command handlers are the root's, and neither state has a handler of its own, so no block
// index is needed. The last property has no attribute string, unlike the three before it.
REGISTRATION_TABLE(258) {
  return {{"LockPickShaker", 258, "Node", nullptr, false, false},
          {{"nClickOffset", "number", "0.080000", "control=string|caption=click offset", 3, 0x160dc801u},
           {"nClickTimeFactor", "number", "4.000000", "control=string|caption=click time factor", 3, 0xf6bcf3e1u},
           {"nFailureDuration", "number", "0.600000", "control=string", 3, 0x763c824au},
           {"nFailureAmplitude", "number", "0.100000", nullptr, 3, 0x440e7c8bu}},
          {WpRoot(), WpHandler("command_pin_in_place"), WpHandler("command_failure"),
           WpState("StatePinInPlace", {"ncurrent:number"}),
           WpState("StateFailure", {"ncurrent:number", "nlast:number", "nfactor:number", "nnew:number", "nperstep:number",
                                    "ndelta:number"})}};
}

// Holds each name to its number, so swapping the two entries fails although both names still
// exist. The value names carry three underscores after WEAPON_TYPE, and that spelling is part of
// what is looked up.
TEST(WeaponsRegistration, TheWeaponEnumerationHoldsItsValues) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  EXPECT_EQ(std::vector<std::string>{}, CheckEnumValues({{"WEAPON_TYPE", "WEAPON_TYPE___MELEE_ONE_HAND", 0},
                                                          {"WEAPON_TYPE", "WEAPON_TYPE___MELEE_TWO_HAND", 1}}));
}

}  // namespace
}  // namespace weaponstest
