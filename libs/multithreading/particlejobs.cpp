/*
 * Runs two per-frame jobs over data gathered beforehand: one compacts live particles into render
 * records with a bounding box, the other assigns light channels and near-plane flags. For each
 * container the order is a Set call, which fills a parameter record and registers it as job input,
 * then Execute, then FinishJob, which hands the results to the instance or list and forgets it.
 * FinishJob does not wait, so the caller must know the job is done. The parameters hold pointers
 * rather than copies of the arrays, which must therefore stay in place until the job has ended.
 */
#include "libs/multithreading/particlejobs.h"

#include <cmath>
#include <cstring>
#include <new>

#include "libs/memory/memorymanager.h"
#include "libs/multithreading/jobtransfer.h"
#include "libs/toolbox/mathfunc.h"

namespace {

const int kLightRecords = 255;
const int kLightMemoryCategory = 88;

template <typename T>
T* NewRecord() {
  // T() value-initialises the record, so counts and pointers start at zero. Placement new is why
  // DeleteRecord calls the destructor by hand before FreeMem.
  return new (TrackedNew(sizeof(T), kJobContainerMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT)) T();
}

template <typename T>
void DeleteRecord(T* record) {
  record->~T();
  FreeMem(record);
}

// value x 255 truncated and masked to a byte; out-of-range and NaN values
// convert without undefined behaviour.
uint32_t ColourByte(float value) {
  // Values above 1 wrap instead of saturating: 0.5 gives 127, but 1.1 gives 280, which masks to
  // 24.
  const float scaled = value * 255.0f;
  if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(scaled)) & 0xFFu;
}

void UpdateParticle(const ParticleParameters& p, const ParticleJobRecord& particle, ParticleRenderRecord* out,
                    AABB& box, float& largest) {
  const float a = particle.alpha * particle.alphaScale;
  // Only the centre goes into the box; the largest size is tracked beside it and added on all
  // sides in FinishJob.
  box.ExtendByPoint(Vector(particle.position[0], particle.position[1], particle.position[2]));
  const float s = particle.sizeX > particle.sizeY ? particle.sizeX : particle.sizeY;
  if (s > largest) largest = s;
  float r = particle.red, g = particle.green, b = particle.blue;
  if (p.tint) {
    // Illumination adds to the tint before the multiply, so the product can pass 1: 0.5 * (1.8 +
    // 0.7) = 1.25. Without the clamp ColourByte would wrap that to 62.
    r = Clamp01(r * (p.tintColour[0] + particle.illumination[0]));
    g = Clamp01(g * (p.tintColour[1] + particle.illumination[1]));
    b = Clamp01(b * (p.tintColour[2] + particle.illumination[2]));
  }
  std::memcpy(out->position, particle.position, sizeof(out->position));
  std::memcpy(out->rotation, particle.rotation, sizeof(out->rotation));
  out->colour = (ColourByte(a) << 24) | (ColourByte(r) << 16) | (ColourByte(g) << 8) | ColourByte(b);
  out->textureRect = particle.textureRect;
  out->sizeX = particle.sizeX;
  out->sizeY = particle.sizeY;
  out->vertexWord = particle.vertexWord;
  std::memcpy(out->velocity, particle.velocity, sizeof(out->velocity));
}

}  // namespace

void RunParticleUpdate(const ParticleParameters& p, ParticleResult* result) {
  AABB box;
  float largest = 0.0f;
  int32_t count = 0;
  ParticleRenderRecord* records = static_cast<ParticleRenderRecord*>(p.renderRecords);
  // The live range, clamped to the ring so a bad index cannot leave it.
  const int32_t capacity = p.capacity > 0 ? p.capacity : 0;
  const int32_t first = p.firstIndex < 0 ? 0 : (p.firstIndex > capacity ? capacity : p.firstIndex);
  const int32_t end = p.endIndex < 0 ? 0 : (p.endIndex > capacity ? capacity : p.endIndex);
  // The live range is half-open and may wrap: with capacity 100, first 90 and end 10 it becomes
  // 90..99 followed by 0..9. Equal indices mean an empty range.
  int32_t ranges[2][2] = {{first, end}, {0, 0}};
  if (end < first) {
    ranges[0][1] = capacity;
    ranges[1][1] = end;
  }
  for (const auto& range : ranges) {
    for (int32_t i = range[0]; i < range[1]; ++i) {
      if (!p.alive[i]) continue;
      const ParticleJobRecord& particle = p.particles[i];
      // Nearly transparent particles are dropped before they can widen the box, and count advances
      // only for kept ones, so the output records have no gaps.
      if (particle.alpha * particle.alphaScale < 0.01f) continue;
      UpdateParticle(p, particle, &records[count], box, largest);
      ++count;
    }
  }
  result->count = count;
  for (int k = 0; k < 3; ++k) {
    result->boxMin[k] = box.min[k];
    result->boxMax[k] = box.max[k];
  }
  result->largestSize = largest;
}

ParticleUpdateJobContainer::ParticleUpdateJobContainer()
    : m_parameters(NewRecord<ParticleParameters>()), m_result(NewRecord<ParticleResult>()), m_instance(nullptr) {}

ParticleUpdateJobContainer::~ParticleUpdateJobContainer() {
  // The job reads and writes both records, so they can be freed only after it has ended.
  Wait();
  DeleteRecord(m_parameters);
  DeleteRecord(m_result);
}

void ParticleUpdateJobContainer::SetParticleData(JobParticleInstance* instance, const float tintColour[4], bool tint) {
  m_instance = instance;
  ParticleParameters& p = *m_parameters;
  p.particles = instance->GetParticles();
  p.alive = instance->GetAliveFlags();
  p.firstIndex = instance->GetFirstIndex();
  p.endIndex = instance->GetEndIndex();
  p.capacity = instance->GetCapacity();
  p.renderRecords = instance->GetRenderRecords();
  p.tint = tint ? 1 : 0;
  // The tint is copied, so the caller's array may go away at once; the particles, alive flags and
  // render records are used in place by the job.
  std::memcpy(p.tintColour, tintColour, sizeof(p.tintColour));
  SetJobData(m_parameters, sizeof(ParticleParameters), m_result, sizeof(ParticleResult));
}

void ParticleUpdateJobContainer::FinishJob() {
  if (m_instance == nullptr) return;
  ParticleResult& r = *m_result;
  m_instance->SetRenderCount(r.count);
  // With no particle kept, no point was ever added to the box, so there is nothing to move.
  if (m_instance->GetLocalMode() && r.count >= 1 && m_instance->GetEmitterCount() > 0) {
    const Quat orientation = m_instance->GetEmitterOrientation(0).GetNormalized();
    const Vector position = m_instance->GetEmitterPosition(0);
    const Vector lo = orientation.RotateUnit(Vector(r.boxMin[0], r.boxMin[1], r.boxMin[2])) + position;
    const Vector hi = orientation.RotateUnit(Vector(r.boxMax[0], r.boxMax[1], r.boxMax[2])) + position;
    for (int k = 0; k < 3; ++k) {
      r.boxMin[k] = lo[k];
      r.boxMax[k] = hi[k];
    }
  }
  // Makes up for the box being built from centres: x from 2 to 6 with a largest size of 1.5
  // becomes 0.5 to 7.5.
  const float grow = std::fabs(r.largestSize);
  m_instance->SetBounds(AABB(Vector4(r.boxMin[0] - grow, r.boxMin[1] - grow, r.boxMin[2] - grow, 0.0f),
                             Vector4(r.boxMax[0] + grow, r.boxMax[1] + grow, r.boxMax[2] + grow, 0.0f)));
  m_instance = nullptr;
}

void ParticleUpdateJobContainer::Execute() {
  RunParticleUpdate(*static_cast<const ParticleParameters*>(DmaGet(m_input, m_inputSize)),
                    static_cast<ParticleResult*>(m_output));
  // Comes last, because a waiting owner may go on to read the result or free the records.
  SetDone();
}

namespace {

float DistanceSquared(const Vector4& a, const Vector4& b) {
  // w is left out because it holds a radius in the sphere vectors.
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// The sphere around a cone; angles pass through degrees as the renderer
// computes them.
Vector4 ConeBoundingSphere(const LightSortRecord& cone) {
  const float degrees = cone.halfAngle * 57.2957763671875f;
  const float radians = degrees * 0.01745329238474369f;
  const float length = cone.range;
  // The range is measured along the cone's side. Wide cones use the sphere centred on the rim
  // circle: 60 degrees and range 10 give a centre 5 along the axis and radius 8.66. Narrow ones
  // use the sphere through apex and rim: 30 degrees gives 5.77 for both. The two formulas agree at
  // 45 degrees.
  if (degrees > 45.0f) {
    const Vector4 centre = cone.apex + cone.axis * (length * std::cos(radians));
    return Vector4(centre.x, centre.y, centre.z, length * std::sin(radians));
  }
  const float radius = length / (2.0f * std::cos(radians));
  const Vector4 centre = cone.apex + cone.axis * radius;
  return Vector4(centre.x, centre.y, centre.z, radius);
}

bool LightsOverlap(const LightSortRecord& a, const LightSortRecord& b) {
  const float reach = a.boundingSphere.w + b.boundingSphere.w;
  if (DistanceSquared(a.boundingSphere, b.boundingSphere) > reach * reach) return false;
  const bool aPoint = a.type == kLightTypePoint, bPoint = b.type == kLightTypePoint;
  const bool aSpot = a.type == kLightTypeSpot, bSpot = b.type == kLightTypeSpot;
  if (aPoint && bPoint) return true;
  if (aSpot && bSpot) {
    // The wider cone is replaced by its bounding sphere and tested against the other cone, so two
    // spots that merely come close can count as overlapping.
    const bool bWider = b.halfAngle >= a.halfAngle;
    const LightSortRecord& wide = bWider ? b : a;
    const LightSortRecord& other = bWider ? a : b;
    return SphereTouchesCone(ConeBoundingSphere(wide), other);
  }
  if (aPoint && bSpot) return SphereTouchesCone(a.boundingSphere, b);
  if (aSpot && bPoint) return SphereTouchesCone(b.boundingSphere, a);
  return true;
}

}  // namespace

bool SphereTouchesCone(const Vector4& sphere, const LightSortRecord& cone) {
  const float r = sphere.w;
  const Vector4 c(sphere.x, sphere.y, sphere.z, 0.0f);
  const Vector4 v(cone.apex.x, cone.apex.y, cone.apex.z, 0.0f);
  const Vector4 d(cone.axis.x, cone.axis.y, cone.axis.z, 0.0f);
  const Vector4 cv = c - v;
  if (cv.Length3() > r + cone.range) return false;
  if (!(cone.sinHalfAngle > 1.0e-6f)) {
    // A cone of no width is its axis segment: the sphere touches it when the
    // segment comes within r of the centre.
    float t = cv.Dot3(d);
    t = t < 0.0f ? 0.0f : (t > cone.range ? cone.range : t);
    const Vector4 closest = v + d * t;
    return DistanceSquared(c, closest) <= r * r;
  }
  // Moving the apex back by r / sin pushes the cone's side outwards by r, so the sphere test
  // becomes a point test on its centre. With r = 1 and a half angle of 30 degrees the apex moves
  // back 2. The axis must have unit length.
  const Vector4 u = v - d * (r / cone.sinHalfAngle);
  Vector4 delta = c - u;
  float e = d.Dot3(delta);
  // Compares squared cosines to avoid a square root; e > 0 is needed because squaring would also
  // accept the mirrored cone behind the apex.
  if (!(e > 0.0f && e * e >= delta.Dot3(delta) * cone.cosHalfAngle * cone.cosHalfAngle)) return false;
  delta = c - v;
  e = -d.Dot3(delta);
  // Here the apex is the nearest point of the cone, and the moved cone reaches too far. In the
  // example above, a centre 1.5 behind the apex passes the first test but is more than 1 away, so
  // it is rejected.
  if (e > 0.0f && e * e >= delta.Dot3(delta) * cone.sinHalfAngle * cone.sinHalfAngle) {
    return delta.Dot3(delta) <= r * r;
  }
  return true;
}

void RunLightSort(const SortLightsParameters& p) {
  for (int32_t i = 0; i < p.count; ++i) {
    const LightSortRecord& light = p.lights[i];
    p.nearPlaneFlags[i] = p.testPlane.ClassifySphere(light.testSphere) == PlaneSide::Front ? 1 : 0;
    bool used[4] = {false, false, false, false};
    int usedCount = 0;
    // Greedy, in list order: only earlier lights count, as their channels are already fixed. If
    // light 1 overlaps 0 and light 2 overlaps only 1, the channels are 0, 1, 0.
    for (int32_t j = 0; j < i; ++j) {
      const int channel = p.channels[j];
      // A channel already known to be taken skips the costlier overlap test and is counted once,
      // so usedCount < 4 guarantees that the search below finds a free one.
      if (used[channel] || !LightsOverlap(light, p.lights[j])) continue;
      used[channel] = true;
      ++usedCount;
    }
    if (usedCount < 4) {
      int channel = 0;
      while (used[channel]) ++channel;
      p.channels[i] = static_cast<uint8_t>(channel);
      continue;
    }
    float penalty[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t j = 0; j < i; ++j) {
      const LightSortRecord& other = p.lights[j];
      // The gap between the two bounding spheres, negative when they intersect. Distance 5 with
      // radii 4 and 3 gives -2, a penalty of 2; each channel keeps its deepest overlap.
      const float d = std::sqrt(DistanceSquared(light.boundingSphere, other.boundingSphere)) -
                      light.boundingSphere.w - other.boundingSphere.w;
      float& slot = penalty[p.channels[j]];
      if (-d > slot) slot = -d;
    }
    int best = 0;
    for (int k = 1; k < 4; ++k) {
      // The strict comparison settles ties on the lowest channel: penalties 2, 0.5, 3, 0.5 choose
      // channel 1.
      if (penalty[k] < penalty[best]) best = k;
    }
    p.channels[i] = static_cast<uint8_t>(best);
  }
}

SortLightsJobContainer::SortLightsJobContainer()
    : m_parameters(NewRecord<SortLightsParameters>()),
      m_records(kLightMemoryCategory, ALLOCATOR_DEFAULT),
      m_channels(kLightMemoryCategory, ALLOCATOR_DEFAULT),
      m_flags(kLightMemoryCategory, ALLOCATOR_DEFAULT),
      m_list(nullptr) {
  LightSortRecord blank;
  std::memset(&blank, 0, sizeof(blank));
  m_records.Resize(kLightRecords, blank);
  m_channels.Resize(kLightRecords, 0);
  m_flags.Resize(kLightRecords, 0);
}

SortLightsJobContainer::~SortLightsJobContainer() {
  Wait();
  DeleteRecord(m_parameters);
}

void SortLightsJobContainer::SetLightData(JobLightList* list, const JobRenderView& view) {
  if (list == nullptr) return;
  const int32_t count = list->GetCount() > 0 ? list->GetCount() : 0;
  if (count > m_records.Count()) {
    LightSortRecord blank;
    std::memset(&blank, 0, sizeof(blank));
    if (!m_records.Resize(count, blank) || !m_channels.Resize(count, 0) || !m_flags.Resize(count, 0)) return;
  }
  m_list = list;
  Vector4 direction = view.direction;
  direction.Normalize3();
  // The direction is normalised first so that the offset is a true distance: a near clip of 0.1
  // puts the test plane 0.3 ahead of the camera.
  const Vector4 point = view.position + direction * (view.nearClip + 0.2f);
  SortLightsParameters& p = *m_parameters;
  p.testPlane = Plane::FromPointNormal(point.GetVector(), direction.GetVector());
  for (int32_t i = 0; i < count; ++i) {
    JobLightDescription light;
    list->GetLight(i, light);
    LightSortRecord& r = m_records[i];
    r.type = light.type;
    r.boundingSphere = light.boundingSphere;
    r.testSphere = light.testSphere;
    r.apex = Vector4(light.coneApex, 0.0f);
    r.axis = Vector4(light.coneAxis, 0.0f);
    r.halfAngle = light.halfAngle;
    r.range = light.range;
    r.cosHalfAngle = light.cosHalfAngle;
    r.sinHalfAngle = light.sinHalfAngle;
  }
  p.count = count;
  // Taken after any Resize, which may move the storage, and left null for an empty list so that
  // element 0 is not touched.
  p.lights = count > 0 ? &m_records[0] : nullptr;
  p.channels = count > 0 ? &m_channels[0] : nullptr;
  p.nearPlaneFlags = count > 0 ? &m_flags[0] : nullptr;
  // No output block is registered, because the job writes channels and flags straight into the
  // member arrays through the parameters.
  SetJobData(m_parameters, sizeof(SortLightsParameters), nullptr, 0);
}

void SortLightsJobContainer::FinishJob() {
  if (m_list == nullptr) return;
  // Results are matched by index, so the list must keep its order between SetLightData and this
  // call.
  for (int32_t i = 0; i < m_parameters->count; ++i) m_list->SetResult(i, m_channels[i], m_flags[i]);
  m_list = nullptr;
}

void SortLightsJobContainer::Execute() {
  RunLightSort(*static_cast<const SortLightsParameters*>(DmaGet(m_input, m_inputSize)));
  SetDone();
}
