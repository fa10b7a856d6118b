#pragma once
// Tables pre-computed over a spatial graph and attached to it by the graph
// manager ("AdditionalData"). Each kind has a class record, is created for
// a graph by its factory, loads from its node's "RawData" child, computes
// itself from the graph and writes its file ("magic, int32 version, body";
// magic compared without regard to case). Ids read from a file are checked
// against the table's vertex count before they are kept.
//
//   CPathCostData     "Wayfind PathCost Data"     N x N quantised costs
//   CFindNearestData  "Wayfind FindNearest Data"  vertices sorted by axis
//   CAccessWaysData   "Wayfind AccessWays Data"   edges entering each view
//   CAstarData        "Wayfind Astar Data"        first edge of each path
#include <cstdint>

#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CData;
class CPath;
class CSpatialGraph;
class IConstraint;
class IHeuristic;

class CGraphData : public CObject {
public:
  explicit CGraphData(CSpatialGraph* graph) : m_graph(graph) {}

  // Loads the node's "RawData" child.
  virtual bool Init(CData* node) = 0;
  virtual const CGraphDataClass* GetClass() const = 0;
  virtual bool Compute() = 0;
  virtual bool Write(const char* path) = 0;

  CSpatialGraph* GetGraph() const { return m_graph; }

protected:
  CSpatialGraph* m_graph;
};

class CPathCostData : public CGraphData {
public:
  typedef void (*ProgressCallback)(int32_t percent, int32_t pairsDone, float averageNodes, int32_t pairsWithoutPath);
  static const uint8_t kNoPath = 255;

  // N = the graph's vertex count, scale 0.
  explicit CPathCostData(CSpatialGraph* graph);
  ~CPathCostData() override;
  static CGraphData* Create(CSpatialGraph* graph);

  bool Init(CData* node) override;
  const CGraphDataClass* GetClass() const override;
  bool Compute() override;
  bool Write(const char* path) override;
  virtual bool Load(CData* node);

  int32_t GetCount() const { return m_count; }
  float GetScale() const { return m_scale; }
  const uint8_t* GetTable() const { return m_table; }
  void SetProgressCallback(ProgressCallback callback) { m_progress = callback; }

private:
  uint8_t* m_table;
  int32_t m_count;
  float m_scale;
  ProgressCallback m_progress;
};

class CFindNearestData : public CGraphData {
public:
  typedef void (*ProgressCallback)(int32_t percent);

  explicit CFindNearestData(CSpatialGraph* graph);
  ~CFindNearestData() override;
  static CGraphData* Create(CSpatialGraph* graph);

  bool Init(CData* node) override;
  const CGraphDataClass* GetClass() const override;
  bool Compute() override;
  // Native byte order.
  bool Write(const char* path) override;
  virtual void Clear();

  bool Load(CData* node);
  bool WriteSwapped(const char* path, int swap);
  // Vertices within the graph's coverage distance in x and z and within
  // verticalHalfSize in y; *results points at their ids.
  uint32_t QueryBox(const CVector& point, float verticalHalfSize, const uint32_t** results);
  uint32_t QueryCube(const CVector& point, float halfSize, const uint32_t** results);

  int32_t GetCount() const { return m_count; }
  const uint32_t* GetSorted() const { return m_sorted; }
  const uint32_t* GetRanks() const { return m_ranks; }
  void SetProgressCallback(ProgressCallback callback) { m_progress = callback; }

private:
  uint32_t Query(const CVector& point, const float halfSizes[3], const uint32_t** results);
  float Coordinate(int axis, uint32_t position) const;
  int32_t LowerBound(int axis, float value) const;
  int32_t UpperBound(int axis, float value) const;
  bool CheckTables() const;

  int32_t m_count;
  uint32_t* m_sorted;
  uint32_t* m_ranks;
  uint32_t* m_results;
  ProgressCallback m_progress;
  uint8_t m_notOwned;
};

class CAccessWaysData : public CGraphData {
public:
  typedef void (*ProgressCallback)(int32_t percent);
  // Ids are kept in 16 bits.
  static const uint32_t kMaxIds = 32768;

  explicit CAccessWaysData(CSpatialGraph* graph);
  ~CAccessWaysData() override;
  static CGraphData* Create(CSpatialGraph* graph);

  bool Init(CData* node) override;
  const CGraphDataClass* GetClass() const override;
  bool Compute() override;
  bool Write(const char* path) override;

  bool Load(CData* node);
  int16_t GetCount() const { return m_count; }
  int16_t GetListCount(uint32_t vertex) const { return m_counts && vertex < Rows() ? m_counts[vertex] : 0; }
  const int16_t* GetList(uint32_t vertex) const { return m_lists && vertex < Rows() ? m_lists[vertex] : nullptr; }
  void SetProgressCallback(ProgressCallback callback) { m_progress = callback; }

  // Used while computing.
  void SetList(uint32_t vertex, const int16_t* ids, int16_t count);

private:
  uint32_t Rows() const { return m_count > 0 ? static_cast<uint32_t>(m_count) : 0; }
  void FreeTable();

  int16_t** m_lists;
  int16_t* m_counts;
  int16_t m_count;
  ProgressCallback m_progress;
};

class CAstarData : public CGraphData {
public:
  typedef void (*ProgressCallback)(int32_t percent);

  explicit CAstarData(CSpatialGraph* graph);
  ~CAstarData() override;
  static CGraphData* Create(CSpatialGraph* graph);

  bool Init(CData* node) override;
  const CGraphDataClass* GetClass() const override;
  bool Compute() override;
  bool Write(const char* path) override;

  bool Load(CData* node);
  // The path read off the table; at most N steps are followed.
  bool GetPath(uint32_t from, uint32_t to, CPath* path) const;

  int32_t GetCount() const { return m_count; }
  const uint32_t* GetTable() const { return m_table; }
  void SetProgressCallback(ProgressCallback callback) { m_progress = callback; }

private:
  bool AllocateTable();
  bool CheckTable() const;

  int32_t m_count;
  uint32_t* m_table;
  ProgressCallback m_progress;
};

// Keeps a graph's heuristic and constraint, installs a zero heuristic and a
// shortest-path constraint where it has none, and puts back the old ones
// when it goes (the table computations search with these).
class CTableSearchSetup {
public:
  explicit CTableSearchSetup(CSpatialGraph* graph);
  ~CTableSearchSetup();

private:
  CTableSearchSetup(const CTableSearchSetup&) = delete;
  CTableSearchSetup& operator=(const CTableSearchSetup&) = delete;

  CSpatialGraph* m_graph;
  IHeuristic* m_oldHeuristic;
  IConstraint* m_oldConstraint;
  IHeuristic* m_ownHeuristic;
  IConstraint* m_ownConstraint;
};

}  // namespace Nav
