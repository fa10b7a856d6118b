#pragma once
// The sample scene's ground, written with the rest of the sample data:
//   /data/textures/meadow.bmp, sand.bmp, gravel.bmp (flat colours) and their
//   derived textures;
//   /terrain/ground.terrain  a 2 x 2 user-sector terrain of 32 quads a side,
//                            1 m each (x and z from -32 to 32), flat at
//                            kSampleGroundHeight (just over the floor slab);
//                            layer 0 meadow left of x = kSampleGroundBorderX,
//                            layer 1 sand from it on, so the layers blend
//                            across the cell before it (under the crate);
//                            a gravel overlay patch from (-4, 2) to (-1, 5);
//                            grass and pebbles in the cells (1, -6) and
//                            (2, -6), in front of the camera;
//   /textures/grassblade.bmp, pebble.bmp (flat colours) and their derived
//   textures; /grass/meadow.grass (default blades, seed 59);
//   /models/pebbles.model (three pivots of one small box each) and
//   /detail/pebbles.detailmesh converted from it.
// Needs the texture, model, terrain, grass and detail-mesh types and an
// asset manager whose project folder is the sample's.
#include <cstdint>
#include <string>
#include <vector>

extern const char* const kSampleGroundTerrainPath;
extern const float kSampleGroundHeight;
extern const float kSampleGroundBorderX;
// The layers' and the patch's flat colours (red, green, blue).
extern const uint8_t kSampleGroundColours[3][3];
// The grass blades' flat colour, and the lower-left grid vertices (x, z)
// of the grass cells.
extern const uint8_t kSampleBladeColour[3];
extern const int kSampleGrassCells[2][2];
extern const char* const kSampleGrassPath;
extern const char* const kSamplePebblesPath;

// The three source images under folder/data/textures.
bool WriteSampleGroundImages(const std::string& folder);
// The derived textures, then the terrain.
bool WriteSampleGroundAssets();
// The files written, in order (engine paths).
std::vector<std::string> SampleGroundFiles();
