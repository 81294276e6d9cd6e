// The board operations against a scripted link: the exact bytes written, the argument checks,
// and the acknowledge loops' handling of time-outs, stray bytes and late acknowledges.

#include "communication/communication.h"
#include "support/fake_link.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using namespace communication;
using testing_support::Bytes;
using testing_support::FakeLink;
using testing_support::hex;

// ---- Bytes written by the operations that expect no answer ----

struct WriteCase {
    // Also used as the test's name, so it must be unique in its list and hold only letters, digits
    // and underscores.
    const char* name;
    std::function<void(SerialLink&)> op;
    std::vector<Bytes> writes; // one entry per write() call
};
// GoogleTest finds this by overload and prints the name in failure messages; without it a case
// would be shown as raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class ExactWrites : public testing::TestWithParam<WriteCase> {};

// Compares call by call and not as one stream, so joining the set-point command and its code into
// a single write would fail even though the bytes are the same.
TEST_P(ExactWrites, SendsTheseBytesAndReadsNothing) {
    FakeLink link;
    GetParam().op(link);
    // Has to be an ASSERT: the loop indexes the expected writes by the position of the actual
    // ones.
    ASSERT_EQ(link.writes.size(), GetParam().writes.size());
    for (std::size_t i = 0; i < link.writes.size(); ++i) {
        EXPECT_EQ(hex(link.writes[i]), hex(GetParam().writes[i])) << "write " << i;
    }
    EXPECT_EQ(link.reads, 0);
}

// The code is 4096 * mV / 3300 rounded down, sent low byte first: 1000 mV gives 1241, which is
// 0x04D9 and goes out as D9 04. 3299 mV gives 4094 (0x0FFE), and full scale gives 4096 (0x1000),
// whose high byte is 0x10. The second output has its own command byte, 0xD3 instead of 0xD2, with
// the same code.
INSTANTIATE_TEST_SUITE_P(
    Operations, ExactWrites,
    testing::Values(
        // The set-point command and its code go out as two writes.
        WriteCase{
            "set_3300_is_code_4096", [](SerialLink& s) { set_voltage(s, 3300); }, {{0xD2}, {0x00, 0x10}}},
        WriteCase{"set_0", [](SerialLink& s) { set_voltage(s, 0); }, {{0xD2}, {0x00, 0x00}}},
        WriteCase{"set_1_is_code_1", [](SerialLink& s) { set_voltage(s, 1); }, {{0xD2}, {0x01, 0x00}}},
        WriteCase{
            "set_1000_is_code_1241", [](SerialLink& s) { set_voltage(s, 1000); }, {{0xD2}, {0xD9, 0x04}}},
        WriteCase{
            "set_3299_is_code_4094", [](SerialLink& s) { set_voltage(s, 3299); }, {{0xD2}, {0xFE, 0x0F}}},
        WriteCase{"set_dac1", [](SerialLink& s) { set_voltage(s, 3300, 1); }, {{0xD3}, {0x00, 0x10}}},
        WriteCase{"average_1", [](SerialLink& s) { set_average(s, 1); }, {{0xF0, 0x01}}},
        WriteCase{"average_255", [](SerialLink& s) { set_average(s, 255); }, {{0xF0, 0xFF}}},
        WriteCase{"prescaler_8", [](SerialLink& s) { set_prescaler(s, 8); }, {{0xE6, 0x08}}},
        WriteCase{"prescaler_11", [](SerialLink& s) { set_prescaler(s, 11); }, {{0xE6, 0x0B}}},
        WriteCase{"buffer_on", [](SerialLink& s) { buffer_enable(s); }, {{0xDD}}},
        WriteCase{"buffer_off", [](SerialLink& s) { buffer_disable(s); }, {{0xDC}}},
        WriteCase{"reset", [](SerialLink& s) { reset(s); }, {{0x52}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One millivolt is about 1.24 codes, so after rounding down neighbouring set-points differ by 1 or
// 2 and no two share a code.
TEST(SetVoltage, EveryWholeMillivoltGivesARisingCodeBelow4095) {
    // -1 means there is no earlier code yet, so 0 mV is not checked for a step.
    int previous = -1;
    for (int mv = 0; mv <= 3300; ++mv) {
        FakeLink link;
        set_voltage(link, mv);
        ASSERT_EQ(link.written.size(), 3u);
        // written[0] is the command byte; the code follows it, low byte first.
        const int code = link.written[1] | (link.written[2] << 8);
        ASSERT_EQ(code, 4096 * mv / 3300) << mv << " mV";
        // 4095 would need about 3299.2 mV, which no whole millivolt gives: 3299 yields 4094 and
        // 3300 jumps to 4096.
        ASSERT_NE(code, 4095) << mv << " mV";
        if (previous >= 0) {
            ASSERT_TRUE(code - previous == 1 || code - previous == 2)
                << mv << " mV: " << previous << " -> " << code;
        }
        previous = code;
    }
    EXPECT_EQ(previous, 4096);
}

// ---- Argument checks: refused before anything is sent ----

struct RefusedCase {
    const char* name;
    // There are no expected bytes here, because a refused call must leave the link untouched.
    std::function<void(SerialLink&)> op;
};
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedArguments : public testing::TestWithParam<RefusedCase> {};

// The check has to come before the first write. set_voltage sends its command on its own, so a
// check made between the two writes would already have put half an operation on the wire.
TEST_P(RefusedArguments, RaiseValidationErrorAndSendNothing) {
    FakeLink link;
    EXPECT_THROW(GetParam().op(link), ValidationError);
    EXPECT_TRUE(link.written.empty()) << hex(link.written);
    EXPECT_EQ(link.reads, 0);
}

// Values just outside each accepted range: 0 to 3300 mV, DAC 0 to 1, ADC 0 to 3 and an average of
// 1 to 255. The average travels in one byte, so without the check 256 would be cut to 0x00 and -1
// to 0xFF.
INSTANTIATE_TEST_SUITE_P(
    Operations, RefusedArguments,
    testing::Values(RefusedCase{"set_3301", [](SerialLink& s) { set_voltage(s, 3301); }},
                    RefusedCase{"set_minus_1", [](SerialLink& s) { set_voltage(s, -1); }},
                    RefusedCase{"set_dac2", [](SerialLink& s) { set_voltage(s, 100, 2); }},
                    RefusedCase{"set_dac_minus_1", [](SerialLink& s) { set_voltage(s, 100, -1); }},
                    RefusedCase{"read_adc4", [](SerialLink& s) { read_voltage(s, 4); }},
                    RefusedCase{"read_adc_minus_1", [](SerialLink& s) { read_voltage(s, -1); }},
                    RefusedCase{"average_0", [](SerialLink& s) { set_average(s, 0); }},
                    RefusedCase{"average_256", [](SerialLink& s) { set_average(s, 256); }},
                    RefusedCase{"average_minus_1", [](SerialLink& s) { set_average(s, -1); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- check_device ----

struct CheckCase {
    const char* name;
    // Empty means the board stays silent and the read times out.
    std::optional<std::uint8_t> answer;
    bool compatible;
};
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckDevice : public testing::TestWithParam<CheckCase> {};

// Unlike the acknowledge loops, the identify request is not repeated: one byte goes out and one
// read decides, whatever comes back.
TEST_P(CheckDevice, IsTrueOnlyForTheEchoedIdentifyByte) {
    FakeLink link;
    // Tests whether there is an answer, not its value, so the 0x00 case still queues a byte.
    if (GetParam().answer) {
        link.reply({*GetParam().answer});
    } else {
        link.timeout();
    }
    EXPECT_EQ(check_device(link), GetParam().compatible);
    EXPECT_EQ(hex(link.written), "FF");
    EXPECT_EQ(link.reads, 1);
}

// The acknowledge byte 0x06 is among the refused answers: a device that merely acknowledges is not
// taken for a compatible one.
INSTANTIATE_TEST_SUITE_P(Operations, CheckDevice,
                         testing::Values(CheckCase{"echo", 0xFF, true}, CheckCase{"ack", 0x06, false},
                                         CheckCase{"other", 0xFE, false}, CheckCase{"zero", 0x00, false},
                                         CheckCase{"silence", std::nullopt, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Acknowledge loops ----

// Replies for one scenario; the same scripts drive remote_mode and read_voltage.
struct AckCase {
    const char* name;
    // Each script must leave exactly two entries after the acknowledge, bytes or time-outs.
    // read_voltage consumes them as data, and the remote_mode test counts them as still queued.
    std::function<void(FakeLink&)> script;
    // One for each time-out or stray byte before the acknowledge, plus the one that was
    // acknowledged.
    int commands_sent; // command bytes written before the acknowledge was taken
    int code;          // what read_voltage returns (data bytes that follow the acknowledge)
};
void PrintTo(const AckCase& c, std::ostream* os) {
    *os << c.name;
}

class AcknowledgeLoop : public testing::TestWithParam<AckCase> {};

const AckCase ack_cases[] = {
    {"acknowledged_at_once",
     [](FakeLink& l) {
         // 0x34 is the low byte and 0x12 the high one. The result, 4660, is above 4095 and is
         // still returned as it came, not clamped.
         l.reply({0x06, 0x34, 0x12});
     },
     1, 0x1234},
    {"timeout_then_ack",
     [](FakeLink& l) {
         // The time-out uses up the first command and the acknowledge answers the second; FF 0F
         // then decodes to 0x0FFF, or 4095.
         l.timeout().reply({0x06, 0xFF, 0x0F});
     },
     2, 4095},
    {"stray_byte_then_ack",
     [](FakeLink& l) {
         // A byte other than 0x06 counts as a failed attempt just as silence does, so the command
         // is sent again before the next byte is read.
         l.reply({0x52, 0x06, 0x01, 0x00});
     },
     2, 1},
    // A stray 0xFF, a time-out and a stray reading's data byte: each costs one more attempt.
    {"mixed_noise",
     [](FakeLink& l) {
         l.reply({0xFF}).timeout().reply({0x10, 0x06, 0x00, 0x01});
     },
     4, 256},
    // An acknowledge that comes after its read timed out is taken by the next read of the loop,
    // as the acknowledge of the command just resent; its data bytes follow it.
    {"late_ack",
     [](FakeLink& l) {
         // Three time-outs cost three commands, and the fourth is acknowledged; 00 08 is 0x0800,
         // or 2048.
         l.timeout(3).reply({0x06, 0x00, 0x08});
     },
     4, 2048},
    // Data bytes that equal 0x06 are data, not acknowledges.
    {"data_bytes_equal_ack",
     [](FakeLink& l) {
         // Only the first 0x06 is taken as the acknowledge. A loop that kept looking for
         // acknowledges would swallow the reading.
         l.reply({0x06, 0x06, 0x06});
     },
     1, 0x0606},
    {"ack_then_silence_counts_zero", [](FakeLink& l) { l.reply({0x06}).timeout(2); }, 1, 0},
    {"high_byte_missing",
     [](FakeLink& l) {
         // Once the acknowledge is in, a missing data byte counts as zero and the command is not
         // sent again. Here the low byte arrives and the high one doesn't, so the result is 0x7B.
         l.reply({0x06, 0x7B}).timeout();
     },
     1, 0x7B},
    {"low_byte_missing", [](FakeLink& l) { l.reply({0x06}).timeout().reply({0x02}); }, 1, 0x200},
};

// Runs each script on all four channels, since the retries must repeat the same channel's command.
TEST_P(AcknowledgeLoop, ReadVoltageResendsUntilAcknowledgedAndDecodesLowByteFirst) {
    for (int channel = 0; channel < 4; ++channel) {
        SCOPED_TRACE("ADC " + std::to_string(channel));
        // A new link for each channel, so that the script is queued afresh and the counts start at
        // zero.
        FakeLink link;
        GetParam().script(link);
        EXPECT_EQ(read_voltage(link, channel), GetParam().code);
        // Expects the channel's command byte repeated once per attempt: the late acknowledge on
        // ADC 2 must give CA CA CA CA.
        EXPECT_EQ(link.written, Bytes(static_cast<std::size_t>(GetParam().commands_sent),
                                      static_cast<std::uint8_t>(0xC8 + channel)));
        EXPECT_EQ(link.pending(), 0u) << "every scripted reply is consumed, none skipped";
    }
}

TEST_P(AcknowledgeLoop, RemoteModeResendsUntilAcknowledgedAndLeavesTheRestQueued) {
    // The scripts that end in data bytes suit remote_mode too, because it stops reading at the
    // acknowledge.
    FakeLink link;
    GetParam().script(link);
    remote_mode(link);
    EXPECT_EQ(link.written, Bytes(static_cast<std::size_t>(GetParam().commands_sent), 0xDE));
    // The two data bytes (or their time-outs) after the acknowledge are still queued for the
    // next read: nothing is flushed.
    EXPECT_EQ(link.pending(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Operations, AcknowledgeLoop, testing::ValuesIn(ack_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plain TEST beside the parameterized suite: it runs once and takes no case.
TEST(AcknowledgeLoop, ReadVoltageDefaultsToAdc0) {
    FakeLink link;
    link.reading(7);
    EXPECT_EQ(read_voltage(link), 7);
    EXPECT_EQ(hex(link.written), "C8");
}

TEST(AcknowledgeLoop, ADuplicatedAnswerIsTakenByTheNextRead) {
    // The board answered the first command late and then answered the resent one too: the
    // second answer stays queued and the next read takes it as its own.
    FakeLink link;
    // The first C8 times out, the second takes 06 10 00, and the C9 for ADC 1 finds 06 20 00
    // already waiting. The loop can't tell which command an acknowledge belongs to.
    link.timeout().reply({0x06, 0x10, 0x00, 0x06, 0x20, 0x00});
    EXPECT_EQ(read_voltage(link, 0), 0x10);
    EXPECT_EQ(read_voltage(link, 1), 0x20);
    EXPECT_EQ(hex(link.written), "C8 C8 C9");
}

struct SilentCase {
    const char* name;
    std::function<void(SerialLink&)> op;
    // The byte that must be repeated on every attempt.
    std::uint8_t command;
};
void PrintTo(const SilentCase& c, std::ostream* os) {
    *os << c.name;
}

class BoardStopsAcknowledging : public testing::TestWithParam<SilentCase> {};

// The loop must end even if no acknowledge ever comes, and both kinds of failed attempt count
// towards the same bound.
TEST_P(BoardStopsAcknowledging, GivesUpWithLinkErrorAfterTheBound) {
    for (const bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "answers 0x15 to everything" : "silent");
        FakeLink link;
        if (noisy) {
            // Supplies the answer when no scripted reply is left, so every read returns a wrong
            // byte instead of timing out.
            link.when_empty = [] { return std::optional<std::uint8_t>(0x15); };
        }
        // Caught by hand and not with EXPECT_THROW, because the message is checked as well as the
        // type.
        try {
            GetParam().op(link);
            ADD_FAILURE() << "no LinkError";
        } catch (const LinkError& e) {
            EXPECT_NE(std::string(e.what()).find("stopped acknowledging"), std::string::npos) << e.what();
        }
        EXPECT_EQ(link.written, Bytes(static_cast<std::size_t>(MAX_ACK_ATTEMPTS), GetParam().command));
        // One read for each command: a failed attempt leads straight to a resend, with no further
        // reading in between.
        EXPECT_EQ(link.reads, MAX_ACK_ATTEMPTS);
    }
}

// The ADC case uses channel 3, whose command is 0xC8 + 3 = 0xCB.
INSTANTIATE_TEST_SUITE_P(
    Operations, BoardStopsAcknowledging,
    testing::Values(SilentCase{"remote_mode", [](SerialLink& s) { remote_mode(s); }, 0xDE},
                    SilentCase{"read_adc3", [](SerialLink& s) { read_voltage(s, 3); }, 0xCB}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BoardStopsAcknowledging, AnAcknowledgeOnTheLastAttemptStillCounts) {
    FakeLink link;
    // All attempts but the last time out, so giving up one attempt early would lose this reading.
    link.timeout(MAX_ACK_ATTEMPTS - 1).reading(99);
    EXPECT_EQ(read_voltage(link, 2), 99);
    EXPECT_EQ(link.written.size(), static_cast<std::size_t>(MAX_ACK_ATTEMPTS));
}

TEST(LinkErrors, PassThroughTheOperationsUnchanged) {
    FakeLink link;
    // One byte gets through, which is the set-point command's own write; the error then comes from
    // the second write.
    link.fail_after_bytes = 1;
    // The command byte goes out; the code bytes fail.
    EXPECT_THROW(set_voltage(link, 100), LinkError);
    FakeLink silent;
    // Nothing gets through, so each operation fails on its first byte, and the same link can serve
    // all three calls.
    silent.fail_after_bytes = 0;
    EXPECT_THROW(read_voltage(silent, 0), LinkError);
    EXPECT_THROW(remote_mode(silent), LinkError);
    EXPECT_THROW(check_device(silent), LinkError);
}

// ---- What the operations tell the link about the replies ----

struct NoticeCase {
    const char* name;
    std::function<void(FakeLink&)> script;
    std::function<void(SerialLink&)> op;
    // In the order they are reported; both the order and the number must match.
    std::vector<ReplyEvent> notices;
};
void PrintTo(const NoticeCase& c, std::ostream* os) {
    *os << c.name;
}

class Notices : public testing::TestWithParam<NoticeCase> {};

// The notices are a side channel: the reading's value is not looked at here, only what the link is
// told along the way.
TEST_P(Notices, TellTheLinkWhatTheRepliesLookedLike) {
    FakeLink link;
    GetParam().script(link);
    GetParam().op(link);
    EXPECT_EQ(link.notices, GetParam().notices);
}

using enum ReplyEvent;
// Shared by the cases that differ only in their script.
const auto read0 = [](SerialLink& s) { read_voltage(s, 0); };

// An acknowledge brings no notice of its own; each resend does, and so does each data byte,
// arrived or missing. A code of 4095 is still in range, while 4096 adds CodeOutOfRange after its
// two ordinary DataByte notices.
INSTANTIATE_TEST_SUITE_P(
    Operations, Notices,
    testing::Values(
        NoticeCase{"sound_reading", [](FakeLink& l) { l.reading(4095); }, read0, {DataByte, DataByte}},
        NoticeCase{"resent_after_timeout",
                   [](FakeLink& l) { l.timeout().reading(1); },
                   read0,
                   {Resent, DataByte, DataByte}},
        NoticeCase{"resent_after_stray_byte",
                   [](FakeLink& l) { l.reply({0xA5}).reading(1); },
                   read0,
                   {Resent, DataByte, DataByte}},
        NoticeCase{"high_byte_missing",
                   [](FakeLink& l) {
                       // The low byte is read first, so the notice for the arrived byte comes
                       // before the one for the time-out.
                       l.reply({0x06, 0x7B}).timeout();
                   },
                   read0,
                   {DataByte, DataTimedOut}},
        NoticeCase{"both_data_bytes_missing",
                   [](FakeLink& l) { l.reply({0x06}).timeout(2); },
                   read0,
                   {DataTimedOut, DataTimedOut}},
        NoticeCase{
            "code_4096", [](FakeLink& l) { l.reading(4096); }, read0, {DataByte, DataByte, CodeOutOfRange}},
        NoticeCase{"remote_mode_resent",
                   [](FakeLink& l) {
                       // 0x15 forces one resend. remote_mode reads no data, so that is its only
                       // notice.
                       l.reply({0x15, 0x06});
                   },
                   [](SerialLink& s) { remote_mode(s); },
                   {Resent}},
        NoticeCase{"check_device_says_nothing",
                   [](FakeLink& l) { l.reply({0x42}); },
                   [](SerialLink& s) { check_device(s); },
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
