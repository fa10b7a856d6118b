#pragma once
// A node (usually under a moving character) that leaves a trail of collision
// spheres in the grass: while it moves it drops spheres at the grass
// effect's interval into a small ring, announces each to every terrain's
// grass, and fades their strength along a fixed falloff curve. The grass
// render effect calls Update on every node of GetAll once per frame and then
// reads the spheres.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "libs/toolbox/vec.h"

class GrassCollisionNode : public PivotNode {
public:
  static EntityType* s_type;
  static constexpr int kMaxSpheres = 30;
  static constexpr int kSphereCategory = 76;
  static constexpr int kDefaultSphereCount = 10;
  static constexpr int kFalloffRows = 129;

  struct Sphere {
    float x, y, z;
    float strength;
    float dropTime;
    float speedFactor;
  };

  // The grass effect's settings.
  struct Settings {
    float dropInterval;
    float lifetime;
    float fadeRate;
  };

  explicit GrassCollisionNode(EntityType* type);
  ~GrassCollisionNode() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(GrassCollisionNode)); }
  bool WantsUpdate() const override { return true; }

  // The frame's work, on the game clock; nothing while the count is 0.
  using Node::Update;
  void Update(const Settings& settings);

  static const vec<GrassCollisionNode*>& GetAll();
  // The falloff curve at a value clamped to [0, 1].
  static float GetFalloff(float value);

  bool GetDrawDebugSpheres() const { return m_drawDebugSpheres != 0; }
  void SetDrawDebugSpheres(bool on) { m_drawDebugSpheres = on ? 1 : 0; }
  int32_t GetNumberOfCollisionSpheres() const { return m_sphereCount; }
  // Resizes the ring (negative counts give 0).
  void SetNumberOfCollisionSpheres(int32_t count);
  float GetClampCharacterSpeed() const { return m_clampCharacterSpeed; }
  void SetClampCharacterSpeed(float speed) { m_clampCharacterSpeed = speed; }

  const vec<Sphere>& GetSpheres() const { return m_spheres; }
  int32_t GetNextIndex() const { return m_nextIndex; }
  float GetLastDropTime() const { return m_lastDropTime; }

private:
  // Takes the spheres out of the terrains, then sizes the ring to the
  // count with zeroed records.
  void ResizeSpheres();
  void DropSphere(float speed, float now);
  void DrawDebugSpheres() const;

  Vector4 m_lastPosition;
  vec<Sphere> m_spheres;
  float m_clampCharacterSpeed;
  float m_lastDropTime;
  int32_t m_nextIndex;
  int32_t m_sphereCount;
  uint8_t m_drawDebugSpheres;
};

EntityType* RegisterGrassCollisionNodeType();
void UnregisterGrassCollisionNodeType();
