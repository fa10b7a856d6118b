/*
 * Parses subtitle lines into timed entries grouped by key hash and finds the one due at a given
 * time. AddLine splits a line into key and timing and appends an entry; times not given are stored
 * as -1 and only filled in by Lookup. Lookup walks a key's entries in the order they were added,
 * so lines must arrive in time order. The table owns the vectors its map points to.
 */
#include "kernel/scenegraph/sound/subtitletable.h"

#include <cstring>

#include "libs/toolbox/crc32.h"
#include "libs/toolbox/logsink.h"

namespace {

const char kSubtitleTimePattern[] = "mm:ss:zzz";
const int kSubtitleTimePatternLength = 9;

// Subtitle lines are read as 8-bit text: ASCII kept, 0xFFFF as 0xFF, any
// other character a space (which no key or time field of the format holds).
int NarrowSubtitleLine(const uint16_t* line, char* out) {
  int length = 0;
  // Longer lines are cut here, so out needs room for kMaxLineLength + 1 characters.
  while (length < SubtitleTable::kMaxLineLength && line[length] != 0) {
    const uint16_t c = line[length];
    out[length] = c < 128 ? static_cast<char>(c) : (c == 0xFFFF ? static_cast<char>(0xFF) : ' ');
    ++length;
  }
  out[length] = 0;
  return length;
}

void WarnSubtitleParse(const char* fileName) {
  FormWarning("SubTitles", "Error parsing subtitle file '%s'.", fileName);
}

// An empty field is a time not given; a malformed one is reported.
float ReadSubtitleField(const char* field, int length, const char* fileName) {
  if (length == 0) return -1.0f;
  float seconds = -1.0f;
  if (length > SubtitleTable::kMaxTimeFieldLength || !ParseSubtitleTime(field, length, &seconds)) {
    WarnSubtitleParse(fileName);
    return -1.0f;
  }
  return seconds;
}

}  // namespace

bool ParseSubtitleTime(const char* field, int length, float* seconds) {
  if (!field || length != kSubtitleTimePatternLength) return false;
  float minutesWeight = 60.0f, secondsWeight = 1.0f, millisWeight = 0.001f;
  float value = 0.0f;
  // Reads from the right, multiplying a unit's weight by ten after each digit: "01:02:500" gives
  // 0.5 + 2 + 60 = 62.5. Seconds above 59 are accepted as they stand.
  for (int i = kSubtitleTimePatternLength - 1; i >= 0; --i) {
    const char want = kSubtitleTimePattern[i];
    const char c = field[i];
    if (want == ':') {
      if (c != ':') return false;
      continue;
    }
    if (c < '0' || c > '9') return false;
    float* weight = want == 'm' ? &minutesWeight : (want == 's' ? &secondsWeight : &millisWeight);
    value += static_cast<float>(c - '0') * *weight;
    *weight *= 10.0f;
  }
  *seconds = value;
  return true;
}

// Null and empty keys share hash 0, the unkeyed timeline.
uint32_t SubtitleKeyHash(const char* key) {
  if (!key || !*key) return 0;
  return Crc32Bytes(key, static_cast<int32_t>(std::strlen(key)));
}

// Drops the folder, the last extension and everything from "_uk" or "_pc" on:
// "speech/intro_01_uk.wav" becomes "intro_01". A name too long for the buffer is shortened before
// the suffixes are sought.
void SubtitleKeyFromSoundName(const char* soundName, char* out, int size) {
  if (size <= 0) return;
  out[0] = 0;
  if (!soundName) return;
  const char* base = soundName;
  for (const char* p = soundName; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  size_t length = std::strlen(base);
  const char* dot = std::strrchr(base, '.');
  if (dot) length = static_cast<size_t>(dot - base);
  if (length >= static_cast<size_t>(size)) length = static_cast<size_t>(size - 1);
  std::memcpy(out, base, length);
  out[length] = 0;
  if (char* uk = std::strstr(out, "_uk")) *uk = 0;
  if (char* pc = std::strstr(out, "_pc")) *pc = 0;
}

void SubtitleTable::Clear() {
  for (auto& node : m_entries) delete node.GetValue();
  m_entries.Clear();
}

const vec<SubtitleEntry>* SubtitleTable::GetEntries(uint32_t keyHash) const {
  vec<SubtitleEntry>* const* list = m_entries.FindValue(keyHash);
  return list ? *list : nullptr;
}

bool SubtitleTable::Append(uint32_t keyHash, const SubtitleEntry& entry) {
  vec<SubtitleEntry>** list = m_entries.FindOrInsert(keyHash);
  if (!list) return false;
  if (!*list) *list = new vec<SubtitleEntry>();
  return (*list)->PushBack(entry);
}

void SubtitleTable::AddLine(const uint16_t* line, int index, const char* fileName) {
  if (!line) return;
  if (!fileName) fileName = "";
  char text[kMaxLineLength + 1];
  const int length = NarrowSubtitleLine(line, text);
  if (length == 0) return;

  const char* timing = nullptr;
  int keyLength = 0;
  // A leading digit means the line is timing only, so no key can start with one. Otherwise the key
  // ends at '#', and without '#' the whole line is a key with no times.
  if (text[0] >= '0' && text[0] <= '9') {
    timing = text;
  } else {
    const char* hash = std::strchr(text, '#');
    keyLength = hash ? static_cast<int>(hash - text) : length;
    timing = hash ? hash + 1 : nullptr;
  }
  if (keyLength > kMaxKeyLength) {
    // A key this long is outside the format: the line is left out.
    WarnSubtitleParse(fileName);
    return;
  }
  char key[kMaxKeyLength + 1];
  std::memcpy(key, text, static_cast<size_t>(keyLength));
  key[keyLength] = 0;

  SubtitleEntry entry = {-1.0f, -1.0f, index};
  if (timing) {
    const char* end = text + length;
    const char* dash = std::strchr(timing, '-');
    const char* startEnd = dash ? dash : end;
    entry.start = ReadSubtitleField(timing, static_cast<int>(startEnd - timing), fileName);
    if (dash) {
      // The separator is two characters wide, the dash and whatever follows it. A line that stops
      // at the dash gets an empty end field instead of a read past the terminator.
      const char* endField = dash + 2 <= end ? dash + 2 : end;
      entry.end = ReadSubtitleField(endField, static_cast<int>(end - endField), fileName);
    }
    if (entry.start >= 0.0f && entry.end >= 0.0f && entry.end < entry.start) {
      FormWarning("SubTitles", "Error parsing subtitle file '%s' line %d: end time is before start time!", fileName,
                  index + 1);
      // Only the end is dropped; the entry keeps its start and lasts the default duration.
      entry.end = -1.0f;
    }
  }
  if (!Append(SubtitleKeyHash(key), entry))
    FormLogLine("SubtitleTable: no memory for line %d of '%s'", index + 1, fileName);
}

int SubtitleTable::Lookup(uint32_t keyHash, float time, float defaultDuration) const {
  const vec<SubtitleEntry>* list = GetEntries(keyHash);
  if (!list) return -1;
  float previousEnd = 0.0f;
  for (const SubtitleEntry& entry : *list) {
    // A missing start continues from the previous end, a missing end adds the default. With a
    // default of 5, two untimed lines cover 0 to 5 and 5 to 10, so time 5 gives the second.
    const float start = entry.start >= 0.0f ? entry.start : previousEnd;
    const float end = entry.end >= 0.0f ? entry.end : start + defaultDuration;
    previousEnd = end;
    if (time >= end) continue;
    // The time lies in a gap before this entry, so later entries are not tried.
    if (time < start) return -1;
    return entry.line;
  }
  return -1;
}
