#pragma once
// Services: the companions of a brain (Nav::CBrainService, such as the path
// finders) and of a world (Nav::CWorldService: graph managers, perception,
// scripts, path ways, sounds ...). Both are built through their class
// records and configured from a data node whose "Class" child named them.
#include "kernel/ai/wayfind/kernel/classfamilies.h"
#include "kernel/ai/wayfind/kernel/object.h"

namespace Nav {

class CBrain;
class CData;

class CBaseService : public CObject {};

class CBrainService : public CBaseService {
public:
  explicit CBrainService(CBrain* brain) : m_brain(brain) {}

  // ReadParam on every child but Class; false at the first refusal.
  virtual bool Init(CData* node);
  // '_' keys only.
  virtual bool ReadParam(CData* child);
  virtual void Reset() {}
  virtual const CBrainServiceClass* GetClass() const = 0;
  virtual void Update() {}
  virtual void OnRemovedFromWorld() {}
  virtual void OnAddedToWorld() {}

  CBrain* GetBrain() const { return m_brain; }

private:
  CBrain* m_brain;
};

class CWorldService : public CBaseService {
public:
  // False for a null node; else ReadParam on every child but Class, false
  // at the first refusal.
  virtual bool Init(CData* node);
  // '_' keys only.
  virtual bool ReadParam(CData* child);
  // The world's reset.
  virtual void Reset() {}
  // Once per world update, before the brains.
  virtual void Update() {}
  virtual const CWorldServiceClass* GetClass() const = 0;
};

}  // namespace Nav
