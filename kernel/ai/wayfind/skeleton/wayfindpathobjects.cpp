/*
 * Lets scripted level nodes and moving scene bodies act as obstacles and crossings in the
 * middleware's path finding. A static object finds its node through the AI world node on
 * activation, then passes cost and crossing questions to the node's script as arrays of value
 * cells. A dynamic object polls its collision body on each state update, copies position and size,
 * and renews its mesh links when needed. Object and node hold raw pointers to each other, so
 * whichever goes first must clear the other's. Points change frame by negating x whenever they
 * pass between script or scene and middleware.
 */
#include "kernel/ai/wayfind/skeleton/wayfindpathobjects.h"

#include "kernel/ai/wayfind/entities/action.h"
#include "kernel/ai/wayfind/kernel/classrecords.h"
#include "kernel/ai/wayfind/kernel/wayfind.h"
#include "kernel/ai/wayfind/perception/actionattributes.h"
#include "kernel/ai/wayfind/perception/entityattributes.h"
#include "kernel/ai/wayfind/skeleton/aipathobjectnodes.h"
#include "kernel/ai/wayfind/skeleton/aiworldnode.h"
#include "kernel/ai/wayfind/skeleton/wayfindentities.h"
#include "kernel/ai/wayfind/skeleton/wayfindnpc.h"
#include "kernel/ai/wayfind/skeleton/wayfindskel.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/interface/structtype.h"
#include "libs/toolbox/logsink.h"

using WayfindSkel::ToEnginePoint;
using WayfindSkel::ToMiddlewarePoint;

namespace {

// The AI brain node of a middleware entity, the first argument of the
// node script's messages; null for an entity that is not an AI character.
Entity* BrainNodeOf(Nav::CEntity* entity) {
  const Nav::CEntityClass* record = entity ? entity->GetClass() : nullptr;
  // The static_cast below checks nothing at run time, so this class test has to come first. A null
  // entity ends here too, because its record is null.
  if (!record || !record->IsA(&Nav::g_WayfindNPCEntityRecord)) return nullptr;
  return static_cast<WayfindNPCEntity*>(entity)->GetBrainNode();
}

// What the node's "TraversePathObject" handler answered.
struct TraverseAnswer {
  bool done = false;
  bool usePathFinder = true;
  // Held in the engine frame, as the script sees it; MoveEntity converts it back before the path
  // finder gets it.
  Vector destination = Vector(0.0f, 0.0f, 0.0f);
};

// FindField gives a negative index for an unknown name, which becomes null here, so callers must
// test the pointer before reading the cell.
const ValueCell* FieldOf(const StructType* type, const ValueCell* value, const char* name) {
  const int field = type->FindField(name);
  return field >= 0 ? type->GetFieldCells(value, field) : nullptr;
}

// Sends the crossing to the node's script and reads the reply out of the info struct, which the
// handler fills in place. The default answer survives when the info type is not registered or no
// handler takes the message.
TraverseAnswer AskTraverse(AIStaticPathObjectNode* node, Nav::CEntity* entity, const Nav::CVector& point) {
  // Without an answer the path finder carries on to the crossing's own
  // target.
  TraverseAnswer answer;
  // A middleware target with x = 5 is stored as x = -5; if the script leaves it alone, MoveEntity
  // negates it again and the path finder gets 5 back.
  answer.destination = ToEnginePoint(point);
  StructType* info = AIStaticPathObjectNode::s_pathObjectInfoType;
  if (!info) return answer;
  // entity, vector, AIPathObjectInfo
  ValueCell cells[5] = {};
  // The entity takes cell 0, the vector cells 1 to 3, and the info struct starts at cell 4. The
  // handler relies on this order.
  SetCellPointer(cells, BrainNodeOf(entity));
  SetCellVector(cells + 1, ToEnginePoint(point));
  info->InitValue(cells + 4);
  if (node->SendScriptMessage(AIStaticPathObjectNode::s_traversePathObjectId, cells)) {
    const ValueCell* done = FieldOf(info, cells + 4, "doneusingpathobject");
    const ValueCell* use = FieldOf(info, cells + 4, "usepathfinder");
    const ValueCell* destination = FieldOf(info, cells + 4, "newdestination");
    // Once a handler has answered, a flag whose field is missing counts as false, replacing the
    // default; a missing destination field keeps the crossing's own target.
    answer.done = done && GetCellTruth(done);
    answer.usePathFinder = use && GetCellTruth(use);
    if (destination) answer.destination = GetCellVector(destination);
  }
  // Pairs with InitValue and runs whether or not a handler answered. The fields must be copied
  // into the answer before this, since they point into the struct.
  info->DestroyValue(cells + 4);
  return answer;
}

}  // namespace

// ---- static path objects

WayfindStaticPathObject::WayfindStaticPathObject(const char* name, void* userData)
    : Nav::CHierarchicalStaticPathObject(name, userData), m_node(nullptr) {}

WayfindStaticPathObject::~WayfindStaticPathObject() {
  // The node keeps a raw pointer to this object, which would dangle after the delete if it were
  // not told.
  if (m_node) m_node->ForgetObject();
}

Nav::CEntity* WayfindStaticPathObject::Create(const char* name, void* userData) {
  return new WayfindStaticPathObject(name, userData);
}

const Nav::CEntityClass* WayfindStaticPathObject::GetClass() const { return &Nav::g_WayfindStaticPathObjectRecord; }

bool WayfindStaticPathObject::UpdateState() {
  CollisionNode* body = m_node ? m_node->GetCollisionNode() : nullptr;
  m_position = body ? ToMiddlewarePoint(body->GetWorldPos()) : Nav::CVector(0.0f, 0.0f, 0.0f);
  m_speed = 0.0f;
  return true;
}

bool WayfindStaticPathObject::GetCost(Nav::CEntity* entity, const Nav::CVector& from, const Nav::CVector& to,
                                      Nav::IConstraint*, float* cost) {
  if (!m_node) return false;
  // number result, entity, vector, vector
  ValueCell cells[8] = {};
  // Cell 0 is the result, cell 1 the entity, cells 2 to 4 the start and cells 5 to 7 the end. The
  // result is preset to -1, so a handler that runs without writing it yields -1.
  SetCellFloat(cells, -1.0f);
  SetCellPointer(cells + 1, BrainNodeOf(entity));
  SetCellVector(cells + 2, ToEnginePoint(from));
  SetCellVector(cells + 5, ToEnginePoint(to));
  if (!m_node->SendScriptMessage(AIStaticPathObjectNode::s_getEdgeCostId, cells)) return false;
  if (cost) *cost = GetCellFloat(cells);
  return true;
}

bool WayfindStaticPathObject::IsPassageAllowed(Nav::CEntity*, int32_t, int32_t) {
  // Entity and edge ids are ignored: the node's flag gives the same answer for every traveller.
  return m_node && m_node->GetCanBypass();
}

bool WayfindStaticPathObject::IsReplanAllowed(Nav::CEntity*, int32_t, int32_t) {
  return m_node && m_node->GetCanLeave();
}

bool WayfindStaticPathObject::MoveEntity(Nav::CEntity* entity, const Nav::CPointWrapper& target,
                                         Nav::CAction& action, bool* done, Nav::CPointWrapper& output, int32_t,
                                         int32_t) {
  if (!m_node) {
    *done = true;
    // With no node there is no script to wait for, so the crossing is reported finished at once;
    // the output point is left untouched.
    return true;
  }
  const TraverseAnswer answer = AskTraverse(m_node, entity, target.GetPoint());
  if (answer.usePathFinder) {
    const Nav::CVector destination = ToMiddlewarePoint(answer.destination);
    output = Nav::CPointWrapper(destination);
    const Nav::CVector at = entity ? entity->GetPosition() : Nav::CVector(0.0f, 0.0f, 0.0f);
    *done = Nav::PointSquaredDistance(at, destination) < 1.0f;
    return false;
  }
  auto* speed = static_cast<Nav::CActionSpeed*>(action.GetAttribute(&Nav::g_CActionSpeedRecord, true));
  if (speed) speed->SetValue(0.0f);
  // Speed is zeroed and the output is the object's own position, so the path finder does not push
  // the entity while the script moves it. The crossing lasts until the script reports done.
  output = Nav::CPointWrapper(GetPosition());
  *done = answer.done;
  return true;
}

void WayfindStaticPathObject::OnActivated() { Bind(); }

void WayfindStaticPathObject::Bind() {
  EntityRegistry* registry = EntityRegistry::GetInstance();
  if (!registry || !AIWorldNode::s_type) return;
  vec<Entity*> nodes;
  registry->CollectEntitiesOfNativeType(AIWorldNode::s_type, nodes);
  if (nodes.Count() == 0) return;
  AIWorldNode* chosen = nullptr;
  for (int i = 0; i < nodes.Count() && !chosen; ++i) {
    AIWorldNode* node = CastToAIWorldNode(nodes[i]);
    // The null test matters: without it, an object and a world node that both have no world would
    // compare equal and match.
    if (node && node->GetWorld() && node->GetWorld() == GetWorld()) chosen = node;
  }
  if (!chosen) chosen = CastToAIWorldNode(nodes[nodes.Count() - 1]);
  AIStaticPathObjectNode* node = chosen ? CastToAIStaticPathObjectNode(chosen->GetStaticPathObject(GetId())) : nullptr;
  if (!node) {
    // Reached when the chosen world node has no entry for this id or the entry is of another type.
    // The object stays without a node, so cost queries fail and passage is refused.
    FormLogLine("Could not match a Wayfind static path object (id %d) to its corresponding StaticPathObjectNode "
                "entity, please generate new PathData",
                GetId());
    return;
  }
  BindToNode(node);
}

void WayfindStaticPathObject::BindToNode(AIStaticPathObjectNode* node) {
  // The former node must drop its pointer first, or two nodes would claim this object. Binding the
  // same node again skips that step but still calls BindObject.
  if (m_node && m_node != node) m_node->ForgetObject();
  m_node = node;
  if (node) node->BindObject(this);
}

// ---- dynamic path objects

WayfindDynamicPathObject::WayfindDynamicPathObject(const char* name, void* userData)
    : Nav::CHierarchicalDynamicPathObject(name, userData),
      m_node(nullptr),
      m_linkedCentre(0.0f, 0.0f, 0.0f),
      m_centre(0.0f, 0.0f, 0.0f),
      m_width(nullptr),
      m_length(nullptr),
      m_height(nullptr),
      m_relink(true) {}

WayfindDynamicPathObject::~WayfindDynamicPathObject() {
  if (m_node) m_node->ForgetObject();
}

Nav::CEntity* WayfindDynamicPathObject::Create(const char* name, void* userData) {
  return new WayfindDynamicPathObject(name, userData);
}

const Nav::CEntityClass* WayfindDynamicPathObject::GetClass() const { return &Nav::g_WayfindDynamicPathObjectRecord; }

namespace {

// Attribute must be the class that the record describes, because the cast is unchecked. An
// existing attribute is reused and a missing one created; null comes back only if both attempts
// fail.
template <class Attribute>
Attribute* FetchMeasure(Nav::CEntity* entity, Nav::CEntityAttributeClass* record) {
  Nav::CEntityAttribute* attribute = entity->GetAttribute(record, true);
  if (!attribute) attribute = entity->CreateAttribute(record);
  auto* measure = static_cast<Attribute*>(attribute);
  if (measure) measure->SetValue(0.0f);
  return measure;
}

}  // namespace

bool WayfindDynamicPathObject::Init(Nav::CData* definition) {
  if (!Nav::CHierarchicalDynamicPathObject::Init(definition)) return false;
  m_width = FetchMeasure<Nav::CEntityWidth>(this, &Nav::g_CEntityWidthRecord);
  m_length = FetchMeasure<Nav::CEntityLength>(this, &Nav::g_CEntityLengthRecord);
  m_height = FetchMeasure<Nav::CEntityHeight>(this, &Nav::g_CEntityHeightRecord);
  return m_width && m_length && m_height;
}

void WayfindDynamicPathObject::OnAddedToWorld() {
  Nav::CHierarchicalDynamicPathObject::OnAddedToWorld();
  // An object that has not moved would otherwise pass the distance test in UpdateState and never
  // link into the mesh of the new world.
  m_relink = true;
}

bool WayfindDynamicPathObject::UpdateState() {
  CollisionNode* body = m_node ? m_node->GetCollisionNode() : nullptr;
  if (!body) return false;
  // A pending transform means the world position and bounds are out of date, so it is resolved
  // before either is read. Deferral is switched off just for this update and put back only if it
  // was on.
  if (body->GetNodeFlags() & Node::NODEFLAG_TRANSFORM_PENDING) {
    EntityRegistry* registry = EntityRegistry::GetInstance();
    const bool deferred = registry && registry->GetDeferUpdates();
    if (deferred) registry->SetDeferUpdates(false);
    body->UpdateWorldTransform();
    if (deferred) registry->SetDeferUpdates(true);
  }
  m_centre = ToMiddlewarePoint(body->GetWorldPos());
  Nav::CEntity::m_position = m_centre;
  // The front is fixed along +z whatever the body's rotation. The sizes below come from the
  // world-aligned bounds, so they already reflect how the body is turned.
  m_front = Nav::CVector(0.0f, 0.0f, 1.0f);
  Nav::DirectionToAngles(m_front, m_angles);
  m_speed = 0.0f;
  const AABB& box = body->GetWorldBounds();
  const Vector extent = box.max.GetVector() - box.min.GetVector();
  if (m_width) m_width->SetValue(extent.x);
  if (m_height) m_height->SetValue(extent.y);
  if (m_length) m_length->SetValue(extent.z);
  Close();
  // Measured from the centre of the last link, not the last update, so slow drift adds up: at 0.3
  // units per update the fourth one, at 1.2, triggers a relink.
  const bool moved =
      Nav::PointSquaredDistance(m_centre, m_linkedCentre) >= kRelinkDistance * kRelinkDistance;
  // While the mesh link is invalid nothing is linked and m_relink stays set, so the request is
  // served on a later update.
  if (IsMeshLinkValid() && (moved || m_relink)) Relink();
  return true;
}

void WayfindDynamicPathObject::Relink() {
  m_relink = false;
  // Old links go first; otherwise cells the object has left would stay linked to it.
  UnlinkFromMesh();
  const float w = m_width ? m_width->GetValue() * 0.5f : 0.0f;
  const float h = m_height ? m_height->GetValue() * 0.5f : 0.0f;
  const float l = m_length ? m_length->GetValue() * 0.5f : 0.0f;
  // Half sizes on each side of the centre: width 4 at x = 10 spans 8 to 12. A missing measure
  // counts as 0 and flattens the box on that axis.
  const Nav::CVector low(m_centre.x - w, m_centre.y - h, m_centre.z - l);
  const Nav::CVector high(m_centre.x + w, m_centre.y + h, m_centre.z + l);
  Nav::CMeshCell cells[Nav::CMeshCellLink::kMaxCells];
  // The array bounds the result, so at most kMaxCells cells are linked however large the box is.
  const uint32_t count = Nav::QueryMeshCellsInBox(GetMeshLink(), low, high, cells, Nav::CMeshCellLink::kMaxCells);
  for (uint32_t i = 0; i < count; ++i) LinkToMeshCell(cells[i]);
  // Recorded even when no cell was found, so the next attempt waits for another unit of movement
  // or a fresh m_relink.
  m_linkedCentre = m_centre;
}

// Both records get the same parent, so a class test against that parent accepts either kind;
// telling static from dynamic needs the object's own record.
void InstallPathObjectFactories() {
  // Registering a name again keeps its slot: the records keep their index.
  Nav::g_WayfindStaticPathObjectRecord.Register("WayfindStaticPathObject", WayfindStaticPathObject::Create,
                                                &Nav::g_CHierarchicalPathObjectRecord);
  Nav::g_WayfindDynamicPathObjectRecord.Register("WayfindDynamicPathObject", WayfindDynamicPathObject::Create,
                                                 &Nav::g_CHierarchicalPathObjectRecord);
}
