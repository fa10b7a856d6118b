// Lists, dicts and structs keep their values while the defragmenting heap
// moves their storage between operations.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel/script/interface/dicttype.h"
#include "kernel/script/interface/listtype.h"
#include "kernel/script/interface/structtype.h"
#include "tests/kernel/script/scripttypestest.h"

namespace {

// A model pairs the script value's cell with the contents it should hold. The cell is a plain
// number to C++: vector growth and erase just copy it, and dropping a model releases nothing, so
// DestroyValue has to run on the cell first.
struct IntegerListModel {
  ValueCell cell;
  std::vector<int32_t> values;
};
struct StringListModel {
  ValueCell cell;
  std::vector<std::string> values;
};
struct DictModel {
  ValueCell cell;
  // Check walks this map in key order alongside GetValueAtIndex, so the dict's index order has to
  // match std::string ordering, in which "k10" comes before "k2".
  std::map<std::string, int32_t> values;
};
struct StructModel {
  ValueCell cell;
  // Expected value of field a, and also of the second component of v, because Step writes the same
  // number to both.
  int32_t a;
  std::vector<std::string> names;
};

class ContainerDefragTest : public ScriptTypesTest {
protected:
  void SetUp() override {
    ScriptTypesTest::SetUp();
    m_integers = static_cast<ListType*>(Resolve("list(integer)"));
    m_strings = static_cast<ListType*>(Resolve("list(string)"));
    m_dicts = static_cast<DictType*>(Resolve("dict(integer)"));
    m_structs = StructType::CreateFromDeclaration("Rec(a:integer, names:list(string), v:vector)");
    // A fatal failure in SetUp keeps gtest from running the test body, so Step can use m_structs
    // without a null check.
    ASSERT_NE(m_structs, nullptr);
  }

  // The block address of every relocatable storage the values hold.
  std::vector<void*> BlockAddresses() const {
    // The order is integer lists, string lists, then records, so two calls with no Step between
    // them can be compared index by index. Dicts, and the names lists inside records, add no
    // address.
    std::vector<void*> addresses;
    for (const auto& m : m_integerLists) {
      // A list without an entry has no block to move and is skipped. Records are expected to have
      // an entry from InitValue on.
      if (const IndirectionEntry* entry = ListType::GetStorage(&m.cell)->GetEntry()) addresses.push_back(entry->GetAddress());
    }
    for (const auto& m : m_stringLists) {
      if (const IndirectionEntry* entry = ListType::GetStorage(&m.cell)->GetEntry()) addresses.push_back(entry->GetAddress());
    }
    for (const auto& m : m_records) addresses.push_back(StructType::GetEntry(&m.cell)->GetAddress());
    return addresses;
  }

  static std::string CellText(const ValueCell* cell) {
    // A null text counts as "", because std::string cannot be built from null and the model holds
    // "" for elements that a growing resize adds.
    const char* text = GetCellText(cell);
    return text ? text : "";
  }

  // Reads every value back through the cell kept in its model, which Step does not rewrite after
  // an operation. An ASSERT here leaves only Check itself, so the caller has to test
  // HasFatalFailure.
  void Check() const {
    for (const auto& m : m_integerLists) {
      ASSERT_EQ(m_integers->GetSize(&m.cell), static_cast<int32_t>(m.values.size()));
      for (size_t i = 0; i < m.values.size(); ++i) {
        ASSERT_EQ(GetCellInt(m_integers->GetElement(&m.cell, static_cast<int32_t>(i))), m.values[i]);
      }
    }
    for (const auto& m : m_stringLists) {
      ASSERT_EQ(m_strings->GetSize(&m.cell), static_cast<int32_t>(m.values.size()));
      for (size_t i = 0; i < m.values.size(); ++i) {
        ASSERT_EQ(CellText(m_strings->GetElement(&m.cell, static_cast<int32_t>(i))), m.values[i]);
      }
    }
    for (const auto& m : m_dictModels) {
      ASSERT_EQ(m_dicts->GetSize(&m.cell), static_cast<int32_t>(m.values.size()));
      int32_t n = 0;
      for (const auto& entry : m.values) {
        ASSERT_EQ(GetCellInt(m_dicts->GetValueAtIndex(&m.cell, n++)), entry.second) << entry.first;
      }
    }
    for (const auto& m : m_records) {
      ASSERT_EQ(GetCellInt(m_structs->GetFieldCells(&m.cell, 0)), m.a);
      // Field 2 is v, and + 1 selects its second component, the one Step sets. A fresh record has
      // a == 0 and must read 0 here too.
      ASSERT_EQ(GetCellFloat(m_structs->GetFieldCells(&m.cell, 2) + 1), static_cast<float>(m.a));
      // The field's cell is itself a list value, so the string list type can work on it directly.
      const ValueCell* names = m_structs->GetFieldCells(&m.cell, 1);
      ASSERT_EQ(m_strings->GetSize(names), static_cast<int32_t>(m.names.size()));
      for (size_t i = 0; i < m.names.size(); ++i) {
        ASSERT_EQ(CellText(m_strings->GetElement(names, static_cast<int32_t>(i))), m.names[i]);
      }
    }
  }

  // Applies one random operation to a script value and the same change to its model. A frame holds
  // the arguments first and the value's cell last. That cell is a copy, so the operation has to
  // change storage that the model's own cell also reaches, or the next Check fails.
  void Step(std::mt19937& random) {
    auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    const int32_t number = static_cast<int32_t>(random() % 1000);
    const std::string text = "t" + std::to_string(number);
    // Cases 1 and 2, 5 and 6, and the default (7 and 8) get two chances in nine each; the others
    // get one.
    switch (random() % 9) {
      case 0: {  // a new value of each kind, or one destroyed: makes gaps
        // Destruction is possible only above four lists, so it leaves at least four. The second
        // random draw happens only when the size test passes.
        if (m_integerLists.size() > 4 && random() % 2) {
          const size_t i = pick(m_integerLists.size());
          // The value must be released before the erase, which overwrites this cell with the next
          // model's or drops it.
          m_integers->DestroyValue(&m_integerLists[i].cell);
          m_integerLists.erase(m_integerLists.begin() + static_cast<long>(i));
        } else {
          m_integerLists.push_back({0, {}});
          m_integers->InitValue(&m_integerLists.back().cell);
        }
        if (m_records.size() > 3 && random() % 2) {
          const size_t i = pick(m_records.size());
          m_structs->DestroyValue(&m_records[i].cell);
          m_records.erase(m_records.begin() + static_cast<long>(i));
        } else {
          m_records.push_back({0, 0, {}});
          m_structs->InitValue(&m_records.back().cell);
        }
        return;
      }
      case 1:
      case 2: {  // push_back into an integer list
        if (m_integerLists.empty()) return;
        auto& m = m_integerLists[pick(m_integerLists.size())];
        std::vector<ValueCell> frame = {0, m.cell};
        SetCellInt(&frame[0], number);
        Run(m_integers, "push_back(integer)", frame);
        m.values.push_back(number);
        return;
      }
      case 3: {  // erase or insert in an integer list
        if (m_integerLists.empty()) return;
        auto& m = m_integerLists[pick(m_integerLists.size())];
        // An empty list would make pick compute a remainder by zero. With three elements the index
        // is 0 to 2, so insert places its number before an existing element, not at the end.
        if (m.values.empty()) return;
        const int32_t index = static_cast<int32_t>(pick(m.values.size()));
        if (random() % 2) {
          std::vector<ValueCell> frame = {0, m.cell};
          SetCellInt(&frame[0], index);
          Run(m_integers, "erase(integer)", frame);
          m.values.erase(m.values.begin() + index);
        } else {
          std::vector<ValueCell> frame = {0, 0, m.cell};
          SetCellInt(&frame[0], index);
          SetCellInt(&frame[1], number);
          Run(m_integers, "insert(integer,integer)", frame);
          m.values.insert(m.values.begin() + index, number);
        }
        return;
      }
      case 4: {  // string lists: push, set, resize
        // The first six visits each add a list, yet the operation then goes to one picked from all
        // of them.
        if (m_stringLists.size() < 6) {
          m_stringLists.push_back({0, {}});
          m_strings->InitValue(&m_stringLists.back().cell);
        }
        auto& m = m_stringLists[pick(m_stringLists.size())];
        // The two draws give resize, set and push about a third each: 1/3, then half of the
        // remaining 2/3. An empty list gets a push.
        if (!m.values.empty() && random() % 3 == 0) {
          std::vector<ValueCell> frame = {0, m.cell};
          // The new size runs from 0 to two above the current one: four elements may become 0 to
          // 6. This covers clearing, shrinking, no change and growth.
          const int32_t size = static_cast<int32_t>(pick(m.values.size() + 3));
          SetCellInt(&frame[0], size);
          Run(m_strings, "resize(integer)", frame);
          m.values.resize(static_cast<size_t>(size));
        } else if (!m.values.empty() && random() % 2) {
          const int32_t index = static_cast<int32_t>(pick(m.values.size()));
          std::vector<ValueCell> frame = {0, 0, m.cell};
          SetCellInt(&frame[0], index);
          // The frame is given text's buffer, which is gone once Step returns. Check reads the
          // element later, so the list must keep its own copy.
          SetCellText(&frame[1], text.c_str());
          Run(m_strings, "[](integer,string)", frame);
          m.values[static_cast<size_t>(index)] = text;
        } else {
          std::vector<ValueCell> frame = {0, m.cell};
          SetCellText(&frame[0], text.c_str());
          Run(m_strings, "push_back(string)", frame);
          m.values.push_back(text);
        }
        return;
      }
      case 5:
      case 6: {  // dicts: insert or erase
        if (m_dictModels.size() < 4) {
          m_dictModels.push_back({0, {}});
          m_dicts->InitValue(&m_dictModels.back().cell);
        }
        auto& m = m_dictModels[pick(m_dictModels.size())];
        // Only 40 keys exist (number 85 gives "k5"), so operations often meet a key already
        // present. Insert must then replace the value, and erasing an absent key must change
        // nothing, as the map does.
        const std::string key = "k" + std::to_string(number % 40);
        if (random() % 3 == 0) {
          std::vector<ValueCell> frame = {0, m.cell};
          SetCellText(&frame[0], key.c_str());
          Run(m_dicts, "erase(string)", frame);
          m.values.erase(key);
        } else {
          std::vector<ValueCell> frame = {0, 0, m.cell};
          SetCellText(&frame[0], key.c_str());
          SetCellInt(&frame[1], number);
          Run(m_dicts, "insert(string,integer)", frame);
          m.values[key] = number;
        }
        return;
      }
      default: {  // structs: set a and v, push a name into the list field
        if (m_records.empty()) return;
        auto& m = m_records[pick(m_records.size())];
        std::vector<ValueCell> setA = {0, m.cell};
        SetCellInt(&setA[0], number);
        Run(m_structs, "a(integer)", setA);
        // The three vector components come before the record's cell. Only the second is set; the
        // zero cells read as 0.0f.
        std::vector<ValueCell> setV = {0, 0, 0, m.cell};
        SetCellFloat(&setV[1], static_cast<float>(number));
        Run(m_structs, "v(vector)", setV);
        m.a = number;
        std::vector<ValueCell> names = {0, m.cell};
        Run(m_structs, "names", names);  // the list cell itself, not a copy
        // The getter left the list's cell in names[0]. Pushing through it has to show up in the
        // record, since m.cell is not written back.
        std::vector<ValueCell> push = {0, names[0]};
        SetCellText(&push[0], text.c_str());
        Run(m_strings, "push_back(string)", push);
        m.names.push_back(text);
        return;
      }
    }
  }

  // Must come last: the models stay in their vectors with cells whose values are gone, so neither
  // Check nor BlockAddresses may follow.
  void DestroyAll() {
    for (auto& m : m_integerLists) m_integers->DestroyValue(&m.cell);
    for (auto& m : m_stringLists) m_strings->DestroyValue(&m.cell);
    for (auto& m : m_dictModels) m_dicts->DestroyValue(&m.cell);
    for (auto& m : m_records) m_structs->DestroyValue(&m.cell);
  }

  ListType* m_integers = nullptr;
  ListType* m_strings = nullptr;
  DictType* m_dicts = nullptr;
  StructType* m_structs = nullptr;
  std::vector<IntegerListModel> m_integerLists;
  std::vector<StringListModel> m_stringLists;
  std::vector<DictModel> m_dictModels;
  std::vector<StructModel> m_records;
};

TEST_F(ContainerDefragTest, ValuesSurviveCompactionBetweenOperations) {
  // A fixed seed, with plain remainders of the engine's output, repeats the same operations on
  // every run, so a failure can be reproduced.
  std::mt19937 random(1234);
  int moved = 0;
  for (int round = 0; round < 300; ++round) {
    for (int i = 0; i < 10; ++i) Step(random);
    const std::vector<void*> before = BlockAddresses();
    GetDefragmenter()->Defragment();
    const std::vector<void*> after = BlockAddresses();
    // Counts moves over all rounds, so one block can count many times. Nothing but the
    // defragmenter runs between the two snapshots, which keeps their indices aligned.
    for (size_t i = 0; i < before.size(); ++i) moved += before[i] != after[i] ? 1 : 0;
    Check();
    // Stops at the first mismatch but still reaches DestroyAll, so the values are released after a
    // failure too.
    if (HasFatalFailure()) break;
  }
  // The passes did move storage, so the checks above saw relocated blocks.
  EXPECT_GT(moved, 50);
  DestroyAll();
}

}  // namespace
