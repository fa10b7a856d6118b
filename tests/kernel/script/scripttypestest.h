#pragma once
// Shared set-up of the list, dict and struct type tests: the process-wide
// memory manager gets its allocators once (small regions), so list cells
// and struct blocks live behind real handles of the defragmenting heap;
// each test gets a fresh data-type registry with the built-in types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/script/interface/datatyperegistry.h"
#include "libs/memory/defragmentingallocator.h"
#include "libs/memory/memorymanager.h"

inline void SetUpScriptMemory() {
  MemorySettings settings;
  settings.moviePlayerBlock = 0;
  settings.physicalBlock = 0;
  settings.physXBlockNormal = 0;
  settings.physXBlockLarge = 0;
  settings.physXBlockCloth = 0;
  settings.wayfindBlock = 0;
  settings.sceneNodeBlock = 0;
  settings.assetBlock = 0;
  settings.defragmentingBlock = 2 * 1024 * 1024;
  settings.listTypeStructPoolSize = 8192;
  MemoryManager::Get().SetUpAllocators(settings);  // once per process
}

inline DefragmentingAllocator* GetDefragmenter() {
  return static_cast<DefragmentingAllocator*>(MemoryManager::Get().GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING));
}

class ScriptTypesTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetUpScriptMemory();
    ASSERT_NE(GetDefragmenter(), nullptr);
    m_registry.CreateBuiltinDataTypes();
  }

  DataType* Resolve(const char* name) {
    DataType* type = m_registry.ResolveDataType(name);
    EXPECT_NE(type, nullptr) << name;
    return type;
  }

  // FindOperator with outputs primed to values no lookup gives.
  struct Found {
    int32_t index;
    const DataType* result;
    int32_t flag;
  };
  static Found Find(const DataType* type, const char* signature) {
    Found found = {-2, nullptr, -5};
    type->FindOperator(signature, &found.index, &found.result, &found.flag);
    return found;
  }
  // Runs the operator of signature on frame; fails the test when there is none.
  static void Run(const DataType* type, const char* signature, std::vector<ValueCell>& frame) {
    const Found found = Find(type, signature);
    ASSERT_GE(found.index, 0) << signature;
    type->ExecuteOperator(found.index, frame.data());
  }

  static std::string Text(const DataType* type, const ValueCell* value, int flags = 0) {
    Str out;
    type->ToText(out, value, flags, false);
    return out.CStr();
  }

  DataTypeRegistry m_registry;
};
