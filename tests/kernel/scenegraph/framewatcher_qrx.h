#pragma once
// FrameWatcher: a script module that writes what reaches it into a journal,
// so tests can check the order of the frame's messages and script runs.
//
//   script FrameWatcher
//     property target: entity, targets: list(Entity), loadTarget: entity
//     root: every run of its task appends "<name>:task", then sleeps 1 ms of
//     game time; "wake" starts the task; a run that finds loadTarget set
//     asks it "Load:truth", clears it and appends "<name>:loaded" (or
//     "<name>:not loaded")
//     handles preEngineUpdate, postEngineUpdate, preScriptUpdate,
//     postScriptUpdate, start, StopmodeUpdate, viewportRenderBegin(integer):
//     each appends "<name>:<message>"
#include <string>
#include <vector>

#include "kernel/script/runtime/authoring.h"

Script* RegisterFrameWatcherScript(int moduleIndex);

// The journal every FrameWatcher writes to.
std::vector<std::string>& FrameWatcherJournal();
