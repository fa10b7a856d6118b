#pragma once

#include <cstdlib>

#include "bench/support/entitybench.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/multithreading/scheduler.h"
#include "platform/d3d9/d3d9.h"

// The registries, the scene graph's types and sheets, a 640 x 360 device
// that records nothing and four workers: what the drawing benchmarks draw
// through.
inline Gfx* StartRenderBench() {
  StartBenchEntityRegistries();
  RegisterSceneGraphTypes();
  TextureSheet::Register();
  setenv("VELMAR_GFX", "record", 1);
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  D3D9Recorder::Get().SetEnabled(false);
  Scheduler::GetInstance()->Start(4);
  return gfx;
}
