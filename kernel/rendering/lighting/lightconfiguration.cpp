/*
 * Picks two lights from an object's list, puts them in priority order and maps that ordered pair
 * to a single shared record. MakeLightPairKey orders the pair through LightComesFirst, and
 * GetConfiguration looks the key up, creating the record on a miss. Key equality respects order
 * although the hash does not, so (A, B) and (B, A) share a hash but are separate records.
 */
#include "kernel/rendering/lighting/lightconfiguration.h"

#include <new>

#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/scenenode.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/mathfunc.h"

namespace {

LightConfigurationManager* g_lightConfigurationManager = nullptr;

Vector CurrentRenderEye() {
  SceneNode* scene = GetCurrentSceneNode();
  PivotNode* camera = scene ? CastToPivotNode(scene->GetCurrentCamera()) : nullptr;
  return camera ? camera->GetWorldPos() : Vector(0.0f, 0.0f, 0.0f);
}

float DistanceToLight(const Light* light, const Vector& eye) {
  return Sqrt((light->GetWorldPos() - eye).LengthSquared());
}

}  // namespace

bool LightComesFirst(const Light* a, const Light* b, const Vector& eye) {
  if (a == b || !a) return false;
  if (!b) return true;
  const bool aShadows = a->m_causeShadows != 0;
  const bool bShadows = b->m_causeShadows != 0;
  // Between two casters the order depends on the eye, so the same pair can yield a different key
  // once the camera moves.
  if (aShadows && bShadows) return DistanceToLight(a, eye) < DistanceToLight(b, eye);
  if (aShadows != bShadows) return aShadows;
  // Comparing addresses gives two plain lights a fixed order, whatever their order in the list or
  // the eye's position.
  return reinterpret_cast<uintptr_t>(a) < reinterpret_cast<uintptr_t>(b);
}

LightPairKey MakeLightPairKey(const vec<Light*>& lights, const Vector& eye) {
  LightPairKey key = {lights.Count() > 0 ? lights[0] : nullptr, lights.Count() > 1 ? lights[1] : nullptr};
  // The swap also moves a null entry to the back: a list of (null, B) becomes (B, null). Two nulls
  // are swapped without effect.
  if (!LightComesFirst(key.light0, key.light1, eye)) {
    Light* first = key.light0;
    key.light0 = key.light1;
    key.light1 = first;
  }
  return key;
}

LightPairKey MakeLightPairKey(const vec<Light*>& lights) { return MakeLightPairKey(lights, CurrentRenderEye()); }

LightConfigurationManager::LightConfigurationManager()
    : m_configurations(kMemoryCategory, ALLOCATOR_DEFAULT, kInitialBuckets) {}

LightConfigurationManager* LightConfigurationManager::GetInstance() {
  if (g_lightConfigurationManager) return g_lightConfigurationManager;
  void* memory = TrackedAllocMayFail(kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                     static_cast<int32_t>(sizeof(LightConfigurationManager)));
  if (!memory) {
    FormWarning("LightConfigurationManager", "Out of memory creating the light configuration manager");
    return nullptr;
  }
  g_lightConfigurationManager = new (memory) LightConfigurationManager();
  return g_lightConfigurationManager;
}

LightConfiguration* LightConfigurationManager::GetConfiguration(const LightPairKey& key) {
  // The stored pointer is returned as it is, so callers can compare configurations by address.
  if (LightConfiguration** found = m_configurations.Find(key)) return *found;
  void* memory = TrackedAllocMayFail(kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                     static_cast<int32_t>(sizeof(LightConfiguration)));
  if (!memory) {
    FormWarning("LightConfigurationManager", "Out of memory creating a light configuration");
    return nullptr;
  }
  // Relies on the key having its nulls last: light0 alone gives 1, and an empty key gives 0 and
  // still gets a record of its own.
  const int count = !key.light0 ? 0 : (key.light1 ? 2 : 1);
  LightConfiguration* configuration = new (memory) LightConfiguration{key.light0, key.light1, count};
  if (!m_configurations.Insert(key, configuration)) {
    // A record the map did not take would have no owner, so its memory is released here.
    FreeMem(memory);
    return nullptr;
  }
  return configuration;
}
