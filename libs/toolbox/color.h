#pragma once
// Packed colours: A<<24 | R<<16 | G<<8 | B from a Vector4 (R, G, B, A).
#include <cstdint>

#include "libs/toolbox/vector.h"

// Each component times 255, truncated toward zero and masked to its byte.
uint32_t PackColor(const Vector4& color);
// The inverse mapping, component / 255.
Vector4 UnpackColor(uint32_t packed);
