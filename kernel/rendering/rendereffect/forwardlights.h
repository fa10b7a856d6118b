#pragma once
// The constants of forward lighting: the shaders of the forward-lit effects
// light an object themselves from one directional light and up to two
// positional lights of its light set. These routines turn the lights into
// the positional-light block, the shadow-map bindings and the directional
// light's constants; they keep no state of their own.
//
// Block layout, four registers per light, light 0 first:
//   position  the light in object space, w 0 for a spot, 1 otherwise
//   direction its z axis in object space, normalised, w 0
//   colour    colour x brightness x distance fade, w the shadow power when
//             it casts shadows and has a shadow map this frame, else 0
//   falloff   (a, -a x range, v, cos(outer) x v): a x d + b runs from 1 at
//             attnStart x range to 0 at range, cos(angle) x v - cos(outer) x v
//             from 0 at the outer to 1 at the inner cone
#include "libs/toolbox/matrix44.h"
#include "libs/toolbox/vector.h"

class Light;
struct LightConfiguration;

struct ForwardLightBlock {
  static constexpr int kLights = 2;
  static constexpr int kRegistersPerLight = 4;
  static constexpr int kRegisters = kLights * kRegistersPerLight;
  Vector4 registers[kRegisters];

  ForwardLightBlock();
  const float* Data() const { return &registers[0].x; }
};

// Registers 3 and 4 of each light of the set; a missing second (or first)
// light is zeroed whole. A null set leaves the block.
void SetLightColours(const LightConfiguration* set, ForwardLightBlock& block);
// Registers 1 and 2 of each light of the set. A null set leaves the block.
void SetLightPositions(const LightConfiguration* set, const Matrix44& inverseWorld, ForwardLightBlock& block);
// For shadows looked up in the pixel shader: the first light's projector
// (PS c24-c27, stage 13), the first two lights' shadow texture matrices (VS
// c12, c16) and maps (stages 8, 9), then the first blockLights lights of the
// block (1 or 2) from PS c32: c32-c35 or c32-c39. A pixel shader that reads
// one light keeps c36 onwards for inputs of its own.
void SetPixelShadowConstants(const LightConfiguration* set, const Matrix44& world, const ForwardLightBlock& block,
                             int blockLights);
// For lighting in the vertex shader: the lights' shadow texture matrices
// from VS c(matrixRegister) and maps from stage firstStage, then the block
// to VS c(blockRegister) to c(blockRegister + 7).
void SetVertexShadowConstants(const LightConfiguration* set, const Matrix44& world, const ForwardLightBlock& block,
                              int matrixRegister, int firstStage, int blockRegister);
// The directional light's colour, shadow map and shadow fade (pixel booleans
// 0 and 1, PS c2 and c4, VS c55, stage 7); null for none.
void SetDirectionalLightConstants(const Light* light);
