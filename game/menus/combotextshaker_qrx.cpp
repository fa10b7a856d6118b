// ComboTextShaker (module 77): shows a completed combo's name. The text pops
// in (growing to _nWobbleSizeFactor and rising), flashes its colour
// _iWobbleCount times within _nWobbleTime and blows up while it fades out,
// all on the real clock; a new combo restarts the show.
#include "game/menus/combotextshaker_qrx.h"

#include <algorithm>

#include "game/characters/charactercombo_qrx.h"
#include "game/common/enginemessages.h"
#include "game/libraries/mathlib_qrx.h"

namespace combotextshaker {

// OnInitializeLocal records the text's original scaling and announces the shaker to its parent.
// OnComboShown then fetches the text slot from the combo and enters StateShowEvent, whose Body
// plays the three phases in sequence. PopIn and Flash each compute one frame from the progress
// values that Body advances, which they share as script locals. Body resets offset, scale, opacity
// and colour as it starts, so a show cut off halfway leaves nothing behind for the next.
struct ComboTextShaker : ScriptModule<ComboTextShaker> {};
using T = ComboTextShaker;

const T::Property<Vector> kColor{"_vColor:vector", nullptr, "control=colorrgb", 0};
const T::Property<Vector> kFlashColor{"_vFlashColor:vector", nullptr, "control=colorrgb", 0};
// Opacity lost per second: at 3 the blow-up lasts about a third of a second.
const T::Property<float> kFadeOutFactor{"_nFadeOutFactor:number", "3.000000", "control=string", 0};
// Progress per second of the pop-in: at 4 it takes a quarter of a second.
const T::Property<float> kFadeInFactor{"_nFadeInFactor:number", "4.000000", "control=string", 0};
const T::Property<float> kFadeInOffset{"_nFadeInOffset:number", "-15.000000", "control=string", 0};
const T::Property<float> kWobbleSizeFactor{"_nWobbleSizeFactor:number", "1.400000", "control=string", 0};
// Shared by the flashes: 0.6 with a count of 2 gives each flash 0.3.
const T::Property<float> kWobbleTime{"_nWobbleTime:number", "0.600000", "control=string", 0};
const T::Property<int32_t> kWobbleCount{"_iWobbleCount:integer", "2", "control=string", 0};
// Growth during the blow-up, applied on top of _nWobbleSizeFactor: the defaults end at 4 * 1.4 =
// 5.6 times the original size.
const T::Property<float> kFinalScaleFactor{"_nFinalScaleFactor:number", "4.000000", "control=string", 0};
const T::Property<Vector> kInitialFontSize{"_vInitialFontSize:vector", nullptr, nullptr, 0};
const T::Property<float> kInitialHorizontalSpacing{"_nInitialHorizontalSpacing:number", nullptr, nullptr, 0};

namespace {

constexpr ScriptMessage<void()> kReinit{"command_reinit"};
const ScriptNamedProperty<float> kOpacity{"opacity:number"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<float> kHorizontalSpacing{"horizontalSpacing:number"};

struct StateShowEvent : T::Block<StateShowEvent> {
  SCRIPT_LOCAL(float, nfadeinsize);
  SCRIPT_LOCAL(float, ntime);
  SCRIPT_LOCAL(float, nusedtime);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nwobbletime);
  SCRIPT_LOCAL(float, nfraction);
  SCRIPT_LOCAL(Vector, vnewcol);
  // The script names nfraction and vnewcol each occur twice, so the second of each pair needs its
  // own C++ name. Flash uses one pair for each half.
  SCRIPT_LOCAL_NAMED(float, nfraction2, "nfraction");
  SCRIPT_LOCAL_NAMED(Vector, vnewcol2, "vnewcol");
  SCRIPT_LOCAL(float, nopac);

  EntityRef Me() { return EntityRef(Self()); }
  float Dt() { return BuiltinValueOf(kRealTimePassedValue); }
  Vector Initial() { return Property(kInitialFontSize).Get(); }
  // Called only inside the flash loop, which is entered with a count of at least 1, so the
  // division never meets a count of 0.
  float FlashTime() { return Property(kWobbleTime).Get() / static_cast<float>(Property(kWobbleCount).Get()); }

  int Body() {
    SCRIPT_BEGIN;
    PropertyOf(Me(), kSpriteOffsetProperty) = Vector(0.0f, 0.0f, 0.0f);
    PropertyOf(Me(), kTextScalingProperty) = Initial();
    PropertyOf(Me(), kOpacity) = 0.0f;
    PropertyOf(Me(), kTextColorProperty) = Property(kColor).Get();
    nfadeinsize = 0.0f;
    ntime = 0.0f;
    // The pop-in.
    while (ntime < 1.0f) {
      SCRIPT_CALL_FOR(nusedtime, mathlib::kPowerSmooth, ntime.Get(), 1.7f, 1.0f);
      PopIn();
      // Progress advances after the frame is set up, so the first frame shows size 0. With frames
      // of 0.05 it grows by 0.2 each time.
      ntime = ntime.Get() + Property(kFadeInFactor).Get() * Dt();
      SCRIPT_WAIT_FRAME();
    }
    // The loop ends without showing a progress of 1, so the exact end values of opacity and size
    // are set here.
    PropertyOf(Me(), kOpacity) = 1.0f;
    PropertyOf(Me(), kTextScalingProperty) = Initial() * Property(kWobbleSizeFactor).Get();
    // The flashes: to the flash colour in the first half, back in the second.
    for (i = 1; i <= Property(kWobbleCount).Get(); i = i + 1) {
      // Each flash starts from 0; time by which the previous one overran isn't carried over.
      nwobbletime = 0.0f;
      while (nwobbletime < FlashTime()) {
        Flash();
        SCRIPT_WAIT_FRAME();
        // Added after the wait, so it counts the time of the frame about to be shown.
        nwobbletime = nwobbletime.Get() + Dt();
      }
    }
    // The blow-up while fading out.
    PropertyOf(Me(), kTextColorProperty) = Property(kColor).Get();
    nopac = 1.0f;
    while (true) {
      SCRIPT_WAIT_FRAME();
      // Held at 0 so that the last frame gets exactly the final scale and the loop can end.
      nopac = std::max(0.0f, nopac.Get() - Property(kFadeOutFactor).Get() * Dt());
      PropertyOf(Me(), kOpacity) = nopac.Get();
      // Starts at the size the flashes had, so there is no jump. With the defaults, opacity 1
      // gives 1.4, opacity 0.5 gives (0.5 * 3 + 1) * 1.4 = 3.5 and opacity 0 gives 5.6.
      PropertyOf(Me(), kTextScalingProperty) =
          Initial() * (((1.0f - nopac.Get()) * (Property(kFinalScaleFactor).Get() - 1.0f) + 1.0f) *
                       Property(kWobbleSizeFactor).Get());
      if (nopac <= 0.0f) break;
    }
    PropertyOf(Me(), kOpacity) = 0.0f;
    SCRIPT_END;
  }
  // Size, opacity and height all follow the eased progress in nusedtime, which Body must set
  // first. At 0.5 the size is 1.4 * 0.5 = 0.7.
  void PopIn() {
    nfadeinsize = Property(kWobbleSizeFactor).Get() * nusedtime.Get();
    PropertyOf(Me(), kTextScalingProperty) = Initial() * nfadeinsize.Get();
    PropertyOf(Me(), kOpacity) = nusedtime.Get();
    const Vector offset = PropertyOf(Me(), kSpriteOffsetProperty).Get();
    // The offset is negated and scaled with the size: -15 at size 0.7 gives y = 10.5, and 21 at
    // the full 1.4. x and z stay as they are.
    PropertyOf(Me(), kSpriteOffsetProperty) =
        Vector(offset.x, -(Property(kFadeInOffset).Get() * nfadeinsize.Get()), offset.z);
  }
  void Flash() {
    const float half = FlashTime() * 0.5f;
    const Vector colour = Property(kColor).Get(), flash = Property(kFlashColor).Get();
    // With a flash time of 0.3, half is 0.15. A time of 0.075 is halfway to the flash colour, and
    // 0.225 is halfway back.
    if (nwobbletime < half) {
      nfraction = nwobbletime.Get() / half;
      vnewcol = colour * (1.0f - nfraction.Get()) + flash * nfraction.Get();
      PropertyOf(Me(), kTextColorProperty) = vnewcol.Get();
    } else {
      // Counts the way back from 0 to 1. At the midpoint both branches give the pure flash colour,
      // so the change of branch doesn't show.
      nfraction2 = (nwobbletime.Get() - half) / half;
      vnewcol2 = colour * nfraction2.Get() + flash * (1.0f - nfraction2.Get());
      PropertyOf(Me(), kTextColorProperty) = vnewcol2.Get();
    }
  }
};

struct ShakerRoot : T::Block<ShakerRoot> {
  EntityRef Me() { return EntityRef(Self()); }
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // Must be read before the first show, which overwrites the text scaling.
    Property(kInitialFontSize) = PropertyOf(Me(), kTextScalingProperty).Get();
    Property(kInitialHorizontalSpacing) = PropertyOf(Me(), kHorizontalSpacing).Get();
    HANDLER_SEND(PropertyOf(Me(), kLogicalParentProperty).Get(), kAddTextShaker, Me());
    HANDLER_SEND(Me(), kReinit);
  }
  void OnReinit() {}
  void OnComboShown(EntityRef eCombo) {
    int32_t slot = 0;
    HANDLER_ASK(slot, eCombo, charactercombo::kGetTextSlotIndex);
    PropertyOf(Me(), kTextSlotIndex) = slot;
    // An interrupted blow-up may have left the text enlarged, so the new name starts from the
    // original scale.
    PropertyOf(Me(), kTextScalingProperty) = Property(kInitialFontSize).Get();
    HANDLER_ENTER_STATE(StateShowEvent);
  }
};

}  // namespace

}  // namespace combotextshaker

// The state block is private and is entered through OnComboShown.
Script* RegisterComboTextShakerScript(int moduleIndex) {
  using namespace combotextshaker;
  return RegisterScriptModule<ComboTextShaker>(ScriptModuleHeader("ComboTextShaker", moduleIndex).Base("TextBox"),
                                               {
                                                   RootBlock<ShakerRoot>(),                                    // 0
                                                   On<&ShakerRoot::OnInitializeLocal>(kInitializeLocalMessage),  // 1
                                                   On<&ShakerRoot::OnReinit>(kReinit),                         // 2
                                                   On<&ShakerRoot::OnComboShown>(kComboShown),                 // 3
                                                   StateBlock<StateShowEvent>("StateShowEvent", kAccessPrivate),  // 4
                                               });
}
