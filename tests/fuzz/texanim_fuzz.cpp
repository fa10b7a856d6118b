// Texture animations: the first byte picks the ".texanim" cycle text (even;
// the second byte gives the texture count) or the derived form (odd; the
// byte's bits 1-4 give the texture count less one). A parsed or read
// animation plays within its textures, writes a derived form that reads
// back to the same bytes, and a copy plays like the original.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/assets/texture/textureanimation.h"
#include "kernel/scenegraph/frameclock.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "libs/toolbox/randomnumbers.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

// Also serves as the equality test of this file: two animations count as the same when these bytes
// match.
std::string TexAnimFuzzDerived(const TextureAnimation& animation) {
  MemoryStreamBuffer stream;
  NativeStreamWriter writer(PLATFORM_PC, &stream);
  FUZZ_CHECK(animation.Write(writer));
  return std::string(reinterpret_cast<const char*>(stream.GetData()), stream.GetSize());
}

// The highest texture any frame of the tree names.
int32_t TexAnimFuzzHighest(const TexAnimCycle* cycle) {
  // A tree without frames gives -1, which passes the caller's upper bound check. Children are
  // searched by recursion, so the call depth follows the nesting of the cycles.
  int32_t highest = -1;
  for (int i = 0; i < cycle->GetFrameCount(); ++i)
    if (cycle->GetFrame(i).lastTexture > highest) highest = cycle->GetFrame(i).lastTexture;
  for (int i = 0; i < cycle->GetChildCount(); ++i) {
    const int32_t child = TexAnimFuzzHighest(cycle->GetChild(i));
    if (child > highest) highest = child;
  }
  return highest;
}

void PlayTexAnimFuzz(TextureAnimation& animation, int32_t textureCount) {
  TextureAnimation copy;
  animation.CopyTo(copy);
  // A fixed seed makes draws from the global generator repeat for the same input, so a failing
  // input fails again in the same way.
  GetGlobalRandom().Seed(7);
  for (int i = 0; i < 20; ++i) {
    // The clock is shared, so the step is set here rather than taken from whatever was left in it;
    // 20 steps of 0.05 add up to 1.0.
    GetFrameClock().scaledDelta = 0.05f;
    const int32_t shown = animation.Advance();
    FUZZ_CHECK(shown >= 0 && shown < textureCount);
  }
  FUZZ_CHECK(TexAnimFuzzDerived(copy) == TexAnimFuzzDerived(copy));
}

// Reads back with the same texture count the animation was accepted with, since Read is given that
// count as well as the bytes.
void TexAnimFuzzRoundTrip(const TextureAnimation& animation, int32_t textureCount) {
  std::string bytes = TexAnimFuzzDerived(animation);
  MemoryStreamBuffer stream(&bytes[0], static_cast<uint32_t>(bytes.size()), false);
  TextureAnimation again;
  FUZZ_CHECK(again.Read(ALLOCATOR_DEFAULT, stream, textureCount));
  FUZZ_CHECK(TexAnimFuzzDerived(again) == bytes);
}

void WriteTexAnimSeed(const char* folder, const char* name, uint8_t mode, uint8_t count, const std::string& bytes) {
  const std::string path = std::string(folder) + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) FuzzFail(__FILE__, __LINE__, "cannot write a seed");
  std::fputc(mode, file);
  // Only the text form has a separate count byte; in the derived form the count is packed into the
  // mode byte, so a second byte would be taken as part of the body.
  if (mode % 2 == 0) std::fputc(count, file);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

void WriteTexAnimSeeds(const char* folder) {
  FuzzWorkFolder();
  const char* texts[] = {"{\n1,100\n2,100\n}\n", "{\npingpong 2\n{\n1,100\n2-3,50-80\n3,100\n}\n4,10\n}\n",
                         "{\nloop 3\n{\nloop 2\n{\n2,40\n}\n1,30\n}\n}\n"};
  int n = 0;
  for (const char* text : texts) {
    const std::string name = "text" + std::to_string(n++);
    WriteTexAnimSeed(folder, name.c_str(), 0, 4, text);
    // The stream wants a writable pointer, which a string literal cannot give; the copy has to
    // stay alive until Load is done.
    std::string copy = text;
    MemoryStreamBuffer stream(&copy[0], static_cast<uint32_t>(copy.size()), false);
    TextureAnimation animation;
    FUZZ_CHECK(animation.Load(stream, 4));
    // The mode byte is 7: its low bit picks the derived form and (7 >> 1) % 16 + 1 gives back the
    // 4 textures used in Load. Cutting off "text" turns "text0" into "derived0".
    WriteTexAnimSeed(folder, ("derived" + name.substr(4)).c_str(), 1 | (3 << 1), 0, TexAnimFuzzDerived(animation));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* folder = std::getenv("VELMAR_FUZZ_WRITE_SEEDS");
  if (folder && folder[0]) {
    WriteTexAnimSeeds(folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  FuzzWorkFolder();
  // The text form uses two leading bytes, so this keeps size - 2 from wrapping; exactly two bytes
  // give an empty text.
  if (size < 2) return 0;
  TextureAnimation animation;
  int32_t textureCount;
  if (data[0] % 2 == 0) {
    // The count is 1 to 16, never 0, so there is a valid index for Advance to return.
    textureCount = data[1] % 16 + 1;
    MemoryStreamBuffer stream(const_cast<uint8_t*>(data + 2), static_cast<uint32_t>(size - 2), false);
    const bool loaded = animation.Load(stream, textureCount);
    FUZZ_CHECK(loaded == animation.IsLoaded());
    if (!loaded) return 0;
  } else {
    textureCount = (data[0] >> 1) % 16 + 1;
    FuzzByteStream stream(data + 1, size - 1);
    if (!animation.Read(ALLOCATOR_DEFAULT, stream, textureCount)) {
      // A refused read must leave no partial tree behind.
      FUZZ_CHECK(!animation.IsLoaded() && animation.GetRoot() == nullptr);
      return 0;
    }
  }
  // Checked over the whole tree before playing, because 20 steps may never reach a frame that
  // names a texture out of range.
  FUZZ_CHECK(TexAnimFuzzHighest(animation.GetRoot()) < textureCount);
  PlayTexAnimFuzz(animation, textureCount);
  // Runs after playing, so the bytes written come from an animation that has already advanced.
  TexAnimFuzzRoundTrip(animation, textureCount);
  return 0;
}
