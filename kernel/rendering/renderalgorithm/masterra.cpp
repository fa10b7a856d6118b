/*
 * Owns the shared render targets and shadow maps and runs the frame over them. Prepare finds the
 * active effect and readies the current pipe and the overlays; Render then finishes skinning and
 * cloth, lets the pipe draw, resolves the scene in entry 2, post-processes it and draws the
 * overlays. The constructor puts entries 2 and 0 into the bottom state record, and the destructor
 * takes them out before deleting them. RenderView turns a camera into matrices and view
 * rectangles, and free functions create and destroy the master and hand out the light-volume
 * meshes.
 */
#include "kernel/rendering/renderalgorithm/masterra.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/assetref.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/renderalgorithm/graphics2dra.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/memory/memorymanager.h"

MasterRA* MasterRA::s_instance = nullptr;

namespace {

const int kPostProcessEffect = 8;
const float kMasterEventColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kMasterBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};

// Not owned: nothing here deletes it, so whoever installs a source must take it out again before
// the source goes.
RenderOptionsSource* g_renderOptions = nullptr;

// The unit light-volume models the light-layer effect draws.
const char* const kLightVolumePaths[3] = {"/Helpers/unitsphere.model", "/Helpers/unit_cone.model",
                                          "/Helpers/unit_box.model"};
AssetRef<ModelRes> g_lightVolumes[3];
MeshBuffer* g_lightVolumeStandIns[3] = {nullptr, nullptr, nullptr};

// renderOptions_reflections for the sheets' effective reflection type.
int ReadReflectionsOption() {
  // Handed to the texture sheets as a plain function, so it reads the options source on each call;
  // without a source the answer is 1.
  RenderOptionsSource* options = GetRenderOptionsSource();
  return options ? options->GetReflections() : 1;
}

// Screen / 4 + 7, rounded down to a multiple of 8.
int QuarterSide(int side) { return (side / 4 + 7) & ~7; }

}  // namespace

RenderOptionsSource* GetRenderOptionsSource() { return g_renderOptions; }

// Returns the source it replaces, so that a caller can put the earlier one back.
RenderOptionsSource* SetRenderOptionsSource(RenderOptionsSource* source) {
  RenderOptionsSource* previous = g_renderOptions;
  g_renderOptions = source;
  return previous;
}

// ---------------------------------------------------------------- RenderView

RenderView::RenderView()
    : eye(0, 0, 0, 1), viewDirection(0, 0, 1, 0), nearClip(0.0f), shadowFocus(0, 0, 0, 1), viewportIndex(0) {
  // The rectangle is x, y, width and height as fractions of the target; the default covers all of
  // it.
  viewportRect[0] = viewportRect[1] = 0.0f;
  viewportRect[2] = viewportRect[3] = 1.0f;
}

// Both setters rebuild viewProjection, which keeps it in step with its two factors. Code that
// writes viewMatrix directly must call one of them afterwards, as SetFromCamera does. The order
// view times projection is that of row vectors.
void RenderView::SetProjection(const Matrix44& m) {
  projection = m;
  viewProjection = viewMatrix * projection;
}

void RenderView::SetView(const Matrix44& m) {
  viewMatrix = m;
  viewProjection = viewMatrix * projection;
}

// Copies everything the view needs from the camera, so later camera changes do not show until the
// next call. A null camera leaves the view as it was. The projection is updated first, before the
// clip planes, aspect ratio and frustum are read.
void RenderView::SetFromCamera(Camera* camera) {
  if (!camera) return;
  camera->UpdateProjection();
  const Matrix44& world = camera->GetWorldMatrix();
  eye = Vector4(world.GetTranslation(), 1.0f);
  viewDirection = Vector4(world.GetRow(2), 0.0f);
  nearClip = camera->GetNearClip();
  const float* fractions = camera->GetViewportFractions();
  for (int i = 0; i < 4; ++i) viewportRect[i] = fractions[i];
  // Written without SetView because SetProjection just below forms the product with this new view
  // matrix.
  viewMatrix = world.GetOrthonormalInverse();
  SetProjection(MatrixPerspectiveFovLH(camera->GetFOVVertical(), nearClip, camera->GetFarClip(),
                                       camera->GetAspectRatio()));
  frustum = camera->GetFrustum();
  // Shadows centre on the camera's point of interest, or on the camera itself when there is none
  // or it is no PivotNode.
  PivotNode* focus = CastToPivotNode(camera->GetShadowPointOfInterest());
  shadowFocus = Vector4(focus ? focus->GetWorldPos() : camera->GetWorldPos(), 1.0f);
  if (Gfx* gfx = Gfx::GetInstance()) {
    gfx->GetFixedFunctionState().SetViewMatrix(viewMatrix);
    gfx->GetFixedFunctionState().SetProjectionMatrix(projection);
  }
}

namespace {

// A fraction of a side in whole pixels within [0, side]; a value that is no
// number counts as 0.
int32_t PixelsWithin(float fraction, int32_t side) {
  const float pixels = std::floor(fraction * static_cast<float>(side));
  // The test is negated because comparisons with NaN are false: this way NaN returns 0 instead of
  // reaching the integer cast.
  if (!(pixels > 0.0f)) return 0;
  // Compared as floats before the cast, since converting a float too large for int32_t is
  // undefined.
  return pixels >= static_cast<float>(side) ? side : static_cast<int32_t>(pixels);
}

}  // namespace

// Clipped to the target: a view rectangle scripts set beyond it (or to no
// number) must not become a draw of unbounded size.
GfxViewport RenderView::ToPixelRect(int width, int height) const {
  const int32_t w = width > 0 ? width : 0, h = height > 0 ? height : 0;
  GfxViewport out;
  out.x = PixelsWithin(viewportRect[0], w);
  out.y = PixelsWithin(viewportRect[1], h);
  // x is already within [0, w], so w - x cannot be negative. For example, x 0.5 and width 0.75 on
  // a target 1280 wide give x 640 and min(960, 640) = 640 pixels, ending at the right edge.
  out.width = std::min(PixelsWithin(viewportRect[2], w), w - out.x);
  out.height = std::min(PixelsWithin(viewportRect[3], h), h - out.y);
  return out;
}

Vector4 RenderView::ToTextureRect(int sourceWidth, int sourceHeight, int referenceWidth, int referenceHeight) const {
  // Rescales the fractions from the reference size to a texture of another size, keeping the x, y,
  // width, height form. With a 960 wide reference in a 1024 wide texture sx is 0.9375, so a view
  // width of 0.5 becomes 0.46875. The source sides must not be 0.
  const float sx = static_cast<float>(referenceWidth) / static_cast<float>(sourceWidth);
  const float sy = static_cast<float>(referenceHeight) / static_cast<float>(sourceHeight);
  return Vector4(viewportRect[0] * sx, viewportRect[1] * sy, viewportRect[2] * sx, viewportRect[3] * sy);
}

Vector4 RenderView::ToTexelRect(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight) const {
  const float sw = static_cast<float>(sourceWidth), sh = static_cast<float>(sourceHeight);
  const float rx = static_cast<float>(destinationWidth) / sw, ry = static_cast<float>(destinationHeight) / sh;
  const float x = viewportRect[0], y = viewportRect[1], w = viewportRect[2], h = viewportRect[3];
  // Gives left, top, right and bottom edges, not a size, each pulled in by one source texel so
  // that filtering at the border stays inside the view. A full view with source and destination
  // both 512 wide runs from 1/512 to 511/512.
  return Vector4(rx * x + 1.0f / sw, ry * y + 1.0f / sh, rx * (x + w) - 1.0f / sw, ry * (y + h) - 1.0f / sh);
}

// ---------------------------------------------------------------- MasterRA

MasterRA::MasterRA(int shadowMode, bool useScaledBuffers)
    : m_targets(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_shadowMaps(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_pipes(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_overlays(kMemoryCategory, ALLOCATOR_DEFAULT),
      m_shadowMode(shadowMode),
      m_useScaledBuffers(useScaledBuffers) {
  s_instance = this;
  const RenderTargetEntry none = {nullptr, nullptr};
  // The table has its full length even without a device, so entry indices stay valid and the
  // entries are simply null.
  m_targets.Resize(kTargetCount, none);
  Gfx* gfx = Gfx::GetInstance();
  if (gfx) {
    CreateTargets();
    CreateShadowMaps();
    gfx->AddAfterResetCallback(OnDeviceReset);
    // The order matters: GetCurrentPipe falls back to pipe 0, so the deferred pipe is the default
    // where shader model 3 is there. With shader model 2 alone the list starts with the simple
    // pipe, and the same option index then means another pipe.
    if (gfx->GetVertexShaderMajor() >= 3 && gfx->GetPixelShaderMajor() >= 3)
      if (RenderPipe* pipe = GetDeferredRA()) m_pipes.PushBack(pipe);
    if (gfx->GetVertexShaderMajor() >= 2 && gfx->GetPixelShaderMajor() >= 2)
      if (RenderPipe* pipe = GetSimple3DRA()) m_pipes.PushBack(pipe);
  }
  if (RenderEffectManager* manager = RenderEffectManager::GetInstance()) manager->UpdateAll();
  CreateDefaultLight();
  if (gfx) {
    // The bottom render-state record: what every restore starts from.
    GfxRenderState& base = gfx->GetStateStack()[0];
    base.renderTargets[0] = m_targets[2].surface;
    base.depthStencil = m_targets[0].surface;
    base.SetDepthMode(0);
    gfx->RestoreRenderStates();
    gfx->ApplyStates(false);
  }
  m_bloomDone = 0;
}

MasterRA::~MasterRA() {
  Gfx* gfx = Gfx::GetInstance();
  if (gfx) {
    // Nothing may keep restoring to targets that go now.
    GfxRenderState& base = gfx->GetStateStack()[0];
    base.renderTargets[0] = nullptr;
    base.depthStencil = nullptr;
    gfx->RestoreRenderStates();
  }
  // An entry with a texture got its surface from that texture, so only the texture is deleted. A
  // bare surface, as the depth entries have when depth textures cannot be read, is deleted itself.
  for (RenderTargetEntry& entry : m_targets) {
    if (entry.texture)
      delete entry.texture;
    else
      delete entry.surface;
  }
  // depthSurface comes from the depth texture and is not deleted separately. The pipes and
  // overlays are not deleted here either.
  for (ShadowMapRecord& record : m_shadowMaps) {
    delete record.depth;
    delete record.colour;
  }
  if (m_defaultLight) DeleteEntity(m_defaultLight);
  if (s_instance == this) s_instance = nullptr;
}

void MasterRA::GetScaledSize(int* width, int* height) const {
  Gfx* gfx = Gfx::GetInstance();
  *width = gfx->GetResolutionWidth();
  *height = gfx->GetResolutionHeight();
  // Integer halving drops the odd pixel: 1365 becomes 682. This and GetQuarterSize need a Gfx
  // instance.
  if (m_useScaledBuffers) {
    *width /= 2;
    *height /= 2;
  }
}

// For 1920 x 1080 this gives 480 x 272: 1080 / 4 is 270, plus 7 is 277, rounded down to 272.
void MasterRA::GetQuarterSize(int* width, int* height) const {
  Gfx* gfx = Gfx::GetInstance();
  *width = QuarterSide(gfx->GetResolutionWidth());
  *height = QuarterSide(gfx->GetResolutionHeight());
}

// Sets only the texture. The entry's surface stays null until the loops at the end of
// CreateTargets fill it in.
void MasterRA::CreateColourTarget(int entry, int width, int height, int format) {
  m_targets[entry].texture =
      Gfx::GetInstance()->CreateTexture(0, width, height, format, TEXKIND_RENDER_TARGET, TEXDIM_2D);
}

void MasterRA::CreateTargets() {
  Gfx* gfx = Gfx::GetInstance();
  const int sw = gfx->GetResolutionWidth(), sh = gfx->GetResolutionHeight();
  int scaledW, scaledH, quarterW, quarterH;
  GetScaledSize(&scaledW, &scaledH);
  GetQuarterSize(&quarterW, &quarterH);
  // Depth is a texture where shaders can read it, otherwise a plain surface. ResizeTargets and the
  // destructor tell the two cases apart by whether the entry has a texture.
  if (gfx->ReadsDepthTextures()) {
    m_targets[0].texture = gfx->CreateTexture(0, sw, sh, GFX_TEXFMT_D24S8, TEXKIND_DEPTH_STENCIL, TEXDIM_2D);
    if (m_useScaledBuffers)
      m_targets[1].texture = gfx->CreateTexture(0, scaledW, scaledH, GFX_TEXFMT_D24S8, TEXKIND_DEPTH_STENCIL, TEXDIM_2D);
  } else {
    m_targets[0].surface = gfx->CreateDepthStencilSurface(sw, sh, D3DFMT_D24S8);
    if (m_useScaledBuffers) m_targets[1].surface = gfx->CreateDepthStencilSurface(scaledW, scaledH, D3DFMT_D24S8);
  }
  CreateColourTarget(2, sw, sh, GFX_TEXFMT_ARGB8);
  CreateColourTarget(4, sw, sh, GFX_TEXFMT_ARGB8);
  CreateColourTarget(5, sw, sh, GFX_TEXFMT_ARGB8);
  // Scaled bloom and scaled depth draw into 6 and 15 whenever scaled
  // buffers are on, so they are made then as well as for stencil shadows.
  if (m_shadowMode == SHADOWMODE_STENCIL || m_useScaledBuffers) {
    CreateColourTarget(6, scaledW, scaledH, GFX_TEXFMT_ARGB8);
    CreateColourTarget(15, scaledW, scaledH, GFX_TEXFMT_ARGB8);
  }
  // The reflection and refraction passes draw with the screen's depth,
  // depth information and light buffers: on a screen smaller than their
  // fixed sizes the targets take the screen's sides, which those cover.
  const int refractionW = std::min(m_refractionSize[0], sw), refractionH = std::min(m_refractionSize[1], sh);
  CreateColourTarget(7, refractionW, refractionH, GFX_TEXFMT_ARGB8);
  CreateColourTarget(8, refractionW, refractionH, GFX_TEXFMT_R32F);
  CreateColourTarget(9, std::min(m_reflectionSize[0], sw), std::min(m_reflectionSize[1], sh), GFX_TEXFMT_ARGB8);
  CreateColourTarget(3, sw, sh, GFX_TEXFMT_R32F);
  CreateColourTarget(10, sw, sh, GFX_TEXFMT_ARGB8);
  for (int entry = 11; entry <= 14; ++entry) CreateColourTarget(entry, quarterW, quarterH, GFX_TEXFMT_ARGB8);
  for (int entry = 16; entry <= 18; ++entry) CreateColourTarget(entry, m_blurSizeA[0], m_blurSizeA[1], GFX_TEXFMT_ARGB8);
  for (int entry = 19; entry <= 20; ++entry) CreateColourTarget(entry, m_blurSizeB[0], m_blurSizeB[1], GFX_TEXFMT_ARGB8);
  for (RenderTargetEntry& entry : m_targets)
    if (entry.texture) entry.texture->RecreateDeviceTexture();
  // Runs after the loop that makes the device textures, as the surfaces are taken from those.
  // ResizeTargets changes sizes only and does not fetch these pointers again.
  for (RenderTargetEntry& entry : m_targets)
    if (entry.texture) entry.surface = entry.texture->GetSurface();
}

void MasterRA::CreateShadowMaps() {
  Gfx* gfx = Gfx::GetInstance();
  // When either condition fails m_shadowMaps stays empty, so readers must go by its count and not
  // by kShadowMapCount.
  if (!gfx->SupportsD24S8Textures() || m_shadowMode != SHADOWMODE_MAPS) return;
  // Raising kShadowMapCount needs a size here too: an element without an initialiser is 0.
  const int sizes[kShadowMapCount] = {2048, 512, 512, 512};
  for (int i = 0; i < kShadowMapCount; ++i) {
    const int size = sizes[i];
    ShadowMapRecord record;
    record.depth = gfx->CreateTexture(0, size, size, GFX_TEXFMT_D24S8, TEXKIND_DEPTH_STENCIL, TEXDIM_2D);
    record.depth->RecreateDeviceTexture();
    record.depthSurface = record.depth->GetSurface();
    record.colour = gfx->CreateTexture(0, size, size, GFX_TEXFMT_ARGB8, TEXKIND_RENDER_TARGET, TEXDIM_2D);
    record.colour->RecreateDeviceTexture();
    const float s = static_cast<float>(size);
    Matrix44& t = record.texMatrix;
    // Maps clip space to texture space: x from [-1, 1] to [0, 1], y the same but flipped because
    // texture rows run downwards. The extra 0.5 / s is the half-texel shift Direct3D 9 needs to
    // line pixels up with texels. For the 2048 map the offset is 0.5 + 0.5 / 2048 = 0.500244, so x
    // = -1 lands on 0.000244, the middle of the first texel.
    t.MakeIdentity();
    t.At(0, 0) = 0.5f;
    t.At(1, 1) = -0.5f;
    t.At(3, 0) = 0.5f + 0.5f / s;
    t.At(3, 1) = 0.5f + 0.5f / s;
    m_shadowMaps.PushBack(record);
  }
}

// A directional light that is always in the light list, so a list of one
// light is a scene without lights of its own.
void MasterRA::CreateDefaultLight() {
  if (!Light::s_type) return;
  m_defaultLight = static_cast<Light*>(Light::s_type->CreateInstance(0));
  if (!m_defaultLight) return;
  m_defaultLight->SetLightTypeAsInt(3);
  m_defaultLight->SetColor(Vector4(1.0f, 1.0f, 1.0f, 1.0f));
  m_defaultLight->GetTransform().SetLocalPosAndOrient(
      Vector(0.0f, 0.0f, 0.0f), Quat(-0.321161f, -0.373497f, -0.139645f, 0.858985f),
      TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  m_defaultLight->m_causeShadows = 1;
  m_defaultLight->SetRange(50.0f);
  m_defaultLight->SetEnabled(false);
}

// Brings the screen-dependent targets to the current resolution after a device reset. Entries 7 to
// 9 and 16 to 20 are not touched and keep the sizes CreateTargets gave them.
void MasterRA::ResizeTargets() {
  Gfx* gfx = Gfx::GetInstance();
  const int sw = gfx->GetResolutionWidth(), sh = gfx->GetResolutionHeight();
  int scaledW, scaledH, quarterW, quarterH;
  GetScaledSize(&scaledW, &scaledH);
  GetQuarterSize(&quarterW, &quarterH);
  for (int entry : {2, 10, 3, 4, 5})
    if (m_targets[entry].texture) m_targets[entry].texture->SetSize(sw, sh);
  for (int entry = 11; entry <= 14; ++entry)
    if (m_targets[entry].texture) m_targets[entry].texture->SetSize(quarterW, quarterH);
  // These two exist only with stencil shadows or scaled buffers, hence the null check.
  for (int entry : {6, 15})
    if (m_targets[entry].texture) m_targets[entry].texture->SetSize(scaledW, scaledH);
  // The depth surface must cover every target drawn with it: each side at
  // least the screen's, and never below 512 x 256.
  const int depthW = sw < 512 ? 512 : sw;
  const int depthH = sw < 512 ? (sh > 256 ? sh : 256) : sh;
  // With depth textures the surface belongs to the texture, so only the texture is resized; bare
  // surfaces are resized directly. Entry 1 is there only with scaled buffers.
  if (m_targets[0].texture) {
    m_targets[0].texture->SetSize(depthW, depthH);
    if (m_targets[1].texture) m_targets[1].texture->SetSize(scaledW, scaledH);
  } else {
    if (m_targets[0].surface) m_targets[0].surface->SetSize(depthW, depthH);
    if (m_targets[1].surface) m_targets[1].surface->SetSize(scaledW, scaledH);
  }
}

// The destructor does not unregister this callback; a reset after it finds s_instance null and
// does nothing.
void MasterRA::OnDeviceReset() {
  if (s_instance && Gfx::GetInstance()) s_instance->ResizeTargets();
}

RenderPipe* MasterRA::GetCurrentPipe() const {
  if (m_pipes.Count() == 0) return nullptr;
  // Without an options source, or with an index outside the list, pipe 0 is used: with two pipes
  // both -1 and 2 give the first. The option is read on each call, so it should not change between
  // the Prepare and the Render of a frame.
  const int index = g_renderOptions ? g_renderOptions->GetRenderPipe() : 0;
  return m_pipes[index >= 0 && index < m_pipes.Count() ? index : 0];
}

Str& MasterRA::GetStatisticsText(Str& out) {
  RenderPipe* pipe = GetCurrentPipe();
  if (pipe) return pipe->GetStatisticsText(out);
  out = "";
  return out;
}

// The active effect is looked up before the movie test, so m_gfxEffect is current even in frames
// where a movie keeps the pipe and the overlays from preparing.
void MasterRA::Prepare() {
  GfxEffectSource* source = GetGfxEffectSource();
  m_gfxEffect = source ? source->FindActive() : nullptr;
  SceneMovie* movie = GetSceneMovie();
  if (movie && movie->IsActive()) return;
  if (RenderPipe* pipe = GetCurrentPipe()) pipe->Prepare();
  for (RenderAlgorithm* overlay : m_overlays) overlay->Prepare();
}

void MasterRA::Render() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  // Cleared before the pipe runs, so that a value left by the last frame does not count for this
  // one.
  m_bloomDone = 0;
  // Cloth is drawn in the frame whose Prepare started it.
  Physics::PhysicsSystem* physics = Physics::PhysicsSystem::Get();
  if (physics && physics->IsRunning(1)) physics->TakeResults(1);
  // The characters are skinned from this frame's poses and cloth; the
  // frame's skinning and cloth jobs end here.
  if (CharacterRenderPasses* characters = GetCharacterRenderPasses()) {
    characters->SkinAllCharacters();
    characters->UpdateAllCharacterBounds();
  }
  WaitForClothJobs();
  MeshBuffer::FinishPendingSkinJobs();
  RenderPipe* pipe = GetCurrentPipe();
  gfx->BeginEvent("Main 3D content", kMasterEventColour);
  if (pipe) pipe->Render();
  gfx->EndEvent();
  WaitForClothShadowJobs();
  if (Graphics2DRA* overlay = Graphics2DRA::GetInstance()) overlay->DrawPrePostLayers();
  // Comes after the pre-post-processing sprites, which would otherwise be missing from the picture
  // that is post-processed.
  gfx->ResolveToTexture(m_targets[2].texture, 0, kMasterBlack, false);
  RunPostProcessing();
  for (RenderAlgorithm* overlay : m_overlays) overlay->Render();
  // The debug drawing goes to the back buffer, on top of the finished picture. The pending state
  // is saved by hand and put back below, so the push and the erase must stay paired.
  gfx->GetStateStack().PushBack(gfx->GetPendingState());
  gfx->GetPendingState().renderTargets[0] = nullptr;
  gfx->MarkDirty();
  if (pipe) pipe->DrawDebugVisualisation();
  gfx->GetPendingState() = gfx->GetStateStack().Back();
  gfx->GetStateStack().Erase(gfx->GetStateStack().Count() - 1);
  gfx->MarkDirty();
}

// Stands in for Render when the picture comes from a movie. It finds the active effect itself, so
// it does not rely on Prepare, and leaves the pending state with no target, depth or viewport set.
void MasterRA::PostProcessMovieFrame() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxEffectSource* source = GetGfxEffectSource();
  m_gfxEffect = source ? source->FindActive() : nullptr;
  // No pipe ran: no material bloom of this frame.
  m_bloomDone = 0;
  // Selects the back buffer and applies that before the resolve, which puts the frame into entry
  // 2's texture, where Render puts the scene.
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = nullptr;
  state.depthStencil = nullptr;
  state.viewport = nullptr;
  gfx->MarkDirty();
  gfx->ApplyStates(false);
  gfx->ResolveToTexture(m_targets[2].texture, 0, nullptr, false);
  RunPostProcessing();
}

// Both callers have checked that there is a Gfx, and both have resolved entry 2 beforehand. The
// pending state is saved at the start and restored at the end, so fill mode and viewport changes
// do not leak out.
void MasterRA::RunPostProcessing() {
  Gfx* gfx = Gfx::GetInstance();
  gfx->BeginEvent("PostProcessing", kMasterEventColour);
  gfx->GetStateStack().PushBack(gfx->GetPendingState());
  gfx->GetPendingState().SetFillMode(1);
  Camera* camera = CastToCamera(m_camera);
  if (camera && camera->GetUseViewport()) {
    // Kept in a member because the render state stores only a pointer to the viewport; a local
    // would be gone while the state could still refer to it.
    m_cameraViewport = {camera->GetViewportPositionX(), camera->GetViewportPositionY(), camera->GetViewportWidth(),
                        camera->GetViewportHeight()};
    gfx->GetPendingState().viewport = &m_cameraViewport;
  } else {
    gfx->GetPendingState().viewport = nullptr;
  }
  gfx->MarkDirty();
  gfx->ApplyStates(false);
  RenderEffectManager* manager = RenderEffectManager::GetInstance();
  // If the effect is not in the table nothing is drawn, but the state below is still restored.
  if (RenderEffect* post = manager ? manager->GetEffect(kPostProcessEffect) : nullptr) {
    post->Setup();
    post->Begin(0);
    post->End();
  }
  gfx->GetPendingState() = gfx->GetStateStack().Back();
  gfx->GetStateStack().Erase(gfx->GetStateStack().Count() - 1);
  gfx->MarkDirty();
  gfx->EndEvent();
}

// Ignores an index outside the table and an entry without a surface. The pending state is not
// restored: the cleared entry stays target 0, without depth or viewport, so the caller must set up
// its own state before drawing on.
void MasterRA::ClearTarget(int entry, const float* rgba) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx || entry < 0 || entry >= kTargetCount || !m_targets[entry].surface) return;
  gfx->ApplyStates(false);
  GfxRenderState& state = gfx->GetPendingState();
  // Without a viewport, a view's rectangle cannot limit the clear to part of the target.
  state.viewport = nullptr;
  state.renderTargets[0] = m_targets[entry].surface;
  state.depthStencil = nullptr;
  gfx->MarkDirty();
  gfx->Clear(rgba, 1);
  gfx->ResolveToTexture(m_targets[entry].texture, 0, rgba, false);
}

void MasterRA::DrawSafeArea(float fractionX, float fractionY) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const float w = static_cast<float>(gfx->GetResolutionWidth()), h = static_cast<float>(gfx->GetResolutionHeight());
  // The fractions are the share of each side that is inside the safe area, and the rest is split
  // evenly between both edges. At 0.9 on 1280 x 720 the margins are 64 and 36 pixels; at 1 they
  // are 0 and the bands are empty.
  const float mx = (0.5f - fractionX * 0.5f) * w, my = (0.5f - fractionY * 0.5f) * h;
  gfx->ApplyStates(false);
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = nullptr;
  // Plain white: a texture left on stage 0 by earlier 2D drawing would tint the bands.
  state.samplers[0].texture = nullptr;
  state.SetAlphaBlendEnable(true);
  state.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  gfx->MarkDirty();
  GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
  fixed.SetPixelScalar(0.5f);
  fixed.SetUseFixedFunctionVS(true);
  fixed.SetUseFixedFunctionPS(true);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // Top, left, right and bottom as left, top, right, bottom corners. The side bands run only from
  // my to h - my, so the four do not overlap and no pixel is blended twice.
  const float bands[4][4] = {{0.0f, 0.0f, w, my}, {0.0f, my, mx, h - my}, {w - mx, my, w, h - my}, {0.0f, h - my, w, h}};
  for (const float* band : bands) {
    const float size[2] = {band[2] - band[0], band[3] - band[1]};
    gfx->DrawRect2D(band, size, white);
  }
}

// ---------------------------------------------------------------- creation

MasterRA* CreateMasterRA(int shadowMode, bool useScaledBuffers) {
  // The allocation may fail; the result is then null, though the reflection source and the models
  // below are still set up. Because the object is built in place in tracked memory, it must be
  // freed through DestroyMasterRA and not with delete.
  void* memory = TrackedAllocMayFail(MasterRA::kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                     static_cast<int32_t>(sizeof(MasterRA)));
  MasterRA* master = memory ? new (memory) MasterRA(shadowMode, useScaledBuffers) : nullptr;
  SetTextureSheetReflectionSource(ReadReflectionsOption);
  AssetManager* assets = AssetManager::GetInstance();
  if (assets && ModelRes::s_type) {
    // The flag belongs to the shared asset manager, so it is on only for these three loads and
    // then goes back to what it was.
    const bool previous = assets->GetSingleFileLoading();
    assets->SetSingleFileLoading(true);
    for (int i = 0; i < 3; ++i) g_lightVolumes[i].Load(kLightVolumePaths[i]);
    assets->SetSingleFileLoading(previous);
  }
  return master;
}

// Releases the models and unhooks the reflection option even when there is no master, which
// matches what CreateMasterRA sets up when its allocation fails.
void DestroyMasterRA() {
  for (AssetRef<ModelRes>& model : g_lightVolumes) model.Release();
  SetTextureSheetReflectionSource(nullptr);
  if (MasterRA* master = MasterRA::GetInstance()) {
    // Undoes the placement new by hand: destructor first, then the memory goes back to the
    // allocator.
    master->~MasterRA();
    FreeMem(master);
  }
}

// A mesh set through SetLightVolumeMesh wins. Otherwise it is the first mesh in the first level of
// detail of the model's pivot 0. Callers must expect null: for an index outside 0 to 2, a model
// that is not loaded, or one without such a mesh.
MeshBuffer* GetLightVolumeMesh(int volume) {
  if (volume < 0 || volume > 2) return nullptr;
  if (g_lightVolumeStandIns[volume]) return g_lightVolumeStandIns[volume];
  const ModelRes* model = g_lightVolumes[volume].Get();
  if (!model || model->GetNumPivots() < 1) return nullptr;
  const ModelPivot& pivot = model->GetPivot(0);
  if (pivot.lods.Count() < 1 || pivot.lods[0].Count() < 1 || !pivot.lods[0][0]) return nullptr;
  return pivot.lods[0][0]->meshBuffer;
}

void SetLightVolumeMesh(int volume, MeshBuffer* mesh) {
  // The mesh is not owned and must outlive its use here; setting null brings the loaded model
  // back.
  if (volume >= 0 && volume <= 2) g_lightVolumeStandIns[volume] = mesh;
}
