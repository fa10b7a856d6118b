/*
 * Ties each class family to a record type and to the signature of the factory that creates its
 * members, all at compile time. The typedefs fix which arguments a factory receives, and a macro
 * then derives one record class per family from CMetaClass or CComponentMetaClass. The modifier
 * families of the hierarchical path finder share one signature, so a second macro writes both
 * typedef and record for them. Both macros are undefined at the end and cannot be used by files
 * that include this one.
 */
#pragma once
// The record class of every family of middleware classes and the factory
// its records hold. The family classes add nothing to their template; a
// class of a family returns its record from GetClass.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/metaclass.h"

namespace Nav {

// The factory types name these classes only through pointers, so declarations are enough here.
// Code that creates or uses such an object must include its full definition.
class CAction;
class CActionAttribute;
class CAgent;
class CAiMeshAccessor;
class CAiMeshLayer;
class CObstaclesAccessor;
class CObstaclesLayer;
class CBrain;
class CBrainService;
class CDataReader;
class CEntity;
class CEntityAttribute;
class CEntityInfo;
class CEntityInfoFilter;
class CEntityInfoManager;
class CEntityProfile;
class CGraphData;
class CHierarchicalGraphTraversal;
class CHierarchicalPathFinder;
class CHierarchicalPropagationBias;
class CPathFinder;
class CPointContainerWrapper;
class CPointInfo;
class CPropagationBias;
class CSmartGraphTraversal;
class CSpatialGraph;
class CTeam;
class CWorld;
class CWorldService;
class IConstraint;
class IHeuristic;
class IHierarchicalTraversalHandleStrategy;
class IDynamicAvoidance;
class IGoto;
class ICanGo;
class ISteering;
class IRefineGoal;
class IDetectGoalReached;
class IDetectGoalChanged;
class IDetectPathNodeReached;
class IDetectAccident;
class ISelectPathNodeCandidate;
class IComputeTargetPoint;
class IFindNodesFromPositions;

// Declared early because CBrainFactory takes a pointer to it, while its definition comes with the
// other records further down. This works because the records are real classes; a typedef of the
// template could not be declared ahead this way.
class CActionClass;

// Each use makes a distinct class, so records of two families cannot be mixed up without a compile
// error. The Family typedef gives the base a short name through which its constructors are
// inherited. The macro leaves out the final semicolon, which each use supplies.
#define NAV_DECLARE_CLASS_FAMILY(Record, Base, Object, Factory)           \
  class Record : public Base<Object, Factory> {                           \
  public:                                                                 \
    typedef Base<Object, Factory> Family;                                 \
    using Family::Family;                                                 \
  }

// A function assigned to one of these types must match it exactly. A factory for a derived class
// therefore still declares the family's base class as its return type, since C++ does not convert
// between function pointers that differ in return type.
typedef CWorld* (*CWorldFactory)(CDataReader* reader);
typedef CWorldService* (*CWorldServiceFactory)();
typedef CBrainService* (*CBrainServiceFactory)(CBrain* brain);
typedef CEntity* (*CEntityFactory)(const char* name, void* userData);
// The second argument is the record of an action class, not an action object.
typedef CBrain* (*CBrainFactory)(CEntity* entity, CActionClass* actionClass);
typedef CAction* (*CActionFactory)();
typedef CAgent* (*CAgentFactory)(CBrain* brain);
typedef CTeam* (*CTeamFactory)(uint32_t maxMembers, const char* name);
// Of these signatures only this one takes three arguments; the manager and the profile come in
// through the call, next to the name.
typedef CEntityInfo* (*CEntityInfoFactory)(const char* name, CEntityInfoManager* manager, CEntityProfile* profile);
typedef CEntityInfoFilter* (*CEntityInfoFilterFactory)(const char* name);
typedef CEntityAttribute* (*CEntityAttributeFactory)();
typedef CActionAttribute* (*CActionAttributeFactory)();
typedef CPointInfo* (*CPointInfoFactory)();
typedef CPointContainerWrapper* (*CPointContainerWrapperFactory)();
typedef IConstraint* (*IConstraintFactory)();
typedef IHeuristic* (*IHeuristicFactory)();
// The graph comes with the call, whereas the traversal and bias factories below take no arguments.
typedef CGraphData* (*CGraphDataFactory)(CSpatialGraph* graph);
typedef CSmartGraphTraversal* (*CTraversalFactory)();
typedef CPropagationBias* (*CPropagationBiasFactory)();
typedef CHierarchicalGraphTraversal* (*CHierarchicalTraversalFactory)();
typedef CHierarchicalPropagationBias* (*CHierarchicalPropagationBiasFactory)();
typedef IHierarchicalTraversalHandleStrategy* (*IHierarchicalTraversalHandleStrategyFactory)();
// This takes a CPathFinder, unlike the modifier families at the end, whose factories take a
// CHierarchicalPathFinder and a name.
typedef IDynamicAvoidance* (*CDynamicAvoidanceFactory)(CPathFinder* pathFinder);
typedef CAiMeshLayer* (*CAiMeshLayerFactory)(const char* name);
typedef CAiMeshAccessor* (*CAiMeshAccessorFactory)();
// The layer is handed over at creation, while a CAiMeshAccessor is created without arguments.
typedef CObstaclesAccessor* (*CObstaclesAccessorFactory)(CObstaclesLayer* layer);

NAV_DECLARE_CLASS_FAMILY(CWorldClass, CMetaClass, CWorld, CWorldFactory);
// World services, brain services, brains and agents are built on CComponentMetaClass; the other
// families use CMetaClass. A new family has to choose the base that its registration expects.
NAV_DECLARE_CLASS_FAMILY(CWorldServiceClass, CComponentMetaClass, CWorldService, CWorldServiceFactory);
NAV_DECLARE_CLASS_FAMILY(CBrainServiceClass, CComponentMetaClass, CBrainService, CBrainServiceFactory);
NAV_DECLARE_CLASS_FAMILY(CEntityClass, CMetaClass, CEntity, CEntityFactory);
NAV_DECLARE_CLASS_FAMILY(CBrainClass, CComponentMetaClass, CBrain, CBrainFactory);
// Completes the class declared ahead of the factory types.
NAV_DECLARE_CLASS_FAMILY(CActionClass, CMetaClass, CAction, CActionFactory);
NAV_DECLARE_CLASS_FAMILY(CAgentClass, CComponentMetaClass, CAgent, CAgentFactory);
NAV_DECLARE_CLASS_FAMILY(CTeamClass, CMetaClass, CTeam, CTeamFactory);
NAV_DECLARE_CLASS_FAMILY(CEntityInfoClass, CMetaClass, CEntityInfo, CEntityInfoFactory);
NAV_DECLARE_CLASS_FAMILY(CEntityInfoFilterClass, CMetaClass, CEntityInfoFilter, CEntityInfoFilterFactory);
// IsInFieldOfView passes the addresses of records of this type to an entity to fetch the matching
// attribute.
NAV_DECLARE_CLASS_FAMILY(CEntityAttributeClass, CMetaClass, CEntityAttribute, CEntityAttributeFactory);
NAV_DECLARE_CLASS_FAMILY(CActionAttributeClass, CMetaClass, CActionAttribute, CActionAttributeFactory);
NAV_DECLARE_CLASS_FAMILY(CPointInfoClass, CMetaClass, CPointInfo, CPointInfoFactory);
NAV_DECLARE_CLASS_FAMILY(CPointContainerWrapperClass, CMetaClass, CPointContainerWrapper,
                         CPointContainerWrapperFactory);
NAV_DECLARE_CLASS_FAMILY(IConstraintClass, CMetaClass, IConstraint, IConstraintFactory);
NAV_DECLARE_CLASS_FAMILY(IHeuristicClass, CMetaClass, IHeuristic, IHeuristicFactory);
NAV_DECLARE_CLASS_FAMILY(CGraphDataClass, CMetaClass, CGraphData, CGraphDataFactory);
// The record and factory names are shorter than the class they create, CSmartGraphTraversal; the
// hierarchical traversals have their own record type below.
NAV_DECLARE_CLASS_FAMILY(CTraversalClass, CMetaClass, CSmartGraphTraversal, CTraversalFactory);
NAV_DECLARE_CLASS_FAMILY(CPropagationBiasClass, CMetaClass, CPropagationBias, CPropagationBiasFactory);
NAV_DECLARE_CLASS_FAMILY(CHierarchicalTraversalClass, CMetaClass, CHierarchicalGraphTraversal,
                         CHierarchicalTraversalFactory);
NAV_DECLARE_CLASS_FAMILY(CHierarchicalPropagationBiasClass, CMetaClass, CHierarchicalPropagationBias,
                         CHierarchicalPropagationBiasFactory);
NAV_DECLARE_CLASS_FAMILY(IHierarchicalTraversalHandleStrategyClass, CMetaClass, IHierarchicalTraversalHandleStrategy,
                         IHierarchicalTraversalHandleStrategyFactory);
// The record and its factory start with C although the object is the interface IDynamicAvoidance.
NAV_DECLARE_CLASS_FAMILY(CDynamicAvoidanceClass, CMetaClass, IDynamicAvoidance, CDynamicAvoidanceFactory);
NAV_DECLARE_CLASS_FAMILY(CAiMeshLayerClass, CMetaClass, CAiMeshLayer, CAiMeshLayerFactory);
NAV_DECLARE_CLASS_FAMILY(CAiMeshAccessorClass, CMetaClass, CAiMeshAccessor, CAiMeshAccessorFactory);
// Separate from CAiMeshAccessorClass, so a record of one accessor family is not accepted where the
// other is expected.
NAV_DECLARE_CLASS_FAMILY(CObstaclesAccessorClass, CMetaClass, CObstaclesAccessor, CObstaclesAccessorFactory);

// The modifier families of the hierarchical path finder: (path finder, name).
#define NAV_DECLARE_MODIFIER_FAMILY(Record, Interface)                                   \
  typedef Interface* (*Record##Factory)(CHierarchicalPathFinder* pathFinder, const char* name); \
  NAV_DECLARE_CLASS_FAMILY(Record, CMetaClass, Interface, Record##Factory)

// Expands to a typedef CGotoClassFactory and a class CGotoClass derived from CMetaClass<IGoto,
// CGotoClassFactory>. The factory names made here keep the word Class, unlike the handwritten ones
// such as CWorldFactory.
NAV_DECLARE_MODIFIER_FAMILY(CGotoClass, IGoto);
NAV_DECLARE_MODIFIER_FAMILY(CCanGoClass, ICanGo);
NAV_DECLARE_MODIFIER_FAMILY(CSteeringClass, ISteering);
NAV_DECLARE_MODIFIER_FAMILY(CRefineGoalClass, IRefineGoal);
NAV_DECLARE_MODIFIER_FAMILY(CDetectGoalReachedClass, IDetectGoalReached);
NAV_DECLARE_MODIFIER_FAMILY(CDetectGoalChangedClass, IDetectGoalChanged);
NAV_DECLARE_MODIFIER_FAMILY(CDetectPathNodeReachedClass, IDetectPathNodeReached);
NAV_DECLARE_MODIFIER_FAMILY(CDetectAccidentClass, IDetectAccident);
NAV_DECLARE_MODIFIER_FAMILY(CSelectPathNodeCandidateClass, ISelectPathNodeCandidate);
// Apart from this family there is a strategy table, CComputeTargetPointMap, with a similar name;
// its entries are not class records.
NAV_DECLARE_MODIFIER_FAMILY(CComputeTargetPointClass, IComputeTargetPoint);
NAV_DECLARE_MODIFIER_FAMILY(CFindNodesFromPositionsClass, IFindNodesFromPositions);

#undef NAV_DECLARE_MODIFIER_FAMILY
#undef NAV_DECLARE_CLASS_FAMILY

}  // namespace Nav
