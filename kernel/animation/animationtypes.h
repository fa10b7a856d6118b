#pragma once
// Registers the animation node types ("AnimSlot", "AnimBlendSource",
// "AnimLayer", "BoneController", "BoneAttacher") once, after the scene-graph
// types; the unregistering counterpart removes them.
void RegisterAnimationTypes();
void UnregisterAnimationTypes();
