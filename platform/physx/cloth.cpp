/*
 * Simulates cloth as Bullet soft bodies behind the NxCloth interface. NxScene::createCloth turns a
 * triangle mesh into nodes, faces and links in world space. The description kept in Impl stays the
 * source of the settings, and ApplyFlags carries what Bullet needs from it into the body. Vertices
 * can be pinned, hung on rigid bodies or freed again, and a per-vertex status records what holds
 * them. For a simulation step the scene latches carriers of other scenes and runs BeforeStep on
 * its cloths; WriteMeshData copies the positions into the caller's buffer. Creating and releasing
 * are refused while the scene simulates.
 */
#include "platform/physx/cloth.h"

#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/physx/cooking.h"

// The vectors run parallel to the body's nodes: entry v belongs to node v, and createCloth sizes
// them once. The body keeps the address of worldInfo, so this object has to outlive the body.
struct NxCloth::Impl {
  NxClothDesc desc;
  btSoftBody* body = nullptr;
  // The soft body's own view of the world: gravity follows the cloth's flag.
  btSoftBodyWorldInfo worldInfo;
  btSoftBody::Material* stretch = nullptr;
  btSoftBody::Material* bend = nullptr;
  std::vector<float> restMass;  // per vertex, for freeing pinned ones
  // Per vertex: 0 free, 1 pinned in the world, 2 hanging two-way (a Bullet
  // anchor), 3 hanging one-way (moved with its body before each step).
  std::vector<uint8_t> status;
  std::vector<btVector3> pinned;  // world positions of pinned vertices
  // Null unless the vertex has status 3. The pointer is not owned, so the attachment must be
  // dropped before the rigid body goes.
  std::vector<btRigidBody*> carrier;  // the body of a one-way vertex
  std::vector<btVector3> carried;  // its point in that body's frame
  // A carrier of another scene is read on the caller's thread when the
  // cloth scene's step is started (LatchClothCarriers), never during the
  // step, which runs beside that scene's own: its pose and velocities as
  // of then, per vertex; a carrier of another scene cannot be pulled back.
  std::vector<uint8_t> foreign;
  std::vector<btTransform> latchedPose;
  std::vector<btVector3> latchedLinear;
  std::vector<btVector3> latchedAngular;
};

// Made with the scene's first cloth. The list owns its cloths: they are deleted through
// releaseCloth or ReleaseClothState.
struct NxScene::ClothState {
  std::vector<NxCloth*> cloths;
};

namespace {

// Links with this stiffness hold nothing: bending switched off.
const float kClothSlackStiffness = 1e-4f;
const float kClothRayLength = 1e4f;

btVector3 ClothVec(const NxVec3& v) { return btVector3(v.x, v.y, v.z); }
NxVec3 ClothNx(const btVector3& v) { return NxVec3(v.x(), v.y(), v.z()); }

btTransform ClothPose(const NxMat34& pose) {
  const float(&m)[3][3] = pose.M.m;
  const btMatrix3x3 basis(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
  return btTransform(basis, ClothVec(pose.t));
}

// Steps in bytes, so positions can sit inside a larger vertex: stride 32 and index 3 give byte 96.
// The index is widened before the multiplication so that a large buffer does not wrap in 32 bits.
const float* ClothEntry(const void* buffer, uint32_t stride, uint32_t index) {
  return reinterpret_cast<const float*>(static_cast<const uint8_t*>(buffer) + static_cast<size_t>(index) * stride);
}

float* ClothEntry(void* buffer, uint32_t stride, uint32_t index) {
  return reinterpret_cast<float*>(static_cast<uint8_t*>(buffer) + static_cast<size_t>(index) * stride);
}

// Half the length of the cross product of two edges is a triangle's area: legs of 3 and 4 at a
// right angle give 6. Taken from the nodes' current world positions, so a scaled pose counts.
float ClothArea(const btSoftBody& body) {
  float area = 0.0f;
  for (int i = 0; i < body.m_faces.size(); ++i) {
    const btSoftBody::Face& f = body.m_faces[i];
    area += 0.5f * (f.m_n[1]->m_x - f.m_n[0]->m_x).cross(f.m_n[2]->m_x - f.m_n[0]->m_x).length();
  }
  return area;
}

// The rigid body a shape's actor simulates with, and the point given in the
// shape's frame in that body's frame (its centre of mass).
btRigidBody* ClothShapeBody(const NxShape* shape, const NxVec3& local, btVector3* bodyPoint) {
  if (!shape) return nullptr;
  NxActor& actor = shape->getActor();
  btRigidBody* body = actor.GetBulletBody();
  if (!body) return nullptr;
  // Goes from shape to actor to centre of mass, because Bullet places a body by its mass centre.
  // With no rotation, a shape at x = 1 and a mass centre at x = 0.25 put the shape's origin at x =
  // 0.75.
  const btTransform shapeInActor = ClothPose(shape->getLocalPose());
  const btTransform massInActor = ClothPose(actor.GetMassLocalPose());
  if (bodyPoint) *bodyPoint = massInActor.inverse() * (shapeInActor * ClothVec(local));
  return body;
}

}  // namespace

// ---------------------------------------------------------------- description

bool NxClothDesc::isValid() const {
  if (!clothMesh || clothMesh->getNbVertices() == 0 || clothMesh->getNbTriangles() == 0) return false;
  // Written as !(x > 0) so that NaN is turned down too.
  if (!(density > 0.0f) || !(thickness > 0.0f) || solverIterations < 1) return false;
  if (stretchingStiffness < 0.0f || stretchingStiffness > 1.0f) return false;
  if (bendingStiffness < 0.0f || bendingStiffness > 1.0f) return false;
  if (dampingCoefficient < 0.0f || dampingCoefficient > 1.0f) return false;
  if (pressure < 0.0f || collisionResponseCoefficient < 0.0f) return false;
  // The output buffer is optional; when given, it must hold every vertex, with at least the 12
  // bytes of three floats from one to the next.
  if (meshData.verticesPosBegin && meshData.maxVertices < clothMesh->getNbVertices()) return false;
  if (meshData.verticesPosBegin && meshData.verticesPosByteStride < 12) return false;
  return true;
}

// ---------------------------------------------------------------- scene

NxCloth* NxScene::createCloth(const NxClothDesc& desc) {
  if (m_simulating) {
    Report(NXE_INVALID_OPERATION, "NxScene::createCloth: the scene is simulating");
    return nullptr;
  }
  if (!desc.isValid()) {
    Report(NXE_INVALID_PARAMETER, "NxScene::createCloth: invalid cloth description");
    return nullptr;
  }
  btSoftRigidDynamicsWorld* world = static_cast<btSoftRigidDynamicsWorld*>(GetBulletWorld());
  NxCloth* cloth = new NxCloth();
  cloth->m_scene = this;
  cloth->m_impl = new NxCloth::Impl();
  cloth->userData = desc.userData;
  NxCloth::Impl& impl = *cloth->m_impl;
  impl.desc = desc;
  impl.worldInfo = world->getWorldInfo();
  impl.worldInfo.m_sparsesdf.Initialize();

  const NxClothMesh& mesh = *desc.clothMesh;
  const int vertices = static_cast<int>(mesh.getNbVertices());
  const btTransform pose = ClothPose(desc.globalPose);
  std::vector<btVector3> positions(static_cast<size_t>(vertices));
  for (int i = 0; i < vertices; ++i) {
    const float* v = mesh.getVertices() + 3 * i;
    // Nodes live in world space. The pose is applied once, here, and the simulation does not use
    // it afterwards.
    positions[static_cast<size_t>(i)] = pose * btVector3(v[0], v[1], v[2]);
  }
  btSoftBody* body = new btSoftBody(&impl.worldInfo, vertices, positions.data(), nullptr);
  impl.body = body;
  impl.stretch = body->appendMaterial();
  impl.bend = body->appendMaterial();
  const uint32_t* triangles = mesh.getTriangles();
  for (uint32_t t = 0; t < mesh.getNbTriangles(); ++t) {
    const int a = static_cast<int>(triangles[3 * t]);
    const int b = static_cast<int>(triangles[3 * t + 1]);
    const int c = static_cast<int>(triangles[3 * t + 2]);
    body->appendFace(a, b, c, impl.stretch);
    const int edges[3][2] = {{a, b}, {b, c}, {c, a}};
    for (const auto& e : edges) {
      // Neighbouring triangles share an edge; the check keeps one link for it, so two triangles
      // with a common edge get 5 links instead of 6.
      if (!body->checkLink(e[0], e[1])) body->appendLink(e[0], e[1], impl.stretch);
    }
  }
  // Links across each edge pair, switched by the bending flag.
  body->generateBendingConstraints(2, impl.bend);
  // Mass is density times area, spread over the nodes by the faces they belong to: density 0.2 on
  // an area of 3 weighs 0.6. The floor keeps a mesh without area from getting zero mass. This must
  // come before restMass is read.
  body->setTotalMass(desc.density * std::max(ClothArea(*body), 1e-6f), true);
  impl.restMass.resize(static_cast<size_t>(vertices));
  for (int i = 0; i < vertices; ++i) impl.restMass[static_cast<size_t>(i)] = body->getMass(i);
  impl.status.assign(static_cast<size_t>(vertices), 0);
  impl.pinned.assign(static_cast<size_t>(vertices), btVector3(0, 0, 0));
  impl.carrier.assign(static_cast<size_t>(vertices), nullptr);
  impl.carried.assign(static_cast<size_t>(vertices), btVector3(0, 0, 0));
  impl.foreign.assign(static_cast<size_t>(vertices), 0);
  impl.latchedPose.assign(static_cast<size_t>(vertices), btTransform::getIdentity());
  impl.latchedLinear.assign(static_cast<size_t>(vertices), btVector3(0, 0, 0));
  impl.latchedAngular.assign(static_cast<size_t>(vertices), btVector3(0, 0, 0));
  // No user pointer: the layer's pipeline reads its bodies' user pointers
  // as actors, and a soft body is none.
  body->m_cfg.kVCF = 1.0f;
  // Link rest lengths come from the mesh, once: Bullet would otherwise take
  // them from wherever the vertices stand at the first step (after pins and
  // attachments have moved some of them).
  body->updateConstants();
  body->m_bUpdateRtCst = false;
  cloth->ApplyFlags();
  world->addSoftBody(body);
  cloth->wakeUp(desc.wakeUpCounter);
  // Held until the destructor calls RemoveReference.
  desc.clothMesh->AddReference();
  if (!m_cloths) m_cloths = new ClothState();
  m_cloths->cloths.push_back(cloth);
  cloth->WriteMeshData();
  return cloth;
}

void NxScene::releaseCloth(NxCloth& cloth) {
  if (m_simulating) return Report(NXE_INVALID_OPERATION, "NxScene::releaseCloth: the scene is simulating");
  if (!m_cloths) return Report(NXE_INVALID_PARAMETER, "NxScene::releaseCloth: not a cloth of the scene");
  std::vector<NxCloth*>& cloths = m_cloths->cloths;
  // The pointer has to be in this scene's list before it is deleted, so a cloth of another scene
  // is reported and left alone.
  auto found = std::find(cloths.begin(), cloths.end(), &cloth);
  if (found == cloths.end()) return Report(NXE_INVALID_PARAMETER, "NxScene::releaseCloth: not a cloth of the scene");
  cloths.erase(found);
  delete &cloth;
}

uint32_t NxScene::getNbCloths() const { return m_cloths ? static_cast<uint32_t>(m_cloths->cloths.size()) : 0; }

void NxScene::StepCloths(float step) {
  if (!m_cloths) return;
  for (NxCloth* cloth : m_cloths->cloths) cloth->BeforeStep(step);
}

void NxScene::LatchClothCarriers() {
  if (!m_cloths) return;
  for (NxCloth* cloth : m_cloths->cloths) cloth->LatchForeignCarriers();
}

void NxScene::WriteClothResults() {
  if (!m_cloths) return;
  for (NxCloth* cloth : m_cloths->cloths) cloth->WriteMeshData();
}

// Anchors and carriers hold the bare pointer of the rigid body, so this has to run while the actor
// still has it. It covers the cloths of this scene.
void NxScene::DetachClothsFrom(NxActor& actor) {
  if (!m_cloths) return;
  for (NxCloth* cloth : m_cloths->cloths) cloth->ForgetAttachmentsTo(actor);
}

// Each cloth takes its soft body out of the Bullet world as it is deleted, so this has to run
// before the world goes.
void NxScene::ReleaseClothState() {
  if (!m_cloths) return;
  while (!m_cloths->cloths.empty()) {
    NxCloth* cloth = m_cloths->cloths.back();
    m_cloths->cloths.pop_back();
    delete cloth;
  }
  delete m_cloths;
  m_cloths = nullptr;
}

// ---------------------------------------------------------------- cloth

NxCloth::~NxCloth() {
  // Out of the world before deletion, so that Bullet keeps no dangling pointer. Impl goes last
  // because the body refers to its worldInfo and the mesh is found through its desc.
  if (m_impl->body) {
    static_cast<btSoftRigidDynamicsWorld*>(m_scene->GetBulletWorld())->removeSoftBody(m_impl->body);
    delete m_impl->body;
  }
  m_impl->worldInfo.m_sparsesdf.Reset();
  if (m_impl->desc.clothMesh) m_impl->desc.clothMesh->RemoveReference();
  delete m_impl;
}

NxClothMesh* NxCloth::getClothMesh() const { return m_impl->desc.clothMesh; }
uint32_t NxCloth::getNumberOfParticles() const { return static_cast<uint32_t>(m_impl->body->m_nodes.size()); }

// Carries the description into Bullet as a whole, so it can be repeated after any change. The
// scene's gravity is copied at this moment, not followed.
void NxCloth::ApplyFlags() {
  const NxClothDesc& d = m_impl->desc;
  btSoftBody& body = *m_impl->body;
  NxVec3 gravity;
  m_scene->getGravity(gravity);
  m_impl->worldInfo.m_gravity = (d.flags & NX_CLF_GRAVITY) ? ClothVec(gravity) : btVector3(0, 0, 0);
  // Bullet divides by the link stiffness, so 0 is raised to 0.0001.
  m_impl->stretch->m_kLST = std::max(d.stretchingStiffness, kClothSlackStiffness);
  // Bending links stay in the body without the flag, only slack; setting the flag again brings the
  // stored stiffness back.
  m_impl->bend->m_kLST = (d.flags & NX_CLF_BENDING) ? std::max(d.bendingStiffness, kClothSlackStiffness)
                                                      : kClothSlackStiffness;
  body.m_cfg.kDP = (d.flags & NX_CLF_DAMPING) ? d.dampingCoefficient : 0.0f;
  body.m_cfg.kPR = (d.flags & NX_CLF_PRESSURE) ? d.pressure : 0.0f;
  // Bullet's friction and contact hardness run from 0 to 1, so a friction of 1.5 counts as 1.
  body.m_cfg.kDF = std::min(std::max(d.friction, 0.0f), 1.0f);
  body.m_cfg.kCHR = std::min(d.collisionResponseCoefficient, 1.0f);
  body.m_cfg.piterations = static_cast<int>(d.solverIterations);
  int collisions = 0;
  if (!(d.flags & NX_CLF_DISABLE_COLLISION)) {
    collisions = btSoftBody::fCollision::SDF_RS;
    if (d.flags & NX_CLF_SELFCOLLISION) collisions |= btSoftBody::fCollision::VF_SS;
  }
  body.m_cfg.collisions = collisions;
  body.getCollisionShape()->setMargin(d.thickness);
  // New stiffnesses only; the rest lengths stay those of the mesh.
  body.updateLinkConstants();
  body.updateArea();
  // Vertex-face contacts look faces up in a tree. It is built the first time the flag needs it and
  // kept if the flag is cleared later.
  if ((collisions & btSoftBody::fCollision::VF_SS) && body.m_fdbvt.empty()) body.initializeFaceTree();
}

uint32_t NxCloth::getFlags() const { return m_impl->desc.flags; }

void NxCloth::setFlags(uint32_t flags) {
  m_impl->desc.flags = flags;
  ApplyFlags();
}

void NxCloth::setSolverIterations(uint32_t iterations) {
  m_impl->desc.solverIterations = std::max(iterations, 1u);
  ApplyFlags();
}
uint32_t NxCloth::getSolverIterations() const { return m_impl->desc.solverIterations; }

void NxCloth::setThickness(float thickness) {
  m_impl->desc.thickness = thickness;
  ApplyFlags();
}
float NxCloth::getThickness() const { return m_impl->desc.thickness; }

void NxCloth::setStretchingStiffness(float stiffness) {
  m_impl->desc.stretchingStiffness = stiffness;
  ApplyFlags();
}
float NxCloth::getStretchingStiffness() const { return m_impl->desc.stretchingStiffness; }

void NxCloth::setBendingStiffness(float stiffness) {
  m_impl->desc.bendingStiffness = stiffness;
  ApplyFlags();
}
float NxCloth::getBendingStiffness() const { return m_impl->desc.bendingStiffness; }

// Takes effect only while NX_CLF_PRESSURE is set, but is kept in the description until then;
// bending stiffness and damping work the same way with their own flags.
void NxCloth::setPressure(float pressure) {
  m_impl->desc.pressure = pressure;
  ApplyFlags();
}
float NxCloth::getPressure() const { return m_impl->desc.pressure; }

void NxCloth::setDampingCoefficient(float coefficient) {
  m_impl->desc.dampingCoefficient = coefficient;
  ApplyFlags();
}
float NxCloth::getDampingCoefficient() const { return m_impl->desc.dampingCoefficient; }

void NxCloth::setCollisionResponseCoefficient(float coefficient) {
  m_impl->desc.collisionResponseCoefficient = coefficient;
  ApplyFlags();
}
float NxCloth::getCollisionResponseCoefficient() const { return m_impl->desc.collisionResponseCoefficient; }

void NxCloth::setMinAdhereVelocity(float velocity) { m_impl->desc.minAdhereVelocity = velocity; }
float NxCloth::getMinAdhereVelocity() const { return m_impl->desc.minAdhereVelocity; }
void NxCloth::setGroup(uint16_t group) { m_impl->desc.collisionGroup = group; }
uint16_t NxCloth::getGroup() const { return m_impl->desc.collisionGroup; }
void NxCloth::setGroupsMask(const NxGroupsMask& mask) { m_impl->desc.groupsMask = mask; }
NxGroupsMask NxCloth::getGroupsMask() const { return m_impl->desc.groupsMask; }
void NxCloth::setExternalAcceleration(const NxVec3& acceleration) { m_impl->desc.externalAcceleration = acceleration; }
NxVec3 NxCloth::getExternalAcceleration() const { return m_impl->desc.externalAcceleration; }
void NxCloth::setWindAcceleration(const NxVec3& acceleration) { m_impl->desc.windAcceleration = acceleration; }
NxVec3 NxCloth::getWindAcceleration() const { return m_impl->desc.windAcceleration; }

// An impulse changes velocity at once by impulse times inverse mass: 2 on a node of mass 0.5 adds
// 4. Otherwise the vector joins the forces Bullet applies in the next step. Pinned nodes have
// inverse mass 0 and do not react to an impulse. A vertex out of range is ignored.
void NxCloth::addForceAtVertex(const NxVec3& force, uint32_t vertex, NxForceMode mode) {
  btSoftBody& body = *m_impl->body;
  if (vertex >= static_cast<uint32_t>(body.m_nodes.size())) return;
  btSoftBody::Node& node = body.m_nodes[static_cast<int>(vertex)];
  if (mode == NX_IMPULSE) {
    node.m_v += ClothVec(force) * node.m_im;
  } else {
    node.m_f += ClothVec(force);
  }
  body.activate();
}

void NxCloth::addDirectedForceAtPos(const NxVec3& position, const NxVec3& force, float radius, NxForceMode mode) {
  if (!(radius > 0.0f)) return;
  btSoftBody& body = *m_impl->body;
  const btVector3 at = ClothVec(position);
  for (int i = 0; i < body.m_nodes.size(); ++i) {
    const float distance = (body.m_nodes[i].m_x - at).length();
    if (distance >= radius) continue;
    const float scale = 1.0f - distance / radius;
    const btVector3 f = ClothVec(force) * scale;
    addForceAtVertex(ClothNx(f), static_cast<uint32_t>(i), mode);
  }
}

// Pushes outward from the point, or inward with a negative magnitude: 10 at distance 0.5 with
// radius 2 gives 7.5. A vertex exactly at the point has no direction and is skipped, which also
// avoids dividing by zero.
void NxCloth::addForceAtPos(const NxVec3& position, float magnitude, float radius, NxForceMode mode) {
  if (!(radius > 0.0f)) return;
  btSoftBody& body = *m_impl->body;
  const btVector3 at = ClothVec(position);
  for (int i = 0; i < body.m_nodes.size(); ++i) {
    const btVector3 away = body.m_nodes[i].m_x - at;
    const float distance = away.length();
    if (distance >= radius || distance <= 0.0f) continue;
    const btVector3 f = away / distance * (magnitude * (1.0f - distance / radius));
    addForceAtVertex(ClothNx(f), static_cast<uint32_t>(i), mode);
  }
}

void NxCloth::setPositions(const void* buffer, uint32_t byteStride) {
  btSoftBody& body = *m_impl->body;
  for (int i = 0; i < body.m_nodes.size(); ++i) {
    const float* p = ClothEntry(buffer, byteStride, static_cast<uint32_t>(i));
    btSoftBody::Node& node = body.m_nodes[i];
    node.m_x = btVector3(p[0], p[1], p[2]);
    // m_q is the position before the step; moving it too keeps the jump from being read as motion.
    node.m_q = node.m_x;
    // Without this, BeforeStep would put a pinned vertex back at its old place.
    if (m_impl->status[static_cast<size_t>(i)] == 1) m_impl->pinned[static_cast<size_t>(i)] = node.m_x;
  }
  body.updateBounds();
  body.updateNormals();
}

void NxCloth::getPositions(void* buffer, uint32_t byteStride) const {
  const btSoftBody& body = *m_impl->body;
  for (int i = 0; i < body.m_nodes.size(); ++i) {
    float* p = ClothEntry(buffer, byteStride, static_cast<uint32_t>(i));
    const btVector3& x = body.m_nodes[i].m_x;
    p[0] = x.x();
    p[1] = x.y();
    p[2] = x.z();
  }
}

void NxCloth::setVelocities(const void* buffer, uint32_t byteStride) {
  btSoftBody& body = *m_impl->body;
  for (int i = 0; i < body.m_nodes.size(); ++i) {
    const float* v = ClothEntry(buffer, byteStride, static_cast<uint32_t>(i));
    // Vertices that are pinned or hanging get their velocity from what holds them.
    if (m_impl->status[static_cast<size_t>(i)] == 0) body.m_nodes[i].m_v = btVector3(v[0], v[1], v[2]);
  }
}

void NxCloth::getVelocities(void* buffer, uint32_t byteStride) const {
  const btSoftBody& body = *m_impl->body;
  for (int i = 0; i < body.m_nodes.size(); ++i) {
    float* v = ClothEntry(buffer, byteStride, static_cast<uint32_t>(i));
    const btVector3& velocity = body.m_nodes[i].m_v;
    v[0] = velocity.x();
    v[1] = velocity.y();
    v[2] = velocity.z();
  }
}

bool NxCloth::isSleeping() const {
  const int state = m_impl->body->getActivationState();
  return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

void NxCloth::wakeUp(float) {
  m_impl->body->setActivationState(ACTIVE_TAG);
  m_impl->body->setDeactivationTime(0.0f);
}

void NxCloth::putToSleep() { m_impl->body->setActivationState(ISLAND_SLEEPING); }

bool NxCloth::raycast(const NxRay& ray, NxVec3& hit, uint32_t& vertexId) {
  btSoftBody& body = *m_impl->body;
  const btVector3 from = ClothVec(ray.orig);
  const btVector3 to = from + ClothVec(ray.dir) * kClothRayLength;
  btSoftBody::sRayCast result;
  // Only a face hit is accepted, since index is used on m_faces; on a miss, hit and vertexId stay
  // unchanged.
  if (!body.rayTest(from, to, result) || result.feature != btSoftBody::eFeature::Face) return false;
  const btVector3 point = from + (to - from) * result.fraction;
  const btSoftBody::Face& face = body.m_faces[result.index];
  int nearest = 0;
  for (int k = 1; k < 3; ++k) {
    if ((face.m_n[k]->m_x - point).length2() < (face.m_n[nearest]->m_x - point).length2()) nearest = k;
  }
  hit = ClothNx(point);
  vertexId = static_cast<uint32_t>(face.m_n[nearest] - &body.m_nodes[0]);
  return true;
}

void NxCloth::attachVertexToGlobalPosition(uint32_t vertex, const NxVec3& position) {
  btSoftBody& body = *m_impl->body;
  if (vertex >= static_cast<uint32_t>(body.m_nodes.size())) return;
  // Drops any earlier hold and restores the mass first, so a vertex is held in one way at a time.
  freeVertex(vertex);
  btSoftBody::Node& node = body.m_nodes[static_cast<int>(vertex)];
  node.m_x = node.m_q = ClothVec(position);
  node.m_v = btVector3(0, 0, 0);
  // Mass 0 means inverse mass 0: the solver lets this vertex pull its neighbours but does not move
  // it in return.
  body.setMass(static_cast<int>(vertex), 0.0f);
  m_impl->status[vertex] = 1;
  m_impl->pinned[vertex] = node.m_x;
}

void NxCloth::attachVertexToShape(uint32_t vertex, const NxShape* shape, const NxVec3& localPosition, uint32_t flags) {
  btSoftBody& body = *m_impl->body;
  if (vertex >= static_cast<uint32_t>(body.m_nodes.size())) return;
  btVector3 point;
  btRigidBody* rigid = ClothShapeBody(shape, localPosition, &point);
  if (!rigid) return;
  freeVertex(vertex);
  btSoftBody::Node& node = body.m_nodes[static_cast<int>(vertex)];
  // The vertex jumps to the given point at once; a caller who wants it to stay put passes its
  // present place in the shape's frame, as attachToShape does.
  node.m_x = node.m_q = rigid->getCenterOfMassTransform() * point;
  // An anchor would have Bullet read and push a body that another scene may be stepping at the
  // same time, so a two-way request across scenes becomes one-way.
  const bool foreign = &shape->getActor().getScene() != m_scene;
  if ((flags & NX_CLOTH_ATTACHMENT_TWOWAY) && !foreign) {
    // Bullet's anchor pulls both ways.
    body.appendAnchor(static_cast<int>(vertex), rigid, point, true, 1.0f);
    m_impl->status[vertex] = 2;
    return;
  }
  // One way: the vertex follows the body like a moving pin.
  body.setMass(static_cast<int>(vertex), 0.0f);
  m_impl->status[vertex] = 3;
  m_impl->carrier[vertex] = rigid;
  m_impl->carried[vertex] = point;
  m_impl->foreign[vertex] = foreign ? 1 : 0;
  // Latched now, so that a pose is there even if BeforeStep comes before the next
  // LatchClothCarriers.
  if (foreign) LatchCarrier(vertex);
}

void NxCloth::LatchCarrier(uint32_t vertex) {
  const btRigidBody& carrier = *m_impl->carrier[vertex];
  m_impl->latchedPose[vertex] = carrier.getCenterOfMassTransform();
  m_impl->latchedLinear[vertex] = carrier.getLinearVelocity();
  m_impl->latchedAngular[vertex] = carrier.getAngularVelocity();
}

void NxCloth::LatchForeignCarriers() {
  for (size_t v = 0; v < m_impl->carrier.size(); ++v) {
    if (m_impl->carrier[v] && m_impl->foreign[v]) LatchCarrier(static_cast<uint32_t>(v));
  }
}

// Picks vertices by the shape's bounding box in world axes, grown by the cloth's thickness, not by
// the shape's exact surface. With a box edge at x = 1 and thickness 0.05, a vertex at 1.04 is
// taken and one at 1.06 is not. Each is attached where it stands.
void NxCloth::attachToShape(const NxShape* shape, uint32_t flags) {
  if (!shape) return;
  btCollisionShape* collision = shape->GetBulletShape();
  if (!collision) return;
  btVector3 low;
  btVector3 high;
  const btTransform world = ClothPose(shape->getGlobalPose());
  collision->getAabb(world, low, high);
  const btVector3 margin(m_impl->desc.thickness, m_impl->desc.thickness, m_impl->desc.thickness);
  low -= margin;
  high += margin;
  const btTransform toShape = world.inverse();
  btSoftBody& body = *m_impl->body;
  for (int i = 0; i < body.m_nodes.size(); ++i) {
    const btVector3& x = body.m_nodes[i].m_x;
    if (x.x() < low.x() || x.y() < low.y() || x.z() < low.z() || x.x() > high.x() || x.y() > high.y() ||
        x.z() > high.z())
      continue;
    attachVertexToShape(static_cast<uint32_t>(i), shape, ClothNx(toShape * x), flags);
  }
}

// A vertex inside the boxes of several shapes ends on the last one with a rigid body, because each
// attachment frees the one before.
void NxCloth::attachToCollidingShapes(uint32_t flags) {
  for (uint32_t a = 0; a < m_scene->getNbActors(); ++a) {
    NxActor* actor = m_scene->ActorAt(a);
    for (uint32_t s = 0; actor && s < actor->getNbShapes(); ++s) attachToShape(actor->getShapes()[s], flags);
  }
}

void NxCloth::detachFromShape(const NxShape* shape) {
  btRigidBody* rigid = ClothShapeBody(shape, NxVec3(), nullptr);
  if (rigid) DetachFromBody(rigid);
}

void NxCloth::DetachFromBody(const btRigidBody* rigid) {
  btSoftBody& body = *m_impl->body;
  // Backwards, because removeAtIndex fills the gap with the last element, which has been checked
  // by then. Anchors leave the mass unchanged, so resetting the status is enough here.
  for (int i = body.m_anchors.size() - 1; i >= 0; --i) {
    if (body.m_anchors[i].m_body != rigid) continue;
    m_impl->status[static_cast<size_t>(body.m_anchors[i].m_node - &body.m_nodes[0])] = 0;
    body.m_anchors.removeAtIndex(i);
  }
  for (size_t v = 0; v < m_impl->carrier.size(); ++v) {
    if (m_impl->carrier[v] == rigid) freeVertex(static_cast<uint32_t>(v));
  }
}

// Anchors are removed directly; statuses 1 and 3 had their mass set to 0 and get it back from
// restMass. setMass marks Bullet's constants stale, which BeforeStep deals with ahead of the next
// step. The status is read before it is cleared.
void NxCloth::freeVertex(uint32_t vertex) {
  btSoftBody& body = *m_impl->body;
  if (vertex >= static_cast<uint32_t>(body.m_nodes.size())) return;
  btSoftBody::Node* node = &body.m_nodes[static_cast<int>(vertex)];
  for (int i = body.m_anchors.size() - 1; i >= 0; --i) {
    if (body.m_anchors[i].m_node == node) body.m_anchors.removeAtIndex(i);
  }
  const uint8_t status = m_impl->status[vertex];
  if (status == 1 || status == 3) body.setMass(static_cast<int>(vertex), m_impl->restMass[vertex]);
  m_impl->status[vertex] = 0;
  m_impl->carrier[vertex] = nullptr;
  m_impl->foreign[vertex] = 0;
}

int NxCloth::getVertexAttachmentStatus(uint32_t vertex) const {
  if (vertex >= m_impl->status.size()) return 0;
  // Callers see 0, 1 or 2; whether a hanging vertex pulls its body back stays internal.
  return m_impl->status[vertex] == 3 ? 2 : m_impl->status[vertex];
}

void NxCloth::ForgetAttachmentsTo(const NxActor& actor) { DetachFromBody(const_cast<NxActor&>(actor).GetBulletBody()); }

// Accelerations become velocity before the step; pinned vertices stay put.
void NxCloth::BeforeStep(float step) {
  btSoftBody& body = *m_impl->body;
  // Bullet marks its constants stale on every mass change (pins,
  // attachments, freed vertices) and would then take the link rest lengths
  // from where the vertices stand: only the mass-dependent ones are renewed.
  if (body.m_bUpdateRtCst) {
    body.updateLinkConstants();
    body.updateArea();
    body.m_bUpdateRtCst = false;
  }
  const btVector3 acceleration =
      ClothVec(m_impl->desc.externalAcceleration) + ClothVec(m_impl->desc.windAcceleration);
  const bool accelerate = !acceleration.isZero();
  for (int i = 0; i < body.m_nodes.size(); ++i) {
    btSoftBody::Node& node = body.m_nodes[i];
    const size_t v = static_cast<size_t>(i);
    if (m_impl->status[v] == 1) {
      node.m_x = node.m_q = m_impl->pinned[v];
      node.m_v = btVector3(0, 0, 0);
    } else if (m_impl->status[v] == 3 && m_impl->foreign[v]) {
      const btTransform& pose = m_impl->latchedPose[v];
      node.m_x = node.m_q = pose * m_impl->carried[v];
      // Linear velocity plus spin cross arm: spin 2 about z and an arm of 3 along x add 6 along y.
      // Bullet advances the node by this velocity during the step, so it keeps up with its
      // carrier.
      node.m_v = m_impl->latchedLinear[v] + m_impl->latchedAngular[v].cross(node.m_x - pose.getOrigin());
    } else if (m_impl->status[v] == 3) {
      const btRigidBody& carrier = *m_impl->carrier[v];
      node.m_x = node.m_q = carrier.getCenterOfMassTransform() * m_impl->carried[v];
      node.m_v = carrier.getVelocityInLocalPoint(node.m_x - carrier.getCenterOfMassPosition());
    } else if (accelerate && node.m_im > 0.0f) {
      // Added without regard to mass, as gravity is: an acceleration of 4 over a step of 0.02 adds
      // 0.08.
      node.m_v += acceleration * step;
    }
  }
  // Without this a sleeping cloth would not respond to wind; with no acceleration it is left to
  // fall asleep.
  if (accelerate) body.activate();
}

void NxCloth::WriteMeshData() {
  const NxMeshData& data = m_impl->desc.meshData;
  const btSoftBody& body = *m_impl->body;
  const uint32_t count = std::min(static_cast<uint32_t>(body.m_nodes.size()), data.maxVertices);
  if (data.verticesPosBegin) {
    for (uint32_t i = 0; i < count; ++i) {
      float* p = ClothEntry(data.verticesPosBegin, data.verticesPosByteStride, i);
      const btVector3& x = body.m_nodes[static_cast<int>(i)].m_x;
      p[0] = x.x();
      p[1] = x.y();
      p[2] = x.z();
    }
  }
  // The count covers positions that were written, so it is 0 without a position buffer and at most
  // maxVertices with one.
  if (data.numVerticesPtr) *data.numVerticesPtr = data.verticesPosBegin ? count : 0;
}
