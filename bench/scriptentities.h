#pragma once
// What the game-module benchmarks do to the script entities they build:
// make one by type under a parent, deliver a message without arguments, set
// a script property by name.
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "kernel/script/runtime/scriptmessages.h"

namespace benchscript {

// The entity is kept in made, in creation order.
inline Entity* Make(const char* type, Entity* parent, std::vector<Entity*>& made) {
  Entity* e = static_cast<EntityType*>(ResolveDataType(type))->CreateInstance(0);
  if (parent) CastToNodeClass(e)->SetParent(CastToNodeClass(parent));
  made.push_back(e);
  return e;
}

inline void Deliver(Entity* entity, const char* signature) {
  ValueCell none[4] = {};
  DeliverScriptMessage(nullptr, entity, ScriptMessageId(signature), none);
}

template <typename T>
void Set(Entity* e, const char* name, const T& value) {
  NamedPropertyRef<T>(e, ScriptSignatureId(name), true) = value;
}

}  // namespace benchscript
