#pragma once
// The written enemy AI modules in the places of the kit's recording doubles
// (characterrootdoubles.h) that UseDoubles adds: the tests that run the
// behaviours call these after UseDoubles and before Start; the CharacterRoot
// tests keep the doubles.
#include <cstdint>

class Entity;
class GameModuleKit;
class Script;

namespace characterrootdoubles {

// The written CharacterAIBrain (117) on the real AIBrainNode. Its writes of
// agentType, gotoPos, followTarget and followDist (and those of a test's
// type derived from it) reach the node and are logged as the double's are ("<brain>: agentType=2", "gotoPos=(1,0,2)",
// "followTarget=<name>", "followDist=1.5").
void UseWrittenBrain(GameModuleKit& kit);
// The written Perception (132). A perception no one sent "init" runs no
// refresh: it keeps what a test writes, its target (SetPerceptionTarget),
// role and reachability (SetPerceptionFlag), its known enemies
// (m_KnownEnemyStructList).
void UseWrittenPerception(GameModuleKit& kit);
const uint32_t kPerceptionTargetId = 0x99046d8au;
void SetPerceptionTarget(Entity* perception, Entity* target);
// The written GroupManager (124).
void UseWrittenGroups(GameModuleKit& kit);
// With the written GroupManager: moves the character into the group folder
// (a "CharacterGroup(Folder)"), out of the group it was in, adds it to the
// manager and writes the manager's answer to its m_iGroupID; returns that.
int32_t JoinGroup(GameModuleKit& kit, Entity* manager, Entity* folder, Entity* character);
// All four in the places of the kit's AI doubles: UseWrittenBrain,
// UseWrittenPerception, the written AIWorld (232) and UseWrittenGroups.
// After UseDoubles, before Start.
void UseWrittenAI(GameModuleKit& kit);
// The kit's brain double (characterrootdoubles.cpp) has its writes of the
// movement settings logged as the written brain's are.
void RecordBrainDoubleWrites(const Script* brainDouble);

}  // namespace characterrootdoubles
