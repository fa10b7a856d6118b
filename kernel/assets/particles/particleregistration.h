#pragma once
// The start-up registration of the particle core's script types.
class EntityType;

EntityType* RegisterParticleTypeType();
void UnregisterParticleTypeType();
// The module bases, "ParticleType", "ParticleSystemAsset" (with the
// "PARTICLESYSTEMEVENT" values), "ParticleSystemSlot" and "EmitterNode".
void RegisterParticleTypes();
void UnregisterParticleTypes();
