// CharacterSimple: a scenery character that plays one animation on a loop,
// from a random phase at a random speed, through an animation layer and a
// blend source it makes under itself.
#include "game/gamemodules.h"

namespace charactersimple {

struct CharacterSimple : ScriptModule<CharacterSimple> {};

// The two created nodes are kept in properties, while the anim slot is set from outside through
// its caption.
const CharacterSimple::Property<EntityRef> kAnimLayer{"_eAnimLayer:entity", nullptr, nullptr, 1};
const CharacterSimple::Property<EntityRef> kBlendSrc{"_eBlendSrc:entity", nullptr, nullptr, 1};
const CharacterSimple::Property<EntityRef> kAnimSlot{"_eAnimSlot:entity", nullptr,
                                                     "control=entityref|caption=Anim slot", 1};

// AnimBlendSource.
const ScriptNamedProperty<ScriptText> kAnimSlotNameOf{"animSlotName:string"};
const ScriptNamedProperty<float> kBlendSourceWeightOf{"blendSourceWeight:number"};
const ScriptNamedProperty<float> kSpeedFactorOf{"speedFactor:number"};
const ScriptNamedProperty<float> kPlayPosOf{"playPos:number"};
constexpr ScriptMessage<void(EntityRef)> kSetAnimSlot{"SetAnimSlot(entity)"};
constexpr ScriptMessage<void()> kPlay{"Play"};

// Written as text to the source's animSlotName. An entity set in kAnimSlot is sent separately
// afterwards.
const char kSlotName[] = "{KRV_COM_ATT_special_rage.animation}";
const float kSlowest = 0.7f;
// Width of the speed span above kSlowest: a draw of 0 gives 0.7, 0.5 gives 0.7 + 0.6 * 0.5 = 1.0,
// and 1 would give 1.3.
const float kSpeedRange = 0.6f;

struct Root : CharacterSimple::Block<Root> {
  int Body() {
    // The body has no work of its own; the loop keeps it from reaching its end. The setup happens
    // in OnInitializeLocal.
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Builds the chain from the top down, since the layer is the parent of the blend source, then
  // configures the source, starts it and varies speed and phase.
  void OnInitializeLocal() {
    EntityRef made;
    HANDLER_CALL_FOR(made, kCreateNodeBuiltin, "AnimLayer", Self());
    Property(kAnimLayer) = made;
    // Cleared because the next creation is conditional; otherwise a missing layer would leave the
    // old value to be stored as the blend source.
    made = EntityRef();
    if (Property(kAnimLayer).Get().Get()) HANDLER_CALL_FOR(made, kCreateNodeBuiltin, "AnimBlendSource", Property(kAnimLayer).Get());
    Property(kBlendSrc) = made;
    const EntityRef source = Property(kBlendSrc);
    // Without a source there is nothing to configure or play, so the character stays without its
    // loop.
    if (!source.Get()) return;
    PropertyOf(source, kAnimSlotNameOf) = kSlotName;
    PropertyOf(source, kBlendSourceWeightOf) = 1.0f;
    // Optional: with no slot entity set, the source keeps just the name written above. The slot
    // goes out before kPlay.
    if (Property(kAnimSlot).Get().Get()) HANDLER_SEND(source, kSetAnimSlot, Property(kAnimSlot).Get());
    HANDLER_SEND(source, kPlay);
    float r1 = 0.0f;
    float r2 = 0.0f;
    // Two separate draws, so that characters with a similar speed do not also share their phase.
    HANDLER_CALL_FOR(r1, kRandNumberBuiltin);
    HANDLER_CALL_FOR(r2, kRandNumberBuiltin);
    PropertyOf(source, kSpeedFactorOf) = kSlowest + kSpeedRange * r1;
    // The draw is used unscaled as the play position, unlike the speed, which is mapped onto its
    // span.
    PropertyOf(source, kPlayPosOf) = r2;
  }
};

}  // namespace charactersimple

Script* RegisterCharacterSimpleScript(int moduleIndex) {
  using namespace charactersimple;
  // Registers the module on the base "Character" and binds the initialize message to the setup;
  // without that binding no layer or source would be made.
  return RegisterScriptModule<CharacterSimple>(ScriptModuleHeader("CharacterSimple", moduleIndex).Base("Character"),
                                               {
                                                   RootBlock<Root>(),
                                                   On<&Root::OnInitializeLocal>(kInitializeLocalMessage),
                                               });
}
