#pragma once
// The layout of a hierarchical graph database stream and of the sector
// images it holds, and the references between sectors.
//
// Stream: a 132-byte header, the sector table (48-byte records, 40 in format
// 1.0), from format 1.3 on a path-object section (8-byte header, 8 bytes
// per descriptor), then the data area holding each sector's image at the
// offset its record gives.
//
// Header words: 0 version (f32), 4 sector count, 8 bounds layout (1 box,
// 0 cell), 12 grid origin (3 f32), 24 level-0 cell size, 28 node extension
// table (4 x (kind, offset, opaque)), 76 edge extension table (opaque),
// 124 concrete node stride, 128 concrete edge stride.
//
// Concrete node (stride bytes): 0 id, 4 position, 16 parent, 20 twin,
// 24 first edge + 1, then the extensions (kind 2: the spatial index, three
// u16 node indices at 28 + its offset). Concrete edge (stride bytes):
// 0 cost in sixteenths (bits 0-15) and path-object field, 4 source index,
// 8 target index.
// Abstract node (32 bytes): 0 id, 4 position, 16 parent, 20 child, 24 twin,
// 28 first edge + 1. Abstract edge (16 bytes): 0 opaque, 4 source, 8 target,
// 12 sub-path.
//
// References (parent, child and twin words) are 32-bit words of the image.
// Bit 31 set: unresolved, the target node's id in the other bits. Bit 31
// clear and not 0: resolved, a node handle of ours:
//   bits 0-17  node index + 1
//   bits 18-29 slot index in its pool
//   bit 30     1 concrete pool, 0 abstract pool
// A twin word of 0 is an empty twin link; a parent or child word of 0
// names nothing.
#include <cstdint>
#include <cstring>

namespace Nav {

namespace GraphDatabase {

constexpr uint32_t kHeaderBytes = 132;
constexpr uint32_t kRecordBytes = 48;
constexpr uint32_t kRecordBytesV10 = 40;
constexpr uint32_t kPathObjectHeaderBytes = 8;
constexpr uint32_t kPathObjectDescriptorBytes = 8;
// What the host words of a 1.0 record read as.
constexpr uint32_t kMissingHostWord = 0xBAFFE000u;

constexpr uint32_t kHeaderVersion = 0;
constexpr uint32_t kHeaderSectorCount = 4;
constexpr uint32_t kHeaderLayout = 8;
constexpr uint32_t kHeaderOrigin = 12;
constexpr uint32_t kHeaderCellSize = 24;
constexpr uint32_t kHeaderNodeExtensions = 28;
constexpr uint32_t kHeaderNodeStride = 124;
constexpr uint32_t kHeaderEdgeStride = 128;
constexpr uint32_t kExtensionCount = 4;
constexpr uint32_t kExtensionBytes = 12;
constexpr uint32_t kSpatialIndexKind = 2;

constexpr uint32_t kNodeId = 0;
constexpr uint32_t kNodePosition = 4;
constexpr uint32_t kNodeParent = 16;
constexpr uint32_t kConcreteTwin = 20;
constexpr uint32_t kConcreteFirstEdge = 24;
constexpr uint32_t kConcreteFixedBytes = 28;
constexpr uint32_t kAbstractChild = 20;
constexpr uint32_t kAbstractTwin = 24;
constexpr uint32_t kAbstractFirstEdge = 28;
constexpr uint32_t kAbstractNodeBytes = 32;
constexpr uint32_t kAbstractEdgeBytes = 16;
constexpr uint32_t kEdgeWord = 0;
constexpr uint32_t kEdgeSource = 4;
constexpr uint32_t kEdgeTarget = 8;
constexpr uint32_t kConcreteEdgeFixedBytes = 12;
constexpr uint32_t kAbstractSubPath = 12;
constexpr uint32_t kNoMesh = 0x80000000u;

constexpr uint32_t kUnresolved = 0x80000000u;
constexpr uint32_t kRefNodeBits = 18;
constexpr uint32_t kRefMaxNodes = (1u << kRefNodeBits) - 1;
constexpr uint32_t kRefMaxSlots = 1u << 12;
constexpr uint32_t kRefConcrete = 1u << 30;

inline uint32_t Word(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, 4);
  return word;
}
inline void SetWord(uint8_t* at, uint32_t word) { std::memcpy(at, &word, 4); }
inline float Real(const uint8_t* at) {
  float value;
  std::memcpy(&value, at, 4);
  return value;
}
inline uint16_t Half(const uint8_t* at) {
  uint16_t value;
  std::memcpy(&value, at, 2);
  return value;
}

inline bool IsResolved(uint32_t word) { return word != 0 && (word & kUnresolved) == 0; }
inline uint32_t MakeRef(bool concrete, uint32_t slot, uint32_t node) {
  return (concrete ? kRefConcrete : 0u) | (slot << kRefNodeBits) | (node + 1);
}
inline bool RefIsConcrete(uint32_t ref) { return (ref & kRefConcrete) != 0; }
inline uint32_t RefSlot(uint32_t ref) { return (ref >> kRefNodeBits) & (kRefMaxSlots - 1); }
// node + 1; 0 in a malformed word.
inline uint32_t RefNodePlusOne(uint32_t ref) { return ref & kRefMaxNodes; }

}  // namespace GraphDatabase

}  // namespace Nav
