#include "kernel/base/nonstd_message.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/base/message_templates.h"
#include "kernel/base/run_state.h"
#include "tests/support/recording_link.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

class NonStd : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingLink::reset();
    LINKED = false;
    MESSAGE_LINK = nullptr;
  }
  void TearDown() override {
    NONSTD_CLOSE();
    LINKED = false;
    MESSAGE_LINK = nullptr;
  }
  static void link() {
    LINKED = true;
    MESSAGE_LINK = RecordingLink::routines();
  }
};

// Console numbers follow the text in free format, as list-directed output
// writes them.
TEST_F(NonStd, ConsoleLines) {
  testing::internal::CaptureStdout();
  NONSTD_MESSAGE(3, 17, nonstd::COMPLETE, "Warning text   ");
  NONSTD_MESSAGE(0, 0, nonstd::ERROR, "Opening");
  NONSTD_MESSAGE(0, 0, nonstd::ADD, "more text");
  NONSTD_MESSAGE(0, 0, nonstd::CLOSE, "last");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Warning text   [           3 :          17 ]\n"
            " Opening[           0 :           0 ]\n"
            " more text\n"
            " last\n");
}

TEST_F(NonStd, LinkedCompleteMessageKeepsTrailingBlanks) {
  link();
  NONSTD_MESSAGE(3, 17, nonstd::COMPLETE, "Gap too small   ");
  NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, std::string_view("cut\0here", 8));
  const std::vector<LinkMessage> want = {link_message(14, 3, 17, 1, "Gap too small   "),
                                         link_message(14, 0, 0, 1, "cut")};
  EXPECT_EQ(RecordingLink::sent, want);
  EXPECT_FALSE(RecordingLink::foreign_handle);
}

// Once the front end cannot be reached (the link lost), a message goes to
// the console, where it is read, not into a link that takes it nowhere.
TEST_F(NonStd, AfterTheLinkIsLostMessagesGoToTheConsole) {
  link();
  NONSTD_MESSAGE(3, 17, nonstd::COMPLETE, "before");
  RecordingLink::alive = false;
  testing::internal::CaptureStdout();
  NONSTD_MESSAGE(3, 17, nonstd::COMPLETE, "samples kept");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " samples kept[           3 :          17 ]\n");
  EXPECT_EQ(RecordingLink::sent, (std::vector<LinkMessage>{link_message(14, 3, 17, 1, "before")}));
}

TEST_F(NonStd, LinkedMultiTextMessageGoesOnItsClosingCall) {
  link();
  const int kinds[] = {nonstd::ERROR, nonstd::ADD, nonstd::ADD, nonstd::CLOSE};
  const char* texts[] = {"Error in", "line 2", "line 3", "last"};
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(RecordingLink::sent.empty()) << "sent before call " << k + 1;
    NONSTD_MESSAGE(5, 99, kinds[k], texts[k]);
  }
  const std::vector<LinkMessage> want = {link_message(14, 5, 99, 4, "Error in", "line 2", "line 3", "last")};
  EXPECT_EQ(RecordingLink::sent, want);
}

// A new message closes one left open; a text added or closing with nothing
// open goes out as a complete message rather than into the next one.
TEST_F(NonStd, LinkedOpenMessageIsClosedByTheNext) {
  link();
  NONSTD_MESSAGE(1, 2, nonstd::WARNING, "left open");
  NONSTD_MESSAGE(1, 3, nonstd::COMPLETE, "next");
  NONSTD_MESSAGE(1, 4, nonstd::ADD, "stray add");
  NONSTD_MESSAGE(1, 5, nonstd::CLOSE, "stray close");
  NONSTD_MESSAGE(1, 6, nonstd::OPEN, "open again");
  NONSTD_MESSAGE(1, 7, nonstd::WARNING, "second opening");
  NONSTD_CLOSE();
  const std::vector<LinkMessage> want = {
      link_message(14, 1, 2, 2, "left open"),  link_message(14, 1, 3, 1, "next"),
      link_message(14, 1, 4, 1, "stray add"),  link_message(14, 1, 5, 1, "stray close"),
      link_message(14, 1, 6, 3, "open again"), link_message(14, 1, 7, 2, "second opening"),
  };
  EXPECT_EQ(RecordingLink::sent, want);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
