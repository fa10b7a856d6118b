// CharacterDef: the tuning of one character type (CHARACTER_TYPES): the
// fragments to instantiate, the combo setup, weapon models, heading speeds,
// health, the player-controller settings, the sound and effect definitions,
// AI links, attack distances and the default damage modifier. A definition
// registers itself in characterlib's definition list at the index of its
// type when play initialises it, unless it is a head definition (its type's
// name holds "_HEAD") or has no child node; in editor stop mode always.
#include "game/characters/characterdef_qrx.h"

#include <string>

#include "game/characters/characterlib_qrx.h"
#include "game/common/stublibraries.h"
#include "game/libraries/listlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/libraries/stringlib_qrx.h"

namespace characterdef {

using Def = CharacterDef;
// Holds one character type's settings as editable properties and answers model and damage
// questions about them. Initialisation puts the entity in CharacterLib's list under its type
// number and announces it to the speech controller; OnDeinitialize undoes both. Model requests are
// answered from the definition's own override collection if it has one, else from the level scene
// control. IsHeadCharacter ties the parts together: its cached answer decides whether
// OnInitializeLocal registers the entity and how OnFilterExposedProperties presents the properties
// in the editor.
const Def::Property<int32_t> kCharacterType{"m_icharactertype:integer", nullptr, "control=autodropdown|items=CHARACTER_TYPES|caption=Type|category=General Parameters", 3};
const Def::Property<int32_t> kFaction{"m_ifaction:integer", nullptr, "control=autodropdown|items=AIAGENTFACTION|caption=Faction|category=General Parameters", 3};
const Def::Property<EntityRef> kAIDef{"m_eAIDef:entity", nullptr, nullptr, 3};
const Def::Property<EntityRef> kModelFragment{"m_emodelfragment:entity", nullptr, "control=entityref|caption=Model Fragment|category=General Parameters", 3};
// Setting this changes two answers: OnGetOverrideModel asks this collection instead of the level,
// and OnGetHeadModel replies with null.
const Def::Property<EntityRef> kOverrideModelCollection{"m_eoverridemodelcollection:entity", nullptr, "control=entityref|caption=Override model coll|category=General Parameters", 3};
const Def::Property<EntityRef> kCharacterFragment{"m_echaracterfragment:entity", nullptr, "control=entityref|caption=Character root Fragment|category=General Parameters", 3};
const Def::Property<EntityRef> kComboSetup{"m_ecombosetup:entity", nullptr, "control=entityref|caption=Combo setup|category=General Parameters", 3};
const Def::Property<EntityRef> kModelCollBash1H{"m_emodelcollbash1h:entity", nullptr, "control=entityref|caption=Model coll bash 1H|category=General Parameters", 3};
const Def::Property<EntityRef> kModelCollBash2H{"m_emodelcollbash2h:entity", nullptr, "control=entityref|caption=Model coll bash 2H|category=General Parameters", 3};
const Def::Property<float> kMaxMoveHeadingSpeed{"m_nmaxmoveheadingspeed:number", nullptr, "control=string|caption=Max turn heading speed (rad/sec)|category=Heading and Facing", 3};
const Def::Property<float> kMaxFaceHeadingSpeed{"m_nmaxfaceheadingspeed:number", nullptr, "control=string|caption=Max turn face heading speed (rad/sec)|category=Heading and Facing", 3};
const Def::Property<float> kMaxHealth{"m_nmaxhealth:number", "100.000000", "control=string|caption=Max health|category=Health|subcategory=Main Health", 3};
const Def::Property<float> kRegenHitDelay{"m_nregenhitdelay:number", "0.000000", "control=string|caption=Regen hit delay(sec)|category=Health", 3};
const Def::Property<float> kHealthRegen{"m_nhealthregen:number", "0.000000", "control=string|caption=Health regen(health/s)|category=Health|subcategory=Main Health", 3};
const Def::Property<float> kLowHealthPoint{"m_nlowhealthpoint:number", "0.000000", "control=string|caption=low health point|category=Health|subcategory=Low/Critical Health (Finish Move)", 3};
const Def::Property<float> kHealthRegenLow{"m_nhealthregenlow:number", "15.000000", "control=string|caption=low Health regen(health/s)|category=Health|subcategory=Low/Critical Health (Finish Move)", 3};
const Def::Property<float> kCriticalHealth{"m_ncriticalhealth:number", "0.000000", "control=string|caption=Critical Health|category=Health|subcategory=Low/Critical Health (Finish Move)", 3};
// While this is -1, the default, OnFilterExposedProperties disables the other properties of the
// Player Controller category for a definition that is not a head.
const Def::Property<int32_t> kPlayableCharacter{"m_iplayablecharacter:integer", "-1", "control=autodropdown|items=PLAYABLE_CHARACTERS|caption=Register as playable|category=Player Controller", 3};
const Def::Property<float> kDistanceRemoveAttackTarget{"m_ndistanceremoveattacktarget:number", nullptr, "control=string|caption=Distance remove attack target|category=Player Controller", 3};
// The slider ends at 3.141593, so the angle is in radians; the default of 1.5 is about 86 degrees.
const Def::Property<float> kDodgeAngle{"m_ndodgeangle:number", "1.500000", "control=slider|min=0.0|max=3.141593|caption=Dodge angle|category=Player Controller", 3};
const Def::Property<bool> kDodgeReversed{"m_tdodgereversed:truth", "false", "control=truth|caption=Dodge reversed?|category=Player Controller", 3};
const Def::Property<EntityRef> kCharacterSoundDef{"m_echaractersounddef:entity", nullptr, "control=entityref|caption=Sound def|category=Sub defs", 3};
const Def::Property<EntityRef> kCharacterEffectDef{"m_echaractereffectdef:entity", nullptr, "control=entityref|caption=Effect def|category=Sub defs", 3};
const Def::Property<float> kWeaponPickupRange{"m_nweaponpickuprange:number", "1.000000", "control=slider|min = 0.1|max = 2.0|caption=WeaponPickUpRange|category=World Interaction", 3};
const Def::Property<float> kMagicParameter{"m_nmagicparameter:number", "0.000000", "control=string|category=The Magic Parameters (Contact DVN)", 3};
const Def::Property<EntityRef> kGlobalAIDef{"m_eglobalaidef:entity", nullptr, "control=entityref|caption=Global AI Def|category=AI", 3};
const Def::Property<float> kHeadAttackDistance{"m_nheadattackdistance:number", "0.060000", "control=slider|min=0.0|max=0.4|caption=Head attack Distance|category=General Parameters", 3};
const Def::Property<float> kBodyAttackDistance{"m_nbodyattackdistance:number", "0.250000", "control=slider|min=0.0|max=0.4|caption=Body attack Distance|category=General Parameters", 3};
// OnGetDefaultDamageModifier hands this out unchanged. The default of 1.0 is neutral if the
// receiver multiplies by it.
const Def::Property<float> kDamageModifier{"_ndamagemodifier:number", "1.000000", "control=string|caption=Damage modifier|category=Health", 1};
// Tells whether kIsHead holds a computed answer. Without it, a false in kIsHead could mean either
// "not a head" or "not looked up yet".
const Def::Property<bool> kIsHeadKnown{"_tisheadknown:truth", "false", nullptr, 1};
// Valid once kIsHeadKnown is true; read it through IsHeadCharacter, which fills it on the first
// call.
const Def::Property<bool> kIsHead{"tishead:truth", "false", nullptr, 1};

// The level scene control (SceneCtrlLib), a model collection, the speak control (SpeakLib).
constexpr ScriptMessage<EntityRef(int32_t)> kLevelOverrideModel{"command_get_override_model(iCharacterType:integer):entity"};
constexpr ScriptMessage<EntityRef(int32_t)> kLevelHeadModel{"command_get_head_model(iCharacterType:integer):entity"};
constexpr ScriptMessage<EntityRef()> kCollectionModel{"command_get_model:entity"};
constexpr ScriptMessage<bool(EntityRef)> kRegisterSpeak{"commmand_register_character_speak(eCharacterSpeak:entity):truth"};
constexpr ScriptMessage<bool(EntityRef)> kUnregisterSpeak{"commmand_unregister_character_speak(eCharacterSpeak:entity):truth"};

// Begins with a space because it is appended directly to the category text.
const char* const kHeadCategoryNote = " (Not used in head character)";

struct DefFunctions : Def::Functions<DefFunctions> {
  // Whether the type's name holds "_HEAD"; asked once per definition.
  void IsHeadCharacter(ScriptReply<bool> out) {
    // Later calls end here with the stored answer, so a change of m_icharactertype after the first
    // call does not alter it.
    if (Property(kIsHeadKnown)) {
      out = Property(kIsHead).Get();
      return;
    }
    Property(kIsHeadKnown) = true;
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueBuiltin, "CHARACTER_TYPES", Property(kCharacterType).Get());
    // The search is case-sensitive and matches at any position, so both "A_HEAD" and "A_HEAD_B"
    // count as heads while "A_Head" does not. A new type name containing this text therefore
    // changes how its definition registers.
    Property(kIsHead) = std::string(name.Get().CStr()).find("_HEAD") != std::string::npos;
    out = Property(kIsHead).Get();
  }
};
constexpr ScriptFunctionRef<&DefFunctions::IsHeadCharacter> kIsHeadCharacter{"IsHeadCharacter():truth"};
const ScriptLocalDecl kIsHeadCharacterLocals[] = {{"s", "truth"}};

struct Root : Def::Block<Root> {
  BlockVar<int32_t, LAYOUT_LOCAL> iFirst{*this, "i"};
  BlockVar<int32_t, LAYOUT_LOCAL> iSecond{*this, "i"};
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnGetDefaultDamageModifier(ScriptReply<float> out) { out = Property(kDamageModifier).Get(); }
  // The definition's own collection takes precedence over the level. Once a collection is set its
  // reply is final: a null from it does not lead on to the level scene control.
  void OnGetOverrideModel(ScriptReply<EntityRef> out) {
    // Gives the reply a defined value before either source is asked.
    out = EntityRef();
    if (Property(kOverrideModelCollection).Get().Get()) {
      HANDLER_ASK(out, Property(kOverrideModelCollection).Get(), kCollectionModel);
      return;
    }
    HANDLER_ASK(out, SceneCtrlLibLevelSceneCtrl(), kLevelOverrideModel, Property(kCharacterType).Get());
  }
  void OnGetHeadModel(ScriptReply<EntityRef> out) {
    out = EntityRef();
    // The level's head model is requested under the same condition as the level's override model,
    // so a definition with its own collection is not given a head that the level chose for another
    // body.
    if (Property(kOverrideModelCollection).Get().Get()) return;
    HANDLER_ASK(out, SceneCtrlLibLevelSceneCtrl(), kLevelHeadModel, Property(kCharacterType).Get());
  }
  // The character type serves as the list index, so the type must be set before this runs. The
  // play and stop mode handlers share this method, which keeps the index rule in one place.
  void Register() {
    HANDLER_CALL(listlib::kEntityListRegisterEntity,
                 PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDefList),
                 Property(kCharacterType).Get(), EntityRef(Self()));
  }
  void OnInitializeLocal() {
    bool head = false;
    HANDLER_CALL_FOR(head, kIsHeadCharacter);
    // Both tests apply to play only. A definition without a first logical child is left out of the
    // list even when its type is not a head.
    if (head || !PropertyOf(Self(), kFirstLogicalChildProperty).Get().Get()) return;
    Register();
  }
  // Makes no call to IsHeadCharacter, so heads and childless definitions are listed here too, and
  // the cached head answer stays as it was.
  void OnStopModeInitialize() { Register(); }
  // The speech controller's answers (registered, was registered) are not used.
  void OnInitializeExternal() {
    bool registered = false;
    HANDLER_ASK(registered, SpeakLibSpeakCtrl(), kRegisterSpeak, EntityRef(Self()));
  }
  // Removal goes by entity and not by index, so it does not depend on the type still being the one
  // used at registration. It also runs for definitions that OnInitializeLocal skipped.
  void OnDeinitialize() {
    HANDLER_CALL(listlib::kEntityListUnregisterEntity,
                 PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterDefList), EntityRef(Self()));
    bool was = false;
    HANDLER_ASK(was, SpeakLibSpeakCtrl(), kUnregisterSpeak, EntityRef(Self()));
  }
  // Withdraws from the speech controller alone; the entry in the definition list stays until
  // OnDeinitialize. When both events reach a definition, the controller is asked twice.
  void OnPlayModeEnd() {
    bool was = false;
    HANDLER_ASK(was, SpeakLibSpeakCtrl(), kUnregisterSpeak, EntityRef(Self()));
  }
  void OnScriptDestruct() {}
  // Editor only: the definition is named after its type; a head
  // definition's properties outside its own categories are read-only.
  void OnFilterExposedProperties(ScriptList<ScriptPropertyInstance> p) {
    ScriptFunctionLocal<ScriptText> typeName;
    HANDLER_CALL_FOR(typeName, kGetEnumMemberNameFromValueBuiltin, "CHARACTER_TYPES", Property(kCharacterType).Get());
    PropertyOf(Self(), kAutoNameProperty) = typeName.Get();
    // Comes after the name has been stored in the auto-name property, so the library function runs
    // with the new name in place.
    HANDLER_CALL(stringlib::kAutoNameHack, EntityRef(Self()));
    bool head = false;
    HANDLER_CALL_FOR(head, kIsHeadCharacter);
    for (int32_t k = 0; k < p.Size(); ++k) {
      const ScriptPropertyInstance instance = p[k];
      const ScriptText category = instance.category();
      if (head) {
        // Properties with no category count as the head's own and stay editable, as do the General
        // Parameters.
        const bool own = category == "General Parameters" || category.IsEmpty();
        // Written in both cases, so an own property is also set back to editable if it arrived
        // read-only.
        instance.readonly() = !own;
        // For example, "Health" becomes "Health (Not used in head character)".
        if (!own) instance.category() = ScriptText((std::string(category.CStr()) + kHeadCategoryNote).c_str());
        // Heads skip the enable rules below, so their properties keep the enabled state they came
        // with.
        continue;
      }
      const ScriptText name = instance.propertyname();
      // The playable property itself is exempt; if it were disabled too, the user could not move
      // it off -1 to bring the rest of the category back.
      if (category == "Player Controller" && Property(kPlayableCharacter) == -1 && !(name == "m_iplayablecharacter")) {
        instance.enabled() = false;
      }
      // For properties without a category, projectlib decides by name whether they are shown as
      // enabled. The one named "enabled" is switched off whatever that answer is.
      if (category.IsEmpty()) {
        bool exposed = false;
        HANDLER_CALL_FOR(exposed, projectlib::kEnginePropertyExposed, name);
        instance.enabled() = exposed && !(name == "enabled");
      }
    }
  }
};

}  // namespace characterdef

Script* RegisterCharacterDefScript(int moduleIndex) {
  using namespace characterdef;
  // A handler method has no effect until it is paired with its message here. IsHeadCharacter is
  // registered as private, so it is meant for calls from within this module.
  return RegisterScriptModule<CharacterDef>(ScriptModuleHeader("CharacterDef", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnGetDefaultDamageModifier>(kGetDefaultDamageModifier),
      On<&Root::OnGetOverrideModel>(kGetOverrideModel),
      On<&Root::OnGetHeadModel>(kGetHeadModel),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
      On<&Root::OnInitializeExternal>(kInitializeExternalMessage),
      On<&Root::OnDeinitialize>(kDeinitializeMessage),
      On<&Root::OnPlayModeEnd>(kPlayModeEndMessage),
      On<&Root::OnStopModeInitialize>(kStopModeInitializeMessage),
      On<&Root::OnScriptDestruct>(kScriptDestructMessage),
      On<&Root::OnFilterExposedProperties>(kFilterExposedPropertiesMessage),
      Function(kIsHeadCharacter, kIsHeadCharacterLocals, kAccessPrivate),
  });
}
