#pragma once
// The script runtime entity tests stand on: the memory allocators, the
// property and message registries, the built-in data types, an entity
// registry and the Entity type. Defined here, not in the support library,
// so that each test program resolves them against its own script library.
#include "kernel/script/entity/entityref.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

// Sets it up and hands out the two registries it creates.
inline void OpenTestScriptRuntime(DataTypeRegistry** types, EntityRegistry** entities) {
  // Entities and tasks live in allocators of the set-up (a second set-up does nothing).
  MemoryManager::Get().SetUpAllocators(MemorySettings());
  InitPropertyRegistry();
  InitMessageRegistry();
  *types = new DataTypeRegistry();
  (*types)->CreateBuiltinDataTypes();
  *entities = new EntityRegistry();
  RegisterEntityType();
}

// Takes it down in reverse (the caller unregisters its own types first),
// clears the tables that entities and messages leave behind, and nulls both
// pointers.
inline void CloseTestScriptRuntime(DataTypeRegistry** types, EntityRegistry** entities) {
  UnregisterEntityType();
  delete *entities;
  *entities = nullptr;
  delete *types;
  *types = nullptr;
  ShutdownScriptRegistries();
  ClearEnumValueTable();
  ClearMessageHandlerTable();
  FreeEntityRefRecords();
}
