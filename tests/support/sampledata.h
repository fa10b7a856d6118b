#pragma once
// The writer of the sample data folder (data/): every file of it that the
// engine's own writers make, each written by its kind's writer:
//   the sample scene and the crate (/scenes/sample.scene and
//   /fragments/crate.fragment) as the fragment kind's derived runtime form
//   with its debug lines,
//   /titledata/PC/bootscreen.bmp (the boot screen),
//   /derived_pc/text/sample.textres_h_z (the sample text resource, written
//   by the asset manager through the text resource kind),
//   the pivot books, the textures' source images and animation file under
//   /data/textures, their derived and stream data, the console font's
//   font asset, the "walk" clip, the door sequence and two model resources
//   (each written by its kind): the pillar (static: two pivots, two LODs
//   with the lower in the header, shadow hulls, an occluder, a collision
//   mesh) and the walker (skinned: three bones, playing the "walk" clip),
//   the characters' humanoid models and their textures,
//   which two model nodes of the scene show, the flag and the ragdoll
//   (tests/support/samplephysics.h, written while a physics system exists:
//   the flag hangs on its pole, the ragdoll drops beside it), the caped
//   walker (the walker with a cloth cape, written the same way), which the
//   walker character shows, and the sparks particle
//   system (its XML info file and derived file), which an emitter node
//   shows.
// The sample movie (/data/movies/sample.mkv) was made once by an outside
// encoder and is kept; configuration texts and shader sources are written
// by hand. Later kinds add their files here.
//
// Every node gets a fixed fragment id, so that two runs write the same
// bytes.
//
// Needs the scene-graph, animation, collision-volume and physics-world
// types, the sample script types and the asset system (types and a
// manager). Makes folder the project directory; builds its nodes under
// scratch and deletes them again.
#include <functional>
#include <string>
#include <vector>

#include "libs/toolbox/quat.h"
#include "libs/toolbox/vector.h"

class PropertySequenceAsset;

class MeshGeometry;
class Node;

// A box of the low corner and size as a triangle list; with a bone, every
// corner is weighted fully to it (a skinned mesh).
MeshGeometry* MakeSampleModelBox(const Vector& low, const Vector& size, int bone = -1);

// The engine paths written, in order; empty when a file could not be
// written.
std::vector<std::string> WriteSampleData(const std::string& folder, Node* scratch);

// The sample text resource: its name and its pieces (key, text).
extern const char* const kSampleTextPath;
extern const char* const kSampleTextKeys[2];
extern const char* const kSampleTexts[2];
// The sun light's texture, the text box's font and the walk slot's clip.
extern const char* const kSampleWallTexturePath;
extern const char* const kSampleFlameTexturePath;
// The HUD: a panel of the wall texture laid out by anchors (top-left corner
// and size as fractions of the screen) and turned about its centre, with a
// badge inside it and a button; its texture coordinates cover texels 2-10
// across and 10-14 down, so its centre shows brick on all four texels
// around it.
const float kSampleHudAnchors[2] = {0.15f, 0.2f};
const float kSampleHudSize[2] = {0.1f, 0.1f};
const float kSampleHudUVs[4] = {0.0625f, 0.3125f, 0.3125f, 0.4375f};  // u0, v0, u1, v1
const float kSampleHudAngle = 20.0f;
// A billboard of the flame texture fading out from 10 m to 40 m.
const Vector kSampleBillboardPosition(-6, 3, 12);
// The sun light; its lens flare's source (the flare's manager, a child of
// the sun, placed where the game camera sees it) and its three elements:
// offsets along the line from the source through the screen centre, sizes
// in pixels, colours; the flare fades out over kSampleFlareMaxDistance
// (and the manager by kSampleFlareFadeDistance).
const Vector kSampleSunPosition(10, 20, 10);
// The sun's reach (a point light: full up to attenuation start x range,
// none from the range on) and the scene's ambient light (red, green, blue).
const float kSampleSunRange = 25.0f;
const float kSampleSunAttnStart = 0.75f;
const float kSampleAmbientColour[3] = {0.2f, 0.2f, 0.25f};
const Vector kSampleFlareSource(12, 9, 40);
const float kSampleFlareOffsets[3] = {0.0f, -1.0f, 1.0f};
const float kSampleFlareSizes[3] = {48.0f, 64.0f, 32.0f};
const Vector kSampleFlareColours[3] = {Vector(1.0f, 0.85f, 0.5f), Vector(1.0f, 0.9f, 0.6f), Vector(0.5f, 0.7f, 1.0f)};
const float kSampleFlareMaxDistance = 200.0f;
const float kSampleFlareFadeDistance = 100.0f;
// The ring effect, looping from the start: it stands facing the camera and
// its keys scale it between these over its lifetime and back.
const Vector kSampleRingPosition(-2.5f, 5.5f, 10.0f);
const float kSampleRingScales[2] = {0.9f, 1.1f};
const float kSampleRingLifeTime = 2.0f;
// The cube map beside the pillar: a 4 x 3 cross of 8 x 8 faces.
extern const char* const kSampleCubeTexturePath;
// The scene's look (its GFXEffect "look"): the picture tinted towards this
// colour at this power, fogged from 40 m to 200 m.
extern const float kSampleTintColour[3];
extern const float kSampleTintPower;
extern const char* const kSampleFontPath;
extern const char* const kSampleClipPath;
// The gate sound the course plays and the movie's subtitle resource.
extern const char* const kSampleGateSoundPath;
extern const char* const kSampleSubtitlesPath;
// The sample movie (the intro movie plays it, and the first level's start
// cutscene).
extern const char* const kSampleMoviePath;
// The two model resources the scene's model nodes show.
extern const char* const kSampleStaticModelPath;
extern const char* const kSampleSkinnedModelPath;
// The walker with a cloth cape, the walker character's model.
extern const char* const kSampleCapedModelPath;
// The characters' models: the humanoid of tests/support/samplehumanoid.h
// (its skeleton, the "GamePivot" bone on its origin carrying the clips'
// root motion, and its skinned body), in the hero's look (the hero and his
// partners) and in the thugs' look (the bikers), each with its texture and
// its ragdoll (an articulated body of the humanoid's ragdoll parts, set up
// by the ragdoll set-up tool at kSampleRagdollTotalMass: see
// tests/support/samplephysics.h).
// Facing +z, the soles half a capsule's height below the origin.
extern const char* const kSampleHeroModelPath;
extern const char* const kSampleThugModelPath;
extern const char* const kSampleHeroTexturePath;
extern const char* const kSampleThugTexturePath;
// The humanoid's clips (tests/support/sampleclips.h): the idle loop the
// characters play standing, the jab their graph's "jab" state plays, the walk, and the run clips, whose game pivot
// moves kSampleRunSpeed metres a second forward (along z), back (along -z),
// to the right (along x: where a move heading a quarter turn past the face
// heading points) and to the left (along -x).
extern const char* const kSampleIdleClipPath;
extern const char* const kSampleJabClipPath;
extern const char* const kSampleWalkCycleClipPath;
extern const char* const kSampleRunClipPath;
extern const char* const kSampleRunBackClipPath;
extern const char* const kSampleRunRightClipPath;
extern const char* const kSampleRunLeftClipPath;
// The walk's back, left and right variants, shared by direction as the
// run's are; the action clips (tests/support/sampleclips.h) the graph's
// attack, block, reaction, fall and death states play; the lying loop a
// dead character holds.
extern const char* const kSampleWalkBackClipPath;
extern const char* const kSampleWalkRightClipPath;
extern const char* const kSampleWalkLeftClipPath;
extern const char* const kSampleHeavySwingClipPath;
extern const char* const kSampleHitFrontClipPath;
extern const char* const kSampleHitBackClipPath;
extern const char* const kSampleStaggerClipPath;
extern const char* const kSampleKnockDownClipPath;
extern const char* const kSampleGetUpClipPath;
extern const char* const kSampleDeathClipPath;
extern const char* const kSampleLyingClipPath;
extern const char* const kSampleBlockClipPath;
extern const char* const kSampleTurnClipPath;
extern const char* const kSampleJumpClipPath;
const float kSampleRunSpeed = 3.5f;
// The moon, a white directional light: its z axis, the way its light goes,
// turned 60 degrees down about x.
const Quat kSampleMoonOrient(0.5f, 0.0f, 0.0f, 0.8660254f);
// Where the pillar model stands (a 3 m column under a slab), and the
// shadow-casting spot light whose beam points straight down from above.
const Vector kSamplePillarPosition(-4, 0, 2);
// The sample's two character roots, standing on the ground (0.52 m): the
// hero, active, in front of the game camera and turned to face it (a turn
// about y that takes his forward +z to heading 142 degrees, from him
// towards the camera), and the enemy, which the level-of-detail control
// keeps active beside it, on the AI level's floor behind the camera (the
// only ground with path data), about 12 m from the hero with nothing
// between them. Each one's model fragment shows the humanoid, whose origin
// stands kSampleHumanoidOriginHeight (half the capsule's height) above its
// soles; the written CharacterVisual places it at the character's capsule
// centre raised by the definitions' height offset (m_nmagicparameter, 0 in
// the sample, so the offset's fade-in plays no part), so the feet stand
// where the capsule rests. The capsules (1.8 m of controller capsule, 0.6 m
// wide) rest on the ground: their centres stand half their height above it.
const Vector kSampleHeroPosition(-3.5f, 0.52f, -3.5f);
// Where the game camera and the camera control stand, looking along +z:
// the sound listener while the scene plays.
const Vector kSampleCameraPosition(0.0f, 2.0f, -8.0f);
// Brannock's camera controller in a co-op game (the hero's is "camera
// control"); it stands at kSampleCameraPosition too until it is shown.
const char* const kSampleCoopCameraName = "brannock camera control";
const Quat kSampleHeroOrient(0.0f, -0.9458732f, 0.0f, 0.3245364f);
const Vector kSampleEnemyPosition(-1.5f, 0.52f, -15.5f);
const float kSampleCapsuleHeight = 1.8f;
const float kSampleCapsuleWidth = 0.6f;
// The characters' capsules take the collision volumes' "character" sheet:
// the default sheet's bit, by which they meet the world, and the character
// physics bit (COLLISION_TYPE___CHARACTER_PHYSICS), by which the queries
// for characters (a landing's shock, the combat camera's avoidance, a flash)
// find them.
extern const char* const kSampleCharacterSheetName;
const uint32_t kSampleCharacterPhysicsSheetBit = 0x2u;
const float kSampleCharacterHeightOffset = 0.0f;
// The bikers' character type, and the state of mind (STATE_OF_MIND) they
// start in: aggressive, so that they go for the hero once they see him.
const int32_t kSampleBikerType = 2;
const int32_t kSampleAggressive = 1;
inline Vector SampleCapsuleCentre(const Vector& root) { return root + Vector(0.0f, kSampleCapsuleHeight * 0.5f, 0.0f); }
// The second hero, Brannock, whom the computer controls as Korvane's
// partner: on the AI level's floor too, beside the hero in front of the
// camera, about 7 m from him (farther than the partner's run/walk distance,
// so that he sets off towards him) and farther than the hero from the
// enemies.
const Vector kSamplePartnerPosition(2.5f, 0.52f, 0.5f);
// The spawner's enemy slot, on the AI level's floor too, about 12.5 m from
// the hero.
const Vector kSampleSpawnSlotPosition(1.5f, 0.52f, -15.0f);
// The bikers' circle band about their target: no nearer than the first,
// no farther than the second (their attack distance).
const float kSampleBikerMinDistanceToTarget = 1.0f;
// Within the attack clips' reach, so that a granted blow lands.
const float kSampleBikerAttackDistance = 1.6f;
// The partner fights with the heroes' clips, which are the thugs' too (one
// skeleton, one set of attack clips): his attack distance is theirs, so
// that he closes in to where his blows land rather than stopping at the
// definition's default 3 m, out of reach, and his "Stop" band (from his
// 1 m minimum distance out to it) stays inside that reach.
const float kSamplePartnerAttackDistance = kSampleBikerAttackDistance;
// The characters' AI brains (one, in the character root fragment): a goal
// counts as reached within kSampleEndGoalMinDist and stays reached out to
// kSampleEndGoalMaxDist. A thug's way in aims 0.1 m inside his attack
// distance, so arriving within 0.1 m of it leaves him inside that distance
// (his ring behaviour does not send him in again); his ring goal lies
// 0.2 m inside it and he asks for an attack within 0.1 m beyond it, so a
// goal kept reached out to 0.3 m leaves him where he asks. The 0.5/2.5 m
// defaults would stop him 2 to 2.5 m off, where he never asks.
const float kSampleEndGoalMinDist = 0.1f;
const float kSampleEndGoalMaxDist = 0.3f;
// How long a knocked-down character lies at least before he may get up
// (seconds): longer than his fall, which takes about 1.4 s.
const float kSampleLeastTimeDown = 2.0f;
// The combat tuning's engagement distance: the enemies engage their target
// within it, inside the 4.5 m melee range.
const float kSampleEngagementDistance = 4.0f;
// The damage of the hero's bare-handed blows (his combo setup's): four fast
// ones, or two heavy ones and a fast one, fell a thug of 100 health.
const float kSampleHeroFastDamage = 25.0f;
const float kSampleHeroHeavyDamage = 40.0f;
const Vector kSampleTorchPosition(-1, 7, 2);
// The sparks particle system the scene's emitter node shows.
extern const char* const kSampleParticlePath;
// The door sequence and where it moves the statue from and to.
extern const char* const kSampleSequencePath;
const Vector kSampleStatueStart(3, 0, 6);
const Vector kSampleStatueEnd(3, 2, 6);
// A sequence asset of that name and length, played once, its tracks added
// by fill (which may add none), written derived; false when it cannot be
// made, filled or written.
bool WriteSampleSequenceAsset(const char* path, float seconds, const std::function<bool(PropertySequenceAsset&)>& fill);
// A track of the sequence that takes the property of the node of that name
// (among the sequence node's) in a straight line from one value at the
// start to another at seconds; false when a part cannot be added.
bool AddSampleLinearTrack(PropertySequenceAsset& sequence, const char* node, const char* property, float seconds,
                          const Vector& from, const Vector& to);
bool AddSampleLinearTrack(PropertySequenceAsset& sequence, const char* node, const char* property, float seconds,
                          float from, float to);
// A sequence asset, written derived, that slides the node of that name
// once in a straight line from one local position to another over
// seconds; false when it cannot be written.
bool WriteSampleSlideSequence(const char* path, const char* node, float seconds, const Vector& from, const Vector& to);
