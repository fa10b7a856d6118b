// SimpleLobby: a lobby for trying the platform's save system from a pad.
// After a user is signed in and a save device chosen it offers two entries,
// save and load: the save menu serialises the subtree under "savenode" and
// saves it under a new unique file name; the load menu lists the saves of
// the list prefix and loads the selected one back into the subtree or
// deletes it. Every end of a platform request becomes a short message. The
// menu, the list and the message are handed each frame to the annotator
// node named "platform" as text in front of the game camera.
#include <string>

#include "game/common/platformnodemessages.h"
#include "game/gamemodules.h"

namespace simplelobby {

// Drives the platform's save requests from a small menu. Root finds the nodes, builds the file
// name prefixes and enters A, whose body prepares the platform, waits for a user and a device, and
// then reads buttons and draws once a frame. Requests are sent without waiting; their ends arrive
// in OnRequestFinished, which sets the message, refreshes the list or deserialises loaded data.
// Two failures lead to message box states that can repeat the request. The blocks share the
// module's properties, and kSaveData keeps the last serialised data for such a repeat.
struct SimpleLobby : ScriptModule<SimpleLobby> {};

const SimpleLobby::Property<EntityRef> kGamePad{"m_eGamePad:entity", nullptr, nullptr, 3};
// Index into kSaveGames. It becomes -1 while the list is empty, so HasSelection has to be asked
// before it is used as an index.
const SimpleLobby::Property<int32_t> kSelectedIndex{"iSelectedIndex:integer", nullptr, nullptr, 3};
// The chosen lobby entry, which A copies straight into kMenuState when the A button is pressed.
const SimpleLobby::Property<int32_t> kLobbyIndex{"iLobbyIndex:integer", nullptr, nullptr, 3};
// Has to agree with the menu numbers: the two entries 0 and 1 are the save and load menus.
const SimpleLobby::Property<int32_t> kLobbyEntryCount{"iLobbyEntryCount:integer", "2", nullptr, 3};
const SimpleLobby::Property<int32_t> kMenuState{"iMenuState:integer", nullptr, nullptr, 3};
// Seconds left for the message. A positive value is counted down by DisplayMenuSystem, while -1
// keeps the text until something replaces it.
const SimpleLobby::Property<float> kMessageDuration{"nMessageDuration:number", "-1.000000", nullptr, 3};
const SimpleLobby::Property<ScriptText> kMessageText{"sMessageText:string", "", nullptr, 3};
const SimpleLobby::Property<bool> kConsoleUIVisible{"tConsoleUIVisible:truth", "false", nullptr, 3};
const SimpleLobby::Property<EntityRef> kSaveNode{"m_esavenode:entity", nullptr, nullptr, 3};
// Stays filled after a save request, because SaveAgain sends it again when the first attempt
// failed.
const SimpleLobby::Property<ScriptList<int32_t>> kSaveData{"saveData:list(integer)", nullptr, nullptr, 3};
const SimpleLobby::Property<ScriptList<int32_t>> kLoadedData{"LOADEDDATA:list(integer)", nullptr, nullptr, 3};
const SimpleLobby::Property<ScriptList<SaveInfo>> kSaveGames{"savegames:list(saveinfo)", nullptr, nullptr, 3};
const SimpleLobby::Property<ScriptText> kListSavePrefix{"ListSavePrefix:string", nullptr, nullptr, 3};
const SimpleLobby::Property<ScriptText> kAutoSavePrefix{"AutoSavePrefix:string", nullptr, nullptr, 3};
const SimpleLobby::Property<ScriptText> kHighscoreSavePrefix{"HighscoreSavePrefix:string", nullptr, nullptr, 3};
const SimpleLobby::Property<ScriptText> kSettingsSavePrefix{"SettingsSavePrefix:string", nullptr, nullptr, 3};

// MENUSTATE.
const int32_t kMenuSave = 0;
const int32_t kMenuLoad = 1;
// Lies outside the two lobby entries, so choosing an entry leads out of the lobby state.
const int32_t kMenuLobby = 2;

// ARCHIVE_OPERATION.
const int32_t kLoading = 1;
const int32_t kSaving = 2;
const int32_t kDeleting = 3;
const int32_t kGetSaveDataList = 4;

// The pad's buttons (GamepadButton): the list's neighbours, A and B, back,
// the profile and device buttons.
const int32_t kButtonPrevious = 0;
const int32_t kButtonNext = 1;
const int32_t kButtonBack = 5;
const int32_t kButtonRemoveProfile = 7;
const int32_t kButtonDevice = 8;
const int32_t kButtonDeviceAndSave = 9;
const int32_t kButtonA = 10;
const int32_t kButtonB = 11;

const char kProductCode[] = "ABCD54321";
// Seconds a request's message stays.
const float kResultSeconds = 2.0f;

constexpr ScriptMessage<void()> kInitializePlatform{"initialize_platform"};
// iType is the operation to repeat once the user has confirmed. It takes the same numbers as the
// operations above.
constexpr ScriptMessage<void(int32_t)> kMessageBoxOK{"command_messagebox_OK(iType:integer)"};
// The platform node's callbacks.
using platformnode::kRequestFinished;
using platformnode::kConsoleUIChanged;
using platformnode::kSaveDeviceHasChanged;
using platformnode::kSignedInUserHasChanged;

// The platform node's operations.
using platformnode::kSetTitle;
using platformnode::kSetTitleIcon;
using platformnode::kAddUser;
constexpr ScriptMessage<void(ScriptText)> kRemoveUser{"removeuser(username:string)"};
using platformnode::kSetSignedInUser;
using platformnode::kSubscribeCallbacks;
using platformnode::kHasAUserSignedIn;
constexpr ScriptMessage<bool()> kShowSignInUI{"showsigninui:truth"};
using platformnode::kIsDeviceSet;
using platformnode::kShowDeviceSelectorUI;
using platformnode::kIsDeviceSelectorUIActive;
constexpr ScriptMessage<bool()> kShowDeleteFromListUI{"showdeletefromlistui:truth"};
constexpr ScriptMessage<void(ScriptText)> kRequestSaveDataList{"requestsavedatalist(prefix:string)"};
constexpr ScriptMessage<void(ScriptList<SaveInfo>)> kGetSaveDataListMessage{"getsavedatalist(list(SaveInfo))"};
using platformnode::kRequestSave;
using platformnode::kRequestLoad;
using platformnode::kGetLoadData;
using platformnode::kRequestDelete;
using platformnode::kSerializeHierarchy;
using platformnode::kDeserializeHierarchy;

// The controller node (game pad, Wii or mouse node).
constexpr ScriptMessage<bool(int32_t)> kIsButtonPressed{"IsButtonPressed(button:integer):truth"};
// Annotator: a text for duration seconds (0: this frame).
constexpr ScriptMessage<void(ScriptText, Vector, Quat, ScriptText, float, Vector)> kAnnotateText{
    "Text(channel:string, pos:vector, orient:quaternion, text:string, duration:number, color:vector)"};
// Exists to give EntityOf the type name that also stands in the gameCamera property's signature.
struct CameraTag {
  static constexpr const char* kTypeName = "Camera";
};
const ScriptNamedProperty<EntityOf<CameraTag>> kGameCameraOf{"gameCamera:Camera"};

// The texts start this far in front of the camera, one line below the other.
const Vector kFirstLine(-1.5f, 1.0f, 4.0f);
const float kLineHeight = 0.15f;
const Vector kTitleColour(1.0f, 1.0f, 0.0f);
const Vector kTextColour(1.0f, 1.0f, 1.0f);

// --- Plain functions.

struct Functions : SimpleLobby::Functions<Functions> {
  EntityRef Platform() const { return BuiltinValueOf(kPlatformValue); }

  // One line of text at the line index in front of the game camera.
  void DrawLine(int32_t line, const char* text, const Vector& colour) {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    EntityRef annotator;
    Ask(annotator, scene, kFindNodeMessage, "platform");
    // Without an annotator node the line is dropped and the menu goes on working unseen.
    if (!annotator.Get()) return;
    const Vector local = kFirstLine - Vector(0.0f, kLineHeight * static_cast<float>(line), 0.0f);
    const EntityRef camera = scene.Get() ? EntityRef(PropertyOf(scene, kGameCameraOf).Get()) : EntityRef();
    // Without a camera the offset is used directly as the position, with the identity orientation.
    Vector position = local;
    Quat orientation(0, 0, 0, 1);
    if (camera.Get()) {
      // Turns the offset into a world position, and the text takes the camera's orientation, so it
      // follows the view as the camera moves.
      Ask(position, camera, kConvertToWorldSpaceMessage, local);
      orientation = PropertyOf(camera, kWorldOrientProperty).Get();
    }
    // A duration of 0 shows the text for this frame, which is why the menu has to be drawn again
    // in each frame.
    Send(annotator, kAnnotateText, "platform", position, orientation, ScriptText(text), 0.0f, colour);
  }

  // Defined after the struct, since its body calls through function references that are themselves
  // made from the members of the complete type.
  void DisplayMenuSystem();
  void DisplaySaveGameList(ScriptList<SaveInfo> savegames) {
    const int32_t selected = Property(kSelectedIndex);
    for (int32_t i = 0; i < savegames.Size(); ++i) {
      // Both markers are two characters wide, so the file names start in the same column. A
      // selection of -1 marks no row.
      const std::string line = std::string(i == selected ? "> " : "  ") + savegames[i]->filename().Get().CStr() + "  " +
                               savegames[i]->displayname().Get().CStr();
      DrawLine(2 + i, line.c_str(), kTextColour);
    }
  }
  void DisplaySaveGameContent(ScriptList<int32_t> data) {
    for (int32_t i = 0; i < data.Size(); ++i) DrawLine(2 + i, std::to_string(data[i].Get()).c_str(), kTextColour);
  }
  void DisplayMessageToUser() {
    const ScriptText text = Property(kMessageText);
    if (!text.IsEmpty()) DrawLine(-2, text.CStr(), kTextColour);
  }
  // Sets text and duration together. A new text with an old countdown still running would vanish
  // early.
  void SetMessage(ScriptText text, float duration) {
    Property(kMessageText) = text;
    Property(kMessageDuration) = duration;
  }
  void PrintStruct(ScriptList<int32_t>) {}
  // Joins prefix, underscore and a random number, such as DisplayName_42. The result is not
  // compared with earlier names, so it suits a display name but not a file name that has to be
  // unique.
  void GenerateRandomName(ScriptReply<ScriptText> out, ScriptText prefix) {
    int32_t number = 0;
    HANDLER_CALL_FOR(number, kRandIntegerBuiltin, 10000);
    out = ScriptText((std::string(prefix.CStr()) + "_" + std::to_string(number)).c_str());
  }
  // The first free name of the list prefix and a number from 1 on.
  void GenerateUniqueFilename(ScriptReply<ScriptText> out) {
    // The names are gathered from kSaveGames, so the result is unique with respect to that list as
    // it was last filled.
    ScriptFunctionLocal<ScriptList<ScriptText>> filenames;
    const ScriptList<SaveInfo> savegames = Property(kSaveGames);
    for (int32_t i = 0; i < savegames.Size(); ++i) filenames.PushBack(savegames[i]->filename().Get());
    const std::string prefix = Property(kListSavePrefix).Get().CStr();
    const int32_t count = filenames.Size();
    // With n names in the list, at least one of the numbers 1 to n + 1 is free. If 1 and 3 are
    // taken, the loop returns 2.
    for (int32_t i = 1; i <= count; ++i) {
      const std::string name = prefix + std::to_string(i);
      if (filenames.Find(ScriptText(name.c_str())) == -1) {
        out = ScriptText(name.c_str());
        return;
      }
    }
    // Reached when the numbers 1 to count are all in use, or when the list is empty. Two saves
    // numbered 1 and 2 give 3, and no saves give 1.
    out = ScriptText((prefix + std::to_string(count + 1)).c_str());
  }
};
constexpr ScriptFunctionRef<&Functions::DisplayMenuSystem> kDisplayMenuSystem{"DisplayMenuSystem"};
constexpr ScriptFunctionRef<&Functions::DisplaySaveGameList> kDisplaySaveGameList{
    "DisplaySaveGameList(savegames:list(saveinfo))"};
constexpr ScriptFunctionRef<&Functions::DisplaySaveGameContent> kDisplaySaveGameContent{
    "DisplaySaveGameContent(data:list(integer))"};
constexpr ScriptFunctionRef<&Functions::DisplayMessageToUser> kDisplayMessageToUser{"DisplayMessageToUser"};
constexpr ScriptFunctionRef<&Functions::SetMessage> kSetMessage{"SetMessage(text:string,duration:number)"};
constexpr ScriptFunctionRef<&Functions::PrintStruct> kPrintStruct{"PrintStruct(saveData:list(integer))"};
constexpr ScriptFunctionRef<&Functions::GenerateRandomName> kGenerateRandomName{
    "GenerateRandomName(prefix:string):string"};
constexpr ScriptFunctionRef<&Functions::GenerateUniqueFilename> kGenerateUniqueFilename{
    "GenerateUniqueFilename:string"};

// Draws the title, the list in the save and load menus, and the message, then advances the
// message's timer. The waiting states call it too, so that the texts stay up while they hold
// control.
void Functions::DisplayMenuSystem() {
  const int32_t menu = Property(kMenuState);
  DrawLine(0, menu == kMenuSave ? "Save Menu" : menu == kMenuLoad ? "Load Menu" : "Lobby", kTitleColour);
  if (menu == kMenuSave || menu == kMenuLoad) HANDLER_CALL(kDisplaySaveGameList, Property(kSaveGames).Get());
  HANDLER_CALL(kDisplayMessageToUser);
  // The timer loses one frame's time with each call, so a second call in the same frame would make
  // messages expire sooner. A duration of -1 does not enter this branch, and its text stays.
  if (Property(kMessageDuration) > 0.0f) {
    Property(kMessageDuration) -= BuiltinValueOf(kTimePassedValue);
    if (Property(kMessageDuration) < 0.0f) Property(kMessageText) = "";
  }
}

// --- What the blocks share.

template <typename B>
bool Pressed(const B& block, int32_t button) {
  bool pressed = false;
  block.Ask(pressed, block.Property(kGamePad).Get(), kIsButtonPressed, button);
  return pressed;
}

// A truth the platform node answers (false without one).
template <typename B>
bool Platform(const B& block, const ScriptMessage<bool()>& query) {
  bool answer = false;
  block.Ask(answer, BuiltinValueOf(kPlatformValue), query);
  return answer;
}

// Guards the indexing of kSaveGames. It rejects the -1 of an empty list as well as an index left
// behind when the list shrank or was cleared.
template <typename B>
bool HasSelection(const B& block) {
  const int32_t selected = block.Property(kSelectedIndex);
  return selected >= 0 && selected < block.Property(kSaveGames).Size();
}

// The selection's neighbour in a list of count entries, round the ends.
int32_t Wrapped(int32_t index, int32_t step, int32_t count) {
  // An empty list keeps the index unchanged and avoids a remainder by zero.
  if (count <= 0) return index;
  // The remainder of a negative number is not positive in C++, so count is added before the second
  // one. Index 0, step -1 and count 3 give -1, then 2. Index 2 with step 1 gives 0.
  return ((index + step) % count + count) % count;
}

// Saves saveData again under a new unique file name and a new random
// display name.
template <typename B>
void SaveAgain(B& block) {
  const EntityRef platform = BuiltinValueOf(kPlatformValue);
  ScriptFunctionLocal<ScriptText> filename;
  ScriptFunctionLocal<ScriptText> displayname;
  // Both generators hand their result back through a reply, so each is called into a script local
  // that is read when the request is sent.
  block.CallFor(filename, kGenerateUniqueFilename);
  block.CallFor(displayname, kGenerateRandomName, "DisplayName");
  // Nothing is serialised here. ServeMenu fills kSaveData just before, while the other callers
  // send what the last serialisation left in it.
  block.Send(platform, kRequestSave, block.Property(kSaveData).Get(), filename.Get(), displayname.Get());
}

// Serves loading and deleting alike, as both requests take nothing but a file name. Without a
// valid selection no request is sent.
template <typename B>
void RequestForSelection(B& block, const ScriptMessage<void(ScriptText)>& request) {
  if (!HasSelection(block)) return;
  // The name is looked up at the time of sending, so a repeated request acts on the entry selected
  // at that moment.
  const ScriptText filename = block.Property(kSaveGames)[block.Property(kSelectedIndex)]->filename();
  block.Send(BuiltinValueOf(kPlatformValue), request, filename);
}

// --- States.

struct EnsureSignedInUser : SimpleLobby::Block<EnsureSignedInUser> {
  SCRIPT_LOCAL(bool, isrequestingsigninui);
  int Body() {
    SCRIPT_BEGIN;
    // A user who is already signed in skips the loop, and no sign-in window is requested.
    while (!Platform(*this, kHasAUserSignedIn)) {
      // The request is repeated each frame until the platform node answers true. From then on the
      // loop just polls for the user.
      if (!isrequestingsigninui) SCRIPT_ASK(isrequestingsigninui, BuiltinValueOf(kPlatformValue), kShowSignInUI);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct EnsureDeviceIsSelected : SimpleLobby::Block<EnsureDeviceIsSelected> {
  SCRIPT_LOCAL(bool, isrequestingdevice);
  int Body() {
    SCRIPT_BEGIN;
    while (!Platform(*this, kIsDeviceSet)) {
      // Works like the sign-in request: asked again until it is accepted, after which the loop
      // waits for the device to be set.
      if (!isrequestingdevice) {
        SCRIPT_ASK(isrequestingdevice, BuiltinValueOf(kPlatformValue), kShowDeviceSelectorUI, 0, true);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct A;

struct StateWaitingForUserToDeleteFromList : SimpleLobby::Block<StateWaitingForUserToDeleteFromList> {
  SCRIPT_LOCAL(bool, isuivisible);
  int Body() {
    SCRIPT_BEGIN;
    // The press of A that opened this state would still count in the same frame, and the loop
    // below would end at once without this wait.
    SCRIPT_WAIT_FRAME();
    SCRIPT_CALL(kSetMessage, "Press A when you are finished", -1.0f);
    SCRIPT_ASK(isuivisible, BuiltinValueOf(kPlatformValue), kShowDeleteFromListUI);
    // The state ends with the button and not with the closing of the list window, whose answer is
    // stored but not tested.
    while (!Pressed(*this, kButtonA)) {
      SCRIPT_CALL(kDisplayMenuSystem);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct StateMessageBoxOutOfMemory : SimpleLobby::Block<StateMessageBoxOutOfMemory> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kSetMessage,
                "Out of memory! Press A to delete data from a list, press B to ignore saving (gameprogress is lost)",
                -1.0f);
    while (true) {
      SCRIPT_CALL(kDisplayMenuSystem);
      if (Pressed(*this, kButtonA)) {
        // Saving is tried again after the nested state has ended, when the user has had the chance
        // to free space.
        SCRIPT_CALL_LATENT(StateWaitingForUserToDeleteFromList);
        // Sends the data of the failed save, under a newly chosen file name.
        SCRIPT_DO(SaveAgain(*this));
      } else if (Pressed(*this, kButtonB)) {
        // Sends no request, and replaces the standing question with a text that expires after four
        // seconds.
        SCRIPT_CALL(kSetMessage, "Game progress will be lost..", 4.0f);
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct StateMessageBoxForceDeviceSelection : SimpleLobby::Block<StateMessageBoxForceDeviceSelection> {
  // The operation that failed for want of a device. OnMessageBoxOK passes its iType on as this
  // argument.
  SCRIPT_ARG(int32_t, iContinueOperation);
  SCRIPT_LOCAL(int32_t, itmp);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(kSetMessage, "You have to select a device! Press A to continue", -1.0f);
    while (!Pressed(*this, kButtonA)) {
      SCRIPT_CALL(kDisplayMenuSystem);
      SCRIPT_WAIT_FRAME();
    }
    // The prompt was set with a duration of -1 and would not expire, so it is removed by hand.
    Property(kMessageText) = "";
    // Repeats the matching request, and a number outside these four repeats nothing.
    // OnRequestFinished passes kGetSaveDataList, which takes the last branch.
    if (iContinueOperation == kSaving) {
      SCRIPT_DO(SaveAgain(*this));
    } else if (iContinueOperation == kLoading) {
      SCRIPT_DO(RequestForSelection(*this, kRequestLoad));
    } else if (iContinueOperation == kDeleting) {
      SCRIPT_DO(RequestForSelection(*this, kRequestDelete));
    } else if (iContinueOperation == kGetSaveDataList) {
      SCRIPT_SEND(BuiltinValueOf(kPlatformValue), kRequestSaveDataList, Property(kListSavePrefix).Get());
    }
    SCRIPT_END;
  }
};

// The lobby and its menus.
struct A : SimpleLobby::Block<A> {
  SCRIPT_LOCAL(TestStruct, teststruct);
  SCRIPT_LOCAL(TestStruct, isset);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    // Handled by Root::OnInitializePlatform. It has to come before the two waits, because on some
    // platform ids it adds the test users and signs one in.
    SCRIPT_SEND(Self(), kInitializePlatform);
    // The user is settled before the device. Each of these states returns here when its condition
    // holds, so the menu starts with both in place.
    SCRIPT_CALL_LATENT(EnsureSignedInUser);
    SCRIPT_WAIT(0.4f);
    SCRIPT_CALL_LATENT(EnsureDeviceIsSelected);
    Property(kSelectedIndex) = 0;
    Property(kLobbyIndex) = 0;
    Property(kMenuState) = kMenuLobby;
    teststruct->vPos() = Vector(1.0f, 2.0f, 3.0f);
    teststruct->qOrient() = Quat(0.0f, 0.0f, 0.0f, 1.0f);
    teststruct->nLife() = 100.0f;
    teststruct->sName() = "TestStruct";
    while (true) {
      if (Property(kMenuState) == kMenuLobby) {
        if (Pressed(*this, kButtonNext)) Property(kLobbyIndex) = Wrapped(Property(kLobbyIndex), 1, Property(kLobbyEntryCount));
        if (Pressed(*this, kButtonPrevious)) {
          Property(kLobbyIndex) = Wrapped(Property(kLobbyIndex), -1, Property(kLobbyEntryCount));
        }
        if (Pressed(*this, kButtonA)) {
          // The entry's index is the menu's number: entry 0 opens the save menu and entry 1 the
          // load menu.
          Property(kMenuState) = Property(kLobbyIndex).Get();
          // Leaving a menu empties the list, so it is requested again on entry. The rows appear
          // once OnRequestFinished has fetched them.
          SCRIPT_SEND(BuiltinValueOf(kPlatformValue), kRequestSaveDataList, Property(kListSavePrefix).Get());
        }
      } else {
        // The menu's buttons are ignored while the device selector is up, so that presses meant
        // for the selector do not save, load or delete.
        if (!Platform(*this, kIsDeviceSelectorUIActive)) SCRIPT_DO(ServeMenu());
      }
      if (Pressed(*this, kButtonDevice)) {
        SCRIPT_SEND(BuiltinValueOf(kPlatformValue), kShowDeviceSelectorUI, 0, true);
      }
      if (Pressed(*this, kButtonDeviceAndSave)) {
        SCRIPT_SEND(BuiltinValueOf(kPlatformValue), kShowDeviceSelectorUI, 0, true);
        SCRIPT_DO(SaveAgain(*this));
      }
      // Brings the selection back into the list before drawing. After deleting the last of three
      // saves, index 2 becomes 1, and an empty list gives -1.
      if (Property(kSelectedIndex) > Property(kSaveGames).Size() - 1) {
        Property(kSelectedIndex) = Property(kSaveGames).Size() - 1;
      }
      // When a list that was empty has been filled, the -1 moves to the first row.
      if (Property(kSelectedIndex) == -1 && Property(kSaveGames).Size() > 0) Property(kSelectedIndex) = 0;
      SCRIPT_CALL(kDisplayMenuSystem);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  // The buttons of the save and the load menu.
  void ServeMenu() {
    const EntityRef platform = BuiltinValueOf(kPlatformValue);
    // Taken before the back button may clear the list. An index moved with this older count is
    // brought into range by the body before it draws.
    const int32_t count = Property(kSaveGames).Size();
    // No return is needed after this. The menu state is now the lobby, so both A branches below
    // fail, and HasSelection stops B because the list is empty.
    if (Pressed(*this, kButtonBack)) {
      Property(kMenuState) = kMenuLobby;
      Property(kSaveGames).Clear();
    }
    if (Pressed(*this, kButtonNext)) Property(kSelectedIndex) = Wrapped(Property(kSelectedIndex), 1, count);
    if (Pressed(*this, kButtonPrevious)) Property(kSelectedIndex) = Wrapped(Property(kSelectedIndex), -1, count);
    // Saving needs no selection, as it creates a new file. Loading, in the next branch, does need
    // one.
    if (Pressed(*this, kButtonA) && Property(kMenuState) == kMenuSave) {
      // The duration of -1 keeps this text until OnRequestFinished clears it at the end of the
      // request.
      Call(kSetMessage, "Saving...", -1.0f);
      Property(kSaveData).Clear();
      // Hands the list to the platform node to be filled from the subtree. This has to precede
      // SaveAgain, which sends whatever kSaveData holds.
      Send(platform, kSerializeHierarchy, Property(kSaveNode).Get(), Property(kSaveData).Get(), true);
      SaveAgain(*this);
    } else if (Pressed(*this, kButtonA) && Property(kMenuState) == kMenuLoad && HasSelection(*this)) {
      Call(kSetMessage, "Loading...", -1.0f);
      RequestForSelection(*this, kRequestLoad);
    }
    // Deleting works in the save menu and the load menu alike, since the menu state is not tested.
    if (Pressed(*this, kButtonB) && HasSelection(*this)) {
      Call(kSetMessage, "Deleting...", -1.0f);
      RequestForSelection(*this, kRequestDelete);
    }
    if (Pressed(*this, kButtonRemoveProfile)) Send(platform, kRemoveUser, "Profile1");
  }

  void OnMessageBoxOK(int32_t iType) { HANDLER_ENTER_STATE_ABOVE(A, StateMessageBoxForceDeviceSelection, iType); }
  void OnRequestFinished(int32_t iOperation, int32_t iFailCode);
  void OnConsoleUIChanged(bool visible) { Property(kConsoleUIVisible) = visible; }
  void OnSaveDeviceHasChanged() {
    // Another device holds other files, so the list is requested anew.
    HANDLER_SEND(BuiltinValueOf(kPlatformValue), kRequestSaveDataList, Property(kListSavePrefix).Get());
  }
  void OnSignedInUserHasChanged() {
    bool signedin = false;
    HANDLER_ASK(signedin, BuiltinValueOf(kPlatformValue), kHasAUserSignedIn);
  }
};

// The message of each request's end: (operation, fail code, text).
struct RequestText {
  int32_t operation;
  int32_t failCode;
  const char* text;
};
// The pairs handled before the search, saving with 1 and the list with 4, have no row here. A pair
// without a row, such as loading with 10, shows no message.
const RequestText kRequestTexts[] = {
    {kSaving, 0, "Save successful"},
    {kSaving, 6, "Saving failed - No data..."},
    {kSaving, 7, "Saving failed - Access error..."},
    {kSaving, 10, "Saving failed - Unnamed failure..."},
    {kLoading, 0, "Load successful"},
    {kLoading, 2, "Load failed - File or disc corrupt"},
    {kLoading, 3, "Load failed - File not found"},
    {kLoading, 6, "Loading failed - No data..."},
    {kLoading, 7, "Loading failed - Access error..."},
    {kDeleting, 0, "Delete successful"},
    {kDeleting, 4, "Delete failed - User cancelled..."},
    {kDeleting, 6, "Delete failed - No data..."},
    {kDeleting, 7, "Delete failed - Access error..."},
    {kGetSaveDataList, 0, "Get list successful"},
    {kGetSaveDataList, 2, "Retreive list failed - File or disc corrupt"},
};

// Receives the end of each request. The two cases that need the user are taken out first, then the
// message is looked up, and last come the follow-up requests of a success.
void A::OnRequestFinished(int32_t iOperation, int32_t iFailCode) {
  const EntityRef platform = BuiltinValueOf(kPlatformValue);
  // Removes texts such as "Saving...", which have no time limit. It also keeps the message empty
  // if no row matches below.
  Property(kMessageText) = "";
  if (iOperation == kSaving && iFailCode == 1) {
    // Returns without a table message, because the entered state sets its own prompt.
    HANDLER_ENTER_STATE_ABOVE(A, StateMessageBoxOutOfMemory);
    return;
  }
  if (iOperation == kGetSaveDataList && iFailCode == 4) {
    // Goes through the node's own message, so the device prompt is opened in one place,
    // OnMessageBoxOK, for whichever operation is to be repeated.
    HANDLER_SEND(Self(), kMessageBoxOK, kGetSaveDataList);
    return;
  }
  if (iOperation == kGetSaveDataList && iFailCode == 0) {
    // The old rows go before the new list is fetched, so that a deleted file does not linger.
    Property(kSaveGames).Clear();
    HANDLER_SEND(platform, kGetSaveDataListMessage, Property(kSaveGames).Get());
  }
  for (const RequestText& row : kRequestTexts) {
    if (row.operation != iOperation || row.failCode != iFailCode) continue;
    HANDLER_CALL(kSetMessage, row.text, kResultSeconds);
    break;
  }
  // A failure ends with its message. The steps below rely on the request having succeeded.
  if (iFailCode != 0) return;
  // The set of files has changed, so the list is requested again. That request ends here too, and
  // its "Get list successful" then replaces the text of the save or delete.
  if (iOperation == kSaving || iOperation == kDeleting) {
    HANDLER_SEND(platform, kRequestSaveDataList, Property(kListSavePrefix).Get());
  } else if (iOperation == kLoading) {
    Property(kLoadedData).Clear();
    // The data has to be fetched into kLoadedData before the next message can rebuild the subtree
    // under kSaveNode from it.
    HANDLER_SEND(platform, kGetLoadData, Property(kLoadedData).Get());
    HANDLER_SEND(platform, kDeserializeHierarchy, Property(kSaveNode).Get(), Property(kLoadedData).Get());
  }
}

struct Root : SimpleLobby::Block<Root> {
  SCRIPT_LOCAL(ScriptText, productcode);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    bool isnode = false;
    // Nodes can be searched for only if the scene is a Node. Otherwise kGamePad and kSaveNode are
    // not assigned here.
    HANDLER_ASK(isnode, scene, kIsOfTypeMessage, "Node");
    if (isnode) {
      EntityRef found;
      HANDLER_ASK(found, scene, kFindNodeMessage, "gamepad");
      Property(kGamePad) = found;
      // Cleared so that a failed search for "savenode" cannot leave the game pad in kSaveNode.
      found = EntityRef();
      HANDLER_ASK(found, scene, kFindNodeMessage, "savenode");
      Property(kSaveNode) = found;
    }
    productcode = kProductCode;
    const std::string code = productcode.Get().CStr();
    // Gives "ABCD54321-LIST-", so the first file is named "ABCD54321-LIST-1". The differing
    // prefixes keep other kinds of save out of a list requested with this one.
    Property(kListSavePrefix) = ScriptText((code + "-LIST-").c_str());
    Property(kAutoSavePrefix) = ScriptText((code + "-AUTO-").c_str());
    Property(kHighscoreSavePrefix) = ScriptText((code + "-HISCORES-").c_str());
    Property(kSettingsSavePrefix) = ScriptText((code + "-SETTINGS-").c_str());
    // Comes last, because A uses the nodes and the prefixes set above.
    HANDLER_ENTER_STATE(A);
  }
  void OnInitializePlatform() {
    const EntityRef platform = BuiltinValueOf(kPlatformValue);
    HANDLER_SEND(platform, kSetTitle, "Vigilor");
    int32_t id = 0;
    HANDLER_CALL_FOR(id, kGetPlatformIdBuiltin);
    // Ids 3 and 2 have an icon of their own, and other ids pass an empty path.
    HANDLER_SEND(platform, kSetTitleIcon,
                 id == 3 ? "Vigilor/PS3/ICON0.PNG" : id == 2 ? "Vigilor/X360/Thumbnail.PNG" : "");
    // On these two ids the users are created here and the first is signed in, which is the
    // condition EnsureSignedInUser waits for.
    if (id == 0 || id == 1) {
      HANDLER_SEND(platform, kAddUser, "TestUser1");
      HANDLER_SEND(platform, kAddUser, "TestUser2");
      HANDLER_SEND(platform, kAddUser, "TestUser3");
      HANDLER_SEND(platform, kSetSignedInUser, "TestUser1");
    }
    // Names this node as the receiver of the platform's callbacks, on which the handlers of A
    // depend for the end of each request.
    HANDLER_SEND(platform, kSubscribeCallbacks, Self());
  }
};

}  // namespace simplelobby

Script* RegisterSimpleLobbyScript(int moduleIndex) {
  using namespace simplelobby;
  // The MENUSTATE values at the end are written as plain numbers and have to stay equal to
  // kMenuSave, kMenuLoad and kMenuLobby.
  return RegisterScriptModule<SimpleLobby>(
      ScriptModuleHeader("SimpleLobby", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),
          On<&Root::OnStart>(kStartMessage),
          On<&Root::OnInitializePlatform>(kInitializePlatform),
          StateBlock<EnsureSignedInUser>("EnsureSignedInUser", kAccessPrivate),
          StateBlock<EnsureDeviceIsSelected>("EnsureDeviceIsSelected", kAccessPrivate),
          StateBlock<A>("A", kAccessPrivate),
          On<&A::OnMessageBoxOK>(kMessageBoxOK),
          On<&A::OnRequestFinished>(kRequestFinished),
          On<&A::OnConsoleUIChanged>(kConsoleUIChanged),
          On<&A::OnSaveDeviceHasChanged>(kSaveDeviceHasChanged),
          On<&A::OnSignedInUserHasChanged>(kSignedInUserHasChanged),
          StateBlock<StateMessageBoxOutOfMemory>("State_MessageBox_OutOfMemory", kAccessPrivate),
          StateBlock<StateWaitingForUserToDeleteFromList>("State_WaitingForUserToDeleteFromList", kAccessPrivate),
          StateBlock<StateMessageBoxForceDeviceSelection>("State_MessageBoxForceDeviceSelection", kAccessPrivate),
          Function(kDisplayMenuSystem, kAccessPrivate),
          Function(kDisplaySaveGameList, kAccessPrivate),
          Function(kDisplaySaveGameContent, kAccessPrivate),
          Function(kDisplayMessageToUser, kAccessPrivate),
          Function(kSetMessage, kAccessPrivate),
          Function(kPrintStruct, kAccessPrivate),
          Function(kGenerateRandomName, kAccessPrivate),
          Function(kGenerateUniqueFilename, kAccessPrivate),
      },
      {{"MENUSTATE", "MENUSTATE___SAVE", 0}, {"MENUSTATE", "MENUSTATE___LOAD", 1}, {"MENUSTATE", "MENUSTATE___LOBBY", 2}});
}
