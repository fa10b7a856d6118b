// SampleAIDoor: the door of the sample AI level (an AI static path object in the gap of the wall). It prices a step
// across it at the step's length, so that every search of the level, path finding and place searches alike, may
// cross the open door as it crosses the floor.
#include "game/gamemodules.h"

namespace sampleaidoor {

struct SampleAIDoor : ScriptModule<SampleAIDoor> {};

constexpr ScriptMessage<float(EntityRef, Vector, Vector)> kGetEdgeCost{"GetEdgeCost(entity,vector,vector):number"};

struct Root : SampleAIDoor::Block<Root> {
  void OnGetEdgeCost(ScriptReply<float> cost, EntityRef, Vector from, Vector to) { cost = (to - from).Length(); }
};

}  // namespace sampleaidoor

Script* RegisterSampleAIDoorScript(int moduleIndex) {
  using namespace sampleaidoor;
  return RegisterScriptModule<SampleAIDoor>(ScriptModuleHeader("SampleAIDoor", moduleIndex).Base("AIStaticPathObjectNode"),
                                            {RootBlock<Root>(), On<&Root::OnGetEdgeCost>(kGetEdgeCost)});
}
