#pragma once
// The graphics console in start-up (shown unless the configuration key
// "gfxconsole" says otherwise) and its script builtins, which reach page 1.
class BuiltinModule;
class ConfigSystem;
class GfxConsole;
class VelmarEngineClass;

// The console as start-up makes it: shown when the key is absent or reads
// "true" or "1".
GfxConsole* CreateGraphicsConsole(const ConfigSystem* config);

void RegisterConsoleSteps(VelmarEngineClass& engine);
void RegisterConsoleBuiltins(BuiltinModule* module);
