// A menu window's row layout against the same anchors in C++:
//   BM_UpdateDisplaydEntries: the written MenuWindow (module 78), open, with
//   50 written MenuWidgetButtons shown 10 at a time ("command_update_displayed"
//   runs UpdateDisplaydEntries: the display question to every widget, the
//   scroll, the anchors and the set-up of the shown rows, the others
//   switched off, the arrows);
//   BM_CppRowLayout: the same anchors computed from the same spacing rule
//   and written, with the enabled flags, on 50 nodes in C++.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"

namespace {

const int kWidgets = 50;
const int kShown = 10;

class WindowWorld : public KitAccess {
public:
  WindowWorld() : m_kit(new GameModuleKit()) {
    m_ok = m_kit->Start();
    m_window = Make("MenuWindow", "window");
    Set(m_window, "m_iMaxDisplayedWidgets", kShown);
    Kit().Send(m_window, "initialize_local");
    Kit().Send(m_window, "initialize_external");
    for (int i = 0; i < kWidgets; ++i) {
      Entity* button = Make("MenuWidgetButton", ("row" + std::to_string(i)).c_str(), "Node", CastToNodeClass(m_window));
      Set(button, "m_tSmallText", i % 3 == 2);
      Kit().Send(button, "initialize_local");
      Kit().Send(button, "initialize_external");
      m_rows.push_back(button);
    }
    Kit().SendValues(m_window, "command_open_window_push(entity)", EntityRef());
    m_kit->Step(1.0f / 60.0f);
  }
  bool Ok() { return m_ok && Get<ScriptList<EntityRef>>(m_window, "_eWidgetList").Size() == kWidgets; }
  void Layout() { Kit().Send(m_window, "command_update_displayed"); }
  // The shown rows: the first kShown enabled, the rest off.
  bool Shown() {
    for (int i = 0; i < kWidgets; ++i)
      if (Get<bool>(m_rows[static_cast<size_t>(i)], "enabled") != (i < kShown)) return false;
    return true;
  }

protected:
  GameModuleKit& GameKit() override { return *m_kit; }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  bool m_ok = false;
  Entity* m_window = nullptr;
  std::vector<Entity*> m_rows;
};

void BM_UpdateDisplaydEntries(benchmark::State& state) {
  WindowWorld world;
  if (!world.Ok()) {
    state.SkipWithError("no window with 50 widgets");
    return;
  }
  for (auto _ : state) world.Layout();
  if (!world.Shown()) state.SkipWithError("the layout shows other rows");
}
BENCHMARK(BM_UpdateDisplaydEntries);

struct Row {
  Node* node;
  bool small;
  bool display;
  float top, left;
};

void BM_CppRowLayout(benchmark::State& state) {
  WindowWorld world;
  std::vector<std::unique_ptr<Node, void (*)(Entity*)>> nodes;
  std::vector<Row> rows;
  for (int i = 0; i < kWidgets; ++i) {
    nodes.emplace_back(static_cast<Node*>(Sprite::s_type->CreateInstance(0)), DeleteEntity);
    rows.push_back(Row{nodes.back().get(), i % 3 == 2, true, 0.0f, 0.0f});
  }
  const float spacing = 0.08f, top = 0.48f, left = 0.4f;
  int first = 0;
  for (auto _ : state) {
    const int selected = 0;
    while (selected > first + kShown - 1) ++first;
    while (selected < first) --first;
    float y = top;
    bool previousSmall = true;
    for (int i = 0; i < kWidgets; ++i) {
      Row& r = rows[static_cast<size_t>(i)];
      const bool shown = r.display && i >= first && i < first + kShown;
      if (shown) {
        if (r.small && !previousSmall) y += spacing * 0.125f;
        r.top = y;
        r.left = left;
        y += spacing * (r.small ? 0.625f : 0.875f);
        previousSmall = r.small;
      }
      r.node->SetEnabled(shown);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CppRowLayout);

}  // namespace

BENCH_RATIO_MAIN({"BM_UpdateDisplaydEntries", "BM_CppRowLayout"})
