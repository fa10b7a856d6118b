// The ragdoll set-up tool and the two marker types: registrations, the mass
// split over a ragdoll's bodies (with the neck and clavicle fallback), the
// dampings, the joint limits and frames, a repeated press, the prototype
// preferred over the live body, and a target that is no character.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"
#include "tests/support/samplehumanoid.h"

namespace ragdollsetuptest {

using Lines = std::vector<std::string>;

// A character whose model resource has an articulated-body prototype (or
// none); its live body is the Character double's "physics".
struct CharacterD : ScriptModule<CharacterD> {};
// Declared with no default text. Character() writes this property when a test passes a prototype;
// otherwise it stays as registered and the tool sets up the live body.
const CharacterD::Property<EntityRef> kPrototype{"abPrototype:entity", nullptr, nullptr};
constexpr ScriptMessage<EntityRef()> kGetABPrototype{"GetABPrototype:entity"};
// The loop in Body does no work of its own, so this double acts through its handler, which answers
// GetABPrototype with whatever the abPrototype property holds at that moment.
struct CharacterRoot : CharacterD::Block<CharacterRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnGetABPrototype(ScriptReply<EntityRef> out) { out = Property(kPrototype).Get(); }
};
// Replaces module 244 in the kit. The name given in the header is the type name that Character()
// passes to Make, so the two must stay the same.
Script* RegisterCharacter(int index) {
  return RegisterScriptModule<CharacterD>(ScriptModuleHeader("RagdollCharacterDouble", index).Base("Character"),
                                          {RootBlock<CharacterRoot>(), On<&CharacterRoot::OnGetABPrototype>(kGetABPrototype)});
}

// An articulated body: its actors and joints, and the actor built for each
// bone (pivotActors[bone index], -1 for none).
struct BodyD : ScriptModule<BodyD> {};
// The three lists start without default text and are filled by Ragdoll(). The tool has to find its
// bodies through actors and its joints through joints, since a test gives it nothing but the
// character.
const BodyD::Property<ScriptList<EntityRef>> kActors{"actors:list(entity)", nullptr, nullptr};
const BodyD::Property<ScriptList<EntityRef>> kJoints{"joints:list(entity)", nullptr, nullptr};
const BodyD::Property<ScriptList<int32_t>> kPivotActors{"pivotActors:list(integer)", nullptr, nullptr};
constexpr ScriptMessage<int32_t(int32_t)> kActorFromPivot{"GetActorIndexFromPivotIndex(integer):integer"};
struct BodyRoot : BodyD::Block<BodyRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Answers with the actor index stored for a bone index. A negative index, or one at or past the
  // end of the list, gives -1, the same value the list uses for a bone without an actor. With
  // pivotActors {0, 1}, pivot 1 gives 1 and pivot 2 gives -1.
  void OnActorFromPivot(ScriptReply<int32_t> out, int32_t pivot) {
    const ScriptList<int32_t> map = Property(kPivotActors);
    out = pivot >= 0 && pivot < map.Size() ? static_cast<int32_t>(map[pivot]) : -1;
  }
};
Script* RegisterBody(int index) {
  return RegisterScriptModule<BodyD>(ScriptModuleHeader("ArticulatedBodyDouble", index).Base("Node"),
                                     {RootBlock<BodyRoot>(), On<&BodyRoot::OnActorFromPivot>(kActorFromPivot)});
}

// A rigid body on a pivot node (its world orientation is the node's).
struct ActorD : ScriptModule<ActorD> {};
// The default of 1 marks a body the tool has not touched: the prototype and no-character tests
// expect exactly this mass on bodies that must be left alone.
const ActorD::Property<float> kMass{"mass:number", "1.000000", nullptr};
// Both dampings start at 0, which differs from the tool's defaults of 0.5 and 2, so a press that
// skipped a body would show in the test.
const ActorD::Property<float> kLinearDamping{"linearDamping:number", "0.000000", nullptr};
const ActorD::Property<float> kAngularDamping{"angularDamping:number", "0.000000", nullptr};
Script* RegisterActor(int index) {
  return RegisterScriptModule<ActorD>(ScriptModuleHeader("RigidBodyDouble", index).Base("PivotNode"),
                                      {RootBlock<SharedRoot<ActorD>>()});
}

// A D6 joint's frame and limit properties.
struct JointD : ScriptModule<JointD> {};
// The frame test never sets parentSpaceOrient itself and expects the identity (0, 0, 0, 1) on the
// unknown joint, so it relies on that being the start value here.
const JointD::Property<Quat> kParentSpaceOrient{"parentSpaceOrient:quaternion", nullptr, nullptr};
const JointD::Property<Quat> kChildSpaceOrient{"childSpaceOrient:quaternion", nullptr, nullptr};
// Indices into the body's actors list. The joint test writes 0 for the parent and 1 for the child,
// which picks the first and second body of its ragdoll.
const JointD::Property<int32_t> kParentUserId{"parentUserID:integer", "0", nullptr};
const JointD::Property<int32_t> kChildUserId{"childUserID:integer", "0", nullptr};
// The three limit types start at 2, a value the tool is not expected to write to any joint in the
// test: it gives 1 for a limited axis and 0 for a locked twist. A joint still at 2 was skipped.
const JointD::Property<int32_t> kSwing1Type{"swing1LimitType:integer", "2", nullptr};
const JointD::Property<int32_t> kSwing2Type{"swing2LimitType:integer", "2", nullptr};
const JointD::Property<int32_t> kTwistType{"twistLimitType:integer", "2", nullptr};
// The sixteen limit numbers start at -1 so that a written 0, as in a restitution or a locked
// twist, can be told from a number that was never written.
const JointD::Property<float> kS1V{"swing1MotionLimitValue:number", "-1.000000", nullptr};
const JointD::Property<float> kS1R{"swing1MotionLimitRestitution:number", "-1.000000", nullptr};
const JointD::Property<float> kS1S{"swing1MotionLimitSpring:number", "-1.000000", nullptr};
const JointD::Property<float> kS1D{"swing1MotionLimitDamping:number", "-1.000000", nullptr};
const JointD::Property<float> kS2V{"swing2MotionLimitValue:number", "-1.000000", nullptr};
const JointD::Property<float> kS2R{"swing2MotionLimitRestitution:number", "-1.000000", nullptr};
const JointD::Property<float> kS2S{"swing2MotionLimitSpring:number", "-1.000000", nullptr};
const JointD::Property<float> kS2D{"swing2MotionLimitDamping:number", "-1.000000", nullptr};
const JointD::Property<float> kLTV{"lowTwistMotionLimitValue:number", "-1.000000", nullptr};
const JointD::Property<float> kLTR{"lowTwistMotionLimitRestitution:number", "-1.000000", nullptr};
const JointD::Property<float> kLTS{"lowTwistMotionLimitSpring:number", "-1.000000", nullptr};
const JointD::Property<float> kLTD{"lowTwistMotionLimitDamping:number", "-1.000000", nullptr};
const JointD::Property<float> kHTV{"highTwistMotionLimitValue:number", "-1.000000", nullptr};
const JointD::Property<float> kHTR{"highTwistMotionLimitRestitution:number", "-1.000000", nullptr};
const JointD::Property<float> kHTS{"highTwistMotionLimitSpring:number", "-1.000000", nullptr};
const JointD::Property<float> kHTD{"highTwistMotionLimitDamping:number", "-1.000000", nullptr};
Script* RegisterJoint(int index) {
  return RegisterScriptModule<JointD>(ScriptModuleHeader("D6JointDouble", index).Base("Node"),
                                      {RootBlock<SharedRoot<JointD>>()});
}

// The order matters: the full-ragdoll test compares entry i with record i of the tool's bone
// table. The same list serves as the bones of that ragdoll, so each of the 21 records finds a
// body.
const char* const kAllBones[] = {"Pelvis",     "Spine",      "Spine1",    "Spine2",  "Neck",    "Head",    "L Clavicle",
                                 "L UpperArm", "L ForeArm",  "L Hand",    "L Thigh", "L Calf",  "L Foot",  "R Clavicle",
                                 "R UpperArm", "R ForeArm",  "R Hand",    "R Thigh", "R Calf",  "R Foot",  "Backpack"};
// The masses at 85 kg, as the bone table gives them.
const std::map<std::string, float> kMassesAt85 = {
    {"Pelvis", 9.107f},     {"Spine", 9.107f},      {"Spine1", 9.107f},    {"Spine2", 2.277f},   {"Neck", 2.277f},
    {"Head", 6.071f},       {"L Clavicle", 2.277f}, {"R Clavicle", 2.277f}, {"L UpperArm", 2.656f}, {"R UpperArm", 2.656f},
    {"L ForeArm", 1.992f},  {"R ForeArm", 1.992f},  {"L Hand", 0.664f},    {"R Hand", 0.664f},   {"L Thigh", 9.961f},
    {"R Thigh", 9.961f},    {"L Calf", 4.482f},     {"R Calf", 4.482f},    {"L Foot", 1.494f},   {"R Foot", 1.494f},
    {"Backpack", 10.0f}};

// The fixture builds a small world for the tool: Ragdoll makes a body, Character ties it to a
// character, Tool aims the set-up at that character, and Press runs it. The accessors inherited
// from KitAccess work on the kit that GameKit returns, so nothing may be made before SetUp has
// started it.
class RagdollSetupTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseCharacterNodeDouble();
    m_kit->OverrideModule(244, &RegisterCharacter);
    m_kit->OverrideModule(246, &RegisterBody);
    m_kit->OverrideModule(247, &RegisterActor);
    m_kit->OverrideModule(248, &RegisterJoint);
    // A fatal check: if the kit does not start, the test body is not run, as its entities would
    // have nothing to live in.
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // A ragdoll with one body per named bone; the character's bones are the
  // same names in the same order.
  Entity* Ragdoll(const std::vector<std::string>& bones) {
    // The steps below rely on list handles that share their contents with the property: PushBack
    // on them has to reach the body, since no Set follows.
    Entity* body = Make("ArticulatedBodyDouble", "ragdoll");
    ScriptList<EntityRef> actors = Get<ScriptList<EntityRef>>(body, "actors");
    ScriptList<int32_t> map = Get<ScriptList<int32_t>>(body, "pivotActors");
    for (size_t i = 0; i < bones.size(); ++i) {
      actors.PushBack(EntityRef(Make("RigidBodyDouble", bones[i].c_str(), "PivotNode")));
      // Bone i maps to actor i, because both lists grow together. Bodies are named after their
      // bones, which lets Masses and ExpectMasses look them up by name.
      map.PushBack(static_cast<int32_t>(i));
    }
    // The bone names go to the character node double as a whole and not to this body, so a test
    // that makes two ragdolls should give both the same names, as the prototype test does.
    SetCharacterNodeDoubleBones(bones);
    return body;
  }
  Entity* Character(Entity* live, Entity* prototype) {
    // Either argument may be null; its property is then left at its start value. With both given,
    // the character has a live body and a prototype to choose from.
    Entity* character = Make("RagdollCharacterDouble", "hero", "Character");
    if (live) Set(character, "physics", live);
    if (prototype) Set(character, "abPrototype", prototype);
    return character;
  }
  Entity* Tool(Entity* target) {
    Entity* tool = Make("CharacterRagdollSetup", "setup");
    // The target is written as a raw value in cells and set by the property's id, since the record
    // has no name for Set to use. The id is the one listed for it in table 180. A null target is
    // written the same way.
    ValueCell cells[2] = {};
    SetCellPointer(cells, target);
    tool->SetProperty(0x68B966B6, cells);  // eSetupCharacter, a nameless record
    return tool;
  }
  // Sends the message that the tool's button names in its registered attributes, so a press here
  // takes the same handler as the button.
  void Press(Entity* tool) { Kit().Send(tool, "command_setup_default_character"); }
  // Reads the masses straight from the bodies, keyed by body name. Two bodies of the same name
  // would leave one entry, so the ragdolls need distinct bone names.
  std::map<std::string, float> Masses(Entity* body) {
    std::map<std::string, float> out;
    const ScriptList<EntityRef> actors = Get<ScriptList<EntityRef>>(body, "actors");
    for (int32_t i = 0; i < actors.Size(); ++i) {
      Entity* actor = static_cast<EntityRef>(actors[i]).Get();
      out[actor->GetName()] = Get<float>(actor, "mass");
    }
    return out;
  }
  // Checks just the names in expected and ignores further bodies, so a test can list the few that
  // matter to it. The names must be spelled as the ragdoll was built, since this lookup does
  // regard case.
  void ExpectMasses(const std::map<std::string, float>& expected, Entity* body) {
    const std::map<std::string, float> got = Masses(body);
    for (const auto& entry : expected) {
      // Stops here when a body is missing, because at() on the next line would throw.
      ASSERT_TRUE(got.count(entry.first)) << entry.first;
      // The expected masses are rounded to three decimals, an error of up to 0.0005 (the spine
      // share 9.107143 is written 9.107), so the tolerance lies just above that.
      EXPECT_NEAR(entry.second, got.at(entry.first), 0.0006f) << entry.first;
    }
  }
  Script* ScriptOf(const char* script, const char* base) { return Make(script, script, base)->GetType()->GetScript(); }

  std::unique_ptr<GameModuleKit> m_kit;
};

// Each table gives the type's header, then its properties (name, type, default, attributes, a
// number and the id), then its blocks, handlers and functions. This type has one property and a
// bare root.
REGISTRATION_TABLE(145) {
  return {{"CollisionBase", 145, "Node", nullptr, false, false}, {{"m_eCollisionOwner", "Entity", nullptr, "control=entityref", 3, 0xEF5E3151u}}, {{"_root", EXPECT_ROOT, 3, {}}}};
}

// Both buttons name a message in their attributes, yet the table lists no handler besides the
// root: the type itself registers nothing that answers them.
REGISTRATION_TABLE(187) {
  return {{"characterRagdollPerformance", 187, "Node", nullptr, false, false}, {{"m_bInsertRagdoll", "truth", nullptr,
                                "control=button|msg=command_insert_ragdol|caption=Insert Ragdoll|category=General", 3, 0x257A9A1Fu},
                               {"m_bGoRagdoll", "truth", nullptr,
                                "control=button|msg=command_go_ragdol|caption=Go Ragdoll|category=General", 3, 0x5B6CF974u},
                               {"m_eCharacterList", "list(Entity)", nullptr, nullptr, 3, 0x8405DF1Au},
                               {"i", "integer", nullptr, nullptr, 3, 0x00000092u},
                               {"_tRagdollInSimulation", "truth", "false", nullptr, 3, 0x095488B1u},
                               {"_tDynamicRagdoll", "truth", "false", nullptr, 3, 0x517A963Au}}, {{"_root", EXPECT_ROOT, 3, {}}}};
}

REGISTRATION_TABLE(180) {
  // The slider defaults are what the tests below count on, as none of them sets the values: a
  // total mass of 85, linear damping 0.5 and angular damping 2. Changing a default here means
  // changing kMassesAt85 and the damping checks too. In the function rows each variable stands in
  // order as name:type, and a name that occurs several times, such as ebone2 in BoneMasses, must
  // be listed each time.
  return {{"CharacterRagdollSetup", 180, "Node", nullptr, false, false}, {{"", "Entity", nullptr, "control=entityref|category=General", 3, 0x68B966B6u},
                               {"m_bSetupDefaultCharacter", "truth", nullptr,
                                "control=button|msg=command_setup_default_character|category=General", 3, 0xA6BCAD77u},
                               {"m_nTotalMass", "number", "85.000000", "control=slider|min=50.0|max=130.0|category=Mass", 3,
                                0x030DBA4Fu},
                               {"m_nLinearDamping", "number", "0.500000", "control=slider|min=0.0|max=5.0|category=Damping", 3,
                                0x2CB196AAu},
                               {"m_nAngularDamping", "number", "2.000000", "control=slider|min=0.0|max=20.0|category=Damping", 3,
                                0x32374C15u},
                               {"_RagdollBoneInfoList", "list(BoneInfo)", nullptr, nullptr, 3, 0x21DC0542u},
                               {"_RagdollJointInfoList", "list(JointInfo)", nullptr, nullptr, 3, 0xC982EA97u}}, {{"_root", EXPECT_ROOT, 3, {}},
                               {"command_setup_default_character", EXPECT_HANDLER, 3, {}, 0, 0x073AE8E9u},
                               {"CreateBoneInfo", EXPECT_FUNCTION, 1,
                                {"nTotalMass:number", "nupperbody:number", "nlowerbody:number", "nheadtrunk:number",
                                 "nbothupperlimbs:number", "nheadmass:number", "ntrunkmass:number", "nonearmmass:number",
                                 "nupperarmmass:number", "nforearmandhandmass:number", "nforearmmass:number", "nhandmass:number",
                                 "nonelegmass:number", "nthighmass:number", "ncalfandfootmass:number", "ncalfmass:number",
                                 "nfootmass:number", "npelvismass:number", "nspinemass:number", "nspine1mass:number",
                                 "nspine2mass:number", "nneckmass:number", "nclavicle:number", "tempboneinfo:BoneInfo"}},
                               {"BoneMasses", EXPECT_FUNCTION, 1,
                                {"eCharacter:Entity", "nsummass:number", "eragdoll:Entity", "i:integer", "ebone:Entity",
                                 "sbonename:string", "j:integer", "sinfobonename:string", "ebone1:Entity", "ebone2:Entity",
                                 "ebone2:Entity", "ebone2:Entity", "ebone:Entity"}},
                               {"BoneDampings", EXPECT_FUNCTION, 1,
                                {"nLinearDamping:number", "nAngularDamping:number", "eCharacter:Entity", "eragdoll:Entity",
                                 "j:integer", "ebone:Entity"}},
                               {"JointLimits", EXPECT_FUNCTION, 1,
                                {"eCharacter:Entity", "eragdoll:Entity", "i:integer", "ejoint:Entity", "sjointname:string",
                                 "ijointinfofound:truth", "j:integer", "sinfobonename:string", "q:quaternion"}},
                               {"CreateJointInfo", EXPECT_FUNCTION, 1, {"tempjointinfo:JointInfo"}},
                               {"getRagdoll", EXPECT_FUNCTION, 1, {"eCharacter:Entity", "<return>:Entity"}}}};
}

TEST_F(RagdollSetupTest, RegistrationsMatchTheirTables) {
  // The check returns one line for each mismatch, so an empty list means the type agrees with its
  // table, and a failure prints what differs.
  EXPECT_EQ(Lines(), CheckRegisteredModule(145));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(187));
  EXPECT_EQ(Lines(),
            CheckRegisteredModule(180));
}

// At 85 kg every body of a full ragdoll gets its share, the 21 records sum
// to 95 and every body the dampings; a second press gives the same masses.
TEST_F(RagdollSetupTest, TheDefaultMassIsSplitOverEveryBody) {
  const std::vector<std::string> bones(std::begin(kAllBones), std::end(kAllBones));
  Entity* body = Ragdoll(bones);
  // No prototype is given, so the tool has to fall back on the live body from the character's
  // physics property.
  Entity* tool = Tool(Character(body, nullptr));
  Press(tool);
  ExpectMasses(kMassesAt85, body);
  const ScriptList<BoneInfo> infos = Get<ScriptList<BoneInfo>>(tool, "_RagdollBoneInfoList");
  ASSERT_EQ(21, infos.Size());
  float sum = 0.0f;
  for (int32_t i = 0; i < infos.Size(); ++i) {
    const BoneInfo info = infos[i];
    EXPECT_STREQ(kAllBones[i], info.sBoneName().Get().CStr());
    // A record is flagged once a body has taken its mass. All 21 bones have a body here, so no
    // flag may be left unset.
    EXPECT_TRUE(info.tMassAdded()) << kAllBones[i];
    sum += info.nBoneMass();
  }
  // The split shares out the 85 kg in full and the backpack's fixed 10 comes on top, which makes
  // 95.
  EXPECT_NEAR(95.0f, sum, 1e-3f);
  const ScriptList<EntityRef> actors = Get<ScriptList<EntityRef>>(body, "actors");
  for (int32_t i = 0; i < actors.Size(); ++i) {
    Entity* actor = static_cast<EntityRef>(actors[i]).Get();
    EXPECT_FLOAT_EQ(0.5f, Get<float>(actor, "linearDamping")) << actor->GetName();
    EXPECT_FLOAT_EQ(2.0f, Get<float>(actor, "angularDamping")) << actor->GetName();
  }
  Press(tool);
  ExpectMasses(kMassesAt85, body);
  // The tables are not cleared between presses: each press appends 21 bone records and 32 joint
  // records, giving 42 and 64 after two. The masses must come out the same in spite of the doubled
  // records.
  EXPECT_EQ(42, Get<ScriptList<BoneInfo>>(tool, "_RagdollBoneInfoList").Size());
  EXPECT_EQ(64, Get<ScriptList<JointInfo>>(tool, "_RagdollJointInfoList").Size());
}

// Without a neck body its mass goes onto Spine2; without Spine2 as well,
// the neck's and the clavicles' masses go onto Spine1; without a backpack
// body the backpack's mass goes nowhere. Names match without regard to case.
TEST_F(RagdollSetupTest, MissingNeckAndClavicleMassesFallBackOntoTheSpine) {
  // In the first case Spine2 gets its own 2.277 and the neck's 2.277, hence 4.554, and Spine1
  // keeps its plain share. In the second, Spine1 gets 9.107 plus three shares of 2.277, about
  // 15.938: one from the neck and two from the clavicles. The share of the absent Spine2 itself is
  // not among them.
  const struct {
    std::vector<std::string> bones;
    std::map<std::string, float> masses;
  } cases[] = {
      {{"pelvis", "Spine", "Spine1", "Spine2", "Head", "L Clavicle", "R Clavicle"},
       {{"pelvis", 9.107f}, {"Spine2", 4.554f}, {"Spine1", 9.107f}, {"L Clavicle", 2.277f}}},
      {{"Pelvis", "Spine", "Spine1", "Head"}, {{"Spine1", 9.107f + 3 * 2.277f}, {"Head", 6.071f}}},
  };
  for (const auto& c : cases) {
    Entity* body = Ragdoll(c.bones);
    Entity* tool = Tool(Character(body, nullptr));
    // The second press guards against shares piling up: a fallback mass added to what the body
    // already weighs would push Spine2 above 4.554.
    for (int press = 0; press < 2; ++press) {
      Press(tool);
      ExpectMasses(c.masses, body);
    }
  }
}

// The sample humanoid's ragdoll: every part's bone is one the set-up
// weighs (its names matched without regard to case), so at the default
// total each part gets its share of the split (upper body 5/8, of it the
// head and trunk 4/5, the head 1/7 of those, ...) and together they weigh
// the whole total, no record but the backpack's left over.
TEST_F(RagdollSetupTest, TheSampleHumanoidsRagdollPartsTakeTheWholeMassByTheirShares) {
  const float m = 85.0f;
  // For 85 kg: upper 53.125 and lower 31.875; head and trunk 42.5, each arm 5.3125, each leg
  // 15.9375; the head then takes 6.071 and the trunk 36.429. A quarter of the trunk is 9.107 and a
  // sixteenth 2.277, the numbers in kMassesAt85.
  const float upper = m * 5.0f / 8.0f, lower = m * 3.0f / 8.0f;
  const float headTrunk = upper * 4.0f / 5.0f, arm = upper / 5.0f / 2.0f, leg = lower / 2.0f;
  const float trunk = headTrunk * 6.0f / 7.0f;
  // Keys are in lower case and carry no side, since left and right limbs weigh the same. The trunk
  // adds up: three quarters for pelvis, spine and spine1, and four sixteenths for spine2, neck and
  // the two clavicles.
  const std::map<std::string, float> shares = {
      {"pelvis", trunk / 4.0f},        {"spine", trunk / 4.0f},         {"spine1", trunk / 4.0f},
      {"spine2", trunk / 16.0f},       {"neck", trunk / 16.0f},         {"head", headTrunk / 7.0f},
      {"clavicle", trunk / 16.0f},     {"upperarm", arm / 2.0f},        {"forearm", arm / 2.0f * 3.0f / 4.0f},
      {"hand", arm / 2.0f / 4.0f},     {"thigh", leg * 5.0f / 8.0f},    {"calf", leg * 3.0f / 8.0f * 3.0f / 4.0f},
      {"foot", leg * 3.0f / 8.0f / 4.0f}};
  std::vector<std::string> bones;
  std::map<std::string, float> expected;
  for (int i = 0; i < kSampleHumanoidRagdollPartCount; ++i) {
    const std::string bone = kSampleHumanoidRagdollParts[i].bone;
    bones.push_back(bone);
    std::string key;
    // Drops everything up to the first space and lowers the rest, so "L UpperArm" becomes
    // "upperarm", while a name without a space, such as "Pelvis", is kept whole.
    for (char c : bone.substr(bone.find(' ') == std::string::npos ? 0 : bone.find(' ') + 1)) key += static_cast<char>(std::tolower(c));
    ASSERT_TRUE(shares.count(key)) << bone;
    // Stored under the part's own spelling, because the ragdoll's bodies are named that way.
    expected[bone] = shares.at(key);
  }
  Entity* body = Ragdoll(bones);
  Entity* tool = Tool(Character(body, nullptr));
  Press(tool);
  ExpectMasses(expected, body);
  float sum = 0.0f;
  for (const auto& entry : Masses(body)) sum += entry.second;
  // The bodies reach the full 85 only if no share is lost on the way, which also shows that the
  // sample has a body for each bone of the split. The backpack's 10 is not in the sum.
  EXPECT_NEAR(m, sum, 1e-3f);
  const ScriptList<BoneInfo> infos = Get<ScriptList<BoneInfo>>(tool, "_RagdollBoneInfoList");
  for (int32_t i = 0; i < infos.Size(); ++i) {
    const BoneInfo info = infos[i];
    // The backpack has no body in this ragdoll, so its record must stay unflagged while the others
    // are flagged.
    EXPECT_EQ(std::string(info.sBoneName().Get().CStr()) != "Backpack", static_cast<bool>(info.tMassAdded()))
        << info.sBoneName().Get().CStr();
  }
}

// The prototype of the character's model resource is set up when there is
// one; the live body is left as it was.
TEST_F(RagdollSetupTest, ThePrototypeIsPreferredOverTheLiveBody) {
  Entity* live = Ragdoll({"Head"});
  Entity* prototype = Ragdoll({"Head"});
  Press(Tool(Character(live, prototype)));
  ExpectMasses({{"Head", 6.071f}}, prototype);
  // Still the registered default of 1, which shows that the tool chose one body and did not set up
  // both.
  ExpectMasses({{"Head", 1.0f}}, live);
}

// A target that is no character (or none) leaves every body and both tables as they are.
TEST_F(RagdollSetupTest, ATargetThatIsNoCharacterIsSkipped) {
  Entity* body = Ragdoll({"Head"});
  // The second target is the ragdoll itself: a valid entity, but of a type not based on Character.
  // The cast gives both list entries one type, without which the loop's list could not be deduced.
  for (Entity* target : {static_cast<Entity*>(nullptr), body}) {
    Entity* tool = Tool(target);
    Press(tool);
    ExpectMasses({{"Head", 1.0f}}, body);
    // Empty tables show that the tool gave up before building its records, and not merely before
    // applying them.
    EXPECT_EQ(0, Get<ScriptList<BoneInfo>>(tool, "_RagdollBoneInfoList").Size());
    EXPECT_EQ(0, Get<ScriptList<JointInfo>>(tool, "_RagdollJointInfoList").Size());
  }
}

// Field order follows the brace lists in the joint test's rows: value, restitution, spring,
// damping.
struct Limits {
  float value, restitution, spring, damping;
};
// Joins the prefix to the four property suffixes, so "lowTwist" reads lowTwistMotionLimitValue and
// its three companions. The prefix must match the start of a JointDouble property name exactly.
Limits LimitsOf(KitAccess& k, Entity* joint, const char* prefix) {
  const std::string p(prefix);
  return {k.Get<float>(joint, (p + "MotionLimitValue").c_str()), k.Get<float>(joint, (p + "MotionLimitRestitution").c_str()),
          k.Get<float>(joint, (p + "MotionLimitSpring").c_str()), k.Get<float>(joint, (p + "MotionLimitDamping").c_str())};
}

// Joints by name without regard to case: the frame from the bodies' world
// orientations turned by the swing-1 rotation, the limits from the table,
// the twist locked when both twist values are 0; an unknown joint untouched.
TEST_F(RagdollSetupTest, JointsGetTheirFramesAndLimits) {
  Entity* body = Ragdoll({"L UpperArm", "L ForeArm"});
  const ScriptList<EntityRef> actors = Get<ScriptList<EntityRef>>(body, "actors");
  // The sine and cosine of 45°, the half angle of a 90° turn. Quaternions are written x, y, z, w.
  const float h = std::sqrt(0.5f);
  Set(static_cast<EntityRef>(actors[0]).Get(), "worldOrient", Quat(0.0f, h, 0.0f, h));  // parent: 90° about y
  Set(static_cast<EntityRef>(actors[1]).Get(), "worldOrient", Quat(0.0f, 0.0f, h, h));  // child: 90° about z
  ScriptList<EntityRef> joints = Get<ScriptList<EntityRef>>(body, "joints");
  // Names read child->parent. The first tests matching without regard to case, the second has zero
  // twist limits, the third has no swing-1 turn, and the last is in no table.
  const char* const names[] = {"l forearm->L UPPERARM", "L Clavicle->Spine2", "Head->Neck", "Elbow"};
  for (const char* name : names) {
    Entity* joint = Make("D6JointDouble", name);
    // All four joints link the same two bodies whatever their names say, so the frame before the
    // turn is equal for each and differences come from the table alone.
    Set(joint, "parentUserID", 0);
    Set(joint, "childUserID", 1);
    // With the child's own frame at identity, the parent frame comes down to the orientation of
    // the child relative to the parent.
    Set(joint, "childSpaceOrient", Quat(0.0f, 0.0f, 0.0f, 1.0f));
    joints.PushBack(EntityRef(joint));
  }
  Press(Tool(Character(body, nullptr)));
  Entity* forearm = static_cast<EntityRef>(joints[0]).Get();
  // (0,0,h,h) ⊗ conj(0,h,0,h) = (.5,-.5,.5,.5), turned by -30° about y.
  const Quat frame = Get<Quat>(forearm, "parentSpaceOrient");
  // These numbers are (.5, -.5, .5, .5) multiplied on the right by (0, -.5, 0, .866), where the
  // 30° stands as the quaternion's half angle: x = .5 × .866 + .5 × .5 = .683 and z = .433 - .25 =
  // .183. Swapping the factors would exchange x and z. The signs count as well: the negated
  // quaternion is the same rotation but would fail here.
  EXPECT_NEAR(0.683013f, frame.x, 1e-4f);
  EXPECT_NEAR(-0.683013f, frame.y, 1e-4f);
  EXPECT_NEAR(0.183013f, frame.z, 1e-4f);
  EXPECT_NEAR(0.183013f, frame.w, 1e-4f);
  const struct {
    int joint;
    const char* prefix;
    Limits limits;
  } rows[] = {
      {0, "swing1", {90, 0, 200.2f, 14}}, {0, "swing2", {10, 0, 200.2f, 14}},  {0, "lowTwist", {-20, 0, 200.2f, 14}},
      {0, "highTwist", {20, 0, 200.2f, 14}}, {1, "swing1", {20, 0, 200.1f, 14}}, {1, "lowTwist", {0, 0, 0, 0}},
      {2, "swing2", {10, 0, 1000.3f, 31}},   {3, "swing1", {-1, -1, -1, -1}},
  };
  for (const auto& row : rows) {
    const Limits got = LimitsOf(*this, static_cast<EntityRef>(joints[row.joint]).Get(), row.prefix);
    // Compared exactly, since the limits are expected to be copied from the table without
    // arithmetic.
    EXPECT_EQ(row.limits.value, got.value) << names[row.joint] << " " << row.prefix;
    EXPECT_EQ(row.limits.restitution, got.restitution) << names[row.joint] << " " << row.prefix;
    EXPECT_EQ(row.limits.spring, got.spring) << names[row.joint] << " " << row.prefix;
    EXPECT_EQ(row.limits.damping, got.damping) << names[row.joint] << " " << row.prefix;
  }
  // Columns are swing 1, swing 2 and twist, one row per joint. The clavicle's 0 is the locked
  // twist that goes with its zero limits above; the last row is the untouched default.
  const int32_t types[][3] = {{1, 1, 1}, {1, 1, 0}, {1, 1, 1}, {2, 2, 2}};
  for (int j = 0; j < 4; ++j) {
    Entity* joint = static_cast<EntityRef>(joints[j]).Get();
    EXPECT_EQ(types[j][0], Get<int32_t>(joint, "swing1LimitType")) << names[j];
    EXPECT_EQ(types[j][1], Get<int32_t>(joint, "swing2LimitType")) << names[j];
    EXPECT_EQ(types[j][2], Get<int32_t>(joint, "twistLimitType")) << names[j];
  }
  // No turn for a joint whose swing-1 rotation is 0: the frame alone.
  const Quat neck = Get<Quat>(static_cast<EntityRef>(joints[2]).Get(), "parentSpaceOrient");
  // Head->Neck shares its two bodies with the forearm joint, so this is the same product as there
  // before its turn.
  EXPECT_NEAR(0.5f, neck.x, 1e-5f);
  EXPECT_NEAR(-0.5f, neck.y, 1e-5f);
  EXPECT_NEAR(0.5f, neck.z, 1e-5f);
  EXPECT_NEAR(0.5f, neck.w, 1e-5f);
  const Quat untouched = Get<Quat>(static_cast<EntityRef>(joints[3]).Get(), "parentSpaceOrient");
  // The unknown joint has valid body indices too, so it keeps the identity because its name
  // matched nothing, not for want of bodies.
  EXPECT_EQ(Quat(0.0f, 0.0f, 0.0f, 1.0f), untouched);
}

}  // namespace ragdollsetuptest
