#pragma once
// The timed lines of a subtitle file. Each line of the file is the identifier
// of one text-resource entry: a key and/or a timing "mm:ss:zzz->mm:ss:zzz".
// Lines are grouped per key hash (CRC-32 of the key, 0 for the unkeyed
// timeline) in file order; a lookup walks a key's lines to find the one due
// at a time.
#include <cstdint>

#include "libs/toolbox/assocmap.h"
#include "libs/toolbox/vec.h"

struct SubtitleEntry {
  float start;  // seconds, -1 when not given
  float end;    // seconds, -1 when not given
  int line;     // index of the text-resource entry
};

class SubtitleTable {
public:
  // Lines longer than this many characters are cut.
  static const int kMaxLineLength = 1023;
  static const int kMaxKeyLength = 127;
  static const int kMaxTimeFieldLength = 19;

  SubtitleTable() {}
  ~SubtitleTable() { Clear(); }
  SubtitleTable(const SubtitleTable&) = delete;
  SubtitleTable& operator=(const SubtitleTable&) = delete;

  void Clear();
  // Parses line number index (from 0) of the file named fileName (for the
  // warnings); null or empty lines add nothing.
  void AddLine(const uint16_t* line, int index, const char* fileName);
  // The line due at time (seconds) on the key's timeline, -1 when none.
  int Lookup(uint32_t keyHash, float time, float defaultDuration) const;
  bool HasKey(uint32_t keyHash) const { return m_entries.Contains(keyHash); }
  // The key's entries in file order; null for a key without lines.
  const vec<SubtitleEntry>* GetEntries(uint32_t keyHash) const;
  int GetKeyCount() const { return m_entries.GetCount(); }
  const AssocMap<uint32_t, vec<SubtitleEntry>*>& GetAllEntries() const { return m_entries; }

private:
  bool Append(uint32_t keyHash, const SubtitleEntry& entry);

  AssocMap<uint32_t, vec<SubtitleEntry>*> m_entries;
};

// CRC-32 of the key's bytes; 0 for an empty or null key.
uint32_t SubtitleKeyHash(const char* key);
// A "mm:ss:zzz" field of length characters in seconds; false (value
// untouched) when it does not have that form.
bool ParseSubtitleTime(const char* field, int length, float* seconds);
// The subtitle key of a sound file: the file name without directory and
// extension, cut before its first "_uk" and then before its first "_pc".
// Writes at most size - 1 characters and terminates.
void SubtitleKeyFromSoundName(const char* soundName, char* out, int size);
