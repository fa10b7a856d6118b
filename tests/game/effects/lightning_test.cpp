// The lightning storm (FXLighting, 55) and its effects: the interface (32),
// the base (370), the library (8) and the six effect types (401-406). The
// storm's strikes, pulses, directions and the light's orientation kept; each
// effect's reading of a strength; registration with the storm above.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/effects/effectslib_qrx.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "libs/toolbox/randomnumbers.h"
#include "tests/game/effects/effectsfixture.h"
#include "tests/support/logcapture.h"
#include "tests/support/registrationcheck.h"

namespace effectstest {
namespace {

// --- Registration tables.

ExpectedMember LtRoot(int owner, std::vector<std::string> locals = {}) {
  // The owner is the index of the module whose block supplies the root. The locals are the root's
  // script variables as name:type, and only the sky flash (406) passes them.
  return ExpectedMember{"_root", EXPECT_ROOT, 3, std::move(locals), -1, 0, owner};
}
// The owner need not be the module under test. A handler that a type inherits keeps the index of
// the module that declares it, so command_do_effect stays at 32 in the tables of 370 and 401 to
// 406.
ExpectedMember LtHandler(const char* name, std::vector<std::string> params, int owner) {
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 0, 0, owner};
}
// A return value is listed as a last parameter named <return>. Access defaults to 1, and in these
// tables only the two library functions pass 3.
ExpectedMember LtFunction(const char* name, std::vector<std::string> params, int owner, int access = 1) {
  return ExpectedMember{name, EXPECT_FUNCTION, access, std::move(params), -1, 0, owner};
}
// The first two rows are the interface's (32) and the next two the base's own (370). An effect's
// own properties follow them, so inherited rows come first in each effect table.
std::vector<ExpectedProperty> LtBaseProperties(std::vector<ExpectedProperty> more = {}) {
  std::vector<ExpectedProperty> all = {{"_tEffectFlag", "truth", "false", nullptr, 3},
                                       {"_tImplementsDoEffect", "truth", nullptr, nullptr, 0},
                                       {"m_ieventtype", "integer", "0", nullptr, 3},
                                       {"m_iEffectClientType", "integer", "0", nullptr, 3}};
  all.insert(all.end(), more.begin(), more.end());
  return all;
}
// The base's four members with an effect type's root (locals) and its two handlers.
std::vector<ExpectedMember> LtEffectMembers(int owner, std::vector<std::string> rootLocals = {}) {
  // The root and the last two handlers carry the effect's own index, while the others keep the 32
  // or 370 of the type that declares them. An effect that gets its own version of an inherited
  // handler needs a new owner here.
  return {LtRoot(owner, std::move(rootLocals)),
          LtHandler("command_do_effect", {}, 32),
          LtHandler("command_stop_effect", {}, 32),
          LtHandler("script_construct", {}, 370),
          LtHandler("initialize_external", {}, owner),
          LtHandler("command_receive_pulse_value(number)", {"nPulseValue:number"}, owner)};
}

// The library has no base module and no properties. Its two functions take the effect as an
// argument, one to register it and one to return the container found for it.
REGISTRATION_TABLE(8) {
  return {{"FXLightningEffectsLib", 8, "Node", nullptr, true, false},
          {},
          {LtRoot(8), LtFunction("RegisterEffectNode", {"eEffectNode:Entity"}, 8, 3),
           LtFunction("FindEffectWrapperContainerNode", {"e:Entity", "<return>:Entity"}, 8, 3)}};
}
REGISTRATION_TABLE(32) {
  return {{"FXLightningEffectsInterface", 32, "Node", nullptr, false, false},
          {{"_tEffectFlag", "truth", "false", nullptr, 3}, {"_tImplementsDoEffect", "truth", nullptr, nullptr, 0}},
          {LtRoot(32), LtHandler("command_do_effect", {}, 32), LtHandler("command_stop_effect", {}, 32)}};
}
// The base brings only script_construct and two properties of its own. The do and stop handlers
// still belong to the interface, as their owner 32 shows.
REGISTRATION_TABLE(370) {
  return {{"FXLightningEffectsBase", 370, "Node", "FXLightningEffectsInterface", false, false},
          LtBaseProperties(),
          {LtRoot(370), LtHandler("command_do_effect", {}, 32), LtHandler("command_stop_effect", {}, 32),
           LtHandler("script_construct", {}, 370)}};
}
// _nBaseBrightness has no default. It takes the light's authored brightness at start, and each
// strength is multiplied by it.
REGISTRATION_TABLE(404) {
  return {{"FXLightningShowLight", 404, "Light", "FXLightningEffectsBase", false, false},
          LtBaseProperties({{"_nBaseBrightness", "number", nullptr, nullptr, 0}}),
          LtEffectMembers(404)};
}
// The sprite keeps no base value, since its opacity is set to the strength itself.
REGISTRATION_TABLE(403) {
  return {{"FXLightningShowSprite", 403, "Sprite", "FXLightningEffectsBase", false, false}, LtBaseProperties(),
          LtEffectMembers(403)};
}
REGISTRATION_TABLE(401) {
  return {{"FXLightningShowMockupBox", 401, "MockupBox", "FXLightningEffectsBase", false, false},
          LtBaseProperties({{"_nBaseBloomPower", "number", nullptr, nullptr, 0},
                            {"_nBaseSelfIlluminance", "number", nullptr, nullptr, 0}}),
          LtEffectMembers(401)};
}
REGISTRATION_TABLE(405) {
  return {{"FXLightningPlaySound", 405, "PivotNode", "FXLightningEffectsBase", false, false},
          LtBaseProperties({{"m_eSound", "Entity", nullptr, "control=entityref|caption=sound", 3}}),
          LtEffectMembers(405)};
}
REGISTRATION_TABLE(406) {
  // The root's locals are the steps to the flash sheet: the model's resource, then the pivot,
  // level and mesh indices with which the sheet is asked for.
  return {{"FXLightningLightUpSky", 406, "Node", "FXLightningEffectsBase", false, false},
          LtBaseProperties({{"_nBaseOpacity", "number", nullptr, nullptr, 0},
                            {"_SkyFlashSpare", "number", nullptr, nullptr, 0},
                            {"_eSkyFlashSheet", "Entity", nullptr, nullptr, 0},
                            {"_eSkyFlashModel", "Entity", nullptr, "control=entityref|caption=Sky Flash Model", 0}}),
          LtEffectMembers(406, {"emodelres:Entity", "ipivot:integer", "ilod:integer", "imesh:integer"})};
}
// This effect starts from the common member list and appends its own handlers and functions,
// because only it has a full test and a stop mode update.
REGISTRATION_TABLE(402) {
  std::vector<ExpectedMember> members = LtEffectMembers(402);
  // The one-entry list serves twice: whole, as the parameters of the function that takes only the
  // record, and as rec[0] behind the node parameter of the other two.
  const std::vector<std::string> rec = {"GFXFiltersStruct:GFXNodeProperties"};
  members.push_back(LtHandler("command_lightning_full_test(number)", {"nPulseValue:number"}, 402));
  members.push_back(LtHandler("StopModeUpdate", {}, 402));
  members.push_back(LtFunction("FillGFXFilterStructOwnValues", rec, 402));
  members.push_back(LtFunction("FillGFXFilterStruct", {"eGFXNode:Entity", rec[0]}, 402));
  members.push_back(LtFunction("SetGFXNodeFilters", {"eGFXNode:Entity", rec[0]}, 402));
  return {{"FXLightningBlendToGFX", 402, "Node", "FXLightningEffectsBase", false, false},
          LtBaseProperties({{"m_nBloomWeight", "number", nullptr, "control=slider|min=-1.0|max=2.0|caption=BloomWeight", 3},
                            {"m_nBloomContrast", "number", nullptr, "control=slider|min=-1.0|max=2.0|caption=BloomContrast", 3},
                            {"m_nBloomBrightness", "number", nullptr,
                             "control=slider|min=-1.0|max=2.0|caption=BloomBrightness", 3},
                            {"m_nBrightness", "number", nullptr, "control=slider|min=-1.0|max=1.0|caption=Brightness", 3},
                            {"m_nSaturation", "number", nullptr, "control=slider|min=-1.0|max=5.0|caption=Saturation", 3},
                            {"m_nContrast", "number", nullptr, "control=slider|min=-1.0|max=2.0|caption=Contrast", 3},
                            {"m_nTintPower", "number", nullptr, "control=slider|min=0.0|max=1.0|caption=TintPower", 3},
                            {"m_vTintColor", "vector", nullptr, "control=string|caption=TintColor", 3},
                            {"m_nGamma", "number", nullptr, "control=slider|min=0.0|max=5.0|caption=Gamma", 3},
                            {"_tStopModeUpdate", "truth", "false", nullptr, 0},
                            {"_GfxOverrideSettings", "GFXNodeProperties", nullptr, nullptr, 0}}),
          members};
}
REGISTRATION_TABLE(55) {
  // All eight texts built from this prefix share the range 0 to 10, the pitch and yaw limits in
  // degrees included. Sliders with another range are written out in their rows.
  const char* const slider = "control=slider|min=0.0|max=10.0|caption=";
  auto s = [slider](const char* caption) { return std::string(slider) + caption; };
  // The rows keep only the c_str() pointers, so the strings must outlive this function. A plain
  // local vector would leave the returned table pointing at freed text.
  static std::vector<std::string> texts;
  // The rows below pick these by position: 0 and 1 are the pulse times, 2 to 5 the pitch and yaw
  // limits, 6 and 7 the time between strikes. A caption inserted in the middle shifts the ones
  // after it.
  texts = {s("LightingTimePulseMin (secs)"), s("LightingTimePulseMax (secs)"), s("m_nRandomLightPitchMin (degrees)"),
           s("m_nRandomLightPitchMax (degrees)"), s("m_nRandomLightYawMin (degrees)"), s("m_nRandomLightYawMax (degrees)"),
           s("TimeBetweenLightningMin (sec)"), s("TimeBetweenLightningMax (sec)")};
  const std::string event = "iEventId:integer";
  // _eEffectTable is a list of lists, indexed first by effect type. The two state rows at the end
  // list the locals of the states; qsavedorient in StateFireLightning is a local of the strike and
  // not a property of the node.
  return {{"FXLighting", 55, "PivotNode", nullptr, false, false},
          {{"m_nLightingTimeMin", "number", nullptr, texts[0].c_str(), 3},
           {"m_nLightingTimeMax", "number", nullptr, texts[1].c_str(), 3},
           {"m_iPulsesPrLightingMin", "integer", nullptr, "control=slider|min=1|max=10|caption=PulsesPrLightingMin", 3},
           {"m_iPulsesPrLightingMax", "integer", nullptr, "control=slider|min=1|max=10|caption=PulsesPrLightingMax", 3},
           {"m_nRandomStrengthMin", "number", nullptr, "control=slider|min=0.0|max=1.0|caption=RandomStrengthMin (percent)", 3},
           {"m_nRandomStrengthMax", "number", nullptr, "control=slider|min=0.0|max=1.0|caption=RandomStrengthMax (percent)", 3},
           {"m_nRandomLightPitchMin", "number", nullptr, texts[2].c_str(), 3},
           {"m_nRandomLightPitchMax", "number", nullptr, texts[3].c_str(), 3},
           {"m_nRandomLightYawMin", "number", nullptr, texts[4].c_str(), 3},
           {"m_nRandomLightYawMax", "number", nullptr, texts[5].c_str(), 3},
           {"m_iPulseFunction", "integer", nullptr, "control=autodropdown|items=LIGHTNING_PULSE_TYPE|caption=PulseFunction", 3},
           {"_eCurrentLightningBillboard", "Entity", nullptr, nullptr, 0},
           {"_eCurrentLightningSound", "Entity", nullptr, nullptr, 0},
           {"_eCurrentLight", "Entity", nullptr, nullptr, 0},
           {"_eCurrentGFX", "Entity", nullptr, nullptr, 0},
           {"_eCurrentFlashSky", "Entity", nullptr, nullptr, 0},
           {"_eEffectTable", "list(list(Entity))", nullptr, nullptr, 0},
           {"_lLightningPulseList", "list(number)", nullptr, nullptr, 0},
           {"_nLightingCounter", "number", "0.000000", nullptr, 0},
           {"_ecamera", "Entity", nullptr, nullptr, 0},
           {"_nBasePitch", "number", nullptr, "control=slider|min=0.0|max=90.0|caption= _nPitch (degrees)", 0},
           {"_nBaseYaw", "number", nullptr, "control=slider|min=0.0|max=360.0|caption= _nYaw (degrees)", 0},
           {"_nActualPitch", "number", nullptr, nullptr, 0},
           {"_nActualYaw", "number", nullptr, nullptr, 0},
           {"_nHorizontalSlice", "number", nullptr, "control=slider|min=0.0|max=360.0|caption=HorizontalSlice (degrees)", 0},
           {"_nVerticalSlice", "number", nullptr, "control=slider|min=0.0|max=90.0|caption=VerticalSlice (degrees)", 0},
           {"_nFrequencyMin", "number", nullptr, texts[6].c_str(), 0},
           {"_nFrequencyMax", "number", nullptr, texts[7].c_str(), 0},
           {"_tStartStormOnPlay", "truth", "false", "control=truth|caption=StartStormOnPlay", 0},
           {"_nLightningDistanceFromCenter", "number", nullptr,
            "control=slider|min=0.0|max=400.0|caption= LightningDistanceFromCenter (m)", 0},
           {"_bTestFireLightningStorm", "truth", nullptr,
            "control=button|name=TestLightningStorm|msg=command_start_lightning_storm|caption=TestFireLightningStorm", 0},
           {"_bTestFireLightning", "truth", nullptr,
            "control=button|name=TestLightning|msg=command_test_fire_lightning|caption=TestLightning", 0},
           {"_bTestFireLightningFull", "truth", nullptr,
            "control=button|name=TestLightningFull|msg=command_full_strength_lightning|caption=TestLightningFull", 0},
           {"_bTestFireLightningFullOff", "truth", nullptr,
            "control=button|name=TestLightningFullOff|msg=command_full_strength_lightning_off|caption=TestLightningFullOff", 0},
           {"_tFullStrengthOn", "truth", "false", nullptr, 0}},
          {LtRoot(55),
           LtHandler("command_add_effect(entity)", {"entity:Entity"}, 55),
           LtHandler("initialize_local", {}, 55),
           LtHandler("initialize_external", {}, 55),
           LtHandler("deinitialize", {}, 55),
           LtHandler("command_game_event(integer,entity,integer,number,entity)",
                     {event, "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 55),
           LtHandler("command_start_lightning_storm", {}, 55),
           LtHandler("command_test_fire_lightning", {}, 55),
           LtHandler("command_full_strength_lightning", {}, 55),
           LtHandler("command_full_strength_lightning_off", {}, 55),
           LtFunction("PickEffects", {}, 55),
           LtFunction("PickEffectOfType", {"iEffectTypeID:integer", "<return>:Entity"}, 55),
           LtFunction("GenerateLightningPulseList", {}, 55),
           LtFunction("StopModeForceInitializeLocalRecursive", {}, 55),
           LtFunction("GenerateLightning", {}, 55),
           LtFunction("RandomPitchYaw", {"e:Entity", "qOldLocalLightningOrient:quaternion"}, 55),
           LtFunction("SetOrientToFaceCamera", {}, 55),
           LtFunction("SetLightingPosition", {}, 55),
           LtFunction("CalcOrient", {}, 55),
           LtFunction("CalcWorldPos", {}, 55),
           {"StateLightningStorm", EXPECT_STATE, 1, {"ntimesincelast:number", "nwait:number", "tfire:truth"}, -1, 0, 55},
           {"StateFireLightning", EXPECT_STATE, 1,
            {"ipulses:integer", "npulselength:number", "nstrength:number", "nmultiplier:number", "qsavedorient:quaternion"},
            -1, 0, 55}}};
}

// --- Doubles of this test: a sky model with its resource and sheet, and a
// post-processing controller that records the overrides it gets.

const int kLtSkyModelIndex = 650;
// The four indices must differ from each other and from those of the real modules that run beside
// the doubles, such as 8, 22, 55, 370 and 401 to 406.
const int kLtSkyResIndex = 651;
const int kLtSheetIndex = 652;
const int kLtGfxIndex = 653;

// The sheet needs no behaviour, only an opacity that the sky flash can read and write, so it is
// registered with the shared root.
struct LtSheet : ScriptModule<LtSheet> {};
const LtSheet::Property<float> kLtSheetOpacity{"opacity:number", "0", nullptr};

// A resource of 2 pivots and 3 levels; pivot 1, level 2 has 4 meshes.
struct LtRes : ScriptModule<LtRes> {};
// Two pivots make 1 the last pivot index, and three levels below make 2 the last level.
const LtRes::Property<int32_t> kLtPivots{"numPivots:integer", "2", nullptr};
const LtRes::Property<int32_t> kLtLods{"numLODLevels:integer", "3", nullptr};
struct LtResRoot : LtRes::Block<LtResRoot> {
  // Only the last pivot with the last level has 4 meshes. An effect that asked with other indices
  // would get 1, end at mesh 0 and miss the expected "1 2 3".
  void OnNumMeshes(ScriptReply<int32_t> out, int32_t pivot, int32_t lod) { out = pivot == 1 && lod == 2 ? 4 : 1; }
};

// The sky model double answers two queries, one for its resource and one for a sheet, with
// whatever entities the test has put in its two properties.
struct LtSkyModel : ScriptModule<LtSkyModel> {};
const LtSkyModel::Property<EntityRef> kLtModelRes{"ltSkyRes:entity", nullptr, nullptr};
const LtSkyModel::Property<EntityRef> kLtSheetAnswer{"ltSkySheet:entity", nullptr, nullptr};
// The (pivot, level, mesh) of the last sheet asked for.
std::string g_ltAsked;
struct LtSkyRoot : LtSkyModel::Block<LtSkyRoot> {
  // The integer argument is ignored, since the double has one resource for all requests.
  void OnGetModelRes(ScriptReply<EntityRef> out, int32_t) { out = Property(kLtModelRes).Get(); }
  void OnGetSheet(ScriptReply<EntityRef> out, int32_t p, int32_t l, int32_t m) {
    // The indices are noted before the answer is given and replace the earlier ones, so the test
    // sees the last request only.
    g_ltAsked = std::to_string(p) + " " + std::to_string(l) + " " + std::to_string(m);
    out = Property(kLtSheetAnswer).Get();
  }
};
// The C++ signature has to match OnGetSheet, and the text has to name the same message that the
// effect sends, or the request would not reach the double.
constexpr ScriptMessage<EntityRef(int32_t, int32_t, int32_t)> kLtGetSheet{
    "GetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity"};

// The root below is created by the script system and cannot see the fixture, so it reaches the
// fixture's list through this pointer. SetUp sets it and TearDown clears it.
std::vector<std::string>* g_ltOverrides = nullptr;
struct LtGfx : ScriptModule<LtGfx> {};
// It stands in for a post-processing controller and turns each override into one line of text, so
// that a test compares strings and not records.
struct LtGfxRoot : LtGfx::Block<LtGfxRoot> {
  void OnOverride(GFXNodeProperties s, float weight) {
    // The texts are cut, not rounded: 1.0 prints as "1.000000" and its first four characters give
    // "1.00", while the fog values keep three, "0.0". A minus sign would use up one of these
    // characters. The pointer is not checked, so it must be set before any override arrives.
    g_ltOverrides->push_back("w " + std::to_string(weight).substr(0, 4) + " bright " +
                             std::to_string(s.nBrightness().Get()).substr(0, 4) + " fog " +
                             std::to_string(s.nFogBegin().Get()).substr(0, 3) + "," +
                             std::to_string(s.nFogEnd().Get()).substr(0, 3));
  }
};
constexpr ScriptMessage<void(GFXNodeProperties, float)> kLtOverride{"command_override(settings:gfxnodeproperties,nWeight:number)"};

// The fixture registers the doubles that several tests need and offers short builders for a storm
// and its effects. The builders only create and set up nodes. Each test calls Start itself,
// because several effects read their authored values at that moment.
class LightningTest : public EffectsTest {
protected:
  void BeforeStart(GameModuleKit& kit) override {
    // The box effect is attached to a MockupBox node, and the kit is asked for that type
    // separately from the effect node types.
    kit.UseMockupBoxType();
    kit.UseEffectNodeTypes();
  }
  void SetUp() override {
    EffectsTest::SetUp();
    // This has to be in place before a test sends anything to a controller, as OnOverride writes
    // through it without a check.
    g_ltOverrides = &m_overrides;
    // A failed registration ends SetUp here, so the later steps do not run on missing modules. The
    // sky model is registered by the one test that uses it.
    ASSERT_NE(nullptr, RegisterScriptModule<LtSheet>(ScriptModuleHeader("LtSheet", kLtSheetIndex).Base("Node"),
                                                     {RootBlock<SharedRoot<LtSheet>>()}));
    ASSERT_NE(nullptr, RegisterScriptModule<LtRes>(ScriptModuleHeader("LtRes", kLtSkyResIndex).Base("Node"),
                                                   {RootBlock<LtResRoot>(), On<&LtResRoot::OnNumMeshes>(kGetNumMeshesMessage)}));
    ASSERT_NE(nullptr, RegisterScriptModule<LtGfx>(ScriptModuleHeader("LtGfx", kLtGfxIndex).Base("Node"),
                                                   {RootBlock<LtGfxRoot>(), On<&LtGfxRoot::OnOverride>(kLtOverride)}));
  }
  void TearDown() override {
    // The base is torn down first and the pointer cleared after it, so an override sent during the
    // teardown still finds a list. m_overrides is a member and lives until the fixture itself is
    // destroyed.
    EffectsTest::TearDown();
    g_ltOverrides = nullptr;
  }
  Entity* Storm(const char* name = "storm") {
    Entity* storm = Make("FXLighting", name, nullptr, "PivotNode");
    // The storm gets a camera of its own, a plain pivot node, so it does not depend on the scene's
    // camera. A test about the scene's camera has to clear this property again.
    Kit().SetPropertyValue(storm, "_ecamera", EntityRef(Make(nullptr, "camera", nullptr, "PivotNode")));
    // The 100 is the distance that the placement tests expect between the storm and its camera.
    Kit().SetPropertyValue(storm, "_nLightningDistanceFromCenter", 100.0f);
    return storm;
  }
  // Float and integer properties have separate setters so that the C++ type of the value is the
  // one the property holds, even when a test writes a plain literal.
  void Set(Entity* e, const char* name, float v) { Kit().SetPropertyValue(e, name, v); }
  void SetInt(Entity* e, const char* name, int32_t v) { Kit().SetPropertyValue(e, name, v); }
  // A light effect of brightness 1 with a recording thunder under the storm.
  Entity* LightUnder(Entity* storm) {
    // The node is only created here. The test starts it, and a test that counts thunder adds it
    // with ThunderUnder.
    Entity* light = Make("FXLightningShowLight", "flash", storm, "Light");
    // With a base of 1 the light's brightness equals the strength it last received, so tests can
    // read strengths straight from it.
    Set(light, "brightness", 1.0f);
    return light;
  }
  // The thunder logs one line in Plays() for each strength it gets. Tests use the length of that
  // list to count pulses and to see when one begins.
  Entity* ThunderUnder(Entity* storm) {
    Entity* thunder = Make("FXLightningPlaySound", "thunder", storm, "PivotNode");
    Kit().SetPropertyValue(thunder, "m_eSound", EntityRef(Sound("boom")));
    return thunder;
  }
  // The counts are pulses per strike and the times are seconds per pulse. Equal limits remove the
  // chance: 1, 1, 0.5, 0.5 gives one pulse of exactly half a second.
  void Pulses(Entity* storm, int32_t low, int32_t high, float shortest, float longest) {
    SetInt(storm, "m_iPulsesPrLightingMin", low);
    SetInt(storm, "m_iPulsesPrLightingMax", high);
    Set(storm, "m_nLightingTimeMin", shortest);
    Set(storm, "m_nLightingTimeMax", longest);
  }
  int32_t TableSize(Entity* storm, int type) {
    ScriptList<ScriptList<EntityRef>> table = Kit().Property<ScriptList<ScriptList<EntityRef>>>(storm, "_eEffectTable");
    // A type past the end of the table counts as 0 entries, so a table with too few rows shows as
    // a wrong size and is not read out of range.
    return type < table.Size() ? table[type].Get().Size() : 0;
  }
  float Brightness(Entity* light) { return Kit().Property<float>(light, "brightness"); }
  bool Enabled(Entity* e) { return Kit().Property<bool>(e, "enabled"); }
  // One line per override in the order of arrival, in the format that LtGfxRoot::OnOverride
  // writes.
  std::vector<std::string> m_overrides;
};

// --- The effects.

// Each effect registers under its type with the storm above it, through a
// group node; one beside the storm does not register; the effects start
// disabled.
TEST_F(LightningTest, EffectsRegisterWithTheStormAboveThem) {
  Entity* storm = Storm();
  // The plain node between storm and light makes the search for the container pass a parent that
  // is no storm.
  Entity* group = Make(nullptr, "group", storm, "Node");
  Entity* light = LightUnder(group);
  Make("FXLightningShowSprite", "sprite", storm, "Sprite");
  Make("FXLightningShowMockupBox", "box", storm, "MockupBox");
  ThunderUnder(storm);
  Make("FXLightningBlendToGFX", "gfx", storm, "Node");
  Make("FXLightningLightUpSky", "sky", storm, "Node");
  Entity* beside = Make("FXLightningShowLight", "beside", nullptr, "Light");
  // Starting the storm reaches the effects below it, which register without a Start of their own.
  // The light beside it is outside that tree and is started separately.
  Start(storm);
  Start(beside);
  // Six effects fall into five types, two of them into type 1. Type 0 holds 1 and not 2, because
  // the light beside the storm is missing from it.
  const int32_t expected[] = {1, 2, 1, 1, 1};
  for (int type = 0; type < 5; ++type) EXPECT_EQ(expected[type], TableSize(storm, type)) << type;
  EXPECT_EQ(0, Kit().Property<int32_t>(light, "m_iEffectClientType"));
  // The calls to Get unwrap step by step: the row of type 2, its first entry, the reference, and
  // the entity behind it. The entry must carry the number of the row it stands in.
  EXPECT_EQ(2, Kit().Property<int32_t>(Kit().Property<ScriptList<ScriptList<EntityRef>>>(storm, "_eEffectTable")[2]
                                            .Get()[0]
                                            .Get()
                                            .Get(),
                                        "m_ieventtype"));
  EXPECT_FALSE(Enabled(light));
  // The light without a storm is disabled as well, so the switching off at start does not depend
  // on a successful registration.
  EXPECT_FALSE(Enabled(beside));
}

// Light: brightness 2 at strength 0.5 is 1, strength 0 switches it off at
// 0. Sprite: 0 hides it at opacity 0, 0.1 shows it at 0.1. Box: the same
// switching and its sheet-less opacity. Sound: every message plays, 0
// included. A sound effect without a sound plays nothing.
TEST_F(LightningTest, EachEffectReadsAStrength) {
  Entity* light = Make("FXLightningShowLight", "light", nullptr, "Light");
  // The brightness must be set before Start, which is when the effect copies it into
  // _nBaseBrightness. A later change would not be part of the base.
  Set(light, "brightness", 2.0f);
  Entity* sprite = Make("FXLightningShowSprite", "sprite", nullptr, "Sprite");
  Entity* box = Make("FXLightningShowMockupBox", "box", nullptr, "MockupBox");
  Entity* thunder = Make("FXLightningPlaySound", "thunder", nullptr, "PivotNode");
  Kit().SetPropertyValue(thunder, "m_eSound", EntityRef(Sound("boom")));
  Entity* mute = Make("FXLightningPlaySound", "mute", nullptr, "PivotNode");
  // No storm exists in this test. The effects have to start and answer strengths without a
  // container.
  for (Entity* e : {light, sprite, box, thunder, mute}) Start(e);
  EXPECT_EQ(2.0f, Kit().Property<float>(light, "_nBaseBrightness"));
  EXPECT_FALSE(Kit().Property<bool>(sprite, "visible"));

  const char* const pulse = "command_receive_pulse_value(number)";
  Kit().SendValues(light, pulse, 0.5f);
  EXPECT_TRUE(Enabled(light));
  EXPECT_FLOAT_EQ(1.0f, Brightness(light));
  Kit().SendValues(light, pulse, 0.0f);
  EXPECT_FALSE(Enabled(light));
  EXPECT_EQ(0.0f, Brightness(light));

  for (Entity* shown : {sprite, box}) {
    // The effects start disabled, so a strength of 0 alone would prove nothing. The 0.7 first
    // switches them on and gives the 0 something to undo.
    Kit().SendValues(shown, pulse, 0.7f);
    Kit().SendValues(shown, pulse, 0.0f);
    EXPECT_FALSE(Enabled(shown));
    // Enabled and visible are two properties, and the effect must switch both, down at 0 and up
    // again at 0.1.
    EXPECT_FALSE(Kit().Property<bool>(shown, "visible"));
    EXPECT_EQ(0.0f, Kit().Property<float>(shown, "opacity"));
    Kit().SendValues(shown, pulse, 0.1f);
    EXPECT_TRUE(Enabled(shown));
    EXPECT_TRUE(Kit().Property<bool>(shown, "visible"));
    EXPECT_FLOAT_EQ(0.1f, Kit().Property<float>(shown, "opacity"));
  }

  // The 0 stands in the middle so that a sound that skipped it would leave two plays where three
  // are expected.
  for (float v : {0.5f, 0.0f, 1.0f}) Kit().SendValues(thunder, pulse, v);
  Kit().SendValues(mute, pulse, 1.0f);
  // The comparison covers the whole list, so it also shows that the effect without a sound added
  // no play.
  EXPECT_EQ((FxLines{"boom pivot thunder", "boom pivot thunder", "boom pivot thunder"}), Plays());
}

// The sky flash takes the last pivot's last level's last mesh sheet; its
// opacity follows the raw strength (authored 0.3, strength 1 shows 1).
TEST_F(LightningTest, TheSkyFlashShowsTheRawStrength) {
  // The log is captured only to print its text if the registration below fails.
  LogCapture log;
  ASSERT_NE(nullptr, RegisterScriptModule<LtSkyModel>(ScriptModuleHeader("LtSkyModel", kLtSkyModelIndex).Base("Node"),
                                                      {RootBlock<LtSkyRoot>(),
                                                       On<&LtSkyRoot::OnGetModelRes>(kGetModelResMessage),
                                                       On<&LtSkyRoot::OnGetSheet>(kLtGetSheet)}))
      << log.Text();
  Entity* sheet = Make("LtSheet", "sheet");
  // The sheet's opacity is set before Start so that the effect has an authored value to read. 0.3
  // differs from both strengths sent later.
  Set(sheet, "opacity", 0.3f);
  Entity* res = Make("LtRes", "res");
  Entity* model = Make("LtSkyModel", "skymodel");
  Kit().SetPropertyValue(model, "ltSkyRes", EntityRef(res));
  Kit().SetPropertyValue(model, "ltSkySheet", EntityRef(sheet));
  Entity* sky = Make("FXLightningLightUpSky", "sky", nullptr, "Node");
  Kit().SetPropertyValue(sky, "_eSkyFlashModel", EntityRef(model));
  // This one has no model, so it never finds a sheet. It has to survive both Start and a strength.
  Entity* bare = Make("FXLightningLightUpSky", "bare", nullptr, "Node");
  Start(sky);
  Start(bare);
  // The last indices are one below the counts: 2 pivots give 1, 3 levels give 2 and 4 meshes give
  // 3. The effect without a model is started later and asks for nothing, so the text is still that
  // of the first.
  EXPECT_EQ("1 2 3", g_ltAsked);
  EXPECT_EQ(sheet, Kit().Property<EntityRef>(sky, "_eSkyFlashSheet").Get());
  EXPECT_FLOAT_EQ(0.3f, Kit().Property<float>(sky, "_nBaseOpacity"));
  Kit().SendValues(sky, "command_receive_pulse_value(number)", 1.0f);
  // The base opacity is read but does not scale the result. If it did, strength 1 would show 0.3,
  // and the 0.25 below would show 0.075.
  EXPECT_EQ(1.0f, Kit().Property<float>(sheet, "opacity"));
  Kit().SendValues(sky, "command_receive_pulse_value(number)", 0.25f);
  EXPECT_EQ(0.25f, Kit().Property<float>(sheet, "opacity"));
  Kit().SendValues(bare, "command_receive_pulse_value(number)", 1.0f);
  // With no sheet there is nothing to write to. The strength must pass without failing and must
  // not bring up a sheet.
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(bare, "_eSkyFlashSheet").Get());
}

// The post-processing effect is never enabled by strengths alone: it leaves
// the controllers untouched; after the full test with 1.0 every stopped
// frame overrides with weight 1 and zero fog; the test with 0 stops it.
TEST_F(LightningTest, ThePostProcessingEffectActsOnlyWhileEnabled) {
  Entity* controller = Make("LtGfx", "ctrl");
  // The effect looks for its controllers in this list of library 22, so the double has to be
  // entered there. The push goes to a returned temporary and still reaches the library, because
  // the returned list refers to the stored one.
  Kit().Property<ScriptList<EntityRef>>(m_kit->Library(22), "g_eGfxNodeList").PushBack(EntityRef(controller));
  Entity* gfx = Make("FXLightningBlendToGFX", "gfx", nullptr, "Node");
  // The value appears as "bright 0.50" in each recorded line, which shows that the effect's own
  // settings are what gets sent.
  Set(gfx, "m_nBrightness", 0.5f);
  Start(gfx);
  Kit().SendValues(gfx, "command_receive_pulse_value(number)", 1.0f);
  // Sent by hand, this stands for one frame of the stopped editor.
  Kit().Send(gfx, "StopModeUpdate");
  EXPECT_TRUE(m_overrides.empty());
  Kit().SendValues(gfx, "command_lightning_full_test(number)", 1.0f);
  EXPECT_TRUE(Enabled(gfx));
  Kit().Send(gfx, "StopModeUpdate");
  Kit().Send(gfx, "StopModeUpdate");
  // Two updates give exactly two lines, so the full test itself sends no override. It only enables
  // the effect and keeps the weight.
  EXPECT_EQ((std::vector<std::string>{"w 1.00 bright 0.50 fog 0.0,0.0", "w 1.00 bright 0.50 fog 0.0,0.0"}), m_overrides);
  Kit().SendValues(gfx, "command_receive_pulse_value(number)", 0.25f);
  // Once the effect is enabled, a strength overrides at once and becomes the weight, without
  // waiting for an update.
  EXPECT_EQ("w 0.25 bright 0.50 fog 0.0,0.0", m_overrides.back());
  Kit().SendValues(gfx, "command_lightning_full_test(number)", 0.0f);
  EXPECT_FALSE(Enabled(gfx));
  // The list is emptied so that the last check sees only what arrives after the effect has been
  // switched off. Neither an update nor a strength may add a line.
  m_overrides.clear();
  Kit().Send(gfx, "StopModeUpdate");
  Kit().SendValues(gfx, "command_receive_pulse_value(number)", 1.0f);
  EXPECT_TRUE(m_overrides.empty());
}

// --- The storm.

// Frequency 2/2 with single 0.5 s pulses: the first strike at once, then
// about 2.5 s apart (the strike, a frame and the wait); one thunder per
// pulse; the first pulse peaks at 1 and falls linearly.
TEST_F(LightningTest, AStormStrikesAtOnceThenAfterEachWait) {
  Entity* storm = Storm();
  Entity* light = LightUnder(storm);
  ThunderUnder(storm);
  Pulses(storm, 1, 1, 0.5f, 0.5f);
  Set(storm, "_nFrequencyMin", 2.0f);
  Set(storm, "_nFrequencyMax", 2.0f);
  Start(storm);
  Kit().Send(storm, "command_start_lightning_storm");
  std::vector<int> strikes;
  std::vector<float> firstStrike;
  // A strike may already begin inside the send. It is then noted as frame -1, one step before
  // frame 0, so that the gaps below still come out right.
  if (!Plays().empty()) strikes.push_back(-1);
  // 180 frames of 0.05 s are 9 s. With strikes near 0, 2.5, 5 and 7.5 s that leaves room for one
  // more than the three required.
  for (int frame = 0; frame < 180; ++frame) {
    const size_t before = Plays().size();
    Frame(0.05f);
    if (Plays().size() > before) strikes.push_back(frame);
    // Samples are taken from the frame in which the first strike is seen until the second one
    // begins, so the list holds the pulse followed by the dark wait.
    if (strikes.size() == 1) firstStrike.push_back(Brightness(light));
  }
  ASSERT_GE(strikes.size(), 3u);
  EXPECT_LE(strikes[0], 1) << "at once";
  for (size_t i = 1; i < strikes.size(); ++i) {
    // The gap is counted in frames: 50 frames times 0.05 s are 2.5 s, the pulse of 0.5 s plus the
    // wait of 2 s. The tolerance of 0.11 s allows about two frames of delay.
    const float gap = 0.05f * static_cast<float>(strikes[i] - strikes[i - 1]);
    EXPECT_NEAR(2.5f, gap, 0.11f) << i;
  }
  ASSERT_GE(firstStrike.size(), 10u);
  EXPECT_FLOAT_EQ(1.0f, firstStrike[0]) << "the first pulse peaks at 1";
  // Each frame uses up 0.05 of 0.5 s, a tenth of the pulse, so sample 3 is expected at 0.7 and
  // sample 9 at 0.1.
  for (int i = 1; i < 10; ++i) EXPECT_NEAR(1.0f - 0.1f * static_cast<float>(i), firstStrike[i], 1e-4f) << i;
  EXPECT_EQ(0.0f, firstStrike[10]);
  // The loop ends at 9 s, after the fourth strike has faded at about 8 s and before the fifth is
  // due at about 10 s, so the light has to be off.
  EXPECT_FALSE(Enabled(light));
}

// 1 to 3 pulses come equally often over 3,000 strikes; an inverted range
// counts as its lower end; lengths lie in [min, max).
TEST_F(LightningTest, PulseCountsAreEquallyLikely) {
  Entity* storm = Storm();
  LightUnder(storm);
  Pulses(storm, 1, 3, 0.2f, 0.6f);
  Start(storm);
  std::map<int32_t, int> counts;
  for (int strike = 0; strike < 3000; ++strike) {
    // The command draws a new pulse list at once, so the list can be read without running a frame.
    // Each send cuts the strike before it short.
    Kit().Send(storm, "command_test_fire_lightning");
    const ScriptList<float> list = Kit().Property<ScriptList<float>>(storm, "_lLightningPulseList");
    ++counts[list.Size()];
    for (int32_t i = 0; i < list.Size(); ++i) {
      EXPECT_GE(list[i].Get(), 0.2f);
      EXPECT_LT(list[i].Get(), 0.6f);
    }
  }
  // Exactly three different counts occurred, so no strike had 0 or 4 pulses. This check must come
  // before the loop, because counts[n] adds an entry for a number it does not find.
  EXPECT_EQ(3u, counts.size());
  for (int32_t n = 1; n <= 3; ++n) {
    // 3,000 strikes over three counts make 1,000 each with a standard deviation of about 26, so a
    // fair draw stays within 100 of that nearly always. A draw that favours one end would leave
    // the band.
    EXPECT_GT(counts[n], 900) << n;
    EXPECT_LT(counts[n], 1100) << n;
  }
  // The minimum is now 3 and the maximum 1, and the result must be the lower limit as given, 3,
  // and not the smaller number.
  Pulses(storm, 3, 1, 0.2f, 0.6f);
  Kit().Send(storm, "command_test_fire_lightning");
  EXPECT_EQ(3, Kit().Property<ScriptList<float>>(storm, "_lLightningPulseList").Size());
}

// Later pulses peak at a drawn multiplier in [min, max) and tilt the light
// from its saved orientation; after the strike, and after one cut short by
// another state, the light's orientation is what it was before.
TEST_F(LightningTest, LaterPulsesPeakLowerAndTheLightTurnsBack) {
  Entity* storm = Storm();
  Entity* light = LightUnder(storm);
  ThunderUnder(storm);
  // This is a turn of 0.7 radians about the y axis, written with the half angle 0.35. It is not
  // the identity, so a light that was merely reset would not pass for one turned back.
  const Quat before(0.0f, std::sin(0.35f), 0.0f, std::cos(0.35f));
  Kit().SetPropertyValue(light, "localOrient", before);
  // Three pulses of 0.3 s make a strike of 0.9 s. The first is at full strength and untilted, so
  // two are left on which to see the drawn values.
  Pulses(storm, 3, 3, 0.3f, 0.3f);
  Set(storm, "m_nRandomStrengthMin", 0.4f);
  Set(storm, "m_nRandomStrengthMax", 0.6f);
  // The pitch and yaw limits start above 0, so a tilted pulse differs visibly from the saved
  // orientation whatever is drawn.
  Set(storm, "m_nRandomLightPitchMin", 5.0f);
  Set(storm, "m_nRandomLightPitchMax", 10.0f);
  Set(storm, "m_nRandomLightYawMin", 2.0f);
  Set(storm, "m_nRandomLightYawMax", 8.0f);
  Start(storm);
  std::vector<float> peaks;
  size_t plays = 0;
  // A pulse starts with its thunder; the light shows its peak then.
  auto watch = [&]() {
    // At most one pulse starts between two calls, since a frame of 0.05 s is much shorter than a
    // pulse of 0.3 s. Growth of the play list therefore marks exactly one peak.
    if (Plays().size() > plays) peaks.push_back(Brightness(light));
    plays = Plays().size();
  };
  Kit().Send(storm, "command_test_fire_lightning");
  // The first pulse may begin inside the send, so the light is looked at once before any frame
  // runs.
  watch();
  bool tilted = false;
  // 40 frames are 2 s, more than twice the strike's 0.9 s, so the strike is over when the
  // orientation is compared.
  for (int frame = 0; frame < 40; ++frame) {
    Frame(0.05f);
    watch();
    const Quat now = Kit().Property<Quat>(light, "localOrient");
    // The tilt counts only from the second peak on, because the first pulse leaves the light as it
    // was.
    if (peaks.size() >= 2 && !(now == before)) tilted = true;
  }
  ASSERT_EQ(3u, peaks.size());
  EXPECT_FLOAT_EQ(1.0f, peaks[0]);
  for (size_t i = 1; i < peaks.size(); ++i) {
    EXPECT_GE(peaks[i], 0.4f) << i;
    EXPECT_LT(peaks[i], 0.6f) << i;
  }
  EXPECT_TRUE(tilted);
  EXPECT_EQ(before, Kit().Property<Quat>(light, "localOrient")) << "back after the strike";

  Kit().Send(storm, "command_test_fire_lightning");
  // Eight frames are 0.4 s, which lies in the second pulse, from 0.3 to 0.6 s. A change of the
  // pulse length in this test has to keep that moment inside a later pulse.
  for (int frame = 0; frame < 8; ++frame) Frame(0.05f);
  EXPECT_FALSE(Kit().Property<Quat>(light, "localOrient") == before) << "tilted during the second pulse";
  Set(storm, "_nFrequencyMin", 50.0f);
  Set(storm, "_nFrequencyMax", 50.0f);
  Kit().Send(storm, "command_start_lightning_storm");
  // No frame runs between the send and this check, so the orientation must be put back on leaving
  // the strike's state, not only when its last pulse ends.
  EXPECT_EQ(before, Kit().Property<Quat>(light, "localOrient")) << "back when the strike is cut short";
}

// Pitch base 30, slice 20: strikes in [20, 40); horizontal slice 0 keeps the
// yaw; the storm node sits 100 from the camera facing it.
TEST_F(LightningTest, StrikesLieInTheirSliceFacingTheCamera) {
  Entity* storm = Storm();
  LightUnder(storm);
  // Short pulses together with the waiting time of 0 set below make strikes follow each other
  // quickly, which gives many draws within the 200 frames.
  Pulses(storm, 1, 1, 0.05f, 0.05f);
  Set(storm, "_nBasePitch", 30.0f);
  Set(storm, "_nVerticalSlice", 20.0f);
  Set(storm, "_nBaseYaw", 75.0f);
  Set(storm, "_nHorizontalSlice", 0.0f);
  Set(storm, "_nFrequencyMin", 0.0f);
  Set(storm, "_nFrequencyMax", 0.0f);
  Entity* camera = Kit().Property<EntityRef>(storm, "_ecamera").Get();
  // The camera is moved off the origin, so a storm placed 100 from the origin and not from the
  // camera would fail the distance check.
  CastToPivotNode(camera)->GetTransform().SetWorldPosition(Vector(3, 4, 5));
  // The position was written to the transform directly, so the node's world transform is brought
  // up to date before the storm reads it.
  CastToPivotNode(camera)->UpdateWorldTransform();
  Start(storm);
  Kit().Send(storm, "command_start_lightning_storm");
  // The bounds start at the opposite ends, 90 and 0, so the first pitch inside that range replaces
  // both.
  float low = 90.0f;
  float high = 0.0f;
  for (int frame = 0; frame < 200; ++frame) {
    Frame(0.05f);
    const float pitch = Kit().Property<float>(storm, "_nActualPitch");
    low = std::min(low, pitch);
    high = std::max(high, pitch);
    // A horizontal slice of 0 leaves no room around the base yaw, so the 75 must hold in every
    // frame.
    EXPECT_EQ(75.0f, Kit().Property<float>(storm, "_nActualYaw"));
  }
  // The slice is centred on the base: 30 - 20/2 = 20 and 30 + 20/2 = 40, with the upper end
  // excluded.
  EXPECT_GE(low, 20.0f);
  EXPECT_LT(high, 40.0f);
  // The draws must also reach close to both ends. A slice applied at half its width would stay
  // between 25 and 35, pass the two limits above and fail here.
  EXPECT_LT(low, 23.0f);
  EXPECT_GT(high, 37.0f);
  const Vector at = Kit().Property<Vector>(storm, "worldPos");
  EXPECT_NEAR(100.0f, (at - Vector(3, 4, 5)).Length(), 1e-2f);
  // The node's forward direction is its local +z axis, turned here into world space.
  const Vector facing = Kit().Property<Quat>(storm, "worldOrient").Rotate(Vector(0, 0, 1));
  const Vector toCamera = (Vector(3, 4, 5) - at) * (1.0f / (Vector(3, 4, 5) - at).Length());
  // Both vectors have length 1, so their dot product is the cosine of the angle between them and
  // comes to 1 only when the node looks straight at the camera.
  EXPECT_NEAR(1.0f, facing.Dot(toCamera), 1e-4f);
  // The strike lies at the drawn pitch above the camera's horizon.
  const float pitch = Kit().Property<float>(storm, "_nActualPitch");
  // The height over the distance is the sine of the pitch. At 30 degrees the storm would be 50
  // away from the camera's height of 4. The absolute value leaves the sign of the pitch open.
  EXPECT_NEAR(std::sin(pitch * 3.14159265f / 180.0f), std::fabs(at.y - 4.0f) / 100.0f, 1e-3f);
}

// An empty pulse list sends 0 to the shown effects at once and ends; the
// test button with an empty list does not strike; zero-length pulses are
// passed over; missing effect types get nothing and break nothing.
TEST_F(LightningTest, EmptyAndZeroPulsesAreSafe) {
  Entity* storm = Storm();
  Entity* light = LightUnder(storm);
  Start(storm);
  // The light is switched on by hand, because it starts disabled and the strength 0 would
  // otherwise change nothing that the test could see.
  Kit().SendValues(light, "command_receive_pulse_value(number)", 1.0f);
  Pulses(storm, 0, 0, 0.5f, 0.5f);
  Set(storm, "_nFrequencyMin", 1.0f);
  Set(storm, "_nFrequencyMax", 1.0f);
  Kit().Send(storm, "command_test_fire_lightning");
  Frame(0.05f);
  // The same empty list is treated differently by the two commands: the test button leaves the
  // light on, while the storm command below sends the 0.
  EXPECT_TRUE(Enabled(light)) << "the test button does not strike without pulses";
  Kit().Send(storm, "command_start_lightning_storm");
  Frame(0.05f);
  EXPECT_FALSE(Enabled(light)) << "strength 0 at once";
  EXPECT_EQ(0.0f, Brightness(light));

  // Two pulses of length 0 follow. Strength falls with the elapsed share of a pulse, and that
  // share has no value for a length of 0.
  Pulses(storm, 2, 2, 0.0f, 0.0f);
  Kit().Send(storm, "command_test_fire_lightning");
  for (int frame = 0; frame < 5; ++frame) Frame(0.05f);
  EXPECT_FALSE(Enabled(light));
  // A division by the zero length would leave an infinite or undefined brightness, which a check
  // for the disabled light alone would not reveal.
  EXPECT_TRUE(std::isfinite(Brightness(light)));
}

// Scene activation starts the storm only when set to; deinitialize leaves
// the event controller.
TEST_F(LightningTest, SceneActivationStartsTheStormWhenSet) {
  // The event controller has to exist before the storms start, since they register with it then.
  Entity* events = m_kit->MakeGameEventCtrl();
  Entity* storm = Storm();
  Entity* idle = Storm("idle");
  for (Entity* s : {storm, idle}) {
    LightUnder(s);
    ThunderUnder(s);
    Pulses(s, 1, 1, 0.2f, 0.2f);
    // The wait of 5 s is far longer than the few frames run here, so the started storm has time
    // for one strike only.
    Set(s, "_nFrequencyMin", 5.0f);
    Set(s, "_nFrequencyMax", 5.0f);
  }
  Kit().SetPropertyValue(storm, "_tStartStormOnPlay", true);
  Start(storm);
  Start(idle);
  Frame(0.05f);
  const std::vector<std::string> registered = m_kit->GameEventRegistrations(events);
  // Each registration reads as the event number and the name of the node. The storm listens to 1,
  // the scene's activation, and to 400, the change of camera.
  EXPECT_NE(registered.end(), std::find(registered.begin(), registered.end(), "1 storm"));
  EXPECT_NE(registered.end(), std::find(registered.begin(), registered.end(), "400 storm"));
  // The event goes to all registered nodes. The idle storm differs from the other only in its
  // flag, which is left at false.
  Kit().SendValues(events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", 1, EntityRef(), 0, 0.0f,
                   EntityRef());
  for (int frame = 0; frame < 3; ++frame) Frame(0.05f);
  // One play means one storm struck once. A strike by the idle storm would have added a second.
  EXPECT_EQ(1u, Plays().size());
  Kit().Send(idle, "deinitialize");
  Frame(0.05f);
  const std::vector<std::string> after = m_kit->GameEventRegistrations(events);
  EXPECT_EQ(after.end(), std::find(after.begin(), after.end(), "1 idle"));
}

// The character camera that becomes active is followed (the camera it
// holds); an event without a sender goes back to the scene's camera; other
// events leave the camera as it is.
TEST_F(LightningTest, TheStormFollowsTheActivatedCharacterCamera) {
  Entity* events = m_kit->MakeGameEventCtrl();
  Entity* storm = Storm();
  // The camera from Storm() is taken away, so the storm has to ask the scene for one.
  Kit().SetPropertyValue(storm, "_ecamera", EntityRef());
  LightUnder(storm);
  Pulses(storm, 1, 1, 0.05f, 0.05f);
  Entity* editor = Make(nullptr, "editor camera", nullptr, "EditorCamera");
  ASSERT_NE(nullptr, editor);
  // The editor camera and the view below stand in different places, so the distance of 100 tells
  // which of them the storm was placed from.
  Kit().SetPropertyValue(editor, "worldPos", Vector(0, 0, -50));
  m_kit->Scene()->SetEditorCamera(editor);
  Start(storm);
  Entity* view = Make(nullptr, "view", nullptr, "PivotNode");
  Kit().SetPropertyValue(view, "worldPos", Vector(30, 5, 7));
  Entity* characterCamera = Make("CharacterCamera", "character camera");
  // The character camera is only the holder. The storm must keep the view inside it, which the
  // check on _ecamera confirms.
  Kit().SetPropertyValue(characterCamera, "m_eCamera", EntityRef(view));
  auto broadcast = [&](int32_t event, Entity* sender) {
    Kit().SendValues(events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", event, EntityRef(sender), 0,
                     0.0f, EntityRef());
  };
  auto distanceFrom = [&](const Vector& camera) {
    // The storm moves only when it strikes, so each measurement fires one first. That needs at
    // least one pulse, because the test button does nothing with an empty list.
    Kit().Send(storm, "command_test_fire_lightning");
    return (Kit().Property<Vector>(storm, "worldPos") - camera).Length();
  };
  EXPECT_NEAR(100.0f, distanceFrom(Vector(0, 0, -50)), 1e-2f) << "the scene's camera";
  broadcast(400, characterCamera);
  EXPECT_EQ(view, Kit().Property<EntityRef>(storm, "_ecamera").Get());
  EXPECT_NEAR(100.0f, distanceFrom(Vector(30, 5, 7)), 1e-2f) << "the followed camera";
  const Vector facing = Kit().Property<Quat>(storm, "worldOrient").Rotate(Vector(0, 0, 1));
  const Vector to = Vector(30, 5, 7) - Kit().Property<Vector>(storm, "worldPos");
  EXPECT_NEAR(1.0f, facing.Dot(to * (1.0f / to.Length())), 1e-4f) << "facing it";
  // This event has no sender either. A storm that did not look at the event number would clear its
  // camera here.
  broadcast(2, nullptr);
  EXPECT_EQ(view, Kit().Property<EntityRef>(storm, "_ecamera").Get()) << "another event";
  broadcast(400, nullptr);
  // An empty _ecamera stands for the scene's camera, and the next strike is measured from there
  // again.
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(storm, "_ecamera").Get());
  EXPECT_NEAR(100.0f, distanceFrom(Vector(0, 0, -50)), 1e-2f) << "back to the scene's camera";
}

// The full-strength preview: while playing the storm is placed facing the
// camera and the sound, billboard and light get 1.0, the post-processing
// effect its full test; the sky flash nothing. Off switches the light and
// the billboard off and ends the test, once. In stop mode the preview
// first starts the storm and registers its direct children.
TEST_F(LightningTest, TheFullStrengthPreviewAndItsOff) {
  Entity* controller = Make("LtGfx", "ctrl");
  Kit().Property<ScriptList<EntityRef>>(m_kit->Library(22), "g_eGfxNodeList").PushBack(EntityRef(controller));
  Entity* storm = Storm();
  // The base pitch differs from 0 so that the check on _nActualPitch shows whether the preview
  // initialized the storm.
  Set(storm, "_nBasePitch", 20.0f);
  Entity* light = LightUnder(storm);
  // With a base of 2 the full strength must give 2, which tells scaling apart from setting the
  // brightness to 1.
  Set(light, "brightness", 2.0f);
  Entity* sprite = Make("FXLightningShowSprite", "sprite", storm, "Sprite");
  ThunderUnder(storm);
  Entity* gfx = Make("FXLightningBlendToGFX", "gfx", storm, "Node");
  Entity* sky = Make("FXLightningLightUpSky", "sky", storm, "Node");
  // In stop mode this light must be left out, although an ordinary start registers effects through
  // a group node as well.
  Entity* grouped = LightUnder(Make(nullptr, "group", storm, "Node"));

  // Stop mode: nothing was started.
  ASSERT_EQ(kPlayModeStopped, Kit().Property<int32_t>(m_kit->Scene(), "playMode"));
  Kit().Send(storm, "command_full_strength_lightning");
  EXPECT_EQ(20.0f, Kit().Property<float>(storm, "_nActualPitch")) << "its initialize_local ran";
  // The table holds the light directly below the storm and not the one in the group. With both it
  // would be 2.
  EXPECT_EQ(1, TableSize(storm, 0)) << "direct children only";
  EXPECT_TRUE(Kit().Property<bool>(storm, "_tFullStrengthOn"));
  EXPECT_TRUE(Enabled(light));
  EXPECT_FLOAT_EQ(2.0f, Brightness(light));
  // A light that is not registered gets no strength, so it stays dark during the preview.
  EXPECT_FALSE(Enabled(grouped));
  EXPECT_TRUE(Enabled(sprite));
  EXPECT_FLOAT_EQ(1.0f, Kit().Property<float>(sprite, "opacity"));
  EXPECT_EQ((FxLines{"boom pivot thunder"}), Plays());
  EXPECT_TRUE(Enabled(gfx));
  EXPECT_TRUE(Kit().Property<bool>(gfx, "_tStopModeUpdate"));
  Kit().Send(gfx, "StopModeUpdate");
  // The weight 1.00 comes from the full test, and the brightness is 0.00 because this effect's
  // m_nBrightness was never set.
  EXPECT_EQ((std::vector<std::string>{"w 1.00 bright 0.00 fog 0.0,0.0"}), m_overrides);
  EXPECT_EQ(nullptr, Kit().Property<EntityRef>(sky, "_eSkyFlashSheet").Get());

  Kit().Send(storm, "command_full_strength_lightning_off");
  EXPECT_FALSE(Kit().Property<bool>(storm, "_tFullStrengthOn"));
  EXPECT_FALSE(Enabled(light));
  EXPECT_FALSE(Enabled(sprite));
  EXPECT_FALSE(Enabled(gfx));
  EXPECT_FALSE(Kit().Property<bool>(gfx, "_tStopModeUpdate"));
  // The light is switched on again by hand to see whether a second off touches it.
  // _tFullStrengthOn is false by now, so the command must do nothing.
  Kit().SetPropertyValue(light, "enabled", true);
  Kit().Send(storm, "command_full_strength_lightning_off");
  EXPECT_TRUE(Enabled(light)) << "off only while the preview is on";

  // Playing: placed 100 from the camera, facing it; registrations as they
  // were (the children are not started again).
  m_kit->Scene()->StartPlay();
  Entity* camera = Kit().Property<EntityRef>(storm, "_ecamera").Get();
  // The camera is moved before the preview, so the storm can pass the distance check only by being
  // placed anew.
  Kit().SetPropertyValue(camera, "worldPos", Vector(1, 2, 3));
  Kit().Send(storm, "command_full_strength_lightning");
  // A second registration of the same children would make this 2.
  EXPECT_EQ(1, TableSize(storm, 0));
  const Vector at = Kit().Property<Vector>(storm, "worldPos");
  EXPECT_NEAR(100.0f, (at - Vector(1, 2, 3)).Length(), 1e-2f);
  const Vector facing = Kit().Property<Quat>(storm, "worldOrient").Rotate(Vector(0, 0, 1));
  // The factor 0.01 brings the vector of length 100 to length 1 for the dot product.
  EXPECT_NEAR(1.0f, facing.Dot((Vector(1, 2, 3) - at) * 0.01f), 1e-3f);
  // This counts both previews: one thunder in stop mode and one while playing. Switching off
  // played none.
  EXPECT_EQ(2u, Plays().size());
  EXPECT_TRUE(Enabled(light));
  EXPECT_TRUE(Enabled(gfx));
}

// The two copies between a record and a node: from a post-processing node
// its filters, from a light its brightness; onto a node the record's
// values, the saturation raised to -1 when below it.
TEST_F(LightningTest, TheGfxRecordCopiesToAndFromNodes) {
  Entity* gfx = Make("FXLightningBlendToGFX", "gfx", nullptr, "Node");
  Entity* source = Make(nullptr, "source", nullptr, "GFXEffect");
  Entity* target = Make(nullptr, "target", nullptr, "GFXEffect");
  ASSERT_NE(nullptr, source);
  // The values all differ, so two fields exchanged in either copy would show. They also stay
  // within the sliders' ranges and above the saturation limit, so nothing is clamped on the way.
  const struct {
    const char* name;
    float value;
  } numbers[] = {{"bloomWeight", 0.5f}, {"bloomContrast", 1.25f}, {"bloomBrightness", -0.5f}, {"brightness", 0.25f},
                 {"saturation", 2.5f},  {"contrast", 1.5f},       {"tintPower", 0.75f},      {"gamma", 1.8f}};
  for (const auto& n : numbers) Set(source, n.name, n.value);
  Kit().SetPropertyValue(source, "tintColor", Vector(0.5f, 0.25f, 1.0f));
  // The record acts as a reference: the call below fills it, and its fields then show the new
  // values although it was passed by value.
  GFXNodeProperties record = Kit().Property<GFXNodeProperties>(gfx, "_GfxOverrideSettings");
  Kit().CallFunctionValues(gfx, "FillGFXFilterStruct", EntityRef(source), record);
  EXPECT_FLOAT_EQ(0.5f, record.nBloomWeight());
  EXPECT_FLOAT_EQ(1.25f, record.nBloomContrast());
  EXPECT_FLOAT_EQ(-0.5f, record.nBloomBrightness());
  EXPECT_FLOAT_EQ(0.25f, record.nBrightness());
  EXPECT_FLOAT_EQ(2.5f, record.nSaturation());
  EXPECT_FLOAT_EQ(1.5f, record.nContrast());
  EXPECT_FLOAT_EQ(0.75f, record.nTintPower());
  EXPECT_FLOAT_EQ(1.8f, record.nGamma());
  const Vector tint = record.vTintColor();
  // Only y is compared for the colour. Its 0.25 differs from x and z, so swapped components would
  // be noticed, and the tolerance allows for a small loss in the copy.
  EXPECT_NEAR(0.25f, tint.y, 1e-3f);
  Kit().CallFunctionValues(gfx, "SetGFXNodeFilters", EntityRef(target), record);
  // The target started with none of these values set, so matching all of them shows that the
  // record carried each one across.
  for (const auto& n : numbers) EXPECT_FLOAT_EQ(n.value, Kit().Property<float>(target, n.name)) << n.name;
  EXPECT_NEAR(0.25f, Kit().Property<Vector>(target, "tintColor").y, 1e-3f);
  record.nSaturation() = -3.0f;
  Kit().CallFunctionValues(gfx, "SetGFXNodeFilters", EntityRef(target), record);
  // -3 is below the limit and arrives as -1, while the 2.5 above passed unchanged.
  EXPECT_FLOAT_EQ(-1.0f, Kit().Property<float>(target, "saturation"));

  Entity* light = Make(nullptr, "lamp", nullptr, "Light");
  Set(light, "brightness", 3.0f);
  Kit().CallFunctionValues(gfx, "FillGFXFilterStruct", EntityRef(light), record);
  EXPECT_FLOAT_EQ(3.0f, record.nBrightness()) << "a light's brightness";
  // The brightness is changed in the record before copying back, so the light's new value can only
  // come from the record and not from its earlier 3.
  record.nBrightness() = 0.5f;
  Kit().CallFunctionValues(gfx, "SetGFXNodeFilters", EntityRef(light), record);
  EXPECT_FLOAT_EQ(0.5f, Brightness(light));
  // An empty reference must leave the record alone. Clearing it would turn the 0.5 set above into
  // another value.
  Kit().CallFunctionValues(gfx, "FillGFXFilterStruct", EntityRef(), record);
  EXPECT_FLOAT_EQ(0.5f, record.nBrightness()) << "no node: the record as it was";
}

}  // namespace
}  // namespace effectstest
