#pragma once
// AnimationEvent's root block, which AnimationEventVG's root repeats (its
// locals are the working cells of the editor filter).
#include "game/animationcontrol/animationevent_qrx.h"

namespace animationevent {

struct EventRoot : AnimationEvent::Block<EventRoot> {
  SCRIPT_LOCAL(EntityRef, ewhere);
  SCRIPT_LOCAL(bool, ttransitionevent);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(EntityRef, estate);
  void OnInitializeLocal();
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);
};

}  // namespace animationevent
