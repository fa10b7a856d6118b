// One frame's worth of render-state traffic through the graphics device into
// the Direct3D 9 stand-in with its recorder off: 10,000 draws from a vertex
// buffer, each after 10 state changes (100,000 per frame), so the cost is the
// device's own overhead, the state cache and the diffing commit, that every
// frame pays. No maintained library sits in this place; the baseline sends
// the same states straight to the device without a cache, and the program
// prints the ratio of the two.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "libs/adapter/dx9/gfxdx9.h"

namespace {

const int kDraws = 10000;
const int kChangesPerDraw = 10;

double g_throughGfx = 0.0;
double g_direct = 0.0;

void ReportRatio() {
  if (g_throughGfx > 0.0 && g_direct > 0.0)
    printf("through Gfx / direct device calls: %.2f\n", g_throughGfx / g_direct);
}

void BM_FrameThroughGfx(benchmark::State& state) {
  D3D9Recorder::Get().SetEnabled(false);
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 300, 0);
  buffer->Create();
  GfxRenderState& s = gfx->GetPendingState();
  for (auto _ : state) {
    gfx->BeginScene();
    for (int i = 0; i < kDraws; ++i) {
      const int odd = i & 1;
      s.SetCullMode(odd ? 3 : 2);
      s.SetAlphaBlendEnable(odd != 0);
      s.SetBlendFunc(odd ? 5 : 2, odd ? 6 : 1);
      s.SetAlphaTestEnable(odd == 0);
      s.SetAlphaRef(odd ? 128 : 0);
      s.SetDepthMode(odd ? 2 : 0);
      s.SetDepthBias(odd ? 0.001f : 0.0f);
      s.SetSamplerWrapU(0, odd == 0);
      s.SetSamplerMipFilter(1, odd != 0);
      s.SetFillMode(odd ? 1 : 0);
      gfx->DrawPrimitives(buffer, GFX_TRIANGLE_LIST, 0, 100);
    }
    gfx->EndScene();
    gfx->Present();
  }
  state.counters["state changes"] = kDraws * kChangesPerDraw;
  delete gfx;
  D3D9Recorder::Get().SetEnabled(true);
}

void BM_FrameDirectToDevice(benchmark::State& state) {
  D3D9Recorder::Get().SetEnabled(false);
  GfxDx9* gfx = static_cast<GfxDx9*>(CreateGfx(640, 360, 640, 360, 0));
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 300, 0);
  buffer->Create();
  IDirect3DDevice9* device = gfx->GetDevice();
  IDirect3DVertexBuffer9* deviceBuffer = static_cast<VertexBuffer_Dx9*>(buffer)->GetDeviceBuffer();
  for (auto _ : state) {
    device->BeginScene();
    for (int i = 0; i < kDraws; ++i) {
      const DWORD odd = static_cast<DWORD>(i & 1);
      device->SetRenderState(D3DRS_CULLMODE, odd ? 3 : 2);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, odd);
      device->SetRenderState(D3DRS_SRCBLEND, odd ? 5 : 2);
      device->SetRenderState(D3DRS_ALPHATESTENABLE, !odd);
      device->SetRenderState(D3DRS_ALPHAREF, odd ? 128 : 0);
      device->SetRenderState(D3DRS_ZWRITEENABLE, !odd);
      device->SetRenderState(D3DRS_DEPTHBIAS, odd);
      device->SetSamplerState(0, D3DSAMP_ADDRESSU, odd ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
      device->SetSamplerState(1, D3DSAMP_MIPFILTER, odd ? D3DTEXF_LINEAR : D3DTEXF_NONE);
      device->SetRenderState(D3DRS_FILLMODE, odd ? D3DFILL_SOLID : D3DFILL_WIREFRAME);
      device->SetStreamSource(0, deviceBuffer, 0, 24);
      device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 100);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  delete gfx;
  D3D9Recorder::Get().SetEnabled(true);
}

}  // namespace

BENCHMARK(BM_FrameThroughGfx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDirectToDevice)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Per-frame times of the two runs, kept for the ratio line.
  class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        // Single runs, or the mean of repetitions; CPU time, as the machine may be shared.
        if (!run.aggregate_name.empty() && run.aggregate_name != "mean") continue;
        const double perFrame = run.GetAdjustedCPUTime();
        if (run.benchmark_name().find("ThroughGfx") != std::string::npos) g_throughGfx = perFrame;
        if (run.benchmark_name().find("DirectToDevice") != std::string::npos) g_direct = perFrame;
      }
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  ReportRatio();
  benchmark::Shutdown();
  return 0;
}
