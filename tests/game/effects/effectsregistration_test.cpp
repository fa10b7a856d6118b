// The effect modules against their tables: EffectsLib (22), the asset
// markers (39, 42, 98), the GFX packages and types (48, 49, 50, 52), the
// collision-effect controller (53), EffectBase (59), EffectCtrl (60),
// EffectParticle (373) and, in game/audio, the sound packages and types
// (46, 47) and the sound and speech effects (371, 372): the type line, every
// property in order, every member, the enumerations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace effectstest {
namespace {

// Spells the entity type as property types and parameter strings have it, with a capital. Message
// names keep the lower case form, as in "debug_fire(entity)" beside "eCharDef:Entity", so this
// constant does not fit inside a message name.
const char* const kEnt = "Entity";
// Shared by the m_ieffecttypes property of the packages and of the two effect types. Modules 50
// and 47 use it as it stands, and PackageProperties appends a category and subcategory to it, so
// an edit here changes the expected text of four tables.
const char* const kCtDesc = "control=autodropdown|items=COLLISION_EFFECT_TYPES|caption=Effect Type";

// Expects a message handler. The name is the full message signature in lower case types, with
// ":type" at the end when it returns something and no parentheses when it takes nothing, as in
// "command_get_decal_slot:entity". The params repeat this as "name:Type" strings, the result last
// under the name "<return>". Access is fixed at 3, and each handler in these tables leaves block
// at 0.
ExpectedMember FxHandler(const char* name, std::vector<std::string> params, int owner, int block = 0) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), block, 0, owner};
}
// Expects a plain function, which goes by its bare name and belongs to no block, hence the -1.
// Access defaults to 1; the functions of EffectsLib are the ones that pass 3, so a function added
// to that table needs the explicit argument.
ExpectedMember FxFunction(const char* name, std::vector<std::string> params, int owner, int access = 1) {
  return ExpectedMember{name, EXPECT_FUNCTION, access, std::move(params), -1, 0, owner};
}
// Expects the root member. Its params slot carries the root's local variables instead of
// parameters, written in the same "name:type" form; an empty list means the root declares none.
ExpectedMember FxRoot(int owner, std::vector<std::string> locals = {}) {
  return ExpectedMember{"_root", EXPECT_ROOT, 3, std::move(locals), -1, 0, owner};
}
// The arguments that the fire and start messages of an effect have in common. These strings are
// expected names, so the spelling nWeigth has to stay as registered, although OverrideGfxSettings
// in table 22 has nWeight.
const std::vector<std::string> kFive = {"eCharRoot:Entity", "vPos:vector", "qOrient:quaternion", "eNode:Entity",
                                        "nWeigth:number"};
// Appends to a copy of kFive, so the shared list stays at five entries.
// FivePlus({"<return>:integer"}) gives six strings with the result last, which is where a result
// belongs.
std::vector<std::string> FivePlus(std::vector<std::string> more) {
  std::vector<std::string> all = kFive;
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

// Properties are expected in order, so the unused ones hold their places: counted from zero,
// g_eUnused1 is at 1, g_iUnused6 at 6 and g_eUnused13 at 13. Taking one out would shift those
// behind it.
REGISTRATION_TABLE(22) {
  const std::vector<std::string> contact = {"ContactInfo:PhysicsContactInfo"};
  // The one type line here with true as its fifth value. Defaults are given as text whatever the
  // property's type, such as "1" for an integer and "false" for a truth; nullptr stands where no
  // default is expected.
  return {{"EffectsLib", 22, "Node", nullptr, true, false},
          {{"g_eEffectCtrl", kEnt, nullptr, nullptr, 3},
           {"g_eUnused1", kEnt, nullptr, nullptr, 3},
           {"g_eUnused2", kEnt, nullptr, nullptr, 3},
           {"g_eDynamicCollisionEffect", kEnt, nullptr, nullptr, 3},
           {"g_eGfxNodeCtrl", kEnt, nullptr, nullptr, 3},
           {"g_eGfxNodeList", "list(Entity)", nullptr, nullptr, 3},
           {"g_iUnused6", "integer", "1", nullptr, 3},
           {"g_DecalCtrlList", "list(Entity)", nullptr, nullptr, 3},
           {"g_eGenericParticlesList", "list(Entity)", nullptr, nullptr, 3},
           {"g_eCollisionEffectDb", kEnt, nullptr, nullptr, 3},
           {"g_eSoundPackageRoot", kEnt, nullptr, nullptr, 3},
           {"g_eGfxPackageRoot", kEnt, nullptr, nullptr, 3},
           {"g_eUnused12", kEnt, nullptr, nullptr, 3},
           {"g_eUnused13", kEnt, nullptr, nullptr, 3},
           {"g_eHighlightCtrl", kEnt, nullptr, nullptr, 3},
           {"g_tShowDecalDebug", "truth", "false", "control=truth|caption=Show Decal Debug", 3}},
          {FxRoot(22),
           FxFunction("GetEffectPackageBasedOnModel", {"ContactInfo:PhysicsContactInfo", "<return>:integer"}, 22, 3),
           FxFunction("GetEffectPackageBasedOnTexture", {"ContactInfo:PhysicsContactInfo", "<return>:integer"}, 22, 3),
           FxFunction("AddHitInfoToTakeAHitStruct", {"TakeAHitStruct:TakeAHitStruct", "HitInfo:PhysicsCastHitInfo"}, 22, 3),
           FxFunction("AddContactInfoToTakeAHitStruct", {"TakeAHitStruct:TakeAHitStruct", "ContactInfo:PhysicsContactInfo"}, 22, 3),
           FxFunction("OverrideGfxSettings", {"settings:GFXNodeProperties", "nWeight:number"}, 22, 3),
           FxFunction("SetBrightness", {"nValue:number"}, 22, 3),
           FxFunction("SetContrast", {"nValue:number"}, 22, 3),
           FxFunction("SetGamma", {"nValue:number"}, 22, 3),
           FxFunction("SetSaturation", {"nValue:number"}, 22, 3),
           FxFunction("AddGenericParticle", {"e:Entity", "id:integer"}, 22, 3),
           FxFunction("FireGenericParticle",
                      {"id:integer", "vPos:vector", "vDirection:vector", "ParticleInstanceId:integer", "<return>:integer"}, 22, 3),
           FxFunction("StopGenericParticle", {"iParticleID:integer", "iParticleInstanceID:integer"}, 22, 3),
           FxFunction("Highlight", {"eBaseModel:Entity", "iHighlight:integer"}, 22, 3),
           FxFunction("UnHighlight", {"eBaseModel:Entity"}, 22, 3),
           FxFunction("SpriteLine", {"eSprite:Entity", "vStart:vector", "vEnd:vector"}, 22, 3),
           FxFunction("RecursiveSetSpriteSizeX", {"eNode:Entity", "nX:number"}, 22, 3)}};
}

// The two properties differ by a few letters in name and caption, Specific against Special, and
// share the same item list. In both texts category comes before caption, the reverse of what
// PackageProperties builds.
REGISTRATION_TABLE(39) {
  return {{"TextureEffects", 39, "Texture", nullptr, false, false},
          {{"m_iSpecificEffectPackage", "integer", nullptr,
            "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=TextureEffects|caption=Collision Effect Type", 3},
           {"m_iSpecialEffectPackage", "integer", nullptr,
            "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=TextureEffects|caption=Special Collision Effect Type",
            3}},
          {FxRoot(39)}};
}

// Has the same property name as the first one of TextureEffects, but its text says
// category=ModelEffects. A text copied between the two tables needs that key changed.
REGISTRATION_TABLE(42) {
  return {{"ModelEffects", 42, "ModelRes", nullptr, false, false},
          {{"m_iSpecificEffectPackage", "integer", nullptr,
            "control=autodropdown|items=COLLISION_EFFECT_TYPES|category=ModelEffects|caption=Collision Effect Type", 3}},
          {FxRoot(42)}};
}

// Unlike the other two asset markers, this one has code of its own: a construct and a destruct
// handler beside the root. Its property text ends with the category, after the caption.
REGISTRATION_TABLE(98) {
  return {{"MaterialSheet", 98, "TextureSheet", nullptr, false, false},
          {{"_iMaterialId", "integer", nullptr, "control=autodropdown|items=MATERIAL_SHEETS|caption=Sheet id|category=Registration", 0}},
          {FxRoot(98), FxHandler("script_construct", {}, 98), FxHandler("script_destruct", {}, 98)}};
}

// Builds the property list of a package controller: five common properties whose texts name the
// given category, then the caller's own tables. With "SoundPackageCtrl" the first text ends in
// "|category=SoundPackageCtrl|subcategory=General".
std::vector<ExpectedProperty> PackageProperties(const char* category, std::vector<ExpectedProperty> tables) {
  // Static because the list returned below is made from c_str pointers into these strings, which
  // must outlive the call. The next call clears and refills them, so pointers from an earlier call
  // hold only until then.
  static std::vector<std::string> texts;
  texts.clear();
  // The std::string conversion is needed for the joins, since two C strings cannot be added. The
  // order of the pushes matters too, as the entries below pick their texts by index.
  texts.push_back(std::string(kCtDesc) + "|category=" + category + "|subcategory=General");
  texts.push_back(std::string("control=entityref|mode=rel|caption=Local Default|category=") + category + "|subcategory=General");
  // A button is a truth property whose msg key names the message it sends. The three messages
  // named by these buttons appear as handlers in both package tables, so renaming one means
  // changing the text here and the handler in tables 49 and 46.
  texts.push_back(std::string("control=button|msg=command_package_info|caption=PlayMode Package Info|category=") + category +
                  "|subcategory=Debug Info");
  texts.push_back(std::string("control=button|msg=command_generate_all_child_collision_type|caption=Generate Child Collision "
                              "Type|category=") +
                  category + "|subcategory=Setup Control");
  texts.push_back(std::string("control=button|msg=command_generate_all_collision_type|caption=Generate Collision "
                              "Type|category=") +
                  category + "|subcategory=Setup Control");
  // The pointers are taken only after the last push_back. A vector that grows moves its strings,
  // and a short string's characters can move with it, so a c_str taken between pushes could be
  // left pointing at freed memory.
  std::vector<ExpectedProperty> all = {{"m_ieffecttypes", "integer", nullptr, texts[0].c_str(), 3},
                                       {"m_eLocalDefault", kEnt, nullptr, texts[1].c_str(), 3},
                                       {"m_bPackageInfo", "truth", nullptr, texts[2].c_str(), 3},
                                       {"m_bGenerateChildCollisionType", "truth", nullptr, texts[3].c_str(), 3},
                                       {"m_bGenerateCollisionType", "truth", nullptr, texts[4].c_str(), 3}};
  // The package's own properties follow the common five, so the first one a caller passes lands at
  // index 5, for example m_eParticleSlotList in table 49.
  all.insert(all.end(), tables.begin(), tables.end());
  return all;
}

// Particles and decals each have their own lists and their own lookup message, but only particles
// have a string list. m_tParticleSlotSetList and m_tDecalSlotSetList are lists of integers despite
// the t that marks truth properties elsewhere.
REGISTRATION_TABLE(49) {
  return {{"GFXPackageCtrl", 49, "Node", nullptr, false, false},
          PackageProperties("GFXPackageCtrl", {{"m_eParticleSlotList", "list(Entity)", nullptr, nullptr, 3},
                                               {"m_sParticleSlotList", "list(string)", nullptr, nullptr, 3},
                                               {"m_iParticleSlotList", "list(integer)", nullptr, nullptr, 3},
                                               {"m_tParticleSlotSetList", "list(integer)", nullptr, nullptr, 3},
                                               {"m_eDecalSlotList", "list(Entity)", nullptr, nullptr, 3},
                                               {"m_iDecalSlotList", "list(integer)", nullptr, nullptr, 3},
                                               {"m_tDecalSlotSetList", "list(integer)", nullptr, nullptr, 3},
                                               {"_iEffectType", "integer", nullptr, nullptr, 3}}),
          {FxRoot(49), FxHandler("initialize_local", {}, 49), FxHandler("initialize_external", {}, 49),
           FxHandler("command_get_particle_package_effect(integer):entity", {"iEffect:integer", "<return>:Entity"}, 49),
           FxHandler("command_get_decal_package_effect(integer):entity", {"iEffect:integer", "<return>:Entity"}, 49),
           FxHandler("command_package_info", {}, 49), FxHandler("command_generate_all_child_collision_type", {}, 49),
           FxHandler("command_generate_all_collision_type", {}, 49), FxHandler("stopmode_initialize_local", {}, 49),
           FxHandler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}, 49),
           FxFunction("BuildTables", {}, 49), FxFunction("PackageInfo", {}, 49), FxFunction("SetName", {}, 49)}};
}

// The counterpart of table 49 for sounds, with one set of lists and one lookup message. Its table
// function is BuildTable in the singular, where the GFX package has BuildTables, so the member
// lists cannot be copied across unchanged.
REGISTRATION_TABLE(46) {
  return {{"SoundPackageCtrl", 46, "Node", nullptr, false, false},
          PackageProperties("SoundPackageCtrl", {{"m_eSoundSlotList", "list(Entity)", nullptr, nullptr, 3},
                                                 {"m_sSoundSlotList", "list(string)", nullptr, nullptr, 3},
                                                 {"m_iSoundSlotList", "list(integer)", nullptr, nullptr, 3},
                                                 {"m_tSoundSlotSetList", "list(integer)", nullptr, nullptr, 3},
                                                 {"_iEffectType", "integer", nullptr, nullptr, 3}}),
          {FxRoot(46), FxHandler("initialize_local", {}, 46), FxHandler("initialize_external", {}, 46),
           FxHandler("command_get_sound_package_effect(integer):entity", {"iEffect:integer", "<return>:Entity"}, 46),
           FxHandler("command_package_info", {}, 46), FxHandler("command_generate_all_child_collision_type", {}, 46),
           FxHandler("command_generate_all_collision_type", {}, 46), FxHandler("stopmode_initialize_local", {}, 46),
           FxHandler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}, 46),
           FxFunction("BuildTable", {}, 46), FxFunction("PackageInfo", {}, 46), FxFunction("SetName", {}, 46)}};
}

// Each getter takes no arguments, so its name has no parentheses and its params hold just the
// "<return>" entry. The two references are mode=abs, while the Local Default of a package is
// mode=rel.
REGISTRATION_TABLE(50) {
  return {{"GFXEffectType", 50, "Node", nullptr, false, false},
          {{"m_ieffecttypes", "integer", nullptr, kCtDesc, 3},
           {"m_eEffectDecalReference", kEnt, nullptr, "control=entityref|mode=abs|caption=Decal Reference", 3},
           {"m_eEffectParticleReference", kEnt, nullptr, "control=entityref|mode=abs|caption=Particle Reference", 3}},
          {FxRoot(50), FxHandler("command_get_decal_slot:entity", {"<return>:Entity"}, 50),
           FxHandler("command_get_particle_slot:entity", {"<return>:Entity"}, 50),
           FxHandler("command_get_decal_effect_type:integer", {"<return>:integer"}, 50),
           FxHandler("command_get_particle_effect_type:integer", {"<return>:integer"}, 50),
           FxHandler("command_get_gfx_effect_type:integer", {"<return>:integer"}, 50),
           FxHandler("command_get_gfx_effect:entity", {"<return>:Entity"}, 50), FxHandler("command_get_effect_info", {}, 50),
           FxHandler("stopmode_initialize_local", {}, 50),
           FxHandler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}, 50),
           FxFunction("SetName", {}, 50)}};
}

// Two references here can lead to a sound effect, the plain one and the advanced one. The lower
// case of m_eeffectsoundreference is part of the expected name, unlike the mixed case of
// m_eAdvancedEffectReference next to it.
REGISTRATION_TABLE(47) {
  return {{"SoundEffectType", 47, "Node", nullptr, false, false},
          {{"m_ieffecttypes", "integer", nullptr, kCtDesc, 3},
           {"m_eeffectsoundreference", kEnt, nullptr, "control=entityref|mode=abs|caption=Sound Reference", 3},
           {"m_eAdvancedEffectReference", kEnt, nullptr, "control=entityref|mode=abs|caption=Advanced Effect Reference", 3}},
          {FxRoot(47), FxHandler("command_get_sound_slot:entity", {"<return>:Entity"}, 47),
           FxHandler("command_get_sound_effect_type:integer", {"<return>:integer"}, 47),
           FxHandler("command_get_effect_info", {}, 47),
           FxHandler("command_apply_effect(takeahitstruct,entity)", {"TakeAHitStruct:TakeAHitStruct", "ePivot:Entity"}, 47),
           FxHandler("stopmode_initialize_local", {}, 47),
           FxHandler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}, 47),
           FxFunction("ApplySubEffect", {"TakeAHitStruct:TakeAHitStruct", "ePivot:Entity", "eSoundEffect:Entity"}, 47),
           FxFunction("SetName", {}, 47)}};
}

// The parameters of ParticleSystemEventEx are named after their own types, so four of the five
// strings are alike and only the place of the vector, fourth, tells the order. The apply message
// takes a hit vector, where the sound type in table 47 takes a pivot entity and the decal type in
// table 52 nothing more.
REGISTRATION_TABLE(48) {
  return {{"GFXParticleEffectType", 48, "ParticleSystemSlot", nullptr, false, false},
          {{"m_eParticleSoundReference", kEnt, nullptr, nullptr, 3},
           {"eMasterSoundCtrl", kEnt, nullptr, nullptr, 3},
           {"eParticleSounds", kEnt, nullptr, nullptr, 3}},
          {FxRoot(48), FxHandler("initialize_local", {}, 48),
           FxHandler("ParticleSystemEventEx(integer,integer,integer,vector,integer)",
                     {"integer:integer", "integer:integer", "integer:integer", "vector:vector", "integer:integer"}, 48),
           FxHandler("command_get_particle_slot:entity", {"<return>:Entity"}, 48), FxHandler("command_get_effect_info", {}, 48),
           FxHandler("command_apply_effect(takeahitstruct,vector)", {"TakeAHitStruct:TakeAHitStruct", "vInHitVector:vector"}, 48),
           FxFunction("ApplySubEffect", {"TakeAHitStruct:TakeAHitStruct", "vInHitVector:vector", "eParticleEffect:Entity"}, 48)}};
}

// The default is the text "1.000000" with six decimals, while the slider limits in the description
// are written 0.0 and 1.0; the default is the upper limit. In each of the three effect types,
// ApplySubEffect takes what the apply message takes plus the sub effect's entity at the end.
REGISTRATION_TABLE(52) {
  return {{"GFXDecalEffectType", 52, "DecalManager", nullptr, false, false},
          {{"m_nDecalScale", "number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Decal Size", 3},
           {"scenehitlist", "list(PhysicsCastHitInfo)", nullptr, nullptr, 3}},
          {FxRoot(52), FxHandler("command_get_decal_slot:entity", {"<return>:Entity"}, 52),
           FxHandler("command_get_effect_info", {}, 52),
           FxHandler("command_apply_effect(takeahitstruct)", {"TakeAHitStruct:TakeAHitStruct"}, 52),
           FxFunction("ApplySubEffect", {"TakeAHitStruct:TakeAHitStruct", "eDecalEffect:Entity"}, 52),
           FxFunction("CheckDecalValidity",
                      {"TakeAHitStruct:TakeAHitStruct", "nScaleX:number", "nScaleY:number", "nRotation:number", "<return>:truth"}, 52),
           FxFunction("LineCheckDecal", {"TakeAHitStruct:TakeAHitStruct", "vPos:vector", "vNormal:vector", "<return>:truth"}, 52)}};
}

// Lookups come in several forms that differ only in their arguments, so the signature in the name
// is what tells them apart: a package by number or by model, and an effect by its number inside a
// package given as a number or an entity. The two name properties default to "SoundPackage" and
// "GFXPackage".
REGISTRATION_TABLE(53) {
  return {{"CollisionEffectCtrl", 53, "Node", nullptr, false, false},
          {{"m_sSoundPackageName", "string", "SoundPackage", nullptr, 3},
           {"m_sGfxPackageName", "string", "GFXPackage", nullptr, 3},
           {"m_sCollisionTypeNameList", "list(string)", nullptr, nullptr, 3},
           {"m_eSoundPackageList", "list(Entity)", nullptr, nullptr, 3},
           {"m_eGfxPackageList", "list(Entity)", nullptr, nullptr, 3}},
          {FxRoot(53), FxHandler("initialize_local", {}, 53),
           FxHandler("command_get_sound_package_based_on_enum(integer):entity", {"iPackage:integer", "<return>:Entity"}, 53),
           FxHandler("command_get_sound_package_based_on_model(entity):entity", {"eModel:Entity", "<return>:Entity"}, 53),
           FxHandler("command_get_sound_in_package_based_on_enum(integer,integer):entity",
                     {"iPackage:integer", "iInPackage:integer", "<return>:Entity"}, 53),
           FxHandler("command_get_sound_in_package_based_on_entity(entity,integer):entity",
                     {"ePackage:Entity", "iInPackage:integer", "<return>:Entity"}, 53),
           FxHandler("command_get_particle_in_package_based_on_enum(integer,integer):entity",
                     {"iPackage:integer", "iInPackage:integer", "<return>:Entity"}, 53),
           FxHandler("debug_play(integer,integer)", {"iEffectType1:integer", "iEffectType2:integer"}, 53),
           FxFunction("searchForEffects", {"eSearchStartNode:Entity", "<return>:list(Entity)"}, 53),
           FxFunction("DebugFind", {"eParent:Entity", "iEffectType:integer", "<return>:Entity"}, 53)}};
}

// EffectBase's members as a type derived from it registers them, those at
// the indices in own given bodies by the module ownModule.
std::vector<ExpectedMember> BaseMembers(int ownModule, const std::vector<int>& own, std::vector<std::string> rootLocals) {
  // The order is a contract with the callers, whose own lists index into it from 0 to 11: 0 is the
  // root, 1 fire, 2 start, 3 stop, 5 initialize_local and 8 debug_fire_this. A member added in the
  // middle would move those numbers, so each derived table would have to be changed with it.
  std::vector<ExpectedMember> members = {
      FxRoot(59, rootLocals),
      FxHandler("command_fire_effect(entity,vector,quaternion,entity,number)", kFive, 59),
      FxHandler("command_start_effect(entity,vector,quaternion,entity,number,effectinstance)",
                FivePlus({"effectInstance:EffectInstance"}), 59),
      FxHandler("command_stop_effect(integer)", {"iId:integer"}, 59),
      FxHandler("command_register_child_effect(entity)", {"eEffect:Entity"}, 59),
      FxHandler("initialize_local", {}, 59),
      FxHandler("deinitialize", {}, 59),
      FxHandler("debug_fire(entity)", {"eCharDef:Entity"}, 59),
      FxHandler("debug_fire_this(entity)", {"eCharDef:Entity"}, 59),
      FxHandler("command_debug_fire", {}, 59),
      FxFunction("FireChildEffect", kFive, 59),
      FxFunction("StartChildEffect", FivePlus({"effectInstance:EffectInstance"}), 59),
  };
  // Only the owner changes; name, parameters and place stay those of EffectBase. With ownModule
  // 373 and own {0, 1, 2, 3, 5}, initialize_local is expected from 373 and deinitialize, at 6,
  // still from 59. The index is not checked, so it must lie within the list above.
  for (int i : own) members[i].ownerModule = ownModule;
  return members;
}
// The caption of the button is a single space, and that trailing space belongs to the expected
// text. The message it sends, command_debug_fire, is the handler at index 9 in BaseMembers.
const std::vector<ExpectedProperty> kBaseProperties = {
    {"_iEffectid", "integer", "-1", "control=autodropdown|items=EFFECTS|caption=Effect id", 1},
    {"_eChildEffectList", "list(Entity)", nullptr, nullptr, 0},
    {"_tDebugFire", "truth", nullptr, "control=button|category=Debug|name=Fire|msg=command_debug_fire|caption= ", 0}};
// Puts the inherited properties ahead of the derived type's own, so those start at index 3:
// _iSpeakId of EffectSpeak is the fourth property, after _tDebugFire.
std::vector<ExpectedProperty> BaseAnd(std::vector<ExpectedProperty> own) {
  std::vector<ExpectedProperty> all = kBaseProperties;
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

// With an empty own list the loop in BaseMembers does nothing, so each member keeps 59 as its
// owner, and the root is expected without locals.
REGISTRATION_TABLE(59) {
  return {{"EffectBase", 59, "Node", nullptr, false, false}, kBaseProperties, BaseMembers(59, {}, {})};
}

REGISTRATION_TABLE(60) {
  const std::vector<std::string> five = {"eCharRoot:Entity", "vPos:vector", "qOrient:quaternion", "eNode:Entity", "nWeigth:number"};
  // One list begins with the effect as an entity, the other with its integer id; the five common
  // arguments follow in both. That makes six parameters for each fire message.
  std::vector<std::string> byEntity = {"eEffect:Entity"}, byId = {"iEffectId:integer"};
  byEntity.insert(byEntity.end(), five.begin(), five.end());
  byId.insert(byId.end(), five.begin(), five.end());
  // Copied once the arguments are complete and before the result is added. The start messages thus
  // get a seventh string, "<return>:EffectInstance", while the fire messages, which return
  // nothing, keep their six.
  std::vector<std::string> startByEntity = byEntity, startById = byId;
  startByEntity.push_back("<return>:EffectInstance");
  startById.push_back("<return>:EffectInstance");
  // StartSoundEffect returns nothing and takes the effect id first, whereas the message
  // command_start_sound_effect has no id parameter and returns an integer. StateActive is the only
  // state expected in these tables, and it has no block, like a function.
  return {{"EffectCtrl", 60, "Node", nullptr, false, false},
          {{"_eSoundInstanceList", "list(SoundInstance)", nullptr, nullptr, 0},
           {"_eEffectsList", "list(Entity)", nullptr, nullptr, 0},
           {"_iUniqueId", "integer", "0", nullptr, 0}},
          {FxRoot(60), FxHandler("command_register_event(integer,entity)", {"iEffectId:integer", "eEvent:Entity"}, 60),
           FxHandler("command_unregister_event(integer)", {"iEffectId:integer"}, 60),
           FxHandler("command_fire_effect(entity,entity,vector,quaternion,entity,number)", byEntity, 60),
           FxHandler("command_fire_effect_by_id(integer,entity,vector,quaternion,entity,number)", byId, 60),
           FxHandler("command_start_effect(entity,entity,vector,quaternion,entity,number):effectinstance", startByEntity, 60),
           FxHandler("command_start_effect_by_id(integer,entity,vector,quaternion,entity,number):effectinstance", startById, 60),
           FxHandler("command_stop_effect(effectinstance)", {"effectInstance:EffectInstance"}, 60),
           FxHandler("command_start_sound_effect(entity,vector,entity,number):integer",
                     {"eEffectSound:Entity", "vPos:vector", "ePivotNode:Entity", "nDelay:number", "<return>:integer"}, 60),
           FxHandler("script_construct", {}, 60), FxHandler("initialize_local", {}, 60),
           ExpectedMember{"StateActive", EXPECT_STATE, 3, {}, -1, 0, 60},
           FxFunction("GetEffectById", {"iEffectId:integer", "<return>:Entity"}, 60),
           FxFunction("StartSoundEffect",
                      {"iEffectId:integer", "eEffectSound:Entity", "vPos:vector", "ePivotNode:Entity", "nDelay:number"}, 60),
           FxFunction("UpdateSoundInstances", {}, 60)}};
}

REGISTRATION_TABLE(373) {
  // The particle effect brings its own root, fire, start, stop and initialize_local. It is the one
  // derived effect that replaces initialize_local, and it leaves debug_fire_this to EffectBase.
  std::vector<ExpectedMember> members = BaseMembers(373, {0, 1, 2, 3, 5}, {"ilastemitterid:integer", "i:integer"});
  members.push_back(FxHandler("FilterExposedProperties(list(propertyinstance))", {"p:list(PropertyInstance)"}, 373));
  members.push_back(FxFunction("Fire", FivePlus({"<return>:integer"}), 373));
  // The type line keeps "Node" as its third value and names EffectBase in the fourth, as the sound
  // and speech effects do as well. EffectBase itself has nullptr there.
  return {{"EffectParticle", 373, "Node", "EffectBase", false, false},
          BaseAnd({{"_iPlacement", "integer", nullptr, "control=autodropdown|items=PLACEMENT|caption=Placement", 0},
                   {"_eparticle", kEnt, nullptr, "control=entityref|caption=Particle", 0},
                   {"_tLocalTransform", "truth", nullptr, "control=truth|caption=Local transform", 0},
                   {"_vlocalposition", "vector", nullptr, "control=string|caption=Local position", 0},
                   {"_qlocalorient", "quaternion", nullptr, "control=string|caption=Local orient", 0}}),
          members};
}

REGISTRATION_TABLE(372) {
  // Index 8 in place of the particle effect's 5: the sound effect has its own debug_fire_this and
  // takes initialize_local from EffectBase. The two strings are the locals of its root.
  std::vector<ExpectedMember> members = BaseMembers(372, {0, 1, 2, 3, 8}, {"ilastplayed:integer", "ilaststarted:integer"});
  members.push_back(FxHandler("command_stop_sound_effect(integer)", {"iSoundId:integer"}, 372));
  // Takes a position, an orientation and a pivot node, without the character root and weight of a
  // fire, and so spells out its parameters instead of using FivePlus.
  members.push_back(FxHandler("command_play_sound_effect(vector,quaternion,entity):integer",
                              {"vPos:vector", "qOrient:quaternion", "ePivotNode:Entity", "<return>:integer"}, 372));
  members.push_back(FxFunction("Fire", FivePlus({"<return>:integer"}), 372));
  return {{"EffectSound", 372, "Node", "EffectBase", false, false},
          BaseAnd({{"_iPlacement", "integer", nullptr, "control=autodropdown|items=PLACEMENT|caption=Placement", 0},
                   {"_eSounddef", kEnt, nullptr, "control=entityref|caption=Sound def", 0}}),
          members};
}

REGISTRATION_TABLE(371) {
  // Replaces the same members as EffectSound, but its root has no locals. The member at index 8,
  // debug_fire_this(entity), is the message that SpeakTest sends to play a line through the speech
  // updater.
  std::vector<ExpectedMember> members = BaseMembers(371, {0, 1, 2, 3, 8}, {});
  // Takes the plain kFive, as this Fire returns nothing, while those of the particle and sound
  // effects return an integer.
  members.push_back(FxFunction("Fire", kFive, 371));
  return {{"EffectSpeak", 371, "Node", "EffectBase", false, false},
          BaseAnd({{"_iSpeakId", "integer", nullptr, "control=autodropdown|items=SPEAK_ID|caption=Speak", 0}}),
          members};
}

// The enumerations the effects register, as their values say.
TEST(EffectsRegistration, TheEnumerationsHoldTheirValues) {
  // The kit has to start before the values are looked up, and the assertion ends the test if it
  // does not, so a failed start is not reported as a list of wrong enumeration values.
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  // An empty list means that nothing differed. Each row gives the enumeration, the value's name
  // and its number, and the name need not begin with the enumeration's: EFFECT_TYPES holds
  // SOUND_EFFECT_TYPES. PLACEMENT___POS_AND_ORIENT is the 1 that SpeakTest sets as _iPlacement.
  EXPECT_EQ(std::vector<std::string>{},
            CheckEnumValues({{"WEAPON_EFFECT_TYPES", "WEAPON_EFFECT_TYPES___WOOD", 0},
                             {"WEAPON_EFFECT_TYPES", "WEAPON_EFFECT_TYPES___STEEL", 1},
                             {"WEAPON_EFFECT_TYPES", "WEAPON_EFFECT_TYPES___SHARP", 2},
                             {"EFFECT_TYPES", "SOUND_EFFECT_TYPES", 0},
                             {"EFFECT_TYPES", "DECAL_EFFECT_TYPES", 1},
                             {"EFFECT_TYPES", "PARTICLE_EFFECT_TYPES", 2},
                             {"GENERIC_PARTICLE_SYSTEMS", "GENERIC_PARTICLE_SYSTEM___NONE", 0},
                             {"HIGHLIGHT", "HIGHLIGHT___NONE", 0},
                             {"HIGHLIGHT", "HIGHLIGHT___CHARACTER_TARGET_KV", 1},
                             {"HIGHLIGHT", "HIGHLIGHT___CHARACTER_TARGET_BR", 2},
                             {"PLACEMENT", "PLACEMENT___ENTITY", 0},
                             {"PLACEMENT", "PLACEMENT___POS_AND_ORIENT", 1}}));
}

}  // namespace
}  // namespace effectstest
