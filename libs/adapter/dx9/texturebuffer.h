#pragma once
// Textures of the graphics device: 2D or cube, made from a CPU image, from
// a size and format, or from derived data. The format and slot-kind tables
// below are shared by every platform kind's derived data.
#include <cstdint>

#include "libs/adapter/dx9/gfxbuffers.h"
#include "libs/toolbox/str.h"

class MutableTextureBuffer;
class NativeStreamWriter;
class StreamBuffer;

// GfxTextureFormat 0-17; 18 marks a texture built from an image whose
// format is not chosen yet.
const int kGfxTextureFormatCount = 18;
const int kGfxTextureFormatUnset = 18;
enum {
  GFX_TEXFMT_XRGB8 = 0, GFX_TEXFMT_ARGB8 = 1, GFX_TEXFMT_ARGB8_LIN = 2, GFX_TEXFMT_L8 = 3, GFX_TEXFMT_L8_LIN = 4,
  GFX_TEXFMT_DXT1 = 5, GFX_TEXFMT_DXT3 = 6, GFX_TEXFMT_DXT5 = 7, GFX_TEXFMT_DXT3A = 8, GFX_TEXFMT_ATI2N = 9,
  GFX_TEXFMT_DXN = 10, GFX_TEXFMT_R32F = 11, GFX_TEXFMT_R32F_LIN = 12, GFX_TEXFMT_ARGB16F_LIN = 13,
  GFX_TEXFMT_L16 = 14, GFX_TEXFMT_L16_LIN = 15, GFX_TEXFMT_D24S8 = 16, GFX_TEXFMT_QWVU = 17
};

struct GfxTextureFormatInfo {
  const char* name;
  uint32_t deviceFormat;  // D3DFMT_UNKNOWN when the device has none
  uint8_t redBits, greenBits, blueBits, alphaBits;
  uint8_t bitsPerPixel;
  uint8_t blockWidth, blockHeight;
  uint8_t hasAlpha, compressed, linear;
};
// The record of a format; format 0's for a value outside 0-17.
const GfxTextureFormatInfo& GetGfxTextureFormatInfo(int format);

// Texture slot kinds 0-9: the format per platform kind (0 for MaxPlugin and
// unknown kinds or slot kinds) and the derived source file suffix.
int GetSlotTextureFormat(int platformKind, int slotKind, bool compressed);
// "." "_a." "_n." ...; null for slot kind 9 and above.
const char* GetSlotFileSuffix(int slotKind);
// Directory + base name + the slot kind's suffix + extension; empty for
// slot kind 9 or above.
Str GetDerivedTextureFileName(const char* path, int slotKind);

// Texture kinds and dimensions.
enum { TEXKIND_STATIC = 0, TEXKIND_STATIC1 = 1, TEXKIND_DYNAMIC = 2, TEXKIND_RENDER_TARGET = 3,
       TEXKIND_STATIC_ONE_LEVEL = 4, TEXKIND_DEPTH_STENCIL = 5 };
enum { TEXDIM_2D = 1, TEXDIM_CUBE = 2 };

// How an image becomes a texture.
struct TextureDescriptor {
  int slotKind;
  bool compress;
  int firstLevel;
  int dimension;
};

// What BeginGfxData hands the asset code until EndGfxData.
struct TextureGfxDataRecord {
  bool createdDeviceTexture;
};

class TextureBuffer {
public:
  static constexpr int kMemoryCategory = 14;
  // Message shown before the process ends when texture memory runs out.
  static const char* const kOutOfMemoryText;

  TextureBuffer(int allocatorId, int width, int height, int format, int kind, int dimension);
  virtual ~TextureBuffer();

  // Derived data: the header (WriteHeader), then the levels (PC, Editor),
  // the console block (X360) or nothing (PS3).
  virtual bool WriteDerived(NativeStreamWriter& writer, int target, int slotKind, const char* sourcePath,
                            bool compressed);
  virtual bool WriteFormat(NativeStreamWriter& writer, int slotKind, bool compressed);
  // The same, split over two writers: the header to header, the levels (PC,
  // Editor) or the console block (X360) to data (PS3: nothing). The target
  // is the header writer's platform kind. A null data writer writes the
  // header only.
  bool WriteDerivedSplit(NativeStreamWriter& header, NativeStreamWriter* data, int slotKind, const char* sourcePath,
                         bool compressed);
  // Bytes of pixel data ReadGfxData reads from the stream: every level and
  // face.
  int64_t GetGfxDataSize() const;
  // On the streaming thread: fills the levels BeginGfxData locked, or skips
  // their bytes when it did not create the device texture.
  virtual void ReadGfxData(StreamBuffer* stream, TextureGfxDataRecord* record) = 0;
  virtual TextureGfxDataRecord* BeginGfxData() = 0;
  virtual void EndGfxData(TextureGfxDataRecord* record, GfxDataBlockList* list) = 0;
  virtual void ReleaseGfxData() = 0;
  virtual void MarkWanted() = 0;
  // Locks every level and face (modes 2 and 3 read only); false when a level
  // could not be locked (nothing stays locked then).
  virtual bool LockLevels(int mode) = 0;
  virtual void UnlockLevels() = 0;
  virtual void SetSize(int width, int height);
  virtual int GetObjectSize() const { return static_cast<int>(sizeof(*this)); }
  virtual int GetMemorySize(int kind, int slotKind, bool compressed) const;
  virtual int GetPS3MemorySize(int kind, int slotKind, bool compressed) const;
  virtual void ReleaseDeviceTexture() = 0;
  virtual void RecreateDeviceTexture() = 0;
  // Around a device reset: default-pool textures drop their device texture
  // and get it back afterwards only when wanted.
  virtual void ReleaseForReset() = 0;
  virtual void RestoreAfterReset() = 0;
  virtual IDirect3DBaseTexture9* GetDeviceTexture() const = 0;
  // The device surface of level 0 of a 2D texture (the render target of a
  // render texture); null otherwise.
  virtual IDirect3DSurface9* GetTopLevelSurface() const = 0;

  bool WriteHeader(NativeStreamWriter& writer, int slotKind, bool compressed);
  // The console data of the X360 kind, from the derived source file of the
  // slot kind beside sourcePath or, without one, from the texture itself;
  // sets the written size and level count. False when neither can be used.
  bool GenerateConsoleTexture(int slotKind, const char* sourcePath, bool compressed);
  const uint8_t* GetConsoleData() const { return m_consoleData; }
  int GetWrittenWidth() const { return m_writtenWidth; }
  int GetWrittenHeight() const { return m_writtenHeight; }
  int GetWrittenLevelCount() const { return m_writtenLevelCount; }
  // Bytes of a level: rows of whole blocks, each at least pitch bytes (-1: no minimum).
  static int GetLevelSize(int width, int height, int level, int pitch, int format);
  int GetLevelSize(int level, int pitch, int format) const { return GetLevelSize(m_width, m_height, level, pitch, format); }
  int GetTotalSize(int format) const;
  int GetFaceCount() const { return m_dimension == TEXDIM_CUBE ? 6 : 1; }

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetFormat() const { return m_format; }
  int GetKind() const { return m_kind; }
  int GetDimension() const { return m_dimension; }
  int GetLevelCount() const { return m_levelCount; }
  void SetLevelCount(int count) { m_levelCount = count; }
  bool HasAlpha() const { return (m_flags & 1) != 0; }
  void SetHasAlpha(bool on) { m_flags = on ? (m_flags | 1) : (m_flags & ~1u); }
  bool AreLevelsLocked() const { return (m_flags & 2) != 0; }
  uint32_t GetConsoleDataSize() const { return m_consoleDataSize; }
  void SetConsoleDataSize(uint32_t size) { m_consoleDataSize = size; }
  bool IsRenderTargetKind() const { return m_kind == TEXKIND_RENDER_TARGET; }
  uint8_t* GetLevelData(int index) const { return m_levelData ? m_levelData[index] : nullptr; }
  int GetLevelPitch(int index) const { return m_levelPitches ? m_levelPitches[index] : 0; }
  SurfaceBufferDx9* GetSurface() const { return m_surface; }
  int GetAllocatorId() const { return m_allocatorId; }

protected:
  int m_width, m_height;
  int m_format;
  int m_kind;
  int m_dimension;
  SurfaceBufferDx9* m_surface = nullptr;
  uint32_t m_flags = 0;
  uint32_t m_consoleDataSize = 0;
  uint8_t** m_levelData = nullptr;
  int* m_levelPitches = nullptr;
  int m_allocatorId;
  int m_writtenWidth = 0, m_writtenHeight = 0, m_writtenLevelCount = 0;
  int m_levelCount = 1;
  uint8_t* m_consoleData = nullptr;

private:
  bool WriteConsoleData(NativeStreamWriter& writer);
  bool WriteLevelData(NativeStreamWriter& writer);
  bool GenerateConsoleTextureFromTexture(int slotKind, bool compressed);
  bool BuildConsoleTextureData(MutableTextureBuffer& image, int slotKind, bool compressed);
};

class TextureBuffer_Dx9 : public TextureBuffer {
public:
  // An empty texture: level count 1 (0 for kind 0, set later by the reader).
  TextureBuffer_Dx9(int allocatorId, int width, int height, int format, int kind, int dimension);
  // A texture of the image's levels from the first level on (see the .cpp).
  TextureBuffer_Dx9(int allocatorId, const MutableTextureBuffer& image, const TextureDescriptor& descriptor);
  ~TextureBuffer_Dx9() override;

  void ReadGfxData(StreamBuffer* stream, TextureGfxDataRecord* record) override;
  TextureGfxDataRecord* BeginGfxData() override;
  void EndGfxData(TextureGfxDataRecord* record, GfxDataBlockList* list) override;
  void ReleaseGfxData() override;
  void MarkWanted() override { m_wanted = 1; }
  bool LockLevels(int mode) override;
  void UnlockLevels() override;
  int GetObjectSize() const override { return static_cast<int>(sizeof(*this)); }
  void ReleaseDeviceTexture() override;
  void RecreateDeviceTexture() override;
  void ReleaseForReset() override;
  void RestoreAfterReset() override;
  IDirect3DBaseTexture9* GetDeviceTexture() const override;
  IDirect3DSurface9* GetTopLevelSurface() const override;

  bool IsWanted() const { return m_wanted != 0; }
  IDirect3DTexture9* GetTexture2D() const { return m_texture; }
  IDirect3DCubeTexture9* GetCubeTexture() const { return m_cubeTexture; }

private:
  void CreateDeviceTexture();
  void BindDeviceTexture(IDirect3DTexture9* texture, IDirect3DCubeTexture9* cube);
  void DropDeviceObjects();
  bool UploadImage(const MutableTextureBuffer& image, int firstLevel, int slotKind);
  bool Compress(int slotKind);
  void UseMissingTexture(const char* name);
  uint32_t LevelBytes(int level) const;

  IDirect3DTexture9* m_texture = nullptr;
  IDirect3DCubeTexture9* m_cubeTexture = nullptr;
  int m_gfxDataReferences = 0;
  uint8_t m_wanted = 0;
};

// The source's 32-bit pixels into the destination's format: L8 (the red
// byte), DXT1 and DXT5 (D3DX) or ATI2N (the texture compressor). False for
// any other format or a failed conversion.
bool ConvertSurface(IDirect3DSurface9* source, IDirect3DSurface9* destination, int format);
