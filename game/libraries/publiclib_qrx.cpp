// PublicLib: the collision-effect and combat-effect enumerations that the
// effect, sound and character modules share, and three project-wide values
// they read from the library entity.
#include "game/libraries/publiclib_qrx.h"

namespace publiclib {

// The number of values in COLLISION_EFFECT_TYPES, given as text. The list registered below runs
// from 0 (COLLISION_EFFECT_TYPE___NONE) to 71 (COLLISION_EFFECT_TYPE___MATERIAL_DEEP_WATER_10CM)
// with no gap and no repeat, so the count is the highest value plus one: 71 + 1 = 72. Nothing here
// derives one from the other. A new collision effect would take the value 72, and this text would
// have to become "73" in the same change, or code that sizes a table or bounds a loop by the count
// would miss the new value.
const PublicLib::Property<int32_t> kCollisionEffectTypeCount{ScriptPropertyId{0xA00474A9u}, "72", "", 3};
// The number of values in COMBAT_EFFECT_TYPES, kept by hand in the same way: the values are 0 to
// 3, so the count is 3 + 1 = 4. The header numbers the three properties 0, 1 and 2, and the
// definitions here follow that sequence; keep both in step when one is added. The id must stay as
// it is, since the name in the script database is tied to the property through it.
const PublicLib::Property<int32_t> kCombatEffectTypeCount{ScriptPropertyId{0x82B18F86u}, "4", "", 3};
// A factor of 1.000000 leaves damage as it was: 20 points stay 20, while 1.5 would make them 30. A
// const object at namespace scope is private to its source file by default; the extern
// declarations in the header are what let other modules link to these three. The header must
// therefore stay included above the definitions, and the types in both places must agree.
const PublicLib::Property<float> kGlobalDamageFactor{ScriptPropertyId{0x4A315E61u}, "1.000000", "", 3};

}  // namespace publiclib

// Builds the module header for a library script named "PublicLib" that derives from "Node", adds
// the root block, and hands both to RegisterScriptModule() with one flat list of enumeration
// entries. An entry is the enumeration's name, the value's name and its number, so one list
// carries both enumerations. The order goes by name and not by number: ..._FOOT_JUMP_BR (66)
// stands before ..._FOOT_JUMP_KOR (65). In byte order an underscore sorts after the capital
// letters, and a name sorts before a longer one that starts with it, as BUCKET does before
// BUCKET_FULL. The caller passes moduleIndex; RegisterModuleAt() uses 2 for this module.
Script* RegisterPublicLibScript(int moduleIndex) {
  using namespace publiclib;
  // Each enumeration's values in ascending byte order of their names.
  return RegisterScriptModule<PublicLib>(ScriptModuleHeader("PublicLib", moduleIndex).Base("Node").Library(),
                                         {RootBlock<SharedRoot<PublicLib>>()},
                                         {
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___AC_UNIT", 13},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___BUCKET", 15},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___BUCKET_FULL", 16},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CARDBOARD_BOX", 22},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER", 8},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT", 33},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_BR", 54},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_JUMP", 64},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_JUMP_BR", 66},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_JUMP_KOR", 65},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_KOR", 53},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_STOP", 61},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_STOP_BR", 63},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_STOP_KOR", 62},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_TURN", 67},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_TURN_BR", 69},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_TURN_KOR", 68},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_WALK", 55},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_WALK_BR", 57},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_WALK_KOR", 56},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_WALK_STOP", 58},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_WALK_STOP_BR", 60},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CHARACTER_FOOT_WALK_STOP_KOR", 59},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___CONCRETE_STAIR", 52},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___DEFAULT", 6},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___DOOR_JAIL", 50},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___DUMPSTER", 12},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_BODY", 31},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_CARDBOARD_OBJECT", 30},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_CONCRETE_OBJECT", 29},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_GLASS_OBJECT", 27},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_METAL_OBJECT", 24},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_PLASTIC_OBJECT", 26},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_RAGDOLL", 1},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_RUBBER_OBJECT", 28},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_TRASHCAN_OBJECT", 32},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GENERIC_WOOD_OBJECT", 25},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___GLASSBOTTLE", 20},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___HARLEYBIKE", 18},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_CONCRETE_DRY", 34},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_CONCRETE_WET", 35},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_DEEP_WATER_10CM", 71},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_DIRT_DRY", 36},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_DIRT_WET", 37},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_GLASS_WINDOW", 38},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_LEAVES", 70},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_METAL_BEAM", 40},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_METAL_PIPE", 42},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_METAL_PLATE", 41},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_METAL_SCAFFOLD", 43},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_METAL_WIRE", 39},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_PAPER_DRY", 44},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_PAPER_WET", 45},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_TARP", 46},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_WOOD_BOARD", 47},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_WOOD_FENCE", 48},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___MATERIAL_WOOD_PLATE", 49},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___METAL_STAIR", 51},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___NONE", 0},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___OILBARREL", 14},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___PAINT_BUCKET", 23},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___PICKUPTRUCK", 17},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___PLASTICSACK", 19},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___RAGDOLL_ARM", 4},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___RAGDOLL_BODY", 3},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___RAGDOLL_FOOT", 5},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___RAGDOLL_HEAD", 2},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___TIRE", 21},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___TRASHCAN", 9},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___TRASHCAN_FULL", 10},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___TRASHCAN_LID", 11},
                                             {"COLLISION_EFFECT_TYPES", "COLLISION_EFFECT_TYPE___WOOD_BOARD", 7},
                                             {"COMBAT_EFFECT_TYPES", "COMBAT_EFFECT_TYPE___GENERIC_HEAVY", 2},
                                             {"COMBAT_EFFECT_TYPES", "COMBAT_EFFECT_TYPE___GENERIC_KNOCKDOWN", 3},
                                             {"COMBAT_EFFECT_TYPES", "COMBAT_EFFECT_TYPE___GENERIC_LIGHT", 1},
                                             {"COMBAT_EFFECT_TYPES", "COMBAT_EFFECT_TYPE___NONE", 0},
                                         });
}
