#pragma once
// The option entities in start-up: their types register with the engine
// types, the safe-area switch is read into the render options, and the
// thirteen option entities are created and the render configuration applied.
class VelmarEngineClass;

void RegisterOptionSteps(VelmarEngineClass& engine);
