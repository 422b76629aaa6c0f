// The one pass over a line that every key=value parser starts with, and the indexes of the table
// of kinds: the pass must leave the line and find the key and value exactly as cutting the
// comment, splitting at '=' and trimming one after the other do; the indexes must find every
// kind by its name and code, and nothing else. The table holds one row for each kind that the
// public header declares, under the enumerator's name.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "common/text.h"
#include "header_declarations.h"
#include "script/op_kinds.h"

namespace {

// The steps that SplitEntry does in one pass, one after the other.
void SplitStepByStep(char* line, char*& key, char*& value) {
    tarvix::CutComment(line);
    value = tarvix::SplitAtEquals(line);
    key = tarvix::Trim(line);
    if (value != nullptr) value = tarvix::Trim(value);
}

// Lines up to 72 characters, some thick with marks and some with a few in long plain runs, so
// that marks fall on every position of the words that the pass reads and of the last word,
// which overlaps the one before it.
TEST(SplitEntry, OnePassLeavesTheLineAsTheStepsDo) {
    std::mt19937 rng(41);
    const char alphabet[] = {'a', 'B', '=', '=', '/', '/', ' ', ' ', '\t', '\0', ',', '"', '1'};
    for (int i = 0; i < 300000; ++i) {
        std::string text(rng() % 72, 'x');
        const bool sparse = i % 2 == 0;
        for (char& c : text)
            c = sparse && rng() % 8 != 0 ? "op_h-ANGLE.5"[rng() % 12]
                                         : alphabet[rng() % sizeof alphabet];
        std::string stepped = text + '\0', passed = text + '\0';

        char *key, *value;
        SplitStepByStep(&stepped[0], key, value);
        tarvix::Entry entry = tarvix::SplitEntry(&passed[0], text.size());

        ASSERT_EQ(passed, stepped) << '"' << text << '"';
        ASSERT_EQ(entry.key - passed.data(), key - stepped.data()) << '"' << text << '"';
        ASSERT_EQ(entry.key_length, std::strlen(key)) << '"' << text << '"';
        ASSERT_EQ(entry.value == nullptr, value == nullptr) << '"' << text << '"';
        if (value != nullptr) {
            ASSERT_EQ(entry.value - passed.data(), value - stepped.data()) << '"' << text << '"';
            ASSERT_EQ(entry.value_length, std::strlen(value)) << '"' << text << '"';
        }
    }
}

// Eight characters at a time, with a last word that overlaps the one before: every length, every
// byte value (only A to Z change), and nothing outside the `length` characters touched.
TEST(LowerAscii, LowersExactlyTheLettersAToZOfTheGivenLength) {
    std::mt19937 rng(7);
    for (std::size_t length = 0; length <= 40; ++length) {
        for (int round = 0; round < 200; ++round) {
            std::string text(length + 8, '\0');
            for (char& c : text) c = static_cast<char>(rng() % 256);
            std::string expected = text;
            for (std::size_t i = 0; i < length; ++i)
                if (expected[i] >= 'A' && expected[i] <= 'Z') expected[i] += 'a' - 'A';
            tarvix::LowerAscii(&text[0], length);
            ASSERT_EQ(text, expected) << length;
        }
    }
}

TEST(KindIndex, FindsEveryKindByItsNameAndCodeAndNothingElse) {
    for (std::size_t i = 0; i < tarvix::kOpKindCount; ++i) {
        const tarvix::KindSpec& kind = tarvix::kOpKinds[i];
        const std::string name(kind.name);
        SCOPED_TRACE(name);
        EXPECT_EQ(tarvix::FindKindByName(name), &kind);
        EXPECT_EQ(tarvix::FindKindByCode(kind.code), &kind);

        // Near misses: one character changed anywhere, added or taken away.
        for (std::size_t at = 0; at < name.size(); ++at) {
            std::string changed = name;
            changed[at] = changed[at] == 'x' ? 'y' : 'x';
            EXPECT_EQ(tarvix::FindKindByName(changed), nullptr) << changed;
        }
        EXPECT_EQ(tarvix::FindKindByName(name + "s"), nullptr);
        EXPECT_EQ(tarvix::FindKindByName(name.substr(1)), nullptr);
        EXPECT_EQ(tarvix::FindKindByName(name.substr(0, name.size() - 1)), nullptr);
        EXPECT_EQ(tarvix::FindKindByName(std::string(1, '\0') + name), nullptr);
        for (std::uint32_t delta : {1u, 0x100u, 0x10000u, 0x1000000u}) {
            const tarvix::KindSpec* near = tarvix::FindKindByCode(kind.code + delta);
            EXPECT_TRUE(near == nullptr || near->code == kind.code + delta);
        }
    }
    EXPECT_EQ(tarvix::FindKindByName(""), nullptr);
    EXPECT_EQ(tarvix::FindKindByName("op_"), nullptr);
    EXPECT_EQ(tarvix::FindKindByName("OP_WAIT"), nullptr) << "names are matched lowered";
    EXPECT_EQ(tarvix::FindKindByCode(0), nullptr);
}

// The enumerators of CTarvixScript::op_kind as the public header writes them, by name.
std::map<std::string, std::uint32_t> EnumeratorsOfTheHeader() {
    std::map<std::string, std::uint32_t> codes;
    const auto lines = tarvix_test::SourceLines("include/TarvixScript.h");
    for (const std::string& line : tarvix_test::Block(lines, "enum op_kind", "    };")) {
        const std::string code = tarvix_test::Code(line);
        const std::size_t equals = code.find(" = ");
        if (equals == std::string::npos) continue;
        codes[code.substr(0, equals)] =
            static_cast<std::uint32_t>(std::strtoul(code.c_str() + equals + 3, nullptr, 0));
    }
    return codes;
}

// A name in the table is the enumerator's with '-' for some of its '_'.
std::string EnumeratorName(std::string_view name) {
    std::string enumerator(name);
    for (char& c : enumerator)
        if (c == '-') c = '_';
    return enumerator;
}

TEST(KindTable, HasOneRowForEachKindOfThePublicHeaderUnderItsName) {
    const auto enumerators = EnumeratorsOfTheHeader();
    ASSERT_GT(enumerators.size(), 1u) << "the header's enum was not found";
    for (const auto& [enumerator, code] : enumerators) {
        const tarvix::KindSpec* kind = tarvix::FindKindByCode(code);
        ASSERT_NE(kind, nullptr) << enumerator << " has no row";
        EXPECT_EQ(EnumeratorName(kind->name), enumerator);
    }
    EXPECT_EQ(tarvix::kOpKindCount, enumerators.size()) << "a row for no kind of the header";
}

} // namespace
