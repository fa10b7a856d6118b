#include "tests/support/samplemenus.h"

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplemainmenu.h"
#include "tests/support/samplenodemaker.h"

const char* const kSampleMenuMouseLabelType = "MenuMouseInput(TextBox)";
const char* const kSampleSelectorName = "Letters";
const char* const kSampleSelectorLabel = "Letters";
const char* const kSampleSelectorValues[kSampleSelectorValueCount] = {"A", "B", "C"};

namespace {

// MENU_MOUSE_CLICK_ACTIONS: select, the value to the left, to the right.
const int32_t kMouseSelect = 1;
const int32_t kMouseValueLeft = 2;
const int32_t kMouseValueRight = 3;
// The selector's layers: its row box under its texts and arrows.
const int kRowLayer = 45;
const int kTextLayer = 46;
// TextBox alignment: right.
const int kAlignRight = 1;

// A mouse sprite of the menus: its click action, on the real clock. (The
// click's shrink is no property the scene files keep: the game objects
// give it to the main window's labels.)
bool MakeMouseSprite(Sprite* sprite, int32_t action, bool textBox) {
  if (!sprite) return false;
  sprite->SetEnableMouseInput(true);
  sprite->SetUseRealtime(true);
  return SetSampleScriptProperty(sprite, "m_iMouseClickAction", action) &&
         SetSampleScriptProperty(sprite, "_tIsTextbox", textBox);
}

// Every button label of the window: a mouse sprite that selects its button
// when the pointer comes over it and takes it when clicked.
bool SetUpMouseLabels(Node* window) {
  int labels = 0;
  for (Node* child = window->GetFirstChild(); child; child = child->GetNextSibling()) {
    Node* label = child->FindByName("Name");
    if (!label) continue;
    if (!MakeMouseSprite(CastToSprite(label), kMouseSelect, true)) return false;
    ++labels;
  }
  return labels == kSampleMainButtonCount;
}

// A white text box of the sample font under parent, its text in text mode.
TextBox* PlainText(SampleNodeMaker& maker, const char* name, Node* parent, const char* text, const float box[2]) {
  TextBox* label = static_cast<TextBox*>(maker.Make("TextBox", name, parent));
  if (!label) return nullptr;
  label->Set3D(false);
  label->SetFont(kSampleFontPath);
  label->SetColor(Vector(1, 1, 1));
  label->SetTextResMode(false);
  label->SetText(text);
  label->SetSpriteSize(Vector(box[0], box[1], 1));
  label->SetPriorityLayer(kTextLayer);
  return label;
}

// The selector: its row box (placed by the window's layout, not drawn), its
// name at the row's left, its right-aligned value and its two arrows.
bool AddSelector(SampleNodeMaker& maker, Node* window) {
  Node* selector = maker.Make("MenuWidgetSelector(Node)", kSampleSelectorName, window);
  Sprite* root =
      selector ? AddSampleFlatSprite(maker, "Sprite", "RootSprite", selector, Vector(1, 1, 1)) : nullptr;
  if (!root) return false;
  root->SetSpriteSize(Vector(kSampleMenuLabelBox[0], kSampleMenuLabelBox[1], 1));
  root->SetPriorityLayer(kRowLayer);
  for (int corner = 0; corner < 4; ++corner) root->SetCornerAlpha(corner, 0.0f);
  const float nameBox[2] = {kSampleSelectorValueAnchors[0] * kSampleMenuLabelBox[0], kSampleMenuLabelBox[1]};
  const float valueBox[2] = {(kSampleSelectorValueAnchors[1] - kSampleSelectorValueAnchors[0]) * kSampleMenuLabelBox[0],
                             kSampleMenuLabelBox[1]};
  TextBox* value = PlainText(maker, "Value", root, "", valueBox);
  if (!PlainText(maker, "Name", root, kSampleSelectorLabel, nameBox) || !value) return false;
  value->SetAnchor(0, kSampleSelectorValueAnchors[0]);
  value->SetAnchor(1, kSampleSelectorValueAnchors[1]);
  value->SetHorizontalAlignment(kAlignRight);
  const struct {
    const char* name;
    int32_t action;
  } arrows[] = {{"ArrowLeft", kMouseValueLeft}, {"ArrowRight", kMouseValueRight}};
  for (const auto& a : arrows) {
    Sprite* arrow = AddSampleFlatSprite(maker, "MenuMouseInput(Sprite)", a.name, root, kSampleSelectorArrowColour);
    if (!MakeMouseSprite(arrow, a.action, false)) return false;
    arrow->SetPriorityLayer(kTextLayer);
  }
  return SetSampleScriptProperty(selector, "_tWrapValues", false) &&
         SetSampleScriptProperty(selector, "m_tAutoLayout", true);
}

}  // namespace

bool AddSampleMenus(SampleNodeMaker& maker, Node* mainWindow) {
  return mainWindow && SetUpMouseLabels(mainWindow) && AddSelector(maker, mainWindow) &&
         SetSampleScriptProperty(mainWindow, "m_iMaxDisplayedWidgets", kSampleMainButtonCount + 1);
}
