#pragma once
// Writes what the sound system's sound data reader takes: u8 looping, u8 3D,
// u32 channels, u32 unused, u32 format (1: 16-bit PCM), u32 sample rate,
// u32 frames, u32 byte size, the samples, u32 marker count (0). The engine
// writes no sound data itself; derived sound files of tests and the sample
// data come from here.
#include <cstdint>
#include <vector>

class NativeStreamWriter;

struct SoundCueWrite {
  const char* name;
  int frame;  // in frames of the cue rate
};

// One channel of a sine tone, rising over the first 5 ms, with cue points
// whose positions refer to cueRate (written in the word the reader keeps as
// the cue rate).
void WriteToneSoundData(NativeStreamWriter& writer, int frames, int sampleRate, double hz, double amplitude,
                        bool is3d, int cueRate, const std::vector<SoundCueWrite>& cues);

// frames x channels 16-bit samples of a quiet ramp.
void WritePcmSoundData(NativeStreamWriter& writer, int channels, int frames, int sampleRate, bool looping,
                       bool is3d);
