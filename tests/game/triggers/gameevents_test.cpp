// GameEventCtrl (37) and GameEventLib (5): registrations, removals, the
// flush, broadcasts and the debug broadcast, as one table of scripted runs
// over recording listeners (A, B, C, D, X, Z; S sends). Among them the
// broadcasts that nest: an inner broadcast keeps the outer one's delivery
// state, and no listener removed during a delivery is messaged by it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "kernel/script/entity/entity.h"
#include "tests/game/triggers/triggerfixture.h"

namespace triggertest {
namespace {

// Runs scripted cases against the event control, checking what recording listeners hear, in which
// order, and which registrations remain. Each step is a line of words that Run turns into one
// message to the control, a check of its event ids, or a reaction for a listener to play when it
// hears an event. Those reactions act inside a delivery, which is how the cases nest broadcasts
// and remove listeners midway. Each case gets a freshly built fixture, so neither registrations
// nor reactions carry over to the next.
struct EventCase {
  const char* name;
  std::vector<std::string> steps;
  Lines heard;
  // What the control holds at the end (after a flush).
  Lines registered;
};

// The listener and sender pointers are valid for one case only: SetUp fills them again each time
// the test loop rebuilds the fixture.
class GameEventsTest : public TriggerTest {
protected:
  void SetUp() override {
    TriggerTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the listeners would be made on a half-built fixture.
    ASSERT_FALSE(HasFatalFailure());
    for (const char* name : {"A", "B", "C", "D", "X", "Z"}) m_listeners[name] = Listener(name);
    m_sender = Group("S");
  }
  // An unknown name fails the test without stopping it; the map lookup then adds a null entry and
  // returns null.
  Entity* L(const std::string& name) {
    EXPECT_TRUE(m_listeners.count(name)) << name;
    return m_listeners[name];
  }
  // Keeps the control's own order, so a case can tell 100 200 from 200 100 and see that an event
  // registered again moved to the end.
  std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    const ScriptList<int32_t> list = Kit().Property<ScriptList<int32_t>>(m_events, "lEventIds");
    for (int32_t i = 0; i < list.Size(); ++i) ids.push_back(list[i].Get());
    return ids;
  }
  // One step of a case (see the table).
  void Run(const std::string& step) {
    // In "A reg 100" the first word is the listener and the second the verb; in "broadcast 100"
    // the second is already the number, and a bare "ids" leaves it empty.
    std::istringstream in(step);
    std::string first, verb;
    in >> first >> verb;
    if (first == "flush") {
      Kit().Send(m_events, "command_flush");
    } else if (first == "broadcast") {
      // std::stoi throws when the number is missing, unlike the stream reads below, which leave 0.
      Broadcast(std::stoi(verb), m_sender);
    } else if (first == "debug") {
      // The debug message carries no arguments, so the event id has to be in the property before
      // it is sent.
      Kit().SetPropertyValue(m_events, "iDebugEvent", std::stoi(verb));
      Kit().Send(m_events, "command_debug_broadcast");
    } else if (first == "ids") {
      std::vector<int32_t> expected;
      // The clear ends the loop: a read at the end of the stream leaves the string untouched, so
      // the last id would otherwise repeat forever. "ids 200 100" expects {200, 100}, and a bare
      // "ids" expects an empty list.
      for (std::string id = verb; !id.empty(); id.clear(), in >> id) expected.push_back(std::stoi(id));
      EXPECT_EQ(expected, Ids()) << step;
    } else if (verb == "reg") {
      int32_t event = 0;
      in >> event;
      Kit().SendValues(m_events, "command_register_gameevent_listener(integer,entity)", event, EntityRef(L(first)));
    } else if (verb == "all") {
      Kit().SendValues(m_events, "command_register_gameevents_listener(entity)", EntityRef(L(first)));
    } else if (verb == "unreg") {
      int32_t event = 0;
      in >> event;
      Kit().SendValues(m_events, "command_unregister_gameevent_listener(integer,entity)", event, EntityRef(L(first)));
    } else if (verb == "unregister") {
      // Takes no event id: it covers the listener's place in every event's list and in the
      // every-event list.
      Kit().SendValues(m_events, "command_unregister(entity)", EntityRef(L(first)));
    } else if (verb == "on") {
      // Only prepares a reaction; nothing is sent to the control until the listener hears the
      // event. "C on 100 unreg D 100" gives event 100, target D and from 100.
      int32_t event = 0;
      std::string what, target;
      in >> event >> what;
      if (what == "unreg") {
        int32_t from = 0;
        in >> target >> from;
        React(L(first), event, kUnregisterFrom, L(target), from);
      } else if (what == "unregister") {
        in >> target;
        React(L(first), event, kUnregisterEverywhere, L(target));
      } else {
        // Any other word lands here as a broadcast, so a new kind of reaction needs its own branch
        // above. The reacting listener is the sender, hence "X 200 C" when C broadcasts 200.
        int32_t inner = 0;
        in >> inner;
        React(L(first), event, kBroadcastEvent, nullptr, inner);
      }
    } else {
      // Not fatal: the case's remaining steps still run.
      ADD_FAILURE() << "unknown step " << step;
    }
  }

  std::map<std::string, Entity*> m_listeners;
  Entity* m_sender = nullptr;
};

TEST_F(GameEventsTest, RegistrationsRemovalsAndBroadcasts) {
  // A heard line reads listener, event, sender; a registered line reads event, listener, with the
  // every-event listeners last. Reactions of one listener to one event play in the order given. In
  // the last case B removes itself before broadcasting 100 again, so the inner delivery skips B
  // and reaches C ("C 100 B"), which removes D; the outer one then reaches C ("C 100 S") and skips
  // D, leaving only "100 C".
  const EventCase cases[] = {
      {"a registration takes effect by the next broadcast", {"A reg 100", "broadcast 100"}, {"A 100 S"}, {"100 A"}},
      {"registering twice delivers once", {"A reg 100", "A reg 100", "flush", "A reg 100", "broadcast 100"}, {"A 100 S"}, {"100 A"}},
      {"an event and every event: twice, the event's list first",
       {"B all", "A reg 100", "A all", "broadcast 100"},
       {"A 100 S", "B 100 S", "A 100 S"},
       {"100 A", "all B", "all A"}},
      {"listeners hear in registration order; an event nobody listens for reaches every-event listeners",
       {"C reg 100", "B reg 100", "D reg 100", "Z all", "broadcast 100", "broadcast 300"},
       {"C 100 S", "B 100 S", "D 100 S", "Z 100 S", "Z 300 S"},
       {"100 C", "100 B", "100 D", "all Z"}},
      {"C unregisters D during the delivery: D hears nothing and is gone",
       {"B reg 100", "C reg 100", "D reg 100", "C on 100 unreg D 100", "broadcast 100"},
       {"B 100 S", "C 100 S"},
       {"100 B", "100 C"}},
      {"C unregisters B during the delivery: B is gone after it",
       {"B reg 100", "C reg 100", "D reg 100", "C on 100 unreg B 100", "broadcast 100", "broadcast 100"},
       {"B 100 S", "C 100 S", "D 100 S", "C 100 S", "D 100 S"},
       {"100 C", "100 D"}},
      {"C removes D everywhere during the delivery: neither of D's places is messaged",
       {"B reg 100", "C reg 100", "D reg 100", "D all", "C on 100 unregister D", "broadcast 100"},
       {"B 100 S", "C 100 S"},
       {"100 B", "100 C"}},
      {"an every-event listener removed during the delivery hears nothing more",
       {"B reg 100", "Z all", "A all", "B on 100 unregister A", "broadcast 100"},
       {"B 100 S", "Z 100 S"},
       {"100 B", "all Z"}},
      {"the last listener removed outside a broadcast takes its entry; a new one comes at the end",
       {"A reg 100", "B reg 200", "flush", "ids 100 200", "A unreg 100", "ids 200", "A reg 100", "flush", "ids 200 100"},
       {},
       {"200 B", "100 A"}},
      {"command_unregister leaves the emptied entry until the next broadcast of its event",
       {"A reg 100", "A reg 200", "flush", "A unregister", "ids 100 200", "broadcast 200", "ids 100", "broadcast 100", "ids"},
       {},
       {}},
      {"removing a stranger, or from an event without an entry, changes nothing",
       {"A reg 100", "flush", "B unreg 100", "A unreg 300", "B unregister", "broadcast 100"},
       {"A 100 S"},
       {"100 A"}},
      {"the debug broadcast of 0 reaches the listeners of 0 and of every event, from the control",
       {"A reg 0", "B all", "C reg 100", "debug 0"},
       {"A 0 events", "B 0 events"},
       {"0 A", "100 C", "all B"}},
      // The queues.
      {"a registration queued before command_unregister goes with it",
       {"A reg 100", "A all", "A unregister", "broadcast 100"},
       {},
       {}},
      {"a removal from another event keeps the queued registration",
       {"A reg 100", "A unreg 200", "broadcast 100"},
       {"A 100 S"},
       {"100 A"}},
      {"a removal from the same event takes the queued registration back",
       {"A reg 100", "A unreg 100", "broadcast 100"},
       {},
       {}},
      // Broadcasts started inside a listener's handler.
      {"an inner broadcast keeps the outer one's skips",
       {"B reg 100", "C reg 100", "D reg 100", "X reg 200", "C on 100 unreg D 100", "C on 100 broadcast 200", "broadcast 100"},
       {"B 100 S", "C 100 S", "X 200 C"},
       {"100 B", "100 C", "200 X"}},
      {"an inner broadcast's listener removes an outer listener already messaged: the rest still hear",
       {"B reg 100", "C reg 100", "D reg 100", "X reg 200", "C on 100 broadcast 200", "X on 200 unreg B 100", "broadcast 100"},
       {"B 100 S", "C 100 S", "X 200 C", "D 100 S"},
       {"100 C", "100 D", "200 X"}},
      {"an inner broadcast's listener removes an outer listener not messaged yet: it hears nothing",
       {"B reg 100", "C reg 100", "D reg 100", "X reg 200", "C on 100 broadcast 200", "X on 200 unreg D 100", "broadcast 100"},
       {"B 100 S", "C 100 S", "X 200 C"},
       {"100 B", "100 C", "200 X"}},
      {"an inner broadcast's listener empties another event's list: the outer list stays in place",
       {"X reg 50", "B reg 100", "C reg 100", "D reg 100", "A reg 200", "C on 100 broadcast 200", "A on 200 unreg X 50",
        "broadcast 100"},
       {"B 100 S", "C 100 S", "A 200 C", "D 100 S"},
       {"100 B", "100 C", "100 D", "200 A"}},
      {"an inner broadcast removes an every-event listener the outer one has not reached",
       {"B reg 100", "Z all", "X reg 200", "B on 100 broadcast 200", "X on 200 unregister Z", "broadcast 100"},
       {"B 100 S", "X 200 B"},
       {"100 B", "200 X"}},
      {"the same event broadcast inside its own delivery, with a removal in each",
       {"B reg 100", "C reg 100", "D reg 100", "B on 100 unreg B 100", "B on 100 broadcast 100", "C on 100 unreg D 100",
        "broadcast 100"},
       {"B 100 S", "C 100 B", "C 100 S"},
       {"100 C"}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp before the test body and runs TearDown after it, so
    // tearing down first keeps the calls paired.
    TearDown();
    SetUp();
    // Returns from the whole test, not just this case, when the fixture could not be rebuilt.
    ASSERT_FALSE(HasFatalFailure());
    for (const std::string& step : c.steps) Run(step);
    EXPECT_EQ(c.heard, Heard());
    // The comparison covers order and repeats, so a listener registered twice for one event would
    // show up as an extra line.
    EXPECT_EQ(c.registered, m_kit->GameEventRegistrations(m_events));
    // No broadcast is left under way.
    EXPECT_FALSE(Kit().Property<bool>(m_events, "tBroadcasting"));
  }
}

}  // namespace
}  // namespace triggertest
