// SpriteBar (282): its registration; the ready state (full value, the
// first value only starting the bar); the width per grow direction; the
// decrease chunk as a real sprite beside the bar fading and then deleted;
// increase chunks growing, leading the interpolated value and ended by a
// steady fill or a drop without setting the bar back; the pulse.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/characterworld.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace spritebartest {

using Lines = std::vector<std::string>;

REGISTRATION_TABLE(282) {
  const std::vector<ExpectedProperty> properties = {
      {"m_igrowdirection", "integer", "0", "control=dropdown|items=RIGHT:0,LEFT:1|caption=Grow direction", 3},
      {"_tChunkOff", "truth", "true", "control=truth|caption=Chunk as value decreases?", 0},
      {"_vDecreaseChunkColor", "vector", "0.000000 0.000000 0.000000", "control=colorrgb|caption=- color", 0},
      {"_nDecreaseChunkAlpha", "number", "0.000000", "control=slider|min=0.0|max=1.0", 0},
      {"_nDecreaseChunkTime", "number", "0.400000", "control=slider|min=0.1|max=10.0|caption=- time (secs)", 0},
      {"_vDecreaseChunkSpeed", "vector", "0.000000 0.000000 0.000000", "control=string|caption=- initial speed (px/sec)", 0},
      {"_vDecreaseChunkAccel", "vector", "0.000000 0.000000 0.000000", "control=string|caption=- accel (px/sec/sec)", 0},
      {"_nDecreaseChunkAngularSpeed", "number", "0.000000", "control=string|caption=- initial angular speed (deg/sec)", 0},
      {"_nDecreaseChunkAngularAccel", "number", "0.000000", "control=string|caption=- angular accel (deg/sec/sec)", 0},
      {"_tChunkOn", "truth", "false", "control=truth|caption=Chunk as value increases?", 0},
      {"_vIncreaseChunkColor", "vector", "0.000000 0.000000 0.000000", "control=colorrgb|caption=- color", 0},
      {"_nIncreaseChunkAlpha", "number", "0.000000", "control=slider|min=0.0|max=1.0", 0},
      {"_nIncreaseChunkTime", "number", "0.200000", "control=slider|min=0.1|max=10.0|caption=- time (secs)", 0},
      {"_tIncreaseChunkGrow", "truth", "false", "control=truth|caption=- gradually grow?", 0},
      {"_tPulseOnFull", "truth", "false", "control=truth|caption=Pulse on full value?", 0},
      {"_nFullPulseThreshold", "number", "1.000000", "control=slider|min=0.0|max=1.0|caption=- threshold value", 0},
      {"_vFullPulseColor", "vector", "1.000000 1.000000 1.000000", "control=colorrgb|caption=- color", 0},
      {"_nFullPulseAlpha", "number", "1.000000", "control=slider|min=0.0|max=1.0|caption=- alpha", 0},
      {"_nFullPulseTime", "number", "0.500000", "control=slider|min=0.1|max=10.0|caption=- time (secs/pulse)", 0},
      {"_tPulseOnLow", "truth", "true", "control=truth|caption=Pulse on low value?", 0},
      {"_nLowPulseThreshold", "number", "0.400000", "control=slider|min=0.0|max=1.0|caption=- threshold value", 0},
      {"_vLowPulseColor", "vector", "0.000000 0.000000 0.000000", "control=colorrgb|caption=- color", 0},
      {"_nLowPulseAlpha", "number", "0.000000", "control=slider|min=0.0|max=1.0|caption=- alpha", 0},
      {"_nLowPulseTime", "number", "0.200000", "control=slider|min=0.1|max=10.0|caption=- time (secs/pulse)", 0},
  };
  const std::vector<std::string> mainLocals = {
      "nStartValue:number", "vorgsize:vector", "vorgpos:vector", "orgcolor:SpriteColorStruct", "nvalue:number",
      "npostchunkvalue:number", "ninterpolatedvalue:number", "chunkonlist:list(ChunkStruct)",
      "chunkofflist:list(ChunkStruct)", "nchangelastframe:number", "nchangethisframe:number", "tchunkon:truth",
      "tchunkoff:truth", "npulse:number", "chunk:ChunkStruct", "chunk:ChunkStruct", "i:integer", "nblend:number",
      "vcolor:vector", "nalpha:number"};
  return {{"SpriteBar", 282, "Sprite", nullptr, false, false}, properties, {
              {"_root", EXPECT_ROOT, 3, {}, -1, 0, 282},                                                       // 0
              {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 282},                                          // 1
              {"command_set_full_size_pulse_value(number)", EXPECT_HANDLER, 3, {"nVal:number"}, 0, 0, 282},   // 2
              {"StateReady", EXPECT_STATE, 1, {"vorgsize:vector"}, -1, 0, 282},                                // 3
              {"command_get_interpolated_value:number", EXPECT_HANDLER, 3, {"<return>:number"}, 3, 0, 282},    // 4
              {"command_set_pos(vector)", EXPECT_HANDLER, 3, {"vPos:vector"}, 3, 0, 282},                      // 5
              {"command_set_bar(number)", EXPECT_HANDLER, 3, {"nNewValue:number"}, 3, 0, 282},                 // 6
              {"StateMain", EXPECT_STATE, 1, mainLocals, -1, 0, 282},                                          // 7
              {"command_set_full_size_pulse(truth)", EXPECT_HANDLER, 3, {"tPulse:truth"}, 7, 0, 282},          // 8
              {"command_get_interpolated_value:number", EXPECT_HANDLER, 3, {"<return>:number"}, 7, 0, 282},    // 9
              {"command_set_pos(vector)", EXPECT_HANDLER, 3, {"vPos:vector"}, 7, 0, 282},                      // 10
              {"command_set_bar(number)", EXPECT_HANDLER, 3, {"nNewValue:number"}, 7, 0, 282},                 // 11
              {"command_update_chunks(list(ChunkStruct),vector,number)", EXPECT_HANDLER, 3,
               {"ChunkList:list(ChunkStruct)", "vAccel:vector", "nAngularAccel:number"}, 7, 0, 282},           // 12
              {"command_update_size", EXPECT_HANDLER, 3, {}, 7, 0, 282},                                       // 13
              {"command_update_pulse(number,vector,number)", EXPECT_HANDLER, 3,
               {"nBlend:number", "vToColor:vector", "nToAlpha:number"}, 7, 0, 282},                             // 14
              {"command_clear_chunks(list(ChunkStruct))", EXPECT_HANDLER, 3, {"ChunkList:list(ChunkStruct)"}, 7, 0,
               282},                                                                                            // 15
          }};
}

// A frame of 1/16 s: every time below is a sum of exact binary fractions.
const float kFrame = 0.0625f;
// The parent panel the bar and its chunks are laid out in.
const Vector kPanelSize(400, 40, 1);
const float kBarWidth = 200;
const Vector kBarOffset(10, 5, 0);
const Vector kBarColour(0.2f, 0.6f, 0.4f);
const float kBarAlpha = 0.8f;

class SpriteBarTest : public ::testing::Test, public KitAccess {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    ASSERT_TRUE(m_kit->Start());
    m_panel = m_kit->MakeNode("Sprite", "panel");
    CastToSprite(m_panel)->Set3D(false);
    CastToSprite(m_panel)->SetSpriteSize(kPanelSize);
  }
  void TearDown() override { m_kit.reset(); }
  GameModuleKit& GameKit() override { return *m_kit; }

  // A bar on the panel, half its height, in one colour, ready (its
  // initialize_local run and a frame stepped).
  Entity* MakeBar(int direction = 0) {
    Entity* bar = Make("SpriteBar", "bar", "Sprite", CastToNodeClass(m_panel));
    Sprite* sprite = CastToSprite(bar);
    sprite->Set3D(false);
    sprite->SetVerticalModifier(1);
    sprite->SetAnchor(2, 0.25f);
    sprite->SetAnchor(3, 0.75f);
    sprite->SetSpriteSize(Vector(kBarWidth, 20, 1));
    sprite->SetPixelOffset(kBarOffset);
    sprite->SetPriorityLayer(20);
    for (int k = 0; k < 4; ++k) {
      sprite->SetColorAsVector(k, kBarColour);
      sprite->SetCornerAlpha(k, kBarAlpha);
    }
    Set(bar, "m_igrowdirection", direction);
    Kit().Send(bar, "initialize_local");
    m_kit->Step(kFrame);
    return bar;
  }
  void SetBar(Entity* bar, float value) { Kit().SendValues(bar, "command_set_bar(number)", value); }
  // The first value, then a frame: the bar runs.
  void StartAt(Entity* bar, float value) {
    SetBar(bar, value);
    m_kit->Step(kFrame);
  }
  float Interpolated(Entity* bar) {
    ValueCell cells[2] = {};
    EXPECT_TRUE(Kit().Send(bar, "command_get_interpolated_value:number", cells));
    return GetCellFloat(cells);
  }
  // The panel's children other than the bar: the live chunk sprites.
  std::vector<Sprite*> Chunks(Entity* bar) {
    std::vector<Sprite*> chunks;
    for (Node* child = CastToNodeClass(m_panel)->GetFirstChild(); child; child = child->GetNextSibling())
      if (child != CastToNodeClass(bar)) chunks.push_back(CastToSprite(child));
    return chunks;
  }
  static void ExpectColour(const Sprite* sprite, const Vector& colour, float alpha, const std::string& at) {
    for (int k = 0; k < 4; ++k) {
      const Vector c = sprite->GetColorAsVector(k);
      EXPECT_NEAR(colour.x, c.x, 1e-5f) << at << " corner " << k;
      EXPECT_NEAR(colour.y, c.y, 1e-5f) << at << " corner " << k;
      EXPECT_NEAR(colour.z, c.z, 1e-5f) << at << " corner " << k;
      EXPECT_NEAR(alpha, sprite->GetCornerAlpha(k), 1e-5f) << at << " corner " << k;
    }
  }
  // The bar's left and right edges in the panel's pixels.
  static float Left(const Sprite* s) { return s->GetPixelOffset().x; }
  static float Right(const Sprite* s) { return s->GetPixelOffset().x + s->GetSpriteSize().x; }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_panel = nullptr;
};

TEST_F(SpriteBarTest, RegistersAsItsTableGives) { EXPECT_EQ(Lines(), CheckRegisteredModule(282)); }

// Before the first value the bar is full: its interpolated value is 1, a
// new position keeps the full size, a pulse switch is not taken; the first
// value only starts the bar: its width at once, no chunk however far it is
// from full.
TEST_F(SpriteBarTest, TheFirstValueOnlyStartsTheBar) {
  Entity* bar = MakeBar();
  Sprite* sprite = CastToSprite(bar);
  EXPECT_FLOAT_EQ(1.0f, Interpolated(bar));
  sprite->SetSpriteSize(Vector(50, 20, 1));
  Kit().SendValues(bar, "command_set_pos(vector)", Vector(30, 5, 0));
  EXPECT_NEAR(30.0f, sprite->GetPixelOffset().x, 1e-3f);
  EXPECT_NEAR(kBarWidth, sprite->GetSpriteSize().x, 1e-3f) << "the size it had when it got ready";
  ValueCell cells[2] = {};
  EXPECT_FALSE(Kit().Send(bar, "command_set_full_size_pulse(truth)", cells));
  StartAt(bar, 0.3f);
  EXPECT_NEAR(0.3f * kBarWidth, sprite->GetSpriteSize().x, 1e-3f);
  EXPECT_NEAR(30.0f, sprite->GetPixelOffset().x, 1e-3f);
  EXPECT_TRUE(Chunks(bar).empty());
  EXPECT_FLOAT_EQ(0.3f, Interpolated(bar));
  EXPECT_TRUE(Kit().Send(bar, "command_set_full_size_pulse(truth)", cells));
}

// Grow direction 0 keeps the left edge, 1 the right edge; another value
// changes nothing.
TEST_F(SpriteBarTest, TheWidthIsTheValuesShareFromTheFixedEdge) {
  struct Case {
    int direction;
    float value;
    float left;
    float right;
  };
  const float x0 = kBarOffset.x;
  const Case cases[] = {{0, 0.25f, x0, x0 + 0.25f * kBarWidth},
                        {1, 0.25f, x0 + 0.75f * kBarWidth, x0 + kBarWidth},
                        {1, 1.0f, x0, x0 + kBarWidth},
                        {0, 0.0f, x0, x0},
                        {2, 0.25f, x0, x0 + kBarWidth}};
  for (const Case& c : cases) {
    const std::string at = "direction " + std::to_string(c.direction) + " value " + std::to_string(c.value);
    Entity* bar = MakeBar(c.direction);
    StartAt(bar, c.value);
    EXPECT_NEAR(c.left, Left(CastToSprite(bar)), 1e-3f) << at;
    EXPECT_NEAR(c.right, Right(CastToSprite(bar)), 1e-3f) << at;
    DeleteEntity(bar);
  }
}

// With the defaults a drop leaves a chunk sprite over the lost stretch (its
// offset at the old end, its negative width reaching to the new one), one
// layer below the bar, with the bar's anchoring; it blends from the bar's
// colour to transparent black over 0.4 s, does not move and is deleted.
TEST_F(SpriteBarTest, ADropLeavesAChunkThatFadesToTransparentBlackAndGoes) {
  Entity* bar = MakeBar();
  StartAt(bar, 0.8f);
  SetBar(bar, 0.5f);
  EXPECT_NEAR(0.5f * kBarWidth, CastToSprite(bar)->GetSpriteSize().x, 1e-3f) << "the bar shows the drop at once";
  std::vector<Sprite*> chunks = Chunks(bar);
  ASSERT_EQ(1u, chunks.size());
  Sprite* chunk = chunks[0];
  EXPECT_FALSE(chunk->Is3D());
  EXPECT_EQ(19, chunk->GetPriorityLayer());
  EXPECT_EQ(1, chunk->GetVerticalModifier());
  EXPECT_NEAR(kBarOffset.x + 0.8f * kBarWidth, chunk->GetPixelOffset().x, 1e-3f);
  EXPECT_NEAR(-0.3f * kBarWidth, chunk->GetSpriteSize().x, 1e-3f);
  EXPECT_NEAR(20.0f, chunk->GetSpriteSize().y, 1e-3f);
  const EntityRef chunkRef(chunk);
  float time = 0.0f;
  while (time + kFrame < 0.4f) {
    m_kit->Step(kFrame);
    time += kFrame;
    const float b = time / 0.4f;
    ExpectColour(chunk, kBarColour * (1.0f - b), kBarAlpha * (1.0f - b), "at " + std::to_string(time));
    EXPECT_NEAR(kBarOffset.x + 0.8f * kBarWidth, chunk->GetPixelOffset().x, 1e-3f);
    EXPECT_FLOAT_EQ(0.5f, Interpolated(bar)) << "a drop's chunk leads no value";
  }
  m_kit->Step(kFrame);
  EXPECT_EQ(nullptr, chunkRef.Get()) << "deleted when its time is up";
  EXPECT_TRUE(Chunks(bar).empty());
  EXPECT_NEAR(0.5f * kBarWidth, CastToSprite(bar)->GetSpriteSize().x, 1e-3f);
}

// A decrease chunk flies: speed and acceleration in pixels per second, spin
// in degrees per second, the angle shown one frame behind.
TEST_F(SpriteBarTest, ADecreaseChunkMovesAndSpinsByItsSpeedsAndAccelerations) {
  Entity* bar = MakeBar();
  Set(bar, "_vDecreaseChunkSpeed", Vector(16, -32, 0));
  Set(bar, "_vDecreaseChunkAccel", Vector(0, 64, 0));
  Set(bar, "_nDecreaseChunkAngularSpeed", 80.0f);
  Set(bar, "_nDecreaseChunkAngularAccel", 160.0f);
  Set(bar, "_nDecreaseChunkTime", 1.0f);
  StartAt(bar, 1.0f);
  SetBar(bar, 0.5f);
  Sprite* chunk = Chunks(bar).at(0);
  Vector pos = chunk->GetPixelOffset(), speed(16, -32, 0);
  float angle = 0.0f, spin = 80.0f;
  for (int frame = 1; frame <= 4; ++frame) {
    m_kit->Step(kFrame);
    EXPECT_NEAR(angle, chunk->GetAngle(), 1e-3f) << "frame " << frame;
    speed = speed + Vector(0, 64, 0) * kFrame;
    pos = pos + speed * kFrame;
    spin += 160.0f * kFrame;
    angle += spin * kFrame;
    EXPECT_NEAR(pos.x, chunk->GetPixelOffset().x, 1e-3f) << "frame " << frame;
    EXPECT_NEAR(pos.y, chunk->GetPixelOffset().y, 1e-3f) << "frame " << frame;
  }
}

// Increase chunks, direction 1 growing: from 1 pixel wide the chunk grows
// to the left while its right edge stays 1 pixel past the old end; the
// interpolated value runs through it (0.6 halfway from 0.5 to 0.7), and the
// bar takes the new width when the chunk finishes.
TEST_F(SpriteBarTest, AGrowingIncreaseChunkLeadsTheInterpolatedValue) {
  Entity* bar = MakeBar(1);
  Set(bar, "_tChunkOn", true);
  Set(bar, "_tIncreaseChunkGrow", true);
  Set(bar, "_nIncreaseChunkTime", 0.25f);
  const Vector chunkColour(1.0f, 0.0f, 0.5f);
  Set(bar, "_vIncreaseChunkColor", chunkColour);
  Set(bar, "_nIncreaseChunkAlpha", 0.5f);
  StartAt(bar, 0.5f);
  const float oldLeft = Left(CastToSprite(bar));
  EXPECT_NEAR(kBarOffset.x + 0.5f * kBarWidth, oldLeft, 1e-3f);
  SetBar(bar, 0.7f);
  EXPECT_NEAR(oldLeft, Left(CastToSprite(bar)), 1e-3f) << "the bar waits for the chunk";
  Sprite* chunk = Chunks(bar).at(0);
  EXPECT_NEAR(1.0f, chunk->GetSpriteSize().x, 1e-3f);
  EXPECT_NEAR(oldLeft + 1.0f, Right(chunk), 1e-3f);
  const float w = 0.2f * kBarWidth;
  for (int frame = 1; frame < 4; ++frame) {
    m_kit->Step(kFrame);
    const float b = frame * kFrame / 0.25f;
    const float width = (w + 1.0f) * b + (1.0f - b);
    EXPECT_NEAR(width, chunk->GetSpriteSize().x, 1e-3f) << "frame " << frame;
    EXPECT_NEAR(oldLeft + 1.0f, Right(chunk), 1e-3f) << "frame " << frame;
    EXPECT_NEAR(0.5f + 0.2f * b, Interpolated(bar), 1e-5f) << "frame " << frame;
    ExpectColour(chunk, chunkColour * (1.0f - b) + kBarColour * b, 0.5f * (1.0f - b) + kBarAlpha * b,
                 "frame " + std::to_string(frame));
  }
  const EntityRef chunkRef(chunk);
  m_kit->Step(kFrame);
  EXPECT_EQ(nullptr, chunkRef.Get());
  EXPECT_NEAR(kBarOffset.x + 0.3f * kBarWidth, Left(CastToSprite(bar)), 1e-3f);
  EXPECT_FLOAT_EQ(0.7f, Interpolated(bar));
}

// Direction 0 grows from nothing at the old end.
TEST_F(SpriteBarTest, ADirectionZeroIncreaseChunkGrowsRightFromTheOldEnd) {
  Entity* bar = MakeBar(0);
  Set(bar, "_tChunkOn", true);
  Set(bar, "_tIncreaseChunkGrow", true);
  StartAt(bar, 0.25f);
  SetBar(bar, 0.75f);
  Sprite* chunk = Chunks(bar).at(0);
  EXPECT_NEAR(0.0f, chunk->GetSpriteSize().x, 1e-3f);
  EXPECT_NEAR(kBarOffset.x + 0.25f * kBarWidth, chunk->GetPixelOffset().x, 1e-3f);
  m_kit->Step(kFrame);
  EXPECT_NEAR(0.5f * kBarWidth * kFrame / 0.2f, chunk->GetSpriteSize().x, 1e-3f);
}

// A rise in two frames running spawns no chunk, shows the value at once and
// ends the live increase chunk at the next update; the ended chunk's older
// target does not come back when it finishes. Drops alike.
TEST_F(SpriteBarTest, ASteadyChangeEndsTheLiveChunksAndKeepsTheNewValue) {
  Entity* bar = MakeBar();
  Set(bar, "_tChunkOn", true);
  StartAt(bar, 0.2f);
  SetBar(bar, 0.5f);
  ASSERT_EQ(1u, Chunks(bar).size());
  const EntityRef first(Chunks(bar)[0]);
  m_kit->Step(kFrame);
  SetBar(bar, 0.6f);
  EXPECT_EQ(1u, Chunks(bar).size()) << "no new chunk";
  EXPECT_NEAR(0.6f * kBarWidth, CastToSprite(bar)->GetSpriteSize().x, 1e-3f);
  m_kit->Step(kFrame);
  EXPECT_EQ(nullptr, first.Get());
  EXPECT_NEAR(0.6f * kBarWidth, CastToSprite(bar)->GetSpriteSize().x, 1e-3f) << "not set back to 0.5";
  EXPECT_FLOAT_EQ(0.6f, Interpolated(bar));
  // A drop now (one frame after the rise) and another: one chunk, then none.
  m_kit->Step(kFrame);
  SetBar(bar, 0.4f);
  ASSERT_EQ(1u, Chunks(bar).size());
  const EntityRef dropChunk(Chunks(bar)[0]);
  m_kit->Step(kFrame);
  SetBar(bar, 0.3f);
  EXPECT_EQ(1u, Chunks(bar).size());
  m_kit->Step(kFrame);
  EXPECT_EQ(nullptr, dropChunk.Get());
  EXPECT_NEAR(0.3f * kBarWidth, CastToSprite(bar)->GetSpriteSize().x, 1e-3f);
}

// A drop ends the live increase chunk, a rise the live decrease chunk; the
// value given last is the one shown. The same value again changes nothing.
TEST_F(SpriteBarTest, AChangeTheOtherWayEndsTheLiveChunks) {
  Entity* bar = MakeBar();
  Set(bar, "_tChunkOn", true);
  StartAt(bar, 0.5f);
  SetBar(bar, 0.9f);
  const EntityRef rise(Chunks(bar).at(0));
  m_kit->Step(kFrame);
  m_kit->Step(kFrame);
  SetBar(bar, 0.7f);
  ASSERT_EQ(2u, Chunks(bar).size()) << "the rise's and the drop's";
  m_kit->Step(kFrame);
  EXPECT_EQ(nullptr, rise.Get());
  EXPECT_NEAR(0.7f * kBarWidth, CastToSprite(bar)->GetSpriteSize().x, 1e-3f) << "the ended rise sets nothing";
  const EntityRef drop(Chunks(bar).at(0));
  m_kit->Step(kFrame);
  SetBar(bar, 0.8f);
  m_kit->Step(kFrame);
  EXPECT_EQ(nullptr, drop.Get());
  ASSERT_EQ(1u, Chunks(bar).size()) << "the new rise's";
  m_kit->StepFrames(8, kFrame);
  EXPECT_TRUE(Chunks(bar).empty());
  EXPECT_NEAR(0.8f * kBarWidth, CastToSprite(bar)->GetSpriteSize().x, 1e-3f);
  SetBar(bar, 0.8f);
  EXPECT_TRUE(Chunks(bar).empty());
}

// Without chunks a change shows at once.
TEST_F(SpriteBarTest, WithoutChunksAChangeShowsAtOnce) {
  Entity* bar = MakeBar();
  Set(bar, "_tChunkOff", false);
  StartAt(bar, 0.9f);
  SetBar(bar, 0.6f);
  EXPECT_TRUE(Chunks(bar).empty());
  EXPECT_NEAR(0.6f * kBarWidth, CastToSprite(bar)->GetSpriteSize().x, 1e-3f);
  m_kit->StepFrames(2, kFrame);
  SetBar(bar, 0.7f);
  EXPECT_TRUE(Chunks(bar).empty()) << "_tChunkOn is off by default";
  EXPECT_NEAR(0.7f * kBarWidth, CastToSprite(bar)->GetSpriteSize().x, 1e-3f);
}

// The pulse: sin² of the pulse time's share, one bright-and-back pulse per
// pulse time; the low test wins; leaving the threshold gives the bar its
// colour back in the same frame; the full threshold can be moved.
TEST_F(SpriteBarTest, ThePulseBlendsToItsColourOncePerPulseTime) {
  Entity* bar = MakeBar();
  Set(bar, "_tPulseOnLow", false);
  const Vector pulse(1, 1, 1);
  StartAt(bar, 1.0f);
  Sprite* sprite = CastToSprite(bar);
  ExpectColour(sprite, kBarColour, kBarAlpha, "no pulse by default at full");
  Kit().SendValues(bar, "command_set_full_size_pulse(truth)", true);
  float t = 0.0f;
  for (int frame = 1; frame <= 12; ++frame) {
    m_kit->Step(kFrame);
    t += kFrame;
    const float s = std::sin(t * 3.14159265f / 0.5f);
    const float blend = s * s;
    ExpectColour(sprite, kBarColour * (1.0f - blend) + pulse * blend, kBarAlpha * (1.0f - blend) + blend,
                 "full pulse at " + std::to_string(t));
  }
  Kit().SendValues(bar, "command_set_full_size_pulse_value(number)", 0.5f);
  Set(bar, "_tChunkOff", false);
  SetBar(bar, 0.45f);
  m_kit->Step(kFrame);
  ExpectColour(sprite, kBarColour, kBarAlpha, "below the moved threshold");
  Set(bar, "_tPulseOnLow", true);
  SetBar(bar, 0.3f);
  m_kit->Step(kFrame);
  const float s = std::sin(kFrame * 3.14159265f / 0.2f);
  ExpectColour(sprite, kBarColour * (1.0f - s * s), kBarAlpha * (1.0f - s * s), "low pulse, from 0");
}

}  // namespace spritebartest
