#include "tests/support/blendsourcedouble.h"

#include "game/common/enginemessages.h"
#include "tests/support/gamekit.h"

namespace characterrootdoubles {
namespace {

struct SourceD : ScriptModule<SourceD> {};
const SourceD::Property<float> kSourcePlayPos{"playPos:number", "0", nullptr};
const SourceD::Property<float> kSourceDuration{"blendSourceDoubleDuration:number", "1", nullptr};
struct SourceRoot : SourceD::Block<SourceRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPos(ScriptReply<Vector> out, int32_t, float) { out = Vector(0.0f, 0.0f, 0.0f); }
  void OnOrient(ScriptReply<Quat> out, int32_t, float) { out = Quat(0.0f, 0.0f, 0.0f, 1.0f); }
  void OnDuration(ScriptReply<float> out) { out = Property(kSourceDuration).Get(); }
};
Script* RegisterSource(int index) {
  return RegisterScriptModule<SourceD>(ScriptModuleHeader("BlendSourceDouble", index).Base("Node"),
                                       {RootBlock<SourceRoot>(), On<&SourceRoot::OnPos>(kGetTrackPosAtGivenTimeMessage),
                                        On<&SourceRoot::OnOrient>(kGetTrackOrientAtGivenTimeMessage),
                                        On<&SourceRoot::OnDuration>(kGetDurationMessage)});
}

}  // namespace

void UseBlendSourceDouble(GameModuleKit& kit) { kit.OverrideModule(kBlendSourceDoubleIndex, &RegisterSource); }

}  // namespace characterrootdoubles
