#pragma once
// hudbar: one bar of the player HUD (module 198): the bar's icon, a label
// beside it and up to three sprite bars (value, maximum, overlay), laid out
// in a row every frame.
#include "game/gamemodules.h"

struct HudBar : ScriptModule<HudBar> {};

namespace hudbar {

const int kModuleIndex = 198;

extern const HudBar::Property<EntityRef> kText;         // 0 m_eText: the label text box
extern const HudBar::Property<EntityRef> kTextBg;       // 1 m_eTextBg
extern const HudBar::Property<float> kMinTextSize;      // 2 m_nMinTextSize: the label's least width
extern const HudBar::Property<EntityRef> kGradientOut;  // 3 m_eGradientOut
extern const HudBar::Property<EntityRef> kBarFill;      // 4 m_eBarFill: the value bar
extern const HudBar::Property<EntityRef> kBarEmpty;     // 5 m_eBarEmpty: the maximum's bar
extern const HudBar::Property<EntityRef> kBarOverlay;   // 6 m_eBarOverlay

constexpr ScriptMessage<void(float)> kSetBar{"command_set_bar(nValue:number)"};
constexpr ScriptMessage<void(float)> kSetMax{"command_set_max(nValue:number)"};
constexpr ScriptMessage<void(float)> kSetOverlay{"command_set_overlay(nValue:number)"};

}  // namespace hudbar
