// WeaponBase and WeaponLib over the engine's physics: the registry and the
// closest-weapon search, durability and the break, the move into the hand
// (frames, end pose with and without a hand pivot, restarts), the detach and
// the looks (texture sheets per game mode and viewport) on a weapon type
// derived from WeaponBase whose sheet table the test reads back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/weapons/weaponbase_qrx.h"
#include "game/weapons/weaponlib_qrx.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/runtime/task.h"
#include "tests/game/weapons/weaponsfixture.h"
#include "tests/support/gamedoubles.h"

namespace weaponstest {
namespace {

// --- A weapon whose model answers are a table: its model resources, and
// its sheets by (pivot, LOD, mesh) over its first resource's counts. Its
// "lookEnterOnSet"-th sheet write (from 1) enters a state of its own.
struct LookWeapon : ScriptModule<LookWeapon, WeaponBase> {};
const LookWeapon::Property<ScriptList<EntityRef>> kLookRes{"lookRes:list(entity)", nullptr, nullptr};
const LookWeapon::Property<ScriptList<EntityRef>> kLookSheets{"lookSheets:list(entity)", nullptr, nullptr};
const LookWeapon::Property<int32_t> kLookSets{"lookSets:integer", "0", nullptr};
const LookWeapon::Property<int32_t> kLookEnterOnSet{"lookEnterOnSet:integer", "0", nullptr};
// A resource: pivot and LOD counts, and the meshes of every (pivot, LOD).
struct LookRes : ScriptModule<LookRes> {};
const LookRes::Property<int32_t> kLookPivots{"numPivots:integer", "0", nullptr};
const LookRes::Property<int32_t> kLookLods{"numLODLevels:integer", "0", nullptr};
const LookRes::Property<int32_t> kLookMeshes{"meshes:integer", "0", nullptr};

constexpr ScriptMessage<int32_t()> kLookNumModelRes{"GetNumModelRes:integer"};
constexpr ScriptMessage<EntityRef(int32_t)> kLookModelResAt{"GetModelRes(index:integer):entity"};
constexpr ScriptMessage<EntityRef()> kLookModelRes{"GetModelRes:entity"};
constexpr ScriptMessage<EntityRef(int32_t, int32_t, int32_t)> kLookGetSheet{
    "GetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer):entity"};
constexpr ScriptMessage<void(int32_t, int32_t, int32_t, EntityRef)> kLookSetSheet{
    "SetTextureSheet(pivotIdx:integer,lodIdx:integer,meshIdx:integer,sheet:entity)"};
constexpr ScriptMessage<int32_t(int32_t, int32_t)> kLookNumMeshes{"GetNumMeshes(pivotIdx:integer,lodIdx:integer):integer"};

struct LookHold : LookWeapon::Block<LookHold> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};
struct LookRoot : LookWeapon::Block<LookRoot> {
  SCRIPT_LOCAL(bool, tok);
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  int32_t Index(int32_t p, int32_t l, int32_t m) {
    const EntityRef res = Property(kLookRes).Size() > 0 ? Property(kLookRes)[0].Get() : EntityRef();
    if (!res.Get()) return -1;
    return (p * PropertyOf(res, kLookLods).Get() + l) * PropertyOf(res, kLookMeshes).Get() + m;
  }
  void OnNumModelRes(ScriptReply<int32_t> out) { out = Property(kLookRes).Size(); }
  void OnModelResAt(ScriptReply<EntityRef> out, int32_t index) { out = Property(kLookRes)[index].Get(); }
  void OnModelRes(ScriptReply<EntityRef> out) { out = Property(kLookRes)[0].Get(); }
  void OnGetSheet(ScriptReply<EntityRef> out, int32_t p, int32_t l, int32_t m) { out = Property(kLookSheets)[Index(p, l, m)].Get(); }
  void OnSetSheet(int32_t p, int32_t l, int32_t m, EntityRef sheet) {
    Property(kLookSheets)[Index(p, l, m)] = sheet;
    Property(kLookSets) = Property(kLookSets).Get() + 1;
    if (Property(kLookSets).Get() == Property(kLookEnterOnSet).Get()) HANDLER_ENTER_STATE(LookHold);
  }
};
struct LookResRoot : LookRes::Block<LookResRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnNumMeshes(ScriptReply<int32_t> out, int32_t, int32_t) { out = Property(kLookMeshes).Get(); }
};
const int kLookWeaponIndex = 641;
const int kLookResIndex = 642;

const int32_t kWeaponLibIndex = 19;
const int32_t kGetClosestWeaponMember = 2;
const float kDt = 0.03f;

// GAME_MODES.
const int32_t kModeKorvane = 1;
const int32_t kModeBrannock = 2;
const int32_t kModeCoop = 3;

class WeaponBaseTest : public WeaponsTest {
protected:
  void RegisterTestTypes() override {
    using R = LookRoot;
    ASSERT_NE(nullptr, RegisterScriptModule<LookWeapon>(
                           ScriptModuleHeader("LookWeapon", kLookWeaponIndex).Base("Model").Parent("WeaponBase"),
                           {Override(RootBlock<R>()), On<&R::OnNumModelRes>(kLookNumModelRes),
                            On<&R::OnModelResAt>(kLookModelResAt), On<&R::OnModelRes>(kLookModelRes),
                            On<&R::OnGetSheet>(kLookGetSheet), On<&R::OnSetSheet>(kLookSetSheet),
                            StateBlock<LookHold>("LookHold")}));
    ASSERT_NE(nullptr, RegisterScriptModule<LookRes>(ScriptModuleHeader("LookRes", kLookResIndex).Base("Node"),
                                                     {RootBlock<LookResRoot>(), On<&LookResRoot::OnNumMeshes>(kLookNumMeshes)}));
  }

  // An enabled weapon at the position, initialised (registered).
  Entity* Weapon(const char* name, const Vector& at, const char* script = "WeaponBase") {
    Entity* w = PhysicalModel(script, name, at);
    EXPECT_NE(nullptr, w);
    if (w) Kit().Send(w, "initialize_external");
    Frame(kDt);  // a task's first run passes no time
    return w;
  }
  std::vector<std::string> Registry() {
    std::vector<std::string> names;
    const ScriptList<EntityRef> list = P(m_kit->Library(kWeaponLibIndex), weaponlib::kWeaponList).Get();
    for (int32_t i = 0; i < list.Size(); ++i) names.push_back(NameOf(list[i].Get().Get()));
    return names;
  }
  // WeaponLib.GetClosestWeapon called directly on the library.
  std::string Closest(const Vector& from) {
    ValueCell cells[8] = {};
    SetCellVector(cells + 1, from);
    Script* lib = GetScriptHandle(kWeaponLibIndex);
    Task::CallFunction(nullptr, lib->GetMember(kGetClosestWeaponMember)->GetFunction(), cells, m_kit->Library(kWeaponLibIndex), lib);
    return NameOf(GetCellEntity(cells));
  }
  // A character root whose right-hand attach node is hand; a player drives it when player is set.
  Entity* Character(const char* name, Entity* hand, Entity* player = nullptr) {
    Entity* root = Make("CharacterRoot", name, "PivotNode");
    Kit().SetPropertyValue(root, "m_eBoneAttacher", EntityRef(hand));
    Kit().SetPropertyValue(root, "m_ePlayerCtrl", EntityRef(player));
    return root;
  }
  Entity* Pivot(const char* name, const Vector& pos, const Quat& orient, Entity* parent = nullptr) {
    Entity* p = Make(nullptr, name, "PivotNode", parent);
    Kit().SetPropertyValue(p, "localPos", pos);
    Kit().SetPropertyValue(p, "localOrient", orient);
    return p;
  }
  void Pickup(Entity* weapon, Entity* character, float nTime) {
    Kit().SendValues(weapon, "command_do_actual_pickup(entity,number)", EntityRef(character), nTime);
  }
  Vector WorldPos(Entity* e) { return Kit().Property<Vector>(e, "worldPos"); }
  Quat WorldOrient(Entity* e) { return Kit().Property<Quat>(e, "worldOrient"); }
  static void ExpectNear(const Vector& a, const Vector& b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
  }
  // The same rotation (q and -q are one).
  static void ExpectSameRotation(const Quat& a, const Quat& b) {
    EXPECT_NEAR(1.0f, std::fabs(a.GetNormalized().Dot(b.GetNormalized())), 1e-4f)
        << WeaponText(a) << " vs " << WeaponText(b);
  }
  static Quat About(const Vector& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
  }

  // --- Looks.
  Entity* Res(int32_t pivots, int32_t lods, int32_t meshes) {
    Entity* res = Make("LookRes", "res");
    Kit().SetPropertyValue(res, "numPivots", pivots);
    Kit().SetPropertyValue(res, "numLODLevels", lods);
    Kit().SetPropertyValue(res, "meshes", meshes);
    return res;
  }
  // A look model (a weapon template, disabled) over the resources with
  // sheets named "<prefix><n>".
  Entity* LookModel(const char* name, const std::vector<Entity*>& resources, const char* prefix, int sheets) {
    Entity* m = Make("LookWeapon", name, "Model");
    Kit().SetPropertyValue(m, "enabled", false);
    SetResources(m, resources);
    ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m, "lookSheets");
    for (int k = 0; k < sheets; ++k) {
      const std::string sheetName = prefix + std::to_string(k);
      list.PushBack(EntityRef(Make(nullptr, sheetName.c_str())));
    }
    return m;
  }
  void SetResources(Entity* m, const std::vector<Entity*>& resources) {
    ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m, "lookRes");
    for (Entity* r : resources) list.PushBack(EntityRef(r));
  }
  std::string Sheets(Entity* m) {
    std::string text;
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m, "lookSheets");
    for (int32_t i = 0; i < list.Size(); ++i) text += (i ? " " : "") + NameOf(list[i].Get().Get());
    return text;
  }
  void Viewport(Entity* w, int32_t index) {
    Kit().SendValues(w, "command_viewport_render_begin(integer)", index);
  }
};

// Registration at initialisation: every enabled weapon once, in order, as a
// viewport listener too; a disabled one (a template) is not registered and
// loses its reference model. Deinitialising unregisters; a weapon
// initialised again registers again.
TEST_F(WeaponBaseTest, EnabledWeaponsRegisterAndALaterInitialisationRegistersAgain) {
  UseTriggerNeighbourLog().clear();
  Entity* a = Weapon("a", Vector(0, 0, 0));
  Weapon("b", Vector(1, 0, 0));
  Entity* ref = Make("WeaponBase", "ref", "Model");
  Entity* templ = PhysicalModel("WeaponBase", "template", Vector(5, 0, 0));
  Kit().SetPropertyValue(templ, "enabled", false);
  P(templ, weaponbase::kRefModel) = EntityRef(ref);
  Kit().Send(templ, "initialize_external");
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Registry());
  EXPECT_EQ(nullptr, P(templ, weaponbase::kRefModel).Get().Get());
  EXPECT_FALSE(P(templ, weaponbase::kRegistered).Get());
  Kit().Send(a, "initialize_external");
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Registry()) << "registered once";
  const size_t added = UseTriggerNeighbourLog().size();
  EXPECT_EQ(2u, added);

  Kit().Send(a, "deinitialize");
  EXPECT_EQ((std::vector<std::string>{"b"}), Registry());
  EXPECT_FALSE(P(a, weaponbase::kRegistered).Get());
  EXPECT_EQ(added + 1, UseTriggerNeighbourLog().size());
  Kit().Send(a, "deinitialize");
  EXPECT_EQ((std::vector<std::string>{"b"}), Registry()) << "a second deinitialisation removes nothing";
  Kit().Send(a, "initialize_external");
  EXPECT_EQ((std::vector<std::string>{"b", "a"}), Registry());
  EXPECT_TRUE(P(a, weaponbase::kRegistered).Get());
}

// The closest weapon: strict squared distances, the first registered on a
// tie, attached and broken weapons skipped, none at 10000000 or beyond.
TEST_F(WeaponBaseTest, ClosestWeaponKeepsTheFirstOnATieAndSkipsHeldBrokenAndFar) {
  EXPECT_EQ("none", Closest(Vector(0, 0, 0))) << "empty registry";
  Entity* west = Weapon("west", Vector(-2, 0, 0));
  Weapon("east", Vector(2, 0, 0));
  Entity* near = Weapon("near", Vector(0, 0, 1));
  EXPECT_EQ("near", Closest(Vector(0, 0, 0)));
  P(near, weaponbase::kAttached) = true;
  EXPECT_EQ("west", Closest(Vector(0, 0, 0))) << "a tie keeps the first registered";
  Kit().SetPropertyValue(west, "m_nDurability", 0.0f);
  EXPECT_EQ("east", Closest(Vector(0, 0, 0)));
  Kit().SetPropertyValue(west, "m_nDurability", -0.5f);
  EXPECT_EQ("east", Closest(Vector(0, 0, 0)));
  // sqrt(10000000) = 3162.28: east at x 2, probed from x 2 + 3162.3 and 3162.2.
  EXPECT_EQ("none", Closest(Vector(2.0f + 3162.3f, 0, 0)));
  EXPECT_EQ("east", Closest(Vector(2.0f + 3162.2f, 0, 0)));
}

// Durability: the hit that brings it to 0 or below breaks it (exactly 0),
// one break effect at the weapon with the identity rotation and weight 1;
// further hits change nothing; a loss of 0 never breaks it.
TEST_F(WeaponBaseTest, DurabilityBreaksOnTheRightHitAndFiresOneBreakEffect) {
  struct Case {
    float durability;
    float loss;
    int breaksOnHit;  // 0: never within ten hits
  };
  int n = 0;
  for (const Case& c : {Case{1.0f, 0.25f, 4}, Case{0.3f, 0.3f, 1}, Case{1.0f, 0.0f, 0}, Case{0.5f, 0.3f, 2}}) {
    SCOPED_TRACE(c.loss);
    const std::string name = "w" + std::to_string(n++);
    Entity* w = Weapon(name.c_str(), Vector(3.0f * n, 0, 0));
    Entity* effect = Make(nullptr, "break");
    P(w, weaponbase::kBreakEffect) = EntityRef(effect);
    Kit().SetPropertyValue(w, "m_tDisableAtBreak", true);
    Kit().SetPropertyValue(w, "m_nDurability", c.durability);
    P(w, weaponbase::kDurabilityLossPerHit) = c.loss;
    TakeLines();
    int brokeOn = 0;
    for (int hit = 1; hit <= 10; ++hit) {
      Kit().SendValues(w, "command_take_durability_damage(entity)", EntityRef());
      if (!brokeOn && Kit().Property<float>(w, "m_nDurability") <= 0.0f) brokeOn = hit;
    }
    EXPECT_EQ(c.breaksOnHit, brokeOn);
    const WeaponLines lines = TakeLines();
    if (c.breaksOnHit) {
      EXPECT_EQ(0.0f, Kit().Property<float>(w, "m_nDurability"));
      EXPECT_EQ((WeaponLines{"effects fire_effect break " + WeaponText(Vector(3.0f * n, 0, 0)) +
                             " (0.00,0.00,0.00,1.00) 1.00"}),
                lines);
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

// A break that disables leaves the weapon in the hand, disabled and no
// longer attached; one that does not throws it off with -0.2 times its rigid
// body's velocity (kinematic first, dynamic a frame later).
TEST_F(WeaponBaseTest, ABreakDisablesInTheHandOrThrowsTheWeaponBack) {
  Entity* hand = Pivot("hand", Vector(0, 1, 0), Quat());
  Entity* hero = Character("hero", hand);
  for (bool disable : {true, false}) {
    SCOPED_TRACE(disable);
    Entity* w = Weapon(disable ? "kept" : "thrown", Vector(2, 0, 0));
    Kit().SetPropertyValue(w, "m_tDisableAtBreak", disable);
    P(w, weaponbase::kDurabilityLossPerHit) = 1.0f;
    Pickup(w, hero, 0.0f);
    Frame(kDt);
    EXPECT_EQ(hand, Kit().Property<EntityRef>(w, "transformParent").Get());
    EXPECT_TRUE(P(w, weaponbase::kAttached).Get());
    EXPECT_EQ(1, Kit().Property<int32_t>(w, "movementType"));
    Kit().SendValues(w, "command_take_durability_damage(entity)", EntityRef(hero));
    EXPECT_FALSE(P(w, weaponbase::kAttached).Get());
    if (disable) {
      Frame(kDt);
      EXPECT_FALSE(Kit().Property<bool>(w, "enabled"));
      EXPECT_EQ(hand, Kit().Property<EntityRef>(w, "transformParent").Get());
      continue;
    }
    Frame(kDt);
    EXPECT_EQ(1, Kit().Property<int32_t>(w, "movementType"));
    EXPECT_EQ(1, Kit().Property<int32_t>(w, "physicsType"));
    // The hand swings the kinematic weapon: its rigid body moves at the
    // hand's speed when the throw reads it.
    const Vector held = WorldPos(w);
    Kit().SetPropertyValue(hand, "localPos", Vector(0.1f, 1.2f, -0.3f));
    m_physics->Step(1.0f / 60.0f);
    const Vector swing = Kit().Property<Vector>(FirstActor(w), "linearVelocity");
    ASSERT_GT(swing.Length(), 1.0f) << WeaponText(swing);
    Frame(kDt);
    EXPECT_EQ(2, Kit().Property<int32_t>(w, "movementType"));
    EXPECT_NE(hand, Kit().Property<EntityRef>(w, "transformParent").Get());
    ExpectNear(swing * -0.2f, Kit().Property<Vector>(FirstActor(w), "linearVelocity"), 1e-3f);
    ExpectNear(held + swing * (-0.2f * 5.0f * kDt), WorldPos(w), 1e-3f);
  }
}

// The move into the hand takes ceil(nTime / dt) frames and ends on the
// attach node's origin and axes; with a hand pivot, on the hand pivot's. A
// time of 0.01 s or less snaps on the first frame; a new pick-up starts
// from where the weapon is.
TEST_F(WeaponBaseTest, TheMoveIntoTheHandEndsOnTheAttachNodeOrTheHandPivot) {
  Entity* hand = Pivot("hand", Vector(1, 2, 3), About(Vector(0, 1, 0), 0.5f));
  Entity* hero = Character("hero", hand);
  Entity* w = Weapon("club", Vector(4, 0, 0));
  Pickup(w, hero, 0.1f);
  for (int frame = 1; frame <= 3; ++frame) {
    Frame(kDt);
    EXPECT_GT((WorldPos(w) - WorldPos(hand)).Length(), 1e-3f) << frame;
  }
  Frame(kDt);
  ExpectNear(WorldPos(hand), WorldPos(w));
  ExpectSameRotation(WorldOrient(hand), WorldOrient(w));
  EXPECT_TRUE(P(w, weaponbase::kAttached).Get());

  Entity* pivoted = Weapon("pivoted", Vector(-3, 0, 1));
  Entity* grip = Pivot("grip", Vector(0.1f, 0.3f, -0.2f), About(Vector(0, 0, 1), 1.2f) * About(Vector(1, 0, 0), 0.4f), pivoted);
  Kit().SetPropertyValue(pivoted, "m_eHandPivot", EntityRef(grip));
  Pickup(pivoted, hero, 0.01f);
  Frame(kDt);
  ExpectNear(WorldPos(hand), WorldPos(grip));
  ExpectSameRotation(WorldOrient(hand), WorldOrient(grip));

  // A restart from mid-way: the second move starts where the first left it.
  Entity* other = Pivot("other", Vector(-5, 0, 0), Quat());
  Entity* second = Character("second", other);
  Entity* moving = Weapon("moving", Vector(10, 0, 0));
  Pickup(moving, hero, 1.0f);
  Frame(kDt);
  Frame(kDt);
  const Vector before = WorldPos(moving);
  Pickup(moving, second, 1.0f);
  Frame(kDt);
  ExpectNear(WorldPos(other) + (before - WorldPos(other)) * (1.0f - kDt), WorldPos(moving), 1e-3f);
  EXPECT_EQ(other, Kit().Property<EntityRef>(moving, "transformParent").Get());
}

// A player's pick-up of a weapon whose template is one-handed for players
// makes it one-handed; a character without a player keeps its type.
TEST_F(WeaponBaseTest, APlayersPickupOfAOneHandedTemplateForcesOneHand) {
  Entity* hand = Pivot("hand", Vector(0, 0, 0), Quat());
  Entity* player = Recorder("player");
  Entity* templ = Make("WeaponBase", "template", "Model");
  Kit().SetPropertyValue(templ, "m_tPlayerOneHanded", true);
  for (bool driven : {false, true}) {
    Entity* w = Weapon(driven ? "driven" : "npc", Vector(0, 0, 0));
    Kit().SetPropertyValue(w, "m_iWeaponType", 1);
    Kit().SendValues(w, "command_set_ref_model(entity)", EntityRef(templ));
    Pickup(w, Character("c", hand, driven ? player : nullptr), 0.0f);
    EXPECT_EQ(driven ? 0 : 1, Kit().Property<int32_t>(w, "m_iWeaponType"));
  }
}

// The looks: a held weapon shows its reference model's sheets in every
// viewport; a lying one in co-op glows in viewport 0, looks normal in 1 and
// keeps its look in 2; a detach glows in game mode 1 and looks normal in 2;
// the same model twice in a row copies once.
TEST_F(WeaponBaseTest, LooksFollowTheGameModeAndTheViewport) {
  Entity* res = Res(2, 2, 2);
  Entity* ref = LookModel("ref", {res}, "r", 8);
  Entity* glow = LookModel("glow", {res}, "g", 8);
  Entity* w = PhysicalModel("LookWeapon", "club", Vector(0, 0, 0));
  SetResources(w, {res});
  Kit().Property<ScriptList<EntityRef>>(w, "lookSheets").Resize(8);
  P(w, weaponbase::kGlowingModel) = EntityRef(glow);
  Kit().Send(w, "initialize_external");
  Frame(kDt);
  ASSERT_EQ(glow, P(w, weaponbase::kGlowingModel).Get().Get());
  Kit().SendValues(w, "command_set_ref_model(entity)", EntityRef(ref));
  const std::string normal = "r0 r1 r2 r3 r4 r5 r6 r7";
  const std::string glowing = "g0 g1 g2 g3 g4 g5 g6 g7";

  SetGameMode(kModeCoop);
  Viewport(w, 0);
  EXPECT_EQ(glowing, Sheets(w));
  EXPECT_EQ(8, Kit().Property<int32_t>(w, "lookSets"));
  Viewport(w, 0);
  EXPECT_EQ(8, Kit().Property<int32_t>(w, "lookSets")) << "the same model twice copies once";
  Viewport(w, 1);
  EXPECT_EQ(normal, Sheets(w));
  Viewport(w, 2);
  EXPECT_EQ(normal, Sheets(w));
  Viewport(w, 0);
  Viewport(w, 2);
  EXPECT_EQ(glowing, Sheets(w));

  Entity* hand = Pivot("hand", Vector(0, 1, 0), Quat());
  Pickup(w, Character("hero", hand), 0.0f);
  Frame(kDt);
  EXPECT_EQ(normal, Sheets(w)) << "attached";
  for (int32_t viewport : {0, 1, 2}) {
    Viewport(w, viewport);
    EXPECT_EQ(normal, Sheets(w)) << viewport;
  }
  SetGameMode(kModeBrannock);
  Viewport(w, 0);
  EXPECT_EQ(normal, Sheets(w)) << "a held weapon in any mode";

  struct Case {
    int32_t mode;
    std::string look;
  };
  const std::string cleared = "none none none none none none none none";
  for (const Case& c : {Case{kModeKorvane, glowing}, Case{kModeBrannock, normal}, Case{kModeCoop, cleared}}) {
    SCOPED_TRACE(c.mode);
    SetGameMode(c.mode);
    // Cleared sheets show whether the detach copies any.
    P(w, weaponbase::kSheetSourceModel) = EntityRef();
    Kit().Property<ScriptList<EntityRef>>(w, "lookSheets").Clear();
    Kit().Property<ScriptList<EntityRef>>(w, "lookSheets").Resize(8);
    Kit().Send(w, "command_detach(vector)", nullptr);
    for (int frame = 0; frame < 6; ++frame) Frame(kDt);
    EXPECT_FALSE(P(w, weaponbase::kAttached).Get());
    EXPECT_EQ(c.look, Sheets(w));
    Pickup(w, Character("again", hand), 0.0f);
    Frame(kDt);
    EXPECT_EQ(normal, Sheets(w));
  }
  SetGameMode(kModeKorvane);
  Kit().Send(w, "command_detach(vector)", nullptr);
  Frame(kDt);
  Frame(kDt);
  EXPECT_EQ(normal, Sheets(w)) << "the 0.1 s out of the holder's capsule keep the look";
}

// A sheet write that requests a state change stops the copying at once.
TEST_F(WeaponBaseTest, CopyingStopsWhenAStateChangeBecomesPending) {
  Entity* res = Res(1, 2, 3);
  Entity* ref = LookModel("ref", {res}, "r", 6);
  Entity* w = Weapon("club", Vector(0, 0, 0), "LookWeapon");
  SetResources(w, {res});
  Kit().Property<ScriptList<EntityRef>>(w, "lookSheets").Resize(6);
  Kit().SetPropertyValue(w, "lookEnterOnSet", 2);
  Kit().SendValues(w, "command_set_ref_model(entity)", EntityRef(ref));
  SetGameMode(kModeCoop);
  Viewport(w, 1);
  EXPECT_EQ(2, Kit().Property<int32_t>(w, "lookSets"));
  EXPECT_EQ("r0 r1 none none none none", Sheets(w));
}

// A glowing model with other model resources is cleared at initialisation.
TEST_F(WeaponBaseTest, AGlowingModelWithOtherResourcesIsCleared) {
  Entity* a = Res(1, 1, 1);
  Entity* b = Res(1, 1, 1);
  struct Case {
    std::vector<Entity*> own;
    std::vector<Entity*> glow;
    bool kept;
  };
  int n = 0;
  for (const Case& c : {Case{{a, b}, {a, b}, true}, Case{{a, b}, {a}, false}, Case{{a, b}, {a, a}, false},
                        Case{{a}, {b}, false}}) {
    SCOPED_TRACE(n);
    Entity* glow = LookModel("glow", c.glow, "g", 1);
    Entity* w = PhysicalModel("LookWeapon", ("w" + std::to_string(n++)).c_str(), Vector(0, 0, 0));
    SetResources(w, c.own);
    P(w, weaponbase::kGlowingModel) = EntityRef(glow);
    Kit().Send(w, "initialize_external");
    EXPECT_EQ(c.kept ? glow : nullptr, P(w, weaponbase::kGlowingModel).Get().Get());
  }
}

}  // namespace
}  // namespace weaponstest
