// HudBar (module 198): a row beside the bar's icon: the label, 3 pixels,
// the bar at its full width; the label's background and the gradient
// follow the filled end of the maximum's bar. A value bar that grows left
// mirrors the row to the left of the icon's origin. References of the wrong
// kind are dropped as the bar starts.
#include "game/menus/hudbar_qrx.h"

#include "game/common/enginemessages.h"
#include "game/menus/spritebar_qrx.h"

namespace hudbar {

using H = HudBar;

// StateMain first checks its references and measures the original widths, then lays the row out
// again every frame. The label's width gives nbarpos, where the bars start. The empty bar's
// interpolated value gives nbarpct, and from both comes nbarend, the filled end that the
// background and gradient follow. The layout helpers read these shared script locals, so they must
// run after them in each pass. Incoming values go straight to the bars, and the layout picks up
// the result by asking the empty bar.
const H::Property<EntityRef> kText{"m_eText:entity", nullptr, "control=entityref|caption=Label textbox", 3};
const H::Property<EntityRef> kTextBg{"m_eTextBg:entity", nullptr, "control=entityref|caption=Label bg sprite", 3};
// Keeps the bar from moving closer when the label is short; a negative value is raised to 0 at the
// start.
const H::Property<float> kMinTextSize{"m_nMinTextSize:number", nullptr, "control=string|caption=Min label width", 3};
const H::Property<EntityRef> kGradientOut{"m_eGradientOut:entity", nullptr, "control=entityref|caption=Gradient sprite", 3};
// Its grow direction decides which side the row is laid out on.
const H::Property<EntityRef> kBarFill{"m_eBarFill:entity", nullptr, "control=entityref|caption=Bar sprite", 3};
// Supplies the bar width if it is set, with the fill bar as fallback, and the value that places
// the filled end.
const H::Property<EntityRef> kBarEmpty{"m_eBarEmpty:entity", nullptr, "control=entityref|caption=Bar bg sprite", 3};
const H::Property<EntityRef> kBarOverlay{"m_eBarOverlay:entity", nullptr, "control=entityref|caption=Bar overlay sprite",
                                         3};

namespace {

const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};
// The gap between the label and the bar, and past the bar's filled end.
const float kGap = 3.0f;

struct StateMain : H::Block<StateMain> {
  SCRIPT_LOCAL(float, norgbarsize);
  SCRIPT_LOCAL(float, norggradientsize);
  SCRIPT_LOCAL(bool, tgrowright);
  SCRIPT_LOCAL(float, ntextsize);
  SCRIPT_LOCAL(float, nbarpos);
  SCRIPT_LOCAL(float, nbarpct);
  SCRIPT_LOCAL(float, nbarend);

  EntityRef Me() { return EntityRef(Self()); }
  float Width(const EntityRef& sprite) { return PropertyOf(sprite, kSpriteSizeProperty).Get().x; }
  // Changes only the width, so height and depth survive the layout done every frame.
  void SetWidth(const EntityRef& sprite, float width) {
    const Vector size = PropertyOf(sprite, kSpriteSizeProperty).Get();
    PropertyOf(sprite, kSpriteSizeProperty) = Vector(width, size.y, size.z);
  }
  void SetOffsetX(const EntityRef& sprite, float x) {
    const Vector offset = PropertyOf(sprite, kSpriteOffsetProperty).Get();
    PropertyOf(sprite, kSpriteOffsetProperty) = Vector(x, offset.y, offset.z);
  }

  int Body() {
    SCRIPT_BEGIN;
    // The checks must come first: the measuring and layout code below tests only whether a
    // reference is set, not what kind it is.
    SCRIPT_DO(DropWrongKind(kText, "TextBox"));
    SCRIPT_DO(DropWrongKind(kTextBg, "Sprite"));
    SCRIPT_DO(DropWrongKind(kGradientOut, "Sprite"));
    SCRIPT_DO(DropUnlessSpriteBar(kBarFill));
    SCRIPT_DO(DropUnlessSpriteBar(kBarEmpty));
    SCRIPT_DO(DropUnlessSpriteBar(kBarOverlay));
    if (Property(kMinTextSize).Get() < 0.0f) Property(kMinTextSize) = 0.0f;
    if (Property(kBarEmpty).Get().Get()) {
      norgbarsize = Width(Property(kBarEmpty).Get());
    } else if (Property(kBarFill).Get().Get()) {
      norgbarsize = Width(Property(kBarFill).Get());
    } else {
      norgbarsize = 0.0f;
    }
    // Measured once, before the loop, because LayOutGradient overwrites the sprite's width each
    // frame. Measuring inside the loop would scale an already scaled width.
    norggradientsize = Property(kGradientOut).Get().Get() ? Width(Property(kGradientOut).Get()) : 0.0f;
    SCRIPT_WAIT_FRAME();
    while (true) {
      // Without a fill bar the row grows to the right.
      tgrowright = true;
      if (Property(kBarFill).Get().Get())
        tgrowright = PropertyOf(Property(kBarFill).Get(), spritebar::kGrowDirection).Get() == spritebar::kGrowRight;
      ntextsize = Property(kMinTextSize).Get();
      if (Property(kText).Get().Get()) {
        const float label = PropertyOf(Property(kText).Get(), kActualBoxSize).Get().x;
        if (label > ntextsize.Get()) ntextsize = label;
      }
      // A label 50 wide puts the bar at 53.
      nbarpos = ntextsize.Get() + kGap;
      // Cleared before the question so that the last frame's value isn't reused.
      nbarpct = 0.0f;
      SCRIPT_ASK(nbarpct, Property(kBarEmpty).Get(), spritebar::kGetInterpolatedValue);
      // With nbarpct 0.5, a bar 200 wide and nbarpos 53, the end lies at 100 + 53 + 3 = 156.
      nbarend = nbarpct.Get() * norgbarsize.Get() + nbarpos.Get() + kGap;
      SCRIPT_DO(LayOutLabelBackground());
      SCRIPT_DO(PlaceBar(Property(kBarFill).Get()));
      SCRIPT_DO(PlaceBar(Property(kBarEmpty).Get()));
      SCRIPT_DO(PlaceBar(Property(kBarOverlay).Get()));
      SCRIPT_DO(LayOutGradient());
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // Clears the property itself, so later code needs only a null test. An unset reference is left
  // as it is.
  void DropWrongKind(const H::Property<EntityRef>& reference, const char* type) {
    const EntityRef e = Property(reference).Get();
    if (!e.Get()) return;
    bool isOfType = false;
    HANDLER_ASK(isOfType, e, kIsOfTypeMessage, type);
    if (!isOfType) Property(reference) = EntityRef();
  }
  void DropUnlessSpriteBar(const H::Property<EntityRef>& reference) {
    HANDLER_DO(DropWrongKind(reference, "Sprite"));
    // Read again because the check above may just have cleared it.
    const EntityRef e = Property(reference).Get();
    if (!e.Get()) return;
    bool isBar = false;
    // A sprite bar is recognised by having the grow direction property, not by its type name.
    HANDLER_ASK(isBar, e, kHasPropertyMessage, spritebar::kGrowDirectionName);
    if (!isBar) Property(reference) = EntityRef();
  }
  float W() { return PropertyOf(Me(), kSpriteSizeProperty).Get().x; }
  void LayOutLabelBackground() {
    const EntityRef bg = Property(kTextBg).Get();
    if (!bg.Get()) return;
    // The width is set first because the mirrored offset below reads it back: 156 wide gives x =
    // -156, so the background ends at the icon's origin.
    SetWidth(bg, nbarend.Get());
    SetOffsetX(bg, tgrowright.Get() ? W() : -Width(bg));
  }
  void PlaceBar(const EntityRef& bar) {
    if (!bar.Get()) return;
    const Vector offset = PropertyOf(bar, kSpriteOffsetProperty).Get();
    // With an icon 32 wide, nbarpos 53 and a bar 200 wide, x is 85 to the right or -253 to the
    // left. Mirroring subtracts the full bar width because x marks the bar's left end.
    const float x = tgrowright.Get() ? nbarpos.Get() + W() : -(nbarpos.Get() + norgbarsize.Get());
    HANDLER_SEND(bar, spritebar::kSetPos, Vector(x, offset.y, offset.z));
  }
  void LayOutGradient() {
    const EntityRef gradient = Property(kGradientOut).Get();
    if (!gradient.Get()) return;
    // The emptier the bar, the wider the gradient: its original width at nbarpct 1, twice that at
    // 0. A gradient 40 wide is 60 at 0.5.
    SetWidth(gradient, (2.0f - nbarpct.Get()) * norggradientsize.Get());
    // Also depends on the width just set. With nbarend 156 and a width of 60, the mirrored x is
    // -216.
    SetOffsetX(gradient, tgrowright.Get() ? nbarend.Get() + W() : -nbarend.Get() - Width(gradient));
  }

  void OnSetBar(float nValue) { HANDLER_SEND(Property(kBarFill).Get(), spritebar::kSetBar, nValue); }
  // The maximum goes to the empty bar, whose interpolated value comes back as nbarpct, so the
  // label background and gradient follow it.
  void OnSetMax(float nValue) { HANDLER_SEND(Property(kBarEmpty).Get(), spritebar::kSetBar, nValue); }
  void OnSetOverlay(float nValue) { HANDLER_SEND(Property(kBarOverlay).Get(), spritebar::kSetBar, nValue); }
};

// Starts StateMain on initialisation and otherwise just waits.
struct HudBarRoot : H::Block<HudBarRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() { HANDLER_ENTER_STATE(StateMain); }
};

}  // namespace

}  // namespace hudbar

Script* RegisterHudBarScript(int moduleIndex) {
  using namespace hudbar;
  // The three value messages are bound to StateMain's handlers, not to the root's.
  return RegisterScriptModule<HudBar>(ScriptModuleHeader("HudBar", moduleIndex).Base("Sprite"),
                                      {
                                          RootBlock<HudBarRoot>(),                                    // 0
                                          On<&HudBarRoot::OnInitializeLocal>(kInitializeLocalMessage),  // 1
                                          StateBlock<StateMain>("StateMain", kAccessPrivate),         // 2
                                          On<&StateMain::OnSetBar>(kSetBar),                          // 3
                                          On<&StateMain::OnSetMax>(kSetMax),                          // 4
                                          On<&StateMain::OnSetOverlay>(kSetOverlay),                  // 5
                                      });
}
