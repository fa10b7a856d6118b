/*
 * Ties navigation classes and functions to global records, giving each a name string and, where
 * one exists, a factory or a function pointer. The records are plain globals that stay blank until
 * RegisterClassRecords runs, so code that depends on names, factories or parents has to come after
 * that call. Parents are passed as addresses of other records, which links related classes
 * together. Service bits come from a counter and a mask private to this unit: TakeServiceBit
 * advances them and GetServiceBitMask reads the result, so the order of a few Register calls
 * decides actual bit values. A new class needs both a record and a Register call; with the record
 * alone it stays unregistered.
 */
#include "kernel/ai/wayfind/kernel/classrecords.h"

#include "kernel/ai/wayfind/agents/fleeagent.h"
#include "kernel/ai/wayfind/agents/followagent.h"
#include "kernel/ai/wayfind/agents/gotoagent.h"
#include "kernel/ai/wayfind/agents/hideagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalfleeagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalhideagent.h"
#include "kernel/ai/wayfind/agents/hierarchicalwanderagent.h"
#include "kernel/ai/wayfind/agents/pathway.h"
#include "kernel/ai/wayfind/agents/pathwayagent.h"
#include "kernel/ai/wayfind/agents/scripts.h"
#include "kernel/ai/wayfind/agents/shootagent.h"
#include "kernel/ai/wayfind/agents/wanderagent.h"
#include "kernel/ai/wayfind/entities/team.h"
#include "kernel/ai/wayfind/hierarchical/goalmodifiers.h"
#include "kernel/ai/wayfind/hierarchical/gototrivial.h"
#include "kernel/ai/wayfind/hierarchical/movemodifiers.h"
#include "kernel/ai/wayfind/hierarchical/multimeshpointinfo.h"
#include "kernel/ai/wayfind/hierarchical/pathnodemodifiers.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalgraphmanager.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"
#include "kernel/ai/wayfind/hierarchical/edgetraversals.h"
#include "kernel/ai/wayfind/hierarchical/handlestrategies.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalwander.h"
#include "kernel/ai/wayfind/hierarchical/placetraversals.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/aimeshaccessor.h"
#include "kernel/ai/wayfind/navmesh/aimeshlayermanager.h"
#include "kernel/ai/wayfind/navmesh/gapavoidance.h"
#include "kernel/ai/wayfind/navmesh/gapavoidancev2.h"
#include "kernel/ai/wayfind/navmesh/gapmanager.h"
#include "kernel/ai/wayfind/navmesh/obstacleslayer.h"
#include "kernel/ai/wayfind/navmesh/repulsoravoidance.h"
#include "kernel/ai/wayfind/pathfinding/agenttraversals.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphdata.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/pathfinder.h"
#include "kernel/ai/wayfind/pathfinding/pathfinderstrategies.h"
#include "kernel/ai/wayfind/pathfinding/pathobjectmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointlockmanager.h"
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/concreteinfos.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/perception/entityinfofilter.h"
#include "kernel/ai/wayfind/perception/entityinfomanager.h"
#include "kernel/ai/wayfind/perception/soundmanager.h"

namespace Nav {

// The records start unregistered (constant-initialised, before any code
// runs); the routine below gives each its name, factory and parent.

// World
CWorldClass g_CWorldRecord;

// World services
CWorldServiceClass g_CHierarchicalGraphManagerRecord;
// The order of these definitions has no effect on service bits. Bits follow the order of the
// Register calls further down, so records can be regrouped here freely while the calls there
// cannot.
CWorldServiceClass g_CGapManagerRecord;
CWorldServiceClass g_CEntityInfoManagerRecord;
CWorldServiceClass g_CHierarchicalPathObjectManagerRecord;
CWorldServiceClass g_CGraphManagerRecord;
CWorldServiceClass g_CPointLockManagerRecord;
CWorldServiceClass g_CSoundManagerRecord;
CWorldServiceClass g_CPathObjectManagerRecord;
CWorldServiceClass g_CScriptManagerRecord;
CWorldServiceClass g_CPointMapperRecord;
CWorldServiceClass g_CPathWayManagerRecord;
CWorldServiceClass g_CAiMeshLayerManagerRecord;

// Brain services
CBrainServiceClass g_CHierarchicalPathFinderRecord;
// Parent of both path finder records. Being a global, it has a fixed address from program start,
// so CHierarchicalPathFinder can name it as parent even though its own Register call comes later.
CBrainServiceClass g_IPathFinderRecord;
CBrainServiceClass g_CPathFinderRecord;

// Entities
CEntityClass g_WayfindBaseEntityRecord;
CEntityClass g_WayfindPivotEntityRecord;
CEntityClass g_WayfindStaticPathObjectRecord;
CEntityClass g_WayfindDynamicPathObjectRecord;
CEntityClass g_WayfindNPCEntityRecord;
// Parent of the static and dynamic path object records. CPathObject, just below, is a separate
// record with no link to it in either direction.
CEntityClass g_CHierarchicalPathObjectRecord;
CEntityClass g_CPathObjectRecord;

// Actions
CActionClass g_WayfindNPCActionRecord;

// Brains
CBrainClass g_WayfindNPCBrainRecord;

// Agents
CAgentClass g_CHierarchicalFollowAgentRecord;
CAgentClass g_CHierarchicalHideAgentRecord;
CAgentClass g_CHierarchicalFleeAgentRecord;
CAgentClass g_CHierarchicalGotoAgentRecord;
CAgentClass g_CHierarchicalWanderAgentRecord;
CAgentClass g_CWanderAgentRecord;
CAgentClass g_CShootAgentRecord;
CAgentClass g_CPathWayAgentRecord;
CAgentClass g_CHideAgentRecord;
CAgentClass g_CGotoAgentRecord;
CAgentClass g_CFollowAgentRecord;
CAgentClass g_CFleeAgentRecord;

// Teams
CTeamClass g_CTeamRecord;

// Entity infos
CEntityInfoClass g_COneEntityInfoRecord;
// Parent for the infos about a pair of entities (distance, visibility, hostility, sight), while
// COneEntityInfo is the parent for the nearest-something infos. An info added to this group has to
// pick the matching one of the two when it is registered.
CEntityInfoClass g_CTwoEntityInfoRecord;
CEntityInfoClass g_CNearestVisibleEntityEntityInfoRecord;
CEntityInfoClass g_CDistanceEntityInfoRecord;
CEntityInfoClass g_CVisibilityEntityInfoRecord;
CEntityInfoClass g_CNearestReachableVertexEntityInfoRecord;
CEntityInfoClass g_CNearestSeenEnemyEntityInfoRecord;
CEntityInfoClass g_CNearestSeenEntityEntityInfoRecord;
CEntityInfoClass g_CNearestVisibleEnemyEntityInfoRecord;
CEntityInfoClass g_CNearestEntityEntityInfoRecord;
CEntityInfoClass g_CHostilityEntityInfoRecord;
CEntityInfoClass g_CSightEntityInfoRecord;
CEntityInfoClass g_CNearestEnemyEntityInfoRecord;

// Entity-info filters
CEntityInfoFilterClass g_CFrustumFilterRecord;
CEntityInfoFilterClass g_CUnconditionalFilterRecord;
CEntityInfoFilterClass g_CDistanceFilterRecord;

// Entity attributes
CEntityAttributeClass g_CEntityHeightRecord;
CEntityAttributeClass g_CEntityLengthRecord;
CEntityAttributeClass g_CEntityWidthRecord;
CEntityAttributeClass g_CEntityVisualAcutenessRecord;
CEntityAttributeClass g_CEntityTeamSideRecord;
CEntityAttributeClass g_CEntityHeadDirectionRecord;
CEntityAttributeClass g_CEntityEyePositionRecord;
CEntityAttributeClass g_CEntityMaxSpeedRecord;
CEntityAttributeClass g_CEntityTorsoOrientationRecord;
CEntityAttributeClass g_CEntityCanFlyRecord;
CEntityAttributeClass g_CEntityOutlineRecord;
CEntityAttributeClass g_CEntityKneePositionRecord;
CEntityAttributeClass g_CEntityHearingAcutenessRecord;
CEntityAttributeClass g_CEntityGunPositionRecord;

// Action attributes
CActionAttributeClass g_CActionSpeedRecord;
CActionAttributeClass g_CActionRotateRecord;
CActionAttributeClass g_CActionVerticalSpeedRecord;
CActionAttributeClass g_CActionSteeringRecord;
CActionAttributeClass g_CActionShootRecord;
CActionAttributeClass g_CActionJumpRecord;
CActionAttributeClass g_CActionTorsoRotateRecord;
CActionAttributeClass g_CActionHeadRotateRecord;
CActionAttributeClass g_CActionCrouchRecord;
CActionAttributeClass g_CActionActivateRecord;
CActionAttributeClass g_CActionAccelerationRecord;

// Point infos
CPointInfoClass g_CMultiMeshPointInfoRecord;
CPointInfoClass g_CAttachedEntityRecord;
CPointInfoClass g_CAttachedUIDRecord;
CPointInfoClass g_CAttachedVertexRecord;

// Point container wrappers
CPointContainerWrapperClass g_CGraphWrapperRecord;

// Constraints
IConstraintClass g_CConstraintRecord;
// This record is a child and a parent at once: its own parent is CConstraint, and
// CSphereConstraint hangs below it. Changing its parent therefore also changes what
// CSphereConstraint descends from.
IConstraintClass g_CConstraintShortestPathRecord;
IConstraintClass g_CConstraintStealthPathRecord;
IConstraintClass g_CConstraintConeVisionStealthPathRecord;
IConstraintClass g_CConstraintPointToFleePathRecord;
IConstraintClass g_CSphereConstraintRecord;

// Heuristics
IHeuristicClass g_CHeuristicRecord;
IHeuristicClass g_CHeuristicEuclidianDistanceRecord;
IHeuristicClass g_CZeroHeuristicRecord;
IHeuristicClass g_CPathCostHeuristicRecord;

// Graph data
CGraphDataClass g_CPathCostDataRecord;
CGraphDataClass g_CFindNearestDataRecord;
CGraphDataClass g_CAccessWaysDataRecord;
CGraphDataClass g_CAstarDataRecord;

// Smart graph traversals
CTraversalClass g_CFleeingTraversalRecord;
CTraversalClass g_CHidingTraversalRecord;

// Propagation biases
CPropagationBiasClass g_CZeroBiasRecord;

// Hierarchical traversals
CHierarchicalTraversalClass g_CHierarchicalHidingTraversalRecord;
// Parent of the hiding and fleeing traversals here, and a class with its own factory as well, so
// it serves both as a base and as something that can be created by itself.
CHierarchicalTraversalClass g_CHierarchicalAstarTraversalRecord;
CHierarchicalTraversalClass g_CHierarchicalFleeingTraversalRecord;
CHierarchicalTraversalClass g_CHierarchicalWanderTraversalRecord;
CHierarchicalTraversalClass g_CHierarchicalHideAndShootTraversalRecord;

// Hierarchical propagation biases
CHierarchicalPropagationBiasClass g_CHierarchicalZeroBiasRecord;
CHierarchicalPropagationBiasClass g_CHierarchicalWanderBiasRecord;

// Handle strategies
IHierarchicalTraversalHandleStrategyClass g_CHierarchicalFlatHandleStrategyRecord;
IHierarchicalTraversalHandleStrategyClass g_CHierarchicalOpportunisticHandleStrategyRecord;
IHierarchicalTraversalHandleStrategyClass g_CHierarchicalIncreasingHandleStrategyRecord;
IHierarchicalTraversalHandleStrategyClass g_CHierarchicalSimpleHandleStrategyRecord;

// Goto modifiers
CGotoClass g_CGoto_GapDynamicAvoidance_v2Record;
// These records cover the goto modifiers. The avoidance classes with nearly the same names, such
// as CGapDynamicAvoidance, have their own records of type CDynamicAvoidanceClass further down; the
// two families have different record types and cannot stand in for each other.
CGotoClass g_CGoto_RepulsorDynamicAvoidanceRecord;
CGotoClass g_CGoto_TrivialRecord;
CGotoClass g_CGoto_GapDynamicAvoidanceRecord;

// Can-go modifiers
CCanGoClass g_CCanGo_AiMeshRecord;
CCanGoClass g_CCanGo_RayCastRecord;

// Steering modifiers
CSteeringClass g_CSteering_SimpleBipedRecord;
CSteeringClass g_CSteering_FlyRecord;

// Refine-goal modifiers
CRefineGoalClass g_CRefineGoal_TrivialRecord;
CRefineGoalClass g_CRefineGoal_NearestInsideAiMeshRecord;

// Goal-reached modifiers
CDetectGoalReachedClass g_CDetectGoalReached_Distance2D5Record;
// Registered as a child of the Distance2D5 record above, the one parent link among the modifier
// records from goto to nodes-from-positions.
CDetectGoalReachedClass g_CDetectGoalReached_DontQueueRecord;
CDetectGoalReachedClass g_CDetectGoalReached_Distance3DRecord;

// Goal-changed modifiers
CDetectGoalChangedClass g_CDetectGoalChanged_Distance3DRecord;

// Path-node-reached modifiers
CDetectPathNodeReachedClass g_CDetectPathNodeReached_Distance2D5Record;
CDetectPathNodeReachedClass g_CDetectPathNodeReached_Distance3DRecord;

// Accident modifiers
CDetectAccidentClass g_CDetectAccident_PredictMoveRecord;

// Path-node candidate modifiers
CSelectPathNodeCandidateClass g_CSelectPathNodeCandidate_NextPathNodeRecord;

// Target-point modifiers
CComputeTargetPointClass g_CComputeTargetPoint_QueueRecord;
CComputeTargetPointClass g_CComputeTargetPoint_ShortCutRecord;
CComputeTargetPointClass g_CComputeTargetPoint_TrivialRecord;

// Nodes-from-positions modifiers
CFindNodesFromPositionsClass g_CFindNodesFromPositions_NearestReachableRecord;

// Dynamic avoidance
CDynamicAvoidanceClass g_CRepulsorDynamicAvoidanceRecord;
CDynamicAvoidanceClass g_CGapDynamicAvoidance_v2Record;
CDynamicAvoidanceClass g_CGapDynamicAvoidanceRecord;

// Mesh layers
CAiMeshLayerClass g_CObstaclesLayerRecord;

// Mesh accessors
CAiMeshAccessorClass g_CAiMeshAccessor_HierarchicRecord;

// Target-point functions
CComputeTargetPointMap::CEntry g_ComputeSmoothTargetPointEntry;

// Stop conditions
CPathFinderStopMap::CEntry g_SimpleStopConditionEntry;

// Nearest-vertex functions
CNearestVertexMap::CEntry g_NearestVertexEntry;
// From the target-point functions onward the globals are map entries instead of class records.
// Each one pairs a name with a free function, with no factory and no parent. The entry type
// belongs to one map, so a function goes with the entry type of its own family.
CNearestVertexMap::CEntry g_LocallyVisibleVertexEntry;
CNearestVertexMap::CEntry g_NearestVertexOptEntry;
CNearestVertexMap::CEntry g_NearestVisibleVertexOptEntry;

// Can-go-to functions
CCanGoToMap::CEntry g_VisibleGoEntry;
CCanGoToMap::CEntry g_AlwaysGoEntry;
CCanGoToMap::CEntry g_VisibleWithoutHoleGoEntry;

// New-sub-goal checks
CNewSubGoalMap::CEntry g_SimpleCheckEntry;
CNewSubGoalMap::CEntry g_ComplexCheckEntry;

// Simple-move checks
CCanUseSimpleMoveMap::CEntry g_VisibilityCheckEntry;
CCanUseSimpleMoveMap::CEntry g_HoleCheckEntry;
CCanUseSimpleMoveMap::CEntry g_NoCheckEntry;

// Move-to functions
CMoveToMap::CEntry g_VisibleMoveEntry;
CMoveToMap::CEntry g_VisibleAvoidDynMoveEntry;
CMoveToMap::CEntry g_StopAndRelaunchPathEntry;

namespace {

// Last bit handed out, not the next one. It starts at 1 and is shifted before use, so the first
// bit a caller receives is 2 and the value 1 is never returned by TakeServiceBit.
uint32_t g_serviceBitCounter = 1;
// Union of the bits whose takers asked to join. Bit 1 is present from the start without anyone
// taking it, so the mask is never zero; bits are added and never removed.
uint32_t g_serviceBitMask = 1;
// Makes registration a one-time step. Nothing here sets it back to false, so records cannot be
// registered again through RegisterClassRecords during the same run.
bool g_classRecordsRegistered = false;

}  // namespace

// Hands out the next unused single-bit value, or 0 if the caller wants none or none is left. A
// caller cannot tell those two zero results apart. With a start value of 1 there are 31 bits to
// give, from 2 up to 0x80000000; the call after that returns 0 and leaves both counter and mask
// alone. The counter and mask are updated without locking, so calls must not overlap across
// threads.
uint32_t TakeServiceBit(bool takeBit, bool joinMask) {
  // Leaves before joinMask is looked at, so joining without taking a bit has no effect: the mask
  // can gain only a bit that was handed out in the same call.
  if (!takeBit) return 0;
  // The counter runs out once its top bit has been handed out.
  if (g_serviceBitCounter & 0x80000000u) return 0;
  // Shifting first keeps 1 reserved: from the start value, successive calls give 2, 4, 8 and so
  // on. The check above has to come before this line, because shifting 0x80000000 left in 32 bits
  // gives 0, and from then on each call would return 0 with the top-bit test no longer noticing.
  g_serviceBitCounter <<= 1;
  // A bit taken without joining still uses up its place, which leaves a gap in the mask. If 2
  // joins, 4 does not and 8 does, the mask goes 1, 3, 3, 11.
  if (joinMask) g_serviceBitMask |= g_serviceBitCounter;
  return g_serviceBitCounter;
}

// Returns the mask as it stands at the moment of the call. Before registration that is 1; after
// it, 11. A caller that keeps an early copy will miss the bits that join later.
uint32_t GetServiceBitMask() { return g_serviceBitMask; }

// Fills in the records, group by group. It must run before anything relies on a name, factory or
// parent held in them. Most groups could trade places, because parents are passed by address and
// the addresses exist from program start; the calls that take service bits are the exception and
// must keep their order relative to one another.
void RegisterClassRecords() {
  // Without this test a second run would take fresh bits: the counter would go on from 8, the
  // three services would get 16, 32 and 64, and the mask would grow from 11 to 91, no longer
  // matching values read earlier.
  if (g_classRecordsRegistered) return;
  // Set before the work begins, not after, so a nested call made during registration returns at
  // once instead of starting over. The flag being true therefore means that registration has
  // started, not that it has finished.
  g_classRecordsRegistered = true;

  // The brain services are split around the world services so that the
  // service bits come out as the program hands them: "CHierarchicalPathFinder"
  // 2, "CSoundManager" 4, "CPathFinder" 8 (mask 1 | 2 | 8 = 11).
  // World
  g_CWorldRecord.Register("CWorld", CWorld::Create, nullptr);

  // Brain services
  g_CHierarchicalPathFinderRecord.Register("CHierarchicalPathFinder", CHierarchicalPathFinder::Create, &g_IPathFinderRecord, true, true);
  // An interface record: it has a name but no factory, and exists as the parent of the two
  // concrete path finders. Both flags are false, so it takes no bit and its place between the
  // bit-taking calls does not shift their values.
  g_IPathFinderRecord.Register("IPathFinder", nullptr, nullptr, false, false);

  // World services
  g_CHierarchicalGraphManagerRecord.Register("CHierarchicalGraphManager", CHierarchicalGraphManager::Create, nullptr,
                                            false, false);
  // The two trailing flags go with the takeBit and joinMask choices of TakeServiceBit. With both
  // false a service gets no bit, so these lines can be reordered, or others like them added,
  // without changing the bits of the rest.
  g_CGapManagerRecord.Register("CGapManager", CGapManager::Create, nullptr, false, false);
  g_CEntityInfoManagerRecord.Register("CEntityInfoManager", CEntityInfoManager::Create, nullptr, false, false);
  g_CHierarchicalPathObjectManagerRecord.Register("CHierarchicalPathObjectManager",
                                                 CHierarchicalPathObjectManager::Create, nullptr, false, false);
  g_CGraphManagerRecord.Register("CGraphManager", CGraphManager::Create, nullptr, false, false);
  g_CPointLockManagerRecord.Register("CPointLockManager", CPointLockManager::Create, nullptr, false, false);
  // The one world service that takes a bit. It does not join the mask, so its 4 is missing from
  // 11. Moving this call below CPathFinder would swap their bits: CPathFinder would get 4,
  // CSoundManager 8, and the mask would become 1 | 2 | 4 = 7.
  g_CSoundManagerRecord.Register("CSoundManager", CSoundManager::Create, nullptr, true, false);
  g_CPathObjectManagerRecord.Register("CPathObjectManager", CPathObjectManager::Create, nullptr, false, false);
  g_CScriptManagerRecord.Register("CScriptManager", CScriptManager::Create, nullptr, false, false);
  g_CPointMapperRecord.Register("CPointMapper", CPointMapper::Create, nullptr, false, false);
  g_CPathWayManagerRecord.Register("CPathWayManager", CPathWayManager::Create, nullptr, false, false);
  g_CAiMeshLayerManagerRecord.Register("CAiMeshLayerManager", CAiMeshLayerManager::Create, nullptr, false, false);

  // Brain services (continued)
  g_CPathFinderRecord.Register("CPathFinder", CPathFinder::Create, &g_IPathFinderRecord, true, true);

  // Entities
  g_WayfindBaseEntityRecord.Register("WayfindBaseEntity", nullptr, nullptr);
  // The records in the entity group are given no factory, so registration supplies their names and
  // parent links but no function to create them with.
  g_WayfindPivotEntityRecord.Register("WayfindPivotEntity", nullptr, nullptr);
  // The parent's own Register call comes three lines further down. Passing its address this early
  // works because the record already exists as a global, but at this moment its name is not yet
  // filled in.
  g_WayfindStaticPathObjectRecord.Register("WayfindStaticPathObject", nullptr, &g_CHierarchicalPathObjectRecord);
  g_WayfindDynamicPathObjectRecord.Register("WayfindDynamicPathObject", nullptr, &g_CHierarchicalPathObjectRecord);
  // Links the NPC entity to WayfindBaseEntity. WayfindPivotEntity, in contrast, has no parent, so
  // following parent links from it does not lead to the base entity.
  g_WayfindNPCEntityRecord.Register("WayfindNPCEntity", nullptr, &g_WayfindBaseEntityRecord);
  // Needs to be registered even though it has no factory: without this call the two path object
  // records above would point to a parent that has no name.
  g_CHierarchicalPathObjectRecord.Register("CHierarchicalPathObject", nullptr, nullptr);
  g_CPathObjectRecord.Register("CPathObject", nullptr, nullptr);

  // Actions
  g_WayfindNPCActionRecord.Register("WayfindNPCAction", nullptr, nullptr);

  // Brains
  g_WayfindNPCBrainRecord.Register("WayfindNPCBrain", nullptr, nullptr, false, false);

  // Agents
  g_CHierarchicalFollowAgentRecord.Register("CHierarchicalFollowAgent", CHierarchicalFollowAgent::Create, nullptr, false,
                                            false);
  // Agents pass the same pair of flags as the services, both false, so they use up no service
  // bits. A new agent registered with its first flag true would take the next bit and, if placed
  // before CPathFinder's call, change that service's value.
  g_CHierarchicalHideAgentRecord.Register("CHierarchicalHideAgent", CHierarchicalHideAgent::Create, nullptr, false, false);
  g_CHierarchicalFleeAgentRecord.Register("CHierarchicalFleeAgent", CHierarchicalFleeAgent::Create, nullptr, false, false);
  g_CHierarchicalGotoAgentRecord.Register("CHierarchicalGotoAgent", CHierarchicalGotoAgent::Create, nullptr, false, false);
  g_CHierarchicalWanderAgentRecord.Register("CHierarchicalWanderAgent", CHierarchicalWanderAgent::Create, nullptr, false,
                                            false);
  g_CWanderAgentRecord.Register("CWanderAgent", CWanderAgent::Create, nullptr, false, false);
  g_CShootAgentRecord.Register("CShootAgent", CShootAgent::Create, nullptr, false, false);
  g_CPathWayAgentRecord.Register("CPathWayAgent", CPathWayAgent::Create, nullptr, false, false);
  g_CHideAgentRecord.Register("CHideAgent", CHideAgent::Create, nullptr, false, false);
  g_CGotoAgentRecord.Register("CGotoAgent", CGotoAgent::Create, nullptr, false, false);
  g_CFollowAgentRecord.Register("CFollowAgent", CFollowAgent::Create, nullptr, false, false);
  g_CFleeAgentRecord.Register("CFleeAgent", CFleeAgent::Create, nullptr, false, false);

  // Teams
  g_CTeamRecord.Register("CTeam", CTeam::Create, nullptr);

  // Entity infos
  g_COneEntityInfoRecord.Register("COneEntityInfo", nullptr, nullptr);
  // The two bases are registered without factories; the infos below supply their own Create
  // functions and point to one of these as parent.
  g_CTwoEntityInfoRecord.Register("CTwoEntityInfo", nullptr, nullptr);
  g_CNearestVisibleEntityEntityInfoRecord.Register(
      "CNearestVisibleEntityEntityInfo", CNearestVisibleEntityEntityInfo::Create, &g_COneEntityInfoRecord);
  // Distance depends on two entities, hence the CTwoEntityInfo parent. The nearest-something infos
  // around it start from one entity and look for the other, so they go under COneEntityInfo.
  g_CDistanceEntityInfoRecord.Register("CDistanceEntityInfo", CDistanceEntityInfo::Create, &g_CTwoEntityInfoRecord);
  g_CVisibilityEntityInfoRecord.Register(
      "CVisibilityEntityInfo", CVisibilityEntityInfo::Create, &g_CTwoEntityInfoRecord);
  g_CNearestReachableVertexEntityInfoRecord.Register(
      "CNearestReachableVertexEntityInfo", CNearestReachableVertexEntityInfo::Create, &g_COneEntityInfoRecord);
  g_CNearestSeenEnemyEntityInfoRecord.Register(
      "CNearestSeenEnemyEntityInfo", CNearestSeenEnemyEntityInfo::Create, &g_COneEntityInfoRecord);
  g_CNearestSeenEntityEntityInfoRecord.Register(
      "CNearestSeenEntityEntityInfo", CNearestSeenEntityEntityInfo::Create, &g_COneEntityInfoRecord);
  g_CNearestVisibleEnemyEntityInfoRecord.Register(
      "CNearestVisibleEnemyEntityInfo", CNearestVisibleEnemyEntityInfo::Create, &g_COneEntityInfoRecord);
  g_CNearestEntityEntityInfoRecord.Register(
      "CNearestEntityEntityInfo", CNearestEntityEntityInfo::Create, &g_COneEntityInfoRecord);
  g_CHostilityEntityInfoRecord.Register("CHostilityEntityInfo", CHostilityEntityInfo::Create, &g_CTwoEntityInfoRecord);
  g_CSightEntityInfoRecord.Register("CSightEntityInfo", CSightEntityInfo::Create, &g_CTwoEntityInfoRecord);
  g_CNearestEnemyEntityInfoRecord.Register(
      "CNearestEnemyEntityInfo", CNearestEnemyEntityInfo::Create, &g_COneEntityInfoRecord);

  // Entity-info filters
  g_CFrustumFilterRecord.Register("CFrustumFilter", CFrustumFilter::Create, nullptr);
  g_CUnconditionalFilterRecord.Register("CUnconditionalFilter", CUnconditionalFilter::Create, nullptr);
  g_CDistanceFilterRecord.Register("CDistanceFilter", CDistanceFilter::Create, nullptr);

  // Entity attributes
  g_CEntityHeightRecord.Register("CEntityHeight", CEntityHeight::Create, nullptr);
  g_CEntityLengthRecord.Register("CEntityLength", CEntityLength::Create, nullptr);
  g_CEntityWidthRecord.Register("CEntityWidth", CEntityWidth::Create, nullptr);
  g_CEntityVisualAcutenessRecord.Register("CEntityVisualAcuteness", CEntityVisualAcuteness::Create, nullptr);
  g_CEntityTeamSideRecord.Register("CEntityTeamSide", CEntityTeamSide::Create, nullptr);
  g_CEntityHeadDirectionRecord.Register("CEntityHeadDirection", CEntityHeadDirection::Create, nullptr);
  g_CEntityEyePositionRecord.Register("CEntityEyePosition", CEntityEyePosition::Create, nullptr);
  g_CEntityMaxSpeedRecord.Register("CEntityMaxSpeed", CEntityMaxSpeed::Create, nullptr);
  g_CEntityTorsoOrientationRecord.Register("CEntityTorsoOrientation", CEntityTorsoOrientation::Create, nullptr);
  g_CEntityCanFlyRecord.Register("CEntityCanFly", CEntityCanFly::Create, nullptr);
  g_CEntityOutlineRecord.Register("CEntityOutline", CEntityOutline::Create, nullptr);
  g_CEntityKneePositionRecord.Register("CEntityKneePosition", CEntityKneePosition::Create, nullptr);
  g_CEntityHearingAcutenessRecord.Register("CEntityHearingAcuteness", CEntityHearingAcuteness::Create, nullptr);
  g_CEntityGunPositionRecord.Register("CEntityGunPosition", CEntityGunPosition::Create, nullptr);

  // Action attributes
  g_CActionSpeedRecord.Register("CActionSpeed", CActionSpeed::Create, nullptr);
  g_CActionRotateRecord.Register("CActionRotate", CActionRotate::Create, nullptr);
  g_CActionVerticalSpeedRecord.Register("CActionVerticalSpeed", CActionVerticalSpeed::Create, nullptr);
  g_CActionSteeringRecord.Register("CActionSteering", CActionSteering::Create, nullptr);
  g_CActionShootRecord.Register("CActionShoot", CActionShoot::Create, nullptr);
  g_CActionJumpRecord.Register("CActionJump", CActionJump::Create, nullptr);
  g_CActionTorsoRotateRecord.Register("CActionTorsoRotate", CActionTorsoRotate::Create, nullptr);
  g_CActionHeadRotateRecord.Register("CActionHeadRotate", CActionHeadRotate::Create, nullptr);
  g_CActionCrouchRecord.Register("CActionCrouch", CActionCrouch::Create, nullptr);
  g_CActionActivateRecord.Register("CActionActivate", CActionActivate::Create, nullptr);
  g_CActionAccelerationRecord.Register("CActionAcceleration", CActionAcceleration::Create, nullptr);

  // Point infos
  g_CMultiMeshPointInfoRecord.Register("Nav::CMultiMeshPointInfo", CMultiMeshPointInfo::Create, nullptr);
  // Registered by name only, as is CAttachedUID, while CAttachedVertex in the same group does get
  // a factory. Code that creates point infos through their records has to allow for both cases.
  g_CAttachedEntityRecord.Register("CAttachedEntity", nullptr, nullptr);
  g_CAttachedUIDRecord.Register("CAttachedUID", nullptr, nullptr);
  g_CAttachedVertexRecord.Register("CAttachedVertex", CAttachedVertex::Create, nullptr);

  // Point container wrappers
  g_CGraphWrapperRecord.Register("CGraphWrapper", CGraphWrapper::Create, nullptr);

  // Constraints
  g_CConstraintRecord.Register("CConstraint", nullptr, nullptr);
  // Parent and child are both of type IConstraintClass, as are the other links in this group.
  // CConstraint itself has no factory and ends the chain.
  g_CConstraintShortestPathRecord.Register("CConstraintShortestPath", CConstraintShortestPath::Create, &g_CConstraintRecord);
  g_CConstraintStealthPathRecord.Register("CConstraintStealthPath", CConstraintStealthPath::Create, &g_CConstraintRecord);
  g_CConstraintConeVisionStealthPathRecord.Register(
      "CConstraintConeVisionStealthPath", CConstraintConeVisionStealthPath::Create, &g_CConstraintRecord);
  g_CConstraintPointToFleePathRecord.Register(
      "CConstraintPointToFleePath", CConstraintPointToFleePath::Create, &g_CConstraintRecord);
  // Sits one level deeper than the other constraints. Following the parents gives
  // CSphereConstraint, then CConstraintShortestPath, then CConstraint, then null, so a search for
  // an ancestor has to repeat the step instead of looking at the direct parent alone.
  g_CSphereConstraintRecord.Register("CSphereConstraint", CSphereConstraint::Create, &g_CConstraintShortestPathRecord);

  // Heuristics
  g_CHeuristicRecord.Register("CHeuristic", nullptr, nullptr);
  // Registered without a parent, like the other two concrete heuristics. The records therefore
  // hold no link to CHeuristic, and a test that follows parent links will not find it from here,
  // unlike the constraints, which do lead back to CConstraint.
  g_CHeuristicEuclidianDistanceRecord.Register("CHeuristicEuclidianDistance", CHeuristicEuclidianDistance::Create, nullptr);
  g_CZeroHeuristicRecord.Register("CZeroHeuristic", CZeroHeuristic::Create, nullptr);
  g_CPathCostHeuristicRecord.Register("CPathCostHeuristic", CPathCostHeuristic::Create, nullptr);

  // Graph data
  g_CPathCostDataRecord.Register("CPathCostData", CPathCostData::Create, nullptr);
  g_CFindNearestDataRecord.Register("CFindNearestData", CFindNearestData::Create, nullptr);
  g_CAccessWaysDataRecord.Register("CAccessWaysData", CAccessWaysData::Create, nullptr);
  g_CAstarDataRecord.Register("CAstarData", CAstarData::Create, nullptr);

  // Smart graph traversals
  g_CFleeingTraversalRecord.Register("CFleeingTraversal", CFleeingTraversal::Create, nullptr);
  g_CHidingTraversalRecord.Register("CHidingTraversal", CHidingTraversal::Create, nullptr);

  // Propagation biases
  g_CZeroBiasRecord.Register("CZeroBias", CZeroBias::Create, nullptr);

  // Hierarchical traversals
  g_CHierarchicalHidingTraversalRecord.Register(
      "CHierarchicalHidingTraversal", CHierarchicalHidingTraversal::Create, &g_CHierarchicalAstarTraversalRecord);
  // Registered after the hiding traversal that names it as parent and before the fleeing one.
  // Either order works for the address itself; what differs is whether the parent record is
  // already filled in when the child is registered.
  g_CHierarchicalAstarTraversalRecord.Register("CHierarchicalAstarTraversal", CHierarchicalAstarTraversal::Create, nullptr);
  g_CHierarchicalFleeingTraversalRecord.Register(
      "CHierarchicalFleeingTraversal", CHierarchicalFleeingTraversal::Create, &g_CHierarchicalAstarTraversalRecord);
  // Wander and hide-and-shoot have no parent record. Despite its name, the hide-and-shoot
  // traversal is not linked to the hiding traversal or to the A* one.
  g_CHierarchicalWanderTraversalRecord.Register("CHierarchicalWanderTraversal", CHierarchicalWanderTraversal::Create, nullptr);
  g_CHierarchicalHideAndShootTraversalRecord.Register("CHierarchicalHideAndShootTraversal", CHierarchicalHideAndShootTraversal::Create, nullptr);

  // Hierarchical propagation biases
  g_CHierarchicalZeroBiasRecord.Register("CHierarchicalZeroBias", CHierarchicalZeroBias::Create, nullptr);
  g_CHierarchicalWanderBiasRecord.Register("CHierarchicalWanderBias", CHierarchicalWanderBias::Create, nullptr);

  // Handle strategies
  g_CHierarchicalFlatHandleStrategyRecord.Register("CHierarchicalFlatHandleStrategy", CHierarchicalFlatHandleStrategy::Create, nullptr);
  g_CHierarchicalOpportunisticHandleStrategyRecord.Register(
      "CHierarchicalOpportunisticHandleStrategy", CHierarchicalOpportunisticHandleStrategy::Create, nullptr);
  g_CHierarchicalIncreasingHandleStrategyRecord.Register("CHierarchicalIncreasingHandleStrategy", CHierarchicalIncreasingHandleStrategy::Create, nullptr);
  g_CHierarchicalSimpleHandleStrategyRecord.Register("CHierarchicalSimpleHandleStrategy", CHierarchicalSimpleHandleStrategy::Create, nullptr);

  // Goto modifiers
  g_CGoto_GapDynamicAvoidance_v2Record.Register("CGoto_GapDynamicAvoidance_v2", CGoto_GapDynamicAvoidance_v2::Create,
                                                nullptr);
  // The factory passed is that of the CGoto_ class, not of CRepulsorDynamicAvoidance, which is
  // registered under its own name in the dynamic avoidance group. Take care to keep the prefix
  // when copying one of these lines.
  g_CGoto_RepulsorDynamicAvoidanceRecord.Register("CGoto_RepulsorDynamicAvoidance",
                                                 CGoto_RepulsorDynamicAvoidance::Create, nullptr);
  g_CGoto_TrivialRecord.Register("CGoto_Trivial", CGoto_Trivial::Create, nullptr);
  g_CGoto_GapDynamicAvoidanceRecord.Register("CGoto_GapDynamicAvoidance", CGoto_GapDynamicAvoidance::Create, nullptr);

  // Can-go modifiers
  g_CCanGo_AiMeshRecord.Register("CCanGo_AiMesh", CCanGo_AiMesh::Create, nullptr);
  g_CCanGo_RayCastRecord.Register("CCanGo_RayCast", CCanGo_RayCast::Create, nullptr);

  // Steering modifiers
  g_CSteering_SimpleBipedRecord.Register("CSteering_SimpleBiped", CSteering_SimpleBiped::Create, nullptr);
  g_CSteering_FlyRecord.Register("CSteering_Fly", CSteering_Fly::Create, nullptr);

  // Refine-goal modifiers
  g_CRefineGoal_TrivialRecord.Register("CRefineGoal_Trivial", CRefineGoal_Trivial::Create, nullptr);
  g_CRefineGoal_NearestInsideAiMeshRecord.Register("CRefineGoal_NearestInsideAiMesh",
                                                   CRefineGoal_NearestInsideAiMesh::Create, nullptr);

  // Goal-reached modifiers
  g_CDetectGoalReached_Distance2D5Record.Register("CDetectGoalReached_Distance2D5",
                                                  CDetectGoalReached_Distance2D5::Create, nullptr);
  // The parent is a concrete class with its own factory, so the record link says that DontQueue is
  // a kind of Distance2D5 check. CDetectGoalReached_Distance3D has no such link and stands alone.
  g_CDetectGoalReached_DontQueueRecord.Register(
      "CDetectGoalReached_DontQueue", CDetectGoalReached_DontQueue::Create, &g_CDetectGoalReached_Distance2D5Record);
  g_CDetectGoalReached_Distance3DRecord.Register("CDetectGoalReached_Distance3D",
                                                 CDetectGoalReached_Distance3D::Create, nullptr);

  // Goal-changed modifiers
  g_CDetectGoalChanged_Distance3DRecord.Register("CDetectGoalChanged_Distance3D",
                                                 CDetectGoalChanged_Distance3D::Create, nullptr);

  // Path-node-reached modifiers
  g_CDetectPathNodeReached_Distance2D5Record.Register("CDetectPathNodeReached_Distance2D5",
                                                      CDetectPathNodeReached_Distance2D5::Create, nullptr);
  g_CDetectPathNodeReached_Distance3DRecord.Register("CDetectPathNodeReached_Distance3D",
                                                     CDetectPathNodeReached_Distance3D::Create, nullptr);

  // Accident modifiers
  g_CDetectAccident_PredictMoveRecord.Register("CDetectAccident_PredictMove", CDetectAccident_PredictMove::Create,
                                               nullptr);

  // Path-node candidate modifiers
  g_CSelectPathNodeCandidate_NextPathNodeRecord.Register("CSelectPathNodeCandidate_NextPathNode",
                                                         CSelectPathNodeCandidate_NextPathNode::Create, nullptr);

  // Target-point modifiers
  g_CComputeTargetPoint_QueueRecord.Register("CComputeTargetPoint_Queue", CComputeTargetPoint_Queue::Create, nullptr);
  g_CComputeTargetPoint_ShortCutRecord.Register("CComputeTargetPoint_ShortCut", CComputeTargetPoint_ShortCut::Create,
                                                nullptr);
  g_CComputeTargetPoint_TrivialRecord.Register("CComputeTargetPoint_Trivial", CComputeTargetPoint_Trivial::Create,
                                               nullptr);

  // Nodes-from-positions modifiers
  g_CFindNodesFromPositions_NearestReachableRecord.Register(
      "CFindNodesFromPositions_NearestReachable", CFindNodesFromPositions_NearestReachable::Create, nullptr);

  // Dynamic avoidance
  g_CRepulsorDynamicAvoidanceRecord.Register("CRepulsorDynamicAvoidance", CRepulsorDynamicAvoidance::Create,
                                            nullptr);
  // The v2 and plain gap avoidance classes are registered side by side under separate names and
  // without a parent link, so choosing one by name never leads to the other.
  g_CGapDynamicAvoidance_v2Record.Register("CGapDynamicAvoidance_v2", CGapDynamicAvoidance_v2::Create, nullptr);
  g_CGapDynamicAvoidanceRecord.Register("CGapDynamicAvoidance", CGapDynamicAvoidance::Create, nullptr);

  // Mesh layers
  g_CObstaclesLayerRecord.Register("CObstaclesLayer", CObstaclesLayer::Create, nullptr);

  // Mesh accessors
  g_CAiMeshAccessor_HierarchicRecord.Register("CAiMeshAccessor_Hierarchic", CAiMeshAccessor_Hierarchic::Create, nullptr);

  // Target-point functions
  g_ComputeSmoothTargetPointEntry.Register("ComputeSmoothTargetPoint", ComputeSmoothTargetPoint);

  // Stop conditions
  g_SimpleStopConditionEntry.Register("SimpleStopCondition", SimpleStopCondition);

  // Nearest-vertex functions
  g_NearestVertexEntry.Register("NearestVertex", NearestVertex);
  // The function itself is passed here, not a factory: there is no object to create, and the entry
  // connects the string to the code to be called. In these groups the string repeats the
  // function's name; renaming the function alone leaves the string, and whatever data refers to
  // it, unchanged.
  g_LocallyVisibleVertexEntry.Register("LocallyVisibleVertex", LocallyVisibleVertex);
  g_NearestVertexOptEntry.Register("NearestVertexOpt", NearestVertexOpt);
  g_NearestVisibleVertexOptEntry.Register("NearestVisibleVertexOpt", NearestVisibleVertexOpt);

  // Can-go-to functions
  g_VisibleGoEntry.Register("VisibleGo", VisibleGo);
  // The can-go-to functions share one entry type, so they can be exchanged for one another by
  // name. The same holds within each of the other function groups.
  g_AlwaysGoEntry.Register("AlwaysGo", AlwaysGo);
  g_VisibleWithoutHoleGoEntry.Register("VisibleWithoutHoleGo", VisibleWithoutHoleGo);

  // New-sub-goal checks
  g_SimpleCheckEntry.Register("SimpleCheck", SimpleCheck);
  g_ComplexCheckEntry.Register("ComplexCheck", ComplexCheck);

  // Simple-move checks
  g_VisibilityCheckEntry.Register("VisibilityCheck", VisibilityCheck);
  // These entries belong to the simple-move map, a different one from the new-sub-goal map that
  // holds SimpleCheck and ComplexCheck, even though the names in both end in Check.
  g_HoleCheckEntry.Register("HoleCheck", HoleCheck);
  g_NoCheckEntry.Register("NoCheck", NoCheck);

  // Move-to functions
  g_VisibleMoveEntry.Register("VisibleMove", VisibleMove);
  g_VisibleAvoidDynMoveEntry.Register("VisibleAvoidDynMove", VisibleAvoidDynMove);
  g_StopAndRelaunchPathEntry.Register("StopAndRelaunchPath", StopAndRelaunchPath);
}

}  // namespace Nav
