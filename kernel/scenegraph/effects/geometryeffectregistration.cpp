// The registered script types "GEKeyFrame" and "GeometryEffect": the
// effect's properties and its trigger messages.
#include "kernel/scenegraph/effects/geometryeffect.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/datatype.h"

namespace {

// The cast is unchecked and shifts no address, so e must hold the address of a GeometryEffect
// itself. The thunks and message handlers below depend on this.
GeometryEffect* AsGeometryEffect(void* e) { return static_cast<GeometryEffect*>(e); }

// The accessors are template arguments, so one pair of member functions becomes two plain static
// functions whose addresses can be registered, with no per-property data to carry.
template <float (GeometryEffect::*Get)() const, void (GeometryEffect::*Set)(float)>
struct NumberThunks {
  static float Read(void* e) { return (AsGeometryEffect(e)->*Get)(); }
  static void Write(void* e, float v) { (AsGeometryEffect(e)->*Set)(v); }
};
template <bool (GeometryEffect::*Get)() const, void (GeometryEffect::*Set)(bool)>
struct TruthThunks {
  // A truth crosses the script boundary as a byte. Reading yields exactly 0 or 1, while writing
  // takes any nonzero byte as true, so 2 reaches the setter as true.
  static uint8_t Read(void* e) { return (AsGeometryEffect(e)->*Get)() ? 1 : 0; }
  static void Write(void* e, uint8_t v) { (AsGeometryEffect(e)->*Set)(v != 0); }
};

void TriggerEffectMSG(void* e, ValueCell*) { AsGeometryEffect(e)->TriggerEffect(); }
// Arguments lie one after another in the cells: the vector fills cells 0 to 2, so the quaternion
// starts at cell 3.
void TriggerAbsMSG(void* e, ValueCell* a) { AsGeometryEffect(e)->TriggerAt(GetCellVector(a), GetCellQuat(a + 3)); }
// Takes the same TriggerOn path as the form with an offset, with a zero vector and a
// default-constructed Quat in place of the missing arguments.
void TriggerNodeMSG(void* e, ValueCell* a) {
  AsGeometryEffect(e)->TriggerOn(static_cast<Entity*>(GetCellPointer(a)), Vector(0, 0, 0), Quat());
}
// The entity takes one cell, so the vector starts at cell 1 and the quaternion at 1 + 3 = 4.
void TriggerNodeOffsMSG(void* e, ValueCell* a) {
  AsGeometryEffect(e)->TriggerOn(static_cast<Entity*>(GetCellPointer(a)), GetCellVector(a + 1), GetCellQuat(a + 4));
}
void KillAllEffectsMSG(void* e, ValueCell*) { AsGeometryEffect(e)->KillAllEffects(); }
void PauseMSG(void* e, ValueCell* a) { AsGeometryEffect(e)->SetPaused(GetCellTruth(a)); }
void SetTimeAndFreezeMSG(void* e, ValueCell* a) { AsGeometryEffect(e)->SetTimeAndFreeze(GetCellFloat(a)); }

Entity* GeometryEffectFactory(int, EntityType* type) { return new GeometryEffect(type); }

}  // namespace

EntityType* RegisterGeometryEffectType() {
  // A repeated call returns the existing type, so nothing is registered twice.
  if (GeometryEffect::s_type) return GeometryEffect::s_type;
  RegisterGEKeyFrameType();
  GeometryEffect::GetList();
  // BaseModel::s_type is read at this moment, so that type has to be registered earlier for the
  // parent link to be set.
  EntityType* type = new EntityType("GeometryEffect", BaseModel::s_type);
  GeometryEffect::s_type = type;
  type->SetFactory(GeometryEffectFactory);
  typedef GeometryEffect G;
  typedef NumberThunks<&G::GetEffectFadeThreshold, &G::SetEffectFadeThreshold> FadeThreshold;
  typedef NumberThunks<&G::GetEffectRadius, &G::SetEffectRadius> Radius;
  typedef NumberThunks<&G::GetDuration, &G::SetDuration> Duration;
  type->AddNumberProperty("effectFadeThreshold", FadeThreshold::Read, "GeometryEffect::GetEffectFadeThreshold",
                          FadeThreshold::Write, "GeometryEffect::SetEffectFadeThreshold",
                          "control=slider|min=0|max=0.1", "float");
  type->AddNumberProperty("effectRadius", Radius::Read, "GeometryEffect::GetEffectRadius", Radius::Write,
                          "GeometryEffect::SetEffectRadius", "control=slider|min=0|max=50", "float");
  // The script name differs from the accessors here: effectLifeTime reads and writes the duration.
  // The slider limits stand only in the descriptor; the thunk hands the number on unchanged.
  type->AddNumberProperty("effectLifeTime", Duration::Read, "GeometryEffect::GetDuration", Duration::Write,
                          "GeometryEffect::SetDuration", "control=slider|min=0|max=6", "float");
  struct Truth {
    const char* name;
    const char* accessor;  // GeometryEffect::Get<accessor> / Set<accessor>
    const char* descriptor;
    TruthGetter get;
    TruthSetter set;
  };
  const Truth truths[] = {
      {"looping", "Looping", "control=truth", TruthThunks<&G::GetLooping, &G::SetLooping>::Read,
       TruthThunks<&G::GetLooping, &G::SetLooping>::Write},
      {"triggerAtStart", "TriggerAtStart", "control=truth|name=",
       TruthThunks<&G::GetTriggerAtStart, &G::SetTriggerAtStart>::Read,
       TruthThunks<&G::GetTriggerAtStart, &G::SetTriggerAtStart>::Write},
      {"placeInHUD", "PlaceInHUD", "control=truth|name=", TruthThunks<&G::GetPlaceInHUD, &G::SetPlaceInHUD>::Read,
       TruthThunks<&G::GetPlaceInHUD, &G::SetPlaceInHUD>::Write},
      {"writeDepthBuffer", "WriteDepthBuffer", "control=truth|name=",
       TruthThunks<&G::GetWriteDepthBuffer, &G::SetWriteDepthBuffer>::Read,
       TruthThunks<&G::GetWriteDepthBuffer, &G::SetWriteDepthBuffer>::Write},
      {"additiveBlending", "AdditiveBlending", "control=truth|name=",
       TruthThunks<&G::GetAdditiveBlending, &G::SetAdditiveBlending>::Read,
       TruthThunks<&G::GetAdditiveBlending, &G::SetAdditiveBlending>::Write},
  };
  for (const Truth& t : truths) {
    // One accessor stem gives both names: "Looping" becomes "GeometryEffect::GetLooping" and
    // "GeometryEffect::SetLooping".
    const Str getter = Str("GeometryEffect::Get") + t.accessor, setter = Str("GeometryEffect::Set") + t.accessor;
    type->AddTruthProperty(t.name, t.get, getter.CStr(), t.set, setter.CStr(), t.descriptor, "bool");
  }
  // The signature fixes the cell layout its function reads, so the two must change together. The
  // three Trigger forms with arguments differ only in their argument lists.
  struct Handler {
    const char* signature;
    MessageHandlerFunction function;
    const char* descriptor;
    const char* name;
  };
  static const Handler kHandlers[] = {
      {"TriggerEffect", TriggerEffectMSG, "control=button|text=Trigger", "GeometryEffect::TriggerEffectMSG"},
      {"Trigger(vector,quaternion)", TriggerAbsMSG, nullptr, "GeometryEffect::TriggerAbsMSG"},
      {"Trigger(entity)", TriggerNodeMSG, nullptr, "GeometryEffect::TriggerNodeMSG"},
      {"Trigger(entity,vector,quaternion)", TriggerNodeOffsMSG, nullptr, "GeometryEffect::TriggerNodeOffsMSG"},
      {"KillAllEffects", KillAllEffectsMSG, nullptr, "GeometryEffect::KillAllEffectsMSG"},
      {"PauseAll(truth)", PauseMSG, nullptr, "GeometryEffect::PauseMSG"},
      {"SetTimeAndFreeze(number)", SetTimeAndFreezeMSG, nullptr, "GeometryEffect::SetTimeAndFreezeMSG"},
  };
  for (const Handler& h : kHandlers) type->AddMessageHandler(h.signature, h.function, h.descriptor, h.name);
  // Comes after the last property and handler has been added; new ones belong above this call.
  type->Finalize();
  return type;
}

void UnregisterGeometryEffectType() {
  // Clearing the pointer after the delete lets a later registration build the type anew instead of
  // returning a dead one.
  delete GeometryEffect::s_type;
  GeometryEffect::s_type = nullptr;
  UnregisterGEKeyFrameType();
}
