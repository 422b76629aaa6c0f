// The file names a run's images get, from a pattern in the style of printf with the image's
// number in it (IMG_%04d.JPG), as cameras number their files: past the largest number that the
// pattern's digits hold (9999), the next image is number 1.
#ifndef TARVIX_PLANNER_IMAGE_NAMES_H
#define TARVIX_PLANNER_IMAGE_NAMES_H

#include <cstdint>
#include <string>

namespace tarvix_planner {

constexpr const char* kDefaultImagePattern = "IMG_%04d.JPG";

class ImageNames {
  public:
    // The pattern takes exactly one %d, %i or %u, with an optional 0 flag and width (%04d);
    // %% is a percent sign. Anything else, and characters that no project file can quote
    // (double quotes, control characters), are refused with a Refusal naming `option`; so is a
    // `first` beyond what the digits hold, naming --first-image.
    ImageNames(const std::string& pattern, std::uint64_t first, const std::string& option);

    // The name of the image `index` (0-based) after the first.
    std::string Name(std::uint64_t index) const;

    // From image `index` on the numbers start again at `number`: the camera's counter moved on
    // while a run was interrupted. A number beyond what the digits hold is refused, naming
    // --resume-image.
    void RenumberFrom(std::uint64_t index, std::uint64_t number);

  private:
    void CheckHeld(std::uint64_t number, const char* option) const;

    std::string pattern_;
    std::string before_, after_;
    unsigned width_ = 0;
    bool zeros_ = false;
    std::uint64_t largest_ = 0; // that the digits hold; no bound without a width
    std::uint64_t first_;
    bool renumbered_ = false;
    std::uint64_t renumbered_index_ = 0, renumbered_first_ = 0;
};

} // namespace tarvix_planner

#endif
