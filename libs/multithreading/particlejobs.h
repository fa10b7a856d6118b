#pragma once
// Per-frame render preparation jobs: the particle update writes one render
// record per visible particle of an instance and reports count, box and
// largest size; the light sorting gives each deferred light one of four
// channels, so that overlapping lights differ where possible, and flags the
// lights wholly beyond the camera's near plane.
#include <cstdint>

#include "libs/multithreading/jobcontainer.h"
#include "libs/multithreading/jobservices.h"
#include "libs/toolbox/plane.h"

struct ParticleParameters {
  const ParticleJobRecord* particles;
  const uint8_t* alive;
  int32_t firstIndex;
  int32_t endIndex;
  int32_t capacity;
  void* renderRecords;
  uint8_t tint;
  float tintColour[4];
};

// The particle vertex (56 bytes), one per drawn particle.
struct ParticleRenderRecord {
  float position[3];
  float rotation[3];
  uint32_t colour;  // alpha 24-31, red 16-23, green 8-15, blue 0-7
  uint32_t textureRect;
  float sizeX, sizeY;
  uint32_t vertexWord;
  float velocity[3];
};
static_assert(sizeof(ParticleRenderRecord) == 56, "particle vertices are 56 bytes");

struct ParticleResult {
  int32_t count;
  float boxMin[3];
  float boxMax[3];
  float largestSize;
};

void RunParticleUpdate(const ParticleParameters& p, ParticleResult* result);

class ParticleUpdateJobContainer : public JobContainer {
public:
  ParticleUpdateJobContainer();
  ~ParticleUpdateJobContainer() override;
  void SetParticleData(JobParticleInstance* instance, const float tintColour[4], bool tint);
  // After the job: the instance's render count and world bounds.
  void FinishJob();
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }
  const ParticleResult& GetResult() const { return *m_result; }

private:
  ParticleParameters* m_parameters;
  ParticleResult* m_result;
  JobParticleInstance* m_instance;
};

enum { kLightTypePoint = 1, kLightTypeSpot = 2 };

struct LightSortRecord {
  int32_t type;
  Vector4 boundingSphere;
  Vector4 testSphere;
  Vector4 apex;
  Vector4 axis;
  float halfAngle;
  float range;
  float cosHalfAngle;
  float sinHalfAngle;
};

struct SortLightsParameters {
  Plane testPlane;
  int32_t count;
  const LightSortRecord* lights;
  uint8_t* channels;
  uint8_t* nearPlaneFlags;
};

void RunLightSort(const SortLightsParameters& p);
// Whether a sphere (centre, radius in w) touches a cone.
bool SphereTouchesCone(const Vector4& sphere, const LightSortRecord& cone);

class SortLightsJobContainer : public JobContainer {
public:
  SortLightsJobContainer();
  ~SortLightsJobContainer() override;
  // Nothing for a null list. The record arrays hold 255 lights and grow for
  // longer lists.
  void SetLightData(JobLightList* list, const JobRenderView& view);
  // After the job: writes each light's channel and flag back and forgets the list.
  void FinishJob();
  void Execute() override;
  int32_t GetQueueKind() const override { return kQueueWorker; }

private:
  SortLightsParameters* m_parameters;
  vec<LightSortRecord> m_records;
  vec<uint8_t> m_channels;
  vec<uint8_t> m_flags;
  JobLightList* m_list;
};
