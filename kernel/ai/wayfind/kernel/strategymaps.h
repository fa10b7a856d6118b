/*
 * Gives each stage of the path finder's decision a function signature and a table type to hold
 * functions of that signature. A strategy gets the CPathFinder as its first argument, so it works
 * on the state of the path finder that calls it. Only types and one constant are declared here, no
 * tables and no strategies.
 */
#pragma once
// The path finder's named strategy tables (16 entries each): one map class
// per stage of its decision and the function type of its entries.
#include "kernel/ai/wayfind/containers/stringmap.h"

namespace Nav {

class CPathFinder;
class CVector;
class CVertex;
struct Move;

// These classes need only be declared, as they serve just to tell the maps apart.
// PathFinderStopStrategy and NewSubGoalStrategy are the same function type, so without this third
// argument CPathFinderStopMap and CNewSubGoalMap would be one type.
class PathFinderStopMapClass;
class NearestVertexMapClass;
class CanGoToMapClass;
class NewSubGoalMapClass;
class CanUseSimpleMoveMapClass;
class MoveToMapClass;
class ComputeTargetPointFunction;

typedef bool (*PathFinderStopStrategy)(CPathFinder* pathFinder);
typedef CVertex* (*NearestVertexStrategy)(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired,
                                          bool incomingRequired);
typedef bool (*CanGoToStrategy)(CPathFinder* pathFinder, const CVector& from, const CVector& to);
typedef bool (*NewSubGoalStrategy)(CPathFinder* pathFinder);
typedef bool (*CanUseSimpleMoveStrategy)(CPathFinder* pathFinder, const CVector& target);
typedef bool (*MoveToStrategy)(CPathFinder* pathFinder, Move& move, const CVector& target);
// Unlike the other stages this one returns nothing, so its outcome can reach the caller only
// through the path finder.
typedef void (*ComputeTargetPointStrategy)(CPathFinder* pathFinder);

const int kStrategyMapCapacity = 16;

typedef CStringMap<PathFinderStopStrategy, kStrategyMapCapacity, PathFinderStopMapClass> CPathFinderStopMap;
typedef CStringMap<NearestVertexStrategy, kStrategyMapCapacity, NearestVertexMapClass> CNearestVertexMap;
typedef CStringMap<CanGoToStrategy, kStrategyMapCapacity, CanGoToMapClass> CCanGoToMap;
typedef CStringMap<NewSubGoalStrategy, kStrategyMapCapacity, NewSubGoalMapClass> CNewSubGoalMap;
typedef CStringMap<CanUseSimpleMoveStrategy, kStrategyMapCapacity, CanUseSimpleMoveMapClass> CCanUseSimpleMoveMap;
typedef CStringMap<MoveToStrategy, kStrategyMapCapacity, MoveToMapClass> CMoveToMap;
typedef CStringMap<ComputeTargetPointStrategy, kStrategyMapCapacity, ComputeTargetPointFunction>
    CComputeTargetPointMap;

}  // namespace Nav
