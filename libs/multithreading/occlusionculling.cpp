/*
 * Decides whether boxes and spheres are hidden behind occluders, using a small software depth
 * buffer and a pyramid of coarser copies. A frame runs BeginFrame, AddOccluder for its occluders,
 * Kick, then Wait before the first test. The setup job deals the occluders out to four render jobs
 * with a depth buffer each; once they finish, four merge jobs each combine one horizontal quarter
 * into the shared levels. TestBox reads those levels from coarse to fine.
 */
#include "libs/multithreading/occlusionculling.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "libs/memory/memorymanager.h"
#include "libs/multithreading/jobtransfer.h"
#include "libs/multithreading/scheduler.h"

namespace {

const int kBufferFloats = kOcclusionBufferSize * kOcclusionBufferSize;
const int kBufferAlignment = 128;
// The merge band: 32 rows of 128 (8 tile rows), derived from the block size.
const int kBandFloats = kOcclusionBlockSize / 16;

OcclusionCulling* g_occlusionCulling = nullptr;
// Counts the occluders offered this frame, including those the setup job drops when its list is
// full. Zero makes TestAABB answer not hidden without reading the levels.
int32_t g_occluderCount = 0;

void* AllocateAligned(int32_t bytes, int category) {
  return TrackedAllocAligned(category, __FILE__, __LINE__, ALLOCATOR_DEFAULT, bytes, kBufferAlignment);
}

template <typename T>
T* NewObject(int category) {
  return new (TrackedNew(sizeof(T), category, __FILE__, __LINE__, ALLOCATOR_DEFAULT)) T();
}

template <typename T>
void DeleteObject(T* object) {
  if (object == nullptr) return;
  object->~T();
  FreeMem(object);
}

// Level answers of the pyramid test.
enum { kLevelVisible = 0, kLevelHidden = 1, kLevelUndecided = 2 };

// Compares the box's nearest depth with the texels under its screen rectangle, given in 0 to 1.
// Larger depth is farther, so one texel farther than the box is enough to end the scan without
// hiding it.
int TestLevel(const OcclusionLevel& level, float x0, float y0, float x1, float y1, float boxDepth) {
  const int n = level.size;
  const int px0 = static_cast<int>(x0 * static_cast<float>(n));
  const int py0 = static_cast<int>(y0 * static_cast<float>(n));
  // Both ends are inclusive, and an edge of exactly 1 would land one past the last texel: for n =
  // 16, 0.5 to 1 covers texels 8 to 15. TestBox has already rejected rectangles that start at 1 or
  // beyond.
  const int px1 = std::min(n - 1, static_cast<int>(x1 * static_cast<float>(n)));
  const int py1 = std::min(n - 1, static_cast<int>(y1 * static_cast<float>(n)));
  for (int y = py0; y <= py1; ++y) {
    for (int x = px0; x <= px1; ++x) {
      const int i = y * n + x;
      if (level.depth[i] > boxDepth) {
        // A coarse texel holds the farthest depth of its area, so nearer texels may lie below it
        // and a finer level has to decide. With depths up to 1, an average of 1 means all four
        // texels below are at the far value, so the search stops early with visible.
        if (level.isFinest || level.average[i] != 1.0f) return kLevelUndecided;
        return kLevelVisible;
      }
    }
  }
  return kLevelHidden;
}

// Level 0 of a band from the merged tiled band; levels 1-3 from the level
// above: depth = farthest of the 2x2, average = their mean.
void BuildBandLevels(const float* tiledBand, const OcclusionLevel* levels) {
  const int rows0 = kBandFloats / kOcclusionBufferSize;
  for (int y = 0; y < rows0; ++y) {
    for (int x = 0; x < kOcclusionBufferSize; ++x) {
      levels[0].depth[y * kOcclusionBufferSize + x] = tiledBand[TiledPixelIndex(x, y, kOcclusionBufferSize)];
    }
  }
  for (int l = 1; l < kOcclusionLevelCount; ++l) {
    const OcclusionLevel& finer = levels[l - 1];
    const OcclusionLevel& level = levels[l];
    // A band of 32 rows gives 16, 8 and 4 rows. The halving is even, so no 2x2 block reaches into
    // another band and the four merge jobs can run side by side.
    const int rows = rows0 >> l;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < level.size; ++x) {
        const float a = finer.depth[(2 * y) * finer.size + 2 * x];
        const float b = finer.depth[(2 * y) * finer.size + 2 * x + 1];
        const float c = finer.depth[(2 * y + 1) * finer.size + 2 * x];
        const float d = finer.depth[(2 * y + 1) * finer.size + 2 * x + 1];
        // Depths 0.2, 0.4, 0.6 and 1 give depth 1 and average 0.55. Keeping the farthest stops a
        // coarse level from hiding a box that shows through a gap.
        level.depth[y * level.size + x] = std::max(std::max(a, b), std::max(c, d));
        level.average[y * level.size + x] = (a + b + c + d) * 0.25f;
      }
    }
  }
}

// Answers one query record: results[i] is 0 when item i is hidden and 1 otherwise. The items are
// either an array of spheres or an array of pointers to boxes.
void RunQuery(const OcclusionQueryRecord& record, bool spheres) {
  const Matrix44 viewProjection = record.view * record.projection;
  if (record.itemCount <= 0) return;
  if (spheres) {
    const Vector4* items = static_cast<const Vector4*>(DmaGet(record.items, record.itemCount * sizeof(Vector4)));
    for (int32_t i = 0; i < record.itemCount; ++i) {
      const Vector4& s = items[i];
      const AABB box(Vector4(s.x - s.w, s.y - s.w, s.z - s.w, 0.0f), Vector4(s.x + s.w, s.y + s.w, s.z + s.w, 0.0f));
      const bool hidden =
          OcclusionCulling::TestBox(box, record.view, record.projection, viewProjection, record.levels);
      record.results[i] = hidden ? 0 : 1;
    }
    return;
  }
  const AABB* const* items =
      static_cast<const AABB* const*>(DmaGet(record.items, record.itemCount * sizeof(const AABB*)));
  // Two slots alternate: box i is tested from slot i & 1 after box i + 1 has been copied to the
  // other. Reading items[0] relies on the early return for an empty record.
  AABB slots[2];
  DmaGetCopy(&slots[0], items[0], sizeof(AABB));
  for (int32_t i = 0; i < record.itemCount; ++i) {
    if (i + 1 < record.itemCount) DmaGetCopy(&slots[(i + 1) & 1], items[i + 1], sizeof(AABB));
    const bool hidden =
        OcclusionCulling::TestBox(slots[i & 1], record.view, record.projection, viewProjection, record.levels);
    record.results[i] = hidden ? 0 : 1;
  }
}

}  // namespace

// True means the box is off screen or behind the occluders. It is reduced to a screen rectangle
// and one nearest depth, and a case no level settles counts as visible.
bool OcclusionCulling::TestBox(const AABB& box, const Matrix44& view, const Matrix44& projection,
                               const Matrix44& viewProjection, const OcclusionLevel* levels) {
  const AABB viewBox = box.GetTransformed(view);
  // A box that reaches the camera plane or lies behind it has corners the divide by w cannot place
  // on screen, so it is reported as not hidden.
  if (viewBox.min.z <= 0.0f) return false;

  float x0 = 1.0e30f, y0 = 1.0e30f, x1 = -1.0e30f, y1 = -1.0e30f;
  for (int i = 0; i < 8; ++i) {
    const Vector4 p = viewProjection.Transform(Vector4(box.GetCorner(i), 1.0f));
    // Maps -1..1 to 0..1 and turns y so that 0 is the top: x/w = -0.5 gives 0.25, and y/w = 0.5
    // also gives 0.25.
    const float sx = (p.x / p.w + 1.0f) * 0.5f;
    const float sy = (1.0f - p.y / p.w) * 0.5f;
    x0 = std::min(x0, sx);
    y0 = std::min(y0, sy);
    x1 = std::max(x1, sx);
    y1 = std::max(y1, sy);
  }
  if (x0 >= 1.0f || y0 >= 1.0f || x1 <= 0.0f || y1 <= 0.0f) return true;
  // A NaN bound (a degenerate projection) cannot prove anything hidden.
  if (!(x0 == x0 && y0 == y0 && x1 == x1 && y1 == y1)) return false;
  x0 = std::max(x0, 0.0f);
  y0 = std::max(y0, 0.0f);
  x1 = std::min(x1, 1.0f);
  y1 = std::min(y1, 1.0f);

  // One depth stands for the whole box, that of its nearest view-space z, so the box is hidden
  // only if even its front is covered.
  const Vector4 nearest = projection.Transform(Vector4(viewBox.min.x, viewBox.min.y, viewBox.min.z, 1.0f));
  const float boxDepth = nearest.z / nearest.w;
  for (int l = kOcclusionLevelCount - 1; l >= 0; --l) {
    const int answer = TestLevel(levels[l], x0, y0, x1, y1, boxDepth);
    if (answer == kLevelHidden) return true;
    if (answer == kLevelVisible) return false;
  }
  return false;
}

void OcclusionRenderJobContainer::Execute() {
  const OcclusionJobBlock* block = static_cast<const OcclusionJobBlock*>(DmaGet(m_input, m_inputSize));
  float* depth = static_cast<float*>(m_output);
  OcclusionRasterizer rasterizer;
  rasterizer.Init(kOcclusionBufferSize, kOcclusionBufferSize, depth);
  rasterizer.SetViewMatrix(block->view);
  rasterizer.SetProjectionMatrix(block->projection);
  // Clearing comes before the loop, so a job that got no occluders still hands the merge an empty
  // buffer instead of the last frame's depths.
  rasterizer.Clear();
  for (int32_t i = 0; i < block->count; ++i) {
    const OccluderRecord& record = block->records[i];
    const int indexCount = record.indexCount > 0 ? record.indexCount : 0;
    const void* vertices = DmaGet(record.vertices, static_cast<size_t>(record.vertexCount) * 6);
    const uint16_t* indices =
        static_cast<const uint16_t*>(DmaGet(record.indices, static_cast<size_t>(indexCount) * 2));
    rasterizer.SetWorldMatrix(record.world);
    rasterizer.DrawIndexedStrip(vertices, record.vertexCount, indices, indexCount, record.flags,
                                record.twoSided != 0);
  }
  DmaPut(m_output, m_outputSize, depth);
  SetDone();
}

void OcclusionMergeJobContainer::Execute() {
  const OcclusionMergeRecord* record = static_cast<const OcclusionMergeRecord*>(DmaGet(m_input, m_inputSize));
  float* band = static_cast<float*>(TrackedAlloc(kJobContainerMemoryCategory, __FILE__, __LINE__,
                                                 ALLOCATOR_DEFAULT, kBandFloats * sizeof(float)));
  if (band != nullptr) {
    for (int i = 0; i < kBandFloats; ++i) {
      // Each render job drew only its share of the occluders, so the nearest of the four depths is
      // what a single buffer would hold: 1, 0.7, 0.9 and 1 give 0.7. All sources share one tiled
      // order, so equal indices mean the same pixel.
      float value = record->sources[0][i];
      for (int s = 1; s < 4; ++s) {
        if (record->sources[s][i] <= value) value = record->sources[s][i];
      }
      band[i] = value;
    }
    BuildBandLevels(band, record->levels);
    FreeMem(band);
  }
  SetDone();
}

void OcclusionQueryJobContainer::Execute() {
  RunQuery(*static_cast<const OcclusionQueryRecord*>(DmaGet(m_input, m_inputSize)), false);
  SetDone();
}

void LightOcclusionQueryJobContainer::Execute() {
  RunQuery(*static_cast<const OcclusionQueryRecord*>(DmaGet(m_input, m_inputSize)), true);
  SetDone();
}

OcclusionSetupThreadContainer::OcclusionSetupThreadContainer(void* occluderBlock, const OcclusionLevel* levels)
    : m_occluderCount(0), m_occluderBlock(occluderBlock), m_levels(levels) {
  m_occluders = static_cast<OccluderRecord*>(TrackedAlloc(kOcclusionMemoryCategory, __FILE__, __LINE__,
                                                          ALLOCATOR_DEFAULT,
                                                          kMaxOccluders * sizeof(OccluderRecord)));
  for (int k = 0; k < 4; ++k) {
    m_jobBlocks[k] = static_cast<OcclusionJobBlock*>(AllocateAligned(sizeof(OcclusionJobBlock), kOcclusionMemoryCategory));
    m_depthBuffers[k] = static_cast<float*>(AllocateAligned(kBufferFloats * sizeof(float), kOcclusionMemoryCategory));
    m_renderJobs[k] = NewObject<OcclusionRenderJobContainer>(kOcclusionMemoryCategory);
    m_mergeJobs[k] = NewObject<OcclusionMergeJobContainer>(kOcclusionMemoryCategory);
  }
}

OcclusionSetupThreadContainer::~OcclusionSetupThreadContainer() {
  Wait();
  for (int k = 0; k < 4; ++k) {
    DeleteObject(m_renderJobs[k]);
    DeleteObject(m_mergeJobs[k]);
    FreeAlignedMem(m_jobBlocks[k]);
    FreeAlignedMem(m_depthBuffers[k]);
  }
  FreeMem(m_occluders);
}

// Also empties the occluder list, so it has to come before the frame's first AddOccluder and after
// the previous setup job is done, as Execute reads the same members.
void OcclusionSetupThreadContainer::SetMatrices(const Matrix44& view, const Matrix44& projection) {
  m_view = view;
  m_projection = projection;
  m_occluderCount = 0;
}

void OcclusionSetupThreadContainer::AddOccluder(const Matrix44& world, const void* vertices, int32_t vertexCount,
                                                const uint16_t* indices, int16_t indexCount, uint8_t flags,
                                                uint8_t twoSided) {
  // Occluders beyond the limit are dropped, which can only make more things count as visible.
  if (m_occluderCount >= kMaxOccluders || m_occluders == nullptr) return;
  OccluderRecord& record = m_occluders[m_occluderCount++];
  record.world = world;
  // Only the pointers are kept, so the vertices and indices have to stay valid until the render
  // jobs are done.
  record.vertices = vertices;
  record.vertexCount = vertexCount;
  record.indices = indices;
  record.indexCount = indexCount;
  record.flags = flags;
  record.twoSided = twoSided;
}

void OcclusionSetupThreadContainer::Execute() {
  vec<JobContainer*> jobs(kOcclusionMemoryCategory, ALLOCATOR_DEFAULT);
  jobs.Reserve(4);
  for (int k = 0; k < 4; ++k) {
    m_jobBlocks[k]->view = m_view;
    m_jobBlocks[k]->projection = m_projection;
    m_jobBlocks[k]->count = 0;
  }
  for (int32_t i = 0; i < m_occluderCount; ++i) {
    // Dealt out in turn to spread the load: ten occluders give blocks of 3, 3, 2 and 2.
    OcclusionJobBlock* block = m_jobBlocks[i % 4];
    block->records[block->count++] = m_occluders[i];
  }
  const uint32_t depthBytes = m_outputSize;
  for (int k = 0; k < 4; ++k) {
    const uint32_t used = static_cast<uint32_t>(offsetof(OcclusionJobBlock, records) +
                                                m_jobBlocks[k]->count * sizeof(OccluderRecord));
    m_renderJobs[k]->SetJobData(m_jobBlocks[k], used, m_depthBuffers[k], depthBytes);
    Scheduler::GetInstance()->Submit(m_renderJobs[k]);
    jobs.PushBack(m_renderJobs[k]);
  }
  // Every merge job reads all four depth buffers, so none may start before the last render is
  // done.
  Scheduler::WaitForJobs(jobs);

  const int band = static_cast<int>(m_outputSize / 16);
  jobs.Clear();
  for (int m = 0; m < 4; ++m) {
    OcclusionMergeRecord& record = m_mergeRecords[m];
    for (int k = 0; k < 4; ++k) record.sources[k] = m_depthBuffers[k] + m * band;
    for (int l = 0; l < kOcclusionLevelCount; ++l) {
      record.levels[l] = m_levels[l];
      // Each coarser level has a quarter of the texels, hence the shift by 2 * l. For a band of
      // 4096 floats, m = 1 and l = 1 the offset is 1024, which is row 16 of the 64-wide level.
      const int offset = m * (band >> (2 * l));
      record.levels[l].depth = m_levels[l].depth + offset;
      if (m_levels[l].average != nullptr) record.levels[l].average = m_levels[l].average + offset;
    }
    m_mergeJobs[m]->SetJobData(&record, sizeof(record), nullptr, 0);
    Scheduler::GetInstance()->Submit(m_mergeJobs[m]);
    jobs.PushBack(m_mergeJobs[m]);
  }
  Scheduler::WaitForJobs(jobs);
  // The pyramid is complete only now, so waiting on this one job covers the render and merge jobs
  // too.
  SetDone();
}

OcclusionCulling::OcclusionCulling() : m_setupJob(nullptr) {
  m_occluderBlock = AllocateAligned(kOcclusionBlockSize, kOcclusionMemoryCategory);
  for (int l = 0; l < kOcclusionLevelCount; ++l) {
    OcclusionLevel& level = m_levels[l];
    level.isFinest = l == 0 ? 1 : 0;
    level.size = kOcclusionBufferSize >> l;
    const int32_t bytes = level.size * level.size * static_cast<int32_t>(sizeof(float));
    level.depth = static_cast<float*>(AllocateAligned(bytes, kOcclusionMemoryCategory));
    level.average = l == 0 ? nullptr : static_cast<float*>(AllocateAligned(bytes, kOcclusionMemoryCategory));
    std::fill(level.depth, level.depth + level.size * level.size, 1.0f);
    if (level.average != nullptr) std::fill(level.average, level.average + level.size * level.size, 1.0f);
  }
  m_setupJob = new (TrackedNew(sizeof(OcclusionSetupThreadContainer), kOcclusionMemoryCategory, __FILE__,
                               __LINE__, ALLOCATOR_DEFAULT)) OcclusionSetupThreadContainer(m_occluderBlock, m_levels);
}

OcclusionCulling::~OcclusionCulling() {
  // Goes first because its destructor waits for the setup job, whose merge jobs write to the
  // levels freed below.
  DeleteObject(m_setupJob);
  for (int l = 0; l < kOcclusionLevelCount; ++l) {
    FreeAlignedMem(m_levels[l].depth);
    if (m_levels[l].average != nullptr) FreeAlignedMem(m_levels[l].average);
  }
  FreeAlignedMem(m_occluderBlock);
  if (g_occlusionCulling == this) g_occlusionCulling = nullptr;
}

OcclusionCulling* OcclusionCulling::Create() {
  if (g_occlusionCulling != nullptr) return g_occlusionCulling;
  g_occlusionCulling = new (TrackedNew(sizeof(OcclusionCulling), 13, __FILE__, __LINE__, ALLOCATOR_DEFAULT))
      OcclusionCulling();
  return g_occlusionCulling;
}

OcclusionCulling* OcclusionCulling::GetInstance() { return g_occlusionCulling; }

int32_t OcclusionCulling::GetOccluderCount() { return g_occluderCount; }

void OcclusionCulling::Reset() { g_occluderCount = 0; }

void OcclusionCulling::BeginFrame(const Matrix44& view, const Matrix44& projection) {
  m_view = view;
  m_projection = projection;
  m_viewProjection = view * projection;
  m_setupJob->SetMatrices(view, projection);
  g_occluderCount = 0;
}

void OcclusionCulling::AddOccluder(const Matrix44& world, const void* vertices, int32_t vertexCount,
                                   const uint16_t* indices, int16_t indexCount, uint8_t flags, uint8_t twoSided) {
  ++g_occluderCount;
  m_setupJob->AddOccluder(world, vertices, vertexCount, indices, indexCount, flags, twoSided);
}

void OcclusionCulling::Kick() {
  m_setupJob->SetData();
  Scheduler::GetInstance()->Submit(m_setupJob);
}

void OcclusionCulling::Wait() { m_setupJob->Wait(); }

bool OcclusionCulling::TestAABB(const AABB& box) const {
  if (g_occluderCount == 0) return false;
  // Needs the frame's Wait first, since the merge jobs write the levels read here.
  return TestBox(box, m_view, m_projection, m_viewProjection, m_levels);
}

bool OcclusionCulling::TestSphere(const Vector4& s) const {
  // The cube is larger than the sphere, so a hidden sphere can be reported as visible.
  const AABB box(Vector4(s.x - s.w, s.y - s.w, s.z - s.w, 0.0f), Vector4(s.x + s.w, s.y + s.w, s.z + s.w, 0.0f));
  return TestAABB(box);
}
