// SoundEnvironment (module 210): a collision box that hands itself to the
// sound system once, at start, as an environment box with its acoustic
// settings. Later moves and changes do not reach the sound system.
#include "game/audio/soundlib_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptroutines.h"

namespace soundenvironment {

// Holds no runtime state of its own: the five properties below are designer settings, and the one
// handler in Root reads them a single time to build one message.
struct SoundEnvironment : ScriptModule<SoundEnvironment> {};
using M = SoundEnvironment;

const M::Property<EntityRef> kEffectdefinition{"_eEffectdefinition:entity", nullptr,
                                               "control=entityref|mode=abs|caption=Effect definition", 0};  // 0
const M::Property<float> kFadeDepth{"_nFadeDepth:number", "0.000000", "control=slider|min=0|max=10|caption=Fade depth",
                                    0};  // 1
const M::Property<float> kOcclusionFactor{"_nOcclusionFactor:number", "0.000000",
                                          "control=slider|min=0|max=1|caption=Occlusion factor", 0};  // 2
const M::Property<float> kObstructionFactor{"_nObstructionFactor:number", "0.000000",
                                            "control=slider|min=0|max=1|caption=Obstruction factor", 0};  // 3
const M::Property<bool> kObstructor{"_tObstructor:truth", "false", "control=truth|caption=Is obstructor", 0};  // 4

// CollisionBoxNode: the box's full extents along its local axes.
const ScriptNamedProperty<float> kBoxWidth{"width:number"};
const ScriptNamedProperty<float> kBoxHeight{"height:number"};
// Read by name from the node, like the other two, because the extents belong to the base node type
// and not to this module.
const ScriptNamedProperty<float> kBoxDepth{"depth:number"};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Runs once at start. If no sound system is found, the box is not announced and nothing here
  // tries again, so the controller's library entry has to be written before this handler runs.
  void OnInitializeLocal() {
    // The test below covers both cases: no controller entry at all, and an entry that is not a
    // sound system node.
    const EntityRef system(scriptcast::CastToSoundSystemNode(soundlib::SoundCtrlEntity().Get()));
    if (!system.Get()) return;
    const EntityRef self(Self());
    // Width, height and depth become x, y and z, in the box's own axes; the orientation goes along
    // separately in the message.
    const Vector size(PropertyOf(self, kBoxWidth).Get(), PropertyOf(self, kBoxHeight).Get(),
                      PropertyOf(self, kBoxDepth).Get());
    // The arguments are positional and do not follow the property list: the obstructor flag stands
    // between the occlusion and the obstruction factor.
    HANDLER_SEND(system, kAddEnvironmentBoxMessage, PropertyOf(self, kWorldPosProperty).Get(),
                 PropertyOf(self, kWorldOrientProperty).Get(), size, Property(kFadeDepth).Get(),
                 Property(kEffectdefinition).Get(), Property(kOcclusionFactor).Get(), Property(kObstructor).Get(),
                 Property(kObstructionFactor).Get());
  }
};

}  // namespace soundenvironment

Script* RegisterSoundEnvironmentScript(int moduleIndex) {
  using namespace soundenvironment;
  return RegisterScriptModule<SoundEnvironment>(ScriptModuleHeader("SoundEnvironment", moduleIndex).Base("CollisionBoxNode"),
                                                {RootBlock<Root>(), On<&Root::OnInitializeLocal>(kInitializeLocalMessage)});
}
