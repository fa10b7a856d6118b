// A 1024x1024 image compressed by ConvertTexture's codecs (the SSE2
// evaluation on and off) and by libsquish (its default cluster fit) to DXT1,
// DXT5, ATI2/BC5 and ATI1/BC4. After the timings the program prints, per
// format, our processor time over libsquish's and the PSNR each reaches.
#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "texcompress/texconvert.h"

namespace {

const uint32_t kSize = 1024;

// Smooth colour fields, hard-edged shapes and a little noise, bytes B, G, R, A.
struct Image {
  std::vector<uint8_t> bgra;
  std::vector<uint8_t> rgba;
  std::vector<uint8_t> opaque;  // rgba with alpha 255: squish's DXT1 turns alpha < 128 transparent
  Image() : bgra(kSize * kSize * 4), rgba(kSize * kSize * 4) {
    std::mt19937 random(99);
    std::uniform_real_distribution<float> noise(-6.0f, 6.0f);
    for (uint32_t y = 0; y < kSize; ++y) {
      for (uint32_t x = 0; x < kSize; ++x) {
        const bool inside = ((x / 96) + (y / 80)) % 3 == 0 && std::hypot(x % 96 - 48.0f, y % 80 - 40.0f) < 36.0f;
        float rgbaValue[4];
        for (int c = 0; c < 4; ++c) {
          float v = 128.0f + 100.0f * std::sin(x * 0.011f * (c + 1) + c) * std::cos(y * 0.007f * (c + 2));
          if (inside) v = 255.0f - v * 0.5f;
          v += noise(random);
          rgbaValue[c] = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        }
        uint8_t* out = &rgba[(y * kSize + x) * 4];
        for (int c = 0; c < 4; ++c) out[c] = static_cast<uint8_t>(rgbaValue[c] + 0.5f);
        uint8_t* bgr = &bgra[(y * kSize + x) * 4];
        bgr[0] = out[2];
        bgr[1] = out[1];
        bgr[2] = out[0];
        bgr[3] = out[3];
      }
    }
    opaque = rgba;
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
  }
};

const Image& GetImage() {
  static Image image;
  return image;
}

void CompressOurs(int format, int sse2, std::vector<uint8_t>& blocks) {
  const Image& image = GetImage();
  blocks.resize(static_cast<size_t>(TexFormatDataSize(format, kSize, kSize, 0)));
  TexCodec* codec = CreateTexCodec(TexFormatCodecKind(format));
  codec->SetParamInt("UseSSE2", sse2);
  TexBuffer* source = CreateTexBuffer(1, kSize, kSize, 0, const_cast<uint8_t*>(image.bgra.data()));
  TexBuffer* target = codec->CreateBuffer(kSize, kSize, 0, blocks.data());
  codec->Compress(*source, *target, nullptr, 0, 0);
  delete target;
  delete source;
  delete codec;
}

// Squish's output decoded by our decoder for the same PSNR measure; BC5 holds
// red first like our TEXFMT_BC5.
int SquishFlags(int format) {
  switch (format) {
    case TEXFMT_DXT1: return squish::kDxt1;
    case TEXFMT_DXT5: return squish::kDxt5;
    case TEXFMT_ATI1: return squish::kBc4;
    default: return squish::kBc5;
  }
}

void CompressSquish(int format, std::vector<uint8_t>& blocks) {
  const int flags = SquishFlags(format);
  blocks.resize(static_cast<size_t>(squish::GetStorageRequirements(kSize, kSize, flags)));
  const Image& image = GetImage();
  squish::CompressImage(format == TEXFMT_DXT1 ? image.opaque.data() : image.rgba.data(), kSize, kSize,
                        blocks.data(), flags);
}

// PSNR in 8-bit levels over the channels of mask (1 R, 2 G, 4 B, 8 A).
double Psnr(std::vector<uint8_t> blocks, int format, int mask) {
  std::vector<uint8_t> decoded(kSize * kSize * 4);
  TextureDesc source = {kTextureDescSize, kSize, kSize, 0, format, static_cast<uint32_t>(blocks.size()),
                        blocks.data()};
  TextureDesc target = {kTextureDescSize, kSize, kSize, 0, TEXFMT_ARGB8, static_cast<uint32_t>(decoded.size()),
                        decoded.data()};
  ConvertTexture(&source, &target, nullptr, nullptr, 0, 0);
  const std::vector<uint8_t>& original = GetImage().bgra;
  static const int kByteOfChannel[4] = {2, 1, 0, 3};
  double sum = 0.0;
  double count = 0.0;
  for (size_t p = 0; p < decoded.size() / 4; ++p) {
    for (int c = 0; c < 4; ++c) {
      if (!(mask & (1 << c))) continue;
      const double d = double(decoded[p * 4 + kByteOfChannel[c]]) - original[p * 4 + kByteOfChannel[c]];
      sum += d * d;
      count += 1.0;
    }
  }
  return 10.0 * std::log10(255.0 * 255.0 / (sum / count));
}

struct Format {
  const char* name;
  int ours;     // our format
  int squish;   // the format whose layout squish writes
  int mask;
};

const Format kFormats[] = {
    {"DXT1", TEXFMT_DXT1, TEXFMT_DXT1, 7},
    {"DXT5", TEXFMT_DXT5, TEXFMT_DXT5, 15},
    {"ATI2", TEXFMT_ATI2, TEXFMT_BC5, 3},
    {"ATI1", TEXFMT_ATI1, TEXFMT_ATI1, 1},
};

void BM_Ours(benchmark::State& state) {
  const Format& format = kFormats[state.range(0)];
  std::vector<uint8_t> blocks;
  for (auto _ : state) {
    CompressOurs(format.ours, static_cast<int>(state.range(1)), blocks);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetLabel(std::string(format.name) + (state.range(1) ? " sse2" : " scalar"));
}

void BM_Squish(benchmark::State& state) {
  const Format& format = kFormats[state.range(0)];
  std::vector<uint8_t> blocks;
  for (auto _ : state) {
    CompressSquish(format.squish, blocks);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetLabel(format.name);
}

BENCHMARK(BM_Ours)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Squish)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's median processor time per iteration over its
// repetitions for the closing table (processor time: the machine may be
// shared, and libsquish may run threads).
class CaptureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        times[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

void PrintComparison(const CaptureReporter& reporter) {
  printf("\n%-5s %-7s %12s %12s %8s %10s %10s\n", "fmt", "path", "ours ms", "squish ms", "ratio", "ours dB",
         "squish dB");
  for (int f = 0; f < 4; ++f) {
    const Format& format = kFormats[f];
    std::vector<uint8_t> blocks;
    CompressSquish(format.squish, blocks);
    const double squishPsnr = Psnr(blocks, format.squish, format.mask);
    const auto squishTime = reporter.times.find("BM_Squish/" + std::to_string(f));
    for (int sse2 = 0; sse2 < 2; ++sse2) {
      CompressOurs(format.ours, sse2, blocks);
      const double oursPsnr = Psnr(blocks, format.ours, format.mask);
      const auto oursTime = reporter.times.find("BM_Ours/" + std::to_string(f) + "/" + std::to_string(sse2));
      if (oursTime == reporter.times.end() || squishTime == reporter.times.end()) continue;
      printf("%-5s %-7s %12.1f %12.1f %8.2f %10.2f %10.2f\n", format.name, sse2 ? "sse2" : "scalar",
             oursTime->second, squishTime->second, oursTime->second / squishTime->second, oursPsnr, squishPsnr);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!benchratio::Initialize(argc, argv)) return 1;
  CaptureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  PrintComparison(reporter);
  return 0;
}
