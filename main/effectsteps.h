#pragma once
// The effect nodes' step: their types at type registration, after the
// physics types (the reflection proxy is a collision box).
class VelmarEngineClass;

void RegisterEffectSteps(VelmarEngineClass& engine);
