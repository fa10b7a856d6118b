// CharacterSpecialDef: the game's one tuning of the special abilities
// (electrify, rage, uber rage, bull rush, step around) and their costs. It
// stores itself in characterlib when initialised (the last one wins); every
// reader takes it from there.
#include "game/characters/characterlib_qrx.h"

namespace characterspecialdef {

// Declares a table of tuning numbers and publishes the entity that carries it. The numbers are
// script properties with a default and an editor control; no code here computes with them, so the
// limits in the control texts are the only ranges the module states. When the entity is
// initialised, its root block writes a reference to itself into the character library, and
// otherwise it only waits. Readers follow that reference, so a reader that runs before the write
// does not find this entity there.
struct CharacterSpecialDef : ScriptModule<CharacterSpecialDef> {};

// Properties 0 to 41, in declaration order (readers reach them by name).
const CharacterSpecialDef::Property<float> k0{"m_nelectrifyrange:number", "4.000000", "control=slider|min=0.0|max=6.0|caption=Max Range|category=Electrify", 3};
// The defaults of k0, k1 and k2 step down as 4, 3, 2, but each has its own slider from 0 to 6, so
// nothing here keeps that order when one of them is tuned.
const CharacterSpecialDef::Property<float> k1{"m_nelectrifypushbackrange:number", "3.000000", "control=slider|min=0.0|max=6.0|caption=Push back Range|category=Electrify", 3};
const CharacterSpecialDef::Property<float> k2{"m_nelectrifyfallrange:number", "2.000000", "control=slider|min=0.0|max=6.0|caption=Fall Range|category=Electrify", 3};
const CharacterSpecialDef::Property<float> k3{"m_nelectrifydamclose:number", "40.000000", "control=slider|min=0.0|max=200.0|caption=Dam Close|category=Electrify", 3};
const CharacterSpecialDef::Property<float> k4{"m_nelectrifydamfar:number", "15.000000", "control=slider|min=0.0|max=200.0|caption=Dam Far|category=Electrify", 3};
const CharacterSpecialDef::Property<float> k5{"m_nelectrifystunclose:number", "2.000000", "control=slider|min=0.0|max=5.0|caption=Stun Close|category=Electrify", 3};
// Has the same default as k5, so the close and far stun differ only after one of them is tuned,
// unlike the damage pair k3 and k4 with 40 and 15.
const CharacterSpecialDef::Property<float> k6{"m_nelectrifystunfar:number", "2.000000", "control=slider|min=0.0|max=5.0|caption=Stun Far|category=Electrify", 3};
// The one integer in the table: its default is written without a decimal point, although the
// slider limits keep the decimal form.
const CharacterSpecialDef::Property<int32_t> k7{"m_nelectrifycharges:integer", "10", "control=slider|min=0.0|max=20.0|caption=Charges|category=Electrify Charges", 3};
const CharacterSpecialDef::Property<float> k8{"m_ndamageperchargeattack:number", "10.000000", "control=slider|min=0.0|max=20.0|caption=Damage/charge (attack)|category=Electrify Charges", 3};
const CharacterSpecialDef::Property<float> k9{"m_nstunperchargeattack:number", "2.000000", "control=slider|min=0.0|max=10.0|caption=Stun/charge (attack)|category=Electrify Charges", 3};
const CharacterSpecialDef::Property<float> k10{"m_ndamageperchargedefence:number", "10.000000", "control=slider|min=0.0|max=20.0|caption=Damage/charge (defence)|category=Electrify Charges", 3};
const CharacterSpecialDef::Property<float> k11{"m_nstunperchargedefence:number", "2.000000", "control=slider|min=0.0|max=10.0|caption=Stun/charge (defence)|category=Electrify Charges", 3};
// The default sits at the top of the slider, so the slider can only shorten it.
const CharacterSpecialDef::Property<float> k12{"m_nelectrifyrechargetime:number", "100.000000", "control=slider|min=0.0|max=100.0|caption=Recharge Time|category=Electrify General", 3};
const CharacterSpecialDef::Property<float> k13{"m_nelectrifyblockcost:number", "0.050000", "control=slider|min=0.0|max=0.2|caption=Block cost|category=Electrify Charges", 3};
const CharacterSpecialDef::Property<float> k14{"m_nelectrifyshielddischargetime:number", "30.000000", "control=slider|min=0.0|max=100.0|caption=Shield Discharge Time|category=Electrify General", 3};
// A string control carries no min or max, so here and on the other properties with this control
// nothing in the table bounds the number typed in.
const CharacterSpecialDef::Property<float> k15{"m_nelectrifypercombohit:number", "0.015000", "control=string|caption=Elec per Combo Hit|category=Electrify General", 3};
const CharacterSpecialDef::Property<float> k16{"m_nelectrifypercombocomplete:number", "0.030000", "control=string|caption=Elec per Combo Compl|category=Electrify General", 3};
const CharacterSpecialDef::Property<float> k17{"m_nelectrifyperfinishmove:number", "0.050000", "control=string|caption=Elec per Finish Move|category=Electrify General", 3};
// Zero by default, as is k19, so neither cost has an amount until it is tuned.
const CharacterSpecialDef::Property<float> k18{"m_ngrenadecost:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Grenade Cost |category=General Cost", 3};
const CharacterSpecialDef::Property<float> k19{"m_narmorcost:number", "0.000000", "control=slider|min=0.0|max=1.0|caption=Armor Cost |category=General Cost", 3};
const CharacterSpecialDef::Property<float> k20{"m_ncostupgradebonus:number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Upgrade bonus|category=General Cost", 3};
const CharacterSpecialDef::Property<float> k21{"m_nragemultiplierdamagetaken:number", "0.017000", "control=string|caption=Damage taken multiplier|category=Rage", 3};
const CharacterSpecialDef::Property<float> k22{"m_nragemultiplierdamagegiven:number", "0.011000", "control=string|caption=Damage given muliplier|category=Rage", 3};
// k23 to k25 repeat the defaults of k15 to k17 (0.015, 0.03, 0.05) but are separate values: tuning
// one set leaves the other as it was.
const CharacterSpecialDef::Property<float> k23{"m_nragepercombohit:number", "0.015000", "control=string|caption=Rage per Combo Hit|category=Rage", 3};
const CharacterSpecialDef::Property<float> k24{"m_nragepercombocomplete:number", "0.030000", "control=string|caption=Rage per Compl Combo|category=Rage", 3};
const CharacterSpecialDef::Property<float> k25{"m_nrageperfinishmove:number", "0.050000", "control=string|caption=Rage per Finish Move|category=Rage", 3};
// The slider starts at 0.001 and not at 0, so it cannot set a hang time of exactly zero.
const CharacterSpecialDef::Property<float> k26{"m_nragehangtime:number", "1.000000", "control=slider|min=0.001|max=20.0|caption=Hangtime before cooldown|category=Rage", 3};
// The slider goes down to -1, as it does for k31 and k32, so code that reads these rates has to
// cope with a negative number.
const CharacterSpecialDef::Property<float> k27{"m_nragecooldownpersecond:number", "0.100000", "control=slider|min=-1.0|max=3.0|caption=Cooldown per sec|category=Rage", 3};
const CharacterSpecialDef::Property<float> k28{"m_nragecost:number", "1.000000", "control=slider|min=0.0|max=1.0|caption=Bull rush Rage cost|category=Rage", 3};
const CharacterSpecialDef::Property<float> k29{"m_nrageupgradebonus:number", "0.100000", "control=slider|min=0.0|max=1.0|caption=Upgrade bonus|category=Rage", 3};
const CharacterSpecialDef::Property<float> k30{"m_nsteparoundstunduration:number", "0.500000", "control=slider|min=0.0|max=4.0|caption=Stun duration of target|category=Step Around", 3};
// Separate from k27 although both default to 0.1; a change to the normal cooldown does not carry
// over.
const CharacterSpecialDef::Property<float> k31{"m_nrageubercooldownpersecond:number", "0.100000", "control=slider|min=-1.0|max=3.0|caption=Uber Cooldown per sec|category=Rage Uber", 3};
const CharacterSpecialDef::Property<float> k32{"m_nrageubercooldowndual:number", "0.300000", "control=slider|min=-1.0|max=3.0|caption=Uber Cooldown (dual)|category=Rage Uber", 3};
// The slider starts at 1.1, so it cannot bring the factor down to 1 or below.
const CharacterSpecialDef::Property<float> k33{"m_nrageuberdamagefactor:number", "4.000000", "control=slider|min=1.1|max=10.0|caption=Uber Damage factor|category=Rage Uber", 3};
const CharacterSpecialDef::Property<float> k34{"m_nrageuberanimationspeed:number", "1.150000", "control=slider|min=1.0|max=1.5|caption=Uber Animation Speed|category=Rage Uber", 3};
// Runs from 0 to 1, while the speeds in k34 and k36 run from 1 to 1.5: this one can only slow down
// or leave unchanged, and can reach zero.
const CharacterSpecialDef::Property<float> k35{"m_nrageuberenemyspeed:number", "0.300000", "control=slider|min=0.0|max=1.0|caption=Uber Enemy Speed|category=Rage Uber", 3};
const CharacterSpecialDef::Property<float> k36{"m_nrageubercoopspeed:number", "1.150000", "control=slider|min=1.0|max=1.5|caption=Uber (coop) Speed|category=Rage Uber", 3};
// Shares its caption with k22, and only the category tells the two apart in the editor. The
// default is about a sixth of the other one, 0.0018 against 0.011.
const CharacterSpecialDef::Property<float> k37{"m_nrageubermultiplierdamagegiven:number", "0.001800", "control=string|caption=Damage given muliplier|category=Rage Uber", 3};
const CharacterSpecialDef::Property<float> k38{"m_nbullrushdamage:number", "40.000000", "control=slider|min=0.0|max=40.0|caption=Bull Rush Damage|category=Bull Rush", 3};
const CharacterSpecialDef::Property<float> k39{"m_nbullrushstun:number", "3.000000", "control=slider|min=0.0|max=10.0|caption=Bull Rush Stun|category=Bull Rush", 3};
// A quarter of the default in k38, but stored as its own amount and not as a fraction, so it does
// not follow when k38 is changed.
const CharacterSpecialDef::Property<float> k40{"m_nbullrushsecondarydamage:number", "10.000000", "control=slider|min=0.0|max=40.0|caption=Bull 2ndary damage|category=Bull Rush", 3};
const CharacterSpecialDef::Property<float> k41{"m_nbullrushsecondarystun:number", "2.000000", "control=slider|min=0.0|max=10.0|caption=Bull 2ndary stun Stun|category=Bull Rush", 3};

// The body does no work of its own; the block is there to carry the initialise handler.
struct Root : CharacterSpecialDef::Block<Root> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // The write goes to a property of the library's entity, not of this one, and does not look at
    // what is stored there, so an earlier reference is replaced without notice.
    PropertyOf(CharacterLib::GetLibraryEntity(), characterlib::kCharacterSpecialDef) = EntityRef(Self());
  }
};

}  // namespace characterspecialdef

Script* RegisterCharacterSpecialDefScript(int moduleIndex) {
  using namespace characterspecialdef;
  // The handler has to be listed here to be tied to the initialise message; without the entry the
  // reference would not reach the library.
  return RegisterScriptModule<CharacterSpecialDef>(ScriptModuleHeader("CharacterSpecialDef", moduleIndex).Base("Node"),
                                                   {RootBlock<Root>(), On<&Root::OnInitializeLocal>(kInitializeLocalMessage)});
}
