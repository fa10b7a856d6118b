// ScriptUpdateCtrl: the scene's script-update handler. Objects register in
// numbered buckets (0 to ProjectLib's m_iScriptUpdateBucketCount) for manual
// resume (their task leaves the engine's pass and runs at the bucket's turn)
// or as update-event listeners ("command_update" at the bucket's turn).
// "preScriptUpdate" serves buckets 0 to m_iLastPreUpdateBucket, then the
// engine runs its own pass, then "postScriptUpdate" serves the rest; in a
// bucket the manual-resume objects come first, then the listeners, each in
// registration order. While the scene's timeMultiplier is 0 only objects on
// real time are served.
//
// Bucket numbers outside the lists are ignored (with a log line); entries
// whose entity is gone are skipped and taken out of their bucket.
#include "game/characters/characterlib_qrx.h"
#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/libraries/projectlib_qrx.h"

namespace scriptupdatectrl {

struct ScriptUpdateCtrl : ScriptModule<ScriptUpdateCtrl> {};

using Buckets = ScriptList<ScriptList<EntityRef>>;
const ScriptUpdateCtrl::Property<int32_t> kLastPreUpdateBucket{"m_iLastPreUpdateBucket:integer", "5", nullptr, 3};
const ScriptUpdateCtrl::Property<Buckets> kManualResumeListList{"m_eManualResumeListList:list(list(entity))", nullptr,
                                                                nullptr, 1};
const ScriptUpdateCtrl::Property<Buckets> kUpdateListenerListList{"m_eUpdateListenerListList:list(list(entity))",
                                                                  nullptr, nullptr, 1};

// More buckets than this would be a corrupt bucket count.
const int32_t kMaxBucketCount = 1000;

constexpr ScriptMessage<bool(ScriptText)> kIsOfType{"IsOfType(string):truth"};

struct UpdateFunctions : ScriptUpdateCtrl::Functions<UpdateFunctions> {
  // True when the scene is not paused by its time multiplier, or e runs on real time.
  bool ServedNow(EntityRef e) const {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    const float multiplier = scene.Get() ? PropertyOf(scene, kTimeMultiplierProperty).Get() : 1.0f;
    return multiplier > 0.0f || PropertyOf(e, kUseRealtimeProperty).Get();
  }
  // Serves one bucket of one list: the entries by index, the size read
  // again at every step, gone entities taken out.
  template <typename Serve>
  bool ServeBucket(const ScriptUpdateCtrl::Property<Buckets>& lists, int32_t iOrdering, Serve serve) {
    for (int32_t k = 0; k < Property(lists)[iOrdering].Size(); ++k) {
      const EntityRef e = Property(lists)[iOrdering][k];
      if (!e.Get()) {
        Property(lists)[iOrdering].Erase(k--);
        continue;
      }
      if (ServedNow(e)) serve(e);
      if (Abandoned()) return false;
    }
    return true;
  }
  void Update(int32_t iOrdering) {
    if (iOrdering < 0 || iOrdering >= Property(kManualResumeListList).Size()) return;
    if (!ServeBucket(kManualResumeListList, iOrdering, [this](EntityRef e) { Send(e, kResumeScriptMessage); })) return;
    ServeBucket(kUpdateListenerListList, iOrdering, [this](EntityRef e) { Send(e, kCommandUpdateMessage); });
  }
};
constexpr ScriptFunctionRef<&UpdateFunctions::Update> kUpdate{"Update(iOrdering:integer)"};

struct Root : ScriptUpdateCtrl::Block<Root> {
  // The index each registration handler found, and the two passes' bucket counters.
  BlockVar<int32_t, LAYOUT_LOCAL> iRegister{*this, "i"};
  BlockVar<int32_t, LAYOUT_LOCAL> iUnregister{*this, "i"};
  BlockVar<int32_t, LAYOUT_LOCAL> iListen{*this, "i"};
  BlockVar<int32_t, LAYOUT_LOCAL> iUnlisten{*this, "i"};
  BlockVar<int32_t, LAYOUT_LOCAL> iorderingPre{*this, "iordering"};
  BlockVar<int32_t, LAYOUT_LOCAL> iorderingPost{*this, "iordering"};

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }

  bool ValidBucket(int32_t iOrdering, const char* what) {
    if (iOrdering >= 0 && iOrdering < Property(kManualResumeListList).Size()) return true;
    FormLogLine("[ScriptUpdateCtrl] %s: no bucket %d\n", what, iOrdering);
    return false;
  }
  void OnRegisterManualResume(int32_t iOrdering, EntityRef e) {
    if (!e.Get() || !ValidBucket(iOrdering, "command_register_manual_resume")) return;
    iRegister = Property(kManualResumeListList)[iOrdering].Find(e);
    if (iRegister != -1) return;
    PropertyOf(e, kRunScriptProperty) = false;
    Property(kManualResumeListList)[iOrdering].PushBack(e);
  }
  void OnUnregisterManualResume(int32_t iOrdering, EntityRef e) {
    if (!e.Get() || !ValidBucket(iOrdering, "command_unregister_manual_resume")) return;
    iUnregister = Property(kManualResumeListList)[iOrdering].Find(e);
    PropertyOf(e, kRunScriptProperty) = true;
    if (iUnregister != -1) Property(kManualResumeListList)[iOrdering].Erase(iUnregister);
  }
  void OnRegisterListener(int32_t iOrdering, EntityRef eListener) {
    if (!eListener.Get() || !ValidBucket(iOrdering, "command_register_update_event_listener")) return;
    iListen = Property(kUpdateListenerListList)[iOrdering].Find(eListener);
    if (iListen == -1) Property(kUpdateListenerListList)[iOrdering].PushBack(eListener);
  }
  void OnUnregisterListener(int32_t iOrdering, EntityRef eListener) {
    if (!eListener.Get() || !ValidBucket(iOrdering, "command_unregister_update_event_listener")) return;
    iUnlisten = Property(kUpdateListenerListList)[iOrdering].Find(eListener);
    if (iUnlisten != -1) Property(kUpdateListenerListList)[iOrdering].Erase(iUnlisten);
  }
  void OnPreScriptUpdate() {
    PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableUpdateCount) = 0;
    for (iorderingPre = 0; iorderingPre <= Property(kLastPreUpdateBucket); ++iorderingPre) {
      HANDLER_CALL(kUpdate, iorderingPre.Get());
    }
  }
  void OnPostScriptUpdate() {
    for (iorderingPost = Property(kLastPreUpdateBucket) + 1; iorderingPost <= Property(kManualResumeListList).Size() - 1;
         ++iorderingPost) {
      HANDLER_CALL(kUpdate, iorderingPost.Get());
    }
  }
  void OnUpdate() {}
  // The scene's handler when the scene root is a SceneNode.
  void SetSceneHandler(EntityRef handler) {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    bool isScene = false;
    HANDLER_ASK(isScene, scene, kIsOfType, "SceneNode");
    if (isScene) HANDLER_SEND(scene, kSetScriptUpdateHandlerMessage, handler);
  }
  void OnInitializeLocal() {
    PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl) = EntityRef(Self());
    HANDLER_DO(SetSceneHandler(EntityRef(Self())));
    int32_t count = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kScriptUpdateBucketCount);
    if (count > kMaxBucketCount) {
      FormLogLine("[ScriptUpdateCtrl] %d script-update buckets are too many: %d kept\n", count, kMaxBucketCount);
      count = kMaxBucketCount;
    }
    HANDLER_CALL(scriptupdatelib::kEntityListListExpand, Property(kManualResumeListList), count);
    HANDLER_CALL(scriptupdatelib::kEntityListListExpand, Property(kUpdateListenerListList), count);
  }
  void OnDeinitialize() { SetSceneHandler(EntityRef()); }
};

const ScriptLocalDecl kUpdateLocals[] = {{"e", "entity"}, {"i", "integer"}, {"i", "integer"}};

}  // namespace scriptupdatectrl

Script* RegisterScriptUpdateCtrlScript(int moduleIndex) {
  using namespace scriptupdatectrl;
  return RegisterScriptModule<ScriptUpdateCtrl>(ScriptModuleHeader("ScriptUpdateCtrl", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnRegisterManualResume>(kRegisterManualResume),
      On<&Root::OnUnregisterManualResume>(kUnregisterManualResume),
      On<&Root::OnRegisterListener>(kRegisterUpdateEventListener),
      On<&Root::OnUnregisterListener>(kUnregisterUpdateEventListener),
      On<&Root::OnPreScriptUpdate>(kPreScriptUpdate),
      On<&Root::OnPostScriptUpdate>(kPostScriptUpdate),
      On<&Root::OnUpdate>(kCommandUpdateMessage),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
      On<&Root::OnDeinitialize>(kDeinitializeMessage),
      Function(kUpdate, kUpdateLocals, kAccessPrivate),
  });
}
