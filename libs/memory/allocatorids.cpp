/*
 * Turns an allocator id into its printable name through a table in the order of AllocatorId, so a
 * new id needs its name at the same position.
 */
#include "libs/memory/allocatorids.h"

namespace {
const char* const kAllocatorIdNames[ALLOCATOR_COUNT] = {
    "ALLOCATOR_DEFAULT",      "ALLOCATOR_MOVIEPLAYER", "ALLOCATOR_TEMP",         "ALLOCATOR_DEFRAGMENTING",
    "ALLOCATOR_PHYSX_NORMAL", "ALLOCATOR_PHYSX_LARGE", "ALLOCATOR_PHYSX_CLOTH",  "ALLOCATOR_WAYFIND",
    "ALLOCATOR_SCENENODES",   "ALLOCATOR_PHYSICAL",    "ALLOCATOR_ASSET_BLOCK",  "ALLOCATOR_LISTTYPE_STRUCTS",
};
}  // namespace

const char* GetAllocatorIdName(int allocatorId) {
  if (allocatorId < 0 || allocatorId >= ALLOCATOR_COUNT) return "ALLOCATOR_UNKNOWN";
  return kAllocatorIdNames[allocatorId];
}
