// BuildSelector (module 280): enables its subtree only in the builds its
// flags name (BUILD_TYPES, against ProjectLib.GetBuildType) and names itself
// after them.
#include <string>

#include "game/common/enginemessages.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace buildselector {

// Masks the project's current build type with the node's own flags, writes the outcome to the
// node's enabled property and then rebuilds its name. All of this happens in Update, which Root's
// three message handlers call: at external initialisation, when the exposed properties are
// filtered and when stop mode begins. Root's body does nothing but wait, so a change of flags
// takes effect at the next of these messages.
struct BuildSelector : ScriptModule<BuildSelector> {};
using M = BuildSelector;

const M::Property<int32_t> kBuildType{"_iBuildType:integer", "1", "control=autoflags|items=BUILD_TYPES|caption=Build type", 0};  // 0

const char* const kAutoNamePrefix = "BuildSelector_";

struct Functions : M::Functions<Functions> {
  void Update() {
    // Zero shares no bit with any flag, so without a build type the node ends up disabled.
    int32_t build = 0;
    HANDLER_CALL_FOR(build, projectlib::kGetBuildType);
    // One shared bit is enough: flags 5 (4 + 1) with build 4 give 4, so enabled; with build 2 they
    // give 0, so disabled. Flags of 0 disable the node in every build.
    PropertyOf(Self(), kEnabledProperty) = (build & Property(kBuildType).Get()) > 0;
    // A combination of flags names no single member: the suffix is empty.
    ScriptFunctionLocal<ScriptText> member;
    HANDLER_CALL_FOR(member, kGetEnumMemberNameFromValueFormattedBuiltin, "BUILD_TYPES", Property(kBuildType).Get());
    PropertyOf(Self(), kAutoNameProperty) = ScriptText((std::string(kAutoNamePrefix) + member.Get().CStr()).c_str());
    // The call is handed only the entity, so the new name must already be on the node.
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
  }
};
constexpr ScriptFunctionRef<&Functions::Update> kUpdate{"Update()"};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() { HANDLER_CALL(kUpdate); }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance>) { HANDLER_CALL(kUpdate); }
  void OnStopModeBegin() { HANDLER_CALL(kUpdate); }
};

}  // namespace buildselector

Script* RegisterBuildSelectorScript(int moduleIndex) {
  using namespace buildselector;
  return RegisterScriptModule<M>(ScriptModuleHeader("BuildSelector", moduleIndex).Base("Node"),
                                 {
                                     Function(kUpdate, kAccessPrivate),                                  // 0
                                     RootBlock<Root>(),                                                  // 1
                                     On<&Root::OnInitializeExternal>(kInitializeExternalMessage),        // 2
                                     On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),  // 3
                                     On<&Root::OnStopModeBegin>(kStopModeBeginMessage),                  // 4
                                 });
}
