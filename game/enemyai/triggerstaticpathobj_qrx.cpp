// TriggerStaticPathObj (module 242): a passage on an edge of the AI path
// graph with two sides (its first two children) and an open and a close
// sequence. The level start makes it impassable; what opens it again is the
// level's triggers' business. An edge across it costs its plain length.
#include "game/common/enginemessages.h"
#include "game/enemyai/behaviormovement.h"
#include "game/gamemodules.h"

namespace triggerstaticpathobj {

using behaviormovement::DistanceOf;

struct TriggerStaticPathObj : ScriptModule<TriggerStaticPathObj> {};

const TriggerStaticPathObj::Property<EntityRef> kOpenSequence{
    "m_eOpenSequence:entity", nullptr, "control=entityref|caption=Open Sequence|category=Setup", 3};
const TriggerStaticPathObj::Property<EntityRef> kCloseSequence{
    "m_eCloseSequence:entity", nullptr, "control=entityref|caption=Close Sequence|category=Setup", 3};
const TriggerStaticPathObj::Property<EntityRef> kSide1{"_eSide1:entity", nullptr, nullptr, 0};
const TriggerStaticPathObj::Property<EntityRef> kSide2{"_eSide2:entity", nullptr, nullptr, 0};
const TriggerStaticPathObj::Property<bool> kValid{"_tValid:truth", "true", nullptr, 0};

constexpr ScriptMessage<float(EntityRef, Vector, Vector)> kGetEdgeCost{
    "GetEdgeCost(eAIBrainNode:entity,vEdgeStartPos:vector,vEdgeEndPos:vector):number"};

struct Root : TriggerStaticPathObj::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Me() const { return EntityRef(Self()); }

  void OnInitializeLocal() {
    const EntityRef side1 = PropertyOf(Me(), kFirstLogicalChildProperty).Get();
    Property(kSide1) = side1;
    Property(kSide2) = side1.Get() ? PropertyOf(side1, kNextLogicalSiblingProperty).Get() : EntityRef();
    if (!Property(kSide1).Get().Get() || !Property(kSide2).Get().Get() || !Property(kOpenSequence).Get().Get() ||
        !Property(kCloseSequence).Get().Get())
      Property(kValid) = false;
    PropertyOf(Me(), kImpassableProperty) = true;
  }
  void OnGetEdgeCost(ScriptReply<float> cost, EntityRef, Vector vEdgeStartPos, Vector vEdgeEndPos) {
    cost = DistanceOf(vEdgeEndPos, vEdgeStartPos);
  }
};

}  // namespace triggerstaticpathobj

Script* RegisterTriggerStaticPathObjScript(int moduleIndex) {
  using namespace triggerstaticpathobj;
  using R = Root;
  return RegisterScriptModule<TriggerStaticPathObj>(
      ScriptModuleHeader("TriggerStaticPathObj", moduleIndex).Base("AIStaticPathObjectNode"),
      {
          RootBlock<R>(),                                        // 0
          On<&R::OnInitializeLocal>(kInitializeLocalMessage),    // 1
          On<&R::OnGetEdgeCost>(kGetEdgeCost),                   // 2
      });
}
