#include "planner/image_names.h"

#include <limits>

#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

constexpr unsigned kWidestNumber = 20; // digits of the largest image number

// The largest number of `width` digits; a pattern without a width, or one wider than any number
// an image gets, holds them all.
std::uint64_t LargestOf(unsigned width) {
    constexpr unsigned kDigitsOfEvery = std::numeric_limits<std::uint64_t>::digits10;
    if (width == 0 || width > kDigitsOfEvery) return std::numeric_limits<std::uint64_t>::max();
    std::uint64_t largest = 9;
    for (unsigned i = 1; i < width; ++i) largest = largest * 10 + 9;
    return largest;
}

[[noreturn]] void Refuse(const std::string& option, const std::string& pattern,
                         const std::string& why) {
    throw Refusal(option + ": '" + Printable(pattern) + "' " + why +
                  "; give a name with one %d for the image's number, as in " +
                  kDefaultImagePattern);
}

} // namespace

ImageNames::ImageNames(const std::string& pattern, std::uint64_t first, const std::string& option)
    : pattern_(pattern), first_(first) {
    bool converted = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            Refuse(option, pattern, "holds a character a project file cannot quote");
        std::string& text = converted ? after_ : before_;
        if (c != '%') {
            text += c;
            continue;
        }
        if (i + 1 == pattern.size())
            Refuse(option, pattern, "ends with a lone '%' (write %% for a percent sign)");
        if (pattern[i + 1] == '%') {
            text += '%';
            ++i;
            continue;
        }
        std::size_t at = i + 1;
        const bool zeros = pattern[at] == '0';
        if (zeros) ++at;
        unsigned width = 0;
        while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9') {
            width = width * 10 + static_cast<unsigned>(pattern[at] - '0');
            if (width > kWidestNumber) Refuse(option, pattern, "asks for too wide a number");
            ++at;
        }
        if (at >= pattern.size() ||
            (pattern[at] != 'd' && pattern[at] != 'i' && pattern[at] != 'u'))
            Refuse(option, pattern, "has a conversion other than %d");
        if (converted) Refuse(option, pattern, "has more than one conversion");
        converted = true;
        zeros_ = zeros;
        width_ = width;
        i = at;
    }
    if (!converted) Refuse(option, pattern, "has no %d");
    largest_ = LargestOf(width_);
    CheckHeld(first, "--first-image");
}

void ImageNames::CheckHeld(std::uint64_t number, const char* option) const {
    if (number <= largest_) return;
    throw Refusal(Printf("%s: %llu has more digits than '%s' gives a number; a camera numbers its "
                         "images up to %llu, then from 1 again",
                         option, static_cast<unsigned long long>(number),
                         Printable(pattern_).c_str(), static_cast<unsigned long long>(largest_)));
}

void ImageNames::RenumberFrom(std::uint64_t index, std::uint64_t number) {
    CheckHeld(number, "--resume-image");
    renumbered_ = true;
    renumbered_index_ = index;
    renumbered_first_ = number;
}

std::string ImageNames::Name(std::uint64_t index) const {
    const bool after = renumbered_ && index >= renumbered_index_;
    const std::uint64_t counted =
        after ? renumbered_first_ + (index - renumbered_index_) : first_ + index;
    std::string number =
        std::to_string(counted <= largest_ ? counted : (counted - 1) % largest_ + 1);
    if (number.size() < width_) number.insert(0, width_ - number.size(), zeros_ ? '0' : ' ');
    return before_ + number + after_;
}

} // namespace tarvix_planner
