// Loading a texture of 64 frames, each with all eight maps (32 x 32 colour,
// 16 x 16 maps, full mip chains, uncompressed), as the engine does: the
// compressed derived body inflated and read (every record made into a
// device texture), then the compressed stream data inflated into the locked
// levels through the five stream-data steps; against inflating the same two
// files with zlib alone. The ratio includes all that the texture does on top
// of the inflating.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "bench/ratio.h"
#include "bench/support/entitybench.h"
#include "bench/support/derivedfilesbench.h"
#include "kernel/assets/assetmanager.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "libs/adapter/compressedstreambuffer.h"
#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/dx9/gfxdx9.h"
#include "libs/adapter/dx9/texturebuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/memory/memorymanager.h"
#include "libs/memory/memorysettings.h"

namespace {

const int kTextureBenchFrames = 64;

struct TextureLoadBenchSet : DerivedFilesBench {

  TextureLoadBenchSet() {
    StartBenchEntityRegistries();
    RegisterAssetType();
    new AssetManager(false);
    D3D9Recorder::Get().SetEnabled(false);
    CreateGfx(64, 36, 64, 36, 0);
    Texture::Register();
    Texture* texture = CastToTexture(Texture::s_type->CreateInstance(0));
    texture->SetName("/textures/bench.bmp");
    texture->SetCompress(false);
    for (int frame = 0; frame < kTextureBenchFrames; ++frame) {
      texture->AddFrame("/textures/bench.bmp");
      for (int word = 0; word < TextureFrameRecord::WORD_COUNT; ++word)
        texture->SetFrameWord(frame, word, MakeImage(word == 0 ? 32 : 16, frame * 8 + word), true);
    }
    MemoryStreamBuffer rawBody, rawStream;
    NativeStreamWriter bodyWriter(PLATFORM_PC, &rawBody);
    NativeStreamWriter streamWriter(PLATFORM_PC, &rawStream);
    texture->WriteDerived(bodyWriter, &streamWriter);
    bodySize = rawBody.GetSize();
    streamSize = rawStream.GetSize();
    body = Deflate(rawBody);
    streamData = Deflate(rawStream);
    DeleteEntity(texture);
  }

  static TextureBuffer* MakeImage(int size, int seed) {
    Image* image = new Image(size, size, 32);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        image->SetPixel(x, y, 255, static_cast<uint8_t>(x * 7 + seed), static_cast<uint8_t>(y * 5 + seed),
                        static_cast<uint8_t>((x ^ y) + seed));
    MutableTextureBuffer buffer(image);
    buffer.CalculateMipMaps(0);
    const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
    return Gfx::GetInstance()->CreateTextureFromImage(ALLOCATOR_DEFAULT, buffer, descriptor);
  }
};

TextureLoadBenchSet& TextureSet() {
  static TextureLoadBenchSet set;
  return set;
}

void BM_TextureReadDerivedAndStreamData(benchmark::State& state) {
  TextureLoadBenchSet& set = TextureSet();
  std::string body = set.body, streamData = set.streamData;
  for (auto _ : state) {
    Texture* texture = CastToTexture(Texture::s_type->CreateInstance(0));
    texture->SetName("/textures/read.bmp");
    if (!ReadDerivedFilesInto(texture, body, streamData) || texture->GetFrameCount() != kTextureBenchFrames)
      state.SkipWithError("refused");
    DeleteEntity(texture);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(set.bodySize + set.streamSize));
}
BENCHMARK(BM_TextureReadDerivedAndStreamData)->Unit(benchmark::kMillisecond);

void BM_TextureZlibInflateAlone(benchmark::State& state) { InflateDerivedFilesWithZlib(state, TextureSet()); }
BENCHMARK(BM_TextureZlibInflateAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_TextureReadDerivedAndStreamData", "BM_TextureZlibInflateAlone"})
