/*
 * Converts one image from a source descriptor to a destination descriptor. ConvertTexture checks
 * both, turns each format into a codec kind and picks one of four routes: a copy within one kind,
 * compression from a raw format, decompression to one, or a refusal between two block kinds. The
 * compressing and decompressing routes take a codec from the factory, wrap the callers' memory in
 * buffers, run the codec and free everything before returning. The only state kept between calls
 * is the atomic factory pointer.
 */
#include "texcompress/texconvert.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// Atomic because conversions on several threads may load it while a test swaps it.
std::atomic<TexCodecFactory> g_codecFactory{&CreateTexCodec};

// Indexed by format. The three raw formats share kind 1, so a conversion among them counts as
// same-kind; each block format has a kind of its own.
const int kCodecKinds[16] = {1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

bool IsRaw(int format) { return format >= TEXFMT_ARGB8 && format <= TEXFMT_RGBA32F; }

uint32_t BytesPerPixel(int format) {
  // The format is the index, so only raw formats 0 to 2 may come here.
  static const uint32_t kBytes[3] = {4, 8, 16};
  return kBytes[format];
}

// Buffer kind over a raw format: 1, 2, 3.
int RawBufferKind(int format) { return format + 1; }

// Turns a buffer that got no storage into null, so callers have a single failure to test. A null
// from the nothrow new passes straight through.
template <class T>
T* Checked(T* buffer) {
  if (buffer && !buffer->HasStorage()) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

// Descriptor tests in their order; bad is the result for a missing or short
// descriptor, badFormat for a format it cannot take.
int CheckDesc(const TextureDesc* desc, int bad, int badFormat) {
  if (!desc || desc->size != kTextureDescSize) return bad;
  if (desc->width == 0 || desc->height == 0) return bad;
  // Must come before the size test: an unsupported format needs 0 bytes there, so any dataSize
  // would pass.
  if (desc->format < 0 || desc->format > 15) return badFormat;
  // The 4ull keeps the product in 64 bits; a width of 0x40000000 would otherwise wrap to 0 and let
  // any pitch through.
  if (desc->format == TEXFMT_ARGB8 && desc->pitch != 0 && desc->pitch < 4ull * desc->width) return badFormat;
  if (!desc->data) return bad;
  if (desc->dataSize < TexFormatDataSize(desc->format, desc->width, desc->height, desc->pitch)) return bad;
  return CONVERT_OK;
}

TexBuffer* CreateRawBuffer(const TextureDesc& desc) {
  return CreateTexBuffer(RawBufferKind(desc.format), desc.width, desc.height, desc.pitch,
                         static_cast<uint8_t*>(desc.data));
}

int CodecResult(int result) {
  // A size mismatch reported by the codec has no result of its own here and comes back as
  // CONVERT_FAILED.
  if (result == TEXCODEC_DONE) return CONVERT_OK;
  if (result == TEXCODEC_STOPPED) return CONVERT_ABORTED;
  return CONVERT_FAILED;
}

void PassOptions(TexCodec& codec, const ConvertOptions* options) {
  // Options that are absent or of another size are ignored, not reported as an error.
  if (!options || options->size != kConvertOptionsSize) return;
  // One positive weight sends all three: (0.5, 0, 0) also sets WeightG and WeightB to 0.
  if (options->weightR > 0.0 || options->weightG > 0.0 || options->weightB > 0.0) {
    codec.SetParamFloat("WeightR", static_cast<float>(options->weightR));
    codec.SetParamFloat("WeightG", static_cast<float>(options->weightG));
    codec.SetParamFloat("WeightB", static_cast<float>(options->weightB));
  }
  codec.SetParamInt("UseAdaptiveWeighting", options->useAdaptiveWeighting);
}

int SameKind(const TextureDesc& source, const TextureDesc& destination) {
  // With equal format and pitch the layouts match byte for byte, and CheckDesc has already held
  // both data sizes to this length. Pitch 0 and the same pitch written out count as different, so
  // such raw images go through the buffers instead.
  if (source.format == destination.format && source.pitch == destination.pitch) {
    memcpy(destination.data, source.data,
           static_cast<size_t>(TexFormatDataSize(source.format, source.width, source.height, source.pitch)));
    return CONVERT_OK;
  }
  if (!IsRaw(source.format)) return CONVERT_BAD_SOURCE_FORMAT;
  if (!IsRaw(destination.format)) return CONVERT_BAD_DESTINATION_FORMAT;
  TexBuffer* from = CreateRawBuffer(source);
  TexBuffer* to = CreateRawBuffer(destination);
  int result = CONVERT_FAILED;
  // Either buffer may be null here; deleting a null pointer below does nothing.
  if (from && to) {
    to->CopyFrom(*from);
    result = CONVERT_OK;
  }
  delete from;
  delete to;
  return result;
}

int Compress(const TextureDesc& source, const TextureDesc& destination, const ConvertOptions* options,
             ConvertProgressFunc progress, uint32_t user1, uint32_t user2) {
  TexCodec* codec = g_codecFactory.load()(TexFormatCodecKind(destination.format));
  if (!codec) return CONVERT_CODEC_FAILED;
  PassOptions(*codec, options);
  TexBuffer* from = CreateRawBuffer(source);
  // The codec makes the block buffer, so its block size fits what the codec writes.
  TexBuffer* to = codec->CreateBuffer(destination.width, destination.height, destination.pitch,
                                      static_cast<uint8_t*>(destination.data));
  int result = CONVERT_FAILED;
  if (from && to) result = CodecResult(codec->Compress(*from, *to, progress, user1, user2));
  delete from;
  delete to;
  delete codec;
  return result;
}

int Decompress(const TextureDesc& source, const TextureDesc& destination) {
  TexCodec* codec = g_codecFactory.load()(TexFormatCodecKind(source.format));
  if (!codec) return CONVERT_CODEC_FAILED;
  // Mirror of Compress: here the codec wraps the source, and the destination is the raw buffer.
  TexBuffer* from =
      codec->CreateBuffer(source.width, source.height, source.pitch, static_cast<uint8_t*>(source.data));
  TexBuffer* to = CreateRawBuffer(destination);
  int result = CONVERT_FAILED;
  if (from && to) result = CodecResult(codec->Decompress(*from, *to));
  delete from;
  delete to;
  delete codec;
  return result;
}

// No conversion between two block formats exists; the codecs are still
// created so that an unknown kind reports as such.
int BlockToBlock(const TextureDesc& source, const TextureDesc& destination) {
  TexCodec* from = g_codecFactory.load()(TexFormatCodecKind(source.format));
  TexCodec* to = g_codecFactory.load()(TexFormatCodecKind(destination.format));
  const int result = (from && to) ? CONVERT_FAILED : CONVERT_CODEC_FAILED;
  delete from;
  delete to;
  return result;
}

}  // namespace

int TexFormatCodecKind(int format) { return (format >= 0 && format <= 15) ? kCodecKinds[format] : 0; }

uint64_t TexFormatDataSize(int format, uint32_t width, uint32_t height, uint32_t pitch) {
  const int kind = TexFormatCodecKind(format);
  if (kind == 0) return 0;
  if (kind == 1) {
    // A pitch below a whole row is raised to it by the buffers, so the data
    // must cover the raised pitch.
    const uint64_t row = static_cast<uint64_t>(width) * BytesPerPixel(format);
    // For ARGB16, 5 pixels wide and 2 high with pitch 0, the row is 40 bytes and the result 80.
    return (pitch > row ? pitch : row) * height;
  }
  // Both sides round up to whole 4x4 blocks. A 16-byte block is one byte per pixel and an 8-byte
  // block half that: 5x7 becomes 8x8, so 64 bytes for DXT5 and 32 for DXT1.
  const uint64_t pixels = ((static_cast<uint64_t>(width) + 3) & ~3ull) * ((static_cast<uint64_t>(height) + 3) & ~3ull);
  return (kind == 2 || kind == 11) ? pixels / 2 : pixels;
}

TexCodec* CreateTexCodec(int kind) {
  switch (kind) {
    case 2: return new (std::nothrow) TexDxt1Codec();
    case 3: return new (std::nothrow) TexDxt3Codec();
    case 4: return new (std::nothrow) TexDxt5Codec();
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10: return new (std::nothrow) TexSwizzleDxt5Codec(kind);
    case 11: return new (std::nothrow) TexAti1Codec();
    case 12:
    // Both kinds share a class, so the kind is passed on to tell them apart.
    case 13: return new (std::nothrow) TexAti2Codec(kind);
    case 14: return new (std::nothrow) TexDxt5NormalCodec();
    default: return nullptr;
  }
}

TexBuffer* CreateTexBuffer(int kind, uint32_t width, uint32_t height, uint32_t pitch, uint8_t* data) {
  switch (kind) {
    case 1: return Checked(new (std::nothrow) TexBuffer8(width, height, pitch, data));
    case 2: return Checked(new (std::nothrow) TexBuffer16(width, height, pitch, data));
    case 3: return Checked(new (std::nothrow) TexBufferFloat(width, height, pitch, data));
    // Block buffers take no pitch, so the argument is dropped for kinds 4 to 6.
    case 4: return Checked(new (std::nothrow) TexBlockBuffer(width, height, 4, 4, 4, data));
    case 5: return Checked(new (std::nothrow) TexBlockBuffer(width, height, 4, 4, 8, data));
    case 6: return Checked(new (std::nothrow) TexBlockBuffer(width, height, 4, 4, 16, data));
    default: return nullptr;
  }
}

TexCodecFactory SetTexCodecFactoryForTest(TexCodecFactory factory) {
  // Null is replaced before the exchange, so the stored pointer is never null and the converters
  // call it untested.
  return g_codecFactory.exchange(factory ? factory : &CreateTexCodec);
}

int ConvertTexture(const TextureDesc* source, const TextureDesc* destination, const ConvertOptions* options,
                   ConvertProgressFunc progress, uint32_t user1, uint32_t user2) {
  // The source is checked first, so its error is the one returned when both descriptors are bad.
  int result = CheckDesc(source, CONVERT_BAD_SOURCE, CONVERT_BAD_SOURCE_FORMAT);
  if (result != CONVERT_OK) return result;
  result = CheckDesc(destination, CONVERT_BAD_DESTINATION, CONVERT_BAD_DESTINATION_FORMAT);
  if (result != CONVERT_OK) return result;
  if (source->width != destination->width || source->height != destination->height) return CONVERT_SIZE_MISMATCH;
  const int sourceKind = TexFormatCodecKind(source->format);
  const int destinationKind = TexFormatCodecKind(destination->format);
  // Has to precede the two tests below: once the kinds differ, a raw side means the other is a
  // block format. Options and the progress callback reach only the compressing route.
  if (sourceKind == destinationKind) return SameKind(*source, *destination);
  if (sourceKind == 1) return Compress(*source, *destination, options, progress, user1, user2);
  if (destinationKind == 1) return Decompress(*source, *destination);
  return BlockToBlock(*source, *destination);
}
