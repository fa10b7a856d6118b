#pragma once
// The path finder's strategies, one function per name of its tables
// (strategymaps.h); the class records register them under these names.
//   StopCondition           "SimpleStopCondition"
//   FindVertex              "LocallyVisibleVertex", "NearestVertex",
//                           "NearestVertexOpt", "NearestVisibleVertexOpt"
//   CanGo                   "AlwaysGo", "VisibleGo", "VisibleWithoutHoleGo"
//   NextSubgoal             "SimpleCheck", "ComplexCheck"
//   MoveModeCheck           "NoCheck", "VisibilityCheck", "HoleCheck"
//   SimpleMove, ComplexMove "VisibleMove", "VisibleAvoidDynMove",
//                           "StopAndRelaunchPath"
//   TargetPointComputation  "ComputeSmoothTargetPoint"
// "Blocked" is the obstruction test in movement mode (2) with the entity's
// width. The vertex searches keep program-wide traversals and buffers: they
// are not reentrant.
#include "kernel/ai/wayfind/kernel/strategymaps.h"

namespace Nav {

bool SimpleStopCondition(CPathFinder* pathFinder);

CVertex* LocallyVisibleVertex(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired,
                              bool incomingRequired);
CVertex* NearestVertex(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired, bool incomingRequired);
CVertex* NearestVertexOpt(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired,
                          bool incomingRequired);
CVertex* NearestVisibleVertexOpt(CPathFinder* pathFinder, const CVector& point, bool outgoingRequired,
                                 bool incomingRequired);

bool AlwaysGo(CPathFinder* pathFinder, const CVector& from, const CVector& to);
bool VisibleGo(CPathFinder* pathFinder, const CVector& from, const CVector& to);
bool VisibleWithoutHoleGo(CPathFinder* pathFinder, const CVector& from, const CVector& to);

bool SimpleCheck(CPathFinder* pathFinder);
bool ComplexCheck(CPathFinder* pathFinder);

// "NoCheck" answers true like "AlwaysGo" (the tables' function types
// differ, so it is a function of its own).
bool NoCheck(CPathFinder* pathFinder, const CVector& target);
bool VisibilityCheck(CPathFinder* pathFinder, const CVector& target);
bool HoleCheck(CPathFinder* pathFinder, const CVector& target);

bool VisibleMove(CPathFinder* pathFinder, Move& move, const CVector& target);
bool VisibleAvoidDynMove(CPathFinder* pathFinder, Move& move, const CVector& target);
bool StopAndRelaunchPath(CPathFinder* pathFinder, Move& move, const CVector& target);

void ComputeSmoothTargetPoint(CPathFinder* pathFinder);

// A hole on either side of the way from-to: probes straight down from
// points offset sideways by the entity's width x WidthRatioForHoleDetection
// ("+s" side first); a probe that meets nothing is a hole.
bool HoleBetween(CPathFinder* pathFinder, const CVector& from, const CVector& to);

}  // namespace Nav
