// AnimationSlotVG (module 382): the project's slot node. At start it keeps
// the track indices of its clip's "GamePivot" and "interact" bones; in the
// stopped editor it offers the animation panel.
#include "game/animationcontrol/animationlib_qrx.h"
#include "game/animationcontrol/animationslotroot.h"

namespace animationslotvg {

const AnimationSlotVG::Property<bool> kDebugPanelButton{"_bdebugpanel:truth", nullptr, "control=button|name=Animation Panel|msg=button_panel|category=Vigilor", 3};
const AnimationSlotVG::Property<int32_t> kGamePivotIndex{"m_igamepivotindex:integer", nullptr, nullptr, 3};
const AnimationSlotVG::Property<int32_t> kInteractIndex{"m_iinteractindex:integer", nullptr, nullptr, 3};

namespace {

constexpr ScriptMessage<int32_t(ScriptText)> kGetTrackIndexFromName{"GetTrackIndexFromName(string):integer"};
constexpr ScriptMessage<void()> kButtonPanel{"button_panel"};
constexpr ScriptMessage<void()> kActivateMe{"command_activateme"};

bool SceneStopped(const EntityRef& scene, int32_t playMode) { return scene.Get() && playMode == kPlayModeStopped; }

// The root repeats AnimationSlot's root locals (its handlers read them) and adds one.
struct VGRoot : AnimationSlotVG::Block<VGRoot> {
  // Keep names, types and order equal to SlotRoot's list; a cell that belongs to this root alone
  // goes after i2, as i3 does.
  SCRIPT_LOCAL(float, nduration);
  SCRIPT_LOCAL(int32_t, igamepivot);
  SCRIPT_LOCAL(Vector, vstart);
  SCRIPT_LOCAL(Vector, vend);
  SCRIPT_LOCAL_NAMED(float, nduration2, "nduration");
  SCRIPT_LOCAL(bool, tparentisblend);
  SCRIPT_LOCAL(bool, tpartofblend);
  SCRIPT_LOCAL(EntityRef, esibling);
  SCRIPT_LOCAL(float, nmin);
  SCRIPT_LOCAL(float, nmax);
  SCRIPT_LOCAL(bool, tfound);
  SCRIPT_LOCAL(ScriptText, smid);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL_NAMED(float, nduration3, "nduration");
  SCRIPT_LOCAL(Vector, vmovement);
  SCRIPT_LOCAL_NAMED(int32_t, i2, "i");
  SCRIPT_LOCAL_NAMED(int32_t, i3, "i");

  void OnInitializeLocal() {
    int32_t track = -1;
    HANDLER_ASK(track, Self(), kGetTrackIndexFromName, ScriptText("GamePivot"));
    Property(kGamePivotIndex) = track;
    // Back to -1 before the second question: if it went unanswered, the "GamePivot" index would
    // otherwise be stored as the "interact" one.
    track = -1;
    HANDLER_ASK(track, Self(), kGetTrackIndexFromName, ScriptText("interact"));
    Property(kInteractIndex) = track;
  }
  // The play mode is read only when there is a scene. Without one a 0 is passed along, and
  // SceneStopped answers false whatever that number means.
  bool Stopped() {
    const EntityRef scene = BuiltinValueOf(kSceneValue);
    return SceneStopped(scene, scene.Get() ? PropertyOf(scene, kPlayModeProperty).Get() : 0);
  }
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    // The parent's filter goes first, so the choice made below for the panel button is the one
    // that stays.
    HANDLER_SEND_PARENT(kFilterExposedPropertiesMessage, p);
    const bool stopped = Stopped();
    for (i3 = 0; i3 < p.Size(); ++i3) {
      const ScriptPropertyInstance r = p[i3];
      if (r.propertyname().Get() == "_bdebugpanel") r.enabled() = stopped;
    }
  }
  // Stopped() is tested again here and not left to the filter, which only sets whether the button
  // is enabled. Without a panel registered in the library entity, the press does nothing.
  void OnButtonPanel() {
    const EntityRef panel = PropertyOf(AnimationLib::GetLibraryEntity(), animationlib::kDebugPanel).Get();
    if (panel.Get() && Stopped()) HANDLER_SEND(panel, kActivateMe);
  }
};

}  // namespace

}  // namespace animationslotvg

Script* RegisterAnimationSlotVGScript(int moduleIndex) {
  using namespace animationslotvg;
  // The trailing numbers are places in the table shared with AnimationSlot: 0, 1 and 7 override
  // its entries, while 8 is a new handler and so has no Override.
  return RegisterScriptModule<AnimationSlotVG>(
      ScriptModuleHeader("AnimationSlotVG", moduleIndex).Base("AnimSlot").Parent("AnimationSlot"),
      {
          Override(RootBlock<VGRoot>()),                                                      // 0
          Override(On<&VGRoot::OnInitializeLocal>(kInitializeLocalMessage)),                  // 1
          Override(On<&VGRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage)),  // 7
          On<&VGRoot::OnButtonPanel>(kButtonPanel),                                           // 8
      });
}
