#pragma once
// The music modules under the game kit with the engine's sound: the written
// sound controller (SoundLib) with the standard groups, a group "stems" as
// the music group's first child (where the music plays), the written
// MusicPlayer on a SoundStreamPlayer (started), and tones to play
// ("/sounds/a.wav", "/sounds/b.wav", "/sounds/c.wav", half a second each).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/audio/music_qrx.h"
#include "kernel/scenegraph/node.h"
#include "kernel/scenegraph/sound/soundcontroller.h"
#include "kernel/scenegraph/sound/soundgroup.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/entity/entity.h"
#include "libs/toolbox/crc32.h"
#include "tests/game/audio/soundtestworld.h"

namespace audiotest {

// The cue id of a cue point name.
inline int32_t MusicCrc(const char* name) {
  return static_cast<int32_t>(Crc32Bytes(name, static_cast<int32_t>(std::strlen(name))));
}

class MusicTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_world.Begin());
    m_kit.reset(new GameModuleKit());
    m_world.BeforeStart(*m_kit);
    UseNodeTypes(*m_kit);
    ASSERT_TRUE(m_kit->Start());
    m_world.AfterStart(*m_kit, 0);
    m_world.MakeTone("/sounds/a.wav", 550.0, 0.25f, 22050, false);
    m_world.MakeTone("/sounds/b.wav", 660.0, 0.25f, 22050, false);
    m_world.MakeTone("/sounds/c.wav", 770.0, 0.25f, 22050, false);
    ValueCell cells[2] = {};
    Kit().Send(m_world.audio.soundCtrl, "command_get_music_group:entity", cells);
    m_musicGroup = CellTraits<EntityRef>::Read(cells).Get();
    ASSERT_NE(nullptr, m_musicGroup);
    m_stems = m_kit->Make("SoundGrp", "stems", "SoundGroup", CastToNodeClass(m_musicGroup));
    m_player = m_kit->Make("MusicPlayer", "music player", "SoundStreamPlayer");
    Kit().Send(m_player, "initialize_local");
    // One frame: the tasks entered above reach their frame waits.
    m_world.Step(0.05f);
  }
  void TearDown() override {
    m_world.End();
    m_kit.reset();
    m_world.Close();
  }
  // Further engine node types a fixture needs, registered before the kit starts.
  virtual void UseNodeTypes(GameModuleKit&) {}
  ScriptKit& Kit() { return m_kit->Kit(); }
  Entity* Under(const char* script, const char* name, Entity* parent, const char* base = "Node") {
    return m_kit->Make(script, name, base, parent ? CastToNodeClass(parent) : m_kit->Scene());
  }
  Entity* Ref(Entity* e, const char* property) { return Kit().Property<EntityRef>(e, property).Get(); }
  void SetRef(Entity* e, const char* property, Entity* value) { Kit().SetPropertyValue(e, property, EntityRef(value)); }
  std::vector<Entity*> Entries(Entity* e, const char* property) {
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(e, property);
    std::vector<Entity*> out;
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  std::string Text(Entity* e, const char* signature) {
    ValueCell cells[2] = {};
    Kit().Send(e, signature, cells);
    const char* answer = CellTraits<ScriptText>::Read(cells).CStr();
    const std::string text = answer ? answer : "";
    CellTraits<ScriptText>::Type()->DestroyValue(cells);
    return text;
  }
  // The slots heard since the test began, in the order their voices started.
  std::vector<std::string> Heard() {
    std::vector<std::string> names;
    for (int handle = 1; handle < 400; ++handle) {
      if (SoundSlot* slot = m_world.SlotOf(handle)) names.push_back(slot->GetName());
    }
    return names;
  }

  SoundTestWorld m_world;
  std::unique_ptr<GameModuleKit> m_kit;
  Entity* m_musicGroup = nullptr;
  Entity* m_stems = nullptr;
  Entity* m_player = nullptr;
};

}  // namespace audiotest
