// CharacterCameraDBItem: the state's properties and the editor hook that
// enables the value sliders by their flags and names the node by its id.
#include "game/cameras/charactercameradbitem_qrx.h"

#include <string>

#include "kernel/script/runtime/scriptbuiltins.h"

namespace charactercameradbitem {

using B = M::Property<bool>;
using N = M::Property<float>;

// Describes one framing of the character camera as plain data and keeps its editor view
// consistent. Each framing value is paired with a flag, and the state manager takes the value from
// the DEFAULT state where the flag is off. The flags start off, so a new state follows DEFAULT
// until a flag is set. When the editor filters the properties, the handler greys or enables the
// sliders from those same flags and renames the node after its id.
const B kUseLookAtOffsetY{"m_tLookAtOffsetY:truth", "false", "control=truth|caption=LookAtOffsetY|category=Transition flags", 3};
const B kUseLookAtOffsetX{"m_tLookAtOffsetX:truth", "false", "control=truth|caption=LookAtOffsetX|category=Transition flags", 3};
const B kUseVerticalFOV{"m_tVerticalFOV:truth", "false", "control=truth|caption=m_tVerticalFOV|category=Transition flags", 3};
const B kUseDistance{"m_tDistance:truth", "false", "control=truth|caption=m_tDistance|category=Transition flags", 3};
const B kUsePitchMin{"m_tPitchMin:truth", "false", "control=truth|caption=PitchMin|category=Transition flags", 3};
const B kUsePitchMax{"m_tPitchMax:truth", "false", "control=truth|caption=PitchMax|category=Transition flags", 3};
// Used only with its flag on, or when this node is the DEFAULT state that others borrow from; the
// same holds for the five framing values that follow.
const N kLookAtOffsetY{"m_nlookatoffsety:number", "1.200000",
                       "control=slider|min=0.0|max=2.0|caption=Look At OffsetY [m]|category=Transition vals", 3};
const N kLookAtOffsetX{"m_nlookatoffsetx:number", "0.000000",
                       "control=slider|min=-3.0|max=3.0|caption=Look At OffsetX [m]|category=Transition vals", 3};
const N kVerticalFOV{"m_nverticalfov:number", "60.000000",
                     "control=slider|min=10.0|max=100.0|caption=FOV vertical|category=Transition vals", 3};
const N kDistance{"m_ndistance:number", "2.000000",
                  "control=slider|min=0.1|max=8.0|caption= distance [m]|category=Transition vals", 3};
// Radians: the defaults of -0.5 and 1.0 allow roughly -29 to 57 degrees.
const N kPitchMin{"m_npitchmin:number", "-0.500000",
                  "control=slider|min=-1.57|max=1.57.0|caption=Min pitch [-pi;pi]|category=Pitch settings", 3};
const N kPitchMax{"m_npitchmax:number", "1.000000",
                  "control=slider|min=-1.57|max=1.57.0|caption=Max pitch [-pi;pi]|category=Pitch settings", 3};
// Index of the state in the manager's table. Several states may share an id: lookups by id take
// the first, while combat picks one at random.
const M::Property<int32_t> kCharacterCamID{
    "m_iCharacterCamID:integer", "0",
    "control=autodropdown|items=CAMERA_CHARACTER_DB|caption=CharacterCamID|category=General settings", 3};
// The state manager returns this flag of its current state when asked whether the camera may fall
// behind.
const B kAllowFallbehind{"m_tAllowFallbehind:truth", "false", "control=truth|caption=AllowFallbehind|category=General settings",
                         3};
// Once the transition into this state reports done, the state manager lowers the running priority
// to kPriorityEnded, so the state stops holding off others by its own priority.
const B kOverRideTerminateAfterTransition{
    "m_tOverRideTerminateAfterTransition:truth", "false",
    "control=truth|caption=OverRideTerminateAfterTransition|category=General settings", 3};
const B kReinitializeStateCounter{"m_tReinitializeStateCounter:truth", "false",
                                  "control=truth|caption=Use ReinitializeStateCounter|category=General settings", 3};
// Seconds without camera stick input before the state is entered again. At the default 0 with the
// flag on, the first such update with a positive delta already triggers it.
const N kReinitializeStateCounterSeconds{
    "m_nreinitializestatecounter:number", "0.000000",
    "control=slider|min=0.0|max=200.0|caption=ReinitializeStateCounter[sec]|category=General settings", 3};
const B kDBItemReserved{"m_tDBItemReserved:truth", "false", nullptr, 3};
// Compared when a state is to be entered: a lower value than the running priority is refused, an
// equal one is accepted.
const M::Property<int32_t> kPriority{
    "m_iPriority:integer", "0",
    "control=autodropdown|items=CAMERA_CHARACTER_STATE_PRIORITY|caption=Priority|category=General settings", 3};

namespace {

// The value sliders and the flag that enables each.
struct EnabledBy {
  // Must match the text before the colon in the property's declaration; after a rename on one side
  // only, the slider is no longer switched by its flag.
  const char* property;
  // Names the flag's descriptor, not its value: the value is read per node when the handler runs.
  const B& flag;
};
const EnabledBy kEnableTable[] = {
    {"m_nlookatoffsety", kUseLookAtOffsetY},   {"m_nlookatoffsetx", kUseLookAtOffsetX},
    {"m_nverticalfov", kUseVerticalFOV},       {"m_ndistance", kUseDistance},
    {"m_npitchmin", kUsePitchMin},             {"m_npitchmax", kUsePitchMax},
    {"m_nreinitializestatecounter", kReinitializeStateCounter},
};

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Walks the offered properties and sets the enabled mark of those listed in the table; the
  // others keep the mark they came with. The node is renamed on each call, so a changed id shows
  // up in its name at the next filtering.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    for (int32_t k = 0; k < p.Size(); ++k) {
      const ScriptText name = p[k]->propertyname().Get();
      for (const EnabledBy& row : kEnableTable) {
        if (name == ScriptText(row.property)) p[k]->enabled() = Property(row.flag).Get();
      }
    }
    ScriptFunctionLocal<ScriptText> member;
    HANDLER_CALL_FOR(member, kGetEnumMemberNameFromValueFormattedBuiltin, "CAMERA_CHARACTER_DB",
                     Property(kCharacterCamID).Get());
    // The prefix is joined with the formatted member name, so a member formatted as Idle would
    // give CamDbState_Idle.
    const std::string name = std::string(kNamePrefix) + member.Get().CStr();
    PropertyOf(EntityRef(Self()), kNameProperty) = ScriptText(name.c_str());
  }
};

}  // namespace
}  // namespace charactercameradbitem

// Registers the waiting root and the single editor hook; at run time the node is read through its
// properties.
Script* RegisterCharacterCameraDBItemScript(int moduleIndex) {
  using namespace charactercameradbitem;
  return RegisterScriptModule<M>(ScriptModuleHeader("CharacterCameraDBItem", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                                   // 0
                                     On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 1
                                 });
}
