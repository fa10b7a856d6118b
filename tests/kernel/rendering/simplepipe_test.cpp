// The simple pipe: the frame's forward lights and ambient colour, its
// bucket order, the rows it draws (by the calls stand-in effects receive
// and the events the device records), and a white quad lit by the ambient
// light through the simple effect and its shaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/overlaynodesource.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/simple3dra.h"
#include "kernel/rendering/rendereffect/resimple.h"
#include "kernel/rendering/rendereffect/reterrain.h"
#include "kernel/rendering/renderinstance/renderinstances.h"
#include "kernel/scenegraph/light.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/kernel/rendering/journalsprite.h"

namespace {

uint32_t WhiteTexel(int, int) { return 0xFFFFFFFFu; }

// The journal the stand-in effects, the sprites and the annotations share.
std::vector<std::string>* g_simpleJournal = nullptr;

void NoteSimple(int index, const std::string& what) {
  g_simpleJournal->push_back(std::to_string(index) + " " + what);
}

// A stand-in of one table entry that notes the protocol calls; the
// terrain row needs a terrain effect.
template <class Base, int N>
class SimpleJournalEffect : public Base {
public:
  void Setup() override { NoteSimple(N, "Setup"); }
  void Begin(int pass) override { NoteSimple(N, "Begin " + std::to_string(pass)); }
  void RenderRecords(const ::RenderRecord* first, const ::RenderRecord* last) override {
    NoteSimple(N, "Records " + std::to_string(last - first));
  }
  void End() override { NoteSimple(N, "End"); }
  void SetDirectionalLight(Entity* light, int) override {
    NoteSimple(N, light ? "Directional" : "Directional none");
  }
  void RenderParticles(RenderInstance* const* first, RenderInstance* const* last) override {
    NoteSimple(N, "Particles " + std::to_string(last - first));
  }
  static RenderEffect* Create() { return new SimpleJournalEffect(); }
};

class JournalTerrainBase : public RETerrain {
public:
  void SetTransform(const Matrix44&) override {}
  void SetMaterial(TextureSheet*) override {}
  void SetLayer(int) override {}
  void Commit() override {}
};

class StandInBase : public RenderEffect {
public:
  void Begin(int) override {}
  void End() override {}
};

// The annotations are a seam call of the auxiliary pass here: the pipe's
// order is what these tests check.
class SimpleAnnotations : public AnnotationSource {
public:
  SimpleAnnotations() : m_previous(SetAnnotationSource(this)) {}
  ~SimpleAnnotations() override { SetAnnotationSource(m_previous); }
  void PrepareAnnotations() override { g_simpleJournal->push_back("PrepareAnnotations"); }
  void DrawAnnotations() override { g_simpleJournal->push_back("DrawAnnotations"); }

private:
  AnnotationSource* m_previous;
};

class SimplePipeTest : public DeferredEffectTest {
protected:
  void SetUp() override {
    DeferredEffectTest::SetUp();
    g_simpleJournal = &journal;
  }
  void TearDown() override {
    sprite.reset();
    Simple3DRA::DestroyInstance();
    Aux3DRA::DestroyInstance();
    g_simpleJournal = nullptr;
    DeferredEffectTest::TearDown();
  }
  void Start() {
    RenderEffectManager::StaticInitialize();
    StartMaster();
    pipe = Simple3DRA::GetInstance();
    ASSERT_NE(nullptr, pipe);
  }
  Light* AmbientLight(const Vector4& colour, float brightness) {
    Light* light = MakeLight(LIGHT_AMBIENT, Vector(0, 0, 5), 1.0f);
    light->SetColor(colour);
    light->m_brightness = brightness;
    return light;
  }
  void ExpectAmbient(const Vector4& expected) {
    const Vector4& ambient = pipe->GetAmbient();
    const float* device = gfx->GetAmbientColour();
    const float want[4] = {expected.x, expected.y, expected.z, expected.w};
    const float got[4] = {ambient.x, ambient.y, ambient.z, ambient.w};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(want[i], got[i], 1e-6f) << "component " << i;
      EXPECT_NEAR(want[i], device[i], 1e-6f) << "device component " << i;
    }
  }
  RenderInstance* MakeKindInstance(int kind, uintptr_t mesh, uintptr_t sheet) {
    instances.emplace_back(new RenderInstance());
    RenderInstance* instance = instances.back().get();
    instance->kind = kind;
    instance->mesh = reinterpret_cast<MeshBuffer*>(mesh);
    instance->sheet = reinterpret_cast<Entity*>(sheet);
    return instance;
  }
  void AddRecords(int bucket, int count) {
    for (int i = 0; i < count; ++i) pipe->GetBucket(bucket).PushBack(RecordOf(MakeKindInstance(1, 0, 0)));
  }

  std::vector<std::string> journal;
  SimpleAnnotations annotations;
  std::unique_ptr<JournalSprite, void (*)(Entity*)> sprite{nullptr, DeleteEntity};
  Simple3DRA* pipe = nullptr;
};

TEST_F(SimplePipeTest, AmbientAndLightsOfTheFrame) {
  Start();
  EXPECT_STREQ("Simple", pipe->GetName().CStr());
  Str text;
  EXPECT_STREQ("", pipe->GetStatisticsText(text).CStr());
  // The default light alone: the default ambient.
  pipe->GatherForwardLights();
  ExpectAmbient(Vector4(0.65f, 0.65f, 0.65f, 1.0f));
  // Ambient lights add colour x brightness, alpha included, onto (0, 0, 0, 1).
  AmbientLight(Vector4(0.2f, 0.2f, 0.2f, 0.0f), 2.0f);
  pipe->GatherForwardLights();
  ExpectAmbient(Vector4(0.4f, 0.4f, 0.4f, 1.0f));
  AmbientLight(Vector4(0.1f, 0.0f, 0.3f, 0.5f), 1.0f);
  pipe->GatherForwardLights();
  ExpectAmbient(Vector4(0.5f, 0.4f, 0.7f, 1.5f));
  EXPECT_EQ(0, pipe->GetLights().Count());
  // Overridden lights: the default ambient again.
  options.truths["renderOptions_overrideLights"] = true;
  struct OverrideOptions : DeferredEffectOptions {
    bool GetOverrideLights() const override { return true; }
  } overriding;
  RenderOptionsSource* previous = SetRenderOptionsSource(&overriding);
  pipe->GatherForwardLights();
  ExpectAmbient(Vector4(0.65f, 0.65f, 0.65f, 1.0f));
  SetRenderOptionsSource(previous);
}

TEST_F(SimplePipeTest, PositionalLightsInViewAndNotFadedOut) {
  Start();
  struct Case {
    const char* name;
    int type;
    Vector position;
    float fadeEnd;
    bool enabled;
    bool listed;
  } cases[] = {
      {"point in view", LIGHT_POINT, Vector(0, 0, 10), 0.0f, true, true},
      {"spot in view", LIGHT_SPOT, Vector(1, 0, 8), 0.0f, true, true},
      {"inside its fade end", LIGHT_POINT, Vector(0, 0, 10), 10.5f, true, true},
      {"beyond its fade end", LIGHT_POINT, Vector(0, 0, 10), 9.5f, true, false},
      {"behind the eye", LIGHT_POINT, Vector(0, 0, -10), 0.0f, true, false},
      {"disabled", LIGHT_POINT, Vector(0, 0, 10), 0.0f, false, false},
      {"directional", LIGHT_DIRECTIONAL, Vector(0, 0, 10), 0.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Light* light = MakeLight(c.type, c.position, 2.0f);
    light->SetDistFadeEnd(c.fadeEnd);
    light->SetEnabled(c.enabled);
    pipe->GatherForwardLights();
    const vec<Light*>& listed = pipe->GetLights();
    EXPECT_EQ(c.listed, std::find(listed.begin(), listed.end(), light) != listed.end());
    EXPECT_EQ(c.listed ? 1 : 0, listed.Count());
    light->SetEnabled(false);
  }
  // An ambient light beyond its fade end adds nothing.
  Light* faded = AmbientLight(Vector4(0.5f, 0.5f, 0.5f, 0.0f), 1.0f);
  faded->SetDistFadeEnd(1.0f);
  pipe->GatherForwardLights();
  ExpectAmbient(Vector4(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(SimplePipeTest, HardwareSkinnedRecordsSortLastThenByMeshAndSheet) {
  // kind, mesh, sheet
  const int table[][3] = {{3, 1, 1}, {1, 5, 2}, {2, 4, 9}, {3, 0, 0}, {1, 4, 3}, {2, 5, 1}, {5, 4, 3}};
  vec<RenderRecord> records(88, 0);
  Start();
  for (const auto& row : table)
    records.PushBack(RecordOf(MakeKindInstance(row[0], static_cast<uintptr_t>(row[1]) * 16,
                                               static_cast<uintptr_t>(row[2]) * 16)));
  SortSimpleBucket(records);
  auto key = [](const RenderRecord& r) {
    return std::make_tuple(r.instance->kind == RENDERINSTANCE_SKINNED_HW, reinterpret_cast<uintptr_t>(r.instance->mesh),
                           reinterpret_cast<uintptr_t>(r.instance->sheet));
  };
  for (int i = 1; i < records.Count(); ++i) EXPECT_LE(key(records[i - 1]), key(records[i])) << "at " << i;
  EXPECT_EQ(RENDERINSTANCE_SKINNED_HW, records[records.Count() - 1].instance->kind);
  EXPECT_EQ(RENDERINSTANCE_SKINNED_HW, records[records.Count() - 2].instance->kind);
  // Equal keys keep their order.
  EXPECT_EQ(1, records[0].instance->kind);
  EXPECT_EQ(5, records[1].instance->kind);
}

TEST_F(SimplePipeTest, RowsDrawSkyTerrainMaterialsAuxAndParticlesInOrder) {
  RenderEffectManager::SetCreator(3, SimpleJournalEffect<StandInBase, 3>::Create);
  RenderEffectManager::SetCreator(16, SimpleJournalEffect<JournalTerrainBase, 16>::Create);
  RenderEffectManager::SetCreator(23, SimpleJournalEffect<StandInBase, 23>::Create);
  RenderEffectManager::SetCreator(25, SimpleJournalEffect<StandInBase, 25>::Create);
  // The deferred pipe's particle entry is not the simple pipe's.
  RenderEffectManager::SetCreator(24, SimpleJournalEffect<StandInBase, 24>::Create);
  Start();
  // A real, textured 3D sprite in view: the auxiliary pass draws it.
  textures.reset(new TextureAssetKit());
  ASSERT_NE(nullptr, MakeTexturedSheet("/textures/sprite.bmp", 4, 4, WhiteTexel));
  sprite.reset(new JournalSprite(&journal, "sprite"));
  sprite->SetTexture("/textures/sprite.bmp");
  sprite->Set3D(true);
  sprite->SetSpriteSize(Vector(1, 1, 0));
  sprite->GetTransform().SetLocalPosition(Vector(0, 0, 5), 16);
  pipe->Prepare();
  // Bucket n holds a count the journal tells apart.
  AddRecords(RENDERTYPE_SKYBOX, 6);
  AddRecords(RENDERTYPE_STANDARD, 1);
  AddRecords(RENDERTYPE_FALLOFF, 2);
  AddRecords(RENDERTYPE_HAIR, 3);
  AddRecords(RENDERTYPE_STANDARD_BLENDED, 4);
  AddRecords(RENDERTYPE_WATER, 5);
  AddRecords(RENDERTYPE_WET_SURFACE, 7);
  journal.clear();
  D3D9Recorder::Get().Clear();
  pipe->Render();
  const std::vector<std::string> expected = {
      "23 Begin 0",  "23 Records 6",       "23 End",    "16 Setup",    "16 Directional none", "16 End",
      "3 Setup",     "3 Directional none", "3 Begin 5", "3 Records 1", "3 Records 2",         "3 Records 3",
      "3 Begin 7",   "3 Records 4",        "3 End",     "Draw sprite", "DrawAnnotations",     "25 Setup",
      "25 Begin 0",  "25 Particles 0",     "25 End"};
  EXPECT_EQ(expected, journal);
  std::vector<std::string> events;
  for (const D3D9Call& call : CallsOf(D3D9_BEGIN_EVENT)) events.push_back(call.text.data());
  EXPECT_EQ(std::vector<std::string>({"Sky boxes", "Aux3DRA", "Particles"}), events);
  // The stand-ins draw nothing: the one draw is the sprite's, in its row.
  EXPECT_EQ(std::vector<std::string>({"Aux3DRA"}), EventsOfDraws());
  // Without particle systems the particle row stays out.
  options.truths["renderOptions_particleSystems"] = false;
  journal.clear();
  pipe->Render();
  EXPECT_EQ(std::find(journal.begin(), journal.end(), "25 Setup"), journal.end());
}

TEST_F(SimplePipeTest, PrepareRunsTheAuxiliaryPassTwice) {
  Start();
  pipe->Prepare();
  EXPECT_EQ(2, std::count(journal.begin(), journal.end(), "PrepareAnnotations"));
}

// The simple effect stands at the vertex-lit entry: a white quad facing the
// eye under an ambient light (0.2, 0.2, 0.2) of brightness 2 reads
// 255 x 0.4 = 102 in each channel.
TEST_F(SimplePipeTest, AWhiteQuadUnderTheAmbientLightReadsTheAmbientColour) {
  RenderEffectManager::SetCreator(Simple3DRA::EFFECT_VERTEX_LIGHT, RESimple::Create);
  Start();
  CompileAndLoadTextures();
  TextureSheet* white = MakeTexturedSheet("/textures/white.bmp", 8, 8, WhiteTexel);
  ASSERT_NE(nullptr, white);
  AmbientLight(Vector4(0.2f, 0.2f, 0.2f, 0.0f), 2.0f);
  RenderInstance* quad = MakeInstance(MakeWallMesh(-2, -2, 2, 2, 6), white);
  const float black[4] = {0, 0, 0, 1};
  gfx->RestoreRenderStates();
  gfx->ApplyStates(false);
  gfx->Clear(black, 3);
  pipe->Prepare();
  pipe->GetBucket(RENDERTYPE_STANDARD).PushBack(RecordOf(quad));
  pipe->Render();
  const std::vector<D3D9Call> draws = CallsOf(D3D9_DRAW_INDEXED_PRIMITIVE);
  ASSERT_EQ(1u, draws.size());
  const float* ambient = VertexConstant(27);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(0.4f, ambient[i]);
  EXPECT_FLOAT_EQ(1.0f, ambient[3]);
  if (!Draws()) GTEST_SKIP() << "no GL context";
  const auto centre = PixelOf(Vector(0, 0, 6));
  const uint32_t seen = Pixel(master->GetTarget(2).texture, centre.first, centre.second);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(102, Channel(seen, c), 2) << "channel " << c;
  // Outside the quad the target keeps its clear colour.
  const auto outside = PixelOf(Vector(3.5f, 0, 6));
  EXPECT_EQ(0, Channel(Pixel(master->GetTarget(2).texture, outside.first, outside.second), 1));
}

}  // namespace

namespace {

// A white 3D sprite of 0.5 x 0.5 at (1, 0.5, 5), off the view's axis, in
// the auxiliary pass: it shows where the master's view projects it (the
// sprite's own state set-up must not drop the pass's camera); beside it and
// in the middle of the view the target keeps its clear.
TEST_F(SimplePipeTest, AThreeDSpriteDrawsWhereThePassesCameraProjectsIt) {
  Start();
  CompileAndLoadTextures();
  ASSERT_NE(nullptr, MakeTexturedSheet("/textures/white.bmp", 8, 8, WhiteTexel));
  std::unique_ptr<Sprite, void (*)(Entity*)> white(CastToSprite(Sprite::s_type->CreateInstance(0)), DeleteEntity);
  ASSERT_NE(nullptr, white);
  white->SetTexture("/textures/white.bmp");
  white->Set3D(true);
  white->SetSpriteSize(Vector(0.5f, 0.5f, 0));
  white->GetTransform().SetLocalPosition(Vector(1, 0.5f, 5), 16);
  const float black[4] = {0, 0, 0, 1};
  gfx->RestoreRenderStates();
  gfx->ApplyStates(false);
  gfx->Clear(black, 3);
  pipe->Prepare();
  ASSERT_EQ(1, Aux3DRA::GetInstance()->GetLayer(white->GetPriorityLayer()).Count());
  pipe->Render();
  if (!Draws()) GTEST_SKIP() << "no GL context";
  const auto centre = PixelOf(Vector(1, 0.5f, 5));
  const uint32_t seen = Pixel(master->GetTarget(2).texture, centre.first, centre.second);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(255, Channel(seen, c)) << "channel " << c;
  for (const Vector& clear : {Vector(1.5f, 0.5f, 5), Vector(0, 0, 5)}) {
    const auto at = PixelOf(clear);
    EXPECT_EQ(0, Channel(Pixel(master->GetTarget(2).texture, at.first, at.second), 1)) << at.first << "," << at.second;
  }
}

}  // namespace
