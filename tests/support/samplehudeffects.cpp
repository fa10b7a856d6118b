#include "tests/support/samplehudeffects.h"

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/book/book.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplehud.h"
#include "tests/support/samplenodemaker.h"

const char* const kSampleBadgeName = "corner badge";
const char* const kSampleWobblerName = "corner wobbler";
const char* const kSampleNamePlateName = "corner name plate";
const char* const kSampleNamePlateTextName = "corner name plate text";
const char* const kSampleBadgeTexturePath = "/textures/badge.bmp";

namespace {

// The pieces' nodes count their ids apart, so that the scene's stay.
const uint32_t kHudEffectIds = 81001;
const int64_t kBadgeTextureId = 0x5341000000001b00ll;
const int kBadgeTextureSize = 16;
// The lowest priority layer, and the master scope's first children: a
// full-screen fade of that layer made later (the camera tour's) draws over
// them, as every fade of a higher layer does.
const int kHudEffectLayer = 0;

// A 2D sprite's place and size in reference pixels, relative to what it is
// laid out in (its parent sprite's rectangle, else the screen).
void Place(Sprite* sprite, float x, float y, float width, float height, float referenceWidth, float referenceHeight) {
  sprite->Set3D(false);
  sprite->SetRelativeOffset(Vector(x / referenceWidth, y / referenceHeight, 0.0f));
  sprite->SetRelativeSize2D(Vector(width / referenceWidth, height / referenceHeight, 1.0f));
}

void PlaceOnScreen(Sprite* sprite, float x, float y, float width, float height, const float anchors[2]) {
  Place(sprite, x, y, width, height, kSampleHudReference[0], kSampleHudReference[1]);
  sprite->SetAnchor(0, anchors[0]);
  sprite->SetAnchor(2, anchors[1]);
  sprite->SetPriorityLayer(kHudEffectLayer);
}

TextBox* AddText(SampleNodeMaker& maker, const char* type, const char* name, Node* parent, const char* text,
                 const Vector& colour) {
  TextBox* box = CastToTextBox(maker.Make(type, name, parent));
  if (!box) return nullptr;
  box->Set3D(false);
  box->SetFont(kSampleFontPath);
  box->SetColor(colour);
  box->SetPriorityLayer(kHudEffectLayer);
  box->SetText(text);
  return box;
}

// The badge with its texture's corners in the turn's order (top left,
// bottom left, bottom right, top right) and the turn below it.
bool AddBadge(SampleNodeMaker& maker, Node* master) {
  Sprite* badge = CastToSprite(maker.Make("Sprite", kSampleBadgeName, master));
  if (!badge) return false;
  PlaceOnScreen(badge, 0.0f, 0.0f, kSampleBadgeSize, kSampleBadgeSize, kSampleBadgeAnchors);
  badge->SetTexture(kSampleBadgeTexturePath);
  const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
  for (int corner = 0; corner < 4; ++corner) {
    badge->SetUV(corner, 0, uv[corner][0]);
    badge->SetUV(corner, 1, uv[corner][1]);
    badge->SetColorAsVector(corner, Vector(1.0f, 1.0f, 1.0f));
  }
  Node* turn = maker.Make("SpriteUVRotate(Node)", "badge turn", badge);
  return turn && SetSampleScriptProperty(turn, "m_nUVSpeed", kSampleBadgeTurnSpeed);
}

bool AddWobbler(SampleNodeMaker& maker, Node* master) {
  TextBox* wobbler = AddText(maker, "SpriteWobbler(TextBox)", kSampleWobblerName, master, kSampleWobblerText,
                             kSampleWobblerColour);
  if (!wobbler) return false;
  PlaceOnScreen(wobbler, 0.0f, 0.0f, kSampleWobblerBox[0], kSampleWobblerBox[1], kSampleWobblerAnchors);
  wobbler->SetScale(Vector(kSampleWobblerTextScale, kSampleWobblerTextScale, 1.0f));
  return true;
}

// The plate centred on its left anchor; its text box covers it.
bool AddNamePlate(SampleNodeMaker& maker, Node* master) {
  Sprite* plate = AddSampleFlatSprite(maker, "Sprite", kSampleNamePlateName, master, kSampleNamePlateColour);
  if (!plate) return false;
  PlaceOnScreen(plate, -kSampleNamePlateSize[0] / 2, 0.0f, kSampleNamePlateSize[0], kSampleNamePlateSize[1],
                kSampleNamePlateAnchors);
  TextBox* text = AddText(maker, "TextBoxContentSizer(TextBox)", kSampleNamePlateTextName, plate, kSampleNamePlateText,
                          kSampleNamePlateTextColour);
  if (!text) return false;
  Place(text, 0.0f, 0.0f, kSampleNamePlateSize[0], kSampleNamePlateSize[1], kSampleNamePlateSize[0], kSampleNamePlateSize[1]);
  text->SetHorizontalAlignment(kSampleNamePlateAlignCentre);
  return true;
}

}  // namespace

bool AddSampleMasterHudEffects(Node* master) {
  SampleNodeMaker maker(kHudEffectIds);
  Node* first = master ? master->GetFirstChild() : nullptr;
  if (!first || !AddBadge(maker, master) || !AddWobbler(maker, master) || !AddNamePlate(maker, master)) return false;
  for (const char* name : {kSampleBadgeName, kSampleWobblerName, kSampleNamePlateName}) {
    Node* piece = master->FindByName(name);
    if (!piece) return false;
    piece->MoveBeforeSibling(first);
  }
  return true;
}

bool WriteSampleHudEffectFiles(const std::string& folder) {
  const bool written = WriteTestBmp(folder + "/data" + kSampleBadgeTexturePath, kBadgeTextureSize, kBadgeTextureSize,
                                    [](int x, int, uint8_t rgb[3]) {
                                      const uint8_t* colour = kSampleBadgeColours[x < kBadgeTextureSize / 2 ? 0 : 1];
                                      for (int c = 0; c < 3; ++c) rgb[c] = colour[c];
                                    });
  Texture* texture = written ? CastToTexture(Texture::s_type->CreateAsset(nullptr)) : nullptr;
  if (!texture) return false;
  texture->SetName(kSampleBadgeTexturePath);
  // Uncompressed: the texels of the derived data are the image's own.
  texture->SetCompress(false);
  MemoryStreamBuffer unused;
  bool ok = texture->LoadSource(unused);
  texture->GetBook()->SetId(kBadgeTextureId);
  texture->GetBook()->GetSheet(0)->SetUniqueID(kBadgeTextureId + 0x10);
  ok = ok && AssetManager::GetInstance()->WriteDerived(texture, PLATFORM_PC);
  DeleteEntity(texture);
  return ok;
}

std::vector<std::string> SampleHudEffectFiles() {
  return {"/data/textures/badge.bmp", "/derived_pc/textures/badge.texture_h_z", "/derived_pc/textures/badge.texture_s_z"};
}
