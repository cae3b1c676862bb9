// The whole runs of tests/runs.txt, the table that every suite reads.
#pragma once

#include <string>
#include <vector>

struct TableRun {
    std::string name;
    std::string keys;
    std::string transcript;  // the screen, with "<chirp>" at each chirp
    bool keeps_earlier;      // QUELT.INI is left as the run found it
    std::string record;      // what QUELT.INI holds afterwards otherwise
    int status;              // the exit status, 0 to 255
};

const std::vector<TableRun> &table_runs();
const TableRun &table_run(const std::string &name);
// The file every run begins with.
const std::string &table_earlier_file();
// A text of the table by its name (BANNER, HEAD, ...).
const std::string &table_text(const std::string &name);
