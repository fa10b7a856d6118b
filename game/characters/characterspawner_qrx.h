#pragma once
// CharacterSpawner (module 174): keeps the enemies placed under it alive
// by spawning fresh ones into their slots, and keeps and cleans up their
// bodies.
#include "game/gamemodules.h"

struct CharacterSpawner : ScriptModule<CharacterSpawner> {};
