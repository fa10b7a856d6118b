/*
 * Checks that a particle system asset survives being saved and loaded, both as an info file and as
 * a derived binary body, and that older or damaged input is handled in a fixed way. Most tests
 * build an asset through the fixture, write it with InfoText or DerivedBody, read it into a second
 * asset and compare the two. Info files are saved under /data, while the asset that loads them
 * carries the same path without that prefix, so the two names must match. The rest feed
 * handwritten files in the XML and line forms, or check write protection and the rebuild of an
 * asset's users.
 */
#include <cmath>
#include <limits>
#include <string>

#include "kernel/assets/particles/affectors/collisionaffectors.h"
#include "kernel/assets/particles/affectors/initializers.h"
#include "kernel/assets/particles/affectors/particleaffectors.h"
#include "kernel/assets/particles/affectors/proximitynoisespawner.h"
#include "kernel/assets/particles/affectors/spawners.h"
#include "kernel/assets/particles/particleregistration.h"
#include "libs/adapter/memorystreambuffer.h"
#include "libs/adapter/nativestreamwriter.h"
#include "tests/kernel/assets/particles/particlefixture.h"
#include "tests/support/logcapture.h"

namespace {

class ParticleAssetTest : public ParticleFixture {
protected:
  // An asset with changed settings, two types and modules in every list
  // (and a type affector, which is never written).
  ParticleSystemAsset* MakeRichAsset(const char* path) {
    ParticleSystemAsset* asset = MakeAsset(2, path);
    asset->SetDuration(2.5f);
    asset->SetLooping(false);
    asset->SetEnableDieEvents(true);
    asset->SetEvolveFramesOnStart(7);
    asset->SetCullingDistance(33.0f);
    ParticleType* first = asset->GetTypes()[0];
    first->SetMaxParticles(120);
    first->SetParticleLife(3.5f);
    first->SetBlendMode(PARTICLE_BLEND_ADDITIVE);
    first->SetPosition(Vector(1, 2, 3));
    first->SetImmortalParticles(true);
    // Two different counts in a fixed order let ExpectSameAsset notice spawners that are lost,
    // doubled or swapped.
    AddSpawner(first, 4);
    AddSpawner(first, 9);
    AddAffector(first);
    ParticleType* second = asset->GetTypes()[1];
    second->SetRenderStyle(PARTICLE_RENDER_MODEL);
    second->SetStartTime(0.25f);
    AddAffector(second);
    second->AddTypeAffector(static_cast<ParticleTypeAffector*>(ParticleTypeAffector::s_type->CreateInstance(0)));
    return asset;
  }
  // The info file text the asset writes.
  std::string InfoText(ParticleSystemAsset* asset, const char* file) {
    // Putting an empty file there first makes sure the folder exists before the save opens its
    // target.
    WriteDataFile("/data/particles/.folder", "");
    asset->SaveInfoFile(file);
    return ReadDataFile(file);
  }
  // The entities' session ids are their own.
  static std::string WithoutSessionIds(std::string text) {
    const std::string key = "SessionID='";
    // Erasing only touches characters behind the key, so the position stays valid; the next search
    // starts at the closing quote and can't find the same key again.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
      const size_t end = text.find('\'', at + key.size());
      // With no closing quote the erase length would run to the end of the text and remove
      // everything after the key.
      if (end == std::string::npos) break;
      text.erase(at + key.size(), end - at - key.size());
    }
    return text;
  }
  static std::string DerivedBody(ParticleSystemAsset* asset) {
    MemoryStreamBuffer body;
    NativeStreamWriter writer(PLATFORM_PC, &body);
    asset->WriteDerived(writer, nullptr);
    // The length is passed explicitly because the body is binary and may hold zero bytes, which
    // would otherwise end the string early.
    return std::string(reinterpret_cast<const char*>(body.GetData()), body.GetSize());
  }
  // The first asset is the one written, the second the one read back. The spawner casts are
  // unchecked, so both must hold only TestCountSpawner, as MakeRichAsset arranges. A failed ASSERT
  // leaves just this helper, and the calling test carries on. Floats are compared exactly, since
  // neither form may lose precision.
  static void ExpectSameAsset(ParticleSystemAsset* a, ParticleSystemAsset* b) {
    EXPECT_EQ(a->GetDuration(), b->GetDuration());
    EXPECT_EQ(a->GetLooping(), b->GetLooping());
    EXPECT_EQ(a->GetEnableDieEvents(), b->GetEnableDieEvents());
    EXPECT_EQ(a->GetEvolveFramesOnStart(), b->GetEvolveFramesOnStart());
    EXPECT_EQ(a->GetCullingDistance(), b->GetCullingDistance());
    // Must stop here on a mismatch, because the loop indexes both lists with the first one's
    // count.
    ASSERT_EQ(a->GetTypes().Count(), b->GetTypes().Count());
    for (int t = 0; t < a->GetTypes().Count(); ++t) {
      ParticleType* x = a->GetTypes()[t];
      ParticleType* y = b->GetTypes()[t];
      EXPECT_EQ(x->GetMaxParticles(), y->GetMaxParticles()) << t;
      EXPECT_EQ(x->GetParticleLife(), y->GetParticleLife()) << t;
      EXPECT_EQ(x->GetBlendMode(), y->GetBlendMode()) << t;
      EXPECT_EQ(x->GetRenderStyle(), y->GetRenderStyle()) << t;
      EXPECT_EQ(x->GetStartTime(), y->GetStartTime()) << t;
      EXPECT_EQ(x->GetPosition().z, y->GetPosition().z) << t;
      EXPECT_EQ(x->GetImmortalParticles(), y->GetImmortalParticles()) << t;
      // The owner is compared with the asset that was read, not with the first one: each type has
      // to be attached to its new asset.
      EXPECT_EQ(y->GetOwnerAsset(), b);
      ASSERT_EQ(x->GetSpawners().Count(), y->GetSpawners().Count()) << t;
      for (int m = 0; m < x->GetSpawners().Count(); ++m)
        EXPECT_EQ(static_cast<TestCountSpawner*>(x->GetSpawners()[m])->count,
                  static_cast<TestCountSpawner*>(y->GetSpawners()[m])->count);
      EXPECT_EQ(x->GetAffectors().Count(), y->GetAffectors().Count()) << t;
      EXPECT_EQ(x->GetInitializers().Count(), y->GetInitializers().Count()) << t;
      // Only the read side is checked, because the second type of the written asset does have one.
      EXPECT_EQ(y->GetTypeAffectors().Count(), 0) << "type affectors are not written";
    }
  }
};

TEST_F(ParticleAssetTest, SaveThenLoadGivesTheSameAsset) {
  ParticleSystemAsset* asset = MakeRichAsset("/particles/rich.particle");
  const std::string text = InfoText(asset, "/data/particles/rich.particle");
  EXPECT_EQ(text.compare(0, 5, "<?xml"), 0);
  EXPECT_NE(text.find("<ParticleSystemAsset"), std::string::npos);
  EXPECT_NE(text.find("Version='4'"), std::string::npos);
  EXPECT_EQ(text.find("ParticleTypeAffector"), std::string::npos);
  // The hidden list properties are not saved: the lists have their elements.
  for (const char* hidden : {"particleTypes", "typeAffectors", "spawners", "affectors", "initializers"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  // Starts with no types, so the ones compared afterwards can only come from the file.
  ParticleSystemAsset* loaded = MakeAsset(0, "/particles/rich.particle");
  ASSERT_TRUE(loaded->LoadInfoFile());
  ExpectSameAsset(asset, loaded);
  // Comparing the whole text of a second save also covers properties that ExpectSameAsset doesn't
  // look at. Session ids differ between the two assets, so they are blanked first.
  EXPECT_EQ(WithoutSessionIds(InfoText(loaded, "/data/particles/again.particle")), WithoutSessionIds(text))
      << "a second save writes the same file";
}

// The concrete modules keep their properties through both forms.
TEST_F(ParticleAssetTest, ModulePropertiesTravelWithTheAsset) {
  ParticleSystemAsset* asset = MakeAsset(1, "/particles/modules.particle");
  ParticleType* type = asset->GetTypes()[0];
  auto* spawner = static_cast<RegularSpawner*>(RegularSpawner::s_type->CreateInstance(0));
  spawner->SetBirthRate(25.0f);
  type->AddSpawner(spawner);
  auto* variance = static_cast<VarianceInitializer*>(VarianceInitializer::s_type->CreateInstance(0));
  variance->SetOrient(Vector(10.0f, 0.0f, 0.0f));
  variance->SetSpread(5.0f);
  type->AddInitializer(variance);
  auto* opacity = static_cast<OpacitySequenceAffector*>(OpacitySequenceAffector::s_type->CreateInstance(0));
  opacity->SetColorString("0,1,1,1,1|1,0,0,0,0|");
  type->AddAffector(opacity);
  auto* plane = static_cast<PlaneCollisionAffector*>(PlaneCollisionAffector::s_type->CreateInstance(0));
  plane->SetNodeRef("floor");
  plane->SetElasticity(0.5f);
  type->AddAffector(plane);
  // Despite its name this module goes into the affector list, as the third after opacity and
  // plane; check relies on that order.
  auto* field = static_cast<ProximityNoiseSpawner*>(ProximityNoiseSpawner::s_type->CreateInstance(0));
  field->SetDensity(250.0f);
  type->AddAffector(field);
  // Shared by both forms, so each has to give the same result. It indexes modules in the order
  // they were added above and casts them unchecked, which is why the counts are asserted first. A
  // failed ASSERT returns from the lambda, not from the test.
  auto check = [&](ParticleSystemAsset* loaded) {
    ASSERT_EQ(loaded->GetTypes().Count(), 1);
    ParticleType* t = loaded->GetTypes()[0];
    ASSERT_EQ(t->GetSpawners().Count(), 1);
    ASSERT_EQ(t->GetInitializers().Count(), 1);
    ASSERT_EQ(t->GetAffectors().Count(), 3);
    EXPECT_EQ(static_cast<RegularSpawner*>(t->GetSpawners()[0])->GetBirthRate(), 25.0f);
    auto* v = static_cast<VarianceInitializer*>(t->GetInitializers()[0]);
    EXPECT_EQ(v->GetOrient().x, 10.0f);
    EXPECT_EQ(v->GetSpread(), 5.0f);
    // Compared with what the original module reports rather than with the literal, so the test
    // holds even if the setter rewrites the string.
    EXPECT_STREQ(static_cast<OpacitySequenceAffector*>(t->GetAffectors()[0])->GetColorString(),
                 opacity->GetColorString());
    EXPECT_STREQ(static_cast<PlaneCollisionAffector*>(t->GetAffectors()[1])->GetNodeRef(), "floor");
    EXPECT_EQ(static_cast<PlaneCollisionAffector*>(t->GetAffectors()[1])->GetElasticity(), 0.5f);
    EXPECT_EQ(static_cast<ProximityNoiseSpawner*>(t->GetAffectors()[2])->GetDensity(), 250.0f);
    EXPECT_FALSE(t->IsWorkerSafe()) << "the field keeps the type on the main thread";
  };
  // Called for the file it writes; the returned text isn't needed here.
  InfoText(asset, "/data/particles/modules.particle");
  ParticleSystemAsset* loaded = MakeAsset(0, "/particles/modules.particle");
  ASSERT_TRUE(loaded->LoadInfoFile());
  check(loaded);
  const std::string body = DerivedBody(asset);
  // Already has one type of its own. check demands exactly one afterwards, so reading has to
  // replace the existing types instead of adding to them.
  ParticleSystemAsset* read = MakeAsset(1, "/particles/modulesread.particle");
  MemoryStreamBuffer stream(const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()), false);
  ASSERT_TRUE(read->ReadDerived(stream));
  check(read);
}

TEST_F(ParticleAssetTest, DerivedRoundTrip) {
  ParticleSystemAsset* asset = MakeRichAsset("/particles/rich.particle");
  const std::string body = DerivedBody(asset);
  // Begins with one type while the body holds two: ending with three would mean that the old one
  // was kept.
  ParticleSystemAsset* read = MakeAsset(1, "/particles/read.particle");
  MemoryStreamBuffer stream(const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()), false);
  ASSERT_TRUE(read->ReadDerived(stream));
  ExpectSameAsset(asset, read);
  // Only the sizes are compared, since the ids inside the bytes differ from one asset to the
  // other.
  EXPECT_EQ(DerivedBody(read).size(), body.size()) << "the same records (their owner ids are the entities' own)";
  // Cut short anywhere: refused, never more types than were written.
  for (size_t cut = 0; cut < body.size(); cut += 7) {
    // The cut starts at 0, an empty stream, and moves in steps of 7, so it lands at varying places
    // inside the records. It stays below the full size, so each of these reads has to fail.
    ParticleSystemAsset* partial = MakeAsset(0, "/particles/partial.particle");
    MemoryStreamBuffer shortStream(const_cast<char*>(body.data()), static_cast<uint32_t>(cut), false);
    EXPECT_FALSE(partial->ReadDerived(shortStream)) << cut;
    EXPECT_LE(partial->GetTypes().Count(), 2);
  }
}

// Numbers in an info file read back to the same float: tiny values and
// values with more than six decimals keep their value.
TEST_F(ParticleAssetTest, SavedNumbersReadBackToTheSameFloat) {
  // With six decimals 4e-7 would be written as 0.000000 and come back as zero, and 0.123456789
  // would lose digits. 3.0e38 lies close to the largest float and needs 39 digits when written
  // without an exponent.
  const float values[] = {4e-7f, 1e-20f, 0.123456789f, 1234.56789f, 3.0e38f, -2.5e-9f, 0.1f};
  for (float value : values) {
    SCOPED_TRACE(value);
    ParticleSystemAsset* asset = MakeAsset(1, "/particles/precise.particle");
    asset->SetDuration(value);
    asset->SetCullingDistance(-value);
    // Dividing by three gives a float with other digits, so a type's property is tested with a
    // number that isn't in the table.
    asset->GetTypes()[0]->SetParticleLife(value / 3.0f);
    const std::string text = InfoText(asset, "/data/particles/precise.particle");
    const std::string key = "duration--number='";
    const size_t at = text.find(key);
    // Stops here when the key is absent, because adding to npos would wrap around and cut out an
    // unrelated piece of text.
    ASSERT_NE(std::string::npos, at) << text;
    const size_t from = at + key.size();
    const std::string written = text.substr(from, text.find('\'', from) - from);
    // The letter e is not in the accepted set, so 1e-20 has to be spelled out with its leading
    // zeros instead of in exponent form.
    EXPECT_EQ(std::string::npos, written.find_first_not_of("-.0123456789")) << "only what the reader takes: " << written;
    ParticleSystemAsset* loaded = MakeAsset(0, "/particles/precise.particle");
    ASSERT_TRUE(loaded->LoadInfoFile());
    EXPECT_EQ(value, loaded->GetDuration());
    EXPECT_EQ(-value, loaded->GetCullingDistance());
    ASSERT_EQ(1, loaded->GetTypes().Count());
    EXPECT_EQ(value / 3.0f, loaded->GetTypes()[0]->GetParticleLife());
  }
  // What six decimals hold is written as before.
  ParticleSystemAsset* plain = MakeAsset(0, "/particles/plain.particle");
  // Six decimals hold 2.5 exactly, so the longer form isn't needed and the text keeps its usual
  // padding.
  plain->SetDuration(2.5f);
  EXPECT_NE(std::string::npos, InfoText(plain, "/data/particles/plain.particle").find("duration--number='2.500000'"));
}

// A number that is not finite in a derived body is skipped with a warning:
// the property keeps its value, and the info file written after holds no
// "nan" or "inf".
TEST_F(ParticleAssetTest, NumbersThatAreNotFiniteAreSkippedWhenRead) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  for (float value : bad) {
    SCOPED_TRACE(value);
    ParticleSystemAsset* asset = MakeAsset(1, "/particles/bad.particle");
    asset->SetDuration(value);
    asset->SetCullingDistance(12.0f);
    asset->GetTypes()[0]->SetParticleLife(value);
    // The derived body is used to carry the bad values, and the asset is then read from it; the
    // info file is only written from the result.
    const std::string body = DerivedBody(asset);
    ParticleSystemAsset* read = MakeAsset(0, "/particles/badread.particle");
    // Remembers the value a new asset starts with. If a NaN were stored over it, the comparison
    // below would fail, since NaN equals nothing, itself included.
    const float duration = read->GetDuration();
    // Declared after the body is written, so that warnings from the writing are not counted.
    LogCapture log;
    MemoryStreamBuffer stream(const_cast<char*>(body.data()), static_cast<uint32_t>(body.size()), false);
    ASSERT_TRUE(read->ReadDerived(stream));
    EXPECT_EQ(duration, read->GetDuration());
    // A finite property of the same asset still arrives, so a bad number doesn't end the read.
    EXPECT_EQ(12.0f, read->GetCullingDistance());
    ASSERT_EQ(1, read->GetTypes().Count());
    EXPECT_TRUE(std::isfinite(read->GetTypes()[0]->GetParticleLife()));
    // At least one warning for each of the two bad numbers, the duration and the particle life.
    EXPECT_GE(log.Warnings().size(), 2u);
    const std::string text = InfoText(read, "/data/particles/badread.particle");
    // Searches the whole text, so this also depends on no element, property or class name in the
    // file containing these letters.
    EXPECT_EQ(std::string::npos, text.find("nan"));
    EXPECT_EQ(std::string::npos, text.find("inf"));
  }
}

// The file stores the same blendMode in every case, yet the expected blend changes with the old
// style: style 1 becomes an additive billboard, while 2 becomes a model with normal blending. So
// the blend comes from the old style, not from the stored mode. Style 5 ends up the same as 0.
TEST_F(ParticleAssetTest, VersionThreeTypesTakeTheNewRenderStyles) {
  struct StyleCase {
    int oldStyle, style, blend;
  } cases[] = {{1, PARTICLE_RENDER_BILLBOARD, PARTICLE_BLEND_ADDITIVE},
               {2, PARTICLE_RENDER_MODEL, PARTICLE_BLEND_NORMAL},
               {0, PARTICLE_RENDER_BILLBOARD, PARTICLE_BLEND_NORMAL},
               {5, PARTICLE_RENDER_BILLBOARD, PARTICLE_BLEND_NORMAL}};
  for (const StyleCase& c : cases) {
    WriteDataFile("/data/particles/v3.particle",
                  "<?xml version=\"1.0\"?>\n<ParticleSystemAsset Version=\"3\" AssetType=\"ParticleSystemAsset\">\n"
                  "<Properties duration=\"1.5\"/>\n<ParticleTypes>\n"
                  "<ParticleType EntityType=\"ParticleType\" SessionID=\"1\"><Properties renderStyle=\"" +
                      std::to_string(c.oldStyle) +
                      "\" blendMode=\"3\"/>\n<Spawners/><Initializers/><Affectors/></ParticleType>\n"
                      "</ParticleTypes>\n</ParticleSystemAsset>\n");
    ParticleSystemAsset* asset = MakeAsset(0, "/particles/v3.particle");
    ASSERT_TRUE(asset->LoadInfoFile()) << c.oldStyle;
    ASSERT_EQ(asset->GetTypes().Count(), 1);
    EXPECT_EQ(asset->GetTypes()[0]->GetRenderStyle(), c.style) << c.oldStyle;
    EXPECT_EQ(asset->GetTypes()[0]->GetBlendMode(), c.blend) << c.oldStyle;
    // The property is named plain duration here, without the --number suffix that saving adds, and
    // it still has to be found.
    EXPECT_FLOAT_EQ(asset->GetDuration(), 1.5f);
  }
}

TEST_F(ParticleAssetTest, AnIncompleteXmlFileIsNotLoadedWhole) {
  const std::string head =
      "<?xml version=\"1.0\"?>\n<ParticleSystemAsset Version=\"4\" AssetType=\"ParticleSystemAsset\">\n"
      "<Properties duration=\"2\"/>\n";
  // A type counts as complete with all three module lists present, even when they are empty.
  const std::string whole = "<ParticleType EntityType=\"ParticleType\" SessionID=\"1\"><Properties/>"
                            "<Spawners/><Initializers/><Affectors/></ParticleType>\n";
  struct IncompleteCase {
    const char* what;
    std::string text;
    int types;
  } cases[] = {
      {"no Version",
       "<?xml version=\"1.0\"?>\n<ParticleSystemAsset AssetType=\"ParticleSystemAsset\"><Properties/>"
       "<ParticleTypes/></ParticleSystemAsset>\n",
       0},
      {"no ParticleTypes", head + "</ParticleSystemAsset>\n", 0},
      {"no Affectors in the second type",
       head + "<ParticleTypes>" + whole +
           "<ParticleType EntityType=\"ParticleType\" SessionID=\"2\"><Properties/><Spawners/><Initializers/>"
           "</ParticleType></ParticleTypes></ParticleSystemAsset>\n",
       2},
  };
  // A failed load doesn't roll back. In the last case the second type is already in the asset when
  // its missing Affectors element is noticed, so two types remain although the load returns false.
  for (const IncompleteCase& c : cases) {
    WriteDataFile("/data/particles/part.particle", c.text);
    ParticleSystemAsset* asset = MakeAsset(0, "/particles/part.particle");
    EXPECT_FALSE(asset->LoadInfoFile()) << c.what;
    EXPECT_EQ(asset->GetTypes().Count(), c.types) << c.what << ": the types read so far stay";
  }
  // The counterpart of the "no ParticleTypes" case: an empty element is accepted, a missing one is
  // not.
  WriteDataFile("/data/particles/part.particle",
                head + "<ParticleTypes/></ParticleSystemAsset>\n");
  ParticleSystemAsset* empty = MakeAsset(0, "/particles/part.particle");
  EXPECT_TRUE(empty->LoadInfoFile()) << "no types is a whole asset";
}

TEST_F(ParticleAssetTest, OtherRootsMissingFilesAndBrokenXml) {
  WriteDataFile("/data/particles/other.particle", "<?xml version=\"1.0\"?>\n<Something Version=\"4\"/>\n");
  ParticleSystemAsset* other = MakeAsset(0, "/particles/other.particle");
  {
    // Each block has its own capture, so the warnings of one load are not counted for the next.
    LogCapture log;
    EXPECT_FALSE(other->LoadInfoFile());
    EXPECT_TRUE(log.Warnings().empty()) << "another root fails silently";
  }
  ParticleSystemAsset* missing = MakeAsset(0, "/particles/missing.particle");
  {
    LogCapture log;
    EXPECT_FALSE(missing->LoadInfoFile());
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_EQ(log.Warnings()[0].identifier, "ParticleSystemAsset");
    // Position 0 means that the message starts with this text; what follows the bracket is left
    // open.
    EXPECT_EQ(log.Warnings()[0].text.find("Could not load particle system (could not find "), 0u);
  }
  WriteDataFile("/data/particles/broken.particle", "<?xml version=\"1.0\"?>\n<ParticleSystemAsset <<<\n");
  ParticleSystemAsset* broken = MakeAsset(0, "/particles/broken.particle");
  {
    LogCapture log;
    EXPECT_FALSE(broken->LoadInfoFile());
    // Has to stop on an empty list, because back() below needs at least one warning. The number is
    // left open, as the XML reader adds its own.
    ASSERT_FALSE(log.Warnings().empty());
    // The XML reader says what it found first.
    EXPECT_EQ(log.Warnings().back().identifier, "");
    EXPECT_EQ(log.Warnings().back().text.find("ParticleSystemAsset file isn't a valid xml file ("), 0u);
  }
}

// In this form a count line tells how many property lines follow: two for the type, one for the
// spawner. The modules of a type come after its closing Entity line, as affectors, spawners and
// initializers, each list with its own length.
TEST_F(ParticleAssetTest, TheLineFormWithoutVersionIsVersionOne) {
  WriteDataFile("/data/particles/old.particle",
                "<duration 2.5/>\n"
                "<loop 0/>\n"
                "<types 1/>\n"
                "<Entity type='ParticleType'>\n"
                "<count 2/>\n"
                "<renderStyle/> 1\n"
                "<maxParticles/> 20\n"
                "</Entity>\n"
                "<affectors 0/>\n"
                "<spawners 1/>\n"
                "<Entity type='TestCountSpawner'>\n"
                "<count 1/>\n"
                "<spawnCount/> 6\n"
                "</Entity>\n"
                "<initializers 0/>\n");
  ParticleSystemAsset* asset = MakeAsset(0, "/particles/old.particle");
  LogCapture log;
  // The old format only earns a warning; the load itself still succeeds.
  EXPECT_TRUE(asset->LoadInfoFile());
  ASSERT_EQ(log.Warnings().size(), 1u);
  EXPECT_EQ(log.Warnings()[0].identifier, "ParticleSystemAsset");
  EXPECT_NE(log.Warnings()[0].text.find("is an old format. It should be re-saved"), std::string::npos);
  EXPECT_FLOAT_EQ(asset->GetDuration(), 2.5f) << "from the first line";
  EXPECT_FALSE(asset->GetLooping());
  ASSERT_EQ(asset->GetTypes().Count(), 1);
  ParticleType* type = asset->GetTypes()[0];
  EXPECT_EQ(type->GetMaxParticles(), 20);
  EXPECT_EQ(type->GetRenderStyle(), PARTICLE_RENDER_BILLBOARD);
  // The file has no blend mode. Additive comes from the old render style 1, by the same conversion
  // that the version 3 test checks.
  EXPECT_EQ(type->GetBlendMode(), PARTICLE_BLEND_ADDITIVE);
  ASSERT_EQ(type->GetSpawners().Count(), 1);
  EXPECT_EQ(static_cast<TestCountSpawner*>(type->GetSpawners()[0])->count, 6);
}

// 1e999 is beyond the range of double as well as float. The line is passed over without failing
// the load, and the duration stays at the 1.0 of a new asset.
TEST_F(ParticleAssetTest, ALineFormDurationNoFloatHoldsKeepsTheDefault) {
  WriteDataFile("/data/particles/huge.particle", "<duration 1e999/>\n<loop 1/>\n<types 0/>\n");
  ParticleSystemAsset* asset = MakeAsset(0, "/particles/huge.particle");
  EXPECT_TRUE(asset->LoadInfoFile());
  EXPECT_EQ(asset->GetDuration(), 1.0f);
}

TEST_F(ParticleAssetTest, AWriteProtectedFileIsLeftAlone) {
  ParticleSystemAsset* asset = MakeRichAsset("/particles/rich.particle");
  WriteDataFile("/data/particles/locked.particle", "kept");
  // The shell needs the real location, so the test folder's path is put in front, with quotes in
  // case it contains spaces. If chmod fails the test stops, since the file would still be
  // writable.
  ASSERT_EQ(std::system(("chmod a-w '" + m_dir->Path() + "/data/particles/locked.particle'").c_str()), 0);
  asset->SaveInfoFile("/data/particles/locked.particle");
  EXPECT_EQ(ReadDataFile("/data/particles/locked.particle"), "kept");
}

TEST_F(ParticleAssetTest, ChangingCapacityRebuildsTheUsers) {
  ParticleSystemAsset* asset = MakeAsset(1);
  RecordingParticleNode* node = MakeNode();
  // The node has to be bound to the asset before the capacity changes, or there would be no user
  // to notify.
  MakeInstance(asset, node);
  asset->GetTypes()[0]->SetMaxParticles(10);
  // Exactly one: the change reaches the node, and neither the first binding nor a repeated notice
  // adds to the count.
  EXPECT_EQ(node->rebinds, 1);
}

}  // namespace
