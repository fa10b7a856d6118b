/*
 * Answers track and duration queries from one shared set of formulas, so a test can work out by
 * hand what the physics should receive. The handlers of each BlendSourceDouble read
 * BlendSourceTracks() at the moment of the query, so a test may change the tracks while the kit
 * runs.
 */
#include "tests/support/blendsourcedouble.h"

#include <algorithm>
#include <cmath>

#include "game/common/enginemessages.h"
#include "tests/support/gamekit.h"

namespace characterrootdoubles {

Vector SourceTracks::Pos(int32_t track, float t) const {
  if (track < 0 || track >= static_cast<int32_t>(start.size())) return Vector(0.0f, 0.0f, 0.0f);
  // The time is clamped first: with start 1, velocity 2 and duration 1, t = 3 gives 3, not 7. Only
  // start is checked for length, so velocity needs an entry for each of its tracks.
  return start[track] + velocity[track] * std::max(0.0f, std::min(duration, t));
}

Quat SourceTracks::Orient(int32_t track, float t) const {
  if (track < 0 || track >= static_cast<int32_t>(yawRate.size())) return Quat(0.0f, 0.0f, 0.0f, 1.0f);
  const float a = yawRate[track] * std::max(0.0f, std::min(duration, t));
  // A quaternion takes half the angle: a quarter turn gives about 0.707 for both y and w.
  return Quat(0.0f, std::sin(a / 2.0f), 0.0f, std::cos(a / 2.0f));
}

SourceTracks& BlendSourceTracks() {
  static SourceTracks tracks;
  return tracks;
}

namespace {

struct SourceD : ScriptModule<SourceD> {};
// No handler here reads these two; sampling uses the time sent with the query.
const SourceD::Property<float> kSourcePlayPos{"playPos:number", "0", nullptr};
const SourceD::Property<EntityRef> kSourceSlot{"animSlot:entity", nullptr, nullptr};
struct SourceRoot : SourceD::Block<SourceRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnPos(ScriptReply<Vector> out, int32_t track, float t) { out = BlendSourceTracks().Pos(track, t); }
  void OnOrient(ScriptReply<Quat> out, int32_t track, float t) { out = BlendSourceTracks().Orient(track, t); }
  void OnDuration(ScriptReply<float> out) { out = BlendSourceTracks().duration; }
};
Script* RegisterSource(int index) {
  return RegisterScriptModule<SourceD>(ScriptModuleHeader("BlendSourceDouble", index).Base("Node"),
                                       {RootBlock<SourceRoot>(), On<&SourceRoot::OnPos>(kGetTrackPosAtGivenTimeMessage),
                                        On<&SourceRoot::OnOrient>(kGetTrackOrientAtGivenTimeMessage),
                                        On<&SourceRoot::OnDuration>(kGetDurationMessage)});
}

}  // namespace

void UseBlendSourceDouble(GameModuleKit& kit) {
  // Clears tracks left by an earlier test, so fill them after this call.
  BlendSourceTracks() = SourceTracks();
  kit.OverrideModule(kBlendSourceDoubleIndex, &RegisterSource);
}

}  // namespace characterrootdoubles
