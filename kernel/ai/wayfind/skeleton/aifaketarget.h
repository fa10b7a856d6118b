#pragma once
// AIFakeTarget: a positioned node that stands in for an AI character (its
// owner, an AIBrainNode) in other characters' perception: seeing the fake
// target counts as seeing the owner. Its middleware entity comes from the
// world definition's "AIFakeTarget" entity type, made when the AI world
// node activates; the owner adds and removes it with its own.
//
// A fake target sits in exactly one owner's list: a new owner takes it
// from the previous one.
#include <cstdint>

#include "kernel/scenegraph/pivotnode.h"
#include "kernel/script/entity/entityref.h"

class AIBrainNode;

namespace Nav {
class CEntity;
}

class AIFakeTarget : public PivotNode {
public:
  explicit AIFakeTarget(EntityType* type);
  ~AIFakeTarget() override;

  int32_t GetSize() const override { return static_cast<int32_t>(sizeof(AIFakeTarget)); }

  // The owner node, or null.
  Entity* GetOwnerAIEntityRef() const { return m_owner.Get(); }
  // Null clears the owner; a brain node becomes the owner (appended to its
  // list); anything else shows the error box and keeps the owner.
  void SetOwnerAIEntityRef(Entity* entity);

  // Called by the world node's activation.
  void CreateAIEntity();
  // The entity; without one, the one-time note that fake targets made
  // during play wait for the next stop.
  Nav::CEntity* GetAIEntity();
  // The entity without the note. An entity its world destroyed is
  // forgotten here.
  Nav::CEntity* GetAIEntityIfAny();

  // The type test (walks the base chain); null otherwise.
  static AIFakeTarget* Cast(Entity* entity);
  // Whether the note has been shown (a run shows it once).
  static bool WasNoteShown();
  static void ResetNote();

  static EntityType* s_type;

private:
  AIBrainNode* GetOwnerNode() const;

  EntityRef m_owner;
  Nav::CEntity* m_aiEntity;
};

EntityType* RegisterAIFakeTargetType();
void UnregisterAIFakeTargetType();
