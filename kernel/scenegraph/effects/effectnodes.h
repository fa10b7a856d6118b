#pragma once
// The effect node types in their registration order (the reflection proxy,
// then the cube map, the GFX effect and the decal manager), with the
// renderer's four seams installed while they are registered.
void RegisterEffectNodeTypes();
void UnregisterEffectNodeTypes();
