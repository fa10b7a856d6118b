#pragma once
// SampleCourse: the sample scene's physics course, a group holding a trigger
// box "gate" and a capsule character controller "walker". At start it
// subscribes to the gate's collision info and counts and logs each body
// entering ("[Sample] A body entered the gate") and leaving ("[Sample] A
// body left the gate"); its state Walk moves the walker 0.02 m along +Z each
// frame and, once it has walked and then not moved for ten frames, logs
// "[Sample] The walker stopped at (x, y, z)".
#include "kernel/script/runtime/authoring.h"

Script* RegisterSampleCourseScript(int moduleIndex);
