#include "tests/unit/fake_platform.h"

#include <csetjmp>

#include "dialogue/dialogue.h"
#include "platform/platform.h"
#include "tests/unit/tables.h"

FakeMachine machine;

namespace {

std::jmp_buf run_ended;
int end_status;

// A chirp is exactly 255 steps of tone f then a 25 us wait, f = 0..254, and
// then the speaker off. Anything else shows up in the transcript as is.
bool is_chirp(const std::vector<SpeakerEvent> &events)
{
    if (events.size() != 255 * 2 + 1)
        return false;
    for (uint32_t f = 0; f < 255; ++f) {
        const SpeakerEvent &tone = events[2 * f];
        const SpeakerEvent &wait = events[2 * f + 1];
        if (tone.kind != SpeakerEvent::tone || tone.value != f)
            return false;
        if (wait.kind != SpeakerEvent::wait || wait.value != 25)
            return false;
    }
    return events.back().kind == SpeakerEvent::off;
}

void settle_speaker()
{
    if (machine.pending_speaker.empty())
        return;
    if (is_chirp(machine.pending_speaker))
        machine.transcript += table_chirp();
    else
        machine.transcript += "<speaker?>";
    machine.pending_speaker.clear();
}

void record_speaker(SpeakerEvent::Kind kind, uint32_t value)
{
    machine.pending_speaker.push_back({kind, value});
    machine.all_speaker.push_back({kind, value});
    if (kind == SpeakerEvent::off)
        settle_speaker();
}

}  // namespace

void start_platform() {}

void console_write(const char *text)
{
    settle_speaker();
    machine.transcript += text;
}

uint8_t console_read_key()
{
    settle_speaker();
    if (machine.keys_read == machine.keys.size())
        end_process(-1);
    return (uint8_t)machine.keys[machine.keys_read++];
}

void speaker_tone(uint16_t hz) { record_speaker(SpeakerEvent::tone, hz); }
void speaker_off() { record_speaker(SpeakerEvent::off, 0); }
void wait_microseconds(uint32_t n) { record_speaker(SpeakerEvent::wait, n); }

void end_process(int status)
{
    end_status = status;
    std::longjmp(run_ended, 1);
}

int file_open_keeping_contents(const char *name)
{
    if (machine.faults.open_fails || std::string(name) != "QUELT.INI")
        return -1;
    machine.file_is_open = true;
    return 5;
}

int file_store_and_close(int handle, const uint8_t *bytes, uint16_t count)
{
    if (handle != 5 || !machine.file_is_open)
        return -1;
    machine.file_is_open = false;
    if (machine.faults.store_fails)
        return -1;
    machine.file.assign(reinterpret_cast<const char *>(bytes), count);
    return 0;
}

int file_close_unchanged(int handle)
{
    if (handle != 5 || !machine.file_is_open)
        return -1;
    machine.file_is_open = false;
    return 0;
}

RunResult run_dialogue(const std::string &keys, const std::string &old_file, FileFaults faults)
{
    machine = FakeMachine();
    machine.faults = faults;
    machine.keys = keys;
    machine.file = old_file;

    RunResult result{};
    if (setjmp(run_ended) == 0) {
        result.status = run_setup();
    } else {
        result.status = end_status;
        result.ended_by_input = true;
    }
    settle_speaker();
    result.transcript = machine.transcript;
    result.file = machine.file;
    return result;
}
