#include "tests/support/samplescopes.h"

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/blockfile.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/win32/filebuffer_win32.h"
#include "libs/toolbox/aabb.h"
#include "libs/toolbox/str.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplehud.h"
#include "tests/support/samplehudeffects.h"
#include "tests/support/samplelevelscene.h"
#include "tests/support/samplemainmenu.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"
#include "tests/support/sampletriggers.h"
#include "tests/support/samplesettings.h"
#include "tests/support/sampleviewports.h"

namespace {

const char* const kSampleOutsideGroupNames[] = {"level triggers", "lever group", "cinematic group", "lock group",
                                                "post-process group", "fire group", "tour group",
                                                "boss group"};

// The first level's own characters, taken from the game objects into its
// scope's fragment: they exist only while the level's scope is activated.
const char* const kSampleLevelCharacterNames[] = {"enemy group", "spawner", "hero", "partner"};

bool StaysOutside(const Node* node) {
  for (const char* name : kSampleOutsideGroupNames) {
    if (node->GetName() && Str(node->GetName()) == name) return true;
  }
  return false;
}

// A scene scope's derived fragment file and block files.
Str ScopeFragmentFile(const char* path) {
  Fragment* fragment = Fragment::s_type ? CastToFragment(Fragment::s_type->CreateAsset(nullptr)) : nullptr;
  if (!fragment) return Str("");
  fragment->SetName(path);
  const Str file = fragment->GetDerivedPath(PLATFORM_PC, true);
  DeleteEntity(fragment);
  return file;
}

// The block file beside the fragment's derived file: ".fragment" becomes
// ".block", the suffix "_h" or "_s".
std::string ScopeBlockFile(const char* path, const char* suffix) {
  std::string file = std::string("/derived_pc") + path;
  const size_t dot = file.rfind(".fragment");
  return dot == std::string::npos ? std::string() : file.substr(0, dot) + ".block" + suffix;
}

bool ReadWhole(const char* path, std::vector<uint8_t>& out) {
  FileBuffer file(path, kFileRead | kFileBinary);
  if (!file.IsOpen()) return false;
  const int32_t size = file.GetSize();
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  return size >= 0 && (size == 0 || file.Read(out.data(), size) == size);
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  FileBuffer file(path.c_str(), kFileWrite | kFileBinary);
  const int32_t size = static_cast<int32_t>(bytes.size());
  return file.IsOpen() && (size == 0 || file.Write(bytes.data(), size) == size) && file.Flush();
}

// One scene scope under the master scope: a load block of its fragment,
// whose one group holds the scene's content (the first level's viewports
// and culling; nothing yet for the main menu).
bool AddSceneScope(SampleNodeMaker& maker, SampleNodeMaker& fragmentMaker, Node* master, const SampleSceneScope& scope) {
  Node* source = fragmentMaker.Make("Group", scope.name, nullptr);
  const std::string content = std::string(scope.name) + " content";
  Node* group = source ? fragmentMaker.Make("Group", content.c_str(), source) : nullptr;
  bool filled = group != nullptr;
  if (filled && Str(scope.name) == "MainMenu") filled = AddSampleMainMenu(fragmentMaker, group, maker, master);
  if (filled && Str(scope.name) == "Level01") {
    filled = AddSampleViewportsAndCulling(fragmentMaker, group) &&
             AddSampleLevelScene(fragmentMaker, group) && AddSampleLevelSettings(fragmentMaker, group) &&
             AddSampleLevelStartCheckpoint(fragmentMaker, group) && AddSampleLevelEndTrigger(fragmentMaker, group);
    for (const char* name : kSampleLevelCharacterNames) {
      Node* node = filled ? master->FindByName(name) : nullptr;
      filled = node != nullptr;
      if (node) node->SetParent(group);
    }
  }
  const bool written = filled && WriteSampleScopeFragment(scope.fragmentPath, source, scope.name);
  if (source) DeleteEntity(source);
  LoadBlock* block = written ? CastToLoadBlock(maker.Make("SceneScope(LoadBlock)", scope.name, master)) : nullptr;
  if (!block) return false;
  // Its memory set-ups are written with it: fixed ids too.
  for (int platform = 0; platform < 4; ++platform) {
    if (Entity* setup = block->GetMemorySetup(platform)) maker.Number(setup);
  }
  block->ApplyFragment(scope.fragmentPath);
  block->MoveBeforeSibling(nullptr);
  return SetSampleScriptProperty(block, "m_iSceneId", scope.sceneId) &&
         SetSampleScriptProperty(block, "_eParentScope", EntityRef(master));
}

// The black screen the master scene control fades in and out around each
// activation, over every other sprite, on the real clock.
bool AddBlackScreen(SampleNodeMaker& maker, Node* master, Node* control) {
  Sprite* fade = AddSampleBlackScreen(maker, kSampleBlackScreenName, master);
  if (!fade) return false;
  // Over every other sprite of the scene (the HUD's among them).
  fade->SetPriorityLayer(Sprite::kPriorityLayerCount - 1);
  fade->SetUseRealtime(true);
  return SetSampleScriptProperty(fade, "m_nFadeDuration", kSampleBlackScreenFadeDuration) &&
         SetSampleScriptProperty(control, "_eFadeCtrl", EntityRef(fade));
}

// A 2D text box of the console font in the colour, at its top-left anchors.
TextBox* AddScreenText(SampleNodeMaker& maker, const char* name, Node* parent, const Vector& colour, float left, float top) {
  TextBox* box = static_cast<TextBox*>(maker.Make("TextBox", name, parent));
  if (!box) return nullptr;
  box->Set3D(false);
  box->SetColor(colour);
  box->SetFont(kSampleFontPath);
  box->SetAnchor(0, left);
  box->SetAnchor(2, top);
  return box;
}

// The load screen (switched off: the activation shows it only for a start
// cutscene or a checkpoint's restore) with the loading text the activation
// points at the scene's name, and the debug text box that lists the debug
// modes (the soak's countdown among them), switched off while none is on.
bool AddLoadScreenAndDebugText(SampleNodeMaker& maker, Node* master, Node* control) {
  Node* screen = maker.Make("Group", kSampleLoadScreenName, master);
  TextBox* loading = screen ? AddScreenText(maker, "LoadingText", screen, kSampleLoadingTextColour, 0.4f, 0.45f) : nullptr;
  TextBox* debug = loading ? AddScreenText(maker, kSampleDebugTextBoxName, master, kSampleDebugTextColour,
                                           kSampleDebugTextAnchors[0], kSampleDebugTextAnchors[1])
                           : nullptr;
  if (!debug) return false;
  screen->SetEnabled(false);
  debug->SetEnabled(false);
  return SetSampleScriptProperty(control, "_eLoadScreen", EntityRef(screen)) &&
         SetSampleScriptProperty(control, "_eDebugTextBox", EntityRef(debug));
}

}  // namespace

bool AddSampleScopes(SampleNodeMaker& maker, Node* scene) {
  if (!scene || !scene->GetFirstChild()) return false;
  std::vector<Node*> content;
  for (Node* child = scene->GetFirstChild(); child; child = child->GetNextSibling()) content.push_back(child);
  Node* master = maker.Make("SceneScope(Node)", kSampleMasterScopeName, scene);
  if (!master || !SetSampleScriptProperty(master, "m_iSceneId", kSampleMasterSceneId)) return false;
  master->MoveBeforeSibling(content.front());
  for (Node* node : content) {
    if (!StaysOutside(node)) node->SetParent(master);
  }
  Node* settings = maker.Make("SceneSettings(Node)", kSampleSceneSettingsName, master);
  if (!settings) return false;
  settings->MoveBeforeSibling(nullptr);
  if (!SetSampleScriptProperty(settings, "m_nFarClipPlane", kSampleSceneFarClip)) return false;
  // The master scene control leaves the game objects for the master scope,
  // with its black screen, load screen and debug text after it.
  Node* control = master->FindByName(kSampleSceneControlName);
  if (!control) return false;
  control->SetParent(master);
  control->MoveBeforeSibling(nullptr);
  // It stops the game clock while it fades to black: it and its black
  // screen run on the real clock.
  control->SetUseRealtime(true);
  if (!AddBlackScreen(maker, master, control) || !AddLoadScreenAndDebugText(maker, master, control)) return false;
  SampleNodeMaker fragmentMaker(kSampleScopeFragmentIds);
  for (const SampleSceneScope& scope : kSampleSceneScopes) {
    if (!AddSceneScope(maker, fragmentMaker, master, scope)) return false;
  }
  return AddSampleSaveHudAndHudLink(maker, master) && AddSampleLevelStart(maker, master) &&
         AddSampleMasterHudEffects(master);
}

bool RemoveSampleMainMenuScope(Node* scene) {
  Node* master = scene ? scene->FindByName(kSampleMasterScopeName) : nullptr;
  Node* menu = master ? master->FindByName(kSampleSceneScopes[0].name) : nullptr;
  if (!menu || menu->GetParent() != master) return false;
  DeleteEntity(menu);
  return true;
}

bool WriteSampleScopeBlocks() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !Fragment::s_type) return false;
  for (const SampleSceneScope& scope : kSampleSceneScopes) {
    std::vector<uint8_t> derived;
    if (!ReadWhole(ScopeFragmentFile(scope.fragmentPath).CStr(), derived) || derived.size() < 8) return false;
    BlockHeaderWriter writer;
    // The scene's own physics world: applying the block keeps it.
    writer.SetWorldBox(AABB(Vector4(-64, -16, -64, 0), Vector4(64, 48, 64, 0)));
    writer.AddSharedAsset(Fragment::s_type->GetTypeId(), scope.fragmentPath,
                          std::vector<uint8_t>(derived.begin() + 8, derived.end()));
    if (Str(scope.name) == "MainMenu" && !AddSampleMainMenuBlockAssets(writer)) return false;
    if (!AddSampleSettingsBlockAssets(writer)) return false;
    // Nothing is streamed: the block has no stream file.
    if (!WriteWhole(ScopeBlockFile(scope.fragmentPath, "_h"), writer.Build())) return false;
  }
  return true;
}

std::vector<std::string> SampleScopeFiles() {
  std::vector<std::string> files;
  for (const SampleSceneScope& scope : kSampleSceneScopes) {
    const std::string fragment = ScopeFragmentFile(scope.fragmentPath).CStr();
    files.insert(files.end(), {fragment, fragment + ".debug_info", ScopeBlockFile(scope.fragmentPath, "_h")});
  }
  const std::vector<std::string> mainMenu = SampleMainMenuFiles();
  files.insert(files.end(), mainMenu.begin(), mainMenu.end());
  return files;
}
