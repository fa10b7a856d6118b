/*
 * Builds the sample's camera tour as scene nodes and writes the sequence asset that times it.
 * AddSampleTour makes the cameras and the fade first, because the cut-scene control, the tour
 * action and the sequence's steps hold references to them. The rest nests by parent: area volume,
 * entry condition, tour action, sequence node, steps. A failed step returns false, and nothing
 * here removes the nodes already made.
 */
#include "tests/support/sampletour.h"

#include <cmath>

#include "game/cameras/camerabase_qrx.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

const char* const kSampleTourCameraNames[kSampleTourCameraCount] = {"tour camera 1", "tour camera 2", "tour camera 3"};
const char* const kSampleTourSequencePath = "/sequences/tour.sequence";

namespace {

// Spelled out by hand beside kSampleTourSequencePath, so a change to one needs the same change to
// the other.
const char* const kSampleTourSequenceDerivedPath = "/derived_pc/sequences/tour.propertysequenceasset_h_z";

// TRIGGER_ACTION_CAMERA_ACTIONS.
const int32_t kCameraTour = 0;
const int32_t kSetCamera = 1;
const int32_t kEndTour = 2;

Camera* AddTourCamera(SampleNodeMaker& maker, Node* group, int index) {
  Camera* camera =
      CastToCamera(maker.Make("Camera", kSampleTourCameraNames[index], group, kSampleTourCameraPositions[index]));
  if (!camera) return nullptr;
  // The division makes the look direction a unit vector, so a camera's target must differ from its
  // position. For the first camera the difference is (2.6, -1.8, -1.4), of length about 3.46,
  // giving about (0.75, -0.52, -0.40).
  const Vector in = kSampleTourCameraTargets[index] - kSampleTourCameraPositions[index];
  const Quat orient = camerabase::LookOrient(in / std::sqrt(in.LengthSquared()));
  camera->GetTransform().SetLocalPosAndOrient(kSampleTourCameraPositions[index], orient,
                                              TRANSFORM_POSITION | TRANSFORM_ORIENTATION);
  camera->SetFOVVertical(kSampleTourCameraFov);
  return camera;
}

// The screen fade the tour fades in and out.
Node* AddFade(SampleNodeMaker& maker, Node* group) {
  Sprite* fade = AddSampleBlackScreen(maker, "tour fade", group);
  // A failed property also gives null, so the caller has one pointer to test.
  return fade && SetSampleScriptProperty(fade, "m_nFadeDuration", kSampleTourFadeDuration) ? fade : nullptr;
}

// The sequence node below the tour action and its three steps.
bool AddSequence(SampleNodeMaker& maker, Node* tour, Node* const cameras[kSampleTourCameraCount]) {
  PropertySequenceNode* sequence = CastToPropertySequenceNode(maker.Make("PropertySequenceNode", "tour sequence", tour));
  if (!sequence) return false;
  sequence->SetSequenceByName(kSampleTourSequencePath);
  // The tour action plays the sequence, so it must not start by itself.
  sequence->m_autoStart = 0;
  const struct {
    const char* name;
    int32_t action;
    Node* camera;
  } steps[] = {{"CameraAction_SET_CAMERA", kSetCamera, cameras[1]},
               {"CameraAction_SET_CAMERA", kSetCamera, cameras[2]},
               {"CameraAction_END_TOUR", kEndTour, nullptr}};
  for (int i = 0; i < 3; ++i) {
    // Steps pair with kSampleTourStepDelays by index. The delays must stay below the sequence's
    // length: 0.7, 1.4 and 3.0 fit in 3.2, so the second camera holds for 0.7 seconds and the
    // third for 1.6.
    Node* step = maker.Make("TriggerActionCamera(Node)", steps[i].name, sequence);
    if (!step || !SetSampleScriptProperty(step, "_iAction", steps[i].action) ||
        !SetSampleScriptProperty(step, "_nDelay", kSampleTourStepDelays[i]))
      return false;
    // The END_TOUR step has no camera, so its reference is left unset.
    if (steps[i].camera && !SetSampleScriptProperty(step, "_ecamera", EntityRef(steps[i].camera))) return false;
  }
  return true;
}

}  // namespace

bool AddSampleTour(Node* scene) {
  // Ids count up from kSampleTourIds, so the order of the Make calls decides which node gets
  // which.
  SampleNodeMaker maker(kSampleTourIds);
  Node* group = scene ? maker.Make("Group", "tour group", scene) : nullptr;
  if (!group) return false;
  Node* cameras[kSampleTourCameraCount] = {};
  for (int i = 0; i < kSampleTourCameraCount; ++i) {
    cameras[i] = AddTourCamera(maker, group, i);
    if (!cameras[i]) return false;
  }
  Node* fade = AddFade(maker, group);
  Node* cutscene = fade ? maker.Make("CutsceneCameraCtrl(Node)", "tour cutscene control", group) : nullptr;
  if (!fade || !cutscene || !SetSampleScriptProperty(cutscene, "m_eFadectrlfull", EntityRef(fade))) return false;
  Node* enter =
      AddSampleHeroEntryVolume(maker, "tour area", "hero enters tour area", group, kSampleTourAreaPosition, kSampleTourAreaSize);
  Node* tour = enter ? maker.Make("TriggerActionCamera(Node)", "CameraAction_CAMERA_TOUR", enter) : nullptr;
  return tour && SetSampleScriptProperty(tour, "_iAction", kCameraTour) &&
         SetSampleScriptProperty(tour, "_ecamera", EntityRef(cameras[0])) &&
         SetSampleScriptProperty(tour, "_tunskippabletime", kSampleTourUnskippableTime) &&
         AddSequence(maker, tour, cameras);
}

// The tour's sequence: its length, played once; its steps are the sequence
// node's children, each fired as the play passes its delay.
bool WriteSampleTourSequence() {
  // The callback leaves the asset without additions of its own, as the timing lives in the step
  // nodes' delays.
  return WriteSampleSequenceAsset(kSampleTourSequencePath, kSampleTourSequenceLength,
                                  [](PropertySequenceAsset&) { return true; });
}

std::vector<std::string> SampleTourFiles() { return {kSampleTourSequenceDerivedPath}; }
