/*
 * Builds a small scene and a 128 x 72 device around the deferred renderer, so that tests can draw
 * with real effects and read back pixels and shader constants. SetUp swaps the global device,
 * option and effect sources for the fixture's own members, and TearDown puts the old ones back.
 * Between them a test calls StartDeferredPipe, or StartMaster and CompileAndLoadTextures around
 * its own effects, and then makes sheets, lights, instances or tree nodes. The vectors of the
 * fixture own most of what the helpers return, so callers borrow those pointers, and the order of
 * TearDown follows from who points at whom.
 */
#include "tests/kernel/rendering/deferredeffectfixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/renderalgorithm/deferredra.h"
#include "kernel/rendering/rendereffect/redeferredlightlayer.h"
#include "kernel/rendering/rendereffect/redeferredmain2.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/rendering/rendereffect/rendereffectmanager.h"
#include "kernel/rendering/rendereffect/reskybox.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/script/runtime/script.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/hullbuilder.h"
#include "tests/support/helpermodels.h"
#include "tests/support/scriptkit.h"
#include "tests/support/textureassetkit.h"

namespace {

// Exactly representable as a float, so the == in IsPoisonedPixel and IsPoisonedVertex holds after
// a round trip through the device.
const float kPoisonValue = -12345.0f;

// Appends one quad at the running counts v and i and advances them by 4 and 6, so calls chain into
// one mesh. The index order is fixed, so the corners must run bottom left, top left, top right,
// bottom right as seen from the side the normal points to.
void AddFixtureQuad(MeshGeometry& g, int& v, int& i, const Vector corners[4], const Vector& normal) {
  // Corner 0 gets uv (0, 1), corner 1 (0, 0), corner 2 (1, 0) and corner 3 (1, 1), so v grows
  // downwards.
  const float us[4] = {0, 0, 1, 1}, vs[4] = {1, 0, 0, 1};
  const int base = v;
  for (int k = 0; k < 4; ++k) g.SetVertex(v++, Vector4(corners[k], 1), Vector4(normal, 0), us[k], vs[k]);
  // Counter-clockwise seen from the side the normal points to.
  const int order[6] = {0, 2, 1, 0, 3, 2};
  // Indices are relative to base: a second quad starts at vertex 4 and writes 4, 6, 5, 4, 7, 6.
  for (int k : order) g.SetIndex(i++, static_cast<uint16_t>(base + k));
}

}  // namespace

// The script kit comes up before the scene-graph types are registered, and the sources are
// installed before the device is created. A failed ASSERT leaves SetUp early; gtest then skips the
// test body but still runs TearDown.
void DeferredEffectTest::SetUp() {
  RenderingTest::SetUp();
  ASSERT_TRUE(Scheduler::GetInstance()->Start(2));
  scripts.reset(new ScriptKit());
  RegisterSceneGraphTypes();
  // Each setter returns the source it replaces, which is kept so that TearDown can put it back.
  m_previousDevice = SetSceneGraphicsDevice(&device);
  m_previousOptions = SetRenderOptionsSource(&options);
  m_previousEffects = SetGfxEffectSource(&effects);
  CreateDevice(kWidth, kHeight);
}

// On a null master the ASSERT returns before the view is touched. The frustum is set apart from
// the projection and with wider angles, so changing one does not change the other.
void DeferredEffectTest::StartMaster(int shadowMode, bool scaledBuffers) {
  master = CreateMasterRA(shadowMode, scaledBuffers);
  ASSERT_NE(nullptr, master);
  RenderView& view = master->GetView();
  view.SetView(Matrix44::Identity());
  view.SetProjection(MatrixPerspectiveFovLH(60.0f, 0.5f, 100.0f, static_cast<float>(kWidth) / kHeight));
  view.eye = Vector4(0, 0, 0, 1);
  view.viewDirection = Vector4(0, 0, 1, 0);
  view.nearClip = 0.5f;
  view.frustum.Set(Vector4(0, 0, 0, 1), Quat(), 90.0f, 90.0f, 1000.0f);
}

// Call it after the effects exist, since the shaders they requested are what gets compiled. The
// texture kit is made even when the device does not draw.
void DeferredEffectTest::CompileAndLoadTextures() {
  if (Draws()) CompileShaders();
  textures.reset(new TextureAssetKit());
}

// Works from the users to the used: nodes and instances go before the meshes and sheets they point
// at. The transforms are not cleared here; they live until the fixture itself is destroyed, after
// every instance is gone.
void DeferredEffectTest::TearDown() {
  for (PivotNode* node : treeNodes) DeleteEntity(node);
  treeNodes.clear();
  instances.clear();
  meshes.clear();
  for (TextureSheet* sheet : sheets) DeleteEntity(sheet);
  sheets.clear();
  for (Light* light : lights) DeleteEntity(light);
  lights.clear();
  // StartDeferredPipe hands the renderer raw pointers to meshes this fixture owns, so the slots
  // are emptied before another test can see them.
  for (int volume = 0; volume < 3; ++volume) SetLightVolumeMesh(volume, nullptr);
  DeferredRA::DestroyInstance();
  // Clears all the creators, which also covers the extra ones a test passed to StartDeferredPipe.
  for (int i = 0; i < RenderEffectManager::kEffectCount; ++i) RenderEffectManager::SetCreator(i, nullptr);
  textures.reset();
  RenderingTest::TearDown();
  // The installed sources are members of this fixture, so the globals must stop pointing at them
  // before it is destroyed. Restoring them after the base TearDown leaves them in place while the
  // device is taken down.
  SetGfxEffectSource(m_previousEffects);
  SetRenderOptionsSource(m_previousOptions);
  SetSceneGraphicsDevice(m_previousDevice);
  ShutdownScripts();
  UnregisterSceneGraphTypes();
  scripts.reset();
  Scheduler::GetInstance()->Stop();
}

// The sheet carries no texture from here and belongs to sheets, which TearDown deletes.
TextureSheet* DeferredEffectTest::MakeSheet() {
  sheets.push_back(CastToTextureSheet(TextureSheet::s_type->CreateInstance(0)));
  return sheets.back();
}

// Needs CompileAndLoadTextures first, because it goes through the texture kit. The sheet comes
// from the loaded texture and is not added to sheets, so TearDown does not delete it itself.
// Returns null when the load fails.
TextureSheet* DeferredEffectTest::MakeTexturedSheet(const char* path, int w, int h, uint32_t (*argb)(int x, int y),
                                                   uint32_t (*glow)(int x, int y)) {
  TextureAssetRecipe recipe;
  recipe.path = path;
  recipe.width = w;
  recipe.height = h;
  recipe.colour = argb;
  recipe.glow = glow;
  recipe.sheetIds = {1};
  Texture* texture = textures->Load(recipe);
  return texture ? TextureAssetKit::FindSheet(texture, 1) : nullptr;
}

Light* DeferredEffectTest::MakeLight(int type, const Vector& position, float range) {
  Light* light = static_cast<Light*>(Light::s_type->CreateInstance(0));
  light->SetLightTypeAsInt(type);
  light->SetRange(range);
  light->GetTransform().SetLocalPosition(position, 16);
  lights.push_back(light);
  return light;
}

// Takes ownership of the mesh, so pass each mesh to this or to AddTreeNode once; a second call
// would free it twice. The sheet is borrowed. Instances and transforms sit behind unique_ptr, so
// their addresses hold while the vectors grow.
RenderInstance* DeferredEffectTest::MakeInstance(MeshBuffer* mesh, Entity* sheet) {
  meshes.emplace_back(mesh);
  instances.emplace_back(new MeshRI(mesh, 0, 0));
  RenderInstance* instance = instances.back().get();
  instance->sheet = sheet;
  transforms.emplace_back(new PivotTransform());
  instance->transform = transforms.back().get();
  return instance;
}

// Creators are registered before StaticInitialize, and the shaders are compiled after it. The
// extra creators come last, so one with the index of a standard effect replaces it.
DeferredRA* DeferredEffectTest::StartDeferredPipe(int shadowMode,
                                                  std::initializer_list<std::pair<int, RenderEffect* (*)()>> extra) {
  RenderEffectManager::SetCreator(REDepth::kEffectIndex, REDepth::Create);
  RenderEffectManager::SetCreator(REDeferredLightLayer::kEffectIndex, REDeferredLightLayer::Create);
  RenderEffectManager::SetCreator(REDeferredMain2::kEffectIndex, REDeferredMain2::Create);
  RenderEffectManager::SetCreator(RESkyBox::kEffectIndex, RESkyBox::Create);
  for (const auto& creator : extra) RenderEffectManager::SetCreator(creator.first, creator.second);
  RenderEffectManager::StaticInitialize();
  StartMaster(shadowMode);
  CompileAndLoadTextures();
  for (int volume : {LIGHTVOLUME_SPHERE, LIGHTVOLUME_CONE}) {
    meshes.emplace_back(MakeLightVolumeMesh(volume));
    SetLightVolumeMesh(volume, meshes.back().get());
  }
  return DeferredRA::GetInstance();
}

// The set owns the instance, so it must not go into instances as well, or it would be freed twice.
// The mesh and the transform stay with the fixture. The world box is taken as given and not worked
// out from the mesh, so it has to suit the geometry.
PivotNode* DeferredEffectTest::AddTreeNode(MeshBuffer* mesh, TextureSheet* sheet, const AABB& box) {
  meshes.emplace_back(mesh);
  PivotNode* node = CastToPivotNode(PivotNode::s_type->CreateInstance(0));
  RenderInstanceSet* set = new RenderInstanceSet(node);
  RenderInstance* instance = new MeshRI(mesh, 0, 0);
  instance->sheet = sheet;
  transforms.emplace_back(new PivotTransform());
  instance->transform = transforms.back().get();
  set->AddRenderInstance(instance);
  node->SetRenderInstances(set);
  node->SetWorldSpaceAABB(box);
  treeNodes.push_back(node);
  return node;
}

// The pending state is edited directly, so it must be marked dirty and applied before the clear
// for the clear to reach the back buffer. Alpha is cleared to 0 too.
void DeferredEffectTest::ClearBackBuffer() {
  gfx->RestoreRenderStates();
  gfx->GetPendingState().renderTargets[0] = nullptr;
  gfx->MarkDirty();
  gfx->ApplyStates(false);
  const float black[4] = {0, 0, 0, 0};
  gfx->Clear(black, 7);
}

// Draws no geometry: it moves a viewport from cell to cell and clears each one. argb is called
// twice per cell, so it must give the same answer for the same i and j.
void DeferredEffectTest::FillTargetCells(int entry, int cell, uint32_t (*argb)(int i, int j)) {
  const RenderTargetEntry& target = master->GetTarget(entry);
  ASSERT_NE(nullptr, target.surface);
  // A cell size of 0 would keep both loops below from ending.
  ASSERT_GT(cell, 0);
  gfx->RestoreRenderStates();
  GfxRenderState& state = gfx->GetPendingState();
  state.renderTargets[0] = target.surface;
  state.depthStencil = nullptr;
  const int w = static_cast<int>(target.texture->GetWidth()), h = static_cast<int>(target.texture->GetHeight());
  // A clear fills the viewport's rectangle alone.
  GfxViewport rect = {0, 0, cell, cell};
  state.viewport = &rect;
  for (int j = 0; j * cell < h; ++j) {
    for (int i = 0; i * cell < w; ++i) {
      // The last column and row are cut to the target. At 128 x 72 with cell 10, column 12 starts
      // at 120 and is 8 wide, and row 7 starts at 70 and is 2 high. The state holds a pointer to
      // rect, so changing it in place needs MarkDirty to be noticed.
      rect = {i * cell, j * cell, std::min(cell, w - i * cell), std::min(cell, h - j * cell)};
      gfx->MarkDirty();
      gfx->ApplyStates(false);
      float rgb[3];
      ChannelsOf(argb(i, j), rgb);
      const float colour[4] = {rgb[0], rgb[1], rgb[2], static_cast<float>(argb(i, j) >> 24) / 255.0f};
      gfx->Clear(colour, 1);
    }
  }
  // rect is a local, so the state must drop its pointer before this method returns.
  state.viewport = nullptr;
  gfx->MarkDirty();
  gfx->ApplyStates(false);
  // The clears went to the surface; the resolve copies them to the texture, which is what a shader
  // samples.
  gfx->ResolveToTexture(target.texture, 0, nullptr, false);
  gfx->RestoreRenderStates();
  gfx->MarkDirty();
}

// Shifts by 16, 8 and 0 and drops alpha: 0xFFFF8040 gives 1, 128/255 and 64/255.
void DeferredEffectTest::ChannelsOf(uint32_t argb, float rgb[3]) {
  for (int c = 0; c < 3; ++c) rgb[c] = static_cast<float>((argb >> (16 - 8 * c)) & 0xFFu) / 255.0f;
}

// Red depends on i alone and green on j alone. Their steps, 37 and 53, are odd, so neither repeats
// within 256 cells and each cell of a 256 x 256 grid has its own colour. Cell (0, 0) is 0xFF14283C
// and cell (1, 0) is 0xFF392847.
uint32_t DeferredEffectTest::CellColour(int i, int j) {
  return 0xFF000000u | static_cast<uint32_t>((i * 37 + 20) % 256) << 16 | static_cast<uint32_t>((j * 53 + 40) % 256) << 8 |
         static_cast<uint32_t>((i * 11 + j * 23 + 60) % 256);
}

// Here red follows j and green follows i, the reverse of CellColour, so a test that fills two
// inputs can tell them apart. Cell (0, 0) is 0xFF5A0A82.
uint32_t DeferredEffectTest::OtherCellColour(int i, int j) {
  return 0xFF000000u | static_cast<uint32_t>((j * 29 + 90) % 256) << 16 | static_cast<uint32_t>((i * 41 + 10) % 256) << 8 |
         static_cast<uint32_t>((i * 7 + j * 61 + 130) % 256);
}

uint32_t DeferredEffectTest::PictureAt(int x, int y) const {
  IDirect3DSurface9* picture = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  return picture->GetPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

// Divides by w, maps -1..1 to the screen and flips y: a point straight ahead has x/w and y/w of 0
// and gives (64, 36). Nothing is clamped, so the point must be in front of the eye and on screen.
// The cast truncates towards zero, so a point less than a pixel off the left edge still gives
// column 0.
std::pair<int, int> DeferredEffectTest::PixelOf(const Vector& p) const {
  const Vector4 clip = master->GetView().viewProjection.Transform(Vector4(p, 1.0f));
  return {static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kWidth),
          static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * kHeight)};
}

// The point must project inside the picture, as a negative coordinate would turn into a huge
// unsigned one.
uint32_t DeferredEffectTest::BackBufferAt(const Vector& p) const {
  const std::pair<int, int> xy = PixelOf(p);
  IDirect3DSurface9* picture = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  return picture->GetPixel(static_cast<uint32_t>(xy.first), static_cast<uint32_t>(xy.second));
}

void DeferredEffectTest::PoisonPixel(int reg) {
  const float poison[4] = {kPoisonValue, kPoisonValue, kPoisonValue, kPoisonValue};
  gfx->SetPixelShaderConstant(reg, poison);
}

void DeferredEffectTest::PoisonVertex(int reg) {
  const float poison[4] = {kPoisonValue, kPoisonValue, kPoisonValue, kPoisonValue};
  gfx->SetVertexShaderConstant(reg, poison);
}

// Looks at the first component alone, which is enough because poisoning sets all four and a write
// to the register replaces it.
bool DeferredEffectTest::IsPoisonedPixel(int reg) const { return PixelConstant(reg)[0] == kPoisonValue; }

bool DeferredEffectTest::IsPoisonedVertex(int reg) const { return VertexConstant(reg)[0] == kPoisonValue; }

// Needs x0 < x1 and z0 < z1; swapping one pair reverses the winding while the normal stays up. The
// caller owns the mesh until it hands it to MakeInstance or AddTreeNode.
MeshBuffer* MakeFloorMesh(float x0, float z0, float x1, float z1, float height) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  int v = 0, i = 0;
  const Vector corners[4] = {{x0, height, z0}, {x0, height, z1}, {x1, height, z1}, {x1, height, z0}};
  AddFixtureQuad(g, v, i, corners, Vector(0, 1, 0));
  return new MeshBuffer(0, g, 0);
}

// Needs x0 < x1 and y0 < y1 for the winding to match the normal. The uv origin is at (x0, y1), so
// a texture appears upright from the eye.
MeshBuffer* MakeWallMesh(float x0, float y0, float x1, float y1, float depth) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  int v = 0, i = 0;
  const Vector corners[4] = {{x0, y0, depth}, {x0, y1, depth}, {x1, y1, depth}, {x1, y0, depth}};
  AddFixtureQuad(g, v, i, corners, Vector(0, 0, -1));
  return new MeshBuffer(0, g, 0);
}

// Faces do not share vertices, since each corner needs a different normal per face: 24 vertices
// and 36 indices in all.
MeshBuffer* MakeBoxMesh(const Vector& c, float h) {
  MeshGeometry g(MeshGeometry::kTriangleList, false, false, false, false, false);
  int v = 0, i = 0;
  const Vector p[8] = {{c.x - h, c.y - h, c.z - h}, {c.x + h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z - h},
                       {c.x - h, c.y + h, c.z - h}, {c.x - h, c.y - h, c.z + h}, {c.x + h, c.y - h, c.z + h},
                       {c.x + h, c.y + h, c.z + h}, {c.x - h, c.y + h, c.z + h}};
  struct Face {
    int corners[4];
    Vector normal;
  } faces[6] = {{{0, 3, 2, 1}, Vector(0, 0, -1)}, {{5, 6, 7, 4}, Vector(0, 0, 1)}, {{4, 7, 3, 0}, Vector(-1, 0, 0)},
                {{1, 2, 6, 5}, Vector(1, 0, 0)},  {{3, 7, 6, 2}, Vector(0, 1, 0)}, {{4, 0, 1, 5}, Vector(0, -1, 0)}};
  for (const Face& face : faces) {
    const Vector corners[4] = {p[face.corners[0]], p[face.corners[1]], p[face.corners[2]], p[face.corners[3]]};
    AddFixtureQuad(g, v, i, corners, face.normal);
  }
  return new MeshBuffer(0, g, 0);
}

// The geometry is handed over to this function, which frees it once the buffer has been built from
// it.
MeshBuffer* MakeLightVolumeMesh(int volume) {
  MeshGeometry* geometry = MakeHelperVolumeGeometry(volume);
  MeshBuffer* mesh = new MeshBuffer(0, *geometry, 0);
  delete geometry;
  return mesh;
}

// Uses the corners and faces of MakeBoxMesh, so the hull encloses the box of the same c and h.
// Returns null when the hull's geometry is not a MeshGeometry.
MeshBuffer* MakeBoxHullMesh(const Vector& c, float h) {
  const Vector p[8] = {{c.x - h, c.y - h, c.z - h}, {c.x + h, c.y - h, c.z - h}, {c.x + h, c.y + h, c.z - h},
                       {c.x - h, c.y + h, c.z - h}, {c.x - h, c.y - h, c.z + h}, {c.x + h, c.y - h, c.z + h},
                       {c.x + h, c.y + h, c.z + h}, {c.x - h, c.y + h, c.z + h}};
  const int faces[6][4] = {{0, 3, 2, 1}, {5, 6, 7, 4}, {4, 7, 3, 0}, {1, 2, 6, 5}, {3, 7, 6, 2}, {4, 0, 1, 5}};
  Hull hull;
  for (const int* f : faces) {
    uint16_t out[3];
    // Each face is split as AddFixtureQuad does it, 0-2-1 and 0-3-2, which makes 12 triangles. The
    // indices returned in out are not needed.
    hull.AddTriangle(out, Vector4(p[f[0]], 1), Vector4(p[f[2]], 1), Vector4(p[f[1]], 1), 0, 0, 0);
    hull.AddTriangle(out, Vector4(p[f[0]], 1), Vector4(p[f[3]], 1), Vector4(p[f[2]], 1), 0, 0, 0);
  }
  // The topology is built from the complete set of triangles, so no triangle may be added after
  // this.
  hull.BuildTopology();
  RegisterMeshGeometryForHulls();
  HullMeshGeometry* geometry = hull.CreateVsVolumeMeshGeometry();
  MeshGeometry* mesh = dynamic_cast<MeshGeometry*>(geometry);
  MeshBuffer* buffer = mesh ? new MeshBuffer(0, *mesh, 0) : nullptr;
  delete geometry;
  return buffer;
}

// The outer loop runs over the shaders, so the order of names does not matter. One name can match
// several shaders, and an unknown name adds nothing. Check the size of the result, because
// ExpectCompiled passes on an empty list.
std::vector<ShaderBuffer*> DeferredEffectTest::RequestedShaders(std::initializer_list<const char*> names) const {
  std::vector<ShaderBuffer*> requested;
  for (ShaderBuffer* shader : gfx->GetShaders())
    for (const char* name : names)
      if (std::strcmp(shader->GetName().CStr(), name) == 0) requested.push_back(shader);
  return requested;
}

void DeferredEffectTest::ExpectCompiled(const std::vector<ShaderBuffer*>& shaders) const {
  // Without drawing, CompileAndLoadTextures compiled nothing, so there is no code to check.
  if (!Draws()) return;
  for (ShaderBuffer* shader : shaders) {
    EXPECT_GT(shader->GetCode().Count(), 0) << shader->GetKey().CStr();
    EXPECT_TRUE(shader->GetDeviceVertexShader() || shader->GetDevicePixelShader())
        << shader->GetKey().CStr() << ": the device refused it";
  }
}

// Compares 16 floats, or four registers in a row, in storage order. It does not transpose, so
// expected must already have the layout the effect uploads.
void DeferredEffectTest::ExpectMatrix(const Matrix44& expected, const float* actual, const char* what) const {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected.m[i], actual[i], 1e-4f) << what << " " << i;
}

::testing::AssertionResult DeferredEffectTest::Near(uint32_t actual, const float expected[3], int tolerance) {
  for (int c = 0; c < 3; ++c) {
    // Clamped and rounded to a byte: 0.5 becomes 128, so a tolerance of 1 accepts 127 to 129, and
    // 1.5 becomes 255. Alpha is not compared.
    const int e = static_cast<int>(std::lround(std::min(std::max(expected[c], 0.0f), 1.0f) * 255.0f));
    if (std::abs(Channel(actual, 2 - c) - e) > tolerance)
      return ::testing::AssertionFailure() << std::hex << "0x" << actual << std::dec << " channel " << c << " is not "
                                           << e;
  }
  return ::testing::AssertionSuccess();
}
