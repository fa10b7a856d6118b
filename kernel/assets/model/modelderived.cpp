// A model's derived body and its stream data. Every mesh buffer's
// descriptor goes to the body; its vertex and index data go to the body for
// header meshes and to the stream data otherwise, in the order pivot by
// pivot: LOD meshes (LOD and mesh order), shadow hulls, the occluder. The
// reader checks every count against the bytes left and refuses a body that
// does not fit (the asset manager then takes the placeholder).
#include <cstring>

#include "kernel/animation/nametable.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/collision/physx/physx_collisionvolume.h"
#include "kernel/collision/physx/physx_cooking.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"

namespace {

// No model holds more of these than this, whatever its body says.
const uint32_t kModelMaxTableEntries = 65536;
const uint32_t kModelMaxCookedBytes = 64u << 20;

// The stream holds at least count records of least bytes each.
bool ModelCountFits(StreamBuffer& stream, uint32_t count, int64_t least) {
  // The table readers take their counts with ReadInt32 and cast them, so a stored -1 arrives here
  // as 4294967295 and fails the cap before it can size an allocation. A count read after a stream
  // error is refused as well.
  if (stream.HasError() || count > kModelMaxTableEntries) return false;
  const int64_t left = stream.GetBytesLeft();
  // A negative left means that the stream can't tell its length, so only the cap applies.
  // Otherwise the smallest possible records must fit: 3 records of at least 40 bytes need 120
  // bytes left, so 119 refuses the count. Passing proves only the minimum; the reads that follow
  // still need their own error checks.
  return left < 0 || static_cast<int64_t>(count) * least <= left;
}

bool ReadModelBytes(StreamBuffer& stream, vec<uint8_t>& out, uint32_t count) {
  if (count > kModelMaxCookedBytes || !ModelCountFits(stream, count, 1)) return false;
  if (!out.Resize(static_cast<int>(count))) return false;
  // A count of zero succeeds without touching the stream; for other counts a short read is a
  // failure, so the caller never goes on with a half-filled buffer.
  return count == 0 || stream.Read(out.Data(), static_cast<int32_t>(count)) == static_cast<int32_t>(count);
}

bool WriteModelBytes(NativeStreamWriter& writer, const Physics::MemoryWriteBuffer& cooked) {
  // The size goes first even when it is zero, because ReadMesh and ReadCollisionShapes expect a
  // length word after each record and skip the bytes when it is 0.
  return writer.WriteUInt32(cooked.GetSize()) &&
         (cooked.GetSize() == 0 ||
          writer.GetStream()->Write(cooked.GetData(), static_cast<int32_t>(cooked.GetSize())) ==
              static_cast<int32_t>(cooked.GetSize()));
}

// Writes the volume, its transform and then a length-prefixed block of cooked bytes. A shape
// without a volume makes the record fail, since ReadCollisionShapes refuses a record from which it
// gets no volume.
bool WriteModelCollisionShape(NativeStreamWriter& writer, const ModelCollisionShape& shape, const char* owner) {
  bool ok = shape.volume && shape.volume->Write(writer);
  ok = ok && writer.WriteVector(shape.position) && writer.WriteQuat(shape.rotation);
  Physics::MemoryWriteBuffer cooked;
  // Only concave meshes carry cooked bytes. For other shapes, and when cooking fails, the size
  // word is 0 and the shape itself is still written, so a failed cook does not fail the write.
  if (shape.volume && shape.volume->IsMesh() && shape.volume->GetShapeType() == COLLISION_SHAPE_CONCAVE_MESH &&
      Physics::GetCookedDataConcave(static_cast<const ConcaveCollisionMesh&>(*shape.volume), owner, cooked) &&
      !cooked.HasFailed())
    return ok && WriteModelBytes(writer, cooked);
  return ok && writer.WriteUInt32(0);
}

// Cooked cloth bytes the physics layer refuses (foreign or cut short) are
// cooked again from the cloth data; when that fails too the cloth is left
// out as a failed cook leaves it.
void TakeModelClothBytes(ClothMeshData& cloth, vec<uint8_t>& bytes, const char* owner) {
  // Without a physics system or its SDK the bytes can't be tried out, so they go to the cloth as
  // they were stored.
  Physics::PhysicsSystem* system = Physics::PhysicsSystem::Get();
  if (system && system->GetSDK() && bytes.Count() > 0) {
    Physics::MemoryReadBuffer reader(bytes.Data(), static_cast<uint32_t>(bytes.Count()));
    NxClothMesh* mesh = system->GetSDK()->createClothMesh(reader);
    if (mesh) {
      // The mesh was created only to learn whether the SDK accepts the bytes, so it is released at
      // once; the cloth keeps the bytes, not this mesh.
      system->GetSDK()->releaseClothMesh(*mesh);
    } else {
      FormLogLine("Stored cloth mesh data of \"%s\" refused; cooking it again\n", owner);
      Physics::MemoryWriteBuffer again;
      // Cleared before the new cook, so that if cooking fails the cloth receives an empty array
      // and not the refused bytes.
      bytes.Clear();
      if (Physics::GetCookedDataCloth(cloth, owner, again) && !again.HasFailed() && bytes.Resize(again.GetSize()))
        std::memcpy(bytes.Data(), again.GetData(), again.GetSize());
    }
  }
  cloth.SetCookedBytes(bytes);
}

}  // namespace

// The reader and writer of the records, with access to the model's members.
struct ModelDerivedAccess {
  // Writes one mesh record; ReadMesh takes the fields in exactly this order. Each write is chained
  // on ok, so after the first failure no further field is written and the failure travels up
  // through WritePivot to WriteDerived, which logs it.
  static bool WriteMesh(ModelRes& model, ModelMesh& mesh, NativeStreamWriter& body, NativeStreamWriter& data) {
    bool ok = body.WriteStr(mesh.materialName) && body.WriteUInt32(static_cast<uint32_t>(mesh.textureSlots.Count()));
    for (int32_t slot : mesh.textureSlots) ok = ok && body.WriteInt32(slot);
    StreamBuffer* out = body.GetStream();
    ok = ok && out->WriteUInt8(mesh.hidden ? 1 : 0) && out->WriteUInt8(mesh.inHeader ? 1 : 0) &&
         body.WriteInt32(mesh.shadowGroup) && out->WriteUInt8(mesh.skinnedCopy ? 1 : 0);
    // For a header mesh the body serves as both targets, so its vertex and index data land right
    // behind the descriptor, where ReadMesh calls Read. For other meshes the data go to the second
    // writer and ReadMesh calls ReadHeader. The inHeader flag written above tells the reader which
    // of the two to use.
    ok = ok && mesh.meshBuffer && mesh.meshBuffer->Write(body, mesh.inHeader ? body : data);
    const ClothMeshData* cloth = mesh.meshBuffer ? mesh.meshBuffer->GetClothData() : nullptr;
    Physics::MemoryWriteBuffer cooked;
    if (cloth && Physics::GetCookedDataCloth(*cloth, model.GetAssetName(), cooked) && !cooked.HasFailed())
      return ok && WriteModelBytes(body, cooked);
    // Reached when the mesh has no cloth or its cook failed; the size of 0 keeps the record's
    // layout the same for both kinds of mesh.
    return ok && body.WriteUInt32(0);
  }

  // Writes one pivot in the order ReadPivot reads it. The sequence of buffers handed to the data
  // writer (meshes, hulls, occluder) is also the one that CollectStreamBuffers and ReadStreamData
  // walk, so a change of order here has to be made in all of them.
  static bool WritePivot(ModelRes& model, ModelPivot& pivot, NativeStreamWriter& body, NativeStreamWriter& data) {
    bool ok = body.WriteVector(pivot.position) && body.WriteQuat(pivot.rotation) && body.WriteStr(pivot.name) &&
              body.WriteInt32(pivot.pivotBook) && body.WriteInt32(pivot.parent);
    ok = ok && body.WriteUInt32(static_cast<uint32_t>(pivot.lods.Count()));
    for (vec<ModelMesh*>& lod : pivot.lods) {
      ok = ok && body.WriteUInt32(static_cast<uint32_t>(lod.Count()));
      for (ModelMesh* mesh : lod) ok = ok && WriteMesh(model, *mesh, body, data);
    }
    ok = ok && body.WriteUInt32(static_cast<uint32_t>(pivot.shadowHulls.Count()));
    for (vec<ModelShadowHull>& lod : pivot.shadowHulls) {
      ok = ok && body.WriteUInt32(static_cast<uint32_t>(lod.Count()));
      for (ModelShadowHull& hull : lod)
        ok = ok && body.GetStream()->WriteUInt8(hull.cloth ? 1 : 0) && body.WriteInt32(hull.clothMeshIndex) &&
             hull.hull && hull.hull->Write(body, data);
    }
    // An occluder without a mesh buffer is written as no occluder, because the reader makes a
    // buffer and reads a descriptor whenever the flag is 1.
    const bool occluder = pivot.occluder && pivot.occluder->meshBuffer;
    ok = ok && body.GetStream()->WriteUInt8(occluder ? 1 : 0);
    if (occluder) ok = ok && pivot.occluder->meshBuffer->Write(body, data);
    // Both lists share one record format and have no tag to tell them apart; only their order,
    // collision shapes before cloth collision shapes, does that in ReadPivot.
    for (const vec<ModelCollisionShape>* list : {&pivot.collisionShapes, &pivot.clothCollisionShapes}) {
      ok = ok && body.WriteUInt32(static_cast<uint32_t>(list->Count()));
      for (const ModelCollisionShape& shape : *list)
        ok = ok && WriteModelCollisionShape(body, shape, model.GetAssetName());
    }
    ok = ok && body.WriteUInt32(static_cast<uint32_t>(pivot.meshParticles.Count()));
    for (const ModelMeshParticleData* particles : pivot.meshParticles) ok = ok && particles->Write(body);
    return ok;
  }

  static bool ReadMesh(ModelRes& model, ModelMesh& mesh, StreamBuffer& stream) {
    stream.ReadString(mesh.materialName);
    const uint32_t slots = static_cast<uint32_t>(stream.ReadInt32());
    if (!ModelCountFits(stream, slots, 4) || !mesh.textureSlots.Resize(static_cast<int>(slots))) return false;
    for (uint32_t i = 0; i < slots; ++i) {
      mesh.textureSlots[i] = stream.ReadInt32();
      // Slots index the model's texture list, so ReadBody must have filled that list before any
      // pivot is read. With 3 textures, slots 0 to 2 pass, and -1 or 3 refuses the body.
      if (mesh.textureSlots[i] < 0 || mesh.textureSlots[i] >= model.m_textures.Count()) return false;
    }
    const uint8_t hidden = stream.ReadUInt8(), inHeader = stream.ReadUInt8();
    mesh.shadowGroup = stream.ReadInt32();
    const uint8_t copy = stream.ReadUInt8();
    // Flags are accepted only as 0 or 1; any other value shows that the stream is out of step, and
    // reading stops before a buffer is made.
    if (stream.HasError() || hidden > 1 || inHeader > 1 || copy > 1) return false;
    mesh.hidden = hidden == 1;
    mesh.inHeader = inHeader == 1;
    // The buffer is attached to the mesh before it is read, so that a refused read leaves it
    // reachable from the model when ReadDerived calls Clear.
    mesh.meshBuffer = new MeshBuffer(GetAssetAllocatorId());
    const bool read = mesh.inHeader ? mesh.meshBuffer->Read(&stream, false)
                                    : mesh.meshBuffer->ReadHeader(&stream, model.GetMeshBufferReadFlag());
    if (!read) return false;
    // The body stores just the flag for the copy. The copy is built from the source buffer, so
    // this has to come after the descriptor has been read.
    if (copy) mesh.skinnedCopy = new MeshBuffer(GetAssetAllocatorId(), *mesh.meshBuffer, 0, MeshBuffer::kUsageOfSource, -1);
    const uint32_t clothSize = static_cast<uint32_t>(stream.ReadInt32());
    vec<uint8_t> bytes;
    // The cooked bytes are taken from the stream even if the buffer turns out to have no cloth
    // data; otherwise the next record would start in the middle of them.
    if (!ReadModelBytes(stream, bytes, clothSize)) return false;
    ClothMeshData* cloth = const_cast<ClothMeshData*>(mesh.meshBuffer->GetClothData());
    if (clothSize > 0 && cloth) TakeModelClothBytes(*cloth, bytes, model.GetAssetName());
    return !stream.HasError();
  }

  static bool ReadCollisionShapes(ModelRes& model, vec<ModelCollisionShape>& list, StreamBuffer& stream) {
    // The smallest record is 8 + 12 + 28 + 4 = 52 bytes, the last 4 being the size word of the
    // cooked bytes. With 100 bytes left a count of 2 is refused, as it needs 104.
    const uint32_t count = static_cast<uint32_t>(stream.ReadInt32());
    // A shape record is at least a type, a tag, a box and the transform.
    if (!ModelCountFits(stream, count, 8 + 12 + 28 + 4) || !list.Resize(static_cast<int>(count))) return false;
    for (ModelCollisionShape& shape : list) {
      shape = ModelCollisionShape();
      shape.volume = ReadCollisionVolume(&stream);
      if (!shape.volume) return false;
      stream.ReadVector3(shape.position);
      // The stored position has three components, so w is set here.
      shape.position.w = 0.0f;
      stream.ReadQuat(shape.rotation);
      const uint32_t cookedSize = static_cast<uint32_t>(stream.ReadInt32());
      vec<uint8_t> cooked;
      // Read before asking whether the volume is a mesh, so that the stream stands at the next
      // record whatever kind of volume this one is.
      if (!ReadModelBytes(stream, cooked, cookedSize)) return false;
      if (cookedSize > 0 && shape.volume->IsMesh())
        Physics::LoadStoredCookedMesh(*shape.volume, cooked.Data(), cookedSize, model.GetAssetName());
    }
    return !stream.HasError();
  }

  // Fills one pivot of a list that ReadBody has already sized in full, which lets the parent index
  // be checked against the final count even when the parent comes later in the list. Returning
  // false leaves a partly filled pivot for ReadDerived to clear.
  static bool ReadPivot(ModelRes& model, ModelPivot& pivot, StreamBuffer& stream, int index) {
    stream.ReadVector3(pivot.position);
    pivot.position.w = 0.0f;
    stream.ReadQuat(pivot.rotation);
    stream.ReadString(pivot.name);
    pivot.pivotBook = stream.ReadInt32();
    pivot.parent = stream.ReadInt32();
    const int pivots = model.m_pivots.Count();
    // A parent of -1 passes as no parent, while a pivot can't be its own parent. With 2 pivot
    // books, indices 0 and 1 pass and 2 is refused; a model without books accepts any index that
    // is not negative.
    if (stream.HasError() || pivot.pivotBook < 0 ||
        (pivot.pivotBook >= model.m_pivotBooks.Count() && model.m_pivotBooks.Count() > 0) || pivot.parent < -1 ||
        pivot.parent >= pivots || pivot.parent == index)
      return false;
    const uint32_t lods = static_cast<uint32_t>(stream.ReadInt32());
    // Each pivot holds one mesh list per level of the model, empty ones included: a highest level
    // index of 3 requires exactly 4 lists. This also bounds the resize, since ReadBody has limited
    // the index.
    if (lods != static_cast<uint32_t>(model.m_maxLodIndex + 1) || !pivot.lods.Resize(static_cast<int>(lods)))
      return false;
    for (vec<ModelMesh*>& lod : pivot.lods) {
      const uint32_t meshes = static_cast<uint32_t>(stream.ReadInt32());
      if (!ModelCountFits(stream, meshes, 40)) return false;
      for (uint32_t i = 0; i < meshes; ++i) {
        // Added to the level before it is read, so that the pivot holds the mesh if ReadMesh
        // fails.
        lod.PushBack(new ModelMesh());
        if (!ReadMesh(model, *lod[lod.Count() - 1], stream)) return false;
      }
    }
    const uint32_t shadowLods = static_cast<uint32_t>(stream.ReadInt32());
    // Shadow hulls come either for no level at all or for as many levels as the meshes have, so
    // the same level number can index both lists.
    if (shadowLods != 0 && shadowLods != lods) return false;
    if (!pivot.shadowHulls.Resize(static_cast<int>(shadowLods))) return false;
    for (vec<ModelShadowHull>& lod : pivot.shadowHulls) {
      const uint32_t hulls = static_cast<uint32_t>(stream.ReadInt32());
      if (!ModelCountFits(stream, hulls, 40)) return false;
      for (uint32_t i = 0; i < hulls; ++i) {
        ModelShadowHull hull;
        const uint8_t cloth = stream.ReadUInt8();
        hull.clothMeshIndex = stream.ReadInt32();
        if (stream.HasError() || cloth > 1) return false;
        hull.cloth = cloth == 1;
        hull.hull = new MeshBuffer(GetAssetAllocatorId());
        // The list entry and the local hull point to the same buffer, so the ReadHeader below
        // fills the listed one too, and a failed read leaves the buffer with the pivot.
        lod.PushBack(hull);
        // Hulls have no inHeader flag: WritePivot sends their data to the data writer each time,
        // so the body holds just the descriptor.
        if (!hull.hull->ReadHeader(&stream, model.GetMeshBufferReadFlag())) return false;
      }
    }
    const uint8_t occluder = stream.ReadUInt8();
    if (stream.HasError() || occluder > 1) return false;
    if (occluder) {
      pivot.occluder = new ModelOccluder();
      pivot.occluder->meshBuffer = new MeshBuffer(GetAssetAllocatorId());
      if (!pivot.occluder->meshBuffer->ReadHeader(&stream, false)) return false;
    }
    if (!ReadCollisionShapes(model, pivot.collisionShapes, stream) ||
        !ReadCollisionShapes(model, pivot.clothCollisionShapes, stream))
      return false;
    return ReadMeshParticles(pivot, stream);
  }

  // Each entry is at least three counts (records, vertices, indices). While
  // no factory makes mesh data a body that carries some is refused rather
  // than misread.
  static bool ReadMeshParticles(ModelPivot& pivot, StreamBuffer& stream) {
    const uint32_t count = static_cast<uint32_t>(stream.ReadInt32());
    if (!ModelCountFits(stream, count, 12)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      ModelMeshParticleData* particles = MakeModelMeshParticleData();
      if (!particles) return false;
      // Handed to the pivot before it is read, for the same reason as the meshes: a failed read
      // must not leave it without an owner.
      pivot.meshParticles.PushBack(particles);
      if (!particles->Read(stream)) return false;
    }
    return !stream.HasError();
  }

  static bool ReadEvents(ModelRes& model, StreamBuffer& stream) {
    const uint32_t count = static_cast<uint32_t>(stream.ReadInt32());
    if (!ModelCountFits(stream, count, 12)) return false;
    // Without events no list is made, which is why RegisterEventNames tests the pointer first.
    if (count == 0) return true;
    model.m_events = new vec<ModelEvent>(kAssetMemoryCategory, GetAssetAllocatorId());
    if (!model.m_events->Resize(static_cast<int>(count))) return false;
    for (ModelEvent& event : *model.m_events) {
      event.time = stream.ReadFloat();
      stream.ReadString(event.name);
      const uint32_t parameters = static_cast<uint32_t>(stream.ReadInt32());
      // The stored number counts pairs of 32-bit words, 8 bytes each: 3 parameters become 6 words
      // and need 24 bytes. The cap on the count also keeps the doubling from overflowing.
      if (!ModelCountFits(stream, parameters, 8) || !event.parameters.Resize(static_cast<int>(2 * parameters)))
        return false;
      for (uint32_t& word : event.parameters) word = static_cast<uint32_t>(stream.ReadInt32());
      if (stream.HasError()) return false;
    }
    return true;
  }

  // Reads the body in the order WriteDerived writes it. Order matters beyond the layout: the level
  // count, textures and pivot books must be in place before the pivots, because ReadPivot and
  // ReadMesh check their indices against them.
  static bool ReadBody(ModelRes& model, StreamBuffer& stream) {
    model.m_maxLodIndex = stream.ReadInt32();
    const uint8_t articulated = stream.ReadUInt8();
    model.m_skinnedBoneCount = stream.ReadInt32();
    const uint8_t skinned = stream.ReadUInt8();
    // Highest level index, not a count: 0 means one level, and the largest accepted value is
    // kModelMaxLods - 1.
    if (stream.HasError() || model.m_maxLodIndex < 0 || model.m_maxLodIndex >= kModelMaxLods || articulated > 1 ||
        skinned > 1)
      return false;
    model.m_articulated = articulated == 1;
    model.m_skinned = skinned == 1;
    const uint32_t boxes = static_cast<uint32_t>(stream.ReadInt32());
    // A box is stored as two four-component vectors, 8 floats or 32 bytes, unlike the model's
    // bounds below, which are stored with three components each.
    if (!ModelCountFits(stream, boxes, 32) || !model.m_boneBoxes.Resize(static_cast<int>(boxes))) return false;
    for (AABB& box : model.m_boneBoxes) {
      float values[8];
      for (float& v : values) v = stream.ReadFloat();
      box.Set(Vector4(values[0], values[1], values[2], values[3]), Vector4(values[4], values[5], values[6], values[7]));
    }
    const uint32_t boneCount = static_cast<uint32_t>(stream.ReadInt32());
    if (!ModelCountFits(stream, boneCount, 4) || !model.m_boneBoxBones.Resize(static_cast<int>(boneCount)))
      return false;
    for (int32_t& bone : model.m_boneBoxBones) bone = stream.ReadInt32();
    Vector boundsMin, boundsMax;
    stream.ReadVector3(boundsMin);
    stream.ReadVector3(boundsMax);
    model.m_bounds.Set(Vector4(boundsMin, 0.0f), Vector4(boundsMax, 0.0f));
    const uint32_t textures = static_cast<uint32_t>(stream.ReadInt32());
    if (!ModelCountFits(stream, textures, 5)) return false;
    // Each texture is requested as its stored deferred flag says; the
    // model's own flag is restored afterwards.
    const bool deferred = model.IsDeferred();
    bool ok = true;
    for (uint32_t i = 0; i < textures && ok; ++i) {
      const uint8_t flag = stream.ReadUInt8();
      Str name;
      stream.ReadString(name);
      ok = !stream.HasError();
      // Leaves the loop instead of the function, so that the line behind the loop still puts back
      // the model's own deferred flag.
      if (!ok) break;
      model.SetDeferred(flag == 1);
      // The reference is in the list before Load is called on it, and one is added for each stored
      // record, so a texture's place in the list equals the slot number used by the meshes.
      model.m_textures.PushBack(AssetRef<Texture>(&model));
      model.m_textures[model.m_textures.Count() - 1].Load(name.CStr());
    }
    model.SetDeferred(deferred);
    if (!ok) return false;
    const uint32_t books = static_cast<uint32_t>(stream.ReadInt32());
    if (!ModelCountFits(stream, books, 5)) return false;
    for (uint32_t i = 0; i < books; ++i) {
      Str name;
      stream.ReadString(name);
      if (stream.HasError()) return false;
      model.m_pivotBooks.PushBack(AssetRef<PivotBook>(&model));
      model.m_pivotBooks[model.m_pivotBooks.Count() - 1].Load(name.CStr());
    }
    const uint32_t pivots = static_cast<uint32_t>(stream.ReadInt32());
    // Sized in one step before the first pivot is read, because ReadPivot uses the count of this
    // list as the limit for parent indices.
    if (!ModelCountFits(stream, pivots, 64) || !model.m_pivots.Resize(static_cast<int>(pivots))) return false;
    for (int i = 0; i < model.m_pivots.Count(); ++i)
      if (!ReadPivot(model, model.m_pivots[i], stream, i)) return false;
    if (!model.m_articulatedBody->Read(stream)) return false;
    // The animation name is stored only for a skinned model that is not articulated. WriteDerived
    // tests the same two flags; if the conditions differed, the events would be read from the
    // wrong place.
    const bool animated = !model.m_articulated && model.m_skinned;
    if (animated) {
      stream.ReadString(model.m_animationName);
      if (stream.HasError()) return false;
    }
    if (!ReadEvents(model, stream)) return false;
    // The body is read whole: only now do its bone and event names join the
    // process-wide name tables, so that a damaged body adds none.
    if ((model.m_articulated || model.m_skinned) && !model.BuildSkeleton()) return false;
    if (animated) {
      model.m_hasAnimator = true;
      model.StartAnimator();
    }
    RegisterEventNames(model);
    return true;
  }

  static void RegisterEventNames(ModelRes& model) {
    if (!model.m_events) return;
    // The body holds event names but not their ids, so the ids are looked up again on each load.
    for (ModelEvent& event : *model.m_events) event.nameId = GetMorphChannelNameTable().GetOrAddId(event.name.CStr());
  }

  // Lists the streamed buffers with a fixed number of slots: two per streamed mesh (buffer and
  // skinned copy), one per hull and one per pivot for the occluder. A pivot with 2 streamed
  // meshes, 1 hull and no occluder gives 6 slots, with the hull at 4 and a null at 5.
  // ReadStreamData counts its index by the same rule.
  static void CollectStreamBuffers(ModelRes& model, vec<MeshBuffer*>& out) {
    for (ModelPivot& pivot : model.m_pivots) {
      for (vec<ModelMesh*>& lod : pivot.lods)
        for (ModelMesh* mesh : lod)
          if (!mesh->inHeader) {
            out.PushBack(mesh->meshBuffer);
            out.PushBack(mesh->skinnedCopy);
          }
      for (vec<ModelShadowHull>& lod : pivot.shadowHulls)
        for (ModelShadowHull& hull : lod) out.PushBack(hull.hull);
      // Pushed even when null, so that each pivot ends with one occluder slot.
      out.PushBack(pivot.occluder ? pivot.occluder->meshBuffer : nullptr);
    }
  }
};

void ModelRes::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) {
  // Without stream data for the target its part is dropped.
  MemoryStreamBuffer dropped;
  // The pivots are written against a data writer in either case, so this one takes the data that
  // have no destination; it uses the same platform kind as the body's writer.
  NativeStreamWriter droppedWriter(writer.GetPlatformKind(), &dropped);
  NativeStreamWriter& data = streamWriter ? *streamWriter : droppedWriter;
  WriteDerivedHeader(writer);
  StreamBuffer* out = writer.GetStream();
  bool ok = writer.WriteInt32(m_maxLodIndex) && out->WriteUInt8(m_articulated ? 1 : 0) &&
            writer.WriteInt32(m_skinnedBoneCount) && out->WriteUInt8(m_skinned ? 1 : 0);
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(m_boneBoxes.Count()));
  for (const AABB& box : m_boneBoxes) ok = ok && writer.WriteVector4(box.min) && writer.WriteVector4(box.max);
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(m_boneBoxBones.Count()));
  for (int32_t bone : m_boneBoxBones) ok = ok && writer.WriteInt32(bone);
  ok = ok && writer.WriteVector(m_bounds.min) && writer.WriteVector(m_bounds.max);
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(m_textures.Count()));
  // A reference without a texture still writes a record, since leaving it out would shift the
  // texture slots of the meshes.
  for (const AssetRef<Texture>& texture : m_textures)
    ok = ok && out->WriteUInt8(texture.Get() && texture->IsDeferred() ? 1 : 0) &&
         writer.WriteCString(texture.Get() ? texture->GetAssetName() : "");
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(m_pivotBooks.Count()));
  for (const AssetRef<PivotBook>& book : m_pivotBooks)
    ok = ok && writer.WriteCString(book.Get() ? book->GetAssetName() : "");
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(m_pivots.Count()));
  for (ModelPivot& pivot : m_pivots) ok = ok && ModelDerivedAccess::WritePivot(*this, pivot, writer, data);
  ok = ok && m_articulatedBody->Write(writer);
  if (m_skinned && !m_articulated) ok = ok && writer.WriteStr(m_animationName);
  ok = ok && writer.WriteUInt32(static_cast<uint32_t>(GetEventCount()));
  for (int i = 0; i < GetEventCount(); ++i) {
    const ModelEvent& event = (*m_events)[i];
    ok = ok && writer.WriteFloat(event.time) && writer.WriteStr(event.name) &&
         writer.WriteUInt32(static_cast<uint32_t>(event.parameters.Count() / 2));
    for (uint32_t word : event.parameters) ok = ok && writer.WriteUInt32(word);
  }
  // The method returns nothing, so this log line is the one sign it gives that a write failed; the
  // bytes written before the failure remain in the stream.
  if (!ok) FormLogLine("[ModelRes] %s: the derived data were not written whole\n", GetAssetName());
}

bool ModelRes::ReadDerived(StreamBuffer& stream) {
  // The readers append to lists such as m_textures and m_pivotBooks, so the model has to be empty
  // before reading starts. The second Clear below drops what a refused body had built up.
  Clear();
  if (ReadDerivedHeader(stream) && ModelDerivedAccess::ReadBody(*this, stream)) return true;
  FormLogLine("[ModelRes] %s: the derived data do not read\n", GetAssetName());
  Clear();
  return false;
}

// ---------------------------------------------------------------- stream data

namespace {

// The records of every streamed buffer in stream order; a slot without a
// buffer (no skinned copy, no occluder) holds null.
struct ModelStreamHandle {
  vec<MeshBuffer*> buffers;
  // Runs parallel to buffers: records[i] belongs to buffers[i].
  vec<MeshBuffer::GfxData*> records;
};

// Bytes that must be left before a buffer's data are read. Indices count 2 bytes each, and a
// missing vertex or index buffer adds nothing: 100 vertices of stride 32 with 300 indices give
// 3200 + 600 + 9 = 3809. The counts are widened first so that the products can't overflow 32 bits.
int64_t ModelBufferDataBytes(const MeshBuffer* buffer) {
  const VertexBuffer* vertices = buffer->GetVertexBufferObject();
  const IndexBuffer* indices = buffer->GetIndexBuffer();
  return (vertices ? int64_t(vertices->GetVertexCount()) * vertices->GetStride() : 0) +
         (indices ? int64_t(indices->GetIndexCount()) * 2 : 0) + 9;
}

}  // namespace

// Opens a data record for each streamed buffer and hands the set to the caller. ReadStreamData
// fills the records, and FinishStreamData closes them and deletes the handle, so the three calls
// belong together in that order, with no change to the model's pivots between them.
void ModelRes::CreateStreamDataHandle(void** handle) {
  ModelStreamHandle* made = new ModelStreamHandle();
  ModelDerivedAccess::CollectStreamBuffers(*this, made->buffers);
  made->records.Resize(made->buffers.Count());
  for (int i = 0; i < made->buffers.Count(); ++i)
    made->records[i] = made->buffers[i] ? made->buffers[i]->BeginGfxData() : nullptr;
  *handle = made;
}

// Fills the records in place and reports nothing. When the stream has failed or is too short for
// the next buffer it returns at once, leaving the remaining records unfilled; FinishStreamData
// still ends them.
void ModelRes::ReadStreamData(StreamBuffer& stream, void* handle) {
  ModelStreamHandle* data = static_cast<ModelStreamHandle*>(handle);
  if (!data) return;
  int at = 0;
  for (ModelPivot& pivot : m_pivots) {
    for (vec<ModelMesh*>& lod : pivot.lods)
      for (ModelMesh* mesh : lod) {
        // Header meshes got their data with the body and have no slots in the handle, so the index
        // does not move for them.
        if (mesh->inHeader) continue;
        const int64_t left = stream.GetBytesLeft();
        if (stream.HasError() || (left >= 0 && left < ModelBufferDataBytes(mesh->meshBuffer))) return;
        mesh->meshBuffer->ReadGfxData(&stream, data->records[at]);
        // The skinned copy takes its data from the buffer's, not the stream.
        if (mesh->skinnedCopy) mesh->skinnedCopy->CopyGfxData(mesh->meshBuffer, data->records[at], data->records[at + 1]);
        // Steps over the copy's slot as well, whether or not the mesh has a copy.
        at += 2;
      }
    for (vec<ModelShadowHull>& lod : pivot.shadowHulls)
      for (ModelShadowHull& hull : lod) {
        const int64_t left = stream.GetBytesLeft();
        if (stream.HasError() || (left >= 0 && left < ModelBufferDataBytes(hull.hull))) return;
        hull.hull->ReadGfxData(&stream, data->records[at++]);
      }
    if (pivot.occluder) {
      const int64_t left = stream.GetBytesLeft();
      if (stream.HasError() || (left >= 0 && left < ModelBufferDataBytes(pivot.occluder->meshBuffer))) return;
      pivot.occluder->meshBuffer->ReadGfxData(&stream, data->records[at]);
      // Built from the record while it is still open, that is, before FinishStreamData ends it.
      pivot.occluder->BuildFromGfxData(data->records[at]);
    }
    // Counts the occluder's slot even for a pivot without one, to match the null that
    // CollectStreamBuffers put there.
    ++at;
  }
}

void ModelRes::FinishStreamData(void** handle, StreamDataList* list) {
  ModelStreamHandle* data = static_cast<ModelStreamHandle*>(*handle);
  if (!data) return;
  // Goes through all slots, including those that ReadStreamData did not reach, so that each
  // BeginGfxData gets its EndGfxData.
  for (int i = 0; i < data->buffers.Count(); ++i)
    if (data->buffers[i]) data->buffers[i]->EndGfxData(data->records[i], list);
  // Deletes the handle with its two lists; the mesh buffers they point to stay with the model.
  delete data;
  *handle = nullptr;
}

// Gives up the streamed graphics data but keeps the pivots and their buffer objects. Header meshes
// are not collected, so their data stay.
void ModelRes::ReleaseStreamData() {
  vec<MeshBuffer*> buffers;
  ModelDerivedAccess::CollectStreamBuffers(*this, buffers);
  for (MeshBuffer* buffer : buffers)
    if (buffer) buffer->ReleaseGfxData();
  for (ModelPivot& pivot : m_pivots)
    if (pivot.occluder) pivot.occluder->FreeArrays();
}

void ModelRes::ActivateStreamData(StreamDataList* list, void**) {
  if (!list) return;
  vec<MeshBuffer*> buffers;
  ModelDerivedAccess::CollectStreamBuffers(*this, buffers);
  // One running index is shared by all buffers, each of which moves it on through the list. The
  // buffers must therefore come in the order in which FinishStreamData ended them, which the
  // common collector ensures.
  int index = 0;
  for (MeshBuffer* buffer : buffers)
    if (buffer) buffer->RelocateGfxData(list, &index);
}
