// The engine's life-cycle messages as game modules declare them: a module
// that handles all of them registers (its kinds agree with the registered
// signatures) and receives each; "ResumeScript" runs another entity's task.
#include <gtest/gtest.h>

#include "game/common/enginemessages.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/scriptkit.h"

namespace enginemessages_test {

// The properties are the link between the module and its tests: the handlers write what they saw
// into them and the tests read them by name through the kit.
struct LifeProbe : ScriptModule<LifeProbe> {};
const LifeProbe::Property<int32_t> kSeen{"lifeSeen:integer", "0", nullptr};
// Starts at -1 so that the 0 stored for an empty list proves that OnFilter ran.
const LifeProbe::Property<int32_t> kListed{"lifeListed:integer", "-1", nullptr};
const LifeProbe::Property<int32_t> kPasses{"lifePasses:integer", "0", nullptr};
const LifeProbe::Property<EntityRef> kOther{"lifeOther:entity", nullptr, nullptr};

constexpr ScriptMessage<void()> kSleep{"LifeSleep"};
constexpr ScriptMessage<void()> kResumeOther{"LifeResumeOther"};

// Declared ahead because OnSleep in LifeRoot names the state before its definition.
struct LifeSleeping;

struct LifeRoot : LifeProbe::Block<LifeRoot> {
  // Each life-cycle handler sets one bit, 0 to 7, so the value tells which of them ran but not how
  // often or in what order.
  void Saw(int bit) { Property(kSeen) = Property(kSeen) | (1 << bit); }
  void OnConstruct() { Saw(0); }
  void OnInitializeLocal() { Saw(1); }
  void OnInitializeExternal() { Saw(2); }
  void OnDeinitialize() { Saw(3); }
  void OnStopModeBegin() { Saw(4); }
  void OnStopModeUpdate() { Saw(5); }
  void OnFilter(ScriptList<ScriptPropertyInstance> list) {
    Saw(6);
    Property(kListed) = list.Size();
  }
  void OnUpdate() { Saw(7); }
  void OnSleep() { HANDLER_ENTER_STATE(LifeSleeping); }
  // The receiver is the entity held in lifeOther, so a test sets that property before it sends
  // LifeResumeOther.
  void OnResumeOther() { HANDLER_SEND(Property(kOther), kResumeScriptMessage); }
};

struct LifeSleeping : LifeProbe::Block<LifeSleeping> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      // Counted before the wait, so entering the state gives 1 at once and a further pass needs
      // the 10 seconds to be over.
      Property(kPasses) += 1;
      SCRIPT_WAIT(10.0f);
    }
    SCRIPT_END;
  }
};

Script* RegisterLifeProbe(int index) {
  return RegisterScriptModule<LifeProbe>(ScriptModuleHeader("LifeProbe", index).Base("Entity"),
                                         {
                                             RootBlock<LifeRoot>(),
                                             On<&LifeRoot::OnConstruct>(kScriptConstructMessage),
                                             On<&LifeRoot::OnInitializeLocal>(kInitializeLocalMessage),
                                             On<&LifeRoot::OnInitializeExternal>(kInitializeExternalMessage),
                                             On<&LifeRoot::OnDeinitialize>(kDeinitializeMessage),
                                             On<&LifeRoot::OnStopModeBegin>(kStopModeBeginMessage),
                                             On<&LifeRoot::OnStopModeUpdate>(kStopModeUpdateMessage),
                                             On<&LifeRoot::OnFilter>(kFilterExposedPropertiesMessage),
                                             On<&LifeRoot::OnUpdate>(kCommandUpdateMessage),
                                             On<&LifeRoot::OnSleep>(kSleep),
                                             On<&LifeRoot::OnResumeOther>(kResumeOther),
                                             StateBlock<LifeSleeping>("LifeSleeping"),
                                         });
}

TEST(EngineMessagesTest, AModuleReceivesEveryLifeCycleMessage) {
  ScriptKit kit;
  ASSERT_NE(RegisterLifeProbe(0), nullptr);
  Entity* probe = kit.CreateEntity("LifeProbe");
  ASSERT_NE(probe, nullptr);
  // "script_construct" came with the script data.
  EXPECT_EQ(kit.Property<int32_t>(probe, "lifeSeen"), 1);
  // These six set bits 1 to 5 and 7. With bit 0 from construction that makes 0xBF, and the filter
  // message below adds 0x40 to reach 0xFF.
  for (const char* signature : {"initialize_local", "initialize_external", "deinitialize", "stopmode_begin",
                                "StopModeUpdate", "command_update"}) {
    EXPECT_TRUE(kit.Send(probe, signature)) << signature;
  }
  // Two zeroed cells are passed as the list argument and read as an empty list, hence the 0
  // expected in lifeListed.
  ValueCell empty[2] = {};
  EXPECT_TRUE(kit.Send(probe, "FilterExposedProperties(list(PropertyInstance))", empty));
  EXPECT_EQ(kit.Property<int32_t>(probe, "lifeSeen"), 0xFF);
  EXPECT_EQ(kit.Property<int32_t>(probe, "lifeListed"), 0);
}

TEST(EngineMessagesTest, ResumeScriptRunsAnotherEntitysTaskOncePastItsWait) {
  ScriptKit kit;
  ASSERT_NE(RegisterLifeProbe(0), nullptr);
  Entity* sleeper = kit.CreateEntity("LifeProbe");
  Entity* waker = kit.CreateEntity("LifeProbe");
  kit.SetPropertyValue(waker, "lifeOther", sleeper);
  ASSERT_TRUE(kit.Send(sleeper, "LifeSleep"));
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "lifePasses"), 1);
  ASSERT_TRUE(kit.Send(waker, "LifeResumeOther"));
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "lifePasses"), 1);  // still waiting
  // Eleven seconds is past the 10 second wait. The resumed task makes one pass, counts to 2 and
  // stops at a new wait, which is why a single resume does not take it to 3.
  kit.SetClocks(11.0f, 11.0f, 0, 0);
  ASSERT_TRUE(kit.Send(waker, "LifeResumeOther"));
  EXPECT_EQ(kit.Property<int32_t>(sleeper, "lifePasses"), 2);
}

}  // namespace enginemessages_test
