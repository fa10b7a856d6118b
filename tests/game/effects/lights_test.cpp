// LightFlash (44) and LightFlicker (33) on engine lights: the flash's fade
// and restart, the flicker's lag toward its target, its camera distance
// rule and the editor's clamp.
#include <gtest/gtest.h>

#include <memory>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

// Drives two light scripts through a started game module kit and checks what they leave in the
// light's properties. The registration tables hold the expected header, properties and entries of
// modules 44 and 33. The fixture builds a new kit for each test, places lights and cameras in its
// scene, then sets properties, sends messages and steps frames. Order matters for the flicker:
// bounds are set before initialize_local, which works out the range and the first targets from
// them.
REGISTRATION_TABLE(44) {
  return {{"LightFlash", 44, "Light", nullptr, false, false},
          {{"nInitialBrightness", "number", "0.000000", nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 44},
           {"command_flash(number,vector)", EXPECT_HANDLER, 3, {"nTime:number", "vPos:vector"}, 0, 0, 44},
           {"StateFlash", EXPECT_STATE, 1, {"nTime:number", "ntimer:number"}, -1, 0, 44}}};
}

REGISTRATION_TABLE(33) {
  // Property names are looked up as strings, so the spelling _nBrighnessRandomizeTime has to match
  // here and in the tests that set it. The default bounds are equal in pairs, 0.5 and 0.5 for
  // brightness, 10 and 10 for range.
  return {{"LightFlicker", 33, "Light", nullptr, false, false},
          {{"_nBrightnessMin", "number", "0.500000", "control=slider|min=0.0|max=10.0|caption=Minimum Brightness", 0},
           {"_nBrightnessMax", "number", "0.500000", "control=slider|min=0.0|max=10.0|caption=Maximum Brightness", 0},
           {"_nBrighnessRandomizeTime", "number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Brightness Randomizer", 0},
           {"_nRangeMin", "number", "10.000000", "control=slider|min=0.0|max=20.0|caption=Minimum Range", 0},
           {"_nRangeMax", "number", "10.000000", "control=slider|min=0.0|max=20.0|caption=Maximum Range", 0},
           {"_nRangeRandomizeTime", "number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Range Randomizer", 0},
           {"_TimeToRandomizeBrightness", "number", "0.000000", nullptr, 0},
           {"_TimeToRandomizeRange", "number", "0.000000", nullptr, 0},
           {"_nWantedBrightness", "number", "0.500000", nullptr, 0},
           {"_nWantedRange", "number", "0.500000", nullptr, 0}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 33},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 33},
           {"StateRunning", EXPECT_STATE, 1, {"tdoit:truth"}, -1, 0, 33},
           {"UpdateFlicker", EXPECT_FUNCTION, 1, {"nTimestep:number", "ndelta:number"}, -1, 0, 33},
           {"FilterExposedProperties(list(propertyinstance))", EXPECT_HANDLER, 3, {"p:list(PropertyInstance)"}, 0, 0, 33}}};
}

// Has to equal the handler name in the table for module 44; the values follow in the same order,
// seconds and then position.
const char* const kLightFlashMessage = "command_flash(number,vector)";

class LightsTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    // A fatal failure in SetUp keeps the test body from running, so no test works with a kit that
    // did not start.
    ASSERT_TRUE(m_kit->Start());
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* Light(const char* script, const char* name, const Vector& at = Vector(0, 0, 0)) {
    Entity* light = m_kit->Make(script, name, "Light", m_kit->Scene());
    Place(light, at);
    return light;
  }
  // The camera is only created and placed here; a test still has to assign it to the scene's
  // gameCamera or gameCamera2.
  Entity* Camera(const char* name, const Vector& at) {
    Entity* camera = m_kit->MakeNode("Camera", name, m_kit->Scene());
    Place(camera, at);
    return camera;
  }
  // The node must be a PivotNode, since the cast result is used directly. The world transform is
  // updated at once so that the position holds before the first step.
  static void Place(Entity* node, const Vector& at) {
    PivotNode* pivot = CastToPivotNode(node);
    pivot->GetTransform().SetWorldPosition(at);
    pivot->UpdateWorldTransform();
  }
  float Brightness(Entity* light) { return Kit().Property<float>(light, "brightness"); }
  bool Enabled(Entity* light) { return Kit().Property<bool>(light, "enabled"); }
  void Flash(Entity* light, float seconds, const Vector& at) { Kit().SendValues(light, kLightFlashMessage, seconds, at); }

  std::unique_ptr<GameModuleKit> m_kit;
};

// A flash of 0.5 s from brightness 2: 2 on its first frame, half at 0.25 s,
// off once 0.5 s have passed; the brightness it started from stays for the
// next flash, which starts from full again; a zero position keeps the light
// where it is, another moves it there.
TEST_F(LightsTest, AFlashFadesLinearlyAndSwitchesOff) {
  Entity* light = Light("LightFlash", "flash", Vector(1, 2, 3));
  Kit().SetPropertyValue(light, "brightness", 2.0f);
  // Switched off first, so that the enabled check after the flash proves the message itself turned
  // the light on, before any frame has run.
  Kit().SetPropertyValue(light, "enabled", false);
  Flash(light, 0.5f, Vector(0, 0, 0));
  EXPECT_TRUE(Enabled(light));
  EXPECT_EQ(2.0f, Kit().Property<float>(light, "nInitialBrightness"));
  EXPECT_EQ(Vector(1, 2, 3), Kit().Property<Vector>(light, "worldPos"));
  m_kit->Step(0.05f);
  EXPECT_FLOAT_EQ(2.0f, Brightness(light)) << "the first frame shows the full brightness";
  // The step above showed full brightness without fading, so frame counts fade steps from there:
  // frame 1 gives 2 * 0.45 / 0.5 = 1.8 and frame 5 gives 1.0.
  for (int frame = 1; frame <= 5; ++frame) {
    m_kit->Step(0.05f);
    EXPECT_NEAR(2.0f * (0.5f - 0.05f * frame) / 0.5f, Brightness(light), 1e-4f) << frame;
  }
  EXPECT_NEAR(1.0f, Brightness(light), 1e-4f) << "half the brightness at 0.25 s";
  EXPECT_TRUE(Enabled(light));

  // Sent in mid-fade, while the brightness is about 1. Had the flash taken its start from the
  // current brightness, the next check would read 1 and not 2.
  Flash(light, 0.5f, Vector(4, 5, 6));
  m_kit->Step(0.05f);
  EXPECT_FLOAT_EQ(2.0f, Brightness(light)) << "a second flash starts again from full";
  EXPECT_EQ(Vector(4, 5, 6), Kit().Property<Vector>(light, "worldPos"));
  for (int frame = 1; frame < 10; ++frame) m_kit->Step(0.05f);
  EXPECT_TRUE(Enabled(light)) << "0.45 s into the fade";
  m_kit->Step(0.05f);
  // Ten float steps of 0.05 need not add up to exactly 0.5, so one more step makes sure the end
  // has been passed.
  m_kit->Step(0.05f);
  EXPECT_FALSE(Enabled(light));
  EXPECT_EQ(2.0f, Kit().Property<float>(light, "nInitialBrightness"));

  Entity* dark = Light("LightFlash", "dark");
  Kit().SetPropertyValue(dark, "brightness", 3.0f);
  Flash(dark, 0.0f, Vector(0, 0, 0));
  m_kit->Step(0.05f);
  EXPECT_FALSE(Enabled(dark)) << "a flash of no time switches the light off at once";
}

// The brightness moves dt / T of the way to its target each frame; the range
// is set once to the middle of its bounds.
TEST_F(LightsTest, AFlickerApproachesItsTargetThroughALag) {
  // At 10 units the camera is well inside the 40 unit limit, so the flicker runs.
  Kit().SetPropertyValue(m_kit->Scene(), "gameCamera", EntityRef(Camera("cam", Vector(0, 0, 10))));
  Entity* light = Light("LightFlicker", "fire");
  // Equal bounds leave 3 as the only possible target, which makes a random choice predictable.
  Kit().SetPropertyValue(light, "_nBrightnessMin", 3.0f);
  Kit().SetPropertyValue(light, "_nBrightnessMax", 3.0f);
  Kit().SetPropertyValue(light, "_nBrighnessRandomizeTime", 0.2f);
  Kit().SetPropertyValue(light, "_nRangeMin", 4.0f);
  Kit().SetPropertyValue(light, "_nRangeMax", 8.0f);
  Kit().SetPropertyValue(light, "brightness", 1.0f);
  Kit().Send(light, "initialize_local");
  // The middle of 4 and 8.
  EXPECT_EQ(6.0f, Kit().Property<float>(light, "range"));
  EXPECT_EQ(6.0f, Kit().Property<float>(light, "_nWantedRange"));
  EXPECT_EQ(3.0f, Kit().Property<float>(light, "_nWantedBrightness"));
  m_kit->Step(0.05f);
  for (int frame = 0; frame < 6; ++frame) {
    // Read anew each frame, so each step is checked against the one before. With dt / T = 0.05 /
    // 0.2 = 0.25, a brightness of 1 would go to 1.5 and then to 1.875.
    const float before = Brightness(light);
    m_kit->Step(0.05f);
    EXPECT_NEAR(before * 0.75f + 3.0f * 0.25f, Brightness(light), 1e-4f) << frame;
  }
  // Six such steps from 1 give 3 - 2 * 0.75^6, about 2.64.
  EXPECT_GT(Brightness(light), 2.5f);
}

// Camera 1 at exactly 40 units counts as near, not beyond; camera 2 not at
// exactly 40 (the engine's scene answers no second camera, so nearer ones
// are not seen either). A light with nobody near keeps its brightness; one flickering
// with a randomizer of 0 takes a new target in [min, max] each frame.
TEST_F(LightsTest, AFlickerWorksOnlyWithACameraNear) {
  struct Case {
    Vector first;
    bool second;
    Vector secondAt;
    bool flickers;
  };
  // The light stands at the origin and each camera on an axis, so the nonzero coordinate is the
  // distance.
  const Case cases[] = {
      {Vector(40, 0, 0), false, Vector(), true},
      {Vector(40.5f, 0, 0), false, Vector(), false},
      {Vector(100, 0, 0), true, Vector(0, 40, 0), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "light" + std::to_string(n++);
    Entity* light = Light("LightFlicker", name.c_str(), Vector(0, 0, 0));
    Kit().SetPropertyValue(m_kit->Scene(), "gameCamera", EntityRef(Camera("first", c.first)));
    // Written in every case, with null when there is no second camera, because all cases share one
    // scene and would otherwise inherit the earlier value.
    Kit().SetPropertyValue(m_kit->Scene(), "gameCamera2", EntityRef(c.second ? Camera("second", c.secondAt) : nullptr));
    Kit().SetPropertyValue(light, "_nBrightnessMin", 1.0f);
    Kit().SetPropertyValue(light, "_nBrightnessMax", 2.0f);
    Kit().SetPropertyValue(light, "_nBrighnessRandomizeTime", 0.0f);
    // 7 lies outside the bounds 1 to 2, so an untouched light cannot be mistaken for a flickering
    // one.
    Kit().SetPropertyValue(light, "brightness", 7.0f);
    Kit().Send(light, "initialize_local");
    for (int frame = 0; frame < 4; ++frame) {
      m_kit->Step(0.05f);
      const float b = Brightness(light);
      if (c.flickers) {
        EXPECT_GE(b, 1.0f) << name;
        EXPECT_LE(b, 2.0f) << name;
        // Exact equality holds because a randomizer time of 0 leaves no lag between brightness and
        // target.
        EXPECT_EQ(b, Kit().Property<float>(light, "_nWantedBrightness")) << name << ": applied in full";
      } else {
        EXPECT_EQ(7.0f, b) << name;
      }
    }
    Kit().SetPropertyValue(light, "enabled", false);
  }
}

// The editor raises a maximum below its minimum, for brightness and range.
TEST_F(LightsTest, TheEditorRaisesAMaximumBelowItsMinimum) {
  Entity* light = Light("LightFlicker", "lamp");
  Kit().SetPropertyValue(light, "_nBrightnessMin", 3.0f);
  Kit().SetPropertyValue(light, "_nBrightnessMax", 1.0f);
  // This pair is already in order, 12 below 15, so the same message must correct the brightness
  // and leave the range alone.
  Kit().SetPropertyValue(light, "_nRangeMin", 12.0f);
  Kit().SetPropertyValue(light, "_nRangeMax", 15.0f);
  Kit().Send(light, "FilterExposedProperties(list(propertyinstance))");
  EXPECT_EQ(3.0f, Kit().Property<float>(light, "_nBrightnessMax"));
  EXPECT_EQ(3.0f, Kit().Property<float>(light, "_nBrightnessMin"));
  EXPECT_EQ(15.0f, Kit().Property<float>(light, "_nRangeMax")) << "a maximum above its minimum stays";
  // Now the minimum passes the maximum of 15, so the range has to be corrected too.
  Kit().SetPropertyValue(light, "_nRangeMin", 18.0f);
  Kit().Send(light, "FilterExposedProperties(list(propertyinstance))");
  EXPECT_EQ(18.0f, Kit().Property<float>(light, "_nRangeMax"));
}

}  // namespace
