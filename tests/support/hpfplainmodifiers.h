#pragma once
// Modifiers of the hierarchical path finder registered under the default
// class names (which have no factory of their own yet), with the plain
// behaviours those defaults have: the goal as given, reached within 0.5
// (goal) or 0.3 (path node) on the ground plane, changed when it moved at
// all, no accident, no look-ahead, every straight move possible, the target
// on the path node, the nodes nearest to both positions, and a steering
// that turns the entity toward the target at the speed (rotation and speed
// attributes of the action) and records each call.
#include <vector>

#include "kernel/ai/wayfind/kernel/points.h"

struct PlainHpfSteer {
  Nav::CVector target;
  float speed;
  float targetSpeed;
};
// The steering calls since RegisterPlainHpfModifiers.
std::vector<PlainHpfSteer>& PlainHpfSteers();

void RegisterPlainHpfModifiers();
// The library's records back under the default names.
void RestoreLibraryHpfModifiers();
