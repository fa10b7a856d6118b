#pragma once
// streamblock: the stream blocks of a level scene and their manager. A
// StreamBlock (module 218, on a StreamBlockNode) registers with the
// scene's StreamBlockManager (module 219) and keeps the id it is given;
// the manager hands blocks out by id and finds the block where play
// begins. The messages below are what other scripts send them.
#include "game/gamemodules.h"

namespace streamblock {

constexpr ScriptMessage<int32_t()> kGetID{"command_get_ID:integer"};
// StreamBlock's scene start flag, its first property.
const ScriptNamedProperty<bool> kIsSceneStartStreamBlock{"m_tIsSceneStartStreamBlock:truth"};

}  // namespace streamblock

namespace streamblockmanager {

constexpr ScriptMessage<int32_t(EntityRef)> kRegisterStreamBlock{
    "command_register_streamblock(eStreamBlock:entity):integer"};
constexpr ScriptMessage<void(EntityRef)> kUnregisterStreamBlock{"command_unregister_streamblock(eStreamBlock:entity)"};
constexpr ScriptMessage<EntityRef(bool)> kGetStreamBlockForLoading{
    "command_get_streamblock_for_loading(tIsACheckpointLoad:truth):entity"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetStreamBlock{"command_get_streamblock(iID:integer):entity"};

}  // namespace streamblockmanager

// The natives of a StreamBlockNode (and of a LoadBlock) the stream scripts use.
namespace streamblocknode {
constexpr ScriptMessage<bool()> kLoad{"Load:truth"};
constexpr ScriptMessage<void()> kUnload{"Unload"};
constexpr ScriptMessage<void(EntityRef, int64_t)> kAddLoadedCallback{
    "AddLoadedCallback(callbackEntity:entity,callbackMessage:biginteger)"};
}  // namespace streamblocknode
