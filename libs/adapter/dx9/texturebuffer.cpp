/*
 * Creates device textures, fills them from images or streams, and writes them out for PC, X360 and
 * PS3. A stream goes through ReadTexture, which checks a header and makes an object without a
 * device texture; BeginGfxData, ReadGfxData and EndGfxData then create, fill and unlock it in that
 * order. An image is uploaded and optionally compressed in the constructor, with the default
 * texture as fallback. Writing puts the header first, so X360 data must be built before it.
 * m_levelData and m_levelPitches are valid only between LockLevels and UnlockLevels, and m_wanted
 * decides whether a device reset brings the texture back.
 */
#include "libs/adapter/dx9/texturebuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/gfxutil.h"
#include "libs/adapter/streambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/dialogs.h"
#include "libs/toolbox/logsink.h"
#include "libs/toolbox/textutils.h"
#include "platform/x360tex/x360tex.h"
#include "texcompress/texconvert.h"

namespace {

// A row's position is its format number. That number is written into texture headers and used in
// kSlotKinds, so rows can be added at the end but not moved. A row with D3DFMT_UNKNOWN has no form
// on this device, and CreateDeviceTexture makes nothing for it.
const GfxTextureFormatInfo kFormats[kGfxTextureFormatCount] = {
    {"XRGB8", D3DFMT_X8R8G8B8, 8, 8, 8, 0, 32, 1, 1, 0, 0, 0},
    {"ARGB8", D3DFMT_A8R8G8B8, 8, 8, 8, 8, 32, 1, 1, 1, 0, 0},
    {"ARGB8-LIN", D3DFMT_A8R8G8B8, 8, 8, 8, 8, 32, 1, 1, 1, 0, 1},
    {"L8", D3DFMT_L8, 8, 0, 0, 0, 8, 1, 1, 0, 0, 0},
    {"L8-LIN", D3DFMT_L8, 8, 0, 0, 0, 8, 1, 1, 0, 0, 1},
    {"DXT1", D3DFMT_DXT1, 0, 0, 0, 0, 4, 4, 4, 0, 1, 0},
    {"DXT3", D3DFMT_DXT3, 0, 0, 0, 0, 8, 4, 4, 1, 1, 0},
    {"DXT5", D3DFMT_DXT5, 0, 0, 0, 0, 8, 4, 4, 1, 1, 0},
    {"DXT3A", D3DFMT_UNKNOWN, 0, 0, 0, 0, 4, 4, 4, 0, 1, 0},
    {"ATI2N", D3DFMT_ATI2, 4, 4, 0, 0, 8, 1, 1, 0, 1, 0},
    {"DXN", D3DFMT_UNKNOWN, 0, 0, 0, 0, 8, 4, 4, 0, 1, 0},
    {"R32F", D3DFMT_R32F, 32, 0, 0, 0, 32, 1, 1, 0, 0, 0},
    {"R32F_LIN", D3DFMT_R32F, 32, 0, 0, 0, 32, 1, 1, 0, 0, 1},
    {"ARGB16F_LIN", D3DFMT_A16B16G16R16F, 16, 16, 16, 16, 64, 1, 1, 1, 0, 1},
    {"L16", D3DFMT_L16, 16, 0, 0, 0, 16, 1, 1, 0, 0, 0},
    {"L16_LIN", D3DFMT_L16, 16, 0, 0, 0, 16, 1, 1, 0, 0, 1},
    {"D24S8", D3DFMT_D24S8, 24, 8, 0, 0, 32, 1, 1, 0, 0, 0},
    {"QWVU", D3DFMT_Q8W8V8U8, 8, 8, 8, 8, 32, 1, 1, 0, 0, 0},
};

struct SlotKind {
  const char* suffix;
  uint8_t formats[3][2];  // PC, X360, PS3; compressed, uncompressed
};
// The numbers are rows of kFormats. Slot kind 2, compressed, is 9 (ATI2N) on PC, 10 (DXN) on X360
// and 7 (DXT5) on PS3. The last row, the 16-bit slot kind 9, has no suffix and so no derived file
// name.
const SlotKind kSlotKinds[10] = {
    {".", {{5, 1}, {5, 0}, {5, 1}}},    {"_a.", {{7, 1}, {7, 1}, {7, 1}}}, {"_n.", {{9, 1}, {10, 1}, {7, 1}}},
    {"_h.", {{3, 3}, {8, 3}, {3, 3}}},  {"_s.", {{5, 1}, {5, 1}, {5, 1}}}, {"_g.", {{5, 1}, {5, 1}, {5, 1}}},
    {"_f.", {{5, 1}, {5, 1}, {5, 1}}},  {"_am.", {{5, 1}, {5, 0}, {5, 1}}}, {"_ss.", {{3, 3}, {5, 3}, {3, 3}}},
    {nullptr, {{15, 15}, {14, 14}, {14, 14}}},
};

// Can return null, so callers test the result before they use it.
void* AllocateArray(int allocatorId, size_t bytes) {
  return TrackedAllocMayFail(TextureBuffer::kMemoryCategory, __FILE__, __LINE__, allocatorId, static_cast<int32_t>(bytes));
}

// Shows the message and ends the process, so code after a call can count on the creation not
// having run out of video memory.
[[noreturn]] void OutOfTextureMemory() {
  MessageDialog().Error("%s", TextureBuffer::kOutOfMemoryText);
  exit(1);
}

}  // namespace

const char* const TextureBuffer::kOutOfMemoryText =
    "The system ran out of texture memory and could not create a new\ntexture. This is most likely because you have "
    "a graphics card with\nonly 128 RAM and tried to open multiple editors at once.\nYou should either only work in a "
    "single editor or you should get a\nvideo card with more memory. If this is not the case please contact\nthe "
    "engine department. The editor will now shut down.\n";

// A number outside the table gives row 0 instead of failing, so the reference can be used without
// a test.
const GfxTextureFormatInfo& GetGfxTextureFormatInfo(int format) {
  return kFormats[(format >= 0 && format < kGfxTextureFormatCount) ? format : 0];
}

// Platform kinds 0 and 1 share the PC row. An unknown slot kind or platform gives format 0, which
// is a real format (XRGB8), so the result does not tell the caller about a bad argument.
int GetSlotTextureFormat(int platformKind, int slotKind, bool compressed) {
  if (slotKind < 0 || slotKind > 9) return 0;
  int row;
  switch (platformKind) {
    case 0:
    case 1: row = 0; break;
    case 2: row = 1; break;
    case 3: row = 2; break;
    default: return 0;
  }
  return kSlotKinds[slotKind].formats[row][compressed ? 0 : 1];
}

const char* GetSlotFileSuffix(int slotKind) { return slotKind >= 0 && slotKind < 9 ? kSlotKinds[slotKind].suffix : nullptr; }

// The suffix brings its own dot: with the name "rock" and the extension "tga", slot kind 2 gives
// "rock_n.tga". A slot kind without a suffix gives an empty string, which GenerateConsoleTexture
// takes as having no derived file.
Str GetDerivedTextureFileName(const char* path, int slotKind) {
  const char* suffix = GetSlotFileSuffix(slotKind);
  if (!suffix) return Str();
  Str directory, name, extension;
  SplitPath(path, &directory, &name, &extension);
  Str result = directory;
  result += name;
  result += suffix;
  result += extension;
  return result;
}

// --- TextureBuffer ------------------------------------------------------------------

TextureBuffer::TextureBuffer(int allocatorId, int width, int height, int format, int kind, int dimension)
    : m_width(width), m_height(height), m_format(format), m_kind(kind), m_dimension(dimension), m_allocatorId(allocatorId) {}

// The level arrays are normally null by now, because the derived destructor unlocks first and
// UnlockLevels frees them. The console block stays with the object until here.
TextureBuffer::~TextureBuffer() {
  if (m_consoleData) FreeMem(m_consoleData);
  if (m_levelData) FreeMem(m_levelData);
  if (m_levelPitches) FreeMem(m_levelPitches);
}

void TextureBuffer::SetSize(int width, int height) {
  m_width = width;
  m_height = height;
}

// Counts whole blocks, at least one each way. DXT1 at 64 x 64 has 16 blocks a row of 4 * 4 * 4 / 8
// = 8 bytes, so 128 bytes a row and 2048 in 16 rows; its 2 x 2 level still takes one block of 8
// bytes. A larger pitch replaces the row size, and -1 asks for the tight size.
int TextureBuffer::GetLevelSize(int width, int height, int level, int pitch, int format) {
  const GfxTextureFormatInfo& info = GetGfxTextureFormatInfo(format);
  const int w = std::max(1, width >> level), h = std::max(1, height >> level);
  int rowBytes = std::max(1, w / info.blockWidth) * info.blockWidth * info.bitsPerPixel * info.blockHeight / 8;
  if (rowBytes < pitch) rowBytes = pitch;
  return std::max(1, h / info.blockHeight) * rowBytes;
}

// Sizes the current levels and faces as if they had the given format, which need not be the
// texture's own; GetPS3MemorySize relies on that.
int TextureBuffer::GetTotalSize(int format) const {
  int total = 0;
  for (int level = 0; level < m_levelCount; ++level) total += GetLevelSize(level, -1, format);
  return total * GetFaceCount();
}

// Kinds 0 and 1 are answered from the texture's own format, kind 2 from the sizes the X360 header
// functions report for the slot's console format. Other kinds give 0; PS3 has its own method.
int TextureBuffer::GetMemorySize(int kind, int slotKind, bool compressed) const {
  if (kind == 0 || kind == 1) return GetTotalSize(m_format) + 4;
  if (kind != 2) return 0;
  // Slot kind 0 with alpha is handled as slot kind 1, since the compressed format of slot 0 has no
  // alpha: on X360 that changes DXT1 to DXT5. The writing methods apply the same rule.
  const int slot = (slotKind == 0 && HasAlpha()) ? 1 : slotKind;
  const uint32_t format = static_cast<uint32_t>(GetSlotTextureFormat(PLATFORM_X360, slot, compressed));
  const bool singleLevel = m_kind == TEXKIND_DYNAMIC || m_kind == TEXKIND_RENDER_TARGET;
  uint32_t base = 0, mip = 0;
  if (m_dimension == TEXDIM_CUBE)
    WrappedXGSetCubeTextureHeaderEx(static_cast<uint32_t>(m_width), singleLevel, format, &base, &mip);
  else
    WrappedXGSetTextureHeaderEx(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height), singleLevel, format, &base,
                                &mip);
  return static_cast<int>(base + mip) + 4159;
}

int TextureBuffer::GetPS3MemorySize(int kind, int slotKind, bool compressed) const {
  if (kind != 3) return 0;
  int slot = slotKind;
  if (slot == 0 && HasAlpha()) slot = 1;
  return GetTotalSize(GetSlotTextureFormat(PLATFORM_PS3, slot, compressed));
}

// PC data keeps the format the texture has now, while consoles get the one their slot kind calls
// for, because their data is converted or made separately.
bool TextureBuffer::WriteFormat(NativeStreamWriter& writer, int slotKind, bool compressed) {
  const int kind = writer.GetPlatformKind();
  int format = m_format;
  if (kind == PLATFORM_X360 || kind == PLATFORM_PS3) {
    const int slot = (slotKind == 0 && HasAlpha()) ? 1 : slotKind;
    format = GetSlotTextureFormat(kind, slot, compressed);
  }
  return writer.WriteUInt32(static_cast<uint32_t>(format));
}

// The order and widths must match ReadDerivedTextureHeader: five 32-bit fields, the alpha byte,
// then two more 32-bit fields, 29 bytes in all. The m_written fields must be set beforehand;
// WriteDerived and WriteDerivedSplit do so.
bool TextureBuffer::WriteHeader(NativeStreamWriter& writer, int slotKind, bool compressed) {
  bool ok = writer.WriteUInt32(static_cast<uint32_t>(m_writtenWidth));
  ok &= writer.WriteUInt32(static_cast<uint32_t>(m_writtenHeight));
  ok &= WriteFormat(writer, slotKind, compressed);
  ok &= writer.WriteUInt32(static_cast<uint32_t>(m_kind));
  ok &= writer.WriteUInt32(static_cast<uint32_t>(m_dimension));
  ok &= writer.GetStream()->WriteUInt8(HasAlpha() ? 1 : 0);
  ok &= writer.WriteUInt32(static_cast<uint32_t>(m_writtenLevelCount));
  ok &= writer.WriteUInt32(m_consoleDataSize);
  return ok;
}

bool TextureBuffer::WriteDerived(NativeStreamWriter& writer, int target, int slotKind, const char* sourcePath,
                                 bool compressed) {
  // These start as the texture's own size; BuildConsoleTextureData replaces them with what it
  // really produced.
  m_writtenWidth = m_width;
  m_writtenHeight = m_height;
  m_writtenLevelCount = m_levelCount;
  if (target == PLATFORM_X360) {
    // Must come before the header, which carries the size of the console block and the written
    // width, height and level count.
    if (!GenerateConsoleTexture(slotKind, sourcePath, compressed)) return false;
    if (!WriteHeader(writer, slotKind, compressed)) return false;
    return WriteConsoleData(writer);
  }
  if (!WriteHeader(writer, slotKind, compressed)) return false;
  // Other targets get the header alone; level data in the texture's own format follows only for
  // the editor and PC.
  if (target != PLATFORM_EDITOR && target != PLATFORM_PC) return true;
  return WriteLevelData(writer);
}

// Does the work of WriteDerived with the header and the data in two streams. The target comes from
// the header's writer. With a null data writer an X360 texture is still generated, because the
// header needs its sizes.
bool TextureBuffer::WriteDerivedSplit(NativeStreamWriter& header, NativeStreamWriter* data, int slotKind,
                                      const char* sourcePath, bool compressed) {
  const int target = header.GetPlatformKind();
  m_writtenWidth = m_width;
  m_writtenHeight = m_height;
  m_writtenLevelCount = m_levelCount;
  if (target == PLATFORM_X360) {
    if (!GenerateConsoleTexture(slotKind, sourcePath, compressed)) return false;
    if (!WriteHeader(header, slotKind, compressed)) return false;
    return !data || WriteConsoleData(*data);
  }
  if (!WriteHeader(header, slotKind, compressed)) return false;
  if (!data || (target != PLATFORM_EDITOR && target != PLATFORM_PC)) return true;
  return WriteLevelData(*data);
}

bool TextureBuffer::WriteConsoleData(NativeStreamWriter& writer) {
  return m_consoleDataSize == 0 ||
         writer.GetStream()->Write(m_consoleData, static_cast<int32_t>(m_consoleDataSize)) ==
             static_cast<int32_t>(m_consoleDataSize);
}

// Writes all faces of level 0, then all faces of level 1 and so on, the order ReadGfxData expects.
// The arrays are stored the other way round, by face: with 3 levels, face 2 level 1 is at index 1
// + 2 * 3 = 7. The levels are unlocked after a failed write too.
bool TextureBuffer::WriteLevelData(NativeStreamWriter& writer) {
  if (!LockLevels(GFX_LOCK_READ)) return false;
  bool ok = true;
  for (int level = 0; level < m_levelCount && ok; ++level)
    for (int face = 0; face < GetFaceCount() && ok; ++face) {
      const int index = level + face * m_levelCount;
      const int bytes = GetLevelSize(level, -1, m_format);
      ok = writer.GetStream()->Write(m_levelData[index], bytes) == bytes;
    }
  UnlockLevels();
  return ok;
}

// Adds up in 64 bits, unlike GetTotalSize, and always for the texture's own format.
int64_t TextureBuffer::GetGfxDataSize() const {
  int64_t total = 0;
  for (int level = 0; level < m_levelCount; ++level)
    total += static_cast<int64_t>(GetLevelSize(level, -1, m_format)) * GetFaceCount();
  return total;
}

// --- Gfx creation -------------------------------------------------------------------

namespace {

// Files the texture under its kind so the device can find it; the destructor looks in the same
// list. Kinds outside 0 to 5 have no list.
void Register(Gfx* gfx, TextureBuffer* texture) {
  if (gfx && texture->GetKind() >= 0 && texture->GetKind() < 6) gfx->GetTextures(texture->GetKind()).PushBack(texture);
}

// The largest number of levels a size can have (down to 1 x 1).
int MaxLevels(int width, int height) {
  // Halves the longer edge until it is 1: 256 x 64 goes through 8 halvings and so has 9 levels.
  int levels = 1;
  for (int edge = std::max(width, height); edge > 1; edge >>= 1) ++levels;
  return levels;
}

}  // namespace

TextureBuffer* Gfx::CreateTexture(int allocatorId, int width, int height, int format, int kind, int dimension) {
  // Makes only the object. The device texture comes later, from RecreateDeviceTexture or
  // BeginGfxData.
  TextureBuffer* texture = new TextureBuffer_Dx9(allocatorId, width, height, format, kind, dimension);
  Register(this, texture);
  return texture;
}

TextureBuffer* Gfx::CreateTextureFromImage(int allocatorId, const MutableTextureBuffer& image,
                                           const TextureDescriptor& descriptor) {
  // The constructor does all the loading and may take over the kind of the default texture.
  // Registering afterwards files the object under its final kind, the one its destructor searches.
  TextureBuffer* texture = new TextureBuffer_Dx9(allocatorId, image, descriptor);
  Register(this, texture);
  return texture;
}

namespace {

// The fields of a derived texture header.
struct DerivedTextureHeader {
  uint32_t width, height, format, kind, dimension;
  uint8_t alpha;
  uint32_t levels, dataSize;
};

// The kinds the device creates with one level whatever the header says.
bool IsSingleLevelKind(uint32_t kind) { return kind >= TEXKIND_DYNAMIC && kind <= TEXKIND_DEPTH_STENCIL; }

// Reads a header and checks it against the rules of the device: sides of
// 1 to 16384, a known format, kind and dimension, square cube faces, no
// more levels than the size has and one level for the kinds made with one
// (more would shift every later texture's data in the stream).
bool ReadDerivedTextureHeader(StreamBuffer* stream, DerivedTextureHeader& h) {
  // Clears an error left by earlier reads, so that the HasError test below speaks for this header
  // alone.
  stream->ClearError();
  // The casts turn a negative number into a very large one, which the upper limits below then
  // refuse.
  h.width = static_cast<uint32_t>(stream->ReadInt32());
  h.height = static_cast<uint32_t>(stream->ReadInt32());
  h.format = static_cast<uint32_t>(stream->ReadInt32());
  h.kind = static_cast<uint32_t>(stream->ReadInt32());
  h.dimension = static_cast<uint32_t>(stream->ReadInt32());
  h.alpha = stream->ReadUInt8();
  h.levels = static_cast<uint32_t>(stream->ReadInt32());
  h.dataSize = static_cast<uint32_t>(stream->ReadInt32());
  return !stream->HasError() && h.width != 0 && h.height != 0 && h.width <= 16384 && h.height <= 16384 &&
         h.format < static_cast<uint32_t>(kGfxTextureFormatCount) && h.kind <= 5 &&
         (h.dimension == 1 || h.dimension == 2) &&
         (h.dimension == 1 || h.width == h.height) &&  // cube faces are square: the levels are read at width x height
         h.levels != 0 &&
         h.levels <= static_cast<uint32_t>(MaxLevels(static_cast<int>(h.width), static_cast<int>(h.height))) &&
         (h.levels == 1 || !IsSingleLevelKind(h.kind));
}

TextureBuffer* CreateTextureFromHeader(Gfx* gfx, int allocatorId, const DerivedTextureHeader& h) {
  TextureBuffer* texture =
      gfx->CreateTexture(allocatorId, static_cast<int>(h.width), static_cast<int>(h.height), static_cast<int>(h.format),
                         static_cast<int>(h.kind), static_cast<int>(h.dimension));
  // Replaces what the constructor derived from the format, since the header records the alpha and
  // level count of the texture as it was written. Only the byte 1 means alpha.
  texture->SetHasAlpha(h.alpha == 1);
  texture->SetConsoleDataSize(h.dataSize);
  texture->SetLevelCount(static_cast<int>(h.levels));
  return texture;
}

}  // namespace

TextureBuffer* Gfx::ReadTexture(int allocatorId, StreamBuffer* stream) {
  DerivedTextureHeader h;
  if (!ReadDerivedTextureHeader(stream, h)) {
    FormLogLine("[TextureBuffer] Refused texture data of %s\n", stream->GetName());
    return nullptr;
  }
  // The level data that follows must be there.
  int64_t bytes = h.dataSize;
  // Adds the console block and every level of every face in 64 bits. A 2D DXT1 texture of 64 x 64
  // with one level and no console block needs 2048 bytes.
  for (uint32_t level = 0; level < h.levels; ++level)
    bytes += static_cast<int64_t>(TextureBuffer::GetLevelSize(static_cast<int>(h.width), static_cast<int>(h.height),
                                                              static_cast<int>(level), -1, static_cast<int>(h.format))) *
             (h.dimension == 2 ? 6 : 1);
  const int64_t left = stream->GetBytesLeft();
  // A negative count skips the check, so a stream that cannot tell its remaining length is let
  // through.
  if (left >= 0 && left < bytes) {
    FormLogLine("[TextureBuffer] Texture data of %s ends early\n", stream->GetName());
    return nullptr;
  }
  return CreateTextureFromHeader(this, allocatorId, h);
}

TextureBuffer* Gfx::ReadTextureRecord(int allocatorId, StreamBuffer* stream, int expectedWidth, int expectedHeight) {
  DerivedTextureHeader h = {};
  const bool read = ReadDerivedTextureHeader(stream, h);
  // An expected width of 0 or less switches the comparison off for both sides; the expected height
  // is not looked at then.
  const bool sized = expectedWidth <= 0 || (h.width == static_cast<uint32_t>(expectedWidth) &&
                                            h.height == static_cast<uint32_t>(expectedHeight));
  // This device reads levels: a record with a console block is not its own.
  if (!read || h.dataSize != 0 || !sized) {
    FormLogLine("[TextureBuffer] Refused a texture record of %s\n", stream->GetName());
    return nullptr;
  }
  return CreateTextureFromHeader(this, allocatorId, h);
}

// --- TextureBuffer_Dx9 --------------------------------------------------------------

TextureBuffer_Dx9::TextureBuffer_Dx9(int allocatorId, int width, int height, int format, int kind, int dimension)
    : TextureBuffer(allocatorId, width, height, format, kind, dimension) {
  // For a static texture 0 levels asks Direct3D for the full chain, and BindDeviceTexture then
  // stores the real count. A texture read from a stream gets its count from the header instead.
  m_levelCount = kind == TEXKIND_STATIC ? 0 : 1;
  SetHasAlpha(GetGfxTextureFormatInfo(format).hasAlpha != 0);
}

TextureBuffer_Dx9::~TextureBuffer_Dx9() {
  // Unlocking needs the device texture, so it comes before the release. The object then leaves its
  // kind's list and the device's other references, so that neither holds a deleted pointer.
  if (AreLevelsLocked()) UnlockLevels();
  DropDeviceObjects();
  delete m_surface;
  m_surface = nullptr;
  if (Gfx* gfx = Gfx::GetInstance()) {
    if (m_kind >= 0 && m_kind < 6) {
      vec<TextureBuffer*>& registry = gfx->GetTextures(m_kind);
      for (int i = 0; i < registry.Count(); ++i)
        if (registry[i] == this) {
          registry.Erase(i);
          break;
        }
    }
    gfx->ForgetTexture(this);
  }
}

// At most one of the two pointers is set, so a null result means that no device texture exists.
IDirect3DBaseTexture9* TextureBuffer_Dx9::GetDeviceTexture() const {
  return m_texture ? static_cast<IDirect3DBaseTexture9*>(m_texture) : m_cubeTexture;
}

IDirect3DSurface9* TextureBuffer_Dx9::GetTopLevelSurface() const {
  if (m_surface) return m_surface->GetDeviceSurface();
  return nullptr;
}

uint32_t TextureBuffer_Dx9::LevelBytes(int level) const { return static_cast<uint32_t>(GetLevelSize(level, -1, m_format)); }

void TextureBuffer_Dx9::CreateDeviceTexture() {
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  const GfxTextureFormatInfo& info = GetGfxTextureFormatInfo(m_format);
  // Returns without a message, so callers check GetDeviceTexture for success.
  if (!device || info.deviceFormat == D3DFMT_UNKNOWN || m_width <= 0 || m_height <= 0) return;
  // Direct3D restores managed textures itself after a device reset. The kinds switched to the
  // default pool below must be released before a reset and made again after it, which
  // ReleaseForReset and RestoreAfterReset do.
  D3DPOOL pool = D3DPOOL_MANAGED;
  DWORD usage = 0;
  uint32_t levels = static_cast<uint32_t>(std::max(m_levelCount, 0));
  switch (m_kind) {
    case TEXKIND_DYNAMIC: pool = D3DPOOL_DEFAULT, usage = D3DUSAGE_DYNAMIC, levels = 1; break;
    case TEXKIND_RENDER_TARGET: pool = D3DPOOL_DEFAULT, usage = D3DUSAGE_RENDERTARGET, levels = 1; break;
    case TEXKIND_STATIC_ONE_LEVEL: levels = 1; break;
    case TEXKIND_DEPTH_STENCIL: pool = D3DPOOL_DEFAULT, usage = D3DUSAGE_DEPTHSTENCIL, levels = 1; break;
    default: break;
  }
  const D3DFORMAT format = static_cast<D3DFORMAT>(info.deviceFormat);
  IDirect3DTexture9* texture = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  const HRESULT result =
      m_dimension == TEXDIM_CUBE
          ? device->CreateCubeTexture(static_cast<uint32_t>(m_width), levels, usage, format, pool, &cube, nullptr)
          : device->CreateTexture(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height), levels, usage, format,
                                  pool, &texture, nullptr);
  // Both results end the program here; any other failure leaves the object without a device
  // texture.
  if (result == D3DERR_OUTOFVIDEOMEMORY || result == D3DERR_INVALIDCALL) OutOfTextureMemory();
  if (FAILED(result)) return;
  BindDeviceTexture(texture, cube);
}

// Takes over the caller's reference without adding one. The old textures must have been dropped
// before, because the two pointers are simply overwritten.
void TextureBuffer_Dx9::BindDeviceTexture(IDirect3DTexture9* texture, IDirect3DCubeTexture9* cube) {
  m_texture = texture;
  m_cubeTexture = cube;
  const IDirect3DBaseTexture9* bound = GetDeviceTexture();
  // Asks the texture for its count, since a request for 0 levels leaves the choice to Direct3D and
  // the lock arrays are sized by this number.
  if (bound) m_levelCount = static_cast<int>(bound->GetLevelCount());
  if ((m_kind == TEXKIND_RENDER_TARGET || m_kind == TEXKIND_DEPTH_STENCIL) && m_texture) {
    IDirect3DSurface9* level = nullptr;
    if (FAILED(m_texture->GetSurfaceLevel(0, &level))) return;
    // An existing wrapper is given the new surface instead of being replaced, so pointers to it
    // stay valid when the texture is made again. GetSurfaceLevel adds a reference, which is given
    // back below.
    if (m_surface)
      m_surface->Rewrap(level, m_width, m_height);
    else
      m_surface = new SurfaceBufferDx9(level, m_kind == TEXKIND_RENDER_TARGET ? 0 : 1);
    level->Release();
  }
}

void TextureBuffer_Dx9::DropDeviceObjects() {
  // The surface belongs to the texture's top level, so its reference goes first. The wrapper
  // object itself stays for the next BindDeviceTexture.
  if (m_surface) m_surface->ReleaseDeviceSurface();
  if (m_texture) m_texture->Release();
  if (m_cubeTexture) m_cubeTexture->Release();
  m_texture = nullptr;
  m_cubeTexture = nullptr;
}

void TextureBuffer_Dx9::ReleaseDeviceTexture() {
  // Clearing m_wanted keeps a later reset from bringing the texture back. ReleaseForReset leaves
  // it set for exactly that purpose.
  m_wanted = 0;
  DropDeviceObjects();
}

void TextureBuffer_Dx9::RecreateDeviceTexture() {
  m_wanted = 1;
  if (!GetDeviceTexture()) CreateDeviceTexture();
}

void TextureBuffer_Dx9::ReleaseForReset() { DropDeviceObjects(); }

void TextureBuffer_Dx9::RestoreAfterReset() {
  // Textures that were released on purpose, or that still exist, are left alone.
  if (m_wanted && !GetDeviceTexture()) CreateDeviceTexture();
}

// Locks every level of every face or none. On success the pointers and pitches are stored by face,
// then level, and stay valid until UnlockLevels. A second lock while one is held is refused, as is
// a texture without a device object or levels.
bool TextureBuffer_Dx9::LockLevels(int mode) {
  if (AreLevelsLocked() || !GetDeviceTexture() || m_levelCount <= 0) return false;
  const int count = m_levelCount * GetFaceCount();
  m_levelData = static_cast<uint8_t**>(AllocateArray(m_allocatorId, sizeof(uint8_t*) * static_cast<size_t>(count)));
  m_levelPitches = static_cast<int*>(AllocateArray(m_allocatorId, sizeof(int) * static_cast<size_t>(count)));
  // Only these two modes lock read-only; any other allows writing.
  const DWORD flags = (mode == GFX_LOCK_READ || mode == GFX_LOCK_KEEP_BUFFER) ? D3DLOCK_READONLY : 0;
  int locked = 0;
  for (int face = 0; face < GetFaceCount() && m_levelData && m_levelPitches; ++face)
    for (int level = 0; level < m_levelCount; ++level) {
      D3DLOCKED_RECT rect;
      const HRESULT result =
          m_texture ? m_texture->LockRect(static_cast<uint32_t>(level), &rect, nullptr, flags)
                    : m_cubeTexture->LockRect(static_cast<D3DCUBEMAP_FACES>(face), static_cast<uint32_t>(level), &rect,
                                              nullptr, flags);
      if (FAILED(result)) break;
      m_levelData[level + face * m_levelCount] = static_cast<uint8_t*>(rect.pBits);
      m_levelPitches[level + face * m_levelCount] = rect.Pitch;
      ++locked;
    }
  m_flags |= 2;
  // If an array could not be allocated the loop never ran and locked is 0. As count is at least 1
  // here, that case takes the same way out as a refused lock.
  if (locked == count) return true;
  // Undo the locks taken, in level storage order.
  for (int index = 0; index < locked; ++index) {
    const int face = index / m_levelCount, level = index % m_levelCount;
    if (m_texture)
      m_texture->UnlockRect(static_cast<uint32_t>(level));
    else
      m_cubeTexture->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), static_cast<uint32_t>(level));
  }
  m_flags &= ~2u;
  if (m_levelData) FreeMem(m_levelData);
  if (m_levelPitches) FreeMem(m_levelPitches);
  m_levelData = nullptr;
  m_levelPitches = nullptr;
  return false;
}

void TextureBuffer_Dx9::UnlockLevels() {
  // Makes a second call harmless: EndGfxData calls this whether or not the lock succeeded.
  if (!AreLevelsLocked()) return;
  for (int face = GetFaceCount() - 1; face >= 0; --face)
    for (int level = m_levelCount - 1; level >= 0; --level) {
      if (m_texture)
        m_texture->UnlockRect(static_cast<uint32_t>(level));
      else if (m_cubeTexture)
        m_cubeTexture->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), static_cast<uint32_t>(level));
    }
  FreeMem(m_levelData);
  FreeMem(m_levelPitches);
  m_levelData = nullptr;
  m_levelPitches = nullptr;
  m_flags &= ~2u;
}

// Level data in derived files and locks are tight: each level is exactly
// GetLevelSize(level, -1) bytes. (A lock's pitch counts a row of 4x4 blocks
// for "ATI2N", whose table entry has 1x1 blocks, so it cannot serve as the
// minimum row size there.)
void TextureBuffer_Dx9::ReadGfxData(StreamBuffer* stream, TextureGfxDataRecord* record) {
  // The total is needed up front so that a texture that takes no data can still move the stream to
  // the start of the next one.
  int64_t total = 0;
  for (int level = 0; level < m_levelCount; ++level) total += static_cast<int64_t>(LevelBytes(level)) * GetFaceCount();
  if (!record || !record->createdDeviceTexture || !AreLevelsLocked()) {
    // Read past the data: streams that inflate cannot be positioned.
    uint8_t scratch[4096];
    while (total > 0) {
      // 10000 bytes are skipped as 4096, 4096 and 1808. A short read ends the loop, since the
      // stream has nothing more to give.
      const int32_t chunk = static_cast<int32_t>(total < int64_t(sizeof(scratch)) ? total : int64_t(sizeof(scratch)));
      if (stream->Read(scratch, chunk) != chunk) return;
      total -= chunk;
    }
    return;
  }
  for (int level = 0; level < m_levelCount; ++level)
    for (int face = 0; face < GetFaceCount(); ++face) {
      const int bytes = static_cast<int>(LevelBytes(level));
      // Stops at the first short read and leaves the remaining levels unwritten. The lock stays in
      // place for EndGfxData to undo.
      if (stream->Read(m_levelData[level + face * m_levelCount], bytes) != bytes) return;
    }
}

// The caller passes the record to ReadGfxData and then to EndGfxData, which deletes it. Only the
// call that creates and locks the device texture marks the record; for a texture already on the
// device ReadGfxData skips the data and the contents stay as they are.
TextureGfxDataRecord* TextureBuffer_Dx9::BeginGfxData() {
  TextureGfxDataRecord* record = new TextureGfxDataRecord();
  record->createdDeviceTexture = false;
  if (!GetDeviceTexture()) {
    CreateDeviceTexture();
    if (GetDeviceTexture() && LockLevels(1)) record->createdDeviceTexture = true;
    m_gfxDataReferences = 1;
  } else {
    // Counts one more user of the same device texture; each needs its own ReleaseGfxData.
    ++m_gfxDataReferences;
    LockLevels(GFX_LOCK_READ);
  }
  return record;
}

void TextureBuffer_Dx9::EndGfxData(TextureGfxDataRecord* record, GfxDataBlockList* list) {
  // Unlocks first, since PreLoad is to move finished data to video memory.
  UnlockLevels();
  if (IDirect3DBaseTexture9* texture = GetDeviceTexture()) texture->PreLoad();
  // Without a block list the texture is marked to come back after a device reset.
  if (!list) m_wanted = 1;
  delete record;
}

void TextureBuffer_Dx9::ReleaseGfxData() {
  if (m_gfxDataReferences <= 0) return;
  // Compares the count before the decrement: from 2 it drops to 1 and the texture stays, from 1 it
  // drops to 0 and the texture goes. Further calls do nothing.
  if (m_gfxDataReferences-- == 1) ReleaseDeviceTexture();
}

// --- Textures from images -------------------------------------------------------------

namespace {

// Packs the bytes A, R, G, B with A on top: 255, 16, 32, 48 give 0xFF102030. In little-endian
// memory that lies as B, G, R, A, the order in which CopyLevelToImage reads it back.
uint32_t DeviceWord(const uint8_t* argb) {
  return static_cast<uint32_t>(argb[0]) << 24 | static_cast<uint32_t>(argb[1]) << 16 |
         static_cast<uint32_t>(argb[2]) << 8 | argb[3];
}

// Copies one image into a locked level of 32-bit words or 16-bit elements.
void CopyImage(const Image& image, uint8_t* bits, int pitch, bool sixteenBit) {
  for (int y = 0; y < image.GetHeight(); ++y) {
    // Steps by the pitch, because a locked row can be longer than the image's width.
    uint8_t* row = bits + static_cast<int64_t>(y) * pitch;
    for (int x = 0; x < image.GetWidth(); ++x) {
      if (sixteenBit) {
        const uint16_t* second = image.GetSecondStorage();
        // A 16-bit level without second storage is filled with zeros, while a 32-bit image without
        // pixels leaves the level untouched.
        const uint16_t value = second ? second[static_cast<int64_t>(y) * image.GetWidth() + x] : 0;
        memcpy(row + 2 * x, &value, 2);
      } else if (image.GetPixels()) {
        const uint32_t word = DeviceWord(image.GetPixel(x, y));
        memcpy(row + 4 * x, &word, 4);
      }
    }
  }
}

}  // namespace

TextureBuffer_Dx9::TextureBuffer_Dx9(int allocatorId, const MutableTextureBuffer& image, const TextureDescriptor& d)
    : TextureBuffer(allocatorId, 0, 0, kGfxTextureFormatUnset, TEXKIND_STATIC, d.dimension) {
  // A first level the image does not have falls back to level 0.
  const int first = d.firstLevel < image.GetLevelCount() ? d.firstLevel : 0;
  const Image* top = image.GetLevel(first);
  const bool usable = top && UploadImage(image, first, d.slotKind);
  // Both sides must be multiples of 4, the block size of the compressed formats, even if no
  // compression is asked for: a 64 x 30 image ends up with the default texture.
  if (usable && GetDeviceTexture() && m_width % 4 == 0 && m_height % 4 == 0) {
    // A failed compression is only logged; the uncompressed upload stays in use.
    if (d.compress && !Compress(d.slotKind))
      FormLogLine("[TextureBuffer] Could not compress texture '%s'\n", image.GetName().CStr());
    // Alpha follows the final format, not the image: slot kind 0 compressed to DXT1 counts as
    // having none.
    SetHasAlpha(GetGfxTextureFormatInfo(m_format).hasAlpha != 0);
    m_wanted = 1;
    return;
  }
  UseMissingTexture(image.GetName().CStr());
}

bool TextureBuffer_Dx9::UploadImage(const MutableTextureBuffer& image, int first, int slotKind) {
  const bool sixteenBit = slotKind == 9;
  const D3DFORMAT deviceFormat = sixteenBit ? D3DFMT_L16 : D3DFMT_A8R8G8B8;
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  if (!device) return false;
  if (m_dimension != TEXDIM_CUBE) {
    m_format = sixteenBit ? GFX_TEXFMT_L16 : GFX_TEXFMT_ARGB8;
    image.GetLevelSize(first, &m_width, &m_height);
    m_levelCount = image.GetLevelCount() - first;
    // Checks every level before anything is created, as the copy loop below uses them without a
    // test.
    for (int level = 0; level < m_levelCount; ++level)
      if (!image.GetLevel(first + level)) return false;
    if (m_width <= 0 || m_height <= 0) return false;
    IDirect3DTexture9* texture = nullptr;
    HRESULT result = device->CreateTexture(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height),
                                           static_cast<uint32_t>(m_levelCount), 0, deviceFormat, D3DPOOL_MANAGED,
                                           &texture, nullptr);
    if (result == D3DERR_OUTOFVIDEOMEMORY) OutOfTextureMemory();
    if (FAILED(result)) return false;
    // Binding before the copy gives the object the reference, so that UseMissingTexture can
    // release the texture if a lock fails below.
    BindDeviceTexture(texture, nullptr);
    for (int level = 0; level < m_levelCount; ++level) {
      D3DLOCKED_RECT rect;
      if (FAILED(texture->LockRect(static_cast<uint32_t>(level), &rect, nullptr, 0))) return false;
      CopyImage(*image.GetLevel(first + level), static_cast<uint8_t*>(rect.pBits), rect.Pitch, sixteenBit);
      texture->UnlockRect(static_cast<uint32_t>(level));
    }
    return true;
  }
  // A horizontal cross of 4 x 3 squares, one per face.
  m_format = sixteenBit ? GFX_TEXFMT_L16 : GFX_TEXFMT_XRGB8;
  // The image is const, so the split works on a copy of the level.
  MutableTextureBuffer level0(new Image(*image.GetLevel(first)));
  vec<MutableTextureBuffer*> faces;
  SplitCubeCross(level0, faces);
  // A face is a quarter of the cross's width and so has two levels fewer: a cross 1024 wide with
  // 11 levels gives faces of 256 with 9. Small crosses still get one level.
  const int levels = image.GetLevelCount() - first - 2;
  m_levelCount = levels >= 1 ? levels : 1;
  bool ok = faces.Count() == 6 && faces[0]->GetLevel(0) && faces[0]->GetLevel(0)->GetWidth() > 0;
  if (ok) {
    m_width = m_height = faces[0]->GetLevel(0)->GetWidth();
    // Only the top level of the cross is split, so each face builds its own smaller levels from
    // its own pixels.
    for (MutableTextureBuffer* face : faces)
      if (m_levelCount > 1) face->CalculateMipMaps(0);
    IDirect3DCubeTexture9* cube = nullptr;
    const HRESULT result = device->CreateCubeTexture(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_levelCount),
                                                     0, deviceFormat, D3DPOOL_MANAGED, &cube, nullptr);
    if (result == D3DERR_OUTOFVIDEOMEMORY) OutOfTextureMemory();
    ok = SUCCEEDED(result);
    if (ok) BindDeviceTexture(nullptr, cube);
    for (int face = 0; face < 6 && ok; ++face)
      for (int level = 0; level < m_levelCount && ok; ++level) {
        const Image* source = faces[face]->GetLevel(level);
        D3DLOCKED_RECT rect;
        ok = source && SUCCEEDED(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), static_cast<uint32_t>(level), &rect,
                                                nullptr, 0));
        if (!ok) break;
        CopyImage(*source, static_cast<uint8_t*>(rect.pBits), rect.Pitch, sixteenBit);
        cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), static_cast<uint32_t>(level));
      }
  }
  // Reached after success and failure alike, so the six face images are always freed.
  for (MutableTextureBuffer* face : faces) delete face;
  return ok;
}

bool TextureBuffer_Dx9::Compress(int slotKind) {
  const int format = GetSlotTextureFormat(PLATFORM_PC, slotKind, true);
  const GfxTextureFormatInfo& info = GetGfxTextureFormatInfo(format);
  // Slot kind 9 is such a case: L16 and L16_LIN have the same device format, so only the stored
  // format number changes.
  if (info.deviceFormat == GetGfxTextureFormatInfo(m_format).deviceFormat) {
    m_format = format;  // the same device layout: nothing to convert
    return true;
  }
  int levels = m_levelCount;
  if (format == GFX_TEXFMT_ATI2N && m_dimension != TEXDIM_CUBE) {
    int log2 = 0;
    while ((1 << log2) < std::min(m_width, m_height)) ++log2;
    // Ends the chain where the shorter side is down to one 4 x 4 block: 256 x 64 gives log2 = 6
    // and 5 levels, with shorter sides 64, 32, 16, 8 and 4.
    levels = std::max(1, log2 - 1);
  }
  IDirect3DDevice9* device = GfxDx9::GetCurrentDevice();
  IDirect3DTexture9* texture = nullptr;
  IDirect3DCubeTexture9* cube = nullptr;
  const D3DFORMAT deviceFormat = static_cast<D3DFORMAT>(info.deviceFormat);
  const HRESULT result =
      m_cubeTexture ? device->CreateCubeTexture(static_cast<uint32_t>(m_width), static_cast<uint32_t>(levels), 0,
                                                deviceFormat, D3DPOOL_MANAGED, &cube, nullptr)
                    : device->CreateTexture(static_cast<uint32_t>(m_width), static_cast<uint32_t>(m_height),
                                            static_cast<uint32_t>(levels), 0, deviceFormat, D3DPOOL_MANAGED, &texture,
                                            nullptr);
  if (result == D3DERR_OUTOFVIDEOMEMORY) OutOfTextureMemory();
  if (FAILED(result)) return false;
  bool ok = true;
  for (int face = 0; face < GetFaceCount() && ok; ++face)
    for (int level = 0; level < levels && ok; ++level) {
      IDirect3DSurface9* from = nullptr;
      IDirect3DSurface9* to = nullptr;
      if (cube) {
        m_cubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), static_cast<uint32_t>(level), &from);
        cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), static_cast<uint32_t>(level), &to);
      } else {
        m_texture->GetSurfaceLevel(static_cast<uint32_t>(level), &from);
        texture->GetSurfaceLevel(static_cast<uint32_t>(level), &to);
      }
      // Both surfaces were handed out with an added reference, so each is released whether or not
      // the conversion worked.
      ok = from && to && ConvertSurface(from, to, format);
      if (from) from->Release();
      if (to) to->Release();
    }
  // The old texture is still bound at this point, so after a failure the object goes on with its
  // uncompressed data.
  if (!ok) {
    if (texture) texture->Release();
    if (cube) cube->Release();
    return false;
  }
  // The old texture can go only now, because every level was read from it. Binding then takes the
  // level count from the new one.
  DropDeviceObjects();
  m_format = format;
  BindDeviceTexture(texture, cube);
  return true;
}

void TextureBuffer_Dx9::UseMissingTexture(const char* name) {
  FormWarning("TextureBuffer_Dx9", "Failed to load texture '%s'. Using missing texture instead\n", name ? name : "");
  // Drops whatever a failed upload left bound, before the pointer is replaced.
  DropDeviceObjects();
  Gfx* gfx = Gfx::GetInstance();
  TextureBuffer* missing = gfx ? gfx->GetDefaultTexture(0) : nullptr;
  m_dimension = TEXDIM_2D;
  // Without a default texture, or when this object is that texture, it stays without a device
  // texture.
  if (!missing || missing == this) return;
  IDirect3DTexture9* shared = static_cast<TextureBuffer_Dx9*>(missing)->GetTexture2D();
  // The device texture is now shared by two objects that each release it once, so this one needs
  // its own reference.
  if (shared) shared->AddRef();
  m_texture = shared;
  m_width = missing->GetWidth();
  m_height = missing->GetHeight();
  m_format = missing->GetFormat();
  m_kind = missing->GetKind();
  SetHasAlpha(missing->HasAlpha());
  m_levelCount = missing->GetLevelCount();
}

// DXT1 and DXT5 go through D3DX. The L8 formats and ATI2N are converted by hand from an A8R8G8B8
// source; any other pairing is refused before a surface is locked.
bool ConvertSurface(IDirect3DSurface9* source, IDirect3DSurface9* destination, int format) {
  if (format == GFX_TEXFMT_DXT1 || format == GFX_TEXFMT_DXT5)
    return SUCCEEDED(D3DXLoadSurfaceFromSurface(destination, nullptr, nullptr, source, nullptr, nullptr, D3DX_DEFAULT, 0));
  if (source->GetFormat() != D3DFMT_A8R8G8B8) return false;
  if (format != GFX_TEXFMT_L8 && format != GFX_TEXFMT_L8_LIN && format != GFX_TEXFMT_ATI2N) return false;
  D3DLOCKED_RECT from, to;
  if (FAILED(source->LockRect(&from, nullptr, D3DLOCK_READONLY))) return false;
  if (FAILED(destination->LockRect(&to, nullptr, 0))) {
    source->UnlockRect();
    return false;
  }
  bool ok = true;
  const uint32_t w = source->GetWidth(), h = source->GetHeight();
  if (format == GFX_TEXFMT_ATI2N) {
    // ATI2N is stored in rows of 4 x 4 blocks, so its size is the pitch times the block rows: a
    // height of 30 gives 33 / 4 = 8 rows.
    const uint32_t rows = (h + 3) / 4;
    TextureDesc in = {kTextureDescSize, w, h, static_cast<uint32_t>(from.Pitch), TEXFMT_ARGB8,
                      static_cast<uint32_t>(from.Pitch) * h, from.pBits};
    TextureDesc out = {kTextureDescSize, w, h, static_cast<uint32_t>(to.Pitch), TEXFMT_ATI2,
                       static_cast<uint32_t>(to.Pitch) * rows, to.pBits};
    ok = ConvertTexture(&in, &out, nullptr, nullptr, 0, 0) == CONVERT_OK;
  } else {
    // Keeps the red channel only: it is byte 2 of a pixel in memory, so 0xFF102030 gives 0x10.
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        static_cast<uint8_t*>(to.pBits)[y * static_cast<uint32_t>(to.Pitch) + x] =
            static_cast<uint8_t*>(from.pBits)[y * static_cast<uint32_t>(from.Pitch) + 4 * x + 2];
  }
  source->UnlockRect();
  // The unlock stands on the left so that it also runs after a failed conversion.
  return SUCCEEDED(destination->UnlockRect()) && ok;
}

// --- Console data of the X360 kind ------------------------------------------------------

namespace {

bool IsSixteenBit(int format) { return format == GFX_TEXFMT_L16 || format == GFX_TEXFMT_L16_LIN; }

// One locked level of the texture as ARGB bytes into image at (x0, y0).
bool CopyLevelToImage(const uint8_t* bits, int pitch, int format, int w, int h, Image& image, int x0, int y0) {
  // Holds the decoded pixels, to which bits is redirected for compressed formats, so it must live
  // until the copy loop is done.
  std::vector<uint8_t> decoded;
  int words = pitch;
  if (format == GFX_TEXFMT_DXT1 || format == GFX_TEXFMT_DXT5 || format == GFX_TEXFMT_DXT3 || format == GFX_TEXFMT_ATI2N) {
    static const int kCodecs[] = {TEXFMT_DXT1, TEXFMT_DXT3, TEXFMT_DXT5, TEXFMT_ATI2};
    const int codec = kCodecs[format == GFX_TEXFMT_DXT1 ? 0 : format == GFX_TEXFMT_DXT3 ? 1 : format == GFX_TEXFMT_DXT5 ? 2 : 3];
    const uint32_t blockBytes = format == GFX_TEXFMT_DXT1 ? 8 : 16;
    decoded.resize(static_cast<size_t>(w) * h * 4);
    // The size comes from the blocks, rounded up: 64 x 64 in DXT1 is 16 * 16 blocks of 8 bytes,
    // 2048 in all. The other three formats have 16-byte blocks.
    TextureDesc from = {kTextureDescSize, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, codec,
                        static_cast<uint32_t>((w + 3) / 4 * ((h + 3) / 4)) * blockBytes, const_cast<uint8_t*>(bits)};
    TextureDesc to = {kTextureDescSize, static_cast<uint32_t>(w), static_cast<uint32_t>(h), 0, TEXFMT_ARGB8,
                      static_cast<uint32_t>(decoded.size()), decoded.data()};
    if (ConvertTexture(&from, &to, nullptr, nullptr, 0, 0) != CONVERT_OK) return false;
    bits = decoded.data();
    words = w * 4;
  } else if (format != GFX_TEXFMT_ARGB8 && format != GFX_TEXFMT_ARGB8_LIN && format != GFX_TEXFMT_XRGB8 &&
             format != GFX_TEXFMT_L8 && format != GFX_TEXFMT_L8_LIN) {
    return false;
  }
  const bool grey = format == GFX_TEXFMT_L8 || format == GFX_TEXFMT_L8_LIN;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The bytes of a pixel lie as B, G, R, A. Grey formats have one byte, which goes into all
      // four channels; XRGB8 has no alpha of its own and gets 255.
      const uint8_t* p = bits + static_cast<int64_t>(y) * words + (grey ? x : 4 * x);
      if (grey)
        image.SetPixel(x0 + x, y0 + y, p[0], p[0], p[0], p[0]);
      else
        image.SetPixel(x0 + x, y0 + y, format == GFX_TEXFMT_XRGB8 ? 255 : p[3], p[2], p[1], p[0]);
    }
  return true;
}

// Unlike CopyImage it reads 32-bit pixels without asking whether the image has any. The words are
// written in the machine's own byte order; BuildConsoleTextureData swaps them once all levels are
// filled.
void UploadToConsole(const Image& image, uint8_t* bits, int pitch, bool sixteenBit) {
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      uint8_t* row = bits + static_cast<int64_t>(y) * pitch;
      if (sixteenBit) {
        const uint16_t value = image.GetSecondStorage() ? image.GetSecondStorage()[y * image.GetWidth() + x] : 0;
        memcpy(row + 2 * x, &value, 2);
      } else {
        const uint32_t word = DeviceWord(image.GetPixel(x, y));
        memcpy(row + 4 * x, &word, 4);
      }
    }
}

}  // namespace

// Prefers the derived source file, because the texture in memory may already have lost detail to
// compression. A source or derived file that cannot be found or loaded leads to
// GenerateConsoleTextureFromTexture instead.
bool TextureBuffer::GenerateConsoleTexture(int slotKind, const char* sourcePath, bool compressed) {
  const Str derived = GetDerivedTextureFileName(sourcePath ? sourcePath : "", slotKind);
  if (!sourcePath || !sourcePath[0] || !FileExists(sourcePath) || derived.IsEmpty() || !FileExists(derived.CStr())) {
    FormWarning("XboxTextureBufferOrgFileMissing",
                "Failed to generate derived X360 texture buffer from original file (%s) - generating texture from "
                "in-memory texture!",
                sourcePath ? sourcePath : "");
    return GenerateConsoleTextureFromTexture(slotKind, compressed);
  }
  MutableTextureBuffer image;
  const bool mergeAlpha = slotKind != 3 && slotKind != 5 && slotKind != 8;
  if (!image.Load(derived.CStr(), !mergeAlpha, mergeAlpha)) return GenerateConsoleTextureFromTexture(slotKind, compressed);
  if (m_dimension == TEXDIM_CUBE)
    image.SetSize(4 * m_width, 4 * m_height);
  else
    image.SetSize(m_width, m_height);
  int slot = slotKind;
  // An alpha file next to the source turns slot kind 0 into 1, so that the console format has room
  // for alpha.
  if (slot == 0 && FileExists(GetDerivedTextureFileName(sourcePath, 1).CStr())) slot = 1;
  return BuildConsoleTextureData(image, slot, compressed);
}

// Copies the top level of the locked texture into one image, with a cube's faces laid out as a 4 x
// 3 cross, and hands it to BuildConsoleTextureData. Smaller levels are not copied; they are
// calculated again there.
bool TextureBuffer::GenerateConsoleTextureFromTexture(int slotKind, bool compressed) {
  if (GetGfxTextureFormatInfo(m_format).compressed)
    FormWarning("TextureBuffer",
                "Generating X360 derived texture buffer from a compressed texture. This will result in texture buffer "
                "with data loss on the X360.");
  if (!LockLevels(GFX_LOCK_READ)) return false;
  const bool cube = m_dimension == TEXDIM_CUBE;
  const bool sixteenBit = IsSixteenBit(m_format);
  const int w = cube ? 4 * m_width : m_width, h = cube ? 3 * m_height : m_height;
  Image* image = new Image(w, h, sixteenBit ? 16 : 32);
  bool ok = true;
  // Column and row of each face in the cross, in face order. With a side of 64, face 0 at {2, 1}
  // starts at x = 128, y = 64.
  static const int kCells[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
  for (int face = 0; face < GetFaceCount() && ok; ++face) {
    const int x0 = cube ? kCells[face][0] * m_width : 0, y0 = cube ? kCells[face][1] * m_height : 0;
    const uint8_t* bits = m_levelData[face * m_levelCount];
    const int pitch = m_levelPitches[face * m_levelCount];
    if (sixteenBit) {
      for (int y = 0; y < m_height; ++y)
        memcpy(image->GetSecondStorage() + static_cast<int64_t>(y0 + y) * w + x0, bits + static_cast<int64_t>(y) * pitch,
               static_cast<size_t>(m_width) * 2);
    } else {
      ok = CopyLevelToImage(bits, pitch, m_format, m_width, m_height, *image, x0, y0);
    }
  }
  UnlockLevels();
  MutableTextureBuffer buffer(image);
  // 16-bit data always goes out as slot kind 9, whatever slot the caller named, since the 32-bit
  // path cannot read it.
  return ok && BuildConsoleTextureData(buffer, sixteenBit ? 9 : slotKind, compressed);
}

// Fills an uncompressed X360 texture from the image, swaps its byte order and converts it to the
// slot's console format. The written sizes are then taken from the result, and a cube is tiled
// into one block owned by m_consoleData.
bool TextureBuffer::BuildConsoleTextureData(MutableTextureBuffer& image, int slotKind, bool compressed) {
  const bool cube = m_dimension == TEXDIM_CUBE;
  // A cross is no power of two: a cube's faces get their chains instead.
  const bool chains = slotKind != 9 && m_levelCount > 1;
  if (chains && !cube) image.CalculateMipMaps(0);
  const bool sixteenBit = slotKind == 9;
  const int slot = (slotKind == 0 && HasAlpha()) ? 1 : slotKind;
  const uint32_t format = static_cast<uint32_t>(GetSlotTextureFormat(PLATFORM_X360, slot, compressed));
  // Rows 14 and 1 of kFormats, L16 and ARGB8, to match the 2-byte and 4-byte elements that
  // UploadToConsole writes.
  const uint32_t sourceFormat = sixteenBit ? 14 : 1;
  vec<MutableTextureBuffer*> faces;
  X360Texture* texture = nullptr;
  if (cube) {
    SplitCubeCross(image, faces);
    if (faces.Count() != 6) return false;
    for (MutableTextureBuffer* face : faces)
      if (chains) face->CalculateMipMaps(0);
    texture = WrappedCreateCubeTexture(static_cast<uint32_t>(faces[0]->GetLevel(0)->GetWidth()),
                                       static_cast<uint32_t>(faces[0]->GetLevelCount()), sourceFormat);
  } else if (image.GetLevel(0)) {
    texture = WrappedCreateTexture(static_cast<uint32_t>(image.GetLevel(0)->GetWidth()),
                                   static_cast<uint32_t>(image.GetLevel(0)->GetHeight()),
                                   static_cast<uint32_t>(image.GetLevelCount()), sourceFormat);
  }
  bool ok = texture != nullptr;
  // Takes the count from the texture that was made, and every later loop runs to this number
  // rather than to the image's own count.
  const uint32_t levels = ok ? WrappedGetLevelCount(texture, cube) : 0;
  for (int face = 0; ok && face < (cube ? 6 : 1); ++face)
    for (uint32_t level = 0; ok && level < levels; ++level) {
      const Image* source = cube ? faces[face]->GetLevel(static_cast<int>(level)) : image.GetLevel(static_cast<int>(level));
      void* bits;
      int32_t pitch;
      // The cube lock serves 2D textures as well, with face 0.
      ok = source && WrappedLockCubeRect(texture, static_cast<uint32_t>(face), level, &bits, &pitch);
      if (ok) UploadToConsole(*source, static_cast<uint8_t*>(bits), pitch, sixteenBit);
      if (ok) WrappedUnlockCubeRect(texture, static_cast<uint32_t>(face), level);
    }
  for (MutableTextureBuffer* face : faces) delete face;
  X360Texture* console = nullptr;
  if (ok) {
    // Must come after the last upload and before the compression, so that every level is swapped
    // exactly once.
    WrappedSwapEndianess(texture, cube ? 6 : 1, levels);
    console = WrappedCompressSurface(texture, format, cube);
    ok = console != nullptr;
  }
  // The uncompressed texture is finished with here, whether or not the compression produced a
  // result.
  if (texture) WrappedReleaseTexture(texture, cube);
  if (!ok) return false;
  X360LevelDesc top;
  WrappedGetLevelDesc(console, 0, &top);
  m_writtenWidth = static_cast<int>(top.width);
  m_writtenHeight = static_cast<int>(top.height);
  m_writtenLevelCount = static_cast<int>(levels);
  // An earlier block is dropped first and the size stays 0 until a new one is complete, so after a
  // failure no header can announce data that is not there.
  if (m_consoleData) FreeMem(m_consoleData);
  m_consoleData = nullptr;
  m_consoleDataSize = 0;
  if (cube) {
    uint32_t base, mip;
    // The block has two parts: base bytes for level 0 of all faces, then mip bytes for the smaller
    // levels. Their sizes come from the header function for the final format.
    WrappedXGSetCubeTextureHeaderEx(top.width, levels == 1, format, &base, &mip);
    m_consoleData = static_cast<uint8_t*>(AllocateArray(m_allocatorId, base + mip));
    ok = m_consoleData != nullptr;
    // Tiling need not touch every byte, so the gaps are given a fixed value and equal textures
    // produce equal files.
    if (ok) memset(m_consoleData, 0, base + mip);
    for (uint32_t face = 0; ok && face < 6; ++face)
      for (uint32_t level = 0; ok && level < levels; ++level) {
        void* bits;
        int32_t pitch;
        X360LevelDesc desc;
        // Level 0 is tiled into the start of the block, every other level into the part after
        // base. The offset for the face and level is counted within that part.
        ok = WrappedLockCubeRect(console, face, level, &bits, &pitch) && WrappedGetLevelDesc(console, level, &desc) &&
             WrappedXGTileTextureLevel(base, mip, level, desc.width, desc.height, format,
                                       m_consoleData + (level == 0 ? 0 : base),
                                       WrappedXGGetMipLevelOffset(console, face, level), bits, pitch);
        WrappedUnlockCubeRect(console, face, level);
      }
    if (ok) m_consoleDataSize = base + mip;
  }
  WrappedReleaseTexture(console, cube);
  return ok;
}
