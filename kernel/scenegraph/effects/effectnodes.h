#pragma once
// The effect node types in their registration order (the reflection proxy,
// the cube map, the GFX effect, the lens flare and its manager, the
// geometry effect with its key frame, the decal manager), with the
// renderer's five seams installed while they are registered.
void RegisterEffectNodeTypes();
void UnregisterEffectNodeTypes();
