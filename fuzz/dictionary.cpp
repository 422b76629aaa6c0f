// Writes a fuzz target's dictionary: the words of one of the library's tables, taken from the
// table itself, then the hand-written words of fuzz/<target>.dict.
//
//   dictionary <ops|keys> <hand-written words> <dictionary>
//
// ops: every op kind's name. keys: every parameter key but the log file's, as the targets skip
// inputs that name a log file (fuzz_support.h).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "config/parameter_table.h"
#include "script/op_kinds.h"

namespace {

void Quoted(std::ostream& out, std::string_view word) {
    out << '"' << word << "\"\n";
}

bool WriteTableWords(std::ostream& out, const std::string& table) {
    if (table == "ops") {
        for (std::size_t i = 0; i < tarvix::kOpKindCount; ++i)
            Quoted(out, tarvix::kOpKinds[i].name);
        return true;
    }
    if (table == "keys") {
        for (const tarvix::Parameter* p = tarvix::ParametersBegin(); p != tarvix::ParametersEnd();
             ++p)
            if (p->field.text != &CTarvixConfig::logfile) Quoted(out, p->key);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: dictionary <ops|keys> <hand-written words> <dictionary>\n";
        return 2;
    }
    std::ifstream words(argv[2], std::ios::binary);
    if (!words) {
        std::cerr << "dictionary: cannot read " << argv[2] << "\n";
        return 1;
    }
    // Written beside the dictionary and renamed over it, so that a failed run leaves none
    // half-written for the fuzz run to take.
    const std::string part = std::string(argv[3]) + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << "# Made by the build from the library's table of " << argv[1] << " and from "
            << argv[2] << ": edit that file, or the table.\n";
        if (!WriteTableWords(out, argv[1])) {
            std::cerr << "dictionary: no table named " << argv[1] << "\n";
            return 2;
        }
        out << words.rdbuf();
        if (!out.flush()) {
            std::cerr << "dictionary: cannot write " << part << "\n";
            return 1;
        }
    }
    if (std::rename(part.c_str(), argv[3]) != 0) {
        std::cerr << "dictionary: cannot rename " << part << " to " << argv[3] << "\n";
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
