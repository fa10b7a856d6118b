#pragma once
// A cloth mesh for model sources: a grid of side x side vertices in the x-y
// plane hanging down from y 0 (vertex r * side + c at (c, -r, 0) x spacing),
// as a triangle list flagged as cloth; the top row's second colour is black,
// which marks the fixed vertices of the cloth data built from it.
class MeshGeometry;

MeshGeometry* MakeClothGridGeometry(int side, float spacing);
