#include "libs/adapter/win32/blockingmodehandler_pc.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/runswitches.h"
#include "main/velmarengine.h"
#include "platform/d3d9/d3d9.h"
#include "platform/win32/displaywindow.h"

int EngineMain(const char* commandLineText) {
  if (!ApplyRunSwitches()) return 1;
  // A run keeps no record of the device calls: frame after frame it would
  // only grow. Tests that check calls switch the recorder on themselves.
  D3D9Recorder::Get().SetEnabled(false);
  // The run's frame is drawn by every core the software rasterizer may use.
  UseSoftwareRasterizerThreadPerCore();
  KeepFreedHeapMemory();
  // Lives until the process ends; start-up steps enter and leave it.
  static BlockingModeHandlerPC blockingMode;
  VelmarEngineClass* engine = new VelmarEngineClass();
  RegisterEngineSteps(*engine);
  engine->Init(commandLineText, 0);
  // The game runs outside blocking mode.
  if (blockingMode.GetNestingCount() > 0) blockingMode.Leave();
  engine->Run();
  // Once initialised, the destructor shuts down and ends the process.
  delete engine;
  FormLogLine("The engine ended before its initialisation finished\n");
  return 1;
}
