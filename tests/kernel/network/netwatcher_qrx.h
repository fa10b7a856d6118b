#pragma once
// NetWatcher: a node script that receives the network callbacks and remote
// calls the tests register, writing each into a journal.
//
//   script NetWatcher (base Node)
//     property level: integer, label: string
//     handles SessionCreated(entity), SessionDestroyed(entity),
//     SessionUpdated(integer, list(integer)), SessionLost(integer), ScanFailed,
//     Connected(netparticipant), Disconnected(netparticipant),
//     Replicated(integer), Poke(integer, string), Ask(integer):truth:
//     each appends "<name>:<message> <arguments>"
#include <string>
#include <vector>

#include "kernel/script/runtime/authoring.h"

Script* RegisterNetWatcherScript(int moduleIndex);

std::vector<std::string>& NetWatcherJournal();
