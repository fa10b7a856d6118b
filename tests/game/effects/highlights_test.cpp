// The highlights: FxHighlightCtrl (57) and FxHighlightDef (56). A copy of
// each render instance's texture sheet, made and deleted by the sheet's
// texture; the blend in, hold and blend out of bloom and self-illumination;
// restarts, removals, the kill on leaving; the registry of definitions by
// id; records whose model or definition is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/assets/book/book.h"
#include "kernel/assets/book/texturesheet.h"
#include "kernel/assets/texture/texture.h"
#include "kernel/script/entity/entity.h"
#include "tests/game/effects/effectsfixture.h"
#include "tests/support/registrationcheck.h"

namespace effectstest {
namespace {

REGISTRATION_TABLE(56) {
  return {{"FxHighlightDef", 56, "Node", nullptr, false, false},
          {{"m_iHighlightId", "integer", "0", "control=autodropdown|items=HIGHLIGHT|caption=Highlight def", 3},
           {"m_nBlendInTime", "number", "0.300000", "control=string|caption=Blend in time", 3},
           {"m_nBlendOutTime", "number", "1.000000", "control=string|caption=Blend out time", 3},
           {"m_nduration", "number", "0.000000", "control=string|caption=Total duration", 3},
           {"m_nBloomPower", "number", "0.000000",
            "control=slider|min=0.0|max=1.0|caption=bloompower|subcategory=Texture sheet override", 3},
           {"m_nSelfIllumination", "number", "0.000000",
            "control=slider|min=0.0|max=1.0|caption=SI|subcategory=Texture sheet override", 3},
           {"m_vSelfIlluminationColor", "vector", "1.000000 1.000000 1.000000",
            "control=colorrgb|caption=SI color|subcategory=Texture sheet override", 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 56}, {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 56}}};
}

REGISTRATION_TABLE(57) {
  const std::string sheets = "OverrideSheetStructList:list(OverrideSheetStruct)";
  return {{"FxHighlightCtrl", 57, "Node", nullptr, false, false},
          {{"_eHighlightDefList", "list(Entity)", nullptr, nullptr, 3}},
          {{"_root", EXPECT_ROOT, 3, {}, -1, 0, 57},
           {"initialize_local", EXPECT_HANDLER, 3, {}, 0, 0, 57},
           {"command_register_highlight_def(entity)", EXPECT_HANDLER, 3, {"eHighlightDef:Entity"}, 0, 0, 57},
           {"StateMain", EXPECT_STATE, 3,
            {"overridemodelstructlist:list(OverrideModelStruct)", "overridemodelstruct:OverrideModelStruct", "i:integer"},
            -1, 0, 57},
           {"command_highlight(entity,integer)", EXPECT_HANDLER, 3, {"eBaseModel:Entity", "iHighlight:integer"}, 3, 0, 57},
           {"command_highlight_def(entity,entity)", EXPECT_HANDLER, 3, {"eBaseModel:Entity", "eOverrideDef:Entity"}, 3, 0, 57},
           {"command_unhighlight(entity)", EXPECT_HANDLER, 3, {"eBaseModel:Entity"}, 3, 0, 57},
           {"command_kill_all_highlights", EXPECT_HANDLER, 3, {}, 3, 0, 57},
           {"playmode_end", EXPECT_HANDLER, 3, {}, 3, 0, 57},
           {"deinitialize", EXPECT_HANDLER, 3, {}, 3, 0, 57},
           {"BlendOverrideSheets", EXPECT_FUNCTION, 1, {"nBlend:number", "eOverrideDef:Entity", sheets}, -1, 0, 57},
           {"AssignOverrideSheets", EXPECT_FUNCTION, 1, {"eBaseModel:Entity", sheets}, -1, 0, 57},
           {"UnassignOverrideSheets", EXPECT_FUNCTION, 1, {"eBaseModel:Entity", sheets}, -1, 0, 57}}};
}

// A model's own look, per sheet, and a definition's target look.
struct Look {
  float bloom;
  float illumination;
  Vector colour;
};
const Look kTarget = {1.0f, 0.8f, Vector(1.0f, 0.5f, 0.0f)};

class HighlightsTest : public EffectsTest {
protected:
  void BeforeStart(GameModuleKit& kit) override { kit.UseEffectNodeTypes(); }
  void SetUp() override {
    EffectsTest::SetUp();
    m_texture = SheetTexture();
    ASSERT_NE(nullptr, m_texture);
    Kit().WatchDeliveriesTo(m_texture, [this](const ScriptDelivery& d) {
      if (d.messageId != ScriptMessageId("DeleteSheet(entity)")) return;
      m_deleted.push_back(NameOf(static_cast<Entity*>(GetCellPointer(d.cells))));
    });
    m_highlights = Make("FxHighlightCtrl", "highlights");
    Kit().Send(m_highlights, "initialize_local");
  }
  int SheetCount() { return m_texture->GetBook()->GetSheetCount(); }
  Entity* Sheet(const char* name, const Look& look) { return TextureSheetOf(name, look.bloom, look.illumination, look.colour); }
  Entity* Model(const char* name, const std::vector<Entity*>& sheets) { return RenderedModel(name, sheets); }
  std::vector<Entity*> Worn(Entity* model) { return WornSheets(model); }
  // A definition below the controller (or parent), registered as the scene starts it.
  Entity* Definition(const char* name, int32_t id, float in, float out, float duration, const Look& look = kTarget,
                     Entity* parent = nullptr) {
    Entity* d = Make("FxHighlightDef", name, parent ? parent : m_highlights);
    Kit().SetPropertyValue(d, "m_iHighlightId", id);
    SetTimes(d, in, out, duration);
    Kit().SetPropertyValue(d, "m_nBloomPower", look.bloom);
    Kit().SetPropertyValue(d, "m_nSelfIllumination", look.illumination);
    Kit().SetPropertyValue(d, "m_vSelfIlluminationColor", look.colour);
    Kit().Send(d, "initialize_local");
    return d;
  }
  void SetTimes(Entity* d, float in, float out, float duration) {
    Kit().SetPropertyValue(d, "m_nBlendInTime", in);
    Kit().SetPropertyValue(d, "m_nBlendOutTime", out);
    Kit().SetPropertyValue(d, "m_nduration", duration);
  }
  void HighlightById(Entity* model, int32_t id) {
    Kit().SendValues(m_highlights, "command_highlight(entity,integer)", EntityRef(model), id);
  }
  void HighlightWith(Entity* model, Entity* def) {
    Kit().SendValues(m_highlights, "command_highlight_def(entity,entity)", EntityRef(model), EntityRef(def));
  }
  void Unhighlight(Entity* model) { Kit().SendValues(m_highlights, "command_unhighlight(entity)", EntityRef(model)); }
  std::vector<Entity*> Registry() {
    std::vector<Entity*> out;
    const ScriptList<EntityRef> list = Kit().Property<ScriptList<EntityRef>>(m_highlights, "_eHighlightDefList");
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list[i].Get().Get());
    return out;
  }
  // Every sheet the model wears is a copy of its own, named after it, whose
  // look is the own one blended towards the target by w.
  void ExpectBlend(Entity* model, const std::vector<Entity*>& own, const std::vector<Look>& looks, float w,
                   const Look& target, const std::string& what) {
    const std::vector<Entity*> worn = Worn(model);
    ASSERT_EQ(own.size(), worn.size()) << what;
    for (size_t i = 0; i < worn.size(); ++i) {
      ASSERT_NE(own[i], worn[i]) << what << ": sheet " << i << " is a copy";
      EXPECT_EQ("AUTO_OVERRIDE_SHEET_" + NameOf(own[i]), NameOf(worn[i])) << what;
      EXPECT_NEAR((1 - w) * looks[i].bloom + w * target.bloom, Kit().Property<float>(worn[i], "bloomPower"), 1e-4f)
          << what << " sheet " << i;
      EXPECT_NEAR((1 - w) * looks[i].illumination + w * target.illumination,
                  Kit().Property<float>(worn[i], "selfIlluminance"), 1e-4f)
          << what << " sheet " << i;
      const Vector c = Kit().Property<Vector>(worn[i], "selfIlluminanceColor");
      EXPECT_NEAR((1 - w) * looks[i].colour.x + w * target.colour.x, c.x, 1e-4f) << what;
      EXPECT_NEAR((1 - w) * looks[i].colour.y + w * target.colour.y, c.y, 1e-4f) << what;
      EXPECT_NEAR((1 - w) * looks[i].colour.z + w * target.colour.z, c.z, 1e-4f) << what;
      // The own sheet keeps its look.
      EXPECT_FLOAT_EQ(looks[i].bloom, Kit().Property<float>(own[i], "bloomPower")) << what;
    }
  }

  Texture* m_texture = nullptr;
  Entity* m_highlights = nullptr;
  std::vector<std::string> m_deleted;
};

TEST_F(HighlightsTest, RegisterAsTheirTablesGive) {
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(56));
  EXPECT_EQ(std::vector<std::string>(), CheckRegisteredModule(57));
  EXPECT_EQ(m_highlights, Kit().Property<EntityRef>(m_kit->Library(22), "g_eHighlightCtrl").Get()) << "published";
}

// Blend in over 0.3 s in frames of 0.1 s, then held (duration 0) until the
// un-highlight; with duration 2 and blend out 1 the look falls from 2 s on
// and the own sheets are back, every copy deleted, about 3 s after the start.
TEST_F(HighlightsTest, BlendInHoldAndBlendOutOverTheDefinitionsTimes) {
  const std::vector<Look> looks = {{0.2f, 0.1f, Vector(0.5f, 0.0f, 1.0f)}, {0.6f, 0.3f, Vector(0.0f, 1.0f, 0.0f)}};
  const std::vector<Entity*> own = {Sheet("skin", looks[0]), Sheet("cloth", looks[1])};
  Entity* model = Model("model", own);
  Entity* held = Definition("held", 1, 0.3f, 1.0f, 0.0f);
  Frame(0.1f);  // the state's first frame: no pass yet
  const int before = SheetCount();
  HighlightById(model, 1);
  EXPECT_EQ(before + 2, SheetCount()) << "one copy per render instance, in the texture's book";
  const std::vector<Entity*> copies = Worn(model);
  const float expected[] = {1.0f / 3.0f, 2.0f / 3.0f, 1.0f, 1.0f, 1.0f};
  for (int frame = 0; frame < 5; ++frame) {
    Frame(0.1f);
    ExpectBlend(model, own, looks, expected[frame], kTarget, "blend in " + std::to_string(frame));
  }
  EXPECT_EQ(copies, Worn(model)) << "the same copies all along";
  Unhighlight(model);
  Frame(0.25f);
  ExpectBlend(model, own, looks, 0.75f, kTarget, "blending out");
  for (int frame = 0; frame < 4; ++frame) Frame(0.25f);
  EXPECT_EQ(own, Worn(model));
  EXPECT_EQ(before, SheetCount());
  EXPECT_EQ((std::vector<std::string>{"AUTO_OVERRIDE_SHEET_skin", "AUTO_OVERRIDE_SHEET_cloth"}), m_deleted);

  SetTimes(held, 0.3f, 1.0f, 2.0f);
  m_deleted.clear();
  HighlightById(model, 1);
  float restoredAt = -1.0f;
  float fallingAt = -1.0f;
  for (int frame = 1; frame <= 40 && restoredAt < 0.0f; ++frame) {
    Frame(0.1f);
    const float t = 0.1f * static_cast<float>(frame);
    if (Worn(model) == own) {
      restoredAt = t;
    } else if (fallingAt < 0.0f && Kit().Property<float>(Worn(model)[0], "bloomPower") < kTarget.bloom - 1e-3f && t > 1.0f) {
      fallingAt = t;
    }
  }
  EXPECT_NEAR(2.1f, fallingAt, 0.11f) << "held for the duration";
  EXPECT_NEAR(3.0f, restoredAt, 0.15f) << "back after the blend out";
  EXPECT_EQ(before, SheetCount());
  EXPECT_EQ(2u, m_deleted.size());
}

// The same definition again changes nothing (a blend out goes on); another
// one restarts the blend in from 0 with its values, on the same copies; a
// blend out of 0 restores the model at the next pass.
TEST_F(HighlightsTest, AgainWithTheSameDefinitionOrAnother) {
  const std::vector<Look> looks = {{0.0f, 0.0f, Vector(0.0f, 0.0f, 0.0f)}};
  const std::vector<Entity*> own = {Sheet("skin", looks[0])};
  Entity* model = Model("model", own);
  Entity* slow = Definition("slow", 1, 1.0f, 1.0f, 0.0f);
  const Look other = {0.5f, 0.25f, Vector(0.0f, 0.0f, 1.0f)};
  Entity* quick = Definition("quick", 2, 0.5f, 0.0f, 0.0f, other);
  Frame(0.1f);
  HighlightWith(model, slow);
  Frame(0.5f);
  HighlightWith(model, slow);
  Frame(0.25f);
  ExpectBlend(model, own, looks, 0.75f, kTarget, "the same definition: no restart");
  const std::vector<Entity*> copies = Worn(model);
  HighlightWith(model, quick);
  Frame(0.25f);
  ExpectBlend(model, own, looks, 0.5f, other, "restarted with the other's values");
  EXPECT_EQ(copies, Worn(model));
  Unhighlight(model);
  HighlightWith(model, quick);
  Frame(0.1f);
  EXPECT_EQ(own, Worn(model)) << "a blend out of 0 restores at the next pass; the same definition did not stop it";
  EXPECT_EQ((std::vector<std::string>{"AUTO_OVERRIDE_SHEET_skin"}), m_deleted);
}

// Kill all restores every model at once in the order highlighted; so do
// "playmode_end" and "deinitialize".
TEST_F(HighlightsTest, KillAllRestoresInHighlightOrder) {
  const Look plain = {0.1f, 0.1f, Vector(1.0f, 1.0f, 1.0f)};
  Entity* def = Definition("def", 1, 0.3f, 1.0f, 0.0f);
  const std::vector<Entity*> ownB = {Sheet("b0", plain)};
  const std::vector<Entity*> ownA = {Sheet("a0", plain), Sheet("a1", plain)};
  Entity* b = Model("b", ownB);
  Entity* a = Model("a", ownA);
  Frame(0.1f);
  const int before = SheetCount();
  HighlightWith(b, def);
  HighlightWith(a, def);
  Frame(0.1f);
  Kit().Send(m_highlights, "command_kill_all_highlights");
  EXPECT_EQ(ownA, Worn(a));
  EXPECT_EQ(ownB, Worn(b));
  EXPECT_EQ(before, SheetCount());
  EXPECT_EQ((std::vector<std::string>{"AUTO_OVERRIDE_SHEET_b0", "AUTO_OVERRIDE_SHEET_a0", "AUTO_OVERRIDE_SHEET_a1"}), m_deleted);

  for (const char* leave : {"playmode_end", "deinitialize"}) {
    m_deleted.clear();
    HighlightWith(a, def);
    Frame(0.1f);
    ASSERT_NE(ownA, Worn(a)) << leave;
    Kit().Send(m_highlights, leave);
    EXPECT_EQ(ownA, Worn(a)) << leave;
    EXPECT_EQ(2u, m_deleted.size()) << leave;
  }
}

// Definitions register with the nearest controller above them under their
// id; a lower id after a higher one keeps the higher found; the entries of
// deleted definitions at the end are cut; ids out of range, never
// registered or whose definition is gone ask for nothing.
TEST_F(HighlightsTest, TheRegistryByIdKeepsEveryLiveDefinition) {
  Entity* group = Make(nullptr, "group", m_highlights, "Node");
  Entity* five = Definition("five", 5, 0.0f, 1.0f, 0.0f, kTarget, group);
  Definition("stray", 1, 0.0f, 1.0f, 0.0f, kTarget, Make(nullptr, "elsewhere", nullptr, "Node"));
  Entity* two = Definition("two", 2, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ((std::vector<Entity*>{nullptr, nullptr, two, nullptr, nullptr, five}), Registry());
  const std::vector<Entity*> own = {Sheet("skin", {0.0f, 0.0f, Vector(0, 0, 0)})};
  Entity* model = Model("model", own);
  Frame(0.1f);
  for (int32_t id : {-1, 0, 1, 3, 6, 1000}) HighlightById(model, id);
  EXPECT_EQ(own, Worn(model)) << "no definition under those ids";
  HighlightById(model, 5);
  EXPECT_NE(own, Worn(model)) << "id 5 is still found";
  Kit().Send(m_highlights, "command_kill_all_highlights");

  Kit().DeleteEntity(five);
  HighlightById(model, 5);
  EXPECT_EQ(own, Worn(model)) << "a deleted definition asks for nothing";
  Entity* again = Definition("again", 2, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ((std::vector<Entity*>{nullptr, nullptr, again}), Registry()) << "the dead entry above is cut";
  Definition("huge", 100000, 0.0f, 1.0f, 0.0f);
  EXPECT_EQ(3u, Registry().size()) << "an id beyond any HIGHLIGHT value is refused";
}

// A CloneSheet_Prototype serves as a definition through the same names; a
// node of neither type, or none, is no definition; a node without render
// instances is highlighted without copies.
TEST_F(HighlightsTest, WhatServesAsADefinitionAndAsAModel) {
  Entity* prototype = Make("CloneSheet_Prototype", "prototype");
  Kit().SetPropertyValue(prototype, "m_nBlendInTime", 0.5f);
  Kit().SetPropertyValue(prototype, "m_nBloomPower", kTarget.bloom);
  Kit().SetPropertyValue(prototype, "m_nSelfIllumination", kTarget.illumination);
  Kit().SetPropertyValue(prototype, "m_vSelfIlluminationColor", kTarget.colour);
  const std::vector<Look> looks = {{0.2f, 0.4f, Vector(0.0f, 1.0f, 1.0f)}};
  const std::vector<Entity*> own = {Sheet("skin", looks[0])};
  Entity* model = Model("model", own);
  Entity* stranger = Make(nullptr, "stranger", nullptr, "Node");
  Frame(0.1f);
  HighlightWith(model, stranger);
  HighlightWith(model, nullptr);
  EXPECT_EQ(own, Worn(model));
  HighlightWith(model, prototype);
  Frame(0.25f);
  ExpectBlend(model, own, looks, 0.5f, kTarget, "through the prototype");
  const int before = SheetCount();
  Entity* bare = Make(nullptr, "bare", nullptr, "Node");
  HighlightWith(bare, prototype);
  Frame(0.25f);
  EXPECT_EQ(before, SheetCount());
}

// A model deleted while highlighted loses its record at the next pass, its
// copies deleted; so does a model whose definition is deleted (its own
// sheets back). The others go on.
TEST_F(HighlightsTest, RecordsDoNotOutliveTheirModelOrDefinition) {
  const Look plain = {0.1f, 0.1f, Vector(1.0f, 1.0f, 1.0f)};
  Entity* def = Definition("def", 1, 1.0f, 1.0f, 0.0f);
  Entity* doomedDef = Definition("doomedDef", 2, 1.0f, 1.0f, 0.0f);
  const std::vector<Entity*> ownGone = {Sheet("gone0", plain), Sheet("gone1", plain)};
  const std::vector<Entity*> ownKept = {Sheet("kept0", plain)};
  const std::vector<Entity*> ownOrphan = {Sheet("orphan0", plain)};
  Entity* gone = Model("gone", ownGone);
  Entity* kept = Model("kept", ownKept);
  Entity* orphan = Model("orphan", ownOrphan);
  Frame(0.1f);
  const int before = SheetCount();
  HighlightWith(gone, def);
  HighlightWith(kept, def);
  HighlightWith(orphan, doomedDef);
  Frame(0.25f);
  Kit().DeleteEntity(gone);
  Kit().DeleteEntity(doomedDef);
  Frame(0.25f);
  EXPECT_EQ((std::vector<std::string>{"AUTO_OVERRIDE_SHEET_gone0", "AUTO_OVERRIDE_SHEET_gone1", "AUTO_OVERRIDE_SHEET_orphan0"}),
            m_deleted);
  EXPECT_EQ(ownOrphan, Worn(orphan));
  EXPECT_EQ(before + 1, SheetCount()) << "only the kept model's copy is left";
  ExpectBlend(kept, ownKept, {plain}, 0.5f, kTarget, "the other record goes on");
}

}  // namespace
}  // namespace effectstest
