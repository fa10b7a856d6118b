#include "main/assetsteps.h"

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/rendering/renderalgorithm/masterra.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/configsystem.h"
#include "main/enginesteps.h"
#include "main/preferences.h"
#include "main/velmarengine.h"

void CreateAssetManager(VelmarEngineClass& engine) {
  // The manager lives to the end of the process, with every asset that was
  // never released.
  AssetManager* manager = new AssetManager(engine.GetSettings().useAssetBlocks);
  if (ConfigSystem* config = engine.GetConfig()) {
    manager->SetFullDataStreamingDisabled(config->GetBool("fullDataStreamingDisabled"));
    manager->SetCompressDerived(config->GetBool("useCompressedAssets", true));
  }
  // The graphics device's constructor sets folders of its own later.
  for (int kind = PLATFORM_EDITOR; kind <= PLATFORM_PS3; ++kind) {
    Str folder = manager->GetDerivedDirectory(kind);
    folder += "/precompiledShaders/";
    Gfx::SetPrecompiledShaderFolder(kind, folder.CStr());
  }
}

namespace {

// The reflections the render options allow (0 none, 1 plane, 2 cube).
int ReflectionsOption() { return GetPreferencesRenderOptions()->GetReflections(); }

}  // namespace

void RegisterAssetSteps(VelmarEngineClass& engine) {
  SetTextureSheetReflectionSource(ReflectionsOption);
  static FunctionStep steps[] = {
      {"asset manager", STARTUP_ASSET_MANAGER, SHUTDOWN_NONE, CreateAssetManager, nullptr},
  };
  for (FunctionStep& step : steps) engine.AddStep(&step);
}
