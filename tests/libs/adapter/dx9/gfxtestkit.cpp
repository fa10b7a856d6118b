/*
 * Resets the recording layer around each test and clears the stream again once the device exists,
 * so that CallsOf starts from the test's own calls.
 */
#include "tests/libs/adapter/dx9/gfxtestkit.h"

void GfxTest::SetUp() {
  D3D9ResetVirtualAdapter();
  Recorder().SetEnabled(true);
  Recorder().Clear();
}

void GfxTest::TearDown() {
  delete gfx;
  gfx = nullptr;
  Recorder().Clear();
}

void GfxTest::CreateWindowed() {
  gfx = static_cast<GfxDx9*>(CreateGfx(640, 360, 640, 360, 0));
  Recorder().Clear();
}

std::vector<D3D9Call> GfxTest::CallsOf(D3D9CallKind kind) const {
  std::vector<D3D9Call> calls;
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls())
    if (call.kind == kind) calls.push_back(call);
  return calls;
}
