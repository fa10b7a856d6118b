// SessionLogLib (15) and SessionLogCtrl (263) against their tables and at
// work: the log is a real file written through the builtin log files into a
// temporary folder, read back after every record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/scenedoubles.h"
#include "tests/support/tempdir.h"

namespace {

// --- Registration tables.
ExpectedMember SessionHandler(const char* name, std::vector<std::string> params = {}) {
  // Shared shape of the plain handlers in the tables. The two handlers of table 263 that carry a
  // sixth value, command_game_event and command_log_block, are written out in full there, because
  // this helper leaves that value at its default.
  return ExpectedMember{name, EXPECT_HANDLER, 3, std::move(params), 7};
}
// Functions differ from handlers in the third value and give no fifth one. A function that returns
// something lists its result as a last parameter named "<return>", so params covers both inputs
// and result.
ExpectedMember SessionFunction(const char* name, std::vector<std::string> params = {}) {
  return ExpectedMember{name, EXPECT_FUNCTION, 1, std::move(params)};
}

// The library module has a single property and a root without locals. The tests below read that
// property to see which logger is the current one.
REGISTRATION_TABLE(15) {
  return {{"SessionLogLib", 15, "Node", nullptr, true, false},
          {{"g_eSessionLogCtrl", "Entity", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {}}}};
}

REGISTRATION_TABLE(263) {
  // The root's locals, built piece by piece because most of them repeat: 5 entries here, then 10,
  // 1, 3 and 4 more, 23 in all. Equal "s:string" entries are separate locals and must not be
  // merged.
  std::vector<std::string> root = {"s:string", "s:string", "s:string", "item:ComboItemStruct", "scomboitem:string"};
  for (int i = 0; i < 10; ++i) root.push_back("s:string");
  root.push_back("ilogicbutton:integer");
  for (int i = 0; i < 3; ++i) root.push_back("s:string");
  for (const char* local : {"splayable:string", "senum:string", "tunlocked:truth", "sfilename:string"}) root.push_back(local);
  // DumpCharacterDamageReceived and DumpCharacterDead take the same four parameters, so both rows
  // of the table use this one list.
  const std::vector<std::string> damage = {"eCharacter:Entity", "eInflictor:Entity", "nDamage:number", "iAttackId:integer"};
  return {{"SessionLogCtrl", 263, "Node", nullptr, false, false},
          {{"_ifile", "integer", "-1", nullptr, 0},
           {"_sindent", "string", "\t", nullptr, 0},
           {"_sextra", "string", "", nullptr, 0, 0xd4d11fa4u},
           {"_iextra", "integer", "0", nullptr, 0, 0x9a7108e7u},
           {"_soutputstring", "string", "", nullptr, 0},
           {"tSaveButton", "truth", nullptr, "control=button|msg=command_save|caption=Save", 0}},
          {SessionFunction("XmlCreate", {"sFileName:string"}),
           SessionFunction("XmlWrite", {"s:string"}),
           SessionFunction("WriteTag", {"sName:string", "sAttributes:string"}),
           SessionFunction("WriteTimedTag", {"sName:string", "sAttributes:string"}),
           SessionFunction("WriteEntityTag", {"sTagName:string", "eEntity:Entity", "sAttributes:string"}),
           SessionFunction("XmlClose"),
           SessionFunction("Close"),
           {"_root", EXPECT_ROOT, 3, root},
           {"command_game_event(integer,entity,integer,number,entity)", EXPECT_HANDLER, 3,
            {"iEventFlag:integer", "eSender:Entity", "iData:integer", "nData:number", "eData:Entity"}, 7, 0xeee497d4u},
           SessionHandler("command_log_start_attack(entity,integer,integer)", {"eCharacterRoot:Entity", "iAttackId:integer", "iType:integer"}),
           {"command_log_block(entity)", EXPECT_HANDLER, 3, {"eCharacterRoot:Entity"}, 7, 0x0977f107u},
           SessionHandler("command_log_dodge(entity)", {"eCharacterRoot:Entity"}),
           SessionHandler("command_log_combo_updated(entity,integer,list(comboitemstruct))",
                          {"eCharacter:Entity", "iAttackId:integer", "structComboList:list(ComboItemStruct)"}),
           SessionHandler("command_log_combo_performed(entity,integer,entity)", {"eCharacter:Entity", "iAttackId:integer", "eCombo:Entity"}),
           SessionHandler("command_level_restart"),
           SessionHandler("command_level_quit"),
           SessionHandler("command_log_camera_center(entity)", {"eCharacterRoot:Entity"}),
           SessionHandler("command_log_camera_lookat_partner(entity)", {"eCharacterRoot:Entity"}),
           SessionHandler("command_log_camera_move(entity,vector,vector)", {"eCharacterRoot:Entity", "vDelta:vector", "vStick:vector"}),
           SessionHandler("command_log_finishing_move_allowed(entity,integer)", {"eCharacterRoot:Entity", "iLogicButton:integer"}),
           SessionHandler("command_log_finishing_move_deny(entity)", {"eCharacterRoot:Entity"}),
           SessionHandler("command_log_finishing_move_perform(entity,entity,string)",
                          {"eCharacterRoot:Entity", "eTargetCharacter:Entity", "sControlAction:string"}),
           SessionHandler("command_character_enter_area(entity,entity)", {"eArea:Entity", "eCharacterRoot:Entity"}),
           SessionHandler("command_character_leave_area(entity,entity)", {"eArea:Entity", "eCharacterRoot:Entity"}),
           SessionHandler("command_log_button_pressed(integer,entity,entity)", {"iPlayerId:integer", "eCharacterRoot:Entity", "eTarget:Entity"}),
           SessionHandler("command_log_ability_begin(entity,string)", {"eCharacterRoot:Entity", "sName:string"}),
           SessionHandler("command_log_ability_end(entity,string)", {"eCharacterRoot:Entity", "sName:string"}),
           SessionHandler("command_log_ability_state(integer,integer)", {"iPlayable:integer", "iAbility:integer"}),
           SessionHandler("command_checkpoint_reached(integer)", {"iCheckpointId:integer"}),
           {"StateActive", EXPECT_STATE, 1, {"eplayerctrl:Entity", "i:integer"}},
           SessionFunction("DumpSessionStart", {"sprofile:string", "sbuildtype:string"}),
           SessionFunction("DumpSessionEndString"),
           SessionFunction("DumpSceneActivated",
                           {"eScene:Entity", "sgamemode:string", "igamemode:integer", "s:string", "ability:ABILITY", "i:integer", "j:integer"}),
           SessionFunction("DumpSceneDeactivated", {"eScene:Entity"}),
           SessionFunction("DumpCharacterDamageReceived", damage),
           SessionFunction("DumpCharacterDead", damage),
           SessionFunction("DumpLevelComplete"),
           SessionFunction("DumpLevelRestart"),
           SessionFunction("DumpLevelQuit"),
           SessionFunction("RecursiveDumpCharacterRoot", {"eNode:Entity", "echild:Entity"}),
           SessionFunction("DumpCharacterDef", {"echardef:Entity", "stypename:string", "s:string", "i:integer"}),
           SessionFunction("DumpCharacterState", {"eCharacterRoot:Entity"}),
           SessionFunction("PositionStr", {"eCharacter:Entity", "<return>:string"}),
           SessionFunction("InflictorIdStr", {"eInflictor:Entity", "<return>:string"}),
           SessionFunction("TargetIdStr", {"e:Entity", "<return>:string"}),
           SessionFunction("LogicInputButtonStr", {"sTag:string", "iLogicButton:integer", "<return>:string"}),
           SessionFunction("DamageStr", {"nDamage:number", "<return>:string"}),
           SessionFunction("TimeStr", {"<return>:string"}),
           SessionFunction("IdStr", {"eCharacter:Entity", "<return>:string"}),
           SessionFunction("AttackIdStr", {"iAttackId:integer", "<return>:string"}),
           SessionFunction("GetProfile", {"<return>:string"}),
           SessionFunction("UseSessionLogging", {"<return>:truth"}),
           SessionFunction("GetRealTime", {"sSeperator:string", "<return>:string"}),
           SessionFunction("GetTwoDecimalInt", {"i:integer", "<return>:string"}),
           SessionFunction("IsSessinLogEnabled", {"<return>:truth"}),
           SessionHandler("initialize_local"),
           SessionHandler("initialize_external"),
           SessionHandler("playmode_end"),
           SessionHandler("command_save"),
           SessionHandler("deinitialize"),
           SessionHandler("script_destruct")}};
}

TEST(SessionLogRegistrationTest, BothModulesMatchTheirTables) {
  GameModuleKit kit;
  ASSERT_TRUE(kit.Start());
  // An empty list is the passing result. Comparing against an empty vector instead of testing for
  // emptiness makes a failure print the returned strings, and the streamed number tells which of
  // the two modules they belong to.
  for (int module : {15, 263}) EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(module)) << module;
}

// --- A game-state control that answers which abilities are unlocked: the
// ability numbers in its list are, every other is not.
struct SessionUnlockD : ScriptModule<SessionUnlockD> {};
// The name is repeated as plain text in the scene activation test, which fills the list through
// it; rename both together.
const SessionUnlockD::Property<ScriptList<int32_t>> kSessionUnlocked{"sessionLogTestUnlocked:list(integer)", nullptr, nullptr, 3};
constexpr ScriptMessage<bool(int32_t, int32_t)> kSessionIsUnlocked{
    "command_is_ability_unlocked(iPlayable:integer,iAbility:integer):truth"};
struct SessionUnlockRoot : SessionUnlockD::Block<SessionUnlockRoot> {
  void OnIsUnlocked(ScriptReply<bool> out, int32_t playable, int32_t ability) {
    // Playable and ability are packed into one number, playable * 100 + ability, so a single
    // integer list serves both heroes. With 102 in the list, playable 1 and ability 2 give 102 and
    // the answer is true; playable 1 and ability 1 give 101, which is absent, and the answer is
    // false. The packing stays unambiguous while ability numbers are below 100.
    out = Property(kSessionUnlocked).Find(playable * 100 + ability) >= 0;
  }
};
const int kSessionUnlockIndex = 650;

// The seed whose first draw of rand_integer(99999) is 4711.
const uint32_t kSeedDrawing4711 = 102239;

// The values after the signature are flag, sender, integer data, number data and entity data. In
// these tests flag 1 writes the activation of the scene given as the last entity, 2 its
// deactivation, 101 a completed level, 201 a death and 203 received damage. For the last two the
// sender is the victim, the integer the attack id, the number the damage and the last entity the
// inflictor.
const char* const kEventSignature = "command_game_event(integer,entity,integer,number,entity)";

// Gives every test a fresh temporary folder, a started kit and a fixed random seed, but no logger:
// a test first arranges its scene, settings and clock, then calls StartLogger. Expected texts are
// compared with the file on disk, not with state inside the logger.
class SessionLogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The logger does not create this folder itself, as MissingFolderLeavesTheLoggerHarmless
    // shows, so it has to exist before any logger starts.
    mkdir("SessionLogs", 0755);
    m_kit.reset(new GameModuleKit());
    // The defaults switch logging on. A test may call Configure again later, since the settings
    // take effect when a logger is started, not when the kit is.
    Configure("tester", "true");
    m_kit->SetConfig("build_type", "release");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the kit
    // without checking it again.
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, RegisterScriptModule<SessionUnlockD>(
                           ScriptModuleHeader("SessionLogTestUnlocks", kSessionUnlockIndex).Base("Node"),
                           {RootBlock<SessionUnlockRoot>(), On<&SessionUnlockRoot::OnIsUnlocked>(kSessionIsUnlocked)}));
    // Has to exist before StartLogger, because an enabled logger registers for game events while
    // it initializes, and the registration tests query this entity.
    m_events = m_kit->MakeGameEventCtrl();
    // The drawn number becomes part of the log's file name, which LogFile spells out as 4711.
    // Another draw between this line and the start of the logger would change the name, and the
    // tests would look for a file that is not there.
    m_kit->Seed(kSeedDrawing4711);
    // Two empty ability lists, one per playable character.
    Abilities().Resize(2);
  }
  // Both settings together decide whether a logger writes: the profile must not be empty and the
  // use text must be exactly "true". The profile also goes into the file name and the SessionStart
  // record.
  void Configure(const char* profile, const char* use) {
    m_kit->SetConfig("profile_name", profile);
    m_kit->SetConfig("use_session_log", use);
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  // The returned list is a handle on the library's property, not a separate copy: SetUp resizes it
  // through a temporary, and the scene activation test later finds both inner lists through a new
  // call.
  ScriptList<ScriptList<Ability>> Abilities() {
    return Kit().Property<ScriptList<ScriptList<Ability>>>(m_kit->Library(23), "g_eAbilityListList");
  }
  // A started logger at the real time given.
  Entity* StartLogger(float realSeconds, const char* name = "log") {
    Entity* log = m_kit->Make("SessionLogCtrl", name);
    // The clock must be set before the two initialize messages, because starting already writes
    // the SessionStart record with the current time.
    SetRealSecondsTotal(realSeconds);
    Kit().Send(log, "initialize_local");
    Kit().Send(log, "initialize_external");
    return log;
  }
  // Reads the whole file anew on each call, so a test sees what has reached the disk at that
  // moment. The name holds the default profile; a test that configures another profile has to read
  // its file by its own path.
  std::string LogFile() const { return m_dir.ReadFile("SessionLogs/tester_4711.xml"); }
  // The type comes back in the log as DefId and the fragment as FragmentId. A root made with type
  // 1 and fragment 12 is written with FragmentId="12" and DefId="1".
  Entity* MakeCharacterRoot(const char* name, Node* parent, int32_t type, uint32_t fragment) {
    Entity* root = m_kit->Make("CharacterRoot", name, "PivotNode", parent);
    Kit().SetPropertyValue(root, "_iCharacterType", type);
    root->SetFragmentID(fragment);
    return root;
  }
  // Records name entities by session id, which is known only once the entity exists, so expected
  // lines are put together from it instead of being fixed text.
  static std::string Id(const Entity* e) { return std::to_string(e->GetSessionID()); }

  // Declared before the kit so that it is destroyed after it: members go in reverse order, and the
  // kit with its open log files is gone before the folder is.
  ScopedTempDir m_dir;
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_events = nullptr;
};

// The short session: start at 12 s, the scene at 15 s, one block at 62 s,
// closed at 598 s; the file line for line.
TEST_F(SessionLogTest, ShortSessionIsWrittenLineForLine) {
  // Read when the scene is activated, so it must be set before event 1 is sent; 3 is written as
  // "Coop".
  Kit().SetPropertyValue(m_kit->Library(23), "g_iGameMode", 3);
  Entity* level = m_kit->MakeNode("Node", "Level01", m_kit->Scene());
  // The hero hangs below the level, because the activation lists the character roots found under
  // the scene entity it is given.
  Entity* hero = MakeCharacterRoot("Hero", CastToNodeClass(level), 0, 3);
  Entity* log = StartLogger(12.0f);
  EXPECT_EQ(log, Kit().Property<Entity*>(m_kit->Library(15), "g_eSessionLogCtrl"));
  // The file is read while the log is still open: the start record is already there and the
  // closing </Log> is not.
  EXPECT_EQ("<Log>\n<SessionStart Time=\"00:00:12\" Profile=\"tester\" BuildType=\"release\"/>\n", LogFile());

  // Fractions of a second are dropped, not rounded: 15.4 is written as 00:00:15. The 598.9 further
  // down is 9 minutes and 58.9 seconds and gives 00:09:58, not 00:09:59.
  SetRealSecondsTotal(15.4f);
  // One event writes two records here, the scene and its single character root. No definitions or
  // abilities follow, since this test adds no character definition and SetUp left both ability
  // lists empty.
  Kit().SendValues(log, kEventSignature, 1, EntityRef(), 0, 0.0f, EntityRef(level));
  SetRealSecondsTotal(62.0f);
  Kit().SendValues(log, "command_log_block(entity)", EntityRef(hero));
  SetRealSecondsTotal(598.9f);
  Kit().Send(log, "playmode_end");
  // Spacing is part of the check: SessionStart, SceneActivated and CharacterRoot end in "/>"
  // directly after the last quote, while Block and SessionEnd have a space before it.
  const std::string expected = std::string("<Log>\n") +
                               "<SessionStart Time=\"00:00:12\" Profile=\"tester\" BuildType=\"release\"/>\n"
                               "<SceneActivated Time=\"00:00:15\" Name=\"Level01\" GameMode=\"Coop\"/>\n"
                               "<CharacterRoot Time=\"00:00:15\" Id=\"" +
                               Id(hero) +
                               "\" FragmentId=\"3\" Name=\"Hero\" DefId=\"0\"/>\n"
                               "<Block Time=\"00:01:02\" Id=\"" +
                               Id(hero) +
                               "\" />\n"
                               "<SessionEnd Time=\"00:09:58\" />\n"
                               "</Log>\n";
  EXPECT_EQ(expected, LogFile());
  // Closed: later records and a second close write nothing.
  Kit().SendValues(log, "command_log_block(entity)", EntityRef(hero));
  // The log was already closed by playmode_end, so a save must not add a second SessionEnd or
  // </Log>.
  Kit().Send(log, "command_save");
  EXPECT_EQ(expected, LogFile());
}

TEST_F(SessionLogTest, EachRecordIsOnDiskBeforeTheNext) {
  Entity* hero = MakeCharacterRoot("Hero", m_kit->Scene(), 0, 1);
  // The name holds a quote and the characters <, & and >, which would break an XML attribute. The
  // EnterArea step expects them as &quot;, &lt;, &amp; and &gt;.
  Entity* area = m_kit->MakeNode("Node", "Gate \"A\" <&>", m_kit->Scene());
  Entity* combo = m_kit->MakeNode("Node", "Uppercut", m_kit->Scene());
  Entity* log = StartLogger(65.0f);
  const std::string id = Id(hero);
  // The parameter pack lets one helper send messages with differing numbers and types of values;
  // signature and values must agree, because the signature is only text to the compiler.
  auto send = [&](const char* signature, auto... values) { Kit().SendValues(log, signature, values...); };
  // Each step pairs a deferred send with the line it must add, at 65 s and so 00:01:05. Edge cases
  // among them: a missing entity is written as id -1 and a missing area as an empty name; logic
  // button 34 is written by name, while the unknown 9999 drops the Button attribute altogether;
  // the camera move records its second vector, the stick, and ignores the first, which is why that
  // one is the conspicuous (9, 9, 9).
  const std::vector<std::pair<std::function<void()>, std::string>> steps = {
      {[&] { send("command_log_block(entity)", EntityRef(hero)); }, "<Block Time=\"00:01:05\" Id=\"" + id + "\" />"},
      {[&] { send("command_log_dodge(entity)", EntityRef(hero)); }, "<Dodge Time=\"00:01:05\" Id=\"" + id + "\" />"},
      {[&] { send("command_log_camera_center(entity)", EntityRef(hero)); }, "<CameraCenter Time=\"00:01:05\" Id=\"" + id + "\" />"},
      {[&] { send("command_log_camera_lookat_partner(entity)", EntityRef(hero)); },
       "<CameraLookAtPartner Time=\"00:01:05\" Id=\"" + id + "\" />"},
      {[&] { send("command_log_finishing_move_deny(entity)", EntityRef(hero)); }, "<FinishMoveDeny Time=\"00:01:05\" Id=\"" + id + "\" />"},
      {[&] { send("command_log_camera_move(entity,vector,vector)", EntityRef(hero), Vector(9, 9, 9), Vector(1.0f, -0.5f, 0.25f)); },
       "<CameraMove Time=\"00:01:05\" Id=\"" + id + "\" StickPos=\"(1.000000,-0.500000,0.250000)\" />"},
      {[&] { send("command_log_finishing_move_allowed(entity,integer)", EntityRef(hero), 34); },
       "<FinishMoveAllowed Time=\"00:01:05\" Id=\"" + id + "\" Button=\"CAMERA_CENTER\" />"},
      {[&] { send("command_log_finishing_move_allowed(entity,integer)", EntityRef(hero), 9999); },
       "<FinishMoveAllowed Time=\"00:01:05\" Id=\"" + id + "\" />"},
      {[&] { send("command_log_finishing_move_perform(entity,entity,string)", EntityRef(hero), EntityRef(), ScriptText("Stomp")); },
       "<FinishMovePerform Time=\"00:01:05\" Id=\"" + id + "\" TargetId=\"-1\" Action=\"Stomp\" />"},
      {[&] { send("command_log_finishing_move_perform(entity,entity,string)", EntityRef(hero), EntityRef(hero), ScriptText("A")); },
       "<FinishMovePerform Time=\"00:01:05\" Id=\"" + id + "\" TargetId=\"" + id + "\" Action=\"A\" />"},
      {[&] { send("command_character_enter_area(entity,entity)", EntityRef(area), EntityRef(hero)); },
       "<EnterArea Time=\"00:01:05\" Id=\"" + id + "\" Area=\"Gate &quot;A&quot; &lt;&amp;&gt;\" />"},
      {[&] { send("command_character_leave_area(entity,entity)", EntityRef(), EntityRef()); },
       "<LeaveArea Time=\"00:01:05\" Id=\"-1\" Area=\"\" />"},
      {[&] { send("command_log_combo_performed(entity,integer,entity)", EntityRef(hero), 12, EntityRef(combo)); },
       "<CharacterComboPerformed Time=\"00:01:05\" Id=\"" + id + "\" AttackId=\"12\" Combo=\"Uppercut\" />"},
      {[&] { send("command_log_ability_begin(entity,string)", EntityRef(hero), ScriptText("UberRage")); },
       "<AbilityBegin Time=\"00:01:05\" Id=\"" + id + "\" Type=\"UberRage\" />"},
      {[&] { send("command_log_ability_end(entity,string)", EntityRef(hero), ScriptText("UberRage")); },
       "<AbilityEnd Time=\"00:01:05\" Id=\"" + id + "\" Type=\"UberRage\" />"},
      {[&] { send("command_checkpoint_reached(integer)", 4); }, "<CheckpointReached Time=\"00:01:05\" CheckpointId=\"4\" />"},
      {[&] { send(kEventSignature, 2, EntityRef(), 0, 0.0f, EntityRef()); }, "<SceneDeactivated Time=\"00:01:05\" />"},
  };
  // Starts from what the logger wrote on its own, so the steps do not depend on the text of the
  // start record.
  std::string expected = LogFile();
  for (const auto& step : steps) {
    step.first();
    expected += step.second + "\n";
    // Comparing the whole file after every step shows that the new record is on disk while the log
    // is still open and that earlier records stay untouched. It is an ASSERT because expected
    // accumulates: after one wrong line all later comparisons would fail too.
    ASSERT_EQ(expected, LogFile()) << step.second;
  }
  // The messages that record nothing.
  send("command_log_combo_updated(entity,integer,list(comboitemstruct))", EntityRef(hero), 1, ScriptList<ComboItemStruct>());
  send("command_log_button_pressed(integer,entity,entity)", 0, EntityRef(hero), EntityRef());
  EXPECT_EQ(expected, LogFile());
}

TEST_F(SessionLogTest, AttackRecordCarriesPositionAndTheComboItemsShortText) {
  Entity* hero = MakeCharacterRoot("Hero", m_kit->Scene(), 0, 1);
  // Vectors are written with six decimals, so values that a float holds exactly keep the expected
  // text free of rounding: -3.25 becomes -3.250000.
  Kit().SetPropertyValue(hero, "worldPos", Vector(1.0f, 0.5f, -3.25f));
  Entity* log = StartLogger(1.0f);
  Kit().SendValues(log, "command_log_start_attack(entity,integer,integer)", EntityRef(hero), 7, 1);
  const std::string file = LogFile();
  const std::string prefix = "<Attack Time=\"00:00:01\" Id=\"" + Id(hero) +
                             "\" AttackId=\"7\" Position=\"(1.000000,0.500000,-3.250000)\" Type=\"";
  const size_t at = file.find(prefix);
  // Must stop the test when the prefix is missing: npos is the largest size_t, and adding the
  // prefix length to it below would wrap round to a meaningless position.
  ASSERT_NE(std::string::npos, at) << file;
  // The type is the character library's short text of combo item 1.
  const std::string rest = file.substr(at + prefix.size());
  // Comparing everything up to the end of the file also shows that the attack added nothing after
  // this record.
  EXPECT_EQ("[F]\" />\n", rest);
}

TEST_F(SessionLogTest, RealTimeIsWrittenAsHoursMinutesSeconds) {
  Entity* hero = MakeCharacterRoot("Hero", m_kit->Scene(), 0, 1);
  Entity* log = StartLogger(0.0f);
  // Worked example: 3725.9 s is 1 hour (3600), then 2 minutes (120), then 5.9 s, which gives
  // 01:02:05. The other cases are the edges: 59.99 must not round up to a minute, 3600 is exactly
  // one hour, 360000 needs three digits for its 100 hours and does not wrap at a day, and the last
  // case sets the clock back to zero.
  const struct {
    float seconds;
    const char* text;
  } cases[] = {{3725.9f, "01:02:05"}, {59.99f, "00:00:59"}, {3600.0f, "01:00:00"}, {360000.0f, "100:00:00"}, {0.0f, "00:00:00"}};
  for (const auto& c : cases) {
    SetRealSecondsTotal(c.seconds);
    Kit().SendValues(log, "command_log_dodge(entity)", EntityRef(hero));
    const std::string line = "<Dodge Time=\"" + std::string(c.text) + "\" Id=\"" + Id(hero) + "\" />\n";
    const std::string file = LogFile();
    // The sizes are unsigned, so for a file shorter than the line the subtraction below would wrap
    // round to a huge offset and substr would throw.
    ASSERT_GE(file.size(), line.size());
    // Only the tail is compared, because every pass adds its record to the same file.
    EXPECT_EQ(line, file.substr(file.size() - line.size())) << c.seconds;
  }
}

TEST_F(SessionLogTest, DamageEventsAndTheEventsThatWriteNothing) {
  Entity* hero = MakeCharacterRoot("Hero", m_kit->Scene(), 0, 1);
  Entity* enemy = MakeCharacterRoot("Enemy", m_kit->Scene(), 5, 2);
  Kit().SetPropertyValue(hero, "worldPos", Vector(1.0f, 2.0f, 3.0f));
  Entity* log = StartLogger(5.0f);
  const std::string start = LogFile();
  // No inflictor: the damage event writes nothing; events 3, 100 and 102 write nothing.
  Kit().SendValues(log, kEventSignature, 203, EntityRef(hero), 3, 12.5f, EntityRef());
  // These calls do carry an inflictor, unlike the one before, so the event number alone is the
  // reason that nothing is written. 0, -1 and 999 stand for numbers without a record.
  for (int32_t event : {3, 100, 102, 0, -1, 999}) Kit().SendValues(log, kEventSignature, event, EntityRef(hero), 3, 12.5f, EntityRef(enemy));
  EXPECT_EQ(start, LogFile());

  // A death is recorded even without an inflictor, which is then written as -1, whereas received
  // damage without one is dropped.
  Kit().SendValues(log, kEventSignature, 201, EntityRef(hero), 3, 12.5f, EntityRef());
  Kit().SendValues(log, kEventSignature, 203, EntityRef(hero), 8, 0.25f, EntityRef(enemy));
  // The position is that of the sender, the character that was hit; the enemy's is not written.
  // Integer data 3 ends up as AttackId and number data 12.5 as Damage with six decimals.
  const std::string pieces = "Id=\"" + Id(hero) +
                             "\" InflictorId=\"-1\" AttackId=\"3\" Damage=\"12.500000\" Position=\"(1.000000,2.000000,3.000000)\" ";
  EXPECT_EQ(start + "<CharacterDead Time=\"00:00:05\" " + pieces + "/>\n" +
                "<CharacterDamageReceived Time=\"00:00:05\" Id=\"" + Id(hero) + "\" InflictorId=\"" + Id(enemy) +
                "\" AttackId=\"8\" Damage=\"0.250000\" Position=\"(1.000000,2.000000,3.000000)\" />\n",
            LogFile());
}

TEST_F(SessionLogTest, LevelRecordsNeedALoadedLoadBlock) {
  Entity* log = StartLogger(7.0f);
  const std::string start = LogFile();
  // The same three requests are sent twice in this test, first without any load block and then
  // with a loaded one, so the block is the only difference between silence and three records.
  Kit().SendValues(log, kEventSignature, 101, EntityRef(), 0, 0.0f, EntityRef());
  Kit().Send(log, "command_level_restart");
  Kit().Send(log, "command_level_quit");
  EXPECT_EQ(start, LogFile());
  // A static setting that outlives the test, so its value is kept here and put back at the end;
  // otherwise tests that run later in the same process would see the changed one.
  const bool assetBlocks = LoadBlock::GetUseAssetBlocks();
  LoadBlock::SetUseAssetBlocks(false);
  characterrootdoubles::FragmentsDouble fragments(*m_kit);
  // The fragment is added to the double before the block is told to load it, with an empty list,
  // since the log needs only the block and not its content.
  fragments.Add(scenedoubles::kSceneFragment, {});
  Entity* block = m_kit->MakeNode("LoadBlock", "Docks", m_kit->Scene());
  ASSERT_NE(nullptr, CastToLoadBlock(block));
  CastToLoadBlock(block)->SetFileAndLoad(scenedoubles::kSceneFragment);
  scenedoubles::Load(block);
  Kit().SendValues(log, kEventSignature, 101, EntityRef(), 0, 0.0f, EntityRef());
  Kit().Send(log, "command_level_restart");
  Kit().Send(log, "command_level_quit");
  // Name is the name of the LoadBlock node, not that of the file it loaded.
  EXPECT_EQ(start + "<LevelComplete Time=\"00:00:07\" Name=\"Docks\"/>\n<LevelRestart Time=\"00:00:07\" Name=\"Docks\"/>\n"
                    "<LevelQuit Time=\"00:00:07\" Name=\"Docks\"/>\n",
            LogFile());
  // The block is unloaded while the fragments double is still alive and asset blocks are still
  // off, the same conditions under which it was loaded.
  scenedoubles::Unload(block);
  LoadBlock::SetUseAssetBlocks(assetBlocks);
}

// Game modes by number; nested character roots parent first; then every
// ability of both heroes, the first hero's first, with its unlock state.
TEST_F(SessionLogTest, SceneActivationListsRootsThenAbilities) {
  Entity* unlocks = m_kit->Make("SessionLogTestUnlocks", "unlocks");
  // Unlocks ability 2 for playable 1 in the packed form playable * 100 + ability. Nothing else is
  // unlocked, so each other ability must be logged as false.
  Kit().Property<ScriptList<int32_t>>(unlocks, "sessionLogTestUnlocked").PushBack(100 + 2);
  // Puts the double in the place of the game-state control, so that the question whether an
  // ability is unlocked reaches it.
  Kit().SetPropertyValue(m_kit->Library(17), "m_eGameStateCtrl", EntityRef(unlocks));
  {
    // The first hero gets ability 1, the second gets 2 and then 1. Having 2 before 1 shows that
    // the log follows list order and does not sort, and ability 1 on both sides with only 102
    // unlocked shows that the playable is part of the question.
    ScriptList<ScriptList<Ability>> lists = Abilities();
    lists[0].Get().Resize(1);
    lists[0].Get()[0].Get().iAbility() = 1;
    lists[1].Get().Resize(2);
    lists[1].Get()[0].Get().iAbility() = 2;
    lists[1].Get()[1].Get().iAbility() = 1;
  }
  Entity* scene = m_kit->MakeNode("Node", "Arena", m_kit->Scene());
  Entity* outer = MakeCharacterRoot("Outer", CastToNodeClass(scene), 0, 11);
  // A plain node between the two roots: the search must pass through nodes that are not character
  // roots and must go on below a root it has already found.
  Entity* group = m_kit->MakeNode("Node", "group", CastToNodeClass(outer));
  Entity* inner = MakeCharacterRoot("Inner", CastToNodeClass(group), 1, 12);
  Entity* log = StartLogger(20.0f);
  const std::string start = LogFile();
  const std::string roots = "<CharacterRoot Time=\"00:00:20\" Id=\"" + Id(outer) +
                            "\" FragmentId=\"11\" Name=\"Outer\" DefId=\"0\"/>\n"
                            "<CharacterRoot Time=\"00:00:20\" Id=\"" +
                            Id(inner) + "\" FragmentId=\"12\" Name=\"Inner\" DefId=\"1\"/>\n";
  const std::string abilities = "<AbilityState Time=\"00:00:20\" Playable=\"KORVANE\" Name=\"THROW\" Unlocked=\"false\"/>\n";
  // A number with no game mode behind it; the scene is still recorded, with GameMode left empty.
  Kit().SetPropertyValue(m_kit->Library(23), "g_iGameMode", 77);
  Kit().SendValues(log, kEventSignature, 1, EntityRef(), 0, 0.0f, EntityRef(scene));
  const std::string file = LogFile().substr(start.size());
  const std::string head = "<SceneActivated Time=\"00:00:20\" Name=\"Arena\" GameMode=\"\"/>\n" + roots + abilities;
  // An ASSERT, because the rest of the file is cut off at head.size() next, and substr throws when
  // the file is shorter than that.
  ASSERT_EQ(head, file.substr(0, head.size())) << file;
  // Brannock's abilities 2 (unlocked) and 1, by their names in ABILITIES_BRN.
  const std::string brannock = file.substr(head.size());
  // Exactly two lines may remain, one for each of the second hero's abilities, which also shows
  // that nothing follows the ability records.
  EXPECT_EQ(2, std::count(brannock.begin(), brannock.end(), '\n')) << brannock;
  EXPECT_NE(std::string::npos, brannock.find("Playable=\"BRANNOCK\"")) << brannock;
  EXPECT_EQ(0u, brannock.find("<AbilityState Time=\"00:00:20\" Playable=\"BRANNOCK\" Name=\"")) << brannock;
  // "true" followed at once by the next record ties the unlocked state to the first of the two
  // lines. The check after it starts its search at the first line break, so its "false" has to
  // come from the second line.
  EXPECT_NE(std::string::npos, brannock.find("Unlocked=\"true\"/>\n<AbilityState")) << brannock;
  EXPECT_NE(std::string::npos, brannock.find("Unlocked=\"false\"/>\n", brannock.find('\n'))) << brannock;

  const struct {
    int32_t mode;
    const char* text;
  } modes[] = {{1, "Korvane"}, {2, "Brannock"}, {3, "Coop"}, {4, "MainMenu"}};
  for (const auto& m : modes) {
    Kit().SetPropertyValue(m_kit->Library(23), "g_iGameMode", m.mode);
    Kit().SendValues(log, kEventSignature, 1, EntityRef(), 0, 0.0f, EntityRef(scene));
    const std::string line = "<SceneActivated Time=\"00:00:20\" Name=\"Arena\" GameMode=\"" + std::string(m.text) + "\"/>\n";
    const std::string now = LogFile();
    // Activations pile up in one file, so the line is searched for and not expected at a fixed
    // place. The mode text differs in every pass, so an earlier activation cannot satisfy the
    // search, and the appended roots show that each activation lists them again.
    EXPECT_NE(std::string::npos, now.find(line + roots)) << m.text;
  }
}

TEST_F(SessionLogTest, CharacterDefinitionsComeBeforeTheRoots) {
  // The quotes in the name must come out as &quot; in the Name attribute, as they do for area
  // names.
  Entity* def = m_kit->Make("CharacterDef", "Brute \"B\"", "Node");
  def->SetFragmentID(21);
  // Type 0 is written as the hero's name, KORVANE, and not as a number.
  Kit().SetPropertyValue(def, "m_iCharacterType", 0);
  // An empty reference ahead of the real one: the dump has to skip it and go on, without writing a
  // line for it.
  Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterDefList").PushBack(EntityRef());
  Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_eCharacterDefList").PushBack(EntityRef(def));
  Entity* scene = m_kit->MakeNode("Node", "Arena", m_kit->Scene());
  Entity* log = StartLogger(3.0f);
  const std::string start = LogFile();
  Kit().SendValues(log, kEventSignature, 1, EntityRef(), 0, 0.0f, EntityRef(scene));
  const std::string file = LogFile().substr(start.size());
  const std::string def_line = "<CharacterDef Time=\"00:00:03\" Id=\"" + Id(def) + "\" FragmentId=\"21\" Name=\"Brute &quot;B&quot;\" Type=\"KORVANE\"/>\n";
  // The position after the first line break is the start of the second line, so the definition
  // must follow SceneActivated directly. The empty list entry would show up here if it had
  // produced a record.
  EXPECT_EQ(file.find('\n') + 1, file.find(def_line)) << file;
}

// Logging is on only for a named profile with "use_session_log" exactly
// "true": otherwise no file, no registrations, and every handler harmless.
TEST_F(SessionLogTest, DisabledLoggerRegistersAndWritesNothing) {
  // Each row fails on a single point: the wrong case, a number in place of the word, an empty
  // profile, and an empty switch.
  const struct {
    const char* profile;
    const char* use;
  } cases[] = {{"tester", "True"}, {"tester", "1"}, {"", "true"}, {"tester", ""}};
  for (const auto& c : cases) {
    Configure(c.profile, c.use);
    Entity* log = StartLogger(4.0f, "quiet");
    // Even a logger that is switched off takes the library's property, so code that looks up the
    // current logger finds an entity. Each pass expects the newest one there.
    EXPECT_EQ(log, Kit().Property<Entity*>(m_kit->Library(15), "g_eSessionLogCtrl"));
    EXPECT_EQ(std::vector<std::string>(), m_kit->GameEventRegistrations(m_events)) << c.profile << " " << c.use;
    // -1 means that no file is open; it is also the default of _ifile in the registration table.
    EXPECT_EQ(-1, Kit().Property<int32_t>(log, "_ifile"));
    Kit().SendValues(log, "command_log_block(entity)", EntityRef(log));
    // Sent straight to the logger, because without a registration no game event would reach it.
    // The handlers have to cope with the missing file themselves.
    Kit().SendValues(log, kEventSignature, 201, EntityRef(log), 3, 1.0f, EntityRef());
    Kit().Send(log, "playmode_end");
    Kit().Send(log, "command_save");
    Kit().Send(log, "deinitialize");
  }
  EXPECT_FALSE(m_dir.Exists("SessionLogs/tester_4711.xml"));
  // The name that the row with the empty profile would produce if the logger opened a file for it.
  EXPECT_FALSE(m_dir.Exists("SessionLogs/_4711.xml"));
}

TEST_F(SessionLogTest, EnabledLoggerListensToGameEventsAndNamesItsFile) {
  Entity* log = StartLogger(0.0f);
  // Exactly one registration is expected. The second word matches "log", the name StartLogger
  // gives by default, so another name passed there would change this text.
  EXPECT_EQ(std::vector<std::string>{"all log"}, m_kit->GameEventRegistrations(m_events));
  EXPECT_EQ(log, Kit().Property<Entity*>(m_kit->Library(15), "g_eSessionLogCtrl"));
  EXPECT_TRUE(m_dir.Exists("SessionLogs/tester_4711.xml"));
}

// A profile cannot steer the file out of the log folder.
TEST_F(SessionLogTest, ProfileIsMadeSafeForTheFileName) {
  // Two dots, a slash, x, a slash, y, one backslash and z: each dot, slash and backslash becomes
  // an underscore and the letters stay, which gives ___x_y_z.
  Configure("../x/y\\z", "true");
  StartLogger(0.0f);
  EXPECT_TRUE(m_dir.Exists("SessionLogs/___x_y_z_4711.xml"));
  // Only the file name is changed. Inside the log the profile appears as it was configured, and a
  // find result of 0 means that the file begins with this text.
  EXPECT_EQ(0u, m_dir.ReadFile("SessionLogs/___x_y_z_4711.xml").find("<Log>\n<SessionStart Time=\"00:00:00\" Profile=\"../x/y\\z\"")) ;
}

// Save, then the end of play: one "SessionEnd", one "</Log>". A logger
// removed while its log is open closes it the same way.
TEST_F(SessionLogTest, SaveThenPlayModeEndAndDeinitializeCloseOnce) {
  Entity* log = StartLogger(30.0f);
  Kit().Send(log, "command_save");
  Kit().Send(log, "playmode_end");
  Kit().Send(log, "deinitialize");
  const std::string closed = "<SessionEnd Time=\"00:00:30\" />\n</Log>\n";
  const std::string file = LogFile();
  EXPECT_EQ(closed, file.substr(file.size() - closed.size()));
  // The first and the last occurrence being the same means there is just one. Both would also be
  // equal if the text were absent, but the check of the file's end above rules that out.
  EXPECT_EQ(file.find("SessionEnd"), file.rfind("SessionEnd"));
  EXPECT_EQ(file.find("</Log>"), file.rfind("</Log>"));
}

TEST_F(SessionLogTest, DeinitializeClosesAnOpenLog) {
  Entity* log = StartLogger(30.0f);
  // The clock moves on after the start, so the end record must carry the time of closing, 31 s,
  // and not that of opening.
  SetRealSecondsTotal(31.0f);
  Kit().Send(log, "deinitialize");
  EXPECT_EQ("<Log>\n<SessionStart Time=\"00:00:30\" Profile=\"tester\" BuildType=\"release\"/>\n"
            "<SessionEnd Time=\"00:00:31\" />\n</Log>\n",
            LogFile());
  // Closing puts the file number back to -1, the same state as a logger that has not opened
  // anything.
  EXPECT_EQ(-1, Kit().Property<int32_t>(log, "_ifile"));
}

// Without the log folder the file cannot be created: the logger runs on
// and writes nothing.
TEST_F(SessionLogTest, MissingFolderLeavesTheLoggerHarmless) {
  // rmdir removes only an empty folder, so this has to come before a logger has put a file into
  // it.
  rmdir("SessionLogs");
  Entity* log = StartLogger(1.0f);
  EXPECT_EQ(-1, Kit().Property<int32_t>(log, "_ifile"));
  Kit().SendValues(log, "command_log_block(entity)", EntityRef(log));
  Kit().Send(log, "playmode_end");
  // Neither starting nor closing may bring the folder back.
  EXPECT_FALSE(m_dir.Exists("SessionLogs"));
}

}  // namespace
