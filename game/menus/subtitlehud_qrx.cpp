// SubtitleHUD (module 284): the subtitle box. A line stays only while its
// owner shows it every frame: each frame step forgets the owner of the frame
// before, and a frame without any show clears the box. The box grows upwards
// from the bottom edge it had at initialisation, and every text box below it
// shows the same line.
#include "game/menus/subtitlehud_qrx.h"

#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/audio/sounddef_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"

namespace subtitlehud {

using H = SubtitleHUD;

// Decides which owner holds the one subtitle line and puts that line into the box. Root stores the
// box in PlayerLib, saves its bottom edge and enters StateMain, whose frame loop and handlers
// share eshowing (this frame's owner) and elastshowing (the owner of the frame before). A show
// request passes the ownership test in OnShowSubtitle, then OnSetSlot writes slot and index, and
// MasterTextslot hands them down to the child text boxes.
const H::Property<EntityRef> kSubtitleSlot{"_eSubtitleSlot:entity", nullptr, nullptr, 0};
// x and z are the sprite offset at initialisation; y is that offset plus the sprite height, and
// OnSetSlot subtracts the current box height from it.
const H::Property<Vector> kOrgPos{"_vOrgPos:vector", nullptr, nullptr, 0};

namespace {

const int32_t kSceneDeactivating = 2;
const char* const kSubtitleSlotType = "SubtitleSlot";
const char* const kTextBoxType = "TextBox";
constexpr ScriptMessage<bool(EntityRef)> kHasSubtitleForSoundSlot{"HasSubtitleForSoundSlot(soundslot:entity):truth"};
constexpr ScriptMessage<int32_t(EntityRef, float)> kGetIndexFromSoundSlotAndTime{
    "GetIndexFromSoundSlotAndTime(soundslot:entity, time:number):integer"};
const ScriptNamedProperty<EntityRef> kTextSlot{"textSlot:entity"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};

}  // namespace

struct Functions : H::Functions<Functions> {
  // eSlave and every text box below it, at any depth, take eMaster's line.
  void MasterTextslot(EntityRef eMaster, EntityRef eSlave) {
    bool textBox = false;
    // On the outermost call slave and master are the same entity, so nothing is copied onto itself
    // and the type question is skipped; an empty slave is not asked either.
    if (eSlave.Get() != eMaster.Get() && eSlave.Get()) HANDLER_ASK(textBox, eSlave, kIsOfTypeMessage, kTextBoxType);
    if (textBox) {
      PropertyOf(eSlave, kTextSlot) = PropertyOf(eMaster, kTextSlot).Get();
      PropertyOf(eSlave, kTextSlotIndex) = PropertyOf(eMaster, kTextSlotIndex).Get();
    }
    // Children are walked even when eSlave is no text box, so a text box under a plain node still
    // gets the line.
    for (EntityRef echild = PropertyOf(eSlave, kFirstLogicalChildProperty).Get(); echild.Get();
         echild = PropertyOf(echild, kNextLogicalSiblingProperty).Get()) {
      MasterTextslot(eMaster, echild);
      if (Abandoned()) return;
    }
  }
};
constexpr ScriptFunctionRef<&Functions::MasterTextslot> kMasterTextslot{"MasterTextslot(eMaster:entity,eSlave:entity)"};
const ScriptLocalDecl kMasterTextslotLocals[] = {{"echild", "entity"}};

namespace {

struct StateMain : H::Block<StateMain> {
  SCRIPT_LOCAL(EntityRef, eshowing);
  SCRIPT_LOCAL(EntityRef, elastshowing);
  SCRIPT_LOCAL(bool, tfree);
  SCRIPT_LOCAL(bool, tshowingmissionspeak);
  int Body() {
    SCRIPT_BEGIN;
    elastshowing = EntityRef();
    eshowing = EntityRef();
    SCRIPT_SEND(EntityRef(Self()), kClear);
    SCRIPT_WAIT_FRAME();
    while (true) {
      // Suppose A shows in one frame and then stops. The next step moves A to elastshowing and the
      // line stays; the step after finds elastshowing empty and clears. The move must come before
      // eshowing is emptied, or the owner would be lost.
      elastshowing = eshowing.Get();
      eshowing = EntityRef();
      if (!elastshowing.Get().Get()) SCRIPT_SEND(EntityRef(Self()), kClear);
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Master and slave are both the box, so the empty slot and the index -1 reach the child text
  // boxes too; dropping both owners leaves the box free for the next show.
  void OnClear() {
    PropertyOf(Self(), kTextSlot) = EntityRef();
    PropertyOf(Self(), kTextSlotIndex) = -1;
    HANDLER_CALL(kMasterTextslot, EntityRef(Self()), EntityRef(Self()));
    eshowing = EntityRef();
    elastshowing = EntityRef();
  }
  void OnSetSlot(EntityRef e, int32_t i) {
    bool subtitles = false;
    // Asked on each call, so switching subtitles off takes effect at the next accepted show;
    // clearing also drops the owner noted by OnShowSubtitle.
    HANDLER_ASK(subtitles, gamestatelib::GameStateCtrlEntity(), gamestatectrl::kGetSubtitles);
    if (!subtitles) {
      HANDLER_SEND(EntityRef(Self()), kClear);
      return;
    }
    PropertyOf(Self(), kTextSlot) = e;
    PropertyOf(Self(), kTextSlotIndex) = i;
    HANDLER_CALL(kMasterTextslot, EntityRef(Self()), EntityRef(Self()));
    // The bottom edge stays where it was at initialisation.
    const Vector org = Property(kOrgPos).Get();
    const Vector size = PropertyOf(Self(), kActualBoxSize).Get();
    // With an offset of 600 and a height of 40 at initialisation, org.y is 640. A laid-out box 100
    // high gets the offset 540, and 540 + 100 is 640 again.
    PropertyOf(Self(), kSpriteOffsetProperty) = Vector(org.x, org.y - size.y, org.z);
  }
  // An owner's mission-speech flag (none: false).
  bool MissionSpeech(const EntityRef& owner) { return owner.Get() && PropertyOf(owner, sounddef::kMissionSpeak).Get(); }
  void OnShowSubtitle(EntityRef eSubtitleSlot, float nTime, EntityRef eOwner) {
    const EntityRef showing = eshowing.Get();
    const EntityRef lastShowing = elastshowing.Get();
    // Free means that nobody has shown in this frame and the frame before had no owner or this
    // same one. If A held the box last frame, B does not find it free even when B asks first. A
    // second request by A within one frame is turned away as well, and the first one stands.
    tfree = !showing.Get() && (!lastShowing.Get() || lastShowing.Get() == eOwner.Get());
    tshowingmissionspeak = showing.Get() ? MissionSpeech(showing) : MissionSpeech(lastShowing);
    const bool mission = MissionSpeech(eOwner);
    // A box in use can still be taken by mission speech from an owner without that flag; mission
    // speech does not displace other mission speech.
    if (!tfree.Get() && !(mission && !tshowingmissionspeak.Get())) return;
    eshowing = eOwner;
    int32_t index = -1;
    HANDLER_ASK(index, eSubtitleSlot, kGetIndexFromSoundSlotAndTime, eOwner, nTime);
    HANDLER_SEND(EntityRef(Self()), kSetSlot, eSubtitleSlot, index);
    if (mission) HANDLER_SEND(soundlib::SoundCtrlEntity(), soundctrl::kDamp);
  }
};

struct Root : H::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnSetSubtitleSlot(EntityRef eSubtitleSlot) { Property(kSubtitleSlot) = eSubtitleSlot; }
  void OnGetSubtitleSlotForSoundSlot(ScriptReply<EntityRef> out, EntityRef eSoundSlot) {
    out = EntityRef();
    const EntityRef slot = Property(kSubtitleSlot).Get();
    if (!slot.Get()) return;
    bool isSlot = false;
    HANDLER_ASK(isSlot, slot, kIsOfTypeMessage, kSubtitleSlotType);
    if (!isSlot) return;
    bool has = false;
    HANDLER_ASK(has, slot, kHasSubtitleForSoundSlot, eSoundSlot);
    if (has) out = slot;
  }
  void OnInitializeLocal() {
    PropertyOf(PlayerLib::GetLibraryEntity(), playerlib::kSpareEntity) = EntityRef(Self());
    const Vector offset = PropertyOf(Self(), kSpriteOffsetProperty).Get();
    const Vector size = PropertyOf(Self(), kSpriteSizeProperty).Get();
    // Must be saved before StateMain starts, since OnSetSlot there places the box from it.
    Property(kOrgPos) = Vector(offset.x, offset.y + size.y, offset.z);
    HANDLER_ENTER_STATE(StateMain);
  }
  void OnInitializeExternal() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, kSceneDeactivating,
                 EntityRef(Self()));
  }
  void OnGameEvent(int32_t iEventId, EntityRef, int32_t, float, EntityRef) {
    // Entering StateMain anew runs the resets at the top of Body, so the line and its owner do not
    // outlast the scene.
    if (iEventId == kSceneDeactivating) HANDLER_ENTER_STATE(StateMain);
  }
};

}  // namespace

}  // namespace subtitlehud

// Reads back the cell that OnInitializeLocal filled; without a library entity the answer is an
// empty reference.
EntityRef PlayerLibSubtitleBox() {
  Entity* library = PlayerLib::GetLibraryEntity();
  return library ? PropertyRef<EntityRef>(library, playerlib::kSpareEntity.GetModule(), playerlib::kSpareEntity.GetIndex()).Get()
                 : EntityRef();
}

Script* RegisterSubtitleHUDScript(int moduleIndex) {
  using namespace subtitlehud;
  return RegisterScriptModule<SubtitleHUD>(
      ScriptModuleHeader("SubtitleHUD", moduleIndex).Base("TextBox"),
      {
          RootBlock<Root>(),                                                               // 0
          On<&Root::OnSetSubtitleSlot>(kSetSubtitleSlot),                                  // 1
          On<&Root::OnGetSubtitleSlotForSoundSlot>(kGetSubtitleSlotForSoundSlot),          // 2
          On<&Root::OnInitializeLocal>(kInitializeLocalMessage),                           // 3
          On<&Root::OnInitializeExternal>(kInitializeExternalMessage),                     // 4
          On<&Root::OnGameEvent>(gameeventctrl::kGameEvent),                               // 5
          StateBlock<StateMain>("StateMain", kAccessPrivate),                              // 6
          On<&StateMain::OnClear>(kClear),                                                 // 7
          On<&StateMain::OnSetSlot>(kSetSlot),                                             // 8
          On<&StateMain::OnShowSubtitle>(kShowSubtitle),                                   // 9
          Function(kMasterTextslot, kMasterTextslotLocals, kAccessPrivate),                // 10
      });
}
