// PlayerTutotialHUD (module 292): while inactive the notice is kept
// transparent but enabled; a show fades it in at _nFadeSpeed per second of
// game time, holds it at least _nMinStayTime, and once it is hidden fades it
// out and goes back to inactive. The text's button names follow the
// player's input device every frame.
//
// A show with a player starts the active state on top of the inactive one,
// so a reset (which ends the active state) leaves the notice inactive; a
// show without a player replaces whatever runs, and a reset then leaves it
// resting in the root at its opacity.
#include "game/menus/playertutotialhud_qrx.h"

#include <algorithm>

#include "game/common/enginemessages.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"

namespace playertutotialhud {

using T = PlayerTutotialHUD;

const T::Property<EntityRef> kRootSprite{"_eRootSprite:entity", nullptr, "control=entityref|caption=Root sprite", 0};
const T::Property<EntityRef> kTextBox{"_eTextBox:entity", nullptr, "control=entityref|caption=Text box", 0};
const T::Property<float> kFadeSpeed{"_nFadeSpeed:number", "3.000000", "control=slider|min=0.0|max=20.0|caption=Fade speed",
                                    0};
const T::Property<float> kMinStayTime{"_nMinStayTime:number", "5.000000", "control=string|caption=Minimum stay time", 0};
const T::Property<float> kOpacity{"_nOpacity:number", "0.000000", nullptr, 0};
const T::Property<bool> kShowing{"_tShow:truth", "false", nullptr, 0};
const T::Property<int32_t> kPlayer{"_iPlayer:integer", "0", nullptr, 0};
const T::Property<bool> kShowButton{"_bButton1:truth", nullptr, "control=button|name=Show|msg=debug_show|caption=", 0};
const T::Property<bool> kHideButton{"_bButton2:truth", nullptr, "control=button|name=Hide|msg=command_hide|caption=", 0};

namespace {

constexpr ScriptMessage<void()> kDisableRoot{"command_disableroot"};
constexpr ScriptMessage<void()> kEnableRoot{"command_enableroot"};
constexpr ScriptMessage<void()> kDebugShow{"debug_show"};

const ScriptNamedProperty<float> kNodeOpacity{"opacity:number"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};

struct TutorialFunctions : T::Functions<TutorialFunctions> {
  // The node's opacity by name, then each child's, depth first.
  void RecursiveOpacity(EntityRef eNode, float nOpasity);
};
constexpr ScriptFunctionRef<&TutorialFunctions::RecursiveOpacity> kRecursiveOpacity{
    "RecursiveOpacity(eNode:entity,nOpasity:number)"};

void TutorialFunctions::RecursiveOpacity(EntityRef eNode, float nOpasity) {
  if (!eNode.Get()) return;
  PropertyOf(eNode, kNodeOpacity) = nOpasity;
  for (EntityRef echild = PropertyOf(eNode, kFirstLogicalChildProperty).Get(); echild.Get();
       echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get()) {
    HANDLER_CALL(kRecursiveOpacity, echild, nOpasity);
  }
}

struct StateActive;

// --- StateInactive: transparent, not disabled.
struct StateInactive : T::Block<StateInactive> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) {
      PropertyOf(Property(kRootSprite).Get(), kEnabledProperty) = true;
      Property(kOpacity) = 0.0f;
      SCRIPT_CALL(kRecursiveOpacity, Property(kRootSprite).Get(), 0.0f);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  void OnShow(int32_t iTextIndex, int32_t iPlayer) {
    PropertyOf(Property(kTextBox).Get(), kTextSlotIndex) = iTextIndex;
    Property(kShowing) = true;
    Property(kPlayer) = iPlayer;
    HANDLER_CALL_LATENT(StateActive);
  }
};

// --- StateActive: fade in, stay, fade out once hidden.
struct StateActive : T::Block<StateActive> {
  SCRIPT_LOCAL(float, nhangtime);
  SCRIPT_LOCAL(int32_t, imetadevice);

  int Body() {
    SCRIPT_BEGIN;
    PropertyOf(Property(kRootSprite).Get(), kEnabledProperty) = true;
    nhangtime = Property(kMinStayTime).Get();
    while (true) {
      imetadevice = PlayerDevice();
      SCRIPT_CALL(projectlib::kSetTextSlotParams, Property(kTextBox).Get(), imetadevice.Get());
      Fade(BuiltinValueOf(kTimePassedValue));
      SCRIPT_CALL(kRecursiveOpacity, Property(kRootSprite).Get(), Property(kOpacity).Get());
      if (!Property(kShowing).Get() && Property(kOpacity).Get() == 0.0f) SCRIPT_ENTER_STATE(StateInactive);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The player's entry in the input control's list of meta devices.
  int32_t PlayerDevice() {
    const EntityRef input = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get();
    return PropertyOf(input, inputctrl::kPlayerMetaDevice).Get()[Property(kPlayer).Get()].Get();
  }
  void Fade(float dt) {
    const float step = Property(kFadeSpeed).Get() * dt;
    if (Property(kShowing).Get() || nhangtime > 0.0f) {
      Property(kOpacity) = std::min(Property(kOpacity).Get() + step, 1.0f);
      nhangtime = nhangtime.Get() - dt;
    } else {
      Property(kOpacity) = std::max(Property(kOpacity).Get() - step, 0.0f);
    }
  }
  // A new text at once: no fade, no new minimum stay.
  void OnShow(int32_t iTextIndex, int32_t iPlayer) {
    PropertyOf(Property(kTextBox).Get(), kTextSlotIndex) = iTextIndex;
    Property(kShowing) = true;
    Property(kPlayer) = iPlayer;
  }
  void OnDisableRoot() { PropertyOf(Property(kRootSprite).Get(), kEnabledProperty) = false; }
  void OnEnableRoot() { PropertyOf(Property(kRootSprite).Get(), kEnabledProperty) = true; }
  void OnReset() { HANDLER_END_BLOCK(StateActive); }
};

struct TutorialRoot : T::Block<TutorialRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnHide() { Property(kShowing) = false; }
  void OnShowText(int32_t iTextIndex) {
    PropertyOf(Property(kTextBox).Get(), kTextSlotIndex) = iTextIndex;
    Property(kShowing) = true;
    HANDLER_ENTER_STATE(StateActive);
  }
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateInactive); }
  void OnDebugShow() { HANDLER_SEND(EntityRef(Self()), kShowText, 0); }
};

}  // namespace

}  // namespace playertutotialhud

Script* RegisterPlayerTutotialHUDScript(int moduleIndex) {
  using namespace playertutotialhud;
  const ScriptLocalDecl kOpacityLocals[] = {{"echild", "entity"}};
  return RegisterScriptModule<PlayerTutotialHUD>(
      ScriptModuleHeader("PlayerTutotialHUD", moduleIndex).Base("Node"),
      {
          RootBlock<TutorialRoot>(),                                          // 0
          On<&TutorialRoot::OnHide>(kHide),                                   // 1
          On<&TutorialRoot::OnShowText>(kShowText),                           // 2
          StateBlock<StateInactive>("StateInactive", kAccessPrivate),         // 3
          On<&StateInactive::OnShow>(kShow),                                  // 4
          StateBlock<StateActive>("StateActive", kAccessPrivate),             // 5
          On<&StateActive::OnShow>(kShow),                                    // 6
          On<&StateActive::OnDisableRoot>(kDisableRoot),                      // 7
          On<&StateActive::OnEnableRoot>(kEnableRoot),                        // 8
          On<&StateActive::OnReset>(kReset),                                  // 9
          Function(kRecursiveOpacity, kOpacityLocals, kAccessPrivate),        // 10
          On<&TutorialRoot::OnInitializeLocal>(kInitializeLocalMessage),      // 11
          On<&TutorialRoot::OnDebugShow>(kDebugShow),                         // 12
      });
}
