#pragma once
// Nav::CAction: what a brain decided for its entity in one frame, as action
// attributes (one slot per registered action-attribute class), made from
// the record the entity definition's "ActionClass" names. The concrete
// action applies itself to the entity's host object.
//
// Nav::CActionAttribute: one output (speed, rotation, steering ...). Its
// set flag tells whether a value was given since the last Clear; CopyFrom
// takes the other's value and raises the flag when the classes match.
#include <cstdint>

#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CEntity;

class CActionAttribute : public CObject {
public:
  CActionAttribute() : m_set(false) {}

  // Called once right after creation.
  virtual void Init() {}
  virtual void CopyFrom(const CActionAttribute& other) = 0;
  virtual const CActionAttributeClass* GetClass() const = 0;
  virtual void Clear() { m_set = false; }

  bool IsSet() const { return m_set; }
  void SetFlag(bool set) { m_set = set; }

protected:
  bool m_set;
};

class CAction : public CObject {
public:
  // Sizes the slots to the action-attribute classes registered so far.
  CAction();
  // Deletes the attributes.
  ~CAction() override;

  // For every attribute set in other, this action's attribute of that slot
  // takes the value and is marked set; the others stay as they are.
  virtual void CopyFrom(const CAction& other);
  virtual const CActionClass* GetClass() const = 0;
  // Writes the action into the entity's host object.
  virtual void Apply(CEntity* entity) = 0;
  // Clears every attribute.
  virtual void Reset();

  // As the entity's attribute lookup: by index the record's slot exactly,
  // otherwise the first attribute whose class is or derives from it.
  CActionAttribute* GetAttribute(const CActionAttributeClass* record, bool byIndex) const;
  // A new attribute from the record's factory, initialised and stored in
  // its slot; null when the slot is out of range or there is no factory.
  CActionAttribute* CreateAttribute(const CActionAttributeClass* record);
  int32_t GetAttributeCount() const { return m_attributeCount; }

private:
  CAction(const CAction&) = delete;
  CAction& operator=(const CAction&) = delete;

  int32_t m_attributeCount;
  CActionAttribute** m_attributes;
};

}  // namespace Nav
