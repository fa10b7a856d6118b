/*
 * Turns a text of input events, one per line, into InputEvent records and writes a record back as
 * such a line. ReadInputFile loads the bytes and passes them to ParseInputText, which cuts each
 * line into LineWords, checks the frame number itself and leaves the rest to a LineParser made for
 * that line. FormatInputEvent goes the other way and uses the same name tables, so a word and its
 * value cannot drift apart. The caller's event list is replaced only when the whole text is good;
 * otherwise the error names the first bad line.
 */
#include "platform/input/inputfile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/displaywindow.h"
#include "platform/xinput/xinput.h"

namespace {

// One pad button's bit and its word in the file. The lookups use 0 for an unknown name, so an
// entry's mask must not be 0.
struct PadButtonName {
  uint16_t mask;
  const char* name;
};

const PadButtonName kPadButtonNames[] = {
    {XINPUT_GAMEPAD_A, "A"},
    {XINPUT_GAMEPAD_B, "B"},
    {XINPUT_GAMEPAD_X, "X"},
    {XINPUT_GAMEPAD_Y, "Y"},
    {XINPUT_GAMEPAD_START, "START"},
    {XINPUT_GAMEPAD_BACK, "BACK"},
    {XINPUT_GAMEPAD_DPAD_UP, "DPAD_UP"},
    {XINPUT_GAMEPAD_DPAD_DOWN, "DPAD_DOWN"},
    {XINPUT_GAMEPAD_DPAD_LEFT, "DPAD_LEFT"},
    {XINPUT_GAMEPAD_DPAD_RIGHT, "DPAD_RIGHT"},
    {XINPUT_GAMEPAD_LEFT_THUMB, "LEFT_THUMB"},
    {XINPUT_GAMEPAD_RIGHT_THUMB, "RIGHT_THUMB"},
    {XINPUT_GAMEPAD_LEFT_SHOULDER, "LEFT_SHOULDER"},
    {XINPUT_GAMEPAD_RIGHT_SHOULDER, "RIGHT_SHOULDER"},
};
const int kPadButtonCount = static_cast<int>(sizeof(kPadButtonNames) / sizeof(kPadButtonNames[0]));

// The position in this table is cast to WindowMouseButton, and in the next one to InputSide, and
// both enums index the tables when writing. The order must therefore follow the enums.
const char* const kMouseButtonNames[] = {"left", "right", "middle"};
const char* const kSideNames[] = {"left", "right"};

// The words of one line, comment cut off.
class LineWords {
public:
  LineWords(const char* begin, const char* end) {
    const char* p = begin;
    // A '#' ends the line even inside a word, so "down#note" yields "down". The range needs no
    // terminator, and a carriage return counts as space, which lets CRLF lines through.
    while (p < end && *p != '#') {
      while (p < end && *p != '#' && IsSpace(*p)) ++p;
      if (p == end || *p == '#') break;
      const char* word = p;
      while (p < end && *p != '#' && !IsSpace(*p)) ++p;
      m_words.emplace_back(word, static_cast<size_t>(p - word));
    }
  }
  size_t Count() const { return m_words.size(); }
  const std::string& operator[](size_t i) const { return m_words[i]; }

private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
  std::vector<std::string> m_words;
};

// A word of the file as a message shows it: in double quotes, with control
// bytes, bytes past 0x7E, quotes and backslashes escaped, so nothing of the
// file reaches the terminal raw and a NUL does not cut the message short.
std::string Quoted(const std::string& word) {
  std::string quoted = "\"";
  for (const char c : word) {
    // Through unsigned char, a byte such as 0xE9 prints as \xE9; a negative char would be widened
    // to a longer hex number.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      quoted += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\x%02X", byte);
      quoted += escape;
    }
  }
  return quoted + "\"";
}

// A name's word: a NUL inside makes it no name at all (the tables' lookups
// read up to the first NUL).
bool HasNul(const std::string& word) { return word.find('\0') != std::string::npos; }

// Reads an optionally signed decimal integer within low..high; *value is untouched on failure. The
// limit of 12 characters keeps the sum far inside long long, so overflow needs no check. "+5" and
// "007" pass, a lone "-" does not.
bool ParseWhole(const std::string& word, long long low, long long high, long long* value) {
  if (word.empty() || word.size() > 12) return false;
  size_t i = (word[0] == '-' || word[0] == '+') ? 1 : 0;
  if (i == word.size()) return false;
  long long result = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') return false;
    result = result * 10 + (word[i] - '0');
  }
  if (word[0] == '-') result = -result;
  if (result < low || result > high) return false;
  *value = result;
  return true;
}

// A decimal number with nothing after it: no infinities, no NaN, no hex.
bool ParseDecimal(const std::string& word, double* value) {
  if (word.empty() || word.size() > 40) return false;
  // The character filter keeps out what strtod would otherwise take: "inf", "nan", hex and leading
  // spaces. It also refuses a NUL, so c_str() shows the whole word below.
  for (char c : word)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  char* end = nullptr;
  const double result = std::strtod(word.c_str(), &end);
  // strtod stops early on words like "1-2", which the end pointer reveals; "1e999" overflows to
  // infinity and is refused too.
  if (end != word.c_str() + word.size() || !std::isfinite(result)) return false;
  *value = result;
  return true;
}

int IndexOf(const std::string& word, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (word == names[i]) return i;
  return -1;
}

// Reads one event's words after the frame; *what says what is wrong.
class LineParser {
public:
  LineParser(const LineWords& words, InputEvent* event) : m_words(words), m_event(event) {}

  bool Parse(std::string* what) {
    const std::string& device = m_words[1];
    bool ok = false;
    size_t used = 0;
    if (device == "key") ok = Key(&used);
    else if (device == "mouse") ok = Mouse(&used);
    else if (device == "pad") ok = Pad(&used);
    else m_what = "unknown device " + Quoted(device) + " (key, mouse or pad)";
    // A branch reports in used how many words its form has, counted from the frame number. "5 key
    // <name> down up" uses 4, so the word at index 4 is reported as trailing.
    if (ok && used < m_words.Count()) {
      m_what = "trailing words after the event: " + Quoted(m_words[used]);
      ok = false;
    }
    if (!ok) *what = m_what;
    return ok;
  }

private:
  // count is for the whole line, frame number included. It must be checked before a word is
  // indexed, since LineWords does no bounds check.
  bool Need(size_t count, const char* form) {
    if (m_words.Count() >= count) return true;
    m_what = std::string("too few words: expected ") + form;
    return false;
  }

  bool DownOrUp(size_t at) {
    const std::string& word = m_words[at];
    if (word != "down" && word != "up") {
      m_what = "expected down or up, not " + Quoted(word);
      return false;
    }
    m_event->down = word == "down";
    return true;
  }

  bool Side(size_t at) {
    const int side = IndexOf(m_words[at], kSideNames, 2);
    if (side < 0) {
      m_what = "expected left or right, not " + Quoted(m_words[at]);
      return false;
    }
    m_event->side = static_cast<InputSide>(side);
    return true;
  }

  bool Key(size_t* used) {
    if (!Need(4, "<frame> key <name> down|up")) return false;
    m_event->kind = INPUT_KEY;
    // DirectInputKeyOfName takes a C string, so a word with a NUL inside would be looked up by its
    // first part only. Such a word is treated like an unknown name, key 0.
    m_event->key = HasNul(m_words[2]) ? 0 : DirectInputKeyOfName(m_words[2].c_str());
    if (m_event->key == 0) {
      m_what = "unknown key name " + Quoted(m_words[2]);
      return false;
    }
    *used = 4;
    return DownOrUp(3);
  }

  bool Mouse(size_t* used) {
    // Three words are enough to choose the form; each form then checks its own full length.
    if (!Need(3, "<frame> mouse move|button|wheel ...")) return false;
    const std::string& what = m_words[2];
    long long x = 0, y = 0;
    if (what == "move") {
      if (!Need(5, "<frame> mouse move <x> <y>")) return false;
      // The message below spells out the limits as text, so it has to change together with
      // kInputMousePositionLimit. The wheel's message does the same.
      if (!ParseWhole(m_words[3], -kInputMousePositionLimit, kInputMousePositionLimit, &x) ||
          !ParseWhole(m_words[4], -kInputMousePositionLimit, kInputMousePositionLimit, &y)) {
        m_what = "a mouse position is a whole number of pixels from -32767 to 32767";
        return false;
      }
      m_event->kind = INPUT_MOUSE_MOVE;
      m_event->x = static_cast<int32_t>(x);
      m_event->y = static_cast<int32_t>(y);
      *used = 5;
      return true;
    }
    if (what == "button") {
      if (!Need(5, "<frame> mouse button left|right|middle down|up")) return false;
      const int button = IndexOf(m_words[3], kMouseButtonNames, 3);
      if (button < 0) {
        m_what = "unknown mouse button " + Quoted(m_words[3]) + " (left, right or middle)";
        return false;
      }
      m_event->kind = INPUT_MOUSE_BUTTON;
      m_event->mouseButton = static_cast<WindowMouseButton>(button);
      *used = 5;
      return DownOrUp(4);
    }
    if (what == "wheel") {
      if (!Need(4, "<frame> mouse wheel <steps>")) return false;
      if (!ParseWhole(m_words[3], -kInputWheelStepLimit, kInputWheelStepLimit, &x)) {
        m_what = "wheel steps are a whole number from -273 to 273, not " + Quoted(m_words[3]);
        return false;
      }
      m_event->kind = INPUT_MOUSE_WHEEL;
      // The wheel has no field of its own: the steps travel in x, where operator== and
      // FormatInputEvent look for them.
      m_event->x = static_cast<int32_t>(x);
      *used = 4;
      return true;
    }
    m_what = "unknown mouse event " + Quoted(what) + " (move, button or wheel)";
    return false;
  }

  bool Pad(size_t* used) {
    if (!Need(4, "<frame> pad <0-3> ...")) return false;
    long long pad = 0;
    if (!ParseWhole(m_words[2], 0, 3, &pad)) {
      m_what = "pad " + Quoted(m_words[2]) + " is not one of 0-3";
      return false;
    }
    m_event->pad = static_cast<uint8_t>(pad);
    const std::string& what = m_words[3];
    if (what == "connect" || what == "disconnect") {
      m_event->kind = INPUT_PAD_CONNECT;
      // Connecting and disconnecting are one kind, told apart by down: true means connect.
      m_event->down = what == "connect";
      *used = 4;
      return true;
    }
    if (what == "button") {
      if (!Need(6, "<frame> pad <n> button <name> down|up")) return false;
      m_event->kind = INPUT_PAD_BUTTON;
      m_event->padButton = HasNul(m_words[4]) ? 0 : PadButtonOfName(m_words[4].c_str());
      if (m_event->padButton == 0) {
        m_what = "unknown pad button " + Quoted(m_words[4]);
        return false;
      }
      *used = 6;
      return DownOrUp(5);
    }
    if (what == "stick") return Stick(used);
    if (what == "trigger") return Trigger(used);
    m_what = "unknown pad event " + Quoted(what) + " (connect, disconnect, button, stick or trigger)";
    return false;
  }

  bool Stick(size_t* used) {
    if (!Need(7, "<frame> pad <n> stick left|right <x> <y>")) return false;
    if (!Side(4)) return false;
    double x = 0, y = 0;
    for (size_t at = 5; at <= 6; ++at) {
      double* value = at == 5 ? &x : &y;
      // The range is checked here although StickOfValue clamps, so that a value like 1.5 is
      // reported instead of being quietly turned into 1.
      if (!ParseDecimal(m_words[at], value) || *value < -1.0 || *value > 1.0) {
        m_what = "stick value " + Quoted(m_words[at]) + " is outside -1..1";
        return false;
      }
    }
    m_event->kind = INPUT_PAD_STICK;
    // For "12 pad 0 stick left -1 0.5" this stores stickX -32768 and stickY 16384, as 0.5 * 32767
    // = 16383.5 rounds away from zero.
    m_event->stickX = StickOfValue(x);
    m_event->stickY = StickOfValue(y);
    *used = 7;
    return true;
  }

  bool Trigger(size_t* used) {
    if (!Need(6, "<frame> pad <n> trigger left|right <value>")) return false;
    if (!Side(4)) return false;
    double value = 0;
    if (!ParseDecimal(m_words[5], &value) || value < 0.0 || value > 1.0) {
      m_what = "trigger value " + Quoted(m_words[5]) + " is outside 0..1";
      return false;
    }
    m_event->kind = INPUT_PAD_TRIGGER;
    m_event->trigger = TriggerOfValue(value);
    *used = 6;
    return true;
  }

  const LineWords& m_words;
  InputEvent* m_event;
  std::string m_what;
};

std::string Located(const char* name, size_t line, const std::string& what) {
  return std::string(name ? name : "") + ":" + std::to_string(line) + ": " + what;
}

void AppendNumber(std::string* line, double value) {
  char text[32];
  // Nine significant digits are enough for every stick and trigger step to be read back as the
  // same integer. The exponent form, as in 3.05185095e-05 for a stick at 1, uses only characters
  // ParseDecimal accepts.
  std::snprintf(text, sizeof(text), " %.9g", value);
  *line += text;
}

}  // namespace

// Compares only the fields the kind uses, so leftovers in the others do not make two events
// differ. A kind outside the list equals nothing, not even itself.
bool InputEvent::operator==(const InputEvent& other) const {
  if (frame != other.frame || kind != other.kind) return false;
  switch (kind) {
    case INPUT_KEY: return key == other.key && down == other.down;
    case INPUT_MOUSE_MOVE: return x == other.x && y == other.y;
    case INPUT_MOUSE_BUTTON: return mouseButton == other.mouseButton && down == other.down;
    case INPUT_MOUSE_WHEEL: return x == other.x;
    case INPUT_PAD_CONNECT: return pad == other.pad && down == other.down;
    case INPUT_PAD_BUTTON: return pad == other.pad && padButton == other.padButton && down == other.down;
    case INPUT_PAD_STICK:
      return pad == other.pad && side == other.side && stickX == other.stickX && stickY == other.stickY;
    case INPUT_PAD_TRIGGER: return pad == other.pad && side == other.side && trigger == other.trigger;
  }
  return false;
}

// -1 reaches the bottom of the range, 1 the top; 0 stays the centre.
int16_t StickOfValue(double value) {
  if (value < -1.0) value = -1.0;
  if (value > 1.0) value = 1.0;
  // The two halves have different scales because int16_t reaches -32768 but only 32767. Using
  // 32768 for both would make 1 overflow the cast.
  const long scaled = std::lround(value < 0 ? value * 32768.0 : value * 32767.0);
  return static_cast<int16_t>(scaled);
}

// Divides by the same two scales as StickOfValue, so converting there and back returns the same
// stick: 16384 becomes about 0.500015, which rounds to 16384 again.
double ValueOfStick(int16_t stick) { return stick < 0 ? stick / 32768.0 : stick / 32767.0; }

// Clamps first, then rounds to the nearest of 256 steps: 0.5 gives 127.5, stored as 128.
uint8_t TriggerOfValue(double value) {
  if (value < 0.0) value = 0.0;
  if (value > 1.0) value = 1.0;
  return static_cast<uint8_t>(std::lround(value * 255.0));
}

double ValueOfTrigger(uint8_t trigger) { return trigger / 255.0; }

// The match is exact and case-sensitive; null or an unknown name gives 0.
uint16_t PadButtonOfName(const char* name) {
  if (name == nullptr) return 0;
  for (const PadButtonName& entry : kPadButtonNames)
    if (std::strcmp(entry.name, name) == 0) return entry.mask;
  return 0;
}

// Takes exactly one button's mask; a combination of bits matches no entry and gives null.
const char* NameOfPadButton(uint16_t mask) {
  for (const PadButtonName& entry : kPadButtonNames)
    if (entry.mask == mask) return entry.name;
  return nullptr;
}

const uint16_t* GetPadButtonMasks(int* count) {
  // Built on the first call and kept until the program ends, so the returned pointer stays valid.
  // The masks are in table order.
  static const std::vector<uint16_t> masks = [] {
    std::vector<uint16_t> all;
    for (const PadButtonName& entry : kPadButtonNames) all.push_back(entry.mask);
    return all;
  }();
  *count = kPadButtonCount;
  return masks.data();
}

bool ParseInputText(const char* text, size_t size, const char* name, std::vector<InputEvent>* events,
                    std::string* error) {
  std::vector<InputEvent> parsed;
  uint32_t lastFrame = 0;
  size_t lineNumber = 0;
  const char* end = text + size;
  for (const char* line = text; line < end;) {
    // The text is bounded by size, not by a NUL, and its last line may lack a newline.
    const char* lineEnd = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(end - line)));
    if (lineEnd == nullptr) lineEnd = end;
    ++lineNumber;
    const LineWords words(line, lineEnd);
    line = lineEnd + 1;
    // Blank and comment lines are skipped after being counted, so reported line numbers match the
    // file.
    if (words.Count() == 0) continue;
    long long frame = 0;
    // ParseWhole would accept "+5", so signs are refused separately. Frame 0 is below the range;
    // the first frame is 1.
    if (!ParseWhole(words[0], 1, kInputLastFrame, &frame) || words[0][0] == '+' || words[0][0] == '-') {
      *error = Located(name, lineNumber, Quoted(words[0]) + " is not a frame number (1 to 2147483647)");
      return false;
    }
    // Equal frames are fine: several events may share a frame and keep their order in the text.
    // The message can show words[0] unquoted, since it is known to be digits here.
    if (static_cast<uint32_t>(frame) < lastFrame) {
      *error = Located(name, lineNumber,
                       "frame " + words[0] + " comes before frame " + std::to_string(lastFrame) + " of the line before");
      return false;
    }
    if (words.Count() < 2) {
      *error = Located(name, lineNumber, "a frame number without an event");
      return false;
    }
    InputEvent event;
    event.frame = static_cast<uint32_t>(frame);
    std::string what;
    if (!LineParser(words, &event).Parse(&what)) {
      *error = Located(name, lineNumber, what);
      return false;
    }
    lastFrame = event.frame;
    parsed.push_back(event);
  }
  // Reached only when every line was good; on failure *events still has its former content.
  events->swap(parsed);
  return true;
}

bool ReadInputFile(const char* path, std::vector<InputEvent>* events, std::string* error) {
  // Binary mode passes the bytes through unchanged; carriage returns are dealt with in LineWords.
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *error = std::string(path) + ": cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  std::string text;
  char buffer[65536];
  size_t got = 0;
  bool tooLarge = false;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    // Checked before appending, so the text in memory never grows past the limit.
    if (text.size() + got > kInputFileSizeLimit) {
      tooLarge = true;
      break;
    }
    text.append(buffer, got);
  }
  // fread returns 0 both at the end and on an error, so ferror has to tell them apart, and it must
  // be asked before the file is closed.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || tooLarge) {
    *error = std::string(path) + (tooLarge ? ": is larger than 64 MiB" : ": cannot be read (a read failed)");
    return false;
  }
  return ParseInputText(text.data(), text.size(), path, events, error);
}

// Writes the event without a newline. Returns false and leaves *line alone when a key or pad
// button has no name, because the line could not be read back.
bool FormatInputEvent(const InputEvent& event, std::string* line) {
  std::string out = std::to_string(event.frame);
  const char* upDown = event.down ? " down" : " up";
  switch (event.kind) {
    case INPUT_KEY: {
      const char* name = NameOfDirectInputKey(event.key);
      if (name == nullptr) return false;
      out += std::string(" key ") + name + upDown;
      break;
    }
    case INPUT_MOUSE_MOVE:
      out += " mouse move " + std::to_string(event.x) + " " + std::to_string(event.y);
      break;
    case INPUT_MOUSE_BUTTON:
      // The enum value indexes the name table directly, so it must be one of the three buttons;
      // side is used the same way below.
      out += std::string(" mouse button ") + kMouseButtonNames[event.mouseButton] + upDown;
      break;
    case INPUT_MOUSE_WHEEL:
      out += " mouse wheel " + std::to_string(event.x);
      break;
    case INPUT_PAD_CONNECT:
      out += " pad " + std::to_string(event.pad) + (event.down ? " connect" : " disconnect");
      break;
    case INPUT_PAD_BUTTON: {
      const char* name = NameOfPadButton(event.padButton);
      if (name == nullptr) return false;
      out += " pad " + std::to_string(event.pad) + " button " + name + upDown;
      break;
    }
    case INPUT_PAD_STICK:
      out += " pad " + std::to_string(event.pad) + " stick " + kSideNames[event.side];
      // Sticks are written as values, not raw integers: frame 12, pad 0, left, -32768 and 16384
      // give "12 pad 0 stick left -1 0.500015259".
      AppendNumber(&out, ValueOfStick(event.stickX));
      AppendNumber(&out, ValueOfStick(event.stickY));
      break;
    case INPUT_PAD_TRIGGER:
      out += " pad " + std::to_string(event.pad) + " trigger " + kSideNames[event.side];
      AppendNumber(&out, ValueOfTrigger(event.trigger));
      break;
  }
  *line = out;
  return true;
}
