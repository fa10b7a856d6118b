// MusicIntensityDefinition (module 298): the track states of intensity
// levels 1 to 5, in level order; the empty ones are left out, so the entries
// after a gap move down.
#include "game/audio/musicintensity_qrx.h"

namespace musicintensity {

using D = MusicIntensityDefinition;

// An index here is not a level number: with only levels 01, 03 and 05 set, an empty list ends up
// with three entries and index 1 holds level 03.
const D::Property<ScriptList<EntityRef>> kIntensityLevelList{"m_eIntensityLevelList:list(entity)", nullptr, nullptr, 3};  // 0
const D::Property<int32_t> kDefinitionI{"i:integer", nullptr, nullptr, 0};                                             // 1
// The argument must be a string literal, since it is joined to its neighbours at compile time:
// "02" gives the caption "Intensity level 02".
#define MUSIC_LEVEL_DESCRIPTOR(n) \
  "control=entityref|caption=Intensity level " n "|category=MusicIntensityDefinition|subcategory=Intensity Mapping"
const D::Property<EntityRef> kMusicIntensityLevel01{"_eMusicIntensityLevel01:entity", nullptr, MUSIC_LEVEL_DESCRIPTOR("01"), 0};
const D::Property<EntityRef> kMusicIntensityLevel02{"_eMusicIntensityLevel02:entity", nullptr, MUSIC_LEVEL_DESCRIPTOR("02"), 0};
const D::Property<EntityRef> kMusicIntensityLevel03{"_eMusicIntensityLevel03:entity", nullptr, MUSIC_LEVEL_DESCRIPTOR("03"), 0};
const D::Property<EntityRef> kMusicIntensityLevel04{"_eMusicIntensityLevel04:entity", nullptr, MUSIC_LEVEL_DESCRIPTOR("04"), 0};
const D::Property<EntityRef> kMusicIntensityLevel05{"_eMusicIntensityLevel05:entity", nullptr, MUSIC_LEVEL_DESCRIPTOR("05"), 0};
#undef MUSIC_LEVEL_DESCRIPTOR

struct DefinitionRoot : D::Block<DefinitionRoot> {
  int Body() {
    // The body only waits; the list is filled by the OnInitializeLocal handler.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Appends to what the list holds already (it is not emptied first).
  void OnInitializeLocal() {
    // The order inside the braces becomes the order of the list, so a further level has to be
    // inserted at its place by rank and not just anywhere.
    for (const D::Property<EntityRef>* level : {&kMusicIntensityLevel01, &kMusicIntensityLevel02, &kMusicIntensityLevel03,
                                                &kMusicIntensityLevel04, &kMusicIntensityLevel05}) {
      const EntityRef entry = Property(*level).Get();
      // An unset level adds nothing, not even a null entry, so this loop gives readers of the list
      // no empty references to deal with.
      if (entry.Get()) Property(kIntensityLevelList).PushBack(entry);
    }
  }
};

}  // namespace musicintensity

Script* RegisterMusicIntensityDefinitionScript(int moduleIndex) {
  using namespace musicintensity;
  return RegisterScriptModule<MusicIntensityDefinition>(
      ScriptModuleHeader("MusicIntensityDefinition", moduleIndex).Base("Node"),
      {
          RootBlock<DefinitionRoot>(),
          On<&DefinitionRoot::OnInitializeLocal>(kInitializeLocalMessage),
      });
}
