// Reads tests/runs.txt; its format is described at the top of that file.
#include "tests/unit/runs_table.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

struct Table {
    std::map<std::string, std::string> texts;
    std::vector<TableRun> runs;
    std::string earlier;
};

std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char e = s[++i];
        if (e == 'n')
            out += '\n';
        else if (e == 'r')
            out += '\r';
        else if (e == 'x') {
            out += (char)std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16);
            i += 2;
        } else
            out += e;
    }
    return out;
}

// Words of a line; a quoted string comes back with its quotes.
std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        size_t end = i;
        if (line[i] == '"') {
            for (++end; end < line.size() && line[end] != '"'; ++end)
                if (line[end] == '\\')
                    ++end;
            ++end;
        } else {
            while (end < line.size() && line[end] != ' ')
                ++end;
        }
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

bool quoted(const std::string &word) { return !word.empty() && word[0] == '"'; }

std::string text_of(const Table &t, const std::vector<std::string> &parts, size_t from, size_t to)
{
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (quoted(parts[i]))
            out += unescape(parts[i].substr(1, parts[i].size() - 2));
        else if (parts[i] == "chirp")
            out += "<chirp>";
        else
            out += t.texts.at(parts[i]);
    }
    return out;
}

std::vector<std::string> logical_lines()
{
    std::ifstream in(QUELT_RUNS_TABLE);
    if (!in)
        throw std::runtime_error("cannot read " QUELT_RUNS_TABLE);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (first > 0 && !lines.empty())
            lines.back() += " " + line.substr(first);
        else
            lines.push_back(line);
    }
    return lines;
}

TableRun run_of(const Table &t, const std::vector<std::string> &w)
{
    TableRun run;
    run.name = w.at(1);
    run.keys = unescape(w.at(2).substr(1, w.at(2).size() - 2));
    size_t bar = 4;
    while (w.at(bar) != "|")
        ++bar;
    run.transcript = text_of(t, w, 4, bar);
    run.keeps_earlier = w.at(bar + 1) == "earlier";
    size_t i = bar + 1;
    for (; w.at(i) != "|"; ++i)
        if (!run.keeps_earlier)
            run.record += (char)std::strtol(w[i].c_str(), nullptr, 16);
    run.status = std::atoi(w.at(i + 1).c_str());
    return run;
}

const Table &table()
{
    static const Table loaded = [] {
        Table t;
        for (const std::string &line : logical_lines()) {
            const std::vector<std::string> w = words(line);
            if (w[0] == "text")
                t.texts[w.at(1)] = text_of(t, w, 2, w.size());
            else if (w[0] == "earlier")
                t.earlier = text_of(t, w, 1, 2);
            else if (w[0] == "run")
                t.runs.push_back(run_of(t, w));
        }
        return t;
    }();
    return loaded;
}

}  // namespace

const std::vector<TableRun> &table_runs() { return table().runs; }

const TableRun &table_run(const std::string &name)
{
    for (const TableRun &run : table().runs)
        if (run.name == name)
            return run;
    throw std::runtime_error("no run named " + name);
}

const std::string &table_earlier_file() { return table().earlier; }

const std::string &table_text(const std::string &name) { return table().texts.at(name); }
