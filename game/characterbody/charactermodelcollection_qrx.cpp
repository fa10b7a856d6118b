// CharacterModelCollection: counts how many characters use each child
// model and hands out the least-used one.
#include "game/characterbody/charactermodelcollection_qrx.h"

namespace charactermodelcollection {

using MC = CharacterModelCollection;

// Shares a set of child models among characters by keeping a use count for each model at the same
// index. OnInitializeLocal fills both lists from the logical children, OnGetModel picks a model
// and counts the use, and OnDecreaseModelRef takes a use back. OnGetModelById selects by head
// model type and leaves the counts alone. The head model collection is only stored here and handed
// out on request.
const MC::Property<ScriptList<EntityRef>> kCharacterModelList{"_eCharacterModelList:list(entity)", nullptr, nullptr, 3};
const MC::Property<ScriptList<int32_t>> kModelInstanceCount{"_iModelInstanceCount:list(integer)", nullptr, nullptr, 3};
const MC::Property<EntityRef> kHeadModelCollection{"_eHeadModelCollection:entity", nullptr,
                                                   "control=entityref|caption=Head Model Collection", 3};

// CharacterHeadModel's model id, read from any child that declares it.
const ScriptNamedProperty<int32_t> kHeadModelTypeOf{"m_iHeadModelType:integer"};
// The search for the least-used model starts above any real count.
const int32_t kSearchStartCount = 1000;

struct Root : MC::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // Walks the sibling chain until it ends; both lists grow together, so index i means the same
    // model in each.
    for (EntityRef child = PropertyOf(EntityRef(Self()), kFirstLogicalChildProperty).Get(); child.Get();
         child = PropertyOf(child, kNextLogicalSiblingProperty).Get()) {
      Property(kCharacterModelList).PushBack(child);
      Property(kModelInstanceCount).PushBack(0);
    }
  }
  // An empty collection has no model to give: none, and no count changes.
  void OnGetModel(ScriptReply<EntityRef> out) {
    int32_t ismallest = -1;
    int32_t nsmallest = kSearchStartCount;
    for (int32_t i = 0; i < Property(kModelInstanceCount).Size(); ++i) {
      const int32_t count = Property(kModelInstanceCount)[i];
      // Strictly less, so the first of several equal counts wins. Counts 2, 1, 1 give index 1 and
      // become 2, 2, 1; the next call gives index 2.
      if (count < nsmallest) {
        nsmallest = count;
        ismallest = i;
      }
    }
    // Also reached when no count is below the search start of 1000.
    if (ismallest < 0) {
      out = EntityRef();
      return;
    }
    Property(kModelInstanceCount)[ismallest] = nsmallest + 1;
    out = static_cast<EntityRef>(Property(kCharacterModelList)[ismallest]);
  }
  void OnGetModelById(ScriptReply<EntityRef> out, int32_t iIndex) {
    out = EntityRef();
    for (int32_t i = 0; i < Property(kCharacterModelList).Size(); ++i) {
      const EntityRef model = Property(kCharacterModelList)[i];
      bool has = false;
      // Asked first because a child need not declare the property; it is read only where it
      // exists. The first match wins, and without one the reply stays the empty entity.
      HANDLER_ASK(has, model, kHasPropertyMessage, "m_iHeadModelType");
      if (has && PropertyOf(model, kHeadModelTypeOf).Get() == iIndex) {
        out = model;
        return;
      }
    }
  }
  void OnDecreaseModelRef(EntityRef eModel) {
    const int32_t at = Property(kCharacterModelList).Find(eModel);
    // A model outside the collection is ignored. Call this once for each model taken with
    // OnGetModel: the count has no lower limit, and a lower count makes a model the preferred
    // choice.
    if (at >= 0) Property(kModelInstanceCount)[at] = static_cast<int32_t>(Property(kModelInstanceCount)[at]) - 1;
  }
  void OnGetHeadModel(ScriptReply<EntityRef> out) { out = Property(kHeadModelCollection).Get(); }
};

}  // namespace charactermodelcollection

Script* RegisterCharacterModelCollectionScript(int moduleIndex) {
  using namespace charactermodelcollection;
  return RegisterScriptModule<MC>(ScriptModuleHeader("CharacterModelCollection", moduleIndex).Base("Node"), {
      RootBlock<Root>(),
      On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
      On<&Root::OnGetModel>(kGetModel),
      On<&Root::OnGetModelById>(kGetModelById),
      On<&Root::OnDecreaseModelRef>(kDecreaseModelRef),
      On<&Root::OnGetHeadModel>(kGetHeadModel),
  });
}
