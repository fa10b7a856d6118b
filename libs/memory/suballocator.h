#pragma once
#include <atomic>
#include <cstdint>

#include "libs/memory/threadheapslot.h"
#include "platform/win32/sync.h"

class LowLevelAllocator;
class IndirectionAllocator;

// The alignment a first-fit or best-fit request is served with: at least 8, and a multiple of 8 so
// that the front split lands on a header boundary (an odd alignment such as
// 12 becomes 24, whose multiples are multiples of 12 too). False for one too
// large to be served.
inline bool NormalizeHeapAlignment(int32_t alignment, uint32_t* result) {
  int64_t a = alignment < 8 ? 8 : alignment;
  if (a % 8 != 0) {
    int64_t g = a;
    int64_t h = 8;
    while (h) {
      int64_t t = g % h;
      g = h;
      h = t;
    }
    a = a / g * 8;
  }
  if (a > 0x40000000) return false;
  *result = static_cast<uint32_t>(a);
  return true;
}

// The interface behind every allocator id. A sub-allocator manages one region
// handed to it by the memory manager (the default allocator owns no region).
// Statistics return -1 for "not available". Sizes of requests are 32-bit;
// statistics are 64-bit so that machine-wide figures fit.
class SubAllocator {
public:
  explicit SubAllocator(bool lock);
  virtual ~SubAllocator();

  // Releases every block at once.
  virtual void Reset();
  virtual void* Allocate(int32_t size, const char* file, int line) = 0;
  virtual void* AllocateAligned(int32_t size, int32_t alignment, const char* file, int line) = 0;
  virtual void Free(void* block) = 0;
  virtual void FreeAligned(void* block) = 0;
  virtual void* Reallocate(void* block, int32_t size, const char* file, int line) = 0;
  virtual int32_t GetAllocationSize(void* block) = 0;
  virtual void Init(void* base, const char* name, int32_t size);
  virtual void* GetBase();
  virtual int64_t GetTotalSize();
  virtual int64_t GetUsedBytes();
  virtual int32_t GetLiveAllocationCount();
  virtual const char* GetClassName();
  virtual int32_t GetOccupiedBlockCount();
  virtual int32_t GetFreeBlockCount();
  virtual int64_t GetLargestFreeBlock();
  virtual int64_t GetFreeBytes();
  virtual void DumpContents();
  virtual void* PlacementAllocate(void* address, int32_t size, const char* file, int line);
  virtual void* PlacementAllocateAligned(void* address, int32_t size, const char* file, int line,
                                         int32_t alignment);
  // Block walking, offered by heaps whose blocks can be moved.
  virtual void* GetFirstBlock();
  virtual void* GetNextBlock(void* header);
  virtual bool IsBlockUsed(void* header);
  virtual bool Fits(void* header, int32_t size, int32_t alignment);
  virtual void* HeaderToUser(void* header);
  virtual void* UserToHeader(void* block);
  virtual bool ResizeInPlace(void* block, int32_t size);

  int32_t GetRegionSize() const { return m_size; }
  const char* GetName() const { return m_name; }
  int GetId() const { return m_id; }
  void SetId(int id) { m_id = id; }
  LowLevelAllocator* GetLowLevelAllocator() const { return m_lowLevel; }
  void SetLowLevelAllocator(LowLevelAllocator* lowLevel) { m_lowLevel = lowLevel; }
  IndirectionAllocator* GetIndirectionAllocator() const { return m_indirection; }
  void SetIndirectionAllocator(IndirectionAllocator* indirection) { m_indirection = indirection; }
  bool GetReportFlag() const { return m_report; }
  void SetReportFlag(bool report) { m_report = report; }
  bool GetLockFlag() const { return m_lock; }
  void SetLockFlag(bool lock) { m_lock = lock; }
  // Names the heap slot (threadheapslot.h) whose thread makes most of the
  // calls: that thread then takes the lock without an atomic
  // read-modify-write or a fence (see ScopedLock), and every other thread
  // pays for a process-wide barrier instead. -1 (the default) for none; the
  // slot stays -1 where the system offers no such barrier.
  // Other threads locking often (more than 256 times, and more than once
  // per 64 locks of the owner) end the fast path for good: the slot becomes
  // -1 and everyone takes the critical section. The owner sees the end
  // before any other thread takes the section without announcing itself.
  void SetOwnerSlot(int slot);
  int GetOwnerSlot() const { return m_ownerSlot.load(std::memory_order_relaxed); }

protected:
  // How many bytes the address lies past a multiple of the alignment (which
  // is above 0). Powers of two take a mask: a division costs tens of cycles
  // and the heaps ask for every block they consider.
  static uint32_t Misalignment(const void* address, uint32_t alignment) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    if ((alignment & (alignment - 1)) == 0) return static_cast<uint32_t>(value & (alignment - 1));
    return static_cast<uint32_t>(value % alignment);
  }

  // Holds the SubAllocator's lock for a scope when its lock flag is set. The
  // lock is re-entrant. Without an owner slot it is the critical section.
  // With one, the owning thread only marks itself busy and checks that no
  // other thread is waiting (a plain store and load); another thread takes
  // the critical section, announces itself, makes every thread of the
  // process pass a full barrier (so that the owner either sees the
  // announcement or is seen busy) and waits until the owner is not busy.
  class ScopedLock {
  public:
    explicit ScopedLock(SubAllocator* owner) : m_owner(owner->m_lock ? owner : nullptr) {
      if (m_owner) m_byOwner = m_owner->Lock();
    }
    ~ScopedLock() {
      if (m_owner) m_owner->Unlock(m_byOwner);
    }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

  private:
    SubAllocator* m_owner;
    bool m_byOwner = false;
  };

  uint8_t* m_base = nullptr;
  int32_t m_size = 0;
  LowLevelAllocator* m_lowLevel = nullptr;
  const char* m_name = "";
  int m_id = 0;
  IndirectionAllocator* m_indirection = nullptr;
  bool m_report = true;
  bool m_lock = false;
  CRITICAL_SECTION m_section;

private:
  // True when the lock was taken on the owner's side. The owner's side is
  // inline: it runs on every allocation and release of a temporary heap.
  bool Lock() {
    const int slot = m_ownerSlot.load(std::memory_order_relaxed);
    if (slot < 0 || GetCurrentThreadHeapSlot() != slot) return LockAsOther(slot);
    if (m_ownerDepth++ > 0) return true;
    m_ownerBusy.store(1, std::memory_order_relaxed);
    // Only the compiler is kept from reordering here: the other side's
    // process-wide barrier orders the store before the loads.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    // The slot is read again after the busy mark: the slot read above may
    // come from before another thread ended the fast path. That thread
    // stored -1 before it withdrew its announcement, so once the
    // announcement reads as withdrawn (acquire) the end is seen too.
    if (m_otherWaiting.load(std::memory_order_acquire) != 0 ||
        m_ownerSlot.load(std::memory_order_relaxed) != slot) {
      OwnerWaitForSection();
    } else {
      ++m_ownerLocks;
    }
    return true;
  }
  void Unlock(bool byOwner) {
    if (!byOwner) {
      UnlockAsOther();
    } else if (--m_ownerDepth == 0) {
      if (m_ownerInSection) {
        OwnerLeaveSection();
      } else {
        m_ownerBusy.store(0, std::memory_order_release);
      }
    }
  }
  // The owner found another thread holding the section or about to take
  // it, or the fast path ended.
  void OwnerWaitForSection();
  void OwnerLeaveSection();
  // Any thread but the owner (slot is the owner slot read by Lock).
  bool LockAsOther(int slot);
  void UnlockAsOther();

  std::atomic<int> m_ownerSlot{-1};
  // Written by the owner only: its nesting depth, whether it holds the
  // critical section (it found another thread waiting), its lock count
  // (counted on the fast path or inside the section, where other threads
  // may read it).
  int32_t m_ownerDepth = 0;
  bool m_ownerInSection = false;
  uint32_t m_ownerLocks = 0;
  // Of the thread holding the critical section: its nesting depth, whether
  // it announced itself to the owner; and the other threads' lock count.
  int32_t m_sectionDepth = 0;
  bool m_announced = false;
  uint32_t m_otherLocks = 0;
  // Set while the owner is inside, and while another thread holds the
  // section, as the owner's fast path needs.
  std::atomic<uint32_t> m_ownerBusy{0};
  std::atomic<uint32_t> m_otherWaiting{0};
};
