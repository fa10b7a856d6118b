#pragma once
// The GPU-ready form of a mesh: a vertex and an index buffer of the device
// plus the bounding box, triangle clusters for ray casts, morph deltas,
// cloth data, per-vertex extra values and the link to a skinning job.
#include <cstdint>

#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/multithreading/jobservices.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/hullbuilder.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vec.h"

class ClothMeshData;
class MeshGeometry;
class NativeStreamWriter;
class RayCast;
class SkinJobContainer;
class StreamBuffer;

// Vertex declarations the mesh buffer writes.
enum { MESH_DECL_FLOATS = 2, MESH_DECL_FULL = 5, MESH_DECL_FULL_SKINNED = 6, MESH_DECL_COMPACT = 9,
       MESH_DECL_COMPACT_SKINNED = 10 };

struct MeshBufferCluster {
  float boxMin[4];
  float boxMax[4];
  int32_t first;  // index position
  int32_t end;    // exclusive
};
static_assert(sizeof(MeshBufferCluster) == 40, "clusters are 40 bytes");

struct MorphDelta {
  int32_t vertex;
  float position[4];
  float normal[4];
  float tangentU[4];
  float tangentV[4];
};
static_assert(sizeof(MorphDelta) == 68, "morph deltas are 68 bytes");

struct MorphTargetDeltas {
  int32_t key;
  vec<MorphDelta> deltas;
};

// A weight per morph target key.
struct MorphWeight {
  int32_t key;
  float weight;
};

class MeshBuffer : public JobMeshBuffer, public HullMeshBuffer {
public:
  static constexpr int kMemoryCategory = 15;
  static constexpr int kUsageOfSource = 4;
  static constexpr int kMaxClusterTriangles = 51;

  explicit MeshBuffer(int allocatorId);
  // Builds from the geometry (Build, ComputeBounds, BuildClusters).
  MeshBuffer(int allocatorId, const MeshGeometry& geometry, uint32_t usage);
  MeshBuffer(int allocatorId, const MeshGeometry& geometry, uint32_t usage, IndexBuffer* sharedIndices);
  // A copy of source: declaration 9 for kind 2, else 5; usage 4 and count -1
  // take the source's.
  MeshBuffer(int allocatorId, const MeshBuffer& source, int kind, uint32_t usage, int vertexCount);
  ~MeshBuffer() override;
  MeshBuffer(const MeshBuffer&) = delete;
  MeshBuffer& operator=(const MeshBuffer&) = delete;

  bool Build(const MeshGeometry& geometry, uint32_t usage, int vertexCount, IndexBuffer* sharedIndices);
  void ComputeBounds();
  void BuildClusters();

  // Derived data (see the .cpp for the order); the same writer twice gives
  // the one-pass form that Read takes.
  bool Write(NativeStreamWriter& header, NativeStreamWriter& data);
  // False (and an empty mesh buffer) for data that breaks its rules or
  // announces more than the stream holds.
  bool Read(StreamBuffer* stream, bool external);
  // The header part only; the data come through the graphics-data records.
  bool ReadHeader(StreamBuffer* stream, bool external);

  // Graphics-data records: the vertex and index buffers' records, then the
  // cluster list, morph deltas and extra values read with them.
  struct GfxData {
    GfxDataRecord* vertices;
    GfxDataRecord* indices;
    vec<MeshBufferCluster>* clusters;
    vec<MorphTargetDeltas>* morphs;
    uint16_t* extra;
  };
  GfxData* BeginGfxData();
  void ReadGfxData(StreamBuffer* stream, GfxData* record);
  // Copies the source's record into this mesh buffer's (both from BeginGfxData).
  void CopyGfxData(MeshBuffer* source, GfxData* sourceRecord, GfxData* record);
  // Without a list the mesh buffer keeps what was read; with one, the data
  // blocks, then the cluster list, morph deltas and extra values (each may
  // be null) go to the list in this order.
  void EndGfxData(GfxData* record, GfxDataBlockList* list);
  // Takes the list's entries from index on back: the buffers' blocks, then
  // the cluster list, morph deltas and extra values (owned again).
  void RelocateGfxData(GfxDataBlockList* list, int* index);
  void ReleaseGfxData();
  void GetGfxDataBlocks(GfxData* record, void** vertexBlock, void** indexBlock) const;
  void ReturnGfxDataBlocks(GfxData* record);
  // Bytes and blocks of a memory kind: both buffers', plus the morph deltas.
  void GetMemorySize(int kind, int* bytes, int* blocks) const;
  int GetExternalMemorySize(int kind) const;
  void* GetGfxDataVertex(int i, void* vertexBlock) const;
  int GetObjectSize() const;

  // Queries.
  uint8_t* GetVertexPointer(int i) const;
  int GetIndex(int i) const;
  void GetTriangleIndices(int t, int out[3]) const override;
  void GetTrianglePositions(int t, Vector4 out[3]) const override;
  int GetBoneIndex(int i, int k) const;
  float GetBoneWeight(int i, int k) const;
  int GetMaxBoneIndex();
  bool IsBusy() const;
  int GetPrimitiveCount() const;
  // Hands every triangle (skinned by the matrices when given) to the ray cast.
  void RayCast(::RayCast& ray, const Matrix44* bones);
  void SetSimpleVertex(int i, const Vector4& position, const float* rgba, float u, float v);

  // Animation.
  void ApplyMorphs(const vec<MorphWeight>* weights, MeshBuffer* source);
  void StartSkinning(const vec<Matrix44>& bones, MeshBuffer* source);
  void CancelSkinning();
  // Waits for every pending skin job and unlocks their buffers.
  static void FinishPendingSkinJobs();
  static int GetPendingSkinJobCount();

  // JobMeshBuffer.
  VertexBuffer* GetVertexBuffer() override { return m_vertices; }
  int32_t GetVertexFormatId() const override { return m_vertices ? m_vertices->GetVertexFormat() : 0; }
  int32_t GetVertexCount() const override { return m_vertices ? m_vertices->GetVertexCount() : 0; }
  // HullMeshBuffer.
  void Lock(int mode) override;
  void Unlock() override;
  int GetVertexFormat() const override { return GetVertexFormatId(); }
  int GetTriangleCount() const override { return GetPrimitiveCount(); }
  void GetVertexSkin(int vertex, uint32_t* packedIndices, uint16_t halfWeights[4]) const override;

  VertexBuffer* GetVertexBufferObject() const { return m_vertices; }
  IndexBuffer* GetIndexBuffer() const { return m_indices; }
  const AABB& GetBounds() const { return m_box; }
  // The model resource gives every mesh of a model the model's box.
  void SetBounds(const AABB& box) { m_box = box; }
  const vec<MeshBufferCluster>* GetClusters() const { return m_clusters; }
  const vec<MorphTargetDeltas>* GetMorphs() const { return m_morphs; }
  const ClothMeshData* GetClothData() const { return m_cloth; }
  const uint16_t* GetExtraValues() const { return m_extra; }
  bool HasColour() const { return m_hasColour != 0; }
  bool HasAlpha() const { return m_hasAlpha != 0; }
  bool AreMorphsAtBase() const { return m_morphsAtBase != 0; }
  SkinJobContainer* GetSkinJob() const { return m_skinJob; }

private:
  // The bounds, colour and alpha flags and optional cloth data that start
  // both the whole and the header-only forms.
  bool ReadBoundsAndCloth(StreamBuffer* stream);
  void WriteVertexOf(const MeshGeometry& geometry, int v, int declaration, uint8_t* out, const float* colour);
  // The triangles starting at index positions first <= p < end.
  void ForEachTriangle(::RayCast& ray, const uint8_t* vertices, const uint16_t* indices, int first, int end,
                       const Matrix44* bones);
  Vector4 SkinnedPosition(const uint8_t* vertex, const Matrix44* bones) const;
  // The parts that come with the stream data (clusters, morphs, extra
  // values); the cloth data is header data and lives as long as the buffer.
  void FreeStreamParts();
  bool WriteClusters(NativeStreamWriter& writer) const;
  bool WriteMorphs(NativeStreamWriter& writer) const;

  AABB m_box;
  vec<MeshBufferCluster>* m_clusters = nullptr;
  VertexBuffer* m_vertices = nullptr;
  IndexBuffer* m_indices = nullptr;
  bool m_ownsIndices = true;
  vec<MorphTargetDeltas>* m_morphs = nullptr;
  uint8_t m_morphsAtBase = 1;
  uint8_t m_hasColour = 0, m_hasAlpha = 0;
  ClothMeshData* m_cloth = nullptr;
  SkinJobContainer* m_skinJob = nullptr;
  bool m_ownsSkinJob = false;
  // The mesh a pending skinning job reads.
  MeshBuffer* m_skinSource = nullptr;
  int m_allocatorId;
  uint16_t* m_extra = nullptr;
};
