// AnimationSlot and AnimationSlotVG: the registration, criteria, the root
// motion queries, the placement of a velocity blend's slots, the names and
// derived texts, the editor rows and the variant's track indices.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/animation/animdata.h"
#include "kernel/animation/animslot.h"
#include "kernel/script/runtime/script.h"
#include "libs/memory/allocatorids.h"
#include "tests/game/animationcontrol/graphnodefixture.h"
#include "tests/support/fakeanimation.h"
#include "tests/support/registrationcheck.h"

namespace {

// Exercises the AnimationSlot and AnimationSlotVG scripts by building small fake clips, pointing
// slots at them and reading back what the scripts compute. A test usually calls Clip to make an
// asset, wraps Slot in Playing to assign it, then sends a message, starts the slot or filters its
// editor rows, and checks the resulting properties. Assignment must come before the query, because
// the results derive from the clip and the speed factor. The shared state is the fake asset store
// and the list of playing slots, which TearDown releases in a fixed order. The tables after the
// class hold the expected registration of both scripts.
class SlotTest : public GraphNodeFixture {
public:
  void SetUp() override {
    // The asset store exists before the base setup runs, so whatever that setup triggers can
    // already find it.
    m_assets.reset(new FakeAnimationAssets());
    GraphNodeFixture::SetUp();
  }
  void RegisterExtraModules() override {
    GraphNodeFixture::RegisterExtraModules();
    // Both flags are taken before Animation::Register, since afterwards the types would exist and
    // it would no longer show who introduced them. TearDown uses them to leave alone types that
    // were already registered.
    m_ownsAssetType = Asset::s_type == nullptr;
    m_ownsClipType = Animation::s_type == nullptr;
    Animation::Register();
  }
  // The clips' users let go first, then the clips, then their type, before the kit closes.
  void TearDown() override {
    // Clearing the name detaches the slot from its clip. The loop reaches just the slots that went
    // through Playing, so a test that assigns a clip directly must clear it itself.
    for (Entity* slot : m_playing) CastToAnimSlot(slot)->SetTargetAnimName("");
    m_assets.reset();
    if (m_ownsClipType) Animation::Unregister();
    if (m_ownsAssetType) UnregisterAssetType();
    GraphNodeFixture::TearDown();
  }
  // A clip of duration seconds whose "GamePivot" moves by (x, 0, z) metres,
  // with an "interact" track when asked.
  void Clip(const char* path, float duration, float x, float z, bool interact = false) {
    Animation* clip = m_assets->AddAnimation(path, 2, duration);
    CompactSkeletalAnimData* data = new CompactSkeletalAnimData(&clip->GetClipInfo(), ALLOCATOR_DEFAULT);
    AnimTrackTransFP* pivot = static_cast<AnimTrackTransFP*>(AnimTrack::Create(AnimTrack::TRANS_FP, ALLOCATOR_DEFAULT));
    // Two keys of three components, stored as whole thousandths of a metre: the first is the
    // origin, the second the end point. A z of 3.0 becomes 3000. The 16-bit type limits a movement
    // to about 32.7 metres either way.
    const int16_t keys[6] = {0, 0, 0, static_cast<int16_t>(x * 1000.0f), 0, static_cast<int16_t>(z * 1000.0f)};
    pivot->SetKeys(keys, 2, ALLOCATOR_DEFAULT);
    // This track is added before the pivot, which fixes the indices: "interact" gets 0 and
    // "GamePivot" 1. Without it the pivot is track 0. The last test depends on this order.
    if (interact) {
      AnimTrackTransFP* other = static_cast<AnimTrackTransFP*>(AnimTrack::Create(AnimTrack::TRANS_FP, ALLOCATOR_DEFAULT));
      const int16_t none[6] = {0, 0, 0, 0, 0, 0};
      other->SetKeys(none, 2, ALLOCATOR_DEFAULT);
      data->AddTrack("interact", other);
    }
    data->AddTrack("GamePivot", pivot);
    clip->SetSkeletalData(data);
  }
  // Assigns the clip and speed on the engine object and records the slot for TearDown. It returns
  // the slot, so the call can wrap the one that creates it.
  Entity* Playing(Entity* slot, const char* path, float speed = 1.0f) {
    AnimSlot* native = CastToAnimSlot(slot);
    native->SetTargetAnimName(path);
    native->m_speedFactor = speed;
    m_playing.push_back(slot);
    return slot;
  }
  Vector AskVector(Entity* e, const char* signature) {
    // The reply is read from the first cell on, and the cells start zeroed.
    ValueCell cells[4] = {};
    Kit().Send(e, signature, cells);
    return CellTraits<Vector>::Read(cells);
  }

  std::unique_ptr<FakeAnimationAssets> m_assets;
  // False by default, so TearDown unregisters nothing if registration was never reached.
  bool m_ownsClipType = false;
  bool m_ownsAssetType = false;
  std::vector<Entity*> m_playing;
};

// The variant's table starts as a copy of this list, so a change here alters the expectation for
// both scripts. The two rows without a name are identified by the number in their last column.
const std::vector<ExpectedProperty> kSlotProperties = {
    {"m_iAnimationSystemType", "integer", "2", nullptr, 3},
    {"m_eCriteriaList", "list(Entity)", nullptr, nullptr, 3},
    {"m_nMyWeight", "number", "0.000000", nullptr, 3},
    {"", "integer", nullptr, nullptr, 3, 0xd5f7430eu},
    {"", "integer", nullptr, nullptr, 3, 0xebc224eau},
    {"m_sDuration", "string", nullptr, "control=static|caption=Duration|category=AnimSlot|subcategory=Derived", 3},
    {"m_sDistance", "string", nullptr, "control=static|caption=Distance|category=AnimSlot|subcategory=Derived", 3},
    {"m_sVelocity", "string", nullptr, "control=static|caption=Velocity|category=AnimSlot|subcategory=Derived", 3},
    {"m_sDirection", "string", nullptr, "control=static|caption=Direction|category=AnimSlot|subcategory=Derived", 3},
    {"m_nPriority", "number", "0.000000", "control=string|caption=Priority", 3},
    {"m_nWeight", "number", "1.000000", "control=string|caption=weight", 3},
    {"m_nParentBlendPosition", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Parent blend Position", 3},
    {"m_nOffset", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Playpos offset", 3},
    {"m_tIsAbsolute", "truth", "false", "control=truth|caption=Is absolute animation", 3},
    {"m_nforcestaytime", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Force Stay Time", 3},
    {"m_tAllowBlendOut", "truth", "false", "control=truth|caption=Allow Blend out", 3},
    {"m_iactionlayermode", "integer", nullptr, "control=dropdown|items=NO Blend:0,Blend to Target:1|caption=Actionlayer blend", 3},
};
// Names such as "nduration:number" recur on purpose: each entry stands for a separate local, so
// duplicates must not be merged.
const std::vector<std::string> kRootLocals = {
    "nduration:number", "igamepivot:integer", "vstart:vector", "vend:vector", "nduration:number",
    "tparentisblend:truth", "tpartofblend:truth", "esibling:Entity", "nmin:number", "nmax:number", "tfound:truth",
    "smid:string", "i:integer", "nduration:number", "vmovement:vector", "i:integer"};
// "_root" has to stay first, because the variant's table extends the locals of entry 0.
const std::vector<ExpectedMember> kSlotMembers = {
    {"_root", EXPECT_ROOT, 3, kRootLocals},
    {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
    {"command_add_criteria(eCriteria:entity)", EXPECT_HANDLER, 3, {"eCriteria:Entity"}, 0},
    {"AddToClosestState", EXPECT_FUNCTION, 1, {"e:Entity"}},
    {"Init", EXPECT_FUNCTION, 1, {"<return>:truth"}},
    {"debug_get_movement:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 0},
    {"debug_get_velocity:vector", EXPECT_HANDLER, 3, {"<return>:vector"}, 0},
    {"FilterExposedProperties(p:list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0},
};

REGISTRATION_TABLE(272) { return {{"AnimationSlot", 272, "AnimSlot", nullptr, false, false}, kSlotProperties, kSlotMembers}; }

// Works on copies, so the additions do not leak into the base script's expectation. The variant
// adds three properties, one handler and one further root local.
REGISTRATION_TABLE(382) {
  std::vector<ExpectedProperty> vgProperties = kSlotProperties;
  vgProperties.push_back({"_bdebugpanel", "truth", nullptr, "control=button|name=Animation Panel|msg=button_panel|category=Vigilor", 3});
  vgProperties.push_back({"m_iGamePivotIndex", "integer", nullptr, nullptr, 3});
  vgProperties.push_back({"m_iInteractIndex", "integer", nullptr, nullptr, 3});
  std::vector<ExpectedMember> vgMembers = kSlotMembers;
  vgMembers[0].params.push_back("i:integer");
  vgMembers.push_back({"button_panel", EXPECT_HANDLER, 3, {}, 0});
  return {{"AnimationSlotVG", 382, "AnimSlot", "AnimationSlot", false, false}, vgProperties, vgMembers};
}

// Each handle is asserted before its module is compared, so a missing script stops the test there.
// The comparison returns a list of differences, which is printed when it is not empty.
TEST_F(SlotTest, RegistersOnTheEngineSlotAndTheVariantAddsItsTracksAndButton) {
  Script* slot = GetScriptHandle(272);
  ASSERT_NE(nullptr, slot);
  auto differences = CheckRegisteredModule(272);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
  Script* vg = GetScriptHandle(382);
  ASSERT_NE(nullptr, vg);
  differences = CheckRegisteredModule(382);
  EXPECT_TRUE(differences.empty()) << ::testing::PrintToString(differences);
}

// The same criterion is sent twice and must be stored once. The slot sits below a state and has
// been started, yet the log stays empty, which shows that it announced itself to none of the
// logging doubles.
TEST_F(SlotTest, CriteriaRegisterOnceAndTheSlotRegistersWithNobody) {
  Entity* state = Node("AnimationState", "state");
  Entity* slot = Slot("slot", state);
  Start(slot);
  Entity* crit = Node("AnimationCriteria", "crit");
  Kit().SendValues(slot, "command_add_criteria(entity)", EntityRef(crit));
  Kit().SendValues(slot, "command_add_criteria(entity)", EntityRef(crit));
  EXPECT_EQ(1, List(slot, "m_eCriteriaList").Size());
  EXPECT_TRUE(animationdoubles::Log().empty());
}

TEST_F(SlotTest, RootMotionQueriesMeasureTheGamePivot) {
  Clip("anims/fast", 1.0f, 0.0f, 3.0f);
  Entity* slot = Playing(Slot("slot", nullptr), "anims/fast", 2.0f);
  // The speed factor leaves the distance alone but shortens the playing time: 3 m in 1 s at factor
  // 2 takes 0.5 s, hence 6 m/s.
  const Vector movement = AskVector(slot, "debug_get_movement");
  EXPECT_NEAR(3.0f, movement.z, 1e-3f);
  EXPECT_NEAR(6.0f, AskVector(slot, "debug_get_velocity").z, 1e-3f) << "speed factor 2, one second, 3 m";
  // A slot without a clip must answer with zero velocity.
  Entity* silent = Slot("silent", nullptr);
  EXPECT_EQ(0.0f, AskVector(silent, "debug_get_velocity").z);
}

TEST_F(SlotTest, AVelocityBlendPlacesItsPlainSlotsBySpeed) {
  Clip("anims/walk", 1.0f, 0.0f, 1.0f);
  Clip("anims/jog", 1.0f, 0.0f, 2.0f);
  Clip("anims/run", 1.0f, 0.0f, 4.0f);
  Entity* blend = Blend("blend", nullptr, 1);
  // Blend logic 1 makes the blend place its slots by velocity; the manual blend in the naming test
  // leaves this value untouched.
  Set(blend, "m_iblendlogic", 1);
  Entity* walk = Playing(Slot("walk", blend), "anims/walk");
  Entity* jog = Playing(Slot("~jog", blend), "anims/jog");
  Entity* run = Playing(Slot("run", blend), "anims/run");
  Entity* project = Playing(Slot("project", blend, 0.9f, "AnimationSlotVG"), "anims/run");
  // Filtering one slot updates the whole blend, so the siblings must exist beforehand. The speeds
  // 1, 2 and 4 m/s give the interval 1 to 4, and jog lands at (2 - 1) / (4 - 1) = 1/3. The
  // returned rows follow the order of the two name lists, the second after the first.
  const auto rows = Filter(jog, {"m_nparentblendposition", "m_nforcestaytime"}, {"easeinduration", "targetanimation"});
  EXPECT_NEAR(1.0f, Get<float>(blend, "m_nblendintervalstart"), 1e-4f);
  EXPECT_NEAR(4.0f, Get<float>(blend, "m_nblendintervalend"), 1e-4f);
  EXPECT_NEAR(0.0f, Get<float>(walk, "m_nParentBlendPosition"), 1e-4f);
  EXPECT_NEAR(1.0f / 3.0f, Get<float>(jog, "m_nParentBlendPosition"), 1e-4f);
  EXPECT_NEAR(1.0f, Get<float>(run, "m_nParentBlendPosition"), 1e-4f);
  EXPECT_EQ(0.9f, Get<float>(project, "m_nParentBlendPosition")) << "a project slot is not placed";
  EXPECT_EQ("2 m/s, jog", AutoName(jog));
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_TRUE(rows[0].readonly) << "a velocity blend places its slots";
  EXPECT_FALSE(rows[1].enabled);
  EXPECT_FALSE(rows[2].enabled) << "a blend's slots have no ease-in of their own";
  EXPECT_EQ("Animation asset", rows[3].caption);

  // Equal speeds keep the interval; the raw speeds stay in the slots.
  Entity* flat = Blend("flat", nullptr, 1);
  Set(flat, "m_iblendlogic", 1);
  // A value unlike any speed used here, so an overwritten interval end would show.
  Set(flat, "m_nblendintervalend", 7.0f);
  Entity* a = Playing(Slot("a", flat), "anims/jog");
  Playing(Slot("b", flat), "anims/jog");
  Filter(a, {});
  EXPECT_EQ(0.0f, Get<float>(flat, "m_nblendintervalstart"));
  EXPECT_EQ(7.0f, Get<float>(flat, "m_nblendintervalend"));
  // With both speeds at 2 m/s the interval has no width to divide by, so the position holds the
  // plain speed, even though it lies outside 0 to 1.
  EXPECT_NEAR(2.0f, Get<float>(a, "m_nParentBlendPosition"), 1e-4f);
}

TEST_F(SlotTest, NamesAndDerivedTexts) {
  // 61 keys span 60 frames. At speed 0.5 the 2 s clip lasts 4 s, and 60 / 4 gives 15 fps. The clip
  // has no pivot track, so distance and velocity read as zero.
  m_assets->AddAnimation("anims/slow", 61, 2.0f);
  Entity* slot = Playing(Slot("~slow", nullptr), "anims/slow", 0.5f);
  const auto rows = Filter(slot, {"m_sduration", "m_nparentblendposition", "m_nforcestaytime"}, {"easeinduration"});
  EXPECT_EQ("4 s (60 frames, 15 fps)", Kit().TextProperty(slot, "m_sDuration"));
  EXPECT_EQ("0 m", Kit().TextProperty(slot, "m_sDistance"));
  EXPECT_EQ("0 m/s", Kit().TextProperty(slot, "m_sVelocity"));
  EXPECT_EQ("slow", AutoName(slot));
  EXPECT_TRUE(rows[0].readonly);
  EXPECT_EQ("static", rows[0].control);
  EXPECT_FALSE(rows[1].enabled) << "outside a blend there is no position";
  EXPECT_TRUE(rows[2].enabled);
  EXPECT_TRUE(rows[3].enabled);

  // No clip at all gives a dash, which keeps it distinct from a clip that stands still.
  Entity* none = Slot("none", nullptr);
  Filter(none, {});
  EXPECT_EQ("-", Kit().TextProperty(none, "m_sVelocity"));

  m_assets->AddAnimation("run", 2, 1.0f);
  Entity* bare = Playing(Slot("~bare", nullptr), "run");
  Filter(bare, {});
  EXPECT_EQ("un", AutoName(bare)) << "a name without a slash loses its first letter, as the strip does";

  // Inside a two-child manual blend the slot is named by its position.
  Entity* blend = Blend("manual", nullptr, 1);
  Entity* first = Playing(Slot("~first", blend, 0.5f), "anims/slow");
  Slot("second", blend, 1.0f);
  // The position set by hand stays at 0.5 and remains editable, unlike in a velocity blend.
  const auto manualRows = Filter(first, {"m_nparentblendposition"});
  EXPECT_EQ("pos 0.5, slow", AutoName(first));
  EXPECT_FALSE(manualRows[0].readonly);

  // Movement purely along x gives a direction of a quarter turn, so the angle is measured from the
  // z axis: pi / 2 is 1.570796 rad, or 90 degrees.
  Clip("anims/side", 1.0f, 3.0f, 0.0f);
  Entity* side = Playing(Slot("side", nullptr), "anims/side");
  Filter(side, {});
  EXPECT_EQ("3 m", Kit().TextProperty(side, "m_sDistance"));
  EXPECT_EQ("3 m/s", Kit().TextProperty(side, "m_sVelocity"));
  EXPECT_EQ("1.570796 rad (90 deg)", Kit().TextProperty(side, "m_sDirection"));
}

TEST_F(SlotTest, TheVariantKeepsItsTrackIndicesAndShowsThePanelOnlyWhenStopped) {
  Clip("anims/interact", 1.0f, 0.0f, 1.0f, true);
  Entity* slot = Playing(Slot("slot", nullptr, 0.0f, "AnimationSlotVG"), "anims/interact");
  // Starting the slot looks up the track indices, so the clip has to be assigned first.
  Start(slot);
  EXPECT_EQ(1, Get<int32_t>(slot, "m_iGamePivotIndex"));
  EXPECT_EQ(0, Get<int32_t>(slot, "m_iInteractIndex"));
  // Without a clip both indices must be -1, because 0 is a valid track index.
  Entity* bare = Slot("bare", nullptr, 0.0f, "AnimationSlotVG");
  Start(bare);
  EXPECT_EQ(-1, Get<int32_t>(bare, "m_iGamePivotIndex"));
  EXPECT_EQ(-1, Get<int32_t>(bare, "m_iInteractIndex"));
}

}  // namespace
