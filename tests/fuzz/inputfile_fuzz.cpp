// Input files (played-back and recorded input): a text that parses either
// gives events within the file's bounds, in frame order, or one error of the
// form "<name>:<line>: <what>" naming a line of the text. Every accepted
// file written back line by line by the recorder's writer reads as the same
// events, and writing those again gives the same text.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/input/inputfile.h"
#include "tests/fuzz/fuzzsupport.h"

namespace {

std::string WriteBack(const std::vector<InputEvent>& events) {
  std::string text;
  for (const InputEvent& event : events) {
    std::string line;
    FUZZ_CHECK(FormatInputEvent(event, &line));
    FUZZ_CHECK(line.find('\n') == std::string::npos);
    text += line + "\n";
  }
  return text;
}

void CheckEvent(const InputEvent& event, uint32_t previousFrame) {
  FUZZ_CHECK(event.frame >= 1 && event.frame <= kInputLastFrame && event.frame >= previousFrame);
  FUZZ_CHECK(event.pad <= 3);
  if (event.kind == INPUT_MOUSE_MOVE) {
    FUZZ_CHECK(event.x >= -kInputMousePositionLimit && event.x <= kInputMousePositionLimit);
    FUZZ_CHECK(event.y >= -kInputMousePositionLimit && event.y <= kInputMousePositionLimit);
  }
  if (event.kind == INPUT_MOUSE_WHEEL) FUZZ_CHECK(event.x >= -kInputWheelStepLimit && event.x <= kInputWheelStepLimit);
  if (event.kind == INPUT_PAD_BUTTON) FUZZ_CHECK(NameOfPadButton(event.padButton) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputScope scope;
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<InputEvent> events;
  std::string error;
  if (!ParseInputText(text, size, "fuzz.input", &events, &error)) {
    FUZZ_CHECK(events.empty());
    FUZZ_CHECK(error.compare(0, 11, "fuzz.input:") == 0);
    const size_t colon = error.find(": ", 11);
    FUZZ_CHECK(colon != std::string::npos && colon > 11);
    size_t line = 0;
    for (size_t i = 11; i < colon; ++i) {
      FUZZ_CHECK(error[i] >= '0' && error[i] <= '9');
      line = line * 10 + static_cast<size_t>(error[i] - '0');
    }
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += text[i] == '\n' ? 1 : 0;
    FUZZ_CHECK(line >= 1 && line <= lines);
    return 0;
  }
  uint32_t previous = 0;
  for (const InputEvent& event : events) {
    CheckEvent(event, previous);
    previous = event.frame;
  }
  const std::string written = WriteBack(events);
  std::vector<InputEvent> again;
  FUZZ_CHECK(ParseInputText(written.data(), written.size(), "again.input", &again, &error));
  FUZZ_CHECK(again.size() == events.size());
  for (size_t i = 0; i < events.size(); ++i) FUZZ_CHECK(again[i] == events[i]);
  FUZZ_CHECK(WriteBack(again) == written);
  return 0;
}
