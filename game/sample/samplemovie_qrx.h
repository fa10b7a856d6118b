#pragma once
// SampleMovie: the sample scene's movie player; it plays its movie at start
// (started := the result) and at its stop event logs "[Sample] The sample
// movie has ended" and deallocates the player.
#include "kernel/script/runtime/authoring.h"

Script* RegisterSampleMovieScript(int moduleIndex);
