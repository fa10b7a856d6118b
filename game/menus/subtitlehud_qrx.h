#pragma once
// subtitlehud: the one on-screen subtitle box (module 284, a TextBox of the
// HUD), held in PlayerLib's third property. Playing sound definitions ask it
// for the subtitle node of their sound and show their lines through it every
// frame; one owner holds the box at a time, and mission speech may take it
// and damps the other sounds while it shows. SubtitleSlotRegister (286)
// hands the level's subtitle node to it.
#include "game/gamemodules.h"

struct SubtitleHUD : ScriptModule<SubtitleHUD> {};

namespace subtitlehud {

const int kModuleIndex = 284;

extern const SubtitleHUD::Property<EntityRef> kSubtitleSlot;  // 0 _eSubtitleSlot
extern const SubtitleHUD::Property<Vector> kOrgPos;           // 1 _vOrgPos

constexpr ScriptMessage<void(EntityRef)> kSetSubtitleSlot{"command_set_subtitle_slot(eSubtitleSlot:entity)"};
constexpr ScriptMessage<EntityRef(EntityRef)> kGetSubtitleSlotForSoundSlot{
    "command_get_subtitle_slot_for_sound_slot(eSoundSlot:entity):entity"};
constexpr ScriptMessage<void()> kClear{"command_clear"};
constexpr ScriptMessage<void(EntityRef, int32_t)> kSetSlot{"command_set_slot(e:entity,i:integer)"};
constexpr ScriptMessage<void(EntityRef, float, EntityRef)> kShowSubtitle{
    "command_show_subtitle(eSubtitleSlot:entity,nTime:number,eOwner:entity)"};

}  // namespace subtitlehud

// The subtitle box PlayerLib holds (null before one has initialised).
EntityRef PlayerLibSubtitleBox();
