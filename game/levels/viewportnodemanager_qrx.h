#pragma once
// The viewport node manager (module 268): per viewport, the nodes drawn in
// that viewport only.
#include "game/common/enginemessages.h"

struct ViewportNodeManager : ScriptModule<ViewportNodeManager> {};

namespace viewportnodemanager {

// Two lists: the nodes of viewport 0, then those of viewport 1.
extern const ViewportNodeManager::Property<ScriptList<ScriptList<EntityRef>>> kEnableArray;  // 0
extern const ViewportNodeManager::Property<int32_t> kCurrentGameMode;                       // 1

constexpr ScriptMessage<void(EntityRef, int32_t)> kAddEntity{"command_add_entity(eNode:entity,iPlayerCtrl:integer)"};
// Forgets the entries whose node is gone or was struck out by its owner.
constexpr ScriptMessage<void()> kRemoveEntity{"command_remove_entity"};

}  // namespace viewportnodemanager
