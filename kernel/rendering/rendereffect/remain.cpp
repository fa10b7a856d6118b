/*
 * Plugs the pass's blending and the record's own shader level into the base class's material run,
 * working on its state cache.
 */
#include "kernel/rendering/rendereffect/remain.h"

#include <new>

#include "kernel/rendering/renderalgorithm/renderlists.h"

RenderEffect* REMain::Create() { return new (std::nothrow) REMain(); }

void REMain::Begin(int newPass) {
  pass = newPass;
  BlendForPass(pass);
}

void REMain::FinishRecord(const ::RenderRecord& record, TextureSheet&) {
  cache.SetShaderLevel(record.lightVariant, record.featureLevel);
}
