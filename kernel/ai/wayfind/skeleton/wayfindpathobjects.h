#pragma once
// The middleware path objects of the engine. A static one (a door, a gap, a
// ladder) belongs to the path data: the level's script of its
// AIStaticPathObjectNode prices its edges and drives its crossings. A
// dynamic one (a crate, a vehicle) follows the collision node of its
// AIDynamicPathObjectNode, blocks its graph edges and links itself into
// the navigation mesh cells under its box again whenever it has moved by
// a unit.
//
// The path-object manager makes both from entity definitions, before any
// node exists: a static object finds its node when it is activated with
// its id (Bind), a dynamic one is handed its node when the node takes it.
#include <cstdint>

#include "kernel/ai/wayfind/hierarchical/hierarchicalpathobject.h"

class AIDynamicPathObjectNode;
class AIStaticPathObjectNode;
class CollisionNode;

namespace Nav {
class CEntityHeight;
class CEntityLength;
class CEntityWidth;
}  // namespace Nav

class WayfindStaticPathObject : public Nav::CHierarchicalStaticPathObject {
public:
  WayfindStaticPathObject(const char* name, void* userData);
  // Clears the node's record of the object.
  ~WayfindStaticPathObject() override;
  static Nav::CEntity* Create(const char* name, void* userData);

  const Nav::CEntityClass* GetClass() const override;
  // The pathObject collision node's world position (x negated), or the
  // origin; speed 0.
  bool UpdateState() override;

  // The node's "GetEdgeCost" answer; false without node or handler.
  bool GetCost(Nav::CEntity* entity, const Nav::CVector& from, const Nav::CVector& to, Nav::IConstraint* constraint,
               float* cost) override;
  using Nav::CHierarchicalStaticPathObject::GetCost;
  // canBypass and canLeave; false without node.
  bool IsPassageAllowed(Nav::CEntity* entity, int32_t previousNodeId, int32_t nodeId) override;
  bool IsReplanAllowed(Nav::CEntity* entity, int32_t previousNodeId, int32_t nodeId) override;
  // The crossing: the node's "TraversePathObject" decides whether the path
  // finder moves the entity on (to the destination it gives) or the script
  // does (the entity stops); true while the script drives.
  bool MoveEntity(Nav::CEntity* entity, const Nav::CPointWrapper& target, Nav::CAction& action, bool* done,
                  Nav::CPointWrapper& output, int32_t previousNodeId, int32_t nodeId) override;
  // Activation gives the object its id: it binds then.
  void OnActivated() override;

  // Finds the node of the object's id through the AI world node of the
  // object's world (or the last one listed); the node records the object
  // and blocks or unblocks it.
  void Bind();
  // The object and the node record each other; the node blocks or
  // unblocks the object.
  void BindToNode(AIStaticPathObjectNode* node);
  // Called by the node when it goes.
  void ForgetNode() { m_node = nullptr; }
  AIStaticPathObjectNode* GetNode() const { return m_node; }

private:
  AIStaticPathObjectNode* m_node;
};

class WayfindDynamicPathObject : public Nav::CHierarchicalDynamicPathObject {
public:
  // The distance the centre moves before the object links again.
  static constexpr float kRelinkDistance = 1.0f;

  WayfindDynamicPathObject(const char* name, void* userData);
  ~WayfindDynamicPathObject() override;
  static Nav::CEntity* Create(const char* name, void* userData);

  const Nav::CEntityClass* GetClass() const override;
  // The base initialisation, then the width, length and height attributes
  // (made when missing) at 0; false when one cannot be had.
  bool Init(Nav::CData* definition) override;
  // Follows the node's collision node; false without one.
  bool UpdateState() override;
  // Joining a world asks for a new link.
  void OnAddedToWorld() override;

  void SetNode(AIDynamicPathObjectNode* node) { m_node = node; }
  AIDynamicPathObjectNode* GetNode() const { return m_node; }
  const Nav::CVector& GetLinkedCentre() const { return m_linkedCentre; }
  const Nav::CVector& GetCentre() const { return m_centre; }
  bool NeedsRelink() const { return m_relink; }
  Nav::CEntityWidth* GetWidth() const { return m_width; }
  Nav::CEntityLength* GetLength() const { return m_length; }
  Nav::CEntityHeight* GetHeight() const { return m_height; }

private:
  // The mesh cells under the box around the centre.
  void Relink();

  AIDynamicPathObjectNode* m_node;
  Nav::CVector m_linkedCentre;
  Nav::CVector m_centre;
  Nav::CEntityWidth* m_width;
  Nav::CEntityLength* m_length;
  Nav::CEntityHeight* m_height;
  bool m_relink;
};

// The factories of the two path-object entity records.
void InstallPathObjectFactories();
