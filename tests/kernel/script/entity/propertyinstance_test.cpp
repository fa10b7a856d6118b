// Property instances: descriptor parsing, the instance lists of entities and
// the list operations property sheets and derived classes use.
#include <string>
#include <vector>

#include "kernel/script/entity/propertyinstance.h"
#include "kernel/script/interface/structtype.h"
#include "tests/kernel/script/entity/entityfixture.h"

namespace {

// Tests how an editor descriptor such as "control=slider|min=0" becomes a property instance, a
// block of cells that describes one property or message of one entity. The parser is tested alone
// first; the fixture then registers a type whose descriptors each hold a special case. The later
// tests collect instances from its entities, search, disable, edit and remove them, and return
// them to the pools with DeletePropertyInstances. The number properties all share g_value, as the
// tests look at descriptions and not at values.
float g_value = 0.0f;
float GetValue(void*) { return g_value; }
void SetValue(void*, float value) { g_value = value; }
void Handler(void*, ValueCell*) {}

// Keeps an unset text apart from an empty one, and avoids building a std::string from a null
// pointer, which is undefined.
std::string TextOf(const PropertyInstance& instance, int cell) {
  const char* text = instance.GetText(cell);
  return text ? text : "<null>";
}

class PropertyInstanceTest : public EntityFixture {
protected:
  void SetUp() override {
    EntityFixture::SetUp();
    m_type = new EntityType("Sheet", g_entityType);
    m_type->SetFactory(EntityFactory);
    m_spin = Add("spin", "control=spinner|min=1.0|max=100.0|delta=0.1|clamp=true");
    m_paths = Add("paths", "control=list|inner=(control=entityref)|caption=Static Path Objects");
    // Keys are matched with case, so the capitalised pairs are ignored and only control and the
    // last caption count.
    m_capped = Add("capped", "Caption=Big|Category=Cat|control=slider|caption=Small");
    m_flag = Add("flag", "control=truth|name=|");
    // Covers a number that is not numeric, nested parentheses with bars inside them, and the
    // unknown key "step".
    m_odd = Add("odd", "control=slider|min=low|inner=(a=(b|c)|d)|category=Sound|subcategory=Mix|"
                       "forceundocheckpoint=true|items=COLLISION_TYPES|mode=abs|msg=Go|type=*.qrx|step=2");
    // Of the three messages only this one names a control, so only it gets an instance. The next
    // has a descriptor without a control, and the last has no descriptor at all.
    m_press = m_type->AddMessageHandler("Press", Handler, "control=button|text=Press me|category=Tools", "");
    m_quiet = m_type->AddMessageHandler("Quiet", Handler, "caption=No control", "");
    m_silent = m_type->AddMessageHandler("Silent", Handler, nullptr, "");
    m_type->Finalize();
  }
  void TearDown() override {
    // Entities are deleted before the type they refer to.
    for (Entity* entity : m_entities) DeleteEntity(entity);
    m_entities.clear();
    delete m_type;
    EntityFixture::TearDown();
  }
  // Returns the global id, by which the tests look up instances.
  int32_t Add(const char* name, const char* descriptor) {
    return m_type->AddNumberProperty(name, GetValue, "", SetValue, "", descriptor, "float")->m_globalId;
  }

  EntityType* m_type = nullptr;
  int32_t m_spin, m_paths, m_capped, m_flag, m_odd;
  uint32_t m_press, m_quiet, m_silent;
};

TEST(EditorDescriptorTest, PairsParenthesesAndUnknownKeys) {
  struct Case {
    const char* text;
    std::vector<std::pair<int, std::string>> pairs;
  };
  // The numbers are key numbers in kPropertyDescriptorKeys: 0 control, 1 caption, 2 name, 7 min, 8
  // max, 13 inner. Bars inside parentheses do not split a pair, and the outer parentheses are
  // dropped. An unclosed one takes the rest of the text, so "name=x" becomes part of the value.
  // Repeated keys are all returned in order, and a key without "=" gets an empty value.
  const std::vector<Case> cases = {
      {nullptr, {}},
      {"", {}},
      {"control=slider|min=0|max=1|caption=Sound Volume", {{0, "slider"}, {7, "0"}, {8, "1"}, {1, "Sound Volume"}}},
      {"control=list|inner=(control=entityref)|caption=Static Path Objects",
       {{0, "list"}, {13, "control=entityref"}, {1, "Static Path Objects"}}},
      {"inner=(a=(b|c)|d)|name=x", {{13, "a=(b|c)|d"}, {2, "x"}}},
      {"inner=(open|name=x", {{13, "open|name=x"}}},
      {"Caption=A|step=2|caption=B|caption=C", {{1, "B"}, {1, "C"}}},
      {"control=truth|name=|", {{0, "truth"}, {2, ""}}},
      {"control", {{0, ""}}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text ? test.text : "null");
    vec<int> keys;
    vec<Str> values;
    ParseEditorDescriptor(test.text, kPropertyDescriptorKeys, kPropertyDescriptorKeyCount, keys, values);
    // The sizes are asserted first because the loop indexes both vectors by the same i.
    ASSERT_EQ(static_cast<int>(test.pairs.size()), keys.Count());
    ASSERT_EQ(keys.Count(), values.Count());
    for (int i = 0; i < keys.Count(); ++i) {
      EXPECT_EQ(test.pairs[i].first, keys[i]);
      EXPECT_EQ(test.pairs[i].second, values[i].CStr());
    }
  }
  vec<int> keys;
  vec<Str> values;
  ParseEditorDescriptor("control=button|text=Go|name=N", kMessageDescriptorKeys, kMessageDescriptorKeyCount, keys,
                        values);
  ASSERT_EQ(3, keys.Count());
  // The second pair is "text", which has number 3 in the message table. Key numbers mean something
  // only together with the table they were parsed with.
  EXPECT_EQ(3, keys[1]);
}

TEST_F(PropertyInstanceTest, InstancesCarryTheParsedDescriptor) {
  Entity* entity = Make(m_type);
  PropertyInstanceList list;
  entity->CollectPropertyInstances(list);
  // Every property, then the one message whose descriptor has a control.
  ASSERT_EQ(m_type->GetPropertyCount() + 1, list.Count());
  for (int i = 0; i < m_type->GetPropertyCount(); ++i) {
    // Properties come first and in index order, which is why the message is expected at the end of
    // the list.
    EXPECT_EQ(m_type->GetPropertyIdByIndex(i), PropertyInstance(list[i]).GetId());
    EXPECT_EQ(0u, GetCellWord(list[i] + PI_ID + 1));
  }

  const PropertyInstance spin(FindPropertyInstance(m_spin, entity, list));
  EXPECT_EQ("spinner", TextOf(spin, PI_CONTROL));
  EXPECT_FLOAT_EQ(1.0f, spin.GetNumber(PI_MIN));
  EXPECT_FLOAT_EQ(100.0f, spin.GetNumber(PI_MAX));
  EXPECT_FLOAT_EQ(0.1f, spin.GetNumber(PI_DELTA));
  EXPECT_EQ("true", TextOf(spin, PI_CLAMP));
  EXPECT_EQ("spin", TextOf(spin, PI_PROPERTYNAME));
  EXPECT_EQ(entity, spin.GetOwner());
  EXPECT_TRUE(spin.IsEnabled());
  EXPECT_FALSE(spin.IsMessage());
  EXPECT_EQ(1u, spin.GetWord(PI_INTERNAL1));
  EXPECT_EQ(1u, spin.GetWord(PI_INTERNAL2));
  EXPECT_EQ(0u, spin.GetWord(PI_INTERNAL3));
  EXPECT_EQ(1u, spin.GetWord(PI_INTERNAL5));

  const PropertyInstance paths(FindPropertyInstance(m_paths, entity, list));
  // The value of inner keeps its own "control=" text, ready to be parsed as a descriptor in turn.
  EXPECT_EQ("control=entityref", TextOf(paths, PI_INNER));
  EXPECT_EQ("Static Path Objects", TextOf(paths, PI_CAPTION));

  // Keys compare with case; a later pair replaces an earlier one.
  const PropertyInstance capped(FindPropertyInstance(m_capped, entity, list));
  EXPECT_EQ("Small", TextOf(capped, PI_CAPTION));
  EXPECT_EQ("<null>", TextOf(capped, PI_CATEGORY));

  const PropertyInstance flag(FindPropertyInstance(m_flag, entity, list));
  // "name=" with nothing after it gives an empty text, unlike the null of a key that was not
  // given.
  EXPECT_EQ("", TextOf(flag, PI_NAME));

  const PropertyInstance odd(FindPropertyInstance(m_odd, entity, list));
  // "low" is not a number and reads as 0.
  EXPECT_FLOAT_EQ(0.0f, odd.GetNumber(PI_MIN));
  EXPECT_EQ("a=(b|c)|d", TextOf(odd, PI_INNER));
  EXPECT_EQ("Sound", TextOf(odd, PI_CATEGORY));
  EXPECT_EQ("Mix", TextOf(odd, PI_SUBCATEGORY));
  EXPECT_EQ("true", TextOf(odd, PI_FORCEUNDOSTEP));
  EXPECT_EQ("COLLISION_TYPES", TextOf(odd, PI_ITEMS));
  EXPECT_EQ("abs", TextOf(odd, PI_MODE));
  EXPECT_EQ("Go", TextOf(odd, PI_MSG));
  EXPECT_EQ("*.qrx", TextOf(odd, PI_TYPE));

  // The read-only "typeName" of Entity.
  const PropertyInstance typeName(FindPropertyInstance(GetPropertyId("typeName"), entity, list));
  EXPECT_EQ(1u, typeName.GetWord(PI_READONLY));
  EXPECT_EQ("static", TextOf(typeName, PI_CONTROL));

  const int pressIndex = FindMessageInstanceIndex(m_press, entity, list);
  ASSERT_EQ(list.Count() - 1, pressIndex);
  const PropertyInstance press(list[pressIndex]);
  EXPECT_TRUE(press.IsMessage());
  // The name is kept in lower case, though the message was registered as "Press".
  EXPECT_EQ("press", TextOf(press, PI_PROPERTYNAME));
  EXPECT_EQ("button", TextOf(press, PI_CONTROL));
  // For a message, the "text" key fills the PI_NAME cell.
  EXPECT_EQ("Press me", TextOf(press, PI_NAME));
  EXPECT_EQ("Tools", TextOf(press, PI_CATEGORY));
  EXPECT_EQ(kNoInstanceIndex, FindMessageInstanceIndex(m_quiet, entity, list));
  EXPECT_EQ(kNoInstanceIndex, FindMessageInstanceIndex(m_silent, entity, list));
  // A valid id with a null owner finds nothing; id and owner have to match together.
  EXPECT_EQ(kNoInstanceIndex, FindPropertyInstanceIndex(m_spin, nullptr, list));
  DeletePropertyInstances(list);
}

TEST_F(PropertyInstanceTest, ListOperations) {
  Entity* entity = Make(m_type);
  Entity* other = Make(m_type);
  PropertyInstanceList list;
  // Positions: 0 spin, 1 and 2 flag, 3 flag of the other entity, 4 the message, 5 odd. The doubled
  // flag and the second owner are what the operations below must tell apart.
  list.PushBack(NewPropertyInstance(m_spin, entity, false, true));
  list.PushBack(NewPropertyInstance(m_flag, entity, false, true));
  list.PushBack(NewPropertyInstance(m_flag, entity, false, true));
  list.PushBack(NewPropertyInstance(m_flag, other, false, true));
  list.PushBack(NewPropertyInstance(static_cast<int32_t>(m_press), entity, true, true));
  list.PushBack(NewPropertyInstance(m_odd, entity, false, true));

  DisablePropertyInstances(m_flag, entity, list);
  EXPECT_FALSE(PropertyInstance(list[1]).IsEnabled());
  EXPECT_FALSE(PropertyInstance(list[2]).IsEnabled());
  EXPECT_TRUE(PropertyInstance(list[3]).IsEnabled());
  // Categories compare without case: odd has "Sound" and is disabled, while spin has no category
  // and stays enabled.
  DisablePropertyInstancesOfCategory("sOUND", list);
  EXPECT_FALSE(PropertyInstance(list[5]).IsEnabled());
  EXPECT_TRUE(PropertyInstance(list[0]).IsEnabled());

  // Two adjacent instances of the id and owner both go; the order stays.
  ValueCell* keep[] = {list[0], list[3], list[4], list[5]};
  // With two matches side by side, a loop that steps forward after removing one would miss the
  // second.
  RemovePropertyInstances(m_flag, entity, list);
  ASSERT_EQ(4, list.Count());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(keep[i], list[i]);

  PropertyInstance spin(list[0]);
  // Both words are cleared first, so the 1s found after the setters must come from them and not
  // from construction.
  SetCellWord(list[0] + PI_INTERNAL1, 0);
  SetCellWord(list[0] + PI_INTERNAL2, 0);
  spin.SetCaption("Speed");
  spin.SetItems("SPEEDS");
  spin.SetCategory("Motion");
  spin.SetSubcategory("Fast");
  spin.SetName("Go");
  EXPECT_EQ("Speed", TextOf(spin, PI_CAPTION));
  EXPECT_EQ("SPEEDS", TextOf(spin, PI_ITEMS));
  EXPECT_EQ("Motion", TextOf(spin, PI_CATEGORY));
  EXPECT_EQ("Fast", TextOf(spin, PI_SUBCATEGORY));
  EXPECT_EQ("Go", TextOf(spin, PI_NAME));
  EXPECT_EQ(1u, spin.GetWord(PI_INTERNAL1));
  EXPECT_EQ(1u, spin.GetWord(PI_INTERNAL2));

  // The type's own properties go; "name" is inherited from Entity and stays
  // unless inherited ones are asked for too.
  list.PushBack(NewPropertyInstance(GetPropertyId("name"), entity, false, true));
  // Five instances go in: spin, the other entity's flag, the message, odd and name. The three
  // properties of the type go whoever owns them; the message and name remain.
  RemoveTypePropertyInstances(m_type, list, false);
  ASSERT_EQ(2, list.Count());
  EXPECT_TRUE(PropertyInstance(list[0]).IsMessage());
  RemoveTypePropertyInstances(m_type, list, true);
  // Only the message is left, since this removal touches properties alone.
  ASSERT_EQ(1, list.Count());
  DeletePropertyInstances(list);

  CollectPropertyInstancesOfType(entity, m_type, list);
  // The five are spin, paths, capped, flag and odd; inherited properties and messages are not
  // collected. The exact count also relies on DeletePropertyInstances having emptied the list.
  EXPECT_EQ(5, list.Count());
  DeletePropertyInstances(list);
  CollectPropertyInstancesOfType(entity, nullptr, list);
  EXPECT_EQ(m_type->GetNativePropertyCount(), list.Count());
  DeletePropertyInstances(list);
}

TEST_F(PropertyInstanceTest, RebuildingReusesPooledBlocksAndTexts) {
  Entity* entity = Make(m_type);
  PropertyInstanceList list;
  entity->CollectPropertyInstances(list);
  const int count = list.Count();
  DeletePropertyInstances(list);
  // A lower bound only, because the pool may already hold other blocks.
  EXPECT_LE(count, GetPooledPropertyInstanceCount());
  const int blocks = GetPooledPropertyInstanceCount();
  const int texts = GetPooledInstanceTextCount();
  EXPECT_GT(texts, 0);
  entity->CollectPropertyInstances(list);
  // The rebuild draws exactly count blocks from the pool and uses up its texts. After the next
  // deletion the text count is back at the same number, so no additional texts were created.
  EXPECT_EQ(blocks - count, GetPooledPropertyInstanceCount());
  EXPECT_EQ(0, GetPooledInstanceTextCount());
  DeletePropertyInstances(list);
  EXPECT_EQ(texts, GetPooledInstanceTextCount());
}

TEST_F(PropertyInstanceTest, LibraryScriptsDisableEngineProperties) {
  // The type was registered in SetUp, before this call, so its own properties are marked along
  // with the inherited ones. That is why spin and the others are expected to be disabled too.
  MarkEngineProperties();
  Entity* entity = Make(m_type);
  // Kept out of the script table (module index -1).
  Script library("SheetLibrary", -1, "Sheet", nullptr, true, false);
  m_type->SetScript(&library);
  PropertyInstanceList list;
  entity->CollectPropertyInstances(list);
  // The script is a local that dies before the type does, so the link is cut as soon as the list
  // is collected.
  m_type->SetScript(nullptr);
  int enabled = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const PropertyInstance instance(list[i]);
    if (instance.IsEnabled()) {
      ++enabled;
      if (!instance.IsMessage()) {
        EXPECT_EQ("typename", TextOf(instance, PI_PROPERTYNAME));
      }
    } else {
      EXPECT_TRUE(instance.IsEngineProperty());
    }
  }
  EXPECT_EQ(2, enabled) << "typeName and the button message stay enabled";
  DeletePropertyInstances(list);
}

TEST_F(PropertyInstanceTest, ScriptsCreateAnInstanceByName) {
  Entity* entity = Make(m_type);
  const uint32_t message = static_cast<uint32_t>(GetMessageId("CreatePropertyInstance(string):PropertyInstance"));
  ASSERT_NE(kNoMessage, message);
  ASSERT_NE(nullptr, g_propertyInstanceType);
  EXPECT_EQ(PI_CELLCOUNT, g_propertyInstanceType->GetTotalCells());
  for (const char* name : {"spin", "nosuchproperty"}) {
    // Cell 0 receives the result and cell 1 carries the name. The array is fresh and zeroed for
    // each name.
    ValueCell args[2] = {};
    SetCellText(args + 1, name);
    entity->SendMessage(message, args);
    ValueCell* cells = g_propertyInstanceType->GetFieldCells(args, 0);
    ASSERT_NE(nullptr, cells);
    const PropertyInstance instance(cells);
    // An unknown name still yields an instance with the right owner, but with id -1 and no control
    // text.
    EXPECT_EQ(std::string(name) == "spin" ? m_spin : -1, instance.GetId());
    EXPECT_EQ(entity, instance.GetOwner());
    EXPECT_EQ(0u, instance.GetWord(PI_INTERNAL5));
    EXPECT_EQ(std::string(name) == "spin" ? "spinner" : "<null>", TextOf(instance, PI_CONTROL));
    // The returned struct value belongs to the caller and is destroyed in each round, after the
    // last use of instance, which reads the same cells.
    g_propertyInstanceType->DestroyValue(args);
  }
}

}  // namespace
