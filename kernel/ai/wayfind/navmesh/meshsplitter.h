#pragma once
// Which of two overlapping meshes owns a point. Nav::CDiMeshSplitterManager
// holds one Nav::CDiMeshSplitter per ordered pair of mesh ids: a binary
// partition tree over the point's coordinates, and exclusion polylines tied
// to pairs of local maps where neither mesh may claim the point. The data is
// one "Wayfind DiMeshSplitterManager" file (versions 0 to 2; polylines from
// version 2 on).
#include <cstdint>

#include "kernel/ai/wayfind/navmesh/aimesh.h"

namespace Nav {

class CData;
class CGraphFileReader;

class CDiMeshSplitter : public CObject {
public:
  class CTreeNode : public CObject {
  public:
    CTreeNode() : split(0.0f), left(nullptr), right(nullptr), key(3) {}
    ~CTreeNode() override;

    float split;
    CTreeNode* left;
    CTreeNode* right;
    // 0, 1, 2: an inner node comparing x, y or z with split; 3: a leaf
    // giving the pair's first mesh; any other value: the second mesh.
    uint8_t key;
  };

  class CPolylineData : public CObject {
  public:
    CPolylineData();
    ~CPolylineData() override;

    // Cell x, cell z and index in cell of the local map in each mesh.
    int32_t first[3];
    int32_t second[3];
    uint32_t polylineCount;
    uint32_t* pointCounts;
    CVector** polylines;
  };

  class CPolylineDataSet {
  public:
    CPolylineDataSet() : count(0), entries(nullptr) {}
    ~CPolylineDataSet() { Clear(); }
    void Clear();

    uint32_t count;
    CPolylineData* entries;
  };

  CDiMeshSplitter() : m_root(nullptr) {}
  ~CDiMeshSplitter() override { delete m_root; }

  // The tree, then for version 2 the polyline set. False for a short read
  // anywhere (the splitter keeps what it read).
  bool Read(CGraphFileReader& file, uint32_t version);
  // 0: inside an exclusion polyline of the pair of local maps; 1: the
  // first mesh; 2: the second; -1 without a tree.
  int32_t Classify(const CVector& point, const CAiMesh::CLocalMap* localMapA,
                   const CAiMesh::CLocalMap* localMapB) const;

  const CTreeNode* GetRoot() const { return m_root; }
  const CPolylineDataSet& GetPolylines() const { return m_polylines; }

private:
  CDiMeshSplitter(const CDiMeshSplitter&) = delete;
  CDiMeshSplitter& operator=(const CDiMeshSplitter&) = delete;

  bool ReadPolylines(CGraphFileReader& file);

  CTreeNode* m_root;
  CPolylineDataSet m_polylines;
};

class CDiMeshSplitterManager : public CObject {
public:
  class CDiMeshData : public CObject {
  public:
    CDiMeshData() : a(0xFFFFFFFFu), b(0xFFFFFFFFu), splitter(nullptr) {}
    ~CDiMeshData() override { delete splitter; }

    uint32_t a;
    uint32_t b;
    CDiMeshSplitter* splitter;
  };

  CDiMeshSplitterManager() : m_entries(nullptr), m_count(0) {}
  ~CDiMeshSplitterManager() override { Clear(); }

  // Reads the file at path through a temporary XML data reader put in
  // place of the world's.
  bool LoadFromFile(const char* path);
  // Reads the file through the world's data reader. The manager is
  // cleared first; a refused file leaves it empty. Entries are kept sorted
  // by (a, b), as unsigned numbers.
  bool ReadFromData(CData* node);
  void Clear();

  CDiMeshSplitter* FindSplitter(uint32_t a, uint32_t b) const;
  // meshA, meshB, -1 (no answer) or -2 (neither may claim the point).
  int32_t Resolve(const CVector& point, int32_t meshA, const CAiMesh::CLocalMap* localMapA, int32_t meshB,
                  const CAiMesh::CLocalMap* localMapB) const;

  uint32_t GetCount() const { return m_count; }
  const CDiMeshData& GetEntry(uint32_t i) const { return m_entries[i]; }

private:
  CDiMeshSplitterManager(const CDiMeshSplitterManager&) = delete;
  CDiMeshSplitterManager& operator=(const CDiMeshSplitterManager&) = delete;

  bool ReadEntries(CGraphFileReader& file);
  void SortEntries();

  CDiMeshData* m_entries;
  uint32_t m_count;
};

}  // namespace Nav
