/*
 * Decides which of two overlapping meshes owns a point, from data read out of a binary file. The
 * manager reads the pair entries and sorts them by mesh ids, because the lookup is a binary
 * search. A query asks for the pair in the given order and then in swapped order, and lets the
 * splitter found classify the point: exclusion polygons first, then a walk down the partition
 * tree. Each entry owns its splitter, and each splitter owns its tree and polylines, so a failed
 * load is undone by clearing the manager.
 */
#include "kernel/ai/wayfind/navmesh/meshsplitter.h"

#include <new>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/data/xmldatareader.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"

namespace Nav {

static const char kSplitterMagic[] = "Wayfind DiMeshSplitterManager";
// The 29 characters without the terminating zero, which ReadEntries neither reads nor compares.
static const uint32_t kSplitterMagicLength = 29;
static const uint32_t kSplitterLastVersion = 2;
// A partition tree deeper than this is refused: reading and deleting it
// recurse once per level.
static const uint32_t kMaxSplitterTreeDepth = 1024;

// Deletes the whole subtree, one recursion level per tree level, so deleting a partly read node
// also frees the children it already has.
CDiMeshSplitter::CTreeNode::~CTreeNode() {
  delete left;
  delete right;
}

CDiMeshSplitter::CPolylineData::CPolylineData()
    : first{-1, -1, -1}, second{-1, -1, -1}, polylineCount(0), pointCounts(nullptr), polylines(nullptr) {}

// polylines is tested for null because reading can stop before the array exists; polylineCount
// bounds the arrays freed one by one before their table.
CDiMeshSplitter::CPolylineData::~CPolylineData() {
  for (uint32_t i = 0; polylines && i < polylineCount; ++i) Free(polylines[i]);
  Free(polylines);
  Free(pointCounts);
}

// The entries were built by placement new in one allocated block, so their destructors are called
// by hand before the block is freed. Resetting both fields makes a second call harmless.
void CDiMeshSplitter::CPolylineDataSet::Clear() {
  for (uint32_t i = 0; entries && i < count; ++i) entries[i].~CPolylineData();
  Free(entries);
  entries = nullptr;
  count = 0;
}

// Pre-order: key, then for an inner node the split value and both subtrees.
// Null for a short read anywhere below (the part read is deleted).
static CDiMeshSplitter::CTreeNode* ReadSplitterTree(CGraphFileReader& file, uint32_t depth) {
  // The root is depth 0, so up to 1025 levels are accepted; the check comes before any byte is
  // read.
  if (depth > kMaxSplitterTreeDepth) return nullptr;
  uint8_t key = 0;
  if (!file.Bytes(&key, 1)) return nullptr;
  CDiMeshSplitter::CTreeNode* node = new CDiMeshSplitter::CTreeNode();
  if (!node) return nullptr;
  node->key = key;
  // Keys from 3 up are leaves and have no further data in the file; only keys 0 to 2 are followed
  // by a split value and two subtrees.
  if (key >= 3) return node;
  // The order of the operands is the order in the file: split, left, right. Each child is stored
  // in the node before the next read, so deleting the node on failure frees it too.
  if (!file.Float(node->split) || !(node->left = ReadSplitterTree(file, depth + 1)) ||
      !(node->right = ReadSplitterTree(file, depth + 1))) {
    delete node;
    return nullptr;
  }
  return node;
}

bool CDiMeshSplitter::ReadPolylines(CGraphFileReader& file) {
  uint32_t count = 0;
  if (!file.Word32(count)) return false;
  if (count == 0) return true;
  CPolylineData* entries = AllocateGraphArrayOf<CPolylineData>(count);
  if (!entries) return false;
  // Every entry is constructed before the set takes over the array, because Clear runs the
  // destructor of all count entries even when reading stops at the first one.
  for (uint32_t i = 0; i < count; ++i) new (&entries[i]) CPolylineData();
  m_polylines.entries = entries;
  m_polylines.count = count;
  for (uint32_t i = 0; i < count; ++i) {
    CPolylineData& data = entries[i];
    uint32_t polylines = 0;
    if (!file.Words(data.first, 3) || !file.Words(data.second, 3) || !file.Word32(polylines)) return false;
    if (polylines == 0) continue;
    data.pointCounts = AllocateGraphArrayOf<uint32_t>(polylines);
    data.polylines = AllocateGraphArrayOf<CVector*>(polylines);
    if (!data.pointCounts || !data.polylines) return false;
    // Set once both arrays exist, since Classify uses this one count to index both of them.
    data.polylineCount = polylines;
    if (!file.Words(data.pointCounts, polylines)) return false;
    for (uint32_t k = 0; k < polylines; ++k) {
      if (data.pointCounts[k] == 0) continue;
      data.polylines[k] = AllocateGraphArrayOf<CVector>(data.pointCounts[k]);
      // A point is three 32-bit words. The product is formed in 64 bits so that a large point
      // count cannot wrap: 2,000,000,000 points are 6,000,000,000 words.
      if (!data.polylines[k] || !file.Words(data.polylines[k], static_cast<uint64_t>(data.pointCounts[k]) * 3))
        return false;
    }
  }
  return true;
}

// Replaces whatever an earlier call read. The tree is required, while files of version 0 or 1
// carry no polylines and are complete after it.
bool CDiMeshSplitter::Read(CGraphFileReader& file, uint32_t version) {
  delete m_root;
  m_root = ReadSplitterTree(file, 0);
  m_polylines.Clear();
  if (!m_root) return false;
  return version <= 1 || ReadPolylines(file);
}

// Compares by cell and index rather than by address, as the file can only name a local map by its
// place in the mesh. A null map matches nothing.
static bool SameLocalMap(const int32_t ids[3], const CAiMesh::CLocalMap* map) {
  return map && ids[0] == map->cellX && ids[1] == map->cellZ && ids[2] == map->indexInCell;
}

// The maps must come in the order of the stored pair, A for the first mesh. Polylines are tested
// before the tree, so an exclusion wins over whatever side the tree would give.
int32_t CDiMeshSplitter::Classify(const CVector& point, const CAiMesh::CLocalMap* localMapA,
                                  const CAiMesh::CLocalMap* localMapB) const {
  if (!m_root) return -1;
  for (uint32_t i = 0; i < m_polylines.count; ++i) {
    const CPolylineData& data = m_polylines.entries[i];
    if (!SameLocalMap(data.first, localMapA) || !SameLocalMap(data.second, localMapB)) continue;
    for (uint32_t k = 0; k < data.polylineCount; ++k)
      if (PointInPolygon2D(point, data.polylines[k], data.pointCounts[k])) return 0;
  }
  const CTreeNode* node = m_root;
  while (node->key < 3) {
    // A value equal to the split goes left: with key 0 and split 5, x = 5 goes left and x = 5.1
    // goes right.
    const CTreeNode* next = PointComponent(point, node->key) <= node->split ? node->left : node->right;
    if (!next) return -1;
    node = next;
  }
  return node->key == 3 ? 1 : 2;
}

// ---- the manager

void CDiMeshSplitterManager::Clear() {
  for (uint32_t i = 0; m_entries && i < m_count; ++i) m_entries[i].~CDiMeshData();
  Free(m_entries);
  m_entries = nullptr;
  m_count = 0;
}

// The callback has no captures, so the manager travels as the untyped argument and is cast back
// inside.
bool CDiMeshSplitterManager::LoadFromFile(const char* path) {
  return ReadFileThroughRawData(
      path,
      [](void* splitter, CData* node) { return static_cast<CDiMeshSplitterManager*>(splitter)->ReadFromData(node); },
      this);
}

bool CDiMeshSplitterManager::ReadEntries(CGraphFileReader& file) {
  char magic[kSplitterMagicLength];
  uint32_t version = 0;
  uint32_t count = 0;
  // The checks run in file order and stop at the first failure, so no count is taken from a file
  // with a foreign magic or a version above 2.
  if (!file.Bytes(magic, kSplitterMagicLength) || !SameGraphMagic(magic, kSplitterMagic, kSplitterMagicLength) ||
      !file.Word32(version) || version > kSplitterLastVersion || !file.Word32(count))
    return false;
  if (count == 0) return true;
  CDiMeshData* entries = AllocateGraphArrayOf<CDiMeshData>(count);
  if (!entries) return false;
  for (uint32_t i = 0; i < count; ++i) new (&entries[i]) CDiMeshData();
  // Handed to the manager before the entries are filled, so that the Clear in ReadFromData frees
  // them when a later read fails.
  m_entries = entries;
  m_count = count;
  for (uint32_t i = 0; i < count; ++i) {
    CDiMeshData& entry = entries[i];
    if (!file.Word32(entry.a) || !file.Word32(entry.b)) return false;
    entry.splitter = new CDiMeshSplitter();
    if (!entry.splitter || !entry.splitter->Read(file, version)) return false;
  }
  return true;
}

static bool SplitterPairBefore(const CDiMeshSplitterManager::CDiMeshData& x, uint32_t a, uint32_t b) {
  return x.a < a || (x.a == a && x.b < b);
}

// Insertion sort: files come sorted, so this is one pass over them.
void CDiMeshSplitterManager::SortEntries() {
  for (uint32_t i = 1; i < m_count; ++i) {
    // Swaps the fields one by one: a temporary CDiMeshData would delete the splitter it copied
    // when it went out of scope.
    for (uint32_t j = i; j > 0 && SplitterPairBefore(m_entries[j], m_entries[j - 1].a, m_entries[j - 1].b); --j) {
      CDiMeshData& x = m_entries[j];
      CDiMeshData& y = m_entries[j - 1];
      const uint32_t a = x.a, b = x.b;
      CDiMeshSplitter* splitter = x.splitter;
      x.a = y.a, x.b = y.b, x.splitter = y.splitter;
      y.a = a, y.b = b, y.splitter = splitter;
    }
  }
}

bool CDiMeshSplitterManager::ReadFromData(CData* node) {
  Clear();
  CGraphFileReader file(CurrentDataReader(), node);
  if (!file.IsOpen()) return false;
  if (!ReadEntries(file)) {
    Clear();
    return false;
  }
  SortEntries();
  return true;
}

// Needs the entries sorted by (a, b). Both ends are tested first, so the search below only has to
// look strictly between lo and hi.
CDiMeshSplitter* CDiMeshSplitterManager::FindSplitter(uint32_t a, uint32_t b) const {
  if (m_count == 0) return nullptr;
  const auto matches = [&](uint32_t i) { return m_entries[i].a == a && m_entries[i].b == b; };
  if (matches(0)) return m_entries[0].splitter;
  if (matches(m_count - 1)) return m_entries[m_count - 1].splitter;
  uint32_t lo = 0, hi = m_count - 1;
  // With five entries lo is 0 and hi is 4, and entry 2 is tested first. The loop ends when lo and
  // hi are neighbours, both already ruled out; with one entry it does not run.
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (matches(mid)) return m_entries[mid].splitter;
    if (SplitterPairBefore(m_entries[mid], a, b)) lo = mid;
    else hi = mid;
  }
  return nullptr;
}

// The pair may be stored in either order. For meshes 7 and 3 stored as (3, 7), the first lookup
// fails and the second succeeds; the local maps are then passed swapped, and side 1 means mesh 3,
// which is meshB.
int32_t CDiMeshSplitterManager::Resolve(const CVector& point, int32_t meshA, const CAiMesh::CLocalMap* localMapA,
                                        int32_t meshB, const CAiMesh::CLocalMap* localMapB) const {
  const uint32_t a = static_cast<uint32_t>(meshA);
  const uint32_t b = static_cast<uint32_t>(meshB);
  int32_t side;
  if (const CDiMeshSplitter* splitter = FindSplitter(a, b)) {
    side = splitter->Classify(point, localMapA, localMapB);
    return side == 0 ? -2 : side == 1 ? meshA : side == 2 ? meshB : -1;
  }
  if (const CDiMeshSplitter* splitter = FindSplitter(b, a)) {
    side = splitter->Classify(point, localMapB, localMapA);
    return side == 0 ? -2 : side == 1 ? meshB : side == 2 ? meshA : -1;
  }
  return -1;
}

}  // namespace Nav
