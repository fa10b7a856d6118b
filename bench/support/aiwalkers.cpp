/*
 * Runs walkers over a hierarchical graph database generated in memory. The database bytes are
 * filed with the stream host under a path, a world definition built as a tree of named values
 * points at that path, and the new world is pumped until the database is ready. Walker definitions
 * then refer to the classes registered here and to the database "db". On each think the goto
 * agent's action is copied into the brain's own, and applying that leaves a yaw and speed on the
 * walker for UpdateState to spend.
 */
#include "bench/support/aiwalkers.h"

#include "bench/support/aibenchhost.h"
#include "bench/support/aihierbench.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"

namespace {

Nav::CEntityClass g_walkerRecord;
Nav::CActionClass g_walkerActionRecord;
Nav::CBrainClass g_walkerBrainRecord;

// Thinks with its one agent, the goto, and hands the agent's action on.
class AiBenchGotoBrain : public Nav::CBrain {
public:
  AiBenchGotoBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override { return &g_walkerBrainRecord; }
  // The brain's action is reset first, so a missing, invalid or failing agent leaves nothing of
  // the previous think behind. The result is 1 once the agent has thought, even if it has no
  // action to copy.
  int32_t Think() override {
    Nav::CAgent* agent = GetAgentAt(0);
    GetAction()->Reset();
    if (!agent || !agent->IsValid() || !agent->Think()) return 0;
    if (agent->GetAction()) GetAction()->CopyFrom(*agent->GetAction());
    return 1;
  }
};

}  // namespace

float AiBenchWalker::s_step = 0.1f;

AiBenchWalker::AiBenchWalker(const char* name, void* userData) : CEntity(name, userData) {
  Nav::CEntityAttribute* width = CreateAttribute(&Nav::g_CEntityWidthRecord);
  if (width) static_cast<Nav::CEntityWidth*>(width)->SetValue(0.5f);
}

const Nav::CEntityClass* AiBenchWalker::GetClass() const { return &g_walkerRecord; }

// Turns before it moves, so the step follows the new yaw; y stays as it was. With s_step at 0.1, a
// speed of 2 adds 0.2 times m_front. Clearing speed makes an applied action last one update, while
// m_speed keeps the value just used.
bool AiBenchWalker::UpdateState() {
  m_angles.yaw = yaw;
  Nav::AnglesToDirection(m_angles, m_front);
  m_position = Nav::CVector(m_position.x + m_front.x * speed * s_step, m_position.y,
                            m_position.z + m_front.z * speed * s_step);
  m_speed = speed;
  speed = 0.0f;
  return true;
}

// Speed not yet spent is dropped, or the next update would carry the walker off its new place. The
// yaw is kept.
void AiBenchWalker::Place(const Nav::CVector& at) {
  m_position = at;
  speed = 0.0f;
}

// The names must stay equal to the strings AiBenchWalkerDefinition writes, which is how a
// definition refers to these classes.
void RegisterAiBenchWalkers() {
  g_walkerRecord.Register(
      "CAiBenchWalker", [](const char* name, void* data) -> Nav::CEntity* { return new AiBenchWalker(name, data); },
      nullptr);
  g_walkerActionRecord.Register(
      "CAiBenchWalkerAction",
      []() -> Nav::CAction* { return new AiBenchMoveAction<AiBenchWalker>(&g_walkerActionRecord); }, nullptr);
  g_walkerBrainRecord.Register(
      "CAiBenchGotoBrain",
      [](Nav::CEntity* entity, Nav::CActionClass* action) -> Nav::CBrain* {
        return new AiBenchGotoBrain(entity, action);
      },
      nullptr, false, false);
}

HierGenDatabase AiBenchMeshedSector(float side, bool (*blocked)(float x, float z), const AiMeshFixture& mesh) {
  // The side is cut to an int for the lattice, so only whole metres keep the 1 m spacing: 20.5
  // would pass 20.
  HierGenDatabase database = MakeHierFloor(1, side, static_cast<int>(side), blocked, 1.3f);
  const std::string bytes = AiMeshStream(mesh, 5);
  database.sectors[0].hasMesh = true;
  database.sectors[0].mesh.assign(bytes.begin(), bytes.end());
  return database;
}

Nav::CWorld* MakeAiBenchHierWorld(const HierGenDatabase& database, int maxEntities, bool avoidance) {
  // The key must equal the "Path" given below. A later call replaces the bytes under the same key.
  HierStreamHost::Files()["level.bin"] = WriteHierDatabase(database);
  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  AiBenchChild(definition, "OneMeter", "1");
  AiBenchChild(definition, "Tpf", "0");
  AiBenchChild(definition, "MaxEntity", std::to_string(maxEntities).c_str());
  // A service is described under "Services" and listed again by its name under "GlobalServices";
  // the two names have to agree.
  Nav::CData* services = AiBenchChild(definition, "Services");
  Nav::CData* globals = AiBenchChild(definition, "GlobalServices");
  if (avoidance) {
    AiBenchChild(AiBenchChild(services, "Service", nullptr, "Gaps"), "Class", "CGapManager");
    AiBenchChild(AiBenchChild(services, "Service", nullptr, "Infos"), "Class", "CEntityInfoManager");
    AiBenchChild(globals, "Service", "Gaps");
    AiBenchChild(globals, "Service", "Infos");
  }
  Nav::CData* service = AiBenchChild(services, "Service", nullptr, "Hier");
  AiBenchChild(service, "Class", "CHierarchicalGraphManager");
  Nav::CData* base = AiBenchChild(AiBenchChild(service, "Databases"), "Database", "db");
  AiBenchChild(base, "Path", "level.bin");
  AiBenchChild(base, "HandleAIMeshes", "yes");
  AiBenchChild(base, "MaxAIMeshSize", "1024");
  AiBenchChild(base, "ConcreteSlotsCount", "4");
  AiBenchChild(base, "ConcreteSlotSize", "4096");
  AiBenchChild(globals, "Service", "Hier");
  Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
  if (!world) return nullptr;
  Wayfind::SetCurrentWorld(world);
  // Reading takes a bounded number of pump and update rounds, so a database that is not ready by
  // then gives null.
  return ReadAiBenchDatabase(world) ? world : nullptr;
}

void AiBenchWalkerDefinition(Nav::CData* definition, const char* gotoClass, float speed) {
  AiBenchChild(definition, "Class", "CAiBenchWalker");
  AiBenchChild(definition, "ActionClass", "CAiBenchWalkerAction");
  Nav::CData* brain = AiBenchChild(definition, "Brain");
  AiBenchChild(brain, "Class", "CAiBenchGotoBrain");
  Nav::CData* finder = AiBenchChild(brain, "Service");
  AiBenchChild(finder, "Class", "CHierarchicalPathFinder");
  AiBenchChild(finder, "Database", "db");
  AiBenchChild(finder, "DataMode", "Flat");
  AiBenchChild(finder, "FlatDataModeSearchRadius", "50");
  AiBenchChild(finder, "SolverBufferLength", "2048");
  // With no class given the whole family is left out; otherwise "default" selects the entry "g"
  // declared just before it.
  if (gotoClass) {
    Nav::CData* gotos = AiBenchChild(finder, "Modifiers_IGoto");
    AiBenchChild(AiBenchChild(gotos, "IGoto", "g"), "Class", gotoClass);
    AiBenchChild(gotos, "default", "g");
  }
  Nav::CData* agent = AiBenchChild(brain, "Agent");
  AiBenchChild(agent, "Class", "CHierarchicalGotoAgent");
  AiBenchChild(agent, "Speed", std::to_string(speed).c_str());
}

// The entity must already have its brain, as the pointer is used unchecked.
Nav::CHierarchicalPathFinder* AiBenchFinderOf(Nav::CEntity* entity) {
  return static_cast<Nav::CHierarchicalPathFinder*>(
      entity->GetBrain()->GetService(&Nav::g_CHierarchicalPathFinderRecord));
}

Nav::CHierarchicalGotoAgent* AiBenchAgentOf(Nav::CEntity* entity) {
  return static_cast<Nav::CHierarchicalGotoAgent*>(entity->GetBrain()->GetAgent(&Nav::g_CHierarchicalGotoAgentRecord));
}
