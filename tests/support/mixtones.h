#pragma once
// The mixer's output as the tests hear it: the WAV file it writes
// (VELMAR_AUDIO_WAV) and the level of one tone in a stretch of samples.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The 16-bit WAV file the mixer wrote (its own 44-byte header), read to its
// end, its channels averaged: the header's length is written only when the
// mixer closes the file. Empty for a file that is missing or not the
// mixer's.
std::vector<float> ReadMixFile(const std::string& path);

// The amplitude of an hz tone at the mixer's rate in count samples from
// first: Goertzel's filter over a Hann window. With a stride, sample k is
// samples[stride * k] (one channel of interleaved ones).
float ToneAmplitude(const std::vector<float>& samples, size_t first, size_t count, double hz, size_t stride = 1);

// The passes the output engine's mixer has done so far (0 without one): a
// line formed in a frame marks the mix at the pass count it saw.
uint64_t MixPassesDone();
