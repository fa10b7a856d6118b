#pragma once
#include <cstdint>

#include "libs/toolbox/geometry.h"
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/mathvalues.h"
#include "libs/toolbox/plane.h"
#include "libs/toolbox/vec.h"

// Closed geometry for shadow rendering: the Hull builder welds triangle soup,
// builds edge adjacency, closes open surfaces and emits a smooth mesh or a
// shadow-volume mesh; the PlaneList volume operations (at the end) extend or
// sweep convex volumes. Warnings are log lines tagged "[hull]".

// The hull's view of the graphics adapter's mesh geometry, which lives above
// the toolbox: the adapter's geometry implements it and registers a factory.
class HullMeshGeometry {
public:
  virtual ~HullMeshGeometry() {}

  virtual void SetFlag(uint8_t flag) = 0;
  virtual void SetVertex(int vertex, const Vector4& position, const Vector4& normal, float u, float v) = 0;
  virtual void SetVertexIndices(int vertex, uint16_t source, uint16_t i0, uint16_t i1, uint16_t i2) = 0;
  virtual void SetInfluenceCount(int vertex, int count) = 0;
  virtual void SetInfluenceIndex(int vertex, int slot, uint8_t bone) = 0;
  virtual void SetInfluenceWeight(int vertex, int slot, float weight) = 0;
  virtual void SetIndex(int position, uint16_t index) = 0;

  virtual int GetTriangleCount() const = 0;
  virtual void GetTrianglePositions(int triangle, Vector4 out[3]) const = 0;
  virtual void GetTriangleIndices(int triangle, int out[3]) const = 0;
  virtual bool HasSkin() const = 0;
  virtual int GetInfluenceCount(int vertex) const = 0;
  virtual int GetInfluenceIndex(int vertex, int slot) const = 0;
  virtual float GetInfluenceWeight(int vertex, int slot) const = 0;
};

// The hull's view of a mesh buffer (vertex and index buffer pair).
class HullMeshBuffer {
public:
  static constexpr int kSkinnedFormat = 6;
  static constexpr int kLockRead = 2;

  virtual ~HullMeshBuffer() {}
  virtual void Lock(int mode) = 0;
  virtual void Unlock() = 0;
  virtual int GetVertexFormat() const = 0;
  virtual int GetTriangleCount() const = 0;
  virtual void GetTrianglePositions(int triangle, Vector4 out[3]) const = 0;
  virtual void GetTriangleIndices(int triangle, int out[3]) const = 0;
  // Packed bone indices and four half-precision weights of a vertex.
  virtual void GetVertexSkin(int vertex, uint32_t* packedIndices, uint16_t halfWeights[4]) const = 0;
};

// Creates an empty triangle-list mesh geometry; memory category, source file
// and line describe the allocation. The caller owns (and deletes) the result.
typedef HullMeshGeometry* (*HullMeshGeometryFactory)(int category, const char* file, int line);
// Installs the factory (null removes it); returns the previous one.
HullMeshGeometryFactory SetHullMeshGeometryFactory(HullMeshGeometryFactory factory);

class Hull {
public:
  static constexpr int kCategory = 13;
  static constexpr int kMaxVertices = 65535;  // 16-bit indices

  enum State { kClosed = 0, kOpen = 1, kInvalid = 2 };

  struct SkinRecord {
    uint8_t bones[4];
    float weights[4];
    uint8_t count;
  };
  struct Edge;
  struct Triangle {
    uint16_t vertices[3];
    Edge* edges[3];  // vertex 0-1, 1-2, 2-0
    int32_t number;
  };
  struct Edge {
    uint16_t vertices[2];
    Triangle* first;
    Triangle* second;  // null while the edge is open
    uint8_t visited;
    uint16_t volumeStart;  // output vertices stored while building the volume mesh
    uint16_t volumeEnd;
  };

  Hull();
  ~Hull();
  Hull(const Hull&) = delete;
  Hull& operator=(const Hull&) = delete;

  // Welds the three positions and appends the triangle unless two of them
  // weld together. out receives the welded indices (0xFFFF where a vertex
  // could not be added). skin, when given, holds the records of the three
  // source vertices. False when a vertex could not be added (the hull is full
  // or out of memory); the triangle is dropped then.
  bool AddTriangle(uint16_t out[3], const Vector4& p0, const Vector4& p1, const Vector4& p2, uint16_t s0,
                   uint16_t s1, uint16_t s2, const SkinRecord* skin = nullptr);
  bool AddMeshBufferTriangles(HullMeshBuffer& buffer);
  bool AddMeshGeometryTriangles(const HullMeshGeometry& geometry);

  // Builds triangle and edge records (replacing earlier ones) and sets the state.
  void BuildTopology();
  // Closes an open hull with a reversed copy stitched along the border.
  void Close();
  HullMeshGeometry* CreateMeshGeometry() const;
  HullMeshGeometry* CreateVsVolumeMeshGeometry();
  // Frees the topology records and empties the maps' topology.
  void Clear();

  int GetState() const { return m_state; }
  int GetVertexCount() const { return m_positions.Count(); }
  int GetIndexCount() const { return m_triangleIndices.Count(); }
  int GetTriangleCount() const { return m_triangleIndices.Count() / 3; }
  Vector4 GetPosition(int vertex) const { return m_positions[vertex]; }
  Vector4 GetFaceNormal(int triangle) const { return m_faceNormals[triangle]; }
  uint16_t GetIndex(int position) const { return m_triangleIndices[position]; }
  uint16_t GetSourceIndex(int vertex) const { return m_sourceIndices[vertex]; }
  bool HasSkin() const { return m_skin.Count() > 0; }
  const SkinRecord& GetSkin(int vertex) const { return m_skin[vertex]; }
  int GetEdgeCount() const { return m_edges.Count(); }
  const Edge& GetEdge(int index) const { return *m_edges[index]; }

private:
  typedef HashMap<EdgeKey, Edge*> EdgeMap;

  int AddVertex(const Vector4& position, uint16_t sourceIndex);
  int FindWelded(const Vector4& position) const;
  int FindInWeldChain(uint32_t bucket, const Vector4& position) const;
  bool InsertWelded(int vertex, const Vector4& position);
  void GrowWeldTableIfCrowded();
  bool SetSkin(int vertex, const SkinRecord& record);
  bool DuplicateVertex(int vertex);
  bool AppendTriangle(uint16_t a, uint16_t b, uint16_t c, const Vector4& normal);

  int32_t m_state;
  vec<SkinRecord> m_skin;
  vec<uint16_t> m_sourceIndices;
  vec<Vector4> m_positions;
  vec<uint16_t> m_triangleIndices;
  vec<Vector4> m_faceNormals;
  // The vertex map: a chained hash map from position to welded vertex index
  // (Vector3Hash, Vector3Equal) whose chains are linked through vertex
  // indices, so a vertex costs two 16-bit words instead of a map node. It
  // starts at 3,079 buckets, triples past two vertices per bucket and puts
  // new vertices at the head of their chain, as HashMap does.
  vec<uint16_t> m_weldBuckets;  // first vertex of each chain
  vec<uint16_t> m_weldNext;     // next vertex of the chain, by vertex index
  int32_t m_weldCount;
  EdgeMap m_edgeMap;
  vec<Triangle*> m_triangles;
  vec<Edge*> m_edges;
  vec<vec<Edge*>> m_vertexEdges;
};

// ---------------------------------------------------------------- convex volumes

// out = the faces of list that face away from point (normal . point + d < 0),
// plus a triangle (B, A, point) for every border edge (A, B) of those faces.
// False when out could not grow.
bool PlaneListExtendByPoint(const PlaneList& list, const Vector4& point, PlaneList& out);
// out = the faces of list whose normal . direction <= 0, plus a quad
// (B, A, A + 500 direction, B + 500 direction) for every border edge (A, B)
// of those faces. False when out could not grow.
bool PlaneListExtrudeAlongDirection(const PlaneList& list, const Vector4& direction, PlaneList& out);
