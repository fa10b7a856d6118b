// AIDebug (module 157): a text box that shows the description of the
// behaviour handler chosen as AI debug target, on a background sprite whose
// size follows the text, damped. Game events 1 and 2 switch it on and off;
// StateActive does the showing and is entered by nothing in the game.
#include <cmath>

#include "game/characters/characterlib_qrx.h"
#include "game/devtools/characterdebug_qrx.h"
#include "game/devtools/debugdisplay.h"
#include "game/enemyai/behavior_qrx.h"
#include "game/libraries/mathlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace aidebug {

struct AIDebug : ScriptModule<AIDebug> {};
using M = AIDebug;

const M::Property<ScriptText> kWriteToLog{"_tWriteToLog:string", "", "control=string|caption= Write to log:", 0};  // 0
// The switch between the two blocks: OnGameEvent writes it and StateActive reads it once a frame.
const M::Property<bool> kActive{"_tActive:truth", "false", nullptr, 0};                                            // 1
// Not created by this module, unlike the box's text; it may be null, and each use tests for that.
const M::Property<EntityRef> kBackgroundSprite{"_eBackgroundSprite:entity", nullptr, nullptr, 0};                 // 2

using namespace debugdisplay;

const int32_t kSceneActivated = 1;     // GAME_EVENT___SCENE_ACTIVATED
const int32_t kSceneDeactivating = 2;  // GAME_EVENT___SCENE_DEACTIVATING
const float kStartWait = 0.5f;
// The background is 100 pixels wider than the text; it follows a change of
// at most 100 pixels at 100 pixels a second and jumps to a larger one.
const float kBackgroundMargin = 100.0f;
// Compared with a strict greater-than, so a change of exactly 100 is still damped.
const float kJumpThreshold = 100.0f;
const float kAllowedChangePerSecond = 100.0f;
// Taken off the width only. Together with the margin, the sprite settles at the text width + 100 -
// 20, thus 80 pixels wider than the text.
const float kBackgroundInset = 20.0f;

struct Functions : M::Functions<Functions> {
  // Reads the text as it stands in the box, so StateActive calls it after the handler has filled
  // the box.
  void WriteToLog() {
    ScriptFunctionLocal<ScriptText> info, delimiter;
    const BoxLogTexts texts = FormBoxLogTexts(Property(kWriteToLog).Get(), PropertyOf(Self(), kText).Get());
    info = ScriptText(texts.info.c_str());
    delimiter = ScriptText(texts.delimiter.c_str());
  }
};
constexpr ScriptFunctionRef<&Functions::WriteToLog> kWriteToLogFn{"WriteToLog()"};
const ScriptLocalDecl kWriteToLogLocals[] = {{"info", "string"}, {"delimiter", "string"}};

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeExternal() {}
  // Takes the box off the event control's list when it goes away, so that no further game events
  // are meant for it.
  void OnDeinitialize() { HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kUnregister, EntityRef(Self())); }
  // Only sets the flag; StateActive reacts on its next pass. Other event ids leave it unchanged,
  // and the remaining arguments are ignored.
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    if (iEventId == kSceneActivated) Property(kActive) = true;
    if (iEventId == kSceneDeactivating) Property(kActive) = false;
  }
};

// The behaviour handler the character library's debug node holds.
EntityRef DebugTarget(const ScriptModuleContext<M>& c) {
  // Two lookups in a row, either of which may give null: without a debug node the result is an
  // empty reference, the same as for a node with no handler chosen.
  const EntityRef debug = c.PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDebugData).Get();
  return debug.Get() ? c.PropertyOf(debug, characterdebug::kDebugBehaviorHandler).Get() : EntityRef();
}

// While active, shows the box only if a debug target exists, has that target write its description
// into the box, then fits the background to the new text. The previous width and height live in
// script locals, because damping needs last frame's values.
struct StateActive : M::Block<StateActive> {
  SCRIPT_LOCAL(float, nprevspritewidth);
  SCRIPT_LOCAL(float, nprevspriteheight);
  SCRIPT_LOCAL(float, nallowedchange);
  SCRIPT_LOCAL(Vector, vspritesize);
  SCRIPT_LOCAL(EntityRef, behaviorhandler);

  int Body() {
    SCRIPT_BEGIN;
    PropertyOf(Self(), kTextColorProperty) = Vector(0.3f, 0.8f, 0.3f);
    PropertyOf(Self(), kTextScalingProperty) = Vector(0.8f, 0.8f, 1.0f);
    SCRIPT_WAIT(kStartWait);
    // Starting at zero makes the first real size count as a large change: a text 200 wide gives a
    // target of 300, which is over the threshold, so the background jumps there and does not grow
    // slowly from nothing.
    nprevspritewidth = 0.0f;
    nprevspriteheight = 0.0f;
    nallowedchange = kAllowedChangePerSecond;
    while (true) {
      if (Property(kActive).Get()) {
        PropertyOf(Self(), kVisibleProperty) = DebugTarget(*this).Get() != nullptr;
        if (!PropertyOf(Self(), kVisibleProperty).Get()) {
          SetBackgroundEnabled(false);
        } else {
          SetBackgroundEnabled(true);
          behaviorhandler = DebugTarget(*this);
          if (!behaviorhandler.Get().Get()) {
            SCRIPT_CALL(kWriteToLogFn);
          } else {
            // Cleared first because the handler is given the box itself to fill, and the old
            // description should not remain.
            PropertyOf(Self(), kText) = ScriptText("");
            SCRIPT_SEND(behaviorhandler.Get(), behavior::kFillDebugView, EntityRef(Self()), 0);
            // Must follow the fill, since it measures the text now in the box.
            SCRIPT_DO(FollowText());
            SCRIPT_CALL(kWriteToLogFn);
          }
        }
      }
      // Reached on each path through the loop, also while inactive, so the script gives up the
      // frame in every case.
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // A scene may leave the background unset: the box then shows without one.
  void SetBackgroundEnabled(bool enabled) {
    const EntityRef background = Property(kBackgroundSprite).Get();
    if (background.Get()) PropertyOf(background, kEnabledProperty) = enabled;
  }
  // Computes the wanted size from the measured text, brings the smoothed size towards it and gives
  // that to the background. The box itself gets the wanted size without damping.
  void FollowText() {
    vspritesize = PropertyOf(Self(), kActualBoxSize).Get() + Vector(kBackgroundMargin, 0.0f, 0.0f);
    const Vector size = vspritesize.Get();
    // From 300 to a target of 450 the difference is 150, so the stored width becomes 450 and the
    // damping below has nothing left to do. From 300 to 360 it is 60, and the damping handles it.
    // Width and height are judged separately.
    if (std::fabs(nprevspritewidth.Get() - size.x) > kJumpThreshold) nprevspritewidth = size.x;
    if (std::fabs(nprevspriteheight.Get() - size.y) > kJumpThreshold) nprevspriteheight = size.y;
    // Scaled by the time passed, so the speed does not depend on the frame rate: 0.02 seconds
    // allow 100 * 0.02 = 2 pixels, from 300 to 302.
    const float step = nallowedchange.Get() * BuiltinValueOf(kTimePassedValue);
    // The result goes back into the same local that supplied the current value, which carries the
    // movement on into the next frame.
    HANDLER_CALL_FOR(nprevspritewidth, mathlib::kLinearDampNumber, nprevspritewidth.Get(), size.x, step);
    HANDLER_CALL_FOR(nprevspriteheight, mathlib::kLinearDampNumber, nprevspriteheight.Get(), size.y, step);
    const EntityRef background = Property(kBackgroundSprite).Get();
    if (background.Get()) {
      PropertyOf(background, kSpriteSizeProperty) =
          Vector(nprevspritewidth.Get() - kBackgroundInset, nprevspriteheight.Get(), 1.0f);
    }
    PropertyOf(Self(), kSpriteSizeProperty) = vspritesize.Get();
    // Replaces the green set at the start of Body, which therefore lasts until the first
    // description is shown.
    PropertyOf(Self(), kTextColorProperty) = Vector(0.0f, 0.0f, 0.0f);
  }
};

}  // namespace aidebug

Script* RegisterAIDebugScript(int moduleIndex) {
  using namespace aidebug;
  // Ties each handler to its message; without the game event entry kActive would keep its default
  // of false. WriteToLog also passes its table of locals.
  return RegisterScriptModule<M>(ScriptModuleHeader("AIDebug", moduleIndex).Base("TextBox"),
                                 {
                                     RootBlock<Root>(),                                          // 0
                                     On<&Root::OnInitializeExternal>(kInitializeExternalMessage),  // 1
                                     On<&Root::OnDeinitialize>(kDeinitializeMessage),            // 2
                                     On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),                         // 3
                                     StateBlock<StateActive>("StateActive", kAccessPrivate),     // 4
                                     Function(kWriteToLogFn, kWriteToLogLocals, kAccessPrivate),  // 5
                                 });
}
