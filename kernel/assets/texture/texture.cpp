/*
 * Holds a texture's frames as records of eight tagged pointers, in which bit 0 decides whether the
 * frame deletes the graphics texture or merely borrows it from the device. AddFrame makes a record
 * and SetFrameWord fills it; GetBuffer reads it once the stream data is loaded and hands out
 * device defaults until then. Maps are numbered in three ways, by map kind, frame word and scale
 * index, and small tables translate between them. Register exposes compression, scales, sizes and
 * sheets to the property and message system through thunks that take an untyped object pointer.
 */
#include "kernel/assets/texture/texture.h"

#include <cstring>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/textureanimation.h"
#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/crc32.h"
#include "libs/toolbox/str.h"

AssetType* Texture::s_type = nullptr;
// Register reads this when it creates the type, so changing it later does not alter the version of
// an existing type.
bool Texture::s_forceLowResolution = false;

namespace {

// The tags live in the low two bits of the pointer, which requires texture buffers to be aligned
// to at least 4 bytes. An owned texture at 0x1000 is stored as 0x1001, and masking with ~3 gives
// 0x1000 back.
const uintptr_t kTextureWordOwned = 1;
const uintptr_t kTextureWordTags = 3;

TextureBuffer* TextureOfWord(uintptr_t word) { return reinterpret_cast<TextureBuffer*>(word & ~kTextureWordTags); }

// The untyped pointer is taken to be the address of the Entity part, so it goes back to Entity
// first and then down to Texture. A direct cast would skip any offset between the two.
Texture* AsTexture(void* object) { return static_cast<Texture*>(static_cast<Entity*>(object)); }

// The map kind of each scale index (diffuse, normal, specular, glow,
// fall-off, height, ambient occlusion, specular size).
const int kTextureScaleKinds[8] = {0, 2, 4, 5, 6, 3, 7, 8};
// The tables of kinds, captions, names, buffer sizes, accessors and thunks share one scale index.
// An entry moved in one of them must move in all.
const char* const kTextureScaleCaptions[8] = {"Diffuse", "Normal", "Spec", "Glow", "Falloff", "Height", "AmbOcc",
                                               "SpecSize"};
const char* const kTextureScaleNames[8] = {"texDiffuseScale", "texNormalScale",  "texSpecScale",   "texGlowScale",
                                           "texFalloffScale", "texHeightScale",  "texAmbOccScale", "texSpecSizeScale"};
const char* const kTextureBufferSizeNames[8] = {"diffuseBufferSize", "normalBufferSize",  "specBufferSize",
                                                "glowBufferSize",    "falloffBufferSize", "heightBufferSize",
                                                "ambOccBufferSize",  "specSizeBufferSize"};
const char* const kTextureScaleAccessors[8] = {"Diffuse", "Normal", "Spec", "Glow", "Falloff", "Height", "AmbOcc",
                                               "SpecSize"};

uint8_t TextureGetCompressThunk(void* object) { return AsTexture(object)->GetCompress() ? 1 : 0; }
void TextureSetCompressThunk(void* object, uint8_t on) { AsTexture(object)->SetCompress(on != 0); }
// The accessor receives the object alone, with no room for an index, so each scale gets its own
// function with the index compiled in.
template <int I>
uint32_t TextureGetScaleThunk(void* object) {
  return static_cast<uint32_t>(AsTexture(object)->GetScale(I));
}
template <int I>
void TextureSetScaleThunk(void* object, uint32_t levels) {
  AsTexture(object)->SetScale(I, static_cast<int32_t>(levels));
}
template <int I>
const char* TextureGetBufferSizeThunk(void* object) {
  return AsTexture(object)->GetBufferSizeText(I);
}
// These tables turn the run-time loop index in Register into the matching template instance.
const IntegerGetter kTextureScaleGetters[8] = {
    TextureGetScaleThunk<0>, TextureGetScaleThunk<1>, TextureGetScaleThunk<2>, TextureGetScaleThunk<3>,
    TextureGetScaleThunk<4>, TextureGetScaleThunk<5>, TextureGetScaleThunk<6>, TextureGetScaleThunk<7>};
const IntegerSetter kTextureScaleSetters[8] = {
    TextureSetScaleThunk<0>, TextureSetScaleThunk<1>, TextureSetScaleThunk<2>, TextureSetScaleThunk<3>,
    TextureSetScaleThunk<4>, TextureSetScaleThunk<5>, TextureSetScaleThunk<6>, TextureSetScaleThunk<7>};
const StringGetter kTextureBufferSizeGetters[8] = {
    TextureGetBufferSizeThunk<0>, TextureGetBufferSizeThunk<1>, TextureGetBufferSizeThunk<2>,
    TextureGetBufferSizeThunk<3>, TextureGetBufferSizeThunk<4>, TextureGetBufferSizeThunk<5>,
    TextureGetBufferSizeThunk<6>, TextureGetBufferSizeThunk<7>};

uint32_t TextureNumSheetsThunk(void* object) {
  return static_cast<uint32_t>(AsTexture(object)->GetBook()->GetSheetCount());
}
ListStorage* TextureGetSheetsThunk(void* object) { return AsTexture(object)->GetSheetsAsProperty(); }
void TextureSetSheetsThunk(void* object, ListStorage* list) { AsTexture(object)->SetSheetsAsProperty(list); }

// A texture sheet of this texture's own book, else null.
Sheet* OwnTextureSheet(Texture* texture, Entity* argument) {
  // The cast alone is not enough: a script can pass a sheet of another texture, and this book must
  // not clone or delete it. The search compares addresses, and a null sheet ends it before the
  // first step.
  TextureSheet* sheet = CastToTextureSheet(argument);
  Book* book = texture->GetBook();
  for (int i = 0; sheet && i < book->GetSheetCount(); ++i)
    if (book->GetSheet(i) == sheet) return sheet;
  return nullptr;
}

void TextureGetSheetMSG(void* object, ValueCell* args) {
  // An index outside the list gives null.
  SetCellPointer(args, AsTexture(object)->GetBook()->GetSheet(GetCellInt(args + 1)));
}

void TextureCloneSheetMSG(void* object, ValueCell* args) {
  Texture* texture = AsTexture(object);
  // Cell 0 takes the result, so the argument is in cell 1. An entity that is not a sheet of this
  // book gives a null result.
  Sheet* source = OwnTextureSheet(texture, GetCellEntity(args + 1));
  SetCellPointer(args, source ? static_cast<Entity*>(texture->GetBook()->CloneSheet(source)) : nullptr);
}

void TextureDeleteSheetMSG(void* object, ValueCell* args) {
  Texture* texture = AsTexture(object);
  // Unlike the sheet's own "DeleteThis", this also deletes the last sheet.
  // No result: the sheet is the first argument cell.
  if (Sheet* sheet = OwnTextureSheet(texture, GetCellEntity(args))) texture->GetBook()->DeleteSheet(sheet);
}

}  // namespace

// ---------------------------------------------------------------- texture book

TextureBook::TextureBook(EntityType* sheetType, Asset* owner, const PropertyDescriptor* ownerListProperty)
    : Book(sheetType, owner, ownerListProperty) {
  // The "default" sheet was made while this was a plain book.
  for (int i = 0; i < GetSheetCount(); ++i)
    if (TextureSheet* sheet = CastToTextureSheet(GetSheet(i))) sheet->SetTexture(CastToTexture(owner));
}

// While the Book constructor runs, a virtual call still reaches Book::CreateSheet and not this
// override. That is why the constructor above binds the sheets it finds, while later ones are
// bound here.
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
      m_book(TextureSheet::Register(), this, type ? type->FindPropertyDescriptor(GetPropertyId("sheetVec")) : nullptr),
      m_compress(1),
      m_scale{0, 0, 0, 0, 0, 0, 0, 0},
      m_sheetList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING) {}

Texture::~Texture() {
  // The sheets are bound to this texture, so they go while its other members still exist. The
  // frames need an explicit release because their words are plain integers that no destructor
  // follows.
  m_book.Clear();
  delete m_animation;
  m_animation = nullptr;
  ReleaseFrames();
  m_sheetList.FreeStorage();
}

// Names and records are matched by index, so both lists are emptied together.
void Texture::ReleaseFrames() {
  for (int i = 0; i < m_frames.Count(); ++i) ReleaseFrame(m_frames[i]);
  m_frames.Clear();
  m_frameNames.Clear();
}

void Texture::ReleaseFrame(TextureFrameRecord& frame) {
  for (uintptr_t& word : frame.words) {
    // A borrowed texture belongs to the device and is just forgotten. Zeroing the word afterwards
    // keeps a second release from deleting an owned one again.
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
  // Takes the name back when its record could not be added; otherwise the next frame's name would
  // stand at a different index from its record.
  m_frameNames.Erase(m_frameNames.Count() - 1);
  return false;
}

// With a frame or word out of range nothing is stored and the texture is not deleted, so it stays
// with the caller.
void Texture::SetFrameWord(int frame, int word, TextureBuffer* texture, bool owned) {
  if (frame < 0 || frame >= m_frames.Count() || word < 0 || word >= TextureFrameRecord::WORD_COUNT) return;
  uintptr_t& slot = m_frames[frame].words[word];
  // Storing the same texture again must not delete it; such a call changes just the ownership bit.
  if ((slot & kTextureWordOwned) && TextureOfWord(slot) != texture) delete TextureOfWord(slot);
  // Null is never marked as owned, so an empty word is exactly 0, which HasMap relies on.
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

// Kinds and words are ordered differently: kind 3 (height) is word 4, while word 3 (glow) is kind
// 5. Kinds 0 and 1 share the colour word, as alpha has no texture of its own.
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
  // The frame number is not looked at on this path, so even a frame that does not exist gets a
  // default. Once the data is loaded, a missing frame or an empty word gives null.
  if (!IsStreamDataLoaded()) {
    // A: the flat normal; B: black (glow, fall-off, ambient occlusion); C:
    // white (colour, specular, height, specular size).
    Gfx* gfx = Gfx::GetInstance();
    if (!gfx) return nullptr;
    // Specular falls to white here, whereas GetWordDefault gives black for it. Keep the two apart
    // when changing either.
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

void Texture::GetFrameSize(int frame, int* width, int* height) const {
  const TextureBuffer* colour = GetFrameWord(frame, TextureFrameRecord::WORD_COLOR);
  *width = colour ? colour->GetWidth() : 0;
  *height = colour ? colour->GetHeight() : 0;
}

// A bad index or a missing buffer gives "Scaled size: 0, 0". Until the stream data is loaded, the
// size shown is that of the device default, not of this texture.
const char* Texture::GetBufferSizeText(int scaleIndex) const {
  const TextureBuffer* buffer =
      scaleIndex >= 0 && scaleIndex < 8 ? GetBuffer(kTextureScaleKinds[scaleIndex], 0) : nullptr;
  m_sizeText = fstr("Scaled size: %d, %d", buffer ? buffer->GetWidth() : 0, buffer ? buffer->GetHeight() : 0);
  return m_sizeText.CStr();
}

// The list is rebuilt from the book on each call, into a member whose address is returned. A
// caller that keeps the pointer sees the contents change with the next call.
ListStorage* Texture::GetSheetsAsProperty() {
  const int count = m_book.GetSheetCount();
  // If the list cannot be resized, it is returned without being refilled.
  if (!m_sheetList.Resize(count)) return &m_sheetList;
  for (int i = 0; i < count; ++i) SetCellPointer(m_sheetList.Data() + i, static_cast<Entity*>(m_book.GetSheet(i)));
  return &m_sheetList;
}

// A null list is treated as an empty one and still reaches SetSheets.
void Texture::SetSheetsAsProperty(const ListStorage* list) {
  vec<Entity*> sheets(kAssetMemoryCategory, ALLOCATOR_DEFAULT);
  for (int i = 0; list && i < list->Count(); ++i) sheets.PushBack(GetCellEntity(list->Data() + i));
  m_book.SetSheets(sheets);
}

// The inverse of GetMapWord, except for alpha: word 4 gives kind 3, and kind 3 gives word 4 again.
// Kind 1 never comes out, because the colour word answers with 0.
int Texture::GetWordKind(int word) {
  static const int kKinds[TextureFrameRecord::WORD_COUNT] = {0, 2, 4, 5, 3, 6, 7, 8};
  return word >= 0 && word < TextureFrameRecord::WORD_COUNT ? kKinds[word] : -1;
}

int Texture::GetWordScale(int word) {
  // Frame words: colour, normal, specular, glow, height, fall-off, ambient
  // occlusion, specular size; scales: diffuse, normal, specular, glow,
  // fall-off, height, ambient occlusion, specular size.
  static const int kScales[TextureFrameRecord::WORD_COUNT] = {0, 1, 2, 3, 5, 4, 6, 7};
  // A bad word gives 0, which is also the diffuse scale, so unlike the -1 of GetWordKind it cannot
  // be told from a valid answer.
  return word >= 0 && word < TextureFrameRecord::WORD_COUNT ? kScales[word] : 0;
}

TextureBuffer* Texture::GetWordDefault(int word) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return nullptr;
  switch (word) {
    case TextureFrameRecord::WORD_NORMAL:
      return gfx->GetFlatNormalTexture();
    case TextureFrameRecord::WORD_SPECULAR:
    case TextureFrameRecord::WORD_GLOW:
    case TextureFrameRecord::WORD_FALLOFF:
    case TextureFrameRecord::WORD_AMBIENT_OCCLUSION:
      return gfx->GetBlackTexture();
    case TextureFrameRecord::WORD_HEIGHT:
    case TextureFrameRecord::WORD_SPECULAR_SIZE:
      return gfx->GetWhiteTexture();
    // The colour word has no default here; LoadMissing picks its placeholder itself.
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------- asset operations

int32_t Texture::GetObjectMemorySize() const {
  // Sums in 64 bits and narrows once at the end, so the additions themselves do not overflow 32
  // bits.
  int64_t size = static_cast<int64_t>(sizeof(Texture));
  for (int i = 0; i < m_frameNames.Count(); ++i) size += m_frameNames[i].Length();
  size += 32 * static_cast<int64_t>(m_frames.Count());
  // Borrowed defaults are not visited, so textures shared through the device are not charged to
  // each asset that uses them.
  ForEachOwnedTexture([&size](int, int, TextureBuffer* texture) { size += texture->GetObjectSize(); });
  return static_cast<int32_t>(size);
}

int32_t Texture::GetDataMemorySize() const {
  int64_t size = 0;
  // Compression is passed on with each map's kind, so the compress property has a say in the size
  // reported for the same frames.
  const bool compress = GetCompress();
  ForEachOwnedTexture([&size, compress](int, int word, TextureBuffer* texture) {
    size += texture->GetMemorySize(PLATFORM_PC, GetWordKind(word), compress);
  });
  return static_cast<int32_t>(size);
}

int32_t Texture::GetGfxMemorySize() const {
  // On the PC the device holds what the stream data brings.
  return GetDataMemorySize();
}

bool Texture::LoadMissing() {
  // Old frames must go first so that the new one gets index 0, which the calls below write to.
  ReleaseFrames();
  if (!AddFrame(GetFullFilePath().CStr())) return false;
  Gfx* gfx = Gfx::GetInstance();
  // A match anywhere in the asset name is enough to choose placeholder 1 instead of 0.
  const bool checker = std::strstr(GetAssetName(), "pinkyellowcheckers.bmp") != nullptr;
  // Everything stored in this frame is borrowed, so releasing it later deletes none of the
  // device's textures.
  SetFrameWord(0, TextureFrameRecord::WORD_COLOR, gfx ? gfx->GetDefaultTexture(checker ? 1 : 0) : nullptr, false);
  for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word)
    SetFrameWord(0, word, GetWordDefault(word), false);
  // Replaces the black that the loop has just stored for specular. It must stay after the loop,
  // which would otherwise overwrite the white.
  SetFrameWord(0, TextureFrameRecord::WORD_SPECULAR, gfx ? gfx->GetWhiteTexture() : nullptr, false);
  // The placeholder has a single frame, so an animation left from earlier frames is dropped along
  // with its flag.
  delete m_animation;
  m_animation = nullptr;
  m_hasAnimation = 0;
  return true;
}

int Texture::GetFileCount() const {
  // The names are built on first demand, so this const call can change m_frameNames. GetFilePath
  // does not build them; ask for the count before walking the paths.
  if (m_frameNames.Count() == 0) const_cast<Texture*>(this)->BuildFrameList();
  // Each frame takes ten slots after those of the base class: two frames add 20.
  return Asset::GetFileCount() + 10 * m_frameNames.Count();
}

void Texture::GetFilePath(Str& out, int index) const {
  const int base = Asset::GetFileCount();
  if (index < base) {
    Asset::GetFilePath(out, index);
    return;
  }
  const int k = index - base;
  // Slot 9 is the animation file, which exists once per texture and not once per frame.
  if (k == 9) {
    out = GetAnimationFilePath();
    return;
  }
  // In the first ten slots kinds are shifted by one: k = 0 is kind 1 and k = 7 is kind 8, so the
  // colour kind of frame 0 is not among them. Slot 8 would be kind 9 and gives an empty path.
  int frame = 0, kind = k + 1;
  // From slot 10 on, the tens are the frame and the units the kind: k = 23 is kind 3 of frame 2.
  // Kind 0 is included here, and units of 9 give an empty path.
  if (k >= 10 && m_frameNames.Count() > 0) {
    frame = k / 10;
    kind = k % 10;
  }
  // With no names built, frame 0 falls back to the texture's own full path.
  const Str name = frame < m_frameNames.Count() ? Str(m_frameNames[frame].CStr()) : GetFullFilePath();
  out = kind >= 0 && kind <= 8 ? GetDerivedTextureFileName(name.CStr(), kind) : Str();
}

int32_t Texture::TextureVersion(bool lowResolution) {
  Crc32 crc;
  crc.AddString("24");
  crc.AddString("17");
  crc.AddString("1");
  // Makes the low-resolution switch part of the type's version.
  if (lowResolution) crc.AddString("lowres");
  return static_cast<int32_t>(crc.GetValue());
}

// Has to run after Register: before it there is no type to change, and Register would then switch
// derived and stream data on.
void Texture::ApplyNullRender() {
  if (!s_type) return;
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_X360; ++kind) {
    s_type->SetHasDerived(false, kind);
    s_type->SetHasStreamData(false, kind);
  }
}

bool Texture::HasMap(int kind, int frame) const {
  // Answers before any check, so it is true even without frames or loaded data.
  if (kind == 0) return true;
  // Kinds 2 to 8 all have a frame word, so GetMapWord cannot return -1 as an index below.
  if (kind < 2 || kind > 8 || !IsStreamDataLoaded() || frame < 0 || frame >= m_frames.Count()) return false;
  const uintptr_t word = m_frames[frame].words[GetMapWord(kind)];
  // An empty word counts as a map too, so GetBuffer may still return null after a true answer
  // here.
  return word == 0 || (word & kTextureWordOwned) != 0;
}

void Texture::SetAnimation(TextureAnimation* animation) {
  // Passing the current animation again must not delete it. The flag is set from the pointer,
  // since HasAnimation asks for both.
  if (animation != m_animation) delete m_animation;
  m_animation = animation;
  m_hasAnimation = animation ? 1 : 0;
}

Asset* Texture::Create(void* memory, AssetType* type) { return ConstructAsset<Texture>(memory, type); }

AssetType* Texture::Register() {
  if (s_type) return s_type;
  TextureSheet::Register();
  AssetType* type = new AssetType("Texture", TextureVersion(s_forceLowResolution), RegisterAssetType(), false);
  s_type = type;
  type->SetAssetFactory(Texture::Create);
  type->AddTruthProperty("compress", TextureGetCompressThunk, "Texture::GetCompress", TextureSetCompressThunk,
                         "Texture::SetCompress", "control=truth|caption=Compress texture", "bool");
  // Each pass adds two properties. For i = 2 these are "texSpecScale", with accessors named
  // GetSpecScale and SetSpecScale, and "specBufferSize", which has no setter and is therefore
  // read-only. A dropdown value n stands for sides divided by 2 to the power n, so 3 is 1/8 x 1/8.
  for (int i = 0; i < 8; ++i) {
    const Str caption(kTextureScaleCaptions[i]);
    const Str accessor(kTextureScaleAccessors[i]);
    type->AddIntegerProperty(kTextureScaleNames[i], kTextureScaleGetters[i], fstr("Texture::Get%sScale", accessor.CStr()).CStr(),
                             kTextureScaleSetters[i], fstr("Texture::Set%sScale", accessor.CStr()).CStr(),
                             fstr("control=dropdown|items=1 x 1:0,1/2 x 1/2:1,1/4 x 1/4:2,1/8 x 1/8:3,1/16 x "
                                  "1/16:4|caption=%s|category=Size Control",
                                  caption.CStr())
                                 .CStr(),
                             "int");
    type->AddStringProperty(kTextureBufferSizeNames[i], kTextureBufferSizeGetters[i],
                            fstr("Texture::Get%sBufferSize", accessor.CStr()).CStr(), nullptr, nullptr,
                            fstr("control=string|caption=%s|category=Size Control", caption.CStr()).CStr(),
                            "const char*");
  }
  type->AddIntegerProperty("numSheets", TextureNumSheetsThunk, "Texture::GetNumSheets", nullptr, nullptr, nullptr,
                           "int");
  // Without a "list(entity)" type the property is left out. The Texture constructor looks up
  // "sheetVec" by name and passes the result to its book, so the name must match in both places.
  if (DataType* listType = ResolveDataType("list(entity)")) {
    PropertyDescriptor* sheets = type->AddPropertyOfType(
        listType, "sheetVec", MakeAccessor(TextureGetSheetsThunk), "Texture::GetSheetsAsProperty",
        MakeAccessor(TextureSetSheetsThunk), "Texture::SetSheetsAsProperty", nullptr, "list(entity)");
    if (sheets) {
      sheets->SetHidden(true);
      // Sets bits 0 and 3 and leaves the other flags as they are.
      sheets->m_flags |= 1u | (1u << 3);
    }
  }
  // The signature decides the cell layout the handlers use: with a result, cell 0 is the result
  // and arguments start at cell 1; without one, as in DeleteSheet, they start at cell 0.
  type->AddMessageHandler("GetSheet(integer):entity", TextureGetSheetMSG, nullptr, "Texture::GetSheetMSG");
  type->AddMessageHandler("CloneSheet(entity):entity", TextureCloneSheetMSG, nullptr, "Texture::CloneSheetMSG");
  type->AddMessageHandler("DeleteSheet(entity)", TextureDeleteSheetMSG, nullptr, "Texture::DeleteSheetMSG");
  type->Finalize();
  type->SetHasInfoFile(true);
  type->SetInfoExtension("textureinfo");
  type->AddSourceExtension("bmp");
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) {
    type->SetHasDerived(true, kind);
    type->SetHasStreamData(true, kind);
  }
  return type;
}

void Texture::Unregister() {
  delete s_type;
  // Cleared so that CastToTexture returns null from here on and a later Register starts afresh.
  s_type = nullptr;
}

// Needs the registered type: before Register or after Unregister even a real texture gives null.
// An entity without a type is refused before IsOfType is called on it.
Texture* CastToTexture(Entity* entity) {
  return entity && Texture::s_type && entity->GetType() && entity->GetType()->IsOfType(Texture::s_type)
             ? static_cast<Texture*>(entity)
             : nullptr;
}
