// DelayedEmitterActivator (45) over engine emitter nodes: the emitters it
// collects below its folder, the even spacing of their stops over the fade
// time, one a frame without a fade time, a second fire over all of them.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "kernel/script/entity/entity.h"
#include "tests/support/gamekit.h"
#include "tests/support/registrationcheck.h"

namespace {

REGISTRATION_TABLE(45) {
  return {{"DelayedEmitterActivator", 45, "Node", nullptr, false, false},
          {{"_eEmitterList", "list(Entity)", nullptr, nullptr, 0},
           {"_nTime", "number", nullptr, "control=slider|min=0|max=10|caption=Fade Time|category=DelayedEmitterActivator", 0},
           {"_tFire", "truth", nullptr,
            "control=button|msg=command_fade_emitters|caption=Debug Fire|category=DelayedEmitterActivator", 0},
           {"_eEmitterFolder", "Entity", nullptr, "control=entityref|caption=Emitter Folder|category=DelayedEmitterActivator", 0},
           {"_nDelay", "number", nullptr, "control=slider|readonly=true|caption=Delay|category=DelayedEmitterActivator", 0}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 45},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 45},
           {"command_fade_emitters", EXPECT_HANDLER, 3, {}, 0, 0, 45},
           {"command_fire_action(entity)", EXPECT_HANDLER, 3, {"eActivator:Entity"}, 0, 0, 45},
           {"RecursiveFindChildEmitters", EXPECT_FUNCTION, 3, {"eNode:Entity", "echild:Entity"}, -1, 0, 45},
           {"Active", EXPECT_STATE, 1, {"etemplist:list(Entity)", "i:integer", "nstep:number", "nrunningtime:number"}, -1, 0, 45},
           {"Init", EXPECT_FUNCTION, 3, {}, -1, 0, 45}}};
}

const char* const kFadeFire = "command_fire_action(entity)";

class EmitterFadeTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new GameModuleKit());
    RegisterEmitterNodeType();
    m_kit->UnregisterWhenClosing(&UnregisterEmitterNodeType);
    ASSERT_TRUE(m_kit->Start());
  }
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* NodeOf(const char* type, const char* name, Entity* parent) {
    return m_kit->MakeNode(type, name, parent ? CastToNodeClass(parent) : m_kit->Scene());
  }
  // A folder of four emitters (one below a plain node, which is no emitter)
  // and an activator over it with the fade time.
  Entity* Field(float fadeTime) {
    m_folder = NodeOf("Node", "folder", nullptr);
    m_emitters.clear();
    m_emitters.push_back(NodeOf("EmitterNode", "e1", m_folder));
    Entity* group = NodeOf("Node", "group", m_folder);
    m_emitters.push_back(NodeOf("EmitterNode", "e2", group));
    m_emitters.push_back(NodeOf("EmitterNode", "e3", m_emitters[1]));
    m_emitters.push_back(NodeOf("EmitterNode", "e4", m_folder));
    Entity* activator = m_kit->Make("DelayedEmitterActivator", "fade", "Node", m_kit->Scene());
    Kit().SetPropertyValue(activator, "_eEmitterFolder", EntityRef(m_folder));
    Kit().SetPropertyValue(activator, "_nTime", fadeTime);
    Kit().Send(activator, "initialize_local");
    return activator;
  }
  int Stops(Entity* e) { return Kit().CountReceived(e, "stopEmitter"); }
  // The frame (counted from 1 after the fire) at which each emitter was
  // stopped the given time, over frames of dt.
  std::vector<int> StopFrames(int frames, float dt, int time) {
    std::vector<int> at(m_emitters.size(), 0);
    for (int frame = 1; frame <= frames; ++frame) {
      m_kit->Step(dt);
      for (size_t i = 0; i < m_emitters.size(); ++i) {
        if (at[i] == 0 && Stops(m_emitters[i]) == time) at[i] = frame;
      }
    }
    return at;
  }

  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_folder = nullptr;
  std::vector<Entity*> m_emitters;
};

// Emitters below the folder in depth-first order; four over 2 s go out one
// at a time at evenly spaced frames (the first frame whose summed steps
// pass 0.5 s), each once, in an order of the random draws; the list stays
// for a second fire, which stops them all again.
TEST_F(EmitterFadeTest, EmittersGoOutOneByOneOverTheFadeTime) {
  Entity* activator = Field(2.0f);
  const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(activator, "_eEmitterList");
  ASSERT_EQ(4, list.Size());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(m_emitters[i], list[i].Get().Get()) << i;

  const float dt = 0.05f;
  int framesPerStep = 0;
  for (float sum = 0.0f; !(sum > 0.5f);) {
    sum += dt;
    ++framesPerStep;
  }
  Kit().SendValues(activator, kFadeFire, EntityRef());
  const std::vector<int> at = StopFrames(5 * framesPerStep, dt, 1);
  std::set<int> frames(at.begin(), at.end());
  ASSERT_EQ(4u, frames.size()) << "one emitter a step, each once";
  EXPECT_EQ(0u, frames.count(0)) << "all four went out";
  std::vector<int> sorted(frames.begin(), frames.end());
  EXPECT_LE(sorted[0], framesPerStep + 1);
  EXPECT_GE(sorted[0], framesPerStep);
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_EQ(framesPerStep, sorted[i] - sorted[i - 1]) << i;
  for (Entity* e : m_emitters) EXPECT_EQ(1, Stops(e)) << Kit().TextProperty(e, "name");

  Kit().SendValues(activator, "command_fade_emitters");
  StopFrames(5 * framesPerStep, dt, 2);
  for (Entity* e : m_emitters) EXPECT_EQ(2, Stops(e)) << "a second fire starts over with all";
}

// Without a fade time one emitter goes out a frame; a folder without
// emitters, or none, ends the fade at once.
TEST_F(EmitterFadeTest, NoFadeTimeStopsOneAFrame) {
  Entity* activator = Field(0.0f);
  Kit().SendValues(activator, kFadeFire, EntityRef());
  const std::vector<int> at = StopFrames(6, 0.05f, 1);
  std::set<int> frames(at.begin(), at.end());
  ASSERT_EQ(4u, frames.size());
  std::vector<int> sorted(frames.begin(), frames.end());
  for (size_t i = 1; i < sorted.size(); ++i) EXPECT_EQ(1, sorted[i] - sorted[i - 1]) << i;

  Entity* empty = m_kit->Make("DelayedEmitterActivator", "empty", "Node", m_kit->Scene());
  Kit().SetPropertyValue(empty, "_eEmitterFolder", EntityRef(NodeOf("Node", "bare", nullptr)));
  Kit().Send(empty, "initialize_local");
  EXPECT_EQ(0, Kit().Property<ScriptList<EntityRef>>(empty, "_eEmitterList").Size());
  Kit().SendValues(empty, kFadeFire, EntityRef());
  m_kit->Step(0.05f);
  EXPECT_EQ(0u, empty->GetTask()) << "the fade ended at once";
}

}  // namespace
