#pragma once
// What a rigid body reads of the engine geometry it builds shapes from. The
// scene graph's mock-up boxes and collision volume nodes, the model resource
// and the terrain asset implement these; the rigid body finds them on the
// entity it is given (a cross cast), so that this library needs none of
// their classes.
#include <cstdint>

#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/quat.h"
#include "libs/toolbox/str.h"
#include "libs/toolbox/vector.h"

class ClothMeshData;
class CollisionVolume;

namespace Physics {

// A mock-up box: its full edge lengths (width X, height Y, depth Z).
class BoxShapeSource {
public:
  virtual ~BoxShapeSource() {}
  virtual Vector GetBoxSize() const = 0;
};

// A node that owns one collision volume (the collision volume nodes).
class VolumeShapeSource {
public:
  virtual ~VolumeShapeSource() {}
  virtual CollisionVolume* GetCollisionVolume() const = 0;
};

// The collision primitives a model keeps per pivot and per scene index.
class ModelCollisionSource {
public:
  virtual ~ModelCollisionSource() {}
  virtual int GetNumPivots() const = 0;
  virtual int GetCollisionPrimitiveCount(int pivot, int sceneIndex) const = 0;
  virtual CollisionVolume* GetCollisionPrimitiveVolume(int pivot, int sceneIndex, int primitive) const = 0;
  // x, y, z and a fourth float.
  virtual void GetCollisionPrimitivePosition(int pivot, int sceneIndex, int primitive, float out[4]) const = 0;
  virtual Quat GetCollisionPrimitiveOrientation(int pivot, int sceneIndex, int primitive) const = 0;
};

// The pivots of a model, as an articulated body builds its actors and joint
// frames from them.
class ModelPivotSource {
public:
  virtual ~ModelPivotSource() {}
  virtual int GetNumPivots() const = 0;
  virtual const char* GetPivotName(int pivot) const = 0;
  // -1 for a root pivot.
  virtual int GetPivotParentIndex(int pivot) const = 0;
  // In model space.
  virtual Matrix44 GetPivotWorldMatrix(int pivot) const = 0;
  // The model's full path, which the body's warnings name.
  virtual Str GetModelPathForPhysics() const = 0;
  // The meshes of the pivot's first level of detail; a mesh's cloth data
  // (null for a mesh that is no cloth) and its material name.
  virtual int GetPivotMeshCount(int pivot) const = 0;
  virtual const ClothMeshData* GetPivotClothData(int pivot, int mesh) const = 0;
  virtual const char* GetPivotMeshName(int pivot, int mesh) const = 0;
};

// A terrain's patches of n x n samples, n = resolution + 1, numbered as the
// terrain numbers them; the height-field builder takes sample r + c * n for
// row r, column c.
class TerrainShapeSource {
public:
  virtual ~TerrainShapeSource() {}
  virtual float GetSampleSpacing() const = 0;
  virtual int GetResolution() const = 0;
  virtual int GetPatchCount() const = 0;
  // The patch's identity (its key in the height-field registry); null for a
  // patch that is not there.
  virtual const void* GetPatch(int index) const = 0;
  virtual Vector GetPatchOrigin(int index) const = 0;
  // The sample's height; true when the sample is solid.
  virtual bool GetSample(int patch, int sample, float* height) const = 0;
};

}  // namespace Physics
