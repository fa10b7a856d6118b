/*
 * Starts a game module kit for each test and builds a controller with its data node in it, then
 * offers short helpers for wiring up an animation graph by hand. Graph nodes are made first and
 * joined afterwards by writing the same properties and lists that the controller code reads,
 * without sending the nodes their start messages. Bank and page helpers put a chosen playing state
 * in place, and CallLib runs a library member directly on it. The kit must exist and be started
 * before a node is made, which SetUp sees to.
 */
#pragma once
// A controller with its data node over the written animation graph (what
// reaches the written visualisation controller is logged), and the helpers
// the animation control tests build graphs and pages with.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/libraries/librarycalls.h"
#include "tests/support/animationdoubles.h"
#include "tests/support/gamekit.h"

class AnimationFixture : public ::testing::Test {
public:
  static const int kAnimationLib = 20;
  static const uint32_t kValueListId = 0x4f5e6f98u;

  // The order matters: the doubles are cleared before a new kit exists, modules are registered
  // before Start, and nodes are made after it. A failed ASSERT leaves SetUp early, with m_ctrl or
  // m_data still null.
  void SetUp() override {
    animationdoubles::ClearAll();
    m_kit.reset(new GameModuleKit());
    animationdoubles::WatchVisualisation(*m_kit);
    RegisterExtraModules();
    ASSERT_TRUE(m_kit->Start());
    m_ctrl = MakeController(ControllerScript(), "ctrl");
    ASSERT_NE(nullptr, m_ctrl);
    m_data = Child(m_ctrl);
  }
  void TearDown() override { m_kit.reset(); }

  // A derived fixture registers its own modules here (before Start).
  virtual void RegisterExtraModules() {}
  // Overridden by a fixture that wants SetUp to build another controller type.
  virtual const char* ControllerScript() const { return "AnimationCtrl"; }

  ScriptKit& Kit() { return m_kit->Kit(); }
  GameModuleKit& Game() { return *m_kit; }

  // A controller node with its data child "AnimationData", both initialised.
  Entity* MakeController(const char* script, const char* name, const char* dataScript = "AnimationData") {
    Entity* ctrl = m_kit->Make(script, name);
    if (!ctrl) return nullptr;
    Entity* data = m_kit->Make(dataScript, "AnimationData", "Node", CastToNodeClass(ctrl));
    if (!data) return nullptr;
    // The data node is started first, so it is ready by the time the controller's own start runs.
    Kit().Send(data, "initialize_local");
    Kit().Send(ctrl, "initialize_local");
    return ctrl;
  }
  Entity* Child(Entity* ctrl) { return Kit().Property<EntityRef>(ctrl, "m_eanimationdata").Get(); }

  Entity* Node(const char* script, const char* name) { return m_kit->Make(script, name); }
  Entity* State(const char* name, Entity* group = nullptr) {
    Entity* s = Node("AnimationState", name);
    if (group) Link(s, group);
    return s;
  }
  Entity* Group(const char* name, Entity* group = nullptr) {
    Entity* g = Node("AnimationStateGroup", name);
    if (group) Link(g, group);
    return g;
  }
  // s joins group g (its enclosing group and g's member list).
  void Link(Entity* s, Entity* g) {
    // Membership is stored on both sides, so both writes are needed: the state points to its
    // group, and the group lists the state.
    Set(s, "m_eAnimStateGroup", g);
    List(g, "m_eStatesAndGroupsList").PushBack(EntityRef(s));
  }
  Entity* Transition(const char* name, Entity* from, Entity* to, bool fallback = false) {
    Entity* t = Node("AnimationTransition", name);
    Set(t, "m_eToState", to);
    Set(t, "m_tFallback", fallback);
    // The source state owns the order: transitions are listed in the order in which a test makes
    // them.
    List(from, "m_eTransitionList").PushBack(EntityRef(t));
    return t;
  }
  Entity* Criterion(const char* name, int32_t kind) {
    Entity* c = Node("AnimationCriteria", name);
    Set(c, "m_ianimationcriteria", kind);
    return c;
  }
  // A criterion that is met or not (VALUE of value 1, 0 at start, against
  // [0, 1) or [1, 2)).
  Entity* Fixed(const char* name, bool met) {
    Entity* c = Criterion(name, 0);
    // The value is 0 at the start, so [0, 1) contains it and the criterion is met, while [1, 2)
    // does not and it fails.
    Set(c, "m_ianimationvalue", 1);
    Set(c, "m_nintervalmin", met ? 0.0f : 1.0f);
    Set(c, "m_nintervalmax", met ? 1.0f : 2.0f);
    return c;
  }

  template <typename T>
  void Set(Entity* e, const char* name, const T& value) {
    Kit().SetPropertyValue(e, name, value);
  }
  // Chosen over the template for a plain Entity pointer, so that the value is wrapped in an
  // EntityRef, the type entity properties hold.
  void Set(Entity* e, const char* name, Entity* value) { Kit().SetPropertyValue(e, name, EntityRef(value)); }
  template <typename T>
  T Get(Entity* e, const char* name) {
    return Kit().Property<T>(e, name);
  }
  ScriptList<EntityRef> List(Entity* e, const char* name) { return Kit().Property<ScriptList<EntityRef>>(e, name); }
  EntityRef Chosen(Entity* node) { return NamedPropertyRef<EntityRef>(node, animationdoubles::kChosenStateId, true).Get(); }
  void SetChosen(Entity* node, Entity* state) {
    NamedPropertyRef<EntityRef>(node, animationdoubles::kChosenStateId, true) = EntityRef(state);
  }

  ScriptList<BankStruct> Banks(Entity* ctrl) { return Kit().Property<ScriptList<BankStruct>>(ctrl, "m_bankstructlist"); }
  BankStruct Bank(int index, Entity* ctrl = nullptr) { return Banks(ctrl ? ctrl : m_ctrl)[index].Get(); }
  // Appends a page playing state to bank index.
  void AddPage(int index, Entity* state, float playPos = 0.0f, float playedTime = 0.0f, Entity* ctrl = nullptr) {
    // The page is a local of this call and is handed to the bank's list by PushBack. The bank at
    // index must already exist.
    ScriptFunctionLocal<PageStruct> page;
    page->eState() = EntityRef(state);
    page->nPlayPos() = playPos;
    page->nPlayedTime() = playedTime;
    Bank(index, ctrl).PageStructList().Get().PushBack(page.Get());
  }

  ScriptList<float> Values(Entity* data = nullptr) {
    return NamedPropertyRef<ScriptList<float>>(data ? data : m_data, kValueListId, true).Get();
  }
  ScriptList<int32_t> Ints(const char* name, Entity* data = nullptr) {
    return Kit().Property<ScriptList<int32_t>>(data ? data : m_data, name);
  }

  // AnimationLib's member at index with the arguments; R's result.
  template <typename R, typename... A>
  R CallLib(int member, const A&... args) {
    // The arguments go in and the result comes back through the same cells. For a void R nothing
    // is read back.
    ValueCell cells[32] = {};
    EXPECT_TRUE(CallLibraryMember<R>(cells, kAnimationLib, member, args...));
    if constexpr (!std::is_void<R>::value) return CellTraits<R>::Read(cells);
  }
  bool CriteriaMet(Entity* crit, BankStruct bank) {
    return CallLib<bool>(1, EntityRef(crit), EntityRef(m_ctrl), bank);
  }

  std::unique_ptr<GameModuleKit> m_kit;
  // Both are set by SetUp, anew for each test, and stay null if it stops early.
  Entity* m_ctrl = nullptr;
  Entity* m_data = nullptr;
};
