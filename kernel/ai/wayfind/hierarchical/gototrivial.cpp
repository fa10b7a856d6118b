/*
 * Hands each goto step to the path finder's active steering modifier, and reports false when there
 * is no path finder or no active steering.
 */
#include "kernel/ai/wayfind/hierarchical/gototrivial.h"

#include "kernel/ai/wayfind/entities/brain.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"

namespace Nav {

IGoto* CGoto_Trivial::Create(CHierarchicalPathFinder* pathFinder, const char* name) {
  return new CGoto_Trivial(pathFinder, name);
}

const CGotoClass* CGoto_Trivial::GetClass() const { return &g_CGoto_TrivialRecord; }

bool CGoto_Trivial::Goto(const CPointWrapper& target, CAction& action) {
  CHierarchicalPathFinder* pathFinder = GetPathFinder();
  ISteering* steering = pathFinder ? pathFinder->GetModifiers().steering.GetActive() : nullptr;
  if (!steering) return false;
  const float speed = pathFinder->GetSpeed();
  CBrain* brain = pathFinder->GetBrain();
  // The path finder's speed is passed twice, and a path finder without a brain still steers, with
  // a null entity.
  return steering->Steer(brain ? brain->GetEntity() : nullptr, speed, target, speed, 0, action);
}

}  // namespace Nav
