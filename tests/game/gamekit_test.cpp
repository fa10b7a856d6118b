// The doubles kit for game modules: strict doubles fail on an unexpected
// message, the registration checker passes written modules and names a
// wrong column, and the stepper moves the frame clock and WorldLib's clocks
// by the scene's time multiplier.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/characterexpectations.h"
#include "tests/support/gamedoubles.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace gamekittest {

// A double of a module that is not written: it answers one message from test state.
int32_t g_answer = 0;
struct KitDouble : ScriptModule<KitDouble> {};
constexpr ScriptMessage<int32_t()> kKitAsk{"command_kit_ask:integer"};
constexpr ScriptMessage<void()> kKitUnknown{"command_kit_unknown"};
struct KitDoubleRoot : KitDouble::Block<KitDoubleRoot> {
  void OnAsk(ScriptReply<int32_t> out) { out = g_answer; }
};
// A sender written in the authoring form.
struct KitSender : ScriptModule<KitSender> {};
const KitSender::Property<EntityRef> kKitTarget{"kitTarget:entity", nullptr, nullptr};
const KitSender::Property<int32_t> kKitGot{"kitGot:integer", "-1", nullptr};
constexpr ScriptMessage<void(bool)> kKitGo{"KitGo(unknown:truth)"};
struct KitSenderRoot : KitSender::Block<KitSenderRoot> {
  void OnGo(bool unknown) {
    HANDLER_ASK(Property(kKitGot), Property(kKitTarget).Get(), kKitAsk);
    if (unknown) HANDLER_SEND(Property(kKitTarget).Get(), kKitUnknown);
  }
};

class GameKitTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    m_kit->UseWorldLibDouble();
    ASSERT_TRUE(m_kit->Start());
    ASSERT_NE(nullptr, m_kit->RegisterStrictDouble<KitDouble>(ScriptModuleHeader("KitDouble", 600).Base("Node"),
                                                               "a later issue", {RootBlock<KitDoubleRoot>(), On<&KitDoubleRoot::OnAsk>(kKitAsk)}));
    ASSERT_NE(nullptr, RegisterScriptModule<KitSender>(ScriptModuleHeader("KitSender", 601).Base("Node"),
                                                       {RootBlock<KitSenderRoot>(), On<&KitSenderRoot::OnGo>(kKitGo)}));
  }
  std::unique_ptr<GameModuleKit> m_kit;
};

TEST_F(GameKitTest, AStrictDoubleAnswersFromTestStateAndFailsOnAnUnexpectedMessage) {
  Entity* target = m_kit->Make("KitDouble", "double");
  Entity* sender = m_kit->Make("KitSender", "sender");
  ASSERT_TRUE(target && sender);
  m_kit->Kit().SetPropertyValue(sender, "kitTarget", EntityRef(target));
  g_answer = 42;
  m_kit->Kit().SendValues(sender, "KitGo(truth)", false);
  EXPECT_EQ(42, m_kit->Kit().Property<int32_t>(sender, "kitGot"));
  EXPECT_TRUE(m_kit->GetStrictFailures().empty());
  m_kit->SetReportStrictFailures(false);
  m_kit->Kit().SendValues(sender, "KitGo(truth)", true);
  ASSERT_EQ(1u, m_kit->GetStrictFailures().size());
  // A message no handler registered is named by its id.
  char id[16];
  std::snprintf(id, sizeof(id), "0x%08X", ScriptMessageId("command_kit_unknown"));
  EXPECT_NE(std::string::npos, m_kit->GetStrictFailures()[0].find(std::string("KitDouble got the unexpected message ") + id))
      << m_kit->GetStrictFailures()[0];
  EXPECT_NE(std::string::npos, m_kit->GetStrictFailures()[0].find("a later issue"));
}

TEST_F(GameKitTest, TheCheckerPassesWrittenModulesAndNamesAWrongDescriptor) {
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(GetScriptHandle(26), kCharacterLibType, CharacterLibProperties(), CharacterLibMembers()));
  EXPECT_EQ(std::vector<std::string>(),
            CheckRegistration(GetScriptHandle(168), kCharacterDefType, CharacterDefProperties(), CharacterDefMembers()));
  std::vector<ExpectedProperty> wrong = CharacterDefProperties();
  wrong[23].descriptor = "control=slider|min=0.1|max=2.0|caption=WeaponPickUpRange|category=World Interaction";
  const std::vector<std::string> found = CheckRegistration(GetScriptHandle(168), kCharacterDefType, wrong);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ(0u, found[0].find("property 23 m_nweaponpickuprange: descriptor")) << found[0];
}

TEST_F(GameKitTest, TheStepperMovesTheClocksByTheTimeMultiplier) {
  m_kit->Step(0.5f);
  EXPECT_FLOAT_EQ(0.5f, GetFrameClock().scaledDelta);
  EXPECT_FLOAT_EQ(0.5f, WorldLibGameClock());
  EXPECT_FLOAT_EQ(0.5f, WorldLibRealClock());
  m_kit->SetTimeMultiplier(0.0f);
  m_kit->Step(0.25f);
  EXPECT_FLOAT_EQ(0.0f, GetFrameClock().scaledDelta);
  EXPECT_FLOAT_EQ(0.25f, GetFrameClock().realDelta);
  EXPECT_FLOAT_EQ(0.5f, WorldLibGameClock());
  EXPECT_FLOAT_EQ(0.75f, WorldLibRealClock());
  m_kit->SetTimeMultiplier(2.0f);
  m_kit->Step(0.25f);
  EXPECT_FLOAT_EQ(1.0f, WorldLibGameClock());
  EXPECT_FLOAT_EQ(1.0f, WorldLibRealClock());
}

TEST_F(GameKitTest, SeedPlatformAndConfiguration) {
  m_kit->Seed(7);
  const int32_t first = Builtin(kRandIntegerBuiltin, 1000000);
  m_kit->Seed(7);
  EXPECT_EQ(first, Builtin(kRandIntegerBuiltin, 1000000));
  for (int32_t platform = 0; platform <= 3; ++platform) {
    m_kit->SetPlatformId(platform);
    EXPECT_EQ(platform, Builtin(kGetPlatformIdBuiltin));
  }
  m_kit->SetConfig("old_dodge", "true");
  EXPECT_TRUE(Builtin(kGetConfigTruthBuiltin, "old_dodge"));
  EXPECT_FALSE(Builtin(kGetConfigTruthBuiltin, "absent_key"));
}

}  // namespace gamekittest
