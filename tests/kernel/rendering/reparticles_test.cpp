// The particle effect: its shaders, the state and constants of each kind of
// particle (billboards by alignment, occlusion and bloom; refraction; soft
// particles; model particles over a ring) and real sprites on a 128 x 72
// target, the expected colours computed from the texture and vertex colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "kernel/assets/assetref.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/assets/texture/texturemapkinds.h"
#include "kernel/collision/physx/physx_particleocclusionbox.h"
#include "kernel/rendering/rendereffect/reparticles.h"
#include "kernel/scenegraph/light.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/multithreading/particlejobs.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/kernel/rendering/particlepixelkit.h"
#include "tests/support/helpermodels.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "tests/support/particletypekit.h"
#include "tests/support/sampleflame.h"

namespace {

// Sets up particle instances over one shared quad, draws them with two REParticles objects, one
// with soft support and one without, and checks what the draws leave behind. A test fills a
// ParticleDrawSettings, turns it into an instance with MakeParticles or MakeBillboard, draws
// through Draw or the effect's own calls, and then reads the pending render state, the recorded
// constants, the counters or the draw calls. State and counters carry over between draws, so the
// order of draws within a test matters. ParticlePixelsTest goes on to read back colours and is
// skipped without a GL context.
const float kQuadCorners[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
const float kQuadUvs[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
// Two triangles that share the diagonal from corner 1 to corner 3.
const uint16_t kQuadIndices[6] = {0, 1, 3, 1, 2, 3};

// Written straight into the locked vertex buffer, so the field order and the 24 bytes per vertex
// are the layout the buffer must have.
struct QuadVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};

// Both effect objects draw through the same device and master, so a test can run one type through
// each and compare. Instances, models and boxes made by the helpers are kept in the fixture, and
// the tests do not delete them.
class ParticlesTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    StartMaster();
    soft.reset(new REParticles(true));
    plain.reset(new REParticles(false));
    // Both effects are made before this, so the shaders they ask for are known when it compiles.
    CompileAndLoadTextures();
    types.reset(new ParticleTypeKit());
    MakeQuad();
  }
  void TearDown() override {
    for (ParticleOcclusionBox* box : boxes) DeleteEntity(box);
    // In this fixture the box type is registered by MakeOcclusionBox, so a test without boxes has
    // nothing to unregister. The boxes are deleted first, while their type still exists.
    if (!boxes.empty()) {
      UnregisterParticleOcclusionBoxType();
      UnregisterCollisionVolumeNodeTypes();
    }
    boxes.clear();
    soft.reset();
    plain.reset();
    types.reset();
    models.clear();  // after the effects that drew their meshes
    // MakeModel registers the type on first use. The references are dropped just above, so the
    // fixture holds no model when the type goes.
    if (ModelRes::s_type) ModelRes::Unregister();
    DeferredEffectTest::TearDown();
  }
  void MakeQuad() {
    quad = gfx->CreateVertexBuffer(0, 1, 4, 0);
    ASSERT_TRUE(quad && quad->Create());
    QuadVertex* to = static_cast<QuadVertex*>(quad->Lock(0, 0, 0));
    // Texture coordinates are (corner + 1) / 2, so corner (-1, 1) takes (0, 1) and v grows with y.
    for (int k = 0; k < 4; ++k)
      to[k] = {kQuadCorners[k][0], kQuadCorners[k][1], kQuadCorners[k][2], 0xFFFFFFFFu, kQuadUvs[k][0], kQuadUvs[k][1]};
    quad->Unlock();
    indices = gfx->CreateIndexBuffer(0, 6, GFX_TRIANGLE_LIST, 0);
    ASSERT_TRUE(indices && indices->Create());
    std::memcpy(indices->Lock(0, 0, 0), kQuadIndices, sizeof(kQuadIndices));
    indices->Unlock();
  }
  // An instance of the given records with a type of those settings (its
  // ring of capacity slots).
  ParticleRI* MakeParticles(const ParticleDrawSettings& type, const std::vector<ParticleRenderRecord>& records,
                            int capacity = 0) {
    // The vector owns the instance through a unique_ptr, so the raw pointer handed out stays valid
    // when later calls make the vector grow.
    particles.emplace_back(new ParticleRI());
    ParticleRI* instance = particles.back().get();
    instance->instanceCount = static_cast<int>(records.size());
    instance->quadBuffer = quad;
    instance->quadIndices = indices;
    // Empty records leave the instance without an instance buffer. The model test uses it that
    // way, because its particles come from the ring instead.
    if (!records.empty()) {
      instance->instanceBuffer = gfx->CreateVertexBuffer(0, 4, static_cast<int>(records.size()), 0);
      // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
      // function that returns one.
      EXPECT_TRUE(instance->instanceBuffer->Create());
      std::memcpy(instance->instanceBuffer->Lock(0, 0, 0), records.data(), records.size() * sizeof(records[0]));
      instance->instanceBuffer->Unlock();
    }
    Bind(instance, type, capacity);
    return instance;
  }
  ParticleTypeInstance* Bind(ParticleRI* instance, const ParticleDrawSettings& type, int capacity = 0) {
    ParticleTypeInstance* typeInstance = types->Bind(instance, type, capacity);
    EXPECT_NE(nullptr, typeInstance);
    // The type takes its texture by asset name, not by pointer, so the tests load the texture
    // first.
    if (type.texture) ParticleTypeKit::TypeOf(instance)->SetTextureAsset(type.texture->GetAssetName());
    return typeInstance;
  }
  // A model of one box mesh at pivot 0 with that texture (none for null),
  // built from its source.
  void MakeModel(const char* path, const char* texture) {
    if (!ModelRes::s_type) {
      ASSERT_NE(nullptr, ModelRes::Register());
    }
    ModelRes* model = CastToModelRes(ModelRes::s_type->CreateInstance(0));
    ASSERT_NE(nullptr, model);
    // The reference is taken before the model is filled, and a list keeps earlier references at
    // their address when another is added.
    models.emplace_back();
    models.back().Assign(model);
    // This path is the name under which SetModelResAsset later finds the model.
    model->SetName(path);
    ModelSource source;
    source.modelName = path;
    source.pivots.Resize(1);
    source.pivots[0].name = "root";
    source.pivots[0].id = 1;
    ModelSourceMesh mesh;
    mesh.materialName = "rock";
    mesh.geometry = MakeHelperVolumeGeometry(2);
    if (texture) mesh.textureNames.PushBack(Str(texture));
    source.pivots[0].meshes.PushBack(mesh);
    ASSERT_TRUE(model->LoadFromSource(source));
    // As the asset manager marks a loaded source: built from it, the model
    // holds its stream data too.
    model->SetLoadedFrom(1, 0);
    model->SetStreamDataLoaded(true, false);
  }
  ParticleRI* MakeBillboard(const ParticleDrawSettings& type) {
    // Zero-initialised, so fields not set below are 0 and the particle sits on the z axis, ten
    // units out.
    ParticleRenderRecord record = {};
    record.position[2] = 10.0f;
    record.colour = 0xFFFFFFFFu;
    record.textureRect = 0x00FFFF00u;
    record.sizeX = record.sizeY = 1.0f;
    return MakeParticles(type, {record});
  }
  ParticleOcclusionBox* MakeOcclusionBox() {
    EXPECT_NE(nullptr, RegisterParticleOcclusionBoxType());
    ParticleOcclusionBox* box = static_cast<ParticleOcclusionBox*>(ParticleOcclusionBox::s_type->CreateInstance(0));
    // Centred at (1, 2, 3) with size 2 x 4 x 8, the box spans 0 to 2, 0 to 4 and -1 to 7. The
    // occlusion test relies on its far corner (2, 4, 7).
    box->SetWidth(2.0f);
    box->SetHeight(4.0f);
    box->SetDepth(8.0f);
    box->GetTransform().SetLocalPosition(Vector(1, 2, 3), 16);
    box->UpdateWorldTransform();
    boxes.push_back(box);
    return box;
  }
  // A 4 x 4 texture of those colour texels.
  Texture* LoadTexture(const char* path, uint32_t (*argb)(int x, int y)) {
    TextureAssetRecipe recipe;
    recipe.path = path;
    recipe.width = recipe.height = 4;
    recipe.colour = argb;
    return textures->Load(recipe);
  }
  void Draw(REParticles& effect, int pass, ParticleRI* instance) {
    // The render calls take a half-open range of RenderInstance pointers, so a single instance is
    // list to list + 1.
    RenderInstance* list[1] = {instance};
    effect.Begin(pass);
    effect.RenderParticles(list, list + 1);
    effect.End();
  }
  const GfxRenderState& State() const { return gfx->GetPendingState(); }
  // Counts what the recorder holds so far, so a test compares with an earlier count or clears the
  // recorder first.
  size_t DrawCalls() const { return CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE).size(); }

  std::unique_ptr<REParticles> soft, plain;
  std::unique_ptr<ParticleTypeKit> types;
  std::list<AssetRef<ModelRes>> models;
  std::vector<std::unique_ptr<ParticleRI>> particles;
  std::vector<ParticleOcclusionBox*> boxes;
  VertexBuffer* quad = nullptr;
  IndexBuffer* indices = nullptr;
};

ShaderBuffer* Shader(Gfx* gfx, int kind, const char* name, std::initializer_list<const char*> defines) {
  // The tests compare pointers, which works only if the device hands back the same buffer for the
  // same kind, name, defines and profile.
  return gfx->GetShader(kind, name, defines, kind == SHADER_VERTEX ? "vs_3_0" : "ps_3_0");
}

TEST_F(ParticlesTest, TheSoftObjectBuildsEveryShaderAndThePlainOneNoSoftBloomOrRefraction) {
  const char* alignments[4] = {nullptr, "ALIGN_VELOCITY", "ALIGN_RESTRAINCAM", "ALIGN_RESTRAINVELOCITY"};
  for (int a = 0; a < 4; ++a)
    for (int o = 0; o < 2; ++o)
      for (int b = 0; b < 2; ++b) {
        // The number of defines varies at run time, so they go through the overload that takes a
        // list, in the order alignment, occlusion, bloom. For a = 2, o = 1, b = 0 they are
        // ALIGN_RESTRAINCAM and OCCLUSION, at index 8 + 2 + 0 = 10.
        std::vector<const char*> defines;
        if (alignments[a]) defines.push_back(alignments[a]);
        if (o) defines.push_back("OCCLUSION");
        if (b) defines.push_back("BLOOM");
        vec<ShaderBuffer::Text> list(RenderEffect::kMemoryCategory, ALLOCATOR_DEFAULT);
        for (const char* d : defines) list.PushBack(ShaderBuffer::Text(d));
        ShaderBuffer* expected = gfx->GetShader(SHADER_VERTEX, "ParticleVS", &list, "vs_3_0");
        EXPECT_EQ(expected, soft->GetParticleVS(4 * a + 2 * o + b)) << a << o << b;
        // The plain object has the BLOOM vertex shaders as well; what it lacks is checked below on
        // the pixel side.
        EXPECT_EQ(expected, plain->GetParticleVS(4 * a + 2 * o + b)) << a << o << b;
      }
  EXPECT_EQ(Shader(gfx, SHADER_PIXEL, "ParticlePS", {}), soft->GetParticlePS(0));
  EXPECT_EQ(Shader(gfx, SHADER_PIXEL, "ParticlePS", {"OCCLUSION"}), soft->GetParticlePS(1));
  EXPECT_EQ(Shader(gfx, SHADER_PIXEL, "ParticlePS", {"OCCLUSION", "SOFTPARTICLES"}), soft->GetSoftPS(1));
  EXPECT_EQ(Shader(gfx, SHADER_PIXEL, "ParticlePS", {"BLOOM"}), soft->GetBloomPS(0));
  EXPECT_EQ(Shader(gfx, SHADER_PIXEL, "ParticleRefractionPS", {}), soft->GetRefractionPS());
  EXPECT_EQ(Shader(gfx, SHADER_VERTEX, "MainVS", {"TANGENTSPACE", "NUM_SHADOW_CASTING_LIGHTS 3"}), soft->GetMainVS());
  // Equal keys give one shared buffer, so both objects point at the same shader.
  EXPECT_EQ(soft->GetParticlePS(0), plain->GetParticlePS(0));
  for (int o = 0; o < 2; ++o) {
    EXPECT_EQ(nullptr, plain->GetSoftPS(o));
    EXPECT_EQ(nullptr, plain->GetBloomPS(o));
  }
  EXPECT_EQ(nullptr, plain->GetRefractionPS());
  if (Draws()) {
    // The shader files compile and link in every variant.
    for (int i = 0; i < REParticles::kVertexShaders; ++i) EXPECT_NE(nullptr, soft->GetParticleVS(i)->GetDeviceVertexShader()) << i;
    for (int o = 0; o < 2; ++o) {
      EXPECT_NE(nullptr, soft->GetParticlePS(o)->GetDevicePixelShader()) << o;
      EXPECT_NE(nullptr, soft->GetSoftPS(o)->GetDevicePixelShader()) << o;
      EXPECT_NE(nullptr, soft->GetBloomPS(o)->GetDevicePixelShader()) << o;
    }
    EXPECT_NE(nullptr, soft->GetRefractionPS()->GetDevicePixelShader());
    EXPECT_NE(nullptr, soft->GetMainVS()->GetDeviceVertexShader());
  }
}

TEST_F(ParticlesTest, TheVertexShaderFollowsAlignmentOcclusionAndBloom) {
  struct Case {
    int alignment;
    bool occluded, bloom;
    // Alignments 2, 3 and 4 start at 4, 8 and 12, while 0, 1 and 7 start at 0; an occluder adds 2
    // and bloom adds 1. Alignment 2 with both gives 4 + 2 + 1 = 7.
    int index;
  } cases[] = {{1, false, false, 0}, {0, false, false, 0}, {7, false, false, 0}, {2, false, false, 4},
               {3, false, false, 8}, {4, false, false, 12}, {1, true, false, 2},  {2, true, true, 7},
               {3, false, true, 9},  {4, true, true, 15}};
  ParticleOcclusionBox* box = MakeOcclusionBox();
  for (const Case& c : cases) {
    ParticleDrawSettings type;
    type.alignment = c.alignment;
    // Set in the plain cases too, which must still pick the shaders without BLOOM.
    type.bloomFactor = 0.5f;
    ParticleRI* instance = MakeBillboard(type);
    if (c.occluded) instance->occluders.PushBack(box);
    RenderInstance* list[1] = {instance};
    if (c.bloom) {
      soft->RenderBloomParticles(list, list + 1);
      EXPECT_EQ(soft->GetBloomPS(c.occluded ? 1 : 0), State().pixelShader) << c.alignment;
    } else {
      Draw(*soft, RENDERPASS_PLAIN, instance);
      EXPECT_EQ(soft->GetParticlePS(c.occluded ? 1 : 0), State().pixelShader) << c.alignment;
    }
    EXPECT_EQ(soft->GetParticleVS(c.index), State().vertexShader) << c.alignment << c.occluded << c.bloom;
  }
}

TEST_F(ParticlesTest, TheBloomPassSendsTheFactorAndGlowMapAndSkipsModels) {
  ParticleDrawSettings glowing, model;
  glowing.bloomFactor = 0.75f;
  model.renderStyle = 1;
  // Not zero, so it is the render style and not the factor that keeps the model out of the bloom
  // pass.
  model.bloomFactor = 0.5f;
  ParticleRI* a = MakeBillboard(glowing);
  ParticleRI* b = MakeBillboard(model);
  RenderInstance* list[2] = {a, b};
  soft->RenderBloomParticles(list, list + 2);
  // The one factor is repeated in the four components of register 20.
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(0.75f, VertexConstant(20)[k]);
  // Without a texture: the default glow (black) and the placeholder colour.
  EXPECT_EQ(gfx->GetBlackTexture(), State().samplers[2].texture);
  EXPECT_EQ(gfx->GetDefaultTexture(0), State().samplers[0].texture);
  EXPECT_EQ(1u, soft->GetCounters().bloomCount[0]);
  EXPECT_EQ(0u, soft->GetCounters().modelCount);
  // The same two wordB fields that the Begin test reads after Begin. No Begin has run here, so
  // RenderBloomParticles does not depend on the caller for them.
  EXPECT_EQ(1u, (State().wordB >> 9) & 1u);
  EXPECT_EQ(7u, (State().wordB >> 19) & 0x1Fu);
  // A texture with a glow map of its own: stage 2 takes that map, not
  // another of the texture's maps.
  TextureAssetRecipe recipe;
  recipe.path = "/textures/glowing.bmp";
  recipe.width = recipe.height = 4;
  recipe.colour = [](int, int) { return 0xFF808080u; };
  recipe.glow = [](int, int) { return 0xFFFF0000u; };
  Texture* texture = textures->Load(recipe);
  ASSERT_NE(nullptr, texture);
  glowing.texture = texture;
  ParticleRI* c = MakeBillboard(glowing);
  RenderInstance* withTexture[1] = {c};
  soft->RenderBloomParticles(withTexture, withTexture + 1);
  EXPECT_EQ(texture->GetBuffer(MAPKIND_GLOW, 0), State().samplers[2].texture);
  EXPECT_NE(texture->GetBuffer(MAPKIND_HEIGHT, 0), State().samplers[2].texture);
}

TEST_F(ParticlesTest, BlendModesTakeTheirOperationAndFactors) {
  struct Case {
    int mode;
    uint32_t operation, source, destination;
  } cases[] = {{0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
               {1, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
               {2, D3DBLENDOP_SUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
               {3, D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
               {4, D3DBLENDOP_MAX, D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCCOLOR},
               // Another mode leaves what the last one set.
               {9, D3DBLENDOP_MAX, D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCCOLOR}};
  for (const Case& c : cases) {
    ParticleDrawSettings type;
    type.blendMode = c.mode;
    // Mode 4 takes the type's own operation and factors. Modes 0 to 3 carry them too and must
    // ignore them, and the last case relies on mode 4 having been drawn just before.
    type.blendOp = D3DBLENDOP_MAX;
    type.srcBlend = D3DBLEND_INVDESTCOLOR;
    type.dstBlend = D3DBLEND_SRCCOLOR;
    ParticleRI* instance = MakeBillboard(type);
    RenderInstance* list[1] = {instance};
    soft->RenderParticles(list, list + 1);  // no Begin between: the state carries over
    // The state is packed: the operation is three bits of wordB from bit 16, the source factor six
    // bits from bit 10, and the destination factor six bits of wordA from bit 24. D3DBLENDOP_MAX,
    // which is 5, still fits the three bits.
    EXPECT_EQ(c.operation, (State().wordB >> 16) & 7u) << c.mode;
    EXPECT_EQ(c.source, (State().wordB >> 10) & 0x3Fu) << c.mode;
    EXPECT_EQ(c.destination, (State().wordA >> 24) & 0x3Fu) << c.mode;
    EXPECT_EQ(1u, (State().wordB >> 8) & 1u);
    EXPECT_EQ(1u, (State().wordA >> 4) & 0xFu);  // cull none
    EXPECT_EQ(2, State().GetDepthMode());
  }
}

TEST_F(ParticlesTest, StretchFactorIsScaledForStretchLastOnly) {
  struct Case {
    int alignment;
    // Alignment 3 divides the factor by 100, so 0.5 arrives as 0.005; alignment 4 sends it
    // unchanged.
    float c16;
  } cases[] = {{3, 0.005f}, {4, 0.5f}};
  for (const Case& c : cases) {
    ParticleDrawSettings type;
    type.alignment = c.alignment;
    type.stretchFactor = 0.5f;
    Draw(*soft, RENDERPASS_PLAIN, MakeBillboard(type));
    EXPECT_FLOAT_EQ(c.c16, VertexConstant(16)[0]) << c.alignment;
    for (int k = 1; k < 4; ++k) EXPECT_EQ(0.0f, VertexConstant(16)[k]);
  }
}

TEST_F(ParticlesTest, BeginSetsAlphaTestAndBlendingAndTheViewConstantsFollow) {
  ParticleDrawSettings type;
  type.alphaFalloffEnabled = true;
  type.alphaFalloffStart = 20.0f;
  type.alphaFalloffEnd = 5.0f;
  // Fills the register with a marker first, so the zeros found below must have been written by the
  // effect.
  PoisonVertex(17);
  soft->Begin(RENDERPASS_PLAIN);
  EXPECT_EQ(1u, (State().wordB >> 9) & 1u);
  EXPECT_EQ(7u, (State().wordB >> 19) & 0x1Fu);
  soft->RenderParticle(MakeBillboard(type));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(0.0f, VertexConstant(17)[k]);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(master->GetView().viewProjection.m[i], VertexConstant(0)[i]);
    EXPECT_FLOAT_EQ(master->GetView().viewMatrix.m[i], VertexConstant(4)[i]);
    // Identity, because this type has no local frame.
    EXPECT_FLOAT_EQ(Matrix44::Identity().m[i], VertexConstant(25)[i]);
  }
  // Register 19 holds the falloff's end, then its start minus its end: 20 - 5 = 15. With the
  // falloff disabled, the second value is 0.
  EXPECT_FLOAT_EQ(5.0f, VertexConstant(19)[0]);
  EXPECT_FLOAT_EQ(15.0f, VertexConstant(19)[1]);
  EXPECT_FLOAT_EQ(1.0f, VertexConstant(10)[3]);
  // Without a texture the missing-texture placeholder.
  EXPECT_EQ(gfx->GetDefaultTexture(0), State().samplers[0].texture);
  type.alphaFalloffEnabled = false;
  type.hasLocalFrame = true;
  type.localFrame.MakeTranslation(3, 4, 5);
  soft->RenderParticle(MakeBillboard(type));
  EXPECT_EQ(0.0f, VertexConstant(19)[1]);
  // The translation is in the matrix's last row, so element 13 is the y offset 4, found in the
  // fourth register counting from 25.
  EXPECT_FLOAT_EQ(4.0f, VertexConstant(25)[13]);
  EXPECT_EQ(2u, soft->GetCounters().drawCount);
}

TEST_F(ParticlesTest, Pass20DrawsOnlyRefractionTypes) {
  ParticleDrawSettings billboard, refraction;
  refraction.renderStyle = 2;
  refraction.uScale = 0.25f;
  refraction.vScale = 0.75f;
  ParticleRI* a = MakeBillboard(billboard);
  ParticleRI* b = MakeBillboard(refraction);
  RenderInstance* list[2] = {a, b};
  // Taken before both passes, so the later checks ask for exactly two new draws: the refraction
  // type in the first pass and the billboard in the plain one.
  const size_t before = DrawCalls();
  soft->Begin(RENDERPASS_REFRACTIVE_PARTICLES);
  soft->RenderParticles(list, list + 2);
  EXPECT_EQ(0u, soft->GetCounters().plainCount[0]);
  EXPECT_EQ(1u, soft->GetCounters().refractionCount);
  EXPECT_EQ(soft->GetRefractionPS(), State().pixelShader);
  // Stage 13 has two uses: refraction binds target 10 here, while soft particles bind target 3 in
  // their own test.
  EXPECT_EQ(master->GetTarget(10).texture, State().samplers[13].texture);
  EXPECT_EQ(0u, State().samplers[13].state & 0x300u);  // clamped
  EXPECT_EQ(0u, (State().wordB >> 8) & 1u);             // blending off
  EXPECT_FLOAT_EQ(0.25f, PixelConstant(1)[0]);
  EXPECT_FLOAT_EQ(0.75f, PixelConstant(1)[1]);
  EXPECT_FLOAT_EQ(1.0f / kWidth, PixelConstant(0)[0]);
  soft->Begin(RENDERPASS_PLAIN);
  soft->RenderParticles(list, list + 2);
  EXPECT_EQ(1u, soft->GetCounters().plainCount[0]);
  // Unchanged from the first pass, since counters add up until they are reset: the plain pass left
  // the refraction type out.
  EXPECT_EQ(1u, soft->GetCounters().refractionCount);
  if (Draws()) {
    EXPECT_EQ(before + 2, DrawCalls());
  }
  // In the bloom pass a refraction type draws nothing.
  soft->RenderBloomParticles(list + 1, list + 2);
  // The range began at the second entry, so the pass saw the refraction type alone.
  EXPECT_EQ(0u, soft->GetCounters().bloomCount[0]);
  if (Draws()) {
    EXPECT_EQ(before + 2, DrawCalls());
  }
}

TEST_F(ParticlesTest, OcclusionMapsTheBoxOntoTheCubeAndAttenuates) {
  struct Case {
    float low, high;
    // Scale and offset that map low to 0 and high to 1: for 0.25 and 0.75 the scale is 1 / 0.5 = 2
    // and the offset -0.25 x 2 = -0.5. Equal or reversed limits give scale 1 and offset 0, so
    // equal ones cause no division by zero.
    float c8[4];
  } cases[] = {{0.5f, 0.5f, {1, 0, 0, 0}}, {0.25f, 0.75f, {2, -0.5f, 0, 0}}, {0.75f, 0.25f, {1, 0, 0, 0}}};
  ParticleOcclusionBox* box = MakeOcclusionBox();
  for (const Case& c : cases) {
    ParticleDrawSettings type;
    type.occlusionAttenuationLow = c.low;
    type.occlusionAttenuationHigh = c.high;
    ParticleRI* instance = MakeBillboard(type);
    instance->occluders.PushBack(box);
    Draw(*soft, RENDERPASS_PLAIN, instance);
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(c.c8[k], PixelConstant(8)[k]) << c.low << "," << c.high;
  }
  // The box's far corner lands on (1, 1, 1).
  Matrix44 toCube;
  // Registers 21 to 24 hold one matrix, copied as sixteen floats.
  std::memcpy(toCube.m, VertexConstant(21), sizeof(toCube.m));
  const Vector4 corner = toCube.Transform(Vector4(2, 4, 7, 1));
  EXPECT_NEAR(1.0f, corner.x, 1e-5f);
  EXPECT_NEAR(1.0f, corner.y, 1e-5f);
  EXPECT_NEAR(1.0f, corner.z, 1e-5f);
  // Without occluders (or one that is no longer a box) registers 21 and c8
  // keep their values.
  PoisonVertex(21);
  PoisonPixel(8);
  ParticleRI* free = MakeBillboard(ParticleDrawSettings());
  Draw(*soft, RENDERPASS_PLAIN, free);
  // The light is in the list but is not a box, so the draw must fall back to the shader without
  // OCCLUSION, as the last check confirms.
  free->occluders.PushBack(MakeLight(LIGHT_AMBIENT, Vector(0, 0, 0), 1.0f));
  Draw(*soft, RENDERPASS_PLAIN, free);
  EXPECT_TRUE(IsPoisonedVertex(21));
  EXPECT_TRUE(IsPoisonedPixel(8));
  EXPECT_EQ(soft->GetParticlePS(0), State().pixelShader);
}

TEST_F(ParticlesTest, SoftParticlesNeedDepthAndTheSoftObject) {
  ParticleDrawSettings type;
  type.particleDepth = 0.0f;
  Draw(*soft, RENDERPASS_PLAIN, MakeBillboard(type));
  EXPECT_EQ(soft->GetParticlePS(0), State().pixelShader);
  type.particleDepth = 4.0f;
  Draw(*soft, RENDERPASS_PLAIN, MakeBillboard(type));
  EXPECT_EQ(soft->GetSoftPS(0), State().pixelShader);
  // The first component is 1 / particleDepth, here 1 / 4 = 0.25.
  EXPECT_FLOAT_EQ(0.25f, PixelConstant(1)[0]);
  EXPECT_FLOAT_EQ(0.5f, PixelConstant(1)[1]);
  EXPECT_EQ(master->GetTarget(3).texture, State().samplers[13].texture);
  EXPECT_EQ(0u, State().samplers[13].state & 0xFFu);
  // The plain object has no soft shader for the same type and falls back to the ordinary one.
  // Counters belong to each object, so this draw does not show in soft's counts below.
  Draw(*plain, RENDERPASS_PLAIN, MakeBillboard(type));
  EXPECT_EQ(plain->GetParticlePS(0), State().pixelShader);
  EXPECT_EQ(1u, soft->GetCounters().softCount[0]);
  EXPECT_EQ(1u, soft->GetCounters().plainCount[0]);
}

TEST_F(ParticlesTest, ModelParticlesDrawTheLiveSlotsOfTheWrappedRing) {
  Texture* rock = LoadTexture("/textures/rock.bmp", [](int, int) { return 0xFF808080u; });
  ASSERT_NE(nullptr, rock);
  MakeModel("/models/rock.model", "/textures/rock.bmp");
  MakeModel("/models/bare.model", nullptr);
  ParticleDrawSettings type;
  type.renderStyle = 1;
  ParticleRI* instance = MakeParticles(type, {}, 32);
  ParticleType* particleType = ParticleTypeKit::TypeOf(instance);
  particleType->SetModelResAsset("/models/rock.model");
  ASSERT_NE(nullptr, particleType->GetModel());
  ParticleTypeInstance* ring = static_cast<ParticleTypeInstance*>(instance->typeInstance);
  ASSERT_EQ(32, ring->GetCapacity());
  // The second argument is an end slot, not a count: from 30 the range wraps past 31 to 0 and
  // still reaches slot 4. With slot 2 dead, six of the seven slots from 30 to 4 are live.
  ring->SetRange(30, 5);
  const int live[] = {30, 31, 0, 1, 3, 4};  // slot 2 is dead, 10 outside the range
  for (int slot : live) ring->GetAlive()[slot] = 1;
  ring->GetAlive()[10] = 1;
  // Each slot gets its own depth, dead and outside ones too, so a slot drawn by mistake would show
  // up in the list of depths.
  for (int slot = 0; slot < 32; ++slot) {
    ring->GetRecords()[slot].position[2] = 10.0f + slot;
    ring->GetRecords()[slot].alpha = 1.0f;
    ring->GetRecords()[slot].alphaScale = 0.5f;
  }
  // A valid box, so that the reset can be seen: afterwards min exceeds max, as in an empty box.
  ring->SetBounds(AABB(Vector4(0, 0, 0, 1), Vector4(1, 1, 1, 1)));
  // Drops the calls recorded during set-up, so only the draw below is counted and searched.
  D3D9Recorder::Get().Clear();
  Draw(*soft, RENDERPASS_PLAIN, instance);
  EXPECT_EQ(6u, soft->GetCounters().modelCount);
  EXPECT_EQ(6, ring->GetLiveCount());
  EXPECT_GT(ring->GetBounds().min.x, ring->GetBounds().max.x) << "the bounds are reset";
  EXPECT_EQ(soft->GetMainVS(), State().vertexShader);
  // One world matrix per live slot, in slot order (the helper sends the
  // world's translation row last).
  std::vector<float> depths;
  // Element 14 is the z offset, which tells the slots apart; the ones required at elements 0 and
  // 15 filter out uploads that are not unscaled world matrices. The expected depths are 40, 41,
  // 10, 11, 13, 14.
  for (const D3D9Call& call : CallsOf(D3D9_SET_VERTEX_CONSTANTS))
    if (call.b >= 4 && call.floats.size() >= 16 && call.floats[15] == 1.0f && call.floats[0] == 1.0f)
      depths.push_back(call.floats[14]);
  if (Draws()) {
    ASSERT_EQ(6u, DrawCalls());
    std::vector<float> expected;
    for (int slot : live) expected.push_back(10.0f + slot);
    EXPECT_EQ(expected, depths);
  }
  // A model without a mesh texture has no sheet: its particles are skipped.
  particleType->SetModelResAsset("/models/bare.model");
  Draw(*soft, RENDERPASS_PLAIN, instance);
  // Still 6, because the counter runs on from the first draw and the second added nothing.
  EXPECT_EQ(6u, soft->GetCounters().modelCount);
  soft->ResetCounters();
  EXPECT_EQ(0u, soft->GetCounters().modelCount);
}

// --- Pixels -----------------------------------------------------------------

const uint32_t kSpriteTexel = 0xFFC08040u;
// One colour all over, so the result does not depend on where the texture is sampled.
uint32_t SpriteTexel(int, int) { return kSpriteTexel; }

class ParticlePixelsTest : public ParticlesTest {
protected:
  void SetUp() override {
    ParticlesTest::SetUp();
    // The skip comes after the base class has set up its objects, so TearDown finds them with or
    // without a GL context.
    if (!Draws()) GTEST_SKIP() << "no GL context: the device records only";
  }
  // Draws the instance with the soft object into entry 2 (cleared to black).
  void DrawIntoScene(ParticleRI* instance) {
    RenderInstance* list[1] = {instance};
    DrawParticlesIntoScene(gfx, master, *soft, list, 1);
  }
  uint32_t SceneAt(const Vector& p) const {
    const auto xy = Project(p);
    // The cast drops the fraction and so picks the pixel that holds the projected point.
    return Pixel(master->GetTarget(2).texture, static_cast<int>(xy.first), static_cast<int>(xy.second));
  }
  std::pair<float, float> Project(const Vector& p) const { return ProjectToPixel(master, p, kWidth, kHeight); }
};

TEST_F(ParticlePixelsTest, ThreeSpritesSitOnTheirParticlesInTextureTimesVertexColour) {
  Texture* spark = LoadTexture("/textures/spark.bmp", SpriteTexel);
  ASSERT_NE(nullptr, spark);
  struct Sprite {
    Vector position;
    uint32_t colour;
  } sprites[3] = {{Vector(-3, 1, 10), 0xFFFFFFFFu}, {Vector(0, -1, 8), 0xFF80FF40u}, {Vector(3.5f, 0.5f, 12), 0xFF4080FFu}};
  std::vector<ParticleRenderRecord> records;
  for (const Sprite& s : sprites) {
    ParticleRenderRecord r = {};
    // Copies x, y and z as one block, which relies on the three floats being adjacent in Vector.
    std::memcpy(r.position, &s.position.x, sizeof(r.position));
    r.colour = s.colour;
    r.textureRect = 0x00FFFF00u;  // scale (1, 1), offset (0, 0)
    r.sizeX = r.sizeY = 0.5f;
    records.push_back(r);
  }
  ParticleDrawSettings type;
  type.texture = spark;
  ParticleRI* instance = MakeParticles(type, records);
  DrawIntoScene(instance);
  for (const Sprite& s : sprites) {
    const auto centre = Project(s.position);
    // The lit pixels near the particle: their centre and colour.
    const LitSpot spot = FindLitPixels(master->GetTarget(2).texture, kWidth, kHeight, centre, 10,
                                       [&](int x, int y, uint32_t p) {
                                         // Runs on the lit pixels found near the sprite. For the
                                         // second sprite red is 192 x 128 / 255 = 96.4, so 96 is
                                         // expected.
                                         for (int c = 0; c < 3; ++c) {
                                           const int expected = static_cast<int>(
                                               std::lround(Channel(kSpriteTexel, c) * Channel(s.colour, c) / 255.0));
                                           EXPECT_NEAR(expected, Channel(p, c), 2) << x << "," << y << " channel " << c;
                                         }
                                       });
    // With no lit pixels the colour checks above would not run at all, so an empty spot has to
    // fail here.
    ASSERT_GT(spot.count, 4) << s.position.x;
    EXPECT_NEAR(centre.first, spot.x, 1.0) << s.position.x;
    EXPECT_NEAR(centre.second, spot.y, 1.0) << s.position.x;
  }
}

TEST_F(ParticlePixelsTest, ASoftParticleFadesWhereItMeetsASurface) {
  Texture* spark = LoadTexture("/textures/spark.bmp", SpriteTexel);
  ASSERT_NE(nullptr, spark);
  ParticleRenderRecord record = {};
  record.position[2] = 0.8f;
  record.colour = 0xFFFFFFFFu;
  record.textureRect = 0x00FFFF00u;
  record.sizeX = record.sizeY = 0.1f;
  // The scene's linear depth is 1 (a clear colour cannot go beyond): a
  // surface 0.2 behind the particle.
  const float depth[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  struct Case {
    // Alpha is the gap to the surface over the particle depth, at most 1: 0.2 / 0.8 = 0.25, 0.2 /
    // 0.4 = 0.5, and 0.2 / 0.1 = 2 is cut to 1.
    float particleDepth, alpha;
  } cases[] = {{0.8f, 0.25f}, {0.4f, 0.5f}, {0.1f, 1.0f}};
  for (const Case& c : cases) {
    ParticleDrawSettings type;
    type.texture = spark;
    type.particleDepth = c.particleDepth;
    ParticleRI* instance = MakeParticles(type, {record});
    master->ClearTarget(3, depth);
    DrawIntoScene(instance);
    const uint32_t p = SceneAt(Vector(0, 0, 0.8f));
    // Over black the texture's channel is simply scaled: red 192 at alpha 0.25 gives 48.
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(std::lround(Channel(kSpriteTexel, ch) * c.alpha), Channel(p, ch), 3) << c.particleDepth << " " << ch;
  }
  // One soft draw per case, the last included: a particle at full opacity still goes through the
  // soft shader.
  EXPECT_EQ(3u, soft->GetCounters().softCount[0]);
}

// The recipe takes a plain function of x and y, so the frame number is fixed here.
uint32_t SampleFlameFrame0(int x, int y) { return SampleFlameTexel(0, x, y); }

// One particle of the sample's flame sprite, additive as the fountain's: a
// soft round sprite, its texture's colour at the centre (all four texels
// there opaque and alike) and nothing added at the quad's corners, where
// the texture's alpha is 0.
TEST_F(ParticlePixelsTest, OneParticleOfTheSamplesFlameIsRoundWithTheTexturesColourAtItsCentre) {
  TextureAssetRecipe recipe;
  recipe.path = "/textures/flame1.bmp";
  recipe.width = recipe.height = kSampleFlameSize;
  recipe.colour = SampleFlameFrame0;
  Texture* flame = textures->Load(recipe);
  ASSERT_NE(nullptr, flame);
  const Vector at(0, 0, 6);
  const float size = 1.0f;
  ParticleRenderRecord record = {};
  std::memcpy(record.position, &at.x, sizeof(record.position));
  record.colour = 0xFFFFFFFFu;
  record.textureRect = 0x00FFFF00u;
  record.sizeX = record.sizeY = size;
  ParticleDrawSettings type;
  type.texture = flame;
  type.alignment = 0;
  // Mode 1 adds colour times alpha. Over black that leaves the texture's own colour where alpha is
  // full and nothing where it is 0.
  type.blendMode = 1;
  DrawIntoScene(MakeParticles(type, {record}));
  const auto centre = Project(at);
  const auto corner = Project(at + Vector(-size, size, 0));
  // Half the quad's width in pixels, from its centre to its left edge.
  const float across = centre.first - corner.first;
  ASSERT_GT(across, 10.0f) << "the quad covers enough pixels to look at";
  TextureBuffer* scene = master->GetTarget(2).texture;
  const int half = kSampleFlameSize / 2;
  const uint32_t middle = SampleFlameTexel(0, half, half);
  // The middle of the quad falls where these four texels meet, so they must agree for the expected
  // colour not to depend on filtering.
  for (int k : {half - 1, half})
    for (int j : {half - 1, half}) ASSERT_EQ(middle, SampleFlameTexel(0, j, k)) << "the centre texels are alike";
  ASSERT_EQ(0xFFu, middle >> 24);
  const uint32_t seen = Pixel(scene, static_cast<int>(centre.first), static_cast<int>(centre.second));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(Channel(middle, c), Channel(seen, c), 2) << "centre channel " << c;
  // Just inside each corner of the quad.
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f}) {
      // At 0.9 of the half-size on both axes the point is 0.9 x 1.414 = 1.27 half-sizes from the
      // centre, well outside the disc's radius of 7.5 / 8 = 0.94.
      const auto p = Project(at + Vector(sx * 0.9f * size, sy * 0.9f * size, 0));
      EXPECT_EQ(0u, Pixel(scene, static_cast<int>(p.first), static_cast<int>(p.second)) & 0xFFFFFFu)
          << "corner " << sx << "," << sy;
    }
  // Round: the lit pixels' count is about the disc's of the opaque-to-clear
  // radius (7.5 texels of 16 across the quad's 2 x size), not the square's.
  const LitSpot spot = FindLitPixels(scene, kWidth, kHeight, centre, static_cast<int>(across) + 2);
  const float radius = across * 7.5f / 8.0f;
  // A fully lit square would have about 45 % more pixels than this disc, 4 against 3.14 x 0.9375 x
  // 0.9375 = 2.76 in squared half-sizes, far beyond the 15 % allowed.
  EXPECT_NEAR(3.14159f * radius * radius, static_cast<float>(spot.count), 0.15f * 3.14159f * radius * radius);
}

}  // namespace
