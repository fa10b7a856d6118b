// BehaviorAnimation and BehaviorAnimationVG: the registrations, the template's
// registration with its state and its all-bones flag, cloning, the frame
// loop that rewrites the controller's muscle table and the bones' kinematic
// flags every frame, the variant's one-shot impulse handed to the real
// PhysicsSimulation (on the engine's PhysicsWorld) for the actors of a real
// ragdoll, and the editor hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/characterbody/physicssimulation_qrx.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/runtime/script.h"
#include "tests/game/animationcontrol/animationfixture.h"
#include "tests/support/ragdollcharacters.h"
#include "tests/support/registrationcheck.h"

namespace {

// Exercises behaviours in pairs: a template entity holds the settings, and Copy clones them onto a
// second entity and activates that one on the fixture's controller. Stepping the game then lets
// the copy write the controller's muscle table and the kinematic flags of its ragdoll bones, which
// Muscle and Kinematic read back. A test therefore fills the tables with Muscles and Bones, sets
// up the template, copies it and only then steps. Impulses take a longer path, from the controller
// through the character visual to its ragdoll actors and into the force list of the physics world,
// which is why SetUp links all of these together.
const int kWorldLibIndex = 24;
// Names the bone type count on the animation library's entity, which the all-bones test overwrites
// to move the limit.
const uint32_t kBoneTypeCountId = 0x8becbc4bu;
// The id of the truth row in BaseProperties that AllBones reads. It is derived when the behaviour
// starts and is not a setting.
const uint32_t kAllBonesSelectedId = 0x9d37c92fu;

class BehaviorAnimationTest : public AnimationFixture {
public:
  const char* ControllerScript() const override { return "AnimationCtrlVG"; }
  void RegisterExtraModules() override {
    m_kit->UseWorldLibDouble();
    m_kit->UseCharacterNodeType();
    m_kit->UsePhysicsNodeTypes();
    m_kit->UseRealPhysicsWorld();
  }
  // The character around the controller: the written CharacterRoot and its
  // written CharacterVisual on the engine's Character, of a model of five
  // bones in a chain, each a ragdoll actor in the running physics scene.
  void SetUp() override {
    // The base goes first because everything after it uses m_kit, and the last line needs m_ctrl.
    AnimationFixture::SetUp();
    m_ragdolls.reset(new RagdollCharacters(*m_kit));
    // The second list holds parent indices: -1 makes B0 the root, and the 2 for B3 hangs it below
    // B2.
    ASSERT_TRUE(m_ragdolls->LoadModel({"/models/chain.model", {"B0", "B1", "B2", "B3", "B4"}, {-1, 0, 1, 2, 3}, {}}));
    m_world = m_kit->Make("PhysicsSimulation", "physics world", "PhysicsWorld");
    ASSERT_NE(nullptr, m_world);
    // The simulation is published through the library double, and Forces reads the same entity, so
    // an impulse that reaches the library's world shows up in the tests.
    Set(m_kit->Library(kWorldLibIndex), "g_ePhysicsWorld", m_world);
    m_root = m_kit->Make("CharacterRoot", "root", "PivotNode");
    m_visual = m_ragdolls->Make("CharacterVisual", "visual", "/models/chain.model", Vector(0.0f, 0.0f, 0.0f));
    ASSERT_NE(nullptr, m_visual);
    m_body = m_ragdolls->Body(m_visual);
    ASSERT_NE(nullptr, m_body);
    // Root and visual refer to each other, and the controller refers to the visual. The impulse
    // test needs the controller's link to get from the controller's bones to the actors and the
    // world orientation.
    Set(m_root, "m_eCharacterVisual", m_visual);
    Set(m_visual, "m_eCharacterRoot", m_root);
    Set(m_ctrl, "_eCharacter", m_visual);
  }
  void TearDown() override {
    // The ragdoll helper was built on *m_kit, so it is released before the base tears the fixture
    // down.
    m_ragdolls.reset();
    AnimationFixture::TearDown();
  }
  // The controller's tables (registered by id): the reference muscles (#6),
  // the muscle table in use (#7) and the ragdoll bones (#10).
  ScriptList<RagdollMuscleStruct> Reference() { return NamedPropertyRef<ScriptList<RagdollMuscleStruct>>(m_ctrl, 0x67d7ad39u, true).Get(); }
  // Callers write through the returned list: Muscles clears and refills it, and a test spoils a
  // single entry, each relying on the controller seeing the change.
  ScriptList<RagdollMuscleStruct> Table() { return NamedPropertyRef<ScriptList<RagdollMuscleStruct>>(m_ctrl, 0x4e847340u, true).Get(); }
  ScriptList<RagdollBoneStruct> RagdollBones() { return NamedPropertyRef<ScriptList<RagdollBoneStruct>>(m_ctrl, 0x58ab44aeu, true).Get(); }

  // The controller's reference orientations (#6) and its muscle table (#7), n muscles.
  void Muscles(int n) {
    ScriptList<RagdollMuscleStruct> reference = Reference();
    ScriptList<RagdollMuscleStruct> table = Table();
    reference.Clear();
    table.Clear();
    // The reference gets a distinct orientation per muscle while the table gets only empty
    // entries. The table thus has the right length but no values, and whatever it holds after a
    // frame was written by the behaviour.
    for (int k = 0; k < n; ++k) {
      ScriptFunctionLocal<RagdollMuscleStruct> m;
      m->qMuscleMotorOrientation() = Orientation(k);
      reference.PushBack(m.Get());
      ScriptFunctionLocal<RagdollMuscleStruct> empty;
      table.PushBack(empty.Get());
    }
  }
  // The x part grows with the index, 0.3 for muscle 3, so an entry copied from the wrong muscle
  // would not compare equal.
  static Quat Orientation(int k) { return Quat(0.1f * static_cast<float>(k), 0.0f, 0.0f, 1.0f); }
  RagdollMuscleStruct Muscle(int k) { return Table()[k].Get(); }
  // The controller's ragdoll bones with these types.
  void Bones(const std::vector<int32_t>& types) {
    ScriptList<RagdollBoneStruct> bones = RagdollBones();
    bones.Clear();
    for (int32_t type : types) {
      ScriptFunctionLocal<RagdollBoneStruct> b;
      b->iBoneType() = type;
      // Flags start out false, so a true seen later must have been written by a frame.
      b->tKinematicBone() = false;
      bones.PushBack(b.Get());
    }
  }
  std::vector<bool> Kinematic() {
    std::vector<bool> out;
    const ScriptList<RagdollBoneStruct> bones = RagdollBones();
    for (int32_t i = 0; i < bones.Size(); ++i) out.push_back(bones[i].Get().tKinematicBone());
    return out;
  }
  // A page's copy of the template: cloned, then activated by the controller.
  Entity* Copy(Entity* templ, const char* script = "BehaviorAnimation") {
    // The copy is a separate entity under the scene, so the template keeps its settings and can be
    // changed and copied again.
    Entity* copy = m_kit->Make(script, "copy", "Node", CastToNodeClass(reinterpret_cast<Entity*>(m_kit->Scene())));
    // Cloning comes before activation: the copy needs its settings by the time it starts to run,
    // and cloning doesn't hand over a controller, so the second message has to supply one.
    Kit().SendValues(copy, "command_clone_behavior(entity)", EntityRef(templ));
    Kit().SendValues(copy, "command_activate(entity)", EntityRef(m_ctrl));
    return copy;
  }
  bool AllBones(Entity* b) { return NamedPropertyRef<bool>(b, kAllBonesSelectedId, true).Get(); }
  ScriptList<ForceInfo> Forces() { return Get<ScriptList<ForceInfo>>(m_world, "_eSimulateForceList"); }

  std::unique_ptr<RagdollCharacters> m_ragdolls;
  Entity* m_world = nullptr;
  Entity* m_root = nullptr;
  Entity* m_visual = nullptr;
  Entity* m_body = nullptr;
};

const char* const kScaleDescriptor =
    "control=slider|min=0.0|max=10.0|caption=MusclePowerScale|category=BehaviorJointSettings|subcategory=Joint Muscle Power Scale";

std::vector<ExpectedProperty> BaseProperties() {
  std::vector<ExpectedProperty> p = {
      {"m_nBehaviorDelay", "number", "0.000000", "control=slider|min=0.0|max=10.0|caption=Behavior Delay|category=Behavior", 3, 0xd03d2fb6u},
      {"m_nDefaultMusclePower", "number", "2.000000",
       "control=slider|min=0.0|max=100.0|caption=Default Power|category=Behavior|subcategory=Muscle", 3, 0x29436c57u},
      {"m_nExtraMusclePower", "number", "0.000000",
       "control=slider|min=-100.0|max=100.0|caption=Extra Power|category=Behavior|subcategory=Muscle", 3, 0xda39bf84u},
      {"m_nmuscleblendintime", "number", "0.000000",
       "control=slider|min=0.0|max=20.0|caption=Blendin Time|category=Behavior|subcategory=Muscle", 3, 0xd22ec564u},
      {"m_iSelectedBones", "integer", "-1",
       "control=autoflags|items=ANIMATIION_BONE_TYPES|caption=Bones|category=Behavior|subcategory=Dynamic Bones", 3, 0xd3e96ac5u},
      {"", "truth", nullptr, nullptr, 3, 0x9d37c92fu},
  };
  // Indexed by the number at the end of the property's name: kScaleIds[3] is the id of
  // m_nJointMusclePowerScale3.
  const uint32_t kScaleIds[16] = {0xe2dbb639u, 0xe2dbb6b9u, 0xe2dbb679u, 0xe2dbb6f9u, 0xe2dbb619u, 0xe2dbb699u,
                                  0xe2dbb659u, 0xe2dbb6d9u, 0xe2dbb629u, 0xe2dbb6a9u, 0x179da41fu, 0x179da49fu,
                                  0x179da45fu, 0x179da4dfu, 0x179da43fu, 0x179da4bfu};
  static std::vector<std::string> names;
  names.clear();
  for (int k = 0; k < 16; ++k) names.push_back("m_nJointMusclePowerScale" + std::to_string(k));
  for (int k = 0; k < 16; ++k) p.push_back({names[static_cast<size_t>(k)].c_str(), "number", "1.000000", kScaleDescriptor, 3, kScaleIds[k]});
  p.push_back({"_eAnimationCtrl", "Entity", nullptr, nullptr, 1, 0x1bfc780fu});
  return p;
}
// The variant's table changes entries 0 and 8 by index, _root and LocalPowersUpdated, so keep
// those places when adding a member.
const std::vector<ExpectedMember> kBaseMembers = {
    {"_root", EXPECT_ROOT, 3, {"i:integer", "j:integer"}},
    {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0x7cdedb82u},
    {"AddToClosestState", EXPECT_FUNCTION, 1, {"e:Entity"}},
    {"Init", EXPECT_FUNCTION, 1, {"iallbits:integer", "<return>:truth"}},
    {"command_clone_behavior(eBehavior:entity)", EXPECT_HANDLER, 3, {"eBehavior:Entity"}, 0, 0xb1890f3fu},
    {"command_activate(eAnimationCtrl:entity)", EXPECT_HANDLER, 3, {"eAnimationCtrl:Entity"}, 0, 0x5c5d4dd5u},
    {"StateActive", EXPECT_STATE, 1, {"i:integer"}},
    {"LocalUpdatePoseStructElement", EXPECT_FUNCTION, 1, {"i:integer"}},
    {"LocalPowersUpdated", EXPECT_FUNCTION, 1, {}},
    {"LookupMusclePowerScale", EXPECT_FUNCTION, 1, {"iIndex:integer", "<return>:number"}},
    {"FilterExposedProperties(p:list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0x286b9e96u},
};

// The base's row ends in true and the variant's in false. Everything else in the two tables is
// shared through BaseProperties and kBaseMembers.
REGISTRATION_TABLE(262) { return {{"BehaviorAnimation", 262, "Node", nullptr, false, true}, BaseProperties(), kBaseMembers}; }

REGISTRATION_TABLE(399) {
  std::vector<ExpectedProperty> vgProperties = BaseProperties();
  vgProperties.push_back({"m_vLocalImpulseVector", "vector", nullptr, "control=vector|caption=impulse vector|category=VG Behavior", 3, 0x903697adu});
  vgProperties.push_back({"m_nimpulsefiretime", "number", "0.000000", "control=slider|min=0.0|max=5.0|caption=Fire time|category=VG Behavior", 3,
                          0x0f6b7bdcu});
  vgProperties.push_back({"m_ilocalimpulsebones", "integer", "0",
                          "control=autoflags|items=ANIMATIION_BONE_TYPES|caption=Impulse Bones|category=VG Behavior", 3, 0xc7fa35e6u});
  // The counter and the fired flag have no editor control. They are state of a running copy, and
  // the clone test expects them to be left behind.
  vgProperties.push_back({"m_nCounter", "number", "0.000000", nullptr, 0, 0x03ffec7cu});
  vgProperties.push_back({"m_tFired", "truth", "false", nullptr, 0, 0x8be3cdd0u});
  std::vector<ExpectedMember> vgMembers = kBaseMembers;
  vgMembers[0].params.push_back("i:integer");
  // The parameters are replaced here, not extended: the variant has its own LocalPowersUpdated,
  // with the locals it needs to build a force. _root above only gains one more variable.
  vgMembers[8].params = {"nlen:number", "echaracter:Entity", "i:integer", "forceinfostruct:ForceInfo"};
  return {{"BehaviorAnimationVG", 399, "Node", "BehaviorAnimation", false, false}, vgProperties, vgMembers};
}

TEST_F(BehaviorAnimationTest, BothTypesRegisterTheirVariablesByIdAndTheirMembers) {
  Script* base = GetScriptHandle(262);
  ASSERT_NE(nullptr, base);
  // The flag belongs to the base alone. The variant must not take it over, which is checked below.
  EXPECT_NE(0, base->GetFlags() & Script::kSecondFlag);
  auto differences = CheckRegisteredModule(262);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  Script* vg = GetScriptHandle(399);
  ASSERT_NE(nullptr, vg);
  EXPECT_EQ(0, vg->GetFlags() & Script::kSecondFlag);
  differences = CheckRegisteredModule(399);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

TEST_F(BehaviorAnimationTest, TheTemplateJoinsItsStateAndKnowsWhetherEveryBoneTypeIsSelected) {
  Entity* state = Node("AnimationStateVG", "state");
  // A plain folder between state and behaviour, which the walk has to pass over to reach the
  // state.
  Entity* folder = Game().MakeNode("Node", "folder", CastToNodeClass(state));
  Entity* behavior = m_kit->Make("BehaviorAnimation", "behaviour", "Node", CastToNodeClass(folder));
  Entity* blend = Node("AnimationBlend", "blend");
  Entity* underBlend = m_kit->Make("BehaviorAnimation", "under a blend", "Node", CastToNodeClass(blend));
  Kit().Send(behavior, "initialize_local");
  Kit().Send(underBlend, "initialize_local");
  ASSERT_EQ(1, List(state, "m_eAnimationBehaviorList").Size());
  EXPECT_EQ(behavior, List(state, "m_eAnimationBehaviorList")[0].Get().Get());
  EXPECT_TRUE(AllBones(behavior)) << "-1: every bit";
  // With the default 24 bone types every bit up to 2^24 must be set: 0x1FFFFFF.
  struct Case {
    int32_t types, selected;
    bool all;
  };
  // The mask needed has one bit more than the number of types. For 3 types that is 0xF, so 0x7
  // fails for want of bit 3; for 24 types 0xFFFFFF fails for want of bit 24. Extra high bits do no
  // harm: 0x7FFFFFF passes because the mask is contained in it, not equal to it.
  for (const Case& c : {Case{24, 0x1FFFFFF, true}, Case{24, 0xFFFFFF, false}, Case{24, 0x7FFFFFF, true}, Case{24, 0, false},
                        Case{3, 0xF, true}, Case{3, 0x7, false}}) {
    NamedPropertyRef<int32_t>(AnimationLib::GetLibraryEntity(), kBoneTypeCountId, true) = c.types;
    Set(underBlend, "m_iSelectedBones", c.selected);
    // The flag is worked out only while the behaviour starts, so the message is sent again after
    // each change of count or selection.
    Kit().Send(underBlend, "initialize_local");
    EXPECT_EQ(c.all, AllBones(underBlend)) << c.types << " types, selected " << c.selected;
  }
  EXPECT_EQ(1, List(state, "m_eAnimationBehaviorList").Size()) << "a blend above ends the walk";
}

TEST_F(BehaviorAnimationTest, EveryFrameTheMuscleTableIsRewrittenFromTheReferenceWithTheScaledPowers) {
  // Twenty muscles against sixteen scales: muscles 16 to 19 have no scale property of their own
  // and must come out with a scale of 1.
  Muscles(20);
  // Without bones the frame has no kinematic flags to write, which leaves the muscle table as the
  // only output.
  Bones({});
  Entity* templ = Node("BehaviorAnimation", "template");
  Set(templ, "m_nDefaultMusclePower", 2.0f);
  Set(templ, "m_nExtraMusclePower", 3.0f);
  Set(templ, "m_nmuscleblendintime", 0.5f);
  Set(templ, "m_nJointMusclePowerScale3", 2.0f);
  Set(templ, "m_nJointMusclePowerScale15", 4.0f);
  Entity* copy = Copy(templ);
  Game().Step(0.02f);
  for (int k = 0; k < 20; ++k) {
    // Muscle 3 gets a default power of 2 * 2 = 4 and an extra power of 3 * 2 = 6, and muscle 15
    // gets 8 and 12. The blend-in time stays at 0.5 for all of them, as the scale applies only to
    // powers.
    const float scale = k == 3 ? 2.0f : k == 15 ? 4.0f : 1.0f;
    const RagdollMuscleStruct m = Muscle(k);
    EXPECT_TRUE(Orientation(k) == m.qMuscleMotorOrientation().Get()) << k;
    EXPECT_FLOAT_EQ(2.0f * scale, m.nDefaultMuscleMotorPower()) << k;
    EXPECT_FLOAT_EQ(3.0f * scale, m.nExtraMuscleMotorPower()) << k;
    EXPECT_FLOAT_EQ(0.5f, m.nMuscleBlendInTime()) << k;
  }
  // A reference changed between frames, and a table entry spoilt, show in the next.
  Reference()[0].Get().qMuscleMotorOrientation() = Quat(0.0f, 1.0f, 0.0f, 0.0f);
  // Spoils the table in use, not the reference, so the expected 2.0 after the next frame can only
  // come from a complete rewrite: default power 2 times scale 1.
  Muscle(7).nDefaultMuscleMotorPower() = 99.0f;
  EXPECT_TRUE(Orientation(0) == Muscle(0).qMuscleMotorOrientation().Get()) << "not before the frame";
  Game().Step(0.02f);
  EXPECT_TRUE(Quat(0.0f, 1.0f, 0.0f, 0.0f) == Muscle(0).qMuscleMotorOrientation().Get());
  EXPECT_FLOAT_EQ(2.0f, Muscle(7).nDefaultMuscleMotorPower());
  // The template itself is never activated: only the copy writes.
  EXPECT_EQ(0, Kit().CountReceived(templ, "command_activate(entity)"));
  (void)copy;
}

TEST_F(BehaviorAnimationTest, TheSelectedBoneTypesStayDynamicEveryOtherBoneFollowsTheAnimation) {
  Muscles(0);
  // Bone types are bit masks, so 3 is a bone with both bit 1 and bit 2, and 0 is a bone with no
  // bits at all.
  const std::vector<int32_t> types = {0, 1, 2, 3, 64};
  struct Case {
    int32_t selected;
    std::vector<bool> kinematic;
  };
  // A bone stays dynamic when all its bits are selected, that is when type & selected equals type.
  // With 1 selected, type 3 gives 3 & 1 = 1 and becomes kinematic, while with 3 selected it stays
  // dynamic. Type 0 passes for every selection, even 0.
  for (const Case& c : {Case{-1, {false, false, false, false, false}}, Case{0, {false, true, true, true, true}},
                        Case{3, {false, false, false, false, true}}, Case{1, {false, false, true, true, true}}}) {
    Bones(types);
    Entity* templ = Node("BehaviorAnimation", "template");
    Set(templ, "m_iSelectedBones", c.selected);
    Entity* copy = Copy(templ);
    Game().Step(0.02f);
    EXPECT_EQ(c.kinematic, Kinematic()) << "selected " << c.selected;
    // Written every frame, not once.
    Bones(std::vector<int32_t>(types.size(), 64));
    Game().Step(0.02f);
    EXPECT_EQ(std::vector<bool>(types.size(), (64 & c.selected) != 64), Kinematic()) << "selected " << c.selected;
    Set(copy, "runScript", false);  // the next case's copy writes alone
  }
}

// Bone types [1, 4, 8, 0, 12] with impulse bones 4 | 8: bones 1, 2 and 4 take it.
TEST_F(BehaviorAnimationTest, TheImpulseFiresOnceInTheFirstFramePastItsTimeOnEveryMatchingBone) {
  // No muscles are needed: the impulse depends on bones and time only.
  Muscles(0);
  Bones({1, 4, 8, 0, 12});
  // Actors come in the model's bone order, so an index into the controller's bone list also picks
  // the actor expected to be hit.
  const std::vector<Entity*> actors = m_ragdolls->Actors(m_visual);
  ASSERT_EQ(5u, actors.size());
  // The visual is turned a quarter about Y: its local forward (0, 0, 1)
  // points along the world X axis.
  const Quat turn(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));
  // The visual is turned before the impulse fires, because the local vector is converted with the
  // visual's orientation.
  Set(m_visual, "worldOrient", turn);
  const Vector forward = turn.Rotate(Vector(0.0f, 0.0f, 1.0f));
  Entity* templ = Node("BehaviorAnimationVG", "template");
  // The length of 10 becomes the force's strength and the rest a unit direction, so the direction
  // below is compared with a turned vector of length 1.
  Set(templ, "m_vLocalImpulseVector", Vector(0.0f, 0.0f, 10.0f));
  Set(templ, "m_nimpulsefiretime", 0.5f);
  // The mask is 12. Types 4, 8 and 12 share a bit with it, type 1 does not, and type 0 has none to
  // share. So type 0 takes no impulse here, although it always counts as selected when the
  // kinematic flags are written.
  Set(templ, "m_ilocalimpulsebones", 4 | 8);
  Entity* copy = Copy(templ, "BehaviorAnimationVG");
  // The first pass has seen no time go by on the copy's clock; after three
  // frames 0.5 s have accumulated, which is not past the fire time.
  Game().StepFrames(3, 0.25f);
  EXPECT_FLOAT_EQ(0.5f, Get<float>(copy, "m_nCounter"));
  // The comparison with the fire time is strict: at a counter of exactly 0.5 nothing has fired
  // yet.
  EXPECT_EQ(0, Forces().Size()) << "0.5 s is not past the fire time";
  EXPECT_FALSE(Get<bool>(copy, "m_tFired"));
  // The fourth frame brings the counter to 0.75, the first value past 0.5.
  Game().Step(0.25f);
  const ScriptList<ForceInfo> forces = Forces();
  ASSERT_EQ(3, forces.Size());
  const int matching[3] = {1, 2, 4};
  for (int n = 0; n < 3; ++n) {
    const ForceInfo f = forces[n].Get();
    EXPECT_EQ(actors[static_cast<size_t>(matching[n])], f.eActor().Get().Get()) << n;
    EXPECT_FLOAT_EQ(10.0f, f.nForce()) << n;
    // No duration, no delay and no point of application: each matching actor gets one immediate
    // push as a whole.
    EXPECT_FLOAT_EQ(0.0f, f.nDuration()) << n;
    EXPECT_FALSE(f.tUsePoint()) << n;
    EXPECT_FLOAT_EQ(0.0f, f.nDelay()) << n;
    EXPECT_NEAR(forward.x, f.vDirection().Get().x, 1e-5f) << n;
    EXPECT_NEAR(forward.y, f.vDirection().Get().y, 1e-5f) << n;
    EXPECT_NEAR(forward.z, f.vDirection().Get().z, 1e-5f) << n;
  }
  EXPECT_TRUE(Get<bool>(copy, "m_tFired"));
  // Firing overwrites the copy's own vector with the turned one, so from then on the property
  // holds world coordinates in spite of its name.
  EXPECT_NEAR(10.0f * forward.x, Get<Vector>(copy, "m_vLocalImpulseVector").x, 1e-4f) << "the world vector is kept";
  EXPECT_NEAR(1.0f, std::fabs(forward.x), 1e-5f) << "a quarter turn";
  Game().StepFrames(5, 0.25f);
  EXPECT_EQ(3, Forces().Size()) << "never again";
  // The counter goes on after firing: 0.75 plus five frames of 0.25 gives 2.0. It is the fired
  // flag, not the clock, that prevents a second impulse.
  EXPECT_NEAR(2.0f, Get<float>(copy, "m_nCounter"), 1e-5f) << "seconds since activation on its own clock";
  // A zero impulse marks itself fired without a force.
  Set(templ, "m_vLocalImpulseVector", Vector(0.0f, 0.0f, 0.0f));
  // Four frames take this copy's counter to 0.75 as well, past the fire time. The flag is
  // therefore set by the firing step, and the unchanged count of 3 shows that a zero vector adds
  // no force.
  Entity* quiet = Copy(templ, "BehaviorAnimationVG");
  Game().StepFrames(4, 0.25f);
  EXPECT_TRUE(Get<bool>(quiet, "m_tFired"));
  EXPECT_EQ(3, Forces().Size());
}

TEST_F(BehaviorAnimationTest, ACloneCopiesTheSettingsAndTheImpulseButNotTheCounterOrTheFiredFlag) {
  Entity* templ = Node("BehaviorAnimationVG", "template");
  Set(templ, "m_nBehaviorDelay", 1.5f);
  Set(templ, "m_nExtraMusclePower", -4.0f);
  Set(templ, "m_iSelectedBones", 12);
  Set(templ, "m_nJointMusclePowerScale15", 7.0f);
  Set(templ, "m_vLocalImpulseVector", Vector(1.0f, 2.0f, 3.0f));
  Set(templ, "m_nimpulsefiretime", 0.75f);
  Set(templ, "m_ilocalimpulsebones", 6);
  // This value and the three that follow are run-time state, set to something other than the
  // default so that a clone that copied them would be noticed.
  Set(templ, "m_nCounter", 3.0f);
  Set(templ, "m_tFired", true);
  NamedPropertyRef<bool>(templ, kAllBonesSelectedId, true) = true;
  Set(templ, "_eAnimationCtrl", m_ctrl);
  Entity* copy = Node("BehaviorAnimationVG", "copy");
  // The copy is neither started nor activated here, so what it holds afterwards comes from the
  // clone command or from its defaults.
  Kit().SendValues(copy, "command_clone_behavior(entity)", EntityRef(templ));
  EXPECT_FLOAT_EQ(1.5f, Get<float>(copy, "m_nBehaviorDelay"));
  EXPECT_FLOAT_EQ(-4.0f, Get<float>(copy, "m_nExtraMusclePower"));
  EXPECT_EQ(12, Get<int32_t>(copy, "m_iSelectedBones"));
  EXPECT_FLOAT_EQ(7.0f, Get<float>(copy, "m_nJointMusclePowerScale15"));
  EXPECT_TRUE(Vector(1.0f, 2.0f, 3.0f) == Get<Vector>(copy, "m_vLocalImpulseVector"));
  EXPECT_FLOAT_EQ(0.75f, Get<float>(copy, "m_nimpulsefiretime"));
  EXPECT_EQ(6, Get<int32_t>(copy, "m_ilocalimpulsebones"));
  EXPECT_FLOAT_EQ(0.0f, Get<float>(copy, "m_nCounter"));
  EXPECT_FALSE(Get<bool>(copy, "m_tFired"));
  // The selection was copied but the flag wasn't. It is worked out when a behaviour starts, and
  // this copy hasn't been.
  EXPECT_FALSE(AllBones(copy));
  EXPECT_EQ(nullptr, Get<EntityRef>(copy, "_eAnimationCtrl").Get());
}

TEST_F(BehaviorAnimationTest, TheEditorNamesTheJointScalesAndShowsWhatApplies) {
  // Runs the editor hook over rows that all begin enabled and returns, by name, the enabled flag
  // and the subcategory. Ask the result only for names passed in, since a missing one would read
  // as hidden with an empty subcategory.
  auto refresh = [&](Entity* b, const std::vector<std::string>& names, const std::vector<std::string>& engine) {
    ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
    for (const std::string& name : names) {
      ScriptFunctionLocal<ScriptPropertyInstance> r;
      r->propertyname() = ScriptText(name.c_str());
      // Script rows start with the general heading, so a joint name found there later was put in
      // by the hook.
      r->subcategory() = ScriptText("Joint Muscle Power Scale");
      r->enabled() = true;
      list.Get().PushBack(r.Get());
    }
    for (const std::string& name : engine) {
      ScriptFunctionLocal<ScriptPropertyInstance> r;
      r->propertyname() = ScriptText(name.c_str());
      r->engineproperty() = true;
      r->enabled() = true;
      list.Get().PushBack(r.Get());
    }
    Kit().SendValues(b, "FilterExposedProperties(list(propertyinstance))", list.Get());
    std::map<std::string, std::pair<bool, std::string>> out;
    for (int32_t i = 0; i < list.Get().Size(); ++i) {
      const ScriptPropertyInstance r = list.Get()[i];
      out[r.propertyname().Get().CStr()] = {r.enabled(), r.subcategory().Get().CStr()};
    }
    return out;
  };
  Entity* base = Node("BehaviorAnimation", "base");
  auto rows = refresh(base, {"m_njointmusclepowerscale3", "m_njointmusclepowerscale4", "m_nmuscleblendintime"}, {});
  // The hook replaces the subcategory with the names of the two bones the joint connects, chosen
  // by the number in the property's name.
  EXPECT_EQ("HEAD_AND_SPINE2", rows["m_njointmusclepowerscale3"].second);
  EXPECT_EQ("L_UPPERARM_AND_SPINE2", rows["m_njointmusclepowerscale4"].second);
  EXPECT_FALSE(rows["m_nmuscleblendintime"].first) << "no extra power";
  // A negative extra power shows the blend-in time too: what counts is that the value isn't zero,
  // not that it is positive.
  Set(base, "m_nExtraMusclePower", -1.0f);
  EXPECT_TRUE(refresh(base, {"m_nmuscleblendintime"}, {})["m_nmuscleblendintime"].first);
  Entity* vg = Node("BehaviorAnimationVG", "vg");
  rows = refresh(vg, {"m_nimpulsefiretime", "m_ilocalimpulsebones", "m_njointmusclepowerscale3"}, {"position", "enabled"});
  // The impulse vector is still zero, so the fire time and the bone choice would have no effect
  // and are hidden.
  EXPECT_FALSE(rows["m_nimpulsefiretime"].first);
  EXPECT_FALSE(rows["m_ilocalimpulsebones"].first);
  EXPECT_EQ("HEAD_AND_SPINE2", rows["m_njointmusclepowerscale3"].second) << "the base's hook ran first";
  EXPECT_FALSE(rows["position"].first);
  EXPECT_TRUE(rows["enabled"].first);
  // One component other than zero is enough to bring both impulse settings back.
  Set(vg, "m_vLocalImpulseVector", Vector(0.0f, 0.5f, 0.0f));
  rows = refresh(vg, {"m_nimpulsefiretime", "m_ilocalimpulsebones"}, {});
  EXPECT_TRUE(rows["m_nimpulsefiretime"].first);
  EXPECT_TRUE(rows["m_ilocalimpulsebones"].first);
}

}  // namespace
