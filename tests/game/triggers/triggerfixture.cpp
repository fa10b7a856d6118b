/*
 * Gives each trigger test a fresh game kit with two script types made only for tests: a listener
 * that records and reacts to events, and a trigger action that kicks or kills before firing its
 * children. SetUp starts the kit, registers both types, makes the event control and watches fire
 * messages, so a test only builds nodes, sends messages or steps frames and compares the recorded
 * lines. Listener records pass through a file-level pointer, firings through a callback bound to
 * the fixture; both are valid only between SetUp and TearDown.
 */
#include "tests/game/triggers/triggerfixture.h"

#include <algorithm>

#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/triggers/triggeractionbase_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"

namespace triggertest {

namespace {

// Leads from the listener's script block, which has no fixture pointer, to the running test's
// m_heard. While it is null, events are still reacted to but not recorded.
Lines* g_heard = nullptr;

// --- The listener: records each event, then carries out its reactions.
struct TestListener : ScriptModule<TestListener> {};
// Four parallel lists: index r in all of them together describes one reaction. The handler takes
// its bound from testOn alone, so the lists must keep equal lengths.
const TestListener::Property<ScriptList<int32_t>> kOn{"testOn:list(integer)", nullptr, nullptr, 3};
const TestListener::Property<ScriptList<int32_t>> kWhat{"testWhat:list(integer)", nullptr, nullptr, 3};
const TestListener::Property<ScriptList<EntityRef>> kTarget{"testTarget:list(entity)", nullptr, nullptr, 3};
const TestListener::Property<ScriptList<int32_t>> kArgument{"testArgument:list(integer)", nullptr, nullptr, 3};

struct ListenerRoot : TestListener::Block<ListenerRoot> {
  // The event is recorded before any reaction runs, so lines caused by a reaction come after the
  // line of the event that set it off. With testOn 7, 9, 7, event 7 carries out entries 0 and 2,
  // in that order.
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float, EntityRef) {
    if (g_heard) g_heard->push_back(TriggerTest::NameOf(Self()) + " " + std::to_string(iEventId) + " " + TriggerTest::NameOf(eSender.Get()));
    for (int32_t r = 0; r < Property(kOn).Size(); ++r) {
      if (Property(kOn)[r].Get() != iEventId) continue;
      const int32_t what = Property(kWhat)[r].Get();
      const EntityRef target = Property(kTarget)[r].Get();
      const int32_t argument = Property(kArgument)[r].Get();
      if (what == kUnregisterFrom) {
        HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregisterGameEventListener, argument, target);
      } else if (what == kUnregisterEverywhere) {
        HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregister, target);
      } else if (what == kBroadcastEvent) {
        HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kBroadcastGameEvent, argument, EntityRef(Self()), 0, 0.0f,
                     EntityRef());
      }
    }
  }
};

// --- The kicking action.
struct KickAction : ScriptModule<KickAction, TriggerActionBase> {};
const KickAction::Property<EntityRef> kKick{"testKick:entity", nullptr, nullptr, 3};
const KickAction::Property<EntityRef> kKill{"testKill:entity", nullptr, nullptr, 3};
constexpr ScriptMessage<void()> kHold{"test_hold"};
constexpr ScriptMessage<void(EntityRef)> kKillPending{"command_kill_pending_action(eActivator:entity)"};
// The endless loop keeps the body from finishing, whatever ends a single wait, so the node stays
// in this state until it is told to enter another.
struct StateHold : KickAction::Block<StateHold> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};
struct KickRoot : KickAction::Block<KickRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Replaces the base action's handler, so it must send the child firing itself. The kill goes out
  // before the children fire, and neither kick nor kill looks at the enabled flag; only the child
  // firing does. Unset targets are skipped.
  void OnFireAction(EntityRef eActivator) {
    if (Property(kKick).Get().Get()) HANDLER_SEND(Property(kKick).Get(), kHold);
    if (Property(kKill).Get().Get()) HANDLER_SEND(Property(kKill).Get(), kKillPending, eActivator);
    // Then its children and aux action, as a derived action does.
    if (PropertyOf(Self(), kGlobalEnabledProperty).Get()) HANDLER_SEND(Self(), triggeractionbase::kFireChildActions, eActivator);
  }
  void OnHold() { HANDLER_ENTER_STATE(StateHold); }
};

}  // namespace

// A null entity and an entity without a name both give "null", so recorded lines cannot tell them
// apart.
std::string TriggerTest::NameOf(const Entity* e) { return e && e->GetName() ? e->GetName() : "null"; }

// Table tests call this again for each row, so all records and the frame counter restart here. A
// failed ASSERT leaves only this function; whoever calls it by hand has to test HasFatalFailure()
// afterwards.
void TriggerTest::SetUp() {
  m_heard.clear();
  m_fired.clear();
  m_firedFrames.clear();
  m_frame = 0;
  g_heard = &m_heard;
  m_kit.reset(new GameModuleKit());
  BeforeStart(*m_kit);
  ASSERT_TRUE(m_kit->Start());
  ASSERT_NE(nullptr, RegisterScriptModule<TestListener>(ScriptModuleHeader("TestListener", kListenerIndex).Base("Node"),
                                                        {RootBlock<ListenerRoot>(),
                                                         On<&ListenerRoot::OnGameEvent>(gameeventctrl::kGameEvent)}));
  // Override marks the entries that take the place of the parent's root block and fire handler;
  // the hold message and its state are additions.
  ASSERT_NE(nullptr, RegisterScriptModule<KickAction>(
                         ScriptModuleHeader("KickAction", kKickActionIndex).Base("Node").Parent("TriggerActionBase"),
                         {Override(RootBlock<KickRoot>()), Override(On<&KickRoot::OnFireAction>(triggeractionbase::kFireAction)),
                          On<&KickRoot::OnHold>(kHold), StateBlock<StateHold>("StateHold")}));
  m_events = m_kit->MakeGameEventCtrl("events");
  ASSERT_NE(nullptr, m_events);
  const uint32_t fire = ScriptMessageId(triggeractionbase::kFireAction.GetSignature());
  Kit().WatchDeliveries(
      {"TriggerActionBase"},
      [this, fire](const ScriptDelivery& delivery) {
        // The text and its frame are pushed together, so index i means the same firing in both
        // vectors. A test that reads both must not clear just one.
        if (delivery.messageId != fire) return;
        const Lines args = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
        m_fired.push_back(NameOf(delivery.target) + "(" + (args.empty() ? "?" : args[0]) + ")");
        m_firedFrames.push_back(m_frame);
      },
      true);
}

void TriggerTest::TearDown() {
  // The kit goes first, while g_heard and the record vectors still exist for anything delivered
  // during its destruction.
  m_kit.reset();
  g_heard = nullptr;
}

Entity* TriggerTest::Listener(const char* name) { return m_kit->Make("TestListener", name); }

// One push per list keeps the four in step. Reactions to the same event run in the order of the
// React calls.
void TriggerTest::React(Entity* listener, int32_t onEvent, Reaction what, Entity* target, int32_t argument) {
  Kit().Property<ScriptList<int32_t>>(listener, "testOn").PushBack(onEvent);
  Kit().Property<ScriptList<int32_t>>(listener, "testWhat").PushBack(static_cast<int32_t>(what));
  Kit().Property<ScriptList<EntityRef>>(listener, "testTarget").PushBack(EntityRef(target));
  Kit().Property<ScriptList<int32_t>>(listener, "testArgument").PushBack(argument);
}

Entity* TriggerTest::Make(const char* script, const char* name, Entity* parent) {
  Node* under = parent ? CastToNodeClass(parent) : m_kit->Scene();
  return script ? m_kit->Make(script, name, "Node", under) : m_kit->MakeNode("Node", name, under);
}

namespace {
// The next sibling is read after the child's subtree was served, so a handler must not delete the
// node it runs on.
void SendOverSubtree(ScriptKit& kit, Node* node, const char* message) {
  kit.Send(node, message);
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) SendOverSubtree(kit, child, message);
}
}  // namespace

// Two full passes, so the whole subtree has its local setup behind it before the first external
// one. Nodes added later get neither message.
void TriggerTest::Start(Entity* root) {
  Node* node = CastToNodeClass(root);
  ASSERT_NE(nullptr, node);
  SendOverSubtree(Kit(), node, "initialize_local");
  SendOverSubtree(Kit(), node, "initialize_external");
}

void TriggerTest::Step(float seconds) {
  // Counted before the kit steps: firings during the first Step carry frame 1, those sent before
  // it frame 0.
  ++m_frame;
  m_kit->Step(seconds);
}

Lines TriggerTest::Filter(Entity* entity, const std::vector<std::string>& names) {
  const std::vector<std::string> engine = {"name", "id", "typename", "script", "enabled", "worldPos"};
  ScriptFunctionLocal<ScriptList<ScriptPropertyInstance>> list;
  for (const std::string& name : names) {
    ScriptFunctionLocal<ScriptPropertyInstance> instance;
    instance.Get().propertyname() = ScriptText(name.c_str());
    instance.Get().engineproperty() = std::find(engine.begin(), engine.end(), name) != engine.end();
    instance.Get().enabled() = true;
    list.Get().PushBack(instance.Get());
  }
  // The hook edits the list in place, and the loop below reads the answers from that same list.
  // Control "slider" and caption "c1" on m_ndelaynumber0 give "m_ndelaynumber0 slider 'c1'".
  Kit().SendValues(entity, "FilterExposedProperties(list(propertyinstance))", list.Get());
  Lines shown;
  for (int32_t i = 0; i < list.Get().Size(); ++i) {
    const ScriptPropertyInstance p = list.Get()[i].Get();
    std::string line = p.propertyname().Get().CStr();
    if (!p.enabled().Get()) line += " hidden";
    if (p.readonly().Get()) line += " readonly";
    if (!p.control().Get().IsEmpty()) line += std::string(" ") + p.control().Get().CStr();
    if (!p.caption().Get().IsEmpty()) line += std::string(" '") + p.caption().Get().CStr() + "'";
    shown.push_back(line);
  }
  return shown;
}

void TriggerTest::Broadcast(int32_t event, Entity* sender) {
  Kit().SendValues(m_events, "command_broadcast_gameevent(integer,entity,integer,number,entity)", event, EntityRef(sender), 0,
                   0.0f, EntityRef());
}

void TriggerTest::SetGameMode(int32_t mode) {
  const auto& decl = projectlib::kGameMode;
  // Writes the mode straight into the library entity's property; no message is sent.
  PropertyRef<int32_t>(ProjectLib::GetLibraryEntity(), decl.GetModule(), decl.GetIndex()) = mode;
}

}  // namespace triggertest
