/*
 * Checks how a script's entity and message id become a callback. ValidateMessageCallback compares
 * the message with an expected signature and logs one warning on a mismatch; CreateMessageCallback
 * reads both values from a cell array and returns null if they give no usable callback. The
 * fixture supplies one host entity whose six handlers do nothing, since their signatures are what
 * counts.
 */
#include "kernel/miscellaneous/callbackutils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kernel/script/entity/entity.h"
#include "kernel/script/entity/entitytype.h"
#include "kernel/script/interface/registries.h"
#include "kernel/script/runtime/authoring.h"
#include "tests/support/logcapture.h"
#include "tests/support/scriptkit.h"

namespace {

void Ignore(void*, ValueCell*) {}
Entity* HostFactory(int, EntityType* type) { return new Entity(type); }

class CallbackTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_kit.reset(new ScriptKit());
    m_type = new EntityType("CallbackHost", RegisterEntityType());
    m_type->SetFactory(HostFactory);
    for (const char* signature : {"Loaded(truth)", "Count(integer)", "Pair(truth,integer)",
                                  "Answer(truth):integer", "Plain", "Engine(truth)"}) {
      m_type->AddMessageHandler(signature, Ignore, nullptr, "CallbackHost::Ignore");
    }
    // Handlers are added before Finalize, and the instance is created only after it.
    m_type->Finalize();
    // The host does handle this message, so its case below fails because of the flag and not for
    // want of a handler.
    FindMessageType(Id("Engine(truth)"))->SetEngineMessage(true);
    m_host = m_type->CreateInstance(0);
  }
  // Undoes SetUp in reverse: the instance goes before its type, and the type before the kit.
  void TearDown() override {
    DeleteEntity(m_host);
    delete m_type;
    m_kit.reset();
  }
  static uint32_t Id(const char* signature) { return ScriptMessageId(signature); }

  std::unique_ptr<ScriptKit> m_kit;
  EntityType* m_type = nullptr;
  Entity* m_host = nullptr;
};

TEST_F(CallbackTest, ValidationCasesAndTheirTexts) {
  struct Case {
    const char* message;
    const char* expected;
    bool valid;
    std::string warning;
  };
  // The warning prints the id as a signed number, so an id of 0xFFFFFFFF would read -1.
  const std::string unknownId = std::to_string(static_cast<int32_t>(Id("Missing(truth)")));
  // Only parameter lists are compared. The name in the expected text may differ from the message's
  // and shows up just in the warning, so "Plain" fits "MsgHandlerName" as both take nothing.
  const Case cases[] = {
      {"Loaded(truth)", "MsgHandler(truth)", true, ""},
      {"Answer(truth):integer", "MsgHandler(truth)", true, ""},  // the result is not compared
      {"Plain", "MsgHandlerName", true, ""},
      {"Pair(truth,integer)", "MsgHandlerName(truth,integer)", true, ""},
      {"Count(integer)", "MsgHandler(truth)", false,
       "Load failed due to incompatible message signature. Should be 'MsgHandler(truth)'."},
      {"Loaded(truth)", "MsgHandlerName", false,
       "Load failed due to incompatible message signature. Should be 'MsgHandlerName'."},
      {"Pair(truth,integer)", "MsgHandler(truth)", false,
       "Load failed due to incompatible message signature. Should be 'MsgHandler(truth)'."},
      {"Engine(truth)", "MsgHandler(truth)", false,
       "Load failed since engine messages are not supported for callbacks."},
      {"Missing(truth)", "MsgHandler(truth)", false,
       "Load failed since the message with message id " + unknownId + " does not exist on the provided entity."},
  };
  // Registered as a message but not handled by the host, so the failure comes from the entity and
  // not from an unknown signature.
  RegisterMessageSignature("Missing(truth)");
  for (const Case& c : cases) {
    LogCapture capture;
    EXPECT_EQ(c.valid, ValidateMessageCallback("Load", m_host, Id(c.message), c.expected)) << c.message;
    if (c.valid) {
      EXPECT_TRUE(capture.Warnings().empty()) << c.message;
    } else {
      // Stops the test here, as the next line reads element 0.
      ASSERT_EQ(1u, capture.Warnings().size()) << c.message;
      EXPECT_EQ(c.warning, capture.Warnings()[0].text) << c.message;
    }
  }
}

TEST_F(CallbackTest, CreateReadsTheEntityAndTheLowWordOfTheBigInteger) {
  ValueCell cells[6] = {};
  // The last argument, 2, is the index of the entity's cell; the id's low word lies two cells
  // further on, at 4. With index 0, as in the next test, it lies at 2.
  SetCellPointer(cells + 2, m_host);
  SetCellWord(cells + 3, 0);
  SetCellWord(cells + 4, Id("Loaded(truth)"));
  std::unique_ptr<MessageCallback> callback(CreateMessageCallback(cells, "Load", "MsgHandler(truth)", 2));
  ASSERT_NE(nullptr, callback);
  EXPECT_EQ(m_host, callback->GetReceiver());
  EXPECT_EQ(Id("Loaded(truth)"), callback->GetMessageId());
  // The callback forgets a receiver that is gone.
  Entity* other = m_type->CreateInstance(0);
  MessageCallback toOther(other, Id("Loaded(truth)"));
  DeleteEntity(other);
  EXPECT_EQ(nullptr, toOther.GetReceiver());
  ValueCell args[2] = {};
  EXPECT_FALSE(toOther.Send(args));

  // The host handles this message too, but its integer parameter does not match, so no callback is
  // made.
  SetCellWord(cells + 4, Id("Count(integer)"));
  EXPECT_EQ(nullptr, CreateMessageCallback(cells, "Load", "MsgHandler(truth)", 2));
}

TEST_F(CallbackTest, NullReceiverGivesNoCallbackAndNoWarning) {
  ValueCell cells[3] = {};
  // The id is a valid one, so the null entity in cell 0 alone decides the result.
  SetCellWord(cells + 2, Id("Loaded(truth)"));
  LogCapture capture;
  EXPECT_EQ(nullptr, CreateMessageCallback(cells, "Load", "MsgHandler(truth)", 0));
  EXPECT_TRUE(capture.Warnings().empty());
}

}  // namespace
