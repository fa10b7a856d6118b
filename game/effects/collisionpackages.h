#pragma once
// What the sound and GFX collision-effect packages share: one table row per
// collision effect type (PublicLib's count, bounded), nodes named after
// their type, and the editor's generation of missing effect types or
// packages in type order.
#include <vector>

#include "game/gamemodules.h"
#include "game/libraries/publiclib_qrx.h"
#include "kernel/script/runtime/scriptbuiltins.h"

namespace collisionpackages {

// A table never has more rows than this, whatever PublicLib holds.
const int32_t kMaxTypeCount = 256;

inline int32_t TypeCount() {
  Entity* library = PublicLib::GetLibraryEntity();
  const auto& property = publiclib::kCollisionEffectTypeCount;
  const int32_t count = library ? PropertyRef<int32_t>(library, property.GetModule(), property.GetIndex()).Get() : 0;
  return count < 0 ? 0 : count > kMaxTypeCount ? kMaxTypeCount : count;
}

constexpr ScriptMessage<void()> kGetEffectInfo{"command_get_effect_info"};

// The node's name: the value name of its collision effect type after "___".
template <typename Context>
void SetName(Context& context, int32_t type) {
  ScriptFunctionLocal<ScriptText> name;
  context.CallFor(name, kGetEnumMemberNameFromValueFormattedBuiltin, ScriptText("COLLISION_EFFECT_TYPES"), type);
  if (context.Abandoned()) return;
  context.PropertyOf(context.Self(), kNameProperty) = name.Get();
}

// Gives parent one child of script per collision effect type, at the
// sibling position of its type: the children of that script are moved
// there, the missing ones made ("Node" with the script and its type, then
// named by their stop-mode set-up).
template <typename Context, typename TypeProperty>
void Generate(Context& context, const EntityRef& parent, const char* script, const TypeProperty& typeProperty) {
  if (!parent.Get()) return;
  std::vector<EntityRef> found;
  for (EntityRef child = context.PropertyOf(parent, kFirstLogicalChildProperty).Get(); child.Get();
       child = context.PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
    bool has = false;
    context.Ask(has, child, kHasScriptMessage, ScriptText(script));
    if (has) found.push_back(child);
  }
  const int32_t count = TypeCount();
  for (int32_t t = 0; t < count; ++t) {
    bool present = false;
    for (const EntityRef& child : found) {
      if (!child.Get() || context.PropertyOf(child, typeProperty).Get() != t) continue;
      context.PropertyOf(child, kSiblingOrderProperty) = t;
      present = true;
    }
    if (present) continue;
    EntityRef made;
    context.CallFor(made, kCreateNodeBuiltin, ScriptText("Node"), parent);
    if (context.Abandoned() || !made.Get()) return;
    context.PropertyOf(made, kScriptProperty) = ScriptText(script);
    context.PropertyOf(made, typeProperty) = t;
    context.PropertyOf(made, kSiblingOrderProperty) = t;
    context.Send(made, kStopModeInitializeLocalMessage);
    if (context.Abandoned()) return;
  }
}

}  // namespace collisionpackages
