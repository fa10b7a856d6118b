// SpriteWobbler (module 79): a text box that pulses between its size and
// _nSizeFactor times it, a phase every _nChangeTime seconds of real time
// (optionally blended over _nTransitionTime, eased by PowerSmooth). A
// three-dimensional box also turns its parent to the camera of the player
// whose viewport is drawn and sizes itself from its text.
#include <cmath>

#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/common/enginemessages.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/viewportrenderhandler_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"

namespace spritewobbler {

// Pulses a text box by scaling its sprite size and text scaling together. The external initialise
// message stores both as the unscaled originals and enters StateActive, which registers the box
// with the viewport render handler and then loops once a frame: add the time passed, let Blend set
// nfactor, write both sizes, and swap the phase when its time is up. The viewport message, sent by
// that handler or by the loop itself in two game modes, runs OnViewportRenderBegin, which replaces
// the sprite size of a 3D box. Deinitialising takes the box off the handler's list.
struct SpriteWobbler : ScriptModule<SpriteWobbler> {};
using W = SpriteWobbler;

const W::Property<float> kSizeFactor{"_nSizeFactor:number", "1.300000", "control=slider|min=0.0|max=2.0|caption=Size factor",
                                     0};
const W::Property<float> kChangeTime{"_nChangeTime:number", "0.250000", "control=slider|min=0.0|max=1.0|caption=Change Time",
                                     0};
const W::Property<float> kTransitionTime{"_nTransitionTime:number", "0.000000",
                                         "control=slider|min=0.0|max=1.0|caption=transition Time", 0};
const W::Property<float> kGlobalScale{"_nGlobalScale:number", "1.000000", "control=slider|min=0.0|max=2.0|caption=Global Scale",
                                      0};
const W::Property<bool> kPowerSmooth{"_tPowerSmooth:truth", "false", "control=truth|caption=Power smooth", 0};
const W::Property<Vector> kWobbleOrgSize{"_vWobbleOrgSize:vector", nullptr, nullptr, 0};
const W::Property<Vector> kWobbleOrgTextScale{"_vWobbleOrgTextScale:vector", nullptr, nullptr, 0};

namespace {

const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};
const ScriptNamedProperty<Vector> kLocalPos{"localPos:vector"};
// GAME_MODES with one viewport each, and the size of a text pixel in 3D.
const int32_t kGameModeKorvane = 1, kGameModeBrannock = 2;
// A text box of 200 by 50 pixels becomes 4 by 1 world units.
const float kWorldUnitsPerPixel = 0.02f;

// The viewport render handler the world library holds.
EntityRef RenderHandler(const ScriptModuleContext<W>& c) {
  return c.PropertyOf(WorldLib::GetLibraryEntity(), worldlib::kViewportRenderHandler).Get();
}

struct StateActive : W::Block<StateActive> {
  SCRIPT_LOCAL(float, ncounter);
  SCRIPT_LOCAL(float, noldfactor);
  SCRIPT_LOCAL(float, nfactor);
  SCRIPT_LOCAL(float, nwantedfactor);
  SCRIPT_LOCAL(float, ntransitionfactor);
  SCRIPT_LOCAL(bool, tnormal);
  SCRIPT_LOCAL(int32_t, igamemode);
  SCRIPT_LOCAL(EntityRef, ecam);
  SCRIPT_LOCAL(Vector, vsize);

  EntityRef Me() { return EntityRef(Self()); }

  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    // This is paired with the removal in OnDeinitialize, which must name the same entity.
    SCRIPT_SEND(RenderHandler(*this), viewportrenderhandler::kAddViewportRenderListener, Me());
    tnormal = true;
    ncounter = 0.0f;
    noldfactor = 1.0f;
    nfactor = 1.0f;
    nwantedfactor = 1.0f;
    ntransitionfactor = 0.0f;
    while (true) {
      ncounter = ncounter.Get() + BuiltinValueOf(kRealTimePassedValue);
      SCRIPT_DO(Blend());
      // The size is worked out from the stored original and not from the current size, so the
      // factors don't compound from frame to frame. A width of 100 at factor 1.3 and global scale
      // 1 gives 130 each time.
      PropertyOf(Me(), kSpriteSizeProperty) = Property(kWobbleOrgSize).Get() * (nfactor.Get() * Property(kGlobalScale).Get());
      PropertyOf(Me(), kTextScalingProperty) =
          Property(kWobbleOrgTextScale).Get() * (nfactor.Get() * Property(kGlobalScale).Get());
      SCRIPT_CALL_FOR(igamemode, projectlib::kGetGameMode);
      if (igamemode == kGameModeKorvane) {
        // In these two modes the box sends itself the viewport message, with viewport 0 or 1. It
        // comes after the size writes above, because the handler puts its own sprite size in their
        // place for a 3D box.
        SCRIPT_SEND(Me(), viewportrenderhandler::kCommandViewportRenderBegin, 0);
      } else if (igamemode == kGameModeBrannock) {
        SCRIPT_SEND(Me(), viewportrenderhandler::kCommandViewportRenderBegin, 1);
      }
      if (ncounter > Property(kChangeTime).Get()) {
        tnormal = !tnormal.Get();
        // After a swap to true the box heads for _nSizeFactor from 1, and after a swap to false it
        // heads for 1 from _nSizeFactor.
        nwantedfactor = tnormal.Get() ? Property(kSizeFactor).Get() : 1.0f;
        noldfactor = tnormal.Get() ? 1.0f : Property(kSizeFactor).Get();
        // Subtracting the phase length, not resetting to 0, carries the excess over: 0.26 against
        // 0.25 leaves 0.01, so the pulse keeps its average pace at any frame rate. At most one
        // phase is swapped per frame.
        ncounter = ncounter.Get() - Property(kChangeTime).Get();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void Blend() {
    // With no transition time the factor jumps straight to its target; this exit also keeps the
    // division below from dividing by zero.
    if (Property(kTransitionTime).Get() == 0.0f) {
      nfactor = nwantedfactor.Get();
      return;
    }
    // The counter restarts near 0 with each phase, so t runs from 0 to 1 and then holds at 1 until
    // the next swap.
    float t = std::fmin(ncounter.Get() / Property(kTransitionTime).Get(), 1.0f);
    if (Property(kPowerSmooth).Get()) HANDLER_CALL_FOR(t, mathlib::kPowerSmooth, t, 2.5f, 1.0f);
    ntransitionfactor = t;
    // Halfway from 1 to 1.3 without easing, t is 0.5 and the factor 0.65 + 0.5 = 1.15. The old
    // factor is the far end of the pulse, not the size last shown, so the motion is smooth only if
    // _nTransitionTime is no longer than _nChangeTime.
    nfactor = nwantedfactor.Get() * t + (1.0f - t) * noldfactor.Get();
  }

  // A 3D box faces the camera of the viewport's player and takes its size
  // from its text.
  void OnViewportRenderBegin(int32_t iViewport) {
    // Flat or disabled boxes leave here and keep the size the loop gave them.
    if (!PropertyOf(Me(), kGlobalEnabledProperty).Get() || !PropertyOf(Me(), kIs3dProperty).Get()) return;
    EntityRef character;
    HANDLER_CALL_FOR(character, characterlib::kGetPlayableCharacter, iViewport);
    const EntityRef player = PropertyOf(character, characterroot::p::kPlayerCtrl).Get();
    if (!character.Get() || !player.Get()) return;
    // ecam is a script local, so it is cleared first to keep a camera from an earlier viewport
    // from being used for this one.
    ecam = EntityRef();
    HANDLER_ASK(ecam, player, playerctrl::kGetCamera);
    const EntityRef parent = PropertyOf(Me(), kLogicalParentProperty).Get();
    if (ecam.Get().Get()) PropertyOf(parent, kWorldOrientProperty) = PropertyOf(ecam.Get(), kWorldOrientProperty).Get();
    vsize = PropertyOf(Me(), kActualBoxSize).Get() * kWorldUnitsPerPixel;
    // The offset is half the width towards negative x and half the height towards positive y, so a
    // 4 by 1 box sits at (-2, 0.5, 0). It follows the text as its length changes.
    PropertyOf(Me(), kLocalPos) = Vector(-vsize.Get().x / 2.0f, vsize.Get().y / 2.0f, 0.0f);
    PropertyOf(Me(), kSpriteSizeProperty) = vsize.Get();
  }
};

struct WobblerRoot : W::Block<WobblerRoot> {
  EntityRef Me() { return EntityRef(Self()); }
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {
    // Both originals must be stored before the state is entered, since its loop overwrites the
    // properties they come from.
    Property(kWobbleOrgSize) = PropertyOf(Me(), kSpriteSizeProperty).Get();
    Property(kWobbleOrgTextScale) = PropertyOf(Me(), kTextScalingProperty).Get();
    HANDLER_ENTER_STATE(StateActive);
  }
  // The handler is looked up again here, as no reference to it is stored when the box registers.
  void OnDeinitialize() { HANDLER_SEND(RenderHandler(*this), viewportrenderhandler::kRemoveViewportRenderListener, Me()); }
};

}  // namespace

}  // namespace spritewobbler

Script* RegisterSpriteWobblerScript(int moduleIndex) {
  using namespace spritewobbler;
  return RegisterScriptModule<SpriteWobbler>(
      ScriptModuleHeader("SpriteWobbler", moduleIndex).Base("TextBox"),
      {
          RootBlock<WobblerRoot>(),                                                            // 0
          On<&WobblerRoot::OnInitializeExternal>(kInitializeExternalMessage),                  // 1
          On<&WobblerRoot::OnDeinitialize>(kDeinitializeMessage),                              // 2
          StateBlock<StateActive>("StateActive", kAccessPrivate),                              // 3
          On<&StateActive::OnViewportRenderBegin>(viewportrenderhandler::kCommandViewportRenderBegin),  // 4
      });
}
