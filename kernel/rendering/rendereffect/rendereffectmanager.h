#pragma once
// The table of the 34 render effects, reached by index. Each effect class
// installs its creator at its index when it is built; an index without a
// creator (or whose creation fails) stays null, and every user tests the
// entry before use. Entries 18 and 19 hold one object; entry 5 is made only
// when the device supports D24S8 depth-stencil textures.
#include "kernel/rendering/rendereffect/rendereffect.h"

class RenderEffectManager {
public:
  static constexpr int kEffectCount = 34;
  static constexpr int kMemoryCategory = 88;
  typedef RenderEffect* (*Creator)();

  RenderEffectManager();
  ~RenderEffectManager();
  RenderEffectManager(const RenderEffectManager&) = delete;
  RenderEffectManager& operator=(const RenderEffectManager&) = delete;

  // Makes the manager and stores it in the global pointer (null when the
  // allocation fails); StaticShutdown deletes it.
  static void StaticInitialize();
  static void StaticShutdown();
  static RenderEffectManager* GetInstance() { return s_instance; }
  // The creator of an index (null takes it away); index 19 follows 18.
  static void SetCreator(int index, Creator creator);
  static bool HasCreator(int index);

  // Update of every effect that exists, index 0 to 33.
  void UpdateAll();
  static void OnDeviceReset();
  RenderEffect* GetEffect(int index) const {
    return index >= 0 && index < kEffectCount ? m_effects[index] : nullptr;
  }

private:
  RenderEffect* m_effects[kEffectCount];
  static RenderEffectManager* s_instance;
};

// Installs the creator of every effect class built so far at its index.
void RegisterRenderEffectCreators();

// Compiles and creates every shader the effects asked the device for.
void CompileRegisteredShaders();
