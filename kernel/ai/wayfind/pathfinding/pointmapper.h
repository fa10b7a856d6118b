#pragma once
// Nav::CPointMapper: the world service ("CPointMapper") that translates a
// point of one point container (the vertices of one spatial graph, say)
// into the corresponding point of another: the nearest target point an
// entity can reach directly and that lies at most MaxDeltaUp above or
// below. The table holds, for every ordered pair of containers, the mapped
// index of every point (-1 for none); it is built from the world
// definition or read from a "Wayfind Point mapping data" file.
//
// Containers are reached through wrappers created by class name
// (CGraphWrapper: the vertices of a named graph); a graph vertex attached
// to a point wrapper is a CAttachedVertex.
#include <cstdint>

#include "kernel/ai/wayfind/entities/service.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CData;
class CGraphFileReader;
class CSpatialGraph;
class CVertex;

class CPointContainerWrapper : public CObject {
public:
  // From the container's node; false when its source cannot be found.
  virtual bool Init(CData* node) = 0;
  virtual uint32_t GetPointCount() const = 0;
  // False for an index that names no point.
  virtual bool GetPoint(uint32_t index, CVector* point) const = 0;
  virtual const CPointContainerWrapperClass* GetClass() const = 0;
  // What identifies the container's source.
  virtual const void* GetKey() const = 0;
};

class CGraphWrapper : public CPointContainerWrapper {
public:
  CGraphWrapper() : m_graph(nullptr) {}
  static CPointContainerWrapper* Create();

  // The node's value names a graph of the world's graph manager.
  bool Init(CData* node) override;
  uint32_t GetPointCount() const override;
  bool GetPoint(uint32_t index, CVector* point) const override;
  const CPointContainerWrapperClass* GetClass() const override;
  const void* GetKey() const override { return m_graph; }

private:
  CSpatialGraph* m_graph;
};

class CAttachedVertex : public CPointInfo {
public:
  CAttachedVertex() : m_vertex(nullptr), m_containerIndex(-1) {}
  static CPointInfo* Create();

  const CPointInfoClass* GetClass() const override;
  // (vertex id, container index); the container is looked up once with the
  // world's point mapper.
  bool ComputeResult(int32_t* first, int32_t* second) override;

  CVertex* GetVertex() const { return m_vertex; }
  void SetVertex(CVertex* vertex) { m_vertex = vertex; }
  int32_t GetContainerIndex() const { return m_containerIndex; }
  // -1 looks the container up again at the next attachment.
  void SetContainerIndex(int32_t index) { m_containerIndex = index; }

private:
  CVertex* m_vertex;
  int32_t m_containerIndex;
};

class CPointMapper : public CWorldService {
public:
  static const uint32_t kMaxNameBytes = 1024;

  // MaxDeltaUp 1.5 and EntityWidth 0.6 of the world's OneMeter.
  CPointMapper();
  ~CPointMapper() override;
  static CWorldService* Create();

  bool Init(CData* node) override;
  const CWorldServiceClass* GetClass() const override;
  virtual bool FindContainerByKey(const void* key, int32_t* index) const;
  virtual bool FindContainerByName(const char* name, int32_t* index) const;
  virtual bool MapPoint(const CPointWrapper& wrapper, int32_t target, int32_t* index) const;
  virtual bool Build(CData* node);
  virtual int32_t FindNearestPoint(const CPointContainerWrapper& from, const CPointContainerWrapper& to,
                                   const CVector& point) const;
  virtual bool Load(CData* node);
  virtual bool Write(const char* path) const;

  uint32_t GetContainerCount() const { return m_containerCount; }
  uint32_t GetPointCount(uint32_t container) const {
    return container < m_containerCount ? m_pointCounts[container] : 0;
  }
  const char* GetContainerName(uint32_t container) const {
    return container < m_containerCount ? m_names[container] : nullptr;
  }
  // Row (from, to), null on the diagonal or beyond the containers.
  const int32_t* GetMapping(uint32_t from, uint32_t to) const;
  float GetMaxDeltaUp() const { return m_maxDeltaUp; }
  float GetEntityWidth() const { return m_entityWidth; }

private:
  CPointMapper(const CPointMapper&) = delete;
  CPointMapper& operator=(const CPointMapper&) = delete;

  void FreeTable();
  bool AllocateTable(uint32_t containerCount);
  bool LoadBody(CGraphFileReader& file, int32_t version);

  float m_maxDeltaUp;
  float m_entityWidth;
  uint32_t m_containerCount;
  uint32_t* m_pointCounts;
  char** m_names;
  const void** m_keys;
  int32_t** m_mapping;
};

}  // namespace Nav
