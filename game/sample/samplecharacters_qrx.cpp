// SampleCharacters: the group of the sample's game objects (the script-update
// control, the character definitions, the special definition, a combo setup
// and a game-mode selector). The scene's master scope, the first node to
// start, has initialised the hierarchy below it as it activated (every
// initialize_local, then every initialize_external, in the scene's order:
// the world with the AI level, the input rig, these objects, the level
// audio and the level effects; the sound controller, the effect
// controllers and the settings state enter their libraries as they
// initialise locally, before anything looks for them) by the time the game
// objects start. They log what the objects made of it: "[Sample] Character definition <index>: <name>" for
// each definition characterlib holds, followed for one with an AI definition
// by "[Sample] AI definition <index>: base <name>, leader <name or none>",
// "[Sample] Special definition: <name>",
// "[Sample] Combo sizes: <sizes longest first>", "[Sample] Game mode selector
// <name>: flags <flags>, enabled <0|1>", "[Sample] Script update buckets:
// <count>" (the control's bucket lists, when it is the scene's handler) and
// "[Sample] Player controls: <name of each, by playable index, or none>"
// (the list of the manager PlayerLib holds; the manager hands the heroes out
// only when the scene-activated game event comes), in each frame a control's
// player changes (the manager activated it, or it was deactivated),
// "[Sample] Player control <name> at frame <N>: player <id>, character
// <name>, co-op <0|1>, camera <name>, viewport <0|1> (<x>, <y>, <width>,
// <height>)" (the co-op flag its camera was activated with, and whether the
// camera draws into its own viewport), "[Sample] Effect packages
// <collision-effect controller>: effect control <EffectsLib's effect
// controller>, sound <package> <types>, ...; gfx <package> <types>, ..."
// (the packages of the controller's two trees, each with the collision
// effect types its table answers, its local default's included) and, for
// each project
// animation state of the "animation graph" among its children, depth first,
// "[Sample] Animation state <name>: type <ANIMATION_TYPE>, behaviours
// <count>" (the type the state took from its criteria when it initialised);
// for the character camera among its descendants, "[Sample] Character
// camera <name>: mode <wanted mode>, active mode <mode>, distance <metres>,
// masks <ray mask> and <avoidance mask>, entries <count> (blend-in <each
// entry's>)"; registered for CHARACTER_CAMERA_ACTIVATED, as that event
// reaches it, "[Sample] Character camera activation <name>: input player
// <id>, character <name>, AI <name>, state manager <name>, combat
// manipulator <script> under <parent>, enabled <0|1>, mode <mode>, active
// mode <mode>" (what the activation did before it announced itself) and
// "[Sample] Camera states <state manager>: state <CAMERA_CHARACTER_DB name of
// the current state>, priority <p>, table <count> states (<id name> <count>
// for each id with states), default <DEFAULT's id name>" (its table built,
// DEFAULT kept aside), again the first frame the state manager has left
// DEFAULT;
// then it registers with the game-event control for SCENE_ACTIVATED, which
// the master scene control announces as it activates a scene scope, and
// starts the level triggers (every initialize_local, then every
// initialize_external), which stay out of the master scope's walk:
// "[Sample] Game event <name> from <sender>" as each event reaches it, and
// as SCENE_ACTIVATED does, "[Sample] Game events: <event name> <listener
// count>, ...; every event <count>" (the control's lists as the listeners
// before it have taken the announcement), "[Sample] Scene activated: <scope
// name> (<scene id>) at frame <N> (game time <t>)" (the scope the master
// scene control activated, the frame under way) and the scopes' line below
// again; in each frame where the master scene control's black screen's
// opacity or the sound controller's master volume changed, "[Sample] Scene
// fade at frame <N>: opacity <o>, master volume <v>"; as the final cutscene
// (the one a current scene named last) starts and stops playing, "[Sample]
// Final cutscene <name>: <playing|over> at frame <N>"; while a main menu
// control is there, as its windows open and shut, "[Sample] Front end at
// frame <N>: title screen <0|1>, main window <0|1>"; registered for
// CUTSCENE_DONE too, which a movie control broadcasts as its sequence ends,
// "[Sample] Movie ended at frame <N>"; registered for LEVEL_END too, which
// the level's end trigger announces, "[Sample] Level end at frame <N> (game
// time <t>): scene <current scene>, final cutscene <its movie control or
// (unnamed)>"; registered for the characters'
// CHARACTER_DAMAGE_RECEIVED too, it logs each blow that lands: "[Sample] Hit
// <victim>: by <inflictor>, damage <amount>, health <victim's health after
// it>";
// two frames later, when the characters' tasks have run, "[Sample] Scopes:
// <name> <scene id> <activated 0|1>, ..." for each scene scope ProjectLib
// lists, in the order they started, then "[Sample]
// Character root <name>: place holder <0|1>, LOD <level>" for each
// character root among its children and in the character groups among them, followed for a root with its logic by
// "[Sample] Character logic <name>: queue <size>, cursor <index>, start time
// <seconds>"; for a logic with its sweep node, "[Sample] Character sweep
// <name>: <the node's script>, visual <the visual it follows>"; and, for an
// active root, "[Sample] Character frame <name>: health <health>, face
// heading <radians>, playable updates <count>", with its visual's animation
// controller "[Sample] Character animation <name>: state <the controller's
// state>, group <the group that chose it> of <its members> in <the group
// around that>, transitions <the state's>, events <the state's>" and, with
// its capsule,
// "[Sample] Character capsule <name>: centre (<x>, <y>, <z>)"; then, for the
// camera controller among its children, "[Sample] Camera control <name>:
// modifiers <its modifiers by type>, cameras <registered count>, game camera
// <the scene's game camera>" and the character camera's line again; at two
// chosen frames (the frame under way), "[Sample] Camera pose <name> at frame
// <N>: position (<x>, <y>, <z>), orientation (<x>, <y>, <z>, <w>), fov
// <vertical degrees>, viewport (<x>, <y>, <width>, <height>), following
// <character>, capsule (<x>, <y>, <z>), character camera mode <wanted
// mode>, active mode <mode>" for that controller, the character it follows
// and the character camera; five
// frames later, for the
// spawner among its children, "[Sample] Character spawner <name>: spawned
// <count>, group <name>: <the group's members' names>"; a scene scope
// activated later (a level's, with its own characters) gets the same root
// lines two frames after it is seen activated, for the roots among its
// children and its content groups' children, and its spawner's line five
// frames after those; from then on, once a
// game second, the frame, animation and capsule lines again for every active
// character CharacterLib lists (one a spawner made is "(unnamed)"), then for
// each player control of the manager that drives a character "[Sample]
// Player <name>: character <name>, camera <name> facing (<x>, <y>, <z>),
// stick heading <radians>, length <length>, last button <logical button>"
// (the camera's forward axis in the world, the movement stick the control
// last read, the last button that started an action); for each landed hit
// (the damaged character's game event) "[Sample] Hit: <inflictor> on
// <target>, damage <d>, health left <h>" and, when it killed, "[Sample]
// Death: <target> by <inflictor>"; for a dead character among those it
// lists once a game second, "[Sample] Character ragdoll <name>: <count>
// bodies, lowest <height>, highest <height>, fastest <speed>, mean velocity
// <length>, pelvis (<x>, <y>, <z>), settled <0|1>" (its ragdoll's bodies,
// the pelvis's among them, settled once it has turned place holder); and
// every
// frame, "[Sample] Factions: ALLYFACTION <count> (<names>), ENEMYFACTION ...,
// NEUTRALFACTION ..." whenever what the level's combat orchestrator answers
// to command_get_faction changes, and "[Sample] Grant: <attacker> on <target>
// at <world time>" for each attack it newly grants (a waiting entry's grant
// time later than the last one logged for that target). With the platform
// control initialised, "[Sample] Save files: <settings file>, <progress
// file>; signed-in user <name>" and, from the game-state control, "[Sample]
// Settings: brightness <b>, contrast <c>, gamma <g>, saturation <s>, master
// volume <v>, effects volume <e>, music volume <m>, subtitles <0|1>".
// Once it has started its objects it watches the speech controller's lines:
// "[Sample] Speech <speaker>: <SPEAK_ID> requested at <game time>" for a
// speaker's first request of a line, and "[Sample] Speech <speaker>:
// <SPEAK_ID> starts at <game time>" in the frame each line's voice starts.
// From the main loop on it watches the music: "[Sample] Music intensity
// <level> at frame <N>" as the level the music intensity controller
// publishes changes (from 0), "[Sample] Music state <name>" as the sound
// controller's track state changes, and "[Sample] Music volumes <track 0>
// <track 1> ..." as the volumes the music player sets its tracks to change.
// It logs the level effects' highlight controller's definitions, "[Sample]
// Highlights <name>: <id> <definition>, ...", and watches the level
// effects' lightning storm: "[Sample] Lightning
// storm <name>: strike <count> at frame <frame> (game time <t>), pitch <p>,
// yaw <y>" in the frame a strike lights the storm's light (the count of
// strikes so far, the direction the storm drew for it).
// Once the animation visualisation among its children shows the hero's
// animation control (his player control sets it active as it activates
// him), it asks the visualisation for the hero's state as the animation
// debugger does, and logs "[Sample] Visualisation: requester <state>,
// columns <first> and <second>, first transition box <target> at (<x>,
// <y>), <width> x <height>" (the counts of the two columns, and the first
// column's first transition box: its title bar's place and width, its
// height down to its panel's lower edge). The visualisation stays switched
// off until F2 shows it (F2 again hides it); while shown, it asks every
// frame and the cursor, which the input control locks, is set free to
// click the boxes.
// Once a game second with the frame lines it logs the developer tools among
// its children: "[Sample] Debug tools at frame <N>: selector enabled <0|1>,
// temp folder children <count>, camera gun boxes <count>[ at (<x>, <y>,
// <z>), ...]" (the build selector's switch, the children the temporary
// folder kept since the scene's start emptied it, and where each box the
// camera gun shot and has not yet deleted is).
// click the boxes. The lever's hierarchy (the fragment node "lever") it
// initialises once the hero's capsule comes within kLeverReach of it on the
// ground, as a level's control initialises what arrives with a block, and
// only then gives its trigger volume its body: the trigger draws from the
// shared random generator as it sets itself up, and a body more in the
// physics world changes the order of its contacts, so runs whose hero never
// goes there keep their seeded fight as it was. Then it
// logs the look the lever shows whenever that changes, "[Sample] Lever:
// <glowing|active|passive> at frame <n> (game time <t>), at (<x>, <y>,
// <z>)", with the shown look's place.
// The gate the lever opens (the group "gate group"): once, at the first
// frame, "[Sample] Gate: closed at (<x>, <y>, <z>)", its leaf's place; it
// gives the wall's boxes and the leaf their bodies (physicsType RIGIDBODY), and
// the yard's checkpoint volume behind the doorway its trigger body, once the
// hero's capsule comes within kGateReach of the leaf on the ground, for the
// same reason as the lever's volume; and in the frame the gate's
// sequence has played to its end, "[Sample] Gate: open at frame <N>, leaf
// at (<x>, <y>, <z>)".
// Each frame the camera control's combat special cuts camera shows, it logs
// "[Sample] Special cut at frame <n>: position (<x>, <y>, <z>), look-at (<x>,
// <y>, <z>), fov <degrees>, multiplier <m>, <hero> capsule (<x>, <y>, <z>),
// <look-at character> capsule (<x>, <y>, <z>)" (the cut's output pose, the
// point it aims at, the scene's time multiplier WorldLib set and both
// fighters' capsule centres), and the first frame after, "[Sample] Special
// cut ended at frame <n>: multiplier <m>".
// The cinematic group (its trigger volume "cinematic area") it initialises
// the same way once the hero's capsule comes within kCinematicReach of the
// area on the ground, shows its marker and gives the volume its body. As
// the area's condition fires (its camera action turns the hero's camera),
// it asks the camera control for a look-at shot, command_start_lookat, from
// the shown camera to the group's target looking at its marker: "[Sample]
// Cinematic: <condition> fired at frame <N>, camera action <action>; move
// to <target> looking at <marker>, travel <s> s, fov <f>"; in the frame the
// cinematic camera reaches the target, "[Sample] Cinematic: move ended at
// frame <N>: position (<x>, <y>, <z>), orientation (<x>, <y>, <z>, <w>),
// fov <f>" (its pose); after the hold, command_stop_lookat, "[Sample]
// Cinematic: return at frame <N>, travel <s> s"; and in the frame the way
// back has ended (the blend camera switched itself off), "[Sample]
// Cinematic: back to the character camera at frame <N>: position (...),
// orientation (...), fov <f>, capsule (<x>, <y>, <z>), character camera at
// (...) facing (<x>, <y>, <z>), fov <f>" (the shown pose, the hero's
// capsule and the character camera's own pose). These two messages are the
// sample's: no game script sends them.
// The lock (the use fragment node "lock" and the lock-pick controller
// "lockpick" in the scene's "lock group") it sets up the same way once the
// hero comes within kLockReach of it, and logs what the controller made of
// it: "[Sample] Lock-pick: set up at frame <n>: pins <count>, springs
// <count>, segments <count>, pin parts <count> of <parts each>, heights
// <count> (<each>), set <count set>, registered <0|1>"; then, as it changes,
// the state the controller shows, "[Sample] Lock-pick: <StateActive while it
// answers where the closest segment lies, which only the game proper does;
// StateSceneChange while it holds a player otherwise; StateInactive> at
// frame <n>: player <input id>, segments <count>, heights (<each>), red pins
// <the chosen red pin of each segment>, game camera <name>", and what its
// use trigger received: "[Sample] Lock-pick: trigger used at frame <n>" as
// the use starts the attempt, "[Sample] Lock-pick: trigger received
// command_reactivate at frame <n>" as the given-up attempt lets it be used
// again.
// The post-process group (its blend volume "blend volume") it initialises
// the same way once the hero's capsule comes within kPostProcessReach of
// the volume on the ground, gives the volume its body, shows the group's
// white box and hands the group's "hero look" to the game camera as the
// GFX node it shows: "[Sample] Post-process: set up at frame <N>, camera
// <name> shows <look>"; then, whenever what it logs changes, "[Sample]
// Post-process at frame <N>: hero at (<x>, <y>, <z>), blend <b>, node tint
// (<r>, <g>, <b>), tint power <p>, brightness <b>, saturation <s>, contrast
// <c>, gamma <g>, bloom weight <w>, adjustments <gamma> <brightness>
// <contrast> <saturation>" (the hero's character root where the volume
// reads it, his place across the volume's depth as the volume reckons it,
// and the values its look's node shows).
// The fire group (its FireVolumeGeneral box "fire trap") it initialises the
// same way once the hero's capsule comes within kFireTrapReach of the box's
// centre on the ground, the volume making itself a trigger as it
// initialises: "[Sample] Fire: set up at frame <N> (game time <t>), fire
// trap at (<x>, <y>, <z>), <width> x <height> x <depth>, <damage> a second
// every <interval> s, hero at (<x>, <y>, <z>)" (his capsule); then every frame each character whose capsule stands
// within kFireLogMargin of the box on the ground: "[Sample] Fire: <name> at
// frame <N> (game time <t>), at (<x>, <y>, <z>), health <h>".
// The tour group (its trigger volume "tour area", whose camera action is a
// camera tour) it initialises the same way once the hero's capsule comes
// within kTourReach of the area on the ground and gives the volume its
// body: "[Sample] Tour: set up at frame <N>"; as the area's condition fires,
// "[Sample] Tour: <condition> fired at frame <N>, tour <action>"; from the
// set-up on, whenever one of them changes, "[Sample] Tour at frame <N>: game
// camera <the scene's game camera>, locks <each player control of the
// manager> [<the keys that lock it>], ..., fade <the tour fade's value>";
// while the players are locked, each frame the attack button
// (PLAYER_ATTACK_0) is pressed, "[Sample] Tour: attack pressed at frame <N>,
// <s> s of real time since the lock"; and once the game camera is the
// camera library's game camera control again with every lock gone and the
// fade clear, "[Sample] Tour: ended at frame <N>".
// The boss arena's phase-four platform (the box kBossPlatformBoxName with
// its two grab points and their chains, below the moving platform
// kBossPlatformLoadName), once a game second whenever the line changes:
// "[Sample] Boss platform: <box> enabled <0|1, in its hierarchy>, movement
// <its first actor's movement type>, hits <count> of <needed>, <grab point>
// chain <actors> actors (<kinematic> kinematic, <dynamic> dynamic), joint
// <at (<x>, <y>, <z>) or none>, <other grab point> ..., load at (<x>, <y>,
// <z>), boss <none, or for
// the character of type kUnderbossType: <name>, phase 4 set up <0|1> (its
// phase behaviour registered as the box's callback) and once set up,
// phase <the callback's phase>, box takes hits <0|1>>".
// The platform's group, written disabled, it enables as the boss's combat
// behaviour begins phase 4.
// The boss group (the underboss, its definitions and its HUD) it
// initialises the same way once the hero's capsule comes within kBossReach
// of the boss on the ground: "[Sample] Boss: set up at frame <N>, <boss> at
// (<x>, <y>, <z>), hero at (<x>, <y>, <z>)" (his capsule); then, as they
// change, the state of the boss's root behaviour ("[Sample] Boss: root
// state <UNDERBOSS_STATES> at frame <N>") and the boss HUD's switch
// ("[Sample] Boss: HUD enabled at frame <N>", or disabled), the phase its
// combat behaviour runs ("[Sample] Boss: phase <n> at frame <N>", 0 the
// flight), in the flight the point the boss sets off for ("[Sample] Boss:
// flees to (<x>, <y>, <z>) at frame <N> from (<x>, <y>, <z>), hero at (<x>,
// <y>, <z>)"), its turn to circular flight ("[Sample] Boss: flight circular
// at frame <N>, hero at (<x>, <y>, <z>)") and its points used up ("[Sample]
// Boss: flight points used up at frame <N>, hero at (<x>, <y>, <z>)"), the
// lower bound of its health ("[Sample] Boss: lower bound <b>
// at frame <N>", a share of its full health) and the boss's
// health ("[Sample] Boss: health <h> of <full> at frame <N>", the full
// health its definition gives), its place ("[Sample] Boss: at (<x>, <y>,
// <z>) at frame <N>", as its phase changes and whenever its height has moved
// more than kBossHeightStep from the last logged), in phase 4 the jumps its
// phase behaviour has made ("[Sample] Boss: phase 4 step <n> at frame
// <N>", as the count changes) and whether it takes the platform's hits (it
// burns the arena from the platform: "[Sample] Boss: platform hits
// <taken|ignored> at frame <N>, boss at (<x>, <y>, <z>)", as it changes),
// phase 4's minion wave, which it lists with the ragdoll admin at the
// set-up ("[Sample] Boss: minion wave <name> listed with <admin> (<n>
// spawners), <awake|asleep>"), as it wakes, sleeps and spawns ("[Sample]
// Boss: minion wave <awake|asleep> at frame <N>", "[Sample] Boss: minion
// wave spawned <n> at frame <N>, the last at (<x>, <y>, <z>)"), the
// platform's side walls ("[Sample] Boss: side walls <in the world|out of
// the world> at frame <N>"), and each of the fight's
// game events (700 to 715): "[Sample] Boss: game event <name> (<number>) at
// frame <N>"; at the defeat it has the admin remove the wave's fallen
// minions ("[Sample] Boss: fallen minions removed at frame <N>: <k> of the
// wave's <n> bodies off its list, <h> hidden").
#include <cmath>
#include <cstdio>
#include <string>

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/audio/music_qrx.h"
#include "game/audio/musicintensity_qrx.h"
#include "game/audio/soundctrl_qrx.h"
#include "game/audio/soundeffects_qrx.h"
#include "game/audio/soundlib_qrx.h"
#include "game/audio/speakctrl_qrx.h"
#include "game/boss/bossfight.h"
#include "game/boss/underboss_qrx.h"
#include "game/boss/underbosscombat_qrx.h"
#include "game/effects/dynamicobjects_qrx.h"
#include "game/effects/effectslib_qrx.h"
#include "game/effects/fxgfxeffectctrl_qrx.h"
#include "game/effects/fxhighlight_qrx.h"
#include "game/effects/gfxeffects_qrx.h"
#include "game/animationcontrol/animationstate_qrx.h"
#include "game/animationcontrol/animationstategroup_qrx.h"
#include "game/animationcontrol/animationstatevg_qrx.h"
#include "game/cameras/cameracombatspecialcuts_qrx.h"
#include "game/cameras/cameractrl_qrx.h"
#include "game/cameras/cameralib_qrx.h"
#include "game/cameras/charactercamera_qrx.h"
#include "game/cameras/charactercameradbitem_qrx.h"
#include "game/cameras/charactercamerastatemanager_qrx.h"
#include "game/characters/characterlib_qrx.h"
#include "game/characters/characterroot_qrx.h"
#include "game/characters/characterrootlogic_qrx.h"
#include "game/characters/charactersweepattack_qrx.h"
#include "game/combat/combatorchestrator_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "game/devtools/animationvisualisationctrl_qrx.h"
#include "game/devtools/animationvisualizationitem_qrx.h"
#include "game/devtools/debugcameratool_qrx.h"
#include "game/enemyai/behaviorhandler_qrx.h"
#include "game/enemyai/enemydef_qrx.h"
#include "game/common/platformnodemessages.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/platformctrl_qrx.h"
#include "game/gameflow/playerctrl_qrx.h"
#include "game/gameflow/playerlib_qrx.h"
#include "game/gameflow/playermanager_qrx.h"
#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/gamemodules.h"
#include "game/levels/levelscenectrl_qrx.h"
#include "game/levels/masterscenectrl_qrx.h"
#include "game/levels/scenectrllib_qrx.h"
#include "game/levels/scenescope_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/menus/mainmenuscenectrl_qrx.h"
#include "game/menus/menumouseinput_qrx.h"
#include "game/menus/menuwidgetselector_qrx.h"
#include "game/menus/menuwindow_qrx.h"
#include "game/menus/movieplayerctrl_qrx.h"
#include "game/menus/screenfadectrl_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "game/triggers/gameeventlib_qrx.h"
#include "game/weapons/firevolumegeneral_qrx.h"
#include "game/weapons/weaponbase_qrx.h"
#include "game/triggers/triggerconditionbase_qrx.h"
#include "game/weapons/lockpickctrl_qrx.h"
#include "game/weapons/weaponlib_qrx.h"
#include "game/boss/bossfight.h"
#include "game/boss/underbosscombat_qrx.h"
#include "game/boss/underbossflee_qrx.h"
#include "game/boss/underbossphase1_qrx.h"
#include "game/boss/underbossplatform_qrx.h"
#include "game/boss/underbossminionsragdolladmin_qrx.h"
#include "game/characters/characterspawner_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace samplecharacters {

struct SampleCharacters : ScriptModule<SampleCharacters> {};

const ScriptNamedProperty<ScriptList<int32_t>> kComboSizes{"m_eComboSizeList:list(integer)"};
const ScriptNamedProperty<int32_t> kGameModeFlags{"_iGameModeFlags:integer"};
const ScriptNamedProperty<ScriptList<ScriptList<EntityRef>>> kManualResumeLists{
    "m_eManualResumeListList:list(list(entity))"};
const ScriptNamedProperty<bool> kIsPlaceHolder{"m_tIsPlaceHolder:truth"};
const ScriptNamedProperty<int32_t> kLODLevel{"_iLODLevel:integer"};
const ScriptNamedProperty<EntityRef> kLogic{"m_eLogic:entity"};
const ScriptNamedProperty<float> kHealth{"m_nHealth:number"};
const ScriptNamedProperty<float> kFaceHeading{"m_nFaceHeading:number"};
const ScriptNamedProperty<int32_t> kNumSpawned{"_inumspawned:integer"};
const ScriptNamedProperty<EntityRef> kSpawnGroup{"_echaractergroup:entity"};
const ScriptNamedProperty<ScriptList<EntityRef>> kGroupMembers{"_echaracterrootlist:list(entity)"};
const ScriptNamedProperty<EntityRef> kAIDef{"m_eAIDef:entity"};
const ScriptNamedProperty<EntityRef> kCharacterPhysics{"m_eCharacterPhysics:entity"};
const ScriptNamedProperty<EntityRef> kCharacterVisual{"m_eCharacterVisual:entity"};
const ScriptNamedProperty<EntityRef> kAnimationCtrl{"m_eAnimationCtrl:entity"};
// The inflator's capsule size and its button.
const ScriptNamedProperty<float> kCapsuleWidth{"width:number"};
const ScriptNamedProperty<float> kCapsuleHeight{"height:number"};
constexpr ScriptMessage<void()> kButtonInflate{"button_inflate"};

// GAME_EVENT___CHARACTER_DAMAGE_RECEIVED: a character root took a blow
// (the root as sender, the damage as value, the inflictor as data).

// The level effects' group among the scene's hierarchies, and the level
// triggers' group, which the game objects start themselves.
const char* const kLevelEffectsName = "level effects";
const char* const kLevelTriggersName = "level triggers";
// The level effects' lightning storm and what it drew for its strike.
const char* const kStormName = "storm";
const char* const kHighlightControlName = "highlight control";
const ScriptNamedProperty<EntityRef> kStormCurrentLight{"_eCurrentLight:entity"};
const ScriptNamedProperty<float> kStormActualPitch{"_nActualPitch:number"};
const ScriptNamedProperty<float> kStormActualYaw{"_nActualYaw:number"};
// The developer tools among the game objects.
const char* const kBuildSelectorName = "debug build selector";
const char* const kTempFolderName = "debug temp folder";
const char* const kCameraGunName = "camera gun";

const char* NameOf(EntityRef e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "?"; }
const char* ShownName(const EntityRef& e) {
  const char* name = e.Get() ? e.Get()->GetName() : nullptr;
  return name && name[0] ? name : "(unnamed)";
}
const int32_t kFactionCount = 3;

// The character whose coming near sets up the groups that wait for him.
const char* const kNearingCharacterName = "hero";
// The lever's fragment node, its looks and how near (on the ground) the
// hero comes before the game objects initialise it.
const char* const kLeverName = "lever";
const char* const kLeverLookNames[] = {"lever glowing", "lever active", "lever passive"};
const float kLeverReach = 2.5f;
// Its trigger volume, which arrives without a body: the game objects make it
// a trigger (physicsType TRIGGER) as they initialise the lever, so that the
// physics world of the runs that never go there stays as it was.
const char* const kLeverTriggerName = "TriggerUse";
const ScriptNamedProperty<int32_t> kPhysicsType{"physicsType:integer"};
const int32_t kPhysicsTypeRigidBody = 1;
const int32_t kPhysicsTypeTrigger = 2;
// The gate: its group, its leaf and sequence, its boxes that arrive without
// a body and how near the hero comes before they get theirs.
const char* const kGateGroupName = "gate group";
const char* const kGateLeafName = "gate leaf";
const char* const kGateSequenceName = "gate sequence";
const char* const kGateBoxNames[] = {"gate wall west", "gate wall east", "gate wall side", "gate leaf"};
// The yard's checkpoint volume behind the doorway, a trigger from then on.
const char* const kGateYardName = "yard area";
const float kGateReach = 3.5f;
enum GateStep : int32_t { kGateUnseen = 0, kGateClosed = 1, kGateOpen = 2 };
// The lock: its group, its use fragment node and trigger, the controller,
// and how near the hero comes before the game objects set it up.
const char* const kLockGroupName = "lock group";
const char* const kLockName = "lock";
const char* const kLockCtrlName = "lockpick";
const char* const kLockTriggerName = "TriggerUse";
const float kLockReach = 2.5f;
const ScriptNamedProperty<bool> kUseTriggered{"_tIsTriggered:truth"};
const char* const kLockStateNames[] = {"StateInactive", "StateSceneChange", "StateActive"};
// The phase-four platform's box, its moving platform and the character
// type of the boss (CHARACTER_TYPE___UNDERBOSS).
const char* const kBossPlatformBoxName = "UnderbossPhase4Platform";
// The master scene control's black screen.
const char* const kBlackScreenName = "black screen";
const char* const kBossPlatformLoadName = "Load";
const char* const kBossPlatformRightGrabPointName = "RightGrabPoint";
// The platform's group, written disabled, and the phase that enables it.
const char* const kBossPlatformGroupName = "boss platform";
const int32_t kBossFlightPhase = 0;
const int32_t kBossPlatformPhase = 4;
const int32_t kUnderbossType = 25;
// MOVEMENT_TYPE___KINEMATIC and MOVEMENT_TYPE___DYNAMIC.
const int32_t kKinematicMovement = 1;
const int32_t kDynamicMovement = 2;
std::string ShownNumber(float x) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", static_cast<double>(x));
  return text;
}

// The cinematic group: its volume, the volume's condition and camera
// action, the target and the marker, how near the hero comes before it is
// initialised, and the shot (seconds of game time, vertical degrees).
const char* const kCinematicGroupName = "cinematic group";
const char* const kCinematicAreaName = "cinematic area";
const char* const kCinematicConditionName = "hero enters cinematic area";
const char* const kCinematicActionName = "CameraAction_SET_CHARACTER_CAM_DIR";
const char* const kCinematicTargetName = "cinematic target";
const char* const kCinematicMarkerName = "cinematic marker";
const char* const kCinematicCameraNames[] = {"cinematic camera", "cinematic back camera"};
const float kCinematicReach = 2.2f;
const float kCinematicTravelTime = 1.0f;
const float kCinematicFov = 45.0f;
const float kCinematicHoldTime = 1.0f;
const float kCinematicReturnTime = 1.0f;
// The steps of the shot.
enum CinematicStep : int32_t {
  kCinematicAway,
  kCinematicArmed,
  kCinematicMoving,
  kCinematicHolding,
  kCinematicReturning,
  kCinematicBlending,
  kCinematicDone
};
// The post-process group: its volume, looks and box, and how near the hero
// comes before it is initialised.
const char* const kPostProcessGroupName = "post-process group";
const char* const kPostProcessVolumeName = "blend volume";
const char* const kPostProcessLookName = "hero look";
const char* const kPostProcessBoxName = "white box";
const float kPostProcessReach = 1.8f;
const ScriptNamedProperty<float> kBoxDepth{"depth:number"};
const ScriptNamedProperty<float> kBoxWidth{"width:number"};
const ScriptNamedProperty<float> kBoxHeight{"height:number"};
// The fire group: its volume, how near the hero comes before it is
// initialised, and how near the box a character's capsule stands for his
// frame lines.
const char* const kFireGroupName = "fire group";
const char* const kFireTrapName = "fire trap";
const float kFireTrapReach = 3.5f;
const float kFireLogMargin = 1.0f;
// The tour group: its volume, the volume's condition and tour action, its
// fade, and how near the hero comes before it is initialised; the logical
// button that skips a tour.
const char* const kTourGroupName = "tour group";
const char* const kTourAreaName = "tour area";
const char* const kTourConditionName = "hero enters tour area";
const char* const kTourActionName = "CameraAction_CAMERA_TOUR";
const char* const kTourFadeName = "tour fade";
const float kTourReach = 0.9f;
const int32_t kTourSkipButton = 21;
// The steps of the tour as the game objects see it.
enum TourStep : int32_t { kTourAway, kTourArmed, kTourFired, kTourLocked, kTourDone };
// The boss group: the boss, its HUD, how near the hero comes before it is
// initialised, the state of its root behaviour, and the fight's game
// events (GAME_EVENT___UNDERBOSS_GOTO_PHASE1 to the last platform hit).
const char* const kBossGroupName = "boss group";
const char* const kBossName = "underboss";
const char* const kBossHudName = "UnderBossHUD";
const float kBossReach = 5.0f;
// Phase 3's raised floor and the climbs' volumes at its two ladders (the
// boss's and the heroes'), which arrive without bodies: the set-up gives the
// floor a static body (physicsType RIGIDBODY) and makes the volumes
// triggers before it initialises the group.
const char* const kBossPhase3FloorName = "phase 3 floor";
const char* const kBossPhase3ClimbNames[] = {"ladder use", "hero ladder use"};
// The boss's place is logged as its phase changes and whenever its height
// has moved more than this from the last logged one (a climb, a jump).
const float kBossHeightStep = 0.5f;
const ScriptNamedProperty<float> kHealthLowerBound{"m_nHealthLowerBound:number"};
// Phase 4's minion wave, the ragdoll admin the game objects list it with,
// the platform's side walls, and the boss's defeat
// (GAME_EVENT___UNDERBOSS_DEFEATED), on which the admin removes the fallen
// minions.
const char* const kBossMinionWaveName = "Wave_phase4_001";
const char* const kBossMinionAdminName = "UnderBossMinionsRagdollsAdmin";
const char* const kBossSidewallsName = "Sidewalls";
const int32_t kBossDefeatedEvent = 704;
const int32_t kBossFirstEvent = 700;
const int32_t kBossLastEvent = 715;

// The character camera's settings and modes: as loaded, before the scene is
// activated, and again once its activation has run.
template <typename Ctx>
void LogCharacterCamera(const Ctx& ctx, const EntityRef& camera) {
  using namespace charactercamera;
  if (!camera.Get()) return;
  const ScriptList<CameraModeProperties> entries = ctx.PropertyOf(camera, kCameraProperties);
  std::string blends;
  for (int32_t i = 0; i < entries.Size(); ++i) {
    char blend[32];
    const float time = entries[i].Get().nInitialBlendInTime();
    std::snprintf(blend, sizeof(blend), "%s%.2f", i ? " " : "", time);
    blends += blend;
  }
  FormLogLine("[Sample] Character camera %s: mode %d, active mode %d, distance %.2f, masks %d and %d, entries %d (blend-in %s)\n",
              NameOf(camera), ctx.PropertyOf(camera, kCameraMode).Get(), ctx.PropertyOf(camera, kActiveStateMode).Get(),
              ctx.PropertyOf(camera, kActualDistance).Get(), ctx.PropertyOf(camera, kCastRayShapeGroupMask).Get(),
              ctx.PropertyOf(camera, kAvoidCharacterShapeGroupMask).Get(), entries.Size(), blends.c_str());
}

// The scene's scopes in the order they started: name, scene id, activated.
template <typename Ctx>
void LogScopes(Ctx& ctx) {
  std::string line;
  const ScriptList<EntityRef> scopes = ctx.PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kSceneList);
  for (int32_t i = 0; i < scopes.Size(); ++i) {
    const EntityRef scope = scopes[i].Get();
    bool activated = false;
    ctx.Ask(activated, scope, scenescope::kIsActivated);
    line += (i ? ", " : "") + std::string(NameOf(scope)) + " " +
            std::to_string(ctx.PropertyOf(scope, scenescope::kSceneId).Get()) + (activated ? " 1" : " 0");
  }
  FormLogLine("[Sample] Scopes: %s\n", line.empty() ? "none" : line.c_str());
}

// What the camera's activation has done by the time it announces itself:
// its companions found and created and itself enabled, its state not yet
// changed (the active mode still the loaded one).
template <typename Ctx>
void LogCharacterCameraActivation(const Ctx& ctx, const EntityRef& camera) {
  using namespace charactercamera;
  const EntityRef manipulator = ctx.PropertyOf(camera, kCombatManipulator).Get();
  const EntityRef parent = manipulator.Get() ? ctx.PropertyOf(manipulator, kLogicalParentProperty).Get() : EntityRef();
  FormLogLine("[Sample] Character camera activation %s: input player %d, character %s, AI %s, state manager %s, combat "
              "manipulator %s under %s, enabled %d, mode %d, active mode %d\n",
              NameOf(camera), ctx.PropertyOf(camera, kInputPlayerId).Get(), ShownName(ctx.PropertyOf(camera, kCharacterRoot).Get()),
              ShownName(ctx.PropertyOf(camera, kAI).Get()), ShownName(ctx.PropertyOf(camera, kStateManager).Get()),
              manipulator.Get() ? manipulator.Get()->GetScriptName() : "none", ShownName(parent),
              ctx.PropertyOf(camera, kEnabledProperty).Get() ? 1 : 0, ctx.PropertyOf(camera, kCameraMode).Get(),
              ctx.PropertyOf(camera, kActiveStateMode).Get());
}
// The state manager's current state and its table: the states registered
// under each id (DEFAULT, kept aside, named apart).
template <typename Ctx>
void LogCameraStates(Ctx& ctx, const EntityRef& manager) {
  namespace sm = charactercamerastatemanager;
  if (!manager.Get()) return;
  const auto idName = [&ctx](const EntityRef& state) {
    if (!state.Get()) return std::string("none");
    ScriptFunctionLocal<ScriptText> name;
    ctx.CallFor(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("CAMERA_CHARACTER_DB"),
             ctx.PropertyOf(state, charactercameradbitem::kCharacterCamID).Get());
    return std::string(name.Get().CStr());
  };
  const ScriptList<ScriptList<EntityRef>> table = ctx.PropertyOf(manager, sm::kCharacterCamDBTable);
  std::string entries;
  int32_t states = 0;
  for (int32_t id = 0; id < table.Size(); ++id) {
    const int32_t n = table[id].Get().Size();
    if (n == 0) continue;
    states += n;
    entries += (entries.empty() ? "" : ", ") + idName(table[id].Get()[0].Get()) + " " + std::to_string(n);
  }
  FormLogLine("[Sample] Camera states %s: state %s, priority %d, table %d states (%s), default %s\n", NameOf(manager),
              idName(ctx.PropertyOf(manager, sm::kCurrentState).Get()).c_str(), ctx.PropertyOf(manager, sm::kStateCurrent)->iPriority().Get(),
              states, entries.c_str(), idName(ctx.PropertyOf(manager, sm::kDefaultState).Get()).c_str());
}
// The game seconds between the characters' frame lines.
const float kFrameLogInterval = 1.0f;
// The speech controller's queued and sounding lines.
const ScriptNamedProperty<ScriptList<SpeakEventStruct>> kRequestedSpeaks{
    "_RequestedSpeakEventStructList:list(speakeventstruct)"};
const ScriptNamedProperty<ScriptList<SpeakEventStruct>> kPlayingSpeaks{"_PlayingSpeakEventStructList:list(speakeventstruct)"};
// The frames under way at which the shown camera's pose is logged: after
// data/input/camera.input has walked the hero (frames 44-102) and the camera
// has settled, once the main menu's black screen has lifted, and after its
// mouse has turned the camera (frames 134-143);
// with data/input/combat.input, just before its pad's attack (frame 300),
// as a thug circles the hero, and once the combat camera has blended in.
const int32_t kCameraPoseFrames[] = {124, 184, 295, 420};
// The animation visualisation among the game objects, the key that shows and
// hides it (F2) and its mode (ANIMATION_DEBUG_VISUALIZATIONS: transitions).
const char* const kVisualisationName = "animation visualisation";
const int32_t kVisualisationKey = 0x3C;
const int32_t kShowTransitions = 1;
// The main menu's selector and the values the game objects give it.
const char* const kSelectorName = "Letters";
const char* const kSelectorValues[] = {"A", "B", "C"};
// The mouse node's cursor messages.
constexpr ScriptMessage<void()> kShowCursor{"ShowCursor"};
constexpr ScriptMessage<void(bool)> kSetLockedToCenter{"SetLockedToCenter(locked:truth)"};
// GAME_EVENTS the game objects log as hits and deaths.
const int32_t kGameEventCharacterDead = 201;
const int32_t kGameEventCharacterDamageReceived = 203;
constexpr ScriptMessage<Vector(Vector)> kConvertDirectionToWorldSpace{"convertdirectiontoworldspace(vector):vector"};

// The frames after a scope's activation is seen at which its character
// roots and its spawner are logged.
const int32_t kScopeRootsFrame = 2;
const int32_t kScopeSpawnerFrame = kScopeRootsFrame + 5;
const char* const kSpawnerName = "spawner";

// Logs the character roots once their tasks have run.
struct LogRoots : SampleCharacters::Block<LogRoots> {
  SCRIPT_LOCAL(EntityRef, e);
  SCRIPT_LOCAL(int32_t, iframe);
  SCRIPT_LOCAL(ScriptText, sfactions);
  SCRIPT_LOCAL(ScriptList<float>, lgranttimes);
  SCRIPT_LOCAL(float, nsincelog);
  SCRIPT_LOCAL(EntityRef, emanager);
  SCRIPT_LOCAL(bool, tstateslogged);
  // The speakers and lines whose first request was logged; the voices of
  // the lines whose start was.
  SCRIPT_LOCAL(ScriptList<EntityRef>, lspeakers);
  SCRIPT_LOCAL(ScriptList<int32_t>, lspeaks);
  SCRIPT_LOCAL(ScriptList<int32_t>, lspokenvoices);
  SCRIPT_LOCAL(EntityRef, ecameractrl);
  SCRIPT_LOCAL(EntityRef, echaractercamera);
  // The loose props the dynamic-object controller tracks, each with the
  // time of its last report logged (-1: none since its last impact).
  SCRIPT_LOCAL(ScriptList<EntityRef>, lprops);
  SCRIPT_LOCAL(ScriptList<float>, lproptimes);
  // The animation visualisation: its controller, whether its first request
  // was logged and whether it is shown.
  SCRIPT_LOCAL(EntityRef, evisualisation);
  SCRIPT_LOCAL(bool, tvisualisationlogged);
  SCRIPT_LOCAL(bool, tvisualisationshown);
  // The music: the track state and the tracks' volumes last logged.
  SCRIPT_LOCAL(EntityRef, emusicstate);
  SCRIPT_LOCAL(int32_t, imusicintensity);
  SCRIPT_LOCAL(ScriptText, smusicvolumes);
  // The level's lightning storm: whether its light shone last frame and
  // the strikes seen.
  SCRIPT_LOCAL(bool, tstormlit);
  SCRIPT_LOCAL(int32_t, istrikes);
  // The lever, whether its hierarchy was initialised, its looks (glowing,
  // active, passive) and the one last logged.
  SCRIPT_LOCAL(EntityRef, elever);
  SCRIPT_LOCAL(bool, tleverstarted);
  SCRIPT_LOCAL(ScriptList<EntityRef>, llooks);
  SCRIPT_LOCAL(int32_t, ileverlook);
  // The gate: its step (GateStep), whether its boxes have their bodies, its
  // group, leaf and sequence.
  SCRIPT_LOCAL(int32_t, igatestep);
  SCRIPT_LOCAL(bool, tgatesolid);
  SCRIPT_LOCAL(EntityRef, egate);
  SCRIPT_LOCAL(EntityRef, egateleaf);
  SCRIPT_LOCAL(EntityRef, egatesequence);
  // The cinematic shot: its step, the group and the game time the step
  // began.
  SCRIPT_LOCAL(int32_t, icinematicstep);
  SCRIPT_LOCAL(EntityRef, ecinematic);
  SCRIPT_LOCAL(float, ncinematicsince);
  // The post-process group once set up, and its last line.
  SCRIPT_LOCAL(EntityRef, epostprocess);
  SCRIPT_LOCAL(ScriptText, spostprocess);
  // The camera tour: its step, its group, the state last logged and the
  // real time since the players' lock.
  SCRIPT_LOCAL(int32_t, itourstep);
  SCRIPT_LOCAL(EntityRef, etour);
  SCRIPT_LOCAL(ScriptText, stour);
  SCRIPT_LOCAL(float, ntoursincelock);
  // The lock: whether it was set up, its trigger and controller, the
  // controller's state and the trigger's use last logged.
  SCRIPT_LOCAL(bool, tlockstarted);
  SCRIPT_LOCAL(EntityRef, elocktrigger);
  SCRIPT_LOCAL(EntityRef, elockctrl);
  SCRIPT_LOCAL(int32_t, ilockstate);
  SCRIPT_LOCAL(bool, tlockused);
  SCRIPT_LOCAL(int32_t, ilockpinsset);
  // The weapons: whether the registry was logged, the characters whose
  // health was seen with the health last seen, and the seconds of weapon
  // lines logged.
  SCRIPT_LOCAL(bool, tweaponslogged);
  SCRIPT_LOCAL(ScriptList<EntityRef>, lhealthcharacters);
  SCRIPT_LOCAL(ScriptList<float>, lhealths);
  SCRIPT_LOCAL(int32_t, iweaponseconds);
  // The pick-up: whether the lying weapon was given its template, the
  // weapon the hero was last seen offered and the weapon last logged in his
  // hand.
  SCRIPT_LOCAL(bool, tweapontemplateset);
  SCRIPT_LOCAL(EntityRef, eofferedweapon);
  SCRIPT_LOCAL(EntityRef, ecarriedweapon);
  // Whether the combat special cuts camera showed last frame.
  SCRIPT_LOCAL(bool, tspecialcutshown);
  // The fire trap once its group is set up.
  SCRIPT_LOCAL(EntityRef, efiretrap);
  // The boss platform's line last logged.
  SCRIPT_LOCAL(ScriptText, sbossplatform);
  // The black screen once found, and its opacity and the master volume as
  // last logged.
  SCRIPT_LOCAL(EntityRef, eblackscreen);
  SCRIPT_LOCAL(ScriptText, sscenefade);
  // The main menu's selector and the value index last logged.
  SCRIPT_LOCAL(EntityRef, eselector);
  SCRIPT_LOCAL(int32_t, iselectorindex);
  // The front end's game mode last logged.
  SCRIPT_LOCAL(int32_t, igamemode);
  // The player of each player control (by playable index) as last logged.
  SCRIPT_LOCAL(ScriptList<int32_t>, lplayerids);
  // The boss once its group is set up, its root's state and its HUD's
  // switch as last logged.
  SCRIPT_LOCAL(EntityRef, eboss);
  SCRIPT_LOCAL(int32_t, ibossstate);
  SCRIPT_LOCAL(bool, tbosshud);
  SCRIPT_LOCAL(float, nbosshealth);
  SCRIPT_LOCAL(int32_t, ibossphase);
  SCRIPT_LOCAL(float, nbossbound);
  SCRIPT_LOCAL(float, nbossheight);
  // The phase-four jumps its phase behaviour counts, and whether it takes
  // the platform's hits, as last logged.
  SCRIPT_LOCAL(int32_t, ibossstep);
  SCRIPT_LOCAL(bool, tbossburns);
  // The flight's point, and whether it has turned circular and used its
  // points up, as last logged.
  SCRIPT_LOCAL(Vector, vbossflight);
  SCRIPT_LOCAL(bool, tbosscircular);
  SCRIPT_LOCAL(bool, tbosscornerable);
  // Phase 4's minion wave once the boss group is set up, the platform's
  // side walls, and as last logged whether the wave is
  // awake, how many it has spawned and whether the walls take part in the
  // world.
  SCRIPT_LOCAL(EntityRef, eminionwave);
  SCRIPT_LOCAL(EntityRef, esidewalls);
  SCRIPT_LOCAL(bool, twaveawake);
  SCRIPT_LOCAL(int32_t, iwavespawned);
  SCRIPT_LOCAL(bool, tsidewalls);
  // The scene scopes seen activated (the master scope, whose characters
  // stand among these objects, from the first look), the scope activated
  // since and the frames since its activation was seen (-1: none watched).
  SCRIPT_LOCAL(ScriptList<EntityRef>, lscopesseen);
  SCRIPT_LOCAL(EntityRef, eactivatedscope);
  SCRIPT_LOCAL(int32_t, iscopeframes);
  // The final cutscene once a current scene names one, whether it played
  // last frame, and the front end's windows as last logged (title screen
  // 2 + main window 1; -1 while no main menu control is there).
  SCRIPT_LOCAL(EntityRef, efinalmovie);
  SCRIPT_LOCAL(bool, tfinalplaying);
  SCRIPT_LOCAL(int32_t, ifrontend);
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT_FRAME();
    SCRIPT_WAIT_FRAME();
    LogScopes(*this);
    iscopeframes = -1;
    ifrontend = -1;
    SCRIPT_DO(WatchScopes());
    SCRIPT_DO(LogEachRoot(EntityRef(Self())));
    SCRIPT_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, kGameEventCharacterDamageReceived,
                EntityRef(Self()));
    SCRIPT_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, kGameEventCharacterDead,
                EntityRef(Self()));
    e = EntityRef();
    SCRIPT_ASK(e, EntityRef(Self()), kFindNodeMessage, "camera control");
    LogCameraControl(e.Get());
    ecameractrl = e.Get();
    e = EntityRef();
    SCRIPT_ASK(e, EntityRef(Self()), kFindNodeMessage, "character camera");
    LogCharacterCamera(*this, e.Get());
    echaractercamera = e.Get();
    emanager = e.Get().Get() ? PropertyOf(e.Get(), charactercamera::kStateManager).Get() : EntityRef();
    for (iframe = 0; iframe < 5; iframe += 1) {
      SCRIPT_DO(WatchScopes());
      SCRIPT_DO(LogCameraStatesOnLeavingDefault());
      SCRIPT_DO(LogSpeech());
      SCRIPT_DO(LogLooseProps());
      SCRIPT_DO(LogStorm());
      SCRIPT_WAIT_FRAME();
    }
    e = EntityRef();
    SCRIPT_ASK(e, EntityRef(Self()), kFindNodeMessage, kVisualisationName);
    evisualisation = e.Get();
    e = EntityRef();
    SCRIPT_ASK(e, EntityRef(Self()), kFindNodeMessage, kSpawnerName);
    LogSpawner(e.Get());
    nsincelog = 0.0f;
    while (true) {
      SCRIPT_DO(WatchScopes());
      SCRIPT_DO(LogCameraStatesOnLeavingDefault());
      SCRIPT_DO(LogCameraPose());
      SCRIPT_DO(LogCombat());
      SCRIPT_DO(LogSpeech());
      SCRIPT_DO(LogLooseProps());
      SCRIPT_DO(LogStorm());
      SCRIPT_DO(DriveVisualisation());
      SCRIPT_DO(LogMusic());
      SCRIPT_DO(DriveLever());
      SCRIPT_DO(DriveGate());
      SCRIPT_DO(LogSpecialCut());
      SCRIPT_DO(DriveCinematic());
      SCRIPT_DO(DrivePostProcess());
      SCRIPT_DO(DriveTour());
      SCRIPT_DO(DriveLock());
      SCRIPT_DO(LogWeapons(nsincelog.Get() + BuiltinValueOf(kTimePassedValue) >= kFrameLogInterval - 0.001f));
      SCRIPT_DO(LogWeaponPickUp());
      SCRIPT_DO(DriveFire());
      SCRIPT_DO(DriveBoss());
      SCRIPT_DO(LogSceneFade());
      SCRIPT_DO(LogFinalCutscene());
      SCRIPT_DO(LogFrontEnd());
      SCRIPT_DO(LogSelector());
      SCRIPT_DO(LogGameMode());
      SCRIPT_DO(LogPlayerActivations());
      nsincelog = nsincelog.Get() + BuiltinValueOf(kTimePassedValue);
      // A second's frames of fixed length add up to a hair under a second.
      if (nsincelog.Get() >= kFrameLogInterval - 0.001f) {
        nsincelog = nsincelog.Get() - kFrameLogInterval;
        SCRIPT_DO(LogCharacterFrames());
        SCRIPT_DO(LogDebugTools());
        SCRIPT_DO(LogBossPlatform());
        SCRIPT_DO(FillSelector());
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The weapons: at first WeaponLib's registry and the weapon closest to
  // the hero; each burn or blow that changes a character's health (every
  // character CharacterLib lists), with the game time and where his capsule
  // is; every second (second) each one's health and the inflator's size,
  // the inflator inflated after the first.
  void LogWeapons(bool second) {
    if (!tweaponslogged.Get()) {
      tweaponslogged = true;
      EntityRef hero;
      HANDLER_DO(AskSceneHero(hero));
      std::string names;
      const ScriptList<EntityRef> weapons = PropertyOf(WeaponLib::GetLibraryEntity(), weaponlib::kWeaponList);
      for (int32_t i = 0; i < weapons.Size(); ++i) names += std::string(i ? ", " : "") + NameOf(weapons[i].Get());
      FormLogLine("[Sample] Weapons: registry %s\n", names.empty() ? "none" : names.c_str());
      EntityRef closest;
      const Vector from = hero.Get() ? PropertyOf(hero, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
      HANDLER_CALL_FOR(closest, weaponlib::kGetClosestWeapon, from);
      const Vector at = closest.Get() ? PropertyOf(closest, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
      FormLogLine("[Sample] Weapons: closest to hero %s at (%.3f, %.3f, %.3f)\n", ShownName(closest), at.x, at.y, at.z);
    }
    const ScriptList<EntityRef> characters = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterList);
    for (int32_t i = 0; i < characters.Size(); ++i) {
      const EntityRef character = characters[i].Get();
      if (!character.Get()) continue;
      const EntityRef capsule = PropertyOf(character, kCharacterPhysics).Get();
      const Vector c = capsule.Get() ? PropertyOf(capsule, kWorldPosProperty).Get() : Vector(0.0f, 0.0f, 0.0f);
      const float health = PropertyOf(character, kHealth).Get();
      int32_t k = lhealthcharacters.Find(character);
      if (k == -1) {
        lhealthcharacters.PushBack(character);
        lhealths.PushBack(health);
        k = lhealthcharacters.Size() - 1;
      }
      if (health != lhealths[k].Get()) {
        FormLogLine("[Sample] Weapons: %s health %.1f at game time %.3f, at (%.3f, %.3f, %.3f)\n", ShownName(character),
                    health, BuiltinValueOf(kGameTimeValue), c.x, c.y, c.z);
        lhealths[k] = health;
      }
      if (second) {
        FormLogLine("[Sample] Weapons: %s health each second %.1f at game time %.3f, at (%.3f, %.3f, %.3f)\n",
                    ShownName(character), health, BuiltinValueOf(kGameTimeValue), c.x, c.y, c.z);
      }
    }
    if (!second) return;
    iweaponseconds = iweaponseconds.Get() + 1;
    EntityRef inflator;
    HANDLER_ASK(inflator, EntityRef(Self()), kFindNodeMessage, "inflator");
    if (!inflator.Get()) return;
    FormLogLine("[Sample] Weapons: inflator width %.3f, height %.3f\n", PropertyOf(inflator, kCapsuleWidth).Get(),
                PropertyOf(inflator, kCapsuleHeight).Get());
    if (iweaponseconds.Get() == 1) HANDLER_SEND(inflator, kButtonInflate);
  }
  // The hero's pick-up: at first the lying weapon gets its template, as a
  // weapon made from one does; then the frame the player control offers him
  // a weapon (his next weapon set), and the frame the weapon has come to
  // rest in his hand (attached, under his hand's attacher, with its
  // template's look): its movement type, its place and the attacher's.
  void LogWeaponPickUp() {
    if (!tweapontemplateset.Get()) {
      tweapontemplateset = true;
      EntityRef lying, weaponTemplate;
      HANDLER_ASK(lying, EntityRef(Self()), kFindNodeMessage, "lying weapon");
      HANDLER_ASK(weaponTemplate, EntityRef(Self()), kFindNodeMessage, "weapon template");
      if (lying.Get() && weaponTemplate.Get()) HANDLER_SEND(lying, weaponbase::kSetRefModel, weaponTemplate);
    }
    EntityRef hero;
    HANDLER_DO(AskSceneHero(hero));
    if (!hero.Get()) return;
    int32_t frame = 0;
    const EntityRef offered = PropertyOf(hero, characterroot::p::kNextWeapon).Get();
    if (offered.Get() && offered.Get() != eofferedweapon.Get().Get()) {
      HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
      FormLogLine("[Sample] Weapons: hero's next weapon %s at frame %d (game time %.3f)\n", ShownName(offered),
                  static_cast<int>(frame + 1), BuiltinValueOf(kGameTimeValue));
    }
    eofferedweapon = offered;
    const EntityRef weapon = PropertyOf(hero, characterroot::p::kWeapon).Get();
    if (!weapon.Get() || weapon.Get() == ecarriedweapon.Get().Get()) return;
    const EntityRef hand = PropertyOf(hero, characterroot::p::kBoneAttacher).Get();
    const EntityRef look = PropertyOf(weapon, weaponbase::kSheetSourceModel).Get();
    if (!PropertyOf(weapon, weaponbase::kAttached).Get() || !hand.Get() ||
        PropertyOf(weapon, kTransformParentProperty).Get().Get() != hand.Get() ||
        look.Get() != PropertyOf(weapon, weaponbase::kRefModel).Get().Get() || !look.Get())
      return;
    ecarriedweapon = weapon;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    const Vector at = PropertyOf(weapon, kWorldPosProperty).Get(), handAt = PropertyOf(hand, kWorldPosProperty).Get();
    const Quat turn = PropertyOf(weapon, kWorldOrientProperty).Get();
    FormLogLine("[Sample] Weapons: hero holds %s at frame %d (game time %.3f), movement type %d, look %s, at (%.3f, %.3f, "
                "%.3f) turned (%.4f, %.4f, %.4f, %.4f), hand at (%.3f, %.3f, %.3f)\n",
                ShownName(weapon), static_cast<int>(frame + 1), BuiltinValueOf(kGameTimeValue),
                PropertyOf(weapon, kMovementTypeProperty).Get(), ShownName(look), at.x, at.y, at.z, turn.x, turn.y, turn.z,
                turn.w, handAt.x, handAt.y, handAt.z);
  }
  // The fire trap: set up as the hero comes near, then the characters by
  // it, frame by frame.
  void DriveFire() {
    if (!efiretrap.Get().Get()) return DriveFireSetUp();
    const EntityRef trap = efiretrap.Get();
    const Vector centre = PropertyOf(trap, kWorldPosProperty).Get();
    const float halfWidth = 0.5f * PropertyOf(trap, kBoxWidth).Get(), halfDepth = 0.5f * PropertyOf(trap, kBoxDepth).Get();
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    const ScriptList<EntityRef> characters = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterList);
    for (int32_t i = 0; i < characters.Size(); ++i) {
      const EntityRef character = characters[i].Get();
      const EntityRef capsule = character.Get() ? PropertyOf(character, kCharacterPhysics).Get() : EntityRef();
      if (!capsule.Get()) continue;
      const Vector c = PropertyOf(capsule, kWorldPosProperty).Get();
      const float dx = std::fabs(c.x - centre.x) - halfWidth, dz = std::fabs(c.z - centre.z) - halfDepth;
      if (dx > kFireLogMargin || dz > kFireLogMargin) continue;
      FormLogLine("[Sample] Fire: %s at frame %d (game time %.3f), at (%.3f, %.3f, %.3f), health %.1f\n", ShownName(character),
                  static_cast<int>(frame + 1), BuiltinValueOf(kGameTimeValue), c.x, c.y, c.z, PropertyOf(character, kHealth).Get());
    }
  }
  // The group initialised once the hero comes near; the trap's box and
  // burn logged.
  void DriveFireSetUp() {
    EntityRef group, trap;
    bool near = false;
    HANDLER_DO(AskGroupNear(near, group, trap, kFireGroupName, kFireTrapName, kFireTrapReach));
    if (!near) return;
    efiretrap = trap;
    HANDLER_DO(InitializeNow(group));
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    const Vector at = PropertyOf(trap, kWorldPosProperty).Get();
    Vector h;
    HANDLER_DO(AskSceneHeroPlace(h));
    FormLogLine("[Sample] Fire: set up at frame %d (game time %.3f), %s at (%.3f, %.3f, %.3f), %.3f x %.3f x %.3f, %.1f a second "
                "every %.3f s, hero at (%.3f, %.3f, %.3f)\n",
                static_cast<int>(frame + 1), BuiltinValueOf(kGameTimeValue), NameOf(trap), at.x, at.y, at.z,
                PropertyOf(trap, kBoxWidth).Get(), PropertyOf(trap, kBoxHeight).Get(), PropertyOf(trap, kBoxDepth).Get(),
                PropertyOf(trap, firevolumegeneral::kDamage).Get(), PropertyOf(trap, firevolumegeneral::kDamageInterval).Get(),
                h.x, h.y, h.z);
  }
  // The boss: set up as the hero comes near, then its root's state and its
  // HUD's switch as they change.
  void DriveBoss() {
    if (!eboss.Get().Get()) return DriveBossSetUp();
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    const int32_t state = BossRootState(eboss.Get());
    if (state != ibossstate.Get()) {
      ibossstate = state;
      ScriptFunctionLocal<ScriptText> name;
      HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, "UNDERBOSS_STATES", state);
      FormLogLine("[Sample] Boss: root state %s at frame %d\n", name.Get().CStr(), static_cast<int>(frame + 1));
    }
    EntityRef hud;
    HANDLER_ASK(hud, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kBossHudName);
    const bool shown = hud.Get() && PropertyOf(hud, kEnabledProperty).Get();
    if (shown != tbosshud.Get()) {
      tbosshud = shown;
      FormLogLine("[Sample] Boss: HUD %s at frame %d\n", shown ? "enabled" : "disabled", static_cast<int>(frame + 1));
    }
    const int32_t phase = ibossphase.Get();
    HANDLER_DO(LogBossPhase(static_cast<int>(frame + 1)));
    HANDLER_DO(LogBossMinions(static_cast<int>(frame + 1)));
    const Vector at = PropertyOf(eboss.Get(), kWorldPosProperty).Get();
    if (phase != ibossphase.Get() || std::fabs(at.y - nbossheight.Get()) > kBossHeightStep) {
      nbossheight = at.y;
      FormLogLine("[Sample] Boss: at (%.3f, %.3f, %.3f) at frame %d\n", at.x, at.y, at.z, static_cast<int>(frame + 1));
    }
    const float bound = PropertyOf(eboss.Get(), kHealthLowerBound).Get();
    if (bound != nbossbound.Get()) {
      nbossbound = bound;
      FormLogLine("[Sample] Boss: lower bound %.3f at frame %d\n", bound, static_cast<int>(frame + 1));
    }
    const float health = PropertyOf(eboss.Get(), kHealth).Get();
    if (health != nbosshealth.Get()) {
      nbosshealth = health;
      FormLogLine("[Sample] Boss: health %.1f of %.1f at frame %d\n", health, bossfight::FullHealthOf(*this, eboss.Get()),
                  static_cast<int>(frame + 1));
    }
  }
  // The phase the boss's combat behaviour runs, as it changes (none before
  // the combat behaviour exists or while no phase has the focus), and in
  // phase 4 its step (the jumps made) as it changes.
  void LogBossPhase(int frame) {
    const EntityRef root = BossRootBehavior(eboss.Get());
    const EntityRef combat = root.Get() ? PropertyOf(root, underboss::kCombatBehavior).Get() : EntityRef();
    EntityRef current;
    if (combat.Get()) HANDLER_ASK(current, combat, underbosscombat::kGetCurrentPhaseBehaviour);
    const int32_t phase = current.Get() ? PropertyOf(current, underbosscombat::kPhaseOf).Get() : -1;
    if (phase == kBossFlightPhase) HANDLER_DO(LogBossFlight(current, frame));
    const int32_t step = phase == kBossPlatformPhase ? PropertyOf(current, underbossphase1::kPhase4Step).Get() : ibossstep.Get();
    if (step != ibossstep.Get()) {
      ibossstep = step;
      FormLogLine("[Sample] Boss: phase 4 step %d at frame %d\n", static_cast<int>(step), frame);
    }
    bool burns = false;
    if (phase == kBossPlatformPhase) HANDLER_ASK(burns, current, underbossphase1::kBoxCanBeHit);
    if (burns != tbossburns.Get()) {
      tbossburns = burns;
      const Vector at = PropertyOf(eboss.Get(), kWorldPosProperty).Get();
      FormLogLine("[Sample] Boss: platform hits %s at frame %d, boss at (%.3f, %.3f, %.3f)\n", burns ? "taken" : "ignored",
                  frame, at.x, at.y, at.z);
    }
    if (phase == ibossphase.Get()) return;
    ibossphase = phase;
    if (phase >= 0) FormLogLine("[Sample] Boss: phase %d at frame %d\n", static_cast<int>(phase), frame);
    // The platform's group takes part in the world from the fourth phase on.
    if (phase != kBossPlatformPhase) return;
    EntityRef platform;
    HANDLER_ASK(platform, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kBossPlatformGroupName);
    if (platform.Get()) PropertyOf(platform, kEnabledProperty) = true;
  }
  // The flight's point as the boss sets off for it, its turn to circular
  // flight, and the points used up (from then on a hero that corners the
  // boss ends the flight), each with the hero's place.
  void LogBossFlight(const EntityRef& flight, int frame) {
    const Vector target = PropertyOf(flight, underbossflee::kFleeTarget).Get();
    const bool circular = PropertyOf(flight, underbossflee::kCircularMode).Get();
    const bool cornerable = PropertyOf(flight, underbossflee::kFleeSequenceDone).Get();
    if (target == vbossflight.Get() && circular == tbosscircular.Get() && cornerable == tbosscornerable.Get()) return;
    Vector h;
    HANDLER_DO(AskSceneHeroPlace(h));
    const Vector b = PropertyOf(eboss.Get(), kWorldPosProperty).Get();
    if (target != vbossflight.Get())
      FormLogLine("[Sample] Boss: flees to (%.3f, %.3f, %.3f) at frame %d from (%.3f, %.3f, %.3f), hero at (%.3f, %.3f, %.3f)\n",
                  target.x, target.y, target.z, frame, b.x, b.y, b.z, h.x, h.y, h.z);
    if (circular != tbosscircular.Get())
      FormLogLine("[Sample] Boss: flight circular at frame %d, hero at (%.3f, %.3f, %.3f)\n", frame, h.x, h.y, h.z);
    if (cornerable != tbosscornerable.Get())
      FormLogLine("[Sample] Boss: flight points used up at frame %d, hero at (%.3f, %.3f, %.3f)\n", frame, h.x, h.y, h.z);
    vbossflight = target;
    tbosscircular = circular;
    tbosscornerable = cornerable;
  }
  // Phase 4's wave as it wakes, sleeps and spawns (the minion at its slot),
  // and the platform's side walls as they join or leave the world.
  void LogBossMinions(int frame) {
    const EntityRef wave = eminionwave.Get();
    if (wave.Get()) {
      const bool awake = PropertyOf(wave, characterspawner::kActive).Get();
      if (awake != twaveawake.Get()) {
        twaveawake = awake;
        FormLogLine("[Sample] Boss: minion wave %s at frame %d\n", awake ? "awake" : "asleep", frame);
      }
      const int32_t spawned = PropertyOf(wave, characterspawner::kNumSpawned).Get();
      const ScriptList<EntityRef> slots = PropertyOf(wave, characterspawner::kCharacterRootList);
      if (spawned != iwavespawned.Get() && slots.Size() > 0) {
        iwavespawned = spawned;
        const Vector at = PropertyOf(slots[0].Get(), kWorldPosProperty).Get();
        FormLogLine("[Sample] Boss: minion wave spawned %d at frame %d, the last at (%.3f, %.3f, %.3f)\n",
                    static_cast<int>(spawned), frame, at.x, at.y, at.z);
      }
    }
    const bool walls = esidewalls.Get().Get() && PropertyOf(esidewalls.Get(), kGlobalEnabledProperty).Get();
    if (walls == tsidewalls.Get()) return;
    tsidewalls = walls;
    FormLogLine("[Sample] Boss: side walls %s at frame %d\n", walls ? "in the world" : "out of the world", frame);
  }
  // The state of the boss's root behaviour (the one its behaviour handler
  // has active); -1 before it has one.
  int32_t BossRootState(const EntityRef& boss) {
    const EntityRef root = BossRootBehavior(boss);
    return root.Get() ? PropertyOf(root, underboss::kState).Get() : -1;
  }
  // The root behaviour the boss's behaviour handler has active (none before).
  EntityRef BossRootBehavior(const EntityRef& boss) {
    const EntityRef handler = PropertyOf(boss, characterroot::p::kBehaviorHandler).Get();
    return handler.Get() ? PropertyOf(handler, behaviorhandler::kActiveRootBehavior).Get() : EntityRef();
  }
  // The group initialised once the hero comes near, the fight's events
  // listened to.
  void DriveBossSetUp() {
    EntityRef group, boss;
    bool near = false;
    HANDLER_DO(AskGroupNear(near, group, boss, kBossGroupName, kBossName, kBossReach));
    if (!near) return;
    eboss = boss;
    nbosshealth = -1.0f;
    ibossphase = -1;
    ibossstep = 0;
    tbossburns = false;
    vbossflight = Vector(0.0f, 0.0f, 0.0f);
    tbosscircular = false;
    tbosscornerable = false;
    nbossbound = PropertyOf(boss, kHealthLowerBound).Get();
    nbossheight = PropertyOf(boss, kWorldPosProperty).Get().y;
    for (int32_t event = kBossFirstEvent; event <= kBossLastEvent; ++event)
      HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, event, EntityRef(Self()));
    EntityRef floor;
    HANDLER_ASK(floor, group, kFindNodeMessage, kBossPhase3FloorName);
    if (floor.Get()) PropertyOf(floor, kPhysicsType) = kPhysicsTypeRigidBody;
    for (const char* name : kBossPhase3ClimbNames) {
      EntityRef climb;
      HANDLER_ASK(climb, group, kFindNodeMessage, name);
      if (climb.Get()) PropertyOf(climb, kPhysicsType) = kPhysicsTypeTrigger;
    }
    HANDLER_DO(InitializeNow(group));
    ibossstate = BossRootState(boss);
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    const Vector at = PropertyOf(boss, kWorldPosProperty).Get();
    Vector h;
    HANDLER_DO(AskSceneHeroPlace(h));
    FormLogLine("[Sample] Boss: set up at frame %d, %s at (%.3f, %.3f, %.3f), hero at (%.3f, %.3f, %.3f)\n",
                static_cast<int>(frame + 1), NameOf(boss), at.x, at.y, at.z, h.x, h.y, h.z);
    HANDLER_DO(ListBossMinionWave(group));
  }
  // The group's minion wave, listed with its ragdoll admin, and the
  // platform's side walls (in the platform's group).
  void ListBossMinionWave(const EntityRef& group) {
    EntityRef wave, admin, walls;
    HANDLER_ASK(wave, group, kFindNodeMessage, kBossMinionWaveName);
    HANDLER_ASK(admin, group, kFindNodeMessage, kBossMinionAdminName);
    HANDLER_ASK(walls, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kBossSidewallsName);
    eminionwave = wave;
    esidewalls = walls;
    twaveawake = wave.Get() && PropertyOf(wave, characterspawner::kActive).Get();
    iwavespawned = wave.Get() ? PropertyOf(wave, characterspawner::kNumSpawned).Get() : 0;
    if (!wave.Get() || !admin.Get()) return;
    HANDLER_SEND(admin, underbossminionsragdolladmin::kAddToSpawnerList, wave);
    FormLogLine("[Sample] Boss: minion wave %s listed with %s (%d spawners), %s\n", NameOf(wave), NameOf(admin),
                static_cast<int>(PropertyOf(admin, underbossminionsragdolladmin::kSpawnerList).Size()),
                twaveawake.Get() ? "awake" : "asleep");
  }
  // The camera's states once, the first frame its state manager has left
  // the DEFAULT state it starts in.
  void LogCameraStatesOnLeavingDefault() {
    // The camera takes its state manager as the scene's activation reaches it.
    if (!emanager.Get().Get() && echaractercamera.Get().Get())
      emanager = PropertyOf(echaractercamera.Get(), charactercamera::kStateManager).Get();
    const EntityRef manager = emanager;
    if (tstateslogged || !manager.Get()) return;
    const EntityRef current = PropertyOf(manager, charactercamerastatemanager::kCurrentState).Get();
    if (!current.Get() || current.Get() == PropertyOf(manager, charactercamerastatemanager::kDefaultState).Get().Get()) return;
    tstateslogged = true;
    LogCameraStates(*this, manager);
  }
  // The speech controller's lines: a speaker's first request of a line as
  // it queues, and each line in the frame its voice starts, with the game
  // time of that frame.
  void LogSpeech() {
    const EntityRef speech = speaklib::SpeakCtrlEntity();
    if (!speech.Get()) return;
    const ScriptList<SpeakEventStruct> requested = PropertyOf(speech, kRequestedSpeaks);
    for (int32_t i = 0; i < requested.Size(); ++i) {
      const EntityRef speaker = requested[i]->eSpeaker().Get();
      const int32_t speak = requested[i]->eventSpeakDefStruct()->m_iSpeak();
      bool logged = false;
      for (int32_t k = 0; k < lspeakers.Size() && !logged; ++k)
        logged = lspeakers[k].Get().Get() == speaker.Get() && lspeaks[k].Get() == speak;
      if (logged) continue;
      lspeakers.PushBack(speaker);
      lspeaks.PushBack(speak);
      HANDLER_DO(LogLine(speaker, speak, "requested"));
    }
    const ScriptList<SpeakEventStruct> playing = PropertyOf(speech, kPlayingSpeaks);
    for (int32_t i = 0; i < playing.Size(); ++i) {
      const int32_t voice = playing[i]->iSoundID();
      if (voice == -1 || lspokenvoices.Find(voice) >= 0) continue;
      lspokenvoices.PushBack(voice);
      HANDLER_DO(LogLine(playing[i]->eSpeaker().Get(), playing[i]->eventSpeakDefStruct()->m_iSpeak(), "starts"));
    }
  }
  // The music's intensity level and the sound controller's music track
  // state as they change, and the
  // volumes the music player's tracks are set to (each controller's
  // target) as they change.
  void LogMusic() {
    const EntityRef control = soundlib::SoundCtrlEntity();
    const EntityRef state = control.Get() ? PropertyOf(control, soundctrl::kMusicTrackState).Get() : EntityRef();
    if (state.Get() != emusicstate.Get().Get()) {
      emusicstate = state;
      if (state.Get()) FormLogLine("[Sample] Music state %s\n", NameOf(state));
    }
    Entity* library = SoundLib::GetLibraryEntity();
    const EntityRef intensity = library ? PropertyOf(EntityRef(library), soundlib::kMusicIntensityCtrl).Get() : EntityRef();
    int32_t level = 0;
    if (intensity.Get()) Ask(level, intensity, musicintensity::kGetIntensityLevel);
    if (level != imusicintensity.Get()) {
      imusicintensity = level;
      int32_t frame = 0;
      HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
      FormLogLine("[Sample] Music intensity %d at frame %d\n", static_cast<int>(level), static_cast<int>(frame + 1));
    }
    const EntityRef player = library ? PropertyOf(EntityRef(library), soundlib::kMusicPlayer).Get() : EntityRef();
    if (!player.Get()) return;
    const ScriptList<EntityRef> tracks = PropertyOf(player, musicplayer::kCtrlList);
    std::string volumes;
    for (int32_t i = 0; i < tracks.Size(); ++i) {
      char text[16];
      std::snprintf(text, sizeof(text), "%s%.2f", i ? " " : "", PropertyOf(tracks[i].Get(), kSoundVolumeProperty).Get());
      volumes += text;
    }
    if (volumes.empty() || volumes == smusicvolumes.Get().CStr()) return;
    smusicvolumes = ScriptText(volumes.c_str());
    FormLogLine("[Sample] Music volumes %s\n", volumes.c_str());
  }
  // Each strike of the level's storm in the frame its light comes on (a
  // strike lights the light it picks until its last pulse has fallen),
  // with the strikes so far and the direction drawn for it.
  void LogStorm() {
    EntityRef level, storm;
    HANDLER_ASK(level, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kLevelEffectsName);
    if (level.Get()) HANDLER_ASK(storm, level, kFindNodeMessage, kStormName);
    if (!storm.Get()) return;
    const EntityRef light = PropertyOf(storm, kStormCurrentLight).Get();
    const bool lit = light.Get() && PropertyOf(light, kEnabledProperty).Get();
    if (lit && !tstormlit.Get()) {
      istrikes = istrikes.Get() + 1;
      int32_t frame = 0;
      HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
      FormLogLine("[Sample] Lightning storm %s: strike %d at frame %d (game time %.3f), pitch %.2f, yaw %.2f\n",
                  NameOf(storm), static_cast<int>(istrikes.Get()), static_cast<int>(frame + 1),
                  BuiltinValueOf(kGameTimeValue), PropertyOf(storm, kStormActualPitch).Get(),
                  PropertyOf(storm, kStormActualYaw).Get());
    }
    tstormlit = lit;
  }
  // The black screen's opacity and the sound controller's master volume,
  // in each frame either changed.
  void LogSceneFade() {
    if (!eblackscreen.Get().Get()) HANDLER_ASK(eblackscreen, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kBlackScreenName);
    const EntityRef fade = eblackscreen;
    const EntityRef control = soundlib::SoundCtrlEntity();
    if (!fade.Get() || !control.Get()) return;
    float volume = 0.0f;
    HANDLER_ASK(volume, control, soundctrl::kGetMasterVolume);
    char pair[64];
    std::snprintf(pair, sizeof(pair), "opacity %.4f, master volume %.4f", PropertyOf(fade, screenfadectrl::kSpriteOpacity).Get(),
                  volume);
    if (std::string(pair) == sscenefade.Get().CStr()) return;
    sscenefade = ScriptText(pair);
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Scene fade at frame %d: %s\n", static_cast<int>(frame + 1), pair);
  }
  // The current scene's final cutscene as its movie control starts and
  // stops playing it.
  void LogFinalCutscene() {
    EntityRef scene;
    HANDLER_ASK(scene, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kGetCurrentScene);
    const EntityRef named = scene.Get() ? PropertyOf(scene, scenescope::kFinalCutsceneMovie).Get() : EntityRef();
    if (named.Get()) efinalmovie = named;
    const EntityRef movie = efinalmovie;
    if (!movie.Get()) return;
    bool playing = false;
    HANDLER_ASK(playing, movie, movieplayerctrl::kIsPlaying);
    if (playing == tfinalplaying.Get()) return;
    tfinalplaying = playing;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Final cutscene %s: %s at frame %d\n", NameOf(movie), playing ? "playing" : "over",
                static_cast<int>(frame + 1));
  }
  // The main menu control's title screen and main window, as they open and
  // shut, while the control is there.
  void LogFrontEnd() {
    const EntityRef control = SceneCtrlLibVariable(scenectrllib::kMainMenuSceneCtrl).Get();
    if (!control.Get()) {
      // Gone with its scene: its windows are logged afresh when it is back.
      ifrontend = -1;
      return;
    }
    const EntityRef title = PropertyOf(control, mainmenuscenectrl::kTitleScreenWindow).Get();
    const EntityRef main = PropertyOf(control, mainmenuscenectrl::kMainWindow).Get();
    const int32_t shown = (title.Get() && PropertyOf(title, kEnabledProperty).Get() ? 2 : 0) +
                          (main.Get() && PropertyOf(main, kEnabledProperty).Get() ? 1 : 0);
    if (shown == ifrontend.Get()) return;
    ifrontend = shown;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Front end at frame %d: title screen %d, main window %d\n", static_cast<int>(frame + 1),
                static_cast<int>(shown / 2), static_cast<int>(shown % 2));
  }
  // The main menu's selector, once a second while it is not known: given
  // its values when it has none, shown at once (its window may have opened
  // it already: a return from a level opens the main window as the scene
  // starts), and its window's button labels their click shrink.
  void FillSelector() {
    namespace ws = menuwidgetselector;
    if (eselector.Get().Get()) return;
    HANDLER_ASK(eselector, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kSelectorName);
    const EntityRef selector = eselector;
    if (!selector.Get() || PropertyOf(selector, ws::kValueList).Get().Size() > 0) return;
    // The main window's button labels: a click shrinks them before it acts
    // (a property the scene files do not keep).
    const EntityRef window = PropertyOf(selector, menuwidgetbase::kWindow).Get();
    const ScriptList<EntityRef> widgets = PropertyOf(window, menuwindow::kWidgetList);
    for (int32_t i = 0; i < widgets.Size(); ++i) {
      EntityRef label;
      HANDLER_ASK(label, widgets[i].Get(), kFindNodeMessage, "Name");
      if (label.Get() && widgets[i].Get().Get() != selector.Get()) PropertyOf(label, menumouseinput::kClickEffectSize) = true;
    }
    std::string values;
    for (int32_t id = 0; id < static_cast<int32_t>(sizeof(kSelectorValues) / sizeof(kSelectorValues[0])); ++id) {
      HANDLER_SEND(selector, ws::kAddValueElement, id, ScriptText(kSelectorValues[id]));
      values += std::string(id ? ", " : "") + kSelectorValues[id];
    }
    HANDLER_SEND(selector, ws::kUpdateValueMessage);
    iselectorindex = PropertyOf(selector, ws::kCurrentIndex).Get();
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Selector %s: values %s at frame %d\n", kSelectorName, values.c_str(), static_cast<int>(frame + 1));
  }
  // The selector's value, in each frame it changed.
  void LogSelector() {
    const EntityRef selector = eselector;
    if (!selector.Get()) return;
    const int32_t index = PropertyOf(selector, menuwidgetselector::kCurrentIndex).Get();
    if (index == iselectorindex.Get()) return;
    iselectorindex = index;
    const auto values = PropertyOf(selector, menuwidgetselector::kValueList);
    const std::string value = index >= 0 && index < values.Size() ? values[index]->sValue().Get().CStr() : "nothing";
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Selector %s shows %s at frame %d\n", kSelectorName, value.c_str(), static_cast<int>(frame + 1));
  }
  // The front end's game mode, in each frame it changed.
  void LogGameMode() {
    const int32_t mode = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kGameMode).Get();
    if (mode == igamemode.Get()) return;
    igamemode = mode;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Game mode %d at frame %d\n", static_cast<int>(mode), static_cast<int>(frame + 1));
  }
  // Each player control of the manager, in each frame its player changed
  // (the manager activated it for a player, or it was deactivated): the
  // player, the character it drives, whether its camera was activated for
  // co-op, that camera and the camera's viewport.
  void LogPlayerActivations() {
    const EntityRef manager = playerlib::PlayerManagerEntity();
    if (!manager.Get()) return;
    const ScriptList<EntityRef> controls = PropertyOf(manager, playermanager::kPlayerCtrlList);
    while (lplayerids.Size() < controls.Size()) lplayerids.PushBack(-1);
    for (int32_t i = 0; i < controls.Size(); ++i) {
      const EntityRef control = controls[i].Get();
      const int32_t player = control.Get() ? PropertyOf(control, playerctrl::kPlayerId).Get() : -1;
      if (player == lplayerids[i].Get()) continue;
      lplayerids[i] = player;
      const EntityRef camera = PropertyOf(control, playerctrl::kCamera).Get();
      const EntityRef character = PropertyOf(control, playerctrl::kCharacterRoot).Get();
      int32_t frame = 0;
      HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
      const bool shown = camera.Get() != nullptr;
      FormLogLine("[Sample] Player control %s at frame %d: player %d, character %s, co-op %d, camera %s, viewport %d "
                  "(%d, %d, %d, %d)\n",
                  NameOf(control), static_cast<int>(frame + 1), static_cast<int>(player),
                  character.Get() ? ShownName(character) : "none",
                  shown && PropertyOf(camera, cameractrl::kIsCoop).Get() ? 1 : 0, shown ? NameOf(camera) : "none",
                  shown && PropertyOf(camera, cameralib::kUseViewport).Get() ? 1 : 0,
                  shown ? PropertyOf(camera, cameralib::kViewportPositionX).Get() : 0,
                  shown ? PropertyOf(camera, cameralib::kViewportPositionY).Get() : 0,
                  shown ? PropertyOf(camera, cameralib::kViewportWidth).Get() : 0,
                  shown ? PropertyOf(camera, cameralib::kViewportHeight).Get() : 0);
    }
  }
  // The phase-four platform: its hits, its grab points' chains and the
  // boss's phase-four state, when it changes.
  void LogBossPlatform() {
    const EntityRef scene(BuiltinValueOf(kSceneValue));
    EntityRef box, load, right;
    HANDLER_ASK(box, scene, kFindNodeMessage, kBossPlatformBoxName);
    HANDLER_ASK(load, scene, kFindNodeMessage, kBossPlatformLoadName);
    if (!box.Get() || !load.Get()) return;
    EntityRef left;
    HANDLER_ASK(left, box, underbossplatform::kGetGrabPoint);
    HANDLER_ASK(right, box, kFindNodeMessage, kBossPlatformRightGrabPointName);
    const ScriptList<EntityRef> boxActors = ActorsOf(box);
    const int32_t boxMovement = boxActors.Size() > 0 ? PropertyOf(boxActors[0].Get(), kMovementTypeProperty).Get() : -1;
    std::string line = std::string(NameOf(box)) + " enabled " + (PropertyOf(box, kGlobalEnabledProperty).Get() ? "1" : "0") +
                       ", movement " + std::to_string(boxMovement) + ", hits " +
                       std::to_string(PropertyOf(box, underbossplatform::kHitCounter).Get()) + " of " +
                       std::to_string(PropertyOf(box, underbossplatform::kHitsNeeded).Get());
    for (const EntityRef& point : {left, right}) {
      if (!point.Get()) continue;
      EntityRef chain;
      HANDLER_ASK(chain, point, underbossplatform::kGetChain);
      line += ", " + std::string(NameOf(point)) + " chain " + DescribeChain(ActorsOf(chain)) + ", joint " +
              DescribePlace(PropertyOf(point, underbossplatform::kJointNode).Get());
    }
    line += ", load " + DescribePlace(load) + ", boss ";
    HANDLER_DO(DescribeBossPhaseFour(line, box));
    if (line == sbossplatform.Get().CStr()) return;
    sbossplatform = ScriptText(line.c_str());
    FormLogLine("[Sample] Boss platform: %s\n", line.c_str());
  }
  // The actors of a node's physics (none without).
  ScriptList<EntityRef> ActorsOf(const EntityRef& node) {
    const EntityRef body = node.Get() ? PropertyOf(node, kPhysicsProperty).Get() : EntityRef();
    return body.Get() ? PropertyOf(body, kActorsProperty).Get() : ScriptList<EntityRef>();
  }
  // A chain's actors by movement type: "<count> actors (<kinematic>
  // kinematic, <dynamic> dynamic)".
  std::string DescribeChain(const ScriptList<EntityRef>& actors) {
    int32_t kinematic = 0, dynamic = 0;
    for (int32_t i = 0; i < actors.Size(); ++i) {
      const int32_t movement = actors[i].Get().Get() ? PropertyOf(actors[i].Get(), kMovementTypeProperty).Get() : 0;
      kinematic += movement == kKinematicMovement ? 1 : 0;
      dynamic += movement == kDynamicMovement ? 1 : 0;
    }
    return std::to_string(actors.Size()) + " actors (" + std::to_string(kinematic) + " kinematic, " + std::to_string(dynamic) +
           " dynamic)";
  }
  std::string DescribePlace(const EntityRef& node) {
    if (!node.Get()) return "none";
    const Vector at = PropertyOf(node, kWorldPosProperty).Get();
    char place[64];
    std::snprintf(place, sizeof(place), "at (%.3f, %.3f, %.3f)", at.x, at.y, at.z);
    return place;
  }
  // The boss (the first character CharacterLib lists of the boss's type)
  // and its phase-four state as the box sees it.
  void DescribeBossPhaseFour(std::string& line, const EntityRef& box) {
    EntityRef boss;
    const ScriptList<EntityRef> characters = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterList);
    for (int32_t i = 0; i < characters.Size() && !boss.Get(); ++i) {
      const EntityRef character = characters[i].Get();
      if (character.Get() && bossfight::CharacterTypeOf(*this, character) == kUnderbossType) boss = character;
    }
    if (!boss.Get()) {
      line += "none";
      return;
    }
    const EntityRef phase = PropertyOf(box, underbossplatform::kCallbackNode).Get();
    line += std::string(ShownName(boss)) + ", phase 4 set up " + (phase.Get() ? "1" : "0");
    if (!phase.Get()) return;
    bool takesHits = false;
    HANDLER_ASK(takesHits, phase, underbossphase1::kBoxCanBeHit);
    line += ", phase " + std::to_string(PropertyOf(phase, underbosscombat::kPhaseOf).Get()) + ", box takes hits " +
            (takesHits ? "1" : "0");
  }
  // Each first-contact report of a loose prop the dynamic-object
  // controller records (a character's capsule is no prop), in the frame it
  // is first seen, and the impact its sweep then plays (the record's report
  // time cleared), with the prop where it is then.
  void LogLooseProps() {
    Entity* library = EffectsLib::GetLibraryEntity();
    const EntityRef control = library ? PropertyOf(library, effectslib::kDynamicCollisionEffect).Get() : EntityRef();
    if (!control.Get()) return;
    const ScriptList<EntityRef> nodes = PropertyOf(control, dynamicobjectseffectctrl::kDynamicObjectList);
    const ScriptList<DynamicObjectInfo> infos = PropertyOf(control, dynamicobjectseffectctrl::kDynamicObjectInfoList);
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    frame += 1;
    for (int32_t i = 0; i < nodes.Size() && i < infos.Size(); ++i) {
      const EntityRef node = nodes[i].Get();
      if (!node.Get()) continue;
      bool capsule = false;
      Ask(capsule, node, kIsOfTypeMessage, ScriptText("CollisionCapsuleNode"));
      if (capsule) continue;
      int32_t k = lprops.Find(node);
      if (k == -1) {
        lprops.PushBack(node);
        lproptimes.PushBack(-1.0f);
        k = lprops.Size() - 1;
      }
      const auto info = infos[i];
      const float reported = info->nLastImpactTime().Get();
      const float logged = lproptimes[k].Get();
      if (reported >= 0.0f && reported != logged) {
        lproptimes[k] = reported;
        FormLogLine("[Sample] Loose prop %s: contact at frame %d (game time %.3f), impact force %.3f, mass %.1f, types %d on %d\n",
                    NameOf(node), static_cast<int>(frame), reported, info->nImpactForce().Get(), info->nImpactMass().Get(),
                    info->iSelfSoundType().Get(), info->iColliderSoundType().Get());
      } else if (reported == -1.0f && logged >= 0.0f) {
        lproptimes[k] = -1.0f;
        const Vector at = PropertyOf(node, kWorldPosProperty).Get();
        FormLogLine("[Sample] Loose prop %s: impact at frame %d (game time %.3f), impact force %.3f, at (%.4f, %.4f, %.4f)\n",
                    NameOf(node), static_cast<int>(frame), BuiltinValueOf(kGameTimeValue),
                    info->nImpactForce().Get(), at.x, at.y, at.z);
      }
    }
  }
  void LogLine(const EntityRef& speaker, int32_t speak, const char* what) {
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("SPEAK_ID"), speak);
    FormLogLine("[Sample] Speech %s: %s %s at %.2f\n", ShownName(speaker), name.Get().CStr(), what,
                BuiltinValueOf(kGameTimeValue));
  }
  // The animation visualisation asks for the hero's state as the animation
  // debugger does, once the hero's control is the one it shows: first in
  // every run (its result logged, the display kept switched off), then every
  // frame while it is shown; the visualisation key switches it on and off,
  // and a switch rebuilds the display about the current state.
  void DriveVisualisation() {
    const EntityRef visualisation = evisualisation;
    const EntityRef control =
        visualisation.Get() ? PropertyOf(visualisation, animationvisualisationctrl::kActiveAnimationCtrl).Get() : EntityRef();
    if (!control.Get()) return;
    bool toggled = false;
    HANDLER_CALL_FOR(toggled, kIsKeyPressedBuiltin, kVisualisationKey);
    if (toggled) {
      tvisualisationshown = !tvisualisationshown.Get();
      PropertyOf(visualisation, kEnabledProperty) = tvisualisationshown.Get();
    }
    const bool first = !tvisualisationlogged.Get();
    if (!first && !tvisualisationshown.Get()) return;
    if (tvisualisationshown.Get()) FreeCursor();
    if (first) {
      const EntityRef data = PropertyOf(control, animationctrl::kAnimationData).Get();
      PropertyOf(data, animationdata::kAnimationDebugVisualization) = kShowTransitions;
    }
    EntityRef state;
    HANDLER_ASK(state, control, animationctrl::kGetAnimationStateEntity);
    float weight = 0.0f;
    HANDLER_ASK(weight, control, animationctrl::kGetMainStateWeight);
    if (state.Get()) HANDLER_SEND(state, animationstate::kVisualize, weight, first || toggled, control);
    if (!first) return;
    tvisualisationlogged = true;
    LogVisualisation(visualisation);
  }
  // The hero wherever the scene holds him: the level's scope brings him.
  void AskSceneHero(EntityRef& hero) {
    Ask(hero, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kNearingCharacterName);
  }
  // Where the scene's hero stands: his capsule's centre.
  void AskSceneHeroPlace(Vector& at) {
    EntityRef hero;
    HANDLER_DO(AskSceneHero(hero));
    at = PropertyOf(PropertyOf(hero, kCharacterPhysics).Get(), kWorldPosProperty).Get();
  }
  // Whether the hero's capsule stands within reach of node on the ground;
  // the groups that wait for him are set up then.
  void AskHeroNear(bool& near, const EntityRef& node, float reach) {
    near = false;
    EntityRef hero;
    HANDLER_DO(AskSceneHero(hero));
    const EntityRef physics = hero.Get() ? PropertyOf(hero, kCharacterPhysics).Get() : EntityRef();
    if (!node.Get() || !physics.Get()) return;
    const Vector from = PropertyOf(physics, kWorldPosProperty).Get(), to = PropertyOf(node, kWorldPosProperty).Get();
    const float dx = to.x - from.x, dz = to.z - from.z;
    near = dx * dx + dz * dz < reach * reach;
  }
  // A waiting group and its named node, and whether the hero has come
  // within reach of that node.
  void AskGroupNear(bool& near, EntityRef& group, EntityRef& node, const char* groupName, const char* nodeName,
                    float reach) {
    HANDLER_ASK(group, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, groupName);
    if (group.Get()) HANDLER_ASK(node, group, kFindNodeMessage, nodeName);
    HANDLER_DO(AskHeroNear(near, node, reach));
  }
  // A hierarchy the master scope's walk left out, initialised as the walk
  // does: every initialize_local, then every initialize_external.
  void InitializeNow(const EntityRef& node) {
    HANDLER_CALL(projectlib::kRecursiveInitializeLocal, node);
    HANDLER_CALL(projectlib::kRecursiveInitializeExternal, node);
  }
  // The lever: initialised as the hero comes near, then its shown look
  // logged as it changes.
  void DriveLever() {
    const EntityRef scene(BuiltinValueOf(kSceneValue));
    if (!tleverstarted.Get()) {
      EntityRef lever;
      HANDLER_ASK(lever, scene, kFindNodeMessage, kLeverName);
      bool near = false;
      HANDLER_DO(AskHeroNear(near, lever, kLeverReach));
      if (!near) return;
      tleverstarted = true;
      elever = lever;
      EntityRef trigger;
      HANDLER_ASK(trigger, lever, kFindNodeMessage, kLeverTriggerName);
      if (trigger.Get()) PropertyOf(trigger, kPhysicsType) = kPhysicsTypeTrigger;
      HANDLER_DO(InitializeNow(lever));
      ileverlook = -1;
      for (const char* name : kLeverLookNames) {
        EntityRef look;
        HANDLER_ASK(look, lever, kFindNodeMessage, name);
        llooks.PushBack(look);
      }
    }
    int32_t shown = -1;
    for (int32_t i = 0; i < llooks.Size(); ++i) {
      const EntityRef look = llooks[i].Get();
      if (look.Get() && PropertyOf(look, kVisibleProperty).Get()) shown = i;
    }
    if (shown == -1 || shown == ileverlook.Get()) return;
    ileverlook = shown;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    const Vector at = PropertyOf(llooks[shown].Get(), kWorldPosProperty).Get();
    FormLogLine("[Sample] Lever: %s at frame %d (game time %.3f), at (%.3f, %.3f, %.3f)\n", kLeverLookNames[shown] + 6,
                static_cast<int>(frame + 1), BuiltinValueOf(kGameTimeValue), at.x, at.y, at.z);
  }
  // The gate: where it stands closed, its bodies once the hero comes near,
  // and where its leaf is once its sequence has played to its end.
  void DriveGate() {
    const int32_t step = igatestep.Get();
    if (step == kGateOpen) return;
    if (step == kGateUnseen) {
      EntityRef group, leaf, sequence;
      HANDLER_ASK(group, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kGateGroupName);
      if (!group.Get()) return;
      HANDLER_ASK(leaf, group, kFindNodeMessage, kGateLeafName);
      HANDLER_ASK(sequence, group, kFindNodeMessage, kGateSequenceName);
      if (!leaf.Get() || !sequence.Get()) return;
      igatestep = kGateClosed;
      egate = group;
      egateleaf = leaf;
      egatesequence = sequence;
      const Vector at = PropertyOf(leaf, kWorldPosProperty).Get();
      FormLogLine("[Sample] Gate: closed at (%.3f, %.3f, %.3f)\n", at.x, at.y, at.z);
    }
    const EntityRef leaf = egateleaf.Get();
    if (!tgatesolid.Get()) {
      bool near = false;
      HANDLER_DO(AskHeroNear(near, leaf, kGateReach));
      if (near) {
        tgatesolid = true;
        for (const char* name : kGateBoxNames) {
          EntityRef box;
          HANDLER_ASK(box, egate.Get(), kFindNodeMessage, name);
          if (box.Get()) PropertyOf(box, kPhysicsType) = kPhysicsTypeRigidBody;
        }
        EntityRef yard;
        HANDLER_ASK(yard, egate.Get(), kFindNodeMessage, kGateYardName);
        if (yard.Get()) PropertyOf(yard, kPhysicsType) = kPhysicsTypeTrigger;
      }
    }
    const EntityRef sequence = egatesequence.Get();
    if (!sequence.Get() || PropertyOf(sequence, kRelPlayPosProperty).Get() < 1.0f) return;
    igatestep = kGateOpen;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    const Vector at = PropertyOf(leaf, kWorldPosProperty).Get();
    FormLogLine("[Sample] Gate: open at frame %d, leaf at (%.3f, %.3f, %.3f)\n", static_cast<int>(frame + 1), at.x, at.y,
                at.z);
  }
  // The cinematic shot, step by step.
  void DriveCinematic() {
    const EntityRef control = ecameractrl.Get();
    if (!control.Get()) return;
    const int32_t step = icinematicstep.Get();
    if (step == kCinematicAway) return DriveCinematicSetUp();
    const ScriptList<EntityRef> cameras = PropertyOf(control, cameractrl::kCamerasList);
    if (cameras.Size() <= cameralib::kCameraTypeCinematicToCharacter) return;
    const EntityRef group = ecinematic.Get();
    EntityRef target, marker;
    HANDLER_ASK(target, group, kFindNodeMessage, kCinematicTargetName);
    HANDLER_ASK(marker, group, kFindNodeMessage, kCinematicMarkerName);
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    frame += 1;
    const float now = BuiltinValueOf(kGameTimeValue), since = now - ncinematicsince.Get();
    const EntityRef cinematic = cameras[cameralib::kCameraTypeCinematic].Get(), back = cameras[cameralib::kCameraTypeCinematicToCharacter].Get();
    if (step == kCinematicArmed) {
      EntityRef condition, action;
      HANDLER_ASK(condition, group, kFindNodeMessage, kCinematicConditionName);
      HANDLER_ASK(action, group, kFindNodeMessage, kCinematicActionName);
      if (!condition.Get() || !PropertyOf(condition, triggerconditionbase::kIsTriggered).Get()) return;
      HANDLER_SEND(control, cameractrl::kStartLookat, kCinematicTravelTime, marker, target, kCinematicFov, false);
      FormLogLine("[Sample] Cinematic: %s fired at frame %d, camera action %s; move to %s looking at %s, travel %.2f s, fov %.1f\n",
                  NameOf(condition), static_cast<int>(frame), NameOf(action), NameOf(target), NameOf(marker), kCinematicTravelTime,
                  kCinematicFov);
    } else if (step == kCinematicMoving) {
      const CameraData pose = PropertyOf(cinematic, camerabase::kCameraData).Get();
      const Vector p = pose.vWorldPos().Get(), at = PropertyOf(target, kWorldPosProperty).Get();
      if (p.x != at.x || p.y != at.y || p.z != at.z) return;
      const Quat q = pose.qWorldOrient().Get();
      FormLogLine("[Sample] Cinematic: move ended at frame %d: position (%.4f, %.4f, %.4f), orientation (%.5f, %.5f, %.5f, %.5f), "
                  "fov %.3f\n",
                  static_cast<int>(frame), p.x, p.y, p.z, q.x, q.y, q.z, q.w, pose.nFov().Get());
    } else if (step == kCinematicHolding) {
      if (since < kCinematicHoldTime - 0.001f) return;
      HANDLER_SEND(control, cameractrl::kStopLookat, kCinematicReturnTime);
      FormLogLine("[Sample] Cinematic: return at frame %d, travel %.2f s\n", static_cast<int>(frame), kCinematicReturnTime);
    } else if (step == kCinematicReturning) {
      if (!PropertyOf(back, camerabase::kIsActive).Get()) return;
    } else if (step == kCinematicBlending) {
      if (PropertyOf(back, camerabase::kIsActive).Get()) return;
      LogCinematicReturn(frame, cameras[cameralib::kCameraTypeCharacter].Get());
    } else {
      return;
    }
    icinematicstep = step + 1;
    ncinematicsince = now;
  }
  // The group initialised, its volume a trigger and its marker shown, once
  // the hero comes near.
  void DriveCinematicSetUp() {
    EntityRef group, area, marker;
    bool near = false;
    HANDLER_DO(AskGroupNear(near, group, area, kCinematicGroupName, kCinematicAreaName, kCinematicReach));
    if (!near) return;
    icinematicstep = kCinematicArmed;
    ecinematic = group;
    PropertyOf(area, kPhysicsType) = kPhysicsTypeTrigger;
    HANDLER_ASK(marker, group, kFindNodeMessage, kCinematicMarkerName);
    if (marker.Get()) PropertyOf(marker, kVisibleProperty) = true;
    // The cameras go under the camera control, whose logical children they
    // register with.
    for (const char* name : kCinematicCameraNames) {
      EntityRef camera;
      HANDLER_ASK(camera, group, kFindNodeMessage, name);
      if (!camera.Get()) continue;
      PropertyOf(camera, kLogicalParentProperty) = ecameractrl.Get();
      HANDLER_DO(InitializeNow(camera));
    }
    HANDLER_DO(InitializeNow(group));
  }
  void LogCinematicReturn(int32_t frame, const EntityRef& characterCamera) {
    const EntityRef control = ecameractrl.Get();
    const Vector p = PropertyOf(control, kWorldPosProperty).Get();
    const Quat q = PropertyOf(control, kWorldOrientProperty).Get();
    const EntityRef root = PropertyOf(control, cameractrl::kCharacterRoot).Get();
    const Vector c = PropertyOf(PropertyOf(root, kCharacterPhysics).Get(), kWorldPosProperty).Get();
    const CameraData own = PropertyOf(characterCamera, camerabase::kCameraData).Get();
    const Vector at = own.vWorldPos().Get(), facing = camerabase::ViewDirectionOf(own.qWorldOrient().Get());
    FormLogLine("[Sample] Cinematic: back to the character camera at frame %d: position (%.4f, %.4f, %.4f), orientation (%.5f, "
                "%.5f, %.5f, %.5f), fov %.3f, capsule (%.4f, %.4f, %.4f), character camera at (%.4f, %.4f, %.4f) facing (%.4f, "
                "%.4f, %.4f), fov %.3f\n",
                static_cast<int>(frame), p.x, p.y, p.z, q.x, q.y, q.z, q.w, PropertyOf(control, cameractrl::kFovVertical).Get(), c.x,
                c.y, c.z, at.x, at.y, at.z, facing.x, facing.y, facing.z, own.nFov().Get());
  }
  // The post-process group: set up as the hero comes near, then the look
  // the hero stands in.
  void DrivePostProcess() {
    namespace fx = fxgfxeffectctrl;
    if (!epostprocess.Get().Get()) return DrivePostProcessSetUp();
    EntityRef volume, look, hero;
    HANDLER_ASK(volume, epostprocess.Get(), kFindNodeMessage, kPostProcessVolumeName);
    HANDLER_ASK(look, epostprocess.Get(), kFindNodeMessage, kPostProcessLookName);
    HANDLER_DO(AskSceneHero(hero));
    if (!volume.Get() || !look.Get() || !hero.Get()) return;
    const Vector at = PropertyOf(hero, kWorldPosProperty).Get(), centre = PropertyOf(volume, kWorldPosProperty).Get();
    const Vector d(at.x - centre.x, at.y - centre.y, at.z - centre.z);
    Vector z(0.0f, 0.0f, 1.0f), r(1.0f, 0.0f, 0.0f);
    HANDLER_ASK(z, volume, kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
    HANDLER_ASK(r, volume, kConvertDirectionToWorldSpace, Vector(1.0f, 0.0f, 0.0f));
    const float t = z.x * d.x + z.y * d.y + z.z * d.z, u = r.x * d.x + r.y * d.y + r.z * d.z;
    const float depth = PropertyOf(volume, kBoxDepth).Get(), width = PropertyOf(volume, kBoxWidth).Get();
    const bool inside = depth != 0.0f && std::fabs(t) <= std::fabs(depth / 2.0f) && std::fabs(u) <= std::fabs(width / 2.0f);
    const float blend = inside ? 0.5f + t / depth : (t < 0.0f ? 0.0f : 1.0f);
    const Vector tint = PropertyOf(look, fx::kNodeTintColor).Get();
    char text[512];
    std::snprintf(text, sizeof(text),
                  "hero at (%.4f, %.4f, %.4f), blend %.4f, node tint (%.4f, %.4f, %.4f), tint power %.4f, brightness %.4f, "
                  "saturation %.4f, contrast %.4f, gamma %.4f, bloom weight %.4f, adjustments %.4f %.4f %.4f %.4f",
                  at.x, at.y, at.z, blend, tint.x, tint.y, tint.z, PropertyOf(look, fx::kNodeTintPower).Get(),
                  PropertyOf(look, fx::kNodeBrightness).Get(), PropertyOf(look, fx::kNodeSaturation).Get(),
                  PropertyOf(look, fx::kNodeContrast).Get(), PropertyOf(look, fx::kNodeGamma).Get(),
                  PropertyOf(look, fx::kNodeBloomWeight).Get(), PropertyOf(look, fx::kGammaAdjustment).Get(),
                  PropertyOf(look, fx::kBrightnessAdjustment).Get(), PropertyOf(look, fx::kContrastAdjustment).Get(),
                  PropertyOf(look, fx::kSaturationAdjustment).Get());
    if (std::string(spostprocess.Get().CStr()) == text) return;
    spostprocess = ScriptText(text);
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Post-process at frame %d: %s\n", static_cast<int>(frame + 1), text);
  }
  // The group initialised, its volume a trigger, its box shown and the
  // hero's look on the game camera, once the hero comes near.
  void DrivePostProcessSetUp() {
    EntityRef group, volume, box, look;
    bool near = false;
    HANDLER_DO(AskGroupNear(near, group, volume, kPostProcessGroupName, kPostProcessVolumeName, kPostProcessReach));
    if (!near) return;
    epostprocess = group;
    PropertyOf(volume, kPhysicsType) = kPhysicsTypeTrigger;
    HANDLER_ASK(box, group, kFindNodeMessage, kPostProcessBoxName);
    if (box.Get()) PropertyOf(box, kVisibleProperty) = true;
    HANDLER_DO(InitializeNow(group));
    HANDLER_ASK(look, group, kFindNodeMessage, kPostProcessLookName);
    const EntityRef camera = PropertyOf(EntityRef(BuiltinValueOf(kSceneValue)), cameralib::kSceneGameCamera).Get();
    if (camera.Get()) PropertyOf(camera, kGfxNodeProperty) = look;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Post-process: set up at frame %d, camera %s shows %s\n", static_cast<int>(frame + 1), ShownName(camera),
                ShownName(look));
  }
  // The camera tour: set up as the hero comes near, then its firing, the
  // game camera, the players' locks and the fade as they change, the attack
  // presses while the players are locked, and its end.
  void DriveTour() {
    const int32_t step = itourstep.Get();
    if (step == kTourAway) return DriveTourSetUp();
    if (step == kTourDone) return;
    const EntityRef group = etour.Get();
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    frame += 1;
    if (step == kTourArmed) {
      EntityRef condition, action;
      HANDLER_ASK(condition, group, kFindNodeMessage, kTourConditionName);
      HANDLER_ASK(action, group, kFindNodeMessage, kTourActionName);
      if (condition.Get() && PropertyOf(condition, triggerconditionbase::kIsTriggered).Get()) {
        itourstep = kTourFired;
        FormLogLine("[Sample] Tour: %s fired at frame %d, tour %s\n", NameOf(condition), static_cast<int>(frame), NameOf(action));
      }
    }
    bool locked = false;
    LogTourState(frame, locked);
    if (itourstep.Get() == kTourFired && locked) {
      itourstep = kTourLocked;
      ntoursincelock = 0.0f;
    } else if (itourstep.Get() == kTourLocked) {
      ntoursincelock = ntoursincelock.Get() + BuiltinValueOf(kRealTimePassedValue);
    }
    if (itourstep.Get() != kTourLocked) return;
    Entity* inputLib = InputLib::GetLibraryEntity();
    const EntityRef input = inputLib ? PropertyOf(EntityRef(inputLib), inputlib::kInputCtrl).Get() : EntityRef();
    bool pressed = false;
    if (input.Get()) HANDLER_ASK(pressed, input, inputctrl::kIsButtonPressed, kTourSkipButton);
    if (pressed)
      FormLogLine("[Sample] Tour: attack pressed at frame %d, %.3f s of real time since the lock\n", static_cast<int>(frame),
                  ntoursincelock.Get());
    EntityRef fade;
    HANDLER_ASK(fade, group, kFindNodeMessage, kTourFadeName);
    const EntityRef shown = PropertyOf(EntityRef(BuiltinValueOf(kSceneValue)), cameralib::kSceneGameCamera).Get();
    const EntityRef character = PropertyOf(EntityRef(CameraLib::GetLibraryEntity()), cameralib::kGameCameraCtrl).Get();
    if (locked || shown.Get() != character.Get() || !fade.Get() || PropertyOf(fade, screenfadectrl::kCurrentValue).Get() != 0.0f) return;
    itourstep = kTourDone;
    FormLogLine("[Sample] Tour: ended at frame %d\n", static_cast<int>(frame));
  }
  // The game camera, each player control's lock keys and the fade, logged
  // when they change; locked tells whether a player is locked.
  void LogTourState(int32_t frame, bool& locked) {
    EntityRef fade;
    HANDLER_ASK(fade, etour.Get(), kFindNodeMessage, kTourFadeName);
    const EntityRef camera = PropertyOf(EntityRef(BuiltinValueOf(kSceneValue)), cameralib::kSceneGameCamera).Get();
    std::string locks;
    const ScriptList<EntityRef> controls = PropertyOf(playerlib::PlayerManagerEntity(), playermanager::kPlayerCtrlList);
    for (int32_t i = 0; i < controls.Size(); ++i) {
      const EntityRef control = controls[i].Get();
      if (!control.Get()) continue;
      const ScriptList<EntityRef> keys = PropertyOf(control, playerctrl::kLockKeyList);
      std::string names;
      for (int32_t k = 0; k < keys.Size(); ++k) names += std::string(k ? " " : "") + ShownName(keys[k].Get());
      locks += std::string(locks.empty() ? "" : ", ") + NameOf(control) + " [" + names + "]";
      locked = locked || keys.Size() > 0;
    }
    char text[512];
    std::snprintf(text, sizeof(text), "game camera %s, locks %s, fade %.4f", ShownName(camera), locks.empty() ? "none" : locks.c_str(),
                  fade.Get() ? PropertyOf(fade, screenfadectrl::kCurrentValue).Get() : -1.0f);
    if (std::string(stour.Get().CStr()) == text) return;
    stour = ScriptText(text);
    FormLogLine("[Sample] Tour at frame %d: %s\n", static_cast<int>(frame), text);
  }
  // The group initialised and its volume a trigger, once the hero comes
  // near.
  void DriveTourSetUp() {
    EntityRef group, area;
    bool near = false;
    HANDLER_DO(AskGroupNear(near, group, area, kTourGroupName, kTourAreaName, kTourReach));
    if (!near) return;
    itourstep = kTourArmed;
    etour = group;
    PropertyOf(area, kPhysicsType) = kPhysicsTypeTrigger;
    HANDLER_DO(InitializeNow(group));
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Tour: set up at frame %d\n", static_cast<int>(frame + 1));
  }
  // The lock: set up as the hero comes near, then the controller's state
  // and the trigger's use logged as they change.
  void DriveLock() {
    namespace lp = lockpickctrl;
    if (!tlockstarted.Get()) StartLock();
    if (!tlockstarted.Get()) return;
    const EntityRef ctrl = elockctrl.Get(), trigger = elocktrigger.Get();
    if (!ctrl.Get()) return;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    const bool used = trigger.Get() && PropertyOf(trigger, kUseTriggered).Get();
    if (used != tlockused.Get()) {
      tlockused = used;
      if (used) FormLogLine("[Sample] Lock-pick: trigger used at frame %d\n", static_cast<int>(frame + 1));
      if (!used) FormLogLine("[Sample] Lock-pick: trigger received command_reactivate at frame %d\n", static_cast<int>(frame + 1));
    }
    const ScriptList<bool> set = PropertyOf(ctrl, lp::kPinSetList);
    int32_t setCount = 0;
    for (int32_t i = 0; i < set.Size(); ++i) setCount += set[i].Get() ? 1 : 0;
    if (setCount != ilockpinsset.Get()) {
      ilockpinsset = setCount;
      FormLogLine("[Sample] Lock-pick: pins set %d at frame %d, pick lift %.3f\n", static_cast<int>(setCount),
                  static_cast<int>(frame + 1), PropertyOf(ctrl, lp::kPickLift).Get());
    }
    float centre = -1.0f;
    HANDLER_ASK(centre, ctrl, lp::kGetClosestSegmentCenterPos, 1.0f);
    const int32_t player = PropertyOf(ctrl, lp::kPlayerInputId).Get();
    const int32_t state = centre >= 0.0f ? 2 : player != -1 ? 1 : 0;
    if (state == ilockstate.Get()) return;
    ilockstate = state;
    std::string heights, red;
    const ScriptList<float> list = PropertyOf(ctrl, lp::kPinHeightList);
    for (int32_t i = 0; i < list.Size(); ++i) heights += (i ? " " : "") + ShownNumber(list[i].Get());
    const ScriptList<ScriptList<EntityRef>> parts = PropertyOf(ctrl, lp::kPinPartsList);
    const int32_t segments = PropertyOf(ctrl, lp::kCurrentSegmentCount).Get();
    for (int32_t i = 0; i < segments && i < parts.Size(); ++i) red += std::string(i ? ", " : "") + ShownName(parts[i].Get()[1].Get());
    const EntityRef camera = PropertyOf(EntityRef(BuiltinValueOf(kSceneValue)), cameralib::kSceneGameCamera).Get();
    FormLogLine("[Sample] Lock-pick: %s at frame %d: player %d, segments %d, heights (%s), red pins %s, game camera %s\n",
                kLockStateNames[state], static_cast<int>(frame + 1), static_cast<int>(player), static_cast<int>(segments),
                heights.c_str(), red.empty() ? "none" : red.c_str(), ShownName(camera));
  }
  // Sets the lock up once the hero is near it.
  void StartLock() {
    namespace lp = lockpickctrl;
    const EntityRef scene(BuiltinValueOf(kSceneValue));
    EntityRef group, lock;
    HANDLER_ASK(group, scene, kFindNodeMessage, kLockGroupName);
    HANDLER_ASK(lock, group, kFindNodeMessage, kLockName);
    bool near = false;
    HANDLER_DO(AskHeroNear(near, lock, kLockReach));
    if (!near) return;
    tlockstarted = true;
    EntityRef trigger, ctrl;
    HANDLER_ASK(trigger, lock, kFindNodeMessage, kLockTriggerName);
    HANDLER_ASK(ctrl, group, kFindNodeMessage, kLockCtrlName);
    elocktrigger = trigger;
    elockctrl = ctrl;
    if (trigger.Get()) PropertyOf(trigger, kPhysicsType) = kPhysicsTypeTrigger;
    HANDLER_DO(InitializeNow(group));
    ilockstate = -1;
    if (!ctrl.Get()) return;
    const ScriptList<ScriptList<EntityRef>> parts = PropertyOf(ctrl, lp::kPinPartsList);
    const ScriptList<float> heights = PropertyOf(ctrl, lp::kPinHeightList);
    std::string each;
    for (int32_t i = 0; i < heights.Size(); ++i) each += (i ? " " : "") + ShownNumber(heights[i].Get());
    const ScriptList<bool> set = PropertyOf(ctrl, lp::kPinSetList);
    int32_t setCount = 0;
    for (int32_t i = 0; i < set.Size(); ++i) setCount += set[i].Get() ? 1 : 0;
    const EntityRef registered = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kLockpickCtrl).Get();
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Lock-pick: set up at frame %d: pins %d, springs %d, segments %d, pin parts %d of %d, heights %d (%s), "
                "set %d, registered %d\n",
                static_cast<int>(frame + 1), static_cast<int>(PropertyOf(ctrl, lp::kPinList).Get().Size()),
                static_cast<int>(PropertyOf(ctrl, lp::kSpringList).Get().Size()),
                static_cast<int>(PropertyOf(ctrl, lp::kCylinderSegmentList).Get().Size()), static_cast<int>(parts.Size()),
                static_cast<int>(parts.Size() ? parts[0].Get().Size() : 0), static_cast<int>(heights.Size()), each.c_str(),
                static_cast<int>(setCount), registered.Get() == ctrl.Get() ? 1 : 0);
  }
  // The input control locks the cursor to the middle every frame, where it
  // points at nothing: while the visualisation shows, the game objects set
  // it free again after it, so that it can click the boxes.
  void FreeCursor() {
    const EntityRef input = PropertyOf(InputLib::GetLibraryEntity(), inputlib::kInputCtrl).Get();
    const EntityRef mouse = input.Get() ? PropertyOf(input, inputctrl::kMouse).Get() : EntityRef();
    if (!mouse.Get()) return;
    HANDLER_SEND(mouse, kShowCursor);
    HANDLER_SEND(mouse, kSetLockedToCenter, false);
  }
  void LogVisualisation(const EntityRef& visualisation) {
    namespace viz = animationvisualisationctrl;
    namespace item = animationvisualizationitem;
    const ScriptList<AnimationItemStruct> first = PropertyOf(visualisation, viz::kItemList);
    const ScriptList<AnimationItemStruct> second = PropertyOf(visualisation, viz::kActionItemList);
    std::string box = "none";
    for (int32_t i = 0; i < first.Size() && box == "none"; ++i) {
      const EntityRef shown = first[i].Get().eDisplayItem().Get();
      if (first[i].Get().iItemStatus().Get() != item::kTransitionBox || !shown.Get()) continue;
      const EntityRef bar = PropertyOf(shown, item::kBoxSpr).Get();
      const Vector at = PropertyOf(bar, kSpriteOffsetProperty).Get(), size = PropertyOf(bar, kSpriteSizeProperty).Get();
      char text[256];
      std::snprintf(text, sizeof(text), "%s at (%.0f, %.0f), %.0f x %.0f",
                    NameOf(PropertyOf(shown, kLogicalParentProperty).Get()), at.x, at.y, size.x,
                    PropertyOf(shown, item::kBottomPos).Get() - at.y);
      box = text;
    }
    FormLogLine("[Sample] Visualisation: requester %s, columns %d and %d, first transition box %s\n",
                NameOf(PropertyOf(visualisation, viz::kRequester).Get()), static_cast<int>(first.Size()),
                static_cast<int>(second.Size()), box.c_str());
  }
  // The character roots among the children and in the character groups
  // among them.
  // The developer tools: whether the build selector left itself on, how
  // many children the temporary folder kept, and the camera gun's living
  // boxes with where each is, the frame under way given.
  void LogDebugTools() {
    EntityRef selector, folder, gun;
    HANDLER_ASK(selector, Self(), kFindNodeMessage, kBuildSelectorName);
    HANDLER_ASK(folder, Self(), kFindNodeMessage, kTempFolderName);
    HANDLER_ASK(gun, Self(), kFindNodeMessage, kCameraGunName);
    if (!selector.Get() || !folder.Get() || !gun.Get()) return;
    int32_t children = 0;
    for (EntityRef child = PropertyOf(folder, kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get())
      children += 1;
    const ScriptList<EntityRef> boxes = PropertyOf(gun, debugcameratool::kObjectList);
    std::string where;
    for (int32_t i = 0; i < boxes.Size(); ++i) {
      const Vector p = PropertyOf(boxes[i].Get(), kWorldPosProperty).Get();
      char text[96];
      std::snprintf(text, sizeof(text), "%s(%.4f, %.4f, %.4f)", i == 0 ? " at " : ", ", p.x, p.y, p.z);
      where += text;
    }
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Debug tools at frame %d: selector enabled %d, temp folder children %d, camera gun boxes %d%s\n",
                static_cast<int>(frame + 1), PropertyOf(selector, kEnabledProperty).Get() ? 1 : 0, static_cast<int>(children),
                static_cast<int>(boxes.Size()), where.c_str());
  }
  // A scope activated during play brings its own characters: two frames
  // after each of its activations is first seen, when their tasks have run, the
  // character roots among its children and among its content groups'
  // children (and in the character groups among them) are logged as these
  // objects' own were, and five frames later its spawner.
  void WatchScopes() {
    // The scopes active at the first look (iscopeframes -1) are the master
    // scope's; from then on a newly activated scope is watched.
    const bool first = iscopeframes.Get() == -1;
    const ScriptList<EntityRef> scopes = PropertyOf(ProjectLib::GetLibraryEntity(), projectlib::kSceneList);
    for (int32_t i = 0; i < scopes.Size(); ++i) {
      const EntityRef scope = scopes[i].Get();
      if (!scope.Get()) continue;
      bool activated = false;
      Ask(activated, scope, scenescope::kIsActivated);
      // A scope seen active and since deactivated is watched again when it
      // is activated next: a restarted level brings new characters.
      const int32_t seen = lscopesseen.Find(scope);
      if (seen >= 0 && !activated) lscopesseen.Erase(seen);
      if (seen >= 0 || !activated) continue;
      lscopesseen.PushBack(scope);
      if (first) continue;
      eactivatedscope = scope;
      iscopeframes = 0;
    }
    if (first) {
      iscopeframes = -2;
      return;
    }
    if (iscopeframes.Get() < 0) return;
    const EntityRef scope = eactivatedscope.Get();
    iscopeframes = iscopeframes.Get() + 1;
    if (!scope.Get()) {
      iscopeframes = -2;
      return;
    }
    if (iscopeframes.Get() == kScopeRootsFrame) {
      LogEachRoot(scope);
      for (EntityRef c = PropertyOf(scope, kFirstLogicalChildProperty).Get(); c.Get();
           c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
        bool root = false, group = false;
        Ask(root, c, kHasScriptMessage, ScriptText("CharacterRoot"));
        Ask(group, c, kHasScriptMessage, ScriptText("CharacterGroup"));
        if (!root && !group) LogEachRoot(c);
      }
    }
    if (iscopeframes.Get() < kScopeSpawnerFrame) return;
    EntityRef spawner;
    Ask(spawner, scope, kFindNodeMessage, ScriptText(kSpawnerName));
    LogSpawner(spawner);
    iscopeframes = -2;
  }
  void LogEachRoot(EntityRef parent) {
    for (EntityRef c = PropertyOf(parent, kFirstLogicalChildProperty).Get(); c.Get();
         c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
      bool root = false, group = false;
      Ask(root, c, kHasScriptMessage, ScriptText("CharacterRoot"));
      Ask(group, c, kHasScriptMessage, ScriptText("CharacterGroup"));
      if (group) LogEachRoot(c);
      if (!root) continue;
      FormLogLine("[Sample] Character root %s: place holder %d, LOD %d\n", NameOf(c),
                  PropertyOf(c, kIsPlaceHolder).Get() ? 1 : 0, PropertyOf(c, kLODLevel).Get());
      LogLogic(c);
      LogFrame(c);
    }
  }
  // Every active character CharacterLib lists, as at the start.
  void LogCharacterFrames() {
    const ScriptList<EntityRef> characters = PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterList);
    for (int32_t i = 0; i < characters.Size(); ++i) {
      const EntityRef character = characters[i].Get();
      if (character.Get()) LogFrame(character);
    }
    LogPlayers();
  }
  // Each player control that drives a character: its camera's facing and
  // the movement stick it last read.
  void LogPlayers() {
    const EntityRef manager = playerlib::PlayerManagerEntity();
    if (!manager.Get()) return;
    const ScriptList<EntityRef> controls = PropertyOf(manager, playermanager::kPlayerCtrlList);
    for (int32_t i = 0; i < controls.Size(); ++i) {
      const EntityRef control = controls[i].Get();
      const EntityRef character = control.Get() ? PropertyOf(control, playerctrl::kCharacterRoot).Get() : EntityRef();
      if (!character.Get()) continue;
      const EntityRef camera = PropertyOf(control, playerctrl::kCamera).Get();
      Vector facing;
      if (camera.Get()) Ask(facing, camera, kConvertDirectionToWorldSpace, Vector(0.0f, 0.0f, 1.0f));
      FormLogLine("[Sample] Player %s: character %s, camera %s facing (%.3f, %.3f, %.3f), stick heading %.3f, length %.3f, "
                  "last button %d\n",
                  NameOf(control), ShownName(character), camera.Get() ? NameOf(camera) : "none", facing.x, facing.y, facing.z,
                  PropertyOf(control, playerctrl::kStickHeading).Get(), PropertyOf(control, playerctrl::kStickLength).Get(),
                  static_cast<int>(PropertyOf(control, playerctrl::kLastButtonPressed).Get()));
    }
  }
  // The orchestrator's factions when they change, and its new grants.
  void LogCombat() {
    const EntityRef orchestrator = WorldLibCombatOrchestrator();
    if (!orchestrator.Get()) return;
    std::string factions;
    for (int32_t f = 0; f < kFactionCount; ++f) {
      ScriptFunctionLocal<ScriptList<EntityRef>> members;
      HANDLER_SEND(orchestrator, combatorchestrator::kGetFaction, f, members.Get());
      ScriptFunctionLocal<ScriptText> faction;
      HANDLER_CALL_FOR(faction, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("AIAGENTFACTION"), f);
      std::string names;
      for (int32_t i = 0; i < members.Get().Size(); ++i) names += std::string(i ? ", " : "") + ShownName(members.Get()[i].Get());
      factions += std::string(f ? ", " : "") + faction.Get().CStr() + " " + std::to_string(members.Get().Size()) +
                  (names.empty() ? "" : " (" + names + ")");
    }
    if (factions != sfactions.Get().CStr()) {
      sfactions = ScriptText(factions.c_str());
      FormLogLine("[Sample] Factions: %s\n", factions.c_str());
    }
    const ScriptList<ScriptList<AiInfo>> tables = PropertyOf(orchestrator, combatorchestrator::kFactionTables);
    if (tables.Size() <= combatorchestrator::kAllyFaction) return;
    const ScriptList<AiInfo> allies = tables[combatorchestrator::kAllyFaction].Get();
    if (lgranttimes.Size() < allies.Size()) lgranttimes.Resize(allies.Size());
    for (int32_t s = 0; s < allies.Size(); ++s) LogGrants(allies[s].Get(), s);
  }
  void LogGrants(const AiInfo& target, int32_t slot) {
    const ScriptList<AttackInfo> waiting = target.waitingToAttack();
    float latest = lgranttimes[slot].Get();
    for (int32_t i = 0; i < waiting.Size(); ++i) {
      const float granted = waiting[i]->nGrantedRequestStartTime();
      if (!(granted > lgranttimes[slot].Get())) continue;
      FormLogLine("[Sample] Grant: %s on %s at %.2f\n", ShownName(waiting[i]->eAttacker()), ShownName(target.eCharacterRoot()),
                  granted);
      if (granted > latest) latest = granted;
    }
    lgranttimes[slot] = latest;
  }
  // The pose, vertical view and viewport the camera control shows, at the
  // chosen frames (the frame under way: the frame counter plus one), and
  // the character camera's wanted and running modes.
  void LogCameraPose() {
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    frame += 1;
    const EntityRef control = ecameractrl.Get();
    bool chosen = false;
    for (const int32_t at : kCameraPoseFrames) chosen = chosen || frame == at;
    if (!control.Get() || !chosen) return;
    const EntityRef camera = echaractercamera.Get();
    const Vector p = PropertyOf(control, kWorldPosProperty).Get();
    const Quat q = PropertyOf(control, kWorldOrientProperty).Get();
    const EntityRef root = PropertyOf(control, cameractrl::kCharacterRoot).Get();
    const Vector c = PropertyOf(PropertyOf(root, kCharacterPhysics).Get(), kWorldPosProperty).Get();
    FormLogLine("[Sample] Camera pose %s at frame %d: position (%.4f, %.4f, %.4f), orientation (%.5f, %.5f, %.5f, %.5f), "
                "fov %.3f, viewport (%d, %d, %d, %d), following %s, capsule (%.4f, %.4f, %.4f), character camera mode "
                "%d, active mode %d\n",
                NameOf(control), static_cast<int>(frame), p.x, p.y, p.z, q.x, q.y, q.z, q.w,
                PropertyOf(control, cameractrl::kFovVertical).Get(), PropertyOf(control, cameralib::kViewportPositionX).Get(),
                PropertyOf(control, cameralib::kViewportPositionY).Get(), PropertyOf(control, cameralib::kViewportWidth).Get(),
                PropertyOf(control, cameralib::kViewportHeight).Get(), ShownName(root), c.x, c.y, c.z,
                camera.Get() ? PropertyOf(camera, charactercamera::kCameraMode).Get() : -1,
                camera.Get() ? PropertyOf(camera, charactercamera::kActiveStateMode).Get() : -1);
  }
  // Each frame the combat special cuts camera shows, its pose (position,
  // look-at point, field of view), the scene's time multiplier and both
  // fighters' capsule centres; the first frame after, the multiplier again.
  void LogSpecialCut() {
    const EntityRef control = ecameractrl.Get();
    const ScriptList<EntityRef> slots =
        control.Get() ? PropertyOf(control, cameractrl::kCamerasList).Get() : ScriptList<EntityRef>();
    const int32_t slot = cameralib::kCameraTypeCombatSpecialCuts;
    const EntityRef cuts = slot < slots.Size() ? slots[slot].Get() : EntityRef();
    const bool shown = cuts.Get() && PropertyOf(cuts, camerabase::kIsActive).Get();
    if (!shown && !tspecialcutshown) return;
    tspecialcutshown = shown;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    frame += 1;
    const float multiplier = PropertyOf(BuiltinValueOf(kSceneValue), kTimeMultiplierProperty).Get();
    if (!shown) {
      FormLogLine("[Sample] Special cut ended at frame %d: multiplier %.3f\n", static_cast<int>(frame), multiplier);
      return;
    }
    const CombatCutData cut = PropertyOf(cuts, cameracombatspecialcuts::kCurrentCutData).Get();
    const CameraData data = PropertyOf(cuts, camerabase::kCameraData).Get();
    const EntityRef target = cut.eLookAtTarget();
    const EntityRef hero = PropertyOf(control, cameractrl::kCharacterRoot).Get();
    const Vector p = data.vWorldPos();
    const Vector at = PropertyOf(target, kWorldPosProperty).Get() +
                      Vector(0.0f, PropertyOf(cuts, cameracombatspecialcuts::kCurrentLookAtHeight).Get(), 0.0f);
    const Vector h = PropertyOf(PropertyOf(hero, kCharacterPhysics).Get(), kWorldPosProperty).Get();
    const Vector t = PropertyOf(PropertyOf(target, kCharacterPhysics).Get(), kWorldPosProperty).Get();
    FormLogLine("[Sample] Special cut at frame %d: position (%.4f, %.4f, %.4f), look-at (%.4f, %.4f, %.4f), fov %.3f, "
                "multiplier %.3f, %s capsule (%.4f, %.4f, %.4f), %s capsule (%.4f, %.4f, %.4f)\n",
                static_cast<int>(frame), p.x, p.y, p.z, at.x, at.y, at.z, data.nFov().Get(), multiplier, ShownName(hero), h.x,
                h.y, h.z, ShownName(target), t.x, t.y, t.z);
  }
  // The controller's children by slot and the camera the scene shows.
  void LogCameraControl(const EntityRef& control) {
    if (!control.Get()) return;
    std::string modifiers;
    const ScriptList<EntityRef> list = PropertyOf(control, cameractrl::kModifierList);
    for (int32_t i = 0; i < list.Size(); ++i) modifiers += std::string(i ? ", " : "") + NameOf(list[i].Get());
    int32_t cameras = 0;
    const ScriptList<EntityRef> slots = PropertyOf(control, cameractrl::kCamerasList);
    for (int32_t i = 0; i < slots.Size(); ++i) cameras += slots[i].Get().Get() ? 1 : 0;
    FormLogLine("[Sample] Camera control %s: modifiers %s, cameras %d, game camera %s\n", NameOf(control),
                modifiers.empty() ? "none" : modifiers.c_str(), cameras,
                NameOf(PropertyOf(BuiltinValueOf(kSceneValue), cameralib::kSceneGameCamera).Get()));
  }
  void LogSpawner(const EntityRef& spawner) {
    if (!spawner.Get()) return;
    const EntityRef group = PropertyOf(spawner, kSpawnGroup).Get();
    std::string members;
    const ScriptList<EntityRef> list = PropertyOf(group, kGroupMembers);
    for (int32_t i = 0; group.Get() && i < list.Size(); ++i) {
      const EntityRef member = list[i].Get();
      const char* name = member.Get() ? member.Get()->GetName() : nullptr;
      members += std::string(i ? ", " : "") + (name && name[0] ? name : "(unnamed)");
    }
    FormLogLine("[Sample] Character spawner %s: spawned %d, group %s: %s\n", NameOf(spawner),
                PropertyOf(spawner, kNumSpawned).Get(), NameOf(group), members.empty() ? "none" : members.c_str());
  }
  void LogFrame(const EntityRef& root) {
    LogRagdoll(root);
    if (PropertyOf(root, kIsPlaceHolder).Get()) return;
    FormLogLine("[Sample] Character frame %s: health %.1f, face heading %.3f, playable updates %d\n", ShownName(root),
                PropertyOf(root, kHealth).Get(), PropertyOf(root, kFaceHeading).Get(),
                PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kPlayableUpdateCount).Get());
    LogAnimation(root);
    const EntityRef capsule = PropertyOf(root, kCharacterPhysics).Get();
    if (!capsule.Get()) return;
    const Vector centre = PropertyOf(capsule, kWorldPosProperty).Get();
    FormLogLine("[Sample] Character capsule %s: centre (%.3f, %.3f, %.3f)\n", ShownName(root), centre.x, centre.y, centre.z);
  }
  // A dead character's body: its ragdoll's lowest and highest bodies, the
  // fastest of them, their mean velocity (what the character's dead state
  // tests for rest), its pelvis body, and whether the character has settled
  // (it turns place holder once its ragdoll has lain still).
  void LogRagdoll(const EntityRef& root) {
    if (PropertyOf(root, kHealth).Get() > 0.0f) return;
    const EntityRef visual = PropertyOf(root, kCharacterVisual).Get();
    const EntityRef body = visual.Get() ? PropertyOf(visual, kPhysicsProperty).Get() : EntityRef();
    const ScriptList<EntityRef> actors = PropertyOf(body, kActorsProperty);
    if (!body.Get() || actors.Size() == 0) return;
    float lowest = 3.4e38f, highest = -3.4e38f, fastest = 0.0f;
    Vector pelvis, sum;
    for (int32_t i = 0; i < actors.Size(); ++i) {
      const EntityRef actor = actors[i].Get();
      const Vector at = PropertyOf(actor, kWorldPosProperty).Get();
      lowest = at.y < lowest ? at.y : lowest;
      highest = at.y > highest ? at.y : highest;
      const Vector velocity = PropertyOf(actor, kLinearVelocityProperty).Get();
      sum = sum + velocity;
      const float speed = velocity.Length();
      fastest = speed > fastest ? speed : fastest;
      if (std::string(NameOf(actor)) == "Pelvis") pelvis = at;
    }
    const float mean = (sum * (1.0f / static_cast<float>(actors.Size()))).Length();
    FormLogLine("[Sample] Character ragdoll %s: %d bodies, lowest %.3f, highest %.3f, fastest %.3f, mean velocity %.3f, "
                "pelvis (%.3f, %.3f, %.3f), settled %d\n",
                ShownName(root), actors.Size(), lowest, highest, fastest, mean, pelvis.x, pelvis.y, pelvis.z,
                PropertyOf(root, kIsPlaceHolder).Get() ? 1 : 0);
  }
  // The state the visual's controller plays and the group that chose it.
  void LogAnimation(const EntityRef& root) {
    const EntityRef visual = PropertyOf(root, kCharacterVisual).Get();
    const EntityRef control = PropertyOf(visual, kAnimationCtrl).Get();
    if (!control.Get()) return;
    EntityRef state;
    Ask(state, control, animationctrl::kGetAnimationStateEntity);
    const EntityRef group = PropertyOf(state, animationstate::kAnimStateGroup).Get();
    const EntityRef outer = PropertyOf(group, animationstategroup::kAnimStateGroup).Get();
    FormLogLine("[Sample] Character animation %s: state %s, group %s of %d in %s, transitions %d, events %d\n",
                ShownName(root), NameOf(state), NameOf(group), PropertyOf(group, animationstategroup::kStatesAndGroupsList).Size(),
                NameOf(outer), PropertyOf(state, animationstate::kTransitionList).Size(),
                PropertyOf(state, animationstate::kEventList).Size());
  }
  void LogLogic(const EntityRef& root) {
    const EntityRef logic = PropertyOf(root, kLogic).Get();
    if (!logic.Get()) return;
    FormLogLine("[Sample] Character logic %s: queue %d, cursor %d, start time %.2f\n", NameOf(root),
                PropertyOf(logic, characterrootlogic::kAttackList).Size(),
                PropertyOf(logic, characterrootlogic::kCurrentAttackIndex).Get(),
                PropertyOf(logic, characterrootlogic::kAttackStartTime).Get());
    const EntityRef sweep = PropertyOf(logic, characterrootlogic::kCharacterSweepAttack).Get();
    if (!sweep.Get()) return;
    FormLogLine("[Sample] Character sweep %s: %s, visual %s\n", NameOf(root), sweep.Get()->GetScriptName(),
                NameOf(PropertyOf(sweep, charactersweepattack::kCharacterVisual).Get()));
  }
};

struct Root : SampleCharacters::Block<Root> {
  SCRIPT_LOCAL(ScriptText, suser);
  void LogDefinitions() {
    Entity* library = CharacterLib::GetLibraryEntity();
    const ScriptList<EntityRef> definitions = PropertyOf(library, characterlib::kCharacterDefList);
    for (int32_t i = 0; i < definitions.Size(); ++i) {
      const EntityRef definition = definitions[i];
      if (!definition.Get()) continue;
      FormLogLine("[Sample] Character definition %d: %s\n", i, NameOf(definition));
      const EntityRef aiDef = PropertyOf(definition, kAIDef).Get();
      if (!aiDef.Get()) continue;
      EntityRef leader;
      Ask(leader, aiDef, enemydef::kGetLeaderDef);
      FormLogLine("[Sample] AI definition %d: base %s, leader %s\n", i, NameOf(aiDef), leader.Get() ? NameOf(leader) : "none");
    }
    const EntityRef special = PropertyOf(library, characterlib::kCharacterSpecialDef);
    if (special.Get()) FormLogLine("[Sample] Special definition: %s\n", NameOf(special));
  }
  void LogCombos() {
    EntityRef combos;
    HANDLER_ASK(combos, Self(), kFindNodeMessage, "combo setup");
    if (!combos.Get()) return;
    std::string sizes;
    const ScriptList<int32_t> list = PropertyOf(combos, kComboSizes);
    for (int32_t i = 0; i < list.Size(); ++i) sizes += (i ? " " : "") + std::to_string(list[i].Get());
    FormLogLine("[Sample] Combo sizes: %s\n", sizes.c_str());
  }
  void LogSelectorAndBuckets() {
    EntityRef selector;
    HANDLER_ASK(selector, Self(), kFindNodeMessage, "brannock only");
    if (selector.Get()) {
      FormLogLine("[Sample] Game mode selector %s: flags %d, enabled %d\n", NameOf(selector),
                  PropertyOf(selector, kGameModeFlags).Get(), PropertyOf(selector, kEnabledProperty).Get() ? 1 : 0);
    }
    const EntityRef control = PropertyOf(ScriptUpdateLib::GetLibraryEntity(), scriptupdatelib::kScriptUpdateCtrl);
    if (control.Get()) FormLogLine("[Sample] Script update buckets: %d\n", PropertyOf(control, kManualResumeLists).Size());
  }
  void LogSaves() {
    const EntityRef platform = PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kPlatformCtrl).Get();
    if (!platform.Get()) return;
    const ScriptList<SaveNode> slots = PropertyOf(platform, platformctrl::kSaveNodeList);
    std::string files;
    for (int32_t i = 0; i < slots.Size(); ++i) files += (i ? ", " : "") + std::string(slots[i]->sFileName().Get().CStr());
    suser = ScriptText("");
    HANDLER_ASK(suser, BuiltinValueOf(kPlatformValue), platformnode::kGetSignedInUser);
    FormLogLine("[Sample] Save files: %s; signed-in user %s\n", files.c_str(), suser.Get().CStr());
  }
  float Setting(const ScriptMessage<float()>& message) {
    float value = -1.0f;
    Ask(value, PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kGameStateCtrl).Get(), message);
    return value;
  }
  void LogSettings() {
    const EntityRef state = PropertyOf(GameStateLib::GetLibraryEntity(), gamestatelib::kGameStateCtrl).Get();
    if (!state.Get()) return;
    bool subtitles = false;
    Ask(subtitles, state, gamestatectrl::kGetSubtitles);
    FormLogLine("[Sample] Settings: brightness %.2f, contrast %.2f, gamma %.2f, saturation %.2f, master volume %.2f, "
                "effects volume %.2f, music volume %.2f, subtitles %d\n",
                Setting(gamestatectrl::kGetBrightness), Setting(gamestatectrl::kGetContrast),
                Setting(gamestatectrl::kGetGamma), Setting(gamestatectrl::kGetSaturation),
                Setting(gamestatectrl::kGetMasterVolume), Setting(gamestatectrl::kGetSoundEffectsVolume),
                Setting(gamestatectrl::kGetMusicVolume), subtitles ? 1 : 0);
  }
  // The collision-effect controller EffectsLib holds and its packages:
  // each package of its sound and GFX trees with the collision effect
  // types its table answers (its own and its local default's).
  template <typename Slots>
  std::string PackageTypes(const EntityRef& root, const char* script, const Slots& slots) {
    std::string line;
    for (EntityRef c = PropertyOf(root, kFirstLogicalChildProperty).Get(); c.Get(); c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
      bool package = false;
      Ask(package, c, kHasScriptMessage, ScriptText(script));
      if (!package) continue;
      std::string types;
      const ScriptList<EntityRef> entries = PropertyOf(c, slots);
      for (int32_t t = 0; t < entries.Size(); ++t) {
        if (entries[t].Get().Get()) types += " " + std::to_string(t);
      }
      line += (line.empty() ? "" : ", ") + std::string(NameOf(c)) + (types.empty() ? " none" : types);
    }
    return line.empty() ? "none" : line;
  }
  void LogEffectPackages() {
    Entity* library = EffectsLib::GetLibraryEntity();
    const EntityRef control = library ? PropertyOf(library, effectslib::kCollisionEffectDb).Get() : EntityRef();
    if (!control.Get()) return;
    const std::string sound = PackageTypes(PropertyOf(library, effectslib::kSoundPackageRoot).Get(),
                                                             "SoundPackageCtrl", soundpackagectrl::kSoundSlots);
    const std::string gfx = PackageTypes(PropertyOf(library, effectslib::kGfxPackageRoot).Get(),
                                                         "GFXPackageCtrl", gfxpackagectrl::kParticleSlots);
    FormLogLine("[Sample] Effect packages %s: effect control %s, sound %s; gfx %s\n", NameOf(control),
                ShownName(PropertyOf(library, effectslib::kEffectCtrl).Get()), sound.c_str(), gfx.c_str());
  }
  // The level effects' highlight controller: the definitions its registry
  // holds, by id.
  void LogHighlights() {
    EntityRef level, control;
    HANDLER_ASK(level, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kLevelEffectsName);
    if (level.Get()) HANDLER_ASK(control, level, kFindNodeMessage, kHighlightControlName);
    if (!control.Get()) return;
    std::string defined;
    const ScriptList<EntityRef> definitions = PropertyOf(control, fxhighlight::kHighlightDefList);
    for (int32_t id = 0; id < definitions.Size(); ++id) {
      const EntityRef definition = definitions[id].Get();
      if (definition.Get())
        defined += (defined.empty() ? "" : ", ") + std::to_string(static_cast<int>(id)) + " " + NameOf(definition);
    }
    FormLogLine("[Sample] Highlights %s: %s\n", NameOf(control), defined.empty() ? "none" : defined.c_str());
  }
  void LogPlayerControls() {
    const EntityRef manager = playerlib::PlayerManagerEntity();
    if (!manager.Get()) return;
    std::string names;
    const ScriptList<EntityRef> controls = PropertyOf(manager, playermanager::kPlayerCtrlList);
    for (int32_t i = 0; i < controls.Size(); ++i) names += std::string(i ? ", " : "") + NameOf(controls[i].Get());
    FormLogLine("[Sample] Player controls: %s\n", names.empty() ? "none" : names.c_str());
  }
  // The project states below e, depth first in child order.
  void LogAnimationStates(const EntityRef& e) {
    for (EntityRef c = PropertyOf(e, kFirstLogicalChildProperty).Get(); c.Get(); c = PropertyOf(c, kNextLogicalSiblingProperty).Get()) {
      bool state = false;
      Ask(state, c, kHasScriptMessage, ScriptText("AnimationStateVG"));
      if (state) {
        FormLogLine("[Sample] Animation state %s: type %d, behaviours %d\n", NameOf(c),
                    PropertyOf(c, animationstatevg::kAnimationType).Get(),
                    PropertyOf(c, animationstate::kAnimationBehaviorList).Size());
      }
      LogAnimationStates(c);
    }
  }
  void LogAnimationGraph() {
    EntityRef graph;
    HANDLER_ASK(graph, Self(), kFindNodeMessage, "animation graph");
    if (graph.Get()) LogAnimationStates(graph);
  }
  // The events the game-event control knows, with their listener counts.
  void LogGameEvents() {
    const EntityRef events = GameEventLibGameEventCtrl();
    if (!events.Get()) return;
    std::string line;
    const ScriptList<int32_t> ids = PropertyOf(events, gameeventctrl::kEventIds);
    for (int32_t i = 0; i < ids.Size(); ++i) {
      ScriptFunctionLocal<ScriptText> name;
      HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, "GAME_EVENTS", ids[i].Get());
      line += (i ? ", " : "") + std::string(name.Get().CStr()) + " " +
              std::to_string(PropertyOf(events, gameeventctrl::kEventListeners)[i].Size());
    }
    FormLogLine("[Sample] Game events: %s; every event %d\n", line.empty() ? "none" : line.c_str(),
                PropertyOf(events, gameeventctrl::kAllEventListeners).Size());
  }
  void OnGameEvent(int32_t iEventId, EntityRef eSender, int32_t, float nData, EntityRef eData) {
    HANDLER_DO(LogMovieEnd(iEventId));
    HANDLER_DO(LogLevelEnd(iEventId));
    // A landed hit: the damaged character sends it with the damage and the
    // inflictor; a killing hit is its death.
    if (iEventId == kGameEventCharacterDamageReceived || iEventId == kGameEventCharacterDead) {
      FormLogLine("[Sample] Hit: %s on %s, damage %.1f, health left %.1f\n", ShownName(eData), ShownName(eSender), nData,
                  eSender.Get() ? PropertyOf(eSender, kHealth).Get() : 0.0f);
      if (iEventId == kGameEventCharacterDead) FormLogLine("[Sample] Death: %s by %s\n", ShownName(eSender), ShownName(eData));
      return;
    }
    if (iEventId >= kBossFirstEvent && iEventId <= kBossLastEvent) {
      HANDLER_DO(LogBossEvent(iEventId));
      if (iEventId == kBossDefeatedEvent) HANDLER_DO(RemoveFallenMinions());
      return;
    }
    if (iEventId == charactercamera::kGameEventCharacterCameraActivated) {
      HANDLER_DO(LogCharacterCameraActivation(*this, eSender));
      HANDLER_DO(LogCameraStates(*this, PropertyOf(eSender, charactercamera::kStateManager).Get()));
    }
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, "GAME_EVENTS", iEventId);
    FormLogLine("[Sample] Game event %s from %s\n", name.Get().CStr(), NameOf(eSender));
    if (iEventId != gameeventctrl::kGameEventSceneActivated) return;
    HANDLER_DO(LogGameEvents());
    HANDLER_DO(LogSceneActivation(eData));
  }
  // The scene the master scene control has activated (the event's entity),
  // and the scopes as it leaves them.
  void LogSceneActivation(const EntityRef& scene) {
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Scene activated: %s (%d) at frame %d (game time %.3f)\n", NameOf(scene),
                scene.Get() ? PropertyOf(scene, scenescope::kSceneId).Get() : -1, static_cast<int>(frame + 1),
                BuiltinValueOf(kGameTimeValue));
    LogScopes(*this);
  }
  // A cutscene's movie control is done: its sequence has ended, skipped or
  // played out.
  void LogMovieEnd(int32_t iEventId) {
    if (iEventId != movieplayerctrl::kGameEventCutsceneDone) return;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    FormLogLine("[Sample] Movie ended at frame %d\n", static_cast<int>(frame + 1));
  }
  // The level's end: the scene the master scene control plays and its
  // final cutscene.
  void LogLevelEnd(int32_t iEventId) {
    if (iEventId != levelscenectrl::kGameEventLevelEnd) return;
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    EntityRef scene;
    HANDLER_ASK(scene, SceneCtrlLibMasterSceneCtrl(), masterscenectrl::kGetCurrentScene);
    FormLogLine("[Sample] Level end at frame %d (game time %.3f): scene %s, final cutscene %s\n", static_cast<int>(frame + 1),
                BuiltinValueOf(kGameTimeValue), ShownName(scene),
                ShownName(scene.Get() ? PropertyOf(scene, scenescope::kFinalCutsceneMovie).Get() : EntityRef()));
  }
  void LogBossEvent(int32_t iEventId) {
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    ScriptFunctionLocal<ScriptText> name;
    HANDLER_CALL_FOR(name, kGetEnumMemberNameFromValueFormattedBuiltin, "GAME_EVENTS", iEventId);
    FormLogLine("[Sample] Boss: game event %s (%d) at frame %d\n", name.Get().CStr(), static_cast<int>(iEventId),
                static_cast<int>(frame + 1));
  }
  void LogCameraAfterLoad() {
    EntityRef camera;
    HANDLER_ASK(camera, Self(), kFindNodeMessage, "character camera");
    LogCharacterCamera(*this, camera);
  }
  // The scene's activation, which the master scene control announces, and the
  // character camera's.
  void ListenForActivation() {
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
                 gameeventctrl::kGameEventSceneActivated, EntityRef(Self()));
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
                 charactercamera::kGameEventCharacterCameraActivated, EntityRef(Self()));
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener,
                 movieplayerctrl::kGameEventCutsceneDone, EntityRef(Self()));
    HANDLER_SEND(GameEventLibGameEventCtrl(), gameeventctrl::kRegisterGameEventListener, levelscenectrl::kGameEventLevelEnd,
                 EntityRef(Self()));
  }
  // At the boss's defeat the admin removes the wave's fallen minions: the
  // bodies taken off the wave's list, and those hidden.
  void RemoveFallenMinions() {
    EntityRef wave, admin, boss;
    HANDLER_ASK(boss, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kBossName);
    HANDLER_ASK(wave, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kBossMinionWaveName);
    HANDLER_ASK(admin, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kBossMinionAdminName);
    if (!wave.Get() || !admin.Get()) return;
    // The bodies as they stand before the admin's call, which rewrites the
    // wave's list.
    ScriptFunctionLocal<ScriptList<EntityRef>> bodies;
    const ScriptList<DeadEnemiesStruct> held = PropertyOf(wave, characterspawner::kDeadEnemiesList);
    for (int32_t i = 0; i < held.Size(); ++i) bodies.Get().PushBack(static_cast<DeadEnemiesStruct>(held[i]).eCharacterRoot());
    HANDLER_SEND(admin, underbossminionsragdolladmin::kRemoveEnemies, boss);
    const ScriptList<EntityRef> before = bodies.Get();
    int hidden = 0;
    for (int32_t i = 0; i < before.Size(); ++i) {
      const EntityRef body = before[i].Get();
      const EntityRef visual = body.Get() ? PropertyOf(body, kCharacterVisual).Get() : EntityRef();
      if (visual.Get() && !PropertyOf(visual, kEnabledProperty).Get()) hidden += 1;
    }
    int32_t frame = 0;
    HANDLER_CALL_FOR(frame, kGetFrameNumberBuiltin);
    const int32_t kept = PropertyOf(wave, characterspawner::kDeadEnemiesList).Size();
    FormLogLine("[Sample] Boss: fallen minions removed at frame %d: %d of the wave's %d bodies off its list, %d hidden\n",
                static_cast<int>(frame + 1), static_cast<int>(before.Size() - kept), static_cast<int>(before.Size()), hidden);
  }
  // The level's triggers, which stay out of the master scope's walk, start
  // last, once the rest has started and logged itself.
  void StartLevelTriggers() {
    HANDLER_DO(ListenForActivation());
    EntityRef triggers;
    HANDLER_ASK(triggers, EntityRef(BuiltinValueOf(kSceneValue)), kFindNodeMessage, kLevelTriggersName);
    if (!triggers.Get()) return;
    HANDLER_CALL(projectlib::kRecursiveInitializeLocal, triggers);
    HANDLER_CALL(projectlib::kRecursiveInitializeExternal, triggers);
  }
  void OnStart() {
    HANDLER_DO(LogSaves());
    HANDLER_DO(LogSettings());
    HANDLER_DO(LogDefinitions());
    HANDLER_DO(LogCombos());
    HANDLER_DO(LogSelectorAndBuckets());
    HANDLER_DO(LogPlayerControls());
    HANDLER_DO(LogEffectPackages());
    HANDLER_DO(LogHighlights());
    HANDLER_DO(LogAnimationGraph());
    HANDLER_DO(LogCameraAfterLoad());
    HANDLER_DO(StartLevelTriggers());
    HANDLER_ENTER_STATE(LogRoots);
  }
};

}  // namespace samplecharacters

Script* RegisterSampleCharactersScript(int moduleIndex) {
  using namespace samplecharacters;
  return RegisterScriptModule<SampleCharacters>(ScriptModuleHeader("SampleCharacters", moduleIndex).Base("Group"),
                                                {RootBlock<Root>(), On<&Root::OnStart>(kStartMessage),
                                                 StateBlock<LogRoots>("LogRoots"),
                                                 On<&Root::OnGameEvent>(gameeventctrl::kGameEvent)});
}
