#pragma once
// Sentry: the example script module, written only in the authoring form.
//
//   script Sentry on Entity
//     property health: number = 100, alertLevel: integer = 0, score: biginteger,
//              callsign: string = "Watcher", armed: truth = true, post: vector = "1 2 3",
//              facing: quaternion, tint: color, target: entity, ...
//     root:   sleeps for ever; handles Alert(level), Report, GetHealth:number
//     Patrol(speed: number, level: integer): a lap per game second; after three
//             laps enters Guard(laps); handles Report; exit code counts and
//             tells the target "PatrolEnded(laps:integer)"
//     Guard(laps: integer): a beat per half real second, then one frame;
//             handles Report and StandDown (leaves Guard); exit code counts
//     function Add(a: number, b: number): number
#include "kernel/script/runtime/authoring.h"

// The module's registration (index given by the test).
Script* RegisterSentryScript(int moduleIndex);
