#pragma once
// Our COM stand-in: per-process initialisation counting and object creation
// by class id, which reaches the XAudio2 layer's engine, reverb and volume
// meter.
#include <cstdint>

typedef int32_t HRESULT;

struct ComGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const ComGuid& o) const;
};

const HRESULT kComOk = 0;
const HRESULT kComFalse = 1;  // already initialised: counted again
const HRESULT kComNotInitialised = static_cast<HRESULT>(0x800401F0u);
const HRESULT kComClassNotRegistered = static_cast<HRESULT>(0x80040154u);
const HRESULT kComInvalidArgument = static_cast<HRESULT>(0x80070057u);

const uint32_t kComMultithreaded = 0;

// The classes this layer makes.
extern const ComGuid kClassXAudio2;      // {FAC23F48-31F5-45A8-B49B-5225D61401AA}
extern const ComGuid kClassReverb;       // {6F6EA3A9-2CF5-41CF-91C1-2170B1540063}
extern const ComGuid kClassVolumeMeter;  // {C0C56F46-29B1-44E9-9939-A32CE86867E2}

HRESULT CoInitializeEx(void* reserved, uint32_t model);
void CoUninitialize();
int ComGetInitialiseCount();

// Makes an object of the class: an XAudio2Engine (not yet initialised), an
// XAudio2Reverb or an XAudio2VolumeMeter. Fails when COM is not initialised
// or the class is unknown.
HRESULT CoCreateInstance(const ComGuid& classId, void** object);
