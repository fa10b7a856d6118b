/*
 * Gives rendering tests an engine and a project folder of their own and a device whose calls are
 * recorded, then turns the recorded calls into lists a test can compare. SetUp prepares the
 * recorder and the folder roots; CreateDevice has to follow before CompileShaders or MakeTexture,
 * which use gfx unchecked. The query methods walk the recorder's one shared call list from its
 * start, so they see what was recorded since the last Clear.
 */
#include "tests/kernel/rendering/renderingfixture.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "kernel/rendering/rendereffect/rendereffect.h"
#include "libs/adapter/win32/filesystem.h"
#include "tests/support/testdata.h"

void RenderingTest::SetUp() {
  D3D9ResetVirtualAdapter();
  D3D9Recorder::Get().SetEnabled(true);
  D3D9Recorder::Get().Clear();
  const std::string engine = dir.Path() + "/engine", project = dir.Path() + "/project";
  mkdir(engine.c_str(), 0755);
  mkdir((engine + "/shaders").c_str(), 0755);
  mkdir(project.c_str(), 0755);
  ASSERT_TRUE(CopyShaderDataFiles(TestDataPath() + "/../../data/shaders", engine + "/shaders"));
  InitDirectoryRoots(project.c_str(), engine.c_str(), nullptr, nullptr);
}

// The master render algorithm and the effects go while the device still exists. A test that never
// called CreateDevice leaves gfx null and skips the device part.
void RenderingTest::TearDown() {
  DestroyMasterRA();
  RenderEffectManager::StaticShutdown();
  RenderEffect::ResetSharedData();
  if (gfx) {
    // Closes the scene that CreateDevice opened.
    gfx->GetDevice()->EndScene();
    delete gfx;
    gfx = nullptr;
  }
  ResetFileSystem();
  D3D9Recorder::Get().Clear();
}

void RenderingTest::CreateDevice(int width, int height) {
  gfx = static_cast<GfxDx9*>(CreateGfx(width, height, width, height, 0));
  gfx->GetDevice()->BeginScene();
}

void RenderingTest::CompileShaders() {
  for (ShaderBuffer* shader : gfx->GetShaders()) {
    // Code that is already there is kept, so a second call compiles only shaders added since.
    if (shader->GetCode().Count() == 0) shader->CompileBinary();
    shader->CreateDeviceShader();
  }
}

std::vector<D3D9Call> RenderingTest::CallsOf(D3D9CallKind kind) const {
  std::vector<D3D9Call> calls;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
    if (call.kind == kind) calls.push_back(call);
  return calls;
}

namespace {

bool IsRecordedDraw(const D3D9Call& call) {
  return call.kind == D3D9_DRAW_PRIMITIVE || call.kind == D3D9_DRAW_INDEXED_PRIMITIVE ||
         call.kind == D3D9_DRAW_PRIMITIVE_UP;
}

}  // namespace

std::vector<const void*> RenderingTest::TexturesAtDraws(uint32_t sampler) const {
  std::vector<const void*> bound;
  const void* current = nullptr;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    // The binding carries forward: bind A, draw, draw, bind B, draw gives A, A, B. Other samplers
    // are ignored.
    if (call.kind == D3D9_SET_TEXTURE && call.a == sampler) current = call.object;
    if (IsRecordedDraw(call)) bound.push_back(current);
  }
  return bound;
}

std::vector<std::string> RenderingTest::EventsOfDraws() const {
  std::vector<std::string> open, inside;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind == D3D9_BEGIN_EVENT) open.push_back(call.text.data());
    // An end without an open event is skipped, because pop_back on an empty vector is undefined.
    if (call.kind == D3D9_END_EVENT && !open.empty()) open.pop_back();
    if (IsRecordedDraw(call)) inside.push_back(open.empty() ? std::string() : open.back());
  }
  return inside;
}

TextureBuffer* RenderingTest::MakeTexture(int width, int height, uint32_t (*argb)(int x, int y)) {
  TextureBuffer* texture = gfx->CreateTexture(0, width, height, GFX_TEXFMT_ARGB8, TEXKIND_STATIC_ONE_LEVEL, TEXDIM_2D);
  texture->RecreateDeviceTexture();
  EXPECT_TRUE(texture->LockLevels(1));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t value = argb(x, y);
      // Rows are stepped by the level's pitch, which may be larger than 4 * width.
      memcpy(texture->GetLevelData(0) + y * texture->GetLevelPitch(0) + 4 * x, &value, 4);
    }
  texture->UnlockLevels();
  return texture;
}
