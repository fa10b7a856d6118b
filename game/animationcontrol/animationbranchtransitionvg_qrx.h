#pragma once
// AnimationBranchTransitionVG: names a state and a branch (the first, the
// second or all). At start it registers with the nearest state above it,
// passing over every other kind of graph node; the state keeps and uses it.
#include "game/gamemodules.h"

struct AnimationBranchTransitionVG : ScriptModule<AnimationBranchTransitionVG> {};

namespace animationbranchtransitionvg {

extern const AnimationBranchTransitionVG::Property<int32_t> kBranchId;       // 0 m_ibranchid
extern const AnimationBranchTransitionVG::Property<EntityRef> kBranchState;  // 1 m_ebranchstate (by id)
const uint32_t kBranchStateId = 0x20fa83e7u;

constexpr ScriptMessage<void(EntityRef)> kAddBranchTransition{"command_add_branch_transition(eBranchTransition:entity)"};

}  // namespace animationbranchtransitionvg
