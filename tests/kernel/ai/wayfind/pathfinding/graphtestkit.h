#pragma once
// A world with a graph manager for the path-finding tests: graphs read from
// files of the test host, a data reader that counts its opens and closes,
// and a brute-force shortest path to compare searches with.
#include <string>
#include <vector>

#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"
#include "tests/kernel/ai/wayfind/worldtestkit.h"
#include "tests/support/spatialgraphwriter.h"

// Delegates to the world's reader and counts.
class CountingGraphReader : public Nav::CDataReader {
public:
  explicit CountingGraphReader(Nav::CDataReader* inner) : m_inner(inner) {}
  bool Load(void* file, Nav::CData* root) override { return m_inner->Load(file, root); }
  bool Open(Nav::CData* node) override {
    ++opens;
    return m_inner->Open(node);
  }
  uint32_t Read(Nav::CData* node, void* buffer, uint32_t count) override {
    return m_inner->Read(node, buffer, count);
  }
  void Close(Nav::CData* node) override {
    ++closes;
    m_inner->Close(node);
  }
  uint32_t GetSize(Nav::CData* node) override { return m_inner->GetSize(node); }
  void* MakeMemoryEntry(void* address) override { return m_inner->MakeMemoryEntry(address); }

  int opens = 0;
  int closes = 0;

private:
  Nav::CDataReader* m_inner;
};

class GraphWorldTest : public WayfindWorldTest {
protected:
  void SetUp() override;
  void TearDown() override;

  // A world whose one service is a graph manager with these children.
  Nav::CWorld* MakeGraphWorld(const std::string& managerChildren = "<AstarMemory>4096</AstarMemory>",
                              const std::string& otherServices = "", const std::string& oneMeter = "1",
                              const std::string& worldExtra = "");
  Nav::CGraphManager* Manager() const;
  // A node naming the file (kept until the test ends).
  Nav::CData* FileNode(const std::string& path);
  // The bytes as a file, read into a new graph kept until the test ends;
  // null when the read fails.
  Nav::CSpatialGraph* ReadGraph(const std::string& bytes);
  Nav::CSpatialGraph* ReadFixture(const SpatialGraphFixture& fixture) {
    return ReadGraph(SpatialGraphVersion1(fixture));
  }
  // Installs a counting reader over the world's for the rest of the test.
  CountingGraphReader& CountReads();

  Nav::CWorld* m_world = nullptr;
  std::vector<Nav::CSpatialGraph*> m_graphs;
  std::vector<Nav::CData*> m_nodes;
  CountingGraphReader* m_counting = nullptr;
  Nav::CDataReader* m_worldReader = nullptr;
  int m_fileCounter = 0;
};

// Shortest-path cost by edge length from start to every vertex (-1 when
// unreachable).
std::vector<double> BruteForceCosts(const SpatialGraphFixture& graph, uint32_t start);
float FixtureEdgeLength(const SpatialGraphFixture& graph, uint32_t edge);
