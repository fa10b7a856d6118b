/*
 * Stands in for the library's path finding modifiers, so that tests get simple, predictable
 * answers. Each class implements one modifier interface and has a record of its own; registering
 * that record under a default class name makes the path finder's lookup by name reach the factory
 * here. Most answers are constants or copies, while the steering fills the action and logs its
 * call in a list shared with the tests. Registering empties that list, and restoring registers the
 * library's records again under the same names, so a test calls the two in that order.
 */
#include "tests/support/hpfplainmodifiers.h"

#include <cmath>

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/entities/entity.h"
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"

namespace {

// Height is left out, so points above one another are at distance zero. The reach tests and the
// steering share this measure.
float PlainHpfDistance(const Nav::CVector& a, const Nav::CVector& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}

// The modifiers under the default class names, with the plain behaviours
// the defaults have: the goal as given, reached within 0.5 (goal) or 0.3
// (node) on the ground plane, changed when it moved at all, no accident, no
// look-ahead, every straight move possible, the target on the path node,
// and a steering that turns the entity toward the target at the speed.
#define PLAN_MODIFIER(Name, Interface, ClassRecord)                                           \
  Name(Nav::CHierarchicalPathFinder* pathFinder, const char* name) : Interface(pathFinder, name) {} \
  const ClassRecord* GetClass() const override { return &g_##Name##Record; }

// The macro builds the record's name from the class name (PlanCanGo gives g_PlanCanGoRecord). The
// records must therefore be defined above the classes and keep exactly this naming. They are
// globals, so a registered record lasts as long as the program.
class PlanRefineGoal;
class PlanGoalReached;
class PlanGoalChanged;
class PlanAccident;
class PlanCandidate;
class PlanNodeReached;
class PlanCanGo;
class PlanTargetPoint;
class PlanSteering;
class PlanFindNodes;
Nav::CRefineGoalClass g_PlanRefineGoalRecord;
Nav::CDetectGoalReachedClass g_PlanGoalReachedRecord;
Nav::CDetectGoalChangedClass g_PlanGoalChangedRecord;
Nav::CDetectAccidentClass g_PlanAccidentRecord;
Nav::CSelectPathNodeCandidateClass g_PlanCandidateRecord;
Nav::CDetectPathNodeReachedClass g_PlanNodeReachedRecord;
Nav::CCanGoClass g_PlanCanGoRecord;
Nav::CComputeTargetPointClass g_PlanTargetPointRecord;
Nav::CSteeringClass g_PlanSteeringRecord;
Nav::CFindNodesFromPositionsClass g_PlanFindNodesRecord;


class PlanRefineGoal : public Nav::IRefineGoal {
public:
  PLAN_MODIFIER(PlanRefineGoal, IRefineGoal, Nav::CRefineGoalClass)
  void RefineGoal(const Nav::CPointWrapper& goal, Nav::CPointWrapper& refined) override { refined = goal; }
};
class PlanGoalReached : public Nav::IDetectGoalReached {
public:
  PLAN_MODIFIER(PlanGoalReached, IDetectGoalReached, Nav::CDetectGoalReachedClass)
  bool IsGoalReached(const Nav::CPointWrapper& position, const Nav::CPointWrapper& goal) override {
    // The limit itself counts as reached. From (0, 0, 0) to (0.3, 10, 0.3) the ground distance is
    // about 0.42: reached as a goal here, but not as a path node, where the limit is 0.3.
    return PlainHpfDistance(position.GetPoint(), goal.GetPoint()) <= 0.5f;
  }
};
class PlanGoalChanged : public Nav::IDetectGoalChanged {
public:
  PLAN_MODIFIER(PlanGoalChanged, IDetectGoalChanged, Nav::CDetectGoalChangedClass)
  bool HasGoalChanged(const Nav::CPointWrapper& planned, const Nav::CPointWrapper& goal) override {
    return Nav::VectorsDiffer(planned.GetPoint(), goal.GetPoint());
  }
};
class PlanAccident : public Nav::IDetectAccident {
public:
  PLAN_MODIFIER(PlanAccident, IDetectAccident, Nav::CDetectAccidentClass)
  bool DetectAccident() override {
    return false;
  }
  // No moves are kept, because the answer above doesn't depend on them.
  void RecordMove() override {}
};
// Offers no candidate, which is what turns the look-ahead off. The two checks below accept
// whatever they are asked about, so they never become the reason a node is refused.
class PlanCandidate : public Nav::ISelectPathNodeCandidate {
public:
  PLAN_MODIFIER(PlanCandidate, ISelectPathNodeCandidate, Nav::CSelectPathNodeCandidateClass)
  Nav::CHpfPathNode* GetNextCandidate(Nav::CHpfPathBuffer&, Nav::CHpfPathNode*) override { return nullptr; }
  bool IsCandidateCostAcceptable(const Nav::CPointWrapper&, Nav::CHpfPathNode*, Nav::CHpfPathNode*) override {
    return true;
  }
  bool IsCandidateReachable(const Nav::CPointWrapper&, Nav::CHpfPathNode*, Nav::CHpfPathNode*) override {
    return true;
  }
};
class PlanNodeReached : public Nav::IDetectPathNodeReached {
public:
  PLAN_MODIFIER(PlanNodeReached, IDetectPathNodeReached, Nav::CDetectPathNodeReachedClass)
  bool IsPathNodeReached(const Nav::CPointWrapper& position, const Nav::CHpfPathNode& node) override {
    // The node holds its position as three plain floats, so a vector is built for the shared
    // distance.
    return PlainHpfDistance(position.GetPoint(), Nav::CVector(node.position[0], node.position[1], node.position[2])) <=
           0.3f;
  }
};
class PlanCanGo : public Nav::ICanGo {
public:
  PLAN_MODIFIER(PlanCanGo, ICanGo, Nav::CCanGoClass)
  bool CanGo(const Nav::CPointWrapper&, const Nav::CPointWrapper&, Nav::CEntity*) override { return true; }
  bool CanGo(const Nav::CPointWrapper&, const Nav::CPointWrapper&, float) override { return true; }
  // Both traces end at the far point, which agrees with CanGo answering true. A change to one pair
  // needs the same change in the other, or a line could be called free and still stop short.
  void TraceLine(const Nav::CPointWrapper&, const Nav::CPointWrapper& to, Nav::CEntity*,
                 Nav::CPointWrapper& reached) override {
    reached = to;
  }
  void TraceLine(const Nav::CPointWrapper&, const Nav::CPointWrapper& to, float, Nav::CPointWrapper& reached) override {
    reached = to;
  }
};
class PlanTargetPoint : public Nav::IComputeTargetPoint {
public:
  PLAN_MODIFIER(PlanTargetPoint, IComputeTargetPoint, Nav::CComputeTargetPointClass)
  bool ComputeTargetPoint(const Nav::CPointWrapper& pathTarget, Nav::CPointWrapper& target) override {
    // Hands on the point alone, unlike RefineGoal and TraceLine, which assign the whole wrapper.
    target.SetPoint(pathTarget.GetPoint());
    return true;
  }
};
class PlanSteering : public Nav::ISteering {
public:
  PLAN_MODIFIER(PlanSteering, ISteering, Nav::CSteeringClass)
  bool Steer(Nav::CEntity* entity, float speed, const Nav::CPointWrapper& target, float targetSpeed, uint32_t,
             Nav::CAction& action) override {
    // Logged before the checks, so a call that then answers false, for a null entity or a missing
    // attribute, is in the list too. A test that counts entries counts calls, not successful
    // steps.
    PlainHpfSteers().push_back({target.GetPoint(), speed, targetSpeed});
    if (!entity) return false;
    const Nav::CVector& from = entity->GetPosition();
    // The height difference is dropped, since only the yaw of the resulting angles is used.
    const Nav::CVector direction(target.GetPoint().x - from.x, 0.0f, target.GetPoint().z - from.z);
    Nav::CAngles angles;
    Nav::DirectionToAngles(direction, angles);
    auto* rotate = static_cast<Nav::CActionRotate*>(action.GetAttribute(&Nav::g_CActionRotateRecord, true));
    auto* velocity = static_cast<Nav::CActionSpeed*>(action.GetAttribute(&Nav::g_CActionSpeedRecord, true));
    // Both attributes are needed before either is set, so a failure never leaves a new rotation
    // without its speed.
    if (!rotate || !velocity) return false;
    rotate->SetValue(angles.yaw);
    // No overshoot: the last step ends on the target.
    const float length = PlainHpfDistance(from, target.GetPoint());
    // The speed is cut when a step of 0.1 at full speed would pass the target. With speed 2 and
    // 0.05 left, 0.2 is more than 0.05, so 0.5 is set; with 1 left the speed stays 2. At distance
    // zero any positive speed becomes 0.
    velocity->SetValue(speed * 0.1f > length ? length / 0.1f : speed);
    return true;
  }
  bool SteerEx(Nav::CEntity*, float, const Nav::CPointWrapper&, float, const Nav::CVector&, float, float, uint32_t,
               Nav::CAction&) override {
    // This form does no steering: the action stays untouched and nothing is logged, so a test sees
    // only the calls made through Steer.
    return false;
  }
};
// Both nodes from the cheapest node near each position in the current
// graph.
class PlanFindNodes : public Nav::IFindNodesFromPositions {
public:
  PLAN_MODIFIER(PlanFindNodes, IFindNodesFromPositions, Nav::CFindNodesFromPositionsClass)
  bool FindNodes(const Nav::CPointWrapper& from, const Nav::CPointWrapper& to, Nav::CHierarchicalGraph* graph,
                 uint8_t*, int32_t* fromNode, int32_t* toNode) override {
    // The cast is unchecked, so the graph passed in must really be a manager context.
    auto* context = static_cast<Nav::CHierarchicalGraphManagerContext*>(graph);
    Nav::CGraphHandle* chain = GetPathFinder()->GetCurrentGraph();
    // Both searches start from the same current graph with the same settings and differ only in
    // the position and the output they fill.
    context->SearchNodeCanGo(chain, from.GetPoint(), 0, fromNode, nullptr, false, nullptr, false, -1, nullptr, nullptr);
    context->SearchNodeCanGo(chain, to.GetPoint(), 0, toNode, nullptr, false, nullptr, false, -1, nullptr, nullptr);
    return true;
  }
};
#undef PLAN_MODIFIER

// The factory a record needs, made for one class. Neither type can be deduced from the arguments,
// so both are named at the call; returning the interface pointer gives the function the signature
// the record takes. Each call makes a new object, and nothing here keeps or deletes it.
template <class Double, class Interface>
Interface* MakePlanModifier(Nav::CHierarchicalPathFinder* pathFinder, const char* name) {
  return new Double(pathFinder, name);
}

// Registers a record with the name, factory and parent it already holds, so its contents stay the
// same and only its place under the name is taken back.
template <class Record>
void PutPlanRecordBack(Record* record) {
  record->Register(record->GetName(), record->GetFactory(), record->GetParent());
}

}  // namespace

// One list for the whole program, made at first use. The reference stays valid, but a reference to
// an entry may not survive the next steering call, as the vector can grow.
std::vector<PlainHpfSteer>& PlainHpfSteers() {
  static std::vector<PlainHpfSteer> steers;
  return steers;
}

// Each name here is that of a library record restored below. A modifier added to this list needs
// its record added there as well, or the plain one stays registered for later tests.
void RegisterPlainHpfModifiers() {
  PlainHpfSteers().clear();
  g_PlanRefineGoalRecord.Register("CRefineGoal_Trivial", MakePlanModifier<PlanRefineGoal, Nav::IRefineGoal>, nullptr);
  g_PlanGoalReachedRecord.Register("CDetectGoalReached_Distance2D5",
                                   MakePlanModifier<PlanGoalReached, Nav::IDetectGoalReached>, nullptr);
  g_PlanGoalChangedRecord.Register("CDetectGoalChanged_Distance3D",
                                   MakePlanModifier<PlanGoalChanged, Nav::IDetectGoalChanged>, nullptr);
  g_PlanAccidentRecord.Register("CDetectAccident_PredictMove", MakePlanModifier<PlanAccident, Nav::IDetectAccident>,
                                nullptr);
  g_PlanCandidateRecord.Register("CSelectPathNodeCandidate_NextPathNode",
                                 MakePlanModifier<PlanCandidate, Nav::ISelectPathNodeCandidate>, nullptr);
  g_PlanNodeReachedRecord.Register("CDetectPathNodeReached_Distance2D5",
                                   MakePlanModifier<PlanNodeReached, Nav::IDetectPathNodeReached>, nullptr);
  g_PlanCanGoRecord.Register("CCanGo_AiMesh", MakePlanModifier<PlanCanGo, Nav::ICanGo>, nullptr);
  g_PlanTargetPointRecord.Register("CComputeTargetPoint_Queue",
                                   MakePlanModifier<PlanTargetPoint, Nav::IComputeTargetPoint>, nullptr);
  g_PlanSteeringRecord.Register("CSteering_SimpleBiped", MakePlanModifier<PlanSteering, Nav::ISteering>, nullptr);
  g_PlanFindNodesRecord.Register("CFindNodesFromPositions_NearestReachable",
                                 MakePlanModifier<PlanFindNodes, Nav::IFindNodesFromPositions>, nullptr);
}

// The steering list is left alone, so its entries can still be read after this.
void RestoreLibraryHpfModifiers() {
  PutPlanRecordBack(&Nav::g_CRefineGoal_TrivialRecord);
  PutPlanRecordBack(&Nav::g_CDetectGoalReached_Distance2D5Record);
  PutPlanRecordBack(&Nav::g_CDetectGoalChanged_Distance3DRecord);
  PutPlanRecordBack(&Nav::g_CDetectAccident_PredictMoveRecord);
  PutPlanRecordBack(&Nav::g_CSelectPathNodeCandidate_NextPathNodeRecord);
  PutPlanRecordBack(&Nav::g_CDetectPathNodeReached_Distance2D5Record);
  PutPlanRecordBack(&Nav::g_CCanGo_AiMeshRecord);
  PutPlanRecordBack(&Nav::g_CComputeTargetPoint_QueueRecord);
  PutPlanRecordBack(&Nav::g_CSteering_SimpleBipedRecord);
  PutPlanRecordBack(&Nav::g_CFindNodesFromPositions_NearestReachableRecord);
}

