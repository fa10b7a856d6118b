#pragma once
// A flat element drawn over the scene (2D) or placed in it (3D). This is the
// part text boxes build on: the 3D flag, the alpha, the size, the screen
// transform of a 2D sprite and the world transform of a 3D one, the screen
// scale and the picking quad. The sprite's own drawing, mouse messages and
// editor properties come with the full sprite node.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vector.h"

class Sprite : public PivotNode {
public:
  // A sprite is in the sprite registry from its construction to its
  // destruction.
  explicit Sprite(EntityType* type);
  ~Sprite() override;
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Sprite)); }

  // Per frame, by the sprite passes.
  virtual void Draw() {}
  // Writes the corners the sprite covers on the screen into the quad.
  virtual void ComputeQuad() {}

  bool Is3D() const { return m_is3D != 0; }
  void Set3D(bool on) { m_is3D = on ? 1 : 0; }
  float GetAlpha() const { return m_alpha; }
  void SetAlpha(float alpha) { m_alpha = alpha; }
  // The sprite's width and height (Sprite::GetSize of the sprite node).
  void GetSpriteSize(float* width, float* height) const {
    *width = m_width;
    *height = m_height;
  }
  void SetSpriteSize(float width, float height) {
    m_width = width;
    m_height = height;
  }
  // Sprite space to screen pixels, for 2D sprites.
  const Matrix44& GetScreenTransform() const { return m_screenTransform; }
  void SetScreenTransform(const Matrix44& m) { m_screenTransform = m; }
  // The world transform of a 3D sprite.
  const Matrix44& GetSpriteWorldTransform() const { return GetWorldMatrix(); }
  // (back buffer width / 1280, back buffer height / 720); 1, 1 without a
  // graphics device.
  static void GetScreenScale(float* x, float* y);
  const Vector* GetQuad() const { return m_quad; }

  // The overlays draw sprites in 64 priority layers, layer 0 first.
  static const int kPriorityLayerCount = 64;
  int GetPriorityLayer() const { return m_priorityLayer; }
  // Values beyond the last layer draw in the last layer.
  void SetPriorityLayer(int layer);
  // A 2D sprite drawn before post-processing, into the scene's picture.
  bool GetUsePostProcessing() const { return m_usePostProcessing != 0; }
  void SetUsePostProcessing(bool on) { m_usePostProcessing = on ? 1 : 0; }
  // The squared distance to the eye of the view, written by the 3D sprite
  // pass while it sorts.
  float GetEyeDistanceSquared() const { return m_eyeDistanceSquared; }
  void SetEyeDistanceSquared(float d2) { m_eyeDistanceSquared = d2; }

  static EntityType* s_type;

protected:
  Vector m_quad[4];

private:
  uint8_t m_is3D = 0;
  uint8_t m_priorityLayer = 0;
  uint8_t m_usePostProcessing = 0;
  float m_eyeDistanceSquared = 0.0f;
  float m_alpha = 1.0f;
  float m_width = 0.0f, m_height = 0.0f;
  Matrix44 m_screenTransform;
};

// Every sprite that exists, in order of construction.
const vec<Sprite*>& GetSpriteRegistry();

EntityType* RegisterSpriteType();
void UnregisterSpriteType();
