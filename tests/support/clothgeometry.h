#pragma once
// A cloth mesh for model sources: a grid of side x side vertices in the x-y
// plane hanging down from the origin (vertex r * side + c at origin + (c,
// -r, 0) x spacing), as a triangle list flagged as cloth; the top row's
// second colour is black, which marks the fixed vertices of the cloth data
// built from it (and paints them as following the animation on a skinned
// cloth). With a bone of 0 or more the mesh is skinned, every vertex fully
// to that bone.
#include "libs/toolbox/vector.h"

class MeshGeometry;

MeshGeometry* MakeClothGridGeometry(int side, float spacing, const Vector& origin = Vector(0, 0, 0), int bone = -1);
