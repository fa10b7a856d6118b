/*
 * Sends an event at intervals for each live particle whose age fraction lies in the chosen window.
 */
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/particletypeinstance.h"

EntityType* EventGeneratorAffector::s_type = nullptr;

void EventGeneratorAffector::Apply(ParticleTypeInstance* typeInstance, ParticleRecord* first, int count, float dt) {
  // Tested before dt is added: with interval 1 and dt 0.4, the two calls after a firing one read
  // 0.4 and 0.8, and the third fires at 1.2.
  if (m_interval < m_accumulated) {
    ParticleSystemEvent event;
    event.code = m_eventChannel;
    event.type = typeInstance->GetType();
    event.instance = typeInstance->GetOwner();
    const uint8_t* alive = ParticleAliveOf(typeInstance, first);
    for (int i = 0; i < count; ++i) {
      if (!alive[i]) continue;
      const float t = ParticleAgeFraction(first[i]);
      if (!(m_startTime <= t && t <= m_endTime)) continue;
      event.particle = &first[i];
      SendEvent(event);
    }
    m_accumulated = 0.0f;
  }
  m_accumulated += dt;
}
