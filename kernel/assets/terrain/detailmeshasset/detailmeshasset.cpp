/*
 * Builds, saves and reloads the buffers of small meshes scattered over terrain. An info file sets
 * the properties, then the conversion copies the model's meshes into one vertex buffer, one index
 * buffer and three parallel lists with an entry per mesh. Derived data bring the buffers back from
 * their headers, and the stream data calls then fill them in the order create handle, read,
 * finish. Between those calls the handle keeps the lists apart from the asset, so a read that
 * fails never leaves half a template in use.
 */
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"

#include <cstring>

#include "kernel/assets/model/modelres.h"
#include "kernel/assets/terrain/decorationinfo.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshbuffer.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/str.h"

// Null before Register and again after Unregister; Register and the cast function both test it.
AssetType* DetailMeshAsset::s_type = nullptr;

namespace {

const int kDetailWriteLock = 1;
const int kDetailIndexFormat16 = 1;
// Bytes per source vertex. The fixed offsets in ConvertDetailVertex hold only for this layout, so
// CollectDetailMeshes refuses another stride.
const int kModelVertexStride = 44;
// 16-bit indices reach this many vertices.
const int kDetailMaxVertices = 65536;
// Far above any authored template; a larger count in stream data is damage.
const int32_t kDetailMaxListCount = 1 << 16;

// The property callbacks get an untyped pointer, and this cast checks nothing: the object must be
// a DetailMeshAsset.
DetailMeshAsset* AsDetail(void* object) { return static_cast<DetailMeshAsset*>(object); }

// The member function is a template argument, so each instance is a plain function whose address
// fits the property table. The integer passes through unsigned and back with its bits kept: -1
// travels as 4294967295 and is stored as -1.
template <int32_t (DetailMeshAsset::*Get)() const>
uint32_t DetailIntegerGet(void* o) {
  return static_cast<uint32_t>((AsDetail(o)->*Get)());
}
template <void (DetailMeshAsset::*Set)(int32_t)>
void DetailIntegerSet(void* o, uint32_t v) {
  (AsDetail(o)->*Set)(static_cast<int32_t>(v));
}
template <float (DetailMeshAsset::*Get)() const>
float DetailNumberGet(void* o) {
  return (AsDetail(o)->*Get)();
}
template <void (DetailMeshAsset::*Set)(float)>
void DetailNumberSet(void* o, float v) {
  (AsDetail(o)->*Set)(v);
}
template <const char* (DetailMeshAsset::*Get)() const>
const char* DetailStringGet(void* o) {
  return (AsDetail(o)->*Get)();
}
template <void (DetailMeshAsset::*Set)(const char*)>
void DetailStringSet(void* o, const char* v) {
  (AsDetail(o)->*Set)(v);
}
uint8_t DetailGetConstantAmbient(void* o) { return AsDetail(o)->GetUseConstantAmbientOcc() ? 1 : 0; }
void DetailSetConstantAmbient(void* o, uint8_t v) { AsDetail(o)->SetUseConstantAmbientOcc(v != 0); }

// What one variation's mesh offers the conversion.
struct DetailSourceMesh {
  // Both pointers are borrowed from the model's mesh. The conversion locks and unlocks them but
  // must not delete them.
  VertexBuffer* vertices;
  IndexBuffer* indices;
  int vertexCount;
  int indexCount;
};

// A model vertex (position, normal halves, colour, texture halves,
// tangent halves, second direction) as the two terrain-following copies.
void ConvertDetailVertex(const uint8_t* source, GrassVertex& copyA, GrassVertex& copyB) {
  // Zeroed first, so that fields the source does not supply hold no leftover values.
  GrassVertex vertex = {};
  std::memcpy(vertex.position, source, 12);
  // The corner functions work on a cell from 0 to 1, and this shift brings model coordinates from
  // -1 to 0 into it. A vertex at x -0.5, z -0.75 lands at 0.5, 0.25; the sum 0.75 puts it in the
  // first half of split A.
  vertex.position[0] += 1.0f;
  vertex.position[2] += 1.0f;
  uint16_t halves[4];
  // Copied as bytes because the source is an untyped byte block. Six bytes fill three of the four
  // halves, and the loop reads just those three.
  std::memcpy(halves, source + 12, 6);
  for (int k = 0; k < 3; ++k) vertex.normal[k] = HalfToFloat(halves[k]);
  // Of the 44 source bytes, 18 to 23 and 34 to 43 are not carried over.
  std::memcpy(halves, source + 24, 4);
  for (int k = 0; k < 2; ++k) vertex.uv[k] = HalfToFloat(halves[k]);
  std::memcpy(halves, source + 28, 6);
  for (int k = 0; k < 3; ++k) vertex.extra[k] = HalfToFloat(halves[k]);
  copyA = copyB = vertex;
  // From here the copies differ only in their corner and triangle fields; position, normal and
  // texture coordinates stay equal.
  FillGrassCornersSplitA(copyA, vertex.position[0], vertex.position[2]);
  FillGrassCornersSplitB(copyB, vertex.position[0], vertex.position[2]);
}

// The single-mesh pivots of the model's level of detail 0, in pivot order.
bool CollectDetailMeshes(ModelRes* model, vec<DetailSourceMesh>& out) {
  // Entries are added in pivot order, and that order becomes the mesh number used by the three
  // lists. A pivot without exactly one mesh, or without buffers, is passed over, so mesh numbers
  // need not equal pivot numbers.
  for (int pivot = 0; pivot < model->GetNumPivots(); ++pivot) {
    if (model->GetNumMeshes(pivot, 0) != 1) continue;
    MeshBuffer* mesh = model->GetMesh(pivot, 0, 0);
    VertexBuffer* vertices = mesh ? mesh->GetVertexBufferObject() : nullptr;
    IndexBuffer* indices = mesh ? mesh->GetIndexBuffer() : nullptr;
    if (!vertices || !indices) continue;
    // A wrong stride ends the whole conversion instead of skipping the pivot. The caller has
    // already emptied the template by then, so it is left without meshes.
    if (vertices->GetStride() != kModelVertexStride) {
      FormLogLine("[DetailMeshAsset] %s: pivot %d has no 44-byte vertices\n", model->GetAssetName(), pivot);
      return false;
    }
    out.PushBack({vertices, indices, vertices->GetVertexCount(), indices->GetIndexCount()});
  }
  return true;
}

bool ReadDetailList(StreamBuffer& stream, DetailIndexList& list) {
  const int32_t count = stream.ReadInt32();
  // Taken after the count has been read, so it measures only what is left for the values.
  const int64_t left = stream.GetBytesLeft();
  // The count is checked before it sizes the list. A count of 3 needs 12 bytes, so with 8 left the
  // list is refused and nothing is allocated. A negative number of bytes left skips this
  // comparison, and a short read is then caught by the return value below.
  if (stream.HasError() || count < 0 || count > kDetailMaxListCount || (left >= 0 && int64_t(count) * 4 > left))
    return false;
  if (!list.Resize(count)) return false;
  return count == 0 || stream.Read(list.Data(), count * 4) == count * 4;
}

bool WriteDetailList(NativeStreamWriter& writer, const DetailIndexList& list) {
  // The count goes first, and the first failed write stops the rest. ReadDetailList takes the
  // values back as one block of four bytes each, so both functions must keep the same layout.
  bool ok = writer.WriteInt32(list.Count());
  for (int i = 0; ok && i < list.Count(); ++i) ok = writer.WriteInt32(list[i]);
  return ok;
}

void CopyDetailList(DetailIndexList& to, const DetailIndexList& from) {
  if (!to.Resize(from.Count())) return;
  // An empty list is not copied, so memcpy never sees the data pointer of a list without storage.
  if (from.Count() > 0) std::memcpy(to.Data(), from.Data(), sizeof(int32_t) * static_cast<size_t>(from.Count()));
}

void AppendDetailValue(DetailIndexList& list, int32_t value) {
  const int at = list.Count();
  if (list.Resize(at + 1)) list[at] = value;
}

// The stream-data handle: the three lists as read and the buffers' staging.
struct DetailStreamHandle {
  DetailStreamHandle()
      : first(kAssetMemoryCategory, ALLOCATOR_DEFRAGMENTING),
        second(kAssetMemoryCategory, ALLOCATOR_DEFRAGMENTING),
        triangles(kAssetMemoryCategory, ALLOCATOR_DEFRAGMENTING) {}
  DetailIndexList first;
  DetailIndexList second;
  DetailIndexList triangles;
  // Staging records from BeginGfxData, null when the buffer is missing. FinishStreamData hands
  // them back through EndGfxData.
  GfxDataRecord* vertices = nullptr;
  GfxDataRecord* indices = nullptr;
  // Starts false and turns true only at the end of ReadStreamData, so each early return there
  // counts as a failed read.
  bool valid = false;
};

}  // namespace

Asset* DetailMeshAsset::Create(void* memory, AssetType* type) { return ConstructAsset<DetailMeshAsset>(memory, type); }

AssetType* DetailMeshAsset::Register() {
  // A repeated call returns the type already made, so properties are not added twice.
  if (s_type) return s_type;
  Crc32 crc;
  // The checksum runs over the decimal texts of these numbers in this order; changing one of them
  // changes the value given to the type.
  for (int value : {3, 8, 2}) crc.AddString(fstr("%d", value).CStr());
  AssetType* type =
      new AssetType("detailmeshasset", static_cast<int32_t>(crc.GetValue()), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(DetailMeshAsset::Create);
  type->AddStringProperty("templateName", DetailStringGet<&DetailMeshAsset::GetTemplateName>,
                          "DetailMeshAsset::GetTemplateName", DetailStringSet<&DetailMeshAsset::SetTemplateName>,
                          "DetailMeshAsset::SetTemplateName", "control=string|caption=Name", "const char*");
  type->AddStringProperty("model", DetailStringGet<&DetailMeshAsset::GetModel>, "DetailMeshAsset::GetModel",
                          DetailStringSet<&DetailMeshAsset::SetModel>, "DetailMeshAsset::SetModel",
                          "control=resource|type=*.model", "const char*");
  // The numbers in the items text repeat the LightModel enum by hand, so the two must be changed
  // together.
  type->AddIntegerProperty("lightModel", DetailIntegerGet<&DetailMeshAsset::GetLightModelAsInt>,
                           "DetailMeshAsset::GetLightModelAsInt", DetailIntegerSet<&DetailMeshAsset::SetLightModelAsInt>,
                           "DetailMeshAsset::SetLightModelAsInt",
                           "control=dropdown|items=Terrain normal:0,Mesh normal:1, Complex light:2", "int");
  // The slider limits live only in the descriptor text. The setter stores the value as it comes,
  // so a number from a file is not held to 0 to 5.
  type->AddNumberProperty("movePower", DetailNumberGet<&DetailMeshAsset::GetMovementPower>,
                          "DetailMeshAsset::GetMovementPower", DetailNumberSet<&DetailMeshAsset::SetMovementPower>,
                          "DetailMeshAsset::SetMovementPower", "control=slider|min=0.0|max=5.0|delta=0.5", "float");
  type->AddNumberProperty("sinMod", DetailNumberGet<&DetailMeshAsset::GetSinModulator>,
                          "DetailMeshAsset::GetSinModulator", DetailNumberSet<&DetailMeshAsset::SetSinModulator>,
                          "DetailMeshAsset::SetSinModulator", "control=slider|min=0.0|max=5.0|delta=0.5", "float");
  type->AddNumberProperty("cosMod", DetailNumberGet<&DetailMeshAsset::GetCosModulator>,
                          "DetailMeshAsset::GetCosModulator", DetailNumberSet<&DetailMeshAsset::SetCosModulator>,
                          "DetailMeshAsset::SetCosModulator", "control=slider|min=0.0|max=5.0|delta=0.5", "float");
  type->AddTruthProperty("useConstantAmbient", DetailGetConstantAmbient, "DetailMeshAsset::GetUseConstantAmbientOcc",
                         DetailSetConstantAmbient, "DetailMeshAsset::SetUseConstantAmbientOcc", "control=truth",
                         "bool");
  type->AddNumberProperty("ambientHeight", DetailNumberGet<&DetailMeshAsset::GetAmbientOccHeight>,
                          "DetailMeshAsset::GetAmbientOccHeight",
                          DetailNumberSet<&DetailMeshAsset::SetAmbientOccHeight>,
                          "DetailMeshAsset::SetAmbientOccHeight", "control=slider|min=0.0|max=5.0|delta=0.1", "float");
  type->AddNumberProperty("range", DetailNumberGet<&DetailMeshAsset::GetRange>, "DetailMeshAsset::GetRange",
                          DetailNumberSet<&DetailMeshAsset::SetRange>, "DetailMeshAsset::SetRange",
                          "control=slider|min=0.0|max=75.0|delta=1.0", "float");
  type->Finalize();
  type->SetHasInfoFile(true);
  type->SetInfoExtension("detailmesh");
  type->AddSourceExtension("detailmesh");
  // The range includes both ends and relies on the platform constants being consecutive. Stream
  // data are declared as well, because list and buffer contents are written apart from the
  // headers.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) {
    type->SetHasDerived(true, kind);
    type->SetHasStreamData(true, kind);
  }
  return type;
}

void DetailMeshAsset::Unregister() {
  // Clearing the pointer lets a later Register build the type anew and makes the cast function
  // answer null meanwhile.
  delete s_type;
  s_type = nullptr;
}

DetailMeshAsset* CastToDetailMeshAsset(Entity* entity) {
  // A missing entity, an unregistered type and an entity without a type all give null, so callers
  // need to test only the result.
  if (!entity || !DetailMeshAsset::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(DetailMeshAsset::s_type) ? static_cast<DetailMeshAsset*>(entity) : nullptr;
}

// Nothing is converted here. A new template has default values, null buffers and empty lists until
// an info file or derived data are read.
DetailMeshAsset::DetailMeshAsset(AssetType* type)
    : Asset(type),
      m_lightModel(LIGHT_TERRAIN_NORMAL),
      m_templateName("Default detail mesh"),
      m_model(this),
      m_movePower(0.0f),
      m_sinMod(1.5f),
      m_cosMod(1.7f),
      m_ambientHeight(1.0f),
      m_useConstantAmbient(false),
      m_range(17.0f),
      m_vertexBuffer(nullptr),
      m_indexBuffer(nullptr),
      m_firstIndices(kAssetMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_secondIndices(kAssetMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_triangleCounts(kAssetMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_generationSuppressed(false) {}

DetailMeshAsset::~DetailMeshAsset() {
  DeleteContents();
  m_model.Release();
}

void DetailMeshAsset::DeleteContents() {
  // Deleting null does nothing, so this may run on an empty or half-built template and may be
  // repeated. The pointers are cleared because the other methods take null to mean that there are
  // no meshes.
  delete m_vertexBuffer;
  delete m_indexBuffer;
  m_vertexBuffer = nullptr;
  m_indexBuffer = nullptr;
  m_firstIndices.FreeStorage();
  m_secondIndices.FreeStorage();
  m_triangleCounts.FreeStorage();
}

int32_t DetailMeshAsset::GetObjectMemorySize() const {
  // Counts the buffer objects only; their contents belong to GetDataMemorySize.
  return static_cast<int32_t>(sizeof(*this)) + (m_vertexBuffer ? m_vertexBuffer->GetObjectSize() : 0) +
         (m_indexBuffer ? m_indexBuffer->GetObjectSize() : 0);
}

int32_t DetailMeshAsset::GetDataMemorySize() const {
  // Four bytes per list entry and two per index. One mesh of 10 vertices and 12 indices is stored
  // twice, which gives 12 bytes of lists, 20 vertices times the stride, and 48 bytes of indices.
  int32_t size = 4 * (m_firstIndices.Count() + m_secondIndices.Count() + m_triangleCounts.Count());
  if (m_vertexBuffer) size += m_vertexBuffer->GetVertexCount() * m_vertexBuffer->GetStride();
  if (m_indexBuffer) size += m_indexBuffer->GetIndexCount() * 2;
  return size;
}

const char* DetailMeshAsset::GetModel() const { return m_model.Get() ? m_model->GetAssetName() : ""; }

// Changes only the reference: the buffers still show the former model until ConvertDetailMeshes
// runs. A null or empty name, or a model type not yet registered, drops the reference.
void DetailMeshAsset::SetModel(const char* name) {
  if (ModelRes::s_type && name && name[0])
    m_model.LoadOfType(ModelRes::s_type, name);
  else
    m_model.Release();
}

// ---------------------------------------------------------------- conversion

void DetailMeshAsset::ConvertDetailMeshes() {
  if (m_generationSuppressed) return;
  // The old contents go before the checks, so a conversion that stops early leaves an empty
  // template and not the meshes of an earlier model.
  DeleteContents();
  ModelRes* model = m_model.Get();
  // The vertices are read by locking the model's own buffers, which needs its stream data in
  // memory.
  if (!model || !model->IsStreamDataLoaded()) return;
  vec<DetailSourceMesh> meshes(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  if (!CollectDetailMeshes(model, meshes)) return;
  int totalVertices = 0, totalTriangles = 0;
  for (const DetailSourceMesh& mesh : meshes) {
    totalVertices += mesh.vertexCount;
    totalTriangles += mesh.indexCount / 3;
  }
  if (totalVertices == 0 || totalTriangles == 0) return;
  // Each vertex is stored twice, so the source may have at most 32768: doubled, that is 65536,
  // with 65535 as the highest index. One vertex more gives 65538 and is refused.
  if (2 * totalVertices > kDetailMaxVertices) {
    FormWarning("DetailMeshAsset", "%s: %d vertices in two copies do not fit 16-bit indices", GetAssetName(),
                2 * totalVertices);
    return;
  }
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return;
  // Sums the raw index counts, not three times the triangles, because the loop below copies each
  // index. A mesh of 7 indices counts as 2 triangles but still takes 14 places.
  int indexTotal = 0;
  for (const DetailSourceMesh& mesh : meshes) indexTotal += mesh.indexCount;
  // The factor 2 in both sizes stands for the two copies of each mesh.
  m_vertexBuffer = gfx->CreateVertexBuffer(GetAssetAllocatorId(), kGrassVertexFormat, 2 * totalVertices, 0);
  m_indexBuffer = gfx->CreateIndexBuffer(GetAssetAllocatorId(), 2 * indexTotal, kDetailIndexFormat16, 0);
  if (!m_vertexBuffer->Create() || !m_indexBuffer->Create()) {
    DeleteContents();
    return;
  }
  GrassVertex* vertices = static_cast<GrassVertex*>(m_vertexBuffer->Lock(kDetailWriteLock, 0, 0));
  uint16_t* indices = static_cast<uint16_t*>(m_indexBuffer->Lock(kDetailWriteLock, 0, 0));
  // The first free vertex and index. A first mesh of 10 vertices and 12 indices puts copy A at
  // vertices 0 to 9 and indices 0 to 11, and copy B at vertices 10 to 19 and indices 12 to 23. The
  // lists get 4 triangles, first index 0 and second index 12, and the next mesh starts at 20 and
  // 24.
  int b = 0, i = 0;
  for (const DetailSourceMesh& mesh : meshes) {
    const int n = mesh.vertexCount, m = mesh.indexCount;
    const uint8_t* source = static_cast<const uint8_t*>(mesh.vertices->Lock(GFX_LOCK_READ, 0, 0));
    const uint16_t* sourceIndices = static_cast<const uint16_t*>(mesh.indices->Lock(GFX_LOCK_READ, 0, 0));
    for (int k = 0; source && vertices && k < n; ++k)
      ConvertDetailVertex(source + k * kModelVertexStride, vertices[b + k], vertices[b + n + k]);
    // Source indices count from the mesh's own first vertex and must be moved to the shared
    // buffer. With b 20 and n 8, source index 3 becomes 23 in copy A and 31 in copy B.
    for (int k = 0; sourceIndices && indices && k < m; ++k) {
      indices[i + k] = static_cast<uint16_t>(b + sourceIndices[k]);
      indices[i + m + k] = static_cast<uint16_t>(b + n + sourceIndices[k]);
    }
    mesh.indices->Unlock();
    mesh.vertices->Unlock();
    // The three lists grow together, so one mesh number is valid in each of them.
    AppendDetailValue(m_triangleCounts, m / 3);
    AppendDetailValue(m_firstIndices, i);
    AppendDetailValue(m_secondIndices, i + m);
    b += 2 * n;
    i += 2 * m;
  }
  m_indexBuffer->Unlock();
  m_vertexBuffer->Unlock();
}

// ---------------------------------------------------------------- info file

bool DetailMeshAsset::LoadSource(StreamBuffer&) {
  // The stream argument is not used; the file is opened by the asset's own path. While the flag is
  // set a conversion returns at once, so the one below runs with the final properties. A failed
  // read leaves the present buffers as they are.
  m_generationSuppressed = true;
  const bool ok = LoadDecorationInfoFile(*this, "DetailMeshAsset");
  m_generationSuppressed = false;
  if (ok) ConvertDetailMeshes();
  return ok;
}

bool DetailMeshAsset::ReadInfo(StreamBuffer& stream, const char* path) {
  // Works as LoadSource does, but on the caller's stream; the path serves only the warning text.
  m_generationSuppressed = true;
  const bool ok = ReadDecorationInfo(*this, stream, "DetailMeshAsset", path);
  m_generationSuppressed = false;
  if (ok) ConvertDetailMeshes();
  return ok;
}

// The root name written here is the one that LoadSource and ReadInfo compare against, so the three
// must agree.
bool DetailMeshAsset::WriteInfo(StreamBuffer& stream) { return WriteDecorationInfo(*this, stream, "DetailMeshAsset"); }

void DetailMeshAsset::SaveInfoFile(const char* path) { SaveDecorationInfoFile(*this, path, "DetailMeshAsset"); }

// ---------------------------------------------------------------- derived data

void DetailMeshAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) {
  bool ok = WriteDerivedHeader(writer);
  // Without converted meshes empty buffers stand in, so the body reads.
  Gfx* gfx = Gfx::GetInstance();
  VertexBuffer* vertices = m_vertexBuffer;
  IndexBuffer* indices = m_indexBuffer;
  if (!vertices && gfx) vertices = gfx->CreateVertexBuffer(ALLOCATOR_DEFAULT, kGrassVertexFormat, 0, 0);
  if (!indices && gfx) indices = gfx->CreateIndexBuffer(ALLOCATOR_DEFAULT, 0, kDetailIndexFormat16, 0);
  // Asset header, vertex header, index header: ReadDerived takes them in the same order.
  ok = ok && vertices && indices && vertices->WriteDerivedHeader(writer) && indices->WriteDerivedHeader(writer);
  // Without a stream writer only the headers are written. The lists come before the contents
  // because ReadStreamData checks them against the buffers first.
  if (ok && streamWriter) {
    ok = WriteDetailList(*streamWriter, m_firstIndices) && WriteDetailList(*streamWriter, m_secondIndices) &&
         WriteDetailList(*streamWriter, m_triangleCounts);
    // An empty buffer writes no contents, and ReadStreamData skips it by the same count test.
    ok = ok && (vertices->GetVertexCount() == 0 || vertices->WriteDerivedData(*streamWriter)) &&
         (indices->GetIndexCount() == 0 || indices->WriteDerivedData(*streamWriter));
  }
  if (vertices != m_vertexBuffer) delete vertices;
  if (indices != m_indexBuffer) delete indices;
  if (!ok) FormLogLine("[DetailMeshAsset] %s: the derived data were not written whole\n", GetAssetName());
}

bool DetailMeshAsset::ReadDerived(StreamBuffer& stream) {
  m_generationSuppressed = true;
  DeleteContents();
  bool ok = ReadDerivedHeader(stream);
  Gfx* gfx = Gfx::GetInstance();
  // Without a graphics object the header's result is returned and both buffers stay null;
  // ReadStreamData then returns at once.
  if (ok && gfx) {
    m_vertexBuffer = gfx->ReadVertexBuffer(GetAssetAllocatorId(), &stream, false);
    m_indexBuffer = m_vertexBuffer ? gfx->ReadIndexBuffer(GetAssetAllocatorId(), &stream, false) : nullptr;
    // The contents are used later as grass vertices with 16-bit indices, so another format or more
    // than 65536 vertices fails the read.
    ok = m_vertexBuffer && m_indexBuffer && m_vertexBuffer->GetVertexFormat() == kGrassVertexFormat &&
         m_vertexBuffer->GetVertexCount() <= kDetailMaxVertices;
  }
  // One buffer without the other is of no use, so a partial result is dropped.
  if (!ok) DeleteContents();
  m_generationSuppressed = false;
  return ok;
}

void DetailMeshAsset::CreateStreamDataHandle(void** handle) {
  // Made even when there are no buffers, so FinishStreamData has a handle to delete in each case.
  // ReadDerived must come first, as the staging belongs to its buffers.
  DetailStreamHandle* made = new DetailStreamHandle();
  made->vertices = m_vertexBuffer ? m_vertexBuffer->BeginGfxData() : nullptr;
  made->indices = m_indexBuffer ? m_indexBuffer->BeginGfxData() : nullptr;
  *handle = made;
}

void DetailMeshAsset::ReadStreamData(StreamBuffer& stream, void* handle) {
  DetailStreamHandle* data = static_cast<DetailStreamHandle*>(handle);
  // The lists are read into the handle, not into the members; the asset's own lists change only in
  // FinishStreamData.
  if (!data || !m_vertexBuffer || !m_indexBuffer) return;
  if (!ReadDetailList(stream, data->first) || !ReadDetailList(stream, data->second) ||
      !ReadDetailList(stream, data->triangles)) {
    FormLogLine("[DetailMeshAsset] %s: the mesh lists do not read\n", GetAssetName());
    return;
  }
  // Every mesh's two index ranges must lie inside the index buffer.
  const int32_t count = data->triangles.Count();
  bool fits = data->first.Count() == count && data->second.Count() == count;
  for (int k = 0; fits && k < count; ++k) {
    // Widened to 64 bits before multiplying, since a damaged count times 3 could overflow 32. With
    // 24 indices in the buffer, 4 triangles from index 12 end at exactly 24 and fit; from index 13
    // they do not.
    const int64_t length = int64_t(data->triangles[k]) * 3;
    fits = data->triangles[k] >= 0 && data->first[k] >= 0 && data->second[k] >= 0 &&
           data->first[k] + length <= m_indexBuffer->GetIndexCount() &&
           data->second[k] + length <= m_indexBuffer->GetIndexCount();
  }
  // The size of both contents together is compared with what is left before either is read, so a
  // short stream fills neither buffer.
  const int64_t bytes = int64_t(m_vertexBuffer->GetVertexCount()) * m_vertexBuffer->GetStride() +
                        int64_t(m_indexBuffer->GetIndexCount()) * 2;
  const int64_t left = stream.GetBytesLeft();
  if (!fits || (left >= 0 && left < bytes)) {
    FormLogLine("[DetailMeshAsset] %s: the mesh lists do not fit the buffers\n", GetAssetName());
    return;
  }
  if (m_vertexBuffer->GetVertexCount() > 0) m_vertexBuffer->ReadGfxData(&stream, data->vertices);
  if (m_indexBuffer->GetIndexCount() > 0) m_indexBuffer->ReadGfxData(&stream, data->indices);
  data->valid = !stream.HasError();
}

void DetailMeshAsset::FinishStreamData(void** handle, StreamDataList* list) {
  DetailStreamHandle* data = static_cast<DetailStreamHandle*>(*handle);
  if (!data) return;
  // Staging is handed back even after a failed read, and before DeleteContents can delete the
  // buffers it belongs to.
  if (m_vertexBuffer) m_vertexBuffer->EndGfxData(data->vertices, list);
  if (m_indexBuffer) m_indexBuffer->EndGfxData(data->indices, list);
  // Stream data that did not read whole leave the template without
  // meshes and buffers, as a failed conversion does: nothing is drawn from
  // ranges or contents the buffers do not hold.
  if (data->valid) {
    CopyDetailList(m_firstIndices, data->first);
    CopyDetailList(m_secondIndices, data->second);
    CopyDetailList(m_triangleCounts, data->triangles);
  } else {
    DeleteContents();
  }
  // With the handle deleted and cleared, a second call returns at the null test above.
  delete data;
  *handle = nullptr;
}

void DetailMeshAsset::ReleaseStreamData() {
  // The buffer objects stay while lists and contents go. The mesh count drops to 0, and
  // CreateStreamDataHandle still finds buffers for another read.
  m_firstIndices.FreeStorage();
  m_secondIndices.FreeStorage();
  m_triangleCounts.FreeStorage();
  if (m_vertexBuffer) m_vertexBuffer->ReleaseGfxData();
  if (m_indexBuffer) m_indexBuffer->ReleaseGfxData();
}

void DetailMeshAsset::ActivateStreamData(StreamDataList* list, void**) {
  if (!list) return;
  // One running index passes through both buffers, so vertices must come before indices here as
  // they do in FinishStreamData.
  int index = 0;
  if (m_vertexBuffer) m_vertexBuffer->RelocateGfxData(list, &index);
  if (m_indexBuffer) m_indexBuffer->RelocateGfxData(list, &index);
}
