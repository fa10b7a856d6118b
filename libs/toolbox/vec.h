#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

#include "libs/memory/indirectionallocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

// The engine's dynamic array. The whole bookkeeping fits in a pointer and two
// 32-bit words:
//   count word:    bits 0-23 count, bits 24-31 memory category
//   capacity word: bits 0-23 capacity, bits 24-28 allocator id,
//                  bit 29 owns storage (frees its block),
//                  bit 30 owns elements (destroys them),
//                  bit 31 an allocation failed (never cleared)
// Elements sit contiguously in insertion order. Trivially copyable element
// types are moved as bytes and grown in place through the memory manager;
// other types are copy- or move-constructed one by one.
//
// Operations that may allocate return false when the allocation fails; the
// vector then keeps its previous storage, count and capacity and sets bit 31.
//
// Storage policies (the second template argument):
//   VecDirectPtr    the data member points at the first element (default).
//   VecIndirectPtr  relocatable storage for plain element types: the data
//                   member is the address of a handle-table entry of the
//                   handle allocator attached to the vector's allocator id
//                   (ALLOCATOR_DEFRAGMENTING as a rule); the entry holds the
//                   block's current address, which the defragmenter may
//                   change between frames, so element addresses are re-read
//                   through the entry on every access and never kept. The
//                   count and capacity words are the same as above; an empty
//                   vector that never allocated holds no handle.
struct VecDirectPtr {};
struct VecIndirectPtr {};

template <typename T, typename Storage = VecDirectPtr>
class vec;

template <typename T, typename Storage>
class vec {
public:
  static constexpr int kMaxCount = 0x00FFFFFF;
  static constexpr int kDefaultCategory = 115;

  static constexpr uint32_t kCountMask = 0x00FFFFFFu;
  static constexpr uint32_t kAllocatorMask = 0x1Fu;
  static constexpr int kHighShift = 24;
  static constexpr uint32_t kOwnsStorage = 1u << 29;
  static constexpr uint32_t kOwnsElements = 1u << 30;
  static constexpr uint32_t kAllocationFailed = 1u << 31;

  // Blocks come from the memory manager, which aligns to 8 bytes.
  static_assert(alignof(T) <= 8, "vec elements must not need more than 8-byte alignment");

  vec() { ConstructDefault(); }

  vec(int category, int allocatorId) { InitEmpty(category, allocatorId); }

  // Count and capacity n, elements left uninitialised (plain types only).
  vec(int n, int category, int allocatorId) {
    static_assert(kIsPlain, "the sized constructor leaves elements uninitialised: plain types only");
    InitEmpty(category, allocatorId);
    if (n > 0 && Reserve(n)) SetCount(n);
  }

  // The copy allocates exactly the source's count from ALLOCATOR_DEFAULT,
  // whatever allocator the source uses, and keeps the source's category.
  vec(const vec& other) { CopyConstruct(other, other.GetMemoryCategory(), ALLOCATOR_DEFAULT); }

  vec(const vec& other, int category, int allocatorId) { CopyConstruct(other, category, allocatorId); }

  ~vec() { FreeStorage(); }

  vec& operator=(const vec& other) {
    Assign(other);
    return *this;
  }

  // Sets up an empty vector with category 115 on ALLOCATOR_DEFAULT. Meant for
  // raw storage: it releases nothing the vector may have held before.
  void ConstructDefault() { InitEmpty(kDefaultCategory, ALLOCATOR_DEFAULT); }

  // Uses a caller's array of n elements' room (raw storage for types with
  // constructors) until the vector outgrows it; the array is never freed by
  // the vector. Whatever the vector held before is released first. Callers
  // usually set ALLOCATOR_TEMP afterwards so growth beyond the array comes
  // from the temporary allocator.
  void InitWithLocalBuffer(void* buffer, int n, int category) {
    FreeStorage();
    m_data = static_cast<T*>(buffer);
    m_countWord = (static_cast<uint32_t>(category) & 0xFFu) << kHighShift;
    m_capacityWord = (static_cast<uint32_t>(n) & kCountMask) | kOwnsElements;
  }

  // Destroys the elements (bit 30) and frees the block (bit 29); the vector
  // is left empty with no storage. Category, allocator id and flags stay.
  void FreeStorage() {
    DestroyRange(0, Count());
    if (m_data && OwnsStorage()) FreeMem(m_data);
    m_data = nullptr;
    m_countWord &= ~kCountMask;
    m_capacityWord &= ~kCountMask;
  }

  // Copies src over the vector's contents. The new block (if the capacity is
  // too small) is allocated before anything is released, so a failed
  // allocation leaves the vector exactly as it was, with bit 31 set.
  bool Assign(const vec& src) {
    if (this == &src) return true;
    const int n = src.Count();
    if (Capacity() < n) {
      T* block = AllocateBlock(n, src.GetMemoryCategory());
      if (!block) return false;
      DestroyRange(0, Count());
      if (m_data && OwnsStorage()) FreeMem(m_data);
      m_data = block;
      m_capacityWord = (m_capacityWord & ~kCountMask) | static_cast<uint32_t>(n) | kOwnsStorage;
    } else {
      DestroyRange(0, Count());
    }
    CopyElements(m_data, src.m_data, n);
    SetCount(n);
    return true;
  }

  bool PushBack(const T& value) {
    const int n = Count();
    const T* source = &value;
    if (n == Capacity()) {
      // value may be one of our own elements, which growing would move.
      const int index = IndexOf(&value);
      if (!Grow(n + 1)) return false;
      if (index >= 0) source = m_data + index;
    }
    new (m_data + n) T(*source);
    SetCount(n + 1);
    return true;
  }

  // Moves the elements from index on up by one place and writes value at
  // index (0 <= index <= Count()).
  bool Insert(int index, const T& value) {
    const int n = Count();
    const int selfIndex = IndexOf(&value);
    if (n == Capacity() && !Grow(n + 1)) return false;
    const T* source = selfIndex >= 0 ? m_data + selfIndex : &value;
    if constexpr (kIsPlain) {
      const T copy = *source;
      std::memmove(static_cast<void*>(m_data + index + 1), m_data + index, sizeof(T) * (n - index));
      std::memcpy(static_cast<void*>(m_data + index), &copy, sizeof(T));
    } else if (index == n) {
      new (m_data + n) T(*source);
    } else {
      new (m_data + n) T(std::move(m_data[n - 1]));
      for (int i = n - 1; i > index; --i) m_data[i] = std::move(m_data[i - 1]);
      if (selfIndex >= index) ++source;  // the value moved up with the others
      m_data[index] = *source;
    }
    SetCount(n + 1);
    return true;
  }

  // When the capacity is below m: capacity = m + m/2 (capped at the 24-bit
  // limit), then reallocate.
  bool Grow(int m) {
    if (Capacity() >= m) return true;
    if (m > kMaxCount) return FailTooLarge(m);
    int64_t grown = static_cast<int64_t>(m) + m / 2;
    if (grown > kMaxCount) grown = kMaxCount;
    return Reallocate(static_cast<int>(grown));
  }

  // When the capacity is below m: capacity = m exactly, then reallocate.
  bool Reserve(int m) {
    if (Capacity() >= m) return true;
    if (m > kMaxCount) return FailTooLarge(m);
    return Reallocate(m);
  }

  // Growing reserves m exactly and value-initialises the new elements;
  // shrinking destroys the elements from m on (bit 30).
  bool Resize(int m) {
    if (m < 0) return false;
    const int n = Count();
    if (m > n) {
      if (!Reserve(m)) return false;
      for (int i = n; i < m; ++i) new (m_data + i) T();
    } else {
      DestroyRange(m, n);
    }
    SetCount(m);
    return true;
  }

  bool Resize(int m, const T& fill) {
    if (m < 0) return false;
    const int n = Count();
    if (m > n) {
      const int index = IndexOf(&fill);
      if (!Reserve(m)) return false;
      const T* source = index >= 0 ? m_data + index : &fill;
      for (int i = n; i < m; ++i) new (m_data + i) T(*source);
    } else {
      DestroyRange(m, n);
    }
    SetCount(m);
    return true;
  }

  // Destroys the element (bit 30) and moves every later one down by one
  // place; returns the position of the element that now follows.
  T* Erase(int index) {
    const int n = Count();
    if constexpr (kIsPlain) {
      std::memmove(static_cast<void*>(m_data + index), m_data + index + 1, sizeof(T) * (n - index - 1));
    } else {
      DestroyRange(index, index + 1);
      for (int i = index; i < n - 1; ++i) {
        new (m_data + i) T(std::move(m_data[i + 1]));
        m_data[i + 1].~T();
      }
    }
    SetCount(n - 1);
    return m_data + index;
  }

  // Destroys the elements (bit 30); the storage stays.
  void Clear() {
    DestroyRange(0, Count());
    SetCount(0);
  }

  T& Back() { return m_data[Count() - 1]; }
  const T& Back() const { return m_data[Count() - 1]; }

  T& operator[](int i) { return m_data[i]; }
  const T& operator[](int i) const { return m_data[i]; }

  T* begin() { return m_data; }
  T* end() { return m_data + Count(); }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + Count(); }
  T* Data() { return m_data; }
  const T* Data() const { return m_data; }

  int Count() const { return static_cast<int>(m_countWord & kCountMask); }
  int Capacity() const { return static_cast<int>(m_capacityWord & kCountMask); }
  int GetMemoryCategory() const { return static_cast<int>(m_countWord >> kHighShift); }
  int GetAllocatorId() const { return static_cast<int>((m_capacityWord >> kHighShift) & kAllocatorMask); }
  bool OwnsStorage() const { return (m_capacityWord & kOwnsStorage) != 0; }
  bool OwnsElements() const { return (m_capacityWord & kOwnsElements) != 0; }
  bool AllocationFailed() const { return (m_capacityWord & kAllocationFailed) != 0; }
  uint32_t GetCountWord() const { return m_countWord; }
  uint32_t GetCapacityWord() const { return m_capacityWord; }

  void SetAllocatorId(int allocatorId) {
    m_capacityWord = (m_capacityWord & ~(kAllocatorMask << kHighShift)) |
                     ((static_cast<uint32_t>(allocatorId) & kAllocatorMask) << kHighShift);
  }
  void SetOwnsStorage(bool owns) { SetFlag(kOwnsStorage, owns); }
  void SetOwnsElements(bool owns) { SetFlag(kOwnsElements, owns); }

private:
  static constexpr bool kIsPlain = std::is_trivially_copyable<T>::value;

  void InitEmpty(int category, int allocatorId) {
    m_data = nullptr;
    m_countWord = (static_cast<uint32_t>(category) & 0xFFu) << kHighShift;
    m_capacityWord = ((static_cast<uint32_t>(allocatorId) & kAllocatorMask) << kHighShift) | kOwnsStorage |
                     kOwnsElements;
  }

  void CopyConstruct(const vec& other, int category, int allocatorId) {
    InitEmpty(category, allocatorId);
    const int n = other.Count();
    if (n == 0) return;
    T* block = AllocateBlock(n, category);
    if (!block) return;
    m_data = block;
    m_capacityWord |= static_cast<uint32_t>(n);
    CopyElements(m_data, other.m_data, n);
    SetCount(n);
  }

  void SetCount(int n) { m_countWord = (m_countWord & ~kCountMask) | static_cast<uint32_t>(n); }

  void SetFlag(uint32_t flag, bool on) {
    if (on)
      m_capacityWord |= flag;
    else
      m_capacityWord &= ~flag;
  }

  // Index of p when it points at one of the elements, else -1.
  int IndexOf(const T* p) const {
    std::less<const T*> less;
    if (!m_data || less(p, m_data) || !less(p, m_data + Count())) return -1;
    return static_cast<int>(p - m_data);
  }

  void DestroyRange(int from, int to) {
    if constexpr (kIsPlain) return;
    if (!OwnsElements()) return;
    for (int i = from; i < to; ++i) m_data[i].~T();
  }

  static void CopyElements(T* dst, const T* src, int n) {
    if (n <= 0) return;
    if constexpr (kIsPlain) {
      std::memcpy(static_cast<void*>(dst), src, sizeof(T) * n);
    } else {
      for (int i = 0; i < n; ++i) new (dst + i) T(src[i]);
    }
  }

  // Byte size of a block of n elements, or -1 when it does not fit the
  // memory manager's signed 32-bit sizes.
  static int32_t BlockBytes(int n) {
    const int64_t bytes = static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T));
    return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
  }

  bool FailTooLarge(int64_t n) {
    m_capacityWord |= kAllocationFailed;
    FormLogLine("vec: %lld elements of %d bytes exceed the allocation limit\n", static_cast<long long>(n),
                static_cast<int>(sizeof(T)));
    return false;
  }

  // A new block of n elements from the vector's allocator; sets bit 31 on failure.
  T* AllocateBlock(int n, int category) {
    const int32_t bytes = BlockBytes(n);
    if (bytes < 0) {
      FailTooLarge(n);
      return nullptr;
    }
    T* block = static_cast<T*>(TrackedAlloc(category, "vec.inline.h", 944, GetAllocatorId(), bytes));
    if (!block) m_capacityWord |= kAllocationFailed;
    return block;
  }

  // Moves the elements into storage for newCapacity (> 0) elements. On
  // failure the old block, count and capacity stay and bit 31 is set.
  bool Reallocate(int newCapacity) {
    const int n = Count();
    T* block;
    if (kIsPlain && m_data && OwnsStorage()) {
      const int32_t bytes = BlockBytes(newCapacity);
      if (bytes < 0) return FailTooLarge(newCapacity);
      block = static_cast<T*>(TrackedRealloc(GetMemoryCategory(), "vec.inline.h", 949, m_data, bytes));
      if (!block) {
        m_capacityWord |= kAllocationFailed;
        return false;
      }
    } else {
      block = AllocateBlock(newCapacity, GetMemoryCategory());
      if (!block) return false;
      if constexpr (kIsPlain) {
        CopyElements(block, m_data, n);
      } else if (OwnsElements()) {
        for (int i = 0; i < n; ++i) {
          new (block + i) T(std::move(m_data[i]));
          m_data[i].~T();
        }
      } else {
        // Somebody else destroys the old elements: leave them intact.
        CopyElements(block, m_data, n);
      }
      if (m_data && OwnsStorage()) FreeMem(m_data);
    }
    m_data = block;
    m_capacityWord = (m_capacityWord & ~kCountMask) | static_cast<uint32_t>(newCapacity) | kOwnsStorage;
    return true;
  }

  T* m_data;
  uint32_t m_countWord;
  uint32_t m_capacityWord;
};

// Relocatable storage (see the notes at the top). Plain element types only:
// the defragmenter moves the block byte for byte.
template <typename T>
class vec<T, VecIndirectPtr> {
public:
  static constexpr int kMaxCount = 0x00FFFFFF;
  static constexpr uint32_t kCountMask = 0x00FFFFFFu;
  static constexpr uint32_t kAllocatorMask = 0x1Fu;
  static constexpr int kHighShift = 24;
  static constexpr uint32_t kOwnsStorage = 1u << 29;
  static constexpr uint32_t kOwnsElements = 1u << 30;
  static constexpr uint32_t kAllocationFailed = 1u << 31;

  static_assert(std::is_trivially_copyable<T>::value, "relocatable vec elements are moved as bytes");
  static_assert(alignof(T) <= 8, "vec elements must not need more than 8-byte alignment");

  vec(int category, int allocatorId) {
    m_entry = nullptr;
    m_countWord = (static_cast<uint32_t>(category) & 0xFFu) << kHighShift;
    m_capacityWord = ((static_cast<uint32_t>(allocatorId) & kAllocatorMask) << kHighShift) | kOwnsStorage |
                     kOwnsElements;
  }
  ~vec() { FreeStorage(); }

  vec(const vec&) = delete;
  vec& operator=(const vec&) = delete;

  // Frees the handle (owned storage); the vector is left empty without one.
  void FreeStorage() {
    if (m_entry && OwnsStorage()) {
      if (IndirectionAllocator* allocator = FindEntryAllocator()) allocator->FreeHandle(allocator->GetHandle(m_entry));
    }
    m_entry = nullptr;
    m_countWord &= ~kCountMask;
    m_capacityWord &= ~kCountMask;
  }

  // The current block address, re-read through the handle entry; null
  // without storage.
  T* Data() const { return m_entry ? static_cast<T*>(m_entry->GetAddress()) : nullptr; }
  T& operator[](int i) const { return Data()[i]; }

  // When the capacity is below m: capacity = m exactly. The block is
  // reallocated only when it is smaller than m elements.
  bool Reserve(int m) {
    if (Capacity() >= m) return true;
    if (BlockHolds(m)) return SetCapacityWord(m);
    return SetCapacity(m);
  }
  // As Reserve, but a block too small for m elements is reallocated with
  // room for m + m/2 (capped at the 24-bit limit) while the capacity becomes
  // m: a run of exact reserves one element apart reallocates only when the
  // block is full, a logarithmic number of times.
  bool ReserveInGrowingBlock(int m) {
    if (Capacity() >= m) return true;
    if (BlockHolds(m)) return SetCapacityWord(m);
    if (m > kMaxCount) return FailTooLarge(m);
    const int64_t grown = static_cast<int64_t>(m) + m / 2;
    if (!SetCapacity(grown > kMaxCount ? kMaxCount : static_cast<int>(grown)) && !SetCapacity(m)) return false;
    return SetCapacityWord(m);
  }
  // When the capacity is below m: capacity = m + m/2 (capped at the 24-bit limit).
  bool Grow(int m) {
    if (Capacity() >= m) return true;
    if (m > kMaxCount) return FailTooLarge(m);
    int64_t grown = static_cast<int64_t>(m) + m / 2;
    if (grown > kMaxCount) grown = kMaxCount;
    return SetCapacity(static_cast<int>(grown));
  }
  // Capacity = count and a block of exactly that size; the handle is
  // released when the count is 0.
  bool ShrinkToFit() {
    const int64_t bytes = BlockBytes();
    const bool fits = Capacity() == Count() && (bytes == 0 || bytes == static_cast<int64_t>(Count()) * static_cast<int64_t>(sizeof(T)));
    return fits ? true : SetCapacity(Count());
  }

  // Growing reserves m exactly and zero-fills the new elements.
  bool Resize(int m) {
    if (m < 0) return false;
    const int n = Count();
    if (m > n) {
      if (!Reserve(m)) return false;
      std::memset(static_cast<void*>(Data() + n), 0, sizeof(T) * static_cast<size_t>(m - n));
    }
    SetCount(m);
    return true;
  }
  // Appends count elements copied from values when the block already holds
  // them (the capacity grows to the new count exactly); false, and nothing
  // changes, when the block must grow first.
  bool AppendWithinBlock(const T* values, int count) {
    const int n = Count();
    const int m = n + count;
    if (m > Capacity()) {
      if (m > kMaxCount || !BlockHolds(m)) return false;
      SetCapacityWord(m);
    }
    T* data = Data() + n;
    if (count == 1) {
      *data = *values;
    } else {
      for (int i = 0; i < count; ++i) data[i] = values[i];
    }
    SetCount(m);
    return true;
  }
  // AppendWithinBlock of one element, the commonest append: the same
  // checks, in the fewest steps. Each word is read once into a register and
  // written once; the entry is read once for its size and address.
  bool AppendOneWithinBlock(const T& value) {
    const uint32_t countWord = m_countWord;
    const uint32_t capacityWord = m_capacityWord;
    const uint32_t n = countWord & kCountMask;
    IndirectionEntry* entry = m_entry;
    if (n >= (capacityWord & kCountMask)) {
      // The capacity is the count (it is never below it): it grows by one
      // when the owned block behind the handle holds one more element.
      // Lists built by appends are always here: their capacity is exact.
      if (!entry || (capacityWord & kOwnsStorage) == 0 || n >= static_cast<uint32_t>(kMaxCount) ||
          static_cast<int64_t>(n + 1) * static_cast<int64_t>(sizeof(T)) > static_cast<int64_t>(entry->GetSize())) {
        return false;
      }
      m_capacityWord = capacityWord + 1;
    }
    // A capacity above the count means there is an entry.
    static_cast<T*>(entry->GetAddress())[n] = value;
    m_countWord = countWord + 1;
    return true;
  }
  // Sets the count to m within the capacity (Count() <= m <= Capacity())
  // without writing the new elements: the caller fills them at once. False,
  // and nothing changes, outside those bounds.
  bool ExtendWithinCapacity(int m) {
    if (m < Count() || m > Capacity()) return false;
    SetCount(m);
    return true;
  }
  // Opens a gap of count zeroed elements at index (0 <= index <= Count()),
  // growing by half when the capacity is too small.
  bool InsertGap(int index, int count) {
    const int n = Count();
    if (index < 0 || index > n || count < 0) return false;
    if (static_cast<int64_t>(n) + count > kMaxCount) return FailTooLarge(static_cast<int64_t>(n) + count);
    if (!Grow(n + count)) return false;
    T* data = Data();
    if (!data) return count == 0;
    std::memmove(static_cast<void*>(data + index + count), data + index, sizeof(T) * static_cast<size_t>(n - index));
    std::memset(static_cast<void*>(data + index), 0, sizeof(T) * static_cast<size_t>(count));
    SetCount(n + count);
    return true;
  }
  // Removes count elements from index on; the later ones move down.
  void EraseRange(int index, int count) {
    const int n = Count();
    if (index < 0 || count <= 0 || index > n - count) return;
    T* data = Data();
    std::memmove(static_cast<void*>(data + index), data + index + count,
                 sizeof(T) * static_cast<size_t>(n - index - count));
    SetCount(n - count);
  }
  // Count 0; the storage stays.
  void Clear() { SetCount(0); }

  int Count() const { return static_cast<int>(m_countWord & kCountMask); }
  int Capacity() const { return static_cast<int>(m_capacityWord & kCountMask); }
  int GetMemoryCategory() const { return static_cast<int>(m_countWord >> kHighShift); }
  int GetAllocatorId() const { return static_cast<int>((m_capacityWord >> kHighShift) & kAllocatorMask); }
  bool OwnsStorage() const { return (m_capacityWord & kOwnsStorage) != 0; }
  bool AllocationFailed() const { return (m_capacityWord & kAllocationFailed) != 0; }
  uint32_t GetCountWord() const { return m_countWord; }
  uint32_t GetCapacityWord() const { return m_capacityWord; }
  // The handle-table entry of the storage, null when there is none.
  IndirectionEntry* GetEntry() const { return m_entry; }

private:
  void SetCount(int n) { m_countWord = (m_countWord & ~kCountMask) | static_cast<uint32_t>(n); }
  bool SetCapacityWord(int n) {
    m_capacityWord = (m_capacityWord & ~kCountMask) | static_cast<uint32_t>(n);
    return true;
  }
  // The bytes of the owned block behind the handle (0 without one).
  int64_t BlockBytes() const { return m_entry && OwnsStorage() ? m_entry->GetSize() : 0; }
  bool BlockHolds(int m) const { return static_cast<int64_t>(m) * static_cast<int64_t>(sizeof(T)) <= BlockBytes(); }

  IndirectionAllocator* FindEntryAllocator() const {
    return MemoryManager::Get().FindIndirectionAllocator(m_entry);
  }

  bool Fail() {
    m_capacityWord |= kAllocationFailed;
    return false;
  }
  bool FailTooLarge(int64_t n) {
    FormLogLine("vec: %lld relocatable elements of %d bytes exceed the allocation limit\n", static_cast<long long>(n),
                static_cast<int>(sizeof(T)));
    return Fail();
  }

  // Gives the storage room for exactly capacity elements (count stays
  // below it). The first allocation takes a new raw-copy handle from the
  // handle allocator of the vector's allocator id; owned storage is
  // reallocated through the allocator whose table holds the entry (which
  // may hand back another handle). On failure nothing changes but bit 31.
  bool SetCapacity(int capacity) {
    if (capacity < Count()) capacity = Count();
    if (capacity > kMaxCount) return FailTooLarge(capacity);
    const int64_t bytes64 = static_cast<int64_t>(capacity) * static_cast<int64_t>(sizeof(T));
    if (bytes64 > INT32_MAX) return FailTooLarge(capacity);
    const int32_t bytes = static_cast<int32_t>(bytes64);
    if (capacity == 0) {
      FreeStorage();
      return true;
    }
    if (!m_entry || !OwnsStorage()) {
      IndirectionAllocator* allocator = MemoryManager::Get().GetIndirectionAllocator(GetAllocatorId());
      if (!allocator) {
        FormLogLine("vec: allocator %d has no handle table for relocatable storage\n", GetAllocatorId());
        return Fail();
      }
      const uint32_t handle = allocator->AllocateHandle(bytes, GetMemoryCategory(), "vec.inline.h", 944, 0, true);
      if (handle == 0) return Fail();
      IndirectionEntry* entry = allocator->GetEntry(handle);
      if (m_entry && Count() > 0) {
        std::memcpy(entry->GetAddress(), Data(), sizeof(T) * static_cast<size_t>(Count()));
      }
      m_entry = entry;
    } else {
      IndirectionAllocator* allocator = FindEntryAllocator();
      if (!allocator) return Fail();
      const uint32_t handle =
          allocator->ReallocateHandle(allocator->GetHandle(m_entry), GetMemoryCategory(), "vec.inline.h", 949, bytes);
      if (handle == 0) return Fail();
      m_entry = allocator->GetEntry(handle);
    }
    m_capacityWord = (m_capacityWord & ~kCountMask) | static_cast<uint32_t>(capacity) | kOwnsStorage;
    return true;
  }

  IndirectionEntry* m_entry;
  uint32_t m_countWord;
  uint32_t m_capacityWord;
};
