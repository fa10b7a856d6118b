#pragma once
// The written enemy AI modules (UseDoubles puts all four in place through
// UseWrittenAI; a kit built without UseDoubles calls these before Start).
#include <cstdint>

class Entity;
class GameModuleKit;

namespace characterrootdoubles {

// The written CharacterAIBrain (117) on the real AIBrainNode. Its writes of
// agentType, gotoPos, followTarget and followDist (and those of a test's
// type derived from it) reach the node and are logged ("<brain>: agentType=2", "gotoPos=(1,0,2)",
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
// All four: UseWrittenBrain, UseWrittenPerception, the written AIWorld (232)
// and UseWrittenGroups. Before Start.
void UseWrittenAI(GameModuleKit& kit);

}  // namespace characterrootdoubles
