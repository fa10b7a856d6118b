#pragma once
// Process-wide lists of names whose index is the name's 16-bit id. Ids are
// never removed, so the same bone name has the same id in every animation
// clip and every model resource. One table per role, each behind its one
// accessor.
#include <cstdint>

#include "libs/toolbox/str.h"
#include "libs/toolbox/vec.h"

class NameTable {
public:
  NameTable();
  ~NameTable();
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;

  // The index of an exactly equal (case-sensitive) name, or -1.
  int FindId(const char* name) const;
  // The index of the name, appending it when new; -1 (and a log line) when
  // the table already holds the 32,768 names a 16-bit id can reach.
  int GetOrAddId(const char* name);
  // Copies the name of an id into out ("" for an id the table lacks).
  void GetName(int id, Str& out) const;
  // The name of an id, or null.
  const char* GetNameText(int id) const;
  int GetCount() const { return m_names.Count(); }

  static const int kMaxNames = 32768;

private:
  vec<char*> m_names;
};

// Bone names of skeletal tracks and skeletons.
NameTable& GetBoneNameTable();
// Morph channel names of morph tracks and model resources.
NameTable& GetMorphChannelNameTable();
