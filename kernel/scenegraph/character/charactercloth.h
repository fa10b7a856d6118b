#pragma once
// Character cloth: a cloth of a character (a cape on a skinned mesh) pulled
// toward where the character's skinning puts each vertex, by a per-vertex
// weight from the painted weights, and harder where the simulated cloth has
// sunk behind the animated surface. Main thread only; the blend runs once
// per frame with a physics step, from the character's skinning pass.
//
// The skinned render vertex (56 bytes): position (three floats) at 0, a
// half-float normal at 12, four bone bytes in the 32-bit word at 44 (weight
// 1 with byte 2, weight 2 with byte 1, weight 3 with byte 0, weight 4 with
// byte 3) and four half-float weights at 48.
#include "libs/toolbox/vec.h"
#include "libs/toolbox/vector.h"

class Character;

namespace Physics {
class Cloth;
}  // namespace Physics

// The cloth has cloth data whose render mesh has the skinned vertex format
// 6.
bool HasSkinnedClothMesh(const Physics::Cloth* cloth);
// That, and character-cloth mode is on.
bool UsesCharacterCloth(const Physics::Cloth* cloth);
// The painted physics weight x mapped between the animation level (0 at or
// below it) and the physics level (1 at or above it); equal levels give
// that level.
float PhysicsWeight(const Physics::Cloth* cloth, float x);
// The painted collision weight y mapped between the "do override" level (1
// at or below it) and the "don't override" level (0 at or above it); equal
// levels give that level.
float CollisionWeight(const Physics::Cloth* cloth, float y);
// One world position per cloth vertex (out is sized to the cloth's vertex
// count): every render vertex skinned by the character's matrices and
// placed by its world matrix, written at the cloth vertex it maps to (the
// last one wins). Normals are normalised (a zero normal stays zero).
void ComputeSkinnedPositions(const Physics::Cloth* cloth, Character* character, vec<Vector>& out);
void ComputeSkinnedPositionsAndNormals(const Physics::Cloth* cloth, Character* character, vec<Vector>& positions,
                                       vec<Vector>& normals);
// The per-frame blend; nothing without a live cloth that uses character
// cloth and is owned by a character.
void UpdateCharacterCloth(Physics::Cloth* cloth);
