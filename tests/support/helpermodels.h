#pragma once
// The writer of the three unit light-volume models the light-layer effect
// draws, as derived model files under the project folder, each made from a
// source description through the model resource's own building and written
// by the asset manager:
//   /Helpers/unitsphere.model  a sphere of radius 1 (24 slices, 12 stacks;
//                              every face at least 0.98 from the centre, so
//                              the point light's 3.5 % margin covers it),
//   /Helpers/unit_cone.model   a twelve-sided prism of corner radius 1 from
//                              z = 0 to z = 1 (the spot light's volume in its
//                              projection space; its faces touch the unit
//                              circle's cone at cos 15 degrees),
//   /Helpers/unit_box.model    the cube from -1 to 1.
// Needs the "ModelRes" type, an asset manager and a graphics device. Returns
// the derived files written (engine paths), empty when one failed.
#include <string>
#include <vector>

extern const char* const kHelperModelPaths[3];

std::vector<std::string> WriteHelperModels();

class MeshGeometry;
// The geometry of volume 0 (sphere), 1 (cone) or 2 (box), each face turned
// outwards: counter-clockwise as seen from outside, the side the device's
// base cull mode keeps. The caller owns it.
MeshGeometry* MakeHelperVolumeGeometry(int volume);
