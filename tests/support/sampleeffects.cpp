/*
 * Writes the assets of the sample's level effects (a click sound, a burst of sparks and a crate
 * texture) and builds the scene nodes that use them. The two halves meet only through the asset
 * paths: the writers name each asset by its path, and the nodes are later given the same path. The
 * assets therefore have to be written before the nodes are added, because the node builder gives
 * up when the click's sound or the crate's texture sheet is not there. The sound slot and the
 * spark slot are made first, as the collision-effect packages refer to them.
 */
#include "tests/support/sampleeffects.h"

#include <string>

#include "kernel/assets/assetmanager.h"
#include "kernel/assets/particles/affectors/initializers.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/assets/sound/soundasset.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/scriptvalues.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/support/bmpwriter.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplenodemaker.h"
#include "tests/support/sounddatawriter.h"

const char* const kSampleClickSoundPath = "/sounds/click.wav";
const char* const kSampleSparkParticlePath = "/particles/spark.particle";
const char* const kSampleCrateTexturePath = "/textures/crate.bmp";

namespace {

// Serves both as the playback rate and as the factor from seconds to samples: a tone of 0.1 s
// would take 2205 samples.
const int kClickRate = 22050;
// SELECTION_METHODS: the definition plays its own sound.
const int32_t kSelectionSelf = 3;
// The spark type's fixed fragment id (the derived records name it by it).
const int32_t kSparkTypeId = 11;
// Is both the system's duration and each spark's life, so sparks thrown at the very start die as
// the system ends.
const float kSparkLife = 0.5f;

// The click: a 3D tone; the kind writes only its header, the sound data
// follows it as the tools would write it.
class SampleClickSound : public SoundAsset {
public:
  explicit SampleClickSound(AssetType* type) : SoundAsset(type) {}
  // The base class has to write first, because the tone data is appended to the same writer
  // straight after the header. The separate stream goes to the base class only. The cast to int
  // drops a fraction of a sample.
  void WriteDerived(NativeStreamWriter& writer, NativeStreamWriter* stream) override {
    SoundAsset::WriteDerived(writer, stream);
    WriteToneSoundData(writer, static_cast<int>(kSampleClickSeconds * kClickRate), kClickRate, kSampleClickHz,
                       kSampleClickAmplitude, true, kClickRate, {});
  }
};

// The object is made with new as the subclass, so that it carries the override that adds the tone.
// It is deleted whether or not the write succeeded, which is why the result is kept in a local
// first.
bool WriteClickSound() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !SoundAsset::s_type) return false;
  SampleClickSound* sound = new SampleClickSound(SoundAsset::s_type);
  sound->SetName(kSampleClickSoundPath);
  const bool ok = manager->WriteDerived(sound, PLATFORM_PC);
  DeleteEntity(sound);
  return ok;
}

template <class Module>
Module* MakeModule() {
  // The cast is unchecked, so a module's s_type has to create that very class. A type that is not
  // registered gives null, which the caller tests for.
  return Module::s_type ? static_cast<Module*>(Module::s_type->CreateInstance(0)) : nullptr;
}

// One burst of sparks thrown up (the emitter's up) in a cone, pulled down
// and fading over their half second; the system plays once.
bool WriteSparkParticles() {
  AssetManager* manager = AssetManager::GetInstance();
  if (!manager || !ParticleSystemAsset::s_type) return false;
  ParticleSystemAsset* system = CastToParticleSystemAsset(ParticleSystemAsset::s_type->CreateAsset(nullptr));
  if (!system) return false;
  system->SetName(kSampleSparkParticlePath);
  system->SetDuration(kSparkLife);
  system->SetLooping(false);
  system->SetCullingDistance(40.0f);
  ParticleType* spark = system->AddType();
  BurstSpawner* burst = MakeModule<BurstSpawner>();
  VarianceInitializer* variance = MakeModule<VarianceInitializer>();
  LinearForceAffector* gravity = MakeModule<LinearForceAffector>();
  OpacitySequenceAffector* opacity = MakeModule<OpacitySequenceAffector>();
  // All five parts are tested together before any is attached, so a module is either handed to the
  // spark type along with the others or still wholly in this function's hands.
  bool ok = spark && burst && variance && gravity && opacity;
  if (ok) {
    spark->SetName("spark");
    spark->SetFragmentID(kSparkTypeId);
    // The limit equals the burst's size, so the whole burst fits and there is no room for more
    // sparks while it lives.
    spark->SetMaxParticles(kSampleSparkCount);
    spark->SetParticleLife(kSparkLife);
    spark->SetParticleSpeed(2.5f);
    spark->SetParticleSize(0.05f);
    spark->SetBlendMode(PARTICLE_BLEND_ADDITIVE);
    spark->SetTextureAsset(kSampleFlameTexturePath);
    // Once, at the emitter's start: the next burst would be due long after
    // the system has ended.
    burst->SetMinBurstAmount(kSampleSparkCount);
    // With equal least and greatest amounts the burst's size does not vary.
    burst->SetMaxBurstAmount(kSampleSparkCount);
    burst->SetMinBurstInterval(10.0f);
    burst->SetMaxBurstInterval(10.0f);
    spark->AddSpawner(burst);
    variance->SetSpeed(30.0f);
    variance->SetSpread(45.0f);
    spark->AddInitializer(variance);
    gravity->SetForce(Vector(0.0f, -9.81f, 0.0f));
    spark->AddAffector(gravity);
    // Two keys, each closed by a bar, of five numbers: the first number is the point in the life,
    // 0 then 1, the next three go from white (1, 1, 1) to orange (1, 0.6, 0.2), and the last falls
    // from 1 to 0, which is the fade.
    opacity->SetColorString("0,1,1,1,1|1,1,0.6,0.2,0|");
    spark->AddAffector(opacity);
  } else {
    // Reached only when a part is missing, before any module was attached, so deleting them one by
    // one cannot delete something the system also holds. Those that were never made are null and
    // skipped.
    for (Entity* module : {static_cast<Entity*>(burst), static_cast<Entity*>(variance), static_cast<Entity*>(gravity),
                           static_cast<Entity*>(opacity)})
      if (module) DeleteEntity(module);
  }
  // The derived file first: written after its source it would carry the
  // source's file time, which differs from run to run.
  ok = ok && manager->WriteDerived(system, PLATFORM_PC);
  // The source is saved only if the derived file was written. Its result is not part of ok, so the
  // return value speaks for the derived file.
  if (ok) system->SaveInfoFile((std::string("/data") + kSampleSparkParticlePath).c_str());
  // The sole clean-up on the good path: the modules attached above are not deleted separately
  // here.
  DeleteEntity(system);
  return ok;
}

// The crate's texture: light boards with dark seams, of the texture type
// that carries TextureEffects, its effect type DEFAULT; fixed ids, so that
// the files come out the same each time.
const int kCrateTextureSide = 16;
const int64_t kCrateTextureId = 0x5341000000000600ll;

// Only the source bitmap is placed through folder; the derived files go where the asset manager
// puts them, so folder must be the project directory the manager works in.
bool WriteCrateTexture(const std::string& folder) {
  const bool drawn = WriteTestBmp(folder + "/data" + kSampleCrateTexturePath, kCrateTextureSide, kCrateTextureSide,
                                  [](int x, int y, uint8_t rgb[3]) {
                                    // On the 16 x 16 picture, rows 0, 4, 8 and 12 and column 0 are
                                    // dark, which leaves four boards three texels high and fifteen
                                    // wide.
                                    const bool seam = y % 4 == 0 || x == 0;
                                    rgb[0] = seam ? 90 : 190;
                                    rgb[1] = seam ? 60 : 140;
                                    rgb[2] = seam ? 30 : 80;
                                  });
  // The kind is checked before the cast to AssetType, since the name lookup returns a general data
  // type. A bitmap that was not drawn, an unknown name or a failed cast all end in a null texture
  // and one return.
  DataType* marked = drawn ? ResolveDataType("TextureEffects(Texture)") : nullptr;
  Texture* texture = marked && marked->GetKind() == DATATYPE_ASSET
                         ? CastToTexture(static_cast<AssetType*>(marked)->CreateAsset(nullptr))
                         : nullptr;
  if (!texture) return false;
  texture->SetName(kSampleCrateTexturePath);
  texture->SetCompress(false);
  MemoryStreamBuffer unused;
  // The buffer passed in is empty, so the pixels have to come from the bitmap drawn above, found
  // by the texture's name. That is why the name is set first.
  bool ok = texture->LoadSource(unused);
  texture->GetBook()->SetId(kCrateTextureId);
  // The sheet's id is derived from the book's by a fixed offset, so the two differ and both stay
  // the same from run to run.
  texture->GetBook()->GetSheet(0)->SetUniqueID(kCrateTextureId + 0x10);
  const int id = GetPropertyId("m_iSpecificEffectPackage");
  // The property is set through the script value cells: the array is zeroed, the integer is
  // written into it, and the cells are passed on under the property's id. An id of -1 means the
  // property was not found, and then nothing is set or written.
  ValueCell cells[kMaxValueCells] = {};
  CellTraits<int32_t>::Write(cells, kSampleDefaultEffectType);
  ok = ok && id != -1;
  if (ok) texture->SetProperty(id, cells);
  // The ids and the effect type must be set by now, as this call writes the files. The manager is
  // not tested for null here; the click and spark writers, which run earlier, already fail without
  // one.
  ok = ok && AssetManager::GetInstance()->WriteDerived(texture, PLATFORM_PC);
  DeleteEntity(texture);
  return ok;
}

// The dynamic-object controller, the collection with the crate it hands
// over, and the light by the camera.
bool AddDynamicObjectsAndLight(SampleNodeMaker& maker, Node* group) {
  // Each node is made only if the previous one exists, so testing flicker covers the whole chain.
  // The crate starts kSampleCrateDrop above its resting position, and the light sits half a metre
  // over the camera, at (0, 2.5, -8).
  Node* control = maker.Make("DynamicObjectsEffectCtrl(Node)", "dynamic objects", group);
  Node* props = control ? maker.Make("DynamicObjectCollection(Node)", "loose props", group) : nullptr;
  MockupBox* crate = props ? CastToMockupBox(maker.Make("MockupBox", "dynamic crate", props,
                                                         kSampleCratePosition + Vector(0.0f, kSampleCrateDrop, 0.0f)))
                           : nullptr;
  Light* flicker = crate ? static_cast<Light*>(maker.Make("LightFlicker(Light)", "camera flicker", group,
                                                           kSampleCameraPosition + Vector(0.0f, 0.5f, 0.0f)))
                         : nullptr;
  if (!flicker) return false;
  crate->SetWidth(kSampleCrateSize);
  crate->SetHeight(kSampleCrateSize);
  crate->SetDepth(kSampleCrateSize);
  crate->SetTexture(kSampleCrateTexturePath);
  crate->SetPhysicsType(1);
  crate->SetMovementType(2);
  crate->SetNodeCollisionMask(1);
  flicker->SetColor(Vector4(1.0f, 0.85f, 0.6f, 1.0f));
  // The texture sheet is there only if the crate's texture could be found, so this catches a
  // missing asset. The range gets one value as both minimum and maximum, so only the brightness
  // has a span to flicker in.
  return crate->GetTextureSheet() && SetSampleScriptProperty(flicker, "_nBrightnessMin", kSampleFlickerBrightness[0]) &&
         SetSampleScriptProperty(flicker, "_nBrightnessMax", kSampleFlickerBrightness[1]) &&
         SetSampleScriptProperty(flicker, "_nBrighnessRandomizeTime", kSampleFlickerRandomizeTime) &&
         SetSampleScriptProperty(flicker, "_nRangeMin", kSampleFlickerRange) &&
         SetSampleScriptProperty(flicker, "_nRangeMax", kSampleFlickerRange);
}

// A package of the script under root for the collision effect type,
// named after it, with one effect type for its own type.
Node* AddPackage(SampleNodeMaker& maker, Node* root, const char* script, const char* typeScript, const char* name,
                 int32_t type) {
  // The effect type becomes the package's first child, which the tree builder relies on when it
  // fetches it again. Both nodes carry the same type number, and the package is returned only if
  // both were set.
  Node* package = maker.Make(script, name, root);
  Node* effectType = package ? maker.Make(typeScript, name, package) : nullptr;
  return effectType && SetSampleScriptProperty(package, "m_ieffecttypes", type) &&
                 SetSampleScriptProperty(effectType, "m_ieffecttypes", type)
             ? package
             : nullptr;
}

// Both trees of the collision-effect controller: DEFAULT and CHARACTER,
// CHARACTER falling back on DEFAULT; every effect type names the entry.
bool AddPackageTree(SampleNodeMaker& maker, Node* control, const char* rootName, const char* script, const char* typeScript,
                    const char* reference, Node* entry) {
  // The result is root, then DEFAULT and CHARACTER side by side, each holding one effect type of
  // the same name. DEFAULT has to be made first because CHARACTER is given a reference to it.
  Node* root = maker.Make("Node", rootName, control);
  Node* fallback = root ? AddPackage(maker, root, script, typeScript, "DEFAULT", kSampleDefaultEffectType) : nullptr;
  Node* character = fallback ? AddPackage(maker, root, script, typeScript, "CHARACTER", kSampleCharacterEffectType) : nullptr;
  if (!character || !SetSampleScriptProperty(character, "m_eLocalDefault", EntityRef(fallback))) return false;
  return SetSampleScriptProperty(fallback->GetFirstChild(), reference, EntityRef(entry)) &&
         SetSampleScriptProperty(character->GetFirstChild(), reference, EntityRef(entry));
}

}  // namespace

// Stops at the first writer that fails, so the later files are then not written. The crate texture
// must stay after the other two, whose checks for the asset manager it depends on.
bool WriteSampleEffectAssets(const std::string& folder) {
  return WriteClickSound() && WriteSparkParticles() && WriteCrateTexture(folder);
}

// A fixed list in the order the writers make the files; it does not look at the disk. A changed
// asset path or an added writer has to be matched here by hand.
std::vector<std::string> SampleEffectFiles() {
  return {"/derived_pc/sounds/click.sound_h_z", "/derived_pc/particles/spark.particlesystemasset_h_z",
          "/data/particles/spark.particle", "/data/textures/crate.bmp", "/derived_pc/textures/crate.texture_h_z",
          "/derived_pc/textures/crate.texture_s_z"};
}

// Returns the group, or null as soon as a node, a property or a needed asset is missing. Nodes
// already made are not removed here on failure. The ids come from the caller's maker, so the order
// of the Make calls matters for keeping them the same.
Node* AddSampleLevelEffects(SampleNodeMaker& maker, Node* scene) {
  Node* group = scene ? maker.Make("Group", "level effects", scene) : nullptr;
  Node* control = group ? maker.Make("EffectCtrl(Node)", "effect control", group) : nullptr;
  SoundSlot* click = control ? CastToSoundSlot(maker.Make("SoundDef(SoundSlot)", "impact click", group)) : nullptr;
  if (!click) return nullptr;
  click->SetSoundName(kSampleClickSoundPath);
  click->minRange = kSampleClickMinRange;
  click->maxRange = kSampleClickMaxRange;
  ParticleSystemSlot* spark =
      CastToParticleSystemSlot(maker.Make("GFXParticleEffectType(ParticleSystemSlot)", "spark", group));
  // The sound is looked for after its name was set, so a click that was not written stops the
  // build here.
  if (!click->GetSoundAsset() || !SetSampleScriptProperty(click, "_iselectionmethod", kSelectionSelf) || !spark) return nullptr;
  spark->SetAssetFile(kSampleSparkParticlePath);
  Node* collisions = maker.Make("CollisionEffectCtrl(Node)", "collision effects", group);
  // The same tree is built twice with different scripts: the sound packages' effect types refer to
  // the click, the graphics packages' to the spark.
  const bool ok = collisions &&
                  AddPackageTree(maker, collisions, "SoundPackage", "SoundPackageCtrl(Node)", "SoundEffectType(Node)",
                                 "m_eeffectsoundreference", click) &&
                  AddPackageTree(maker, collisions, "GFXPackage", "GFXPackageCtrl(Node)", "GFXEffectType(Node)",
                                 "m_eEffectParticleReference", spark) &&
                  AddDynamicObjectsAndLight(maker, group);
  return ok ? group : nullptr;
}
