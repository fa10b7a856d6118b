// ProjectLib: the project-wide library: the enumerations the whole game
// shares, the project-wide state (ability table, scene list, game mode,
// material-sheet table, temporary folder) and its 56 shared functions. The
// functions reach the input, menu, game-state, player and scene-control
// libraries through the entities those libraries hold at fixed cells.
#include "game/libraries/projectlib_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"

#include <cstring>

#include "game/common/stublibraries.h"
#include "game/devtools/tempredirect_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/libraries/listlib_qrx.h"
#include "kernel/scenegraph/bodyservices.h"
#include "kernel/scenegraph/collisionservices.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/task.h"
#include "libs/toolbox/logsink.h"

namespace projectlib {

// One flags value shared by the property records below; each passes it as its last argument.
const int kProjectLibFlags = 3;
using Colour = ProjectLib::Property<Vector>;
using Count = ProjectLib::Property<int32_t>;
using Holder = ProjectLib::Property<EntityRef>;

// Properties in declaration order (the header lists them with their roles).
// Where the property's name is known it is registered by name, else by its
// id (a nameless record). A property whose role is not known takes an
// integer cell.
const Colour kAnnotationRed{ScriptPropertyId{0x045F3DADu}, "1.000000 0.000000 0.000000", "", kProjectLibFlags};
// Defaults are given as text, here three components in the order red, green, blue. Yellow below is
// therefore 1 1 0, red and green together.
const Colour kAnnotationGreen{ScriptPropertyId{0x07F62ED7u}, "0.000000 1.000000 0.000000", "", kProjectLibFlags};
const Colour kAnnotationYellow{ScriptPropertyId{0x60A44E05u}, "1.000000 1.000000 0.000000", "", kProjectLibFlags};
const Colour kAnnotationBlue{ScriptPropertyId{0x44A9537Eu}, "0.000000 0.000000 1.000000", "", kProjectLibFlags};
const Colour kAnnotationMagenta{ScriptPropertyId{0x9C838A02u}, "1.000000 0.000000 1.000000", "", kProjectLibFlags};
const Colour kAnnotationCyan{ScriptPropertyId{0xC4017BAEu}, "0.000000 1.000000 1.000000", "", kProjectLibFlags};
const Colour kAnnotationWhite{ScriptPropertyId{0x79CE4BBFu}, "1.000000 1.000000 1.000000", "", kProjectLibFlags};
const Colour kAnnotationBlack{ScriptPropertyId{0x8EF91879u}, "0.000000 0.000000 0.000000", "", kProjectLibFlags};
// Registered by name and type in one string. The null in the next argument means that the record
// has no default text.
const Holder kLockpickCtrl{"g_eLockpickCtrl:entity", nullptr, "", kProjectLibFlags};
const Holder kUnderboss{"g_eUnderboss:entity", nullptr, "", kProjectLibFlags};
// 28 is one past the largest CHARACTER_TYPES value, 27. Some numbers in between have no name, so
// this is a bound for indexing by type and not the number of names.
const Count kCharacterTypeCount{ScriptPropertyId{0x311AAB91u}, "28", "", kProjectLibFlags};
const Count kProperty11{ScriptPropertyId{0xC7587A55u}, "2", "", kProjectLibFlags};
// Outer index: the playable character, 0 for Korvane and 1 for Brannock. Inner index: the order in
// which RegisterAbility first saw each ability. There is no default, so the table is empty until
// the first registration.
const ProjectLib::Property<ScriptList<ScriptList<Ability>>> kAbilityListList{"g_eAbilityListList:list(list(ABILITY))",
                                                                              nullptr, "", kProjectLibFlags};
const Count kProperty13{ScriptPropertyId{0xF7C2C52Bu}, nullptr, "", kProjectLibFlags};
const Holder kLockpickCamera{"g_eLockpickCamera:entity", nullptr, "", kProjectLibFlags};
const Holder kNightVision{ScriptPropertyId{0xAC98E7FBu}, nullptr, "", kProjectLibFlags};
const Count kProperty16{ScriptPropertyId{0xA2DD0728u}, "5", "", kProjectLibFlags};
// The scene scopes that GetScene searches by their m_iSceneId.
const ProjectLib::Property<ScriptList<EntityRef>> kSceneList{ScriptPropertyId{0x515A8B4Du}, nullptr, "",
                                                              kProjectLibFlags};
// 100 is one past the highest SCRIPT_UPDATE_BUCKETS value, 99.
const Count kScriptUpdateBucketCount{ScriptPropertyId{0xB5675F21u}, "100", "", kProjectLibFlags};
// The ACHIEVEMENTS values run from 0 to 11 without a gap, hence 12. A new achievement needs this
// default raised as well.
const Count kNumAchievements{"g_iNumAchievements:integer", "12", "", kProjectLibFlags};
const Holder kAchievementCtrl{"g_eAchievementCtrl:entity", nullptr, "", kProjectLibFlags};
const Count kProperty21{ScriptPropertyId{0x1C307E3Au}, "5", "", kProjectLibFlags};
// The default 0 is GAME_MODE___NONE. The attribute text ties the editor's dropdown to the
// GAME_MODES enumeration registered at the end, so that name must stay the same in both places.
const Count kGameMode{"g_iGameMode:integer", "0", "control=autodropdown|items=GAME_MODES|caption=Game mode",
                      kProjectLibFlags};
// Consulted by GetGameMode only while g_iGameMode is 0.
const Count kOverrideGameMode{"g_iOverrideGameMode:integer", nullptr, "", kProjectLibFlags};
// The SAVE_GAME_TYPE values are 0 to 3, the numbers that GetSaveGameType answers.
const Count kSaveGameTypeCount{ScriptPropertyId{0xC45471C8u}, "4", "", kProjectLibFlags};
// Latch for StopModeInitialize: once true, later calls return without walking the scene.
const ProjectLib::Property<bool> kStopModeDone{ScriptPropertyId{0x9E0511CBu}, "false", "", kProjectLibFlags};
// Indexed directly by sheet id. An empty entity in a cell means that no sheet is registered under
// that id.
const ProjectLib::Property<ScriptList<EntityRef>> kMaterialSheets{ScriptPropertyId{0xBB812D1Du}, nullptr, "",
                                                                   kProjectLibFlags};
// Remembers the folder that TempFolder made, so that later calls find it without a search. Empty
// until the first call.
const Holder kTempFolderNode{ScriptPropertyId{0x4F1E7F51u}, nullptr, "", kProjectLibFlags};

// The named properties are the ids the table gives.
static_assert(ScriptSignatureId("g_eLockpickCtrl") == 0x9CBC9DD1u, "property 8");
// The assert hashes a second copy of the name, not the string in the definition above. A renamed
// property has to be changed in both places.
static_assert(ScriptSignatureId("g_eUnderboss") == 0x60E2C370u, "property 9");
static_assert(ScriptSignatureId("g_eAbilityListList") == 0x2B1A80EAu, "property 12");
static_assert(ScriptSignatureId("g_eLockpickCamera") == 0x67E5C65Eu, "property 14");
static_assert(ScriptSignatureId("g_iNumAchievements") == 0x542156E6u, "property 19");
static_assert(ScriptSignatureId("g_eAchievementCtrl") == 0xC4EED779u, "property 20");
static_assert(ScriptSignatureId("g_iGameMode") == 0x21E1941Au, "property 22");
static_assert(ScriptSignatureId("g_iOverrideGameMode") == 0x61B842FAu, "property 23");

// --- What the functions reach of other libraries and of the engine.

// The libraries not written yet are reached through game/common/stublibraries.h;
// InputLib's members by name.
const int kInputLibIndex = 14;

// Also the starting value of the local device variables, so a player without an answer counts as
// having no device.
const int kMetaDeviceNone = -1;
const int kMetaDeviceKeyboard = 2;
// These four numbers repeat GAME_MODES in the registration table below; the two lists have to stay
// in agreement.
const int kGameModeKorvane = 1;
const int kGameModeBrannock = 2;
const int kGameModeCoop = 3;
const int kGameModeMainMenu = 4;
// The bound of the loop that blanks unused parameters in SetTextBoxToAbilityButtons.
const int kParameterSlots = 20;  // text-box parameters 0 to 19

// The template argument is the C++ shape of the message and the text its script signature.
// Parameter and result types have to agree between the two.
constexpr ScriptMessage<int32_t(int32_t)> kGetMetaDeviceForPlayer{
    "command_get_meta_device_for_player(iPlayer:integer):integer"};
// Asks whether a button is down. The chord tests use it for buttons that must be held, for those
// that must be free, and for the key of a hold test.
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsDeviceButtonDown{
    "command_is_device_button_down(iMetaDevice:integer,iDeviceButtonId:integer):truth"};
// Has the same shape as the message above, so only the name separates a tap from a hold.
constexpr ScriptMessage<bool(int32_t, int32_t)> kIsDeviceButtonPressed{
    "command_is_device_button_pressed(iMetaDevice:integer,iDeviceButtonId:integer):truth"};
// Turns a logical button into the button id of one device. Callers add 1 to the answer to get the
// text slot index.
constexpr ScriptMessage<int32_t(int32_t, int32_t)> kGetDeviceButtonId{
    "command_get_device_button_id(iMetaDevice:integer,iLogicButton:integer):integer"};
constexpr ScriptMessage<int32_t(int32_t)> kGetActiveGamepadId{"command_get_active_gamepad_id(iPlayer:integer):integer"};
// The misspelling is part of the message name and has to stay as long as the receiver spells it
// so.
constexpr ScriptMessage<bool(int32_t)> kIsGamepadAllreadyMapped{
    "command_is_gamepad_allready_mapped(iControllerId:integer):truth"};
using gamestatectrl::kGetKeyboardOnly;
// A negative answer is possible; SetTextBoxToAbilityButtons then takes player 0.
constexpr ScriptMessage<int32_t()> kGetPlayerId{"command_get_player_id:integer"};
constexpr ScriptMessage<bool()> kIsActivatingScene{"command_is_activating_scene:truth"};
constexpr ScriptMessage<bool(ScriptText)> kIsOfType{"IsOfType(string):truth"};
// TextBox.
constexpr ScriptMessage<void(EntityRef, int32_t, int32_t)> kSetParameterFromTextSlotIndex{
    "SetParameterFromTextSlotIndex(entity,integer,integer)"};
// Sending an empty string with this message is how the functions below blank a parameter.
constexpr ScriptMessage<void(int32_t, ScriptText)> kSetParameterFromString{"SetParameterFromString(integer,string)"};
// The platform node.
constexpr ScriptMessage<bool(int32_t)> kIsUserSignedIn{"IsUserSignedIn(controller:integer):truth"};
constexpr ScriptMessage<ScriptText(int32_t)> kGetControllerName{"GetControllerName(controller:integer):string"};
// The controller comes last, after id and value. UpdatePresenceContext below takes no value, so
// its controller is the second argument.
constexpr ScriptMessage<bool(int32_t, int32_t, int32_t)> kSetPresenceContext{
    "SetPresenceContext(contextId:integer,contextValue:integer,controller:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t, int32_t)> kSetPresenceProperty{
    "SetPresenceProperty(propertyId:integer,propertyValue:integer,controller:integer):truth"};
constexpr ScriptMessage<bool(int32_t, int32_t)> kUpdatePresenceContext{
    "UpdatePresenceContext(contextId:integer,controller:integer):truth"};
// The walks' messages.
constexpr ScriptMessage<void()> kStopModeInitializeMessage{"stop_mode_initialize"};

// The scene id that the scene scopes of the scene list and the load blocks carry.
const ScriptNamedProperty<int32_t> kSceneId{"m_iSceneId:integer"};
// Together with nextLogicalSibling this forms the child list that every recursive walk below
// follows. An empty entity ends the list.
const ScriptNamedProperty<EntityRef> kFirstChild{"firstLogicalChild:entity"};
const ScriptNamedProperty<EntityRef> kNextSibling{"nextLogicalSibling:entity"};
const ScriptNamedProperty<ScriptText> kNodeName{"name:string"};
const ScriptNamedProperty<ScriptText> kNodeScript{"script:string"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
// Read by TextScaleToFit as the width of the text at its current scale.
const ScriptNamedProperty<int32_t> kStringWidth{"stringWidth:integer"};
const ScriptNamedProperty<Vector> kTextScaling{"textScaling:vector"};
const ScriptNamedProperty<EntityRef> kLoadedLoadBlock{"loadedLoadBlock:entity"};
const ScriptNamedProperty<int32_t> kPivotId{"pivotID:integer"};
const ScriptNamedProperty<int32_t> kMovementType{"movementType:integer"};
// Entity-typed properties of a particular entity type: written by id.
const uint32_t kTextSlotPropertyId = ScriptSignatureId("textSlot");
// Written through NamedPropertyRef with this id, after the node has been asked whether it has the
// property.
const uint32_t kViewportCameraPropertyId = ScriptSignatureId("viewportCamera");
const uint32_t kPhysicsPropertyId = ScriptSignatureId("Physics");

// The debug chords. Four device buttons form the debug set (the shoulder
// buttons and triggers of a pad); the simple pair is the two shoulder
// buttons. The waypoint test holds the first two face buttons of its own
// set and keeps the other two free.
const int32_t kChordLeftShoulder = 4;
// Device button ids, not logical buttons: they go straight into the button messages, with no
// translation through GetDeviceButtonId.
const int32_t kChordRightShoulder = 5;
const int32_t kChordLeftTrigger = 6;
const int32_t kChordRightTrigger = 7;
// Describes a chord as buttons that must be down and buttons that must be up; the key itself is
// passed separately. The free set keeps chords apart when one chord's held buttons are part of
// another's.
struct ProjectChord {
  // Only the first heldCount entries count. The zero that fills the rest must not be read, because
  // 0 is itself a button id.
  int32_t held[3];
  int heldCount;
  // Filled up with zeros like held, with freeCount giving the valid part.
  int32_t free[2];
  int freeCount;
  bool waypoint;  // keyboard or no device: no chord
};
// Both triggers must be up. That excludes the advanced and special chords on the same device,
// since each of those needs the left trigger down.
const ProjectChord kSimpleChord = {{kChordLeftShoulder, kChordRightShoulder, 0}, 2,
                                   {kChordLeftTrigger, kChordRightTrigger}, 2, false};
// The left trigger joins the two shoulders and the right trigger must be up. Its difference from
// the special chord is that the right shoulder is down and the right trigger is not.
const ProjectChord kAdvancedChord = {{kChordLeftShoulder, kChordRightShoulder, kChordLeftTrigger}, 3,
                                     {kChordRightTrigger, 0}, 1, false};
// The left shoulder with both triggers, while the right shoulder stays free.
const ProjectChord kSpecialChord = {{kChordLeftShoulder, kChordLeftTrigger, kChordRightTrigger}, 3,
                                    {kChordRightShoulder, 0}, 1, false};
// Buttons 0 and 1 held, 2 and 3 free. The true at the end turns on the device test in
// ProjectChordForPlayers.
const ProjectChord kWaypointChord = {{0, 1, 0}, 2, {2, 3}, 2, true};
// The keys of the named tests (device buttons); keys of one chord kind differ.
const int32_t kKeyMoveToggle = 0;
// One number can serve several tests as long as their chords differ: 1 is ability unlock with the
// simple chord, the soak toggle with the advanced one and an achievement with the special one.
const int32_t kKeyAbilityUnlock = 1;
const int32_t kKeyUberDamage = 2;
const int32_t kKeyInfoToggle = 3;
const int32_t kKeyLocalizationTool = 8;
const int32_t kKeyTextResFinder = 9;
// From here to the teleport keys the numbers go with the advanced chord, so they may repeat those
// of the simple chord above.
const int32_t kKeyLevelComplete = 0;
const int32_t kKeySoakToggle = 1;
const int32_t kKeyTeleportPlayer = 2;
const int32_t kKeyTeleportPartner = 3;
// The last three keys go with the special chord.
const int32_t kKeyToggleHud = 0;
const int32_t kKeyEarnAchievement = 1;
const int32_t kKeyJumpToPhase = 2;

// Looks the input control up on InputLib's entity at each call instead of keeping it, so a
// replaced control is picked up. The answer can be empty, which the text slot functions test for.
EntityRef InputCtrl() {
  return PropertyRef<EntityRef>(InputLib::GetLibraryEntity(), inputlib::kInputCtrl.GetModule(), inputlib::kInputCtrl.GetIndex())
      .Get();
}
// Slot 0 holds the menu texts. Slots 1 and 2, used further down, are those for pads and the
// keyboard.
EntityRef MenuTextSlot() { return MenuLibTextSlot(0); }

// One chord test for one player's meta device. Leaves *held false when a
// button test left a transfer pending (the caller checks Abandoned).
bool ProjectChordHolds(const ProjectFunctions& f, EntityRef input, int32_t meta, const ProjectChord& chord,
                       int32_t key, bool pressed) {
  // Stops at the first button that is up. Abandoned is tested before the answer, because after a
  // pending transfer down still holds its starting value and says nothing about the button.
  for (int i = 0; i < chord.heldCount; ++i) {
    bool down = false;
    f.Ask(down, input, kIsDeviceButtonDown, meta, chord.held[i]);
    if (f.Abandoned() || !down) return false;
  }
  // The same test turned round: one of these buttons being down breaks the chord.
  for (int i = 0; i < chord.freeCount; ++i) {
    bool down = false;
    f.Ask(down, input, kIsDeviceButtonDown, meta, chord.free[i]);
    if (f.Abandoned() || down) return false;
  }
  // Asked last, when the rest of the chord already holds. pressed picks the tap message; otherwise
  // it is enough that the key is down.
  bool keyTest = false;
  if (pressed) {
    f.Ask(keyTest, input, kIsDeviceButtonPressed, meta, key);
  } else {
    f.Ask(keyTest, input, kIsDeviceButtonDown, meta, key);
  }
  // The key's own message may have left a transfer pending too, so that is ruled out before the
  // answer counts.
  return !f.Abandoned() && keyTest;
}

// Player 0 first, then player 1. Returns false with *left set when a
// message left a transfer pending.
bool ProjectChordForPlayers(const ProjectFunctions& f, const ProjectChord& chord, int32_t key, bool pressed,
                            bool* left) {
  *left = false;
  // Fetched once, so both players are tested against the same input control.
  const EntityRef input = InputCtrl();
  for (int32_t player = 0; player < 2; ++player) {
    int32_t meta = kMetaDeviceNone;
    f.Ask(meta, input, kGetMetaDeviceForPlayer, player);
    // Without this test a pending transfer would look like a player who has no device.
    if (f.Abandoned()) {
      *left = true;
      return false;
    }
    // The waypoint chord needs a pad. If player 0 has none, the whole test ends with false and
    // player 1 is not asked; if player 1 has none, the loop simply runs out.
    if (chord.waypoint && (meta == kMetaDeviceNone || meta == kMetaDeviceKeyboard)) {
      if (player == 0) return false;
      continue;
    }
    const bool holds = ProjectChordHolds(f, input, meta, chord, key, pressed);
    // ProjectChordHolds answers false both for a broken chord and for a pending transfer. This
    // test separates the two before player 1 is tried.
    if (f.Abandoned()) {
      *left = true;
      return false;
    }
    // One player holding the chord is enough, so player 1 is not asked when player 0 holds it.
    if (holds) return true;
  }
  return false;
}

// Compares type names from the entity's own type up through its parents, so a type derived from
// typeName matches as well. A null entity has no type to start from and gives false.
bool ProjectEntityIs(Entity* entity, const char* typeName) {
  for (const EntityType* type = entity ? entity->GetType() : nullptr; type; type = type->GetParent()) {
    if (std::strcmp(type->GetName().CStr(), typeName) == 0) return true;
  }
  return false;
}

// --- Abilities.

void ProjectFunctions::RegisterAbility(int32_t iPlayable, int32_t iAbility, EntityRef eAbilityNode,
                                       int32_t iEffectTextSlotIndex, ScriptList<int32_t> eLogicButtonList,
                                       int32_t iFoundIn) {
  // The table is never written back to the property, so the function depends on these list handles
  // referring to the stored lists and not to copies.
  const ScriptList<ScriptList<Ability>> table = Property(kAbilityListList);
  // The first registration makes one inner list for each of the two playable characters.
  if (table.Size() == 0) table.Resize(2);
  // PLAYABLE_CHARACTER___BOTH is 2 and NONE is -1, so both end here: the ability is logged and
  // dropped, not registered for two characters.
  if (iPlayable < 0 || iPlayable >= table.Size()) {
    FormLogLine("ProjectLib: ability %d of playable character %d is not registered: no such character\n", iAbility,
                iPlayable);
    return;
  }
  const ScriptList<Ability> abilities = table[iPlayable];
  // An ability that is already known gains at most another node. Its buttons, effect text and
  // iFoundIn stay as the first registration set them, and the values of this call are ignored.
  for (int32_t i = 0; i < abilities.Size(); ++i) {
    const Ability ability = abilities[i];
    if (ability.iAbility() != iAbility) continue;
    if (eAbilityNode.Get()) ability.eAbilityNodeList().Get().PushBack(eAbilityNode);
    return;
  }
  // A new ability is filled in completely before it joins the list, so the list does not hold a
  // half-set entry.
  ScriptFunctionLocal<Ability> ability;
  ability->iAbility() = iAbility;
  // An ability may be registered without a node. Its node list then stays empty, and a later call
  // can add one.
  if (eAbilityNode.Get()) ability->eAbilityNodeList().Get().PushBack(eAbilityNode);
  ability->eLogicButtonList() = eLogicButtonList;
  ability->iEffectTextSlotIndex() = iEffectTextSlotIndex;
  ability->iFoundIn() = iFoundIn;
  // Appending makes the ability's index its place in the order of registration. Callers must not
  // take it for iAbility: if ability 14 is registered first, its index is 0.
  abilities.PushBack(ability.Get());
}

// Answers 0 for a character outside the table, which also covers a table that nothing has been
// registered in. Callers can loop up to the count without a range check of their own.
int32_t AbilityCountOf(ScriptList<ScriptList<Ability>> table, int32_t iPlayable) {
  return iPlayable >= 0 && iPlayable < table.Size() ? static_cast<ScriptList<Ability>>(table[iPlayable]).Size() : 0;
}

// Searches the character's list for the ability id and answers its position, the index that
// SetTextBoxToAbilityButtons expects. An unknown character or ability gives -1.
void ProjectFunctions::GetAbilityIndex(ScriptReply<int32_t> out, int32_t iPlayable, int32_t iAbility) {
  const ScriptList<ScriptList<Ability>> table = Property(kAbilityListList);
  const int32_t count = AbilityCountOf(table, iPlayable);
  for (int32_t i = 0; i < count; ++i) {
    if (static_cast<Ability>(static_cast<ScriptList<Ability>>(table[iPlayable])[i]).iAbility() == iAbility) {
      out = i;
      return;
    }
  }
  out = -1;
}

// --- Scenes, levels and modes.

void ProjectFunctions::GetScene(ScriptReply<EntityRef> out, int32_t iIdMatch) {
  // Searches in list order and answers the first match. If two scenes carried the same id, the
  // later one would not be found.
  const ScriptList<EntityRef> scenes = Property(kSceneList);
  for (int32_t i = 0; i < scenes.Size(); ++i) {
    const EntityRef scene = scenes[i];
    bool hasId = false;
    // The property is asked for before it is read, because an entry of the list need not have a
    // scene id.
    HANDLER_ASK(hasId, scene, kHasPropertyMessage, "m_iSceneId");
    if (hasId && PropertyOf(scene, kSceneId).Get() == iIdMatch) {
      out = scene;
      return;
    }
  }
  // No scene matched, so the caller gets an empty entity and has to test for it.
  out = EntityRef();
}

void ProjectFunctions::TextslotIndexFromSceneId(ScriptReply<int32_t> out, int32_t i) {
  // Indexed by scene id 0 to 6. Scene 5, for example, gives text 46; an id outside the table, such
  // as -1 or 7, gives 159.
  static const int32_t kSceneTextSlots[] = {3, 16, 17, 18, 19, 46, 20};
  out = i >= 0 && i < 7 ? kSceneTextSlots[i] : 159;
}

// Levels 1 to 4 are their own scene ids; 5 and 6 trade places.
int32_t ProjectSwapLevelAndScene(int32_t value) {
  if (value >= 1 && value <= 4) return value;
  // The exchange is its own inverse: level 5 gives scene 6, and scene 6 given back yields level 5.
  // That is why one function can serve both conversions.
  if (value == 5) return 6;
  if (value == 6) return 5;
  // Everything else becomes 0, including scene 0 and scene 7, so 0 reads as no level.
  return 0;
}
// The function here and the next one share the same mapping. If the mapping ever stops being
// symmetrical, they need separate tables.
void ProjectFunctions::ConvertLevelToSceneID(ScriptReply<int32_t> out, int32_t iLevel) {
  out = ProjectSwapLevelAndScene(iLevel);
}
void ProjectFunctions::ConvertSceneIDToLevel(ScriptReply<int32_t> out, int32_t iSceneID) {
  out = ProjectSwapLevelAndScene(iSceneID);
}

void ProjectFunctions::GetGameMode(ScriptReply<int32_t> out) {
  // Precedence: the set mode, then the override, then Korvane. With mode 0 and override 3 the
  // answer is 3; with both 0 it is 1. The answer is therefore never 0.
  const int32_t mode = Property(kGameMode);
  const int32_t second = Property(kOverrideGameMode);
  out = mode != 0 ? mode : (second != 0 ? second : kGameModeKorvane);
}

// Outside coop the answer is true whichever character is asked about. In coop it follows the
// player manager's flag for which character player 1 has.
void ProjectFunctions::IsPlayableCharacterPlayer1(ScriptReply<bool> out, int32_t iPlayable) {
  int32_t mode = 0;
  HANDLER_CALL_FOR(mode, kGetGameMode);
  if (mode == kGameModeCoop) {
    const bool player1IsKorvane = PropertyOf(playerlib::PlayerManagerEntity(), playermanager::kKorvaneIsPlayer1).Get();
    // Only 0 and 1 can lead to false. Another value, such as 2 for both characters, falls through
    // to true even in coop.
    if ((iPlayable == 0 && !player1IsKorvane) || (iPlayable == 1 && player1IsKorvane)) {
      out = false;
      return;
    }
  }
  out = true;
}

// Combines the game mode with the coop seating into one SAVE_GAME_TYPE number, so the two coop
// line-ups have separate save types.
void ProjectFunctions::GetSaveGameType(ScriptReply<int32_t> out) {
  int32_t mode = 0;
  HANDLER_CALL_FOR(mode, kGetGameMode);
  if (mode == kGameModeBrannock) {
    out = 1;
  } else if (mode == kGameModeCoop) {
    // 2 when player 1 is Korvane, 3 when player 1 is Brannock.
    out = PropertyOf(playerlib::PlayerManagerEntity(), playermanager::kKorvaneIsPlayer1).Get() ? 2 : 3;
  } else {
    // The Korvane mode and the main menu both end up here, with the same save type 0.
    out = 0;
  }
}

void ProjectFunctions::GetBuildType(ScriptReply<int32_t> out) {
  // The build type comes from the configuration as text and is matched against two known names.
  // Any other text, the empty one included, gives 1, the normal build.
  ScriptFunctionLocal<ScriptText> buildType;
  HANDLER_CALL_FOR(buildType, kGetConfigStringBuiltin, "build_type");
  if (buildType.Get() == ScriptText("TolvikDemo")) {
    out = 4;
  } else if (buildType.Get() == ScriptText("VS_PP5")) {
    out = 2;
  } else {
    out = 1;
  }
}

void ProjectFunctions::IsInGame(ScriptReply<bool> out) {
  // Starts as false, so without an answer from the scene control the mode alone decides.
  bool activating = false;
  // Asked without looking for a pending transfer afterwards.
  this->Ask(activating, SceneCtrlLibMasterSceneCtrl(), kIsActivatingScene);
  // Reads g_iGameMode directly, not through GetGameMode, so the override has no say here. A mode
  // of 0 counts as in game; only 4, the main menu, does not.
  out = !activating && Property(kGameMode).Get() != kGameModeMainMenu;
}

// --- Text slots and text boxes.

void ProjectFunctions::GetMetaDeviceTextSlot(ScriptReply<EntityRef> out, int32_t iMetaDevice) {
  // Every device other than the keyboard gets the pad texts, including -1 for no device.
  out = iMetaDevice == kMetaDeviceKeyboard ? MenuLibTextSlot(2) : MenuLibTextSlot(1);
}

void ProjectFunctions::SetTextSlotParam(EntityRef eTextBox, int32_t iMetaDevice, int32_t iIndex,
                                        int32_t iLogicalButton) {
  const EntityRef input = InputCtrl();
  // Without an input control the parameter keeps its old text.
  if (!input.Get()) return;
  int32_t deviceButton = 0;
  HANDLER_ASK(deviceButton, input, kGetDeviceButtonId, iMetaDevice, iLogicalButton);
  EntityRef slot;
  HANDLER_CALL_FOR(slot, kGetMetaDeviceTextSlot, iMetaDevice);
  // The text slot counts from 1 where device buttons count from 0: button 4 shows entry 5.
  HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, slot, iIndex, deviceButton + 1);
}

// Fills one parameter with the name of a device, trying four cases in order: no device, the
// keyboard, a pad with a known controller, and a pad without one.
void ProjectFunctions::SetTextSlotParamFromDeviceName(EntityRef eTextBox, int32_t iMetaDevice, int32_t iIndex) {
  const EntityRef input = InputCtrl();
  if (!input.Get()) return;
  EntityRef deviceSlot;
  // Fetched up front although only the last case uses it.
  HANDLER_CALL_FOR(deviceSlot, kGetMetaDeviceTextSlot, iMetaDevice);
  if (iMetaDevice == kMetaDeviceNone) {
    // With no device the parameter is blanked, so no earlier device name stays visible.
    HANDLER_SEND(eTextBox, kSetParameterFromString, iIndex, "");
    return;
  }
  // InputLib's member order is not known here: its members go by name.
  const int32_t keyboard = CallLibraryMemberByName(GetTask(), kInputLibIndex, "IsKeyboardMouseDevice", iMetaDevice);
  // This call is not made through a HANDLER macro, so the pending transfer has to be tested by
  // hand before the answer is used.
  if (Abandoned()) return;
  if (keyboard != 0) {
    bool keyboardOnly = false;
    HANDLER_ASK(keyboardOnly, gamestatelib::GameStateCtrlEntity(), kGetKeyboardOnly);
    // Two different entries of the menu slot, chosen by whether the game is in keyboard-only mode.
    HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, MenuTextSlot(), iIndex, keyboardOnly ? 126 : 82);
    return;
  }
  const int32_t player =
      CallLibraryMemberByName(GetTask(), kInputLibIndex, "GetPlayerNumberGamePadDevice", iMetaDevice);
  if (Abandoned()) return;
  // Stays negative when the player has no active controller, which leads to the generic text
  // below.
  int32_t pad = -1;
  HANDLER_ASK(pad, input, kGetActiveGamepadId, player);
  if (pad >= 0) {
    ScriptFunctionLocal<ScriptText> name;
    // The platform's own name for the controller is shown when there is one to ask about.
    HANDLER_ASK(name, BuiltinValueOf(kPlatformValue), kGetControllerName, pad);
    HANDLER_SEND(eTextBox, kSetParameterFromString, iIndex, name.Get());
  } else {
    // A numbered text for each player: player 0 gets entry 23 and player 1 entry 24.
    HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, deviceSlot, iIndex, player + 23);
  }
}

// Fills the parameters of a text box with the button texts of one device. Both device branches
// address parameters 0 to 24, blanking those that the device does not use, so a change of device
// leaves no text of the previous one behind.
void ProjectFunctions::SetTextSlotParams(EntityRef eTextBox, int32_t iMetaDevice) {
  bool textBox = false;
  HANDLER_ASK(textBox, eTextBox, kIsOfType, "TextBox");
  // Other node types are passed over in silence. RecursiveSetTextSlotParams depends on that,
  // because it calls this for every node of a tree.
  if (!textBox) return;
  // Pairs of text parameter and logical button, for the parameters handled alike on every device.
  // {2, 23}, for example, shows the button of PLAYER_ATTACK_2 in parameter 2.
  static const int32_t kFirstPairs[][2] = {{2, 23}, {3, 24}, {4, 25}, {5, 27}, {7, 3}, {8, 5}, {9, 6}, {15, 2}};
  for (const auto& pair : kFirstPairs) HANDLER_CALL(kSetTextSlotParam, eTextBox, iMetaDevice, pair[0], pair[1]);
  // Parameter 16 holds the name of the device itself, not a button.
  HANDLER_CALL(kSetTextSlotParamFromDeviceName, eTextBox, iMetaDevice, 16);
  HANDLER_CALL(kSetTextSlotParam, eTextBox, iMetaDevice, 17, 7);
  HANDLER_CALL(kSetTextSlotParam, eTextBox, iMetaDevice, 18, 18);
  EntityRef menuSlot = MenuTextSlot();
  if (iMetaDevice == kMetaDeviceKeyboard) {
    // On the keyboard, parameters 0, 1 and 10 get fixed texts from the menu slot. A pad shows
    // logical buttons 21, 22 and 28 there; the keyboard's own texts for those three go to
    // parameters 22, 23 and 24 below.
    HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, menuSlot, 0, 187);
    HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, menuSlot, 1, 188);
    HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, menuSlot, 10, 189);
    bool keyboardOnly = false;
    HANDLER_ASK(keyboardOnly, gamestatelib::GameStateCtrlEntity(), kGetKeyboardOnly);
    if (keyboardOnly) {
      // In keyboard-only mode the camera directions are buttons, so each has its own parameter: 6
      // is up, 19 left, 20 down and 21 right.
      static const int32_t kKeyboardOnlyPairs[][2] = {{6, 36}, {19, 38}, {20, 37}, {21, 39}};
      for (const auto& pair : kKeyboardOnlyPairs) HANDLER_CALL(kSetTextSlotParam, eTextBox, iMetaDevice, pair[0], pair[1]);
    } else {
      const EntityRef keyboardSlot = MenuLibTextSlot(2);
      // Otherwise a single text in parameter 6 stands for the camera, and the three parameters of
      // the other directions are blanked.
      HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, keyboardSlot, 6, 262);
      for (int32_t i : {19, 20, 21}) HANDLER_SEND(eTextBox, kSetParameterFromString, i, "");
    }
    // Parameters 11 to 14 are the four movement directions in the order up, left, down, right.
    static const int32_t kKeyboardPairs[][2] = {{11, 30}, {12, 32}, {13, 31}, {14, 33}, {22, 21}, {23, 22}, {24, 28}};
    for (const auto& pair : kKeyboardPairs) HANDLER_CALL(kSetTextSlotParam, eTextBox, iMetaDevice, pair[0], pair[1]);
    return;
  }
  // On a pad these parameters show the real button texts for attack 0, attack 1 and defend.
  static const int32_t kPadPairs[][2] = {{0, 21}, {1, 22}, {10, 28}};
  for (const auto& pair : kPadPairs) HANDLER_CALL(kSetTextSlotParam, eTextBox, iMetaDevice, pair[0], pair[1]);
  const EntityRef padSlot = MenuLibTextSlot(1);
  // A stick has one text for all its directions, so entry 18 in parameter 6 replaces four camera
  // keys.
  HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, padSlot, 6, 18);
  for (int32_t i : {19, 20, 21, 11}) HANDLER_SEND(eTextBox, kSetParameterFromString, i, "");
  // Movement is likewise one text, in parameter 12. Its neighbours 11, 13 and 14 are blanked, as
  // are 22 to 24, which only the keyboard branch fills.
  HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, padSlot, 12, 17);
  for (int32_t i : {13, 14, 22, 23, 24}) HANDLER_SEND(eTextBox, kSetParameterFromString, i, "");
}

// Handles the node itself and then each child's subtree, so a call on the root of a menu reaches
// every text box under it. The depth of the calls equals the depth of the tree.
void ProjectFunctions::RecursiveSetTextSlotParams(EntityRef eNode, int32_t iMetaDevice) {
  HANDLER_CALL(kSetTextSlotParams, eNode, iMetaDevice);
  for (EntityRef child = PropertyOf(eNode, kFirstChild); child.Get(); child = PropertyOf(child, kNextSibling)) {
    HANDLER_CALL(kRecursiveSetTextSlotParams, child, iMetaDevice);
  }
}

// Shows the button combination of one registered ability, in the texts of the device that the
// character's player is using. Buttons and separators fill consecutive parameters from 0, and the
// rest are blanked.
void ProjectFunctions::SetTextBoxToAbilityButtons(EntityRef eTextBox, int32_t iPlayableCharacter,
                                                  int32_t iAbilityIndex, bool tPluses) {
  const EntityRef manager = playerlib::PlayerManagerEntity();
  if (!manager.Get()) return;
  const ScriptList<EntityRef> players = PropertyOf(manager, playermanager::kPlayerCtrlList);
  // The player control list is indexed by playable character, the same index that the ability
  // table uses.
  if (iPlayableCharacter < 0 || iPlayableCharacter >= players.Size()) return;
  const EntityRef player = players[iPlayableCharacter];
  if (!player.Get()) return;
  int32_t playerId = 0;
  HANDLER_ASK(playerId, player, kGetPlayerId);
  // A control without a player falls back to player 0, so that there is still a device whose
  // buttons can be shown.
  if (playerId < 0) playerId = 0;
  int32_t meta = kMetaDeviceNone;
  HANDLER_ASK(meta, InputCtrl(), kGetMetaDeviceForPlayer, playerId);
  EntityRef deviceSlot;
  HANDLER_CALL_FOR(deviceSlot, kGetMetaDeviceTextSlot, meta);
  const EntityRef menuSlot = MenuTextSlot();
  NamedPropertyRef<EntityRef>(eTextBox.Get(), kTextSlotPropertyId, true) = menuSlot;
  // Entry 210 of the menu slot becomes the text of the box; the parameters set below are meant for
  // it.
  PropertyOf(eTextBox, kTextSlotIndex) = 210;
  const ScriptList<ScriptList<Ability>> table = Property(kAbilityListList);
  // An unknown ability leaves the function after the text has been chosen but before a parameter
  // is touched, so the box keeps its former parameters.
  if (iAbilityIndex < 0 || iAbilityIndex >= AbilityCountOf(table, iPlayableCharacter)) return;
  const ScriptList<Ability> abilities = table[iPlayableCharacter];
  const ScriptList<int32_t> buttons = static_cast<Ability>(abilities[iAbilityIndex]).eLogicButtonList();
  // j counts parameters and i counts buttons. They drift apart because separators take a parameter
  // and skipped buttons do not.
  int32_t j = 0;
  for (int32_t i = 0; i < buttons.Size(); ++i) {
    const int32_t button = buttons[i];
    // -1 is the value for no button. Such an entry uses no parameter and gets no separator.
    if (button < 0) continue;
    // Testing j and not i keeps a separator from leading the line when the first entries were
    // skipped. With buttons 21, -1, 24 on a pad and tPluses set, parameter 0 is button 21, 1 is
    // the plus and 2 is button 24.
    if (j > 0 && tPluses) {
      HANDLER_SEND(eTextBox, kSetParameterFromString, j, " + ");
      ++j;
    }
    // The same three fixed keyboard texts that SetTextSlotParams uses for these logical buttons.
    if (meta == kMetaDeviceKeyboard && (button == 21 || button == 22 || button == 28)) {
      const int32_t slotIndex = button == 21 ? 187 : (button == 22 ? 188 : 189);
      HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, menuSlot, j, slotIndex);
    } else {
      int32_t deviceButton = 0;
      HANDLER_ASK(deviceButton, InputCtrl(), kGetDeviceButtonId, meta, button);
      HANDLER_SEND(eTextBox, kSetParameterFromTextSlotIndex, deviceSlot, j, deviceButton + 1);
    }
    ++j;
  }
  // Blanks what is left up to parameter 19, so a shorter combination does not show the tail of a
  // longer one set before.
  for (; j < kParameterSlots; ++j) HANDLER_SEND(eTextBox, kSetParameterFromString, j, "");
}

// Narrows a text horizontally when it is wider than its box. The vertical scale is the reference
// and is not changed.
void ProjectFunctions::TextScaleToFit(EntityRef eTextBox) {
  Entity* box = eTextBox.Get();
  // The cast to Sprite below relies on this type test. It also turns away an empty entity.
  if (!ProjectEntityIs(box, "TextBox")) return;
  Vector scale = PropertyOf(eTextBox, kTextScaling);
  // Undoes an earlier narrowing, so repeated calls with changing texts do not shrink the text
  // further and further.
  scale.x = scale.y;
  PropertyOf(eTextBox, kTextScaling) = scale;
  const float width = static_cast<Sprite*>(box)->GetSpriteSize().x;
  // Read after the scale has been put back, because the calculation below takes this width to
  // belong to that scale.
  const float stringWidth = static_cast<float>(PropertyOf(eTextBox, kStringWidth).Get());
  // A text without width or a box without scale has nothing to shrink.
  if (width < stringWidth && stringWidth > 0.0f && scale.x != 0.0f) {
    // stringWidth / scale.x is the width at scale 1. With a box of 200, a text of 250 and a scale
    // of 0.5 that width is 500, and 200 / 500 gives the new scale 0.4.
    scale.x = width / (stringWidth / scale.x);
    PropertyOf(eTextBox, kTextScaling) = scale;
  }
}

void ProjectFunctions::RecursiveSetViewportCamera(EntityRef eNode, EntityRef eCamera) {
  bool hasCamera = false;
  // Nodes without the property are left alone, but their children are still visited, since a plain
  // group node can hold nodes that have it.
  HANDLER_ASK(hasCamera, eNode, kHasPropertyMessage, "viewportCamera");
  if (hasCamera) NamedPropertyRef<EntityRef>(eNode.Get(), kViewportCameraPropertyId, true) = eCamera;
  for (EntityRef child = PropertyOf(eNode, kFirstChild); child.Get(); child = PropertyOf(child, kNextSibling)) {
    HANDLER_CALL(kRecursiveSetViewportCamera, child, eCamera);
  }
}

// --- Debug key chords.

void ProjectFunctions::TestDebugCheckWaypoint(ScriptReply<bool> out, int32_t iKey) {
  // left tells a pending transfer from a real no. In the first case out is not written, so the
  // caller does not receive a false that nobody established.
  bool left = false;
  const bool holds = ProjectChordForPlayers(*this, kWaypointChord, iKey, true, &left);
  if (!left) out = holds;
}
void ProjectFunctions::TestSimpleDebugTap(ScriptReply<bool> out, int32_t iDeviceButton) {
  bool left = false;
  const bool holds = ProjectChordForPlayers(*this, kSimpleChord, iDeviceButton, true, &left);
  if (!left) out = holds;
}
// The only chord test that passes false for pressed: it stays true for as long as the key is down,
// where the others want a fresh press.
void ProjectFunctions::TestSimpleDebugHold(ScriptReply<bool> out, int32_t iDeviceButton) {
  bool left = false;
  const bool holds = ProjectChordForPlayers(*this, kSimpleChord, iDeviceButton, false, &left);
  if (!left) out = holds;
}
void ProjectFunctions::TestAdvancedDebugTap(ScriptReply<bool> out, int32_t iDeviceButton) {
  bool left = false;
  const bool holds = ProjectChordForPlayers(*this, kAdvancedChord, iDeviceButton, true, &left);
  if (!left) out = holds;
}
// Needs the left shoulder and both triggers with the right shoulder free; apart from the chord it
// works like the advanced test.
void ProjectFunctions::TestSpecialDebugTap(ScriptReply<bool> out, int32_t iDeviceButton) {
  bool left = false;
  const bool holds = ProjectChordForPlayers(*this, kSpecialChord, iDeviceButton, true, &left);
  if (!left) out = holds;
}

// A simple tap of key that is not also the advanced chord's tap of it.
#define PROJECTLIB_SIMPLE_TEST(member, key)                     \
  void ProjectFunctions::member(ScriptReply<bool> out) {        \
    bool simple = false;                                        \
    bool advanced = false;                                      \
    HANDLER_CALL_FOR(simple, kTestSimpleDebugTap, key);         \
    HANDLER_CALL_FOR(advanced, kTestAdvancedDebugTap, key);     \
    out = simple && !advanced;                                  \
  }
// Defines a named test that passes one fixed key to one of the general chord tests. The local
// result is forwarded to out once the call has come back.
#define PROJECTLIB_CHORD_TEST(member, chordRef, key) \
  void ProjectFunctions::member(ScriptReply<bool> out) { \
    bool holds = false;                              \
    HANDLER_CALL_FOR(holds, chordRef, key);          \
    out = holds;                                     \
  }
// Written out by hand because this member takes an integer, which it ignores, while the macro
// produces members without parameters.
void ProjectFunctions::TestDebugMoveToggle(ScriptReply<bool> out, int32_t) {
  bool simple = false;
  bool advanced = false;
  HANDLER_CALL_FOR(simple, kTestSimpleDebugTap, kKeyMoveToggle);
  HANDLER_CALL_FOR(advanced, kTestAdvancedDebugTap, kKeyMoveToggle);
  // One player cannot hold both chords at once, as they disagree about the left trigger. Both
  // tests look at two players, though, so one can hold the simple chord while the other holds the
  // advanced one; the answer is then false.
  out = simple && !advanced;
}
PROJECTLIB_SIMPLE_TEST(TestDebugAbilityUnlock, kKeyAbilityUnlock)
PROJECTLIB_SIMPLE_TEST(TestDebugUberDamageToggle, kKeyUberDamage)
PROJECTLIB_SIMPLE_TEST(TestDebugInfoToggle, kKeyInfoToggle)
PROJECTLIB_SIMPLE_TEST(TestDebugLocalizationTool, kKeyLocalizationTool)
PROJECTLIB_CHORD_TEST(TestDebugTextResFinder, kTestSimpleDebugHold, kKeyTextResFinder)
PROJECTLIB_CHORD_TEST(TestDebugLevelComplete, kTestAdvancedDebugTap, kKeyLevelComplete)
PROJECTLIB_CHORD_TEST(TestDebugSoakToggle, kTestAdvancedDebugTap, kKeySoakToggle)
PROJECTLIB_CHORD_TEST(TestDebugTeleportPlayer, kTestAdvancedDebugTap, kKeyTeleportPlayer)
PROJECTLIB_CHORD_TEST(TestDebugTeleportPartner, kTestAdvancedDebugTap, kKeyTeleportPartner)
PROJECTLIB_CHORD_TEST(TestDebugToggleHud, kTestSpecialDebugTap, kKeyToggleHud)
PROJECTLIB_CHORD_TEST(TestDebugEarnAchievement, kTestSpecialDebugTap, kKeyEarnAchievement)
PROJECTLIB_CHORD_TEST(TestJumpToPhase, kTestSpecialDebugTap, kKeyJumpToPhase)
#undef PROJECTLIB_SIMPLE_TEST
#undef PROJECTLIB_CHORD_TEST

// --- Hierarchies.

void ProjectFunctions::InitializeHierarchy(EntityRef eRoot) {
  // The local pass finishes for the whole tree before the external pass starts. A node handling
  // the external message can therefore count on every node under eRoot having had its local one.
  HANDLER_CALL(kRecursiveInitializeLocal, eRoot);
  HANDLER_CALL(kRecursiveInitializeExternal, eRoot);
}

// A single pass, in the same order as initialization: a parent is told before its children, not
// after them.
void ProjectFunctions::DeinitializeHierarchy(EntityRef eRoot) { HANDLER_CALL(kRecursiveDeinitialize, eRoot); }

// Parents receive the walk's message before their children.
#define PROJECTLIB_WALK(member, message)                                                                     \
  void ProjectFunctions::member(EntityRef e) {                                                               \
    HANDLER_SEND(e, message);                                                                                \
    for (EntityRef child = PropertyOf(e, kFirstChild); child.Get(); child = PropertyOf(child, kNextSibling)) { \
      HANDLER_CALL(k##member, child);                                                                        \
    }                                                                                                        \
  }
// The macro builds the reference name from the member name, k followed by RecursiveInitializeLocal
// here, and the recursion goes through it. A walk added here therefore needs a reference spelled
// that way.
PROJECTLIB_WALK(RecursiveInitializeLocal, kInitializeLocalMessage)
PROJECTLIB_WALK(RecursiveInitializeExternal, kInitializeExternalMessage)
PROJECTLIB_WALK(RecursiveDeinitialize, kDeinitializeMessage)
PROJECTLIB_WALK(RecursiveStopModeInitializeExternal, kStopModeInitializeMessage)
#undef PROJECTLIB_WALK

void ProjectFunctions::StopModeInitialize() {
  if (Property(kStopModeDone)) return;
  // Set before the walk, not after it, so a call that arrives while the messages are going out
  // returns at once and does not start a second walk.
  Property(kStopModeDone) = true;
  HANDLER_CALL(kRecursiveStopModeInitializeExternal, BuiltinValueOf(kSceneValue));
}

// Answers the nearest ancestor that has the named property. eChild itself is not tested, in
// contrast to FindFirstChildProperty, which starts with the node it is given.
void ProjectFunctions::FindFirstParentProperty(ScriptReply<EntityRef> out, EntityRef eChild, ScriptText strProperty) {
  // Nothing to start from, or nothing to look for, gives an empty entity without asking a node.
  if (!eChild.Get() || strProperty.IsEmpty()) {
    out = EntityRef();
    return;
  }
  for (EntityRef node = PropertyOf(eChild, kLogicalParentProperty); node.Get();
       node = PropertyOf(node, kLogicalParentProperty)) {
    bool has = false;
    HANDLER_ASK(has, node, kHasPropertyMessage, strProperty);
    if (has) {
      out = node;
      return;
    }
  }
  out = EntityRef();
}

// Tests eParent first and then its direct children in sibling order. Grandchildren are not
// searched, so a property deeper in the tree is not found.
void ProjectFunctions::FindFirstChildProperty(ScriptReply<EntityRef> out, EntityRef eParent, ScriptText strProperty) {
  if (!eParent.Get() || strProperty.IsEmpty()) {
    out = EntityRef();
    return;
  }
  bool has = false;
  HANDLER_ASK(has, eParent, kHasPropertyMessage, strProperty);
  if (has) {
    out = eParent;
    return;
  }
  for (EntityRef child = PropertyOf(eParent, kFirstChild); child.Get(); child = PropertyOf(child, kNextSibling)) {
    // has is written again for each child, so the value tested is that child's own answer.
    HANDLER_ASK(has, child, kHasPropertyMessage, strProperty);
    if (has) {
      out = child;
      return;
    }
  }
  out = EntityRef();
}

void ProjectFunctions::SetSubHierachyMovementType(EntityRef eNode, int32_t nValue) {
  EntityRef actor;
  HANDLER_CALL_FOR(actor, kGetActorFromNode, eNode);
  // Many nodes have no actor; they are skipped, and the walk still goes on to their children.
  if (actor.Get()) PropertyOf(actor, kMovementType) = nValue;
  for (EntityRef child = PropertyOf(eNode, kFirstChild); child.Get(); child = PropertyOf(child, kNextSibling)) {
    HANDLER_CALL(kSetSubHierachyMovementType, child, nValue);
  }
}

// Finds the actor of a node in one of two ways. A node with a physics object answers that object's
// first actor; a node with a pivot id looks for the physics object on an ancestor and has it
// translate the pivot to an actor. Other nodes have none.
void ProjectFunctions::GetActorFromNode(ScriptReply<EntityRef> out, EntityRef eNode) {
  SceneCollisionPhysics* bodies = GetSceneCollisionPhysics();
  bool hasPhysics = false;
  HANDLER_ASK(hasPhysics, eNode, kHasPropertyMessage, "Physics");
  if (hasPhysics) {
    const EntityRef body = NamedPropertyRef<EntityRef>(eNode.Get(), kPhysicsPropertyId, true).Get();
    // The count is tested before actor 0 is fetched, because a physics object may have no actors.
    // Having a Physics property settles the matter: the pivot route is not tried even if this
    // answer is empty.
    out = bodies && body.Get() && bodies->GetActorCount(body.Get()) > 0 ? EntityRef(bodies->GetActor(body.Get(), 0))
                                                                         : EntityRef();
    return;
  }
  bool hasPivot = false;
  HANDLER_ASK(hasPivot, eNode, kHasPropertyMessage, "PivotID");
  if (!hasPivot) {
    out = EntityRef();
    return;
  }
  EntityRef modelRoot;
  // Climbs from the parent to the nearest node with a physics object, so a pivot several levels
  // down still finds its model.
  for (EntityRef node = PropertyOf(eNode, kLogicalParentProperty); node.Get();
       node = PropertyOf(node, kLogicalParentProperty)) {
    bool has = false;
    HANDLER_ASK(has, node, kHasPropertyMessage, "Physics");
    if (has) {
      modelRoot = node;
      break;
    }
  }
  const EntityRef body = NamedPropertyRef<EntityRef>(modelRoot.Get(), kPhysicsPropertyId, true).Get();
  SceneBodyPhysics* articulated = GetSceneBodyPhysics();
  // Only an articulated body maps pivot indices to actors; any other
  // physics object has no actor for the pivot.
  if (!body.Get() || !bodies || !articulated) {
    out = EntityRef();
    return;
  }
  const int index = articulated->GetActorIndexFromPivotIndex(body.Get(), PropertyOf(eNode, kPivotId).Get());
  // A negative index means that the pivot has no actor, and it must not reach GetActor.
  out = index >= 0 ? EntityRef(bodies->GetActor(body.Get(), index)) : EntityRef();
}

// --- Material sheets.

void ProjectFunctions::GetMaterialSheet(ScriptReply<EntityRef> out, int32_t iSheetId) {
  const ScriptList<EntityRef> sheets = Property(kMaterialSheets);
  // An id outside the table gives an empty entity, the same answer as for an id that was
  // unregistered.
  out = iSheetId >= 0 && iSheetId < sheets.Size() ? sheets[iSheetId].Get() : EntityRef();
}

// A sheet id the table could not grow to (negative, or past ListLib's
// limit, which says so) registers nothing.
void ProjectFunctions::RegisterMaterialSheet(int32_t iId, EntityRef eSheet) {
  // Grows the table first, since an id can lie past its end when sheets are registered in any
  // order.
  HANDLER_CALL(listlib::kEntityListExpand, Property(kMaterialSheets).Get(), iId);
  // The size is read again after the growth, as the old one would turn away the new id. A second
  // registration under the same id replaces the first.
  if (iId >= 0 && iId < Property(kMaterialSheets).Size()) Property(kMaterialSheets).Get()[iId] = eSheet;
}

void ProjectFunctions::UnregisterMaterialSheet(int32_t iId) {
  // Empties the cell and keeps the table's length, because removing it would shift every higher id
  // by one.
  if (iId >= 0 && iId < Property(kMaterialSheets).Size()) Property(kMaterialSheets).Get()[iId] = EntityRef();
}

// --- Nodes.

void ProjectFunctions::EnginePropertyExposed(ScriptReply<bool> out, ScriptText s) {
  // True for exactly these five names; any other text, the empty one included, gives false.
  out = s == ScriptText("name") || s == ScriptText("id") || s == ScriptText("typename") ||
        s == ScriptText("script") || s == ScriptText("enabled");
}

void ProjectFunctions::TempFolder(ScriptReply<EntityRef> out) {
  // The usual way out after the first call: the remembered folder is answered as it is.
  if (Property(kTempFolderNode).Get().Get()) {
    out = Property(kTempFolderNode).Get();
    return;
  }
  // The folder is created beside the library's own node, under their common parent.
  const EntityRef parent = PropertyOf(Self(), kLogicalParentProperty);
  EntityRef old;
  // The property can be empty while a node of that name already exists. That node is deleted
  // first, so there are not two folders of the same name.
  HANDLER_ASK(old, parent, kFindNodeMessage, "TempFolder");
  if (old.Get()) HANDLER_CALL(kDeleteNodeBuiltin, old);
  EntityRef folder;
  HANDLER_CALL_FOR(folder, kCreateNodeBuiltin, "Folder", parent);
  PropertyOf(folder, kNodeName) = "TempFolder";
  PropertyOf(folder, kNodeScript) = "TempFolder";
  // Stored after the node has its name and script, so later calls get a folder that is fully set
  // up.
  Property(kTempFolderNode) = folder;
  out = folder;
}

// Makes a node of the given type that points at another entity through its TempRedirect script.
// The node lives in the temporary folder, which is created on the way if need be.
void ProjectFunctions::CreateProxyNode(ScriptReply<EntityRef> out, ScriptText sTypeName, EntityRef eProxyFor) {
  EntityRef folder;
  HANDLER_CALL_FOR(folder, kTempFolder);
  EntityRef node;
  HANDLER_CALL_FOR(node, kCreateNodeBuiltin, sTypeName, folder);
  // The script has to be assigned before the next line, because the redirect property belongs to
  // that script and not to the bare node.
  PropertyOf(node, kNodeScript) = "TempRedirect";
  PropertyOf(node, tempredirect::kRedirect) = eProxyFor;
  out = node;
}

// --- Rich presence.

void ProjectFunctions::SetRichPresenceInactive() {
  const EntityRef platform = BuiltinValueOf(kPlatformValue);
  // Goes through controllers 0 to 3 and leaves out those without a signed-in user.
  for (int32_t i = 0; i < 4; ++i) {
    bool signedIn = false;
    HANDLER_ASK(signedIn, platform, kIsUserSignedIn, i);
    // Context 2 is the one that SetRichPresenceData also uses for a signed-in user whose pad is
    // not in play.
    if (signedIn) HANDLER_SEND(platform, kUpdatePresenceContext, 2, i);
  }
}

// Publishes mode and level for every signed-in user with a mapped pad. The other signed-in users
// are marked as they are in SetRichPresenceInactive.
void ProjectFunctions::SetRichPresenceData() {
  const int32_t mode = Property(kGameMode);
  // The presence values have their own numbering: Brannock is 0, coop 2, and everything else 1.
  // The mode is read raw, so an override does not show here.
  const int32_t presence = mode == kGameModeBrannock ? 0 : (mode == kGameModeCoop ? 2 : 1);
  const EntityRef block = PropertyOf(BuiltinValueOf(kSceneValue), kLoadedLoadBlock);
  int32_t level = 0;
  // Without a loaded block the level stays 0. With one, the scene id goes through the level
  // mapping, so scene 5 is reported as level 6.
  if (block.Get()) HANDLER_CALL_FOR(level, kConvertSceneIDToLevel, PropertyOf(block, kSceneId).Get());
  const EntityRef platform = BuiltinValueOf(kPlatformValue);
  for (int32_t i = 0; i < 4; ++i) {
    bool signedIn = false;
    HANDLER_ASK(signedIn, platform, kIsUserSignedIn, i);
    if (!signedIn) continue;
    bool mapped = false;
    HANDLER_ASK(mapped, InputCtrl(), kIsGamepadAllreadyMapped, i);
    if (mapped) {
      // Mode and level are set before the update below, so that the update works with the new
      // values.
      HANDLER_SEND(platform, kSetPresenceContext, 1, presence, i);
      HANDLER_SEND(platform, kSetPresenceProperty, static_cast<int32_t>(0x10000002), level, i);
      // Chooses context 1 for a real level and 0 when there is none, for example in the main menu,
      // whose scene id 0 maps to level 0.
      HANDLER_SEND(platform, kUpdatePresenceContext, level != 0 ? 1 : 0, i);
    } else {
      HANDLER_SEND(platform, kUpdatePresenceContext, 2, i);
    }
  }
}

// Declared locals, listed after the parameters.
const ScriptLocalDecl kRegisterAbilityLocals[] = {{"i", "integer"}, {"ability", "ABILITY"}};
// These tables go to the registration below and nowhere else here. The C++ bodies keep variables
// of their own, so editing a table does not change what a function does.
const ScriptLocalDecl kGetAbilityIndexLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kGetSceneLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kSetTextSlotParamsLocals[] = {{"edevicetextslot", "entity"}};
const ScriptLocalDecl kRecursiveSetTextSlotParamsLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kSetTextSlotParamLocals[] = {{"edevicetextslot", "entity"}, {"idevicebutton", "integer"}};
const ScriptLocalDecl kSetTextSlotParamFromDeviceNameLocals[] = {{"edevicetextslot", "entity"}, {"iplayer", "integer"}};
// iparm is the parameter counter that the C++ body calls j, and i is the button counter in both.
const ScriptLocalDecl kSetTextBoxToAbilityButtonsLocals[] = {{"iplayerid", "integer"}, {"imetadevice", "integer"}, {"edevicetextslot", "entity"}, {"i", "integer"}, {"iparm", "integer"}, {"ilogicbutton", "integer"}, {"idevicebutton", "integer"}};
const ScriptLocalDecl kRecursiveSetViewportCameraLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kIsPlayableCharacterPlayer1Locals[] = {{"igamemode", "integer"}};
const ScriptLocalDecl kGetSaveGameTypeLocals[] = {{"igamemode", "integer"}};
// The chord tests list one device variable for each player, where the C++ loop in
// ProjectChordForPlayers reuses a single one.
const ScriptLocalDecl kTestDebugCheckWaypointLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kTestSimpleDebugTapLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kTestSimpleDebugHoldLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kTestAdvancedDebugTapLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kTestSpecialDebugTapLocals[] = {{"imetadeviceplayer1", "integer"}, {"imetadeviceplayer2", "integer"}};
const ScriptLocalDecl kRecursiveInitializeLocalLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kRecursiveInitializeExternalLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kRecursiveDeinitializeLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kRecursiveStopModeInitializeExternalLocals[] = {{"echild", "entity"}};
const ScriptLocalDecl kGetBuildTypeLocals[] = {{"sbuildtype", "string"}};
const ScriptLocalDecl kFindFirstParentPropertyLocals[] = {{"etempchild", "entity"}};
const ScriptLocalDecl kFindFirstChildPropertyLocals[] = {{"etempchild", "entity"}};
const ScriptLocalDecl kSetSubHierachyMovementTypeLocals[] = {{"eactor", "entity"}, {"etempnode", "entity"}};
// Names can differ from the C++ body: iactorindex is index there, and emodelroot is modelRoot.
const ScriptLocalDecl kGetActorFromNodeLocals[] = {{"ereturnactor", "entity"}, {"emodelroot", "entity"}, {"epivotid", "entity"}, {"iactorindex", "integer"}};
const ScriptLocalDecl kSetRichPresenceInactiveLocals[] = {{"i", "integer"}};
const ScriptLocalDecl kSetRichPresenceDataLocals[] = {{"igamemode", "integer"}, {"escene", "entity"}, {"ilevel", "integer"}, {"isceneid", "integer"}, {"i", "integer"}};
const ScriptLocalDecl kConvertLevelToSceneIDLocals[] = {{"iretval", "integer"}};
const ScriptLocalDecl kConvertSceneIDToLevelLocals[] = {{"iretval", "integer"}};
const ScriptLocalDecl kCreateProxyNodeLocals[] = {{"e", "entity"}};

}  // namespace projectlib

// Registers ProjectLib as a library module on a Node base, with its functions and enumerations.
// The place of a function in the first list is its member index, so the numbers at the line ends
// must stay true, and the shared root comes last, at 56. A function with declared locals passes
// their table as the second argument. The enumeration values are written out again as constants
// and defaults above, so a change here has to be carried over there.
Script* RegisterProjectLibScript(int moduleIndex) {
  using namespace projectlib;
  // Each enumeration's values in ascending byte order of their names.
  return RegisterScriptModule<ProjectLib>(
      ScriptModuleHeader("ProjectLib", moduleIndex).Base("Node").Library(),
      {
      Function(kRegisterAbility, kRegisterAbilityLocals),  // 0
      Function(kGetAbilityIndex, kGetAbilityIndexLocals),  // 1
      Function(kGetScene, kGetSceneLocals),  // 2
      Function(kTextslotIndexFromSceneId),  // 3
      Function(kSetTextSlotParams, kSetTextSlotParamsLocals),  // 4
      Function(kRecursiveSetTextSlotParams, kRecursiveSetTextSlotParamsLocals),  // 5
      Function(kGetMetaDeviceTextSlot),  // 6
      Function(kSetTextSlotParam, kSetTextSlotParamLocals),  // 7
      Function(kSetTextSlotParamFromDeviceName, kSetTextSlotParamFromDeviceNameLocals),  // 8
      Function(kSetTextBoxToAbilityButtons, kSetTextBoxToAbilityButtonsLocals),  // 9
      Function(kTextScaleToFit),  // 10
      Function(kRecursiveSetViewportCamera, kRecursiveSetViewportCameraLocals),  // 11
      Function(kGetGameMode),  // 12
      Function(kIsPlayableCharacterPlayer1, kIsPlayableCharacterPlayer1Locals),  // 13
      Function(kGetSaveGameType, kGetSaveGameTypeLocals),  // 14
      Function(kTestDebugMoveToggle),  // 15
      Function(kTestDebugCheckWaypoint, kTestDebugCheckWaypointLocals),  // 16
      Function(kTestDebugAbilityUnlock),  // 17
      Function(kTestDebugUberDamageToggle),  // 18
      Function(kTestDebugInfoToggle),  // 19
      Function(kTestDebugLocalizationTool),  // 20
      Function(kTestDebugTextResFinder),  // 21
      Function(kTestDebugLevelComplete),  // 22
      Function(kTestDebugSoakToggle),  // 23
      Function(kTestDebugTeleportPlayer),  // 24
      Function(kTestDebugTeleportPartner),  // 25
      Function(kTestDebugToggleHud),  // 26
      Function(kTestDebugEarnAchievement),  // 27
      Function(kTestJumpToPhase),  // 28
      Function(kTestSimpleDebugTap, kTestSimpleDebugTapLocals),  // 29
      Function(kTestSimpleDebugHold, kTestSimpleDebugHoldLocals),  // 30
      Function(kTestAdvancedDebugTap, kTestAdvancedDebugTapLocals),  // 31
      Function(kTestSpecialDebugTap, kTestSpecialDebugTapLocals),  // 32
      Function(kInitializeHierarchy),  // 33
      Function(kDeinitializeHierarchy),  // 34
      Function(kRecursiveInitializeLocal, kRecursiveInitializeLocalLocals),  // 35
      Function(kRecursiveInitializeExternal, kRecursiveInitializeExternalLocals),  // 36
      Function(kRecursiveDeinitialize, kRecursiveDeinitializeLocals),  // 37
      Function(kRecursiveStopModeInitializeExternal, kRecursiveStopModeInitializeExternalLocals),  // 38
      Function(kStopModeInitialize),  // 39
      Function(kGetMaterialSheet),  // 40
      Function(kRegisterMaterialSheet),  // 41
      Function(kUnregisterMaterialSheet),  // 42
      Function(kGetBuildType, kGetBuildTypeLocals),  // 43
      Function(kEnginePropertyExposed),  // 44
      Function(kFindFirstParentProperty, kFindFirstParentPropertyLocals),  // 45
      Function(kFindFirstChildProperty, kFindFirstChildPropertyLocals),  // 46
      Function(kSetSubHierachyMovementType, kSetSubHierachyMovementTypeLocals),  // 47
      Function(kGetActorFromNode, kGetActorFromNodeLocals),  // 48
      Function(kSetRichPresenceInactive, kSetRichPresenceInactiveLocals),  // 49
      Function(kSetRichPresenceData, kSetRichPresenceDataLocals),  // 50
      Function(kConvertLevelToSceneID, kConvertLevelToSceneIDLocals),  // 51
      Function(kConvertSceneIDToLevel, kConvertSceneIDToLevelLocals),  // 52
      Function(kTempFolder),  // 53
      Function(kCreateProxyNode, kCreateProxyNodeLocals),  // 54
      Function(kIsInGame),  // 55
          RootBlock<SharedRoot<ProjectLib>>(),  // 56
      },
      {
          {"CHARACTER_TYPES", "CHARACTER_TYPE___BIKER", 2},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___BIKER_BIG", 3},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___BIKER_HEAD", 26},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___BRANNOCK", 1},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___COP", 22},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___COP_FAST", 24},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___COP_LEADER", 23},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___INVALID", -1},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___KORVANE", 0},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MERCENARY", 12},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MERCENARY_FAST", 14},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MERCENARY_LEADER", 15},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MINION", 16},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MINION_FAST", 18},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___MINION_LEADER", 19},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___PRISONER", 4},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___PRISONER_ELITE", 27},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___PRISONER_FAST", 6},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___THUG", 8},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___THUG_BIG", 9},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___THUG_FAST", 10},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___THUG_LEADER", 11},
          {"CHARACTER_TYPES", "CHARACTER_TYPE___UNDERBOSS", 25},
          {"PLAYABLE_CHARACTERS", "PLAYABLE_CHARACTER___BOTH", 2},
          {"PLAYABLE_CHARACTERS", "PLAYABLE_CHARACTER___BRANNOCK", 1},
          {"PLAYABLE_CHARACTERS", "PLAYABLE_CHARACTER___KORVANE", 0},
          {"PLAYABLE_CHARACTERS", "PLAYABLE_CHARACTER___NONE", -1},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___ABS_ANIMATION", 3},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___CHARGE", 4},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___FREE_FALL", 1},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___ON_GROUND", 0},
          {"CHARACTER_PHYSIC_STATES", "CHARACTER_PHYSIC_STATE___RAGDOLL", 2},
          {"ABILITIES_BRN", "ABILITY_BRN___AREA", 12},
          {"ABILITIES_BRN", "ABILITY_BRN___AREA_FAST", 13},
          {"ABILITIES_BRN", "ABILITY_BRN___BLOCK", 2},
          {"ABILITIES_BRN", "ABILITY_BRN___COUNTER", 3},
          {"ABILITIES_BRN", "ABILITY_BRN___DAMAGE", 14},
          {"ABILITIES_BRN", "ABILITY_BRN___DAMAGE_FAST", 15},
          {"ABILITIES_BRN", "ABILITY_BRN___ELECTRIC_BLAST", 6},
          {"ABILITIES_BRN", "ABILITY_BRN___ELECTRIC_DISCHARGE", 26},
          {"ABILITIES_BRN", "ABILITY_BRN___ELECTRIC_SHIELD", 7},
          {"ABILITIES_BRN", "ABILITY_BRN___GRENADE", 5},
          {"ABILITIES_BRN", "ABILITY_BRN___KNOCKDOWN", 8},
          {"ABILITIES_BRN", "ABILITY_BRN___KNOCKDOWN_FAST", 9},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_1", 16},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_10", 25},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_2", 17},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_3", 18},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_4", 19},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_5", 20},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_6", 21},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_7", 22},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_8", 23},
          {"ABILITIES_BRN", "ABILITY_BRN___PICKUP_9", 24},
          {"ABILITIES_BRN", "ABILITY_BRN___STUN", 10},
          {"ABILITIES_BRN", "ABILITY_BRN___STUN_FAST", 11},
          {"ABILITIES_BRN", "ABILITY_BRN___TASER", 4},
          {"ABILITIES_BRN", "ABILITY_BRN___THROW", 1},
          {"ABILITIES_BRN", "ABILITY_BRN___UNDEFINED", 0},
          {"ABILITIES_KRV", "ABILITY_KRV___AREA", 12},
          {"ABILITIES_KRV", "ABILITY_KRV___AREA_FAST", 13},
          {"ABILITIES_KRV", "ABILITY_KRV___AUTOCOUNTER", 7},
          {"ABILITIES_KRV", "ABILITY_KRV___COUNTER", 3},
          {"ABILITIES_KRV", "ABILITY_KRV___DAMAGE", 14},
          {"ABILITIES_KRV", "ABILITY_KRV___DAMAGE_FAST", 15},
          {"ABILITIES_KRV", "ABILITY_KRV___DODGE", 2},
          {"ABILITIES_KRV", "ABILITY_KRV___KNOCKDOWN", 8},
          {"ABILITIES_KRV", "ABILITY_KRV___KNOCKDOWN_FAST", 9},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_1", 16},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_10", 25},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_2", 17},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_3", 18},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_4", 19},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_5", 20},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_6", 21},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_7", 22},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_8", 23},
          {"ABILITIES_KRV", "ABILITY_KRV___PICKUP_9", 24},
          {"ABILITIES_KRV", "ABILITY_KRV___RAGE", 6},
          {"ABILITIES_KRV", "ABILITY_KRV___RUSH", 5},
          {"ABILITIES_KRV", "ABILITY_KRV___STOMP", 4},
          {"ABILITIES_KRV", "ABILITY_KRV___STUN", 10},
          {"ABILITIES_KRV", "ABILITY_KRV___STUN_FAST", 11},
          {"ABILITIES_KRV", "ABILITY_KRV___THROW", 1},
          {"ABILITIES_KRV", "ABILITY_KRV___UNDEFINED", 0},
          {"UNDERBOSS_DAMAGE_STATE", "UNDERBOSS_DAMAGE_STATE___FAST_REGEN", 1},
          {"UNDERBOSS_DAMAGE_STATE", "UNDERBOSS_DAMAGE_STATE___INVULNERABLE", 1},
          {"UNDERBOSS_DAMAGE_STATE", "UNDERBOSS_DAMAGE_STATE___NORMAL", 0},
          {"GAME_EVENTS", "GAME_EVENT___ACTIONLIST_SETTINGS_MENU_UPDATED", 614},
          {"GAME_EVENTS", "GAME_EVENT___AUDIO_SETTINGS_MENU_UPDATED", 611},
          {"GAME_EVENTS", "GAME_EVENT___BRIGHTNESS_CONTRAST_SETTINGS_MENU_UPDATED", 613},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_CAMERA_ACTIVATED", 400},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_DAMAGE_RECEIVED", 203},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_DEAD", 201},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_PLACEHOLDED_IN", 204},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_PLACEHOLDED_OUT", 205},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_SUBSYSTEMS_CREATED", 206},
          {"GAME_EVENTS", "GAME_EVENT___CHARACTER_SUBSYSTEMS_DELETING", 207},
          {"GAME_EVENTS", "GAME_EVENT___CUTSCENE_DONE", 600},
          {"GAME_EVENTS", "GAME_EVENT___GAMEOVER", 102},
          {"GAME_EVENTS", "GAME_EVENT___GAME_SETTINGS_MENU_UPDATED", 610},
          {"GAME_EVENTS", "GAME_EVENT___LEVEL_END", 101},
          {"GAME_EVENTS", "GAME_EVENT___LEVEL_START", 100},
          {"GAME_EVENTS", "GAME_EVENT___MENU_CLOSED", 614},
          {"GAME_EVENTS", "GAME_EVENT___MENU_STARTED", 615},
          {"GAME_EVENTS", "GAME_EVENT___NONE", 0},
          {"GAME_EVENTS", "GAME_EVENT___PLAYER_CTRL_ACTIVATED", 300},
          {"GAME_EVENTS", "GAME_EVENT___PLAYER_CTRL_DEACTIVATED", 301},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_ACTIVATED", 1},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_DEACTIVATED", 3},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_DEACTIVATING", 2},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_RESTARTED", 4},
          {"GAME_EVENTS", "GAME_EVENT___SCENE_RESTORED_FROM_CP", 5},
          {"GAME_EVENTS", "GAME_EVENT___TRIGGER_THRESHOLD_EQUAL_TO_COUNTER", 502},
          {"GAME_EVENTS", "GAME_EVENT___TRIGGER_THRESHOLD_GREATER_THAN_COUNTER", 500},
          {"GAME_EVENTS", "GAME_EVENT___TRIGGER_THRESHOLD_LESS_THAN_COUNTER", 501},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_DEFEATED", 704},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_ESCAPE_PHASE1", 709},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_ESCAPE_PHASE2", 710},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_ESCAPE_PHASE3", 711},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_GOTO_PHASE1", 700},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_GOTO_PHASE2", 701},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_GOTO_PHASE3", 702},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_GOTO_PHASE4", 703},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_JUMPS", 705},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_JUMPS_2ND_TIME", 707},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_JUMPS_3RD_TIME", 708},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_JUMPS_FINAL_TIME", 706},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_PLATFORM_HIT", 712},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_PLATFORM_HIT2", 713},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_PLATFORM_HIT3", 714},
          {"GAME_EVENTS", "GAME_EVENT___UNDERBOSS_PLATFORM_HIT4", 715},
          {"GAME_EVENTS", "GAME_EVENT___VIDEO_SETTINGS_MENU_UPDATED", 612},
          {"TRIGGER_CONDITION", "TRIGGER_CONDITION___ENTER", 0},
          {"TRIGGER_CONDITION", "TRIGGER_CONDITION___INSIDE", 2},
          {"TRIGGER_CONDITION", "TRIGGER_CONDITION___LEAVE", 1},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___ANY_CHARACTER", 0},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___BRANNOCK", 3},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___KORVANE", 2},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___PLAYER", 1},
          {"TRIGGER_ACTIVATOR_TYPE", "TRIGGER_ACTIVATOR_TYPE___SPECIFIC", 4},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___ALLY_FACTION", 2},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___ANY_CHARACTER", 5},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___BRANNOCK", 1},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___ENEMY_FACTION", 3},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___KORVANE", 0},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___PLAYER_CONTROLLED", 4},
          {"TRIGGER_ACTIVATOR", "TRIGGER_ACTIVATOR___UNDERBOSS", 6},
          {"TRIGGER_CONDITION_TYPE", "TRIGGER_CONDITION_TYPE___ALL", 2},
          {"TRIGGER_CONDITION_TYPE", "TRIGGER_CONDITION_TYPE___ANY", 1},
          {"TRIGGER_CONDITION_TYPE", "TRIGGER_CONDITION_TYPE___SOME", 3},
          {"USE_TYPES", "USE_TYPE___CLIMB", 3},
          {"USE_TYPES", "USE_TYPE___GRAPPLING", 6},
          {"USE_TYPES", "USE_TYPE___GRAPPLING_DOWN", 12},
          {"USE_TYPES", "USE_TYPE___JUMP", 11},
          {"USE_TYPES", "USE_TYPE___JUMP_DOWN", 2},
          {"USE_TYPES", "USE_TYPE___LIFT", 8},
          {"USE_TYPES", "USE_TYPE___NONE", -1},
          {"USE_TYPES", "USE_TYPE___PICK_LOCK", 0},
          {"USE_TYPES", "USE_TYPE___PICK_UP", 7},
          {"USE_TYPES", "USE_TYPE___PULL", 4},
          {"USE_TYPES", "USE_TYPE___PULL_LEVER", 9},
          {"USE_TYPES", "USE_TYPE___PULL_SWITCH", 10},
          {"USE_TYPES", "USE_TYPE___SQUEEZE_UNDER", 1},
          {"USE_TYPES", "USE_TYPE___TURN_VALVE", 5},
          {"SCENE_ID", "SCENE_ID___CONSTRUCT_SITE", 5},
          {"SCENE_ID", "SCENE_ID___DEBUG_TOOL_CHECKER", 50},
          {"SCENE_ID", "SCENE_ID___DOCKS", 3},
          {"SCENE_ID", "SCENE_ID___GAME_ESSENTIALS", 20},
          {"SCENE_ID", "SCENE_ID___LEVEL_07", 7},
          {"SCENE_ID", "SCENE_ID___MAIN_MENU", 0},
          {"SCENE_ID", "SCENE_ID___NONE", -1},
          {"SCENE_ID", "SCENE_ID___PRISON", 1},
          {"SCENE_ID", "SCENE_ID___STREETS", 2},
          {"SCENE_ID", "SCENE_ID___STREETS_2", 6},
          {"SCENE_ID", "SCENE_ID___UNDERGROUND", 4},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___AFTER_DEFAULT_FRAME", 6},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___CAMERA", 2},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___CHARACTER", 1},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___DEFAULT_FRAME", 5},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___FIRST_SCRIPT_IN_FRAME", 0},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___INPUT", 3},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___LAST_SCRIPT_IN_FRAME", 99},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___POST_FRAME", 10},
          {"SCRIPT_UPDATE_BUCKETS", "SCRIPT_UPDATE_BUCKET___PRE_FRAME", 4},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_CENTER", 34},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_LOOK_AT_PARTNER", 35},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_LOOK_AT_WAYPOINT", 18},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_STICK_DOWN", 37},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_STICK_LEFT", 38},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_STICK_RIGHT", 39},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___CAMERA_STICK_UP", 36},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___DEBUG_MOVE_DOWN", 12},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___DEBUG_MOVE_SPRINT", 13},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___DEBUG_MOVE_UP", 11},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_ABILITIES", 7},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_BACK", 3},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_DOWN", 1},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_JOIN_COOP__PC_EDITOR_ONLY", 8},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_LEFT", 5},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_RIGHT", 6},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_SELECT", 2},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_START", 4},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MENU_UP", 0},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MOVEMENT_STICK_DOWN", 31},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MOVEMENT_STICK_LEFT", 32},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MOVEMENT_STICK_RIGHT", 33},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___MOVEMENT_STICK_UP", 30},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___NONE", -1},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_ATTACK_0", 21},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_ATTACK_1", 22},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_ATTACK_2", 23},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_COUNTER_ATTACK", 26},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_DEFEND", 28},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_SPECIAL_ATTACK_1", 25},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_SPECIAL_ATTACK_2", 27},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_TARGET", 20},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___PLAYER_USE", 24},
          {"LOGICAL_INPUT_BUTTONS", "LOGICAL_INPUT_BUTTON___SIZE", 40},
          {"LOGICAL_INPUT_STICKS", "LOGICAL_INPUT_STICK___CAMERA", 1},
          {"LOGICAL_INPUT_STICKS", "LOGICAL_INPUT_STICK___DEBUG_MOVE", 10},
          {"LOGICAL_INPUT_STICKS", "LOGICAL_INPUT_STICK___MOVEMENT", 0},
          {"LOGICAL_INPUT_STICKS", "LOGICAL_INPUT_STICK___NONE", -1},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___DETECTIVE", 4},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___EXTERMINATOR", 11},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___HERO", 1},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___PSYCHO", 0},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___RETALIATOR", 10},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___SHIELD", 8},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___STRONGARM", 9},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___TEAMWORK", 2},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___THIEF", 3},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___TURBO", 6},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___UNTOUCHABLE", 5},
          {"ACHIEVEMENTS", "ACHIEVEMENTS___VIGILANTE", 7},
          {"GAMER_PICTURES", "GAMER_PICTURES___BRANNOCK", 2},
          {"GAMER_PICTURES", "GAMER_PICTURES___KORVANE", 1},
          {"EFFECTS", "EFFECT___ELECTRIC_ARMOR_CHARGE", 0},
          {"EFFECTS", "EFFECT___ELECTRIC_ARMOR_DISCHARGE", 1},
          {"EFFECTS", "EFFECT___ELECTRIC_ARMOR_FIZZLE", 3},
          {"EFFECTS", "EFFECT___ELECTRIC_ARMOR_STOP", 2},
          {"EFFECTS", "EFFECT___FIRE_BURST", 18},
          {"EFFECTS", "EFFECT___GRAP_GUN_FIRE", 4},
          {"EFFECTS", "EFFECT___GRAP_GUN_HIT", 6},
          {"EFFECTS", "EFFECT___GRAP_GUN_RELOAD", 5},
          {"EFFECTS", "EFFECT___GRAP_GUN_ROPE", 9},
          {"EFFECTS", "EFFECT___GRAP_GUN_WIND_IN", 7},
          {"EFFECTS", "EFFECT___NONE", -1},
          {"EFFECTS", "EFFECT___STUN_GRENADE", 8},
          {"EFFECTS", "EFFECT___UBER_RAGE_ACTIVE", 13},
          {"EFFECTS", "EFFECT___UBER_RAGE_DAMAGE_HIGH", 10},
          {"EFFECTS", "EFFECT___UBER_RAGE_DAMAGE_LOW", 11},
          {"EFFECTS", "EFFECT___UBER_RAGE_INITIALIZE", 12},
          {"EFFECTS", "EFFECT___UNDERBOSS_FIRE_RESIDUE", 17},
          {"EFFECTS", "EFFECT___UNDERBOSS_FLAMETHROWER", 14},
          {"EFFECTS", "EFFECT___UNDERBOSS_LAND_EFFECT", 15},
          {"EFFECTS", "EFFECT___UNDERBOSS_PILOT_LIGHT", 16},
          {"GAME_MODES", "GAME_MODE___BRANNOCK", 2},
          {"GAME_MODES", "GAME_MODE___COOP", 3},
          {"GAME_MODES", "GAME_MODE___KORVANE", 1},
          {"GAME_MODES", "GAME_MODE___MAINMENU", 4},
          {"GAME_MODES", "GAME_MODE___NONE", 0},
          {"SAVE_GAME_TYPE", "SAVE_GAME_TYPE___BRANNOCK", 1},
          {"SAVE_GAME_TYPE", "SAVE_GAME_TYPE___COOP_PLAYER1_IS_BRANNOCK", 3},
          {"SAVE_GAME_TYPE", "SAVE_GAME_TYPE___COOP_PLAYER1_IS_KORVANE", 2},
          {"SAVE_GAME_TYPE", "SAVE_GAME_TYPE___KORVANE", 0},
          {"MATERIAL_SHEETS", "MATERIAL_SHEET___BRANNOCK_BODY_DEFAULT", 1},
          {"MATERIAL_SHEETS", "MATERIAL_SHEET___BRANNOCK_BODY_ELECTRIC", 2},
          {"MATERIAL_SHEETS", "MATERIAL_SHEET___BRANNOCK_CAPE_DEFAULT", 3},
          {"MATERIAL_SHEETS", "MATERIAL_SHEET___BRANNOCK_CAPE_ELECTRIC", 4},
          {"BUILD_TYPES", "BUILD_TYPE___NORMAL", 1},
          {"BUILD_TYPES", "BUILD_TYPE___TOLVIK_DEMO", 4},
          {"BUILD_TYPES", "BUILD_TYPE___VS_PP5", 2},
      });
}
