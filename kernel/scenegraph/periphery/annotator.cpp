/*
 * Manages pooled debug shapes and turns them into triangles for two shared vertex buffers. The Add
 * methods take a cylinder or cone from its pool and append it to the annotator's own list. Setup
 * installs an annotation source whose prepare call ages and writes the shapes of all listed
 * annotators and whose draw call submits the result, so preparing has to come before drawing.
 * Setup itself needs the graphics device and the registered type. Shutdown undoes it in an order
 * that keeps the pools alive until the annotators have returned their shapes.
 */
#include "kernel/scenegraph/periphery/annotator.h"

#include <cmath>
#include <cstring>

#include "kernel/rendering/overlaynodesource.h"
#include "kernel/rendering/renderalgorithm/renderpipe.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/task.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/itempool.h"
#include "libs/toolbox/logsink.h"

EntityType* Annotator::s_type = nullptr;

namespace {

const int kMemoryCategory = 0;
// Vertex format 2: position, normal, colour, texcoord0 (four floats),
// texcoord1 and texcoord2 (three floats each): 68 bytes.
const int kAnnotationVertexFormat = 2;
const float kEighthTurn = 0.7853982f;  // pi / 4, the angle step of the 8 segments
const int kSegments = 8;
const int kCompareGreater = 5, kCompareGreaterEqual = 7;
const int kCullNone = 1;

// The constructor adds each annotator and the destructor removes it; UpdateAll reaches shapes only
// through this list.
vec<Annotator*> g_annotators;
AnnotationTriangleBuffer g_solid, g_wire;
ShaderBuffer* g_vertexShader = nullptr;
ShaderBuffer* g_pixelShader = nullptr;
EntityRef g_programAnnotator;

ItemPool<Annotator::AnnotationCylinder>* g_cylinders = nullptr;
ItemPool<Annotator::AnnotationCone>* g_cones = nullptr;

// Creates the pool on first use. The pointer is taken by reference so that the global itself is
// filled in, and Shutdown can delete it and set it back to null.
template <class T>
ItemPool<T>& PoolOf(ItemPool<T>*& pool) {
  if (!pool) pool = new ItemPool<T>(kMemoryCategory, ALLOCATOR_DEFAULT);
  return *pool;
}

bool DrawAnnotationsOption() { return GetRenderOptionTruth("renderOptions_drawAnnotation", true); }

Camera* CurrentCamera() {
  SceneNode* scene = GetCurrentSceneNode();
  return scene ? CastToCamera(scene->GetCurrentCamera()) : nullptr;
}

bool ScenePaused() {
  SceneServices* scene = GetCurrentScene();
  return scene && scene->GetPlayMode() == PLAYMODE_PAUSED;
}

// Clamps to 0..255 and truncates: 0.5 becomes 127.5 and then 127. The negated test also sends NaN
// to 0, so the cast never sees a value out of range.
uint32_t ChannelByte(float value) {
  const float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255u : static_cast<uint32_t>(scaled);
}

// Alpha takes the top byte, then red, green and blue: rgb (1, 0.5, 0) with alpha 1 gives
// 0xFFFF7F00.
uint32_t PackColour(const float* rgb, float alpha) {
  return ChannelByte(alpha) << 24 | ChannelByte(rgb[0]) << 16 | ChannelByte(rgb[1]) << 8 | ChannelByte(rgb[2]);
}

void Store(float* out, const Vector& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// The half turn about the x axis, with the rounding residue of its
// components cleared.
Quat HalfTurnAboutX() {
  Quat q(-1.0f, 0.0f, 0.0f, 0.0f);
  float* c[4] = {&q.x, &q.y, &q.z, &q.w};
  for (float* v : c)
    if (std::fabs(*v) < 1.1920929e-7f) *v = 0.0f;
  return q;
}

class AnnotatorSource : public AnnotationSource {
public:
  void PrepareAnnotations() override { Annotator::UpdateAll(); }
  void DrawAnnotations() override { Annotator::Render(); }
};
AnnotatorSource g_source;
AnnotationSource* g_previousSource = nullptr;
// A separate flag is needed because the previous source may itself be null and so cannot show
// whether ours is installed.
bool g_sourceInstalled = false;

}  // namespace

// ---------------------------------------------------------------- buffers

bool AnnotationTriangleBuffer::Create(int vertexCount) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return false;
  VertexBuffer* made = gfx->CreateVertexBuffer(ALLOCATOR_DEFAULT, kAnnotationVertexFormat, vertexCount,
                                               kVertexBufferDynamic);
  // On failure the fields keep their old values; capacity changes only together with a buffer that
  // was really created.
  if (!made || !made->Create()) {
    delete made;
    FormLogLine("Annotator: no vertex buffer of %d vertices\n", vertexCount);
    return false;
  }
  buffer = made;
  capacity = vertexCount;
  return true;
}

void AnnotationTriangleBuffer::Destroy() {
  Unlock();
  delete buffer;
  buffer = nullptr;
  capacity = count = 0;
}

void AnnotationTriangleBuffer::Lock() {
  // Does nothing when already locked. Discarding gives up the old contents, so writing has to
  // start over from the first vertex. If the lock fails, write stays null and MakeRoomForTriangle
  // refuses every triangle.
  if (buffer && !write) write = static_cast<AnnotationVertex*>(buffer->Lock(GFX_LOCK_DISCARD, 0, 0));
}

void AnnotationTriangleBuffer::Unlock() {
  if (buffer && write) buffer->Unlock();
  write = nullptr;
}

bool AnnotationTriangleBuffer::MakeRoomForTriangle() {
  if (!write) return false;
  // With a capacity of 1024, 341 triangles use 1023 vertices; the next would need 1026, so the
  // buffer grows to 2048.
  if (count + 3 <= capacity) return true;
  const int grown = capacity * 2;
  // Doubling from 1024 lands exactly on 262144, which the second test lets through. The step after
  // that, 524288, is refused and the triangle is dropped.
  if (grown > kMaxVertices - 2 && grown != kMaxVertices) return false;
  AnnotationTriangleBuffer larger;
  if (!larger.Create(grown)) return false;
  larger.Lock();
  if (!larger.write) {
    larger.Destroy();
    return false;
  }
  // Both buffers are locked at this point, so the triangles already written this frame move across
  // before the old buffer goes.
  std::memcpy(larger.write, write, sizeof(AnnotationVertex) * static_cast<size_t>(count));
  larger.count = count;
  // The struct has no destructor, so the plain assignment hands over the new buffer along with its
  // lock. Any pointer into the old vertices is dead afterwards, and callers must read write again.
  Destroy();
  *this = larger;
  return true;
}

// ---------------------------------------------------------------- primitives

Annotator* Annotator::AnnotationPrimitive::GetOwner() const { return CastToAnnotator(m_owner.Get()); }

void Annotator::AnnotationPrimitive::Init(Annotator* owner, const char* channel, float duration,
                                          const Vector& colour, bool solid) {
  m_owner.Set(owner);
  m_channel = channel ? channel : "";
  // Registers the name straight away, as IsChannelEnabled later looks the channel up by it.
  if (LogChannelSystem* channels = LogChannelSystem::GetInstance()) channels->RegisterChannel(m_channel.CStr());
  m_colour[0] = colour.x;
  m_colour[1] = colour.y;
  m_colour[2] = colour.z;
  m_colour[3] = 1.0f;
  m_solid = solid;
  // Both clocks are stored because the owner's choice between them is read at each check. With
  // real time 10, game time 4 and a duration of 2, the expiries are 12 and 6. A duration of 0
  // stores -1, the mark for no expiry.
  if (duration != 0.0f) {
    m_realTimeExpiry = GetRealSecondsTotal() + duration;
    m_gameTimeExpiry = GetGameSecondsTotal() + duration;
  } else {
    m_realTimeExpiry = m_gameTimeExpiry = -1.0f;
  }
}

bool Annotator::AnnotationPrimitive::IsAlive() const {
  if (m_realTimeExpiry < 0.0f || m_gameTimeExpiry < 0.0f) return true;
  const Annotator* owner = GetOwner();
  // A shape is still alive at the very moment of its expiry. When the owner is gone, game time
  // decides.
  if (owner && owner->GetUseRealtime()) return m_realTimeExpiry >= GetRealSecondsTotal();
  return m_gameTimeExpiry >= GetGameSecondsTotal();
}

// Replaces the -1 mark with 0, which lies in the past once the clock has moved beyond zero.
// UpdatePrimitives has already tested IsAlive in this pass, so the shape is drawn now and released
// in the next one. While paused the mark stays, which keeps such shapes on screen.
void Annotator::AnnotationPrimitive::UpdateLifetime() {
  if ((m_realTimeExpiry < 0.0f || m_gameTimeExpiry < 0.0f) && !ScenePaused())
    m_realTimeExpiry = m_gameTimeExpiry = 0.0f;
}

bool Annotator::AnnotationPrimitive::IsChannelEnabled() const {
  LogChannelSystem* channels = LogChannelSystem::GetInstance();
  // Without a log channel system every channel counts as disabled.
  return channels && channels->IsChannelEnabled(m_channel.CStr());
}

bool Annotator::AnnotationPrimitive::IsVisible() const {
  Camera* camera = CurrentCamera();
  if (!camera) return false;
  Vector centre = m_position.GetVector();
  const Annotator* owner = GetOwner();
  // Moves the centre by the same matrix that WrittenPosition applies to the corners, so the test
  // looks where the triangles will land.
  if (owner && owner->GetLocalPosMode()) centre = owner->GetWorldMatrix().TransformPoint(centre);
  return camera->GetFrustum().IntersectsSphere(Vector4(centre, m_boundingRadius));
}

void Annotator::AnnotationRound::Place(const Vector& position, const Quat& orientation, float height,
                                       float diameter) {
  m_position = Vector4(position, 1.0f);
  m_orientation = orientation;
  m_height = height;
  m_diameter = diameter;
  // Half the height and half the diameter are the legs of a right triangle that reaches the rim:
  // height 6 and diameter 8 give sqrt(9 + 16) = 5. The sphere thus encloses the cylinder as well
  // as the cone.
  m_boundingRadius = std::sqrt((height / 2) * (height / 2) + (diameter / 2) * (diameter / 2));
}

Vector Annotator::AnnotationRound::ToWorld(const Quat& unit, const Vector& local) const {
  // The rotation expects a unit quaternion, which is why each Draw normalises once and passes the
  // result down.
  return unit.RotateUnit(local) + m_position.GetVector();
}

Vector Annotator::AnnotationRound::RimCorner(const Quat& unit, float angle, float height) const {
  const float r = m_diameter / 2;
  // Angle 0 lies on local +x and a quarter turn on +z; the triangle order in both Draw methods
  // depends on this direction.
  return ToWorld(unit, Vector(r * std::cos(angle), height, r * std::sin(angle)));
}

void Annotator::AnnotationRound::AddTriangle(const Vector& a, const Vector& b, const Vector& c) const {
  if (Annotator* owner = GetOwner()) owner->AddTriangle(a, b, c, m_colour, m_solid);
}

// The object belongs to the pool again after this, so the caller must drop its pointer.
void Annotator::AnnotationCylinder::Release() { PoolOf(g_cylinders).Return(this); }

// Each of the 8 segments gives a top slice, a bottom slice and two triangles for the side, 32
// triangles or 96 vertices in all. The bottom slice lists its rim corners in the opposite order to
// the top one, so that AddTriangle computes normals pointing out at both ends. Reordering corners
// would also flip the facing that culling sees.
void Annotator::AnnotationCylinder::Draw() {
  const Quat unit = m_orientation.GetNormalized();
  const float h = m_height / 2;
  const Vector top = ToWorld(unit, Vector(0, h, 0)), bottom = ToWorld(unit, Vector(0, -h, 0));
  float a = 0.0f;
  for (int k = 0; k < kSegments; ++k) {
    // Carrying the end angle over as the next start makes neighbouring segments compute identical
    // corners, so no gap opens between them.
    const float b = a + kEighthTurn;
    const Vector ta = RimCorner(unit, a, h), tb = RimCorner(unit, b, h);
    const Vector ba = RimCorner(unit, a, -h), bb = RimCorner(unit, b, -h);
    AddTriangle(top, ta, tb);
    AddTriangle(bottom, bb, ba);
    AddTriangle(ba, bb, ta);
    AddTriangle(bb, tb, ta);
    a = b;
  }
}

void Annotator::AnnotationCone::Release() { PoolOf(g_cones).Return(this); }

// Two triangles per segment, one in the base and one up to the apex, make 16 triangles or 48
// vertices. As in the cylinder, the corner order makes the computed normals point outwards.
void Annotator::AnnotationCone::Draw() {
  const Quat unit = m_orientation.GetNormalized();
  const float h = m_height / 2;
  const Vector apex = ToWorld(unit, Vector(0, h, 0)), base = ToWorld(unit, Vector(0, -h, 0));
  float a = 0.0f;
  for (int k = 0; k < kSegments; ++k) {
    const float b = a + kEighthTurn;
    const Vector pa = RimCorner(unit, a, -h), pb = RimCorner(unit, b, -h);
    AddTriangle(base, pb, pa);
    AddTriangle(apex, pa, pb);
    a = b;
  }
}

// ---------------------------------------------------------------- annotator

Annotator::Annotator(EntityType* type) : PivotNode(type), m_primitives(kMemoryCategory, ALLOCATOR_DEFAULT) {
  // An annotator that could not be listed still accepts shapes, but UpdateAll never visits it.
  if (!g_annotators.PushBack(this)) FormLogLine("Annotator: the list of annotators could not grow\n");
}

Annotator::~Annotator() {
  for (int i = 0; i < g_annotators.Count(); ++i)
    if (g_annotators[i] == this) {
      g_annotators.Erase(i);
      break;
    }
  DeletePrimitives();
}

void Annotator::DeletePrimitives() {
  // Shapes go back to their pools rather than being deleted, so the pools must outlive every
  // annotator.
  for (AnnotationPrimitive* primitive : m_primitives) primitive->Release();
  m_primitives.Clear();
}

void Annotator::AnnotateSolidArrow(const char* channel, const Vector& p1, const Vector& p2, float diameter,
                                   float duration, const Vector& colour) {
  SceneInput* input = GetSceneInput();
  // Only this entry checks the switch; AddArrow itself does not. Without a scene input the arrow
  // is added.
  if (input && !input->GetAnnotationDrawing()) return;
  AddArrow(channel, p1, p2, diameter, duration, colour, true);
}

void Annotator::AddArrow(const char* channel, const Vector& p1, const Vector& p2, float diameter, float duration,
                         const Vector& colour, bool solid) {
  // Coinciding points are refused because the direction below divides by the length.
  if (diameter <= 0.0f || (p1.x == p2.x && p1.y == p2.y && p1.z == p2.z)) {
    FormWarning("AnnotatorArrow",
                "Cannot annotate Arrow! Diameter must be larger than 0, and p1 and p2 may not coincide.");
    return;
  }
  const Vector delta = p2 - p1;
  const float length = delta.Length();
  const Vector dir = delta * (1.0f / length);
  const Vector up(0, 1, 0);
  // Straight down is opposite to up, where the shortest rotation has no unique axis, so a fixed
  // half turn is used instead.
  const Quat orientation = up.Dot(dir) == -1.0f ? HalfTurnAboutX() : Quat::FromRotationArc(up, dir);
  // The head is three diameters long and wide. For length 10 and diameter 1, the shaft covers 0 to
  // 7 with its centre at 3.5, and the cone covers 7 to 10 with its centre at 8.5. If the arrow is
  // no longer than its head, only the cone is added and its base may lie behind p1.
  const float head = 3.0f * diameter, shaft = length - head;
  if (shaft > 0.0f)
    AddCylinder(channel, p1 + dir * (shaft / 2), orientation, shaft, diameter, duration, colour, solid);
  AddCone(channel, p2 - dir * (head / 2), orientation, head, head, duration, colour, solid);
}

template <class Shape>
void Annotator::AddRound(Shape* shape, const char* channel, const Vector& position, const Quat& orientation,
                         float height, float diameter, float duration, const Vector& colour, bool solid) {
  // The pool may have nothing to give; the shape is then silently left out.
  if (!shape) return;
  shape->Init(this, channel, duration, colour, solid);
  shape->Place(position, orientation, height, diameter);
  // The list takes over the shape only when the append succeeds; otherwise it returns to its pool
  // here.
  if (!m_primitives.PushBack(shape)) shape->Release();
}

void Annotator::AddCylinder(const char* channel, const Vector& position, const Quat& orientation, float height,
                            float diameter, float duration, const Vector& colour, bool solid) {
  if (diameter <= 0.0f || height <= 0.0f) {
    FormWarning("AnnotatorCylinder", "Cannot annotate Cylinder! Diameter and height must be larger than 0.");
    return;
  }
  AddRound(PoolOf(g_cylinders).Get(), channel, position, orientation, height, diameter, duration, colour, solid);
}

void Annotator::AddCone(const char* channel, const Vector& position, const Quat& orientation, float height,
                        float diameter, float duration, const Vector& colour, bool solid) {
  if (diameter <= 0.0f || height <= 0.0f) {
    FormWarning("AnnotatorCone", "Cannot annotate Cone! Diameter and height must be larger than 0.");
    return;
  }
  AddRound(PoolOf(g_cones).Get(), channel, position, orientation, height, diameter, duration, colour, solid);
}

Vector Annotator::WrittenPosition(const Vector& p) const {
  return m_useLocalPosMode ? GetWorldMatrix().TransformPoint(p) : p;
}

void Annotator::AddTriangle(const Vector& p1, const Vector& p2, const Vector& p3, const float* colour, bool solid) {
  AnnotationTriangleBuffer& target = solid ? g_solid : g_wire;
  // Has to come before the write pointer is read below, since growing replaces the buffer.
  if (!target.MakeRoomForTriangle()) return;
  const Vector corners[3] = {WrittenPosition(p1), WrittenPosition(p2), WrittenPosition(p3)};
  // With p1 at the origin, p2 at (1,0,0) and p3 at (0,0,1), this order gives (0,1,0). A triangle
  // without area has length 0 and gets a zero normal instead of a division by zero.
  const Vector cross = (p3 - p1).Cross(p2 - p1);
  const float length = cross.Length();
  const Vector normal = length > 0.0f ? cross * (1.0f / length) : Vector(0, 0, 0);
  // A wire triangle has no fill and full line opacity, whereas a solid one takes both values from
  // the annotator's settings.
  const uint32_t packed = PackColour(colour, solid ? m_solidAlpha : 0.0f);
  const float wireAlpha = solid ? m_solidWireframeAlpha : 1.0f;
  AnnotationVertex* out = target.write + target.count;
  for (int i = 0; i < 3; ++i) {
    AnnotationVertex& v = out[i];
    Store(v.position, corners[i]);
    Store(v.normal, normal);
    v.colour = packed;
    v.wireAlpha = wireAlpha;
    // The default thickness of 0.15 is stored as 0.00375.
    v.thickness = m_solidWireframeThickness / 40.0f;
    v.kind = solid ? 0.5f : 1.0f;
    v.corner = static_cast<float>(i);
    // Adding 2 steps back by one without going negative: corner 0 gets corner 2 as previous and
    // corner 1 as next.
    Store(v.previous, corners[(i + 2) % 3]);
    Store(v.next, corners[(i + 1) % 3]);
  }
  target.count += 3;
}

// Runs even when drawing is off, so shapes keep ageing and leave the list instead of piling up.
void Annotator::UpdatePrimitives(bool drawing) {
  int i = 0;
  while (i < m_primitives.Count()) {
    AnnotationPrimitive* primitive = m_primitives[i];
    if (!primitive->IsAlive()) {
      primitive->Release();
      m_primitives.Erase(i);
      // The index stays put, because after the erase the next shape sits in this slot.
      continue;
    }
    primitive->UpdateLifetime();
    if (drawing && primitive->IsChannelEnabled() && primitive->IsVisible()) primitive->Draw();
    ++i;
  }
}

// ---------------------------------------------------------------- the frame

void Annotator::BeginFrame() {
  for (AnnotationTriangleBuffer* buffer : {&g_solid, &g_wire}) {
    // Clearing the count drops last frame's triangles, so Render finds nothing to draw if no shape
    // writes this time.
    buffer->count = 0;
    buffer->Lock();
  }
}

void Annotator::EndFrame() {
  // Unlocking also nulls write, so an AddTriangle outside the frame is dropped.
  g_solid.Unlock();
  g_wire.Unlock();
}

void Annotator::UpdateAll() {
  BeginFrame();
  const bool drawing = DrawAnnotationsOption();
  for (int i = 0; i < g_annotators.Count(); ++i) g_annotators[i]->UpdatePrimitives(drawing);
  EndFrame();
}

void Annotator::Render() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !DrawAnnotationsOption()) return;
  GfxRenderState defaults;
  defaults.Init();
  GfxFixedFunctionState& transforms = gfx->GetFixedFunctionState();
  transforms.SetWorldMatrix(Matrix44::Identity());
  // Each setter returns the former value, kept so that the flags can be put back at the end.
  const bool fixedVS = transforms.SetUseFixedFunctionVS(false), fixedPS = transforms.SetUseFixedFunctionPS(false);
  GfxRenderState& state = gfx->GetPendingState();
  // Takes bits 4 to 7 of the default state word as the cull mode; a word of 0x12F, for example,
  // would give 2.
  state.SetCullMode(static_cast<int>((defaults.wordA >> 4) & 0xF));
  gfx->SetVertexShaderMatrix(0, transforms.viewProjection);
  state.SetVertexShader(g_vertexShader);
  state.SetPixelShader(g_pixelShader);
  state.SetAlphaTestEnable(true);
  state.SetAlphaFunc(kCompareGreaterEqual);
  state.SetAlphaBlendEnable(true);
  // Used as they stand when there is no current camera. Store overwrites only the first three
  // floats of axis, so the fourth remains 0.
  float axis[4] = {0, 0, 1, 0}, clip[4] = {0, 0, 0, 0};
  if (Camera* camera = CurrentCamera()) {
    Store(axis, camera->GetWorldMatrix().GetRow(2));
    clip[0] = camera->GetNearClip();
    clip[1] = camera->GetFarClip();
  }
  gfx->SetVertexShaderConstant(4, axis);
  gfx->SetVertexShaderConstant(5, clip);
  gfx->MarkDirty();
  if (g_solid.count >= 3) gfx->DrawPrimitives(g_solid.buffer, GFX_TRIANGLE_LIST, 0, g_solid.count / 3);
  // The wire pass comes second and shows triangles from both sides. Its stricter alpha test also
  // rejects pixels equal to the reference, which the solid pass accepts.
  state.SetCullMode(kCullNone);
  state.SetAlphaFunc(kCompareGreater);
  if (g_wire.count >= 3) gfx->DrawPrimitives(g_wire.buffer, GFX_TRIANGLE_LIST, 0, g_wire.count / 3);
  gfx->RestoreRenderStates();
  transforms.SetUseFixedFunctionVS(fixedVS);
  transforms.SetUseFixedFunctionPS(fixedPS);
}

// ---------------------------------------------------------------- program lifetime

bool Annotator::Setup() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || !s_type) {
    FormLogLine("Annotator: set-up needs the graphics device and the Annotator type\n");
    return false;
  }
  const bool buffers = g_solid.Create(AnnotationTriangleBuffer::kInitialCapacity) &&
                       g_wire.Create(AnnotationTriangleBuffer::kInitialCapacity);
  // The constructor also puts this node on the shared list, so UpdateAll serves it like any other
  // annotator.
  Annotator* node = CastToAnnotator(s_type->CreateInstance(0));
  if (node) {
    node->SetName("Annotator");
    g_programAnnotator.Set(node);
    if (EntityRegistry* registry = EntityRegistry::GetInstance()) registry->AddEngineGeneratedNode(node);
  }
  g_vertexShader = gfx->GetShader(SHADER_VERTEX, "AnnotatorVS", nullptr, "vs_3_0");
  g_pixelShader = gfx->GetShader(SHADER_PIXEL, "AnnotatorPS", nullptr, "ps_3_0");
  // A second install would save our own source as the previous one, and Shutdown could then no
  // longer restore the real one.
  if (!g_sourceInstalled) {
    g_previousSource = SetAnnotationSource(&g_source);
    g_sourceInstalled = true;
  }
  return buffers && node != nullptr;
}

void Annotator::Shutdown() {
  // The source is put back first, before the buffers and annotators it works on are taken down.
  if (g_sourceInstalled) {
    SetAnnotationSource(g_previousSource);
    g_previousSource = nullptr;
    g_sourceInstalled = false;
  }
  if (Entity* node = g_programAnnotator.Get()) {
    if (EntityRegistry* registry = EntityRegistry::GetInstance()) registry->RemoveEngineGeneratedNode(node);
    DeleteEntity(node);
  }
  g_programAnnotator.Set(nullptr);
  // Each deletion takes the annotator off the list; one that stays is
  // taken off here so the loop ends.
  while (g_annotators.Count() > 0) {
    Annotator* annotator = g_annotators.Back();
    DeleteEntity(annotator);
    if (g_annotators.Count() > 0 && g_annotators.Back() == annotator) g_annotators.Erase(g_annotators.Count() - 1);
  }
  g_annotators.FreeStorage();
  g_solid.Destroy();
  g_wire.Destroy();
  g_vertexShader = g_pixelShader = nullptr;
  // The pools go last, since each annotator destroyed above returned its shapes to them. Nulling
  // the pointers lets PoolOf start afresh after another Setup.
  delete g_cylinders;
  g_cylinders = nullptr;
  delete g_cones;
  g_cones = nullptr;
}

Annotator* Annotator::GetProgramAnnotator() { return CastToAnnotator(g_programAnnotator.Get()); }
AnnotationTriangleBuffer& Annotator::GetSolidBuffer() { return g_solid; }
AnnotationTriangleBuffer& Annotator::GetWireBuffer() { return g_wire; }
const vec<Annotator*>& Annotator::GetAll() { return g_annotators; }

Annotator* CastToAnnotator(Entity* entity) {
  // Before the type is registered every cast gives null, which also makes GetOwner return null.
  if (!entity || !Annotator::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Annotator::s_type) ? static_cast<Annotator*>(entity) : nullptr;
}
