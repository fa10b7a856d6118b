#pragma once
// The physics system's side of the scene graph's body seams: collision
// nodes, models and embedded actor nodes hold physics articulated bodies
// of real actors, embedded joint nodes hold D6 joints, and model resources
// own an articulated body as their template. Installed while the physics
// system exists.
class ModelArticulatedBody;
class ModelRes;
namespace Physics {
class ArticulatedBody;
}

// A model resource's physics set-up: an articulated body owned by model.
ModelArticulatedBody* MakeEngineModelBody(ModelRes* model);

// The template body of a model resource built while the physics system
// exists; null for any other.
Physics::ArticulatedBody* GetModelTemplateBody(ModelRes* model);

// Installs the collision and body seams (and the model body factory);
// removal puts back what was installed before.
void InstallPhysicsBodySeams();
void RemovePhysicsBodySeams();
