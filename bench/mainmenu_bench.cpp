// The main menu controller's frames on the game modules' kit:
//   BM_TitleScreenFrame: one frame of the written MainMenuSceneCtrl on its
//   title screen (the attract count, the start question, the title window's
//   own frame);
//   BM_CoopFrame: one frame of its co-op screen (command_adjust_position: the
//   hero selector's value, the swap sequence, the taking-part truths, two
//   selector updates);
//   BM_TitleScreenSends / BM_CoopSends: the messages the scripts sent in
//   such a frame (recorded once), sent again in a plain loop through
//   EntityType::DispatchMessage.
// Reported in us a frame; the ratios are what the script form costs over
// the bare sends.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/menudoubles.h"

namespace {

const float kStep = 1.0f / 60.0f;

class MenuWorld : public KitAccess {
public:
  explicit MenuWorld(bool coop) : m_kit(new GameModuleKit()) {
    m_ok = m_kit->Start();
    if (!m_ok) return;
    m_kit->SetPlatformId(1);
    menudoubles::Wire(*m_kit);
    m_ctrl = Make("MainMenuSceneCtrl", "mainmenu");
    Set(m_ctrl, "useRealtime", true);
    Set(m_ctrl, "_nAttractModeWait", 1.0e9f);
    Entity* title = Window("title");
    Entity* main = Window("main");
    Entity* coopWindow = Window("coop");
    for (const char* name : {"Player1", "Player2"}) Widget("MenuWidgetSelector", name, coopWindow);
    Widget("MenuWidgetButton", "Start", coopWindow);
    m_kit->MakeNode("Node", "MainMenuCoopSwap", CastToNodeClass(coopWindow));
    for (const char* name : {"korvane", "brannock"}) {
      Entity* hero = Make("CharacterRoot", name, "PivotNode");
      Get<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList").PushBack(EntityRef(hero));
    }
    Set(m_ctrl, "_eTitleScreenWindow", title);
    Set(m_ctrl, "_eMainWindow", main);
    Set(m_ctrl, "_eCoopWindow", coopWindow);
    Set(m_ctrl, "_ePressStartTextBox", m_kit->MakeNode("TextBox", "press start", m_kit->Scene()));
    Set(m_kit->Library(18), "g_tFirstMainMenuStart", !coop);
    Kit().Send(m_ctrl, "initialize_external");
    for (int i = 0; i < 3; ++i) m_kit->Step(kStep);
    if (coop) {
      Kit().SendValues(m_ctrl, "command_menu_button_triggered(entity)", EntityRef(Find(coopWindow, "Start")));
      for (int i = 0; i < 3; ++i) m_kit->Step(kStep);
    }
    // One frame's sends, recorded: every message a script sent, but the
    // controller's messages to itself (their handlers' sends are recorded).
    Kit().ClearLog();
    m_kit->Step(kStep);
    for (const RecordedMessage& m : Kit().GetLog())
      if (m.sender && m.receiver && m.receiver != m_ctrl) m_sends.push_back(m);
  }
  bool Ok() const { return m_ok && m_ctrl && !m_sends.empty(); }
  void Frame() { m_kit->Step(kStep); }
  const std::vector<RecordedMessage>& Sends() const { return m_sends; }

protected:
  GameModuleKit& GameKit() override { return *m_kit; }

private:
  Entity* Window(const char* name) {
    Entity* window = Make("MenuWindow", name);
    Kit().Send(window, "initialize_local");
    Kit().Send(window, "initialize_external");
    return window;
  }
  void Widget(const char* script, const char* name, Entity* window) {
    Entity* widget = Make(script, name, "Node", CastToNodeClass(window));
    Kit().Send(widget, "initialize_local");
    Kit().Send(widget, "initialize_external");
  }
  Entity* Find(Entity* root, const char* name) {
    ValueCell cells[2] = {};
    SetCellText(cells + 1, name);
    Kit().Send(root, "findnode(string):entity", cells);
    return static_cast<Entity*>(GetCellPointer(cells));
  }

  std::unique_ptr<GameModuleKit> m_kit;
  bool m_ok = false;
  Entity* m_ctrl = nullptr;
  std::vector<RecordedMessage> m_sends;
};

void RunFrames(benchmark::State& state, bool coop) {
  MenuWorld world(coop);
  if (!world.Ok()) {
    state.SkipWithError("the menu world did not start");
    return;
  }
  for (auto _ : state) world.Frame();
  state.counters["sends"] = static_cast<double>(world.Sends().size());
}
void RunSends(benchmark::State& state, bool coop) {
  MenuWorld world(coop);
  if (!world.Ok()) {
    state.SkipWithError("the menu world did not start");
    return;
  }
  for (auto _ : state) {
    for (const RecordedMessage& m : world.Sends()) {
      ValueCell cells[16] = {};
      m.receiver->GetType()->DispatchMessage(m.receiver, m.messageId, cells);
    }
  }
  state.counters["sends"] = static_cast<double>(world.Sends().size());
}

void BM_TitleScreenFrame(benchmark::State& state) { RunFrames(state, false); }
void BM_TitleScreenSends(benchmark::State& state) { RunSends(state, false); }
void BM_CoopFrame(benchmark::State& state) { RunFrames(state, true); }
void BM_CoopSends(benchmark::State& state) { RunSends(state, true); }
BENCHMARK(BM_TitleScreenFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_TitleScreenSends)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_CoopFrame)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_CoopSends)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCH_RATIO_MAIN({"BM_TitleScreenFrame", "BM_TitleScreenSends"}, {"BM_CoopFrame", "BM_CoopSends"})
