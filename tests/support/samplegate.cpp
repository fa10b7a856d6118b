#include "tests/support/samplegate.h"

#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

const char* const kSampleGateSequencePath = "/sequences/gate.sequence";

namespace {

const char* const kSampleGateSequenceDerivedPath = "/derived_pc/sequences/gate.propertysequenceasset_h_z";
const char* const kLeafName = "gate leaf";
// TRIGGER_ACTION_GENERAL's START_SEQUENCER; the sequence plays once.
const int32_t kStartSequencer = 13;
const int32_t kKinematic = 1;

// A part of the wall, waiting for its body.
bool AddWallPart(SampleNodeMaker& maker, const char* name, Node* group, float minX, float maxX, float minZ, float maxZ) {
  MockupBox* part = AddSampleMockupWall(maker, name, group,
                                        Vector(0.5f * (minX + maxX), kSampleGateFloorY + 0.5f * kSampleGateWallHeight,
                                               0.5f * (minZ + maxZ)),
                                        Vector(maxX - minX, kSampleGateWallHeight, maxZ - minZ));
  if (!part) return false;
  part->SetPhysicsType(0);
  return true;
}

// The yard's checkpoint: a character volume behind the doorway, waiting
// for its body, whose collision condition reports the checkpoint as the
// hero enters.
bool AddYardCheckpoint(SampleNodeMaker& maker, Node* group) {
  Node* enter = AddSampleHeroEntryVolume(maker, kSampleYardAreaName, "hero enters the yard", group, kSampleYardAreaCentre,
                                         kSampleYardAreaSize);
  Node* checkpoint = enter ? maker.Make("TriggerActionCheckpoint(Node)", "checkpoint 3", enter) : nullptr;
  return checkpoint && SetSampleScriptProperty(checkpoint, "_icheckpointid", kSampleYardCheckpoint);
}

}  // namespace

bool AddSampleGate(Node* scene) {
  SampleNodeMaker maker(kSampleGateIds);
  Node* group = scene ? maker.Make("Group", "gate group", scene) : nullptr;
  Node* lever = scene ? scene->FindByName("lever") : nullptr;
  if (!group || !lever) return false;
  const float half = 0.5f * kSampleGateWallThickness;
  const float nearZ = kSampleGateWallZ - half, farZ = kSampleGateWallZ + half;
  if (!AddWallPart(maker, "gate wall west", group, kSampleGateWallWestX, kSampleGateDoorMinX, nearZ, farZ) ||
      !AddWallPart(maker, "gate wall east", group, kSampleGateDoorMaxX, kSampleGateSideX + half, nearZ, farZ) ||
      !AddWallPart(maker, "gate wall side", group, kSampleGateSideX - half, kSampleGateSideX + half, kSampleGateSouthZ, farZ))
    return false;
  // The leaf collides as the walls do (their sheet) but shows its signal.
  MockupBox* leaf = AddSampleMockupWall(
      maker, kLeafName, group, kSampleGateLeafClosed,
      Vector(kSampleGateDoorMaxX - kSampleGateDoorMinX, kSampleGateWallHeight, kSampleGateLeafThickness));
  if (!leaf) return false;
  leaf->SetPhysicsType(0);
  leaf->SetMovementType(kKinematic);
  leaf->SetMetricTextureMode(false);
  leaf->SetTexture(kSampleSignalTexturePaths[kSampleGateLeafSignal]);
  if (!leaf->GetTextureSheet()) return false;
  PropertySequenceNode* sequence = CastToPropertySequenceNode(maker.Make("PropertySequenceNode", "gate sequence", group));
  Node* open = sequence ? maker.Make("TriggerActionGeneral(Node)", "open gate", group) : nullptr;
  if (!open) return false;
  sequence->SetSequenceByName(kSampleGateSequencePath);
  sequence->m_autoStart = 0;
  return SetSampleScriptProperty(open, "m_iactiontype", kStartSequencer) &&
         SetSampleScriptProperty(open, "m_etarget1", EntityRef(sequence)) &&
         SetSampleScriptProperty(lever, "m_eactivatedaction", EntityRef(open)) && AddYardCheckpoint(maker, group);
}

// The gate's sequence: once, in kSampleGateOpenSeconds, the leaf slides in a
// straight line from the doorway into the west part of the wall.
bool WriteSampleGateSequence() {
  return WriteSampleSlideSequence(kSampleGateSequencePath, kLeafName, kSampleGateOpenSeconds, kSampleGateLeafClosed,
                                  kSampleGateLeafOpen);
}

std::vector<std::string> SampleGateFiles() { return {kSampleGateSequenceDerivedPath}; }
