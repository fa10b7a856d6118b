#pragma once
// The walk up the animation graph that blends, slots and events make: from a
// node's parent to the first ancestor that carries m_iAnimationSystemType
// (the graph's node types); nodes without it are passed over.
#include "game/animationcontrol/animationgraph.h"

namespace animationgraph {

// Null when no ancestor is a graph node, or when the asks were abandoned.
template <typename Context>
EntityRef NearestGraphAncestor(const Context& context, EntityRef node) {
  for (EntityRef n = context.PropertyOf(node, kLogicalParentProperty).Get(); n.Get();
       n = context.PropertyOf(n, kLogicalParentProperty).Get()) {
    bool typed = false;
    context.Ask(typed, n, kHasPropertyMessage, ScriptText(kSystemTypeName));
    if (context.Abandoned()) return EntityRef();
    if (typed) return n;
  }
  return EntityRef();
}

}  // namespace animationgraph
