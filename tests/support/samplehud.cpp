#include "tests/support/samplehud.h"

#include <string>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescopes.h"
#include "tests/support/samplescenery.h"

namespace {

// The size of the rectangle a sprite under parent is laid out in, in the
// reference screen's pixels: its parent sprite's, else the screen.
Vector ReferenceOf(Node* parent) {
  if (Sprite* sprite = CastToSprite(parent)) {
    const Vector size = sprite->GetRelativeSize2D();
    const Vector outer = ReferenceOf(sprite->GetParent());
    return Vector(size.x * outer.x, size.y * outer.y, 1.0f);
  }
  return Vector(kSampleHudReference[0], kSampleHudReference[1], 1.0f);
}

// A 2D sprite's place and size in reference pixels, kept relative to what
// it is laid out in.
void Place(Sprite* sprite, float x, float y, float width, float height) {
  const Vector reference = ReferenceOf(sprite->GetParent());
  sprite->Set3D(false);
  sprite->SetRelativeOffset(Vector(x / reference.x, y / reference.y, 0.0f));
  sprite->SetRelativeSize2D(Vector(width / reference.x, height / reference.y, 1.0f));
}

// A flat sprite of the type in its colour on the white middle of the flare
// texture.
Sprite* AddFlat(SampleNodeMaker& maker, const char* type, const char* name, Node* parent, const Vector& colour, int layer) {
  Sprite* sprite = AddSampleFlatSprite(maker, type, name, parent, colour);
  if (!sprite) return nullptr;
  sprite->SetPriorityLayer(layer);
  return sprite;
}

TextBox* AddText(SampleNodeMaker& maker, const char* name, Node* parent, const char* text) {
  TextBox* box = static_cast<TextBox*>(maker.Make("TextBox", name, parent));
  if (!box) return nullptr;
  box->Set3D(false);
  box->SetFont(kSampleFontPath);
  box->SetColor(kSampleHudLabelColour);
  box->SetPriorityLayer(kSampleHudTextLayer);
  if (text) box->SetText(text);
  return box;
}

// A sprite bar under the icon at the rows, the full bar's width.
Sprite* AddBar(SampleNodeMaker& maker, const char* name, Node* icon, const Vector& colour, int layer, const float rows[2]) {
  Sprite* bar = AddFlat(maker, "SpriteBar(Sprite)", name, icon, colour, layer);
  if (!bar) return nullptr;
  Place(bar, kSampleHudIconSize, rows[0], kSampleHudBarWidth, rows[1] - rows[0]);
  return bar;
}

// One row: the icon (the HudBar) with its label, the label's background and
// its three bars.
bool AddRow(SampleNodeMaker& maker, Node* hud, const SampleHudRow& row) {
  Sprite* icon = AddFlat(maker, "HudBar(Sprite)", row.name, hud, row.iconColour, kSampleHudValueLayer);
  if (!icon) return false;
  Place(icon, 0.0f, 0.0f, kSampleHudIconSize, kSampleHudIconSize);
  icon->SetAnchor(0, row.anchors[0]);
  icon->SetAnchor(2, row.anchors[1]);
  const std::string name = row.name;
  TextBox* label = AddText(maker, (name + " label").c_str(), icon, row.label);
  Sprite* background = label ? AddFlat(maker, "Sprite", (name + " label background").c_str(), icon,
                                       kSampleHudLabelBackgroundColour, kSampleHudLabelBackgroundLayer)
                             : nullptr;
  if (!background) return false;
  Place(label, kSampleHudIconSize, kSampleHudLabelTop, kSampleHudLabelBox[0], kSampleHudLabelBox[1]);
  Place(background, kSampleHudIconSize, kSampleHudLabelBackgroundRows[0], 1.0f,
        kSampleHudLabelBackgroundRows[1] - kSampleHudLabelBackgroundRows[0]);
  Sprite* empty = AddBar(maker, (name + " background").c_str(), icon, row.backgroundColour, kSampleHudBackgroundLayer,
                         kSampleHudBackgroundRows);
  Sprite* overlay = empty ? AddBar(maker, (name + " overlay").c_str(), icon, row.overlayColour, kSampleHudOverlayLayer,
                                   kSampleHudOverlayRows)
                          : nullptr;
  Sprite* fill = overlay ? AddBar(maker, (name + " value").c_str(), icon, row.valueColour, kSampleHudValueLayer,
                                  kSampleHudValueRows)
                         : nullptr;
  return fill && SetSampleScriptProperty(icon, "m_eText", EntityRef(label)) &&
         SetSampleScriptProperty(icon, "m_eTextBg", EntityRef(background)) &&
         SetSampleScriptProperty(icon, "m_eBarFill", EntityRef(fill)) &&
         SetSampleScriptProperty(icon, "m_eBarEmpty", EntityRef(empty)) &&
         SetSampleScriptProperty(icon, "m_eBarOverlay", EntityRef(overlay));
}

// A clear text box of the notices at the top-left anchors.
TextBox* AddNoticeText(SampleNodeMaker& maker, const char* name, Node* parent, float left, float top) {
  TextBox* box = AddText(maker, name, parent, nullptr);
  if (!box) return nullptr;
  Place(box, 0.0f, 0.0f, 400.0f, 20.0f);
  box->SetAnchor(0, left);
  box->SetAnchor(2, top);
  box->SetOpacity(0.0f);
  return box;
}

// The pickup notice: a property sequence node (started by the HUD) with
// its texts.
bool AddPickup(SampleNodeMaker& maker, Node* hud) {
  PropertySequenceNode* pickup = CastToPropertySequenceNode(maker.Make("PropertySequenceNode", "Pickup", hud));
  if (!pickup) return false;
  pickup->m_autoStart = 0;
  const char* const texts[] = {"Name", "Name2", "Buttons", "Help"};
  float top = 0.5f;
  for (const char* text : texts) {
    if (!AddNoticeText(maker, text, pickup, 0.09f, top)) return false;
    top += 0.035f;
  }
  return true;
}

// The tutorial notice: its panel (the root it fades) holding its text.
bool AddTutorial(SampleNodeMaker& maker, Node* hud) {
  Node* tutorial = maker.Make("PlayerTutotialHUD(Node)", "TutorialHUD", hud);
  Sprite* panel = tutorial ? AddFlat(maker, "Sprite", "tutorial panel", tutorial, kSampleHudLabelBackgroundColour,
                                     kSampleHudLabelBackgroundLayer)
                           : nullptr;
  if (!panel) return false;
  Place(panel, 0.0f, 0.0f, 420.0f, 40.0f);
  panel->SetAnchor(0, 0.09f);
  panel->SetAnchor(2, 0.64f);
  panel->SetOpacity(0.0f);
  TextBox* text = AddText(maker, "tutorial text", panel, nullptr);
  if (!text) return false;
  Place(text, 10.0f, 10.0f, 400.0f, 20.0f);
  text->SetOpacity(0.0f);
  return SetSampleScriptProperty(tutorial, "_eRootSprite", EntityRef(panel)) &&
         SetSampleScriptProperty(tutorial, "_eTextBox", EntityRef(text));
}


// A text box of the type with the sample's font, in the colour, centred.
TextBox* AddTypedText(SampleNodeMaker& maker, const char* type, const char* name, Node* parent, const char* text,
                      const Vector& colour) {
  TextBox* box = static_cast<TextBox*>(maker.Make(type, name, parent));
  if (!box) return nullptr;
  box->Set3D(false);
  box->SetFont(kSampleFontPath);
  box->SetColor(colour);
  box->SetPriorityLayer(kSampleHudTextLayer);
  box->SetHorizontalAlignment(kSampleComboAlignCentre);
  if (text) box->SetText(text);
  return box;
}

// The combo build-up row ("ComboBuildupHUD") in the lower middle, above the
// health row: a square text box the buttons are laid out on (the row is
// centred on its left edge), its buttons (squares as high as it, hidden
// until a chain shows them) and its text shakers, each a child that
// registers itself with it on its start.
bool AddComboBuildup(SampleNodeMaker& maker, Node* hud) {
  TextBox* combo = AddTypedText(maker, "ComboBuildupHud(TextBox)", kSampleComboHudName, hud, nullptr,
                                kSampleHudLabelColour);
  if (!combo) return false;
  Place(combo, 0.0f, 0.0f, kSampleComboButtonSize, kSampleComboButtonSize);
  combo->SetAnchor(0, kSampleComboAnchors[0]);
  combo->SetAnchor(2, kSampleComboAnchors[1]);
  for (int i = 0; i < kSampleComboButtonCount; ++i) {
    const std::string name = "combo button " + std::to_string(i);
    TextBox* button = AddTypedText(maker, "ComboButtonHud(TextBox)", name.c_str(), combo, kSampleComboButtonText,
                                   kSampleComboButtonColour);
    if (!button) return false;
    Place(button, 0.0f, 0.0f, kSampleComboButtonSize, kSampleComboButtonSize);
    button->SetScale(Vector(kSampleComboButtonTextScale, kSampleComboButtonTextScale, 1.0f));
  }
  for (int i = 0; i < kSampleComboShakerCount; ++i) {
    const std::string name = "combo text shaker " + std::to_string(i);
    TextBox* shaker = AddTypedText(maker, "ComboTextShaker(TextBox)", name.c_str(), combo, nullptr, kSampleHudLabelColour);
    if (!shaker) return false;
    Place(shaker, 0.0f, -kSampleComboButtonSize, 4.0f * kSampleComboButtonSize, kSampleComboButtonSize);
  }
  return true;
}

// A player HUD of the name under parent and its parts, its rows the rows;
// with a frame (its left, top, width and height, fractions of the screen)
// the parts are laid out in a clear sprite over that rectangle and the
// damage overlay covers its lower half, else they are laid out over the
// whole screen and the overlay covers its lower left quarter.
Node* AddPlayerHud(SampleNodeMaker& maker, Node* parent, const char* name, const SampleHudRow (&rows)[2],
                   const float* frame) {
  Node* hud = maker.Make("PlayerHUD(Node)", name, parent);
  if (!hud || !SetSampleScriptProperty(hud, "_tHealthBar", true)) return nullptr;
  Node* layout = hud;
  if (frame) {
    Sprite* strip = CastToSprite(maker.Make("Sprite", "HUD frame", hud));
    if (!strip) return nullptr;
    Place(strip, frame[0] * kSampleHudReference[0], frame[1] * kSampleHudReference[1], frame[2] * kSampleHudReference[0],
          frame[3] * kSampleHudReference[1]);
    strip->SetOpacity(0.0f);
    layout = strip;
  }
  for (const SampleHudRow& row : rows) {
    if (!AddRow(maker, layout, row)) return nullptr;
  }
  Sprite* damage = AddFlat(maker, "Sprite", "DamageSprite", layout, kSampleHudDamageColour, kSampleHudDamageLayer);
  if (!damage) return nullptr;
  const Vector within = ReferenceOf(layout);
  Place(damage, 0.0f, 0.0f, frame ? within.x : within.x / 2, within.y / 2);
  damage->SetAnchor(2, 0.5f);
  damage->SetOpacity(0.0f);
  const bool made = AddNoticeText(maker, "UseIcon", layout, 0.09f, 0.72f) && AddPickup(maker, layout) &&
                    AddTutorial(maker, layout) && AddComboBuildup(maker, layout);
  return made ? hud : nullptr;
}

}  // namespace

bool AddSampleSaveHudAndHudLink(SampleNodeMaker& maker, Node* master) {
  Node* save = master ? maker.Make("SaveHUD(Node)", kSampleSaveHudName, master) : nullptr;
  Sprite* icon = save ? AddFlat(maker, "ScreenFadeCtrl(Sprite)", kSampleSavingIconName, save, kSampleHudLabelColour,
                                kSampleHudTextLayer)
                      : nullptr;
  if (!icon) return false;
  Place(icon, 0.0f, 0.0f, 32.0f, 32.0f);
  icon->SetAnchor(0, 0.44f);
  icon->SetAnchor(2, 0.82f);
  icon->SetOpacity(0.0f);
  icon->SetVisibleFlag(false);
  icon->SetUseRealtime(true);
  save->SetUseRealtime(true);
  const bool saved = SetSampleScriptProperty(save, "_eSavingIcon", EntityRef(icon)) &&
                     SetSampleScriptProperty(save, "_nMinDuration", 1.0f) &&
                     SetSampleScriptProperty(save, "_nFadeInDuration", 0.2f) &&
                     SetSampleScriptProperty(save, "_nFadeOutDuration", 0.3f);
  Node* hud = saved ? AddPlayerHud(maker, master, kSampleHudName, kSampleHudRows, nullptr) : nullptr;
  Node* control = master->FindByName("korvane control");
  return hud && control && SetSampleScriptProperty(control, "m_eSingleplayHUD", EntityRef(hud));
}

bool AddSampleCoopHuds(Node* scene) {
  SampleNodeMaker maker(kSampleCoopHudIds);
  Node* master = scene ? scene->FindByName(kSampleMasterScopeName) : nullptr;
  if (!master) return false;
  for (const SampleCoopHud& coop : kSampleCoopHuds) {
    Node* control = master->FindByName(coop.control);
    Node* hud = control ? AddPlayerHud(maker, master, coop.name, coop.rows, coop.frame) : nullptr;
    if (!hud || !SetSampleScriptProperty(control, "m_eCoopHUD", EntityRef(hud))) return false;
  }
  return true;
}
