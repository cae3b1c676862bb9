// A scripted machine for the dialogue: keys come from a string, and text,
// speaker requests, waits and the settings file are recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SpeakerEvent {
    enum Kind { tone, wait, off } kind;
    uint32_t value;
};

// Which of the settings file's storage steps fail.
struct FileFaults {
    bool open_fails = false;
    bool store_fails = false;
};

struct FakeMachine {
    std::string keys;
    size_t keys_read = 0;

    // Text and speaker activity, in the order they happened.
    std::string transcript;
    std::vector<SpeakerEvent> pending_speaker;
    std::vector<SpeakerEvent> all_speaker;

    FileFaults faults;
    bool file_is_open = false;
    std::string file;  // what QUELT.INI holds
};

extern FakeMachine machine;

struct RunResult {
    int status;            // run_setup's result, or the end_process status
    bool ended_by_input;   // the keys ran out and the platform ended the run
    std::string transcript;  // text, with table_chirp() for each complete chirp
    std::string file;
};

// Runs the dialogue on `keys` with QUELT.INI holding `old_file` beforehand.
RunResult run_dialogue(const std::string &keys, const std::string &old_file = "",
                       FileFaults faults = {});
