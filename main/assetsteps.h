#pragma once
// The engine shell's asset step: the asset manager, right after the log
// channels and before the asset stream manager, with the two switches the
// configuration gives it and the precompiled-shader folders of its derived
// directories.
class VelmarEngineClass;

void CreateAssetManager(VelmarEngineClass& engine);

void RegisterAssetSteps(VelmarEngineClass& engine);
