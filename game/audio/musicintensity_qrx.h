#pragma once
// The music's measure of the fight. MusicIntensityCtrl (module 299) counts,
// once a frame, the attackers around the watched faction's agents and
// publishes a level from 0 (no fight) to 5 in SoundLib's third entry.
// MusicIntensityDefinition (298) lists the track states of levels 1 to 5;
// MusicIntensityContainer (302) holds a set-up's definitions and names the
// one in use.
#include "game/gamemodules.h"

struct MusicIntensityCtrl : ScriptModule<MusicIntensityCtrl> {};
struct MusicIntensityContainer : ScriptModule<MusicIntensityContainer> {};
struct MusicIntensityDefinition : ScriptModule<MusicIntensityDefinition> {};

namespace musicintensity {

extern const MusicIntensityCtrl::Property<int32_t> kWatchedFaction;        // 0
extern const MusicIntensityCtrl::Property<int32_t> kIntensityLevel;        // 1
extern const MusicIntensityCtrl::Property<int32_t> kPrevIntensityLevel;    // 2

extern const MusicIntensityContainer::Property<ScriptList<EntityRef>> kIntensityDefinitionList;  // 0
extern const MusicIntensityContainer::Property<EntityRef> kDefaultIntensityDefinition;           // 1

extern const MusicIntensityDefinition::Property<ScriptList<EntityRef>> kIntensityLevelList;      // 0

template <typename S>
using Msg = ScriptMessage<S>;
// The published level (the spelling is the one every caller uses).
constexpr Msg<int32_t()> kGetIntensityLevel{"commmand_get_intensity_level:integer"};
constexpr Msg<void(EntityRef)> kSetDefaultIntensityDefinition{"command_set_default_intensity_definition(entity)"};
constexpr Msg<void()> kSetName{"command_set_name"};

}  // namespace musicintensity
