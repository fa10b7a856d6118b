// The animation visualisation on the screen: a transition box that the
// written controller made from its template fragment, drawn with every 2D
// sprite of the scene (the 2D render algorithm's layers) into a 64 x 64
// target. Its title bar and its info panel show the box's colour pair for a
// plain transition, and the highlight pair while the animation control
// blends towards its target; nothing is drawn above and left of the box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/devtools/animationvisualisationctrl_qrx.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/rendering/renderalgorithm/graphics2dra.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/sprite.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "tests/game/devtools/visualisationproperties.h"
#include "tests/libs/adapter/dx9/gfxpixelkit.h"
#include "tests/support/assetkit.h"
#include "tests/support/fakescene.h"
#include "tests/support/gamekit.h"
#include "tests/support/spritetextures.h"

namespace avispixeltest {

uint32_t WhiteTexel(int, int) { return 0xFFFFFFFFu; }

class VisPixelTest : public GfxPixelTest {
protected:
  void SetUp() override {
    GfxPixelTest::SetUp();
    if (!gfx) return;
    m_kit.reset(new GameModuleKit());
    m_kit->UseAnimationNodeTypes();
    ASSERT_TRUE(m_kit->Start());
    m_assets.reset(new AssetKit());
    // After the asset manager, whose texture service it stands in for.
    m_textures.reset(new SpriteTextures());
    m_textures->colour = SpriteTextures::MakeColourMap(gfx, 4, 4, WhiteTexel);
    ASSERT_NE(nullptr, m_textures->colour);
    // Modulated by the white texel at full alpha.
    m_textures->values.renderType = Sprite::kSheetRenderTypeSprite;
    m_kit->Scene()->StartPlay();
  }
  void TearDown() override {
    // The fragment node holds the fragment asset, the sprites the texture.
    if (m_viz.Get()) Kit().DeleteEntity(m_viz.Get());
    if (m_textures) delete m_textures->colour;
    m_textures.reset();
    m_assets.reset();
    m_kit.reset();
    GfxPixelTest::TearDown();
  }
  ScriptKit& Kit() { return m_kit->Kit(); }

  Entity* Part(const char* script, const char* name, const char* base, Entity* parent, bool textured) {
    Entity* e = script ? m_kit->Make(script, name, base, CastToNodeClass(parent))
                       : m_kit->MakeNode(base, name, CastToNodeClass(parent));
    Kit().SetPropertyValue(e, "is3D", false);
    if (textured) Kit().SetPropertyValue(e, "Texture", ScriptText("t"));
    return e;
  }
  // The template: the box's five parts (title bar and panel textured) and
  // four lines, captured into a fragment under a controller.
  Entity* Visualiser() {
    Entity* holder = m_kit->MakeNode("Node", "holder");
    Entity* box = m_kit->Make("AnimationVisualizationItem", "Box", "Node", CastToNodeClass(holder));
    Part("AnimationVisualisationMouseInput", "BoxSpr", "Sprite", box, true);
    Part(nullptr, "BoxText", "TextBox", box, false);
    Part(nullptr, "BoxTextBg", "TextBox", box, false);
    Part("AnimationVisualisationMouseInput", "MoreToShowSpr", "Sprite", box, false);
    Entity* panel = Part(nullptr, "InfoDisplaySpr", "Sprite", box, true);
    for (int i = 0; i < 4; ++i) Part("AnimationVisualisationMouseInput", ("Line" + std::to_string(i)).c_str(), "TextBox", panel, false);
    MemoryStreamBuffer out;
    EXPECT_TRUE(WriteFragmentFile(CastToNodeClass(holder), out, "", false, false));
    Kit().DeleteEntity(holder);
    std::vector<uint8_t> body(out.GetData(), out.GetData() + out.GetSize());
    Fragment* fragment = m_assets->MakeFragment("/visualisation/box.fragment", body);
    EXPECT_NE(nullptr, fragment);
    Entity* viz = m_kit->Make("AnimationVisualisationCtrl", "visualiser", "Node", m_kit->Scene());
    m_viz = EntityRef(viz);
    Entity* node = m_kit->MakeNode("FragmentNode", "AnimationVisualisationItem", CastToNodeClass(viz));
    CastToFragmentNodeClass(node)->SetFragment(fragment);
    Kit().Send(viz, "initialize_local");
    // The first column starts at (4, 4): on the target.
    VisualisationSet(Kit(), viz, "_vitemposition", Vector(4.0f, 4.0f, 0.0f));
    return viz;
  }
  Entity* Node(const char* script, const char* name) { return m_kit->Make(script, name); }
  // The 2D sprites the scene would draw this frame, layer by layer, into the target.
  void DrawScene() {
    Graphics2DRA layers;
    layers.Prepare();
    Begin(nullptr, nullptr);
    const float black[4] = {0, 0, 0, 1};
    gfx->Clear(black, 1);
    gfx->GetStateStack().PushBack(gfx->GetPendingState());
    Sprite::BeginSpritePass();
    for (int i = 0; i < Graphics2DRA::kLayerCount; ++i)
      for (Sprite* sprite : layers.GetMainLayer(i)) sprite->Draw();
    gfx->ApplyStates(false);
    gfx->GetStateStack().Erase(gfx->GetStateStack().Count() - 1);
  }
  static uint32_t Expected(const Vector& rgb) { return PixelTestColour(rgb.x, rgb.y, rgb.z, 1.0f); }

  FakeGraphicsDevice m_device{kSize, kSize, 1.0f};
  FakeRenderer m_renderer;
  std::unique_ptr<GameModuleKit> m_kit;
  std::unique_ptr<AssetKit> m_assets;
  std::unique_ptr<SpriteTextures> m_textures;
  EntityRef m_viz;
};

TEST_F(VisPixelTest, ATransitionBoxShowsItsColourPairAndTheHighlight) {
  if (!gfx) GTEST_SKIP() << "no GL context";
  Entity* viz = Visualiser();
  Entity* from = Node("AnimationState", "From");
  Entity* to = Node("AnimationState", "To");
  Entity* t = Node("AnimationTransition", "t");
  Kit().SetPropertyValue(t, "m_eToState", EntityRef(to));
  Kit().Property<ScriptList<EntityRef>>(from, "m_eTransitionList").PushBack(EntityRef(t));
  // Two criteria: lines at 3 and 21, a panel of 31 pixels under the 25 of
  // the title bar.
  for (const char* name : {"first", "second"}) {
    Entity* c = Node("AnimationCriteria", name);
    Kit().Property<ScriptList<EntityRef>>(t, "m_eCriteriaList").PushBack(EntityRef(c));
  }
  Kit().SendValues(viz, "command_start_visualization_AnimationState(entity,number,truth,entity)", EntityRef(from), 1.0f,
                   true, EntityRef());
  const ScriptList<AnimationItemStruct> column = VisualisationGet<ScriptList<AnimationItemStruct>>(Kit(), viz, "_titemlist");
  ASSERT_EQ(1, column.Size());
  Entity* box = column[0].Get().eDisplayItem().Get().Get();
  ASSERT_NE(nullptr, box);
  ASSERT_FLOAT_EQ(4.0f + 25.0f + 31.0f, VisualisationGet<float>(Kit(), box, "_nbottompos"));

  const struct {
    const char* what;
    Entity* request;  // a request with weight 0.5 before drawing (null: none)
    const char* bar;
    const char* panel;
  } cases[] = {
      {"plain transition", nullptr, "_vtransitioncolor", "_vtransitioncolor2"},
      {"blending towards its target", to, "_vhighlightcolor", "_vhighlightcolor2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.request) {
      Kit().SendValues(viz, "command_start_visualization_AnimationState(entity,number,truth,entity)", EntityRef(c.request),
                       0.5f, false, EntityRef());
    }
    DrawScene();
    const uint32_t bar = Expected(VisualisationGet<Vector>(Kit(), box, c.bar));
    const uint32_t panel = Expected(VisualisationGet<Vector>(Kit(), box, c.panel));
    // The title bar covers y 4 to 29, the panel y 29 to 60, from x 4 on;
    // the texts are a few pixels at the lines' left ends.
    for (const int x : {30, 45, 60}) {
      for (const int y : {5, 16, 28}) EXPECT_TRUE(PixelTestNear(bar, Pixel(x, y) | 0xFF000000u, 2)) << x << "," << y;
      for (const int y : {31, 45, 58}) EXPECT_TRUE(PixelTestNear(panel, Pixel(x, y) | 0xFF000000u, 2)) << x << "," << y;
    }
    for (const int p : {0, 2}) {
      EXPECT_EQ(0u, Pixel(p, 30) & 0xFFFFFFu) << "left of the box";
      EXPECT_EQ(0u, Pixel(30, p) & 0xFFFFFFu) << "above the box";
    }
    EXPECT_EQ(0u, Pixel(30, 62) & 0xFFFFFFu) << "below the panel";
  }
}

}  // namespace avispixeltest
