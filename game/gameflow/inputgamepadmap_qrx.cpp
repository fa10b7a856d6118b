// InputGamepadMap: the default button map of a pad kind (41 logical buttons
// of three -1, bound by its InputButtonMap children) and its sticks by
// logical stick (its InputStickMap children).
#include "game/gameflow/inputmaps_qrx.h"
#include "game/libraries/listlib_qrx.h"

namespace inputgamepadmap {

const InputGamepadMap::Property<ScriptText> kDeviceIdEnumName{"m_sDeviceIdEnumName:string", "GamepadButton", nullptr, 3};
const InputGamepadMap::Property<ScriptText> kStickEnumName{"m_sStickEnumName:string", "GamepadStick", nullptr, 3};
const InputGamepadMap::Property<ButtonTable> kButtonMapList{"m_eButtonMapList:list(list(integer))", nullptr, nullptr, 3};
const InputGamepadMap::Property<ScriptList<EntityRef>> kStickMapList{"_eStickMapList:list(entity)", nullptr, nullptr, 1};

// More logical sticks than this would be a corrupt registration (the
// highest the game names is DEBUG_MOVE, 10).
const int32_t kMaxLogicalStick = 63;

constexpr ScriptMessage<Vector(int32_t)> kPadGetStickCircle{"GetStickCircle(stick:integer):vector"};
constexpr ScriptMessage<Vector(int32_t)> kPadGetStickPolar{"GetStickPolar(stick:integer):vector"};

struct MapFunctions : InputGamepadMap::Functions<MapFunctions> {
  // The device stick of a logical stick: -1 for none.
  void GetStickFromId(ScriptReply<int32_t> stick, int32_t iToId) {
    stick = -1;
    if (iToId < 0 || iToId >= Property(kStickMapList).Size()) return;
    const EntityRef map = Property(kStickMapList)[iToId];
    if (map.Get()) stick = PropertyOf(map, inputstickmap::kFromId).Get();
  }
};
constexpr ScriptFunctionRef<&MapFunctions::GetStickFromId> kGetStickFromId{"GetStickFromId(iToId:integer):integer"};

struct Root : InputGamepadMap::Block<Root> {
  BlockVar<int32_t, LAYOUT_LOCAL> ifromidCircle{*this, "ifromid"};
  BlockVar<int32_t, LAYOUT_LOCAL> ifromidPolar{*this, "ifromid"};
  SCRIPT_LOCAL(int32_t, ilogicalbutton);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    HANDLER_CALL(listlib::kValuedIntegerListListExpand, Property(kButtonMapList), inputmaps::kBindingLast,
                 inputmaps::kLogicalButtonSize, -1);
  }
  // The table is not grown: a logical button beyond it, or a priority
  // beyond its binding list, is refused.
  void OnRegisterButtonMap(int32_t iDeviceButton, int32_t iPriority, int32_t iLogicalButton) {
    if (iLogicalButton < 0 || iLogicalButton >= Property(kButtonMapList).Size() || iPriority < 0 ||
        iPriority >= Property(kButtonMapList)[iLogicalButton].Size()) {
      FormLogLine("[InputGamepadMap] binding of logical button %d at priority %d refused\n", iLogicalButton, iPriority);
      return;
    }
    Property(kButtonMapList)[iLogicalButton][iPriority] = iDeviceButton;
  }
  // Grows the list to hold iToId and never shrinks it: every stick
  // registered before stays, whatever the order of the registrations.
  void OnRegisterStickMap(int32_t iToId, EntityRef eMap) {
    if (iToId < 0 || iToId > kMaxLogicalStick) {
      FormLogLine("[InputGamepadMap] stick map for logical stick %d refused\n", iToId);
      return;
    }
    if (Property(kStickMapList).Size() < iToId + 1) Property(kStickMapList).Resize(iToId + 1);
    Property(kStickMapList)[iToId] = eMap;
  }
  // The device stick to ask for a logical stick of eGamepad, into ifromid;
  // false (the zero vector answers) for no pad, no stick or another node.
  bool PadStick(EntityRef eGamepad, int32_t iLogicId, BlockVar<int32_t, LAYOUT_LOCAL>& ifromid) {
    if (!eGamepad.Get()) return false;
    ifromid = -1;
    CallFor(ifromid, kGetStickFromId, iLogicId);
    if (Abandoned() || ifromid == -1) return false;
    bool isPad = false;
    Ask(isPad, eGamepad, kIsOfTypeMessage, "GamepadNode");
    return isPad && !Abandoned();
  }
  void OnGetStickCircle(ScriptReply<Vector> out, EntityRef eGamepad, int32_t iLogicId) {
    out = Vector(0.0f, 0.0f, 0.0f);
    if (PadStick(eGamepad, iLogicId, ifromidCircle)) HANDLER_ASK(out, eGamepad, kPadGetStickCircle, ifromidCircle.Get());
  }
  void OnGetStickPolar(ScriptReply<Vector> out, EntityRef eGamepad, int32_t iLogicId) {
    out = Vector(0.0f, 0.0f, 0.0f);
    if (PadStick(eGamepad, iLogicId, ifromidPolar)) HANDLER_ASK(out, eGamepad, kPadGetStickPolar, ifromidPolar.Get());
  }
  void OnGetLogicalIdFromDeviceId(ScriptReply<int32_t> out, int32_t iButtonId, int32_t iBUTTON_INPUT) {
    out = -1;
    for (ilogicalbutton = 0; ilogicalbutton < Property(kButtonMapList).Size(); ++ilogicalbutton) {
      const auto binding = Property(kButtonMapList)[ilogicalbutton];
      if (iBUTTON_INPUT >= 0 && iBUTTON_INPUT < binding.Size() && binding[iBUTTON_INPUT] == iButtonId) {
        out = ilogicalbutton.Get();
        return;
      }
    }
  }
};

}  // namespace inputgamepadmap

Script* RegisterInputGamepadMapScript(int moduleIndex) {
  using namespace inputgamepadmap;
  return RegisterScriptModule<InputGamepadMap>(ScriptModuleHeader("InputGamepadMap", moduleIndex).Base("Node"),
                                               {
                                                   RootBlock<Root>(),
                                                   On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                   On<&Root::OnRegisterButtonMap>(inputmaps::kRegisterButtonMap),
                                                   On<&Root::OnRegisterStickMap>(inputmaps::kRegisterStickMap),
                                                   On<&Root::OnGetStickCircle>(inputmaps::kGetStickCircle),
                                                   On<&Root::OnGetStickPolar>(inputmaps::kGetStickPolar),
                                                   On<&Root::OnGetLogicalIdFromDeviceId>(
                                                       inputmaps::kGetLogicalIdFromDeviceId),
                                                   Function(kGetStickFromId, kAccessPrivate),
                                               });
}
