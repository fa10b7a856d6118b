// NightVision (module 41): the second hero's night-vision overlay, a screen
// sprite. It enters itself in ProjectLib, has its viewport node drawn only in
// the second viewport and carried by the second hero's camera, and covers
// the second player's half of the screen in co-op, the whole screen
// otherwise. What shows or hides the overlay is left to others.
#include "game/characters/characterlib_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"

namespace nightvision {

struct NightVision : ScriptModule<NightVision> {};
using M = NightVision;

const M::Property<EntityRef> kViewportNode{"_eViewportNode:entity", nullptr, "control=entityref", 3};  // 0

namespace {

const int32_t kGameModeCoop = 3;
const int32_t kSecondViewport = 1;
// The second player's half of a split screen starts in the middle.
const float kCoopLeftAnchor = 0.5f;

// The viewport entity manager: the node is drawn only in that viewport.
constexpr ScriptMessage<void(EntityRef, int32_t)> kAddViewportEntity{"command_add_entity(eNode:entity,iViewport:integer)"};
const ScriptNamedProperty<EntityRef> kHeroPlayerCtrl{"m_ePlayerCtrl:entity"};
const ScriptNamedProperty<EntityRef> kTransformParent{"transformParent:entity"};
const ScriptNamedProperty<float> kLeftAnchor{"leftAnchor:number"};

EntityRef ProjectLibrary() { return EntityRef(ProjectLib::GetLibraryEntity()); }

}  // namespace

struct StateMain : M::Block<StateMain> {
  SCRIPT_LOCAL(EntityRef, ecamera);

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    while (true) {
      if (SecondHeroCtrl().Get()) {
        SCRIPT_ASK(ecamera, SecondHeroCtrl(), playerctrl::kGetCamera);
        SCRIPT_DO(Place());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }

  // The second hero's player control; None while either is missing.
  EntityRef SecondHeroCtrl() {
    Entity* characters = CharacterLib::GetLibraryEntity();
    if (!characters) return EntityRef();
    const ScriptList<EntityRef> heroes = PropertyOf(EntityRef(characters), characterlib::kPlayableCharacterList).Get();
    if (heroes.Size() < 2) return EntityRef();
    const EntityRef hero = heroes[1].Get();
    return hero.Get() ? PropertyOf(hero, kHeroPlayerCtrl).Get() : EntityRef();
  }
  // A control without a camera leaves the viewport node where it hangs.
  void Place() {
    const EntityRef node = Property(kViewportNode).Get();
    if (node.Get() && ecamera.Get().Get()) PropertyOf(node, kTransformParent) = ecamera.Get();
    int32_t mode = 0;
    HANDLER_CALL_FOR(mode, projectlib::kGetGameMode);
    PropertyOf(EntityRef(Self()), kLeftAnchor) = mode == kGameModeCoop ? kCoopLeftAnchor : 0.0f;
  }
};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {
    if (ProjectLibrary().Get()) PropertyOf(ProjectLibrary(), projectlib::kNightVision) = EntityRef(Self());
    const EntityRef node = Property(kViewportNode).Get();
    const EntityRef world(WorldLib::GetLibraryEntity());
    const EntityRef manager = world.Get() ? PropertyOf(world, worldlib::kViewportEntityManager).Get() : EntityRef();
    if (node.Get() && manager.Get()) HANDLER_SEND(manager, kAddViewportEntity, node, kSecondViewport);
    HANDLER_ENTER_STATE(StateMain);
  }
  // Only this overlay's own entry is cleared.
  void OnDeinitialize() {
    if (!ProjectLibrary().Get()) return;
    if (PropertyOf(ProjectLibrary(), projectlib::kNightVision).Get().Get() == Self())
      PropertyOf(ProjectLibrary(), projectlib::kNightVision) = EntityRef();
  }
};

}  // namespace nightvision

Script* RegisterNightVisionScript(int moduleIndex) {
  using namespace nightvision;
  return RegisterScriptModule<NightVision>(ScriptModuleHeader("NightVision", moduleIndex).Base("Sprite"),
                                           {
                                               RootBlock<Root>(),
                                               On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
                                               On<&Root::OnDeinitialize>(kDeinitializeMessage),
                                               StateBlock<StateMain>("StateMain", kAccessPrivate),
                                           });
}
