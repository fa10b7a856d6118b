#include "libs/adapter/win32/blockingmodehandler_pc.h"
#include "libs/toolbox/logsink.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

int EngineMain(const char* commandLineText) {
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
