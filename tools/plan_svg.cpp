#include <algorithm>
#include <cmath>

#include "messages.h"
#include "plan_render.h"

namespace tarvix_tool {

namespace {

// An equirectangular frame: pan 0..360 from left to right, tilt -90..90 from bottom to top.
constexpr double kScale = 4.0; // pixels per degree
constexpr double kLeft = 84, kTop = 70, kRight = 40, kBottom = 72;
constexpr double kFrameWidth = 360 * kScale, kFrameHeight = 180 * kScale;

double X(double pan) {
    return kLeft + pan * kScale;
}
double Y(double tilt) {
    return kTop + (90.0 - tilt) * kScale;
}
double PanOf(const Angle& a) {
    return a.known ? a.degrees : 0.0;
}
double TiltOf(const Angle& a) {
    return a.known ? a.degrees : 0.0;
}

std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // XML 1.0 allows no control characters but tab, line feed and carriage return.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += '?';
            else
                out += c;
        }
    }
    return out;
}

std::string N(double value) {
    return FormatNumber(value, 2);
}

struct Marks {
    double radius; // of a tile's circle
    double font;   // of its number; 0 hides the numbers
};

// Marks shrink as tiles crowd the frame, and their numbers go when they no longer fit.
Marks MarksFor(std::uint64_t positions) {
    const double cell = std::sqrt(kFrameWidth * kFrameHeight / std::max<double>(1, positions));
    const double radius = std::clamp(cell * 0.22, 3.0, 15.0);
    return {radius, radius >= 7.0 ? std::min(13.0, radius * 0.95) : 0.0};
}

std::string Frame() {
    std::string svg =
        Printf("<rect class=\"frame\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\"/>\n",
               N(kLeft).c_str(), N(kTop).c_str(), N(kFrameWidth).c_str(), N(kFrameHeight).c_str());
    for (int pan = 0; pan <= 360; pan += 30) {
        svg += Printf("<line class=\"grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n",
                      N(X(pan)).c_str(), N(Y(90)).c_str(), N(X(pan)).c_str(), N(Y(-90)).c_str());
        svg += Printf("<text class=\"axis\" x=\"%s\" y=\"%s\" text-anchor=\"middle\">%d°</text>\n",
                      N(X(pan)).c_str(), N(Y(-90) + 20).c_str(), pan);
    }
    for (int tilt = -90; tilt <= 90; tilt += 30) {
        svg += Printf("<line class=\"%s\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n",
                      tilt == 0 ? "horizon" : "grid", N(X(0)).c_str(), N(Y(tilt)).c_str(),
                      N(X(360)).c_str(), N(Y(tilt)).c_str());
        svg += Printf("<text class=\"axis\" x=\"%s\" y=\"%s\" text-anchor=\"end\">%d°</text>\n",
                      N(X(0) - 22).c_str(), N(Y(tilt) + 4).c_str(), tilt);
    }
    svg += Printf("<text class=\"axis\" x=\"%s\" y=\"%s\" text-anchor=\"middle\">pan</text>\n",
                  N(X(180)).c_str(), N(Y(-90) + 40).c_str());
    svg += Printf("<text class=\"axis\" x=\"%s\" y=\"%s\" text-anchor=\"middle\" "
                  "transform=\"rotate(-90 %s %s)\">tilt</text>\n",
                  N(kLeft - 62).c_str(), N(Y(0)).c_str(), N(kLeft - 62).c_str(), N(Y(0)).c_str());
    return svg;
}

struct Point {
    double x, y;
};

Point StartOf(const Tile& tile) {
    return {X(PanOf(tile.pan)), Y(TiltOf(tile.tilt))};
}

Point EndOf(const Tile& tile) {
    Point p = StartOf(tile);
    if (tile.kind == TileKind::kPanSweep) p.x += tile.sweep * kScale;
    if (tile.kind == TileKind::kTiltSweep) p.y -= tile.sweep * kScale;
    return p;
}

std::string Path(const PlanView& view) {
    std::string points;
    for (const Tile& tile : view.tiles) {
        const Point start = StartOf(tile), end = EndOf(tile);
        points += N(start.x) + "," + N(start.y) + " ";
        if (tile.kind == TileKind::kPanSweep || tile.kind == TileKind::kTiltSweep)
            points += N(end.x) + "," + N(end.y) + " ";
    }
    if (points.empty()) return {};
    points.pop_back();
    return "<polyline class=\"path\" marker-end=\"url(#arrow)\" points=\"" + points + "\"/>\n";
}

std::string Band(const Tile& tile, const Marks& marks) {
    const Point start = StartOf(tile), end = EndOf(tile);
    const double half = marks.radius;
    double x = std::min(start.x, end.x), y = std::min(start.y, end.y);
    double width = std::fabs(end.x - start.x), height = std::fabs(end.y - start.y);
    if (tile.kind == TileKind::kPanSweep) {
        y -= half;
        height = 2 * half;
    } else if (tile.kind == TileKind::kTiltSweep) {
        x -= half;
        width = 2 * half;
    } else { // the twister covers every pan between its rows
        x = X(0);
        width = kFrameWidth;
        y = std::min(Y(TiltOf(tile.tilt)), Y(TiltOf(tile.tilt) + tile.sweep)) - half;
        height = std::fabs(tile.sweep) * kScale + 2 * half;
    }
    std::string what =
        tile.kind == TileKind::kTwister
            ? Printf("twister: %u rows x %u columns", tile.rows, tile.columns)
            : Printf("sweep of %s° over %u images", N(tile.sweep).c_str(), tile.positions);
    return Printf("<rect class=\"sweep\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" "
                  "rx=\"%s\"><title>%s</title></rect>\n"
                  "<line class=\"sweep-arrow\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" "
                  "marker-end=\"url(#arrow)\"/>\n",
                  N(x).c_str(), N(y).c_str(), N(width).c_str(), N(height).c_str(), N(half).c_str(),
                  Escaped(what).c_str(), N(start.x).c_str(), N(start.y).c_str(), N(end.x).c_str(),
                  N(end.y).c_str());
}

std::string ShotTitle(const PlanView& view, const Tile& tile, std::size_t number) {
    std::string title = Printf("tile %zu: pan %s°, tilt %s°", number,
                               tile.pan.known ? N(tile.pan.degrees).c_str() : "-",
                               tile.tilt.known ? N(tile.tilt.degrees).c_str() : "-");
    if (!tile.shots.empty()) {
        const std::uint32_t first = view.shots[tile.shots.front()].number;
        const std::uint32_t last = view.shots[tile.shots.back()].number;
        title += first == last ? Printf(", shot %u", first) : Printf(", shots %u-%u", first, last);
    }
    if (tile.kind == TileKind::kManual) title += ", manual release";
    return title;
}

// One small dot per exposure, in lines of eight under the tile's circle.
std::string ShotDots(const PlanView& view, const Tile& tile, Point at, const Marks& marks) {
    std::string svg;
    const double dot = std::max(1.2, marks.radius * 0.18), step = dot * 2.6;
    const std::size_t count = tile.shots.size();
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t in_line = std::min<std::size_t>(8, count - k / 8 * 8);
        const double x = at.x + (static_cast<double>(k % 8) - (in_line - 1) / 2.0) * step;
        const double y = at.y + marks.radius + dot + 2 + static_cast<double>(k / 8) * step;
        const Shot& shot = view.shots[tile.shots[k]];
        svg += Printf("<circle class=\"shot\" cx=\"%s\" cy=\"%s\" r=\"%s\"><title>shot %u%s</title>"
                      "</circle>\n",
                      N(x).c_str(), N(y).c_str(), N(dot).c_str(), shot.number,
                      shot.exposure_known
                          ? Printf(", %s s", FormatNumber(shot.exposure, 3).c_str()).c_str()
                          : "");
    }
    return svg;
}

std::string Tiles(const PlanView& view, const Marks& marks) {
    std::string svg;
    std::size_t number = 0;
    std::uint32_t pass = view.tiles.empty() ? 0 : view.tiles.front().pass;
    for (const Tile& tile : view.tiles) {
        // Later passes repeat the first at the same places; their numbers start again.
        if (tile.pass != pass) {
            pass = tile.pass;
            number = 0;
        }
        ++number;
        if (tile.kind != TileKind::kStop && tile.kind != TileKind::kManual)
            svg += Band(tile, marks);
        const Point at = StartOf(tile);
        svg += Printf("<g class=\"%s\"><title>%s</title>\n"
                      "<circle cx=\"%s\" cy=\"%s\" r=\"%s\"/>\n",
                      tile.kind == TileKind::kManual ? "tile manual" : "tile",
                      Escaped(ShotTitle(view, tile, number)).c_str(), N(at.x).c_str(),
                      N(at.y).c_str(), N(marks.radius).c_str());
        if (marks.font > 0)
            svg += Printf("<text x=\"%s\" y=\"%s\" font-size=\"%s\" text-anchor=\"middle\">%zu"
                          "</text>\n",
                          N(at.x).c_str(), N(at.y + marks.font * 0.36).c_str(),
                          N(marks.font).c_str(), number);
        svg += ShotDots(view, tile, at, marks);
        svg += "</g>\n";
    }
    return svg;
}

const char* kStyle =
    "<style>\n"
    "text { font-family: sans-serif; fill: #222; }\n"
    ".frame { fill: #f4f7fb; stroke: #556; stroke-width: 1.5; }\n"
    ".grid { stroke: #ccd3dd; stroke-width: 1; }\n"
    ".horizon { stroke: #8a96a8; stroke-width: 1.5; stroke-dasharray: 6 4; }\n"
    ".axis { font-size: 13px; fill: #445; }\n"
    ".title { font-size: 18px; font-weight: bold; }\n"
    ".subtitle { font-size: 13px; fill: #445; }\n"
    ".path { fill: none; stroke: #d9822b; stroke-width: 1.6; stroke-opacity: 0.8; }\n"
    ".sweep { fill: #5b9bd5; fill-opacity: 0.28; stroke: #2e6da4; stroke-width: 1; }\n"
    ".sweep-arrow { stroke: #2e6da4; stroke-width: 2; }\n"
    ".tile circle { fill: #ffffff; stroke: #2e6da4; stroke-width: 2; }\n"
    ".tile.manual circle { stroke-dasharray: 3 2; }\n"
    ".tile text { font-weight: bold; fill: #1d4e80; }\n"
    ".tile circle.shot { fill: #c0392b; stroke: none; }\n"
    "</style>\n";

} // namespace

std::string RenderSvg(const PlanView& view, const std::string& title) {
    const double width = kLeft + kFrameWidth + kRight, height = kTop + kFrameHeight + kBottom;
    const Marks marks = MarksFor(PositionsOf(view) / std::max<std::uint32_t>(1, view.passes));
    std::string svg =
        Printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" height=\"%s\" "
               "viewBox=\"0 0 %s %s\">\n",
               N(width).c_str(), N(height).c_str(), N(width).c_str(), N(height).c_str());
    svg += kStyle;
    svg += "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" "
           "markerWidth=\"7\" markerHeight=\"7\" orient=\"auto-start-reverse\">"
           "<path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#d9822b\"/></marker></defs>\n";
    svg += Printf("<rect width=\"%s\" height=\"%s\" fill=\"#ffffff\"/>\n", N(width).c_str(),
                  N(height).c_str());
    svg += Printf("<text class=\"title\" x=\"%s\" y=\"28\">%s</text>\n", N(kLeft).c_str(),
                  Escaped(title).c_str());
    svg += Printf("<text class=\"subtitle\" x=\"%s\" y=\"50\">%llu tiles, %zu shots, %u %s, "
                  "least run time %s. Circles: tiles numbered in shooting order; red dots: "
                  "exposures; orange line: path; blue bands: sweeps.</text>\n",
                  N(kLeft).c_str(), static_cast<unsigned long long>(PositionsOf(view)),
                  view.shots.size(), view.passes, view.passes == 1 ? "pass" : "passes",
                  FormatDuration(view.timed_wait_ms).c_str());
    svg += Frame();
    svg += Path(view);
    svg += Tiles(view, marks);
    svg += "</svg>\n";
    return svg;
}

} // namespace tarvix_tool
