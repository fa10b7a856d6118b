/*
 * Holds the physics parts of one model: rigid actors, cloth-scene actors, cloths and the joints
 * between actors, owned here and deleted with the body. A body whose owner is a model acts as a
 * template: its parts come from the model's pivots or a derived stream, XML adds tweaks, and
 * CloneInto copies them into a body that AttachToNode then places on a scene node. Part settings
 * travel as one flat buffer, written by GatherSettings and read back in the same order by
 * ApplySettings. Rigid actors go in before cloth actors and joints, which refer to them.
 */
#include "kernel/collision/physx/physx_articulatedbody.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kernel/collision/physx/physx_cloth.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_physicssystem.h"
#include "kernel/collision/physx/physx_rigidbody.h"
#include "kernel/collision/physx/physx_services.h"
#include "kernel/collision/physx/physx_shapesources.h"
#include "kernel/script/entity/entityregistry.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/entity/entityxml.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/clothmeshdata.h"
#include "libs/adapter/streambuffer.h"
#include "libs/toolbox/logsink.h"
#include "libs/xml/xmldocument.h"

namespace Physics {

// While this is null, CastToArticulatedBody returns null for any entity.
EntityType* ArticulatedBody::s_type = nullptr;
// Shared by all bodies and advanced once per CloneInto. Wrapping at 2^32 does not break the
// sequence of groups, because 2^32 is a multiple of the 32 groups.
uint32_t ArticulatedBody::s_cloneCounter = 0;

namespace {

const char kBodyWarning[] = "ArticulatedBody";
// Two forms of one hint: this one starts a sentence of its own, the lower-case one follows a comma
// inside a warning.
const char kResaveHint[] =
    "Please update the saved physics setup for this model by manually re-saving it (using the Assets or Physics tab)";
const char kResaveHintLower[] =
    "please update the saved physics setup for this model by manually re-saving it (using the Assets or Physics tab)";
// Counts above this in a derived stream are damage, whatever the bytes left.
const uint32_t kBodyMaxStreamCount = 1u << 20;

// Ignores case and treats null as the empty name, so an unnamed part matches a search for null or
// "".
bool BodyNameEquals(const char* a, const char* b) { return strcasecmp(a ? a : "", b ? b : "") == 0; }

// Reads the name a part was saved under without loading the part. Null means that the Properties
// child or its name attribute is absent, which FindXmlPart reports separately from a name that
// matches nothing.
const char* ElementName(const XmlElement* element) {
  const XmlElement* properties = element->FindChild("Properties");
  return properties ? properties->GetAttributeValue("name:string") : nullptr;
}

// A count whose entries (each of entryBytes) fit in what the stream has
// left; a stream that does not know its size is held to the cap alone.
bool BodyCountFits(StreamBuffer& stream, uint32_t count, int64_t entryBytes) {
  // Counts arrive as int32 and are cast to unsigned, so a stored -1 becomes 4294967295 and fails
  // the cap. The cap also keeps later casts to int, and the doubled joint count (at most 2097152),
  // in range.
  if (stream.HasError() || count > kBodyMaxStreamCount) return false;
  const int64_t left = stream.GetBytesLeft();
  // The product is taken in 64 bits so it cannot overflow. With 100 bytes left and 8-byte entries,
  // 12 entries (96 bytes) pass and 13 (104 bytes) fail.
  return left < 0 || static_cast<int64_t>(count) * entryBytes <= left;
}

// A cloth of the derived stream: pivot, mesh and attachment list.
struct DerivedClothRecord {
  uint16_t pivot = 0;
  uint16_t mesh = 0;
  vec<Cloth::FixPoint> attachments;
};

// The derived-stream form of a body, read in full and checked before any
// part is made.
struct DerivedBodyRecord {
  // Opaque words for ApplySettings; they are not checked against the parts when the record is
  // read.
  vec<uint32_t> settings;
  // One pivot per rigid actor, in actor order. The joint indices point into this order, not at
  // pivots.
  vec<uint16_t> actorPivots;
  vec<uint16_t> clothActorPivots;
  vec<DerivedClothRecord> cloths;
  vec<int32_t> jointIndices;  // parent, child per joint
};

// Every cloth names a cloth mesh of the model, and its attachments
// vertices of that mesh.
const char* CheckDerivedCloths(const DerivedBodyRecord& record, const ModelPivotSource* model) {
  // A null model gives null cloth data, so a record with cloths is rejected when there is no
  // model. ReadDerived depends on this when it uses the model without a test.
  for (int i = 0; i < record.cloths.Count(); ++i) {
    const DerivedClothRecord& cloth = record.cloths[i];
    const ClothMeshData* data = model ? model->GetPivotClothData(cloth.pivot, cloth.mesh) : nullptr;
    if (!data) return "cloth mesh";
    // Positions are three values per vertex: 36 values make 12 vertices, and attachment vertices 0
    // to 11 pass.
    const int vertices = data->GetPositions().Count() / 3;
    for (int a = 0; a < cloth.attachments.Count(); ++a) {
      if (cloth.attachments[a].vertex >= vertices) return "attachment vertex";
    }
  }
  return nullptr;
}

// Reads the record; the text of the first fault in error. The stream is
// positioned after the record unless a count ran past its bytes (false
// with followable false).
bool ReadDerivedBodyRecord(StreamBuffer& stream, DerivedBodyRecord& record, const ModelPivotSource* model,
                           const char*& error, bool& followable) {
  // Without a model the pivot count is 0, so the pivot check below refuses a record that lists any
  // actor.
  const int pivotCount = model ? model->GetNumPivots() : 0;
  followable = false;
  // The order and widths of the reads must mirror WriteDerived exactly: settings, actor pivots,
  // cloth actor pivots, cloths with their attachments, then joints. A change to one side needs the
  // same change to the other.
  const uint32_t words = static_cast<uint32_t>(stream.ReadInt32());
  // Each count is tested before its array is sized, so a damaged count cannot ask for a huge
  // allocation or start a long loop of failing reads.
  if (!BodyCountFits(stream, words, 4) || !record.settings.Resize(static_cast<int>(words))) {
    error = "settings count";
    return false;
  }
  for (uint32_t i = 0; i < words; ++i) record.settings[static_cast<int>(i)] = static_cast<uint32_t>(stream.ReadInt32());
  vec<uint16_t>* pivotLists[2] = {&record.actorPivots, &record.clothActorPivots};
  for (vec<uint16_t>* pivots : pivotLists) {
    const uint32_t count = static_cast<uint32_t>(stream.ReadInt32());
    if (!BodyCountFits(stream, count, 2) || !pivots->Resize(static_cast<int>(count))) {
      error = "actor count";
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) (*pivots)[static_cast<int>(i)] = stream.ReadUInt16();
  }
  const uint32_t cloths = static_cast<uint32_t>(stream.ReadInt32());
  // Eight bytes is the least a cloth takes: two 16-bit indices and a 32-bit attachment count. The
  // attachments are measured separately, at 6 bytes each (16-bit vertex, 32-bit parent).
  if (!BodyCountFits(stream, cloths, 8) || !record.cloths.Resize(static_cast<int>(cloths))) {
    error = "cloth count";
    return false;
  }
  for (uint32_t i = 0; i < cloths; ++i) {
    DerivedClothRecord& cloth = record.cloths[static_cast<int>(i)];
    cloth.pivot = stream.ReadUInt16();
    cloth.mesh = stream.ReadUInt16();
    const uint32_t attachments = static_cast<uint32_t>(stream.ReadInt32());
    if (!BodyCountFits(stream, attachments, 6) || !cloth.attachments.Resize(static_cast<int>(attachments))) {
      error = "attachment count";
      return false;
    }
    for (uint32_t a = 0; a < attachments; ++a) {
      cloth.attachments[static_cast<int>(a)].vertex = stream.ReadUInt16();
      cloth.attachments[static_cast<int>(a)].parent = stream.ReadInt32();
    }
  }
  const uint32_t joints = static_cast<uint32_t>(stream.ReadInt32());
  // A joint is two int32 indices, 8 bytes, stored flat: joint j has its parent at 2j and its child
  // at 2j + 1.
  if (!BodyCountFits(stream, joints, 8) || !record.jointIndices.Resize(static_cast<int>(joints * 2))) {
    error = "joint count";
    return false;
  }
  for (uint32_t i = 0; i < joints * 2; ++i) record.jointIndices[static_cast<int>(i)] = stream.ReadInt32();
  // The loops above do not test single reads, so a stream that failed inside one of them is caught
  // here, before any value is believed.
  if (stream.HasError()) {
    error = "short stream";
    return false;
  }
  // From here on the whole record has been consumed, so the stream stands at whatever follows it.
  // The remaining faults concern only the content, and the caller may go on reading after
  // rejecting the record.
  followable = true;
  const vec<uint16_t>* checked[2] = {&record.actorPivots, &record.clothActorPivots};
  for (const vec<uint16_t>* pivots : checked) {
    for (int i = 0; i < pivots->Count(); ++i) {
      if ((*pivots)[i] >= pivotCount) {
        error = "pivot index";
        return false;
      }
    }
  }
  if (const char* clothError = CheckDerivedCloths(record, model)) {
    error = clothError;
    return false;
  }
  const int actors = record.actorPivots.Count();
  for (int i = 0; i < record.jointIndices.Count(); ++i) {
    // -1 is a legal index and stands for a side without an actor; GetActor turns it into null.
    // With 3 actors the accepted range is -1 to 2.
    if (record.jointIndices[i] < -1 || record.jointIndices[i] >= actors) {
      error = "joint actor index";
      return false;
    }
  }
  return true;
}

}  // namespace

ArticulatedBody::ArticulatedBody(EntityType* type)
    : Entity(type),
      m_collisionGroup(0),
      m_built(false),
      m_actorList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_jointList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING),
      m_clothList(kListMemoryCategory, ALLOCATOR_DEFRAGMENTING) {}

ArticulatedBody::~ArticulatedBody() {
  // Deletes the parts first; the three lists are only the storage behind the script properties and
  // own no parts.
  Clear();
  m_actorList.FreeStorage();
  m_jointList.FreeStorage();
  m_clothList.FreeStorage();
}

// ---------------------------------------------------------------- parts

void ArticulatedBody::Clear() {
  // Joints go before the actors they connect. Afterwards the body is as empty as a new one, with
  // collision group 0, so a caller that wants another group must set it after this call, as
  // CloneInto does.
  for (int i = 0; i < m_joints.Count(); ++i) DeleteEntity(m_joints[i]);
  m_joints.Clear();
  for (int i = 0; i < m_actors.Count(); ++i) DeleteEntity(m_actors[i]);
  m_actors.Clear();
  m_clothActorIndex.Clear();
  for (int i = 0; i < m_clothActors.Count(); ++i) DeleteEntity(m_clothActors[i]);
  m_clothActors.Clear();
  DeleteCloths();
  DeletePlainActors();
  m_settings.Clear();
  m_collisionGroup = 0;
  m_built = false;
}

// Drops the rigid, cloth-scene and plain actors but keeps the joints, cloths and gathered
// settings. The joints keep their actor indices, so once actors are added again in the same order
// ResolveJointActors can connect them anew.
void ArticulatedBody::ClearActors() {
  for (int i = 0; i < m_actors.Count(); ++i) DeleteEntity(m_actors[i]);
  m_actors.Clear();
  // This array runs parallel to m_actors, so the two must be cleared and extended together.
  m_clothActorIndex.Clear();
  for (int i = 0; i < m_clothActors.Count(); ++i) DeleteEntity(m_clothActors[i]);
  m_clothActors.Clear();
  DeletePlainActors();
  m_built = false;
}

void ArticulatedBody::DeleteCloths() {
  for (int i = 0; i < m_cloths.Count(); ++i) DeleteEntity(m_cloths[i]);
  m_cloths.Clear();
}

void ArticulatedBody::DeletePlainActors() {
  for (int i = 0; i < m_plainActors.Count(); ++i) DeleteEntity(m_plainActors[i]);
  m_plainActors.Clear();
}

// The body takes ownership. Plain actors stay outside the switching, posing, settings and cloning
// done here; they are just kept, handed out by index and deleted with the other actors.
void ArticulatedBody::AddPlainActor(Actor* actor) {
  if (actor) m_plainActors.PushBack(actor);
}

Actor* ArticulatedBody::GetPlainActor(int index) const {
  return index >= 0 && index < m_plainActors.Count() ? m_plainActors[index] : nullptr;
}

// Takes ownership of the actor, even when it refuses it: one whose scene is not the rigid scene is
// deleted, so the caller must not use the pointer afterwards without knowing its scene. The
// position an actor gets here is the index by which joints and settings refer to it.
void ArticulatedBody::AddActor(RigidBody* actor) {
  // A changed part list no longer matches m_settings, so the next CloneInto has to gather again.
  // The other add methods clear the flag for the same reason.
  m_built = false;
  if (!actor) return;
  if (actor->GetSceneIndex() != kRigidScene) {
    DeleteEntity(actor);
    return;
  }
  m_actors.PushBack(actor);
  // Keeps one entry per actor; -1 means no cloth-scene partner until AddClothActor finds one.
  m_clothActorIndex.PushBack(-1);
}

// Pairs a cloth-scene actor with the rigid actor of the same pivot, so that posing the rigid one
// can carry the other along. The rigid actor must therefore be added first. An actor without a
// partner, or from the wrong scene, is deleted.
void ArticulatedBody::AddClothActor(RigidBody* actor) {
  m_built = false;
  if (!actor) return;
  if (actor->GetSceneIndex() != kClothScene) {
    DeleteEntity(actor);
    return;
  }
  for (int i = 0; i < m_actors.Count(); ++i) {
    if (m_actors[i]->GetUserID() != actor->GetUserID()) continue;
    // Stores the index the actor is about to get, so this line has to run before the PushBack.
    m_clothActorIndex[i] = m_clothActors.Count();
    m_clothActors.PushBack(actor);
    actor->SetCollisionGroup(m_collisionGroup);
    return;
  }
  FormWarning("",
              "Cloth actors can only be added to pivots that also have a default collision actor for that pivot.");
  DeleteEntity(actor);
}

void ArticulatedBody::AddJoint(D6Joint* joint) {
  m_built = false;
  if (joint) m_joints.PushBack(joint);
}

// Takes ownership and deletes a cloth from another scene. The cloth receives the body's collision
// group here, so the group must be settled before cloths are added.
void ArticulatedBody::AddCloth(Cloth* cloth) {
  m_built = false;
  if (!cloth) return;
  if (cloth->GetSceneIndex() != kClothScene) {
    DeleteEntity(cloth);
    return;
  }
  m_cloths.PushBack(cloth);
  cloth->SetCollisionGroup(m_collisionGroup);
}

Cloth* ArticulatedBody::GetCloth(int index) const {
  return index >= 0 && index < m_cloths.Count() ? m_cloths[index] : nullptr;
}

// Needs both keys, since one pivot can carry several cloth meshes. Returns -1 when no cloth
// matches.
int ArticulatedBody::FindClothByUserId(int pivot, int mesh) const {
  for (int i = 0; i < m_cloths.Count(); ++i) {
    if (m_cloths[i]->GetUserID() == pivot && m_cloths[i]->GetMeshIndex() == mesh) return i;
  }
  return -1;
}

int ArticulatedBody::FindClothByName(const char* name) const {
  for (int i = 0; i < m_cloths.Count(); ++i) {
    if (BodyNameEquals(m_cloths[i]->GetName(), name)) return i;
  }
  return -1;
}

RigidBody* ArticulatedBody::GetActor(int index) const {
  return index >= 0 && index < m_actors.Count() ? m_actors[index] : nullptr;
}

RigidBody* ArticulatedBody::GetClothActor(int index) const {
  return index >= 0 && index < m_clothActors.Count() ? m_clothActors[index] : nullptr;
}

// Maps a rigid actor's index to its partner's index in m_clothActors. The result may be -1, which
// GetClothActor accepts and turns into null.
int ArticulatedBody::GetClothActorIndex(int actor) const {
  return actor >= 0 && actor < m_clothActorIndex.Count() ? m_clothActorIndex[actor] : -1;
}

D6Joint* ArticulatedBody::GetJoint(int index) const {
  return index >= 0 && index < m_joints.Count() ? m_joints[index] : nullptr;
}

// Turns a pivot number into an actor index; the two differ as soon as some pivot has no actor.
// With actors on pivots 0, 2 and 5, pivot 5 gives index 2 and pivot 1 gives -1.
int ArticulatedBody::GetActorIndexFromPivotIndex(int pivot) const {
  for (int i = 0; i < m_actors.Count(); ++i) {
    if (m_actors[i]->GetUserID() == pivot) return i;
  }
  return -1;
}

int ArticulatedBody::FindActorByName(const char* name) const {
  for (int i = 0; i < m_actors.Count(); ++i) {
    if (BodyNameEquals(m_actors[i]->GetName(), name)) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- switching

void ArticulatedBody::SetMovementType(int32_t oldType, int32_t newType) {
  // The rigid actors alone take the new type; cloth-scene actors stay as AttachToNode set them.
  // Joints are switched on when the body becomes dynamic and off when it leaves that state. A
  // change between two other types leaves the joints as they were.
  for (int i = 0; i < m_actors.Count(); ++i) m_actors[i]->SetMovementType(newType);
  if (newType == MOVEMENT_TYPE_DYNAMIC) {
    for (int i = 0; i < m_joints.Count(); ++i) m_joints[i]->SetEnabled(true);
  } else if (oldType == MOVEMENT_TYPE_DYNAMIC) {
    for (int i = 0; i < m_joints.Count(); ++i) m_joints[i]->SetEnabled(false);
  }
}

void ArticulatedBody::Enable() {
  for (int i = 0; i < m_actors.Count(); ++i) m_actors[i]->SetEnabled(true);
  for (int i = 0; i < m_joints.Count(); ++i) m_joints[i]->SetEnabled(true);
  for (int i = 0; i < m_clothActors.Count(); ++i) m_clothActors[i]->SetEnabled(true);
  for (int i = 0; i < m_cloths.Count(); ++i) m_cloths[i]->SetEnabled(true);
}

void ArticulatedBody::Disable() {
  for (int i = 0; i < m_actors.Count(); ++i) m_actors[i]->SetEnabled(false);
  for (int i = 0; i < m_joints.Count(); ++i) m_joints[i]->SetEnabled(false);
  for (int i = 0; i < m_clothActors.Count(); ++i) m_clothActors[i]->SetEnabled(false);
  for (int i = 0; i < m_cloths.Count(); ++i) m_cloths[i]->SetEnabled(false);
}

// Looks the joints' actors up again from their stored indices. Although the getters say UserID,
// for a joint the value is a position in m_actors, not a pivot; -1 or an index out of range leaves
// that side null.
void ArticulatedBody::ResolveJointActors() {
  for (int i = 0; i < m_joints.Count(); ++i) {
    D6Joint* joint = m_joints[i];
    joint->SetParentActor(GetActor(joint->GetParentUserID()));
    joint->SetChildActor(GetActor(joint->GetChildUserID()));
  }
}

void ArticulatedBody::RefreshMaterials() {
  for (int i = 0; i < m_actors.Count(); ++i) m_actors[i]->RefreshShapeMaterials();
}

void ArticulatedBody::UpdateFilters() {
  for (int i = 0; i < m_actors.Count(); ++i) m_actors[i]->UpdateShapeFilters();
  for (int i = 0; i < m_cloths.Count(); ++i) m_cloths[i]->UpdateShapeFilters();
}

// Releases the simulation objects but keeps the part entities and their lists, so the parts can be
// given new PhysX actors later, as AttachToNode does.
void ArticulatedBody::ReleasePhysX() {
  for (int i = 0; i < m_actors.Count(); ++i) m_actors[i]->ReleasePhysXActor();
  for (int i = 0; i < m_joints.Count(); ++i) m_joints[i]->ReleaseJoint();
  for (int i = 0; i < m_clothActors.Count(); ++i) m_clothActors[i]->ReleasePhysXActor();
  for (int i = 0; i < m_cloths.Count(); ++i) m_cloths[i]->ReleasePhysXActor();
}

// ---------------------------------------------------------------- settings

void ArticulatedBody::GatherSettings() {
  // The records carry no part names here, only their order: actors, cloths, joints, each in list
  // order. ApplySettings must walk the same order over the same parts, or settings land on the
  // wrong ones.
  m_settings.Clear();
  for (int i = 0; i < m_actors.Count(); ++i) WritePropertyRecords(m_actors[i], m_settings, false);
  for (int i = 0; i < m_cloths.Count(); ++i) WritePropertyRecords(m_cloths[i], m_settings, false);
  for (int i = 0; i < m_joints.Count(); ++i) WritePropertyRecords(m_joints[i], m_settings, false);
  m_built = true;
}

// Hands the buffer to each part in turn; every call returns where the next part's records begin. A
// buffer that ends early leaves the remaining parts with the values they have, and an empty one
// changes nothing.
void ArticulatedBody::ApplySettings(const vec<uint32_t>& buffer) {
  const uint32_t* at = buffer.Data();
  const uint32_t* end = at + buffer.Count();
  for (int i = 0; i < m_actors.Count() && at < end; ++i) at = ApplyPropertyRecords(m_actors[i], at, end);
  for (int i = 0; i < m_cloths.Count() && at < end; ++i) at = ApplyPropertyRecords(m_cloths[i], at, end);
  EntityRegistry* registry = EntityRegistry::GetInstance();
  for (int i = 0; i < m_joints.Count() && at < end; ++i) {
    // The joint takes all its settings before it is applied once.
    const bool deferred = registry && registry->GetDeferUpdates();
    // The earlier deferral state is saved and put back, not simply switched off, so a caller that
    // is already deferring updates stays in that state.
    if (registry) registry->SetDeferUpdates(true);
    at = ApplyPropertyRecords(m_joints[i], at, end);
    if (registry) registry->SetDeferUpdates(deferred);
    m_joints[i]->ApplyDescription();
  }
}

// ---------------------------------------------------------------- copies and poses

const ModelPivotSource* ArticulatedBody::PivotModel() const {
  // The cast gives null when the body has no owner or its owner is not a model, as for a body
  // attached to a scene node. Callers have to handle null.
  return dynamic_cast<const ModelPivotSource*>(m_owner.Get());
}

const ModelCollisionSource* ArticulatedBody::CollisionModel() const {
  return dynamic_cast<const ModelCollisionSource*>(m_owner.Get());
}

Str ArticulatedBody::ModelPath() const {
  const ModelPivotSource* model = PivotModel();
  return model ? model->GetModelPathForPhysics() : Str("");
}

// Makes an unnamed actor whose user ID is the pivot number, the key that poses and cloth pairing
// use later. The scene index is set at once because AddActor and AddClothActor refuse an actor
// from the wrong scene. Returns null when no instance can be made; a null model gives an actor
// without shapes from the model.
RigidBody* ArticulatedBody::NewPivotActor(const ModelCollisionSource* model, int sceneIndex, int pivot) {
  EntityType* type = RigidBody::s_type;
  RigidBody* actor = type ? CastToRigidBody(type->CreateInstance(0)) : nullptr;
  if (!actor) return nullptr;
  actor->SetSceneIndex(sceneIndex);
  actor->SetUserID(pivot);
  if (model) actor->AddModelCollisionShapes(*model, pivot);
  return actor;
}

D6Joint* ArticulatedBody::NewJoint() const {
  return D6Joint::s_type ? CastToD6Joint(D6Joint::s_type->CreateInstance(0)) : nullptr;
}

// The cloth is identified by pivot and mesh together and starts without attachments; the callers
// add those by AddFixPoints or SetFixPoints.
Cloth* ArticulatedBody::NewCloth(int pivot, int mesh, const ClothMeshData* data) {
  Cloth* cloth = Cloth::s_type ? CastToCloth(Cloth::s_type->CreateInstance(0)) : nullptr;
  if (!cloth) return nullptr;
  cloth->SetSceneIndex(kClothScene);
  cloth->SetUserID(pivot);
  cloth->SetMeshIndex(mesh);
  cloth->SetClothData(data);
  return cloth;
}

// Rebuilds the target as a copy of this template: empty parts first, in the same order as here,
// then the gathered settings over them. Whatever the target held is deleted. Its m_built stays
// false, so a copy made from the target gathers settings of its own.
void ArticulatedBody::CloneInto(ArticulatedBody& target) {
  if (!m_built) GatherSettings();
  target.Clear();
  // Spreads copies over groups 0 to 31 in turn: counter 31 gives group 31, counter 32 gives group
  // 0 again. It must come after Clear, which resets the group, and before the cloth parts are
  // added, since they take the group as they are added.
  target.m_collisionGroup = static_cast<int32_t>(s_cloneCounter % 32u);
  ++s_cloneCounter;
  // The copy's shapes come from this template's model.
  const ModelCollisionSource* model = CollisionModel();
  for (int i = 0; i < m_actors.Count(); ++i) {
    target.AddActor(NewPivotActor(model, kRigidScene, m_actors[i]->GetUserID()));
  }
  // Runs after the rigid actors are in the target, because AddClothActor looks there for the actor
  // with the same pivot.
  for (int i = 0; i < m_clothActors.Count(); ++i) {
    target.AddClothActor(NewPivotActor(model, kClothScene, m_clothActors[i]->GetUserID()));
  }
  for (int i = 0; i < m_cloths.Count(); ++i) {
    const Cloth* from = m_cloths[i];
    Cloth* cloth = NewCloth(from->GetUserID(), from->GetMeshIndex(), from->GetClothData());
    if (!cloth) continue;
    cloth->SetFixPoints(from->GetFixPoints());
    target.AddCloth(cloth);
  }
  for (int i = 0; i < m_joints.Count(); ++i) {
    const D6Joint* from = m_joints[i];
    D6Joint* joint = NewJoint();
    if (!joint) continue;
    target.AddJoint(joint);
    joint->SetParentIndex(from->GetParentUserID());
    joint->SetChildIndex(from->GetChildUserID());
    // The actors are taken from the target by index, not from the source joint, so the copy's
    // joints connect the copy's own actors.
    joint->SetParentActor(target.GetActor(from->GetParentUserID()));
    joint->SetChildActor(target.GetActor(from->GetChildUserID()));
    joint->SetChildSpacePos(from->GetChildSpacePos());
    joint->SetChildSpaceOrient(from->GetChildSpaceOrient());
    joint->SetParentSpacePos(from->GetParentSpacePos());
    joint->SetParentSpaceOrient(from->GetParentSpaceOrient());
  }
  // Comes last, when the part lists match the order in which m_settings was gathered. It also
  // applies each joint's description, after the indices, actors and frames above are set.
  target.ApplySettings(m_settings);
}

// Puts the parts on the node that owns this body and creates their PhysX actors. Without an owner,
// a scene link or a collision node, the parts are set up all the same but disabled.
void ArticulatedBody::AttachToNode(int32_t movementType) {
  Entity* node = GetOwner();
  SceneLink* link = GetSceneLink();
  CollisionNodeLink* collision = node && link ? link->CastToCollisionNode(node) : nullptr;
  const bool enabled = collision && collision->IsNodeEnabled();
  // An actor new to the node takes its movement type; one it held before
  // keeps its own, which the game may have set actor by actor.
  for (int i = 0; i < m_actors.Count(); ++i) {
    RigidBody* actor = m_actors[i];
    actor->SetOwner(node);
    actor->TakeOwnerMovementType(movementType);
    actor->SetEnabled(enabled);
    actor->CreatePhysXActor();
  }
  // Joints are handed to the node only for a dynamic body. For other movement types they keep
  // their present owner and enabled state.
  if (movementType == MOVEMENT_TYPE_DYNAMIC) {
    for (int i = 0; i < m_joints.Count(); ++i) {
      m_joints[i]->SetOwner(node);
      m_joints[i]->SetEnabled(enabled);
    }
  }
  for (int i = 0; i < m_clothActors.Count(); ++i) {
    RigidBody* actor = m_clothActors[i];
    actor->SetOwner(node);
    // Cloth-scene actors are kinematic whatever the body's type: they are not simulated themselves
    // but follow the world matrix of their rigid partner, which the pose methods below copy to
    // them.
    actor->SetMovementType(MOVEMENT_TYPE_KINEMATIC);
    actor->SetEnabled(enabled);
    actor->CreatePhysXActor();
  }
  for (int i = 0; i < m_cloths.Count(); ++i) {
    Cloth* cloth = m_cloths[i];
    cloth->SetOwner(node);
    cloth->SetEnabled(enabled);
    cloth->CreatePhysXActor();
  }
}

// Moves the parts to their pivots. The array is indexed by pivot number, not by actor index,
// unlike the poses in ReadPose and WritePose; parts whose pivot lies outside it stay where they
// are.
void ArticulatedBody::ApplyPose(const Matrix44* pivots, int pivotCount, bool skipDynamic) {
  for (int i = 0; i < m_actors.Count(); ++i) {
    RigidBody* actor = m_actors[i];
    // An actor the simulation is driving must not be pulled back to the animation. A disabled
    // dynamic actor is not being driven, so it still follows the pivots. The skip leaves the cloth
    // partner alone too; SyncFromSimulation moves that one.
    if (skipDynamic && actor->GetEnabled() && actor->GetMovementType() == MOVEMENT_TYPE_DYNAMIC) continue;
    const int pivot = actor->GetUserID();
    if (pivot < 0 || pivot >= pivotCount) continue;
    actor->SetWorldMatrix(pivots[pivot]);
    if (RigidBody* cloth = GetClothActor(m_clothActorIndex[i])) cloth->SetWorldMatrix(actor->GetWorldMatrix());
  }
  for (int i = 0; i < m_cloths.Count(); ++i) {
    const int pivot = m_cloths[i]->GetUserID();
    if (pivot >= 0 && pivot < pivotCount) m_cloths[i]->SetWorldMatrix(pivots[pivot]);
  }
}

// Brings the simulated poses back into the entities. Only dynamic actors are read, and one that
// yields no pose keeps its last world matrix. The cloth partner is updated in either case, so
// cloth collides with the body where it is now.
void ArticulatedBody::SyncFromSimulation() {
  for (int i = 0; i < m_actors.Count(); ++i) {
    RigidBody* actor = m_actors[i];
    Vector4 position;
    Quat orientation;
    if (actor->GetMovementType() == MOVEMENT_TYPE_DYNAMIC && actor->GetSimulatedPosAndOrient(position, orientation)) {
      actor->StoreSimulatedWorldMatrix(
          MatrixFromPosAndOrient(Vector(position.x, position.y, position.z), orientation));
    }
    if (RigidBody* cloth = GetClothActor(m_clothActorIndex[i])) cloth->SetWorldMatrix(actor->GetWorldMatrix());
  }
}

// Expresses each actor's world pose relative to the frame. Entry i belongs to actor i, and entries
// past the number of actors are left untouched, so the caller must not rely on them.
void ArticulatedBody::ReadPose(PosQuat* model, int boneCount, const PosQuat& frame) const {
  const PosQuat toFrame = frame.GetInverse();
  for (int i = 0; i < m_actors.Count() && i < boneCount; ++i) {
    const Matrix44& world = m_actors[i]->GetWorldMatrix();
    // The translation sits in row 3 of the matrix, so a product applies its left factor first.
    const PosQuat actor(Vector4(world.At(3, 0), world.At(3, 1), world.At(3, 2), world.At(3, 3)),
                        Quat::FromMatrix(world));
    // Undoes what WritePose does with the same frame. For an unrotated frame at x = 10 and an
    // actor at x = 12 the entry holds x = 2, and WritePose turns 2 back into 12.
    model[i] = actor.Multiply(toFrame);
  }
}

void ArticulatedBody::WritePose(const PosQuat* model, int boneCount, const PosQuat& frame, bool skipDynamic) {
  for (int i = 0; i < m_actors.Count() && i < boneCount; ++i) {
    RigidBody* actor = m_actors[i];
    // Dynamic actors are skipped here whether enabled or not, while ApplyPose still moves the
    // disabled ones.
    if (skipDynamic && actor->GetMovementType() == MOVEMENT_TYPE_DYNAMIC) continue;
    const PosQuat pose = model[i].Multiply(frame);
    const Vector4& p = pose.position;
    actor->SetWorldMatrix(MatrixFromPosAndOrient(Vector(p.x, p.y, p.z), pose.rotation));
    if (RigidBody* cloth = GetClothActor(m_clothActorIndex[i])) cloth->SetWorldMatrix(actor->GetWorldMatrix());
  }
}

// ---------------------------------------------------------------- from the model

void ArticulatedBody::BuildFromModel() {
  // Replaces all parts with what the model's pivots offer. The body is cleared before the sources
  // are tested, so without a usable model it ends up empty rather than keeping old parts. No
  // joints are made here; they come from XML, the derived stream or CreateJointsFromModel.
  Clear();
  const ModelPivotSource* pivots = PivotModel();
  const ModelCollisionSource* shapes = CollisionModel();
  if (!pivots || !shapes) return;
  for (int p = 0; p < pivots->GetNumPivots(); ++p) {
    // The rigid scene must come first: the pivot's cloth-scene actor is refused unless its rigid
    // actor is already there.
    const int sceneIndices[2] = {kRigidScene, kClothScene};
    for (int scene : sceneIndices) {
      if (shapes->GetCollisionPrimitiveCount(p, scene) <= 0) continue;
      AddPivotActor(p, pivots->GetPivotName(p), pivots->GetPivotWorldMatrix(p), scene == kClothScene);
    }
  }
  BuildClothsFromModel();
}

void ArticulatedBody::BuildClothsFromModel() {
  const ModelPivotSource* model = PivotModel();
  for (int p = 0; model && p < model->GetNumPivots(); ++p) {
    for (int m = 0; m < model->GetPivotMeshCount(p); ++m) {
      const ClothMeshData* data = model->GetPivotClothData(p, m);
      if (!data) continue;
      AddPivotCloth(p, m, model->GetPivotMeshName(p, m), model->GetPivotWorldMatrix(p), data,
                    model->GetPivotParentIndex(p));
    }
  }
}

// Returns false when there is no cloth data or no cloth could be made. The parent pivot is only
// passed on for the attachments.
bool ArticulatedBody::AddPivotCloth(int pivot, int mesh, const char* name, const Matrix44& world,
                                    const ClothMeshData* data, int parentPivot) {
  if (!data) return false;
  Cloth* cloth = NewCloth(pivot, mesh, data);
  if (!cloth) return false;
  cloth->SetName(name);
  cloth->SetWorldMatrix(world);
  // The cloth data is already set by NewCloth, and the world matrix just above, when the
  // attachments are worked out.
  cloth->AddFixPoints(parentPivot);
  AddCloth(cloth);
  return true;
}

bool ArticulatedBody::AddPivotActor(int pivot, const char* name, const Matrix44& world, bool clothActor) {
  RigidBody* actor = NewPivotActor(CollisionModel(), clothActor ? kClothScene : kRigidScene, pivot);
  if (!actor) return false;
  actor->SetName(name);
  actor->SetWorldMatrix(world);
  if (!clothActor) {
    AddActor(actor);
    return true;
  }
  // AddClothActor returns nothing and may delete the actor, so a grown list is the only sign that
  // it was accepted.
  const int before = m_clothActors.Count();
  AddClothActor(actor);
  return m_clothActors.Count() > before;
}

// Returns the first pivot with this name, ignoring case, or -1 when there is none or the owner is
// not a model.
int ArticulatedBody::FindPivotByName(const char* name) const {
  const ModelPivotSource* model = PivotModel();
  for (int p = 0; model && p < model->GetNumPivots(); ++p) {
    if (BodyNameEquals(model->GetPivotName(p), name)) return p;
  }
  return -1;
}

// Places the joint at a pivot and stores that one world frame relative to each side's actor, so
// both halves coincide in the model's pose. The joint's actors must be set before the call. With
// an unknown pivot or no model the joint keeps its frames.
void ArticulatedBody::SetJointFramesFromPivot(D6Joint& joint, int pivot) const {
  const ModelPivotSource* model = PivotModel();
  if (!model || pivot < 0 || pivot >= model->GetNumPivots()) return;
  const Matrix44 p = model->GetPivotWorldMatrix(pivot);
  // Turned half around z: x and y reversed, the origin kept.
  Matrix44 frame = p;
  // For an unrotated pivot the rows become (-1, 0, 0), (0, -1, 0), (0, 0, 1). Reversing two axes
  // keeps the matrix a pure rotation, which the quaternion below needs; reversing one would make
  // it a mirror image.
  for (int c = 0; c < 3; ++c) {
    frame.At(0, c) = -p.At(0, c);
    frame.At(1, c) = -p.At(1, c);
  }
  const Actor* sides[2] = {joint.GetChildActor(), joint.GetParentActor()};
  for (int side = 0; side < 2; ++side) {
    // With unrotated actors, a pivot at x = 5 and an actor at x = 2 give a local x of 3. A side
    // without an actor keeps the frame in world space.
    const Matrix44 local = sides[side] ? frame * sides[side]->GetWorldMatrix().GetOrthonormalInverse() : frame;
    const Quat orientation = Quat::FromMatrix(local);
    if (side == 0) {
      joint.SetChildSpacePos(local.GetTranslation());
      joint.SetChildSpaceOrient(orientation);
    } else {
      joint.SetParentSpacePos(local.GetTranslation());
      joint.SetParentSpaceOrient(orientation);
    }
  }
}

// Connects each actor to its nearest ancestor that also has an actor, matching pivots and actors
// by name. An actor with no such ancestor gets no joint, which is the case for the topmost one.
void ArticulatedBody::CreateJointsFromModel() {
  const ModelPivotSource* model = PivotModel();
  if (!model) return;
  for (int i = 0; i < m_actors.Count(); ++i) {
    const int pivot = FindPivotByName(m_actors[i]->GetName());
    if (pivot < 0) continue;
    int parentActor = -1;
    // Climbs past pivots without an actor. With pivots hip, spacer, knee in one chain and actors
    // only on hip and knee, the walk from knee passes spacer and stops at hip, giving the joint
    // "knee->hip".
    for (int up = model->GetPivotParentIndex(pivot); up >= 0 && up < model->GetNumPivots() && parentActor < 0;
         up = model->GetPivotParentIndex(up)) {
      parentActor = FindActorByName(model->GetPivotName(up));
    }
    if (parentActor < 0) continue;
    D6Joint* joint = NewJoint();
    if (!joint) return;
    // The form child "->" parent is a contract with ReadXml, which finds the joint's actors by
    // splitting this name.
    Str name(m_actors[i]->GetName() ? m_actors[i]->GetName() : "");
    name += "->";
    name += m_actors[parentActor]->GetName() ? m_actors[parentActor]->GetName() : "";
    joint->SetName(name.CStr());
    joint->SetParentIndex(parentActor);
    joint->SetChildIndex(i);
    joint->SetParentActor(m_actors[parentActor]);
    joint->SetChildActor(m_actors[i]);
    SetJointFramesFromPivot(*joint, m_actors[i]->GetUserID());
    // Starts switched off; SetMovementType or AttachToNode turns the joint on when the body is
    // dynamic.
    joint->SetEnabled(false);
    joint->ApplyDescription();
    AddJoint(joint);
  }
}

// ---------------------------------------------------------------- .modelInfo

void ArticulatedBody::WriteXml(XmlElement* root) {
  // Writes actors, cloths and joints as separate lists. Parts are found again by name when read,
  // so pivot numbers may change in the model between saving and loading.
  XmlElement* body = root ? root->AddChild("ArticulatedBody") : nullptr;
  if (!body) return;
  XmlElement* actors = body->AddChild("Actors");
  for (int i = 0; actors && i < m_actors.Count(); ++i) {
    if (XmlElement* element = actors->AddChild("Actor")) m_actors[i]->SaveToXml(element);
  }
  XmlElement* cloths = body->AddChild("Cloths");
  for (int i = 0; cloths && i < m_cloths.Count(); ++i) {
    XmlElement* element = cloths->AddChild("Cloth");
    if (!element) continue;
    m_cloths[i]->SaveToXml(element);
    XmlElement* attachments = element->AddChild("Attachments");
    const vec<Cloth::FixPoint>& fixPoints = m_cloths[i]->GetFixPoints();
    for (int a = 0; attachments && a < fixPoints.Count(); ++a) {
      // The longest text, "65535 -2147483648", takes 17 characters and its terminator, so 32 bytes
      // are enough.
      char text[32];
      std::snprintf(text, sizeof(text), "%i %i", static_cast<int>(fixPoints[a].vertex),
                    static_cast<int>(fixPoints[a].parent));
      if (XmlElement* attachment = attachments->AddChild("Attachment")) attachment->SetText(text);
    }
  }
  XmlElement* joints = body->AddChild("Joints");
  for (int i = 0; joints && i < m_joints.Count(); ++i) {
    if (XmlElement* element = joints->AddChild("Joint")) m_joints[i]->SaveToXml(element);
  }
}

// Loads saved tweaks over a body whose actors and cloths already exist: entries are matched by
// name, and those without a match are reported and passed over. Joints are different, as each
// usable entry makes a new one. A root without a body element is not an error.
bool ArticulatedBody::ReadXml(const XmlElement* root) {
  const XmlElement* body = root ? root->FindChild("ArticulatedBody") : nullptr;
  if (!body) return true;
  const Str path = ModelPath();
  if (const XmlElement* actors = body->FindChild("Actors")) {
    // A differing count is only a warning; the entries that still match by name are loaded all the
    // same.
    WarnOnXmlPartCount(actors, m_actors.Count(), "actors", path);
    for (int i = 0; i < actors->GetChildCount(); ++i) {
      const XmlElement* element = actors->GetChild(i);
      const int index = FindXmlPart(element, "an actor", &ArticulatedBody::FindActorByName, path);
      if (index >= 0) m_actors[index]->LoadFromXml(element);
    }
  }
  if (const XmlElement* cloths = body->FindChild("Cloths")) ReadClothsXml(cloths, path);
  const XmlElement* joints = body->FindChild("Joints");
  for (int i = 0; joints && i < joints->GetChildCount(); ++i) {
    D6Joint* joint = NewJoint();
    if (!joint) break;
    joint->LoadFromXml(joints->GetChild(i));
    // child "->" parent; a name without the arrow matches no actors.
    const char* name = joint->GetName() ? joint->GetName() : "";
    const char* arrow = std::strstr(name, "->");
    // For "knee->hip" the arrow is at offset 4, so the child is "knee" and the parent, two
    // characters further on, is "hip".
    const Str childName = arrow ? Str(name, static_cast<int32_t>(arrow - name)) : Str("");
    const Str parentName = arrow ? Str(arrow + 2) : Str("");
    const int child = arrow ? FindActorByName(childName.CStr()) : -1;
    const int parent = arrow ? FindActorByName(parentName.CStr()) : -1;
    // One missing side is accepted and stays null; the joint is dropped only when neither name is
    // found.
    if (child < 0 && parent < 0) {
      FormWarning(kBodyWarning, "A joint with no matching actors is stored for the model %s, %s", path.CStr(),
                  kResaveHintLower);
      DeleteEntity(joint);
      continue;
    }
    joint->SetParentIndex(parent);
    joint->SetChildIndex(child);
    joint->SetParentActor(GetActor(parent));
    joint->SetChildActor(GetActor(child));
    // Runs after loading and after the actors are set: the frames are derived from the child's
    // present pivot and replace what the file held. A joint without a child has no pivot to go by
    // and keeps the loaded frames.
    if (child >= 0) SetJointFramesFromPivot(*joint, m_actors[child]->GetUserID());
    AddJoint(joint);
  }
  return true;
}

void ArticulatedBody::WarnOnXmlPartCount(const XmlElement* list, int parts, const char* kind, const Str& path) const {
  if (list->GetChildCount() == parts) return;
  FormWarning(kBodyWarning,
              "The number of %s stored in the modelinfo file for the model %s doesn't match the number of %s actually "
              "in the model. %s",
              kind, path.CStr(), kind, kResaveHint);
}

// Takes the search as a member pointer so that actors and cloths share the same warnings. Returns
// -1 both for a missing name and for a name no part has, and the callers then skip the element.
int ArticulatedBody::FindXmlPart(const XmlElement* element, const char* kind,
                                 int (ArticulatedBody::*find)(const char*) const, const Str& path) const {
  const char* name = ElementName(element);
  if (!name) {
    FormWarning(kBodyWarning, "The name element of %s in the modelinfo file for the model %s doesn't exist. %s", kind,
                path.CStr(), kResaveHint);
    return -1;
  }
  const int index = (this->*find)(name);
  if (index < 0) {
    FormWarning(kBodyWarning,
                "Settings for %s (%s) that doesn't exist are stored in the modelinfo file for the model %s, %s", kind,
                name, path.CStr(), kResaveHintLower);
  }
  return index;
}

void ArticulatedBody::ReadClothsXml(const XmlElement* cloths, const Str& path) {
  WarnOnXmlPartCount(cloths, m_cloths.Count(), "cloths", path);
  for (int i = 0; i < cloths->GetChildCount(); ++i) {
    const XmlElement* element = cloths->GetChild(i);
    const int index = FindXmlPart(element, "a cloth", &ArticulatedBody::FindClothByName, path);
    if (index < 0) continue;
    Cloth* cloth = m_cloths[index];
    cloth->LoadFromXml(element);
    const XmlElement* attachments = element->FindChild("Attachments");
    if (!attachments) continue;
    // Attachments are matched by position, so a different number means they no longer describe
    // this mesh. The cloth's other settings are already loaded and stay; only the attachment list
    // is left as built.
    if (attachments->GetChildCount() != cloth->GetFixPoints().Count()) {
      FormWarning(kBodyWarning,
                  "The number of attachments for a cloth (%s) for the model %s has changed. Skipping attachment info "
                  "for this cloth from the modelinfo file",
                  ElementName(element), path.CStr());
      continue;
    }
    vec<Cloth::FixPoint> fixPoints;
    fixPoints.Resize(attachments->GetChildCount());
    for (int a = 0; a < fixPoints.Count(); ++a) {
      // "vertex parent", two decimal integers.
      char* rest = nullptr;
      const char* text = attachments->GetChild(a)->GetText();
      // The first call leaves rest just behind the vertex number and the second skips the blank:
      // "12 -1" gives vertex 12 and parent -1.
      const long vertex = std::strtol(text, &rest, 10);
      fixPoints[a].vertex = static_cast<uint16_t>(vertex);
      fixPoints[a].parent = static_cast<int32_t>(std::strtol(rest, nullptr, 10));
    }
    cloth->SetFixPoints(fixPoints);
  }
}

// Carries an old Ragdoll element over to the present parts. No Ragdoll element means nothing to do
// and gives true; one without Bones or Joints gives false, though actor settings read before a
// missing Joints element remain applied.
bool ArticulatedBody::ReadOldRagdollXml(const XmlElement* root) {
  const XmlElement* ragdoll = root ? root->FindChild("Ragdoll") : nullptr;
  if (!ragdoll) return true;
  const Str path = ModelPath();
  FormWarning(kBodyWarning,
              "ModelRes \"%s\" has ragdoll data in an old format. Please consider re-saving the .modelInfo file via "
              "the physics editor.",
              path.CStr());
  const XmlElement* bones = ragdoll->FindChild("Bones");
  if (!bones) return false;
  for (int i = 0; i < bones->GetChildCount(); ++i) {
    const XmlElement* element = bones->GetChild(i);
    // Loaded into a throwaway actor just to learn the name; the element is then loaded a second
    // time into the actor that bears it.
    RigidBody* scratch = RigidBody::s_type ? CastToRigidBody(RigidBody::s_type->CreateInstance(0)) : nullptr;
    if (!scratch) return false;
    scratch->LoadFromXml(element);
    const int index = FindActorByName(scratch->GetName());
    DeleteEntity(scratch);
    if (index >= 0) m_actors[index]->LoadFromXml(element);
  }
  // The old entries only tune joints that exist, so the joints are made from the pivot tree first,
  // unless the body has some already.
  if (m_joints.Count() == 0) CreateJointsFromModel();
  const XmlElement* joints = ragdoll->FindChild("Joints");
  if (!joints) return false;
  for (int i = 0; i < joints->GetChildCount(); ++i) {
    const XmlElement* element = joints->GetChild(i);
    D6Joint* scratch = NewJoint();
    if (!scratch) return false;
    scratch->LoadFromXml(element);
    const Str scratchName(scratch->GetName() ? scratch->GetName() : "");
    DeleteEntity(scratch);
    for (int j = 0; j < m_joints.Count(); ++j) {
      D6Joint* joint = m_joints[j];
      const Actor* parent = joint->GetParentActor();
      const Actor* child = joint->GetChildActor();
      if (!parent || !child) continue;
      const char* parentName = parent->GetName() ? parent->GetName() : "";
      const char* childName = child->GetName() ? child->GetName() : "";
      // The old files name a joint after (parent, child).
      Str oldName("ConstraintBetween");
      oldName += parentName;
      oldName += "And";
      oldName += childName;
      // This comparison respects case, unlike the part searches by name. Parent "hip" and child
      // "knee" must be stored as "ConstraintBetweenhipAndknee".
      if (std::strcmp(oldName.CStr(), scratchName.CStr()) != 0) continue;
      joint->LoadFromXml(element);
      // Loading also brought in the old name, so the joint gets its "knee->hip" form back;
      // otherwise a later save would write a name ReadXml cannot split.
      Str name(childName);
      name += "->";
      name += parentName;
      joint->SetName(name.CStr());
      break;
    }
  }
  return true;
}

// Only reports and returns false, as nothing is loaded. The owner's name stands in for the path
// when the owner is not a model.
bool ArticulatedBody::ReportDeprecatedInfo() const {
  const ModelPivotSource* model = PivotModel();
  const Entity* owner = m_owner.Get();
  const char* name = owner && owner->GetName() ? owner->GetName() : "";
  const Str path = model ? model->GetModelPathForPhysics() : Str(name);
  FormWarning("",
              "The Model %s has a deprecated .info file containing physics settings, these settings can no longer be "
              "loaded. If the physics setup was hand tweaked, please reapply it and re-save it",
              path.CStr());
  return false;
}

// ---------------------------------------------------------------- derived stream

bool ArticulatedBody::WriteDerived(NativeStreamWriter& writer) {
  // Gathers afresh even if m_built is set, so the stream holds the parts' current values. The
  // layout has to match ReadDerivedBodyRecord field by field.
  GatherSettings();
  bool ok = writer.WriteInt32(m_settings.Count());
  // The write stands before the && so that it still runs after an earlier failure; ok merely
  // remembers that one happened.
  for (int i = 0; i < m_settings.Count(); ++i) ok = writer.WriteUInt32(m_settings[i]) && ok;
  ok = writer.WriteInt32(m_actors.Count()) && ok;
  for (int i = 0; i < m_actors.Count(); ++i) ok = writer.WriteUInt16(static_cast<uint16_t>(m_actors[i]->GetUserID())) && ok;
  ok = writer.WriteInt32(m_clothActors.Count()) && ok;
  for (int i = 0; i < m_clothActors.Count(); ++i) {
    ok = writer.WriteUInt16(static_cast<uint16_t>(m_clothActors[i]->GetUserID())) && ok;
  }
  ok = writer.WriteInt32(m_cloths.Count()) && ok;
  for (int i = 0; i < m_cloths.Count(); ++i) {
    const Cloth* cloth = m_cloths[i];
    ok = writer.WriteUInt16(static_cast<uint16_t>(cloth->GetUserID())) && ok;
    ok = writer.WriteUInt16(static_cast<uint16_t>(cloth->GetMeshIndex())) && ok;
    const vec<Cloth::FixPoint>& fixPoints = cloth->GetFixPoints();
    ok = writer.WriteInt32(fixPoints.Count()) && ok;
    for (int a = 0; a < fixPoints.Count(); ++a) {
      ok = writer.WriteUInt16(fixPoints[a].vertex) && ok;
      ok = writer.WriteInt32(fixPoints[a].parent) && ok;
    }
  }
  ok = writer.WriteInt32(m_joints.Count()) && ok;
  for (int i = 0; i < m_joints.Count(); ++i) {
    // These are positions in the actor list written above, or -1, and not pivot numbers.
    ok = writer.WriteInt32(m_joints[i]->GetParentUserID()) && ok;
    ok = writer.WriteInt32(m_joints[i]->GetChildUserID()) && ok;
  }
  return ok;
}

// Reads and checks the whole record before touching the body, then rebuilds the parts from it. A
// rejected record leads to BuildFromModel instead, and the result tells whether the stream can
// still be read on, not whether the record was good.
bool ArticulatedBody::ReadDerived(StreamBuffer& stream) {
  const ModelPivotSource* model = PivotModel();
  DerivedBodyRecord record;
  const char* error = "";
  bool followable = false;
  if (!ReadDerivedBodyRecord(stream, record, model, error, followable)) {
    FormWarning(kBodyWarning,
                "The physics setup in the derived data of the model %s was rejected (%s); it is built from the model "
                "instead",
                ModelPath().CStr(), error);
    BuildFromModel();
    return followable;
  }

  Clear();
  for (int i = 0; i < record.actorPivots.Count(); ++i) {
    const int pivot = record.actorPivots[i];
    RigidBody* actor = NewPivotActor(CollisionModel(), kRigidScene, pivot);
    // The model needs no null test in these loops: without one, a record that lists an actor or a
    // cloth was already rejected.
    if (actor) actor->SetWorldMatrix(model->GetPivotWorldMatrix(pivot));
    AddActor(actor);
  }
  for (int i = 0; i < record.clothActorPivots.Count(); ++i) {
    const int pivot = record.clothActorPivots[i];
    RigidBody* actor = NewPivotActor(CollisionModel(), kClothScene, pivot);
    if (actor) actor->SetWorldMatrix(model->GetPivotWorldMatrix(pivot));
    AddClothActor(actor);
  }
  for (int i = 0; i < record.cloths.Count(); ++i) {
    const DerivedClothRecord& from = record.cloths[i];
    Cloth* cloth = NewCloth(from.pivot, from.mesh, model->GetPivotClothData(from.pivot, from.mesh));
    if (!cloth) break;
    cloth->SetWorldMatrix(model->GetPivotWorldMatrix(from.pivot));
    AddCloth(cloth);
    cloth->SetFixPoints(from.attachments);
  }
  // The pairs are parent then child, as written by WriteDerived. The actors are in place by now,
  // so the indices can be resolved at once.
  for (int i = 0; i + 1 < record.jointIndices.Count(); i += 2) {
    D6Joint* joint = NewJoint();
    if (!joint) break;
    const int parent = record.jointIndices[i];
    const int child = record.jointIndices[i + 1];
    joint->SetParentIndex(parent);
    joint->SetChildIndex(child);
    joint->SetParentActor(GetActor(parent));
    joint->SetChildActor(GetActor(child));
    // Gives the joint frames from the child's pivot; the settings applied below come afterwards
    // and have the last word on whatever they contain.
    if (child >= 0) SetJointFramesFromPivot(*joint, m_actors[child]->GetUserID());
    AddJoint(joint);
  }
  ApplySettings(record.settings);
  // The add calls above cleared m_built, and Clear emptied m_settings, so both are set at the very
  // end. The first CloneInto can then use the stored settings without gathering them again.
  m_settings = record.settings;
  m_built = true;
  return true;
}

// ---------------------------------------------------------------- script

ListStorage* ArticulatedBody::GetActorsAsProperty() {
  // The list is refilled from the current parts on each call. It belongs to the body, so a caller
  // holding the pointer sees its contents replaced by the next call.
  FillEntityList(m_actorList, m_actors);
  return &m_actorList;
}

ListStorage* ArticulatedBody::GetJointsAsProperty() {
  FillEntityList(m_jointList, m_joints);
  return &m_jointList;
}

ListStorage* ArticulatedBody::GetClothsAsProperty() {
  FillEntityList(m_clothList, m_cloths);
  return &m_clothList;
}

// Checks the entity's registered type before the static cast, accepting types derived from this
// one. Null, an entity without a type, or any call before s_type is set gives null.
ArticulatedBody* CastToArticulatedBody(Entity* entity) {
  if (!entity || !ArticulatedBody::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(ArticulatedBody::s_type) ? static_cast<ArticulatedBody*>(entity) : nullptr;
}

}  // namespace Physics
