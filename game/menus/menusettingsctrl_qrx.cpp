// MenuSettingsCtrl (module 65): the settings menu. It waits until the main
// menu or the in-game menu activates it, then walks through its pages (the
// top page, how to play, the settings page, video, audio, the controller
// pages, the developer graphics page), owning every window it opens. Each
// change goes to the game state at once; the settings are saved when the
// menu closes.
//
// Two cases the pages leave open are closed here: the console page with no
// device for player 1 goes back to the top page, whose window is still open
// (it is not opened again), and the developer page leaves the ambient selector as it
// is when the level's ambient node is neither a light nor a GFX effect.
#include "game/menus/menusettingsctrl_qrx.h"

#include <string>

#include "game/audio/soundaudiosettingsref_qrx.h"
#include "game/audio/soundctrl_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "game/effects/fxgfxeffectctrl_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/platformctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/levels/levelscenectrl_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/menuctrlcommon.h"
#include "game/menus/menuingamectrl_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/menuwidgetbase_qrx.h"
#include "game/menus/menuwidgetbuttonmap_qrx.h"
#include "game/menus/menuwidgetselector_qrx.h"
#include "game/menus/menuwindow_qrx.h"
#include "game/menus/movieplayerctrl_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace menusettingsctrl {

using M = MenuSettingsCtrl;

// Runs the settings menu as a set of script states, one for each page, with StateWaiting between
// visits and StateSave at the end of one. Init must run first: it looks up most selectors by name
// and stores them in properties that the pages read. A page with selectors fills in the stored
// values before it opens its window, then its handlers write changes to the game state and enter
// the next state. StateCredits and StatePromptButtonWindow are called on top of a page, which
// stays current below them. IdFromValue turns a stored number into a selector id, cutting off any
// fraction.
int32_t IdFromValue(float value, float scale) { return static_cast<int32_t>(static_cast<float>(value * scale)); }

// The selector id of the entry for a player without a device. Pad ids are list indices from 0, -1
// means no active pad and -2 marks a selection not read yet, so -3 stays apart from all of these.
const M::Property<int32_t> kNoDeviceId{"_iNoDeviceId:integer", "-3", nullptr, 0};  // 0
const M::Property<EntityRef> kHelpAndOptionsWindow{"_eHelpAndOptionsWindow:entity", nullptr,
                                                   "control=entityref|caption=Help and Options Window", 0};
const M::Property<EntityRef> kHowToPlayWindow{"_eHowToPlayWindow:entity", nullptr,
                                              "control=entityref|caption=How To Play Window", 0};
const M::Property<EntityRef> kAudioSettingsWindow{"_eAudioSettingsWindow:entity", nullptr,
                                                  "control=entityref|caption=AudioSettings", 0};
const M::Property<EntityRef> kVideoSettingsWindow{"_eVideoSettingsWindow:entity", nullptr,
                                                  "control=entityref|caption=Video Settings", 0};
const M::Property<EntityRef> kControlSetupConsoleWindow{"_eControlSetupConsoleWindow:entity", nullptr,
                                                        "control=entityref|caption=Control setup console", 0};
const M::Property<EntityRef> kControlSetupPCWindow{"_eControlSetupPCWindow:entity", nullptr,
                                                   "control=entityref|caption=Control setup PC", 0};
const M::Property<EntityRef> kGamepadSetupWindow{"_eGamepadSetupWindow:entity", nullptr,
                                                 "control=entityref|caption=Gamepad setup", 0};
const M::Property<EntityRef> kPCSetupWindow{"_ePCSetupWindow:entity", nullptr, "control=entityref|caption=PC setup", 0};
const M::Property<EntityRef> kDebugGfxSettingsWindow{"_eDebugGfxSettingsWindow:entity", nullptr,
                                                     "control=entityref|caption=Debug GFX Settings", 0};
const M::Property<EntityRef> kButtonMapWindow{"_eButtonMapWindow:entity", nullptr,
                                              "control=entityref|caption=Button map window", 0};
const M::Property<EntityRef> kSettingsWindow{"_eSettingsWindow:entity", nullptr, "control=entityref|caption=Settings Window", 0};
// Filled by Init, which searches the whole controller for it and not a single window.
const M::Property<EntityRef> kSubtitlesSelector{"_eSubtitlesSelector:entity", nullptr, nullptr, 0};  // 12
// Init finds the four volume selectors by name below the audio window, so that window has to be
// set before Init runs.
const M::Property<EntityRef> kMasterVolumeSelector{"_eMasterVolumeSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kSoundEffectsVolumeSelector{"_eSoundEffectsVolumeSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kVoiceOverVolumeSelector{"_eVoiceOverVolumeSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kMusicVolumeSelector{"_eMusicVolumeSelector:entity", nullptr, nullptr, 0};
// Init does not look up the four picture selectors; it only fills them with entries. Their
// references must therefore be set on the node itself, unlike those of the volume selectors above
// and the developer selectors below.
const M::Property<EntityRef> kBrightnessSelector{"_eBrightnessSelector:entity", nullptr, "control=entityref", 0};  // 17
const M::Property<EntityRef> kContrastSelector{"_eContrastSelector:entity", nullptr, "control=entityref", 0};
const M::Property<EntityRef> kGammaSelector{"_eGammaSelector:entity", nullptr, "control=entityref", 0};
const M::Property<EntityRef> kSaturationSelector{"_eSaturationSelector:entity", nullptr, "control=entityref", 0};
// The nine developer selectors are found through kDebugRows, which ties each property to the name
// of its node.
const M::Property<EntityRef> kDebugBrightnessSelector{"_eDebugBrightnessSelector:entity", nullptr, nullptr, 0};  // 21
const M::Property<EntityRef> kDebugContrastSelector{"_eDebugContrastSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kDebugSaturationSelector{"_eDebugSaturationSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kDebugTintPowerSelector{"_eDebugTintPowerSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kDebugBloomWeightSelector{"_eDebugBloomWeightSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kDebugBloomContrastSelector{"_eDebugBloomContrastSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kDebugBloomBrightnessSelector{"_eDebugBloomBrightnessSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kDebugGammaSelector{"_eDebugGammaSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kDebugAmbientBrightnessSelector{"_eDebugAmbientBrightnessSelector:entity", nullptr, nullptr, 0};
// The gamepad and the PC window both hold nodes called InvertX and InvertY. Init keeps them apart
// by searching each window on its own, so there are two pairs of properties.
const M::Property<EntityRef> kGamepadInvertXSelector{"_eGamepadInvertXSelector:entity", nullptr, nullptr, 0};  // 30
const M::Property<EntityRef> kGamepadInvertYSelector{"_eGamepadInvertYSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kKeyboardOnlySelector{"_eKeyboardOnlySelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kPCInvertXSelector{"_ePCInvertXSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kPCInvertYSelector{"_ePCInvertYSelector:entity", nullptr, nullptr, 0};
// The device selectors and their configure buttons come from the PC device window.
// StateControlSetupPC tells them apart by entity, not by name.
const M::Property<EntityRef> kPlayer1InputSelector{"_ePlayer1InputSelector:entity", nullptr, nullptr, 0};  // 35
const M::Property<EntityRef> kPlayer2InputSelector{"_ePlayer2InputSelector:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kPlayer1ConfigureButton{"_ePlayer1ConfigureButton:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kPlayer2ConfigureButton{"_ePlayer2ConfigureButton:entity", nullptr, nullptr, 0};
const M::Property<EntityRef> kCamSensitivitySelector{"_eCamSensitivitySelector:entity", nullptr, nullptr, 0};
// Set by Init only when the scene kSceneStreets is there; otherwise the property keeps what it
// had. SelectCurrent tests it for empty before reading its brightness.
const M::Property<EntityRef> kAmbientNode{"_eAmbientNode:entity", nullptr, nullptr, 0};  // 40
// The values a developer row goes back to when its button is pressed, kept as selector ids, that
// is in hundredths: 0.25 is held as 25.
const M::Property<GFXnodeDefaultMenuValues> kDebugDefaultValues{"_DebugDefaultValues:gfxnodedefaultmenuvalues", nullptr,
                                                                nullptr, 0};
// Works once: StateWaiting clears it before it closes the in-game menu, so the next wait does not
// close that menu again.
const M::Property<bool> kCloseIngameMenuWhenWaiting{"_tCloseIngameMenuWhenWaiting:truth", "false", nullptr, 0};
// Makes the developer page take its defaults on the first opening only. Later openings would read
// values already changed on the page and lose the starting ones.
const M::Property<bool> kFirstDebugOpen{"_tFirstDebugOpen:truth", "true", nullptr, 0};  // 43

namespace {

// The event that the gamepad and PC pages broadcast on leaving, after they have written their
// camera settings.
const int32_t kSettingsMenuUpdated = 610;
const int32_t kSceneStreets = 2;
const int32_t kGameModeCoop = 3;
const int32_t kSaveSettings = gamestatelib::kSaveTypeSettings;
const int32_t kNoMetaDevice = inputlib::kMetaDeviceNone;
const int32_t kMetaDevicePC = inputlib::kMetaDevicePC;
// Button numbers on the PC share one range: those below 256 are keyboard keys, those from 256 on
// belong to the extra device. Button 258 is thus button 2 of that device.
const int32_t kExtraDeviceButtons = 256;
// Text slots of the menu texts.
const int32_t kSlotNo = 55;
const int32_t kSlotYes = 54;
const int32_t kSlotNormal = 130;
const int32_t kSlotInverted = 129;
const int32_t kSlotKeyboardOnlyOff = 127;
const int32_t kSlotKeyboardOnlyOn = 126;
const int32_t kSlotKeyboard = 82;
const int32_t kSlotNoDevice = 232;
// Each of the three lists holds the text slots for Defend, Special1 and Special2 in this order;
// NameActions reads them by index. This one serves when the player is tied to neither hero.
const int32_t kSlotsAnyHero[3] = {221, 199, 200};
const int32_t kSlotsKorvane[3] = {169, 175, 173};
const int32_t kSlotsBrannock[3] = {168, 176, 174};
// A preview fades in or out over a third of a second.
const float kFadeRate = 3.0f;

constexpr ScriptMessage<void(EntityRef)> kMenuButtonTriggered{"command_menu_button_triggered(eButton:entity)"};
// This and the next two declare one message with the same parameter types and differ only in
// parameter names. Which handler gets it depends on the state that lists it in the registration.
constexpr ScriptMessage<void(EntityRef, int32_t, ScriptText)> kValueChanged{
    "command_selction_changed(eSelectorWidget:entity,iValueId:integer,sValue:string)"};
constexpr ScriptMessage<void(EntityRef, int32_t, ScriptText)> kDeviceChanged{
    "command_selction_changed(eSelectorWidget:entity,iId:integer,sProductName:string)"};
constexpr ScriptMessage<void(EntityRef, int32_t, ScriptText)> kIdChanged{
    "command_selction_changed(eSelectorWidget:entity,iId:integer,sValue:string)"};
constexpr ScriptMessage<void(AudioSettingsSoundStruct)> kAudioSettingsPlay{
    "command_audio_settings_play(SoundStruct:audiosettingssoundstruct)"};
constexpr ScriptMessage<void(AudioSettingsSoundStruct)> kAudioSettingsStop{
    "command_audio_settings_stop(SoundStruct:audiosettingssoundstruct)"};
constexpr ScriptMessage<int32_t(int32_t, int32_t)> kGetOtherPlayer{"command_get_other_player(iP1:integer,iP2:integer):integer"};
constexpr ScriptMessage<void(bool)> kUpdateBindings{
    "command_update_the_input_device_bindings_with_selected_values(tShouldRecurse:truth)"};
constexpr ScriptMessage<int32_t()> kGetKeyboardOnlyIdFromGameState{"command_get_keyboard_only_id_from_game_state:integer"};
constexpr ScriptMessage<int32_t()> kGetPlayerId{"command_get_player_id:integer"};
const ScriptNamedProperty<float> kBrightness{"brightness:number"};
const ScriptNamedProperty<EntityRef> kLoadedLoadBlock{"loadedLoadBlock:entity"};

// Reads the entity from the library at each call and keeps no copy, so a caller gets whatever the
// library holds at that moment. The helpers below work the same way.
EntityRef InputControl() {
  return CellPropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetIndex()).Get();
}
EntityRef GameState() { return gamestatelib::GameStateCtrlEntity(); }
EntityRef GfxController() { return effectslib::Entry(effectslib::kGfxNodeCtrl); }
// The id under which the keyboard stands in the device selectors. StateControlSetupPC compares
// selections with it to choose between keyboard and pad.
int32_t KeyboardId() {
  return CellPropertyRef<int32_t>(InputLib::GetLibraryEntity(), inputlib::kKeyboardMouseControllerId.GetIndex()).Get();
}
ScriptText KeyboardName() {
  return CellPropertyRef<ScriptText>(InputLib::GetLibraryEntity(), inputlib::kKeyboardMouseProductName.GetIndex()).Get();
}
int32_t Platform() { return Builtin(kGetPlatformIdBuiltin); }
bool PCOrEditor() { return inputlib::IsPCOrEditor(Platform()); }

// The developer page's rows, in the order every step goes through them.
struct DebugRow {
  // Null in the ambient row, as is the setter. A loop that calls either must stop at kGfxRows;
  // only loops that use the selector, the name or the field may run over the whole table.
  const ScriptMessage<float()>* getter;
  const ScriptMessage<void(float)>* setter;
  const M::Property<EntityRef>* selector;
  // The name does two jobs: Init finds the selector node by it, and the page recognises the
  // pressed button by it. It has to match the node's name letter for letter, whatever its
  // spelling.
  const char* entry;
  // A pointer to the accessor of this row's default, so that one loop can read or write a
  // different field of the same struct for each row.
  ScriptFieldRef<int32_t> (GFXnodeDefaultMenuValues::*field)() const;
};
const int kGfxRows = 8;  // the rows of the graphics-effect controller; the ninth is the ambient node
// The ambient row must stay last, because loops up to kGfxRows rely on the first eight rows having
// a getter and a setter.
const DebugRow kDebugRows[kGfxRows + 1] = {
    {&fxgfxeffectctrl::kGetBrightnessDebug, &fxgfxeffectctrl::kSetBrightnessDebug, &kDebugBrightnessSelector,
     "Entry Brightness", &GFXnodeDefaultMenuValues::iDebugBrightness},
    {&fxgfxeffectctrl::kGetContrastDebug, &fxgfxeffectctrl::kSetContrastDebug, &kDebugContrastSelector, "Entry Contrast",
     &GFXnodeDefaultMenuValues::iDebugContrast},
    {&fxgfxeffectctrl::kGetSaturationDebug, &fxgfxeffectctrl::kSetSaturationDebug, &kDebugSaturationSelector,
     "Entry SatuationDebug", &GFXnodeDefaultMenuValues::iDebugSaturation},
    {&fxgfxeffectctrl::kGetTintPowerDebug, &fxgfxeffectctrl::kSetTintPowerDebug, &kDebugTintPowerSelector,
     "Entry TintPowerDebug", &GFXnodeDefaultMenuValues::iDebugTintPower},
    {&fxgfxeffectctrl::kGetBloomWeightDebug, &fxgfxeffectctrl::kSetBloomWeightDebug, &kDebugBloomWeightSelector,
     "Entry BloomWeightDebug", &GFXnodeDefaultMenuValues::iDebugBloomWeight},
    {&fxgfxeffectctrl::kGetBloomContrastDebug, &fxgfxeffectctrl::kSetBloomContrastDebug, &kDebugBloomContrastSelector,
     "Entry BloomContrastDebug", &GFXnodeDefaultMenuValues::iDebugBloomContrast},
    {&fxgfxeffectctrl::kGetBloomBrightnessDebug, &fxgfxeffectctrl::kSetBloomBrightnessDebug, &kDebugBloomBrightnessSelector,
     "Entry BloomBrightnessDebug", &GFXnodeDefaultMenuValues::iDebugBloomBrightness},
    {&fxgfxeffectctrl::kGetGammaDebug, &fxgfxeffectctrl::kSetGammaDebug, &kDebugGammaSelector, "Entry GammaDebug",
     &GFXnodeDefaultMenuValues::iDebugGamma},
    {nullptr, nullptr, &kDebugAmbientBrightnessSelector, "Entry AmbientBrightnessDebug",
     &GFXnodeDefaultMenuValues::iDebugAmbientBrightness},
};

// What every page does with windows, names and selectors.
template <typename B>
struct Common : menuctrlcommon::PageCommon<B> {
  // Chooses by id and not by position in the list. The entries must have been added before, so
  // each page fills its selectors ahead of this call.
  static void Select(B& b, const EntityRef& selector, int32_t id) {
    b.Send(selector, menuwidgetselector::kSelectValueById, id);
  }
  // Gives the value of the chosen entry, where SelectedId gives its id. The audio page selects by
  // id and reads back by value, so for the volume selectors both have to be the same number.
  static int32_t Current(B& b, const EntityRef& selector) {
    int32_t value = 0;
    b.Ask(value, selector, menuwidgetselector::kGetCurrentValue);
    return value;
  }
  static int32_t SelectedId(B& b, const EntityRef& selector) {
    int32_t id = 0;
    b.Ask(id, selector, menuwidgetselector::kGetSelectedId);
    return id;
  }
  // Starts from kNoMetaDevice, the value the pages test to recognise a player without a device.
  // Players are numbered from 0, so player 1 of the texts is 0 here.
  static int32_t MetaDevice(B& b, int32_t player) {
    int32_t device = kNoMetaDevice;
    b.Ask(device, InputControl(), inputctrl::kGetMetaDeviceForPlayer, player);
    return device;
  }
  // Yields -1 for a player without an active pad, which SelectDevice takes as a sign to choose the
  // keyboard.
  static int32_t ActivePad(B& b, int32_t player) {
    int32_t pad = -1;
    b.Ask(pad, InputControl(), inputctrl::kGetActiveGamepadId, player);
    return pad;
  }
  // The player numbers of the first and the second hero's player controls.
  static int32_t HeroPlayer(B& b, int32_t hero) {
    int32_t player = -1;
    const EntityRef ctrl = b.PropertyOf(playerlib::PlayerManagerEntity(), playermanager::kPlayerCtrlList)[hero].Get();
    // A hero without a player control leaves -1. NameActions then matches no player to that hero,
    // and the console page works the number out from the other hero.
    if (ctrl.Get()) b.Ask(player, ctrl, kGetPlayerId);
    return player;
  }
  // Sends the event with this script as sender and with neutral data. A receiver learns only that
  // settings changed and has to fetch the new values from the game state, so the values must be
  // written before this call.
  static void Broadcast610(B& b) {
    b.Send(GameEventLibGameEventCtrl(), gameeventctrl::kBroadcastGameEvent, kSettingsMenuUpdated, EntityRef(b.Self()), -1,
           0.0f, EntityRef());
  }
};

}  // namespace

struct Functions : M::Functions<Functions> {
  using X = Common<Functions>;
  void IntToTruth(ScriptReply<bool> out, int32_t i) { out = i != 0; }
  // The results are the ids that SetupYesNoSelector gives its entries: 0 for no and 1 for yes.
  // IntToTruth goes the other way and takes any id but 0 as true.
  void TruthToInt(ScriptReply<int32_t> out, bool t) { out = t ? 1 : 0; }
  // Answers with the first node that carries the script, or with an empty entity when the tree has
  // none.
  void FindAudioSettingsRef(ScriptReply<EntityRef> out, EntityRef e) { out = FindScript(e, "SoundAudioSettingsRef"); }
  void FindStaticMusic(ScriptReply<EntityRef> out, EntityRef e) { out = FindScript(e, "MusicStaticSlot"); }
  void FindStaticVoice(ScriptReply<EntityRef> out, EntityRef e);
  void SetDefaultMenuValues();
  // The first slot gets id 0 and the second id 1. The three setups keep the off or normal state
  // first, so an id can be read as a truth value.
  void SetupYesNoSelector(EntityRef eSelector) { TwoEntries(eSelector, kSlotNo, kSlotYes); }
  void SetupInvertSelector(EntityRef eSelector) { TwoEntries(eSelector, kSlotNormal, kSlotInverted); }
  void SetupKeyboardOnlySelector(EntityRef eSelector) { TwoEntries(eSelector, kSlotKeyboardOnlyOff, kSlotKeyboardOnlyOn); }
  void RecursiveSetupButtonMapWidget(EntityRef eRoot, int32_t iMetaInput);
  void RecursiveMappingChanged(EntityRef eRoot, int32_t iLogicButton, int32_t iDeviceButton, int32_t iSetToGameDeviceId);
  void Init();

private:
  // Clears the selector before adding, so a repeated setup still leaves two entries and not four.
  void TwoEntries(const EntityRef& eSelector, int32_t slot0, int32_t slot1) {
    HANDLER_SEND(eSelector, menuwidgetselector::kClearValueElements);
    HANDLER_SEND(eSelector, menuwidgetselector::kAddValueElementTextSlot, 0, slot0);
    HANDLER_SEND(eSelector, menuwidgetselector::kAddValueElementTextSlot, 1, slot1);
  }
  bool HasScript(const EntityRef& e, const char* script) {
    bool has = false;
    Ask(has, e, kHasScriptMessage, script);
    return has;
  }
  // Depth first, each node before its children.
  EntityRef FindScript(const EntityRef& e, const char* script) {
    // Lets a caller pass an empty root, such as a scene without a loaded block, and get an empty
    // entity back.
    if (!e.Get()) return EntityRef();
    // A match ends the search, so nodes below the match are not looked at.
    if (HasScript(e, script)) return e;
    for (EntityRef child = PropertyOf(e, kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      const EntityRef found = FindScript(child, script);
      if (found.Get()) return found;
    }
    return EntityRef();
  }
  // Searches like FindScript, but a node counts only if it has the SoundDef script and its sound
  // group bears one of the two hero voice names. A SoundDef of another group does not stop the
  // search; its children are still visited.
  EntityRef FindVoice(const EntityRef& e) {
    if (!e.Get()) return EntityRef();
    if (HasScript(e, "SoundDef")) {
      const EntityRef group = PropertyOf(e, sounddef::kSoundgroup).Get();
      const ScriptText name = PropertyOf(group, kNameProperty).Get();
      if (group.Get() && (name == ScriptText("VoiceKorvane") || name == ScriptText("VoiceBrannock"))) return e;
    }
    for (EntityRef child = PropertyOf(e, kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      const EntityRef found = FindVoice(child);
      if (found.Get()) return found;
    }
    return EntityRef();
  }
  // Overwrites the property with whatever the search returns, so a reference set there earlier
  // does not survive.
  void FindInto(const M::Property<EntityRef>& cell, const EntityRef& root, const char* name) {
    Property(cell) = X::Find(*this, root, name);
  }
};
using F = Functions;
// These texts carry the script names and parameter types of the functions above. Each reference is
// listed again in the registration at the end, and a change to a parameter has to be made in both
// the method and its text.
constexpr ScriptFunctionRef<&F::IntToTruth> kIntToTruth{"IntToTruth(i:integer):truth"};
constexpr ScriptFunctionRef<&F::TruthToInt> kTruthToInt{"TruthToInt(t:truth):integer"};
constexpr ScriptFunctionRef<&F::FindAudioSettingsRef> kFindAudioSettingsRef{"FindAudioSettingsRef(e:entity):entity"};
constexpr ScriptFunctionRef<&F::FindStaticMusic> kFindStaticMusic{"FindStaticMusic(e:entity):entity"};
constexpr ScriptFunctionRef<&F::FindStaticVoice> kFindStaticVoice{"FindStaticVoice(e:entity):entity"};
constexpr ScriptFunctionRef<&F::SetDefaultMenuValues> kSetDefaultMenuValues{"SetDefaultMenuValues()"};
constexpr ScriptFunctionRef<&F::SetupYesNoSelector> kSetupYesNoSelector{"SetupYesNoSelector(eSelector:entity)"};
constexpr ScriptFunctionRef<&F::SetupInvertSelector> kSetupInvertSelector{"SetupInvertSelector(eSelector:entity)"};
constexpr ScriptFunctionRef<&F::SetupKeyboardOnlySelector> kSetupKeyboardOnlySelector{
    "SetupKeyboardOnlySelector(eSelector:entity)"};
constexpr ScriptFunctionRef<&F::RecursiveSetupButtonMapWidget> kRecursiveSetupButtonMapWidget{
    "RecursiveSetupButtonMapWidget(eRoot:entity,iMetaInput:integer)"};
constexpr ScriptFunctionRef<&F::RecursiveMappingChanged> kRecursiveMappingChanged{
    "RecursiveMappingChanged(eRoot:entity,iLogicButton:integer,iDeviceButton:integer,iSetToGameDeviceId:integer)"};
constexpr ScriptFunctionRef<&F::Init> kInit{"Init()"};

void Functions::FindStaticVoice(ScriptReply<EntityRef> out, EntityRef e) { out = FindVoice(e); }

// Copies the graphics controller's present values into the defaults, in hundredths. The loop
// leaves out the ambient row, which has no getter, so that default stays as the property has it.
void Functions::SetDefaultMenuValues() {
  const EntityRef gfx = GfxController();
  // Without a graphics controller the defaults keep their earlier values.
  if (!gfx.Get()) return;
  for (int row = 0; row < kGfxRows; ++row) {
    float v = 0.0f;
    HANDLER_ASK(v, gfx, *kDebugRows[row].getter);
    (Property(kDebugDefaultValues).Get().*kDebugRows[row].field)() = IdFromValue(v, 100.0f);
  }
}

// Sends the setup to eRoot and then to each node below it, whether or not it is a button map, so
// the caller need not know where the lines sit in the window. Children are reached through the
// script function, so each level is a call of its own.
void Functions::RecursiveSetupButtonMapWidget(EntityRef eRoot, int32_t iMetaInput) {
  HANDLER_SEND(eRoot, menuwidgetbuttonmap::kSetupButtonMapWidget, iMetaInput);
  for (EntityRef child = PropertyOf(eRoot, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get())
    HANDLER_CALL(kRecursiveSetupButtonMapWidget, child, iMetaInput);
}

// Walks the tree in the same order as the setup above, but passes on one changed mapping: the
// logic button, the device button and the device it is set for.
void Functions::RecursiveMappingChanged(EntityRef eRoot, int32_t iLogicButton, int32_t iDeviceButton,
                                        int32_t iSetToGameDeviceId) {
  HANDLER_SEND(eRoot, menuwidgetbuttonmap::kMappingChanged, iLogicButton, iDeviceButton, iSetToGameDeviceId);
  for (EntityRef child = PropertyOf(eRoot, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get())
    HANDLER_CALL(kRecursiveMappingChanged, child, iLogicButton, iDeviceButton, iSetToGameDeviceId);
}

// Looks up the widgets and then gives them their entries. Within each group the lookup comes
// before the setup, since the setup reads the property that the lookup has just filled.
void Functions::Init() {
  const EntityRef self(Self());
  FindInto(kSubtitlesSelector, self, "Subtitles");
  const EntityRef audio = Property(kAudioSettingsWindow).Get();
  FindInto(kMasterVolumeSelector, audio, "Entry MasterVolume");
  FindInto(kSoundEffectsVolumeSelector, audio, "Entry SoundEffectsVolume");
  FindInto(kVoiceOverVolumeSelector, audio, "Entry VoiceOverVolume");
  FindInto(kMusicVolumeSelector, audio, "Entry MusicVolume");
  const EntityRef debug = Property(kDebugGfxSettingsWindow).Get();
  // Runs over the whole table, so the ambient selector is found here as well.
  for (const DebugRow& row : kDebugRows) FindInto(*row.selector, debug, row.entry);
  EntityRef level02;
  HANDLER_CALL_FOR(level02, projectlib::kGetScene, kSceneStreets);
  // Tested first, because the scene may not be there; the search and the write to the property are
  // then both skipped.
  if (level02.Get()) FindInto(kAmbientNode, level02, "ambient");
  HANDLER_CALL(kSetupYesNoSelector, Property(kSubtitlesSelector).Get());
  // The video page reads these ids as tenths of the stored value, as the audio page does with the
  // volume ids set up below: id 7 stands for 0.7.
  for (const M::Property<EntityRef>* picture : {&kBrightnessSelector, &kContrastSelector, &kGammaSelector, &kSaturationSelector})
    HANDLER_CALL(menulib::kSetupSelector0To1, Property(*picture).Get());
  for (const M::Property<EntityRef>* volume :
       {&kMasterVolumeSelector, &kSoundEffectsVolumeSelector, &kVoiceOverVolumeSelector, &kMusicVolumeSelector})
    HANDLER_CALL(menulib::kSetupSelector0To10, Property(*volume).Get());
  const EntityRef pad = Property(kGamepadSetupWindow).Get();
  // Searched below the gamepad window only. From the controller as root, the search for InvertX
  // could end at the PC window's selector of the same name.
  FindInto(kGamepadInvertXSelector, pad, "InvertX");
  HANDLER_CALL(kSetupInvertSelector, Property(kGamepadInvertXSelector).Get());
  FindInto(kGamepadInvertYSelector, pad, "InvertY");
  HANDLER_CALL(kSetupInvertSelector, Property(kGamepadInvertYSelector).Get());
  const EntityRef pc = Property(kPCSetupWindow).Get();
  // The PC window's sensitivity selector gets no entries here; StatePCSetup fills it each time the
  // page is entered.
  FindInto(kKeyboardOnlySelector, pc, "KeyboardOnly");
  FindInto(kCamSensitivitySelector, pc, "CamSensitivity");
  HANDLER_CALL(kSetupKeyboardOnlySelector, Property(kKeyboardOnlySelector).Get());
  FindInto(kPCInvertXSelector, pc, "InvertX");
  HANDLER_CALL(kSetupInvertSelector, Property(kPCInvertXSelector).Get());
  FindInto(kPCInvertYSelector, pc, "InvertY");
  HANDLER_CALL(kSetupInvertSelector, Property(kPCInvertYSelector).Get());
  const EntityRef devices = Property(kControlSetupPCWindow).Get();
  FindInto(kPlayer1InputSelector, devices, "Player1InputSelector");
  FindInto(kPlayer2InputSelector, devices, "Player2InputSelector");
  FindInto(kPlayer1ConfigureButton, devices, "Player1Configure");
  FindInto(kPlayer2ConfigureButton, devices, "Player2Configure");
  // The ids of the developer selectors are hundredths of a value. The setup function chosen for
  // each row fixes the range it can show, so a row whose values may be negative needs the variant
  // that starts at -1.
  HANDLER_CALL(menulib::kSetupSelectorDebug0to1, Property(kDebugBrightnessSelector).Get());
  HANDLER_CALL(menulib::kSetupSelectorDebugNeg1to1, Property(kDebugContrastSelector).Get());
  HANDLER_CALL(menulib::kSetupSelectorDebugNeg1to1, Property(kDebugSaturationSelector).Get());
  HANDLER_CALL(menulib::kSetupSelectorDebug0to1, Property(kDebugTintPowerSelector).Get());
  HANDLER_CALL(menulib::kSetupSelectorDebug0to2, Property(kDebugBloomWeightSelector).Get());
  HANDLER_CALL(menulib::kSetupSelectorDebug0to2, Property(kDebugBloomContrastSelector).Get());
  HANDLER_CALL(menulib::kSetupSelectorDebugNeg1to1, Property(kDebugBloomBrightnessSelector).Get());
  HANDLER_CALL(menulib::kSetupSelectorDebug0to2, Property(kDebugGammaSelector).Get());
  HANDLER_CALL(menulib::kSetupSelectorDebug0to2, Property(kDebugAmbientBrightnessSelector).Get());
}

namespace {

// Declared ahead because pages lead to each other in circles: the handlers above name states that
// are defined further down. Handlers that must enter a state not yet complete are defined after
// all the pages.
struct StateSettingsMenu;
struct StateSettingsSettingsMenu;
struct StateControlSetupPC;
struct StateControlSetupConsole;

struct StateWaiting : M::Block<StateWaiting> {
  int Body() {
    SCRIPT_BEGIN;
    // Handled on entering the state and before the endless wait, so the request is looked at once
    // for each return to waiting.
    if (Property(kCloseIngameMenuWhenWaiting).Get()) {
      // Cleared before the message goes out, so that whatever the message sets off already finds
      // the request taken.
      Property(kCloseIngameMenuWhenWaiting) = false;
      SCRIPT_SEND(MenuLibVariable(menulib::kIngameMenuCtrl).Get(), menuwindow::kMenuButtonExitMenu);
    }
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnActivate();
};

struct StateSave : M::Block<StateSave> {
  int Body() {
    SCRIPT_BEGIN;
    // With no unsaved settings the state passes straight on and no save is started.
    if (!Asked(gamestatectrl::kIsDirty, kSaveSettings)) SCRIPT_ENTER_STATE(StateWaiting);
    SCRIPT_SEND(GameState(), gamestatectrl::kSave, kSaveSettings);
    while (true) {
      // Asked before each wait, so a save that is already over ends the state without costing a
      // frame. Until it ends the controller stays here, where no handler takes an activation.
      if (!Asked(gamestatectrl::kIsSaving)) SCRIPT_ENTER_STATE(StateWaiting);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Puts a yes or no question to the game state. The answer starts as false, and the parameter
  // types are taken from the question, so the arguments must have exactly those types.
  template <typename... A>
  bool Asked(const ScriptMessage<bool(A...)>& question, const A&... args) {
    bool answer = false;
    Ask(answer, GameState(), question, args...);
    return answer;
  }
};

// Runs on top of the top page; the page continues when the movie ends.
struct StateCredits : M::Block<StateCredits> {
  // SetEnabled uses this as its working variable, both from the body and from OnExit.
  SCRIPT_LOCAL(EntityRef, egfxnode);
  SCRIPT_LOCAL(EntityRef, emovie);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, j);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_ASK(emovie, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kGetEndCreditsMovie);
    // Without a credits movie the state ends at once and the page below goes on.
    if (emovie.Get().Get()) {
      // The graphics effects are switched off before the movie starts. The loop asks for the
      // list's size at each step and does not rely on a count taken earlier.
      for (i = 0; i < EffectCount(); i += 1) SCRIPT_DO(SetEnabled(i.Get(), false));
      SCRIPT_SEND(emovie.Get(), movieplayerctrl::kPlay);
      while (Playing()) SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Undoes the switching off on leaving the state, using its own counter j because the body may
  // have been left while i was in use. It keeps no record of earlier states: every listed effect
  // is enabled afterwards.
  void OnExit() {
    for (j = 0; j < EffectCount(); j += 1) SetEnabled(j.Get(), true);
  }
  int32_t EffectCount() { return PropertyOf(EffectsLib::GetLibraryEntity(), effectslib::kGfxNodeList).Size(); }
  void SetEnabled(int32_t index, bool enabled) {
    egfxnode = PropertyOf(EffectsLib::GetLibraryEntity(), effectslib::kGfxNodeList)[index].Get();
    PropertyOf(egfxnode.Get(), kEnabledProperty) = enabled;
  }
  bool Playing() {
    bool playing = false;
    Ask(playing, emovie.Get(), movieplayerctrl::kIsPlaying);
    return playing;
  }
};

struct StateSettingsMenu : M::Block<StateSettingsMenu> {
  using X = Common<StateSettingsMenu>;
  // True when the menu is activated, so its window is put on top of the menu that called it. False
  // on the way back from a page, whose window is then replaced.
  SCRIPT_ARG(bool, tPush);
  int Body() {
    SCRIPT_BEGIN;
    if (!OnTop()) SCRIPT_DO(X::Open(*this, Property(kHelpAndOptionsWindow).Get(), tPush.Get()));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // A page that opened nothing of its own returns to a top page that is
  // still open: replacing a window by itself would close it.
  bool OnTop() {
    const auto stack = MenuLibVariable(menulib::kWindowStackList).Get();
    // The size is tested first, since an empty stack has no last element and the index would be
    // -1. The top of the stack is the last entry of the list.
    return stack.Size() > 0 && stack[stack.Size() - 1].Get().Get() == Property(kHelpAndOptionsWindow).Get().Get();
  }
  void OnButtonTriggered(EntityRef eButton);
  // The only page handler here that closes its window itself, since no further page will replace
  // it. The cleanup comes before the closing, and the change of state comes last because it leaves
  // this page.
  void OnBack() {
    HANDLER_CALL(menulib::kExitWindowCleanUp, Property(kHelpAndOptionsWindow).Get());
    HANDLER_SEND(Property(kHelpAndOptionsWindow).Get(), menuwindow::kCloseWindow);
    HANDLER_ENTER_STATE(StateSave);
  }
};

// The shared handler of the pages whose only button is Back.
template <typename B>
void BackOnly(B& b, const EntityRef& eButton) {
  // Sends the Back message to the script itself and does not call a method, so the OnBack of the
  // page that is current answers it. The template thereby serves pages with different ways back.
  if (Common<B>::Named(b, eButton, "Back")) b.Send(EntityRef(b.Self()), menuwindow::kMenuButtonBack);
}

struct StateHowToPlayMenu : M::Block<StateHowToPlayMenu> {
  int Body() {
    SCRIPT_BEGIN;
    // The button names in the texts follow player 1's device.
    SCRIPT_CALL(projectlib::kRecursiveSetTextSlotParams, Property(kHowToPlayWindow).Get(),
                Common<StateHowToPlayMenu>::MetaDevice(*this, 0));
    // Opened only after the texts have their parameters, so the window does not first appear with
    // another device's button names.
    SCRIPT_DO(Common<StateHowToPlayMenu>::Open(*this, Property(kHowToPlayWindow).Get(), false));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnButtonTriggered(EntityRef eButton) { HANDLER_DO(BackOnly(*this, eButton)); }
  // Passes false because the top page's window was opened before; a second push would put it on
  // the stack again.
  void OnBack() { HANDLER_ENTER_STATE(StateSettingsMenu, false); }
};

struct StateVideoSettingsMenu : M::Block<StateVideoSettingsMenu> {
  using X = Common<StateVideoSettingsMenu>;
  int Body() {
    SCRIPT_BEGIN;
    // The selectors take the stored values before the window opens, so it shows them from the
    // start.
    SCRIPT_DO(SelectStored());
    SCRIPT_DO(X::Open(*this, Property(kVideoSettingsWindow).Get(), false));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void SelectStored() {
    // Getters and selectors are paired by index: entry 0 of one list belongs to entry 0 of the
    // other. A new setting has to go to the same place in both.
    const ScriptMessage<float()>* getters[4] = {&gamestatectrl::kGetBrightness, &gamestatectrl::kGetContrast,
                                                &gamestatectrl::kGetGamma, &gamestatectrl::kGetSaturation};
    const M::Property<EntityRef>* selectors[4] = {&kBrightnessSelector, &kContrastSelector, &kGammaSelector,
                                                  &kSaturationSelector};
    for (int k = 0; k < 4; ++k) {
      float v = 0.0f;
      HANDLER_ASK(v, GameState(), *getters[k]);
      // Tenths become ids. The stored 0.7 is slightly below 0.7 as a float, but the product
      // rounded to float is 7, so the cut gives id 7. Without the cast to float a more exact
      // product of 6.9999999 could end up as 6.
      HANDLER_DO(X::Select(*this, Property(*selectors[k]).Get(), IdFromValue(v, 10.0f)));
    }
  }
  void OnButtonTriggered(EntityRef eButton) { HANDLER_DO(BackOnly(*this, eButton)); }
  // Leaves its window open: the settings page opens its own with false and thereby replaces it.
  void OnBack() {
    HANDLER_CALL(menulib::kExitWindowCleanUp, Property(kVideoSettingsWindow).Get());
    HANDLER_ENTER_STATE(StateSettingsSettingsMenu);
  }
  // Turns the id back into tenths, so id 7 gives 0.7, and writes it to the setting whose selector
  // sent the message. A message from any other widget changes nothing. Nothing is written to
  // storage here; that waits for StateSave.
  void OnSelectionChanged(EntityRef eSelectorWidget, int32_t iValueId, ScriptText) {
    const float value = static_cast<float>(iValueId) / 10.0f;
    const EntityRef e = eSelectorWidget;
    if (e.Get() == Property(kBrightnessSelector).Get().Get()) {
      HANDLER_SEND(GameState(), gamestatectrl::kSetBrightness, value);
    } else if (e.Get() == Property(kContrastSelector).Get().Get()) {
      HANDLER_SEND(GameState(), gamestatectrl::kSetContrast, value);
    } else if (e.Get() == Property(kGammaSelector).Get().Get()) {
      HANDLER_SEND(GameState(), gamestatectrl::kSetGamma, value);
    } else if (e.Get() == Property(kSaturationSelector).Get().Get()) {
      HANDLER_SEND(GameState(), gamestatectrl::kSetSaturation, value);
    }
  }
};

struct StateAudioSettingsMenu : M::Block<StateAudioSettingsMenu> {
  using X = Common<StateAudioSettingsMenu>;
  // The two previews have the same form: the slot and group to play, the handle of the running
  // sound and the fade factor. OnPlay and OnStop work on either, so neither needs to know which
  // one it has.
  SCRIPT_LOCAL(AudioSettingsSoundStruct, music);
  SCRIPT_LOCAL(AudioSettingsSoundStruct, voice);
  SCRIPT_LOCAL(EntityRef, eref);
  int Body() {
    SCRIPT_BEGIN;
    // A handle of -1 means that nothing is playing; OnPlay, OnStop and OnExit all test for it. It
    // must be set before the first step, as 0 would count as a running sound.
    music->iPlaying() = -1;
    // The factor is a share of the chosen volume, from 0 to 1. It starts at 1, so a first preview
    // begins at full strength and the selected volume is written unchanged while nothing plays.
    music->nFactor() = 1.0f;
    voice->iPlaying() = -1;
    voice->nFactor() = 1.0f;
    SCRIPT_DO(FindGroups());
    SCRIPT_CALL_FOR(eref, kFindAudioSettingsRef, PropertyOf(BuiltinValueOf(kSceneValue), kLoadedLoadBlock).Get());
    // Without a settings reference in the loaded block no slot is set from here, and OnPlay does
    // nothing for a preview without a slot. The volumes can still be changed.
    if (eref.Get().Get()) {
      music->eSlot() = PropertyOf(eref.Get(), soundaudiosettingsref::kMusicDef).Get();
      voice->eSlot() = PropertyOf(eref.Get(), soundaudiosettingsref::kVoiceDef).Get();
    }
    // Has to come before the loop below. WriteVolumes copies the selectors into the game state in
    // each frame, so a selector not yet set would overwrite the stored volume.
    SCRIPT_DO(SelectStored());
    SCRIPT_DO(X::Open(*this, Property(kAudioSettingsWindow).Get(), false));
    while (true) {
      // Stepped before the volumes are written, so a new fade factor takes effect in the same
      // frame.
      SCRIPT_DO(StepPreviews());
      SCRIPT_DO(WriteVolumes(music->nFactor().Get(), voice->nFactor().Get()));
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Stops what still plays and then writes the volumes once more with both factors at 1. If the
  // page is left in the middle of a fade, the game state would otherwise keep the lowered volume:
  // half of 0.8 would stay as 0.4.
  void OnExit() {
    const EntityRef sound = soundlib::SoundCtrlEntity();
    if (music->iPlaying().Get() >= 0) Send(sound, kSoundSystemStopMessage, music->iPlaying().Get());
    if (voice->iPlaying().Get() >= 0) Send(sound, kSoundSystemStopMessage, voice->iPlaying().Get());
    WriteVolumes(1.0f, 1.0f);
  }
  // The selected selector's preview plays, the other fades out.
  void StepPreviews() {
    EntityRef sel;
    // Asked anew in each frame, so the previews follow the selection without a message of their
    // own.
    HANDLER_ASK(sel, Property(kAudioSettingsWindow).Get(), menuwindow::kGetSelectedWidget);
    const EntityRef self(Self());
    // The test for empty keeps an empty selection from matching a selector that was not found. The
    // same holds for the voice branch; any other selection lets both previews fade.
    if (sel.Get() && sel.Get() == Property(kMusicVolumeSelector).Get().Get()) {
      HANDLER_SEND(self, kAudioSettingsPlay, music.Get());
      HANDLER_SEND(self, kAudioSettingsStop, voice.Get());
    } else if (sel.Get() && sel.Get() == Property(kVoiceOverVolumeSelector).Get().Get()) {
      HANDLER_SEND(self, kAudioSettingsStop, music.Get());
      HANDLER_SEND(self, kAudioSettingsPlay, voice.Get());
    } else {
      HANDLER_SEND(self, kAudioSettingsStop, music.Get());
      HANDLER_SEND(self, kAudioSettingsStop, voice.Get());
    }
  }
  void FindGroups() {
    const EntityRef sound = soundlib::SoundCtrlEntity();
    EntityRef group;
    HANDLER_ASK(group, sound, soundctrl::kGetMenuMusicGroup);
    music->eGroup() = group;
    // Emptied before the second question, so that the music group cannot be taken for the voice
    // group if no answer comes.
    group = EntityRef();
    HANDLER_ASK(group, sound, soundctrl::kGetMenuVoiceGroup);
    voice->eGroup() = group;
  }
  void SelectStored() {
    // The order of the volumes matches the list of selectors below, entry for entry.
    const ScriptMessage<float()>* getters[4] = {&gamestatectrl::kGetMasterVolume, &gamestatectrl::kGetSoundEffectsVolume,
                                                &gamestatectrl::kGetVoiceoverVolume, &gamestatectrl::kGetMusicVolume};
    const M::Property<EntityRef>* selectors[4] = {&kMasterVolumeSelector, &kSoundEffectsVolumeSelector,
                                                  &kVoiceOverVolumeSelector, &kMusicVolumeSelector};
    for (int k = 0; k < 4; ++k) {
      float v = 0.0f;
      HANDLER_ASK(v, GameState(), *getters[k]);
      HANDLER_DO(X::Select(*this, Property(*selectors[k]).Get(), IdFromValue(v, 10.0f)));
    }
  }
  // The four volumes from their selectors, the previews' by their fades.
  void WriteVolumes(float musicFactor, float voiceFactor) {
    // Runs in each frame, so it takes the place of a handler for changed selections on this page.
    // With the music selector at 8 and a factor of 0.5 it writes 0.5 * 0.8 = 0.4; master and
    // effects volume have no factor.
    const EntityRef state = GameState();
    HANDLER_SEND(state, gamestatectrl::kSetMasterVolume, X::Current(*this, Property(kMasterVolumeSelector).Get()) * 0.1f);
    HANDLER_SEND(state, gamestatectrl::kSetSoundEffectsVolume,
                 X::Current(*this, Property(kSoundEffectsVolumeSelector).Get()) * 0.1f);
    HANDLER_SEND(state, gamestatectrl::kSetVoiceoverVolume,
                 voiceFactor * (X::Current(*this, Property(kVoiceOverVolumeSelector).Get()) * 0.1f));
    HANDLER_SEND(state, gamestatectrl::kSetMusicVolume,
                 musicFactor * (X::Current(*this, Property(kMusicVolumeSelector).Get()) * 0.1f));
  }
  void OnButtonTriggered(EntityRef eButton) { HANDLER_DO(BackOnly(*this, eButton)); }
  void OnBack() {
    HANDLER_CALL(menulib::kExitWindowCleanUp, Property(kAudioSettingsWindow).Get());
    HANDLER_ENTER_STATE(StateSettingsSettingsMenu);
  }
  // Keeps a preview going; StepPreviews sends this in each frame while the selector is chosen. It
  // starts the sound if none is running and otherwise only raises the factor.
  void OnPlay(AudioSettingsSoundStruct SoundStruct) {
    if (!SoundStruct.eSlot().Get().Get()) return;
    const EntityRef sound = soundlib::SoundCtrlEntity();
    if (SoundStruct.iPlaying().Get() >= 0) {
      bool playing = false;
      HANDLER_ASK(playing, sound, kSoundSystemIsPlayingMessage, SoundStruct.iPlaying().Get());
      // A sound that has run out gives up its handle, so the next test starts it again and the
      // preview repeats for as long as its selector is chosen.
      if (!playing) SoundStruct.iPlaying() = -1;
    }
    if (SoundStruct.iPlaying().Get() < 0) {
      EntityRef cam;
      // The preview is played at the current camera's position, so its loudness does not depend on
      // where the menu's own node stands.
      HANDLER_ASK(cam, BuiltinValueOf(kSceneValue), kGetCurrentCameraMessage);
      const Vector pos = PropertyOf(cam, kWorldPosProperty).Get();
      int32_t handle = -1;
      HANDLER_ASK(handle, SoundStruct.eSlot().Get(), kPlayAtPositionMessage, SoundStruct.eGroup().Get(), pos);
      // If no sound could be started the handle is still -1, and the next frame tries again.
      SoundStruct.iPlaying() = handle;
    }
    // Matters only after a fade that was broken off, when the selection returned before the sound
    // had stopped. From 0.4 it climbs back to 1 and does not jump.
    if (SoundStruct.nFactor().Get() < 1.0f) SoundStruct.nFactor() = Clamped(SoundStruct.nFactor().Get() + Step());
  }
  // Lowers the factor frame by frame and stops the sound only in a call that finds it at 0. With
  // frames of 0.1 s the step is 0.3: the factor goes 1, 0.7, 0.4, 0.1, 0, and the fifth call stops
  // the sound.
  void OnStop(AudioSettingsSoundStruct SoundStruct) {
    if (SoundStruct.iPlaying().Get() < 0) return;
    if (SoundStruct.nFactor().Get() > 0.0f) {
      SoundStruct.nFactor() = Clamped(SoundStruct.nFactor().Get() - Step());
    } else {
      // The stop goes out before the factor returns to 1. The factor also scales the stored
      // volume, so the other order would let the sound be heard at full strength again.
      HANDLER_SEND(soundlib::SoundCtrlEntity(), kSoundSystemStopMessage, SoundStruct.iPlaying().Get());
      SoundStruct.iPlaying() = -1;
      SoundStruct.nFactor() = 1.0f;
    }
  }
  // Multiplied by the time passed, so a fade takes equally long at any frame rate.
  static float Step() { return kFadeRate * BuiltinValueOf(kRealTimePassedValue); }
  // Keeps a long frame from pushing the factor below 0 or above 1, which would give a negative
  // volume or one above the chosen value.
  static float Clamped(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
};

struct StateGfxNodeDebugSettingsMenu : M::Block<StateGfxNodeDebugSettingsMenu> {
  using X = Common<StateGfxNodeDebugSettingsMenu>;
  int Body() {
    SCRIPT_BEGIN;
    // The defaults are taken before the page can change anything, so they are the values the level
    // started the page with.
    if (Property(kFirstDebugOpen).Get()) {
      Property(kFirstDebugOpen) = false;
      SCRIPT_CALL(kSetDefaultMenuValues);
    }
    SCRIPT_DO(SelectCurrent());
    SCRIPT_DO(X::Open(*this, Property(kDebugGfxSettingsWindow).Get(), false));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The ambient node is read only when it is a light or a GFX effect: for
  // any other node the selector keeps its entry.
  void SelectCurrent() {
    const EntityRef gfx = GfxController();
    // Without the graphics controller the whole selection is skipped, the ambient selector
    // included.
    if (!gfx.Get()) return;
    for (int row = 0; row < kGfxRows; ++row) {
      float v = 0.0f;
      HANDLER_ASK(v, gfx, *kDebugRows[row].getter);
      // Hundredths become ids, cut towards zero: 0.25 gives 25 and -0.5 gives -50.
      HANDLER_DO(X::Select(*this, Property(*kDebugRows[row].selector).Get(), IdFromValue(v, 100.0f)));
    }
    if (!AmbientHasBrightness()) return;
    HANDLER_DO(X::Select(*this, Property(kDebugAmbientBrightnessSelector).Get(),
                         IdFromValue(PropertyOf(Property(kAmbientNode).Get(), kBrightness).Get(), 100.0f)));
  }
  // The second type is asked only when the first does not fit. An empty ambient node answers no
  // before any question is sent.
  bool AmbientHasBrightness() {
    const EntityRef ambient = Property(kAmbientNode).Get();
    if (!ambient.Get()) return false;
    bool typed = false;
    Ask(typed, ambient, kIsOfTypeMessage, "Light");
    if (!typed) Ask(typed, ambient, kIsOfTypeMessage, "GFXEffect");
    return typed;
  }
  // Pressing a row puts its selector back to the default. The loop covers all nine rows, and the
  // first name that matches ends it.
  void OnButtonTriggered(EntityRef eButton) {
    for (const DebugRow& row : kDebugRows) {
      if (!X::Named(*this, eButton, row.entry)) continue;
      // The default is already a selector id, so it is used as it is, without IdFromValue.
      HANDLER_DO(X::Select(*this, Property(*row.selector).Get(), (Property(kDebugDefaultValues).Get().*row.field)().Get()));
      return;
    }
  }
  void OnBack() {
    HANDLER_CALL(menulib::kExitWindowCleanUp, Property(kDebugGfxSettingsWindow).Get());
    HANDLER_ENTER_STATE(StateSettingsMenu, false);
  }
  // Takes the exit message while this page is current and does nothing with it.
  void OnExitMenu() {}
  void OnSelectionChanged(EntityRef eSelectorWidget, int32_t iValueId, ScriptText) {
    const EntityRef gfx = GfxController();
    if (!gfx.Get()) return;
    // The reverse of SelectCurrent: id 50 becomes 0.5 and id -50 becomes -0.5.
    const float value = static_cast<float>(iValueId) / 100.0f;
    for (int row = 0; row < kGfxRows; ++row) {
      // Compares entities, so the row is found whatever its place in the window; the setter of
      // that row then gets the value.
      if (eSelectorWidget.Get() != Property(*kDebugRows[row].selector).Get().Get()) continue;
      HANDLER_SEND(gfx, *kDebugRows[row].setter, value);
      return;
    }
    // The ambient brightness belongs to a node of the level and not to the graphics controller, so
    // it is written as a property and has no setter in the table.
    if (eSelectorWidget.Get() == Property(kDebugAmbientBrightnessSelector).Get().Get())
      PropertyOf(Property(kAmbientNode).Get(), kBrightness) = value;
  }
};

struct StateSettingsSettingsMenu : M::Block<StateSettingsSettingsMenu> {
  using X = Common<StateSettingsSettingsMenu>;
  int Body() {
    SCRIPT_BEGIN;
    // The subtitles entry is the only setting on this page itself; the other entries lead to pages
    // that load their own values.
    SCRIPT_DO(SelectSubtitles());
    SCRIPT_DO(X::Open(*this, Property(kSettingsWindow).Get(), false));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void SelectSubtitles() {
    bool subtitles = false;
    HANDLER_ASK(subtitles, GameState(), gamestatectrl::kGetSubtitles);
    int32_t id = 0;
    // Goes through TruthToInt, so that the id agrees with the entries of the yes and no selector:
    // true selects 1.
    HANDLER_CALL_FOR(id, kTruthToInt, subtitles);
    HANDLER_DO(X::Select(*this, Property(kSubtitlesSelector).Get(), id));
  }
  void OnButtonTriggered(EntityRef eButton) {
    if (X::Named(*this, eButton, "Entry VideoSettings")) {
      HANDLER_ENTER_STATE(StateVideoSettingsMenu);
    } else if (X::Named(*this, eButton, "Entry AudioSettings")) {
      HANDLER_ENTER_STATE(StateAudioSettingsMenu);
    } else if (X::Named(*this, eButton, "Entry StorageDevice")) {
      int32_t last = -2;
      HANDLER_ASK(last, InputControl(), inputctrl::kLastDevice);
      // The device selector is shown only if the device used last is the one of player 1, so
      // another player's press on this entry has no effect.
      if (last == X::MetaDevice(*this, 0)) {
        const EntityRef saveDevice =
            CellPropertyRef<EntityRef>(GameStateLib::GetLibraryEntity(), gamestatelib::kSaveDeviceCtrl.GetIndex()).Get();
        HANDLER_SEND(saveDevice, savedevicex360ctrl::kShowDeviceSelector, true);
      }
    } else if (X::Named(*this, eButton, "Back")) {
      HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
    }
  }
  void OnSelectionChanged(EntityRef eSelectorWidget, int32_t iValueId, ScriptText) {
    // Recognised by name here, while the video page compares entities; a message from any other
    // selector is ignored.
    if (!X::Named(*this, eSelectorWidget, "Subtitles")) return;
    bool subtitles = false;
    HANDLER_CALL_FOR(subtitles, kIntToTruth, iValueId);
    HANDLER_SEND(GameState(), gamestatectrl::kSetSubtitles, subtitles);
  }
  void OnBack() {
    HANDLER_CALL(menulib::kExitWindowCleanUp, Property(kSettingsWindow).Get());
    HANDLER_ENTER_STATE(StateSettingsMenu, false);
  }
};

// Waits for a press on the device of a button-map line, on top of its page.
struct StatePromptButtonWindow : M::Block<StatePromptButtonWindow> {
  // The button-map line that was pressed on the setup page. It says which buttons may be chosen
  // and for which device, and it receives the result.
  SCRIPT_ARG(EntityRef, eButtonMapWidget);
  SCRIPT_LOCAL(EntityRef, ewindow);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, imetadevice);
  SCRIPT_LOCAL(int32_t, j);
  int Body() {
    SCRIPT_BEGIN;
    ewindow = Property(kButtonMapWindow).Get();
    // Pushed on top, so the setup page's window stays open below and is there again when the
    // prompt closes.
    SCRIPT_SEND(ewindow.Get(), menuwindow::kOpenWindowPush, EntityRef(Self()));
    // Keeps the first scan out of the frame in which a button press opened the prompt.
    SCRIPT_WAIT_FRAME();
    while (true) {
      SCRIPT_DO(Scan());
      // After a scan without a result j holds the number of buttons, which is 0 or more. Only a
      // scan that ended the prompt leaves -1.
      if (j.Get() == kScanEnded) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Closing is done here and not at the end of the body, so the window also goes when the state is
  // left in another way.
  void OnExit() { Send(ewindow.Get(), menuwindow::kCloseWindow); }
  // j after a scan that ends the prompt.
  static constexpr int32_t kScanEnded = -1;
  // The widget's own buttons in its order; the first pressed one is taken.
  void Scan() {
    ScriptFunctionLocal<ScriptList<int32_t>> buttons;
    // Asked again for each scan. The order of the widget's list decides when several buttons are
    // down in the same frame.
    HANDLER_ASK(buttons, eButtonMapWidget.Get(), menuwidgetbuttonmap::kGetSupportedButtons);
    for (j = 0; j < buttons.Size(); j += 1) {
      i = buttons.Get()[j.Get()].Get();
      // An entry of -1 stands for no button and is passed over.
      if (i.Get() == -1) continue;
      imetadevice = -1;
      HANDLER_ASK(imetadevice, eButtonMapWidget.Get(), menuwidgetbuttonmap::kGetMetaDevice);
      const bool editorWithoutKeyboard =
          Builtin(kGetConfigTruthBuiltin, ScriptText("DisableMouseKeyboardInEditor")) && Platform() == inputlib::kPlatformEditor;
      // In the editor, with mouse and keyboard turned off by the configuration, no key press could
      // answer the prompt. It ends without a change, since the wait would have no end.
      if (imetadevice.Get() == kMetaDevicePC && editorWithoutKeyboard) {
        j = kScanEnded;
        return;
      }
      if (Pressed()) {
        const int32_t pressed = i.Get();
        // The end is marked before the message is sent, and the button is kept in a copy. The
        // prompt is then over even if the send does not return to this function in the normal way.
        j = kScanEnded;
        HANDLER_SEND(eButtonMapWidget.Get(), menuwidgetbuttonmap::kSetSelectedButton, pressed, true);
        return;
      }
    }
  }
  bool Pressed() {
    bool pressed = false;
    const int32_t button = i.Get();
    // For the devices 0 and 1 a press counts from either of the two, whichever line of the page is
    // being set.
    if (imetadevice.Get() == 0 || imetadevice.Get() == 1) {
      Ask(pressed, InputControl(), inputctrl::kIsDeviceButtonPressed, 0, button);
      if (!pressed) Ask(pressed, InputControl(), inputctrl::kIsDeviceButtonPressed, 1, button);
    } else if (imetadevice.Get() == kMetaDevicePC && button < kExtraDeviceButtons) {
      // Keys are passed with their number unchanged; only the buttons from 256 on are shifted.
      Ask(pressed, InputControl(), inputctrl::kIsKeyboardKeyPressed, button);
    } else if (imetadevice.Get() == kMetaDevicePC) {
      const EntityRef extra = PropertyOf(InputControl(), inputctrl::kMouse).Get();
      bool device = false;
      // The button message is sent only if the extra device is one of these three types. The first
      // type that fits ends the loop, and an empty device leaves the answer at no.
      for (const char* type : {"WiiNode", "GamepadNode", "MouseNode"}) {
        if (extra.Get()) Ask(device, extra, kIsOfTypeMessage, type);
        if (device) break;
      }
      // Takes the shared range back to the device's own count: 257 becomes button 1.
      if (device) Ask(pressed, extra, kDeviceButtonPressedMessage, button - kExtraDeviceButtons);
    }
    return pressed;
  }
};

struct StateGamepadSetup : M::Block<StateGamepadSetup> {
  using X = Common<StateGamepadSetup>;
  // The player being set up, counted from 0. It picks the device whose mapping is changed and the
  // hero whose action names are shown.
  SCRIPT_ARG(int32_t, iPlayer);
  // True when the console page passed straight on because player 2 has no device. Back then has to
  // skip that page, as it would lead here again at once.
  SCRIPT_ARG(bool, tDirrectExit);
  SCRIPT_LOCAL(EntityRef, ewindow);
  SCRIPT_LOCAL(int32_t, imetadevice);
  SCRIPT_LOCAL(EntityRef, edefend);
  SCRIPT_LOCAL(EntityRef, especial1);
  SCRIPT_LOCAL(EntityRef, especial2);
  SCRIPT_LOCAL(int32_t, iplayablecharacter);
  SCRIPT_LOCAL(int32_t, ikrvplayernumber);
  SCRIPT_LOCAL(int32_t, ibrnplayernumber);
  int Body() {
    SCRIPT_BEGIN;
    ewindow = Property(kGamepadSetupWindow).Get();
    // Fixed when the page is entered. Mapping, camera settings and defaults all go to this device
    // until the page is left.
    imetadevice = X::MetaDevice(*this, iPlayer.Get());
    SCRIPT_DO(NameActions());
    // Handled by OnRefreshWidgets, which needs both the window and the device, so the two are set
    // first. It runs before the window opens, so the lines already show their buttons.
    SCRIPT_SEND(EntityRef(Self()), menuwidgetbuttonmap::kRefreshWidgets);
    SCRIPT_DO(X::Open(*this, ewindow.Get(), false));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnExit() {
    // The two invert settings are written when the page is left and not with each change. The
    // broadcast comes last, so its receivers find the new values in the game state.
    Send(GameState(), gamestatectrl::kSetHorizontalCam, imetadevice.Get(),
         X::Current(*this, Property(kGamepadInvertXSelector).Get()));
    Send(GameState(), gamestatectrl::kSetVerticalCam, imetadevice.Get(),
         X::Current(*this, Property(kGamepadInvertYSelector).Get()));
    X::Broadcast610(*this);
  }
  // The three hero actions are named after the hero the player plays.
  void NameActions() {
    const EntityRef self(Self());
    edefend = X::Find(*this, self, "Defend");
    especial1 = X::Find(*this, self, "Special1");
    especial2 = X::Find(*this, self, "Special2");
    iplayablecharacter = -1;
    // Hero 0 is Korvane and hero 1 Brannock, matching the lists of text slots chosen below.
    ikrvplayernumber = X::HeroPlayer(*this, 0);
    ibrnplayernumber = X::HeroPlayer(*this, 1);
    // If player 1 plays Korvane and this page is for player 1, the names come from slots 169, 175
    // and 173. A player who matches neither hero keeps -1 and gets the general names.
    if (iPlayer.Get() == ikrvplayernumber.Get()) {
      iplayablecharacter = 0;
    } else if (iPlayer.Get() == ibrnplayernumber.Get()) {
      iplayablecharacter = 1;
    }
    const int32_t* slots = iplayablecharacter.Get() == 0 ? kSlotsKorvane
                                                        : (iplayablecharacter.Get() == 1 ? kSlotsBrannock : kSlotsAnyHero);
    // Sets only the slot numbers. The refresh sent by the body comes after this, so it finds the
    // names in place.
    PropertyOf(edefend.Get(), menuwidgetbase::kNameTextSlot) = slots[0];
    PropertyOf(especial1.Get(), menuwidgetbase::kNameTextSlot) = slots[1];
    PropertyOf(especial2.Get(), menuwidgetbase::kNameTextSlot) = slots[2];
  }
  void OnButtonTriggered(EntityRef eButton) {
    bool map = false;
    if (X::Named(*this, eButton, "Entry SetAllDefault")) {
      // Restores the mapping of this device alone, then refreshes so that the lines show it.
      HANDLER_SEND(InputControl(), inputctrl::kSetDefaultMapping, imetadevice.Get());
      HANDLER_SEND(EntityRef(Self()), menuwidgetbuttonmap::kRefreshWidgets);
      return;
    }
    if (eButton.Get()) HANDLER_ASK(map, eButton, kHasScriptMessage, "MenuWidgetButtonMap");
    if (map) {
      // The prompt runs on top of this state, which stays current; the page goes on when the
      // prompt ends.
      HANDLER_CALL_LATENT(StatePromptButtonWindow, eButton);
    } else if (X::Named(*this, eButton, "Back")) {
      HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
    }
  }
  // Fills the page from the game state: the two invert selectors first, then the button lines of
  // the window. It serves both the opening of the page and the return to defaults.
  void OnRefreshWidgets() {
    int32_t v = 0;
    HANDLER_ASK(v, GameState(), gamestatectrl::kGetHorizontalCam, imetadevice.Get());
    HANDLER_DO(X::Select(*this, Property(kGamepadInvertXSelector).Get(), v));
    // Reset so that the horizontal value cannot stand in for the vertical one if that question
    // gets no answer.
    v = 0;
    HANDLER_ASK(v, GameState(), gamestatectrl::kGetVerticalCam, imetadevice.Get());
    HANDLER_DO(X::Select(*this, Property(kGamepadInvertYSelector).Get(), v));
    HANDLER_CALL(kRecursiveSetupButtonMapWidget, ewindow.Get(), imetadevice.Get());
  }
  void OnBack();
  // Passes a changed mapping to all lines of the window, since a change to one line may concern
  // the button shown by another.
  void OnMappingChanged(int32_t iLogicButton, int32_t iGameDeviceId, int32_t iSetToGameDeviceId) {
    HANDLER_CALL(kRecursiveMappingChanged, ewindow.Get(), iLogicButton, iGameDeviceId, iSetToGameDeviceId);
  }
};

struct StatePCSetup : M::Block<StatePCSetup> {
  using X = Common<StatePCSetup>;
  // True sends Back straight to the top page, false to the page where the devices are chosen.
  // Configure passes false.
  SCRIPT_ARG(bool, tSkipControlSetupPC);
  SCRIPT_LOCAL(EntityRef, ewindow);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, ecamup);
  SCRIPT_LOCAL(EntityRef, ecamdown);
  SCRIPT_LOCAL(EntityRef, ecamleft);
  SCRIPT_LOCAL(EntityRef, ecamright);
  // The mode the camera lines were last set for, kept so that the window is updated only when the
  // mode changes.
  SCRIPT_LOCAL(bool, twaskeyboardonly);
  int Body() {
    SCRIPT_BEGIN;
    ewindow = Property(kPCSetupWindow).Get();
    // The entries 0 to 10 are built anew on each visit, and the clearing keeps them from piling
    // up. They must exist before SelectStored can choose one.
    SCRIPT_SEND(Property(kCamSensitivitySelector).Get(), menuwidgetselector::kClearValueElements);
    for (i = 0; i <= 10; i += 1)
      SCRIPT_SEND(Property(kCamSensitivitySelector).Get(), menuwidgetselector::kAddValueElement, i.Get(),
                  ScriptText(std::to_string(i.Get()).c_str()));
    SCRIPT_DO(SelectStored());
    SCRIPT_CALL(kRecursiveSetupButtonMapWidget, ewindow.Get(), kMetaDevicePC);
    SCRIPT_DO(X::Open(*this, ewindow.Get(), false));
    // The four camera lines are looked up once and kept, as ShowCameraKeys runs in each frame.
    ecamup = X::Find(*this, EntityRef(Self()), "CamUp");
    ecamdown = X::Find(*this, EntityRef(Self()), "CamDown");
    ecamleft = X::Find(*this, EntityRef(Self()), "CamLeft");
    ecamright = X::Find(*this, EntityRef(Self()), "CamRight");
    // Set to the opposite of the present mode on purpose. The first ShowCameraKeys then sees a
    // change and sets the lines, whichever mode is stored.
    twaskeyboardonly = !KeyboardOnly();
    while (true) {
      SCRIPT_DO(ShowCameraKeys());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnExit() {
    // Written on leaving, as on the gamepad page, but always for the PC device. The keyboard-only
    // id is written here too, although a change has already switched the mode.
    Send(GameState(), gamestatectrl::kSetHorizontalCam, kMetaDevicePC, X::Current(*this, Property(kPCInvertXSelector).Get()));
    Send(GameState(), gamestatectrl::kSetVerticalCam, kMetaDevicePC, X::Current(*this, Property(kPCInvertYSelector).Get()));
    Send(GameState(), gamestatectrl::kSetKeyboardOnlyId, X::Current(*this, Property(kKeyboardOnlySelector).Get()));
    X::Broadcast610(*this);
  }
  // The camera-key lines show only in keyboard-only mode.
  void ShowCameraKeys() {
    const bool on = KeyboardOnly();
    // Most frames end here, so the window is not laid out again without need.
    if (on == twaskeyboardonly.Get()) return;
    twaskeyboardonly = on;
    for (const EntityRef& cam : {ecamup.Get(), ecamdown.Get(), ecamleft.Get(), ecamright.Get()})
      PropertyOf(cam, menuwidgetbase::kDisplayItem) = on;
    // Sent once, after all four lines have their new flag.
    HANDLER_SEND(ewindow.Get(), menuwindow::kUpdateDisplayed);
  }
  bool KeyboardOnly() {
    bool on = false;
    Ask(on, GameState(), gamestatectrl::kGetKeyboardOnly);
    return on;
  }
  void SelectStored() {
    int32_t v = 0;
    // Asked as a message to this script, which OnGetKeyboardOnlyIdFromGameState answers with 0 or
    // 1.
    HANDLER_ASK(v, EntityRef(Self()), kGetKeyboardOnlyIdFromGameState);
    HANDLER_DO(X::Select(*this, Property(kKeyboardOnlySelector).Get(), v));
    v = 0;
    HANDLER_ASK(v, GameState(), gamestatectrl::kGetHorizontalCam, kMetaDevicePC);
    HANDLER_DO(X::Select(*this, Property(kPCInvertXSelector).Get(), v));
    v = 0;
    HANDLER_ASK(v, GameState(), gamestatectrl::kGetVerticalCam, kMetaDevicePC);
    HANDLER_DO(X::Select(*this, Property(kPCInvertYSelector).Get(), v));
    v = 0;
    // One selector stands for two settings: the camera speed of the keyboard in keyboard-only mode
    // and the mouse's speed otherwise. The mode in the game state decides which one is shown.
    HANDLER_ASK(v, GameState(),
                KeyboardOnly() ? gamestatectrl::kGetKeyboardCameraSensitivity : gamestatectrl::kGetMouseSensitivity);
    HANDLER_DO(X::Select(*this, Property(kCamSensitivitySelector).Get(), v));
  }
  void OnBack();
  void OnButtonTriggered(EntityRef eButton) {
    bool map = false;
    if (X::Named(*this, eButton, "Entry SetAllDefault")) {
      HANDLER_SEND(InputControl(), inputctrl::kSetDefaultMapping, kMetaDevicePC);
      HANDLER_CALL(kRecursiveSetupButtonMapWidget, ewindow.Get(), kMetaDevicePC);
      // The sensitivity is set in the game state and in the selector separately; 5 is the middle
      // of the entries 0 to 10.
      HANDLER_SEND(GameState(), gamestatectrl::kSetMouseSensitivity, 5);
      HANDLER_DO(X::Select(*this, Property(kCamSensitivitySelector).Get(), 5));
      return;
    }
    if (eButton.Get()) HANDLER_ASK(map, eButton, kHasScriptMessage, "MenuWidgetButtonMap");
    if (map) {
      HANDLER_CALL_LATENT(StatePromptButtonWindow, eButton);
    } else if (X::Named(*this, eButton, "Back")) {
      HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
    }
  }
  // The ids match SetupKeyboardOnlySelector: 1 is on, 0 is off.
  void OnGetKeyboardOnlyIdFromGameState(ScriptReply<int32_t> out) { out = KeyboardOnly() ? 1 : 0; }
  void OnSelectionChanged(EntityRef eSelectorWidget, int32_t iId, ScriptText) {
    const EntityRef state = GameState();
    if (eSelectorWidget.Get() == Property(kKeyboardOnlySelector).Get().Get()) {
      // Other ids are dropped before anything is changed, since the selector has only the entries
      // 0 and 1.
      if (iId != 0 && iId != 1) return;
      const bool on = iId == 1;
      // Chosen by the new id and not by KeyboardOnly(), because the game state is switched only a
      // few lines further down.
      const auto& getter = on ? gamestatectrl::kGetKeyboardCameraSensitivity : gamestatectrl::kGetMouseSensitivity;
      const auto& setter = on ? gamestatectrl::kSetKeyboardCameraSensitivity : gamestatectrl::kSetMouseSensitivity;
      HANDLER_SEND(state, gamestatectrl::kSetKeyboardOnly, on);
      int32_t v = 0;
      HANDLER_ASK(v, state, getter);
      // The stored value is written back through the setter and read again, so the selector shows
      // what the game state holds for the new mode after the switch. The sensitivity of the old
      // mode is left as it was.
      HANDLER_SEND(state, setter, v);
      v = 0;
      HANDLER_ASK(v, state, getter);
      HANDLER_DO(X::Select(*this, Property(kCamSensitivitySelector).Get(), v));
    } else if (eSelectorWidget.Get() == Property(kCamSensitivitySelector).Get().Get()) {
      // Here the mode comes from the game state, which was already switched when the keyboard-only
      // selector changed.
      HANDLER_SEND(state, KeyboardOnly() ? gamestatectrl::kSetKeyboardCameraSensitivity : gamestatectrl::kSetMouseSensitivity,
                   iId);
    }
  }
  // Sets up the button lines again and leaves the selectors alone, unlike OnRefreshWidgets of the
  // gamepad page.
  void OnRefreshPC() { HANDLER_CALL(kRecursiveSetupButtonMapWidget, ewindow.Get(), kMetaDevicePC); }
  void OnMappingChanged(int32_t iLogicButton, int32_t iGameDeviceId, int32_t iSetToGameDeviceId) {
    HANDLER_CALL(kRecursiveMappingChanged, ewindow.Get(), iLogicButton, iGameDeviceId, iSetToGameDeviceId);
  }
};

struct StateControlSetupConsole : M::Block<StateControlSetupConsole> {
  using X = Common<StateControlSetupConsole>;
  SCRIPT_LOCAL(EntityRef, ewindow);
  SCRIPT_LOCAL(int32_t, ikrvplayernumber);
  SCRIPT_LOCAL(int32_t, ibrnplayernumber);
  SCRIPT_LOCAL(int32_t, imetadeviceplayer1);
  SCRIPT_LOCAL(int32_t, imetadeviceplayer2);
  int Body() {
    SCRIPT_BEGIN;
    ewindow = Property(kControlSetupConsoleWindow).Get();
    ikrvplayernumber = -1;
    ibrnplayernumber = -1;
    // Both devices are read before any decision, because the page may pass on to another state
    // without opening its own window.
    imetadeviceplayer1 = X::MetaDevice(*this, 0);
    imetadeviceplayer2 = X::MetaDevice(*this, 1);
    ikrvplayernumber = X::HeroPlayer(*this, 0);
    ibrnplayernumber = X::HeroPlayer(*this, 1);
    // Nothing to set up without player 1's device: back to the top page,
    // whose window is still open below.
    if (imetadeviceplayer1.Get() == kNoMetaDevice) SCRIPT_ENTER_STATE(StateSettingsMenu, false);
    // With a device for player 1 alone there is nothing to choose between, so the setup for player
    // 0 opens directly. The true makes its Back skip this page.
    if (imetadeviceplayer2.Get() == kNoMetaDevice) SCRIPT_ENTER_STATE(StateGamepadSetup, 0, true);
    if (ikrvplayernumber.Get() == -1 && ibrnplayernumber.Get() == -1) {
      // With neither hero taken, Korvane goes to the first player and Brannock to the second.
      ikrvplayernumber = 0;
      ibrnplayernumber = 1;
    } else if (ikrvplayernumber.Get() == -1) {
      // The missing number follows from the known one. If Brannock is played by player 0, the
      // question is asked with -1 and 0 and the answer for Korvane is 1.
      SCRIPT_ASK(ikrvplayernumber, EntityRef(Self()), kGetOtherPlayer, -1, ibrnplayernumber.Get());
    } else if (ibrnplayernumber.Get() == -1) {
      SCRIPT_ASK(ibrnplayernumber, EntityRef(Self()), kGetOtherPlayer, ikrvplayernumber.Get(), -1);
    }
    SCRIPT_DO(X::Open(*this, ewindow.Get(), false));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnButtonTriggered(EntityRef eButton) {
    // The buttons stand for heroes, not players, so each passes the player number worked out for
    // its hero. The false makes Back return to this page.
    if (X::Named(*this, eButton, "KRVControlSetup")) {
      HANDLER_ENTER_STATE(StateGamepadSetup, ikrvplayernumber.Get(), false);
    } else if (X::Named(*this, eButton, "BRNControlSetup")) {
      HANDLER_ENTER_STATE(StateGamepadSetup, ibrnplayernumber.Get(), false);
    } else if (X::Named(*this, eButton, "Back")) {
      HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
    }
  }
  void OnBack() {
    HANDLER_CALL(menulib::kExitWindowCleanUp, ewindow.Get());
    HANDLER_ENTER_STATE(StateSettingsMenu, false);
  }
  // The first valid number decides and the other player is 1 minus it; the second counts only if
  // the first is neither 0 nor 1. Two invalid numbers give -1.
  void OnGetOtherPlayer(ScriptReply<int32_t> out, int32_t iP1, int32_t iP2) {
    if (iP1 == 0 || iP1 == 1) {
      out = 1 - iP1;
    } else if (iP2 == 0 || iP2 == 1) {
      out = 1 - iP2;
    } else {
      out = -1;
    }
  }
};

// The two players' devices: the keyboard, the present game controllers and,
// for a player without a device, the no-device entry.
struct StateControlSetupPC : M::Block<StateControlSetupPC> {
  using X = Common<StateControlSetupPC>;
  SCRIPT_LOCAL(EntityRef, ewindow);
  // Taken once when the page is entered. The index in this list is also the pad's id in both
  // selectors, so the list must not change while the page is open.
  SCRIPT_LOCAL(ScriptList<GameControllerInfo>, gamecontrollerlist);
  // Whether player 2 can be set up here. It controls the visibility of the second row, the binding
  // on leaving and whether a choice of player 1 is compared with the other selector.
  SCRIPT_LOCAL(bool, tusesplayer2);
  SCRIPT_LOCAL(int32_t, i);
  // The last accepted choice of each player. Changed needs it to hand the old device to the other
  // player, and a message that repeats it is ignored.
  SCRIPT_LOCAL(int32_t, ioldplayer1selectionid);
  SCRIPT_LOCAL(int32_t, ioldplayer2selectionid);
  SCRIPT_LOCAL(int32_t, iid);
  int Body() {
    SCRIPT_BEGIN;
    ewindow = Property(kControlSetupPCWindow).Get();
    SCRIPT_CALL_FOR(gamecontrollerlist, kGetGameControllerInfoListBuiltin);
    // Needs the controller list, so it follows the call above.
    SCRIPT_DO(DecidePlayer2());
    ioldplayer1selectionid = -2;
    ioldplayer2selectionid = -2;
    // Must come before SelectDevice, so that a player whose pad is gone is already without a
    // mapping when the device is asked for.
    SCRIPT_DO(DropMissingPads());
    SCRIPT_DO(FillSelectors());
    SCRIPT_DO(SelectDevice(0, kPlayer1InputSelector, kPlayer1ConfigureButton));
    // Read back from the selector and not taken from the id that was asked for, so it is the
    // choice actually shown.
    ioldplayer1selectionid = X::SelectedId(*this, Property(kPlayer1InputSelector).Get());
    SCRIPT_DO(ShowPlayer2(tusesplayer2.Get()));
    if (tusesplayer2.Get()) {
      SCRIPT_DO(SelectDevice(1, kPlayer2InputSelector, kPlayer2ConfigureButton));
      ioldplayer2selectionid = X::SelectedId(*this, Property(kPlayer2InputSelector).Get());
    }
    SCRIPT_DO(X::Open(*this, ewindow.Get(), false));
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Starts the save, then binds the chosen devices, and empties the list last. The true allows the
  // binding one repeat.
  void OnExit() {
    Send(GameState(), gamestatectrl::kSave, kSaveSettings);
    Send(EntityRef(Self()), kUpdateBindings, true);
    gamecontrollerlist.Get().Clear();
  }
  void DecidePlayer2() {
    tusesplayer2 = false;
    // One present controller is enough, since the keyboard can serve the other player.
    for (i = 0; i < gamecontrollerlist.Size(); i += 1)
      if (gamecontrollerlist.Get()[i.Get()]->present().Get()) tusesplayer2 = true;
    const EntityRef level = SceneCtrlLibLevelSceneCtrl();
    if (tusesplayer2.Get() && level.Get()) {
      bool ingame = false;
      HANDLER_ASK(ingame, level, levelscenectrl::kInIngameMenu);
      // In a running game without a second device, player 2 is not offered even if a controller is
      // connected.
      if (ingame && X::MetaDevice(*this, 1) == kNoMetaDevice) tusesplayer2 = false;
    }
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    // Tested last, so in this game mode player 2 is offered whatever the checks above decided.
    if (mode == kGameModeCoop) tusesplayer2 = true;
  }
  // A pad bound to a player that is gone takes the player's map with it.
  void DropMissingPads() {
    for (int32_t player = 0; player < 2; ++player) {
      const int32_t gp = X::ActivePad(*this, player);
      // Starts as true, so a player without a pad is not cleared; only a pad that is reported as
      // gone costs the player the mapping.
      bool present = true;
      if (gp >= 0) HANDLER_ASK(present, InputControl(), inputctrl::kIsGamepadDevicePresent, gp);
      if (gp >= 0 && !present) HANDLER_SEND(InputControl(), inputctrl::kClearInputMapForPlayer, player);
    }
  }
  // Both selectors get the same entries. The keyboard has its own id and a controller keeps its
  // list index: if only controllers 0 and 2 are present, the ids are 0 and 2, not 0 and 1.
  void FillSelectors() {
    const EntityRef p1 = Property(kPlayer1InputSelector).Get();
    const EntityRef p2 = Property(kPlayer2InputSelector).Get();
    HANDLER_SEND(p1, menuwidgetselector::kClearValueElements);
    HANDLER_SEND(p2, menuwidgetselector::kClearValueElements);
    HANDLER_SEND(p1, menuwidgetselector::kAddValueElementTextSlotAndValue, KeyboardId(), kSlotKeyboard, KeyboardName());
    HANDLER_SEND(p2, menuwidgetselector::kAddValueElementTextSlotAndValue, KeyboardId(), kSlotKeyboard, KeyboardName());
    for (i = 0; i < gamecontrollerlist.Size(); i += 1) {
      if (!gamecontrollerlist.Get()[i.Get()]->present().Get()) continue;
      HANDLER_SEND(p1, menuwidgetselector::kAddValueElement, i.Get(), gamecontrollerlist.Get()[i.Get()]->productName().Get());
      HANDLER_SEND(p2, menuwidgetselector::kAddValueElement, i.Get(), gamecontrollerlist.Get()[i.Get()]->productName().Get());
    }
  }
  void AddNoDevice(const EntityRef& selector, const EntityRef& configure) {
    bool has = false;
    // Asked first so that the entry is not added twice, as both the opening of the page and a swap
    // of devices can need it.
    HANDLER_ASK(has, selector, menuwidgetselector::kHasId, Property(kNoDeviceId).Get());
    if (!has) HANDLER_SEND(selector, menuwidgetselector::kAddValueElementTextSlot, Property(kNoDeviceId).Get(), kSlotNoDevice);
    // A player without a device has nothing to configure. Changed sets the button alive again once
    // a device is chosen.
    HANDLER_SEND(configure, menuwidgetbase::kSetAliveState, false);
  }
  void SelectDevice(int32_t player, const M::Property<EntityRef>& selectorCell, const M::Property<EntityRef>& configureCell) {
    const EntityRef selector = Property(selectorCell).Get();
    if (X::MetaDevice(*this, player) == kNoMetaDevice) {
      // Adds the entry before it is selected, because FillSelectors leaves it out.
      HANDLER_DO(AddNoDevice(selector, Property(configureCell).Get()));
      HANDLER_DO(X::Select(*this, selector, Property(kNoDeviceId).Get()));
      return;
    }
    iid = X::ActivePad(*this, player);
    // Takes the pad's id if there is an active pad, and the keyboard's id in any other case.
    HANDLER_DO(X::Select(*this, selector, iid.Get() != -1 && iid.Get() != KeyboardId() ? iid.Get() : KeyboardId()));
  }
  void ShowPlayer2(bool shown) {
    PropertyOf(Property(kPlayer2InputSelector).Get(), menuwidgetbase::kDisplayItem) = shown;
    PropertyOf(Property(kPlayer2ConfigureButton).Get(), menuwidgetbase::kDisplayItem) = shown;
  }
  void OnButtonTriggered(EntityRef eButton) {
    // Tested for empty first, so an empty sender does not match a button that was not found.
    if (eButton.Get() && eButton.Get() == Property(kPlayer1ConfigureButton).Get().Get()) {
      Configure(0, kPlayer1InputSelector);
    } else if (eButton.Get() && eButton.Get() == Property(kPlayer2ConfigureButton).Get().Get()) {
      Configure(1, kPlayer2InputSelector);
    } else if (X::Named(*this, eButton, "Back")) {
      HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
    }
  }
  void Configure(int32_t player, const M::Property<EntityRef>& selectorCell) {
    // Goes by what the selector shows, not by the present binding, which OnExit updates only
    // afterwards. The gamepad page needs the player number; the PC page does not.
    if (X::SelectedId(*this, Property(selectorCell).Get()) == KeyboardId()) {
      HANDLER_ENTER_STATE(StatePCSetup, false);
    } else {
      HANDLER_ENTER_STATE(StateGamepadSetup, player, false);
    }
  }
  void OnUpdateBindings(bool tShouldRecurse) {
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_ASK(name, GameState(), gamestatectrl::kGetPlayer1ProductName);
    // With no stored name for player 1 the bindings of both players stay as they are.
    if (name.Get().IsEmpty()) return;
    HANDLER_DO(BindPlayer(0, name.Get(), kPlayer1InputSelector, inputctrl::kSetGamepadForPlayer1));
    if (tusesplayer2.Get()) {
      ScriptFunctionLocal<ScriptText> name2;
      HANDLER_ASK(name2, GameState(), gamestatectrl::kGetPlayer2ProductName);
      HANDLER_DO(BindPlayer(1, name2.Get(), kPlayer2InputSelector, inputctrl::kSetGamepadForPlayer2));
    }
    // The repeat passes false, so there is at most one. It is made when a player still has no
    // device after the first pass, for instance when player 2 is not in use.
    if (tShouldRecurse && (X::MetaDevice(*this, 0) == kNoMetaDevice || X::MetaDevice(*this, 1) == kNoMetaDevice))
      HANDLER_SEND(EntityRef(Self()), kUpdateBindings, false);
  }
  void BindPlayer(int32_t player, const ScriptText& name, const M::Property<EntityRef>& selectorCell,
                  const ScriptMessage<void(int32_t)>& setPad) {
    // The stored name decides for the keyboard; a pad is taken from the selector's id instead,
    // because two pads may have the same product name.
    if (name == KeyboardName()) {
      HANDLER_SEND(InputControl(), inputctrl::kSetKeyboardForPlayer, player);
      return;
    }
    const int32_t selected = X::SelectedId(*this, Property(selectorCell).Get());
    // A pad that is already bound to this player is not set again.
    if (X::ActivePad(*this, player) != selected) HANDLER_SEND(InputControl(), setPad, selected);
  }
  // One player's change; the other player never keeps the same device.
  struct Side {
    // A Side only points to constants of this module and owns nothing, so OnSelectionChanged can
    // build both on each call.
    const M::Property<EntityRef>* selector;
    const M::Property<EntityRef>* configure;
    const ScriptMessage<ScriptText()>* getName;
    const ScriptMessage<void(ScriptText)>* setName;
  };
  void OnSelectionChanged(EntityRef eSelectorWidget, int32_t iId, ScriptText sProductName) {
    const Side one{&kPlayer1InputSelector, &kPlayer1ConfigureButton, &gamestatectrl::kGetPlayer1ProductName,
                   &gamestatectrl::kSetPlayer1ProductName};
    const Side two{&kPlayer2InputSelector, &kPlayer2ConfigureButton, &gamestatectrl::kGetPlayer2ProductName,
                   &gamestatectrl::kSetPlayer2ProductName};
    if (eSelectorWidget.Get() && eSelectorWidget.Get() == Property(kPlayer1InputSelector).Get().Get()) {
      // A repeat of the accepted choice ends here, before it could mark the settings as changed.
      if (iId == ioldplayer1selectionid.Get()) return;
      HANDLER_DO(Changed(one, two, iId, sProductName, ioldplayer1selectionid, ioldplayer2selectionid, tusesplayer2.Get()));
    } else if (eSelectorWidget.Get() && eSelectorWidget.Get() == Property(kPlayer2InputSelector).Get().Get()) {
      if (iId == ioldplayer2selectionid.Get()) return;
      // Player 2 is always compared with player 1, while player 1 is compared only if player 2 is
      // in use.
      HANDLER_DO(Changed(two, one, iId, sProductName, ioldplayer2selectionid, ioldplayer1selectionid, true));
    }
  }
  // Applies a choice and swaps devices on a clash. Say player 1 has the keyboard and player 2 pad
  // 0. If player 1 picks pad 0, both selectors show 0, so player 2 gets the keyboard as its
  // selection, stored name and old id. Player 1's old id then becomes 0.
  template <typename Old>
  void Changed(const Side& me, const Side& other, int32_t iId, const ScriptText& sProductName, Old& myOld, Old& otherOld,
               bool checkOther) {
    const EntityRef mine = Property(*me.selector).Get();
    const EntityRef theirs = Property(*other.selector).Get();
    {
      ScriptFunctionLocal<ScriptText> stored;
      HANDLER_ASK(stored, GameState(), *me.getName);
      // Compared before the new name is stored, as the two would be equal afterwards. Choosing the
      // same device again causes no save.
      if (!(stored.Get() == sProductName)) HANDLER_SEND(GameState(), gamestatectrl::kSetDirty, kSaveSettings);
    }
    // The keyboard is stored under the library's name and not under the text from the message,
    // since BindPlayer recognises it by comparing with that same name.
    HANDLER_SEND(GameState(), *me.setName, iId == KeyboardId() ? KeyboardName() : sProductName);
    if (checkOther && X::SelectedId(*this, mine) == X::SelectedId(*this, theirs)) {
      // If this player had no device, the other one is now left without. Its selector needs the
      // no-device entry before it can be selected.
      if (myOld.Get() == Property(kNoDeviceId).Get()) HANDLER_DO(AddNoDevice(theirs, Property(*other.configure).Get()));
      HANDLER_DO(X::Select(*this, theirs, myOld.Get()));
      ScriptFunctionLocal<ScriptText> taken;
      // Read after the selection, so it is the name that belongs to the device handed over.
      HANDLER_ASK(taken, theirs, menuwidgetselector::kGetSelectedValue);
      HANDLER_SEND(GameState(), *other.setName, taken.Get());
      otherOld = myOld.Get();
    }
    // Once a real device is chosen, the no-device entry goes and the configure button comes back.
    // It tests the old id, so it has to stand before that id is replaced.
    if (myOld.Get() == Property(kNoDeviceId).Get() && X::SelectedId(*this, mine) != Property(kNoDeviceId).Get()) {
      HANDLER_SEND(mine, menuwidgetselector::kRemoveValueElement, Property(kNoDeviceId).Get());
      HANDLER_SEND(Property(*me.configure).Get(), menuwidgetbase::kSetAliveState, true);
    }
    // Stored last, since the swap and the removal above both still need the earlier choice.
    myOld = X::SelectedId(*this, mine);
  }
  void OnBack() {
    HANDLER_CALL(menulib::kExitWindowCleanUp, ewindow.Get());
    HANDLER_ENTER_STATE(StateSettingsMenu, false);
  }
};

// On PC and in the editor Back leads to the device page whatever tDirrectExit says; the flag
// counts only on the console, where the page may have been skipped.
void StateGamepadSetup::OnBack() {
  HANDLER_CALL(menulib::kExitWindowCleanUp, ewindow.Get());
  if (PCOrEditor()) {
    HANDLER_ENTER_STATE(StateControlSetupPC);
  } else if (tDirrectExit.Get()) {
    HANDLER_ENTER_STATE(StateSettingsMenu, false);
  } else {
    HANDLER_ENTER_STATE(StateControlSetupConsole);
  }
}

// The window is left open here as well; the state entered next replaces it.
void StatePCSetup::OnBack() {
  HANDLER_CALL(menulib::kExitWindowCleanUp, ewindow.Get());
  if (tSkipControlSetupPC.Get()) {
    HANDLER_ENTER_STATE(StateSettingsMenu, false);
  } else {
    HANDLER_ENTER_STATE(StateControlSetupPC);
  }
}

// The true makes the top page push its window, so the menu that sent the activation stays open
// below.
void StateWaiting::OnActivate() { HANDLER_ENTER_STATE(StateSettingsMenu, true); }

// Chooses the next step by the name of the button. Most choices enter a page, but the ability menu
// only gets a message and the credits run on top, so this page stays current for both.
void StateSettingsMenu::OnButtonTriggered(EntityRef eButton) {
  if (X::Named(*this, eButton, "HowToPlay")) {
    HANDLER_ENTER_STATE(StateHowToPlayMenu);
  } else if (X::Named(*this, eButton, "ViewAbilities")) {
    HANDLER_SEND(MenuLibVariable(menulib::kAbilityMenuCtrl).Get(), menuactivation::kActivate);
  } else if (X::Named(*this, eButton, "Entry ControlSetup")) {
    // The platform decides which control page opens: the one with device selectors or the one with
    // a button for each hero.
    if (PCOrEditor()) {
      HANDLER_ENTER_STATE(StateControlSetupPC);
    } else {
      HANDLER_ENTER_STATE(StateControlSetupConsole);
    }
  } else if (X::Named(*this, eButton, "Settings")) {
    HANDLER_ENTER_STATE(StateSettingsSettingsMenu);
  } else if (X::Named(*this, eButton, "Credits")) {
    HANDLER_CALL_LATENT(StateCredits);
  } else if (X::Named(*this, eButton, "Back")) {
    HANDLER_SEND(EntityRef(Self()), menuwindow::kMenuButtonBack);
  }
}

// Init runs once the controller listens, before it waits.
struct Root : menuctrlcommon::CtrlRoot<Root, M, menulib::kSettingsMenuCtrl, StateWaiting> {
  // The lookup is in place before StateWaiting can take an activation, so the pages find their
  // selectors filled.
  void BeforeWaiting() { HANDLER_CALL(kInit); }
};

}  // namespace

}  // namespace menusettingsctrl

Script* RegisterMenuSettingsCtrlScript(int moduleIndex) {
  using namespace menusettingsctrl;
  using menuwindow::kMenuButtonBack;
  // Declares the scene variable of Init to the script module; the method itself holds it as
  // level02.
  const ScriptLocalDecl kInitLocals[] = {{"_elevel02", "entity"}};
  // The handlers of a state follow its block. Several states answer the same message, and the
  // class named in each entry says which state its handler belongs to, so a new handler needs an
  // entry here to be reached. The numbers at the end count the entries in order.
  return RegisterScriptModule<MenuSettingsCtrl>(
      ScriptModuleHeader("MenuSettingsCtrl", moduleIndex).Base("Node"),
      {
          StateBlock<StateSave>("StateSave", kAccessPrivate),                                          // 0
          StateBlock<StateWaiting>("StateWaiting", kAccessPrivate),                                    // 1
          On<&StateWaiting::OnActivate>(menuactivation::kActivate),                                    // 2
          StateBlock<StateSettingsMenu>("StateSettingsMenu", kAccessPrivate),                          // 3
          On<&StateSettingsMenu::OnButtonTriggered>(kMenuButtonTriggered),                             // 4
          On<&StateSettingsMenu::OnBack>(kMenuButtonBack),                                             // 5
          StateBlock<StateSettingsSettingsMenu>("StateSettingsSettingsMenu", kAccessPrivate),          // 6
          On<&StateSettingsSettingsMenu::OnButtonTriggered>(kMenuButtonTriggered),                     // 7
          On<&StateSettingsSettingsMenu::OnSelectionChanged>(kValueChanged),                           // 8
          On<&StateSettingsSettingsMenu::OnBack>(kMenuButtonBack),                                     // 9
          StateBlock<StateCredits>("StateCredits", kAccessPrivate),                                    // 10
          Function(kIntToTruth),                                                                       // 11
          Function(kTruthToInt),                                                                       // 12
          StateBlock<StateHowToPlayMenu>("StateHowToPlayMenu", kAccessPrivate),                        // 13
          On<&StateHowToPlayMenu::OnButtonTriggered>(kMenuButtonTriggered),                            // 14
          On<&StateHowToPlayMenu::OnBack>(kMenuButtonBack),                                            // 15
          StateBlock<StateVideoSettingsMenu>("StateVideoSettingsMenu", kAccessPrivate),                // 16
          On<&StateVideoSettingsMenu::OnButtonTriggered>(kMenuButtonTriggered),                        // 17
          On<&StateVideoSettingsMenu::OnBack>(kMenuButtonBack),                                        // 18
          On<&StateVideoSettingsMenu::OnSelectionChanged>(kValueChanged),                              // 19
          StateBlock<StateAudioSettingsMenu>("StateAudioSettingsMenu", kAccessPrivate),                // 20
          On<&StateAudioSettingsMenu::OnButtonTriggered>(kMenuButtonTriggered),                        // 21
          On<&StateAudioSettingsMenu::OnBack>(kMenuButtonBack),                                        // 22
          On<&StateAudioSettingsMenu::OnPlay>(kAudioSettingsPlay),                                     // 23
          On<&StateAudioSettingsMenu::OnStop>(kAudioSettingsStop),                                     // 24
          Function(kFindAudioSettingsRef),                                                             // 25
          Function(kFindStaticMusic),                                                                  // 26
          Function(kFindStaticVoice),                                                                  // 27
          StateBlock<StateControlSetupConsole>("StateControlSetupConsole", kAccessPrivate),            // 28
          On<&StateControlSetupConsole::OnButtonTriggered>(kMenuButtonTriggered),                      // 29
          On<&StateControlSetupConsole::OnBack>(kMenuButtonBack),                                      // 30
          On<&StateControlSetupConsole::OnGetOtherPlayer>(kGetOtherPlayer),                            // 31
          StateBlock<StateControlSetupPC>("StateControlSetupPC", kAccessPrivate),                      // 32
          On<&StateControlSetupPC::OnButtonTriggered>(kMenuButtonTriggered),                           // 33
          On<&StateControlSetupPC::OnUpdateBindings>(kUpdateBindings),                                 // 34
          On<&StateControlSetupPC::OnSelectionChanged>(kDeviceChanged),                                // 35
          On<&StateControlSetupPC::OnBack>(kMenuButtonBack),                                           // 36
          StateBlock<StateGamepadSetup>("StateGamepadSetup", kAccessPrivate),                          // 37
          On<&StateGamepadSetup::OnButtonTriggered>(kMenuButtonTriggered),                             // 38
          On<&StateGamepadSetup::OnRefreshWidgets>(menuwidgetbuttonmap::kRefreshWidgets),              // 39
          On<&StateGamepadSetup::OnBack>(kMenuButtonBack),                                             // 40
          On<&StateGamepadSetup::OnMappingChanged>(menuwidgetbuttonmap::kMappingChanged),              // 41
          StateBlock<StatePromptButtonWindow>("StatePromptButtonWindow", kAccessPrivate),              // 42
          StateBlock<StatePCSetup>("StatePCSetup", kAccessPrivate),                                    // 43
          On<&StatePCSetup::OnBack>(kMenuButtonBack),                                                  // 44
          On<&StatePCSetup::OnButtonTriggered>(kMenuButtonTriggered),                                  // 45
          On<&StatePCSetup::OnGetKeyboardOnlyIdFromGameState>(kGetKeyboardOnlyIdFromGameState),        // 46
          On<&StatePCSetup::OnSelectionChanged>(kIdChanged),                                           // 47
          On<&StatePCSetup::OnRefreshPC>(menuwidgetbuttonmap::kRefreshPC),                             // 48
          On<&StatePCSetup::OnMappingChanged>(menuwidgetbuttonmap::kMappingChanged),                   // 49
          StateBlock<StateGfxNodeDebugSettingsMenu>("StateGfxNodeDebugSettingsMenu", kAccessPrivate),  // 50
          On<&StateGfxNodeDebugSettingsMenu::OnButtonTriggered>(kMenuButtonTriggered),                 // 51
          On<&StateGfxNodeDebugSettingsMenu::OnBack>(kMenuButtonBack),                                 // 52
          On<&StateGfxNodeDebugSettingsMenu::OnExitMenu>(menuwindow::kMenuButtonExitMenu),             // 53
          On<&StateGfxNodeDebugSettingsMenu::OnSelectionChanged>(kValueChanged),                       // 54
          Function(kSetDefaultMenuValues),                                                             // 55
          Function(kSetupYesNoSelector),                                                               // 56
          Function(kSetupInvertSelector),                                                              // 57
          Function(kSetupKeyboardOnlySelector),                                                        // 58
          Function(kRecursiveSetupButtonMapWidget),                                                    // 59
          Function(kRecursiveMappingChanged),                                                          // 60
          Function(kInit, kInitLocals),                                                                // 61
          RootBlock<Root>(),                                                                           // 62
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                                       // 63
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                                 // 64
          On<&Root::OnDeinitialize>(kDeinitializeMessage),                                             // 65
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),                                           // 66
      });
}
