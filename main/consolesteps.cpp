/*
 * Owns the graphics console from start-up to shutdown and gives scripts three functions to reach
 * it. The step makes and deletes the object in g_console, while the script handlers ask
 * GfxConsole::Get() and test it for null, so without a console they draw nothing or read false.
 */
#include "main/consolesteps.h"

#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/interface/datatype.h"
#include "libs/adapter/gfxconsole.h"
#include "libs/toolbox/configsystem.h"
#include "main/enginesteps.h"
#include "main/velmarengine.h"

namespace {

// The page the script builtins print to.
const int kScriptConsolePage = 1;

GfxConsole* g_console = nullptr;

void CreateConsoleStep(VelmarEngineClass& engine) {
  // Deleting null does nothing on the first start-up; a repeated one replaces the old console
  // instead of leaking it.
  delete g_console;
  g_console = CreateGraphicsConsole(engine.GetConfig());
}

void DestroyConsoleStep(VelmarEngineClass&) {
  delete g_console;
  g_console = nullptr;
}

void dc_isactive_handler(BuiltinModule*, ValueCell* args) {
  const GfxConsole* console = GfxConsole::Get();
  // The result goes back through the first argument cell; it is true only while the console shows
  // the script page.
  SetCellTruth(&args[0], console && console->GetCurrentPage() == kScriptConsolePage);
}

void dc_textbox_handler(BuiltinModule*, ValueCell* args) {
  if (GfxConsole* console = GfxConsole::Get())
    console->TextBox(kScriptConsolePage, GetCellInt(&args[0]), GetCellInt(&args[1]), GetCellInt(&args[2]),
                     GetCellInt(&args[3]), GetCellInt(&args[4]));
}

// The text is printed as it is, never used as a format.
void dc_print_handler(BuiltinModule*, ValueCell* args) {
  const char* text = GetCellText(&args[0]);
  // A null text prints as an empty string, since passing null for %s is undefined.
  if (GfxConsole* console = GfxConsole::Get()) console->Printf(kScriptConsolePage, "%s", text ? text : "");
}

}  // namespace

GfxConsole* CreateGraphicsConsole(const ConfigSystem* config) {
  return new GfxConsole(config ? config->GetBool("gfxconsole", true) : true);
}

void RegisterConsoleSteps(VelmarEngineClass& engine) {
  static FunctionStep step("graphics console", STARTUP_GRAPHICS_CONSOLE, SHUTDOWN_GRAPHICS_CONSOLE,
                           CreateConsoleStep, DestroyConsoleStep);
  engine.AddStep(&step);
}

void RegisterConsoleBuiltins(BuiltinModule* module) {
  if (!module) return;
  module->AddBuiltin("dc_isactive:truth", dc_isactive_handler, "GfxConsole::dc_isactive_handler");
  module->AddBuiltin("dc_textbox(integer,integer,integer,integer,integer)", dc_textbox_handler,
                     "GfxConsole::dc_textbox_handler");
  module->AddBuiltin("dc_print(string)", dc_print_handler, "GfxConsole::dc_print_handler");
}
