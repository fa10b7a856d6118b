#pragma once
// AnimationTransition (module 322) and its project variant
// AnimationTransitionVG (390): a node under a state or a state group that
// names the state to go to, carries the criteria the switch needs, the
// events that fire with it, ease-in and start overrides and up to eight pairs
// of sync markers (a play position in the current animation, local, and the
// matching one in the target, remote). It registers with its owner and keeps
// the set markers as two parallel lists sorted by the local position.
#include "game/gamemodules.h"

struct AnimationTransition : ScriptModule<AnimationTransition> {};
struct AnimationTransitionVG : ScriptModule<AnimationTransitionVG, AnimationTransition> {};

namespace animationtransition {

// The variables in declaration order (read on a transition with PropertyOf).
extern const AnimationTransition::Property<int32_t> kAnimationSystemType;         // 0 4 (transition)
extern const AnimationTransition::Property<ScriptList<EntityRef>> kCriteriaList;  // 1
extern const AnimationTransition::Property<EntityRef> kToState;                   // 2
extern const AnimationTransition::Property<bool> kFallback;                       // 3
extern const AnimationTransition::Property<bool> kOverrideEaseIn;                 // 4
extern const AnimationTransition::Property<float> kEaseInDuration;                // 5
extern const AnimationTransition::Property<bool> kOverridePlayPos;                // 6
extern const AnimationTransition::Property<float> kPlayPos;                       // 7
extern const AnimationTransition::Property<bool> kSuperSyncPos;                   // 8
// 9-24: local marker k then remote marker k, k = 1 to 8; below 0 is unset.
const int kMarkerPairs = 8;
extern const AnimationTransition::Property<float> kSyncMarkers[2 * kMarkerPairs];
extern const AnimationTransition::Property<ScriptList<float>> kSuperSyncLocal;    // 25 sorted
extern const AnimationTransition::Property<ScriptList<float>> kSuperSyncRemote;   // 26 parallel
extern const AnimationTransition::Property<float> kSuperSyncMin;                  // 27
extern const AnimationTransition::Property<float> kSuperSyncMax;                  // 28
extern const AnimationTransition::Property<ScriptList<EntityRef>> kEventList;     // 29
extern const AnimationTransitionVG::Property<bool> kDebugPanelButton;             // 30 (VG)

// Marker k (1 to 8) of either side.
inline const AnimationTransition::Property<float>& LocalMarker(int k) { return kSyncMarkers[2 * (k - 1)]; }
inline const AnimationTransition::Property<float>& RemoteMarker(int k) { return kSyncMarkers[2 * (k - 1) + 1]; }

constexpr ScriptMessage<void(EntityRef)> kAddTransition{"command_add_transition(eTransition:entity)"};

// The plain functions (members 0, 1, 7, 8).
struct TransitionFunctions : AnimationTransition::Functions<TransitionFunctions> {
  void UpdateSuperSync();                                                  // 0
  void BubbleSort(ScriptList<float> nList, ScriptList<float> nMirrorList);  // 1
  void AddToClosestState();                                                // 7
  void Init();                                                             // 8
};
using T = TransitionFunctions;
constexpr ScriptFunctionRef<&T::UpdateSuperSync> kUpdateSuperSync{"UpdateSuperSync()"};
constexpr ScriptFunctionRef<&T::BubbleSort> kBubbleSort{"BubbleSort(nList:list(number),nMirrorList:list(number))"};
constexpr ScriptFunctionRef<&T::AddToClosestState> kAddToClosestState{"AddToClosestState()"};
constexpr ScriptFunctionRef<&T::Init> kInit{"Init()"};

}  // namespace animationtransition
