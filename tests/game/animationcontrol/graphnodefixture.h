#pragma once
// The animation control fixture with the engine's slot type, and helpers
// that build blends, slots and events under one another and start them.
#include <cmath>
#include <string>

#include "game/animationcontrol/animationblend_qrx.h"
#include "kernel/scenegraph/node.h"
#include "tests/game/animationcontrol/animationfixture.h"

class GraphNodeFixture : public AnimationFixture {
public:
  void RegisterExtraModules() override { Game().UseCharacterNodeType(); }

  Entity* Under(const char* script, const char* name, Entity* parent, const char* base = "Node") {
    return m_kit->Make(script, name, base, parent ? CastToNodeClass(parent) : nullptr);
  }
  Entity* Blend(const char* name, Entity* parent = nullptr, int32_t ctrl = 0, const char* script = "AnimationBlend") {
    Entity* b = Under(script, name, parent);
    Set(b, "m_iBlendCtrlParam", ctrl);
    return b;
  }
  Entity* Slot(const char* name, Entity* parent, float position = 0.0f, const char* script = "AnimationSlot") {
    Entity* s = Under(script, name, parent, "AnimSlot");
    Set(s, "m_nParentBlendPosition", position);
    return s;
  }
  void Start(Entity* e) { Kit().Send(e, "initialize_local"); }

  // A stamp written by hand (weight 9, data id -1, frame 0): an evaluation
  // that does not reach the node leaves it.
  void Unstamp(Entity* e) {
    Set(e, "m_nMyWeight", 9.0f);
    NamedPropertyRef<int32_t>(e, animationblend::kUpdateDataIdId, true) = -1;
    Set(e, "m_iupdatetimestamp", 0);
  }
  float Weight(Entity* e) { return Get<float>(e, "m_nMyWeight"); }
  int32_t StampData(Entity* e) { return NamedPropertyRef<int32_t>(e, animationblend::kUpdateDataIdId, true).Get(); }
  int32_t StampFrame(Entity* e) { return Get<int32_t>(e, "m_iupdatetimestamp"); }
  bool Reached(Entity* e) { return StampFrame(e) == kFrame && StampData(e) == Get<int32_t>(m_data, "id"); }

  // Evaluates blend with its weight for the fixture's data node at kFrame.
  void Evaluate(Entity* blend, float weight) {
    Kit().SetClocks(0.0f, 0.0f, kFrame, kFrame);
    Set(blend, "m_nMyWeight", weight);
    Kit().SendValues(blend, "command_evaluate_blends(entity)", EntityRef(m_data));
  }
  void SetValue(int index, float value) { Values()[index] = value; }

  // The editor's filter on e with records of these names (engine property
  // when the name is an engine one); the records afterwards.
  struct Record {
    std::string name;
    bool enabled, readonly;
    std::string caption, control, category, subcategory, items;
    float min, max;
  };
  std::vector<Record> Filter(Entity* e, const std::vector<std::string>& names, const std::vector<std::string>& engine = {});
  std::string AutoName(Entity* e) { return Kit().TextProperty(e, "autoName"); }

  static constexpr int32_t kFrame = 41;
};
