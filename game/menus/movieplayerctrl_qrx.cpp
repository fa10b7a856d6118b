// MoviePlayerCtrl (module 159). A sequence runs in StateActive: the controller
// itself plays first, then each movie its continue link names. A skip is
// always allowed onto a next movie of the chain (unless the skip ends the
// chain); only the last step waits for command_allow_skipping. The notice
// and the prompt run on the real frame time, like the movie itself.
#include "game/menus/movieplayerctrl_qrx.h"

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/menus/menulib_qrx.h"
#include "game/menus/subtitlehud_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace movieplayerctrl {

using C = MoviePlayerCtrl;

const C::Property<EntityRef> kContinueLink{"m_eContinueLink:entity", nullptr, "control=entityref|caption=Auto continue movie",
                                           3};
// When true, a skip ends the whole chain instead of moving to the next movie, and it then has to
// wait for tallowskipping even if a next movie is linked. Body reads it from this controller, not
// from the movie that is playing.
const C::Property<bool> kSkipLink{"m_tSkipLink:truth", "false", "control=truth|caption=Skip skips link?", 3};
// Text slot that StepNotice puts on the notification box while a skip is still refused; kSkipIndex
// is the slot StepPrompt uses once skipping is possible.
const C::Property<int32_t> kLoadingIndex{"_iLoadingIndex:integer", "228", "control=string|caption=Loading text index", 3};
const C::Property<int32_t> kSkipIndex{"_iSkipIndex:integer", "229", "control=string|caption=Skip text index", 3};
const C::Property<bool> kStartMovieButton{"_bStartMovieButton:truth", nullptr,
                                          "control=button|name=play|msg=button_cutscene_play|caption=", 3};
const C::Property<bool> kStopMovieButton{"_bStopMovieButton:truth", nullptr,
                                         "control=button|name=stop|msg=button_cutscene_done|caption=", 3};

namespace {

// Optional: Body checks it for null before it touches the box, and without one the movies play and
// skip with no text shown.
const ScriptNamedProperty<EntityRef> kNotificationTextBox{"notificationTextBox:entity"};
const ScriptNamedProperty<bool> kPlayingProperty{"playing:truth"};
const ScriptNamedProperty<float> kVolumeProperty{"volume:number"};
const ScriptNamedProperty<float> kOpacityProperty{"opacity:number"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
constexpr ScriptMessage<void()> kLink{"command_link"};
constexpr ScriptMessage<void()> kStartMovie{"command_start_movie"};
constexpr ScriptMessage<void()> kButtonCutscenePlay{"button_cutscene_play"};
constexpr ScriptMessage<void()> kButtonCutsceneDone{"button_cutscene_done"};
// The players a chain may hold: MoviePlayer, and the engine's sound players.
constexpr ScriptMessage<void()> kAllocate{"Allocate"};
constexpr ScriptMessage<void()> kStopMovie{"Stop"};
constexpr ScriptMessage<void(bool)> kPauseMovie{"Pause(paused:truth)"};
constexpr ScriptMessage<void(bool)> kPauseSound{"pause(truth)"};
constexpr ScriptMessage<void()> kDeallocateSound{"deallocate"};
const char* const kMoviePlayerType = "MoviePlayer";
const char* const kSoundStreamPlayerType = "SoundStreamPlayer";
const char* const kSoundControllerType = "SoundController";

// The skip input: device buttons of the PC meta device and the logical
// menu select.
const int32_t kMetaDevicePC = 2;
const int32_t kMouseButtonLeft = 257;
const int32_t kKeyEscape = 1;
const int32_t kKeySpace = 57;
const int32_t kMenuSelect = 2;

EntityRef InputControl() {
  return CellPropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetIndex()).Get();
}

}  // namespace

// The cube is taken at every level, so with 0.5 on the root its children get 0.125 and their
// children about 0.002. Values 0 and 1 stay the same at every depth, so the tree is evenly hidden
// or evenly full at the two ends of a fade.
struct Functions : C::Functions<Functions> {
  // Each level down gets the cube of its parent's opacity.
  void SetOpacityRecursive(EntityRef eNode, float nOpac) {
    PropertyOf(eNode, kOpacityProperty) = nOpac;
    for (EntityRef e = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); e.Get();
         e = PropertyOf(e, kNextLogicalSiblingProperty).Get()) {
      SetOpacityRecursive(e, nOpac * nOpac * nOpac);
      if (Abandoned()) return;
    }
  }
  // Only nodes of type TextBox get the slot, but the walk goes down through the other nodes too,
  // so a text box nested in a plain container is still reached.
  void SetTextslotRecursive(EntityRef eNode, int32_t iTextSlot) {
    bool textBox = false;
    HANDLER_ASK(textBox, eNode, kIsOfTypeMessage, "TextBox");
    if (textBox) PropertyOf(eNode, kTextSlotIndex) = iTextSlot;
    for (EntityRef e = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); e.Get();
         e = PropertyOf(e, kNextLogicalSiblingProperty).Get()) {
      SetTextslotRecursive(e, iTextSlot);
      if (Abandoned()) return;
    }
  }
};
constexpr ScriptFunctionRef<&Functions::SetOpacityRecursive> kSetOpacityRecursive{
    "SetOpacityRecursive(eNode:entity,nOpac:number)"};
constexpr ScriptFunctionRef<&Functions::SetTextslotRecursive> kSetTextslotRecursive{
    "SetTextslotRecursive(eNode:entity,iTextSlot:integer)"};
// Shared by both recursive functions in the registration, since each declares just the one local
// e.
const ScriptLocalDecl kRecursiveLocals[] = {{"e", "entity"}};

namespace {

// The movie player of the chain paused while the platform's overlay shows.
struct StatePaused : C::Block<StatePaused> {
  SCRIPT_ARG(EntityRef, eMoviePlayer);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_DO(Pause(true));
    while (MenuLibConsoleUiVisible().Get()) SCRIPT_WAIT_FRAME();
    SCRIPT_END;
  }
  // A player of neither type, such as a SoundController, gets no pause message and is left as it
  // is.
  void Pause(bool paused) {
    const EntityRef player = eMoviePlayer.Get();
    if (IsA(player, kMoviePlayerType)) {
      Send(player, kPauseMovie, paused);
    } else if (IsA(player, kSoundStreamPlayerType)) {
      Send(player, kPauseSound, paused);
    }
  }
  bool IsA(const EntityRef& e, const char* type) {
    bool is = false;
    if (e.Get()) Ask(is, e, kIsOfTypeMessage, type);
    return is;
  }
  // Resuming here and not at the end of Body ties it to leaving the state, however that comes
  // about.
  void OnExit() { Pause(false); }
};

// Body only sleeps; the work is in the handlers. kPlay is handled in this state and not in
// StateActive, so a second play request does not restart a running sequence.
struct StateIdle : C::Block<StateIdle> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnIsPlaying(ScriptReply<bool> out) { out = false; }
  void OnPlay();
};

// The locals last for the whole chain, not for one movie: Body sets them once before its loop, so
// a ban on skipping or an earlier refused try carries over to the next movie.
struct StateActive : C::Block<StateActive> {
  SCRIPT_LOCAL(float, nmastervol);
  SCRIPT_LOCAL(EntityRef, emovieplayer);
  SCRIPT_LOCAL(bool, tallowskipping);
  SCRIPT_LOCAL(bool, tskippingtried);
  SCRIPT_LOCAL(float, nskiptimer);
  SCRIPT_LOCAL(bool, tforcebuttonpressed);
  SCRIPT_LOCAL(bool, tfadenotification);
  SCRIPT_LOCAL(float, nfadetime);
  SCRIPT_LOCAL(bool, tbuttonpressed);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_CALL(scenectrllib::kLockMenuInput, true);
    // The sound controller's volume has to be read before it is set to zero below, as this local
    // is the only copy from which the end of Body restores it.
    nmastervol = 0.0f;
    SCRIPT_ASK(nmastervol, soundlib::SoundCtrlEntity(), soundctrl::kGetMasterVolume);
    SCRIPT_SEND(soundlib::SoundCtrlEntity(), soundctrl::kSetMasterVolume, 0.0f);
    SCRIPT_DO(HaltSubtitleBox());
    nskiptimer = 0.0f;
    nfadetime = 0.0f;
    // Must be set before kStartMovie is sent, because OnStartMovie works on whatever emovieplayer
    // holds.
    emovieplayer = EntityRef(Self());
    tallowskipping = true;
    tskippingtried = false;
    tforcebuttonpressed = false;
    tfadenotification = false;
    if (Notice().Get()) {
      PropertyOf(Notice(), kOpacityProperty) = 0.0f;
      PropertyOf(Notice(), kEnabledProperty) = false;
    }
    SCRIPT_SEND(EntityRef(Self()), kStartMovie);
    // Gives the player a frame after its start; without it the loop would test Playing in the same
    // frame and could take the movie for finished.
    SCRIPT_WAIT_FRAME();
    // The loop ends when emovieplayer becomes null, either because OnLink found no next movie or
    // because a skip with kSkipLink cleared it.
    while (emovieplayer.Get().Get()) {
      if (MenuLibConsoleUiVisible().Get()) SCRIPT_CALL_LATENT(StatePaused, emovieplayer.Get());
      // A finished movie is stopped before the link is followed: OnStop frees the current
      // emovieplayer, and OnLink overwrites it.
      if (!Playing(emovieplayer.Get())) {
        SCRIPT_SEND(EntityRef(Self()), kStop);
        SCRIPT_SEND(EntityRef(Self()), kLink);
      }
      // StepNotice can request a press itself, which lets a refused skip go through later without
      // the player pressing again.
      tbuttonpressed = tforcebuttonpressed.Get() || SkipPressed();
      if (tbuttonpressed.Get()) {
        tforcebuttonpressed = false;
        // With tallowskipping false, a linked movie and kSkipLink false, the skip still goes on to
        // the next movie. If kSkipLink is true or there is no link, the press falls through to the
        // notice.
        if (tallowskipping.Get() || (ContinueLinkOf(emovieplayer.Get()).Get() && !Property(kSkipLink).Get())) {
          SCRIPT_SEND(EntityRef(Self()), kStop);
          if (!Property(kSkipLink).Get()) {
            SCRIPT_SEND(EntityRef(Self()), kLink);
          } else {
            // Leaves the loop without going through OnLink, so the remaining movies are not
            // started.
            emovieplayer = EntityRef();
          }
        } else if (Notice().Get() && !tfadenotification.Get()) {
          PropertyOf(Notice(), kOpacityProperty) = 0.0f;
          nfadetime = 0.0f;
          tfadenotification = true;
        }
      }
      // The notice goes before the prompt, as both drive the same box. The prompt needs an earlier
      // refused try: when the notice ran out while skipping was barred, the prompt appears once it
      // is allowed.
      if (Notice().Get()) {
        if (tfadenotification.Get()) {
          SCRIPT_DO(StepNotice());
        } else if (tallowskipping.Get() && tskippingtried.Get()) {
          SCRIPT_DO(StepPrompt());
        }
      }
      SCRIPT_WAIT_FRAME();
    }
    // The end of the sequence: everything as before it.
    SCRIPT_DO(RestoreSubtitleBox());
    SCRIPT_SEND(soundlib::SoundCtrlEntity(), soundctrl::kSetMasterVolume, nmastervol.Get());
    SCRIPT_CALL(scenectrllib::kLockMenuInput, false);
    // Sent after volume, menu input and subtitle box have been restored, so that listeners are
    // told of the end when those steps are behind.
    SCRIPT_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kBroadcastGameEvent, kGameEventCutsceneDone, EntityRef(Self()), 0,
                0.0f, EntityRef());
    SCRIPT_ENTER_STATE(StateIdle);
    SCRIPT_END;
  }
  // The sequence may end while the notice or the prompt is still on screen, so the box is hidden
  // on the way out.
  void OnExit() {
    if (Notice().Get()) PropertyOf(Notice(), kEnabledProperty) = false;
  }

  EntityRef Notice() { return PropertyOf(Self(), kNotificationTextBox).Get(); }
  bool IsA(const EntityRef& e, const char* type) {
    bool is = false;
    if (e.Get()) Ask(is, e, kIsOfTypeMessage, type);
    return is;
  }
  // A chain member's next movie; only a movie player control has one.
  EntityRef ContinueLinkOf(const EntityRef& player) { return PropertyOf(player, kContinueLink).Get(); }
  // Movies show their state in a property, sound players have to be asked. Null or another type
  // counts as not playing, which makes Body move on along the chain instead of waiting forever.
  bool Playing(const EntityRef& player) {
    if (IsA(player, kMoviePlayerType)) return PropertyOf(player, kPlayingProperty).Get();
    bool playing = false;
    if (IsA(player, kSoundControllerType) || IsA(player, kSoundStreamPlayerType)) Ask(playing, player, kIsPlayingNowMessage);
    return playing;
  }
  bool DevicePressed(int32_t button) {
    bool pressed = false;
    Ask(pressed, InputControl(), inputctrl::kIsDeviceButtonPressed, kMetaDevicePC, button);
    return pressed;
  }
  bool SkipPressed() {
    bool select = false;
    Ask(select, InputControl(), inputctrl::kIsButtonPressed, kMenuSelect);
    return DevicePressed(kMouseButtonLeft) || DevicePressed(kKeyEscape) || DevicePressed(kKeySpace) || select;
  }
  // Stops the box's own script for the length of the sequence and shows the box only if the
  // subtitle setting is on; with no answer, subtitles stays false and the box is hidden.
  void HaltSubtitleBox() {
    const EntityRef box = PlayerLibSubtitleBox();
    PropertyOf(box, kRunScriptProperty) = false;
    bool subtitles = false;
    Ask(subtitles, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetSubtitles);
    PropertyOf(box, kEnabledProperty) = subtitles;
  }
  // Sets both flags to true, as HaltSubtitleBox keeps no earlier values, and clears the text left
  // over from the movie.
  void RestoreSubtitleBox() {
    const EntityRef box = PlayerLibSubtitleBox();
    PropertyOf(box, kRunScriptProperty) = true;
    PropertyOf(box, kEnabledProperty) = true;
    Send(box, subtitlehud::kClear);
  }
  // The not-yet-allowed notice: in over 1/2, full for 1/2, out over 1 s
  // (five times as fast once skipping is allowed); at its end an allowed
  // skip happens in the next frame.
  void StepNotice() {
    const EntityRef box = Notice();
    PropertyOf(box, kEnabledProperty) = true;
    // Remembers the refused try beyond the end of the notice, which is what lets StepPrompt take
    // over later.
    tskippingtried = true;
    HANDLER_CALL(kSetTextslotRecursive, box, Property(kLoadingIndex).Get());
    const float passed = BuiltinValueOf(kRealTimePassedValue);
    // The timer runs at 2 per second, so its 4 units take 2 s; once skipping is allowed it runs at
    // 5 per second. If permission comes at 2.0, the rest takes 0.4 s instead of 1 s.
    nfadetime = nfadetime.Get() + 2.0f * passed + (tallowskipping.Get() ? 3.0f * passed : 0.0f);
    const float t = nfadetime.Get();
    if (t < 1.0f) {
      HANDLER_CALL(kSetOpacityRecursive, box, t);
    } else if (t < 2.0f) {
      HANDLER_CALL(kSetOpacityRecursive, box, 1.0f);
    } else if (t < 4.0f) {
      HANDLER_CALL(kSetOpacityRecursive, box, 1.0f - (t - 2.0f) / 2.0f);
    } else {
      PropertyOf(box, kEnabledProperty) = false;
      tfadenotification = false;
      // Clearing tskippingtried keeps the prompt from flashing up before the forced press is read.
      // If skipping is still barred, the flag stays set and the prompt can follow.
      if (tallowskipping.Get()) {
        tskippingtried = false;
        tforcebuttonpressed = true;
      }
    }
  }
  // The skip prompt pulses between 0.5 and 1: up in 1/6 s, held 1/3 s,
  // down in 1/3 s.
  void StepPrompt() {
    const EntityRef box = Notice();
    PropertyOf(box, kEnabledProperty) = true;
    const float opacity = PropertyOf(box, kOpacityProperty).Get();
    // Starts the pulse from the box's present opacity, so there is no jump: on the rising part
    // timer and opacity are equal, and an opacity of 0.4 continues at 0.4.
    if (nskiptimer.Get() == 0.0f && opacity > 0.0f) nskiptimer = opacity;
    nskiptimer = nskiptimer.Get() + 3.0f * BuiltinValueOf(kRealTimePassedValue);
    // Below 0.5 the timer is left alone, so the first fade-in from zero happens once. The curve
    // gives 0.5 at both bounds, at 0.5 directly and at 3.0 as 1 - 1/2, so the wrap is not visible.
    if (nskiptimer.Get() > 0.5f) {
      float wrapped = nskiptimer.Get();
      HANDLER_CALL_FOR(wrapped, mathlib::kfmod, nskiptimer.Get(), 0.5f, 3.0f);
      nskiptimer = wrapped;
    }
    const float v = nskiptimer.Get();
    if (v < 1.0f) {
      HANDLER_CALL(kSetOpacityRecursive, box, v);
    } else if (v < 2.0f) {
      HANDLER_CALL(kSetOpacityRecursive, box, 1.0f);
    } else if (v < 3.0f) {
      HANDLER_CALL(kSetOpacityRecursive, box, 1.0f - (v - 2.0f) / 2.0f);
    }
    HANDLER_CALL(kSetTextslotRecursive, box, Property(kSkipIndex).Get());
  }

  // True for the whole sequence, including the frames between two movies.
  void OnIsPlaying(ScriptReply<bool> out) { out = true; }
  // Frees the player by the message its type understands; a SoundController is only stopped.
  // emovieplayer stays set, so a kStop from elsewhere does not end the chain: the loop links
  // onward once Playing is false.
  void OnStop() {
    const EntityRef player = emovieplayer.Get();
    HANDLER_SEND(player, kStopMovie);
    if (IsA(player, kMoviePlayerType)) {
      HANDLER_SEND(player, kDeAllocateMessage);
    } else if (IsA(player, kSoundStreamPlayerType)) {
      HANDLER_SEND(player, kDeallocateSound);
    }
  }
  // Reads the link from the movie that just ended, then starts the new one; a null link is stored
  // as well, and that ends Body's loop.
  void OnLink() {
    emovieplayer = ContinueLinkOf(emovieplayer.Get());
    if (emovieplayer.Get().Get()) HANDLER_SEND(EntityRef(Self()), kStartMovie);
  }
  void OnStartMovie() {
    const EntityRef player = emovieplayer.Get();
    // Comes from the game state's master volume, not from the sound controller, whose volume Body
    // has set to zero for the sequence.
    float volume = 1.0f;
    HANDLER_ASK(volume, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetMasterVolume);
    PropertyOf(player, kVolumeProperty) = volume;
    // Other player types get only their volume here; allocation and the play request are for
    // movies.
    if (!IsA(player, kMoviePlayerType)) return;
    HANDLER_SEND(player, kAllocate);
    bool started = false;
    HANDLER_ASK(started, player, kPlayMovieMessage);
    // A failed start still goes through OnStop, so that what kAllocate set up is given back.
    if (!started) HANDLER_SEND(EntityRef(Self()), kStop);
  }
  // Body sets the flag to true when the sequence begins, so a ban has to arrive after that.
  // Permission given during the notice speeds up its fade.
  void OnAllowSkipping(bool tAllow) { tallowskipping = tAllow; }
};

void StateIdle::OnPlay() { HANDLER_ENTER_STATE(StateActive); }

// The two buttons only forward to the controller's own messages, so the current state decides:
// play acts in StateIdle, stop in StateActive.
struct Root : C::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateIdle); }
  void OnButtonDone() { HANDLER_SEND(EntityRef(Self()), kStop); }
  void OnButtonPlay() { HANDLER_SEND(EntityRef(Self()), kPlay); }
};

}  // namespace

}  // namespace movieplayerctrl

// Handlers are listed under the state whose struct defines them. kIsPlaying appears once for each
// of the two main states, with opposite answers.
Script* RegisterMoviePlayerCtrlScript(int moduleIndex) {
  using namespace movieplayerctrl;
  return RegisterScriptModule<MoviePlayerCtrl>(
      ScriptModuleHeader("MoviePlayerCtrl", moduleIndex).Base("MoviePlayer"),
      {
          StateBlock<StateIdle>("StateIdle", kAccessPrivate),                      // 0
          On<&StateIdle::OnIsPlaying>(kIsPlaying),                                 // 1
          On<&StateIdle::OnPlay>(kPlay),                                           // 2
          StateBlock<StateActive>("StateActive", kAccessPrivate),                  // 3
          On<&StateActive::OnIsPlaying>(kIsPlaying),                               // 4
          On<&StateActive::OnStop>(kStop),                                         // 5
          On<&StateActive::OnLink>(kLink),                                         // 6
          On<&StateActive::OnStartMovie>(kStartMovie),                             // 7
          On<&StateActive::OnAllowSkipping>(kAllowSkipping),                       // 8
          StateBlock<StatePaused>("StatePaused", kAccessPrivate),                  // 9
          Function(kSetOpacityRecursive, kRecursiveLocals),                        // 10
          Function(kSetTextslotRecursive, kRecursiveLocals),                       // 11
          RootBlock<Root>(),                                                       // 12
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                   // 13
          On<&Root::OnButtonDone>(kButtonCutsceneDone),                            // 14
          On<&Root::OnButtonPlay>(kButtonCutscenePlay),                            // 15
      });
}
