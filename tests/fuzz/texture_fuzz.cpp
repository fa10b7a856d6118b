// A texture asset from outside bytes: the first four bytes give the length
// of the derived body, the rest after it is the stream data. Whatever the
// bytes, a body that reads gives frames whose every word holds a texture
// (owned records or borrowed defaults), writes back into a body that reads
// again with the same frames, and takes its stream data through the five
// stream-data steps; a body that does not read keeps no frames.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/textureanimation.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "tests/fuzz/assetkindfuzzsupport.h"

namespace {

TextureBuffer* TextureFuzzImage(int w, int h, int seed) {
  Image* image = new Image(w, h, 32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image->SetPixel(x, y, 255, uint8_t(x * 16 + seed), uint8_t(y * 16), uint8_t(seed));
  MutableTextureBuffer buffer(image);
  buffer.CalculateMipMaps(0);
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
  return Gfx::GetInstance()->CreateTextureFromImage(ALLOCATOR_DEFAULT, buffer, descriptor);
}

void WriteTextureSeed(const char* folder, const char* name, Texture* texture) {
  std::string stream;
  const std::string body = AssetKindFuzzBody(texture, &stream);
  const uint32_t length = static_cast<uint32_t>(body.size());
  std::string bytes(reinterpret_cast<const char*>(&length), 4);
  bytes += body;
  bytes += stream;
  // The mode byte of the seed writer is the first byte of the length.
  WriteAssetFuzzSeed(folder, name, static_cast<uint8_t>(bytes[0]), bytes.substr(1));
}

void WriteTextureSeeds(const char* folder) {
  AssetKindFuzzSet();
  Texture* texture = CastToTexture(MakeAssetKindFuzzAsset(Texture::s_type, "/textures/seed.bmp"));
  texture->SetCompress(false);
  texture->AddFrame("/textures/a.bmp");
  texture->SetFrameWord(0, TextureFrameRecord::WORD_COLOR, TextureFuzzImage(8, 8, 1), true);
  texture->SetFrameWord(0, TextureFrameRecord::WORD_SPECULAR, TextureFuzzImage(4, 4, 2), true);
  for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word)
    if (!texture->GetFrameWord(0, word)) texture->SetFrameWord(0, word, Texture::GetWordDefault(word), false);
  WriteTextureSeed(folder, "one_frame", texture);
  texture->AddFrame("/textures/b.bmp");
  texture->SetFrameWord(1, TextureFrameRecord::WORD_COLOR, TextureFuzzImage(8, 4, 3), true);
  texture->SetFrameWord(1, TextureFrameRecord::WORD_NORMAL, TextureFuzzImage(4, 4, 4), true);
  for (int word = 1; word < TextureFrameRecord::WORD_COUNT; ++word)
    if (!texture->GetFrameWord(1, word)) texture->SetFrameWord(1, word, Texture::GetWordDefault(word), false);
  TextureAnimation* animation = new TextureAnimation();
  std::string text = "{\n1-2,10-20\n}\n";
  MemoryStreamBuffer source(&text[0], static_cast<uint32_t>(text.size()), false);
  FUZZ_CHECK(animation->Load(source, 2));
  texture->SetAnimation(animation);
  texture->GetBook()->AddSheet("shiny", false);
  WriteTextureSeed(folder, "two_frames_animated", texture);
  DeleteEntity(texture);
}

void CheckTextureFuzzFrames(Texture* texture) {
  for (int frame = 0; frame < texture->GetFrameCount(); ++frame)
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word) {
      TextureBuffer* buffer = texture->GetFrameWord(frame, word);
      FUZZ_CHECK(buffer != nullptr);
      FUZZ_CHECK(buffer->GetWidth() > 0 && buffer->GetHeight() > 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteTextureSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  if (size < 4) return 0;
  AssetKindFuzzSet();
  uint32_t length = 0;
  std::memcpy(&length, data, 4);
  const size_t bodySize = length < size - 4 ? length : size - 4;
  Texture* texture = CastToTexture(MakeAssetKindFuzzAsset(Texture::s_type, "/textures/fuzz.bmp"));
  FuzzByteStream body(data + 4, bodySize);
  if (!texture->ReadDerived(body)) {
    FUZZ_CHECK(texture->GetFrameCount() == 0);
    DeleteEntity(texture);
    return 0;
  }
  CheckTextureFuzzFrames(texture);
  // The stream data, in record order.
  void* handle = nullptr;
  texture->CreateStreamDataHandle(&handle);
  FuzzByteStream stream(data + 4 + bodySize, size - 4 - bodySize);
  texture->ReadStreamData(stream, handle);
  texture->FinishStreamData(&handle, nullptr);
  FUZZ_CHECK(handle == nullptr);
  texture->SetStreamDataLoaded(true, false);
  CheckTextureFuzzFrames(texture);
  // What was read writes back and reads again with the same frames.
  std::string again = AssetKindFuzzBody(texture);
  Texture* copy = CastToTexture(MakeAssetKindFuzzAsset(Texture::s_type, "/textures/copy.bmp"));
  MemoryStreamBuffer copyStream(&again[0], static_cast<uint32_t>(again.size()), false);
  FUZZ_CHECK(copy->ReadDerived(copyStream));
  FUZZ_CHECK(copy->GetFrameCount() == texture->GetFrameCount());
  for (int frame = 0; frame < texture->GetFrameCount(); ++frame)
    for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word)
      FUZZ_CHECK(copy->IsFrameWordOwned(frame, word) == texture->IsFrameWordOwned(frame, word));
  texture->ReleaseStreamData();
  DeleteEntity(copy);
  DeleteEntity(texture);
  ReleaseGradientPool();
  return 0;
}
