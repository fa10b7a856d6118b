/*
 * Turns the render instances of scene nodes into draw records, puts them into buckets by material
 * render type and sorts the buckets. AppendNodeRecords runs once per node and decides opacity,
 * bucket, eye distance and bloom list entry from the instance's texture sheet. The sort functions
 * run once the lists are filled; they read kind, sheet and mesh through the record's instance
 * pointer, so the instances must outlive the records. SortBloomList ends in TrimBloomList, which
 * depends on the order just made.
 */
#include "kernel/rendering/renderalgorithm/renderlists.h"

#include <algorithm>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/renderinstanceset.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/memory/allocatorids.h"
#include "libs/toolbox/logsink.h"

namespace {

// Standard and Falloff records below this opacity are drawn blended.
const float kRenderListOpaqueLimit = 0.99f;
const float kBloomListSkyBoxOrderBias = 1000.0f;

// Null when the instance has no sheet or one of another class; the callers treat that as order 0
// or skip the instance.
const TextureSheetValues* SheetValuesOf(const RenderInstance* instance) {
  const TextureSheet* sheet = CastToTextureSheet(instance->sheet);
  return sheet ? &sheet->Values() : nullptr;
}

Vector InstanceWorldPosition(const RenderInstance* instance) {
  return instance->transform ? instance->transform->world.GetTranslation() : Vector(0.0f, 0.0f, 0.0f);
}

// The eye in the instance's local space against its mesh box.
float DistanceToInstanceMesh(const RenderInstance* instance, const Vector& eye) {
  // Without a mesh the distance is 0, which puts the record last among those of its renderOrder in
  // a far-first sort.
  if (!instance->mesh) return 0.0f;
  // The mesh box is axis-aligned only in local space, so the eye is brought there; the result is
  // therefore in local units.
  const Vector local = instance->transform ? instance->transform->world.GetInverse().TransformPoint(eye) : eye;
  return instance->mesh->GetBounds().DistanceToPoint(Vector4(local, 1.0f));
}

// The records of other types keep distance 0 and are spared the matrix inverse.
bool TakesRecordDistance(int renderType, RecordListKind kind) {
  if (kind == RECORDLIST_REFLECTION) return renderType == RENDERTYPE_STANDARD_BLENDED;
  return renderType == RENDERTYPE_STANDARD_BLENDED || renderType == RENDERTYPE_WET_SURFACE ||
         renderType == RENDERTYPE_SKYBOX;
}

// Kind, sheet and mesh as one ordering; the index (32 bits, so lists of any
// length reorder correctly) only breaks ties.
struct RenderMaterialKey {
  int32_t kind;
  // Addresses serve only to bring equal sheets and meshes together; the order between different
  // ones has no meaning and can change from run to run.
  uintptr_t sheet;
  uintptr_t mesh;
  uint32_t index;

  bool operator<(const RenderMaterialKey& other) const {
    if (kind != other.kind) return kind < other.kind;
    if (sheet != other.sheet) return sheet < other.sheet;
    if (mesh != other.mesh) return mesh < other.mesh;
    return index < other.index;
  }
};

RenderMaterialKey MaterialKeyOf(const RenderRecord& record, uint32_t index) {
  const RenderInstance* instance = record.instance;
  return {instance->kind, reinterpret_cast<uintptr_t>(instance->sheet), reinterpret_cast<uintptr_t>(instance->mesh),
          index};
}

int RenderOrderOf(const RenderInstance* instance) {
  const TextureSheetValues* values = SheetValuesOf(instance);
  return values ? values->renderOrder : 0;
}

// A sky box with renderOrder 5 gives 5 - 1000 = -995 and so sorts before an ordinary instance of
// order 0.
float BloomOrderOf(const RenderInstance* instance) {
  const TextureSheetValues* values = SheetValuesOf(instance);
  if (!values) return 0.0f;
  const float order = static_cast<float>(values->renderOrder);
  return values->renderType == RENDERTYPE_SKYBOX ? order - kBloomListSkyBoxOrderBias : order;
}

bool IsSkyBoxInstance(const RenderInstance* instance) {
  const TextureSheetValues* values = SheetValuesOf(instance);
  return values && values->renderType == RENDERTYPE_SKYBOX;
}

}  // namespace

RenderBuckets::RenderBuckets() : bloomList(kRenderListMemoryCategory, ALLOCATOR_DEFAULT) {
  // Array elements cannot take constructor arguments in the initialiser list, so each bucket is
  // replaced here by one with the right memory category.
  for (vec<RenderRecord>& bucket : buckets) bucket = vec<RenderRecord>(kRenderListMemoryCategory, ALLOCATOR_DEFAULT);
}

void RenderBuckets::Clear() {
  for (vec<RenderRecord>& bucket : buckets) bucket.Clear();
  bloomList.Clear();
}

void AppendNodeRecords(RenderBuckets& lists, Entity* node, RenderInstance* const* instances, int count,
                       const RenderLodChoice& lod, const Vector& eye, RecordListKind kind) {
  for (int i = 0; i < count; ++i) {
    RenderInstance* instance = instances[i];
    const TextureSheetValues* values = SheetValuesOf(instance);
    if (!values) continue;
    float factor = 1.0f;
    if (instance->lod == lod.level) factor = 1.0f;
    else if (lod.fadingLevel >= 0 && instance->lod == lod.fadingLevel) factor = lod.fadeFactor;
    else continue;
    // A Standard sheet of opacity 1 on an instance of opacity 1, fading at 0.5, gives 0.5; that is
    // below 0.99, so the record moves to the blended bucket.
    const float opacity = values->opacity * instance->opacity * factor;
    int type = values->renderType;
    if ((type == RENDERTYPE_STANDARD || type == RENDERTYPE_FALLOFF) && opacity < kRenderListOpaqueLimit) {
      type = RENDERTYPE_STANDARD_BLENDED;
    }
    // The type indexes the bucket array, so one outside 0 to 11 is dropped here, before the bloom
    // list as well.
    if (type < 0 || type >= kRenderBucketCount) continue;
    RenderRecord record = {node, instance, opacity, 0.0f, 0, 0};
    // Uses the type after the move to the blended bucket, so a fading Standard record gets the
    // distance its far-first sort needs.
    if (TakesRecordDistance(type, kind)) record.distance = DistanceToInstanceMesh(instance, eye);
    lists.buckets[type].PushBack(record);
    // Sky boxes enter even with no bloom power; TrimBloomList later removes those that lie ahead
    // of a blooming one.
    if (kind == RECORDLIST_MAIN && (values->bloomPower > 0.0f || values->renderType == RENDERTYPE_SKYBOX))
      lists.bloomList.PushBack(instance);
  }
}

// Sorts small keys instead of records, then copies the records in key order: sorted indices 2, 0,
// 1 give records 2, 0, 1. The index makes every key distinct, so equal materials keep their order.
void SortStandardBucket(vec<RenderRecord>& records) {
  const int count = records.Count();
  if (count < 2) return;
  vec<RenderMaterialKey> keys(kRenderListMemoryCategory, ALLOCATOR_DEFAULT);
  vec<RenderRecord> sorted(kRenderListMemoryCategory, ALLOCATOR_DEFAULT);
  if (!keys.Reserve(count) || !sorted.Reserve(count)) {
    // Unsorted records still draw correctly, only with more state changes.
    FormWarning("RenderLists", "Out of memory sorting %d records", count);
    return;
  }
  for (int i = 0; i < count; ++i) keys.PushBack(MaterialKeyOf(records[i], static_cast<uint32_t>(i)));
  std::sort(keys.begin(), keys.end());
  for (const RenderMaterialKey& key : keys) sorted.PushBack(records[static_cast<int>(key.index)]);
  for (int i = 0; i < count; ++i) records[i] = sorted[i];
}

// Both keys get index 0, so records of the same kind, sheet and mesh compare equal and may end in
// any order.
void SortByKindSheetMesh(vec<RenderRecord>& records) {
  std::sort(records.begin(), records.end(), [](const RenderRecord& a, const RenderRecord& b) {
    const RenderMaterialKey ka = MaterialKeyOf(a, 0);
    const RenderMaterialKey kb = MaterialKeyOf(b, 0);
    return ka < kb;
  });
}

void SortByRenderOrderFarFirst(vec<RenderRecord>& records) {
  std::sort(records.begin(), records.end(), [](const RenderRecord& a, const RenderRecord& b) {
    const int orderA = RenderOrderOf(a.instance);
    const int orderB = RenderOrderOf(b.instance);
    if (orderA != orderB) return orderA < orderB;
    // Blended surfaces must be drawn back to front for what lies behind to show through.
    return a.distance > b.distance;
  });
}

void SortBloomList(vec<RenderInstance*>& list, const Vector& eye) {
  std::sort(list.begin(), list.end(), [&eye](const RenderInstance* a, const RenderInstance* b) {
    const float orderA = BloomOrderOf(a);
    const float orderB = BloomOrderOf(b);
    if (orderA != orderB) return orderA < orderB;
    return (InstanceWorldPosition(a) - eye).LengthSquared() < (InstanceWorldPosition(b) - eye).LengthSquared();
  });
  TrimBloomList(list);
}

// Expects the order SortBloomList makes. For sky box A without bloom, blooming sky box B and mesh
// C, first is 1, A goes and B, C stay. With no blooming sky box first stays 0 and nothing is
// removed.
void TrimBloomList(vec<RenderInstance*>& list) {
  int first = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const TextureSheetValues* values = SheetValuesOf(list[i]);
    if (values && values->bloomPower > 0.0f && values->renderType == RENDERTYPE_SKYBOX) {
      first = i;
      break;
    }
  }
  int kept = 0;
  for (int i = 0; i < list.Count(); ++i) {
    if (i < first && IsSkyBoxInstance(list[i])) continue;
    // Compacts in place; kept never passes i, so no unread entry is overwritten.
    list[kept++] = list[i];
  }
  list.Resize(kept);
}
