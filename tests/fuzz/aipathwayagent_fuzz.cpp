// "Wayfind Path Way" bytes walked: the input is read by the path-way
// service of a fixture world (a 12 x 12 grid graph with a wall, point
// locks) and, when the service keeps it, a path-way agent on an entity with
// a flat path finder walks it for 300 frames, its action applied to the
// entity (speed along its heading, rotation). Nothing may crash or hang,
// the agent's point index stays inside the path way, a finished agent gives
// no action, and everything goes back to the host.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/ai/wayfind/agents/pathway.h"
#include "kernel/ai/wayfind/agents/pathwayagent.h"
#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/time/timemanager.h"
#include "tests/fuzz/aimemoryhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/pathwaywriter.h"

namespace {

// Registered under a class name in LLVMFuzzerInitialize. The entity node of an input carries the
// same text as its Class value, so the two spellings have to stay equal.
Nav::CEntityClass g_aipathwayagentEntityRecord;
Nav::CActionClass g_aipathwayagentActionRecord;
Nav::CBrainClass g_aipathwayagentBrainRecord;

// Turns to the applied yaw and moves along its heading at the applied
// speed, kept on the graph's square.
class AipathwayagentEntity : public Nav::CEntity {
public:
  // Fills m_front from the starting angles, so heading and angles agree before the first Move.
  AipathwayagentEntity(const char* name, void* userData) : CEntity(name, userData) {
    Nav::AnglesToDirection(m_angles, m_front);
  }
  const Nav::CEntityClass* GetClass() const override { return &g_aipathwayagentEntityRecord; }
  // Put and Move write the position, angles and speed directly, so there is nothing to refresh
  // here.
  bool UpdateState() override { return true; }
  void Put(const Nav::CVector& position) { m_position = position; }
  // One step of simple motion in the x-z plane; height is always set to 0. With m_front at (1, 0,
  // 0), speed 3 and dt 0.1, x goes from 3 to 3.3; from 10.9 it would reach 11.2 and is held at 11.
  void Move(float yaw, float speed, float dt) {
    // An infinite or NaN yaw keeps the previous heading. A NaN must not get through: both
    // comparisons of the clamp below are false for NaN, so it would stay in m_position for the
    // remaining frames.
    if (std::isfinite(yaw)) m_angles.yaw = yaw;
    Nav::AnglesToDirection(m_angles, m_front);
    m_speed = std::isfinite(speed) ? speed : 0.0f;
    const float x = m_position.x + m_front.x * m_speed * dt;
    const float z = m_position.z + m_front.z * m_speed * dt;
    m_position = Nav::CVector(x < 0.0f ? 0.0f : x > 11.0f ? 11.0f : x, 0.0f, z < 0.0f ? 0.0f : z > 11.0f ? 11.0f : z);
  }
};

class AipathwayagentAction : public Nav::CAction {
public:
  AipathwayagentAction() {
    // WalkAipathwayagent looks up the rotate and speed attributes by these records and reads them
    // in its loop, so those two must be created here.
    CreateAttribute(&Nav::g_CActionRotateRecord);
    CreateAttribute(&Nav::g_CActionSpeedRecord);
    CreateAttribute(&Nav::g_CActionCrouchRecord);
    CreateAttribute(&Nav::g_CActionJumpRecord);
  }
  const Nav::CActionClass* GetClass() const override { return &g_aipathwayagentActionRecord; }
  // Left empty because the walk loop reads the attributes itself and passes them to Move; doing
  // the same here could move the entity twice in a frame.
  void Apply(Nav::CEntity*) override {}
};

class AipathwayagentBrain : public Nav::CBrain {
public:
  AipathwayagentBrain(Nav::CEntity* entity, Nav::CActionClass* actionClass) : CBrain(entity, actionClass) {}
  const Nav::CBrainClass* GetClass() const override { return &g_aipathwayagentBrainRecord; }
  // The walk loop calls the agent's Think directly, so the brain just holds the path finder and
  // the agent and decides nothing.
  int32_t Think() override { return 0; }
};

// The RawData names must equal the keys in AiFuzzMemoryFiles: grid.bin is stored once at start-up,
// way.pw is replaced by each input. The names "grid" and "way" are repeated in the brain node
// built in LLVMFuzzerTestOneInput.
std::string AipathwayagentWorldXml() {
  return "<World><OneMeter>1</OneMeter><Tpf>5</Tpf><MaxEntity>4</MaxEntity><TimeMgt>"
         "<Aperiodic Name=\"CPathFinder::FindNextMove::ASTAR\"/>"
         "<Periodic Name=\"CPathFinder::FindNextMove::NewSubGoal\"><Period>0</Period></Periodic>"
         "<Periodic Name=\"CPathFinder::FindNextMove::Goto\"><Period>0</Period></Periodic>"
         "</TimeMgt><Services><Service Name=\"Graphs\"><Class>CGraphManager</Class><AstarMemory>400</AstarMemory>"
         "<Graph>grid<RawData>grid.bin</RawData></Graph></Service>"
         "<Service Name=\"Locks\"><Class>CPointLockManager</Class></Service>"
         "<Service Name=\"Ways\"><Class>CPathWayManager</Class><PathWay Name=\"way\"><RawData>way.pw</RawData>"
         "</PathWay></Service></Services>"
         "<GlobalServices><Service>Graphs</Service><Service>Locks</Service><Service>Ways</Service>"
         "</GlobalServices></World>";
}

// A null value makes a node with a key alone, which the caller then fills with children through
// the returned pointer, as it does for "Service" and "Agent".
Nav::CData* AddAipathwayagentLeaf(Nav::CData* parent, const char* key, const char* value) {
  Nav::CData* child = parent->AddChild();
  FUZZ_CHECK(child && child->SetKey(key) && (!value || child->SetValue(value)));
  return child;
}

// Needs an agent whose brain was initialised. The path way and both attributes are fetched once
// and read in all 300 frames, so they must stay alive for the whole walk.
void WalkAipathwayagent(Nav::CWorld* world, Nav::CPathWayAgent* agent, AipathwayagentEntity* entity) {
  const Nav::CPathWay* way = agent->GetPathWay();
  const Nav::CActionRotate* rotate =
      static_cast<const Nav::CActionRotate*>(agent->GetAction()->GetAttribute(&Nav::g_CActionRotateRecord, true));
  const Nav::CActionSpeed* speed =
      static_cast<const Nav::CActionSpeed*>(agent->GetAction()->GetAttribute(&Nav::g_CActionSpeedRecord, true));
  for (int frame = 0; frame < 300; ++frame) {
    Wayfind::UpdateWorld(world, 0.1f);
    Wayfind::SetCurrentWorld(world);
    // Sampled before Think, because Think can itself finish the path way. The empty-action check
    // below then applies just to frames that began finished.
    const bool finished = agent->IsFinished();
    const bool valid = agent->IsValid();
    const bool answered = valid && agent->Think();
    // IsFinished is asked again after Think: the index may reach the point count in the very frame
    // that ends the walk.
    FUZZ_CHECK(agent->GetPointIndex() < way->GetCount() || agent->IsFinished());
    // A finished agent still has to be valid and answer true; it is the action that must be empty.
    if (finished) FUZZ_CHECK(answered && !rotate->IsSet() && !speed->IsSet());
    if (!answered) continue;
    // An unset rotation keeps the current yaw and an unset speed means 0, so a value from an
    // earlier frame is not used again.
    entity->Move(rotate->IsSet() ? rotate->GetValue() : entity->GetAngles().yaw,
                 speed->IsSet() ? speed->GetValue() : 0.0f, 0.1f);
  }
}

void WriteAipathwayagentSeeds(const char* folder) {
  const struct {
    const char* name;
    // A std::string carries its length, so packed bytes may contain zeros that would end a C
    // string early.
    std::string bytes;
  } seeds[] = {
      {"patrol.pw", PathWayWriter(2, "Patro", true).Move(1, 0, 0, 0).Value(11, 2.5f).Move(2, 5, 0, 0).End().Bytes()},
      {"turns.pw", PathWayWriter(3, "turns", false)
                       .Move(1, 2, 0, 2)
                       .Value(12, 90.0f)
                       .Move(4, 8, 0, 10)
                       .Value(13, -135.0f)
                       .Move(3, 3, 0, 8)
                       .PointAction("rotate 1e30")
                       .NamedMove(9, 0, 1, "sneak")
                       .PointAction("orient inf")
                       .End()
                       .Bytes()},
      {"words.pw", PathWayWriter(2, "w", true)
                       .Move(2, 10, 0, 1)
                       .PointAction("pause")
                       .Move(1, 1, 0, 10)
                       .PointAction(std::string(63, 'x') + " 5")
                       .Move(1, 11, 0, 11)
                       .PointAction("pause -3")
                       .End()
                       .Bytes()},
      {"behindwall.pw", PathWayWriter(1, "old", false).Move(1, 8, 0, 2).Move(2, 3, 0, 3).End().Bytes()},
  };
  for (const auto& seed : seeds) FuzzWriteSeed(folder, seed.name, seed.bytes);
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  // An empty value counts as unset. The seeds need just PathWayWriter, so this branch exits before
  // the kernel is started.
  if (folder && folder[0]) {
    WriteAipathwayagentSeeds(folder);
    std::exit(0);
  }
  FuzzWorkFolder();
  AiFuzzMemoryFiles()["world.xml"] = AipathwayagentWorldXml();
  AiFuzzMemoryFiles()["grid.bin"] = AiMemoryWalledGrid();
  if (!Wayfind::Initialise(AiMemoryParamBlock())) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  // Made once for the whole process. Whatever it takes from the host is already counted when an
  // input records its starting number of blocks.
  AiMemoryXmlReader() = new Nav::CXmlDataReader();
  Nav::RegisterClassRecords();
  // This factory is what makes the static_cast of the created entity to AipathwayagentEntity
  // valid.
  g_aipathwayagentEntityRecord.Register(
      "CAipathwayagentEntity",
      [](const char* name, void* data) -> Nav::CEntity* { return new AipathwayagentEntity(name, data); }, nullptr);
  g_aipathwayagentActionRecord.Register(
      "CAipathwayagentAction", []() -> Nav::CAction* { return new AipathwayagentAction(); }, nullptr);
  g_aipathwayagentBrainRecord.Register(
      "CAipathwayagentBrain",
      [](Nav::CEntity* entity, Nav::CActionClass* action) -> Nav::CBrain* {
        return new AipathwayagentBrain(entity, action);
      },
      nullptr, false, false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  // The inner scope matters: entityNode and brainNode are destroyed at its end, before the live
  // blocks are compared with this number.
  const int64_t before = g_aiFuzzLiveBlocks;
  {
    // Must happen before CreateWorld, since the path-way service reads way.pw while the world is
    // built.
    AiFuzzMemoryFiles()["way.pw"].assign(reinterpret_cast<const char*>(data), size);
    void* file = AiFuzzMemoryOpen("world.xml", "rb");
    Nav::CWorldDefinition* definition = Wayfind::LoadWorldDefinition(file);
    AiFuzzMemoryClose(file);
    FUZZ_CHECK(definition != nullptr);
    Wayfind::SetCurrentWorld(nullptr);
    Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
    FUZZ_CHECK(world != nullptr);
    Wayfind::SetCurrentWorld(world);

    Nav::CData entityNode;
    AddAipathwayagentLeaf(&entityNode, "Class", "CAipathwayagentEntity");
    AddAipathwayagentLeaf(&entityNode, "ActionClass", "CAipathwayagentAction");
    AipathwayagentEntity* walker =
        static_cast<AipathwayagentEntity*>(Wayfind::CreateEntity("walker", &entityNode, 0, nullptr));
    FUZZ_CHECK(walker != nullptr);
    // The walker gets its place on the grid before it joins the world.
    walker->Put(Nav::CVector(3, 0, 3));
    FUZZ_CHECK(Wayfind::AddEntityToWorld(world, walker));

    Nav::CData brainNode;
    Nav::CData* service = AddAipathwayagentLeaf(&brainNode, "Service", nullptr);
    AddAipathwayagentLeaf(service, "Class", "CPathFinder");
    AddAipathwayagentLeaf(service, "Graph", "grid");
    AddAipathwayagentLeaf(service, "DisableDA", "yes");
    Nav::CData* agentNode = AddAipathwayagentLeaf(&brainNode, "Agent", nullptr);
    AddAipathwayagentLeaf(agentNode, "Class", "CPathWayAgent");
    AddAipathwayagentLeaf(agentNode, "PathWayName", "way");
    AddAipathwayagentLeaf(agentNode, "RunSpeed", "3");
    // The action record passed here names the class whose attributes the walk loop reads.
    AipathwayagentBrain* brain = new AipathwayagentBrain(walker, &g_aipathwayagentActionRecord);
    FUZZ_CHECK(brain != nullptr);
    // The service keeps only a path way it could read.
    const bool kept = brain->Init(&brainNode);
    // A refused path way leaves agent null; the walk is skipped, but the whole teardown below
    // still runs.
    Nav::CPathWayAgent* agent =
        kept ? static_cast<Nav::CPathWayAgent*>(brain->GetAgent(&Nav::g_CPathWayAgentRecord)) : nullptr;
    if (agent) WalkAipathwayagent(world, agent, walker);
    // Teardown runs against the order of construction: the brain goes before its entity, the
    // entity leaves the world before it is destroyed, and the world goes before the definition it
    // was made from.
    delete brain;
    Wayfind::RemoveEntityFromWorld(world, walker);
    Wayfind::DestroyEntity(walker);
    Wayfind::DestroyWorld(world);
    Wayfind::DestroyData(definition);
  }
  FUZZ_CHECK(g_aiFuzzOpenFiles == 0);
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
