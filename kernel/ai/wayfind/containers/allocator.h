#pragma once
// The middleware's allocators. Each allocator may hold child allocators
// (pools whose block it serves); an allocator that cannot serve a request
// hands it to its parent.
//
//   CBaseAllocator       owner, child list; Free, FindOwner, AddChild, RemoveChild
//   CAllocator           parent; Allocate, AllocateForChild, AllocateLocal, FreeLocal
//   CBasicAllocator      the host's allocate and free callbacks
//   CPoolBasedAllocator  one block served by bumping an offset; nothing is
//                        given back before the pool goes
//
// Free answers which allocator the block belongs to: a pool keeps its
// blocks (the answer is the pool); the basic allocator gives a block that
// no child pool owns back to the host.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CAllocator;

class CBaseAllocator : public CObject {
public:
  // No child list for capacity 0.
  explicit CBaseAllocator(uint32_t childCapacity);
  ~CBaseAllocator() override;

  virtual CBaseAllocator* Free(void* block) = 0;
  // The first child, in list order, whose Free claims the block; null when
  // none does.
  virtual CBaseAllocator* FindOwner(void* block);
  // False when the list is full or missing.
  virtual bool AddChild(CBaseAllocator* child);
  // False when the allocator is not a child.
  virtual bool RemoveChild(CBaseAllocator* child);

  CAllocator* GetOwner() const { return m_owner; }
  void SetOwner(CAllocator* owner) { m_owner = owner; }
  const CVarList<CBaseAllocator*>* GetChildren() const { return m_children; }

protected:
  // Deletes the child list and makes one of the new capacity.
  void ReplaceChildList(uint32_t childCapacity);

  CAllocator* m_owner;
  CVarList<CBaseAllocator*>* m_children;
};

class CAllocator : public CBaseAllocator {
public:
  CAllocator(CAllocator* parent, uint32_t childCapacity);

  // This allocator, then its parents; the one that served, or null (block
  // null) when none could.
  virtual CAllocator* Allocate(uint32_t size, void*& block);
  // A block for a child pool from the first allocator up the parent chain
  // that has one; that allocator becomes the child's owner and holds it as
  // a child. Null when none has one.
  virtual void* AllocateForChild(uint32_t size, CBaseAllocator* child);
  virtual void* AllocateLocal(uint32_t size) = 0;
  virtual void FreeLocal(void* block) = 0;

  CAllocator* GetParent() const { return m_parent; }

protected:
  CAllocator* m_parent;
};

class CBasicAllocator : public CAllocator {
public:
  typedef void* (*AllocateCallback)(uint32_t size);
  typedef void (*FreeCallback)(void* block);

  CBasicAllocator(uint32_t childCapacity, AllocateCallback allocate, FreeCallback free);

  // Deletes the child list (while the old callbacks still serve it), then
  // stores the callbacks and makes a new list.
  void Init(uint32_t childCapacity, AllocateCallback allocate, FreeCallback free);

  CBaseAllocator* Free(void* block) override;
  void* AllocateLocal(uint32_t size) override;
  void FreeLocal(void* block) override;

private:
  AllocateCallback m_allocate;
  FreeCallback m_free;
};

class CPoolBasedAllocator : public CAllocator {
public:
  // Takes a block of size (raised to the alignment) from the parent chain;
  // without one the pool has size 0 and refuses everything.
  CPoolBasedAllocator(uint32_t size, CAllocator* parent, uint32_t childCapacity);
  // Serves the caller's block; registers with the parent as its child.
  CPoolBasedAllocator(void* block, uint32_t size, CAllocator* parent, uint32_t childCapacity);
  // Gives the block back to its owner and leaves the allocator holding it.
  ~CPoolBasedAllocator() override;

  // Null outside the block; otherwise the child that claims it, or this.
  CBaseAllocator* Free(void* block) override;
  void* AllocateLocal(uint32_t size) override;
  void FreeLocal(void*) override {}

  void* GetBase() const { return m_base; }
  uint32_t GetSize() const { return m_size; }
  uint32_t GetUsed() const { return m_used; }

private:
  char* m_base;
  uint32_t m_size;
  uint32_t m_used;
};

}  // namespace Nav
