/*
 * Defines the key node's script type and the blending of two keys' values. Each script property is
 * one table row whose getter and setter are made from a pointer to the value's member, so a new
 * value needs a field, a row and, if it is to be interpolated, an entry in the blend table. The
 * cast and the unregistering both rest on s_type, which registration sets.
 */
#include "kernel/scenegraph/effects/gekeyframe.h"

#include "kernel/script/entity/entitytype.h"

EntityType* GEKeyFrame::s_type = nullptr;

namespace {

typedef float GEKeyValues::*KeyField;

// Every interpolated value, in property order after the time.
const KeyField kBlendedFields[] = {
    &GEKeyValues::translationX, &GEKeyValues::translationY, &GEKeyValues::translationZ, &GEKeyValues::scaleX,
    &GEKeyValues::scaleY,       &GEKeyValues::scaleZ,       &GEKeyValues::rotationX,    &GEKeyValues::rotationY,
    &GEKeyValues::rotationZ,    &GEKeyValues::opacity,      &GEKeyValues::textureScroll};

// Taking the member as a template argument gives each property its own plain function, so no state
// has to travel with the function pointer.
template <KeyField F>
float GetKeyThunk(void* k) {
  // The void pointer must hold the address of a GEKeyFrame: the cast from void* neither checks nor
  // adjusts it.
  return static_cast<GEKeyFrame*>(k)->Values().*F;
}
template <KeyField F>
void SetKeyThunk(void* k, float v) {
  static_cast<GEKeyFrame*>(k)->MutableValues().*F = v;
}

struct KeyProperty {
  const char* name;
  const char* accessor;  // GEKeyFrame::Get<accessor> / Set<accessor>
  const char* descriptor;
  NumberGetter get;
  NumberSetter set;
};

template <KeyField F>
KeyProperty Key(const char* name, const char* accessor, const char* descriptor) {
  return {name, accessor, descriptor, GetKeyThunk<F>, SetKeyThunk<F>};
}

Entity* GEKeyFrameFactory(int, EntityType* type) { return new GEKeyFrame(type); }

}  // namespace

GEKeyValues BlendKeyValues(const GEKeyValues& a, const GEKeyValues& b, float c, float time) {
  GEKeyValues out;
  out.time = time;
  // c is the weight of a: 1 gives a and 0 gives b. With opacity 1 in a, 0 in b and c = 0.25 the
  // result is 0.25. c is not clamped, so a value outside 0 .. 1 extrapolates.
  for (KeyField f : kBlendedFields) out.*f = (1.0f - c) * (b.*f) + c * (a.*f);
  return out;
}

GEKeyFrame* CastToGEKeyFrame(Entity* entity) {
  // Before registration and after unregistering there is no type to compare with, so every cast
  // gives null.
  if (!entity || !GEKeyFrame::s_type || !entity->GetType()) return nullptr;
  return entity->GetType()->IsOfType(GEKeyFrame::s_type) ? static_cast<GEKeyFrame*>(entity) : nullptr;
}

EntityType* RegisterGEKeyFrameType() {
  if (GEKeyFrame::s_type) return GEKeyFrame::s_type;
  EntityType* type = new EntityType("GEKeyFrame", Node::s_type);
  GEKeyFrame::s_type = type;
  type->SetFactory(GEKeyFrameFactory);
  typedef GEKeyValues V;
  const char* kMove = "control=slider|min=-2|max=2";
  const char* kScale = "control=slider|min=0|max=2";
  const char* kTurn = "control=slider|min=-3|max=3";
  const KeyProperty properties[] = {
      Key<&V::time>("keyTime", "Time", "control=slider|min=0|max=10"),
      Key<&V::translationX>("keyTranslationX", "TranslationX", kMove),
      Key<&V::translationY>("keyTranslationY", "TranslationY", kMove),
      Key<&V::translationZ>("keyTranslationZ", "TranslationZ", kMove),
      Key<&V::scaleX>("keyScaleX", "ScaleX", kScale),
      Key<&V::scaleY>("keyScaleY", "ScaleY", kScale),
      Key<&V::scaleZ>("keyScaleZ", "ScaleZ", kScale),
      Key<&V::rotationX>("keyRotationX", "RotationX", kTurn),
      Key<&V::rotationY>("keyRotationY", "RotationY", kTurn),
      Key<&V::rotationZ>("keyRotationZ", "RotationZ", kTurn),
      Key<&V::opacity>("keyOpacity", "Opacity", "control=slider|min=0|max=1"),
      Key<&V::textureScroll>("keyTextureScroll", "TextureScroll", "control=slider|min=0|max=10"),
  };
  for (const KeyProperty& p : properties) {
    // The accessor "TranslationX" becomes "GEKeyFrame::GetTranslationX" and
    // "GEKeyFrame::SetTranslationX".
    const Str getter = Str("GEKeyFrame::Get") + p.accessor, setter = Str("GEKeyFrame::Set") + p.accessor;
    type->AddNumberProperty(p.name, p.get, getter.CStr(), p.set, setter.CStr(), p.descriptor, "float");
  }
  type->Finalize();
  return type;
}

void UnregisterGEKeyFrameType() {
  // Clearing the pointer makes a second call harmless and lets a later registration build the type
  // afresh.
  delete GEKeyFrame::s_type;
  GEKeyFrame::s_type = nullptr;
}
