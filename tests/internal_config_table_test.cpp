// The configuration record's lifecycle walks the parameter table: a new record holds each row's
// default, and a copy or an assignment carries every row's field (and nothing shared).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/text.h"
#include "config/parameter_table.h"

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

// Every row's field away from its default and from every other row's value.
std::unique_ptr<CTarvixConfig> EveryFieldChanged() {
    auto c = std::make_unique<CTarvixConfig>();
    ForEachParameter([&](const Parameter& p, std::size_t row) {
        const tarvix::Field& f = p.field;
        const double away = p.initial.number + static_cast<double>(row) + 1.5;
        switch (f.type) {
        case FieldType::whole:
            c.get()->*f.whole = static_cast<std::int32_t>(away);
            break;
        case FieldType::count:
            c.get()->*f.count = static_cast<std::uint32_t>(away);
            break;
        case FieldType::real:
            c.get()->*f.real = away;
            break;
        case FieldType::flag:
            c.get()->*f.flag = p.initial.number == 0;
            break;
        case FieldType::address:
            for (std::size_t i = 0; i < 6; ++i)
                (c.get()->*f.address)[i] = static_cast<std::uint8_t>(row + i + 1);
            break;
        case FieldType::text:
            tarvix::ReplaceText(c.get()->*f.text, (std::string("text of ") + p.key).c_str());
            break;
        }
    });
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

} // namespace
