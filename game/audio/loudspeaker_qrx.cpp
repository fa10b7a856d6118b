// LoudSpeaker (module 314): a placed node that plays one sound definition
// attached to itself, at start or from the editor's buttons and double
// click. It remembers the voice it started last (-1: none); only its own
// stop clears that, so a sound that ended by itself leaves its handle.
#include "game/audio/sounddef_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptroutines.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace loudspeaker {

// Plays one sound definition with this node as its pivot and keeps the handle of the latest voice
// in a property. Start-up, the start message and a double click lead to PlaySound; the stop
// message and a second double click lead to StopSound. The stored handle is the only state the two
// share, and it also decides which way a double click goes. Stopping goes to the sound system
// rather than to the definition.
struct LoudSpeaker : ScriptModule<LoudSpeaker> {};
using M = LoudSpeaker;

const M::Property<bool> kPlayonStart{"_tPlayonStart:truth", "false", "control=truth|caption=Play on Start", 0};  // 0
const M::Property<EntityRef> kSoundslot{"_eSoundslot:entity", nullptr, "control=entityref|caption=Sound slot", 0};  // 1
// The default text must stay equal to kNoVoice, or a fresh speaker would seem to be playing and
// its first double click would stop instead of start.
const M::Property<int32_t> kSoundId{"_iSoundId:integer", "-1", "", 0};                                             // 2
// The msg entries of the three buttons repeat the message names declared below; text and
// declaration must change together.
const M::Property<bool> kPlay{"_bPlay:truth", nullptr,
                              "control=button|category=Testing|name=Play|msg=command_start_loudspeaker|caption= ", 0};  // 3
const M::Property<bool> kStopButton{
    "_bStop:truth", nullptr, "control=button|category=Testing|name=Stop|msg=command_stop_loudspeaker|caption= ", 0};  // 4
const M::Property<bool> kStopAllButton{
    "_bStopAll:truth", nullptr, "control=button|category=Testing|name=Stop All|msg=command_stop_all|caption= ", 0};  // 5

constexpr ScriptMessage<void()> kStartLoudspeaker{"command_start_loudspeaker"};
constexpr ScriptMessage<void()> kStopLoudspeaker{"command_stop_loudspeaker"};
constexpr ScriptMessage<void()> kStopAll{"command_stop_all"};

// The key joins this module's name and its base, PivotNode, in lower case, so a change to either
// in the registration concerns this text as well.
const char* const kEditorTypeKey = "loudspeaker(pivotnode)";
const char* const kEditorModel = "/Art/Test/Helpers/helper_speaker.model";

const int32_t kNoVoice = -1;

// The sound controller when it is the sound system node, else null.
EntityRef SoundSystem() { return EntityRef(scriptcast::CastToSoundSystemNode(soundlib::SoundCtrlEntity().Get())); }

struct Functions : M::Functions<Functions> {
  // Without a sound slot it returns and leaves the stored handle alone. A repeated start replaces
  // the handle, so StopSound reaches only the voice started last.
  void PlaySound() {
    const EntityRef slot = Property(kSoundslot).Get();
    if (!slot.Get()) return;
    int32_t id = kNoVoice;
    HANDLER_ASK(id, slot, sounddef::kPlayPivot, EntityRef(Self()));
    Property(kSoundId) = id;
  }
  // An empty slot ends the call before anything is sent or cleared, so a handle stored before the
  // slot was emptied remains.
  void StopSound() {
    if (!Property(kSoundslot).Get().Get()) return;
    const EntityRef system = SoundSystem();
    if (system.Get()) HANDLER_SEND(system, kSoundSystemStopMessage, Property(kSoundId).Get());
    // Cleared even when no sound system was found, so the next double click plays again.
    Property(kSoundId) = kNoVoice;
  }
};
constexpr ScriptFunctionRef<&Functions::PlaySound> kPlaySound{"PlaySound()"};
constexpr ScriptFunctionRef<&Functions::StopSound> kStopSound{"StopSound()"};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Registers the helper model at construction, separately from playing, which waits for external
  // initialisation.
  void OnScriptConstruct() {
    HANDLER_CALL(kEditorHelperRegisterTypeBuiltin, ScriptText(kEditorTypeKey), ScriptText(kEditorModel));
  }
  // Start-up playback uses the same function as the button, so an empty slot simply stays silent.
  void OnInitializeExternal() {
    if (Property(kPlayonStart)) HANDLER_CALL(kPlaySound);
  }
  void OnStartLoudspeaker() { HANDLER_CALL(kPlaySound); }
  void OnStopLoudspeaker() { HANDLER_CALL(kStopSound); }
  // Every voice and stream of the sound system, not only this speaker's.
  void OnStopAll() {
    const EntityRef system = SoundSystem();
    if (system.Get()) HANDLER_SEND(system, kSoundSystemStopAllMessage);
  }
  // Toggles on the stored handle, not on whether the sound can still be heard. From -1 a double
  // click plays and stores, say, 12; the next one stops 12 and restores -1. If voice 12 had
  // already ended by itself, that second click only resets the handle, and a third is needed to
  // play again.
  void OnDoubleClickNode() {
    if (Property(kSoundId).Get() == kNoVoice) HANDLER_CALL(kPlaySound);
    else HANDLER_CALL(kStopSound);
  }
};

}  // namespace loudspeaker

Script* RegisterLoudSpeakerScript(int moduleIndex) {
  using namespace loudspeaker;
  // The base is PivotNode because PlaySound hands this very node to the sound definition as the
  // pivot. The two functions are private, so other modules control the speaker through its
  // messages.
  return RegisterScriptModule<LoudSpeaker>(ScriptModuleHeader("LoudSpeaker", moduleIndex).Base("PivotNode"),
                                           {
                                               RootBlock<Root>(),
                                               On<&Root::OnScriptConstruct>(kScriptConstructMessage),
                                               On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
                                               On<&Root::OnStartLoudspeaker>(kStartLoudspeaker),
                                               On<&Root::OnStopLoudspeaker>(kStopLoudspeaker),
                                               On<&Root::OnStopAll>(kStopAll),
                                               On<&Root::OnDoubleClickNode>(kDoubleClickNodeMessage),
                                               Function(kPlaySound, kAccessPrivate),
                                               Function(kStopSound, kAccessPrivate),
                                           });
}
