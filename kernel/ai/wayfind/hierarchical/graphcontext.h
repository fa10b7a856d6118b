#pragma once
// Nav::CHierarchicalGraphManagerContext: one hierarchical graph database of
// the graph manager. It reads the database's header and sector table from
// the host's asynchronous stream, streams sectors into its two slot pools
// as graph handles ask for them, links each sector read to the sectors
// already present and unlinks it when it leaves memory, and answers the
// sector and node queries.
//
// Loading states: 0 not initialised, 1 header requested, 2 table
// requested, 3 path-object header requested, 4 path-object descriptors
// requested, 5 opened by name (never ready), 6 ready, 7 failed.
//
// One read is in flight at a time; its completion is polled, never waited
// for, except while LoadAtInitTime loads the header (bounded by a time
// limit), by ReleaseSector with wait, and when the context goes: the host
// writes a queued read into the context's buffers whenever it completes, so
// the destructor waits for it (bounded the same way) before they are freed,
// whatever the host's stream close does.
#include <atomic>
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/graphdatabase.h"
#include "kernel/ai/wayfind/hierarchical/hierarchicalservices.h"
#include "kernel/ai/wayfind/hierarchical/slotpool.h"
#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CAiMesh;
class CData;
class CEntity;
class CMultipleMeshesWrapper;
class CHierarchicalGraphManager;
class CHierarchicalPathFinder;
class CHierarchicalPathObjectManager;
class CPointWrapper;
class CHierarchicalGraphManagerContext;

// A graph handle: one sector a user needs. A graph is the chain that
// starts at a head handle; only heads are released.
struct CGraphHandle {
  // Navigation cursor of a head handle.
  const uint8_t* currentEdge;
  const uint8_t* currentNode;
  CBaseSlot* currentNodeSlot;
  CBaseSlot* currentEdgeSlot;
  bool free;
  CBaseSlot* slot;
  const CSectorRecord* record;
  CHierarchicalGraphManagerContext* context;
  // 0, 1 or 2: slot priority 2, 3 or 4.
  int32_t kind;
  bool lock;
  float holdTime;
  float readyTime;
  bool waiting;
  uint32_t lostCount;
  bool lost;
  bool weak;
  CGraphHandle* previous;
  CGraphHandle* next;
  // From the context's decreasing counter: larger is older.
  uint32_t sequence;
  int32_t collectNodeTask;
};

// Writes a reference position's current position and radius; false when
// it has none.
typedef bool (*ReferencePositionCallback)(CVector* position, float* radius);

class ReferencePosition : public CObject {
public:
  ReferencePosition()
      : inUse(nullptr), pending(nullptr), position(0.0f, 0.0f, 0.0f), radius(3.4028235e38f), callback(nullptr),
        active(false) {}

  CGraphHandle* inUse;
  CGraphHandle* pending;
  CVector position;
  float radius;
  ReferencePositionCallback callback;
  bool active;
};

class CHierarchicalPathObject;
struct CEntitySet;

// A path-object descriptor as the stream holds it: the id edges carry
// (with bit 31 set while unresolved), the flags ((flags & 6) 0: one open
// state for every entity, 4: passability per entity, else always blocked;
// 8: initially open; 1: a dynamic entry made in memory) and the type that
// chooses the pool serving it.
struct CPathObjectDescriptor {
  uint32_t id;
  uint16_t flags;
  uint16_t type;
};

// The run-time state of one entry: the per-entity passability set (per-
// entity descriptors only; set = open for that entity), a word kept at 0
// and the open flag.
struct CPathObjectState {
  CEntitySet* passability;
  uint32_t zero;
  uint8_t open;
};

// One graph context's path objects: the section's header as the stream
// holds it (version, descriptor count C), then what the path object
// manager builds from it: C + 1 + D entries (entry 0 made in memory, 1 to
// C from the stream, then the manager's D dynamic objects) of descriptor,
// state and serving instance.
struct CPathObjectProfile {
  float version;
  uint32_t descriptorCount;
  uint32_t entryCount;
  CPathObjectDescriptor* descriptors;
  CPathObjectState* states;
  CHierarchicalPathObject** instances;
};

// Frees the profile's arrays and sets; the header stays.
void ReleasePathObjectProfile(CPathObjectProfile& profile);

// A node a spatial query found: its record (null when the caller asked for
// ids only) and its id & 0x7FFFFFFF.
struct CCollectedNode {
  const uint8_t* node;
  uint32_t id;
};

// An edge CollectEdgesInBox found with its two end nodes (null records
// when the caller asked for ids only).
struct CCollectedEdge {
  const uint8_t* edge;
  const uint8_t* source;
  const uint8_t* target;
  uint32_t sourceId;
  uint32_t targetId;
};

// A neighbour cursor of NextNeighbour: edge, its resolved target, their
// slots.
struct CNeighbourCursor {
  const uint8_t* edge;
  const uint8_t* target;
  CBaseSlot* edgeSlot;
  CBaseSlot* targetSlot;
};

// The process-wide scratch lists of the node queries (neighbour list, node
// collection table, mesh id counter) back to empty, for tests.
void ResetHierarchicalGraphScratch();
// The next load stamp of a sector mesh entering a multiple meshes wrapper
// (a process-wide counter, incremented first).
int32_t NextHierarchicalMeshStamp();

typedef void (*SectorListenerCallback)(CHierarchicalGraphManagerContext* context, CBaseSlot* slot, void* user);

class CHierarchicalGraphManagerContext : public CHierarchicalGraph {
public:
  enum {
    kNotInitialised = 0,
    kHeaderRequested,
    kTableRequested,
    kPathObjectHeaderRequested,
    kPathObjectDescriptorsRequested,
    kOpenedByName,
    kReady,
    kFailed
  };
  static constexpr uint32_t kMaxFixUps = 4096;
  static constexpr uint32_t kReferencePositionCount = 16;
  // How long LoadAtInitTime waits for one read.
  static constexpr float kInitReadTimeLimit = 5.0f;

  CHierarchicalGraphManagerContext(CHierarchicalGraphManager* manager, const char* name);
  ~CHierarchicalGraphManagerContext() override;

  // The graph manager that holds the context.
  CHierarchicalGraphManager* GetManager() const { return m_manager; }

  // ---- configuration and loading
  bool ReadParam(CData* node);
  bool CreateReferencePositions();
  bool Init();
  // The loading step of states 1-4 (nothing until the pending read is in).
  void LoadStep();
  int32_t GetState() const { return m_state; }
  bool IsReady() const { return m_state == kReady; }
  // Header, table or path-object section still being read.
  bool IsLoading() const { return m_state >= kHeaderRequested && m_state <= kPathObjectDescriptorsRequested; }
  const char* GetName() const { return m_name; }
  bool IsManualMode() const { return m_manual; }
  // Dynamic path objects list the loaded sectors around them in Manual mode
  // and put the mode back.
  void SetManualMode(bool manual) { m_manual = manual; }

  // ---- database (header and table)
  float GetVersion() const { return GraphDatabase::Real(m_header); }
  uint32_t GetSectorCount() const { return m_recordCount; }
  bool IsBoxLayout() const { return GraphDatabase::Word(m_header + GraphDatabase::kHeaderLayout) == 1; }
  const uint8_t* GetHeader() const { return m_header; }
  const CSectorRecord* GetRecord(uint32_t i) const { return i < m_recordCount ? &m_records[i] : nullptr; }
  const CSectorRecord* FindRecord(uint32_t sectorId) const;
  bool IsRecordFailed(uint32_t i) const { return i < m_recordCount && m_failed[i] != 0; }
  // How many records have failed so far.
  uint32_t GetFailedSectorCount() const { return m_failedCount; }
  const int32_t* GetDuplicates(uint32_t i) const { return i < m_recordCount ? m_duplicates + 4 * i : nullptr; }
  // Where the data area begins; 0 before the table is in.
  uint64_t GetDataStart() const { return m_dataStart; }
  const CPathObjectProfile& GetProfile() const { return m_profile; }
  CPathObjectProfile& GetProfile() { return m_profile; }
  // The world's path object manager as the graph manager found it, or null.
  CHierarchicalPathObjectManager* PathObjectManager() const;
  // The ids of a concrete edge's two end nodes (bit 31 kept).
  bool GetEdgeEndIds(const CBaseSlot* slot, const uint8_t* edge, uint32_t* sourceId, uint32_t* targetId) const;
  CConcretePool* GetConcretePool() const { return m_concrete; }
  CAbstractPool* GetAbstractPool() const { return m_abstract; }

  // ---- sector queries (0 / false when not ready)
  int32_t FindSectorAt(const CVector& point, uint32_t level, bool anySector) const;
  bool CollectSectorsInRadius(const CVector& point, float radius, uint32_t level, int32_t* ids, int32_t max,
                              int32_t* count, bool anySector) const override;
  bool CollectSectorsInBox(const CVector& min, const CVector& max, uint32_t level, int32_t* ids, int32_t maxCount,
                           int32_t* count, bool anySector) const;
  bool CollectSectorsAlongSegment(const CVector& a, const CVector& b, float distance, uint32_t level, int32_t* ids,
                                  int32_t maxCount, int32_t* count, bool anySector) const;
  int32_t GetMaxLevel() const;
  bool RecordOverlapsBox(const CSectorRecord& record, const CVector& min, const CVector& max) const;

  // ---- nodes and linking
  // The node of that id in the slot's sector, or null.
  const uint8_t* FindNodeById(const CBaseSlot* slot, uint32_t id) const;
  bool IsSectorLinkable(const CBaseSlot* a, const CBaseSlot* b) const;
  void LinkSectors(CBaseSlot* added, CBaseSlot* other);
  // False, with nothing changed outside the sector, when the sector's mesh
  // cannot be loaded: the caller fails the sector.
  bool FinalizeSector(CBaseSlot* added);
  void UnlinkSector(CBaseSlot* leaving);
  // The node a resolved reference names, with its slot; null for an
  // unresolved or stale word.
  uint8_t* ResolveRef(uint32_t ref, CBaseSlot** slot = nullptr) const;
  uint32_t RefOf(const CBaseSlot* slot, const uint8_t* node) const;
  uint32_t GetPendingFixUpCount() const { return m_fixUpCount; }
  // The pool and index of a slot of this context; false for a foreign one.
  bool LocateSlot(const CBaseSlot* slot, bool* concrete, uint32_t* index) const;

  // ---- node queries (graph = head handle)
  int32_t CollectNodes(CGraphHandle* graph, const CVector& min, const CVector& max, bool pointers,
                       CCollectedNode* out, int32_t maxCount, bool sort, NodeCostCallback cost, void* user);
  // Search context block: u32 size, i32 state (0 idle, 1 in progress), u32
  // cursor, u32 candidate count, then candidate words. Null: the default
  // block, which always starts over.
  int32_t SearchNodeCanGo(CGraphHandle* graph, const CVector& position, int32_t mode, int32_t* nodeId,
                          CHierarchicalPathFinder* pathFinder, bool fromPosition, uint8_t* searchContext,
                          bool restart, int32_t maxTests, NodeCostCallback cost, void* user) override;
  int32_t CollectEdgesInBox(CGraphHandle* graph, const CVector& min, const CVector& max, bool pointers,
                            CCollectedEdge* out, int32_t maxCount, float radius, bool exact);
  // The largest maximum edge length of the chain's sectors; -1 below 1.2.
  float GetMaxEdgeLength(const CGraphHandle* graph) const;

  // ---- navigation cursor of a head handle
  bool SelectNodeById(CGraphHandle* graph, uint32_t id) override;
  int32_t GetCurrentNodeId(const CGraphHandle* graph) const;
  int32_t GetParentNodeId(const CGraphHandle* graph) const;
  int32_t GetCurrentNodeSectorId(CGraphHandle* graph);
  int32_t GetCurrentNodeLevel(CGraphHandle* graph);
  int32_t GetChildNode(CGraphHandle* graph);
  int32_t CountSuccessors(CGraphHandle* graph);
  bool SelectSuccessor(CGraphHandle* graph, int32_t k);
  bool SelectEdgeTo(CGraphHandle* graph, uint32_t nodeId, uint32_t targetId);
  int32_t CountPredecessors(CGraphHandle* graph, CEntity* entity);
  // The first edge of the neighbour list, -1 when none.
  int32_t BeginNeighbours(CGraphHandle* graph);
  int32_t NextNeighbour(CNeighbourCursor* cursor);
  // Fills the neighbour list; its count.
  int32_t CollectNeighbours(CGraphHandle* graph);
  int32_t GetEdgeSourceId(CGraphHandle* graph);
  const float* GetEdgeTargetPosition(CGraphHandle* graph);
  int32_t GetNeighbourTargetId(const CNeighbourCursor* cursor) const;
  bool ResolveNeighbour(CNeighbourCursor* cursor);
  int32_t GetSubPathNodeIds(CGraphHandle* graph, uint32_t* out, int32_t max);
  // Path objects live with the path object manager; without one no edge
  // has any.
  CObject* GetEdgePathObject(CGraphHandle* graph);
  bool MarkEdgeUsedBy(CGraphHandle* graph, CEntity* entity);
  bool IsEdgeUsableFor(CGraphHandle* graph, CEntity* entity, bool record);
  // The slot of the chain whose ready buffer holds the address.
  CBaseSlot* FindHandleOfAddress(const CGraphHandle* graph, const uint8_t* address) const;

  // ---- graph handles and streaming
  CGraphHandle* CreateGraphHandle(uint32_t sectorId, int32_t kind, float holdTime, bool lock) override;
  void BeginHandleGroup();
  void EndHandleGroup();
  CGraphHandle* CloneGraphHandle(CGraphHandle* chain);
  bool ReleaseGraphHandle(CGraphHandle* head) override;
  bool IsGraphReady(const CGraphHandle* chain) const override;
  bool IsGraphLost(const CGraphHandle* chain) const;
  bool RequestSector(uint32_t sectorId);
  bool ReleaseSector(uint32_t sectorId, bool wait);
  int32_t GetConcreteSlotCount() const;
  int32_t GetLoadPressure(uint32_t abstractWanted, uint32_t concreteWanted) const;
  void MarkSectorFailed(CBaseSlot* slot);
  // Record i fails for good (counted once).
  void FailRecord(uint32_t i);
  void MainUpdate();
  bool SetReferencePosition(uint32_t index, ReferencePositionCallback callback);
  bool ClearReferencePosition(uint32_t index);
  CGraphHandle* GetReferencePositionGraph(uint32_t index) const;
  void ClearLinkedThisUpdate() { m_linkedThisUpdate = false; }
  uint32_t GetMaxGraphHandles() const { return m_maxGraphHandles; }
  CGraphHandle* GetHandle(uint32_t i) const { return i < m_maxGraphHandles ? &m_handles[i] : nullptr; }
  uint32_t CountFreeHandles() const;
  int32_t GetMaxRepetitionDepth() const { return m_maxRecursion; }
  const CBaseSlot* GetLinkingSlot() const { return m_linking; }

  // ---- listeners: callback (context, slot, user)
  bool AddSectorAddedListener(SectorListenerCallback callback, void* user);
  bool RemoveSectorAddedListener(SectorListenerCallback callback, void* user);
  bool AddSectorRemovedListener(SectorListenerCallback callback, void* user);
  bool RemoveSectorRemovedListener(SectorListenerCallback callback, void* user);

  // ---- meshes (HandleAIMeshes): one per concrete slot, and the wrapper
  // listing those of the ready slots
  CAiMesh* GetMesh(uint32_t concreteSlot) const {
    return concreteSlot < m_meshCount ? m_meshes[concreteSlot] : nullptr;
  }
  CMultipleMeshesWrapper* GetMultipleMeshesWrapper() const { return m_wrapper; }

  // ---- configuration read (for tests and the agents' strategies)
  uint32_t GetAbstractSlotsCount() const { return m_abstractSlotsCount; }
  uint32_t GetAbstractSlotSizeKb() const { return m_abstractSlotSizeKb; }
  uint32_t GetConcreteSlotsCount() const { return m_concreteSlotsCount; }
  uint32_t GetConcreteSlotSizeKb() const { return m_concreteSlotSizeKb; }
  const char* GetPath() const { return m_path; }

private:
  CHierarchicalGraphManagerContext(const CHierarchicalGraphManagerContext&) = delete;
  CHierarchicalGraphManagerContext& operator=(const CHierarchicalGraphManagerContext&) = delete;

  // A write into another sector, applied when the sector being linked is
  // finalised (while that sector is still present).
  struct CFixUp {
    uint8_t* address;
    uint32_t value;
    CBaseSlot* slot;
  };
  struct CListener {
    SectorListenerCallback callback;
    void* user;
  };
  struct CListenerList {
    CListener* items;
    uint32_t count;
    uint32_t capacity;
  };

  // Loading.
  bool RequestRead(uint64_t offset, uint64_t size, void* destination);
  bool ReadPending() const { return m_loadDone.load(std::memory_order_acquire) == 1; }
  // A read this context queued has not come back yet.
  bool ReadInFlight() const;
  void AwaitQueuedReads();
  void OnHeaderRead();
  void OnTableRead();
  void OnPathObjectHeaderRead();
  void OnPathObjectDescriptorsRead();
  // The path objects of a concrete sector's edges, bound as it is linked
  // and let go before it is unlinked.
  void AttachSectorPathObjects(CBaseSlot* slot);
  void DetachSectorPathObjects(CBaseSlot* slot);
  void Fail();
  bool CreatePools();
  void MarkDuplicates();
  bool WaitForLoadRead();

  // Sector queries.
  bool RecordCounts(uint32_t i, uint32_t level, bool anySector) const;
  bool CellOf(const CVector& point, uint32_t level, uint32_t* cell) const;
  bool RecordCellBox(const CSectorRecord& record, CVector* min, CVector* max) const;
  bool CollectSectors(const CVector& min, const CVector& max, uint32_t level, int32_t* ids, int32_t maxCount,
                      int32_t* count, bool anySector, const CVector* segmentA, const CVector* segmentB,
                      float distance) const;

  // Linking.
  bool ValidateSector(CBaseSlot* slot) const;
  void AddFixUp(CBaseSlot* slot, uint8_t* address, uint32_t value);
  void ResolveParents(CBaseSlot* added, CBaseSlot* upper);
  void ResolveChildren(CBaseSlot* upper, CBaseSlot* lower);
  void MatchTwins(CBaseSlot* added, CBaseSlot* other);
  void CloseTwinRings(CBaseSlot* added);
  void ResolveChildrenOfParents(CBaseSlot* added);
  void AdoptChildren(CBaseSlot* added);
  uint32_t ChildReplacement(CBaseSlot* leaving, uint8_t* node) const;
  void RemoveFromTwinRing(CBaseSlot* slot, uint8_t* node);
  CBaseSlot* SlotOf(bool concrete, uint32_t index) const;

  // Node queries.
  uint64_t SpatialIndexOffset() const;
  bool CurrentNode(CGraphHandle* graph, const uint8_t** node, CBaseSlot** slot);
  int32_t FillNeighbours(CGraphHandle* graph, bool distinct);
  bool CollectInSector(CBaseSlot* slot, uint64_t spatial, const CVector& min, const CVector& max,
                       CCollectedNode* out, int32_t* count, int32_t maxCount);

  // Meshes.
  bool CreateMeshes();
  bool LoadSectorMesh(CBaseSlot* slot);
  bool ParseSectorMesh(CAiMesh* mesh, uint32_t index, const uint8_t* image, uint32_t bytes);
  void SyncMeshList();

  // Streaming.
  CBasePool* PoolOf(const CSectorRecord* record) const;
  CGraphHandle* TakeFreeHandle();
  void FreeHandle(CGraphHandle* handle);
  void AssignSlot(CGraphHandle* handle);
  CBaseSlot* FindSlotForRequest(CBasePool* pool, int32_t priority, uint32_t sequence, bool hasSequence);
  CBaseSlot* UnloadSlot(CBaseSlot* slot);
  bool IsProtected(const CGraphHandle* handle, float now) const;
  bool HeldByProtectingHandle(const CBaseSlot* slot, float now) const;
  bool HeldOtherThanWeak(const CBaseSlot* slot) const;
  void ReleaseOneHandle(CGraphHandle* handle);
  void FreeSlot(CBaseSlot* slot);
  void IssueRead();
  bool ReadSectorById(CBaseSlot* slot);
  bool AdoptHostMemory(CBaseSlot* slot);
  bool LinkOrUnload();
  bool LinkStep();
  bool WalkLinkPool(CBasePool* pool, uint32_t* cursor, uint32_t* visited);
  void CompleteLink();
  void ServeWaitingHandle();
  bool IdleRelease(bool worked);
  void UpdateReferencePositions();
  void NotifyListeners(const CListenerList& list, CBaseSlot* slot);
  float Now() const;
  void RunMainUpdate(bool repetition);

  static bool AddListener(CListenerList* list, SectorListenerCallback callback, void* user);
  static bool RemoveListener(CListenerList* list, SectorListenerCallback callback, void* user);
  static void FreeListeners(CListenerList* list);

  CHierarchicalGraphManager* m_manager;
  char* m_name;

  // Configuration.
  char m_path[128];
  bool m_manual;
  bool m_loadAtInitTime;
  uint32_t m_maxGraphHandles;
  uint32_t m_abstractSlotsCount;
  uint32_t m_abstractSlotSizeKb;
  uint32_t m_concreteSlotsCount;
  uint32_t m_concreteSlotSizeKb;
  bool m_externalSlotMemory;
  bool m_endiannessSwap;
  bool m_handleAiMeshes;
  uint32_t m_maxAiMeshSizeKb;
  uint32_t m_maxAiMeshSizeReuseKb;
  bool m_allowUnstreamedDataReuse;
  char m_meshSplitter[256];

  // Loading.
  int32_t m_state;
  void* m_stream;
  std::atomic<int32_t> m_loadDone;
  // A header, table or path-object read was ever queued.
  bool m_loadQueued;
  uint8_t m_header[GraphDatabase::kHeaderBytes];
  CSectorRecord* m_records;
  uint32_t m_recordCount;
  uint8_t* m_failed;
  uint32_t m_failedCount;
  int32_t* m_duplicates;
  uint64_t m_dataStart;
  CPathObjectProfile m_profile;

  CAbstractPool* m_abstract;
  CConcretePool* m_concrete;

  // Handles.
  CGraphHandle* m_handles;
  uint32_t m_sequence;
  bool m_grouping;
  CGraphHandle* m_groupHead;

  // Streaming.
  CBaseSlot* m_linking;
  uint32_t m_concreteCursor;
  uint32_t m_concreteVisited;
  uint32_t m_abstractCursor;
  uint32_t m_abstractVisited;
  CBaseSlot* m_unloading;
  bool m_linkedThisUpdate;
  uint32_t m_idleUpdates;
  bool m_idleRelease;
  int32_t m_recursion;
  int32_t m_maxRecursion;
  float m_updateStart;
  float m_updateDuration;
  bool m_worked;
  int32_t m_searchNodeCanGoTask;
  int32_t m_mainUpdateTask;

  CFixUp* m_fixUps;
  uint32_t m_fixUpCount;

  ReferencePosition** m_referencePositions;
  uint32_t m_referencePositionCount;

  CListenerList m_added;
  CListenerList m_removed;

  CAiMesh** m_meshes;
  // Per concrete slot: the buffer its mesh is parsed into (MaxAIMeshSize
  // KB) and the one its in-place image is copied to (MaxAIMeshSizeReuse
  // KB); null for size 0.
  uint8_t** m_parseBuffers;
  uint8_t** m_copyBuffers;
  uint32_t m_meshCount;
  CMultipleMeshesWrapper* m_wrapper;
};

}  // namespace Nav
