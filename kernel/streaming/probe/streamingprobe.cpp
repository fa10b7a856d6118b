/*
 * Places the three streaming volumes on a scene node's world transform and hands them to the asset
 * stream manager on request. The spheres are made from the world position at each query, while the
 * frustum is cached and rebuilt when the transform or a setter changes it. Setters store their
 * value and call UpdateWorldTransform rather than rebuilding the frustum themselves. Type
 * registration also installs an adapter through which the scene graph's cameras reach a probe, and
 * unregistration puts the former one back.
 */
#include "kernel/streaming/probe/streamingprobe.h"

#include <cmath>

#include "kernel/scenegraph/camera.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/streaming/shellgraphics.h"

namespace {

const float kDegreesToRadians = 0.017453292f;
const float kRadiansToDegrees = 57.29578f;
// Horizontal over vertical extent of the picture the field of view is given for.
const float kFourByThree = 1.3333334f;

}  // namespace

EntityType* StreamingProbe::s_type = nullptr;
// All bits set marks a message id as not registered; unregistering the type returns both ids to
// this value.
uint32_t StreamingProbe::s_streamingStartedId = 0xFFFFFFFFu;
uint32_t StreamingProbe::s_streamingStoppedId = 0xFFFFFFFFu;

// The constructor does not build the frustum, so m_frustum has no view in it until the first
// transform or bounds update. With no manager installed at this moment the probe is simply not
// added.
StreamingProbe::StreamingProbe(EntityType* type)
    : PivotNode(type),
      m_sector0Radius(10.0f),
      m_sector1FarClip(1000.0f),
      m_sector1FOV(70.0f),
      m_sector2Radius(100.0f),
      m_streamingActive(0),
      m_cameraOwned(0),
      m_frustumBuilds(0) {
  AssetStreamManager* manager = GetAssetStreamManager();
  if (manager) manager->AddProbe(this);
}

StreamingProbe::~StreamingProbe() {
  AssetStreamManager* manager = GetAssetStreamManager();
  if (manager) manager->RemoveProbe(this);
}

bool StreamingProbe::IsPropertyEnabled(const PropertyDescriptor* descriptor) const {
  // While a camera owns the probe, its local position and orientation are disabled as properties.
  // The two name hashes are computed once, on the first call that gets here, and compared with the
  // descriptor's global id.
  if (m_cameraOwned && descriptor) {
    static const int32_t localPos = static_cast<int32_t>(Crc32NoCaseToColon("localPos"));
    static const int32_t localOrient = static_cast<int32_t>(Crc32NoCaseToColon("localOrient"));
    if (descriptor->m_globalId == localPos || descriptor->m_globalId == localOrient) return false;
  }
  return PivotNode::IsPropertyEnabled(descriptor);
}

// The base class goes first, because RebuildFrustum reads the world matrix and position
// afterwards.
void StreamingProbe::UpdateWorldBounds() {
  PivotNode::UpdateWorldBounds();
  RebuildFrustum();
}

void StreamingProbe::OnTransformChanged(uint32_t flags) {
  PivotNode::OnTransformChanged(flags);
  // Changes that carry none of these three flags leave the cached frustum as it is.
  if (flags & (TRANSFORM_PARENT_CHANGED | TRANSFORM_POSITION | TRANSFORM_ORIENTATION)) RebuildFrustum();
}

// The stored field of view is the horizontal angle of a 4:3 picture. It is turned into a vertical
// angle, which stays fixed, and the horizontal angle is then widened or narrowed to the real
// render size. For 70 degrees the vertical angle is about 55.4, and a 1920 x 1080 target gives
// about 86.1 horizontally.
void StreamingProbe::RebuildFrustum() {
  const float vertical =
      2.0f * std::atan(std::tan(m_sector1FOV * 0.5f * kDegreesToRadians) / kFourByThree) * kRadiansToDegrees;
  float horizontal = m_sector1FOV;
  ShellGraphics* graphics = GetShellGraphics();
  if (graphics) {
    int width = 0;
    int height = 0;
    graphics->GetRenderSize(&width, &height);
    // A zero height would divide by zero; in that case the horizontal angle stays the stored one,
    // as it does without graphics.
    if (height > 0) {
      const float aspect = static_cast<float>(width) / static_cast<float>(height);
      horizontal = 2.0f * std::atan(std::tan(vertical * 0.5f * kDegreesToRadians) * aspect) * kRadiansToDegrees;
    }
  }
  Quat orientation = GetWorldMatrix().GetRotationQuat();
  const float lengthSquared = orientation.LengthSquared();
  // Scaling to unit length keeps the rotation free of any length the matrix conversion leaves in
  // it. A zero quaternion is passed on unscaled, since dividing by its length is impossible.
  if (lengthSquared > 0.0f) orientation = orientation * (1.0f / std::sqrt(lengthSquared));
  m_frustum.Set(GetStreamPosition(), orientation, horizontal, vertical, m_sector1FarClip);
  ++m_frustumBuilds;
}

// The fourth component is 0 here, whereas the sphere vectors of GetStreamVolumes carry their
// radius in it.
Vector4 StreamingProbe::GetStreamPosition() const { return Vector4(GetWorldPos(), 0.0f); }

void StreamingProbe::GetStreamVolumes(Vector4& sector0, Frustum& sector1, Vector4& sector2) const {
  const Vector p = GetWorldPos();
  sector0 = Vector4(p.x, p.y, p.z, m_sector0Radius);
  sector1 = m_frustum;
  sector2 = Vector4(p.x, p.y, p.z, m_sector2Radius);
}

// The message goes out before the flag changes, so a handler that runs during the send still reads
// the old state. Repeating the current state sends nothing.
void StreamingProbe::SetStreamingActive(bool active) {
  ValueCell cells[4] = {};
  if (active && !m_streamingActive) SendScriptMessage(s_streamingStartedId, cells);
  if (!active && m_streamingActive) SendScriptMessage(s_streamingStoppedId, cells);
  m_streamingActive = active ? 1 : 0;
}

void StreamingProbe::SetSector0(float radius) {
  if (radius == m_sector0Radius) return;
  m_sector0Radius = radius;
  UpdateWorldTransform();
}

void StreamingProbe::SetSector1FarClip(float farClip) {
  if (farClip == m_sector1FarClip) return;
  m_sector1FarClip = farClip;
  UpdateWorldTransform();
}

void StreamingProbe::SetSector1FOV(float fov) {
  // The limit is applied before the comparison, so asking for 0.5 while 1 is stored counts as no
  // change and causes no update.
  const float stored = fov < 1.0f ? 1.0f : fov;
  if (stored == m_sector1FOV) return;
  m_sector1FOV = stored;
  UpdateWorldTransform();
}

void StreamingProbe::SetSector2(float radius) {
  if (radius == m_sector2Radius) return;
  m_sector2Radius = radius;
  UpdateWorldTransform();
}

// Setting both values together costs one transform update, where the two single setters could cost
// two.
void StreamingProbe::SetFarClipAndFOV(float farClip, float fov) {
  const float stored = fov < 1.0f ? 1.0f : fov;
  if (farClip == m_sector1FarClip && stored == m_sector1FOV) return;
  m_sector1FarClip = farClip;
  m_sector1FOV = stored;
  UpdateWorldTransform();
}

void StreamingProbe::SetCameraOwned(bool owned) {
  m_cameraOwned = owned ? 1 : 0;
  AssetStreamManager* manager = GetAssetStreamManager();
  // Leaving the manager's list is what keeps an owned probe from driving streaming; the flag alone
  // only affects the properties.
  if (manager && owned) manager->RemoveProbe(this);
}

// Returns null for a null entity, for one of another type, and for everything while the type is
// not registered. Derived types pass as well.
StreamingProbe* CastToStreamingProbe(Entity* entity) {
  if (!entity || !StreamingProbe::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(StreamingProbe::s_type) ? static_cast<StreamingProbe*>(entity) : nullptr;
}

// ---------------------------------------------------------------- registration

namespace {

// A cast from void makes no base-class adjustment, so the pointer must hold the address of the
// StreamingProbe object itself.
StreamingProbe* AsStreamingProbe(void* object) { return static_cast<StreamingProbe*>(object); }

float GetSector0Thunk(void* p) { return AsStreamingProbe(p)->GetSector0(); }
void SetSector0Thunk(void* p, float v) { AsStreamingProbe(p)->SetSector0(v); }
float GetSector1FarClipThunk(void* p) { return AsStreamingProbe(p)->GetSector1FarClip(); }
void SetSector1FarClipThunk(void* p, float v) { AsStreamingProbe(p)->SetSector1FarClip(v); }
float GetSector1FOVThunk(void* p) { return AsStreamingProbe(p)->GetSector1FOV(); }
void SetSector1FOVThunk(void* p, float v) { AsStreamingProbe(p)->SetSector1FOV(v); }
float GetSector2Thunk(void* p) { return AsStreamingProbe(p)->GetSector2(); }
void SetSector2Thunk(void* p, float v) { AsStreamingProbe(p)->SetSector2(v); }

Entity* StreamingProbeFactory(int, EntityType* type) { return new StreamingProbe(type); }

// The camera reaches its probe through this.
class CameraProbeSetters : public SceneStreamingProbes {
public:
  // An entity that is not a streaming probe is ignored without a message.
  void SetSector1FarClip(Entity* probe, float farClip) override {
    StreamingProbe* p = CastToStreamingProbe(probe);
    if (p) p->SetSector1FarClip(farClip);
  }
  void SetSector1FOV(Entity* probe, float fov) override {
    StreamingProbe* p = CastToStreamingProbe(probe);
    if (p) p->SetSector1FOV(fov);
  }
};

CameraProbeSetters g_cameraProbeSetters;
SceneStreamingProbes* g_previousProbeSetters = nullptr;

}  // namespace

EntityType* RegisterStreamingProbeType() {
  if (StreamingProbe::s_type) return StreamingProbe::s_type;
  EntityType* type = new EntityType("StreamingProbe", RegisterPivotNodeType());
  StreamingProbe::s_type = type;
  type->SetFactory(StreamingProbeFactory);
  type->AddNumberProperty("sector0Radius", GetSector0Thunk, "StreamingProbe::GetSector0", SetSector0Thunk,
                          "StreamingProbe::SetSector0", "control=slider|min=0|max=500", "float");
  type->AddNumberProperty("sector1FarClip", GetSector1FarClipThunk, "StreamingProbe::GetSector1FarClip",
                          SetSector1FarClipThunk, "StreamingProbe::SetSector1FarClip", "control=slider|min=1|max=1000",
                          "float");
  type->AddNumberProperty("sector1FOV", GetSector1FOVThunk, "StreamingProbe::GetSector1FOV", SetSector1FOVThunk,
                          "StreamingProbe::SetSector1FOV", "control=slider|min=1|max=170", "float");
  type->AddNumberProperty("sector2Radius", GetSector2Thunk, "StreamingProbe::GetSector2", SetSector2Thunk,
                          "StreamingProbe::SetSector2", "control=slider|min=0|max=2000", "float");
  StreamingProbe::s_streamingStartedId = type->AddMessage("streamingStartedCallback");
  StreamingProbe::s_streamingStoppedId = type->AddMessage("streamingStoppedCallback");
  type->Finalize();
  g_previousProbeSetters = SetSceneStreamingProbes(&g_cameraProbeSetters);
  return type;
}

void UnregisterStreamingProbeType() {
  if (!StreamingProbe::s_type) return;
  // The former setters return before the type is deleted, because CameraProbeSetters casts through
  // s_type. Whatever was installed after registration is replaced too, so installers should be
  // undone in reverse order.
  SetSceneStreamingProbes(g_previousProbeSetters);
  g_previousProbeSetters = nullptr;
  delete StreamingProbe::s_type;
  StreamingProbe::s_type = nullptr;
  StreamingProbe::s_streamingStartedId = 0xFFFFFFFFu;
  StreamingProbe::s_streamingStoppedId = 0xFFFFFFFFu;
}
