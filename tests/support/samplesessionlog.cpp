/*
 * Adds a small group of tool nodes to the scene and, separately, writes the one texture that group
 * refers to. The scene half only names the texture by its engine path; the file half draws a flat
 * grey bitmap, loads it as a texture asset and writes the derived data from it. The two halves
 * meet in the texture's path constant.
 */
#include "tests/support/samplesessionlog.h"

#include <sys/stat.h>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/book.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/sprite.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/samplenodemaker.h"

const char* const kSampleSessionToolsName = "session tools";
const char* const kSampleSessionLogName = "session log";
const char* const kSampleAnimationLogName = "animation log";
const char* const kSampleLocalisationToolName = "localisation tool";
const char* const kSampleLocalisationGridHolderName = "localisation grid";
const char* const kSampleLocalisationGridTexturePath = "/Textures/Grids/gray.bmp";

namespace {

// The group's nodes count their ids apart, so that the scene's stay.
const uint32_t kSessionToolIds = 51901;
// The book takes this id and its first sheet the id plus 0x10, so repeated runs write the same two
// ids.
const int64_t kGridTextureId = 0x5341000000001900ll;
const int kGridSize = 16;

}  // namespace

bool AddSampleSessionTools(Node* gameObjects) {
  // A new maker starts at 51901 again on each call, so a second group in the same scene would
  // repeat the ids.
  SampleNodeMaker maker(kSessionToolIds);
  Node* tools = gameObjects ? maker.Make("Group", kSampleSessionToolsName, gameObjects) : nullptr;
  if (!tools || !maker.Make("SessionLogCtrl(Node)", kSampleSessionLogName, tools) ||
      !maker.Make("AnimationLog(Node)", kSampleAnimationLogName, tools) ||
      !maker.Make("LocalizationTool(Node)", kSampleLocalisationToolName, tools))
    return false;
  // The block keeps only the assets its nodes use: a switched-off sprite
  // holds the grid texture for the tool's background, which the tool makes
  // only once its chord is pressed.
  Sprite* holder = CastToSprite(maker.Make("Sprite", kSampleLocalisationGridHolderName, tools));
  if (!holder) return false;
  holder->Set3D(false);
  holder->SetEnabled(false);
  holder->SetTexture(kSampleLocalisationGridTexturePath);
  return true;
}

bool WriteSampleSessionToolFiles(const std::string& folder) {
  // Parents come before their children, as mkdir makes one level at a time. "/data" itself must
  // already exist under the folder.
  for (const char* sub : {"/data/Textures", "/data/Textures/Grids", "/derived_pc", "/derived_pc/Textures",
                          "/derived_pc/Textures/Grids"})
    mkdir((folder + sub).c_str(), 0755);
  const bool written = WriteTestBmp(folder + "/data" + kSampleLocalisationGridTexturePath, kGridSize, kGridSize,
                                    [](int, int, uint8_t rgb[3]) {
                                      for (int c = 0; c < 3; ++c) rgb[c] = kSampleLocalisationGrey[c];
                                    });
  Texture* texture = written ? CastToTexture(Texture::s_type->CreateAsset(nullptr)) : nullptr;
  if (!texture) return false;
  // The engine path, without the folder and "/data" the image was written under.
  texture->SetName(kSampleLocalisationGridTexturePath);
  // Uncompressed: the texels of the derived data are the image's own.
  texture->SetCompress(false);
  MemoryStreamBuffer unused;
  bool ok = texture->LoadSource(unused);
  texture->GetBook()->SetId(kGridTextureId);
  texture->GetBook()->GetSheet(0)->SetUniqueID(kGridTextureId + 0x10);
  ok = ok && AssetManager::GetInstance()->WriteDerived(texture, PLATFORM_PC);
  // Reached on success and failure alike, so the temporary texture does not outlive the call.
  DeleteEntity(texture);
  return ok;
}

std::vector<std::string> SampleSessionToolFiles() {
  // Spelled out by hand: a change to the texture's path constant must be repeated here.
  return {"/data/Textures/Grids/gray.bmp", "/derived_pc/Textures/Grids/gray.texture_h_z",
          "/derived_pc/Textures/Grids/gray.texture_s_z"};
}
