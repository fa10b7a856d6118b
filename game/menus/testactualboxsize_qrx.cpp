// TestActualBoxSize (module 243): an editing aid. While the game is stopped
// it fills its parent text box's parameters with "P0" to "P39" and fits
// itself over the text's laid-out box, following the box's alignment.
#include <cstdio>

#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

namespace testactualboxsize {

// Lays a sprite over the text of its parent text box. The work is done in OnStopModeUpdate, which
// first sends the sample parameters, then copies the parent's actualBoxSize into this sprite and
// places it by the parent's alignment. Nothing is carried over between calls, so a changed text or
// alignment is followed at the next update.
struct TestActualBoxSize : ScriptModule<TestActualBoxSize> {};
using T = TestActualBoxSize;

namespace {

constexpr ScriptMessage<void(int32_t, ScriptText)> kSetParameterFromString{"SetParameterFromString(integer,string)"};
const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};
const ScriptNamedProperty<int32_t> kHorizontalAlignment{"horizontalAlignment:integer"};
const ScriptNamedProperty<int32_t> kHorizontalSizeModifier{"horizontalSizeModifier:integer"};
const ScriptNamedProperty<int32_t> kVerticalSizeModifier{"verticalSizeModifier:integer"};
const ScriptNamedProperty<float> kLeftAnchor{"leftAnchor:number"};
const ScriptNamedProperty<float> kRightAnchor{"rightAnchor:number"};
const ScriptNamedProperty<float> kTopAnchor{"topAnchor:number"};
const ScriptNamedProperty<float> kBottomAnchor{"bottomAnchor:number"};
const int32_t kSampleParameters = 40;
// horizontalAlignment: left, right, centre (justified keeps the offset).
const int32_t kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2;

struct TesterRoot : T::Block<TesterRoot> {
  SCRIPT_LOCAL(int32_t, i);

  EntityRef Me() { return EntityRef(Self()); }
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnStopModeUpdate() {
    const EntityRef parent = PropertyOf(Me(), kLogicalParentProperty).Get();
    bool textBox = false;
    HANDLER_ASK(textBox, parent, kIsOfTypeMessage, "TextBox");
    // Under another kind of parent the sprite is left as it stands and no parameters are sent.
    if (!textBox) return;
    for (i = 0; i < kSampleParameters; i = i + 1) {
      // The longest sample, "P39", takes four bytes with its end mark, so 16 leave ample room.
      char text[16];
      std::snprintf(text, sizeof(text), "P%i", static_cast<int>(i.Get()));
      HANDLER_SEND(parent, kSetParameterFromString, i.Get(), text);
    }
    PropertyOf(Me(), kIs3dProperty) = false;
    PropertyOf(Me(), kHorizontalSizeModifier) = 0;
    PropertyOf(Me(), kVerticalSizeModifier) = 0;
    PropertyOf(Me(), kTopAnchor) = 0.0f;
    PropertyOf(Me(), kBottomAnchor) = 1.0f;
    PropertyOf(Me(), kSpriteSizeProperty) = PropertyOf(parent, kActualBoxSize).Get();
    const int32_t alignment = PropertyOf(parent, kHorizontalAlignment).Get();
    // Read back from this sprite, so the size must be copied before this line.
    const float w = PropertyOf(Me(), kSpriteSizeProperty).Get().x;
    // The anchor picks a point across the parent and the offset moves back from it. With a parent
    // 500 wide and w at 200, right alignment runs from 500 - 200 = 300 to 500, and centre from 250
    // - 100 = 150 to 350.
    if (alignment == kAlignLeft) {
      PropertyOf(Me(), kSpriteOffsetProperty) = Vector(0.0f, 0.0f, 0.0f);
      PropertyOf(Me(), kLeftAnchor) = 0.0f;
    } else if (alignment == kAlignRight) {
      PropertyOf(Me(), kSpriteOffsetProperty) = Vector(-w, 0.0f, 0.0f);
      PropertyOf(Me(), kLeftAnchor) = 1.0f;
    } else if (alignment == kAlignCenter) {
      PropertyOf(Me(), kSpriteOffsetProperty) = Vector(-w / 2.0f, 0.0f, 0.0f);
      PropertyOf(Me(), kLeftAnchor) = 0.5f;
    } else {
      // Another alignment, such as justified, keeps the offset and both the left and right anchors
      // as they were; the size and the vertical settings are already written by now.
      return;
    }
    PropertyOf(Me(), kRightAnchor) = 1.0f;
  }
};

}  // namespace

}  // namespace testactualboxsize

Script* RegisterTestActualBoxSizeScript(int moduleIndex) {
  using namespace testactualboxsize;
  return RegisterScriptModule<TestActualBoxSize>(ScriptModuleHeader("TestActualBoxSize", moduleIndex).Base("Sprite"),
                                                 {
                                                     RootBlock<TesterRoot>(),                                  // 0
                                                     On<&TesterRoot::OnStopModeUpdate>(kStopModeUpdateMessage),  // 1
                                                 });
}
