#pragma once
// ScriptUpdateLib: the library through which every game script finds the
// active script-update control, and ScriptUpdateCtrl's registration
// messages, which other scripts send to that control.
#include "game/gamemodules.h"

struct ScriptUpdateLib : ScriptModule<ScriptUpdateLib> {};

namespace scriptupdatelib {

// The active ScriptUpdateCtrl (set by its initialize_local, never cleared).
extern const ScriptUpdateLib::Property<EntityRef> kScriptUpdateCtrl;

struct ScriptUpdateFunctions : ScriptUpdateLib::Functions<ScriptUpdateFunctions> {
  void EntityListListExpand(ScriptList<ScriptList<EntityRef>> eEntityList, int32_t iMinSize);
};
constexpr ScriptFunctionRef<&ScriptUpdateFunctions::EntityListListExpand> kEntityListListExpand{
    "EntityListListExpand(eEntityList:list(list(entity)),iMinSize:integer)"};

// The buckets (SCRIPT_UPDATE_BUCKETS, registered by ProjectLib).
const int32_t kBucketFirstScriptInFrame = 0;
const int32_t kBucketCharacter = 1;
const int32_t kBucketCamera = 2;
const int32_t kBucketInput = 3;
const int32_t kBucketPreFrame = 4;
const int32_t kBucketDefaultFrame = 5;
const int32_t kBucketAfterDefaultFrame = 6;
const int32_t kBucketPostFrame = 10;
const int32_t kBucketLastScriptInFrame = 99;

}  // namespace scriptupdatelib

namespace scriptupdatectrl {
// Handled by ScriptUpdateCtrl at once; no result.
constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterManualResume{
    "command_register_manual_resume(iOrdering:integer,e:entity)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kUnregisterManualResume{
    "command_unregister_manual_resume(iOrdering:integer,e:entity)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kRegisterUpdateEventListener{
    "command_register_update_event_listener(iOrdering:integer,eListener:entity)"};
constexpr ScriptMessage<void(int32_t, EntityRef)> kUnregisterUpdateEventListener{
    "command_unregister_update_event_listener(iOrdering:integer,eListener:entity)"};
constexpr ScriptMessage<void()> kPreScriptUpdate{"preScriptUpdate"};
constexpr ScriptMessage<void()> kPostScriptUpdate{"postScriptUpdate"};
}  // namespace scriptupdatectrl
