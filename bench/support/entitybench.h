#pragma once
// How a benchmark of engine objects starts: the engine's allocators, the
// property, message, data-type and entity registries, and the base entity
// type.
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

struct BenchEntityRegistries {
  DataTypeRegistry* types;
  EntityRegistry* entities;
};

inline BenchEntityRegistries StartBenchEntityRegistries() {
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  InitPropertyRegistry();
  InitMessageRegistry();
  BenchEntityRegistries registries;
  registries.types = new DataTypeRegistry();
  registries.types->CreateBuiltinDataTypes();
  registries.entities = new EntityRegistry();
  RegisterEntityType();
  return registries;
}
