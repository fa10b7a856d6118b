#pragma once
// A text slot whose text resource is a subtitle file: each entry's
// identifier carries a subtitle key and timing, its content the text shown.
// The slot answers which entry is due at a time on a key's timeline (or on
// the unkeyed one, which the movie player asks for each frame).
#include <cstdint>

#include "kernel/scenegraph/organisingnodes.h"
#include "libs/toolbox/str.h"
#include "kernel/scenegraph/sound/subtitletable.h"

class SubtitleSlot : public TextSlot {
public:
  explicit SubtitleSlot(EntityType* type) : TextSlot(type), m_defaultDuration(5.0f), m_shownIndex(-1) {}
  ~SubtitleSlot() override { m_table.Clear(); }
  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(SubtitleSlot)); }
  // Runs after the text resource is assigned: the lines are parsed again.
  void UpdateWorldBounds() override;

  float GetDefaultDuration() const { return m_defaultDuration; }
  void SetDefaultDuration(float seconds) { m_defaultDuration = seconds; }

  // The entry index due at time (seconds) on the key's timeline, -1 when none.
  int GetIndexFromKeyHashAndTime(uint32_t keyHash, float time) const {
    return m_table.Lookup(keyHash, time, m_defaultDuration);
  }
  int GetIndexFromKeyAndTime(const char* key, float time) const {
    return GetIndexFromKeyHashAndTime(SubtitleKeyHash(key), time);
  }
  bool HasSubtitleForKey(const char* key) const { return m_table.HasKey(SubtitleKeyHash(key)); }
  // The key of the sound a sound slot plays (0 for anything but a slot).
  static uint32_t SoundSlotKeyHash(Entity* soundSlot);
  // The same for GetIndexFromSoundSlotAndTime: derived again only when the
  // slot's asset names differ from the last call's.
  uint32_t GetCachedSoundSlotKeyHash(Entity* soundSlot);
  int GetIndexFromSoundSlotAndTime(Entity* soundSlot, float time) {
    return GetIndexFromKeyHashAndTime(GetCachedSoundSlotKeyHash(soundSlot), time);
  }
  bool HasSubtitleForSoundSlot(Entity* soundSlot) const { return m_table.HasKey(SoundSlotKeyHash(soundSlot)); }
  // The entry a display shows now (-1 none); a newly shown entry is logged.
  void SetShownIndex(int index);
  const SubtitleTable& GetTable() const { return m_table; }

  static EntityType* s_type;

private:
  void Reparse();

  float m_defaultDuration;
  SubtitleTable m_table;
  int m_shownIndex;
  uint32_t m_cachedSoundKey = 0;
  // The sound and streaming-sound names of the slot last asked about, and
  // the spare buffer the next call's names go to.
  Str m_soundNames[2];
  int m_spareSoundNames = 1;
};

// Null unless the entity is a SubtitleSlot.
SubtitleSlot* CastToSubtitleSlot(Entity* entity);

// Registers the script type "SubtitleSlot" (after the scene graph's types)
// and gives the movie player its subtitle lookup.
EntityType* RegisterSubtitleSlotType();
void UnregisterSubtitleSlotType();
