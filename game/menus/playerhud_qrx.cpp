// PlayerHUD (module 301): the HUD of one player. Its parts are found by
// name when it starts; it waits disabled until the player controller sets
// it up with a character, then shows the character's bars, fades the damage
// overlay (faster the healthier the character is, on the game clock),
// pulses the use prompt, plays the low-health warnings (not in co-op) and
// shows pickups; after death the overlay fills up slowly. Menu windows hide
// the use prompt while they are open.
//
// A definition without maximum health shows an empty health bar rather
// than dividing by zero.
#include "game/menus/playerhud_qrx.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/characters/characterdef_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/enemyai/aidef_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/hudbar_qrx.h"
#include "game/menus/menuctrl_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/playertutotialhud_qrx.h"
#include "game/menus/spritebar_qrx.h"

namespace playerhud {

using H = PlayerHUD;

const H::Property<EntityRef> kComboBuildupHud{"m_eComboBuildupHud:entity", nullptr, nullptr, 3};
// Set by OnSetupPlayerHUD and emptied by OnDeactivatePlayerHUD. While it is empty, the frame loop
// of StateActive skips its work and OnGotPickup returns at once.
const H::Property<EntityRef> kCharacterRoot{"_eCharacterRoot:entity", nullptr, nullptr, 0};
const H::Property<EntityRef> kDamageSprite{"_eDamageSprite:entity", nullptr, nullptr, 0};
const H::Property<EntityRef> kUseIcon{"_eUseIcon:entity", nullptr, nullptr, 0};
const H::Property<EntityRef> kRageBar{"_eRageBar:entity", nullptr, nullptr, 0};
// Gates the health bar in three places: StateActive enables the bar, HandleHealthBar fills it and
// StatePlayerDead disables it, each only when this is true.
const H::Property<bool> kShowHealthBar{"_tHealthBar:truth", nullptr, "control=truth|cpation=show health bar", 0};
const H::Property<EntityRef> kSoundMediumHealth{"_eSoundMediumHealth:entity", nullptr,
                                                "control=entityref|caption=Sound Medium Health", 0};
const H::Property<EntityRef> kSoundLowHealth{"_eSoundLowHealth:entity", nullptr,
                                             "control=entityref|caption=Sound Low Health", 0};
// The two thresholds are fractions of full health and split it into the bands HandleSounds works
// with. The low one is expected to lie below the medium one, as the defaults 0.25 and 0.5 do.
const H::Property<float> kMediumHealthSound{"_nMediumHealthSound:number", "0.500000",
                                            "control=slider|min=0.0|max=1.0|caption=Medium health sound [fraction]", 0};
const H::Property<float> kLowHealthSound{"_nLowHealthSound:number", "0.250000",
                                         "control=slider|min=0.0|max=1.0|caption=Low health sound [fraction]", 0};
// The two ends of the overlay's fade rate, in opacity per second: this one applies at full health,
// the next one at no health. FadeDamageOverlay interpolates between them.
const H::Property<float> kMaxDecrease{"_nMaxDecrease:number", "5.000000", nullptr, 0};
const H::Property<float> kMinDecreate{"_nMinDecreate:number", "0.100000", nullptr, 0};
const H::Property<bool> kInLookatTrigger{"_tInLookatTrigger:truth", "false", nullptr, 0};
// The two ends of the overlay's opacity right after a hit: OnDamage moves from the minimum towards
// this value as the remaining health fraction falls.
const H::Property<float> kMaxOpacity{"_nMaxOpacity:number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Max Opacity",
                                     0};
const H::Property<float> kMinOpacity{"_nMinOpacity:number", "0.500000", "control=slider|min=0.0|max=1.0|caption=Min Opacity",
                                     0};
const H::Property<EntityRef> kTutorialHud{"_eTutorialHud:entity", nullptr, nullptr, 0};
const H::Property<EntityRef> kReconnectControllerHud{"_eReconnectControllerHud:entity", nullptr, nullptr, 0};
const H::Property<EntityRef> kHealthBar{"_eHealthBar:entity", nullptr, nullptr, 0};
// The last use type requested, kept even while a menu window hides the prompt, so that
// OnMenuWindowClosed can bring the same prompt back.
const H::Property<int32_t> kTriggerUseType{"_iTriggerUseType:integer", nullptr, nullptr, 0};
const H::Property<EntityRef> kPickup{"_ePickup:entity", nullptr, nullptr, 0};
const H::Property<EntityRef> kPickupName{"_ePickupName:entity", nullptr, nullptr, 0};
const H::Property<EntityRef> kPickupName2{"_ePickupName2:entity", nullptr, nullptr, 0};
const H::Property<EntityRef> kPickupButtons{"_ePickupButtons:entity", nullptr, nullptr, 0};
const H::Property<EntityRef> kPickupHelp{"_ePickupHelp:entity", nullptr, nullptr, 0};
// These two flags record which warning this script has started. HandleSounds runs again and again
// from the frame loop, and without them it would restart the sound on each pass.
const H::Property<bool> kLowIsPlaying{"_tLowIsPlaying:truth", "false", nullptr, 0};
const H::Property<bool> kMedIsPlaying{"_tMedIsPlaying:truth", "false", nullptr, 0};
// Used both as the fade-in when a warning starts and as the fade-out when it stops; the default of
// 0 asks for no fade.
const H::Property<float> kFadeTime{"_nFadeTime:number", "0.000000", nullptr, 0};
const H::Property<bool> kEnterUseButton{"_bButton1:truth", nullptr,
                                        "control=button|name=Enter use|msg=command_enter_use_trigger|caption=", 0};
const H::Property<bool> kLeaveUseButton{"_bButton2:truth", nullptr,
                                        "control=button|name=Leave use|msg=command_leave_use_trigger|caption=", 0};

namespace {

namespace cr = characterroot;

constexpr ScriptMessage<void()> kEnterLookatTrigger{"command_enter_lookat_trigger"};
constexpr ScriptMessage<void()> kLeaveLookatTrigger{"command_leave_lookat_trigger"};
constexpr ScriptMessage<void(int32_t, int32_t)> kShowTutorial{"command_show_tutorial(iTextIndex:integer,iPlayer:integer)"};
constexpr ScriptMessage<void()> kHideTutorial{"command_hide_tutorial"};
constexpr ScriptMessage<bool()> kIsReconnectVisible{"command_is_reconnect_controller_hud_visible:truth"};
constexpr ScriptMessage<void()> kShowReconnect{"command_show_reconnect_controller_hud"};
constexpr ScriptMessage<void()> kHideReconnect{"command_hide_reconnect_controller_hud"};
// Handled in each of the three states, and in each it enters StateActive. OnSetupPlayerHUD sends
// it to the HUD itself.
constexpr ScriptMessage<void()> kReset{"command_reset"};
constexpr ScriptMessage<void()> kClear{"command_clear"};
constexpr ScriptMessage<void(int32_t, Vector)> kShowUse{"command_show_use(iTriggerType:integer,vTriggerPos:vector)"};
constexpr ScriptMessage<void()> kHideUse{"command_hide_use"};
constexpr ScriptMessage<void(float)> kDamage{"command_damage(nHealthFraction:number)"};
constexpr ScriptMessage<void()> kDeath{"command_death"};
constexpr ScriptMessage<void(int32_t)> kGotPickup{"command_got_pickup(iAbility:integer)"};
constexpr ScriptMessage<void(EntityRef)> kSetupPlayerHUD{"setup_player_HUD(_eCharacterRoot:entity)"};
constexpr ScriptMessage<void()> kDeactivatePlayerHUD{"command_deactivate_player_HUD"};
// The pickup sequence and the text boxes.
constexpr ScriptMessage<void()> kStopMessage{"Stop"};
// Fills a numbered parameter of a text box from another text slot, while the next message fills
// one from a string. The parameter numbers must match the texts chosen in ShowAbility and
// ShowCollectible.
constexpr ScriptMessage<void(EntityRef, int32_t, int32_t)> kSetParameterFromTextSlotIndex{
    "SetParameterFromTextSlotIndex(entity,integer,integer)"};
constexpr ScriptMessage<void(int32_t, ScriptText)> kSetParameterFromString{"SetParameterFromString(integer,string)"};

// These properties are addressed by name and type rather than by module and index, so the strings
// must match the nodes' own declarations exactly.
const ScriptNamedProperty<float> kOpacity{"opacity:number"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<EntityRef> kTextSlot{"textSlot:entity"};
const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};
// The special-abilities definition's electrify recharge (CharacterSpecialDef
// is read by name).
const ScriptNamedProperty<float> kSpecialRechargeTime{"m_nelectrifyrechargetime:number"};

// USE_TYPES 0 to 12 and the text slot of each action; any other type 68.
const int32_t kUseTextSlots[] = {87, 95, 94, 91, 90, 93, 88, 92, 96, 97, 98, 100, 202};
// Shown for a type outside the table above, so that an unexpected type still gets a prompt instead
// of reading past the array.
const int32_t kUnknownUseTextSlot = 68;
// Pickup texts: an ability's name line, a collectible's per hero.
const int32_t kAbilityPickupSlot = 216;
// Each pair holds the title slot first and the subtitle slot second; ShowCollectible relies on
// that order.
const int32_t kKorvaneCollectibleSlots[2] = {212, 213};
const int32_t kBrannockCollectibleSlots[2] = {214, 215};
// Character types come from the character's definition and choose the bar in HandleProgressBar.
// The playable numbers below come from the character itself or are passed to the game state; the
// two sets have equal values here but are separate numberings.
const int32_t kCharacterTypeKorvane = 0;
const int32_t kCharacterTypeBrannock = 1;
const int32_t kPlayableKorvane = 0;
const int32_t kPlayableBrannock = 1;
// Both abilities have the number 6 because abilities are counted per hero. The number means
// something only together with the playable character passed beside it.
const int32_t kAbilityKrvRage = 6;
const int32_t kAbilityBrnElectricBlast = 6;
const int32_t kGameModeCoop = 3;
// The use prompt pulses between 0.4 and 1.0.
const float kPromptMiddle = 0.7f;
// Middle and depth give the range 0.7 - 0.3 = 0.4 up to 0.7 + 0.3 = 1.0.
const float kPromptDepth = 0.3f;
// In radians per second, as it multiplies the time inside a cosine: one pulse lasts 2 * pi / 8,
// about 0.79 seconds.
const float kPromptRate = 8.0f;
// After death the overlay rises to 0.8 at half an opacity unit per second.
const float kDeadOverlayRate = 0.5f;
// Also the value a brighter overlay is brought down to on the first frame after death.
const float kDeadOverlayMost = 0.8f;

// Builds the property reference by hand from the library entity, module and index, so it needs no
// script block around it and can be called from any of the structs below.
EntityRef Library(const GameStateLib::Property<EntityRef>& variable) {
  return PropertyRef<EntityRef>(GameStateLib::GetLibraryEntity(), variable.GetModule(), variable.GetIndex()).Get();
}
// Sixteen characters are enough for any 32-bit value: the longest, -2147483648, takes 11 plus the
// terminator.
std::string Decimal(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%i", static_cast<int>(value));
  return text;
}

// --- The plain functions.
struct HudFunctions : H::Functions<HudFunctions> {
  EntityRef Me() { return EntityRef(Self()); }
  EntityRef Character() { return Property(kCharacterRoot).Get(); }
  EntityRef Definition() { return PropertyOf(Character(), cr::p::kCharacterDef).Get(); }
  // Asks whether the definition carries the AiDef script. The answer starts as false, so a request
  // without a reply leads to the ordinary character definition.
  bool DefinitionIsAiDef() {
    bool ai = false;
    this->Ask(ai, Definition(), kHasScriptMessage, "AiDef");
    return ai;
  }
  // An AI definition and a character definition keep this value in different modules, so the kind
  // has to be settled before the property is read. The result may be zero, which HandleHealthBar
  // checks before dividing.
  float MaxHealth() {
    return DefinitionIsAiDef() ? PropertyOf(Definition(), aidef::kMaxHealth).Get()
                               : PropertyOf(Definition(), characterdef::kMaxHealth).Get();
  }
  // For an AI definition this is its AI type, which HandleProgressBar compares with the same two
  // constants as a character type.
  int32_t CharacterType() {
    return DefinitionIsAiDef() ? PropertyOf(Definition(), aidef::kAiType).Get()
                               : PropertyOf(Definition(), characterdef::kCharacterType).Get();
  }
  // Follows the bar's text link and takes the x part of the box's actual size. Each bar handler
  // reads the other bar's label through this, so both bars need to have been found by
  // OnInitializeLocal.
  float LabelWidth(const EntityRef& bar) {
    return PropertyOf(PropertyOf(bar, hudbar::kText).Get(), kActualBoxSize).Get().x;
  }
  bool AbilityUnlocked(int32_t playable, int32_t ability) {
    bool unlocked = false;
    this->Ask(unlocked, Library(gamestatelib::kGameStateCtrl), gamestatectrl::kIsAbilityUnlocked, playable, ability);
    return unlocked;
  }

  // The type is stored before anything else, so that the none case is remembered too and a later
  // menu close does not bring back an old prompt. The icon's enabled flag is written only when it
  // has to change.
  void SetTriggerUseType(int32_t iTriggerType) {
    Property(kTriggerUseType) = iTriggerType;
    const EntityRef icon = Property(kUseIcon).Get();
    if (iTriggerType == kUseTypeNone) {
      if (PropertyOf(icon, kEnabledProperty).Get()) PropertyOf(icon, kEnabledProperty) = false;
      return;
    }
    // The table length is computed from the array, so adding a slot extends the valid range by
    // itself. Type 3 gives slot 91 and type 12 gives 202, while type 13 falls back to 68.
    const bool known = iTriggerType >= 0 && iTriggerType < static_cast<int32_t>(sizeof(kUseTextSlots) / sizeof(int32_t));
    PropertyOf(icon, kTextSlotIndex) = known ? kUseTextSlots[iTriggerType] : kUnknownUseTextSlot;
    if (!PropertyOf(icon, kEnabledProperty).Get()) PropertyOf(icon, kEnabledProperty) = true;
  }

  // Called from the frame loop of StateActive and once more on entering StatePlayerDead.
  void HandleHealthBar() {
    if (!Property(kShowHealthBar).Get()) return;
    const float maxHealth = MaxHealth();
    // The bar gets a fraction here, not a raw value with a maximum as the rage bar does: 50 health
    // of 200 is sent as 0.25.
    const float fraction = maxHealth != 0.0f ? PropertyOf(Character(), cr::p::kHealth).Get() / maxHealth : 0.0f;
    const EntityRef bar = Property(kHealthBar).Get();
    HANDLER_SEND(bar, hudbar::kSetBar, fraction);
    // The rage bar's label width becomes this bar's minimum text size, and HandleProgressBar does
    // the same the other way round. Both are refreshed on each pass, so a label that changes its
    // width is followed.
    PropertyOf(bar, hudbar::kMinTextSize) = LabelWidth(Property(kRageBar).Get());
  }

  // One bar serves both heroes, with rage for one and electrify power for the other. A character
  // of another type gets just the text size update, and the bar keeps its earlier contents.
  void HandleProgressBar() {
    const EntityRef bar = Property(kRageBar).Get();
    PropertyOf(bar, hudbar::kMinTextSize) = LabelWidth(Property(kHealthBar).Get());
    const int32_t type = CharacterType();
    if (type == kCharacterTypeKorvane) {
      HANDLER_DO(ShowRage(bar));
    } else if (type == kCharacterTypeBrannock) {
      HANDLER_DO(ShowElectrifyPower(bar));
    }
  }
  void ShowRage(const EntityRef& bar) {
    const EntityRef c = Character();
    const float most = PropertyOf(c, cr::p::kMaxRage).Get();
    // Without a maximum the bar is shown empty: value 0 against a maximum of 1, which keeps a zero
    // maximum from reaching the bar. The fill's pulse settings are left as they were.
    if (most == 0.0f) {
      PropertyOf(bar, kEnabledProperty) = true;
      HANDLER_SEND(bar, hudbar::kSetBar, 0.0f);
      HANDLER_SEND(bar, hudbar::kSetMax, 1.0f);
      return;
    }
    const EntityRef fill = PropertyOf(bar, hudbar::kBarFill).Get();
    // The fill link may be empty; then the pulse is skipped but the value and maximum are still
    // sent below.
    if (fill.Get()) {
      bool unlocked = false;
      HANDLER_DO(unlocked = AbilityUnlocked(kPlayableKorvane, kAbilityKrvRage));
      HANDLER_SEND(fill, spritebar::kSetFullSizePulse, unlocked);
      // A damage factor above 1 is taken as the sign that the rage is active, and the fill then
      // gets the pulse value 0 instead of 1.
      const bool uberRage = PropertyOf(c, cr::p::kInRageUberDamageFactor).Get() > 1.0f;
      HANDLER_SEND(fill, spritebar::kSetFullSizePulseValue, uberRage ? 0.0f : 1.0f);
    }
    PropertyOf(bar, kEnabledProperty) = true;
    // Rage goes to the bar unscaled and its maximum follows separately, so 30 rage of 120 is sent
    // as 30 and 120.
    HANDLER_SEND(bar, hudbar::kSetBar, PropertyOf(c, cr::p::kRage).Get());
    HANDLER_SEND(bar, hudbar::kSetMax, most);
  }
  // Works like ShowRage, with an overlay added for the remaining electrify time.
  void ShowElectrifyPower(const EntityRef& bar) {
    const EntityRef c = Character();
    const float most = PropertyOf(c, cr::p::kMaxElectrifyPower).Get();
    if (most == 0.0f) {
      PropertyOf(bar, kEnabledProperty) = true;
      HANDLER_SEND(bar, hudbar::kSetBar, 0.0f);
      HANDLER_SEND(bar, hudbar::kSetMax, 1.0f);
      // The overlay must be cleared here as well, since the early return skips the line below that
      // would otherwise refresh it.
      HANDLER_SEND(bar, hudbar::kSetOverlay, 0.0f);
      return;
    }
    const EntityRef fill = PropertyOf(bar, hudbar::kBarFill).Get();
    if (fill.Get()) {
      bool unlocked = false;
      HANDLER_DO(unlocked = AbilityUnlocked(kPlayableBrannock, kAbilityBrnElectricBlast));
      HANDLER_SEND(fill, spritebar::kSetFullSizePulse, unlocked);
    }
    PropertyOf(bar, kEnabledProperty) = true;
    const EntityRef special = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterSpecialDef).Get();
    // Only with a recharge time above zero does the bar follow the character's power; otherwise a
    // constant 1.0 is sent as the value.
    const bool recharges = PropertyOf(special, kSpecialRechargeTime).Get() > 0.0f;
    HANDLER_SEND(bar, hudbar::kSetBar, recharges ? PropertyOf(c, cr::p::kElectrifyPower).Get() : 1.0f);
    HANDLER_SEND(bar, hudbar::kSetMax, most);
    const float shield = PropertyOf(c, cr::p::kElectrifyTime).Get();
    // A timer that has run below zero is sent as 0: -0.2 becomes 0, while 3.5 stays 3.5.
    HANDLER_SEND(bar, hudbar::kSetOverlay, shield > 0.0f ? shield : 0.0f);
  }

  // Turns the health fraction into one of three outcomes: no warning, the medium one or the low
  // one. Starting one stops the other, and the flags make repeated calls in the same band do
  // nothing.
  void HandleSounds() {
    float nhealthperc = 0.0f;
    HANDLER_ASK(nhealthperc, Character(), cr::kGetHealthFraction);
    const EntityRef medium = Property(kSoundMediumHealth).Get();
    const EntityRef low = Property(kSoundLowHealth).Get();
    // Both sounds must be set; with either one missing, neither warning is started or stopped.
    if (!medium.Get() || !low.Get()) return;
    const float h = nhealthperc;
    // Zero health counts with the healthy range, so a dead character gets no warning. With the
    // default thresholds, 0.6 and 0 stop both sounds, 0.3 and exactly 0.25 play the medium one,
    // and 0.1 plays the low one.
    if (h > Property(kMediumHealthSound).Get() || h == 0.0f) {
      HANDLER_DO(StopIfPlaying(kMedIsPlaying, medium));
      HANDLER_DO(StopIfPlaying(kLowIsPlaying, low));
    } else if (h >= Property(kLowHealthSound).Get() && h < Property(kMediumHealthSound).Get()) {
      HANDLER_DO(StartUnlessPlaying(kMedIsPlaying, medium));
      HANDLER_DO(StopIfPlaying(kLowIsPlaying, low));
    } else if (h > 0.0f && h < Property(kLowHealthSound).Get()) {
      HANDLER_DO(StartUnlessPlaying(kLowIsPlaying, low));
      HANDLER_DO(StopIfPlaying(kMedIsPlaying, medium));
    }
  }
  // Stopping goes through the sound library's control, which is told which sound to stop, whereas
  // starting is sent directly to the sound definition. Clearing the flag lets the warning start
  // again later.
  void StopIfPlaying(const H::Property<bool>& playing, const EntityRef& sound) {
    if (!Property(playing).Get()) return;
    const EntityRef soundCtrl = PropertyOf(SoundLib::GetLibraryEntity(), soundlib::kSoundCtrl).Get();
    HANDLER_SEND(soundCtrl, soundctrl::kStop, sound, Property(kFadeTime).Get());
    Property(playing) = false;
  }
  // The flag is set after the send and stays set until StopIfPlaying clears it, so a warning is
  // started once for each stay in its band.
  void StartUnlessPlaying(const H::Property<bool>& playing, const EntityRef& sound) {
    if (!Property(playing).Get()) HANDLER_SEND(sound, sounddef::kPlayFade, Property(kFadeTime).Get());
    Property(playing) = true;
  }
};
constexpr ScriptFunctionRef<&HudFunctions::SetTriggerUseType> kSetTriggerUseType{"SetTriggerUseType(iTriggerType:integer)"};
constexpr ScriptFunctionRef<&HudFunctions::HandleHealthBar> kHandleHealthBar{"HandleHealthBar()"};
constexpr ScriptFunctionRef<&HudFunctions::HandleProgressBar> kHandleProgressBar{"HandleProgressBar()"};
constexpr ScriptFunctionRef<&HudFunctions::HandleSounds> kHandleSounds{"HandleSounds()"};

// The player's entry in the input control's list of meta devices.
template <typename C>
int32_t MetaDeviceOf(const C& c, int32_t player) {
  // The player number is used as an index without a check here, so callers must pass a valid one:
  // OnGotPickup drops negative numbers and the frame loop falls back to 0 when there is no player
  // controller.
  const EntityRef input = c.PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get();
  return c.PropertyOf(input, inputctrl::kPlayerMetaDevice).Get()[player].Get();
}

// Declared ahead because the states refer to each other: StateInactive enters StateActive, which
// in turn enters StatePlayerDead, both defined further down.
struct StateActive;
struct StatePlayerDead;

// --- StateInactive: the HUD waits disabled.
struct StateInactive : H::Block<StateInactive> {
  int Body() {
    SCRIPT_BEGIN;
    // The body has nothing more to do after this; it waits without a time limit, and the reset
    // message is what leads out of the state.
    PropertyOf(EntityRef(Self()), kEnabledProperty) = false;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnReset() { HANDLER_ENTER_STATE(StateActive); }
};

// --- StateActive: the character's display.
struct StateActive : H::Block<StateActive> {
  SCRIPT_LOCAL(int32_t, iplayer);
  SCRIPT_LOCAL(int32_t, imetadevice);
  SCRIPT_LOCAL(int32_t, iplayablecharacter);
  SCRIPT_LOCAL(int32_t, iabilityindex);
  SCRIPT_LOCAL(int32_t, ieffecttextslotindex);
  SCRIPT_LOCAL(int32_t, ititle);
  SCRIPT_LOCAL(int32_t, isubtitle);
  SCRIPT_LOCAL(float, totaltime);
  // The prompt's player and device have their own C++ names because iplayer and imetadevice are
  // taken by the pickup handler's locals above; their script names stay the same.
  SCRIPT_LOCAL_NAMED(int32_t, iuseplayer, "iplayer");
  SCRIPT_LOCAL_NAMED(int32_t, iusemetadevice, "imetadevice");
  SCRIPT_LOCAL(float, ndamspritevel);
  SCRIPT_LOCAL(float, nopacity);

  EntityRef Me() { return EntityRef(Self()); }
  EntityRef Character() { return Property(kCharacterRoot).Get(); }
  EntityRef PlayerCtrl() { return PropertyOf(Character(), cr::p::kPlayerCtrl).Get(); }

  int Body() {
    SCRIPT_BEGIN;
    // The part before the loop puts the display into a known start: tutorial reset, overlay
    // enabled but fully transparent, prompt hidden and pickup display stopped and rewound.
    // Leftovers from an earlier life or character are cleared this way.
    SCRIPT_SEND(Property(kTutorialHud).Get(), playertutotialhud::kReset);
    PropertyOf(Property(kDamageSprite).Get(), kEnabledProperty) = true;
    PropertyOf(Property(kRageBar).Get(), kEnabledProperty) = true;
    PropertyOf(Property(kUseIcon).Get(), kEnabledProperty) = false;
    PropertyOf(Property(kDamageSprite).Get(), kOpacity) = 0.0f;
    // The pickup node is optional, so it is tested before it is stopped and rewound; OnGotPickup
    // makes the same test.
    if (Property(kPickup).Get().Get()) {
      SCRIPT_SEND(Property(kPickup).Get(), kStopMessage);
      PropertyOf(Property(kPickup).Get(), kRelPlayPosProperty) = 0.0f;
    }
    // Undoes the disabling done by StateInactive or OnDeactivatePlayerHUD.
    PropertyOf(Me(), kEnabledProperty) = true;
    if (Property(kShowHealthBar).Get()) PropertyOf(Property(kHealthBar).Get(), kEnabledProperty) = true;
    totaltime = 0.0f;
    while (true) {
      // Tested on each frame because OnDeactivatePlayerHUD empties the link without leaving this
      // state.
      if (Character().Get()) {
        if (Property(kTriggerUseType).Get() != kUseTypeNone) {
          iuseplayer = PlayerCtrl().Get() ? PropertyOf(PlayerCtrl(), playerctrl::kPlayerId).Get() : 0;
          // Looked up anew on each frame while a use type is set, so the prompt's text parameters
          // follow a player who changes to another device.
          iusemetadevice = MetaDeviceOf(*this, iuseplayer.Get());
          SCRIPT_CALL(projectlib::kSetTextSlotParams, Property(kUseIcon).Get(), iusemetadevice.Get());
        }
        SCRIPT_CALL(kHandleProgressBar);
        SCRIPT_CALL(kHandleHealthBar);
        SCRIPT_DO(HandleSoundsUnlessCoop());
        SCRIPT_DO(FadeDamageOverlay());
        // Counts time while there is a character, whether or not the prompt is visible, so a
        // prompt can appear at any point of its pulse.
        totaltime = totaltime.Get() + BuiltinValueOf(kTimePassedValue);
        if (PropertyOf(Property(kUseIcon).Get(), kEnabledProperty).Get()) {
          // At time 0 the cosine is 1 and the opacity 1.0; about 0.39 seconds later it reaches the
          // low point of 0.4.
          PropertyOf(Property(kUseIcon).Get(), kOpacity) = kPromptMiddle + kPromptDepth * std::cos(kPromptRate * totaltime);
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void HandleSoundsUnlessCoop() {
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    // The mode starts as 0, so the warnings are left out only when the project library really
    // reports co-op.
    if (mode != kGameModeCoop) HANDLER_CALL(kHandleSounds);
  }
  // Faster the healthier the character: from _nMinDecreate per second at
  // no health to _nMaxDecrease at full health.
  void FadeDamageOverlay() {
    const EntityRef overlay = Property(kDamageSprite).Get();
    const float opacity = PropertyOf(overlay, kOpacity).Get();
    // Once the overlay is fully transparent, the health request and the write are saved until the
    // next hit.
    if (opacity <= 0.0f) return;
    float h = 0.0f;
    HANDLER_ASK(h, Character(), cr::kGetHealthFraction);
    // With the defaults, half health gives (5.0 - 0.1) * 0.5 + 0.1 = 2.55 per second. A full
    // overlay is gone in 0.2 seconds at full health but takes 10 seconds near zero.
    ndamspritevel = (Property(kMaxDecrease).Get() - Property(kMinDecreate).Get()) * h + Property(kMinDecreate).Get();
    nopacity = opacity - ndamspritevel * BuiltinValueOf(kTimePassedValue);
    // Clamped because a long frame can take off more than is left: 0.05 minus 0.08 is written as
    // 0.
    PropertyOf(overlay, kOpacity) = nopacity > 0.0f ? nopacity.Get() : 0.0f;
  }

  void OnClear() { PropertyOf(Property(kDamageSprite).Get(), kOpacity) = 0.0f; }
  // Enters the same state again, so that its body starts over and a new character does not inherit
  // the overlay or pickup display of the last one.
  void OnReset() { HANDLER_ENTER_STATE(StateActive); }
  void OnShowUse(int32_t iTriggerType, Vector) { HANDLER_CALL(kSetTriggerUseType, iTriggerType); }
  // Goes through the same function as showing, which also stores the none type and thereby stops
  // the per-frame text update in the loop.
  void OnHideUse() { HANDLER_CALL(kSetTriggerUseType, kUseTypeNone); }
  // A hit at full health shows _nMinOpacity, one that leaves none _nMaxOpacity.
  void OnDamage(float nHealthFraction) {
    // With the defaults, a hit that leaves a quarter of the health gives (1.0 - 0.5) * 0.75 + 0.5
    // = 0.875. The value replaces the current opacity instead of adding to it, so quick hits do
    // not pile up.
    PropertyOf(Property(kDamageSprite).Get(), kOpacity) =
        (Property(kMaxOpacity).Get() - Property(kMinOpacity).Get()) * (1.0f - nHealthFraction) + Property(kMinOpacity).Get();
  }
  void OnDeath() { HANDLER_ENTER_STATE(StatePlayerDead); }

  // Collects the player, device, hero and ability index first, since ShowAbility and
  // ShowCollectible read them from the script locals. The texts are filled in before the sequence
  // is rewound and played.
  void OnGotPickup(int32_t iAbility) {
    if (!Property(kPickup).Get().Get() || !Character().Get() || !PlayerCtrl().Get()) return;
    // Preset to -1 so that a missing reply is recognised below and no device is looked up with a
    // bad index.
    iplayer = -1;
    HANDLER_ASK(iplayer, PlayerCtrl(), playerctrl::kGetPlayerId);
    if (iplayer < 0) return;
    imetadevice = MetaDeviceOf(*this, iplayer.Get());
    iplayablecharacter = 0;
    HANDLER_ASK(iplayablecharacter, Character(), cr::kGetPlayableType);
    iabilityindex = -1;
    HANDLER_CALL_FOR(iabilityindex, projectlib::kGetAbilityIndex, iplayablecharacter.Get(), iAbility);
    ieffecttextslotindex = EffectTextSlot();
    // The slot number decides the kind of pickup: any slot from 0 up is an ability, and -1 means a
    // collectible.
    if (ieffecttextslotindex >= 0) {
      HANDLER_DO(ShowAbility());
    } else {
      HANDLER_DO(ShowCollectible());
    }
    HANDLER_CALL(projectlib::kSetTextSlotParams, Property(kPickupHelp).Get(), imetadevice.Get());
    // Rewinding first lets a second pickup restart the display from the beginning while the first
    // is still running.
    PropertyOf(Property(kPickup).Get(), kRelPlayPosProperty) = 0.0f;
    HANDLER_SEND(Property(kPickup).Get(), kPlayMessage);
  }
  // The ability's name slot in the project library's table; an ability the
  // table does not hold has none (a collectible).
  int32_t EffectTextSlot() {
    const ScriptList<ScriptList<Ability>> table =
        PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kAbilityListList).Get();
    const int32_t playable = iplayablecharacter.Get(), index = iabilityindex.Get();
    // The index is checked against the count for this hero before the list is touched; -1, the
    // preset in OnGotPickup, also ends here.
    if (index < 0 || index >= projectlib::AbilityCountOf(table, playable)) return -1;
    return static_cast<ScriptList<Ability>>(table[playable])[index]->iEffectTextSlotIndex().Get();
  }
  EntityRef MenuTextSlots() { return PropertyOf(MenuLibVariable(menulib::kMenuCtrl).Get(), menuctrl::kMenuTextSlots).Get(); }
  void SetName(const EntityRef& box, int32_t slot) { PropertyOf(box, kTextSlotIndex) = slot; }
  // Writes the same text into both name boxes: parameter 0 is the ability's name, 1 the number
  // unlocked and 2 the number that can be unlocked.
  void ShowAbility() {
    // Both counts start at 0, so a request without a reply shows 0 rather than an undefined
    // number.
    int32_t unlocked = 0, unlockable = 0;
    const EntityRef gameState = Library(gamestatelib::kGameStateCtrl);
    HANDLER_ASK(unlocked, gameState, gamestatectrl::kGetNumberOfUnlockedAbilities, iplayablecharacter.Get());
    HANDLER_ASK(unlockable, gameState, gamestatectrl::kGetNumberOfUnlockableAbilities, iplayablecharacter.Get());
    for (const H::Property<EntityRef>* name : {&kPickupName, &kPickupName2}) {
      const EntityRef box = Property(*name).Get();
      SetName(box, kAbilityPickupSlot);
      HANDLER_SEND(box, kSetParameterFromTextSlotIndex, MenuTextSlots(), 0, ieffecttextslotindex.Get());
      HANDLER_SEND(box, kSetParameterFromString, 1, Decimal(unlocked).c_str());
      HANDLER_SEND(box, kSetParameterFromString, 2, Decimal(unlockable).c_str());
    }
    HANDLER_CALL(projectlib::kSetTextBoxToAbilityButtons, Property(kPickupButtons).Get(), iplayablecharacter.Get(),
                 iabilityindex.Get(), true);
  }
  // Has no name parameter, so the counts are parameters 0 and 1 here, not 1 and 2 as in
  // ShowAbility.
  void ShowCollectible() {
    // Any hero other than the first gets the second pair of slots.
    const int32_t* slots = iplayablecharacter == kPlayableKorvane ? kKorvaneCollectibleSlots : kBrannockCollectibleSlots;
    ititle = slots[0];
    isubtitle = slots[1];
    int32_t unlocked = 0, unlockable = 0;
    const EntityRef gameState = Library(gamestatelib::kGameStateCtrl);
    HANDLER_ASK(unlocked, gameState, gamestatectrl::kGetNumberOfUnlockedPickups, iplayablecharacter.Get());
    HANDLER_ASK(unlockable, gameState, gamestatectrl::kGetNumberOfUnlockablePickups, iplayablecharacter.Get());
    for (const H::Property<EntityRef>* name : {&kPickupName, &kPickupName2}) {
      const EntityRef box = Property(*name).Get();
      SetName(box, ititle.Get());
      HANDLER_SEND(box, kSetParameterFromString, 0, Decimal(unlocked).c_str());
      HANDLER_SEND(box, kSetParameterFromString, 1, Decimal(unlockable).c_str());
    }
    // The buttons box carries the subtitle in this case, so it is pointed at the menu's text slots
    // before the slot number is set.
    PropertyOf(Property(kPickupButtons).Get(), kTextSlot) = MenuTextSlots();
    SetName(Property(kPickupButtons).Get(), isubtitle.Get());
  }
};

// --- StatePlayerDead: the overlay fills up slowly.
struct StatePlayerDead : H::Block<StatePlayerDead> {
  SCRIPT_LOCAL(float, nopacity);

  int Body() {
    SCRIPT_BEGIN;
    PropertyOf(Property(kUseIcon).Get(), kEnabledProperty) = false;
    PropertyOf(Property(kRageBar).Get(), kEnabledProperty) = false;
    if (Property(kShowHealthBar).Get()) PropertyOf(Property(kHealthBar).Get(), kEnabledProperty) = false;
    // Refreshes the bar's value even though the bar has just been disabled, so it does not keep
    // the amount from before the fatal hit.
    SCRIPT_CALL(kHandleHealthBar);
    while (true) {
      // Starts from whatever opacity the last hit left: from 0.3 the limit of 0.8 is reached after
      // one second. An overlay already above the limit, such as 1.0, drops to 0.8 on the first
      // frame.
      nopacity = PropertyOf(Property(kDamageSprite).Get(), kOpacity).Get() + kDeadOverlayRate * BuiltinValueOf(kTimePassedValue);
      PropertyOf(Property(kDamageSprite).Get(), kOpacity) = nopacity > kDeadOverlayMost ? kDeadOverlayMost : nopacity.Get();
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The way back after death: StateActive enables the bars again and makes the overlay
  // transparent.
  void OnReset() { HANDLER_ENTER_STATE(StateActive); }
};

// --- The root: the handlers of every state.
struct HudRoot : H::Block<HudRoot> {
  EntityRef Me() { return EntityRef(Self()); }
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Hides the icon directly instead of calling SetTriggerUseType, which would overwrite the stored
  // type that the closing handler needs.
  void OnMenuWindowOpened(EntityRef) { PropertyOf(Property(kUseIcon).Get(), kEnabledProperty) = false; }
  void OnMenuWindowClosed(EntityRef, bool tStackEmpty) {
    // Waits until the last window has closed. Applying the stored type again brings the prompt
    // back, or leaves it hidden if the type has become none in the meantime.
    if (tStackEmpty) HANDLER_CALL(kSetTriggerUseType, Property(kTriggerUseType).Get());
  }
  void OnEnterLookatTrigger() { Property(kInLookatTrigger) = true; }
  void OnLeaveLookatTrigger() { Property(kInLookatTrigger) = false; }
  void OnShowTutorial(int32_t iTextIndex, int32_t iPlayer) {
    HANDLER_SEND(Property(kTutorialHud).Get(), playertutotialhud::kShow, iTextIndex, iPlayer);
  }
  void OnHideTutorial() { HANDLER_SEND(Property(kTutorialHud).Get(), playertutotialhud::kHide); }
  void OnIsReconnectVisible(ScriptReply<bool> out) {
    // The node's enabled flag is the whole state of this notice; the two handlers below set it,
    // and nothing else is stored.
    out = PropertyOf(Property(kReconnectControllerHud).Get(), kEnabledProperty).Get();
  }
  void OnShowReconnect() { PropertyOf(Property(kReconnectControllerHud).Get(), kEnabledProperty) = true; }
  void OnHideReconnect() { PropertyOf(Property(kReconnectControllerHud).Get(), kEnabledProperty) = false; }

  // Gives an empty reference when the start node is empty or the request finds nothing, so a
  // missing part shows up as an empty link.
  EntityRef Find(const EntityRef& under, const char* name) {
    EntityRef found;
    if (under.Get()) Ask(found, under, kFindNodeMessage, name);
    return found;
  }
  // Resolves the parts by node name, so renaming a node in the HUD's tree breaks its link here.
  // The links must be in place before a state body or handler uses them.
  void OnInitializeLocal() {
    Property(kDamageSprite) = Find(Me(), "DamageSprite");
    Property(kUseIcon) = Find(Me(), "UseIcon");
    Property(kRageBar) = Find(Me(), "RageSprite");
    Property(kHealthBar) = Find(Me(), "HealthSprite");
    Property(kTutorialHud) = Find(Me(), "TutorialHUD");
    // Searched from the HUD's logical parent, because this notice is not one of the HUD's own
    // children.
    Property(kReconnectControllerHud) = Find(PropertyOf(Me(), kLogicalParentProperty).Get(), "PleaseInsertController");
    Property(kComboBuildupHud) = Find(Me(), "ComboBuildupHUD");
    Property(kPickup) = Find(Me(), "Pickup");
    const EntityRef pickup = Property(kPickup).Get();
    // The four text parts are looked up only below an existing pickup node; without one their
    // links are not touched, and OnGotPickup returns before using them.
    if (pickup.Get()) {
      Property(kPickupName) = Find(pickup, "Name");
      Property(kPickupName2) = Find(pickup, "Name2");
      Property(kPickupButtons) = Find(pickup, "Buttons");
      Property(kPickupHelp) = Find(pickup, "Help");
    }
    // The parts start disabled and are switched on by StateActive, so nothing shows before a
    // character has been set up.
    PropertyOf(Property(kDamageSprite).Get(), kEnabledProperty) = false;
    PropertyOf(Property(kUseIcon).Get(), kEnabledProperty) = false;
    PropertyOf(Property(kRageBar).Get(), kEnabledProperty) = false;
    if (Property(kHealthBar).Get().Get()) PropertyOf(Property(kHealthBar).Get(), kEnabledProperty) = false;
    if (pickup.Get()) {
      HANDLER_SEND(pickup, kStopMessage);
      PropertyOf(pickup, kRelPlayPosProperty) = 0.0f;
    }
    // Registers the HUD as a listener with the menu control, whose window messages drive
    // OnMenuWindowOpened and OnMenuWindowClosed.
    HANDLER_SEND(MenuLibVariable(menulib::kMenuCtrl).Get(), menuctrl::kRegisterListener, Me());
  }
  void OnInitializeExternal() {
    PropertyOf(Me(), kEnabledProperty) = true;
    // The body of StateInactive then disables the node that was just enabled, and the HUD stays so
    // until it is set up.
    HANDLER_ENTER_STATE(StateInactive);
  }
  void OnSetupPlayerHUD(EntityRef _eCharacterRoot) {
    // Stored before the reset is sent, so that StateActive finds the new character from its first
    // frame.
    Property(kCharacterRoot) = _eCharacterRoot;
    HANDLER_SEND(Me(), kReset);
  }
  void OnDeactivatePlayerHUD() {
    // The state itself does not change; the empty link makes the frame loop idle. A later setup
    // message fills the link again and restarts StateActive through the reset.
    Property(kCharacterRoot) = EntityRef();
    PropertyOf(Me(), kEnabledProperty) = false;
  }
};

}  // namespace

}  // namespace playerhud

// The table's order matters: the handlers listed after a state block belong to that state, and the
// numbers beside the entries give their positions. The same reset message is therefore listed
// three times, once under each state.
Script* RegisterPlayerHUDScript(int moduleIndex) {
  using namespace playerhud;
  // These lists declare the functions' script locals by name and type. The C++ functions
  // themselves use ordinary variables, as HandleSounds does with nhealthperc.
  const ScriptLocalDecl kUseLocals[] = {{"iusetextslotindex", "integer"}};
  const ScriptLocalDecl kProgressLocals[] = {{"nfac", "number"}};
  const ScriptLocalDecl kSoundLocals[] = {{"nhealthperc", "number"}};
  return RegisterScriptModule<PlayerHUD>(
      ScriptModuleHeader("PlayerHUD", moduleIndex).Base("Node"),
      {
          RootBlock<HudRoot>(),                                                     // 0
          On<&HudRoot::OnMenuWindowOpened>(menuctrl::kMenuWindowOpened),            // 1
          On<&HudRoot::OnMenuWindowClosed>(menuctrl::kMenuWindowClosed),            // 2
          On<&HudRoot::OnEnterLookatTrigger>(kEnterLookatTrigger),                  // 3
          On<&HudRoot::OnLeaveLookatTrigger>(kLeaveLookatTrigger),                  // 4
          On<&HudRoot::OnShowTutorial>(kShowTutorial),                              // 5
          On<&HudRoot::OnHideTutorial>(kHideTutorial),                              // 6
          On<&HudRoot::OnIsReconnectVisible>(kIsReconnectVisible),                  // 7
          On<&HudRoot::OnShowReconnect>(kShowReconnect),                            // 8
          On<&HudRoot::OnHideReconnect>(kHideReconnect),                            // 9
          StateBlock<StateInactive>("StateInactive", kAccessPrivate),               // 10
          On<&StateInactive::OnReset>(kReset),                                      // 11
          StateBlock<StateActive>("StateActive", kAccessPrivate),                   // 12
          On<&StateActive::OnClear>(kClear),                                        // 13
          On<&StateActive::OnReset>(kReset),                                        // 14
          On<&StateActive::OnShowUse>(kShowUse),                                    // 15
          On<&StateActive::OnHideUse>(kHideUse),                                    // 16
          On<&StateActive::OnDamage>(kDamage),                                      // 17
          On<&StateActive::OnDeath>(kDeath),                                        // 18
          On<&StateActive::OnGotPickup>(kGotPickup),                                // 19
          StateBlock<StatePlayerDead>("StatePlayerDead", kAccessPrivate),           // 20
          On<&StatePlayerDead::OnReset>(kReset),                                    // 21
          Function(kSetTriggerUseType, kUseLocals, kAccessPrivate),                 // 22
          Function(kHandleHealthBar, kAccessPrivate),                               // 23
          Function(kHandleProgressBar, kProgressLocals, kAccessPrivate),            // 24
          Function(kHandleSounds, kSoundLocals, kAccessPrivate),                    // 25
          On<&HudRoot::OnInitializeLocal>(kInitializeLocalMessage),                 // 26
          On<&HudRoot::OnInitializeExternal>(kInitializeExternalMessage),           // 27
          On<&HudRoot::OnSetupPlayerHUD>(kSetupPlayerHUD),                          // 28
          On<&HudRoot::OnDeactivatePlayerHUD>(kDeactivatePlayerHUD),                // 29
      });
}
