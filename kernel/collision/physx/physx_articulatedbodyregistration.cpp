// The registered script type "ArticulatedBody": its part lists, owner and
// messages.
#include "kernel/collision/physx/physx_articulatedbody.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"

namespace Physics {

namespace {

// The void pointer is taken to be an Entity pointer, so the cast goes back through Entity before
// it narrows to the body; passing any other pointer type here would break the thunks below.
ArticulatedBody* AsBody(void* object) { return static_cast<ArticulatedBody*>(static_cast<Entity*>(object)); }
ListStorage* GetBodyActorsThunk(void* b) { return AsBody(b)->GetActorsAsProperty(); }
ListStorage* GetBodyJointsThunk(void* b) { return AsBody(b)->GetJointsAsProperty(); }
ListStorage* GetBodyClothsThunk(void* b) { return AsBody(b)->GetClothsAsProperty(); }
Entity* GetBodyOwnerThunk(void* b) { return AsBody(b)->GetOwner(); }
void SetBodyOwnerThunk(void* b, Entity* owner) { AsBody(b)->SetOwner(owner); }

// With a return value, cell 0 receives the result and the argument is read from cell 1.
void GetActorIndexFromPivotIndexMSG(void* b, ValueCell* args) {
  SetCellInt(args, AsBody(b)->GetActorIndexFromPivotIndex(GetCellInt(args + 1)));
}

// Nothing is returned here, so the truth argument itself sits in cell 0, unlike in the handler
// above.
void SetBodyEnabledMSG(void* b, ValueCell* args) {
  if (GetCellTruth(args)) {
    AsBody(b)->Enable();
  } else {
    AsBody(b)->Disable();
  }
}

Entity* ArticulatedBodyFactory(int, EntityType* type) { return new ArticulatedBody(type); }

}  // namespace

// A repeated call returns the type made by the first one, so properties and handlers are added
// only once. Finalize comes last, after every property and message handler is in place.
EntityType* RegisterArticulatedBodyType() {
  if (ArticulatedBody::s_type) return ArticulatedBody::s_type;
  EntityType* type = new EntityType("ArticulatedBody", g_entityType);
  ArticulatedBody::s_type = type;
  type->SetFactory(ArticulatedBodyFactory);
  // If the list type cannot be resolved, the three part lists are left out, but the owner property
  // and the messages are still registered.
  if (DataType* list = ResolveDataType("list(entity)")) {
    const struct {
      const char* name;
      ListStorage* (*getter)(void*);
      const char* getterName;
    } lists[] = {{"actors", GetBodyActorsThunk, "ArticulatedBody::GetActorsAsProperty"},
                 {"joints", GetBodyJointsThunk, "ArticulatedBody::GetJointsAsProperty"},
                 {"cloths", GetBodyClothsThunk, "ArticulatedBody::GetClothsAsProperty"}};
    for (const auto& row : lists) {
      type->AddPropertyOfType(list, row.name, MakeAccessor(row.getter), row.getterName, MemberFunctionPointer(),
                              nullptr, nullptr, "list(entity)");
    }
  }
  if (PropertyDescriptor* owner = type->AddEntityProperty("owner", GetBodyOwnerThunk, "ArticulatedBody::GetOwner",
                                                          SetBodyOwnerThunk, "ArticulatedBody::SetOwner", nullptr,
                                                          "Entity*")) {
    owner->SetHidden(true);
    owner->m_flags |= 1u << 3;
  }
  type->AddMessageHandler("GetActorIndexFromPivotIndex(integer):integer", GetActorIndexFromPivotIndexMSG, nullptr,
                          "ArticulatedBody::GetActorIndexFromPivotIndexMSG");
  type->AddMessageHandler("SetEnabled(truth)", SetBodyEnabledMSG, nullptr, "ArticulatedBody::SetEnabledMSG");
  type->Finalize();
  return type;
}

// Setting the pointer back to null lets a later RegisterArticulatedBodyType build a fresh type
// instead of returning the deleted one.
void UnregisterArticulatedBodyType() {
  delete ArticulatedBody::s_type;
  ArticulatedBody::s_type = nullptr;
}

}  // namespace Physics
