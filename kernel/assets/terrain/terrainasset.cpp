/*
 * Loads a terrain as a grid of user sectors plus overlay patches and answers surface queries
 * against it. ReadDerived checks the layout, takes references on the textures and builds patches
 * and sectors. The vertices arrive later, through CreateStreamDataHandle, ReadStreamData and
 * FinishStreamData in that order, with the handle carrying staging records between the steps. A
 * sector's list index is ix * m_heightInUserSectors + iz, and an absent sector is a null entry
 * that callers must test for. Queries turn a world position into a grid cell and then into a
 * sector's local vertex, where neighbouring sectors each hold their own copy of the shared border.
 */
#include "kernel/assets/terrain/terrainasset.h"

#include <cmath>
#include <cstring>

#include "kernel/assets/assetref.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/halffloat.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/logsink.h"

// Null until Register runs and again after Unregister; CastToTerrainAsset tests it before using
// it.
AssetType* TerrainAsset::s_type = nullptr;

namespace {

// CreateHeightTexture clamps both sides of the height texture to this range.
const int kTerrainHeightTextureMin = 32;
const int kTerrainHeightTextureMax = 4096;
const int kTerrainStaticKind = 1;
// Used both as the level count of the height texture and as the number of levels locked for
// filling, so the two have to stay equal.
const int kTerrainWriteLevels = 1;
// No terrain is larger than this, whatever its body says.
const int32_t kTerrainMaxQuadsPerSector = 1024;
// The limit on each side is tested before the product of the sides, so the 32-bit product in
// ReadDerived is at most 1024 * 1024 and cannot overflow.
const int32_t kTerrainMaxSectorsPerSide = 1024;
// Bounds the sector list itself: 1024 x 64 sectors still pass, 1024 x 65 (66560) do not, although
// both sides are within their own limit.
const int32_t kTerrainMaxUserSectors = 1 << 16;
// Applies separately to the layer, grass, detail, overlay and patch counts. It also keeps the byte
// estimates made from those counts within 32 bits.
const int32_t kTerrainMaxListEntries = 1 << 12;

// Prints the value as signed, so 0xFFFFFFFF becomes "-1". The text goes into further checksums in
// ComputeVersion, so another format would change the type's version.
Str TerrainDecimal(uint32_t value) { return fstr("%d", static_cast<int32_t>(value)); }

// Feeds the parts into one checksum in the order given; reordering them gives another version.
uint32_t TerrainVersionOf(std::initializer_list<const char*> parts) {
  Crc32 crc;
  for (const char* part : parts) crc.AddString(part);
  return crc.GetValue();
}

// Does nothing when there is no particle service. Call it before changing or deleting vertex
// buffers that the particles' frame job may be reading.
void WaitForTerrainParticles() {
  if (SceneParticles* particles = GetSceneParticles()) particles->WaitFrameJob();
}

// Millimetres offset by 32767; beyond 16 bits the value is held at the end
// of the range instead of wrapping round (a hill would become a pit).
uint16_t TerrainHeightTexel(float height) {
  // The sign is flipped here and again in the subtraction below, so higher ground gives a larger
  // texel: 1.0 becomes -1000 and then 32767 + 1000 = 33767.
  const float millimetres = height * -1000.0f;
  // NaN is the one value that differs from itself; it is stored as height 0.
  if (!(millimetres == millimetres)) return 0x7FFF;
  // These two tests come before the cast because converting a float outside the int32 range is
  // undefined.
  if (millimetres >= 65536.0f) return 0;
  if (millimetres <= -65536.0f) return 0xFFFF;
  const int32_t value = 0x7FFF - static_cast<int32_t>(millimetres);
  // Catches what passes the tests above but still leaves 16 bits: a height of 40 gives 72767,
  // which is held at 65535.
  return static_cast<uint16_t>(value < 0 ? 0 : (value > 0xFFFF ? 0xFFFF : value));
}

// The stream-data handle: one staging record per overlay patch, one list of
// render-sector handles per user sector (null for an absent one).
struct TerrainStreamHandle {
  // Runs parallel to m_patches; a patch without a vertex buffer keeps a null entry so that the
  // indexes still match.
  vec<GfxDataRecord*> patches{kTerrainMemoryCategory, ALLOCATOR_DEFAULT};
  // Runs parallel to m_userSectors. The handle owns the inner lists, and FinishStreamData deletes
  // them.
  vec<vec<TerrainRenderSectorHandle*>*> sectors{kTerrainMemoryCategory, ALLOCATOR_DEFAULT};
  // Set if the height texture was really locked; filling and unlocking both depend on it.
  bool heightLocked = false;
};

}  // namespace

// ---------------------------------------------------------------- samples and patches

TerrainVertexSample::TerrainVertexSample() : height(0.0f), colour(0xFFFFFFu), flag(1) {
  // The defaults describe flat, white ground: the normal points along +y and the two directions
  // along +z and +x, stored as half floats.
  FloatToHalf(&normal[0], 0.0f);
  FloatToHalf(&normal[1], 1.0f);
  FloatToHalf(&normal[2], 0.0f);
  FloatToHalf(&zDirection[0], 0.0f);
  FloatToHalf(&zDirection[1], 0.0f);
  FloatToHalf(&zDirection[2], 1.0f);
  FloatToHalf(&xDirection[0], 1.0f);
  FloatToHalf(&xDirection[1], 0.0f);
  FloatToHalf(&xDirection[2], 0.0f);
}

// Takes the height alone from the position, since the caller already knows x and z. The copies use
// the sizes of the sample's own arrays, so the vertex fields must keep the same half-float layout.
void TerrainVertexSample::From(const TerrainVertex& vertex) {
  height = vertex.position[1];
  std::memcpy(normal, vertex.normal, sizeof(normal));
  std::memcpy(zDirection, vertex.zDirection, sizeof(zDirection));
  std::memcpy(xDirection, vertex.xDirection, sizeof(xDirection));
  colour = vertex.colour;
  // The lowest bit of the packed word is the flag; the other bits are dropped.
  flag = static_cast<uint8_t>(vertex.packed & 1u);
}

// Converts the stored halves back without normalising, so the result is as long as the stored
// normal.
Vector TerrainVertexSample::GetNormal() const {
  return Vector(HalfToFloat(normal[0]), HalfToFloat(normal[1]), HalfToFloat(normal[2]));
}

// An empty patch at grid corner (0, 0). The vertex buffer stays null until ReadOverlayPatch makes
// one, so code that walks the patches tests for it.
TerrainOverlayPatch::TerrainOverlayPatch()
    : x0(0), z0(0), x1(0), z1(0), material(0), value(0.0f), flag(false), addressU(false), addressV(false),
      floats{1.0f, 1.0f, 0.0f, 0.0f}, moreValues{}, sphere{0.0f, 0.0f, 0.0f, 0.0f}, vertexBuffer(nullptr),
      lightConfiguration(nullptr), cameraDistance(0.0f) {}

// The patch owns its vertex buffer; lightConfiguration is not deleted here.
TerrainOverlayPatch::~TerrainOverlayPatch() { delete vertexBuffer; }

// ---------------------------------------------------------------- type

Asset* TerrainAsset::Create(void* memory, AssetType* type) { return ConstructAsset<TerrainAsset>(memory, type); }

// Chains the checksums: the buffer version goes into the render-sector version, and both go into
// the final one. Changing a string at the bottom therefore changes the type's version as well,
// without touching the outer lists.
int32_t TerrainAsset::ComputeVersion() {
  const uint32_t buffers = TerrainVersionOf({"9", "8", "2"});
  const Str bufferText = TerrainDecimal(buffers);
  const uint32_t renderSectors = TerrainVersionOf({"5", bufferText.CStr()});
  const Str renderText = TerrainDecimal(renderSectors);
  return static_cast<int32_t>(TerrainVersionOf({"16", renderText.CStr(), bufferText.CStr(), "8", "2"}));
}

AssetType* TerrainAsset::Register() {
  // A repeated call returns the type already made, so registering twice does not create a second
  // one.
  if (s_type) return s_type;
  AssetType* type = new AssetType("terrain", ComputeVersion(), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(TerrainAsset::Create);
  type->Finalize();
  type->SetHasInfoFile(true);
  type->SetInfoExtension("terrain");
  type->AddSourceExtension("terrain");
  // Walks the platform kinds by number, both ends included, so a kind placed between these two
  // enumerators is covered too.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) {
    type->SetHasDerived(true, kind);
    type->SetHasStreamData(true, kind);
  }
  type->SetStreamDataPerBlock(false);
  return type;
}

// Deleting null is harmless, so this may run without a prior Register. Clearing the pointer lets
// Register make a new type afterwards.
void TerrainAsset::Unregister() {
  delete s_type;
  s_type = nullptr;
}

// Returns null for a null entity, an entity without a type, an unregistered terrain type or an
// entity of another type, so callers need just one test.
TerrainAsset* CastToTerrainAsset(Entity* entity) {
  if (!entity || !TerrainAsset::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(TerrainAsset::s_type) ? static_cast<TerrainAsset*>(entity) : nullptr;
}

// The defaults describe 10 x 10 user sectors of 32 quads at spacing 1, a square 320 units wide.
// The sector list is still empty, so lookups must cope with a layout that has no sectors behind
// it.
TerrainAsset::TerrainAsset(AssetType* type)
    : Asset(type),
      m_textureTiling(2),
      m_metersPerQuad(1.0f),
      m_inverseSpacing(1.0f),
      m_quadsPerUserSector(32),
      m_widthInUserSectors(10),
      m_heightInUserSectors(10),
      m_userSectors(kTerrainMemoryCategory, GetAssetAllocatorId()),
      m_patches(kTerrainMemoryCategory, GetAssetAllocatorId()),
      m_layerTextures(kTerrainMemoryCategory, GetAssetAllocatorId()),
      m_layerSheetIds(kTerrainMemoryCategory, GetAssetAllocatorId()),
      m_overlayTextures(kTerrainMemoryCategory, GetAssetAllocatorId()),
      m_overlaySheetIds(kTerrainMemoryCategory, GetAssetAllocatorId()),
      m_heightTexture(nullptr),
      m_heightTextureValid(false) {}

TerrainAsset::~TerrainAsset() {
  // The particles' frame job reads the terrain's vertex buffers, so it has to end before
  // DeleteContents frees them.
  WaitForTerrainParticles();
  DeleteContents();
  delete m_heightTexture;
}

// Gives back the references held on textures, grass and detail assets and empties the parallel id
// and name lists with them. Clearing them together keeps an index valid across the lists; a null
// entry stands for an asset that was not found and holds no reference.
void TerrainAsset::ReleaseReferences() {
  for (vec<Texture*>* list : {&m_layerTextures, &m_overlayTextures}) {
    for (Texture* texture : *list)
      if (texture) ReleaseAssetReference(texture, this);
    list->Clear();
  }
  for (vec<Asset*>* list : {&m_grassAssets, &m_detailAssets}) {
    for (Asset* asset : *list)
      if (asset) ReleaseAssetReference(asset, this);
    list->Clear();
  }
  m_layerSheetIds.Clear();
  m_overlaySheetIds.Clear();
  m_layerNames.Clear();
  m_grassNames.Clear();
  m_detailNames.Clear();
  m_overlayNames.Clear();
}

// Leaves the layout numbers and the height texture alone. ReadDerived calls it first, to drop an
// earlier body, and again on failure, to drop a half-read one; clearing the lists makes repeated
// calls harmless.
void TerrainAsset::DeleteContents() {
  for (TerrainOverlayPatch* patch : m_patches) delete patch;
  m_patches.Clear();
  for (TerrainUserSector* sector : m_userSectors) delete sector;
  m_userSectors.Clear();
  ReleaseReferences();
}

// ---------------------------------------------------------------- asset operations

int32_t TerrainAsset::GetObjectMemorySize() const {
  // Counts the object, the sectors that hold data, the patches with their vertex buffers, eight
  // bytes per sheet id and the height texture's object. The height texture's graphics memory is
  // reported by GetGfxMemorySize instead.
  int32_t size = static_cast<int32_t>(sizeof(*this));
  for (const TerrainUserSector* sector : m_userSectors)
    if (sector && sector->HoldsData()) size += sector->GetMemorySize(0);
  for (const TerrainOverlayPatch* patch : m_patches) {
    size += static_cast<int32_t>(sizeof(*patch));
    if (patch->vertexBuffer) {
      int bytes = 0, blocks = 0;
      patch->vertexBuffer->GetMemorySize(0, &bytes, &blocks);
      size += bytes + patch->vertexBuffer->GetObjectSize();
    }
  }
  size += 8 * (m_layerSheetIds.Count() + m_overlaySheetIds.Count());
  if (m_heightTexture) size += m_heightTexture->GetObjectSize();
  return size;
}

int32_t TerrainAsset::GetGfxMemorySize() const {
  return m_heightTexture ? m_heightTexture->GetMemorySize(3, 0, false) : 0;
}

// Lists the terrain file and then one file per present user sector. For "hills.terrain" the sector
// at ix 2, iz 3 gives "hills_usersector_2_3.us" in the same directory.
void TerrainAsset::CollectFiles(vec<Str>& files) const {
  files.PushBack(GetFullFilePath());
  const Str directory = GetDirectoryPath();
  Str base = GetFileName();
  // Cuts at the last dot, so "a.b.terrain" keeps "a.b" as its base; a name without a dot is used
  // whole.
  const char* dot = std::strrchr(base.CStr(), '.');
  if (dot) base = Str(base.CStr(), static_cast<int32_t>(dot - base.CStr()));
  for (int ix = 0; ix < m_widthInUserSectors; ++ix)
    for (int iz = 0; iz < m_heightInUserSectors; ++iz) {
      const int index = ix * m_heightInUserSectors + iz;
      // The index test guards against a layout larger than the sector list, as in a newly
      // constructed terrain.
      if (index < m_userSectors.Count() && m_userSectors[index])
        files.PushBack(directory + fstr("%s_usersector_%d_%d.us", base.CStr(), ix, iz));
    }
}

// ---------------------------------------------------------------- derived stream

void TerrainAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) {
  // From here on ok short-circuits: after the first failed write the later ones are skipped, and a
  // single line is logged at the end. The order of fields must match ReadDerived.
  bool ok = writer.WriteFloat(m_metersPerQuad) && writer.WriteInt32(m_quadsPerUserSector) &&
            writer.WriteInt32(m_widthInUserSectors) && writer.WriteInt32(m_heightInUserSectors);
  ok = ok && writer.WriteInt32(m_layerNames.Count());
  for (int i = 0; i < m_layerNames.Count(); ++i)
    ok = ok && writer.WriteStr(m_layerNames[i]) && writer.WriteUInt64(m_layerSheetIds[i]);
  // Grass and detail layers are stored as names without ids, in this order; ReadDerived walks the
  // same pair of lists.
  for (const vec<Str>* names : {&m_grassNames, &m_detailNames}) {
    ok = ok && writer.WriteInt32(names->Count());
    for (const Str& name : *names) ok = ok && writer.WriteStr(name);
  }
  ok = ok && writer.WriteInt32(m_overlayNames.Count());
  for (int i = 0; i < m_overlayNames.Count(); ++i)
    ok = ok && writer.WriteStr(m_overlayNames[i]) && writer.WriteUInt64(m_overlaySheetIds[i]);
  ok = ok && writer.WriteInt32(m_patches.Count());
  StreamBuffer* out = writer.GetStream();
  for (const TerrainOverlayPatch* patch : m_patches) {
    ok = ok && writer.WriteInt32(patch->x0) && writer.WriteInt32(patch->z0) && writer.WriteInt32(patch->x1) &&
         writer.WriteInt32(patch->z1) && out->WriteUInt8(patch->material) && writer.WriteFloat(patch->value) &&
         out->WriteUInt8(patch->flag ? 1 : 0) && out->WriteUInt8(patch->addressU ? 1 : 0) &&
         out->WriteUInt8(patch->addressV ? 1 : 0) && writer.WriteFloat4(patch->floats) &&
         writer.WriteArray32(patch->moreValues, 4) && writer.WriteVector(patch->bounds.min) &&
         writer.WriteVector(patch->bounds.max) && writer.WriteFloat4(patch->sphere);
    // A patch without a vertex buffer makes the whole write count as failed, because
    // ReadOverlayPatch expects a buffer header after every record.
    ok = ok && patch->vertexBuffer && patch->vertexBuffer->WriteDerivedHeader(writer);
    // The vertices go to the separate stream writer when there is one: first the patches, then the
    // sectors below. ReadStreamData consumes them in that order.
    if (streamWriter && patch->vertexBuffer)
      ok = ok && WriteTerrainBufferData(*streamWriter, patch->vertexBuffer, nullptr);
  }
  const bool editor = writer.GetPlatformKind() == PLATFORM_EDITOR;
  for (int ix = 0; ix < m_widthInUserSectors; ++ix)
    for (int iz = 0; iz < m_heightInUserSectors; ++iz) {
      const int index = ix * m_heightInUserSectors + iz;
      const TerrainUserSector* sector = index < m_userSectors.Count() ? m_userSectors[index] : nullptr;
      // For the editor, a sector that exists but holds no data is still written as present; for
      // other platforms it is written as absent.
      const bool present = sector && (sector->HoldsData() || editor);
      // One byte per grid place, absent ones included, so the reader can tell from its position
      // which sector follows.
      ok = ok && out->WriteUInt8(present ? 1 : 0);
      if (!present) continue;
      ok = ok && sector->Write(writer, streamWriter);
      if (streamWriter) ok = ok && sector->WriteStreamData(*streamWriter);
    }
  if (!ok) FormLogLine("[Terrain] %s: the derived data were not written whole\n", GetAssetName());
}

// Appends count entries to three parallel lists. Each texture is acquired and then pushed with no
// early return between, so after a failure the caller's DeleteContents finds and releases what was
// taken.
bool TerrainAsset::ReadLayerList(StreamBuffer& stream, vec<Texture*>& textures, vec<uint64_t>& ids,
                                 vec<Str>& names) {
  // The count is checked against the bytes left before memory is reserved: with 100 bytes left, a
  // count of 8 needs at least 104 and is refused. A negative number of bytes left skips that
  // comparison.
  const int32_t count = stream.ReadInt32();
  const int64_t left = stream.GetBytesLeft();
  // A name is at least its count and terminator, an id eight bytes.
  if (stream.HasError() || count < 0 || count > kTerrainMaxListEntries || (left >= 0 && count * 13 > left))
    return false;
  // Room for the whole list at once: the asset blocks' allocator cannot grow
  // a list, so a list filled entry by entry would keep only its first.
  if (!textures.Reserve(textures.Count() + count) || !ids.Reserve(ids.Count() + count) ||
      !names.Reserve(names.Count() + count))
    return false;
  for (int32_t i = 0; i < count; ++i) {
    Str name;
    stream.ReadString(name);
    int64_t id = 0;
    stream.Read64(&id);
    if (stream.HasError()) return false;
    // An empty name or a failed load gives a null texture. It is still pushed below, so that layer
    // numbers keep their meaning.
    Texture* texture = name.Length() > 0 && Texture::s_type
                           ? static_cast<Texture*>(LoadAssetForOwner(Texture::s_type, name.CStr(), this))
                           : nullptr;
    if (texture) AcquireAssetReference(texture, this);
    // A sheet that is not found (or id 0) is the book's first sheet.
    uint64_t used = 0;
    // Stores the id of the sheet really chosen, so later lookups find it directly. Without a book
    // or sheets the id stays 0, for which TerrainSheetOf returns null.
    Book* book = texture ? texture->GetBook() : nullptr;
    if (book && book->GetSheetCount() > 0) {
      Sheet* sheet = id != 0 ? book->FindSheetById(id) : nullptr;
      if (!sheet) sheet = book->GetSheet(0);
      used = static_cast<uint64_t>(sheet->GetUniqueID());
    }
    textures.PushBack(texture);
    ids.PushBack(used);
    names.PushBack(name);
  }
  return true;
}

bool TerrainAsset::ReadOverlayPatch(StreamBuffer& stream) {
  TerrainOverlayPatch* patch = new TerrainOverlayPatch();
  // Pushed before it is read so that the list owns it at once; when a later step fails,
  // DeleteContents frees it.
  m_patches.PushBack(patch);
  patch->x0 = stream.ReadInt32();
  patch->z0 = stream.ReadInt32();
  patch->x1 = stream.ReadInt32();
  patch->z1 = stream.ReadInt32();
  patch->material = stream.ReadUInt8();
  patch->value = stream.ReadFloat();
  patch->flag = stream.ReadUInt8() == 1;
  patch->addressU = stream.ReadUInt8() == 1;
  patch->addressV = stream.ReadUInt8() == 1;
  stream.ReadFloat4(patch->floats);
  stream.Read(patch->moreValues, sizeof(patch->moreValues));
  stream.ReadVector3(patch->bounds.min);
  stream.ReadVector3(patch->bounds.max);
  patch->bounds.min.w = patch->bounds.max.w = 0.0f;
  stream.ReadFloat4(patch->sphere);
  // An inverted rectangle is refused, while one of zero width or depth passes and needs no
  // vertices.
  if (stream.HasError() || patch->x1 < patch->x0 || patch->z1 < patch->z0) return false;
  Gfx* gfx = Gfx::GetInstance();
  // The buffer header follows directly after the patch fields. Without a graphics device no buffer
  // can be made, and the whole body then fails to read.
  patch->vertexBuffer = gfx ? gfx->ReadVertexBuffer(GetAssetAllocatorId(), &stream, false) : nullptr;
  if (!patch->vertexBuffer) return false;
  // The patch draws (z1 - z0)(x1 - x0) x 2 triangles of its buffer.
  const int64_t needed = int64_t(patch->z1 - patch->z0) * (patch->x1 - patch->x0) * 6;
  // Refuses a buffer too small for its rectangle: a patch of 4 x 3 quads needs 4 * 3 * 6 = 72
  // vertices.
  return needed <= patch->vertexBuffer->GetVertexCount();
}

bool TerrainAsset::ReadDerived(StreamBuffer& stream) {
  // Reading into a terrain that already has contents replaces them, so pointers to its old sectors
  // and patches are no longer valid after this call.
  DeleteContents();
  m_metersPerQuad = stream.ReadFloat();
  m_quadsPerUserSector = stream.ReadInt32();
  m_widthInUserSectors = stream.ReadInt32();
  m_heightInUserSectors = stream.ReadInt32();
  if (stream.HasError() || !std::isfinite(m_metersPerQuad) || m_metersPerQuad <= 0.0f || m_quadsPerUserSector < 1 ||
      m_quadsPerUserSector > kTerrainMaxQuadsPerSector || m_widthInUserSectors < 1 ||
      m_widthInUserSectors > kTerrainMaxSectorsPerSide || m_heightInUserSectors < 1 ||
      m_heightInUserSectors > kTerrainMaxSectorsPerSide ||
      m_widthInUserSectors * m_heightInUserSectors > kTerrainMaxUserSectors) {
    FormLogLine("[Terrain] %s: the layout does not make a terrain\n", GetAssetName());
    // Puts the spacing and its inverse back to a matching, usable pair, since the value just read
    // may be zero, negative or NaN.
    m_metersPerQuad = 1.0f;
    m_inverseSpacing = 1.0f;
    return false;
  }
  // Grid lookups multiply by this inverse, so it must be updated whenever the spacing changes.
  m_inverseSpacing = 1.0f / m_metersPerQuad;
  bool ok = ReadLayerList(stream, m_layerTextures, m_layerSheetIds, m_layerNames);
  for (vec<Str>* names : {&m_grassNames, &m_detailNames}) {
    // Once something has failed nothing more is read: the count becomes -1 and the checks below
    // keep ok false.
    const int32_t count = ok ? stream.ReadInt32() : -1;
    const int64_t left = stream.GetBytesLeft();
    // A name takes at least five bytes, its count and its terminator, so a count of 20 needs 100
    // bytes.
    ok = ok && !stream.HasError() && count >= 0 && count <= kTerrainMaxListEntries && (left < 0 || count * 5 <= left);
    for (int32_t i = 0; ok && i < count; ++i) {
      Str name;
      stream.ReadString(name);
      names->PushBack(name);
      ok = !stream.HasError();
    }
  }
  // Comes after both name lists have been read in full, and before the overlay list that follows
  // them in the stream.
  if (ok) AcquireDecorationLayers();
  ok = ok && ReadLayerList(stream, m_overlayTextures, m_overlaySheetIds, m_overlayNames);
  const int32_t patches = ok ? stream.ReadInt32() : -1;
  const int64_t left = stream.GetBytesLeft();
  // A patch record is at least 95 bytes with its buffer header.
  ok = ok && !stream.HasError() && patches >= 0 && patches <= kTerrainMaxListEntries &&
       (left < 0 || patches * 95 <= left);
  ok = ok && m_patches.Reserve(m_patches.Count() + patches);
  for (int32_t i = 0; ok && i < patches; ++i) ok = ReadOverlayPatch(stream);
  const int32_t sectors = m_widthInUserSectors * m_heightInUserSectors;
  const int64_t sectorBytes = stream.GetBytesLeft();
  // Each sector has at least its presence byte, so a grid with more places than bytes left is
  // refused before the list is sized.
  ok = ok && (sectorBytes < 0 || sectors <= sectorBytes) && m_userSectors.Resize(sectors);
  for (int ix = 0; ok && ix < m_widthInUserSectors; ++ix)
    for (int iz = 0; ok && iz < m_heightInUserSectors; ++iz) {
      const uint8_t present = stream.ReadUInt8();
      // A presence byte other than 0 or 1 means that the stream is out of step, and reading stops.
      ok = !stream.HasError() && present <= 1;
      if (!ok || present == 0) continue;
      const int index = ix * m_heightInUserSectors + iz;
      // Stored in the list before its body is read, so that DeleteContents also frees a sector
      // whose Read fails.
      m_userSectors[index] = new TerrainUserSector(index, this);
      ok = m_userSectors[index]->Read(stream);
    }
  if (!ok) {
    FormLogLine("[Terrain] %s: the body does not read\n", GetAssetName());
    DeleteContents();
    return false;
  }
  // Creates the texture without filling it; the heights follow once the sectors' vertices are
  // staged in ReadStreamData.
  CreateHeightTexture();
  return true;
}

// ---------------------------------------------------------------- height texture

void TerrainAsset::CreateHeightTexture() {
  // One texel per quad: 10 user sectors of 32 quads give 320 texels. The layout limits in
  // ReadDerived keep these products within an int.
  int width = m_quadsPerUserSector * m_widthInUserSectors;
  int height = m_quadsPerUserSector * m_heightInUserSectors;
  if (width < kTerrainHeightTextureMin || width > kTerrainHeightTextureMax || height < kTerrainHeightTextureMin ||
      height > kTerrainHeightTextureMax) {
    FormWarning("TerrainColoringAsset",
                "Terrain Height Texture dimensions of '%i', '%i' invalid. Clamping to the [32;4096] range. This may "
                "cause a wrong Ambient Occlusion appearance!\n",
                width, height);
    // A side within the range keeps its size even if the other is clamped: 16 x 320 quads give a
    // texture of 32 x 320.
    width = width < kTerrainHeightTextureMin ? kTerrainHeightTextureMin
                                             : (width > kTerrainHeightTextureMax ? kTerrainHeightTextureMax : width);
    height = height < kTerrainHeightTextureMin
                 ? kTerrainHeightTextureMin
                 : (height > kTerrainHeightTextureMax ? kTerrainHeightTextureMax : height);
  }
  // Frees the texture of an earlier load first, and clears the pointer so that it does not dangle
  // when there is no graphics device.
  delete m_heightTexture;
  m_heightTexture = nullptr;
  Gfx* gfx = Gfx::GetInstance();
  if (gfx) m_heightTexture = gfx->CreateTexture(GetAssetAllocatorId(), width, height, GFX_TEXFMT_L16_LIN,
                                                kTerrainStaticKind, TEXDIM_2D);
  if (m_heightTexture) m_heightTexture->SetLevelCount(kTerrainWriteLevels);
  m_heightTextureValid = m_heightTexture != nullptr;
}

void TerrainAsset::FillHeightTexture(const void* staging) {
  // Needs the lock taken in CreateStreamDataHandle; without it there is no memory to write to.
  if (!m_heightTexture || !m_heightTexture->AreLevelsLocked()) return;
  uint8_t* texels = m_heightTexture->GetLevelData(0);
  const int pitch = m_heightTexture->GetLevelPitch(0);
  if (!texels) return;
  const int width = m_heightTexture->GetWidth(), height = m_heightTexture->GetHeight();
  const float halfWidth = (width + 1) / 2.0f, halfHeight = (height + 1) / 2.0f;
  for (int r = 0; r < height; ++r) {
    // The pitch is in bytes and may be larger than the row of texels, so the row address is
    // computed on bytes before the cast to 16-bit texels.
    uint16_t* row = reinterpret_cast<uint16_t*>(texels + static_cast<size_t>(r) * pitch);
    for (int c = 0; c < width; ++c) {
      TerrainVertexSample samples[3];
      float weights[3];
      // Stays 0 where GetSurface finds no ground, such as outside the grid or beside an absent
      // sector; that stores the texel 32767.
      float h = 0.0f;
      if (GetSurface(c - halfWidth, r - halfHeight, samples, weights, staging))
        h = samples[0].height * weights[0] + samples[1].height * weights[1] + samples[2].height * weights[2];
      row[c] = TerrainHeightTexel(h);
    }
  }
}

// ---------------------------------------------------------------- stream data

void TerrainAsset::CreateStreamDataHandle(void** handle) {
  // Collects the staging memory that ReadStreamData fills. Null entries are pushed for missing
  // buffers and sectors, since the later steps match the lists by index.
  TerrainStreamHandle* made = new TerrainStreamHandle();
  for (TerrainOverlayPatch* patch : m_patches)
    made->patches.PushBack(patch->vertexBuffer ? patch->vertexBuffer->BeginGfxData() : nullptr);
  for (TerrainUserSector* sector : m_userSectors) {
    vec<TerrainRenderSectorHandle*>* list = nullptr;
    if (sector) {
      list = new vec<TerrainRenderSectorHandle*>(kTerrainMemoryCategory, ALLOCATOR_DEFAULT);
      sector->CreateStreamDataHandles(*list);
    }
    made->sectors.PushBack(list);
  }
  // Our device layer keeps what a read-only lock wrote from the device, so
  // the texture is locked for writing.
  if (m_heightTexture) {
    // The device texture has to exist again before it can be locked, for instance after
    // ReleaseStreamData.
    m_heightTexture->RecreateDeviceTexture();
    made->heightLocked = m_heightTexture->LockLevels(kTerrainWriteLevels);
  }
  *handle = made;
}

// Fills the staging records in the order in which WriteDerived wrote them. After the first failure
// the remaining patches and sectors are skipped, because their position in the stream is no longer
// known.
void TerrainAsset::ReadStreamData(StreamBuffer& stream, void* handle) {
  TerrainStreamHandle* data = static_cast<TerrainStreamHandle*>(handle);
  if (!data) return;
  bool ok = true;
  for (int i = 0; ok && i < m_patches.Count() && i < data->patches.Count(); ++i) {
    VertexBuffer* buffer = m_patches[i]->vertexBuffer;
    // Nothing was written for a patch without a buffer, so skipping it does not shift the stream.
    if (!buffer) continue;
    const int64_t left = stream.GetBytesLeft();
    // Tests the full size before reading: 72 vertices with a stride of 32 need 2304 bytes. A
    // negative number of bytes left skips the size test.
    ok = !stream.HasError() && (left < 0 || left >= int64_t(buffer->GetVertexCount()) * buffer->GetStride());
    if (ok) buffer->ReadGfxData(&stream, data->patches[i]);
  }
  for (int i = 0; ok && i < m_userSectors.Count() && i < data->sectors.Count(); ++i)
    if (m_userSectors[i] && data->sectors[i]) ok = m_userSectors[i]->ReadStreamData(stream, *data->sectors[i]);
  if (!ok) FormLogLine("[Terrain] %s: the stream data end early or do not fit\n", GetAssetName());
  // Passes the handle so that heights come from the staged vertices; the vertex buffers do not
  // receive them until FinishStreamData.
  if (data->heightLocked) FillHeightTexture(data);
}

// Hands the staging records to their buffers, unlocks the height texture and deletes the handle.
// It also sets the caller's pointer to null, so a second call returns at once.
void TerrainAsset::FinishStreamData(void** handle, StreamDataList* list) {
  (void)list;
  TerrainStreamHandle* data = static_cast<TerrainStreamHandle*>(*handle);
  if (!data) return;
  for (int i = 0; i < data->patches.Count(); ++i) {
    // A record that still has a patch buffer goes to EndGfxData; a record with no buffer to take
    // it is deleted here.
    if (i < m_patches.Count() && m_patches[i]->vertexBuffer)
      m_patches[i]->vertexBuffer->EndGfxData(data->patches[i], nullptr);
    else
      delete data->patches[i];
  }
  for (int i = 0; i < data->sectors.Count(); ++i) {
    vec<TerrainRenderSectorHandle*>* sectorHandles = data->sectors[i];
    if (!sectorHandles) continue;
    if (i < m_userSectors.Count() && m_userSectors[i]) m_userSectors[i]->FinishStreamData(*sectorHandles);
    delete sectorHandles;
  }
  // Must follow FillHeightTexture, which writes through the locked memory.
  if (data->heightLocked && m_heightTexture) m_heightTexture->UnlockLevels();
  delete data;
  *handle = nullptr;
}

// Releases the graphics data of patches, sectors and height texture but keeps the objects, so that
// CreateStreamDataHandle can start another load.
void TerrainAsset::ReleaseStreamData() {
  for (TerrainOverlayPatch* patch : m_patches)
    if (patch->vertexBuffer) patch->vertexBuffer->ReleaseGfxData();
  for (TerrainUserSector* sector : m_userSectors)
    if (sector) sector->ReleaseStreamData();
  if (m_heightTexture) m_heightTexture->ReleaseGfxData();
}

// ---------------------------------------------------------------- grid queries

Vector TerrainAsset::GetGridOrigin() const {
  // The grid is centred on the world origin, so its lowest corner lies half its size below zero:
  // 10 sectors of 32 quads at spacing 1 start at -160 on both axes.
  const float n = static_cast<float>(m_quadsPerUserSector);
  return Vector(-n * m_widthInUserSectors * m_metersPerQuad / 2.0f, 0.0f,
                -n * m_heightInUserSectors * m_metersPerQuad / 2.0f);
}

// Gives the cell under a position, that is, its corner with the lowest x and z. With an origin of
// -160 and spacing 1, x = 3.7 gives ix = 163. On failure the outputs are left untouched.
bool TerrainAsset::GridPointFromWorld(float x, float z, int* ix, int* iz) const {
  const Vector origin = GetGridOrigin();
  const float width = static_cast<float>(m_quadsPerUserSector) * m_widthInUserSectors * m_metersPerQuad;
  const float depth = static_cast<float>(m_quadsPerUserSector) * m_heightInUserSectors * m_metersPerQuad;
  // The far edge is excluded, so x = 160 is outside a grid from -160 to 160. Written as a negated
  // test, it also rejects NaN.
  if (!(x >= origin.x && x < origin.x + width && z >= origin.z && z < origin.z + depth)) return false;
  *ix = static_cast<int>((x - origin.x) * m_inverseSpacing);
  *iz = static_cast<int>((z - origin.z) * m_inverseSpacing);
  return true;
}

// Turns a grid vertex, or a cell when cells is set, into a user sector, a render sector and a
// local vertex. With n = 32 and 10 sectors per column, vertex (64, 5) becomes sx 1, lx 32, so the
// index is 10 and the local number is 5 * 33 + 32 = 197.
bool TerrainAsset::VertexAddress(int gx, int gz, bool cells, int* userSector, int* renderSector,
                                 int* localVertex) const {
  const int n = m_quadsPerUserSector;
  // There is one more vertex than there are cells along an axis: 320 cells have vertices 0 to 320.
  const int limitX = n * m_widthInUserSectors + (cells ? 0 : 1);
  const int limitZ = n * m_heightInUserSectors + (cells ? 0 : 1);
  if (gx < 0 || gz < 0 || gx >= limitX || gz >= limitZ) return false;
  int sx = gx / n, sz = gz / n, lx = gx % n, lz = gz % n;
  // A vertex on a border belongs to the lower sector as its last one.
  if (!cells && lx == 0 && sx > 0) {
    --sx;
    lx = n;
  }
  if (!cells && lz == 0 && sz > 0) {
    --sz;
    lz = n;
  }
  if (sx >= m_widthInUserSectors || sz >= m_heightInUserSectors) return false;
  const int index = sx * m_heightInUserSectors + sz;
  const TerrainUserSector* sector = GetUserSector(index);
  if (!sector) return false;
  *userSector = index;
  // Vertices are numbered in rows along x with n + 1 in each, because a sector stores both of its
  // borders.
  return sector->RenderSectorOf(lz * (n + 1) + lx, renderSector, localVertex);
}

// Expects grid coordinates that are not negative, as GetSurface provides. Border points go to the
// lower sector, as in VertexAddress, and out is written only when the vertex was read.
bool TerrainAsset::ReadSample(int gx, int gz, const void* staging, TerrainVertexSample* out) const {
  const int n = m_quadsPerUserSector;
  int sx = gx / n, sz = gz / n, lx = gx % n, lz = gz % n;
  if (lx == 0 && sx > 0) {
    --sx;
    lx = n;
  }
  if (lz == 0 && sz > 0) {
    --sz;
    lz = n;
  }
  const int index = sx * m_heightInUserSectors + sz;
  const TerrainUserSector* sector = GetUserSector(index);
  if (!sector || sx >= m_widthInUserSectors || sz >= m_heightInUserSectors) return false;
  TerrainVertex vertex;
  const int local = lz * (n + 1) + lx;
  // With a handle the vertex comes from the staging memory of a load in progress; without one it
  // comes from the sector's own buffers.
  const TerrainStreamHandle* handle = static_cast<const TerrainStreamHandle*>(staging);
  bool read = false;
  if (handle) {
    read = index < handle->sectors.Count() && handle->sectors[index] &&
           sector->ReadVertexStaged(local, *handle->sectors[index], &vertex);
  } else {
    read = sector->ReadVertex(local, true, &vertex);
  }
  if (read) out->From(vertex);
  return read;
}

namespace {

// The user sector that owns grid point (gx, gz) for the existence test:
// points on a border count for the lower sector, point 0 for sector 0.
int TerrainExistenceSector(const TerrainAsset& terrain, int gx, int gz) {
  const float n = static_cast<float>(terrain.GetQuadsPerUserSector());
  // The small offset moves border points down: with n = 32, point 32 gives 31.999 / 32 and so
  // sector 0, while 33 gives sector 1. Point 0 becomes slightly negative, which the cast truncates
  // to 0.
  const int sx = static_cast<int>((gx - 0.001f) / n), sz = static_cast<int>((gz - 0.001f) / n);
  if (sx >= terrain.GetWidthInUserSectors() || sz >= terrain.GetHeightInUserSectors()) return -1;
  return sx * terrain.GetHeightInUserSectors() + sz;
}

// Removes the small overshoot that rounding can leave at the edges of a triangle.
float ClampTerrainWeight(float w) { return w < 0.0f ? 0.0f : (w > 1.0f ? 1.0f : w); }

}  // namespace

// Finds the triangle under (x, z) and returns its three vertices with their weights. A false
// result can leave some samples already filled, so callers must not use them then.
bool TerrainAsset::GetSurface(float x, float z, TerrainVertexSample samples[3], float weights[3],
                              const void* staging) const {
  int ix = 0, iz = 0;
  if (!GridPointFromWorld(x, z, &ix, &iz)) return false;
  // All four corners must lie in present sectors, although just three of them are sampled in the
  // end.
  const int corners[4][2] = {{ix, iz}, {ix + 1, iz}, {ix, iz + 1}, {ix + 1, iz + 1}};
  for (const auto& corner : corners)
    if (!GetUserSector(TerrainExistenceSector(*this, corner[0], corner[1]))) return false;
  const Vector origin = GetGridOrigin();
  // The position inside the cell, from 0 to 1 along each axis.
  const float u = (x - (origin.x + ix * m_metersPerQuad)) / m_metersPerQuad;
  const float v = (z - (origin.z + iz * m_metersPerQuad)) / m_metersPerQuad;
  int points[3][2];
  float raw[3];
  // The diagonal alternates like a chessboard: cells with an even ix + iz are split along (0,
  // 0)-(1, 1), the others along (1, 0)-(0, 1). This has to match the drawn triangles, or heights
  // would differ from the visible ground.
  if (((ix + iz) & 1) == 0) {
    if (v > u) {
      const int p[3][2] = {{ix, iz + 1}, {ix + 1, iz + 1}, {ix, iz}};
      std::memcpy(points, p, sizeof(points));
      // For u = 0.25 and v = 0.75 the weights are 0.5, 0.25 and 0.25. They add up to 1 and weight
      // the three corners back to the same u and v.
      raw[0] = v - u, raw[1] = u, raw[2] = 1.0f - v;
    } else {
      const int p[3][2] = {{ix + 1, iz}, {ix, iz}, {ix + 1, iz + 1}};
      std::memcpy(points, p, sizeof(points));
      raw[0] = u - v, raw[1] = 1.0f - u, raw[2] = v;
    }
  } else if (u < 1.0f - v) {
    const int p[3][2] = {{ix, iz}, {ix + 1, iz}, {ix, iz + 1}};
    std::memcpy(points, p, sizeof(points));
    raw[0] = 1.0f - u - v, raw[1] = u, raw[2] = v;
  } else {
    const int p[3][2] = {{ix + 1, iz + 1}, {ix, iz + 1}, {ix + 1, iz}};
    std::memcpy(points, p, sizeof(points));
    raw[0] = u + v - 1.0f, raw[1] = 1.0f - u, raw[2] = 1.0f - v;
  }
  // The first weight is the remainder of the other two rather than raw[0], so that the sum stays 1
  // after clamping.
  weights[1] = ClampTerrainWeight(raw[1]);
  weights[2] = ClampTerrainWeight(raw[2]);
  weights[0] = ClampTerrainWeight(1.0f - weights[1] - weights[2]);
  for (int i = 0; i < 3; ++i)
    if (!ReadSample(points[i][0], points[i][1], staging, &samples[i])) return false;
  return true;
}

// Blends the three samples by weight: heights 2, 4 and 4 with weights 0.5, 0.25 and 0.25 give 3.
// The blended normal is not normalised, and both outputs are left untouched when there is no
// surface.
bool TerrainAsset::GetSurfaceHeightAndNormal(float x, float z, float* height, Vector* normal) const {
  TerrainVertexSample samples[3];
  float weights[3];
  if (!GetSurface(x, z, samples, weights)) return false;
  *height = 0.0f;
  *normal = Vector(0.0f, 0.0f, 0.0f);
  for (int i = 0; i < 3; ++i) {
    *height += samples[i].height * weights[i];
    *normal = *normal + samples[i].GetNormal() * weights[i];
  }
  return true;
}

bool TerrainAsset::GetNearestVertex(const Vector& point, bool lock, TerrainVertexSample* out) const {
  int ix = 0, iz = 0;
  if (!GridPointFromWorld(point.x, point.z, &ix, &iz)) return false;
  const Vector origin = GetGridOrigin();
  // Rounds to the nearer vertex: 0.7 of the way across a cell moves to the next one, while exactly
  // half stays at the lower one.
  if (point.x - (origin.x + ix * m_metersPerQuad) > m_metersPerQuad / 2.0f) ++ix;
  if (point.z - (origin.z + iz * m_metersPerQuad) > m_metersPerQuad / 2.0f) ++iz;
  int user = 0, render = 0, local = 0;
  // Asks for a vertex, not a cell, because rounding up in the last cell gives the grid's outermost
  // vertex.
  if (!VertexAddress(ix, iz, false, &user, &render, &local)) return false;
  TerrainVertex vertex;
  if (!m_userSectors[user]->GetRenderSector(render)->ReadVertex(local, lock, &vertex)) return false;
  out->From(vertex);
  return true;
}

// Acts on the cell's lowest corner, not the nearest vertex. A contact that was added has to be
// removed with a point in the same cell, or another vertex is lowered; points outside the terrain
// are ignored.
void TerrainAsset::ChangeGrassContact(const Vector& point, bool raise) {
  int ix = 0, iz = 0, user = 0, render = 0, local = 0;
  if (!GridPointFromWorld(point.x, point.z, &ix, &iz) || !VertexAddress(ix, iz, false, &user, &render, &local))
    return;
  TerrainRenderSector* sector = m_userSectors[user]->GetRenderSector(render);
  if (raise)
    sector->RaiseGrassContact(local);
  else
    sector->LowerGrassContact(local);
}

void TerrainAsset::AddGrassContact(const Vector& point) { ChangeGrassContact(point, true); }
void TerrainAsset::RemoveGrassContact(const Vector& point) { ChangeGrassContact(point, false); }

// Keeps the new value and applies it to the render sectors that exist at the time of the call.
void TerrainAsset::SetTextureTiling(int tiling) {
  m_textureTiling = tiling;
  for (TerrainUserSector* sector : m_userSectors) {
    if (!sector) continue;
    for (int i = 0; i < sector->GetRenderSectorCount(); ++i) {
      // Particles read the vertex buffers from their frame job.
      WaitForTerrainParticles();
      sector->GetRenderSector(i)->ApplyTextureTiling(tiling);
    }
  }
}

AABB TerrainAsset::GetBounds() const {
  // Without sectors the result is a zero box at the origin, not the default box that the merge
  // starts from.
  if (m_userSectors.Count() == 0) return AABB(Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0));
  AABB bounds;
  for (const TerrainUserSector* sector : m_userSectors)
    if (sector) bounds.Merge(sector->GetBounds());
  return bounds;
}

// Locks the render sectors' buffers for reading; pair it with UnlockAllVertexBuffers while the
// sector list is unchanged, since both walk that list to find the buffers.
void TerrainAsset::LockAllVertexBuffers() {
  for (TerrainUserSector* sector : m_userSectors)
    for (int i = 0; sector && i < sector->GetRenderSectorCount(); ++i)
      if (VertexBuffer* buffer = sector->GetRenderSector(i)->GetVertexBuffer()) buffer->Lock(GFX_LOCK_READ, 0, 0);
}

void TerrainAsset::UnlockAllVertexBuffers() {
  for (TerrainUserSector* sector : m_userSectors)
    for (int i = 0; sector && i < sector->GetRenderSectorCount(); ++i)
      if (VertexBuffer* buffer = sector->GetRenderSector(i)->GetVertexBuffer()) buffer->Unlock();
}

// Counts the sectors that exist, which can be fewer than width times height.
int TerrainAsset::GetPresentUserSectorCount() const {
  int count = 0;
  for (const TerrainUserSector* sector : m_userSectors)
    if (sector) ++count;
  return count;
}

// ---------------------------------------------------------------- layers and overlays

namespace {

TextureSheet* TerrainSheetOf(Texture* texture, uint64_t id) {
  // Id 0 marks a texture for which ReadLayerList found no sheet.
  if (!texture || id == 0) return nullptr;
  Book* book = texture->GetBook();
  // The result is also null when the book has no such sheet or the sheet is not a texture sheet.
  return book ? CastToTextureSheet(book->FindSheetById(static_cast<int64_t>(id))) : nullptr;
}

}  // namespace

TextureSheet* TerrainAsset::GetLayerSheet(int index) const {
  // Checking the texture list is enough, because ReadLayerList pushes one id for each texture.
  if (index < 0 || index >= m_layerTextures.Count()) return nullptr;
  return TerrainSheetOf(m_layerTextures[index], m_layerSheetIds[index]);
}

TextureSheet* TerrainAsset::GetOverlaySheet(int index) const {
  if (index < 0 || index >= m_overlayTextures.Count()) return nullptr;
  return TerrainSheetOf(m_overlayTextures[index], m_overlaySheetIds[index]);
}

Texture* TerrainAsset::GetLayerTexture(int index) const {
  return index >= 0 && index < m_layerTextures.Count() ? m_layerTextures[index] : nullptr;
}

Texture* TerrainAsset::GetOverlayTexture(int index) const {
  return index >= 0 && index < m_overlayTextures.Count() ? m_overlayTextures[index] : nullptr;
}

// Searches in the ground plane alone and ignores height. All four edges count as inside, so a
// point on the shared edge of two patches matches both.
TerrainOverlayPatch* TerrainAsset::FindOverlayPatch(float x, float z) const {
  const Vector origin = GetGridOrigin();
  // Runs from the end, so where patches overlap the one later in the list wins.
  for (int i = m_patches.Count() - 1; i >= 0; --i) {
    const TerrainOverlayPatch* patch = m_patches[i];
    // Patch corners are grid numbers: x0 = 4 and x1 = 8 with an origin of -160 and spacing 1 cover
    // -156 to -152.
    const float x0 = origin.x + patch->x0 * m_metersPerQuad, x1 = origin.x + patch->x1 * m_metersPerQuad;
    const float z0 = origin.z + patch->z0 * m_metersPerQuad, z1 = origin.z + patch->z1 * m_metersPerQuad;
    if (x >= x0 && x <= x1 && z >= z0 && z <= z1) return m_patches[i];
  }
  return nullptr;
}
