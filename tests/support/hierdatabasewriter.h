#pragma once
// Writes hierarchical graph databases for tests, fuzz seeds and benchmarks:
// both bounds layouts, format versions 1.0, 1.25 and 1.3 (with its
// path-object section), border nodes, the spatial index, edge costs in
// sixteenths, mesh images and the sub-path table. Nodes are given in any
// order; the writer sorts them (own ids, then border ids) and renumbers
// the edges.
//
// HierStreamHost is a host stream over files kept in memory: reads are
// queued and complete at its next Pump, never inside the read call.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/kernel/wayfind.h"

struct HierGenNode {
  uint32_t id;
  float x, y, z;
  // Unresolved references as the stream holds them (id | 0x80000000), or 0.
  uint32_t parent;
  uint32_t child;
};

struct HierGenEdge {
  uint32_t sourceId;
  uint32_t targetId;
  // Abstract edges: the sub-path word (bit 31: one concrete id).
  uint32_t subPath;
  // Concrete edges: the path-object descriptor id the edge carries
  // (unresolved), 0 for none.
  uint32_t pathObject = 0;
};

// A path-object descriptor of the section (version 1.3 and above).
struct HierGenDescriptor {
  uint32_t id;
  uint16_t flags;
  uint16_t type;
};

struct HierGenSector {
  uint32_t id = 0;
  uint32_t level = 0;
  float box[6] = {0, 0, 0, 0, 0, 0};
  int32_t cell[3] = {0, 0, 0};
  std::vector<HierGenNode> nodes;
  std::vector<HierGenEdge> edges;
  std::vector<uint32_t> subPaths;
  // Concrete sectors: the mesh image (absent when hasMesh is false).
  bool hasMesh = false;
  std::vector<uint8_t> mesh;
  uint32_t hostWordA = 0;
  uint32_t hostWordB = 0;
  // When not empty, written as the sector's image instead of the one the
  // nodes and edges make.
  std::string rawImage;
};

struct HierGenDatabase {
  float version = 1.3f;
  bool boxLayout = true;
  float origin[3] = {0, 0, 0};
  float cellSize = 5.0f;
  // Concrete node stride: 28 fixed bytes and the spatial index (6 bytes at
  // 28 + spatialOffset), rounded up to 4.
  bool spatialIndex = true;
  uint32_t spatialOffset = 0;
  uint32_t edgeStride = 12;
  float pathObjectVersion = 1.0f;
  uint32_t pathObjectCount = 0;
  // When not empty, the section's descriptors (the count is theirs);
  // otherwise pathObjectCount descriptors (k + 1, 0, 0).
  std::vector<HierGenDescriptor> descriptors;
  std::vector<HierGenSector> sectors;

  uint32_t NodeStride() const;
};

// The whole stream.
std::string WriteHierDatabase(const HierGenDatabase& database);
// One sector's image as the stream holds it (for the sector fuzz target).
std::string WriteHierSectorImage(const HierGenDatabase& database, const HierGenSector& sector);

// Four concrete sectors in a 2 x 2 square of cells of 5 m (x and z), each a
// 3 x 3 grid of nodes 2.5 m apart; nodes on the shared lines are border
// nodes present in every sector that touches them. Node ids: 1 + ix + 5 iz
// (bit 31 on the border). One level-1 sector (id 100) over all four with
// one node per concrete sector (ids 1001-1004, children the sectors' centre
// nodes) and edges between neighbours through their shared centre border
// node. Concrete sector ids 1-4 (x first).
HierGenDatabase MakeHierGrid(float version, bool boxLayout);

// Sectors in a square of side cells, ids 1 + cx + side * cz, each a 3 x 3
// node grid as above (no abstract level).
HierGenDatabase MakeHierSquare(int side, float version);
// side x side sectors of cellSize, each a lattice of steps intervals per
// side (nodes on the shared lines are border nodes); nodes where blocked
// answers true are left out with their edges.
HierGenDatabase MakeHierFloor(int side, float cellSize, int steps, bool (*blocked)(float x, float z), float version);

class HierStreamHost {
public:
  // Files by stream name.
  static std::map<std::string, std::string>& Files();
  // A sector as a host that reads sectors by id keeps it.
  struct SectorById {
    std::string bytes;
    uint32_t wordA;
    uint32_t wordB;
  };
  // A read by id as the context asked for it.
  struct ByIdRead {
    uint32_t id;
    uint32_t size;
    uint32_t wordA;
    uint32_t wordB;
  };
  // While s_readById is set, every read names a sector of this table by
  // (id, size, host word A, host word B); any other is refused. With
  // s_hostMemory the destination is where the host writes the address of
  // a fresh copy of the bytes in its own memory (kept until Reset).
  static std::map<uint32_t, SectorById>& SectorsById();
  static std::vector<ByIdRead>& ByIdReads();
  // The address the last read by id of that sector handed out, or null.
  static const uint8_t* HostMemoryOf(uint32_t id);
  static bool s_readById;
  static bool s_hostMemory;
  // Completes each read inside the read call (a host with the bytes at
  // hand); off by default.
  static bool s_completeInCall;
  // Completes every queued read (copies the bytes, sets the flags).
  static int Pump();
  static int PendingReads();
  static int MaxPendingReads();
  static int ReadCalls();
  // Refuse (answer 0) the next read calls while > 0.
  static int s_refuseReads;
  static void Reset();
  // The three stream callbacks into a parameter block.
  static void Install(Wayfind::CParamBlock& block);
};
