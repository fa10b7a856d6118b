// MenuBackground (module 69): a menu panel whose "Heading" text box shows
// the text slot the panel is set up with; the editor sees the heading as it
// will look.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

namespace menubackground {

// Copies a text slot number from this node into the "textSlotIndex" property of another node,
// which is found by name. One function looks that node up and caches the reference, the other
// writes the number through it, so the lookup has to come first. The handlers for initialization
// and for the editor exist to keep that order; the block's body just waits.
struct MenuBackground : ScriptModule<MenuBackground> {};
using B = MenuBackground;

const B::Property<int32_t> kHeadingTextSlot{"_iHeadingTextSlot:integer", nullptr, "control=string|caption=Heading textslot", 1};
const B::Property<EntityRef> kHeading{"_eHeading:entity", nullptr, nullptr, 0};

namespace {

const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};

struct BackgroundFunctions : B::Functions<BackgroundFunctions> {
  // Relies on kHeading having been filled by ResolveReferences; both callers see to that first.
  void UpdateSetupValue() { PropertyOf(Property(kHeading).Get(), kTextSlotIndex) = Property(kHeadingTextSlot).Get(); }
  void ResolveReferences() {
    // Starts empty, so a lookup that gives no answer stores an empty reference and ShowInEditor
    // tries again next time.
    EntityRef heading;
    HANDLER_ASK(heading, EntityRef(Self()), kFindNodeMessage, "Heading");
    Property(kHeading) = heading;
  }
};
constexpr ScriptFunctionRef<&BackgroundFunctions::UpdateSetupValue> kUpdateSetupValue{"UpdateSetupValue()"};
constexpr ScriptFunctionRef<&BackgroundFunctions::ResolveReferences> kResolveReferences{"ResolveReferences()"};

struct BackgroundRoot : B::Block<BackgroundRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    HANDLER_CALL(kResolveReferences);
    HANDLER_CALL(kUpdateSetupValue);
  }
  // The editor: the heading as it will look.
  void ShowInEditor() {
    // A cached heading is kept, but the slot number is written on each call, so a changed
    // kHeadingTextSlot shows at once.
    if (!Property(kHeading).Get().Get()) HANDLER_CALL(kResolveReferences);
    HANDLER_CALL(kUpdateSetupValue);
  }
  void OnStopModeBegin() { ShowInEditor(); }
  // The property list is ignored; the message merely serves as a moment to refresh the heading.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { ShowInEditor(); }
};

}  // namespace

}  // namespace menubackground

Script* RegisterMenuBackgroundScript(int moduleIndex) {
  using namespace menubackground;
  return RegisterScriptModule<MenuBackground>(
      ScriptModuleHeader("MenuBackground", moduleIndex).Base("Node"),
      {
          RootBlock<BackgroundRoot>(),                                                      // 0
          Function(kUpdateSetupValue, kAccessPrivate),                                      // 1
          Function(kResolveReferences, kAccessPrivate),                                     // 2
          On<&BackgroundRoot::OnInitializeLocal>(kInitializeLocalMessage),                  // 3
          On<&BackgroundRoot::OnStopModeBegin>(kStopModeBeginMessage),                      // 4
          On<&BackgroundRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 5
      });
}
