// AIDebug_orchestrator (module 155): a text box that shows the combat
// orchestrator's description while the orchestrator's debug view is wanted
// and the orchestrator is enabled. UpdateState does it and is entered by
// nothing in the game.
#include "game/combat/combatorchestrator_qrx.h"
#include "game/devtools/debugdisplay.h"
#include "game/levels/worldlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace aidebug_orchestrator {

struct AIDebugOrchestrator : ScriptModule<AIDebugOrchestrator> {};
using M = AIDebugOrchestrator;

const M::Property<EntityRef> kOrchestrator{"m_eOrchestrator:entity", nullptr, nullptr, 3};                        // 0 not read
const M::Property<ScriptText> kWriteToLog{"_tWriteToLog:string", "", "control=string|caption= Write to log:", 0};  // 1

using namespace debugdisplay;

const float kStartWait = 0.5f;

struct Functions : M::Functions<Functions> {
  void WriteToLog() {
    ScriptFunctionLocal<ScriptText> info, delimiter;
    const BoxLogTexts texts = FormBoxLogTexts(Property(kWriteToLog).Get(), PropertyOf(Self(), kText).Get());
    info = ScriptText(texts.info.c_str());
    delimiter = ScriptText(texts.delimiter.c_str());
  }
};
constexpr ScriptFunctionRef<&Functions::WriteToLog> kWriteToLogFn{"WriteToLog()"};
const ScriptLocalDecl kWriteToLogLocals[] = {{"info", "string"}, {"delimiter", "string"}};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {}
};

// Whether the orchestrator's debug view is wanted: its own switch on the
// orchestrator and on its parameters node; any other script counts as set.
bool DebugWanted(const ScriptModuleContext<M>& c, const EntityRef& o) {
  if (IsScriptOf<CombatOrchestrator>(o)) return c.PropertyOf(o, combatorchestrator::kDebug).Get();
  if (IsScriptOf<CombatOrchestratorParameters>(o)) return c.PropertyOf(o, combatorchestratorparameters::kDebug).Get();
  return true;
}

struct UpdateState : M::Block<UpdateState> {
  int Body() {
    SCRIPT_BEGIN;
    PropertyOf(Self(), kTextColorProperty) = Vector(0.0f, 0.0f, 1.0f);
    PropertyOf(Self(), kTextScalingProperty) = Vector(0.8f, 0.8f, 1.0f);
    PropertyOf(Self(), kWorldPosProperty) = Vector(600.0f, 28.0f, 0.0f);
    PropertyOf(Self(), kSpriteSizeProperty) = Vector(1260.0f, 700.0f, 1.0f);
    SCRIPT_WAIT(kStartWait);
    while (true) {
      {
        const EntityRef o = PropertyOf(WorldLib::GetLibraryEntity(), worldlib::kCombatOrchestrator).Get();
        PropertyOf(Self(), kVisibleProperty) = DebugWanted(*this, o) && PropertyOf(o, kGlobalEnabledProperty).Get();
      }
      if (PropertyOf(Self(), kVisibleProperty).Get()) {
        PropertyOf(Self(), kEnabledProperty) = true;
        PropertyOf(Self(), kText) = ScriptText("");
        SCRIPT_SEND(PropertyOf(WorldLib::GetLibraryEntity(), worldlib::kCombatOrchestrator).Get(),
                    combatorchestrator::kFillDebugView, EntityRef(Self()), 0);
        SCRIPT_CALL(kWriteToLogFn);
      }
      // Hidden, the box keeps itself enabled: a disabled node's script does
      // not run, and the box could never show again. Its visible flag hides it.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

}  // namespace aidebug_orchestrator

Script* RegisterAIDebugOrchestratorScript(int moduleIndex) {
  using namespace aidebug_orchestrator;
  return RegisterScriptModule<M>(ScriptModuleHeader("AIDebug_orchestrator", moduleIndex).Base("TextBox"),
                                 {
                                     RootBlock<Root>(),                                           // 0
                                     On<&Root::OnInitializeExternal>(kInitializeExternalMessage),  // 1
                                     StateBlock<UpdateState>("UpdateState", kAccessPrivate),       // 2
                                     Function(kWriteToLogFn, kWriteToLogLocals, kAccessPrivate),   // 3
                                 });
}
