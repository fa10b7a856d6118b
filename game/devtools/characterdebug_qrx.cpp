// CharacterDebug: the switches, the character library's debug node and the
// print box. While StateMain runs (nothing in the game enters it) the texts
// sent with debug_print during a frame are shown joined, centred on the
// screen's height, pulsing between white and red on the real clock.
#include "game/devtools/characterdebug_qrx.h"

#include <cmath>
#include <string>

#include "game/characters/characterlib_qrx.h"
#include "game/devtools/debugdisplay.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace characterdebug {

using M = CharacterDebug;

// Holds a set of debug switches that other scripts read, and draws a text box for debug messages.
// Root stores this node in the character library, which is how readers reach the switches; the
// code here reads none of them itself. StateMain is independent of the switches: its message
// handler gathers text between frames, and its body shows that text once a frame and then empties
// it.
const M::Property<bool> kShowVelocity{"m_tShowVelocity:truth", nullptr, "control=truth|caption=Velocity|category=Character Debug", 3};
const M::Property<bool> kShowFaceHeading{"m_tShowFaceHeading:truth", nullptr, "control=truth|caption=Face heading|category=Character Debug", 3};
const M::Property<bool> kShowMoveHeading{"m_tShowMoveHeading:truth", nullptr, "control=truth|caption=Movement heading|category=Character Debug", 3};
// The one switch with a default written out; the others pass null.
const M::Property<bool> kShowElectrify{"m_tShowElectrify:truth", "false", "control=truth|caption=Show electrify|category=Character Debug", 3};
const M::Property<bool> kShowTargetSensor{"m_tShowTargetSensor:truth", nullptr, "control=truth|caption=Show target sensor|category=Combat Debug", 3};
const M::Property<bool> kShowDistToTarget{"m_tShowDistToTarget:truth", nullptr, "control=truth|caption=Show dist to target|category=Combat Debug", 3};
// Two switches are registered under ids of their own, not their names' hashes.
const M::Property<bool> kUseLatestPunch{ScriptPropertyId{0x05d9ba2du}, nullptr,  // m_tUseLatestPunch
                                         "control=truth|caption=use latest punch|category=Combat Debug", 3};
const M::Property<bool> kUseSpeedHack{"m_tUseSpeedHack:truth", nullptr, "control=truth|caption=use speed hack|category=Combat Debug", 3};
const M::Property<bool> kEnableCombos{"m_tEnableCombos:truth", nullptr, "control=truth|caption=Enable combos|category=Combat Debug", 3};
const M::Property<bool> kReceiveDamage{"m_tReceiveDamage:truth", nullptr, "control=truth|caption=Receive Damage|category=Combat Debug", 3};
const M::Property<bool> kShowBehaviorData{"m_tShowBehaviorData:truth", nullptr, "control=truth|caption=Show behavior data|category=BehaviorHandler Debug", 3};
const M::Property<EntityRef> kDebugBehaviorHandler{"m_eDebugBehaviorHandler:entity", nullptr, nullptr, 3};
const M::Property<bool> kCheatCheckpoint{ScriptPropertyId{0x719bf992u}, nullptr,  // m_tCheatCheckpoint
                                          "control=truth|caption=Cheat checkpoint|category=Underboss Debug", 3};

using namespace debugdisplay;

const float kTextScale = 2.0f;
const int32_t kFrontLayer = 63;
// The pulse: |sin(4 t)| of the shown time t, red at its peak.
const float kPulseRate = 4.0f;

struct Root : M::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // The library keeps a single reference, so if several of these nodes initialise, the last one
  // replaces the earlier ones.
  void OnInitializeExternal() { PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDebugData) = EntityRef(Self()); }
  void OnStart() {}
};

// Body and OnDebugPrint share sprinted: the handler appends to it, and the body consumes it once
// per pass. The box is created on the first pass and kept, being disabled rather than deleted when
// there is nothing to show.
struct StateMain : M::Block<StateMain> {
  SCRIPT_LOCAL(EntityRef, etextbox);
  SCRIPT_LOCAL(ScriptText, sprinted);
  SCRIPT_LOCAL(float, npulse);
  SCRIPT_LOCAL(float, nblend);

  int Body() {
    SCRIPT_BEGIN;
    etextbox = EntityRef();
    sprinted = ScriptText("");
    npulse = 0.0f;
    while (true) {
      // Tested on every pass, so a box whose reference has become null is made again. SetUpBox has
      // to follow each creation, as the layout is set nowhere else.
      if (!etextbox.Get().Get()) {
        SCRIPT_CALL_FOR(etextbox, kCreateNodeBuiltin, ScriptText("TextBox"), EntityRef(Self()));
        SetUpBox();
      }
      if (sprinted.Get().IsEmpty()) {
        // Show also relies on this flag: a disabled box tells it that a new showing begins.
        PropertyOf(etextbox.Get(), kEnabledProperty) = false;
      } else {
        Show();
      }
      // Emptied after showing but before the wait, so texts arriving during the wait are kept for
      // the next pass. Clearing after the wait would lose them.
      sprinted = ScriptText("");
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Sets what stays fixed for the box's lifetime. Anchors 0 and 1 on both axes, with both
  // modifiers at 1, span the full width and height; text, colour and vertical offset are left to
  // Show.
  void SetUpBox() {
    const EntityRef box = etextbox.Get();
    PropertyOf(box, kIs3dProperty) = false;
    PropertyOf(box, kHorizontalModifier) = 1;
    PropertyOf(box, kLeftAnchor) = 0.0f;
    PropertyOf(box, kRightAnchor) = 1.0f;
    PropertyOf(box, kVerticalModifier) = 1;
    PropertyOf(box, kTopAnchor) = 0.0f;
    PropertyOf(box, kBottomAnchor) = 1.0f;
    PropertyOf(box, kHorizontalAlignment) = kAlignCentre;
    PropertyOf(box, kTextScalingProperty) = Vector(kTextScale, kTextScale, kTextScale);
    PropertyOf(box, kPriorityLayer) = kFrontLayer;
  }
  // The pulse starts again each time the box is shown anew.
  void Show() {
    const EntityRef box = etextbox.Get();
    // Must be read before the next line enables the box, or the pulse would never restart.
    if (!PropertyOf(box, kEnabledProperty).Get()) npulse = 0.0f;
    PropertyOf(box, kEnabledProperty) = true;
    PropertyOf(box, kText) = sprinted.Get();
    const Vector offset = PropertyOf(box, kSpriteOffsetProperty).Get();
    const Vector screen = Builtin(kGetScreenSizeBuiltin);
    const Vector size = PropertyOf(box, kActualBoxSize).Get();
    // Half the unused height goes above the text: a screen 1080 high and a box 200 high give (1080
    // - 200) * 0.5 = 440. A box taller than the screen gets a negative offset and overhangs
    // equally at both ends. The x and z offsets are kept.
    PropertyOf(box, kSpriteOffsetProperty) = Vector(offset.x, (screen.y - size.y) * 0.5f, offset.z);
    // The absolute value keeps the blend between 0 and 1. At npulse 0 it is 0, giving white (1, 1,
    // 1); at about 0.39 the sine's argument is near pi/2 and the blend near 1, giving red (1, 0,
    // 0). It is back at white at about 0.79.
    nblend = std::fabs(std::sin(kPulseRate * npulse.Get()));
    PropertyOf(box, kTextColorProperty) = Vector(1.0f, 1.0f - nblend.Get(), 1.0f - nblend.Get());
    // Advanced after the colour is set, so the first frame of a showing is pure white.
    npulse = npulse.Get() + BuiltinValueOf(kRealTimePassedValue);
  }
  // Texts are joined in order of arrival with nothing between them: "HP " then "50" shows as "HP
  // 50". Senders supply their own spaces and line breaks.
  void OnDebugPrint(ScriptText s) { sprinted = ScriptText((std::string(sprinted.Get().CStr()) + s.CStr()).c_str()); }
};

}  // namespace characterdebug

Script* RegisterCharacterDebugScript(int moduleIndex) {
  using namespace characterdebug;
  // The debug_print handler belongs to StateMain and not to Root, because the text it appends to
  // is a local of that state.
  return RegisterScriptModule<M>(ScriptModuleHeader("CharacterDebug", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                       // 0
                                     On<&Root::OnInitializeExternal>(kInitializeExternalMessage),  // 1
                                     On<&Root::OnStart>(kStartMessage),                        // 2
                                     StateBlock<StateMain>("StateMain", kAccessPrivate),       // 3
                                     On<&StateMain::OnDebugPrint>(kDebugPrint),                // 4
                                 });
}
