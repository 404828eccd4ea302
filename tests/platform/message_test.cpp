/*
 * Checks how ShowMessage delivers to the one handler that SetMessageHandler installs and hands
 * back on the next call. That handler outlives a single test, so the fixture empties it before
 * each test and reinstalls the earlier one afterwards. The tests install recorders that append to
 * local vectors, send messages, then compare the vectors to see which handler was reached. They
 * also cover a handler that throws and one that replaces itself during delivery.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "vyMessage.h"

namespace {

using vy::MessageHandler;
using vy::MessageIcon;

struct Message {
    std::string caption;
    std::string text;
    MessageIcon icon;

    bool operator==(const Message&) const = default;
};

// Starts every test from the default handler and puts back whatever was
// installed before.
class MessageSink : public ::testing::Test {
protected:
    void SetUp() override { saved_ = vy::SetMessageHandler(MessageHandler()); }
    void TearDown() override { vy::SetMessageHandler(saved_); }

    static MessageHandler RecorderInto(std::vector<Message>& log)
    {
        // The log is captured by reference, so it must outlive each call of the handler. A
        // recorder can still be installed when the test's vectors are gone; TearDown then swaps it
        // out without showing a message.
        return [&log](const std::string& caption, const std::string& text, MessageIcon icon) {
            log.push_back({caption, text, icon});
        };
    }

private:
    MessageHandler saved_;
};

TEST_F(MessageSink, DefaultHandlerDoesNothing)
{
    EXPECT_NO_THROW(vy::ShowMessage("Caption", "Text", MessageIcon::Warning));
    EXPECT_NO_THROW(vy::ShowMessage({}, {}, MessageIcon::None));

    // The default is reported as an empty handler.
    const MessageHandler previous = vy::SetMessageHandler(MessageHandler());
    EXPECT_FALSE(previous);
}

TEST_F(MessageSink, RecorderReceivesMessagesExactly)
{
    std::vector<Message> log;
    vy::SetMessageHandler(RecorderInto(log));

    // The explicit length keeps the text past the NUL: 6 + 1 + 6 = 13 characters, where the plain
    // pointer constructor would stop after 6.
    const std::string withNul("line 1\0line 2", 13);
    const std::vector<Message> sent = {
        {"Blob", "Picture could not be written.", MessageIcon::Warning},
        {"Hinweis", "Gr\xC3\xB6\xC3\x9F" "e \xE6\xB5\x8B\xE8\xAF\x95 \xF0\x9F\x93\xB7", MessageIcon::None},
        {"", "", MessageIcon::Warning},
        {"NUL inside", withNul, MessageIcon::None},
    };
    for (const Message& m : sent) vy::ShowMessage(m.caption, m.text, m.icon);

    EXPECT_EQ(log, sent);
    // EXPECT_EQ lets the test run on after a mismatch, so this stops it before log[3] is read from
    // a shorter log.
    ASSERT_EQ(log.size(), sent.size());
    EXPECT_EQ(log[3].text.size(), 13u);
}

TEST_F(MessageSink, SetReturnsPreviousHandlerAndRestoreWorks)
{
    std::vector<Message> first;
    std::vector<Message> second;

    EXPECT_FALSE(vy::SetMessageHandler(RecorderInto(first)));
    MessageHandler previous = vy::SetMessageHandler(RecorderInto(second));
    ASSERT_TRUE(previous);

    // The returned handler is the first recorder.
    previous("from previous", "x", MessageIcon::None);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].caption, "from previous");

    vy::ShowMessage("to second", "y", MessageIcon::Warning);
    EXPECT_EQ(second, (std::vector<Message>{{"to second", "y", MessageIcon::Warning}}));
    EXPECT_EQ(first.size(), 1u);

    // Restoring the first recorder routes messages back to it.
    vy::SetMessageHandler(previous);
    vy::ShowMessage("to first", "z", MessageIcon::None);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 1u);

    // Restoring the default silences both.
    vy::SetMessageHandler(MessageHandler());
    vy::ShowMessage("nobody", "w", MessageIcon::None);
    EXPECT_EQ(first.size(), 2u);
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(MessageSink, ThrowingHandlerDoesNotPropagate)
{
    int calls = 0;
    vy::SetMessageHandler([&calls](const std::string&, const std::string& text, MessageIcon) {
        ++calls;
        if (text == "std") throw std::runtime_error("handler failed");
        throw 42;  // not derived from std::exception
    });

    EXPECT_NO_THROW(vy::ShowMessage("c", "std", MessageIcon::Warning));
    EXPECT_NO_THROW(vy::ShowMessage("c", "int", MessageIcon::None));
    EXPECT_EQ(calls, 2);  // still installed after throwing
}

TEST_F(MessageSink, HandlerMayReplaceItselfWhileRunning)
{
    std::vector<Message> log;
    int selfCalls = 0;
    std::string captured(64, 'k');  // state owned by the handler being replaced
    // captured is copied into the closure while the rest is held by reference. The swap below
    // replaces the installed handler in mid-call, so the later read of captured works only if the
    // running closure is kept alive until it returns.
    vy::SetMessageHandler([&, captured](const std::string&, const std::string&, MessageIcon) {
        ++selfCalls;
        vy::SetMessageHandler(RecorderInto(log));
        // Still uses its own captured state after being replaced.
        EXPECT_EQ(captured, std::string(64, 'k'));
    });

    vy::ShowMessage("one", "1", MessageIcon::None);
    vy::ShowMessage("two", "2", MessageIcon::Warning);

    EXPECT_EQ(selfCalls, 1);
    // The message being delivered during the swap is not sent again to the new recorder, so the
    // log holds the second one alone.
    EXPECT_EQ(log, (std::vector<Message>{{"two", "2", MessageIcon::Warning}}));
}

}  // namespace
