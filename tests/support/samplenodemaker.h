#pragma once
// Makes the sample scene's nodes with fixed fragment ids, in creation order,
// so that two writes of the scene give the same bytes.
#include <cstdint>

#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/toolbox/vector.h"

class MockupBox;
class Sprite;

// A box volume that waits for the game objects: its size, no body until they
// make it a trigger (physics type 0, NOCOLLISION), and no node collision
// mask, so that the camera's line checks pass it.
inline void ShapeWaitingVolume(CollisionBoxNode* box, const Vector& size) {
  box->SetWidth(size.x);
  box->SetHeight(size.y);
  box->SetDepth(size.z);
  box->SetPhysicsType(0);
  box->SetNodeCollisionMask(0);
}

// A script property of an entity (a node made by the maker, as a rule), by
// name; false when the entity or the property is unknown.
template <typename T>
bool SetSampleScriptProperty(Entity* node, const char* name, const T& value) {
  const int id = GetPropertyId(name);
  if (!node || id == -1) return false;
  ValueCell cells[kMaxValueCells] = {};
  CellTraits<T>::Write(cells, value);
  node->SetProperty(id, cells);
  return true;
}
// The same by the property's registered id, for properties whose id is not
// their name's hash.
template <typename T>
bool SetSampleScriptPropertyById(Entity* node, uint32_t id, const T& value) {
  if (!node || !FindPropertyType(id)) return false;
  ValueCell cells[kMaxValueCells] = {};
  CellTraits<T>::Write(cells, value);
  node->SetProperty(static_cast<int>(id), cells);
  return true;
}

class SampleNodeMaker {
public:
  // Ids from firstId on (a fragment's own nodes may count apart from the
  // scene's, so that adding to the fragment leaves the scene's ids alone).
  explicit SampleNodeMaker(uint32_t firstId = 1) : m_nextId(firstId) {}
  // A node of the type (a script type as "Script(Base)" too), named, under
  // parent, at the local position; null when the type is unknown.
  Node* Make(const char* type, const char* name, Node* parent, const Vector& position = Vector(0, 0, 0)) {
    DataType* found = ResolveDataType(type);
    if (!found || found->GetKind() != DATATYPE_ENTITY) return nullptr;
    Node* node = CastToNodeClass(static_cast<EntityType*>(found)->CreateInstance(0));
    if (!node) return nullptr;
    Number(node);
    node->SetName(name);
    node->SetParent(parent);
    if (PivotNode* pivot = CastToPivotNode(node)) pivot->GetTransform().SetLocalPosition(position, TRANSFORM_POSITION);
    return node;
  }
  // The next fixed fragment id.
  void Number(Entity* entity) { entity->SetFragmentID(m_nextId++); }

private:
  uint32_t m_nextId = 1;
};

// A character volume for Korvane (TriggerCharacter) of that size at the
// position, waiting for its body (ShapeWaitingVolume), and under it the
// collision condition (named enterName) that is true as he enters; the
// condition, null when a node cannot be made or set.
Node* AddSampleHeroEntryVolume(SampleNodeMaker& maker, const char* name, const char* enterName, Node* parent,
                               const Vector& position, const Vector& size);

// A mock-up box of that size showing the sample wall texture in metre
// tiles; null when it cannot be made or finds no sheet.
MockupBox* AddSampleMockupWall(SampleNodeMaker& maker, const char* name, Node* parent, const Vector& position,
                               const Vector& size);

// A screen fade (ScreenFadeCtrl): the whole render buffer in black on the
// white middle of the flare texture, clear and hidden until it fades; null
// when it cannot be made.
Sprite* AddSampleBlackScreen(SampleNodeMaker& maker, const char* name, Node* parent);
// A 2D sprite of the type showing one colour over its whole face (the flare
// texture's white middle).
Sprite* AddSampleFlatSprite(SampleNodeMaker& maker, const char* type, const char* name, Node* parent,
                            const Vector& colour);
