#pragma once
// A light source of the scene. Besides its parameters the node keeps the
// geometry the renderer's light manager needs up to date: the volume matrix
// that shapes a unit light-volume mesh, bounding and enclosing spheres, a
// cone and a convex volume (five outward planes) for culling. Every light is
// in the process-wide light list while it exists.
//
// Invariants: range >= 0.2; distFadeStart <= distFadeEnd; innerConeAngle <=
// outerConeAngle, outerConeAngle >= 0.1; width, height, depth, aspectRatio
// >= 0.00001.
#include "kernel/scenegraph/pivotnode.h"
#include "libs/toolbox/frustum.h"
#include "libs/toolbox/plane.h"
#include "libs/toolbox/vec.h"

enum LightType {
  LIGHT_NONE = 0,
  LIGHT_POINT = 1,
  LIGHT_SPOT = 2,
  LIGHT_DIRECTIONAL = 3,
  LIGHT_AMBIENT = 4,
  LIGHT_TEXTURED_SPOT = 5,  // only as a setter value: a textured spot
  LIGHT_BOX = 6,
  LIGHT_FRUSTUM = 7
};

struct LightCone {
  Vector apex;
  Vector direction;  // unit
  float angle;       // radians
  float length;
};

class Texture;

class Light : public PivotNode {
public:
  static const int kVolumePlanes = 5;

  explicit Light(EntityType* type);
  ~Light() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(Light)); }
  void UpdateWorldBounds() override;
  void OnTransformChanged(uint32_t flags) override;

  int GetLightType() const { return m_lightType; }
  void SetLightTypeAsInt(int type);
  bool HasLocalVolume() const;
  float GetRange() const { return m_range; }
  void SetRange(float value);
  float GetAttnStart() const { return m_attnStart; }
  void SetAttnStart(float value);
  float GetDistFadeStart() const { return m_distFadeStart; }
  float GetDistFadeEnd() const { return m_distFadeEnd; }
  void SetDistFadeStart(float value);
  void SetDistFadeEnd(float value);
  float GetInnerConeAngle() const { return m_innerConeAngle; }
  float GetOuterConeAngle() const { return m_outerConeAngle; }
  void SetInnerConeAngle(float value);
  void SetOuterConeAngle(float value);
  // index 0 width, 1 height, 2 depth, 3 aspect ratio.
  float GetExtent(int index) const { return m_extents[index]; }
  void SetExtent(int index, float value);
  Vector4 GetColor() const { return m_color; }
  float GetBrightness() const { return m_brightness; }
  void SetColorAsVector(const Vector& color) { m_color = Vector4(color, 1.0f); }
  void SetColor(const Vector4& color) { m_color = color; }

  const Matrix44& GetVolumeMatrix() const { return m_volumeMatrix; }
  const Matrix44& GetTextureProjection() const { return m_textureProjection; }
  const Vector4& GetBoundingSphere() const { return m_boundingSphere; }
  const Vector4& GetEnclosingSphere() const { return m_enclosingSphere; }
  const LightCone& GetCone() const { return m_cone; }
  int GetVolumePlaneCount() const { return m_volumePlaneCount; }
  const Plane& GetVolumePlane(int i) const { return m_volumePlanes[i]; }

  bool IntersectsAABB(const AABB& box) const;
  bool IntersectsFrustum(const Frustum& frustum) const { return frustum.IntersectsSphere(m_boundingSphere); }
  float GetShadowDistanceSquared(const Vector& point) const;
  // False without a fade end (distFadeEnd <= 0), else whether p lies farther
  // from the light than distFadeEnd.
  bool IsBeyondDistFadeEnd(const Vector& p) const;
  // 1 up to distFadeStart, falling linearly to 0 at distFadeEnd; 1 without a
  // fade end. When start and end coincide the fade cuts hard: 1 up to the
  // end, 0 beyond it.
  float GetDistanceFade(const Vector& p) const;
  // The texture projection: perspective over the outer cone times the
  // texture bias; the identity without a texture or before its graphics
  // data has a size.
  void UpdateTextureProjection();
  // "" or null: no texture.
  void SetTexture(const char* path);
  // The texture's path, "" without one.
  const char* GetTexture() const;
  Texture* GetTextureRef() const { return m_texture; }
  uint64_t GetTextureSheetKey() const { return m_sheetKey; }
  // The sheet in use; a key the book no longer has falls back to its first
  // sheet.
  Entity* GetTextureSheet();
  // Slot 0 of the sheet when textured and the texture is loaded, else null.
  void* GetTextureBuffer();
  void UpdateVolume();

  uint8_t m_textured = 0;
  uint8_t m_causeShadows = 0;
  uint8_t m_causePOMShadows = 0;
  float m_brightness = 1.0f;
  float m_shadowPower = 1.0f;
  float m_textureOffsetX = -0.5f;
  float m_textureOffsetY = -0.5f;
  float m_textureScaleX = 0.5f;
  float m_textureScaleY = 0.5f;
  // Written each frame by the light manager and the shadow set-up: the
  // shadow-map record in use (-1 for none) and the world-to-shadow-clip
  // matrix.
  int shadowMapIndex = -1;
  Matrix44 shadowMatrix;

  static EntityType* s_type;

private:
  Vector GetWorldDirection() const;
  void BuildVolumePlanes(const Vector& p, float angle);

  int32_t m_lightType;
  Texture* m_texture;
  uint64_t m_sheetKey;
  Vector4 m_color;
  float m_range;
  float m_attnStart;
  float m_distFadeStart;
  float m_distFadeEnd;
  float m_innerConeAngle;
  float m_outerConeAngle;
  float m_extents[4];
  Matrix44 m_textureProjection;
  Matrix44 m_volumeMatrix;
  Vector4 m_boundingSphere;
  Vector4 m_enclosingSphere;
  Plane m_volumePlanes[kVolumePlanes];
  int m_volumePlaneCount;
  LightCone m_cone;
};

// The lights that exist, in creation order.
const vec<Light*>& GetLightList();

// A left-handed perspective projection for row vectors (fovY in radians).
Matrix44 MakePerspectiveLH(float fovY, float aspect, float nearPlane, float farPlane);

EntityType* RegisterLightType();
void UnregisterLightType();
