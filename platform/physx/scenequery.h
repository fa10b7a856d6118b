#pragma once
// Batched queries of a scene: queued, executed together, answered through
// the query's report. An asynchronous query never runs while its scene
// simulates: executed then, it runs in the scene's fetch; finish runs it
// when it is still pending.
#include <vector>

#include "platform/physx/physx.h"

class NxSceneQuery {
public:
  NxScene& getScene() const { return *m_scene; }
  NxSceneQueryReport& getQueryReport() const { return *m_desc.report; }
  NxSceneQueryExecuteMode getExecuteMode() const { return m_desc.executeMode; }

  // Queued; answered through onShapeQuery with the user data.
  void overlapSphereShapes(const NxSphere& sphere, NxShapesType shapesType, uint32_t activeGroups,
                           const NxGroupsMask* groupsMask, void* userData);
  void overlapOBBShapes(const NxBox& box, NxShapesType shapesType, uint32_t activeGroups,
                        const NxGroupsMask* groupsMask, void* userData);
  void overlapCapsuleShapes(const NxCapsule& capsule, NxShapesType shapesType, uint32_t activeGroups,
                            const NxGroupsMask* groupsMask, void* userData);
  // Queued; answered through onSweepQuery with the user data.
  void linearCapsuleSweep(const NxCapsule& capsule, const NxVec3& motion, uint32_t flags, void* userData,
                          uint32_t activeGroups, const NxGroupsMask* groupsMask);
  void execute();
  // True once every executed query has been answered; with block, runs the
  // pending ones unless the scene is simulating.
  bool finish(bool block = false);

  uint32_t GetQueuedCount() const { return static_cast<uint32_t>(m_queued.size()); }
  bool IsPending() const { return m_pending; }

private:
  friend class NxScene;
  enum Kind { kSphere, kBox, kCapsule, kSweep };
  struct Entry {
    Kind kind;
    NxSphere sphere;
    NxBox box;
    NxCapsule capsule;
    NxVec3 motion;
    uint32_t flags;
    NxShapesType shapesType;
    uint32_t activeGroups;
    bool hasMask;
    NxGroupsMask mask;
    void* userData;
  };
  NxSceneQuery(NxScene* scene, const NxSceneQueryDesc& desc) : m_scene(scene), m_desc(desc) {}
  Entry& Queue(Kind kind, NxShapesType shapesType, uint32_t activeGroups, const NxGroupsMask* groupsMask,
               void* userData);
  void Run();

  NxScene* m_scene;
  NxSceneQueryDesc m_desc;
  std::vector<Entry> m_queued;
  bool m_pending = false;
};
