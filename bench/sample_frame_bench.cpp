// The sample's frame at 854 x 480 (the sample data's window) drawn by the
// whole engine, headless on the layer's GL context, against the same
// geometry drawn once per frame by a plain GL loop with one light: the cost
// of the pixels the picture needs.
//
// The engine ends its process when its main loop ends, so each run of the
// benchmark starts this program again as a child that runs the engine on the
// repository's sample data (the fixed 17 ms frame clock and the sample's
// input file, as the run script plays it). A frame stage after the scene's
// render times the engine's frames after start-up (the GPU's work finished
// at both ends of the span); then, on the same context, it walks the scene's pivot
// nodes, takes every render instance's mesh as the model assets read it
// (its triangles placed by the instance's world matrix, the most detailed
// level only, hidden ones left out; the characters' skinned meshes in their
// bind pose, not posed) and the terrains' surfaces, and draws them all with
// one directional light (lit on both sides) from the sample camera into an
// 854 x 480 target with depth, one draw a frame, timed the same way. The
// child prints both times; the parent reports the engine's frame as the
// benchmark's time and the ratio (ours / plain) as a counter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/terrainnode.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "main/enginestep.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"
#include "platform/d3d9/d3d9glapi.h"

namespace {

const char kChildSwitch[] = "--sample-frame-child";
const char kResultWord[] = "SAMPLE_FRAME";
// Frames left to start-up before timing, and frames timed on each side.
const int kStartupFrames = 30;
const int kTimedFrames = 100;
const int kWidth = 854, kHeight = 480;

// The sample's game camera: at (0, 2, -8) looking along +z, a vertical
// view of 60 degrees, the 16:9 picture.
const float kEye[3] = {0.0f, 2.0f, -8.0f};
const float kVerticalView = 60.0f;
const float kNear = 0.1f, kFar = 1000.0f;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Positions and face normals in world space, six floats a vertex.
struct PlainGeometry {
  std::vector<float> vertices;
  int instances = 0;
  int triangles = 0;
  double covered = 0.0;  // share of the plain picture's pixels drawn over
};

void AddTriangle(PlainGeometry& out, const Vector4 p[3]) {
  const float ax = p[1].x - p[0].x, ay = p[1].y - p[0].y, az = p[1].z - p[0].z;
  const float bx = p[2].x - p[0].x, by = p[2].y - p[0].y, bz = p[2].z - p[0].z;
  float n[3] = {ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
  const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  if (length <= 0.0f) return;  // degenerate (strip joins)
  for (float& c : n) c /= length;
  for (int i = 0; i < 3; ++i) {
    const float v[6] = {p[i].x, p[i].y, p[i].z, n[0], n[1], n[2]};
    out.vertices.insert(out.vertices.end(), v, v + 6);
  }
  ++out.triangles;
}

void AddInstance(PlainGeometry& out, const RenderInstance& instance) {
  MeshBuffer* mesh = instance.mesh;
  mesh->Lock(HullMeshBuffer::kLockRead);
  const int count = mesh->GetPrimitiveCount();
  for (int t = 0; t < count; ++t) {
    Vector4 local[3], world[3];
    mesh->GetTrianglePositions(t, local);
    for (int i = 0; i < 3; ++i)
      world[i] = instance.transform->world.Transform(Vector4(local[i].x, local[i].y, local[i].z, 1.0f));
    AddTriangle(out, world);
  }
  mesh->Unlock();
  ++out.instances;
}

void GatherBelow(Node* node, PlainGeometry& out) {
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
    PivotNode* pivot = CastToPivotNode(child);
    RenderInstanceSet* set = pivot ? pivot->GetRenderInstances() : nullptr;
    for (int i = 0; set && i < set->GetInstanceCount(); ++i) {
      const RenderInstance* instance = set->GetInstance(i);
      if (!instance->mesh || !instance->transform || instance->IsHidden() || instance->lod != set->GetLowestLod())
        continue;
      AddInstance(out, *instance);
    }
    GatherBelow(child, out);
  }
}

// Every loaded terrain's surface, one quad a grid quad, its heights as the
// terrain asset answers them at the grid's corners (the grid centred on the
// node, as the asset lays it out), placed by the node's world matrix.
void GatherTerrains(PlainGeometry& out) {
  for (TerrainNode* terrain : TerrainNode::GetAll()) {
    if (!terrain->IsAssetLoaded()) continue;
    const float metres = terrain->GetMetersPerQuad();
    const int quads = terrain->GetUserSectorQuadLength();
    const int across = quads * terrain->GetTerrainWidth(), deep = quads * terrain->GetTerrainHeight();
    const float x0 = -0.5f * metres * static_cast<float>(across), z0 = -0.5f * metres * static_cast<float>(deep);
    const Matrix44& world = terrain->GetWorldMatrix();
    const int before = out.triangles;
    for (int iz = 0; iz < deep; ++iz)
      for (int ix = 0; ix < across; ++ix) {
        Vector4 corner[4];
        bool surface = true;
        for (int c = 0; c < 4 && surface; ++c) {
          const Vector at(x0 + metres * static_cast<float>(ix + (c & 1)), 0.0f,
                          z0 + metres * static_cast<float>(iz + (c >> 1)));
          float height = 0.0f;
          Vector normal(0, 0, 0);
          surface = terrain->GetSurface(at, &height, &normal);
          corner[c] = world.Transform(Vector4(at.x, height, at.z, 1.0f));
        }
        if (!surface) continue;
        const Vector4 first[3] = {corner[0], corner[2], corner[1]}, second[3] = {corner[1], corner[2], corner[3]};
        AddTriangle(out, first);
        AddTriangle(out, second);
      }
    if (out.triangles > before) ++out.instances;
  }
}

// The sample camera's view and projection, GL's column order and clip depth.
void ViewProjection(float m[16]) {
  const float f = 1.0f / std::tan(kVerticalView * 0.5f * 3.14159265f / 180.0f);
  const float aspect = 16.0f / 9.0f;
  const float a = (kFar + kNear) / (kFar - kNear), b = -2.0f * kFar * kNear / (kFar - kNear);
  std::memset(m, 0, 16 * sizeof(float));
  m[0] = f / aspect;
  m[5] = f;
  m[10] = a;
  m[11] = 1.0f;
  m[12] = -kEye[0] * f / aspect;
  m[13] = -kEye[1] * f;
  m[14] = -kEye[2] * a + b;
  m[15] = -kEye[2];
}

const char kVertexGlsl[] =
    "#version 450 core\n"
    "layout(std140, binding = 0) uniform Frame { mat4 viewProjection; vec4 light; };\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec3 normal;\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "layout(location = 0) out vec3 worldNormal;\n"
    "void main() { gl_Position = viewProjection * vec4(position, 1.0); worldNormal = normal; }\n";
const char kPixelGlsl[] =
    "#version 450 core\n"
    "layout(std140, binding = 0) uniform Frame { mat4 viewProjection; vec4 light; };\n"
    "layout(location = 0) in vec3 worldNormal;\n"
    "layout(location = 0) out vec4 colour;\n"
    "void main() {\n"
    "  float lit = abs(dot(normalize(worldNormal), light.xyz));\n"
    "  colour = vec4(vec3(0.25) + vec3(0.75) * lit, 1.0);\n"
    "}\n";

// Draws the geometry kTimedFrames times (cleared, one draw; the GPU's work
// finished at both ends) and
// answers the wall time of one frame; 0 when GL refuses the setup.
double TimePlainFrames(const D3D9GLFunctions& gl, PlainGeometry& geometry) {
  GLuint targets[2], framebuffer, vertices, array, frame, pipeline;
  gl.CreateTextures(GL_TEXTURE_2D, 2, targets);
  gl.TextureStorage2D(targets[0], 1, GL_RGBA8, kWidth, kHeight);
  gl.TextureStorage2D(targets[1], 1, GL_DEPTH_COMPONENT24, kWidth, kHeight);
  gl.CreateFramebuffers(1, &framebuffer);
  gl.NamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, targets[0], 0);
  gl.NamedFramebufferTexture(framebuffer, GL_DEPTH_ATTACHMENT, targets[1], 0);
  gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  gl.ViewportIndexedf(0, 0.0f, 0.0f, kWidth, kHeight);
  gl.CreateBuffers(1, &vertices);
  gl.NamedBufferData(vertices, static_cast<GLsizeiptr>(geometry.vertices.size() * sizeof(float)),
                     geometry.vertices.data(), GL_STATIC_DRAW);
  gl.CreateVertexArrays(1, &array);
  for (GLuint location = 0; location < 2; ++location) {
    gl.EnableVertexArrayAttrib(array, location);
    gl.VertexArrayAttribFormat(array, location, 3, GL_FLOAT, GL_FALSE, location * 3 * sizeof(float));
    gl.VertexArrayAttribBinding(array, location, 0);
  }
  gl.VertexArrayVertexBuffer(array, 0, vertices, 0, 6 * sizeof(float));
  gl.BindVertexArray(array);
  float constants[20];
  ViewProjection(constants);
  // One light from above, ahead and to the left.
  const float light[4] = {0.4f, -0.8f, 0.45f, 0.0f};
  const float length = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
  for (int c = 0; c < 4; ++c) constants[16 + c] = light[c] / length;
  gl.CreateBuffers(1, &frame);
  gl.NamedBufferData(frame, sizeof(constants), constants, GL_STATIC_DRAW);
  gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, frame);
  const char* vertexText = kVertexGlsl;
  const char* pixelText = kPixelGlsl;
  const GLuint vertexProgram = gl.CreateShaderProgramv(GL_VERTEX_SHADER, 1, &vertexText);
  const GLuint pixelProgram = gl.CreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &pixelText);
  gl.CreateProgramPipelines(1, &pipeline);
  gl.UseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, vertexProgram);
  gl.UseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pixelProgram);
  gl.BindProgramPipeline(pipeline);
  gl.Disable(GL_BLEND);
  gl.Disable(GL_CULL_FACE);
  gl.Disable(GL_STENCIL_TEST);
  gl.Disable(GL_SCISSOR_TEST);
  gl.Enable(GL_DEPTH_TEST);
  gl.DepthFunc(GL_LESS);
  gl.DepthMask(GL_TRUE);
  gl.ColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  gl.PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  const GLsizei count = static_cast<GLsizei>(geometry.vertices.size() / 6);
  const float sky[4] = {0.3f, 0.5f, 0.8f, 1.0f};
  const float far = 1.0f;
  gl.Finish();
  const double start = Now();
  for (int f = 0; f < kTimedFrames; ++f) {
    gl.ClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, sky);
    gl.ClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &far);
    gl.DrawArraysInstanced(GL_TRIANGLES, 0, count, 1);
    gl.Flush();
  }
  gl.Finish();
  const double perFrame = (Now() - start) / kTimedFrames;
  // How much of the picture the geometry covers: every pixel not the clear
  // colour's.
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
  gl.GetTextureSubImage(targets[0], 0, 0, 0, 0, kWidth, kHeight, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                        static_cast<GLsizei>(pixels.size()), pixels.data());
  uint8_t clear[4];
  for (int c = 0; c < 4; ++c) clear[c] = static_cast<uint8_t>(std::lround(sky[c] * 255.0f));
  size_t drawn = 0;
  for (size_t p = 0; p < pixels.size(); p += 4) drawn += std::memcmp(&pixels[p], clear, 3) != 0 ? 1 : 0;
  geometry.covered = static_cast<double>(drawn) / (static_cast<double>(kWidth) * kHeight);
  const bool drew = gl.GetError() == GL_NO_ERROR && vertexProgram && pixelProgram;
  gl.DeleteProgramPipelines(1, &pipeline);
  gl.DeleteProgram(vertexProgram);
  gl.DeleteProgram(pixelProgram);
  gl.DeleteVertexArrays(1, &array);
  const GLuint buffers[2] = {vertices, frame};
  gl.DeleteBuffers(2, buffers);
  gl.DeleteFramebuffers(1, &framebuffer);
  gl.DeleteTextures(2, targets);
  return drew ? perFrame : 0.0;
}

// After the scene's render: counts frames, times the timed ones, then
// draws the plain loop and prints both times.
class SampleFrameStage : public FrameStage {
public:
  const char* GetName() const override { return "Sample frame timing"; }
  int GetFrameSlot() const override { return FRAME_SCENE_RENDER + 5; }
  FrameStageResult Run(VelmarEngineClass& engine) override {
    D3D9GLContext* context = D3D9GLContext::ForThisThread();
    if (!context) return Fail("no GL context on the engine's thread");
    const D3D9GLFunctions& gl = context->Gl();
    const int frame = m_frames++;
    if (frame < kStartupFrames || (frame > kStartupFrames && frame < kStartupFrames + kTimedFrames))
      return FRAME_GO_ON;
    // The span's ends wait for the GPU; within it frames overlap as the
    // engine lets them.
    gl.Finish();
    const double now = Now();
    if (frame == kStartupFrames) {
      m_start = now;
      return FRAME_GO_ON;
    }
    const double engineFrame = (now - m_start) / kTimedFrames;
    SceneNode* root = engine.GetSceneRoot();
    if (!root) return Fail("no scene");
    PlainGeometry geometry;
    GatherBelow(root, geometry);
    GatherTerrains(geometry);
    if (geometry.triangles == 0) return Fail("the scene holds no mesh");
    context->SetOwner(nullptr);
    const double plainFrame = TimePlainFrames(gl, geometry);
    context->SetOwner(nullptr);
    if (plainFrame <= 0.0) return Fail("the plain loop's GL setup failed");
    std::printf("%s %.6f %.6f %d %d %.4f\n", kResultWord, engineFrame, plainFrame, geometry.instances,
                geometry.triangles, geometry.covered);
    std::fflush(stdout);
    return FRAME_QUIT;
  }

private:
  static FrameStageResult Fail(const char* why) {
    std::printf("%s failed: %s\n", kResultWord, why);
    std::fflush(stdout);
    return FRAME_QUIT;
  }
  int m_frames = 0;
  double m_start = 0.0;
};

int RunChild() {
  const std::string data = std::string(VELMAR_SOURCE_DIR) + "/data";
  const std::string input = data + "/input/sample.input";
  setenv("VELMAR_FRAME_MS", "17", 1);
  setenv("VELMAR_INPUT", input.c_str(), 1);
  setenv("VELMAR_TRACE", "0", 1);
  // The stage ends the loop; the limit only guards a stage that never runs.
  setenv("VELMAR_FRAMES", std::to_string(kStartupFrames + kTimedFrames + 50).c_str(), 1);
  unsetenv("VELMAR_SCREENSHOT");
  unsetenv("VELMAR_FRAME_PROFILE");
  D3D9Recorder::Get().SetEnabled(false);
  const std::string commandLine = "-projectdir " + data + " -enginedir " + data;
  static SampleFrameStage stage;
  VelmarEngineClass* engine = new VelmarEngineClass();
  RegisterEngineSteps(*engine);
  engine->AddFrameStage(&stage);
  engine->Init(commandLine.c_str(), 0);
  engine->Run();
  delete engine;
  return 0;
}

struct ChildResult {
  bool ok = false;
  double engineFrame = 0.0, plainFrame = 0.0;
  int instances = 0, triangles = 0;
  double covered = 0.0;
  std::string failure;
};

ChildResult RunChildProcess() {
  ChildResult result;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) {
    result.failure = "cannot find this program";
    return result;
  }
  self[length] = '\0';
  const std::string command = std::string("'") + self + "' " + kChildSwitch + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    result.failure = "cannot start the engine run";
    return result;
  }
  char line[512];
  const size_t word = std::strlen(kResultWord);
  while (std::fgets(line, sizeof(line), pipe)) {
    if (std::strncmp(line, kResultWord, word) != 0) continue;
    result.ok = std::sscanf(line + word, "%lf %lf %d %d %lf", &result.engineFrame, &result.plainFrame,
                            &result.instances, &result.triangles, &result.covered) == 5;
    if (!result.ok) result.failure = line + word;
  }
  pclose(pipe);
  if (!result.ok && result.failure.empty()) result.failure = "the engine run printed no result";
  return result;
}

void BM_SampleFrame854x480(benchmark::State& state) {
  double engineTotal = 0.0, plainTotal = 0.0;
  ChildResult last;
  for (auto _ : state) {
    last = RunChildProcess();
    if (!last.ok) {
      state.SkipWithError(last.failure.c_str());
      return;
    }
    state.SetIterationTime(last.engineFrame);
    engineTotal += last.engineFrame;
    plainTotal += last.plainFrame;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["engine_ms"] = engineTotal / runs * 1000.0;
  state.counters["plain_ms"] = plainTotal / runs * 1000.0;
  state.counters["ours/plain"] = engineTotal / plainTotal;
  state.counters["instances"] = last.instances;
  state.counters["triangles"] = last.triangles;
  state.counters["plain_covered_%"] = last.covered * 100.0;
}

}  // namespace

BENCHMARK(BM_SampleFrame854x480)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildSwitch) == 0) return RunChild();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
