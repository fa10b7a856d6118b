/*
 * Sprites are textured quads, either laid out in screen space (2D) or placed in the world (3D).
 * The 2D layout is stored as fractions of a reference size, so a sprite's pixel size, offset and
 * screen matrix are worked out on demand by asking its parents, its viewport camera or the back
 * buffer. Each sprite enters a shared registry on construction and leaves it on destruction; the
 * mouse update walks that registry, hit-tests the 2D quads and sends script messages. Drawing
 * picks the texture sheet, resets the device states, sets blending and matrices in that order,
 * then issues one quad through the 2D or 3D path.
 */
#include "kernel/scenegraph/sprite.h"

#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/scene.h"
#include "kernel/scenegraph/sceneoutputs.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptmessages.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/win32/keyboard_win32.h"
#include "libs/adapter/win32/mouse_win32.h"
#include "libs/toolbox/mathfunc.h"

// While this is null, CastToSprite turns down every entity.
EntityType* Sprite::s_type = nullptr;

namespace {

const int kSpriteRegistryCategory = 77;
const float kDegreesToRadians = 0.0174533f;
// An infinitely distant sprite sits this far in front of the camera.
const float kInfiniteDistance = 20.0f;
// In this play mode 2D sprites are hidden unless the HUD source says otherwise; see
// IsShownThisFrame.
const int kSpritePlayModeStopped = 1;
// Scan codes of the modifier keys, left and right.
const int32_t kShiftKeys[2] = {42, 54};
const int32_t kControlKeys[2] = {29, 157};
const int32_t kAltKeys[2] = {56, 184};

SpriteShowHudSource g_showHud = nullptr;

// A function-local static is built on first use, so a sprite constructed during static
// initialisation still finds a working registry.
vec<Sprite*>& SpriteRegistry() {
  static vec<Sprite*> registry(kSpriteRegistryCategory, ALLOCATOR_DEFAULT);
  return registry;
}

// A zero reference dimension lays nothing out relative to it.
float Ratio(float value, float reference) { return reference != 0.0f ? value / reference : 0.0f; }

// Without a renderer the identity stands in, which puts the camera at the world origin.
Matrix44 CameraView() {
  SceneRenderer* renderer = GetSceneRenderer();
  return renderer ? renderer->GetViewMatrix() : Matrix44::Identity();
}

// The view matrix takes world to camera space, so the translation of its inverse is the eye.
Vector CameraPosition() { return CameraView().GetOrthonormalInverse().GetTranslation(); }

bool EitherKeyDown(const Keyboard* keyboard, const int32_t keys[2]) {
  return keyboard && (keyboard->IsKeyDown(keys[0]) || keyboard->IsKeyDown(keys[1]));
}

// Through the script dispatch: the sprite's script handlers take them.
void SendSpriteMessage(Entity* sprite, const char* signature, ValueCell* args) {
  // A message without arguments still hands over readable zero cells instead of a null pointer.
  ValueCell none[4] = {0, 0, 0, 0};
  DeliverScriptMessage(nullptr, sprite, static_cast<uint32_t>(GetMessageId(signature)), args ? args : none);
}

// Device cull values: 1 none, 2 back-facing (clockwise), 3 front-facing.
int DeviceCullMode(int cullMode) { return cullMode == 2 || cullMode == 3 ? cullMode : 1; }

// Blend type 3 takes the sheet's own factors; others outside 0-2 keep the
// blend state.
void SetSheetBlend(GfxRenderState& state, const SheetDrawValues& sheet) {
  // Indexed by blend type, then source factor, destination factor and operation: type 1 sets
  // factors 5 and 2 with operation 1.
  static const int kBlends[3][3] = {{5, 6, 1}, {5, 2, 1}, {5, 2, 3}};
  if (sheet.blendType >= 0 && sheet.blendType < 3) {
    const int* b = kBlends[sheet.blendType];
    state.SetBlendFunc(b[0], b[1]);
    state.SetBlendOp(b[2]);
  } else if (sheet.blendType == 3) {
    state.SetBlendFunc(sheet.srcBlend, sheet.dstBlend);
    state.SetBlendOp(sheet.blendOp);
  }
}

}  // namespace

const vec<Sprite*>& GetSpriteRegistry() { return SpriteRegistry(); }

void SetSpriteShowHudSource(SpriteShowHudSource source) { g_showHud = source; }
bool SpriteShowHud() { return g_showHud && g_showHud(); }

Sprite* CastToSprite(Entity* entity) {
  // The type test comes before the static_cast, so an entity of an unrelated type gives null, not
  // a bad pointer.
  if (!entity || !Sprite::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(Sprite::s_type) ? static_cast<Sprite*>(entity) : nullptr;
}

// The registry holds plain pointers, not references, so the destructor has to take this one out
// again.
Sprite::Sprite(EntityType* type) : PivotNode(type) { SpriteRegistry().PushBack(this); }

Sprite::~Sprite() {
  vec<Sprite*>& registry = SpriteRegistry();
  for (int i = 0; i < registry.Count(); ++i) {
    if (registry[i] == this) {
      registry.Erase(i);
      break;
    }
  }
  m_viewportCamera.Set(nullptr);
  // The texture was acquired with this sprite as its user, so the use must be given back while the
  // sprite still exists.
  ReleaseTexture();
}

// ---- properties ----------------------------------------------------------

void Sprite::SetPriorityLayer(int layer) {
  // The clamp is done on the int, before narrowing: -1 becomes layer 0, where a bare cast to
  // uint8_t would give 255.
  const int last = kPriorityLayerCount - 1;
  m_priorityLayer = static_cast<uint8_t>(layer < 0 ? 0 : (layer > last ? last : layer));
}

// The index must be 0 to 3. Anchors 0 and 1 are the low and high edge along x, 2 and 3 along y, as
// fractions of the reference size.
void Sprite::SetAnchor(int index, float value) { m_anchors[index] = Clamp01(value); }

// Start and end push each other so that start never passes end: with a range of 10 to 50, a start
// of 80 moves the end to 80 as well.
void Sprite::SetDistFadeStart(float start) {
  m_distFadeStart = start;
  if (m_distFadeEnd < start) m_distFadeEnd = start;
}

void Sprite::SetDistFadeEnd(float end) {
  m_distFadeEnd = end;
  if (m_distFadeStart > end) m_distFadeStart = end;
}

Vector Sprite::GetColorAsVector(int corner) const {
  return Vector(m_colour[corner][0], m_colour[corner][1], m_colour[corner][2]);
}

// Alpha, the fourth component, keeps its value.
void Sprite::SetColorAsVector(int corner, const Vector& rgb) {
  m_colour[corner][0] = rgb.x;
  m_colour[corner][1] = rgb.y;
  m_colour[corner][2] = rgb.z;
}

Camera* Sprite::GetViewportCamera() const { return CastToCamera(m_viewportCamera.Get()); }

// The pointer is cleared even when the texture service is already gone, so a second call does
// nothing.
void Sprite::ReleaseTexture() {
  SceneTextures* textures = GetSceneTextures();
  if (m_texture && textures) textures->Release(m_texture, this);
  m_texture = nullptr;
}

const char* Sprite::GetTexture() const {
  SceneTextures* textures = GetSceneTextures();
  return m_texture && textures ? textures->GetName(m_texture) : "";
}

void Sprite::SetTexture(const char* name) {
  SceneTextures* textures = GetSceneTextures();
  // The new texture is acquired before the old one is released, so setting the same name again
  // never leaves the texture without a user in between.
  Texture* next = name && name[0] && textures ? textures->Acquire(name, this) : nullptr;
  ReleaseTexture();
  m_texture = next;
  m_sheetId = next ? textures->GetFirstSheetId(next) : 0;
}

void Sprite::SetTextureFromSprite(Entity* entity) {
  Sprite* other = CastToSprite(entity);
  SceneTextures* textures = GetSceneTextures();
  if (!other || other == this || !textures) return;
  // Acquiring by path registers this sprite as a user of its own; copying the pointer alone would
  // leave the later Release unmatched. A source without a texture clears this one.
  Texture* next = other->m_texture ? textures->Acquire(textures->GetPath(other->m_texture), this) : nullptr;
  ReleaseTexture();
  m_texture = next;
  // The source's current sheet is taken over, where SetTexture would start at the first.
  m_sheetId = other->m_sheetId;
}

// ---- layout --------------------------------------------------------------

Vector Sprite::GetReferenceSize() const {
  // For a 2D parent this recurses, since its size depends on its own reference size; a 3D parent
  // ends the chain with its fixed size. The parent wins over the viewport camera, and that over
  // the back buffer.
  if (Sprite* parent = CastToSprite(GetTransformParent())) return parent->GetSpriteSize();
  if (Camera* camera = GetViewportCamera())
    return Vector(static_cast<float>(camera->GetViewportWidth()), static_cast<float>(camera->GetViewportHeight()), 1);
  SceneGraphicsDevice* device = GetSceneGraphicsDevice();
  if (!device) return Vector(1280, 720, 1);
  return Vector(static_cast<float>(device->GetBackBufferWidth()), static_cast<float>(device->GetBackBufferHeight()),
                1);
}

Vector Sprite::GetSpriteSize() const {
  if (Is3D()) return m_size3D;
  const Vector reference = GetReferenceSize();
  Vector size(m_relativeSize2D.x * reference.x, m_relativeSize2D.y * reference.y, m_relativeSize2D.z * reference.z);
  // Modifier 1 stretches the sprite between its anchors and ignores the relative size: anchors
  // 0.25 and 0.75 on a 1280 wide reference give 640.
  if (m_horizontalSizeModifier == 1) size.x = (m_anchors[1] - m_anchors[0]) * reference.x;
  if (m_verticalSizeModifier == 1) size.y = (m_anchors[3] - m_anchors[2]) * reference.y;
  return size;
}

// Stores the size for both modes, and for 2D also as a fraction of the reference and as anchors,
// so that either size modifier gives a matching result.
void Sprite::SetSpriteSize(const Vector& size) {
  m_size3D = size;
  const Vector reference = GetReferenceSize();
  const float relative[2] = {Ratio(size.x, reference.x), Ratio(size.y, reference.y)};
  for (int axis = 0; axis < 2; ++axis) {
    float& low = m_anchors[2 * axis];
    float& high = m_anchors[2 * axis + 1];
    high = Clamp01(low + relative[axis]);
    // A sprite that would stick out past the far edge is moved back. With low 0.8 and relative
    // size 0.4, high is clamped to 1 and low becomes 0.6. A size above the reference ends with
    // anchors 0 and 1, while the relative size keeps the full value.
    if (low + relative[axis] > 1.0f) low = Clamp01(high - relative[axis]);
  }
  m_relativeSize2D.x = relative[0];
  m_relativeSize2D.y = relative[1];
}

Vector Sprite::GetPixelOffset() const {
  const Vector reference = GetReferenceSize();
  return Vector(m_relativeOffset.x * reference.x, m_relativeOffset.y * reference.y, m_relativeOffset.z * reference.z);
}

// Only x and y are set; the relative z offset stays.
void Sprite::SetPixelOffset(const Vector& offset) {
  const Vector reference = GetReferenceSize();
  m_relativeOffset.x = Ratio(offset.x, reference.x);
  m_relativeOffset.y = Ratio(offset.y, reference.y);
}

Vector Sprite::GetPixelPosition() const {
  const Vector reference = GetReferenceSize();
  return GetPixelOffset() + Vector(m_anchors[0] * reference.x, m_anchors[2] * reference.y, 0);
}

// Maps points measured from the sprite's centre to screen pixels. Vectors are rows, so products
// apply left to right: rotate about the centre, move to the centre's place, then go through the
// nearest 2D sprite ancestor, recursively.
Matrix44 Sprite::GetScreenMatrix() const {
  Matrix44 local;
  local.MakeRotationZ(m_angle * kDegreesToRadians);
  const Vector centre = GetPixelPosition() + GetSpriteSize() * 0.5f;
  local.SetTranslation(Vector(centre.x, centre.y, 0));
  const Sprite* ancestor = nullptr;
  // Ancestors that are not sprites, and 3D sprites, are passed over.
  for (PivotNode* p = GetTransformParent(); p && !ancestor; p = p->GetTransformParent()) {
    const Sprite* sprite = CastToSprite(p);
    if (sprite && !sprite->Is3D()) ancestor = sprite;
  }
  if (!ancestor) {
    // Just the outermost sprite adds the viewport position. Its descendants get it through the
    // ancestor's matrix and would otherwise count it twice.
    if (Camera* camera = GetViewportCamera()) {
      local.m[12] += static_cast<float>(camera->GetViewportPositionX());
      local.m[13] += static_cast<float>(camera->GetViewportPositionY());
    }
    return local;
  }
  const Vector reference = GetReferenceSize();
  Matrix44 toCorner;
  // The position is measured from the reference's top left corner, but the ancestor's matrix
  // expects points from its centre. On a 200 wide parent, a child centred at 50 becomes -50.
  toCorner.MakeTranslation(-reference.x / 2, -reference.y / 2, 0);
  return local * toCorner * ancestor->GetScreenMatrix();
}

Vector Sprite::GetScreenSpacePos() const {
  const Vector size = GetSpriteSize();
  return GetScreenMatrix().TransformPoint(Vector(-size.x / 2, -size.y / 2, 0));
}

// The difference of two transformed opposite corners, not a bounding box: a 100 x 50 sprite turned
// by 180 degrees gives (-100, -50).
Vector Sprite::GetScreenSpaceSize() const {
  const Vector size = GetSpriteSize();
  const Matrix44 screen = GetScreenMatrix();
  return screen.TransformPoint(Vector(size.x / 2, size.y / 2, 0)) -
         screen.TransformPoint(Vector(-size.x / 2, -size.y / 2, 0));
}

void Sprite::GetScreenScale(float* x, float* y) {
  SceneGraphicsDevice* device = GetSceneGraphicsDevice();
  *x = device ? static_cast<float>(device->GetBackBufferWidth()) / 1280.0f : 1.0f;
  *y = device ? static_cast<float>(device->GetBackBufferHeight()) / 720.0f : 1.0f;
}

void Sprite::ComputeQuad() {
  const Vector size = GetSpriteSize();
  const float hx = size.x / 2, hy = size.y / 2;
  const Matrix44 screen = GetScreenMatrix();
  // Top left, bottom left, bottom right, top right, with y pointing down. The edge walk in HitTest
  // and the texture coordinates in Draw2D depend on this order.
  const Vector corners[4] = {Vector(-hx, -hy, 0), Vector(-hx, hy, 0), Vector(hx, hy, 0), Vector(hx, -hy, 0)};
  for (int i = 0; i < 4; ++i) {
    m_quad[i] = screen.TransformPoint(corners[i]);
    m_quad[i].z = 0;
  }
}

// Rebuilds m_quad first, so the test uses the current layout and not that of the last draw.
bool Sprite::HitTest(float x, float y) {
  ComputeQuad();
  const Vector point(x, y, 0);
  const Vector normal = Cross(m_quad[1] - m_quad[0], m_quad[2] - m_quad[0]);
  // A quad without area covers no point.
  if (normal.z == 0.0f) return false;
  for (int i = 0; i < 4; ++i) {
    const Vector edge = m_quad[(i + 1) & 3] - m_quad[i];
    // Each edge must see the point on the side the winding gives, and multiplying by normal.z
    // makes this work for either winding. For the quad (0,0), (0,10), (10,10), (10,0) normal.z is
    // -100; the point (-5,5) gives 50 at the first edge, so the product is negative and it misses.
    // A point on an edge gives 0 and counts as a hit.
    if (Cross(m_quad[i] - point, edge).z * normal.z < 0.0f) return false;
  }
  return true;
}

// ---- mouse input ---------------------------------------------------------

void Sprite::UpdateMouseInput() {
  const Mouse* mouse = Mouse::GetInstance();
  if (!mouse) return;
  int x = mouse->GetX(), y = mouse->GetY();
  // The quads are in screen pixels, so the window position has to be converted before any hit
  // test.
  if (const Gfx* gfx = Gfx::GetInstance()) gfx->WindowToScreen(&x, &y);
  alignas(EntityRef) unsigned char storage[kMouseCandidatesOnStack * sizeof(EntityRef)];
  // The candidates are copied out of the registry because a handler may create or delete sprites,
  // which would change the registry during the walk.
  vec<EntityRef> candidates;
  candidates.InitWithLocalBuffer(storage, kMouseCandidatesOnStack, kSpriteRegistryCategory);
  for (Sprite* sprite : SpriteRegistry())
    if (sprite->GetEnableMouseInput() && !sprite->Is3D() && !sprite->IsDisabled())
      candidates.PushBack(EntityRef(sprite));
  const bool clicked = mouse->IsButtonPressed(kMouseButtonLeft);
  const Keyboard* keyboard = Keyboard::GetInstance();
  // Handlers may delete sprites: each candidate is looked up again.
  for (const EntityRef& ref : candidates) {
    Sprite* sprite = static_cast<Sprite*>(ref.Get());
    if (!sprite) continue;
    // There is no early exit after a hit: overlapping sprites under the pointer each get their
    // messages.
    if (sprite->HitTest(static_cast<float>(x), static_cast<float>(y))) {
      if (!sprite->IsMouseOver()) {
        // The flag changes before the message goes out, since the handler may delete the sprite
        // and it must not be written to afterwards.
        sprite->m_flags |= 1u;
        SendSpriteMessage(sprite, "OnMouseEnter", nullptr);
      }
      // The enter handler may have deleted the sprite, so the reference is checked again before
      // the click is sent.
      if (!clicked || !ref.Get()) continue;
      ValueCell args[3] = {0, 0, 0};
      SetCellInt(&args[0], EitherKeyDown(keyboard, kShiftKeys) ? 1 : 0);
      SetCellInt(&args[1], EitherKeyDown(keyboard, kControlKeys) ? 1 : 0);
      SetCellInt(&args[2], EitherKeyDown(keyboard, kAltKeys) ? 1 : 0);
      SendSpriteMessage(sprite, "OnMouseClick(truth,truth,truth)", args);
      // Sent after the variant with modifier keys, and only if the sprite survived that handler.
      if (ref.Get()) SendSpriteMessage(sprite, "OnMouseClicked", nullptr);
    } else if (sprite->IsMouseOver()) {
      sprite->m_flags &= ~1u;
      SendSpriteMessage(sprite, "OnMouseExit", nullptr);
    }
  }
}

// ---- drawing -------------------------------------------------------------

Matrix44 Sprite::GetBillboardMatrix(const Matrix44& base) const {
  Matrix44 result = base;
  const Matrix44 camera = CameraView().GetOrthonormalInverse();
  // Row 2 of the camera's world matrix is its viewing axis, which the partly locked modes cross
  // with the axis they keep.
  const Vector c = camera.GetRow(2);
  Vector rows[3] = {base.GetRow(0), base.GetRow(1), base.GetRow(2)};
  switch (m_axisAlign3d) {
    // Mode 0 takes over all camera axes, so nothing of the sprite's own orientation remains.
    case 0:
      for (int r = 0; r < 3; ++r) rows[r] = camera.GetRow(r);
      break;
    // Mode 1 keeps the sprite's x axis and turns about it; mode 2 does the same with the y axis.
    case 1:
      rows[1] = Cross(c, rows[0]).GetNormalized();
      rows[2] = Cross(rows[0], rows[1]);
      break;
    case 2:
      rows[0] = Cross(rows[1], c).GetNormalized();
      rows[2] = Cross(rows[0], rows[1]);
      break;
    // Mode 3 stands the quad up along the sprite's own z axis and turns about that.
    case 3:
      rows[1] = base.GetRow(2);
      rows[0] = Cross(rows[1], c).GetNormalized();
      rows[2] = Cross(rows[0], rows[1]);
      break;
    default:
      break;
  }
  for (int r = 0; r < 3; ++r) {
    result.m[4 * r] = rows[r].x;
    result.m[4 * r + 1] = rows[r].y;
    result.m[4 * r + 2] = rows[r].z;
  }
  return result;
}

// 2D sprites, and those whose fade end is 0 or less, keep their plain opacity.
float Sprite::GetFadedOpacity(const Vector& cameraPosition) const {
  if (!Is3D() || m_distFadeEnd <= 0.0f) return m_opacity;
  const float d = Sqrt((GetWorldPos() - cameraPosition).LengthSquared());
  // An empty range fades nothing up to its start and hides beyond it.
  if (m_distFadeEnd <= m_distFadeStart) return d > m_distFadeStart ? 0.0f : m_opacity;
  const float clamped = d < m_distFadeStart ? m_distFadeStart : (d > m_distFadeEnd ? m_distFadeEnd : d);
  // Linear from full at the start to none at the end: with a range of 10 to 30, distance 15 leaves
  // 1 - 5 / 20 = 0.75 of the opacity.
  return m_opacity * (1.0f - (clamped - m_distFadeStart) / (m_distFadeEnd - m_distFadeStart));
}

// The factor Draw3D applies to the quad's size; modes other than 1 and 2 leave the size alone. In
// both modes g is a divisor of the distance: the larger g is, the smaller the sprite appears.
float Sprite::GetConstantSizeScale(float d, float fovDegrees, int bufferWidth) const {
  if (m_constantSizeMode != 1 && m_constantSizeMode != 2) return 1.0f;
  const float nearD = m_constSizeNear, farD = m_constSizeFar;
  float g;
  if (m_constantSizeMode == 2) {
    // Mode 2 grows the sprite with distance inside the range and holds the factor beyond it. With
    // near 10 and far 40, distance 5 gives 1, distance 20 gives 2, and distance 80 gives g = 20
    // and so 4.
    if (nearD < d && d < farD) g = nearD;
    else if (nearD > d) g = d;
    else g = farD != 0.0f ? nearD * d / farD : nearD;
    return g != 0.0f ? d / g : 1.0f;
  }
  // A zero shrink would divide by zero: it stands for 1 percent.
  const float shrink = m_constSizeFarShrink != 0.0f ? m_constSizeFarShrink : 1.0f;
  // The shrink is a percentage of the near size: 50 gives k = 2, so g doubles at the far end and
  // the sprite appears half as large.
  const float k = 100.0f / shrink;
  if (nearD < d && d < farD) {
    // e runs from -1 at near to 1 at far. The cubic below turns it into a weight from 0 to 1 that
    // is flat at both ends, so the shrinking starts and stops without a jump in speed. Halfway e
    // is 0 and the weight 0.5; with k = 2, g is then 1.5 times near.
    const float e = 2.0f * ((d - nearD) / (farD - nearD) - 0.5f);
    const float f = nearD + (farD - nearD) * (3.0f * e - e * e * e + 2.0f) / 4.0f;
    g = nearD * ((f - nearD) * (k - 1.0f) / (farD - nearD) + 1.0f);
  } else if (d < nearD) {
    g = nearD;
  } else {
    g = nearD * k;
  }
  // A near distance of 0 makes g 0; that, like a missing back buffer, gives scale 0 and a quad
  // without area.
  if (g == 0.0f || bufferWidth <= 0) return 0.0f;
  // Twice d * Tan(fov / 2) / bufferWidth is the world width of one pixel at distance d, if the
  // field of view spans the width. One unit of sprite size thus covers near / g pixels, which is 1
  // when closer than near.
  return nearD * (d / g * Tan(fovDegrees * kDegreesToRadians / 2.0f)) / static_cast<float>(bufferWidth) * 2.0f;
}

// Sheet id 0 means no sheet. An id the texture no longer knows is replaced by its first sheet and
// stored, which is why this method is not const.
Entity* Sprite::GetTextureSheet() {
  SceneTextures* textures = GetSceneTextures();
  if (!m_texture || m_sheetId == 0 || !textures) return nullptr;
  if (Entity* sheet = textures->FindSheetById(m_texture, m_sheetId)) return sheet;
  m_sheetId = textures->GetFirstSheetId(m_texture);
  return m_sheetId ? textures->FindSheetById(m_texture, m_sheetId) : nullptr;
}

// Kept squared, which is enough for comparing distances and saves the root. It goes stale once the
// sprite or camera moves.
void Sprite::UpdateCameraDistance(const Vector& cameraPosition) {
  m_cameraDistanceSquared = (GetWorldPos() - cameraPosition).LengthSquared();
}

void Sprite::BeginSpritePass() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  // Restoring must come first, as it would undo the states set below.
  gfx->RestoreRenderStates();
  gfx->GetFixedFunctionState().SetWorldMatrix(Matrix44::Identity());
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaBlendEnable(true);
  state.SetSamplerWrapU(0, true);
  state.SetSamplerWrapV(0, true);
  gfx->MarkDirty();
}

bool Sprite::IsShownThisFrame() const {
  if (!IsEnabledInHierarchy() || !m_texture) return false;
  SceneServices* scene = GetCurrentScene();
  // 3D sprites ignore the play mode. A 2D sprite is left out only when a scene exists, is stopped
  // and the HUD is not asked for.
  return Is3D() || !scene || scene->GetPlayMode() != kSpritePlayModeStopped || SpriteShowHud();
}

void Sprite::Draw() {
  if (!IsShownThisFrame()) return;
  Gfx* gfx = Gfx::GetInstance();
  // Opacity is settled before any device state is touched, so a fully faded sprite costs no state
  // changes.
  const float opacity = GetFadedOpacity(CameraPosition());
  if (!gfx || opacity == 0.0f) return;
  Entity* sheet = GetTextureSheet();
  SheetDrawValues values;
  SceneTextures* textures = GetSceneTextures();
  if (sheet && textures) textures->GetSheetDrawValues(sheet, &values);
  // The pass's camera: restoring the states below resets the matrices.
  const Matrix44 view = gfx->GetFixedFunctionState().view, projection = gfx->GetFixedFunctionState().projection;
  SetDrawStates(sheet);
  // Has to follow SetDrawStates, whose restore would wipe the blend factors. Sheets of other
  // render types keep the restored blending.
  if (values.renderType == kSheetRenderTypeSprite) SetSheetBlend(gfx->GetPendingState(), values);
  GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
  fixed.SetUseFixedFunctionVS(true);
  fixed.SetUseFixedFunctionPS(true);
  fixed.SetViewMatrix(view);
  fixed.SetProjectionMatrix(projection);
  gfx->MarkDirty();
  if (Is3D()) {
    gfx->GetPendingState().SetDepthMode(2);
    Draw3D(values, opacity);
  } else {
    gfx->GetPendingState().SetDepthMode(1);
    Draw2D(values);
  }
}

void Sprite::SetDrawStates(Entity* sheet) {
  Gfx* gfx = Gfx::GetInstance();
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.SetAlphaBlendEnable(true);
  state.SetCullMode(DeviceCullMode(m_cullMode));
  SceneTextures* textures = GetSceneTextures();
  // Without a sheet the sampler is cleared, so no texture of an earlier draw shows through.
  state.samplers[0].texture =
      sheet && textures ? static_cast<TextureBuffer*>(textures->GetSheetTextureBuffer(sheet, 0)) : nullptr;
  state.SetSamplerWrapU(0, !GetClampTextureU());
  state.SetSamplerWrapV(0, !GetClampTextureV());
}

void Sprite::VertexColour(int vertex, float opacity, float out[4]) const {
  // Colours are stored one corner ahead of the vertices: colour 0 belongs to the top right, vertex
  // 3, and colour 1 to the top left, vertex 0. Opacity scales alpha alone.
  const float* c = m_colour[(vertex + 1) & 3];
  out[0] = c[0];
  out[1] = c[1];
  out[2] = c[2];
  out[3] = c[3] * opacity;
}

void Sprite::VertexUV(int vertex, const SheetDrawValues& sheet, float out[2]) const {
  // Unlike the colours, texture coordinates use the same corner order as the quad.
  out[0] = m_uv[vertex][0] + sheet.uvOffset[0];
  out[1] = m_uv[vertex][1] + sheet.uvOffset[1];
}

void Sprite::Draw2D(const SheetDrawValues& sheet) {
  Gfx* gfx = Gfx::GetInstance();
  // The alpha threshold shrinks with the opacity, as the vertex alpha does: 128 at opacity 0.5
  // becomes 64. With a fixed threshold a fading sprite would lose its pixels to the alpha test too
  // early.
  gfx->GetPendingState().SetAlphaRef(static_cast<int>(m_opacity * static_cast<float>(sheet.alphaThreshold)));
  ComputeQuad();
  float p[4][2], uv[4][2], colour[4][4];
  for (int k = 0; k < 4; ++k) {
    p[k][0] = m_quad[k].x;
    p[k][1] = m_quad[k].y;
    VertexUV(k, sheet, uv[k]);
    VertexColour(k, m_opacity, colour[k]);
  }
  gfx->DrawQuad2D(p[0], uv[0], colour[0], p[1], uv[1], colour[1], p[2], uv[2], colour[2], p[3], uv[3], colour[3]);
}

void Sprite::Draw3D(const SheetDrawValues& sheet, float opacity) {
  Gfx* gfx = Gfx::GetInstance();
  SceneRenderer* renderer = GetSceneRenderer();
  const Matrix44 cameraWorld = CameraView().GetOrthonormalInverse();
  const Vector eye = cameraWorld.GetTranslation();
  // Measured from the sprite's real position, before an infinitely distant sprite is moved below.
  const float d = Sqrt((GetWorldPos() - eye).LengthSquared());
  SceneGraphicsDevice* device = GetSceneGraphicsDevice();
  const float s = GetConstantSizeScale(d, renderer ? renderer->GetFieldOfView() : 0.0f,
                                       device ? device->GetBackBufferWidth() : 0);
  Matrix44 base = GetWorldMatrix();
  // The sprite is set along its own z axis from the eye, so it moves with the camera and only its
  // direction matters.
  if (m_infiniteDistance) base.SetTranslation(eye + base.GetRow(2) * kInfiniteDistance);
  // The billboard keeps the translation it is given, so the move above has to come first.
  gfx->GetFixedFunctionState().SetWorldMatrix(GetBillboardMatrix(base));
  gfx->GetPendingState().SetAlphaRef(static_cast<int>(opacity * static_cast<float>(sheet.alphaThreshold)));
  const Vector size = GetSpriteSize();
  const float hx = size.x * s / 2, hy = size.y * s / 2;
  // Mode 1 stands the quad on its origin instead of centring it: a scaled height of 10 spans 0 to
  // 10, not -5 to 5. The spin below then turns it about the middle of its bottom edge.
  const float top = m_constantSizeMode == 1 ? 2 * hy : hy, bottom = m_constantSizeMode == 1 ? 0.0f : -hy;
  Matrix44 spin;
  spin.MakeRotationZ(m_angle * kDegreesToRadians);
  // The same corner order as in ComputeQuad, so colours and texture coordinates match, but here y
  // points up.
  const Vector corners[4] = {spin.TransformPoint(Vector(-hx, top, 0)), spin.TransformPoint(Vector(-hx, bottom, 0)),
                             spin.TransformPoint(Vector(hx, bottom, 0)), spin.TransformPoint(Vector(hx, top, 0))};
  float uv[4][2], colour[4][4];
  for (int k = 0; k < 4; ++k) {
    VertexUV(k, sheet, uv[k]);
    VertexColour(k, opacity, colour[k]);
  }
  gfx->DrawQuad3D(corners[0], uv[0], colour[0], corners[1], uv[1], colour[1], corners[2], uv[2], colour[2],
                  corners[3], uv[3], colour[3]);
}
