#pragma once
// SampleMovie: the sample scene's movie, a movie player that starts itself.
//
//   script SampleMovie on MoviePlayer
//     property started: truth
//     root: handles start: plays the player's movie (started := the result);
//           SampleMovieEnded (the player's stop event): logs
//           "[Sample] The sample movie has ended" and deallocates the player
#include "kernel/script/runtime/authoring.h"

Script* RegisterSampleMovieScript(int moduleIndex);
