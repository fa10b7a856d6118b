// The script types of the initializers, with their properties.
#include "kernel/assets/particles/affectors/initializers.h"
#include "kernel/assets/particles/affectors/moduleproperties.h"

namespace {

// Adds no properties, so the type is finalized as soon as it exists; a null result is just
// skipped.
void RegisterPositionInitializer() {
  EntityType* t = BeginParticleModuleType(PositionInitializer::s_type, "PositionInitializer",
                                          ParticleInitializer::s_type, ParticleModuleCreate<PositionInitializer>);
  if (t) t->Finalize();
}

// V is short for VarianceInitializer in the template arguments of the hand-written size property.
// A null type ends only this function, so the other initializers still get their turn.
void RegisterVarianceInitializer() {
  typedef VarianceInitializer V;
  EntityType* t = BeginParticleModuleType(V::s_type, "VarianceInitializer", ParticleInitializer::s_type,
                                          ParticleModuleCreate<V>);
  if (!t) return;
  VELMAR_MODULE_VECTOR(t, VarianceInitializer, "position", Position, "control=string");
  // The key orientation goes with the accessor stem Orient, while rotation is a property of its
  // own; the two keys are not interchangeable.
  VELMAR_MODULE_VECTOR(t, VarianceInitializer, "orientation", Orient, "control=string");
  VELMAR_MODULE_VECTOR(t, VarianceInitializer, "rotation", Rotation, "control=string");
  // The accessors are named ...Size; Entity's own GetSize is taken.
  t->AddNumberProperty("sizeVariance", ParticleNumberGet<V, &V::GetSizeVariance>, "VarianceInitializer::GetSize",
                       ParticleNumberSet<V, &V::SetSizeVariance>, "VarianceInitializer::SetSize",
                       "control=spinner|min=0|max=10|precision=0.1", "float");
  VELMAR_MODULE_NUMBER(t, VarianceInitializer, "alpha", Alpha, "control=spinner|min=0|max=10|precision=0.1");
  VELMAR_MODULE_NUMBER(t, VarianceInitializer, "life", Life, "control=spinner|min=0|max=10|precision=0.1");
  // Units differ between these spinners although their ranges are alike: the captions give speed
  // in percent and spread in degrees.
  VELMAR_MODULE_NUMBER(t, VarianceInitializer, "speed", Speed,
                       "control=spinner|min=0|max=10|precision=0.1|caption=Speed Variance (pct)");
  VELMAR_MODULE_NUMBER(t, VarianceInitializer, "spread", Spread,
                       "control=spinner|min=0|max=10|precision=0.1|caption=Spread (degrees)");
  VELMAR_MODULE_TRUTH(t, VarianceInitializer, "useLocalOrientation", UseLocalOrientation,
                      "control=truth|caption=use localorientation");
  t->Finalize();
}

// Uses the keys numX and numY just as UVArrayAffector does, but on a separate type with its own
// accessors.
void RegisterUVArrayInitializer() {
  EntityType* t = BeginParticleModuleType(UVArrayInitializer::s_type, "UVArrayInitializer",
                                          ParticleInitializer::s_type, ParticleModuleCreate<UVArrayInitializer>);
  if (!t) return;
  VELMAR_MODULE_INTEGER(t, UVArrayInitializer, "numX", NumX, "control=spinner|min=0|max=10000");
  VELMAR_MODULE_INTEGER(t, UVArrayInitializer, "numY", NumY, "control=spinner|min=0|max=10000");
  t->Finalize();
}

void RegisterColorRangeInitializer() {
  EntityType* t = BeginParticleModuleType(ColorRangeInitializer::s_type, "ColorRangeInitializer",
                                          ParticleInitializer::s_type, ParticleModuleCreate<ColorRangeInitializer>);
  if (!t) return;
  // Same key as in ColorSequenceAffector but used differently: InitializeParticle picks one random
  // point of the gradient for the particle's start, while the affector follows the gradient with
  // age.
  VELMAR_MODULE_STRING(t, ColorRangeInitializer, "colorSequence", ColorString,
                       "control=colorgradient|caption=start color");
  t->Finalize();
}

}  // namespace

// ParticleInitializer::s_type is read in each of these calls, so that base type has to be
// registered earlier.
void RegisterParticleInitializerTypes() {
  RegisterPositionInitializer();
  RegisterVarianceInitializer();
  RegisterUVArrayInitializer();
  RegisterColorRangeInitializer();
}

// Reverse of the registration order. A type added above has to be listed here too.
void UnregisterParticleInitializerTypes() {
  DeleteParticleModuleTypes({&ColorRangeInitializer::s_type, &UVArrayInitializer::s_type, &VarianceInitializer::s_type,
                             &PositionInitializer::s_type});
}
