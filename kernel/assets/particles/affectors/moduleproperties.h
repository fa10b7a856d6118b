#pragma once
// Property accessors of the concrete particle modules: the script runtime
// calls plain functions on an entity address; these forward to the module's
// own getter and setter members.
#include <cstdint>
#include <initializer_list>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "libs/toolbox/vector.h"

template <class C>
C* ParticleModuleOf(void* p) {
  return static_cast<C*>(static_cast<Entity*>(p));
}
template <class C, float (C::*G)() const>
float ParticleNumberGet(void* p) {
  return (ParticleModuleOf<C>(p)->*G)();
}
template <class C, void (C::*S)(float)>
void ParticleNumberSet(void* p, float v) {
  (ParticleModuleOf<C>(p)->*S)(v);
}
template <class C, int32_t (C::*G)() const>
uint32_t ParticleIntegerGet(void* p) {
  return static_cast<uint32_t>((ParticleModuleOf<C>(p)->*G)());
}
template <class C, void (C::*S)(int32_t)>
void ParticleIntegerSet(void* p, uint32_t v) {
  (ParticleModuleOf<C>(p)->*S)(static_cast<int32_t>(v));
}
template <class C, bool (C::*G)() const>
uint8_t ParticleTruthGet(void* p) {
  return (ParticleModuleOf<C>(p)->*G)() ? 1 : 0;
}
template <class C, void (C::*S)(bool)>
void ParticleTruthSet(void* p, uint8_t v) {
  (ParticleModuleOf<C>(p)->*S)(v != 0);
}
template <class C, const char* (C::*G)() const>
const char* ParticleStringGet(void* p) {
  return (ParticleModuleOf<C>(p)->*G)();
}
template <class C, void (C::*S)(const char*)>
void ParticleStringSet(void* p, const char* v) {
  (ParticleModuleOf<C>(p)->*S)(v);
}
template <class C, Vector (C::*G)() const>
Vector ParticleVectorGet(void* p) {
  return (ParticleModuleOf<C>(p)->*G)();
}
template <class C, void (C::*S)(const Vector&)>
void ParticleVectorSet(void* p, const Vector& v) {
  (ParticleModuleOf<C>(p)->*S)(v);
}

// type->Add...Property(key, getter, "Class::GetName", setter, "Class::SetName",
// descriptor, C type).
#define VELMAR_MODULE_PROPERTY(KIND, CTYPE, type, Class, key, Name, descriptor)                                \
  type->Add##KIND##Property(key, Particle##KIND##Get<Class, &Class::Get##Name>, #Class "::Get" #Name,        \
                            Particle##KIND##Set<Class, &Class::Set##Name>, #Class "::Set" #Name, descriptor, \
                            CTYPE)
#define VELMAR_MODULE_NUMBER(type, Class, key, Name, descriptor) \
  VELMAR_MODULE_PROPERTY(Number, "float", type, Class, key, Name, descriptor)
#define VELMAR_MODULE_INTEGER(type, Class, key, Name, descriptor) \
  VELMAR_MODULE_PROPERTY(Integer, "int", type, Class, key, Name, descriptor)
#define VELMAR_MODULE_TRUTH(type, Class, key, Name, descriptor) \
  VELMAR_MODULE_PROPERTY(Truth, "bool", type, Class, key, Name, descriptor)
#define VELMAR_MODULE_STRING(type, Class, key, Name, descriptor) \
  VELMAR_MODULE_PROPERTY(String, "const char*", type, Class, key, Name, descriptor)
#define VELMAR_MODULE_VECTOR(type, Class, key, Name, descriptor) \
  VELMAR_MODULE_PROPERTY(Vector, "Vector", type, Class, key, Name, descriptor)

// A script type of a concrete module: name, base, a factory making T.
template <class T>
Entity* ParticleModuleCreate(int, EntityType* type) {
  return new T(type);
}
// The type of slot, made when missing (null when it exists already).
EntityType* BeginParticleModuleType(EntityType*& slot, const char* name, EntityType* parent,
                                    EntityFactoryFunction factory);
// Deletes the types of slots, in the order given, and clears the slots.
void DeleteParticleModuleTypes(std::initializer_list<EntityType**> slots);
