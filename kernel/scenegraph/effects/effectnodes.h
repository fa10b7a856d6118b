#pragma once
// The effect node types in their registration order (the reflection proxy,
// then the cube map and the GFX effect), with the renderer's three seams
// installed while they are registered.
void RegisterEffectNodeTypes();
void UnregisterEffectNodeTypes();
