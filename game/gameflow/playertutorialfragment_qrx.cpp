// PlayerTutorialFragment: where a hero learns something. Its first child is
// the PlayerTutorialTrigger volume; a generic trigger (command_trig) or the
// editor's Show and Hide buttons make the trigger show or hide the tutorial
// for the activating hero. The row its text takes is the text index, or the
// ability plus 50 for an ability unlock.
#include "game/characters/characterlib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gameflow/playertutorial_qrx.h"

namespace playertutorial {

const PlayerTutorialFragment::Property<bool> kAbilityUnlock{"m_tAbilityUnlock:truth", nullptr,
                                                            "control=truth|caption=Ability unlock", 3};
const PlayerTutorialFragment::Property<int32_t> kTextIndex{"m_itextindex:integer", nullptr,
                                                           "control=string|caption=Text index", 3};
const PlayerTutorialFragment::Property<int32_t> kAbility{
    "m_iAbility:integer", nullptr, "control=autodropdown|items=ABILITIES_BRN|caption=Ability unlock", 3};
const PlayerTutorialFragment::Property<EntityRef> kPreviewSprite{"m_ePreviewSprite:entity", nullptr, nullptr, 3};
const PlayerTutorialFragment::Property<EntityRef> kPreviewText{"m_ePreviewText:entity", nullptr, nullptr, 3};
const PlayerTutorialFragment::Property<EntityRef> kPreviewLabel{"m_ePreviewLabel:entity", nullptr, nullptr, 3};
const PlayerTutorialFragment::Property<bool> kDebugShowButton{
    "m_tDebugShow:truth", nullptr, "control=button|name=Show|Category=Debug|msg=command_show|caption=", 3};
const PlayerTutorialFragment::Property<bool> kDebugHideButton{
    "m_tDebugHide:truth", nullptr, "control=button|name=Hide|Category=Debug|msg=command_hide|caption=", 3};

const ScriptNamedProperty<EntityRef> kPlayerCtrlOfCharacter{"m_ePlayerCtrl:entity"};

struct FragmentFunctions : PlayerTutorialFragment::Functions<FragmentFunctions> {
  void GetPlayerTutorialTrigger(ScriptReply<EntityRef> out) { out = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); }
};
constexpr ScriptFunctionRef<&FragmentFunctions::GetPlayerTutorialTrigger> kGetPlayerTutorialTrigger{
    "GetPlayerTutorialTrigger():entity"};

struct FragmentRoot : PlayerTutorialFragment::Block<FragmentRoot> {
  SCRIPT_LOCAL(int32_t, iplayable);
  SCRIPT_LOCAL(ScriptText, sitems);
  SCRIPT_LOCAL(ScriptText, sname);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(ScriptText, stextslot);
  SCRIPT_LOCAL(EntityRef, echarroot);
  SCRIPT_LOCAL_NAMED(EntityRef, echarroot2, "echarroot");

  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  EntityRef Trigger() {
    EntityRef trigger;
    CallFor(trigger, kGetPlayerTutorialTrigger);
    return trigger;
  }
  void OnGetTextslotId(ScriptReply<int32_t> out) {
    out = Property(kAbilityUnlock) ? Property(kAbility) + kAbilityTextSlotOffset : Property(kTextIndex).Get();
  }
  void OnGetPlayable(ScriptReply<int32_t> out) {
    int32_t activator = -1;
    HANDLER_ASK(activator, Trigger(), kGetActivatorType);
    out = activator;
  }
  // A generic trigger: the activating hero, when it is registered and a
  // player controls it.
  void OnTrig() {
    iplayable = -1;
    HANDLER_ASK(iplayable, Self(), kGetPlayable);
    const ScriptList<EntityRef> heroes = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableCharacterList);
    if (iplayable < 0 || iplayable >= heroes.Size()) return;
    HANDLER_CALL_FOR(echarroot, characterlib::kGetPlayableCharacter, iplayable.Get());
    if (!echarroot.Get().Get() || !PropertyOf(echarroot.Get(), kPlayerCtrlOfCharacter).Get().Get()) return;
    HANDLER_SEND(Trigger(), kShow, echarroot.Get());
  }
  // The editor's buttons: the character the player manager knows for the activator.
  void AskCharacter() {
    iplayable = -1;
    HANDLER_ASK(iplayable, Self(), kGetPlayable);
    echarroot = EntityRef();
    HANDLER_ASK(echarroot, playerlib::PlayerManagerEntity(), playermanager::kGetPlayableCharacter, iplayable.Get());
  }
  void OnShowFromEditor() {
    HANDLER_DO(AskCharacter());
    HANDLER_SEND(Trigger(), kShow, echarroot.Get());
  }
  void OnHideFromEditor() {
    HANDLER_DO(AskCharacter());
    HANDLER_SEND(Trigger(), kHide, echarroot.Get());
  }
};

}  // namespace playertutorial

Script* RegisterPlayerTutorialFragmentScript(int moduleIndex) {
  using namespace playertutorial;
  return RegisterScriptModule<PlayerTutorialFragment>(
      ScriptModuleHeader("PlayerTutorialFragment", moduleIndex).Base("FragmentNode"),
      {
          RootBlock<FragmentRoot>(),
          On<&FragmentRoot::OnGetTextslotId>(kGetTextslotId),
          On<&FragmentRoot::OnGetPlayable>(kGetPlayable),
          On<&FragmentRoot::OnTrig>(kTrig),
          On<&FragmentRoot::OnShowFromEditor>(kShowFromEditor),
          On<&FragmentRoot::OnHideFromEditor>(kHideFromEditor),
          Function(kGetPlayerTutorialTrigger),
      });
}
