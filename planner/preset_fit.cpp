#include "planner/preset_fit.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "planner/footprint.h"
#include "planner/plan_view.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

constexpr double kMaxCount = 360;             // rows or columns, as the grid's fit allows
constexpr int kMostGrowths = 64;              // of one layout whose frames leave holes
constexpr std::uint32_t kRowsBeyondLeast = 1; // layouts of more rows than the model's least
// Of the model's spacing, what rows that overlap too little move nearer by at a time.
constexpr double kSpacingStep = 0.02;
constexpr std::uint64_t kNoShots = ~std::uint64_t{0}; // no layout has held yet
// Of one layout stood nearer or given rows by the model: up to the most rows, a few steps each.
constexpr std::uint32_t kMostModelRounds = 4 * static_cast<std::uint32_t>(kMaxCount);

struct Frame {
    double half_v;
    double pole_reach; // from a pole, of the pole's single frame
    double row_step;   // the widest spacing of rows the overlap allows
    double overlap;
};

// How a layout stands: with frames at the poles or with end rows reaching over them, how many
// rows between, staggered or not, how much of the model's spacing it uses, and what its checks
// have added to the model.
struct Layout {
    bool poles = false;
    bool staggered = false;
    std::uint32_t rows = 0; // besides the poles' frames
    // Of the spacing the model allows, used from the poles inward: 1 packs the rows toward the
    // poles and leaves the slack between the middle rows, the least spaces all alike.
    double spacing = 1;
    double end_growth = 0;            // degrees the end rows moved toward the poles
    std::vector<std::uint32_t> added; // columns, by row from the lowest
};

// The farthest the end row may stand from its pole: a pole's frame reaches its narrower half
// angle, and the row's frames must overlap it; without one the end row's frames must reach
// the pole.
double EndReach(const Frame& f, const Layout& layout) {
    if (layout.poles) return f.pole_reach + f.half_v - 2 * f.half_v * f.overlap;
    return f.half_v - layout.end_growth;
}

// The least spacing a layout may use: all its spacings alike.
double EvenSpacing(const Frame& f, const Layout& layout) {
    return 90.0 / (EndReach(f, layout) + f.row_step * (layout.rows - 1) / 2.0);
}

// The rows' tilts from the lowest, symmetric about the horizon, or none when they would stand
// further apart than the model allows or cross.
std::vector<double> RowTilts(const Frame& f, const Layout& layout) {
    const double end = EndReach(f, layout) * layout.spacing;
    const double step = f.row_step * layout.spacing;
    if (end <= 0) return {};
    std::vector<double> upper; // from the end row inward
    const std::uint32_t half = layout.rows / 2;
    for (std::uint32_t j = 0; j < half; ++j) upper.push_back(90 - end - step * j);
    const bool middle_row = layout.rows % 2 == 1;
    const double inner = upper.empty() ? 90 - end : upper.back();
    // The innermost rows take what is left, which may not exceed the spacing: the row at the
    // horizon its neighbours' distance, two rows about it half theirs; a single row reaches
    // both poles.
    if (middle_row ? (upper.empty() ? inner > kSlack : inner > step + kSlack || inner < 0)
                   : (inner > step / 2 + kSlack || inner <= 0))
        return {};
    std::vector<double> tilts;
    for (const double t : upper) tilts.push_back(-t);
    if (middle_row) tilts.push_back(0);
    for (auto t = upper.rbegin(); t != upper.rend(); ++t) tilts.push_back(*t);
    return tilts;
}

// The fewest columns whose pan step keeps the overlap in a row of the given narrowest width.
double ColumnsFor(double narrowest, double overlap) {
    return std::max(2.0, std::ceil(360.0 / (narrowest * (1 - overlap)) - kSlack));
}

std::vector<PresetRow> RowsOf(const Lens& lens, const Frame& f, const Layout& layout) {
    const std::vector<double> tilts = RowTilts(f, layout);
    if (tilts.empty()) return {};
    std::vector<PresetRow> rows;
    if (layout.poles) rows.push_back({-90, 1, 0, true});
    for (std::size_t i = 0; i < tilts.size(); ++i) {
        const double columns = ColumnsFor(2 * NarrowestHalfPan(lens, tilts[i]), f.overlap) +
                               (i < layout.added.size() ? layout.added[i] : 0);
        if (columns > kMaxCount) return {};
        PresetRow row;
        row.tilt = tilts[i];
        row.columns = static_cast<std::uint32_t>(columns);
        row.first_pan = layout.staggered && i % 2 == 1 ? 180.0 / row.columns : 0;
        rows.push_back(row);
    }
    if (layout.poles) rows.push_back({90, 1, 0, true});
    return rows;
}

std::vector<PresetPlace> PlacesOf(const std::vector<PresetRow>& rows) {
    std::vector<PresetPlace> places;
    for (const PresetRow& row : rows)
        for (std::uint32_t k = 0; k < row.columns; ++k)
            places.push_back({row.first_pan + 360.0 * k / row.columns, row.tilt});
    return places;
}

} // namespace

PlanView ViewOfPlaces(const std::vector<PresetPlace>& places) {
    PlanView view;
    for (const PresetPlace& place : places) {
        Tile tile;
        tile.pan = {true, place.yaw};
        tile.tilt = {true, place.pitch};
        tile.first_shot = view.exposures.size() + 1;
        tile.first_exposure = static_cast<std::uint32_t>(view.exposures.size());
        tile.exposures = 1;
        Shot shot;
        shot.number = tile.first_shot;
        shot.pan = tile.pan;
        shot.tilt = tile.tilt;
        shot.tile = static_cast<std::uint32_t>(view.tiles.size());
        view.exposures.push_back(shot);
        view.tiles.push_back(tile);
    }
    view.shots = places.size();
    view.passes = 1;
    return view;
}

namespace {

enum class Verdict { kHolds, kGrown, kFails };

bool StandsEvenly(const Frame& f, const Layout& layout) {
    return !(layout.spacing > EvenSpacing(f, layout) + kSlack);
}

void StandNearer(const Frame& f, Layout* layout) {
    layout->spacing = std::max(EvenSpacing(f, *layout), layout->spacing - kSpacingStep);
}

// Evenly spaced rows still apart: a row more, the rows' columns as the model gives them; false
// where the rows are as many as may be.
bool AddRow(const Frame& f, Layout* layout) {
    if (layout->rows >= kMaxCount) return false;
    ++layout->rows;
    layout->spacing = EvenSpacing(f, *layout);
    layout->added.assign(layout->rows, 0);
    return true;
}

// Whether every two neighbouring rows reach over each other by the overlap asked, as far as
// their frames' edges tell (RowReach), which the coverage then confirms.
bool ReachesOverlap(const Lens& lens, const Frame& f, const std::vector<PresetRow>& rows) {
    std::vector<RowReach> reaches;
    reaches.reserve(rows.size());
    for (const PresetRow& row : rows)
        reaches.emplace_back(lens, row.tilt, row.columns, row.first_pan);
    for (std::size_t r = 0; r + 1 < reaches.size(); ++r)
        if (LeastOverlapOf(lens, reaches[r], reaches[r + 1]) < f.overlap - kOverlapSlack)
            return false;
    return true;
}

using LayoutKey = std::tuple<bool, bool, std::uint32_t, double, double, std::vector<std::uint32_t>>;

LayoutKey KeyOf(const Layout& layout) {
    return {layout.poles,   layout.staggered,  layout.rows,
            layout.spacing, layout.end_growth, layout.added};
}

// What the model grows layouts into, by where they started: layouts of other starts soon
// stand alike, and each is grown once.
using Modelled = std::map<LayoutKey, Layout>;

// The layout stood nearer or given rows until its rows' frames reach over each other by the
// overlap asked (ReachesOverlap); false where that takes more rows than may be.
bool GrowByModel(const Lens& lens, const Frame& f, Layout* layout, Modelled* modelled) {
    std::vector<LayoutKey> passed;
    bool holds = false;
    for (std::uint32_t round = 0; round < kMostModelRounds; ++round) {
        const auto known = modelled->find(KeyOf(*layout));
        if (known != modelled->end()) {
            *layout = known->second;
            holds = true;
            break;
        }
        passed.push_back(KeyOf(*layout));
        const std::vector<PresetRow> rows = RowsOf(lens, f, *layout);
        if (rows.empty()) return false;
        holds = ReachesOverlap(lens, f, rows);
        if (holds) break;
        if (!StandsEvenly(f, *layout))
            StandNearer(f, layout);
        else if (!AddRow(f, layout))
            return false;
    }
    if (!holds) return false;
    for (const LayoutKey& key : passed) modelled->emplace(key, *layout);
    return true;
}

// What the layout must grow by for its frames to leave no hole and keep the overlap: a column
// more in each row with a hole or too little overlap, end rows nearer the poles by the height
// of a hole over a pole that no pole frame is there to close, rows nearer each other where
// they overlap too little or leave a hole between them until they stand evenly, and then a
// row more.
Verdict GrowthOf(const Coverage& coverage, const std::vector<PresetRow>& rows, const Frame& f,
                 Layout* layout) {
    const std::size_t first_row = layout->poles ? 1 : 0; // rows of `added`, from rows[first_row]
    layout->added.resize(layout->rows, 0);
    const auto add_column = [&](std::size_t row) { // 0-based in rows
        if (row >= first_row && row - first_row < layout->rows) {
            ++layout->added[row - first_row];
            return true;
        }
        return false;
    };
    std::vector<char> grow(rows.size(), 0);
    double end = 0;
    bool closer = false;
    for (const Gap& gap : coverage.gaps) {
        const bool at_end = !gap.in_rows && (gap.row_below == 0 || gap.row_above == 0);
        if (at_end && layout->poles) return Verdict::kFails;
        if (at_end) {
            end = std::max(end, gap.tilt_high - gap.tilt_low);
        } else if (gap.in_rows) {
            for (std::size_t r = gap.row_below; r <= gap.row_above && r >= 1; ++r) grow[r - 1] = 1;
        } else {
            closer = true;
        }
    }
    const double least = f.overlap - kOverlapSlack;
    for (std::size_t r = 0; r < coverage.rows.size() && r < rows.size(); ++r) {
        closer = closer || coverage.rows[r].v_overlap_above < least;
        if (coverage.rows[r].h_overlap < least) grow[r] = 1;
    }
    if (closer && StandsEvenly(f, *layout))
        return AddRow(f, layout) ? Verdict::kGrown : Verdict::kFails;
    if (closer) StandNearer(f, layout);
    bool grown = end > 0 || closer;
    layout->end_growth += end;
    for (std::size_t r = 0; r < grow.size(); ++r) {
        if (grow[r] == 0) continue;
        if (!add_column(r)) return Verdict::kFails; // a pole's frame cannot take another
        grown = true;
    }
    return grown ? Verdict::kGrown : Verdict::kHolds;
}

struct Checked {
    bool holds = false;
    std::vector<PresetRow> rows;
    LeastOverlaps least;
};

// Rows with none between them to overlap overlap more than any that have.
bool MoreBetween(const LeastOverlaps& a, const LeastOverlaps& b) {
    if (std::isnan(b.between)) return false;
    return std::isnan(a.between) || a.between > b.between;
}

std::uint64_t ShotsOf(const std::vector<PresetRow>& rows) {
    std::uint64_t shots = 0;
    for (const PresetRow& row : rows) shots += row.columns;
    return shots;
}

// The layout grown, by its frames' edges and then by what the coverage engine finds, until the
// engine finds no hole and the overlap kept; not holding when it cannot be or would take `most`
// shots or more.
Checked Check(const Lens& lens, const Frame& f, const FieldAsked& field, Layout layout,
              std::uint64_t most, Modelled* modelled, std::uint32_t* measured) {
    Checked checked;
    for (int round = 0; round < kMostGrowths; ++round) {
        if (!GrowByModel(lens, f, &layout, modelled)) return checked;
        std::vector<PresetRow> rows = RowsOf(lens, f, layout);
        if (rows.empty() || ShotsOf(rows) >= most) return checked;
        const Coverage coverage = CoverageOf(ViewOfPlaces(PlacesOf(rows)), lens, &field);
        ++*measured;
        const Verdict verdict = GrowthOf(coverage, rows, f, &layout);
        if (verdict == Verdict::kFails) return checked;
        if (verdict == Verdict::kHolds) {
            checked.holds = true;
            checked.rows = rows;
            checked.least = LeastOverlapsOf(coverage);
            return checked;
        }
    }
    return checked;
}

// A layout the model has grown, before the coverage checks it.
struct Start {
    Layout layout;
    std::vector<PresetRow> rows;
    std::uint64_t shots = 0;
};

bool SameRows(const std::vector<PresetRow>& a, const std::vector<PresetRow>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const PresetRow& x, const PresetRow& y) {
                          return x.tilt == y.tilt && x.columns == y.columns &&
                                 x.first_pan == y.first_pan && x.pole == y.pole;
                      });
}

// The fewest rows between the end rows the model's spacing allows.
double LeastRows(const Frame& f, bool poles) {
    Layout layout;
    layout.poles = poles;
    const double end = EndReach(f, layout);
    return std::max(1.0, 1 + std::ceil(2 * (90 - end) / f.row_step - kSlack));
}

std::string DefaultName(const FitRequest& r) {
    return Printf("Sphere %s mm %s %sx%s, %s%%", FormatNumber(r.lens.focal_mm).c_str(),
                  ProjectionName(r.lens.projection), FormatNumber(r.lens.sensor_width_mm).c_str(),
                  FormatNumber(r.lens.sensor_height_mm).c_str(),
                  FormatNumber(r.overlap * 100).c_str());
}

} // namespace

PresetFitResult FitPreset(const FitRequest& request, const std::string& name) {
    const Lens lens(request.lens);
    CheckFitRequest(request);
    if (request.h_angle != 360 || request.tilt_low != -90 || request.tilt_high != 90)
        throw Refusal("a preset covers the whole sphere: leave out --h-angle and --v-range");
    const Frame f{lens.VerticalAngle() / 2,
                  std::min(lens.HorizontalAngle(), lens.VerticalAngle()) / 2,
                  lens.VerticalAngle() * (1 - request.overlap), request.overlap};
    const FieldAsked field = FieldAskedOf(request, lens);

    // Every start the model allows, grown by the model alone, then checked by the coverage from
    // the fewest shots up until the rest would take more than the best that held.
    Modelled modelled;
    std::vector<Start> starts;
    for (const bool poles : {true, false}) {
        if (poles && !PoleFrameMayOverlap(lens, request.overlap)) continue;
        const double least = LeastRows(f, poles);
        if (least > kMaxCount) continue;
        for (std::uint32_t rows = static_cast<std::uint32_t>(least);
             rows <= least + kRowsBeyondLeast; ++rows) {
            for (const bool staggered : {false, true})
                for (const bool packed : {true, false}) {
                    if (staggered && rows < 2) continue;
                    Start start;
                    start.layout.poles = poles;
                    start.layout.staggered = staggered;
                    start.layout.rows = rows;
                    const double even = EvenSpacing(f, start.layout);
                    if (even > 1 + kSlack) continue; // the rows cannot reach the poles
                    start.layout.spacing = packed ? 1.0 : even;
                    if (!GrowByModel(lens, f, &start.layout, &modelled)) continue;
                    start.rows = RowsOf(lens, f, start.layout);
                    start.shots = ShotsOf(start.rows);
                    if (std::none_of(starts.begin(), starts.end(),
                                     [&](const Start& s) { return SameRows(s.rows, start.rows); }))
                        starts.push_back(start);
                }
        }
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [](const Start& a, const Start& b) { return a.shots < b.shots; });

    PresetFitResult result;
    std::uint64_t best = kNoShots;
    Checked chosen;
    for (const Start& start : starts) {
        if (best != kNoShots && start.shots > best) break;
        // A layout of as many shots as the best is still worth its overlap.
        const std::uint64_t most = best == kNoShots ? kNoShots : best + 1;
        const Checked checked =
            Check(lens, f, field, start.layout, most, &modelled, &result.layouts_measured);
        if (!checked.holds) continue;
        const std::uint64_t shots = ShotsOf(checked.rows);
        if (shots < best || (shots == best && MoreBetween(checked.least, chosen.least))) {
            best = shots;
            chosen = checked;
            result.staggered = start.layout.staggered;
        }
    }
    if (!chosen.holds)
        throw Refusal("no preset of this lens covers the sphere with the overlap asked and "
                      "without holes; use a shorter focal length or a smaller overlap");
    result.rows = chosen.rows;
    result.shots = best;
    result.least_h_overlap = chosen.least.along;
    result.least_v_overlap = chosen.least.between;
    result.preset.name = name.empty() ? DefaultName(request) : name;
    result.preset.places = PlacesOf(result.rows);
    result.preset.tooltip =
        Printf("%s: %llu shots, overlap at least %s%%", PresetRowsText(result).c_str(),
               static_cast<unsigned long long>(result.shots),
               FormatNumber(request.overlap * 100, 1).c_str());
    return result;
}

namespace {

std::string RowText(const PresetRow& row) {
    return row.pole ? (row.tilt < 0 ? "nadir" : "zenith")
                    : Printf("%u@%s", row.columns, FormatNumber(row.tilt, 1).c_str());
}

} // namespace

std::string PresetRowsText(const PresetFitResult& fit) {
    // A long lens has a hundred rows and more: its text names the rows at both ends and says
    // how many lie between, so that a message or a tooltip stays a line.
    constexpr std::size_t kRowsNamed = 12;
    constexpr std::size_t kRowsAtEachEnd = 4;
    const std::size_t rows = fit.rows.size();
    std::string text;
    for (std::size_t i = 0; i < rows; ++i) {
        const bool between = rows > kRowsNamed && i >= kRowsAtEachEnd && i + kRowsAtEachEnd < rows;
        if (between && i != kRowsAtEachEnd) continue;
        if (!text.empty()) text += " + ";
        if (!between) {
            text += RowText(fit.rows[i]);
            continue;
        }
        std::uint32_t most = 0;
        for (std::size_t j = i; j + kRowsAtEachEnd < rows; ++j)
            most = std::max(most, fit.rows[j].columns);
        text +=
            Printf("%zu rows of up to %u", rows - 2 * kRowsAtEachEnd, static_cast<unsigned>(most));
    }
    return fit.staggered ? text + " (staggered)" : text;
}

} // namespace tarvix_planner
