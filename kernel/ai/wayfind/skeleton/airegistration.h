#pragma once
// The AI's wiring into the engine.
#include "libs/toolbox/vec.h"

class EntityType;

// The extension text of the AI asset type ("aipathdata" once the node
// types are registered).
const char* GetAIPathDataExtension();

// Sets the extension text, then registers the AI node types in their order
// (AIWorldNode first); the counterpart removes them in reverse. The
// zones' base, the mock-up box, is registered first when missing and then
// goes with them.
void RegisterAINodeTypes();
void UnregisterAINodeTypes();
// Appends the registered AI node types in their registration order.
void CollectAINodeTypes(vec<EntityType*>& out);

// The factories of the engine-side middleware classes (entities, the NPC
// brain and action) join their class records.
void RegisterWayfindEngineClasses();

// The AI path-data asset's middleware calls reach the kernel.
void InstallAIMiddlewareWorlds();
