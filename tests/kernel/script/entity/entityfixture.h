#pragma once
// Two small engine classes for the entity tests, a parent and a child, with
// their registrations, and a fixture that brings up the registries, the
// "Entity" type and both classes, and tears everything down again.
#include <gtest/gtest.h>

#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "tests/support/fakenodes.h"
#include "tests/support/logcapture.h"

// The parent class: a level (integer), a read-only speed (number), a target
// (entity, only ChildThing entities allowed), handlers "Ping" and
// "Double(integer):integer", and the old key "oldLevel" for "level".
class ParentThing : public Entity {
public:
  explicit ParentThing(EntityType* type) : Entity(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ParentThing)); }

  int32_t m_level = 0;
  float m_speed = 1.5f;
  Entity* m_target = nullptr;
  int m_pings = 0;
  // The registry's deferred mode while the factory ran.
  bool m_createdDeferred = false;

  static EntityType* s_type;
  static uint32_t s_pingId;
  static uint32_t s_doubleId;
  static int32_t s_levelId;
  static int32_t s_oldLevelId;
  static int32_t s_speedId;
  static int32_t s_targetId;
  static int s_enumIndex;
};

// The child class: its own "Ping" handler, "level" registered again with
// its own accessors, a handler "Hop" of its own.
class ChildThing : public ParentThing {
public:
  explicit ChildThing(EntityType* type) : ParentThing(type) {}
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(ChildThing)); }

  int32_t m_childLevel = 0;
  int m_childPings = 0;
  int m_hops = 0;

  static EntityType* s_type;
  static uint32_t s_hopId;
};

EntityType* RegisterParentThing();
EntityType* RegisterChildThing();

class EntityFixture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Creates an entity of type through its factory and keeps it for teardown.
  template <typename T = Entity>
  T* Make(EntityType* type) {
    Entity* entity = type->CreateInstance(0);
    m_entities.push_back(entity);
    return static_cast<T*>(entity);
  }
  // Deletes an entity made with Make before teardown.
  void Delete(Entity* entity);

  DataTypeRegistry* m_types = nullptr;
  EntityRegistry* m_registry = nullptr;
  std::vector<Entity*> m_entities;
};
