#pragma once
// Microsoft ADPCM: blocks of 4-bit codes with a per-channel header, decoded
// with integer arithmetic.
#include <cstdint>

const int kAdpcmCoefficientPairs = 7;

struct AdpcmFormat {
  int channels;
  int blockAlign;       // bytes per block
  int samplesPerBlock;  // frames per block
  int16_t coefficients[kAdpcmCoefficientPairs][2];
};

// Frames a block of blockAlign bytes holds: 2 from the header plus two per
// byte of codes per channel.
int AdpcmFramesPerBlock(int channels, int blockAlign);

// Decodes one block into frames x channels interleaved samples (at most
// format.samplesPerBlock frames, fewer for a short last block). Returns the
// frames written; 0 for a block too short for its header or a bad predictor.
int DecodeAdpcmBlock(const AdpcmFormat& format, const uint8_t* block, int blockBytes, int16_t* out);
