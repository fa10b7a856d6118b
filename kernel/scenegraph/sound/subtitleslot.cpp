#include "kernel/scenegraph/sound/subtitleslot.h"

#include "kernel/scenegraph/sceneassets.h"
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
  if (index == m_shownIndex) return;
  m_shownIndex = index;
  if (index < 0) return;
  SceneTextResources* resources = GetSceneTextResources();
  TextResource* resource = GetTextResource();
  const char* name = resource && resources ? resources->GetName(resource) : "";
  FormLogLine("[SubTitles] %s shows line %d\n", name ? name : "", index);
}
