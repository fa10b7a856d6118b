#include "kernel/assets/texture/texture.h"

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/textureanimation.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"

AssetType* Texture::s_type = nullptr;

namespace {

const uintptr_t kTextureWordOwned = 1;
const uintptr_t kTextureWordTags = 3;

TextureBuffer* TextureOfWord(uintptr_t word) { return reinterpret_cast<TextureBuffer*>(word & ~kTextureWordTags); }

}  // namespace

// ---------------------------------------------------------------- texture book

TextureBook::TextureBook(EntityType* sheetType, Asset* owner, const PropertyDescriptor* ownerListProperty)
    : Book(sheetType, owner, ownerListProperty) {
  // The "default" sheet was made while this was a plain book.
  for (int i = 0; i < GetSheetCount(); ++i)
    if (TextureSheet* sheet = CastToTextureSheet(GetSheet(i))) sheet->SetTexture(CastToTexture(owner));
}

Sheet* TextureBook::CreateSheet() {
  Sheet* sheet = Book::CreateSheet();
  if (TextureSheet* textureSheet = CastToTextureSheet(sheet)) textureSheet->SetTexture(CastToTexture(GetOwner()));
  return sheet;
}

// ---------------------------------------------------------------- texture

Texture::Texture(AssetType* type)
    : Asset(type),
      m_frameNames(kTextureMemoryCategory, ALLOCATOR_DEFAULT),
      m_frames(kTextureMemoryCategory, ALLOCATOR_DEFAULT),
      m_hasAnimation(0),
      m_animation(nullptr),
      m_book(TextureSheet::Register(), this, nullptr) {}

Texture::~Texture() {
  m_book.Clear();
  delete m_animation;
  m_animation = nullptr;
  for (int i = 0; i < m_frames.Count(); ++i) ReleaseFrame(m_frames[i]);
  m_frames.Clear();
}

void Texture::ReleaseFrame(TextureFrameRecord& frame) {
  for (uintptr_t& word : frame.words) {
    if (word & kTextureWordOwned) delete TextureOfWord(word);
    word = 0;
  }
}

const char* Texture::GetFrameName(int frame) const {
  return frame >= 0 && frame < m_frameNames.Count() ? m_frameNames[frame].CStr() : "";
}

bool Texture::AddFrame(const char* path) {
  TextureFrameRecord record = {};
  if (!m_frameNames.PushBack(Str(path ? path : ""))) return false;
  if (m_frames.PushBack(record)) return true;
  m_frameNames.Erase(m_frameNames.Count() - 1);
  return false;
}

void Texture::SetFrameWord(int frame, int word, TextureBuffer* texture, bool owned) {
  if (frame < 0 || frame >= m_frames.Count() || word < 0 || word >= TextureFrameRecord::WORD_COUNT) return;
  uintptr_t& slot = m_frames[frame].words[word];
  if ((slot & kTextureWordOwned) && TextureOfWord(slot) != texture) delete TextureOfWord(slot);
  slot = reinterpret_cast<uintptr_t>(texture) | (owned && texture ? kTextureWordOwned : 0);
}

TextureBuffer* Texture::GetFrameWord(int frame, int word) const {
  if (frame < 0 || frame >= m_frames.Count() || word < 0 || word >= TextureFrameRecord::WORD_COUNT) return nullptr;
  return TextureOfWord(m_frames[frame].words[word]);
}

bool Texture::IsFrameWordOwned(int frame, int word) const {
  if (frame < 0 || frame >= m_frames.Count() || word < 0 || word >= TextureFrameRecord::WORD_COUNT) return false;
  return (m_frames[frame].words[word] & kTextureWordOwned) != 0;
}

int Texture::GetMapWord(int kind) {
  static const int kWords[9] = {TextureFrameRecord::WORD_COLOR,    TextureFrameRecord::WORD_COLOR,
                                TextureFrameRecord::WORD_NORMAL,   TextureFrameRecord::WORD_HEIGHT,
                                TextureFrameRecord::WORD_SPECULAR, TextureFrameRecord::WORD_GLOW,
                                TextureFrameRecord::WORD_FALLOFF,  TextureFrameRecord::WORD_AMBIENT_OCCLUSION,
                                TextureFrameRecord::WORD_SPECULAR_SIZE};
  return kind >= 0 && kind < 9 ? kWords[kind] : -1;
}

TextureBuffer* Texture::GetBuffer(int kind, int frame) const {
  const int word = GetMapWord(kind);
  if (word < 0) return nullptr;
  if (!IsStreamDataLoaded()) {
    // A: the flat normal; B: black (glow, fall-off, ambient occlusion); C:
    // white (colour, specular, height, specular size).
    Gfx* gfx = Gfx::GetInstance();
    if (!gfx) return nullptr;
    switch (word) {
      case TextureFrameRecord::WORD_NORMAL:
        return gfx->GetFlatNormalTexture();
      case TextureFrameRecord::WORD_GLOW:
      case TextureFrameRecord::WORD_FALLOFF:
      case TextureFrameRecord::WORD_AMBIENT_OCCLUSION:
        return gfx->GetBlackTexture();
      default:
        return gfx->GetWhiteTexture();
    }
  }
  return GetFrameWord(frame, word);
}

bool Texture::HasMap(int kind, int frame) const {
  if (kind == 0) return true;
  if (kind < 2 || kind > 8 || !IsStreamDataLoaded() || frame < 0 || frame >= m_frames.Count()) return false;
  const uintptr_t word = m_frames[frame].words[GetMapWord(kind)];
  return word == 0 || (word & kTextureWordOwned) != 0;
}

void Texture::SetAnimation(TextureAnimation* animation) {
  if (animation != m_animation) delete m_animation;
  m_animation = animation;
  m_hasAnimation = animation ? 1 : 0;
}

Asset* Texture::Create(void* memory, AssetType* type) { return ConstructAsset<Texture>(memory, type); }

AssetType* Texture::Register() {
  if (s_type) return s_type;
  TextureSheet::Register();
  AssetType* type = new AssetType("Texture", 0, RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(Texture::Create);
  type->Finalize();
  return type;
}

void Texture::Unregister() {
  delete s_type;
  s_type = nullptr;
}

Texture* CastToTexture(Entity* entity) {
  return entity && Texture::s_type && entity->GetType() && entity->GetType()->IsOfType(Texture::s_type)
             ? static_cast<Texture*>(entity)
             : nullptr;
}
