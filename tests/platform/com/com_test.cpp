/*
 * Checks that objects are created only while the initialise count is above zero, and only for
 * known class ids.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>

#include "platform/xaudio2/xaudio2.h"

TEST(Com, CountsInitialisationsAndCreatesOnlyKnownClasses) {
  // Starts non-null so that the check below proves a failed call clears the pointer.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kClassXAudio2, &object), kComNotInitialised);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoInitializeEx(nullptr, kComMultithreaded), kComOk);
  EXPECT_EQ(CoInitializeEx(nullptr, kComMultithreaded), kComFalse);
  EXPECT_EQ(ComGetInitialiseCount(), 2);
  ASSERT_EQ(CoCreateInstance(kClassXAudio2, &object), kComOk);
  XAudio2Engine* engine = static_cast<XAudio2Engine*>(object);
  EXPECT_EQ(engine->Initialize(0, 0), 0);
  engine->Release();
  ComGuid debugVariant = kClassXAudio2;
  // One changed byte is enough to make it another, unknown class.
  debugVariant.data4[7] = 0xDB;
  EXPECT_EQ(CoCreateInstance(debugVariant, &object), kComClassNotRegistered);
  ASSERT_EQ(CoCreateInstance(kClassVolumeMeter, &object), kComOk);
  delete static_cast<CXAPOBase*>(object);
  CoUninitialize();
  CoUninitialize();
  CoUninitialize();  // never below zero
  EXPECT_EQ(ComGetInitialiseCount(), 0);
}
