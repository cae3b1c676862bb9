// The tables of tests/runs.txt and tests/terminal_keys.txt as
// tests/expected.py reads them: the build has tests/unit/write_tables.py
// write them out as tables.inc, the initializer below, so the tables have
// one reader and the unit tests none of their own.
#include "tests/unit/tables.h"

#include <map>

namespace {

using namespace std::string_literals;

struct Tables {
    std::string chirp;
    std::map<std::string, std::string> texts;
    std::vector<TableRun> runs;
    std::string earlier;
    std::map<std::string, std::vector<KeyCase>> key_groups;
};

// Made on first use, so that tests set up before main can take from it.
const Tables &tables()
{
    static const Tables written =
#include "tables.inc"
        ;
    return written;
}

}  // namespace

const std::string &table_chirp() { return tables().chirp; }

const std::vector<TableRun> &table_runs() { return tables().runs; }

const std::string &table_earlier_file() { return tables().earlier; }

const std::string &table_text(const std::string &name) { return tables().texts.at(name); }

const std::vector<KeyCase> &terminal_key_cases(const std::string &group)
{
    return tables().key_groups.at(group);
}
