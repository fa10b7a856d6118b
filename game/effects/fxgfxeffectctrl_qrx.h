#pragma once
// FXGfxEffectCtrl (module 58): the controller on a post-processing node
// (GFXEffect). It keeps the values the node was authored with, lays the
// menu's gamma, brightness, contrast and saturation on top of them as
// offsets, lets effects pull the look towards another set of values with a
// weight, and lets a blend volume mix the authored looks of two controllers.
// It enters itself in EffectsLib's list and hands itself to the player
// control of the hero (or heroes) whose view it serves.
#include "game/effects/effectslib_qrx.h"
#include "game/gamemodules.h"

struct FXGfxEffectCtrl : ScriptModule<FXGfxEffectCtrl> {};

namespace fxgfxeffectctrl {

template <typename S>
using Msg = ScriptMessage<S>;

extern const FXGfxEffectCtrl::Property<float> kGammaAdjustment;                 // 0
extern const FXGfxEffectCtrl::Property<float> kBrightnessAdjustment;            // 1
extern const FXGfxEffectCtrl::Property<float> kContrastAdjustment;              // 2
extern const FXGfxEffectCtrl::Property<float> kSaturationAdjustment;            // 3
extern const FXGfxEffectCtrl::Property<GFXNodeProperties> kCurrentSettings;     // 4
extern const FXGfxEffectCtrl::Property<bool> kInitialGfxNode;                   // 5
extern const FXGfxEffectCtrl::Property<GFXNodeProperties> kOriginalSettings;    // 6
extern const FXGfxEffectCtrl::Property<GFXNodeProperties> kBaseSettings;        // 7
extern const FXGfxEffectCtrl::Property<int32_t> kPlayerCtrl;                    // 8 PLAYABLE_CHARACTERS
extern const FXGfxEffectCtrl::Property<bool> kIsDefaultNode;                    // 9
extern const FXGfxEffectCtrl::Property<float> kDefaultSliderValue;              // 10

// PLAYABLE_CHARACTERS.
const int32_t kPlayableNone = -1;
const int32_t kPlayableKorvane = 0;
const int32_t kPlayableBrannock = 1;
const int32_t kPlayableBoth = 2;

// The developer overrides of the authored values (the settings menu's developer page).
constexpr Msg<void(float)> kSetContrastDebug{"command_set_contrast_debug(nValue:number)"};
constexpr Msg<void(float)> kSetBrightnessDebug{"command_set_brightness_debug(nValue:number)"};
constexpr Msg<void(float)> kSetBloomWeightDebug{"command_set_bloomweight_debug(nValue:number)"};
constexpr Msg<void(float)> kSetBloomContrastDebug{"command_set_bloomcontrast_debug(nValue:number)"};
constexpr Msg<void(float)> kSetBloomBrightnessDebug{"command_set_bloombrightness_debug(nValue:number)"};
constexpr Msg<void(float)> kSetSaturationDebug{"command_set_saturation_debug(nValue:number)"};
constexpr Msg<void(float)> kSetTintPowerDebug{"command_set_tintpower_debug(nValue:number)"};
constexpr Msg<void(float)> kSetGammaDebug{"command_set_gamma_debug(nValue:number)"};
constexpr Msg<float()> kGetContrastDebug{"command_get_contrast_debug:number"};
constexpr Msg<float()> kGetBrightnessDebug{"command_get_brightness_debug:number"};
constexpr Msg<float()> kGetBloomWeightDebug{"command_get_bloomweight_debug:number"};
constexpr Msg<float()> kGetBloomContrastDebug{"command_get_bloomcontrast_debug:number"};
constexpr Msg<float()> kGetBloomBrightnessDebug{"command_get_bloombrightness_debug:number"};
constexpr Msg<float()> kGetSaturationDebug{"command_get_saturation_debug:number"};
constexpr Msg<float()> kGetTintPowerDebug{"command_get_tintpower_debug:number"};
constexpr Msg<float()> kGetGammaDebug{"command_get_gamma_debug:number"};
constexpr Msg<void(float)> kSetGamma{"command_set_gamma(nValue:number)"};
constexpr Msg<void(float)> kSetBrightness{"command_set_brightness(nValue:number)"};
constexpr Msg<void(float)> kSetContrast{"command_set_contrast(nValue:number)"};
constexpr Msg<void(float)> kSetSaturation{"command_set_saturation(nValue:number)"};
constexpr Msg<void(bool)> kSetDefaultStatus{"command_set_default_status(tStatus:truth)"};
constexpr Msg<void(GFXNodeProperties, float)> kOverride{"command_override(settings:gfxnodeproperties,nWeight:number)"};
constexpr Msg<void(EntityRef, EntityRef, float)> kSetGfxValues{
    "command_set_gfx_values(eGfxNode1:entity,eGfxNode2:entity,nBlend:number)"};

// The node's post-processing properties, by name.
const ScriptNamedProperty<float> kNodeBloomWeight{"bloomWeight:number"};
const ScriptNamedProperty<float> kNodeBloomContrast{"bloomContrast:number"};
const ScriptNamedProperty<float> kNodeBloomBrightness{"bloomBrightness:number"};
const ScriptNamedProperty<float> kNodeBrightness{"brightness:number"};
const ScriptNamedProperty<float> kNodeSaturation{"saturation:number"};
const ScriptNamedProperty<float> kNodeContrast{"contrast:number"};
const ScriptNamedProperty<float> kNodeTintPower{"tintPower:number"};
const ScriptNamedProperty<Vector> kNodeTintColor{"tintColor:vector"};
const ScriptNamedProperty<float> kNodeGamma{"gamma:number"};
const ScriptNamedProperty<float> kNodeFogBegin{"fogBegin:number"};
const ScriptNamedProperty<float> kNodeFogEnd{"fogEnd:number"};
const ScriptNamedProperty<Vector> kNodeFogColor{"fogColor:vector"};

}  // namespace fxgfxeffectctrl
