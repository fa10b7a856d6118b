#pragma once
// menulib: the menu library (module 18). It holds what the menus share: the
// stack of open menu windows, one reference to each menu controller of the
// running scene (each stores itself here), the menu sound table and two
// flags; it registers the menus' four enumerations and offers the window
// clean-up, the opacity walk, the sound look-up and the selector set-ups.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

struct MenuLib : ScriptModule<MenuLib> {};

namespace menulib {

// The variables, in their cell order (scripts address them by it).
extern const MenuLib::Property<ScriptList<EntityRef>> kWindowStackList;  // 0 g_eWindowStackList
extern const MenuLib::Property<EntityRef> kIngameMenuCtrl;               // 1 g_eIngameMenuCtrl
extern const MenuLib::Property<EntityRef> kSettingsMenuCtrl;             // 2 g_eSettingsMenuCtrl
extern const MenuLib::Property<int32_t> kSpareMenuSlot;                  // 3 g_eSpareMenuSlot (unused)
extern const MenuLib::Property<EntityRef> kNavigationToolbar;            // 4 g_eNavigationToolbar
extern const MenuLib::Property<EntityRef> kAbilityMenuCtrl;              // 5 g_eAbilityMenuCtrl
extern const MenuLib::Property<EntityRef> kButtonPulsate;                // 6 g_eButtonPulsate
extern const MenuLib::Property<EntityRef> kMenuCtrl;                     // 7 g_eMenuCtrl
extern const MenuLib::Property<bool> kFirstMainMenuStart;                // 8 g_tFirstMainMenuStart
extern const MenuLib::Property<bool> kConsoleUiVisible;                  // 9 g_tConsoleUiVisible
extern const MenuLib::Property<ScriptList<EntityRef>> kMenuSoundList;    // 10 g_eMenuSoundList
extern const MenuLib::Property<int32_t> kMenuSoundCount;                 // 11 g_iMenuSoundCount
extern const MenuLib::Property<int32_t> kWarningCount;                   // 12 g_iWarningCount
extern const MenuLib::Property<EntityRef> kWarningWindowCtrl;            // 13 g_eWarningWindowCtrl

// TOOLBAR_TYPES and MENU_SOUNDS values the code names.
const int32_t kToolbarNone = 0;
const int32_t kMenuSoundSilence = 0;
const int32_t kMenuSoundClick = 6;
const int32_t kMenuSoundChangeSelection = 7;

// What the library sends.
constexpr ScriptMessage<void(int32_t, EntityRef)> kShowToolbar{"command_show_toolbar(iToolbarType:integer,eWindow:entity)"};
constexpr ScriptMessage<void()> kDeactivateWindow{"command_deactivate_window"};
constexpr ScriptMessage<void()> kClearValueElements{"command_clear_value_elements"};
constexpr ScriptMessage<void(int32_t, ScriptText)> kAddValueElement{"command_add_value_element(iId:integer,sText:string)"};

struct MenuFunctions : MenuLib::Functions<MenuFunctions> {
  void ExitWindowCleanUp(EntityRef eCurrWindow);
  void RecursiveSetOpacity(EntityRef eNode, float nOpacity);
  void GetMenuSoundFromEnum(ScriptReply<EntityRef> out, int32_t iSoundType);
  void ClearAllMenuWindows();
  void SetupSelectorActionKeys(EntityRef eSelector);
  void SetupSelector0To1(EntityRef eSelector);
  void SetupSelector0To10(EntityRef eSelector);
  void SetupSelectorDebug0to1(EntityRef eSelector);
  void SetupSelectorDebug0to2(EntityRef eSelector);
  void SetupSelectorDebugNeg1to1(EntityRef eSelector);

private:
  // Clears the selector, then adds ids first..last with the texts text(id).
  void FillSelector(const EntityRef& eSelector, int32_t first, int32_t last, void (*text)(int32_t id, char* out));
};

using MF = MenuFunctions;
constexpr ScriptFunctionRef<&MF::ExitWindowCleanUp> kExitWindowCleanUp{"ExitWindowCleanUp(eCurrWindow:entity)"};
constexpr ScriptFunctionRef<&MF::RecursiveSetOpacity> kRecursiveSetOpacity{"RecursiveSetOpacity(eNode:entity,nOpacity:number)"};
constexpr ScriptFunctionRef<&MF::GetMenuSoundFromEnum> kGetMenuSoundFromEnum{"GetMenuSoundFromEnum(iSoundType:integer):entity"};
constexpr ScriptFunctionRef<&MF::ClearAllMenuWindows> kClearAllMenuWindows{"ClearAllMenuWindows()"};
constexpr ScriptFunctionRef<&MF::SetupSelectorActionKeys> kSetupSelectorActionKeys{"SetupSelectorActionKeys(eSelector:entity)"};
constexpr ScriptFunctionRef<&MF::SetupSelector0To1> kSetupSelector0To1{"SetupSelector0To1(eSelector:entity)"};
constexpr ScriptFunctionRef<&MF::SetupSelector0To10> kSetupSelector0To10{"SetupSelector0To10(eSelector:entity)"};
constexpr ScriptFunctionRef<&MF::SetupSelectorDebug0to1> kSetupSelectorDebug0to1{"SetupSelectorDebug0to1(eSelector:entity)"};
constexpr ScriptFunctionRef<&MF::SetupSelectorDebug0to2> kSetupSelectorDebug0to2{"SetupSelectorDebug0to2(eSelector:entity)"};
constexpr ScriptFunctionRef<&MF::SetupSelectorDebugNeg1to1> kSetupSelectorDebugNeg1to1{
    "SetupSelectorDebugNeg1to1(eSelector:entity)"};

}  // namespace menulib

// A variable of the one library instance at module 18, at its cell (each
// variable takes one); reads nothing while no library is registered there.
template <typename T>
CellPropertyRef<T> MenuLibVariable(const MenuLib::Property<T>& decl) {
  return CellPropertyRef<T>(GetLibraryEntityByModuleIndex(18), decl.GetIndex());
}

// The readers and writers other modules use.
// The menu controller holds the text slots that name buttons: its first
// three properties are the slots of the menus, the game pads and the keyboard.
inline EntityRef MenuLibTextSlotHolder() { return MenuLibVariable(menulib::kMenuCtrl).Get(); }
inline EntityRef MenuLibTextSlot(int slot) {
  return CellPropertyRef<EntityRef>(MenuLibTextSlotHolder().Get(), slot).Get();
}
inline CellPropertyRef<bool> MenuLibConsoleUiVisible() { return MenuLibVariable(menulib::kConsoleUiVisible); }
inline EntityRef MenuLibWarningWindowCtrl() { return MenuLibVariable(menulib::kWarningWindowCtrl).Get(); }
inline CellPropertyRef<EntityRef> MenuLibButtonPulsate() { return MenuLibVariable(menulib::kButtonPulsate); }
inline CellPropertyRef<bool> MenuLibFirstMainMenuStart() { return MenuLibVariable(menulib::kFirstMainMenuStart); }
