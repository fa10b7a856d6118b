/*
 * Prepares the device for grass and detail-mesh cells lit in a forward pass. Begin drops the old
 * assets; the terrain, directional light, transform and asset are then stored, and SetSectorLights
 * turns them into states, shaders and constants, so it has to come after them. Detail meshes of
 * the complex light model go through the pixel shader helper, everything else through the effect's
 * own grass shaders. Between cells the collision switch exchanges the vertex shader alone.
 */
#include "kernel/rendering/rendereffect/reforwardgrass.h"

#include <algorithm>
#include <new>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/rendering/gfxeffectvalues.h"
#include "kernel/rendering/lighting/lightconfiguration.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "kernel/rendering/rendereffect/deferredmainhelper.h"
#include "kernel/scenegraph/light.h"

namespace {

const int kForwardFogRegister = 4;
const int kForwardFogColourRegister = 1;
const int kForwardEyeRegister = 5;
const int kGrassFwdShadowFadeRegister = 6;
const int kGrassFwdShadowPowerRegister = 7;
const int kGrassFwdShadowMatrixRegister = 8;
const int kGrassFwdPositionalShadowRegister = 12;
const int kGrassFwdPositionalShadowStage = 2;
const int kGrassFwdLightDirectionRegister = 26;
const int kGrassFwdLightColourRegister = 27;
// The same register as kCellRegister + 11, where the grass path keeps its sway and sphere count;
// the complex path puts the metres per quad there instead.
const int kGrassFwdTerrainRegister = 51;
const int kGrassFwdLightBlockRegister = 64;
const int kGrassFwdDirectionalColourPixelRegister = 2;
const int kGrassFwdPositionalColourPixelRegister = 3;
const int kGrassFwdCullNone = 1;
const int kGrassFwdCompareGreaterEqual = 7;
const int kGrassFwdAlphaReference = 100;
const int kGrassFwdLightModelMesh = 1;
const int kGrassFwdLightModelComplex = 2;
// Keeps the divisor in SetSunConstants above zero for a positive range: a start of 1 would make r
// - r * start zero.
const float kGrassFwdAttnStartLimit = 0.99f;

// Each row's first define; rows 0 and 1 differ by "GRASS_COLLISION", the
// complex row has no positional-light count, the pixel row neither.
struct GrassFwdShaderRow {
  int kind;
  const char* name;
  // Null in the pixel row, which then gets no normal define.
  const char* normal;
  bool positionalCount;
  bool collision;
};
// The order has to match the SHADERS_ enum, because GetShader finds a row by its enum value.
const GrassFwdShaderRow kGrassFwdForwardRows[6] = {
    {SHADER_VERTEX, "GrassVS", "NORMAL_GRASS", true, false},   {SHADER_VERTEX, "GrassVS", "NORMAL_GRASS", true, true},
    {SHADER_VERTEX, "GrassVS", "NORMAL_TERRAIN", true, false}, {SHADER_VERTEX, "GrassVS", "NORMAL_MESH", true, false},
    {SHADER_VERTEX, "GrassVS", "NORMAL_COMPLEX", false, false}, {SHADER_PIXEL, "GrassPS", nullptr, false, false}};

// Turns the light's third world row, negated, into object space. It is a direction, so w is 0, and
// its length is not normalised here.
Vector4 GrassFwdLightDirection(const Matrix44& inverse, const Light& light) {
  const Matrix44& w = light.GetWorldMatrix();
  const Vector z(-w.At(2, 0), -w.At(2, 1), -w.At(2, 2));
  const Vector d = inverse.TransformDirection(z);
  return Vector4(d.x, d.y, d.z, 0.0f);
}

// The index is checked against the current number of maps before anyone passes it to GetShadowMap;
// a negative index means the light has none.
bool GrassFwdHasShadowMap(const Light& light, const MasterRA* master) {
  return master && light.m_causeShadows && light.shadowMapIndex >= 0 &&
         light.shadowMapIndex < master->GetShadowMapCount();
}

// Both set-ups: no culling, blending, alpha test greater-or-equal 100.
void GrassFwdCellStates(GfxRenderState& state) {
  state.SetCullMode(kGrassFwdCullNone);
  state.SetAlphaBlendEnable(true);
  state.SetAlphaTestEnable(true);
  state.SetAlphaFunc(kGrassFwdCompareGreaterEqual);
  state.SetAlphaRef(kGrassFwdAlphaReference);
}

}  // namespace

// Fetches all 18 shaders up front, so that choosing one for a sector is an array lookup. Row r
// with n lights lands in slot r * 3 + n: the mesh-normal row with two lights is 3 * 3 + 2 = 11.
// Without a device every slot is null.
REForwardGrass::REForwardGrass()
    : directionalLight(nullptr), world(Matrix44::Identity()), worldViewProjection(Matrix44::Identity()),
      inverseWorld(Matrix44::Identity()), helper({}), sectorLights(nullptr), lightVariant(0), featureLevel(0),
      defines(kDefineCategory, ALLOCATOR_DEFAULT), terrainAO(false) {
  Gfx* gfx = Gfx::GetInstance();
  for (int row = 0; row < 6; ++row)
    for (int n = 0; n < kLightCounts; ++n) {
      const GrassFwdShaderRow& r = kGrassFwdForwardRows[row];
      // One list serves every shader in turn, so the defines of the previous one have to go first.
      defines.Clear();
      if (r.normal) defines.PushBack(ShaderBuffer::Text(r.normal));
      if (r.positionalCount) defines.PushBack(ShaderBuffer::Text(fstr("NUM_POSITIONAL_LIGHTS %i", n).CStr()));
      // One more than the positional count, which leaves room for the directional light: 1, 2 or
      // 3.
      defines.PushBack(ShaderBuffer::Text(fstr("NUM_SHADOW_CASTING_LIGHTS %i", n + 1).CStr()));
      if (r.collision) defines.PushBack(ShaderBuffer::Text("GRASS_COLLISION"));
      const char* profile = r.kind == SHADER_PIXEL ? "ps_3_0" : "vs_3_0";
      shaders[row * kLightCounts + n] = gfx ? gfx->GetShader(r.kind, r.name, &defines, profile) : nullptr;
    }
}

RenderEffect* REForwardGrass::Create() { return new (std::nothrow) REForwardGrass(); }

void REForwardGrass::Setup() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  gfx->RestoreRenderStates();
  gfx->MarkDirty();
  gfx->SetPixelShaderConstant(0, gfx->GetAmbientColour());
  SetFogConstants(kForwardFogRegister, kForwardFogColourRegister);
}

// Clears the assets so that a pass cannot pick up those of the one before. Terrain, light and
// transform are kept.
void REForwardGrass::Begin(int newPass) {
  grass = nullptr;
  detail = nullptr;
  pass = newPass;
}

void REForwardGrass::SetDirectionalLight(Entity* node, int) { directionalLight = LightOf(node); }

void REForwardGrass::SetTerrain(Entity* node) {
  terrain = node;
  // The helper holds the terrain for itself, so a change has to reach both.
  helper.SetTerrain(node);
}

// Has to run before SetSectorLights, which reads all three matrices. Without a MasterRA there is
// no camera, and the product is the world matrix alone.
void REForwardGrass::SetTransform(const Matrix44& matrix) {
  world = matrix;
  MasterRA* master = MasterRA::GetInstance();
  worldViewProjection = master ? world * master->GetView().viewProjection : world;
  inverseWorld = world.GetInverse();
}

void REForwardGrass::SetGrassAsset(GrassAsset* asset) {
  // Refreshes the spheres with this asset's settings, ready for the collision constants of the
  // next sector; a null asset leaves the list empty.
  GatherCollisionSpheres(asset);
  grass = asset;
}

void REForwardGrass::SetDetailMeshAsset(DetailMeshAsset* asset) { detail = asset; }

void REForwardGrass::SetSectorLights(const LightConfiguration* lights) {
  // Stored before the branch, since both set-ups and SectorLightCount read the member.
  sectorLights = lights;
  if (pass != RENDERPASS_GRASS && detail && detail->GetLightModelAsInt() == kGrassFwdLightModelComplex)
    SetupComplexDetail();
  else
    SetupForwardCells();
}

// Exchanges the vertex shader in the middle of a sector and leaves its constants and pixel shader
// alone. The count comes from the stored light set, so the new shader matches the pixel shader
// chosen for the sector.
void REForwardGrass::UseCollisionShader() {
  if (Gfx* gfx = Gfx::GetInstance()) {
    gfx->GetPendingState().SetVertexShader(GetShader(SHADERS_GRASS_COLLISION, SectorLightCount()));
    gfx->MarkDirty();
  }
}

void REForwardGrass::UseStandardShader() {
  if (Gfx* gfx = Gfx::GetInstance()) {
    gfx->GetPendingState().SetVertexShader(GetShader(SHADERS_GRASS, SectorLightCount()));
    gfx->MarkDirty();
  }
}

// The cap follows from the shader table, which has variants for 0, 1 and 2 lights: a set with a
// count of 5 uses the last one.
int REForwardGrass::SectorLightCount() const { return sectorLights ? std::min(sectorLights->count, 2) : 0; }

TextureSheet* REForwardGrass::CurrentSheet() const {
  if (pass == RENDERPASS_GRASS) return grass ? FirstSheetOf(grass->GetTextureAsset()) : nullptr;
  // A model counts only once it is loaded and has a texture, of which the first is used. Until
  // then the result is null and the cells are set up without a texture.
  ModelRes* model = detail ? detail->GetModelAsset() : nullptr;
  return model && model->IsLoaded() && model->GetTextureCount() > 0 ? FirstSheetOf(model->GetTexture(0)) : nullptr;
}

// Once per render sector: the states, shaders and every constant of the
// sector's cells.
void REForwardGrass::SetupForwardCells() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  const bool grassPass = pass == RENDERPASS_GRASS;
  TextureSheet* sheet = CurrentSheet();
  GfxRenderState& state = gfx->GetPendingState();
  // Only the detail pass repeats the texture; in every other pass wrapping is switched off, since
  // an earlier draw may have left it on.
  state.SetSamplerWrapU(0, pass == RENDERPASS_DETAIL);
  state.SetSamplerWrapV(0, pass == RENDERPASS_DETAIL);
  state.samplers[0].texture = sheet ? sheet->GetTextureBuffer(0) : nullptr;
  GrassFwdCellStates(state);
  const int n = SectorLightCount();
  int row = SHADERS_GRASS;
  // Detail meshes take the terrain's normal unless their light model asks for the mesh's own; a
  // missing asset also ends up in the terrain row.
  if (!grassPass) row = detail && detail->GetLightModelAsInt() == kGrassFwdLightModelMesh ? SHADERS_MESH_NORMAL : SHADERS_TERRAIN_NORMAL;
  state.SetVertexShader(GetShader(row, n));
  state.SetPixelShader(GetShader(SHADERS_PIXEL, n));
  gfx->MarkDirty();
  gfx->SetVertexShaderMatrix(0, worldViewProjection);
  const Vector4 eye = GrassEyeInObjectSpace(world);
  gfx->SetVertexShaderConstant(kForwardEyeRegister, &eye.x);
  if (grassPass && grass) {
    SetGrassConstants(grass, kCellRegister);
    SetGrassCollisionConstants(grass, kCellRegister);
    SetAmbientOcclusionConstant(grass->GetAmbientOccHeight(), grass->GetUseConstantAmbientOcc(), terrainAO);
  } else if (!grassPass && detail) {
    SetDetailConstants(detail, kCellRegister);
    SetAmbientOcclusionConstant(detail->GetAmbientOccHeight(), detail->GetUseConstantAmbientOcc(), terrainAO);
  }
  // Comes after the occlusion constant, which therefore works with the flag left by the previous
  // set-up, or false the first time.
  terrainAO = BindTerrainInputs(terrain);
  // The block is filled with colours and then positions before SetSectorLightConstants reads it;
  // the positions need the inverse world from SetTransform.
  SetLightColours(sectorLights, lightBlock);
  SetLightPositions(sectorLights, inverseWorld, lightBlock);
  SetSunConstants(sheet);
  SetSectorLightConstants();
}

// Step 8 of the sector: the directional light in object space.
void REForwardGrass::SetSunConstants(TextureSheet* sheet) {
  Gfx* gfx = Gfx::GetInstance();
  MasterRA* master = MasterRA::GetInstance();
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // Zeroes replace the light's constants, so the light of an earlier sector does not shine on this
  // one.
  if (!directionalLight) {
    for (int reg : {kGrassFwdLightDirectionRegister, kGrassFwdLightColourRegister, kGrassFwdShadowFadeRegister, kGrassFwdShadowPowerRegister})
      gfx->SetVertexShaderConstant(reg, zero);
    gfx->SetPixelShaderConstant(kGrassFwdDirectionalColourPixelRegister, zero);
    return;
  }
  const Light& light = *directionalLight;
  const Vector4 direction = GrassFwdLightDirection(inverseWorld, light);
  gfx->SetVertexShaderConstant(kGrassFwdLightDirectionRegister, &direction.x);
  const Vector4 c = light.GetColor();
  const float b = light.m_brightness;
  // The fourth value carries the shadow strength and is 0 for a light that casts no shadow.
  const float colour[4] = {c.x * b, c.y * b, c.z * b, light.m_causeShadows ? light.m_shadowPower : 0.0f};
  gfx->SetVertexShaderConstant(kGrassFwdLightColourRegister, colour);
  gfx->SetPixelShaderConstant(kGrassFwdDirectionalColourPixelRegister, colour);
  const float r = light.GetRange();
  // Slope of a line a * d - a * r that is 1 where the attenuation starts and 0 at the range. With
  // range 100 and start 0.5, a is -1 / 50 = -0.02 and the offset is 2, so distance 50 gives 1 and
  // distance 100 gives 0.
  const float a = -1.0f / (r - r * std::min(light.GetAttnStart(), kGrassFwdAttnStartLimit));
  const float fade[4] = {a, -a * r, a <= 0.0f ? 1.0f : 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(kGrassFwdShadowFadeRegister, fade);
  const GfxEffectValues* effect = master ? master->GetGfxEffect() : nullptr;
  // The powers of light, sheet and global effect multiply; a missing sheet or effect counts as 1
  // and changes nothing.
  const float power[4] = {light.m_shadowPower * (sheet ? sheet->Values().shadowPower : 1.0f) *
                              (effect ? effect->globalShadowPower : 1.0f),
                          0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(kGrassFwdShadowPowerRegister, power);
  if (!GrassFwdHasShadowMap(light, master)) return;
  const ShadowMapRecord& map = master->GetShadowMap(light.shadowMapIndex);
  // Read from left to right: object space to world, into the light's shadow space, then through
  // the matrix of the map itself.
  gfx->SetVertexShaderMatrix(kGrassFwdShadowMatrixRegister, world * light.shadowMatrix * map.texMatrix);
  gfx->GetPendingState().samplers[1].texture = map.depth;
  gfx->MarkDirty();
}

// Steps 9 and 10: the positional lights' shadows and block, the colours to
// the pixel stage.
void REForwardGrass::SetSectorLightConstants() {
  Gfx* gfx = Gfx::GetInstance();
  SetVertexShadowConstants(sectorLights, world, lightBlock, kGrassFwdPositionalShadowRegister, kGrassFwdPositionalShadowStage,
                           kGrassFwdLightBlockRegister);
  // The block has four registers for each light with the colour in the third, hence 2 and 6.
  const Vector4 colours[3] = {lightBlock.registers[2], lightBlock.registers[6], Vector4(0, 0, 0, 0)};
  gfx->SetPixelShaderConstants(kGrassFwdPositionalColourPixelRegister, &colours[0].x, 3);
}

// Reached only with a detail asset, which SetSectorLights has checked. States and vertex shader
// are set here, while the sheet, lights and world are handed to the helper.
void REForwardGrass::SetupComplexDetail() {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  GfxRenderState& state = gfx->GetPendingState();
  for (int stage : {0, 1}) {
    state.SetSamplerWrapU(stage, true);
    state.SetSamplerWrapV(stage, true);
  }
  GrassFwdCellStates(state);
  state.SetVertexShader(GetShader(SHADERS_COMPLEX, SectorLightCount()));
  gfx->MarkDirty();
  const float terrainValue[4] = {GetMetersPerQuad(), 0.0f, 0.0f, 0.0f};
  gfx->SetVertexShaderConstant(kGrassFwdTerrainRegister, terrainValue);
  SetDetailConstants(detail, kCellRegister);
  TextureSheet* sheet = CurrentSheet();
  // The helper is reused from sector to sector, so everything is marked dirty before the new
  // inputs go in, and Apply comes after the last of them.
  helper.MarkAllDirty();
  helper.SetSheet(sheet);
  // Fills in the variant and level that the next call passes on, so the two cannot change places.
  SelectForwardShaderLevel(sheet, helper.GetDistance(), sectorLights, &lightVariant, &featureLevel);
  helper.SetShaderLevel(lightVariant, featureLevel);
  helper.SetLight(directionalLight);
  helper.SetWorld(&world);
  helper.SetLightSet(sectorLights);
  helper.SetOpacity(0.0f, false);
  helper.Apply();
}
