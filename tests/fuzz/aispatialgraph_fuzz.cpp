// The AI middleware's "Wayfind Spatial graph" reader and image attachment:
// any bytes give either a refusal or a graph whose counters, ids and chains
// agree with its arrays; a search on an accepted graph ends; the reader is
// closed on every path and everything read goes back to the host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "tests/fuzz/aifuzzhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/spatialgraphwriter.h"

namespace {

// Searches run on graphs of at most this many vertex slots.
const uint32_t kAigraphSearchVertices = 1u << 16;

// One reader serves the whole process. Its data and size must be pointed at the bytes to read
// before any graph.Read, and those bytes must outlive the call.
AiFuzzReader* g_aigraphReader = nullptr;

Nav::CDataReader* AigraphReaderFactory() { return g_aigraphReader; }

// A few searches between live vertices; every one must end (the sliced one
// within a bounded number of calls) and give a path that follows edges.
void SearchAigraph(Nav::CSpatialGraph& graph) {
  Nav::CGraphManager* manager = Nav::CGraphManager::GetWorldGraphManager();
  FUZZ_CHECK(manager != nullptr);
  // The limit is the same constant that LLVMFuzzerInitialize gives the graph manager as
  // AstarMemory, so change them together.
  if (graph.GetVertexSlotsUsed() > kAigraphSearchVertices || graph.GetVertexCount() == 0) return;
  Nav::CHeuristicEuclidianDistance heuristic;
  Nav::CConstraintShortestPath constraint;
  heuristic.SetGraph(&graph);
  constraint.SetGraph(&graph);
  graph.SetHeuristic(&heuristic);
  graph.SetConstraint(&constraint);
  Nav::CPath path;
  // Deliberately short, so longer paths go past the reserved size and test the capacity and
  // truncated conditions below.
  path.Reserve(8);
  std::vector<uint32_t> live;
  // Unused slots give null and are skipped. Four live vertices make at most 16 ordered pairs,
  // including a vertex paired with itself.
  for (uint32_t v = 0; v < graph.GetVertexSlotsUsed() && live.size() < 4; ++v)
    if (graph.GetVertex(v)) live.push_back(v);
  for (uint32_t a : live) {
    for (uint32_t b : live) {
      path.remainingCost = 0.0f;
      if (graph.ComputePath(&path, graph.GetVertex(a), graph.GetVertex(b), nullptr)) {
        FUZZ_CHECK(path.nodeCount >= 1 && static_cast<uint32_t>(path.nodeCount) <= path.capacity);
        // A truncated path need not begin at the requested start vertex.
        FUZZ_CHECK(path.vertexIds[0] == a || path.truncated);
        // A path of n nodes has n - 1 edges: with 3 nodes, k takes 0 and 1, and edge k must lead
        // from vertex k to vertex k + 1.
        for (int32_t k = 0; k + 1 < path.nodeCount; ++k) {
          const Nav::CEdge* edge = graph.GetEdge(path.edgeIds[k]);
          FUZZ_CHECK(edge && edge->GetStart()->GetId() == path.vertexIds[k]);
          FUZZ_CHECK(edge->GetEnd()->GetId() == path.vertexIds[k + 1]);
        }
      }
      // Declared outside the call loop, because the sliced search gets the same three variables
      // back on each call for one pair.
      uint32_t samples = 0;
      float mean = 0.0f, deviation = 0.0f;
      int result = 2;
      // Result 2 means the search has not ended. The last argument is true on call 0 to start it
      // and false afterwards to continue. With 4 edge slots the bound is 4 * 2 + 4 = 12, so calls
      // 0 to 12 may run and a further one fails.
      for (int call = 0; result == 2; ++call) {
        FUZZ_CHECK(call <= static_cast<int>(graph.GetEdgeSlotsUsed()) * 2 + 4);
        result = graph.ComputePathInSlices(&path, graph.GetVertex(a), graph.GetVertex(b), nullptr, &samples, &mean,
                                           &deviation, 1.0f, 0.0f, call == 0);
      }
    }
  }
  // The heuristic and constraint live on this stack frame while the graph outlives it, so both
  // pointers are taken back.
  graph.SetHeuristic(nullptr);
  graph.SetConstraint(nullptr);
}

// Structure is checked first, so the search walks a graph whose arrays already agree. The
// predecessor test also belongs before the search, while the graph has not been searched yet.
void CheckAigraph(Nav::CSpatialGraph& graph) {
  FUZZ_CHECK(graph.CheckConsistency());
  for (uint32_t v = 0; v < graph.GetVertexSlotsUsed(); ++v) {
    const Nav::CVertex* vertex = graph.GetVertex(v);
    if (!vertex) continue;
    FUZZ_CHECK(vertex->GetGraph() == &graph);
    FUZZ_CHECK(vertex->GetOutEdgeCount() <= graph.GetEdgeCount());
    FUZZ_CHECK(vertex->GetPredecessor() == nullptr);
  }
  SearchAigraph(graph);
}

void WriteAigraphSeeds(const char* folder) {
  const std::string base = std::string(folder) + "/";
  SpatialGraphFixture triangle;
  triangle.coverage = 2.5f;
  triangle.vertices = {{0, 0, 0}, {3, 0, 4}, {3, 12, 4}};
  triangle.edges = {{0, 1}, {1, 2}, {2, 0}, {0, 2}};
  const SpatialGraphFixture seeds[] = {triangle, RandomSpatialGraph(3, 12, 30, 4), GridSpatialGraph(3, 3),
                                       SpatialGraphFixture()};
  int index = 0;
  for (const SpatialGraphFixture& seed : seeds) {
    const std::string bytes = SpatialGraphVersion1(seed);
    const std::string name = base + "graph" + std::to_string(index++);
    FILE* file = std::fopen((name + ".v1").c_str(), "wb");
    if (file) {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
    // Reads the version 1 bytes back, so the other forms are written from a loaded graph. A seed
    // the reader refuses still leaves its .v1 file.
    g_aigraphReader->data = reinterpret_cast<const uint8_t*>(bytes.data());
    g_aigraphReader->size = bytes.size();
    Nav::CData node;
    Nav::CSpatialGraph graph;
    if (!graph.Read(&node)) continue;
    graph.Write((name + ".v3").c_str(), 0x1F);
    graph.WriteSwapped((name + ".swapped").c_str(), 1, 0x1F);
    graph.Write((name + ".part").c_str(), 0x0C);
  }
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  const std::string seedFolder = folder && folder[0] ? folder : "";
  FuzzWorkFolder();
  Wayfind::CParamBlock block;
  block.allocate = AiFuzzAllocate;
  block.free = AiFuzzFree;
  block.allocatorListCapacity = 4;
  block.createDataReader = AigraphReaderFactory;
  block.fileOpen = AiFuzzFileOpen;
  block.fileClose = AiFuzzFileClose;
  block.fileWrite = AiFuzzFileWrite;
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  g_aigraphReader = new AiFuzzReader();
  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  for (const char* key : {"OneMeter", "Tpf"}) {
    Nav::CData* child = definition->AddChild();
    child->SetKey(key);
    child->SetValue("1");
  }
  Nav::CData* services = definition->AddChild();
  services->SetKey("Services");
  Nav::CData* service = services->AddChild();
  service->SetKey("Service");
  service->SetName("Graphs");
  Nav::CData* serviceClass = service->AddChild();
  serviceClass->SetKey("Class");
  serviceClass->SetValue("CGraphManager");
  Nav::CData* memory = service->AddChild();
  memory->SetKey("AstarMemory");
  // Sized from the search limit, so the two cannot drift apart.
  memory->SetValue(std::to_string(kAigraphSearchVertices).c_str());
  Nav::CData* global = definition->AddChild();
  global->SetKey("GlobalServices");
  Nav::CData* entry = global->AddChild();
  entry->SetKey("Service");
  // Must equal the name given to the service above.
  entry->SetValue("Graphs");
  // Never destroyed: every input uses this world's graph manager, and its blocks are part of each
  // starting count.
  Nav::CWorld* world = Wayfind::CreateWorld(definition, 0);
  if (!world || !Nav::CGraphManager::GetWorldGraphManager()) FuzzFail(__FILE__, __LINE__, "no world");
  // Unlike the folder lookup, the writing waits until here, because the seeds are read and
  // rewritten by a running kernel.
  if (!seedFolder.empty()) {
    WriteAigraphSeeds(seedFolder.c_str());
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const int64_t before = g_aiFuzzLiveBlocks;
  g_aigraphReader->data = data;
  g_aigraphReader->size = size;
  // Reset so that the comparison of opens and closes speaks of this input alone.
  g_aigraphReader->opens = g_aigraphReader->closes = 0;
  {
    Nav::CData node;
    Nav::CSpatialGraph graph;
    if (graph.Read(&node)) CheckAigraph(graph);
    else FUZZ_CHECK(graph.GetVertexCount() == 0 && graph.GetEdgeCount() == 0);
    FUZZ_CHECK(!g_aigraphReader->open);
    FUZZ_CHECK(g_aigraphReader->opens == g_aigraphReader->closes);
    for (int swap = 0; swap < 2; ++swap) {
      // A new copy for each round, because the graph is given writable memory and one round must
      // not alter the bytes of the next.
      std::vector<uint8_t> image(data, data + size);
      if (graph.AttachImageSwapped(image.data(), static_cast<uint32_t>(image.size()), swap)) CheckAigraph(graph);
      // Done while the image still exists, so the graph holds nothing that points into it when the
      // vector is freed. It also readies the graph for the second round.
      graph.Clear();
    }
  }
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
