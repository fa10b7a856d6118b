/*
 * Keeps a camera's projection values, view frustum and streaming probe in step with each other.
 * The field of view and viewport setters lead into UpdateProjection, which derives the aspect
 * ratio and horizontal angle and then rebuilds the frustum; transform changes skip that
 * derivation, rebuild the frustum and move the probe. Near and far clip are clamped against each
 * other. Camera-space corners are cached behind m_cornersDirty, the far distance and the back
 * buffer size, and BuildFrustumPolygons refreshes them on demand.
 */
#include "kernel/scenegraph/camera.h"

#include "kernel/scenegraph/sceneoutputs.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/mathfunc.h"

EntityType* Camera::s_type = nullptr;

namespace {

const float kMinNearClip = 0.05f;
const float kDefaultAspectRatio = 1.3333334f;
const float kDegreesToRadians = 3.14159265358979f / 180.0f;

SceneStreamingProbes* g_streamingProbes = nullptr;

// Reports 0 by 0 without a graphics device, which still works as a key for the corner cache.
void BackBufferSize(int& width, int& height) {
  SceneGraphicsDevice* device = GetSceneGraphicsDevice();
  width = device ? device->GetBackBufferWidth() : 0;
  height = device ? device->GetBackBufferHeight() : 0;
}

}  // namespace

SceneStreamingProbes* GetSceneStreamingProbes() { return g_streamingProbes; }

// Installing a service sends it nothing: a camera's values reach it at the next SetFarClip,
// UpdateProjection or SetStreamingProbe.
SceneStreamingProbes* SetSceneStreamingProbes(SceneStreamingProbes* probes) {
  SceneStreamingProbes* previous = g_streamingProbes;
  g_streamingProbes = probes;
  return previous;
}

Camera::Camera(EntityType* type)
    : PivotNode(type),
      m_useViewport(0),
      m_fovVertical(70.0f),
      m_nearClip(kMinNearClip),
      m_farClip(1000.0f),
      m_viewport{0, 0, 640, 480},
      m_viewportFractions{0.0f, 0.0f, 1.0f, 1.0f},
      m_viewportCopy{0, 0, 640, 480},
      m_aspectRatio(1.0f),
      m_cornersDirty(1),
      m_cornersFar(0.0f),
      m_cornersBufferWidth(0),
      m_cornersBufferHeight(0),
      m_horizontalFov(0.0f) {
  UpdateProjection();
}

void Camera::Update() {
  const Quat q = GetLocalOrient();
  // Comparing the squared length avoids a square root. A length of 1.001 gives a drift of about
  // 0.002, far above the tolerance, so it is normalised.
  const float drift = q.LengthSquared() - 1.0f;
  // Both too long and too short quaternions are repaired.
  if ((drift < 0.0f ? -drift : drift) < 0.00001f) return;
  GetTransform().SetLocalOrient(q.GetNormalized(), TRANSFORM_ORIENTATION);
}

void Camera::SetNearClip(float value) {
  m_nearClip = value > kMinNearClip ? value : kMinNearClip;
  // The new near value must be stored first, because SetFarClip reads it for its own lower limit.
  // With far at 1000, a near of 1200 pushes far to 1201.
  if (m_farClip < m_nearClip + 1.0f) SetFarClip(m_nearClip + 1.0f);
  // BuildFrustumPolygons does not compare the near distance, so a change has to be flagged here.
  // SetFarClip needs no flag, as the far distance is part of that comparison.
  m_cornersDirty = 1;
}

void Camera::SetFarClip(float value) {
  const float lowest = m_nearClip + 1.0f;
  m_farClip = value > lowest ? value : lowest;
  Entity* probe = GetStreamingProbe();
  if (probe && g_streamingProbes) g_streamingProbes->SetSector1FarClip(probe, m_farClip);
}

void Camera::SetFOVVertical(float value) {
  // The clamp keeps the half angle at 89.5 degrees or less, where the tangent used by the
  // projection is still finite.
  m_fovVertical = value < 1.0f ? 1.0f : (value > 179.0f ? 179.0f : value);
  UpdateProjection();
}

void Camera::SetUseViewport(bool use) {
  m_useViewport = use ? 1 : 0;
  UpdateProjection();
}

void Camera::SetViewportValue(int index, int value) {
  if (index < 0 || index > 3) return;
  m_viewport[index] = value;
  m_viewportCopy[index] = value;
  UpdateProjection();
}

void Camera::UpdateProjection() {
  SceneGraphicsDevice* device = GetSceneGraphicsDevice();
  const float w = device ? static_cast<float>(device->GetBackBufferWidth()) : 0.0f;
  const float h = device ? static_cast<float>(device->GetBackBufferHeight()) : 0.0f;
  // Fractions need a non-zero buffer size to divide by; otherwise the full area 0, 0, 1, 1 is
  // used. A 640x480 viewport at the origin of a 1280x720 buffer gives 0, 0, 0.5, 0.667.
  if (m_useViewport && w > 0.0f && h > 0.0f) {
    m_viewportFractions[0] = static_cast<float>(m_viewport[0]) / w;
    m_viewportFractions[1] = static_cast<float>(m_viewport[1]) / h;
    m_viewportFractions[2] = static_cast<float>(m_viewport[2]) / w;
    m_viewportFractions[3] = static_cast<float>(m_viewport[3]) / h;
  } else {
    m_viewportFractions[0] = m_viewportFractions[1] = 0.0f;
    m_viewportFractions[2] = m_viewportFractions[3] = 1.0f;
  }
  if (m_useViewport && m_viewport[3] != 0)
    m_aspectRatio = static_cast<float>(m_viewport[2]) / static_cast<float>(m_viewport[3]);
  else if (w > 0.0f && h > 0.0f)
    m_aspectRatio = w / h;
  else
    m_aspectRatio = kDefaultAspectRatio;
  // Corrects for pixels that are not square. Without a viewport w and h cancel out and the result
  // is the device's own aspect ratio; at 1280x720 on a 16:9 device the factor is 1, so a 640x480
  // viewport keeps 1.333.
  if (device && w > 0.0f) m_aspectRatio *= h * device->GetAspectRatio() / w;
  // The aspect ratio scales the tangent of the half angle, not the angle itself: 70 degrees
  // vertical at 1.333 gives about 86 degrees horizontal.
  m_horizontalFov = 2.0f * ATan(Tan(m_fovVertical * 0.5f * kDegreesToRadians) * m_aspectRatio) / kDegreesToRadians;
  Entity* probe = GetStreamingProbe();
  if (probe && g_streamingProbes) g_streamingProbes->SetSector1FOV(probe, m_horizontalFov);
  m_cornersDirty = 1;
  // Comes last because the frustum is built from the horizontal angle computed above.
  UpdateFrustum();
}

void Camera::UpdateFrustum() {
  Quat orientation = GetWorldMatrix().GetRotationQuat();
  // A zero-length rotation is passed on as a zero quaternion, since normalising it would divide by
  // zero.
  orientation = orientation.LengthSquared() > 0.0f ? orientation.GetNormalized() : Quat(0.0f, 0.0f, 0.0f, 0.0f);
  m_frustum.Set(Vector4(GetWorldPos(), 1.0f), orientation, m_horizontalFov, m_fovVertical, m_farClip);
}

// The matrix belongs to the renderer, so the result follows the view it currently holds, not this
// camera's own fields.
Vector Camera::Project(const Vector& point) const {
  SceneRenderer* renderer = GetSceneRenderer();
  if (!renderer) return Vector();
  const Vector4 clip = renderer->GetViewProjection().Transform(Vector4(point, 1.0f));
  if (clip.w == 0.0f) return Vector();
  return Vector(clip.x / clip.w, clip.y / clip.w, 0.0f);
}

// Scales by the tangents of the half angles at depth 1, so the result is not unit length. With 70
// degrees vertical, y = 1 becomes about 0.7.
Vector Camera::UnProject(const Vector& screen) const {
  return Vector(screen.x * Tan(m_horizontalFov * 0.5f * kDegreesToRadians),
                screen.y * Tan(m_fovVertical * 0.5f * kDegreesToRadians), 1.0f);
}

// An entity that is not a pivot node yields 0, the same value as one located exactly at the
// camera.
float Camera::DistanceTo(Entity* entity) const {
  PivotNode* pivot = CastToPivotNode(entity);
  return pivot ? (pivot->GetWorldPos() - GetWorldPos()).Length() : 0.0f;
}

bool Camera::InFrustum(Entity* entity) const {
  PivotNode* pivot = CastToPivotNode(entity);
  // Bounds that merely overlap the frustum count as inside, because just the Outside result is
  // rejected.
  return pivot && m_frustum.ClassifyAABB(pivot->GetWorldBounds()) != VolumeClass::Outside;
}

Camera* CastToCamera(Entity* entity) {
  // s_type is null before registration and after unregistration, and then no entity casts to a
  // camera.
  if (!entity || !Camera::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Camera::s_type) ? static_cast<Camera*>(entity) : nullptr;
}

// ---------------------------------------------------------------- probe and polygons

void Camera::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  UpdateFrustum();
  UpdateStreamingProbeTransform();
}

void Camera::OnTransformChanged(uint32_t flags) {
  PivotNode::OnTransformChanged(flags);
  UpdateFrustum();
  UpdateStreamingProbeTransform();
}

void Camera::SetStreamingProbe(Entity* probe) {
  m_streamingProbe.Set(probe);
  if (!probe) return;
  // The setters push values when they change, so a newly attached probe needs the current ones at
  // once. A replaced or cleared probe keeps what it last received.
  if (g_streamingProbes) {
    g_streamingProbes->SetSector1FarClip(probe, m_farClip);
    g_streamingProbes->SetSector1FOV(probe, m_horizontalFov);
  }
  UpdateStreamingProbeTransform();
}

void Camera::UpdateStreamingProbeTransform() {
  PivotNode* probe = CastToPivotNode(GetStreamingProbe());
  if (!probe) return;
  probe->GetTransform().SetWorldPosition(GetWorldPos());
  probe->GetTransform().SetWorldOrient(GetWorldOrient());
}

void Camera::BuildFrustumCorners(float nearClip, float farClip) {
  const float t = Tan(m_fovVertical * 0.5f * kDegreesToRadians);
  const float a = m_aspectRatio * t;
  // The order is (+,+), (-,+), (+,-), (-,-) in x and y, and BuildFrustumPolygons picks corners by
  // these indices. At 90 degrees with aspect 1 and far 100, corner 4 is (100, 100, 100).
  const float signs[4][2] = {{1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (int i = 0; i < 4; ++i) {
    m_cameraCorners[i] = Vector4(signs[i][0] * a * nearClip, signs[i][1] * t * nearClip, nearClip, 1.0f);
    m_cameraCorners[i + 4] = Vector4(signs[i][0] * a * farClip, signs[i][1] * t * farClip, farClip, 1.0f);
  }
}

void Camera::BuildFrustumPolygons(PlaneList& out, float maxDistance) {
  const float nearClip = GetNearClip();
  float farClip = m_farClip < maxDistance ? m_farClip : maxDistance;
  // The minimum depth of one unit wins over maxDistance: a limit of 0 with near at 0.05 still
  // gives a far distance of 1.05.
  if (farClip < nearClip + 1.0f) farClip = nearClip + 1.0f;
  int width, height;
  BackBufferSize(width, height);
  if (m_cornersDirty || farClip != m_cornersFar || width != m_cornersBufferWidth || height != m_cornersBufferHeight) {
    BuildFrustumCorners(nearClip, farClip);
    m_cornersFar = farClip;
    m_cornersBufferWidth = width;
    m_cornersBufferHeight = height;
    m_cornersDirty = 0;
  }
  // World corners are recomputed on each call, since the cache covers camera space and the camera
  // may have moved.
  for (int i = 0; i < 8; ++i)
    m_worldCorners[i] = Vector4(GetWorldMatrix().TransformPoint(m_cameraCorners[i].GetVector()), 1.0f);
  if (!out.GetPolygons().Resize(5)) return;
  const Vector4 e(GetWorldPos(), 1.0f);
  const Vector4* c = m_worldCorners;
  // Walks round the far rectangle edge by edge: +y, -x, -y, +x. Neighbouring triangles share a
  // corner, which closes the sides.
  const int sides[4][2] = {{4, 5}, {5, 7}, {7, 6}, {6, 4}};
  for (int i = 0; i < 4; ++i) {
    PlanePolygon& polygon = out[i];
    polygon.vertices[0] = e;
    polygon.vertices[1] = c[sides[i][0]];
    polygon.vertices[2] = c[sides[i][1]];
    polygon.vertexCount = 3;
    // The last two points are swapped against the vertex order, and the far quad does the same, so
    // all five planes face the same way relative to the volume.
    polygon.plane = Plane::FromPoints(e.GetVector(), polygon.vertices[2].GetVector(), polygon.vertices[1].GetVector());
  }
  PlanePolygon& farQuad = out[4];
  farQuad.vertices[0] = c[5];
  farQuad.vertices[1] = c[4];
  farQuad.vertices[2] = c[6];
  farQuad.vertices[3] = c[7];
  farQuad.vertexCount = 4;
  farQuad.plane = Plane::FromPoints(c[5].GetVector(), c[6].GetVector(), c[4].GetVector());
}
