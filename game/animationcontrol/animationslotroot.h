/*
 * Declares one script block: the locals its handlers work in, then the handlers for start-up,
 * criteria registration, the two debug queries and the editor's property filter. The queries
 * answer through a ScriptReply instead of a return value. The private helpers are plain C++
 * members, not message handlers.
 */
#pragma once
// AnimationSlot's root block, which AnimationSlotVG's root repeats (its
// locals are the working cells of the debug queries and the editor filter).
#include <string>

#include "game/animationcontrol/animationslot_qrx.h"

namespace animationslot {

struct SlotRoot : AnimationSlot::Block<SlotRoot> {
  SCRIPT_LOCAL(float, nduration);
  SCRIPT_LOCAL(int32_t, igamepivot);
  SCRIPT_LOCAL(Vector, vstart);
  SCRIPT_LOCAL(Vector, vend);
  // The script name nduration occurs more than once, so this cell needs a C++ name of its own.
  SCRIPT_LOCAL_NAMED(float, nduration2, "nduration");
  SCRIPT_LOCAL(bool, tparentisblend);
  SCRIPT_LOCAL(bool, tpartofblend);
  SCRIPT_LOCAL(EntityRef, esibling);
  SCRIPT_LOCAL(float, nmin);
  SCRIPT_LOCAL(float, nmax);
  SCRIPT_LOCAL(bool, tfound);
  SCRIPT_LOCAL(ScriptText, smid);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(float, nduration3, "nduration");
  SCRIPT_LOCAL(Vector, vmovement);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");

  void OnInitializeLocal();
  void OnAddCriteria(EntityRef eCriteria);
  void OnDebugGetMovement(ScriptReply<Vector> out);
  void OnDebugGetVelocity(ScriptReply<Vector> out);
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);

private:
  void PlaceSiblings(EntityRef parent, int32_t logic);
  void NameSlot(EntityRef parent, int32_t logic);
  void DeriveTexts();
  std::string Num(float n);
};

}  // namespace animationslot
