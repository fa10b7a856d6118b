#pragma once
// One element of a lens flare: a textured screen quad that its manager (the
// parent LensFlareManager) places on the line from the light source through
// the screen centre, faded by the view angle, the angle the source faces
// the camera, and the distance. The element has no transform of its own.
#include <cstdint>

#include "kernel/assets/assetref.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/node.h"
#include "libs/toolbox/vector.h"

class LensFlareManager;
struct LensFlareCameraRecord;

class LensFlare : public Node {
public:
  static EntityType* s_type;
  enum { BLEND_NORMAL = 0, BLEND_ADDITIVE = 1 };

  explicit LensFlare(EntityType* type);
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(LensFlare)); }

  // Draws the element for the manager's current camera: centre is the
  // screen centre, source the source's screen position (target pixels).
  void Draw(const float centre[2], const float source[2], const LensFlareManager& manager,
            const LensFlareCameraRecord& record);
  // The facing fade (p) and the view fade (q) of the manager's cosines.
  float GetFacingFade(float facingCosine) const;
  float GetViewFade(float viewCosine) const;

  // --- Properties.
  const char* GetTexture() const;
  void SetTexture(const char* name);
  Texture* GetTextureAsset() const { return m_texture.Get(); }
  int GetBlendMode() const { return m_blendMode; }
  void SetBlendMode(int mode) { m_blendMode = mode; }
  float GetOpacity() const { return m_opacity; }
  void SetOpacity(float opacity) { m_opacity = opacity; }
  float GetOffset() const { return m_offset; }
  void SetOffset(float offset) { m_offset = offset; }
  // The alpha reads back as the last draw's element alpha.
  Vector GetColorAsVector() const { return Vector(m_colour.x, m_colour.y, m_colour.z); }
  const Vector4& GetColour() const { return m_colour; }
  void SetColorAsVector(const Vector& rgb) { m_colour = Vector4(rgb, 1.0f); }
  float GetSize2D() const { return m_size; }
  void SetSize2D(float pixels) { m_size = pixels; }
  float GetFadeCamaraAngle1() const { return m_fadeCameraAngle1; }
  void SetFadeCamaraAngle1(float degrees);
  float GetFadeCamaraAngle2() const { return m_fadeCameraAngle2; }
  void SetFadeCamaraAngle2(float degrees);
  float GetBlindLevel() const { return m_blindDiming; }
  void SetBlindLevel(float level) { m_blindDiming = level; }
  float GetFadeFlareAngle() const { return m_fadeFlareAngle; }
  void SetFadeFlareAngle(float degrees);
  bool GetInvFadeFlare() const { return m_inverseFlareAngle; }
  void SetInvFadeFlare(bool on) { m_inverseFlareAngle = on; }
  float GetMaxDistance() const { return m_maxDistance; }
  void SetMaxDistance(float distance) { m_maxDistance = distance; }
  float GetDistanceSizeScaleFactor() const { return m_distanceSizeScale; }
  void SetDistanceSizeScaleFactor(float factor) { m_distanceSizeScale = factor; }

private:
  AssetRef<Texture> m_texture;
  int m_blendMode;
  float m_opacity;
  float m_offset;
  Vector4 m_colour;
  float m_size;
  float m_fadeCameraAngle1, m_fadeCameraAngle2;
  float m_blindDiming;
  float m_fadeFlareAngle;
  bool m_inverseFlareAngle;
  float m_maxDistance;
  float m_distanceSizeScale;
  // Cosines of the two camera angles and of the flare angle.
  float m_cosAngle1, m_cosAngle2, m_cosFlareAngle;
};

LensFlare* CastToLensFlare(Entity* entity);

EntityType* RegisterLensFlareType();
void UnregisterLensFlareType();
