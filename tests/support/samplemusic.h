#pragma once
// The sample's music, as the sound controller plays it:
//   - the stream (kSampleMusicPath): two mono tracks of
//     kSampleMusicFrames at 44,100 Hz, looping, a kSampleMusicHz[0] and a
//     kSampleMusicHz[1] tone, track 0 carrying the cue points
//     kSampleMusicCues;
//   - "music player", the sound controller's stream player (a child of the
//     scene's "sound system"), runs MusicPlayer; "music stems", a group
//     under "MusicGroup", is the group the music plays in (the player takes
//     the music group's first child);
//   - "music setup" under the level audio, a MusicSetup that starts on scene
//     start with "Calm" as its default state: its stream slot "music
//     stream" (MusicStreamSlot) and two track states (MusicTrigger), "Calm",
//     which switches track 0 to 1 and track 1 to 0 at once, and "Fight", the
//     reverse at the next cue point;
//   - the music follows the fight: "music intensity" under the level audio,
//     a MusicIntensityCtrl watching the heroes' faction
//     (kSampleMusicWatchedFaction), and under the set-up its "music
//     intensity container" (MusicIntensityContainer) with the definition
//     "fight intensity" (MusicIntensityDefinition) whose first level is
//     "Fight": while a hero knows enemies the sound controller plays
//     "Fight", and "Calm" again once none does.
#include <string>
#include <vector>

#include "tests/support/sounddatawriter.h"

class Node;
class SampleNodeMaker;

// The stream's asset name and the data file of its tracks.
extern const char* const kSampleMusicPath;
extern const char* const kSampleMusicDataPath;
const int kSampleMusicRate = 44100;
const double kSampleMusicHz[2] = {220.0, 330.0};
const double kSampleMusicAmplitude = 6000.0;
const int kSampleMusicFrames = 3 * kSampleMusicRate;
const int kSampleMusicCueCount = 2;
const SoundCueWrite kSampleMusicCues[kSampleMusicCueCount] = {{"verse", 33075}, {"chorus", 88200}};
// AIAGENTFACTION: the heroes' faction.
const int32_t kSampleMusicWatchedFaction = 0;

// The stream's wave sources under folder's data/sounds, its tracks' data
// file and its derived file; false when one is not written.
bool WriteSampleMusic(const std::string& folder);

// The music's player, set-up, stream slot and stems group, made with the
// scene's other sound nodes (the scene holds the sound system node): they
// take the node ids the course's own music once took, so the ids of the
// nodes after them stay. False when a node cannot be made.
bool AddSampleMusicNodes(SampleNodeMaker& maker, Node* scene);
// The rest of the music, once the scene holds the level audio
// (sampleaudio.h): the set-up and the stems group in their places, the
// track states and the fight's intensity; false when a node cannot be made
// or set.
bool AddSampleMusic(SampleNodeMaker& maker, Node* scene);
