/*
 * Keeps one process-wide list of worded messages, which the watch on AnimationVisualisationCtrl
 * appends to at each delivery until ClearAll empties it.
 */
#include "tests/support/animationdoubles.h"

#include "tests/support/gamekit.h"

namespace animationdoubles {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
void ClearAll() {
  Log().clear();
}

void WatchVisualisation(GameModuleKit& kit) {
  kit.Kit().WatchDeliveries({"AnimationVisualisationCtrl"}, [](const ScriptDelivery& d) {
    Log().push_back(ScriptKit::DescribeDelivery(d.target, d.messageId, d.cells));
  });
}

}  // namespace animationdoubles
