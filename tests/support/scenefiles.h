#pragma once
// Scene files for tests that run the whole engine start-up: the engine ends
// with exit code 1 when the scene it is asked for cannot be loaded.
#include <string>

// Writes the derived file of a scene without entities into the project
// folder dir (as the fragment kind stores it), and a
// "/local_config.txt" that reads scenes without block files; returns the
// scene's engine path ("/empty.scene").
std::string WriteEmptySceneFile(const std::string& dir);
