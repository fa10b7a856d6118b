#pragma once
// Sound environments: oriented boxes (rooms, caves) in a containment tree
// under a world-sized root. A query at a point gives weighted hits: the
// innermost environments take the weight, soft edges (the fade distance)
// share it with the parent.
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class SoundEffectPreset;
class SoundEnvironmentDesc;

struct SoundEnvironmentChildEntry {
  float centreX, centreZ;
  float halfX, halfZ;
  SoundEnvironmentDesc* child;
};

struct SoundEnvironmentHit {
  float weight;
  SoundEnvironmentDesc* environment;
  bool operator==(const SoundEnvironmentHit& o) const { return weight == o.weight && environment == o.environment; }
};

class SoundEnvironmentDesc {
public:
  SoundEnvironmentDesc();
  SoundEnvironmentDesc(const SoundEnvironmentDesc& other);  // copies the box, preset and values; no tree links
  SoundEnvironmentDesc& operator=(const SoundEnvironmentDesc&) = delete;

  // Distance from the point to the nearest face inside the box (at most
  // 100000); 0 outside.
  float GetEdgeDistance(const Vector4& point) const;
  float GetWeight(const Vector4& point) const;
  SoundEnvironmentChildEntry MakeChildEntry();
  // Every corner of a lies inside b.
  static bool Contains(const SoundEnvironmentDesc& a, const SoundEnvironmentDesc& b);
  static void Insert(SoundEnvironmentDesc* root, SoundEnvironmentDesc* added);
  static float QueryRecursive(SoundEnvironmentDesc* e, const Vector4& point, float incoming, vec<SoundEnvironmentHit>& hits);
  // Deletes every environment below this one, children first.
  void DeleteChildren();

  Vector4 position;
  Vector4 size;
  Quat orientation;
  SoundEnvironmentDesc* parent;
  int depth;
  vec<SoundEnvironmentChildEntry> children;
  const SoundEffectPreset* preset;
  float occlusion;
  bool box;
  float fadeDistance;

private:
  void Corner(int index, Vector& out) const;
  void RenumberDepths();
};

struct SoundEnvironmentBox {
  Vector4 position;
  Vector4 size;
  Quat orientation;
};

class SoundEnvironmentManager {
public:
  SoundEnvironmentManager();
  ~SoundEnvironmentManager();

  // Keeps a copy when the description has an occlusion above 0 or a preset.
  void AddEnvironment(const SoundEnvironmentDesc& description);
  void Query(const Vector4& point, vec<SoundEnvironmentHit>& hits);
  void Clear();
  // Boxes that used the preset keep no parameters (its owner goes away).
  void ForgetPreset(const SoundEffectPreset* preset);
  SoundEnvironmentDesc& GetRoot() { return m_root; }
  int GetBoxCount() const { return m_boxes.Count(); }

private:
  vec<SoundEnvironmentBox> m_boxes;
  SoundEnvironmentDesc m_root;
};

// 1 - sum over (listener hit, voice hit) of wL x wV x the transmission
// through every environment wall between the two (1 - its occlusion).
float EnvironmentOcclusion(const vec<SoundEnvironmentHit>& listenerHits, const vec<SoundEnvironmentHit>& voiceHits);
