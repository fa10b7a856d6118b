// The registered script type "Node": its properties and native handlers.
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/memory/allocatorids.h"

namespace {

// Registered functions receive the object as void*, and this cast checks nothing, so the functions
// below may be attached only to Node or a type derived from it.
Node* AsNode(void* object) { return static_cast<Node*>(object); }

uint8_t IsThisEnabledThunk(void* n) { return AsNode(n)->IsThisEnabled() ? 1 : 0; }
// Goes through SetEnabledScript, not SetEnabled, so writing the property also sends on_enabled or
// on_disabled to the node when the value changes.
void SetEnabledScriptThunk(void* n, uint8_t value) { AsNode(n)->SetEnabledScript(value != 0); }
// Reads the node's own state combined with its ancestors': a node with its own flag on still gives
// 0 under a disabled parent.
uint8_t IsEnabledThunk(void* n) { return AsNode(n)->IsEnabledInHierarchy() ? 1 : 0; }
uint8_t IsVisibleThunk(void* n) { return AsNode(n)->IsVisible() ? 1 : 0; }
void SetVisibleThunk(void* n, uint8_t value) { AsNode(n)->SetVisibleFlag(value != 0); }
uint8_t GetRunFrameUpdateThunk(void* n) { return AsNode(n)->GetRunFrameUpdate() ? 1 : 0; }
void SetRunFrameUpdateThunk(void* n, uint8_t value) { AsNode(n)->SetRunFrameUpdate(value != 0); }
uint8_t IsSmartSelectableThunk(void* n) { return AsNode(n)->IsSmartSelectable() ? 1 : 0; }
void SetSmartSelectableThunk(void* n, uint8_t value) { AsNode(n)->SetSmartSelectable(value != 0); }
Entity* GetLogicalParentThunk(void* n) { return AsNode(n)->GetParent(); }
void SetLogicalParentThunk(void* n, Entity* parent) { AsNode(n)->SetParent(parent); }
Entity* GetFirstChildThunk(void* n) { return AsNode(n)->GetFirstChild(); }
Entity* GetNextSiblingThunk(void* n) { return AsNode(n)->GetNextSibling(); }
// Widens through int32_t so that the sign survives the unsigned value: order -1 goes out as
// 0xFFFFFFFF, and SetSiblingOrderThunk casts it back to -1.
uint32_t GetSiblingOrderThunk(void* n) { return static_cast<uint32_t>(static_cast<int32_t>(AsNode(n)->GetSiblingOrder())); }
void SetSiblingOrderThunk(void* n, uint32_t value) { AsNode(n)->SetSiblingOrder(static_cast<int32_t>(value)); }
uint32_t GetNumChildrenThunk(void* n) { return static_cast<uint32_t>(AsNode(n)->GetNumChildren()); }

void FrameUpdateMSG(void* n, ValueCell*) { AsNode(n)->FrameUpdate(); }

// Result first, then the name.
void FindNodeMSG(void* n, ValueCell* args) { SetCellPointer(args, AsNode(n)->FindByName(GetCellText(args + 1))); }

Entity* NodeFactory(int, EntityType* type) { return new Node(type); }

}  // namespace

EntityType* RegisterNodeType() {
  // Derived types call this to get their base, so repeated calls must return the one existing type
  // instead of building a second.
  if (Node::s_type) return Node::s_type;
  EntityType* type = new EntityType("Node", g_entityType);
  Node::s_type = type;
  type->SetFactory(NodeFactory);
  type->AddTruthProperty("enabled", IsThisEnabledThunk, "Node::IsThisEnabled", SetEnabledScriptThunk,
                         "Node::SetEnabledScript", "control=truth", "bool");
  // Has no setter because the value depends on the ancestors too; it changes through "enabled" on
  // this node or on one above it.
  type->AddTruthProperty("globalEnabled", IsEnabledThunk, "Node::IsEnabled", nullptr, nullptr, "control=truth",
                         "bool");
  type->AddTruthProperty("visible", IsVisibleThunk, "Node::IsVisible", SetVisibleThunk, "Node::SetVisible",
                         "control=truth", "bool");
  type->AddTruthProperty("runFrameUpdate", GetRunFrameUpdateThunk, "Node::GetRunFrameUpdate",
                         SetRunFrameUpdateThunk, "Node::SetRunFrameUpdate",
                         "control=truth|caption=Auto-run FrameUpdate", "bool");
  type->AddTruthProperty("smartSelectable", IsSmartSelectableThunk, "Node::IsSmartSelectable",
                         SetSmartSelectableThunk, "Node::SetSmartSelectable",
                         "control=truth|caption=Smart selectable", "bool");
  // The type being built is passed along as the type of the property's value, matching "Node*";
  // the child and sibling properties below are declared as plain "Entity*" and have no setter.
  type->AddEntityPropertyOf(type, "logicalParent", GetLogicalParentThunk, "Node::GetLogicalParent",
                            SetLogicalParentThunk, "Node::SetLogicalParent", nullptr, "Node*");
  type->AddEntityProperty("firstLogicalChild", GetFirstChildThunk, "Node::GetFirstLogicalChildAsEntity", nullptr,
                          nullptr, nullptr, "Entity*");
  type->AddEntityProperty("nextLogicalSibling", GetNextSiblingThunk, "Node::GetNextLogicalSiblingAsEntity",
                          nullptr, nullptr, nullptr, "Entity*");
  type->AddIntegerProperty("siblingOrder", GetSiblingOrderThunk, "Node::GetSiblingOrder", SetSiblingOrderThunk,
                           "Node::SetSiblingOrder", nullptr, "int");
  type->AddIntegerProperty("numChildren", GetNumChildrenThunk, "Node::GetNumChildren", nullptr, nullptr, nullptr,
                           "int");
  type->AddMessageHandler("FrameUpdate", FrameUpdateMSG, nullptr, "Node::FrameUpdateMSG");
  type->AddMessageHandler("findnode(string):entity", FindNodeMSG, nullptr, "Node::FindNodeMSG");
  type->Finalize();
  // The ids are kept in statics so that senders need no lookup by name. These messages are added
  // after the first Finalize, so it is called again once they are in.
  Node::s_onEnabledId = type->AddMessage("on_enabled");
  Node::s_onDisabledId = type->AddMessage("on_disabled");
  Node::s_doubleClickNodeId = type->AddMessage("DoubleClickNode");
  type->Finalize();
  return type;
}

// Deleting a null type does nothing, so this may run without a registration. Clearing s_type lets
// RegisterNodeType build the type afresh.
void UnregisterNodeType() {
  delete Node::s_type;
  Node::s_type = nullptr;
  // Ids obtained from the deleted type must not linger, so all three are set to all ones until the
  // next registration.
  Node::s_onEnabledId = Node::s_onDisabledId = Node::s_doubleClickNodeId = 0xFFFFFFFFu;
}
