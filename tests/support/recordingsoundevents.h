#pragma once
// Stands in for a scene sound controller node's event list: events at the
// positions a test gives, each with a number, and a count of every lookup.
#include <vector>

#include "libs/adapter/sound/voice.h"

struct NumberedSoundEvent : SoundEvent {
  int number;
};

class RecordingSoundEventList : public SoundEventList {
public:
  explicit RecordingSoundEventList(const std::vector<float>& positions) {
    for (size_t i = 0; i < positions.size(); ++i) m_events.push_back(NumberedSoundEvent{{positions[i]}, static_cast<int>(i)});
  }
  int GetEventCount() const override { return static_cast<int>(m_events.size()); }
  const SoundEvent* GetEvent(int index) const override {
    ++lookups;
    if (index >= 0 && index < GetEventCount()) return &m_events[static_cast<size_t>(index)];
    ++outOfRange;
    return nullptr;
  }
  void Resize(size_t count) { m_events.resize(count); }

  mutable int lookups = 0;
  mutable int outOfRange = 0;

private:
  std::vector<NumberedSoundEvent> m_events;
};
