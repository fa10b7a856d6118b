/*
 * Builds a sphere, a twelve-sided prism and a cube as triangle lists and writes them as derived
 * model files. The shape builders go through AddHelperQuad and AddHelperTriangle, which settle
 * winding and flat normals in one place. WriteHelperModels pairs the shapes with kHelperModelPaths
 * by index and passes them to WriteHelperModel, which wraps the geometry in a one-pivot source,
 * has the model resource build itself from it and lets the asset manager write the result.
 * MakeHelperVolumeGeometry hands out the same shapes without the asset system.
 */
#include "tests/support/helpermodels.h"

#include <cmath>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/model/modelres.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/adapter/rendering/meshgeometry.h"

// The order is shared with the geometries array and the returned file list in WriteHelperModels,
// so the three must change together.
const char* const kHelperModelPaths[3] = {"/Helpers/unitsphere.model", "/Helpers/unit_cone.model",
                                          "/Helpers/unit_box.model"};

namespace {

const float kHelperPi = 3.14159265f;

// Appends a triangle of three new vertices with its face normal; a, b, c
// turn about the normal by the right hand, which the device's base cull
// mode takes for the back: they are stored a, c, b.
void AddHelperTriangle(MeshGeometry* geometry, const Vector4& a, const Vector4& b, const Vector4& c) {
  const Vector ab(b.x - a.x, b.y - a.y, b.z - a.z), ac(c.x - a.x, c.y - a.y, c.z - a.z);
  Vector n(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
  // Coinciding corners give a zero cross product; n then stays zero, where a division would fill
  // it with NaNs.
  const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
  if (length > 0.0f) n = Vector(n.x / length, n.y / length, n.z / length);
  const int first = geometry->GetVertexCount();
  geometry->AddVertices(3);
  const Vector4 normal(n, 0.0f);
  geometry->SetVertex(first, a, normal, 0, 0);
  geometry->SetVertex(first + 1, c, normal, 0, 0);
  geometry->SetVertex(first + 2, b, normal, 0, 0);
  // Indices are 16 bits wide, which limits a mesh to 65536 vertices; the sphere, the largest here,
  // has 24 * 12 * 2 * 3 = 1728.
  for (int i = 0; i < 3; ++i) geometry->SetIndex(geometry->GetIndexCount(), static_cast<uint16_t>(first + i));
}

// The corners must run round the rim in order, as the quad is split along the diagonal from a to
// c.
void AddHelperQuad(MeshGeometry* geometry, const Vector4& a, const Vector4& b, const Vector4& c, const Vector4& d) {
  AddHelperTriangle(geometry, a, b, c);
  AddHelperTriangle(geometry, a, c, d);
}

// Stack 0 is the pole at y = -1 and stack == stacks the pole at y = 1. Slice 6 of 24 with stack 6
// of 12 gives theta = pi / 2 and phi = 0, the point (0, 0, 1).
Vector4 SpherePoint(int slice, int stack, int slices, int stacks) {
  const float theta = 2.0f * kHelperPi * static_cast<float>(slice) / static_cast<float>(slices);
  const float phi = kHelperPi * static_cast<float>(stack) / static_cast<float>(stacks) - 0.5f * kHelperPi;
  return Vector4(std::cos(phi) * std::cos(theta), std::sin(phi), std::cos(phi) * std::sin(theta), 1.0f);
}

MeshGeometry* MakeUnitSphere() {
  const int slices = 24, stacks = 12;
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  for (int stack = 0; stack < stacks; ++stack)
    for (int slice = 0; slice < slices; ++slice)
      AddHelperQuad(geometry, SpherePoint(slice, stack, slices, stacks), SpherePoint(slice, stack + 1, slices, stacks),
                    SpherePoint(slice + 1, stack + 1, slices, stacks), SpherePoint(slice + 1, stack, slices, stacks));
  return geometry;
}

MeshGeometry* MakeUnitCone() {
  const int sides = 12;
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  const Vector4 nearCentre(0, 0, 0, 1), farCentre(0, 0, 1, 1);
  for (int side = 0; side < sides; ++side) {
    const float a0 = 2.0f * kHelperPi * static_cast<float>(side) / sides;
    const float a1 = 2.0f * kHelperPi * static_cast<float>(side + 1) / sides;
    const Vector4 n0(std::cos(a0), std::sin(a0), 0, 1), n1(std::cos(a1), std::sin(a1), 0, 1);
    const Vector4 f0(n0.x, n0.y, 1, 1), f1(n1.x, n1.y, 1, 1);
    AddHelperQuad(geometry, n0, n1, f1, f0);
    // The caps wind in opposite senses so that their normals point to -z here and to +z at the far
    // end.
    AddHelperTriangle(geometry, nearCentre, n1, n0);
    AddHelperTriangle(geometry, farCentre, f0, f1);
  }
  return geometry;
}

MeshGeometry* MakeUnitBox() {
  MeshGeometry* geometry = new MeshGeometry(MeshGeometry::kTriangleList, false, false, false, false, false);
  // Bits 0, 1 and 2 of the corner number choose the signs of x, y and z: corner 5 is (1, -1, 1).
  auto corner = [](int i) {
    return Vector4(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f, 1.0f);
  };
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const int* f : faces) AddHelperQuad(geometry, corner(f[0]), corner(f[1]), corner(f[2]), corner(f[3]));
  return geometry;
}

// The caller gives up the geometry whatever the result: it is deleted here when no model can be
// created and handed on through the source otherwise.
bool WriteHelperModel(const char* path, MeshGeometry* geometry) {
  ModelRes* model = CastToModelRes(ModelRes::s_type->CreateAsset(nullptr));
  if (!model) {
    delete geometry;
    return false;
  }
  model->SetName(path);
  ModelSource source;
  source.maxLodIndex = 0;
  source.modelName = path;
  source.pivots.Resize(1);
  source.pivots[0].name = "root";
  ModelSourceMesh mesh;
  mesh.materialName = "volume";
  mesh.geometry = geometry;
  source.pivots[0].meshes.PushBack(mesh);
  // Writing is tried only after the model has built itself; the model is dropped either way, as
  // the files are the product.
  const bool ok = model->LoadFromSource(source) && AssetManager::GetInstance()->WriteDerived(model, PLATFORM_PC);
  DeleteEntity(model);
  return ok;
}

}  // namespace

MeshGeometry* MakeHelperVolumeGeometry(int volume) {
  switch (volume) {
    case 0: return MakeUnitSphere();
    case 1: return MakeUnitCone();
    case 2: return MakeUnitBox();
    default: return nullptr;
  }
}

std::vector<std::string> WriteHelperModels() {
  MeshGeometry* geometries[3] = {MakeUnitSphere(), MakeUnitCone(), MakeUnitBox()};
  // The geometries exist before this test, so the loop below must still delete those that are not
  // handed on after a failure.
  bool ok = ModelRes::s_type && AssetManager::GetInstance();
  for (int i = 0; i < 3; ++i) {
    if (ok)
      ok = WriteHelperModel(kHelperModelPaths[i], geometries[i]);
    else
      delete geometries[i];
  }
  // One failure empties the whole answer, even if an earlier model has already been written.
  if (!ok) return std::vector<std::string>();
  return {"/derived_pc/Helpers/unitsphere.modelres_h_z", "/derived_pc/Helpers/unitsphere.modelres_s_z",
          "/derived_pc/Helpers/unit_cone.modelres_h_z",  "/derived_pc/Helpers/unit_cone.modelres_s_z",
          "/derived_pc/Helpers/unit_box.modelres_h_z",   "/derived_pc/Helpers/unit_box.modelres_s_z"};
}
