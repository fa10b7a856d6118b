#pragma once
// Forward-lit materials take at most two positional lights per draw. Objects
// lit by the same pair share one LightConfiguration, handed out once per
// distinct pair and kept for the life of the process, so an effect can tell
// by comparing pointers whether the lights changed between draws.
#include "libs/toolbox/hashmap.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class Light;

struct LightConfiguration {
  Light* light0;  // never null while light1 is set
  Light* light1;
  int count;      // 0, 1 or 2
};

// Two lights in priority order, null entries last.
struct LightPairKey {
  Light* light0;
  Light* light1;
  bool operator==(const LightPairKey& other) const { return light0 == other.light0 && light1 == other.light1; }
};

// The sum of the two pointer values.
struct LightPairKeyHash {
  uint64_t operator()(const LightPairKey& key) const {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key.light0)) +
           static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key.light1));
  }
};

// Whether a comes before b: shadow casters first, of two casters the one
// nearer to eye, of two plain lights the one at the lower address; a null
// light never comes first and a light never before itself.
bool LightComesFirst(const Light* a, const Light* b, const Vector& eye);

// The first two lights of the list (null for missing ones) in priority
// order, distances measured from eye.
LightPairKey MakeLightPairKey(const vec<Light*>& lights, const Vector& eye);
// As above from the camera the current scene renders through (the origin
// without a scene or camera).
LightPairKey MakeLightPairKey(const vec<Light*>& lights);

class LightConfigurationManager {
public:
  static constexpr int kMemoryCategory = 88;
  static constexpr uint32_t kInitialBuckets = 101;

  // Created on first call, never destroyed.
  static LightConfigurationManager* GetInstance();

  // The one configuration of the key, made on first request; null (and a
  // log line) only when memory for a new one cannot be had.
  LightConfiguration* GetConfiguration(const LightPairKey& key);

  int GetConfigurationCount() const { return m_configurations.GetCount(); }
  uint32_t GetBucketCount() const { return m_configurations.GetBucketCount(); }

private:
  LightConfigurationManager();

  HashMap<LightPairKey, LightConfiguration*, LightPairKeyHash> m_configurations;
};
