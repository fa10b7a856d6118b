// MasterCameraCtrl (module 118): the scene's split-screen layouter. On
// request it switches each player's camera controller on or off with its
// player and lays out the viewports for one to four players: two get an
// upper and a lower half, three or four the quarters, by list position.
#include "game/cameras/cameralib_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

struct MasterCameraCtrl : ScriptModule<MasterCameraCtrl> {};

namespace mastercameractrl {
namespace {

using M = MasterCameraCtrl;

const M::Property<float> kSplitBorder{"m_nSplitBorder:number", nullptr,
                                      "control=slider|min=0.0|max=20.0|caption=Split border size (pixels)", 3};

constexpr ScriptMessage<void()> kRefreshViewports{"command_refresh_viewports"};
// A player entry's camera controller, where the entry declares it by this
// name; a PlayerCtrl entry keeps it as its camera.
const ScriptNamedProperty<EntityRef> kCameraCtrlByName{"_eCameraCtrl:entity"};

const int32_t kSplitNone = 0;
const int32_t kSplitTwo = 2;
const int32_t kSplitFour = 3;

struct Root : M::Block<Root> {
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(int32_t, inumactiveplayers);
  SCRIPT_LOCAL(int32_t, isplitscreentype);
  SCRIPT_LOCAL(Vector, vscreensize);
  SCRIPT_LOCAL(float, nw);
  SCRIPT_LOCAL(float, nh);
  SCRIPT_LOCAL(bool, tx2);
  SCRIPT_LOCAL(bool, ty2);
  SCRIPT_LOCAL(EntityRef, ecamera);
  SCRIPT_LOCAL(Vector, startpos);
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    PropertyOf(PlayerLib::GetLibraryEntity(), playerlib::kMasterCameraCtrl) = EntityRef(Self());
  }
  EntityRef CameraOf(const EntityRef& player) const {
    const EntityRef byName = PropertyOf(player, kCameraCtrlByName).Get();
    return byName.Get() ? byName : PropertyOf(player, playerctrl::kCamera).Get();
  }
  ScriptList<EntityRef> Players() const {
    const EntityRef manager = PropertyOf(PlayerLib::GetLibraryEntity(), playerlib::kPlayerManager).Get();
    return PropertyOf(manager, playermanager::kPlayerCtrlList).Get();
  }
  void OnRefreshViewports() {
    i = 0;
    inumactiveplayers = 0;
    HANDLER_DO(EnableControllers());
    isplitscreentype = inumactiveplayers == 2 ? kSplitTwo : (inumactiveplayers > 2 ? kSplitFour : kSplitNone);
    vscreensize = Builtin(kGetScreenSizeBuiltin);
    const float w = vscreensize.Get().x;
    const float h = vscreensize.Get().y;
    nw = w;
    nh = h;
    // Each refresh starts from a full screen: a split of an earlier refresh
    // does not carry over.
    tx2 = false;
    ty2 = false;
    if (isplitscreentype != kSplitNone) {
      tx2 = isplitscreentype == kSplitFour;
      ty2 = true;
      if (tx2) nw = 0.5f * w - 0.5f * Property(kSplitBorder);
      if (ty2) nh = 0.5f * h - 0.5f * Property(kSplitBorder);
    }
    HANDLER_DO(LayOut());
  }
  // Each controller follows its player's own enabled flag; an entry without
  // a controller is skipped.
  void EnableControllers() {
    const ScriptList<EntityRef> players = Players();
    for (int32_t k = 0; k < players.Size(); ++k) {
      const EntityRef player = players[k].Get();
      const bool enabled = player.Get() && PropertyOf(player, kEnabledProperty).Get();
      ecamera = player.Get() ? CameraOf(player) : EntityRef();
      if (ecamera.Get().Get()) PropertyOf(ecamera.Get(), kEnabledProperty) = enabled;
      if (enabled) inumactiveplayers = inumactiveplayers + 1;
    }
  }
  // The viewport of each controller by its entry's list position.
  void LayOut() {
    const ScriptList<EntityRef> players = Players();
    const float border = Property(kSplitBorder);
    for (i = 0; i < players.Size(); i = i + 1) {
      const EntityRef player = players[i].Get();
      ecamera = player.Get() ? CameraOf(player) : EntityRef();
      if (!ecamera.Get().Get()) continue;
      startpos = Vector(0.0f, 0.0f, 0.0f);
      Vector start(0.0f, 0.0f, 0.0f);
      if (i == 1) {
        if (tx2) start.x = border + nw;
        if (ty2) start.y = border + nh;
        if (isplitscreentype == kSplitFour) start = Vector(border + nw, 0.0f, 0.0f);
      } else if (i == 2) {
        start = Vector(0.0f, border + nh, 0.0f);
      } else if (i == 3) {
        start = Vector(border + nw, border + nh, 0.0f);
      }
      startpos = start;
      const EntityRef camera = ecamera.Get();
      PropertyOf(camera, cameralib::kViewportPositionX) = static_cast<int32_t>(start.x);
      PropertyOf(camera, cameralib::kViewportPositionY) = static_cast<int32_t>(start.y);
      PropertyOf(camera, cameralib::kViewportWidth) = static_cast<int32_t>(nw.Get());
      PropertyOf(camera, cameralib::kViewportHeight) = static_cast<int32_t>(nh.Get());
    }
  }
};

}  // namespace
}  // namespace mastercameractrl

Script* RegisterMasterCameraCtrlScript(int moduleIndex) {
  using namespace mastercameractrl;
  return RegisterScriptModule<M>(ScriptModuleHeader("MasterCameraCtrl", moduleIndex).Base("Node"),
                                 {
                                     RootBlock<Root>(),                                      // 0
                                     On<&Root::OnRefreshViewports>(kRefreshViewports),       // 1
                                     On<&Root::OnInitializeLocal>(kInitializeLocalMessage),  // 2
                                 });
}
