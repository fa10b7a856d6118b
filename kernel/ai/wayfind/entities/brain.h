#pragma once
// Nav::CBrain: an entity's decision maker, made by its class's factory with
// the entity and the record of the action class it acts through, then
// initialised with the definition's "Brain" node. Owned by its entity.
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CData;
class CEntity;

class CBrain : public CObject {
public:
  CBrain(CEntity* entity, CActionClass* actionClass) : m_entity(entity), m_actionClass(actionClass) {}

  virtual const CBrainClass* GetClass() const = 0;
  virtual bool Init(CData* brainNode) = 0;

  CEntity* GetEntity() const { return m_entity; }
  CActionClass* GetActionClass() const { return m_actionClass; }

private:
  CEntity* m_entity;
  CActionClass* m_actionClass;
};

}  // namespace Nav
