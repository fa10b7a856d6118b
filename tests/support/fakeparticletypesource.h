/*
 * Answers questions about particle instances from maps a test fills, keyed by the address of the
 * render instance. The source finds the ring for an instance; the ring then hands out its records,
 * alive bytes and index range, and keeps the drawn count it is given. An instance missing from a
 * map gets zero, false or null.
 */
#pragma once
// A particle type source for renderer tests: per render instance the drawing
// settings and a particle ring the test fills (records, alive bytes, head
// and tail), recording the bounds resets and the drawn count it is told.
#include <cstring>
#include <map>
#include <vector>

#include "kernel/rendering/renderinstance/particletypesource.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "libs/multithreading/jobservices.h"

class FakeParticleRing : public JobParticleInstance {
public:
  // Records and alive bytes start zeroed: a ring of capacity 4 begins with four zeroed slots and
  // both indices at 0, for the test to fill.
  explicit FakeParticleRing(int capacity) : records(capacity), alive(capacity, 0) {
    std::memset(static_cast<void*>(records.data()), 0, sizeof(ParticleJobRecord) * records.size());
  }
  const ParticleJobRecord* GetParticles() const override { return records.data(); }
  const uint8_t* GetAliveFlags() const override { return alive.data(); }
  int32_t GetFirstIndex() const override { return head; }
  int32_t GetEndIndex() const override { return tail; }
  int32_t GetCapacity() const override { return static_cast<int32_t>(records.size()); }
  void* GetRenderRecords() override { return nullptr; }
  void SetRenderCount(int32_t count) override { renderCount = count; }
  bool GetLocalMode() const override { return false; }
  int32_t GetEmitterCount() const override { return 0; }
  Vector GetEmitterPosition(int32_t) const override { return Vector(); }
  Quat GetEmitterOrientation(int32_t) const override { return Quat(); }
  void SetBounds(const AABB&) override {}

  std::vector<ParticleJobRecord> records;
  std::vector<uint8_t> alive;
  int32_t head = 0, tail = 0;
  // -1 means no count was reported yet, which a test can tell from a reported 0.
  int32_t renderCount = -1;
  // Raised by the source's ResetBounds, not by the ring itself.
  int boundsResets = 0;
};

class FakeParticleTypeSource : public ParticleTypeSource {
public:
  // The former source is put back on destruction, so nested fakes must be destroyed in reverse
  // order.
  FakeParticleTypeSource() { previous = SetParticleTypeSource(this); }
  ~FakeParticleTypeSource() override { SetParticleTypeSource(previous); }

  float GetBloomFactor(const ParticleRI& instance) override {
    auto found = types.find(&instance);
    return found == types.end() ? 0.0f : found->second.bloomFactor;
  }
  // occlusionId is written only when an entry exists; otherwise the caller's value stays.
  bool GetOcclusion(const ParticleRI& instance, int32_t* occlusionId) override {
    auto found = occlusion.find(&instance);
    if (found == occlusion.end()) return false;
    *occlusionId = found->second;
    return true;
  }
  bool GetDrawSettings(const ParticleRI& instance, ParticleDrawSettings* out) override {
    auto found = types.find(&instance);
    if (found == types.end()) return false;
    *out = found->second;
    return true;
  }
  JobParticleInstance* GetParticleRing(const ParticleRI& instance) override {
    auto found = rings.find(&instance);
    return found == rings.end() ? nullptr : found->second;
  }
  void ResetBounds(const ParticleRI& instance) override {
    auto found = rings.find(&instance);
    if (found != rings.end()) ++found->second->boundsResets;
  }

  std::map<const ParticleRI*, ParticleDrawSettings> types;
  std::map<const ParticleRI*, int32_t> occlusion;
  // Not owned: the test keeps each ring alive while it is listed here.
  std::map<const ParticleRI*, FakeParticleRing*> rings;

private:
  ParticleTypeSource* previous = nullptr;
};
