#pragma once
// Cloth of the layer, on Bullet's soft bodies: a cooked cloth mesh becomes
// a btSoftBody of its triangles (stretch links along the edges, bending
// links across them) in the scene's soft-rigid world. Positions are in world
// space; after each fetch the simulated positions are written into the
// description's mesh data buffer.
//
// How the flags map: gravity, self collision, disabled collision, damping,
// bending and pressure act on the soft body. Bullet has no one-way cloth
// contact: one-way and two-way (0x200) collision both push rigid bodies;
// the two-way bit changes vertex attachments only: a two-way attachment is
// a Bullet anchor that pulls its body, a one-way one moves the vertex with
// the body before each step. Distance and angle bending are the same
// links; centre-of-mass damping (0x4000) and adhesion (0x40000) are kept in
// the flag word without an effect. Wind acceleration acts like the external
// acceleration.
#include <cstdint>

#include "platform/physx/physx.h"

enum NxClothFlag {
  NX_CLF_PRESSURE = 1 << 0,
  NX_CLF_STATIC = 1 << 1,
  NX_CLF_DISABLE_COLLISION = 1 << 2,
  NX_CLF_SELFCOLLISION = 1 << 3,
  NX_CLF_VISUALIZATION = 1 << 4,
  NX_CLF_GRAVITY = 1 << 5,
  NX_CLF_BENDING = 1 << 6,
  NX_CLF_BENDING_ORTHO = 1 << 7,
  NX_CLF_DAMPING = 1 << 8,
  NX_CLF_COLLISION_TWOWAY = 1 << 9,
  NX_CLF_TEARABLE = 1 << 12,
  NX_CLF_HARDWARE = 1 << 13,
  NX_CLF_COMDAMPING = 1 << 14,
  NX_CLF_ADHERE = 1 << 18
};

enum NxClothAttachmentFlag { NX_CLOTH_ATTACHMENT_TWOWAY = 1 << 0, NX_CLOTH_ATTACHMENT_TEARABLE = 1 << 1 };

// Where the fetch writes the simulated positions.
struct NxMeshData {
  void* verticesPosBegin = nullptr;
  uint32_t verticesPosByteStride = 0;
  uint32_t maxVertices = 0;
  uint32_t* numVerticesPtr = nullptr;
  uint32_t flags = 0;
};

struct NxClothDesc {
  NxClothMesh* clothMesh = nullptr;
  NxMat34 globalPose;
  float thickness = 0.01f;
  float density = 1.0f;  // mass per area
  float bendingStiffness = 1.0f;
  float stretchingStiffness = 1.0f;
  float dampingCoefficient = 0.5f;
  float friction = 0.5f;
  float pressure = 1.0f;
  float tearFactor = 1.5f;
  float collisionResponseCoefficient = 0.2f;
  float attachmentResponseCoefficient = 0.2f;
  float attachmentTearFactor = 1.5f;
  float toFluidResponseCoefficient = 1.0f;
  float fromFluidResponseCoefficient = 1.0f;
  float minAdhereVelocity = 1.0f;
  uint32_t solverIterations = 5;
  NxVec3 externalAcceleration;
  NxVec3 windAcceleration;
  float wakeUpCounter = 0.39999998f;
  float sleepLinearVelocity = -1.0f;
  NxMeshData meshData;
  uint16_t collisionGroup = 0;
  NxGroupsMask groupsMask = {0, 0, 0, 0};
  float relativeGridSpacing = 0.25f;
  uint32_t flags = NX_CLF_GRAVITY;
  void* userData = nullptr;

  // A mesh, positive density and thickness, stiffnesses in 0..1, at least
  // one solver iteration, and a mesh data buffer (when given) of room for
  // the mesh's vertices.
  bool isValid() const;
};

class NxCloth {
public:
  NxScene& getScene() const { return *m_scene; }
  NxClothMesh* getClothMesh() const;
  uint32_t getNumberOfParticles() const;

  uint32_t getFlags() const;
  void setFlags(uint32_t flags);
  void setSolverIterations(uint32_t iterations);
  uint32_t getSolverIterations() const;
  void setThickness(float thickness);
  float getThickness() const;
  void setStretchingStiffness(float stiffness);
  float getStretchingStiffness() const;
  void setBendingStiffness(float stiffness);
  float getBendingStiffness() const;
  void setPressure(float pressure);
  float getPressure() const;
  void setDampingCoefficient(float coefficient);
  float getDampingCoefficient() const;
  void setCollisionResponseCoefficient(float coefficient);
  float getCollisionResponseCoefficient() const;
  void setMinAdhereVelocity(float velocity);
  float getMinAdhereVelocity() const;
  void setGroup(uint16_t group);
  uint16_t getGroup() const;
  void setGroupsMask(const NxGroupsMask& mask);
  NxGroupsMask getGroupsMask() const;

  void setExternalAcceleration(const NxVec3& acceleration);
  NxVec3 getExternalAcceleration() const;
  void setWindAcceleration(const NxVec3& acceleration);
  NxVec3 getWindAcceleration() const;
  // A vertex index outside the cloth does nothing.
  void addForceAtVertex(const NxVec3& force, uint32_t vertex, NxForceMode mode = NX_FORCE);
  // Every vertex within radius takes the force (or, radial, the magnitude
  // away from the position), falling off linearly to nothing at radius.
  void addDirectedForceAtPos(const NxVec3& position, const NxVec3& force, float radius, NxForceMode mode = NX_FORCE);
  void addForceAtPos(const NxVec3& position, float magnitude, float radius, NxForceMode mode = NX_FORCE);

  // Buffers of three floats per vertex at the byte stride, one entry per
  // vertex.
  void setPositions(const void* buffer, uint32_t byteStride = 12);
  void getPositions(void* buffer, uint32_t byteStride = 12) const;
  void setVelocities(const void* buffer, uint32_t byteStride = 12);
  void getVelocities(void* buffer, uint32_t byteStride = 12) const;
  bool isSleeping() const;
  void wakeUp(float wakeCounterValue = 0.39999998f);
  void putToSleep();

  // The first hit of the ray on the cloth's triangles, with the vertex of
  // the hit triangle nearest to it.
  bool raycast(const NxRay& ray, NxVec3& hit, uint32_t& vertexId);

  // Pins the vertex at the world position until it is freed.
  void attachVertexToGlobalPosition(uint32_t vertex, const NxVec3& position);
  // Hangs the vertex at a point given in the shape's frame. A shape of
  // another scene carries the vertex one-way whatever the flags.
  void attachVertexToShape(uint32_t vertex, const NxShape* shape, const NxVec3& localPosition, uint32_t flags);
  // Every vertex inside the shape's bounds hangs from it.
  void attachToShape(const NxShape* shape, uint32_t flags);
  void attachToCollidingShapes(uint32_t flags);
  void detachFromShape(const NxShape* shape);
  void freeVertex(uint32_t vertex);
  // 0 free, 1 pinned in the world, 2 hanging from a shape.
  int getVertexAttachmentStatus(uint32_t vertex) const;

  void* userData = nullptr;

  // Layer internals, for the scene.
  struct Impl;
  Impl* GetImpl() const { return m_impl; }
  // Vertices hanging one-way from a body of another scene follow that
  // body's pose as of this call (the caller's thread, before the step).
  void LatchForeignCarriers();

private:
  friend class NxScene;
  NxCloth() {}
  ~NxCloth();
  void ApplyFlags();
  void LatchCarrier(uint32_t vertex);
  void BeforeStep(float step);
  void WriteMeshData();
  void ForgetAttachmentsTo(const NxActor& actor);
  void DetachFromBody(const btRigidBody* body);

  NxScene* m_scene = nullptr;
  Impl* m_impl = nullptr;
};
