/*
 * Keeps a terrain's occlusion colouring as two 8-bit textures, a raw one that stays untouched by
 * the tone controls and a final one computed from it. The asset type registered here exposes the
 * settings as properties through small thunks, and a change of brightness, contrast or blur runs
 * Retone, which rebuilds the final texture from the raw one. The info file and the derived body
 * are two ways in and out: both store the final texels ready made, so loading sets the fields
 * directly and never re-tones. After ReadDerived, the texels follow through the stream data calls
 * in the order create handle, read, finish.
 */
#include "kernel/assets/terrain/terraincoloringasset.h"

#include <cstring>

#include "kernel/script/entity/entitytype.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/debugdraw.h"
#include "libs/toolbox/geometry.h"
#include "libs/toolbox/logsink.h"

// Null until Register runs and again after Unregister; the cast function relies on this to answer
// null in between.
AssetType* TerrainColoringAsset::s_type = nullptr;

namespace {

// Passed to Gfx::CreateTexture for both textures.
const int kColoringStaticKind = 1;
// The two lock modes given to TextureBuffer::LockLevels; they are separate from the toolbox's own
// mode values, which ColoringTexture8::Lock translates.
const int kColoringWriteLock = 1;
const int kColoringReadLock = 2;
const int kColoringGfxMemory = 3;
// No colouring is larger than this along a side (the terrain's height
// texture is clamped to the same).
const int32_t kColoringMaxSide = 4096;

TerrainColoringAsset* AsColoring(void* object) { return static_cast<TerrainColoringAsset*>(object); }

// A graphics texture as the toolbox's smoothing sees it.
class ColoringTexture8 : public LockableTexture8 {
public:
  // Borrows the texture: the adapter has no destructor of its own, so the asset goes on owning it
  // and must outlive the adapter.
  explicit ColoringTexture8(TextureBuffer* texture) : m_texture(texture) {}
  int GetWidth() const override { return m_texture->GetWidth(); }
  int GetHeight() const override { return m_texture->GetHeight(); }
  // Every mode other than kLockWrite becomes a read lock.
  bool Lock(int mode) override { return m_texture->LockLevels(mode == kLockWrite ? kColoringWriteLock : kColoringReadLock); }
  void Unlock() override { m_texture->UnlockLevels(); }
  uint8_t* GetData() override { return m_texture->GetLevelData(0); }
  int GetPitch() const override { return m_texture->GetLevelPitch(0); }

private:
  TextureBuffer* m_texture;
};

// The property calls carry truth values as bytes, so the getters give exactly 0 or 1, while the
// setters take each nonzero byte as true.
uint8_t ColoringTruthThunk(bool value) { return value ? 1 : 0; }

uint8_t ColoringGetAO(void* o) { return ColoringTruthThunk(AsColoring(o)->GetUseTerrainAO()); }
void ColoringSetAO(void* o, uint8_t v) { AsColoring(o)->SetUseTerrainAO(v != 0); }
// The integer properties carry unsigned values but the fields are signed; the casts keep the bits,
// so a negative value survives the round trip.
uint32_t ColoringGetRays(void* o) { return static_cast<uint32_t>(AsColoring(o)->GetNumberOfRays()); }
void ColoringSetRays(void* o, uint32_t v) { AsColoring(o)->SetNumberOfRays(static_cast<int32_t>(v)); }
float ColoringGetLength(void* o) { return AsColoring(o)->GetRaycastLength(); }
void ColoringSetLength(void* o, float v) { AsColoring(o)->SetRaycastLength(v); }
uint8_t ColoringGetRandom(void* o) { return ColoringTruthThunk(AsColoring(o)->GetRandomDistribution()); }
void ColoringSetRandom(void* o, uint8_t v) { AsColoring(o)->SetRandomDistribution(v != 0); }
uint32_t ColoringGetTexelsX(void* o) { return static_cast<uint32_t>(AsColoring(o)->GetAmbientOcclusionTextureWidth()); }
void ColoringSetTexelsX(void* o, uint32_t v) { AsColoring(o)->SetAmbientOcclusionTextureWidth(static_cast<int32_t>(v)); }
uint32_t ColoringGetTexelsZ(void* o) { return static_cast<uint32_t>(AsColoring(o)->GetAmbientOcclusionTextureHeight()); }
void ColoringSetTexelsZ(void* o, uint32_t v) { AsColoring(o)->SetAmbientOcclusionTextureHeight(static_cast<int32_t>(v)); }
float ColoringGetBrightness(void* o) { return AsColoring(o)->GetAmbientOcclusionBrightness(); }
void ColoringSetBrightness(void* o, float v) { AsColoring(o)->SetAmbientOcclusionBrightness(v); }
float ColoringGetContrast(void* o) { return AsColoring(o)->GetAmbientOcclusionContrast(); }
void ColoringSetContrast(void* o, float v) { AsColoring(o)->SetAmbientOcclusionContrast(v); }
uint8_t ColoringGetBlur(void* o) { return ColoringTruthThunk(AsColoring(o)->GetBlurTexture()); }
void ColoringSetBlur(void* o, uint8_t v) { AsColoring(o)->SetBlurTexture(v != 0); }
uint32_t ColoringGetPasses(void* o) { return static_cast<uint32_t>(AsColoring(o)->GetNumberBlurPasses()); }
void ColoringSetPasses(void* o, uint32_t v) { AsColoring(o)->SetNumberOfBlurPasses(static_cast<int32_t>(v)); }
void ColoringClearMSG(void* o, ValueCell*) { AsColoring(o)->ClearTexture(); }

// Brightness and contrast come from files: a value that is not a number
// gives 0.
int ClampColoringTexel(float value) {
  // The test is written as not greater than zero because comparisons with a NaN are false. Turned
  // round to value <= 0, it would let a NaN through to the integer cast, whose result is then
  // undefined. Infinity ends at 255, and the cast drops the fraction, so 72.5 gives 72.
  const float clamped = !(value > 0.0f) ? 0.0f : (value > 255.0f ? 255.0f : value);
  return static_cast<int>(clamped);
}

// Gives null without a graphics instance or when the creation fails, which the callers test for.
// The texture has a single level because the code here reads and writes level 0 alone.
TextureBuffer* CreateColoringTexture(int width, int height) {
  Gfx* gfx = Gfx::GetInstance();
  TextureBuffer* texture =
      gfx ? gfx->CreateTexture(GetAssetAllocatorId(), width, height, GFX_TEXFMT_L8_LIN, kColoringStaticKind, TEXDIM_2D)
          : nullptr;
  if (texture) {
    texture->SetLevelCount(1);
    texture->RecreateDeviceTexture();
  }
  return texture;
}

// Writes every texel of a texture (a failed lock leaves it).
void FillColoringTexture(TextureBuffer* texture, const uint8_t* rows, uint8_t value) {
  // Accepts a null texture, so CreateTextures can call it without first checking each creation.
  // When rows is given it must hold width x height bytes without padding, and value is then
  // ignored.
  if (!texture || !texture->LockLevels(kColoringWriteLock)) return;
  for (int y = 0; y < texture->GetHeight(); ++y) {
    // Rows in the texture are a pitch apart, which may be more than the width, while the source
    // rows are packed. With width 100 and pitch 128, row 2 is read from byte 200 and written at
    // byte 256, so one copy of the whole block would shear the picture.
    uint8_t* row = texture->GetLevelData(0) + static_cast<size_t>(y) * texture->GetLevelPitch(0);
    if (rows)
      std::memcpy(row, rows + static_cast<size_t>(y) * texture->GetWidth(), texture->GetWidth());
    else
      std::memset(row, value, texture->GetWidth());
  }
  texture->UnlockLevels();
}

}  // namespace

Asset* TerrainColoringAsset::Create(void* memory, AssetType* type) {
  return ConstructAsset<TerrainColoringAsset>(memory, type);
}

// Calling it again returns the type already made, so properties are not added twice.
AssetType* TerrainColoringAsset::Register() {
  if (s_type) return s_type;
  Crc32 crc;
  // The number given to the type is the CRC-32 of this string, so editing the string changes that
  // number.
  crc.AddString("22");
  AssetType* type =
      new AssetType("terrainColoringAsset", static_cast<int32_t>(crc.GetValue()), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(TerrainColoringAsset::Create);
  type->SetHasInfoFile(true);
  type->SetInfoExtension("terrainColoringAsset");
  type->AddSourceExtension("terraincoloringasset");
  // Walks the platform kinds by number, both ends included, so a kind placed between these two in
  // the enumeration is covered as well.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) {
    type->SetHasDerived(true, kind);
    type->SetHasStreamData(true, kind);
  }
  // Each property gets a getter and a setter thunk, their names, a control description and a type
  // name. The ranges below stand in the control text alone: the setters store what they are given,
  // except that a ray count of 0 becomes 1.
  type->AddTruthProperty("useTerrainAO", ColoringGetAO, "TerrainColoringAsset::GetUseTerrainAO", ColoringSetAO,
                         "TerrainColoringAsset::SetUseTerrainAO", "control=truth", "bool");
  type->AddIntegerProperty("numberOfRays", ColoringGetRays, "TerrainColoringAsset::GetNumberOfRays", ColoringSetRays,
                           "TerrainColoringAsset::SetNumberOfRays", "control=slider|min=1|max=5000", "int");
  type->AddNumberProperty("raycastLength", ColoringGetLength, "TerrainColoringAsset::GetRaycastLength",
                          ColoringSetLength, "TerrainColoringAsset::SetRaycastLength", "control=slider|min=1|max=100",
                          "float");
  type->AddTruthProperty("randomDistribution", ColoringGetRandom, "TerrainColoringAsset::GetRandomDistribution",
                         ColoringSetRandom, "TerrainColoringAsset::SetRandomDistribution", "control=truth", "bool");
  type->AddIntegerProperty("ambientTextureWidth", ColoringGetTexelsX,
                           "TerrainColoringAsset::GetAmbientOcclusionTextureWidth", ColoringSetTexelsX,
                           "TerrainColoringAsset::SetAmbientOcclusionTextureWidth",
                           "control=slider|min=1|max=128|delta=1", "int");
  type->AddIntegerProperty("ambientTextureHeight", ColoringGetTexelsZ,
                           "TerrainColoringAsset::GetAmbientOcclusionTextureHeight", ColoringSetTexelsZ,
                           "TerrainColoringAsset::SetAmbientOcclusionTextureHeight",
                           "control=slider|min=1|max=128|delta=1", "int");
  type->AddNumberProperty("ambientOcclusionBrightness", ColoringGetBrightness,
                          "TerrainColoringAsset::GetAmbientOcclusionBrightness", ColoringSetBrightness,
                          "TerrainColoringAsset::SetAmbientOcclusionBrightness", "control=slider|min=-1|max=2", "float");
  type->AddNumberProperty("ambientOcclusionContrast", ColoringGetContrast,
                          "TerrainColoringAsset::GetAmbientOcclusionContrast", ColoringSetContrast,
                          "TerrainColoringAsset::SetAmbientOcclusionContrast", "control=slider|min=-1|max=2", "float");
  type->AddTruthProperty("blurTexture", ColoringGetBlur, "TerrainColoringAsset::GetBlurTexture", ColoringSetBlur,
                         "TerrainColoringAsset::SetBlurTexture", "control=truth", "bool");
  // Setting the pass count only stores it; it counts from the next Retone that has the blur on.
  type->AddIntegerProperty("numberOfBlurPasses", ColoringGetPasses, "TerrainColoringAsset::GetNumberBlurPasses",
                           ColoringSetPasses, "TerrainColoringAsset::SetNumberOfBlurPasses",
                           "control=slider|min=1|max=10", "int");
  type->AddMessageHandler("clear_ambient_occlusion", ColoringClearMSG, "control=button|text=Clear",
                          "TerrainColoringAsset::ClearTextureMSG");
  type->Finalize();
  return type;
}

// Clearing the pointer makes the cast function answer null and lets a later Register build the
// type anew.
void TerrainColoringAsset::Unregister() {
  delete s_type;
  s_type = nullptr;
}

// Null for a null entity, for an entity without a type, and while the asset type is not
// registered.
TerrainColoringAsset* CastToTerrainColoringAsset(Entity* entity) {
  if (!entity || !TerrainColoringAsset::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(TerrainColoringAsset::s_type) ? static_cast<TerrainColoringAsset*>(entity)
                                                                   : nullptr;
}

// A new asset has no textures although its size reads 1 x 1, so the methods test the pointers and
// not the size. The blur pass count is in neither file form, so an asset created and then loaded
// keeps the 4 set here.
TerrainColoringAsset::TerrainColoringAsset(AssetType* type)
    : Asset(type),
      m_finalTexture(nullptr),
      m_rawTexture(nullptr),
      m_ambientTextureWidth(1),
      m_ambientTextureHeight(1),
      m_width(1),
      m_height(1),
      m_brightness(0.0f),
      m_contrast(0.0f),
      m_numberOfRays(1),
      m_numberOfBlurPasses(4),
      m_raycastLength(5.0f),
      m_randomDistribution(false),
      m_useTerrainAO(true),
      m_blurTexture(false) {}

// The asset owns both textures; pointers given out by the getters end with it.
TerrainColoringAsset::~TerrainColoringAsset() {
  delete m_finalTexture;
  delete m_rawTexture;
}

int32_t TerrainColoringAsset::GetObjectMemorySize() const {
  return static_cast<int32_t>(sizeof(*this)) + (m_finalTexture ? m_finalTexture->GetObjectSize() : 0);
}

int32_t TerrainColoringAsset::GetDataMemorySize() const {
  return m_finalTexture ? m_finalTexture->GetMemorySize(0, 0, false) : 0;
}

int32_t TerrainColoringAsset::GetGfxMemorySize() const {
  return m_finalTexture ? m_finalTexture->GetMemorySize(kColoringGfxMemory, 0, false) : 0;
}

// The old textures go first, so pointers obtained earlier from the getters become invalid. If one
// creation fails, the result is false, but the new size and the texture that was made stay in
// place.
bool TerrainColoringAsset::CreateTextures(int width, int height) {
  delete m_finalTexture;
  delete m_rawTexture;
  m_finalTexture = CreateColoringTexture(width, height);
  m_rawTexture = CreateColoringTexture(width, height);
  m_width = width;
  m_height = height;
  FillColoringTexture(m_rawTexture, nullptr, 255);
  FillColoringTexture(m_finalTexture, nullptr, 255);
  return m_finalTexture && m_rawTexture;
}

// Starts from the raw texels each time, so moving a control back and forth does not add up
// rounding losses or repeated blurring.
void TerrainColoringAsset::Retone() {
  if (!m_finalTexture || !m_rawTexture) return;
  if (!m_finalTexture->LockLevels(kColoringWriteLock)) return;
  // The final texture is already locked here, so a failed second lock must release it before
  // leaving.
  if (!m_rawTexture->LockLevels(kColoringReadLock)) {
    m_finalTexture->UnlockLevels();
    return;
  }
  // The bounds of both textures are tested, so neither is read or written past its end if their
  // sizes differ.
  for (int y = 0; y < m_finalTexture->GetHeight() && y < m_rawTexture->GetHeight(); ++y) {
    uint8_t* out = m_finalTexture->GetLevelData(0) + static_cast<size_t>(y) * m_finalTexture->GetLevelPitch(0);
    const uint8_t* raw = m_rawTexture->GetLevelData(0) + static_cast<size_t>(y) * m_rawTexture->GetLevelPitch(0);
    for (int x = 0; x < m_finalTexture->GetWidth() && x < m_rawTexture->GetWidth(); ++x) {
      // Brightness is an offset in units of the full range, added and clamped before the contrast.
      // Raw 200 with brightness -0.25 gives 200 - 63.75 = 136.25, so v is 136.
      const int v = ClampColoringTexel(raw[x] + m_brightness * 255.0f);
      // Contrast pushes the value away from the middle, 127.5, or towards it when negative. With
      // contrast 1, v = 136 becomes 136 + 8.5 = 144.5, stored as 144, and v = 100 becomes 72;
      // contrast 0 leaves v as it is, and -1 brings all values to about the middle.
      out[x] = static_cast<uint8_t>(ClampColoringTexel(v + (v / 255.0f - 0.5f) * m_contrast * 255.0f));
    }
  }
  // Both locks are released before the blur, because the smoothing receives the texture through an
  // adapter with its own Lock and Unlock.
  m_rawTexture->UnlockLevels();
  m_finalTexture->UnlockLevels();
  if (!m_blurTexture) return;
  ColoringTexture8 smoothed(m_finalTexture);
  // Each pass smooths the result of the one before, in place; a pass count of zero or less leaves
  // the toned texels unblurred.
  for (int pass = 0; pass < m_numberOfBlurPasses; ++pass) SmoothTexture8(smoothed);
}

void TerrainColoringAsset::ClearTexture() {
  if (!m_rawTexture) return;
  FillColoringTexture(m_rawTexture, nullptr, 255);
  Retone();
}

// The value is stored even when there are no textures to re-tone; the same holds for the contrast
// and blur setters.
void TerrainColoringAsset::SetAmbientOcclusionBrightness(float brightness) {
  m_brightness = brightness;
  Retone();
}

void TerrainColoringAsset::SetAmbientOcclusionContrast(float contrast) {
  m_contrast = contrast;
  Retone();
}

void TerrainColoringAsset::SetBlurTexture(bool on) {
  m_blurTexture = on;
  Retone();
}

// ---------------------------------------------------------------- info file

bool TerrainColoringAsset::LoadSource(StreamBuffer& source) { return ReadInfo(source); }

bool TerrainColoringAsset::LoadInfoFile(const char* path) {
  // Only a missing file or a null path gives this warning; a file that exists but cannot be opened
  // fails without it.
  if (!path || !FileExists(path)) {
    FormWarning("TerrainColoringAsset", "Could not load terrain (could not find %s)", path ? path : "");
    return false;
  }
  FileBuffer file(path, kFileRead | kFileBinary);
  return file.IsOpen() && ReadInfo(file);
}

// The order of these reads is the file layout, shared with WriteInfo and WriteDerived, so a field
// may only be moved or added in all three together. Errors are not tested here: each caller asks
// the stream afterwards, before using the values.
TerrainColoringAsset::Settings TerrainColoringAsset::ReadSettings(StreamBuffer& stream) {
  Settings settings;
  settings.texelsX = stream.ReadInt32();
  settings.texelsZ = stream.ReadInt32();
  settings.brightness = stream.ReadFloat();
  settings.contrast = stream.ReadFloat();
  settings.rays = stream.ReadInt32();
  settings.length = stream.ReadFloat();
  settings.ao = stream.ReadUInt8();
  settings.random = stream.ReadUInt8();
  return settings;
}

// Writes the fields directly and not through the public setters, whose Retone would replace stored
// final texels. It also keeps a stored ray count of 0 as it is.
void TerrainColoringAsset::ApplySettings(const Settings& settings) {
  m_ambientTextureWidth = settings.texelsX;
  m_ambientTextureHeight = settings.texelsZ;
  m_brightness = settings.brightness;
  m_contrast = settings.contrast;
  m_numberOfRays = settings.rays;
  m_raycastLength = settings.length;
  // Only the byte 1 means on; other values count as off, unlike the property setters.
  m_useTerrainAO = settings.ao == 1;
  m_randomDistribution = settings.random == 1;
}

// Reads and checks everything up to the texels before changing the asset, so a bad size or a short
// texel block leaves the old state whole. A failure after that, in making the textures or reading
// the blur byte, leaves it partly replaced.
bool TerrainColoringAsset::ReadInfo(StreamBuffer& stream) {
  const int32_t version = stream.ReadInt32();
  const int32_t width = stream.ReadInt32();
  const int32_t height = stream.ReadInt32();
  const Settings settings = ReadSettings(stream);
  // A negative count means the stream cannot tell, and the length returned by the read below
  // decides instead. When known, it stops a large allocation for a short file: 64 x 64 needs at
  // least 4096 bytes left. The product is taken in 64 bits, as the size may still be arbitrary
  // there.
  const int64_t left = stream.GetBytesLeft();
  // The size comes from the file: it must be a texture the file holds.
  if (stream.HasError() || width < 1 || height < 1 || width > kColoringMaxSide || height > kColoringMaxSide ||
      (left >= 0 && int64_t(width) * height > left)) {
    FormLogLine("[TerrainColoring] %s: %d x %d texels do not fit the file\n", GetAssetName(), width, height);
    return false;
  }
  vec<uint8_t> texels;
  // With both sides limited to 4096 the product is at most 16777216, so plain int arithmetic is
  // enough from here on.
  if (!texels.Resize(width * height) || stream.Read(texels.Data(), width * height) != width * height) return false;
  ApplySettings(settings);
  if (!CreateTextures(width, height)) return false;
  // CreateTextures has just filled this texture with 255; the stored texels replace that, while
  // the raw texture stays at 255.
  FillColoringTexture(m_finalTexture, texels.Data(), 0);
  // A version 1 file ends with the texels, and the blur switch then keeps its present value.
  if (version >= 2) {
    const uint8_t blur = stream.ReadUInt8();
    if (stream.HasError()) return false;
    // Set directly because the stored texels already include the blur; SetBlurTexture would run
    // Retone over them.
    m_blurTexture = blur == 1;
  }
  return true;
}

// After the first failed write the rest are skipped through ok. A false result can therefore leave
// a partial file, including when the texture is missing or cannot be locked, as the header is
// written before that is tested.
bool TerrainColoringAsset::WriteInfo(StreamBuffer& stream) const {
  bool ok = stream.WriteInt32(kInfoVersion) && stream.WriteInt32(m_width) && stream.WriteInt32(m_height) &&
            stream.WriteInt32(m_ambientTextureWidth) && stream.WriteInt32(m_ambientTextureHeight);
  ok = ok && stream.Write(&m_brightness, 4) == 4 && stream.Write(&m_contrast, 4) == 4 &&
       stream.WriteInt32(m_numberOfRays) && stream.Write(&m_raycastLength, 4) == 4;
  ok = ok && stream.WriteUInt8(m_useTerrainAO ? 1 : 0) && stream.WriteUInt8(m_randomDistribution ? 1 : 0);
  if (!m_finalTexture || !m_finalTexture->LockLevels(kColoringReadLock)) return false;
  // Writes each row without the padding of the pitch, which is the packed form ReadInfo expects. A
  // failed write ends the loop but still reaches the unlock below.
  for (int y = 0; ok && y < m_height; ++y)
    ok = stream.Write(m_finalTexture->GetLevelData(0) + static_cast<size_t>(y) * m_finalTexture->GetLevelPitch(0),
                      m_width) == m_width;
  m_finalTexture->UnlockLevels();
  return ok && stream.WriteUInt8(m_blurTexture ? 1 : 0);
}

void TerrainColoringAsset::SaveInfoFile(const char* path) {
  // Opened for writing before anything is known to succeed; a failure is only logged, as the
  // caller gets no result.
  FileBuffer file(path, kFileWrite | kFileBinary);
  if (!file.IsOpen() || !WriteInfo(file))
    FormLogLine("[TerrainColoring] %s: the info file was not written\n", path ? path : "");
}

// ---------------------------------------------------------------- derived data

void TerrainColoringAsset::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) {
  // Single bytes go straight to the underlying stream, the wider values through the writer. The
  // blur byte comes before the textures here, whereas the info file has it at the very end.
  StreamBuffer* out = writer.GetStream();
  bool ok = writer.WriteInt32(m_width) && writer.WriteInt32(m_height) && writer.WriteInt32(m_ambientTextureWidth) &&
            writer.WriteInt32(m_ambientTextureHeight) && writer.WriteFloat(m_brightness) &&
            writer.WriteFloat(m_contrast) && writer.WriteInt32(m_numberOfRays) && writer.WriteFloat(m_raycastLength);
  ok = ok && out->WriteUInt8(m_useTerrainAO ? 1 : 0) && out->WriteUInt8(m_randomDistribution ? 1 : 0) &&
       out->WriteUInt8(m_blurTexture ? 1 : 0);
  // The raw texels are needed only where the controls can still be changed, so the other platform
  // kinds are written without them. For the Editor kind a missing raw texture makes the write
  // fail.
  if (writer.GetPlatformKind() == PLATFORM_EDITOR)
    ok = ok && m_rawTexture && m_rawTexture->WriteDerived(writer, PLATFORM_EDITOR, 0, nullptr, false);
  // The final texture is given both writers, so that its texels can go to the stream data apart
  // from the body.
  ok = ok && m_finalTexture && m_finalTexture->WriteDerivedSplit(writer, streamWriter, 0, nullptr, false);
  if (!ok) FormLogLine("[TerrainColoring] %s: the derived data were not written whole\n", GetAssetName());
}

// The new texture is held in a local until it has passed every test, so a failed read leaves the
// asset with its old textures and settings.
bool TerrainColoringAsset::ReadDerived(StreamBuffer& stream) {
  const int32_t width = stream.ReadInt32();
  const int32_t height = stream.ReadInt32();
  const Settings settings = ReadSettings(stream);
  const uint8_t blur = stream.ReadUInt8();
  if (stream.HasError() || width < 1 || height < 1 || width > kColoringMaxSide || height > kColoringMaxSide)
    return false;
  // The texture record must be the W x H texture announced. (The body may
  // come through an inflating stream, which cannot seek back.)
  Gfx* gfx = Gfx::GetInstance();
  TextureBuffer* texture = gfx ? gfx->ReadTextureRecord(GetAssetAllocatorId(), &stream, width, height) : nullptr;
  if (!texture) return false;
  // The record is refused unless it has exactly one level, the form CreateColoringTexture makes;
  // the texture is still owned here and must be deleted.
  if (texture->GetLevelCount() != 1) {
    delete texture;
    return false;
  }
  delete m_finalTexture;
  delete m_rawTexture;
  m_finalTexture = texture;
  // Without a raw texture, Retone and ClearTexture do nothing, so later changes of brightness,
  // contrast or blur are stored but leave the loaded texels alone.
  m_rawTexture = nullptr;
  m_width = width;
  m_height = height;
  ApplySettings(settings);
  m_blurTexture = blur == 1;
  return true;
}

// The handle is one pointer: the final texture's staging record.
void TerrainColoringAsset::CreateStreamDataHandle(void** handle) {
  *handle = m_finalTexture ? m_finalTexture->BeginGfxData() : nullptr;
}

// The handle is the record made by CreateStreamDataHandle; it stays with the caller until
// FinishStreamData, also when this returns early.
void TerrainColoringAsset::ReadStreamData(StreamBuffer& stream, void* handle) {
  if (!m_finalTexture || !handle) return;
  const int64_t left = stream.GetBytesLeft();
  // Checked before reading, so that data known to be too short are not read in part; a negative
  // count means the length is unknown and the read goes ahead.
  if (left >= 0 && left < m_finalTexture->GetGfxDataSize()) {
    FormLogLine("[TerrainColoring] %s: the stream data end early\n", GetAssetName());
    return;
  }
  m_finalTexture->ReadGfxData(&stream, static_cast<TextureGfxDataRecord*>(handle));
}

void TerrainColoringAsset::FinishStreamData(void** handle, StreamDataList* list) {
  // The cast back to the real type is needed for the delete below, since deleting through a void
  // pointer is undefined.
  TextureGfxDataRecord* record = static_cast<TextureGfxDataRecord*>(*handle);
  // The record goes to the texture when there is one and is deleted here otherwise. The handle is
  // cleared in both cases, so a second call finds no record to release again.
  if (record && m_finalTexture)
    m_finalTexture->EndGfxData(record, list);
  else
    delete record;
  *handle = nullptr;
}

void TerrainColoringAsset::ReleaseStreamData() {
  if (m_finalTexture) m_finalTexture->ReleaseGfxData();
}

// Neither argument is used: the final texture alone is marked, and without one the call does
// nothing.
void TerrainColoringAsset::ActivateStreamData(StreamDataList*, void**) {
  if (m_finalTexture) m_finalTexture->MarkWanted();
}
