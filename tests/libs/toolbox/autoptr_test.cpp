/*
 * Checks who owns an object held by AutoPtr and when it is deleted. Base counts live objects and
 * Derived counts its own destructions, so a leak or a delete that skips the derived destructor
 * shows up in a counter. The fixture zeroes both before each test and expects no live object
 * afterwards.
 */
#include "libs/toolbox/autoptr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "libs/memory/memorymanager.h"

namespace {

struct Base {
  static int s_live;
  static int s_derivedDeleted;
  explicit Base(int id) : m_id(id) { ++s_live; }
  virtual ~Base() { --s_live; }
  int m_id;
};
int Base::s_live = 0;
int Base::s_derivedDeleted = 0;

struct Derived : Base {
  explicit Derived(int id) : Base(id) {}
  ~Derived() override { ++s_derivedDeleted; }
};

class AutoPtrTest : public ::testing::Test {
protected:
  void SetUp() override {
    Base::s_live = 0;
    Base::s_derivedDeleted = 0;
  }
  // Runs after the test body has returned, so pointers local to the test have already released
  // their objects.
  void TearDown() override { EXPECT_EQ(Base::s_live, 0); }
};

TEST_F(AutoPtrTest, AssignMovesAndDeletesTheHeldObject) {
  AutoPtr<Base> target(new Base(1));
  AutoPtr<Base> source(new Base(2));
  target.Assign(source);
  EXPECT_EQ(source.Get(), nullptr);
  ASSERT_NE(target.Get(), nullptr);
  EXPECT_EQ(target->m_id, 2);
  EXPECT_EQ(Base::s_live, 1);

  AutoPtr<Base> empty;
  target.Assign(empty);
  EXPECT_EQ(target.Get(), nullptr);
  EXPECT_EQ(Base::s_live, 0);

  AutoPtr<Base> self(new Base(3));
  // Self-assignment must neither delete the object nor clear the pointer.
  self.Assign(self);
  ASSERT_NE(self.Get(), nullptr);
  EXPECT_EQ(self->m_id, 3);
}

TEST_F(AutoPtrTest, ResetAndDestructorDeleteThroughTheVirtualDestructor) {
  {
    AutoPtr<Base> p;
    EXPECT_EQ(p.Get(), nullptr);
    p.Reset(new Derived(1));
    EXPECT_EQ(Base::s_live, 1);
    Base* second = new Derived(2);
    // Replacing the held object deletes the first Derived, and the call returns the pointer
    // itself.
    EXPECT_EQ(&p.Reset(second), &p);
    EXPECT_EQ(Base::s_derivedDeleted, 1);
    p.Reset(second);  // handing back the held object keeps it alive
    EXPECT_EQ(Base::s_live, 1);
    EXPECT_EQ(p->m_id, 2);
  }
  // One from the replacement above, one from the end of the scope.
  EXPECT_EQ(Base::s_derivedDeleted, 2);
  AutoPtr<Base> p(new Base(4));
  p.Reset(nullptr);
  EXPECT_EQ(Base::s_live, 0);
}

TEST_F(AutoPtrTest, ByteBufferIsFreedAsARawBlock) {
  // A buffer from TrackedNew has no destructor; the AddressSanitizer leak and
  // mismatch checks show whether it was released correctly.
  AutoPtr<uint8_t> buffer(static_cast<uint8_t*>(TrackedNew(300, 23, "net", 1, ALLOCATOR_DEFAULT)));
  ASSERT_NE(buffer.Get(), nullptr);
  std::memset(buffer.Get(), 0xAB, 300);
  buffer.Reset(static_cast<uint8_t*>(TrackedNew(10, 23, "net", 2, ALLOCATOR_DEFAULT)));
  AutoPtr<uint8_t> other;
  // Ownership moves to other, leaving a single owner to release the block.
  other.Assign(buffer);
  EXPECT_EQ(buffer.Get(), nullptr);
  EXPECT_NE(other.Get(), nullptr);
}

}  // namespace
