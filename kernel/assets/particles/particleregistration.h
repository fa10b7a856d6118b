#pragma once
// The start-up registration of the particle core's script types.
class EntityType;

EntityType* RegisterParticleTypeType();
void UnregisterParticleTypeType();
// The module bases, "ParticleType", "ParticleSystemAsset" (with the
// "PARTICLESYSTEMEVENT" values), "ParticleSystemSlot" and "EmitterNode".
void RegisterParticleTypes();
void UnregisterParticleTypes();
// The render pipes' view of particle types (bloom factor, occlusion id):
// installed with the types, removed with them.
void InstallParticleTypeSource();
void RemoveParticleTypeSource();
