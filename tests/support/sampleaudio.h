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
//     sampletriggers.h);
//   - "speech", the speech controller (SpeakCtrl), whose start speak group
//     is its child "AllSpeaks";
//   - the bikers' speech: "biker speech", a speak folder with one speak
//     definition, the line TAUNT_TARGET_A_SPOTTED (kSampleTauntSpeak, which
//     an enemy says on first facing the hero it targets) spoken (it silences
//     the player's own lines) with one voice, whose sound is "taunt line", a
//     sound definition in "VoiceGroup" on half a second of a 3D tone
//     (kSampleTauntHz); "biker sound", the character sound definition the
//     biker definition names, offers the folder as its speak reference.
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
extern const char* const kSampleTauntSoundPath;
const double kSampleTauntHz = 550.0;
const int kSampleTauntSpeak = 20;

// The chimes' and the taunt line's sound assets; false when one is not
// written.
bool WriteSampleAudioSounds();
// The files WriteSampleAudioSounds writes, in order.
std::vector<std::string> SampleAudioFiles();

// The level audio under the scene, the scene's "sound system" node moved
// into it, the biker definition (among the game objects) given its sound
// definition; the start chime, null when a node cannot be made or set.
Node* AddSampleAudio(SampleNodeMaker& maker, Node* scene);
