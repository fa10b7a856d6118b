#pragma once
// Nav::CTeam: a group of at most a fixed number of entities. An entity
// keeps the list of its teams, so membership is kept from both sides by
// AddEntity and RemoveEntity. The team's index is the position of its cell
// in its world's team list, which the host fills; -1 otherwise.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CData;
class CEntity;
class CWorld;

class CTeam : public CObject {
public:
  // The world is the current one.
  CTeam(uint32_t maxMembers, const char* name);
  // Every member leaves; then the name and the member list go.
  ~CTeam() override;

  // The record "CTeam"'s factory; null without memory.
  static CTeam* Create(uint32_t maxMembers, const char* name);

  virtual const CTeamClass* GetClass() const;
  // False when the team is full (or the entity's team list cannot grow).
  virtual bool AddEntity(CEntity* entity);
  virtual void RemoveEntity(CEntity* entity);
  virtual void SetUserValue(int32_t value) { m_userValue = value; }
  // ReadParam on every child but Class; true for a null node.
  virtual bool Init(CData* node);
  // '_' keys only.
  virtual bool ReadParam(CData* child);

  int32_t GetIndex() const;
  const char* GetName() const { return m_name; }
  const CVarList<CEntity*>* GetMembers() const { return m_members; }
  int32_t GetUserValue() const { return m_userValue; }
  CWorld* GetWorld() const { return m_world; }
  CVarList<CTeam*>::CIterator GetWorldCell() const { return m_worldCell; }
  void SetWorldCell(CVarList<CTeam*>::CIterator cell) { m_worldCell = cell; }

private:
  CTeam(const CTeam&) = delete;
  CTeam& operator=(const CTeam&) = delete;

  char* m_name;
  CVarList<CEntity*>* m_members;
  CVarList<CTeam*>::CIterator m_worldCell;
  int32_t m_userValue;
  CWorld* m_world;
};

}  // namespace Nav
