// One frame's worth of render-state traffic through the graphics device into
// the Direct3D 9 layer, drawing on its GL backend with the recorder off:
// 10,000 draws from a vertex buffer, each after 10 state changes (100,000
// per frame), so the cost is the device's own overhead, the state cache,
// the diffing commit and the backend's mapping to GL that every frame pays.
// Set against it: the same states sent straight to the device without a
// cache, and the same draws with the same state changes issued directly in
// GL on the layer's context (the peer: the driver's own cost). The program
// prints both ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "platform/d3d9/d3d9glapi.h"
#include "platform/d3d9/d3d9hlsl.h"

namespace {

const int kDraws = 10000;
// Counts the ten state setters called before each draw in BM_FrameThroughGfx. It feeds only the
// reported counter and drives no loop, so it must be changed by hand along with the setters.
const int kChangesPerDraw = 10;

// Median CPU time per frame of each side, filled in by the reporter in main. Zero means that side
// produced no median, and ReportRatio then leaves out the lines that need it.
double g_throughGfx = 0.0;
double g_direct = 0.0;
double g_gl = 0.0;

void ReportRatio() {
  // A value above 1 means the Gfx path costs more: 6 ms against 4 ms prints 1.50. The unit cancels
  // because all three benchmarks report milliseconds.
  if (g_throughGfx > 0.0 && g_direct > 0.0)
    printf("through Gfx / direct device calls: %.2f\n", g_throughGfx / g_direct);
  if (g_throughGfx > 0.0 && g_gl > 0.0) printf("through Gfx / direct GL calls: %.2f\n", g_throughGfx / g_gl);
}

// The layer's own stand-in for the fixed-function stages, as GLSL: the
// program the Gfx draws run, so both sides shade alike.
std::string FixedStageGlsl(bool pixel) {
  const char* name = pixel ? "FixedPixel.hlsl" : "FixedVertex.hlsl";
  const char* text = D3D9EmbeddedShaderText(name);
  D3DXShaderRequest request = {name, {}, "main", pixel ? "ps_3_0" : "vs_3_0", D3DXSHADER_PACKMATRIX_ROWMAJOR};
  request.source = text;
  request.sourceLength = static_cast<uint32_t>(strlen(text));
  std::vector<DWORD> code;
  std::string messages, glsl, error;
  // The HLSL is compiled to SPIR-V words, and only if that succeeds are they translated to GLSL. A
  // failure in either step returns an empty string and drops the messages.
  if (!D3D9CompileHlsl(request, &code, &messages) || !D3D9TranslateSpirv(code.data(), code.size(), pixel, &glsl, &error))
    return std::string();
  return glsl;
}

// Builds its own target, vertex layout, programs and samplers on the thread's GL context, then
// times only the state changes, the draws and a flush per frame. Setup and teardown lie outside
// the timed loop.
void BM_FrameDirectToGL(benchmark::State& state) {
  D3D9GLContext* context = D3D9GLContext::ForThisThread();
  if (!context) {
    state.SkipWithError("no GL context");
    return;
  }
  const D3D9GLFunctions& gl = context->Gl();
  context->SetOwner(nullptr);
  GLuint target, framebuffer, vertices, array, deviceState, pipeline, samplers[2];
  gl.CreateTextures(GL_TEXTURE_2D, 1, &target);
  gl.TextureStorage2D(target, 1, GL_RGBA8, 640, 360);
  gl.CreateFramebuffers(1, &framebuffer);
  gl.NamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  // The half-pixel shift covers the difference between Direct3D 9, whose pixel centres lie on
  // whole coordinates, and GL, whose centres lie on halves.
  gl.ViewportIndexedf(0, 0.5f, 0.5f, 640, 360);
  gl.CreateBuffers(1, &vertices);
  // 300 vertices of 24 bytes, all zero. Since all corners of a triangle coincide, it has no area,
  // which keeps pixel work out of the measurement.
  std::vector<uint8_t> zeros(300 * 24, 0);
  gl.NamedBufferData(vertices, static_cast<GLsizeiptr>(zeros.size()), zeros.data(), GL_STATIC_DRAW);
  gl.CreateVertexArrays(1, &array);
  // These four tables describe one vertex: three floats at byte 0, four colour bytes at 12 and two
  // floats at 16, which together fill the 24-byte stride given to VertexArrayVertexBuffer.
  const GLuint locations[3] = {0, 4, 8};
  const GLint sizes[3] = {3, GL_BGRA, 2};
  const GLenum types[3] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_FLOAT};
  const GLuint offsets[3] = {0, 12, 16};
  for (int i = 0; i < 3; ++i) {
    gl.EnableVertexArrayAttrib(array, locations[i]);
    // Only the colour is normalised (i == 1), and it has to be: GL accepts GL_BGRA as a size only
    // for normalised attributes.
    gl.VertexArrayAttribFormat(array, locations[i], sizes[i], types[i], i == 1, offsets[i]);
    gl.VertexArrayAttribBinding(array, locations[i], 0);
  }
  gl.VertexArrayVertexBuffer(array, 0, vertices, 0, 24);
  gl.BindVertexArray(array);
  gl.CreateBuffers(1, &deviceState);
  // Room for the eight 32-bit integers the loop writes. The contents are undefined until then, but
  // the first write comes before the first draw.
  gl.NamedBufferData(deviceState, 32, nullptr, GL_DYNAMIC_DRAW);
  gl.BindBufferBase(GL_UNIFORM_BUFFER, kD3D9DeviceStateBinding, deviceState);
  const std::string vertexGlsl = FixedStageGlsl(false), pixelGlsl = FixedStageGlsl(true);
  const char* vertexText = vertexGlsl.c_str();
  const char* pixelText = pixelGlsl.c_str();
  // CreateShaderProgramv makes separable programs, which UseProgramStages needs in order to attach
  // them to the pipeline one stage at a time.
  const GLuint vertexProgram = gl.CreateShaderProgramv(GL_VERTEX_SHADER, 1, &vertexText);
  const GLuint pixelProgram = gl.CreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &pixelText);
  gl.CreateProgramPipelines(1, &pipeline);
  gl.UseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertexProgram);
  gl.UseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixelProgram);
  gl.BindProgramPipeline(pipeline);
  gl.CreateSamplers(2, samplers);
  gl.BindSampler(0, samplers[0]);
  gl.BindSampler(1, samplers[1]);
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      // Odd and even draws use opposite settings, so nearly every call below really changes
      // something. As kDraws is even, the alternation also carries on from the last draw of one
      // frame to the first of the next.
      const bool odd = (i & 1) != 0;
      gl.Enable(GL_CULL_FACE);
      gl.CullFace(odd ? GL_BACK : GL_FRONT);
      if (odd) gl.Enable(GL_BLEND); else gl.Disable(GL_BLEND);
      gl.BlendFuncSeparate(odd ? GL_SRC_ALPHA : GL_ONE, odd ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO,
                           odd ? GL_SRC_ALPHA : GL_ONE, odd ? GL_ONE_MINUS_SRC_ALPHA : GL_ZERO);
      // Core GL has no fixed alpha test, so this state reaches the shaders through the uniform
      // buffer. The whole 32-byte block is rewritten although only two of its entries alternate.
      const int32_t alphaTest[8] = {0, 0, 0, 0, odd ? 0 : 7, odd ? 128 : 0, 0, 0};
      gl.NamedBufferSubData(deviceState, 0, sizeof(alphaTest), alphaTest);
      if (odd) gl.Enable(GL_DEPTH_TEST); else gl.Disable(GL_DEPTH_TEST);
      gl.DepthMask(odd ? GL_FALSE : GL_TRUE);
      // GL counts the offset in the smallest depth steps. The Gfx side's bias of 0.001 on a 24-bit
      // depth range is 0.001 * 16777215 = 16777.215 steps.
      gl.PolygonOffset(0, odd ? 16777.215f : 0);
      gl.SamplerParameteri(samplers[0], GL_TEXTURE_WRAP_S, odd ? GL_CLAMP_TO_EDGE : GL_REPEAT);
      gl.SamplerParameteri(samplers[1], GL_TEXTURE_MIN_FILTER, odd ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
      gl.PolygonMode(GL_FRONT_AND_BACK, odd ? GL_FILL : GL_LINE);
      // 300 vertices make 100 triangles, the same draw size as in the other two benchmarks.
      gl.DrawArraysInstanced(GL_TRIANGLES, 0, 300, 1);
    }
    // Hands the frame's commands to the driver without waiting for them to finish, at the point
    // where the other two benchmarks present.
    gl.Flush();
  }
  // Waits for all queued draws before the objects they use are deleted; the wait is not timed.
  gl.Finish();
  gl.DeleteProgramPipelines(1, &pipeline);
  gl.DeleteProgram(vertexProgram);
  gl.DeleteProgram(pixelProgram);
  gl.DeleteSamplers(2, samplers);
  gl.DeleteVertexArrays(1, &array);
  const GLuint buffers[2] = {vertices, deviceState};
  gl.DeleteBuffers(2, buffers);
  gl.DeleteFramebuffers(1, &framebuffer);
  gl.DeleteTextures(1, &target);
}

void BM_FrameThroughGfx(benchmark::State& state) {
  // The recorder stays off for the whole run, so its work is not timed, and is switched on again
  // after the device is deleted.
  D3D9Recorder::Get().SetEnabled(false);
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 300, 0);
  buffer->Create();
  // The reference is fetched once and used for every frame, so it must not be used after gfx is
  // deleted. The setters only edit this pending state; the draw call commits it.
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
  // 10,000 * 10 = 100,000 setter calls per frame.
  state.counters["state changes"] = kDraws * kChangesPerDraw;
  delete gfx;
  D3D9Recorder::Get().SetEnabled(true);
}

void BM_FrameDirectToDevice(benchmark::State& state) {
  D3D9Recorder::Get().SetEnabled(false);
  // The cast is unchecked and relies on CreateGfx returning the Direct3D 9 implementation; it is
  // needed to reach the raw device. The vertex buffer below is cast on the same terms.
  GfxDx9* gfx = static_cast<GfxDx9*>(CreateGfx(640, 360, 640, 360, 0));
  VertexBuffer* buffer = gfx->CreateVertexBuffer(0, 1, 300, 0);
  buffer->Create();
  IDirect3DDevice9* device = gfx->GetDevice();
  IDirect3DVertexBuffer9* deviceBuffer = static_cast<VertexBuffer_Dx9*>(buffer)->GetDeviceBuffer();
  for (auto _ : state) {
    device->BeginScene();
    for (int i = 0; i < kDraws; ++i) {
      const DWORD odd = static_cast<DWORD>(i & 1);
      // Ten state calls per draw, as on the Gfx side, but sent to the device with no cache in
      // between. Only the source blend factor is set here, where SetBlendFunc takes two factors.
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
      // The stream is bound again for every draw, with the same 24-byte vertex stride as the GL
      // side.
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
BENCHMARK(BM_FrameDirectToGL)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (!benchratio::Initialize(argc, argv)) return 1;
  // Per-frame times of the runs, kept for the ratio lines.
  class Reporter : public benchmark::ConsoleReporter {
  public:
    // Runs once for each batch of results. The library adds a median only when a benchmark is
    // repeated, so a single repetition leaves the globals at zero.
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        // The median of the repetitions; CPU time, as the machine may be shared.
        if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
        // One iteration is one frame, so the time per iteration is the time per frame.
        const double perFrame = run.GetAdjustedCPUTime();
        // The sides are told apart by parts of their function names; renaming a benchmark without
        // changing these strings would silently lose its ratio.
        if (run.benchmark_name().find("ThroughGfx") != std::string::npos) g_throughGfx = perFrame;
        if (run.benchmark_name().find("DirectToDevice") != std::string::npos) g_direct = perFrame;
        if (run.benchmark_name().find("DirectToGL") != std::string::npos) g_gl = perFrame;
      }
      // Passes every run on, including those skipped above, so that the usual table is still
      // printed.
      ConsoleReporter::ReportRuns(runs);
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the runs, because the reporter fills the times while they execute.
  ReportRatio();
  benchmark::Shutdown();
  return 0;
}
