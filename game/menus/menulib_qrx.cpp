// menulib: the menu library (module 18): the menus' shared state, their four
// enumerations and the plain functions other scripts call with the library
// as self.
#include "game/menus/menulib_qrx.h"

#include <cstdio>
#include <cstdlib>

#include "game/common/stublibraries.h"
#include "game/levels/masterscenectrl_qrx.h"

namespace menulib {

// Keeps the state the menus share and answers the library functions that work on it. The selector
// set-ups all run through FillSelector, which walks a range of integer ids and lets a small text
// function turn each id into its label. The other functions read the shared variables: the toolbar
// for the window clean-up, the sound list for the look-up, and the window stack, which
// ClearAllMenuWindows also empties. The registration at the end ties functions, root block and
// enumeration values to the module, and its values must agree with the constants in the header.
const MenuLib::Property<ScriptList<EntityRef>> kWindowStackList{"g_eWindowStackList:list(entity)", nullptr, nullptr, 3};
const MenuLib::Property<EntityRef> kIngameMenuCtrl{"g_eIngameMenuCtrl:entity", nullptr, nullptr, 3};
const MenuLib::Property<EntityRef> kSettingsMenuCtrl{"g_eSettingsMenuCtrl:entity", nullptr, nullptr, 3};
const MenuLib::Property<int32_t> kSpareMenuSlot{"g_eSpareMenuSlot:integer", nullptr, nullptr, 3};
const MenuLib::Property<EntityRef> kNavigationToolbar{"g_eNavigationToolbar:entity", nullptr, nullptr, 3};
const MenuLib::Property<EntityRef> kAbilityMenuCtrl{"g_eAbilityMenuCtrl:entity", nullptr, nullptr, 3};
const MenuLib::Property<EntityRef> kButtonPulsate{"g_eButtonPulsate:entity", nullptr, nullptr, 3};
const MenuLib::Property<EntityRef> kMenuCtrl{"g_eMenuCtrl:entity", nullptr, nullptr, 3};
const MenuLib::Property<bool> kFirstMainMenuStart{"g_tFirstMainMenuStart:truth", "true", nullptr, 3};
const MenuLib::Property<bool> kConsoleUiVisible{"g_tConsoleUiVisible:truth", "false", nullptr, 3};
const MenuLib::Property<ScriptList<EntityRef>> kMenuSoundList{"g_eMenuSoundList:list(entity)", nullptr, nullptr, 3};
// Eight covers the sound ids 0 to 7, the highest being MENU_SOUNDS___CHANGE_SELECTION.
// GetMenuSoundFromEnum does not read this count; it checks against the real size of the list.
const MenuLib::Property<int32_t> kMenuSoundCount{"g_iMenuSoundCount:integer", "8", nullptr, 3};
// Matches the twelve WARNINGS values registered below, which run from 0 to 11 without a gap; a new
// warning needs a higher count here.
const MenuLib::Property<int32_t> kWarningCount{"g_iWarningCount:integer", "12", nullptr, 3};
const MenuLib::Property<EntityRef> kWarningWindowCtrl{"g_eWarningWindowCtrl:entity", nullptr, nullptr, 3};

namespace {

// The position of a text is the id the selector gets for it, so reordering the table changes what
// an existing id means: 0 is "A", 11 is "RIGHT TRIGGER".
const char* const kActionKeyTexts[] = {"A",         "B",          "Y",        "X",
                                       "DPAD LEFT", "DPAD RIGHT", "DPAD UP",  "DPAD DOWN",
                                       "LEFT SHOULDER", "RIGHT SHOULDER", "LEFT TRIGGER", "RIGHT TRIGGER"};
// Must equal the number of texts above, because ActionKeyText indexes the table without a range
// check.
const int32_t kActionKeyCount = 12;
// Includes the closing zero. The longest text, "RIGHT SHOULDER", takes 14 characters plus the
// zero; snprintf would cut anything beyond 15 characters.
const size_t kTextSize = 16;
const ScriptNamedProperty<float> kOpacityOf{"opacity:number"};

// id / 10 with one decimal, computed on the integer so no rounding creeps in.
void TenthsText(int32_t id, char* out) {
  // The sign is written apart from the digits because integer division drops it for small values:
  // -5 / 10 is 0, yet the text has to be "-0.5". An id of 10 gives "1.0".
  std::snprintf(out, kTextSize, "%s%d.%d", id < 0 ? "-" : "", std::abs(id) / 10, std::abs(id) % 10);
}
// id / 100 with two decimals.
void HundredthsText(int32_t id, char* out) {
  // The remainder is padded to two digits, otherwise 5 would read "0.5" instead of "0.05". An id
  // of -5 gives "-0.05" and 105 gives "1.05".
  std::snprintf(out, kTextSize, "%s%d.%02d", id < 0 ? "-" : "", std::abs(id) / 100, std::abs(id) % 100);
}
void WholeText(int32_t id, char* out) { std::snprintf(out, kTextSize, "%d", id); }
void ActionKeyText(int32_t id, char* out) { std::snprintf(out, kTextSize, "%s", kActionKeyTexts[id]); }
// The debug tables write hundredths, but their last value with one decimal.
void Debug0to1Text(int32_t id, char* out) { id == 100 ? TenthsText(10, out) : HundredthsText(id, out); }
// Only the end value changes format: 200 is passed on as 20 tenths and gives "2.0", while 100 in
// the middle of this table stays "1.00".
void Debug0to2Text(int32_t id, char* out) { id == 200 ? TenthsText(20, out) : HundredthsText(id, out); }
// The signed table also writes its middle value, 0, with one decimal.
void DebugNeg1to1Text(int32_t id, char* out) {
  // Both ids divide evenly by 10, so the tenths are exact: 0 gives "0.0" and 100 gives "1.0". The
  // lower end is not among them, so -100 gives "-1.00".
  if (id == 0 || id == 100) {
    TenthsText(id / 10, out);
  } else {
    HundredthsText(id, out);
  }
}

}  // namespace

// Both ends are included, so first 0 and last 10 add eleven elements. The clear message goes out
// before the first element, and it is the only message if first is greater than last.
void MF::FillSelector(const EntityRef& eSelector, int32_t first, int32_t last, void (*text)(int32_t id, char* out)) {
  HANDLER_SEND(eSelector, kClearValueElements);
  for (int32_t id = first; id <= last; ++id) {
    char buffer[kTextSize];
    text(id, buffer);
    HANDLER_SEND(eSelector, kAddValueElement, id, ScriptText(buffer));
  }
}

// Asks the shared toolbar for type 0 on behalf of the window. The window stack and the window's
// pause request are left as they are; ClearAllMenuWindows deals with those.
void MF::ExitWindowCleanUp(EntityRef eCurrWindow) {
  HANDLER_SEND(Property(kNavigationToolbar).Get(), kShowToolbar, kToolbarNone, eCurrWindow);
}

// Sets a node before its children and goes down the whole tree below it. Siblings of the starting
// node are not touched, and an empty reference ends the call at once.
void MF::RecursiveSetOpacity(EntityRef eNode, float nOpacity) {
  if (!eNode.Get()) return;
  bool hasOpacity = false;
  HANDLER_ASK(hasOpacity, eNode, kHasPropertyMessage, "opacity");
  // A node without the property is only passed over: its children are still visited, so a plain
  // grouping node does not shield the sprites under it.
  if (hasOpacity) PropertyOf(eNode, kOpacityOf) = nOpacity;
  // Children form a linked list: the first child, then sibling after sibling until the reference
  // is empty.
  for (EntityRef echild = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get()) {
    HANDLER_CALL(kRecursiveSetOpacity, echild, nOpacity);
  }
}

// An id outside the list gives an empty reference instead of a bad access: with eight sounds, 7 is
// the last valid id, and -1 or 8 yields nothing. Callers must therefore expect an empty result,
// also while the list is still empty.
void MF::GetMenuSoundFromEnum(ScriptReply<EntityRef> out, int32_t iSoundType) {
  const ScriptList<EntityRef> sounds = Property(kMenuSoundList).Get();
  out = iSoundType >= 0 && iSoundType < sounds.Size() ? sounds[iSoundType].Get() : EntityRef();
}

// Goes through the stack from index 0 upwards, and empties it only after the last window has been
// told. The list is read anew on each pass, so the index is checked against its current size.
void MF::ClearAllMenuWindows() {
  for (int32_t i = 0; i < Property(kWindowStackList).Get().Size(); ++i) {
    // Holds the reference for both messages, so they reach and name the same window whatever
    // happens to the list in between.
    const EntityRef window = Property(kWindowStackList).Get()[i].Get();
    HANDLER_SEND(window, kDeactivateWindow);
    // The window is passed along because the pause request is withdrawn in its name; deactivating
    // it is a separate message.
    HANDLER_SEND(SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kUnrequestPause, window);
  }
  Property(kWindowStackList).Get().Clear();
}

// The last id is included in the range, hence the count less one: ids 0 to 11.
void MF::SetupSelectorActionKeys(EntityRef eSelector) { FillSelector(eSelector, 0, kActionKeyCount - 1, &ActionKeyText); }
// Ids are tenths: eleven elements from "0.0" to "1.0", so id 7 reads "0.7".
void MF::SetupSelector0To1(EntityRef eSelector) { FillSelector(eSelector, 0, 10, &TenthsText); }
// Same ids as the selector above, but shown as whole numbers "0" to "10".
void MF::SetupSelector0To10(EntityRef eSelector) { FillSelector(eSelector, 0, 10, &WholeText); }
// Ids are hundredths: 101 elements from "0.00" and "0.01" up to "0.99" and then "1.0".
void MF::SetupSelectorDebug0to1(EntityRef eSelector) { FillSelector(eSelector, 0, 100, &Debug0to1Text); }
void MF::SetupSelectorDebug0to2(EntityRef eSelector) { FillSelector(eSelector, 0, 200, &Debug0to2Text); }
// Ids are signed hundredths, 201 elements in all: -100 reads "-1.00", -25 reads "-0.25", 0 reads
// "0.0".
void MF::SetupSelectorDebugNeg1to1(EntityRef eSelector) { FillSelector(eSelector, -100, 100, &DebugNeg1to1Text); }

namespace {

// The library works through its functions alone, so its root just waits in a loop that never
// reaches the end of the body.
struct MenuRoot : MenuLib::Block<MenuRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
};

}  // namespace

}  // namespace menulib

// Functions and root block are listed by position, as numbered at the line ends, so a new entry in
// the middle shifts those after it. The enumeration rows are sorted by name, not by value, which
// is why BACK with 6 stands before NONE with -1. The values 0, 6 and 7 of the sounds and 0 of the
// toolbar types are repeated as constants in the header and have to change together with them.
Script* RegisterMenuLibScript(int moduleIndex) {
  using namespace menulib;
  const ScriptLocalDecl kOpacityLocals[] = {{"echild", "entity"}};
  const ScriptLocalDecl kSoundLocals[] = {{"ereturnsound", "entity"}};
  const ScriptLocalDecl kClearLocals[] = {{"i", "integer"}};
  // Each enumeration's values in ascending byte order of their names.
  return RegisterScriptModule<MenuLib>(ScriptModuleHeader("MenuLib", moduleIndex).Base("Node").Library(),
                                       {
                                           Function(kExitWindowCleanUp),                    // 0
                                           Function(kRecursiveSetOpacity, kOpacityLocals),  // 1
                                           Function(kGetMenuSoundFromEnum, kSoundLocals),   // 2
                                           Function(kClearAllMenuWindows, kClearLocals),    // 3
                                           Function(kSetupSelectorActionKeys),              // 4
                                           Function(kSetupSelector0To1),                    // 5
                                           Function(kSetupSelector0To10),                   // 6
                                           Function(kSetupSelectorDebug0to1),               // 7
                                           Function(kSetupSelectorDebug0to2),               // 8
                                           Function(kSetupSelectorDebugNeg1to1),            // 9
                                           RootBlock<MenuRoot>(),                           // 10
                                       },
                                       {
                                           {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___BACK", 6},
                                           {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___NONE", -1},
                                           {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___PRESS_START", 0},
                                           {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___SCROLL_DOWN", 5},
                                           {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___SCROLL_UP", 4},
                                           {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___SELECT", 1},
                                           {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___VALUE_LEFT", 2},
                                           {"MENU_MOUSE_CLICK_ACTIONS", "MM_CLICK_ACTIONS___VALUE_RIGHT", 3},
                                           {"MENU_SOUNDS", "MENU_SOUNDS___CHANGE_SELECTION", 7},
                                           {"MENU_SOUNDS", "MENU_SOUNDS___CLICK", 6},
                                           {"MENU_SOUNDS", "MENU_SOUNDS___SILENCE", 0},
                                           {"TOOLBAR_TYPES", "TOOLBAR_TYPES___BACK", 4},
                                           {"TOOLBAR_TYPES", "TOOLBAR_TYPES___NAVIGATE_VALUES", 3},
                                           {"TOOLBAR_TYPES", "TOOLBAR_TYPES___NONE", 0},
                                           {"TOOLBAR_TYPES", "TOOLBAR_TYPES___SELECT", 1},
                                           {"TOOLBAR_TYPES", "TOOLBAR_TYPES___SELECT_BACK", 2},
                                           {"WARNINGS", "WARNING___AUTOSAVE_NOTIFICATION", 9},
                                           {"WARNINGS", "WARNING___CHANGED_PROFILE", 3},
                                           {"WARNINGS", "WARNING___CHANGE_STORAGE_WITH_NO_PROFILE", 2},
                                           {"WARNINGS", "WARNING___CORRUPT_PROGRESS_FILE", 6},
                                           {"WARNINGS", "WARNING___CORRUPT_SETTINGS_FILE", 5},
                                           {"WARNINGS", "WARNING___LOADED_DATA_NOT_CREATED_BY_USER", 10},
                                           {"WARNINGS", "WARNING___NO_DEVICE", 1},
                                           {"WARNINGS", "WARNING___NO_PROFILE", 0},
                                           {"WARNINGS", "WARNING___OUT_OF_MEMORY", 4},
                                           {"WARNINGS", "WARNING___SAVEDATA_MAY_BE_OVERWRITTEN", 11},
                                           {"WARNINGS", "WARNING___STORAGE_DEVICE_DISCONNECTED", 7},
                                           {"WARNINGS", "WARNING___STORAGE_DEVICE_RECONNECTED", 8},
                                       });
}
