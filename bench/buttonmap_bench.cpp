// Rebinding through the button-map widget against the same work in C++:
//   BM_SetSelectedButton: 100,000 "command_set_selected_button(integer,truth)"
//   to the written MenuWidgetButtonMap (module 332) set up for the keyboard
//   and mouse (its 106-entry list), cycling through the list, without owner
//   notices: the list look-up, the priority test, the binding sent to the
//   input control (the kit's stand-in keeps it) and the value text's slot;
//   BM_CppFindAndBind: std::find on a std::vector<int> of the same 106 ids,
//   then the same two writes (a binding in a map, the text box's slot).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "bench/ratio.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gameflowdoubles.h"
#include "tests/support/gamekit.h"

namespace {

const int kCalls = 100000;
const int32_t kMetaDevicePC = 2;
const int32_t kAttack = 21;

class ButtonMapWorld : public KitAccess {
public:
  ButtonMapWorld() : m_kit(new GameModuleKit()) {
    gameflowdoubles::UseInputCtrlStandIn(*m_kit);
    // The line asks the input control only what the stand-in answers.
    m_kit->SetReportStrictFailures(false);
    m_ok = m_kit->Start();
    gameflowdoubles::State() = gameflowdoubles::GameFlowState();
    gameflowdoubles::MakeInputCtrlStandIn(*m_kit);
    Entity* menuCtrl = Make("MenuCtrl", "menus");
    Set(menuCtrl, "m_eGamepadTextSlots", m_kit->MakeNode("TextSlot", "PadSlots"));
    Set(menuCtrl, "m_ePCTextSlots", m_kit->MakeNode("TextSlot", "PCSlots"));
    Set(m_kit->Library(18), "g_eMenuCtrl", menuCtrl);
    Entity* window = Make("MenuWindow", "window");
    m_line = Make("MenuWidgetButtonMap", "line", "Node", CastToNodeClass(window));
    m_kit->MakeNode("TextBox", "Name", CastToNodeClass(m_line));
    m_value = m_kit->MakeNode("TextBox", "Value", CastToNodeClass(m_line));
    m_kit->MakeNode("TextBox", "ValueMouse", CastToNodeClass(m_line));
    Set(m_line, "_iButtonId", kAttack);
    Kit().Send(m_line, "initialize_local");
    Kit().Send(m_line, "initialize_external");
    Kit().SendValues(m_line, "command_setup_button_map_widget(integer)", kMetaDevicePC);
    const ScriptList<int32_t> list = Kit().Property<ScriptList<int32_t>>(m_line, "_iSupportedButtonList");
    for (int32_t i = 0; i < list.Size(); ++i) m_ids.push_back(list[i]);
  }
  bool Ok() const { return m_ok && m_ids.size() == 106 && m_kit->GetStrictFailures().empty(); }
  const std::vector<int32_t>& Ids() const { return m_ids; }
  void Bind(int32_t id) { Kit().SendValues(m_line, "command_set_selected_button(integer,truth)", id, false); }
  int32_t Bound(int32_t priority) const {
    const auto found = gameflowdoubles::State().deviceButtons.find(std::make_tuple(kMetaDevicePC, kAttack, priority));
    return found == gameflowdoubles::State().deviceButtons.end() ? -1 : found->second;
  }
  TextBox* Value() const { return CastToTextBox(m_value); }

protected:
  GameModuleKit& GameKit() override { return *m_kit; }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  bool m_ok = false;
  Entity* m_line = nullptr;
  Entity* m_value = nullptr;
  std::vector<int32_t> m_ids;
};

void BM_SetSelectedButton(benchmark::State& state) {
  ButtonMapWorld world;
  if (!world.Ok()) {
    state.SkipWithError("no keyboard line with 106 ids");
    return;
  }
  const std::vector<int32_t>& ids = world.Ids();
  int32_t last = -1;
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      last = ids[static_cast<size_t>(i) % ids.size()];
      world.Bind(last);
    }
  }
  // Keys bind at priority 0, mouse buttons (257, 258, 260) at 1.
  if (world.Bound(last >= 257 ? 1 : 0) != last) state.SkipWithError("the last id was not bound");
}
BENCHMARK(BM_SetSelectedButton)->Unit(benchmark::kMillisecond);

void BM_CppFindAndBind(benchmark::State& state) {
  ButtonMapWorld world;
  const std::vector<int32_t> ids = world.Ids();
  std::map<std::tuple<int32_t, int32_t, int32_t>, int32_t> bindings;
  TextBox* value = world.Value();
  for (auto _ : state) {
    for (int i = 0; i < kCalls; ++i) {
      const int32_t id = ids[static_cast<size_t>(i) % ids.size()];
      const auto at = std::find(ids.begin(), ids.end(), id);
      if (at == ids.end()) continue;
      const int32_t priority = id == 257 || id == 258 || id == 260 ? 1 : 0;
      bindings[std::make_tuple(kMetaDevicePC, kAttack, priority)] = id;
      if (priority == 0) value->SetTextSlotIndex(id + 1);
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CppFindAndBind)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_SetSelectedButton", "BM_CppFindAndBind"})
