// StreamBlockTrigger (module 220): a flat trigger box on the way between
// areas. The target block belongs to the box's negative z side: a body
// entering from the positive side starts the block's load, one entering
// from the negative side its unload, and leaving does the opposite of the
// side left on, so a body that turns back inside the box undoes what its
// entry started. _iLoadState keeps an action from repeating.
//
// The trigger marks itself initialised once it has subscribed, so the
// start message's second initialize_local does not subscribe it twice.
#include "game/characters/characterlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/streamblock_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/triggercontacts.h"

namespace streamblocktrigger {

struct StreamBlockTrigger : ScriptModule<StreamBlockTrigger> {};
using T = StreamBlockTrigger;

const T::Property<EntityRef> kStreamBlock{"m_eStreamBlock:entity", "", "control=entityref|caption=Target StreamBlock", 3};
const T::Property<bool> kAllowAllActivators{"m_tAllowAllActivators:truth", "false",
                                            "control=truth|caption=Allow all activators", 3};
const T::Property<int32_t> kLoadState{"_iLoadState:integer", "0", nullptr, 0};
const T::Property<bool> kInitialized{"_tInitialized:truth", "false", nullptr, 0};

constexpr ScriptMessage<void(PhysicsContactInfo)> kTriggerEnter{"command_trigger_enter(info:physicscontactinfo)"};
constexpr ScriptMessage<void(PhysicsContactInfo)> kTriggerLeave{"command_trigger_leave(info:physicscontactinfo)"};
const char* const kEnterCallback = "command_trigger_enter(PhysicsContactInfo)";
const char* const kLeaveCallback = "command_trigger_leave(PhysicsContactInfo)";
const ScriptNamedProperty<float> kDepth{"depth:number"};
// The editor's per-frame message while stopped, under this module's spelling
// (the same id as every other module's StopModeUpdate).
constexpr ScriptMessage<void()> kStopmodeUpdate{"StopmodeUpdate"};

const int32_t kLoadStarted = 1;
const int32_t kUnloadStarted = 2;
const int32_t kGameModeCoop = 3;
const float kArrowDiameter = 0.15f;

struct Functions : T::Functions<Functions> {
  void BeginStreamBlockLoad() {
    const EntityRef block = Property(kStreamBlock).Get();
    if (!block.Get() || Property(kLoadState).Get() == kLoadStarted) return;
    bool started = false;
    HANDLER_ASK(started, block, streamblocknode::kLoad);
    Property(kLoadState) = kLoadStarted;
    HANDLER_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kSetCurrentStreamblock, block);
  }
  void BeginStreamBlockUnload() {
    const EntityRef block = Property(kStreamBlock).Get();
    if (!block.Get() || Property(kLoadState).Get() == kUnloadStarted) return;
    HANDLER_SEND(block, streamblocknode::kUnload);
    Property(kLoadState) = kUnloadStarted;
    HANDLER_SEND(gamestatelib::GameStateCtrlEntity(), gamestatectrl::kSetCurrentStreamblock, EntityRef());
  }
  // A player's character; in the co-op mode only the first player's.
  void IsPlayableCharacter(ScriptReply<bool> out, EntityRef eActor) {
    out = false;
    EntityRef root;
    HANDLER_CALL_FOR(root, characterlib::kGetCharacterRootFromCollisionActor, eActor);
    if (!root.Get()) return;
    const EntityRef playerCtrl = PropertyOf(root, triggercontacts::kRootPlayerCtrl).Get();
    if (!playerCtrl.Get()) return;
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    if (mode != kGameModeCoop) {
      out = true;
      return;
    }
    int32_t player = -1;
    HANDLER_ASK(player, playerCtrl, playerctrl::kGetPlayerId);
    out = player == 0;
  }
  // Green toward the side an entry loads from, red toward the side it unloads from.
  void DrawAnnotations() {
    const EntityRef annotator = BuiltinValueOf(kAnnotateValue);
    if (!annotator.Get()) return;
    Vector from = PropertyOf(EntityRef(Self()), kWorldPosProperty).Get();
    Vector front, back;
    HANDLER_ASK(front, EntityRef(Self()), kConvertToWorldSpaceMessage, Vector(0.0f, 0.0f, 1.0f));
    HANDLER_ASK(back, EntityRef(Self()), kConvertToWorldSpaceMessage, Vector(0.0f, 0.0f, -1.0f));
    HANDLER_SEND(annotator, kSolidArrowMessage, "Streaming", from, front, kArrowDiameter, 0.0f, Vector(0.0f, 1.0f, 0.0f));
    HANDLER_SEND(annotator, kSolidArrowMessage, "Streaming", from, back, kArrowDiameter, 0.0f, Vector(1.0f, 0.0f, 0.0f));
  }
};
constexpr ScriptFunctionRef<&Functions::BeginStreamBlockLoad> kBeginStreamBlockLoad{"BeginStreamBlockLoad()"};
constexpr ScriptFunctionRef<&Functions::BeginStreamBlockUnload> kBeginStreamBlockUnload{"BeginStreamBlockUnload()"};
constexpr ScriptFunctionRef<&Functions::IsPlayableCharacter> kIsPlayableCharacter{
    "IsPlayableCharacter(eActor:entity):truth"};
constexpr ScriptFunctionRef<&Functions::DrawAnnotations> kDrawAnnotations{"DrawAnnotations()"};

struct StateMain : T::Block<StateMain> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      SCRIPT_CALL(kDrawAnnotations);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
};

struct Root : T::Block<Root> {
  SCRIPT_LOCAL(Vector, ventrypos);
  SCRIPT_LOCAL(Vector, vexitpos);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Whether the contact's other actor acts here, and its position in the
  // trigger's own space.
  void Crossing(const PhysicsContactInfo& info, bool& acts, Vector& local) {
    const EntityRef actor = info.actorb().Get();
    HANDLER_CALL_FOR(acts, kIsPlayableCharacter, actor);
    acts = (acts || Property(kAllowAllActivators).Get()) && actor.Get();
    if (!acts) return;
    const Vector world = PropertyOf(actor, kWorldPosProperty).Get();
    HANDLER_ASK(local, EntityRef(Self()), kConvertFromWorldSpaceMessage, world);
  }
  void OnTriggerEnter(PhysicsContactInfo info) {
    bool acts = false;
    Vector local;
    Crossing(info, acts, local);
    if (!acts) return;
    ventrypos = local;
    if (local.z > 0.0f) {
      HANDLER_CALL(kBeginStreamBlockLoad);
    } else {
      HANDLER_CALL(kBeginStreamBlockUnload);
    }
  }
  void OnTriggerLeave(PhysicsContactInfo info) {
    bool acts = false;
    Vector local;
    Crossing(info, acts, local);
    if (!acts) return;
    vexitpos = local;
    if (local.z > 0.0f) {
      HANDLER_CALL(kBeginStreamBlockUnload);
    } else {
      HANDLER_CALL(kBeginStreamBlockLoad);
    }
  }
  void OnInitializeLocal() {
    if (Property(kInitialized).Get()) return;
    HANDLER_SEND(EntityRef(Self()), kSubscribeToCollisionInfoMessage, EntityRef(Self()), kEnterCallback, kLeaveCallback);
    Property(kInitialized) = true;
    HANDLER_ENTER_STATE(StateMain);
  }
  void OnStart() { HANDLER_SEND(EntityRef(Self()), kInitializeLocalMessage); }
  void OnStopModeUpdate() {
    if (PropertyOf(EntityRef(Self()), kDepth).Get() != 0.0f) PropertyOf(EntityRef(Self()), kDepth) = 0.0f;
    HANDLER_CALL(kDrawAnnotations);
  }
};

}  // namespace streamblocktrigger

Script* RegisterStreamBlockTriggerScript(int moduleIndex) {
  using namespace streamblocktrigger;
  return RegisterScriptModule<StreamBlockTrigger>(
      ScriptModuleHeader("StreamBlockTrigger", moduleIndex).Base("CollisionBoxNode"),
      {
          Function(kBeginStreamBlockLoad, kAccessPrivate),     // 0
          Function(kBeginStreamBlockUnload, kAccessPrivate),   // 1
          Function(kIsPlayableCharacter, kAccessPrivate),      // 2
          Function(kDrawAnnotations, kAccessPrivate),          // 3
          RootBlock<Root>(),                                   // 4
          On<&Root::OnTriggerEnter>(kTriggerEnter),            // 5
          On<&Root::OnTriggerLeave>(kTriggerLeave),            // 6
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),  // 7
          On<&Root::OnStart>(kStartMessage),                   // 8
          On<&Root::OnStopModeUpdate>(kStopmodeUpdate),  // 9
          StateBlock<StateMain>("StateMain", kAccessPrivate),  // 10
      });
}
