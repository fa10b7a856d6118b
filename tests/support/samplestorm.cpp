/*
 * Builds a lightning storm with its effects, two highlight definitions and a turning blade under
 * one group node. The public function runs the helpers in a fixed order, each depending on the
 * success of the one before, so a failure skips the rest and gives false while the nodes already
 * made stay where they are. The numbers that other code may need come from the header's constants,
 * and the rest are set here.
 */
#include "tests/support/samplestorm.h"

#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

namespace {

// The storm's own settings: strikes at a fixed rhythm, each one pulse, in
// a slice of the sky ahead of the camera's start.
bool SetStormRhythm(Node* storm) {
  // Setting a minimum and its maximum to the same value leaves no spread: both waits are 3
  // seconds, both pulse counts 1 and both pulse lengths 0.5 seconds. Strength, light pitch and
  // light yaw keep a real range, for example 0.5 to 1 for the strength.
  return SetSampleScriptProperty(storm, "_tStartStormOnPlay", true) &&
         SetSampleScriptProperty(storm, "_nFrequencyMin", kSampleStormFrequency) &&
         SetSampleScriptProperty(storm, "_nFrequencyMax", kSampleStormFrequency) &&
         SetSampleScriptProperty(storm, "m_iPulsesPrLightingMin", int32_t{1}) &&
         SetSampleScriptProperty(storm, "m_iPulsesPrLightingMax", int32_t{1}) &&
         SetSampleScriptProperty(storm, "m_nLightingTimeMin", kSampleStormPulseLength) &&
         SetSampleScriptProperty(storm, "m_nLightingTimeMax", kSampleStormPulseLength) &&
         SetSampleScriptProperty(storm, "m_nRandomStrengthMin", 0.5f) && SetSampleScriptProperty(storm, "m_nRandomStrengthMax", 1.0f) &&
         SetSampleScriptProperty(storm, "m_nRandomLightPitchMin", 0.0f) &&
         SetSampleScriptProperty(storm, "m_nRandomLightPitchMax", 5.0f) &&
         SetSampleScriptProperty(storm, "m_nRandomLightYawMin", 0.0f) && SetSampleScriptProperty(storm, "m_nRandomLightYawMax", 5.0f) &&
         SetSampleScriptProperty(storm, "_nBasePitch", 40.0f) && SetSampleScriptProperty(storm, "_nBaseYaw", 200.0f) &&
         SetSampleScriptProperty(storm, "_nVerticalSlice", 10.0f) && SetSampleScriptProperty(storm, "_nHorizontalSlice", 40.0f) &&
         SetSampleScriptProperty(storm, "_nLightningDistanceFromCenter", kSampleStormDistance);
}

// One effect of each type under the storm.
bool AddStormEffects(SampleNodeMaker& maker, Node* storm) {
  // The static_cast checks nothing at run time. It relies on the class name asking for a script
  // class built on Light, and a null result stays null.
  Light* light = static_cast<Light*>(maker.Make("FXLightningShowLight(Light)", "storm light", storm));
  Sprite* billboard = CastToSprite(maker.Make("FXLightningShowSprite(Sprite)", "storm billboard", storm));
  MockupBox* glow = CastToMockupBox(maker.Make("FXLightningShowMockupBox(MockupBox)", "storm glow", storm));
  Node* thunder = maker.Make("FXLightningPlaySound(PivotNode)", "storm thunder", storm);
  Node* look = maker.Make("FXLightningBlendToGFX(Node)", "storm look", storm);
  Node* sky = maker.Make("FXLightningLightUpSky(Node)", "storm sky", storm);
  // All six nodes are requested before this test, so one failure doesn't keep the others from
  // being made. The test must come before the setters below, which use the pointers.
  if (!light || !billboard || !glow || !thunder || !look || !sky) return false;
  light->SetColor(Vector4(0.8f, 0.85f, 1.0f, 1.0f));
  light->SetRange(1.0f);
  billboard->SetTexture(kSampleFlameTexturePath);
  billboard->SetSize3D(Vector(0.05f, 0.05f, 0));
  glow->SetPhysicsType(0);
  glow->SetWidth(0.05f);
  glow->SetHeight(0.05f);
  glow->SetDepth(0.05f);
  glow->SetTexture(kSampleWallTexturePath);
  // The setter's own result isn't used, so asking for the sheet is how a glow texture that didn't
  // arrive becomes a failure.
  return glow->GetTextureSheet() && SetSampleScriptProperty(light, "brightness", kSampleStormLightBrightness) &&
         SetSampleScriptProperty(look, "m_nBrightness", 0.3f) && SetSampleScriptProperty(look, "m_nBloomWeight", 1.0f);
}

// The strong definition is made only once the soft one exists, so testing strong covers all three
// nodes. The soft one sets just its id and self-illumination and leaves its blend time, duration
// and bloom at their defaults.
bool AddHighlights(SampleNodeMaker& maker, Node* group) {
  Node* control = maker.Make("FxHighlightCtrl(Node)", "highlight control", group);
  Node* soft = control ? maker.Make("FxHighlightDef(Node)", "soft highlight", control) : nullptr;
  Node* strong = soft ? maker.Make("FxHighlightDef(Node)", "strong highlight", control) : nullptr;
  return strong && SetSampleScriptProperty(soft, "m_iHighlightId", int32_t{kSampleHighlightIds[0]}) &&
         SetSampleScriptProperty(soft, "m_nSelfIllumination", 0.5f) &&
         SetSampleScriptProperty(strong, "m_iHighlightId", int32_t{kSampleHighlightIds[1]}) &&
         SetSampleScriptProperty(strong, "m_nBlendInTime", 0.1f) && SetSampleScriptProperty(strong, "m_nduration", 2.0f) &&
         SetSampleScriptProperty(strong, "m_nBloomPower", 1.0f) && SetSampleScriptProperty(strong, "m_nSelfIllumination", 1.0f);
}

// The blade is a child of the rotor, placed 2 units out on its x, so turning the rotor carries it
// round a circle of that radius. At speed 0.2 the rate is pi x 0.2, about 0.63 rad/s, or one turn
// in 10 seconds.
bool AddRotor(SampleNodeMaker& maker, Node* group) {
  Node* rotor = maker.Make("FxRotateModel(Model)", "rotor", group, kSampleRotorPosition);
  MockupBox* blade = rotor ? CastToMockupBox(maker.Make("MockupBox", "rotor blade", rotor,
                                                         Vector(kSampleRotorRadius, 0.0f, 0.0f)))
                           : nullptr;
  // A rotor that couldn't be made leaves blade null too, so this one test covers both.
  if (!blade) return false;
  blade->SetPhysicsType(0);
  blade->SetWidth(kSampleRotorBladeSize.x);
  blade->SetHeight(kSampleRotorBladeSize.y);
  blade->SetDepth(kSampleRotorBladeSize.z);
  blade->SetTexture(kSampleSignalTexturePaths[kSampleRotorBladeSignal]);
  return blade->GetTextureSheet() && SetSampleScriptProperty(rotor, "_tRotateYActive", true) &&
         SetSampleScriptProperty(rotor, "_nRotateYSpeed", kSampleRotorSpeed) &&
         SetSampleScriptProperty(rotor, "_iRotateaxis", int32_t{0});
}

}  // namespace

// A null group gives a null storm and so false, before any node is made.
bool AddSampleStormHighlightsAndRotor(SampleNodeMaker& maker, Node* levelEffects) {
  Node* storm = levelEffects ? maker.Make("FXLighting(PivotNode)", "storm", levelEffects) : nullptr;
  return storm && SetStormRhythm(storm) && AddStormEffects(maker, storm) && AddHighlights(maker, levelEffects) &&
         AddRotor(maker, levelEffects);
}
