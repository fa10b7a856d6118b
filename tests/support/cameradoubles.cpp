/*
 * Logs as text the messages that reach the written cameras and the character camera's companions,
 * and builds a camera controller whose cameras receive them. Both Use functions empty one shared
 * log and put delivery watchers on the kit. From then on a delivery that passes a watcher's filter
 * adds a line, which tests read through CameraDoubleLog. The small helpers at the top turn a
 * combat cut's fields into the text of such a line. The last functions make the controller, find
 * one of its cameras and turn its view.
 */
#include "tests/support/cameradoubles.h"

#include <cstdio>
#include <cstring>

#include "game/cameras/camerabase_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/charactercamera_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"
#include "kernel/script/interface/registries.h"
#include "tests/support/gamekit.h"

namespace {

std::string Name(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
std::string Arg(float v) {
  char text[32];
  // %g keeps six significant digits and drops trailing zeros, so 1.0f is logged as 1 and 0.25f as
  // 0.25; expected lines must be written that way.
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(v));
  return text;
}
std::string Arg(int32_t v) { return std::to_string(v); }
std::string Arg(bool v) { return v ? "true" : "false"; }
// Declared ahead of its body because the two call each other: the cut's Arg uses Args, and Args
// uses the Arg overloads.
template <typename... P>
std::string Args(const P&... args);
// The cut's fields in their order.
std::string Arg(const CombatCutData& c) {
  // The casts pick the float, integer or truth overload of Arg, which settles how a field is
  // printed.
  return Args(float(c.nTransitionTime()), bool(c.tLookAtAttackTarget()), int32_t(c.iLookAtBoneID()),
              float(c.nLookAtHeightAboveGround()), float(c.nDistanceToLookAt()), float(c.nHeightAboveGround()),
              float(c.nFov()), float(c.nTimeMultiplier()), bool(c.tKeepPreviousPosition()), float(c.nShakeModifierTime()),
              float(c.nShakeTimeFactor()), float(c.nShakeSize()));
}
template <typename... P>
std::string Args(const P&... args) {
  // A comma goes before each argument but the first, so 0.5f, true and 3 become 0.5,true,3.
  std::string text;
  ((text += (text.empty() ? "" : ",") + Arg(args)), ...);
  return text;
}

// What the controller sends its written cameras, logged as the doubles log theirs.
const char* const kCharacterCameraTakes[] = {
    "command_update_camera", "command_deactivate", "command_activate", "command_combat_begin",
    "command_combat_end", "command_lookat_target_timed", "command_force_rotate", "command_player_teleported",
    "command_set_in_vector", "command_move_to_target", "command_move_to_player"};
// What the controller sends its combat cuts camera besides the cut itself.
const char* const kCutsCameraTakes[] = {"command_update_camera", "command_return_to_character_camera"};

}  // namespace

std::vector<std::string>& CameraDoubleLog() {
  // Lives as long as the process: lines of an earlier test stay until a Use function clears them.
  static std::vector<std::string> log;
  return log;
}
void UseCameraDoubles(GameModuleKit& kit) {
  CameraDoubleLog().clear();
  kit.Kit().WatchDeliveries({"CharacterCamera", "CameraCharacterSetPos", "CameraCinematic", "CameraCinematicToCharacter"},
                            [](const ScriptDelivery& delivery) {
    const std::string line = ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells);
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return;
    const std::string message = line.substr(colon + 2);
    for (const char* name : kCharacterCameraTakes) {
      // Comparing the opening bracket as well demands the whole name; a longer message that merely
      // begins with a listed name does not match.
      if (message.compare(0, std::strlen(name) + 1, std::string(name) + "(") == 0) {
        CameraDoubleLog().push_back(line.substr(0, colon) + " " + message);
        return;
      }
    }
  });
  // The written combat cuts camera: what the controller hands it, a cut
  // with its fields.
  kit.Kit().WatchDeliveries({"CameraCombatSpecialCuts"}, [](const ScriptDelivery& delivery) {
    const std::string name = Name(EntityRef(delivery.target));
    if (delivery.messageId == cameractrl::kSetCutData.GetId()) {
      const MessageType* type = FindMessageType(delivery.messageId);
      // The cut is the message's second entry, so a type with fewer than two entries has nothing
      // at index 1 to read.
      if (!type || type->GetEntryCount() < 2) return;
      const CombatCutData cut = CellTraits<CombatCutData>::Read(delivery.cells + type->GetEntry(1).m_cellOffset);
      CameraDoubleLog().push_back(name + " command_set_cut_data(" + Arg(cut) + ")");
      return;
    }
    const std::string line = ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells);
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) return;
    const std::string message = line.substr(colon + 2);
    for (const char* taken : kCutsCameraTakes) {
      if (message.compare(0, std::strlen(taken) + 1, std::string(taken) + "(") == 0) {
        CameraDoubleLog().push_back(name + " " + message);
        return;
      }
    }
  });
}


Entity* MakeCameraCtrl(GameModuleKit& kit, const char* name) {
  Entity* ctrl = kit.Make("CameraCtrl", name, "Camera");
  if (!ctrl) return nullptr;
  kit.Kit().Send(ctrl, "initialize_local");
  const std::string base(name);
  Entity* character = kit.Make("CharacterCamera", (base + " character").c_str(), "Node", CastToNodeClass(ctrl));
  if (character) kit.Kit().Send(character, "initialize_local");
  // The combat cuts camera registers when it is loaded.
  Entity* cuts = kit.Make("CameraCombatSpecialCuts", (base + " cuts").c_str(), "Node", CastToNodeClass(ctrl));
  if (cuts) kit.Kit().Send(cuts, "initialize_external");
  return ctrl;
}

Entity* CameraOfCtrl(GameModuleKit& kit, Entity* ctrl, int type) {
  if (!ctrl || type < 0) return nullptr;
  const ScriptList<EntityRef> cameras = kit.Kit().Property<ScriptList<EntityRef>>(ctrl, "m_eCamerasList");
  // The type is a position in the controller's list: with six cameras 0 to 5 are valid, and 6
  // gives null.
  return type < cameras.Size() ? cameras[type].Get().Get() : nullptr;
}

void AimCameraCtrl(GameModuleKit& kit, Entity* ctrl, const Vector& forward) {
  if (!ctrl) return;
  // The length of forward does not matter, as it is normalised first: (0, 0, 5) aims like (0, 0,
  // 1).
  const Quat orient = Quat::FromRotationArc(Vector(0.0f, 0.0f, 1.0f), forward.GetNormalized());
  kit.Kit().SetPropertyValue(ctrl, "worldOrient", orient);
  Entity* character = CameraOfCtrl(kit, ctrl, 0);
  // The controller's node has been turned by now, so without a character camera the node alone is
  // aimed.
  if (!character) return;
  CameraData data = kit.Kit().Property<CameraData>(character, "_sCameraData");
  data.vWorldPos() = kit.Kit().Property<Vector>(ctrl, "worldPos");
  data.qWorldOrient() = orient;
  data.nFov() = kit.Kit().Property<float>(ctrl, "fovVertical");
}

// --- The character camera's companions.
void UseCharacterCameraDoubles(GameModuleKit& kit) {
  CameraDoubleLog().clear();
  // The written companions: what reaches them from elsewhere, in the doubles' form.
  const auto logDelivery = [](const ScriptDelivery& delivery) {
    const std::string line = ScriptKit::DescribeDelivery(delivery.target, delivery.messageId, delivery.cells);
    const size_t colon = line.find(": ");
    // The first colon and blank become a single blank; a description without them is not logged.
    if (colon != std::string::npos) CameraDoubleLog().push_back(line.substr(0, colon) + " " + line.substr(colon + 2));
  };
  kit.Kit().WatchDeliveries({"CharacterCameraStateManager", "CharacterCameraAI", "SessionLogCtrl"}, logDelivery);
  // Apart, so that what the combat manipulator asks of the state manager is logged too.
  kit.Kit().WatchDeliveries({"CameraCharacterCombatManipulator"}, logDelivery);
}
