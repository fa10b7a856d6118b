/*
 * Keeps a table of creator functions, one per effect index, and builds the manager's effect
 * objects from it in a fixed order. RegisterRenderEffectCreators has to run before
 * StaticInitialize, because the constructor reads the creator table once and later changes to it
 * do not reach effects already made. Once the effects exist, the constructor hooks the
 * device-reset callback and compiles the shaders they requested in one batch. StaticShutdown
 * destroys the effects first and then drops the shader data they share.
 */
#include "kernel/rendering/rendereffect/rendereffectmanager.h"

#include <new>

#include "kernel/rendering/rendereffect/readvterrain.h"
#include "kernel/rendering/rendereffect/redebug.h"
#include "kernel/rendering/rendereffect/redeferreddetail.h"
#include "kernel/rendering/rendereffect/redeferredgrass.h"
#include "kernel/rendering/rendereffect/redeferredlightlayer.h"
#include "kernel/rendering/rendereffect/redeferredmain2.h"
#include "kernel/rendering/rendereffect/redeferredterrain.h"
#include "kernel/rendering/rendereffect/redeferredwater.h"
#include "kernel/rendering/rendereffect/redepth.h"
#include "kernel/rendering/rendereffect/reforwardgrass.h"
#include "kernel/rendering/rendereffect/rehair.h"
#include "kernel/rendering/rendereffect/rehelper.h"
#include "kernel/rendering/rendereffect/reparticles.h"
#include "kernel/rendering/rendereffect/rebloom.h"
#include "kernel/rendering/rendereffect/reshadowmap.h"
#include "kernel/rendering/rendereffect/resimple.h"
#include "kernel/rendering/rendereffect/reshadowvolume.h"
#include "kernel/rendering/rendereffect/repostprocess.h"
#include "kernel/rendering/rendereffect/resimpleterrain.h"
#include "kernel/rendering/rendereffect/reskybox.h"
#include "kernel/rendering/rendereffect/rewatersimulation.h"
#include "kernel/rendering/rendereffect/redeferredfalloff.h"
#include "kernel/rendering/rendereffect/redeferredmain.h"
#include "kernel/rendering/rendereffect/redeferredwetsurface.h"
#include "kernel/rendering/rendereffect/refalloff.h"
#include "kernel/rendering/rendereffect/reglass.h"
#include "kernel/rendering/rendereffect/remain.h"
#include "kernel/rendering/rendereffect/remainvertexlight.h"
#include "kernel/rendering/rendereffect/rewater.h"
#include "kernel/rendering/rendereffect/rewetsurface.h"
#include "libs/adapter/streamedbinkmovie.h"
#include "libs/memory/memorymanager.h"

RenderEffectManager* RenderEffectManager::s_instance = nullptr;

namespace {

// Starts all null, so an index nobody registers simply yields no effect.
RenderEffectManager::Creator g_effectCreators[RenderEffectManager::kEffectCount] = {};

// The order the effects are made in; 18 stands for the object 18 and 19 share.
const int kEffectCreationOrder[] = {4,  9,  8,  10, 0,  1,  2,  28, 29, 30, 31, 3,  5,  6,  7,  11, 12,
                                    22, 23, 13, 14, 15, 16, 17, 33, 18, 20, 21, 32, 24, 25, 26, 27};
const int kShadowMapEffect = 5;
const int kSharedGrassEffect = 18;

}  // namespace

// An index outside 0 to 33 is ignored. Setting a creator after the manager was constructed leaves
// its existing effect untouched.
void RenderEffectManager::SetCreator(int index, Creator creator) {
  if (index >= 0 && index < kEffectCount) g_effectCreators[index] = creator;
}

RenderEffectManager::Creator RenderEffectManager::GetCreator(int index) {
  return index >= 0 && index < kEffectCount ? g_effectCreators[index] : nullptr;
}

// While this runs under StaticInitialize the global pointer is still null, so an effect's
// constructor cannot find the other effects through GetInstance. Links between effects have to be
// looked up later.
RenderEffectManager::RenderEffectManager() {
  // Cleared up front because the loop below can skip an entry, and both GetEffect and the
  // destructor read every slot.
  for (RenderEffect*& effect : m_effects) effect = nullptr;
  Gfx* gfx = Gfx::GetInstance();
  for (int index : kEffectCreationOrder) {
    // A missing device counts as no support, so entry 5 then stays null as well.
    if (index == kShadowMapEffect && !(gfx && gfx->SupportsD24S8Textures())) continue;
    Creator creator = g_effectCreators[index];
    m_effects[index] = creator ? creator() : nullptr;
    // The order list has 33 numbers for 34 slots, as 19 is absent from it; this copy fills slot 19
    // with the pointer just stored in 18, null included.
    if (index == kSharedGrassEffect) m_effects[index + 1] = m_effects[index];
  }
  LoadMovieShaders();
  // The callback is static and tests the global pointer, so a device reset that comes after
  // shutdown finds no manager and does nothing.
  if (gfx) gfx->AddAfterResetCallback(OnDeviceReset);
  // Comes last because the effects only request their shaders while being constructed; a shader
  // requested after this point misses this batch.
  CompileRegisteredShaders();
}

RenderEffectManager::~RenderEffectManager() {
  // 19 shares 18's object.
  m_effects[kSharedGrassEffect + 1] = nullptr;
  // Deleting a null entry is harmless, so skipped and failed effects need no test. The virtual
  // destructor of the base makes the delete reach the derived class.
  for (RenderEffect*& effect : m_effects) {
    delete effect;
    effect = nullptr;
  }
  if (s_instance == this) s_instance = nullptr;
}

// The object is built in place in tracked memory, so it must be torn down by an explicit
// destructor call and FreeMem, never by a plain delete.
void RenderEffectManager::StaticInitialize() {
  void* memory = TrackedAllocMayFail(kMemoryCategory, __FILE__, __LINE__, ALLOCATOR_DEFAULT,
                                     static_cast<int32_t>(sizeof(RenderEffectManager)));
  s_instance = memory ? new (memory) RenderEffectManager() : nullptr;
}

void RenderEffectManager::StaticShutdown() {
  // The destructor clears the global pointer, so the address is kept here for FreeMem.
  RenderEffectManager* manager = s_instance;
  if (!manager) return;
  manager->~RenderEffectManager();
  FreeMem(manager);
  s_instance = nullptr;
  // Runs after the effects are gone, so that the next manager's first effect makes the shared
  // shaders and taps anew.
  RenderEffect::ResetSharedData();
}

// Entries 18 and 19 are the same object, which therefore gets Update twice per call; its Update
// has to tolerate that.
void RenderEffectManager::UpdateAll() {
  for (RenderEffect* effect : m_effects)
    if (effect) effect->Update();
}

void RenderEffectManager::OnDeviceReset() {
  if (s_instance) s_instance->UpdateAll();
}

// Only stores function pointers and constructs nothing. The sequence of these lines does not set
// the creation order, which comes from the list above. If two classes claimed one index, the later
// line would win.
void RegisterRenderEffectCreators() {
  RenderEffectManager::SetCreator(REDepth::kEffectIndex, REDepth::Create);
  RenderEffectManager::SetCreator(REPostProcess::kEffectIndex, REPostProcess::Create);
  RenderEffectManager::SetCreator(REAdvTerrain::kEffectIndex, REAdvTerrain::Create);
  RenderEffectManager::SetCreator(RESimpleTerrain::kEffectIndex, RESimpleTerrain::Create);
  RenderEffectManager::SetCreator(REDeferredTerrain::kEffectIndex, REDeferredTerrain::Create);
  RenderEffectManager::SetCreator(REDeferredLightLayer::kEffectIndex, REDeferredLightLayer::Create);
  RenderEffectManager::SetCreator(REForwardGrass::kEffectIndex, REForwardGrass::Create);
  RenderEffectManager::SetCreator(REDeferredGrass::kEffectIndex, REDeferredGrass::Create);
  RenderEffectManager::SetCreator(REDeferredDetail::kEffectIndex, REDeferredDetail::Create);
  RenderEffectManager::SetCreator(REDeferredMain2::kEffectIndex, REDeferredMain2::Create);
  RenderEffectManager::SetCreator(REDeferredWater::kEffectIndex, REDeferredWater::Create);
  RenderEffectManager::SetCreator(RESkyBox::kEffectIndex, RESkyBox::Create);
  RenderEffectManager::SetCreator(REHair::kEffectIndex, REHair::Create);
  RenderEffectManager::SetCreator(REHelper::kEffectIndex, REHelper::Create);
  // One class serves two indices, and the creator decides whether the soft or the plain variant is
  // built.
  RenderEffectManager::SetCreator(REParticles::kSoftEffectIndex, REParticles::CreateSoft);
  RenderEffectManager::SetCreator(REParticles::kPlainEffectIndex, REParticles::CreatePlain);
  RenderEffectManager::SetCreator(REShadowMap::kEffectIndex, REShadowMap::Create);
  RenderEffectManager::SetCreator(REShadowVolume::kEffectIndex, REShadowVolume::Create);
  RenderEffectManager::SetCreator(REScaleZBuffer::kEffectIndex, REScaleZBuffer::Create);
  RenderEffectManager::SetCreator(REBloom::kEffectIndex, REBloom::Create);
  RenderEffectManager::SetCreator(RE2DWaterSimulation::kEffectIndex, RE2DWaterSimulation::Create);
  RenderEffectManager::SetCreator(REWaveWater::kEffectIndex, REWaveWater::Create);
  // The material effects of the forward, vertex-lit and separate deferred
  // roles, and forward glass and water.
  RenderEffectManager::SetCreator(REMain::kEffectIndex, REMain::Create);
  RenderEffectManager::SetCreator(REDeferredMain::kEffectIndex, REDeferredMain::Create);
  RenderEffectManager::SetCreator(REMainVertexLight::kEffectIndex, REMainVertexLight::Create);
  RenderEffectManager::SetCreator(REWater::kEffectIndex, REWater::Create);
  RenderEffectManager::SetCreator(REGlass::kEffectIndex, REGlass::Create);
  RenderEffectManager::SetCreator(REFalloff::kEffectIndex, REFalloff::Create);
  RenderEffectManager::SetCreator(REDeferredFalloff::kEffectIndex, REDeferredFalloff::Create);
  RenderEffectManager::SetCreator(REWetSurface::kEffectIndex, REWetSurface::Create);
  RenderEffectManager::SetCreator(REDeferredWetSurface::kEffectIndex, REDeferredWetSurface::Create);
  // The simple pipe's material and the debug drawing.
  RenderEffectManager::SetCreator(RESimple::kEffectIndex, RESimple::Create);
  RenderEffectManager::SetCreator(REDebug::kEffectIndex, REDebug::Create);
}

// Does nothing without a device.
void CompileRegisteredShaders() {
  if (Gfx* gfx = Gfx::GetInstance()) gfx->RunShaderBatch();
}
