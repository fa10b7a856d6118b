#pragma once
// scenescope: the scene scope (module 290), the script of every scope node:
// the master scope of the persistent scene and below it one scope per scene
// (as a rule a load block) and any plain grouping scopes. It carries the
// scene's identity and its movies, which the scene controllers read, and
// answers the messages below.
#include "game/gamemodules.h"

struct SceneScope : ScriptModule<SceneScope> {};

namespace scenescope {

// The properties, in their cell order.
extern const SceneScope::Property<bool> kIsLoadBlock;                      // 0 m_tIsLoadBlock
extern const SceneScope::Property<ScriptList<EntityRef>> kSubScopeList;    // 1 m_eSubScopeList
extern const SceneScope::Property<int32_t> kSceneId;                       // 2 m_iSceneId
extern const SceneScope::Property<EntityRef> kCutsceneMovie;               // 3 m_eCutsceneMovie
extern const SceneScope::Property<EntityRef> kEndCutsceneMovie;            // 4 m_eEndCutsceneMovie
extern const SceneScope::Property<EntityRef> kFinalCutsceneMovie;          // 5 m_eFinalCutsceneMovie
extern const SceneScope::Property<EntityRef> kCreditsMovie;                // 6 m_eCreditsMovie
extern const SceneScope::Property<EntityRef> kParentScope;                 // 7 _eParentScope

constexpr ScriptMessage<void(EntityRef)> kRegisterSubScope{"command_register_sub_scope(eScope:entity)"};
constexpr ScriptMessage<bool()> kIsActivated{"command_is_activated:truth"};
constexpr ScriptMessage<bool()> kIsLoadingDone{"command_is_loading_done:truth"};
constexpr ScriptMessage<void()> kFinalize{"command_finalize"};
constexpr ScriptMessage<void()> kActivate{"command_activate"};
constexpr ScriptMessage<void()> kDeactivate{"command_deactivate"};

}  // namespace scenescope
