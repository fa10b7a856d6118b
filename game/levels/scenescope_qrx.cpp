// SceneScope (module 290): the script of every scope node. The master scope
// (no parent) activates itself at start; every other scope registers with
// its parent and waits deactivated. Activation loads the scope's block (when
// the scope is a load block and no block is loaded), waits for the load's
// callback and then for the master scene controller's finalize before the
// block goes into the scene, and initialises the hierarchy in blocking mode.
// Deactivation deactivates the sub-scopes, deinitialises the hierarchy,
// warns the scene controllers and unloads the block.
//
// A load the block refuses ("Load" answers false) never calls back: the
// scope counts its loading as done, logs it and goes on without the block.
#include "game/levels/scenescope_qrx.h"

#include "game/common/enginemessages.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "kernel/script/entity/entity.h"
#include "libs/toolbox/logsink.h"

namespace scenescope {

const SceneScope::Property<bool> kIsLoadBlock{"m_tIsLoadBlock:truth", nullptr, nullptr, 3};
const SceneScope::Property<ScriptList<EntityRef>> kSubScopeList{"m_eSubScopeList:list(entity)", nullptr, nullptr, 3};
const SceneScope::Property<int32_t> kSceneId{"m_iSceneId:integer", nullptr,
                                             "control=autodropdown|items=SCENE_ID|caption=Scene ID", 3};
const SceneScope::Property<EntityRef> kCutsceneMovie{"m_eCutsceneMovie:entity", nullptr,
                                                     "control=entityref|caption=Start Cutscene Movie", 3};
const SceneScope::Property<EntityRef> kEndCutsceneMovie{"m_eEndCutsceneMovie:entity", nullptr,
                                                        "control=entityref|caption=End Cutscene Movie", 3};
const SceneScope::Property<EntityRef> kFinalCutsceneMovie{"m_eFinalCutsceneMovie:entity", nullptr,
                                                          "control=entityref|caption=End-game Cutscene Movie", 3};
const SceneScope::Property<EntityRef> kCreditsMovie{"m_eCreditsMovie:entity", nullptr,
                                                    "control=entityref|caption=Credits Cutscene Movie", 3};
const SceneScope::Property<EntityRef> kParentScope{"_eParentScope:entity", nullptr,
                                                   "control=entityref|caption=Parent scope", 0};

}  // namespace scenescope

namespace scenescopemodule {

using S = SceneScope;
using namespace scenescope;

const S::Property<bool> kActivateButton{"tActivateButton:truth", nullptr,
                                        "control=button|name=Activate|msg=command_activate|caption=", 0};
const S::Property<bool> kDeactivateButton{"tDeactivateButton:truth", nullptr,
                                          "control=button|name=Deactivate|msg=command_deactivate|caption=", 0};

constexpr ScriptMessage<void()> kCallbackLoadDone{"callback_load_done"};
// The load block's natives (a StreamBlockNode scope unloads through its own).
constexpr ScriptMessage<bool(EntityRef, int64_t)> kLoadWithCallback{
    "Load(callbackEntity:entity,callbackMessage:biginteger):truth"};
constexpr ScriptMessage<bool()> kApplyLoaded{"ApplyLoaded:truth"};
constexpr ScriptMessage<void()> kUnload{"Unload"};
const ScriptNamedProperty<EntityRef> kLoadedLoadBlock{"loadedLoadBlock:entity"};

struct StateActivated;
struct StateDeactivate;
struct StateDeactivated;

// --- StateActivate: load (when the scope's block is to load), initialise,
// then activated.
struct StateActivate : S::Block<StateActivate> {
  SCRIPT_LOCAL(bool, tfinalize);
  SCRIPT_LOCAL(bool, tisloadingdone);
  SCRIPT_LOCAL(bool, tresult);

  EntityRef Loaded() { return PropertyOf(BuiltinValueOf(kSceneValue), kLoadedLoadBlock).Get(); }
  int64_t CallbackId() { return Builtin(kGetMessageIdBuiltin, ScriptText("callback_load_done")); }
  void LogRefused() {
    FormLogLine("[SceneScope] The load block '%s' refused to load; its scope goes on without it\n",
                Self()->GetName() ? Self()->GetName() : "");
  }
  int Body();
  void OnIsLoadingDone(ScriptReply<bool> out) { out = tisloadingdone.Get(); }
  void OnFinalize() { tfinalize = true; }
  void OnLoadDone() { tisloadingdone = true; }
};

// --- StateActivated: waits; answers activated; deactivates on request.
struct StateActivated : S::Block<StateActivated> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnIsActivated(ScriptReply<bool> out) { out = true; }
  void OnDeactivate();
};

// --- StateDeactivate: sub-scopes, hierarchy, scene controllers, block.
struct StateDeactivate : S::Block<StateDeactivate> {
  SCRIPT_LOCAL(EntityRef, esubscope);
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL_NAMED(int32_t, i, "_forinlistvarindex0_");
  SCRIPT_LOCAL_NAMED(int32_t, i2, "_forinlistvarindex1_");

  ScriptList<EntityRef> SceneCtrls() {
    return SceneCtrlLibVariable(scenectrllib::kSceneCtrlList).Get();
  }
  int Body();
};

// --- StateDeactivated: waits; activates on request inside an activated parent.
struct StateDeactivated : S::Block<StateDeactivated> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnActivate() {
    const EntityRef parent = Property(kParentScope).Get();
    if (parent.Get()) {
      bool activated = false;
      HANDLER_ASK(activated, parent, kIsActivated);
      if (!activated) return;
    }
    HANDLER_ENTER_STATE(StateActivate);
  }
};

int StateActivate::Body() {
  SCRIPT_BEGIN;
  tfinalize = false;
  tisloadingdone = false;
  if (Property(kIsLoadBlock).Get() && !Loaded().Get()) {
    SCRIPT_ASK(tresult, EntityRef(Self()), kLoadWithCallback, EntityRef(Self()), CallbackId());
    if (tresult) {
      while (!tisloadingdone) SCRIPT_WAIT_FRAME();
      while (!tfinalize) SCRIPT_WAIT_FRAME();
      SCRIPT_ASK(tresult, EntityRef(Self()), kApplyLoaded);
    } else {
      LogRefused();
      tisloadingdone = true;
    }
  }
  SCRIPT_CALL(kEnableBlockingModeBuiltin, true);
  SCRIPT_CALL(projectlib::kInitializeHierarchy, EntityRef(Self()));
  SCRIPT_CALL(kEnableBlockingModeBuiltin, false);
  SCRIPT_ENTER_STATE(StateActivated);
  SCRIPT_END;
}

void StateActivated::OnDeactivate() { HANDLER_ENTER_STATE(StateDeactivate); }

int StateDeactivate::Body() {
  SCRIPT_BEGIN;
  for (i = 0; i < Property(kSubScopeList).Get().Size(); i += 1) {
    esubscope = Property(kSubScopeList)[i].Get();
    SCRIPT_SEND(esubscope.Get(), kDeactivate);
  }
  SCRIPT_CALL(projectlib::kDeinitializeHierarchy, EntityRef(Self()));
  for (i2 = 0; i2 < SceneCtrls().Size(); i2 += 1) {
    e = SceneCtrls()[i2].Get();
    SCRIPT_SEND(e.Get(), masterscenectrl::kScopeUnloading, EntityRef(Self()));
  }
  if (Property(kIsLoadBlock).Get()) SCRIPT_SEND(EntityRef(Self()), kUnload);
  SCRIPT_ENTER_STATE(StateDeactivated);
  SCRIPT_END;
}

// --- The root: registration at start and the answers outside the states.
struct Root : S::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStart() {
    bool isLoadBlock = false;
    HANDLER_ASK(isLoadBlock, EntityRef(Self()), kIsOfTypeMessage, "LoadBlock");
    Property(kIsLoadBlock) = isLoadBlock;
    PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kSceneList).Get().PushBack(EntityRef(Self()));
    const EntityRef parent = Property(kParentScope).Get();
    if (parent.Get()) {
      HANDLER_SEND(parent, kRegisterSubScope, EntityRef(Self()));
      HANDLER_ENTER_STATE(StateDeactivated);
      return;
    }
    SceneCtrlLibVariable(scenectrllib::kMasterScope) = EntityRef(Self());
    HANDLER_ENTER_STATE(StateActivate);
  }
  void OnRegisterSubScope(EntityRef eScope) { Property(kSubScopeList).Get().PushBack(eScope); }
  void OnIsActivated(ScriptReply<bool> out) { out = false; }
  void OnIsLoadingDone(ScriptReply<bool> out) { out = true; }
  void OnFinalize() {}
};

}  // namespace scenescopemodule

Script* RegisterSceneScopeScript(int moduleIndex) {
  using namespace scenescopemodule;
  return RegisterScriptModule<SceneScope>(
      ScriptModuleHeader("SceneScope", moduleIndex).Base("Node"),
      {
          RootBlock<Root>(),                                          // 0
          On<&Root::OnRegisterSubScope>(kRegisterSubScope),           // 1
          On<&Root::OnIsActivated>(kIsActivated),                     // 2
          On<&Root::OnIsLoadingDone>(kIsLoadingDone),                 // 3
          On<&Root::OnFinalize>(kFinalize),                           // 4
          On<&Root::OnStart>(kStartMessage),                          // 5
          StateBlock<StateActivate>("StateActivate"),                 // 6
          On<&StateActivate::OnIsLoadingDone>(kIsLoadingDone),        // 7
          On<&StateActivate::OnFinalize>(kFinalize),                  // 8
          On<&StateActivate::OnLoadDone>(kCallbackLoadDone),          // 9
          StateBlock<StateActivated>("StateActivated"),               // 10
          On<&StateActivated::OnIsActivated>(kIsActivated),           // 11
          On<&StateActivated::OnDeactivate>(kDeactivate),             // 12
          StateBlock<StateDeactivate>("StateDeactivate"),             // 13
          StateBlock<StateDeactivated>("StateDeactivated"),           // 14
          On<&StateDeactivated::OnActivate>(kActivate),               // 15
      });
}
