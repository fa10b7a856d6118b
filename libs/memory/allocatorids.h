#pragma once
// Allocator ids: every allocation request names one; containers keep it in
// their size words.
enum AllocatorId {
  ALLOCATOR_DEFAULT = 0,
  ALLOCATOR_MOVIEPLAYER = 1,
  ALLOCATOR_TEMP = 2,
  ALLOCATOR_DEFRAGMENTING = 3,
  ALLOCATOR_PHYSX_NORMAL = 4,
  ALLOCATOR_PHYSX_LARGE = 5,
  ALLOCATOR_PHYSX_CLOTH = 6,
  ALLOCATOR_WAYFIND = 7,
  ALLOCATOR_SCENENODES = 8,
  ALLOCATOR_PHYSICAL = 9,
  ALLOCATOR_ASSET_BLOCK = 10,
  ALLOCATOR_LISTTYPE_STRUCTS = 11,
  ALLOCATOR_COUNT = 12
};

// The name the manager gives the allocator of an id ("ALLOCATOR_TEMP"), or
// "ALLOCATOR_UNKNOWN" outside 0-11.
const char* GetAllocatorIdName(int allocatorId);
