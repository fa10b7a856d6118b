#pragma once
// Nav::CEntity: the middleware's view of one moving thing of the host. This
// base holds what the kernel's entry points use: the name, the cells in the
// kernel's and the world's entity lists, the owned brain, the host's user
// value and data, the definition while Init runs, the world it is in and
// the world that was current when it was made. Concrete entity classes
// supply the record and read their definition.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CBrain;
class CData;
class CWorld;

class CEntity : public CObject {
public:
  // Copies the name; "none" without one.
  CEntity(const char* name, void* userData);
  // Deletes the brain.
  ~CEntity() override;

  virtual bool Init(CData* definition) = 0;
  virtual const CEntityClass* GetClass() const = 0;

  // Null only when the name could not be copied.
  const char* GetName() const { return m_name; }
  CBrain* GetBrain() const { return m_brain; }
  // Takes ownership (an old brain is not deleted).
  void SetBrain(CBrain* brain) { m_brain = brain; }
  int32_t GetUserValue() const { return m_userValue; }
  void SetUserValue(int32_t value) { m_userValue = value; }
  void* GetUserData() const { return m_userData; }
  CData* GetDefinition() const { return m_definition; }
  void SetDefinition(CData* definition) { m_definition = definition; }
  CWorld* GetWorld() const { return m_world; }
  void SetWorld(CWorld* world) { m_world = world; }
  CWorld* GetOwnerWorld() const { return m_ownerWorld; }
  void SetOwnerWorld(CWorld* world) { m_ownerWorld = world; }
  bool IsInWorld() const { return m_world != nullptr || !m_worldCell.IsEnd(); }

  CVarList<CEntity*>::CIterator GetKernelCell() const { return m_kernelCell; }
  void SetKernelCell(CVarList<CEntity*>::CIterator cell) { m_kernelCell = cell; }
  CVarList<CEntity*>::CIterator GetWorldCell() const { return m_worldCell; }
  void SetWorldCell(CVarList<CEntity*>::CIterator cell) { m_worldCell = cell; }

private:
  CEntity(const CEntity&) = delete;
  CEntity& operator=(const CEntity&) = delete;

  char* m_name;
  CVarList<CEntity*>::CIterator m_kernelCell;
  CVarList<CEntity*>::CIterator m_worldCell;
  CBrain* m_brain;
  int32_t m_userValue;
  void* m_userData;
  CData* m_definition;
  CWorld* m_world;
  CWorld* m_ownerWorld;
};

}  // namespace Nav
