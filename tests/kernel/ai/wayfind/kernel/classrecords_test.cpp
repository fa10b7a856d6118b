/*
 * Pins down the names, order and parents of the class records and strategy tables that
 * RegisterClassRecords builds, and then the registry rules behind them. The expected lists are
 * written out by hand and compared slot by slot, so moving, renaming or inserting a record inside
 * a list breaks a test, while a record appended after it does not. The program's registries are
 * shared by the whole process; tests that read them call RegisterClassRecords first and count on a
 * repeated call changing nothing. Capacity, replacement and name length are tried on a separate
 * family, which is reset after use.
 */
#include "kernel/ai/wayfind/kernel/classrecords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of a family's expected list. The row's place in the list is the slot index that the
// record must have.
struct ExpectedRecord {
  const char* name;
  // Null demands a root record, one whose GetParent() is null; it does not mean that the parent
  // goes unchecked.
  const char* parent;
};

// The family's registry starts with exactly these records, in this order,
// each knowing its slot and its parent; every one is found by its name.
template <class TRecord>
void ExpectFamily(const char* family, const std::vector<ExpectedRecord>& expected) {
  // The record type leads to its own registry, so one template can serve families whose records
  // are of unrelated types.
  typedef typename TRecord::Family Family;
  int32_t count = 0;
  auto records = Family::GetRecords(&count);
  // A lower bound, so records registered after the listed ones do no harm. The ASSERT leaves this
  // function before the loop could index past the registered records.
  ASSERT_GE(count, static_cast<int32_t>(expected.size())) << family;
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto* record = records[i];
    EXPECT_STREQ(expected[i].name, record->GetName()) << family << " slot " << i;
    EXPECT_EQ(static_cast<int32_t>(i), record->GetIndex()) << expected[i].name;
    // Compares addresses, not names, so another record that had taken over the lookup under the
    // same name would be noticed.
    EXPECT_EQ(record, Family::FindByName(expected[i].name)) << expected[i].name;
    if (expected[i].parent) {
      // Guards the dereference that follows. A failed ASSERT returns from this helper only, so the
      // calling test still goes on to its next family.
      ASSERT_NE(nullptr, record->GetParent()) << expected[i].name;
      EXPECT_STREQ(expected[i].parent, record->GetParent()->GetName()) << expected[i].name;
    } else {
      EXPECT_EQ(nullptr, record->GetParent()) << expected[i].name;
    }
  }
}

// Makes the same slot check for strategy tables, which are reached through static calls on the map
// type and whose entries are compared by name and index only. For example, {"SimpleCheck",
// "ComplexCheck"} demands SimpleCheck at index 0 and ComplexCheck at index 1.
template <class TMap>
void ExpectMap(const std::vector<const char*>& expected) {
  ASSERT_GE(TMap::GetCount(), static_cast<int32_t>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_STREQ(expected[i], TMap::GetEntry(static_cast<int32_t>(i))->GetName());
    EXPECT_EQ(static_cast<int32_t>(i), TMap::GetEntry(static_cast<int32_t>(i))->GetIndex());
  }
  // The count above is only a lower bound and says nothing about a table that ran out of room, so
  // the flag is checked as well.
  EXPECT_FALSE(TMap::HasOverflowed());
}

// Lists are in slot order, and a parent may stand after its child. In the brain services,
// CHierarchicalPathFinder has slot 0 and its parent IPathFinder slot 1, so registration must
// accept a parent that has no slot yet.
TEST(ClassRecords, EveryListIsRegisteredInOrderWithItsParents) {
  Nav::RegisterClassRecords();
  ExpectFamily<Nav::CWorldClass>("World", {{"CWorld", nullptr}});
  ExpectFamily<Nav::CWorldServiceClass>("World services", {
      {"CHierarchicalGraphManager", nullptr}, {"CGapManager", nullptr}, {"CEntityInfoManager", nullptr},
      {"CHierarchicalPathObjectManager", nullptr}, {"CGraphManager", nullptr}, {"CPointLockManager", nullptr},
      {"CSoundManager", nullptr}, {"CPathObjectManager", nullptr}, {"CScriptManager", nullptr}, {"CPointMapper",
      nullptr}, {"CPathWayManager", nullptr}, {"CAiMeshLayerManager", nullptr}});
  ExpectFamily<Nav::CBrainServiceClass>("Brain services", {
      {"CHierarchicalPathFinder", "IPathFinder"}, {"IPathFinder", nullptr}, {"CPathFinder", "IPathFinder"}});
  // The two path-object entities in slots 2 and 3 have the record in slot 5 as their parent,
  // another case of a child placed before its parent.
  ExpectFamily<Nav::CEntityClass>("Entities", {
      {"WayfindBaseEntity", nullptr}, {"WayfindPivotEntity", nullptr}, {"WayfindStaticPathObject",
      "CHierarchicalPathObject"}, {"WayfindDynamicPathObject", "CHierarchicalPathObject"}, {"WayfindNPCEntity",
      "WayfindBaseEntity"}, {"CHierarchicalPathObject", nullptr}, {"CPathObject", nullptr}});
  ExpectFamily<Nav::CActionClass>("Actions", {{"WayfindNPCAction", nullptr}});
  ExpectFamily<Nav::CBrainClass>("Brains", {{"WayfindNPCBrain", nullptr}});
  ExpectFamily<Nav::CAgentClass>("Agents", {
      {"CHierarchicalFollowAgent", nullptr}, {"CHierarchicalHideAgent", nullptr}, {"CHierarchicalFleeAgent", nullptr},
      {"CHierarchicalGotoAgent", nullptr}, {"CHierarchicalWanderAgent", nullptr}, {"CWanderAgent", nullptr},
      {"CShootAgent", nullptr}, {"CPathWayAgent", nullptr}, {"CHideAgent", nullptr}, {"CGotoAgent", nullptr},
      {"CFollowAgent", nullptr}, {"CFleeAgent", nullptr}});
  ExpectFamily<Nav::CTeamClass>("Teams", {{"CTeam", nullptr}});
  ExpectFamily<Nav::CEntityInfoClass>("Entity infos", {
      {"COneEntityInfo", nullptr}, {"CTwoEntityInfo", nullptr}, {"CNearestVisibleEntityEntityInfo", "COneEntityInfo"},
      {"CDistanceEntityInfo", "CTwoEntityInfo"}, {"CVisibilityEntityInfo", "CTwoEntityInfo"},
      {"CNearestReachableVertexEntityInfo", "COneEntityInfo"}, {"CNearestSeenEnemyEntityInfo", "COneEntityInfo"},
      {"CNearestSeenEntityEntityInfo", "COneEntityInfo"}, {"CNearestVisibleEnemyEntityInfo", "COneEntityInfo"},
      {"CNearestEntityEntityInfo", "COneEntityInfo"}, {"CHostilityEntityInfo", "CTwoEntityInfo"}, {"CSightEntityInfo",
      "CTwoEntityInfo"}, {"CNearestEnemyEntityInfo", "COneEntityInfo"}});
  ExpectFamily<Nav::CEntityInfoFilterClass>("Entity-info filters", {
      {"CFrustumFilter", nullptr}, {"CUnconditionalFilter", nullptr}, {"CDistanceFilter", nullptr}});
  ExpectFamily<Nav::CEntityAttributeClass>("Entity attributes", {
      {"CEntityHeight", nullptr}, {"CEntityLength", nullptr}, {"CEntityWidth", nullptr}, {"CEntityVisualAcuteness",
      nullptr}, {"CEntityTeamSide", nullptr}, {"CEntityHeadDirection", nullptr}, {"CEntityEyePosition", nullptr},
      {"CEntityMaxSpeed", nullptr}, {"CEntityTorsoOrientation", nullptr}, {"CEntityCanFly", nullptr},
      {"CEntityOutline", nullptr}, {"CEntityKneePosition", nullptr}, {"CEntityHearingAcuteness", nullptr},
      {"CEntityGunPosition", nullptr}});
  ExpectFamily<Nav::CActionAttributeClass>("Action attributes", {
      {"CActionSpeed", nullptr}, {"CActionRotate", nullptr}, {"CActionVerticalSpeed", nullptr}, {"CActionSteering",
      nullptr}, {"CActionShoot", nullptr}, {"CActionJump", nullptr}, {"CActionTorsoRotate", nullptr},
      {"CActionHeadRotate", nullptr}, {"CActionCrouch", nullptr}, {"CActionActivate", nullptr},
      {"CActionAcceleration", nullptr}});
  // The namespace prefix is part of the first name here, unlike its neighbours, and a lookup has
  // to include it.
  ExpectFamily<Nav::CPointInfoClass>("Point infos", {
      {"Nav::CMultiMeshPointInfo", nullptr}, {"CAttachedEntity", nullptr}, {"CAttachedUID", nullptr},
      {"CAttachedVertex", nullptr}});
  ExpectFamily<Nav::CPointContainerWrapperClass>("Point container wrappers", {{"CGraphWrapper", nullptr}});
  // CSphereConstraint sits two steps below the root, through CConstraintShortestPath to
  // CConstraint; the IsA checks further down walk this chain.
  ExpectFamily<Nav::IConstraintClass>("Constraints", {
      {"CConstraint", nullptr}, {"CConstraintShortestPath", "CConstraint"}, {"CConstraintStealthPath", "CConstraint"},
      {"CConstraintConeVisionStealthPath", "CConstraint"}, {"CConstraintPointToFleePath", "CConstraint"},
      {"CSphereConstraint", "CConstraintShortestPath"}});
  ExpectFamily<Nav::IHeuristicClass>("Heuristics", {
      {"CHeuristic", nullptr}, {"CHeuristicEuclidianDistance", nullptr}, {"CZeroHeuristic", nullptr},
      {"CPathCostHeuristic", nullptr}});
  ExpectFamily<Nav::CGraphDataClass>("Graph data", {
      {"CPathCostData", nullptr}, {"CFindNearestData", nullptr}, {"CAccessWaysData", nullptr}, {"CAstarData",
      nullptr}});
  ExpectFamily<Nav::CTraversalClass>("Smart graph traversals", {
      {"CFleeingTraversal", nullptr}, {"CHidingTraversal", nullptr}});
  ExpectFamily<Nav::CPropagationBiasClass>("Propagation biases", {{"CZeroBias", nullptr}});
  ExpectFamily<Nav::CHierarchicalTraversalClass>("Hierarchical traversals", {
      {"CHierarchicalHidingTraversal", "CHierarchicalAstarTraversal"}, {"CHierarchicalAstarTraversal", nullptr},
      {"CHierarchicalFleeingTraversal", "CHierarchicalAstarTraversal"}, {"CHierarchicalWanderTraversal", nullptr},
      {"CHierarchicalHideAndShootTraversal", nullptr}});
  ExpectFamily<Nav::CHierarchicalPropagationBiasClass>("Hierarchical propagation biases", {
      {"CHierarchicalZeroBias", nullptr}, {"CHierarchicalWanderBias", nullptr}});
  ExpectFamily<Nav::IHierarchicalTraversalHandleStrategyClass>("Handle strategies", {
      {"CHierarchicalFlatHandleStrategy", nullptr}, {"CHierarchicalOpportunisticHandleStrategy", nullptr},
      {"CHierarchicalIncreasingHandleStrategy", nullptr}, {"CHierarchicalSimpleHandleStrategy", nullptr}});
  ExpectFamily<Nav::CGotoClass>("Goto modifiers", {
      {"CGoto_GapDynamicAvoidance_v2", nullptr}, {"CGoto_RepulsorDynamicAvoidance", nullptr}, {"CGoto_Trivial",
      nullptr}, {"CGoto_GapDynamicAvoidance", nullptr}});
  ExpectFamily<Nav::CCanGoClass>("Can-go modifiers", {{"CCanGo_AiMesh", nullptr}, {"CCanGo_RayCast", nullptr}});
  ExpectFamily<Nav::CSteeringClass>("Steering modifiers", {
      {"CSteering_SimpleBiped", nullptr}, {"CSteering_Fly", nullptr}});
  ExpectFamily<Nav::CRefineGoalClass>("Refine-goal modifiers", {
      {"CRefineGoal_Trivial", nullptr}, {"CRefineGoal_NearestInsideAiMesh", nullptr}});
  ExpectFamily<Nav::CDetectGoalReachedClass>("Goal-reached modifiers", {
      {"CDetectGoalReached_Distance2D5", nullptr}, {"CDetectGoalReached_DontQueue", "CDetectGoalReached_Distance2D5"},
      {"CDetectGoalReached_Distance3D", nullptr}});
  ExpectFamily<Nav::CDetectGoalChangedClass>("Goal-changed modifiers", {{"CDetectGoalChanged_Distance3D", nullptr}});
  ExpectFamily<Nav::CDetectPathNodeReachedClass>("Path-node-reached modifiers", {
      {"CDetectPathNodeReached_Distance2D5", nullptr}, {"CDetectPathNodeReached_Distance3D", nullptr}});
  ExpectFamily<Nav::CDetectAccidentClass>("Accident modifiers", {{"CDetectAccident_PredictMove", nullptr}});
  ExpectFamily<Nav::CSelectPathNodeCandidateClass>("Path-node candidate modifiers", {
      {"CSelectPathNodeCandidate_NextPathNode", nullptr}});
  ExpectFamily<Nav::CComputeTargetPointClass>("Target-point modifiers", {
      {"CComputeTargetPoint_Queue", nullptr}, {"CComputeTargetPoint_ShortCut", nullptr},
      {"CComputeTargetPoint_Trivial", nullptr}});
  ExpectFamily<Nav::CFindNodesFromPositionsClass>("Nodes-from-positions modifiers", {
      {"CFindNodesFromPositions_NearestReachable", nullptr}});
  ExpectFamily<Nav::CDynamicAvoidanceClass>("Dynamic avoidance", {
      {"CRepulsorDynamicAvoidance", nullptr}, {"CGapDynamicAvoidance_v2", nullptr}, {"CGapDynamicAvoidance",
      nullptr}});
  ExpectFamily<Nav::CAiMeshLayerClass>("Mesh layers", {{"CObstaclesLayer", nullptr}});
  ExpectFamily<Nav::CAiMeshAccessorClass>("Mesh accessors", {{"CAiMeshAccessor_Hierarchic", nullptr}});
}

// These entries have no parents to check. Their order still matters, because GetEntry picks an
// entry by its bare index.
TEST(ClassRecords, EveryStrategyTableIsRegisteredInOrder) {
  Nav::RegisterClassRecords();
  ExpectMap<Nav::CComputeTargetPointMap>({"ComputeSmoothTargetPoint"});
  ExpectMap<Nav::CPathFinderStopMap>({"SimpleStopCondition"});
  ExpectMap<Nav::CNearestVertexMap>(
      {"NearestVertex", "LocallyVisibleVertex", "NearestVertexOpt", "NearestVisibleVertexOpt"});
  ExpectMap<Nav::CCanGoToMap>({"VisibleGo", "AlwaysGo", "VisibleWithoutHoleGo"});
  ExpectMap<Nav::CNewSubGoalMap>({"SimpleCheck", "ComplexCheck"});
  ExpectMap<Nav::CCanUseSimpleMoveMap>({"VisibilityCheck", "HoleCheck", "NoCheck"});
  ExpectMap<Nav::CMoveToMap>({"VisibleMove", "VisibleAvoidDynMove", "StopAndRelaunchPath"});
}

TEST(ClassRecords, ThreeRecordsTakeServiceBitsAndTwoJoinTheMask) {
  Nav::RegisterClassRecords();
  Nav::RegisterClassRecords();  // a second call registers nothing again
  EXPECT_EQ(2u, Nav::g_CHierarchicalPathFinderRecord.GetServiceBit());
  EXPECT_EQ(4u, Nav::g_CSoundManagerRecord.GetServiceBit());
  EXPECT_EQ(8u, Nav::g_CPathFinderRecord.GetServiceBit());
  // A bit is not passed between parent and child: IPathFinder answers 0 although two records below
  // it have bits of their own.
  EXPECT_EQ(0u, Nav::g_IPathFinderRecord.GetServiceBit());
  EXPECT_EQ(0u, Nav::g_CGraphManagerRecord.GetServiceBit());
  EXPECT_EQ(0u, Nav::g_WayfindNPCBrainRecord.GetServiceBit());
  // 11 is 8 + 2 + 1. The bits of the two path finders are in the mask, the sound manager's 4 is
  // not, and bit 1 is set without belonging to a record checked here.
  EXPECT_EQ(11u, Nav::GetServiceBitMask());
}

// Names must match whole and with their case: a lower-case spelling, a trailing blank and a null
// pointer find nothing, and none of them falls back to a near match.
TEST(ClassRecords, LookupsAreExactAndIsAWalksTheParents) {
  Nav::RegisterClassRecords();
  EXPECT_EQ(nullptr, Nav::CWorldClass::FindByName("cworld"));
  EXPECT_EQ(nullptr, Nav::CWorldClass::FindByName("CWorld "));
  EXPECT_EQ(nullptr, Nav::CWorldClass::FindByName(nullptr));
  EXPECT_EQ(&Nav::g_CWorldRecord, Nav::CWorldClass::FindByName("CWorld"));
  EXPECT_NE(nullptr, Nav::IHeuristicClass::FindByName("CHeuristicEuclidianDistance"));
  // The registered spelling is the one with "Euclidian", and callers must use it as it stands.
  // Correcting the record's name would break them.
  EXPECT_EQ(nullptr, Nav::IHeuristicClass::FindByName("CHeuristicEuclideanDistance"));
  EXPECT_EQ(nullptr, Nav::CEntityClass::FindByName("CWorld")) << "each family has its own registry";
  EXPECT_NE(nullptr, Nav::CPointInfoClass::FindByName("Nav::CMultiMeshPointInfo"));

  // IsA is true for the record itself and for its ancestors, here up to two steps away. It is
  // false from parent to child and between siblings, such as the stealth and shortest-path
  // constraints.
  EXPECT_TRUE(Nav::g_CSphereConstraintRecord.IsA(&Nav::g_CConstraintRecord));
  EXPECT_TRUE(Nav::g_CSphereConstraintRecord.IsA(&Nav::g_CConstraintShortestPathRecord));
  EXPECT_TRUE(Nav::g_CSphereConstraintRecord.IsA(&Nav::g_CSphereConstraintRecord));
  EXPECT_FALSE(Nav::g_CConstraintRecord.IsA(&Nav::g_CSphereConstraintRecord));
  EXPECT_FALSE(Nav::g_CConstraintStealthPathRecord.IsA(&Nav::g_CConstraintShortestPathRecord));
  EXPECT_TRUE(Nav::g_WayfindStaticPathObjectRecord.IsA(&Nav::g_CHierarchicalPathObjectRecord));
}

// A family of the tests' own, to fill a registry without touching the
// program's.
class RegistryTestObject;
// Needed only to complete the template. The tests register null factories, so the object class can
// stay an incomplete type.
typedef RegistryTestObject* (*RegistryTestFactory)();
// Its own template arguments give this family a registry apart from the program's. The inherited
// constructors allow both a default record that is registered later and one that registers while
// it is constructed.
class RegistryTestClass : public Nav::CMetaClass<RegistryTestObject, RegistryTestFactory> {
public:
  using CMetaClass::CMetaClass;
};

TEST(ClassRecords, AFamilyRefusesA257thRecordAndAReplacementKeepsItsSlot) {
  // The registry holds the addresses of its records, so they must live as long as they stay in it;
  // static storage guarantees that however the test ends.
  static RegistryTestClass records[257];
  static char names[257][24];
  for (int i = 0; i < 257; ++i) {
    // Padding to three digits turns 7 into "Class007", the name replaced further down. The longest
    // name needs 9 of the 24 bytes, terminator included.
    std::snprintf(names[i], sizeof(names[i]), "Class%03d", i);
    // Each record after the first has its predecessor as parent, so the last one is refused for
    // lack of room and not for lack of a registered parent.
    records[i].Register(names[i], nullptr, i > 0 ? &records[i - 1] : nullptr);
  }
  for (int i = 0; i < 256; ++i) EXPECT_EQ(i, records[i].GetIndex());
  // Slots 0 to 255 are taken, so the record numbered 256 gets index -1, cannot be found by name
  // and leaves the count at 256.
  EXPECT_EQ(-1, records[256].GetIndex());
  EXPECT_EQ(nullptr, RegistryTestClass::FindByName("Class256"));
  EXPECT_EQ(256, RegistryTestClass::GetRecordCount());

  // A known name takes over its old slot, so this succeeds even with the registry full: the index
  // is 7, lookups now give the new record, and the count does not grow.
  static RegistryTestClass replacement("Class007", nullptr, nullptr);
  EXPECT_EQ(7, replacement.GetIndex());
  EXPECT_EQ(&replacement, RegistryTestClass::FindByName("Class007"));
  EXPECT_EQ(256, RegistryTestClass::GetRecordCount());
  // Empties the family for the next test that uses it. Without this, the long-name record below
  // would meet a full registry.
  RegistryTestClass::ResetRegistry();
  EXPECT_EQ(0, RegistryTestClass::GetRecordCount());
  EXPECT_EQ(nullptr, RegistryTestClass::FindByName("Class000"));
}

// A name of 300 characters keeps its first 255, and the record is then found under that shortened
// name.
TEST(ClassRecords, LongNamesAreCutTo255Characters) {
  static RegistryTestClass record;
  const std::string name(300, 'x');
  record.Register(name.c_str(), nullptr, nullptr);
  EXPECT_EQ(std::string(255, 'x'), record.GetName());
  EXPECT_EQ(&record, RegistryTestClass::FindByName(std::string(255, 'x').c_str()));
  RegistryTestClass::ResetRegistry();
}

}  // namespace
