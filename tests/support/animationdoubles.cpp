#include "tests/support/animationdoubles.h"

#include "game/gamemodules.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"

namespace animationdoubles {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}
void ClearAll() {
  Log().clear();
}

namespace {

std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
void Record(Entity* self, const std::string& text) { Log().push_back(NameOf(EntityRef(self)) + ": " + text); }

// --- AnimationVisualisationCtrl (323).
struct VisualisationD : ScriptModule<VisualisationD> {};
constexpr ScriptMessage<void(EntityRef)> kSetActiveSoft{"command_set_active_animation_ctrl_soft(entity)"};
constexpr ScriptMessage<void(EntityRef)> kSetActive{"command_set_active_AnimationCtrl(entity)"};
constexpr ScriptMessage<void(EntityRef, float, bool, EntityRef)> kStartStateVisualization{
    "command_start_visualization_AnimationState(eRequester:entity,nWeight:number,tAlways:truth,eRequesterAnimCtrl:entity)"};
constexpr ScriptMessage<void()> kStopVisualization{"command_stop_visualization"};
constexpr ScriptMessage<void(EntityRef)> kVisualizeOverrideStates{"command_visualize_override_animstates(e:entity)"};
constexpr ScriptMessage<void()> kUpdateAllLayouts{"command_update_all_layouts"};
struct VisualisationRoot : VisualisationD::Block<VisualisationRoot> {
  void OnSetActiveSoft(EntityRef ctrl) { Record(Self(), "command_set_active_animation_ctrl_soft(" + NameOf(ctrl) + ")"); }
  void OnSetActive(EntityRef ctrl) { Record(Self(), "command_set_active_AnimationCtrl(" + NameOf(ctrl) + ")"); }
  void OnStartStateVisualization(EntityRef requester, float weight, bool always, EntityRef ctrl) {
    Record(Self(), "command_start_visualization_AnimationState(" + NameOf(requester) + "," + std::to_string(weight) + "," +
                       (always ? "true" : "false") + "," + NameOf(ctrl) + ")");
  }
  void OnStopVisualization() { Record(Self(), "command_stop_visualization"); }
  void OnVisualizeOverrideStates(EntityRef e) {
    Record(Self(), "command_visualize_override_animstates(" + NameOf(e) + ")");
  }
  void OnUpdateAllLayouts() { Record(Self(), "command_update_all_layouts"); }
};
Script* RegisterVisualisation(int index) {
  return RegisterScriptModule<VisualisationD>(
      ScriptModuleHeader("AnimationVisualisationCtrl", index).Base("Node"),
      {RootBlock<VisualisationRoot>(), On<&VisualisationRoot::OnSetActiveSoft>(kSetActiveSoft),
       On<&VisualisationRoot::OnSetActive>(kSetActive),
       On<&VisualisationRoot::OnStartStateVisualization>(kStartStateVisualization),
       On<&VisualisationRoot::OnStopVisualization>(kStopVisualization),
       On<&VisualisationRoot::OnVisualizeOverrideStates>(kVisualizeOverrideStates),
       On<&VisualisationRoot::OnUpdateAllLayouts>(kUpdateAllLayouts)});
}

}  // namespace

void UseAnimationGraphDoubles(GameModuleKit& kit) {
  kit.OverrideWithStrictDouble(323, &RegisterVisualisation, "the animation visualisation issue");
}

}  // namespace animationdoubles
