// PlayerTutorialFragment: where a hero learns something. Its first child is
// the PlayerTutorialTrigger volume; a generic trigger (command_trig) or the
// editor's Show and Hide buttons make the trigger show or hide the tutorial
// for the activating hero. The row its text takes is the text index, or the
// ability plus 50 for an ability unlock.
//
// In the editor the fragment names itself after its ability or text row,
// tells the matching combo string in which scene its ability is found, and
// for the tutorial texts' developer shows the text on a panel above itself.
#include <cmath>
#include <string>

#include "game/characters/charactercombo_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/common/debugtext.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gameflow/playertutorial_qrx.h"
#include "game/libraries/stringlib_qrx.h"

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

// --- Editor only.
// The scene's loaded load block; a SceneScope carries the scene id, which
// the combo string of the ability keeps as where it is found.
const ScriptNamedProperty<EntityRef> kLoadedLoadBlock{"loadedLoadBlock:entity"};
const ScriptNamedProperty<ScriptText> kNodeScript{"script:string"};
const ScriptNamedProperty<int32_t> kSceneId{"m_iSceneId:integer"};
const ScriptNamedProperty<int32_t> kComboFoundIn{"m_ifoundin:integer"};
// The preview: a sprite panel with the text box of the tutorial text and a
// label box; the text slot's resource.
const ScriptNamedProperty<ScriptText> kTextureProperty{"texture:string"};
const ScriptNamedProperty<float> kOpacityProperty{"opacity:number"};
const ScriptNamedProperty<Vector> kSpriteSize3DProperty{"spriteSize3D:vector"};
const ScriptNamedProperty<EntityRef> kTextSlotProperty{"textSlot:entity"};
const ScriptNamedProperty<bool> kUseSlotIndexProperty{"useSlotIndex:truth"};
const ScriptNamedProperty<int32_t> kTextSlotIndexProperty{"textSlotIndex:integer"};
const ScriptNamedProperty<ScriptText> kTextProperty{"text:string"};
const ScriptNamedProperty<ScriptText> kTextResProperty{"textRes:string"};
// Only this configured "user" sees the preview.
const char* const kPreviewUser = "tutorialtexts";
const char* const kPreviewTexture = "/Textures/Grids/white_plain.bmp";
const float kPreviewOpacity = 0.3f;
const float kPreviewSize = 3.0f;
const float kPreviewHeight = 0.001f;
// The panel lies flat: a quarter turn about the fragment's x axis.
const Quat kPreviewTurn(-std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f));

struct FragmentFunctions : PlayerTutorialFragment::Functions<FragmentFunctions> {
  void GetPlayerTutorialTrigger(ScriptReply<EntityRef> out) { out = PropertyOf(Self(), kFirstLogicalChildProperty).Get(); }
  void GetTextSlotBaseName(ScriptReply<ScriptText> out, EntityRef eTextSlot);
  void FindComboString(ScriptReply<EntityRef> out, EntityRef e);
  void StopmodeUpdateAbilityLocation();
};
using FF = FragmentFunctions;
constexpr ScriptFunctionRef<&FF::GetPlayerTutorialTrigger> kGetPlayerTutorialTrigger{"GetPlayerTutorialTrigger():entity"};
constexpr ScriptFunctionRef<&FF::GetTextSlotBaseName> kGetTextSlotBaseName{"GetTextSlotBaseName(eTextSlot:entity):string"};
constexpr ScriptFunctionRef<&FF::FindComboString> kFindComboString{"FindComboString(e:entity):entity"};
constexpr ScriptFunctionRef<&FF::StopmodeUpdateAbilityLocation> kStopmodeUpdateAbilityLocation{
    "StopmodeUpdateAbilityLocation"};

// The slot's text file name: after the last slash, before the first underscore.
void FF::GetTextSlotBaseName(ScriptReply<ScriptText> out, EntityRef eTextSlot) {
  ScriptFunctionLocal<ScriptText> path;
  ScriptFunctionLocal<ScriptText> name;
  if (eTextSlot.Get()) path = PropertyOf(eTextSlot, kTextResProperty).Get();
  HANDLER_CALL_FOR(name, stringlib::kDebugStripToLastSlash, path.Get());
  HANDLER_CALL_FOR(path, stringlib::kDebugStripFromUnderscore, name.Get());
  out = path.Get();
}

// The combo string of this fragment's hero and ability: e or the first below
// it, depth first in child order.
void FF::FindComboString(ScriptReply<EntityRef> out, EntityRef e) {
  out = EntityRef();
  if (!e.Get()) return;
  if (PropertyOf(e, kNodeScript).Get() == "CharacterComboString") {
    int32_t playable = -1;
    HANDLER_ASK(playable, Self(), kGetPlayable);
    bool matches = false;
    HANDLER_ASK(matches, e, charactercombo::kDebugMatchAbility, playable, Property(kAbility).Get());
    if (matches) {
      out = e;
      return;
    }
  }
  for (EntityRef child = PropertyOf(e, kFirstLogicalChildProperty).Get(); child.Get();
       child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    EntityRef found;
    HANDLER_CALL_FOR(found, kFindComboString, child);
    if (found.Get()) {
      out = found;
      return;
    }
  }
}

void FF::StopmodeUpdateAbilityLocation() {
  const EntityRef scene = BuiltinValueOf(kSceneValue);
  if (!scene.Get()) return;
  EntityRef setups;
  HANDLER_ASK(setups, scene, kFindNodeMessage, "ComboSetups");
  EntityRef combo;
  HANDLER_CALL_FOR(combo, kFindComboString, setups);
  const EntityRef block = PropertyOf(scene, kLoadedLoadBlock).Get();
  if (!combo.Get() || !block.Get() || !(PropertyOf(block, kNodeScript).Get() == "SceneScope")) return;
  const int32_t sceneId = PropertyOf(block, kSceneId);
  if (PropertyOf(combo, kComboFoundIn).Get() != sceneId) PropertyOf(combo, kComboFoundIn) = sceneId;
}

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
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p);
  void OnStopModeUpdate();
  void BuildPreview();
};

// Named after its ability or its text row; the ability dropdown follows the
// hero and shows only for an ability unlock, the text row only without one.
void FragmentRoot::OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
  iplayable = -1;
  HANDLER_ASK(iplayable, Self(), kGetPlayable);
  sitems = iplayable == 1 ? "ABILITIES_BRN" : "ABILITIES_KRV";
  const bool ability = Property(kAbilityUnlock);
  if (ability) {
    HANDLER_CALL_FOR(sname, kGetEnumMemberNameFromValueBuiltin, sitems.Get(), Property(kAbility).Get());
    sname = ScriptText(FormatDebugText("%s", g_stringType, sname.Get().CStr()).c_str());
  } else {
    sname = ScriptText(FormatDebugText("Tutorial:%i", g_integerType, Property(kTextIndex).Get()).c_str());
  }
  PropertyOf(Self(), kNameProperty) = sname.Get();
  if (ability) HANDLER_CALL(kStopmodeUpdateAbilityLocation);
  for (i = 0; i < p.Size(); ++i) {
    const ScriptPropertyInstance instance = p[i];
    const ScriptText property = instance.propertyname();
    if (property == "m_iability") {
      instance.enabled() = ability;
      instance.items() = sitems.Get();
    }
    if (property == "m_itextindex") instance.enabled() = !ability;
  }
}

// The preview panel, for the configured user only: made once, then kept
// just above the fragment with the text row and a label of where it comes from.
void FragmentRoot::OnStopModeUpdate() {
  HANDLER_CALL_FOR(sname, kGetConfigStringBuiltin, "user");
  if (!(sname.Get() == kPreviewUser)) return;
  iplayable = -1;
  HANDLER_ASK(iplayable, Self(), kGetPlayable);
  stextslot = iplayable == 1 ? "TutorialTextSlotBRN" : "TutorialTextSlotKRV";
  if (!Property(kPreviewSprite).Get().Get()) HANDLER_DO(BuildPreview());
  const EntityRef sprite = Property(kPreviewSprite);
  if (!sprite.Get()) return;
  Vector above;
  HANDLER_ASK(above, Self(), kConvertToWorldSpaceMessage, Vector(0.0f, kPreviewHeight, 0.0f));
  PropertyOf(sprite, kWorldPosProperty) = above;
  PropertyOf(sprite, kWorldOrientProperty) = PropertyOf(Self(), kWorldOrientProperty).Get() * kPreviewTurn;
  i = 0;
  HANDLER_ASK(i, Self(), kGetTextslotId);
  if (Property(kPreviewText).Get().Get()) PropertyOf(Property(kPreviewText).Get(), kTextSlotIndexProperty) = i.Get();
  EntityRef slot;
  HANDLER_ASK(slot, BuiltinValueOf(kSceneValue), kFindNodeMessage, stextslot.Get());
  HANDLER_CALL_FOR(stextslot, kGetTextSlotBaseName, slot);
  const std::string label = FormatDebugText("%s (%s, row %i)", g_stringType, PropertyOf(Self(), kNameProperty).Get().CStr(),
                                            g_stringType, stextslot.Get().CStr(), g_integerType, i.Get());
  if (Property(kPreviewLabel).Get().Get()) PropertyOf(Property(kPreviewLabel).Get(), kTextProperty) = ScriptText(label.c_str());
}

void FragmentRoot::BuildPreview() {
  EntityRef slot;
  HANDLER_ASK(slot, BuiltinValueOf(kSceneValue), kFindNodeMessage, stextslot.Get());
  EntityRef made;
  HANDLER_CALL_FOR(made, kCreateNodeBuiltin, "Sprite", EntityRef(Self()));
  if (!made.Get()) return;
  Property(kPreviewSprite) = made;
  PropertyOf(made, kTextureProperty) = ScriptText(kPreviewTexture);
  PropertyOf(made, kOpacityProperty) = kPreviewOpacity;
  PropertyOf(made, kSpriteSize3DProperty) = Vector(kPreviewSize, kPreviewSize, 1.0f);
  made = EntityRef();
  HANDLER_CALL_FOR(made, kCreateNodeBuiltin, "TextBox", Property(kPreviewSprite).Get());
  Property(kPreviewText) = made;
  if (made.Get()) {
    PropertyOf(made, kTextSlotProperty) = slot;
    PropertyOf(made, kUseSlotIndexProperty) = true;
  }
  made = EntityRef();
  HANDLER_CALL_FOR(made, kCreateNodeBuiltin, "TextBox", Property(kPreviewSprite).Get());
  Property(kPreviewLabel) = made;
}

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
          Function(kGetTextSlotBaseName),
          Function(kFindComboString),
          On<&FragmentRoot::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
          On<&FragmentRoot::OnStopModeUpdate>(kStopModeUpdateMessage),
          Function(kStopmodeUpdateAbilityLocation),
      });
}
