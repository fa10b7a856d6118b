// The two I3DL2 reverb descriptions, their parameters and presets.
#include "libs/adapter/sound/soundeffect.h"

namespace {
// One row of the parameter list shared by both reverb descriptions; RegisterReverbDescription
// hands the four fields to AddParameter in this order. The range is only recorded there: nothing
// between the preset table and SetFloat clamps a value, so preset rows must already lie inside it.
struct ReverbParameter {
  const char* name;
  float minimum;
  float maximum;
  const char* help;
};

// Row order fixes the parameter index: Level is 0, Room is 1, and so on up to HFReference at 11.
// Preset rows are stored by that index, so inserting, removing or moving a row here needs the same
// change in every preset row, in the array size of ReverbPreset and in the copying loop. The
// defaults quoted in the help texts are prose for the reader; the code does not take values from
// them.
const ReverbParameter kReverbParameters[] = {
    {"Level", 0.0f, 1.0f, "Overall reverb level. Default is 1."},
    {"Room", -10000.0f, 0.0f,
     "Attenuation of the room effect, in millibels (mB), in the range from -10000 to 0. The default value is -1000 "
     "mB."},
    {"RoomHF", -10000.0f, 0.0f,
     "Attenuation of the room high-frequency effect, in mB, in the range from -10000 to 0. The default value is 0 "
     "mB."},
    {"DecayTime", 0.1f, 20.0f,
     "Decay time, in seconds, in the range from 0.1 to 20.0 The default value is 1.49 seconds."},
    {"DecayHFRatio", 0.1f, 2.0f,
     "Ratio of the decay time at high frequencies to the decay time at low frequencies, in the range from 0.1 to "
     "2.0 The default value is 0.83."},
    {"Reflections", -10000.0f, 1000.0f,
     "Attenuation of early reflections relative to lRoom, in mB, in the range from -10000 to 1000. The default "
     "value is -2602 mB."},
    {"ReflectionsDelay", 0.0f, 0.3f,
     "Delay time of the first reflection relative to the direct path, in seconds, in the range from 0 to 0.3. The "
     "default value is 0.007 seconds."},
    {"Reverb", -10000.0f, 2000.0f,
     "Attenuation of late reverberation relative to lRoom, in mB, in the range from -10000 to 2000. The default "
     "value is 200 mB."},
    {"ReverbDelay", 0.0f, 0.1f,
     "Time limit between the early reflections and the late reverberation relative to the time of the first "
     "reflection, in seconds, in the range from 0 to 0.1. The default value is 0.011 seconds."},
    {"Diffusion", 0.0f, 100.0f,
     "Echo density in the late reverberation decay, in percent, in the range from 0 to 100. The default value is "
     "100.0 percent."},
    {"Density", 0.0f, 100.0f,
     "Modal density in the late reverberation decay, in percent, in the range from 0 to 100. The default value is "
     "100.0 percent."},
    {"HFReference", 20.0f, 20000.0f,
     "Reference high frequency, in hertz, in the range from 20 to 20000. The default value is 5000.0 Hz."},
};

// A preset as plain numbers, where column i belongs to parameter i. In the "cave" row, for
// example, values[3] = 2.91 is the DecayTime and values[4] = 1.30 the DecayHFRatio. A row with too
// few numbers still compiles and its missing tail becomes 0, so count the columns when adding one.
struct ReverbPreset {
  const char* name;
  float values[12];  // Level, then Room .. HFReference
};

// Level, then the environment presets of the I3DL2 guideline (IASIG,
// "Interactive 3D Audio Rendering Guidelines, Level 2.0", 1999, environment
// preset table): Room, RoomHF, DecayTime, DecayHFRatio, Reflections,
// ReflectionsDelay, Reverb, ReverbDelay, Diffusion, Density, HFReference.
const ReverbPreset kReverbPresets[] = {
    {"off", {0, -10000, -10000, 1.49f, 0.83f, -10000, 0.007f, -10000, 0.011f, 100, 100, 5000}},
    {"default", {1, -10000, 0, 1.00f, 0.50f, -10000, 0.020f, -10000, 0.040f, 100, 100, 5000}},
    {"generic", {1, -1000, -100, 1.49f, 0.83f, -2602, 0.007f, 200, 0.011f, 100, 100, 5000}},
    {"paddedcell", {1, -1000, -6000, 0.17f, 0.10f, -1204, 0.001f, 207, 0.002f, 100, 100, 5000}},
    {"room", {1, -1000, -454, 0.40f, 0.83f, -1646, 0.002f, 53, 0.003f, 100, 100, 5000}},
    {"bathroom", {1, -1000, -1200, 1.49f, 0.54f, -370, 0.007f, 1030, 0.011f, 100, 60, 5000}},
    {"livingroom", {1, -1000, -6000, 0.50f, 0.10f, -1376, 0.003f, -1104, 0.004f, 100, 100, 5000}},
    {"stoneroom", {1, -1000, -300, 2.31f, 0.64f, -711, 0.012f, 83, 0.017f, 100, 100, 5000}},
    {"auditorium", {1, -1000, -476, 4.32f, 0.59f, -789, 0.020f, -289, 0.030f, 100, 100, 5000}},
    {"concerthall", {1, -1000, -500, 3.92f, 0.70f, -1230, 0.020f, -2, 0.029f, 100, 100, 5000}},
    {"cave", {1, -1000, 0, 2.91f, 1.30f, -602, 0.015f, -302, 0.022f, 100, 100, 5000}},
    {"arena", {1, -1000, -698, 7.24f, 0.33f, -1166, 0.020f, 16, 0.030f, 100, 100, 5000}},
    {"hangar", {1, -1000, -1000, 10.05f, 0.23f, -602, 0.020f, 198, 0.030f, 100, 100, 5000}},
    {"carpetedhallway", {1, -1000, -4000, 0.30f, 0.10f, -1831, 0.002f, -1630, 0.030f, 100, 100, 5000}},
    {"hallway", {1, -1000, -300, 1.49f, 0.59f, -1219, 0.007f, 441, 0.011f, 100, 100, 5000}},
    {"stonecorridor", {1, -1000, -237, 2.70f, 0.79f, -1214, 0.013f, 395, 0.020f, 100, 100, 5000}},
    {"alley", {1, -1000, -270, 1.49f, 0.86f, -1204, 0.007f, -4, 0.011f, 100, 100, 5000}},
    {"forest", {1, -1000, -3300, 1.49f, 0.54f, -2560, 0.162f, -613, 0.088f, 79, 100, 5000}},
    {"city", {1, -1000, -800, 1.49f, 0.67f, -2273, 0.007f, -2217, 0.011f, 50, 100, 5000}},
    {"mountains", {1, -1000, -2500, 1.49f, 0.21f, -2780, 0.300f, -2014, 0.100f, 27, 100, 5000}},
    {"quarry", {1, -1000, -1000, 1.49f, 0.83f, -10000, 0.061f, 500, 0.025f, 100, 100, 5000}},
    {"plain", {1, -1000, -2000, 1.49f, 0.50f, -2466, 0.179f, -2514, 0.100f, 21, 100, 5000}},
    {"parkinglot", {1, -1000, 0, 1.65f, 1.50f, -1363, 0.008f, -1153, 0.012f, 100, 100, 5000}},
    {"sewerpipe", {1, -1000, -1000, 2.81f, 0.14f, 429, 0.014f, 648, 0.021f, 80, 60, 5000}},
    {"underwater", {1, -1000, -4000, 1.49f, 0.10f, -449, 0.007f, 1700, 0.011f, 100, 100, 5000}},
    {"smallroom", {1, -1000, -600, 1.10f, 0.83f, -400, 0.005f, 500, 0.010f, 100, 100, 5000}},
    {"mediumroom", {1, -1000, -600, 1.30f, 0.83f, -1000, 0.010f, -200, 0.020f, 100, 100, 5000}},
    {"largeroom", {1, -1000, -600, 1.50f, 0.83f, -1600, 0.020f, -1000, 0.040f, 100, 100, 5000}},
    {"mediumhall", {1, -1000, -600, 1.80f, 0.70f, -1300, 0.015f, -800, 0.030f, 100, 100, 5000}},
    {"largehall", {1, -1000, -600, 1.80f, 0.70f, -2000, 0.030f, -1400, 0.060f, 100, 100, 5000}},
    {"plate", {1, -1000, -200, 1.30f, 0.90f, 0, 0.002f, 0, 0.010f, 100, 75, 5000}},
};

// Remembers the factory for a registration that has yet to happen. While it is null, the
// description is registered without a means of creating an effect.
SoundEffectFactory g_xaudio2ReverbFactory = nullptr;

void RegisterReverbDescription(const char* name, SoundEffectFactory factory) {
  // The constructor enters the object into the global description list, which keeps it reachable
  // once this local pointer is gone. It must not be deleted here.
  SoundEffectDescription* description = new SoundEffectDescription(name, factory);
  // Parameters have to come before presets: a preset takes its number of value slots from the
  // description when it is created. With the two loops swapped, the presets would have no slots
  // and SetFloat would drop every value.
  for (const ReverbParameter& parameter : kReverbParameters) {
    description->AddParameter(parameter.name, parameter.minimum, parameter.maximum, parameter.help);
  }
  for (const ReverbPreset& entry : kReverbPresets) {
    SoundEffectPreset* preset = description->AddPreset(entry.name);
    // The bound 12 has to match both the size of values and the number of rows in
    // kReverbParameters. SetFloat is the right setter for all of them, since AddParameter leaves
    // each parameter at the float kind.
    for (int i = 0; i < 12; ++i) preset->SetFloat(i, entry.values[i]);
  }
}
}  // namespace

// Can be called before or after registration: the stored pointer serves a later registration, the
// lookup updates an existing description. An effect that a processor already holds stays as it is,
// because Apply asks for the factory only when it has no effect.
void SetXAudio2ReverbFactory(SoundEffectFactory factory) {
  g_xaudio2ReverbFactory = factory;
  if (SoundEffectDescription* description = FindSoundEffectDescription("xaudio2_i3dl2_reverb")) {
    description->SetFactory(factory);
  }
}

void RegisterSoundEffectDescriptions() {
  // One name stands for both descriptions, as they are registered together. Without this check a
  // second call would append duplicates to the global list, which lookups by name would never
  // reach.
  if (FindSoundEffectDescription("xaudio2_i3dl2_reverb")) return;
  RegisterReverbDescription("xaudio2_i3dl2_reverb", g_xaudio2ReverbFactory);
  // Without a factory, Apply still blends presets of this description but creates no effect object
  // for them.
  RegisterReverbDescription("ps3_i3dl2_reverb", nullptr);
}
