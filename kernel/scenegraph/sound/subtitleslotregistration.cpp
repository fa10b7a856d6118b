// The registered script type "SubtitleSlot" and the movie player's subtitle
// lookup.
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/sound/subtitleslot.h"
#include "kernel/script/entity/entitytype.h"

namespace {

SubtitleSlot* SubtitleSlotOf(void* object) { return static_cast<SubtitleSlot*>(object); }

float GetDefaultDurationThunk(void* s) { return SubtitleSlotOf(s)->GetDefaultDuration(); }
void SetDefaultDurationThunk(void* s, float v) { SubtitleSlotOf(s)->SetDefaultDuration(v); }

void GetIndexFromTimeMSG(void* s, ValueCell* a) {
  // Key hash 0 stands for the unkeyed timeline, where lines that begin with a time are filed.
  SetCellInt(a, SubtitleSlotOf(s)->GetIndexFromKeyHashAndTime(0, GetCellFloat(a + 1)));
}
void GetIndexFromKeyAndTimeMSG(void* s, ValueCell* a) {
  SetCellInt(a, SubtitleSlotOf(s)->GetIndexFromKeyAndTime(GetCellText(a + 1), GetCellFloat(a + 2)));
}
void GetIndexFromSoundSlotAndTimeMSG(void* s, ValueCell* a) {
  // Uses the cached key, so asking every frame about one slot does not derive the key anew.
  // HasSubtitleForSoundSlot below derives it on each call.
  SetCellInt(a, SubtitleSlotOf(s)->GetIndexFromSoundSlotAndTime(GetCellEntity(a + 1), GetCellFloat(a + 2)));
}
void HasSubtitleForSoundSlotMSG(void* s, ValueCell* a) {
  SetCellTruth(a, SubtitleSlotOf(s)->HasSubtitleForSoundSlot(GetCellEntity(a + 1)));
}
void HasSubtitleForKeyMSG(void* s, ValueCell* a) {
  SetCellTruth(a, SubtitleSlotOf(s)->HasSubtitleForKey(GetCellText(a + 1)));
}

Entity* SubtitleSlotFactory(int, EntityType* type) { return new SubtitleSlot(type); }

// The movie player shows the unkeyed timeline.
class SubtitleSlotLookup : public SubtitleSlotService {
public:
  // Besides answering, this records the result as the shown entry. Passing on -1 as well ends the
  // previous entry, so its next showing is logged.
  int GetSubtitleIndex(Entity* slot, float playTime) override {
    SubtitleSlot* subtitles = CastToSubtitleSlot(slot);
    if (!subtitles) return -1;
    const int index = subtitles->GetIndexFromKeyHashAndTime(0, playTime);
    subtitles->SetShownIndex(index);
    return index;
  }
};

// The movie player is handed a pointer to this object, so it has static lifetime. It holds no
// state, and one instance serves all slots.
SubtitleSlotLookup g_subtitleSlotLookup;
SubtitleSlotService* g_previousSubtitleService = nullptr;

}  // namespace

EntityType* RegisterSubtitleSlotType() {
  if (SubtitleSlot::s_type) return SubtitleSlot::s_type;
  // TextSlot::s_type is used as the parent right after this, so the types that include it must be
  // registered first.
  RegisterOrganisingNodeTypes();
  EntityType* type = new EntityType("SubtitleSlot", TextSlot::s_type);
  SubtitleSlot::s_type = type;
  type->SetFactory(SubtitleSlotFactory);
  // The value fills in the end of entries that give none, so changing it takes effect at the next
  // lookup without parsing again.
  type->AddNumberProperty("defaultDuration", GetDefaultDurationThunk, "SubtitleSlot::GetDefaultDuration",
                          SetDefaultDurationThunk, "SubtitleSlot::SetDefaultDuration",
                          "control=spinner|min=1.0|max=100.0|delta=0.1|clamp=true", "float");
  type->AddMessageHandler("GetIndexFromTime(time:number):integer", GetIndexFromTimeMSG, "",
                          "SubtitleSlot::GetIndexFromTimeMSG");
  type->AddMessageHandler("GetIndexFromKeyAndTime(key:string, time:number):integer", GetIndexFromKeyAndTimeMSG, "",
                          "SubtitleSlot::GetIndexFromKeyAndTimeMSG");
  type->AddMessageHandler("GetIndexFromSoundSlotAndTime(soundslot:entity, time:number):integer",
                          GetIndexFromSoundSlotAndTimeMSG, "", "SubtitleSlot::GetIndexFromSoundSlotAndTimeMSG");
  type->AddMessageHandler("HasSubtitleForKey(string):truth", HasSubtitleForKeyMSG, "",
                          "SubtitleSlot::HasSubtitleForKeyMSG");
  type->AddMessageHandler("HasSubtitleForSoundSlot(soundslot:entity):truth", HasSubtitleForSoundSlotMSG, "",
                          "SubtitleSlot::HasSubtitleForSoundSlotMSG");
  type->Finalize();
  // Reached only on the first registration, because repeated calls return early. A second pass
  // would save this lookup as its own predecessor, and unregistering could no longer bring back
  // the earlier service.
  g_previousSubtitleService = SetSubtitleSlotService(&g_subtitleSlotLookup);
  return type;
}

void UnregisterSubtitleSlotType() {
  // Without this check, unregistering a type that was never registered would replace the current
  // service with null.
  if (!SubtitleSlot::s_type) return;
  // The earlier service is put back before the type is deleted, as the lookup needs the type for
  // its cast.
  SetSubtitleSlotService(g_previousSubtitleService);
  g_previousSubtitleService = nullptr;
  delete SubtitleSlot::s_type;
  SubtitleSlot::s_type = nullptr;
}
