#include "tests/support/samplecinematic.h"

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

namespace {

// TRIGGER_ACTION_CAMERA_ACTIONS and CAMERA_CAM_DIR_TARGETS.
const int32_t kCameraActionSetCharacterCamDir = 3;
const int32_t kCamDirTargetActivator = 0;

// The marker: the box model, hidden until the game objects show it as they
// initialise the group.
BaseModel* AddMarker(SampleNodeMaker& maker, Node* group) {
  BaseModel* marker = CastToBaseModel(maker.Make("Model", "cinematic marker", group, kSampleCinematicMarkerPosition));
  if (!marker) return nullptr;
  marker->SetModelResByName(kSampleMarkerModelPath);
  marker->SetVisibleFlag(false);
  return marker;
}

}  // namespace

bool AddSampleCinematic(Node* scene) {
  SampleNodeMaker maker(kSampleCinematicIds);
  Node* group = scene ? maker.Make("Group", "cinematic group", scene) : nullptr;
  Node* target = group ? maker.Make("PivotNode", "cinematic target", group, kSampleCinematicTargetPosition) : nullptr;
  BaseModel* marker = target ? AddMarker(maker, group) : nullptr;
  // The camera control's look-at camera and its way back, which the game
  // objects put under the control as they initialise the group.
  Node* cinematic = marker ? maker.Make("CameraCinematic(Node)", kSampleCinematicCameraName, group) : nullptr;
  Node* back = cinematic ? maker.Make("CameraCinematicToCharacter(Node)", kSampleCinematicBackCameraName, group) : nullptr;
  Node* enter = back ? AddSampleHeroEntryVolume(maker, "cinematic area", "hero enters cinematic area", group,
                                                kSampleCinematicAreaPosition, kSampleCinematicAreaSize)
                     : nullptr;
  Node* action = enter ? maker.Make("TriggerActionCamera(Node)", "CameraAction_SET_CHARACTER_CAM_DIR", enter) : nullptr;
  return action && SetSampleScriptProperty(action, "_iAction", kCameraActionSetCharacterCamDir) &&
         SetSampleScriptProperty(action, "_itarget", kCamDirTargetActivator) &&
         SetSampleScriptProperty(action, "_elookatnode", EntityRef(target)) && SetSampleScriptProperty(action, "_talignasnode", true);
}
