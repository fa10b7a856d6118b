// The registered script type "PlatformNode": the simulated fail codes, the
// archive, user, presence, achievement and preference messages, the events
// it sends, its enumerations and the "SaveInfo" struct.
#include <cstring>

#include "kernel/miscellaneous/callbackutils.h"
#include "kernel/scenegraph/input/inputnodetext.h"
#include "kernel/scenegraph/input/platformfacade.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"
#include "libs/adapter/win32/archive_win32.h"
#include "libs/toolbox/log.h"
#include "libs/toolbox/strutils.h"

namespace {

// Binds the PlatformNode class to the script system, so that scripts and the editor reach it by
// name. A script message runs a small handler that gets the node as an untyped pointer and its
// arguments as an array of value cells; the handler unpacks the cells, calls the node or its
// facade, and writes any answer back into the cells. Saves, loads, deletes and list requests also
// mark the node as having a request pending, while subscriptions and simulated results stay on the
// node itself. Tables of signatures and enumeration values feed the registration at the end, which
// must declare the SaveInfo struct before the messages that use it.
PlatformNode* PlatformOf(void* object) { return static_cast<PlatformNode*>(object); }
// Dereferences the node's facade without a null check, so every handler that uses it relies on the
// node having one for as long as scripts can send it messages.
PlatformFacade& FacadeOf(void* object) { return *PlatformOf(object)->GetFacade(); }
// The returned pointer belongs to the cell, so handlers use it only within the call and duplicate
// text that has to live in a list.
const char* PlatformText(const ValueCell* cell) { return GetCellText(cell); }

// The property system moves values as unsigned 32-bit words, so these accessor pairs cast both
// ways. A code of -1 travels as 0xFFFFFFFF and comes back as -1. The setters pass the value on
// unchanged; any limit on it belongs in the node's own setter, not here.
uint32_t GetSaveFailThunk(void* n) { return static_cast<uint32_t>(PlatformOf(n)->GetSimulatedSaveFailCode()); }
void SetSaveFailThunk(void* n, uint32_t v) { PlatformOf(n)->SetSimulatedSaveFailCode(static_cast<int32_t>(v)); }
uint32_t GetLoadFailThunk(void* n) { return static_cast<uint32_t>(PlatformOf(n)->GetSimulatedLoadFailCode()); }
void SetLoadFailThunk(void* n, uint32_t v) { PlatformOf(n)->SetSimulatedLoadFailCode(static_cast<int32_t>(v)); }
uint32_t GetDeleteFailThunk(void* n) { return static_cast<uint32_t>(PlatformOf(n)->GetSimulatedDeleteFailCode()); }
void SetDeleteFailThunk(void* n, uint32_t v) { PlatformOf(n)->SetSimulatedDeleteFailCode(static_cast<int32_t>(v)); }

// The integers of a list(integer) cell (none for a null list).
void CopyListIntegers(const ValueCell* cell, vec<uint32_t>& out) {
  // The loop condition tests storage before calling Count, so a null list ends the loop at once
  // and leaves out as it was. Values are appended, not assigned, which is why callers pass a fresh
  // vector.
  ListStorage* storage = ListType::GetStorage(cell);
  for (int i = 0; storage && i < storage->Count(); ++i) out.PushBack(GetCellWord(&(*storage)[i]));
}

// 8-bit text of a wide text: below 128 kept, 0xFFFF as 0xFF, others a space.
void NarrowPlatformText(const uint16_t* wide, Str& out) {
  // Clears out first, because the loop only appends and the caller's string may already hold text.
  out = "";
  // The text ends at the first zero unit; there is no length argument, so the caller must supply a
  // terminated buffer.
  for (int i = 0; wide[i] != 0; ++i) {
    const uint16_t c = wide[i];
    // Maps unit by unit: 0x0041 stays 'A', 0x00E9 becomes a space and 0xFFFF becomes the byte
    // 0xFF. The result has as many bytes as the input has units, so a character stored as two
    // units gives two spaces.
    out += static_cast<char>(c < 128 ? c : c == 0xFFFF ? 0xFF : ' ');
  }
}

// Reports the end of a save to the subscribers without touching the facade: no file is written and
// no request is marked pending. The fail code is read when the button is pressed, so a change in
// the dropdown counts from the next press. The load and delete versions differ only in the
// operation and in the code they read.
void SimulatedSaveMSG(void* n, ValueCell*) {
  PlatformOf(n)->SimulateRequestFinished(kArchiveSaving, PlatformOf(n)->GetSimulatedSaveFailCode());
}
void SimulatedLoadMSG(void* n, ValueCell*) {
  PlatformOf(n)->SimulateRequestFinished(kArchiveLoading, PlatformOf(n)->GetSimulatedLoadFailCode());
}
void SimulatedDeleteMSG(void* n, ValueCell*) {
  PlatformOf(n)->SimulateRequestFinished(kArchiveDeleting, PlatformOf(n)->GetSimulatedDeleteFailCode());
}
// The message has no result, so its first argument sits in cell a itself. In messages that return
// a value, cell a takes the result and the arguments start at a + 1. Each handler's cell offsets
// must therefore match the signature it is registered under.
void SubscribeCallbacksMSG(void* n, ValueCell* a) { PlatformOf(n)->Subscribe(GetCellEntity(a)); }
void UnsubscribeCallbacksMSG(void* n, ValueCell* a) { PlatformOf(n)->Unsubscribe(GetCellEntity(a)); }

// Cells: the data list in a, the file name in a + 1, the display name in a + 2. A null list is not
// refused here; it becomes a request with no integers.
void RequestSaveMSG(void* n, ValueCell* a) {
  vec<uint32_t> data(47, ALLOCATOR_DEFAULT);
  CopyListIntegers(a, data);
  FacadeOf(n).RequestSave(data, PlatformText(a + 1), PlatformText(a + 2));
  // Sets the node's pending flag, which goes with every archive request made here. A new handler
  // that starts such a request needs this call too, or the node has no mark that an end is still
  // to be reported.
  PlatformOf(n)->MarkRequestPending();
}
// The display name comes from a text slot; another entity is refused.
void RequestSaveTextSlotMSG(void* n, ValueCell* a) {
  Entity* entity = GetCellEntity(a + 2);
  // The type check has to come before the static_cast below, which does no checking of its own.
  // The null tests on the way also cover a TextSlot type that is not registered and an entity
  // without a type. In each of these cases the handler warns and returns, so no request starts and
  // none is marked pending.
  if (!entity || !TextSlot::s_type || !entity->GetType() || !entity->GetType()->IsOfType(TextSlot::s_type)) {
    FormWarning("PlatformNode", "requestsave: the display name needs a TextSlot\n");
    return;
  }
  // One unit longer than the longest text, to leave room for the terminating zero, and zero-filled
  // so that a buffer nothing was written to reads as empty text.
  uint16_t wide[TextSlot::kMaxWideText + 1] = {};
  static_cast<TextSlot*>(entity)->GetTextWide(GetCellInt(a + 3), wide);
  Str displayName;
  NarrowPlatformText(wide, displayName);
  vec<uint32_t> data(47, ALLOCATOR_DEFAULT);
  CopyListIntegers(a, data);
  // The facade takes 8-bit names, hence the narrowing above. From here on the request is the same
  // as one made with a plain string.
  FacadeOf(n).RequestSave(data, PlatformText(a + 1), displayName.CStr());
  PlatformOf(n)->MarkRequestPending();
}
void RequestLoadMSG(void* n, ValueCell* a) {
  FacadeOf(n).RequestLoad(PlatformText(a));
  PlatformOf(n)->MarkRequestPending();
}
void RequestDeleteMSG(void* n, ValueCell* a) {
  FacadeOf(n).RequestDelete(PlatformText(a));
  PlatformOf(n)->MarkRequestPending();
}
// Listing saves counts as an archive request like the others, so it is marked pending too. The
// entries are fetched separately with getsavedatalist, which reads whatever the facade holds at
// that time.
void RequestSaveDataListMSG(void* n, ValueCell* a) {
  FacadeOf(n).RequestSaveDataList(PlatformText(a));
  PlatformOf(n)->MarkRequestPending();
}
void ShowDeleteFromListUIMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).ShowDeleteFromListUI()); }
// The result goes to a, the requested bytes come from a + 1 and the force flag from a + 2.
void ShowDeviceSelectorUIMSG(void* n, ValueCell* a) {
  SetCellTruth(a, FacadeOf(n).ShowDeviceSelectorUI(GetCellInt(a + 1), GetCellTruth(a + 2)));
}
void IsDeviceSelectorUIActiveMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).IsDeviceSelectorUIActive()); }
void IsSaveDeviceConnectedMSG(void* n, ValueCell* a) {
  SetCellTruth(a, FacadeOf(n).IsSaveDeviceConnected(GetCellInt(a + 1)));
}
void IsDeviceSetMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).IsDeviceSet()); }
void GetCurrentSaveDeviceIdMSG(void* n, ValueCell* a) { SetCellInt(a, FacadeOf(n).GetCurrentSaveDeviceID()); }
void IsReadyForNewOperationMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).IsReadyForNewOperation()); }
// Operation, status and fail code reach the script as plain integers, with no translation here.
// Scripts compare them with the ARCHIVE_ enumerations registered below, so those values have to
// stay in step with what the facade returns.
void GetOperationMSG(void* n, ValueCell* a) { SetCellInt(a, FacadeOf(n).GetOperation()); }
void GetStatusMSG(void* n, ValueCell* a) { SetCellInt(a, FacadeOf(n).GetStatus()); }
void GetLastFailCodeMSG(void* n, ValueCell* a) { SetCellInt(a, FacadeOf(n).GetLastFailCode()); }
void IsLastLoadOwnedMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).IsLastLoadOwnedBySignedInUser()); }
// Copies the loaded integers into a list the script supplies.
void GetLoadDataMSG(void* n, ValueCell* a) {
  ListStorage* storage = ListType::GetStorage(a);
  const vec<uint32_t>* data = FacadeOf(n).GetLoadData();
  // The list must exist and be empty, otherwise it is left untouched; old content is never
  // overwritten or mixed with loaded data. A list that is still empty afterwards can mean that
  // there was no load data, that the data had no integers, or that the resize failed.
  if (!storage || storage->Count() != 0 || !data) return;
  if (!storage->Resize(data->Count())) return;
  for (int i = 0; i < data->Count(); ++i) SetCellWord(&(*storage)[i], (*data)[i]);
}
// Fills an empty script list with one SaveInfo struct per save: field 0 is the file name and field
// 1 the display name, in the order of the struct's declaration. Changing that declaration means
// changing the field indices here.
void GetSaveDataListMSG(void* n, ValueCell* a) {
  ListStorage* storage = ListType::GetStorage(a);
  DataType* found = ResolveDataType("SaveInfo");
  // The kind is checked before the cast, because the lookup returns a general DataType. If the
  // name is unknown or is not a struct, info is null and the list stays empty.
  StructType* info = found && found->GetKind() == DATATYPE_STRUCT ? static_cast<StructType*>(found) : nullptr;
  if (!storage || storage->Count() != 0 || !info) return;
  vec<SaveListEntry> entries(47, ALLOCATOR_DEFAULT);
  FacadeOf(n).GetSaveDataList(entries);
  for (int i = 0; i < entries.Count(); ++i) {
    ValueCell element = 0;
    // The struct value must be initialised before its field cells are asked for, since a raw zero
    // cell has no fields to fill yet.
    info->InitValue(&element);
    if (ValueCell* fields = info->GetFieldCells(&element, 0)) {
      // Each field gets its own duplicate of the text, because entries is a local vector and its
      // strings go away when the handler returns.
      SetCellText(fields, StrDup(entries[i].name.CStr(), kInputNodeTextCategory, ALLOCATOR_DEFAULT));
    }
    if (ValueCell* fields = info->GetFieldCells(&element, 1)) {
      SetCellText(fields, StrDup(entries[i].displayName.CStr(), kInputNodeTextCategory, ALLOCATOR_DEFAULT));
    }
    // One cell per element: the list takes the struct over.
    if (!storage->Resize(storage->Count() + 1)) {
      // The element has not reached the list, so its struct and texts have to be destroyed here.
      // Elements added in earlier rounds stay, so the script may see a shortened list.
      info->DestroyValue(&element);
      return;
    }
    (*storage)[storage->Count() - 1] = element;
  }
}
void GetNumAvailableDevicesMSG(void* n, ValueCell* a) { SetCellInt(a, FacadeOf(n).GetNumAvailableDevices()); }
// Estimates the size of a save from the list that would be saved. The list is in a + 1, since a
// takes the result.
void GetTotalSaveGameSizeMSG(void* n, ValueCell* a) {
  ListStorage* storage = ListType::GetStorage(a + 1);
  const int32_t count = storage ? storage->Count() : 0;
  // Each list integer counts as 4 bytes, so 100 integers ask the facade about 400. A null or empty
  // list gives 0 without asking, leaving out any overhead the facade might add.
  SetCellInt(a, count == 0 ? 0 : FacadeOf(n).GetTotalSaveGameSize(4 * count));
}
void GetAvailableMemoryMSG(void* n, ValueCell* a) {
  const int32_t bytes = FacadeOf(n).GetAvailableMemory();
  // A negative byte count is replaced by the largest 32-bit signed integer, so a script test such
  // as "available >= needed" succeeds instead of failing on a negative number.
  SetCellInt(a, bytes < 0 ? 2147483647 : bytes);
}
void SetTitleMSG(void* n, ValueCell* a) { FacadeOf(n).SetTitle(PlatformText(a)); }
void GetTitleMSG(void* n, ValueCell* a) { SetInputTextResult(a, FacadeOf(n).GetTitle().CStr()); }
void SetTitleIconMSG(void* n, ValueCell* a) { FacadeOf(n).SetTitleIcon(PlatformText(a)); }
// Works on the given root and needs nothing from the node, hence the unnamed first parameter. The
// records are collected in a local vector first, so the script's list is resized once, when their
// number is known.
void SerializeHierarchyMSG(void*, ValueCell* a) {
  ListStorage* storage = ListType::GetStorage(a + 1);
  if (!storage) return;
  vec<uint32_t> records(47, ALLOCATOR_DEFAULT);
  SerializeHierarchy(GetCellEntity(a), GetCellTruth(a + 2), records);
  // Existing content is kept and the records go after it, so a script can store several
  // hierarchies or its own header in one list. With 3 integers present and 10 new ones the list
  // grows to 13 and indices 3 to 12 are written. Unlike getloaddata, this message does not need an
  // empty list.
  const int kept = storage->Count();
  if (!storage->Resize(kept + records.Count())) return;
  for (int i = 0; i < records.Count(); ++i) SetCellWord(&(*storage)[kept + i], records[i]);
}
void DeserializeHierarchyMSG(void*, ValueCell* a) {
  ListStorage* storage = ListType::GetStorage(a + 1);
  if (!storage) return;
  vec<uint32_t> records(47, ALLOCATOR_DEFAULT);
  // DeserializeHierarchy reads a plain array of words, so the list's cells are copied into one
  // first. Reading starts at the first integer: a script that put other data in front must remove
  // it before the call. The number of values set is not passed on to the script.
  CopyListIntegers(a + 1, records);
  DeserializeHierarchy(GetCellEntity(a), records.Data(), records.Count());
}

void AddUserMSG(void* n, ValueCell* a) { FacadeOf(n).AddUser(PlatformText(a)); }
void RemoveUserMSG(void* n, ValueCell* a) { FacadeOf(n).RemoveUser(PlatformText(a)); }
// Follows the same pattern as the save list, but each element is a single string cell. A list that
// is null or already has elements is left alone.
void GetListOfUsersMSG(void* n, ValueCell* a) {
  ListStorage* storage = ListType::GetStorage(a);
  if (!storage || storage->Count() != 0) return;
  vec<Str> users(47, ALLOCATOR_DEFAULT);
  FacadeOf(n).GetListOfUsers(users);
  for (int i = 0; i < users.Count(); ++i) {
    ValueCell element = 0;
    SetCellText(&element, StrDup(users[i].CStr(), kInputNodeTextCategory, ALLOCATOR_DEFAULT));
    if (!storage->Resize(storage->Count() + 1)) {
      // The duplicated text never reached the list and nothing else owns it, so it is freed here.
      // Users added before the failure remain in the list.
      operator delete(GetCellText(&element));
      return;
    }
    (*storage)[storage->Count() - 1] = element;
  }
}
void GetSignedInUserMSG(void* n, ValueCell* a) { SetInputTextResult(a, FacadeOf(n).GetSignedInUser().CStr()); }
void SetSignedInUserMSG(void* n, ValueCell* a) {
  // Only a name the facade already knows can sign in. For an unknown name nothing happens and the
  // script gets no message, so it should call adduser first or check getsignedinuser afterwards.
  if (FacadeOf(n).IsKnownUser(PlatformText(a))) FacadeOf(n).SetSignedInUser(PlatformText(a));
}
// There is no separate flag for this: an empty signed-in name means that nobody is signed in.
void HasAUserSignedInMSG(void* n, ValueCell* a) { SetCellTruth(a, !FacadeOf(n).GetSignedInUser().IsEmpty()); }
void ShowSignInUIMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).ShowSignInUI()); }
void IsUserOnlineMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).IsUserOnline(GetCellInt(a + 1))); }
void IsUserSignedInMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).IsUserSignedIn(GetCellInt(a + 1))); }
void GetNumberOfSignedInUsersMSG(void* n, ValueCell* a) { SetCellInt(a, FacadeOf(n).GetNumberOfSignedInUsers()); }
void SetSignInParametersMSG(void* n, ValueCell* a) {
  FacadeOf(n).SetSignInParameters(GetCellTruth(a), GetCellInt(a + 1));
}
void ChooseSignedInUserMSG(void* n, ValueCell* a) {
  SetCellTruth(a, FacadeOf(n).ChooseSignedInUser(GetCellInt(a + 1)));
}
void CheckPrivilegeMSG(void* n, ValueCell* a) {
  SetCellTruth(a, FacadeOf(n).CheckPrivilege(GetCellInt(a + 1), GetCellInt(a + 2)));
}
// An index outside the controller list gives a null string.
void GetControllerNameMSG(void* n, ValueCell* a) {
  const int32_t controller = GetCellInt(a + 1);
  const Str name = FacadeOf(n).GetControllerName(controller);
  // Scripts can tell "no such controller" from a real name because an empty name is turned into
  // null. The title and signed-in user getters do not do this and pass an empty text on as it is.
  SetInputTextResult(a, name.IsEmpty() ? nullptr : name.CStr());
}
// Shared by the three older presence signatures, which have no controller argument. It only logs;
// the facade is not called and the cells are not touched.
void DeprecatedPresenceMSG(void*, ValueCell*) { LogPrintf("This function is deprecated\n"); }
// The versions with a controller argument are the ones that reach the facade. They share their
// names with the deprecated messages, so the argument count in the signature decides which handler
// a script gets.
void SetPresenceContextMSG(void* n, ValueCell* a) {
  SetCellTruth(a, FacadeOf(n).SetPresenceContext(GetCellInt(a + 1), GetCellInt(a + 2), GetCellInt(a + 3)));
}
void UpdatePresenceContextMSG(void* n, ValueCell* a) {
  SetCellTruth(a, FacadeOf(n).UpdatePresenceContext(GetCellInt(a + 1), GetCellInt(a + 2)));
}
void SetPresencePropertyMSG(void* n, ValueCell* a) {
  SetCellTruth(a, FacadeOf(n).SetPresenceProperty(GetCellInt(a + 1), GetCellInt(a + 2), GetCellInt(a + 3)));
}
void AwardGamerPictureMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).AwardGamerPicture(GetCellInt(a + 1))); }

// Registers a listener for achievement results. The listener is in a and the message id in a + 1,
// and CreateMessageCallback reads both from the cells. The signature text given to it describes
// the handler the listener needs: two integer parameters. A null listener is ignored before any
// callback is created.
void SubscribeAchievementCallbacksMSG(void* n, ValueCell* a) {
  if (!GetCellEntity(a)) return;
  PlatformOf(n)->SubscribeAchievementCallback(
      CreateMessageCallback(a, "SubscribeAchievementCallbacksMSG", "MsgHandlerName(integer,integer)", 0));
}
void UnsubscribeAchievementCallbacksMSG(void* n, ValueCell* a) {
  Entity* listener = GetCellEntity(a);
  if (!listener) return;
  // The same message word the callback reading takes.
  MessageCallback* probe = CreateMessageCallback(a, "UnsubscribeAchievementCallbacksMSG",
                                                 "MsgHandlerName(integer,integer)", 0);
  // If no callback could be made from the cells, the id passed on is 0xFFFFFFFF. The probe exists
  // only to read the id the same way as when subscribing, so that the two match; it is deleted
  // straight away and never joins the node's listeners.
  const uint32_t messageId = probe ? probe->GetMessageId() : 0xFFFFFFFFu;
  delete probe;
  PlatformOf(n)->UnsubscribeAchievementCallback(listener, messageId);
}
void RefreshAchievementsMSG(void* n, ValueCell*) { FacadeOf(n).RefreshAchievements(); }
void IsAchievementsInitializedMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).IsAchievementsInitialized()); }
void SetAchievementEarnedMSG(void* n, ValueCell* a) {
  PlatformFacade& facade = FacadeOf(n);
  // Earning is skipped while achievements are not initialised and when the achievement is already
  // earned, so repeated calls from a script start no further job. The initialised test comes
  // first, so the earned state is not asked for before it is available. An early call is dropped,
  // not queued.
  if (facade.IsAchievementsInitialized() && !facade.IsAchievementEarned(GetCellInt(a))) {
    facade.SetAchievementEarned(GetCellInt(a));
  }
}
void IsAchievementEarnedMSG(void* n, ValueCell* a) {
  PlatformFacade& facade = FacadeOf(n);
  // Before initialisation the answer is false, the same as for an achievement not yet earned. A
  // script that needs to tell the two apart has to ask isachievementsinitialized as well.
  SetCellTruth(a, facade.IsAchievementsInitialized() && facade.IsAchievementEarned(GetCellInt(a + 1)));
}
void ShowAchievementsUIMSG(void* n, ValueCell* a) { SetCellTruth(a, FacadeOf(n).ShowAchievementsUI()); }
void IsGamerPreferencesInitializedMSG(void* n, ValueCell* a) {
  SetCellTruth(a, FacadeOf(n).IsGamerPreferencesInitialized());
}
// Like refreshachievements, this has no result. Scripts find out whether the values can be read
// through isgamerpreferencesinitialized.
void RefreshGamerPreferencesMSG(void* n, ValueCell*) { FacadeOf(n).RefreshGamerPreferences(); }
// Without initialized preferences the getters write no result.
#define VELMAR_PREFERENCE_INT(Name, Getter)                                                  \
  void Name(void* n, ValueCell* a) {                                                         \
    if (FacadeOf(n).IsGamerPreferencesInitialized()) SetCellInt(a, FacadeOf(n).Getter());   \
  }
// The truth version differs from the integer one only in how the result cell is written, and its
// choice has to match the return type in the message's signature.
#define VELMAR_PREFERENCE_TRUTH(Name, Getter)                                                \
  void Name(void* n, ValueCell* a) {                                                         \
    if (FacadeOf(n).IsGamerPreferencesInitialized()) SetCellTruth(a, FacadeOf(n).Getter());  \
  }
// Each line expands to a complete handler function, so a new preference needs one line here and
// one row in the message table. The second argument must name a facade method without parameters.
VELMAR_PREFERENCE_INT(GetDifficultyMSG, GetDifficultySetting)
VELMAR_PREFERENCE_INT(GetSensitivityMSG, GetControllerSensitivity)
VELMAR_PREFERENCE_INT(GetAutoAimMSG, GetAutoAimSetting)
VELMAR_PREFERENCE_INT(GetAutoCenterMSG, GetAutoCenterSetting)
VELMAR_PREFERENCE_INT(GetMovementControlMSG, GetMovementControlSetting)
VELMAR_PREFERENCE_TRUTH(GetYAxisInverseMSG, GetYAxisInverseEnabled)
VELMAR_PREFERENCE_TRUTH(GetVibrationEnabledMSG, GetControllerVibrationEnabled)
VELMAR_PREFERENCE_INT(GetEnterButtonMSG, GetEnterButtonAssignment)
#undef VELMAR_PREFERENCE_INT
#undef VELMAR_PREFERENCE_TRUTH
void GetProductCodeMSG(void*, ValueCell* a) { SetInputTextResult(a, ""); }

// The type calls this to create instances; the integer argument is not used.
Entity* PlatformNodeFactory(int, EntityType* type) { return new PlatformNode(type); }

// One script message per row: its signature with parameter and return types, the handler, the
// handler's full name, and an editor descriptor that may be null.
struct PlatformHandlerRow {
  const char* signature;
  void (*function)(void*, ValueCell*);
  const char* name;
  const char* descriptor;
};

// The row's field order differs from the argument order of AddMessageHandler, which takes the
// descriptor before the name. Both are plain strings, so the compiler would not notice if they
// were swapped. A null descriptor is passed as an empty text.
void AddPlatformHandlers(EntityType* type, const PlatformHandlerRow* rows, int count) {
  for (int i = 0; i < count; ++i) {
    type->AddMessageHandler(rows[i].signature, rows[i].function, rows[i].descriptor ? rows[i].descriptor : "",
                            rows[i].name);
  }
}

// Adds the editor controls for faking the end of an archive request: for saving, loading and
// deleting alike, a button and a fail code dropdown. The shared category and the subcategory in
// the descriptors put each button next to its own dropdown.
void RegisterSimulationMembers(EntityType* type) {
  const char* kSaveItems =
      "control=dropdown|caption=Fail code|items=NOT_SET:0,NOT_ENOUGH_MEMORY:1,FILE_OR_DISC_CORRUPT:2,USER_CANCELLED:4,"
      "DATA_INVALID:5,NO_DATA_FAILURE:6,ACCESS_ERROR:7,UNNAMED_FAILURE:8|category=Simulate archive actions|"
      "subcategory=Saving";
  // The lists differ by operation: saving offers NOT_ENOUGH_MEMORY but not FILE_NOT_FOUND, while
  // loading and deleting have it the other way round.
  const char* kLoadItems =
      "control=dropdown|caption=Fail code|items=NOT_SET:0,FILE_OR_DISC_CORRUPT:2,FILE_NOT_FOUND:3,USER_CANCELLED:4,"
      "DATA_INVALID:5,NO_DATA_FAILURE:6,ACCESS_ERROR:7,UNNAMED_FAILURE:8|category=Simulate archive actions|"
      "subcategory=Loading";
  const char* kDeleteItems =
      "control=dropdown|caption=Fail code|items=NOT_SET:0,FILE_OR_DISC_CORRUPT:2,FILE_NOT_FOUND:3,USER_CANCELLED:4,"
      "DATA_INVALID:5,NO_DATA_FAILURE:6,ACCESS_ERROR:7,UNNAMED_FAILURE:8|category=Simulate archive actions|"
      "subcategory=Deleting";
  type->AddMessageHandler("simulatedSave", SimulatedSaveMSG,
                          "control=button|caption=-|text=Save|category=Simulate archive actions|subcategory=Saving",
                          "PlatformNode::SimulatedSaveMSG");
  type->AddIntegerProperty("simulatedSaveFailCode", GetSaveFailThunk, "PlatformNode::GetSimulatedSaveFailCode",
                           SetSaveFailThunk, "PlatformNode::SetSimulatedSaveFailCode", kSaveItems, "int");
  type->AddMessageHandler("simulatedLoad", SimulatedLoadMSG,
                          "control=button|caption=-|text=Load|category=Simulate archive actions|subcategory=Loading",
                          "PlatformNode::SimulatedLoadMSG");
  type->AddIntegerProperty("simulatedLoadFailCode", GetLoadFailThunk, "PlatformNode::GetSimulatedLoadFailCode",
                           SetLoadFailThunk, "PlatformNode::SetSimulatedLoadFailCode", kLoadItems, "int");
  type->AddMessageHandler("simulatedDelete", SimulatedDeleteMSG,
                          "control=button|caption=-|text=Delete|category=Simulate archive actions|subcategory=Deleting",
                          "PlatformNode::SimulatedDeleteMSG");
  type->AddIntegerProperty("simulatedDeleteFailCode", GetDeleteFailThunk, "PlatformNode::GetSimulatedDeleteFailCode",
                           SetDeleteFailThunk, "PlatformNode::SetSimulatedDeleteFailCode", kDeleteItems, "int");
}

// Two rows may share a message name if their parameters differ, as requestsave and the presence
// messages do. The text after the last colon is the result type; where it is present the handler
// writes its result to the first cell and reads its arguments after it. Scripts find messages by
// these signatures, so changing one breaks the scripts that send it.
void RegisterPlatformMessages(EntityType* type) {
  static const PlatformHandlerRow rows[] = {
      {"subscribecallbacks(entity)", SubscribeCallbacksMSG, "PlatformNode::SubscribeCallbacksMSG", nullptr},
      {"unsubscribecallbacks(entity)", UnsubscribeCallbacksMSG, "PlatformNode::UnsubscribeCallbacksMSG", nullptr},
      {"requestsave(data:list(integer),filename:string,displayname:string)", RequestSaveMSG,
       "PlatformNode::RequestSaveMSG", nullptr},
      {"requestsave(data:list(integer),filename:string,displaynametextslot:entity,displaynametextslotindex:integer)",
       RequestSaveTextSlotMSG, "PlatformNode::RequestSaveTextSlotMSG", nullptr},
      {"requestload(filename:string)", RequestLoadMSG, "PlatformNode::RequestLoadMSG", nullptr},
      {"requestdelete(filename:string)", RequestDeleteMSG, "PlatformNode::RequestDeleteMSG", nullptr},
      {"requestsavedatalist(prefix:string)", RequestSaveDataListMSG, "PlatformNode::RequestSaveDataListMSG", nullptr},
      {"showdeletefromlistui:truth", ShowDeleteFromListUIMSG, "PlatformNode::ShowDeleteFromListUIMSG", nullptr},
      {"showdeviceselectorui(requestbytes:integer, force:truth):truth", ShowDeviceSelectorUIMSG,
       "PlatformNode::ShowDeviceSelectorUIMSG", nullptr},
      {"isdeviceselectoruiactive:truth", IsDeviceSelectorUIActiveMSG, "PlatformNode::IsDeviceSelectorUIActiveMSG",
       nullptr},
      {"issavedeviceconnected(deviceID:integer):truth", IsSaveDeviceConnectedMSG,
       "PlatformNode::IsSaveDeviceConnectedMSG", nullptr},
      {"isdeviceset:truth", IsDeviceSetMSG, "PlatformNode::IsDeviceSetMSG", nullptr},
      {"getcurrentsavedeviceid:integer", GetCurrentSaveDeviceIdMSG, "PlatformNode::GetCurrentSaveDeviceIdMSG", nullptr},
      {"isreadyfornewoperation:truth", IsReadyForNewOperationMSG, "PlatformNode::IsReadyForNewOperationMSG", nullptr},
      {"getoperation:integer", GetOperationMSG, "PlatformNode::GetOperationMSG", nullptr},
      {"getstatus:integer", GetStatusMSG, "PlatformNode::GetStatusMSG", nullptr},
      {"getlastfailcode:integer", GetLastFailCodeMSG, "PlatformNode::GetLastFailCodeMSG", nullptr},
      {"islastloadownedbysignedinuser:truth", IsLastLoadOwnedMSG, "PlatformNode::IsLastLoadOwnedBySignedInUserMSG",
       nullptr},
      {"getloaddata(list(integer))", GetLoadDataMSG, "PlatformNode::GetLoadDataMSG", nullptr},
      {"getsavedatalist(list(SaveInfo))", GetSaveDataListMSG, "PlatformNode::GetSaveDataListMSG", nullptr},
      {"getnumavailabledevices:integer", GetNumAvailableDevicesMSG, "PlatformNode::GetNumAvailableDevicesMSG", nullptr},
      {"gettotalsavegamesize(list(integer)):integer", GetTotalSaveGameSizeMSG, "PlatformNode::GetTotalSaveGameSizeMSG",
       nullptr},
      {"getavailablememory:integer", GetAvailableMemoryMSG, "PlatformNode::GetAvailableMemoryMSG", nullptr},
      {"settitle(string)", SetTitleMSG, "PlatformNode::SetTitleMSG", nullptr},
      {"gettitle:string", GetTitleMSG, "PlatformNode::GetTitleMSG", nullptr},
      {"settitleicon(string)", SetTitleIconMSG, "PlatformNode::SetTitleIconMSG", nullptr},
      {"serializehierarchy(root:entity,output:list(integer),scriptsonly:truth)", SerializeHierarchyMSG,
       "PlatformNode::SerializeHierarchyMSG", nullptr},
      {"deserializehierarchy(root:entity,input:list(integer))", DeserializeHierarchyMSG,
       "PlatformNode::DeserializeHierarchyMSG", nullptr},
      {"adduser(username:string)", AddUserMSG, "PlatformNode::AddUserMSG", nullptr},
      {"removeuser(username:string)", RemoveUserMSG, "PlatformNode::RemoveUserMSG", nullptr},
      {"getlistofusers(listofusers:list(string))", GetListOfUsersMSG, "PlatformNode::GetListOfUsersMSG", nullptr},
      {"getsignedinuser:string", GetSignedInUserMSG, "PlatformNode::GetSignedInUserMSG", nullptr},
      {"setsignedinuser(username:string)", SetSignedInUserMSG, "PlatformNode::SetSignedInUserMSG", nullptr},
      {"hasausersignedin:truth", HasAUserSignedInMSG, "PlatformNode::HasAUserSignedInMSG", nullptr},
      {"showsigninui:truth", ShowSignInUIMSG, "PlatformNode::ShowSignInUIMSG", nullptr},
      {"isuseronline(controller:integer):truth", IsUserOnlineMSG, "PlatformNode::IsUserOnlineMSG", nullptr},
      {"isusersignedin(controller:integer):truth", IsUserSignedInMSG, "PlatformNode::IsUserSignedInMSG", nullptr},
      {"getnumberofsignedinusers:integer", GetNumberOfSignedInUsersMSG, "PlatformNode::GetNumberOfSignedInUsersMSG",
       nullptr},
      {"setsigninparameters(requireOnlineUsers:truth, numPanes:integer)", SetSignInParametersMSG,
       "PlatformNode::SetSignInParametersMSG", nullptr},
      {"choosesignedinuser(controller:integer):truth", ChooseSignedInUserMSG, "PlatformNode::ChooseSignedInUserMSG",
       nullptr},
      {"checkprivilege(controller:integer, userprivilege:integer):truth", CheckPrivilegeMSG,
       "PlatformNode::CheckPrivilegeMSG", nullptr},
      {"GetControllerName(controller:integer):string", GetControllerNameMSG, "PlatformNode::GetControllerNameMSG",
       nullptr},
      {"SetPresenceContext(contextId:integer,contextValue:integer):truth", DeprecatedPresenceMSG,
       "PlatformNode::SetPresenceContextDeprecatedMSG", nullptr},
      {"UpdatePresenceContext(contextId:integer):truth", DeprecatedPresenceMSG,
       "PlatformNode::UpdatePresenceContextDeprecatedMSG", nullptr},
      {"SetPresenceProperty(propertyId:integer,propertyValue:integer):truth", DeprecatedPresenceMSG,
       "PlatformNode::SetPresencePropertyDeprecatedMSG", nullptr},
      {"SetPresenceContext(contextId:integer,contextValue:integer,controller:integer):truth", SetPresenceContextMSG,
       "PlatformNode::SetPresenceContextMSG", nullptr},
      {"UpdatePresenceContext(contextId:integer,controller:integer):truth", UpdatePresenceContextMSG,
       "PlatformNode::UpdatePresenceContextMSG", nullptr},
      {"SetPresenceProperty(propertyId:integer,propertyValue:integer,controller:integer):truth",
       SetPresencePropertyMSG, "PlatformNode::SetPresencePropertyMSG", nullptr},
      {"AwardGamerPicture(imageid:integer):truth", AwardGamerPictureMSG, "PlatformNode::AwardGamerPictureMSG", nullptr},
      {"subscribeachievementcallbacks(listener:entity,messageId:biginteger)", SubscribeAchievementCallbacksMSG,
       "PlatformNode::SubscribeAchievementCallbacksMSG", nullptr},
      {"unsubscribeachievementcallbacks(listener:entity,messageId:biginteger)", UnsubscribeAchievementCallbacksMSG,
       "PlatformNode::UnsubscribeAchievementCallbacksMSG", nullptr},
      {"refreshachievements", RefreshAchievementsMSG, "PlatformNode::RefreshAchievementsMSG", nullptr},
      {"isachievementsinitialized:truth", IsAchievementsInitializedMSG, "PlatformNode::IsAchievementsInitializedMSG",
       nullptr},
      {"setachievementearned(achievementID:integer)", SetAchievementEarnedMSG, "PlatformNode::SetAchievementEarnedMSG",
       nullptr},
      {"isachievementearned(achievementID:integer):truth", IsAchievementEarnedMSG,
       "PlatformNode::IsAchievementEarnedMSG", nullptr},
      {"showachievementsui:truth", ShowAchievementsUIMSG, "PlatformNode::ShowAchievementsUIMSG", nullptr},
      {"isgamerpreferencesinitialized:truth", IsGamerPreferencesInitializedMSG,
       "PlatformNode::IsGamerPreferencesInitializedMSG", nullptr},
      {"refreshgamerpreferences", RefreshGamerPreferencesMSG, "PlatformNode::RefreshGamerPreferencesMSG", nullptr},
      {"getdiffucultysettings:integer", GetDifficultyMSG, "PlatformNode::GetDifficultySettingsMSG", nullptr},
      {"getcontrollersensitivity:integer", GetSensitivityMSG, "PlatformNode::GetControllerSensitivityMSG", nullptr},
      {"getautoaimsetting:integer", GetAutoAimMSG, "PlatformNode::GetAutoAimSettingMSG", nullptr},
      {"getautocentersetting:integer", GetAutoCenterMSG, "PlatformNode::GetAutoCenterSettingMSG", nullptr},
      {"getmovementcontrolsettings:integer", GetMovementControlMSG, "PlatformNode::GetMovementControlSettingsMSG",
       nullptr},
      {"getyaxisinverseenabled:truth", GetYAxisInverseMSG, "PlatformNode::GetYAxisInverseEnabledMSG", nullptr},
      {"getcontrollervibrationenabled:truth", GetVibrationEnabledMSG,
       "PlatformNode::GetControllerVibrationEnabledMSG", nullptr},
      {"getenterbuttonassigment:integer", GetEnterButtonMSG, "PlatformNode::GetEnterButtonAssignmentMSG", nullptr},
      {"getproductcode:string", GetProductCodeMSG, "PlatformNode::GetProductCodeMSG", nullptr},
  };
  // The count comes from the array itself, so adding or removing a row needs no other change.
  AddPlatformHandlers(type, rows, static_cast<int>(sizeof(rows) / sizeof(rows[0])));
  // Declares the events that the node sends out, in contrast to the messages above, which it
  // handles. The types in brackets are the arguments a subscriber's handler receives;
  // RequestFinished carries the operation and then the fail code.
  for (const char* event : {"SaveDeviceHasChanged", "ConsoleUIChanged(truth)", "RequestFinished(integer,integer)",
                            "SignedInUserHasChanged", "SignInHasChanged"}) {
    type->AddMessage(event);
  }
}

// One named constant of a script enumeration. Rows with the same enumeration text belong together,
// and the full value name repeats that text as its prefix.
struct PlatformEnumValue {
  const char* enumeration;
  const char* name;
  int value;
};

// Handlers return bare integers, so these numbers are what gives them a meaning in scripts and
// they must match the values the facade uses. They do not always rise with the meaning: difficulty
// NORMAL is 0, EASY is 1 and HARD is 2, and sensitivity is numbered the same way. Scripts should
// therefore compare for equality and not for greater or less.
const PlatformEnumValue kPlatformEnumValues[] = {
    {"ARCHIVE_OPERATION", "ARCHIVE_OPERATION___NONE", 0},
    {"ARCHIVE_OPERATION", "ARCHIVE_OPERATION___LOADING", 1},
    {"ARCHIVE_OPERATION", "ARCHIVE_OPERATION___SAVING", 2},
    {"ARCHIVE_OPERATION", "ARCHIVE_OPERATION___DELETING", 3},
    {"ARCHIVE_OPERATION", "ARCHIVE_OPERATION___GET_SAVE_DATA_LIST", 4},
    {"ARCHIVE_STATUS", "ARCHIVE_STATUS___INACTIVE", 0},
    {"ARCHIVE_STATUS", "ARCHIVE_STATUS___IN_PROGRESS", 1},
    {"ARCHIVE_STATUS", "ARCHIVE_STATUS___DONE", 2},
    {"ARCHIVE_STATUS", "ARCHIVE_STATUS___FAILED", 3},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___NOT_SET", 0},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___NOT_ENOUGH_MEMORY", 1},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___FILE_OR_DISC_CORRUPT", 2},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___FILE_NOT_FOUND", 3},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___USER_CANCELLED", 4},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___DATA_INVALID", 5},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___NO_DATA", 6},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___ACCESS_ERROR", 7},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___DEVICE_NOT_CONNECTED", 8},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___NO_USER_SIGNED_IN", 9},
    {"ARCHIVE_FAILCODE", "ARCHIVE_FAILCODE___UNNAMED_FAILURE", 10},
    {"ACHIEVEMENT_FAILCODE", "ACHIEVEMENT_FAILCODE___SUCCESS", 0},
    {"ACHIEVEMENT_FAILCODE", "ACHIEVEMENT_FAILCODE___INITIALIZATION_FAILED", 1},
    {"ACHIEVEMENT_FAILCODE", "ACHIEVEMENT_FAILCODE___SET_ACHIEVEMENT_EARNED_FAILED", 2},
    {"PREFERENCES_GAMEDIFFICULTY", "PREFERENCES_GAMEDIFFICULTY___EASY", 1},
    {"PREFERENCES_GAMEDIFFICULTY", "PREFERENCES_GAMEDIFFICULTY___NORMAL", 0},
    {"PREFERENCES_GAMEDIFFICULTY", "PREFERENCES_GAMEDIFFICULTY___HARD", 2},
    {"PREFERENCES_GAMEDIFFICULTY", "PREFERENCES_GAMEDIFFICULTY___ERROR", 3},
    {"PREFERENCES_CONTROLSENSITIVITY", "PREFERENCES_CONTROLSENSITIVITY___LOW", 1},
    {"PREFERENCES_CONTROLSENSITIVITY", "PREFERENCES_CONTROLSENSITIVITY___MEDIUM", 0},
    {"PREFERENCES_CONTROLSENSITIVITY", "PREFERENCES_CONTROLSENSITIVITY___HIGH", 2},
    {"PREFERENCES_CONTROLSENSITIVITY", "PREFERENCES_CONTROLSENSITIVITY___ERROR", 3},
    {"PREFERENCES_AUTO_AIM", "PREFERENCES_AUTO_AIM___OFF", 0},
    {"PREFERENCES_AUTO_AIM", "PREFERENCES_AUTO_AIM___ON", 1},
    {"PREFERENCES_AUTO_AIM", "PREFERENCES_AUTO_AIM__ERROR", 2},
    {"PREFERENCES_AUTO_CENTER", "PREFERENCES_AUTO_CENTER___OFF", 0},
    {"PREFERENCES_AUTO_CENTER", "PREFERENCES_AUTO_CENTER___ON", 1},
    {"PREFERENCES_AUTO_CENTER", "PREFERENCES_AUTO_CENTER___ERROR", 2},
    {"PREFERENCES_MOVEMENT_CONTROL", "PREFERENCES_MOVEMENT_CONTROL___L_THUMBSTICK", 0},
    {"PREFERENCES_MOVEMENT_CONTROL", "PREFERENCES_MOVEMENT_CONTROL___R_THUMBSTICK", 1},
    {"PREFERENCES_MOVEMENT_CONTROL", "PREFERENCES_MOVEMENT_CONTROL___ERROR", 2},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___MULTIPLAYER_SESSIONS", 0},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___COMMUNICATIONS", 1},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___COMMUNICATIONS_FRIENDS_ONLY", 2},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___PROFILE_VIEWING", 3},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___PROFILE_VIEWING_FRIENDS_ONLY", 4},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___USER_CREATED_CONTENT", 5},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___USER_CREATED_CONTENT_FRIENDS_ONLY", 6},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___PURCHASE_CONTENT", 7},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___PRESENCE", 8},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___PRESENCE_FRIENDS_ONLY", 9},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___TRADE_CONTENT", 10},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___VIDEO_COMMUNICATIONS", 11},
    {"USER_PRIVILEGES", "USER_PRIVILEGES___VIDEO_COMMUNICATIONS_FRIENDS_ONLY", 12},
};

}  // namespace

// Builds the type on the first call and returns the same one on later calls, so calling it again
// adds no second set of messages. Registering the base node type is part of the constructor call,
// so the parent exists before this type refers to it.
EntityType* RegisterPlatformNodeType() {
  if (PlatformNode::s_type) return PlatformNode::s_type;
  EntityType* type = new EntityType("PlatformNode", RegisterNodeType());
  PlatformNode::s_type = type;
  type->SetFactory(PlatformNodeFactory);
  // "getsavedatalist(list(SaveInfo))" names the struct: it comes first.
  type->AddStructType("SaveInfo(filename:string, displayname:string)");
  // The list type is resolved once the struct is known and before the message table names it in a
  // signature. The return value is not needed here.
  ResolveDataType("list(SaveInfo)");
  RegisterSimulationMembers(type);
  RegisterPlatformMessages(type);
  for (const PlatformEnumValue& v : kPlatformEnumValues) type->AddEnumValue(v.enumeration, v.name, v.value);
  // Comes after all properties, messages, events and enumeration values have been added, so new
  // members belong above this call.
  type->Finalize();
  return type;
}

// Deleting a null pointer does nothing, so this may be called without a registered type. Clearing
// the pointer matters: otherwise a later registration would return the deleted type instead of
// building a new one.
void UnregisterPlatformNodeType() {
  delete PlatformNode::s_type;
  PlatformNode::s_type = nullptr;
}
