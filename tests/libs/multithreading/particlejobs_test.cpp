/*
 * Checks the particle update job and the sorting of lights into four channels. A particle run
 * hands the job a ring of particles and waits, then reads the packed render records, the count and
 * the bounds from the fake instance. Light sorting is tested directly on record arrays and again
 * through its job, which reads lights from a list and stores channels and flags back into it. For
 * both jobs the order is set data, submit, wait, finish.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "libs/multithreading/particlejobs.h"
#include "tests/libs/multithreading/jobtestsupport.h"

namespace {

// Everything not set here is zero, including illumination. The sizes 2 and 3 differ so that tests
// can tell which one becomes the largest size.
ParticleJobRecord Particle(float x, float alpha = 1.0f, float fade = 1.0f) {
  ParticleJobRecord p;
  std::memset(&p, 0, sizeof(p));
  p.position[0] = x;
  p.alpha = alpha;
  p.alphaScale = fade;
  p.red = 1.0f;
  p.green = 0.5f;
  p.blue = 0.0f;
  p.sizeX = 2.0f;
  p.sizeY = 3.0f;
  p.textureRect = 77;
  return p;
}

class FakeInstance : public JobParticleInstance {
public:
  FakeInstance(int capacity, int first, int end)
      : particles(capacity), alive(capacity, 1), records(capacity), first_(first), end_(end), capacity_(capacity) {
    // Each particle's x equals its slot number, so a render record's position tells which slot it
    // came from.
    for (int i = 0; i < capacity; ++i) particles[i] = Particle(static_cast<float>(i));
  }
  const ParticleJobRecord* GetParticles() const override { return particles.data(); }
  const uint8_t* GetAliveFlags() const override { return alive.data(); }
  int32_t GetFirstIndex() const override { return first_; }
  int32_t GetEndIndex() const override { return end_; }
  int32_t GetCapacity() const override { return capacity_; }
  void* GetRenderRecords() override { return records.data(); }
  void SetRenderCount(int32_t count) override { renderCount = count; }
  bool GetLocalMode() const override { return localMode; }
  int32_t GetEmitterCount() const override { return emitters; }
  Vector GetEmitterPosition(int32_t) const override { return emitterPosition; }
  Quat GetEmitterOrientation(int32_t) const override { return emitterOrientation; }
  void SetBounds(const AABB& b) override { bounds = b; }

  std::vector<ParticleJobRecord> particles;
  std::vector<uint8_t> alive;
  std::vector<ParticleRenderRecord> records;
  int32_t renderCount = -1;
  bool localMode = false;
  int32_t emitters = 0;
  Vector emitterPosition;
  Quat emitterOrientation;
  AABB bounds;

private:
  int first_, end_, capacity_;
};

class ParticleJobTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(workers_.Started()); }
  // Runs the job once and returns with the results in place. FinishJob is called on the test's own
  // thread, and only after Wait. A null colour stands for a tint of zeros.
  void Run(FakeInstance& instance, bool tint = false, const float* colour = nullptr) {
    static const float kNoTint[4] = {0, 0, 0, 0};
    job_.SetParticleData(&instance, colour ? colour : kNoTint, tint);
    Scheduler::GetInstance()->Submit(&job_);
    job_.Wait();
    job_.FinishJob();
  }
  // Declared before job_, so the job is destroyed first, while the workers are still running.
  WorkerScope workers_;
  ParticleUpdateJobContainer job_;
};

TEST_F(ParticleJobTest, RingRangeWrapsAroundTheCapacity) {
  // The range runs from 250 up to but not including 4 and wraps at 256: six particles before the
  // wrap and four after it.
  FakeInstance ring(256, 250, 4);
  Run(ring);
  ASSERT_EQ(ring.renderCount, 10);
  const float expected[10] = {250, 251, 252, 253, 254, 255, 0, 1, 2, 3};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ring.records[i].position[0], expected[i]) << i;
  EXPECT_EQ(ring.records[0].textureRect, 77u);
  EXPECT_EQ(ring.records[0].sizeY, 3.0f);

  FakeInstance straight(16, 3, 6);
  // Slots 3, 4 and 5 are in range and 4 is dead, so two records remain and the box spans 3 to 5.
  // Grown by the largest size 3, it becomes 0 to 8.
  straight.alive[4] = 0;
  Run(straight);
  EXPECT_EQ(straight.renderCount, 2);
  EXPECT_EQ(job_.GetResult().boxMin[0], 3.0f);
  EXPECT_EQ(job_.GetResult().boxMax[0], 5.0f);
  EXPECT_EQ(job_.GetResult().largestSize, 3.0f);
  EXPECT_EQ(straight.bounds.min.x, 0.0f) << "bounds grown by the largest size";
  EXPECT_EQ(straight.bounds.max.x, 8.0f);
}

TEST_F(ParticleJobTest, FadedParticlesAreSkippedAndColoursPack) {
  FakeInstance instance(4, 0, 4);
  instance.particles[0] = Particle(0, 1.0f, 0.005f);
  instance.particles[1] = Particle(1, 1.0f, 0.01f);
  instance.particles[2].red = 2.0f;   // above 1 without tint: not clamped before packing
  instance.particles[3].alpha = 0.5f;
  Run(instance);
  // Particle 0 is skipped and the rest close up, so record k holds particle k + 1 from here on.
  ASSERT_EQ(instance.renderCount, 3);
  EXPECT_EQ(instance.records[0].position[0], 1.0f) << "alpha x fade 0.005 skipped, 0.01 drawn";
  // Alpha sits in the top byte, followed by red, green and blue. Fractions are cut off, not
  // rounded: green 0.5 x 255 = 127.5 packs as 127.
  EXPECT_EQ(instance.records[0].colour, (2u << 24) | (255u << 16) | (127u << 8)) << "0.01 x 255 = 2";
  EXPECT_EQ(instance.records[1].colour >> 16 & 0xFF, (510u & 0xFF)) << "510 masked to a byte";
  EXPECT_EQ(instance.records[2].colour >> 24, 127u);

  const float tint[4] = {0.5f, 2.0f, 1.0f, 1.0f};
  instance.particles[3].illumination[0] = 0.5f;
  Run(instance, true, tint);
  // Green becomes 0.5 x 2 = 1, and the 0.5 of illumination makes up for the red tint of 0.5, so
  // both pack as 255.
  EXPECT_EQ(instance.records[2].colour & 0x00FFFFFF, (255u << 16) | (255u << 8)) << "tinted and clamped";
}

TEST_F(ParticleJobTest, EmptyRangeAndLocalMode) {
  // Equal first and end indices mean no particles, not a full ring.
  FakeInstance empty(8, 3, 3);
  Run(empty);
  EXPECT_EQ(empty.renderCount, 0);
  EXPECT_EQ(job_.GetResult().largestSize, 0.0f);
  EXPECT_GT(job_.GetResult().boxMin[0], job_.GetResult().boxMax[0]) << "the box stays empty";

  FakeInstance local(4, 0, 2);
  local.localMode = true;
  local.emitters = 1;
  local.emitterPosition = Vector(100, 0, 0);
  local.emitterOrientation = Quat(0, 0, 0, 2);  // identity once normalised
  Run(local);
  // The particles at 0 and 1 move with the emitter to 100 and 101, and the largest size 3 widens
  // that to 97 and 104.
  EXPECT_EQ(local.bounds.min.x, 97.0f);
  EXPECT_EQ(local.bounds.max.x, 104.0f);
}

TEST_F(ParticleJobTest, BadRangesStayInsideTheRing) {
  // Both ends lie outside the ring of 8, and the count may still not exceed its capacity.
  FakeInstance instance(8, -5, 50);
  Run(instance);
  EXPECT_EQ(instance.renderCount, 8);
}

LightSortRecord PointLight(float x, float radius) {
  LightSortRecord r;
  std::memset(&r, 0, sizeof(r));
  r.type = kLightTypePoint;
  r.boundingSphere = Vector4(x, 0, 0, radius);
  r.testSphere = r.boundingSphere;
  return r;
}

// The axis is expected to have unit length and the angle is in radians. The bounding sphere sits
// halfway along the axis with the full range as its radius, more than the narrow cones here need.
LightSortRecord SpotLight(const Vector4& apex, const Vector4& axis, float halfAngle, float range) {
  LightSortRecord r;
  std::memset(&r, 0, sizeof(r));
  r.type = kLightTypeSpot;
  r.apex = apex;
  r.axis = axis;
  r.halfAngle = halfAngle;
  r.range = range;
  r.cosHalfAngle = std::cos(halfAngle);
  r.sinHalfAngle = std::sin(halfAngle);
  r.boundingSphere = Vector4(apex.x + axis.x * range * 0.5f, apex.y + axis.y * range * 0.5f,
                             apex.z + axis.z * range * 0.5f, range);
  r.testSphere = r.boundingSphere;
  return r;
}

std::vector<uint8_t> Sort(std::vector<LightSortRecord> lights, Plane plane = Plane(0, 0, 1, 1000)) {
  // The value 99 is no valid channel, so an entry the sort leaves unwritten shows up in the
  // comparison.
  std::vector<uint8_t> channels(lights.size(), 99), flags(lights.size(), 99);
  SortLightsParameters p{plane, static_cast<int32_t>(lights.size()), lights.data(), channels.data(), flags.data()};
  RunLightSort(p);
  return channels;
}

TEST(LightSortTest, ChannelsTable) {
  EXPECT_EQ(Sort({PointLight(0, 5), PointLight(1, 5), PointLight(2, 5), PointLight(3, 5)}),
            (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(Sort({PointLight(0, 1), PointLight(100, 1)}), (std::vector<uint8_t>{0, 0})) << "far apart";
  // A fifth light overlapping all four takes the channel of the light it
  // overlaps least deeply: light 3 is farthest from it.
  EXPECT_EQ(Sort({PointLight(0, 5), PointLight(1, 5), PointLight(2, 5), PointLight(6, 5), PointLight(-1, 5)})[4], 3);
}

TEST(LightSortTest, SpotConesAndNearPlaneFlags) {
  const LightSortRecord spot = SpotLight(Vector4(0, 0, 0, 0), Vector4(0, 0, 1, 0), 0.3f, 10);
  EXPECT_TRUE(SphereTouchesCone(Vector4(0, 0, 5, 0.5f), spot)) << "on the axis";
  EXPECT_FALSE(SphereTouchesCone(Vector4(0, 0, -5, 0.5f), spot)) << "behind the apex";
  // At z = 5 the cone is about 5 x tan(0.3) = 1.5 wide on each side, well short of a sphere that
  // starts at x = 5.5.
  EXPECT_FALSE(SphereTouchesCone(Vector4(6, 0, 5, 0.5f), spot)) << "beside the cone";
  EXPECT_FALSE(SphereTouchesCone(Vector4(0, 0, 30, 0.5f), spot)) << "beyond the range";

  // A cone of no width is its axis: no division by a zero sine.
  const LightSortRecord needle = SpotLight(Vector4(0, 0, 0, 0), Vector4(0, 0, 1, 0), 0.0f, 10);
  EXPECT_TRUE(SphereTouchesCone(Vector4(0.2f, 0, 5, 0.5f), needle));
  EXPECT_FALSE(SphereTouchesCone(Vector4(2, 0, 5, 0.5f), needle));
  // The bounding spheres do overlap, at distance 5.4 against a radius sum of 10.5. Sharing channel
  // 0 therefore depends on the cone test telling the two apart.
  EXPECT_EQ(Sort({needle, PointLight(2, 0.5f)}), (std::vector<uint8_t>{0, 0}));

  std::vector<LightSortRecord> lights = {PointLight(0, 1), PointLight(5, 1), PointLight(0.5f, 1)};
  lights[1].testSphere = Vector4(0, 0, 5, 1);  // wholly in front of the plane z = 2
  lights[2].testSphere = Vector4(0, 0, 2, 1);  // straddles it
  std::vector<uint8_t> channels(3), flags(3);
  // The flag is 1 only for a test sphere wholly in front of the plane. The signed distances z - 2
  // are -2, 3 and 0 against a radius of 1, which gives 0, 1 and 0.
  SortLightsParameters p{Plane(0, 0, 1, -2), 3, lights.data(), channels.data(), flags.data()};
  RunLightSort(p);
  EXPECT_EQ(flags, (std::vector<uint8_t>{0, 1, 0}));
}

class FakeLights : public JobLightList {
public:
  // Neither -1 nor 9 is a result the job should store, so an entry that SetResult never reached
  // fails the checks.
  explicit FakeLights(int count) : channels(count, -1), flags(count, 9) {}
  int32_t GetCount() const override { return static_cast<int32_t>(channels.size()); }
  void GetLight(int32_t index, JobLightDescription& out) const override {
    out = JobLightDescription();
    out.type = kLightTypePoint;
    // Neighbours are 0.1 apart with radius 5, so lights overlap far more than four others and
    // channels have to be shared.
    out.boundingSphere = Vector4(static_cast<float>(index) * 0.1f, 0, 0, 5);
    out.testSphere = Vector4(0, 0, 50, 1);
  }
  void SetResult(int32_t index, int32_t channel, uint8_t flag) override {
    channels[index] = channel;
    flags[index] = flag;
  }
  std::vector<int32_t> channels;
  std::vector<uint8_t> flags;
};

TEST(SortLightsJobTest, ListsLongerThanTheRecordArraysAreSortedWhole) {
  WorkerScope workers;
  ASSERT_TRUE(workers.Started());
  FakeLights lights(300);
  SortLightsJobContainer job;
  JobRenderView view{Vector4(0, 0, 0, 1), Vector4(0, 0, 2, 0), 1.0f};
  job.SetLightData(nullptr, view);
  EXPECT_TRUE(job.IsDone()) << "a null list sets nothing";
  job.SetLightData(&lights, view);
  Scheduler::GetInstance()->Submit(&job);
  job.Wait();
  job.FinishJob();
  // The first four lights overlap one another and take the channels in order; later ones are only
  // required to land within 0 to 3.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lights.channels[i], i);
  for (int i = 0; i < 300; ++i) {
    ASSERT_GE(lights.channels[i], 0) << i;
    ASSERT_LT(lights.channels[i], 4) << i;
    ASSERT_EQ(lights.flags[i], 1) << "test sphere beyond the near plane: " << i;
  }
}

}  // namespace
