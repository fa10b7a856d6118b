/*
 * Gives scripts access to the scene graph: creating, cloning and moving nodes, finding nodes in a
 * sphere, and reading the frame's times and the scene root. Each handler works on an array of
 * value cells. Where a builtin returns a result, args[0] takes it and the arguments follow from
 * args[1]; ReparentNode returns nothing, so its arguments start at args[0]. Entity cells go
 * through checked casts, and the result is tested before it is used. RegisterSceneGraphBuiltins
 * ties the handlers to the signatures scripts call, and the times come from the shared frame
 * clock.
 */
#include "kernel/scenegraph/scenegraphbuiltins.h"

#include "kernel/scenegraph/sceneassets.h"
#include "kernel/scenegraph/frameclock.h"
#include "kernel/scenegraph/streamblocknode.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/scenegraph/scenenode.h"
#include "kernel/script/builtin/builtinmodule.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/listtype.h"
#include "libs/toolbox/logsink.h"

namespace scenebuiltin {
namespace {

Entity* EntityCell(const ValueCell* cell) { return static_cast<Entity*>(GetCellPointer(cell)); }

// Marks node and every node below it as made by a script.
void MarkCreatedByScript(Node* node) {
  // A clone brings a whole subtree with it, so marking the top node alone would leave the nodes
  // below it without the flag.
  node->SetNodeFlag(Node::NODEFLAG_CREATED_BY_SCRIPT, true);
  for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) MarkCreatedByScript(child);
}

// An instance of the named type (a script type may be named with its base,
// as "Name(Base)") under parent; null unless the type exists, makes a node,
// and parent is a node.
Node* CreateNodeUnder(const char* typeName, Entity* parentEntity) {
  // With no name or no valid parent the type is not even looked up, so no instance is made that
  // would have to be deleted again.
  Node* parent = CastToNodeClass(parentEntity);
  DataType* type = typeName && parent ? ResolveDataType(typeName) : nullptr;
  // Names such as list(entity) resolve to data types too, so the kind has to be checked before the
  // cast to EntityType.
  if (!type || type->GetKind() != DATATYPE_ENTITY) return nullptr;
  Entity* entity = static_cast<EntityType*>(type)->CreateInstance(0);
  Node* node = CastToNodeClass(entity);
  if (!node) {
    // An entity type that is not a node type gets this far. Its instance has no parent to own it,
    // so it is deleted here.
    DeleteEntity(entity);
    return nullptr;
  }
  MarkCreatedByScript(node);
  node->SetParent(parent);
  // Done after the link is made, because a pivot's world transform depends on its parent.
  if (PivotNode* pivot = CastToPivotNode(node)) pivot->UpdateWorldTransformTree();
  return node;
}

}  // namespace

void getScriptUpdateDuration_handler(BuiltinModule*, ValueCell* args) {
  // ScriptUpdate stores this value as it ends, so a script that asks during an update gets the
  // length of the update before.
  SetCellFloat(&args[0], GetFrameClock().scriptUpdateSeconds);
}

void CreateNode_handler(BuiltinModule*, ValueCell* args) {
  SetCellPointer(&args[0], CreateNodeUnder(GetCellText(&args[1]), EntityCell(&args[2])));
}

// A copy of source and its subtree under parent: captured into a temporary
// fragment and applied into a temporary block node, whose first child is
// the copy.
void CloneNode_handler(BuiltinModule*, ValueCell* args) {
  // Set first, so that each early return below leaves the script with a null entity.
  SetCellPointer(&args[0], nullptr);
  Node* source = CastToNodeClass(EntityCell(&args[1]));
  if (!source) {
    FormWarning("BuiltinModuleCloneNode", "CloneNode was called without a valid node to clone from, ignored call");
    return;
  }
  if (!source->GetType()) return;
  Node* parent = CastToNodeClass(EntityCell(&args[2]));
  if (!parent) {
    FormWarning("BuiltinModuleCloneNode", "CloneNode was called without a valid parent node, ignored call");
    return;
  }
  SceneFragments* fragments = GetSceneFragments();
  if (!StreamBlockNode::s_type || !fragments) return;
  Node* block = CastToNodeClass(StreamBlockNode::s_type->CreateInstance(0));
  if (!block) return;
  fragments->CaptureAndApply(source, block);
  Node* copy = block->GetFirstChild();
  if (copy) {
    MarkCreatedByScript(copy);
    // The copy has to leave the block before the block is deleted; otherwise it would still be a
    // child of a deleted entity.
    copy->SetParent(parent);
    if (PivotNode* pivot = CastToPivotNode(copy)) pivot->UpdateWorldTransformTree();
  }
  DeleteEntity(block);
  // When applying made no child, copy is null and so is the script's result.
  SetCellPointer(&args[0], static_cast<Entity*>(copy));
}

void CreateNodeAtSiblingPos_handler(BuiltinModule*, ValueCell* args) {
  Node* node = CreateNodeUnder(GetCellText(&args[1]), EntityCell(&args[2]));
  Node* sibling = CastToNodeClass(EntityCell(&args[3]));
  // Without a valid sibling the node keeps the place SetParent gave it, and it is still returned.
  if (node && sibling) node->MoveBeforeSibling(sibling);
  SetCellPointer(&args[0], node);
}

// The world position stays; the world rotation is not kept.
void ReparentNode_handler(BuiltinModule*, ValueCell* args) {
  PivotNode* node = CastToPivotNode(EntityCell(&args[0]));
  PivotNode* parent = CastToPivotNode(EntityCell(&args[1]));
  if (!node || !parent) return;
  // Read before the parent changes. A node at local x 2 under a parent at x 10 has world x 12;
  // under a new parent at x 5, with no rotation or scale, its local x must become 7.
  const Vector position = node->GetWorldPos();
  node->SetParent(parent);
  node->GetTransform().SetWorldPosition(position);
  node->UpdateWorldTransformTree();
}

// The nodes of the scene root's spatial tree whose bounds touch the sphere
// and whose user type shares a bit with the mask, appended to the list.
void quadtreequery_handler(BuiltinModule*, ValueCell* args) {
  SetCellInt(&args[0], 0);
  SceneNode* scene = GetCurrentSceneNode();
  const int32_t mask = GetCellInt(&args[5]);
  DataType* listType = ResolveDataType("list(entity)");
  // A mask of 0 shares no bit with any user type, so the tree is not searched. The list must have
  // storage, since the results are appended to it.
  if (!scene || mask == 0 || !listType || listType->GetKind() != DATATYPE_LIST || !ListType::GetStorage(&args[6])) {
    return;
  }
  // The operator is found by its signature, built from the element type's own name: an element
  // type named entity gives push_back(entity).
  Str pushBack("push_back(");
  pushBack += static_cast<ListType*>(listType)->GetElementType()->GetName();
  pushBack += ")";
  int32_t pushIndex = -1, flag = 0;
  const DataType* resultType = nullptr;
  listType->FindOperator(pushBack.CStr(), &pushIndex, &resultType, &flag);
  if (pushIndex < 0) return;
  vec<PivotNode*> found;
  const Vector centre(GetCellFloat(&args[1]), GetCellFloat(&args[2]), GetCellFloat(&args[3]));
  scene->GetPivotTree()->QuerySphere(centre, GetCellFloat(&args[4]), false, found);
  int32_t count = 0;
  for (int i = 0; i < found.Count(); ++i) {
    // With mask 6, a user type of 4 passes, as 4 & 6 is 4; a user type of 1 or 0 does not.
    if ((found[i]->m_userType & mask) == 0) continue;
    // The operator takes its operands as cells, first the node and then the list. A new frame for
    // each node means nothing carries over from the call before.
    ValueCell frame[2] = {0, args[6]};
    SetCellPointer(&frame[0], static_cast<Entity*>(found[i]));
    listType->ExecuteOperator(pushIndex, frame);
    ++count;
  }
  SetCellInt(&args[0], count);
}

void timepassed_value(BuiltinModule*, ValueCell* out) { SetCellFloat(out, GetFrameClock().scaledDelta); }
void realtimepassed_value(BuiltinModule*, ValueCell* out) { SetCellFloat(out, GetFrameClock().realDelta); }
void millisecondsSinceFrameStart_value(BuiltinModule*, ValueCell* out) {
  const int64_t frequency = GetSceneCounterFrequency();
  const int64_t elapsed = ReadSceneCounter() - GetFrameClock().frameStartCounter;
  // Worked out in double, because the counter values can be too large for a float to hold exactly.
  // At a frequency of 10,000,000, an elapsed count of 50,000 gives 5 ms. A frequency of 0 gives 0
  // instead of a division by zero.
  SetCellFloat(out, frequency > 0 ? static_cast<float>(static_cast<double>(elapsed) * 1000.0 / frequency) : 0.0f);
}
void scene_value(BuiltinModule*, ValueCell* out) { SetCellPointer(out, static_cast<Entity*>(GetCurrentSceneNode())); }

}  // namespace scenebuiltin

// The handler's name is passed on as text as well, for example scenebuiltin::CreateNode_handler.
// Both macros use a variable called module from the place where they are expanded.
#define SCENE_BUILTIN(signature, handler) \
  module->AddBuiltin(signature, scenebuiltin::handler, "scenebuiltin::" #handler)
#define SCENE_BUILTIN_VALUE(type, name, getter) \
  module->AddBuiltinValue(type, name, scenebuiltin::getter, "scenebuiltin::" #getter)

void RegisterSceneGraphBuiltins(BuiltinModule* module) {
  if (!module) return;
  SCENE_BUILTIN("getScriptUpdateDuration:number", getScriptUpdateDuration_handler);
  SCENE_BUILTIN("quadtreequery(vector,number,integer,list(entity)):integer", quadtreequery_handler);
  SCENE_BUILTIN("CreateNodeAtSiblingPos(string,entity,entity):entity", CreateNodeAtSiblingPos_handler);
  SCENE_BUILTIN("CreateNode(string,entity):entity", CreateNode_handler);
  SCENE_BUILTIN("CloneNode(entity,entity):entity", CloneNode_handler);
  SCENE_BUILTIN("ReparentNode(entity,entity)", ReparentNode_handler);
  SCENE_BUILTIN_VALUE(g_numberType, "timepassed", timepassed_value);
  SCENE_BUILTIN_VALUE(g_numberType, "realtimepassed", realtimepassed_value);
  SCENE_BUILTIN_VALUE(g_numberType, "millisecondsSinceFrameStart", millisecondsSinceFrameStart_value);
  SCENE_BUILTIN_VALUE(g_entityType, "scene", scene_value);
}

#undef SCENE_BUILTIN
#undef SCENE_BUILTIN_VALUE
