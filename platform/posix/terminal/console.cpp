// The console: text out on standard output, keys in from standard input.
// At a terminal, the several bytes of a cursor or function key are one key
// (see terminal_keys.h); from a pipe or a file every byte is a key.
#include "platform/platform.h"
#include "platform/posix/terminal/console.h"
#include "platform/posix/linux/process/clock.h"
#include "platform/posix/terminal/terminal.h"
#include "platform/posix/terminal/terminal_keys.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

// How long the bytes of one sequence may lie apart. A local terminal sends a
// sequence in one write, and ssh in one packet; a person cannot type a key
// after Escape this quickly.
const int64_t sequence_gap_ms = 50;

KeyTranslation translation;  // all zero: no sequence under way

// A key can give two codes; the second waits here for the next call.
KeyCodes codes_given;
uint8_t codes_taken;

// What one read gave: a byte (0 to 255), or one of these.
const int no_byte = -1;       // nothing yet
const int input_ended = -2;   // the end of the input, or a terminal gone (EIO)
const int input_failed = -3;  // any other failure

// A byte read ahead of its turn while the program waited (see the quit key
// below), or what that read gave instead; no_byte when none was.
int byte_ahead = no_byte;

// One byte from the input; without `may_wait`, no_byte where non-blocking
// input has none yet.
int read_input(bool may_wait)
{
    for (;;) {
        unsigned char byte;
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1)
            return byte;
        if (n == 0 || errno == EIO)
            return input_ended;
        // Input left non-blocking by whoever started the program says "no
        // key yet": the key is waited for as a blocking read would.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!may_wait)
                return no_byte;
            if (wait_for_descriptor(STDIN_FILENO, POLLIN, no_deadline,
                                    QuitKey::left_to_the_key_reader) >= 0)
                continue;
        }
        return input_failed;
    }
}

// The end of the input, or a terminal that has gone away, is no key: waiting
// on would chirp forever. The run stops before the close, so the earlier
// settings stay.
//
// At the controlling terminal this is its hang-up, and the run ends as
// SIGHUP ends it, whether the signal has come yet or the kernel woke the
// read first. Where SIGHUP was ignored from the start, the raise does
// nothing and the run ends with 255.
//
// At another terminal, and on a pipe or a file, the run ends with 255. The
// program's normal end runs from exit, where it was registered.
[[noreturn]] void end_of_input(int how)
{
    if (how == input_ended && keys_from_controlling_terminal())
        raise(SIGHUP);
    exit(255);
}

// The next byte, read ahead or now; the run ends where there is none.
uint8_t next_byte()
{
    if (byte_ahead == no_byte)
        byte_ahead = read_input(true);
    if (byte_ahead < 0)
        end_of_input(byte_ahead);
    return (uint8_t)byte_ahead;
}

void take_byte()
{
    byte_ahead = no_byte;
}

// True when a byte (or the end of the input) is there within the gap. The
// gap ends at a deadline, so a stop and continue in between counts against
// it, not for it.
bool byte_comes_soon()
{
    if (byte_ahead != no_byte)
        return true;
    return wait_for_descriptor(STDIN_FILENO, POLLIN, monotonic_ns() + sequence_gap_ms * ns_per_ms,
                               QuitKey::left_to_the_key_reader) > 0;
}

// The quit key, at a terminal where the program reads it itself, is judged
// in its turn like any key. Its turn comes once every key typed before it
// has been given out, a sequence cut short by it included. It then ends the
// run as SIGQUIT does, by raising it. Where SIGQUIT was ignored from the
// start, nothing happens and the key is gone, as at a controlling terminal.
//
// Its turn can come while the program waits, in a chirp. The waits watch
// for it then (look_for_quit_key), so that it ends the run at once there too.
bool is_quit_key(uint8_t byte)
{
    return quit_key_the_program_reads() == byte;
}

bool quit_key_has_its_turn()
{
    return quit_key_the_program_reads() >= 0 && codes_taken == codes_given.count &&
           !sequence_under_way(translation);
}

void quit_by_key()
{
    take_byte();
    raise(SIGQUIT);
}

KeyCodes next_terminal_codes()
{
    if (sequence_under_way(translation) && !byte_comes_soon())
        return translate_pause(translation);
    const uint8_t byte = next_byte();
    if (is_quit_key(byte)) {
        if (sequence_under_way(translation))
            return translate_pause(translation);
        quit_by_key();
        return KeyCodes{0, {0, 0, 0}};
    }
    take_byte();
    return translate_byte(translation, byte);
}

// The clock's watch over the program's waits (clock.h). Only while the quit
// key has its turn and no byte has been read ahead can new input change
// what comes next: the byte ahead is the next key. So the input is watched
// then alone, and a byte that came meanwhile is read ahead to be judged.
// Safe only outside the signal handlers.
bool look_for_quit_key()
{
    if (!quit_key_has_its_turn())
        return false;
    if (byte_ahead == no_byte) {
        struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, 0) > 0)
            byte_ahead = read_input(false);
    }
    if (byte_ahead >= 0 && is_quit_key((uint8_t)byte_ahead))
        quit_by_key();
    return quit_key_has_its_turn() && byte_ahead == no_byte;
}

}  // namespace

void watch_for_the_quit_key()
{
    watch_during_waits(STDIN_FILENO, look_for_quit_key);
}

// Each text goes out as it is written, so that it is there before the next
// key is awaited, wherever the output goes. Output left non-blocking by
// whoever started the program takes what it can at once (EAGAIN): the rest
// is waited for and written whole. Any other failure, a closed pipe
// included, ends the text there: the run goes on, and only its status tells
// whether the settings were stored.
void console_write(const char *text)
{
    size_t length = strlen(text);
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            wait_for_descriptor(STDOUT_FILENO, POLLOUT, no_deadline, QuitKey::watched) >= 0)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= (size_t)n;
    }
}

uint8_t console_read_key()
{
    if (!keys_from_terminal()) {
        const uint8_t byte = next_byte();
        take_byte();
        return byte;
    }
    while (codes_taken == codes_given.count) {
        codes_given = next_terminal_codes();
        codes_taken = 0;
    }
    return codes_given.code[codes_taken++];
}
