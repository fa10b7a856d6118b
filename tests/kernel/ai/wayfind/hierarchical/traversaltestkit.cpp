/*
 * Builds small worlds for the traversal tests and drives searches through them. HandMadeDatabase
 * turns lists of nodes and edges into a one-sector database; MakeTraversalWorld stores it as a
 * host file, creates a world whose services stream it, and waits until the graph is ready.
 * Configure then gives a traversal its keys, Begin starts it, and RunToEnd steps frames until it
 * finishes. Begin uses the context and searcher that MakeTraversalWorld leaves in the fixture, so
 * the world has to come first.
 */
#include "tests/kernel/ai/wayfind/hierarchical/traversaltestkit.h"

#include "kernel/ai/wayfind/entities/entity.h"

HierGenDatabase HandMadeDatabase(const std::vector<HandNode>& nodes,
                                 const std::vector<std::pair<uint32_t, uint32_t>>& edges, float size) {
  HierGenDatabase database;
  database.cellSize = size;
  HierGenSector sector;
  sector.id = 1;
  // The order is minimum and maximum for x, then y, then z, with y fixed at -1 to 1; nodes should
  // lie within it.
  const float box[6] = {0.0f, size, -1.0f, 1.0f, 0.0f, size};
  std::copy(box, box + 6, sector.box);
  for (const HandNode& node : nodes) sector.nodes.push_back({node.id, node.x, node.y, node.z, 0u, 0u});
  for (const auto& edge : edges) sector.edges.push_back({edge.first, edge.second, 0});
  database.sectors.push_back(sector);
  return database;
}

// The task name Trav must match the aperiodic task that MakeTraversalWorld declares in its TimeMgt
// section.
std::string TraversalKeys(int memory, const std::string& strategy) {
  return "<Class>CHierarchicalAstarTraversal</Class><AperiodicTask>Trav</AperiodicTask><TraversalAstarMemory>" +
         std::to_string(memory) + "</TraversalAstarMemory><HandleStrategy><Class>" + strategy +
         "</Class></HandleStrategy>";
}

Nav::CHierarchicalGraphManagerContext* HierarchicalTraversalTest::MakeTraversalWorld(const HierGenDatabase& database,
                                                                                     int maxCall, const char* tpf,
                                                                                     bool preload,
                                                                                     const std::string& databaseKeys,
                                                                                     const std::string& entities,
                                                                                     const std::string& pathObjectPools) {
  // The file has to be in place before the world is made, because the graph manager is told to
  // read db.bin.
  HierStreamHost::Files()["db.bin"] = WriteHierDatabase(database);
  // The path object manager comes before the graph manager.
  const bool objects = !pathObjectPools.empty();
  const std::string xml = WorldXml(
      entities + "<Services>" +
          (objects ? "<Service Name=\"P\"><Class>CHierarchicalPathObjectManager</Class>" + pathObjectPools + "</Service>"
                   : std::string()) +
          "<Service Name=\"H\"><Class>CHierarchicalGraphManager</Class><Databases><Database>db<Path>db.bin"
          "</Path>" + databaseKeys + "</Database></Databases></Service><Service Name=\"L\"><Class>CPointLockManager</Class></Service>"
          "</Services><GlobalServices>" + (objects ? "<Service>P</Service>" : "") +
          "<Service>H</Service><Service>L</Service></GlobalServices>"
      "<TimeMgt><Aperiodic Name=\"Trav\"><Priority>1</Priority><MaxCall>" +
          std::to_string(maxCall) + "</MaxCall><Tpf>1000</Tpf></Aperiodic><Estimations><Cost>0.5</Cost></Estimations>"
          "</TimeMgt>",
      tpf);
  m_world = MakeWorld(xml);
  if (!m_world) return nullptr;
  Wayfind::SetCurrentWorld(m_world);
  m_manager = static_cast<Nav::CHierarchicalGraphManager*>(m_world->GetService(&Nav::g_CHierarchicalGraphManagerRecord));
  m_context = m_manager ? m_manager->GetContext("db") : nullptr;
  // Getting ready takes some frames of streaming; the limit turns a database that never loads into
  // a null result instead of an endless loop.
  for (int i = 0; i < 8 && m_context && !m_context->IsReady(); ++i) Frame();
  m_searcher = AddRecordingEntity(m_world, "searcher", "<_x/>");
  if (!m_context || !m_context->IsReady() || !m_searcher) return nullptr;
  // Counted before any sector is requested, as the level for tests that do not preload.
  m_freeHandles = m_context->CountFreeHandles();
  if (!preload) return m_context;
  m_context->BeginHandleGroup();
  Nav::CGraphHandle* chain = nullptr;
  // Only the handle of the last call is kept, and the wait and the final check go by it alone. A
  // database without sectors leaves it null, so preloading then returns null.
  for (const HierGenSector& sector : database.sectors) chain = m_context->CreateGraphHandle(sector.id, 2, 0.0f, false);
  m_context->EndHandleGroup();
  for (int i = 0; i < 64 && chain && !m_context->IsGraphReady(chain); ++i) Frame();
  // Counted again because the preload holds handles of its own.
  m_freeHandles = m_context->CountFreeHandles();
  return chain && m_context->IsGraphReady(chain) ? m_context : nullptr;
}

bool HierarchicalTraversalTest::Configure(Nav::CHierarchicalGraphTraversal* traversal, const std::string& children) {
  return traversal->Init(LoadDefinition("<Traversal>t" + children + "</Traversal>"));
}

bool HierarchicalTraversalTest::Begin(Nav::CHierarchicalAstarTraversal* traversal, int32_t startNode,
                                      const Nav::CVector* position) {
  // Restart comes first, so that the context, entity and start node are set on a cleared search.
  traversal->Restart();
  traversal->SetContext(m_context);
  traversal->SetEntity(m_searcher);
  traversal->SetStartNode(startNode, position);
  // The box covers 0 to 10 in x and z. A test with nodes farther out has to call Start itself, as
  // the wander test does with 30.
  return traversal->Start(Nav::CVector(0, -1, 0), Nav::CVector(10, 1, 10), 1, 0);
}

void HierarchicalTraversalTest::Frame() {
  // Host streaming is pumped first, so that what it delivers is there for this frame's step.
  HierStreamHost::Pump();
  Step(0.1f);
}

// Returns the number of the frame in which Run reported the end, counted from 1, or -1 when
// maxFrames pass without it. A result of 1 therefore means that one frame was enough.
int HierarchicalTraversalTest::RunToEnd(Nav::CHierarchicalAstarTraversal* traversal, int maxFrames) {
  for (int frame = 1; frame <= maxFrames; ++frame) {
    Frame();
    if (traversal->Run()) return frame;
  }
  return -1;
}
