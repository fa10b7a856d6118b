/*
 * Translates points of one container into the nearest reachable points of another through a table
 * of index rows, one row per ordered pair of containers. Init reads the limits first, then takes
 * the table from raw data or computes it with Build, and last fills the container keys, which
 * neither of those two sets. At run time a CAttachedVertex finds its container by graph key and
 * yields a point and container pair, which MapPoint turns into a row lookup. Load and Write share
 * one layout, so a change to either must be matched in the other.
 */
#include "kernel/ai/wayfind/pathfinding/pointmapper.h"

#include <cmath>
#include <cstring>

#include "kernel/ai/wayfind/data/data.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/kernel/world.h"
#include "kernel/ai/wayfind/pathfinding/constraints.h"
#include "kernel/ai/wayfind/pathfinding/graphmanager.h"
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"
#include "kernel/ai/wayfind/pathfinding/spatialgraph.h"

namespace Nav {

namespace {

// The length counts the 26 characters without the terminator, so the file holds no zero byte
// between the magic and the version.
const char kPointMappingMagic[] = "Wayfind Point mapping data";
const uint32_t kPointMappingMagicLength = 26;
const float kPointMapperLargestFloat = 3.4028235e38f;

// Takes an explicit length and adds the terminator itself, so the text need not end in zero. A
// length of 0 gives a valid empty string, and null means only that the allocation failed.
char* CopyPointMapperName(const char* text, uint32_t length) {
  char* copy = static_cast<char*>(Allocate(length + 1));
  if (!copy) return nullptr;
  if (length) std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

// The node's "Class" child picks the factory. An unknown class or one without a factory gives
// null, and the caller deletes the wrapper it gets.
CPointContainerWrapper* CreatePointContainerWrapper(CData* container) {
  const CPointContainerWrapperClass::Family* record =
      CPointContainerWrapperClass::FindByName(container->GetChildValue("Class"));
  return record && record->GetFactory() ? record->GetFactory()() : nullptr;
}

}  // namespace

// ---- graph containers and attached vertices

CPointContainerWrapper* CGraphWrapper::Create() { return new CGraphWrapper(); }

const CPointContainerWrapperClass* CGraphWrapper::GetClass() const { return &g_CGraphWrapperRecord; }

// Fails when the node has no value, the world has no graph manager or no graph bears the name. The
// graph pointer is also the wrapper's key, which ComputeResult later matches against the graph of
// an attached vertex.
bool CGraphWrapper::Init(CData* node) {
  const char* name = node ? node->GetValue() : nullptr;
  CGraphManager* manager = CGraphManager::GetWorldGraphManager();
  if (!name || !manager) return false;
  m_graph = manager->FindGraph(name);
  return m_graph != nullptr;
}

uint32_t CGraphWrapper::GetPointCount() const { return m_graph ? m_graph->GetVertexCount() : 0; }

// The index is passed on as a vertex index of the graph. One without a vertex leaves the output
// untouched and returns false, which Build records as -1.
bool CGraphWrapper::GetPoint(uint32_t index, CVector* point) const {
  const CVertex* vertex = m_graph ? m_graph->GetVertex(index) : nullptr;
  if (!vertex) return false;
  *point = vertex->GetPosition();
  return true;
}

CPointInfo* CAttachedVertex::Create() { return new CAttachedVertex(); }

const CPointInfoClass* CAttachedVertex::GetClass() const { return &g_CAttachedVertexRecord; }

// Yields the pair MapPoint works on: the vertex id first, then the container index.
bool CAttachedVertex::ComputeResult(int32_t* first, int32_t* second) {
  if (!m_vertex) return false;
  // Only a successful lookup is kept. While the mapper is absent or does not know the graph, the
  // index stays -1 and the next call searches again.
  if (m_containerIndex == -1) {
    CWorld* world = GetCurrentWorld();
    CPointMapper* mapper =
        world ? static_cast<CPointMapper*>(world->GetService(&g_CPointMapperRecord)) : nullptr;
    int32_t index = -1;
    if (mapper && mapper->FindContainerByKey(m_vertex->GetGraph(), &index)) m_containerIndex = index;
    if (m_containerIndex == -1) return false;
  }
  *first = static_cast<int32_t>(m_vertex->id);
  *second = m_containerIndex;
  return true;
}

// ---- the mapper

CPointMapper::CPointMapper()
    : m_maxDeltaUp(1.5f * GetOneMeter()),
      m_entityWidth(0.6f * GetOneMeter()),
      m_containerCount(0),
      m_pointCounts(nullptr),
      m_names(nullptr),
      m_keys(nullptr),
      m_mapping(nullptr) {}

CPointMapper::~CPointMapper() { FreeTable(); }

CWorldService* CPointMapper::Create() { return new CPointMapper(); }

const CWorldServiceClass* CPointMapper::GetClass() const { return &g_CPointMapperRecord; }

// Also clears tables left half filled by Build or LoadBody, so it relies on name and row entries
// not yet set being null. The count is reset last because both loops run on it.
void CPointMapper::FreeTable() {
  for (uint32_t i = 0; m_names && i < m_containerCount; ++i) FreeGraphArray(m_names[i]);
  // The product is taken in 64 bits: 70000 containers would make 4900000000 rows, more than 32
  // bits hold.
  for (uint64_t i = 0; m_mapping && i < static_cast<uint64_t>(m_containerCount) * m_containerCount; ++i)
    FreeGraphArray(m_mapping[i]);
  FreeGraphArray(m_names);
  FreeGraphArray(m_mapping);
  FreeGraphArray(m_pointCounts);
  FreeGraphArray(m_keys);
  m_containerCount = 0;
}

// Drops the old table first; a count of 0 leaves an empty table and succeeds.
bool CPointMapper::AllocateTable(uint32_t containerCount) {
  FreeTable();
  if (containerCount == 0) return true;
  m_pointCounts = AllocateGraphArrayOf<uint32_t>(containerCount);
  m_names = AllocateGraphArrayOf<char*>(containerCount);
  m_keys = AllocateGraphArrayOf<const void*>(containerCount);
  m_mapping = AllocateGraphArrayOf<int32_t*>(static_cast<uint64_t>(containerCount) * containerCount);
  if (!m_pointCounts || !m_names || !m_keys || !m_mapping) {
    // The container count is still 0 here, so only the arrays themselves are freed and no entry of
    // them is read.
    FreeTable();
    return false;
  }
  m_containerCount = containerCount;
  return true;
}

// Rows lie in order of source, then target: with 3 containers, row (2, 1) is entry 2 x 3 + 1 = 7.
// The diagonal entries 0, 4 and 8 are given no row by Build or LoadBody.
const int32_t* CPointMapper::GetMapping(uint32_t from, uint32_t to) const {
  if (from >= m_containerCount || to >= m_containerCount) return nullptr;
  return m_mapping[static_cast<uint64_t>(from) * m_containerCount + to];
}

bool CPointMapper::Init(CData* node) {
  if (!node) return false;
  bool rebuild = false;
  // The limits must be read before Build, since FindNearestPoint uses both. A negative value is
  // ignored and keeps the default, while an unreadable truth word fails the whole Init.
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* child = node->GetChild(i);
    if (KeysEqual(child->GetKey(), "MaxDeltaUp")) {
      const float value = static_cast<float>(ParseReal(child->GetValue()));
      if (value >= 0.0f) m_maxDeltaUp = value;
    } else if (KeysEqual(child->GetKey(), "EntityWidth")) {
      const float value = static_cast<float>(ParseReal(child->GetValue()));
      if (value >= 0.0f) m_entityWidth = value;
    } else if (KeysEqual(child->GetKey(), "ForceRebuild")) {
      if (!ParseTruth(child->GetValue(), rebuild)) return false;
    }
  }
  CData* rawData = node->FindChild("RawData");
  // Loading is tried only when no rebuild is forced. A failed Load leaves an empty table, and
  // Build then starts afresh from the containers.
  if (rebuild || !rawData || !Load(rawData)) {
    if (!Build(node)) return false;
    // The path goes to the host as it stands: its separators are the host's.
    const char* output = node->GetChildValue("OutputFile");
    // The result of the write is not looked at: Init goes on with the table in memory.
    if (output) Write(output);
  }
  // The wrappers are created a second time just for their keys, because a loaded table has none.
  // The bound on next matters when the node lists more containers than the table holds.
  uint32_t next = 0;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i) {
    CData* container = node->GetChild(i);
    if (!KeysEqual(container->GetKey(), "Container")) continue;
    CPointContainerWrapper* wrapper = CreatePointContainerWrapper(container);
    if (!wrapper) continue;
    if (wrapper->Init(container) && next < m_containerCount) m_keys[next++] = wrapper->GetKey();
    delete wrapper;
  }
  return true;
}

// Counts the containers first to size the table, then creates every wrapper before computing a
// row, since a row needs both its source and its target. Without containers it succeeds with an
// empty table.
bool CPointMapper::Build(CData* node) {
  FreeTable();
  if (!node) return false;
  uint32_t count = 0;
  for (uint32_t i = 0; i < node->GetChildCount(); ++i)
    if (KeysEqual(node->GetChild(i)->GetKey(), "Container")) ++count;
  if (count == 0) return true;
  if (!AllocateTable(count)) return false;
  CPointContainerWrapper** wrappers = AllocateGraphArrayOf<CPointContainerWrapper*>(count);
  bool ok = wrappers != nullptr;
  for (uint32_t i = 0, c = 0; ok && i < node->GetChildCount(); ++i) {
    CData* container = node->GetChild(i);
    if (!KeysEqual(container->GetKey(), "Container")) continue;
    wrappers[c] = CreatePointContainerWrapper(container);
    // A wrapper that cannot be created or initialised ends the build: one missing container would
    // leave its rows undefined.
    ok = wrappers[c] && wrappers[c]->Init(container);
    const char* name = container->GetValue() ? container->GetValue() : "";
    m_names[c] = CopyPointMapperName(name, CData::TextLength(name));
    ok = ok && m_names[c];
    ++c;
  }
  for (uint32_t i = 0; ok && i < count; ++i) {
    m_pointCounts[i] = wrappers[i]->GetPointCount();
    for (uint32_t j = 0; ok && j < count; ++j) {
      if (i == j) continue;
      int32_t*& row = m_mapping[static_cast<uint64_t>(i) * count + j];
      row = AllocateGraphArrayOf<int32_t>(m_pointCounts[i]);
      // A null row is a failure only when the source has points; an empty container needs no row.
      ok = row || m_pointCounts[i] == 0;
      for (uint32_t k = 0; ok && k < m_pointCounts[i]; ++k) {
        CVector point;
        // A source index that names no point still keeps its place in the row, as -1, so that the
        // row can be indexed directly by point.
        row[k] = wrappers[i]->GetPoint(k, &point) ? FindNearestPoint(*wrappers[i], *wrappers[j], point) : -1;
      }
    }
  }
  // Runs on failure too. Wrappers not reached are expected to be null, which delete accepts.
  for (uint32_t i = 0; wrappers && i < count; ++i) delete wrappers[i];
  FreeGraphArray(wrappers);
  if (!ok) FreeTable();
  return ok;
}

// Tests the target's points from the cheapest check to the dearest: height, squared distance, then
// the ray test. With MaxDeltaUp 1.5 and a point at height 0, a candidate at height 2 is dropped at
// once. The result is -1 when none remains.
int32_t CPointMapper::FindNearestPoint(const CPointContainerWrapper&, const CPointContainerWrapper& to,
                                       const CVector& point) const {
  const uint32_t count = to.GetPointCount();
  float best = kPointMapperLargestFloat;
  int32_t result = -1;
  for (uint32_t q = 0; q < count; ++q) {
    CVector candidate;
    if (!to.GetPoint(q, &candidate) || std::fabs(candidate.y - point.y) > m_maxDeltaUp) continue;
    const float distance = PointSquaredDistance(point, candidate);
    // Farther than the best so far: no ray test.
    if (!(distance <= best)) continue;
    // The strict comparison makes the lower index win between equally distant points. If an
    // unobstructed candidate at squared distance 4 comes first, a later one at 9 is skipped
    // without a ray test; in the reverse order the 4 replaces the 9.
    if (TestObstruction(point, candidate, 2, m_entityWidth, nullptr) == 0 && distance < best) {
      best = distance;
      result = static_cast<int32_t>(q);
    }
  }
  return result;
}

// Compares addresses, so the key must be the very pointer the wrapper gave during Init.
bool CPointMapper::FindContainerByKey(const void* key, int32_t* index) const {
  for (uint32_t i = 0; i < m_containerCount; ++i) {
    if (m_keys[i] == key) {
      *index = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

bool CPointMapper::FindContainerByName(const char* name, int32_t* index) const {
  for (uint32_t i = 0; i < m_containerCount; ++i) {
    if (KeysEqual(m_names[i], name)) {
      *index = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

// Needs a successful attachment. A point already in the target container maps to itself without
// the table, and on failure the output is left unchanged.
bool CPointMapper::MapPoint(const CPointWrapper& wrapper, int32_t target, int32_t* index) const {
  if (!wrapper.GetAttachResult()) return false;
  const int32_t point = wrapper.GetResultWord(0);
  const int32_t container = wrapper.GetResultWord(1);
  if (target == container) {
    *index = point;
    return true;
  }
  const int32_t* row = container >= 0 && target >= 0 ? GetMapping(static_cast<uint32_t>(container),
                                                                   static_cast<uint32_t>(target))
                                                     : nullptr;
  // The row test comes first because GetMapping has then checked the container index, which makes
  // it valid for m_pointCounts. An entry of -1 means the target has no reachable point.
  if (!row || point < 0 || static_cast<uint32_t>(point) >= m_pointCounts[container] || row[point] == -1) return false;
  *index = row[point];
  return true;
}

// The old table is dropped before the file is opened, so any failure leaves the mapper empty,
// which Init answers with Build.
bool CPointMapper::Load(CData* node) {
  FreeTable();
  CGraphFileReader file(CurrentDataReader(), node);
  if (!file.IsOpen()) return false;
  char magic[kPointMappingMagicLength];
  int32_t version = 0;
  if (!file.Bytes(magic, kPointMappingMagicLength) || !file.Bytes(&version, 4) ||
      !SameGraphMagic(magic, kPointMappingMagic, kPointMappingMagicLength))
    return false;
  if ((version != 1 && version != 2) || !LoadBody(file, version)) {
    // LoadBody returns in the middle of its work on an error and leaves the cleaning up to this
    // call.
    FreeTable();
    return false;
  }
  return true;
}

bool CPointMapper::LoadBody(CGraphFileReader& file, int32_t version) {
  // Version 1 stores the container count, the point counts and the entries in 2 bytes each,
  // version 2 in 4.
  const uint32_t fieldBytes = version == 1 ? 2 : 4;
  const auto readField = [&](uint32_t& value) {
    // A 2-byte read fills only part of the value, so the rest must be zero beforehand.
    value = 0;
    return file.Bytes(&value, fieldBytes);
  };
  uint32_t count = 0;
  if (!readField(count) || !AllocateTable(count)) return false;
  // The point counts come before the rows since they give the row lengths and the range check for
  // the entries.
  for (uint32_t i = 0; i < count; ++i)
    if (!readField(m_pointCounts[i])) return false;
  char name[kMaxNameBytes];
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length = 0;
    for (;; ++length) {
      // A name must end within the buffer.
      if (length == kMaxNameBytes || !file.Bytes(&name[length], 1)) return false;
      if (name[length] == 0) break;
    }
    m_names[i] = CopyPointMapperName(name, length);
    if (!m_names[i]) return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < count; ++j) {
      if (i == j) continue;
      int32_t*& row = m_mapping[static_cast<uint64_t>(i) * count + j];
      row = AllocateGraphArrayOf<int32_t>(m_pointCounts[i]);
      if (!row && m_pointCounts[i]) return false;
      for (uint32_t k = 0; k < m_pointCounts[i]; ++k) {
        uint32_t entry = 0;
        if (!readField(entry)) return false;
        // Widens the 2-byte "none". Left at 65535, it would fail the range check below or name a
        // real point of a large container.
        if (version == 1 && entry == 0xFFFFu) entry = 0xFFFFFFFFu;
        row[k] = static_cast<int32_t>(entry);
        // Every entry names a point of the target or none.
        if (row[k] != -1 && (row[k] < 0 || entry >= m_pointCounts[j])) return false;
      }
    }
  }
  return true;
}

// Writes version 2 in the order LoadBody reads it; keys and limits are not stored. Two containers
// named "a" and "b" with 3 and 2 points take 26 + 4 + 4 + 8 + 4 + 12 + 8 = 66 bytes.
bool CPointMapper::Write(const char* path) const {
  CGraphFileWriter file(path);
  if (!file.IsOpen()) return false;
  bool ok = file.Bytes(kPointMappingMagic, kPointMappingMagicLength) && file.Word32(2, 0) &&
            file.Word32(m_containerCount, 0);
  for (uint32_t i = 0; ok && i < m_containerCount; ++i) ok = file.Word32(m_pointCounts[i], 0);
  // The terminator is written too, as LoadBody finds the end of a name by it.
  for (uint32_t i = 0; ok && i < m_containerCount; ++i) ok = file.Bytes(m_names[i], CData::TextLength(m_names[i]) + 1);
  for (uint32_t i = 0; ok && i < m_containerCount; ++i) {
    for (uint32_t j = 0; ok && j < m_containerCount; ++j) {
      // Diagonal and empty rows take no bytes, just as LoadBody reads none for them.
      if (i == j || m_pointCounts[i] == 0) continue;
      ok = file.Words(m_mapping[static_cast<uint64_t>(i) * m_containerCount + j], m_pointCounts[i], 0);
    }
  }
  return ok;
}

}  // namespace Nav
