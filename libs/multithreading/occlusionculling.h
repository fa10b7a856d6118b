#pragma once
// The occlusion culling object the renderer talks to, and the jobs that do
// its work: one set-up job per frame on the manager thread fans out four
// render jobs (occluder i goes to render job i mod 4, each into its own
// tiled buffer) and then four merge jobs (one band of 32 rows each: the
// per-pixel minimum of the four buffers, untiled into level 0, and the
// band's part of levels 1-3). Query jobs test lists of boxes or spheres
// against the finished pyramid.
#include <cstdint>

#include "libs/multithreading/jobcontainer.h"
#include "libs/multithreading/occlusionrasterizer.h"

// Bytes of an occluder block, a render job block and a render depth buffer.
const int kOcclusionBlockSize = 65536;

// What a render job reads: the frame's matrices, then its occluders.
struct OcclusionJobBlock {
  Matrix44 view;
  Matrix44 projection;
  int32_t count;
  OccluderRecord records[kMaxOccluders];
};

// One merge job's band: the band of each render buffer, and the four levels
// with their buffers advanced to this band.
struct OcclusionMergeRecord {
  const float* sources[4];
  OcclusionLevel levels[kOcclusionLevelCount];
};

// A query batch: one result byte per item, 1 when it may be visible.
struct OcclusionQueryRecord {
  Matrix44 view;
  Matrix44 projection;
  int32_t itemCount;
  const void* items;       // box query: const AABB* per item; sphere query: four floats per item
  uint8_t* results;
  OcclusionLevel levels[kOcclusionLevelCount];
};

class OcclusionRenderJobContainer : public JobContainer {
public:
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }
};

class OcclusionMergeJobContainer : public JobContainer {
public:
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }
};

class OcclusionQueryJobContainer : public JobContainer {
public:
  void SetQuery(OcclusionQueryRecord* record) { SetJobData(record, sizeof(*record), nullptr, 0); }
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }
};

class LightOcclusionQueryJobContainer : public JobContainer {
public:
  void SetQuery(OcclusionQueryRecord* record) { SetJobData(record, sizeof(*record), nullptr, 0); }
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }
};

class OcclusionSetupThreadContainer : public JobContainer {
public:
  // occluderBlock: the culling object's 64 KB block (only its size is used);
  // levels: the pyramid the merge jobs fill.
  OcclusionSetupThreadContainer(void* occluderBlock, const OcclusionLevel* levels);
  ~OcclusionSetupThreadContainer() override;

  // Copies both matrices and restarts the occluder list.
  void SetMatrices(const Matrix44& view, const Matrix44& projection);
  // Ignored once 128 occluders are held.
  void AddOccluder(const Matrix44& world, const void* vertices, int32_t vertexCount, const uint16_t* indices,
                   int16_t indexCount, uint8_t flags, uint8_t twoSided);
  // Input: the container itself; output: the occluder block (65536 bytes).
  void SetData() { SetJobData(this, sizeof(void*), m_occluderBlock, kOcclusionBlockSize); }

  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueManager; }

  int32_t GetOccluderCount() const { return m_occluderCount; }
  // Render job k's tiled depth buffer (for tests and diagnostics).
  const float* GetDepthBuffer(int k) const { return m_depthBuffers[k]; }
  const OcclusionJobBlock& GetJobBlock(int k) const { return *m_jobBlocks[k]; }

private:
  Matrix44 m_view;
  Matrix44 m_projection;
  OccluderRecord* m_occluders;
  int32_t m_occluderCount;
  void* m_occluderBlock;
  const OcclusionLevel* m_levels;
  OcclusionJobBlock* m_jobBlocks[4];
  float* m_depthBuffers[4];
  OcclusionMergeRecord m_mergeRecords[4];
  OcclusionRenderJobContainer* m_renderJobs[4];
  OcclusionMergeJobContainer* m_mergeJobs[4];
};

class OcclusionCulling {
public:
  // Made once at start-up; its levels hold the last waited-for pyramid.
  static OcclusionCulling* Create();
  static OcclusionCulling* GetInstance();
  ~OcclusionCulling();

  // No occluder this frame: every test answers not hidden.
  void Reset();
  void BeginFrame(const Matrix44& view, const Matrix44& projection);
  void AddOccluder(const Matrix44& world, const void* vertices, int32_t vertexCount, const uint16_t* indices,
                   int16_t indexCount, uint8_t flags, uint8_t twoSided);
  // Submits the set-up job (manager thread).
  void Kick();
  void Wait();

  // True when hidden; false when it may be visible or no occluder was added.
  bool TestAABB(const AABB& box) const;
  bool TestSphere(const Vector4& centreRadius) const;

  // The pyramid test shared by the front end and the query jobs.
  static bool TestBox(const AABB& box, const Matrix44& view, const Matrix44& projection,
                      const Matrix44& viewProjection, const OcclusionLevel* levels);

  const OcclusionLevel* GetLevels() const { return m_levels; }
  const Matrix44& GetView() const { return m_view; }
  const Matrix44& GetProjection() const { return m_projection; }
  OcclusionSetupThreadContainer* GetSetupJob() { return m_setupJob; }
  static int32_t GetOccluderCount();

private:
  OcclusionCulling();

  void* m_occluderBlock;
  OcclusionLevel m_levels[kOcclusionLevelCount];
  OcclusionSetupThreadContainer* m_setupJob;
  Matrix44 m_view;
  Matrix44 m_viewProjection;
  Matrix44 m_projection;
};
