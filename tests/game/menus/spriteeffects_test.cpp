// The sprite and text-box effects: SpriteUVRotate (217), SpriteWobbler (79),
// SpriteStrecher (40), TestActualBoxSize (243), TextBoxContentSizer (244)
// and TextBoxTextShrinker (245). Their registrations; the texture corners
// turned about their centre on the node's clock and mirrored; the wobble's
// phases, a 3D box facing the viewport's player camera; the stretch
// between two pivots; the stop-mode box fit; the parent grown to the text
// (never shrunk in width, the height with its margin); the squeezed line.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace spriteeffectstest {

using Lines = std::vector<std::string>;

REGISTRATION_TABLE(217) {
  return {{"SpriteUVRotate", 217, "Node", nullptr, false, false},
          {
              {"_eSprite", "Entity", nullptr, nullptr, 3},
              {"m_nAngle", "number", "0.000000", nullptr, 3},
              {"m_nUVSpeed", "number", "0.000000", "control=slider|min=-10.0|max=10.0", 3},
              {"m_v1", "vector", "0.000000 0.000000 0.000000", "control=string", 3},
              {"m_V2", "vector", "0.000000 0.000000 1.000000", "control=string", 3},
              {"m_v3", "vector", "1.000000 0.000000 1.000000", "control=string", 3},
              {"m_v4", "vector", "1.000000 0.000000 0.000000", "control=string", 3},
              {"buttonMirrorU", "truth", nullptr, "control=button|name=Mirror U|msg=button_mirror_u", 3},
              {"buttonMirrorV", "truth", nullptr, "control=button|name=Mirror V|msg=button_mirror_v", 3},
          },
          {
              {"_root", EXPECT_ROOT, 3, {"esprite:Entity", "v:vector", "v:vector"}, -1, 0, 217},
              {"FilterExposedProperties(list(PropertyInstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0, 217},
              {"button_mirror_u", EXPECT_HANDLER, 3, {}, 0, 0, 217},
              {"button_mirror_v", EXPECT_HANDLER, 3, {}, 0, 0, 217},
              {"Update", EXPECT_FUNCTION, 1, {"eSprite:Entity"}, -1, 0, 217},
              {"start", EXPECT_HANDLER, 3, {}, 0, 0, 217},
              {"FindSprite", EXPECT_FUNCTION, 1, {"e:Entity", "<return>:Entity"}, -1, 0, 217},
              {"StateMain", EXPECT_STATE, 1, {}, -1, 0, 217},
          }};
}

REGISTRATION_TABLE(79) {
  return {{"SpriteWobbler", 79, "TextBox", nullptr, false, false},
          {
              {"_nSizeFactor", "number", "1.300000", "control=slider|min=0.0|max=2.0|caption=Size factor", 0},
              {"_nChangeTime", "number", "0.250000", "control=slider|min=0.0|max=1.0|caption=Change Time", 0},
              {"_nTransitionTime", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=transition Time", 0},
              {"_nGlobalScale", "number", "1.000000", "control=slider|min=0.0|max=2.0|caption=Global Scale", 0},
              {"_tPowerSmooth", "truth", "false", "control=truth|caption=Power smooth", 0},
              {"_vWobbleOrgSize", "vector", nullptr, nullptr, 0},
              {"_vWobbleOrgTextScale", "vector", nullptr, nullptr, 0},
          },
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 79},
              {"initialize_external", EXPECT_HANDLER, 3, {}, 0, 0, 79},
              {"deinitialize", EXPECT_HANDLER, 3, {}, 0, 0, 79},
              {"StateActive", EXPECT_STATE, 1,
               {"ncounter:number", "noldfactor:number", "nfactor:number", "nwantedfactor:number", "ntransitionfactor:number",
                "tnormal:truth", "igamemode:integer", "ecam:Entity", "vsize:vector"},
               -1, 0, 79},
              {"command_viewport_render_begin(integer)", EXPECT_HANDLER, 3, {"iViewport:integer"}, 3, 0, 79},
          }};
}

REGISTRATION_TABLE(40) {
  return {{"SpriteStrecher", 40, "Sprite", nullptr, false, false},
          {
              {"_eStartPivot", "Entity", nullptr, "control=entityref|caption=Start pivot", 0},
              {"_eEndPivot", "Entity", nullptr, "control=entityref|caption=End pivot", 0},
          },
          {
              {"StateActive", EXPECT_STATE, 1, {}, -1, 0, 40},
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 40},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 1, 0, 40},
          }};
}

REGISTRATION_TABLE(243) {
  return {{"TestActualBoxSize", 243, "Sprite", nullptr, false, false},
          {},
          {
              {"_root", EXPECT_ROOT, 3, {"i:integer"}, -1, 0, 243},
              {"StopModeUpdate", EXPECT_HANDLER, 3, {}, 0, 0, 243},
          }};
}

REGISTRATION_TABLE(244) {
  return {{"TextBoxContentSizer", 244, "TextBox", nullptr, false, false},
          {
              {"m_tFitWidth", "truth", "true", "control=truth", 3},
              {"_vOrgSize", "vector", nullptr, nullptr, 3},
          },
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 244},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 244},
              {"StateMain", EXPECT_STATE, 1,
               {"esiblinglist:list(Entity)", "vsiblingsizelist:list(vector)", "nsiblingleftanchorlist:list(number)",
                "nsiblingtopanchorlist:list(number)", "esibling:Entity", "nparentleft:number", "nwidth:number", "i:integer",
                "nheight:number", "nmargin:number", "i:integer", "nmargin:number", "i:integer"},
               -1, 0, 244},
          }};
}

REGISTRATION_TABLE(245) {
  return {{"TextBoxTextShrinker", 245, "TextBox", nullptr, false, false},
          {},
          {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 245},
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 245},
              {"StateMain", EXPECT_STATE, 1, {}, -1, 0, 245},
          }};
}

const float kFrame = 1.0f / 64.0f;

class SpriteEffectsTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  Entity* Flat(Entity* e) {
    CastToSprite(e)->Set3D(false);
    return e;
  }
  Entity* Node(const char* type, const char* name, Entity* parent = nullptr) {
    return m_kit->MakeNode(type, name, parent ? CastToNodeClass(parent) : nullptr);
  }
  // The sprite's texture corners k (0-3) as (u, v).
  static Vector Corner(Entity* sprite, int k) {
    const Sprite* s = CastToSprite(sprite);
    return Vector(s->GetUV(k, 0), s->GetUV(k, 1), 0);
  }

  std::unique_ptr<GameModuleKit> m_kit;
};

TEST_F(SpriteEffectsTest, RegistrationsMatchTheirTables) {
  for (const int index : {217, 79, 40, 243, 244, 245}) EXPECT_EQ(Lines(), CheckRegisteredModule(index)) << index;
}

// Under a sprite (two levels up) the rotation starts with play: at 1 radian
// per second every corner turns about the corners' centre, on the game
// clock, or on the real clock when the node runs on it; without a sprite
// above it the node stays in its root.
TEST_F(SpriteEffectsTest, TheTextureCornersTurnAboutTheirCentre) {
  for (const bool realtime : {false, true}) {
    const std::string at = realtime ? "real clock" : "game clock";
    Entity* sprite = Node("Sprite", "badge");
    Entity* group = Node("Node", "group", sprite);
    Entity* rotate = Make("SpriteUVRotate", "rotate", "Node", CastToNodeClass(group));
    Set(rotate, "m_nUVSpeed", 1.0f);
    Set(rotate, "useRealtime", realtime);
    m_kit->SetTimeMultiplier(0.5f);
    Kit().Send(rotate, "start");
    EXPECT_EQ(sprite, Ref(rotate, "_eSprite")) << at;
    // The state takes its first step in the start's frame or the next.
    const float dt = realtime ? kFrame : 0.5f * kFrame;
    m_kit->Step(kFrame);
    float angle = Get<float>(rotate, "m_nAngle");
    EXPECT_TRUE(std::fabs(angle) < 1e-6f || std::fabs(angle - dt) < 1e-6f) << at << " " << angle;
    for (int frame = 0; frame < 40; ++frame) {
      m_kit->Step(kFrame);
      angle = std::remainder(angle + dt, 2.0f * 3.14159265f);
      EXPECT_NEAR(angle, Get<float>(rotate, "m_nAngle"), 1e-4f) << at << " " << frame;
    }
    const float a = Get<float>(rotate, "m_nAngle");
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
      const float du = corners[k][0] - 0.5f, dv = corners[k][1] - 0.5f;
      const Vector uv = Corner(sprite, k);
      EXPECT_NEAR(0.5f + du * std::cos(a) + dv * std::sin(a), uv.x, 1e-4f) << at << " corner " << k;
      EXPECT_NEAR(0.5f - du * std::sin(a) + dv * std::cos(a), uv.y, 1e-4f) << at << " corner " << k;
    }
  }
  m_kit->SetTimeMultiplier(1.0f);
  Entity* alone = Make("SpriteUVRotate", "alone", "Node", CastToNodeClass(Node("Node", "plain")));
  Set(alone, "m_nUVSpeed", 1.0f);
  Kit().Send(alone, "start");
  m_kit->StepFrames(4, kFrame);
  EXPECT_EQ(nullptr, Ref(alone, "_eSprite"));
  EXPECT_EQ(0.0f, Get<float>(alone, "m_nAngle")) << "no sprite above it: it never runs";
}

// A speed of 0 keeps the angle but writes the corners every frame; the
// mirror buttons swap corners 1/4 and 2/3 (U) or 1/2 and 3/4 (V) whatever
// their values, twice restoring them; the editor's selection steps once.
TEST_F(SpriteEffectsTest, MirrorsSwapTheCornersAndASpeedOfZeroStillWrites) {
  Entity* sprite = Node("Sprite", "badge");
  Entity* rotate = Make("SpriteUVRotate", "rotate", "Node", CastToNodeClass(sprite));
  Set(rotate, "m_nAngle", 0.5f);
  const Vector corners[4] = {Vector(0.1f, 0, 0.2f), Vector(0.3f, 0, 0.4f), Vector(0.5f, 0, 0.6f), Vector(0.7f, 0, 0.8f)};
  const char* names[4] = {"m_v1", "m_V2", "m_v3", "m_v4"};
  for (int k = 0; k < 4; ++k) Set(rotate, names[k], corners[k]);
  Kit().Send(rotate, "button_mirror_u");
  const int u[4] = {3, 2, 1, 0};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(corners[u[k]].x, Get<Vector>(rotate, names[k]).x) << k;
  Kit().Send(rotate, "button_mirror_u");
  for (int k = 0; k < 4; ++k) EXPECT_EQ(corners[k].z, Get<Vector>(rotate, names[k]).z) << k;
  Kit().Send(rotate, "button_mirror_v");
  const int v[4] = {1, 0, 3, 2};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(corners[v[k]].x, Get<Vector>(rotate, names[k]).x) << k;
  Kit().Send(rotate, "button_mirror_v");
  Kit().Send(rotate, "start");
  m_kit->Step(kFrame);
  CastToSprite(sprite)->SetUV(0, 0, 0.99f);
  m_kit->Step(kFrame);
  EXPECT_NEAR(0.5f, Get<float>(rotate, "m_nAngle"), 1e-6f);
  const float cx = 0.4f, cz = 0.5f, a = 0.5f;
  EXPECT_NEAR(cx + (0.1f - cx) * std::cos(a) + (0.2f - cz) * std::sin(a), Corner(sprite, 0).x, 1e-5f) << "rewritten";
}

class WobblerTest : public SpriteEffectsTest {
protected:
  Entity* MakeWobbler(Entity* parent) {
    Entity* w = Make("SpriteWobbler", "wobbler", "TextBox", CastToNodeClass(parent));
    Set(w, "text", ScriptText("WOBBLE"));
    Set(w, "spriteSize", Vector(80, 20, 1));
    Set(w, "textScaling", Vector(0.5f, 0.5f, 1.0f));
    return w;
  }
};

// The defaults: the size for 0.5 s, then 1.3 times for 0.25 s, then the size
// for 0.25 s, and so on, on the real clock (the game clock at half speed); the
// text scale follows; the viewport render handler lists it from its second
// frame until it is deinitialised.
TEST_F(WobblerTest, TheBoxAlternatesBetweenItsSizeAndTheLargerOne) {
  Entity* handler = Make("ViewportRenderHandler", "viewports");
  Set(m_kit->Library(24), "g_eViewportRenderHandler", handler);
  Entity* w = Flat(MakeWobbler(Node("Node", "panel")));
  const float width = Get<Vector>(w, "spriteSize").x;
  m_kit->SetTimeMultiplier(0.5f);
  Kit().Send(w, "initialize_external");
  std::vector<float> factors;
  for (int frame = 0; frame < 96; ++frame) {
    m_kit->Step(kFrame);
    factors.push_back(Get<Vector>(w, "spriteSize").x / width);
    EXPECT_NEAR(0.5f * factors.back(), Get<Vector>(w, "textScaling").x, 1e-5f) << frame;
  }
  EXPECT_EQ(1, Get<ScriptList<EntityRef>>(handler, "_eListenerList").Size());
  // The switches, in frames of 1/64 s counted from the first frame of the
  // loop (the state waits a frame on entry and counts from the next): to
  // 1.3 after 0.5 s, back after 0.75 s, up again after 1.0 s, back after
  // 1.25 s (a frame either way: a phase ends in the frame past its time).
  std::vector<int> switches;
  for (size_t k = 1; k < factors.size(); ++k)
    if (std::fabs(factors[k] - factors[k - 1]) > 0.1f) switches.push_back(static_cast<int>(k));
  ASSERT_EQ(4u, switches.size());
  const int expected[4] = {2 + 32, 2 + 48, 2 + 64, 2 + 80};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(expected[k], switches[static_cast<size_t>(k)], 1) << k;
  EXPECT_NEAR(1.3f, factors[40], 1e-5f);
  EXPECT_NEAR(1.0f, factors[56], 1e-5f);
  Kit().Send(w, "deinitialize");
  EXPECT_EQ(0, Get<ScriptList<EntityRef>>(handler, "_eListenerList").Size());
}

// In a one-player mode a 3D box turns its parent to that player's camera,
// is centred on it and takes its text's size x 0.02 each frame; a 2D box is
// never turned.
TEST_F(WobblerTest, AThreeDBoxFacesTheViewportsPlayerCamera) {
  Set(m_kit->Library(23), "g_iGameMode", 2);
  Entity* camera = Node("PivotNode", "camera");
  const Quat facing(0.0f, 0.6f, 0.0f, 0.8f);
  Set(camera, "worldOrient", facing);
  Entity* player = Make("PlayerCtrl", "player");
  Set(player, "m_eCamera", camera);
  Entity* brannock = Make("CharacterRoot", "brannock", "PivotNode");
  Set(brannock, "m_ePlayerCtrl", player);
  ScriptList<EntityRef> heroes = Kit().Property<ScriptList<EntityRef>>(m_kit->Library(26), "g_ePlayableCharacterList");
  heroes.PushBack(EntityRef(Node("PivotNode", "korvane")));
  heroes.PushBack(EntityRef(brannock));
  Entity* holder = Node("PivotNode", "holder");
  Entity* w = MakeWobbler(holder);
  Entity* flatHolder = Node("PivotNode", "flatholder");
  Entity* flat = Flat(MakeWobbler(flatHolder));
  for (Entity* e : {w, flat}) Kit().Send(e, "initialize_external");
  m_kit->StepFrames(3, kFrame);
  const Quat turned = Get<Quat>(holder, "worldOrient");
  EXPECT_NEAR(facing.y, turned.y, 1e-5f);
  EXPECT_NEAR(facing.w, turned.w, 1e-5f);
  const Vector box = Get<Vector>(w, "actualBoxSize");
  ASSERT_GT(box.x, 0.0f);
  const Vector size = Get<Vector>(w, "spriteSize");
  EXPECT_NEAR(box.x * 0.02f, size.x, 1e-4f);
  EXPECT_NEAR(box.y * 0.02f, size.y, 1e-4f);
  const Vector local = Get<Vector>(w, "localPos");
  EXPECT_NEAR(-box.x * 0.01f, local.x, 1e-4f);
  EXPECT_NEAR(box.y * 0.01f, local.y, 1e-4f);
  EXPECT_NEAR(0.0f, Get<Quat>(flatHolder, "worldOrient").y, 1e-6f) << "a 2D box is never turned";
  Set(m_kit->Library(23), "g_iGameMode", 1);
  Set(holder, "worldOrient", Quat(0, 0, 0, 1));
  m_kit->StepFrames(2, kFrame);
  EXPECT_NEAR(0.0f, Get<Quat>(holder, "worldOrient").y, 1e-6f) << "Korvane has no player control";
}

// The sprite spans the segment between its pivots, every frame.
TEST_F(SpriteEffectsTest, TheStretcherSpansItsPivotsEveryFrame) {
  Entity* a = Node("PivotNode", "a");
  Entity* b = Node("PivotNode", "b");
  Set(a, "worldPos", Vector(1, 2, 3));
  Set(b, "worldPos", Vector(1, 2, 7));
  Entity* s = Make("SpriteStrecher", "rope", "Sprite");
  Set(s, "_eStartPivot", a);
  Set(s, "_eEndPivot", b);
  Kit().Send(s, "initialize_local");
  m_kit->Step(kFrame);
  EXPECT_NEAR(4.0f, Get<Vector>(s, "spriteSize").x, 1e-4f);
  EXPECT_NEAR(5.0f, Get<Vector>(s, "worldPos").z, 1e-4f);
  Set(b, "worldPos", Vector(7, 2, 3));
  m_kit->Step(kFrame);
  EXPECT_NEAR(6.0f, Get<Vector>(s, "spriteSize").x, 1e-4f);
  EXPECT_NEAR(4.0f, Get<Vector>(s, "worldPos").x, 1e-4f);
  EXPECT_NEAR(3.0f, Get<Vector>(s, "worldPos").z, 1e-4f);
}

// While stopped the tester fills its text box's parameters P0..P39, takes
// the text's box size and follows its alignment; under a justified box it
// keeps its offset and left anchor; under no text box it does nothing.
TEST_F(SpriteEffectsTest, TheBoxTesterFitsTheTextByItsAlignment) {
  struct Case {
    int alignment;
    float offsetShare;  // of the width, negative
    float left;
  };
  const Case cases[] = {{0, 0.0f, 0.0f}, {1, -1.0f, 1.0f}, {2, -0.5f, 0.5f}, {3, 0.0f, 0.3f}};
  for (const Case& c : cases) {
    const std::string at = "alignment " + std::to_string(c.alignment);
    Entity* box = Flat(Node("TextBox", "box"));
    Set(box, "spriteSize", Vector(300, 40, 1));
    Set(box, "text", ScriptText("A line"));
    Set(box, "horizontalAlignment", c.alignment);
    Entity* tester = Make("TestActualBoxSize", "tester", "Sprite", CastToNodeClass(box));
    Set(tester, "spriteOffset", Vector(7, 0, 0));
    Set(tester, "leftAnchor", 0.3f);
    Kit().Send(tester, "StopModeUpdate");
    TextBox* text = CastToTextBox(box);
    ASSERT_EQ(40, text->GetParameterCount()) << at;
    std::string last;
    for (const uint16_t* p = text->GetParameter(39); p && *p; ++p) last += static_cast<char>(*p);
    EXPECT_EQ("P39", last) << at;
    EXPECT_FALSE(Get<bool>(tester, "is3D")) << at;
    const Vector actual = Get<Vector>(box, "actualBoxSize");
    const float w = Get<Vector>(tester, "spriteSize").x;
    EXPECT_NEAR(actual.x, w, 1e-3f) << at;
    EXPECT_NEAR(c.alignment == 3 ? 7.0f : c.offsetShare * w, Get<Vector>(tester, "spriteOffset").x, 1e-3f) << at;
    EXPECT_NEAR(c.left, Get<float>(tester, "leftAnchor"), 1e-5f) << at;
    if (c.alignment != 3) {
      EXPECT_NEAR(1.0f, Get<float>(tester, "rightAnchor"), 1e-5f) << at;
    }
  }
  Entity* plain = Flat(Node("Sprite", "plain"));
  Entity* tester = Make("TestActualBoxSize", "lonely", "Sprite", CastToNodeClass(plain));
  Set(tester, "spriteOffset", Vector(7, 0, 0));
  Kit().Send(tester, "StopModeUpdate");
  EXPECT_NEAR(7.0f, Get<Vector>(tester, "spriteOffset").x, 1e-3f);
}

class SizingTest : public SpriteEffectsTest {
protected:
  // A frame sprite with a text box and another sprite child, both 2D.
  void MakeFrame(const char* line, float boxWidth, float boxHeight) {
    m_frame = Flat(Node("Sprite", "frame"));
    Set(m_frame, "spriteSize", Vector(boxWidth, boxHeight, 1));
    Set(m_frame, "leftAnchor", 0.5f);
    m_box = Flat(Make("TextBoxContentSizer", "text", "TextBox", CastToNodeClass(m_frame)));
    Set(m_box, "text", ScriptText(line));
    Set(m_box, "spriteSize", Vector(boxWidth, boxHeight, 1));
    m_sibling = Flat(Node("Sprite", "border", m_frame));
    Set(m_sibling, "spriteSize", Vector(boxWidth, 4, 1));
    Set(m_sibling, "leftAnchor", 0.0f);
    Set(m_sibling, "topAnchor", 0.2f);
  }
  float LineWidth() { return static_cast<float>(Get<int32_t>(m_box, "stringWidth")); }

  Entity* m_frame = nullptr;
  Entity* m_box = nullptr;
  Entity* m_sibling = nullptr;
};

// A line wider than the box at start makes the parent that wide, centred,
// every frame, the siblings keeping their width and anchor; a shorter line
// later leaves the parent as wide.
TEST_F(SizingTest, AWideLineWidensTheParentWhichNeverShrinks) {
  MakeFrame("A rather long line of text for the plate", 100, 30);
  const float line = LineWidth();
  ASSERT_GT(line, 100.0f) << "the line needs more room than the box";
  Kit().Send(m_box, "initialize_local");
  m_kit->StepFrames(2, kFrame);
  EXPECT_NEAR(line, Get<Vector>(m_frame, "spriteSize").x, 1e-3f);
  EXPECT_NEAR(-line / 2.0f, Get<Vector>(m_frame, "spriteOffset").x, 1e-3f);
  EXPECT_NEAR(0.5f, Get<float>(m_frame, "leftAnchor"), 1e-5f);
  EXPECT_NEAR(100.0f, Get<Vector>(m_sibling, "spriteSize").x, 1e-3f) << "the sibling keeps its width";
  EXPECT_NEAR(0.0f, Get<float>(m_sibling, "leftAnchor"), 1e-5f);
  Set(m_box, "text", ScriptText("Short"));
  m_kit->StepFrames(2, kFrame);
  EXPECT_NEAR(line, Get<Vector>(m_frame, "spriteSize").x, 1e-3f) << "never shrinks";
}

// The height fit with top 0.1, bottom 0.9, anchored at both: text taller
// than the box at start gives the parent the text's height / 0.8; back to
// the box's height or less gives it the box's height / 0.8; margins of 1
// or more leave the height alone.
TEST_F(SizingTest, TheHeightFitKeepsTheMarginAndSkipsAFullOne) {
  MakeFrame("Line", 200, 20);
  Set(m_box, "m_tFitWidth", false);
  Set(m_box, "verticalSizeModifier", 1);
  Set(m_box, "topAnchor", 0.1f);
  Set(m_box, "bottomAnchor", 0.9f);
  Kit().Send(m_box, "initialize_local");
  const float org = Get<Vector>(m_box, "_vOrgSize").y;
  Set(m_box, "textScaling", Vector(4, 4, 1));
  m_kit->StepFrames(2, kFrame);
  const float tall = Get<Vector>(m_box, "actualBoxSize").y;
  ASSERT_GT(tall, org);
  EXPECT_NEAR(tall / 0.8f, Get<Vector>(m_frame, "spriteSize").y, 1e-2f);
  EXPECT_NEAR(0.2f, Get<float>(m_sibling, "topAnchor"), 1e-5f);
  Set(m_box, "textScaling", Vector(0.1f, 0.1f, 1));
  m_kit->StepFrames(2, kFrame);
  EXPECT_NEAR(org / 0.8f, Get<Vector>(m_frame, "spriteSize").y, 1e-2f);
  // A margin of 1: nothing.
  Set(m_box, "topAnchor", 0.5f);
  Set(m_box, "bottomAnchor", 0.5f);
  Set(m_frame, "spriteSize", Vector(200, 33, 1));
  m_kit->StepFrames(2, kFrame);
  EXPECT_NEAR(33.0f, Get<Vector>(m_frame, "spriteSize").y, 1e-2f);
  EXPECT_TRUE(std::isfinite(Get<Vector>(m_frame, "spriteSize").y));
}

// A parent that is no sprite: nothing after initialisation.
TEST_F(SizingTest, AParentThatIsNoSpriteIsLeftAlone) {
  Entity* group = Node("Node", "group");
  Entity* box = Flat(Make("TextBoxContentSizer", "text", "TextBox", CastToNodeClass(group)));
  Set(box, "text", ScriptText("A rather long line of text for the plate"));
  Set(box, "spriteSize", Vector(10, 10, 1));
  Kit().Send(box, "initialize_local");
  m_kit->StepFrames(3, kFrame);
  EXPECT_NEAR(10.0f, Get<Vector>(box, "_vOrgSize").x, 1e-4f);
}

// The shrinker: a line twice the box wide is drawn at half the x scale; one
// that fits at uniform scale.
TEST_F(SizingTest, TheShrinkerSqueezesAWideLine) {
  Entity* box = Flat(Make("TextBoxTextShrinker", "shrink", "TextBox"));
  Set(box, "text", ScriptText("Squeeze me"));
  Set(box, "textScaling", Vector(1, 1, 1));
  const float line = static_cast<float>(Get<int32_t>(box, "stringWidth"));
  ASSERT_GT(line, 0.0f);
  Set(box, "spriteSize", Vector(line / 2.0f, 30, 1));
  Kit().Send(box, "initialize_local");
  m_kit->StepFrames(2, kFrame);
  EXPECT_NEAR(0.5f, Get<Vector>(box, "textScaling").x, 0.02f);
  EXPECT_NEAR(1.0f, Get<Vector>(box, "textScaling").y, 1e-5f);
  Set(box, "spriteSize", Vector(line * 3.0f, 30, 1));
  m_kit->StepFrames(2, kFrame);
  EXPECT_NEAR(1.0f, Get<Vector>(box, "textScaling").x, 1e-5f);
}

}  // namespace spriteeffectstest
