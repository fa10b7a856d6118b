#pragma once
// Nav::CEntity: the middleware's view of one moving thing of the host (a
// character, a pivot, a path object): its name, the state its concrete
// class copies from the host every frame (position, angles, front
// direction, speed), its brain, its attributes (one slot per registered
// entity-attribute class, the record's index choosing the slot), its
// perception profile and the teams it belongs to.
//
// The entity's index, used by every per-entity table of the middleware, is
// the position of its cell in its world's entity list; -1 outside a world.
//
// Nav::CEntityAttribute is the base of the entity attributes; the concrete
// ones (perception) add their value.
#include <cstdint>

#include "kernel/ai/wayfind/containers/varlist.h"
#include "kernel/ai/wayfind/kernel/angles.h"
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"
#include "kernel/ai/wayfind/kernel/points.h"

namespace Nav {

class CBrain;
class CData;
class CEntityProfile;
class CTeam;
class CWorld;

class CEntityAttribute : public CObject {
public:
  // Copies the other's value when the other is of the same class.
  virtual void CopyFrom(const CEntityAttribute& other) = 0;
  virtual const CEntityAttributeClass* GetClass() const = 0;
  // Called once right after creation.
  virtual void Reset() {}
};

class CEntity : public CObject {
public:
  static const uint32_t kFirstTeamCapacity = 4;

  // Copies the name ("none" without one), sizes the attribute slots to the
  // entity-attribute classes registered so far and makes the team list.
  CEntity(const char* name, void* userData);
  // Leaves every team, then deletes the brain, the team list, the name and
  // the attributes.
  ~CEntity() override;

  // ReadParam on every child but Class, ActionClass and Brain; false at the
  // first refusal.
  virtual bool Init(CData* definition);
  // Null or '_' keys: true; Profile: true, joining the profile of that name
  // of the current world's entity-info manager when there is one; anything
  // else false.
  virtual bool ReadParam(CData* child);
  virtual void Reset();
  virtual const CEntityClass* GetClass() const = 0;
  // Copies the host object's state in; the world ignores the answer.
  virtual bool UpdateState() = 0;
  virtual void OnRemovedFromWorld();
  virtual void OnAddedToWorld();

  int32_t GetIndex() const;

  // by index: the slot of the record's registry index exactly; otherwise
  // the first attribute whose class is the record or derives from it.
  CEntityAttribute* GetAttribute(const CEntityAttributeClass* record, bool byIndex) const;
  // A new attribute from the record's factory, reset and stored in its
  // slot (one already there is replaced, not deleted); null when the slot
  // is out of range or the record has no factory.
  CEntityAttribute* CreateAttribute(const CEntityAttributeClass* record);
  int32_t GetAttributeCount() const { return m_attributeCount; }

  // Kept by CTeam::AddEntity and RemoveEntity. AddTeam grows the list
  // (twice the capacity, same order) when full; false when it cannot.
  bool AddTeam(CTeam* team);
  void RemoveTeam(CTeam* team);
  const CVarList<CTeam*>* GetTeams() const { return m_teams; }

  // Null only when the name could not be copied.
  const char* GetName() const { return m_name; }
  CBrain* GetBrain() const { return m_brain; }
  // Takes ownership (an old brain is not deleted).
  void SetBrain(CBrain* brain) { m_brain = brain; }
  int32_t GetUserValue() const { return m_userValue; }
  void SetUserValue(int32_t value) { m_userValue = value; }
  void* GetUserData() const { return m_userData; }
  void SetUserData(void* data) { m_userData = data; }
  CData* GetDefinition() const { return m_definition; }
  void SetDefinition(CData* definition) { m_definition = definition; }
  CWorld* GetWorld() const { return m_world; }
  void SetWorld(CWorld* world) { m_world = world; }
  CWorld* GetOwnerWorld() const { return m_ownerWorld; }
  void SetOwnerWorld(CWorld* world) { m_ownerWorld = world; }
  bool IsInWorld() const { return m_world != nullptr || !m_worldCell.IsEnd(); }
  CEntityProfile* GetProfile() const { return m_profile; }
  // The entity's cell in its profile's list; the end when not registered.
  CVarList<CEntity*>::CIterator GetProfileCell() const { return m_profileCell; }
  // Kept by the profile's AddEntity and RemoveEntity.
  void SetProfileMembership(CEntityProfile* profile, CVarList<CEntity*>::CIterator cell) {
    m_profile = profile;
    m_profileCell = cell;
  }
  // The same profile already joined: true. Outside a world: the profile is
  // kept (null allowed) for the next joining; true. In a world: a profile
  // is joined (false when it is full); null leaves the current one.
  bool SetProfile(CEntityProfile* profile);

  CVarList<CEntity*>::CIterator GetKernelCell() const { return m_kernelCell; }
  void SetKernelCell(CVarList<CEntity*>::CIterator cell) { m_kernelCell = cell; }
  CVarList<CEntity*>::CIterator GetWorldCell() const { return m_worldCell; }
  void SetWorldCell(CVarList<CEntity*>::CIterator cell) { m_worldCell = cell; }

  const CVector& GetPosition() const { return m_position; }
  const CAngles& GetAngles() const { return m_angles; }
  const CVector& GetFront() const { return m_front; }
  float GetSpeed() const { return m_speed; }

protected:
  CVector m_position;
  CAngles m_angles;
  CVector m_front;
  float m_speed;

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
  CVarList<CTeam*>* m_teams;
  CWorld* m_ownerWorld;
  int32_t m_attributeCount;
  CEntityAttribute** m_attributes;
  CEntityProfile* m_profile;
  CVarList<CEntity*>::CIterator m_profileCell;
};

}  // namespace Nav
