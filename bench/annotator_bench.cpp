// The annotator's frame fill against a plain vertex array: 1,500 solid
// arrows (a 32-triangle cylinder and a 16-triangle cone each, 216,000
// vertices) written through Annotator::AddTriangle into the locked solid
// buffer, against the same vertices (normal, packed colour, corner data)
// appended to a reserved std::vector. The triangles are the arrows' own,
// made once before timing; the buffer has grown to its size by then, as it
// has after the first frame of a run. The device records nothing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/renderbench.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "libs/adapter/dx9/gfxbuffers.h"

namespace {

const int kArrows = 1500;

struct Triangle {
  Vector p[3];
};

struct ArrowFrame {
  Annotator* annotator = nullptr;
  std::vector<Triangle> triangles;
  float colour[4] = {0.2f, 0.8f, 0.4f, 1.0f};
};

// The arrows' triangles as the primitives draw them, read back from the
// buffer they were written into.
ArrowFrame& Frame() {
  static ArrowFrame frame;
  if (frame.annotator) return frame;
  StartRenderBench();
  RegisterAnnotatorType();
  Annotator::Setup();
  frame.annotator = Annotator::GetProgramAnnotator();
  for (int i = 0; i < kArrows; ++i) {
    const Vector from(float(i % 50), float(i / 50), 0.0f), to = from + Vector(0.3f, 0.2f, 6.0f);
    frame.annotator->AddArrow("bench", from, to, 0.5f, 1000.0f, Vector(0.2f, 0.8f, 0.4f), true);
  }
  Annotator::BeginFrame();
  for (Annotator::AnnotationPrimitive* primitive : frame.annotator->GetPrimitives()) primitive->Draw();
  Annotator::EndFrame();
  const AnnotationTriangleBuffer& solid = Annotator::GetSolidBuffer();
  const AnnotationVertex* v = static_cast<const AnnotationVertex*>(solid.buffer->Lock(GFX_LOCK_READ, 0, 0));
  for (int i = 0; i + 2 < solid.count; i += 3) {
    Triangle t;
    for (int c = 0; c < 3; ++c) t.p[c] = Vector(v[i + c].position[0], v[i + c].position[1], v[i + c].position[2]);
    frame.triangles.push_back(t);
  }
  solid.buffer->Unlock();
  return frame;
}

void BM_AnnotatorAddTriangle(benchmark::State& state) {
  ArrowFrame& frame = Frame();
  for (auto _ : state) {
    Annotator::BeginFrame();
    for (const Triangle& t : frame.triangles) frame.annotator->AddTriangle(t.p[0], t.p[1], t.p[2], frame.colour, true);
    Annotator::EndFrame();
    benchmark::DoNotOptimize(Annotator::GetSolidBuffer().count);
  }
  state.counters["vertices"] = static_cast<double>(Annotator::GetSolidBuffer().count);
}
BENCHMARK(BM_AnnotatorAddTriangle)->Unit(benchmark::kMicrosecond)->UseRealTime();

uint32_t Pack(const float* c, float alpha) {
  auto byte = [](float v) { return static_cast<uint32_t>(v * 255.0f); };
  return byte(alpha) << 24 | byte(c[0]) << 16 | byte(c[1]) << 8 | byte(c[2]);
}

void Put(float* out, const Vector& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// The same vertex values pushed onto a reserved vector.
void BM_PlainVertexVector(benchmark::State& state) {
  ArrowFrame& frame = Frame();
  std::vector<AnnotationVertex> vertices;
  vertices.reserve(3 * frame.triangles.size());
  for (auto _ : state) {
    vertices.clear();
    for (const Triangle& t : frame.triangles) {
      Vector n = (t.p[2] - t.p[0]).Cross(t.p[1] - t.p[0]);
      const float length = n.Length();
      n = length > 0.0f ? n * (1.0f / length) : Vector(0, 0, 0);
      for (int i = 0; i < 3; ++i) {
        AnnotationVertex v;
        Put(v.position, t.p[i]);
        Put(v.normal, n);
        v.colour = Pack(frame.colour, 1.0f);
        v.wireAlpha = 1.0f;
        v.thickness = 0.15f / 40.0f;
        v.kind = 0.5f;
        v.corner = static_cast<float>(i);
        Put(v.previous, t.p[(i + 2) % 3]);
        Put(v.next, t.p[(i + 1) % 3]);
        vertices.push_back(v);
      }
    }
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(vertices.size());
}
BENCHMARK(BM_PlainVertexVector)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCH_RATIO_MAIN({"BM_AnnotatorAddTriangle", "BM_PlainVertexVector"})
