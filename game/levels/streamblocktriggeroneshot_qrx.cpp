// StreamBlockTriggerOneShot (module 211): a trigger box that, the first
// time a player's character enters it after its initialisation, unloads
// one block and loads another, waiting up to 20 real seconds for the load
// (the load itself goes on when the wait gives up).
#include "game/characters/characterlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/streamblock_qrx.h"
#include "game/triggers/triggercontacts.h"

namespace streamblocktriggeroneshot {

// Swaps two stream blocks in the course of one script state, which the enter handler starts for a
// player's character. The state marks the trigger as used, sends the unload, lets a frame pass,
// then asks for the load and waits for the loaded callback or the time limit. Along the way it
// keeps the game state's current stream block in step. The used flag is shared between the state,
// which sets it, and the initialisation handler, which clears it.
struct StreamBlockTriggerOneShot : ScriptModule<StreamBlockTriggerOneShot> {};
using T = StreamBlockTriggerOneShot;

const T::Property<EntityRef> kUnloadStreamBlock{"m_eUnloadStreamBlock:entity", "",
                                                "control=entityref|caption=Unload StreamBlock", 3};
const T::Property<EntityRef> kLoadStreamBlock{"m_eLoadStreamBlock:entity", "", "control=entityref|caption=Load StreamBlock",
                                              3};
const T::Property<bool> kIsUsed{"_tIsUsed:truth", nullptr, nullptr, 0};

constexpr ScriptMessage<void(PhysicsContactInfo)> kTriggerEnter{"command_trigger_enter(info:physicscontactinfo)"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kTriggerLeave{"command_trigger_leave(info:physicscontactinfo)"};
constexpr ScriptMessage<void(bool)> kLoadDone{"callback_streamblock_load_done(result:truth)"};
const char* const kEnterCallback = "command_trigger_enter(PhysicsContactInfo)";
const char* const kLeaveCallback = "command_trigger_leave(PhysicsContactInfo)";
// Names the same message as kLoadDone, with the parameter's type alone; CallbackId turns this text
// into the number the block is given.
const char* const kLoadDoneCallback = "callback_streamblock_load_done(truth)";
const float kLoadWaitSeconds = 20.0f;

struct Functions : T::Functions<Functions> {
  // Any character a player controls, whatever the game mode.
  void IsPlayableCharacter(ScriptReply<bool> out, EntityRef eActor) {
    EntityRef root;
    HANDLER_CALL_FOR(root, characterlib::kGetCharacterRootFromCollisionActor, eActor);
    // The root is tested first, so the player control property is never read from a null root.
    out = root.Get() && PropertyOf(root, triggercontacts::kRootPlayerCtrl).Get().Get();
  }
};
constexpr ScriptFunctionRef<&Functions::IsPlayableCharacter> kIsPlayableCharacter{
    "IsPlayableCharacter(eActor:entity):truth"};

struct StateStreamBlockHandling : T::Block<StateStreamBlockHandling> {
  SCRIPT_LOCAL(bool, tisstreamblockloadingdone);
  SCRIPT_LOCAL(bool, tresult);
  SCRIPT_LOCAL(float, ntimer);

  EntityRef GameState() { return gamestatelib::GameStateCtrlEntity(); }
  bool IsStreamBlockNode(const EntityRef& e) {
    bool is = false;
    Ask(is, e, kIsOfTypeMessage, "StreamBlockNode");
    return is;
  }
  int64_t CallbackId() { return Builtin(kGetMessageIdBuiltin, ScriptText(kLoadDoneCallback)); }
  int Body() {
    SCRIPT_BEGIN;
    // The enter handler starts this state for every playable entry, so the once-only rule is kept
    // here: a later entry finds the flag set and ends at once.
    if (Property(kIsUsed).Get()) {
      SCRIPT_END_BLOCK(StateStreamBlockHandling);
    }
    Property(kIsUsed) = true;
    // Must be cleared before the callback is requested, or a value left from an earlier run would
    // end the wait at once.
    tisstreamblockloadingdone = false;
    if (Property(kUnloadStreamBlock).Get().Get()) {
      SCRIPT_SEND(Property(kUnloadStreamBlock).Get(), streamblocknode::kUnload);
      // Current is null from here until the load target replaces it, and stays null if no load
      // target is set.
      SCRIPT_SEND(GameState(), gamestatectrl::kSetCurrentStreamblock, EntityRef());
    }
    SCRIPT_WAIT_FRAME();
    if (!Property(kLoadStreamBlock).Get().Get()) {
      SCRIPT_END_BLOCK(StateStreamBlockHandling);
    }
    SCRIPT_SEND(GameState(), gamestatectrl::kSetCurrentStreamblock, Property(kLoadStreamBlock).Get());
    // Only a StreamBlockNode is asked for the callback. With a target of another type this state
    // requests nothing that would set the done flag, so the wait is left to the time limit.
    if (IsStreamBlockNode(Property(kLoadStreamBlock).Get())) {
      // Requested before the load is asked for, so that a load finishing quickly cannot complete
      // before the callback is in place.
      SCRIPT_SEND(Property(kLoadStreamBlock).Get(), streamblocknode::kAddLoadedCallback, EntityRef(Self()), CallbackId());
    }
    SCRIPT_ASK(tresult, Property(kLoadStreamBlock).Get(), streamblocknode::kLoad);
    ntimer = 0.0f;
    while (!tisstreamblockloadingdone) {
      ntimer += BuiltinValueOf(kRealTimePassedValue);
      // The limit itself still passes: with frames of 0.5 seconds the timer reads 20.0 on the 40th
      // pass and waits on, then 20.5 on the 41st and leaves the loop.
      if (ntimer > kLoadWaitSeconds) break;
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END_BLOCK(StateStreamBlockHandling);
    SCRIPT_END;
  }
  // The result is ignored, so the callback ends the wait whatever it reports; the loop sees the
  // flag at its next test.
  void OnLoadDone(bool) { tisstreamblockloadingdone = true; }
};

struct Root : T::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnTriggerEnter(PhysicsContactInfo info) {
    bool playable = false;
    HANDLER_CALL_FOR(playable, kIsPlayableCharacter, info.actorb().Get());
    if (playable) HANDLER_ENTER_STATE(StateStreamBlockHandling);
  }
  // Leaving needs no action, but the subscription below names a leave callback as well, and this
  // handler receives it.
  void OnTriggerLeave(PhysicsContactInfo) {}
  void OnInitializeLocal() {
    // Arms the trigger again, so each initialize_local allows one more swap.
    Property(kIsUsed) = false;
    HANDLER_SEND(EntityRef(Self()), kSubscribeToCollisionInfoMessage, EntityRef(Self()), kEnterCallback, kLeaveCallback);
  }
};

}  // namespace streamblocktriggeroneshot

Script* RegisterStreamBlockTriggerOneShotScript(int moduleIndex) {
  using namespace streamblocktriggeroneshot;
  return RegisterScriptModule<StreamBlockTriggerOneShot>(
      ScriptModuleHeader("StreamBlockTriggerOneShot", moduleIndex).Base("CollisionBoxNode"),
      {
          Function(kIsPlayableCharacter, kAccessPrivate),                                 // 0
          StateBlock<StateStreamBlockHandling>("StateStreamBlockHandling", kAccessPrivate),  // 1
          RootBlock<Root>(),                                                             // 2
          On<&Root::OnTriggerEnter>(kTriggerEnter),                                      // 3
          On<&Root::OnTriggerLeave>(kTriggerLeave),                                      // 4
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                          // 5
          On<&StateStreamBlockHandling::OnLoadDone>(kLoadDone),                          // 6
      });
}
