// Building a model: from a filled source description (merging meshes, the
// tables, parents, the skeleton and its bone boxes, shadow hulls, the
// header LOD), the skeleton also after reading the derived body, the
// occluder arrays, and the modelinfo files.
#include <cmath>
#include <cstring>

#include "kernel/animation/animpose.h"
#include "kernel/animation/nametable.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/rendering/meshgeometry.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/hullbuilder.h"
#include "libs/toolbox/logsink.h"
#include "libs/xml/xmldocument.h"

// ---------------------------------------------------------------- occluder

ModelOccluder::ModelOccluder()
    : meshBuffer(nullptr),
      positions(kAssetMemoryCategory, GetAssetAllocatorId()),
      vertexCount(0),
      indices(kAssetMemoryCategory, GetAssetAllocatorId()),
      indexCount(0) {}

// The occluder owns its mesh buffer; the position and index arrays are separate copies that
// FreeArrays can drop while the buffer stays.
ModelOccluder::~ModelOccluder() { delete meshBuffer; }

void ModelOccluder::FreeArrays() {
  positions.Clear();
  indices.Clear();
  vertexCount = indexCount = 0;
}

// Only primitive kind 0 is copied. The old indices go first, so a refused kind, null data or a
// failed allocation leaves an empty list with indexCount 0.
void ModelOccluder::TakeIndices(int primitiveKind, const uint16_t* from, int count) {
  indices.Clear();
  indexCount = 0;
  if (primitiveKind == 1) {
    FormWarning("ModelRes", "primitive type 'TRIANGLE_LIST' not supported for occluder");
    return;
  }
  if (primitiveKind != 0) {
    FormWarning("ModelRes", "primitive type not supported for occluder");
    return;
  }
  if (!from || !indices.Resize(count)) return;
  std::memcpy(indices.Data(), from, sizeof(uint16_t) * static_cast<size_t>(count));
  indexCount = count;
}

namespace {

// Stores three half floats per vertex, taken from the three floats at the start of each vertex.
// With a stride of 32, vertex 2 is read at byte 64 and written to entries 6 to 8. Null vertices
// give count positions that are all zero; a failed allocation gives vertexCount 0.
void FillOccluderPositions(ModelOccluder& occluder, const uint8_t* vertices, int count, int stride) {
  occluder.positions.Clear();
  occluder.vertexCount = 0;
  if (!occluder.positions.Resize(3 * count)) return;
  std::memset(occluder.positions.Data(), 0, sizeof(uint16_t) * 3 * static_cast<size_t>(count));
  if (vertices)
    for (int v = 0; v < count; ++v) {
      float p[3];
      // Copied rather than read through a float pointer, since a byte address with a free stride
      // need not be aligned for floats.
      std::memcpy(p, vertices + static_cast<size_t>(v) * stride, sizeof(p));
      for (int k = 0; k < 3; ++k) FloatToHalf(&occluder.positions[3 * v + k], p[k]);
    }
  occluder.vertexCount = count;
}

}  // namespace

void ModelOccluder::BuildFromMesh() {
  if (!meshBuffer || !meshBuffer->GetVertexBufferObject() || !meshBuffer->GetIndexBuffer()) return;
  VertexBuffer* vertices = meshBuffer->GetVertexBufferObject();
  IndexBuffer* indexBuffer = meshBuffer->GetIndexBuffer();
  // The locked pointers are read only between Lock and Unlock; both arrays are copied inside that
  // span, so the occluder keeps no pointer into the buffer.
  meshBuffer->Lock(HullMeshBuffer::kLockRead);
  FillOccluderPositions(*this, static_cast<const uint8_t*>(vertices->GetLockedData()), vertices->GetVertexCount(),
                        vertices->GetStride());
  TakeIndices(indexBuffer->GetPrimitiveType(), static_cast<const uint16_t*>(indexBuffer->GetLockedData()),
              indexBuffer->GetIndexCount());
  meshBuffer->Unlock();
}

// Does the same as BuildFromMesh with the data of a record instead of a locked buffer. Counts,
// stride and primitive kind still come from the mesh buffer's own objects, so the record has to
// match them.
void ModelOccluder::BuildFromGfxData(MeshBuffer::GfxData* record) {
  if (!meshBuffer || !record || !meshBuffer->GetVertexBufferObject() || !meshBuffer->GetIndexBuffer()) return;
  void* vertexBlock = nullptr;
  void* indexBlock = nullptr;
  meshBuffer->GetGfxDataBlocks(record, &vertexBlock, &indexBlock);
  VertexBuffer* vertices = meshBuffer->GetVertexBufferObject();
  FillOccluderPositions(*this, static_cast<const uint8_t*>(vertexBlock), vertices->GetVertexCount(),
                        vertices->GetStride());
  TakeIndices(meshBuffer->GetIndexBuffer()->GetPrimitiveType(), static_cast<const uint16_t*>(indexBlock),
              meshBuffer->GetIndexBuffer()->GetIndexCount());
  // The blocks taken above are handed back here, after both arrays have been copied out of them.
  meshBuffer->ReturnGfxDataBlocks(record);
}

// ---------------------------------------------------------------- skeleton

bool ModelRes::BuildSkeleton() {
  // Starts over on each call. Pivot 0 gets no bone, and pivot i becomes bone i - 1, an offset that
  // the lookups, the bone boxes and the skin matrices all rely on. When a parent comes after its
  // bone the result is false and m_skeleton is null.
  delete m_skeleton;
  m_skeleton = new Skeleton();
  m_pivotIndexByBoneName.Clear();
  const int count = m_pivots.Count();
  vec<const char*> names;
  vec<int> parents;
  vec<PosQuat> locals;
  names.Resize(count);
  parents.Resize(count);
  locals.Resize(count);
  for (int i = 0; i < count; ++i) {
    // These pointers lead into the pivots' own strings, so m_pivots must not change until the name
    // lookups below are done.
    names[i] = m_pivots[i].name.CStr();
    parents[i] = m_pivots[i].parent;
    locals[i] = PosQuat(m_pivots[i].position, m_pivots[i].rotation);
    if (i > 0) m_pivotIndexByBoneName.Insert(m_pivots[i].name, i);
  }
  // The builder refuses a parent that comes after its bone.
  if (!m_skeleton->BuildFromPivots(count, names.Data(), parents.Data(), locals.Data())) {
    FormLogLine("[ModelRes] %s: a bone's parent comes after it\n", GetAssetName());
    delete m_skeleton;
    m_skeleton = nullptr;
    return false;
  }
  NameTable& table = GetBoneNameTable();
  m_boneIndexByNameId.Clear();
  // One entry for each name id the table holds now, -1 where this model has no such bone. Names
  // added to the table later lie beyond the end, so a lookup has to check the range.
  m_boneIndexByNameId.Resize(table.GetCount());
  for (int32_t& entry : m_boneIndexByNameId) entry = -1;
  // Stops one short because pivot 0 has no bone: four pivots fill bones 0 to 2 from names 1 to 3.
  // If two bones share a name, the later one wins.
  for (int bone = 0; bone + 1 < count; ++bone) {
    const int id = table.FindId(names[bone + 1]);
    if (id >= 0 && id < m_boneIndexByNameId.Count()) m_boneIndexByNameId[id] = bone;
  }
  return true;
}

// Fits a box around the vertices each bone influences, in that bone's own space, then merges the
// boxes into the model's bounds. Only skinned meshes of LOD 0 count. m_boneBoxes and
// m_boneBoxBones run in parallel: entry b of one belongs to entry b of the other, in order of
// first use.
void ModelRes::ComputeBoneBounds() {
  m_boneBoxes.Clear();
  m_boneBoxBones.Clear();
  for (int p = 0; p < m_pivots.Count(); ++p) {
    if (m_pivots[p].lods.Count() == 0) continue;
    for (ModelMesh* mesh : m_pivots[p].lods[0]) {
      MeshBuffer* buffer = mesh->meshBuffer;
      if (!buffer || buffer->GetVertexFormatId() != HullMeshBuffer::kSkinnedFormat) continue;
      buffer->Lock(HullMeshBuffer::kLockRead);
      for (int v = 0; v < buffer->GetVertexCount(); ++v) {
        const uint8_t* vertex = buffer->GetVertexPointer(v);
        // Leaves only the vertex loop, so the Unlock below still runs.
        if (!vertex) break;
        float p3[3];
        std::memcpy(p3, vertex, sizeof(p3));
        for (int k = 0; k < 4; ++k) {
          if (buffer->GetBoneWeight(v, k) <= 0.0f) continue;
          // Stored indices are one higher than bone numbers, as entry 0 of the skin matrices is
          // the identity. Index 3 is bone 2, which is pivot 3; index 0 gives -1 and is skipped.
          const int bone = buffer->GetBoneIndex(v, k) - 1;
          if (bone < 0 || bone + 1 >= m_pivots.Count()) continue;
          int box = -1;
          for (int b = 0; b < m_boneBoxBones.Count(); ++b)
            if (m_boneBoxBones[b] == bone) box = b;
          // A bone gets its box with its first weighted vertex, so bones without any have none.
          // Both lists grow together to keep them parallel.
          if (box < 0) {
            m_boneBoxes.PushBack(AABB());
            m_boneBoxBones.PushBack(bone);
            box = m_boneBoxes.Count() - 1;
          }
          // A vertex weighted to several bones extends the box of each, and each time it is first
          // moved into that bone's space.
          const Matrix44 toBone = GetPivotWorldMatrix(bone + 1).GetInverse();
          m_boneBoxes[box].ExtendByPoint(toBone.TransformPoint(Vector(p3[0], p3[1], p3[2])));
        }
      }
      buffer->Unlock();
    }
  }
  const Vector4 grow(0.05f, 0.05f, 0.05f, 0.0f);
  AABB total;
  for (int b = 0; b < m_boneBoxes.Count(); ++b) {
    AABB& box = m_boneBoxes[b];
    if (!box.IsValid()) continue;
    // Grows the stored box itself by 0.05 on every side, not just the share that goes into the
    // model's bounds; w stays as it was.
    box.Set(box.min - grow, box.max + grow);
    const Matrix44 world = GetPivotWorldMatrix(m_boneBoxBones[b] + 1);
    const Vector4 centre = box.GetCenter();
    const Vector4 half = (box.max - box.min) * 0.5f;
    const Vector c = world.TransformPoint(Vector(centre.x, centre.y, centre.z));
    float e[3];
    // Half extents of the upright box around the turned one: each axis sums the absolute shares of
    // the three box axes. Half sizes 1, 2, 3 turned 90 degrees about z give 2, 1, 3. Without the
    // absolute values, opposite signs would cancel and the box would come out too small.
    for (int col = 0; col < 3; ++col)
      e[col] = std::fabs(world.m[col]) * half.x + std::fabs(world.m[4 + col]) * half.y +
               std::fabs(world.m[8 + col]) * half.z;
    total.Merge(AABB(Vector4(c.x - e[0], c.y - e[1], c.z - e[2], 0), Vector4(c.x + e[0], c.y + e[1], c.z + e[2], 0)));
  }
  // Without a single bone box the bounds become a zero-size box at the origin, not the box nothing
  // was merged into.
  m_bounds = m_boneBoxes.Count() == 0 ? AABB(Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0)) : total;
}

// Gives each visible skinned mesh a second buffer that ModelAnimator skins into, so the source
// vertices stay in their bind pose. Meshes that have a copy are passed over, so calling it again
// adds no second one.
void ModelRes::CreateSkinnedCopies() {
  for (ModelPivot& pivot : m_pivots)
    for (vec<ModelMesh*>& lod : pivot.lods)
      for (ModelMesh* mesh : lod)
        if (!mesh->hidden && !mesh->skinnedCopy && mesh->meshBuffer &&
            mesh->meshBuffer->GetVertexFormatId() == HullMeshBuffer::kSkinnedFormat)
          mesh->skinnedCopy =
              new MeshBuffer(GetAssetAllocatorId(), *mesh->meshBuffer, 0, MeshBuffer::kUsageOfSource, -1);
}

// Clears the body before filling it, so it can run again after the pivots change; without a body
// it does nothing. Cloth comes from LOD 0 only, and m is the mesh's index in that list.
void ModelRes::BuildArticulatedBody() {
  if (!m_articulatedBody) return;
  m_articulatedBody->Clear();
  for (int p = 0; p < m_pivots.Count(); ++p) {
    const ModelPivot& pivot = m_pivots[p];
    const Matrix44 world = GetPivotWorldMatrix(p);
    if (pivot.lods.Count() > 0)
      for (int m = 0; m < pivot.lods[0].Count(); ++m) {
        const ModelMesh* mesh = pivot.lods[0][m];
        if (mesh->meshBuffer && mesh->meshBuffer->GetClothData())
          m_articulatedBody->AddCloth(mesh->materialName.CStr(), world, p, m, mesh->meshBuffer, pivot.parent);
      }
    // The cloth actor of a pivot without a default one is refused by the
    // body, which says why; the model goes on.
    if (pivot.collisionShapes.Count() > 0) m_articulatedBody->AddActor(this, p, GetPivotName(p), world, false);
    if (pivot.clothCollisionShapes.Count() > 0) m_articulatedBody->AddActor(this, p, GetPivotName(p), world, true);
  }
}

// ---------------------------------------------------------------- building from source

namespace {

// Decides whether two source meshes of one pivot may become one mesh. Only the first texture is
// compared, a mesh without textures counting as an empty name; cloth and hull meshes stay
// separate. A difference in skinning is not tested here, because the caller treats it as an error.
bool SourceMeshesMerge(const ModelSourceMesh& a, const ModelSourceMesh& b) {
  const uint8_t refused = ModelSourceMesh::FLAG_CLOTH | ModelSourceMesh::FLAG_HULL;
  if (!a.geometry || !b.geometry || (a.geometry->GetFlags() & refused) || (b.geometry->GetFlags() & refused))
    return false;
  // Texture names compare by their file name, the part before any '|'.
  const char* first = a.textureNames.Count() > 0 ? a.textureNames[0].CStr() : "";
  const char* second = b.textureNames.Count() > 0 ? b.textureNames[0].CStr() : "";
  const size_t firstLength = std::strcspn(first, "|"), secondLength = std::strcspn(second, "|");
  // The lengths must match before strncmp, or "wall" would equal the start of "wallpaper". What
  // follows the '|' plays no part, so "wall|a" and "wall|b" match.
  return firstLength == secondLength && std::strncmp(first, second, firstLength) == 0 && a.hidden == b.hidden &&
         a.lod == b.lod;
}

bool SourceMeshSkinned(const ModelSourceMesh& mesh) {
  return mesh.geometry && (mesh.geometry->GetFlags() & ModelSourceMesh::FLAG_SKINNED) != 0;
}

}  // namespace

// Replaces the model's content by the source's and empties parts of the source on the way: events
// and collision shapes are taken over, so a source can't be built from twice with the same result.
// On false the model is left partly built, because Clear has already run.
bool ModelRes::BuildFromSource(ModelSource& source) {
  Clear();
  m_maxLodIndex = source.maxLodIndex < 0 ? 0 : source.maxLodIndex >= kModelMaxLods ? kModelMaxLods - 1 : source.maxLodIndex;
  m_articulated = source.articulated;
  m_skinned = source.skinned;
  m_gamePivotMode = source.gamePivotMode;
  if (source.events.Count() > 0) {
    m_events = new vec<ModelEvent>(kAssetMemoryCategory, GetAssetAllocatorId());
    for (ModelEvent& event : source.events) {
      // The name id is looked up or added before the event is copied, so the model's copy carries
      // it.
      event.nameId = GetMorphChannelNameTable().GetOrAddId(event.name.CStr());
      m_events->PushBack(event);
    }
    source.events.Clear();
  }
  m_pivots.Resize(source.pivots.Count());
  for (int p = 0; p < source.pivots.Count(); ++p) {
    ModelSourcePivot& from = source.pivots[p];
    ModelPivot& pivot = m_pivots[p];
    pivot.name = from.name;
    pivot.position = from.position;
    pivot.rotation = from.rotation;
    pivot.pivotBook = from.pivotBookName.Length() > 0 ? FindOrAddPivotBook(from.pivotBookName.CStr())
                                                      : GetDefaultPivotBook(from.pivotBookId);
    if (from.occluder) {
      pivot.occluder = new ModelOccluder();
      // The occluder gets a mesh buffer of its own, and BuildFromMesh then fills its arrays from
      // that buffer.
      pivot.occluder->meshBuffer = new MeshBuffer(GetAssetAllocatorId(), *from.occluder, 0);
      pivot.occluder->BuildFromMesh();
    }
    // One list per LOD from 0 to m_maxLodIndex, also for LODs without a mesh, so the LOD loops can
    // index it directly.
    pivot.lods.Resize(m_maxLodIndex + 1);
    // Groups of source meshes, each started by its first mesh.
    vec<vec<int>> groups;
    for (int i = 0; i < from.meshes.Count(); ++i) {
      vec<int> group;
      group.PushBack(i);
      groups.PushBack(group);
    }
    for (int g = 0; g < groups.Count(); ++g)
      for (int h = groups.Count() - 1; h > g; --h) {
        const ModelSourceMesh& a = from.meshes[groups[g][0]];
        const ModelSourceMesh& b = from.meshes[groups[h][0]];
        if (!SourceMeshesMerge(a, b)) continue;
        // Skinned and unskinned vertices can't share one merged mesh, so a mix fails the whole
        // build instead of producing two meshes.
        if (SourceMeshSkinned(a) != SourceMeshSkinned(b)) {
          FormWarning("ModelRes", "Skinned and un-skinned meshes must not share pivot,lod and material.%s::%s",
                      source.modelName.CStr(), a.materialName.CStr());
          return false;
        }
        groups[g].PushBack(groups[h][0]);
        groups.Erase(h);
      }
    for (const vec<int>& group : groups) {
      const ModelSourceMesh& first = from.meshes[group[0]];
      // A group shares one LOD, so testing the first mesh is enough. With m_maxLodIndex 1, a group
      // at LOD 3 is dropped without a message.
      if (!first.geometry || first.lod < 0 || first.lod > m_maxLodIndex) continue;
      // Starts as a copy of the first mesh and appends the others. Material name, textures and
      // shadow group come from the first mesh too; shadow groups aren't compared when merging, so
      // those of the others are lost here.
      MeshGeometry merged(first.geometry->GetPrimitiveKind(), false, false, false, false, false);
      merged.CopyFrom(*first.geometry);
      for (int k = 1; k < group.Count(); ++k)
        if (from.meshes[group[k]].geometry) merged.Append(*from.meshes[group[k]].geometry);
      ModelMesh* mesh = new ModelMesh();
      mesh->meshBuffer = new MeshBuffer(GetAssetAllocatorId(), merged, 0);
      mesh->materialName = first.materialName;
      mesh->hidden = first.hidden;
      mesh->shadowGroup = first.shadowGroup;
      for (const Str& name : first.textureNames) mesh->textureSlots.PushBack(FindOrAddTexture(name.CStr()));
      pivot.lods[first.lod].PushBack(mesh);
    }
    pivot.collisionShapes = from.collisionShapes;
    pivot.clothCollisionShapes = from.clothCollisionShapes;
    // The source's lists are emptied after the copy, so the same shapes aren't listed by both the
    // source and the model. Mesh particles are cloned instead, and the source keeps its own.
    from.collisionShapes.Clear();
    from.clothCollisionShapes.Clear();
    for (const ModelMeshParticleData* data : from.meshParticles)
      if (data) pivot.meshParticles.PushBack(data->Clone());
  }
  if (m_pivots.Count() > 0) {
    m_pivots[0].parent = -1;
    // Turns parent ids into pivot indices: with ids 10, 20, 30 a parentId of 20 gives index 1. The
    // first match wins, and an unknown id falls back to pivot 0. A parent placed after its child
    // is accepted here, but BuildSkeleton refuses it.
    for (int k = 1; k < m_pivots.Count(); ++k) {
      m_pivots[k].parent = 0;
      for (int j = 0; j < source.pivots.Count(); ++j)
        if (source.pivots[j].id == source.pivots[k].parentId) {
          m_pivots[k].parent = j;
          break;
        }
    }
  }
  if (m_maxLodIndex == 0) {
    SetLodValue(0, 0, 150.0f);
    SetLodValue(0, 2, 5.0f);
  }
  return true;
}

// Type 2 gets the volume geometry, any other type the plain one. Returns null when the hull yields
// no MeshGeometry; the caller owns the buffer, and the intermediate geometry is deleted in both
// cases.
MeshBuffer* ModelRes::CreateShadowHullMesh(Hull& hull) {
  HullMeshGeometry* geometry = m_shadowMeshType == 2 ? hull.CreateVsVolumeMeshGeometry() : hull.CreateMeshGeometry();
  MeshGeometry* mesh = dynamic_cast<MeshGeometry*>(geometry);
  MeshBuffer* buffer = mesh ? new MeshBuffer(GetAssetAllocatorId(), *mesh, 0) : nullptr;
  delete geometry;
  return buffer;
}

// Builds one hull per shadow group, pivot and LOD from the source geometry, then one per cloth
// mesh from the finished mesh buffers. It needs the same source BuildFromSource used, since pivots
// are paired by index. Type 0 builds nothing.
void ModelRes::BuildShadowHulls(const ModelSource& source) {
  if (m_shadowMeshType == 0) return;
  RegisterMeshGeometryForHulls();
  for (int p = 0; p < m_pivots.Count() && p < source.pivots.Count(); ++p) {
    ModelPivot& pivot = m_pivots[p];
    const ModelSourcePivot& from = source.pivots[p];
    pivot.shadowHulls.Resize(m_maxLodIndex + 1);
    for (int lod = 0; lod <= m_maxLodIndex; ++lod) {
      vec<const ModelSourceMesh*> collected;
      int highest = 0;
      // Shadow-only meshes count beside the visible ones, so a group may consist of them alone.
      for (const vec<ModelSourceMesh>* list : {&from.meshes, &from.shadowMeshes})
        for (const ModelSourceMesh& mesh : *list)
          if (mesh.lod == lod) {
            collected.PushBack(&mesh);
            if (mesh.shadowGroup > highest) highest = mesh.shadowGroup;
          }
      // With no positive group in this LOD the cloth meshes below have none either, so skipping
      // them as well loses nothing.
      if (highest <= 0) continue;
      // Group numbers start at 1, and 0 means no shadow hull. With groups 1 and 3 in use, group 2
      // finds no mesh and is passed over.
      for (int group = 1; group <= highest; ++group) {
        Hull hull;
        bool any = false;
        for (const ModelSourceMesh* mesh : collected)
          if (mesh->shadowGroup == group && !mesh->hidden && mesh->geometry &&
              !(mesh->geometry->GetFlags() & ModelSourceMesh::FLAG_CLOTH)) {
            hull.AddMeshGeometryTriangles(*mesh->geometry);
            any = true;
          }
        if (!any) continue;
        hull.BuildTopology();
        // A hull that fails costs only its own group: a warning is logged and the next group goes
        // on.
        MeshBuffer* buffer = hull.GetState() != Hull::kInvalid ? CreateShadowHullMesh(hull) : nullptr;
        if (!buffer) {
          FormWarning("ModelRes",
                      "Failed to generate a valid shadow hull for ModelRes: %s, pivot: %i, lod: %i, shadowID: %i\n",
                      source.modelName.CStr(), p, lod, group);
          continue;
        }
        ModelShadowHull entry;
        entry.hull = buffer;
        pivot.shadowHulls[lod].PushBack(entry);
      }
      for (int m = 0; m < pivot.lods[lod].Count(); ++m) {
        ModelMesh* mesh = pivot.lods[lod][m];
        // Cloth was left out of the group hulls above; each cloth mesh gets a hull of its own
        // here, whatever the other meshes of its group do.
        if (mesh->shadowGroup <= 0 || !mesh->meshBuffer || !mesh->meshBuffer->GetClothData()) continue;
        Hull hull;
        mesh->meshBuffer->Lock(HullMeshBuffer::kLockRead);
        hull.AddMeshBufferTriangles(*mesh->meshBuffer);
        mesh->meshBuffer->Unlock();
        hull.BuildTopology();
        // A cloth sheet has open edges, so an open hull is closed before the volume geometry is
        // made. That geometry is used for cloth whatever m_shadowMeshType says.
        if (hull.GetState() == Hull::kOpen) hull.Close();
        HullMeshGeometry* geometry = hull.GetState() == Hull::kInvalid ? nullptr : hull.CreateVsVolumeMeshGeometry();
        MeshGeometry* padded = dynamic_cast<MeshGeometry*>(geometry);
        if (!padded) {
          delete geometry;
          FormWarning("ModelRes", "Failed to generate a valid cloth shadow hull for ModelRes: %s, pivot: %i, lod: %i\n",
                      source.modelName.CStr(), p, lod);
          continue;
        }
        // Set before the mesh buffer is made from the geometry, so that the buffer is built from
        // flagged data.
        padded->SetFlag(MeshGeometry::kCloth);
        ModelShadowHull entry;
        entry.cloth = true;
        // Index into this LOD's mesh list; reordering the list later would tie the hull to the
        // wrong cloth.
        entry.clothMeshIndex = m;
        entry.hull = new MeshBuffer(GetAssetAllocatorId(), *padded, 0);
        delete geometry;
        pivot.shadowHulls[lod].PushBack(entry);
      }
    }
  }
}

// Runs the build steps in the order they depend on each other: pivots and meshes, skeleton,
// skinned copies and bone boxes, collision meshes, body, info file, shadow hulls. A failed build
// or skeleton stops it at once, while a failed info file only turns the result to false after the
// remaining steps have run.
bool ModelRes::LoadFromSource(ModelSource& source) {
  if (!source.valid) return false;
  if (!BuildFromSource(source)) return false;
  // Skinned and articulated models get their bounds from ComputeBoneBounds further down, once the
  // skeleton is there.
  if (!m_skinned && !m_articulated) ComputeBounds();
  CountSkinnedBones();
  if (m_articulated || m_skinned) {
    if (!BuildSkeleton()) return false;
    // Comes after BuildSkeleton, so the skeleton keeps the transform from the source while the
    // pivot itself moves to the origin.
    if (m_articulated && m_gamePivotMode < 1)
      for (ModelPivot& pivot : m_pivots)
        if (std::strcmp(pivot.name.CStr(), "GamePivot") == 0) {
          pivot.position = Vector4(0, 0, 0, 0);
          pivot.rotation = Quat();
        }
    if (!m_articulated && !m_hasAnimator) {
      CreateSkinnedCopies();
      m_hasAnimator = true;
      Str name(GetAssetName());
      // Derives the clip's name from the model's by replacing the last extension: "guard.model"
      // gives "guard.animation". A name without a dot just gets the extension appended.
      const int32_t dot = name.FindLastChar('.');
      if (dot != Str::npos) name = Str(name.CStr(), dot);
      name += ".animation";
      m_animationName = name;
    }
    ComputeBoneBounds();
  }
  // The template's actors describe their mesh shapes from the cooked meshes.
  Physics::CookModelCollisionMeshes(*this, *this, GetAssetName());
  BuildArticulatedBody();
  bool result = true;
  const Str info = GetInfoFilePath();
  Str legacy = info;
  const int32_t dot = legacy.FindLastChar('.');
  if (dot != Str::npos) legacy = Str(legacy.CStr(), dot);
  legacy += ".info";
  // The current info file wins over the old ".info" file beside it, and the default setup is made
  // only for an articulated model with neither. Only the current format can fail the load; the
  // result of the old reader is not used.
  if (FileExists(info.CStr()))
    result = ReadModelInfo(info.CStr());
  else if (FileExists(legacy.CStr()))
    ReadLegacyInfo(legacy.CStr());
  else if (m_articulated)
    m_articulatedBody->BuildDefaultSetup(this);
  BuildShadowHulls(source);
  MarkLowestLodInHeader();
  return result;
}

bool ModelRes::LoadSource(StreamBuffer&) {
  // The exporter's file is read by no part of the program: its
  // description stays empty and valid.
  ModelSource source;
  return LoadFromSource(source);
}

// ---------------------------------------------------------------- info files

bool ModelRes::ReadModelInfo(const char* path) {
  FileBuffer file(path, kFileRead);
  if (!file.IsOpen()) {
    FormWarning("ModelRes", "Modelinfo file isn't a valid xml file (%s)", path);
    return false;
  }
  return ReadModelInfoFrom(file, path);
}

bool ModelRes::ReadModelInfoFrom(StreamBuffer& file, const char* path) {
  XmlDocument document;
  if (!document.Read(file)) {
    FormWarning("ModelRes", "Modelinfo file isn't a valid xml file (%s)", path);
    return false;
  }
  const XmlElement* root = document.GetRoot();
  // A valid document without AssetProperties fails as well, but without a warning.
  const XmlElement* properties = root ? root->FindChild("AssetProperties") : nullptr;
  if (!properties) return false;
  const bool asset = ReadInfoXml(properties);
  // The body is read only when the properties were accepted, and it gets the root because its data
  // stands beside AssetProperties, not inside it.
  return asset && m_articulatedBody->ReadXml(root, this);
}

bool ModelRes::ReadLegacyInfo(const char* path) {
  FileBuffer file(path, kFileRead);
  // A file that can't be opened counts as success; it just leaves the model as it is.
  return !file.IsOpen() || ReadLegacyInfoFrom(file);
}

bool ModelRes::ReadLegacyInfoFrom(StreamBuffer& file) {
  // Reads the properties first and then, if the next line is exactly "<ArticulatedBody>", the
  // body's text. Anything else ends the reading, and the result is true in each case.
  if (!ReadOldInfoFile(file)) return true;
  Str line;
  file.ReadLine(line);
  if (std::strcmp(line.CStr(), "<ArticulatedBody>") != 0) return true;
  m_articulatedBody->ReadText(file, this);
  // Consumes the line after the body's text, so the stream stands behind the whole section.
  file.ReadLine(line);
  return true;
}

// Writes the two parts ReadModelInfoFrom looks for, the AssetProperties element and the
// articulated body, both directly below the root. It returns nothing, so a path that can't be
// opened goes unreported.
void ModelRes::SaveInfoFile(const char* path) {
  FileBuffer file(path, kFileWrite);
  if (!file.IsOpen()) return;
  XmlDocument document;
  XmlElement* root = document.GetRoot();
  if (!root) return;
  root->SetName("ModelRes");
  XmlElement* properties = root->AddChild("AssetProperties");
  if (properties) WriteInfoXml(properties);
  m_articulatedBody->WriteXml(root);
  document.Write(file);
}
