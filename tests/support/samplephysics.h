#pragma once
// The sample's physics models, written while a physics system exists so that
// their articulated bodies go into their derived files:
//   /models/flag.model: pivot "pole" (a collision box) with a 10 x 10 cloth
//   "banner" (0.2 m apart) pinned along its top,
//   /models/ragdoll.model: an articulated chain of three pivots "pelvis",
//   "chest" and "head", 0.5 m apart upwards, each a collision box (three
//   actors and the joints the model's default set-up makes between them,
//   limited by its .modelInfo: swings within 45 degrees, twists within 30
//   either way; the .modelInfo is written by the model and read back as
//   the model is built again for its derived file).
// The physics types a caller has not registered are registered for the
// writing and removed again.
extern const char* const kSampleFlagModelPath;
extern const char* const kSampleRagdollModelPath;
extern const char* const kSampleRagdollInfoPath;
extern const float kSampleRagdollSwing;
extern const float kSampleRagdollTwist;

struct ModelSource;
class ModelRes;

bool WriteSamplePhysicsModels();
// Writes a model from the source the same way, with its body (cloths
// cooked); animation, when given, is the clip a skinned model plays.
bool WriteSampleModelWithBody(const char* path, ModelSource& source, const char* animation = nullptr);

// The characters' ragdolls: the total mass the ragdoll set-up tool
// (CharacterRagdollSetup) spreads over a character's ragdoll bodies.
extern const float kSampleRagdollTotalMass;
// Writes a character model the same way, its ragdoll (the source's
// articulated body) set up first by that tool: a character showing the
// model built is handed to it and its button pressed, so the bodies' masses
// and dampings and the joints' limits and frames are the tool's, stored with
// the body in the derived file. False when the tool changed nothing.
bool WriteSampleCharacterModelWithRagdoll(const char* path, ModelSource& source);
