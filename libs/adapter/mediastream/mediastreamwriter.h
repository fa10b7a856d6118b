#pragma once
// Writes a stream's data file: every track's serializer is stepped by the
// same media time, each step giving one chunk of every track; a chunk is
// written as track 0's bytes, track 1's, ... and then the entry of the next
// chunk (after the last chunk the entry of chunk 0, so a looping stream
// wraps). The stream then names the file, its first chunk entry and its
// chunk count.
class MediaStreamData;

// fileName is an engine path. False (the stream unchanged) when a track has
// no serializer, a source cannot be read or the file cannot be written.
bool WriteMediaStreamDataFile(MediaStreamData* data, const char* fileName);
