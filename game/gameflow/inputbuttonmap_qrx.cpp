// InputButtonMap: one binding of a map node: device button m_ideviceid
// serves logical button m_iLogicalId at priority m_iPriority. It registers
// with its parent map when it initialises.
#include <string>

#include "game/gameflow/inputmaps_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace inputbuttonmap {

// Priority names come from the BUTTON_INPUT enumeration here and in the node name built below, so
// both follow when that enumeration changes.
const InputButtonMap::Property<int32_t> kPriority{"m_iPriority:integer", "0",
                                                  "control=autodropdown|items=BUTTON_INPUT|caption=Button Priority", 3};
// The declaration names no item list, because the valid device buttons depend on the parent map;
// OnFilterExposedProperties fills the list in from the parent's enumeration.
const InputButtonMap::Property<int32_t> kDeviceId{"m_ideviceid:integer", nullptr,
                                                  "control=autodropdown|caption=Input Button", 3};
const InputButtonMap::Property<int32_t> kLogicalId{"m_iLogicalId:integer", nullptr,
                                                   "control=autodropdown|items=LOGICAL_INPUT_BUTTONS|caption=Output Button", 3};

// Read from the parent, not from this node, so the parent has to be asked first whether it has
// such a property.
const ScriptNamedProperty<ScriptText> kParentDeviceEnum{"m_sDeviceIdEnumName:string"};

struct Root : InputButtonMap::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptText, sinenum);
  SCRIPT_LOCAL(ScriptText, soutenum);
  SCRIPT_LOCAL(ScriptText, spriorsec);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // The parent gets the values in the order device button, priority, logical button. They are
    // read once, at this moment, so a later change to a property does not reach the parent from
    // here.
    HANDLER_SEND(PropertyOf(Self(), kLogicalParentProperty), inputmaps::kRegisterButtonMap, Property(kDeviceId).Get(),
                 Property(kPriority).Get(), Property(kLogicalId).Get());
  }
  // Editor only: the device button's dropdown lists the parent's enumeration;
  // the node is named "<device button> -> <logical button> (<priority>)".
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty);
    bool hasEnum = false;
    if (parent.Get()) HANDLER_ASK(hasEnum, parent, kHasPropertyMessage, "m_sDeviceIdEnumName");
    // Without a parent, or with one that names no enumeration, the dropdown and the node's name
    // stay as they are.
    if (!hasEnum) return;
    const ScriptText enumName = PropertyOf(parent, kParentDeviceEnum);
    for (i = 0; i < p.Size(); ++i) {
      if (p[i]->propertyname() == "m_ideviceid") p[i]->items() = enumName;
    }
    // The three numbers are looked up in three different enumerations: the parent's for the device
    // button, fixed ones for the logical button and the priority.
    HANDLER_CALL_FOR(sinenum, kGetEnumMemberNameFromValueFormattedBuiltin, enumName, Property(kDeviceId).Get());
    HANDLER_CALL_FOR(soutenum, kGetEnumMemberNameFromValueFormattedBuiltin, "LOGICAL_INPUT_BUTTONS",
                     Property(kLogicalId).Get());
    HANDLER_CALL_FOR(spriorsec, kGetEnumMemberNameFromValueFormattedBuiltin, "BUTTON_INPUT", Property(kPriority).Get());
    const std::string name = std::string(sinenum.Get().CStr()) + " -> " + soutenum.Get().CStr() + " (" +
                             spriorsec.Get().CStr() + ")";
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
};

}  // namespace inputbuttonmap

Script* RegisterInputButtonMapScript(int moduleIndex) {
  using namespace inputbuttonmap;
  return RegisterScriptModule<InputButtonMap>(ScriptModuleHeader("InputButtonMap", moduleIndex).Base("Node"),
                                              {
                                                  RootBlock<Root>(),
                                                  On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                  On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
                                              });
}
