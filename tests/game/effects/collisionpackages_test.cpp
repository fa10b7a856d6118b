// The collision-effect trees: GFXPackageCtrl (49) and GFXEffectType (50),
// SoundPackageCtrl (46) and SoundEffectType (47) build their tables from
// their children and their local defaults and generate their children;
// GFXParticleEffectType (48) orients a hit's particles; CollisionEffectCtrl
// (53) finds both trees and answers the look-ups.
#include <gtest/gtest.h>

#include <cmath>

#include "kernel/assets/particles/particlesysteminstance.h"
#include "kernel/assets/particles/particlesystemslot.h"
#include "kernel/scenegraph/node.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/effects/effectsfixture.h"

namespace effectstest {
namespace {

// Builds small package trees by hand and turns their tables into lines of text, so that one
// comparison checks both which indices are set and what they hold.
class PackagesTest : public EffectsTest {
public:
  // The type number decides which row of the package's tables the child fills. Without a decal the
  // reference is set to null, so such a child fills a particle row and leaves the decal row empty.
  Entity* GfxType(const char* name, Entity* package, int32_t type, Entity* particle, Entity* decal = nullptr) {
    Entity* e = Make("GFXEffectType", name, package);
    Kit().SetPropertyValue(e, "m_ieffecttypes", type);
    Kit().SetPropertyValue(e, "m_eEffectParticleReference", EntityRef(particle));
    Kit().SetPropertyValue(e, "m_eEffectDecalReference", EntityRef(decal));
    return e;
  }
  Entity* SoundType(const char* name, Entity* package, int32_t type, Entity* sound) {
    Entity* e = Make("SoundEffectType", name, package);
    Kit().SetPropertyValue(e, "m_ieffecttypes", type);
    Kit().SetPropertyValue(e, "m_eeffectsoundreference", EntityRef(sound));
    return e;
  }
  // The table as "<index>:<entry name>" for each set entry.
  FxLines Entries(Entity* package, const char* list) {
    FxLines lines;
    const ScriptList<EntityRef> entries = Kit().Property<ScriptList<EntityRef>>(package, list);
    for (int32_t i = 0; i < entries.Size(); ++i) {
      // Empty rows are skipped and the index is printed, so a 72-row table with two entries reads
      // as two lines in ascending order.
      if (entries[i].Get().Get()) lines.push_back(std::to_string(i) + ":" + NameOf(entries[i].Get().Get()));
    }
    return lines;
  }
  FxLines Types(Entity* package, const char* list) {
    FxLines lines;
    const ScriptList<int32_t> types = Kit().Property<ScriptList<int32_t>>(package, list);
    for (int32_t i = 0; i < types.Size(); ++i) {
      // An unset row holds -1. Printing index and value together shows that a type sits in the row
      // of its own number, as in "20:20".
      if (types[i].Get() != -1) lines.push_back(std::to_string(i) + ":" + std::to_string(types[i].Get()));
    }
    return lines;
  }
  // Cell 0 is the reply and the arguments start at cell 1, so a look-up with two integers needs
  // three cells. The second argument is written only when two is true; b alone does not switch it
  // on.
  EntityRef AskEntity(Entity* target, const char* signature, int32_t a, int32_t b = 0, bool two = false) {
    ValueCell cells[3] = {};
    SetCellInt(&cells[1], a);
    if (two) SetCellInt(&cells[2], b);
    Kit().Send(target, signature, cells);
    return EntityRef(static_cast<Entity*>(GetCellPointer(cells)));
  }
};

// Children for 8 and 20 (particles only): entries and types there, -1
// elsewhere, no decals, 72 rows; a second child of 20 wins.
TEST_F(PackagesTest, AGfxPackageIndexesItsChildrenByType) {
  Entity* package = Make("GFXPackageCtrl", "package");
  Entity* spark = Make(nullptr, "spark", nullptr, "ParticleSystemSlot");
  Entity* dust = Make(nullptr, "dust", nullptr, "ParticleSystemSlot");
  Entity* glass = Make(nullptr, "glass", nullptr, "ParticleSystemSlot");
  GfxType("t8", package, 8, spark);
  GfxType("t20", package, 20, dust);
  // This child shares type 20 with "t20" and is added after it. Row 20 then holds "glass" and the
  // name "t20b", which shows that the later child replaces both the entity and the name.
  GfxType("t20b", package, 20, glass);
  Start(package);
  // The table has one row for each of the 72 collision effect types, however few children there
  // are.
  EXPECT_EQ(72, Kit().Property<ScriptList<EntityRef>>(package, "m_eParticleSlotList").Size());
  EXPECT_EQ((FxLines{"8:spark", "20:glass"}), Entries(package, "m_eParticleSlotList"));
  EXPECT_EQ((FxLines{"8:8", "20:20"}), Types(package, "m_iParticleSlotList"));
  EXPECT_EQ(FxLines{}, Entries(package, "m_eDecalSlotList"));
  EXPECT_EQ(FxLines{}, Types(package, "m_iDecalSlotList"));
  EXPECT_STREQ("t20b", Kit().Property<ScriptList<ScriptText>>(package, "m_sParticleSlotList")[20].Get().CStr());
  EXPECT_EQ(glass, AskEntity(package, "command_get_particle_package_effect(integer):entity", 20).Get());
  // The valid indices run from 0 to 71, so 72 is the first one past the end and -1 the first below
  // the start. Both have to answer none instead of reading outside the table.
  EXPECT_EQ(nullptr, AskEntity(package, "command_get_particle_package_effect(integer):entity", 72).Get());
  EXPECT_EQ(nullptr, AskEntity(package, "command_get_particle_package_effect(integer):entity", -1).Get());
}

// A default defining 8 and 9 under a package defining 9: the default's 8,
// the package's own 9; the set flags stay the package's.
TEST_F(PackagesTest, ALocalDefaultFillsOnlyWhatThePackageLacks) {
  Entity* fallback = Make("GFXPackageCtrl", "fallback");
  Entity* package = Make("GFXPackageCtrl", "package");
  Entity* a = Make(nullptr, "a", nullptr, "ParticleSystemSlot");
  Entity* b = Make(nullptr, "b", nullptr, "ParticleSystemSlot");
  Entity* c = Make(nullptr, "c", nullptr, "ParticleSystemSlot");
  // The same slot serves as particle and decal here, so the test can see that row 8 is taken over
  // in both tables. Type 9 is given no decal in either package.
  GfxType("d8", fallback, 8, a, a);
  GfxType("d9", fallback, 9, b);
  GfxType("own9", package, 9, c);
  Kit().SetPropertyValue(package, "m_eLocalDefault", EntityRef(fallback));
  // The steps are sent by hand to fix their order: both packages run initialize_local before the
  // package runs initialize_external, so the default's own tables are built by the time the
  // package turns to it.
  Kit().Send(fallback, "initialize_local");
  Kit().Send(package, "initialize_local");
  Kit().Send(package, "initialize_external");
  EXPECT_EQ((FxLines{"8:a", "9:c"}), Entries(package, "m_eParticleSlotList"));
  EXPECT_EQ((FxLines{"8:a"}), Entries(package, "m_eDecalSlotList"));
  EXPECT_STREQ("d8", Kit().Property<ScriptList<ScriptText>>(package, "m_sParticleSlotList")[8].Get().CStr());
  // Row 8 is filled, yet its flag is 0, because the entry came from the default. Row 9 was defined
  // by the package itself and has 1. The flags therefore tell own entries from borrowed ones.
  EXPECT_EQ(0, Kit().Property<ScriptList<int32_t>>(package, "m_tParticleSlotSetList")[8].Get());
  EXPECT_EQ(1, Kit().Property<ScriptList<int32_t>>(package, "m_tParticleSlotSetList")[9].Get());
}

// Generating on an empty package makes one effect type per collision
// effect type, in type order, named after the type.
TEST_F(PackagesTest, GenerationMakesEveryTypeInOrder) {
  Entity* package = Make("GFXPackageCtrl", "package");
  // One type exists before the generation and has a name of its own. Finding "kept" at position 20
  // tells a moved child from a newly made one, which would be named after its type.
  GfxType("kept", package, 20, nullptr);
  Kit().Send(package, "command_generate_all_child_collision_type");
  FxLines names;
  int32_t n = 0;
  // The counter is the child's position and also the type it must have, so a gap, a duplicate or a
  // wrong order among the siblings fails at the child concerned.
  for (Node* child = CastToNodeClass(package)->GetFirstChild(); child; child = child->GetNextSibling(), ++n) {
    names.push_back(NameOf(child));
    EXPECT_EQ(n, Kit().Property<int32_t>(child, "m_ieffecttypes")) << NameOf(child);
  }
  ASSERT_EQ(72u, names.size());
  EXPECT_EQ("NONE", names[0]);
  EXPECT_EQ("GENERIC_RAGDOLL", names[1]);
  EXPECT_EQ("CHARACTER", names[8]);
  EXPECT_EQ("kept", names[20]) << "an existing type is moved, not made again";
  EXPECT_EQ("MATERIAL_DEEP_WATER_10CM", names[71]);

  Entity* sounds = Make("SoundPackageCtrl", "sounds");
  Kit().Send(sounds, "command_generate_all_child_collision_type");
  // The sound package gets a shorter check: the second child has the name of type 1, and the
  // children are made with the sound script instead of the graphics one.
  EXPECT_EQ("GENERIC_RAGDOLL", NameOf(CastToNodeClass(sounds)->GetFirstChild()->GetNextSibling()));
  EXPECT_STREQ("SoundEffectType", CastToNodeClass(sounds)->GetFirstChild()->GetScriptName());
}

// A particle effect type without a particle definition makes no emitter
// on a hit, neither on itself nor on its child slots.
TEST_F(PackagesTest, AParticleHitWithoutDefinitionMakesNothing) {
  Entity* bare = Make("GFXParticleEffectType", "bare", nullptr, "ParticleSystemSlot");
  Entity* child = Make(nullptr, "child", bare, "ParticleSystemSlot");
  Start(bare);
  // The counts of 0 below mean something only while the definition really is empty, so this is
  // asserted first.
  ASSERT_TRUE(Kit().TextProperty(bare, "definition").empty());
  ParticleHit(bare, Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 0));
  EXPECT_EQ(0, CastToParticleSystemSlot(bare)->GetInstance()->GetEmitters().Count());
  EXPECT_EQ(0, CastToParticleSystemSlot(child)->GetInstance()->GetEmitters().Count());
  // The child slot is not even asked to create an emitter, which is stricter than finding that it
  // has none.
  EXPECT_EQ(0, Kit().CountReceived(child, "CreateEmitter(vector,quaternion,entity,truth):integer"));
}

// The controller publishes itself and both roots; packages are found by
// their exact names (the later of two wins); the look-ups answer entries or
// None by the rules.
TEST_F(PackagesTest, TheControllerFindsPackagesByTheirExactNames) {
  Entity* ctrl = Make("CollisionEffectCtrl", "collisions");
  Entity* soundRoot = Make(nullptr, "soundpackage", ctrl);
  // The two roots differ in case from one another on purpose: "soundpackage" is still found as the
  // sound root.
  Entity* gfxRoot = Make(nullptr, "GFXPackage", ctrl);
  Entity* character = Make("SoundPackageCtrl", "CHARACTER", soundRoot);
  Entity* other = Make("SoundPackageCtrl", "DEFAULT", soundRoot);
  // Unlike the roots, packages are matched with case. This one is named "character" and carries
  // type 9, yet it appears in neither row 8 nor row 9, so the name places a package and its type
  // number does not.
  Entity* lower = Make("SoundPackageCtrl", "character", soundRoot);
  Entity* later = Make("SoundPackageCtrl", "DEFAULT", soundRoot);
  Kit().SetPropertyValue(lower, "m_ieffecttypes", 9);
  (void)other;
  Entity* glassSound = SoundType("GLASSBOTTLE", character, 20, Sound("clink"));
  Entity* gfx = Make("GFXPackageCtrl", "CHARACTER", gfxRoot);
  Entity* spark = Make(nullptr, "spark", nullptr, "ParticleSystemSlot");
  GfxType("GLASSBOTTLE", gfx, 20, spark);
  Start(ctrl);
  Entity* library = m_kit->Library(22);
  EXPECT_EQ(ctrl, Kit().Property<EntityRef>(library, "g_eCollisionEffectDb").Get());
  EXPECT_EQ(soundRoot, Kit().Property<EntityRef>(library, "g_eSoundPackageRoot").Get()) << "the root is found case-blind";
  EXPECT_EQ(gfxRoot, Kit().Property<EntityRef>(library, "g_eGfxPackageRoot").Get());
  // DEFAULT is row 6 and CHARACTER row 8. The text cannot tell the two DEFAULT packages apart, so
  // the next check compares the entity itself.
  EXPECT_EQ((FxLines{"6:DEFAULT", "8:CHARACTER"}), Entries(ctrl, "m_eSoundPackageList"));
  EXPECT_EQ(later, Kit().Property<ScriptList<EntityRef>>(ctrl, "m_eSoundPackageList")[6].Get().Get());
  EXPECT_EQ(72, Kit().Property<ScriptList<ScriptText>>(ctrl, "m_sCollisionTypeNameList").Size());
  EXPECT_STREQ("GLASSBOTTLE", Kit().Property<ScriptList<ScriptText>>(ctrl, "m_sCollisionTypeNameList")[20].Get().CStr());

  const char* kInByEnum = "command_get_sound_in_package_based_on_enum(integer,integer):entity";
  const char* kParticleByEnum = "command_get_particle_in_package_based_on_enum(integer,integer):entity";
  const char* kByEnum = "command_get_sound_package_based_on_enum(integer):entity";
  // The first number picks the package and the second the effect type inside it: 8 leads to
  // CHARACTER, and 20 to its "GLASSBOTTLE" child. With 21 the package is found but has no such
  // child, and with 9 there is no package to ask.
  EXPECT_EQ(glassSound, AskEntity(ctrl, kInByEnum, 8, 20, true).Get());
  EXPECT_EQ(nullptr, AskEntity(ctrl, kInByEnum, 8, 21, true).Get());
  EXPECT_EQ(nullptr, AskEntity(ctrl, kInByEnum, 8, -1, true).Get());
  EXPECT_EQ(nullptr, AskEntity(ctrl, kInByEnum, 9, 20, true).Get()) << "no package of 9";
  EXPECT_EQ(spark, AskEntity(ctrl, kParticleByEnum, 8, 20, true).Get());
  EXPECT_EQ(character, AskEntity(ctrl, kByEnum, 8).Get());
  EXPECT_EQ(nullptr, AskEntity(ctrl, kByEnum, 72).Get());
  EXPECT_EQ(nullptr, AskEntity(ctrl, kByEnum, -1).Get());
  // The package applies the same upper limit when it is asked directly, without the controller in
  // between.
  EXPECT_EQ(nullptr, AskEntity(character, "command_get_sound_package_effect(integer):entity", 72).Get());

  // Without a published controller every look-up answers None.
  Kit().SetPropertyValue(library, "g_eCollisionEffectDb", EntityRef());
  // These two questions were answered with a sound and a package above. The controller still
  // exists and still receives them; just the global that publishes it has been emptied.
  EXPECT_EQ(nullptr, AskEntity(ctrl, kInByEnum, 8, 20, true).Get());
  EXPECT_EQ(nullptr, AskEntity(ctrl, kByEnum, 8).Get());
}

// Applying a sound effect type: a reference that is no sound definition
// plays on the node that was hit; nothing without a reference. The debug
// play of the controller goes through the package's local default.
TEST_F(PackagesTest, ASoundEffectTypePlaysOnTheHitNode) {
  Entity* wall = Make(nullptr, "wall", nullptr, "PivotNode");
  Entity* pivot = Make(nullptr, "pv", nullptr, "PivotNode");
  Entity* type = SoundType("t", nullptr, 20, Sound("thud"));
  Entity* silent = SoundType("s", nullptr, 20, nullptr);
  SoundHit(type, Vector(1, 2, 3), wall, pivot);
  SoundHit(silent, Vector(1, 2, 3), wall, pivot);
  // Two hits leave one line: the sound plays on "wall", the node that was hit, and not on the
  // pivot "pv", while the type without a reference adds nothing.
  EXPECT_EQ((FxLines{"thud pivot wall"}), Plays());

  Entity* ctrl = Make("CollisionEffectCtrl", "collisions");
  Entity* root = Make(nullptr, "SoundPackage", ctrl);
  Entity* fallback = Make("SoundPackageCtrl", "DEFAULT", root);
  Kit().SetPropertyValue(fallback, "m_ieffecttypes", 6);
  SoundType("GLASSBOTTLE", fallback, 20, Sound("fromdefault"));
  Entity* character = Make("SoundPackageCtrl", "CHARACTER", root);
  Kit().SetPropertyValue(character, "m_ieffecttypes", 8);
  Kit().SetPropertyValue(character, "m_eLocalDefault", EntityRef(fallback));
  // CHARACTER has a sound of its own for type 20 as well, so the name in the recorded line shows
  // which of the two packages was used.
  SoundType("GLASSBOTTLE", character, 20, Sound("own"));
  Start(ctrl);
  Kit().SendValues(ctrl, "debug_play(integer,integer)", 8, 20);
  // No package defines type 21, so this call must not add a line.
  Kit().SendValues(ctrl, "debug_play(integer,integer)", 8, 21);
  // The recorded plays accumulate, so the line from the first half is still in front. The new one
  // is "fromdefault", not "own".
  EXPECT_EQ((FxLines{"thud pivot wall", "fromdefault test"}), Plays());
}

}  // namespace
}  // namespace effectstest
