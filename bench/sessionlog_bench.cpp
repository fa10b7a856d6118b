// 100,000 "Block" records through the session log against fprintf + fflush
// of the same bytes. Ours sends "command_log_block(entity)" to a written
// SessionLogCtrl, which builds the record (id, real-time stamp) and appends
// it through the builtin log file with a flush per record (the file layer's
// flush reaches the disk: fsync); the peer formats the same line with
// fprintf into a stdio file and fflushes it each time (to the kernel only).
// Both write lines of the same form into a temporary folder:
//   BM_SessionLogBlocks: ms for kRecords records through the logger;
//   BM_FprintfFlushBlocks: ms for kRecords lines through stdio.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/ratio.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/task.h"
#include "tests/support/gamekit.h"
#include "tests/support/tempdir.h"

namespace {

const int kRecords = 100000;
const float kRealTime = 3725.0f;  // written as 01:02:05

class LogWorld {
public:
  LogWorld() {
    mkdir("SessionLogs", 0755);
    m_kit.reset(new GameModuleKit());
    m_kit->SetConfig("profile_name", "bench");
    m_kit->SetConfig("use_session_log", "true");
    m_kit->SetConfig("build_type", "release");
    m_kit->SetReportStrictFailures(false);
    if (!m_kit->Start()) return;
    m_hero = m_kit->MakeNode("Node", "Hero", m_kit->Scene());
    m_log = m_kit->Make("SessionLogCtrl", "log");
    SetRealSecondsTotal(kRealTime);
    m_kit->Kit().Send(m_log, "initialize_local");
    m_kit->Kit().Send(m_log, "initialize_external");
  }
  bool Ready() const { return m_log && m_hero && m_kit->Kit().Property<int32_t>(m_log, "_ifile") >= 0; }
  void Block() { m_kit->Kit().SendValues(m_log, "command_log_block(entity)", EntityRef(m_hero)); }
  int32_t HeroId() const { return m_hero->GetSessionID(); }
  void Close() { m_kit->Kit().Send(m_log, "command_save"); }

private:
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_log = nullptr;
  Entity* m_hero = nullptr;
};

void BM_SessionLogBlocks(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScopedTempDir dir;
    std::unique_ptr<LogWorld> world(new LogWorld());
    if (!world->Ready()) {
      state.SkipWithError("the session log did not open");
      return;
    }
    state.ResumeTiming();
    for (int i = 0; i < kRecords; ++i) world->Block();
    state.PauseTiming();
    world->Close();
    world.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SessionLogBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FprintfFlushBlocks(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScopedTempDir dir;
    mkdir("SessionLogs", 0755);
    std::FILE* file = std::fopen("SessionLogs/peer.xml", "wb");
    if (!file) {
      state.SkipWithError("the peer file did not open");
      return;
    }
    const int id = 40;
    state.ResumeTiming();
    for (int i = 0; i < kRecords; ++i) {
      const int seconds = static_cast<int>(kRealTime);
      std::fprintf(file, "<%s Time=\"%02d:%02d:%02d\" Id=\"%d\" />\n", "Block", seconds / 3600, seconds % 3600 / 60,
                   seconds % 60, id);
      std::fflush(file);
    }
    state.PauseTiming();
    std::fclose(file);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FprintfFlushBlocks)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_SessionLogBlocks", "BM_FprintfFlushBlocks"})
