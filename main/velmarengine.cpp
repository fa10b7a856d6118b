/*
 * Runs the engine's life from registered parts: steps and frame stages are kept in lists sorted by
 * slot, Init walks the start-up list, RunFrame walks the stages for each frame, and Shutdown walks
 * the shutdown list and ends the process. Registration has to come before Init, as each list is
 * simply walked from front to back. The platform main loop gets a plain function, so FrameCallback
 * finds the engine through the global pointer the constructor sets.
 */
#include "main/velmarengine.h"

#include <cstdlib>

#include "libs/adapter/win32/platform_win32.h"
#include "libs/multithreading/childprocessregistry.h"
#include "libs/toolbox/commandline.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/log.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/timer.h"
#include "platform/win32/stoprequest.h"

// The null entry ends the list; kEngineOptionCount has to change along with the number of names
// here.
const char* const kEngineOptionDeclarations[] = {
    "sharedir=s",      "enginedir=s", "projectdir=s",    "builddir=s",  "pcname=s",
    "scenefile=s",     "stopmode",    "batchmode",       "checksum_info", "translate_scripts",
    "script_dir=s",    "dir_map=l",   "generate_blocks", "block=l",     "list_blocks",
    "platform=s",      "verbose",     "quiet",           "nullrender",  "help",
    "background",      "forcelowresanimation", "forcelowressound", "forcelowrestexture", "lowviolence",
    nullptr};

namespace {

VelmarEngineClass* g_engine = nullptr;

// Inserts item after every entry whose slot is not above its own, so that
// entries of one slot keep their registration order.
template <typename T, typename SlotOf>
bool InsertSorted(vec<T*>& list, T* item, SlotOf slotOf) {
  // Walks back from the end past entries with a higher slot. With slots 10, 20, 30 a new 20 stops
  // at index 2, behind the older 20.
  const int slot = slotOf(item);
  int index = list.Count();
  while (index > 0 && slotOf(list[index - 1]) > slot) --index;
  return list.Insert(index, item);
}

}  // namespace

VelmarEngineClass::VelmarEngineClass()
    : m_initialised(false),
      m_commandLine(nullptr),
      m_pendingCommandLine(nullptr),
      m_iconId(kDefaultIconId),
      m_sceneRoot(nullptr),
      m_mainLoop(nullptr),
      m_observer(nullptr),
      m_counter(GetPerformanceCounter),
      m_framesRun(0) {
  // The newer engine takes over as the registered one, and the destructor clears the pointer only
  // if it still names the engine being destroyed.
  if (g_engine) FormLogLine("A second VelmarEngineClass was created\n");
  g_engine = this;
}

VelmarEngineClass::~VelmarEngineClass() {
  delete m_commandLine;
  // Cleared because the shutdown steps may still ask IsOptionSet, which answers false without a
  // command line.
  m_commandLine = nullptr;
  // Does not return, so the lines below run only for an engine that was not initialised.
  if (m_initialised) Shutdown(0);
  m_optionList.FreeStorage();
  if (g_engine == this) g_engine = nullptr;
}

VelmarEngineClass* VelmarEngineClass::GetInstance() { return g_engine; }

bool VelmarEngineClass::AddStep(EngineStep* step) {
  if (!step) return false;
  // A step may take part in one sequence only: a slot of NONE leaves it out of that list.
  if (step->GetStartupSlot() != STARTUP_NONE &&
      !InsertSorted(m_startupSteps, step, [](EngineStep* s) { return s->GetStartupSlot(); })) {
    FormLogLine("Could not add the start-up step %s\n", step->GetName());
    return false;
  }
  if (step->GetShutdownSlot() != SHUTDOWN_NONE &&
      !InsertSorted(m_shutdownSteps, step, [](EngineStep* s) { return s->GetShutdownSlot(); })) {
    FormLogLine("Could not add the shutdown step %s\n", step->GetName());
    return false;
  }
  return true;
}

bool VelmarEngineClass::AddFrameStage(FrameStage* stage) {
  if (!stage) return false;
  if (!InsertSorted(m_frameStages, stage, [](FrameStage* s) { return s->GetFrameSlot(); })) {
    FormLogLine("Could not add the frame stage %s\n", stage->GetName());
    return false;
  }
  return true;
}

double VelmarEngineClass::GetStartupMs() const {
  const int64_t frequency = GetPerformanceFrequency();
  if (frequency <= 0) return 0.0;
  // Counter ticks over ticks per second, times 1000: 25,000 ticks at 10,000,000 a second give 2.5
  // ms.
  return static_cast<double>(m_counter() - GetProcessStartTime()) / static_cast<double>(frequency) *
         1000.0;
}

void VelmarEngineClass::LogStartupTiming(const char* what) const {
  FormLogLine("[StartupTimings] %s: %.2fms\n", what, GetStartupMs());
}

bool VelmarEngineClass::IsOptionSet(const char* name) const {
  return m_commandLine && m_commandLine->IsSet(name);
}

ConfigSystem* VelmarEngineClass::GetConfig() const { return ConfigSystem::GetInstance(); }

void VelmarEngineClass::Init(const char* commandLineText, int iconId) {
  m_iconId = iconId == 0 ? kDefaultIconId : iconId;
  m_pendingCommandLine = commandLineText;
  for (int i = 0; i < m_startupSteps.Count(); ++i) {
    EngineStep* step = m_startupSteps[i];
    if (m_observer) m_observer->OnCreate(*step);
    // Logged before the step runs, so the last line in the log names a step that never came back.
    FormLogLine("[Engine] Start-up step: %s\n", step->GetName());
    step->Create(*this);
  }
  m_pendingCommandLine = nullptr;
}

void VelmarEngineClass::Run() {
  if (!m_mainLoop) {
    FormLogLine("No platform main loop: nothing to run\n");
    return;
  }
  m_mainLoop->RunMainLoop(&VelmarEngineClass::FrameCallback);
  FormLogLine("[Engine] Main loop ended after %d frames\n", m_framesRun);
}

void VelmarEngineClass::RunShutdownSteps() {
  for (int i = 0; i < m_shutdownSteps.Count(); ++i) {
    EngineStep* step = m_shutdownSteps[i];
    if (m_observer) m_observer->OnDestroy(*step);
    FormLogLine("[Engine] Shutdown step: %s\n", step->GetName());
    step->Destroy(*this);
  }
}

void VelmarEngineClass::Shutdown(int exitCode) {
  // No child process outlives the engine: those still running are ended
  // now, so that no step waits on a tool, and any started by a step from
  // here on is ended at once.
  SetProgramShuttingDown(true);
  ChildProcessRegistry::TerminateAll();
  RunShutdownSteps();
  // Comes after the steps, whose log lines are still wanted.
  LogOutputOff();
  // Cleared before the exit, so that an engine destroyed during it does not start a second
  // shutdown.
  m_initialised = false;
  // A noted failure replaces only a code of 0: 0 becomes 1, while 3 stays 3.
  std::exit(exitCode == 0 && m_runFailed ? 1 : exitCode);
}

// The stage is marked for the stop watchdog, which names it should the
// frame never reach its message pump.
FrameStageResult VelmarEngineClass::RunFrameStage(FrameStage& stage) {
  TruncateFrameStage(0);
  EnterFrameStage(stage.GetName());
  const FrameStageResult result = stage.Run(*this);
  TruncateFrameStage(0);
  return result;
}

// Runs the stages in slot order until one ends the frame. FRAME_QUIT returns false at once,
// without the message pump; FRAME_END_EARLY skips to the pump if it is still to come.
bool VelmarEngineClass::RunFrame() {
  ++m_framesRun;
  for (int i = 0; i < m_frameStages.Count(); ++i) {
    if (m_observer) m_observer->OnFrameStage(*m_frameStages[i]);
    switch (RunFrameStage(*m_frameStages[i])) {
      case FRAME_GO_ON:
        break;
      case FRAME_QUIT:
        return false;
      case FRAME_END_EARLY:
        // A frame that stops early (no scene, a lost device) still pumps the
        // window messages, so that a quit request ends the loop even then.
        for (int j = i + 1; j < m_frameStages.Count(); ++j) {
          if (m_frameStages[j]->GetFrameSlot() == FRAME_MESSAGE_PUMP) {
            if (m_observer) m_observer->OnFrameStage(*m_frameStages[j]);
            // Only a quit from the pump ends the loop; its other results let the next frame come.
            return RunFrameStage(*m_frameStages[j]) != FRAME_QUIT;
          }
        }
        return true;
    }
  }
  return true;
}

// Without a registered engine the answer is false, which ends the main loop.
bool VelmarEngineClass::FrameCallback() { return g_engine ? g_engine->RunFrame() : false; }
