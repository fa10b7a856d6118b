// PlatformStartupCtrl (93): the start-up sequence over the rig of the
// platform tests; the recording game-state control stands for the input
// control and the caller too.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/scenegraph/node.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/interface/datatype.h"
#include "platform/xinput/xinput.h"
#include "tests/game/gameflow/platformfixture.h"

namespace platformstartuptest {

using Journal = std::vector<std::string>;
const int32_t kPC = 1;
const int32_t kX360 = 2;
const int32_t kPS3 = 3;
// The text of the notice that the loaded data is another user's (its
// description slot).
const int32_t kNotCreatedByUserText = 33;
const float kPi = 3.14159265358979f;

class PlatformStartupTest : public PlatformRigTest {
protected:
  void Startup() { m_kit->Kit().SendValues(m_startup, "command_startup(entity)", EntityRef(m_gameState)); }
  void LoadComplete(int32_t code) { m_kit->Kit().SendValues(m_startup, "command_load_complete(integer)", code); }
};

TEST_F(PlatformStartupTest, OnPCTheLoadsRunBetweenTheInputSetUps) {
  Start(kPC);
  Startup();
  Frame();
  EXPECT_EQ((Journal{"pre-load setup", "register", "load 0"}), TakeJournal());
  Frame();
  EXPECT_TRUE(TakeJournal().empty()) << "waits for the load";
  LoadComplete(0);
  Frame();
  EXPECT_EQ((Journal{"load 1"}), TakeJournal());
  LoadComplete(0);
  Frame();
  EXPECT_EQ((Journal{"reapply", "unregister", "post-load setup", "startup completed"}), TakeJournal());
  EXPECT_FALSE(Prop<EntityRef>(m_startup, "_ecaller").Get());
  // A save type that may not load is skipped without a wait.
  RigState().loadingAllowed[0] = false;
  Startup();
  Frame();
  EXPECT_EQ((Journal{"pre-load setup", "register", "load 1"}), TakeJournal());
  LoadComplete(3);
  Frame();
  EXPECT_EQ((Journal{"reapply", "unregister", "post-load setup", "startup completed"}), TakeJournal());
}

// The text shows once the load clock (1.7 x real time) passes 1 and pulses
// with (cos((fmod(t, 1, 3) - 2) pi) + 1) / 2; its children get the cube.
TEST_F(PlatformStartupTest, ALongLoadPulsesTheLoadingText) {
  Start(kPC);
  Entity* text = m_kit->MakeNode("TextBox", "loading");
  Entity* child = m_kit->MakeNode("TextBox", "loadingShadow", CastToNodeClass(text));
  ASSERT_TRUE(text && child);
  Set(text, "enabled", false);
  Set(m_startup, "_eloadingtextbox", EntityRef(text));
  RigState().loadingAllowed[1] = false;
  Startup();
  Frame();  // load 0 requested
  float t = 0.0f;
  for (int frame = 0; frame < 12; ++frame) {
    Frame(0.1f);
    t += 0.1f * 1.7f;
    SCOPED_TRACE(frame);
    EXPECT_EQ(t > 1.0f, Prop<bool>(text, "enabled"));
    if (t <= 1.0f) continue;
    const float wrapped = 1.0f + std::fmod(t - 1.0f, 2.0f);
    const float opacity = (std::cos((wrapped - 2.0f) * kPi) + 1.0f) * 0.5f;
    EXPECT_NEAR(opacity, Prop<float>(text, "opacity"), 1e-4f);
    EXPECT_NEAR(opacity * opacity * opacity, Prop<float>(child, "opacity"), 1e-4f);
  }
  LoadComplete(0);
  Frame();
  EXPECT_FALSE(Prop<bool>(text, "enabled")) << "hidden when the loads are done";
  // A quick load never shows it.
  Startup();
  Frame();
  for (int frame = 0; frame < 5; ++frame) Frame(0.1f);  // 0.85 on the load clock
  LoadComplete(0);
  Frame();
  EXPECT_FALSE(Prop<bool>(text, "enabled"));
}

// On X360 the device is chosen first; with no pad chosen the user is
// invalid and start-up ends early, still telling the caller.
TEST_F(PlatformStartupTest, AnInvalidUserEndsStartUpEarly) {
  Start(kX360);
  Startup();
  for (int frame = 0; frame < 4; ++frame) Frame();
  EXPECT_EQ((Journal{"pre-load setup", "startup completed"}), TakeJournal());
}

// A platform with little space: the PS3 check shows the shortfall in whole
// megabytes and start-up stays there, the warning closed or not; progress
// of another user is announced and start-up goes on when that warning closes.
struct SpaceD : ScriptModule<SpaceD> {};
int32_t g_available = 0;
struct SpaceRoot : SpaceD::Block<SpaceRoot> {
  void OnSignedIn(ScriptReply<bool> out) { out = true; }
  void OnAvailable(ScriptReply<int32_t> out) { out = g_available; }
};
constexpr ScriptMessage<bool()> kHasAUserSignedIn{"hasausersignedin:truth"};
constexpr ScriptMessage<int32_t()> kGetAvailableMemory{"getavailablememory:integer"};
Entity* g_spacePlatform = nullptr;
void SpacePlatformValue(BuiltinModule*, ValueCell* out) { SetCellPointer(out, g_spacePlatform); }

// On the PS3 platform double with g_available bytes free; no save type loads.
class PlatformStartupSpaceTest : public PlatformStartupTest {
protected:
  void StartOnSpacePlatform() {
    Start(kPS3);
    RegisterScriptModule<SpaceD>(ScriptModuleHeader("PlatformSpaceDouble", 623).Base("Node"),
                                 {RootBlock<SpaceRoot>(), On<&SpaceRoot::OnSignedIn>(kHasAUserSignedIn),
                                  On<&SpaceRoot::OnAvailable>(kGetAvailableMemory)});
    g_spacePlatform = m_kit->Make("PlatformSpaceDouble", "spacePlatform");
    GetBuiltinModule()->AddBuiltinValue(g_entityType, "platform", &SpacePlatformValue, "platformstartup::space");
    Set(m_platformCtrl, "m_tprogresssaveallowed", false);
    RigState().loadingAllowed[0] = RigState().loadingAllowed[1] = false;
  }
  void TearDown() override {
    g_spacePlatform = nullptr;
    PlatformStartupTest::TearDown();
  }
};

TEST_F(PlatformStartupSpaceTest, OnPS3TheSpaceWarningHoldsStartUpEvenWhenClosed) {
  StartOnSpacePlatform();
  // The double serialises nothing: the saves need 0 bytes, the margin 50 MB.
  g_available = 52428800 - 1048577;
  auto& flow = gameflowdoubles::State();
  Startup();
  Frame();
  Frame();
  EXPECT_EQ((Journal{"pre-load setup", "register", "reapply", "unregister"}), TakeJournal());
  EXPECT_EQ(Journal{"show 4"}, flow.warnings);
  EXPECT_EQ(m_startup, flow.warningListener);
  EXPECT_EQ(-1, ShownWarningText()) << "out of memory opens no window: declined at once";
  ValueCell text = 0;
  m_kit->Kit().Send(m_startup, "command_get_string_parameter:string", &text);
  EXPECT_STREQ("2 MB", GetCellText(&text)) << "1 MB and a byte, counted upwards";
  operator delete(GetCellText(&text));
  Frame();
  Frame();
  EXPECT_EQ(Journal{"show 4"}, flow.warnings);
  EXPECT_TRUE(TakeJournal().empty()) << "the answer does not let start-up go on";
}

TEST_F(PlatformStartupSpaceTest, OnPS3ProgressOfAnotherUserHoldsStartUpUntilItsWarningCloses) {
  StartOnSpacePlatform();
  UsePads();
  g_available = 52428800;
  auto& flow = gameflowdoubles::State();
  Startup();
  Frame();
  Frame();
  EXPECT_EQ((Journal{"pre-load setup", "register", "reapply", "unregister"}), TakeJournal());
  EXPECT_EQ(Journal{"show 10"}, flow.warnings) << "enough space: only the ownership warning";
  EXPECT_EQ(kNotCreatedByUserText, ShownWarningText());
  Frame();
  EXPECT_TRUE(TakeJournal().empty()) << "held while the ownership warning shows";
  Press(XINPUT_GAMEPAD_B);
  Frame();
  EXPECT_TRUE(TakeJournal().empty()) << "the notice has no cancel button";
  Press(XINPUT_GAMEPAD_A);
  Frame();
  EXPECT_EQ((Journal{"post-load setup", "startup completed"}), TakeJournal());
  // Own progress: no warning.
  flow.warnings.clear();
  Set(m_platformCtrl, "m_tprogresssaveallowed", true);
  Startup();
  Frame();
  Frame();
  EXPECT_TRUE(flow.warnings.empty());
  EXPECT_EQ((Journal{"pre-load setup", "register", "reapply", "unregister", "post-load setup", "startup completed"}),
            TakeJournal());
}

}  // namespace platformstartuptest
