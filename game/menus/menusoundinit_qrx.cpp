// menusoundinit: fills the menu library's sound table (module 66): as many
// empty entries as the library's sound count, then the silent, click and
// change-selection sounds at their MENU_SOUNDS indices.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"
#include "game/menus/menulib_qrx.h"

namespace menusoundinit {

// Gives the menu library its sounds once, when the node initializes. Three entity properties hold
// the sounds set on the node, and the local-initialization handler copies them into the library's
// list after adding the entries. Apart from that the root block only waits; a widget gets its
// sound by asking the library with an index.
struct MenuSoundInit : ScriptModule<MenuSoundInit> {};
using S = MenuSoundInit;

const S::Property<EntityRef> kSilentSound{"_eSilentSound:entity", nullptr, "control=entityref|caption=Silent", 0};
const S::Property<EntityRef> kClickSound{"_eClickSound:entity", nullptr, "control=entityref|caption=Click", 0};
const S::Property<EntityRef> kChangeSelectionSound{"_eChangeSelectionSound:entity", nullptr,
                                                   "control=entityref|caption=Change selection", 0};

namespace {

struct SoundInitRoot : S::Block<SoundInitRoot> {
  SCRIPT_LOCAL(int32_t, i);

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    ScriptList<EntityRef> sounds = MenuLibVariable(menulib::kMenuSoundList).Get();
    // The three assignments below index into the list, so the entries must exist first. The count
    // has to be larger than each of those indices: a count of 4 on an empty list allows 0 to 3.
    // Entries that are given no sound stay empty references.
    for (i = 0; i < MenuLibVariable(menulib::kMenuSoundCount).Get(); ++i) sounds.PushBack(EntityRef());
    sounds[menulib::kMenuSoundSilence] = Property(kSilentSound).Get();
    sounds[menulib::kMenuSoundClick] = Property(kClickSound).Get();
    sounds[menulib::kMenuSoundChangeSelection] = Property(kChangeSelectionSound).Get();
  }
};

}  // namespace

}  // namespace menusoundinit

Script* RegisterMenuSoundInitScript(int moduleIndex) {
  using namespace menusoundinit;
  return RegisterScriptModule<MenuSoundInit>(ScriptModuleHeader("MenuSoundInit", moduleIndex).Base("Node"),
                                             {
                                                 RootBlock<SoundInitRoot>(),                                 // 0
                                                 On<&SoundInitRoot::OnInitializeLocal>(kInitializeLocalMessage),  // 1
                                             });
}
