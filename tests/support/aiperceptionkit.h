#pragma once
// The scene the enemy AI's brain and perception are held against: a brain
// derived from the written CharacterAIBrain whose native answers are
// scripted ("ScriptedBrain": "testVisible" and "testSees" lists of brains,
// "testHostile", "testAccept", the "testQueries" count, the current path
// "testPath" with "testHasPath"), characters as the
// brain and the perception read them ("TestCharacter" with its "TestCapsule",
// "TestActor" and a "TestDef"), an AI world whose mesh the line to
// "testBlocked" leaves ("TestWorld"), a reachability caller ("TestCaller",
// its "testAnswers"), a behaviour handler recording the enemy groups it is
// told of ("RecordingHandler", "testSpotted") and a CombatOrchestrator
// stand-in naming one attacker and its victim ("orchestratorDoubleAttacker",
// "orchestratorDoubleVictim").
class Script;

namespace aiperceptionkit {

// The CombatOrchestrator stand-in, for OverrideWithStrictDouble(126, ...).
Script* RegisterOrchestrator(int index);
// The other types at module indices first to first + 7, after Start.
bool RegisterFixtureTypes(int first);

}  // namespace aiperceptionkit
