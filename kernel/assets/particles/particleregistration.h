#pragma once
// The start-up registration of the particle core's script types.
class EntityType;

EntityType* RegisterParticleTypeType();
void UnregisterParticleTypeType();
// The module bases, "ParticleType" and "ParticleSystemAsset" (with the
// "PARTICLESYSTEMEVENT" values).
void RegisterParticleTypes();
void UnregisterParticleTypes();
