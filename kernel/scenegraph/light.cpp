/*
 * Keeps the derived geometry of a light in step with its settings: bounding spheres, side planes,
 * volume matrix and texture projection. Setters that affect the shape store a limited value and
 * call UpdateWorldTransform; the UpdateWorldBounds and OnTransformChanged overrides then rebuild
 * the projection and the volume from the world matrix. IntersectsAABB reads those cached results,
 * so it is only as current as the last rebuild. Each light also enters a shared list on
 * construction and leaves it on destruction, and its texture is acquired and released through the
 * scene textures.
 */
#include "kernel/scenegraph/light.h"

#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/spatialtree.h"
#include "libs/toolbox/mathfunc.h"

EntityType* Light::s_type = nullptr;

namespace {

const float kDegrees = 3.14159265358979f / 180.0f;
const float kMinExtent = 0.00001f;
// Dividing by this widens a tangent by about 3.5 percent, which makes the spot volume slightly
// larger than the exact cone.
const float kCos15 = 0.96592583f;

vec<Light*>& Lights() {
  // A function-local static is built on first use, so a light constructed during static
  // initialisation still finds a valid list. The list does not own the lights.
  static vec<Light*> lights;
  return lights;
}

// The sphere around a cone of half-angle a (degrees) and length L from p
// along d.
Vector4 ConeSphere(const Vector& p, const Vector& d, float a, float length) {
  const float angle = a * kDegrees;
  // Here length is the slant length. Above 45 degrees the sphere is centred on the rim's circle:
  // 60 degrees and length 10 give a centre 5 along the axis and radius 8.66. Otherwise it passes
  // through apex and rim: 30 degrees gives centre and radius 5.77. At 45 degrees both formulas
  // give 7.07, so the size does not jump.
  if (a > 45.0f) return Vector4(p + d * (length * Cos(angle)), length * Sin(angle));
  const float r = (length * 0.5f) / Cos(angle);
  return Vector4(p + d * r, r);
}

// Here length is the depth along the axis. The centre lies halfway and the radius reaches the
// widened rim: 30 degrees and length 10 give a side of 5.98 and a radius of 7.79.
Vector4 EnclosingSphere(const Vector& p, const Vector& d, float a, float length) {
  const float half = length * 0.5f;
  const float side = length * Tan(a * kDegrees) / kCos15;
  const float radius = Sqrt(half * half + side * side);
  return Vector4(p + d * half, radius > half ? radius : half);
}

}  // namespace

const vec<Light*>& GetLightList() { return Lights(); }

// Takes fovY in radians and works on row vectors: w becomes the view depth, and depth maps to 0 at
// the near plane and 1 at the far plane. The planes must differ and aspect must not be zero, since
// both are divided by.
Matrix44 MakePerspectiveLH(float fovY, float aspect, float nearPlane, float farPlane) {
  Matrix44 m;
  const float ys = 1.0f / Tan(fovY * 0.5f);
  m.At(0, 0) = ys / aspect;
  m.At(1, 1) = ys;
  m.At(2, 2) = farPlane / (farPlane - nearPlane);
  m.At(2, 3) = 1.0f;
  m.At(3, 2) = -nearPlane * farPlane / (farPlane - nearPlane);
  m.At(3, 3) = 0.0f;
  return m;
}

Light::Light(EntityType* type)
    : PivotNode(type),
      m_lightType(LIGHT_POINT),
      m_texture(nullptr),
      m_sheetKey(0),
      m_color(1.0f, 1.0f, 1.0f, 1.0f),
      m_range(25.0f),
      m_attnStart(0.75f),
      m_distFadeStart(0.0f),
      m_distFadeEnd(0.0f),
      m_innerConeAngle(45.0f),
      m_outerConeAngle(55.0f),
      m_extents{1.0f, 1.0f, 1.0f, 1.0f},
      m_boundingSphere(0.0f, 0.0f, 0.0f, 0.0f),
      m_enclosingSphere(0.0f, 0.0f, 0.0f, 0.0f),
      m_volumePlaneCount(0),
      m_cone{Vector(), Vector(), 0.0f, 0.0f} {
  Lights().PushBack(this);
}

Light::~Light() {
  // The scene textures may already be gone when the light is destroyed; then there is nothing to
  // release to.
  if (m_texture && GetSceneTextures()) GetSceneTextures()->Release(m_texture, this);
  m_texture = nullptr;
  vec<Light*>& lights = Lights();
  for (int i = 0; i < lights.Count(); ++i) {
    if (lights[i] == this) {
      lights.Erase(i);
      break;
    }
  }
}

bool Light::HasLocalVolume() const {
  return m_lightType != LIGHT_NONE && m_lightType != LIGHT_DIRECTIONAL && m_lightType != LIGHT_AMBIENT;
}

// ---------------------------------------------------------------- setters

void Light::SetLightTypeAsInt(int type) {
  // A textured spot is stored as a plain spot plus a flag, so the geometry code needs no case of
  // its own for it.
  if (type == LIGHT_TEXTURED_SPOT) {
    m_textured = 1;
    type = LIGHT_SPOT;
  }
  m_lightType = type;
  UpdateWorldTransform();
}

void Light::SetRange(float value) {
  // The floor of 0.2 keeps the far plane beyond the near plane of 0.1 used for spots and texture
  // projection.
  m_range = value > 0.2f ? value : 0.2f;
  UpdateWorldTransform();
}

void Light::SetAttnStart(float value) {
  m_attnStart = value;
  UpdateWorldTransform();
}

void Light::SetDistFadeStart(float value) {
  m_distFadeStart = value;
  // Start and end push each other so that start never exceeds end: start 30 with end 20 moves the
  // end to 30. The volume does not depend on them, so no transform update follows.
  if (m_distFadeEnd < value) m_distFadeEnd = value;
}

void Light::SetDistFadeEnd(float value) {
  m_distFadeEnd = value;
  if (m_distFadeStart > value) m_distFadeStart = value;
}

void Light::SetInnerConeAngle(float value) {
  m_innerConeAngle = value;
  if (m_outerConeAngle < value) m_outerConeAngle = value;
  UpdateWorldTransform();
}

void Light::SetOuterConeAngle(float value) {
  // A zero angle would make the projection divide by a zero tangent.
  m_outerConeAngle = value > 0.1f ? value : 0.1f;
  if (m_innerConeAngle > m_outerConeAngle) m_innerConeAngle = m_outerConeAngle;
  UpdateWorldTransform();
}

void Light::SetExtent(int index, float value) {
  if (index < 0 || index > 3) return;
  // Extents 0 to 2 size the box and extent 3 is the aspect ratio, which the projection divides by,
  // so none may reach zero.
  m_extents[index] = value < kMinExtent ? kMinExtent : value;
  UpdateWorldTransform();
}

// ---------------------------------------------------------------- geometry

void Light::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  // An end of 0 switches distance fading off. The former value is not kept, so changing back to a
  // local type does not restore it.
  if (!HasLocalVolume()) m_distFadeEnd = 0.0f;
  UpdateTextureProjection();
  UpdateVolume();
}

void Light::OnTransformChanged(uint32_t flags) {
  PivotNode::OnTransformChanged(flags);
  UpdateTextureProjection();
  UpdateVolume();
}

// Row 2 is the local Z axis in world space; normalizing removes any scale.
Vector Light::GetWorldDirection() const { return GetWorldMatrix().GetRow(2).GetNormalized(); }

void Light::UpdateVolume() {
  // Everything is cleared first, so a light without a local volume, or a point light returning
  // early, keeps no planes or cone from its former type.
  m_volumePlaneCount = 0;
  m_cone = LightCone{Vector(), Vector(), 0.0f, 0.0f};
  m_boundingSphere = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
  m_enclosingSphere = m_boundingSphere;
  m_volumeMatrix.MakeIdentity();
  if (!HasLocalVolume()) return;

  const Vector p = GetWorldPos();
  const Vector d = GetWorldDirection();
  const float a = m_outerConeAngle;
  const float length = m_range;
  const float aspect = m_extents[3];
  switch (m_lightType) {
    case LIGHT_POINT:
      m_volumeMatrix.MakeUniformScale(length * 1.035f);
      m_boundingSphere = Vector4(p, length);
      m_enclosingSphere = m_boundingSphere;
      return;
    case LIGHT_SPOT: {
      const float fov = 2.0f * ATan(Tan(a * kDegrees) / kCos15);
      // The inverse projection takes the clip-space box back to the light's own frustum.
      m_volumeMatrix = MakePerspectiveLH(fov, aspect, 0.1f, length).GetInverse();
      m_boundingSphere = ConeSphere(p, d, a, length);
      m_enclosingSphere = EnclosingSphere(p, d, a, length);
      break;
    }
    case LIGHT_FRUSTUM: {
      float n = length * m_attnStart;
      n = n < 0.01f ? 0.01f : (n > 0.99f ? 0.99f : n);
      m_volumeMatrix = MakePerspectiveLH(2.0f * a * kDegrees, aspect, n, length).GetInverse();
      const float ta = Tan(a * kDegrees);
      const float tb = Tan(a * aspect * kDegrees);
      // The frustum's corners lie further out than its sides, so the spheres use the cone through
      // the corners. With 45 degrees, aspect 1 and range 10, that half-angle is 54.7 degrees and
      // the slant length 17.32, giving a bounding sphere centred 10 along the axis with radius
      // 14.14.
      const float wide = ATan(Sqrt(ta * ta + tb * tb)) / kDegrees;
      const float tw = Tan(wide * kDegrees);
      const float wideLength = length * Sqrt(1.0f + tw * tw);
      m_boundingSphere = ConeSphere(p, d, wide, wideLength);
      m_enclosingSphere = EnclosingSphere(p, d, wide, wideLength);
      break;
    }
    default: {  // box
      m_volumeMatrix.MakeScale(m_extents[0], m_extents[1], m_extents[2]);
      const float r = Sqrt(m_extents[0] * m_extents[0] + m_extents[1] * m_extents[1] + m_extents[2] * m_extents[2]);
      m_boundingSphere = Vector4(p, r);
      m_enclosingSphere = m_boundingSphere;
      break;
    }
  }
  m_cone = LightCone{p, d, a * kDegrees, length};
  BuildVolumePlanes(p, a * kDegrees);
}

void Light::BuildVolumePlanes(const Vector& p, float angle) {
  const Matrix44& world = GetWorldMatrix();
  const Vector d = GetWorldDirection();
  // All normals point outward, so a positive distance means outside. At 45 degrees the first side
  // normal is (0, -0.71, -0.71): local point (0, 0, 1) gives -0.71, inside, and (0, -2, 1) gives
  // 0.71, outside. No plane closes the far end; the bounding sphere limits it.
  m_volumePlanes[0] = Plane::FromPointNormal(p, -d);
  const float c = Cos(angle);
  const float s = Sin(angle);
  // Local normals of the four side planes, each a quarter turn about the
  // local Z axis from the previous one.
  const Vector sides[4] = {Vector(0, -c, -s), Vector(c, 0, -s), Vector(0, c, -s), Vector(-c, 0, -s)};
  for (int i = 0; i < 4; ++i)
    m_volumePlanes[i + 1] = Plane::FromPointNormal(p, world.TransformDirection(sides[i]).GetNormalized());
  m_volumePlaneCount = kVolumePlanes;
}

bool Light::IntersectsAABB(const AABB& box) const {
  const Vector centre(m_boundingSphere.x, m_boundingSphere.y, m_boundingSphere.z);
  // The cheap sphere test comes first and is the whole answer for a point light, which has no
  // planes.
  if (!SphereTouchesBox(centre, m_boundingSphere.w, box)) return false;
  if (m_lightType == LIGHT_POINT) return true;
  return box.ClassifyPlanes(m_volumePlanes, m_volumePlaneCount) != VolumeClass::Outside;
}

float Light::GetShadowDistanceSquared(const Vector& point) const {
  Vector target = GetWorldPos();
  // Measures from two thirds along the range instead of from the light itself, for example 16.7
  // units ahead at range 25.
  if (m_causeShadows || m_lightType == LIGHT_SPOT) target += GetWorldDirection() * (m_range * 2.0f / 3.0f);
  return (point - target).LengthSquared();
}

bool Light::IsBeyondDistFadeEnd(const Vector& p) const {
  if (m_distFadeEnd <= 0.0f) return false;
  return (p - GetWorldPos()).LengthSquared() > m_distFadeEnd * m_distFadeEnd;
}

float Light::GetDistanceFade(const Vector& p) const {
  if (m_distFadeEnd <= 0.0f) return 1.0f;
  const float d = Sqrt((p - GetWorldPos()).LengthSquared());
  const float span = m_distFadeEnd - m_distFadeStart;
  // The setters allow start == end; a zero span would divide by zero.
  if (span <= 0.0f) return d > m_distFadeEnd ? 0.0f : 1.0f;
  // With start 10 and end 20, distance 5 is raised to 10 and gives 1, 15 gives 0.5, and 30 is
  // lowered to 20 and gives 0.
  const float clamped = d < m_distFadeStart ? m_distFadeStart : (d > m_distFadeEnd ? m_distFadeEnd : d);
  return 1.0f - (clamped - m_distFadeStart) / span;
}

// ---------------------------------------------------------------- texture

void Light::SetTexture(const char* path) {
  SceneTextures* textures = GetSceneTextures();
  // The new texture is acquired before the old one is released, so setting the same path again
  // does not give up the light's hold on it in between.
  Texture* next = (path && *path && textures) ? textures->Acquire(path, this) : nullptr;
  if (m_texture && textures) textures->Release(m_texture, this);
  m_texture = next;
  m_sheetKey = m_texture ? textures->GetFirstSheetId(m_texture) : 0;
  UpdateTextureProjection();
}

const char* Light::GetTexture() const {
  return m_texture && GetSceneTextures() ? GetSceneTextures()->GetPath(m_texture) : "";
}

void Light::UpdateTextureProjection() {
  m_textureProjection.MakeIdentity();
  SceneTextures* textures = GetSceneTextures();
  // An early exit leaves the identity matrix from above, not a stale projection.
  if (!m_texture || !textures) return;
  int width = 0, height = 0;
  textures->GetFrameSize(m_texture, &width, &height);
  if (width <= 0 || height <= 0) return;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  const Matrix44 projection = MakePerspectiveLH(2.0f * m_outerConeAngle * kDegrees, w / h, 0.1f, m_range);
  Matrix44 bias;
  // Maps clip coordinates from -1..1 to texture coordinates 0..1, with y flipped because v runs
  // downward, plus half a texel: a width of 256 gives an offset of 0.50195.
  bias.At(0, 0) = 0.5f;
  bias.At(1, 1) = -0.5f;
  bias.At(3, 0) = 0.5f / w + 0.5f;
  bias.At(3, 1) = 0.5f / h + 0.5f;
  m_textureProjection = projection * bias;
}

Entity* Light::GetTextureSheet() {
  SceneTextures* textures = GetSceneTextures();
  if (!m_texture || m_sheetKey == 0 || !textures) return nullptr;
  // The sheet is remembered by id and looked up each time. If the id no longer resolves, the
  // texture's first sheet takes its place and is remembered; 0 means there is none.
  if (Entity* sheet = textures->FindSheetById(m_texture, m_sheetKey)) return sheet;
  m_sheetKey = textures->GetFirstSheetId(m_texture);
  return m_sheetKey ? textures->FindSheetById(m_texture, m_sheetKey) : nullptr;
}

void* Light::GetTextureBuffer() {
  SceneTextures* textures = GetSceneTextures();
  // A texture alone is not enough: the textured flag must be set and loading finished before a
  // sheet is looked up.
  if (!m_textured || !m_texture || !textures || !textures->IsLoaded(m_texture)) return nullptr;
  Entity* sheet = GetTextureSheet();
  return sheet ? textures->GetSheetTextureBuffer(sheet, 0) : nullptr;
}
