// The tables that the unit tests share with the other suites: the whole
// runs of tests/runs.txt and the terminal keys of tests/terminal_keys.txt,
// as tests/expected.py reads them.
#pragma once

#include <string>
#include <vector>

struct TableRun {
    std::string name;
    std::string keys;
    std::string transcript;  // the screen, with table_chirp() at each chirp
    bool keeps_earlier;      // QUELT.INI is left as the run found it
    std::string record;      // what QUELT.INI holds afterwards otherwise
    int status;              // the exit status, 0 to 255
};

// What a transcript holds where the speaker played one chirp.
const std::string &table_chirp();

const std::vector<TableRun> &table_runs();
// The file every run begins with.
const std::string &table_earlier_file();
// A text of the table by its name (BANNER, HEAD, ...).
const std::string &table_text(const std::string &name);

// A case of the terminal keys: bytes in bursts and the codes they give.
struct KeyCase {
    std::string name;
    std::vector<std::string> bursts;
    std::vector<int> codes;
};

const std::vector<KeyCase> &terminal_key_cases(const std::string &group);
