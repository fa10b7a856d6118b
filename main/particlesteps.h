#pragma once
// The particle core's steps: its script types at type registration, the
// particle manager at its start-up slot (the shared quad; the scene's frame
// reaches the manager through SceneParticles from then on) and its
// shutdown right after the scene root.
class VelmarEngineClass;

void RegisterParticleScriptTypes(VelmarEngineClass& engine);
void StartParticleManager(VelmarEngineClass& engine);
void StopParticleManager(VelmarEngineClass& engine);

void RegisterParticleSteps(VelmarEngineClass& engine);
