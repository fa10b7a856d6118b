/*
 * Sets up a game world for one test, fills it with linked entities and reads back what they did.
 * StartWorld has to run first, since the makers and queries go through the kit it creates. A
 * handler comes before its perception and its character, and a behaviour is made last because it
 * is told its character at once. The log the two filters read is shared by the whole program, not
 * owned by the fixture, so it is cleared at both ends of a test.
 */
#include "tests/support/enemyaifixture.h"

#include "kernel/scenegraph/node.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/characterrootdoubles.h"
#include "tests/support/writtenai.h"

bool EnemyAIFixture::StartWorld(const std::function<void(GameModuleKit&)>& before) {
  characterrootdoubles::ClearAll();
  m_kit.reset(new GameModuleKit());
  characterrootdoubles::UseDoubles(*m_kit);
  characterrootdoubles::UseWrittenAI(*m_kit);
  // The test's own additions must be registered before Start, and after the standard doubles are
  // in place.
  if (before) before(*m_kit);
  return m_kit->Start();
}

void EnemyAIFixture::TearDown() {
  // The kit goes first, so that anything logged while it is destroyed is cleared as well.
  m_kit.reset();
  characterrootdoubles::ClearAll();
}

Entity* EnemyAIFixture::MakeHandler(const std::string& name, Node* parent) {
  return m_kit->Make("BehaviorHandler", name.c_str(), "Node", parent);
}

// Each call replaces m_perception, so with several handlers Target reaches only the perception
// made last.
Entity* EnemyAIFixture::MakePerception(Entity* handler, const std::string& name) {
  m_perception = m_kit->Make("Perception", name.c_str(), "Node", CastToNodeClass(handler));
  EXPECT_TRUE(m_perception) << name;
  if (!m_perception) return nullptr;
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsPrimaryAttackerId, true);
  characterrootdoubles::SetPerceptionFlag(m_perception, characterrootdoubles::kPerceptionIsWayfindTargetReachableId, true);
  Set(handler, "m_ePerception", m_perception);
  return m_perception;
}

Entity* EnemyAIFixture::MakeCharacter(const std::string& name, const Vector& at, Entity* handler,
                                      const std::string& brainName) {
  Entity* root = m_kit->Make("CharacterRoot", name.c_str(), "PivotNode", m_kit->Scene());
  Entity* brain = m_kit->Make("CharacterAIBrain", brainName.c_str(), "AIBrainNode");
  EXPECT_TRUE(root && brain) << name;
  if (!root || !brain) return nullptr;
  Set(root, "worldPos", at);
  Set(root, "m_tIsPlaceHolder", false);
  Set(root, "m_nHealth", 100.0f);
  // Without a handler the property keeps the value it was made with.
  if (handler) Set(root, "m_eBehaviorHandler", handler);
  Set(root, "m_eAIBrain", brain);
  return root;
}

Entity* EnemyAIFixture::MakeBehaviour(const char* script, const char* name, Entity* parent, Entity* character) {
  Entity* behaviour = m_kit->Make(script, name, "Node", CastToNodeClass(parent));
  EXPECT_TRUE(behaviour) << script;
  if (behaviour) Kit().SendValues(behaviour, "command_init(entity)", EntityRef(character));
  return behaviour;
}

void EnemyAIFixture::Target(Entity* target) { characterrootdoubles::SetPerceptionTarget(m_perception, target); }

// The answer comes back in the cells sent with the message. They start zeroed, so a query that
// nobody answers reads as false.
bool EnemyAIFixture::Ask(Entity* behaviour, const char* signature) {
  ValueCell cells[2] = {};
  Kit().Send(behaviour, signature, cells);
  return CellTraits<bool>::Read(cells);
}

EnemyAIFixture::Lines EnemyAIFixture::LogStartingWith(const std::string& start) const {
  Lines lines;
  // Searching backwards from position 0 can only match at the very start of the line; an empty
  // start matches every line.
  for (const std::string& line : characterrootdoubles::Log())
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

EnemyAIFixture::Lines EnemyAIFixture::LogContaining(const std::string& part) const {
  Lines lines;
  for (const std::string& line : characterrootdoubles::Log())
    if (line.find(part) != std::string::npos) lines.push_back(line);
  return lines;
}

std::vector<ExpectedProperty> BehaviorProperties(const std::vector<ExpectedProperty>& own) {
  const char* const entity = "Entity";
  std::vector<ExpectedProperty> all = {{"m_eCharacterRoot", entity, nullptr, nullptr, 3},
                                       {"m_ePerception", entity, nullptr, nullptr, 3},
                                       {"m_eBehaviorHandler", entity, nullptr, nullptr, 3},
                                       {"m_eAIBrain", entity, nullptr, nullptr, 3}};
  all.insert(all.end(), own.begin(), own.end());
  return all;
}

std::vector<std::string> CheckBehaviorType(const char* name, int index, const std::vector<ExpectedProperty>& properties,
                                           const std::vector<ExpectedMember>& members) {
  const Script* script = GetScriptByModuleIndex(index);
  // The checks below read through script, so a missing one ends here with a single problem.
  if (!script) return {std::string(name) + ": no script at module " + std::to_string(index)};
  std::vector<std::string> problems = CheckRegistration(script, {name, index, "Node", "Behavior", false, true}, properties, members);
  for (const std::string& p : CheckBehaviorRule(script)) problems.push_back(p);
  // Comparing the whole flag word reports an extra flag as well as a missing one.
  if (script->GetFlags() != Script::kSecondFlag)
    problems.push_back(std::string(name) + ": flags " + std::to_string(script->GetFlags()) + ", not the second type flag alone");
  return problems;
}
