#pragma once
// Jobs that rewrite vertex buffers: skinning blends each vertex by up to four
// bone matrices; the cloth update turns simulated cloth positions into
// render vertices with fresh normals, tangents and binormals and a box; the
// cloth shadow job builds shadow vertices with per-quad normals. Directions
// and texture coordinates are half floats; matrices apply to row vectors.
#include <cstdint>

#include "libs/multithreading/jobcontainer.h"
#include "libs/multithreading/jobservices.h"

// Vertex formats the skinning job knows (their layouts below).
enum { kSkinFormatFull = 6, kSkinFormatNormalOnly = 10 };

// The skinned formats' layouts: the bytes of a source vertex, of the
// destination vertex the job writes (position and half directions, the
// source's leading bytes) and where each half direction starts.
struct SkinFullLayout {
  static constexpr int kSourceStride = 56, kPrefix = 44, kDirectionCount = 3;
  static constexpr int kDirection[3] = {12, 28, 36};
};
struct SkinNormalOnlyLayout {
  static constexpr int kSourceStride = 32, kPrefix = 20, kDirectionCount = 1;
  static constexpr int kDirection[1] = {12};
};

struct SkinParameters {
  int32_t vertexFormatId;
  int32_t vertexCount;
  const uint8_t* sourceVertices;
  uint8_t* destinationVertices;
  int32_t boneCount;
  const Matrix44* bones;
};

struct ClothParameters {
  int32_t simulatedCount;
  const Vector* simulatedPositions;   // world space
  const uint16_t* remap;              // one simulated index per render vertex
  int32_t renderVertexCount;
  uint8_t* renderVertices;            // 44-byte cloth render vertices
  int32_t indexCount;
  const uint16_t* indices;
  int32_t isList;                     // nonzero: triangle list; 0: strip
  const Matrix44* clothMatrix;        // local to world
};

struct ClothShadowParameters {
  int32_t sourceCount;
  int32_t sourceStride;
  const uint8_t* sourceVertices;
  int32_t shadowCount;
  int32_t shadowStride;
  uint8_t* shadowVertices;
  const uint16_t* quadIndices;        // four source indices per shadow vertex
  int32_t fullFormat;                 // nonzero: 56-byte sources, 32-byte shadow vertices
};

// The bodies. Bone, remap and vertex indices outside their arrays are
// skipped (a bad bone adds nothing; a bad triangle or quad is left out).
void RunSkinning(const SkinParameters& p);
// Skinning takes two vertices a step in eight-lane registers where the
// processor has them, four a step in four lanes otherwise; both write the
// same bytes. Off (tests) keeps to the four-lane path.
void AllowWideSkinning(bool allowed);
void RunClothUpdate(const ClothParameters& p, AABB* box);
void RunClothShadow(const ClothShadowParameters& p);

class SkinJobContainer : public JobContainer {
public:
  SkinJobContainer();
  ~SkinJobContainer() override;
  // Locks the source's vertices for reading and the destination's for
  // writing until FinishJob. False (nothing locked, the job does nothing)
  // when a skinned format's buffers do not have its vertex sizes.
  bool SetSkinData(JobMeshBuffer* source, JobMeshBuffer* destination, const vec<Matrix44>& bones);
  // After the job: unlocks both vertex buffers and forgets them.
  void FinishJob();
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }

private:
  SkinParameters* m_parameters;
  JobMeshBuffer* m_source;
  JobMeshBuffer* m_destination;
};

class ClothUpdateJobContainer : public JobContainer {
public:
  ClothUpdateJobContainer();
  ~ClothUpdateJobContainer() override;
  // Locks the instance's vertices for writing and its indices for reading
  // until FinishJob. False (nothing locked, the job does nothing) unless the
  // vertices have 44 bytes and the indices 2.
  bool SetClothData(const vec<Vector>& simulatedPositions, JobClothRenderInstance* instance);
  // After the job: hands the box to the instance and unlocks its buffers.
  void FinishJob();
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }
  const AABB& GetBox() const { return m_box; }

private:
  ClothParameters* m_parameters;
  JobClothRenderInstance* m_instance;
  AABB m_box;
};

class ClothUpdateShadowJobContainer : public JobContainer {
public:
  ClothUpdateShadowJobContainer();
  ~ClothUpdateShadowJobContainer() override;
  // Locks the source vertices for reading and the shadow vertices for
  // writing until FinishJob. False (nothing locked, the job does nothing)
  // unless the sources have 56 or 44 bytes and the shadow vertices the 32 or
  // 20 bytes that go with them.
  bool SetShadowData(JobClothShadowInstance* instance, JobLockableBuffer* sourceVertices);
  // After the job: unlocks both vertex buffers.
  void FinishJob();
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }

private:
  ClothShadowParameters* m_parameters;
  JobClothShadowInstance* m_instance;
  JobLockableBuffer* m_source;
};
