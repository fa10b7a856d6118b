/*
 * Moves the editing camera once per update from script options, running blends, pad inputs and the
 * mouse. Update first drops blends on a mode change, then advances the position blend, the
 * orientation blend, pad motion and panning, and clears the inputs last. Zoom and position are
 * tied together: in orbit mode SetZoom shifts the camera along its own z axis, so both blends set
 * the zoom to 0, work at the orbit centre and then restore a zoom. The camera makes its own
 * streaming probe and deletes it. Installing swaps the maker the scene graph uses for its editor
 * cameras.
 */
#include "kernel/rendering/editor/editorcamera.h"

#include <algorithm>
#include <cmath>

#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/entityxml.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/messageid.h"
#include "kernel/script/interface/registries.h"
#include "kernel/streaming/assetstreammanager.h"
#include "kernel/streaming/probe/streamingprobe.h"
#include "libs/adapter/gamecontroller.h"
#include "libs/adapter/win32/mouse_win32.h"

namespace {

int32_t CameraOptionInt(const char* key, int32_t fallback) {
  ValueCell value[kMaxValueCells] = {};
  return ReadCameraOption(key, value) ? GetCellInt(value) : fallback;
}

float CameraOptionFloat(const char* key, float fallback) {
  ValueCell value[kMaxValueCells] = {};
  return ReadCameraOption(key, value) ? GetCellFloat(value) : fallback;
}

int32_t CameraMode() { return CameraOptionInt("cameraOptions_cameraMode", EditorCamera::MODE_FLY); }
float DefaultBaseOffset() { return static_cast<float>(CameraOptionInt("cameraOptions_defaultBaseOffset", 0)); }

// Ease-out of a blend's progress.
float EaseOut(float progress) { return 1.0f - (1.0f - progress) * (1.0f - progress); }

// A blend's advance for a frame: the scaled frame time capped at 0.1 s, so
// that a blend of rate r per 0.1 s lasts 0.1 / r seconds.
float BlendStep(float frameTime, float rate) { return std::min(frameTime, 0.1f) * 10.0f * rate; }

bool Exceeds(float input) { return std::fabs(input) > EditorCamera::kInputThreshold; }

// The axis must have unit length, or the result is no pure rotation.
Quat AxisRotation(const Vector& axis, float radians) {
  const float s = std::sin(radians * 0.5f);
  return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(radians * 0.5f));
}

// Divided by its length; a zero length gives the zero quaternion.
Quat Normalised(const Quat& q) {
  const float length = q.Length();
  return length > 0.0f ? q * (1.0f / length) : Quat(0, 0, 0, 0);
}

Entity* MakeEditorCamera(EntityType* type) { return new EditorCamera(type); }

// The probe made through its script type, its transform hidden, kept in
// the stream manager's probe list so that the world streams around it.
Entity* MakeEditorProbe() {
  // Without the script type there is no probe, and the camera holds null.
  EntityType* type = FindEntityTypeByName("StreamingProbe");
  StreamingProbe* probe = type ? CastToStreamingProbe(type->CreateInstance(0)) : nullptr;
  if (!probe) return nullptr;
  probe->SetCameraOwned(true);
  if (AssetStreamManager* manager = GetAssetStreamManager()) manager->AddProbe(probe);
  return probe;
}

}  // namespace

EditorCamera::EditorCamera(EntityType* type)
    : Camera(type), m_probe(MakeEditorProbe()), m_zoom(DefaultBaseOffset()), m_mode(CameraMode()) {
  // The field has no initialiser of its own; a blend started without setting it begins at the
  // current zoom.
  m_blendStartZoom = m_zoom;
  SetSiblingOrder(1000);
  SetRunFrameUpdate(false);
}

EditorCamera::~EditorCamera() { DeleteEntity(m_probe); }

void EditorCamera::CollectPropertyInstances(vec<ValueCell*>& list) {
  Entity::CollectPropertyInstances(list);
  const int id = GetPropertyId("streamingProbe");
  // The instance stays in the list, only switched off; an unknown name (id -1) changes nothing.
  ValueCell* instance = id != -1 ? FindPropertyInstance(id, this, list) : nullptr;
  if (instance) PropertyInstance(instance).SetEnabled(false);
}

bool EditorCamera::IsPropertyEnabled(const PropertyDescriptor* descriptor) const {
  // The name hashes are computed once, on the first call. A null descriptor counts as enabled.
  static const int32_t localPos = static_cast<int32_t>(Crc32NoCaseToColon("localPos"));
  static const int32_t localOrient = static_cast<int32_t>(Crc32NoCaseToColon("localOrient"));
  if (descriptor && (descriptor->m_globalId == localPos || descriptor->m_globalId == localOrient)) return false;
  return true;
}

float EditorCamera::GetNearClip() const {
  float n = Camera::GetNearClip();
  // A base near clip of 1 with an end scale of 10 gives 0.5; with an end scale of 1 it gives 0.05,
  // which the floor below lifts to 0.1.
  if (CameraMode() == MODE_ORBIT) n = n * std::max(m_blendEndScale, 0.1f) * 0.05f;
  return std::max(n, 0.1f);
}

float EditorCamera::SpeedMultiplier() const {
  const int32_t index = CameraOptionInt("cameraOptions_cameraSpeedIndex", 4);
  // Index 4, the fallback, gives 16 / 16 = 1; index 0 gives 0.0625 and index 6 gives 4.
  float multiplier = std::pow(2.0f, static_cast<float>(index)) * 0.0625f;
  if (m_useSpeedFactor) multiplier *= CameraOptionFloat("cameraOptions_cameraSpeedFactor", 1.0f);
  return multiplier;
}

float EditorCamera::MoveStep() const { return m_moveSpeed * GetFrameClock().realDelta; }

float EditorCamera::ZoomDistance(float z) const {
  // Without a blend only the end scale counts, and scales of 0 or less count as 1. Halfway from
  // scale 1 to 3, a is 0.75, so a z of 10 becomes 10 * (0.25 + 2.25) = 25.
  const float a = m_positionBlend ? EaseOut(m_positionBlendProgress) : 1.0f;
  const float s0 = m_blendStartScale > 0.0f ? m_blendStartScale : 1.0f;
  const float s1 = m_blendEndScale > 0.0f ? m_blendEndScale : 1.0f;
  return z * ((1.0f - a) * s0 + a * s1);
}

void EditorCamera::SetZoom(float z) {
  z = std::max(z, 0.0f);
  EntityRegistry* registry = EntityRegistry::GetInstance();
  const bool deferring = registry && registry->GetDeferUpdates();
  // Needs the old m_zoom, so it comes before the assignment. From zoom 10 to 4 at scale 1 the
  // shift is +6 on the local z axis. While the registry defers updates, only the number changes.
  if (!deferring && CameraMode() == MODE_ORBIT) Move(Vector(0, 0, ZoomDistance(m_zoom) - ZoomDistance(z)));
  m_zoom = z;
}

void EditorCamera::Move(const Vector& v) {
  PivotTransform& transform = GetTransform();
  const Vector moved = transform.localPosition.GetVector() + transform.localOrientation.Rotate(v);
  transform.SetLocalPosition(moved, TRANSFORM_POSITION);
}

void EditorCamera::Update() {
  Camera::Update();
  const float baseOffset = DefaultBaseOffset();
  const int32_t mode = CameraMode();
  // A blend's targets belong to the mode it began in, so it stops where it is.
  if (mode != m_mode) {
    m_positionBlend = 0;
    m_orientationBlend = 0;
    m_mode = mode;
  }
  // Blends follow scaled time, whereas MoveStep uses real time, so pad motion keeps its speed when
  // the scene's time is scaled.
  const float frameTime = GetFrameClock().scaledDelta;
  if (m_positionBlend) BlendPosition(frameTime, baseOffset);
  if (m_orientationBlend) BlendOrientation(frameTime);
  if (MayMove()) ApplyMotion();
  if (m_panning) Pan();
  // Cleared even when MayMove refused them, so old inputs cannot take effect later.
  ClearInputs();
}

void EditorCamera::BlendPosition(float frameTime, float baseOffset) {
  // Rate 0.2 makes the blend last half a second; a frame of 0.1 s or longer advances it by 0.2.
  m_positionBlendProgress += BlendStep(frameTime, 0.2f);
  // The shift this makes is overwritten by SetWorldPosition below; what matters is that the zoom
  // is 0, so the last SetZoom backs off the full distance from the blended centre.
  SetZoom(0.0f);
  if (m_positionBlendProgress > 1.0f) {
    m_positionBlendProgress = 1.0f;
    m_positionBlend = 0;
  }
  const float g = EaseOut(m_positionBlendProgress);
  const Vector4 position = m_blendStartPosition + (m_blendEndPosition - m_blendStartPosition) * g;
  GetTransform().SetWorldPosition(position.GetVector());
  // From zoom 10 to a base offset of 2, a g of 0.75 gives 10 - 8 * 0.75 = 4.
  SetZoom(m_blendStartZoom - (m_blendStartZoom - baseOffset) * g);
}

void EditorCamera::BlendOrientation(float frameTime) {
  m_orientationBlendProgress += BlendStep(frameTime, 0.1f);
  const float z = m_zoom;
  // In orbit mode this brings the camera to its centre; restoring z after the turn shifts it out
  // along the new axis, so it swings round the centre. In other modes it turns on the spot.
  SetZoom(0.0f);
  if (m_orientationBlendProgress > 1.0f) {
    m_orientationBlendProgress = 1.0f;
    m_orientationBlend = 0;
  }
  const float g = EaseOut(m_orientationBlendProgress);
  GetTransform().SetLocalOrient(Quat::Slerp(m_blendStartOrientation, m_blendEndOrientation, g), TRANSFORM_ORIENTATION);
  SetZoom(z);
}

// The pad-control switch is on, the game camera is not in control (the
// scene plays with a game camera of its own) and game controller 0 is
// connected.
bool EditorCamera::MayMove() const {
  if (!m_padControl) return false;
  SceneNode* scene = GetCurrentSceneNode();
  // With no current scene the game does not count as in control.
  const bool gameInControl = scene && scene->GetPlayMode() != 1 && scene->GetGameCamera() != scene->GetEditorCamera();
  GameController* controller = GameController::GetController(0);
  return !gameInControl && controller && controller->IsConnected();
}

void EditorCamera::ApplyMotion() {
  // With speed 10 and a 0.02 s frame v is 0.2: at scales of 1, a full stick moves 0.4, a button
  // 0.2, and a full turn input rotates 0.04 radians. Turning thus speeds up with m_moveSpeed too.
  const float v = MoveStep();
  if (Exceeds(m_forwardInput)) Move(Vector(0, 0, -v * m_moveScale * m_forwardInput * 2.0f));
  if (Exceeds(m_strafeInput)) Move(Vector(v * m_moveScale * m_strafeInput * 2.0f, 0, 0));
  if (m_upInput) Move(Vector(0, v * m_moveScale, 0));
  if (m_downInput) Move(Vector(0, -v * m_moveScale, 0));
  Quat q = GetLocalOrient();
  // Pitch multiplies from the left and yaw from the right; swapping the sides changes the
  // resulting orientation.
  if (Exceeds(m_pitchInput)) q = AxisRotation(Vector(1, 0, 0), v * m_pitchInput * m_turnScale * 0.2f) * q;
  if (Exceeds(m_yawInput)) q = q * AxisRotation(Vector(0, 1, 0), -(v * m_yawInput * m_turnScale * 0.2f));
  // Repeated products drift away from unit length, so the result is rescaled on each call.
  GetTransform().SetLocalOrient(Normalised(q), TRANSFORM_ORIENTATION);
}

void EditorCamera::Pan() {
  Mouse* mouse = Mouse::GetInstance();
  if (!mouse) return;
  const float dx = static_cast<float>(mouse->GetX() - mouse->GetPreviousX());
  const float dy = static_cast<float>(mouse->GetY() - mouse->GetPreviousY());
  // In orbit mode panning grows with the zoom: at zoom 20, 10 pixels move 20 * 0.005 * 10 = 1
  // unit, and at zoom 0 nothing moves.
  const float h = CameraMode() == MODE_ORBIT ? m_zoom : SpeedMultiplier();
  const float l = h * 0.005f;
  Move(Vector(dx * l, -dy * l, 0));
}

void EditorCamera::ClearInputs() {
  m_strafeInput = m_forwardInput = m_yawInput = m_pitchInput = 0.0f;
  m_upInput = m_downInput = 0;
}

EditorCamera* CastToEditorCamera(Entity* entity) { return dynamic_cast<EditorCamera*>(entity); }

namespace {
EditorCameraMaker g_previousEditorCameraMaker = nullptr;
bool g_editorCameraInstalled = false;
}  // namespace

void InstallEditorCamera() {
  // A second install would save MakeEditorCamera as the previous maker and lose the one to
  // restore.
  if (g_editorCameraInstalled) return;
  g_previousEditorCameraMaker = SetEditorCameraMaker(MakeEditorCamera);
  g_editorCameraInstalled = true;
}

void RemoveEditorCamera() {
  if (!g_editorCameraInstalled) return;
  SetEditorCameraMaker(g_previousEditorCameraMaker);
  g_previousEditorCameraMaker = nullptr;
  g_editorCameraInstalled = false;
}
