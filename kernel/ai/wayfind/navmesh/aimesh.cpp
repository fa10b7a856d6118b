/*
 * Fills, empties and indexes a grid mesh whose cells hold arrays of local maps, from either of two
 * file forms. The stream loader copies lists into blocks the mesh takes, reading the local maps
 * first and the link targets in a second pass. The image loader checks the tables and records
 * before the lists, then builds pointer tables over an image that keeps the plain data. Both
 * record their progress in the mesh as they go, so one call to Clear can undo a load that stops
 * halfway. Which blocks are freed depends on two flags: ownsData in each local map and m_inBuffer
 * in the mesh.
 */
#include "kernel/ai/wayfind/navmesh/aimesh.h"

#include <cfloat>
#include <cstring>
#include <new>

#include "kernel/ai/wayfind/data/datareader.h"
#include "kernel/ai/wayfind/kernel/kernelmemory.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/navmesh/meshgeometry.h"
#include "kernel/ai/wayfind/pathfinding/graphmemory.h"
#include "kernel/ai/wayfind/time/timemanager.h"

namespace Nav {

// Points are read as raw runs of three words and also viewed directly inside an image, so padding
// or a wider member would shift each point after the first.
static_assert(sizeof(CVector) == 12, "mesh points are three floats");

// The magic lengths in the header, 12 and 20, count these characters without the closing zero. The
// version word follows at once, at byte 12 of a stream and byte 20 of an image, so text and length
// must change together.
static const char kAiMeshStreamMagic[] = "Wayfind Mesh";
static const char kAiMeshImageMagic[] = "Wayfind InPlace Mesh";
static const int32_t kAiMeshImageVersion = 2;

// What the smallest local map of a stream takes: its two altitudes and its
// link and wall counts.
static const uint64_t kLeastStreamLocalMapBytes = 28;

// In field order this is four -1 targets, dirX 1, threshold 0 and dirZ 0: the threshold sits
// between the two direction parts.
static const CMeshLink kNoMeshLink = {-1, -1, -1, -1, 1.0f, 0.0f, 0.0f};

static void FreeMeshBlock(const void* block) { Free(const_cast<void*>(block)); }

// The table of polyline pointers is built by the mesh in both forms and is freed either way. The
// points and point counts are freed only when owned, since an in-place set has them inside the
// image. The entries must go before the table that names them.
static void ReleasePolylines(CPolylineSet& set, bool ownsData) {
  if (ownsData && set.points)
    for (uint32_t i = 0; i < set.count; ++i) FreeMeshBlock(set.points[i]);
  if (ownsData) FreeMeshBlock(set.pointCounts);
  FreeMeshBlock(set.points);
  // An emptied set makes a second release find nothing left to free.
  set = CPolylineSet{0, nullptr, nullptr};
}

// ---- local maps

CAiMesh::CLocalMap::CLocalMap()
    : cellX(-1), cellZ(-1), indexInCell(-1), maxAltitude(0.0f), minAltitude(0.0f), innerLinkCount(0),
      innerLinkSegments(nullptr), innerLinkTargets(nullptr), outlineLinkCount(0), outlineLinkSegments(nullptr),
      outlineLinkTargets(nullptr), meshLinkCount(0), meshLinkSegments(nullptr), meshLinks(nullptr),
      innerWalls{0, nullptr, nullptr}, outlineWalls{0, nullptr, nullptr}, oneWayWalls{0, nullptr, nullptr},
      oneWayNormals(nullptr), ownsData(true) {}

// Frees by origin: segments, link records and normals only when they were copied from a stream,
// but target tables in both cases, because an image stores offsets that had to be turned into
// pointers. The counts are not consulted for these lists, so a local map that was only partly read
// can be destroyed too.
CAiMesh::CLocalMap::~CLocalMap() {
  if (ownsData) {
    FreeMeshBlock(innerLinkSegments);
    FreeMeshBlock(outlineLinkSegments);
    FreeMeshBlock(meshLinkSegments);
    FreeMeshBlock(meshLinks);
    FreeMeshBlock(oneWayNormals);
  }
  FreeMeshBlock(innerLinkTargets);
  FreeMeshBlock(outlineLinkTargets);
  ReleasePolylines(innerWalls, ownsData);
  ReleasePolylines(outlineWalls, ownsData);
  ReleasePolylines(oneWayWalls, ownsData);
}

// ---- the mesh

CAiMesh::CAiMesh()
    : m_meshId(-1), m_cellSize(FLT_MAX), m_tolerance(GetOneMeter()), m_minX(FLT_MAX), m_maxX(FLT_MAX),
      m_minZ(FLT_MAX), m_maxZ(FLT_MAX), m_cellCountX(kNoGrid), m_cellCountZ(kNoGrid), m_cellLocalMaps(nullptr),
      m_cellCounts(nullptr), m_extraWord(0), m_meshRadius(0.0f), m_inPlace(false), m_inBuffer(false),
      m_layers(nullptr), m_lastMeshLink(kNoMeshLink), m_lastMeshLinkLocalMap(nullptr), m_leftThroughMeshLink(false),
      m_statusInspector(nullptr) {
  // The estimate stays zero unless a deterministic time manager knows the task; a negative index
  // means it has no such task.
  SetMeshIntersectEstimate(0.0f);
  CTimeManager* timeManager = GetCurrentTimeManager();
  if (timeManager && timeManager->IsDeterministic()) {
    const int32_t task = timeManager->FindEstimatedTask("Mesh_Intersect2d");
    if (task >= 0) SetMeshIntersectEstimate(timeManager->GetEstimation(task));
  }
}

CAiMesh::~CAiMesh() { Clear(); }

// Loaders give back blocks through this instead of freeing them directly, so that a block in the
// caller's buffer is left alone.
void CAiMesh::ReleaseBlock(const void* block) const {
  if (!m_inBuffer) FreeMeshBlock(block);
}

// Works on a half-loaded mesh as well as a full one: cells not reached yet are null and are
// skipped. The layers pointer and the status inspector are left as they are, and so are the mesh
// id and the tolerance, which the loaders rely on when they put back old values.
void CAiMesh::Clear() {
  // Blocks of a caller's buffer go back with the buffer: local maps there
  // are forgotten, not destroyed.
  if (m_cellLocalMaps && m_cellCounts && !m_inBuffer) {
    for (uint32_t x = 0; x < m_cellCountX; ++x) {
      for (uint32_t z = 0; z < m_cellCountZ; ++z) {
        CLocalMap* maps = m_cellLocalMaps[x][z];
        if (!maps) continue;
        // The local maps were built by placement new in one block, so each destructor is run by
        // hand before the block is freed.
        for (uint32_t i = 0; i < m_cellCounts[x][z]; ++i) maps[i].~CLocalMap();
        Free(maps);
      }
    }
  }
  // Rows and cells share one block per table, so one Free each is enough. The flag is reset only
  // after this test, since it describes the blocks being dropped here.
  if (!m_inBuffer) {
    Free(m_cellLocalMaps);
    Free(m_cellCounts);
  }
  m_inBuffer = false;
  m_cellLocalMaps = nullptr;
  m_cellCounts = nullptr;
  m_cellSize = FLT_MAX;
  m_minX = m_maxX = m_minZ = m_maxZ = FLT_MAX;
  m_cellCountX = m_cellCountZ = kNoGrid;
  m_extraWord = 0;
  m_meshRadius = 0.0f;
  m_inPlace = false;
  // The remembered link and its local map belong to the old data; keeping the pointer would leave
  // it aimed at a destroyed local map.
  m_lastMeshLink = kNoMeshLink;
  m_lastMeshLinkLocalMap = nullptr;
  m_leftThroughMeshLink = false;
}

// Each table is one block: first a pointer per x row, then the cells of all rows, x by x. With
// 8-byte pointers a 3 by 4 grid takes (3 + 12) * 8 = 120 bytes for local maps and 3 * 8 + 12 * 4 =
// 72 for counts, and row 2 starts at cell 8. Sizes are computed in 64 bits and refused when they
// exceed 32, the width passed to Allocate. When only one table could be had, it stays in the mesh
// for Clear to free.
bool CAiMesh::AllocateCells() {
  const uint64_t cells = static_cast<uint64_t>(m_cellCountX) * m_cellCountZ;
  if (cells > 0xFFFFFFFFu) return false;
  // A grid with no cell (either count 0) has no tables: its rows would
  // cost memory no cell of the data pays for.
  if (cells == 0) return true;
  const uint64_t mapBytes = (m_cellCountX + cells) * sizeof(void*);
  const uint64_t countBytes = m_cellCountX * sizeof(void*) + cells * 4;
  if (mapBytes > 0xFFFFFFFFu || countBytes > 0xFFFFFFFFu) return false;
  m_cellLocalMaps = static_cast<CLocalMap***>(Allocate(static_cast<uint32_t>(mapBytes)));
  m_cellCounts = static_cast<uint32_t**>(Allocate(static_cast<uint32_t>(countBytes)));
  if (!m_cellLocalMaps || !m_cellCounts) return false;
  // Clear and GetCellLocalMap may see the tables before each cell is filled, so null pointers and
  // zero counts must stand for empty cells from the start.
  std::memset(m_cellLocalMaps, 0, static_cast<size_t>(mapBytes));
  std::memset(m_cellCounts, 0, static_cast<size_t>(countBytes));
  CLocalMap** cellMaps = reinterpret_cast<CLocalMap**>(m_cellLocalMaps + m_cellCountX);
  uint32_t* countWords = reinterpret_cast<uint32_t*>(m_cellCounts + m_cellCountX);
  for (uint32_t x = 0; x < m_cellCountX; ++x) {
    m_cellLocalMaps[x] = cellMaps + static_cast<uint64_t>(x) * m_cellCountZ;
    m_cellCounts[x] = countWords + static_cast<uint64_t>(x) * m_cellCountZ;
  }
  return true;
}

// An array of count local maps, every one default-constructed and placed at
// (x, z, index); null without memory.
static CAiMesh::CLocalMap* NewCellLocalMaps(uint32_t count, uint32_t x, uint32_t z, bool ownsData) {
  const uint64_t bytes = static_cast<uint64_t>(count) * sizeof(CAiMesh::CLocalMap);
  if (count == 0 || bytes > 0xFFFFFFFFu) return nullptr;
  void* block = Allocate(static_cast<uint32_t>(bytes));
  if (!block) return nullptr;
  CAiMesh::CLocalMap* maps = static_cast<CAiMesh::CLocalMap*>(block);
  for (uint32_t i = 0; i < count; ++i) {
    new (&maps[i]) CAiMesh::CLocalMap();
    maps[i].cellX = static_cast<int32_t>(x);
    maps[i].cellZ = static_cast<int32_t>(z);
    maps[i].indexInCell = static_cast<int32_t>(i);
    maps[i].ownsData = ownsData;
  }
  return maps;
}

// The 64-bit signed parameters let signed file values and unsigned grid counts be compared without
// wrapping: an index of -1 is refused instead of becoming a huge positive number. The table test
// covers an empty mesh, whose counts are kNoGrid.
CAiMesh::CLocalMap* CAiMesh::GetCellLocalMap(int64_t x, int64_t z, int64_t index) const {
  if (x < 0 || z < 0 || index < 0 || !m_cellLocalMaps || x >= m_cellCountX || z >= m_cellCountZ) return nullptr;
  if (index >= m_cellCounts[x][z]) return nullptr;
  return &m_cellLocalMaps[x][z][index];
}

// ---- the stream form

class CAiMeshStreamLoader {
public:
  CAiMeshStreamLoader(CAiMesh& mesh, CDataReader* reader, CData* node)
      : m_mesh(mesh), m_file(reader, node), m_version(0) {}

  bool IsOpen() const { return m_file.IsOpen(); }
  bool Load();

private:
  bool Header();
  bool LocalMap(CAiMesh::CLocalMap& map);
  // count segments (two points each) into a new array.
  bool Segments(uint32_t& count, const CVector*& segments);
  bool MeshLinks(CAiMesh::CLocalMap& map);
  bool Polylines(CPolylineSet& set, const CVector** normals);
  bool Points(uint64_t count, const CVector*& points);
  bool Targets(uint32_t count, CAiMesh::CLocalMap**& targets);

  CAiMesh& m_mesh;
  CGraphFileReader m_file;
  int32_t m_version;
};

// Fields were added by version, and their order is fixed. A version 3 stream has no mesh id and no
// tolerance but does have the extra word and the radius, so the mesh keeps the id and tolerance it
// had.
bool CAiMeshStreamLoader::Header() {
  char magic[CAiMesh::kStreamMagicLength];
  if (!m_file.Bytes(magic, sizeof(magic)) || !SameGraphMagic(magic, kAiMeshStreamMagic, sizeof(magic)))
    return false;
  if (!m_file.Bytes(&m_version, 4) || m_version < 1 || m_version > 5) return false;
  if (m_version == 5 && !m_file.Bytes(&m_mesh.m_meshId, 4)) return false;
  if (!m_file.Float(m_mesh.m_cellSize) || !m_file.Float(m_mesh.m_minX) || !m_file.Float(m_mesh.m_maxX) ||
      !m_file.Float(m_mesh.m_minZ) || !m_file.Float(m_mesh.m_maxZ) || !m_file.Word32(m_mesh.m_cellCountX) ||
      !m_file.Word32(m_mesh.m_cellCountZ))
    return false;
  if (m_version >= 4 && !m_file.Float(m_mesh.m_tolerance)) return false;
  if (m_version >= 2 && !m_file.Bytes(&m_mesh.m_extraWord, 4)) return false;
  if (m_version >= 3 && !m_file.Float(m_mesh.m_meshRadius)) return false;
  return true;
}

// A count of zero leaves the pointer as the caller set it. The 64-bit count keeps count * 12 from
// overflowing even for twice the largest 32-bit segment count.
bool CAiMeshStreamLoader::Points(uint64_t count, const CVector*& points) {
  if (count == 0) return true;
  if (!m_file.CanStillHold(count * 12)) return false;
  CVector* read = AllocateGraphArrayOf<CVector>(count);
  // Handed to the owner before the read, so a block whose read fails is still released with its
  // local map.
  points = read;
  return read && m_file.Words(read, count * 3);
}

bool CAiMeshStreamLoader::Segments(uint32_t& count, const CVector*& segments) {
  if (!m_file.Word32(count)) return false;
  return Points(static_cast<uint64_t>(count) * 2, segments);
}

// Stored as pairs, a segment of 24 bytes and then its 28-byte record, but split into two arrays in
// memory. Three links therefore need 3 * 52 = 156 bytes left in the stream.
bool CAiMeshStreamLoader::MeshLinks(CAiMesh::CLocalMap& map) {
  uint32_t n = 0;
  if (!m_file.Word32(n)) return false;
  if (n == 0) return true;
  if (!m_file.CanStillHold(static_cast<uint64_t>(n) * (24 + 28))) return false;
  CVector* segments = AllocateGraphArrayOf<CVector>(static_cast<uint64_t>(n) * 2);
  CMeshLink* links = AllocateGraphArrayOf<CMeshLink>(n);
  // Both pointers are stored before the test, so if only one allocation succeeded the local map's
  // destructor still frees it.
  map.meshLinkSegments = segments;
  map.meshLinks = links;
  if (!segments || !links) return false;
  map.meshLinkCount = n;
  for (uint32_t i = 0; i < n; ++i)
    if (!m_file.Words(&segments[2 * i], 6) || !m_file.Words(&links[i], 7)) return false;
  return true;
}

// With normals given, each polyline is stored as its point count, its normal and then its points,
// so it takes at least 16 bytes; without normals the count alone makes 4.
bool CAiMeshStreamLoader::Polylines(CPolylineSet& set, const CVector** normals) {
  uint32_t n = 0;
  if (!m_file.Word32(n)) return false;
  if (n == 0) return true;
  if (!m_file.CanStillHold(static_cast<uint64_t>(n) * (normals ? 16 : 4))) return false;
  uint32_t* counts = AllocateGraphArrayOf<uint32_t>(n);
  CVector** points = AllocateGraphArrayOf<CVector*>(n);
  CVector* normalArray = normals ? AllocateGraphArrayOf<CVector>(n) : nullptr;
  set.pointCounts = counts;
  set.points = points;
  if (normals) *normals = normalArray;
  if (!counts || !points || (normals && !normalArray)) {
    // The set must not keep pointers to blocks given back here, or the local map's destructor
    // would free them again.
    m_mesh.ReleaseBlock(counts);
    m_mesh.ReleaseBlock(points);
    m_mesh.ReleaseBlock(normalArray);
    if (normals) *normals = nullptr;
    set.pointCounts = nullptr;
    set.points = nullptr;
    return false;
  }
  set.count = n;
  for (uint32_t i = 0; i < n; ++i) {
    if (!m_file.Word32(counts[i])) return false;
    if (normals && !m_file.Words(&normalArray[i], 3)) return false;
    const CVector* read = nullptr;
    const bool complete = Points(counts[i], read);
    // Stored even when the read was incomplete, so the block is reached through the set when the
    // local map is destroyed.
    points[i] = const_cast<CVector*>(read);
    if (!complete) return false;
  }
  return true;
}

// The stream has the minimum altitude first, while an image record has the maximum first. Mesh
// links exist only in version 5.
bool CAiMeshStreamLoader::LocalMap(CAiMesh::CLocalMap& map) {
  if (!m_file.Float(map.minAltitude) || !m_file.Float(map.maxAltitude)) return false;
  if (!Segments(map.innerLinkCount, map.innerLinkSegments)) return false;
  if (!Segments(map.outlineLinkCount, map.outlineLinkSegments)) return false;
  if (m_version == 5 && !MeshLinks(map)) return false;
  if (!Polylines(map.innerWalls, nullptr) || !Polylines(map.outlineWalls, nullptr) ||
      !Polylines(map.oneWayWalls, &map.oneWayNormals))
    return false;
  // A version 1 local map ends with one more word. It is read and dropped so that the next local
  // map starts at the right place.
  uint32_t ignored = 0;
  return m_version != 1 || m_file.Word32(ignored);
}

// A target is stored as three words: cell x, cell z and index in the cell. A target that names no
// local map refuses the whole stream, so loaded links do not hold null targets.
bool CAiMeshStreamLoader::Targets(uint32_t count, CAiMesh::CLocalMap**& targets) {
  if (count == 0) return true;
  if (!m_file.CanStillHold(static_cast<uint64_t>(count) * 12)) return false;
  targets = AllocateGraphArrayOf<CAiMesh::CLocalMap*>(count);
  if (!targets) return false;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t where[3];
    if (!m_file.Words(where, 3)) return false;
    targets[i] = m_mesh.GetCellLocalMap(where[0], where[1], where[2]);
    if (!targets[i]) return false;
  }
  return true;
}

bool CAiMeshStreamLoader::Load() {
  // Every count is checked against the bytes left before what it counts is
  // asked for: every cell has its count word in the stream, every local map
  // its altitudes and counts, every point 12 bytes, ...
  if (!Header() ||
      !m_file.CanStillHold(static_cast<uint64_t>(m_mesh.m_cellCountX) * m_mesh.m_cellCountZ * 4) ||
      !m_mesh.AllocateCells())
    return false;
  const uint32_t countX = m_mesh.m_cellCountX;
  const uint32_t countZ = m_mesh.m_cellCountZ;
  for (uint32_t x = 0; x < countX; ++x) {
    for (uint32_t z = 0; z < countZ; ++z) {
      uint32_t count = 0;
      if (!m_file.Word32(count)) return false;
      if (count == 0) continue;
      if (!m_file.CanStillHold(static_cast<uint64_t>(count) * kLeastStreamLocalMapBytes)) return false;
      CAiMesh::CLocalMap* maps = NewCellLocalMaps(count, x, z, true);
      if (!maps) return false;
      // Entered in the mesh before the contents are read; from here on Clear finds the array if a
      // later step fails.
      m_mesh.m_cellLocalMaps[x][z] = maps;
      m_mesh.m_cellCounts[x][z] = count;
      for (uint32_t i = 0; i < count; ++i)
        if (!LocalMap(maps[i])) return false;
    }
  }
  // Targets follow the last local map in the stream and may point to any cell, forward or back, so
  // they can be resolved only once all arrays exist. The arrays are not moved afterwards, which
  // keeps these pointers valid.
  for (uint32_t x = 0; x < countX; ++x) {
    for (uint32_t z = 0; z < countZ; ++z) {
      for (uint32_t i = 0; i < m_mesh.m_cellCounts[x][z]; ++i) {
        CAiMesh::CLocalMap& map = m_mesh.m_cellLocalMaps[x][z][i];
        if (!Targets(map.innerLinkCount, map.innerLinkTargets) ||
            !Targets(map.outlineLinkCount, map.outlineLinkTargets))
          return false;
      }
    }
  }
  return true;
}

bool CAiMesh::ReadFromData(CData* node) {
  Clear();
  return ReadStream(CurrentDataReader(), node);
}

bool CAiMesh::ReadFromDataInBuffer(CDataReader* reader, CData* node) {
  // Clear comes before the flag is set: the old blocks must be released by the rule they were
  // allocated under, and Clear resets the flag anyway.
  Clear();
  m_inBuffer = true;
  return ReadStream(reader, node);
}

bool CAiMesh::ReadStream(CDataReader* reader, CData* node) {
  // The header may overwrite both values before the load fails, and Clear does not restore them,
  // so they are kept here and put back after a refusal.
  const int32_t meshId = m_meshId;
  const float tolerance = m_tolerance;
  CAiMeshStreamLoader loader(*this, reader, node);
  if (!loader.IsOpen()) {
    m_inBuffer = false;
    return false;
  }
  if (loader.Load()) return true;
  Clear();
  m_meshId = meshId;
  m_tolerance = tolerance;
  return false;
}

// ---- the in-place form

// Walks the image in its layout order. Every offset the image holds must
// name the position the walk has reached (or -1 for an empty list), and
// every piece must lie inside the image.
class CAiMeshImageLoader {
public:
  CAiMeshImageLoader(CAiMesh& mesh, const uint8_t* image, uint32_t size)
      : m_mesh(mesh), m_image(image), m_size(size), m_position(CAiMesh::kImageHeaderBytes), m_counts(0), m_records(0),
        m_mapCount(0), m_maps(nullptr) {}
  // Frees only the lookup table; the local maps it names belong to the mesh.
  ~CAiMeshImageLoader() { Free(m_maps); }

  bool Header();
  bool Load();

private:
  CAiMeshImageLoader(const CAiMeshImageLoader&) = delete;
  CAiMeshImageLoader& operator=(const CAiMeshImageLoader&) = delete;

  // Takes a byte offset from the image start and does no range check, so the bytes must already be
  // covered by the header size test or by a Take.
  uint32_t Word(uint64_t at) const {
    uint32_t word = 0;
    std::memcpy(&word, m_image + at, 4);
    return word;
  }
  float Real(uint64_t at) const {
    float value = 0.0f;
    std::memcpy(&value, m_image + at, 4);
    return value;
  }
  // Reserves bytes at the walk position; false past the image's end.
  bool Take(uint64_t bytes, uint64_t& at) {
    at = m_position;
    if (bytes > m_size - m_position) return false;
    m_position += bytes;
    return true;
  }
  // An empty list may carry either the walk position or -1; a list with content must carry the
  // exact position.
  static bool NamesPosition(uint32_t offset, uint64_t at, bool empty) {
    return offset == at || (empty && offset == 0xFFFFFFFFu);
  }
  bool Tables();
  bool Records();
  bool Lists(CAiMesh::CLocalMap& map, uint64_t record);
  bool Segments(uint32_t count, uint32_t offsetWord, const CVector*& segments);
  bool Targets(uint32_t count, uint32_t offsetWord, CAiMesh::CLocalMap**& targets);
  bool Polylines(uint64_t record, uint32_t firstWord, CPolylineSet& set);

  CAiMesh& m_mesh;
  const uint8_t* m_image;
  uint64_t m_size;
  uint64_t m_position;
  // Byte offsets from the image start of the count table and of the first record, both set by
  // Tables.
  uint64_t m_counts;
  uint64_t m_records;
  uint64_t m_mapCount;
  // Every local map in record order, to resolve link targets.
  CAiMesh::CLocalMap** m_maps;
};

bool CAiMeshImageLoader::Header() {
  // Points, counts and link records are later used through pointers into the image, so it must
  // start on a 4-byte boundary; all pieces taken after the 68-byte header are whole words.
  if (!m_image || m_size < CAiMesh::kImageHeaderBytes || reinterpret_cast<uintptr_t>(m_image) % 4 != 0) return false;
  if (!SameGraphMagic(reinterpret_cast<const char*>(m_image), kAiMeshImageMagic, CAiMesh::kImageMagicLength))
    return false;
  if (static_cast<int32_t>(Word(20)) != kAiMeshImageVersion) return false;
  m_mesh.m_meshId = static_cast<int32_t>(Word(24));
  m_mesh.m_cellSize = Real(28);
  m_mesh.m_tolerance = Real(32);
  m_mesh.m_minX = Real(36);
  m_mesh.m_maxX = Real(40);
  m_mesh.m_minZ = Real(44);
  m_mesh.m_maxZ = Real(48);
  m_mesh.m_cellCountX = Word(52);
  m_mesh.m_cellCountZ = Word(56);
  m_mesh.m_extraWord = static_cast<int32_t>(Word(60));
  m_mesh.m_meshRadius = Real(64);
  return true;
}

// Four tables follow the header: cell offsets, their rows, counts and their rows. For a 3 by 4
// grid they start at 68, 116, 128 and 176, and the records at 188; row 1 must then name 68 + 16 =
// 84 and count row 1 must name 128 + 16 = 144.
bool CAiMeshImageLoader::Tables() {
  const uint64_t countX = m_mesh.m_cellCountX;
  const uint64_t countZ = m_mesh.m_cellCountZ;
  const uint64_t cells = countX * countZ;
  if (countX > m_size || countZ > m_size || cells > m_size) return false;
  uint64_t cellOffsets = 0, rows = 0, countRows = 0;
  uint64_t& counts = m_counts;
  if (!Take(cells * 4, cellOffsets) || !Take(countX * 4, rows) || !Take(cells * 4, counts) ||
      !Take(countX * 4, countRows))
    return false;
  for (uint64_t x = 0; x < countX; ++x) {
    if (Word(rows + 4 * x) != cellOffsets + 4 * countZ * x) return false;
    if (Word(countRows + 4 * x) != counts + 4 * countZ * x) return false;
  }
  for (uint64_t i = 0; i < cells; ++i) m_mapCount += Word(counts + 4 * i);
  // Bounding the total by the image size first keeps the multiplication by the record size from
  // overflowing.
  if (m_mapCount > m_size || !m_mesh.AllocateCells()) return false;
  if (!Take(m_mapCount * CAiMesh::kImageRecordWords * 4, m_records)) return false;
  uint64_t first = 0;
  for (uint64_t i = 0; i < cells; ++i) {
    const uint32_t count = Word(counts + 4 * i);
    // Records lie in cell order without gaps, 100 bytes each. Counts of 2, 0 and 1 put the third
    // cell's records 200 bytes after the first record; the empty cell may name that same place or
    // hold -1.
    if (!NamesPosition(Word(cellOffsets + 4 * i), m_records + first * CAiMesh::kImageRecordWords * 4, count == 0))
      return false;
    first += count;
  }
  return true;
}

// Creates the local maps and fills m_maps for the whole image before any list is walked, because a
// link target may name a record further on. Here k counts in the same x-then-z order in which
// Tables laid out the records.
bool CAiMeshImageLoader::Records() {
  m_maps = m_mapCount ? AllocateGraphArrayOf<CAiMesh::CLocalMap*>(m_mapCount) : nullptr;
  if (m_mapCount && !m_maps) return false;
  uint64_t k = 0;
  for (uint32_t x = 0; x < m_mesh.m_cellCountX; ++x) {
    for (uint32_t z = 0; z < m_mesh.m_cellCountZ; ++z) {
      const uint32_t count = Word(m_counts + 4 * (static_cast<uint64_t>(x) * m_mesh.m_cellCountZ + z));
      if (count == 0) continue;
      CAiMesh::CLocalMap* maps = NewCellLocalMaps(count, x, z, false);
      if (!maps) return false;
      m_mesh.m_cellLocalMaps[x][z] = maps;
      m_mesh.m_cellCounts[x][z] = count;
      for (uint32_t i = 0; i < count; ++i, ++k) {
        const uint64_t record = m_records + k * CAiMesh::kImageRecordWords * 4;
        // Each record repeats its own cell and index; a mismatch means it is not the record this
        // place calls for.
        if (Word(record + 4) != x || Word(record + 8) != z || Word(record + 12) != i) return false;
        maps[i].maxAltitude = Real(record + 16);
        maps[i].minAltitude = Real(record + 20);
        m_maps[k] = &maps[i];
      }
    }
  }
  return true;
}

bool CAiMeshImageLoader::Segments(uint32_t count, uint32_t offsetWord, const CVector*& segments) {
  uint64_t at = 0;
  if (!Take(static_cast<uint64_t>(count) * 24, at) || !NamesPosition(offsetWord, at, count == 0)) return false;
  // Points straight into the image, so the segments live only as long as the caller keeps it.
  segments = count ? reinterpret_cast<const CVector*>(m_image + at) : nullptr;
  return true;
}

bool CAiMeshImageLoader::Targets(uint32_t count, uint32_t offsetWord, CAiMesh::CLocalMap**& targets) {
  uint64_t at = 0;
  if (!Take(static_cast<uint64_t>(count) * 4, at) || !NamesPosition(offsetWord, at, count == 0)) return false;
  if (count == 0) return true;
  targets = AllocateGraphArrayOf<CAiMesh::CLocalMap*>(count);
  if (!targets) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // A target is the byte offset of a record and must hit a record's first byte. With records at
    // 188, offset 388 gives (388 - 188) / 100 = index 2, while 390 is refused.
    const uint64_t offset = Word(at + 4ull * i);
    const uint64_t recordBytes = CAiMesh::kImageRecordWords * 4;
    if (offset < m_records || (offset - m_records) % recordBytes != 0) return false;
    const uint64_t index = (offset - m_records) / recordBytes;
    if (index >= m_mapCount) return false;
    targets[i] = m_maps[index];
  }
  return true;
}

// Words firstWord (count), firstWord + 1 (point counts) and firstWord + 2
// (the polyline table, whose position the walk decides) of the record.
bool CAiMeshImageLoader::Polylines(uint64_t record, uint32_t firstWord, CPolylineSet& set) {
  const uint32_t count = Word(record + 4 * firstWord);
  uint64_t countsAt = 0;
  if (!Take(static_cast<uint64_t>(count) * 4, countsAt) ||
      !NamesPosition(Word(record + 4 * (firstWord + 1)), countsAt, count == 0))
    return false;
  if (count == 0) return true;
  CVector** points = AllocateGraphArrayOf<CVector*>(count);
  if (!points) return false;
  set.count = count;
  set.pointCounts = reinterpret_cast<const uint32_t*>(m_image + countsAt);
  // Set before the checks below, so the table is freed with the local map when one fails. Its
  // entries point into the image and are not freed, as ownsData is false.
  set.points = points;
  uint64_t pointsAt = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (!Take(static_cast<uint64_t>(set.pointCounts[i]) * 12, pointsAt)) return false;
    points[i] = set.pointCounts[i] ? reinterpret_cast<CVector*>(const_cast<uint8_t*>(m_image + pointsAt)) : nullptr;
  }
  uint64_t tableAt = 0;
  if (!Take(static_cast<uint64_t>(count) * 4, tableAt)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    // An empty polyline has no position to name, so its table entry may be 0 or -1.
    const uint64_t expected = points[i] ? static_cast<uint64_t>(reinterpret_cast<uint8_t*>(points[i]) - m_image) : 0;
    if (!NamesPosition(Word(tableAt + 4ull * i), expected, points[i] == nullptr)) return false;
  }
  return true;
}

// The calls must stay in this order, since each one moves the walk on and expects its list at the
// position reached. Words 6 to 14 of the record describe the links, words 15, 18 and 21 start the
// three wall sets, and word 24 (byte 96) names the normals.
bool CAiMeshImageLoader::Lists(CAiMesh::CLocalMap& map, uint64_t record) {
  map.innerLinkCount = Word(record + 24);
  map.outlineLinkCount = Word(record + 36);
  map.meshLinkCount = Word(record + 48);
  if (!Segments(map.innerLinkCount, Word(record + 28), map.innerLinkSegments) ||
      !Targets(map.innerLinkCount, Word(record + 32), map.innerLinkTargets) ||
      !Segments(map.outlineLinkCount, Word(record + 40), map.outlineLinkSegments) ||
      !Targets(map.outlineLinkCount, Word(record + 44), map.outlineLinkTargets) ||
      !Segments(map.meshLinkCount, Word(record + 52), map.meshLinkSegments))
    return false;
  uint64_t at = 0;
  if (!Take(static_cast<uint64_t>(map.meshLinkCount) * sizeof(CMeshLink), at) ||
      !NamesPosition(Word(record + 56), at, map.meshLinkCount == 0))
    return false;
  map.meshLinks = map.meshLinkCount ? reinterpret_cast<const CMeshLink*>(m_image + at) : nullptr;
  if (!Polylines(record, 15, map.innerWalls) || !Polylines(record, 18, map.outlineWalls) ||
      !Polylines(record, 21, map.oneWayWalls))
    return false;
  if (!Take(static_cast<uint64_t>(map.oneWayWalls.count) * 12, at) ||
      !NamesPosition(Word(record + 96), at, map.oneWayWalls.count == 0))
    return false;
  map.oneWayNormals = map.oneWayWalls.count ? reinterpret_cast<const CVector*>(m_image + at) : nullptr;
  return true;
}

bool CAiMeshImageLoader::Load() {
  // Tables finds the records, Records creates the local maps, and only then can Lists resolve
  // targets through m_maps.
  if (!Tables() || !Records()) return false;
  for (uint64_t k = 0; k < m_mapCount; ++k)
    if (!Lists(*m_maps[k], m_records + k * CAiMesh::kImageRecordWords * 4)) return false;
  return true;
}

bool CAiMesh::LoadInPlace(const void* image, uint32_t size) {
  Clear();
  m_layers = nullptr;
  const int32_t meshId = m_meshId;
  const float tolerance = m_tolerance;
  CAiMeshImageLoader loader(*this, static_cast<const uint8_t*>(image), size);
  if (loader.Header()) {
    // Set once the header is accepted; if the rest is refused, Clear resets it along with the
    // tables built so far.
    m_inPlace = true;
    if (loader.Load()) return true;
  }
  Clear();
  m_meshId = meshId;
  m_tolerance = tolerance;
  return false;
}

}  // namespace Nav
