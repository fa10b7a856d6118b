// The master scene controller's pause arbitration against the same
// bookkeeping in plain C++:
//   BM_PauseThroughTheController: 10,000 request and release pairs sent to
//   the written MasterSceneCtrl on the game modules' kit (100 requesters
//   request in turn, then release in reverse order; 100 rounds): the first
//   request stores the scene root's time multiplier and stops the clock, the
//   last release brings the stored value back;
//   BM_PauseOnAVector: the same pairs on a std::vector<Entity*> of
//   requesters (find before adding, find and erase on release) with the
//   stored multiplier beside it.
// The ratio is what the messages, the list cells and the multiplier's
// round trips through the scene root cost over the plain container.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/ratio.h"
#include "game/gamemodules.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptmessages.h"
#include "tests/support/gamekit.h"

namespace {

const int kRequesters = 100;
const int kRounds = 100;  // kRequesters x kRounds = 10,000 pairs
const float kRunning = 0.75f;

struct PauseWorld {
  std::unique_ptr<GameModuleKit> kit;
  Entity* master = nullptr;
  std::vector<Entity*> requesters;
  bool ok = false;

  PauseWorld() : kit(new GameModuleKit()) {
    if (!kit->Start()) return;
    master = kit->Make("MasterSceneCtrl", "master");
    for (int i = 0; i < kRequesters; ++i) requesters.push_back(kit->MakeNode("Node", "requester", kit->Scene()));
    kit->SetTimeMultiplier(kRunning);
    ok = master != nullptr && std::find(requesters.begin(), requesters.end(), nullptr) == requesters.end();
  }
};

// A message to the controller with its requester argument where the
// message's layout puts it.
struct Message {
  uint32_t id;
  int argumentCell;
  explicit Message(const char* signature)
      : id(ScriptMessageId(signature)), argumentCell(FindMessageType(id) ? FindMessageType(id)->GetEntry(1).m_cellOffset : 0) {}
  void Send(Entity* master, Entity* requester) const {
    ValueCell cells[4] = {};
    CellTraits<EntityRef>::Write(cells + argumentCell, EntityRef(requester));
    DeliverScriptMessage(nullptr, master, id, cells);
  }
};

void BM_PauseThroughTheController(benchmark::State& state) {
  PauseWorld world;
  if (!world.ok) {
    state.SkipWithError("no kit");
    return;
  }
  const Message request(masterscenectrl::kRequestPause.GetSignature());
  const Message release(masterscenectrl::kUnrequestPause.GetSignature());
  bool stopped = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (Entity* r : world.requesters) request.Send(world.master, r);
      stopped = stopped && world.kit->GetTimeMultiplier() == 0.0f;
      for (auto r = world.requesters.rbegin(); r != world.requesters.rend(); ++r) release.Send(world.master, *r);
    }
  }
  if (!stopped || world.kit->GetTimeMultiplier() != kRunning) state.SkipWithError("the pause did not hold or come back");
}
BENCHMARK(BM_PauseThroughTheController);

// The same arbitration on a plain container.
struct VectorPause {
  VectorPause() { requesters.reserve(kRequesters); }
  std::vector<Entity*> requesters;
  float stored = -1.0f;
  float multiplier = kRunning;
  void Request(Entity* e) {
    if (requesters.empty()) {
      stored = multiplier;
      multiplier = 0.0f;
    }
    if (std::find(requesters.begin(), requesters.end(), e) == requesters.end()) requesters.push_back(e);
  }
  void Release(Entity* e) {
    const auto at = std::find(requesters.begin(), requesters.end(), e);
    if (at == requesters.end()) return;
    requesters.erase(at);
    if (!requesters.empty()) return;
    multiplier = stored > 0.0f ? stored : 1.0f;
    stored = -1.0f;
  }
};

void BM_PauseOnAVector(benchmark::State& state) {
  PauseWorld world;
  if (!world.ok) {
    state.SkipWithError("no kit");
    return;
  }
  VectorPause pause;
  bool stopped = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (Entity* r : world.requesters) pause.Request(r);
      stopped = stopped && pause.multiplier == 0.0f;
      for (auto r = world.requesters.rbegin(); r != world.requesters.rend(); ++r) pause.Release(*r);
    }
    benchmark::ClobberMemory();
  }
  if (!stopped || pause.multiplier != kRunning || !pause.requesters.empty()) {
    state.SkipWithError("the pause did not hold or come back");
  }
}
BENCHMARK(BM_PauseOnAVector);

}  // namespace

BENCH_RATIO_MAIN({"BM_PauseThroughTheController", "BM_PauseOnAVector"})
