// Subtitle files: the input, read as 16-bit little-endian characters, is cut
// into lines at each character 0x000A, which SubtitleTable parses in order.
// Every entry keeps its line index; a time is either not given (-1) or
// finite and not negative; no entry ends before its start when both are
// given; a lookup answers -1 or a line index of the file.
#include <cmath>
#include <cstdint>
#include <vector>

#include "kernel/scenegraph/sound/subtitletable.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

bool IsSubtitleTimeSound(float time) { return time == -1.0f || (std::isfinite(time) && time >= 0.0f); }

void CheckSubtitleTable(const SubtitleTable& table, int lineCount) {
  for (const auto& node : table.GetAllEntries()) {
    const vec<SubtitleEntry>* list = node.GetValue();
    FUZZ_CHECK(list != nullptr && list->Count() > 0);
    int previousLine = -1;
    for (const SubtitleEntry& entry : *list) {
      FUZZ_CHECK(entry.line > previousLine && entry.line < lineCount);
      previousLine = entry.line;
      FUZZ_CHECK(IsSubtitleTimeSound(entry.start));
      FUZZ_CHECK(IsSubtitleTimeSound(entry.end));
      if (entry.start >= 0.0f && entry.end >= 0.0f) FUZZ_CHECK(entry.end >= entry.start);
      const float probes[] = {0.0f, entry.start, entry.end, entry.start + 2.5f};
      for (float probe : probes) {
        const int found = table.Lookup(node.GetKey(), probe, 5.0f);
        FUZZ_CHECK(found == -1 || (found >= 0 && found < lineCount));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  std::vector<std::vector<uint16_t>> lines(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const uint16_t c = static_cast<uint16_t>(data[i] | (data[i + 1] << 8));
    if (c == 0x000A) {
      lines.emplace_back();
    } else if (c != 0) {
      lines.back().push_back(c);
    }
  }
  SubtitleTable table;
  for (size_t i = 0; i < lines.size(); ++i) {
    lines[i].push_back(0);
    table.AddLine(lines[i].data(), static_cast<int>(i), "fuzz.txt");
  }
  CheckSubtitleTable(table, static_cast<int>(lines.size()));
  table.Clear();
  FUZZ_CHECK(table.GetKeyCount() == 0);
  return 0;
}
