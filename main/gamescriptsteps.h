#pragma once
// The game's script types: registered after the engine's types, before the
// scene that uses them loads.
class VelmarEngineClass;

void RegisterGameScriptTypes(VelmarEngineClass& engine);
void RegisterGameScriptSteps(VelmarEngineClass& engine);
