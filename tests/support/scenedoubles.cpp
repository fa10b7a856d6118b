/*
 * Records what scene code tells its controls as lines of one shared log, and answers its questions
 * from one shared state. Written modules are watched: a Note...Delivery function turns a message
 * id and its cells into a line. Other modules are replaced by doubles whose handlers note a
 * command or answer a query. Use clears log and state and installs both kinds; Wire then makes the
 * entities and sets the doubles in their libraries, and the scene and stream block helpers build
 * on the entities Wire returns.
 */
#include "tests/support/scenedoubles.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "game/audio/soundctrl_qrx.h"
#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/scriptupdatelib_qrx.h"
#include "game/levels/scenescope_qrx.h"
#include "game/levels/streamblock_qrx.h"
#include "game/levels/worldlib_qrx.h"
#include "game/menus/playertutotialhud_qrx.h"
#include "game/menus/movieplayerctrl_qrx.h"
#include "game/menus/screenfadectrl_qrx.h"
#include "game/libraries/projectlib_qrx.h"
#include "game/triggers/gameeventctrl_qrx.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/testdata.h"
#include "tests/support/tempdir.h"

namespace scenedoubles {

namespace {

// A null reference and an entity without a name both read "null", so a line can be formed for
// either.
std::string NameOf(const EntityRef& e) { return e.Get() && e.Get()->GetName() ? e.Get()->GetName() : "null"; }
std::string Number(float v) {
  // Two fixed decimals make numbers comparable as text: 0.8f becomes "0.80" whatever its rounding
  // error. A number too long for the buffer is cut, not overrun.
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", v);
  return text;
}
void Note(const std::string& line) { Log().push_back(line); }

template <typename M>
Script* Library(const char* name, int index) {
  return RegisterScriptModule<M>(ScriptModuleHeader(name, index).Base("Node").Library(), {RootBlock<SharedRoot<M>>()});
}

// --- What reaches the written scene scopes from elsewhere: "<scope>
// activate|deactivate|finalize|fix".
void NoteScopeDelivery(const ScriptDelivery& delivery) {
  struct Word {
    const ScriptMessage<void()>& message;
    const char* word;
  };
  // The table below keeps a reference to this message, not a copy, so the message has to outlive
  // the table.
  static const ScriptMessage<void()> kFixDanglingRef{"command_fix_dangling_ref"};
  const Word words[] = {{scenescope::kActivate, "activate"},
                        {scenescope::kDeactivate, "deactivate"},
                        {scenescope::kFinalize, "finalize"},
                        {kFixDanglingRef, "fix"}};
  // Messages are told apart by the id computed from their signature; one that is not in the table
  // leaves no line. A deactivation reaching "level1" is noted as "level1 deactivate".
  for (const Word& w : words)
    if (delivery.messageId == ScriptMessageId(w.message.GetSignature())) Note(NameOf(EntityRef(delivery.target)) + " " + w.word);
}

// --- What reaches the written stream block manager: "streamblock for
// loading true|false" per question.
void NoteStreamManagerDelivery(const ScriptDelivery& delivery) {
  if (delivery.messageId != ScriptMessageId(streamblockmanager::kGetStreamBlockForLoading.GetSignature())) return;
  // The arguments come as text, one string each; the size test guards the indexing that follows.
  const std::vector<std::string> a = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
  if (a.size() == 1) Note("streamblock for loading " + a[0]);
}

// --- What reaches the written game-event control: "event <id> <data
// entity> from <sender> <integer> <number>" per broadcast, "listen <id>
// <listener>" per registration, "flush".
void NoteGameEventDelivery(const ScriptDelivery& delivery) {
  // The line does not follow the argument order: the data entity is the last argument but comes
  // second. Arguments "2", "master", "0", "0", "level1" give "event 2 level1 from master 0 0.00".
  const std::vector<std::string> a = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
  if (delivery.messageId == ScriptMessageId(gameeventctrl::kBroadcastGameEvent.GetSignature()) && a.size() == 5) {
    Note("event " + a[0] + " " + a[4] + " from " + a[1] + " " + a[2] + " " + Number(std::stof(a[3])));
  } else if (delivery.messageId == ScriptMessageId(gameeventctrl::kRegisterGameEventListener.GetSignature()) && a.size() == 2) {
    Note("listen " + a[0] + " " + a[1]);
  } else if (delivery.messageId == ScriptMessageId(gameeventctrl::kFlush.GetSignature())) {
    Note("flush");
  }
}

// --- What reaches the written sound controller: "volume <factor>" per
// master volume it is given.
void NoteSoundDelivery(const ScriptDelivery& delivery) {
  if (delivery.messageId != ScriptMessageId(soundctrl::kSetMasterVolume.GetSignature())) return;
  const std::vector<std::string> a = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
  // The text is parsed and printed again so that it gets the two decimals of every other logged
  // number.
  if (a.size() == 1) Note("volume " + Number(std::stof(a[0])));
}

// --- What reaches the written screen fade from elsewhere: "fade in",
// "fade out", "fade value <value>".
void NoteFadeDelivery(const ScriptDelivery& delivery) {
  const uint32_t id = delivery.messageId;
  // The two fades are recognised by id alone; only the set-value message needs its argument
  // decoded, so all other ids leave before that.
  if (id == ScriptMessageId(screenfadectrl::kFadeIn.GetSignature())) Note("fade in");
  if (id == ScriptMessageId(screenfadectrl::kFadeOut.GetSignature())) Note("fade out");
  if (id != ScriptMessageId(screenfadectrl::kSetValue.GetSignature())) return;
  const std::vector<std::string> a = ScriptKit::DeliveredArguments(id, delivery.cells);
  if (a.size() == 1) Note("fade value " + Number(std::stof(a[0])));
}

// --- MenuButtonPulsate (70).
struct PulsateD : ScriptModule<PulsateD> {};
// A message's id is derived from its signature text, so these strings, parameter names and types
// included, have to match the ones the senders use.
constexpr ScriptMessage<void()> kPulsateReset{"command_reset"};
constexpr ScriptMessage<void(EntityRef)> kStartPulsate{"command_start_pulsate(eTarget:entity)"};
constexpr ScriptMessage<void(EntityRef)> kStopPulsate{"command_stop_pulsate(eTarget:entity)"};
struct PulsateRoot : PulsateD::Block<PulsateRoot> {
  void OnReset() { Note("pulsate reset"); }
  void OnStart(EntityRef e) { Note("pulsate start " + NameOf(e)); }
  void OnStop(EntityRef e) { Note("pulsate stop " + NameOf(e)); }
};

// --- The GameStateCtrl stand-in (90).
struct GameStateD : ScriptModule<GameStateD> {};
// Commands leave a log line, while queries answer from State() and log nothing, so asking a
// question never disturbs the order of lines a test expects.
struct GameStateRoot : GameStateD::Block<GameStateRoot> {
  void OnRegister(EntityRef e) { Note("gamestate listener " + NameOf(e)); }
  void OnIsSceneComplete(ScriptReply<bool> out, int32_t type, int32_t id) {
    // The pair is (save type, scene id), in that order. With {1, 7} in the set, only type 1 with
    // id 7 answers true; an empty set answers false to every question.
    out = State().scenesComplete.count({type, id}) > 0;
  }
  void OnUnlockAll() { Note("unlock all abilities"); }
  void OnSetCurrentStreamblock(EntityRef e) { Note("current streamblock " + NameOf(e)); }
  // Answers a null entity until a test sets a checkpoint.
  void OnGetCheckpoint(ScriptReply<EntityRef> out) { out = EntityRef(State().checkpoint); }
  void OnRestore() { Note("restore checkpoint"); }
  void OnReset() { Note("reset checkpoints"); }
  void OnIsAbilityUnlocked(ScriptReply<bool> out, int32_t hero, int32_t ability) {
    out = State().abilitiesUnlocked.count({hero, ability}) > 0;
  }
  void OnGetMasterVolume(ScriptReply<float> out) { out = State().masterSetting; }
  void OnGetSubtitles(ScriptReply<bool> out) { out = State().subtitles; }
};

// --- The ScriptUpdateCtrl stand-in (265).
struct UpdatesD : ScriptModule<UpdatesD> {};
struct UpdatesRoot : UpdatesD::Block<UpdatesRoot> {
  // The ordering comes before the name: an ordering of 3 for "level1" gives "manual resume 3
  // level1".
  void OnRegister(int32_t ordering, EntityRef e) { Note("manual resume " + std::to_string(ordering) + " " + NameOf(e)); }
};

// --- A stream block that loads in file mode (the engine's refuses manual
// loads there): a start block of the scene, or a checkpoint's.
struct StreamBlockD : ScriptModule<StreamBlockD> {};
// MakeStreamBlock sets this by the bare name, without the ":truth" type suffix.
const StreamBlockD::Property<bool> kIsSceneStartStreamBlock{"m_tIsSceneStartStreamBlock:truth", nullptr, nullptr, 3};
constexpr ScriptMessage<bool()> kLoadMessage{"Load:truth"};
struct StreamBlockRoot : StreamBlockD::Block<StreamBlockRoot> {
  // Accepts the load without loading anything, so the caller sees success and then waits for the
  // test to call back.
  void OnLoad(ScriptReply<bool> out) {
    Note("streamblock load");
    out = true;
  }
};
const int kStreamBlockIndex = 650;

// --- What reaches the written MoviePlayerCtrl (159) from elsewhere:
// "movie play <name>", "movie skip true|false".
void NoteMovieDelivery(const ScriptDelivery& delivery) {
  if (delivery.messageId == ScriptMessageId(movieplayerctrl::kPlay.GetSignature()))
    Note("movie play " + NameOf(EntityRef(delivery.target)));
  // A play message, noted above, also leaves here; only the skipping message has an argument to
  // decode.
  if (delivery.messageId != ScriptMessageId(movieplayerctrl::kAllowSkipping.GetSignature())) return;
  const std::vector<std::string> a = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
  if (a.size() == 1) Note("movie skip " + a[0]);
}

// The movie the scenes' controls play: the sample movie, copied into the
// folder; nothing draws (and so advances) it, so it plays until a test ends
// it.
const char* const kMovieFile = "/scenemovie.mkv";
// Hands out the owner itself, so that UseMovie can drop the folder and MakeMovie can fill it
// again. One folder serves all movies made between two calls of UseMovie.
std::unique_ptr<ScopedTempDir>& MovieDir() {
  static std::unique_ptr<ScopedTempDir> dir;
  return dir;
}

// --- The written tutorial notices (PlayerTutotialHUD): each show noted.
void NoteNoticeDelivery(const ScriptDelivery& delivery) {
  if (delivery.messageId != ScriptMessageId(playertutotialhud::kShow.GetSignature())) return;
  const std::vector<std::string> a = ScriptKit::DeliveredArguments(delivery.messageId, delivery.cells);
  // The line starts with the notice's name rather than a fixed word, so LogWith has to be given
  // that name to find it.
  if (a.size() == 2) Note(NameOf(EntityRef(delivery.target)) + " show " + a[0] + " " + a[1]);
}

// --- CameraLib (25).
struct CameraLibD : ScriptModule<CameraLibD> {};
// A library function, not a message: it is bound through a function reference and has no entity of
// its own in Wired.
struct CameraLibFunctions : CameraLibD::Functions<CameraLibFunctions> {
  void SetViewportFullscreen(EntityRef eCamera) { Note("fullscreen " + NameOf(eCamera)); }
};
constexpr ScriptFunctionRef<&CameraLibFunctions::SetViewportFullscreen> kSetViewportFullscreen{
    "SetViewportFullscreen(eCamera:entity)"};

}  // namespace

// Built on first use, so it is ready whichever file's code asks first. The reference lets callers
// clear or edit the log in place.
std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

// Returns copies, so the result stays as it was when the log grows or is cleared. "fade" finds
// both "fade in" and "fade value 1.00"; an empty prefix finds every line, and a line shorter than
// the prefix does not match.
std::vector<std::string> LogWith(const std::string& prefix) {
  std::vector<std::string> lines;
  for (const std::string& line : Log())
    if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
  return lines;
}

SceneState& State() {
  static SceneState state;
  return state;
}

// Log and state outlive a single kit, so they are reset here before anything is installed;
// otherwise lines and answers of an earlier test would carry over. Answers set in State() before
// this call are lost.
void Use(GameModuleKit& kit) {
  Log().clear();
  State() = SceneState();
  kit.Kit().WatchDeliveries({"SceneScope"}, &NoteScopeDelivery);
  kit.Kit().WatchDeliveries({"StreamBlockManager"}, &NoteStreamManagerDelivery);
  kit.Kit().WatchDeliveries({"GameEventCtrl"}, &NoteGameEventDelivery);
  kit.UseSoundNodes();
  kit.Kit().WatchDeliveries({"SoundCtrl"}, &NoteSoundDelivery);
  kit.Kit().WatchDeliveries({"ScreenFadeCtrl"}, &NoteFadeDelivery);
  // Each handler is tied to its message by an On entry in this list, so a new handler in the block
  // also needs its entry here.
  kit.OverrideWithStrictDouble(
      70,
      [](int i) {
        return RegisterScriptModule<PulsateD>(
            ScriptModuleHeader("MenuButtonPulsate", i).Base("Node"),
            {RootBlock<PulsateRoot>(), On<&PulsateRoot::OnReset>(kPulsateReset), On<&PulsateRoot::OnStart>(kStartPulsate),
                                  On<&PulsateRoot::OnStop>(kStopPulsate)});
      },
      kReplacedByMenus);
  kit.OverrideWithStrictDouble(
      90,
      [](int i) {
        using namespace gamestatectrl;
        return RegisterScriptModule<GameStateD>(
            ScriptModuleHeader("GameStateCtrl", i).Base("Node"),
            {RootBlock<GameStateRoot>(), On<&GameStateRoot::OnRegister>(kRegisterGameStateEventListener),
                                    On<&GameStateRoot::OnIsSceneComplete>(kIsSceneComplete),
                                    On<&GameStateRoot::OnUnlockAll>(kUnlockAllAbilities),
                                    On<&GameStateRoot::OnSetCurrentStreamblock>(kSetCurrentStreamblock),
                                    On<&GameStateRoot::OnGetCheckpoint>(kGetCheckpoint),
                                    On<&GameStateRoot::OnRestore>(kRestoreCheckpoint),
                                    On<&GameStateRoot::OnReset>(kResetCheckpoints),
                                    On<&GameStateRoot::OnIsAbilityUnlocked>(kIsAbilityUnlocked),
                                    On<&GameStateRoot::OnGetMasterVolume>(kGetMasterVolume),
                                    On<&GameStateRoot::OnGetSubtitles>(kGetSubtitles)});
      },
      kStandIn);
  kit.OverrideWithStrictDouble(
      265,
      [](int i) {
        return RegisterScriptModule<UpdatesD>(
            ScriptModuleHeader("ScriptUpdateCtrl", i).Base("Node"),
            {RootBlock<UpdatesRoot>(), On<&UpdatesRoot::OnRegister>(scriptupdatectrl::kRegisterManualResume)});
      },
      kStandIn);
  // Also drops the movie folder of an earlier test.
  UseMovie(kit);
  kit.Kit().WatchDeliveries({"PlayerTutotialHUD"}, &NoteNoticeDelivery);
  kit.OverrideWithStrictDouble(
      25, [](int i) { return RegisterScriptModule<CameraLibD>(ScriptModuleHeader("CameraLib", i).Base("Node").Library(),
                                                {RootBlock<SharedRoot<CameraLibD>>(), Function(kSetViewportFullscreen)}); },
      "nothing (CameraLib is written; the scene tests record its full-screen calls)");
}

// Relies on the modules Use has registered. Each control is made before a library property refers
// to it, and the returned pointers are what MakeScene and MakeStreamBlock work from.
Wired Wire(GameModuleKit& kit) {
  Wired w;
  ScriptKit& k = kit.Kit();
  // The master scope: started, it enters itself in the scene library and
  // activates itself.
  w.masterScope = MakePlainScope(kit, "master scope", nullptr);
  k.Send(w.masterScope, "start");
  w.fade = kit.Make("ScreenFadeCtrl", "fade", "Sprite");
  k.Send(w.fade, "initialize_local");
  w.events = kit.MakeGameEventCtrl("events");
  // The written sound controller enters itself in SoundLib as it is made.
  w.sound = kit.Make("SoundCtrl", "sound", "SoundSystemNode");
  w.pulsate = kit.Make("MenuButtonPulsate", "pulsate");
  // The doubles do not enter themselves in their libraries as the written sound controller does,
  // so this one and the two below are set by hand; code that looks a control up through its
  // library finds the double there.
  k.SetPropertyValue(kit.Library(18), "g_eButtonPulsate", EntityRef(w.pulsate));
  w.gameState = kit.Make("GameStateCtrl", "gamestate");
  k.SetPropertyValue(kit.Library(17), "m_eGameStateCtrl", EntityRef(w.gameState));
  w.updates = kit.Make("ScriptUpdateCtrl", "updates");
  k.SetPropertyValue(kit.Library(0), "m_eScriptUpdateCtrl", EntityRef(w.updates));
  // A stream block of the test's own (an index beyond the baked modules).
  kit.MarkStrict(RegisterScriptModule<StreamBlockD>(ScriptModuleHeader("SceneKitStreamBlock", kStreamBlockIndex).Base("Node"),
                                                    {RootBlock<StreamBlockRoot>(), On<&StreamBlockRoot::OnLoad>(kLoadMessage)}),
                 kFileModeStreamBlock);
  // The manager enters itself in WorldLib as it initialises.
  w.streamManager = kit.Make("StreamBlockManager", "streams");
  k.Send(w.streamManager, "initialize_local");
  return w;
}

// With a parent, the scope is linked and started here. Without one it goes under the kit's scene
// root and the caller has to start it, as Wire does with the master scope.
Entity* MakePlainScope(GameModuleKit& kit, const char* name, Entity* parent, int32_t sceneId) {
  Node* parentNode = parent ? CastToNodeClass(parent) : static_cast<Node*>(kit.Scene());
  Entity* scope = kit.Make("SceneScope", name, "Node", parentNode);
  // The scope sits on a plain Node, so it must not take itself for a load block.
  kit.Kit().SetPropertyValue(scope, "m_tIsLoadBlock", false);
  kit.Kit().SetPropertyValue(scope, "m_iSceneId", sceneId);
  if (parent) {
    // Set before the start message, because the scope registers with its parent as it starts.
    kit.Kit().SetPropertyValue(scope, "_eParentScope", EntityRef(parent));
    kit.Kit().Send(scope, "start");
  }
  return scope;
}

// The block's file, the scene id and the parent scope are all in place before "start", which lists
// the scene by its id and registers it with the master scope. The master scope therefore has to
// exist already, so Wire comes first.
Entity* MakeScene(GameModuleKit& kit, const Wired& w, const char* name, int32_t sceneId) {
  Entity* scene = kit.Make("SceneScope", name, "LoadBlock", CastToNodeClass(w.masterScope));
  // All scenes share the one fragment path; they differ by name and id.
  if (LoadBlock* block = CastToLoadBlock(scene)) block->SetFileAndLoad(kSceneFragment);
  kit.Kit().SetPropertyValue(scene, "m_iSceneId", sceneId);
  kit.Kit().SetPropertyValue(scene, "_eParentScope", EntityRef(w.masterScope));
  kit.Kit().Send(scene, "start");
  return scene;
}

// Does nothing when no load is pending, so a test may call it at any time.
void FinishPendingLoad() {
  if (LoadBlock* pending = LoadBlock::GetPendingLoad()) pending->FinishFileModeLoad();
}

// Adds to the library's own list through a property reference. There is no check for an entry
// already present, so a scene that MakeScene has started, and so listed, need not be passed here.
void ListScene(Entity* scene) {
  PropertyRef<ScriptList<EntityRef>>(ProjectLib::GetLibraryEntity(), projectlib::kSceneList.GetModule(),
                                     projectlib::kSceneList.GetIndex())
      .Get()
      .PushBack(EntityRef(scene));
}

// An entity that is not a load block, or one already loaded, is left alone. The null argument
// means that no callback follows, unlike the load that activating a scene starts.
void Load(Entity* scene) {
  LoadBlock* block = CastToLoadBlock(scene);
  if (block && !block->GetIsLoaded()) block->Load(nullptr);
}

// The counterpart of Load: a block that is not loaded is left alone.
void Unload(Entity* scene) {
  LoadBlock* block = CastToLoadBlock(scene);
  if (block && block->GetIsLoaded()) block->Unload();
}

void UseMovie(GameModuleKit& kit) {
  // Dropping the folder makes the next MakeMovie create a new one and copy the movie again.
  MovieDir().reset();
  kit.Kit().WatchDeliveries({"MoviePlayerCtrl"}, &NoteMovieDelivery);
}

Entity* MakeMovie(GameModuleKit& kit, const char* name) {
  // Only the first movie after UseMovie creates the folder and copies the file; later ones share
  // that copy.
  if (!MovieDir()) {
    MovieDir().reset(new ScopedTempDir());
    std::error_code error;
    std::filesystem::copy_file(SampleMoviePath(), MovieDir()->Path() + kMovieFile, error);
  }
  kit.UseGraphicsDevice();
  Entity* movie = kit.Make("MoviePlayerCtrl", name, "MoviePlayer");
  // The same constant serves twice: appended to the folder's path for the copy, and alone as the
  // path the engine is given. It is set before the initialise message, so the control has its file
  // by then.
  kit.Kit().SetPropertyValue(movie, "movie", ScriptText(kMovieFile));
  kit.Kit().Send(movie, "initialize_local");
  return movie;
}

bool MoviePlays(GameModuleKit& kit, Entity* movie) {
  // The question has no arguments, so the one cell is there for the reply.
  ValueCell cells[1] = {};
  kit.Kit().Send(movie, "command_is_playing:truth", cells);
  return GetCellTruth(cells);
}

void EndMovie(GameModuleKit& kit, Entity* movie) { kit.Kit().Send(movie, "command_stop"); }

// A null parent is handed on to Make as null, whereas MakePlainScope puts the scene root in its
// place.
Entity* MakeNotice(GameModuleKit& kit, const char* name, Entity* parent) {
  return kit.Make("PlayerTutotialHUD", name, "Node", parent ? CastToNodeClass(parent) : nullptr);
}

// Needs the manager from Wire, already initialised, to register with.
Entity* MakeStreamBlock(GameModuleKit& kit, const Wired& w, const char* name, bool sceneStart) {
  Entity* block = kit.Make("SceneKitStreamBlock", name);
  kit.Kit().SetPropertyValue(block, "m_tIsSceneStartStreamBlock", sceneStart);
  ValueCell cells[4] = {};
  // The message returns an integer, so cell 0 is kept for the reply and the entity argument goes
  // into cell 1. Written to cell 0, the entity would not be read as the argument.
  CellTraits<EntityRef>::Write(cells + 1, EntityRef(block));
  kit.Kit().Send(w.streamManager, "command_register_streamblock(entity):integer", cells);
  return block;
}

}  // namespace scenedoubles
