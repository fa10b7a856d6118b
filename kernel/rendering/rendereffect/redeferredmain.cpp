/*
 * Sets up the shared deferred material effect with a table of five passes and with define sets for
 * plain, skinned and vertex-coloured meshes in tangent space. StatesOf returns what the base class
 * lookup finds in that table for a pass.
 */
#include "kernel/rendering/rendereffect/redeferredmain.h"

#include <new>

namespace {

// The first column is the pass a row stands for, and each pass appears once.
const DeferredMaterialEffect::PassStates kDeferredMainPasses[] = {
    {RENDERPASS_OPAQUE, 0, D3DCMP_GREATEREQUAL, -1, -1, 4, 0},
    {RENDERPASS_BLENDED, 1, -1, D3DCMP_LESSEQUAL, -1, 4, 0},
    {RENDERPASS_REFLECTION_OPAQUE, 0, D3DCMP_GREATEREQUAL, -1, -1, 0, 1},
    {RENDERPASS_REFLECTION_BLENDED, 1, -1, -1, -1, 0, 1},
    {RENDERPASS_REFRACTION_OPAQUE, 0, D3DCMP_GREATEREQUAL, -1, -1, 0, 0}};

}  // namespace

REDeferredMain::REDeferredMain()
    : DeferredMaterialEffect({},
                             {{"TANGENTSPACE"},
                              {"TANGENTSPACE", "VERTEX_COLORS"},
                              {"TANGENTSPACE", "SKIN"},
                              {"TANGENTSPACE", "SKIN", "VERTEX_COLORS"}},
                             true) {}

RenderEffect* REDeferredMain::Create() { return new (std::nothrow) REDeferredMain(); }

const DeferredMaterialEffect::PassStates* REDeferredMain::StatesOf(int pass) const {
  return FindPassStates(kDeferredMainPasses, sizeof(kDeferredMainPasses) / sizeof(kDeferredMainPasses[0]), pass);
}
