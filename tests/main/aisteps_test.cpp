// The AI middleware's steps: the kernel built at its start-up slot with the
// engine's host and torn down at its shutdown slot; the ray tests draw while
// the render options' ray-cast bit is set.
#include "main/aisteps.h"

#include <gtest/gtest.h>

#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "main/preferences.h"
#include "main/velmarengine.h"
#include "tests/support/testscriptruntime.h"

namespace {

// The step functions are called directly instead of through the engine's Init, so the test sets up
// the allocators itself. The kernel must be down beforehand, or the later check that
// StartAIMiddleware brought it up would prove nothing.
TEST(AISteps, TheKernelStartsAndEndsWithTheEngine) {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  VelmarEngineClass engine;
  RegisterAISteps(engine);
  ASSERT_FALSE(Wayfind::IsInitialised());
  StartAIMiddleware(engine);
  EXPECT_TRUE(Wayfind::IsInitialised());
  ASSERT_NE(nullptr, Nav::GetParamBlock());
  EXPECT_EQ(500u, Nav::GetParamBlock()->maxEntities);
  EXPECT_EQ(&WayfindSkel::FileOpen, Nav::GetParamBlock()->fileOpen);
  StopAIMiddleware(engine);
  EXPECT_FALSE(Wayfind::IsInitialised());
  // SetRayCastDebugSource is static, so what it holds outlives this engine. It is cleared here so
  // that later tests start without a source.
  WayfindSkel::SetRayCastDebugSource(nullptr);
}

TEST(AISteps, TheRayCastFlagIsBitTwoOfTheRenderOptionsWord) {
  DataTypeRegistry* types = nullptr;
  EntityRegistry* registry = nullptr;
  OpenTestScriptRuntime(&types, &registry);
  EXPECT_FALSE(ShowAiRayCastsOption()) << "no render options yet";
  RegisterOptionTypes();
  Preferences* render = GetOptionInstance(OPTIONS_RENDER);
  ASSERT_NE(nullptr, render);
  const int slot = render->FindSlot("renderOptions_aiDebugRenderingFlags");
  ASSERT_GE(slot, 0);
  // 7 is 4 + 2 + 1 and has the bit; 0xFB is 0xFF less 4, so each low bit but the tested one is set
  // and the answer must still be false.
  const struct {
    uint32_t word;
    bool show;
  } cases[] = {{0, false}, {1, false}, {2, false}, {4, true}, {7, true}, {0xFB, false}};
  for (const auto& c : cases) {
    render->SetWord(slot, c.word);
    EXPECT_EQ(c.show, ShowAiRayCastsOption()) << c.word;
  }
  // The last row left the word at 0xFB, with the flag off, so a true answer can come only from
  // this call.
  render->SetTruth(render->FindSlot("renderOptions_showAiRayCasts"), true);
  EXPECT_TRUE(ShowAiRayCastsOption()) << "the truth property sets the same bit";
  UnregisterOptionTypes();
  CloseTestScriptRuntime(&types, &registry);
}

}  // namespace
