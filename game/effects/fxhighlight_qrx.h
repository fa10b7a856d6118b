#pragma once
// The highlights: FxHighlightCtrl (module 57), the one controller, makes a
// model glow by giving each of its render instances a private copy of its
// texture sheet whose bloom and self-illumination blend towards a
// definition's values, hold and blend back; FxHighlightDef (module 56)
// nodes below it define one highlight each under a HIGHLIGHT id. Game code
// reaches the controller through EffectsLib's Highlight and UnHighlight.
#include "game/gamemodules.h"

struct FxHighlightDef : ScriptModule<FxHighlightDef> {};
struct FxHighlightCtrl : ScriptModule<FxHighlightCtrl> {};

namespace fxhighlight {

// HIGHLIGHT.
const int32_t kHighlightNone = 0;
const int32_t kHighlightCharacterTargetKv = 1;
const int32_t kHighlightCharacterTargetBr = 2;

extern const FxHighlightDef::Property<int32_t> kHighlightId;                // 0 m_iHighlightId
extern const FxHighlightDef::Property<float> kBlendInTime;                  // 1 m_nBlendInTime
extern const FxHighlightDef::Property<float> kBlendOutTime;                 // 2 m_nBlendOutTime
extern const FxHighlightDef::Property<float> kDuration;                     // 3 m_nduration
extern const FxHighlightDef::Property<float> kBloomPower;                   // 4 m_nBloomPower
extern const FxHighlightDef::Property<float> kSelfIllumination;             // 5 m_nSelfIllumination
extern const FxHighlightDef::Property<Vector> kSelfIlluminationColor;       // 6 m_vSelfIlluminationColor
extern const FxHighlightCtrl::Property<ScriptList<EntityRef>> kHighlightDefList;  // 0 _eHighlightDefList

constexpr ScriptMessage<void(EntityRef)> kRegisterHighlightDef{"command_register_highlight_def(eHighlightDef:entity)"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kHighlight{"command_highlight(eBaseModel:entity,iHighlight:integer)"};
constexpr ScriptMessage<void(EntityRef, EntityRef)> kHighlightDef{"command_highlight_def(eBaseModel:entity,eOverrideDef:entity)"};
constexpr ScriptMessage<void(EntityRef)> kUnhighlight{"command_unhighlight(eBaseModel:entity)"};
constexpr ScriptMessage<void()> kKillAllHighlights{"command_kill_all_highlights"};

}  // namespace fxhighlight
