#pragma once
// The render records of one view bucketed by material render type, how one
// node's instances enter the buckets and the bloom list, and the sort order
// of every bucket.
#include <cstdint>

#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class Entity;
class TextureSheet;
struct RenderInstance;

// The element of every bucket handed to the effects.
struct RenderRecord {
  Entity* node;
  RenderInstance* instance;
  float opacity;
  float distance;  // eye to the instance's mesh box; buckets 1, 7 and 11 only
  int lightVariant;
  int featureLevel;
};

static constexpr int kRenderBucketCount = 12;
static constexpr int kRenderListMemoryCategory = 88;

struct RenderBuckets {
  RenderBuckets();
  void Clear();

  vec<RenderRecord> buckets[kRenderBucketCount];
  vec<RenderInstance*> bloomList;
};

// The level of detail a node draws this frame: instances of level draw
// whole, those of fadingLevel (-1 for none) with their opacity scaled by
// fadeFactor; instances of other levels are not drawn.
struct RenderLodChoice {
  int level;
  int fadingLevel;
  float fadeFactor;
};

// What a view's list building keeps beside the records: the main view
// measures the distance of the blended, wet-surface and sky-box records and
// fills the bloom list; the reflected view measures the blended ones alone
// and keeps no bloom list.
enum RecordListKind { RECORDLIST_MAIN, RECORDLIST_REFLECTION };

// Appends a record per drawn instance of the set to the bucket of its
// sheet's render type (Standard and Falloff below opacity 0.99 go to the
// blended bucket) and, for the main view, the blooming and sky-box
// instances to the bloom list. Instances without a texture sheet are
// skipped.
void AppendNodeRecords(RenderBuckets& lists, Entity* node, RenderInstance* const* instances, int count,
                       const RenderLodChoice& lod, const Vector& eye, RecordListKind kind = RECORDLIST_MAIN);

// Bucket 0: by instance kind, sheet, then mesh.
void SortStandardBucket(vec<RenderRecord>& records);
// Falloff and wet-surface buckets: by instance kind, sheet, then mesh.
void SortByKindSheetMesh(vec<RenderRecord>& records);
// Blended, hair and sky-box buckets: by the sheet's renderOrder, then far
// first.
void SortByRenderOrderFarFirst(vec<RenderRecord>& records);
// By renderOrder (sky boxes 1000 earlier), ties nearest first; then the
// sky boxes ahead of the first blooming sky box are removed.
void SortBloomList(vec<RenderInstance*>& list, const Vector& eye);
void TrimBloomList(vec<RenderInstance*>& list);
