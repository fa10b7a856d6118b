/*
 * Builds the visualisation's box as a temporary node tree, captures that tree into a fragment and
 * writes it for the PC platform, then adds a disabled controller with a template child that
 * applies the same fragment by its path. The write has to succeed before any scene node is made,
 * because the template can only take a fragment that exists. The temporary tree and the fragment
 * entity are deleted after the write, so the written fragment is all that passes from the first
 * step to the second.
 */
#include "tests/support/samplevisualisation.h"

#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/sprite.h"
#include "kernel/scenegraph/textbox.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/samplescenery.h"

const char* const kSampleVisualisationItemPath = "/fragments/visualisationitem.fragment";
const char* const kSampleVisualisationName = "animation visualisation";

namespace {

// The controller's nodes and the template's count their ids apart, so that
// the scene's stay.
const uint32_t kControllerIds = 40001;
const uint32_t kTemplateIds = 41001;

// A 2D part of the box; a clickable one runs the mouse-input script.
Sprite* AddPart(SampleNodeMaker& maker, const char* type, bool clickable, const char* name, Node* parent) {
  // Script and node type share one string: a clickable "Sprite" is made as
  // "AnimationVisualisationMouseInput(Sprite)", a plain one as "Sprite".
  const std::string made = clickable ? std::string("AnimationVisualisationMouseInput(") + type + ")" : std::string(type);
  Sprite* part = CastToSprite(maker.Make(made.c_str(), name, parent));
  if (!part) return nullptr;
  part->Set3D(false);
  part->SetEnableMouseInput(clickable);
  // Text boxes leave here, since the texture and UV set-up below is for plain sprites only.
  if (TextBox* text = CastToTextBox(part)) {
    text->SetFont(kSampleFontPath);
    return part;
  }
  // A sprite shows its colour on the white middle of the flare texture.
  part->SetTexture(kSampleFlareTexturePath);
  // All four corners get the same UV (0.5, 0.5), so the whole sprite samples one point of the
  // texture.
  for (int corner = 0; corner < 4; ++corner) {
    part->SetUV(corner, 0, 0.5f);
    part->SetUV(corner, 1, 0.5f);
  }
  return part;
}

bool WriteTemplate() {
  SampleNodeMaker maker(kTemplateIds);
  Node* holder = maker.Make("Group", "visualisation item source", nullptr);
  Node* box = holder ? maker.Make("AnimationVisualizationItem(Node)", "Box", holder) : nullptr;
  // The chain stops at the first part that fails, and ok then keeps the panel and its lines from
  // being made.
  bool ok = box && AddPart(maker, "Sprite", true, "BoxSpr", box) && AddPart(maker, "TextBox", false, "BoxText", box) &&
            AddPart(maker, "TextBox", false, "BoxTextBg", box) && AddPart(maker, "Sprite", true, "MoreToShowSpr", box);
  Sprite* panel = ok ? AddPart(maker, "Sprite", false, "InfoDisplaySpr", box) : nullptr;
  // The lines hang under the panel, not the box, named Line0 to Line7 for a count of 8. After one
  // fails, ok short-circuits and the remaining rounds make nothing.
  for (int i = 0; panel && i < kSampleVisualisationLines; ++i)
    ok = ok && AddPart(maker, "TextBox", true, ("Line" + std::to_string(i)).c_str(), panel);
  ok = ok && panel;
  AssetManager* manager = AssetManager::GetInstance();
  Fragment* fragment = Fragment::s_type ? CastToFragment(Fragment::s_type->CreateAsset(nullptr)) : nullptr;
  if (ok && manager && fragment) {
    fragment->SetName(kSampleVisualisationItemPath);
    fragment->Capture(holder);
    fragment->SetFragmentName("visualisation item");
    // Kept after the block has applied it: the controller applies it again for every box.
    fragment->SetReapplyable(true);
    ok = manager->WriteDerived(fragment, PLATFORM_PC);
  } else {
    ok = false;
  }
  // Reached on success and failure alike, so either pointer may still be null.
  if (fragment) DeleteEntity(fragment);
  if (holder) DeleteEntity(holder);
  return ok;
}

}  // namespace

bool AddSampleVisualisation(Node* gameObjects) {
  if (!gameObjects || !WriteTemplate()) return false;
  SampleNodeMaker maker(kControllerIds);
  Node* controller = maker.Make("AnimationVisualisationCtrl(Node)", kSampleVisualisationName, gameObjects);
  FragmentNode* templ =
      controller ? CastToFragmentNodeClass(maker.Make("FragmentNode", "AnimationVisualisationItem", controller)) : nullptr;
  if (!templ) return false;
  controller->SetEnabled(false);
  templ->SetEnabled(false);
  templ->ApplyFragment(kSampleVisualisationItemPath);
  // Success is judged by whether the template really holds a fragment after the apply.
  return templ->GetFragment() != nullptr;
}

std::vector<std::string> SampleVisualisationFiles() {
  return {"/derived_pc/fragments/visualisationitem.fragment_h_z",
          "/derived_pc/fragments/visualisationitem.fragment_h_z.debug_info"};
}
