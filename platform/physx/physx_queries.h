#pragma once
// Report and query types of the PhysX-shaped layer: contact and trigger
// reports handed out in the fetch, ray casts, overlap tests, capsule sweeps
// and batched scene queries. Included by physx.h; implemented in reports.cpp
// and queries.cpp.
//
// Every query tests a shape with the scene's filter equation, the shape's
// group mask against the query's group mask (when one is given), and the bit
// of the shape's collision group in the active groups.

// ---- contact reports

// Shape flags of the trigger kind: which changes a trigger shape reports.
const uint32_t NX_TRIGGER_ON_ENTER = 1u << 0;
const uint32_t NX_TRIGGER_ON_LEAVE = 1u << 1;
const uint32_t NX_TRIGGER_ON_STAY = 1u << 2;
const uint32_t NX_TRIGGER_ENABLE = NX_TRIGGER_ON_ENTER | NX_TRIGGER_ON_LEAVE | NX_TRIGGER_ON_STAY;

enum NxTriggerFlag { NX_TRIGGER_ON_ENTER_STATUS = 1, NX_TRIGGER_ON_LEAVE_STATUS = 2, NX_TRIGGER_ON_STAY_STATUS = 4 };

struct NxContactPoint {
  NxVec3 point;
  float separation;  // never positive: a point counts once the shapes touch
};

// Points with one normal.
struct NxContactPatch {
  NxVec3 normal;  // from the pair's second actor towards its first
  std::vector<NxContactPoint> points;
};

struct NxContactShapePair {
  NxShape* shapes[2];
  std::vector<NxContactPatch> patches;
};

// The contact stream of one actor pair: shape pairs in the order of the
// first actor's shapes, patches and points in the order they were found.
typedef std::vector<NxContactShapePair> NxContactStream;

class NxContactStreamIterator {
public:
  explicit NxContactStreamIterator(const NxContactStream& stream) : m_stream(stream) {}
  bool goNextPair();
  bool goNextPatch();
  bool goNextPoint();
  NxShape* getShape(int index) const { return m_stream[m_pair].shapes[index]; }
  uint32_t getNumPairs() const { return static_cast<uint32_t>(m_stream.size()); }
  uint32_t getNumPatches() const { return static_cast<uint32_t>(m_stream[m_pair].patches.size()); }
  uint32_t getNumPoints() const { return static_cast<uint32_t>(Patch().points.size()); }
  const NxVec3& getPatchNormal() const { return Patch().normal; }
  const NxVec3& getPoint() const { return Patch().points[m_point].point; }
  float getSeparation() const { return Patch().points[m_point].separation; }

private:
  const NxContactPatch& Patch() const { return m_stream[m_pair].patches[m_patch]; }
  const NxContactStream& m_stream;
  long m_pair = -1;
  long m_patch = -1;
  long m_point = -1;
};

struct NxContactPair {
  NxActor* actors[2] = {nullptr, nullptr};
  // A released actor: its pointer is null and its flag set.
  bool isDeletedActor[2] = {false, false};
  NxVec3 sumNormalForce;
  NxVec3 sumFrictionForce;
  NxContactStream stream;
};

// ---- queries

struct NxRay {
  NxVec3 orig;
  NxVec3 dir;  // unit length
};

struct NxRaycastHit {
  NxShape* shape = nullptr;
  NxVec3 worldImpact;
  NxVec3 worldNormal;
  float distance = 0.0f;
  uint32_t faceID = 0;
};

class NxUserRaycastReport {
public:
  virtual ~NxUserRaycastReport() {}
  // False ends the cast.
  virtual bool onHit(const NxRaycastHit& hit) = 0;
};

// Shape kinds a query looks at.
enum NxShapesType { NX_STATIC_SHAPES = 1, NX_DYNAMIC_SHAPES = 2, NX_ALL_SHAPES = 3 };

struct NxSphere {
  NxVec3 center;
  float radius = 0.0f;
};

// An oriented box: rotation for column vectors, half extents.
struct NxBox {
  NxVec3 center;
  NxVec3 extents;
  NxMat33 rot;
};

// A capsule around the segment p0-p1.
struct NxCapsule {
  NxVec3 p0;
  NxVec3 p1;
  float radius = 0.0f;
};

template <class T>
class NxUserEntityReport {
public:
  virtual ~NxUserEntityReport() {}
  // False ends the query.
  virtual bool onEvent(uint32_t count, T* entities) = 0;
};

// Sweep flags.
const uint32_t NX_SF_STATICS = 1u << 0;
const uint32_t NX_SF_DYNAMICS = 1u << 1;
const uint32_t NX_SF_ASYNC = 1u << 2;
const uint32_t NX_SF_ALL_HITS = 1u << 3;

struct NxSweepQueryHit {
  float t = 0.0f;  // fraction of the motion
  NxShape* hitShape = nullptr;
  NxShape* sweepShape = nullptr;
  void* userData = nullptr;
  uint32_t internalFaceID = 0;
  uint32_t faceID = 0;
  NxVec3 point;
  NxVec3 normal;
};

// ---- scene queries

enum NxQueryReportResult { NX_SQR_CONTINUE = 0, NX_SQR_ABORT_QUERY = 1, NX_SQR_ABORT_ALL_QUERIES = 2 };

class NxSceneQueryReport {
public:
  virtual ~NxSceneQueryReport() {}
  virtual NxQueryReportResult onBooleanQuery(void* userData, bool result) = 0;
  virtual NxQueryReportResult onShapeQuery(void* userData, uint32_t count, NxShape** hits) = 0;
  virtual NxQueryReportResult onSweepQuery(void* userData, uint32_t count, NxSweepQueryHit* hits) = 0;
};

enum NxSceneQueryExecuteMode { NX_SQE_SYNCHRONOUS = 0, NX_SQE_ASYNCHRONOUS = 1 };

struct NxSceneQueryDesc {
  NxSceneQueryReport* report = nullptr;
  NxSceneQueryExecuteMode executeMode = NX_SQE_SYNCHRONOUS;
};
