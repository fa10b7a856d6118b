// ScriptUpdateCtrl (265) and ScriptUpdateLib (0): the buckets of one frame
// in a frame log. Probes log their name when their task runs (their own
// pass, or the control's manual resume) and "<name>:update" on
// "command_update"; the kit's frame sends the scene's handler
// "preScriptUpdate", runs the engine's pass, then "postScriptUpdate".
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/characters/characterlib_qrx.h"
#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace scriptupdatetest {

// The probes append here and the tests read it, so the order of entries is the thing under test.
// SetUp and Frame() clear it, because Probe() steps the kit and the probes made so far log during
// that step too.
std::vector<std::string> g_frameLog;

struct BucketProbe : ScriptModule<BucketProbe> {};
// When set, the probe's next run registers this entity for manual resume in
// bucket `registerBucket`.
const BucketProbe::Property<EntityRef> kRegisterNext{"registerNext:entity", nullptr, nullptr};
// Read when registerNext is set, so a test can set the two properties in either order as long as
// no frame runs in between.
const BucketProbe::Property<int32_t> kRegisterBucket{"registerBucket:integer", "0", nullptr};
// Logs its name every time its task runs.
struct BucketProbeLoop : BucketProbe::Block<BucketProbeLoop> {
  // The name is logged before the registration is sent, so a probe that registers another one
  // stands ahead of it in the log.
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      g_frameLog.push_back(Self()->GetName());
      if (Property(kRegisterNext).Get().Get()) {
        // The control is reached through the library's reference, not through the fixture, and the
        // send happens inside the probe's own run. When the control is the one resuming this
        // probe, the registration therefore lands in the middle of its walk over the bucket.
        SCRIPT_SEND(PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl),
                    scriptupdatectrl::kRegisterManualResume, Property(kRegisterBucket).Get(), Property(kRegisterNext).Get());
        // Clearing the reference makes the request one-shot; otherwise the probe would send the
        // registration again on each later run.
        Property(kRegisterNext) = EntityRef();
      }
      // Gives control back until the next frame, which limits the loop to one log entry per
      // resume. Without it the loop would never return.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};
struct BucketProbeRoot : BucketProbe::Block<BucketProbeRoot> {
  void OnStart() { HANDLER_ENTER_STATE(BucketProbeLoop); }
  // The suffix keeps an update event apart from a run of the task, since a listener can log both
  // in one frame.
  void OnUpdate() { g_frameLog.push_back(std::string(Self()->GetName()) + ":update"); }
};

class ScriptUpdateTest : public ::testing::Test {
protected:
  // The kit has to be started before the probe type is registered and the control is made. The
  // control gets initialize_local before any probe exists, so the buckets and the library's
  // reference are in place when tests register entities. A failed ASSERT here keeps the test body
  // from running.
  void SetUp() override {
    g_frameLog.clear();
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, RegisterScriptModule<BucketProbe>(
                           ScriptModuleHeader("BucketProbe", 600).Base("Node"),
                           {RootBlock<BucketProbeRoot>(), On<&BucketProbeRoot::OnStart>(kStartMessage),
                            On<&BucketProbeRoot::OnUpdate>(kCommandUpdateMessage), StateBlock<BucketProbeLoop>("Loop")}));
    m_ctrl = m_kit->Make("ScriptUpdateCtrl", "control");
    ASSERT_NE(nullptr, m_ctrl);
    m_kit->Kit().Send(m_ctrl, "initialize_local");
  }
  // Returns a probe that is already past its start and waiting for a frame, so that its next log
  // entry comes from the frame under test. The step runs the whole scene, not just the new probe.
  Entity* Probe(const char* name) {
    Entity* probe = m_kit->Make("BucketProbe", name);
    m_kit->Kit().Send(probe, "start");  // its first run, before any registration
    m_kit->Step(0.02f);                 // the frame its first wait ends in
    return probe;
  }
  // The bucket goes to the control unchecked, so tests can also send numbers outside the lists,
  // such as -1 and 101. With on set to false the same pair is unregistered.
  void Resume(int32_t bucket, Entity* e, bool on = true) {
    m_kit->Kit().SendValues(m_ctrl, on ? "command_register_manual_resume(integer,entity)"
                                       : "command_unregister_manual_resume(integer,entity)",
                            bucket, EntityRef(e));
  }
  void Listen(int32_t bucket, Entity* e, bool on = true) {
    m_kit->Kit().SendValues(m_ctrl, on ? "command_register_update_event_listener(integer,entity)"
                                       : "command_unregister_update_event_listener(integer,entity)",
                            bucket, EntityRef(e));
  }
  // One frame's log.
  std::vector<std::string> Frame() {
    // Drops what the setup steps logged, so the result holds this one frame. The log is returned
    // by value and stays valid when a later call clears it.
    g_frameLog.clear();
    m_kit->Step(0.02f);
    return g_frameLog;
  }
  // Takes the property name of one of the control's two lists of lists. The bucket is used
  // directly as an index, so it must lie within 0 to 100.
  int32_t BucketSize(const char* list, int32_t bucket) {
    return m_kit->Kit().Property<ScriptList<ScriptList<EntityRef>>>(m_ctrl, list)[bucket].Get().Size();
  }
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_ctrl = nullptr;
};

using Log = std::vector<std::string>;

// The expected registration of module 265, which the Registration test checks. The default of 5
// for m_iLastPreUpdateBucket matters to the order tests as well: they count on buckets 0 to 5
// running before the engine's pass and 6 to 100 after it.
REGISTRATION_TABLE(265) {
  return {{"ScriptUpdateCtrl", 265, "Node", nullptr, false, false}, {{"m_iLastPreUpdateBucket", "integer", "5", nullptr, 3},
                               {"m_eManualResumeListList", "list(list(Entity))", nullptr, nullptr, 1},
                               {"m_eUpdateListenerListList", "list(list(Entity))", nullptr, nullptr, 1}}, {{"_root", EXPECT_ROOT, 3, {"i:integer", "i:integer", "i:integer", "i:integer",
                                                          "iordering:integer", "iordering:integer"}},
                               {"command_register_manual_resume(iOrdering:integer,e:entity)", EXPECT_HANDLER, 3,
                                {"iOrdering:integer", "e:Entity"}, 0},
                               {"command_unregister_manual_resume(iOrdering:integer,e:entity)", EXPECT_HANDLER, 3,
                                {"iOrdering:integer", "e:Entity"}, 0},
                               {"command_register_update_event_listener(iOrdering:integer,eListener:entity)",
                                EXPECT_HANDLER, 3, {"iOrdering:integer", "eListener:Entity"}, 0},
                               {"command_unregister_update_event_listener(iOrdering:integer,eListener:entity)",
                                EXPECT_HANDLER, 3, {"iOrdering:integer", "eListener:Entity"}, 0},
                               {"preScriptUpdate", EXPECT_HANDLER, 3, {}, 0},
                               {"postScriptUpdate", EXPECT_HANDLER, 3, {}, 0},
                               {"command_update", EXPECT_HANDLER, 3, {}, 0},
                               {"initialize_local", EXPECT_HANDLER, 3, {}, 0},
                               {"deinitialize", EXPECT_HANDLER, 3, {}, 0},
                               {"Update(iOrdering:integer)", EXPECT_FUNCTION, 1,
                                {"iOrdering:integer", "e:Entity", "i:integer", "i:integer"}}}};
}

REGISTRATION_TABLE(0) {
  return {{"ScriptUpdateLib", 0, "Node", nullptr, true, false}, {{"m_eScriptUpdateCtrl", "Entity", nullptr, nullptr, 3}}, {{"EntityListListExpand(eEntityList:list(list(entity)),iMinSize:integer)", EXPECT_FUNCTION,
                                3, {"eEntityList:list(list(Entity))", "iMinSize:integer", "iexpand:integer",
                                    "dummylist:list(Entity)"}},
                               {"_root", EXPECT_ROOT, 3, {}}}};
}

// The check returns a list of strings, so comparing it with an empty vector makes a failure print
// what was found instead of a bare false.
TEST_F(ScriptUpdateTest, Registration) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(265));
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegisteredModule(0));
}

TEST_F(ScriptUpdateTest, InitialisationMakesTheHandlerAnd101Buckets) {
  EXPECT_EQ(m_ctrl, m_kit->Scene()->GetScriptUpdateHandler());
  EXPECT_EQ(m_ctrl, m_kit->Kit().Property<Entity*>(m_kit->Library(0), "m_eScriptUpdateCtrl"));
  // A size of 101 makes 0 to 100 the valid bucket numbers; other tests use 100 as the last bucket
  // and 101 as the first one outside.
  EXPECT_EQ(101, m_kit->Kit().Property<ScriptList<ScriptList<EntityRef>>>(m_ctrl, "m_eManualResumeListList").Size());
  EXPECT_EQ(101, m_kit->Kit().Property<ScriptList<ScriptList<EntityRef>>>(m_ctrl, "m_eUpdateListenerListList").Size());
  m_kit->Kit().Send(m_ctrl, "deinitialize");
  EXPECT_EQ(nullptr, m_kit->Scene()->GetScriptUpdateHandler());
  // Deinitialising takes the control off the scene but leaves the library's reference to it in
  // place, unlike the scene's handler, which becomes null.
  EXPECT_EQ(m_ctrl, m_kit->Kit().Property<Entity*>(m_kit->Library(0), "m_eScriptUpdateCtrl"));
}

TEST_F(ScriptUpdateTest, BucketsRunAroundTheEnginePassBySplit) {
  Entity* a = Probe("a");
  Entity* b = Probe("b");
  Entity* c = Probe("c");
  Entity* d = Probe("d");
  Probe("engine");
  Entity* listener = Probe("l");
  Resume(0, a);
  Resume(5, b);
  Resume(6, c);
  Resume(100, d);
  Listen(3, listener);
  // Registering for manual resume turns runScript off. That takes the entity out of the engine's
  // pass, where it would otherwise run a second time in the same frame.
  EXPECT_FALSE(m_kit->Kit().Property<bool>(a, "runScript"));
  // With the default split of 5, buckets 0, 3 and 5 give a, l:update and b before the engine's
  // pass. That pass runs engine and also l, since listening does not turn off a task of its own.
  // Buckets 6 and 100 follow with c and d.
  EXPECT_EQ((Log{"a", "l:update", "b", "engine", "l", "c", "d"}), Frame());
  m_kit->Kit().SetPropertyValue(m_ctrl, "m_iLastPreUpdateBucket", 100);
  EXPECT_EQ((Log{"a", "l:update", "b", "c", "d", "engine", "l"}), Frame());
  // No bucket number is as low as -1, so the pass before the engine's serves nothing and all
  // buckets run after it, still in ascending order.
  m_kit->Kit().SetPropertyValue(m_ctrl, "m_iLastPreUpdateBucket", -1);
  EXPECT_EQ((Log{"engine", "l", "a", "l:update", "b", "c", "d"}), Frame());
}

TEST_F(ScriptUpdateTest, ManualResumeInOneAndZeroRunsZeroOneTheEnginePassThenSix) {
  Entity* one = Probe("one");
  Entity* zero = Probe("zero");
  Entity* six = Probe("six");
  Probe("engine");
  // Registered in the order 6, 1, 0, so the expected log can come from the bucket numbers but not
  // from the order of registration.
  Resume(6, six);
  Resume(1, one);
  Resume(0, zero);
  EXPECT_EQ((Log{"zero", "one", "engine", "six"}), Frame());
  // A duplicate is ignored; unregistering gives the entity back to the engine's pass.
  Resume(1, one);
  EXPECT_EQ(1, BucketSize("m_eManualResumeListList", 1));
  Resume(1, one, false);
  EXPECT_TRUE(m_kit->Kit().Property<bool>(one, "runScript"));
  EXPECT_EQ(0, BucketSize("m_eManualResumeListList", 1));
  const Log frame = Frame();
  // Entity one is now back in the engine's pass together with engine. Their order there is left
  // open: the checks fix zero at the front, six at the back and four entries in all.
  EXPECT_EQ("zero", frame.front());
  EXPECT_EQ("six", frame.back());
  EXPECT_EQ(4u, frame.size());
}

TEST_F(ScriptUpdateTest, ListenersGetOneUpdatePerRegistration) {
  Entity* twice = Probe("twice");
  Entity* split = Probe("split");
  Listen(2, twice);
  Listen(2, twice);
  Listen(1, split);
  Listen(6, split);
  g_frameLog.clear();
  m_kit->Step(0.02f);
  // The second registration in bucket 2 adds nothing, so twice hears one update. Entity split sits
  // in buckets 1 and 6, one on either side of the engine's pass, and hears two.
  EXPECT_EQ(1, std::count(g_frameLog.begin(), g_frameLog.end(), "twice:update"));
  EXPECT_EQ(2, std::count(g_frameLog.begin(), g_frameLog.end(), "split:update"));
  Listen(6, split, false);
  Listen(9, split, false);  // not registered there: no change
  // Unregistering works on the named bucket alone: the entry in bucket 1 survives the removals
  // sent for 6 and 9.
  EXPECT_EQ(1, BucketSize("m_eUpdateListenerListList", 1));
  EXPECT_EQ(0, BucketSize("m_eUpdateListenerListList", 6));
}

TEST_F(ScriptUpdateTest, WhilePausedOnlyRealTimeObjectsAreServed) {
  Entity* game = Probe("game");
  Entity* real = Probe("real");
  Entity* gameListener = Probe("gl");
  Entity* realListener = Probe("rl");
  m_kit->Kit().SetPropertyValue(real, "useRealtime", true);
  m_kit->Kit().SetPropertyValue(realListener, "useRealtime", true);
  // The manual resumes are in bucket 1, before the engine's pass, and the listeners in bucket 7,
  // after it, so the pause rule is checked in both passes. Entries are counted because the
  // listeners' own tasks may log as well.
  Resume(1, game);
  Resume(1, real);
  Listen(7, gameListener);
  Listen(7, realListener);
  m_kit->SetTimeMultiplier(0.0f);
  const Log paused = Frame();
  EXPECT_EQ(0, std::count(paused.begin(), paused.end(), "game"));
  EXPECT_EQ(0, std::count(paused.begin(), paused.end(), "gl:update"));
  EXPECT_EQ(1, std::count(paused.begin(), paused.end(), "real"));
  EXPECT_EQ(1, std::count(paused.begin(), paused.end(), "rl:update"));
  m_kit->SetTimeMultiplier(1.0f);
  // The registrations outlive the pause: once the multiplier is 1 again, the game-time entities
  // are served without being registered anew.
  const Log running = Frame();
  EXPECT_EQ(1, std::count(running.begin(), running.end(), "game"));
  EXPECT_EQ(1, std::count(running.begin(), running.end(), "gl:update"));
}

TEST_F(ScriptUpdateTest, UnregisteringAStrangerGivesItTheEnginePassBack) {
  Entity* stranger = Probe("stranger");
  m_kit->Kit().SetPropertyValue(stranger, "runScript", false);
  // With runScript off and no bucket holding it, nothing resumes the probe, so the frame logs
  // nothing.
  EXPECT_EQ(Log{}, Frame());
  // The entity was in no bucket, yet unregistering still turns runScript on, so the engine's pass
  // runs it in the next frame.
  Resume(4, stranger, false);
  EXPECT_TRUE(m_kit->Kit().Property<bool>(stranger, "runScript"));
  EXPECT_EQ(Log{"stranger"}, Frame());
}

TEST_F(ScriptUpdateTest, AnEntityAppendedToTheBucketBeingWalkedRunsThatFrame) {
  Entity* first = Probe("first");
  Entity* late = Probe("late");
  Resume(3, first);
  m_kit->Kit().SetPropertyValue(first, "registerNext", EntityRef(late));
  m_kit->Kit().SetPropertyValue(first, "registerBucket", 3);
  // While bucket 3 is walked, first runs and appends late behind itself, and the walk reaches the
  // new entry. Late appears once because the registration turned its runScript off before the
  // engine's pass came round.
  EXPECT_EQ((Log{"first", "late"}), Frame());
  EXPECT_EQ(2, BucketSize("m_eManualResumeListList", 3));
}

TEST_F(ScriptUpdateTest, BucketsOutsideTheListsAndGoneEntitiesAreLeftOut) {
  Entity* probe = Probe("probe");
  Entity* gone = Probe("gone");
  Resume(101, probe);
  Resume(-1, probe);
  Listen(101, probe);
  // A refused registration must leave runScript on. Otherwise the probe would be in no bucket and
  // out of the engine's pass too, and would stop running.
  EXPECT_TRUE(m_kit->Kit().Property<bool>(probe, "runScript"));
  Resume(2, gone);
  Listen(2, gone);
  Resume(2, probe);
  m_kit->Kit().DeleteEntity(gone);
  // The deleted entity stood ahead of probe in bucket 2. The walk passes over it, still reaches
  // probe, and removes the dead entry, which leaves sizes of 1 and 0.
  EXPECT_EQ(Log{"probe"}, Frame());
  EXPECT_EQ(1, BucketSize("m_eManualResumeListList", 2));
  EXPECT_EQ(0, BucketSize("m_eUpdateListenerListList", 2));
}

TEST_F(ScriptUpdateTest, ThePrePassResetsThePlayableUpdateCount) {
  Entity* library = m_kit->Library(26);
  // Starts from a value other than zero so that the reset during the frame can be seen.
  m_kit->Kit().SetPropertyValue(library, "g_iPlayableUpdateCount", 2);
  m_kit->Step(0.02f);
  EXPECT_EQ(0, m_kit->Kit().Property<int32_t>(library, "g_iPlayableUpdateCount"));
}

}  // namespace scriptupdatetest
