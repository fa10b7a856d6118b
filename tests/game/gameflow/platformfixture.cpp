/*
 * Sets up and drives the rig the platform tests run on, with two script modules standing beside
 * the written controls: a recorder in the game-state control's role and a probe in a state node's
 * role. SetUp builds the kit, the archive and the platform node and links the controls through
 * their script properties; Start then initialises them for one platform kind. A request goes from
 * the platform control to the archive's worker, its end comes back when Frame updates the platform
 * node, and the recorder notes it in the journal. That journal lives in RigState, shared by the
 * script blocks and the fixture, and TakeJournal empties it.
 */
#include "tests/game/gameflow/platformfixture.h"

#include "game/gameflow/gamestatectrl_qrx.h"
#include "game/gameflow/inputctrl_qrx.h"
#include "game/gameflow/inputlib_qrx.h"
#include "game/gameflow/platformctrl_qrx.h"
#include "game/gameflow/settingsstate_qrx.h"
#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/input/platformnode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "libs/adapter/win32/archive_win32.h"
#include "libs/adapter/win32/filesystem.h"

// One instance for the whole process, because the script blocks have no pointer to the fixture and
// must reach the journal and the prepared answers through a free function. It outlives each test,
// so SetUp has to put it back to its defaults.
PlatformRigState& RigState() {
  static PlatformRigState state;
  return state;
}

namespace platformrig {

// Lines stay in the order of the calls, and tests compare the whole journal, so the wording and
// spacing of each line are part of their expectations.
void Note(const std::string& line) { RigState().journal.push_back(line); }

// GameStateCtrl (90): answers the slots' state nodes and records the
// platform controls' reports.
struct RecorderD : ScriptModule<RecorderD> {};
const RecorderD::Property<EntityRef> kRecSettings{"platformRigSettings:entity", nullptr, nullptr};
const RecorderD::Property<EntityRef> kRecProgress{"platformRigProgress:entity", nullptr, nullptr};
const RecorderD::Property<float> kRecPlayClock{"_nPlayClock:number", "9999.000000", nullptr};
struct RecorderRoot : RecorderD::Block<RecorderRoot> {
  void OnGetSettings(ScriptReply<EntityRef> out) { out = Property(kRecSettings).Get(); }
  void OnGetProgress(ScriptReply<EntityRef> out) { out = Property(kRecProgress).Get(); }
  void OnSavingStarted() { Note("saving started"); }
  // The first number is the result code and the second the save type: a settings save that
  // succeeds gives "saved 0 0", while a progress load refused with ACCESS_ERROR gives "loaded 7
  // 1".
  void OnSaved(int32_t f, int32_t t) { Note("saved " + std::to_string(f) + " " + std::to_string(t)); }
  void OnLoaded(int32_t f, int32_t t) { Note("loaded " + std::to_string(f) + " " + std::to_string(t)); }
  void OnDeleted(int32_t f, int32_t t) { Note("deleted " + std::to_string(f) + " " + std::to_string(t)); }
  void OnReset() { Note("reset"); }
  // The range check comes before the array access: -1 or 2 answers false without touching
  // loadingAllowed, which has entries for 0 and 1 alone.
  void OnIsLoadingAllowed(ScriptReply<bool> out, int32_t t) { out = t >= 0 && t < 2 && RigState().loadingAllowed[t]; }
  void OnLoad(int32_t t) { Note("load " + std::to_string(t)); }
  void OnReapply() { Note("reapply"); }
  void OnRegister(EntityRef) { Note("register"); }
  void OnUnregister(EntityRef) { Note("unregister"); }
  void OnOwned(ScriptReply<bool> out) { out = RigState().progressOwned; }
  void OnIsAbilityUnlocked(ScriptReply<bool> out, int32_t p, int32_t a) {
    // The pair is ordered playable first: with (1, 4) in the set, the question (1, 4) is answered
    // true and (4, 1) false.
    out = RigState().unlocked.count(std::make_pair(p, a)) > 0;
  }
  // What the written input control asks of the game state: pads, not the
  // keyboard alone; the plain sensitivity; no saved input map.
  void OnKeyboardOnly(ScriptReply<bool> out) { out = false; }
  void OnSensitivity(ScriptReply<float> out) { out = 1.0f; }
  void OnHasAnyInputMap(ScriptReply<bool> out, int32_t, int32_t) { out = false; }
  // Also the input control and the start-up caller of the rig: it notes the
  // platform set-up.
  void OnPreLoad() { Note("pre-load setup"); }
  void OnPostLoad() { Note("post-load setup"); }
  void OnStartupCompleted() { Note("startup completed"); }
};
Script* RegisterRecorder(int index) {
  using R = RecorderRoot;
  namespace g = gamestatectrl;
  // The handlers are bound to the signatures of the written modules, so callers cannot tell the
  // recorder from them. It takes messages of both the game-state and the input control, which
  // works because SetUp enters the same entity in both roles. OnSensitivity serves two signatures.
  return RegisterScriptModule<RecorderD>(
      ScriptModuleHeader("GameStateCtrl", index).Base("Node"),
      {RootBlock<R>(), On<&R::OnGetSettings>(g::kGetSettingsState), On<&R::OnGetProgress>(g::kGetLevelProgressState),
       On<&R::OnSavingStarted>(g::kSavingStarted), On<&R::OnSaved>(g::kSavingCompleted),
       On<&R::OnLoaded>(g::kLoadingCompleted), On<&R::OnDeleted>(g::kDeletingCompleted),
       On<&R::OnReset>(g::kResetGamestate), On<&R::OnIsLoadingAllowed>(g::kIsLoadingAllowed), On<&R::OnLoad>(g::kLoad),
       On<&R::OnReapply>(g::kReapplySettings), On<&R::OnRegister>(g::kRegisterGameStateEventListener),
       On<&R::OnUnregister>(g::kUnregisterGameStateEventListener),
       On<&R::OnOwned>(g::kIsLoadedLevelProgressOwnedBySignedInUser),
       On<&R::OnIsAbilityUnlocked>(g::kIsAbilityUnlocked),
       On<&R::OnPreLoad>(inputctrl::kPreLoadPlatformSpecificSetup),
       On<&R::OnPostLoad>(inputctrl::kPostLoadPlatformSpecificSetup),
       On<&R::OnStartupCompleted>(g::kStartupCompleted), On<&R::OnKeyboardOnly>(g::kGetKeyboardOnly),
       On<&R::OnSensitivity>(g::kGetModifiedSensitivity), On<&R::OnSensitivity>(g::kGetModifiedKeyboardCameraSensitivity),
       On<&R::OnHasAnyInputMap>(g::kHasAnyInputMap)});
}

// A save slot's state node: one property of each kind; it answers the
// loaded-data check with probeValid.
struct ProbeD : ScriptModule<ProbeD> {};
const ProbeD::Property<int32_t> kProbeCount{"probeCount:integer", "0", nullptr};
const ProbeD::Property<float> kProbeLevel{"probeLevel:number", "0", nullptr};
const ProbeD::Property<ScriptText> kProbeName{"probeName:string", nullptr, nullptr};
const ProbeD::Property<ScriptList<int32_t>> kProbeList{"probeList:list(integer)", nullptr, nullptr};
// True lets loaded data pass. A test clears it to make a load that the archive itself completed
// end as "loaded 5 0", DATA_INVALID.
const ProbeD::Property<bool> kProbeValid{"probeValid:truth", "true", nullptr};
struct ProbeRoot : ProbeD::Block<ProbeRoot> {
  void OnValidate(ScriptReply<bool> out) { out = Property(kProbeValid).Get(); }
};
const int kProbeIndex = 622;
Script* RegisterProbe(int index) {
  // Bound to the settings state's own message, so the loaded-data check reaches the probe just as
  // it reaches the written state node.
  return RegisterScriptModule<ProbeD>(ScriptModuleHeader("PlatformSaveProbe", index).Base("Node"),
                                      {RootBlock<ProbeRoot>(), On<&ProbeRoot::OnValidate>(settingsstate::kValidateLoadedData)});
}

}  // namespace platformrig


void PlatformRigTest::SetUp() {
  // Drops the journal, the permissions and the unlocked abilities that an earlier test left in the
  // static state.
  RigState() = PlatformRigState();
  m_kit.reset(new GameModuleKit());
  m_kit->UseWorldLibDouble();
  m_kit->UseInputNodes();
  gameflowdoubles::Use(*m_kit);
  // The written GameStateCtrl gives way to the recorder: these tests look at
  // what the platform controls tell it, apart from its own flow.
  if (UsesRecorder()) {
    m_kit->OverrideWithStrictDouble(90, &platformrig::RegisterRecorder, "the written GameStateCtrl (kept apart on purpose)");
  }
  ASSERT_TRUE(m_kit->Start());
  platformrig::RegisterProbe(platformrig::kProbeIndex);
  RegisterInputNodeBuiltins(GetBuiltinModule());
  // The roots point into the temporary folder before the archive is created, so that the saves of
  // a test land there, for example as SaveData/Profile1/SETTINGS.vlm.
  InitDirectoryRoots(m_dir.Path().c_str(), m_dir.Path().c_str(), nullptr, nullptr);
  CreateArchiveServices();
  Archive::GetInstance()->Init();
  Users::GetInstance()->Init();
  // A failed assertion leaves SetUp at once, yet TearDown still runs. The flag tells it whether
  // there is an archive to wait for and to destroy.
  m_archiveUp = true;
  m_platform = CreatePlatformNode();
  ASSERT_NE(m_platform, nullptr);
  m_warnings = gameflowdoubles::WireWarningWindow(*m_kit);
  m_master = m_kit->Make("MasterSceneCtrl", "master");
  m_level = m_kit->Make("LevelSceneCtrl", "level");
  Set(m_kit->Library(13), "g_eMasterSceneCtrl", EntityRef(m_master));
  Set(m_kit->Library(13), "g_eLevelSceneCtrl", EntityRef(m_level));
  m_kit->MakeGameEventCtrl("events");
  m_gameState = m_kit->Make("GameStateCtrl", "gameState");
  m_settingsProbe = m_kit->Make(UsesRecorder() ? "PlatformSaveProbe" : "SettingsState", "settingsState");
  // The progress slot keeps a probe in both modes; only the settings slot changes to the written
  // state node.
  m_progressProbe = m_kit->Make("PlatformSaveProbe", "progressState");
  ASSERT_TRUE(m_gameState && m_settingsProbe && m_progressProbe);
  CastToNodeClass(m_settingsProbe)->SetFragmentID(31);
  CastToNodeClass(m_progressProbe)->SetFragmentID(32);
  Set(m_kit->Library(17), "m_eGameStateCtrl", EntityRef(m_gameState));
  if (UsesRecorder()) {
    Set(m_gameState, "platformRigSettings", EntityRef(m_settingsProbe));
    Set(m_gameState, "platformRigProgress", EntityRef(m_progressProbe));
    // The recorder becomes the input control as well. UsePads later replaces this entry alone, and
    // m_gameState stays the recorder.
    Set(m_kit->Library(14), "_eInputCtrl", EntityRef(m_gameState));
  } else {
    Set(m_gameState, "_eSettingsState", EntityRef(m_settingsProbe));
    Set(m_gameState, "_eLevelProgressState", EntityRef(m_progressProbe));
  }
  m_saveDevice = m_kit->Make("SaveDeviceX360Ctrl", "saveDevice");
  m_userChange = m_kit->Make("SignedInUserChangeX360Ctrl", "userChange");
  m_platformCtrl = m_kit->Make("PlatformCtrl", "platformCtrl");
  ASSERT_TRUE(m_saveDevice && m_userChange && m_platformCtrl);
  Set(m_platformCtrl, "_egamestatectrl", EntityRef(m_gameState));
  Set(m_platformCtrl, "_esavedevicex360ctrl", EntityRef(m_saveDevice));
  m_startup = m_kit->Make("PlatformStartupCtrl", "startup");
  ASSERT_TRUE(m_startup);
  Set(m_startup, "_eplatformctrl", EntityRef(m_platformCtrl));
  // The written game-state control forwards its own save and load commands to the platform
  // control, so it needs links in that direction too. The recorder only listens and answers.
  if (!UsesRecorder()) {
    Set(m_gameState, "_ePlatformCtrl", EntityRef(m_platformCtrl));
    Set(m_gameState, "_ePlatformStartupCtrl", EntityRef(m_startup));
  }
  // The master scene's controls run on the real clock, as its scene data
  // sets them: saves, loads and start-up go on while a warning's window
  // pauses the game.
  for (Entity* e : {m_gameState, m_saveDevice, m_userChange, m_platformCtrl, m_startup}) {
    Set(e, "useRealtime", true);
  }
}

void PlatformRigTest::TearDown() {
  // A test can end with an operation still held. It is let go and waited for while the kit, the
  // platform node and the archive all still exist.
  if (m_archiveUp) FinishArchive();
  // The pads were built on the kit, so they go before it.
  m_pads.reset();
  m_kit.reset();
  DeletePlatformNode();
  if (m_archiveUp) {
    DestroyArchiveServices();
    ResetFileSystem();
  }
}

// Can be called repeatedly in one test: the same entities get their initialiser again under the
// new platform kind. The kind is kept for UsePads, which passes it on to the pads.
void PlatformRigTest::Start(int32_t platform) {
  m_platformId = platform;
  m_kit->SetPlatformId(platform);
  if (!UsesRecorder()) {
    // State node first, then the game-state control, and the platform controls after both.
    for (Entity* e : {m_settingsProbe, m_gameState}) m_kit->Kit().Send(e, "initialize_local");
  }
  for (Entity* e : {m_saveDevice, m_userChange, m_platformCtrl}) m_kit->Kit().Send(e, "initialize_local");
  Frame();
  // Whatever start-up noted is thrown away, so a test's first TakeJournal shows only what the test
  // itself caused.
  TakeJournal();
}

// The platform node goes first, so the end of an archive operation reaches the scripts before
// their step; the pads are polled next, so a button counts in the same frame. Only the scripts
// receive the time: ten frames of the default 0.1 make one second for them.
void PlatformRigTest::Frame(float seconds) {
  m_platform->Update();
  if (m_pads) m_pads->Poll();
  m_kit->Step(seconds);
}

void PlatformRigTest::UsePads() {
  m_pads.reset(new KitPads(*m_kit, UsesRecorder() ? nullptr : m_settingsProbe));
  m_pads->Bind(kRigMenuSelect, kRigPadA);
  m_pads->Bind(kRigMenuBack, kRigPadB);
  ASSERT_TRUE(m_pads->Start(0.1f, m_platformId));
  Set(m_pads->Control(), "useRealtime", true);
  if (UsesRecorder()) {
    // The written control takes the recorder's place as the rig's input
    // control; the platform set-up it is told is noted as the recorder did.
    Set(m_kit->Library(14), "_eInputCtrl", EntityRef(m_pads->Control()));
    // The ids are computed from the same signatures the recorder is bound to, and the noted lines
    // match its own, so a test expects the same journal with or without pads.
    m_kit->Kit().WatchDeliveriesTo(m_pads->Control(), [](const ScriptDelivery& delivery) {
      if (delivery.messageId == ScriptMessageId(inputctrl::kPreLoadPlatformSpecificSetup.GetSignature())) {
        platformrig::Note("pre-load setup");
      } else if (delivery.messageId == ScriptMessageId(inputctrl::kPostLoadPlatformSpecificSetup.GetSignature())) {
        platformrig::Note("post-load setup");
      }
    });
  }
  TakeJournal();
}

// Needs UsePads first, since m_pads is null until then. The release is set after the frame without
// a poll of its own, so the scripts can meet it in the next Frame at the earliest.
void PlatformRigTest::Press(uint16_t buttons) {
  m_pads->Hold(0, buttons);
  Frame();
  m_pads->Hold(0, 0);
}

int32_t PlatformRigTest::ShownWarningText() { return gameflowdoubles::ShownWarningText(*m_kit, m_warnings); }

void PlatformRigTest::HoldArchive() {
  ArchiveWin32* archive = static_cast<ArchiveWin32*>(Archive::GetInstance());
  // A second hold would destroy the first one while the worker may still be waiting in it.
  ASSERT_FALSE(m_archiveHold) << "one hold at a time";
  // Lets a running operation end first, so that the observer is not exchanged under a busy worker
  // and the hold catches the next operation.
  archive->WaitForOperation();
  m_archiveHold.reset(new HeldArchiveOperation());
  archive->SetOperationObserver(m_archiveHold.get());
}

// The order matters: waiting before the release would never return, and the archive has only a
// plain pointer to the hold, so the observer is taken off before the hold is destroyed. Without a
// hold this just waits. The end is not reported to the scripts here; that takes a Frame
// afterwards.
void PlatformRigTest::FinishArchive() {
  ArchiveWin32* archive = static_cast<ArchiveWin32*>(Archive::GetInstance());
  if (m_archiveHold) m_archiveHold->Release();
  archive->WaitForOperation();
  archive->SetOperationObserver(nullptr);
  m_archiveHold.reset();
}

std::vector<std::string> PlatformRigTest::TakeJournal() {
  std::vector<std::string> out;
  // The swap hands over the lines and leaves the journal empty, so a second call straight away
  // returns nothing.
  out.swap(RigState().journal);
  return out;
}

// 0 while nothing runs, 1 for saving and 2 for loading.
int32_t PlatformRigTest::Operation() { return Prop<int32_t>(m_platformCtrl, "_icurrentoperation"); }

std::string PlatformRigTest::SlotFile(int32_t saveType) {
  const auto slots = Prop<ScriptList<SaveNode>>(m_platformCtrl, "_esavenodelist");
  // With the two slots of start-up, 0 and 1 give their file names, while 2 or -1 gives the marker
  // instead of reading past the list.
  if (saveType < 0 || saveType >= slots.Size()) return "<none>";
  return slots[saveType]->sFileName().Get().CStr();
}

// The result is in 32-bit words, so a byte size is four times its length: 12 words stand for 48
// bytes. It is copied into a standard vector so that tests can compare two states with a plain
// equality.
std::vector<uint32_t> PlatformRigTest::Serialized(Entity* root) {
  vec<uint32_t> words(47, ALLOCATOR_DEFAULT);
  SerializeHierarchy(root, true, words);
  return std::vector<uint32_t>(words.Data(), words.Data() + words.Count());
}
