#pragma once
// The boss arena the phase behaviour's tests build (the kit's fixture for
// the boss fight): below the boss's parent the next phases' data nodes with
// their ladders and start positions, phase 3's look-at point and the pipe
// weapon beside "PipeSetup", phase 4's data node (named with a small b, as
// the flight finds it; the phase-four set-up finds it as "UnderBossPhase4Data")
// with the jump point, side walls and the flamethrower's lights; below the
// scene root the flamer point, the platform box "UnderbossPhase4Platform"
// with its grab points "LeftGrabPoint" and "RightGrabPoint", the moving platform "Load", the
// minion-ragdoll admin, the residual limiter and the minion wave. The box
// and its grab point are the kit's doubles (UseBossPhaseFourDoubles): the
// box answers the grab point, the grab point the moving platform.
class Entity;
class GameModuleKit;
class Node;

struct BossArena {
  Entity* phase2Data = nullptr;
  Entity* phase2Ladder = nullptr;
  Entity* phase2Start = nullptr;
  Entity* phase3Data = nullptr;
  Entity* phase3Ladder = nullptr;
  Entity* phase3Start = nullptr;
  Entity* lookAt = nullptr;
  Entity* pipeFolder = nullptr;
  Entity* pipeSetup = nullptr;
  Entity* pipeWeapon = nullptr;
  Entity* phase4Data = nullptr;
  Entity* phase4Ladder = nullptr;
  Entity* phase4Start = nullptr;
  Entity* jumpPoint = nullptr;
  Entity* sidewalls = nullptr;
  Entity* flamerLight = nullptr;
  Entity* muzzleLight = nullptr;
  Entity* flamerPoint = nullptr;
  Entity* platform = nullptr;
  Entity* grabPoint = nullptr;
  Entity* rightGrabPoint = nullptr;
  Entity* load = nullptr;
  Entity* admin = nullptr;
  Entity* limiter = nullptr;
  Entity* wave = nullptr;
};

// Builds the arena below parent (the boss's parent node) and the scene root;
// every node exists unless a test deletes it.
BossArena BuildBossArena(GameModuleKit& kit, Node* parent);
