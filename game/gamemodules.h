#pragma once
// What every game script module includes (the authoring form, the engine's
// messages, the log), and the registration function of every game module,
// which the game script types' start-up step calls with the module's index.
#include "game/common/enginemessages.h"
#include "kernel/script/runtime/authoring.h"
#include "libs/toolbox/logsink.h"

// game/sample
Script* RegisterSampleMovieScript(int moduleIndex);
Script* RegisterSampleCourseScript(int moduleIndex);
