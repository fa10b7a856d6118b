// One pass of the speech controller's scheduler over 1,000 queued requests
// of 200 speakers (five lines each, every line waiting out a long delay, so
// each pass examines and keeps all of them), against the same bookkeeping on
// std::vector copies: per request a deep copy of the entry with its
// definition and voice lists, the ignore check over the sounding lines, the
// probability roll, the hold check, the voice lookup and validity, the delay
// comparisons, then the timers. The written controller runs as the game runs
// it (the kit's frame step runs `Active` once), with real characters,
// visuals, speak events, definitions and sound definitions:
//   BM_SpeakCtrlSchedulerPass: one pass of the written controller;
//   BM_VectorSchedulerPass: the same pass over plain C++ records.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "tests/game/audio/soundtestworld.h"
#include "tests/support/gamekit.h"

namespace {

// Speakers times lines gives the 1,000 requests that Ready() and the peer's final check expect.
const int kSpeakers = 200;
const int kLinesPerSpeaker = 5;
// At 1/60 per pass a timer needs roughly six million passes to reach this delay, so no request
// comes due during a run.
const float kLongDelay = 100000.0f;
const float kFrame = 1.0f / 60.0f;

class SpeechBenchWorld {
public:
  // The sound world has hooks on both sides of the kit's start: BeforeStart must precede Start and
  // AfterStart follow it. If anything fails, Build is skipped and Ready() answers false.
  SpeechBenchWorld() {
    m_ok = m_world.Begin();
    m_kit.reset(new GameModuleKit());
    m_world.BeforeStart(*m_kit);
    m_kit->UseCharacterNodeDouble();
    m_kit->SetReportStrictFailures(false);
    m_ok = m_ok && m_kit->Start();
    if (!m_ok) return;
    m_world.AfterStart(*m_kit, 0);
    m_world.MakeTone("/sounds/bench.wav", 440.0, 0.25f, 4410, false);
    Build();
  }
  // The kit is destroyed between End and Close, so its entities are gone before the sound world
  // closes.
  ~SpeechBenchWorld() {
    m_world.End();
    m_kit.reset();
    m_world.Close();
  }
  bool Ready() const { return m_ok && m_queued == kSpeakers * kLinesPerSpeaker; }
  void Pass() { m_kit->Step(kFrame); }
  int Queued() { return m_kit->Kit().Property<ScriptList<int32_t>>(m_ctrl, "_iSpeakEventSpeakList").Size(); }

private:
  // Works from the leaves up: sound, definitions, events, controller, and last the characters with
  // their requests, since each step refers to entities made before it.
  void Build() {
    ScriptKit& k = m_kit->Kit();
    Entity* sound = m_world.MakeSlot("SoundDef", "line", nullptr, "/sounds/bench.wav");
    k.Send(sound, "initialize_local");
    k.Send(sound, "initialize_external");
    std::vector<Entity*> defs;
    for (int l = 0; l < kLinesPerSpeaker; ++l) {
      Entity* def = m_kit->Make("SpeakDefinition", "line");
      k.SetPropertyValue(def, "m_iSpeak", int32_t(l));
      k.SetPropertyValue(def, "m_nDelay", kLongDelay);
      k.SetPropertyValue(def, "m_tIgnorePlayerSpeakEvents", true);
      // The voice is a child of the definition and has its sound set before the definition
      // receives `initialize_local`, so it is in place by then.
      Entity* voice = m_kit->Make("SpeakVoiceDefinition", "voice", "Node", CastToNodeClass(def));
      k.SetPropertyValue(voice, "m_eSpeakTypeRef0", EntityRef(sound));
      k.Send(def, "initialize_local");
      defs.push_back(def);
    }
    Entity* group = m_kit->MakeNode("Node", "group");
    for (int t = 0; t < kSpeakers; ++t) {
      for (int l = 0; l < kLinesPerSpeaker; ++l) {
        Entity* event = m_kit->Make("SpeakBuilder", "event", "Node", CastToNodeClass(group));
        k.SetPropertyValue(event, "m_iSpeaker", int32_t(t));
        k.SetPropertyValue(event, "m_iSpeak", int32_t(l));
        k.SetPropertyValue(event, "m_eRefToSpeakDef", EntityRef(defs[l]));
      }
    }
    Entity* characterDef = m_kit->Make("CharacterDef", "def");
    k.SetPropertyValue(characterDef, "m_iplayablecharacter", int32_t(-1));
    m_ctrl = m_kit->Make("SpeakCtrl", "speech");
    // The group is complete and assigned before the two initialisation messages, and both are sent
    // before the first request is queued.
    k.SetPropertyValue(m_ctrl, "m_eSpeakGroup", EntityRef(group));
    k.Send(m_ctrl, "initialize_local");
    k.Send(m_ctrl, "command_initialization");
    for (int t = 0; t < kSpeakers; ++t) {
      Entity* speaker = m_kit->Make("CharacterRoot", "speaker", "PivotNode");
      Entity* visual = m_kit->Make("CharacterVisual", "visual", "Character");
      k.SetPropertyValue(speaker, "m_eCharacterDef", EntityRef(characterDef));
      k.SetPropertyValue(speaker, "m_eCharacterVisual", EntityRef(visual));
      k.SetPropertyValue(speaker, "_iSpeakVoice", int32_t(0));
      for (int l = 0; l < kLinesPerSpeaker; ++l) {
        // The line number goes first and the speaker second. Only requests answered with true are
        // counted, so a single refusal makes Ready() false.
        m_queued += audiotest::AskValue<bool>(k, m_ctrl, "command_add_speak_event_based_on_enum(integer,integer,entity):truth",
                                              false, int32_t(l), int32_t(t), EntityRef(speaker))
                        ? 1
                        : 0;
      }
    }
  }

  audiotest::SoundTestWorld m_world;
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_ctrl = nullptr;
  int m_queued = 0;
  bool m_ok = false;
};

void BM_SpeakCtrlSchedulerPass(benchmark::State& state) {
  // The library may call this function several times while it settles on an iteration count. Each
  // call builds a fresh world, outside the timed loop.
  std::unique_ptr<SpeechBenchWorld> world(new SpeechBenchWorld());
  if (!world->Ready()) {
    state.SkipWithError("the speech world did not start");
    return;
  }
  for (auto _ : state) world->Pass();
}
BENCHMARK(BM_SpeakCtrlSchedulerPass)->Unit(benchmark::kMicrosecond);

// --- The peer: the same records and passes on std::vector copies.
struct PlainDef {
  int speaker = 0;
  int speak = 0;
  // With the default probability of 1 the roll still takes place but can't reject a request.
  float quarantineMin = 0.0f, quarantineMax = 0.0f, delay = 0.0f, probability = 1.0f;
  int priority = 2;
  bool allowMultiple = false, ignorePlayer = true, ignoreNonePlayer = false;
  std::vector<std::vector<const void*>> voices;
  // Pass() doesn't read this list; it is there to be copied along with the entry.
  std::vector<std::vector<int>> groupTypes;
};
struct PlainEvent {
  // Held by value, so that copying an event also copies its definition's nested lists.
  PlainDef def;
  int speaker = 0;
  float delayTimer = 0.0f, quarantineValue = 0.0f, quarantineTimer = 0.0f;
  int soundId = -1;
  bool forceReply = false, terminate = false, hold = false;
  int typeOfSound = 1;
};
struct PlainSpeaker {
  bool hasVisual = true;
  bool nonPlayer = true;
  int voice = 0;
};
// In this benchmark `playing` and `quarantine` stay empty, so the loops over them run zero times
// and the cost lies in the copies, rolls and comparisons for `requested`.
struct PlainScheduler {
  std::vector<PlainEvent> requested, playing, quarantine;
  std::vector<PlainSpeaker> speakers;
  // The fixed seed gives each run the same sequence of rolls.
  std::mt19937 random{1};
  std::uniform_real_distribution<float> unit{0.0f, 1.0f};
  float timeOut = 2.0f;

  // Category 0 or a speaker without a visual is always ignored, and category 2 gets past the
  // sounding lines. Otherwise one sounding line is enough if its flags exclude this kind of
  // speaker; both flags together exclude everyone. `speaker` must be a valid index into
  // `speakers`.
  bool Ignored(int speaker, int category) const {
    if (category == 0 || !speakers[speaker].hasVisual) return true;
    if (category == 2) return false;
    const bool nonPlayer = speakers[speaker].nonPlayer;
    for (const PlainEvent& p : playing) {
      const PlainDef& d = p.def;
      if ((d.ignorePlayer && d.ignoreNonePlayer) || (d.ignoreNonePlayer && nonPlayer) || (d.ignorePlayer && !nonPlayer)) return true;
    }
    return false;
  }
  void Pass() {
    size_t i = 0;
    while (i < requested.size()) {
      // The deep copy is part of the work being measured, so a reference here would change what
      // the ratio means.
      PlainEvent r = requested[i];
      bool keep = false;
      // An ignored request short-circuits the test and draws no random number.
      if (!Ignored(r.speaker, r.typeOfSound) && !(unit(random) > r.def.probability)) {
        r.hold = false;
        for (const PlainEvent& p : playing) r.hold = r.hold || p.speaker == r.speaker;
        const int voice = speakers[r.speaker].voice;
        const bool valid = voice >= 0 && voice < static_cast<int>(r.def.voices.size()) && !r.def.voices[voice].empty();
        // `valid` comes first because it guards the [voice][0] access. With a delay of 5, no sound
        // id and no hold, a request is kept while its timer is at most 5 and dropped once past it;
        // in the other cases it lasts until the timer reaches 7, the delay plus `timeOut`.
        keep = valid && r.def.voices[voice][0] && !(r.soundId == -1 && r.def.delay < r.delayTimer && !r.hold) &&
               r.def.delay + timeOut > r.delayTimer;
      }
      if (keep) {
        ++i;
        continue;
      }
      // Erasing shifts the next request into slot i, so the index moves on only when an entry is
      // kept.
      requested.erase(requested.begin() + static_cast<long>(i));
    }
    // Timers advance after the scan, so every request in a pass is judged by the time it had when
    // the pass began.
    for (PlainEvent& e : requested) {
      if (!e.hold) e.delayTimer += kFrame;
    }
    for (PlainEvent& e : quarantine) e.quarantineTimer += kFrame;
  }
};

void BM_VectorSchedulerPass(benchmark::State& state) {
  static const int kSound = 0;
  PlainScheduler s;
  // Must be sized before the first pass, because Ignored() indexes it by speaker.
  s.speakers.resize(kSpeakers);
  for (int t = 0; t < kSpeakers; ++t) {
    for (int l = 0; l < kLinesPerSpeaker; ++l) {
      PlainEvent e;
      e.def.speaker = t;
      e.def.speak = l;
      e.def.delay = kLongDelay;
      // One voice list holding one non-null pointer. It matches the default voice index 0, so each
      // request passes the validity check.
      e.def.voices = {{&kSound}};
      e.def.groupTypes = {{0}};
      e.speaker = t;
      s.requested.push_back(e);
    }
  }
  for (auto _ : state) {
    s.Pass();
    benchmark::DoNotOptimize(s.requested.data());
  }
  // A lost request would shorten the later passes and make the peer look cheaper, so the result
  // counts only if all 1,000 are still queued.
  if (s.requested.size() != static_cast<size_t>(kSpeakers * kLinesPerSpeaker)) state.SkipWithError("requests were lost");
}
BENCHMARK(BM_VectorSchedulerPass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCH_RATIO_MAIN({"BM_SpeakCtrlSchedulerPass", "BM_VectorSchedulerPass"})
