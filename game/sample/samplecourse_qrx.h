#pragma once
// SampleCourse: the sample scene's physics course, a group holding a trigger
// box "gate" and a capsule character controller "walker" that walks into a
// wall.
//
//   script SampleCourse on Group
//     property entered: integer, left: integer
//     root: handles start: subscribes to the collision info of child "gate"
//             with SampleGateEntered / SampleGateLeft, which log
//             "[Sample] A body entered the gate" / "[Sample] A body left the
//             gate" and count;
//           body: every frame moves the controller of child "walker" 0.02 m
//             along +Z; once it has walked and then not moved for ten
//             frames, logs "[Sample] The walker stopped at (x, y, z)"; and
//             watches the node "falling box" beside the course: once it has
//             moved and then lain still for thirty frames, logs "falling box
//             came to rest at height h"
#include "kernel/script/runtime/authoring.h"

Script* RegisterSampleCourseScript(int moduleIndex);
