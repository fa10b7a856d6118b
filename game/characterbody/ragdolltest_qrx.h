#pragma once
// ragdollTest (module 185): a test character whose ragdoll actors are held
// at their start positions (or the origin), kinematic or dynamic, every
// frame after "start".
#include "game/gamemodules.h"

struct RagdollTest : ScriptModule<RagdollTest> {};

namespace ragdolltest {

extern const RagdollTest::Property<bool> kZeroPositions;          // 0 0x066FF847
extern const RagdollTest::Property<bool> kKinematic;              // 1 0x228E97AA
extern const RagdollTest::Property<ScriptList<Vector>> kPosList;  // 2

}  // namespace ragdolltest
