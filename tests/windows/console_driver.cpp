// console_driver.exe PROGRAM [ARGUMENT...]: starts PROGRAM, with the
// arguments given, in a console of its own that has no window, types at
// that console what its standard input asks, and then reads back what the
// console shows. Test-only, run under wine.
//
// The lines of the script, numbers in hex:
//   key VK CHAR STATE REPEAT DOWN   one key event, as WriteConsoleInputW
//                                   puts it in the console's input
//   sleep MS                        waits
//   ready                           waits until the program has put the
//                                   console's input in single-key mode:
//                                   before, a Ctrl-C typed would end it
//   shown TEXT                      waits until the console shows TEXT,
//                                   the rest of the line, on one row
//   running                         fails if the program has ended
// At the end of the script the driver waits for the program to end and
// writes "status N mode M", with the console's input mode then in hex, and
// then the console's rows, blanks at their ends left out, to its standard
// output. Each wait is for what the program does, however long a busy
// machine takes to get there; waited_too_long is only how long it takes a
// program that will never get there to fail.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

HANDLE console_input;
HANDLE console_output;
HANDLE program = nullptr;

const ULONGLONG waited_too_long_ms = 60000;
// How often a wait looks again.
const DWORD look_again_ms = 5;

// The program goes too: nothing would ever type at it again.
void fail(const char *what)
{
    fprintf(stderr, "console_driver: %s failed (%lu)\n", what, GetLastError());
    if (program != nullptr)
        TerminateProcess(program, 254);
    exit(2);
}

void type_key(unsigned vk, unsigned character, unsigned state, unsigned repeat, unsigned down)
{
    INPUT_RECORD record = {};
    record.EventType = KEY_EVENT;
    KEY_EVENT_RECORD &key = record.Event.KeyEvent;
    key.bKeyDown = down != 0;
    key.wRepeatCount = (WORD)repeat;
    key.wVirtualKeyCode = (WORD)vk;
    key.wVirtualScanCode = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    key.uChar.UnicodeChar = (WCHAR)character;
    key.dwControlKeyState = state;
    DWORD written;
    if (!WriteConsoleInputW(console_input, &record, 1, &written) || written != 1)
        fail("WriteConsoleInputW");
}

// Looks again and again until done(argument); fails as `what` where the
// program ends first, or after waited_too_long_ms.
void await(bool (*done)(const char *), const char *argument, const char *what)
{
    const ULONGLONG deadline = GetTickCount64() + waited_too_long_ms;
    while (!done(argument)) {
        if (GetTickCount64() >= deadline || WaitForSingleObject(program, 0) == WAIT_OBJECT_0)
            fail(what);
        Sleep(look_again_ms);
    }
}

bool in_single_key_mode(const char *)
{
    const DWORD line_mode = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT;
    DWORD mode;
    return GetConsoleMode(console_input, &mode) && (mode & line_mode) == 0;
}

// Row y of the console, blanks at its end left out: its length.
DWORD read_row(SHORT y, char *row, SHORT width)
{
    DWORD read = 0;
    if (!ReadConsoleOutputCharacterA(console_output, row, width, COORD{0, y}, &read))
        fail("ReadConsoleOutputCharacterA");
    while (read > 0 && row[read - 1] == ' ')
        --read;
    return read;
}

SHORT console_width(CONSOLE_SCREEN_BUFFER_INFO &info, SHORT room)
{
    if (!GetConsoleScreenBufferInfo(console_output, &info))
        fail("GetConsoleScreenBufferInfo");
    return info.dwSize.X < room ? info.dwSize.X : room;
}

bool on_screen(const char *text)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    static char row[1024];
    const SHORT width = console_width(info, (SHORT)(sizeof row - 1));
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        row[read_row(y, row, width)] = '\0';
        if (strstr(row, text) != nullptr)
            return true;
    }
    return false;
}

void write_screen()
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    static char row[1024];
    const SHORT width = console_width(info, (SHORT)sizeof row);
    for (SHORT y = 0; y < info.dwSize.Y; ++y) {
        fwrite(row, 1, read_row(y, row, width), stdout);
        fputc('\n', stdout);
    }
}

bool attached(const char *process_id)
{
    return AttachConsole((DWORD)strtoul(process_id, nullptr, 10)) != 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: console_driver PROGRAM [ARGUMENT...] < script\n");
        return 2;
    }
    _setmode(_fileno(stdout), _O_BINARY);
    // The words as they stand, a blank between each: the tests' names have
    // none of their own.
    static char command_line[4096];
    for (int i = 1; i < argc; ++i) {
        if (strlen(command_line) + strlen(argv[i]) + 2 > sizeof command_line)
            fail("the command line");
        if (i > 1)
            strcat(command_line, " ");
        strcat(command_line, argv[i]);
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    if (!CreateProcessA(argv[1], command_line, nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
        fail("CreateProcess");
    program = process.hProcess;
    FreeConsole();
    // The console is there once the program's start has made it.
    char process_id[16];
    snprintf(process_id, sizeof process_id, "%lu", process.dwProcessId);
    await(attached, process_id, "AttachConsole");
    console_input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    console_output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (console_input == INVALID_HANDLE_VALUE || console_output == INVALID_HANDLE_VALUE)
        fail("opening the console");
    // Room for every row the program writes: nothing scrolls away.
    if (!SetConsoleScreenBufferSize(console_output, COORD{80, 400}))
        fail("SetConsoleScreenBufferSize");

    char line[256];
    while (fgets(line, sizeof line, stdin) != nullptr) {
        unsigned a, b, c, d, e;
        if (sscanf(line, "key %x %x %x %x %x", &a, &b, &c, &d, &e) == 5) {
            type_key(a, b, c, d, e);
        } else if (sscanf(line, "sleep %x", &a) == 1) {
            Sleep(a);
        } else if (strncmp(line, "ready", 5) == 0) {
            await(in_single_key_mode, nullptr, "waiting for single-key mode");
        } else if (strncmp(line, "shown ", 6) == 0) {
            line[strcspn(line, "\n")] = '\0';
            await(on_screen, line + 6, "waiting for the text on the console");
        } else if (strncmp(line, "running", 7) == 0) {
            if (WaitForSingleObject(program, 0) == WAIT_OBJECT_0)
                fail("checking that the program still runs");
        } else {
            fprintf(stderr, "console_driver: unknown line %s", line);
            return 2;
        }
    }
    if (WaitForSingleObject(process.hProcess, (DWORD)waited_too_long_ms) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 254);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    DWORD mode = 0;
    GetConsoleMode(console_input, &mode);
    printf("status %lu mode %lx\n", status, mode);
    write_screen();
    return 0;
}
