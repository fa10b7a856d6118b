/*
 * Declares the global objects that stand for the program's classes and for its named strategy
 * functions. A record's type settles its family and with it the arguments its factory takes; the
 * entries near the end belong to strategy tables and have no such record type. Code refers to a
 * class by the address of its record, as IsInFieldOfView does to fetch entity attributes. These
 * are declarations only, so a new name also needs one definition in a source file and a place in
 * RegisterClassRecords.
 */
#pragma once
// The program's class records and strategy-table entries, one object per
// registered name. Nav::RegisterClassRecords registers them all, family by
// family, in the order that fixes every registry index; a class returns
// its record from GetClass, and the issue that writes a class sets its
// factory in that routine.
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/strategymaps.h"

namespace Nav {

// Registers every record and entry below, once; later calls do nothing.
void RegisterClassRecords();

// World
extern CWorldClass g_CWorldRecord;

// World services
extern CWorldServiceClass g_CHierarchicalGraphManagerRecord;
// World-service factories take no arguments, so a service created through its record receives
// nothing from the call.
extern CWorldServiceClass g_CGapManagerRecord;
extern CWorldServiceClass g_CEntityInfoManagerRecord;
// Has the same type as g_CPathObjectManagerRecord below, so the compiler does not notice when one
// is used for the other.
extern CWorldServiceClass g_CHierarchicalPathObjectManagerRecord;
extern CWorldServiceClass g_CGraphManagerRecord;
extern CWorldServiceClass g_CPointLockManagerRecord;
extern CWorldServiceClass g_CSoundManagerRecord;
extern CWorldServiceClass g_CPathObjectManagerRecord;
extern CWorldServiceClass g_CScriptManagerRecord;
extern CWorldServiceClass g_CPointMapperRecord;
extern CWorldServiceClass g_CPathWayManagerRecord;
// The manager is a world service; the layers have a family of their own, CAiMeshLayerClass,
// further down.
extern CWorldServiceClass g_CAiMeshLayerManagerRecord;

// Brain services
extern CBrainServiceClass g_CHierarchicalPathFinderRecord;
// Shares its type with g_CPathFinderRecord and g_CHierarchicalPathFinderRecord, so only the name
// tells which one is meant. The factories of all three receive the brain.
extern CBrainServiceClass g_IPathFinderRecord;
extern CBrainServiceClass g_CPathFinderRecord;

// Entities
extern CEntityClass g_WayfindBaseEntityRecord;
// Entity factories receive a name and an untyped user pointer, so both sides of the call must
// agree on what that pointer refers to.
extern CEntityClass g_WayfindPivotEntityRecord;
extern CEntityClass g_WayfindStaticPathObjectRecord;
extern CEntityClass g_WayfindDynamicPathObjectRecord;
extern CEntityClass g_WayfindNPCEntityRecord;
extern CEntityClass g_CHierarchicalPathObjectRecord;
// Path objects are registered as entities, while their managers are world services; the two kinds
// of record are not interchangeable.
extern CEntityClass g_CPathObjectRecord;

// Actions
extern CActionClass g_WayfindNPCActionRecord;

// Brains
extern CBrainClass g_WayfindNPCBrainRecord;

// Agents
extern CAgentClass g_CHierarchicalFollowAgentRecord;
// Agent factories receive the brain the agent is created for.
extern CAgentClass g_CHierarchicalHideAgentRecord;
extern CAgentClass g_CHierarchicalFleeAgentRecord;
extern CAgentClass g_CHierarchicalGotoAgentRecord;
extern CAgentClass g_CHierarchicalWanderAgentRecord;
// Wander, hide, goto, follow and flee each have a hierarchical record and a plain one, while shoot
// and pathway have only the plain form. All share one type, so check the prefix when choosing.
extern CAgentClass g_CWanderAgentRecord;
extern CAgentClass g_CShootAgentRecord;
extern CAgentClass g_CPathWayAgentRecord;
extern CAgentClass g_CHideAgentRecord;
extern CAgentClass g_CGotoAgentRecord;
extern CAgentClass g_CFollowAgentRecord;
extern CAgentClass g_CFleeAgentRecord;

// Teams
extern CTeamClass g_CTeamRecord;

// Entity infos
extern CEntityInfoClass g_COneEntityInfoRecord;
// Entity-info factories receive a name, the info manager and an entity profile.
extern CEntityInfoClass g_CTwoEntityInfoRecord;
extern CEntityInfoClass g_CNearestVisibleEntityEntityInfoRecord;
extern CEntityInfoClass g_CDistanceEntityInfoRecord;
extern CEntityInfoClass g_CVisibilityEntityInfoRecord;
extern CEntityInfoClass g_CNearestReachableVertexEntityInfoRecord;
// Seen and Visible are separate records here, for enemies as well as for entities in general; do
// not treat the names as synonyms.
extern CEntityInfoClass g_CNearestSeenEnemyEntityInfoRecord;
extern CEntityInfoClass g_CNearestSeenEntityEntityInfoRecord;
extern CEntityInfoClass g_CNearestVisibleEnemyEntityInfoRecord;
extern CEntityInfoClass g_CNearestEntityEntityInfoRecord;
extern CEntityInfoClass g_CHostilityEntityInfoRecord;
extern CEntityInfoClass g_CSightEntityInfoRecord;
extern CEntityInfoClass g_CNearestEnemyEntityInfoRecord;

// Entity-info filters
extern CEntityInfoFilterClass g_CFrustumFilterRecord;
// Filters are created from a name alone, without the manager or profile that entity infos receive.
extern CEntityInfoFilterClass g_CUnconditionalFilterRecord;
extern CEntityInfoFilterClass g_CDistanceFilterRecord;

// Entity attributes
extern CEntityAttributeClass g_CEntityHeightRecord;
extern CEntityAttributeClass g_CEntityLengthRecord;
extern CEntityAttributeClass g_CEntityWidthRecord;
// IsInFieldOfView looks up the cone angle with this record and uses 180 degrees when the entity
// has no such attribute.
extern CEntityAttributeClass g_CEntityVisualAcutenessRecord;
extern CEntityAttributeClass g_CEntityTeamSideRecord;
// The axis of the view cone comes from this attribute, or from the entity's front when it is
// absent.
extern CEntityAttributeClass g_CEntityHeadDirectionRecord;
// The apex of the view cone comes from this attribute, or from the entity's position when it is
// absent.
extern CEntityAttributeClass g_CEntityEyePositionRecord;
extern CEntityAttributeClass g_CEntityMaxSpeedRecord;
extern CEntityAttributeClass g_CEntityTorsoOrientationRecord;
extern CEntityAttributeClass g_CEntityCanFlyRecord;
extern CEntityAttributeClass g_CEntityOutlineRecord;
extern CEntityAttributeClass g_CEntityKneePositionRecord;
extern CEntityAttributeClass g_CEntityHearingAcutenessRecord;
extern CEntityAttributeClass g_CEntityGunPositionRecord;

// Action attributes
extern CActionAttributeClass g_CActionSpeedRecord;
// Action attributes are a family apart from entity attributes: both factories take no arguments,
// but the record types differ and one cannot stand in for the other.
extern CActionAttributeClass g_CActionRotateRecord;
extern CActionAttributeClass g_CActionVerticalSpeedRecord;
extern CActionAttributeClass g_CActionSteeringRecord;
extern CActionAttributeClass g_CActionShootRecord;
extern CActionAttributeClass g_CActionJumpRecord;
extern CActionAttributeClass g_CActionTorsoRotateRecord;
extern CActionAttributeClass g_CActionHeadRotateRecord;
extern CActionAttributeClass g_CActionCrouchRecord;
extern CActionAttributeClass g_CActionActivateRecord;
extern CActionAttributeClass g_CActionAccelerationRecord;

// Point infos
extern CPointInfoClass g_CMultiMeshPointInfoRecord;
// Point-info factories take no arguments, so whatever a new object is to refer to must be set
// after its creation.
extern CPointInfoClass g_CAttachedEntityRecord;
extern CPointInfoClass g_CAttachedUIDRecord;
extern CPointInfoClass g_CAttachedVertexRecord;

// Point container wrappers
extern CPointContainerWrapperClass g_CGraphWrapperRecord;

// Constraints
extern IConstraintClass g_CConstraintRecord;
// Constraint factories take no arguments either, so settings of a constraint cannot pass through
// the factory call.
extern IConstraintClass g_CConstraintShortestPathRecord;
extern IConstraintClass g_CConstraintStealthPathRecord;
extern IConstraintClass g_CConstraintConeVisionStealthPathRecord;
extern IConstraintClass g_CConstraintPointToFleePathRecord;
extern IConstraintClass g_CSphereConstraintRecord;

// Heuristics
extern IHeuristicClass g_CHeuristicRecord;
extern IHeuristicClass g_CHeuristicEuclidianDistanceRecord;
extern IHeuristicClass g_CZeroHeuristicRecord;
extern IHeuristicClass g_CPathCostHeuristicRecord;

// Graph data
extern CGraphDataClass g_CPathCostDataRecord;
// Graph-data factories receive the spatial graph that the data is created for.
extern CGraphDataClass g_CFindNearestDataRecord;
extern CGraphDataClass g_CAccessWaysDataRecord;
extern CGraphDataClass g_CAstarDataRecord;

// Smart graph traversals
extern CTraversalClass g_CFleeingTraversalRecord;
// Hiding and fleeing also exist as hierarchical traversals below; those records have a different
// type, so mixing the two kinds fails to compile.
extern CTraversalClass g_CHidingTraversalRecord;

// Propagation biases
extern CPropagationBiasClass g_CZeroBiasRecord;

// Hierarchical traversals
extern CHierarchicalTraversalClass g_CHierarchicalHidingTraversalRecord;
extern CHierarchicalTraversalClass g_CHierarchicalAstarTraversalRecord;
extern CHierarchicalTraversalClass g_CHierarchicalFleeingTraversalRecord;
extern CHierarchicalTraversalClass g_CHierarchicalWanderTraversalRecord;
extern CHierarchicalTraversalClass g_CHierarchicalHideAndShootTraversalRecord;

// Hierarchical propagation biases
extern CHierarchicalPropagationBiasClass g_CHierarchicalZeroBiasRecord;
// The hierarchical biases have their own record type, distinct from that of g_CZeroBiasRecord.
extern CHierarchicalPropagationBiasClass g_CHierarchicalWanderBiasRecord;

// Handle strategies
extern IHierarchicalTraversalHandleStrategyClass g_CHierarchicalFlatHandleStrategyRecord;
extern IHierarchicalTraversalHandleStrategyClass g_CHierarchicalOpportunisticHandleStrategyRecord;
extern IHierarchicalTraversalHandleStrategyClass g_CHierarchicalIncreasingHandleStrategyRecord;
extern IHierarchicalTraversalHandleStrategyClass g_CHierarchicalSimpleHandleStrategyRecord;

// Goto modifiers
extern CGotoClass g_CGoto_GapDynamicAvoidance_v2Record;
// The avoidance names in this group recur among the dynamic-avoidance records below. The records
// here create IGoto objects from a hierarchical path finder and a name; the ones there create
// IDynamicAvoidance objects from a CPathFinder.
extern CGotoClass g_CGoto_RepulsorDynamicAvoidanceRecord;
extern CGotoClass g_CGoto_TrivialRecord;
extern CGotoClass g_CGoto_GapDynamicAvoidanceRecord;

// Can-go modifiers
extern CCanGoClass g_CCanGo_AiMeshRecord;
extern CCanGoClass g_CCanGo_RayCastRecord;

// Steering modifiers
extern CSteeringClass g_CSteering_SimpleBipedRecord;
extern CSteeringClass g_CSteering_FlyRecord;

// Refine-goal modifiers
extern CRefineGoalClass g_CRefineGoal_TrivialRecord;
extern CRefineGoalClass g_CRefineGoal_NearestInsideAiMeshRecord;

// Goal-reached modifiers
extern CDetectGoalReachedClass g_CDetectGoalReached_Distance2D5Record;
extern CDetectGoalReachedClass g_CDetectGoalReached_DontQueueRecord;
// Names ending in Distance3D also occur in the goal-changed and path-node-reached families. The
// three record types differ, so the middle part of the name matters.
extern CDetectGoalReachedClass g_CDetectGoalReached_Distance3DRecord;

// Goal-changed modifiers
extern CDetectGoalChangedClass g_CDetectGoalChanged_Distance3DRecord;

// Path-node-reached modifiers
extern CDetectPathNodeReachedClass g_CDetectPathNodeReached_Distance2D5Record;
extern CDetectPathNodeReachedClass g_CDetectPathNodeReached_Distance3DRecord;

// Accident modifiers
extern CDetectAccidentClass g_CDetectAccident_PredictMoveRecord;

// Path-node candidate modifiers
extern CSelectPathNodeCandidateClass g_CSelectPathNodeCandidate_NextPathNodeRecord;

// Target-point modifiers
extern CComputeTargetPointClass g_CComputeTargetPoint_QueueRecord;
// Creates a modifier object through a factory, unlike g_ComputeSmoothTargetPointEntry below, which
// is an entry of a strategy table.
extern CComputeTargetPointClass g_CComputeTargetPoint_ShortCutRecord;
extern CComputeTargetPointClass g_CComputeTargetPoint_TrivialRecord;

// Nodes-from-positions modifiers
extern CFindNodesFromPositionsClass g_CFindNodesFromPositions_NearestReachableRecord;

// Dynamic avoidance
extern CDynamicAvoidanceClass g_CRepulsorDynamicAvoidanceRecord;
// The version with the suffix and the one without are separate records of the same type, so
// changing one leaves users of the other as they are.
extern CDynamicAvoidanceClass g_CGapDynamicAvoidance_v2Record;
extern CDynamicAvoidanceClass g_CGapDynamicAvoidanceRecord;

// Mesh layers
extern CAiMeshLayerClass g_CObstaclesLayerRecord;

// Mesh accessors
extern CAiMeshAccessorClass g_CAiMeshAccessor_HierarchicRecord;

// Target-point functions
extern CComputeTargetPointMap::CEntry g_ComputeSmoothTargetPointEntry;

// Stop conditions
extern CPathFinderStopMap::CEntry g_SimpleStopConditionEntry;

// Nearest-vertex functions
extern CNearestVertexMap::CEntry g_NearestVertexEntry;
// The four entries of this table share one type, so choosing another nearest-vertex function means
// naming another entry.
extern CNearestVertexMap::CEntry g_LocallyVisibleVertexEntry;
extern CNearestVertexMap::CEntry g_NearestVertexOptEntry;
extern CNearestVertexMap::CEntry g_NearestVisibleVertexOptEntry;

// Can-go-to functions
extern CCanGoToMap::CEntry g_VisibleGoEntry;
// Each strategy table has its own entry type, so a can-go-to entry cannot be put among the move-to
// entries by mistake.
extern CCanGoToMap::CEntry g_AlwaysGoEntry;
extern CCanGoToMap::CEntry g_VisibleWithoutHoleGoEntry;

// New-sub-goal checks
extern CNewSubGoalMap::CEntry g_SimpleCheckEntry;
extern CNewSubGoalMap::CEntry g_ComplexCheckEntry;

// Simple-move checks
extern CCanUseSimpleMoveMap::CEntry g_VisibilityCheckEntry;
// Entries of the simple-move table are separate from those of the new-sub-goal table above,
// although both groups are named as checks.
extern CCanUseSimpleMoveMap::CEntry g_HoleCheckEntry;
extern CCanUseSimpleMoveMap::CEntry g_NoCheckEntry;

// Move-to functions
extern CMoveToMap::CEntry g_VisibleMoveEntry;
extern CMoveToMap::CEntry g_VisibleAvoidDynMoveEntry;
// Shares the move-to table with the two entries above, so it is chosen in the same way as they
// are.
extern CMoveToMap::CEntry g_StopAndRelaunchPathEntry;
}  // namespace Nav
