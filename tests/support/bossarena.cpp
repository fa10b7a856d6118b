/*
 * Builds the boss fight's surroundings by hand: data folders with their ladders, start points and
 * lights, a pipe rack, and the load with the platform and its grab points. The folders hang below
 * the given parent, while the flamer point, load, platform, admin, limiter and wave go under the
 * scene itself. The entities are handed back in a BossArena, apart from the rack, which is reached
 * only through its folder.
 */
#include "tests/support/bossarena.h"

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"
#include "tests/support/gamekit.h"

namespace {

Entity* Pivot(GameModuleKit& kit, const char* name, Node* parent, const Vector& at) {
  Entity* node = kit.MakeNode("PivotNode", name, parent);
  // Set in world space after parenting, so the coordinates below are scene positions wherever the
  // parent stands. A node that could not be made is returned as null.
  if (node) kit.Kit().SetPropertyValue(node, "worldPos", at);
  return node;
}
Node* AsNode(Entity* e) { return CastToNodeClass(e); }

}  // namespace

BossArena BuildBossArena(GameModuleKit& kit, Node* parent) {
  BossArena a;
  Node* scene = kit.Scene();
  a.phase2Data = kit.MakeNode("Node", "UnderbossPhase2Data", parent);
  // The phases climb in steps of 5: each start point lies 5 above its ladder, and the next phase's
  // ladder stands at that height, so y runs 0 and 5, then 5 and 10, then 10 and 15.
  a.phase2Ladder = Pivot(kit, "JumpLadder", AsNode(a.phase2Data), Vector(0.0f, 0.0f, 20.0f));
  a.phase2Start = Pivot(kit, "StartPos", AsNode(a.phase2Data), Vector(0.0f, 5.0f, 30.0f));
  a.phase3Data = kit.MakeNode("Node", "UnderbossPhase3Data", parent);
  a.phase3Ladder = Pivot(kit, "JumpLadder", AsNode(a.phase3Data), Vector(20.0f, 5.0f, 0.0f));
  a.phase3Start = Pivot(kit, "StartPos", AsNode(a.phase3Data), Vector(30.0f, 10.0f, 0.0f));
  a.lookAt = Pivot(kit, "LookatPos", AsNode(a.phase3Data), Vector(10.0f, 0.0f, 0.0f));
  a.pipeFolder = kit.MakeNode("Node", "PipeFolder", parent);
  a.pipeSetup = kit.MakeNode("Node", "PipeSetup", AsNode(a.pipeFolder));
  Entity* rack = kit.MakeNode("Node", "PipeRack", AsNode(a.pipeFolder));
  a.pipeWeapon = Pivot(kit, "weapon", AsNode(rack), Vector(1.0f, 0.0f, 1.0f));
  a.phase4Data = kit.MakeNode("Node", "UnderbossPhase4Data", parent);
  a.phase4Ladder = Pivot(kit, "JumpLadder", AsNode(a.phase4Data), Vector(-20.0f, 10.0f, 0.0f));
  a.phase4Start = Pivot(kit, "StartPos", AsNode(a.phase4Data), Vector(-30.0f, 15.0f, 0.0f));
  a.jumpPoint = Pivot(kit, "JumpPoint", AsNode(a.phase4Data), Vector(0.0f, 0.0f, 8.0f));
  a.sidewalls = kit.MakeNode("Node", "Sidewalls", AsNode(a.phase4Data));
  a.flamerLight = kit.MakeNode("PivotNode", "FlamethrowerLight", AsNode(a.phase4Data));
  a.muzzleLight = kit.MakeNode("PivotNode", "FlamethrowerMuzzleLight", AsNode(a.phase4Data));
  // The flamer point, turned its own way; the moving platform below,
  // turned a quarter about y and lifted, with the box and its grab points
  // (without chains).
  a.flamerPoint = Pivot(kit, "FlamerPoint", scene, Vector(1.0f, 5.0f, 12.0f));
  // The sine and cosine of 22.5 degrees, a turn of 45 degrees about y.
  kit.Kit().SetPropertyValue(a.flamerPoint, "worldOrient", Quat(0.0f, 0.38268343f, 0.0f, 0.92387953f));
  a.load = kit.Make("UnderbossPlatformMotion", "Load", "PivotNode", scene);
  kit.Kit().SetPropertyValue(a.load, "worldPos", Vector(0.0f, 4.0f, 12.0f));
  kit.Kit().SetPropertyValue(a.load, "worldOrient", Quat(0.0f, 0.70710678f, 0.0f, 0.70710678f));
  a.platform = kit.Make("UnderbossPlatform", "UnderbossPhase4Platform", "CollisionNode", scene);
  a.grabPoint = kit.Make("UnderBossPlatformCarrier", "LeftGrabPoint", "CollisionNode", AsNode(a.platform));
  // The grab points lie one unit to either side of the load's position (0, 4, 12).
  kit.Kit().SetPropertyValue(a.grabPoint, "worldPos", Vector(-1.0f, 4.0f, 12.0f));
  a.rightGrabPoint = kit.Make("UnderBossPlatformCarrier", "RightGrabPoint", "CollisionNode", AsNode(a.platform));
  kit.Kit().SetPropertyValue(a.rightGrabPoint, "worldPos", Vector(1.0f, 4.0f, 12.0f));
  // Sent only when the load is placed and both grab points exist in position, the platform first.
  for (Entity* e : {a.platform, a.grabPoint, a.rightGrabPoint}) kit.Kit().Send(e, "initialize_local");
  a.admin = kit.Make("UnderbossMinionsRagdollAdmin", "UnderBossMinionsRagdollsAdmin", "Node", scene);
  a.limiter = kit.MakeNode("Node", "ResidualLimiterNode", scene);
  a.wave = kit.MakeNode("Node", "Wave_phase4_001", scene);
  return a;
}
