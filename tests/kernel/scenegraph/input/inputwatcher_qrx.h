#pragma once
// Script types derived from the input nodes that write every input event
// reaching them into one journal ("<Script>:<message> <argument>"), so tests
// can see which events a node sent and in which order.
//
//   script PadWatcher(GamepadNode), KeyWatcher(KeyboardNode),
//   MouseWatcher(MouseNode)
//     handle the events their base type declares
//   script PlatformWatcher(Node)
//     properties score:integer (0), health:number (1), spot:vector,
//     label:string; handles RequestFinished(integer,integer) ("finished <op>
//     <code>"), ConsoleUIChanged(truth), SignedInUserHasChanged
#include <string>
#include <vector>

#include "kernel/script/runtime/authoring.h"

Script* RegisterPadWatcherScript(int moduleIndex);
Script* RegisterKeyWatcherScript(int moduleIndex);
Script* RegisterMouseWatcherScript(int moduleIndex);
Script* RegisterPlatformWatcherScript(int moduleIndex);

std::vector<std::string>& InputWatcherJournal();
