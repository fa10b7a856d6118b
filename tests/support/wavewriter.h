#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/sounddatawriter.h"

// Writes a 16-bit PCM wave file (a "fmt " chunk, then "data", then the cue
// points, when there are any) to a host path; returns the data's file offset.
inline int32_t WriteWaveFile(const std::string& path, const std::vector<int16_t>& samples, int channels, int rate,
                             const std::vector<SoundCueWrite>& cues = {}) {
  auto u32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  auto u16 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 2; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  std::string body = "WAVEfmt ";
  u32(body, 16);
  u16(body, 1);
  u16(body, static_cast<uint32_t>(channels));
  u32(body, static_cast<uint32_t>(rate));
  u32(body, static_cast<uint32_t>(rate * channels * 2));
  u16(body, static_cast<uint32_t>(channels * 2));
  u16(body, 16);
  body += "data";
  u32(body, static_cast<uint32_t>(samples.size() * 2));
  const int32_t offset = static_cast<int32_t>(8 + body.size());
  for (int16_t s : samples) u16(body, static_cast<uint16_t>(s));
  // Cue points (frames at the file's rate): a "cue " chunk of points 1, 2,
  // ... and their names as "labl" entries of a LIST "adtl" chunk.
  if (!cues.empty()) {
    body += "cue ";
    u32(body, static_cast<uint32_t>(4 + 24 * cues.size()));
    u32(body, static_cast<uint32_t>(cues.size()));
    for (size_t i = 0; i < cues.size(); ++i) {
      u32(body, static_cast<uint32_t>(i + 1));
      u32(body, static_cast<uint32_t>(cues[i].frame));
      body += "data";
      u32(body, 0);
      u32(body, 0);
      u32(body, static_cast<uint32_t>(cues[i].frame));
    }
    std::string labels = "adtl";
    for (size_t i = 0; i < cues.size(); ++i) {
      std::string text = cues[i].name;
      text += '\0';
      labels += "labl";
      u32(labels, static_cast<uint32_t>(4 + text.size()));
      u32(labels, static_cast<uint32_t>(i + 1));
      labels += text;
      if (text.size() % 2) labels += '\0';
    }
    body += "LIST";
    u32(body, static_cast<uint32_t>(labels.size()));
    body += labels;
  }
  std::string file = "RIFF";
  u32(file, static_cast<uint32_t>(body.size()));
  file += body;
  std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
  return offset;
}
