// A texture's derived body and its stream data: the frames' graphics
// texture records go to the body, their pixel data to the stream data in
// the same order (frames in order, in each frame colour, normal, specular,
// glow, height, fall-off, ambient occlusion, specular size).
#include "kernel/assets/texture/texture.h"
#include "kernel/assets/texture/textureanimation.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/streambuffer.h"
#include "libs/memory/memorymanager.h"
#include "libs/toolbox/logsink.h"

namespace {

// Memory category of the stream-data handle.
const int kTextureStreamHandleCategory = 84;
// The smallest frame block: a colour record (29 bytes), seven presence
// bytes and an empty name (four count bytes and the terminator).
const int64_t kMinTextureFrameBytes = 29 + 7 + 5;
// No texture asset holds more frames than this, nor more pixel data.
const int32_t kMaxTextureFrames = 4096;
const int64_t kMaxTexturePixelBytes = int64_t(1) << 30;

// One frame's data handles, in frame-word order.
struct TextureFrameGfxData {
  // Null where the frame does not own a texture for that word.
  TextureGfxDataRecord* records[TextureFrameRecord::WORD_COUNT];
};
// Lives from CreateStreamDataHandle through ReadStreamData to FinishStreamData, which frees both
// blocks. frames is null when there are no frames.
struct TextureStreamHandle {
  int32_t frameCount;
  TextureFrameGfxData* frames;
};

// Flags sit in the low two bits of a frame word, above which is the texture's address. This relies
// on textures being aligned to at least 4 bytes.
const uintptr_t kTextureDerivedWordOwned = 1;
const uintptr_t kTextureDerivedWordTags = 3;

TextureBuffer* TextureOfDerivedWord(uintptr_t word) {
  return reinterpret_cast<TextureBuffer*>(word & ~kTextureDerivedWordTags);
}

}  // namespace

// ReadDerived and ReadFrames take the fields in exactly this order, so a change here needs the
// same change there.
void Texture::WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* streamWriter) {
  WriteDerivedHeader(writer);
  const int count = m_frames.Count();
  writer.WriteInt32(count);
  writer.GetStream()->WriteUInt8(m_hasAnimation ? 1 : 0);
  const bool compress = GetCompress();
  for (int frame = 0; frame < count; ++frame) {
    const char* name = GetFrameName(frame);
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word) {
      const uintptr_t value = m_frames[frame].words[word];
      const bool owned = (value & kTextureDerivedWordOwned) != 0;
      // Word 0 has no presence byte, because its record is expected for each frame. The other
      // words are written only when owned; for the rest the reader puts the default back.
      if (word > 0) writer.GetStream()->WriteUInt8(owned ? 1 : 0);
      if (word > 0 && !owned) continue;
      TextureBuffer* texture = TextureOfDerivedWord(value);
      if (!texture || !texture->WriteDerivedSplit(writer, streamWriter, GetWordKind(word), name, compress))
        FormLogLine("[Texture] %s: frame %d, map %d was not written\n", GetAssetName(), frame, word);
    }
    writer.WriteCString(name);
  }
  // A single frame has nothing to animate. ReadDerived repeats the test on the flag and the count,
  // and the two have to agree or the book after it is read from the wrong place.
  if (m_hasAnimation && count >= 2 && m_animation) m_animation->Write(writer);
  m_book.WriteDerived(writer);
}

// Expects an empty frame list, since AddFrame appends while the words are set by an index that
// starts at 0. On failure it leaves what it has added for the caller to release.
bool Texture::ReadFrames(StreamBuffer& stream, int32_t count) {
  Gfx* gfx = Gfx::GetInstance();
  if (!gfx) return false;
  const int allocator = GetAssetAllocatorId();
  int64_t pixelBytes = 0;
  for (int32_t frame = 0; frame < count; ++frame) {
    // The name follows the records in the stream, so the frame starts with an empty one and gets
    // its own at the end of the pass.
    if (!AddFrame("")) return false;
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word) {
      if (word > 0) {
        const uint8_t present = stream.ReadUInt8();
        // Any value but 0 or 1 means the reading position or the data is wrong.
        if (stream.HasError() || present > 1) return false;
        if (present == 0) {
          SetFrameWord(frame, word, GetWordDefault(word), false);
          continue;
        }
      }
      TextureBuffer* texture = gfx->ReadTextureRecord(allocator, &stream);
      if (!texture) return false;
      // The texture is handed to the frame, marked as owned, before the size test, so that a later
      // failure leaves it within reach of ReleaseFrames.
      SetFrameWord(frame, word, texture, true);
      // The total runs over all frames and is tested after each record, so reading stops at the
      // first one that passes the limit.
      pixelBytes += texture->GetGfxDataSize();
      if (pixelBytes > kMaxTexturePixelBytes) return false;
    }
    Str name;
    stream.ReadString(name);
    if (stream.HasError()) return false;
    m_frameNames[frame] = name;
  }
  return true;
}

bool Texture::ReadDerived(StreamBuffer& stream) {
  if (!ReadDerivedHeader(stream)) return false;
  const int32_t count = stream.ReadInt32();
  const uint8_t animated = stream.ReadUInt8();
  const int64_t left = stream.GetBytesLeft();
  // Each frame takes at least 41 bytes, so 3 frames need 123. The product is made in 64 bits, and
  // a negative number of bytes left skips that part of the test.
  if (stream.HasError() || count < 0 || count > kMaxTextureFrames ||
      (left >= 0 && count * kMinTextureFrameBytes > left)) {
    FormLogLine("[Texture] %s: %d frames do not fit the data\n", GetAssetName(), count);
    return false;
  }
  // Existing frames are dropped only from here on; a bad header or count returns with them
  // untouched.
  ReleaseFrames();
  m_hasAnimation = animated == 1 ? 1 : 0;
  if (!ReadFrames(stream, count)) {
    FormLogLine("[Texture] %s: the frames do not read\n", GetAssetName());
    ReleaseFrames();
    return false;
  }
  delete m_animation;
  m_animation = nullptr;
  if (m_hasAnimation && count >= 2) {
    m_animation = new TextureAnimation();
    // The frame count is passed as the texture count, so an animation that names a frame beyond
    // the ones just read is refused.
    if (!m_animation->Read(GetAssetAllocatorId(), stream, count)) {
      FormLogLine("[Texture] %s: the animation does not read\n", GetAssetName());
      SetAnimation(nullptr);
      ReleaseFrames();
      return false;
    }
  }
  if (m_book.ReadDerived(stream)) return true;
  // Nothing of a body that does not read is kept.
  ReleaseFrames();
  return false;
}

// ---------------------------------------------------------------- stream data

void Texture::CreateStreamDataHandle(void** handle) {
  const int count = m_frames.Count();
  TextureStreamHandle* made = static_cast<TextureStreamHandle*>(TrackedAllocMayFail(
      kTextureStreamHandleCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT, sizeof(TextureStreamHandle)));
  TextureFrameGfxData* frames =
      count > 0 ? static_cast<TextureFrameGfxData*>(
                      TrackedAllocMayFail(kTextureStreamHandleCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                          static_cast<int32_t>(sizeof(TextureFrameGfxData) * count)))
                : nullptr;
  // Both allocations are tried before the test, so whichever one worked is given back. The null
  // handle then makes ReadStreamData and FinishStreamData return at once.
  if (!made || (count > 0 && !frames)) {
    FreeMem(made);
    FreeMem(frames);
    *handle = nullptr;
    return;
  }
  made->frameCount = count;
  made->frames = frames;
  for (int frame = 0; frame < count; ++frame)
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word) {
      const uintptr_t value = m_frames[frame].words[word];
      // The slot keeps its frame and word position, so the later steps can pair each record with
      // its texture by index alone.
      frames[frame].records[word] =
          (value & kTextureDerivedWordOwned) ? TextureOfDerivedWord(value)->BeginGfxData() : nullptr;
    }
  *handle = made;
}

// The pixel data has no separators: each texture's size tells where the next begins, so the order
// of these loops has to be the one used for writing.
void Texture::ReadStreamData(StreamBuffer& stream, void* handle) {
  TextureStreamHandle* data = static_cast<TextureStreamHandle*>(handle);
  if (!data) return;
  for (int frame = 0; frame < data->frameCount && frame < m_frames.Count(); ++frame)
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word) {
      const uintptr_t value = m_frames[frame].words[word];
      if (!(value & kTextureDerivedWordOwned)) continue;
      TextureBuffer* texture = TextureOfDerivedWord(value);
      // A stream data file shorter than its records leaves the rest empty.
      const int64_t left = stream.GetBytesLeft();
      if (stream.HasError() || (left >= 0 && left < texture->GetGfxDataSize())) {
        FormLogLine("[Texture] %s: the stream data ends before frame %d, map %d\n", GetAssetName(), frame, word);
        // Stops completely, as the start of the next map can no longer be found. Maps already read
        // are kept, and FinishStreamData still closes each record.
        return;
      }
      texture->ReadGfxData(&stream, data->frames[frame].records[word]);
    }
}

// Takes the address of the handle in order to clear it, so a second call finds null and does
// nothing.
void Texture::FinishStreamData(void** handle, StreamDataList* list) {
  TextureStreamHandle* data = static_cast<TextureStreamHandle*>(*handle);
  if (!data) return;
  for (int frame = 0; frame < data->frameCount; ++frame)
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word) {
      TextureGfxDataRecord* record = data->frames[frame].records[word];
      if (!record) continue;
      // The frames cannot change between the handle's creation and here
      // (both on the main thread); a record without its texture is freed.
      if (frame < m_frames.Count() && (m_frames[frame].words[word] & kTextureDerivedWordOwned))
        TextureOfDerivedWord(m_frames[frame].words[word])->EndGfxData(record, list);
      else
        delete record;
    }
  // The inner block goes first, because its address is read from the outer one.
  FreeMem(data->frames);
  FreeMem(data);
  *handle = nullptr;
}

void Texture::ReleaseStreamData() {
  ForEachOwnedTexture([](int, int, TextureBuffer* texture) { texture->ReleaseGfxData(); });
}

// Neither argument is needed: the textures are reached through the frames.
void Texture::ActivateStreamData(StreamDataList*, void**) {
  ForEachOwnedTexture([](int, int, TextureBuffer* texture) { texture->MarkWanted(); });
}
