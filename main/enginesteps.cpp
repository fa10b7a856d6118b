/*
 * Holds the functions that bring the engine up, do small jobs in each frame and take it down
 * again, and hands them to the engine. RegisterEngineSteps pairs each function with slot numbers
 * in static tables, and the engine runs them sorted by those numbers. The functions work together
 * through the engine object: early steps leave the command line, the configuration and the
 * EngineSettings record there, and later ones read them. A new step that calls Config therefore
 * needs a slot after the configuration's, 50, and one that reads options a slot after 20.
 */
#include "main/enginesteps.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/libraries/scriptresource.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/terrain/terraincoloringasset.h"
#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/assets/asset.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/font/font.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/assets/sequence/propertysequenceasset.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/miscellaneous/loadscreen.h"
#include "kernel/animation/animationtypes.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/scenegraph/scenegraphbuiltins.h"
#include "kernel/network/networkmanager.h"
#include "kernel/network/session/networksession.h"
#include "kernel/scenegraph/scenegraphservices.h"
#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/scenegraph/periphery/annotator.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/scenegraph/periphery/track.h"
#include "kernel/scenegraph/sound/soundnodes.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "kernel/scenegraph/sound/subtitleslot.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "main/preferences.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/script.h"
#include "kernel/streaming/blockmemorysetup.h"
#include "kernel/streaming/probe/streamingprobe.h"
#include "libs/adapter/win32/blockingmodehandler_pc.h"
#include "libs/adapter/win32/filesystem.h"
#include "libs/memory/allocatorids.h"
#include "libs/memory/defragmentingallocator.h"
#include "libs/memory/memorymanager.h"
#include "libs/multithreading/jobcontainer.h"
#include "libs/multithreading/occlusionculling.h"
#include "libs/multithreading/scheduler.h"
#include "libs/toolbox/commandline.h"
#include "libs/toolbox/configsystem.h"
#include "libs/toolbox/frameprofiler.h"
#include "libs/toolbox/log.h"
#include "libs/toolbox/logchannelsystem.h"
#include "libs/toolbox/logsink.h"
#include "main/aisteps.h"
#include "main/assetsteps.h"
#include "main/annotatorsteps.h"
#include "main/consolesteps.h"
#include "main/effectsteps.h"
#include "main/graphicsstep.h"
#include "main/inputsteps.h"
#include "main/networksteps.h"
#include "main/optionsteps.h"
#include "main/mediastreamsteps.h"
#include "main/particlesteps.h"
#include "main/physicssteps.h"
#include "main/scenesteps.h"
#include "main/gamescriptsteps.h"
#include "main/moviesteps.h"
#include "main/soundsteps.h"
#include "main/streamingsteps.h"
#include "main/platformstep.h"
#include "main/renderingsteps.h"
#include "main/velmarengine.h"

namespace {

const int kSchedulerWorkerCount = 5;
const int32_t kDefaultScreenWidth = 640;
const int32_t kDefaultScreenHeight = 512;
const char* const kWindowTitle = "Vigilor";

// The value of a single-value option, null when it was not given.
const char* OptionValue(VelmarEngineClass& engine, const char* name) {
  if (!engine.IsOptionSet(name)) return nullptr;
  return engine.GetCommandLine()->GetValue(name);
}

// The configuration; every step after the load has one.
ConfigSystem& Config(VelmarEngineClass& engine) { return *engine.GetConfig(); }

}  // namespace

void StartupTimingInit(VelmarEngineClass& engine) { engine.LogStartupTiming("VelmarEngineClass::Init"); }

void CreateCommandLine(VelmarEngineClass& engine) {
  CommandLine* commandLine = new CommandLine(engine.GetCommandLineText());
  // A parse error stops at the faulty word; the options before it count.
  commandLine->Parse(kEngineOptionDeclarations);
  // From here IsOptionSet and GetCommandLine have something to read; the folder options at slot 40
  // are the first in this file to depend on it.
  engine.SetCommandLine(commandLine);
}

namespace {

// A folder asked for on the command line that is not one ends the run here,
// before anything has started, with the folder named: every path of the
// run would lead nowhere. "exe" asks for the program's own folder.
void CheckAskedFolder(const char* option, const char* what, const char* folder) {
  if (folder == nullptr || std::strcmp(folder, "exe") == 0) return;
  struct stat info;
  const char* problem = nullptr;
  // stat follows symbolic links, so a link that leads to a folder is accepted. A missing folder
  // gets its own wording; other failures, such as a parent folder that may not be searched, are
  // given in the system's words.
  if (stat(folder, &info) != 0)
    problem = errno == ENOENT ? "does not exist" : std::strerror(errno);
  else if (!S_ISDIR(info.st_mode))
    problem = "is not a folder";
  if (problem == nullptr) return;
  // This runs at slot 40 and the log output is switched on only at slot 60, so the message goes to
  // stderr.
  std::fprintf(stderr, "The %s folder %s (-%s) %s\n", what, folder, option, problem);
  std::exit(1);
}

}  // namespace

// Both folders are checked before either one is used. When both are wrong only the project folder
// is reported, as the first failed check ends the process. Options that were not given are passed
// on as null.
void SetFileSystemRoots(VelmarEngineClass& engine) {
  CheckAskedFolder("projectdir", "project", OptionValue(engine, "projectdir"));
  CheckAskedFolder("enginedir", "engine", OptionValue(engine, "enginedir"));
  InitDirectoryRoots(OptionValue(engine, "projectdir"), OptionValue(engine, "enginedir"),
                     OptionValue(engine, "pcname"), OptionValue(engine, "builddir"));
}

void LoadConfiguration(VelmarEngineClass& engine) {
  (void)engine;
  ConfigSystem::Load(kPlatformPc, ConfigSystem::GetInstance());
}

// Runs at shutdown slot 30, early in the teardown, so the destroy functions of later slots must
// not read the configuration any more.
void DestroyConfiguration(VelmarEngineClass& engine) {
  (void)engine;
  ConfigSystem::DestroyInstance();
}

void SwitchLogOutputOn(VelmarEngineClass& engine) {
  LogOutputOn();
  Config(engine).DumpToLog();
}

// One switch decides things that have to agree: which allocator id asset data uses, and which
// memory settings the allocators are built from. The asset manager is given the same switch at
// slot 130, so it must be settled here and not changed afterwards.
void SetUpMemory(VelmarEngineClass& engine) {
  EngineSettings& settings = engine.GetSettings();
  settings.useAssetBlocks = Config(engine).GetBool("useassetblocks", true);
  settings.assetDataAllocatorId = settings.useAssetBlocks ? ALLOCATOR_ASSET_BLOCK : ALLOCATOR_DEFAULT;
  MemorySettings memorySettings;
  memorySettings.Read(settings.useAssetBlocks, ConfigMemoryKeySource(Config(engine)));
  MemoryManager::Get().SetUpAllocators(memorySettings);
  engine.LogStartupTiming("After SetupMemory");
}

void StartScheduler(VelmarEngineClass& engine) {
  (void)engine;
  Scheduler* scheduler = Scheduler::GetInstance();
  // A failed start is only logged and start-up goes on; it does not end the run.
  if (!scheduler || !scheduler->Start(kSchedulerWorkerCount)) FormLogLine("The job scheduler did not start\n");
}

void StopScheduler(VelmarEngineClass& engine) {
  (void)engine;
  // Outstanding jobs still need the workers, so the wait has to come before Stop. With the order
  // reversed, queued jobs could be left with nobody to run them.
  JobContainer::WaitForAll();
  Scheduler* scheduler = Scheduler::GetInstance();
  if (!scheduler) return;
  scheduler->Stop();
  delete scheduler;
}

// Gives 1, 2 or 3 for the three known words. The comparison is exact, so "Half" with a capital is
// unknown. Null and unknown words give 0, which tells the caller to keep the setting it has.
int ParseAnimationResolution(const char* text) {
  if (!text) return 0;
  if (std::strcmp(text, "full") == 0) return 1;
  if (std::strcmp(text, "half") == 0) return 2;
  if (std::strcmp(text, "third") == 0) return 3;
  return 0;
}

// Runs at slot 110, just ahead of RegisterBasicTypes at 115, which passes these settings to the
// texture, animation and sound types. Moved behind it, the switches would come too late for those
// calls.
void ReadLowResolutionSwitches(VelmarEngineClass& engine) {
  EngineSettings& settings = engine.GetSettings();
  ConfigSystem& config = Config(engine);
  // The plain switch wins over the finer key: with forcelowresanimation on and
  // forceanimationresolution set to "half" the result is 3, not 2. The finer key is looked at only
  // when neither the configuration nor the command line turns the plain one on.
  if (config.GetBool("forcelowresanimation") || engine.IsOptionSet("forcelowresanimation")) {
    settings.animationResolution = 3;
  } else if (config.HasKey("forceanimationresolution")) {
    const int resolution = ParseAnimationResolution(config.Lookup("forceanimationresolution"));
    if (resolution != 0) settings.animationResolution = resolution;
  }
  // The sound and texture switches are only ever turned on here. A key that reads false leaves the
  // earlier value alone, whereas nullRender below is written either way.
  if (config.GetBool("forcelowressound") || engine.IsOptionSet("forcelowressound")) settings.lowResSound = true;
  if (config.GetBool("forcelowrestexture") || engine.IsOptionSet("forcelowrestexture")) {
    settings.lowResTexture = true;
  }
  settings.nullRender = engine.IsOptionSet("nullrender");
}

void SetUpLogChannels(VelmarEngineClass& engine) {
  LogChannelSystem* channels = LogChannelSystem::GetInstance();
  if (!channels) return;
  channels->MarkDirty();
  channels->ReadConfig(Config(engine));
  // The command line is applied after the configuration, so that -verbose and -quiet act on
  // channels that already have their configured state.
  channels->ApplyCommandLineSwitches(engine.IsOptionSet("verbose"), engine.IsOptionSet("quiet"));
}

namespace {

// One mapping text: lower-cased, "none" skipped, '\' to '/', split at the
// first '>' into source and target.
void AddDirectoryMappingText(VelmarEngineClass& engine, const char* text) {
  Str mapping(text);
  mapping.ToLower();
  if (mapping == "none") return;
  mapping.ReplaceChar('\\', '/');
  const int32_t split = mapping.Find(">");
  if (split == Str::npos) {
    FormLogLine("Directory mapping without '>': %s\n", mapping.CStr());
    return;
  }
  // For "Data\Old>Data\New" the text is now "data/old>data/new" and split is 8: the source is the
  // first 8 characters, "data/old", and the target starts at index 9, just past the '>'. A second
  // '>' would stay in the target.
  const Str source = mapping.Left(split);
  // Only mappings that AddDirectoryMapping accepts are counted; skipped, malformed and refused
  // ones are not.
  if (AddDirectoryMapping(source.CStr(), mapping.CStr() + split + 1)) {
    ++engine.GetSettings().directoryMappingCount;
  }
}

}  // namespace

void AddDirectoryMappings(VelmarEngineClass& engine) {
  CommandLine* commandLine = engine.GetCommandLine();
  // A dir_map list on the command line replaces the configured mappings altogether; the two are
  // never merged.
  if (commandLine && commandLine->IsSet("dir_map")) {
    for (int i = 0; i < commandLine->GetListCount("dir_map"); ++i) {
      AddDirectoryMappingText(engine, commandLine->GetListItem("dir_map", i));
    }
  } else {
    // "directorymapping" has 16 letters; with at most 10 digits for a non-negative index and the
    // terminator the key needs 27 bytes.
    char key[32];
    // The keys count up from 0 and the first missing one ends the search: with 0, 1 and 3 present,
    // 3 is never read. To switch off a mapping in the middle, set it to "none" instead of removing
    // its key.
    for (int i = 0;; ++i) {
      std::snprintf(key, sizeof(key), "directorymapping%d", i);
      const char* text = Config(engine).Lookup(key);
      if (!text) break;
      AddDirectoryMappingText(engine, text);
    }
  }
  const char* logDumpFile = Config(engine).Lookup("logdumpfile");
  if (logDumpFile && !OpenLogDumpFile(logDumpFile)) FormLogLine("Could not open log dump file %s\n", logDumpFile);
}

void StartupTimingFilesystem(VelmarEngineClass& engine) {
  engine.LogStartupTiming("After InitFilesystem");
  FormLogLine("[FileSystem] engine dir=%s, project dir=%s\n", GetEngineDirectory().CStr(),
              GetProjectDirectory().CStr());
}

void SetEngineWindowTitle(VelmarEngineClass& engine) { engine.SetWindowTitle(kWindowTitle); }

void ReadFilesystemText(VelmarEngineClass& engine) {
  engine.GetSettings().filesystem = Config(engine).GetString("filesystem", "").CStr();
}

void SetUpWindowMode(VelmarEngineClass& engine) {
  EngineSettings& settings = engine.GetSettings();
  settings.fullscreen = Config(engine).GetBool("fullscreen", true);
  settings.windowMode = settings.fullscreen ? 0 : 1;
  // Adding six keeps the choice between fullscreen and window: 0 becomes 6 and 1 becomes 7.
  if (engine.IsOptionSet("background")) settings.windowMode += 6;
  if (!FrameProfiler::Create()) FormLogLine("No frame profiler\n");
}

// The command-line option comes before the configuration key, which is not even read when the
// option is given. With neither present both settings keep the values they had.
void SetLowViolence(VelmarEngineClass& engine) {
  EngineSettings& settings = engine.GetSettings();
  if (engine.IsOptionSet("lowviolence")) {
    settings.lowViolence = true;
    settings.lowViolenceData = true;
  } else if (Config(engine).HasKey("lowviolence")) {
    const bool on = Config(engine).GetBool("lowviolence");
    // The content switch is never lowered once on.
    settings.lowViolence = settings.lowViolence || on;
    // The data switch follows the key exactly, so the two settings can differ: if lowViolence was
    // already true and the key reads false, lowViolence stays true and lowViolenceData becomes
    // false.
    settings.lowViolenceData = on;
  }
  // Called in every case, also when nothing was changed above. The platform's slot, 210, lies
  // before this step's, 220.
  ApplyLowViolenceToPlatform(engine);
}

void StartupTimingBeforeGfx(VelmarEngineClass& engine) { engine.LogStartupTiming("Before GfxInit"); }

// Enter and leave are a pair across separate steps: the leave at slot 323 is made up for by the
// enter at slot 330. Removing just one of those steps would put the handler's nesting count off by
// one. Without a handler both functions do nothing.
void EnterBlockingMode(VelmarEngineClass&) {
  if (BlockingModeHandler* handler = BlockingModeHandler::GetInstance()) handler->Enter();
}

void LeaveBlockingMode(VelmarEngineClass&) {
  if (BlockingModeHandler* handler = BlockingModeHandler::GetInstance()) handler->Leave();
}
void StartupTimingAfterGfx(VelmarEngineClass& engine) { engine.LogStartupTiming("After GfxInit"); }

// The result is the index in kModes: 0 for "shadowmaps", 1 for "stencil", 2 for "none". Null and
// unknown texts give 1, the same mode as the "stencil" default that ReadShadowOptions asks for, so
// the order of the table and the fallback belong together.
int ParseShadowMode(const char* text) {
  static const char* const kModes[] = {"shadowmaps", "stencil", "none"};
  if (!text) return 1;
  for (int mode = 0; mode < 3; ++mode) {
    // For example 'S' is 0x53 and 's' is 0x73; with bit 0x20 set both are 0x73, so "Stencil" finds
    // mode 1.
    const char* a = text;
    const char* b = kModes[mode];
    // Letters compare with their case bit 0x20 ignored.
    while (*a && *b && (*a | 0x20) == (*b | 0x20)) {
      ++a;
      ++b;
    }
    // Both texts must end together, so a mere beginning is no match: "stencil2" leaves the loop
    // with b at its end but a still at the '2', and the search goes on.
    if (*a == 0 && *b == 0) return mode;
  }
  return 1;
}

// The renderer's start-up (these options, then the master render algorithm)
// runs outside blocking mode; the occlusion step enters it again.
void ReadShadowOptions(VelmarEngineClass& engine) {
  LeaveBlockingMode(engine);
  EngineSettings& settings = engine.GetSettings();
  settings.shadowMode = ParseShadowMode(Config(engine).GetString("shadowmode", "stencil").CStr());
  settings.useScaledBuffers = Config(engine).GetBool("usescaledbuffers", true);
}

// The occlusion culling object lives until the process ends. Its step is the
// first after the renderer's, which ran outside blocking mode.
void CreateOcclusionCulling(VelmarEngineClass& engine) {
  EnterBlockingMode(engine);
  OcclusionCulling::Create();
}

void CreateScriptRegistries(VelmarEngineClass&) {
  InitPropertyRegistry();
  InitMessageRegistry();
  // The data-type registry lives until the process ends.
  static DataTypeRegistry* dataTypes = nullptr;
  // The static pointer makes a repeated call keep the registry of the first one.
  if (!dataTypes) dataTypes = new DataTypeRegistry();
}

void CreateEntityRegistry(VelmarEngineClass&) {
  // The pointer is not stored here; DestroyEntityRegistry gets the object back through GetInstance
  // and deletes it.
  if (!EntityRegistry::GetInstance()) new EntityRegistry();
}

void DestroyEntityRegistry(VelmarEngineClass&) {
  // The game libraries' entities live until now; they and the folder the
  // registry filed them under go before the registry.
  DeleteLibraryEntities();
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (registry) registry->DeleteEngineGeneratedFolder();
  delete registry;
}

// Runs between the low-resolution switches at slot 110, whose results it passes on, and the
// snapshot at 118, which takes everything registered so far as the engine's own. An engine type
// registered after the snapshot would be left out of it.
void RegisterBasicTypes(VelmarEngineClass& engine) {
  DataTypeRegistry* dataTypes = DataTypeRegistry::GetCurrent();
  if (dataTypes) dataTypes->CreateBuiltinDataTypes();
  // The engine type lists: the base of every engine class first, then the
  // node types with the builtin module.
  RegisterEntityType();
  // Scripts announce their data with these two messages; their ids are known
  // before any script exists.
  SetScriptLifecycleMessageIds(static_cast<uint32_t>(RegisterMessageSignature("script_construct")),
                               static_cast<uint32_t>(RegisterMessageSignature("script_destruct")));
  // The module is made before the calls that take it, because the input, annotator, scene graph,
  // render option and console registrations below add their script functions to it.
  BuiltinModule* builtins = RegisterBuiltinModule();
  // The probe type first: cameras name it as the class of their probe.
  RegisterStreamingProbeType();
  RegisterSceneGraphTypes();
  RegisterSubtitleSlotType();
  RegisterSoundSystemNodeType();
  RegisterInputNodeTypes();
  RegisterInputNodeBuiltins(builtins);
  RegisterSoundNodeTypes();
  RegisterTrackTypes();
  RegisterMockupBoxType();
  RegisterAnnotatorType();
  RegisterAnnotatorBuiltins(builtins);
  RegisterSceneGraphBuiltins(builtins);
  // The AI asset's extension text, then the AI node types, in their order.
  RegisterAINodeTypes();
  RegisterNetworkManagerType();
  RegisterNetworkSessionType();
  RegisterRenderOptionBuiltins(builtins);
  RegisterConsoleBuiltins(builtins);
  RegisterLoadScreenNodeType();
  RegisterBlockMemorySetupType();
  RegisterAnimationTypes();
  RegisterCharacterType();
  RegisterAssetType();
  TextRes::Register();
  Sheet::Register();
  PivotSheet::Register();
  PivotBook::Register();
  TextureSheet::Register();
  const EngineSettings& settings = engine.GetSettings();
  // The values come from ReadLowResolutionSwitches. Texture and Animation are given theirs in a
  // call before Register, while SoundAsset takes its switch as an argument of Register.
  Texture::SetForceLowResolution(settings.lowResTexture);
  Texture::Register();
  Font::Register();
  Animation::SetForcedResolution(settings.animationResolution);
  Animation::Register();
  // Without drawing every texture is its placeholder.
  if (settings.nullRender) Texture::ApplyNullRender();
  // Sequences, sounds, media streams and AI path data.
  PropertySequenceAsset::Register();
  Fragment::Register();
  SoundAsset::Register(settings.lowResSound);
  MediaStreamAsset::Register();
  AIAsset::Register();
  TerrainAsset::Register();
  TerrainColoringAsset::Register();
  GrassAsset::Register();
  // Model resources.
  ModelRes::Register();
  // Detail meshes are converted from models.
  DetailMeshAsset::Register();
}

// A step of its own, after the slot where every engine type list registers:
// everything registered so far is the engine's, and its checksums are kept.
void FinishTypeSystemStartup(VelmarEngineClass&) { SnapshotEngineRegistries(); }

void ReadGraphicsSettings(VelmarEngineClass& engine) {
  EngineSettings& settings = engine.GetSettings();
  ConfigSystem& config = Config(engine);
  // The resolution defaults to the window size; without a window size the
  // window takes the resolution.
  const bool hasSize = config.HasKey("screensize");
  // With neither key, window and resolution are both 640 by 512. With only a screensize of 800 by
  // 600, both are 800 by 600. With only a screenresolution of 1280 by 720, the window takes 1280
  // by 720 as well. With both keys each keeps its own value.
  const ConfigInt2 defaultSize = {kDefaultScreenWidth, kDefaultScreenHeight};
  const ConfigInt2 size = hasSize ? config.GetInt2("screensize") : defaultSize;
  const ConfigInt2 resolution = config.HasKey("screenresolution") ? config.GetInt2("screenresolution") : size;
  const ConfigInt2 window = hasSize ? size : resolution;
  settings.windowWidth = window.x;
  settings.windowHeight = window.y;
  settings.resolutionWidth = resolution.x;
  settings.resolutionHeight = resolution.y;
  uint32_t flags = 0;
  // SetUpWindowMode reads the same key with the same default, so the creation flag and windowMode
  // agree. A changed default has to be changed in both places.
  if (config.GetBool("fullscreen", true)) flags |= kGfxCreateFullscreen;
  if (config.GetBool("vsync")) flags |= kGfxCreateVsync;
  if (config.GetBool("vsync_two")) flags |= kGfxCreateVsyncTwo;
  settings.graphicsCreationFlags = flags;
}

void ReadSoundSettings(VelmarEngineClass& engine) {
  SoundSetupRecord record;
  record.driverIndex = Config(engine).GetInt("sound_driver", 0);
  // The key says that sound is wanted while the record says that it is not, so the value is turned
  // round: an absent key counts as true and gives noSound 0.
  record.noSound = Config(engine).GetBool("sound", true) ? 0 : 1;
  engine.GetSettings().soundSetup = record;
}

void WriteChecksumInfo(VelmarEngineClass& engine) {
  if (!engine.IsOptionSet("checksum_info")) return;
  // Slot 410 lies after the game script types at 390. The list is first filled with nulls so that
  // Data() points at capacity entries that can be written to; only the first count of them, as the
  // collecting call returns, go to the file.
  const int capacity = GetScriptCount();
  vec<const char*> names;
  for (int i = 0; i < capacity; ++i) names.PushBack(nullptr);
  const int count = CollectScriptTypeNames(names.Data(), capacity);
  if (!WriteChecksumInfoFile("/checksum_info.txt", names.Data(), count)) {
    FormLogLine("Could not write /checksum_info.txt\n");
  }
}

// Slot 425 lies before the scene file, the AI middleware and the scene load, 430 to 450, so the
// engine already counts as initialised while those steps run.
void FinishInitialisation(VelmarEngineClass& engine) { engine.SetInitialised(true); }

void StartupTimingDone(VelmarEngineClass& engine) { engine.LogStartupTiming("VelmarEngine Init Done"); }

// Every mock-up box of the scene with the pool slot its mesh is in, as the
// run leaves them ("[MockupBox] <node>: mesh slot <n>"), in tree order.
void LogMockupBoxSlotsBelow(Node* node) {
  // Each child comes before its own subtree, and that before the next sibling. The node passed in
  // is not tested itself, so the scene root is never logged. The recursion goes as deep as the
  // tree, and a node without children ends it.
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (MockupBox* box = CastToMockupBox(child))
      FormLogLine("[MockupBox] %s: mesh slot %d\n", box->GetName() ? box->GetName() : "", box->GetMeshSlot());
    LogMockupBoxSlotsBelow(child);
  }
}

void LogMockupBoxSlots(VelmarEngineClass& engine) {
  if (SceneNode* root = engine.GetSceneRoot()) LogMockupBoxSlotsBelow(root);
}

// Shutdown slot 140 lies after the scene root's, 50, whose boxes hold slots of this pool, and
// before the graphics device's, 170.
void DestroyMockupMeshes(VelmarEngineClass&) { MockupBox::DestroyMeshPool(); }

FrameStageResult RollOverFrameProfiler(VelmarEngineClass& engine) {
  (void)engine;
  if (FrameProfiler* profiler = FrameProfiler::GetInstance()) profiler->RollOver();
  return FRAME_GO_ON;
}

FrameStageResult CheckSceneRoot(VelmarEngineClass& engine) {
  // Without a scene root the frame ends at slot 20: the profiler at 10 has run, but the
  // defragmenting tick at 30 and the log flush at 150 are skipped along with everything between
  // them. The main loop itself goes on.
  return engine.GetSceneRoot() ? FRAME_GO_ON : FRAME_END_EARLY;
}

FrameStageResult TickDefragmentingAllocator(VelmarEngineClass& engine) {
  (void)engine;
  // The handle allocator of the defragmenting id is the defragmenting heap.
  IndirectionAllocator* allocator = MemoryManager::Get().GetIndirectionAllocator(ALLOCATOR_DEFRAGMENTING);
  // The cast has no run-time check, so whatever allocator is set up under this id must be a
  // DefragmentingAllocator. With none there, the stage does nothing.
  if (allocator) static_cast<DefragmentingAllocator*>(allocator)->Tick();
  return FRAME_GO_ON;
}

FrameStageResult FlushLogChannels(VelmarEngineClass& engine) {
  (void)engine;
  if (LogChannelSystem* channels = LogChannelSystem::GetInstance()) channels->Flush();
  return FRAME_GO_ON;
}

void RegisterEngineSteps(VelmarEngineClass& engine) {
  // Each entry gives a name, the start-up slot, the shutdown slot and the two functions. A slot of
  // NONE goes with a null function, as in the last two entries, which have only a shutdown part.
  // The slots decide when an entry runs, so moving a line to an unequal neighbour's place changes
  // nothing. The tables are static because the engine uses the entries' addresses long after this
  // call.
  static FunctionStep steps[] = {
      {"timing init", STARTUP_TIMING_INIT, SHUTDOWN_NONE, StartupTimingInit, nullptr},
      {"command line", STARTUP_COMMAND_LINE, SHUTDOWN_NONE, CreateCommandLine, nullptr},
      {"file system roots", STARTUP_FILE_SYSTEM_ROOTS, SHUTDOWN_NONE, SetFileSystemRoots, nullptr},
      {"configuration", STARTUP_CONFIGURATION, SHUTDOWN_CONFIGURATION, LoadConfiguration, DestroyConfiguration},
      {"log output", STARTUP_LOG_OUTPUT, SHUTDOWN_NONE, SwitchLogOutputOn, nullptr},
      {"memory", STARTUP_MEMORY, SHUTDOWN_NONE, SetUpMemory, nullptr},
      {"registries", STARTUP_REGISTRIES, SHUTDOWN_NONE, CreateScriptRegistries, nullptr},
      {"scheduler", STARTUP_SCHEDULER, SHUTDOWN_SCHEDULER, StartScheduler, StopScheduler},
      {"entity registry", STARTUP_ENTITY_REGISTRY, SHUTDOWN_ENTITY_REGISTRY, CreateEntityRegistry,
       DestroyEntityRegistry},
      {"low resolution", STARTUP_LOW_RESOLUTION, SHUTDOWN_NONE, ReadLowResolutionSwitches, nullptr},
      {"basic types", STARTUP_TYPE_REGISTRATION, SHUTDOWN_NONE, RegisterBasicTypes, nullptr},
      {"type snapshot", STARTUP_TYPE_SNAPSHOT, SHUTDOWN_NONE, FinishTypeSystemStartup, nullptr},
      {"log channels", STARTUP_LOG_CHANNELS, SHUTDOWN_NONE, SetUpLogChannels, nullptr},
      {"directory mappings", STARTUP_DIRECTORY_MAPPINGS, SHUTDOWN_NONE, AddDirectoryMappings, nullptr},
      {"timing filesystem", STARTUP_TIMING_FILESYSTEM, SHUTDOWN_NONE, StartupTimingFilesystem, nullptr},
      {"window title", STARTUP_WINDOW_TITLE, SHUTDOWN_NONE, SetEngineWindowTitle, nullptr},
      {"filesystem text", STARTUP_FILESYSTEM_TEXT, SHUTDOWN_NONE, ReadFilesystemText, nullptr},
      {"window mode", STARTUP_WINDOW_MODE, SHUTDOWN_NONE, SetUpWindowMode, nullptr},
      {"low violence", STARTUP_LOW_VIOLENCE, SHUTDOWN_NONE, SetLowViolence, nullptr},
      {"timing before gfx", STARTUP_TIMING_BEFORE_GFX, SHUTDOWN_NONE, StartupTimingBeforeGfx, nullptr},
      {"graphics settings", STARTUP_GRAPHICS_SETTINGS, SHUTDOWN_NONE, ReadGraphicsSettings, nullptr},
      {"timing after gfx", STARTUP_TIMING_AFTER_GFX, SHUTDOWN_NONE, StartupTimingAfterGfx, nullptr},
      {"shadow options", STARTUP_SHADOW_OPTIONS, SHUTDOWN_NONE, ReadShadowOptions, nullptr},
      {"occlusion culling", STARTUP_OCCLUSION, SHUTDOWN_NONE, CreateOcclusionCulling, nullptr},
      {"sound settings", STARTUP_SOUND_SETTINGS, SHUTDOWN_NONE, ReadSoundSettings, nullptr},
      {"checksum info", STARTUP_CHECKSUM_INFO, SHUTDOWN_NONE, WriteChecksumInfo, nullptr},
      {"initialised", STARTUP_INITIALISED, SHUTDOWN_NONE, FinishInitialisation, nullptr},
      {"timing done", STARTUP_TIMING_DONE, SHUTDOWN_NONE, StartupTimingDone, nullptr},
      {"mock-up box slots", STARTUP_NONE, SHUTDOWN_MOCKUP_SLOTS, nullptr, LogMockupBoxSlots},
      {"mock-up meshes", STARTUP_NONE, SHUTDOWN_MOCKUP_MESHES, nullptr, DestroyMockupMeshes},
  };
  // Three stages open the frame at slots 10 to 30 and the log flush closes it at 150; stages added
  // by other subsystems sort in by their own slots.
  static FunctionFrameStage stages[] = {
      {"frame profiler", FRAME_PROFILER_ROLL_OVER, RollOverFrameProfiler},
      {"scene root check", FRAME_SCENE_ROOT_CHECK, CheckSceneRoot},
      {"defragment tick", FRAME_DEFRAGMENT_TICK, TickDefragmentingAllocator},
      {"log flush", FRAME_LOG_FLUSH, FlushLogChannels},
  };
  // The loops take references, as the address of a loop copy would be invalid after its pass.
  for (FunctionStep& step : steps) engine.AddStep(&step);
  for (FunctionFrameStage& stage : stages) engine.AddFrameStage(&stage);
  RegisterPlatformStep(engine);
  RegisterNetworkSteps(engine);
  RegisterInputSteps(engine);
  RegisterGraphicsSteps(engine);
  RegisterAnnotatorSteps(engine);
  RegisterRenderingSteps(engine);
  RegisterOptionSteps(engine);
  RegisterConsoleSteps(engine);
  RegisterSoundSteps(engine);
  RegisterAssetSteps(engine);
  RegisterStreamingSteps(engine);
  RegisterMediaStreamSteps(engine);
  RegisterPhysicsSteps(engine);
  // The effect types share slot 115 with the basic types, so among equal slots the order of
  // registration has to count. They must follow the physics types, which is why this call stays
  // behind RegisterPhysicsSteps.
  RegisterEffectSteps(engine);
  RegisterParticleSteps(engine);
  RegisterSceneSteps(engine);
  RegisterGameScriptSteps(engine);
  RegisterMovieSteps(engine);
  RegisterAISteps(engine);
}
