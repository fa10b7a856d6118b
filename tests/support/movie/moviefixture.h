#pragma once
// Writes small movies for tests: Matroska files with lossless FFV1 video
// (4:2:0, optional alpha) and 16-bit PCM sound streams, every pixel and
// sample given by the pattern functions below.
#include <cstdint>
#include <string>
#include <vector>

struct TestMovieLayout {
  int width = 64;
  int height = 48;
  int frames = 6;
  bool alpha = false;
  int frameRate = 25;
  std::vector<int> soundChannels;  // one entry per sound stream
  int sampleRate = 44100;
};

// False (and a message on stderr) when the libraries cannot write it.
bool WriteTestMovie(const std::string& path, const TestMovieLayout& layout);

// plane 0 Y, 1 cB, 2 cR, 3 A; frame from 0.
uint8_t TestMoviePixel(int frame, int plane, int x, int y);
int16_t TestMovieSample(int stream, int channel, int64_t frame);
