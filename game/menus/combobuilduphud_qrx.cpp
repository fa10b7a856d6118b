// ComboBuildupHud (module 75): the row of buttons that shows a player's
// combo chain. Item k of the chain shown last is shown by the button at ring
// index (_iFirstButtonIndex + k) modulo the number of buttons; a chain that
// does not grow the last one pushes the old buttons out (they fall away),
// the rest slide to their new slots, centred on the HUD, and the newest
// pulses. Fade-outs, failures and completed combos use the same ring; the
// completed combo's name goes to the next text shaker.
//
// Without buttons (or text shakers) the rings have no length: every ring
// index is left as it is rather than taken modulo 0.
#include <algorithm>

#include "game/audio/sounddef_qrx.h"
#include "game/characters/charactercombo_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/combobuttonhud_qrx.h"
#include "game/menus/combotextshaker_qrx.h"
#include "game/menus/menuctrl_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace combobuilduphud {

struct ComboBuildupHud : ScriptModule<ComboBuildupHud> {};
using B = ComboBuildupHud;

// Despite its caption this is still read: TakePlayerDevice uses it as the index into the player
// manager's controller list.
const B::Property<int32_t> kPlayerId{"_iPlayerId:integer", nullptr,
                                     "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Depricated - Player ID", 3};
const B::Property<EntityRef> kComboBuildup1{"_eComboBuildup1:entity", nullptr,
                                            "control=entityref|caption=Buildup 01|category=sound", 3};
const B::Property<EntityRef> kComboBuildup2{"_eComboBuildup2:entity", nullptr,
                                            "control=entityref|caption=Buildup 02|category=sound", 3};
const B::Property<EntityRef> kComboFailure1{"_eComboFailure1:entity", nullptr,
                                            "control=entityref|caption=Failure 01|category=sound", 3};
const B::Property<EntityRef> kComboFailure2{"_eComboFailure2:entity", nullptr,
                                            "control=entityref|caption=Failure 02|category=sound", 3};
const B::Property<EntityRef> kComboSuccess{"_eComboSuccess:entity", nullptr,
                                           "control=entityref|caption=Success|category=sound", 3};
// The id the player controller last reported, -1 until a chain has been shown; the input device is
// looked up with it.
const B::Property<int32_t> kPlayerNumber{"_iPlayerNumber:integer", "-1", nullptr, 0};
const B::Property<ScriptList<EntityRef>> kButtonList{"_eButtonList:list(entity)", nullptr, nullptr, 0};
// Position in _eButtonList of the button for item 0 of the shown chain. It moves forward past
// buttons that fall away or fade, and wraps at the end of the list.
const B::Property<int32_t> kFirstButtonIndex{"_iFirstButtonIndex:integer", nullptr, nullptr, 0};
const B::Property<ScriptList<EntityRef>> kTextShakerList{"_eTextShakerList:list(entity)", nullptr, nullptr, 0};
const B::Property<int32_t> kNextTextShakerIndex{"_iNextTextShakerIndex:integer", nullptr, nullptr, 0};
// The chain the buttons stand for now. Its size tells how many ring entries from the first index
// on are in use, so clearing it must go together with moving or resetting that index.
const B::Property<ScriptList<ComboItemStruct>> kLastComboList{"_LastComboList:list(comboitemstruct)", nullptr, nullptr, 0};
// Keeps one completed combo from being celebrated twice. A changed chain, a fade-out or a failure
// empties it, after which the same combo counts again.
const B::Property<EntityRef> kLastCompletedCombo{"_eLastCompletedCombo:entity", nullptr, nullptr, 0};

namespace {

// The HUD receives these messages, except SetParameterFromTextSlotIndex, which it sends to its
// buttons. The failure message is also sent by the HUD to itself.
constexpr ScriptMessage<void(ScriptList<ComboItemStruct>)> kVisualizeComboBuildup{
    "command_visualize_combo_buildup(ComboStructList:list(comboitemstruct))"};
constexpr ScriptMessage<int32_t()> kGetLastFrameComboSize{"command_Get_last_frame_combo_size:integer"};
constexpr ScriptMessage<void()> kFadeOutCombo{"command_fade_out_combo"};
constexpr ScriptMessage<void(float)> kVisualizeFailedCombo{"command_visualize_failed_combo(nVol:number)"};
constexpr ScriptMessage<void(EntityRef)> kVisualizeCompletedCombo{"command_visualize_completed_combo(eCombo:entity)"};
constexpr ScriptMessage<void(EntityRef)> kSoundComboFinishedSoon{"command_sound_combo_finished_soon(eCombo:entity)"};
constexpr ScriptMessage<void(EntityRef, int32_t, int32_t)> kSetParameterFromTextSlotIndex{
    "SetParameterFromTextSlotIndex(entity,integer,integer)"};

// CHARACTER_COMBO_ITEMS, LOGICAL_INPUT_BUTTONS and the other values the HUD names.
const int32_t kItemHeavyUnarmed = 4, kItemHeavy1H = 5, kItemHeavy2H = 6, kItemBullRush = 7, kItemStepAround = 8;
const int32_t kItemDodge = 11, kItemBlock = 12, kItemThrow = 14, kItemKick = 16;
const int32_t kButtonAttack0 = 21, kButtonAttack1 = 22, kButtonAttack2 = 23, kButtonDefend = 28;
const int32_t kMetaDevicePC = 2;
const int32_t kGameEventSceneDeactivated = 3;
// The PC names of the attack and defend buttons in the menu texts.
const int32_t kPCAttack0Slot = 187, kPCAttack1Slot = 188, kPCDefendSlot = 189;
// The build-up volume: 0.4 + 0.15 per item, at most 1; from 4 items the second sound.
const float kVolumeBase = 0.4f, kVolumePerItem = 0.15f;
const int32_t kLongChain = 4;
// The newest button's pulse and the others' slide.
const float kPulseIn = 0.1f, kPulseOut = 0.25f, kPulseFactor = 1.4f, kSlideTime = 0.25f;
// The fade-out's spacing, the failure's stop of the success sound.
const float kFadeTime = 1.0f, kFadeSpacing = 0.025f, kLoudFailure = 0.7f, kSuccessStopFade = 0.3f;
// A completed combo's shake.
const float kShakeMax = 1.9f, kShakeMin = 1.3f, kShakeTime = 0.5f;

struct BuildupFunctions : B::Functions<BuildupFunctions> {
  // Items without a rule of their own fall back to the first attack button. For example, item 5
  // gives 22, item 11 gives 28, item 14 gives 23 and an unlisted item 3 gives 21.
  void MapComboToLogicButton(ScriptReply<int32_t> out, int32_t iCombo) {
    int32_t iretval = kButtonAttack0;
    if (iCombo == kItemHeavyUnarmed || iCombo == kItemHeavy1H || iCombo == kItemHeavy2H) iretval = kButtonAttack1;
    if (iCombo == kItemStepAround || iCombo == kItemDodge || iCombo == kItemBlock) iretval = kButtonDefend;
    if (iCombo == kItemThrow) iretval = kButtonAttack2;
    out = iretval;
  }
};
constexpr ScriptFunctionRef<&BuildupFunctions::MapComboToLogicButton> kMapComboToLogicButton{
    "MapComboToLogicButton(iCombo:integer):integer"};

// The locals also carry values between methods. OnVisualizeComboBuildup sets tkill and ibutton,
// and TakePlayerDevice sets imetadevice and edevicetextslot, before ShowItem runs; ShowItem then
// sets e and ilogicbutton for NameButton. Calling these helpers in another order would use values
// left from an earlier chain.
struct BuildupRoot : B::Block<BuildupRoot> {
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, _forinlistvarindex0_);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, iitem);
  SCRIPT_LOCAL(EntityRef, _esound);
  SCRIPT_LOCAL(float, nvol);
  SCRIPT_LOCAL(bool, tkill);
  SCRIPT_LOCAL(int32_t, ideaditems);
  // The named form gives a second local the script name "i", which the local above already has;
  // C++ needs separate identifiers for them. The fade, failure and shake counters below do the
  // same with the names of the show path.
  SCRIPT_LOCAL_NAMED(int32_t, ibutton, "i");
  SCRIPT_LOCAL(int32_t, ilogicbuttoncount);
  SCRIPT_LOCAL(int32_t, imetadevice);
  SCRIPT_LOCAL(EntityRef, edevicetextslot);
  SCRIPT_LOCAL(int32_t, ilogicbuttonindex);
  SCRIPT_LOCAL(float, nbaseoffset);
  SCRIPT_LOCAL(int32_t, ilogicbutton);
  SCRIPT_LOCAL(int32_t, iindex);
  SCRIPT_LOCAL(Vector, vpos);
  SCRIPT_LOCAL(int32_t, idevicebutton);
  SCRIPT_LOCAL_NAMED(int32_t, ifadecount, "ilogicbuttoncount");
  SCRIPT_LOCAL_NAMED(int32_t, ifadeindex, "ilogicbuttonindex");
  SCRIPT_LOCAL_NAMED(int32_t, ifadering, "iindex");
  SCRIPT_LOCAL_NAMED(int32_t, ifailcount, "ilogicbuttoncount");
  SCRIPT_LOCAL_NAMED(int32_t, ifailindex, "ilogicbuttonindex");
  SCRIPT_LOCAL_NAMED(int32_t, ifailring, "iindex");
  SCRIPT_LOCAL_NAMED(int32_t, ishakecount, "ilogicbuttoncount");
  SCRIPT_LOCAL_NAMED(int32_t, ishakeindex, "ilogicbuttonindex");
  SCRIPT_LOCAL_NAMED(int32_t, ishakering, "iindex");

  EntityRef Me() { return EntityRef(Self()); }
  // The handlers push to and clear the list returned here and expect the property to change, so
  // this has to stay a handle to the property's own list, not a copy.
  ScriptList<EntityRef> Buttons() { return Property(kButtonList).Get(); }
  int32_t ButtonCount() { return Buttons().Size(); }
  ScriptList<ComboItemStruct> Last() { return Property(kLastComboList).Get(); }
  // The ring index steps further by count, modulo the ring's length; a ring
  // without entries keeps its index.
  static int32_t RingStep(int32_t index, int32_t count, int32_t length) {
    // With 6 buttons, index 4 and count 3 give (4 + 3) % 6 = 1.
    return length > 0 ? (index + count) % length : index;
  }
  EntityRef ButtonAt(int32_t k) {
    const int32_t b = ButtonCount();
    // The first index is read at each call, so a loop over k must leave that property alone until
    // it ends.
    return b > 0 ? Buttons()[(Property(kFirstButtonIndex).Get() + k) % b].Get() : EntityRef();
  }

  // The body only waits, in a loop without an end; the work happens in the message handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { Property(kPlayerNumber) = -1; }
  void OnInitializeExternal() {
    const EntityRef events = PropertyOf(GameEventLib::GetLibraryEntity(), gameeventlib::kGameEventCtrl).Get();
    HANDLER_SEND(events, gameeventctrl::kRegisterGameEventListener, kGameEventSceneDeactivated, Me());
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId != kGameEventSceneDeactivated) return;
    // With the list empty and the index back at 0, the next chain counts as a new one and starts
    // at the first button. The loop resets the whole ring, not just the buttons in use, because
    // earlier chains may have left others falling or fading.
    Last().Clear();
    for (_forinlistvarindex0_ = 0; _forinlistvarindex0_ < ButtonCount(); _forinlistvarindex0_ = _forinlistvarindex0_ + 1) {
      e = Buttons()[_forinlistvarindex0_.Get()].Get();
      HANDLER_SEND(e.Get(), combobuttonhud::kReinit);
    }
    Property(kFirstButtonIndex) = 0;
  }
  void OnAddButton(EntityRef eButton) { Buttons().PushBack(eButton); }
  void OnAddTextShaker(EntityRef eShaker) { Property(kTextShakerList).Get().PushBack(eShaker); }
  void OnGetLastFrameComboSize(ScriptReply<int32_t> out) { out = Last().Size(); }

  void OnVisualizeComboBuildup(ScriptList<ComboItemStruct> ComboStructList) {
    // A kick or bull rush anywhere in the new chain ends the display. The failure handler works on
    // the chain shown last, as the new one has not been stored yet. Volume 0 also stays below the
    // threshold at which that handler stops the success sound.
    for (i = 0; i < ComboStructList.Size(); i = i + 1) {
      iitem = ComboStructList[i.Get()]->iComboItem().Get();
      if (iitem == kItemKick || iitem == kItemBullRush) {
        HANDLER_SEND(Me(), kVisualizeFailedCombo, 0.0f);
        return;
      }
    }
    // An unchanged chain must not replay the sound or restart the pulse. The check for buttons
    // also protects ShowItem, which takes an index modulo the button count without a test of its
    // own.
    if (!ComboStructList.NotEqual(Last()) || ButtonCount() == 0) return;
    const int32_t n = ComboStructList.Size(), m = Last().Size(), b = ButtonCount();
    _esound = n >= kLongChain ? Property(kComboBuildup2).Get() : Property(kComboBuildup1).Get();
    // A single item makes no sound. Two items play at 0.4 + 0.15 * 2 = 0.7, three at 0.85, and
    // from four on the volume stays at 1.
    if (_esound.Get().Get() && n > 1) {
      nvol = std::min(1.0f, kVolumeBase + kVolumePerItem * static_cast<float>(n));
      HANDLER_SEND(_esound.Get(), sounddef::kPlayPosVolume, Vector(0.0f, 0.0f, 0.0f), nvol.Get());
    }
    Property(kLastCompletedCombo) = EntityRef();
    tkill = false;
    // A chain that did not grow keeps n - 1 old buttons and gains one new one, so m - n + 1 of the
    // oldest must go. With m = 3 and n = 3 one button falls, two slide on and the third slot goes
    // to the newest item. With m = 3 and n = 2 two fall and one stays.
    if (m >= n) {
      for (ideaditems = 0; ideaditems < m - n + 1; ideaditems = ideaditems + 1) {
        HANDLER_SEND(Buttons()[Property(kFirstButtonIndex).Get()].Get(), combobuttonhud::kFallAway);
        // Stepping inside the loop makes each pass drop the next oldest button, and leaves the
        // index at the first survivor, which becomes item 0.
        Property(kFirstButtonIndex) = RingStep(Property(kFirstButtonIndex).Get(), 1, b);
      }
      tkill = true;
    }
    // Stored before the early return, so that a one-item chain is remembered although no button is
    // shown for it. The old size m had to be read before this point.
    Property(kLastComboList) = ComboStructList;
    if (n <= 1) return;
    // Needed before the loop, because NameButton reads the device and its text slots. As it runs
    // for each chain that gets shown, a change of device appears with the next chain.
    HANDLER_DO(TakePlayerDevice());
    const float h = PropertyOf(Me(), kSpriteSizeProperty).Get().y;
    nbaseoffset = -(static_cast<float>(n) * 0.5f * h);
    for (ibutton = 0; ibutton < n; ibutton = ibutton + 1) {
      HANDLER_DO(ShowItem(ComboStructList, n, h));
    }
  }
  // The player's input device and the text box with its button names.
  void TakePlayerDevice() {
    const EntityRef manager = PropertyOf(PlayerLib::GetLibraryEntity(), playerlib::kPlayerManager).Get();
    const EntityRef player = PropertyOf(manager, playermanager::kPlayerCtrlList).Get()[Property(kPlayerId).Get()].Get();
    // Starting from the stored number means the property is written only when the controller
    // reports a different id.
    int32_t id = Property(kPlayerNumber).Get();
    HANDLER_ASK(id, player, playerctrl::kGetPlayerId);
    if (id != Property(kPlayerNumber).Get()) {
      HANDLER_ASK(id, player, playerctrl::kGetPlayerId);
      Property(kPlayerNumber) = id;
    }
    const EntityRef input = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get();
    imetadevice = -1;
    HANDLER_ASK(imetadevice, input, inputctrl::kGetMetaDeviceForPlayer, Property(kPlayerNumber).Get());
    edevicetextslot = EntityRef();
    HANDLER_CALL_FOR(edevicetextslot, projectlib::kGetMetaDeviceTextSlot, imetadevice.Get());
  }
  void ShowItem(ScriptList<ComboItemStruct> list, int32_t n, float h) {
    const int32_t k = ibutton.Get();
    HANDLER_CALL_FOR(ilogicbutton, kMapComboToLogicButton, list[k]->iComboItem().Get());
    // Item k takes the button k places after the ring's start, so a surviving button keeps its
    // place in the ring while its slot on screen changes.
    iindex = (Property(kFirstButtonIndex).Get() + k) % ButtonCount();
    e = Buttons()[iindex.Get()].Get();
    // Slots lie h apart, starting half the row's length left of the centre. With n = 4 and h = 10
    // the x values are -20, -10, 0 and 10.
    vpos = Vector(static_cast<float>(k) * h - static_cast<float>(n) * 0.5f * h, 0.0f, 1.0f);
    bool dropping = false;
    // The ring may have come round to a button that is still falling from an earlier chain. Its
    // drop is ended before it is shown and moved, so that the two movements do not compete.
    HANDLER_ASK(dropping, e.Get(), combobuttonhud::kIsDropping);
    if (dropping) HANDLER_SEND(e.Get(), combobuttonhud::kStopDropping);
    HANDLER_DO(NameButton());
    HANDLER_SEND(e.Get(), combobuttonhud::kShow);
    // The newest item is put straight into its slot with zero move time and draws the eye by
    // pulsing, while the older ones slide.
    if (k == n - 1) {
      HANDLER_SEND(e.Get(), combobuttonhud::kSafetyClear);
      HANDLER_SEND(e.Get(), combobuttonhud::kPulsate, kPulseIn, kPulseOut, kPulseFactor, 0.0f);
      HANDLER_SEND(e.Get(), combobuttonhud::kMoveTo, vpos.Get(), 0.0f, 0.0f);
    } else if (n < 3 && !tkill.Get()) {
      HANDLER_SEND(e.Get(), combobuttonhud::kMoveTo, Vector(0.0f, 0.0f, 0.0f), 0.0f, 0.0f);
      HANDLER_SEND(e.Get(), combobuttonhud::kMoveTo, vpos.Get(), kSlideTime, 0.0f);
    } else {
      HANDLER_SEND(e.Get(), combobuttonhud::kMoveTo, vpos.Get(), kSlideTime, 0.0f);
    }
  }
  // The button's text parameter 1 names the button of the player's device:
  // for the keyboard the attack and defend buttons from the menu texts,
  // every other from the device's text slots (entry b + 1 names button b).
  void NameButton() {
    // A button that is not a TextBox is still shown and moved, just without a device button name.
    bool isText = false;
    HANDLER_ASK(isText, e.Get(), kIsOfTypeMessage, "TextBox");
    if (!isText) return;
    const int32_t logic = ilogicbutton.Get();
    if (imetadevice == kMetaDevicePC && (logic == kButtonAttack0 || logic == kButtonAttack1 || logic == kButtonDefend)) {
      const int32_t slot = logic == kButtonAttack0 ? kPCAttack0Slot : logic == kButtonAttack1 ? kPCAttack1Slot : kPCDefendSlot;
      const EntityRef menuTexts = PropertyOf(MenuLibVariable(menulib::kMenuCtrl).Get(), menuctrl::kMenuTextSlots).Get();
      HANDLER_SEND(e.Get(), kSetParameterFromTextSlotIndex, menuTexts, 1, slot);
      return;
    }
    const EntityRef input = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get();
    // If the id stays at -1, entry 0 of the text slots is used; a device button 5 reads entry 6.
    idevicebutton = -1;
    HANDLER_ASK(idevicebutton, input, inputctrl::kGetDeviceButtonId, imetadevice.Get(), logic);
    HANDLER_SEND(e.Get(), kSetParameterFromTextSlotIndex, edevicetextslot.Get(), 1, idevicebutton.Get() + 1);
  }

  void OnFadeOutCombo() {
    Property(kLastCompletedCombo) = EntityRef();
    // The count is kept in a local because it is needed for the loop, the sound and the ring step,
    // and the list is emptied at the end.
    ifadecount = Last().Size();
    for (ifadeindex = 0; ifadeindex < ifadecount; ifadeindex = ifadeindex + 1) {
      // Each button starts 0.025 later than the one before, so a chain of four begins fading at 0,
      // 0.025, 0.05 and 0.075, oldest first.
      HANDLER_SEND(ButtonAt(ifadeindex.Get()), combobuttonhud::kFadeOut, kFadeTime,
                   static_cast<float>(ifadeindex.Get()) * kFadeSpacing);
    }
    if (Property(kComboFailure1).Get().Get() && ifadecount > 0) HANDLER_SEND(Property(kComboFailure1).Get(), sounddef::kPlay);
    // Moving past the faded buttons lets the next chain begin on the ones after them, so the fade
    // can finish undisturbed while the ring has enough buttons. It must follow the loop, since
    // ButtonAt counts from this index, and come before the clear.
    Property(kFirstButtonIndex) = RingStep(Property(kFirstButtonIndex).Get(), ifadecount.Get(), ButtonCount());
    Last().Clear();
  }
  // nVol has two uses: it is the volume of the failure sound, and above 0.7 it also marks a
  // failure strong enough to cut off a success sound that is still playing.
  void OnVisualizeFailedCombo(float nVol) {
    Property(kLastCompletedCombo) = EntityRef();
    ifailcount = Last().Size();
    for (ifailindex = 0; ifailindex < ifailcount; ifailindex = ifailindex + 1) {
      HANDLER_SEND(ButtonAt(ifailindex.Get()), combobuttonhud::kFallAway);
    }
    // A chain of one item fails silently, in keeping with its not having been shown; the
    // fade-out's sound needs only one item.
    if (Property(kComboFailure2).Get().Get() && ifailcount > 1) {
      HANDLER_SEND(Property(kComboFailure2).Get(), sounddef::kPlayPosVolume, Vector(0.0f, 0.0f, 0.0f), nVol);
    }
    const EntityRef success = Property(kComboSuccess).Get();
    if (success.Get() && nVol > kLoudFailure) {
      bool playing = false;
      HANDLER_ASK(playing, success, sounddef::kIsPlaying);
      if (playing) HANDLER_SEND(success, sounddef::kStop, kSuccessStopFade);
    }
    Property(kFirstButtonIndex) = RingStep(Property(kFirstButtonIndex).Get(), ifailcount.Get(), ButtonCount());
    Last().Clear();
  }
  void OnVisualizeCompletedCombo(EntityRef eCombo) {
    bool shown = false;
    HANDLER_ASK(shown, eCombo, charactercombo::kIsShown);
    // Both tests come before the property is written, so a combo that is not to be shown does not
    // replace the remembered one.
    if (eCombo.Get() == Property(kLastCompletedCombo).Get().Get() || !shown) return;
    Property(kLastCompletedCombo) = eCombo;
    const int32_t c = PropertyOf(eCombo, charactercombostring::kComboItemStructList).Get().Size();
    const int32_t m = Last().Size();
    // The completed combo is taken to be the tail of the chain. With 3 combo items and 5 shown,
    // items 2, 3 and 4 shake. The minimum keeps the start from going below 0 when the combo is
    // longer than the chain.
    ishakecount = std::min(c, m);
    for (ishakeindex = m - ishakecount.Get(); ishakeindex < m; ishakeindex = ishakeindex + 1) {
      HANDLER_SEND(ButtonAt(ishakeindex.Get()), combobuttonhud::kRandomShake, kShakeMax, kShakeMin, kShakeTime, 0.0f);
    }
    const ScriptList<EntityRef> shakers = Property(kTextShakerList).Get();
    if (shakers.Size() == 0) return;
    // Shakers take turns, so a combo's name can still be on screen when the next one appears. With
    // three of them the order is 0, 1, 2, 0.
    ishakering = Property(kNextTextShakerIndex).Get();
    HANDLER_SEND(shakers[ishakering.Get()].Get(), combotextshaker::kComboShown, eCombo);
    Property(kNextTextShakerIndex) = RingStep(ishakering.Get(), 1, shakers.Size());
  }
  // Does not record the combo as completed; if it did, OnVisualizeCompletedCombo would take the
  // later message for a repeat and skip the shake and the name.
  void OnSoundComboFinishedSoon(EntityRef eCombo) {
    bool shown = false;
    HANDLER_ASK(shown, eCombo, charactercombo::kIsShown);
    const EntityRef success = Property(kComboSuccess).Get();
    if (eCombo.Get() == Property(kLastCompletedCombo).Get().Get() || !shown || !success.Get()) return;
    // Only combos of three or more items get the success sound.
    if (PropertyOf(eCombo, charactercombostring::kComboItemStructList).Get().Size() > 2) HANDLER_SEND(success, sounddef::kPlay);
  }
};

}  // namespace

}  // namespace combobuilduphud

Script* RegisterComboBuildupHudScript(int moduleIndex) {
  using namespace combobuilduphud;
  const ScriptLocalDecl kMapLocals[] = {{"iretval", "integer"}};
  // Buttons and text shakers join through the add messages declared in their own modules' headers.
  // Without entries 10 and 11 both rings would stay empty, and OnVisualizeComboBuildup would
  // return before showing anything.
  return RegisterScriptModule<ComboBuildupHud>(
      ScriptModuleHeader("ComboBuildupHud", moduleIndex).Base("TextBox"),
      {
          RootBlock<BuildupRoot>(),                                                  // 0
          On<&BuildupRoot::OnInitializeLocal>(kInitializeLocalMessage),              // 1
          On<&BuildupRoot::OnInitializeExternal>(kInitializeExternalMessage),        // 2
          On<&BuildupRoot::OnGameEvent>(gameeventctrl::kGameEvent),                  // 3
          On<&BuildupRoot::OnVisualizeComboBuildup>(kVisualizeComboBuildup),         // 4
          On<&BuildupRoot::OnGetLastFrameComboSize>(kGetLastFrameComboSize),         // 5
          On<&BuildupRoot::OnFadeOutCombo>(kFadeOutCombo),                           // 6
          On<&BuildupRoot::OnVisualizeFailedCombo>(kVisualizeFailedCombo),           // 7
          On<&BuildupRoot::OnVisualizeCompletedCombo>(kVisualizeCompletedCombo),     // 8
          On<&BuildupRoot::OnSoundComboFinishedSoon>(kSoundComboFinishedSoon),       // 9
          On<&BuildupRoot::OnAddButton>(combobuttonhud::kAddButton),                 // 10
          On<&BuildupRoot::OnAddTextShaker>(combotextshaker::kAddTextShaker),        // 11
          Function(kMapComboToLogicButton, kMapLocals, kAccessPrivate),              // 12
      });
}
