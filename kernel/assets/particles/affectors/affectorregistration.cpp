// The script types of the affectors other than collision, with their
// properties.
#include "kernel/assets/particles/affectors/moduleproperties.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"

namespace {

// Opens one registration block: declares t and asks BeginParticleModuleType for a type under
// ParticleAffector, named after the C++ class through #Class, so renaming a class also renames its
// script type. The return leaves the whole enclosing function, so a null type skips the blocks
// below it as well. The last statement has no semicolon; the place of use supplies it.
#define VELMAR_BEGIN_AFFECTOR(Class)                                                                     \
  EntityType* t = BeginParticleModuleType(Class::s_type, #Class, ParticleAffector::s_type, \
                                          ParticleModuleCreate<Class>);                                  \
  if (!t) return

// Each block has its own braces because the macro declares t, and a second t in one scope would
// not compile. Properties are added after the macro, and Finalize comes last.
void RegisterMotionAffectors() {
  {
    VELMAR_BEGIN_AFFECTOR(RotateAffector);
    VELMAR_MODULE_NUMBER(t, RotateAffector, "rotationx", RotationX,
                         "control=spinner|min=-360|max=360|precision=0.1|caption=X deg/sec");
    VELMAR_MODULE_NUMBER(t, RotateAffector, "rotationy", RotationY,
                         "control=spinner|min=-360|max=360|precision=0.1|caption=Y deg/sec");
    VELMAR_MODULE_NUMBER(t, RotateAffector, "rotationz", RotationZ,
                         "control=spinner|min=-360|max=360|precision=0.1|caption=Z deg/sec");
    t->Finalize();
  }
  {
    VELMAR_BEGIN_AFFECTOR(LinearForceAffector);
    VELMAR_MODULE_VECTOR(t, LinearForceAffector, "force", Force, "control=string");
    t->Finalize();
  }
  {
    VELMAR_BEGIN_AFFECTOR(DampeningAffector);
    VELMAR_MODULE_NUMBER(t, DampeningAffector, "damp", Damp, "control=spinner");
    t->Finalize();
  }
}

void RegisterAppearanceAffectors() {
  {
    VELMAR_BEGIN_AFFECTOR(ColorSequenceAffector);
    VELMAR_MODULE_STRING(t, ColorSequenceAffector, "colorSequence", ColorString,
                         "control=colorgradient|caption=Color over time");
    t->Finalize();
  }
  {
    VELMAR_BEGIN_AFFECTOR(OpacitySequenceAffector);
    // The key is colorSequence here too, the same as for ColorSequenceAffector; only the caption
    // speaks of opacity. Scripts have to use the key, not the caption.
    VELMAR_MODULE_STRING(t, OpacitySequenceAffector, "colorSequence", ColorString,
                         "control=brightnessgradient|caption=Opacity over time");
    t->Finalize();
  }
  {
    VELMAR_BEGIN_AFFECTOR(SizeSequenceAffector);
    VELMAR_MODULE_STRING(t, SizeSequenceAffector, "sizeOverTime", SizeString, "control=brightnessgradient");
    VELMAR_MODULE_NUMBER(t, SizeSequenceAffector, "factor", Factor, "control=spinner|min=1|max=10|delta=0.01");
    t->Finalize();
  }
  {
    VELMAR_BEGIN_AFFECTOR(GrowthAffector);
    // The range goes below zero because GrowthAffector::Apply adds dt times growth to both sizes:
    // growth -2 with dt 0.5 takes 1 off sizeX and sizeY.
    VELMAR_MODULE_NUMBER(t, GrowthAffector, "growth", Growth, "control=spinner|min=-10|max=10|delta=0.01");
    t->Finalize();
  }
  {
    VELMAR_BEGIN_AFFECTOR(TraceAffector);
    VELMAR_MODULE_NUMBER(t, TraceAffector, "stretchRatio", StretchRatio, "control=spinner|min=-10|max=10|delta=0.01");
    t->Finalize();
  }
  {
    VELMAR_BEGIN_AFFECTOR(IlluminationAffector);
    VELMAR_MODULE_TRUTH(t, IlluminationAffector, "ambient", AmbientEnabled, "control=truth|caption=Receive ambient");
    VELMAR_MODULE_STRING(t, IlluminationAffector, "selfIllumination", SISequenceString, "control=colorgradient");
    VELMAR_MODULE_NUMBER(t, IlluminationAffector, "bloomFactor", BloomFactor, "control=spinner|min=0|max=1");
    VELMAR_MODULE_STRING(t, IlluminationAffector, "bloomSequence", BloomSequenceString, "control=colorgradient");
    t->Finalize();
  }
  {
    VELMAR_BEGIN_AFFECTOR(UVArrayAffector);
    VELMAR_MODULE_NUMBER(t, UVArrayAffector, "frameRate", FrameRate, "control=spinner|caption=Frame Rate");
    VELMAR_MODULE_INTEGER(t, UVArrayAffector, "numX", NumX, "control=spinner|precision=1|caption=columns");
    VELMAR_MODULE_INTEGER(t, UVArrayAffector, "numY", NumY, "control=spinner|precision=1|caption=rows");
    VELMAR_MODULE_INTEGER(t, UVArrayAffector, "animationMode", AnimationMode,
                          "control=dropdown|items=Forward:0,reverse:1");
    VELMAR_MODULE_TRUTH(t, UVArrayAffector, "randomize", Randomize, "control=truth|caption=Randomize");
    t->Finalize();
  }
  {
    VELMAR_BEGIN_AFFECTOR(EventGeneratorAffector);
    // The stored number becomes event.code in EventGeneratorAffector::Apply, and an EventSpawner
    // reacts only when its own channel equals it. With CUSTOM_1 chosen, 9 is sent, so the
    // listening spawner needs 9 too.
    VELMAR_MODULE_INTEGER(t, EventGeneratorAffector, "eventChannel", EventChannel,
                          "control=dropdown|items=CUSTOM_1:9,CUSTOM_2:10");
    VELMAR_MODULE_NUMBER(t, EventGeneratorAffector, "interval", Interval, "control=spinner|min=0|max=10");
    // Start and end are fractions of a particle's age, hence 0 to 1: Apply signals live particles
    // whose age fraction lies between them, both ends included.
    VELMAR_MODULE_NUMBER(t, EventGeneratorAffector, "startTime", StartTime, "control=spinner|min=0|max=1");
    VELMAR_MODULE_NUMBER(t, EventGeneratorAffector, "endTime", EndTime, "control=spinner|min=0|max=1");
    t->Finalize();
  }
}

#undef VELMAR_BEGIN_AFFECTOR

}  // namespace

// ParticleAffector::s_type is read during these calls, so the base type has to be registered
// before this runs.
void RegisterParticleAffectorTypes() {
  RegisterMotionAffectors();
  RegisterAppearanceAffectors();
}

// Lists the slots in exact reverse of the registration order, by address rather than by value. A
// new affector needs an entry here as well as a block above.
void UnregisterParticleAffectorTypes() {
  DeleteParticleModuleTypes({&EventGeneratorAffector::s_type, &UVArrayAffector::s_type, &IlluminationAffector::s_type,
                             &TraceAffector::s_type, &GrowthAffector::s_type, &SizeSequenceAffector::s_type,
                             &OpacitySequenceAffector::s_type, &ColorSequenceAffector::s_type,
                             &DampeningAffector::s_type, &LinearForceAffector::s_type, &RotateAffector::s_type});
}
