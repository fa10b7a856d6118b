#pragma once
// The CPU-side, editable triangle mesh from which mesh buffers are built:
// vertices with tangent frames, colours, skin and morph-target variants.
// Morph targets are opaque keys; a variant is a copy of its base vertex
// whose link holds the target key. Single precision throughout.
#include <cstdint>

#include "libs/toolbox/hullbuilder.h"
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

typedef intptr_t MorphTargetKey;
const MorphTargetKey kBaseVertex = -1;

struct MeshGeometryVertex {
  Vector4 position;
  Vector4 normal;
  Vector4 tangentV;  // position derivative along the v texture axis
  Vector4 tangentU;  // position derivative along the u texture axis
  float colour[4];
  float secondColour[4];
  float u, v;
  uint16_t extra[4];
  uint8_t bones[4];
  float weights[4];
  int32_t influenceCount;
  // Base vertex: the index of its variant list (-1 none); variant: its target key.
  intptr_t link;
};

struct BoneInfluence {
  uint8_t bones[4];
  float weights[4];
  uint8_t influenceCount;
  uint8_t dominantBone;
};

class MeshGeometry : public HullMeshGeometry {
public:
  static constexpr int kMemoryCategory = 15;
  enum Flags : uint8_t {
    kTangents = 1 << 0, kColours = 1 << 1, kAlpha = 1 << 2, kSecondColours = 1 << 3, kSkinned = 1 << 4,
    kCarried = 1 << 5, kCloth = 1 << 6, kCompact = 1 << 7
  };
  enum { kTriangleList = 1, kTriangleStrip = 0 };

  MeshGeometry(int primitiveKind, bool colours, bool alpha, bool secondColours, bool skinned, bool flag5);
  ~MeshGeometry() override {}
  MeshGeometry(const MeshGeometry&) = delete;
  MeshGeometry& operator=(const MeshGeometry&) = delete;
  // Everything, variant lists, flags and primitive kind included.
  bool CopyFrom(const MeshGeometry& other);

  // Writing; target kBaseVertex writes the base vertex, any other key its
  // variant (made from the base vertex as it is now when missing).
  void SetPosition(int v, const Vector4& p, MorphTargetKey target = kBaseVertex);
  // Normalised (w 0); a length of 0.00001 or less stores (0, 0, 1, 0).
  void SetNormal(int v, const Vector4& n, MorphTargetKey target = kBaseVertex);
  void SetTangentV(int v, const Vector4& t, MorphTargetKey target = kBaseVertex);
  void SetTangentU(int v, const Vector4& t, MorphTargetKey target = kBaseVertex);
  void SetColor(int v, const float* rgba, MorphTargetKey target = kBaseVertex);
  void SetSecondColor(int v, const float* rgba, MorphTargetKey target = kBaseVertex);
  void SetTexCoord(int v, float u, float tv, MorphTargetKey target = kBaseVertex);
  void SetBoneIndex(int v, int k, uint8_t bone, MorphTargetKey target = kBaseVertex);
  // Also marks the geometry skinned.
  void SetBoneWeight(int v, int k, float weight, MorphTargetKey target = kBaseVertex);
  void SetInfluenceCountOf(int v, int count, MorphTargetKey target = kBaseVertex);
  void SetExtraValues(int v, const uint16_t* values);
  // Position, normal (as SetNormal) and texture coordinate of a base vertex.
  void SetVertex(int v, const Vector4& position, const Vector4& normal, float u, float tv) override;
  // Stores the 16-bit value; slots added on the way are zero.
  void SetIndex(int i, uint16_t value) override;
  void AddVertices(int n);
  // Appends the other geometry's vertices (without variants: their links
  // become -1) and its indices offset by the old vertex count.
  bool Append(const MeshGeometry& other);

  // Reading.
  const MeshGeometryVertex& GetVertex(int v, MorphTargetKey target = kBaseVertex) const;
  const float* GetSecondColor(int v, MorphTargetKey target = kBaseVertex) const { return GetVertex(v, target).secondColour; }
  int GetBoneIndex(int v, int k) const { return m_vertices[v].bones[k]; }
  float GetBoneWeight(int v, int k) const { return m_vertices[v].weights[k]; }
  int GetInfluenceCountOf(int v) const { return m_vertices[v].influenceCount; }
  bool HasVariant(int v, MorphTargetKey target) const { return FindVariant(v, target) >= 0; }
  MorphTargetKey GetMorphTarget(int i) const { return m_morphTargets[i]; }
  int GetMorphTargetCount() const { return m_morphTargets.Count(); }
  int GetVertexCount() const { return m_vertices.Count(); }
  int GetIndexCount() const { return m_indices.Count(); }
  uint32_t GetIndex(int i) const { return m_indices[i]; }
  int GetTriangleCount() const override;
  void GetTriangleIndices(int t, int out[3]) const override;
  void GetTriangleVertices(int t, MorphTargetKey target, Vector4 out[3]) const;
  uint8_t GetFlags() const { return m_flags; }
  void SetFlags(uint8_t flags) { m_flags = flags; }
  int GetPrimitiveKind() const { return m_primitiveKind; }
  bool IsList() const { return m_primitiveKind == kTriangleList; }

  void ComputeTangents();
  bool CollectBoneInfluences(vec<BoneInfluence>& out) const;

  // The hull builder's view.
  void SetFlag(uint8_t flag) override { m_flags |= flag; }
  void SetVertexIndices(int vertex, uint16_t source, uint16_t i0, uint16_t i1, uint16_t i2) override;
  void SetInfluenceCount(int vertex, int count) override { SetInfluenceCountOf(vertex, count); }
  void SetInfluenceIndex(int vertex, int slot, uint8_t bone) override { SetBoneIndex(vertex, slot, bone); }
  void SetInfluenceWeight(int vertex, int slot, float weight) override { SetBoneWeight(vertex, slot, weight); }
  void GetTrianglePositions(int triangle, Vector4 out[3]) const override { GetTriangleVertices(triangle, kBaseVertex, out); }
  bool HasSkin() const override { return (m_flags & kSkinned) != 0; }
  int GetInfluenceCount(int vertex) const override { return GetInfluenceCountOf(vertex); }
  int GetInfluenceIndex(int vertex, int slot) const override { return GetBoneIndex(vertex, slot); }
  float GetInfluenceWeight(int vertex, int slot) const override { return GetBoneWeight(vertex, slot); }

  static void InitVertex(MeshGeometryVertex& vertex);

private:
  MeshGeometryVertex* GetVertexForWrite(int v, MorphTargetKey target);
  int FindVariant(int v, MorphTargetKey target) const;
  void AccumulateTriangleTangents(MeshGeometryVertex& a, MeshGeometryVertex& b, MeshGeometryVertex& c) const;

  vec<MeshGeometryVertex> m_vertices;
  vec<uint32_t> m_indices;
  vec<vec<MeshGeometryVertex>> m_variants;
  vec<MorphTargetKey> m_morphTargets;
  uint8_t m_flags;
  int m_primitiveKind;
};

// Registers the factory through which the hull builder creates geometries.
void RegisterMeshGeometryForHulls();
