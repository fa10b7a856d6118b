#pragma once
// Entity infos: one perceived fact about the entities of one profile (the
// distance between two entities, whether one sees the other, the nearest
// enemy ...), kept per entity (COneEntityInfo) or per pair of entities
// (CTwoEntityInfo).
//
// An info in immediate mode stores nothing: every query computes. Any other
// info stores one value per entity slot of its owner profile (or per pair:
// owner slot x the summed MaxCount of its ComputeWith profiles), each with
// the id of the manager's date ring that was current when it was computed,
// bitsPerDateId bits wide; neverId marks a value that was never computed
// or has expired. The manager's budgeted rotation calls Update to recompute
// values older than validTime and Sweep to expire values older than
// unsafeTime or the manager's dateUpdatePeriod.
//
// Status of a query: 2 valid (younger than validTime, or just computed), 1
// unsafe (younger than unsafeTime), 0 outdated, unavailable or failed.
// Level: 0 asks nothing, 1 accepts an unsafe value, 2 needs a valid one.
// Mode: 0 reads the store only, 1 computes while the frame budget lasts,
// 2 computes whatever the cost.
#include <cstdint>

#include "kernel/ai/wayfind/containers/array.h"
#include "kernel/ai/wayfind/containers/bitarray.h"
#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CData;
class CEntity;
class CEntityInfoFilter;
class CEntityInfoManager;
class CEntityProfile;
class CVertex;

typedef CVarList<CEntity*>::CCell CProfileCell;

class CEntityInfo : public CObject {
public:
  enum { kStatusOutdated = 0, kStatusUnsafe = 1, kStatusValid = 2 };
  static const float kDefaultCostEstimate;

  // Walks the entities of the owner's searchIn profiles in order, each
  // list from head to tail, passing over null and empty profiles. One
  // exploration per info: it belongs to one key (a value index, or -1 for
  // a query that stores nothing) and goes on across calls as long as the
  // same key is computed.
  class CExploredEntitiesIterator : public CObject {
  public:
    CExploredEntitiesIterator()
        : m_owner(nullptr), m_key(-1), m_profileIndex(-1), m_cell(nullptr), m_justStarted(false) {}

    // Nothing when the same owner and key are under way; else begins.
    void Reset(CEntityInfo* owner, int32_t key);
    void Begin();
    void Next();
    // Null without owner or once finished.
    CEntity* GetEntity() const;
    bool IsActive() const { return m_profileIndex != -1; }
    bool IsJustStarted() const { return m_justStarted; }
    int32_t GetKey() const { return m_key; }

  private:
    // The first non-empty searchIn profile from index on: its index and
    // head; -1 when none.
    void EnterProfileFrom(uint32_t index);

    CEntityInfo* m_owner;
    int32_t m_key;
    int32_t m_profileIndex;
    CProfileCell* m_cell;
    bool m_justStarted;
  };

  CEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile);
  ~CEntityInfo() override;

  virtual bool Init(CData* definition, CData* reference);
  virtual bool ReadParam(CData* child);
  virtual const CEntityInfoClass* GetClass() const = 0;
  // Every date id back to neverId (stored infos).
  virtual void Reset() {}
  // At most steps steps (counted down); true when a full pass completed.
  virtual bool Update(uint32_t& steps) = 0;
  virtual bool Sweep(uint32_t& steps) = 0;
  // Sizes the store for the owner's maxCount; the number of values.
  virtual uint32_t Allocate(int32_t maxCount) = 0;
  virtual uint32_t GetValueCount() const = 0;
  virtual void Invalidate(CEntity* entity) { (void)entity; }
  virtual void OnEntityAdded(CEntity* entity) { (void)entity; }
  virtual void OnEntityRemoved(CEntity* entity) { (void)entity; }

  void ResetExploration(CEntityInfo* owner, int32_t key) { m_exploration.Reset(owner, key); }
  CExploredEntitiesIterator& GetExploration() { return m_exploration; }

  CEntityInfoManager* GetManager() const { return m_manager; }
  CEntityProfile* GetProfile() const { return m_profile; }
  const char* GetName() const { return m_name; }
  float GetValidTime() const { return m_validTime; }
  float GetUnsafeTime() const { return m_unsafeTime; }
  bool IsImmediate() const { return m_immediateMode; }
  float GetCostEstimate() const { return m_costEstimate; }
  int32_t GetComputationCount() const { return m_computationCount; }
  void ResetComputationCount() { m_computationCount = 0; }
  const CArray<CEntityProfile*>& GetSearchIn() const { return m_searchIn; }
  const CVarList<CEntityInfoFilter*>* GetFilters() const { return m_filters; }

protected:
  // The filters' verdicts (none when no filter says so).
  bool FiltersExcludeAll();
  bool FiltersExcludeEntity(CEntity* entity);
  bool FiltersExcludePair(CEntity* a, CEntity* b);
  // The owner profile's entity list (null without profile).
  const CVarList<CEntity*>* GetOwnerList() const;
  // The entity's cell position in the owner profile, or -1 when it is not
  // registered there.
  int32_t GetOwnerSlot(const CEntity* entity) const;
  // The time manager's currentDate (0 without world).
  static float GetNow();
  // The time manager's frame-budget check: true when the frame is over.
  static bool FrameIsOverBudget();

  CEntityInfoManager* m_manager;
  CEntityProfile* m_profile;
  char* m_name;
  CExploredEntitiesIterator m_exploration;
  CArray<CEntityProfile*> m_searchIn;
  float m_validTime;
  float m_unsafeTime;
  bool m_immediateMode;
  float m_costEstimate;
  int32_t m_computationCount;
  CVarList<CEntityInfoFilter*>* m_filters;

private:
  CEntityInfo(const CEntityInfo&) = delete;
  CEntityInfo& operator=(const CEntityInfo&) = delete;
};

// The values of a store: by value, or truth values one bit each.
template <class T>
class CEntityInfoValues {
public:
  bool Resize(uint32_t n) { return m_values.Resize(n, 0); }
  T Get(uint32_t i) const { return m_values[i]; }
  void Set(uint32_t i, const T& value) { m_values[i] = value; }

private:
  CArray<T> m_values;
};

template <>
class CEntityInfoValues<unsigned char> {
public:
  bool Resize(uint32_t n) {
    if (!m_bytes.Resize((n + 7) / 8, 0)) return false;
    for (uint32_t i = 0; i < m_bytes.GetCount(); ++i) m_bytes[i] = 0;
    return true;
  }
  unsigned char Get(uint32_t i) const { return (m_bytes[i / 8] >> (i % 8)) & 1u; }
  void Set(uint32_t i, unsigned char value) {
    const unsigned char mask = static_cast<unsigned char>(1u << (i % 8));
    if (value) m_bytes[i / 8] |= mask;
    else m_bytes[i / 8] &= static_cast<unsigned char>(~mask);
  }

private:
  CArray<unsigned char> m_bytes;
};

// Stored values with their date ids; N = 1 per entity, N = 2 per pair.
template <class T, int N>
class CConcreteEntityInfo : public CEntityInfo {
public:
  CConcreteEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile);
  ~CConcreteEntityInfo() override;

  void Reset() override;

  uint32_t GetStoredCount() const { return m_storedCount; }
  // The date id of a value (neverId beyond the store).
  uint32_t GetDateId(uint32_t index) const;
  T GetStoredValue(uint32_t index) const { return m_values.Get(index); }
  // now - date of the value; the largest float for neverId.
  float GetAge(uint32_t index) const;

protected:
  // The stored value at index with the status its age gives, computed
  // first when level and mode ask for it.
  int32_t ReadStored(uint32_t index, T& value, int32_t level, int32_t mode);
  virtual bool ComputeStored(uint32_t index, bool& done) = 0;
  bool ResizeStore(uint32_t count);
  void Store(uint32_t index, const T& value);
  void Expire(uint32_t index);
  bool IsNever(uint32_t id) const;

  CEntityInfoValues<T> m_values;
  CBitArray* m_dateIds;
  uint32_t m_storedCount;
};

// One value per entity of the owner profile.
template <class T>
class COneEntityInfo : public CConcreteEntityInfo<T, 1> {
public:
  typedef CConcreteEntityInfo<T, 1> Base;

  COneEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)
      : Base(name, manager, profile), m_updateCursor(nullptr), m_sweepCursor(nullptr) {}

  bool Update(uint32_t& steps) override;
  bool Sweep(uint32_t& steps) override;
  uint32_t Allocate(int32_t maxCount) override;
  uint32_t GetValueCount() const override;
  void Invalidate(CEntity* entity) override;
  void OnEntityAdded(CEntity* entity) override { Invalidate(entity); }
  void OnEntityRemoved(CEntity* entity) override;

  int32_t QueryValue(CEntity* entity, T& value, int32_t level, int32_t mode);
  // Stores the value at the entity's slot in its own profile with the
  // current date id, when that slot has a value.
  void StoreValue(CEntity* entity, const T& value);
  // The measurement itself; done false asks to be called again.
  virtual bool Compute(CEntity* entity, T& value, bool& done) = 0;

protected:
  bool ComputeStored(uint32_t index, bool& done) override;

  CProfileCell* m_updateCursor;
  CProfileCell* m_sweepCursor;
};

// One value per pair (owner entity A, entity B of a ComputeWith profile).
// index(A, B) = slot(A) x rowWidth + offset(B's profile) + slot(B), the
// offset being the summed MaxCount of the ComputeWith profiles before the
// first occurrence of B's profile.
template <class T>
class CTwoEntityInfo : public CConcreteEntityInfo<T, 2> {
public:
  typedef CConcreteEntityInfo<T, 2> Base;

  struct CPairIterator {
    CPairIterator() : a(nullptr), profileIndex(0), offset(0), rowBase(0), b(nullptr), finished(true), pairIndex(-1) {}
    CProfileCell* a;
    uint32_t profileIndex;
    int64_t offset;
    int64_t rowBase;
    CProfileCell* b;
    bool finished;
    int32_t pairIndex;
  };

  CTwoEntityInfo(const char* name, CEntityInfoManager* manager, CEntityProfile* profile)
      : Base(name, manager, profile), m_rowWidth(0) {}

  bool ReadParam(CData* child) override;
  bool Update(uint32_t& steps) override;
  bool Sweep(uint32_t& steps) override;
  uint32_t Allocate(int32_t maxCount) override;
  uint32_t GetValueCount() const override;
  void Invalidate(CEntity* entity) override;
  void OnEntityAdded(CEntity* entity) override { Invalidate(entity); }
  void OnEntityRemoved(CEntity* entity) override;

  int32_t QueryValue(CEntity* a, CEntity* b, T& value, int32_t level, int32_t mode);
  // The value index of the pair, or -1 when the pair is not covered.
  int32_t GetPairIndex(const CEntity* a, const CEntity* b) const;
  virtual bool Compute(CEntity* a, CEntity* b, T& value, bool& done) = 0;

  int32_t GetRowWidth() const { return m_rowWidth; }
  const CArray<CEntityProfile*>& GetComputeWith() const { return m_computeWith; }

  void BeginPairs(CPairIterator& it) const;
  void NextPair(CPairIterator& it) const;
  void NextRow(CPairIterator& it) const;

protected:
  bool ComputeStored(uint32_t index, bool& done) override;

private:
  // The first ComputeWith entry at or after it.profileIndex (its first
  // occurrence, with entities) for B; finished when none.
  void EnterComputeWith(CPairIterator& it) const;
  // ComputeWith position i is the first occurrence of its profile.
  bool IsFirstOccurrence(uint32_t i) const;
  int64_t OffsetOf(uint32_t i) const;
  int64_t RowBaseOf(CProfileCell* a) const;
  void SetPairIndex(CPairIterator& it) const;

  CArray<CEntityProfile*> m_computeWith;
  int32_t m_rowWidth;
  CPairIterator m_updatePairs;
  CPairIterator m_sweepPairs;
};

}  // namespace Nav
