#pragma once
// The texture asset: an ordered list of frames, each a colour texture with
// up to seven further maps, a frame animation and a book of texture sheets.
// It loads from derived data (frames with empty graphics textures) and
// stream data (their pixels), or as its placeholder; LoadSource builds it
// from its images for a type whose source switch is set.
//
// Derived body: the derived header, i32 frame count, u8 hasAnimation, per
// frame the colour record, then for normal, specular, glow, height,
// fall-off, ambient occlusion and specular size a presence byte (and the
// record when 1), then the frame name; the animation when hasAnimation and
// at least two frames; the book. A record is the texture buffer's derived
// header (i32 width, height, format, kind, type, u8 flag, i32 levels, i32
// data size); the pixel data goes to the stream data in record order.
//
// Frame record: eight words in the order colour, normal, specular, glow,
// height, fall-off, ambient occlusion, specular size; each a tagged pointer
// to a graphics texture: bit 0 set when the frame owns it (deleted with the
// frame), tag bits clear for a borrowed texture of the device (a default).
//
// Map kinds: 0 colour, 1 alpha of the colour (the colour word), 2 normal,
// 3 height, 4 specular, 5 glow, 6 fall-off, 7 ambient occlusion, 8 specular
// size.
#include <cstdint>

#include "kernel/assets/asset.h"
#include "kernel/assets/book/book.h"
#include "kernel/script/interface/listtype.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class MutableTextureBuffer;
class TextureAnimation;
class TextureBuffer;

const int kTextureMemoryCategory = 14;

struct TextureFrameRecord {
  enum {
    WORD_COLOR = 0,
    WORD_NORMAL = 1,
    WORD_SPECULAR = 2,
    WORD_GLOW = 3,
    WORD_HEIGHT = 4,
    WORD_FALLOFF = 5,
    WORD_AMBIENT_OCCLUSION = 6,
    WORD_SPECULAR_SIZE = 7,
    WORD_COUNT = 8
  };
  uintptr_t words[WORD_COUNT];
};

// A texture's book: every sheet it makes is bound to the owner texture.
class TextureBook : public Book {
public:
  TextureBook(EntityType* sheetType, Asset* owner, const PropertyDescriptor* ownerListProperty);
  Sheet* CreateSheet() override;
};

class Texture : public Asset {
public:
  explicit Texture(AssetType* type);
  // The book (its sheets first), the animation, the frames (owned textures
  // deleted).
  ~Texture() override;

  // --- Asset.
  int32_t GetObjectMemorySize() const override;
  int32_t GetDataMemorySize() const override;
  int32_t GetGfxMemorySize() const override;
  Book* GetBook() override { return &m_book; }
  const Book* GetConstBook() const override { return &m_book; }
  // One frame: the colour word borrows the device's missing-texture
  // placeholder (the second one for the placeholder's own source file),
  // the maps their defaults, specular C.
  bool LoadMissing() override;
  int GetFileCount() const override;
  void GetFilePath(Str& out, int index) const override;
  bool LoadSource(StreamBuffer& source) override;
  void SaveInfoFile(const char* path) override;
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) override;
  // False (nothing kept) when the counts, presence bytes or records do not
  // fit the stream and the device's rules.
  bool ReadDerived(StreamBuffer& stream) override;
  void CreateStreamDataHandle(void** handle) override;
  void ReadStreamData(StreamBuffer& stream, void* handle) override;
  void FinishStreamData(void** handle, StreamDataList* list) override;
  void ReleaseStreamData() override;
  void ActivateStreamData(StreamDataList* list, void** word) override;
  TextureBook& GetTextureBook() { return m_book; }

  int GetFrameCount() const { return m_frames.Count(); }
  const char* GetFrameName(int frame) const;
  // Appends an empty frame record named path; false when memory runs out.
  bool AddFrame(const char* path);
  // Stores a texture in a frame word: owned (deleted with the frame) or
  // borrowed; the word's old texture goes when it was owned.
  void SetFrameWord(int frame, int word, TextureBuffer* texture, bool owned);
  TextureBuffer* GetFrameWord(int frame, int word) const;
  bool IsFrameWordOwned(int frame, int word) const;

  // The graphics texture of a map kind and frame: while the stream data is
  // not loaded the device's default of the kind; null for other kinds or a
  // frame that is not there.
  TextureBuffer* GetBuffer(int kind, int frame) const;
  // Kind 0 always; kind 1 never; kinds 2-8 when the stream data is loaded
  // and the frame's word is not a borrowed default.
  bool HasMap(int kind, int frame) const;
  // The frame's colour texture size; 0, 0 for an empty word.
  void GetFrameSize(int frame, int* width, int* height) const;

  // --- Properties.
  bool GetCompress() const { return m_compress != 0; }
  void SetCompress(bool on) { m_compress = on ? 1 : 0; }
  // Scale index: 0 diffuse, 1 normal, 2 specular, 3 glow, 4 fall-off,
  // 5 height, 6 ambient occlusion, 7 specular size.
  int32_t GetScale(int index) const { return index >= 0 && index < 8 ? m_scale[index] : 0; }
  void SetScale(int index, int32_t levels) {
    if (index >= 0 && index < 8) m_scale[index] = levels;
  }
  // "Scaled size: w, h" of frame 0's texture of the scale index's map;
  // valid until the next call on this texture.
  const char* GetBufferSizeText(int scaleIndex) const;

  // The "sheetVec" property: the book's sheets as a list of entities.
  ListStorage* GetSheetsAsProperty();
  void SetSheetsAsProperty(const ListStorage* list);

  // --- Sources.
  // The animation file beside the texture (its directory, its base name
  // and ".texanim").
  Str GetAnimationFilePath() const;
  // Fills the frame names from the animation file (or the texture's own
  // path); returns the count.
  int BuildFrameList();
  // Loads one frame's images into a new frame record.
  bool LoadFrame(const char* path, int index);
  // Levels to drop so that the smaller side of a large image ends at 256.
  static int LowResScale(const MutableTextureBuffer& image);

  bool HasAnimation() const { return m_hasAnimation != 0 && m_animation; }
  TextureAnimation* GetAnimation() const { return m_animation; }
  // Takes the animation (the old one is deleted); null removes it.
  void SetAnimation(TextureAnimation* animation);

  // The frame word of a map kind (-1 for kinds outside 0-8).
  static int GetMapWord(int kind);
  // The map kind code of a frame word (0, 2, 4, 5, 3, 6, 7, 8).
  static int GetWordKind(int word);
  // The scale index of a frame word.
  static int GetWordScale(int word);
  // The device default a word borrows when it has no map of its own.
  static TextureBuffer* GetWordDefault(int word);

  // Crc32 of "24", "17", "1" and, with low-resolution textures forced,
  // "lowres".
  static int32_t TextureVersion(bool lowResolution);
  // The "forcelowrestexture" switch; set before Register.
  static void SetForceLowResolution(bool on) { s_forceLowResolution = on; }
  static bool GetForceLowResolution() { return s_forceLowResolution; }
  // The "nullrender" option: no derived or stream data for Editor, PC and
  // X360 and no streamed-asset switch.
  static void ApplyNullRender();

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  // The "Texture" asset type: version, files, properties and messages.
  // Registers "TextureSheet".
  static AssetType* Register();
  static void Unregister();

private:
  void ReleaseFrame(TextureFrameRecord& frame);
  void ReleaseFrames();
  bool ReadFrames(StreamBuffer& stream, int32_t count);
  bool LoadAnimation(int frameCount);
  bool ReadTextureBlock(StreamBuffer& file, const Str& directory, const char* fileName);
  TextureBuffer* LoadMapTexture(const char* path, int kind, int scale, bool cube);
  // visit (frame, word, texture) for every owned word, frames in order.
  template <typename Visit>
  void ForEachOwnedTexture(Visit visit) const {
    for (int frame = 0; frame < m_frames.Count(); ++frame)
      for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word) {
        const uintptr_t value = m_frames[frame].words[word];
        if (value & 1) visit(frame, word, reinterpret_cast<TextureBuffer*>(value & ~uintptr_t(3)));
      }
  }

  static bool s_forceLowResolution;

  vec<Str> m_frameNames;
  vec<TextureFrameRecord> m_frames;
  uint8_t m_hasAnimation;
  TextureAnimation* m_animation;
  TextureBook m_book;
  uint8_t m_compress;
  int32_t m_scale[8];
  mutable Str m_sizeText;
  ListStorage m_sheetList;
};

Texture* CastToTexture(Entity* entity);
