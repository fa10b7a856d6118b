#include "platform/com/com.h"

#include <atomic>
#include <cstring>

#include "platform/xaudio2/reverb.h"
#include "platform/xaudio2/xapo.h"
#include "platform/xaudio2/xaudio2.h"

namespace {
std::atomic<int> g_initialised(0);
}  // namespace

const ComGuid kClassXAudio2 = {0xFAC23F48, 0x31F5, 0x45A8, {0xB4, 0x9B, 0x52, 0x25, 0xD6, 0x14, 0x01, 0xAA}};
const ComGuid kClassReverb = {0x6F6EA3A9, 0x2CF5, 0x41CF, {0x91, 0xC1, 0x21, 0x70, 0xB1, 0x54, 0x00, 0x63}};
const ComGuid kClassVolumeMeter = {0xC0C56F46, 0x29B1, 0x44E9, {0x99, 0x39, 0xA3, 0x2C, 0xE8, 0x68, 0x67, 0xE2}};

bool ComGuid::operator==(const ComGuid& o) const {
  return data1 == o.data1 && data2 == o.data2 && data3 == o.data3 && std::memcmp(data4, o.data4, 8) == 0;
}

HRESULT CoInitializeEx(void*, uint32_t) { return g_initialised.fetch_add(1) == 0 ? kComOk : kComFalse; }

void CoUninitialize() {
  int count = g_initialised.load();
  while (count > 0 && !g_initialised.compare_exchange_weak(count, count - 1)) {
  }
}

int ComGetInitialiseCount() { return g_initialised.load(); }

HRESULT CoCreateInstance(const ComGuid& classId, void** object) {
  if (!object) return kComInvalidArgument;
  *object = nullptr;
  if (g_initialised.load() <= 0) return kComNotInitialised;
  if (classId == kClassXAudio2) {
    *object = new XAudio2Engine();
  } else if (classId == kClassReverb) {
    *object = static_cast<CXAPOBase*>(new XAudio2Reverb());
  } else if (classId == kClassVolumeMeter) {
    *object = static_cast<CXAPOBase*>(new XAudio2VolumeMeter());
  } else {
    return kComClassNotRegistered;
  }
  return kComOk;
}
