#pragma once
// The sample scene's lit scenery, written with the rest of the sample data:
//   /data/textures/sky.bmp, puddle.bmp, beacon.bmp (with its glow map
//   beacon_g.bmp) and their derived textures, whose first sheets are a sky
//   box, a wet surface and a fall-off material that blooms (bloomPower 1);
//   /models/floor.model  a slab of 20 x 0.5 x 20 m (top at 0.5), wall.bmp
//                        tiled ten times across it;
//   /models/crate.model  a 1 m box standing on its base, wall.bmp;
//   /models/sky.model    a box of side 300 around its pivot, faces inwards,
//                        sky.bmp;
//   /models/puddle.model a 2 x 2 m quad facing up, puddle.bmp;
//   /models/beacon.model a 0.6 m box standing on its base (its sides from
//                        -0.3 to 0.3), beacon.bmp;
//   /models/basin.model  four walls kSampleBasinWallHeight high round a
//                        kSamplePoolSize[0] x kSamplePoolSize[1] m opening
//                        centred on its pivot, wall.bmp;
//   /models/pool.model   the water in the basin: a quad of the opening's
//                        size facing up, kSamplePoolWaterHeight over its
//                        pivot, pool.bmp, whose first sheet renders as
//                        clear water of kSamplePoolColour (what lies under
//                        it shows through, tinted by that colour) that
//                        mirrors the scene in its plane, the reflection's
//                        share (1 - N.V)^kSamplePoolFresnelPower at most
//                        kSamplePoolMaxReflection;
//   /models/post.model   a kSamplePostSize box standing on its base
//                        (centred on the pivot across), post.bmp, one
//                        colour kSamplePostColour;
//   /models/ring.model   a flat ring between kSampleRingRadii round its
//                        pivot in its x-y plane, facing -z, ring.bmp, one
//                        colour kSampleRingColour;
//   /models/glossy.model a 0.6 m box standing on its base, glossy.bmp, a
//                        dark grey sheet that mirrors the nearest cube map.
// /textures/flare.bmp is a lens-flare element: white in its middle,
// fading to black at its rim (SampleFlareTexel).
// Every face carries its own normal. Needs the texture and model types and
// an asset manager whose project folder is the sample's.
#include <string>
#include <vector>

#include "libs/toolbox/vector.h"

extern const char* const kSampleSkyTexturePath;
extern const char* const kSamplePuddleTexturePath;
extern const char* const kSampleBeaconTexturePath;
extern const char* const kSampleFloorModelPath;
extern const char* const kSampleCrateModelPath;
extern const char* const kSampleSkyModelPath;
extern const char* const kSamplePuddleModelPath;
extern const char* const kSampleBeaconModelPath;
extern const char* const kSamplePoolTexturePath;
extern const char* const kSampleBasinModelPath;
extern const char* const kSamplePoolModelPath;
extern const char* const kSamplePostTexturePath;
extern const char* const kSampleRingTexturePath;
extern const char* const kSampleFlareTexturePath;
extern const char* const kSamplePostModelPath;
// The cinematic marker's box (samplecinematic.h), centred on its pivot,
// showing the cyan signal texture.
extern const char* const kSampleMarkerModelPath;
extern const char* const kSampleRingModelPath;
extern const char* const kSampleGlossyTexturePath;
extern const char* const kSampleGlossyModelPath;
// The signal boxes' flat textures (red, green, yellow; cyan the cinematic
// marker's, samplecinematic.h; white the blend volume's box,
// samplepostprocess.h), lit from within at
// kSampleSignalSelfIlluminance of their own colour and without a highlight:
// at 1 or more a channel the texture holds fully stays full whatever light
// falls on it, and one it lacks stays dark.
const int kSampleSignalCount = 5;
extern const char* const kSampleSignalTexturePaths[kSampleSignalCount];
extern const uint8_t kSampleSignalColours[kSampleSignalCount][3];
extern const float kSampleSignalSelfIlluminance;
// The sky's one colour (red, green, blue).
extern const uint8_t kSampleSkyColour[3];
// Where the sample scene places the beacon model.
const Vector kSampleBeaconPosition(4, 0.5f, -1);
// The water pool near the camera on the sand: the basin and the water
// stand on the floor's top at this point; the water's colour (red, green,
// blue).
const Vector kSamplePoolPosition(0.3f, 0.5f, -4.2f);
extern const float kSamplePoolSize[2];
extern const float kSampleBasinWallHeight;
extern const float kSamplePoolWaterHeight;
extern const float kSamplePoolColour[3];
extern const float kSamplePoolFresnelPower;
extern const float kSamplePoolMaxReflection;
// The post just beyond the pool's far side, standing on the floor, whose
// image the pool mirrors (width, height, depth).
const Vector kSamplePostPosition(0.35f, 0.5f, -3.3f);
extern const float kSamplePostSize[3];
extern const uint8_t kSamplePostColour[3];
// Where the sample scene places the glossy block, by its cube map.
const Vector kSampleGlossyPosition(-2.2f, 0.5f, 3.5f);
// The ring's inner and outer radius and its colour.
extern const float kSampleRingRadii[2];
extern const uint8_t kSampleRingColour[3];
// The flare element's texel (0 to 255, grey) of its 16 x 16 image.
uint8_t SampleFlareTexel(int x, int y);

class MeshGeometry;
// A box from low to low + size (a triangle list, each face with its own
// normal and texture coordinates 0 to tiles); inwards turns every face to
// the inside.
MeshGeometry* MakeSceneryBox(const Vector& low, const Vector& size, bool inwards, float tiles);
// A model of one pivot and one mesh of the geometry (taken over) showing the
// texture, written as a derived model at the engine path.
bool WriteSampleSceneryModel(const char* path, const char* material, const char* texture, MeshGeometry* geometry);

// The source images under folder/data/textures.
bool WriteSampleSceneryImages(const std::string& folder);
// The derived textures, then the models.
bool WriteSampleSceneryAssets();
// The files written, in order (engine paths).
std::vector<std::string> SampleSceneryFiles();
