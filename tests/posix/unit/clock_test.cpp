// The program's clock and its one sleep, linked here without the terminal:
// the clock holds no key rule of its own, only the watch it was handed.
// Every wait is on real time, a few milliseconds long; what is checked is
// where a wait ends (at its deadline, or on its descriptor), never how
// quickly.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "platform/posix/linux/process/clock.h"

namespace {

// A pipe whose read end is the descriptor waited on.
struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() { EXPECT_EQ(pipe2(&read_end, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        close(read_end);
        close(write_end);
    }
    void put_byte() { EXPECT_EQ(write(write_end, "k", 1), 1); }
    bool take_byte()
    {
        char byte;
        return read(read_end, &byte, 1) == 1;
    }
};

// SIGALRM every millisecond while it stands, caught by a handler that does
// nothing and without SA_RESTART, so that every sleep under way is broken
// into as a signal of the program's own would break into it.
struct AlarmsMeanwhile {
    struct sigaction previous;
    AlarmsMeanwhile()
    {
        struct sigaction action = {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &previous);
        const struct itimerval every_ms = {{0, 1000}, {0, 1000}};
        setitimer(ITIMER_REAL, &every_ms, nullptr);
    }
    ~AlarmsMeanwhile()
    {
        const struct itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous, nullptr);
    }
};

TEST(Clock, MonotonicTimeNeverGoesBackAndCountsTheWait)
{
    int64_t last = monotonic_ns();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = monotonic_ns();
        ASSERT_GE(now, last);
        last = now;
    }
    const int64_t deadline = last + 2 * ns_per_ms;
    wait_until(deadline);
    EXPECT_GE(monotonic_ns(), deadline);
}

// The plain sleep and the sleep beside a descriptor that stays silent both
// last to their deadline, however often a handled signal breaks in.
TEST(Clock, WaitLastsToItsDeadlineThroughSignals)
{
    Pipe silent;
    AlarmsMeanwhile alarms;
    for (const int fd : {-1, silent.read_end}) {
        SCOPED_TRACE(fd < 0 ? "plain sleep" : "silent descriptor");
        const int64_t deadline = monotonic_ns() + 20 * ns_per_ms;
        EXPECT_EQ(wait_for_descriptor(fd, POLLIN, deadline, QuitKey::left_to_the_key_reader), 0);
        EXPECT_GE(monotonic_ns(), deadline);
    }
}

TEST(Clock, WaitWithItsDeadlinePassedReturnsAtOnce)
{
    Pipe silent;
    EXPECT_EQ(wait_for_descriptor(silent.read_end, POLLIN, monotonic_ns() - 1,
                                  QuitKey::left_to_the_key_reader),
              0);
}

// The deadline is far off: only the descriptor can end these waits in time.
TEST(Clock, WaitEndsWhenTheDescriptorIsReady)
{
    Pipe keys;
    std::thread typist([&keys] {
        usleep(10000);
        keys.put_byte();
    });
    const int64_t deadline = monotonic_ns() + 30 * 1000 * ns_per_ms;
    EXPECT_EQ(wait_for_descriptor(keys.read_end, POLLIN, deadline, QuitKey::left_to_the_key_reader), 1);
    EXPECT_LT(monotonic_ns(), deadline);
    typist.join();

    // A pipe with room is ready for output at once, even with no deadline.
    EXPECT_EQ(wait_for_descriptor(keys.write_end, POLLOUT, no_deadline, QuitKey::watched), 1);
}

// The watch the key reader registers for the quit key, played here by a
// pipe and a look that counts its calls and takes what the pipe holds.
struct Watch {
    Pipe input;
    int looks = 0;
    int64_t second_look_ns = 0;
    bool input_after_first_look = false;  // as if typed just after it
    bool keep_watching = true;
    bool took_input = false;
};
Watch *watch;

bool look_at_watch()
{
    ++watch->looks;
    if (watch->looks == 2)
        watch->second_look_ns = monotonic_ns();
    if (watch->looks == 1 && watch->input_after_first_look)
        watch->input.put_byte();
    else if (watch->keep_watching && watch->input.take_byte())
        watch->took_input = true;
    return watch->keep_watching;
}

class ClockWatch : public testing::Test {
  protected:
    Watch w;
    void SetUp() override
    {
        watch = &w;
        watch_during_waits(w.input.read_end, look_at_watch);
    }
    void TearDown() override { watch_during_waits(-1, nullptr); }
};

// Input on the watch's descriptor is the watch's to judge: it is looked at
// at once, long before the deadline, and the wait goes on to its deadline.
TEST_F(ClockWatch, WatchedWaitLooksWhenTheWatchHasInput)
{
    w.input_after_first_look = true;
    const int64_t deadline = monotonic_ns() + 500 * ns_per_ms;
    wait_until(deadline);
    EXPECT_GE(monotonic_ns(), deadline);
    ASSERT_GE(w.looks, 2);
    EXPECT_TRUE(w.took_input);
    EXPECT_LT(w.second_look_ns, deadline);
}

// Beside a descriptor of its own the wait still ends on that one alone.
TEST_F(ClockWatch, WatchedWaitOnADescriptorLooksBeforeItSleeps)
{
    Pipe output;
    const int64_t deadline = monotonic_ns() + 5 * ns_per_ms;
    EXPECT_EQ(wait_for_descriptor(output.read_end, POLLIN, deadline, QuitKey::watched), 0);
    EXPECT_GE(w.looks, 1);
    output.put_byte();
    EXPECT_EQ(wait_for_descriptor(output.read_end, POLLIN, no_deadline, QuitKey::watched), 1);
}

// A look that says "not now" takes the descriptor out of the wait: the byte
// left on it neither ends the wait nor makes it spin.
TEST_F(ClockWatch, WatchThatDeclinesIsNotPolled)
{
    w.keep_watching = false;
    w.input.put_byte();
    const int64_t deadline = monotonic_ns() + 20 * ns_per_ms;
    wait_until(deadline);
    EXPECT_GE(monotonic_ns(), deadline);
    EXPECT_GE(w.looks, 1);
    EXPECT_LT(w.looks, 10);
}

// The key reader's own waits for its input leave the watch alone: it reads
// the key there in its turn.
TEST_F(ClockWatch, KeyReadersWaitDoesNotLook)
{
    w.input.put_byte();
    wait_for_descriptor(-1, 0, monotonic_ns() + 2 * ns_per_ms, QuitKey::left_to_the_key_reader);
    EXPECT_EQ(w.looks, 0);
}

}  // namespace
