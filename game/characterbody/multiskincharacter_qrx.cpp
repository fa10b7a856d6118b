// MultiskinCharacter (module 81): a character with one extra model
// reference; its set-up and editor filter do nothing.
#include "game/gamemodules.h"

namespace multiskincharacter {

// Declares one entity reference on top of the Character base; the root body only waits and both
// registered handlers are empty, so no code here reads the reference.
struct MultiskinCharacter : ScriptModule<MultiskinCharacter> {};

const MultiskinCharacter::Property<EntityRef> kModel00{"_eModel00:entity", nullptr, "control=entityref|caption=Model00", 3};

struct Root : MultiskinCharacter::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {}
  // The list of properties is left as it came, so this handler hides none of them.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) {}
};

}  // namespace multiskincharacter

Script* RegisterMultiskinCharacterScript(int moduleIndex) {
  using namespace multiskincharacter;
  return RegisterScriptModule<MultiskinCharacter>(ScriptModuleHeader("MultiskinCharacter", moduleIndex).Base("Character"), {
      RootBlock<Root>(),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
      On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
  });
}
