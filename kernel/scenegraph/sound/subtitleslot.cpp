/*
 * Fills a subtitle table from the pieces of a text resource and derives the keys under which
 * sounds find their lines in it. Every entry carries its piece index, so the number a lookup
 * returns is the piece to show. The table is rebuilt whenever the text resource has been assigned.
 */
#include "kernel/scenegraph/sound/subtitleslot.h"

#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/logsink.h"

EntityType* SubtitleSlot::s_type = nullptr;

SubtitleSlot* CastToSubtitleSlot(Entity* entity) {
  return entity && SubtitleSlot::s_type && entity->GetType()->IsOfType(SubtitleSlot::s_type)
             ? static_cast<SubtitleSlot*>(entity)
             : nullptr;
}

void SubtitleSlot::UpdateWorldBounds() {
  TextSlot::UpdateWorldBounds();
  Reparse();
}

void SubtitleSlot::Reparse() {
  // Cleared before the checks, so a slot that lost its resource has no old lines to answer with.
  m_table.Clear();
  SceneTextResources* resources = GetSceneTextResources();
  TextResource* resource = GetTextResource();
  if (!resource || !resources) return;
  const char* fileName = resources->GetName(resource);
  uint16_t line[SubtitleTable::kMaxLineLength + 1];
  const int count = resources->GetPieceCount(resource);
  for (int i = 0; i < count; ++i) {
    resources->CopyPieceIdentifierWide(resource, i, line, SubtitleTable::kMaxLineLength + 1);
    m_table.AddLine(line, i, fileName);
  }
}

void SubtitleSlot::SetShownIndex(int index) {
  // Repeated calls with one index log once. Storing -1 too means an entry shown again after a gap
  // is logged again.
  if (index == m_shownIndex) return;
  m_shownIndex = index;
  if (index < 0) return;
  SceneTextResources* resources = GetSceneTextResources();
  TextResource* resource = GetTextResource();
  const char* name = resource && resources ? resources->GetName(resource) : "";
  FormLogLine("[SubTitles] %s shows line %d\n", name ? name : "", index);
}

namespace {
// The name the key comes from: the sound's, else the streaming sound's.
const char* SubtitleSoundName(SoundSlot* slot) {
  return slot->GetSoundAsset() ? slot->GetSoundName() : slot->GetStreamingSoundName();
}
}  // namespace

uint32_t SubtitleSlot::SoundSlotKeyHash(Entity* soundSlot) {
  SoundSlot* slot = CastToSoundSlot(soundSlot);
  if (!slot) return 0;
  char key[SubtitleTable::kMaxKeyLength + 1];
  SubtitleKeyFromSoundName(SubtitleSoundName(slot), key, static_cast<int>(sizeof(key)));
  return SubtitleKeyHash(key);
}

uint32_t SubtitleSlot::GetCachedSoundSlotKeyHash(Entity* soundSlot) {
  SoundSlot* slot = CastToSoundSlot(soundSlot);
  if (!slot) return 0;
  // Names are built in the spare buffer and compared with the other; only a difference swaps their
  // roles. The separator keeps "a" + "bc" apart from "ab" + "c" and stops the first call from
  // matching the empty buffer.
  Str& names = m_soundNames[m_spareSoundNames];
  names = slot->GetSoundName();
  names += "|";
  names += slot->GetStreamingSoundName();
  if (names == m_soundNames[1 - m_spareSoundNames]) return m_cachedSoundKey;
  m_cachedSoundKey = SoundSlotKeyHash(slot);
  m_spareSoundNames = 1 - m_spareSoundNames;
  return m_cachedSoundKey;
}
