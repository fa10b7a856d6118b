// The graph context's configuration, its start and the loading of the
// database's header, sector table and path-object section.
#include "kernel/ai/wayfind/hierarchical/graphcontext.h"

#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobjectmanager.h"

#include <cstring>
#include <new>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/navmesh/aimesh.h"
#include "kernel/ai/wayfind/navmesh/meshsplitter.h"
#include "kernel/ai/wayfind/navmesh/multimeshes.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

namespace {

using namespace GraphDatabase;

// A null name is copied as an empty string, so a null result means only that the allocation
// failed. The caller owns the copy; the destructor gives it back with Free.
char* CopyContextName(const char* name) {
  const uint32_t length = name ? static_cast<uint32_t>(std::strlen(name)) : 0;
  char* copy = static_cast<char*>(Allocate(length + 1));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, name, length);
  copy[length] = '\0';
  return copy;
}

// A text key into a fixed buffer: refused when it does not fit.
bool ReadContextText(const char* value, char* buffer, uint32_t capacity) {
  if (!value) return false;
  const size_t length = std::strlen(value);
  // The terminator needs a byte too, so m_path takes at most 127 characters and m_meshSplitter
  // 255. A refused value leaves the buffer as it was.
  if (length >= capacity) return false;
  std::memcpy(buffer, value, length + 1);
  return true;
}

// Only a null value is refused here. Limits are checked where the numbers become sizes: in Init,
// CreatePools and CreateMeshes.
bool ReadContextInteger(const char* value, uint32_t* out) {
  if (!value) return false;
  *out = static_cast<uint32_t>(ParseInteger(value));
  return true;
}

}  // namespace

// Allocates nothing but the name. The defaults stand until ReadParam replaces them, and Init is
// the first to act on them, so parameters must be read before Init.
CHierarchicalGraphManagerContext::CHierarchicalGraphManagerContext(CHierarchicalGraphManager* manager,
                                                                   const char* name)
    : m_manager(manager), m_name(CopyContextName(name)), m_path{}, m_manual(false), m_loadAtInitTime(false),
      m_maxGraphHandles(128), m_abstractSlotsCount(16), m_abstractSlotSizeKb(64), m_concreteSlotsCount(16),
      m_concreteSlotSizeKb(64), m_externalSlotMemory(false), m_endiannessSwap(false), m_handleAiMeshes(false),
      m_maxAiMeshSizeKb(32), m_maxAiMeshSizeReuseKb(0), m_allowUnstreamedDataReuse(false), m_meshSplitter{},
      m_state(kNotInitialised), m_stream(nullptr), m_loadDone(0), m_loadQueued(false), m_header{}, m_records(nullptr), m_recordCount(0),
      m_failed(nullptr), m_failedCount(0), m_duplicates(nullptr), m_dataStart(0), m_profile{1.0f, 0, 0, nullptr, nullptr, nullptr}, m_abstract(nullptr),
      m_concrete(nullptr), m_handles(nullptr), m_sequence(0xFFFFFFFFu), m_grouping(false), m_groupHead(nullptr),
      m_linking(nullptr), m_concreteCursor(0), m_concreteVisited(0), m_abstractCursor(0), m_abstractVisited(0),
      m_unloading(nullptr), m_linkedThisUpdate(false), m_idleUpdates(0), m_idleRelease(true), m_recursion(0),
      m_maxRecursion(0), m_updateStart(0.0f), m_updateDuration(0.0f), m_worked(false), m_searchNodeCanGoTask(-1),
      m_mainUpdateTask(-1), m_fixUps(nullptr), m_fixUpCount(0), m_referencePositions(nullptr),
      m_referencePositionCount(0), m_added{nullptr, 0, 0}, m_removed{nullptr, 0, 0}, m_meshes(nullptr),
      m_parseBuffers(nullptr), m_copyBuffers(nullptr), m_meshCount(0), m_wrapper(nullptr) {}

CHierarchicalGraphManagerContext::~CHierarchicalGraphManagerContext() {
  // A read still in flight writes into our buffers.
  AwaitQueuedReads();
  if (m_stream) StreamClose(m_stream);
  m_stream = nullptr;
  ReleasePathObjectProfile(m_profile);
  // Counts the positions really created, so a CreateReferencePositions that stopped halfway is
  // cleaned up as well.
  for (uint32_t i = 0; i < m_referencePositionCount; ++i) delete m_referencePositions[i];
  Free(m_referencePositions);
  delete m_abstract;
  delete m_concrete;
  Free(m_handles);
  Free(m_records);
  Free(m_failed);
  Free(m_duplicates);
  Free(m_fixUps);
  Free(m_name);
  // The wrapper deletes its list and the splitter manager.
  delete m_wrapper;
  // A mesh parsed into its buffer forgets it before the buffer goes.
  for (uint32_t i = 0; i < m_meshCount; ++i) {
    delete m_meshes[i];
    Free(m_parseBuffers[i]);
    Free(m_copyBuffers[i]);
  }
  Free(m_meshes);
  Free(m_parseBuffers);
  Free(m_copyBuffers);
  FreeListeners(&m_added);
  FreeListeners(&m_removed);
}

// True means the key was known and its value accepted; an unknown key gives false. Keys act in the
// order they are read, so a later one overrides what an earlier one set.
bool CHierarchicalGraphManagerContext::ReadParam(CData* node) {
  if (!node) return false;
  const char* key = node->GetKey();
  const char* value = node->GetValue();
  if (KeysEqual(key, "Path")) return ReadContextText(value, m_path, sizeof(m_path));
  if (KeysEqual(key, "UseDiMeshSplitter")) return ReadContextText(value, m_meshSplitter, sizeof(m_meshSplitter));
  if (KeysEqual(key, "StreamingMode")) {
    if (KeysEqual(value, "Manual")) m_manual = true;
    else if (KeysEqual(value, "Automatic")) m_manual = false;
    else return false;
    return true;
  }
  // Each row ties a key to the member it sets, so a further switch needs only its member and a row
  // here.
  struct {
    const char* name;
    bool* target;
  } const truths[] = {{"LoadAtInitTime", &m_loadAtInitTime},
                      {"ExternalSlotMemory", &m_externalSlotMemory},
                      {"EndiannessSwap", &m_endiannessSwap},
                      {"HandleAIMeshes", &m_handleAiMeshes},
                      {"AllowUnstreamedDataReuse", &m_allowUnstreamedDataReuse}};
  for (const auto& truth : truths)
    if (KeysEqual(key, truth.name)) return ParseTruth(value, *truth.target);
  struct {
    const char* name;
    uint32_t* target;
  } const integers[] = {{"MaxGraphHandles", &m_maxGraphHandles},
                        {"AbstractSlotsCount", &m_abstractSlotsCount},
                        {"AbstractSlotSize", &m_abstractSlotSizeKb},
                        {"ConcreteSlotsCount", &m_concreteSlotsCount},
                        {"ConcreteSlotSize", &m_concreteSlotSizeKb},
                        {"MaxAIMeshSize", &m_maxAiMeshSizeKb},
                        {"MaxAIMeshSizeReuse", &m_maxAiMeshSizeReuseKb}};
  for (const auto& integer : integers)
    if (KeysEqual(key, integer.name)) return ReadContextInteger(value, integer.target);
  if (KeysEqual(key, "RunTimeMemory")) {
    uint32_t memory = 0;
    if (!ReadContextInteger(value, &memory)) return false;
    // The total in KB is shared by 2 pools of 16 slots: 4096 gives 128 KB a slot. The division
    // drops the remainder, so a total below 32 gives slots of size 0. Slot counts and sizes read
    // before this key are overwritten.
    m_abstractSlotSizeKb = m_concreteSlotSizeKb = memory / 32;
    m_abstractSlotsCount = m_concreteSlotsCount = 16;
    return true;
  }
  return false;
}

bool CHierarchicalGraphManagerContext::CreateReferencePositions() {
  // A repeated call keeps the positions that exist, along with the graphs and callbacks set on
  // them.
  if (m_referencePositions) return true;
  m_referencePositions =
      static_cast<ReferencePosition**>(Allocate(kReferencePositionCount * sizeof(ReferencePosition*)));
  if (!m_referencePositions) return false;
  for (uint32_t i = 0; i < kReferencePositionCount; ++i) {
    m_referencePositions[i] = new ReferencePosition();
    if (!m_referencePositions[i]) break;
    ++m_referencePositionCount;
  }
  // Only the first position starts active; the others keep the inactive state their constructor
  // gives them.
  if (m_referencePositionCount > 0) m_referencePositions[0]->active = true;
  return m_referencePositionCount == kReferencePositionCount;
}

// Each false return leaves the state at kFailed. True means only that loading has begun: unless
// LoadAtInitTime is set, later LoadStep calls must carry the context from kHeaderRequested to
// kReady.
bool CHierarchicalGraphManagerContext::Init() {
  CTimeManager* time = GetCurrentTimeManager();
  const int32_t collectNode = time ? time->FindEstimatedTask("CollectNode") : -1;
  // Multiplied in 64 bits so that a huge MaxGraphHandles is noticed instead of wrapping to a small
  // block. A count of 0 leaves m_handles null and fails Init just below.
  const uint64_t handleBytes = static_cast<uint64_t>(m_maxGraphHandles) * sizeof(CGraphHandle);
  m_handles = m_maxGraphHandles == 0 || handleBytes > 0xFFFFFFFFu
                  ? nullptr
                  : static_cast<CGraphHandle*>(Allocate(static_cast<uint32_t>(handleBytes)));
  m_fixUps = static_cast<CFixUp*>(Allocate(kMaxFixUps * sizeof(CFixUp)));
  if (!m_handles || !m_fixUps) {
    // The handle array may be missing or still uncleared here; with a count of 0, GetHandle
    // answers null for every index.
    m_maxGraphHandles = 0;
    Fail();
    return false;
  }
  for (uint32_t i = 0; i < m_maxGraphHandles; ++i) {
    // Allocate returns raw memory and no constructor runs, so each handle is cleared first and
    // then given the fields that must not be zero. Without a time manager the task index is -1.
    std::memset(static_cast<void*>(&m_handles[i]), 0, sizeof(CGraphHandle));
    m_handles[i].free = true;
    m_handles[i].context = this;
    m_handles[i].collectNodeTask = collectNode;
  }
  // An empty path and the literal NoObjFiles both lead to opening the stream by the context's
  // name. That ends in kOpenedByName, which counts as neither loading nor ready, so LoadStep does
  // nothing from then on.
  if (m_path[0] != '\0' && std::strcmp(m_path, "NoObjFiles") != 0) {
    m_stream = StreamOpen(m_path);
    if (!m_stream) {
      Fail();
      return false;
    }
    m_state = kHeaderRequested;
    if (!RequestRead(0, kHeaderBytes, m_header)) return false;
  } else {
    m_stream = StreamOpen(m_name);
    if (!m_stream) {
      Fail();
      return false;
    }
    m_state = kOpenedByName;
  }
  // The meshes depend only on configured counts and sizes, so they can be made now; the pools are
  // built from the header and wait for OnHeaderRead.
  if (m_handleAiMeshes && !CreateMeshes()) {
    Fail();
    return false;
  }
  if (time) {
    m_searchNodeCanGoTask = time->FindAperiodicTask("CHierarchicalGraphManager::SearchNodeCanGo");
    m_mainUpdateTask = time->FindAperiodicTask("CHierarchicalGraphManager::MainUpdate");
  }
  // Each pass waits for one read and then takes one loading step. The time limit holds per read,
  // so the four possible reads (header, table, path-object header, descriptors) can take up to
  // about 20 seconds together.
  if (m_loadAtInitTime && m_state == kHeaderRequested) {
    while (IsLoading()) {
      // After a timeout the read is still queued and may yet write into the context's buffers,
      // which is why the destructor waits once more before freeing them.
      if (!WaitForLoadRead()) {
        Fail();
        return false;
      }
      LoadStep();
    }
    if (m_state != kReady) return false;
  }
  return true;
}

// Waits on the pending read's flag, at most kInitReadTimeLimit seconds of
// the host's clock; a host without a clock gets a bounded number of polls.
bool CHierarchicalGraphManagerContext::WaitForLoadRead() {
  const float start = GetHostClock();
  for (uint64_t polls = 0; !ReadPending(); ++polls) {
    const float now = GetHostClock();
    if (now - start > kInitReadTimeLimit || (now == start && polls > 100000000u)) return false;
  }
  return true;
}

bool CHierarchicalGraphManagerContext::ReadInFlight() const {
  // m_loadDone is also 0 before any read was queued, so the flag alone would look like a pending
  // read; m_loadQueued tells the two cases apart.
  if (m_loadQueued && !ReadPending()) return true;
  // Both pools are null until the header is in, hence the pool test in the loop condition.
  const CBasePool* pools[2] = {m_concrete, m_abstract};
  for (const CBasePool* pool : pools) {
    for (uint32_t i = 0; pool && i < pool->GetSlotCount(); ++i) {
      const CBaseSlot* slot = pool->GetSlot(i);
      if (slot->state == CBaseSlot::kReading && slot->readDone.load(std::memory_order_acquire) != 1) return true;
    }
  }
  return false;
}

// Every read this context has queued, at most kInitReadTimeLimit seconds of
// the host's clock; a clock that stands still gets a bounded number of polls.
void CHierarchicalGraphManagerContext::AwaitQueuedReads() {
  if (!m_stream) return;
  const float start = GetHostClock();
  for (uint64_t polls = 0; ReadInFlight(); ++polls) {
    const float now = GetHostClock();
    if (now - start > kInitReadTimeLimit || (now == start && polls > 100000u)) return;
  }
}

// Changes only the state. Whatever was allocated stays until the destructor, and LoadStep ignores
// the context because kFailed is not a loading state.
void CHierarchicalGraphManagerContext::Fail() { m_state = kFailed; }

// Every answer but 1 is a refusal: the context fails.
bool CHierarchicalGraphManagerContext::RequestRead(uint64_t offset, uint64_t size, void* destination) {
  // StreamRead takes 32-bit offsets and sizes; a larger value is refused here, since the casts
  // below would cut it down and read the wrong place.
  if (offset > 0xFFFFFFFFu || size > 0xFFFFFFFFu) {
    Fail();
    return false;
  }
  // Cleared before the request because the host may complete the read at once; clearing it
  // afterwards could wipe out the completion and leave the load waiting forever.
  m_loadDone.store(0, std::memory_order_relaxed);
  if (StreamRead(m_stream, static_cast<uint32_t>(offset), static_cast<uint32_t>(size), destination, 0, 0,
                 &m_loadDone) != 1) {
    Fail();
    return false;
  }
  m_loadQueued = true;
  return true;
}

// Handles at most one finished read per call, so it can be called on every update. Each handler
// either names the next state and queues its read, or ends in kReady or kFailed.
void CHierarchicalGraphManagerContext::LoadStep() {
  if (!IsLoading() || !ReadPending()) return;
  switch (m_state) {
    case kHeaderRequested: OnHeaderRead(); break;
    case kTableRequested: OnTableRead(); break;
    case kPathObjectHeaderRequested: OnPathObjectHeaderRead(); break;
    case kPathObjectDescriptorsRequested: OnPathObjectDescriptorsRead(); break;
    default: m_state = kReady; break;
  }
}

bool CHierarchicalGraphManagerContext::CreatePools() {
  if (m_concreteSlotsCount > kRefMaxSlots || m_abstractSlotsCount > kRefMaxSlots) return false;
  // Widened before the multiplication: 4194304 KB is exactly 2^32 bytes and is refused below,
  // where 32-bit arithmetic would have given 0.
  const uint64_t concreteBytes = static_cast<uint64_t>(m_concreteSlotSizeKb) * 1024;
  const uint64_t abstractBytes = static_cast<uint64_t>(m_abstractSlotSizeKb) * 1024;
  if (concreteBytes > 0xFFFFFFFFu || abstractBytes > 0xFFFFFFFFu) return false;
  if (!m_concrete)
    m_concrete = new CConcretePool(m_concreteSlotsCount, static_cast<uint32_t>(concreteBytes), m_header);
  if (!m_abstract)
    m_abstract = new CAbstractPool(m_abstractSlotsCount, static_cast<uint32_t>(abstractBytes), m_header);
  // A pool whose block could not be had has no slots.
  return m_concrete && m_abstract && m_concrete->GetSlotCount() == m_concreteSlotsCount &&
         m_abstract->GetSlotCount() == m_abstractSlotsCount;
}

void CHierarchicalGraphManagerContext::FailRecord(uint32_t i) {
  // The second test keeps m_failedCount equal to the number of marked records, however often the
  // same one is reported.
  if (i >= m_recordCount || m_failed[i]) return;
  m_failed[i] = 1;
  ++m_failedCount;
}

void CHierarchicalGraphManagerContext::OnHeaderRead() {
  if (!CreatePools()) {
    Fail();
    return;
  }
  const uint32_t n = Word(m_header + kHeaderSectorCount);
  const bool v10 = GetVersion() == 1.0f;
  // Sized for the full record even when the file is version 1.0, because OnTableRead widens the
  // shorter records in place.
  const uint64_t tableBytes = static_cast<uint64_t>(n) * kRecordBytes;
  if (tableBytes > 0x7FFFFFFFu) {
    Fail();
    return;
  }
  // An empty table still asks for one byte, so a null pointer can only mean that memory ran out.
  m_records = static_cast<CSectorRecord*>(Allocate(n == 0 ? 1 : static_cast<uint32_t>(tableBytes)));
  m_failed = static_cast<uint8_t*>(Allocate(n == 0 ? 1 : n));
  // Four 32-bit entries per record, which is why GetDuplicates and MarkDuplicates index with 4 *
  // i.
  m_duplicates = static_cast<int32_t*>(Allocate(n == 0 ? 1 : n * 16));
  if (!m_records || !m_failed || !m_duplicates) {
    Fail();
    return;
  }
  m_failedCount = 0;
  if (n) {
    std::memset(m_failed, 0, n);
    std::memset(m_duplicates, 0, static_cast<size_t>(n) * 16);
    std::memset(static_cast<void*>(m_records), 0, tableBytes);
  }
  // Set only once all three arrays exist: GetRecord, GetDuplicates and FailRecord check their
  // index against this count alone.
  m_recordCount = n;
  // Set before the request, since a refused read changes the state to kFailed and a later
  // assignment would hide that. The other handlers keep the same order.
  m_state = kTableRequested;
  if (n == 0) {
    // With no records there is nothing to read, so the completion is reported here; the next
    // LoadStep then runs OnTableRead, which still has to find the data start or the path-object
    // section.
    m_loadDone.store(1, std::memory_order_release);
    return;
  }
  // Version 1.0 records arrive packed at the front of the array, each kRecordBytesV10 long, and
  // are spread out in OnTableRead.
  RequestRead(kHeaderBytes, static_cast<uint64_t>(n) * (v10 ? kRecordBytesV10 : kRecordBytes), m_records);
}

void CHierarchicalGraphManagerContext::OnTableRead() {
  const float version = GetVersion();
  const uint32_t n = m_recordCount;
  if (version == 1.0f) {
    // Widened from the last record down, so no record is overwritten
    // before it has moved.
    uint8_t* table = reinterpret_cast<uint8_t*>(m_records);
    for (uint32_t i = n; i-- > 0;) {
      // memmove rather than memcpy, because the old and new places of the low records overlap;
      // record 0 even moves onto itself.
      std::memmove(table + static_cast<size_t>(i) * kRecordBytes, table + static_cast<size_t>(i) * kRecordBytesV10,
                   kRecordBytesV10);
      // The shorter version 1.0 record does not carry these two words, so they get the marker for
      // a missing value.
      m_records[i].hostWordA = m_records[i].hostWordB = kMissingHostWord;
    }
  }
  if (IsBoxLayout()) {
    MarkDuplicates();
  } else {
    // Cells below the grid origin have no cell a point can fall in.
    for (uint32_t i = 0; i < n; ++i)
      for (int axis = 0; axis < 3; ++axis)
        if (static_cast<int32_t>(m_records[i].bounds[axis]) < 0) FailRecord(i);
  }
  // This is the table's length in the stream, not in memory: for version 1.0 the records there are
  // still the short ones.
  const uint64_t tableEnd = kHeaderBytes + static_cast<uint64_t>(n) * (version == 1.0f ? kRecordBytesV10 : kRecordBytes);
  // Databases below 1.3 have no path-object section here: the data area follows the table
  // directly, and loading ends with an empty profile.
  if (version < 1.3f) {
    m_dataStart = tableEnd;
    m_profile.version = 1.0f;
    m_profile.descriptorCount = 0;
    m_state = kReady;
    return;
  }
  m_state = kPathObjectHeaderRequested;
  // The bytes land on the start of m_profile, so version and descriptorCount must remain its first
  // members, in the stream's order.
  RequestRead(tableEnd, kPathObjectHeaderBytes, &m_profile);
}

void CHierarchicalGraphManagerContext::OnPathObjectHeaderRead() {
  const uint64_t count = m_profile.descriptorCount;
  // Worked out from the stream's own count before the section can be refused: its descriptors
  // still take up their bytes, and the sector data begins after them either way. Versions that get
  // here always have full-size records.
  m_dataStart = kHeaderBytes + static_cast<uint64_t>(m_recordCount) * kRecordBytes + kPathObjectHeaderBytes +
                count * kPathObjectDescriptorBytes;
  // Without a path object manager, or for a section it refuses (another
  // version, more entries than an edge can name), the database runs
  // without path objects.
  CHierarchicalPathObjectManager* objects = PathObjectManager();
  if (!objects || !objects->PrepareProfile(m_profile, m_manager)) {
    // Drops whatever PrepareProfile may have set up, then leaves the same empty profile as a
    // database below 1.3.
    ReleasePathObjectProfile(m_profile);
    m_profile.version = 1.0f;
    m_profile.descriptorCount = 0;
    m_state = kReady;
    return;
  }
  // No descriptors to read, but the profile is still built, because it also holds entry 0 and the
  // manager's dynamic objects.
  if (count == 0) {
    objects->BuildProfile(m_profile);
    m_state = kReady;
    return;
  }
  m_state = kPathObjectDescriptorsRequested;
  // Read to descriptors + 1 because entry 0 is made in memory; the first descriptor of the stream
  // becomes entry 1. PrepareProfile must have provided the array by now.
  RequestRead(kHeaderBytes + static_cast<uint64_t>(m_recordCount) * kRecordBytes + kPathObjectHeaderBytes,
              count * kPathObjectDescriptorBytes, m_profile.descriptors + 1);
}

void CHierarchicalGraphManagerContext::OnPathObjectDescriptorsRead() {
  // Looked up again instead of being kept across the read; if it is null now, the profile is not
  // built but the context still becomes ready.
  CHierarchicalPathObjectManager* objects = PathObjectManager();
  if (objects) objects->BuildProfile(m_profile);
  m_state = kReady;
}

CHierarchicalPathObjectManager* CHierarchicalGraphManagerContext::PathObjectManager() const {
  return m_manager ? static_cast<CHierarchicalPathObjectManager*>(m_manager->GetPathObjectManager()) : nullptr;
}

// Level-0 records whose six bounds equal an earlier level-0 record's: the
// first of a group lists up to four duplicates as index + 1; a duplicate
// holds -1 and the first record's index.
void CHierarchicalGraphManagerContext::MarkDuplicates() {
  // If records 2, 5 and 7 share their bounds, entries 8 and 9 (record 2) become 6 and 8, while
  // records 5 and 7 each start with -1 followed by 2. The index + 1 form leaves 0 to mean no
  // duplicate.
  for (uint32_t i = 0; i < m_recordCount; ++i) {
    if (m_records[i].level != 0 || m_duplicates[4 * i] == -1) continue;
    uint32_t listed = 0;
    for (uint32_t j = i + 1; j < m_recordCount; ++j) {
      if (m_records[j].level != 0 || m_duplicates[4 * j] == -1) continue;
      // Compared bit for bit, so bounds that are only nearly equal do not form a group.
      if (std::memcmp(m_records[i].bounds, m_records[j].bounds, sizeof(m_records[i].bounds)) != 0) continue;
      m_duplicates[4 * j] = -1;
      m_duplicates[4 * j + 1] = static_cast<int32_t>(i);
      // A fifth or later duplicate is not listed, yet it is marked with -1 above and still leads
      // back to the first record.
      if (listed < 4) m_duplicates[4 * i + listed++] = static_cast<int32_t>(j + 1);
    }
  }
}

// A linear search over the table; if an id occurs twice the first record wins. The pointer leads
// into m_records and lasts as long as the context.
const CSectorRecord* CHierarchicalGraphManagerContext::FindRecord(uint32_t sectorId) const {
  for (uint32_t i = 0; i < m_recordCount; ++i)
    if (m_records[i].id == sectorId) return &m_records[i];
  return nullptr;
}

// A mesh per concrete slot with its parse and copy buffers (none for size
// 0), the splitter manager when one is named ("none": an empty one; a file
// that cannot be read leaves it empty) and the wrapper over the slots'
// meshes.
bool CHierarchicalGraphManagerContext::CreateMeshes() {
  const uint32_t count = m_concreteSlotsCount;
  const uint64_t parseBytes = static_cast<uint64_t>(m_maxAiMeshSizeKb) * 1024;
  const uint64_t copyBytes = static_cast<uint64_t>(m_maxAiMeshSizeReuseKb) * 1024;
  if (count > kRefMaxSlots || parseBytes > 0xFFFFFFFFu || copyBytes > 0xFFFFFFFFu) return false;
  // The extra byte keeps the request above zero when no concrete slots are configured, so null
  // again means failure.
  const uint32_t tableBytes = count * static_cast<uint32_t>(sizeof(void*)) + 1;
  m_meshes = static_cast<CAiMesh**>(Allocate(tableBytes));
  m_parseBuffers = static_cast<uint8_t**>(Allocate(tableBytes));
  m_copyBuffers = static_cast<uint8_t**>(Allocate(tableBytes));
  if (!m_meshes || !m_parseBuffers || !m_copyBuffers) return false;
  auto buffer = [](uint64_t bytes) {
    return bytes ? static_cast<uint8_t*>(Allocate(static_cast<uint32_t>(bytes))) : nullptr;
  };
  for (uint32_t i = 0; i < count; ++i) {
    m_meshes[i] = new CAiMesh();
    m_parseBuffers[i] = buffer(parseBytes);
    m_copyBuffers[i] = buffer(copyBytes);
    // Counted before the check, so the destructor also frees what this slot did get when one of
    // its three allocations fails.
    ++m_meshCount;
    if (!m_meshes[i] || (parseBytes && !m_parseBuffers[i]) || (copyBytes && !m_copyBuffers[i])) return false;
  }
  CDiMeshSplitterManager* splitter = nullptr;
  if (m_meshSplitter[0] != '\0') {
    splitter = new CDiMeshSplitterManager();
    if (!splitter) return false;
    if (std::strcmp(m_meshSplitter, "none") != 0 && !splitter->LoadFromFile(m_meshSplitter)) splitter->Clear();
  }
  m_wrapper = new CMultipleMeshesWrapper();
  if (!m_wrapper) {
    // Until Init below hands it to the wrapper the splitter has no other owner, so it must be
    // deleted here.
    delete splitter;
    return false;
  }
  m_wrapper->Init(count, splitter);
  return true;
}

// Appends without looking for duplicates: a pair added twice is called twice and must be removed
// twice.
bool CHierarchicalGraphManagerContext::AddListener(CListenerList* list, SectorListenerCallback callback, void* user) {
  if (list->count == list->capacity) {
    // Capacity goes 16, 32, 64 and so on. The old array is freed only after the new one is filled,
    // so a failed allocation leaves the list intact.
    const uint32_t capacity = list->capacity ? list->capacity * 2 : 16;
    CListener* items = static_cast<CListener*>(Allocate(capacity * static_cast<uint32_t>(sizeof(CListener))));
    if (!items) return false;
    if (list->count) std::memcpy(items, list->items, list->count * sizeof(CListener));
    Free(list->items);
    list->items = items;
    list->capacity = capacity;
  }
  list->items[list->count++] = CListener{callback, user};
  return true;
}

bool CHierarchicalGraphManagerContext::RemoveListener(CListenerList* list, SectorListenerCallback callback,
                                                      void* user) {
  for (uint32_t i = 0; i < list->count; ++i) {
    if (list->items[i].callback != callback || list->items[i].user != user) continue;
    // Closes the gap and keeps the calling order: removing index 1 of 4 moves 4 - 1 - 1 = 2
    // entries down. Only the first matching pair goes.
    std::memmove(list->items + i, list->items + i + 1, (list->count - i - 1) * sizeof(CListener));
    --list->count;
    return true;
  }
  return false;
}

void CHierarchicalGraphManagerContext::FreeListeners(CListenerList* list) {
  Free(list->items);
  // Leaves a valid empty list that AddListener could fill again.
  list->items = nullptr;
  list->count = list->capacity = 0;
}

bool CHierarchicalGraphManagerContext::AddSectorAddedListener(SectorListenerCallback callback, void* user) {
  return AddListener(&m_added, callback, user);
}
bool CHierarchicalGraphManagerContext::RemoveSectorAddedListener(SectorListenerCallback callback, void* user) {
  return RemoveListener(&m_added, callback, user);
}
bool CHierarchicalGraphManagerContext::AddSectorRemovedListener(SectorListenerCallback callback, void* user) {
  return AddListener(&m_removed, callback, user);
}
bool CHierarchicalGraphManagerContext::RemoveSectorRemovedListener(SectorListenerCallback callback, void* user) {
  return RemoveListener(&m_removed, callback, user);
}

void CHierarchicalGraphManagerContext::NotifyListeners(const CListenerList& list, CBaseSlot* slot) {
  // Callbacks run one after another in the order they were added, each with its own user pointer.
  for (uint32_t i = 0; i < list.count; ++i) list.items[i].callback(this, slot, list.items[i].user);
}

}  // namespace Nav
