// The console: text out on standard output, keys in from standard input.
// At a terminal, the several bytes of a cursor or function key are one key
// (see terminal_keys.h); from a pipe or a file every byte is a key.
#include "platform/posix/console.h"

#include "platform/platform.h"
#include "platform/posix/terminal.h"
#include "platform/posix/terminal_keys.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace {

// How long the bytes of one sequence may lie apart. A local terminal sends a
// sequence in one write, and ssh in one packet; a person cannot type a key
// after Escape this quickly.
const int sequence_gap_ms = 50;

KeyTranslation translation;  // all zero: no sequence under way

// A key can give two codes; the second waits here for the next call.
KeyCodes codes_given;
uint8_t codes_taken;

// Input left non-blocking by whoever started the program says "no key yet"
// (EAGAIN); the key is waited for as a blocking read would. False when
// even the wait fails.
bool wait_for_input()
{
    for (;;) {
        struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
        if (poll(&fd, 1, -1) >= 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// The end of the input, or a terminal that has gone away, is no key: waiting
// on would chirp forever. The run stops before the close, keeping the
// earlier settings.
uint8_t read_byte()
{
    for (;;) {
        unsigned char byte;
        const ssize_t n = read(STDIN_FILENO, &byte, 1);
        if (n == 1)
            return byte;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for_input())
            continue;
        end_process(-1);
    }
}

long milliseconds_since(const struct timespec &start)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long)(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// True when a byte (or the end of the input) is there within the gap; a
// stop and continue in between counts against the gap, not for it.
bool byte_comes_soon()
{
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const long left = sequence_gap_ms - milliseconds_since(start);
        struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&fd, 1, left > 0 ? (int)left : 0);
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

KeyCodes next_terminal_codes()
{
    if (sequence_under_way(translation) && !byte_comes_soon())
        return translate_pause(translation);
    return translate_byte(translation, read_byte());
}

}  // namespace

// Output to a terminal goes out at once. Output to a pipe or a file is held
// while the program runs on and goes out whenever it pauses (before it has
// to wait for a key, before a chirp, at the end) and before the record is
// stored, so a reader still has every prompt before its key is awaited, in a
// few writes instead of one per text.
namespace {

enum class Output { unknown, terminal, held };

Output output = Output::unknown;
char held_text[1024];
size_t held_length;

void write_all(const char *text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= (size_t)n;
    }
}

// A key that is already there (typed or piped ahead) is read without a
// pause, so nobody can be waiting for the prompt before it.
void flush_unless_key_ready()
{
    if (held_length == 0)
        return;
    struct pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0)
        flush_console_output();
}

}  // namespace

void console_write(const char *text)
{
    if (output == Output::unknown)
        output = isatty(STDOUT_FILENO) ? Output::terminal : Output::held;
    const size_t length = strlen(text);
    if (output == Output::terminal || length > sizeof held_text) {
        flush_console_output();
        write_all(text, length);
        return;
    }
    if (held_length + length > sizeof held_text)
        flush_console_output();
    memcpy(held_text + held_length, text, length);
    held_length += length;
}

void flush_console_output()
{
    const size_t length = held_length;
    held_length = 0;
    write_all(held_text, length);
}

uint8_t console_read_key()
{
    if (!keys_from_terminal()) {
        flush_unless_key_ready();
        return read_byte();
    }
    while (codes_taken == codes_given.count) {
        flush_unless_key_ready();
        codes_given = next_terminal_codes();
        codes_taken = 0;
    }
    return codes_given.code[codes_taken++];
}
