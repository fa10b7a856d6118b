#pragma once
// SpriteUVRotate (module 217): turns the texture of the sprite above it; the
// declarations other modules set when they put the script on a sprite.
#include "game/gamemodules.h"

namespace spriteuvrotate {

struct SpriteUVRotate : ScriptModule<SpriteUVRotate> {};

extern const SpriteUVRotate::Property<float> kUVSpeed;    // 2 m_nUVSpeed
extern const SpriteUVRotate::Property<Vector> kCorner1;   // 3 m_v1
extern const SpriteUVRotate::Property<Vector> kCorner2;   // 4 m_V2
extern const SpriteUVRotate::Property<Vector> kCorner3;   // 5 m_v3
extern const SpriteUVRotate::Property<Vector> kCorner4;   // 6 m_v4

}  // namespace spriteuvrotate
