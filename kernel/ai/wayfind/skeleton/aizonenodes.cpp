/*
 * Registers four marker node types with the script system and fixes how the zone boxes behave:
 * hidden, and for local zones kept parallel to the world axes. The seed point builds on the pivot
 * node, the other three on the mock-up box. Each s_type serves as both the cached result and the
 * sign that the type exists, so registering again returns the same type. A type is created on its
 * base, given its properties and finalized, in that order.
 */
#include "kernel/ai/wayfind/skeleton/aizonenodes.h"

#include "kernel/script/entity/entitytype.h"

EntityType* AIPathDataSeedPointNode::s_type = nullptr;
EntityType* AIPathDataExplorationAreaNode::s_type = nullptr;
EntityType* AIPathDataExclusionZoneNode::s_type = nullptr;
EntityType* AIPathDataLocalZoneNode::s_type = nullptr;

// Runs during construction, so a zone is already hidden when its creator first sees it.
AIPathDataZoneNode::AIPathDataZoneNode(EntityType* type) : MockupBox(type) {
  SetVisibleFlag(false);
  SetPhysicsType(0);
}

// Setting the orientation can call back into this method, and m_aligning ends that recursion. A
// zone turned by 30 degrees first passes the turn to the base, then is set to identity; the nested
// call lets the base see the new orientation and returns. Only the orientation is reset here.
void AIPathDataLocalZoneNode::OnTransformChanged(uint32_t flags) {
  MockupBox::OnTransformChanged(flags);
  if (m_aligning) return;
  m_aligning = true;
  GetTransform().SetWorldOrient(Quat::Identity());
  m_aligning = false;
}

namespace {

template <class Node>
Entity* ZoneFactory(int, EntityType* type) {
  // Passes on the type it was given instead of Node::s_type, so a node made for a derived type
  // keeps that type.
  return new Node(type);
}

// The type of Node on base, with its factory; properties join before
// finalize.
template <class Node>
EntityType* BeginZoneType(const char* name, EntityType* base) {
  // An existing type may already be finalized, so callers that add properties or finalize must
  // test s_type themselves before coming here.
  if (Node::s_type) return Node::s_type;
  EntityType* type = new EntityType(name, base);
  Node::s_type = type;
  type->SetFactory(ZoneFactory<Node>);
  return type;
}

template <class Node>
EntityType* RegisterBoxZoneType(const char* name) {
  // Keeps a second registration from finalizing the type again.
  if (Node::s_type) return Node::s_type;
  EntityType* type = BeginZoneType<Node>(name, RegisterMockupBoxType());
  type->Finalize();
  return type;
}

template <class Node>
void UnregisterZoneType() {
  // Deleting null does nothing, so unregistering twice is harmless; the reset lets the type be
  // registered anew.
  delete Node::s_type;
  Node::s_type = nullptr;
}

// The cast is unchecked. It holds because these thunks are attached only to the local zone type's
// properties.
AIPathDataLocalZoneNode* AsLocalZone(void* n) { return static_cast<AIPathDataLocalZoneNode*>(n); }
float GetPitchThunk(void* n) { return AsLocalZone(n)->GetLocalPitch(); }
void SetPitchThunk(void* n, float v) { AsLocalZone(n)->SetLocalPitch(v); }
float GetAccuracyThunk(void* n) { return AsLocalZone(n)->GetLocalGraphAccuracy(); }
void SetAccuracyThunk(void* n, float v) { AsLocalZone(n)->SetLocalGraphAccuracy(v); }
// The property is unsigned and the node's value signed; within the slider's range of 8 to 128 the
// casts keep the value.
uint32_t GetSectorsThunk(void* n) { return static_cast<uint32_t>(AsLocalZone(n)->GetLocalNBSectors()); }
void SetSectorsThunk(void* n, uint32_t v) { AsLocalZone(n)->SetLocalNBSectors(static_cast<int32_t>(v)); }

}  // namespace

EntityType* RegisterAIPathDataSeedPointNodeType() {
  if (AIPathDataSeedPointNode::s_type) return AIPathDataSeedPointNode::s_type;
  // Based on the pivot node, so it cannot go through RegisterBoxZoneType, which fixes the mock-up
  // box as base.
  EntityType* type = BeginZoneType<AIPathDataSeedPointNode>("AIPathDataSeedPointNode", RegisterPivotNodeType());
  type->Finalize();
  return type;
}

void UnregisterAIPathDataSeedPointNodeType() { UnregisterZoneType<AIPathDataSeedPointNode>(); }

EntityType* RegisterAIPathDataExplorationAreaNodeType() {
  return RegisterBoxZoneType<AIPathDataExplorationAreaNode>("AIPathDataExplorationAreaNode");
}

void UnregisterAIPathDataExplorationAreaNodeType() { UnregisterZoneType<AIPathDataExplorationAreaNode>(); }

EntityType* RegisterAIPathDataExclusionZoneNodeType() {
  return RegisterBoxZoneType<AIPathDataExclusionZoneNode>("AIPathDataExclusionZoneNode");
}

void UnregisterAIPathDataExclusionZoneNodeType() { UnregisterZoneType<AIPathDataExclusionZoneNode>(); }

EntityType* RegisterAIPathDataLocalZoneNodeType() {
  // Without this test a second call would get the finished type from BeginZoneType and add the
  // three properties to it again.
  if (AIPathDataLocalZoneNode::s_type) return AIPathDataLocalZoneNode::s_type;
  EntityType* type = BeginZoneType<AIPathDataLocalZoneNode>("AIPathDataLocalZoneNode", RegisterMockupBoxType());
  // The limits stand only in the property's text; the thunk hands the value on without clamping,
  // so a change of range belongs here.
  type->AddNumberProperty("localPitch", GetPitchThunk, "AIPathDataLocalZoneNode::GetLocalPitch", SetPitchThunk,
                          "AIPathDataLocalZoneNode::SetLocalPitch",
                          "category=PathData LocalZone|control=slider|min=0.1|max=3.0|delta=0.1", "float");
  type->AddNumberProperty("localGraphAccuracy", GetAccuracyThunk, "AIPathDataLocalZoneNode::GetLocalGraphAccuracy",
                          SetAccuracyThunk, "AIPathDataLocalZoneNode::SetLocalGraphAccuracy",
                          "category=PathData LocalZone|control=slider|min=0.1|max=3.0|delta=0.1", "float");
  type->AddIntegerProperty("localNBSectors", GetSectorsThunk, "AIPathDataLocalZoneNode::GetLocalNBSectors",
                           SetSectorsThunk, "AIPathDataLocalZoneNode::SetLocalNBSectors",
                           "category=PathData LocalZone|control=slider|min=8|max=128|delta=1", "int");
  // Comes last, because properties have to be in place before the type is finalized.
  type->Finalize();
  return type;
}

void UnregisterAIPathDataLocalZoneNodeType() { UnregisterZoneType<AIPathDataLocalZoneNode>(); }
