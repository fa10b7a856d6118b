#pragma once
// What the two particle node classes (ParticleSystemSlot, EmitterNode)
// share: the node update with its bounds hysteresis, and the script message
// of a particle system event.
#include <cstdint>

#include "kernel/assets/particles/particlesysteminstance.h"

class Entity;
class PivotNode;

// Steps of a particle node's update: last frame's particle bounds and the
// instance handed to the particle manager (when there is an asset), the
// unit cube around the node, then the world bounds kept unless the box left
// them (grown by 0.1) or, after 30 frames, shrank to 0.7 of their diagonal.
// restart is the counter's restart value (0..3).
void UpdateParticleNode(PivotNode* node, ParticleSystemInstance* instance, bool hasAsset, int32_t* counter,
                        int32_t restart);
// Bits 4 and 5 of a record's address: nodes re-check their bounds on
// different frames.
inline int32_t ParticleBoundsRestart(const void* record) {
  return static_cast<int32_t>((reinterpret_cast<uintptr_t>(record) >> 4) & 3u);
}
// Sends messageId (-1: nothing) to the node with (code, emitter, type index,
// position) and, with particleHandle, the particle handle last.
void SendParticleEventMessage(Entity* node, uint32_t messageId, const ParticleEventMessage& message,
                              bool particleHandle);
