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

template <typename T>
bool SetStormProperty(Node* node, const char* name, const T& value) {
  const int id = GetPropertyId(name);
  if (!node || id == -1) return false;
  ValueCell cells[kMaxValueCells] = {};
  CellTraits<T>::Write(cells, value);
  node->SetProperty(id, cells);
  return true;
}

// The storm's own settings: strikes at a fixed rhythm, each one pulse, in
// a slice of the sky ahead of the camera's start.
bool SetStormRhythm(Node* storm) {
  return SetStormProperty(storm, "_tStartStormOnPlay", true) &&
         SetStormProperty(storm, "_nFrequencyMin", kSampleStormFrequency) &&
         SetStormProperty(storm, "_nFrequencyMax", kSampleStormFrequency) &&
         SetStormProperty(storm, "m_iPulsesPrLightingMin", int32_t{1}) &&
         SetStormProperty(storm, "m_iPulsesPrLightingMax", int32_t{1}) &&
         SetStormProperty(storm, "m_nLightingTimeMin", kSampleStormPulseLength) &&
         SetStormProperty(storm, "m_nLightingTimeMax", kSampleStormPulseLength) &&
         SetStormProperty(storm, "m_nRandomStrengthMin", 0.5f) && SetStormProperty(storm, "m_nRandomStrengthMax", 1.0f) &&
         SetStormProperty(storm, "m_nRandomLightPitchMin", 0.0f) &&
         SetStormProperty(storm, "m_nRandomLightPitchMax", 5.0f) &&
         SetStormProperty(storm, "m_nRandomLightYawMin", 0.0f) && SetStormProperty(storm, "m_nRandomLightYawMax", 5.0f) &&
         SetStormProperty(storm, "_nBasePitch", 40.0f) && SetStormProperty(storm, "_nBaseYaw", 200.0f) &&
         SetStormProperty(storm, "_nVerticalSlice", 10.0f) && SetStormProperty(storm, "_nHorizontalSlice", 40.0f) &&
         SetStormProperty(storm, "_nLightningDistanceFromCenter", kSampleStormDistance);
}

// One effect of each type under the storm.
bool AddStormEffects(SampleNodeMaker& maker, Node* storm) {
  Light* light = static_cast<Light*>(maker.Make("FXLightningShowLight(Light)", "storm light", storm));
  Sprite* billboard = CastToSprite(maker.Make("FXLightningShowSprite(Sprite)", "storm billboard", storm));
  MockupBox* glow = CastToMockupBox(maker.Make("FXLightningShowMockupBox(MockupBox)", "storm glow", storm));
  Node* thunder = maker.Make("FXLightningPlaySound(PivotNode)", "storm thunder", storm);
  Node* look = maker.Make("FXLightningBlendToGFX(Node)", "storm look", storm);
  Node* sky = maker.Make("FXLightningLightUpSky(Node)", "storm sky", storm);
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
  return glow->GetTextureSheet() && SetStormProperty(light, "brightness", kSampleStormLightBrightness) &&
         SetStormProperty(look, "m_nBrightness", 0.3f) && SetStormProperty(look, "m_nBloomWeight", 1.0f);
}

bool AddHighlights(SampleNodeMaker& maker, Node* group) {
  Node* control = maker.Make("FxHighlightCtrl(Node)", "highlight control", group);
  Node* soft = control ? maker.Make("FxHighlightDef(Node)", "soft highlight", control) : nullptr;
  Node* strong = soft ? maker.Make("FxHighlightDef(Node)", "strong highlight", control) : nullptr;
  return strong && SetStormProperty(soft, "m_iHighlightId", int32_t{kSampleHighlightIds[0]}) &&
         SetStormProperty(soft, "m_nSelfIllumination", 0.5f) &&
         SetStormProperty(strong, "m_iHighlightId", int32_t{kSampleHighlightIds[1]}) &&
         SetStormProperty(strong, "m_nBlendInTime", 0.1f) && SetStormProperty(strong, "m_nduration", 2.0f) &&
         SetStormProperty(strong, "m_nBloomPower", 1.0f) && SetStormProperty(strong, "m_nSelfIllumination", 1.0f);
}

bool AddRotor(SampleNodeMaker& maker, Node* group) {
  Node* rotor = maker.Make("FxRotateModel(Model)", "rotor", group, kSampleRotorPosition);
  MockupBox* blade = rotor ? CastToMockupBox(maker.Make("MockupBox", "rotor blade", rotor,
                                                         Vector(kSampleRotorRadius, 0.0f, 0.0f)))
                           : nullptr;
  if (!blade) return false;
  blade->SetPhysicsType(0);
  blade->SetWidth(kSampleRotorBladeSize.x);
  blade->SetHeight(kSampleRotorBladeSize.y);
  blade->SetDepth(kSampleRotorBladeSize.z);
  blade->SetTexture(kSampleSignalTexturePaths[kSampleRotorBladeSignal]);
  return blade->GetTextureSheet() && SetStormProperty(rotor, "_tRotateYActive", true) &&
         SetStormProperty(rotor, "_nRotateYSpeed", kSampleRotorSpeed) &&
         SetStormProperty(rotor, "_iRotateaxis", int32_t{0});
}

}  // namespace

bool AddSampleStormHighlightsAndRotor(SampleNodeMaker& maker, Node* levelEffects) {
  Node* storm = levelEffects ? maker.Make("FXLighting(PivotNode)", "storm", levelEffects) : nullptr;
  return storm && SetStormRhythm(storm) && AddStormEffects(maker, storm) && AddHighlights(maker, levelEffects) &&
         AddRotor(maker, levelEffects);
}
