// ProjectAnimationLib: the registration, the 22 animation enumerations with
// their gaps, the enumeration names for the editor, and the damage-pose
// rules (the table functions and the size, height and direction rules on
// characters the kit's recording CharacterRoot stands for).
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "game/animationcontrol/projectanimationlib_qrx.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"
#include "tests/support/characterworld.h"
#include "tests/support/registrationcheck.h"

namespace {

// The number the library is registered under; Call, Text, the script lookup and the registration
// table share it.
const int kLib = 3;

// Gives each test a freshly started kit and typed ways to call the library. The member numbers
// passed to Call and Text are positions in kLibMembers counted from 0, so 5 is
// SizeManipulateDamagePose and 8 is AnimationEnumEnumName; reordering those rows means renumbering
// the calls.
class ProjectAnimationLibTest : public ::testing::Test, protected KitAccess {
protected:
  // The doubles' answers and log are reached through free functions rather than through the kit,
  // so they are cleared here as well as the kit being replaced. The doubles go in before Start. A
  // failed start is fatal, and gtest then skips the test body.
  void SetUp() override {
    characterrootdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    characterrootdoubles::UseDoubles(*m_kit, true);
    characterrootdoubles::UseWrittenAI(*m_kit);
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // R has to be named by the caller because the arguments cannot reveal it. The answer is read
  // from the start of cells. EXPECT_TRUE does not stop the function, so Read still runs after a
  // failed call.
  template <typename R, typename... A>
  R Call(int member, const A&... args) {
    ValueCell cells[16] = {};
    EXPECT_TRUE(CallLibraryMember<R>(cells, kLib, member, args...));
    return CellTraits<R>::Read(cells);
  }
  // A text answer, copied before the answer's value is freed.
  template <typename... A>
  std::string Text(int member, const A&... args) {
    ValueCell cells[8] = {};
    EXPECT_TRUE(CallLibraryMember<ScriptText>(cells, kLib, member, args...));
    const char* text = CellTraits<ScriptText>::Read(cells).CStr();
    // Constructing a std::string from a null pointer is undefined, so a null text becomes an empty
    // one; a test expecting "" therefore accepts both.
    const std::string copy = text ? text : "";
    // DestroyValue runs after the copy because text may point into the value it frees; a first
    // cell of zero is skipped.
    if (cells[0] != 0) CellTraits<ScriptText>::Type()->DestroyValue(cells);
    return copy;
  }
  Entity* Pivot(const char* name, const Vector& pos) {
    Entity* e = m_kit->MakeNode("PivotNode", name);
    Set(e, "worldPos", pos);
    return e;
  }

  std::unique_ptr<GameModuleKit> m_kit;
};

const std::vector<ExpectedProperty> kLibProperties = {
    {"", "integer", "25", nullptr, 3, 0xd505135au},
    {"", "integer", "75", nullptr, 3, 0x7316f171u},
    {"", "integer", "3", nullptr, 3, 0x07198103u},
    {"", "integer", "14", nullptr, 3, 0x81e817ffu},
};
// The order matters twice: it gives the member numbers the tests call by, and it puts _root at 10.
// The rows also list idamagepose, noffset and vlocalpos, which the calls below do not pass: member
// 1 gets just the pose.
const std::vector<ExpectedMember> kLibMembers = {
    {"IsUpperDamagePose", EXPECT_FUNCTION, 3, {"iDamagePose:integer", "<return>:truth"}},
    {"ConvertLightToHeavyDam", EXPECT_FUNCTION, 3, {"iInDamagePose:integer", "idamagepose:integer", "<return>:integer"}},
    {"ConvertPoseToStunDam", EXPECT_FUNCTION, 3, {"iInDamagePose:integer", "idamagepose:integer", "<return>:integer"}},
    {"ConvertHighToLowDam", EXPECT_FUNCTION, 3, {"iInDamagePose:integer", "idamagepose:integer", "<return>:integer"}},
    {"ConvertLowToHighDam", EXPECT_FUNCTION, 3, {"iInDamagePose:integer", "idamagepose:integer", "<return>:integer"}},
    {"SizeManipulateDamagePose", EXPECT_FUNCTION, 3,
     {"iPose:integer", "tAllowUpper:truth", "eTarget:Entity", "idamagepose:integer", "<return>:integer"}},
    {"HeightManipulateDamagePose", EXPECT_FUNCTION, 3,
     {"iPose:integer", "eTarget:Entity", "eAttacker:Entity", "nHitHeight:number", "idamagepose:integer", "noffset:number",
      "<return>:integer"}},
    {"DirectionManipulateDamage", EXPECT_FUNCTION, 3,
     {"iPose:integer", "eAttacker:Entity", "eTarget:Entity", "idamagepose:integer", "vlocalpos:vector", "<return>:integer"}},
    {"AnimationEnumEnumName", EXPECT_FUNCTION, 3, {"iAnimationEnum:integer", "<return>:string"}},
    {"AnimationActionEnumName", EXPECT_FUNCTION, 3, {"<return>:string"}},
    {"_root", EXPECT_ROOT, 3, {}},
};

REGISTRATION_TABLE(kLib) {
  return {{"ProjectAnimationLib", kLib, "Node", nullptr, true, false}, kLibProperties, kLibMembers};
}

TEST_F(ProjectAnimationLibTest, RegistersALibraryWithItsCountsByIdAndTenFunctionsBeforeItsRoot) {
  Script* lib = GetScriptHandle(kLib);
  // Fatal, because lib is dereferenced below.
  ASSERT_NE(nullptr, lib);
  const auto differences = CheckRegisteredModule(kLib);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  // Ten functions take indexes 0 to 9, so the root block is 10; a function added ahead of it moves
  // this number.
  EXPECT_EQ(10, lib->GetRootBlock());
}

// The 22 enumerations by their value range and count (364 values; the baked
// registration test counts that nothing else is registered), and the value
// names whose prefixes and spellings are easy to get wrong.
struct EnumShape {
  const char* enumeration;
  // Both ends are inclusive, and count is how many values between them have a name. The difference
  // is the gaps: ANIMATION_TYPE spans 0 to 17, which is 18 values, but counts 15, so three are
  // absent.
  int first, last, count;
};
const EnumShape kEnumShapes[] = {
    {"ANIMATION_VALUE", 0, 24, 25},
    {"ANIMATION_STATE", 0, 74, 74},
    {"ANIMATION_EVENT", 0, 86, 86},
    {"ATTACK_DIR", 0, 1, 2},
    {"STATE_CHANGE_OVERRIDE", 0, 1, 2},
    {"CHARACTER_MODE", 0, 4, 5},
    {"ANIMATION_SPECIAL_CASE", 0, 14, 15},
    {"ATTACK_TYPES", 0, 2, 3},
    {"WEAPON_ANIMATION_TYPE", 0, 2, 3},
    {"ATTACK_POSE", 0, 1, 2},
    {"OVERRIDE_ATTACK_COMBO", 0, 8, 9},
    {"DAMAGE_POSE", 0, 28, 29},
    {"ANIMATION_TYPE", 0, 17, 15},
    {"MODEL_ANIMATION_TYPE", 0, 2, 3},
    {"CONTROL_ACTION_TYPES", 0, 33, 34},
    {"ANIMATION_ENUM", 0, 13, 14},
    {"TARGET_LOCK", 0, 1, 2},
    {"OPPONENT_MODEL_TYPE", 0, 6, 7},
    {"OPPONENT_WEAPON_TYPE", -1, 1, 3},
    {"CHARACTER_ANIMATIONS", 0, 9, 10},
    {"KNEE", 0, 3, 4},
    {"ANIMATION_HEAD_MODEL", 0, 16, 17},
};

TEST_F(ProjectAnimationLibTest, The22EnumerationsHoldTheir364ValuesWithTheirGaps) {
  int total = 0;
  for (const EnumShape& shape : kEnumShapes) {
    SCOPED_TRACE(shape.enumeration);
    int count = 0;
    // Scans one value past each end, so a name just outside the range raises the count and fails
    // the test: KNEE is tried from -1 to 4 and must still give 4. Names further out would not be
    // noticed.
    for (int value = shape.first - 1; value <= shape.last + 1; ++value) {
      if (GetEnumValueName(shape.enumeration, value)) ++count;
    }
    EXPECT_EQ(shape.count, count);
    EXPECT_NE(nullptr, GetEnumValueName(shape.enumeration, shape.first));
    EXPECT_NE(nullptr, GetEnumValueName(shape.enumeration, shape.last));
    total += count;
  }
  EXPECT_EQ(22u, sizeof(kEnumShapes) / sizeof(kEnumShapes[0]));
  EXPECT_EQ(364, total);
  // These five account for the whole difference between ranges and counts: the ranges span 369
  // values and 364 have names.
  const std::pair<const char*, int> gaps[] = {{"ANIMATION_STATE", 14}, {"ANIMATION_EVENT", 10}, {"ANIMATION_TYPE", 1},
                                              {"ANIMATION_TYPE", 2},   {"ANIMATION_TYPE", 3}};
  for (const auto& gap : gaps) EXPECT_EQ(nullptr, GetEnumValueName(gap.first, gap.second)) << gap.first << " " << gap.second;
  // Comparing with an empty list makes a failure print the mismatches. The spellings count letter
  // by letter, ANIMATOIN and ALIGNEMENT included, and a prefix may differ from its enumeration's
  // name, as ATTACK_TYPE___ does in ATTACK_TYPES, so they must not be tidied here.
  EXPECT_EQ(std::vector<std::string>(),
            CheckEnumValues({{"ATTACK_TYPES", "ATTACK_TYPE___THROW", 2},
                             {"CONTROL_ACTION_TYPES", "CONTROL_ACTION_TYPE___BECKON", 33},
                             {"CHARACTER_ANIMATIONS", "CHARACTER_ANIMATION___UB_FACE", 9},
                             {"ANIMATION_TYPE", "ANIMATOIN_TYPE___NOTUSED", 14},
                             {"MODEL_ANIMATION_TYPE", "MODEL_ANIMATION_TYPE___KORVANK", 0},
                             {"ANIMATION_EVENT", "ANIMATION_EVENT___SET_HEADINGS_FROM_ALIGNEMENT", 62},
                             {"OPPONENT_WEAPON_TYPE", "OPPONENT_WEAPON_TYPE___NONE", -1},
                             {"ANIMATION_STATE", "ANIMATION_STATE___KNOCKDOWN_ANIM", 74},
                             {"ANIMATION_EVENT", "ANIMATION_EVENT___DELAY_OPPONENT", 86},
                             {"DAMAGE_POSE", "DAMAGE_POSE___KNOCKDOWN_MIDDLE_BACK", 28},
                             {"ANIMATION_HEAD_MODEL", "ANIMATION_HEAD_MODEL___HEAD_BRANNOCK", 16},
                             {"ANIMATION_ENUM", "ANIMATION_ENUM___KNEE", 13}}));
}

// Entries run from 0 to 13, so 14 and -1 test just past either end and must give an empty text.
// Two entries may share an enumeration: 1 and 7 both give CHARACTER_MODE.
TEST_F(ProjectAnimationLibTest, TheEditorGetsTheEnumerationOfAnEnumEntryAndOfTheActions) {
  const struct {
    int32_t entry;
    const char* expected;
  } cases[] = {{7, "CHARACTER_MODE"}, {2, "ATTACK_TYPE"}, {4, "DAMAGE_POSE"}, {13, "KNEE"}, {0, "ATTACK_DIR"},
               {1, "CHARACTER_MODE"}, {14, ""},           {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, Text(8, c.entry)) << c.entry;
  EXPECT_EQ("CONTROL_ACTION_TYPES", Text(9));
}

// Pose, upper, light to heavy, to stun, high to low, low to high (the
// table of the rules written out; poses outside 0 to 28 stay).
struct PoseRow {
  int32_t pose;
  bool upper;
  // The results of members 1 to 4, in that order. Lowering and raising are not inverses: pose 1
  // lowers to 5, but 5 raises to 2.
  int32_t heavy, stun, low, high;
};
// The size and height tests below expect results from the low and high columns, for example 13 to
// 17 and 17 to 14, so a changed rule has to be changed there too. The last three rows lie outside
// the range: they are not upper and come back unchanged from each conversion.
const PoseRow kPoseRows[] = {
    {0, false, 0, 0, 0, 0},      {1, true, 8, 19, 5, 1},      {2, true, 8, 19, 5, 2},      {3, true, 8, 19, 5, 3},
    {4, false, 11, 20, 4, 4},    {5, false, 11, 20, 5, 2},    {6, false, 11, 20, 6, 6},    {7, true, 7, 19, 11, 7},
    {8, true, 8, 19, 11, 8},     {9, true, 9, 19, 11, 9},     {10, false, 10, 20, 10, 10}, {11, false, 11, 20, 11, 8},
    {12, false, 12, 20, 12, 12}, {13, true, 13, 13, 17, 13},  {14, true, 14, 14, 17, 14},  {15, true, 15, 15, 17, 15},
    {16, false, 16, 16, 16, 16}, {17, false, 17, 17, 17, 14}, {18, false, 18, 18, 18, 18}, {19, true, 19, 19, 20, 19},
    {20, true, 20, 20, 20, 19},  {21, true, 21, 21, 21, 21},  {22, false, 22, 22, 22, 25}, {23, true, 25, 21, 24, 23},
    {24, false, 26, 22, 24, 23}, {25, true, 25, 21, 26, 25},  {26, false, 26, 22, 26, 25}, {27, true, 27, 27, 28, 27},
    {28, false, 28, 28, 28, 27}, {-1, false, -1, -1, -1, -1}, {29, false, 29, 29, 29, 29}, {100, false, 100, 100, 100, 100},
};

TEST_F(ProjectAnimationLibTest, TheFiveTableFunctionsOverEveryPose) {
  for (const PoseRow& row : kPoseRows) {
    SCOPED_TRACE(row.pose);
    EXPECT_EQ(row.upper, Call<bool>(0, row.pose));
    EXPECT_EQ(row.heavy, Call<int32_t>(1, row.pose));
    EXPECT_EQ(row.stun, Call<int32_t>(2, row.pose));
    EXPECT_EQ(row.low, Call<int32_t>(3, row.pose));
    EXPECT_EQ(row.high, Call<int32_t>(4, row.pose));
  }
}

TEST_F(ProjectAnimationLibTest, ABigTargetTakesUpperBlowsLowerUnlessUpperPosesAreAllowed) {
  Entity* target = Make("CharacterRoot", "target", "PivotNode");
  // The key joins the entity's name and the command, so it must match the name given to Make
  // above.
  characterrootdoubles::Answers<bool>()["target.command_is_big"] = true;
  EXPECT_EQ(17, Call<int32_t>(5, 13, false, EntityRef(target)));
  EXPECT_EQ(13, Call<int32_t>(5, 13, true, EntityRef(target)));
  EXPECT_EQ(11, Call<int32_t>(5, 8, false, EntityRef(target)));
  // Three calls have been made by now, including the one that allows upper poses, so the target is
  // asked even when its answer cannot change the pose. The check has to stay ahead of the calls
  // below, which could add to the log.
  EXPECT_EQ(3u, characterrootdoubles::LogOf({"command_is_big"}).size()) << "asked once per call";
  characterrootdoubles::Answers<bool>()["target.command_is_big"] = false;
  EXPECT_EQ(13, Call<int32_t>(5, 13, false, EntityRef(target)));
  // With no target the pose is returned as it came.
  EXPECT_EQ(13, Call<int32_t>(5, 13, false, EntityRef()));
}

TEST_F(ProjectAnimationLibTest, TheHeightBetweenTargetAndAttackerMovesThePose) {
  Entity* attacker = Pivot("attacker", Vector(0.0f, 0.0f, 0.0f));
  Entity* target = Pivot("target", Vector(0.0f, 0.0f, 0.0f));
  const struct {
    const char* name;
    // The attacker stays at y 0, so this is also the height difference: positive means the target
    // stands higher. The rows at 0.1 and 0.11 share pose 2 and hit height 0 and differ just in
    // this value, which puts the limit between them: 0.1 leaves 2 alone, 0.11 lowers it to 5.
    float targetY;
    float hitHeight;
    int32_t pose, expected;
  } cases[] = {
      {"0.5 m above, hit at 0.75: lowered", 0.5f, 0.75f, 2, 5},
      {"0.5 m above, hit at 1.0: unchanged", 0.5f, 1.0f, 2, 2},
      {"0.5 m above, a middle pose stays", 0.5f, 0.75f, 5, 5},
      {"0.5 m below, hit at 0: raised", -0.5f, 0.0f, 17, 14},
      {"0.5 m below, a left pose stays", -0.5f, 0.0f, 16, 16},
      {"0.5 m below, hit at -0.2: too low to raise", -0.5f, -0.2f, 17, 17},
      {"level", 0.0f, 0.0f, 2, 2},
      {"0.1 m above is not above", 0.1f, 0.0f, 2, 2},
      {"0.1 m below is not below", -0.1f, 1.0f, 17, 17},
      {"0.11 m above", 0.11f, 0.0f, 2, 5},
  };
  for (const auto& c : cases) {
    Set(target, "worldPos", Vector(0.0f, c.targetY, 0.0f));
    EXPECT_EQ(c.expected, Call<int32_t>(6, c.pose, EntityRef(target), EntityRef(attacker), c.hitHeight)) << c.name;
  }
  // The last case left the target 0.11 above, where pose 2 with hit height 0 became 5. Getting 2
  // back here shows that a missing target or attacker by itself leaves the pose alone.
  EXPECT_EQ(2, Call<int32_t>(6, 2, EntityRef(), EntityRef(attacker), 0.0f));
  EXPECT_EQ(2, Call<int32_t>(6, 2, EntityRef(target), EntityRef(), 0.0f));
}

// The target's visual at the origin, turned half round (its local +z looks
// along world -z): an attacker at world z +0.25 stands behind it.
TEST_F(ProjectAnimationLibTest, AnAttackerBehindTheTargetsVisualTurnsThePoseToItsBackVariant) {
  Entity* target = Make("CharacterRoot", "target", "PivotNode");
  Entity* visual = Pivot("visual", Vector(0.0f, 0.0f, 0.0f));
  // The direction is measured from this visual, which is why the cases turn it and leave the
  // target itself unplaced.
  Set(target, "m_eCharacterVisual", visual);
  Entity* attacker = Pivot("attacker", Vector(0.0f, 0.0f, 0.0f));
  const struct {
    const char* name;
    Quat orient;
    // With the visual at the origin and unturned, world z equals local z; the half turn negates
    // it, so +0.25 becomes local -0.25, which counts as behind while -0.2 does not. The back
    // variant keeps the upper flag of kPoseRows: 5 and 24 are not upper, 13 and 27 are.
    float attackerZ;
    int32_t pose, expected;
  } cases[] = {
      {"at local z -0.2: not behind", Quat(), -0.2f, 5, 5},
      {"at local z -0.25: behind", Quat(), -0.25f, 5, 24},
      {"in front", Quat(), 0.25f, 5, 5},
      {"turned: world +0.25 is behind", Quat(0.0f, 1.0f, 0.0f, 0.0f), 0.25f, 13, 27},
      {"turned: world -0.25 is in front", Quat(0.0f, 1.0f, 0.0f, 0.0f), -0.25f, 13, 13},
      {"a back pose stays", Quat(), -1.0f, 22, 22},
      {"no pose stays", Quat(), -1.0f, 0, 0},
  };
  for (const auto& c : cases) {
    // Both values are set for every case because the entities are reused: without this the rows
    // after the turned ones would inherit the half turn.
    Set(visual, "worldOrient", c.orient);
    Set(attacker, "worldPos", Vector(0.0f, 0.0f, c.attackerZ));
    // Member 7 takes the attacker before the target, the reverse of member 6. Both are EntityRef,
    // so the compiler would not catch a swap.
    EXPECT_EQ(c.expected, Call<int32_t>(7, c.pose, EntityRef(attacker), EntityRef(target))) << c.name;
  }
}

}  // namespace
