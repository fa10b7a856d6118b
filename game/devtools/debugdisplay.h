#pragma once
// The engine properties the developer tools' on-screen displays write: the
// layout, text and colours of text boxes and sprites (a TextBox is a
// Sprite), declared once for the tools.
#include <string>

#include "game/common/enginemessages.h"
#include "game/libraries/scriptroutines.h"

namespace debugdisplay {

// TextBox.
const ScriptNamedProperty<ScriptText> kText{"text:string"};
const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};
const ScriptNamedProperty<int32_t> kHorizontalAlignment{"horizontalAlignment:integer"};
const int32_t kAlignLeft = 0;
const int32_t kAlignRight = 1;
const int32_t kAlignCentre = 2;
const ScriptNamedProperty<bool> kTextResMode{"textResMode:truth"};
const ScriptNamedProperty<EntityRef> kTextSlot{"textSlot:entity"};
const ScriptNamedProperty<int32_t> kTextSlotIndex{"textSlotIndex:integer"};
// Sprite: anchors (0 to 1 of the screen or the parent sprite), the size
// modifiers (1: the anchors give the size), the draw order and the colours.
const ScriptNamedProperty<float> kLeftAnchor{"leftAnchor:number"};
const ScriptNamedProperty<float> kRightAnchor{"rightAnchor:number"};
const ScriptNamedProperty<float> kTopAnchor{"topAnchor:number"};
const ScriptNamedProperty<float> kBottomAnchor{"bottomAnchor:number"};
const ScriptNamedProperty<int32_t> kHorizontalModifier{"horizontalSizeModifier:integer"};
const ScriptNamedProperty<int32_t> kVerticalModifier{"verticalSizeModifier:integer"};
const ScriptNamedProperty<int32_t> kPriorityLayer{"priorityLayer:integer"};
const ScriptNamedProperty<float> kOpacity{"opacity:number"};
const ScriptNamedProperty<ScriptText> kTexture{"texture:string"};
inline const ScriptNamedProperty<Vector> kCornerColour[4] = {
    ScriptNamedProperty<Vector>{"color1RGB:vector"}, ScriptNamedProperty<Vector>{"color2RGB:vector"},
    ScriptNamedProperty<Vector>{"color3RGB:vector"}, ScriptNamedProperty<Vector>{"color4RGB:vector"}};
inline const ScriptNamedProperty<float> kCornerAlpha[4] = {
    ScriptNamedProperty<float>{"color1Alpha:number"}, ScriptNamedProperty<float>{"color2Alpha:number"},
    ScriptNamedProperty<float>{"color3Alpha:number"}, ScriptNamedProperty<float>{"color4Alpha:number"}};

}  // namespace debugdisplay

namespace debugdisplay {

// Whether the entity's script is module M's or derives from it.
template <typename M>
bool IsScriptOf(const EntityRef& e) {
  return e.Get() && e.Get()->GetType() && ScriptIsA(e.Get()->GetType()->GetScript(), M::GetScript());
}

// The AI debug boxes' log site: with a tag and a text it forms the two
// texts of the box's log line (the heading and the delimiter, both still
// holding their "%%s"), which, as every log site of this build, are not
// written anywhere. Empty texts when the tag or the text is empty.
struct BoxLogTexts {
  std::string info;
  std::string delimiter;
};
inline BoxLogTexts FormBoxLogTexts(const ScriptText& tag, const ScriptText& text) {
  if (tag.IsEmpty() || text.IsEmpty()) return BoxLogTexts();
  const std::string head = std::string("[") + tag.CStr() + "] ";
  return BoxLogTexts{head + "\n\n %%s", head + "%%s"};
}

}  // namespace debugdisplay
