// Input files: each event kind read from its line, each bad line refused
// with its "<file>:<line>:" message, and events written back as they read.
#include "platform/input/inputfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/xinput/xinput.h"

namespace {

// Parses under the name "play.input", which is why the expected messages begin with it. A caller
// that passes error gets an empty string on success, so a wrong event count can be reported
// together with its reason.
std::vector<InputEvent> Parse(const std::string& text, std::string* error = nullptr) {
  std::vector<InputEvent> events;
  std::string message;
  const bool ok = ParseInputText(text.data(), text.size(), "play.input", &events, &message);
  if (error) *error = ok ? "" : message;
  return events;
}

// The key is a DirectInput key code, such as 0x39 for the space bar; fields not set here keep
// InputEvent's defaults.
InputEvent Key(uint32_t frame, uint8_t key, bool down) {
  InputEvent event;
  event.frame = frame;
  event.kind = INPUT_KEY;
  event.key = key;
  event.down = down;
  return event;
}

// One builder for the three mouse kinds, so some arguments are only fillers: a wheel event carries
// its steps in x, and moves and wheel events pass the left button and false.
InputEvent Mouse(uint32_t frame, InputEventKind kind, int x, int y, WindowMouseButton button, bool down) {
  InputEvent event;
  event.frame = frame;
  event.kind = kind;
  event.x = x;
  event.y = y;
  event.mouseButton = button;
  event.down = down;
  return event;
}

// For INPUT_PAD_CONNECT, down tells connect (true) from disconnect (false). The defaults let a
// case name only what its line sets, up to the last argument it needs.
InputEvent PadEvent(uint32_t frame, InputEventKind kind, uint8_t pad, bool down = false, uint16_t button = 0,
                    InputSide side = INPUT_LEFT, int16_t x = 0, int16_t y = 0, uint8_t trigger = 0) {
  InputEvent event;
  event.frame = frame;
  event.kind = kind;
  event.pad = pad;
  event.down = down;
  event.padButton = button;
  event.side = side;
  event.stickX = x;
  event.stickY = y;
  event.trigger = trigger;
  return event;
}

struct GoodLine {
  const char* line;
  InputEvent event;
};

TEST(InputFileTest, EveryEventKindReadsAsItsLineSays) {
  // The analog rows fix the scaling as well as the syntax: a stick at 0.5 reads as 16384 and at -1
  // as -32768, while a trigger at 0.5, which is 127.5 of 255, reads as 128. The last row mixes
  // leading blanks, a tab, repeated spaces and a comment.
  const GoodLine cases[] = {
      {"60 key SPACE down", Key(60, 0x39, true)},
      {"61 key W up", Key(61, 0x11, false)},
      {"1 key LEFT down", Key(1, 0xCB, true)},
      {"1 key F1 down", Key(1, 0x3B, true)},
      {"1 key NUMPAD0 up", Key(1, 0x52, false)},
      {"1 key \\ down", Key(1, 0x2B, true)},
      {"1 key RCONTROL down", Key(1, 0x9D, true)},
      {"5 mouse move 320 -12", Mouse(5, INPUT_MOUSE_MOVE, 320, -12, WINDOW_MOUSE_LEFT, false)},
      {"5 mouse button left down", Mouse(5, INPUT_MOUSE_BUTTON, 0, 0, WINDOW_MOUSE_LEFT, true)},
      {"5 mouse button right up", Mouse(5, INPUT_MOUSE_BUTTON, 0, 0, WINDOW_MOUSE_RIGHT, false)},
      {"5 mouse button middle down", Mouse(5, INPUT_MOUSE_BUTTON, 0, 0, WINDOW_MOUSE_MIDDLE, true)},
      {"6 mouse wheel -3", Mouse(6, INPUT_MOUSE_WHEEL, -3, 0, WINDOW_MOUSE_LEFT, false)},
      {"200 pad 0 connect", PadEvent(200, INPUT_PAD_CONNECT, 0, true)},
      {"201 pad 3 disconnect", PadEvent(201, INPUT_PAD_CONNECT, 3, false)},
      {"210 pad 0 button A down", PadEvent(210, INPUT_PAD_BUTTON, 0, true, XINPUT_GAMEPAD_A)},
      {"210 pad 1 button LEFT_SHOULDER up", PadEvent(210, INPUT_PAD_BUTTON, 1, false, XINPUT_GAMEPAD_LEFT_SHOULDER)},
      {"210 pad 2 button DPAD_UP down", PadEvent(210, INPUT_PAD_BUTTON, 2, true, XINPUT_GAMEPAD_DPAD_UP)},
      {"7 pad 0 stick left 0 1", PadEvent(7, INPUT_PAD_STICK, 0, false, 0, INPUT_LEFT, 0, 32767)},
      {"7 pad 0 stick right -1 0.5", PadEvent(7, INPUT_PAD_STICK, 0, false, 0, INPUT_RIGHT, -32768, 16384)},
      {"8 pad 1 trigger right 1", PadEvent(8, INPUT_PAD_TRIGGER, 1, false, 0, INPUT_RIGHT, 0, 0, 255)},
      {"8 pad 1 trigger left 0.5", PadEvent(8, INPUT_PAD_TRIGGER, 1, false, 0, INPUT_LEFT, 0, 0, 128)},
      {"  9\tkey   W down   # a comment", Key(9, 0x11, true)},
  };
  for (const GoodLine& c : cases) {
    std::string error;
    const std::vector<InputEvent> events = Parse(c.line, &error);
    // Has to stop the test on a wrong count, because events[0] is read next.
    ASSERT_EQ(events.size(), 1u) << c.line << ": " << error;
    EXPECT_TRUE(events[0] == c.event) << c.line;
    std::string written;
    ASSERT_TRUE(FormatInputEvent(events[0], &written)) << c.line;
    // The written text itself is not compared, since spacing and comments of the source line are
    // no part of the event; only the event read back from it must match.
    const std::vector<InputEvent> again = Parse(written);
    ASSERT_EQ(again.size(), 1u) << written;
    EXPECT_TRUE(again[0] == c.event) << c.line << " written as " << written;
  }
}

TEST(InputFileTest, CommentsAndBlankLinesAreSkippedAndFramesMayRepeat) {
  std::string error;
  // Covers a comment line, an empty line, a CRLF ending, a line of spaces, a comment after an
  // event and a last line without a newline. Two events share frame 60, so frames need only not go
  // backwards.
  const std::vector<InputEvent> events =
      Parse("# the sample\n\n60 key SPACE down\r\n   \n60 key W down\n61 key SPACE up # let go", &error);
  ASSERT_EQ(events.size(), 3u) << error;
  EXPECT_TRUE(events[0] == Key(60, 0x39, true));
  EXPECT_TRUE(events[1] == Key(60, 0x11, true));
  EXPECT_TRUE(events[2] == Key(61, 0x39, false));
  EXPECT_TRUE(Parse("").empty());
}

// The text may span several lines; the error is the complete message, compared word for word.
struct BadLine {
  const char* text;
  const char* error;
};

TEST(InputFileTest, EachBadLineIsNamedWithItsFileAndLine) {
  const BadLine cases[] = {
      {"1 key SPACEBAR down", "play.input:1: unknown key name \"SPACEBAR\""},
      {"1 key space down", "play.input:1: unknown key name \"space\""},
      {"1 key AT down", "play.input:1: unknown key name \"AT\""},
      {"# ok\n1 pad 0 button TURBO down", "play.input:2: unknown pad button \"TURBO\""},
      {"1 pad 4 connect", "play.input:1: pad \"4\" is not one of 0-3"},
      {"1 pad -1 connect", "play.input:1: pad \"-1\" is not one of 0-3"},
      {"1 pad 0 stick left 1.01 0", "play.input:1: stick value \"1.01\" is outside -1..1"},
      {"1 pad 0 stick right 0 nan", "play.input:1: stick value \"nan\" is outside -1..1"},
      {"1 pad 0 trigger left -0.1", "play.input:1: trigger value \"-0.1\" is outside 0..1"},
      {"5 key W down\n\n4 key W up", "play.input:3: frame 4 comes before frame 5 of the line before"},
      {"1 key W down now", "play.input:1: trailing words after the event: \"now\""},
      {"1 pad 0 connect please", "play.input:1: trailing words after the event: \"please\""},
      {"0 key W down", "play.input:1: \"0\" is not a frame number (1 to 2147483647)"},
      {"W down", "play.input:1: \"W\" is not a frame number (1 to 2147483647)"},
      {"2147483648 key W down", "play.input:1: \"2147483648\" is not a frame number (1 to 2147483647)"},
      {"3", "play.input:1: a frame number without an event"},
      {"3 joystick 0 up", "play.input:1: unknown device \"joystick\" (key, mouse or pad)"},
      {"3 key W", "play.input:1: too few words: expected <frame> key <name> down|up"},
      {"3 key W pressed", "play.input:1: expected down or up, not \"pressed\""},
      {"3 mouse button back down", "play.input:1: unknown mouse button \"back\" (left, right or middle)"},
      {"3 mouse move 1.5 2", "play.input:1: a mouse position is a whole number of pixels from -32767 to 32767"},
      {"3 mouse move 40000 2", "play.input:1: a mouse position is a whole number of pixels from -32767 to 32767"},
      {"3 mouse wheel 300", "play.input:1: wheel steps are a whole number from -273 to 273, not \"300\""},
      {"3 pad 0 rumble", "play.input:1: unknown pad event \"rumble\" (connect, disconnect, button, stick or trigger)"},
      {"3 pad 0 stick up 0 0", "play.input:1: expected left or right, not \"up\""},
  };
  for (const BadLine& c : cases) {
    // Starts with one event already in the list, so the size check below can show that a refused
    // file adds nothing and clears nothing. This matters most for the row whose first line, at
    // frame 5, is good and whose third line fails.
    std::vector<InputEvent> events(1);
    std::string error;
    EXPECT_FALSE(ParseInputText(c.text, std::string(c.text).size(), "play.input", &events, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(events.size(), 1u) << "nothing of a bad file is taken: " << c.text;
  }
}

// A bad word is shown escaped: no control byte of the file reaches the
// terminal, a NUL neither cuts the message nor makes a name of what is
// before it, quotes and backslashes are told from the message's own.
TEST(InputFileTest, BadWordsAreShownEscaped) {
  using namespace std::string_literals;
  // Holds std::string, not const char*, because some texts contain a NUL; together with the s
  // suffix on the literals this keeps the bytes after it and the true length.
  struct Case {
    std::string text;
    std::string error;
  };
  // Unprintable bytes are expected as \x and two uppercase hex digits, so ESC shows as \x1B, while
  // a quote or backslash from the file gets a backslash in front.
  const Case cases[] = {
      {"1 key \x1b[2J down"s, "play.input:1: unknown key name \"\\x1B[2J\""s},
      {"1 key SPACE\0X down"s, "play.input:1: unknown key name \"SPACE\\x00X\""s},
      {"1 key SPACE\0 down"s, "play.input:1: unknown key name \"SPACE\\x00\""s},
      {"1 pad 0 button A\0 down"s, "play.input:1: unknown pad button \"A\\x00\""s},
      {"1 key W down\a"s, "play.input:1: expected down or up, not \"down\\x07\""s},
      {"1 pad 0 stick left \"1\" 0"s, "play.input:1: stick value \"\\\"1\\\"\" is outside -1..1"s},
      {"1 mouse wheel 1\\"s, "play.input:1: wheel steps are a whole number from -273 to 273, not \"1\\\\\""s},
      {"\x7f\xb4 key W down"s, "play.input:1: \"\\x7F\\xB4\" is not a frame number (1 to 2147483647)"s},
      {"1 key W down \x9b"s, "play.input:1: trailing words after the event: \"\\x9B\""s},
  };
  for (const Case& c : cases) {
    std::vector<InputEvent> events;
    std::string error;
    EXPECT_FALSE(ParseInputText(c.text.data(), c.text.size(), "play.input", &events, &error)) << c.error;
    EXPECT_EQ(error, c.error);
    // Admits printable ASCII only. A byte of 0x80 or more fails whether char is signed, where it
    // is negative, or unsigned, where it is above 0x7E.
    for (const char byte : error) EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << error;
  }
}

TEST(InputFileTest, AFileThatCannotBeReadIsNamed) {
  std::vector<InputEvent> events;
  std::string error;
  // With no file there is no line to name, so the message has the path and the system's reason
  // only.
  EXPECT_FALSE(ReadInputFile("/nonexistent/play.input", &events, &error));
  EXPECT_EQ(error, "/nonexistent/play.input: cannot be read (No such file or directory)");
  const std::string path = ::testing::TempDir() + "/two.input";
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("1 key W down\n2 key Q up\n3 key WW up\n", file);
  // Closing flushes the buffered text; without it the read below could find an empty file.
  std::fclose(file);
  EXPECT_FALSE(ReadInputFile(path.c_str(), &events, &error));
  EXPECT_EQ(error, path + ":3: unknown key name \"WW\"");
  std::remove(path.c_str());
}

// The stick's ends reach the ends of the device's range, the middle stays
// at rest, and every device value comes back from its written number.
TEST(InputFileTest, StickAndTriggerValuesComeBackExactly) {
  // The device range is lopsided, one step longer below zero than above, so both ends and the
  // middle are checked on their own.
  EXPECT_EQ(StickOfValue(-1.0), -32768);
  EXPECT_EQ(StickOfValue(1.0), 32767);
  EXPECT_EQ(StickOfValue(0.0), 0);
  // Steps of 7 keep the run short while still covering the whole range. The y axis gets -1 -
  // stick, which mirrors x without leaving 16 bits: -32768 gives 32767, where plain negation would
  // give 32768 and not fit.
  for (int stick = -32768; stick <= 32767; stick += 7) {
    InputEvent event = PadEvent(1, INPUT_PAD_STICK, 0, false, 0, INPUT_RIGHT, static_cast<int16_t>(stick),
                                static_cast<int16_t>(-1 - stick));
    std::string line;
    ASSERT_TRUE(FormatInputEvent(event, &line));
    const std::vector<InputEvent> again = Parse(line);
    ASSERT_EQ(again.size(), 1u) << line;
    ASSERT_TRUE(again[0] == event) << line;
  }
  // Checks all 256 values through the two conversions directly, without the text form. The counter
  // is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int trigger = 0; trigger <= 255; ++trigger) {
    EXPECT_EQ(TriggerOfValue(ValueOfTrigger(static_cast<uint8_t>(trigger))), trigger);
  }
}

// Keys without an engine name cannot be written, nor read.
TEST(InputFileTest, AKeyWithoutAnEngineNameHasNoLine) {
  // Filled beforehand so that the last check can tell an untouched string from one that was
  // cleared or partly written.
  std::string line = "unchanged";
  EXPECT_FALSE(FormatInputEvent(Key(1, 0x56, true), &line));
  EXPECT_FALSE(FormatInputEvent(Key(1, 0x00, true), &line));
  EXPECT_EQ(line, "unchanged");
}

}  // namespace
