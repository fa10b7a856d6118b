// The engine run on the repository's sample data, as the run command starts
// it, on the fixed frame clock of 17 ms (the intro movie plays before the
// course moves): the falling box passes
// once through the course's trigger and comes to rest on the ground (the terrain rises just above the floor slab there), the
// course's walker walks into the wall and stops there, the text slot logs
// the sample text resource's first text, the two model nodes log the
// pivot and mesh counts of their model resources, the renderer logs the
// last frame's lights and lists, the physics logs the flag hanging from
// its pole by its lowest vertex, the dropped ragdoll by its height and the
// gate hinge by the height of the post it holds, and
// the particle manager the sample system's live particles per type: the
// fountain, the sparks its floor hits raise, the bouncer and the dust off the
// ground all had particles, and the motes field holds some at the end; the
// mock-up walls log their mesh slots; in the AI level, behind the camera, the
// Goto character walks through the door to its goal and the follower keeps
// up with it. The run's mix, written to a WAV file, holds the gate sound's
// tone from within two frames of the gate entry, the music's calm track
// until the first cue point after the fight switch and its fight track
// from there, and the start chime from the hero's entry into the start
// area.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "game/enemyai/enemy_qrx.h"
#include "main/velmarengine.h"
#include "platform/xaudio2/xaudio2.h"
#include "tests/support/logcapture.h"
#include "tests/support/mixtones.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "libs/adapter/sound/soundcurves.h"
#include "libs/adapter/sound/soundsystem.h"
#include "libs/adapter/sound/voiceplacement.h"
#include "tests/support/sampleaiworld.h"
#include "tests/support/sampleaudio.h"
#include "tests/support/samplebossplatform.h"
#include "tests/support/sampledata.h"
#include "tests/support/sampleeffects.h"
#include "tests/support/samplehumanoid.h"
#include "tests/support/samplemusic.h"
#include "tests/support/samplescopes.h"
#include "tests/support/samplestorm.h"
#include "tests/support/sampleweapons.h"
#include "tests/support/testdata.h"

namespace {

LogCapture* g_capture = nullptr;

// The sound system's first listener as each of the mixer's passes heard it
// (the mixer pumps on the frame clock, in the frame's sound update, after
// the listener was placed): pass index and listener, in pass order.
class ListenerRecorder : public IXAudio2EngineCallback {
public:
  void OnProcessingPassStart() override {}
  void OnProcessingPassEnd() override {
    XAudio2Engine* engine = XAudio2GetOutputEngine();
    SoundSystem* system = SoundSystem::Get();
    if (!engine) return;
    const uint64_t done = engine->GetPassCount();
    engine->Release();
    if (!system || system->GetListenerCount() < 1 || done == 0) return;
    m_heard.emplace_back(static_cast<long>(done - 1), system->GetListener(0));
  }
  void OnCriticalError(HRESULT) override {}
  const std::vector<std::pair<long, SoundListener>>& Heard() const { return m_heard; }

private:
  std::vector<std::pair<long, SoundListener>> m_heard;
};
ListenerRecorder* g_listeners = nullptr;

// The capture, also keeping the passes the mixer had done when each line was
// first formed, and listening to the mixer's passes from the first line
// formed once it exists.
class PassMarkingCapture : public LogCapture {
public:
  void OnLogLine(const char* text) override {
    LogCapture::OnLogLine(text);
    std::lock_guard<std::mutex> listening(m_listeningMutex);
    if (!g_listeners) {
      if (XAudio2Engine* engine = XAudio2GetOutputEngine()) {
        g_listeners = new ListenerRecorder();
        engine->RegisterForCallbacks(g_listeners);
        engine->Release();
      }
    }
    const uint64_t passes = MixPassesDone();
    std::lock_guard<std::mutex> lock(m_passesMutex);
    m_passesAtFirst.emplace(text, passes);
  }
  // -1 for a line never formed.
  long PassesAt(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_passesMutex);
    const auto found = m_passesAtFirst.find(line);
    return found == m_passesAtFirst.end() ? -1 : static_cast<long>(found->second);
  }
  // The fewest passes at the first of the lines that start with prefix; -1
  // for none.
  long PassesAtFirstStarting(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(m_passesMutex);
    long first = -1;
    for (auto at = m_passesAtFirst.lower_bound(prefix);
         at != m_passesAtFirst.end() && at->first.compare(0, prefix.size(), prefix) == 0; ++at) {
      if (first < 0 || static_cast<long>(at->second) < first) first = static_cast<long>(at->second);
    }
    return first;
  }

private:
  std::mutex m_listeningMutex;
  mutable std::mutex m_passesMutex;
  std::map<std::string, uint64_t> m_passesAtFirst;
};
PassMarkingCapture* g_passMarks = nullptr;

int CountLines(const std::string& line) {
  int count = 0;
  for (const std::string& formed : g_capture->Lines()) count += formed == line ? 1 : 0;
  return count;
}

std::string LastLineAfter(const std::string& prefix) {
  std::string found = "none";
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) == 0) found = formed.substr(prefix.size());
  }
  if (!found.empty() && found.back() == '\n') found.pop_back();
  return found;
}

// Every line after the prefix, in order, joined by "; ".
std::string LinesAfter(const std::string& prefix) {
  std::string joined;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = formed.substr(prefix.size());
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    joined += (joined.empty() ? "" : "; ") + rest;
  }
  return joined.empty() ? "none" : joined;
}

// The last position the sample AI script logged for the character (x and
// z), false when it logged none.
bool LastAIPosition(const char* name, float* x, float* z) {
  const std::string line = LastLineAfter(std::string("[Sample] AI ") + name + ": position (");
  float y = 0.0f;
  return std::sscanf(line.c_str(), "%f, %f, %f", x, &y, z) == 3;
}

// How far the Goto character ended from its goal and the follower from it
// (flat distances); whether the hider last said it was hidden and stood on
// the other side of the wall from the Goto character; how many wander
// destinations the wanderer reached. "none" without the characters' lines.
std::string AIDistances() {
  float gx = 0, gz = 0, fx = 0, fz = 0, hx = 0, hz = 0;
  if (!LastAIPosition("ai goto", &gx, &gz) || !LastAIPosition("ai follower", &fx, &fz) ||
      !LastAIPosition("ai hider", &hx, &hz)) {
    return "none";
  }
  const std::string hider = LastLineAfter("[Sample] AI ai hider: position (");
  const bool hidden = hider.find("hideIsHidden 1") != std::string::npos;
  const bool behindTheWall = (hz - kSampleAIWallZ) * (gz - kSampleAIWallZ) < 0.0f;
  const std::string wandered = LastLineAfter("[Wayfind] ai wanderer reached wander destination ");
  char text[192];
  std::snprintf(text, sizeof(text),
                "goto %.3f from its goal, follower %.3f from it, hider hidden %d %s the wall, wanderer %s destinations",
                std::hypot(gx - kSampleAIGotoPos[0], gz - kSampleAIGotoPos[1]), std::hypot(fx - gx, fz - gz),
                hidden ? 1 : 0, behindTheWall ? "behind" : "before", wandered == "none" ? "0" : wandered.c_str());
  return text;
}

// What the sample's game objects logged, in order, joined by "; "; of the
// character lines that come again once a game second, the first of each
// character root among the game objects (those with a root line).
std::string GameObjectLines() {
  const char* const kinds[] = {"Save files: ", "Settings: ", "Character definition ", "AI definition ", "Special definition: ", "Combo sizes: ",
                               "Game mode selector ", "Script update buckets: ", "Player controls: ", "Effect packages ", "Animation state ",
                               "Game event ", "Game events: ", "Character root ",
                               "Character logic ", "Character sweep ", "Character animation ", "Character capsule ",
                               "Camera control ", "Character camera ", "Character spawner "};
  std::string joined;
  std::vector<std::string> seen, roots;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, 9, "[Sample] ") != 0) continue;
    std::string rest = formed.substr(9);
    if (!rest.empty() && rest.back() == '\n') rest.pop_back();
    const std::string key = rest.substr(0, rest.find(": "));
    if (key.compare(0, 15, "Character root ") == 0) roots.push_back(key.substr(15));
    for (const char* again : {"Character animation ", "Character capsule "}) {
      const size_t n = std::strlen(again);
      if (key.compare(0, n, again) != 0) continue;
      if (std::find(seen.begin(), seen.end(), key) != seen.end() ||
          std::find(roots.begin(), roots.end(), key.substr(n)) == roots.end())
        rest.clear();
      seen.push_back(key);
    }
    for (const char* kind : kinds) {
      if (!rest.empty() && rest.compare(0, std::string(kind).size(), kind) == 0) joined += (joined.empty() ? "" : "; ") + rest;
    }
  }
  return joined.empty() ? "none" : joined;
}

// The rest of the last line after the prefix and the character's name.
std::string LastCharacterLine(const char* kind, const std::string& name) {
  return LastLineAfter(std::string("[Sample] Character ") + kind + " " + name + ": ");
}

// The characters' frames as the game objects logged them once a game
// second: per character, in the order first logged, "<name> <n> lines,
// <its last frame line>, <its last animation line>, <its last capsule
// line>", joined by " | "; "none" without one.
std::string FrameMarks() {
  const std::string prefix = "[Sample] Character frame ";
  std::vector<std::string> names;
  std::vector<int> counts;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string name = formed.substr(prefix.size(), formed.find(": ") - prefix.size());
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) {
      ++counts[found - names.begin()];
      continue;
    }
    names.push_back(name);
    counts.push_back(1);
  }
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) {
    joined += (joined.empty() ? "" : " | ") + names[i] + " " + std::to_string(counts[i]) + " lines, " +
              LastCharacterLine("frame", names[i]) + ", " + LastCharacterLine("animation", names[i]) + ", " +
              LastCharacterLine("capsule", names[i]);
  }
  return "FRAMES " + (joined.empty() ? std::string("none") : joined) + "\n";
}

// The animation states each character was logged in once a game second,
// each once, in the order first logged: "ANIMATIONS <name> <state> <state>
// ...; <name> ...", and the blows that landed as the game objects logged
// them: "HITS <victim> by <inflictor> (<health after>); ...", "none"
// without one.
std::string AnimationAndHitMarks() {
  const std::string animation = "[Sample] Character animation ", hit = "[Sample] Hit: ";
  std::vector<std::string> names, states;
  std::string hits;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, hit.size(), hit) == 0) {
      float damage = 0.0f, health = 0.0f;
      const size_t on = formed.find(" on ");
      const size_t comma = formed.find(", damage ");
      if (on == std::string::npos || comma == std::string::npos || comma < on ||
          std::sscanf(formed.c_str() + comma, ", damage %f, health left %f", &damage, &health) != 2)
        continue;
      char text[160];
      std::snprintf(text, sizeof(text), "%s by %s (%.1f)", formed.substr(on + 4, comma - on - 4).c_str(),
                    formed.substr(hit.size(), on - hit.size()).c_str(), health);
      hits += (hits.empty() ? "" : "; ") + std::string(text);
      continue;
    }
    if (formed.compare(0, animation.size(), animation) != 0) continue;
    const size_t colon = formed.find(": state ");
    if (colon == std::string::npos) continue;
    const std::string name = formed.substr(animation.size(), colon - animation.size());
    const std::string state = formed.substr(colon + 8, formed.find(", group ") - colon - 8);
    size_t at = std::find(names.begin(), names.end(), name) - names.begin();
    if (at == names.size()) {
      names.push_back(name);
      states.push_back("");
    }
    if ((" " + states[at] + " ").find(" " + state + " ") == std::string::npos) states[at] += " " + state;
  }
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) joined += (i ? "; " : "") + names[i] + states[i];
  return "ANIMATIONS " + (joined.empty() ? std::string("none") : joined) + "\nHITS " + (hits.empty() ? "none" : hits) +
         "\n";
}

// How many warnings of the identifier the run formed.
int CountWarnings(const char* identifier) {
  int count = 0;
  for (const LogCapture::Warning& warning : g_capture->Warnings()) count += warning.identifier == identifier ? 1 : 0;
  return count;
}

// The physics warnings of moves while playing: "MOVES static <n>, dynamic <n>".
std::string MoveWarnings() {
  return "MOVES static " + std::to_string(CountWarnings("StaticActorsMoved")) + ", dynamic " +
         std::to_string(CountWarnings("DynamicActorsMoved")) + "\n";
}

// Each enemy the sample AI script watched, in the order it first saw them:
// "<name> <first state> at (x, z), hero at (x, z), <n> state lines, target
// <last target>, states <s1>><s2>>..., last at (x, z), hero at (x, z)",
// joined by "; "; "none" without one. The first positions are the first
// logged, the last ones the last logged (x and z); the states are every
// state the enemy was logged in, in order, without the ENEMY___ prefix;
// then ", brainless at world clock t", t the game clock its first switch to
// BRAINLESS_AUTOTARGET logged (-1 without one).
std::string EnemyLines() {
  std::vector<std::string> names;
  std::string joined;
  const std::string prefix = "[Sample] Enemy ";
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) != 0 || formed.find(": state ") == std::string::npos) continue;
    const std::string name = formed.substr(prefix.size(), formed.find(": ") - prefix.size());
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  for (const std::string& name : names) {
    const std::string mine = prefix + name + ": ";
    std::string first, target = "none", states;
    int switches = 0;
    float brainless = -1.0f;
    float ex = 0, ey = 0, ez = 0, hx = 0, hy = 0, hz = 0, lx = 0, lz = 0, lhx = 0, lhz = 0;
    bool placed = false;
    for (const std::string& formed : g_capture->Lines()) {
      if (formed.compare(0, mine.size(), mine) != 0) continue;
      const std::string rest = formed.substr(mine.size());
      if (rest.compare(0, 6, "state ") == 0) {
        ++switches;
        const size_t arrow = rest.find(" -> ");
        const size_t from = arrow == std::string::npos ? 6 : arrow + 4;
        std::string state = rest.substr(from, rest.find(' ', from) - from);
        if (state.compare(0, 8, "ENEMY___") == 0) state = state.substr(8);
        states += (states.empty() ? "" : ">") + state;
        const size_t clock = rest.find(", world clock ");
        if (state == "BRAINLESS_AUTOTARGET" && brainless < 0.0f && clock != std::string::npos)
          brainless = std::stof(rest.substr(clock + 14));
        if (first.empty()) first = rest.substr(6, rest.find(' ', 6) - 6);
        continue;
      }
      char seen[64] = "";
      char state[64] = "";
      float x, y, z, a, b, c;
      if (std::sscanf(rest.c_str(), "position (%f, %f, %f), state %63[^,], target %63[^,], hero (%f, %f, %f)", &x, &y, &z,
                      state, seen, &a, &b, &c) != 8)
        continue;
      target = seen;
      lx = x, lz = z, lhx = a, lhz = c;
      if (placed) continue;
      placed = true;
      ex = x, ey = y, ez = z, hx = a, hy = b, hz = c;
    }
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "%s %s at (%.3f, %.3f), hero at (%.3f, %.3f), %d state lines, target %s, states %s, last at (%.3f, "
                  "%.3f), hero at (%.3f, %.3f), brainless at world clock %.3f",
                  name.c_str(), first.c_str(), ex, ez, hx, hz, switches, target.c_str(), states.c_str(), lx, lz, lhx,
                  lhz, brainless);
    (void)ey, (void)hy;
    joined += (joined.empty() ? "" : "; ") + std::string(text);
  }
  return joined.empty() ? "none" : joined;
}

// The partners the sample AI script watched, each "<name> states
// <s1>><s2>>..., from <d> m to <d> m, last at (x, z)": every state he was
// logged in, in order, without the PARTNER_AI_STATE___ prefix, his distance
// to the hero in his first line and in his last, and the last position
// logged, then ", choices <child> on <target> / ..., attacks <n>: <target>
// in <state> / ...": the fighting children his analyser chose, in order, each
// with its target, and the count of attacks he started, then each pair of
// target and animation state they had, once, in order; joined by "; ",
// "none" without one.
std::string PartnerLines() {
  const std::string prefix = "[Sample] Partner ";
  const std::string chose = "analyser chose ";
  const std::string started = "attack started, target ";
  std::vector<std::string> names, states, choices, aimed;
  std::vector<int> attacks;
  std::vector<float> first, last, lastX, lastZ;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t colon = formed.find(": ", prefix.size());
    if (colon == std::string::npos) continue;
    const std::string name = formed.substr(prefix.size(), colon - prefix.size());
    // The line without its end: the texts taken from it go into one line.
    std::string rest = formed.substr(colon + 2);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
    size_t k = std::find(names.begin(), names.end(), name) - names.begin();
    if (k == names.size()) {
      names.push_back(name);
      states.emplace_back();
      first.push_back(-1.0f);
      last.push_back(-1.0f);
      lastX.push_back(0.0f);
      lastZ.push_back(0.0f);
      choices.emplace_back();
      aimed.emplace_back();
      attacks.push_back(0);
    }
    if (rest.compare(0, chose.size(), chose) == 0) {
      std::string choice = rest.substr(chose.size());
      const size_t comma = choice.find(", target ");
      if (comma != std::string::npos) choice.replace(comma, 9, " on ");
      choices[k] += (choices[k].empty() ? "" : " / ") + choice;
      continue;
    }
    if (rest.compare(0, started.size(), started) == 0) {
      ++attacks[k];
      std::string pair = rest.substr(started.size());
      const size_t comma = pair.find(", state ");
      if (comma != std::string::npos) pair.replace(comma, 8, " in ");
      if ((" / " + aimed[k] + " / ").find(" / " + pair + " / ") == std::string::npos)
        aimed[k] += (aimed[k].empty() ? "" : " / ") + pair;
      continue;
    }
    float distance = -1.0f;
    if (rest.compare(0, 6, "state ") == 0) {
      const size_t arrow = rest.find(" -> ");
      const size_t from = arrow == std::string::npos ? 6 : arrow + 4;
      std::string state = rest.substr(from, rest.find(',', from) - from);
      if (state.compare(0, 19, "PARTNER_AI_STATE___") == 0) state = state.substr(19);
      states[k] += (states[k].empty() ? "" : ">") + state;
      std::sscanf(rest.c_str() + rest.find(", ", from) + 2, "%f", &distance);
    } else {
      std::sscanf(rest.c_str(), "%f", &distance);
      const size_t place = rest.find(", at (");
      float y = 0.0f;
      if (place != std::string::npos) std::sscanf(rest.c_str() + place, ", at (%f, %f, %f)", &lastX[k], &y, &lastZ[k]);
    }
    if (first[k] < 0.0f) first[k] = distance;
    last[k] = distance;
  }
  std::string joined;
  for (size_t k = 0; k < names.size(); ++k) {
    char text[512];
    std::snprintf(text, sizeof(text), "%s states %s, from %.3f m to %.3f m, last at (%.3f, %.3f), choices ", names[k].c_str(),
                  states[k].c_str(), first[k], last[k], lastX[k], lastZ[k]);
    joined += (joined.empty() ? "" : "; ") + std::string(text) + (choices[k].empty() ? "none" : choices[k]) +
              ", attacks " + std::to_string(attacks[k]) + ": " + (aimed[k].empty() ? "none" : aimed[k]);
  }
  return joined.empty() ? "none" : joined;
}

// The counts the run's checks read, formed on the engine's way out.
std::string Summary() {
  char text[8192];
  std::snprintf(text, sizeof(text),
               "SUMMARY entered %d, left %d, rest %s, walker %s, text %s, models %d %d, music %s, render %s, "
               "character %s, cape %s, flag %s, ragdoll %s, hinge %s, ground %s, particles %s, mock-ups %s, ai world %s, ai %s, "
               "game %s, mix peak %s, waypoints %s\n",
               CountLines("[Sample] A body entered the gate\n"), CountLines("[Sample] A body left the gate\n"),
               LastLineAfter("falling box came to rest at height ").c_str(),
               LastLineAfter("[Sample] The walker stopped at ").c_str(),
               LastLineAfter("[Sample] The text slot says: ").c_str(),
               CountLines("[Sample] Model pillar model: 2 pivots, 4 meshes\n"),
               CountLines("[Sample] Model walker figure: 4 pivots, 1 meshes\n"),
               LinesAfter("[Sample] Music ").c_str(),
               LastLineAfter("[Render] Last frame: ").c_str(),
               LastLineAfter("[Character] walker character: ").c_str(),
               LastLineAfter("[Physics] walker character: cloth cape has its lowest vertex at height ").c_str(),
               LastLineAfter("[Physics] flag: cloth banner has its lowest vertex at height ").c_str(),
               LastLineAfter("[Physics] ragdoll: ragdoll of 3 actors at height ").c_str(),
               LastLineAfter("[Physics] gate hinge: joint holds gate post right at height ").c_str(),
               LastLineAfter("[Terrain] ground: height ").c_str(),
               LastLineAfter("[Particles] /particles/sparks.particle: ").c_str(), LinesAfter("[MockupBox] ").c_str(),
               LastLineAfter("[Sample] AI world ").c_str(), AIDistances().c_str(), GameObjectLines().c_str(),
               LastLineAfter("[Sound] The mix peaked at ").c_str(), LinesAfter("[Sample] Waypoint ").c_str());
  return text;
}

// The names of the start-up timing lines, in the order they were formed.
std::string TimingLines() {
  const std::string prefix = "[StartupTimings] ";
  std::string names;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) != 0) continue;
    names += formed.substr(prefix.size(), formed.find(": ") - prefix.size()) + "|";
  }
  return "TIMINGS " + names + "\n";
}

// The mixer's passes done when the line was first logged and two frames
// later: "first last", or "none". The mixer follows the frames: a frame of
// 17 ms renders one or two passes in its sound update.
std::string PassesAround(long first) {
  if (first < 0) return "none";
  return std::to_string(first) + " " + std::to_string(first + 4);
}

std::string PassesAroundLine(const std::string& line) { return PassesAround(g_passMarks->PassesAt(line)); }

// The start chime's voice starts in the frame the hero is found in the
// start area, whose sound action plays it; the music's fight state is set
// in the frame its line is logged in or the one before.
std::string MixMarks() {
  const std::string chime = std::string("[SoundSlot] ") + kSampleChimeSoundPaths[0] + " plays as voice ";
  return "MIX gate " + PassesAroundLine("[Sample] A body entered the gate\n") + ", fight " +
         PassesAroundLine("[Sample] Music state Fight\n") + ", chime " +
         PassesAround(g_passMarks->PassesAtFirstStarting(chime)) + "\n";
}

// The first listener at each pass from the first pass of a voice whose
// start line begins with the prefix to passes later: "<mark><pass> <x> <y>
// <z> <qx> <qy> <qz> <qw>; ...", "none" without the line or a recorded pass.
std::string ListenerMarksFrom(const char* mark, const std::string& voiceLine, long passes) {
  const long first = g_passMarks->PassesAtFirstStarting(voiceLine);
  std::string joined;
  if (first >= 0 && g_listeners) {
    for (const auto& heard : g_listeners->Heard()) {
      if (heard.first < first || heard.first >= first + passes) continue;
      const SoundListener& l = heard.second;
      char text[160];
      std::snprintf(text, sizeof(text), "%ld %.5f %.5f %.5f %.6f %.6f %.6f %.6f", heard.first, l.position.x,
                    l.position.y, l.position.z, l.orientation.x, l.orientation.y, l.orientation.z, l.orientation.w);
      joined += (joined.empty() ? "" : "; ") + std::string(text);
    }
  }
  return mark + (joined.empty() ? std::string("none") : joined) + "\n";
}

// The listener over the start chime's first second and the crate's click.
const char* const kCrateLines = "[Sample] Loose prop dynamic crate: ";
std::string ListenerMarks() {
  return ListenerMarksFrom("LISTENERS ", std::string("[SoundSlot] ") + kSampleChimeSoundPaths[0] + " plays as voice ", 100) +
         ListenerMarksFrom("CLICKLISTENERS ", std::string("[SoundSlot] ") + kSampleClickSoundPath + " plays as voice ",
                           static_cast<long>(kSampleClickSeconds * 100.0f) + 10);
}

// The crate's lines (its contact reports and the impact the dynamic-object
// controller played), and the mixer's passes at its first contact line and
// at the click's voice start: "CRATE <line>; ...\nCRATEPASSES <contact>
// <click>" (-1 for a line never logged).
std::string CrateMarks() {
  return "CRATE " + LinesAfter(kCrateLines) + "\nCRATEPASSES " +
         std::to_string(g_passMarks->PassesAtFirstStarting(std::string(kCrateLines) + "contact at frame ")) + " " +
         std::to_string(g_passMarks->PassesAtFirstStarting(std::string("[SoundSlot] ") + kSampleClickSoundPath +
                                                           " plays as voice ")) +
         "\n";
}

// The music's intensity as the game objects logged its changes: "INTENSITY
// <level> at frame <N>; ...".
std::string IntensityMark() { return "INTENSITY " + LinesAfter("[Sample] Music intensity ") + "\n"; }

// The AI level's door: its locked price, the open sequence's starts and the
// unlocking with the leaf's resting place.
std::string DoorMarks() {
  return "DOOR cost locked " + LastLineAfter("[Sample] AI door edge cost locked ") + ", started " +
         std::to_string(CountLines("[Sample] AI door open sequence started\n")) + ", unlocked: " +
         LastLineAfter("[Sample] AI door unlocked: ") + "\n";
}

// The level's combat orchestrator as the sample's game objects logged it:
// the last faction sizes and every grant, in order.
std::string CombatMarks() {
  return "COMBAT factions " + LastLineAfter("[Sample] Factions: ") + "; grants " + LinesAfter("[Sample] Grant: ") + "\n";
}

// The hero as the sample logged him: the camera his player control showed
// while the stick was first deflected (its flat facing), and every logged
// centre of his capsule (x, z): "HERO facing (x, z), path (x, z) (x, z) ...",
// facing "none" when no player line had the stick deflected.
std::string HeroMarks() {
  std::string facing = "none";
  for (const std::string& formed : g_capture->Lines()) {
    float fx = 0, fy = 0, fz = 0, heading = 0, length = 0;
    const size_t at = formed.find(" facing (");
    if (formed.compare(0, 16, "[Sample] Player ") != 0 || at == std::string::npos ||
        std::sscanf(formed.c_str() + at, " facing (%f, %f, %f), stick heading %f, length %f", &fx, &fy, &fz, &heading,
                    &length) != 5 ||
        length <= 0.1f)
      continue;
    char text[64];
    std::snprintf(text, sizeof(text), "(%.3f, %.3f)", fx, fz);
    facing = text;
    break;
  }
  std::string path;
  const std::string prefix = "[Sample] Character capsule hero: centre (";
  for (const std::string& formed : g_capture->Lines()) {
    float x = 0, y = 0, z = 0;
    if (formed.compare(0, prefix.size(), prefix) != 0 ||
        std::sscanf(formed.c_str() + prefix.size(), "%f, %f, %f", &x, &y, &z) != 3)
      continue;
    char text[64];
    std::snprintf(text, sizeof(text), " (%.3f, %.3f)", x, z);
    path += text;
  }
  return "HERO facing " + facing + ", path" + path + "\n";
}

// Every "[Sample]" line of the run, in order, as a count and a
// fingerprint (FNV-1a over the lines): "SAMPLELINES <count> <hash>".
std::string SampleLinesMark() {
  uint64_t hash = 1469598103934665603ull;
  int count = 0;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, 9, "[Sample] ") != 0) continue;
    ++count;
    for (unsigned char c : formed) hash = (hash ^ c) * 1099511628211ull;
  }
  return "SAMPLELINES " + std::to_string(count) + " " + std::to_string(hash) + "\n";
}

// The deaths as the game objects logged them: "DEATHS <victim> by
// <inflictor> on a floor at <height>; ..." (the floor under the victim's
// last logged capsule before its death) and, for each dead character, its
// ragdoll's lines once a game second: "RAGDOLL <name>: <n> lines, last
// <the last line's rest>, before <the rest of the line before it>; ...",
// "none" without one.
std::string DeathMarks() {
  const std::string capsule = "[Sample] Character capsule ", death = "[Sample] Death: ",
                    ragdoll = "[Sample] Character ragdoll ";
  std::map<std::string, float> floorUnder;
  std::string deaths;
  std::vector<std::string> names;
  std::map<std::string, std::pair<int, std::string>> ragdolls;
  std::map<std::string, std::string> before;
  for (const std::string& formed : g_capture->Lines()) {
    std::string line = formed;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    float x = 0, y = 0, z = 0;
    const size_t colon = line.find(": ");
    if (line.compare(0, capsule.size(), capsule) == 0 && colon != std::string::npos &&
        std::sscanf(line.c_str() + colon, ": centre (%f, %f, %f)", &x, &y, &z) == 3) {
      floorUnder[line.substr(capsule.size(), colon - capsule.size())] = y - 0.5f * kSampleCapsuleHeight;
    } else if (line.compare(0, death.size(), death) == 0) {
      const std::string rest = line.substr(death.size());
      const std::string victim = rest.substr(0, rest.find(" by "));
      char floor[32] = "unknown";
      if (floorUnder.count(victim)) std::snprintf(floor, sizeof(floor), "%.3f", floorUnder[victim]);
      deaths += (deaths.empty() ? "" : "; ") + rest + " on a floor at " + floor;
    } else if (line.compare(0, ragdoll.size(), ragdoll) == 0 && colon != std::string::npos) {
      const std::string name = line.substr(ragdoll.size(), colon - ragdoll.size());
      if (!ragdolls.count(name)) names.push_back(name);
      ++ragdolls[name].first;
      before[name] = ragdolls[name].second;
      ragdolls[name].second = line.substr(colon + 2);
    }
  }
  std::string bodies;
  for (const std::string& name : names)
    bodies += (bodies.empty() ? "" : "; ") + name + ": " + std::to_string(ragdolls[name].first) + " lines, last " +
              ragdolls[name].second + ", before " + before[name];
  return "DEATHS " + (deaths.empty() ? std::string("none") : deaths) + "\nRAGDOLL " +
         (bodies.empty() ? std::string("none") : bodies) + "\n";
}

// The game objects' speech lines, in order, and the mixer's passes when the
// enemy's first taunt was first logged requested and when it was logged
// starting: "SPEECH <line>; ...\nSPEECHPASSES <requested> <starts>" (-1
// for a line never logged).
const char* const kTauntRequested = "[Sample] Speech enemy: TAUNT_TARGET_A_SPOTTED requested at ";
const char* const kTauntStarts = "[Sample] Speech enemy: TAUNT_TARGET_A_SPOTTED starts at ";
std::string SpeechMarks() {
  return "SPEECH " + LinesAfter("[Sample] Speech ") + "\nSPEECHPASSES " +
         std::to_string(g_passMarks->PassesAtFirstStarting(kTauntRequested)) + " " +
         std::to_string(g_passMarks->PassesAtFirstStarting(kTauntStarts)) + "\n";
}

// The hero's camera state manager's lines, in order.
std::string CameraStatesMark() { return "CAMERASTATES " + LinesAfter("[Sample] Camera states manipulator: ") + "\n"; }

// The game objects' animation visualisation lines.
std::string VisualisationMark() { return "VISUALISATION " + LinesAfter("[Sample] Visualisation: ") + "\n"; }

// The level storm's strikes as the game objects logged them.
const char* const kStormLines = "[Sample] Lightning storm storm: ";
std::string StormMark() {
  return "STORM " + LinesAfter(kStormLines) + "\nHIGHLIGHTS " + LinesAfter("[Sample] Highlights highlight control: ") + "\n";
}
// The game objects' developer-tool lines: how many, and each different
// text after the frame, in order: "DEBUGTOOLS <n> lines: <text>; ...".
std::string DebugToolsMark() {
  const std::string prefix = "[Sample] Debug tools at frame ";
  std::vector<std::string> texts;
  int lines = 0;
  for (const std::string& formed : g_capture->Lines()) {
    if (formed.compare(0, prefix.size(), prefix) != 0 || formed.find(": ") == std::string::npos) continue;
    ++lines;
    std::string text = formed.substr(formed.find(": ") + 2);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
  }
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : "; ") + text;
  return "DEBUGTOOLS " + std::to_string(lines) + " lines: " + (joined.empty() ? "none" : joined) + "\n";
}
// The game objects' weapon lines.
std::string WeaponsMark() { return "WEAPONS " + LinesAfter("[Sample] Weapons: ") + "\n"; }
// The game objects' combat special cut lines.
std::string SpecialCutMark() { return "SPECIALCUTS " + LinesAfter("[Sample] Special cut ") + "\n"; }
// The game objects' scene scope lines.
std::string ScopesMark() { return "SCOPES " + LinesAfter("[Sample] Scopes: ") + "\n"; }
// The game objects' lines of the scene scopes' activations.
// The game objects' lines of the black screen's opacity and the master
// volume, each "frame N: opacity o, master volume v".
std::string SceneFadeMark() { return "SCENEFADE " + LinesAfter("[Sample] Scene fade at ") + "\n"; }

std::string ActivationsMark() { return "ACTIVATIONS " + LinesAfter("[Sample] Scene activated: ") + "\n"; }
// The game objects' cinematic shot lines.
std::string CinematicMark() { return "CINEMATIC " + LinesAfter("[Sample] Cinematic: ") + "\n"; }
// The game objects' fire trap lines.
std::string FireMark() { return "FIRE " + LinesAfter("[Sample] Fire: ") + "\n"; }
// The game objects' camera tour lines.
std::string TourMark() { return "TOUR " + LinesAfter("[Sample] Tour") + "\n"; }
// The game objects' boss platform lines.
std::string BossPlatformMark() { return "BOSSPLATFORM " + LinesAfter("[Sample] Boss platform: ") + "\n"; }
// The game objects' underboss lines.
std::string BossMark() { return "BOSS " + LinesAfter("[Sample] Boss: ") + "\n"; }

// One engine run serves every test of the suite (the last compares it with
// a second, made at the same time in a process of its own):
// 430 frames of 50 ms (VELMAR_FRAME_MS), 21.5 s of game time, long enough for
// the AI level's hider to settle and its wanderer to reach eight places, and
// for the fight the scene's activation (in frame 15) holds back to end;
// without VELMAR_TRACE, as the game runs (the engine prints nothing). Its stdout goes to a file of its own; on
// the way out the run writes the summary, the timing lines and whatever
// reached stdout to the results file the parent named (in the run's own
// variable), so that its stderr holds only what the engine wrote there.
const int kSampleRunFrames = 430;
int g_quietStdout = -1;
const char* g_resultsVariable = nullptr;  // names the results file

void WriteRunResults() {
  std::fflush(stdout);
  std::string reached;
  struct stat info = {};
  if (fstat(g_quietStdout, &info) == 0 && info.st_size > 0) {
    reached.assign(static_cast<size_t>(info.st_size), '\0');
    if (pread(g_quietStdout, &reached[0], reached.size(), 0) <= 0) reached = "(unreadable)";
  }
  const char* path = g_resultsVariable ? std::getenv(g_resultsVariable) : nullptr;
  FILE* results = path ? std::fopen(path, "wb") : nullptr;
  if (!results) return;
  const std::string marks[] = {Summary(),          TimingLines(),     MixMarks(),         ListenerMarks(),
                               CrateMarks(),       DoorMarks(),       CombatMarks(),      FrameMarks(),
                               AnimationAndHitMarks(), MoveWarnings(), HeroMarks(),       SampleLinesMark(),
                               CameraStatesMark(), VisualisationMark(), DeathMarks(),     SpeechMarks(),
                               StormMark(),        DebugToolsMark(),  WeaponsMark(),      SpecialCutMark(),
                               ScopesMark(),        ActivationsMark(), SceneFadeMark(),   CinematicMark(),   FireMark(),
                               TourMark(),
                               BossPlatformMark(),
                               BossMark(),         IntensityMark()};
  for (const std::string& mark : marks) std::fputs(mark.c_str(), results);
  std::fprintf(results, "ENEMIES %s\nPARTNERS %s\nSTDOUT %s", EnemyLines().c_str(), PartnerLines().c_str(), reached.c_str());
  std::fclose(results);
}

// The project folder of the level scene, which plays the first level from
// the start; "" for the sample folder, whose scene opens in the main menu.
const char* const kLevelProjectFolder = "/level";

void RunQuietSample(const char* resultsVariable, const char* project = kLevelProjectFolder) {
  g_passMarks = new PassMarkingCapture();
  g_capture = g_passMarks;
  g_resultsVariable = resultsVariable;
  unsetenv("VELMAR_TRACE");
  FILE* file = std::tmpfile();
  if (!file) std::abort();
  g_quietStdout = fileno(file);
  std::fflush(stdout);
  dup2(g_quietStdout, STDOUT_FILENO);
  std::atexit(WriteRunResults);
  const std::string data = TestDataPath() + "/../../data";
  EngineMain(("-projectdir " + data + project + " -enginedir " + data).c_str());
}

struct SampleRun {
  int status = -1;     // the engine process's wait status
  std::string stderrText;
  // The SUMMARY line, the TIMINGS line, the MIX line, the DOOR line, the
  // COMBAT line, the FRAMES line, the MOVES line, the CAMERASTATES line, the VISUALISATION line, the ENEMIES line, the
  // PARTNERS line, then "STDOUT " and stdout's bytes.
  std::string summary;
  std::vector<float> mix;  // the WAV file's samples, its channels averaged
};

// A file of the parent's that the death test's child inherits by name.
std::string SharedTempPath(const char* variable) {
  if (!std::getenv(variable)) {
    char path[] = "/tmp/velmar-samplerun-XXXXXX";
    const int file = mkstemp(path);
    if (file >= 0) close(file);
    setenv(variable, path, 1);
  }
  return std::getenv(variable);
}

// The results of a run: its results file (removed then) and, when a WAV
// path is given, the mix it wrote there (removed too).
void ReadRunResults(const std::string& results, const std::string& wav, SampleRun* made) {
  if (FILE* written = std::fopen(results.c_str(), "rb")) {
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), written)) > 0) made->summary.append(block, n);
    std::fclose(written);
  }
  unlink(results.c_str());
  if (!wav.empty()) {
    made->mix = ReadMixFile(wav);
    unlink(wav.c_str());
  }
}

// The whole file, removed then.
std::string TakeFile(const std::string& path) {
  std::string bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), file)) > 0) bytes.append(block, n);
    std::fclose(file);
  }
  unlink(path.c_str());
  return bytes;
}

// The runs made beside the first: copies of the death test's child forked
// before any engine starts (nothing has started a thread yet), each playing
// an input file of the sample's in a project folder, its results, wait
// status and stderr in the files its variables name. The child waits for
// them on its way out. The two walks play the sample's input in the level
// scene for the whole run; the menu run plays the idle input in the sample
// scene, whose main menu is activated behind the black screen (in frame 15
// of the 50 ms clock, the screen clear again by frame 46), for 60 frames.
struct CopyRun {
  const char* results;  // the variables naming the copy's files
  const char* status;
  const char* errors;
  const char* input;    // under data/input/
  const char* project;  // the project folder under data/ ("" for data/)
  int frames;           // 0: as many as the first run
};
const int kMenuRunFrames = 60;
const CopyRun kCopyRuns[] = {
    {"VELMAR_SAMPLE_WALK_RESULTS", "VELMAR_SAMPLE_WALK_STATUS", "VELMAR_SAMPLE_WALK_STDERR", "sample.input",
     kLevelProjectFolder, 0},
    {"VELMAR_SAMPLE_REWALK_RESULTS", "VELMAR_SAMPLE_REWALK_STATUS", "VELMAR_SAMPLE_REWALK_STDERR", "sample.input",
     kLevelProjectFolder, 0},
    {"VELMAR_SAMPLE_MENU_RESULTS", "VELMAR_SAMPLE_MENU_STATUS", "VELMAR_SAMPLE_MENU_STDERR", "idle.input", "",
     kMenuRunFrames},
};
const int kCopyRunCount = static_cast<int>(sizeof(kCopyRuns) / sizeof(kCopyRuns[0]));
pid_t g_copies[kCopyRunCount] = {-1, -1, -1};

void WaitForTheCopies() {
  for (int i = 0; i < kCopyRunCount; ++i) {
    int status = -1;
    while (g_copies[i] > 0 && waitpid(g_copies[i], &status, 0) < 0 && errno == EINTR) {
    }
    const char* path = std::getenv(kCopyRuns[i].status);
    if (FILE* file = path ? std::fopen(path, "wb") : nullptr) {
      std::fprintf(file, "%d\n", status);
      std::fclose(file);
    }
  }
}

// The sample's input files, as the repository holds them.
std::string SampleInputPath(const char* name) { return TestDataPath() + "/../../data/input/" + name; }

// In the death test's child: the copies (their mix not written, their
// stderr in their own files, ended with the child), then the first run here
// on the idle input. None returns: the engine ends each process (a copy
// whose engine returns ends with 3).
// Where a copy run writes its mix: beside its results file.
std::string CopyMixPath(int copy) {
  const char* results = std::getenv(kCopyRuns[copy].results);
  return std::string(results ? results : "") + ".wav";
}

void RunQuietSamples() {
  for (int i = 0; i < kCopyRunCount; ++i) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t copy = fork();
    if (copy < 0) std::abort();
    if (copy == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const char* path = std::getenv(kCopyRuns[i].errors);
      const int errors = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600) : -1;
      if (errors < 0) _exit(4);
      dup2(errors, STDERR_FILENO);
      close(errors);
      // A mix written to a file is rendered pass by pass with the frames; the
      // null sink keeps real time, and the music's cue points, which the mixer
      // reports, would then fall on frames that depend on the machine's load.
      setenv("VELMAR_AUDIO_WAV", CopyMixPath(i).c_str(), 1);
      setenv("VELMAR_INPUT", SampleInputPath(kCopyRuns[i].input).c_str(), 1);
      if (kCopyRuns[i].frames > 0) setenv("VELMAR_FRAMES", std::to_string(kCopyRuns[i].frames).c_str(), 1);
      RunQuietSample(kCopyRuns[i].results, kCopyRuns[i].project);
      std::exit(3);
    }
    g_copies[i] = copy;
  }
  std::atexit(WaitForTheCopies);
  setenv("VELMAR_INPUT", SampleInputPath("idle.input").c_str(), 1);
  RunQuietSample("VELMAR_SAMPLE_RUN_RESULTS");
}

// The four runs of the sample on the fixed frame clock of 50 ms, made at
// once (one death test: the engine ends its process): the first on the
// idle input with its mix written to a WAV file, two more on the sample's
// input, the fourth the main menu's short run on the idle input. Each file is named in a variable of its own, so that the death
// test's child, which runs the test body again, uses the parent's.
struct SampleRuns {
  SampleRun first, walk, rewalk, menu;
};

SampleRuns RunSamplesOnTheFrameClock() {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child runs this again: it keeps the parent's files.
  const std::string results = SharedTempPath("VELMAR_SAMPLE_RUN_RESULTS");
  const std::string wav = SharedTempPath("VELMAR_SAMPLE_RUN_WAV");
  for (const CopyRun& copy : kCopyRuns) {
    SharedTempPath(copy.results);
    SharedTempPath(copy.status);
    SharedTempPath(copy.errors);
  }
  setenv("VELMAR_AUDIO_WAV", wav.c_str(), 1);
  setenv("VELMAR_FRAMES", std::to_string(kSampleRunFrames).c_str(), 1);
  setenv("VELMAR_FRAME_MS", "50", 1);
  SampleRuns made;
  EXPECT_EXIT(RunQuietSamples(),
              [&made](int status) {
                made.first.status = status;
                return true;
              },
              ::testing::Truly([&made](const std::string& text) {
                made.first.stderrText = text;
                return true;
              }));
  for (const char* variable : {"VELMAR_FRAMES", "VELMAR_FRAME_MS", "VELMAR_AUDIO_WAV", "VELMAR_INPUT",
                               "VELMAR_SAMPLE_RUN_RESULTS", "VELMAR_SAMPLE_RUN_WAV"})
    unsetenv(variable);
  ReadRunResults(results, wav, &made.first);
  SampleRun* copies[kCopyRunCount] = {&made.walk, &made.rewalk, &made.menu};
  for (int i = 0; i < kCopyRunCount; ++i) {
    ReadRunResults(std::getenv(kCopyRuns[i].results), "", copies[i]);
    std::remove(CopyMixPath(i).c_str());
    const std::string status = TakeFile(std::getenv(kCopyRuns[i].status));
    copies[i]->status = status.empty() ? -1 : std::atoi(status.c_str());
    copies[i]->stderrText = TakeFile(std::getenv(kCopyRuns[i].errors));
    for (const char* variable : {kCopyRuns[i].results, kCopyRuns[i].status, kCopyRuns[i].errors}) unsetenv(variable);
  }
  return made;
}

// The runs every test checks, made by the first test that asks.
const SampleRuns& SharedSampleRuns() {
  static SampleRuns runs = RunSamplesOnTheFrameClock();
  return runs;
}

// The run most tests check.
const SampleRun& SharedSampleRun() { return SharedSampleRuns().first; }

// The SUMMARY line of a run's results.
std::string SummaryLine(const SampleRun& run) {
  const size_t end = run.summary.find('\n');
  return run.summary.compare(0, 8, "SUMMARY ") == 0 ? run.summary.substr(0, end) : "";
}

// Where an hz tone sounds in the mix, looked at in windows of a number of
// the mixer's passes, side by side or (passApart) one starting every pass:
// its loudest amplitude, and the windows where it reaches a quarter of that
// (how many passes they step over, and the first one's pass). Side by side,
// that pass is the window's start. Windows a pass apart first hear a tone
// that starts inside them once it fills half of one (over a quarter of the
// window's weights fall on that half, under a tenth on its last quarter):
// their first pass is that window's middle.
struct ToneSpan {
  float peak = 0.0f;
  long firstPass = -1;
  long passesHeard = 0;
};

ToneSpan FindTone(const std::vector<float>& mix, double hz, int windowPasses, bool passApart = false) {
  const int step = passApart ? 1 : windowPasses;
  const long heardAt = passApart ? windowPasses / 2 : 0;
  const size_t window = static_cast<size_t>(windowPasses * kXAudio2PassFrames);
  std::vector<float> amplitudes;
  for (size_t first = 0; first + window <= mix.size(); first += static_cast<size_t>(step * kXAudio2PassFrames))
    amplitudes.push_back(ToneAmplitude(mix, first, window, hz));
  ToneSpan span;
  for (float amplitude : amplitudes) span.peak = std::max(span.peak, amplitude);
  for (size_t i = 0; i < amplitudes.size(); ++i) {
    if (span.peak <= 0.0f || amplitudes[i] < 0.25f * span.peak) continue;
    if (span.firstPass < 0) span.firstPass = static_cast<long>(i) * step + heardAt;
    span.passesHeard += step;
  }
  return span;
}

std::string Describe(const char* name, const ToneSpan& span) {
  char text[128];
  std::snprintf(text, sizeof(text), "%s: peak %.4f from pass %ld for %ld passes", name, span.peak, span.firstPass,
                span.passesHeard);
  return text;
}

// The partner's last logged position (x and z) from a run's PARTNERS line;
// false without it.
bool PartnerLastAt(const SampleRun& run, float* x, float* z) {
  const size_t at = run.summary.find("PARTNERS partner ");
  const size_t place = at == std::string::npos ? at : run.summary.find(", last at (", at);
  return place != std::string::npos && std::sscanf(run.summary.c_str() + place, ", last at (%f, %f)", x, z) == 2;
}

void ExpectTheRunEndedWell(const SampleRun& run) {
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "wait status " << run.status << "\n"
                                                                     << run.stderrText;
}

// Every timing line of start-up comes once, in start-up order. (The render
// effect manager's line comes with the manager.)
TEST(SampleRunDeathTest, StartupTimingLinesComeOnceInOrder) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  EXPECT_THAT(run.summary,
              ::testing::ContainsRegex(
                  "TIMINGS VelmarEngineClass::Init\\|After SetupMemory\\|After InitFilesystem\\|After create Platform\\|"
                  "Before GfxInit\\|After Gfx create\\|After ImmediateModeRA::StaticInitialize\\|After clear screen\\|"
                  "After enter blocking mode\\|After RenderEffectManager::StaticInitialize\\|After read boot screen\\|"
                  "After render boot screen\\|After GfxInit\\|VelmarEngine Init Done\\|\n"));
}

// The camera the run ends on follows the standing hero from behind along
// his facing, where activation laid it out (his forward, +z turned by his
// orientation), at the exploration's 3 m and pitch 0.1.
std::string GroundUnderTheFollowCamera() {
  const float behind = 3.0f * std::cos(0.1f);
  const Vector forward = kSampleHeroOrient.Rotate(Vector(0.0f, 0.0f, 1.0f));
  const float flat = std::hypot(forward.x, forward.z);
  char text[96];
  std::snprintf(text, sizeof(text), "ground 0\\.520 under the camera at \\(%.3f, %.3f\\), ",
                kSampleHeroPosition.x - behind * forward.x / flat, kSampleHeroPosition.z - behind * forward.z / flat);
  std::string escaped;
  for (const char* c = text; *c; ++c) escaped += *c == '.' && c[-1] != '\\' ? std::string("\\.") : std::string(1, *c);
  return escaped;
}

// The buckets: the pillar's two meshes, the walker, the walker character's
// cape, the floor, the crate, the pool's basin, the post beyond the pool,
// the glossy block, the three mock-up walls, the start area's yellow box
// (shown once the start chime has sounded), the active hero's model, his
// partner's and the enemies on the AI level's floor, the enemy and the biker the spawner made,
// standard; the pool's water; the sky box, the beacon's fall-off (both also
// bloom entries) and the puddle's wet surface. The last frame's camera
// follows the standing hero from behind, looking the way he faces (south-
// east, toward the AI level's floor): four lights reach its view (the
// level effects' flickering light by the game camera among them), 16
// standard meshes lie in it
// (the floor, the start area's three signal boxes, the pool's basin and the
// post by it, the right floor wall, both AI walls, two of the gate's boxes
// at the floor's south-west corner (samplegate.h), the hero, his partner
// and the two thugs about them, and the boss's raised floor of phase 3
// beyond them), the pool's water, the sky box and the
// puddle's surface; the pillar, the crate, the beacon and the fountain lie
// behind it or beside it. The particle system is updated only while a
// camera sees it: in this run the level's first camera does, which shows
// the level from behind the fountain until the main menu's activation hands
// the view to the hero's character camera, and every type has had
// particles (the fountain, the sparks its floor hits raise, the bouncer,
// the dust off the ground and the motes field); the run on the sample's
// input, whose walk north brings the fountain into the view, shows them at
// work too. The cape hangs from 1.5 m on
// the character's spine, 0.4 m long. The mock-up walls keep the mesh slots
// they took in the order the scene made them, the loose crate last. The Goto character ends
// within 2.5 m (its endGoalMaxDist) of its goal past the door, the
// follower within 5 m of it. The AI level is initialised with the game
// objects: its AI world holds entity radius 0.35 (squared 0.1225, which the
// float holds as 0.12249999), its group manager forms the group of the
// character group folder the enemy stands in and its sight rays test the AI sight
// bit of the pivot sheets, which the walls' sheet carries: the hider ends
// hidden from the Goto character behind the AI wall (its hiding places are
// the lattice's nodes, at the bodies' centre height, which the wall hides
// from the Goto character's eyes past the door). The
// AI level's waypoint path is linked with
// Korvane's branch off the hall's waypoint; the hero's next waypoint is 4,
// found through the physics world that the physics simulation stores in
// WorldLib's first variable. Once the game objects' group has started its
// objects it starts the level's triggers, whose start trigger's game-event
// action announces the scene's activation through the game-event control:
// the group hears SCENE_ACTIVATED once, from that action, and the control
// lists the events the started objects listen for, in the order the master
// scope's walk first registered them (the dynamic-object
// controller among SCENE_ACTIVATED's and SCENE_DEACTIVATING's, and the
// sound controller, which has a music player to start). The level effects,
// initialised after the level audio, have entered their effect controller
// and collision-effect controller in EffectsLib; the latter found its two
// package trees by name, and their DEFAULT packages answer DEFAULT's type
// (6) and the CHARACTER ones CHARACTER's (8) and, through their local
// default, DEFAULT's too. The hero's character camera loads with the combat mode wanted, exploration active, 3.5 m and
// its two masks and mode entries; the player control's activation of the
// camera controller activates it: by the time it announces itself
// (CHARACTER_CAMERA_ACTIVATED) it holds its input player, character, first
// child as its AI and "manipulator" as its state manager, has created its
// combat manipulator and is enabled, its state still the loaded one; its
// BaseState then wants exploration and runs the combat state first.
TEST(SampleRunDeathTest, TheBoxPassesTheTriggerOnceTheWalkerStopsAtTheWallAndTheTextAndModelsAreLogged) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  EXPECT_THAT(
      run.summary,
      ::testing::ContainsRegex(
          "SUMMARY entered 1, left 1, rest 1\\.06[0-9], walker \\(6\\.000, 1\\.500, 3\\.4[0-9][0-9]\\), "
          // The music: calm from the start, its intensity 1 at the first
          // measure half a second after the activation (frame 5), fight
          // from then on, the intensity rising as the thugs close in.
          "text Welcome to the VelmarMulti sample scene, models 1 1, music state Calm; volumes 1\\.00 0\\.00; "
          "intensity 1 at frame 1[5-7]; state Fight; volumes 0\\.00 1\\.00(; intensity [1-5] at frame [0-9]+)*, "
          "render visible lights = 5, shadow lights "
          "= 1, lights listed 5, buckets 0:18 3:1 7:1 11:1, bloom 1; Overlapping lights: 0, character hardware skinning, 3 "
          "bones, skinned in [0-9]+ frames, cloth blended in [1-9][0-9]* frames, cape 1\\.[01][0-9][0-9], "
          "flag 2\\.1[5-9][0-9], ragdoll 0\\.[67][0-9][0-9], hinge (0\\.99[0-9]|1\\.00[0-9]), "
          + GroundUnderTheFollowCamera() +
          "particles fountain [0-9]+ \\(most [1-9][0-9]*\\), sparks [0-9]+ \\(most [1-9][0-9]*\\), "
          "bouncer [0-9]+ \\(most [1-9][0-9]*\\), dust [0-9]+ \\(most [1-9][0-9]*\\), motes [0-9]+ \\(most [1-9][0-9]*\\), "
          "mock-ups wall: mesh slot 0; floor wall left: mesh slot 1; floor wall right: mesh slot 2; "
          "ai wall left: mesh slot 3; ai wall right: mesh slot 4; red box: mesh slot 5; green box: mesh slot 6; yellow box: mesh slot 7; "
          "dynamic crate: mesh slot 8; storm glow: mesh slot 9; rotor blade: mesh slot 10; east side wall: mesh slot 11; "
          "north side wall: mesh slot 12; gate wall west: mesh slot 13; gate wall east: mesh slot 14; gate wall side: mesh slot 15; "
          "gate leaf: mesh slot 16; lever glowing: mesh slot 17; lever active: mesh slot 18; lever passive: mesh slot 19; "
          "phase 3 floor: mesh slot 20, "
          "ai world ai world: entity radius squared 0\\.122, 1 enemy groups, "
          "ai goto ([01]\\.[0-9]{3}|2\\.[0-4][0-9]{2}|2\\.500) from its goal, follower ([0-4]\\.[0-9]{3}|5\\.000) from it, "
          "hider hidden 1 behind the wall, wanderer ([89]|[1-9][0-9]+) destinations, "
          "game Save files: SETTINGS, PROGRESS; signed-in user Profile1; Settings: brightness 0\\.50, contrast 0\\.50, "
          "gamma 0\\.50, saturation 0\\.50, master volume 1\\.00, effects volume 1\\.00, music volume 1\\.00, subtitles 0; "
          "Character definition 0: korvane def; Character definition 1: brannock def; Character definition 2: biker def; AI definition 2: base biker base def, "
          "leader biker leader def; Special definition: "
          "special def; Combo sizes: 3 2 2; Game mode selector brannock only: flags 2, enabled 0; Script update "
          "buckets: 101; Player controls: korvane control, brannock control; Effect packages collision effects: effect control "
          "effect control, sound DEFAULT 6, CHARACTER 6 8; gfx DEFAULT 6, CHARACTER 6 8; Animation state jab: type 4, "
          "behaviours 0; Animation state heavy "
          "swing: type 5, behaviours 0; Animation state stagger: type 12, behaviours 1; Animation state idle: type 0, "
          // The first level's activation (in frame 5) comes after the lines
          // of the game objects' second frame: the follow camera is not
          // yet the game camera, the character camera still as loaded. The
          // heroes, the enemy and the spawner are the level's: each root has
          // registered as it initialised with the level's scope (a
          // SCENE_ACTIVATED and a CHARACTER_SUBSYSTEMS_DELETING listener),
          // but the spawner makes its thug two frames into its activity,
          // after the activation is announced, so the thug is not among
          // the listeners; the game objects log the level's character roots
          // two frames after they see the scope activated, in the order the
          // fragment holds them (the enemy group first), and its spawner
          // five frames later. The
          // master scene control registers for CUTSCENE_DONE as the master
          // scope's walk reaches it, after the game objects (who listen for
          // it too, as they start their level triggers); the master scope's
          // subtitle box listens for SCENE_DEACTIVATING. The player HUD
          // and the two heroes' co-op HUDs live in the master scope beside
          // the player controls, so their three combo build-up rows
          // register for SCENE_DEACTIVATED as the scope's walk reaches
          // them (the co-op ones too, though no co-op game is played),
          // before CHARACTER_DAMAGE_RECEIVED and the events after it are
          // first listened for; the combat orchestrator is the fourth. The music's
          // intensity controller listens for SCENE_ACTIVATED, to start its
          // measure as each scene is activated. No character root
          // lies in the master scope any more: the yard's character volume
          // behind the gate, which starts with the scene, is the first to
          // listen for CHARACTER_SUBSYSTEMS_DELETING (as every character
          // volume does, to forget who goes), then the level's roots. The first level's
          // block, loaded by its activation, adds its viewport light for
          // player 0 (a visible light more), its viewport node manager and
          // its start checkpoint's condition (SCENE_ACTIVATED listeners),
          // its in-game menu control (a
          // SCENE_DEACTIVATING one), its level scene control (LEVEL_END,
          // which the game objects listen for too as they start their level
          // triggers, CHARACTER_DEAD and GAMEOVER) and its end trigger's
          // condition (UNDERBOSS_DEFEATED, whose action announces LEVEL_END).
          "behaviours 0; Character camera character camera: mode 1, active mode 0, distance 3\\.50, masks 33 and 2, entries 2 "
          "\\(blend-in 0\\.70 0\\.40\\); "
          "Camera control camera control: modifiers shake, health effect, recoil, cameras 2, game camera gamecamera; "
          "Character camera character camera: mode 1, active mode 0, distance 3\\.50, masks 33 and 2, entries 2 "
          "\\(blend-in 0\\.70 0\\.40\\); "
          "Character camera activation character camera: input player 0, character hero, AI "
          "camera ai, state manager manipulator, combat manipulator CameraCharacterCombatManipulator under character camera, "
          "enabled 1, mode 1, active mode 0; Game event CHARACTER_CAMERA_ACTIVATED from character camera; "
          // Brannock's co-op camera (its controller among the game
          // objects, unshown in this one-player game) counts among the
          // listeners: its character camera listens for SCENE_ACTIVATED,
          // SCENE_DEACTIVATING and GAME_SETTINGS_MENU_UPDATED as the hero's
          // does.
          "Game event SCENE_ACTIVATED from master scene control; Game events: SCENE_ACTIVATED 19, "
          "SCENE_DEACTIVATING 17, CHARACTER_SUBSYSTEMS_DELETING 5, SCENE_DEACTIVATED 4, "
          "CHARACTER_DAMAGE_RECEIVED 3, CHARACTER_DEAD 4, SCENE_RESTARTED 1, SCENE_RESTORED_FROM_CP 1, PLAYER_CTRL_ACTIVATED 2, "
          "PLAYER_CTRL_DEACTIVATED 1, GAME_SETTINGS_MENU_UPDATED 2, "
          "CHARACTER_CAMERA_ACTIVATED 2, CUTSCENE_DONE 2, LEVEL_END 2, TRIGGER_THRESHOLD_EQUAL_TO_COUNTER 1, "
          "GAMEOVER 1, UNDERBOSS_DEFEATED 1; "
          "every event 0; Character root enemy: place "
          "holder 0, LOD 2; Character logic enemy: queue 0, cursor -1, start time -2.00; Character sweep enemy: "
          "CharacterSweepAttack, visual character model; Character animation enemy: state idle, group stance of 6 in "
          "hero moves, transitions 2, events 1; Character capsule enemy: centre \\(-1\\.500, 1\\.420, -15\\.500\\); "
          "Character root hero: place holder 0, LOD 2; Character logic hero: queue 0, cursor -1, start time "
          "-2.00; Character sweep hero: CharacterSweepAttack, visual character model; Character animation hero: state idle, "
          "group stance of 6 in hero moves, transitions 2, events 1; Character capsule hero: centre "
          "\\(-3\\.500, 1\\.420, -3\\.500\\); "
          "Character root partner: place holder 0, LOD 2; Character logic partner: queue 0, cursor -1, start time -2.00; "
          "Character sweep partner: CharacterSweepAttack, visual character model; Character animation partner: state idle, "
          "group stance of 6 in hero moves, transitions 2, events 1; Character capsule partner: centre \\(2\\.500, 1\\.420, "
          "0\\.500\\); "
          "Character spawner spawner: spawned 1, group spawn group: spawn slot, \\(unnamed\\), "
          "mix peak [0-9]\\.[0-9]{3}, "
          "waypoints 0: previous -, next all 1, per hero - -; 1: previous 0, next all 3, per hero 2 -; "
          "2: previous 1, next all -, per hero - -; 3: previous 2, next all 4, per hero - -; "
          "4: previous 3, next all -, per hero - -; next for hero: 4\n"));
  const SampleRun& walk = SharedSampleRuns().walk;
  ExpectTheRunEndedWell(walk);
  EXPECT_THAT(SummaryLine(walk), ::testing::ContainsRegex(
                                     ", particles fountain [1-9][0-9]* \\(most [1-9][0-9]*\\), "
                                     "sparks [0-9]+ \\(most [1-9][0-9]*\\), bouncer [1-9][0-9]* \\(most [1-9][0-9]*\\), "
                                     "dust [0-9]+ \\(most [1-9][0-9]*\\), motes [1-9][0-9]* \\(most [1-9][0-9]*\\), "));
}

// The hero's character camera's state manager: at the camera's activation
// its table holds the database's three states besides DEFAULT, which it
// keeps aside and starts in; the camera's exploration then steps the state
// manager each frame, which leaves DEFAULT for IDLE while the hero stands.
TEST(SampleRunDeathTest, TheCameraStatesStartInDefaultWithThreeStatesBesideIt) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  EXPECT_THAT(run.summary, ::testing::HasSubstr("\nCAMERASTATES state DEFAULT, priority 0, table 3 states (RUN 1, IDLE 1, "
                                                "WALK 1), default DEFAULT; state IDLE, priority 0, table 3 states (RUN 1, "
                                                "IDLE 1, WALK 1), default DEFAULT\n"));
}

// The game objects ask the animation visualisation once for the hero's
// state as his control enters it (the player control sets it active there
// as it activates him): the requester is idle, his start; its boxes go one
// per state the transitions of idle and of its two groups lead to (walk
// and run; jab, heavy swing and block; the five reactions): ten, the first
// column taking what fits above y 600 and the second the rest; the first
// column's first box, the transition to walk, has its title bar at the
// column's place (8, 50), the boxes' width and its bar's 25 pixels and
// panel below. Logged once, whatever the run does after.
TEST(SampleRunDeathTest, TheVisualisationLogsItsFirstRequestForTheHerosState) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  EXPECT_THAT(run.summary, ::testing::HasSubstr("\nVISUALISATION requester idle, columns 7 and 4, first transition box walk "
                                                "at (8, 50), 320 x 56\n"));
}

// The developer tools among the game objects, logged once a game second
// from the first second on (21 times in the run's 21.5 s, one for each
// second passed before its last frame): the build
// selector with the flags of the first two builds is on in this one (the
// sample's configuration names no build type: the first), the temporary
// folder threw its child away as the scene started, and the camera gun,
// whose Fire nothing presses here, shot nothing.
TEST(SampleRunDeathTest, TheDebugToolsKeepTheSelectorOnTheFolderEmptyAndTheGunIdle) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const int lines = (kSampleRunFrames - 1) / 20;
  EXPECT_THAT(run.summary, ::testing::HasSubstr("\nDEBUGTOOLS " + std::to_string(lines) +
                                                " lines: selector enabled 1, temp folder children 0, camera gun boxes 0\n"));
}

// The sample's enemies, the enemy character root and the biker the spawner
// made from its slot, run Enemy as their main behaviour (the biker's
// definition names it), and the sample AI script logs their states and
// positions: each first seen in an ENEMY state, standing where the data put
// it on the AI level's floor, the only ground with path data, with the hero
// in front of the camera about 12 m off (flat distances from the logged
// positions), nothing between them.
TEST(SampleRunDeathTest, TheEnemiesRunEnemyOnTheAIFloorAbout12MetresFromTheHero) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const size_t at = run.summary.find("ENEMIES ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string line = run.summary.substr(at + 8, run.summary.find('\n', at) - at - 8);
  const struct {
    const char* name;
    Vector start;
  } enemies[] = {{"enemy", kSampleEnemyPosition}, {"(unnamed)", kSampleSpawnSlotPosition}};
  size_t from = 0;
  for (const auto& enemy : enemies) {
    const std::string name = std::string(enemy.name) + " ";
    const size_t found = line.find(name, from);
    ASSERT_NE(found, std::string::npos) << enemy.name << " in " << line;
    from = found + name.size();
    char state[64] = "";
    float ex = 0, ez = 0, hx = 0, hz = 0;
    int lines = 0;
    ASSERT_EQ(std::sscanf(line.c_str() + from, "%63s at (%f, %f), hero at (%f, %f), %d state lines", state, &ex, &ez, &hx,
                          &hz, &lines),
              6)
        << line;
    EXPECT_EQ(std::string(state).compare(0, 8, "ENEMY___"), 0) << state;
    EXPECT_GE(lines, 1);
    EXPECT_NEAR(ex, enemy.start.x, 0.01f) << enemy.name;
    EXPECT_NEAR(ez, enemy.start.z, 0.01f) << enemy.name;
    EXPECT_TRUE(ex > kSampleAIFloorMinX && ex < kSampleAIFloorMaxX && ez > kSampleAIFloorMinZ && ez < kSampleAIFloorMaxZ)
        << enemy.name << " on the AI floor";
    EXPECT_NEAR(hx, kSampleHeroPosition.x, 0.01f);
    EXPECT_NEAR(hz, kSampleHeroPosition.z, 0.01f);
    const float distance = std::hypot(ex - hx, ez - hz);
    EXPECT_GT(distance, 11.5f) << enemy.name;
    EXPECT_LT(distance, 13.0f) << enemy.name;
  }
}

// Where an enemy in the fight stands from its target (flat distance between
// centres). Never inside him: an attacker's blow lands where its impact
// slide brings it, the victim's body at the striking hand's reach, so two
// fighters trading blows stand closer than the circle band's inner edge, but
// their capsules side by side at the nearest. And within the combat tuning's
// engagement distance: an enemy not granted the blow circles there, or backs
// off and stands while his target's fight comes at him; beyond it he chases.
bool SampleFightBandHolds(float distance) {
  return distance >= kSampleCapsuleWidth && distance <= kSampleEngagementDistance;
}

// The rest of the run's results line that starts with the mark, "" without one.
std::string ResultLine(const SampleRun& run, const std::string& mark) {
  const size_t at = run.summary.find("\n" + mark);
  if (at == std::string::npos) return "";
  return run.summary.substr(at + 1 + mark.size(), run.summary.find('\n', at + 1) - at - 1 - mark.size());
}

// Where a character's entry starts in a FRAMES line ("<name> <n> lines, ...",
// entries parted by " | "): an entry's graph group names "hero moves", so a
// plain search for "hero " can land inside another character's entry.
size_t FrameEntryAt(const std::string& frames, const std::string& name) {
  if (frames.compare(0, name.size() + 1, name + " ") == 0) return 0;
  const size_t at = frames.find(" | " + name + " ");
  return at == std::string::npos ? at : at + 3;
}

// The combat special cut stays out of the default runs: nothing presses the
// counter, so the cut camera never shows and the multiplier is never logged.
TEST(SampleRunDeathTest, NoSpecialCutShowsOnTheIdleOrTheSampleInput) {
  const SampleRuns& runs = SharedSampleRuns();
  for (const SampleRun* run : {&runs.first, &runs.walk}) {
    ExpectTheRunEndedWell(*run);
    EXPECT_EQ("none", ResultLine(*run, "SPECIALCUTS "));
  }
}

// The enemies see the hero and his partner (their definition's 20 m of
// sight), the combat orchestrator locks one of the two as the target of
// each (the first usable one its perception knows: the partner, once he
// stands beside the hero on the enemies' side) and, aggressive as the data
// makes them, each leaves its first state for ENEMY___CHASING: the state
// choice runs on the orchestrator's target, the perception's known enemies
// and the game clock the master scene control keeps. Chasing, each runs
// (its animation's run state moves it) and ends nearer the hero than it
// started, the hero standing still. Within the tuning's engagement distance
// (inside melee range) it attacks: facing its target in melee range, one of
// the first two enemies that target knows, it stands in attack position and
// circles him as a primary attacker (the run clips carry it sideways while
// it faces him), or stands off as another's blow is granted, and ends in the
// fight about him (SampleFightBandHolds). A blow he takes there sends him into
// BRAINLESS_AUTOTARGET for the hit reaction's time, from which he attacks again.
// The last target of the named enemy in the ENEMIES line; empty without it.
std::string LastEnemyTarget(const std::string& line, const char* name) {
  const size_t found = line.find(name);
  const size_t at = found == std::string::npos ? found : line.find(", target ", found);
  if (at == std::string::npos) return "";
  return line.substr(at + 9, line.find(", ", at + 9) - at - 9);
}

TEST(SampleRunDeathTest, TheEnemiesTakeTheHeroAsTheirTargetChaseHimAndCircleHim) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const size_t at = run.summary.find("ENEMIES ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string line = run.summary.substr(at + 8, run.summary.find('\n', at) - at - 8);
  size_t from = 0;
  for (const char* name : {"enemy ", "(unnamed) "}) {
    const size_t found = line.find(name, from);
    ASSERT_NE(found, std::string::npos) << name << " in " << line;
    const size_t end = line.find("; ", found);
    const std::string mine = line.substr(found, end == std::string::npos ? std::string::npos : end - found);
    from = found + 1;
    const bool onPartner = mine.find(", target partner, ") != std::string::npos;
    EXPECT_TRUE(onPartner || mine.find(", target hero, ") != std::string::npos) << mine;
    const size_t states = mine.find(", states ");
    ASSERT_NE(states, std::string::npos) << mine;
    const std::string order = mine.substr(states + 9, mine.find(',', states + 9) - states - 9);
    const size_t chase = order.find(">CHASING");
    ASSERT_NE(chase, std::string::npos) << mine;
    const std::string before = order.substr(0, chase);
    // The scene's activation hands the heroes to the player manager while
    // the enemies' game clock still stands at 0 (it starts once the black
    // screen has lifted): their state choice then reads the hit time they
    // never stamped (0) as a blow under 0.2 s old and turns them to it, on
    // the spot, until that clock has run past 0.2 s.
    float brainless = -1.0f;
    ASSERT_EQ(std::sscanf(mine.c_str() + mine.find(", brainless at world clock "), ", brainless at world clock %f", &brainless), 1)
        << mine;
    const bool clockStart = before.size() > 21 && before.compare(before.size() - 21, 21, ">BRAINLESS_AUTOTARGET") == 0 &&
                            brainless >= 0.0f && brainless < enemy::kHitReactionTime;
    const std::string idle = clockStart ? before.substr(0, before.size() - 21) : before;
    EXPECT_TRUE(idle == "IDLING" || idle == "INACTIVE" || idle == "INACTIVE>IDLING") << mine;
    // The chase runs: the run state's root motion carries the enemy towards
    // the hero, who stands where he started.
    float ex = 0, ez = 0, hx = 0, hz = 0, lx = 0, lz = 0, lhx = 0, lhz = 0;
    ASSERT_EQ(std::sscanf(mine.c_str() + mine.find(" at ("), " at (%f, %f), hero at (%f, %f)", &ex, &ez, &hx, &hz), 4) << mine;
    const size_t last = mine.find(", last at (");
    ASSERT_NE(last, std::string::npos) << mine;
    ASSERT_EQ(std::sscanf(mine.c_str() + last, ", last at (%f, %f), hero at (%f, %f)", &lx, &lz, &lhx, &lhz), 4) << mine;
    EXPECT_NEAR(lhx, hx, 0.01f) << mine;
    EXPECT_NEAR(lhz, hz, 0.01f) << mine;
    EXPECT_LT(std::hypot(lx - lhx, lz - lhz), std::hypot(ex - hx, ez - hz)) << mine;
    // Come within melee range it attacks, and stays in the fight: its last
    // state is ATTACKING, or what blows taken while attacking leave it in,
    // the hit reaction and the stun that idles it; the bikers' definition
    // makes each a leader, who hangs back (HANG_BACK) between beckonings
    // while both of them attack one target, so that state is its too when
    // the two end on the same target.
    const size_t lastAttack = order.rfind(">ATTACKING");
    ASSERT_NE(lastAttack, std::string::npos) << mine;
    std::string tail = order.substr(lastAttack + 10);
    const std::string victim = std::string(name) + "by ";
    const bool struck = ResultLine(run, "HITS ").find(victim) != std::string::npos;
    const bool oneTarget = LastEnemyTarget(line, "enemy ") == LastEnemyTarget(line, "(unnamed) ");
    for (size_t arrow = 0; arrow < tail.size(); arrow = tail.find('>', arrow + 1)) {
      const std::string state = tail.substr(arrow + 1, tail.find('>', arrow + 1) - arrow - 1);
      EXPECT_TRUE((struck && (state == "BRAINLESS_AUTOTARGET" || state == "IDLING")) || (oneTarget && state == "HANG_BACK"))
          << mine;
    }
    float tx = lhx, tz = lhz;
    if (onPartner) {
      ASSERT_TRUE(PartnerLastAt(run, &tx, &tz)) << run.summary;
    }
    EXPECT_TRUE(SampleFightBandHolds(std::hypot(lx - tx, lz - tz))) << mine;
  }
}

// The characters' graphs at work: logged once a game second, the hero
// stands in "idle"; each enemy runs ("run") while it chases its target and,
// once granted its attacks in melee range, plays an attack state ("jab" or
// "heavy swing"), as the partner does when his analyser attacks. The attack
// states' impact events reach the attackers' logic, whose blows land both
// ways: the partner's on an enemy and a thug's on the hero while he stands,
// the enemies' on a hero on the walk, each logged with the health it left the victim, which
// falls from blow to blow.
TEST(SampleRunDeathTest, TheCharactersPlayTheirAttackStatesAndTheirBlowsLandBothWays) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const size_t at = run.summary.find("ANIMATIONS ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string animations = run.summary.substr(at, run.summary.find('\n', at) - at);
  auto statesOf = [&](const std::string& name) {
    const size_t found = animations.find(name + " ");
    if (found == std::string::npos) return std::string();
    const size_t end = animations.find(";", found);
    return " " + animations.substr(found + name.size() + 1, end == std::string::npos ? std::string::npos : end - found - name.size() - 1) + " ";
  };
  auto attacks = [&](const std::string& name) {
    const std::string states = statesOf(name);
    return states.find(" jab ") != std::string::npos || states.find(" heavy swing ") != std::string::npos;
  };
  EXPECT_NE(std::string::npos, statesOf("hero").find(" idle ")) << animations;
  for (const char* name : {"enemy", "(unnamed)"})
    EXPECT_NE(std::string::npos, statesOf(name).find(" run ")) << name << ": " << animations;
  EXPECT_TRUE(attacks("enemy") || attacks("(unnamed)")) << animations;
  EXPECT_TRUE(attacks("partner")) << animations;
  // Each run's blows, between foes, each leaving its victim less health:
  // how many landed on a hero and how many on an enemy.
  const std::set<std::string> heroes = {"hero", "partner"}, enemies = {"enemy", "(unnamed)"};
  auto countBlows = [&](const SampleRun& played, int* onHeroes, int* onEnemies) {
    const std::string hits = ResultLine(played, "HITS ");
    ASSERT_FALSE(hits.empty()) << played.summary;
    ASSERT_NE("none", hits) << played.summary;
    std::map<std::string, float> healthOf;
    for (size_t from = 0; from < hits.size();) {
      const size_t end = std::min(hits.find("; ", from), hits.size());
      const std::string hit = hits.substr(from, end - from);
      from = end + 2;
      // The health left is the last parenthesis: a spawned attacker's name
      // is "(unnamed)".
      const size_t by = hit.find(" by "), open = hit.rfind(" (");
      ASSERT_TRUE(by != std::string::npos && open != std::string::npos && open > by) << hit;
      const std::string victim = hit.substr(0, by), attacker = hit.substr(by + 4, open - by - 4);
      const bool heroHit = heroes.count(victim) && enemies.count(attacker);
      const bool enemyHit = enemies.count(victim) && heroes.count(attacker);
      EXPECT_TRUE(heroHit || enemyHit) << "a blow between foes: " << hit;
      *onHeroes += heroHit, *onEnemies += enemyHit;
      const float health = std::stof(hit.substr(open + 2));
      if (healthOf.count(victim)) {
        EXPECT_LT(health, healthOf[victim]) << hits;
      }
      healthOf[victim] = health;
    }
  };
  // Left alone, the hero draws one thug, which closes in and beats him,
  // while the other fights the partner, whose blows land; on the walk the
  // thugs' blows land on the heroes.
  int idleOnHeroes = 0, idleOnEnemies = 0, walkOnHeroes = 0, walkOnEnemies = 0;
  countBlows(run, &idleOnHeroes, &idleOnEnemies);
  const SampleRun& walk = SharedSampleRuns().walk;
  countBlows(walk, &walkOnHeroes, &walkOnEnemies);
  EXPECT_GE(idleOnHeroes, 1) << ResultLine(run, "HITS ");
  EXPECT_GE(idleOnEnemies, 1) << ResultLine(run, "HITS ");
  EXPECT_GE(walkOnHeroes, 1) << ResultLine(walk, "HITS ");
}

// The second hero, Brannock, whom the computer drives as Korvane's partner
// (his definition names Partner as his main behaviour), stands where the
// data put him without a state child (INVALID: his character root's
// start-up teleport took the focus away from his first state, IDELING, and
// gave it back, and the decision loop waits for his partner) until he finds
// Korvane through the player manager's first control on the first frame of
// play; then he follows him: the follow loop has the AI brain walk him to a
// point beside the hero (a goal 1 m above the ground, which the level's path
// data reaches), and the run state's root motion carries him there, so that
// he ends nearer the hero than he started: within the loop's stop distance
// while he follows, or, once the thugs have come and he fights, within his
// attack distance of the thug he fights.
TEST(SampleRunDeathTest, ThePartnerLeavesIdleToFollowTheHeroAndEndsNearerHim) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const size_t at = run.summary.find("PARTNERS ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string line = run.summary.substr(at + 9, run.summary.find('\n', at) - at - 9);
  char states[256] = "";
  float first = 0.0f, last = 0.0f;
  ASSERT_EQ(std::sscanf(line.c_str(), "partner states %255[^,], from %f m to %f m", states, &first, &last), 3) << line;
  EXPECT_EQ(std::string(states).compare(0, 22, "INVALID>FOLLOW_PARTNER"), 0) << line;
  EXPECT_NEAR(first, std::hypot(kSamplePartnerPosition.x - kSampleHeroPosition.x,
                                kSamplePartnerPosition.z - kSampleHeroPosition.z), 0.1f) << line;
  EXPECT_LT(last, first) << line;
  const std::string chain(states);
  const std::string combat = ">COMBAT";
  if (chain.size() < combat.size() || chain.compare(chain.size() - combat.size(), combat.size(), combat) != 0) {
    // Still following: the loop stops him within 4 m of a hero who stands
    // still.
    const float kStopNearStandingPartner = 4.0f;
    EXPECT_LT(last, kStopNearStandingPartner) << line;
    return;
  }
  // Fighting at the end: he stands where his blows land on the enemy his
  // analyser chose last, within his attack distance of its last logged
  // place, wherever that fight has drawn him from the hero.
  const size_t choices = line.find(", choices ");
  ASSERT_NE(choices, std::string::npos) << line;
  const std::string chosen = line.substr(choices + 10, line.find(", attacks ", choices) - choices - 10);
  const size_t on = chosen.rfind(" on ");
  ASSERT_NE(on, std::string::npos) << line;
  const std::string target = chosen.substr(on + 4);
  const size_t enemies = run.summary.find("ENEMIES ");
  ASSERT_NE(enemies, std::string::npos) << run.summary;
  const std::string enemyLine = run.summary.substr(enemies + 8, run.summary.find('\n', enemies) - enemies - 8);
  const size_t entry = enemyLine.compare(0, target.size() + 1, target + " ") == 0 ? 0 : enemyLine.find("; " + target + " ");
  ASSERT_NE(entry, std::string::npos) << target << " in " << enemyLine;
  const size_t place = enemyLine.find(", last at (", entry);
  float px = 0.0f, pz = 0.0f, ex = 0.0f, ez = 0.0f;
  ASSERT_TRUE(PartnerLastAt(run, &px, &pz)) << line;
  ASSERT_NE(place, std::string::npos) << enemyLine;
  ASSERT_EQ(2, std::sscanf(enemyLine.c_str() + place, ", last at (%f, %f)", &ex, &ez)) << enemyLine;
  EXPECT_LT(std::hypot(px - ex, pz - ez), kSamplePartnerAttackDistance) << line << "; " << enemyLine;
}

// In combat the partner's analyser puts one of its fighting children in
// focus against an enemy its perception holds (one the ENEMIES line lists),
// and whichever child fights, the partner starts attacks: his logic plays
// the sample's attack states ("jab", "heavy swing") against an enemy.
TEST(SampleRunDeathTest, ThePartnersAnalyserChoosesAChildAgainstAnEnemyAndHeStartsAttacks) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const size_t enemies = run.summary.find("ENEMIES ");
  const size_t at = run.summary.find("PARTNERS partner ");
  ASSERT_NE(enemies, std::string::npos) << run.summary;
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string enemyLine = run.summary.substr(enemies + 8, run.summary.find('\n', enemies) - enemies - 8);
  const std::string line = run.summary.substr(at, run.summary.find('\n', at) - at);
  auto listed = [&enemyLine](const std::string& name) {
    return enemyLine.compare(0, name.size() + 1, name + " ") == 0 || enemyLine.find("; " + name + " ") != std::string::npos;
  };
  // The " / "-separated entries of a list, each split at its separator.
  auto split = [](const std::string& list, const std::string& separator) {
    std::vector<std::pair<std::string, std::string>> entries;
    const std::string all = list + " / ";
    for (size_t from = 0, next; (next = all.find(" / ", from)) != std::string::npos; from = next + 3) {
      const std::string one = all.substr(from, next - from);
      const size_t cut = one.find(separator);
      if (cut == std::string::npos) return std::vector<std::pair<std::string, std::string>>();
      entries.emplace_back(one.substr(0, cut), one.substr(cut + separator.size()));
    }
    return entries;
  };
  const size_t choices = line.find(", choices ");
  const size_t attacks = line.find(", attacks ", choices == std::string::npos ? 0 : choices);
  ASSERT_NE(choices, std::string::npos) << line;
  ASSERT_NE(attacks, std::string::npos) << line;
  const auto chosen = split(line.substr(choices + 10, attacks - choices - 10), " on ");
  ASSERT_FALSE(chosen.empty()) << line;
  int onEnemy = 0;
  for (const auto& [child, target] : chosen) {
    EXPECT_TRUE(child == "attack-kill" || child == "crowd control" || child == "help") << line;
    if ((child == "attack-kill" || child == "crowd control") && listed(target)) ++onEnemy;
  }
  EXPECT_GE(onEnemy, 1) << line << "\n" << enemyLine;
  int started = 0;
  ASSERT_EQ(std::sscanf(line.c_str() + attacks, ", attacks %d", &started), 1) << line;
  EXPECT_GE(started, 1) << line;
  const size_t pairs = line.find(": ", attacks);
  ASSERT_NE(pairs, std::string::npos) << line;
  const auto aimed = split(line.substr(pairs + 2), " in ");
  int struck = 0;
  for (const auto& [target, state] : aimed) {
    if (listed(target) && (state == "jab" || state == "heavy swing")) ++struck;
  }
  EXPECT_GE(struck, 1) << line << "\n" << enemyLine;
}

// Nothing static moves while the scene plays: the AI level's waypoints are
// linked before play and become static boxes in play as new bodies, never
// moved ones.
TEST(SampleRunDeathTest, NoStaticBodyMovesWhileTheScenePlays) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const size_t at = run.summary.find("MOVES ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  EXPECT_EQ(run.summary.compare(at, 16, "MOVES static 0, "), 0) << run.summary.substr(at, run.summary.find('\n', at) - at);
}

// Once a game second the game objects log every active character's frame
// again, to the end of the run: the hero, his partner, the enemy and the
// biker the spawner made each have a line for nearly every second of the
// 20 s. The last lines show each alive in a state of the sample's graph,
// the hero where he started and each enemy in the fight about one of the
// two heroes (SampleFightBandHolds).
TEST(SampleRunDeathTest, EveryActiveCharacterLogsItsFrameOnceAGameSecondToTheEnd) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const size_t at = run.summary.find("FRAMES ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string line = run.summary.substr(at + 7, run.summary.find('\n', at) - at - 7);
  float hx = 0.0f, hz = 0.0f, px = 0.0f, pz = 0.0f;
  for (const char* name : {"hero", "partner", "enemy", "(unnamed)"}) {
    const size_t found = FrameEntryAt(line, name);
    ASSERT_NE(found, std::string::npos) << name << " in " << line;
    const size_t end = line.find(" | ", found);
    const std::string mine = line.substr(found, end == std::string::npos ? std::string::npos : end - found);
    int lines = 0;
    float health = 0.0f, heading = 0.0f;
    ASSERT_EQ(std::sscanf(mine.c_str() + std::strlen(name), " %d lines, health %f, face heading %f", &lines, &health,
                          &heading),
              3)
        << mine;
    EXPECT_GE(lines, 18) << mine;
    EXPECT_GT(health, 0.0f) << mine;
    EXPECT_NE(std::string::npos, mine.find(", state ")) << mine;
    EXPECT_EQ(std::string::npos, mine.find(", state ?,")) << "a state of the graph: " << mine;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    const size_t centre = mine.find("centre (");
    ASSERT_NE(centre, std::string::npos) << mine;
    ASSERT_EQ(std::sscanf(mine.c_str() + centre, "centre (%f, %f, %f)", &x, &y, &z), 3) << mine;
    if (std::string(name) == "hero") {
      EXPECT_NEAR(kSampleHeroPosition.x, x, 0.05f) << mine;
      EXPECT_NEAR(kSampleHeroPosition.z, z, 0.05f) << mine;
      hx = x, hz = z;
      continue;
    }
    if (std::string(name) == "partner") {
      px = x, pz = z;
      continue;
    }
    // Each enemy is in the fight about one of the two heroes.
    const float nearer = std::min(std::hypot(x - hx, z - hz), std::hypot(x - px, z - pz));
    EXPECT_TRUE(SampleFightBandHolds(nearer)) << mine;
  }
}

// The level's combat orchestrator holds the hero and his partner among the
// allies and the sample's two enemies, the enemy character root and the biker the spawner
// made, among the enemies. The enemies that circle a hero request attacks
// and are granted them one at a time: at least one grant, each on the hero
// or his partner to one of the two enemies, never sooner than the tuning's
// attack frequency (0.2 s) after the one before on the same target.
TEST(SampleRunDeathTest, TheOrchestratorHoldsTheHeroAndBothEnemiesAndGrantsNoFasterThanItsFrequency) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const size_t at = run.summary.find("COMBAT factions ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string line = run.summary.substr(at, run.summary.find('\n', at) - at);
  const std::string grantsMark = "; grants ";
  const size_t grantsAt = line.find(grantsMark);
  ASSERT_NE(grantsAt, std::string::npos) << line;
  EXPECT_EQ("COMBAT factions ALLYFACTION 2 (hero, partner), ENEMYFACTION 2 (enemy, (unnamed)), NEUTRALFACTION 0",
            line.substr(0, grantsAt));
  const std::string grants = line.substr(grantsAt + grantsMark.size());
  ASSERT_NE(grants, "none") << line;
  const float kAttackFrequency = 0.2f;
  std::map<std::string, float> previous;
  int count = 0;
  for (size_t from = 0; from < grants.size();) {
    const size_t end = std::min(grants.find("; ", from), grants.size());
    const std::string grant = grants.substr(from, end - from);
    from = end + 2;
    const size_t on = grant.find(" on ");
    const size_t at = grant.find(" at ", on == std::string::npos ? 0 : on);
    ASSERT_TRUE(on != std::string::npos && at != std::string::npos) << grant;
    const std::string attacker = grant.substr(0, on);
    const std::string target = grant.substr(on + 4, at - on - 4);
    EXPECT_TRUE(attacker == "enemy" || attacker == "(unnamed)") << grant;
    EXPECT_TRUE(target == "hero" || target == "partner") << grant;
    const float time = std::stof(grant.substr(at + 4));
    if (previous.count(target)) {
      EXPECT_GE(time - previous[target], kAttackFrequency - 0.011f) << grants;
    }
    previous[target] = time;
    ++count;
  }
  EXPECT_GE(count, 1);
}

// The AI level's door stands locked on the Goto character's way, an edge
// across it priced at its length (3 m between its sides) plus its time cost;
// the character's crossing plays the open sequence once, and once it has
// played to its end the level unlocks the door (the step across it then
// costs its length) with the leaf resting where the sequence ends, in the
// left wall. The Goto character and its follower still reach their goals
// (the summary's checks).
TEST(SampleRunDeathTest, TheAIDoorOpensOnceOnTheGotoCharactersWayAndIsUnlockedWithTheLeafInTheWall) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const size_t at = run.summary.find("DOOR ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string door = run.summary.substr(at, run.summary.find('\n', at) - at);
  char expected[256];
  std::snprintf(expected, sizeof(expected),
                "DOOR cost locked %.3f, started 1, unlocked: edge cost %.3f, leaf at (%.3f, %.3f, %.3f)",
                2.0f * kSampleAIDoorSideDistance + kSampleAIDoorTimeCost, 2.0f * kSampleAIDoorSideDistance,
                kSampleAIDoorLeafOpenX, kSampleAIFloorHeight + kSampleAIDoorLeafHeight, kSampleAIWallZ);
  EXPECT_EQ(expected, door);
}

// The run's mix as the WAV file holds it. The gate sound's 660 Hz tone
// starts in a pass of the mixer between the frame that logged the gate
// entry and two frames later (a voice started in a frame sounds from the
// mixer's next pass), and lasts its half second. The mixer follows the
// frames: the passes it had done when a line was formed mark the line's
// frame.
TEST(SampleRunDeathTest, TheMixHoldsTheGateToneFromTheGateEntry) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  long gate[2] = {-1, -1};
  const size_t at = run.summary.find("MIX ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  ASSERT_EQ(std::sscanf(run.summary.c_str() + at, "MIX gate %ld %ld", &gate[0], &gate[1]), 2)
      << run.summary.substr(at, run.summary.find('\n', at) - at);
  ASSERT_GT(run.mix.size(), static_cast<size_t>(gate[1] + 60) * kXAudio2PassFrames) << "the mix ends early";

  // Windows of four passes tell the gate's 660 Hz from the enemy's 550 Hz
  // taunt (one pass is too short to) and, a pass apart, find its start to
  // the pass.
  const ToneSpan gateTone = FindTone(run.mix, 660.0, 4, true);
  const std::string found = Describe("gate", gateTone) + "; marks " + run.summary.substr(at, 80);
  EXPECT_GT(gateTone.peak, 0.002f) << found;
  EXPECT_GE(gateTone.firstPass, gate[0]) << found;
  EXPECT_LE(gateTone.firstPass, gate[1] + 1) << found;
  EXPECT_NEAR(gateTone.passesHeard, 50, 5) << found;
}

// Where the music's fight track first fills half a window of five passes
// centred on a pass (its tone at half its loudest in the run): the pass the
// tracks switch at, -1 when it never sounds.
long FightTrackPass(const SampleRun& run) {
  const long kWindow = 5;
  const size_t window = static_cast<size_t>(kWindow * kXAudio2PassFrames);
  const long passes = static_cast<long>(run.mix.size() / kXAudio2PassFrames);
  auto level = [&](long first) {
    return ToneAmplitude(run.mix, static_cast<size_t>(first) * kXAudio2PassFrames, window, kSampleMusicHz[1]);
  };
  float peak = 0.0f;
  for (long first = 0; first + kWindow <= passes; ++first) peak = std::max(peak, level(first));
  for (long first = 0; peak > 0.0f && first + kWindow <= passes; ++first)
    if (level(first) >= 0.5f * peak) return first + kWindow / 2;
  return -1;
}

// The music as the mix holds it, in windows of 50 ms (five passes; they
// tell the tracks' tones, 110 Hz apart, apart). The sound controller starts
// the set-up's stream as the start trigger announces the scene's
// activation, in its default state "Calm": track 0's 220 Hz alone, from
// the pass the stream starts at (where its tone first fills a window
// centred on it). The music follows the fight: half a second after the
// activation the intensity controller takes its first measure, finds the
// heroes knowing the thugs (level 1) and the sound controller sets "Fight"
// in that frame or the next (the pass its line marks). Fight's switches
// wait for the next cue point the looping stream passes, and from the pass
// that cue point's time gives (within the two frames its report and the
// new volumes take) only track 1's 330 Hz sounds, to the run's end: the
// fight never ends in this run, and the stream starts over every
// kSampleMusicFrames. The run's frames are the shared run's 50 ms.
TEST(SampleRunDeathTest, TheMusicPlaysCalmUntilTheFirstCuePointAfterTheFightSwitchAndFightFromIt) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  long fight[2] = {-1, -1};
  const size_t at = run.summary.find("MIX ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string marks = run.summary.substr(at, run.summary.find('\n', at) - at);
  const size_t fightAt = marks.find(", fight ");
  ASSERT_NE(fightAt, std::string::npos) << marks;
  ASSERT_EQ(std::sscanf(marks.c_str() + fightAt, ", fight %ld %ld", &fight[0], &fight[1]), 2) << marks;

  // The intensity: level 1 half a second (ten frames) after the activation
  // in frame 5, before anyone has come near, then no lower while it lasts.
  const size_t intensityAt = run.summary.find("INTENSITY ");
  ASSERT_NE(intensityAt, std::string::npos) << run.summary;
  const std::string intensity = run.summary.substr(intensityAt, run.summary.find('\n', intensityAt) - intensityAt);
  int level = 0, frame = 0, last = 0;
  ASSERT_EQ(2, std::sscanf(intensity.c_str(), "INTENSITY %d at frame %d", &level, &frame)) << intensity;
  EXPECT_EQ(1, level) << intensity;
  EXPECT_GE(frame, 5 + 10) << intensity;
  EXPECT_LE(frame, 5 + 12) << intensity;
  for (size_t from = 0; (from = intensity.find(" at frame ", from)) != std::string::npos; ++from) {
    const size_t start = intensity.rfind(' ', from - 1) + 1;
    const int next = std::atoi(intensity.c_str() + start);
    EXPECT_GE(next, last) << "the level falls while the fight lasts: " << intensity;
    EXPECT_GE(next, 1) << intensity;
    last = next;
  }

  const long kWindow = 5;
  const size_t window = static_cast<size_t>(kWindow * kXAudio2PassFrames);
  const long passes = static_cast<long>(run.mix.size() / kXAudio2PassFrames);
  auto levelOf = [&](long first, int track) {
    return first < 0 || first + kWindow > passes
               ? 0.0f
               : ToneAmplitude(run.mix, static_cast<size_t>(first) * kXAudio2PassFrames, window, kSampleMusicHz[track]);
  };
  float peak[2] = {0.0f, 0.0f};
  for (long first = 0; first + kWindow <= passes; ++first)
    for (int track = 0; track < 2; ++track) peak[track] = std::max(peak[track], levelOf(first, track));
  ASSERT_GT(peak[0], 0.002f) << "track 0 in the mix";
  ASSERT_GT(peak[1], 0.002f) << "track 1 in the mix";
  // The first pass at which a window centred on it holds track 0 at half
  // its peak: the stream's start.
  long start = -1;
  for (long first = 0; first + kWindow <= passes && start < 0; ++first)
    if (levelOf(first, 0) >= 0.5f * peak[0]) start = first + kWindow / 2;
  ASSERT_GE(start, 0);
  // The cue points' passes over the loops the run holds, in order.
  std::vector<long> cues;
  for (long loop = 0;; ++loop) {
    const long loopStart = start + static_cast<long>(std::lround(100.0 * loop * kSampleMusicFrames / kSampleMusicRate));
    if (loopStart >= passes) break;
    for (const SoundCueWrite& cue : kSampleMusicCues)
      cues.push_back(loopStart + static_cast<long>(std::lround(100.0 * cue.frame / kSampleMusicRate)));
  }
  std::string found = "stream from pass " + std::to_string(start) + ", peaks " + std::to_string(peak[0]) + " " +
                      std::to_string(peak[1]) + "; " + marks + "; " + intensity;
  // The first cue point after the fight was set; none falls while it is
  // set, so the one the switch waits for is certain.
  long switched = -1;
  for (long cue : cues) {
    ASSERT_FALSE(cue >= fight[0] && cue <= fight[1]) << "a cue point while fight is set; " << found;
    if (switched < 0 && cue > fight[1]) switched = cue;
  }
  ASSERT_GT(switched, 0) << found;
  // Where track 1 first fills half a window centred on a pass: the
  // switch. The controller reports a cue point in the frame after the
  // mixer rendered it and the new volumes reach the voices at the sound
  // update after that: the switch lands within two frames (of five
  // passes) after the cue point's time.
  const long kFrame = 5;
  const long heard = FightTrackPass(run);
  EXPECT_GE(heard, switched - 1) << found;
  EXPECT_LE(heard, switched + 2 * kFrame + 1) << found;
  found += "; switched at pass " + std::to_string(heard) + " for the cue point's " + std::to_string(switched);
  // On either side of it, one track alone, the fight's on to the mix's end
  // over the stream's loops (where the run's other sounds put up to a tenth
  // of the calm track's peak into its tone's windows).
  for (long first = start; first + kWindow <= std::min(switched, heard - kWindow / 2 - 1); first += kWindow) {
    EXPECT_GT(levelOf(first, 0), 0.5f * peak[0]) << "calm at pass " << first << "; " << found;
    EXPECT_LT(levelOf(first, 1), 0.05f * peak[1]) << "calm at pass " << first << "; " << found;
  }
  const long end = start + static_cast<long>(std::lround(100.0 * kSampleMusicFrames / kSampleMusicRate));
  ASSERT_GT(passes, end + 100) << "the run outlasts the stream's first loop; " << found;
  for (long first = heard + kWindow / 2 + 1; first + kWindow <= passes - kFrame; first += kWindow) {
    EXPECT_LT(levelOf(first, 0), 0.1f * peak[0]) << "fight at pass " << first << "; " << found;
    EXPECT_GT(levelOf(first, 1), 0.5f * peak[1]) << "fight at pass " << first << "; " << found;
  }
}

// A 3D tone's level in the mix (channels averaged) at each pass the run
// logged the listener for: the voice's speaker gains from the listener's
// pose, folded to stereo as the mixer folds them.
std::map<long, float> MonoToneLevels(const std::string& listeners, const PlacementVoice& voice) {
  std::map<long, float> levels;
  for (size_t at = 0; at < listeners.size();) {
    long pass = -1;
    PlacementListener listener = {};
    if (std::sscanf(listeners.c_str() + at, "%ld %f %f %f %f %f %f %f", &pass, &listener.position.x,
                    &listener.position.y, &listener.position.z, &listener.orientation.x, &listener.orientation.y,
                    &listener.orientation.z, &listener.orientation.w) == 8) {
      listener.position.w = 1.0f;
      listener.panPosition = listener.position;
      listener.velocity = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
      float gains[8];
      ComputeMatrix3D(voice, &listener, 1, MultiListenerSettings(), gains);
      const float left = gains[0] + 0.70710678f * gains[2] + gains[3] + gains[4];
      const float right = gains[1] + 0.70710678f * gains[2] + gains[3] + gains[5];
      levels[pass] = 0.5f * (left + right);
    }
    const size_t next = listeners.find("; ", at);
    at = next == std::string::npos ? listeners.size() : next + 2;
  }
  return levels;
}

// The start chime as the mix holds it. The hero is found in the start area
// on his first frames, and its sound action plays the level audio's start
// chime on him, faded in through a controller the sound controller lends:
// cyclic from its start, the definition plays its own tone (440 Hz;
// windows of four passes tell it from the gate's 660 Hz and the music's
// 330 Hz). No 440 Hz sounds before the pass at which its voice started
// (the hero's entry frame); from there it sounds for its half second at
// the level its inputs give, within 1 dB: the tone's amplitude x the
// controller's volume (1 once faded in) x the volume curve of the slot's
// volume (1) and of the effects group's (its default group, which the
// sound controller sets to factor 1 x the player's effects setting, as the
// run logged it) x the slot's distance curve (its ranges, the default
// roll-off) at the hero's distance from the listener, spread over the
// speakers by his direction from it. The listener is the game camera,
// which blends in behind the hero while the chime sounds: the run logs the
// listener at every pass, and the loudest window of the mix matches the
// loudest window's level computed from those poses. The stereo fold keeps
// the front pair, takes the centre at -3 dB into both sides, and the mix's
// channel average halves the sum.
TEST(SampleRunDeathTest, TheMixHoldsTheStartChimeFromTheHerosEntryAtTheLevelItsGroupSettingAndDistanceGive) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  long chime[2] = {-1, -1};
  const size_t at = run.summary.find("MIX ");
  ASSERT_NE(at, std::string::npos) << run.summary;
  const std::string marks = run.summary.substr(at, run.summary.find('\n', at) - at);
  const size_t chimeAt = marks.find(", chime ");
  ASSERT_NE(chimeAt, std::string::npos) << marks;
  ASSERT_EQ(std::sscanf(marks.c_str() + chimeAt, ", chime %ld %ld", &chime[0], &chime[1]), 2) << marks;
  ASSERT_GT(run.mix.size(), static_cast<size_t>(chime[0] + 60) * kXAudio2PassFrames) << "the mix ends early";

  float master = -1.0f, effects = -1.0f;
  const size_t settings = run.summary.find("Settings: ");
  ASSERT_NE(settings, std::string::npos) << run.summary;
  const size_t volumes = run.summary.find("master volume ", settings);
  ASSERT_NE(volumes, std::string::npos) << run.summary.substr(settings, 160);
  ASSERT_EQ(std::sscanf(run.summary.c_str() + volumes, "master volume %f, effects volume %f", &master, &effects), 2)
      << run.summary.substr(settings, 160);
  DistanceCurve curve, noReverb;
  curve.Build(kSampleChimeMinRange, kSampleChimeMaxRange, false, SoundSystemNode::kDefaultRollOffScale);
  PlacementVoice voice = {};
  voice.position = Vector4(kSampleHeroPosition, 1.0f);
  voice.velocity = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
  voice.gainBase = static_cast<float>(kSampleToneAmplitude / 32768.0) * VolumeCurve(1.0f) * VolumeCurve(effects);
  voice.attenuation = &curve;
  voice.reverb = &noReverb;
  const std::map<long, float> heard = MonoToneLevels(ResultLine(run, "LISTENERS "), voice);
  ASSERT_GE(heard.size(), 50u) << ResultLine(run, "LISTENERS ");
  const int kWindow = 4;
  float expected = 0.0f;
  for (long first = chime[0] / kWindow * kWindow; first < chime[0] + 50; first += kWindow) {
    float sum = 0.0f;
    int count = 0;
    for (long pass = first; pass < first + kWindow; ++pass) {
      const auto level = heard.find(pass);
      if (level == heard.end() || pass < chime[0]) continue;
      sum += level->second;
      ++count;
    }
    if (count == kWindow) expected = std::max(expected, sum / count);
  }
  ASSERT_GT(expected, 0.002f);

  const ToneSpan tone = FindTone(run.mix, kSampleChimeHz[0], kWindow);
  const std::string found = Describe("chime", tone) + "; expected level " + std::to_string(expected) + "; " + marks;
  EXPECT_NEAR(20.0f * std::log10(tone.peak / expected), 0.0f, 1.0f) << found;
  EXPECT_GE(tone.firstPass, chime[0] - kWindow) << found;
  EXPECT_LE(tone.firstPass, chime[0] + kWindow) << found;
  EXPECT_NEAR(tone.passesHeard, kSampleToneSeconds * 100.0f, 8) << found;
  float before = 0.0f;
  const size_t window = static_cast<size_t>(kWindow * kXAudio2PassFrames);
  for (size_t first = 0; first + window <= static_cast<size_t>(chime[0]) * kXAudio2PassFrames; first += window)
    before = std::max(before, ToneAmplitude(run.mix, first, window, kSampleChimeHz[0]));
  EXPECT_LT(before, 0.01f * expected) << "440 Hz before the hero's entry; " << found;
}

// The loudest window of kWindow passes a voice's levels give over the
// passes from first to first + passes, counting only whole windows from
// first on; 0 without one.
float LoudestWindow(const std::map<long, float>& heard, long first, long passes, int window) {
  float loudest = 0.0f;
  for (long start = first / window * window; start < first + passes; start += window) {
    float sum = 0.0f;
    int count = 0;
    for (long pass = start; pass < start + window; ++pass) {
      const auto level = heard.find(pass);
      if (level == heard.end() || pass < first) continue;
      sum += level->second;
      ++count;
    }
    if (count == window) loudest = std::max(loudest, sum / count);
  }
  return loudest;
}

// The loose crate falls its 2 m onto the ground once the scene is active;
// the dynamic-object controller, which its collection handed it to (its
// texture carries TextureEffects with DEFAULT), records the ground's first
// contact report with the crate's own type and the ground's (a terrain of
// unmarked textures: DEFAULT), 85 kg for a mock-up box and the contact's
// force, and the game objects log it. A tenth of a second after the last
// report (to the frame, and the frame the game objects see it in) its sweep
// plays the impact: DEFAULT's click from the packages, at the volume
// (force / mass / 200 + 0.3)^(1/4), at most 1, that the mix holds within
// 1 dB of what that volume, the effects group's setting and the crate's
// distance from the listener give (the click's 990 Hz, in windows of four
// passes), as the chime's check computes it; the sparks of DEFAULT's GFX
// entry burst there too.
TEST(SampleRunDeathTest, TheCratesLandingPlaysTheClickATenthOfASecondLaterAtTheLevelItsForceGives) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const std::string crate = ResultLine(run, "CRATE ");
  const size_t impactAt = crate.find("impact at frame ");
  ASSERT_NE(impactAt, std::string::npos) << crate;
  const size_t lastContact = crate.rfind("contact at frame ", impactAt);
  ASSERT_NE(lastContact, std::string::npos) << crate;
  int contactFrame = -1, selfType = -1, colliderType = -1, impactFrame = -1;
  float contactTime = -1.0f, force = -1.0f, mass = -1.0f, impactTime = -1.0f, impactForce = -1.0f;
  Vector at;
  ASSERT_EQ(std::sscanf(crate.c_str() + lastContact,
                        "contact at frame %d (game time %f), impact force %f, mass %f, types %d on %d", &contactFrame,
                        &contactTime, &force, &mass, &selfType, &colliderType),
            6)
      << crate;
  ASSERT_EQ(std::sscanf(crate.c_str() + impactAt, "impact at frame %d (game time %f), impact force %f, at (%f, %f, %f)",
                        &impactFrame, &impactTime, &impactForce, &at.x, &at.y, &at.z),
            6)
      << crate;
  EXPECT_EQ(kSampleDefaultEffectType, selfType) << crate;
  EXPECT_EQ(kSampleDefaultEffectType, colliderType) << crate;
  EXPECT_EQ(kSampleCrateRecordMass, mass) << crate;
  EXPECT_GT(force, 0.0f) << crate;
  EXPECT_EQ(force, impactForce) << "the impact plays the last report's force; " << crate;
  const float frame = 0.05f;
  EXPECT_GT(impactTime - contactTime, 0.1f - 0.001f) << crate;
  EXPECT_LE(impactTime - contactTime, 0.1f + 2.0f * frame + 0.001f) << crate;
  EXPECT_NEAR(at.x, kSampleCratePosition.x, 0.05f) << crate;
  EXPECT_NEAR(at.z, kSampleCratePosition.z, 0.05f) << crate;
  EXPECT_NEAR(at.y, kSampleCratePosition.y, 0.1f) << "on the ground; " << crate;

  long contactPass = -1, clickPass = -1;
  ASSERT_EQ(std::sscanf(ResultLine(run, "CRATEPASSES ").c_str(), "%ld %ld", &contactPass, &clickPass), 2);
  ASSERT_GE(contactPass, 0) << crate;
  ASSERT_GE(clickPass, contactPass + 10 - 5) << "a tenth of a second after the report; " << crate;
  EXPECT_LE(clickPass, contactPass + 10 + 10) << crate;
  ASSERT_GT(run.mix.size(), static_cast<size_t>(clickPass + 40) * kXAudio2PassFrames) << "the mix ends early";

  float effects = -1.0f;
  const size_t volumes = run.summary.find("effects volume ");
  ASSERT_NE(volumes, std::string::npos);
  ASSERT_EQ(std::sscanf(run.summary.c_str() + volumes, "effects volume %f", &effects), 1);
  const float volume = std::min(std::pow(force / mass / 200.0f + 0.3f, 0.25f), 1.0f);
  DistanceCurve curve, noReverb;
  curve.Build(kSampleClickMinRange, kSampleClickMaxRange, false, SoundSystemNode::kDefaultRollOffScale);
  PlacementVoice voice = {};
  voice.position = Vector4(at, 1.0f);
  voice.velocity = Vector4(0.0f, 0.0f, 0.0f, 0.0f);
  voice.gainBase = static_cast<float>(kSampleClickAmplitude / 32768.0) * VolumeCurve(volume) * VolumeCurve(effects);
  voice.attenuation = &curve;
  voice.reverb = &noReverb;
  const std::map<long, float> heard = MonoToneLevels(ResultLine(run, "CLICKLISTENERS "), voice);
  const long clickPasses = static_cast<long>(kSampleClickSeconds * 100.0f);
  ASSERT_GE(heard.size(), static_cast<size_t>(clickPasses)) << ResultLine(run, "CLICKLISTENERS ");
  const int kWindow = 4;
  const float expected = LoudestWindow(heard, clickPass, clickPasses, kWindow);
  ASSERT_GT(expected, 0.0005f);
  const ToneSpan tone = FindTone(run.mix, kSampleClickHz, kWindow);
  const std::string found = Describe("click", tone) + "; volume " + std::to_string(volume) + ", expected level " +
                            std::to_string(expected) + "; " + crate;
  EXPECT_NEAR(20.0f * std::log10(tone.peak / expected), 0.0f, 1.0f) << found;
  EXPECT_GE(tone.firstPass, clickPass - kWindow) << found;
  EXPECT_LE(tone.firstPass, clickPass + kWindow) << found;
  EXPECT_NEAR(tone.passesHeard, clickPasses, 6) << found;
}

// The level's storm starts as the scene is activated and strikes at once,
// then each time its wait has passed after a strike's one pulse (the wait
// counted from the frame after the pulse has fallen, on whole frames),
// until the run ends; the game objects number the strikes they see, and
// each one lies in the storm's slice of the sky (pitch 40 +- 5, yaw 200 +-
// 20, as the writer sets them).
TEST(SampleRunDeathTest, TheStormStrikesAtOnceThenAfterEachPulseAndWait) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const std::string storm = ResultLine(run, "STORM ");
  const float frame = 0.05f, runTime = kSampleRunFrames * frame;
  // The game time of the scene's activation (the first level's, in the
  // level scene), which starts the storm.
  int activationFrame = 0;
  float activated = -1.0f;
  ASSERT_EQ(2, std::sscanf(ResultLine(run, "ACTIVATIONS ").c_str(), "Level01 (1) at frame %d (game time %f)",
                           &activationFrame, &activated));
  const float period = kSampleStormPulseLength + kSampleStormFrequency;
  int count = 0;
  float previous = -1.0f;
  for (size_t from = 0; storm != "none" && from < storm.size();) {
    const size_t end = std::min(storm.find("; ", from), storm.size());
    const std::string strike = storm.substr(from, end - from);
    from = end + 2;
    int number = 0, atFrame = 0;
    float time = 0.0f, pitch = 0.0f, yaw = 0.0f;
    ASSERT_EQ(std::sscanf(strike.c_str(), "strike %d at frame %d (game time %f), pitch %f, yaw %f", &number, &atFrame,
                          &time, &pitch, &yaw),
              5)
        << storm;
    EXPECT_EQ(++count, number) << storm;
    if (previous < 0.0f) {
      EXPECT_GE(time, activated - 0.001f) << "the first strike as the scene is activated; " << storm;
      EXPECT_LT(time, activated + 0.5f) << "the first strike as the scene is activated; " << storm;
    } else {
      EXPECT_GE(time - previous, period - 0.001f) << strike << "; " << storm;
      EXPECT_LE(time - previous, period + 3.0f * frame + 0.001f) << strike << "; " << storm;
    }
    EXPECT_GE(pitch, 35.0f) << strike;
    EXPECT_LT(pitch, 45.0f) << strike;
    EXPECT_GE(yaw, 180.0f) << strike;
    EXPECT_LT(yaw, 220.0f) << strike;
    previous = time;
  }
  ASSERT_GE(count, 2) << storm;
  EXPECT_GT(previous + period + 3.0f * frame, runTime - frame) << "no strike missed at the end; " << storm;
}

// The level's highlight controller holds its two definitions under their
// ids once the game objects have initialised the level effects.
TEST(SampleRunDeathTest, TheHighlightControllerHoldsItsTwoDefinitionsUnderTheirIds) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  EXPECT_EQ(std::to_string(kSampleHighlightIds[0]) + " soft highlight, " + std::to_string(kSampleHighlightIds[1]) +
                " strong highlight",
            ResultLine(run, "HIGHLIGHTS "));
}

// Without VELMAR_TRACE the engine prints nothing, as the game does: neither
// stderr nor stdout got a byte.
TEST(SampleRunDeathTest, AQuietRunWritesNothing) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  EXPECT_EQ(run.stderrText, "");
  const size_t at = run.summary.find("STDOUT ");
  ASSERT_NE(at, std::string::npos) << "the run wrote no results";
  EXPECT_EQ(run.summary.substr(at + 7), "");
}

// The hero's logged path (x, z pairs) from a run's HERO line; the camera's
// flat facing while the stick was deflected in facing, false without one.
std::vector<std::pair<float, float>> HeroPath(const SampleRun& run, std::pair<float, float>* facing, bool* faced) {
  const std::string line = ResultLine(run, "HERO facing ");
  *faced = std::sscanf(line.c_str(), "(%f, %f)", &facing->first, &facing->second) == 2;
  std::vector<std::pair<float, float>> path;
  for (size_t at = line.find("path"); at != std::string::npos; at = line.find(" (", at + 1)) {
    float x = 0, z = 0;
    if (std::sscanf(line.c_str() + at + (line.compare(at, 4, "path") == 0 ? 4 : 0), " (%f, %f)", &x, &z) == 2)
      path.emplace_back(x, z);
  }
  return path;
}

// The enemy's taunt: the written Enemy asks the speech controller for
// TAUNT_TARGET_A_SPOTTED on first facing the hero it targets; the bikers'
// definition offers the line (one voice, the taunt line's 550 Hz), and the
// controller starts it on a later pass, in a frame the game objects name
// ("[Sample] Speech enemy: TAUNT_TARGET_A_SPOTTED starts at <game time>",
// after its "requested at <game time>"). The mix holds no 550 Hz up to the
// request; the line sounds from the passes of the frame its start was
// logged in (to a window of four passes, which tell it from the gate's
// 660 Hz and the chime's 440 Hz). The start chime's 440 Hz tone, heard
// close by from the camera behind the hero, starts and stops within a few
// milliseconds, and those edges spread into windows at 550 Hz: the windows
// that overlap its half second are left out of both searches. So does the
// end of the crate's 990 Hz click (its 0.2 s from its voice's start), which
// now falls before the request: the windows that overlap it are left out
// of the search before the request.
TEST(SampleRunDeathTest, TheEnemysTauntFollowsItsRequestAndSoundsFromTheFrameTheGameObjectsName) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const std::string lines = ResultLine(run, "SPEECH ");
  const std::string requested = std::string(kTauntRequested).substr(std::strlen("[Sample] Speech "));
  const std::string starts = std::string(kTauntStarts).substr(std::strlen("[Sample] Speech "));
  const size_t askedAt = lines.find(requested), startedAt = lines.find(starts);
  ASSERT_NE(askedAt, std::string::npos) << lines;
  ASSERT_NE(startedAt, std::string::npos) << lines;
  const float askedTime = std::stof(lines.substr(askedAt + requested.size()));
  const float startTime = std::stof(lines.substr(startedAt + starts.size()));
  EXPECT_GT(startTime, askedTime) << lines;
  long asked = -1, started = -1;
  ASSERT_EQ(std::sscanf(ResultLine(run, "SPEECHPASSES ").c_str(), "%ld %ld", &asked, &started), 2) << run.summary;
  ASSERT_GE(asked, 0) << lines;
  ASSERT_GT(started, asked) << lines;
  ASSERT_GT(run.mix.size(), static_cast<size_t>(started + 60) * kXAudio2PassFrames) << "the mix ends early";

  const long kWindow = 4;
  long chime = -1;
  const size_t chimeAt = run.summary.find(", chime ");
  ASSERT_NE(chimeAt, std::string::npos) << run.summary;
  ASSERT_EQ(std::sscanf(run.summary.c_str() + chimeAt, ", chime %ld", &chime), 1);
  const long chimeEnd = chime + static_cast<long>(kSampleToneSeconds * 100.0f);
  ASSERT_LT(chimeEnd + kWindow, asked) << "the chime ends before the request";
  auto overChime = [&](long pass) { return pass + kWindow > chime - kWindow && pass < chimeEnd + kWindow; };
  long contact = -1, click = -1;
  ASSERT_EQ(std::sscanf(ResultLine(run, "CRATEPASSES ").c_str(), "%ld %ld", &contact, &click), 2) << run.summary;
  ASSERT_GE(click, 0) << run.summary;
  const long clickEnd = click + static_cast<long>(kSampleClickSeconds * 100.0f);
  auto overClick = [&](long pass) { return pass + kWindow > click - kWindow && pass < clickEnd + kWindow; };
  const size_t window = static_cast<size_t>(kWindow * kXAudio2PassFrames);
  auto amplitude = [&](long pass) {
    return ToneAmplitude(run.mix, static_cast<size_t>(pass) * kXAudio2PassFrames, window, kSampleTauntHz);
  };
  float level = 0.0f;
  for (long pass = started; pass < started + 50; pass += kWindow) level = std::max(level, amplitude(pass));
  ASSERT_GT(level, 0.002f) << "the taunt in the mix";
  // The music's switch to its fight track, an instant step of both tracks'
  // volumes, spreads into 550 Hz too: the windows about it are left out of
  // the search for the taunt's first sound.
  const long switched = FightTrackPass(run);
  ASSERT_GE(switched, 0) << "the music's switch";
  auto overSwitch = [&](long pass) { return pass + kWindow > switched - kWindow && pass < switched + kWindow; };
  long heard = -1;
  for (long pass = 0; pass + kWindow <= started + 50 && heard < 0; pass += kWindow) {
    if (!overChime(pass) && !overSwitch(pass) && amplitude(pass) >= 0.25f * level) heard = pass;
  }
  EXPECT_GE(heard, started - kWindow) << "level " << level << ", " << lines;
  EXPECT_LE(heard, started + kWindow) << "level " << level << ", " << lines;
  float before = 0.0f;
  for (long pass = 0; pass + kWindow <= asked; pass += kWindow) {
    if (!overChime(pass) && !overClick(pass)) before = std::max(before, amplitude(pass));
  }
  EXPECT_LT(before, 0.1f * level) << "550 Hz before the request; " << lines;
}

// On the fixed frame clock a run is the same every time: the two runs on
// the sample's input give the same summary (particles and mix peak
// included) and the same "[Sample]" lines, and so does the idle run's
// summary against itself read twice (it is one process).
TEST(SampleRunDeathTest, TwoRunsOnTheFrameClockGiveTheSameSummaryAndSampleLines) {
  const SampleRun& walk = SharedSampleRuns().walk;
  const SampleRun& rewalk = SharedSampleRuns().rewalk;
  ExpectTheRunEndedWell(walk);
  ExpectTheRunEndedWell(rewalk);
  ASSERT_NE(SummaryLine(walk), "");
  EXPECT_EQ(SummaryLine(walk), SummaryLine(rewalk));
  ASSERT_NE(ResultLine(walk, "SAMPLELINES "), "");
  EXPECT_EQ(ResultLine(walk, "SAMPLELINES "), ResultLine(rewalk, "SAMPLELINES "));
  EXPECT_EQ(ResultLine(walk, "HERO facing "), ResultLine(rewalk, "HERO facing "));
}

// The sample's input holds S and A for 40 frames (2 s on this clock): the
// hero's player control, activated when the scene's activation reached the
// player manager, reads the keyboard's movement stick through the input
// control as the game's settings bind it and walks him through his
// character root and the graph's run state at least 5 m the way the two
// keys point in the view of the camera it shows (back and left: its flat
// facing turned 135 degrees to the left), and not much sideways of it. On
// the idle input he stays where he started.
TEST(SampleRunDeathTest, TheKeysWalkTheHeroAlongTheCamerasFacingAndIdleInputLeavesHimStanding) {
  const SampleRun& walk = SharedSampleRuns().walk;
  ExpectTheRunEndedWell(walk);
  std::pair<float, float> facing;
  bool faced = false;
  const std::vector<std::pair<float, float>> path = HeroPath(walk, &facing, &faced);
  const std::string line = ResultLine(walk, "HERO facing ");
  ASSERT_TRUE(faced) << line;
  ASSERT_GE(path.size(), 2u) << line;
  const float length = std::hypot(facing.first, facing.second);
  ASSERT_GT(length, 0.5f) << line;
  // The camera's flat facing (x, z) and its right (z, -x); the stick of S
  // and A points back and left, along minus both.
  const float cx = facing.first / length, cz = facing.second / length;
  const float fx = -(cx + cz) / std::sqrt(2.0f), fz = -(cz - cx) / std::sqrt(2.0f);
  EXPECT_NEAR(path[0].first, kSampleHeroPosition.x, 0.05f) << line;
  EXPECT_NEAR(path[0].second, kSampleHeroPosition.z, 0.05f) << line;
  // Sideways only counts on the walk out, up to the furthest point: later
  // the input turns him back and steers him to the thugs.
  float furthest = 0.0f, sideways = 0.0f, sidewaysOut = 0.0f;
  for (const auto& at : path) {
    const float dx = at.first - path[0].first, dz = at.second - path[0].second;
    sideways = std::max(sideways, std::fabs(dx * fz - dz * fx));
    if (dx * fx + dz * fz > furthest) {
      furthest = dx * fx + dz * fz;
      sidewaysOut = sideways;
    }
  }
  sideways = sidewaysOut;
  EXPECT_GE(furthest, 5.0f) << line;
  EXPECT_LE(sideways, 1.0f) << line;

  const SampleRun& idle = SharedSampleRun();
  const std::vector<std::pair<float, float>> still = HeroPath(idle, &facing, &faced);
  EXPECT_FALSE(faced) << ResultLine(idle, "HERO facing ");
  ASSERT_GE(still.size(), 18u) << ResultLine(idle, "HERO facing ");
  for (const auto& at : still) {
    EXPECT_NEAR(at.first, kSampleHeroPosition.x, 0.05f) << ResultLine(idle, "HERO facing ");
    EXPECT_NEAR(at.second, kSampleHeroPosition.z, 0.05f) << ResultLine(idle, "HERO facing ");
  }
}

// The hero's own blows: the sample's clicks reach his player control
// through the game's mouse bindings, his attack chain plays the graph's
// attack states, fast ("jab") and heavy ("heavy swing"), and once he has
// walked back to the thugs his blows land on one of them, each leaving it
// less health. On the idle input he strikes nothing.
TEST(SampleRunDeathTest, TheClicksLandTheHerosBlowsOnTheThugs) {
  const SampleRun& walk = SharedSampleRuns().walk;
  ExpectTheRunEndedWell(walk);
  const std::string animations = ResultLine(walk, "ANIMATIONS ");
  const size_t hero = animations.find("hero ");
  ASSERT_NE(hero, std::string::npos) << animations;
  const std::string heroStates = " " + animations.substr(hero + 5, animations.find(';', hero) - hero - 5) + " ";
  EXPECT_NE(heroStates.find(" jab "), std::string::npos) << animations;
  EXPECT_NE(heroStates.find(" heavy swing "), std::string::npos) << animations;
  auto heroBlows = [](const SampleRun& run) {
    const std::string hits = ResultLine(run, "HITS ");
    std::vector<std::pair<std::string, float>> blows;
    for (size_t from = 0; hits != "none" && from < hits.size();) {
      const size_t end = std::min(hits.find("; ", from), hits.size());
      const std::string hit = hits.substr(from, end - from);
      from = end + 2;
      const size_t by = hit.find(" by hero (");
      if (by != std::string::npos) blows.emplace_back(hit.substr(0, by), std::stof(hit.substr(by + 10)));
    }
    return blows;
  };
  const auto blows = heroBlows(walk);
  ASSERT_GE(blows.size(), 1u) << ResultLine(walk, "HITS ");
  std::map<std::string, float> healthOf;
  for (const auto& blow : blows) {
    EXPECT_TRUE(blow.first == "enemy" || blow.first == "(unnamed)") << blow.first;
    if (healthOf.count(blow.first)) {
      EXPECT_LT(blow.second, healthOf[blow.first]) << ResultLine(walk, "HITS ");
    }
    healthOf[blow.first] = blow.second;
  }
  EXPECT_TRUE(heroBlows(SharedSampleRun()).empty()) << ResultLine(SharedSampleRun(), "HITS ");
}

// The sample's fight ends in a death: the hero's blows (or his partner's),
// through the attack and damage modules alone, take a thug's health to 0,
// the killing blow logged with no health left, and the thug falls as his
// ragdoll, every body of it, which comes to rest on the floor he stood on
// (logged once a game second): none below the floor or higher than a lying
// body's height above it, the pelvis low and within 5 cm of where it lay a
// second before, the bodies' mean velocity under the dead state's rest
// bound. The heroes took blows too (the thugs go for the partner while the
// hero strikes them).
TEST(SampleRunDeathTest, TheFightFellsAThugWhoseRagdollComesToRestOnTheFloor) {
  const SampleRun& walk = SharedSampleRuns().walk;
  ExpectTheRunEndedWell(walk);
  const std::string deaths = ResultLine(walk, "DEATHS ");
  char victim[64] = "", inflictor[64] = "";
  float floor = 0.0f;
  ASSERT_EQ(std::sscanf(deaths.c_str(), "%63[^ ] by %63[^ ] on a floor at %f", victim, inflictor, &floor), 3) << deaths;
  EXPECT_TRUE(std::string(victim) == "enemy" || std::string(victim) == "(unnamed)") << deaths;
  EXPECT_TRUE(std::string(inflictor) == "hero" || std::string(inflictor) == "partner") << deaths;
  const std::string hits = "; " + ResultLine(walk, "HITS ");
  const std::string blow = "; " + std::string(victim) + " by " + inflictor + " (";
  const size_t last = hits.rfind(blow);
  ASSERT_NE(last, std::string::npos) << hits;
  EXPECT_EQ(0.0f, std::stof(hits.substr(last + blow.size()))) << hits;

  const std::string ragdolls = ResultLine(walk, "RAGDOLL ");
  const size_t mine = ragdolls.find(std::string(victim) + ": ");
  ASSERT_NE(mine, std::string::npos) << ragdolls;
  struct Lying {
    int bodies = 0, settled = 0;
    float lowest = 0, highest = 0, fastest = 0, mean = 0;
    Vector pelvis;
  } now, then;
  int lines = 0;
  const char* const kLying =
      "%d bodies, lowest %f, highest %f, fastest %f, mean velocity %f, pelvis (%f, %f, %f), settled %d";
  const std::string rest = ragdolls.substr(mine + std::strlen(victim));
  const size_t previous = rest.find(", before ");
  ASSERT_EQ(std::sscanf(rest.c_str(), ": %d lines, last", &lines), 1) << ragdolls;
  ASSERT_NE(previous, std::string::npos) << ragdolls;
  for (auto [at, into] : {std::make_pair(rest.find(", last ") + 7, &now), std::make_pair(previous + 9, &then)}) {
    ASSERT_EQ(std::sscanf(rest.c_str() + at, kLying, &into->bodies, &into->lowest, &into->highest, &into->fastest,
                          &into->mean, &into->pelvis.x, &into->pelvis.y, &into->pelvis.z, &into->settled),
              9)
        << ragdolls;
  }
  EXPECT_GE(lines, 2) << ragdolls;
  EXPECT_EQ(kSampleHumanoidRagdollPartCount, now.bodies) << ragdolls;
  EXPECT_LT(now.mean, 0.1f) << ragdolls;
  EXPECT_GT(now.lowest, floor - 0.02f) << ragdolls;
  EXPECT_LT(now.highest, floor + 0.6f) << ragdolls;
  EXPECT_LT(now.pelvis.y, floor + 0.35f) << ragdolls;
  EXPECT_LT(std::sqrt((now.pelvis - then.pelvis).LengthSquared()), 0.05f) << ragdolls;

  const std::string frames = ResultLine(walk, "FRAMES ");
  float hero = 0.0f, partner = 0.0f;
  const size_t heroAt = FrameEntryAt(frames, "hero"), partnerAt = FrameEntryAt(frames, "partner");
  ASSERT_NE(heroAt, std::string::npos) << frames;
  ASSERT_NE(partnerAt, std::string::npos) << frames;
  ASSERT_EQ(std::sscanf(frames.c_str() + heroAt, "hero %*d lines, health %f", &hero), 1) << frames;
  ASSERT_EQ(std::sscanf(frames.c_str() + partnerAt, "partner %*d lines, health %f", &partner), 1) << frames;
  EXPECT_LT(std::min(hero, partner), 100.0f) << frames;
}

// The weapons among the game objects: WeaponLib's registry holds the lying
// weapon, the closest to the hero, where the data put it; the inflator is
// deflated to a tenth of its size at the start and grown back to it once
// pressed after the first second. The fire volume lies where nobody goes:
// every change of a character's health is a blow the game objects' hit
// lines name (never a burn's tenth of the volume's damage), and each
// character's once-a-second line shows the health the changes before it left.
TEST(SampleRunDeathTest, TheWeaponsRegistryTheClosestWeaponAndTheInflatorsSize) {
  const SampleRun& run = SharedSampleRun();
  ExpectTheRunEndedWell(run);
  const std::string weapons = ResultLine(run, "WEAPONS ");
  EXPECT_THAT(weapons, ::testing::StartsWith("registry lying weapon; "));
  char closest[96];
  std::snprintf(closest, sizeof(closest), "; closest to hero lying weapon at (%.3f, %.3f, %.3f); ", kSampleWeaponPosition.x,
                kSampleWeaponPosition.y, kSampleWeaponPosition.z);
  EXPECT_THAT(weapons, ::testing::HasSubstr(closest));

  std::vector<std::pair<float, float>> sizes;
  std::map<std::string, float> healthOf;
  std::map<std::string, int> secondsOf;
  const std::string hits = "; " + ResultLine(run, "HITS ");
  for (size_t at = 0; at < weapons.size();) {
    const size_t end = std::min(weapons.find("; ", at), weapons.size());
    const std::string entry = weapons.substr(at, end - at);
    at = end + 2;
    float w = 0.0f, h = 0.0f;
    if (std::sscanf(entry.c_str(), "inflator width %f, height %f", &w, &h) == 2) sizes.emplace_back(w, h);
    const size_t health = entry.find(" health ");
    if (health == std::string::npos) continue;
    const std::string name = entry.substr(0, health);
    float value = 0.0f;
    if (std::sscanf(entry.c_str() + health, " health each second %f", &value) == 1) {
      EXPECT_FLOAT_EQ(healthOf.count(name) ? healthOf[name] : 100.0f, value) << name << " " << weapons;
      ++secondsOf[name];
    } else if (std::sscanf(entry.c_str() + health, " health %f", &value) == 1) {
      char blow[64];
      std::snprintf(blow, sizeof(blow), " (%.1f)", value);
      EXPECT_THAT(hits, ::testing::HasSubstr("; " + name + " by ")) << entry;
      EXPECT_THAT(hits, ::testing::HasSubstr(blow)) << entry;
      EXPECT_GT(std::fabs((healthOf.count(name) ? healthOf[name] : 100.0f) - value), 0.1f * kSampleFireVolumeDamage)
          << entry;
      healthOf[name] = value;
    }
  }
  for (const char* name : {"hero", "enemy", "partner"}) EXPECT_GE(secondsOf[name], 18) << name << " " << weapons;
  ASSERT_GE(sizes.size(), 3u) << weapons;
  EXPECT_FLOAT_EQ(0.1f * kSampleInflatorWidth, sizes[0].first) << weapons;
  EXPECT_FLOAT_EQ(0.1f * kSampleInflatorHeight, sizes[0].second) << weapons;
  for (size_t i = 1; i < sizes.size(); ++i) {
    EXPECT_FLOAT_EQ(kSampleInflatorWidth, sizes[i].first) << i << " " << weapons;
    EXPECT_FLOAT_EQ(kSampleInflatorHeight, sizes[i].second) << i << " " << weapons;
  }
}

// The scene's content lies under the master scope, the one scene scope of
// the sample: it registers itself in ProjectLib's scene list as it starts,
// activates itself (no parent scope) and, being no load block, initialises
// its hierarchy at once; two frames later the game objects find it
// activated with the scene id it was given, and no other scope registered.
// The objects' lines show what that walk made of their hierarchy before they
// started (the definitions, the selector's external switch and the states'
// types), and the master scene control, finding neither a main menu nor a
// level scope, announces nothing: the start trigger's is the one activation.
// The master scope activates itself and its walk has run when the game
// objects start, its scene scopes still deactivated; the master scene
// control then activates the main menu's scope, once, and its announcement
// is the one SCENE_ACTIVATED of the run, in each of the three runs.
TEST(SampleRunDeathTest, TheMasterScopeActivatesItselfAndItsWalkHasRunWhenTheObjectsStart) {
  const SampleRuns& runs = SharedSampleRuns();
  // The level scene's scopes: the sample scene's but the main menu's (id
  // 0); the first level's is activated.
  const std::string master = std::string(kSampleMasterScopeName) + " " + std::to_string(kSampleMasterSceneId) + " 1";
  std::string before = master, after = master;
  for (const SampleSceneScope& scope : kSampleSceneScopes) {
    if (scope.sceneId == 0) continue;
    const std::string named = std::string(", ") + scope.name + " " + std::to_string(scope.sceneId);
    before += named + " 0";
    after += named + (scope.sceneId == 1 ? " 1" : " 0");
  }
  for (const SampleRun* run : {&runs.first, &runs.walk, &runs.rewalk}) {
    ExpectTheRunEndedWell(*run);
    EXPECT_EQ(before + "; " + after, ResultLine(*run, "SCOPES "));
    const std::string activation = ResultLine(*run, "ACTIVATIONS ");
    int frame = 0;
    float time = 0.0f;
    ASSERT_EQ(2, std::sscanf(activation.c_str(), "Level01 (1) at frame %d (game time %f)", &frame, &time)) << activation;
    EXPECT_EQ(std::string::npos, activation.find(';')) << "one activation: " << activation;
    EXPECT_GT(frame, 2) << "after the game objects' scope line";
  }
  const SampleRun& run = runs.first;
  EXPECT_THAT(run.summary, ::testing::HasSubstr("Game mode selector brannock only: flags 2, enabled 0; "));
  EXPECT_THAT(run.summary, ::testing::HasSubstr("Animation state jab: type 4, behaviours 0; "));
  EXPECT_THAT(run.summary, ::testing::HasSubstr("Game event SCENE_ACTIVATED from master scene control"));
  EXPECT_THAT(run.summary, ::testing::Not(::testing::HasSubstr("Game event SCENE_ACTIVATED from GameEventAction")));
}

// The main menu's activation (in the sample scene: the menu run) silences
// the game under its black screen and brings the sound back as the screen
// lifts: from the load on the master
// volume is 0 while the screen darkens and stays black; as the screen lifts,
// one step of a frame (50 ms) over its fade's half second a frame, each
// frame's master volume is (1 - the screen's opacity) x the volume the
// settings give (1.00), the opacity the control read as it set it: the one
// of the frame before (the screen steps after the control has set the
// volume); once the screen is clear the volume is back at 1.00.
TEST(SampleRunDeathTest, TheMasterVolumeFollowsTheBlackScreenAsItLifts) {
  const SampleRun& run = SharedSampleRuns().menu;
  ExpectTheRunEndedWell(run);
  const std::string fade = ResultLine(run, "SCENEFADE ");
  int activation = 0;
  float activated = 0.0f;
  ASSERT_EQ(2, std::sscanf(ResultLine(run, "ACTIVATIONS ").c_str(), "MainMenu (0) at frame %d (game time %f)", &activation,
                           &activated));
  struct Step {
    int frame;
    float opacity, volume;
  };
  std::vector<Step> steps;
  for (size_t from = 0; fade != "none" && from < fade.size();) {
    const size_t end = std::min(fade.find("; ", from), fade.size());
    Step step{};
    ASSERT_EQ(3, std::sscanf(fade.c_str() + from, "frame %d: opacity %f, master volume %f", &step.frame, &step.opacity,
                             &step.volume))
        << fade;
    steps.push_back(step);
    from = end + 2;
  }
  ASSERT_GE(steps.size(), 3u) << fade;
  const float stepOfAFrame = 0.05f / kSampleBlackScreenFadeDuration;
  size_t first = steps.size();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].frame <= activation) {
      EXPECT_EQ(0.0f, steps[i].volume) << "silent from the load on; frame " << steps[i].frame << "; " << fade;
      continue;
    }
    if (first == steps.size()) first = i;
  }
  ASSERT_GT(first, 0u) << fade;
  ASSERT_LT(first, steps.size()) << fade;
  EXPECT_EQ(1.0f, steps[first - 1].opacity) << "black as the scene is activated; " << fade;
  int lifting = 0;
  for (size_t i = first; i < steps.size(); ++i) {
    const Step& step = steps[i];
    const Step& before = steps[i - 1];
    EXPECT_EQ(i == first ? step.frame : before.frame + 1, step.frame) << "a step each frame; " << fade;
    EXPECT_NEAR(before.opacity - (before.opacity > 0.0f ? stepOfAFrame : 0.0f), step.opacity, 1e-4f) << fade;
    EXPECT_NEAR(1.0f - before.opacity, step.volume, 1e-4f) << "frame " << step.frame << "; " << fade;
    if (step.opacity > 0.0f) ++lifting;
  }
  EXPECT_EQ(static_cast<int>(std::lround(1.0f / stepOfAFrame)) - 1, lifting) << fade;
  EXPECT_EQ(0.0f, steps.back().opacity) << fade;
  EXPECT_NEAR(1.0f, steps.back().volume, 1e-4f) << fade;
}

// The fire trap lies off the sample input's walk and the bikers' way in it:
// the game objects never set it up, in the idle run and in both walks, so
// nobody burns and the seeded fight goes as it went.
TEST(SampleRunDeathTest, TheWalksNeverReachTheFireTrap) {
  const SampleRuns& runs = SharedSampleRuns();
  for (const SampleRun* run : {&runs.first, &runs.walk, &runs.rewalk}) {
    ExpectTheRunEndedWell(*run);
    EXPECT_EQ("none", ResultLine(*run, "FIRE "));
  }
}

// The cinematic area lies off the sample input's walk: the game objects
// never set it up and no shot starts, in the idle run and in both walks.
TEST(SampleRunDeathTest, TheWalksNeverReachTheCinematicArea) {
  const SampleRuns& runs = SharedSampleRuns();
  for (const SampleRun* run : {&runs.first, &runs.walk, &runs.rewalk}) {
    ExpectTheRunEndedWell(*run);
    EXPECT_EQ("none", ResultLine(*run, "CINEMATIC "));
  }
}

// The camera tour's area lies off the sample input's walk too. The idle run
// never comes near it, so the game objects never set its group up. In both
// walks the level's thugs draw the hero's blows toward it late in the fight,
// near enough for the group's set-up, but he never steps into the area: its
// condition never fires and no tour locks the players.
TEST(SampleRunDeathTest, TheWalksNeverReachTheTourArea) {
  const SampleRuns& runs = SharedSampleRuns();
  ExpectTheRunEndedWell(runs.first);
  EXPECT_EQ("none", ResultLine(runs.first, "TOUR "));
  for (const SampleRun* run : {&runs.walk, &runs.rewalk}) {
    ExpectTheRunEndedWell(*run);
    const std::string tour = ResultLine(*run, "TOUR ");
    EXPECT_EQ(std::string::npos, tour.find("fired")) << tour;
    EXPECT_EQ(std::string::npos, tour.find("[C")) << "a lock list names no action; " << tour;
    EXPECT_EQ(std::string::npos, tour.find("tour camera")) << tour;
  }
}

// The boss arena's phase-four platform lies off every walk, disabled: as
// the game objects first log it, the master scope's walk has set it up and
// the line never changes after. The moving platform made the box's actor
// kinematic; each grab point found its chain with all its actors, made the
// chain dynamic but for its first actor, held kinematic, and put its joint
// on the thirteenth actor where the chain model has it (a link's spacing
// below the last, from the grab point down); no body strikes the box (no
// hit counted), the moving platform stays where it was written (no swing)
// and no boss sets up phase four (there is none, or one that fights an
// earlier phase).
TEST(SampleRunDeathTest, TheBossPlatformsGrabPointsHoldTheirChainsAndNothingStrikesTheBox) {
  const int kBoxHitsNeeded = 4;  // the box's own default
  const int kJointActor = 12;
  const Vector& load = kSampleBossPlatformLoadPosition;
  std::string expected = "UnderbossPhase4Platform enabled 0, movement 1, hits 0 of " + std::to_string(kBoxHitsNeeded);
  for (const char* name : {"LeftGrabPoint", "RightGrabPoint"}) {
    const float side = std::string(name) == "LeftGrabPoint" ? -1.0f : 1.0f;
    const Vector joint = load + kSampleBossGrabPointOffset * side -
                         Vector(0.0f, kSampleBossChainLinkSpacing * static_cast<float>(kJointActor), 0.0f);
    char chain[160];
    std::snprintf(chain, sizeof(chain), ", %s chain %d actors (1 kinematic, %d dynamic), joint at (%.3f, %.3f, %.3f)", name,
                  kSampleBossChainLinks, kSampleBossChainLinks - 1, joint.x, joint.y, joint.z);
    expected += chain;
  }
  char place[96];
  std::snprintf(place, sizeof(place), ", load at (%.3f, %.3f, %.3f), boss ", load.x, load.y, load.z);
  expected += place;
  const SampleRuns& runs = SharedSampleRuns();
  for (const SampleRun* run : {&runs.first, &runs.walk, &runs.rewalk}) {
    ExpectTheRunEndedWell(*run);
    const std::string line = ResultLine(*run, "BOSSPLATFORM ");
    ASSERT_THAT(line, ::testing::StartsWith(expected));
    EXPECT_EQ(std::string::npos, line.find("; ")) << line;
    const std::string boss = line.substr(expected.size());
    EXPECT_TRUE(boss == "none" || ::testing::Value(boss, ::testing::MatchesRegex(".+, phase 4 set up 0"))) << line;
  }
}

// The underboss stands off the sample input's walk and the bikers' way in
// it: the game objects never set its group up, in the idle run and in both
// walks, so no boss fights, its HUD stays off and the seeded fight goes as
// it went.
TEST(SampleRunDeathTest, TheWalksNeverReachTheUnderboss) {
  const SampleRuns& runs = SharedSampleRuns();
  for (const SampleRun* run : {&runs.first, &runs.walk, &runs.rewalk}) {
    ExpectTheRunEndedWell(*run);
    EXPECT_EQ("none", ResultLine(*run, "BOSS "));
  }
}

}  // namespace
