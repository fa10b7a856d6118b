/*
 * Produces binary images of hierarchical navigation databases and serves them through a stream
 * host under the test's control. The Make functions fill a HierGenDatabase with lattice cells, and
 * WriteHierDatabase turns it into header, sector table, optional path object table and sector
 * images, in that order. Sector images come from SortHierSector, which replaces node ids by
 * indices into a sorted node list. HierStreamHost keeps files, sectors, pending reads and counters
 * in statics: a read is checked, queued and finished by Pump, or finished at once when
 * s_completeInCall is set. Reset returns that shared state to its start between tests.
 */
#include "tests/support/hierdatabasewriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The value goes out in the byte order of the machine that runs the test.
void PutHierWord(std::string& out, uint32_t word) { out.append(reinterpret_cast<const char*>(&word), 4); }
void PutHierReal(std::string& out, float value) { out.append(reinterpret_cast<const char*>(&value), 4); }
// Overwrites bytes that are already there, so the record must have been appended up to at + 4
// beforehand.
void SetHierWord(std::string& out, size_t at, uint32_t word) { std::memcpy(&out[at], &word, 4); }

// Nodes with bit 31 clear come before those with it set, and ids rise within both groups: 9 stands
// before 0x80000003.
bool HierNodeBefore(const HierGenNode& a, const HierGenNode& b) {
  const bool borderA = (a.id & 0x80000000u) != 0;
  const bool borderB = (b.id & 0x80000000u) != 0;
  if (borderA != borderB) return !borderA;
  return a.id < b.id;
}

struct HierSortedSector {
  std::vector<HierGenNode> nodes;
  // (source index, target index, subPath, cost) grouped by source.
  struct Edge {
    uint32_t source, target, subPath, cost, pathObject;
  };
  std::vector<Edge> edges;
  // One-based index of a node's first outgoing edge, 0 for a node without any; it relies on the
  // edges being grouped by source.
  std::vector<uint32_t> firstEdge;
};

HierSortedSector SortHierSector(const HierGenSector& sector) {
  HierSortedSector sorted;
  sorted.nodes = sector.nodes;
  std::stable_sort(sorted.nodes.begin(), sorted.nodes.end(), HierNodeBefore);
  // A linear search that gives the sorted position of an id; with duplicate ids the first one
  // found wins.
  auto indexOf = [&](uint32_t id) {
    for (size_t i = 0; i < sorted.nodes.size(); ++i)
      if (sorted.nodes[i].id == id) return static_cast<uint32_t>(i);
    return 0xFFFFFFFFu;
  };
  for (const HierGenEdge& edge : sector.edges) {
    const uint32_t s = indexOf(edge.sourceId);
    const uint32_t t = indexOf(edge.targetId);
    // An edge with an end outside this sector is dropped, so the edge count written later can be
    // smaller than the count given.
    if (s == 0xFFFFFFFFu || t == 0xFFFFFFFFu) continue;
    const HierGenNode& a = sorted.nodes[s];
    const HierGenNode& b = sorted.nodes[t];
    const float d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    // Costs are sixteenths of a unit, rounded and capped to fit the 16 bits of the concrete edge
    // word: a length of 2.5 becomes 40, and lengths from about 4096 up all become 0xFFFF.
    const uint32_t cost = std::min<uint32_t>(0xFFFF, static_cast<uint32_t>(std::lround(d * 16.0f)));
    sorted.edges.push_back({s, t, edge.subPath, cost, edge.pathObject});
  }
  // The stable sort keeps edges of one source in the order they were given.
  std::stable_sort(sorted.edges.begin(), sorted.edges.end(),
                   [](const HierSortedSector::Edge& a, const HierSortedSector::Edge& b) { return a.source < b.source; });
  sorted.firstEdge.assign(sorted.nodes.size(), 0);
  // Walking backwards lets the lowest edge of a source be stored last and win: sources 0, 0, 2
  // give firstEdge 1, 0, 3.
  for (size_t j = sorted.edges.size(); j-- > 0;) sorted.firstEdge[sorted.edges[j].source] = static_cast<uint32_t>(j + 1);
  return sorted;
}

// Measures true distances rather than the rounded costs, and gives 0 for a sector without edges.
float HierMaxEdgeLength(const HierSortedSector& sorted) {
  float longest = 0.0f;
  for (const auto& edge : sorted.edges) {
    const HierGenNode& a = sorted.nodes[edge.source];
    const HierGenNode& b = sorted.nodes[edge.target];
    longest = std::max(longest, std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                          (a.z - b.z) * (a.z - b.z)));
  }
  return longest;
}

// Level 0 image: two counts, fixed-stride node records, fixed-stride edge records, the optional
// mesh and a trailer of two words. Records are appended as zeros and then filled at fixed offsets,
// so bytes that are not set stay zero.
std::string WriteConcreteImage(const HierGenDatabase& database, const HierGenSector& sector) {
  const HierSortedSector sorted = SortHierSector(sector);
  const uint32_t stride = database.NodeStride();
  const uint32_t n = static_cast<uint32_t>(sorted.nodes.size());
  std::string out;
  PutHierWord(out, n);
  PutHierWord(out, static_cast<uint32_t>(sorted.edges.size()));
  // For the three axes, the node indices in order of rising coordinate; equal coordinates keep
  // their index order.
  std::vector<uint32_t> order[3];
  for (int axis = 0; axis < 3; ++axis) {
    for (uint32_t i = 0; i < n; ++i) order[axis].push_back(i);
    std::stable_sort(order[axis].begin(), order[axis].end(), [&](uint32_t a, uint32_t b) {
      // Indexing from x by axis needs x, y and z to be adjacent floats in HierGenNode.
      const float* pa = &sorted.nodes[a].x;
      const float* pb = &sorted.nodes[b].x;
      return pa[axis] < pb[axis];
    });
  }
  for (uint32_t i = 0; i < n; ++i) {
    const HierGenNode& node = sorted.nodes[i];
    const size_t at = out.size();
    out.append(stride, '\0');
    SetHierWord(out, at, node.id);
    std::memcpy(&out[at + 4], &node.x, 4);
    std::memcpy(&out[at + 8], &node.y, 4);
    std::memcpy(&out[at + 12], &node.z, 4);
    SetHierWord(out, at + 16, node.parent);
    // The longest edge belongs to the whole sector but is kept in the first node record, from
    // version 1.2 on; a sector without nodes has no place for it.
    if (i == 0 && database.version >= 1.2f) {
      const float longest = HierMaxEdgeLength(sorted);
      std::memcpy(&out[at + 20], &longest, 4);
    }
    SetHierWord(out, at + 24, sorted.firstEdge[i]);
    if (database.spatialIndex)
      for (int axis = 0; axis < 3; ++axis) {
        // Record i holds the i-th entry of the sorted order, which is usually another node's
        // index. With x values 5, 0, 2.5 the order is 1, 2, 0, so record 0 stores 1. Entries are
        // 16 bits wide, which bounds the node count.
        const uint16_t entry = static_cast<uint16_t>(order[axis][i]);
        std::memcpy(&out[at + 28 + database.spatialOffset + 2 * axis], &entry, 2);
      }
  }
  for (const auto& edge : sorted.edges) {
    const size_t at = out.size();
    // The stride must be at least 12, since three words are set in the new record.
    out.append(database.edgeStride, '\0');
    // Bit 31 is set, 15 bits of path object follow and the cost fills the low half: path object 3
    // with cost 40 gives 0x80030028.
    SetHierWord(out, at, 0x80000000u | ((edge.pathObject & 0x7FFFu) << 16) | (edge.cost & 0xFFFFu));
    SetHierWord(out, at + 4, edge.source);
    SetHierWord(out, at + 8, edge.target);
  }
  if (sector.hasMesh) out.append(reinterpret_cast<const char*>(sector.mesh.data()), sector.mesh.size());
  // The mesh size stands behind the mesh, in the last eight bytes of the image, so it is found
  // from the end; 0x80000000 marks a sector without a mesh.
  PutHierWord(out, sector.hasMesh ? static_cast<uint32_t>(sector.mesh.size()) : 0x80000000u);
  PutHierWord(out, 0);
  return out;
}

// Image for levels above 0: 32 bytes a node, 16 bytes an edge, then the sub-path words. Unlike the
// concrete edge, this one carries the sub-path and no cost.
std::string WriteAbstractImage(const HierGenSector& sector) {
  const HierSortedSector sorted = SortHierSector(sector);
  // One leading byte puts all the words behind it off their 4-byte alignment. Four nodes, eight
  // edges and one sub-path word make 1 + 8 + 128 + 128 + 4 = 269 bytes.
  std::string out(1, '\x5A');
  PutHierWord(out, static_cast<uint32_t>(sorted.nodes.size()));
  PutHierWord(out, static_cast<uint32_t>(sorted.edges.size()));
  for (size_t i = 0; i < sorted.nodes.size(); ++i) {
    const HierGenNode& node = sorted.nodes[i];
    PutHierWord(out, node.id);
    PutHierReal(out, node.x);
    PutHierReal(out, node.y);
    PutHierReal(out, node.z);
    PutHierWord(out, node.parent);
    PutHierWord(out, node.child);
    PutHierWord(out, 0);
    PutHierWord(out, sorted.firstEdge[i]);
  }
  for (const auto& edge : sorted.edges) {
    PutHierWord(out, 0);
    PutHierWord(out, edge.source);
    PutHierWord(out, edge.target);
    PutHierWord(out, edge.subPath);
  }
  for (uint32_t word : sector.subPaths) PutHierWord(out, word);
  return out;
}

}  // namespace

uint32_t HierGenDatabase::NodeStride() const {
  // The three 16-bit index entries add 6 bytes after the offset, and the sum is rounded up to
  // whole words: offset 0 gives 34 and so 36.
  const uint32_t bytes = spatialIndex ? 28 + spatialOffset + 6 : 28;
  return (bytes + 3) & ~3u;
}

std::string WriteHierSectorImage(const HierGenDatabase& database, const HierGenSector& sector) {
  // A raw image goes out unchanged whatever the level, which lets a test supply bytes that the
  // writers would not produce.
  if (!sector.rawImage.empty()) return sector.rawImage;
  return sector.level == 0 ? WriteConcreteImage(database, sector) : WriteAbstractImage(sector);
}

std::string WriteHierDatabase(const HierGenDatabase& database) {
  const uint32_t n = static_cast<uint32_t>(database.sectors.size());
  std::string out;
  PutHierReal(out, database.version);
  PutHierWord(out, n);
  PutHierWord(out, database.boxLayout ? 1 : 0);
  for (float o : database.origin) PutHierReal(out, o);
  PutHierReal(out, database.cellSize);
  for (int k = 0; k < 4; ++k) {
    // Of the four three-word groups, the second alone describes the spatial index.
    const bool spatial = k == 1 && database.spatialIndex;
    PutHierWord(out, spatial ? 2 : 0);
    PutHierWord(out, spatial ? database.spatialOffset : 0);
    PutHierWord(out, 0x0BADF00Du);
  }
  for (int k = 0; k < 12; ++k) PutHierWord(out, 0);
  PutHierWord(out, database.NodeStride());
  PutHierWord(out, database.edgeStride);
  // The images are made before the table because its entries need their sizes and offsets.
  std::vector<std::string> images;
  for (const HierGenSector& sector : database.sectors) images.push_back(WriteHierSectorImage(database, sector));
  // Offsets count from the start of the first image, not of the file: images of 100 and 60 bytes
  // stand at 0 and 100.
  uint32_t offset = 0;
  for (size_t i = 0; i < database.sectors.size(); ++i) {
    const HierGenSector& sector = database.sectors[i];
    PutHierWord(out, sector.id);
    if (database.boxLayout) {
      for (float b : sector.box) PutHierReal(out, b);
    } else {
      for (int32_t c : sector.cell) PutHierWord(out, static_cast<uint32_t>(c));
      // Zero words take the place of the further bounds that a box entry has.
      for (int k = 0; k < 3; ++k) PutHierWord(out, 0);
    }
    PutHierWord(out, sector.level);
    PutHierWord(out, static_cast<uint32_t>(images[i].size()));
    PutHierWord(out, offset);
    // A version of exactly 1.0 has no host words, which makes its table entries two words shorter.
    if (database.version != 1.0f) {
      PutHierWord(out, sector.hostWordA);
      PutHierWord(out, sector.hostWordB);
    }
    offset += static_cast<uint32_t>(images[i].size());
  }
  if (database.version >= 1.3f) {
    PutHierReal(out, database.pathObjectVersion);
    // Given descriptors take precedence; otherwise pathObjectCount entries are made up with ids
    // from 1 and a zero second word.
    if (!database.descriptors.empty()) {
      PutHierWord(out, static_cast<uint32_t>(database.descriptors.size()));
      for (const HierGenDescriptor& descriptor : database.descriptors) {
        PutHierWord(out, descriptor.id);
        // Flags sit in the low half and the type in the high half, so flags 5 with type 2 give
        // 0x00020005.
        PutHierWord(out, static_cast<uint32_t>(descriptor.flags) | (static_cast<uint32_t>(descriptor.type) << 16));
      }
    } else {
      PutHierWord(out, database.pathObjectCount);
      for (uint32_t k = 0; k < database.pathObjectCount; ++k) {
        PutHierWord(out, k + 1);
        PutHierWord(out, 0);
      }
    }
  }
  // The order must be that of the sector table, as the offsets were summed in it.
  for (const std::string& image : images) out += image;
  return out;
}

namespace {

// Node lattice of side cells with steps intervals per cell: ids
// 1 + ix + points * iz, bit 31 on the lines cells share.
uint32_t HierGridId(int ix, int iz, int side, int steps = 2) {
  // With side 2 and steps 2 a row has 5 points: (1, 1) gets id 7, and (2, 1), on the line between
  // two cells, gets 0x80000008. Points on the outer rim alone keep bit 31 clear.
  const int points = steps * side + 1;
  const bool border = (ix % steps == 0 && ix > 0 && ix < steps * side) || (iz % steps == 0 && iz > 0 && iz < steps * side);
  return static_cast<uint32_t>(1 + ix + points * iz) | (border ? 0x80000000u : 0u);
}

struct HierLattice {
  int side;
  int steps;
  float cellSize;
  // Asked with lattice positions in units, not indices; null leaves the whole floor open.
  bool (*blocked)(float x, float z);
};

// Builds one level 0 sector with the nodes on its rim included, so neighbouring cells hold the
// same border nodes under the same ids. A parent of 0 means none; any other is stored with bit 31
// set.
HierGenSector MakeHierCell(int cx, int cz, const HierLattice& lattice, uint32_t parent) {
  const int side = lattice.side;
  const int steps = lattice.steps;
  const float spacing = lattice.cellSize / static_cast<float>(steps);
  HierGenSector sector;
  sector.id = static_cast<uint32_t>(1 + cx + side * cz);
  sector.level = 0;
  const float size = lattice.cellSize;
  // The bounds are ordered as minimum and maximum of x, then y, then z.
  const float box[6] = {size * cx, size * cx + size, -1.0f, 1.0f, size * cz, size * cz + size};
  std::copy(box, box + 6, sector.box);
  sector.cell[0] = cx;
  sector.cell[1] = 0;
  sector.cell[2] = cz;
  // The words differ from sector to sector, so a read that brings the wrong pair can be told
  // apart.
  sector.hostWordA = 0xA000u + sector.id;
  sector.hostWordB = 0xB000u + sector.id;
  auto open = [&](int ix, int iz) {
    return !lattice.blocked || !lattice.blocked(spacing * static_cast<float>(ix), spacing * static_cast<float>(iz));
  };
  for (int dz = 0; dz <= steps; ++dz)
    for (int dx = 0; dx <= steps; ++dx) {
      const int ix = steps * cx + dx;
      const int iz = steps * cz + dz;
      if (!open(ix, iz)) continue;
      sector.nodes.push_back({HierGridId(ix, iz, side, steps), spacing * static_cast<float>(ix), 0.0f,
                              spacing * static_cast<float>(iz), parent ? (parent | 0x80000000u) : 0u, 0u});
    }
  for (int dz = 0; dz <= steps; ++dz)
    for (int dx = 0; dx <= steps; ++dx) {
      const int ix = steps * cx + dx;
      const int iz = steps * cz + dz;
      if (!open(ix, iz)) continue;
      const uint32_t here = HierGridId(ix, iz, side, steps);
      // Looking just right and down visits a neighbour pair once within the cell, and both
      // directions are added there. Both end points are tested but not the space between them; an
      // open cell with 2 steps gets 24 directed edges.
      if (dx < steps && open(ix + 1, iz)) {
        const uint32_t right = HierGridId(ix + 1, iz, side, steps);
        sector.edges.push_back({here, right, 0});
        sector.edges.push_back({right, here, 0});
      }
      if (dz < steps && open(ix, iz + 1)) {
        const uint32_t down = HierGridId(ix, iz + 1, side, steps);
        sector.edges.push_back({here, down, 0});
        sector.edges.push_back({down, here, 0});
      }
    }
  return sector;
}

}  // namespace

// Cells of 5 units with 2 steps put the nodes 2.5 apart, so the edges cost 40.
HierGenDatabase MakeHierSquare(int side, float version) {
  return MakeHierFloor(side, 5.0f, 2, nullptr, version);
}

HierGenDatabase MakeHierFloor(int side, float cellSize, int steps, bool (*blocked)(float x, float z), float version) {
  HierGenDatabase database;
  database.version = version;
  database.cellSize = cellSize;
  const HierLattice lattice = {side, steps, cellSize, blocked};
  for (int cz = 0; cz < side; ++cz)
    for (int cx = 0; cx < side; ++cx) database.sectors.push_back(MakeHierCell(cx, cz, lattice, 0));
  return database;
}

// Four level 0 cells under one level 1 sector with a node per cell. Cell nodes name their upper
// node as parent, and the upper node names the cell's centre as child, so the ids 1001 to 1004
// must agree in both places.
HierGenDatabase MakeHierGrid(float version, bool boxLayout) {
  HierGenDatabase database;
  database.version = version;
  database.boxLayout = boxLayout;
  for (int cz = 0; cz < 2; ++cz)
    for (int cx = 0; cx < 2; ++cx)
      database.sectors.push_back(MakeHierCell(cx, cz, HierLattice{2, 2, 5.0f, nullptr}, static_cast<uint32_t>(1001 + cx + 2 * cz)));
  HierGenSector upper;
  upper.id = 100;
  upper.level = 1;
  const float box[6] = {0.0f, 10.0f, -1.0f, 1.0f, 0.0f, 10.0f};
  std::copy(box, box + 6, upper.box);
  for (int cz = 0; cz < 2; ++cz)
    for (int cx = 0; cx < 2; ++cx) {
      // The centre of cell (1, 0) is lattice point (3, 1), id 9, at x = 7.5 and z = 2.5.
      const uint32_t centre = HierGridId(2 * cx + 1, 2 * cz + 1, 2);
      upper.nodes.push_back({static_cast<uint32_t>(1001 + cx + 2 * cz), 5.0f * cx + 2.5f, 0.0f, 5.0f * cz + 2.5f, 0u,
                             centre | 0x80000000u});
    }
  // Neighbours pass the border node between their centres.
  const struct {
    uint32_t a, b;
    int ix, iz;
  } links[] = {{1001, 1002, 2, 1}, {1003, 1004, 2, 3}, {1001, 1003, 1, 2}, {1002, 1004, 3, 2}};
  for (const auto& link : links) {
    // For 1001 and 1002 this is point (2, 1), id 0x80000008, halfway between the centres; both
    // directions share it.
    const uint32_t through = HierGridId(link.ix, link.iz, 2);
    upper.edges.push_back({link.a, link.b, through});
    upper.edges.push_back({link.b, link.a, through});
  }
  upper.subPaths = {0x80000001u};
  database.sectors.push_back(upper);
  return database;
}

// ---- the stream host

namespace {

struct HierPendingRead {
  // Points into Files or SectorsById. Adding map entries does not move it, but the entry must stay
  // until the read completes, as must destination and done.
  const std::string* file;
  uint32_t offset;
  uint32_t size;
  void* destination;
  std::atomic<int32_t>* done;
  // Reads by id: the sector, and whether the host hands out its memory.
  uint32_t id;
  bool hostMemory;
};

std::vector<HierPendingRead>& HierPending() {
  static std::vector<HierPendingRead> pending;
  return pending;
}
// The highest queue length since Reset; reads completed inside the call never enter the queue and
// do not count.
int g_hierMaxPending = 0;
int g_hierReadCalls = 0;

// Host memory handed out for reads by id, word-aligned, kept until Reset.
std::vector<std::unique_ptr<std::vector<uint64_t>>>& HierHostCopies() {
  // The buffers are held by pointer so that their addresses stay put when the outer vector grows.
  static std::vector<std::unique_ptr<std::vector<uint64_t>>> copies;
  return copies;
}
std::map<uint32_t, const uint8_t*>& HierHostMemoryById() {
  static std::map<uint32_t, const uint8_t*> handedOut;
  return handedOut;
}

void CompleteHierRead(const HierPendingRead& read) {
  // In this mode the destination receives the address of a fresh copy, not the data, and must have
  // room for a pointer.
  if (read.hostMemory) {
    // Rounds up to 8-byte words and adds one, so even an empty read has an address: 269 bytes take
    // 35 words.
    auto copy = std::make_unique<std::vector<uint64_t>>((read.size + 7) / 8 + 1);
    uint8_t* memory = reinterpret_cast<uint8_t*>(copy->data());
    if (read.size) std::memcpy(memory, read.file->data() + read.offset, read.size);
    HierHostCopies().push_back(std::move(copy));
    // A later read of the same id replaces this entry, while the earlier copy stays alive.
    HierHostMemoryById()[read.id] = memory;
    void* address = memory;
    std::memcpy(read.destination, &address, sizeof(address));
  } else if (read.size) {
    std::memcpy(read.destination, read.file->data() + read.offset, read.size);
  }
  // Stored last and with release order, so a thread that sees 1 through an acquiring load also
  // sees the data.
  read.done->store(1, std::memory_order_release);
}

void QueueHierRead(const HierPendingRead& read) {
  if (HierStreamHost::s_completeInCall) {
    CompleteHierRead(read);
    return;
  }
  HierPending().push_back(read);
  g_hierMaxPending = std::max(g_hierMaxPending, static_cast<int>(HierPending().size()));
}

int HierStreamReadById(uint32_t id, uint32_t size, void* buffer, uint32_t wordA, uint32_t wordB,
                       std::atomic<int32_t>* done) {
  // The request is noted before it is checked, so tests also see those turned down below.
  HierStreamHost::ByIdReads().push_back({id, size, wordA, wordB});
  auto it = HierStreamHost::SectorsById().find(id);
  // Size and both host words must match the stored sector exactly; there are no partial reads by
  // id.
  if (it == HierStreamHost::SectorsById().end() || it->second.bytes.size() != size || it->second.wordA != wordA ||
      it->second.wordB != wordB || !buffer)
    return 0;
  QueueHierRead({&it->second.bytes, 0, size, buffer, done, id, HierStreamHost::s_hostMemory});
  return 1;
}

void* HierStreamOpen(const char* name) {
  auto it = HierStreamHost::Files().find(name ? name : "");
  // The handle is the address of the stored string itself, so the file must stay in the map while
  // the stream is in use.
  return it == HierStreamHost::Files().end() ? nullptr : &it->second;
}

int HierStreamRead(void* stream, uint32_t offset, uint32_t size, void* buffer, uint32_t wordA, uint32_t wordB,
                   std::atomic<int32_t>* done) {
  // Counted ahead of the checks, so refused calls are included.
  ++g_hierReadCalls;
  if (done) done->store(0, std::memory_order_relaxed);
  const std::string* file = static_cast<const std::string*>(stream);
  if (!file || !done) return 0;
  // Counts down one refusal per call with a stream and a flag: a value of 2 makes the next two
  // fail.
  if (HierStreamHost::s_refuseReads > 0) {
    --HierStreamHost::s_refuseReads;
    return 0;
  }
  // In this mode the offset argument carries the sector id and the file's own bytes are not read.
  if (HierStreamHost::s_readById) return HierStreamReadById(offset, size, buffer, wordA, wordB, done);
  // The offset is tested first so that the subtraction cannot wrap; adding offset and size in 32
  // bits could overflow.
  if (offset > file->size() || size > file->size() - offset) return 0;
  QueueHierRead({file, offset, size, buffer, done, 0, false});
  return 1;
}

// Nothing is freed, as the handle belongs to Files.
int HierStreamClose(void*) { return 1; }

}  // namespace

int HierStreamHost::s_refuseReads = 0;
bool HierStreamHost::s_readById = false;
bool HierStreamHost::s_hostMemory = false;
bool HierStreamHost::s_completeInCall = false;

std::map<uint32_t, HierStreamHost::SectorById>& HierStreamHost::SectorsById() {
  static std::map<uint32_t, SectorById> sectors;
  return sectors;
}

std::vector<HierStreamHost::ByIdRead>& HierStreamHost::ByIdReads() {
  static std::vector<ByIdRead> reads;
  return reads;
}

const uint8_t* HierStreamHost::HostMemoryOf(uint32_t id) {
  auto it = HierHostMemoryById().find(id);
  return it == HierHostMemoryById().end() ? nullptr : it->second;
}

std::map<std::string, std::string>& HierStreamHost::Files() {
  static std::map<std::string, std::string> files;
  return files;
}

int HierStreamHost::Pump() {
  std::vector<HierPendingRead> reads;
  // The queue is emptied before the work starts, and reads are completed in the order they were
  // queued.
  reads.swap(HierPending());
  for (const HierPendingRead& read : reads) CompleteHierRead(read);
  return static_cast<int>(reads.size());
}

int HierStreamHost::PendingReads() { return static_cast<int>(HierPending().size()); }
int HierStreamHost::MaxPendingReads() { return g_hierMaxPending; }
int HierStreamHost::ReadCalls() { return g_hierReadCalls; }

void HierStreamHost::Reset() {
  // Pending reads go first because they point into the maps cleared below. They are dropped, not
  // completed, so their done flags stay 0.
  HierPending().clear();
  Files().clear();
  g_hierMaxPending = 0;
  g_hierReadCalls = 0;
  s_refuseReads = 0;
  s_readById = s_hostMemory = s_completeInCall = false;
  SectorsById().clear();
  ByIdReads().clear();
  // Ends the life of the memory handed out for reads by id, so its users must be finished before
  // Reset.
  HierHostCopies().clear();
  HierHostMemoryById().clear();
}

// The callbacks carry no host object, so all blocks set up here share the same static state.
void HierStreamHost::Install(Wayfind::CParamBlock& block) {
  block.streamOpen = HierStreamOpen;
  block.streamRead = HierStreamRead;
  block.streamClose = HierStreamClose;
}
