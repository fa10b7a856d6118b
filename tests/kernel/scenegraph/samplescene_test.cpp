// The sample data in data/: the scene loads into the scene root, finds its
// game camera, applies its fragment and plays. The data is made by the
// sample data writer (tests/support/sampledata.h); the test checks that the
// writer, run again, writes the same bytes as data/ holds. With
// VELMAR_WRITE_SAMPLE_DATA set to a data folder the test first writes the
// files there (this is how data/ is made). The scene's SampleMovie player
// starts its movie when the scene plays; the run shows it and ends it by
// its stop event; the SampleText slot logs the sample text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/ai/wayfind/skeleton/airegistration.h"
#include "kernel/animation/animationtypes.h"
#include "kernel/assets/ai/aiasset.h"
#include "kernel/scenegraph/effects/cubemapnode.h"
#include "kernel/scenegraph/effects/effectnodes.h"
#include "kernel/scenegraph/effects/gfxeffect.h"
#include "kernel/scenegraph/pivotnode.h"
#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/affectors/proximitynoisespawner.h"
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/affectors/surfacespawners.h"
#include "kernel/animation/animlayer.h"
#include "kernel/animation/animslot.h"
#include "kernel/animation/animpose.h"
#include "kernel/animation/bonenodes.h"
#include "kernel/scenegraph/character/character.h"
#include "kernel/collision/physx/physx_collisionvolumenode.h"
#include "kernel/collision/physx/physx_joint.h"
#include "kernel/collision/physx/physx_physicsworld.h"
#include "kernel/scenegraph/embeddedjointnode.h"
#include "kernel/scenegraph/camera.h"
#include "kernel/scenegraph/collisionnode.h"
#include "kernel/assets/fragment/fragment.h"
#include "kernel/scenegraph/fragmentnode.h"
#include "kernel/scenegraph/light.h"
#include "kernel/scenegraph/loadblock.h"
#include "kernel/scenegraph/movieplayer.h"
#include "kernel/scenegraph/propertysequence.h"
#include "kernel/scenegraph/sceneframe.h"
#include "kernel/scenegraph/input/inputnodes.h"
#include "kernel/assets/sound/soundasset.h"
#include "libs/adapter/mediastream/mediastream.h"
#include "libs/adapter/mediastream/soundstream.h"
#include "kernel/scenegraph/sound/soundnodes.h"
#include "kernel/scenegraph/sound/soundslot.h"
#include "kernel/scenegraph/sound/soundsystemnode.h"
#include "kernel/scenegraph/sound/subtitleslot.h"
#include "libs/adapter/sound/xaudio2/sounddata_xaudio2.h"
#include "kernel/scenegraph/sceneframeservices.h"
#include "game/enemyai/aiworld_qrx.h"
#include "game/gamemodules.h"
#include "game/libraries/scriptresource.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/runtime/script.h"
#include "kernel/script/interface/datatyperegistry.h"
#include "libs/adapter/dx9/gfx.h"
#include "libs/adapter/fontbuffer.h"
#include "libs/adapter/mutabletexturebuffer.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/win32/filesystem.h"
#include "platform/bink/bink.h"
#include "tests/kernel/scenegraph/sceneroot_fixture.h"
#include "libs/toolbox/bmpfile.h"
#include "kernel/assets/textres/textres.h"
#include "kernel/scenegraph/organisingnodes.h"
#include "kernel/scenegraph/periphery/mockupbox.h"
#include "kernel/scenegraph/textbox.h"
#include "tests/support/assetkit.h"
#include "tests/support/sampleclips.h"
#include "tests/support/samplehumanoid.h"
#include "tests/support/samplelevelscene.h"
#include "tests/support/sampletriggers.h"
#include "kernel/animation/animpose.h"
#include "libs/toolbox/posquat.h"
#include "kernel/assets/animation/animation.h"
#include "kernel/assets/book/pivotbook.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/font/font.h"
#include "kernel/assets/model/modelres.h"
#include "kernel/scenegraph/basemodel.h"
#include "kernel/assets/terrain/detailmeshasset/detailmeshasset.h"
#include "kernel/assets/terrain/grassasset/grassasset.h"
#include "kernel/assets/terrain/terrainasset.h"
#include "kernel/scenegraph/terrainnode.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/assets/book/pivotsheet.h"
#include "kernel/assets/particles/particleregistration.h"
#include "kernel/assets/particles/particlesystemasset.h"
#include "kernel/assets/particles/particletype.h"
#include "kernel/assets/particles/particletypeinstance.h"
#include "kernel/scenegraph/particleemitternode/emitternode.h"
#include "tests/support/sampleaiworld.h"
#include "tests/support/sampledata.h"
#include "tests/support/samplemusic.h"
#include "kernel/script/interface/listtype.h"
#include "tests/support/sampleterrain.h"
#include "tests/support/logcapture.h"
#include "tests/support/tempdir.h"
#include "tests/support/testdata.h"

namespace {

const char* const kScenePath = "/scenes/sample.scene";
const char* const kCratePath = "/fragments/crate.fragment";
const char* const kMoviePath = "/movies/sample.mkv";
// What the graphics start-up shows first on the PC.
const char* const kBootScreenPath = "/titledata/PC/bootscreen.bmp";
// Device textures from images need sides that are multiples of 4.
const int kBootScreenWidth = 64, kBootScreenHeight = 36;
const int kSampleMovieModuleIndex = 8;
const int kSampleCourseModuleIndex = 9;
const int kSampleTextModuleIndex = 10;
const int kSampleModelModuleIndex = 11;
const int kSampleDoorModuleIndex = 12;
const int kSampleInputRigModuleIndex = 13;
const int kWayfindCharacterModuleIndex = 14;
const int kSampleAIWorldModuleIndex = 15;
const int kDoorPathObjectModuleIndex = 16;
// The game objects' group and the game modules under it.
const int kSampleCharactersModuleIndex = 17;
const struct {
  int index;
  Script* (*registration)(int moduleIndex);
} kSampleGameModules[] = {{18, &RegisterScriptUpdateCtrlScript},      {19, &RegisterCharacterSpecialDefScript},
                          {20, &RegisterCharacterDefScript},           {21, &RegisterCharacterComboDatabaseScript},
                          {22, &RegisterCharacterComboStringScript},   {23, &RegisterCharacterComboItemScript},
                          {24, &RegisterGameModeSelectorScript},       {25, &RegisterCharacterRootScript},
                          {177, &RegisterCharacterRootLogicScript},
                          // The spawner, its group and its slot.
                          {166, &RegisterCharacterGroupScript},        {174, &RegisterCharacterSpawnerScript},
                          // The input rig's input control, maps and settings.
                          {26, &RegisterInputCtrlScript},              {27, &RegisterInputGamepadMapScript},
                          {28, &RegisterInputKeyboardMapScript},       {29, &RegisterInputMouseMapScript},
                          {30, &RegisterInputButtonMapScript},         {31, &RegisterInputStickMapScript},
                          // The player side: the game mode, the manager and the controller.
                          {32, &RegisterOverrideGameModeScript},       {33, &RegisterPlayerManagerScript},
                          {311, &RegisterPlayerCtrlScript},
                          // The character fragments' behaviour handler, its perception and the brain.
                          {127, &RegisterBehaviorHandlerScript},       {132, &RegisterPerceptionScript},
                          {117, &RegisterCharacterAIBrainScript},
                          // The game state and the platform controls; the level progress.
                          {39, &RegisterGameStateCtrlScript},          {40, &RegisterSettingsStateScript},
                          {34, &RegisterPlatformCtrlScript},           {35, &RegisterSaveDeviceX360CtrlScript},
                          {36, &RegisterSignedInUserChangeX360CtrlScript}, {37, &RegisterPlatformStartupCtrlScript},
                          {38, &RegisterAchievementCtrlScript},        {91, &RegisterLevelProgressStateScript},
                          // The level's physics simulation and level-of-detail control.
                          {234, &RegisterPhysicsSimulationScript},     {163, &RegisterCharacterLodCtrlScript},
                          // The character root fragment's capsule.
                          {171, &RegisterCharacterPhysicsScript},
                          // The model fragment's visual, its definition and head control.
                          {151, &RegisterCharacterVisualScript},       {150, &RegisterCharacterVisualDefScript},
                          {165, &RegisterCharacterHeadCtrlScript},
                          // The AI tuning: the global parameters, the base and leader enemy definitions.
                          {129, &RegisterAiDefScript},                 {130, &RegisterGlobalAiParametersScript},
                          {393, &RegisterEnemyDefScript},
                          // The partner's definition.
                          {335, &RegisterPartnerDefScript},
                          // The AI level's world, enemy groups and faction switch.
                          {232, &RegisterAIWorldScript},               {124, &RegisterGroupManagerScript},
                          {123, &RegisterOnOffEnemiesScript},
                          // The AI level's waypoint path.
                          {134, &RegisterWaypointControllerScript},    {135, &RegisterWaypointScript},
                          // The animation graph: its group, criteria, project states and behaviour.
                          {270, &RegisterAnimationStateGroupScript},   {271, &RegisterAnimationStateScript},
                          {277, &RegisterAnimationCriteriaScript},      {384, &RegisterAnimationStateVGScript},
                          {262, &RegisterBehaviorAnimationScript},     {399, &RegisterBehaviorAnimationVGScript},
                          {276, &RegisterAnimationCtrlScript},         {275, &RegisterAnimationDataScript},
                          {278, &RegisterAnimationClassScript},        {261, &RegisterAnimationBlendScript},
                          {272, &RegisterAnimationSlotScript},         {322, &RegisterAnimationTransitionScript},
                          {274, &RegisterAnimationEventScript},        {388, &RegisterAnimationCtrlVGScript},
                          // The level's master scene control.
                          {293, &RegisterMasterSceneCtrlScript},
                          // The level's combat orchestrator and its tuning.
                          {126, &RegisterCombatOrchestratorScript},   {125, &RegisterCombatOrchestratorParametersScript},
                          // The game-event control.
                          {41, &RegisterGameEventCtrlScript},
                          // The hero's camera controller and its modifiers (the base first).
                          {107, &RegisterCameraCtrlScript},            {105, &RegisterCameraModifierBaseScript},
                          {394, &RegisterCameraModifierHealthEffectScript}, {395, &RegisterCameraModifierRecoilScript},
                          {396, &RegisterCameraModifierSinusShakeScript},
                          // The hero's character camera (the camera base first) and its companions.
                          {104, &RegisterCameraBaseScript},            {365, &RegisterCharacterCameraScript},
                          {113, &RegisterCharacterCameraAIScript},     {120, &RegisterCharacterCameraStateManagerScript},
                          {106, &RegisterCameraDataCollectorScript},   {121, &RegisterCharacterCameraDefScript},
                          {109, &RegisterCameraCharacterCombatManipulatorScript},
                          {122, &RegisterCharacterCameraDBItemScript},
                          {108, &RegisterCameraCharacterTransitionScript},
                          // The ragdoll set-up tool the writer presses on the character models, and the
                          // math library it reads its angle factor from.
                          {180, &RegisterCharacterRagdollSetupScript}, {4, &RegisterMathLibScript},
                          // The triggers (each base before the modules on it).
                          {251, &RegisterTriggerConditionBaseScript},  {259, &RegisterTriggerActionBaseScript},
                          {252, &RegisterTriggerConditionTrueScript},  {254, &RegisterTriggerCounterScriptScript},
                          {230, &RegisterTriggerThresholdScript},      {260, &RegisterTriggerConditionGameEventScript},
                          {222, &RegisterTriggerCharacterScript},      {367, &RegisterTriggerConditionCollisionScript},
                          {360, &RegisterTriggerActionGeneralScript},  {362, &RegisterTriggerActionGameEventScript},
                          {363, &RegisterTriggerActionDelayScript},    {359, &RegisterTriggerActionParticleScript},
                          {369, &RegisterTriggerActionCheckpointScript},
                          // The lever: its use fragment and use trigger.
                          {223, &RegisterTriggerUseFragmentScript},    {331, &RegisterTriggerUseScript},
                          // The cinematic shot: its camera action and the two cameras
                          // the game objects hand the camera control.
                          {376, &RegisterTriggerActionCameraScript},   {397, &RegisterCameraCinematicScript},
                          {400, &RegisterCameraCinematicToCharacterScript},
                          // The level audio: the sound controller, its groups and the
                          // definitions; the triggers' sound action.
                          {208, &RegisterSoundCtrlScript},             {201, &RegisterSoundGrpScript},
                          {209, &RegisterSoundDefScript},              {368, &RegisterTriggerActionSoundScript},
                          // The speech controller, the bikers' speech and their character sound definition.
                          {203, &RegisterSpeakCtrlScript},             {319, &RegisterCharacterSpeakDefinitionUpdateScript},
                          {204, &RegisterSpeakDefinitionScript},       {216, &RegisterSpeakVoiceDefinitionScript},
                          {175, &RegisterCharacterSoundDefScript},
                          // The music: its player, set-up, stream slot, track states and their track controls.
                          {304, &RegisterMusicPlayerScript},           {310, &RegisterMusicSetupScript},
                          {307, &RegisterMusicStreamSlotScript},       {206, &RegisterMusicTriggerScript},
                          {305, &RegisterMusicTrackCtrlScript},
                          // The fight's intensity: its controller, container and definition.
                          {299, &RegisterMusicIntensityCtrlScript},    {302, &RegisterMusicIntensityContainerScript},
                          {298, &RegisterMusicIntensityDefinitionScript},
                          // The animation visualisation: its controller, its boxes and their clickable parts.
                          {323, &RegisterAnimationVisualisationCtrlScript}, {317, &RegisterAnimationVisualizationItemScript},
                          {313, &RegisterAnimationVisualisationMouseInputScript},
                          // The developer tools: the character debug switches, the AI debug box,
                          // the build selector, the temporary folder and the camera gun.
                          {52, &RegisterCharacterDebugScript},         {157, &RegisterAIDebugScript},
                          {280, &RegisterBuildSelectorScript},         {212, &RegisterTempFolderScript},
                          {54, &RegisterDebugCameraToolScript},
                          // The combat special cut: the event node of the hero's move and the cut camera.
                          {380, &RegisterAnimationEventVGScript},      {391, &RegisterCameraCombatSpecialCutsScript},
                          // The scene's scopes and its settings.
                          {290, &RegisterSceneScopeScript},            {289, &RegisterSceneSettingsScript},
                          // The lock: the lock-pick controller and its shaker.
                          {257, &RegisterLockpickCtrlScript},          {258, &RegisterLockPickShakerScript},
                          // The camera tour: the cut-scene camera control and its screen fade.
                          {119, &RegisterCutsceneCameraCtrlScript},    {266, &RegisterScreenFadeCtrlScript},
                          // The session tools: the session logger, the animation log, the localisation tool.
                          {263, &RegisterSessionLogCtrlScript},        {112, &RegisterAnimationLogScript},
                          {97, &RegisterLocalizationToolScript},
                          {137, &RegisterUnderbossPlatformMotionScript}, {138, &RegisterUnderBossPlatformCarrierScript},
                          {139, &RegisterUnderbossPlatformScript},
                          // Phase 4's ragdoll admin.
                          {140, &RegisterUnderbossMinionsRagdollAdminScript},
                          // The underboss: its AI definition and its HUD's bar; the
                          // climb's teleport action.
                          {358, &RegisterUnderbossDefScript},         {282, &RegisterSpriteBarScript},
                          {375, &RegisterTriggerActionCharacterScript},
                          // The main menu: its scene control, the windows and their buttons (the base
                          // first), the menu control, the menu sounds' set-up, the buttons' pulse, the
                          // backdrop and the logo.
                          {294, &RegisterMainMenuSceneCtrlScript},    {78, &RegisterMenuWindowScript},
                          {67, &RegisterMenuWidgetBaseScript},        {330, &RegisterMenuWidgetButtonScript},
                          {71, &RegisterMenuCtrlScript},              {66, &RegisterMenuSoundInitScript},
                          {70, &RegisterMenuButtonPulsateScript},     {69, &RegisterMenuBackgroundScript},
                          {83, &RegisterMenu3DSpriteScript},
                          // The main window's mouse labels and its selector.
                          {63, &RegisterMenuMouseInputScript},        {337, &RegisterMenuWidgetSelectorScript},
                          // The settings menu of both scopes (its selectors registered above), its
                          // button-map lines, and the first level's audio previews.
                          {65, &RegisterMenuSettingsCtrlScript},
                          {332, &RegisterMenuWidgetButtonMapScript},  {207, &RegisterSoundAudioSettingsRefScript},
                          // The first level's player HUD (its bars, its tutorial notice) and the save notice.
                          {301, &RegisterPlayerHUDScript},            {198, &RegisterHudBarScript},
                          {292, &RegisterPlayerTutotialHUDScript},    {295, &RegisterSaveHUDScript},
                          // The first level's viewports and culling (the viewport light at an index
                          // this test leaves free: its level effects' flickering light takes 43).
                          {267, &RegisterViewportRenderHandlerScript}, {268, &RegisterViewportNodeManagerScript},
                          {59, &RegisterLightViewportSelectorScript},  {143, &RegisterCullingCtrlScript},
                          {144, &RegisterCullingBoxScript},            {152, &RegisterCullingGroupScript},
                          {160, &RegisterCullingVisibilityGroupScript},
                          // The first level's scene control, its in-game menus (window and buttons, the
                          // widget base first), the subtitle box and the start cutscene.
                          {296, &RegisterLevelSceneCtrlScript},       {72, &RegisterMenuIngameCtrlScript},
                          {284, &RegisterSubtitleHUDScript},
                          {159, &RegisterMoviePlayerCtrlScript},
                          // The main menu's co-op set-up (the hero selectors, registered above, the
                          // swap and show sequences), its ability menu and its warning window.
                          {285, &RegisterPlaySequenceScript},
                          {131, &RegisterMenuAbilityCtrlScript},      {80, &RegisterWarningWindowCtrlScript},
                          // The player HUD's combo build-up row, its buttons and text shakers.
                          {75, &RegisterComboBuildupHudScript},       {76, &RegisterComboButtonHudScript},
                          {77, &RegisterComboTextShakerScript},
                          // The master scope's badge turn, wobbler text and name plate sizer.
                          {217, &RegisterSpriteUVRotateScript},       {79, &RegisterSpriteWobblerScript},
                          {244, &RegisterTextBoxContentSizerScript}};
// The level effects' modules, registered once the particle slot's type is
// there: the effect controller and the collision-effect controller with its
// sound and GFX packages, and the loose props' modules.
const struct {
  int index;
  Script* (*registration)(int moduleIndex);
} kSampleEffectModules[] = {{60, &RegisterEffectCtrlScript},       {53, &RegisterCollisionEffectCtrlScript},
                            {46, &RegisterSoundPackageCtrlScript}, {47, &RegisterSoundEffectTypeScript},
                            {49, &RegisterGFXPackageCtrlScript},   {50, &RegisterGFXEffectTypeScript},
                            {48, &RegisterGFXParticleEffectTypeScript},
                            // The dynamic-object controller, its collection and the crate texture's
                            // marker; the flickering light (the last two at indices this test leaves
                            // free: its game objects' modules take 18-41).
                            {61, &RegisterDynamicObjectsEffectCtrlScript}, {62, &RegisterDynamicObjectCollectionScript},
                            {42, &RegisterTextureEffectsScript},       {43, &RegisterLightFlickerScript},
                            // The lightning storm's library, its effects' interface and base, the
                            // storm and its six effect types; the highlight definition and
                            // controller; the rotator's base and its model variant (the library,
                            // the interface and the rotator's base at free indices).
                            {44, &RegisterFXLightningEffectsLibScript}, {51, &RegisterFXLightningEffectsInterfaceScript},
                            {370, &RegisterFXLightningEffectsBaseScript}, {55, &RegisterFXLightingScript},
                            {401, &RegisterFXLightningShowMockupBoxScript}, {402, &RegisterFXLightningBlendToGFXScript},
                            {403, &RegisterFXLightningShowSpriteScript}, {404, &RegisterFXLightningShowLightScript},
                            {405, &RegisterFXLightningPlaySoundScript}, {406, &RegisterFXLightningLightUpSkyScript},
                            {56, &RegisterFxHighlightDefScript},       {57, &RegisterFxHighlightCtrlScript},
                            {45, &RegisterFxRotateBaseScript},         {378, &RegisterFxRotateModelScript},
                            // The blend volume's two post-processing controllers and the volume
                            // (at a free index: the game objects' modules take 18-41).
                            {58, &RegisterFXGfxEffectCtrlScript},      {407, &RegisterGfxBlenderScript}};
// The weapons among the game objects: the fire volume, the inflator and the
// lying weapon.
const struct {
  int index;
  Script* (*registration)(int moduleIndex);
} kSampleWeaponModules[] = {{68, &RegisterFireVolumeGeneralScript}, {87, &RegisterInflatorScript},
                            {231, &RegisterWeaponBaseScript}};

uint64_t g_sampleMovieClockUs = 0;
uint64_t SampleMovieClock() { return g_sampleMovieClockUs; }

std::string RepositoryData() { return TestDataPath() + "/../../data"; }

std::string ReadSampleFile(const std::string& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return "<missing " + path + ">";
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, got);
  std::fclose(file);
  return bytes;
}

// The scene root's frame times as the engine's scene frame hands them to
// the nodes that play over time (the door sequence).
class SampleClockFrame : public SceneFrame {
public:
  float GetCurrentTime() const override { return GetFrameClock().currentTime; }
  float GetCurrentDelta() const override { return GetFrameClock().currentDelta; }
  void CollectRenderCameras(vec<PivotNode*>&) override {}
};

class SampleSceneTest : public SceneRootFixture {
protected:
  // The scene (its nodes and the load block whose fragment node holds the
  // scene's fragment) and the assets they loaded go before the device that
  // holds the assets' buffers.
  void ReleaseSceneAndDevice(Gfx* gfx) {
    FontBuffer::ReleaseDefault();
    DeleteEntity(m_scene);
    m_scene = nullptr;
    m_assetKit->Manager().DeleteAllAssets();
    ReleaseGradientPool();
    MockupBox::DestroyMeshPool();
    delete gfx;
  }

  // The sample scene also holds the animation nodes, registered after the
  // scene-graph types as at engine start-up, and the asset system.
  void SetUp() override {
    SceneRootFixture::SetUp();
    RegisterAnimationTypes();
    ASSERT_NE(RegisterCharacterType(), nullptr);
    ASSERT_NE(RegisterSampleMovieScript(kSampleMovieModuleIndex), nullptr);
    RegisterCollisionVolumeNodeTypes();
    ASSERT_NE(RegisterMockupBoxType(), nullptr);
    Physics::RegisterPhysicsWorldType();
    // The gate hinge's joint.
    Physics::RegisterJointTypes();
    ASSERT_NE(RegisterSampleCourseScript(kSampleCourseModuleIndex), nullptr);
    ASSERT_NE(RegisterSampleTextScript(kSampleTextModuleIndex), nullptr);
    ASSERT_NE(RegisterSampleModelScript(kSampleModelModuleIndex), nullptr);
    ASSERT_NE(RegisterSampleDoorScript(kSampleDoorModuleIndex), nullptr);
    RegisterInputNodeTypes();
    ASSERT_NE(RegisterSampleInputRigScript(kSampleInputRigModuleIndex), nullptr);
    // The AI level: its node types over the mock-up box, its characters'
    // and its group's scripts.
    RegisterAINodeTypes();
    ASSERT_NE(RegisterWayfindCharacterScript(kWayfindCharacterModuleIndex), nullptr);
    ASSERT_NE(RegisterSampleAIWorldScript(kSampleAIWorldModuleIndex), nullptr);
    ASSERT_NE(RegisterDoorPathObjectScript(kDoorPathObjectModuleIndex), nullptr);
    // The level audio's scripts run on the sound nodes.
    RegisterSoundSystemNodeType();
    RegisterSoundNodeTypes();
    // The game objects: the combo strings' items are ComboItemStructs.
    CreateScriptStructTypes();
    ASSERT_NE(RegisterSampleCharactersScript(kSampleCharactersModuleIndex), nullptr);
    for (const auto& module : kSampleGameModules) ASSERT_NE(module.registration(module.index), nullptr) << module.index;
    m_assetKit.reset(new AssetKit());
    ASSERT_NE(PivotBook::Register(), nullptr);
    ASSERT_NE(Texture::Register(), nullptr);
    ASSERT_NE(Font::Register(), nullptr);
    ASSERT_NE(Animation::Register(), nullptr);
    ASSERT_NE(ModelRes::Register(), nullptr);
    ASSERT_NE(TerrainAsset::Register(), nullptr);
    ASSERT_NE(GrassAsset::Register(), nullptr);
    ASSERT_NE(DetailMeshAsset::Register(), nullptr);
    ASSERT_NE(SoundAsset::Register(), nullptr);
    ASSERT_NE(MediaStreamAsset::Register(), nullptr);
    ASSERT_NE(AIAsset::Register(), nullptr);
    m_streams.reset(new MediaStreamManager());
    RegisterMediaStreamTypes();
    RegisterSubtitleSlotType();
    RegisterParticleTypes();
    RegisterEffectNodeTypes();
    for (const auto& module : kSampleEffectModules) ASSERT_NE(module.registration(module.index), nullptr) << module.index;
    for (const auto& module : kSampleWeaponModules) ASSERT_NE(module.registration(module.index), nullptr) << module.index;
  }
  void TearDown() override {
    // The scene's nodes go before the asset system and their types, which
    // go before the scene-graph types they derive from.
    DeleteEntity(m_scene);
    m_scene = nullptr;
    // The kinds' types go before the asset type they derive from.
    m_assetKit->Manager().DeleteAllAssets();
    // The script types go before the node types they derive from (the
    // characters' from the brain node's, the physics simulation's from the
    // physics world's, the level audio's from the sound nodes', the level
    // effects' particle type from the particle slot's).
    ShutdownScripts();
    UnregisterEffectNodeTypes();
    UnregisterParticleTypes();
    UnregisterSubtitleSlotType();
    AIAsset::Unregister();
    MediaStreamAsset::Unregister();
    SoundAsset::Unregister();
    DetailMeshAsset::Unregister();
    GrassAsset::Unregister();
    TerrainAsset::Unregister();
    ModelRes::Unregister();
    Animation::Unregister();
    Font::Unregister();
    Texture::Unregister();
    TextureSheet::Unregister();
    PivotBook::Unregister();
    PivotSheet::Unregister();
    Sheet::Unregister();
    m_assetKit.reset();
    m_streams.reset();
    Physics::UnregisterJointTypes();
    UnregisterSoundNodeTypes();
    UnregisterSoundSystemNodeType();
    Physics::UnregisterPhysicsWorldType();
    UnregisterAINodeTypes();
    UnregisterMockupBoxType();
    UnregisterCollisionVolumeNodeTypes();
    UnregisterCharacterType();
    UnregisterAnimationTypes();
    UnregisterInputNodeTypes();
    SceneRootFixture::TearDown();
  }

  std::unique_ptr<AssetKit> m_assetKit;
  std::unique_ptr<MediaStreamManager> m_streams;
};

// A written file as the comparison takes it: a texture's, a media stream's,
// a particle system's and a path-data derived file carry their sources'
// stamp in their second word, and that takes the files' times, which no
// writer can fix: it is left out.
std::string ComparableSampleFile(const std::string& root, const std::string& path) {
  std::string bytes = ReadSampleFile(root + path);
  auto endsWith = [&](const char* tail) {
    const size_t n = std::strlen(tail);
    return path.size() > n && path.compare(path.size() - n, n, tail) == 0;
  };
  const bool stamped = ((path.find("/derived_pc/textures/") == 0 || path.find("/derived_pc/Textures/") == 0 ||
                         path.find("/derived_pc/particles/") == 0 ||
                         path.find("/derived_pc/levels/") == 0) &&
                        endsWith("_h_z")) ||
                       endsWith(".mediastream_h");
  if (stamped && bytes.size() >= 8) bytes.replace(4, 4, 4, '\0');
  return bytes;
}

// Every file of the list filled with other bytes, its folders made.
void FillSampleFolderWithStaleFiles(const std::string& root, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
      mkdir((root + path.substr(0, slash)).c_str(), 0755);
    if (FILE* file = std::fopen((root + path).c_str(), "wb")) {
      const std::string stale = "stale bytes of " + path;
      std::fwrite(stale.data(), 1, stale.size(), file);
      std::fclose(file);
    }
  }
}

// The writer writes what data/ holds, into a fresh folder and into one
// whose files are all there with other bytes: what it writes does not
// depend on what the folder held.
TEST_F(SampleSceneTest, TheWriterWritesWhatDataHolds) {
  if (const char* target = std::getenv("VELMAR_WRITE_SAMPLE_DATA")) {
    ASSERT_FALSE(WriteSampleData(target, m_scene).empty());
  }
  ScopedTempDir dir, stale;
  const std::vector<std::string> written = WriteSampleData(dir.Path(), m_scene);
  ASSERT_EQ(218u, written.size());
  FillSampleFolderWithStaleFiles(stale.Path(), written);
  ASSERT_EQ(written, WriteSampleData(stale.Path(), m_scene));
  for (const std::string& path : written) {
    const std::string made = ComparableSampleFile(dir.Path(), path);
    const std::string kept = ComparableSampleFile(RepositoryData(), path);
    EXPECT_GT(made.size(), 20u) << path;
    EXPECT_TRUE(made == kept) << path << " differs from the one in data/";
    EXPECT_TRUE(ComparableSampleFile(stale.Path(), path) == made) << path << " differs when written over other bytes";
  }
  ResetFileSystem();
}

TEST_F(SampleSceneTest, LoadsAndPlays) {
  InitDirectoryRoots(RepositoryData().c_str(), nullptr, nullptr, nullptr);
  // The device first, as at engine start-up: the model resources' mesh
  // buffers are made on it when the scene loads them.
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  ASSERT_TRUE(m_scene->LoadSceneFile(kScenePath));
  EXPECT_TRUE(m_scene->GetIsLoaded());
  Camera* camera = CastToCamera(m_scene->FindByName("gamecamera"));
  ASSERT_NE(camera, nullptr);
  // The look fogs and tints; the cube map beside the pillar holds its cube.
  GFXEffect* look = CastToGFXEffect(m_scene->FindByName("look"));
  ASSERT_NE(look, nullptr);
  EXPECT_TRUE(look->Values().fog);
  EXPECT_EQ(40.0f, look->Values().fogBegin);
  EXPECT_EQ(200.0f, look->Values().fogEnd);
  EXPECT_EQ(Vector4(kSampleTintColour[0], kSampleTintColour[1], kSampleTintColour[2], 1.0f), look->Values().tintColor);
  EXPECT_EQ(kSampleTintPower, look->Values().tintPower);
  CubeMapNode* cubeMap = CastToCubeMapNode(m_scene->FindByName("pillar cube map"));
  ASSERT_NE(cubeMap, nullptr);
  EXPECT_STREQ(kSampleCubeTexturePath, cubeMap->GetTexture());
  EXPECT_EQ(cubeMap->GetTextureAsset(), CubeMapNode::FindNearest(Vector(-4, 1, 2)));
  // The sparks: an emitter node over the particle system of the fountain
  // (which bounces off the floor node's plane), the sparks it raises, the
  // bouncer, the dust off the ground and the motes field.
  EmitterNode* sparks = CastToEmitterNode(m_scene->FindByName("sparks"));
  ASSERT_NE(sparks, nullptr);
  EXPECT_STREQ(sparks->GetAssetFile(), kSampleParticlePath);
  const auto& types = sparks->GetInstance()->GetTypeInstances();
  ASSERT_EQ(types.Count(), 5);
  const char* const names[5] = {"fountain", "sparks", "bouncer", "dust", "motes"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(types[i]->GetType()->GetName(), names[i]);
  EXPECT_EQ(types[0]->GetCapacity(), 64);
  EXPECT_STREQ(types[0]->GetType()->GetTextureAsset(), kSampleFlameTexturePath);
  EXPECT_EQ(types[0]->GetType()->GetSpawners().Count(), 1);
  EXPECT_EQ(types[0]->GetType()->GetInitializers().Count(), 1);
  ASSERT_EQ(types[0]->GetType()->GetAffectors().Count(), 3);
  const auto* plane = static_cast<const PlaneCollisionAffector*>(types[0]->GetType()->GetAffectors()[2]);
  EXPECT_EQ(plane->GetType(), PlaneCollisionAffector::s_type);
  EXPECT_NE(CastToPivotNode(m_scene->FindByName(plane->GetNodeRef())), nullptr);
  ASSERT_EQ(types[1]->GetType()->GetSpawners().Count(), 1);
  EXPECT_EQ(types[1]->GetType()->GetSpawners()[0]->GetType(), EventSpawner::s_type);
  EXPECT_EQ(static_cast<EventSpawner*>(types[1]->GetType()->GetSpawners()[0])->GetParticleTypeIndex(), 0);
  // The sparks spawn through the whole cycle, so the hits never pile up
  // beyond the spawner's sources.
  EXPECT_EQ(types[1]->GetType()->GetStartTime(), 0.0f);
  EXPECT_GE(types[1]->GetType()->GetEndTime(), types[1]->GetType()->GetOwnerAsset()->GetDuration());
  EXPECT_EQ(types[1]->GetType()->GetRenderStyle(), PARTICLE_RENDER_BILLBOARD);
  ASSERT_EQ(types[2]->GetType()->GetAffectors().Count(), 2);
  EXPECT_EQ(types[2]->GetType()->GetAffectors()[0]->GetType(), GeometryCollisionAffector::s_type);
  ASSERT_EQ(types[3]->GetType()->GetSpawners().Count(), 1);
  EXPECT_EQ(types[3]->GetType()->GetSpawners()[0]->GetType(), TerrainSurfaceSpawner::s_type);
  ASSERT_EQ(types[4]->GetType()->GetAffectors().Count(), 1);
  EXPECT_EQ(types[4]->GetType()->GetAffectors()[0]->GetType(), ProximityNoiseSpawner::s_type);
  EXPECT_FLOAT_EQ(camera->GetFOVVertical(), 60.0f);
  EXPECT_NE(m_scene->FindByType(FindEntityTypeByName("Light")), nullptr);
  FragmentNode* crate = CastToFragmentNodeClass(m_scene->FindByName("crate"));
  ASSERT_NE(crate, nullptr);
  EXPECT_STREQ(crate->GetFragmentName(), kCratePath);
  ASSERT_NE(crate->FindByName("board2"), nullptr);
  const Vector board = CastToPivotNode(crate->FindByName("board2"))->GetWorldPos();
  EXPECT_FLOAT_EQ(board.x, 1.0f);
  EXPECT_FLOAT_EQ(board.y, 1.0f);
  AnimSlot* slot = CastToAnimSlot(m_scene->FindByName("walk"));
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(CastToAnimLayer(m_scene->FindByName("upper body")), nullptr);
  AnimBlendSource* source = CastToAnimBlendSource(m_scene->FindByName("walk source"));
  ASSERT_NE(source, nullptr);
  EXPECT_STREQ(source->GetAnimSlotName(), "walk");
  EXPECT_NE(CastToBoneAttacher(m_scene->FindByName("hand")), nullptr);
  // The walker character shows the caped walker and carries the walk layer
  // and the hand on its head.
  Character* character = CastToCharacterNode(m_scene->FindByName("walker character"));
  ASSERT_NE(character, nullptr);
  EXPECT_STREQ(character->GetModelName(0), kSampleCapedModelPath);
  EXPECT_EQ(m_scene->FindByName("upper body")->GetParent(), character);
  EXPECT_EQ(CastToBoneAttacher(m_scene->FindByName("hand"))->GetCharacter(), character);
  EXPECT_EQ(CastToBoneAttacher(m_scene->FindByName("hand"))->GetAttachedBone(), 3);
  PropertySequenceNode* door = CastToPropertySequenceNode(m_scene->FindByName("door sequence"));
  ASSERT_NE(door, nullptr);
  EXPECT_STREQ(door->GetType()->GetName().CStr(), "SampleDoor(PropertySequenceNode)");
  EXPECT_STREQ(door->GetSequenceName(), kSampleSequencePath);
  PivotNode* statue = CastToPivotNode(m_scene->FindByName("statue"));
  ASSERT_NE(statue, nullptr);
  EXPECT_EQ(statue->GetWorldPos(), kSampleStatueStart);
  CollisionBoxNode* box = static_cast<CollisionBoxNode*>(m_scene->FindByName("falling box"));
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetType(), CollisionBoxNode::s_type);
  EXPECT_EQ(box->GetMovementType(), 2);
  EXPECT_EQ(box->GetWidth(), 1.0f);
  EXPECT_FLOAT_EQ(box->GetWorldPos().y, 5.5f);
  CollisionBoxNode* floor = static_cast<CollisionBoxNode*>(m_scene->FindByName("floor"));
  ASSERT_NE(floor, nullptr);
  EXPECT_EQ(floor->GetMovementType(), 0);
  EXPECT_EQ(floor->GetDepth(), 20.0f);
  EXPECT_EQ(floor->GetNodeCollisionMask() & box->GetNodeCollisionMask(), 1);
  // The floor took the collision volumes' "metal" sheet, the box their first.
  ASSERT_NE(floor->GetPivotSheet(), nullptr);
  EXPECT_STREQ(floor->GetPivotSheet()->GetName(), "metal");
  EXPECT_FLOAT_EQ(CastToPivotSheet(floor->GetPivotSheet())->GetFriction(), 0.5f);
  ASSERT_NE(box->GetPivotSheet(), nullptr);
  EXPECT_STREQ(box->GetPivotSheet()->GetName(), "default");
  EXPECT_NE(m_scene->FindByType(FindEntityTypeByName("PhysicsWorld")), nullptr);
  Node* course = m_scene->FindByName("course");
  ASSERT_NE(course, nullptr);
  EXPECT_STREQ(course->GetType()->GetName().CStr(), "SampleCourse(Group)");
  struct Placed {
    const char* name;
    int physicsType;
    Vector position;
  };
  const Placed placed[] = {{"gate", 2, Vector(0, 3, 0)}, {"walker", 4, Vector(6, 1.5f, 0)}, {"wall", 1, Vector(6, 1.5f, 4)}};
  for (const Placed& p : placed) {
    CollisionNode* node = CastToCollisionNode(course->FindByName(p.name));
    ASSERT_NE(node, nullptr) << p.name;
    EXPECT_EQ(node->GetPhysicsType(), p.physicsType) << p.name;
    EXPECT_EQ(node->GetNodeCollisionMask(), 1) << p.name;
    EXPECT_FLOAT_EQ(node->GetWorldPos().y, p.position.y) << p.name;
    EXPECT_FLOAT_EQ(node->GetWorldPos().z, p.position.z) << p.name;
  }
  // The wall, the floor's side walls and the AI level's wall either side of
  // its door are mock-up boxes tiled by the metre with the wall texture's
  // first sheet, each in a slot of its own, on the walls' pivot sheet, which
  // carries the bit of the AI world's sight and ray tests: the AI sees them.
  const float aiWallWidth = kSampleAIDoorMinX - kSampleAIFloorMinX;
  const struct {
    Node* parent;
    const char* name;
    Vector size;
  } walls[] = {{course, "wall", Vector(3, 3, 0.5f)},
               {m_scene, "floor wall left", Vector(0.5f, 1, 20)},
               {m_scene, "floor wall right", Vector(0.5f, 1, 20)},
               {m_scene, "ai wall left", Vector(aiWallWidth, kSampleAIWallHeight, kSampleAIWallThickness)},
               {m_scene, "ai wall right", Vector(kSampleAIFloorMaxX - kSampleAIDoorMaxX, kSampleAIWallHeight,
                                                 kSampleAIWallThickness)}};
  std::vector<int> slots;
  for (const auto& w : walls) {
    MockupBox* wall = CastToMockupBox(w.parent->FindByName(w.name));
    ASSERT_NE(wall, nullptr) << w.name;
    EXPECT_EQ(wall->GetBoxSize(), w.size) << w.name;
    EXPECT_TRUE(wall->GetMetricTextureMode()) << w.name;
    EXPECT_STREQ(wall->GetTexture(), kSampleWallTexturePath) << w.name;
    ASSERT_NE(wall->GetRenderInstances(), nullptr) << w.name;
    EXPECT_EQ(wall->GetRenderInstances()->GetInstance(0)->sheet, wall->GetTextureSheet()) << w.name;
    EXPECT_STREQ(wall->GetPivotBookName(), "/pivotbooks/mockupbox.pb") << w.name;
    EXPECT_NE(wall->GetPivotSheet(), nullptr) << w.name;
    EXPECT_NE(wall->GetPivotSheetMask() & static_cast<uint32_t>(aiworld::kCollisionMask), 0u) << w.name;
    EXPECT_EQ(std::count(slots.begin(), slots.end(), wall->GetMeshSlot()), 0) << w.name;
    EXPECT_GE(wall->GetMeshSlot(), 0) << w.name;
    slots.push_back(wall->GetMeshSlot());
  }
  EXPECT_FLOAT_EQ(static_cast<CollisionCapsuleNode*>(course->FindByName("walker"))->GetWidth(), 0.6f);
  EXPECT_FLOAT_EQ(static_cast<CollisionCapsuleNode*>(course->FindByName("walker"))->GetHeight(), 1.8f);
  EXPECT_FLOAT_EQ(static_cast<CollisionBoxNode*>(course->FindByName("gate"))->GetHeight(), 1.0f);
  // The ground: its terrain with both layers and the overlay patch, flat at
  // its height under the camera and the crate.
  TerrainNode* ground = CastToTerrainNode(m_scene->FindByName("ground"));
  ASSERT_NE(ground, nullptr);
  ASSERT_NE(ground->GetTerrainAsset(), nullptr);
  ASSERT_TRUE(ground->IsAssetLoaded());
  const TerrainAsset* terrain = ground->GetTerrainAsset();
  ASSERT_EQ(terrain->GetLayerCount(), 2);
  EXPECT_NE(terrain->GetLayerSheet(0), nullptr);
  EXPECT_NE(terrain->GetLayerSheet(1), nullptr);
  EXPECT_NE(terrain->GetOverlaySheet(0), nullptr);
  EXPECT_EQ(terrain->GetOverlayPatchCount(), 1);
  EXPECT_EQ(terrain->GetPresentUserSectorCount(), 4);
  for (const Vector& at : {camera->GetWorldPos(), Vector(1, 0, 1)})
    EXPECT_NEAR(ground->GetSurfaceHeight(at), kSampleGroundHeight, 1e-4f) << at.x << "," << at.z;
  CollisionNode* post = CastToCollisionNode(m_scene->FindByName("gate post right"));
  ASSERT_NE(post, nullptr);
  EXPECT_FLOAT_EQ(post->GetWorldPos().z, 4.0f);
  CollisionNode* leftPost = CastToCollisionNode(m_scene->FindByName("gate post left"));
  ASSERT_NE(leftPost, nullptr);
  EXPECT_EQ(leftPost->GetMovementType(), 0);
  EXPECT_EQ(post->GetMovementType(), 2);
  // The hinge joins the right post to the left one.
  EmbeddedJointNode* hinge = CastToEmbeddedJointNode(m_scene->FindByName("gate hinge"));
  ASSERT_NE(hinge, nullptr);
  EXPECT_EQ(hinge->GetChildNode(), post);
  EXPECT_EQ(hinge->GetParentNode(), leftPost);
  Physics::D6Joint* hingeJoint = Physics::CastToD6Joint(hinge->GetJoint());
  ASSERT_NE(hingeJoint, nullptr);
  EXPECT_EQ(hingeJoint->GetMainJointType(), Physics::JOINT_HINGE);
  Node* grass = m_scene->FindByName("grass trail");
  ASSERT_NE(grass, nullptr);
  EXPECT_EQ(grass->GetType(), FindEntityTypeByName("GrassCollisionNode"));
  MoviePlayer* movie = static_cast<MoviePlayer*>(m_scene->FindByName("intro movie"));
  ASSERT_NE(movie, nullptr);
  EXPECT_STREQ(movie->GetType()->GetName().CStr(), "SampleMovie(MoviePlayer)");
  EXPECT_STREQ(movie->GetMovie(), kMoviePath);
  EXPECT_STREQ(movie->GetStopEvent(), "SampleMovieEnded");
  EXPECT_NE(movie->GetStopEventId(), -1);
  // The text slot holds the sample text, loaded from its derived file; the
  // text box shows the slot.
  TextSlot* textSlot = static_cast<TextSlot*>(m_scene->FindByName("sample text"));
  ASSERT_NE(textSlot, nullptr);
  EXPECT_STREQ(textSlot->GetType()->GetName().CStr(), "SampleText(TextSlot)");
  EXPECT_STREQ(textSlot->GetTextRes(), kSampleTextPath);
  EXPECT_EQ(textSlot->GetNumOfTextPieces(), 2);
  EXPECT_STREQ(textSlot->GetCurrentTextStringIdentifierASCII(), kSampleTextKeys[0]);
  EXPECT_STREQ(textSlot->GetCurrentTextContentASCII(), kSampleTexts[0]);
  TextBox* shown = static_cast<TextBox*>(m_scene->FindByName("sample text box"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetTextSlot(), textSlot);
  vec<uint16_t> text(128, 0);
  ASSERT_TRUE(shown->GetSlotText(&text));
  std::string narrow;
  for (int i = 0; text[i]; ++i) narrow += static_cast<char>(text[i]);
  EXPECT_EQ(narrow, kSampleTexts[0]);
  // The course's gate sound: a 3D half second with its two cue points; the
  // movie's subtitle slot times its two lines.
  SoundSlot* gateSound = CastToSoundSlot(course->FindByName("gate sound"));
  ASSERT_NE(gateSound, nullptr);
  EXPECT_NE(CastToNodeClass(course->FindByName("effects")), nullptr);
  EXPECT_NE(m_scene->FindByType(SoundSystemNode::s_type), nullptr);
  const SoundData_XAudio2* gateData = gateSound->GetSoundData();
  ASSERT_NE(gateData, nullptr);
  EXPECT_TRUE(gateData->Is3D());
  EXPECT_EQ(gateData->GetSampleCount(), 11025);
  vec<SoundSlot::CuePoint> cues;
  gateSound->GetCuePoints(cues);
  ASSERT_EQ(cues.Count(), 2);
  EXPECT_STREQ(cues[0].name, "open");
  EXPECT_FLOAT_EQ(cues[1].timeStamp, 0.4f);
  // The music set-up's stream slot: two Vorbis tracks whose first carries
  // the cue points, which "get_cue_points" answers with their names and
  // times; the sound controller's music player, the stems group and the
  // track states.
  SoundSlot* music = CastToSoundSlot(m_scene->FindByName("music stream"));
  ASSERT_NE(music, nullptr);
  ASSERT_NE(music->GetStreamData(), nullptr);
  EXPECT_STREQ(music->GetStreamData()->GetType()->GetName().CStr(), "vorbis_2t");
  EXPECT_EQ(music->GetNumStreamTracks(), 2);
  const SoundStreamTrack* firstTrack = static_cast<const SoundStreamTrack*>(music->GetStreamData()->GetTrack(0));
  EXPECT_EQ(firstTrack->GetFrameCount(), kSampleMusicFrames);
  EXPECT_EQ(firstTrack->GetSampleRate(), kSampleMusicRate);
  EXPECT_GT(music->GetStreamData()->GetChunkCount(), 0);
  ValueCell cueList = 0;
  music->SendMessage(static_cast<uint32_t>(GetMessageId("get_cue_points:list(CuePointInfo)")), &cueList);
  ListStorage* cueInfos = ListType::GetStorage(&cueList);
  StructType* cueInfo = static_cast<StructType*>(ResolveDataType("CuePointInfo"));
  ASSERT_NE(cueInfos, nullptr);
  ASSERT_NE(cueInfo, nullptr);
  ASSERT_EQ(cueInfos->Count(), kSampleMusicCueCount);
  for (int i = 0; i < kSampleMusicCueCount; ++i) {
    EXPECT_STREQ(GetCellText(cueInfo->GetFieldCells(&(*cueInfos)[i], cueInfo->FindField("name"))), kSampleMusicCues[i].name);
    EXPECT_FLOAT_EQ(GetCellFloat(cueInfo->GetFieldCells(&(*cueInfos)[i], cueInfo->FindField("time_stamp"))),
                    static_cast<float>(kSampleMusicCues[i].frame) / kSampleMusicRate);
  }
  ResolveDataType("list(CuePointInfo)")->DestroyValue(&cueList);
  Node* player = CastToNodeClass(m_scene->FindByName("music player"));
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->GetParent(), m_scene->FindByName("sound system"));
  Node* stems = CastToNodeClass(m_scene->FindByName("music stems"));
  ASSERT_NE(stems, nullptr);
  EXPECT_EQ(stems->GetParent(), m_scene->FindByName("MusicGroup"));
  for (const char* name : {"Calm", "Fight"}) EXPECT_NE(m_scene->FindByName(name), nullptr) << name;
  // The fight's intensity: its controller beside the set-up, its container
  // under the set-up with the one definition.
  Node* setup = CastToNodeClass(m_scene->FindByName("music setup"));
  Node* intensity = CastToNodeClass(m_scene->FindByName("music intensity"));
  Node* container = CastToNodeClass(m_scene->FindByName("music intensity container"));
  Node* definition = CastToNodeClass(m_scene->FindByName("fight intensity"));
  ASSERT_TRUE(setup && intensity && container && definition);
  EXPECT_EQ(intensity->GetParent(), setup->GetParent());
  EXPECT_EQ(container->GetParent(), setup);
  EXPECT_EQ(definition->GetParent(), container);
  EXPECT_EQ(m_scene->FindByName("music fight"), nullptr) << "no timed switch: the fight sets the music";
  SubtitleSlot* subtitles = CastToSubtitleSlot(m_scene->FindByName("movie subtitles"));
  ASSERT_NE(subtitles, nullptr);
  EXPECT_EQ(subtitles->GetIndexFromKeyHashAndTime(0, 0.05f), 0);
  EXPECT_EQ(subtitles->GetIndexFromKeyHashAndTime(0, 0.15f), 1);
  EXPECT_EQ(subtitles->GetIndexFromKeyHashAndTime(0, 1.5f), -1);
  EXPECT_EQ(movie->GetSubtitleSlot(), subtitles);
  EXPECT_EQ(movie->GetSubtitleTextBox(), m_scene->FindByName("subtitle box"));
  // The two model nodes show the sample's model resources, read from their
  // derived files.
  struct ShownModel {
    const char* node;
    const char* path;
    int pivots;
    int headerMeshes;
  };
  const ShownModel shownModels[] = {{"pillar model", kSampleStaticModelPath, 2, 2},
                                    {"walker figure", kSampleSkinnedModelPath, 4, 0}};
  for (const ShownModel& m : shownModels) {
    BaseModel* node = CastToBaseModel(m_scene->FindByName(m.node));
    ASSERT_NE(node, nullptr) << m.node;
    EXPECT_STREQ(node->GetType()->GetName().CStr(), "SampleModel(Model)");
    ModelRes* resource = node->GetModelRes(0);
    ASSERT_NE(resource, nullptr) << m.node;
    EXPECT_STREQ(resource->GetAssetName(), m.path);
    EXPECT_EQ(resource->GetNumPivots(), m.pivots) << m.node;
    EXPECT_EQ(resource->CountHeaderMeshes(), m.headerMeshes) << m.node;
  }
  ModelRes* pillar = CastToBaseModel(m_scene->FindByName("pillar model"))->GetModelRes(0);
  EXPECT_EQ(pillar->GetNumLods(), 2);
  EXPECT_EQ(pillar->GetNumShadowVolumes(), 4);
  EXPECT_NE(pillar->GetPivot(1).occluder, nullptr);
  EXPECT_EQ(pillar->GetCollisionPrimitiveCount(0, 0), 1);
  ModelRes* walker = CastToBaseModel(m_scene->FindByName("walker figure"))->GetModelRes(0);
  EXPECT_TRUE(walker->IsSkinned());
  ASSERT_NE(walker->GetSkeleton(), nullptr);
  EXPECT_EQ(walker->GetSkeleton()->GetBoneCount(), 3);
  EXPECT_STREQ(walker->GetAnimAssetPath(), kSampleClipPath);
  // The engine's frames: the movie drawn by the scene's render, paced by
  // an injected clock.
  BinkSetClockForTests(SampleMovieClock);
  g_sampleMovieClockUs = 1000000;
  SceneMovie* previousMovie = SetSceneMovie(GetMoviePlayerSceneMovie());
  LogCapture log;
  m_scene->StartPlay();
  m_scene->ChooseCurrentCamera();
  EXPECT_EQ(m_scene->GetCurrentCamera(), camera);
  EXPECT_TRUE(movie->GetIsPlaying()) << "the script starts the movie when the scene plays";
  int frames = 0;
  while (movie->IsAllocated() && frames < 10) {
    g_sampleMovieClockUs += 40000;  // one movie frame at 25 per second
    TickAfter(40);
    m_scene->Render();
    ++frames;
  }
  EXPECT_EQ(frames, 3) << "two movie frames, then the stop event in the third tick";
  EXPECT_EQ(GetFrameClock().renderFrameCount, 3u);
  EXPECT_FALSE(GetMoviePlayerSceneMovie()->IsActive()) << "the script deallocated the player";
  int ended = 0;
  int said = 0;
  int counted = 0;
  int rig = 0;
  const std::string saying = std::string("[Sample] The text slot says: ") + kSampleTexts[0] + "\n";
  for (const std::string& line : log.Lines()) {
    ended += line == "[Sample] The sample movie has ended\n" ? 1 : 0;
    said += line == saying ? 1 : 0;
    counted += line == "[Sample] Model pillar model: 2 pivots, 4 meshes\n" ? 1 : 0;
    counted += line == "[Sample] Model walker figure: 4 pivots, 1 meshes\n" ? 1 : 0;
    rig += line ==
                   "[Sample] Input rig: jump (SPACE, BUTTON_DOWN), forward (W, LEFT_STICK_UP); pad 0 absent, keyboard "
                   "absent, mouse current; no platform node\n"
               ? 1
               : 0;
  }
  EXPECT_EQ(rig, 1) << "the rig's script logs its controls and devices when the scene plays";
  // One settings object: the game's settings state among the game objects,
  // the one the game state control saves, loads and sets, which the input
  // control takes from InputLib; the rig holds no stand-in of its own.
  Node* settings = m_scene->FindByName("settings state");
  ASSERT_NE(settings, nullptr);
  EXPECT_STREQ("SettingsState(Node)", settings->GetType()->GetName().CStr());
  Node* rigNode = m_scene->FindByName("input rig");
  ASSERT_NE(rigNode, nullptr);
  for (Node* child = rigNode->GetFirstChild(); child; child = child->GetNextSibling()) {
    EXPECT_EQ(std::string(child->GetType()->GetName().CStr()).find("SettingsState"), std::string::npos)
        << child->GetName();
  }
  EXPECT_EQ(counted, 2) << "each model node's script logs its counts when the scene plays";
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(said, 1) << "the slot's script logs its text when the scene plays";
  // The door sequence plays for a second from the scene's start and leaves
  // the statue at its last key (its script's log of that waits for frames
  // the engine's script update gives, which this scene does not run).
  SampleClockFrame clockFrame;
  SceneFrame* previousFrame = SetSceneFrame(&clockFrame);
  for (int frame = 0; frame < 30; ++frame) TickAfter(40);
  SetSceneFrame(previousFrame);
  EXPECT_FALSE(door->IsPlaying());
  EXPECT_EQ(statue->GetWorldPos(), kSampleStatueEnd);
  SetSceneMovie(previousMovie);
  BinkSetClockForTests(nullptr);
  ReleaseSceneAndDevice(gfx);
}

// A script property of a node, read by name (0 or null when the node does
// not have it).
template <typename T>
T SampleScriptProperty(Entity* node, const char* name) {
  ValueCell cells[kMaxValueCells] = {};
  const int id = GetPropertyId(name);
  if (node && id != -1) node->GetProperty(id, cells);
  return CellTraits<T>::Read(cells);
}

// The first level's end: its scope names the final cutscene (the sample
// movie, played once), and its block holds the trigger that announces the
// level's end when the underboss is defeated.
TEST_F(SampleSceneTest, TheFirstLevelEndsOnTheUnderbossDefeatAndNamesItsFinalCutscene) {
  InitDirectoryRoots(RepositoryData().c_str(), nullptr, nullptr, nullptr);
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  ASSERT_TRUE(m_scene->LoadSceneFile(kScenePath));
  LoadBlock* level = CastToLoadBlock(m_scene->FindByName("Level01"));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(1, SampleScriptProperty<int32_t>(level, "m_iSceneId"));
  // The start and the final cutscene are two controls, the final one not
  // looping, so that it ends by itself.
  Entity* start = SampleScriptProperty<EntityRef>(level, "m_eCutsceneMovie").Get();
  Entity* named = SampleScriptProperty<EntityRef>(level, "m_eFinalCutsceneMovie").Get();
  ASSERT_NE(named, nullptr);
  EXPECT_NE(named, start);
  EXPECT_STREQ(kSampleFinalMovieName, named->GetName());
  ASSERT_STREQ("MoviePlayerCtrl(MoviePlayer)", named->GetType()->GetName().CStr());
  MoviePlayer* finalMovie = static_cast<MoviePlayer*>(named);
  EXPECT_STREQ(kMoviePath, finalMovie->GetMovie());
  EXPECT_FALSE(finalMovie->GetLooping());
  EXPECT_TRUE(finalMovie->GetUseRealtime());
  // Not in the scene until the level's block is loaded.
  EXPECT_EQ(m_scene->FindByName(kSampleLevelEndConditionName), nullptr);
  ASSERT_TRUE(level->Load(nullptr));
  Node* condition = m_scene->FindByName(kSampleLevelEndConditionName);
  ASSERT_NE(condition, nullptr);
  EXPECT_TRUE(level->IsAncestorOf(condition));
  EXPECT_STREQ("TriggerConditionGameEvent(Node)", condition->GetType()->GetName().CStr());
  EXPECT_EQ(704, SampleScriptProperty<int32_t>(condition, "m_itrueon"));
  // Once only: the condition is not reactivatable.
  EXPECT_FALSE(SampleScriptProperty<bool>(condition, "m_tReactivatable"));
  Node* action = condition->GetFirstChild();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetNextSibling(), nullptr);
  EXPECT_STREQ(kSampleLevelEndActionName, action->GetName());
  EXPECT_STREQ("TriggerActionGameEvent(Node)", action->GetType()->GetName().CStr());
  EXPECT_EQ(101, SampleScriptProperty<int32_t>(action, "m_iactioneventtype"));
  // The level scene control that hears it is in the same block.
  Node* control = m_scene->FindByName("level scene control");
  ASSERT_NE(control, nullptr);
  EXPECT_TRUE(level->IsAncestorOf(control));
  EXPECT_STREQ("LevelSceneCtrl(Node)", control->GetType()->GetName().CStr());
  ReleaseSceneAndDevice(gfx);
}

// The characters' capsule (the character root fragment's "MovementPhysics")
// takes the collision volumes' character sheet: the default sheet's bits,
// by which the world meets it as before, and the character physics bit. A
// query for characters (pivot-sheet mask 2, node mask -1, as a landing's
// shock or the combat camera's avoidance asks) meets the capsule and not a
// volume of the world on the default sheet.
TEST_F(SampleSceneTest, TheCharactersCapsuleTakesTheCharacterSheetThatTheQueriesForCharactersMeet) {
  InitDirectoryRoots(RepositoryData().c_str(), nullptr, nullptr, nullptr);
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  ASSERT_TRUE(m_scene->LoadSceneFile(kScenePath));
  Node* fragment = m_scene->FindByName("root fragment");
  ASSERT_NE(fragment, nullptr);
  CollisionNode* capsule = CastToCollisionNode(fragment->FindByName("MovementPhysics"));
  ASSERT_NE(capsule, nullptr);
  EXPECT_STREQ(capsule->GetPivotBookName(), "/pivotbooks/collisionprimitives.pb");
  ASSERT_NE(capsule->GetPivotSheet(), nullptr);
  EXPECT_STREQ(capsule->GetPivotSheet()->GetName(), kSampleCharacterSheetName);
  CollisionNode* box = CastToCollisionNode(m_scene->FindByName("falling box"));
  ASSERT_NE(box, nullptr);
  ASSERT_STREQ(box->GetPivotSheet()->GetName(), "default");
  const uint32_t world = box->GetPivotSheetMask();
  ASSERT_NE(world, 0u);
  EXPECT_EQ(world | kSampleCharacterPhysicsSheetBit, capsule->GetPivotSheetMask());
  EXPECT_EQ(0, capsule->GetNodeCollisionMask()) << "the sheet alone lets the queries meet it";
  const uint32_t everyNode = 0xFFFFFFFFu;
  EXPECT_FALSE(capsule->IsOutsideMasks(everyNode, kSampleCharacterPhysicsSheetBit)) << "a query for characters";
  EXPECT_TRUE(box->IsOutsideMasks(0, kSampleCharacterPhysicsSheetBit)) << "the world is no character";
  EXPECT_FALSE(capsule->IsOutsideMasks(0, world)) << "what meets the world meets the capsule";
  ReleaseSceneAndDevice(gfx);
}

// A module index registered twice replaces the first script, which then
// leaks and answers for nothing: every index of the test's tables is its own.
TEST(SampleDataTest, TheSampleModulesTakeAnIndexEach) {
  std::set<int> indices;
  for (const auto& module : kSampleGameModules) EXPECT_TRUE(indices.insert(module.index).second) << module.index;
  for (const auto& module : kSampleEffectModules) EXPECT_TRUE(indices.insert(module.index).second) << module.index;
  for (const auto& module : kSampleWeaponModules) EXPECT_TRUE(indices.insert(module.index).second) << module.index;
}

TEST(SampleDataTest, TheBootScreenIsThereAndMakesADeviceTexture) {
  InitDirectoryRoots(RepositoryData().c_str(), nullptr, nullptr, nullptr);
  BmpFile bitmap;
  EXPECT_TRUE(bitmap.Load(kBootScreenPath));
  EXPECT_EQ(bitmap.GetWidth(), kBootScreenWidth);
  EXPECT_EQ(bitmap.GetHeight(), kBootScreenHeight);
  Gfx* gfx = CreateGfx(640, 360, 640, 360, 0);
  ASSERT_NE(gfx, nullptr);
  LogCapture log;
  MutableTextureBuffer image;
  ASSERT_TRUE(image.Load(kBootScreenPath, true));
  const TextureDescriptor descriptor = {0, false, 0, TEXDIM_2D};
  TextureBuffer* texture = gfx->CreateTextureFromImage(0, image, descriptor);
  ASSERT_NE(texture, nullptr);
  EXPECT_NE(texture->GetDeviceTexture(), nullptr);
  EXPECT_EQ(texture->GetWidth(), kBootScreenWidth);
  EXPECT_TRUE(log.Warnings().empty()) << "not the missing texture";
  delete texture;
  delete gfx;
  ResetFileSystem();
}

TEST_F(SampleSceneTest, MissingOrCorruptSceneFileFailsTheLoad) {
  ScopedTempDir dir;
  // The scene's derived file is there and holds no fragment.
  ::mkdir((dir.Path() + "/derived_pc").c_str(), 0755);
  FILE* file = std::fopen((dir.Path() + "/derived_pc/corrupt.fragment_h_z").c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("not a scene", file);
  std::fclose(file);
  InitDirectoryRoots(dir.Path().c_str(), nullptr, nullptr, nullptr);
  EXPECT_FALSE(m_scene->LoadSceneFile("/none.scene"));
  EXPECT_FALSE(m_scene->GetIsLoaded());
  EXPECT_EQ(m_scene->GetFirstChild(), nullptr);
  EXPECT_FALSE(m_scene->LoadSceneFile("/corrupt.scene"));
  EXPECT_FALSE(m_scene->GetIsLoaded());
  EXPECT_EQ(m_scene->GetFirstChild(), nullptr);
}

// The humanoid's skeleton as the engine poses it, and the model-space place
// of every bone at a time of a clip: each track's sample (a turn-only
// track keeps the bone's bind place), composed down the skeleton.
struct SampledHumanoid {
  SampledHumanoid() {
    std::vector<const char*> names(kSampleHumanoidBoneCount + 1, "");
    std::vector<int> parents(kSampleHumanoidBoneCount + 1, -1);
    std::vector<PosQuat> locals(kSampleHumanoidBoneCount + 1);
    for (int b = 0; b < kSampleHumanoidBoneCount; ++b) {
      const SampleHumanoidBone& bone = kSampleHumanoidBones[b];
      names[b + 1] = bone.name;
      parents[b + 1] = bone.parent < 0 ? 0 : bone.parent + 1;
      const Vector from = bone.parent >= 0 ? kSampleHumanoidBones[bone.parent].joint
                          : b == 0          ? bone.joint
                                            : Vector(0.0f, kSampleHumanoidOriginHeight, 0.0f);
      locals[b + 1] = PosQuat(Vector4(bone.joint - from, 0.0f), Quat());
    }
    built = skeleton.BuildFromPivots(kSampleHumanoidBoneCount + 1, names.data(), parents.data(), locals.data());
  }
  // Model-space places at time of the clip made from keys.
  std::vector<Vector> At(const SampleClipKeys& keys, Animation* clip, float time) {
    AnimPose pose(&skeleton);
    pose.Reset();
    const SkeletalAnimData* data = clip->GetSkeletalData();
    for (size_t i = 0; i < keys.tracks.size(); ++i) {
      PosQuat sample;
      data->SampleTrack(time, static_cast<int>(i), sample);
      const int bone = keys.tracks[i].bone;
      if (!data->HasTranslationKeys(static_cast<int>(i))) sample.position += skeleton.GetBindTransform(bone).position;
      pose.SetLocalTransform(bone, sample);
    }
    std::vector<Vector> places;
    for (int b = 0; b < kSampleHumanoidBoneCount; ++b) places.push_back(pose.GetModelTransform(b).position.GetVector());
    pivotTurn = pose.GetModelTransform(0).rotation;
    return places;
  }
  // The game pivot's turn at the last At.
  Quat pivotTurn;
  Skeleton skeleton;
  bool built = false;
};

// The idle clip loops (its last key is its first) while the chest breathes
// and the head sways between (the head moves more than 1 cm), the feet
// staying where they stand; it moves no pivot.
TEST_F(SampleSceneTest, TheIdleLoopsBreathingAndSwayingOnTheSameFeet) {
  SampledHumanoid humanoid;
  ASSERT_TRUE(humanoid.built);
  const SampleClipKeys keys = MakeSampleIdleKeys();
  Animation* clip = MakeSampleClip("idle", keys);
  ASSERT_NE(clip, nullptr);
  const std::vector<Vector> first = humanoid.At(keys, clip, 0.0f), last = humanoid.At(keys, clip, keys.length);
  const int head = FindSampleHumanoidBone("Head"), foot = FindSampleHumanoidBone("L Foot");
  float headMoves = 0.0f, footMoves = 0.0f;
  for (int b = 0; b < kSampleHumanoidBoneCount; ++b) EXPECT_LT((first[b] - last[b]).Length(), 0.002f) << b;
  for (float t = 0.0f; t < keys.length; t += 0.25f) {
    const std::vector<Vector> places = humanoid.At(keys, clip, t);
    headMoves = std::max(headMoves, (places[head] - first[head]).Length());
    footMoves = std::max(footMoves, (places[foot] - first[foot]).Length());
    EXPECT_LT(places[0].Length(), 0.001f) << "the pivot at " << t;
  }
  EXPECT_GT(headMoves, 0.01f);
  EXPECT_LT(footMoves, 0.001f);
  DeleteEntity(clip);
}

// The jab: from the guard (the right wrist drawn up, less than 0.35 m before
// the shoulder) the right arm reaches straight out at the impact, the wrist
// more than 0.5 m before the shoulder at its height (within 0.15 m), and
// comes back to the guard at the end; the left fist stays up.
TEST_F(SampleSceneTest, TheJabReachesOutFromTheGuardAndBack) {
  SampledHumanoid humanoid;
  ASSERT_TRUE(humanoid.built);
  const SampleClipKeys keys = MakeSampleJabKeys();
  Animation* clip = MakeSampleClip("jab", keys);
  ASSERT_NE(clip, nullptr);
  const int hand = FindSampleHumanoidBone("R Hand"), shoulder = FindSampleHumanoidBone("R UpperArm");
  const int leftHand = FindSampleHumanoidBone("L Hand");
  for (float t : {0.0f, kSampleJabLength}) {
    const std::vector<Vector> guard = humanoid.At(keys, clip, t);
    EXPECT_LT(guard[hand].z - guard[shoulder].z, 0.35f) << t;
    EXPECT_GT(guard[hand].y, guard[shoulder].y - 0.35f) << "the fist up at " << t;
  }
  const std::vector<Vector> impact = humanoid.At(keys, clip, kSampleJabImpact);
  EXPECT_GT(impact[hand].z - impact[shoulder].z, 0.5f);
  EXPECT_NEAR(impact[hand].y, impact[shoulder].y, 0.15f);
  EXPECT_GT(impact[leftHand].y, impact[shoulder].y - 0.35f) << "the left fist stays up";
  DeleteEntity(clip);
}

// The walk and the run (and the run's back, left and right variants): while
// a foot bears the body its ankle, carried by the game pivot's motion (the
// character's root motion), stays within 2 cm in the world and on the
// ground; in its swing it lifts; the pivot moves the gait's speed times the
// cycle in the move's direction over one cycle (the stride the feet make).
TEST_F(SampleSceneTest, TheWalkAndRunPlantTheirFeetWhileThePivotCarriesTheBody) {
  SampledHumanoid humanoid;
  ASSERT_TRUE(humanoid.built);
  EXPECT_EQ(kSampleRunGait.speed, kSampleRunSpeed) << "the run clips move as fast as the sample's run";
  const struct {
    const char* name;
    SampleGait gait;
    Vector direction;
  } cases[] = {{"walk", kSampleWalkGait, Vector(0, 0, 1)},  {"run", kSampleRunGait, Vector(0, 0, 1)},
               {"run back", kSampleRunGait, Vector(0, 0, -1)}, {"run right", kSampleRunGait, Vector(1, 0, 0)},
               {"run left", kSampleRunGait, Vector(-1, 0, 0)}};
  const float ground = SampleAnkleHeight() - kSampleHumanoidOriginHeight;
  for (const auto& c : cases) {
    const SampleClipKeys keys = MakeSampleGaitKeys(c.gait, c.direction);
    Animation* clip = MakeSampleClip(c.name, keys);
    ASSERT_NE(clip, nullptr) << c.name;
    const int frames = static_cast<int>(std::lround(keys.length * kSampleClipFrameRate)) + 1;
    const char* const feet[2] = {"L Foot", "R Foot"};
    for (int side = 0; side < 2; ++side) {
      const int foot = FindSampleHumanoidBone(feet[side]);
      std::vector<Vector> planted;
      float highest = -1.0f;
      for (int f = 0; f < frames; ++f) {
        const float t = static_cast<float>(f) / kSampleClipFrameRate;
        const std::vector<Vector> places = humanoid.At(keys, clip, t);
        const Vector world = places[foot] + places[0];
        const float p = std::fmod(t / c.gait.period + 0.5f * static_cast<float>(side), 1.0f);
        if (p < c.gait.stance) {
          planted.push_back(world);
          EXPECT_NEAR(places[foot].y, ground, 0.005f) << c.name << " " << feet[side] << " at " << t;
        } else if (p > c.gait.stance + 0.1f && p < 0.9f) {
          highest = std::max(highest, places[foot].y);
        }
      }
      // One stance a cycle; the right foot's runs over the loop's end.
      float spread = 0.0f;
      for (const Vector& a : planted)
        for (const Vector& b : planted)
          if ((a - b).Length() < 0.5f) spread = std::max(spread, (a - b).Length());
      EXPECT_GT(planted.size(), 3u) << c.name;
      EXPECT_LT(spread, 0.02f) << c.name << " " << feet[side] << " slides";
      EXPECT_GT(highest, ground + 0.5f * c.gait.lift) << c.name << " " << feet[side] << " lifts";
    }
    const Vector moved = humanoid.At(keys, clip, keys.length)[0] - humanoid.At(keys, clip, 0.0f)[0];
    EXPECT_NEAR((moved - c.direction * (c.gait.speed * c.gait.period)).Length(), 0.0f, 0.003f) << c.name;
    DeleteEntity(clip);
  }
}

// The clip made from keys, deleted with the holder.
struct HeldSampleClip {
  HeldSampleClip(const char* name, const SampleClipKeys& made) : keys(made), clip(MakeSampleClip(name, made)) {}
  ~HeldSampleClip() {
    if (clip) DeleteEntity(clip);
  }
  SampleClipKeys keys;
  Animation* clip;
};

// The lowest joint over a clip sampled every frame, in metres above the
// ground the soles stand on.
float LowestSampleJoint(SampledHumanoid& humanoid, const HeldSampleClip& held) {
  float lowest = 100.0f;
  for (float t = 0.0f; t <= held.keys.length + 1e-4f; t += 1.0f / kSampleClipFrameRate) {
    const std::vector<Vector> places = humanoid.At(held.keys, held.clip, t);
    for (int b = 1; b < kSampleHumanoidBoneCount; ++b) lowest = std::min(lowest, places[b].y + kSampleHumanoidOriginHeight);
  }
  return lowest;
}

// The clips that leave the character standing where it stood (the hits,
// the heavy swing, the block's start, the turn and the jump) start and end
// in the standing pose: the game pivot on the origin, the feet on the
// ground; the knock-down and the death end lying on the back (every joint
// within the lying height and the toes' lift of the ground, the head
// behind the pelvis), and the get-up starts from the knock-down's last
// pose and ends standing. No joint goes below the ground in any of them.
TEST_F(SampleSceneTest, TheActionClipsStartAndEndInTheirPosesAboveTheGround) {
  SampledHumanoid humanoid;
  ASSERT_TRUE(humanoid.built);
  const float ground = SampleAnkleHeight() - kSampleHumanoidOriginHeight;
  const int foot = FindSampleHumanoidBone("L Foot"), head = FindSampleHumanoidBone("Head");
  const int pelvis = FindSampleHumanoidBone("Pelvis");
  const struct {
    const char* name;
    SampleClipKeys keys;
    bool endsStanding;
  } cases[] = {{"heavy swing", MakeSampleHeavySwingKeys(), true}, {"hit front", MakeSampleHitKeys(false), true},
               {"hit back", MakeSampleHitKeys(true), true},      {"stagger", MakeSampleStaggerKeys(), true},
               {"knock-down", MakeSampleKnockDownKeys(), false}, {"get up", MakeSampleGetUpKeys(), true},
               {"death", MakeSampleDeathKeys(), false},          {"block", MakeSampleBlockKeys(), false},
               {"turn", MakeSampleTurnKeys(), true},             {"jump", MakeSampleJumpKeys(), true}};
  const std::vector<Vector> lying = [&] {
    HeldSampleClip down("knock-down", MakeSampleKnockDownKeys());
    return humanoid.At(down.keys, down.clip, down.keys.length);
  }();
  for (const auto& c : cases) {
    HeldSampleClip held(c.name, c.keys);
    ASSERT_NE(held.clip, nullptr) << c.name;
    EXPECT_GT(LowestSampleJoint(humanoid, held), 0.025f) << c.name << " goes below the ground";
    const std::vector<Vector> first = humanoid.At(held.keys, held.clip, 0.0f);
    const std::vector<Vector> last = humanoid.At(held.keys, held.clip, held.keys.length);
    const std::vector<Vector>& start = std::string(c.name) == "get up" ? lying : first;
    for (int b = 1; b < kSampleHumanoidBoneCount; ++b) {
      // Every clip but the get-up starts standing as bound.
      const Vector bound = kSampleHumanoidBones[b].joint - Vector(0.0f, kSampleHumanoidOriginHeight, 0.0f);
      if (std::string(c.name) == "get up") {
        EXPECT_LT((first[b] - start[b]).Length(), 0.01f) << c.name << " starts where the knock-down lies: " << b;
      } else if (std::string(c.name) != "heavy swing") {
        EXPECT_LT((first[b] - bound).Length(), 0.01f) << c.name << " starts standing: " << kSampleHumanoidBones[b].name;
      }
      if (c.endsStanding && std::string(c.name) != "heavy swing") {
        EXPECT_LT((last[b] - bound).Length(), 0.01f) << c.name << " ends standing: " << kSampleHumanoidBones[b].name;
      }
    }
    if (c.endsStanding) {
      EXPECT_NEAR(last[foot].y, ground, 0.005f) << c.name;
    }
    if (!c.endsStanding && std::string(c.name) != "block") {
      for (int b = 1; b < kSampleHumanoidBoneCount; ++b) {
        EXPECT_LT(last[b].y + kSampleHumanoidOriginHeight, kSampleLieHeight + 0.15f) << c.name << " lies: " << b;
      }
      EXPECT_LT(last[head].z, last[pelvis].z - 0.4f) << c.name << " on its back";
    }
  }
}

// The heavy swing winds the right fist out to the side behind the chest
// (over 0.3 m outside the shoulder, not before the body) and swings it
// before the chest at the impact (more than 0.45 m before the shoulder, at
// its height within 0.2 m) and back to the guard; the block holds both
// fists before the face (above the shoulders, before the head).
TEST_F(SampleSceneTest, TheHeavySwingWindsUpAndCrossesBeforeTheChestAndTheBlockCoversTheFace) {
  SampledHumanoid humanoid;
  ASSERT_TRUE(humanoid.built);
  const int hand = FindSampleHumanoidBone("R Hand"), shoulder = FindSampleHumanoidBone("R UpperArm");
  const int leftHand = FindSampleHumanoidBone("L Hand"), head = FindSampleHumanoidBone("Head");
  HeldSampleClip heavy("heavy swing", MakeSampleHeavySwingKeys());
  ASSERT_NE(heavy.clip, nullptr);
  const std::vector<Vector> wound = humanoid.At(heavy.keys, heavy.clip, kSampleHeavyWindUp);
  EXPECT_GT(wound[hand].x - wound[shoulder].x, 0.3f);
  EXPECT_LT(wound[hand].z, 0.05f);
  const std::vector<Vector> impact = humanoid.At(heavy.keys, heavy.clip, kSampleHeavyImpact);
  EXPECT_GT(impact[hand].z - impact[shoulder].z, 0.45f);
  EXPECT_NEAR(impact[hand].y, impact[shoulder].y, 0.2f);
  const std::vector<Vector> start = humanoid.At(heavy.keys, heavy.clip, 0.0f);
  const std::vector<Vector> end = humanoid.At(heavy.keys, heavy.clip, kSampleHeavyLength);
  for (int b = 0; b < kSampleHumanoidBoneCount; ++b) EXPECT_LT((start[b] - end[b]).Length(), 0.01f) << "back to the guard " << b;
  HeldSampleClip block("block", MakeSampleBlockKeys());
  ASSERT_NE(block.clip, nullptr);
  for (float t : {kSampleBlockUp, kSampleBlockLength}) {
    const std::vector<Vector> held = humanoid.At(block.keys, block.clip, t);
    for (int fist : {hand, leftHand}) {
      EXPECT_GT(held[fist].y, held[shoulder].y) << t;
      EXPECT_GT(held[fist].z, held[head].z + 0.1f) << t;
    }
  }
}

// A blow from the front throws the head back (more than 8 cm at the
// reaction's peak), one from behind forward, the feet staying where they
// stand; the stagger carries the pivot its distance back while each foot,
// outside its step, stays within 2 cm in the world.
TEST_F(SampleSceneTest, HitsThrowTheHeadTheBlowsWayAndTheStaggerStepsBackOnPlantedFeet) {
  SampledHumanoid humanoid;
  ASSERT_TRUE(humanoid.built);
  const int head = FindSampleHumanoidBone("Head");
  const int feet[2] = {FindSampleHumanoidBone("L Foot"), FindSampleHumanoidBone("R Foot")};
  for (bool behind : {false, true}) {
    HeldSampleClip hit(behind ? "hit back" : "hit front", MakeSampleHitKeys(behind));
    ASSERT_NE(hit.clip, nullptr);
    const std::vector<Vector> start = humanoid.At(hit.keys, hit.clip, 0.0f);
    const std::vector<Vector> peak = humanoid.At(hit.keys, hit.clip, kSampleHitPeak);
    EXPECT_GT((behind ? 1.0f : -1.0f) * (peak[head].z - start[head].z), 0.08f) << behind;
    for (int foot : feet) EXPECT_LT((peak[foot] - start[foot]).Length(), 0.01f) << behind;
  }
  HeldSampleClip stagger("stagger", MakeSampleStaggerKeys());
  ASSERT_NE(stagger.clip, nullptr);
  for (int side = 0; side < 2; ++side) {
    std::vector<Vector> before, after;
    for (float t = 0.0f; t <= kSampleStaggerLength + 1e-4f; t += 1.0f / kSampleClipFrameRate) {
      const std::vector<Vector> places = humanoid.At(stagger.keys, stagger.clip, t);
      const Vector world = places[feet[side]] + places[0];
      if (t <= kSampleStaggerSteps[side][0]) before.push_back(world);
      if (t >= kSampleStaggerSteps[side][1]) after.push_back(world);
    }
    for (const std::vector<Vector>* planted : {&before, &after}) {
      ASSERT_FALSE(planted->empty());
      for (const Vector& at : *planted) EXPECT_LT((at - planted->front()).Length(), 0.02f) << side;
    }
    EXPECT_NEAR(after.front().z - before.front().z, -kSampleStaggerDistance, 0.01f) << side;
  }
  const Vector moved = humanoid.At(stagger.keys, stagger.clip, kSampleStaggerLength)[0] -
                       humanoid.At(stagger.keys, stagger.clip, 0.0f)[0];
  EXPECT_NEAR(moved.z, -kSampleStaggerDistance, 0.003f);
}

// The turn turns the game pivot its angle about y on the spot; the jump
// lifts the pelvis to the top of its thrown curve (gravity x flight^2 / 8
// above standing, within 1 cm) halfway through the flight, the feet off the
// ground, and lands on them.
TEST_F(SampleSceneTest, TheTurnTurnsThePivotOnTheSpotAndTheJumpFliesItsCurve) {
  SampledHumanoid humanoid;
  ASSERT_TRUE(humanoid.built);
  HeldSampleClip turn("turn", MakeSampleTurnKeys());
  ASSERT_NE(turn.clip, nullptr);
  const std::vector<Vector> turned = humanoid.At(turn.keys, turn.clip, kSampleTurnLength);
  const Vector forward = humanoid.pivotTurn.Rotate(Vector(0, 0, 1));
  EXPECT_NEAR(forward.x, -std::sin(kSampleTurnAngle), 0.002f);
  EXPECT_NEAR(forward.z, std::cos(kSampleTurnAngle), 0.002f);
  EXPECT_LT(turned[0].Length(), 0.001f);
  HeldSampleClip jump("jump", MakeSampleJumpKeys());
  ASSERT_NE(jump.clip, nullptr);
  const int pelvis = FindSampleHumanoidBone("Pelvis");
  const int feet[2] = {FindSampleHumanoidBone("L Foot"), FindSampleHumanoidBone("R Foot")};
  const std::vector<Vector> top = humanoid.At(jump.keys, jump.clip, kSampleJumpTakeOff + 0.5f * kSampleJumpFlight);
  const float apex = kSampleGravity * kSampleJumpFlight * kSampleJumpFlight / 8.0f;
  EXPECT_NEAR(top[pelvis].y + kSampleHumanoidOriginHeight, kSampleHumanoidBones[pelvis].joint.y + apex, 0.01f);
  const float ground = SampleAnkleHeight() - kSampleHumanoidOriginHeight;
  for (int foot : feet) EXPECT_GT(top[foot].y, ground + apex) << foot;
  const std::vector<Vector> landed = humanoid.At(jump.keys, jump.clip, kSampleJumpTakeOff + kSampleJumpFlight);
  for (int foot : feet) EXPECT_NEAR(landed[foot].y, ground, 0.005f) << foot;
}

// The gaits' footstep events where the clips put the feet: over the key
// frames from a foot's down event to its up event the foot stays where it
// landed in the world (within 2 cm), and in the frames after its up event
// it moves (more than 1 cm a frame).
TEST_F(SampleSceneTest, TheFootstepEventsFallWhereTheGaitsFeetLandAndLeave) {
  SampledHumanoid humanoid;
  ASSERT_TRUE(humanoid.built);
  const int feet[2] = {FindSampleHumanoidBone("L Foot"), FindSampleHumanoidBone("R Foot")};
  for (const SampleGait& gait : {kSampleWalkGait, kSampleRunGait}) {
    HeldSampleClip held("gait", MakeSampleGaitKeys(gait, Vector(0, 0, 1)));
    ASSERT_NE(held.clip, nullptr);
    const SampleFootsteps steps = SampleGaitFootsteps(gait);
    const float frame = 1.0f / kSampleClipFrameRate;
    auto world = [&](int foot, float playPos) {
      const std::vector<Vector> places = humanoid.At(held.keys, held.clip, std::fmod(playPos, 1.0f) * gait.period);
      // Over the loop's end the pivot has moved on by a cycle's stride.
      return places[foot] + places[0] + Vector(0, 0, playPos >= 1.0f ? gait.speed * gait.period : 0.0f);
    };
    const float downs[2] = {steps.leftDown, steps.rightDown}, ups[2] = {steps.leftUp, steps.rightUp};
    for (int side = 0; side < 2; ++side) {
      const float up = ups[side] < downs[side] ? ups[side] + 1.0f : ups[side];
      // From the first key frame at or after the landing (the keys hold the
      // curves at their frames; between them the clip blends).
      const float first = std::ceil(downs[side] * gait.period * kSampleClipFrameRate - 1e-3f) * frame / gait.period;
      const Vector landed = world(feet[side], first);
      for (float p = first; p <= up - 0.5f * frame / gait.period; p += frame / gait.period)
        EXPECT_LT((world(feet[side], p) - landed).Length(), 0.02f) << gait.speed << " side " << side << " at " << p;
      const float after = up + 2.0f * frame / gait.period;
      EXPECT_GT((world(feet[side], after) - world(feet[side], after - frame / gait.period)).Length(), 0.01f)
          << gait.speed << " side " << side;
    }
  }
}

}  // namespace
