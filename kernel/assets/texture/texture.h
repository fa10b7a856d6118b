#pragma once
// A texture asset's data as the texture sheets use it: an ordered list of
// frames, each a colour texture with up to seven further maps, a frame
// animation and a book of texture sheets. Loading it (derived data, stream
// data, sources) is not here yet: tests and callers fill the frames.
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
#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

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

  Book* GetBook() override { return &m_book; }
  const Book* GetConstBook() const override { return &m_book; }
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

  bool HasAnimation() const { return m_hasAnimation != 0 && m_animation; }
  TextureAnimation* GetAnimation() const { return m_animation; }
  // Takes the animation (the old one is deleted); null removes it.
  void SetAnimation(TextureAnimation* animation);

  // The frame word of a map kind (-1 for kinds outside 0-8).
  static int GetMapWord(int kind);

  static AssetType* s_type;
  static Asset* Create(void* memory, AssetType* type);
  // The "Texture" asset type with its factory (the file settings and
  // properties come with the texture's loading). Registers "TextureSheet".
  static AssetType* Register();
  static void Unregister();

private:
  void ReleaseFrame(TextureFrameRecord& frame);

  vec<Str> m_frameNames;
  vec<TextureFrameRecord> m_frames;
  uint8_t m_hasAnimation;
  TextureAnimation* m_animation;
  TextureBook m_book;
};

Texture* CastToTexture(Entity* entity);
