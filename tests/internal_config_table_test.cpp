// The configuration record's lifecycle walks the parameter table: a new record holds each row's
// default, and a copy or an assignment carries every row's field (and nothing shared). Since the
// constructor walks the table and not the record, every field of the record must be a row's or
// one of the few set otherwise: the record built over patterned memory and the public header
// both show a field that is neither.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "config/parameter_table.h"
#include "config_fields.h"
#include "header_declarations.h"

namespace {

using tarvix::FieldType;
using tarvix::Parameter;

template <typename Visit> void ForEachParameter(Visit visit) {
    std::size_t row = 0;
    for (const Parameter* p = tarvix::ParametersBegin(); p != tarvix::ParametersEnd(); ++p)
        visit(*p, row++);
}

// A field as text, so that any two records compare row by row with the row named.
std::string FieldText(const CTarvixConfig& c, const Parameter& p) {
    const tarvix::Field& f = p.field;
    switch (f.type) {
    case FieldType::whole:
        return std::to_string(c.*f.whole);
    case FieldType::count:
        return std::to_string(c.*f.count);
    case FieldType::real: {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", c.*f.real);
        return text;
    }
    case FieldType::flag:
        return c.*f.flag ? "true" : "false";
    case FieldType::address: {
        std::string text;
        for (const std::uint8_t byte : c.*f.address) text += std::to_string(byte) + ":";
        return text;
    }
    case FieldType::text:
        return c.*f.text == nullptr ? "<none>" : "'" + std::string(c.*f.text) + "'";
    }
    return {};
}

// The field of row `row` away from its default and from every other row's value.
void ChangeField(CTarvixConfig& c, const Parameter& p, std::size_t row) {
    const tarvix::Field& f = p.field;
    const double away = p.initial.number + static_cast<double>(row) + 1.5;
    switch (f.type) {
    case FieldType::whole:
        c.*f.whole = static_cast<std::int32_t>(away);
        break;
    case FieldType::count:
        c.*f.count = static_cast<std::uint32_t>(away);
        break;
    case FieldType::real:
        c.*f.real = away;
        break;
    case FieldType::flag:
        c.*f.flag = p.initial.number == 0;
        break;
    case FieldType::address:
        for (std::size_t i = 0; i < 6; ++i)
            (c.*f.address)[i] = static_cast<std::uint8_t>(row + i + 1);
        break;
    case FieldType::text:
        tarvix::ReplaceText(c.*f.text, (std::string("text of ") + p.key).c_str());
        break;
    }
}

// Every row's field away from its default and from every other row's value.
std::unique_ptr<CTarvixConfig> EveryFieldChanged() {
    auto c = std::make_unique<CTarvixConfig>();
    ForEachParameter([&](const Parameter& p, std::size_t row) { ChangeField(*c, p, row); });
    c->untouched = false;
    return c;
}

TEST(ConfigTable, ANewRecordHoldsEachRowsDefault) {
    const auto c = std::make_unique<CTarvixConfig>();
    ForEachParameter([&](const Parameter& p, std::size_t) {
        SCOPED_TRACE(p.key);
        const tarvix::Field& f = p.field;
        const double number = p.initial.number;
        switch (f.type) {
        case FieldType::whole:
            EXPECT_EQ(c.get()->*f.whole, number);
            break;
        case FieldType::count:
            EXPECT_EQ(c.get()->*f.count, number);
            break;
        case FieldType::real:
            EXPECT_EQ(c.get()->*f.real, number);
            break;
        case FieldType::flag:
            EXPECT_EQ(c.get()->*f.flag, number != 0);
            break;
        case FieldType::address:
            for (const std::uint8_t byte : c.get()->*f.address) EXPECT_EQ(byte, number);
            break;
        case FieldType::text:
            if (p.initial.text == nullptr) {
                EXPECT_EQ(c.get()->*f.text, nullptr);
            } else {
                ASSERT_NE(c.get()->*f.text, nullptr);
                EXPECT_STREQ(c.get()->*f.text, p.initial.text);
                EXPECT_NE(c.get()->*f.text, p.initial.text) << "the record owns a copy";
            }
            break;
        }
    });
    EXPECT_TRUE(c->untouched);
}

TEST(ConfigTable, ACopyAndAnAssignmentCarryEveryRowsField) {
    const auto source = EveryFieldChanged();
    const auto fresh = std::make_unique<CTarvixConfig>();
    ForEachParameter([&](const Parameter& p, std::size_t) {
        EXPECT_NE(FieldText(*source, p), FieldText(*fresh, p)) << p.key << " was not changed";
    });
    const auto copy = std::make_unique<CTarvixConfig>(*source);
    auto assigned = std::make_unique<CTarvixConfig>();
    *assigned = *source;
    for (const CTarvixConfig* target : {copy.get(), assigned.get()}) {
        ForEachParameter([&](const Parameter& p, std::size_t) {
            SCOPED_TRACE(p.key);
            EXPECT_EQ(FieldText(*target, p), FieldText(*source, p));
            if (p.field.type == FieldType::text) {
                EXPECT_NE(target->*p.field.text, source.get()->*p.field.text) << "its own copy";
            }
        });
        EXPECT_FALSE(target->untouched);
    }
}

// Where a field lies in the record, and under what name the header declares it.
struct Extent {
    std::string name;
    std::size_t offset;
    std::size_t size;
    std::size_t alignment;
    // How the constructor sets it: the same bytes in every record, a text of its own in each,
    // or by the member's own constructor.
    enum Kind { kBytes, kOwnText, kMember } kind = kBytes;
};

std::size_t OffsetIn(const CTarvixConfig& c, const void* field) {
    return static_cast<std::size_t>(static_cast<const unsigned char*>(field) -
                                    reinterpret_cast<const unsigned char*>(&c));
}

template <class T> Extent ExtentOf(const CTarvixConfig& c, std::string name, const T& field) {
    return {std::move(name), OffsetIn(c, &field), sizeof field, alignof(T)};
}

// A row's key names its field, with '_' for each '-'.
std::string FieldName(const char* key) {
    std::string name = key;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

Extent RowExtent(const CTarvixConfig& c, const Parameter& p) {
    const tarvix::Field& f = p.field;
    const std::string name = FieldName(p.key);
    switch (f.type) {
    case FieldType::whole:
        return ExtentOf(c, name, c.*f.whole);
    case FieldType::count:
        return ExtentOf(c, name, c.*f.count);
    case FieldType::real:
        return ExtentOf(c, name, c.*f.real);
    case FieldType::flag:
        return ExtentOf(c, name, c.*f.flag);
    case FieldType::text: {
        Extent text = ExtentOf(c, name, c.*f.text);
        text.kind = Extent::kOwnText;
        return text;
    }
    case FieldType::address:
        return ExtentOf(c, name, c.*f.address);
    }
    return {};
}

// Every field of the record: the table's rows and those the record sets otherwise, by offset.
// The members of class type construct themselves and may leave padding of their own unset.
std::vector<Extent> FieldsOf(const CTarvixConfig& c) {
    std::vector<Extent> fields;
    ForEachParameter([&](const Parameter& p, std::size_t) { fields.push_back(RowExtent(c, p)); });
    fields.push_back(ExtentOf(c, "logstream", c.logstream));
    fields.push_back(ExtentOf(c, "untouched", c.untouched));
    fields.push_back(ExtentOf(c, "parameter_stack", c.parameter_stack));
    for (Extent member :
         {ExtentOf(c, "assembly", c.assembly), ExtentOf(c, "lens_description", c.lens_description),
          ExtentOf(c, "script", c.script)}) {
        member.kind = Extent::kMember;
        fields.push_back(member);
    }
    std::sort(fields.begin(), fields.end(),
              [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    return fields;
}

std::size_t RoundUp(std::size_t offset, std::size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// A record built over memory of each of two patterns: a byte that the constructor wrote is the
// same in both, one it left alone shows its pattern.
class PatternedRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            std::memset(memory_[i], kPattern[i], sizeof(CTarvixConfig));
            record_[i] = new (memory_[i]) CTarvixConfig;
        }
        // Their bytes now, before anything else could write into them.
        for (int i = 0; i < 2; ++i) std::memcpy(bytes_[i], memory_[i], sizeof(CTarvixConfig));
    }
    void TearDown() override {
        for (CTarvixConfig* record : record_) record->~CTarvixConfig();
    }
    bool Written(std::size_t at) const { return bytes_[0][at] == bytes_[1][at]; }
    // Each record's pointer is no longer its pattern, and the two hold the same text or none.
    bool TextWritten(const Extent& field) const {
        const char* text[2];
        for (int i = 0; i < 2; ++i) {
            const unsigned char* at = bytes_[i] + field.offset;
            if (std::all_of(at, at + field.size, [&](unsigned char b) { return b == kPattern[i]; }))
                return false;
            std::memcpy(&text[i], at, sizeof text[i]);
        }
        if (text[0] == nullptr || text[1] == nullptr) return text[0] == text[1];
        return std::strcmp(text[0], text[1]) == 0;
    }

    static constexpr unsigned char kPattern[2] = {0xAB, 0x54};
    alignas(CTarvixConfig) unsigned char memory_[2][sizeof(CTarvixConfig)];
    unsigned char bytes_[2][sizeof(CTarvixConfig)];
    CTarvixConfig* record_[2] = {};
};

TEST_F(PatternedRecords, TheConstructorSetsEveryByteOfEveryField) {
    const std::vector<Extent> fields = FieldsOf(*record_[0]);
    ASSERT_FALSE(fields.empty());
    for (std::size_t at = 0; at < fields.front().offset; ++at)
        EXPECT_TRUE(Written(at)) << "byte " << at << " ahead of the first field";
    for (const Extent& field : fields) {
        if (field.kind == Extent::kOwnText) {
            EXPECT_TRUE(TextWritten(field)) << field.name;
        }
        if (field.kind != Extent::kBytes) continue;
        for (std::size_t at = field.offset; at < field.offset + field.size; ++at)
            EXPECT_TRUE(Written(at)) << field.name << " byte " << at - field.offset;
    }
}

// Between two fields lies only the padding that the next one's alignment asks for, and after the
// last only what the record's own alignment asks for: a field without a row would leave a gap.
TEST_F(PatternedRecords, BetweenTheFieldsLiesNothingButPadding) {
    const std::vector<Extent> fields = FieldsOf(*record_[0]);
    for (std::size_t i = 1; i < fields.size(); ++i) {
        const Extent& before = fields[i - 1];
        const Extent& field = fields[i];
        EXPECT_EQ(field.offset, RoundUp(before.offset + before.size, field.alignment))
            << "between " << before.name << " and " << field.name;
    }
    const Extent& last = fields.back();
    EXPECT_EQ(sizeof(CTarvixConfig), RoundUp(last.offset + last.size, alignof(CTarvixConfig)))
        << "after " << last.name;
}

// The data members that the public header declares are the same fields in the same order, so
// that a field declared there without a row fails even where it would fit into padding.
TEST(ConfigRecord, TheHeaderDeclaresExactlyTheseFieldsInThisOrder) {
    const auto lines = tarvix_test::SourceLines("include/TarvixConfig.h");
    const auto declared =
        tarvix_test::DataMembers(tarvix_test::Block(lines, "class TARVIXSETTINGS_API", "};"), 4);
    const auto record = std::make_unique<CTarvixConfig>();
    std::vector<std::string> known;
    for (const Extent& field : FieldsOf(*record)) known.push_back(field.name);
    EXPECT_EQ(declared, known);
}

// The lines of tarvix_test::Describe, by the name each starts with.
std::map<std::string, std::string> DescribedFields(const CTarvixConfig& c) {
    std::map<std::string, std::string> fields;
    const std::string text = tarvix_test::Describe(c);
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return fields;
}

// The tests that compare records as text see every row's field, each under its own key: a
// record with one row's field changed is described otherwise on that key's line alone.
TEST(ConfigRecord, TheTestsDescriptionShowsEveryRowsFieldUnderItsKey) {
    const auto fresh = DescribedFields(*std::make_unique<CTarvixConfig>());
    std::set<std::string> expected = {"logstream", "untouched"};
    ForEachParameter([&](const Parameter& p, std::size_t row) {
        expected.insert(p.key);
        auto c = std::make_unique<CTarvixConfig>();
        ChangeField(*c, p, row);
        const auto changed = DescribedFields(*c);
        for (const auto& [name, value] : fresh) {
            const bool differs = changed.count(name) == 1 && changed.at(name) != value;
            EXPECT_EQ(differs, name == p.key)
                << "the line of " << name << " with " << p.key << " changed";
        }
    });
    std::set<std::string> described;
    for (const auto& field : fresh) described.insert(field.first);
    EXPECT_EQ(described, expected);
}

} // namespace
