#pragma once
// One key of a geometry effect: the values an instance shows keyTime
// seconds after it started. Keys are plain child nodes of the effect; the
// effect collects them and interpolates between neighbours.
#include <cstdint>

#include "kernel/scenegraph/node.h"

// Rotations are in turns (1 = 360 degrees), the texture scroll in texture
// heights.
struct GEKeyValues {
  float time = 0.0f;
  float translationX = 0.0f, translationY = 0.0f, translationZ = 0.0f;
  float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f;
  float rotationX = 0.0f, rotationY = 0.0f, rotationZ = 0.0f;
  float opacity = 1.0f;
  float textureScroll = 0.0f;
};

// (1 - c) x b + c x a for every value but the time, which becomes time.
GEKeyValues BlendKeyValues(const GEKeyValues& a, const GEKeyValues& b, float c, float time);

class GEKeyFrame : public Node {
public:
  static EntityType* s_type;

  explicit GEKeyFrame(EntityType* type) : Node(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(GEKeyFrame)); }

  const GEKeyValues& Values() const { return m_values; }
  GEKeyValues& MutableValues() { return m_values; }
  float GetTime() const { return m_values.time; }

private:
  GEKeyValues m_values;
};

GEKeyFrame* CastToGEKeyFrame(Entity* entity);

EntityType* RegisterGEKeyFrameType();
void UnregisterGEKeyFrameType();
