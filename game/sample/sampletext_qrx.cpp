// SampleText: the sample scene's text slot, which names the sample text resource; when the scene plays it logs
// "[Sample] The text slot says: <text>", the slot's piece at its current index.
#include "game/gamemodules.h"

namespace sampletext {

struct SampleText : ScriptModule<SampleText> {};

struct Root : SampleText::Block<Root> {
  void OnStart() {
    FormLogLine("[Sample] The text slot says: %s\n", PropertyOf(Self(), kCurrentTextContentProperty).Get().CStr());
  }
};

}  // namespace sampletext

Script* RegisterSampleTextScript(int moduleIndex) {
  using namespace sampletext;
  return RegisterScriptModule<SampleText>(ScriptModuleHeader("SampleText", moduleIndex).Base("TextSlot"), {
      RootBlock<Root>(), On<&Root::OnStart>(kStartMessage)});
}
