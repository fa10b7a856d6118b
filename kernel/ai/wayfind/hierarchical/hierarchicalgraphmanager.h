#pragma once
// Nav::CHierarchicalGraphManager: the world service ("CHierarchicalGraphManager")
// that owns an AI world's hierarchical graph databases, one context per
// configured "Database", drives their loading and streaming once per world
// update, keeps named pools of traversal instances for the path finders,
// and owns the process-wide default search context.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/entities/service.h"

namespace Nav {

class CData;
class CHierarchicalGraphManagerContext;
class CHierarchicalGraphTraversal;

class CHierarchicalGraphManager : public CWorldService {
public:
  static constexpr uint32_t kDefaultSearchContextSize = 3088;

  // A named pool of idle traversal instances.
  class TraversalData : public CObject {
  public:
    TraversalData(const char* name, uint32_t instanceCount);
    ~TraversalData() override;

    char* name;
    CVarList<CHierarchicalGraphTraversal*> idle;
  };

  static CWorldService* Create();
  CHierarchicalGraphManager();
  ~CHierarchicalGraphManager() override;

  // ReadParam on every child but "Class"; then every context starts (its
  // result does not change the answer).
  bool Init(CData* node) override;
  bool ReadParam(CData* child) override;
  void Update() override;
  const CWorldServiceClass* GetClass() const override;

  // Without regard to case; null for none.
  CHierarchicalGraphManagerContext* GetContext(const char* name) const;
  uint32_t GetContextCount() const { return m_contextCount; }
  CHierarchicalGraphManagerContext* GetContextAt(uint32_t i) const {
    return i < m_contextCount ? m_contexts[i] : nullptr;
  }
  // Without regard to case; -1 for none or a null name.
  int32_t FindTraversalData(const char* name) const;
  // The first idle instance of that pool, or null.
  CHierarchicalGraphTraversal* AcquireTraversal(int32_t index);
  // Back at the end of the pool the traversal carries; nothing for an
  // index out of range.
  void ReleaseTraversal(CHierarchicalGraphTraversal* traversal);
  uint32_t GetTraversalDataCount() const { return m_traversalCount; }
  // Idle instances of a pool, 0 out of range.
  uint32_t GetIdleCount(int32_t index) const;
  CWorldService* GetPathObjectManager() const { return m_pathObjectManager; }

  // The process-wide default search context: u32 size, i32 state, u32
  // cursor, u32 candidate count, then (size - 16) / 4 node words.
  static uint8_t* GetDefaultSearchContext();
  static uint32_t GetDefaultSearchContextSize();

private:
  CHierarchicalGraphManager(const CHierarchicalGraphManager&) = delete;
  CHierarchicalGraphManager& operator=(const CHierarchicalGraphManager&) = delete;

  bool ReadDatabases(CData* node);
  bool ReadTraversal(CData* node);
  bool AppendContext(CHierarchicalGraphManagerContext* context);
  bool AppendTraversalData(TraversalData* data);
  static bool AllocateDefaultSearchContext(uint32_t size);

  CHierarchicalGraphManagerContext** m_contexts;
  uint32_t m_contextCount;
  uint32_t m_contextCapacity;
  TraversalData** m_traversals;
  uint32_t m_traversalCapacity;
  uint32_t m_traversalCount;
  CWorldService* m_pathObjectManager;
};

}  // namespace Nav
