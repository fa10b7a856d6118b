#pragma once
// What the asset load benchmarks share: an asset's two derived files as
// they are stored (zlib-compressed body and stream data), the compression
// that makes them, and the peer that only inflates them with zlib.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/assets/asset.h"
#include "libs/adapter/compressedstreambuffer.h"
#include "libs/adapter/compressingstreambuffer.h"
#include "libs/adapter/memorystreambuffer.h"

struct DerivedFilesBench {
  std::string body;        // compressed, as in the "_h_z" file
  std::string streamData;  // compressed, as in the "_s_z" file
  size_t bodySize = 0, streamSize = 0;

  int64_t RawBytes() const { return static_cast<int64_t>(bodySize + streamSize); }

  static std::string Deflate(MemoryStreamBuffer& raw) {
    MemoryStreamBuffer out;
    {
      CompressingStreamBuffer deflater(&out, -1);
      deflater.Write(raw.GetData(), static_cast<int32_t>(raw.GetSize()));
      deflater.Finish();
    }
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
  }
};

// Reads both files into a fresh asset as the asset manager does: the body,
// then the stream data through a handle. The files are the caller's copies
// (the readers take writable buffers). False when the body is refused.
inline bool ReadDerivedFilesInto(Asset* asset, std::string& body, std::string& streamData) {
  MemoryStreamBuffer bodyFile(&body[0], static_cast<uint32_t>(body.size()), false);
  CompressedStreamBuffer bodyStream(&bodyFile, static_cast<int32_t>(body.size()));
  if (!asset->ReadDerived(bodyStream)) return false;
  void* handle = nullptr;
  asset->CreateStreamDataHandle(&handle);
  MemoryStreamBuffer streamFile(&streamData[0], static_cast<uint32_t>(streamData.size()), false);
  CompressedStreamBuffer dataStream(&streamFile, static_cast<int32_t>(streamData.size()));
  asset->ReadStreamData(dataStream, handle);
  asset->FinishStreamData(&handle, nullptr);
  return true;
}

// Inflates both files into buffers of their raw sizes, each iteration.
inline void InflateDerivedFilesWithZlib(benchmark::State& state, const DerivedFilesBench& files) {
  std::vector<uint8_t> bodyOut(files.bodySize), streamOut(files.streamSize);
  for (auto _ : state) {
    uLongf bodyLength = static_cast<uLongf>(bodyOut.size()), streamLength = static_cast<uLongf>(streamOut.size());
    if (uncompress(bodyOut.data(), &bodyLength, reinterpret_cast<const Bytef*>(files.body.data()),
                   static_cast<uLong>(files.body.size())) != Z_OK ||
        uncompress(streamOut.data(), &streamLength, reinterpret_cast<const Bytef*>(files.streamData.data()),
                   static_cast<uLong>(files.streamData.size())) != Z_OK)
      state.SkipWithError("zlib failed");
    benchmark::DoNotOptimize(bodyOut.data());
    benchmark::DoNotOptimize(streamOut.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files.RawBytes());
}
