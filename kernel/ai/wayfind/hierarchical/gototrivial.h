#pragma once
// Nav::CGoto_Trivial: the goto modifier without avoidance. It asks the path
// finder's active steering modifier to steer the entity straight at the
// target at the path finder's speed.
#include "kernel/ai/wayfind/hierarchical/hpfmodifier.h"

namespace Nav {

class CGoto_Trivial : public IGoto {
public:
  CGoto_Trivial(CHierarchicalPathFinder* pathFinder, const char* name) : IGoto(pathFinder, name) {}
  static IGoto* Create(CHierarchicalPathFinder* pathFinder, const char* name);

  const CGotoClass* GetClass() const override;
  bool Goto(const CPointWrapper& target, CAction& action) override;
};

}  // namespace Nav
