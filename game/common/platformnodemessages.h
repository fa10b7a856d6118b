/*
 * Typed constants tie the C++ signature of each platform message to the script text that names it,
 * so callers get their argument types checked by the compiler. Control runs in two directions:
 * modules send or ask the node, and the node answers later through the callback messages. A save
 * goes from an entity tree to a list of integers and from there to a named file; a load takes the
 * same path backwards. The C++ types and the text have to change together, with bool standing for
 * truth, int32_t for integer and ScriptText for string.
 */
#pragma once
// The platform node's script calls that game modules make, reached through
// the builtin value "platform" (null when the engine has no platform node:
// a send then does nothing and an ask keeps its out).
#include "kernel/script/runtime/authoring.h"

namespace platformnode {

// ARCHIVE_FAILCODE: why an archive request failed, as RequestFinished carries it.
const int32_t kFailNotSet = 0;
// The codes run from 0 to 10 without a gap and arrive as a plain integer, the second argument of
// RequestFinished, so a renumbered constant would no longer match what a handler receives.
const int32_t kFailNotEnoughMemory = 1;
const int32_t kFailFileOrDiscCorrupt = 2;
const int32_t kFailFileNotFound = 3;
const int32_t kFailUserCancelled = 4;
const int32_t kFailDataInvalid = 5;
const int32_t kFailNoData = 6;
const int32_t kFailAccessError = 7;
const int32_t kFailDeviceNotConnected = 8;
const int32_t kFailNoUserSignedIn = 9;
const int32_t kFailUnnamedFailure = 10;
// The platform node's callbacks.
constexpr ScriptMessage<void(int32_t, int32_t)> kRequestFinished{
    "RequestFinished(iOperation:integer,iFailCode:integer)"};
constexpr ScriptMessage<void(bool)> kConsoleUIChanged{"ConsoleUIChanged(visible:truth)"};
// Carries no argument: a handler that needs the new state has to ask for it, for example with
// kIsDeviceSet or kGetCurrentSaveDeviceId.
constexpr ScriptMessage<void()> kSaveDeviceHasChanged{"SaveDeviceHasChanged"};
constexpr ScriptMessage<void()> kSignedInUserHasChanged{"SignedInUserHasChanged"};
// Title, users and presence.
constexpr ScriptMessage<void(ScriptText)> kSetTitle{"settitle(string)"};
constexpr ScriptMessage<void(ScriptText)> kSetTitleIcon{"settitleicon(string)"};
constexpr ScriptMessage<ScriptText()> kGetProductCode{"getproductcode:string"};
constexpr ScriptMessage<void(EntityRef)> kSubscribeCallbacks{"subscribecallbacks(entity)"};
constexpr ScriptMessage<void(ScriptText)> kAddUser{"adduser(username:string)"};
constexpr ScriptMessage<void(ScriptText)> kSetSignedInUser{"setsignedinuser(username:string)"};
constexpr ScriptMessage<ScriptText()> kGetSignedInUser{"getsignedinuser:string"};
// Since an ask without a platform node keeps its out, set the bool to the wanted default before
// asking.
constexpr ScriptMessage<bool()> kHasAUserSignedIn{"hasausersignedin:truth"};
constexpr ScriptMessage<bool(int32_t)> kChooseSignedInUser{"choosesignedinuser(controller:integer):truth"};
// Save devices.
constexpr ScriptMessage<bool()> kIsDeviceSet{"isdeviceset:truth"};
constexpr ScriptMessage<bool(int32_t)> kIsSaveDeviceConnected{"issavedeviceconnected(deviceID:integer):truth"};
constexpr ScriptMessage<int32_t()> kGetCurrentSaveDeviceId{"getcurrentsavedeviceid:integer"};
constexpr ScriptMessage<int32_t()> kGetNumAvailableDevices{"getnumavailabledevices:integer"};
constexpr ScriptMessage<bool()> kIsDeviceSelectorUIActive{"isdeviceselectoruiactive:truth"};
constexpr ScriptMessage<bool(int32_t, bool)> kShowDeviceSelectorUI{
    "showdeviceselectorui(requestbytes:integer, force:truth):truth"};
constexpr ScriptMessage<int32_t()> kGetAvailableMemory{"getavailablememory:integer"};
// Archive requests; each accepted one ends with "RequestFinished" in a later frame.
constexpr ScriptMessage<void(EntityRef, ScriptList<int32_t>, bool)> kSerializeHierarchy{
    "serializehierarchy(root:entity,output:list(integer),scriptsonly:truth)"};
// The list is input here and output in kSerializeHierarchy, though both have the same C++ type;
// the parameter name in the text is what tells the direction.
constexpr ScriptMessage<void(EntityRef, ScriptList<int32_t>)> kDeserializeHierarchy{
    "deserializehierarchy(root:entity,input:list(integer))"};
constexpr ScriptMessage<int32_t(ScriptList<int32_t>)> kGetTotalSaveGameSize{"gettotalsavegamesize(list(integer)):integer"};
// File name and display name are both ScriptText, so swapping them still compiles; the file name
// comes first.
constexpr ScriptMessage<void(ScriptList<int32_t>, ScriptText, ScriptText)> kRequestSave{
    "requestsave(data:list(integer),filename:string,displayname:string)"};
// Returns no data: the request ends with RequestFinished, and the integers are then fetched
// through kGetLoadData.
constexpr ScriptMessage<void(ScriptText)> kRequestLoad{"requestload(filename:string)"};
constexpr ScriptMessage<void(ScriptText)> kRequestDelete{"requestdelete(filename:string)"};
// The result is void because the data travels in the list the caller passes.
constexpr ScriptMessage<void(ScriptList<int32_t>)> kGetLoadData{"getloaddata(list(integer))"};
constexpr ScriptMessage<bool()> kIsLastLoadOwnedBySignedInUser{"islastloadownedbysignedinuser:truth"};
// Achievements and gamer preferences.
constexpr ScriptMessage<void()> kRefreshAchievements{"refreshachievements"};
constexpr ScriptMessage<void()> kRefreshGamerPreferences{"refreshgamerpreferences"};
constexpr ScriptMessage<bool()> kIsAchievementsInitialized{"isachievementsinitialized:truth"};
constexpr ScriptMessage<void(int32_t)> kSetAchievementEarned{"setachievementearned(achievementID:integer)"};
constexpr ScriptMessage<bool(int32_t)> kIsAchievementEarned{"isachievementearned(achievementID:integer):truth"};
constexpr ScriptMessage<bool()> kShowAchievementsUI{"showachievementsui:truth"};
constexpr ScriptMessage<bool(int32_t)> kIsUserSignedIn{"isusersignedin(controller:integer):truth"};
constexpr ScriptMessage<bool()> kShowSignInUI{"showsigninui:truth"};
}  // namespace platformnode
