// The declarations of a public header as its text spells them, for the tests that hold the
// library's tables against the header itself rather than against a copy of its names.
#ifndef TARVIX_TESTS_HEADER_DECLARATIONS_H
#define TARVIX_TESTS_HEADER_DECLARATIONS_H

#include <cctype>
#include <fstream>
#include <string>
#include <vector>

namespace tarvix_test {

// The lines of the header at `path` under the source folder, without line ends; empty when the
// file cannot be read.
inline std::vector<std::string> SourceLines(const std::string& path) {
    std::ifstream in(std::string(TARVIX_SOURCE_DIR) + "/" + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// `line` without its "//" comment and without the blanks at its ends.
inline std::string Code(const std::string& line) {
    std::string code = line.substr(0, line.find("//"));
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!code.empty() && blank(code.back())) code.pop_back();
    std::size_t start = 0;
    while (start < code.size() && blank(code[start])) ++start;
    return code.substr(start);
}

// The lines from the first that starts (after its indent) with `opening` up to the next line
// that is exactly `closing`, indent and all, both left out.
inline std::vector<std::string> Block(const std::vector<std::string>& lines,
                                      const std::string& opening, const std::string& closing) {
    std::vector<std::string> block;
    bool inside = false;
    for (const std::string& line : lines) {
        const std::string code = Code(line);
        if (!inside) {
            inside = code.compare(0, opening.size(), opening) == 0;
        } else if (line == closing) {
            break;
        } else {
            block.push_back(line);
        }
    }
    return block;
}

// The names of the data members that `block` (a class body) declares at the indent `indent`, in
// their order: every statement there that ends with ";" and has no parenthesis. Members of a
// nested type sit deeper and are not among them.
inline std::vector<std::string> DataMembers(const std::vector<std::string>& block,
                                            std::size_t indent) {
    std::vector<std::string> names;
    for (const std::string& line : block) {
        if (line.size() <= indent || line.compare(0, indent, std::string(indent, ' ')) != 0 ||
            line[indent] == ' ')
            continue;
        std::string code = Code(line);
        if (code.empty() || code.back() != ';' || code[0] == '}' ||
            code.find('(') != std::string::npos)
            continue;
        code.pop_back();
        if (!code.empty() && code.back() == ']') code.erase(code.rfind('['));
        std::size_t start = code.size();
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(code[start - 1])) != 0 ||
                             code[start - 1] == '_'))
            --start;
        names.push_back(code.substr(start));
    }
    return names;
}

} // namespace tarvix_test

#endif
