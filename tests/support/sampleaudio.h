#pragma once
// The sample's level audio, the group "level audio" under the scene, which
// the game objects initialise with the level (every initialize_local, then
// every initialize_external):
//   - the scene's one sound system node, "sound system", runs the sound
//     controller (SoundCtrl, a pool of kSampleSoundCtrlReserve
//     controllers). It looks for the standard groups under its grandparent,
//     so it stands one level down, in "sound control", and finds them in
//     the group: "MasterSoundGroup", "EffectsGroup", "VoiceGroup" and
//     "MusicGroup" side by side (a group that nests in another as it starts
//     has the sound system rebuild its mixing graph, which stops every
//     voice, the course's music among them), "VoiceEnemies" and
//     "ProcessorEffectsGroup" under the master;
//   - "start chime": a cyclic sound definition in the effects group (the
//     controller's default group) on half a second
//     of a 3D tone (kSampleChimeHz[0]) with two child definitions on the
//     other two tones; cyclic from its start, its first play is its own
//     tone. The start area's sound action plays it on the hero (see
//     sampletriggers.h).
// Every tone is a sine of kSampleToneAmplitude (of 32,768) at 22,050 Hz
// rising over its first 5 ms, falling off with distance from
// kSampleChimeMinRange to kSampleChimeMaxRange.
#include <string>
#include <vector>

class Node;
class SampleNodeMaker;

const int kSampleChimeCount = 3;
extern const char* const kSampleChimeSoundPaths[kSampleChimeCount];
const double kSampleChimeHz[kSampleChimeCount] = {440.0, 550.0, 660.0};
const double kSampleToneAmplitude = 12000.0;
const float kSampleToneSeconds = 0.5f;
const float kSampleChimeMinRange = 2.0f;
const float kSampleChimeMaxRange = 60.0f;
const int kSampleSoundCtrlReserve = 4;

// The chimes' sound assets; false when one is not written.
bool WriteSampleAudioSounds();
// The files WriteSampleAudioSounds writes, in order.
std::vector<std::string> SampleAudioFiles();

// The level audio under the scene, the scene's "sound system" node moved
// into it; the start chime, null when a node cannot be made or set.
Node* AddSampleAudio(SampleNodeMaker& maker, Node* scene);
