/*
 * Finds out for each camera how visible a light source is and has the child flare elements drawn
 * accordingly. The overlay object forwards its calls to the manager, and its Draw starts Render.
 * Render takes the camera's record, locates the source, issues one occlusion query, reads an older
 * one to move the record's level, and turns level and distance into a fade. If that fade is
 * positive, it sets the size factor and passes screen positions to the children, which read the
 * manager's cosines and factors back. Those values are shared by all cameras and overwritten by
 * each Render, so they hold just for the camera being drawn.
 */
#include "kernel/scenegraph/effects/lensflaremanager.h"

#include <algorithm>
#include <cmath>

#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/scenegraph/effects/lensflare.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/toolbox/logsink.h"

EntityType* LensFlareManager::s_type = nullptr;

namespace {

// Device values.
const int kQueryOcclusion = 1;
const int kManagerCullNone = 1;
const int kManagerDepthTestOnly = 2;
const int kManagerBlendOne = 2;
const int kWriteAll = 0xF;
// A camera record's previous position after a reset: far from anything, so
// the first draw's distance fade is 0.
const float kFarAway = 10000.0f;

// A function-local static is built on first use, so the list exists whenever a manager adds
// itself.
vec<LensFlareManager*>& ManagerList() {
  static vec<LensFlareManager*> list;
  return list;
}

float ManagerSaturate(float x) { return std::min(1.0f, std::max(0.0f, x)); }

// A zero vector stays zero instead of dividing by 0; the cosines computed from it are then 0.
Vector Unit(const Vector& v) {
  const float length2 = v.LengthSquared();
  return length2 > 0.0f ? v * (1.0f / std::sqrt(length2)) : Vector(0, 0, 0);
}

// A manager right under a sprite placed at infinite distance (a sun on the
// sky) looks along its own axis instead of at its position.
bool HangsUnderInfiniteSprite(const Node* node) {
  Node* parent = node->GetParent();
  if (!parent || !Sprite::s_type || !parent->GetType() || !parent->GetType()->IsOfType(Sprite::s_type)) return false;
  // The property is looked up by name, so an unknown name or a sprite type without it counts as
  // not infinite.
  const int id = GetPropertyId("infiniteDistance");
  if (id == -1 || !parent->GetType()->HasProperty(id)) return false;
  ValueCell cell = 0;
  parent->GetProperty(id, &cell);
  return GetCellWord(&cell) != 0;
}

void ReleaseRecord(LensFlareCameraRecord* record) {
  Gfx* gfx = Gfx::GetInstance();
  for (GfxQuery* query : record->queries)
    if (gfx && query) gfx->DestroyQuery(query);
  delete record;
}

}  // namespace

// The queries are left alone: they belong to the record slot, not to the camera.
void LensFlareCameraRecord::Reset(Entity* owner) {
  cameraPosition = Vector(kFarAway, kFarAway, kFarAway);
  fade = 1.0f;
  level = 1.0f;
  camera.Set(owner);
}

// ---------------------------------------------------------------- overlay

bool LensFlareOverlay::IsEnabled() const { return m_manager->IsEnabled() && !m_manager->IsSuspended(); }
bool LensFlareOverlay::IsVisible() const { return m_manager->IsVisible(); }
Vector4 LensFlareOverlay::GetSphere() const { return Vector4(m_manager->GetWorldPos(), m_manager->GetOcclusionSize()); }
void LensFlareOverlay::Draw() { m_manager->Render(); }

// ---------------------------------------------------------------- manager

LensFlareManager::LensFlareManager(EntityType* type)
    : PivotNode(type),
      m_sizeFactor(1.0f),
      m_viewCosine(1.0f),
      m_facingCosine(1.0f),
      m_sizeReduction(0.0f),
      m_fadeDistance(100.0f),
      m_fadeInFrames(30.0f),
      m_emitterSize(0.0f),
      m_lineCheckLength(100.0f),
      m_occlusionSize(1.0f),
      m_visualizeOcclusion(false),
      m_opacityModifier(1.0f),
      m_overlay(this) {
  ManagerList().PushBack(this);
}

LensFlareManager::~LensFlareManager() {
  for (LensFlareCameraRecord* record : m_records) ReleaseRecord(record);
  m_records.Clear();
  // The list holds plain pointers, so a destroyed manager must take itself out. Walking backwards
  // keeps the remaining indices valid after an erase.
  vec<LensFlareManager*>& list = ManagerList();
  for (int i = list.Count() - 1; i >= 0; --i)
    if (list[i] == this) list.Erase(i);
}

void LensFlareManager::SetOpacityModifier(float v) { m_opacityModifier = ManagerSaturate(v); }

// Fills every slot up to the index, so index 2 on an empty list makes three records; a negative
// index uses slot 0. Records are allocated one by one, so a returned reference survives later
// growth of the list.
LensFlareCameraRecord& LensFlareManager::TakeRecord(int index, Entity* camera) {
  index = std::max(0, index);
  while (m_records.Count() <= index) {
    LensFlareCameraRecord* record = new LensFlareCameraRecord();
    Gfx* gfx = Gfx::GetInstance();
    for (GfxQuery*& query : record->queries) query = gfx ? gfx->CreateQuery(kQueryOcclusion) : nullptr;
    record->Reset(nullptr);
    m_records.PushBack(record);
  }
  LensFlareCameraRecord& record = *m_records[index];
  if (record.camera.Get() != camera) record.Reset(camera);
  return record;
}

// Under an infinite sprite the source is rebuilt from the eye each time, at m_lineCheckLength
// along the manager's axis, so moving the camera does not change its direction or distance.
void LensFlareManager::FindSource(const Vector& eye, Vector* source, Vector* direction, float* distance) {
  if (HangsUnderInfiniteSprite(this)) {
    // This overwrites the fadeDistance property itself; the earlier value does not come back if
    // the manager is later moved elsewhere.
    m_fadeDistance = kInfiniteFadeDistance;
    *direction = Unit(GetWorldMatrix().GetRow(2));
    *source = eye + *direction * m_lineCheckLength;
    *distance = m_lineCheckLength;
    return;
  }
  *source = GetWorldPos();
  const Vector toSource = *source - eye;
  *distance = std::sqrt(toSource.LengthSquared());
  *direction = Unit(toSource);
}

void LensFlareManager::Render() {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  if (!gfx || !master) return;
  const RenderView& view = master->GetView();
  LensFlareCameraRecord& record = TakeRecord(view.viewportIndex, master->GetCamera());
  const Matrix44 cameraWorld = view.viewMatrix.GetOrthonormalInverse();
  // Negated so that the facing cosine is 1 when the manager's third axis points back at the eye.
  const Vector facing = Unit(GetWorldMatrix().GetRow(2) * -1.0f);
  const Vector viewDirection = Unit(cameraWorld.GetRow(2));
  const Vector cameraPosition = cameraWorld.GetTranslation();
  Vector source, direction;
  float distance;
  // The eye is taken 0.1 in front of the camera, while the record later stores the camera position
  // itself.
  FindSource(cameraPosition + viewDirection * 0.1f, &source, &direction, &distance);
  m_viewCosine = Dot(direction, viewDirection);
  m_facingCosine = Dot(direction, facing);
  DrawOcclusionQuad(*gfx, view, record);
  ReadOcclusion(*gfx, record);
  // Leaving the frustum drops the level at once instead of step by step, so a returning source has
  // to fade in from 0. This must follow ReadOcclusion, which would otherwise raise the level
  // again.
  if (!view.frustum.ContainsPoint(Vector4(GetWorldPos(), 1.0f))) record.level = 0.0f;
  // A source on the eye has no distance to fade by: nothing is drawn.
  const float reach = distance * m_fadeDistance;
  // A distance of 10 with fadeDistance 100 gives a reach of 1000 and a factor of 0.999. A positive
  // reach of 1 or less gives no positive fade, so nothing is drawn.
  record.fade = reach != 0.0f ? (1.0f - 1.0f / reach) * record.level : 0.0f;
  if (record.fade <= 0.0f) return;
  // The reach cannot be 0 here, since that case set the fade to 0 and returned above.
  m_sizeFactor = 1.0f - m_sizeReduction / reach;
  DrawElements(*gfx, view, source, record);
  // Stored after the elements are drawn, because they measure their distance from the earlier
  // position. A Render that returns early leaves it unchanged.
  record.cameraPosition = cameraPosition;
}

void LensFlareManager::DrawOcclusionQuad(Gfx& gfx, const RenderView& view, LensFlareCameraRecord& record) {
  gfx.RestoreRenderStates();
  GfxFixedFunctionState& fixed = gfx.GetFixedFunctionState();
  fixed.SetUseFixedFunctionVS(true);
  fixed.SetUseFixedFunctionPS(true);
  fixed.SetViewMatrix(view.viewMatrix);
  fixed.SetProjectionMatrix(view.projection);
  Matrix44 scale, rotation = view.viewMatrix, translation;
  scale.MakeUniformScale(m_occlusionSize);
  rotation.SetTranslation(Vector(0, 0, 0));
  translation.MakeTranslation(GetWorldPos());
  fixed.SetWorldMatrix(scale * rotation * translation);
  GfxRenderState& state = gfx.GetPendingState();
  state.SetCullMode(kManagerCullNone);
  state.SetDepthMode(kManagerDepthTestOnly);
  state.SetAlphaBlendEnable(false);
  // With colour writes and blending off, the quad leaves no visible trace and serves just to count
  // pixels.
  state.SetColorWriteMask(0);
  state.samplers[0].texture = nullptr;
  gfx.MarkDirty();
  // Writes two slots ahead of the one ReadOcclusion uses. Frame 7 fills slot 0 and frame 9 reads
  // it, while frame 9 itself fills slot 2. Both index formulas must change together.
  GfxQuery* query = record.queries[(gfx.GetFrameCounter() + 2) % LensFlareCameraRecord::kQueryCount];
  if (!query) return;
  static const float kUV[2] = {0.0f, 0.0f};
  static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  query->Begin();
  gfx.DrawQuad3D(Vector(-1, -1, 0), kUV, kWhite, Vector(-1, 1, 0), kUV, kWhite, Vector(1, 1, 0), kUV, kWhite,
                 Vector(1, -1, 0), kUV, kWhite);
  query->End();
}

void LensFlareManager::ReadOcclusion(Gfx& gfx, LensFlareCameraRecord& record) const {
  GfxQuery* query = record.queries[gfx.GetFrameCounter() % LensFlareCameraRecord::kQueryCount];
  uint32_t pixels = 0;
  // A missing or unfinished query counts as 0 pixels, so the level sinks by one step rather than
  // the frame waiting for the device.
  if (!query || !query->GetResult(&pixels, false)) {
    FormLogLine("Occ query was not ready!\n");
    pixels = 0;
  }
  // Without a positive frame count the fade takes one frame.
  const float step = m_fadeInFrames > 0.0f ? 1.0f / m_fadeInFrames : 1.0f;
  // One visible pixel counts as much as a thousand. With 30 fade frames the level moves by 1/30,
  // so going from 0 to 1 takes 30 visible frames.
  record.level = ManagerSaturate(record.level + (pixels > 0 ? step : -step));
}

void LensFlareManager::DrawElements(Gfx& gfx, const RenderView& view, const Vector& source,
                                    const LensFlareCameraRecord& record) {
  GfxRenderState& state = gfx.GetPendingState();
  // Turns blending and colour writes back on after the occlusion quad switched them off; without
  // this the elements would not show.
  state.SetAlphaBlendEnable(true);
  state.SetBlendFunc(kManagerBlendOne, kManagerBlendOne);
  state.SetColorWriteMask(kWriteAll);
  gfx.MarkDirty();
  Vector4 clip = view.viewProjection.Transform(Vector4(source, 1.0f));
  // The perspective divide is skipped when w is close to 0, where it would blow up.
  if (std::fabs(clip.w) > 0.001f) clip = Vector4(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w, 1.0f);
  float width = static_cast<float>(gfx.GetResolutionWidth()), height = static_cast<float>(gfx.GetResolutionHeight());
  // The bound render target may differ in size from the screen, and positions are in target
  // pixels.
  if (SurfaceBuffer* target = state.renderTargets[0]) {
    width = static_cast<float>(target->GetWidth());
    height = static_cast<float>(target->GetHeight());
  }
  const float centre[2] = {width * 0.5f, height * 0.5f};
  // Clip y points up and pixel y down, hence the minus. On a 1280x720 target, clip (0.5, 0.5)
  // lands at (960, 180).
  const float screen[2] = {centre[0] + clip.x * centre[0], centre[1] - clip.y * centre[1]};
  // Covers direct children, drawn in sibling order; nodes of other types are skipped.
  for (Node* child = GetFirstChild(); child; child = child->GetNextSibling())
    if (LensFlare* flare = CastToLensFlare(child)) flare->Draw(centre, screen, *this, record);
}

const vec<LensFlareManager*>& LensFlareManager::GetList() { return ManagerList(); }

LensFlareManager* CastToLensFlareManager(Entity* entity) {
  if (!entity || !LensFlareManager::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(LensFlareManager::s_type) ? static_cast<LensFlareManager*>(entity) : nullptr;
}
