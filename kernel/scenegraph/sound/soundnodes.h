#pragma once
// The sound node types registered after the sound system node: effect
// definitions and effects, groups, slots, controllers and stream players.
class EntityType;

void RegisterSoundNodeTypes();
void UnregisterSoundNodeTypes();
