// The overlay algorithms: which 3D sprites the auxiliary pass collects and
// in what order it draws them around the geometry effects and the
// annotations, the 2D sprite layers before and after post-processing, and
// the pixels of two 2D sprites of which only one goes through a brightness
// filter standing in for post-processing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/rendering/overlaynodesource.h"
#include "kernel/rendering/renderalgorithm/aux3dra.h"
#include "kernel/rendering/renderalgorithm/graphics2dra.h"
#include "kernel/scenegraph/texturevisualizer.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "tests/kernel/rendering/deferredeffectfixture.h"
#include "tests/kernel/rendering/journalsprite.h"
#include "tests/support/spritetextures.h"

namespace {

// Geometry effects, annotations and sprites write into one string journal, so a test can compare
// drawing order across different kinds of object. OverlaysTest holds that journal through
// RecordingOverlays, which is installed as the source of geometry effects and annotations for as
// long as it lives. A test starts the master, adds its objects, calls Prepare to collect and sort,
// then Render to draw. Prepare writes to the journal too, so tests that compare the whole journal
// clear it in between. The last two tests go further, to recorded device calls and to pixels.
typedef std::vector<std::string> OverlayJournal;

// The pass's order is what these tests check, so the geometry effects and
// annotations are recording nodes behind the pass's seams, noting
// "Draw <name>", "PrepareAnnotations" and "DrawAnnotations" in one journal
// with the sprites (the real nodes' draws are their own tests'; the lens
// flares' step is checked with real managers).
class RecordingOverlayNode : public OverlayNode {
public:
  RecordingOverlayNode(OverlayJournal* journal, const std::string& name) : m_journal(journal), m_name(name) {}
  bool IsEnabled() const override { return enabled; }
  bool IsVisible() const override { return visible; }
  Vector4 GetSphere() const override { return Vector4(0, 0, 0, 0); }
  void Draw() override { m_journal->push_back("Draw " + m_name); }

  // Public so that a test can switch a node off through the reference AddGeometryEffect returns.
  bool enabled = true;
  bool visible = true;

private:
  // Not owned: it points at the journal of the RecordingOverlays that made the node.
  OverlayJournal* m_journal;
  std::string m_name;
};

class RecordingOverlays : public OverlayNodeSource, public AnnotationSource {
public:
  // The setters' results are kept as the previous sources, which the destructor puts back in
  // reverse order, so one test's recorder is not left installed for the next.
  RecordingOverlays() : m_previous(SetOverlayNodeSource(this)), m_previousAnnotations(SetAnnotationSource(this)) {}
  ~RecordingOverlays() override {
    SetAnnotationSource(m_previousAnnotations);
    SetOverlayNodeSource(m_previous);
  }
  void CollectGeometryEffects(vec<OverlayNode*>& out) override {
    // The pass gets borrowed pointers; the nodes stay owned here, so this object must outlive any
    // use of the collected list.
    for (const std::unique_ptr<RecordingOverlayNode>& node : geometryEffects) out.PushBack(node.get());
  }
  void CollectLensFlares(vec<OverlayNode*>&) override {}
  void PrepareAnnotations() override { journal.push_back("PrepareAnnotations"); }
  void DrawAnnotations() override { journal.push_back("DrawAnnotations"); }
  RecordingOverlayNode& AddGeometryEffect(const std::string& name) {
    // Held by pointer, so a node keeps its address when the vector grows and references returned
    // earlier stay valid.
    geometryEffects.emplace_back(new RecordingOverlayNode(&journal, name));
    return *geometryEffects.back();
  }

  OverlayJournal journal;

private:
  std::vector<std::unique_ptr<RecordingOverlayNode>> geometryEffects;
  OverlayNodeSource* m_previous;
  AnnotationSource* m_previousAnnotations;
};

class OverlaysTest : public DeferredEffectTest {
protected:
  void TearDown() override {
    // The sprites go first, while the two algorithm instances and the base fixture's environment
    // still exist.
    sprites.clear();
    Aux3DRA::DestroyInstance();
    Graphics2DRA::DestroyInstance();
    DeferredEffectTest::TearDown();
  }
  JournalSprite* AddSprite(const std::string& name, int layer, const Vector& position, bool is3D = true) {
    // Ownership goes to the fixture, with DeleteEntity as the deleter; the returned pointer is a
    // borrowed one. The index in sprites is the order of the AddSprite calls, which the tests rely
    // on.
    sprites.emplace_back(new JournalSprite(&overlays.journal, name), DeleteEntity);
    JournalSprite* sprite = sprites.back().get();
    sprite->Set3D(is3D);
    sprite->SetPriorityLayer(layer);
    sprite->SetSpriteSize(Vector(1, 1, 0));
    sprite->GetTransform().SetLocalPosition(position, 16);
    return sprite;
  }
  std::vector<std::string> DrawnNames() const {
    std::vector<std::string> draws;
    // The prefix is five characters with its space, so "Draw layer0 far" gives "layer0 far", while
    // "DrawAnnotations" fails the comparison at its fifth character and is left out.
    for (const std::string& entry : overlays.journal)
      if (entry.compare(0, 5, "Draw ") == 0) draws.push_back(entry.substr(5));
    return draws;
  }

  // Declared before the sprites and so destroyed after them, because the sprites hold a pointer to
  // its journal.
  RecordingOverlays overlays;
  std::vector<std::unique_ptr<JournalSprite, void (*)(Entity*)>> sprites;
};

TEST_F(OverlaysTest, TheHigherLayerDrawsLaterWhateverTheDistanceFarFirstWithinALayer) {
  StartMaster();
  // The nearest sprite has the highest layer and the farthest has layer 4, so sorting by distance
  // alone would give a different order from the expected one.
  AddSprite("layer5 near", 5, Vector(0, 0, 2));
  AddSprite("layer0 near", 0, Vector(0, 0, 3));
  AddSprite("layer4 far", 4, Vector(0, 0, 50));
  AddSprite("layer0 far", 0, Vector(0, 0, 40));
  AddSprite("layer0 middle", 0, Vector(0, 0, 20));
  Aux3DRA* aux = Aux3DRA::GetInstance();
  aux->Prepare();
  overlays.journal.clear();
  aux->Render();
  EXPECT_EQ(std::vector<std::string>({"layer0 far", "layer0 middle", "layer0 near", "layer4 far", "layer5 near"}),
            DrawnNames());
  // The squared distance to the eye stays in the sprite.
  EXPECT_FLOAT_EQ(400.0f, sprites[4]->GetCameraDistanceSquared());
}

TEST_F(OverlaysTest, GeometryEffectsDrawBetweenLayers31And32) {
  StartMaster();
  // Added out of layer order, and at one distance, so the layer number alone has to separate them.
  AddSprite("layer32", 32, Vector(0, 0, 5));
  AddSprite("layer63", 63, Vector(0, 0, 5));
  AddSprite("layer31", 31, Vector(0, 0, 5));
  AddSprite("layer0", 0, Vector(0, 0, 5));
  overlays.AddGeometryEffect("effect a");
  overlays.AddGeometryEffect("hidden").visible = false;
  overlays.AddGeometryEffect("disabled").enabled = false;
  overlays.AddGeometryEffect("effect b");
  Aux3DRA* aux = Aux3DRA::GetInstance();
  aux->Prepare();
  // Prepare readies the annotations but draws nothing yet.
  EXPECT_EQ(std::vector<std::string>({"PrepareAnnotations"}), overlays.journal);
  overlays.journal.clear();
  aux->Render();
  EXPECT_EQ(std::vector<std::string>({"Draw layer0", "Draw layer31", "Draw effect a", "Draw effect b",
                                      "Draw layer32", "Draw layer63", "DrawAnnotations"}),
            overlays.journal);
}

TEST_F(OverlaysTest, WhichSpritesTheAuxiliaryPassCollects) {
  StartMaster();
  AddSprite("shown", 7, Vector(0, 0, 5));
  AddSprite("flat", 7, Vector(0, 0, 5), false);
  // A 1 x 1 sprite has a radius of about 0.71, so at z = -5 its sphere lies wholly behind the eye.
  // The 6 x 8 one below has a radius of 5, so from z = -1 it reaches z = 4.
  AddSprite("behind", 7, Vector(0, 0, -5));
  AddSprite("disabled", 7, Vector(0, 0, 5))->SetEnabled(false);
  AddSprite("hidden", 7, Vector(0, 0, 5))->SetVisibleFlag(false);
  // Its sphere (half the size's length) reaches into the view from behind.
  AddSprite("large behind", 7, Vector(0, 0, -1))->SetSpriteSize(Vector(6, 8, 0));
  // A layer beyond the last draws in the last.
  JournalSprite* beyond = AddSprite("beyond", 200, Vector(0, 0, 5));
  // The setter itself limits the layer to 0..63, so the getter shows the limited value before any
  // Prepare: 200 becomes 63 and -4 becomes 0.
  EXPECT_EQ(63, beyond->GetPriorityLayer());
  EXPECT_EQ(0, AddSprite("below", -4, Vector(0, 0, 5))->GetPriorityLayer());
  Aux3DRA* aux = Aux3DRA::GetInstance();
  aux->Prepare();
  // Of the six sprites put on layer 7, indices 0 and 5 remain. Their squared distances are 25 and
  // 1, which puts index 0 first.
  ASSERT_EQ(2, aux->GetLayer(7).Count());
  EXPECT_EQ(sprites[0].get(), aux->GetLayer(7)[0]) << "far first";
  EXPECT_EQ(sprites[5].get(), aux->GetLayer(7)[1]);
  EXPECT_EQ(beyond, aux->GetLayer(63)[0]);
  EXPECT_EQ(1, aux->GetLayer(0).Count());
}

TEST_F(OverlaysTest, WithoutThreeDSpritesTheLayersAreSortedButOnlyGeometryEffectsAndAnnotationsDraw) {
  StartMaster();
  // The option gates the drawing in Render, not the collecting: the layer below still holds both
  // sprites, the one at z = 30 first.
  options.truths["renderOptions_sprites3D"] = false;
  AddSprite("near", 3, Vector(0, 0, 2));
  AddSprite("far", 3, Vector(0, 0, 30));
  overlays.AddGeometryEffect("effect");
  Aux3DRA* aux = Aux3DRA::GetInstance();
  aux->Prepare();
  ASSERT_EQ(2, aux->GetLayer(3).Count());
  EXPECT_EQ(sprites[1].get(), aux->GetLayer(3)[0]);
  overlays.journal.clear();
  aux->Render();
  EXPECT_EQ(std::vector<std::string>({"Draw effect", "DrawAnnotations"}), overlays.journal);
}

TEST_F(OverlaysTest, TwoDSpritesGoToTheirLayerSetInRegistryOrder) {
  StartMaster();
  AddSprite("main b", 2, Vector(0, 0, 0), false);
  AddSprite("post a", 2, Vector(0, 0, 0), false)->SetUsePostProcessing(true);
  AddSprite("main a", 1, Vector(0, 0, 0), false);
  AddSprite("main c", 2, Vector(0, 0, 0), false);
  AddSprite("three d", 1, Vector(0, 0, 5));
  AddSprite("off", 1, Vector(0, 0, 0), false)->SetEnabled(false);
  AddSprite("post b", 0, Vector(0, 0, 0), false)->SetUsePostProcessing(true);
  Graphics2DRA* overlay = Graphics2DRA::GetInstance();
  overlay->Prepare();
  // These are "main b" and "main c"; "post a" has the same layer number but goes to the other set.
  EXPECT_EQ(2, overlay->GetMainLayer(2).Count());
  EXPECT_EQ(1, overlay->GetPrePostLayer(2).Count());
  overlays.journal.clear();
  overlay->DrawPrePostLayers();
  // Layer 0 comes before layer 2, although "post a" was added first.
  EXPECT_EQ(std::vector<std::string>({"Draw post b", "Draw post a"}), overlays.journal);
  // The main layers draw on the back buffer.
  gfx->GetPendingState().renderTargets[0] = master->GetTarget(2).surface;
  overlays.journal.clear();
  SurfaceBuffer* target = master->GetTarget(2).surface;
  overlay->Render();
  EXPECT_EQ(std::vector<std::string>({"Draw main a", "Draw main b", "Draw main c"}), overlays.journal);
  EXPECT_EQ(target, gfx->GetPendingState().renderTargets[0]) << "the render state comes back";
}

// The render target source is a plain function, which can't capture anything, so the texture
// reaches it through this global. ShownTarget ignores the index it is given.
TextureBuffer* g_shownTexture = nullptr;
TextureBuffer* ShownTarget(int) { return g_shownTexture; }

TEST_F(OverlaysTest, EnabledTextureVisualisersDrawAfterTheMainLayers) {
  StartMaster();
  g_shownTexture = master->GetTarget(3).texture;
  TextureVisualizer::SetRenderTargetSource(ShownTarget);
  std::unique_ptr<TextureVisualizer, void (*)(Entity*)> shown(
      static_cast<TextureVisualizer*>(TextureVisualizer::s_type->CreateInstance(0)), DeleteEntity);
  std::unique_ptr<TextureVisualizer, void (*)(Entity*)> off(
      static_cast<TextureVisualizer*>(TextureVisualizer::s_type->CreateInstance(0)), DeleteEntity);
  shown->SetTextureIndex(3);
  off->SetTextureIndex(3);
  off->SetEnabled(false);
  Graphics2DRA* overlay = Graphics2DRA::GetInstance();
  overlay->Prepare();
  // Drawn onto the back buffer, whatever target the state was left on.
  gfx->RestoreRenderStates();
  gfx->ApplyStates(false);
  // The left-over state is applied before the recorder is cleared, so the calls examined below
  // come from Render alone.
  D3D9Recorder::Get().Clear();
  overlay->Render();
  ASSERT_EQ(1u, CallsOf(D3D9_DRAW_PRIMITIVE_UP).size());
  const void* boundTarget = nullptr;
  // Keeps the last matching target call before the first draw. If Render bound no target itself,
  // boundTarget would stay null and the comparison would fail.
  for (const D3D9Call& call : D3D9Recorder::Get().GetCalls()) {
    if (call.kind == D3D9_SET_RENDER_TARGET && call.a == 0) boundTarget = call.object;
    if (call.kind == D3D9_DRAW_PRIMITIVE_UP) break;
  }
  EXPECT_EQ(static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface(), boundTarget);
  TextureVisualizer::SetRenderTargetSource(nullptr);
}

// Stands in for post-processing at entry 8: the main target's texture onto
// the back buffer at half brightness.
class HalvingPostProcess : public RenderEffect {
public:
  // The whole effect happens in Begin, which is why End is empty.
  void Begin(int) override {
    Gfx* gfx = Gfx::GetInstance();
    MasterRA* master = MasterRA::GetInstance();
    GfxRenderState& state = gfx->GetPendingState();
    state.renderTargets[0] = nullptr;
    state.samplers[0].texture = master->GetTarget(2).texture;
    // Without blending the quad replaces what the back buffer held, so the result is exactly half
    // the source.
    state.SetAlphaBlendEnable(false);
    state.SetDepthMode(1);
    gfx->MarkDirty();
    GfxFixedFunctionState& fixed = gfx->GetFixedFunctionState();
    fixed.SetUseFixedFunctionVS(true);
    fixed.SetUseFixedFunctionPS(true);
    fixed.SetPixelScalar(0.5f);
    const float w = static_cast<float>(gfx->GetResolutionWidth()), h = static_cast<float>(gfx->GetResolutionHeight());
    const float white[4] = {1, 1, 1, 1};
    // The corners run top left, bottom left, bottom right, top right in pixels, and the texture
    // coordinates follow the same order, so the picture is copied upright at full size.
    const float p0[2] = {0, 0}, p1[2] = {0, h}, p2[2] = {w, h}, p3[2] = {w, 0};
    const float t0[2] = {0, 0}, t1[2] = {0, 1}, t2[2] = {1, 1}, t3[2] = {1, 0};
    gfx->DrawQuad2D(p0, t0, white, p1, t1, white, p2, t2, white, p3, t3, white);
    // Unbound again, so that entry 2 isn't left as a sampled texture when something later draws
    // into it.
    state.samplers[0].texture = nullptr;
    gfx->MarkDirty();
  }
  void End() override {}
  static RenderEffect* Create() { return new HalvingPostProcess(); }
};

TEST_F(OverlaysTest, OnlyTheSpriteThatWantsPostProcessingIsFiltered) {
  RenderEffectManager::SetCreator(8, HalvingPostProcess::Create);
  RenderEffectManager::StaticInitialize();
  StartMaster();
  CompileAndLoadTextures();
  const float colour[4] = {0.8f, 0.4f, 0.6f, 1.0f};
  // White texels: the sprites show their corner colour.
  // The sprites' texture service over the asset kit's, until the sprites go.
  SpriteTextures textures;
  // Locals are destroyed in reverse order, so this guard clears the sprites before the texture
  // service goes, also when the test leaves early through GTEST_SKIP.
  struct SpritesGo {
    std::vector<std::unique_ptr<JournalSprite, void (*)(Entity*)>>* sprites;
    ~SpritesGo() { sprites->clear(); }
  } spritesGo{&sprites};
  std::unique_ptr<TextureBuffer> white(SpriteTextures::MakeColourMap(gfx, 4, 4, [](int, int) { return 0xFFFFFFFFu; }));
  textures.colour = white.get();
  textures.values.renderType = Sprite::kSheetRenderTypeSprite;
  JournalSprite* filtered = AddSprite("filtered", 0, Vector(0, 0, 0), false);
  filtered->SetUsePostProcessing(true);
  JournalSprite* plain = AddSprite("plain", 0, Vector(0, 0, 0), false);
  // Offset x, y, then width and height: the sprites span x 8 to 48 and 72 to 112, both y 8 to 48.
  // The samples at (28, 28) and (92, 28) are their centres, and (60, 60) is outside both.
  const float rects[2][4] = {{8, 8, 40, 40}, {72, 8, 40, 40}};
  JournalSprite* both[2] = {filtered, plain};
  for (int s = 0; s < 2; ++s) {
    both[s]->SetTexture("t");
    both[s]->SetSpriteSize(Vector(rects[s][2], rects[s][3], 0));
    both[s]->SetPixelOffset(Vector(rects[s][0], rects[s][1], 0));
    for (int k = 0; k < 4; ++k) both[s]->SetColorAsVector(k, Vector(colour[0], colour[1], colour[2]));
  }
  const float black[4] = {0, 0, 0, 1};
  master->ClearTarget(2, black);
  gfx->RestoreRenderStates();
  Graphics2DRA* overlay = Graphics2DRA::GetInstance();
  overlay->Prepare();
  // The master's render draws the filtered sprite into entry 2 and then runs the halving effect;
  // the plain sprite follows on the back buffer, too late to be halved.
  master->Render();
  overlay->Render();
  gfx->ApplyStates(false);
  // Checked before the skip, so the order is tested even without a GL context.
  EXPECT_EQ(std::vector<std::string>({"filtered", "plain"}), DrawnNames()) << "the filtered one draws first";
  if (!Draws()) GTEST_SKIP() << "no GL context";
  IDirect3DSurface9* picture = static_cast<SurfaceBufferDx9*>(gfx->GetMainRenderTarget())->GetDeviceSurface();
  const uint32_t inFiltered = picture->GetPixel(28, 28), inPlain = picture->GetPixel(92, 28);
  // Channels 2, 1, 0: red, green, blue.
  for (int c = 0; c < 3; ++c) {
    // For c = 2, red, 0.8 * 255 = 204, so the plain sprite should show 204 and the filtered one
    // 102; the tolerance of 2 absorbs rounding.
    const float value = colour[2 - c] * 255.0f;
    EXPECT_NEAR(value * 0.5f, Channel(inFiltered, c), 2) << "filtered channel " << c;
    EXPECT_NEAR(value, Channel(inPlain, c), 2) << "plain channel " << c;
  }
  // Where no sprite is, the filtered black of the cleared main target.
  EXPECT_EQ(0u, picture->GetPixel(60, 60) & 0xFFFFFFu);
}

}  // namespace
