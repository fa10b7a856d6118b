// TextBoxContentSizer (module 244): grows the text box's parent sprite (its
// frame) when the text needs more room than the box had at start: wider,
// centred, for a long line (it never shrinks back), or taller for more
// lines, with the share of the parent outside the box kept. The parent's
// other sprite children keep their own saved width or height and anchors.
//
// A box whose margins take the whole parent (a margin of 1 or more) leaves
// the height alone rather than dividing by no height or a negative one.
#include "game/common/enginemessages.h"
#include "game/gamemodules.h"

namespace textboxcontentsizer {

// Fits the parent sprite around the text by comparing the text's size with the size this box had
// at initialisation. SizerRoot saves that size in _vOrgSize and enters StateMain, which records
// the parent's left anchor and its other sprite children and then runs FitWidth or FitHeight each
// frame. Both resize the parent and afterwards write recorded values back to the siblings. The
// recording must come before the first resize, or changed values would be taken for the originals.
struct TextBoxContentSizer : ScriptModule<TextBoxContentSizer> {};
using Z = TextBoxContentSizer;

// Read anew each frame, so the sizing may switch between width and height while the state runs.
const Z::Property<bool> kFitWidth{"m_tFitWidth:truth", "true", "control=truth", 3};
const Z::Property<Vector> kOrgSize{"_vOrgSize:vector", nullptr, nullptr, 3};

namespace {

const ScriptNamedProperty<int32_t> kStringWidth{"stringWidth:integer"};
const ScriptNamedProperty<Vector> kActualBoxSize{"actualBoxSize:vector"};
const ScriptNamedProperty<float> kLeftAnchor{"leftAnchor:number"};
const ScriptNamedProperty<float> kTopAnchor{"topAnchor:number"};
const ScriptNamedProperty<float> kBottomAnchor{"bottomAnchor:number"};
const ScriptNamedProperty<int32_t> kVerticalSizeModifier{"verticalSizeModifier:integer"};
const int32_t kAnchorBoth = 1;

struct StateMain : Z::Block<StateMain> {
  // The four lists are filled together in SaveSiblings: one index names the same sibling in each.
  SCRIPT_LOCAL(ScriptList<EntityRef>, esiblinglist);
  SCRIPT_LOCAL(ScriptList<Vector>, vsiblingsizelist);
  SCRIPT_LOCAL(ScriptList<float>, nsiblingleftanchorlist);
  SCRIPT_LOCAL(ScriptList<float>, nsiblingtopanchorlist);
  SCRIPT_LOCAL(EntityRef, esibling);
  SCRIPT_LOCAL(float, nparentleft);
  SCRIPT_LOCAL(float, nwidth);
  SCRIPT_LOCAL(int32_t, i);
  SCRIPT_LOCAL(float, nheight);
  SCRIPT_LOCAL(float, nmargin);
  // The script uses the names i and nmargin for more than one local; the C++ members need
  // different names, so they carry the script name as text.
  SCRIPT_LOCAL_NAMED(int32_t, iheightsibling, "i");
  SCRIPT_LOCAL_NAMED(float, nshrinkmargin, "nmargin");
  SCRIPT_LOCAL_NAMED(int32_t, ishrinksibling, "i");

  EntityRef Me() { return EntityRef(Self()); }
  EntityRef Parent() { return PropertyOf(Me(), kLogicalParentProperty).Get(); }
  // Without a sprite for a parent the state ends: the box idles in its root.
  void EndUnlessParentIsSprite() {
    bool sprite = false;
    HANDLER_ASK(sprite, Parent(), kIsOfTypeMessage, "Sprite");
    if (!sprite) HANDLER_END_BLOCK(StateMain);
  }

  int Body() {
    SCRIPT_BEGIN;
    // Emptied on entry, before the parent test can end the state, so a new run does not append to
    // old records.
    esiblinglist.Clear();
    vsiblingsizelist.Clear();
    nsiblingleftanchorlist.Clear();
    nsiblingtopanchorlist.Clear();
    SCRIPT_DO(EndUnlessParentIsSprite());
    nparentleft = PropertyOf(Parent(), kLeftAnchor).Get();
    SCRIPT_DO(SaveSiblings());
    while (true) {
      if (Property(kFitWidth).Get()) {
        FitWidth();
      } else {
        FitHeight();
      }
      SCRIPT_WAIT_FRAME();
    }
    SCRIPT_END;
  }
  // The parent's other sprite children, their sizes and anchors, once.
  void SaveSiblings() {
    for (esibling = PropertyOf(Parent(), kFirstLogicalChildProperty).Get(); esibling.Get().Get();
         esibling = PropertyOf(esibling.Get(), kNextLogicalSiblingProperty).Get()) {
      const EntityRef sibling = esibling.Get();
      // The walk starts at the parent's first child, so it meets this box too, which must not be
      // held to a recorded size.
      if (sibling.Get() == Self()) continue;
      bool sprite = false;
      HANDLER_ASK(sprite, sibling, kIsOfTypeMessage, "Sprite");
      if (!sprite) continue;
      esiblinglist.PushBack(sibling);
      vsiblingsizelist.PushBack(PropertyOf(sibling, kSpriteSizeProperty).Get());
      nsiblingleftanchorlist.PushBack(PropertyOf(sibling, kLeftAnchor).Get());
      nsiblingtopanchorlist.PushBack(PropertyOf(sibling, kTopAnchor).Get());
    }
  }
  void FitWidth() {
    nwidth = static_cast<float>(PropertyOf(Me(), kStringWidth).Get());
    // Compared with the starting width, not the parent's present one. With 300 at the start, a
    // line of 500 sets the parent to 500 and a later one of 400 sets it to 400; one of 250 returns
    // here and leaves 400.
    if (nwidth <= Property(kOrgSize).Get().x) return;
    const EntityRef parent = Parent();
    const Vector size = PropertyOf(parent, kSpriteSizeProperty).Get();
    PropertyOf(parent, kSpriteSizeProperty) = Vector(nwidth.Get(), size.y, size.z);
    const Vector offset = PropertyOf(parent, kSpriteOffsetProperty).Get();
    // Half the width to the left puts the parent's middle on its anchor point: a width of 500 runs
    // from -250 to 250.
    PropertyOf(parent, kSpriteOffsetProperty) = Vector(-nwidth.Get() / 2.0f, offset.y, offset.z);
    PropertyOf(parent, kLeftAnchor) = nparentleft.Get();
    for (i = 0; i < esiblinglist.Size(); i = i + 1) {
      const EntityRef sibling = esiblinglist[i.Get()].Get();
      const Vector own = PropertyOf(sibling, kSpriteSizeProperty).Get();
      PropertyOf(sibling, kSpriteSizeProperty) = Vector(vsiblingsizelist[i.Get()].Get().x, own.y, own.z);
      PropertyOf(sibling, kLeftAnchor) = nsiblingleftanchorlist[i.Get()].Get();
    }
  }
  void FitHeight() {
    nheight = PropertyOf(Me(), kActualBoxSize).Get().y;
    nmargin = PropertyOf(Me(), kTopAnchor).Get();
    // The margin is the share of the parent's height above the box, plus the share below it when
    // both edges are anchored. Top 0.1 and bottom 0.9 give 0.1 + 1 - 0.9 = 0.2.
    if (PropertyOf(Me(), kVerticalSizeModifier).Get() == kAnchorBoth) nmargin = nmargin.Get() + 1.0f - PropertyOf(Me(), kBottomAnchor).Get();
    if (nmargin >= 1.0f) return;
    const float orgHeight = Property(kOrgSize).Get().y;
    if (nheight > orgHeight) {
      SetParentHeight(nheight.Get(), nmargin.Get());
    } else if (PropertyOf(Parent(), kSpriteSizeProperty).Get().y != orgHeight) {
      nshrinkmargin = nmargin.Get();
      SetParentHeight(orgHeight, nshrinkmargin.Get());
    }
  }
  void SetParentHeight(float height, float margin) {
    const EntityRef parent = Parent();
    const Vector size = PropertyOf(parent, kSpriteSizeProperty).Get();
    // The box fills 1 - margin of the parent, so a text 160 high with a margin of 0.2 needs 160 /
    // 0.8 = 200. The result comes from the wanted height, not from the parent's present one, so
    // repeating it each frame does not build up.
    PropertyOf(parent, kSpriteSizeProperty) = Vector(size.x, height / (1.0f - margin), size.z);
    PropertyOf(parent, kLeftAnchor) = nparentleft.Get();
    for (iheightsibling = 0; iheightsibling < esiblinglist.Size(); iheightsibling = iheightsibling + 1) {
      const int32_t k = iheightsibling.Get();
      const EntityRef sibling = esiblinglist[k].Get();
      const Vector own = PropertyOf(sibling, kSpriteSizeProperty).Get();
      PropertyOf(sibling, kSpriteSizeProperty) = Vector(own.x, vsiblingsizelist[k].Get().y, own.z);
      PropertyOf(sibling, kTopAnchor) = nsiblingtopanchorlist[k].Get();
    }
  }
};

struct SizerRoot : Z::Block<SizerRoot> {
  int Body() {
    SCRIPT_BEGIN;
    while (true) SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnInitializeLocal() {
    // StateMain compares against this size, so it is saved before the state is entered.
    Property(kOrgSize) = PropertyOf(EntityRef(Self()), kSpriteSizeProperty).Get();
    HANDLER_ENTER_STATE(StateMain);
  }
};

}  // namespace

}  // namespace textboxcontentsizer

Script* RegisterTextBoxContentSizerScript(int moduleIndex) {
  using namespace textboxcontentsizer;
  return RegisterScriptModule<TextBoxContentSizer>(
      ScriptModuleHeader("TextBoxContentSizer", moduleIndex).Base("TextBox"),
      {
          RootBlock<SizerRoot>(),                                      // 0
          On<&SizerRoot::OnInitializeLocal>(kInitializeLocalMessage),  // 1
          StateBlock<StateMain>("StateMain", kAccessPrivate),          // 2
      });
}
