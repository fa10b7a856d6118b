#pragma once
// CharacterModelCollection (module 162): interchangeable character models,
// its child nodes, handed out least-used first; a second collection may
// hold the head models.
#include "game/gamemodules.h"

struct CharacterModelCollection : ScriptModule<CharacterModelCollection> {};

namespace charactermodelcollection {

extern const CharacterModelCollection::Property<ScriptList<EntityRef>> kCharacterModelList;  // 0
extern const CharacterModelCollection::Property<ScriptList<int32_t>> kModelInstanceCount;    // 1
extern const CharacterModelCollection::Property<EntityRef> kHeadModelCollection;             // 2

constexpr ScriptMessage<EntityRef()> kGetModel{"command_get_model:entity"};
constexpr ScriptMessage<EntityRef(int32_t)> kGetModelById{"command_get_model_by_id(iIndex:integer):entity"};
constexpr ScriptMessage<void(EntityRef)> kDecreaseModelRef{"command_decrease_model_ref(eModel:entity)"};
constexpr ScriptMessage<EntityRef()> kGetHeadModel{"command_get_head_model:entity"};

}  // namespace charactermodelcollection
