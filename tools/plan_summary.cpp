#include <algorithm>
#include <cmath>

#include "messages.h"
#include "plan_render.h"

namespace tarvix_tool {

namespace {

struct Position {
    Angle tilt;
    std::uint32_t count;
};

// The rows a tile contributes images to.
std::vector<Position> PositionsOfTile(const Tile& tile) {
    switch (tile.kind) {
    case TileKind::kTiltSweep:
    case TileKind::kTwister: {
        const std::uint32_t rows = tile.kind == TileKind::kTwister ? tile.rows : tile.positions;
        const std::uint32_t per_row = tile.kind == TileKind::kTwister ? tile.columns : 1;
        std::vector<Position> positions;
        for (std::uint32_t r = 0; r < rows; ++r) {
            Angle tilt = tile.tilt;
            if (rows > 1) tilt.degrees += tile.sweep * r / (rows - 1);
            positions.push_back({tilt, per_row});
        }
        return positions;
    }
    case TileKind::kPanSweep:
        return {{tile.tilt, tile.positions}};
    default:
        return {{tile.tilt, 1}};
    }
}

bool SameTilt(const Angle& a, const Angle& b) {
    if (a.known != b.known) return false;
    return !a.known || std::fabs(a.degrees - b.degrees) < 1e-9;
}

std::string TiltText(const Angle& tilt) {
    return tilt.known ? FormatNumber(tilt.degrees, 3) : "-";
}

std::string AlignedPairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    // One width for every key of the summary, so its two parts line up.
    const std::size_t width = 16;
    std::string text;
    for (const auto& pair : pairs)
        text += pair.first + std::string(width - std::min(width - 1, pair.first.size()), ' ') +
                pair.second + "\n";
    return text;
}

} // namespace

std::vector<PlanRow> RowsOf(const PlanView& view) {
    std::vector<PlanRow> rows;
    const std::uint32_t first_pass = view.tiles.empty() ? 0 : view.tiles.front().pass;
    for (const Tile& tile : view.tiles) {
        if (tile.pass != first_pass) break;
        for (const Position& position : PositionsOfTile(tile)) {
            auto row = std::find_if(rows.begin(), rows.end(), [&](const PlanRow& r) {
                return SameTilt(r.tilt, position.tilt);
            });
            if (row == rows.end()) row = rows.insert(rows.end(), PlanRow{position.tilt, 0});
            row->columns += position.count;
        }
    }
    return rows;
}

std::uint64_t PositionsOf(const PlanView& view) {
    std::uint64_t total = 0;
    for (const Tile& tile : view.tiles)
        for (const Position& position : PositionsOfTile(tile)) total += position.count;
    return total;
}

std::string RenderSummary(const PlanView& view, const std::string& title) {
    const std::vector<PlanRow> rows = RowsOf(view);
    std::string text = AlignedPairs({{"plan", title}, {"rows", Printf("%zu", rows.size())}});
    if (!rows.empty()) {
        text += Printf("  %5s  %9s  %7s\n", "row", "tilt", "columns");
        for (std::size_t r = 0; r < rows.size(); ++r)
            text += Printf("  %5zu  %9s  %7u\n", r + 1, TiltText(rows[r].tilt).c_str(),
                           rows[r].columns);
    }
    const std::uint64_t ms = view.timed_wait_ms;
    text += AlignedPairs({
        {"tiles", Printf("%llu", static_cast<unsigned long long>(PositionsOf(view)))},
        {"shots", Printf("%zu", view.shots.size())},
        {"passes", Printf("%u", view.passes)},
        {"ops", Printf("%llu", static_cast<unsigned long long>(view.ops))},
        {"least run time",
         FormatDuration(ms) + Printf(" (%s s)", FormatNumber(ms / 1000.0, 3).c_str())},
    });
    return text;
}

std::string RenderPositionsCsv(const PlanView& view) {
    std::string text = "shot,pan,tilt,exposure,bracket\n";
    for (const Shot& shot : view.shots) {
        text +=
            Printf("%u,%s,%s,%s,%u\n", shot.number,
                   shot.pan.known ? FormatNumber(shot.pan.degrees).c_str() : "",
                   shot.tilt.known ? FormatNumber(shot.tilt.degrees).c_str() : "",
                   shot.exposure_known ? FormatNumber(shot.exposure, 3).c_str() : "", shot.bracket);
    }
    return text;
}

} // namespace tarvix_tool
