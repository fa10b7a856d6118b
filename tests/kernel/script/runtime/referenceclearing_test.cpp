// Deleting an entity clears exactly the entity values that scripts keep for
// it: every property, list, nested list, dict, struct field, list of structs,
// task argument and task local that holds it reads as none afterwards, and
// every other value (other entities, sizes, numbers) stays as it was.
//
// Each case is a sequence of writes, overwrites, list inserts and removals,
// copies and deletions applied both to "Shelf" entities and to a plain C++
// model of what they hold; after every deletion the model has the dying
// entity replaced by none everywhere, and every living shelf's values must
// read exactly as the model says. A table of cases, then seeded random
// sequences.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kernel/script/entity/entity.h"
#include "kernel/script/interface/structtype.h"
#include "kernel/script/runtime/authoring.h"
#include "tests/support/scriptkit.h"

// Named: the test programs build their files together.
namespace referenceclearing {
namespace {

struct Shelf : ScriptModule<Shelf> {};
struct ShelfMark : ScriptStruct<ShelfMark> {
  static constexpr const char* kTypeName = "ShelfMark";
  SCRIPT_FIELD(float, weight);
  SCRIPT_FIELD(EntityRef, who);
  SCRIPT_FIELD(ScriptList<EntityRef>, crowd);
};
const Shelf::Property<EntityRef> kOne{"shelfOne:entity", nullptr, nullptr};
const Shelf::Property<ScriptList<EntityRef>> kRow{"shelfRow:list(entity)", nullptr, nullptr};
const Shelf::Property<ScriptList<ScriptList<EntityRef>>> kRows{"shelfRows:list(list(entity))", nullptr, nullptr};
const Shelf::Property<ScriptDict<EntityRef>> kByName{"shelfByName:dict(entity)", nullptr, nullptr};
const Shelf::Property<ShelfMark> kMark{"shelfMark:ShelfMark", nullptr, nullptr};
const Shelf::Property<ScriptList<ShelfMark>> kMarks{"shelfMarks:list(ShelfMark)", nullptr, nullptr};
const Shelf::Property<int32_t> kCount{"shelfCount:integer", nullptr, nullptr};
const Shelf::Property<ScriptList<EntityRef>> kDump{"shelfDump:list(entity)", nullptr, nullptr};

constexpr ScriptMessage<void()> kSetUp{"ShelfSetUp"};
constexpr ScriptMessage<void(int32_t, int32_t, int32_t, EntityRef)> kDo{
    "ShelfDo(op:integer,at:integer,inner:integer,what:entity)"};
constexpr ScriptMessage<void()> kDumpAll{"ShelfDumpAll"};

const int kRowCount = 3;
const char* const kKeys[] = {"k0", "k1", "k2", "k3"};

enum Op {
  OP_SET_ONE,          // one = what
  OP_ROW_PUSH,         // row.push_back(what)
  OP_ROW_INSERT,       // row.insert(at, what)
  OP_ROW_ERASE,        // row.erase(at)
  OP_ROW_SET,          // row[at] = what
  OP_ROWS_PUSH,        // rows[at].push_back(what)
  OP_ROWS_ERASE,       // rows[at].erase(inner)
  OP_DICT_INSERT,      // byName[key at] = what
  OP_DICT_ERASE,       // byName.erase(key at)
  OP_MARK_WHO,         // mark.who = what
  OP_MARK_CROWD_PUSH,  // mark.crowd.push_back(what)
  OP_MARKS_PUSH,       // marks.push_back(a mark of what, with what in its crowd)
  OP_MARKS_ERASE,      // marks.erase(at)
  OP_MARKS_COPY,       // marks.push_back(mark)
  OP_ROW_FROM_ROWS,    // row = rows[at]
  OP_ROWS_FROM_ROW,    // rows[at] = row
  OP_ONE_FROM_ROW,     // one = row[at]
  OP_ROW_CLEAR,        // row.clear()
  OP_COUNT,            // count = at (a value that is no entity)
  OP_ENTER,            // the Holding state with what as its argument
  OP_DELETE,           // the test deletes what (not a message)
  OP_KINDS
};

struct ShelfHolding;
struct ShelfRoot : Shelf::Block<ShelfRoot> {
  int Body() {
    SCRIPT_BEGIN;
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  void OnSetUp() {
    Property(kRows).Resize(kRowCount);
    HANDLER_ENTER_STATE(ShelfHolding, EntityRef());
  }
  void OnDo(int32_t op, int32_t at, int32_t inner, EntityRef what);
};

// The state's argument, a local copy of it and a local list made from the
// row when the state starts.
struct ShelfHolding : Shelf::Block<ShelfHolding> {
  SCRIPT_ARG(EntityRef, argument);
  SCRIPT_LOCAL(EntityRef, local);
  SCRIPT_LOCAL(ScriptList<EntityRef>, localRow);
  int Body() {
    SCRIPT_BEGIN;
    local = argument;
    localRow = Property(kRow);
    SCRIPT_WAIT(-1.0f);
    SCRIPT_END;
  }
  // Every entity value in a fixed order: one, row, rows, the dict by key,
  // the mark's who and crowd, every mark's who and crowd, the argument, the
  // local, the local list.
  void OnDumpAll() {
    ScriptList<EntityRef> dump = Property(kDump);
    dump.Clear();
    dump.PushBack(Property(kOne));
    const auto append = [&dump](const ScriptList<EntityRef>& list) {
      for (int32_t i = 0; i < list.Size(); ++i) dump.PushBack(list[i].Get());
    };
    append(Property(kRow));
    for (int32_t r = 0; r < Property(kRows).Size(); ++r) append(Property(kRows)[r]);
    for (const char* key : kKeys) {
      if (Property(kByName).HasKey(key)) dump.PushBack(Property(kByName)[key].Get());
    }
    dump.PushBack(Property(kMark)->who().Get());
    append(Property(kMark)->crowd());
    for (int32_t m = 0; m < Property(kMarks).Size(); ++m) {
      dump.PushBack(Property(kMarks)[m]->who().Get());
      append(Property(kMarks)[m]->crowd());
    }
    dump.PushBack(argument.Get());
    dump.PushBack(local.Get());
    append(localRow);
  }
};

void ShelfRoot::OnDo(int32_t op, int32_t at, int32_t inner, EntityRef what) {
  switch (op) {
    case OP_SET_ONE: Property(kOne) = what; break;
    case OP_ROW_PUSH: Property(kRow).PushBack(what); break;
    case OP_ROW_INSERT: Property(kRow).Insert(at, what); break;
    case OP_ROW_ERASE: Property(kRow).Erase(at); break;
    case OP_ROW_SET: Property(kRow)[at] = what; break;
    case OP_ROWS_PUSH: Property(kRows)[at].PushBack(what); break;
    case OP_ROWS_ERASE: Property(kRows)[at].Erase(inner); break;
    case OP_DICT_INSERT: Property(kByName).Insert(kKeys[at], what); break;
    case OP_DICT_ERASE: Property(kByName).Erase(kKeys[at]); break;
    case OP_MARK_WHO: Property(kMark)->who() = what; break;
    case OP_MARK_CROWD_PUSH: Property(kMark)->crowd().PushBack(what); break;
    case OP_MARKS_PUSH: {
      const int32_t last = Property(kMarks).Size();
      Property(kMarks).Resize(last + 1);
      Property(kMarks)[last]->weight() = 0.5f;
      Property(kMarks)[last]->who() = what;
      Property(kMarks)[last]->crowd().PushBack(what);
      break;
    }
    case OP_MARKS_ERASE: Property(kMarks).Erase(at); break;
    case OP_MARKS_COPY: Property(kMarks).PushBack(Property(kMark).Get()); break;
    case OP_ROW_FROM_ROWS: Property(kRow) = Property(kRows)[at].Get(); break;
    case OP_ROWS_FROM_ROW: Property(kRows)[at] = Property(kRow).Get(); break;
    case OP_ONE_FROM_ROW: Property(kOne) = Property(kRow)[at].Get(); break;
    case OP_ROW_CLEAR: Property(kRow).Clear(); break;
    case OP_COUNT: Property(kCount) = at; break;
    case OP_ENTER: HANDLER_ENTER_STATE(ShelfHolding, what); break;
    default: break;
  }
}

// What one shelf should hold.
struct ShelfModel {
  struct Mark {
    Entity* who = nullptr;
    std::vector<Entity*> crowd;
  };
  Entity* one = nullptr;
  std::vector<Entity*> row;
  std::array<std::vector<Entity*>, kRowCount> rows;
  std::map<std::string, Entity*> byName;
  Mark mark;
  std::vector<Mark> marks;
  int32_t count = 0;
  Entity* argument = nullptr;
  Entity* local = nullptr;
  std::vector<Entity*> localRow;

  std::vector<Entity*> Dump() const {
    std::vector<Entity*> out{one};
    out.insert(out.end(), row.begin(), row.end());
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    for (const char* key : kKeys) {
      auto found = byName.find(key);
      if (found != byName.end()) out.push_back(found->second);
    }
    out.push_back(mark.who);
    out.insert(out.end(), mark.crowd.begin(), mark.crowd.end());
    for (const Mark& m : marks) {
      out.push_back(m.who);
      out.insert(out.end(), m.crowd.begin(), m.crowd.end());
    }
    out.push_back(argument);
    out.push_back(local);
    out.insert(out.end(), localRow.begin(), localRow.end());
    return out;
  }
  void Forget(const Entity* dying) {
    const auto clear = [dying](Entity*& value) {
      if (value == dying) value = nullptr;
    };
    const auto clearAll = [&clear](std::vector<Entity*>& values) {
      for (Entity*& value : values) clear(value);
    };
    clear(one);
    clearAll(row);
    for (auto& r : rows) clearAll(r);
    for (auto& entry : byName) clear(entry.second);
    clear(mark.who);
    clearAll(mark.crowd);
    for (Mark& m : marks) {
      clear(m.who);
      clearAll(m.crowd);
    }
    clear(argument);
    clear(local);
    clearAll(localRow);
  }
};

struct Step {
  Op op;
  int shelf;  // index of the acting shelf among the living ones
  int at;
  int inner;
  int what;  // index of the entity among the living ones, -1 for none
};

class ReferenceClearingTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(StructType::CreateFromDeclaration("ShelfMark(weight:number,who:entity,crowd:list(entity))"), nullptr);
    ASSERT_NE(RegisterScriptModule<Shelf>(ScriptModuleHeader("Shelf", 0).Base("Entity"),
                                          {RootBlock<ShelfRoot>(), On<&ShelfRoot::OnSetUp>(kSetUp),
                                           On<&ShelfRoot::OnDo>(kDo), StateBlock<ShelfHolding>("Holding"),
                                           On<&ShelfHolding::OnDumpAll>(kDumpAll)}),
              nullptr);
    for (int i = 0; i < 4; ++i) AddShelf();
  }

  void AddShelf() {
    Entity* shelf = m_kit.CreateEntity("Shelf");
    ASSERT_NE(shelf, nullptr);
    ASSERT_TRUE(m_kit.Send(shelf, "ShelfSetUp"));
    m_kit.Step(0.1f);
    m_living.push_back(shelf);
    m_models[shelf] = ShelfModel();
  }

  // Applies one step to the shelf and its model; steps that do not apply
  // (an index past the end) are left out of both.
  void Apply(const Step& step) {
    Entity* shelf = m_living[static_cast<size_t>(step.shelf) % m_living.size()];
    Entity* what = step.what < 0 ? nullptr : m_living[static_cast<size_t>(step.what) % m_living.size()];
    if (step.op == OP_DELETE) {
      Delete(what ? what : shelf);
      return;
    }
    ShelfModel& model = m_models[shelf];
    if (!ApplyToModel(step, what, model)) return;
    ASSERT_TRUE(m_kit.SendValues(shelf, "ShelfDo(integer,integer,integer,entity)", int32_t{step.op}, int32_t{step.at},
                                 int32_t{step.inner}, what));
    if (step.op == OP_ENTER) {
      m_kit.Step(0.1f);
      model.local = what;
      model.localRow = model.row;
    }
  }

  static bool ApplyToModel(const Step& step, Entity* what, ShelfModel& model) {
    const size_t at = static_cast<size_t>(step.at);
    switch (step.op) {
      case OP_SET_ONE: model.one = what; return true;
      case OP_ROW_PUSH: model.row.push_back(what); return true;
      case OP_ROW_INSERT:
        if (at >= model.row.size()) return false;
        model.row.insert(model.row.begin() + static_cast<long>(at), what);
        return true;
      case OP_ROW_ERASE:
        if (at >= model.row.size()) return false;
        model.row.erase(model.row.begin() + static_cast<long>(at));
        return true;
      case OP_ROW_SET:
        if (at >= model.row.size()) return false;
        model.row[at] = what;
        return true;
      case OP_ROWS_PUSH:
        if (at >= kRowCount) return false;
        model.rows[at].push_back(what);
        return true;
      case OP_ROWS_ERASE:
        if (at >= kRowCount || static_cast<size_t>(step.inner) >= model.rows[at].size()) return false;
        model.rows[at].erase(model.rows[at].begin() + step.inner);
        return true;
      case OP_DICT_INSERT:
        if (at >= 4) return false;
        model.byName[kKeys[at]] = what;
        return true;
      case OP_DICT_ERASE:
        if (at >= 4) return false;
        model.byName.erase(kKeys[at]);
        return true;
      case OP_MARK_WHO: model.mark.who = what; return true;
      case OP_MARK_CROWD_PUSH: model.mark.crowd.push_back(what); return true;
      case OP_MARKS_PUSH: model.marks.push_back(ShelfModel::Mark{what, {what}}); return true;
      case OP_MARKS_ERASE:
        if (at >= model.marks.size()) return false;
        model.marks.erase(model.marks.begin() + static_cast<long>(at));
        return true;
      case OP_MARKS_COPY: model.marks.push_back(model.mark); return true;
      case OP_ROW_FROM_ROWS:
        if (at >= kRowCount) return false;
        model.row = model.rows[at];
        return true;
      case OP_ROWS_FROM_ROW:
        if (at >= kRowCount) return false;
        model.rows[at] = model.row;
        return true;
      case OP_ONE_FROM_ROW:
        if (at >= model.row.size()) return false;
        model.one = model.row[at];
        return true;
      case OP_ROW_CLEAR: model.row.clear(); return true;
      case OP_COUNT: model.count = step.at; return true;
      case OP_ENTER: model.argument = what; return true;
      default: return false;
    }
  }

  void Delete(Entity* dying) {
    m_kit.DeleteEntity(dying);
    m_models.erase(dying);
    for (size_t i = 0; i < m_living.size(); ++i) {
      if (m_living[i] == dying) m_living.erase(m_living.begin() + static_cast<long>(i));
    }
    for (auto& entry : m_models) entry.second.Forget(dying);
    ++m_deletions;
    Check();
    // A new shelf takes the place (it may reuse the dying one's memory).
    AddShelf();
  }

  void Check() {
    for (Entity* shelf : m_living) {
      ASSERT_TRUE(m_kit.Send(shelf, "ShelfDumpAll"));
      ScriptList<EntityRef> dump = m_kit.Property<ScriptList<EntityRef>>(shelf, "shelfDump");
      std::vector<Entity*> held;
      for (int32_t i = 0; i < dump.Size(); ++i) held.push_back(dump[i].Get().Get());
      const ShelfModel& model = m_models[shelf];
      EXPECT_EQ(held, model.Dump()) << "after " << m_deletions << " deletions";
      EXPECT_EQ(m_kit.Property<int32_t>(shelf, "shelfCount"), model.count);
    }
  }

  ScriptKit m_kit;
  std::vector<Entity*> m_living;
  std::map<Entity*, ShelfModel> m_models;
  int m_deletions = 0;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Shelves 0-3 exist at the start; a deleted shelf's place is taken by the
// next one, so indices name the living in order.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"a written value and an overwritten one",
       {{OP_SET_ONE, 0, 0, 0, 1}, {OP_SET_ONE, 1, 0, 0, 2}, {OP_SET_ONE, 1, 0, 0, 3}, {OP_DELETE, 0, 0, 0, 2},
        {OP_DELETE, 0, 0, 0, 1}}},
      {"list inserts and removals around the dying entity",
       {{OP_ROW_PUSH, 0, 0, 0, 1}, {OP_ROW_PUSH, 0, 0, 0, 2}, {OP_ROW_INSERT, 0, 1, 0, 1}, {OP_ROW_ERASE, 0, 0, 0, -1},
        {OP_ROW_SET, 0, 1, 0, 3}, {OP_ROW_PUSH, 0, 0, 0, 1}, {OP_DELETE, 0, 0, 0, 1}}},
      {"nested lists and their copies",
       {{OP_ROWS_PUSH, 0, 0, 0, 1}, {OP_ROWS_PUSH, 0, 2, 0, 2}, {OP_ROW_FROM_ROWS, 0, 0, 0, -1},
        {OP_ROWS_FROM_ROW, 0, 1, 0, -1}, {OP_ONE_FROM_ROW, 0, 0, 0, -1}, {OP_ROWS_ERASE, 0, 0, 0, -1},
        {OP_DELETE, 0, 0, 0, 1}, {OP_DELETE, 0, 0, 0, 1}}},
      {"dict entries written, overwritten and erased",
       {{OP_DICT_INSERT, 1, 0, 0, 2}, {OP_DICT_INSERT, 1, 1, 0, 2}, {OP_DICT_INSERT, 1, 2, 0, 3},
        {OP_DICT_INSERT, 1, 1, 0, 0}, {OP_DICT_ERASE, 1, 2, 0, -1}, {OP_DELETE, 0, 0, 0, 2}}},
      {"struct fields, lists of structs and their copies",
       {{OP_MARK_WHO, 2, 0, 0, 1}, {OP_MARK_CROWD_PUSH, 2, 0, 0, 3}, {OP_MARK_CROWD_PUSH, 2, 0, 0, 1},
        {OP_MARKS_COPY, 2, 0, 0, -1}, {OP_MARKS_PUSH, 2, 0, 0, 3}, {OP_MARKS_PUSH, 2, 0, 0, 1},
        {OP_MARKS_ERASE, 2, 1, 0, -1}, {OP_COUNT, 2, 7, 0, -1}, {OP_DELETE, 0, 0, 0, 1}, {OP_DELETE, 0, 0, 0, 2}}},
      {"task arguments, locals and local lists",
       {{OP_ROW_PUSH, 3, 0, 0, 1}, {OP_ROW_PUSH, 3, 0, 0, 2}, {OP_ENTER, 3, 0, 0, 1}, {OP_ROW_CLEAR, 3, 0, 0, -1},
        {OP_DELETE, 0, 0, 0, 1}, {OP_ENTER, 2, 0, 0, 3}, {OP_DELETE, 0, 0, 0, 0}}},
      // From a cleared row (no storage), pushes 1, 2, 4 and 7 grow the
      // block, 3, 5 and 6 fill it: the dying entity sits in cells written
      // both ways.
      {"a row pushed past its block and within it",
       {{OP_ROW_CLEAR, 0, 0, 0, -1}, {OP_ROW_PUSH, 0, 0, 0, 1}, {OP_ROW_PUSH, 0, 0, 0, 2}, {OP_ROW_PUSH, 0, 0, 0, 1}, {OP_ROW_PUSH, 0, 0, 0, 3},
        {OP_ROW_PUSH, 0, 0, 0, 1}, {OP_ROW_PUSH, 0, 0, 0, 2}, {OP_ROW_PUSH, 0, 0, 0, 1}, {OP_DELETE, 0, 0, 0, 1},
        {OP_ROW_PUSH, 0, 0, 0, 1}, {OP_ROW_PUSH, 0, 0, 0, 2}, {OP_DELETE, 0, 0, 0, 1}}},
      {"a holder deleted while others hold it, and it holds them",
       {{OP_SET_ONE, 0, 0, 0, 1}, {OP_SET_ONE, 1, 0, 0, 0}, {OP_ROW_PUSH, 1, 0, 0, 1}, {OP_ENTER, 1, 0, 0, 0},
        {OP_DELETE, 0, 0, 0, 1}, {OP_DELETE, 0, 0, 0, 0}}},
  };
  return cases;
}

TEST_F(ReferenceClearingTest, ATableOfWritesCopiesAndDeletions) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    for (const Step& step : c.steps) Apply(step);
    Check();
  }
  EXPECT_GT(m_deletions, 10);
}

TEST_F(ReferenceClearingTest, SeededRandomSequences) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    for (int i = 0; i < 300; ++i) {
      Step step;
      const int roll = static_cast<int>(random() % 100);
      step.op = roll < 6 ? OP_DELETE : static_cast<Op>(random() % OP_DELETE);
      step.shelf = static_cast<int>(random() % 16);
      step.at = static_cast<int>(random() % 5);
      step.inner = static_cast<int>(random() % 4);
      step.what = random() % 8 == 0 ? -1 : static_cast<int>(random() % 16);
      if (step.op == OP_DELETE && step.what < 0) step.what = step.shelf;
      Apply(step);
      if (HasFatalFailure()) return;
    }
    Check();
  }
  EXPECT_GT(m_deletions, 60);
}

}  // namespace
}  // namespace referenceclearing
