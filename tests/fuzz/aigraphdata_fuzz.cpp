// The AI middleware's graph data readers ("Wayfind PathCost Data",
// "Wayfind FindNearest Data", "Wayfind AccessWays Data", "Wayfind Astar
// Data") and its point-mapping reader ("Wayfind Point mapping data"),
// against one seeded graph: a table is refused or holds only ids its graph
// has; queries and table paths end inside their buffers; the reader is
// closed on every path and everything read goes back to the host.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "tests/fuzz/aifuzzhost.h"
#include "tests/fuzz/fuzzsupport.h"
#include "tests/support/spatialgraphwriter.h"

namespace {

// Feeds one fuzz input to five table loaders in turn, all working against one graph built at
// start-up. The start-up code brings up the kernel, a world and that graph through the same reader
// that later serves the inputs. Each input then only points the reader at new bytes, lets every
// loader try them, and queries whatever was accepted. Graph and reader live for the whole process,
// so a run must leave both as it found them: reader closed, live block count unchanged.
AiFuzzReader* g_aidataReader = nullptr;
Nav::CSpatialGraph* g_aidataGraph = nullptr;

Nav::CDataReader* AidataReaderFactory() { return g_aidataReader; }

// Borrows the bytes without copying them, so they must outlive every read. The read position stays
// as it was; the reader's Open sets it to 0.
void ServeAidata(const void* data, size_t size) {
  g_aidataReader->data = static_cast<const uint8_t*>(data);
  g_aidataReader->size = size;
}

// Returns the child so that calls can nest. A null value makes a node that only holds further
// children.
Nav::CData* AidataChild(Nav::CData* parent, const char* key, const char* value) {
  Nav::CData* child = parent->AddChild();
  child->SetKey(key);
  if (value) child->SetValue(value);
  return child;
}

// The mapper's world-definition node: the seeded graph twice.
void FillAidataMapperNode(Nav::CData& node) {
  for (const char* name : {"G", "H"}) AidataChild(AidataChild(&node, "Container", name), "Class", "CGraphWrapper");
}

// Each loader sits in its own scope, so its table is destroyed before the next one loads. Open
// rewinds the reader, so every loader sees the same bytes from the start. A refused load is a
// valid outcome; only accepted tables are checked.
void CheckAidataTables(Nav::CData& node) {
  Nav::CSpatialGraph& graph = *g_aidataGraph;
  const uint32_t n = graph.GetVertexCount();
  {
    Nav::CPathCostData costs(&graph);
    if (costs.Load(&node)) FUZZ_CHECK(costs.GetCount() == static_cast<int32_t>(n));
  }
  {
    Nav::CFindNearestData nearest(&graph);
    if (nearest.Load(&node)) {
      const uint32_t* results = nullptr;
      const uint32_t count = nearest.QueryCube(Nav::CVector(1, 1, 1), 2.0f, &results);
      FUZZ_CHECK(count <= n);
      // The ids are looked up before the next query, which reuses the results pointer.
      for (uint32_t i = 0; i < count; ++i) FUZZ_CHECK(graph.GetVertex(results[i]) != nullptr);
      FUZZ_CHECK(nearest.QueryBox(Nav::CVector(0, 0, 0), 1.0f, &results) <= n);
    }
  }
  {
    Nav::CAccessWaysData ways(&graph);
    if (ways.Load(&node)) {
      for (uint32_t v = 0; v < n; ++v)
        for (int16_t i = 0; i < ways.GetListCount(v); ++i)
          FUZZ_CHECK(graph.GetEdge(static_cast<uint32_t>(ways.GetList(v)[i])) != nullptr);
    }
  }
  {
    Nav::CAstarData astar(&graph);
    if (astar.Load(&node)) {
      Nav::CPath path;
      // Capacity 1 leaves room for a single node and no edge, so a path has to be cut at once; n +
      // 1 holds one node more than the graph has. The bound must hold even where the table's steps
      // run in a circle.
      for (uint32_t capacity : {1u, n + 1}) {
        path.Reserve(capacity);
        for (uint32_t a = 0; a < n; ++a) {
          for (uint32_t b = 0; b < n; ++b) {
            astar.GetPath(a, b, &path);
            FUZZ_CHECK(path.nodeCount >= 1 && static_cast<uint32_t>(path.nodeCount) <= capacity);
            // Edge k leads to vertex k + 1, so a path of 3 nodes has 2 edges to check and a path
            // of 1 has none.
            for (int32_t k = 0; k + 1 < path.nodeCount; ++k) {
              const Nav::CEdge* edge = graph.GetEdge(path.edgeIds[k]);
              FUZZ_CHECK(edge && edge->GetEnd()->GetId() == path.vertexIds[k + 1]);
            }
          }
        }
      }
    }
  }
  {
    Nav::CPointMapper mapper;
    if (mapper.Load(&node)) {
      for (uint32_t i = 0; i < mapper.GetContainerCount(); ++i) {
        FUZZ_CHECK(mapper.GetContainerName(i) != nullptr);
        for (uint32_t j = 0; j < mapper.GetContainerCount(); ++j) {
          const int32_t* row = mapper.GetMapping(i, j);
          // A row is missing exactly when a container would map to itself or has no points to map.
          FUZZ_CHECK((row == nullptr) == (i == j || mapper.GetPointCount(i) == 0));
          // A row has one entry per point of container i, each an index into container j or -1. If
          // j has 12 points, -1 to 11 are accepted.
          for (uint32_t k = 0; row && k < mapper.GetPointCount(i); ++k)
            FUZZ_CHECK(row[k] == -1 || (row[k] >= 0 && static_cast<uint32_t>(row[k]) < mapper.GetPointCount(j)));
        }
      }
    }
  }
}

// Computes real tables from the seeded graph and writes each one only if its computation
// succeeded, so the fuzzer starts from files the loaders know.
void WriteAidataSeeds(const std::string& folder) {
  Nav::CSpatialGraph& graph = *g_aidataGraph;
  Nav::CPathCostData costs(&graph);
  if (costs.Compute()) costs.Write((folder + "/pathcost.bin").c_str());
  Nav::CFindNearestData nearest(&graph);
  if (nearest.Compute()) {
    nearest.Write((folder + "/findnearest.bin").c_str());
    nearest.WriteSwapped((folder + "/findnearest-swapped.bin").c_str(), 1);
  }
  Nav::CAccessWaysData ways(&graph);
  if (ways.Compute()) ways.Write((folder + "/accessways.bin").c_str());
  Nav::CAstarData astar(&graph);
  if (astar.Compute()) astar.Write((folder + "/astar.bin").c_str());
  Nav::CData node;
  // The container names G and H are those the graph was added under, so the graphs must be
  // registered with the manager before this runs.
  FillAidataMapperNode(node);
  Nav::CPointMapper mapper;
  if (mapper.Build(&node)) mapper.Write((folder + "/pointmapping.bin").c_str());
}

}  // namespace

// VELMAR_FUZZ_WRITE_SEEDS=<folder> makes the program write its seeds there
// and exit.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  // An empty variable counts as unset.
  const std::string seedFolder = folder && folder[0] ? folder : "";
  FuzzWorkFolder();
  Wayfind::CParamBlock block;
  block.allocate = AiFuzzAllocate;
  block.free = AiFuzzFree;
  block.allocatorListCapacity = 4;
  // The kernel gets the factory, not the reader: the factory returns whatever the global holds
  // when it is called, so the reader must exist before the first node is read.
  block.createDataReader = AidataReaderFactory;
  block.fileOpen = AiFuzzFileOpen;
  block.fileClose = AiFuzzFileClose;
  block.fileWrite = AiFuzzFileWrite;
  if (!Wayfind::Initialise(block)) FuzzFail(__FILE__, __LINE__, "the kernel did not start");
  g_aidataReader = new AiFuzzReader();
  Nav::CWorldDefinition* definition = new Nav::CWorldDefinition();
  AidataChild(definition, "OneMeter", "1");
  AidataChild(definition, "Tpf", "1");
  Nav::CData* service = AidataChild(AidataChild(definition, "Services", nullptr), "Service", nullptr);
  service->SetName("Graphs");
  AidataChild(service, "Class", "CGraphManager");
  AidataChild(service, "AstarMemory", "64");
  // Refers to the service by the name set above; the two strings must match.
  AidataChild(AidataChild(definition, "GlobalServices", nullptr), "Service", "Graphs");
  if (!Wayfind::CreateWorld(definition, 0)) FuzzFail(__FILE__, __LINE__, "no world");
  Nav::CGraphManager* manager = Nav::CGraphManager::GetWorldGraphManager();
  if (!manager) FuzzFail(__FILE__, __LINE__, "no graph manager");
  // The reader only points into this string, so it has to live until the graph has been read
  // below. Each input later replaces the pointer before anything reads again.
  const std::string graphBytes = SpatialGraphVersion1(RandomSpatialGraph(7, 12, 30, 4));
  ServeAidata(graphBytes.data(), graphBytes.size());
  Nav::CData node;
  g_aidataGraph = new Nav::CSpatialGraph();
  if (!g_aidataGraph->Read(&node)) FuzzFail(__FILE__, __LINE__, "the seeded graph did not read");
  manager->AddGraph("G", g_aidataGraph, false, true);
  // The same graph under a second name gives the mapper two containers, and so rows where i and j
  // differ.
  manager->AddGraph("H", g_aidataGraph, false, false);
  if (!seedFolder.empty()) {
    WriteAidataSeeds(seedFolder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  // Taken after start-up, so the blocks of the world and the graph are part of the baseline.
  const int64_t before = g_aiFuzzLiveBlocks;
  ServeAidata(data, size);
  g_aidataReader->opens = g_aidataReader->closes = 0;
  {
    // The scope ends the node's life before the blocks are counted.
    Nav::CData node;
    CheckAidataTables(node);
  }
  FUZZ_CHECK(!g_aidataReader->open);
  // Equal counts catch an open without a close; a close without an open already fails inside the
  // reader.
  FUZZ_CHECK(g_aidataReader->opens == g_aidataReader->closes);
  FUZZ_CHECK(g_aiFuzzLiveBlocks == before);
  return 0;
}
