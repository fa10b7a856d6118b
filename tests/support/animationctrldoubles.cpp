/*
 * Builds animation controllers with their data child, gives tests direct access to the lists and
 * pages inside, and reports enumeration changes as log lines. StartAnimationCtrl records a
 * baseline for each watched controller; NoteAnimationEnumChanges compares the current values with
 * it, logs the differences and moves the baseline on. The watch list is shared by the whole
 * process, so ForgetAnimationCtrls has to run between tests.
 */
#include "tests/support/animationctrldoubles.h"

#include "game/animationcontrol/animationctrl_qrx.h"
#include "game/animationcontrol/animationdata_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"

namespace characterrootdoubles {

namespace {

template <typename T, typename M>
NamedPropertyRef<T> Field(Entity* e, const ModuleProperty<M, T>& decl) {
  return NamedPropertyRef<T>(e, decl.GetId(), true);
}
Entity* DataOf(Entity* control) {
  return control ? Field(control, animationctrl::kAnimationData).Get().Get() : nullptr;
}
// The returned list is a handle onto the entity's own storage, which is why SetAnimationValue can
// write through this temporary.
ScriptList<float> Values(Entity* control) { return Field(DataOf(control), animationdata::kValueList).Get(); }
ScriptList<int32_t> Enums(Entity* control) { return Field(DataOf(control), animationdata::kEnumList).Get(); }
// Reads the first bank without a size check, so the controller must already have one.
BankStruct MainBank(Entity* control) { return Field(control, animationctrl::kBankStructList).Get()[0].Get(); }

// A watched controller with the enumerations last seen.
struct Watched {
  // A reference rather than a pointer, so a deleted controller reads as null and
  // NoteAnimationEnumChanges can drop it.
  EntityRef control;
  std::vector<int32_t> seen;
};
std::vector<Watched>& Watch() {
  static std::vector<Watched> watch;
  return watch;
}
bool& Watching() {
  static bool on = true;
  return on;
}
// Copies the values out, because the script list itself would change along with the controller and
// show no difference.
std::vector<int32_t> EnumsNow(Entity* control) {
  const ScriptList<int32_t> list = Enums(control);
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get());
  return out;
}
// The changes since w was last seen, appended to log; w sees them.
void NoteChanges(Watched& w, Entity* control, std::vector<std::string>& log) {
  const ScriptList<int32_t> list = Enums(control);
  const int32_t count = list.Size();
  // Slots that are new since the last look start at 0: an added enumeration holding 0 is not
  // logged, one holding 3 is.
  if (static_cast<size_t>(count) != w.seen.size()) w.seen.resize(static_cast<size_t>(count), 0);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t now = list[i].Get();
    if (w.seen[static_cast<size_t>(i)] == now) continue;
    w.seen[static_cast<size_t>(i)] = now;
    log.push_back("AnimationLib: SetAnimationEnum(" + std::string(control->GetName() ? control->GetName() : "null") + "," +
                  std::to_string(i) + "," + std::to_string(now) + ")");
  }
}

}  // namespace

Entity* MakeAnimationCtrl(GameModuleKit& kit, const char* name, Node* parent) {
  Entity* control = kit.Make(kAnimationCtrlScript, name, "Node", parent ? parent : static_cast<Node*>(kit.Scene()));
  if (!control) return nullptr;
  // The child must exist before StartAnimationCtrl, which searches the children for this name.
  if (!kit.Make("AnimationData", kAnimationDataName, "Node", CastToNodeClass(control))) return nullptr;
  StartAnimationCtrl(kit, control);
  return control;
}

void StartAnimationCtrl(GameModuleKit& kit, Entity* control) {
  Node* node = CastToNodeClass(control);
  Entity* data = nullptr;
  for (Node* child = node ? node->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
    if (child->GetName() && std::string(child->GetName()) == kAnimationDataName) data = child;
  }
  if (data) kit.Kit().Send(data, "initialize_local");
  kit.Kit().Send(control, "initialize_local");
  // The baseline is taken after both initialisations, so the values they set are not logged as
  // changes.
  if (Watching()) Watch().push_back({EntityRef(control), EnumsNow(control)});
}

float AnimationValue(Entity* control, int32_t id) { return Values(control)[id].Get(); }
int32_t AnimationEnum(Entity* control, int32_t id) { return Enums(control)[id].Get(); }
void SetAnimationValue(Entity* control, int32_t id, float value) { Values(control)[id] = value; }
void SetAnimationEnum(Entity* control, int32_t id, int32_t value) {
  Enums(control)[id] = value;
  for (Watched& w : Watch()) {
    // Moves the baseline along with the write, so a value set by the test itself is not logged.
    // The range check covers ids beyond what was recorded.
    if (w.control.Get() == control && id >= 0 && static_cast<size_t>(id) < w.seen.size()) w.seen[id] = value;
  }
}

void SetMainPage(Entity* control, Entity* state, float playPos) {
  // The last page is treated as the main one; an empty list first gets a single page so that there
  // is one to write.
  const ScriptList<PageStruct> pages = MainBank(control).PageStructList();
  if (pages.Size() == 0) pages.Resize(1);
  PageStruct page = pages[pages.Size() - 1].Get();
  page.eState() = EntityRef(state);
  page.nPlayPos() = playPos;
}

void SetMainPlayPos(Entity* control, float playPos) {
  const ScriptList<PageStruct> pages = MainBank(control).PageStructList();
  if (pages.Size() == 0) pages.Resize(1);
  pages[pages.Size() - 1].Get().nPlayPos() = playPos;
}

void SetHeldAnimationValue(Entity* control, int32_t id, float value) {
  const ScriptList<PageStruct> pages = MainBank(control).PageStructList();
  if (pages.Size() == 0) pages.Resize(1);
  // Pads with zeros up to the id: with one value held and id 3, three zeros are added and the last
  // is then overwritten.
  const ScriptList<float> held = pages[pages.Size() - 1].Get().nHeldBlendValueList();
  while (held.Size() <= id) held.PushBack(0.0f);
  held[id] = value;
}

void NoteAnimationEnumChanges(std::vector<std::string>& log) {
  std::vector<Watched>& watch = Watch();
  // The index advances only when nothing is erased, since erasing moves the next controller into
  // the current slot.
  for (size_t i = 0; i < watch.size();) {
    Entity* control = watch[i].control.Get();
    if (!control) {
      watch.erase(watch.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    NoteChanges(watch[i], control, log);
    ++i;
  }
}

void ForgetAnimationCtrls() {
  Watch().clear();
  Watching() = true;
}

// Affects only controllers started afterwards; those already on the list are still compared.
// ForgetAnimationCtrls turns watching on again.
void WatchAnimationEnums(bool on) { Watching() = on; }

}  // namespace characterrootdoubles
