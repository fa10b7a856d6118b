// InputStickMap: one stick of a pad map: device stick m_ifromid serves
// logical stick m_iToId. It registers with its parent map when it
// initialises.
#include <string>

#include "game/gameflow/inputmaps_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace inputstickmap {

// No items list is given here because the right enumeration depends on the parent map;
// OnFilterExposedProperties fills it in from the parent.
const InputStickMap::Property<int32_t> kFromId{"m_ifromid:integer", nullptr, "control=autodropdown|caption=In Stick", 3};
const InputStickMap::Property<int32_t> kToId{"m_iToId:integer", nullptr,
                                             "control=autodropdown|items=LOGICAL_INPUT_STICKS|caption=Out Stick", 3};

// Looked up by name rather than through one map type, so a parent of another type works as long as
// it declares this property.
const ScriptNamedProperty<ScriptText> kParentStickEnum{"m_sStickEnumName:string"};

struct Root : InputStickMap::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptText, sinenum);
  SCRIPT_LOCAL(ScriptText, soutenum);

  // The body only waits in a loop; registration and naming happen in the handlers.
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // The message carries the logical stick and this node, not the device stick, so a map that
    // needs the device stick has to read it from the registered node.
    HANDLER_SEND(PropertyOf(Self(), kLogicalParentProperty), inputmaps::kRegisterStickMap, Property(kToId).Get(),
                 EntityRef(Self()));
  }
  // Editor only: the device stick's dropdown lists the parent's stick
  // enumeration; the node is named "<device stick> -> <logical stick>".
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty);
    bool hasEnum = false;
    // hasEnum stays false without a parent, and the early return then skips the read of
    // m_sStickEnumName. A node under an unsuitable parent keeps its old name and an unfilled
    // dropdown.
    if (parent.Get()) HANDLER_ASK(hasEnum, parent, kHasPropertyMessage, "m_sStickEnumName");
    if (!hasEnum) return;
    const ScriptText enumName = PropertyOf(parent, kParentStickEnum);
    for (i = 0; i < p.Size(); ++i) {
      if (p[i]->propertyname() == "m_ifromid") p[i]->items() = enumName;
    }
    // Both names are looked up afresh on each call, so the node's name follows a change of either
    // stick or of the parent.
    HANDLER_CALL_FOR(sinenum, kGetEnumMemberNameFromValueFormattedBuiltin, enumName, Property(kFromId).Get());
    HANDLER_CALL_FOR(soutenum, kGetEnumMemberNameFromValueFormattedBuiltin, "LOGICAL_INPUT_STICKS", Property(kToId).Get());
    const std::string name = std::string(sinenum.Get().CStr()) + " -> " + soutenum.Get().CStr();
    PropertyOf(Self(), kAutoNameProperty) = ScriptText(name.c_str());
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
};

}  // namespace inputstickmap

Script* RegisterInputStickMapScript(int moduleIndex) {
  using namespace inputstickmap;
  return RegisterScriptModule<InputStickMap>(ScriptModuleHeader("InputStickMap", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<Root>(),
                                                 On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                                 On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
                                             });
}
