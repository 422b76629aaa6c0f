#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "planner/footprint.h"
#include "planner/outline_geometry.h"
#include "planner/plan_rows.h"
#include "planner/refusal.h"
#include "planner/render/svg.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

// An equirectangular frame: pan from left to right, tilt from bottom to top. Without the lens
// it is the whole 360 x 180 degrees; with it, the field the frames cover.
constexpr double kLeft = 84, kTop = 70, kRight = 40, kBottom = 72;
constexpr double kFullScale = 4.0;                     // pixels per degree of the full frame
constexpr double kMostWidth = 1440, kMostHeight = 720; // of a framed field
constexpr double kLeastPicture = 900;                  // wide, so the title fits
// A plan too crowded for its tiles' numbers enlarges the frame up to this many times.
constexpr double kMostGrowth = 3;

struct Canvas {
    double pan_low = 0, pan_high = 360, tilt_low = -90, tilt_high = 90;
    double scale = kFullScale;
    double grid = 30;   // degrees between grid lines
    bool wraps = false; // pans are brought into the frame's turn (a framed field)
    double growth = 1;  // of the scale, for a crowded plan
    // The frame's top left corner, and room beside it for the rows' labels.
    double left = kLeft, top = kTop, room_left = 0, room_right = 0;

    double Width() const { return (pan_high - pan_low) * scale; }
    double Height() const { return (tilt_high - tilt_low) * scale; }
    double X(double pan) const {
        if (wraps)
            pan = pan_low + std::fmod(std::fmod(pan - pan_low + 1e-9, 360.0) + 360.0, 360.0) - 1e-9;
        return left + (pan - pan_low) * scale;
    }
    // Without bringing the pan into the frame's turn: for outlines, kept whole.
    double RawX(double pan) const { return left + (pan - pan_low) * scale; }
    double Y(double tilt) const { return top + (tilt_high - tilt) * scale; }
    double Right() const { return left + Width(); }
    double Bottom() const { return top + Height(); }
    PanTiltBox Bounds() const { return {pan_low, pan_high, tilt_low, tilt_high}; }
};

double PanOf(const Angle& a) {
    return a.known ? a.degrees : 0.0;
}
double TiltOf(const Angle& a) {
    return a.known ? a.degrees : 0.0;
}

// Longer than most lines of a shot's mark, so the room asked for is enough.
constexpr std::uint64_t kSvgLineBytes = 128;

// The decimals of the picture's coordinates and sizes.
constexpr int kDecimals = 2;

std::string N(double value) {
    return FormatNumber(value, kDecimals);
}

// A path's command at a point, as "L12.5,40 ".
void AddPoint(std::string& d, char command, const Point& at) {
    d += command;
    AppendNumber(d, at.x, kDecimals);
    d += ',';
    AppendNumber(d, at.y, kDecimals);
    d += ' ';
}

// The picture as it is made, handed on in pieces so that it is never held whole.
class SvgOut {
  public:
    explicit SvgOut(const SvgSink& sink) : sink_(sink) {}
    SvgOut& operator+=(const std::string& text) {
        text_ += text;
        if (text_.size() >= kPiece) Flush();
        return *this;
    }
    void Flush() {
        if (!text_.empty()) sink_(text_);
        text_.clear();
    }

  private:
    static constexpr std::size_t kPiece = 64 * 1024;
    const SvgSink& sink_;
    std::string text_;
};

struct Marks {
    double radius; // of a tile's circle
    double font;   // of its number; 0 hides the numbers
};

// A tile's circle takes this part of the room a tile has; its number is written in it, no wider
// than the circle, and shown from this size on.
constexpr double kMarkPerCell = 0.22, kLeastNumbered = 7, kLeastNumberFont = 0.95 * kLeastNumbered;
constexpr double kDigitWidth = 0.7; // of a bold digit, in font sizes

// The room a tile has in the frame, in pixels across.
double CellOf(const Canvas& c, std::uint64_t positions) {
    return std::sqrt(c.Width() * c.Height() / std::max<double>(1, positions));
}

double NumberFontFor(double radius, int digits) {
    return std::min({13.0, radius * 0.95, 2 * radius / (kDigitWidth * digits)});
}

// Marks shrink as tiles crowd the frame, and their numbers go when they no longer fit.
Marks MarksFor(const Canvas& c, std::uint64_t positions, int digits) {
    const double radius = std::clamp(CellOf(c, positions) * kMarkPerCell, 3.0, 15.0);
    const double font = NumberFontFor(radius, digits);
    return {radius, font >= kLeastNumberFont - 1e-9 ? font : 0.0};
}

// A crowded frame grows until its tiles' numbers fit, or as far as it may.
void GrowFor(Canvas& c, std::uint64_t positions, int digits) {
    const double cell = CellOf(c, positions);
    if (cell <= 0) return;
    // The least circle that holds a number of `digits` at the least font.
    const double radius = std::max(kLeastNumbered, kLeastNumberFont * kDigitWidth * digits / 2);
    c.growth = std::clamp(radius / kMarkPerCell / cell, 1.0, kMostGrowth);
    c.scale *= c.growth;
}

// Of the highest tile number, which starts again with each pass.
int DigitsOfNumbers(const PlanView& view) {
    std::size_t most = 0, count = 0;
    for (std::size_t t = 0; t < view.tiles.size(); ++t) {
        count = t > 0 && view.tiles[t].pass == view.tiles[t - 1].pass ? count + 1 : 1;
        most = std::max(most, count);
    }
    return static_cast<int>(std::to_string(most).size());
}

// A grid line's label: pans as the plan counts them, 0 up to 360.
std::string PanLabel(const Canvas& c, double pan) {
    if (c.wraps) pan = std::fmod(std::fmod(pan, 360.0) + 360.0, 360.0);
    return FormatNumber(pan, 1);
}

std::string Frame(const Canvas& c) {
    std::string svg = Printf(
        "<rect class=\"frame\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\"/>\n", N(c.left).c_str(),
        N(c.Y(c.tilt_high)).c_str(), N(c.Width()).c_str(), N(c.Height()).c_str());
    const double first_pan = std::ceil(c.pan_low / c.grid - 1e-9) * c.grid;
    for (double pan = first_pan; pan <= c.pan_high + 1e-9; pan += c.grid) {
        const double x = c.RawX(pan);
        svg +=
            Printf("<line class=\"grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n", N(x).c_str(),
                   N(c.Y(c.tilt_high)).c_str(), N(x).c_str(), N(c.Y(c.tilt_low)).c_str());
        svg += Printf("<text class=\"axis\" x=\"%s\" y=\"%s\" text-anchor=\"middle\">%s°</text>\n",
                      N(x).c_str(), N(c.Y(c.tilt_low) + 20).c_str(), PanLabel(c, pan).c_str());
    }
    const double axis = c.left - c.room_left;
    const double first_tilt = std::ceil(c.tilt_low / c.grid - 1e-9) * c.grid;
    for (double tilt = first_tilt; tilt <= c.tilt_high + 1e-9; tilt += c.grid) {
        svg += Printf("<line class=\"%s\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n",
                      std::fabs(tilt) < 1e-9 ? "horizon" : "grid", N(c.left).c_str(),
                      N(c.Y(tilt)).c_str(), N(c.Right()).c_str(), N(c.Y(tilt)).c_str());
        svg +=
            Printf("<text class=\"axis\" x=\"%s\" y=\"%s\" text-anchor=\"end\">%s°</text>\n",
                   N(axis - 22).c_str(), N(c.Y(tilt) + 4).c_str(), FormatNumber(tilt, 1).c_str());
    }
    const double middle = (c.tilt_low + c.tilt_high) / 2;
    svg += Printf("<text class=\"axis\" x=\"%s\" y=\"%s\" text-anchor=\"middle\">pan</text>\n",
                  N(c.left + c.Width() / 2).c_str(), N(c.Y(c.tilt_low) + 40).c_str());
    svg += Printf("<text class=\"axis\" x=\"%s\" y=\"%s\" text-anchor=\"middle\" "
                  "transform=\"rotate(-90 %s %s)\">tilt</text>\n",
                  N(axis - 62).c_str(), N(c.Y(middle)).c_str(), N(axis - 62).c_str(),
                  N(c.Y(middle)).c_str());
    return svg;
}

Point StartOf(const Canvas& c, const Tile& tile) {
    return {c.X(PanOf(tile.pan)), c.Y(TiltOf(tile.tilt))};
}

Point EndOf(const Canvas& c, const Tile& tile) {
    Point p = StartOf(c, tile);
    if (tile.kind == TileKind::kPanSweep) p.x += tile.sweep * c.scale;
    if (tile.kind == TileKind::kTiltSweep) p.y -= tile.sweep * c.scale;
    return p;
}

std::string Path(const Canvas& c, const PlanView& view) {
    std::string points;
    for (const Tile& tile : view.tiles) {
        const Point start = StartOf(c, tile), end = EndOf(c, tile);
        points += N(start.x) + "," + N(start.y) + " ";
        if (tile.kind == TileKind::kPanSweep || tile.kind == TileKind::kTiltSweep)
            points += N(end.x) + "," + N(end.y) + " ";
    }
    if (points.empty()) return {};
    points.pop_back();
    return "<polyline class=\"path\" marker-end=\"url(#arrow)\" points=\"" + points + "\"/>\n";
}

std::string Band(const Canvas& c, const Tile& tile, const Marks& marks) {
    const Point start = StartOf(c, tile), end = EndOf(c, tile);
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
        x = c.left;
        width = c.Width();
        y = std::min(c.Y(TiltOf(tile.tilt)), c.Y(TiltOf(tile.tilt) + tile.sweep)) - half;
        height = std::fabs(tile.sweep) * c.scale + 2 * half;
    }
    std::string what = tile.kind == TileKind::kTwister
                           ? Printf("twister: %u rows x %u columns", tile.rows, tile.columns)
                           : Printf("sweep of %s° over %llu images", N(tile.sweep).c_str(),
                                    static_cast<unsigned long long>(tile.positions));
    return Printf("<rect class=\"sweep\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" "
                  "rx=\"%s\"><title>%s</title></rect>\n"
                  "<line class=\"sweep-arrow\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" "
                  "marker-end=\"url(#arrow)\"/>\n",
                  N(x).c_str(), N(y).c_str(), N(width).c_str(), N(height).c_str(), N(half).c_str(),
                  XmlEscaped(what).c_str(), N(start.x).c_str(), N(start.y).c_str(),
                  N(end.x).c_str(), N(end.y).c_str());
}

std::string ShotTitle(const Tile& tile, std::size_t number) {
    std::string title = Printf("tile %zu: pan %s°, tilt %s°", number,
                               tile.pan.known ? N(tile.pan.degrees).c_str() : "-",
                               tile.tilt.known ? N(tile.tilt.degrees).c_str() : "-");
    const std::uint64_t count = ShotsOf(tile), first = tile.first_shot;
    if (count == 1) title += Printf(", shot %llu", static_cast<unsigned long long>(first));
    if (count > 1)
        title += Printf(", shots %llu-%llu", static_cast<unsigned long long>(first),
                        static_cast<unsigned long long>(first + (count - 1)));
    if (tile.kind == TileKind::kManual) title += ", manual release";
    return title;
}

std::string TimesOf(const Shot& shot) {
    std::string times;
    if (shot.exposure.known) times += ", exposure " + FormatNumber(shot.exposure.seconds) + " s";
    if (shot.hold.known) times += ", held " + FormatNumber(shot.hold.seconds, 3) + " s";
    return times;
}

// One small dot per exposure, in lines of eight under the tile's circle.
std::string ShotDots(const PlanView& view, const Tile& tile, Point at, const Marks& marks) {
    std::string svg;
    const double dot = std::max(1.2, marks.radius * 0.18), step = dot * 2.6;
    const std::size_t count = tile.exposures;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t in_line = std::min<std::size_t>(8, count - k / 8 * 8);
        const double x = at.x + (static_cast<double>(k % 8) - (in_line - 1) / 2.0) * step;
        const double y = at.y + marks.radius + dot + 2 + static_cast<double>(k / 8) * step;
        const Shot& shot = view.exposures[tile.first_exposure + k];
        svg += Printf("<circle class=\"shot\" cx=\"%s\" cy=\"%s\" r=\"%s\"><title>shot %llu%s"
                      "</title></circle>\n",
                      N(x).c_str(), N(y).c_str(), N(dot).c_str(),
                      static_cast<unsigned long long>(shot.number), TimesOf(shot).c_str());
    }
    return svg;
}

// A sweep's images where the host takes them, on its band (their class "sweep" takes the
// band's look but for what the style sets again).
std::string SweepImages(const Canvas& c, const PlanView& view, std::size_t t, const Marks& marks) {
    std::string svg;
    const double dot = std::max(2.0, marks.radius * 0.45);
    for (std::uint64_t k = 0, n = ShotsOf(view.tiles[t]); k < n; ++k) {
        const Shot shot = ShotOf(view, t, k);
        svg += Printf("<circle class=\"shot sweep\" cx=\"%s\" cy=\"%s\" r=\"%s\"><title>shot "
                      "%llu: pan %s°, tilt %s°, sweep image%s</title></circle>\n",
                      N(c.X(PanOf(shot.pan))).c_str(), N(c.Y(TiltOf(shot.tilt))).c_str(),
                      N(dot).c_str(), static_cast<unsigned long long>(shot.number),
                      shot.pan.known ? N(shot.pan.degrees).c_str() : "-",
                      shot.tilt.known ? N(shot.tilt.degrees).c_str() : "-", TimesOf(shot).c_str());
    }
    return svg;
}

// What a resumed run shot before it was interrupted: the tiles, and the places, whose first
// shot comes before the one it resumes at.
bool TakenBefore(std::uint64_t first_shot, std::uint64_t resumed_at) {
    return first_shot < resumed_at;
}

const char* TileClass(const Tile& tile, std::uint64_t resumed_at) {
    const bool taken = TakenBefore(tile.first_shot, resumed_at);
    if (tile.kind == TileKind::kManual) return taken ? "tile manual taken" : "tile manual";
    return taken ? "tile taken" : "tile";
}

void Tiles(SvgOut& out, const Canvas& c, const PlanView& view, const Marks& marks,
           std::uint64_t resumed_at) {
    std::size_t number = 0;
    std::uint32_t pass = view.tiles.empty() ? 0 : view.tiles.front().pass;
    for (std::size_t t = 0; t < view.tiles.size(); ++t) {
        const Tile& tile = view.tiles[t];
        // Later passes repeat the first at the same places; their numbers start again.
        if (tile.pass != pass) {
            pass = tile.pass;
            number = 0;
        }
        ++number;
        std::string svg;
        if (IsSweep(tile)) svg += Band(c, tile, marks);
        const Point at = StartOf(c, tile);
        svg += Printf("<g class=\"%s\"><title>%s</title>\n", TileClass(tile, resumed_at),
                      XmlEscaped(ShotTitle(tile, number)).c_str());
        // A sweep's first image is often where it starts: the tile's number stays on top.
        if (IsSweep(tile)) svg += SweepImages(c, view, t, marks);
        svg += Printf("<circle cx=\"%s\" cy=\"%s\" r=\"%s\"/>\n", N(at.x).c_str(), N(at.y).c_str(),
                      N(marks.radius).c_str());
        if (marks.font > 0)
            svg += Printf("<text x=\"%s\" y=\"%s\" font-size=\"%s\" text-anchor=\"middle\">%zu"
                          "</text>\n",
                          N(at.x).c_str(), N(at.y + marks.font * 0.36).c_str(),
                          N(marks.font).c_str(), number);
        if (!IsSweep(tile)) svg += ShotDots(view, tile, at, marks);
        svg += "</g>\n";
        out += svg;
    }
}

// The places the frames stand, each once (a tile's exposures and a later pass share one), in
// shooting order.
struct Place {
    double pan, tilt;
    std::uint64_t first_shot;
};

std::vector<Place> PlacesOf(const PlanView& view) {
    std::vector<Place> places;
    std::set<std::pair<long long, long long>> seen;
    ForEachShot(view, [&](const Shot& shot) {
        const double pan = PanOf(shot.pan), tilt = TiltOf(shot.tilt);
        const auto key =
            std::make_pair(std::llround(std::fmod(pan + 360.0, 360.0) * 1e6) % 360000000,
                           std::llround(tilt * 1e6));
        if (seen.insert(key).second) places.push_back({pan, tilt, shot.number});
    });
    return places;
}

// A polygon's pieces within the frame as a path: one across the frame's seam is drawn in
// pieces at both sides, never across the picture.
std::string PiecesOf(const Canvas& c, const Polygon& polygon) {
    std::string d;
    for (const Polygon& piece : PiecesWithin(polygon, c.Bounds())) {
        for (std::size_t i = 0; i < piece.size(); ++i)
            AddPoint(d, i == 0 ? 'M' : 'L', {c.RawX(piece[i].pan), c.Y(piece[i].tilt)});
        d += "Z ";
    }
    if (!d.empty()) d.pop_back();
    return d;
}

void Footprints(SvgOut& out, const Canvas& c, const std::vector<Place>& places, const Lens& lens) {
    ThinnedOutlines outlines(lens, c.scale);
    for (const Place& place : places) {
        const Outline outline = outlines.At(place.pan, place.tilt);
        std::string d = PiecesOf(c, AreaOf(outline, c.pan_low));
        // Over both poles the frame sees all but what its outline holds.
        if (outline.zenith && outline.nadir)
            d += Printf(" M%s,%s h%s v%s h-%s Z", N(c.left).c_str(), N(c.Y(c.tilt_high)).c_str(),
                        N(c.Width()).c_str(), N(c.Height()).c_str(), N(c.Width()).c_str());
        // The path is most of the picture: added as it is, not through printf.
        out += "<path class=\"footprint\" d=\"";
        out += d;
        out += Printf("\"><title>frame of shot %llu: pan %s°, tilt %s°</title></path>\n",
                      static_cast<unsigned long long>(place.first_shot), N(place.pan).c_str(),
                      N(place.tilt).c_str());
    }
}

// A hole is drawn at least twice this many pixels across, so that a thin one shows.
constexpr double kLeastGapHalf = 3;

void Gaps(SvgOut& out, const Canvas& c, const Coverage& coverage) {
    for (const Gap& gap : coverage.gaps)
        out += Printf("<path class=\"gap\" d=\"%s\"><title>gap %s</title></path>\n",
                      PiecesOf(c, Widened(BoxOf(gap), kLeastGapHalf / c.scale)).c_str(),
                      XmlEscaped(GapText(coverage, gap)).c_str());
}

// A view straight at a pole, where the equirectangular frame stretches every frame across its
// width: pan round the centre, clockwise from 0 at the top, tilt out to the cap's reach from the
// pole. The reach takes in a few frames from the pole and at most kCapReach, so that a long
// lens's frames, which the frame shows well away from the pole, are not drawn twice.
constexpr double kCapRadius = 150, kCapReach = 45, kCapFrames = 3;

struct Cap {
    double pole; // 90 or -90
    double cx, cy;
    const char* id;
    double radius = kCapRadius, reach = kCapReach;

    bool Holds(double tilt) const { return std::fabs(pole - tilt) <= reach; }
    Point At(double pan, double tilt) const {
        const double r = std::fabs(pole - tilt) / reach * radius;
        const double a = pan * 3.141592653589793 / 180.0;
        return {cx + r * std::sin(a), cy - r * std::cos(a)};
    }
    double Edge() const { return pole > 0 ? 90 - reach : -90 + reach; }
};

// On whole multiples of 5 degrees.
double CapReachFor(const Lens& lens) {
    const double frames = kCapFrames * lens.DiagonalAngle();
    return std::isfinite(frames) ? std::clamp(std::ceil(frames / 5 - 1e-9) * 5, 5.0, kCapReach)
                                 : kCapReach;
}

double CapRadiusFor(const Canvas& c) {
    return kCapRadius * c.growth;
}

double CapRoomFor(const Canvas& c) {
    return 2 * CapRadiusFor(c) + 70;
}

std::vector<Point> CapLine(const Cap& cap, const Polygon& polygon) {
    std::vector<Point> line;
    line.reserve(polygon.size());
    for (const PanTilt& at : polygon) line.push_back(cap.At(at.pan, at.tilt));
    return line;
}

std::string CapPathOf(const std::vector<Point>& line) {
    std::string d;
    for (std::size_t i = 0; i < line.size(); ++i) AddPoint(d, i == 0 ? 'M' : 'L', line[i]);
    return d + "Z";
}

std::string CapPath(const Cap& cap, const Polygon& polygon) {
    const std::vector<Point> line = CapLine(cap, polygon);
    return CapPathOf(Kept(line, NeededPoints(line, true, kOutlineTolerance)));
}

// The frames' outlines in a view of a pole, thinned as ThinnedOutlines thins them: the frames of
// a row are one outline turned about the pole by their pans, which keeps every distance.
class CapOutlines {
  public:
    CapOutlines(const Cap& cap, const Lens& lens) : cap_(cap), outlines_(lens) {}

    // The outline at `place`, as finely as the view shows it, and whether it comes near the
    // view at all; its path, thinned, in `path`.
    bool Near(const Place& place, std::string* path) {
        const auto pixel = [this](const PanTilt& at) { return cap_.At(at.pan, at.tilt); };
        // Each point is placed on its own, so only the kept ones are.
        if (known_ && place.tilt == tilt_) {
            if (near_) {
                const Outline& kept = outlines_.At(place.pan, place.tilt, steps_, &kept_);
                *path = CapPathOf(CapLine(cap_, kept.points));
            }
            return near_;
        }
        const Outline outline = SampledOutline(outlines_, place.pan, place.tilt, pixel);
        known_ = true;
        tilt_ = place.tilt;
        steps_ = static_cast<int>(outline.points.size() / 4);
        near_ = false;
        for (const PanTilt& at : outline.points) near_ = near_ || cap_.Holds(at.tilt);
        if (near_) {
            const std::vector<Point> line = CapLine(cap_, outline.points);
            const std::vector<bool> keep = NeededPoints(line, true, kOutlineTolerance);
            kept_ = KeptIndices(keep);
            *path = CapPathOf(Kept(line, keep));
        }
        return near_;
    }

  private:
    const Cap& cap_;
    RowOutlines outlines_;
    bool known_ = false, near_ = false;
    double tilt_ = 0;
    int steps_ = 0;
    std::vector<std::size_t> kept_; // of the row's outline
};

// Whether some point of the frame at `place` may lie within the cap's reach.
bool MayReach(const Cap& cap, const Place& place, const Lens& lens) {
    return !(std::fabs(cap.pole - place.tilt) - lens.DiagonalAngle() / 2 > cap.reach + 1e-6);
}

void CapView(SvgOut& out, const Cap& cap, const std::vector<Place>& places, const Lens& lens,
             const ViewExtras& extras) {
    const Coverage* coverage = extras.coverage;
    out += Printf(
        "<clipPath id=\"%s\"><circle cx=\"%s\" cy=\"%s\" r=\"%s\"/></clipPath>\n"
        "<text class=\"axis\" x=\"%s\" y=\"%s\" text-anchor=\"middle\">%s: tilt %s to %s°, pan "
        "clockwise from 0° at the top</text>\n"
        "<circle class=\"frame\" cx=\"%s\" cy=\"%s\" r=\"%s\"/>\n<g clip-path=\"url(#%s)\">\n",
        cap.id, N(cap.cx).c_str(), N(cap.cy).c_str(), N(cap.radius).c_str(), N(cap.cx).c_str(),
        N(cap.cy - cap.radius - 12).c_str(), cap.pole > 0 ? "zenith" : "nadir", N(cap.pole).c_str(),
        N(cap.Edge()).c_str(), N(cap.cx).c_str(), N(cap.cy).c_str(), N(cap.radius).c_str(), cap.id);
    for (int ring = 1; ring <= 3; ++ring)
        out += Printf("<circle class=\"grid\" fill=\"none\" cx=\"%s\" cy=\"%s\" r=\"%s\"/>\n",
                      N(cap.cx).c_str(), N(cap.cy).c_str(), N(cap.radius * ring / 3).c_str());
    for (int pan = 0; pan < 360; pan += 30) {
        const Point end = cap.At(pan, cap.Edge());
        out += Printf("<line class=\"grid\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\"/>\n",
                      N(cap.cx).c_str(), N(cap.cy).c_str(), N(end.x).c_str(), N(end.y).c_str());
    }
    CapOutlines outlines(cap, lens);
    std::string path;
    for (const Place& place : places) {
        if (!MayReach(cap, place, lens)) continue;
        if (outlines.Near(place, &path)) {
            out += "<path class=\"cap-footprint\" d=\"";
            out += path;
            out += "\"/>\n";
        }
    }
    if (coverage != nullptr)
        for (const Gap& gap : coverage->gaps) {
            if (!cap.Holds(gap.tilt_low) && !cap.Holds(gap.tilt_high)) continue;
            Polygon box; // along the box's edges, which bend round the pole
            for (int i = 0; i <= 16; ++i)
                box.push_back({gap.pan_low + (gap.pan_high - gap.pan_low) * i / 16, gap.tilt_low});
            for (int i = 16; i >= 0; --i)
                box.push_back({gap.pan_low + (gap.pan_high - gap.pan_low) * i / 16, gap.tilt_high});
            out += Printf("<path class=\"gap\" d=\"%s\"/>\n", CapPath(cap, box).c_str());
        }
    out += "</g>\n";
    for (const Place& place : places) {
        if (!cap.Holds(place.tilt)) continue;
        const Point at = cap.At(place.pan, place.tilt);
        out += Printf(
            "<circle class=\"%s\" cx=\"%s\" cy=\"%s\" r=\"3.5\"><title>frame of "
            "shot %llu: pan %s°, tilt %s°</title></circle>\n",
            TakenBefore(place.first_shot, extras.resumed_at) ? "cap-tile taken" : "cap-tile",
            N(at.x).c_str(), N(at.y).c_str(), static_cast<unsigned long long>(place.first_shot),
            N(place.pan).c_str(), N(place.tilt).c_str());
    }
}

double GridFor(double extent) {
    for (double grid : {30.0, 15.0, 10.0, 5.0, 2.0})
        if (extent >= grid * 6) return grid;
    return 1;
}

// The field the frames cover, as the project crops it, on grid lines.
Canvas FramedCanvas(const PlanView& view, const Lens& lens) {
    const CoveredField field = FieldOf(view, lens);
    Canvas c;
    if (field.width <= 0) return c;
    const bool full = field.width >= 360 - 1e-9;
    const double pan_extent = full ? 360 : field.width;
    c.grid = GridFor(std::max(pan_extent, field.tilt_high - field.tilt_low));
    // The edges fall on whole degrees, finer than the grid, so the field fills the picture.
    const double snap = c.grid >= 10 ? 5 : (c.grid >= 2 ? 1 : 0.5);
    if (!full) {
        c.pan_low = std::floor(field.left / snap + 1e-9) * snap;
        c.pan_high = std::ceil((field.left + field.width) / snap - 1e-9) * snap;
        c.wraps = true;
    }
    c.tilt_low = std::max(-90.0, std::floor(field.tilt_low / snap + 1e-9) * snap);
    c.tilt_high = std::min(90.0, std::ceil(field.tilt_high / snap - 1e-9) * snap);
    if (c.tilt_high - c.tilt_low < snap) c.tilt_high = c.tilt_low + snap;
    c.scale =
        std::min(kMostWidth / (c.pan_high - c.pan_low), kMostHeight / (c.tilt_high - c.tilt_low));
    return c;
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
    ".footprint, .cap-footprint { fill: #5b9bd5; fill-opacity: 0.12; stroke: #2e6da4; "
    "stroke-width: 0.8; stroke-opacity: 0.7; fill-rule: evenodd; }\n"
    ".gap { fill: #9b59b6; fill-opacity: 0.55; stroke: #6c3483; stroke-width: 1.5; }\n"
    ".cap-tile { fill: #1d4e80; }\n"
    ".path { fill: none; stroke: #d9822b; stroke-width: 1.6; stroke-opacity: 0.8; }\n"
    ".sweep { fill: #5b9bd5; fill-opacity: 0.28; stroke: #2e6da4; stroke-width: 1; }\n"
    ".sweep-arrow { stroke: #2e6da4; stroke-width: 2; }\n"
    ".tile circle { fill: #ffffff; stroke: #2e6da4; stroke-width: 2; }\n"
    ".tile.manual circle { stroke-dasharray: 3 2; }\n"
    ".tile text { font-weight: bold; fill: #1d4e80; }\n"
    ".tile circle.shot { fill: #c0392b; stroke: none; }\n"
    ".tile circle.shot.sweep { fill-opacity: 1; stroke: #ffffff; stroke-width: 0.75; }\n"
    "</style>\n";

// The tiles a resumed run shot before it was interrupted.
const char* kTakenStyle = "<style>\n"
                          ".tile.taken circle { fill: #eceff3; stroke: #9aa5b4; }\n"
                          ".tile.taken text { fill: #7b8696; }\n"
                          ".tile.taken circle.shot { fill: #9aa5b4; }\n"
                          ".cap-tile.taken { fill: #9aa5b4; }\n"
                          "</style>\n";

// Room for a footprint's outline, beyond the lines of its shots.
constexpr std::uint64_t kFootprintBytes = 6000;

// Where the tiles are too crowded for their numbers, the rows are numbered beside the frame
// with the numbers of their leftmost and rightmost tiles, and the columns of the row with the
// most of them above it.
struct RowLabel {
    double tilt = 0;
    std::size_t left = 0, right = 0; // tile numbers; 0 before the row's first tile
    double left_x = 0, right_x = 0;
};

struct Labels {
    std::vector<RowLabel> rows;  // in the summary's order
    std::vector<double> columns; // x of the widest row's tiles, left to right
    double font = 0;
    std::size_t every_row = 1, every_column = 1;
    double tile_width = 0, row_width = 0; // of the longest number, in pixels
    double gap = 4;                       // between the frame's edge and a tile's number
};

constexpr double kMostLabelFont = 11, kLeastLabelFont = 7;
constexpr double kColumnLabels = 22; // room above the frame

double WidthOf(std::size_t number, double font) {
    return static_cast<double>(std::to_string(number).size()) * font * kDigitWidth;
}

std::size_t EveryFor(double room, double spacing) {
    return spacing <= 0 ? 1 : static_cast<std::size_t>(std::max(1.0, std::ceil(room / spacing)));
}

// The tiles of the first pass by row; with the canvas's scale, not yet its place.
Labels LabelsOf(const Canvas& c, const PlanView& view, const Marks& marks) {
    Labels labels;
    labels.gap = marks.radius + 3; // clear of a tile's circle on the edge
    const std::vector<PlanRow> rows = RowsOf(view);
    if (rows.empty()) return labels;
    std::size_t widest = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        labels.rows.push_back({TiltOf(rows[r].tilt)});
        if (rows[r].columns > rows[widest].columns) widest = r;
    }
    std::size_t number = 0;
    const std::uint32_t first_pass = view.tiles.front().pass;
    for (std::size_t t = 0; t < view.tiles.size() && view.tiles[t].pass == first_pass; ++t) {
        ++number;
        const Tile& tile = view.tiles[t];
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const PlanRow& r) {
            return r.tilt.known == tile.tilt.known &&
                   std::fabs(TiltOf(r.tilt) - TiltOf(tile.tilt)) < 1e-9;
        });
        if (row == rows.end()) continue;
        RowLabel& label = labels.rows[static_cast<std::size_t>(row - rows.begin())];
        const double x = c.X(PanOf(tile.pan)) - c.left;
        if (label.left == 0 || x < label.left_x) {
            label.left = number;
            label.left_x = x;
        }
        if (label.right == 0 || x > label.right_x) {
            label.right = number;
            label.right_x = x;
        }
    }
    for (const Angle& pan : rows[widest].pans) labels.columns.push_back(c.X(PanOf(pan)) - c.left);
    std::sort(labels.columns.begin(), labels.columns.end());
    std::vector<double> ys;
    for (const RowLabel& row : labels.rows) ys.push_back(c.Y(row.tilt));
    std::sort(ys.begin(), ys.end());
    double row_spacing = kMostLabelFont / 0.8;
    for (std::size_t i = 1; i < ys.size(); ++i)
        if (ys[i] - ys[i - 1] > 1e-6) row_spacing = std::min(row_spacing, ys[i] - ys[i - 1]);
    labels.font = std::clamp(row_spacing * 0.8, kLeastLabelFont, kMostLabelFont);
    labels.every_row = EveryFor(labels.font, row_spacing);
    labels.tile_width = WidthOf(number, labels.font);
    labels.row_width = WidthOf(rows.size(), labels.font);
    double column_spacing = 0;
    for (std::size_t i = 1; i < labels.columns.size(); ++i) {
        const double d = labels.columns[i] - labels.columns[i - 1];
        if (d > 1e-6 && (column_spacing == 0 || d < column_spacing)) column_spacing = d;
    }
    labels.every_column = EveryFor(WidthOf(labels.columns.size(), labels.font) + 4, column_spacing);
    return labels;
}

// Makes room for the labels beside and above the frame.
void PlaceLabels(Canvas& c, const Labels& labels) {
    c.room_left = labels.tile_width + labels.gap + 4;
    c.room_right = labels.tile_width + labels.gap + labels.row_width + 12;
    c.left += c.room_left;
    c.top += kColumnLabels;
}

void DrawLabels(SvgOut& out, const Canvas& c, const Labels& labels) {
    const double f = labels.font, head = c.top - 10;
    const double first_column = WidthOf(labels.columns.size(), f) / 2;
    const double row_x = c.Right() + labels.gap + labels.tile_width + 8;
    out += Printf("<g class=\"labels\" font-size=\"%s\">\n", N(f).c_str());
    out += Printf("<text x=\"%s\" y=\"%s\" text-anchor=\"end\">column</text>\n"
                  "<text x=\"%s\" y=\"%s\">tile</text>\n<text x=\"%s\" y=\"%s\">row</text>\n",
                  N(c.left - first_column - 4).c_str(), N(head).c_str(),
                  N(c.Right() + labels.gap).c_str(), N(head).c_str(), N(row_x).c_str(),
                  N(head).c_str());
    for (std::size_t k = 0; k < labels.columns.size(); k += labels.every_column)
        out += Printf("<text x=\"%s\" y=\"%s\" text-anchor=\"middle\">%zu</text>\n",
                      N(c.left + labels.columns[k]).c_str(), N(head).c_str(), k + 1);
    for (std::size_t r = 0; r < labels.rows.size(); ++r) {
        const RowLabel& row = labels.rows[r];
        if (row.left == 0 || (r % labels.every_row != 0 && r + 1 != labels.rows.size())) continue;
        const double y = c.Y(row.tilt) + f * 0.36;
        std::string line = Printf("<text x=\"%s\" y=\"%s\" text-anchor=\"end\">%zu</text>",
                                  N(c.left - labels.gap).c_str(), N(y).c_str(), row.left);
        if (row.right != row.left)
            line += Printf("<text x=\"%s\" y=\"%s\">%zu</text>", N(c.Right() + labels.gap).c_str(),
                           N(y).c_str(), row.right);
        out += line + Printf("<text x=\"%s\" y=\"%s\">%zu</text>\n", N(row_x).c_str(), N(y).c_str(),
                             r + 1);
    }
    out += "</g>\n";
}

bool HasManualTile(const PlanView& view) {
    return std::any_of(view.tiles.begin(), view.tiles.end(),
                       [](const Tile& tile) { return tile.kind == TileKind::kManual; });
}

// What the picture draws, for its legend: each mark named once it is drawn.
struct Drawn {
    bool gaps = false, horizon = false, caps = false;
};

std::string Legend(const PlanView& view, const ViewExtras& extras, bool row_labels,
                   const Drawn& drawn) {
    std::string legend;
    if (extras.lens != nullptr)
        legend =
            Printf("Shaded: each frame's footprint (%s mm %s, %s x %s°); ",
                   N(extras.lens->focal_mm()).c_str(), ProjectionName(extras.lens->projection()),
                   FormatNumber(extras.lens->HorizontalAngle(), 1).c_str(),
                   FormatNumber(extras.lens->VerticalAngle(), 1).c_str());
    if (drawn.gaps) legend += "purple: gaps; ";
    legend += row_labels ? "circles: tiles in shooting order, the first and last of each row "
                           "numbered beside it"
                         : "circles: tiles numbered in shooting order";
    if (HasManualTile(view)) legend += " (dashed: a manual release)";
    if (extras.resumed_at > 0) legend += "; grey: tiles shot before the resume";
    if (view.shots > 0) legend += "; red dots: shots";
    if (view.sweeps > 0) legend += "; blue bands: sweeps";
    legend += "; orange line: path";
    if (drawn.horizon) legend += "; dashed grey line: the horizon";
    if (drawn.caps) legend += "; dark dots in the pole views: tiles";
    legend += ".";
    legend[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(legend[0])));
    return legend;
}

// What a resumed run has left: its tiles and shots from the first left, and its times.
std::string LeftText(const PlanView& view, const PlanView& run, const ViewExtras& extras) {
    return Printf("; left from shot %llu: tiles %llu to %llu, %llu shots, least run time %s",
                  static_cast<unsigned long long>(extras.resumed_at),
                  static_cast<unsigned long long>(FirstTileLeft(view, run)),
                  static_cast<unsigned long long>(PositionsOf(view)),
                  static_cast<unsigned long long>(run.shots),
                  LeastRunTimeText(run, extras, false).c_str());
}

std::string Subtitle(const PlanView& view, const PlanView& run, const ViewExtras& extras,
                     bool row_labels, const Drawn& drawn) {
    const std::string sweeps =
        view.sweeps == 0 ? ""
                         : Printf(", %llu %s", static_cast<unsigned long long>(view.sweeps),
                                  view.sweeps == 1 ? "sweep" : "sweeps");
    const std::string run_time = extras.run_time.known
                                     ? ", run time " +
                                           FormatDuration(static_cast<std::uint64_t>(
                                               std::llround(extras.run_time.seconds * 1000))) +
                                           " with the moves"
                                     : "";
    const std::string times = extras.resumed_at > 0
                                  ? LeftText(view, run, extras)
                                  : ", least run time " + LeastRunTimeText(view, extras, false);
    return Printf("%llu tiles, %llu shots%s, %u %s%s%s. %s",
                  static_cast<unsigned long long>(PositionsOf(view)),
                  static_cast<unsigned long long>(view.shots), sweeps.c_str(), view.passes,
                  view.passes == 1 ? "pass" : "passes", times.c_str(), run_time.c_str(),
                  Legend(view, extras, row_labels, drawn).c_str());
}

// How wide the style's sans-serif draws a text: the advance of each printable ASCII character
// (from the space on) in DejaVu Sans, the face rsvg-convert and Chromium take on Linux and the
// widest of the common ones (Arial, Helvetica and Liberation Sans are narrower), in 2048ths of
// the font size, regular and bold; any other character counts as a whole font size, more than
// the degree sign takes.
constexpr int kFontUnits = 2048;
constexpr int kRegularAdvances[95] = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087,
    2048, 1401, 1405, 1430, 1577, 1294, 1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612,
    1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403, 1251, 1403, 799,  690,  799,  1716, 1024,
    1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186, 569,  1995, 1298, 1253,
    1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716,
};
constexpr int kBoldAdvances[95] = {
    713,  934,  1067, 1716, 1425, 2052, 1786, 627,  936,  936,  1071, 1716, 778,  850,  778,  748,
    1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 1425, 819,  819,  1716, 1716, 1716, 1188,
    2048, 1585, 1561, 1503, 1700, 1399, 1399, 1681, 1714, 762,  762,  1587, 1305, 2038, 1714, 1741,
    1501, 1741, 1577, 1475, 1397, 1663, 1585, 2259, 1579, 1483, 1485, 936,  748,  936,  1716, 1024,
    1024, 1382, 1466, 1214, 1466, 1389, 891,  1466, 1458, 702,  702,  1362, 702,  2134, 1458, 1407,
    1466, 1466, 1010, 1219, 979,  1458, 1335, 1892, 1321, 1335, 1192, 1458, 748,  1458, 1716,
};
constexpr double kTitleFont = 18, kTitleLine = 23, kSubtitleFont = 13, kSubtitleLine = 17;
constexpr double kTitleY = 28, kSubtitleY = 50, kTextRoom = 4; // left at the picture's right

// A font as the picture writes its text: the face's advances, and its size in pixels.
struct Face {
    const int (&advances)[95];
    double size;

    // The width of UTF-8 text in pixels, as the face draws it.
    double Width(const std::string& text) const {
        int units = 0;
        for (const char ch : text) {
            const auto byte = static_cast<unsigned char>(ch);
            if ((byte & 0xC0) == 0x80) continue; // continues a character
            units += byte >= 32 && byte < 127 ? advances[byte - 32] : kFontUnits;
        }
        return size * units / kFontUnits;
    }
};

// The first `count` characters of UTF-8 text, in bytes.
std::size_t BytesOf(const std::string& text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (seen++ == count) break;
    }
    return at;
}

// Splits `text` after each of `breaks` (the break kept with the piece before it).
std::vector<std::string> PiecesAfter(const std::string& text, const std::string& breaks) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t at = text.find(breaks); at != std::string::npos;
         at = text.find(breaks, from)) {
        pieces.push_back(text.substr(from, at + breaks.size() - from));
        from = at + breaks.size();
    }
    if (from < text.size()) pieces.push_back(text.substr(from));
    return pieces;
}

// Adds `piece` to the lines, each at most `width` pixels wide: on the last line where it
// fits, else on a line of its own, broken after its spaces (`level` 0), its words (1), or
// between its characters.
void AddPiece(std::vector<std::string>& lines, const std::string& piece, const Face& face,
              double width, int level) {
    const auto trimmed = [](std::string line) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    };
    if (!lines.empty() && face.Width(trimmed(lines.back() + piece)) <= width) {
        lines.back() += piece;
        return;
    }
    if (!lines.empty()) lines.back() = trimmed(lines.back());
    if (face.Width(trimmed(piece)) <= width) {
        lines.push_back(piece);
        return;
    }
    if (level == 2) {
        std::string rest = piece;
        while (BytesOf(rest, 1) < rest.size() && face.Width(rest) > width) {
            std::size_t count = 1; // at least a character a line
            while (BytesOf(rest, count) < rest.size() &&
                   face.Width(rest.substr(0, BytesOf(rest, count + 1))) <= width)
                ++count;
            lines.push_back(rest.substr(0, BytesOf(rest, count)));
            rest.erase(0, BytesOf(rest, count));
        }
        lines.push_back(rest);
        return;
    }
    lines.emplace_back();
    for (const std::string& part : PiecesAfter(piece, " "))
        AddPiece(lines, part, face, width, level + 1);
}

// The text in lines at most `width` pixels wide, broken after "; " and ". " where it can.
std::vector<std::string> WrappedLines(const std::string& text, const Face& face, double width) {
    std::vector<std::string> lines;
    for (const std::string& sentence : PiecesAfter(text, ". "))
        for (const std::string& item : PiecesAfter(sentence, "; "))
            AddPiece(lines, item, face, width, 0);
    for (std::string& line : lines)
        while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.erase(std::remove(lines.begin(), lines.end(), std::string()), lines.end());
    if (lines.empty()) lines.emplace_back();
    return lines;
}

// A text of several lines, each starting at x, `line` pixels apart; one line as a plain text.
std::string TextLines(const char* css_class, double x, double y, double line,
                      const std::vector<std::string>& lines) {
    std::string svg =
        Printf("<text class=\"%s\" x=\"%s\" y=\"%s\">", css_class, N(x).c_str(), N(y).c_str());
    if (lines.size() == 1) return svg + XmlEscaped(lines[0]) + "</text>\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
        svg += Printf("<tspan x=\"%s\" dy=\"%s\">", N(x).c_str(), N(i == 0 ? 0 : line).c_str()) +
               XmlEscaped(lines[i]) + "</tspan>";
    return svg + "</text>\n";
}

} // namespace

void RenderSvg(const PlanView& view, const std::string& title, const ViewExtras& extras,
               const PlanView& run, const SvgSink& sink) {
    CheckRoomFor(view.shots, kSvgLineBytes, "picture");
    if (extras.lens != nullptr) CheckRoomFor(PositionsOf(view), kFootprintBytes, "picture");
    Canvas c = extras.lens != nullptr ? FramedCanvas(view, *extras.lens) : Canvas{};
    const std::uint64_t tiles = PositionsOf(view) / std::max<std::uint32_t>(1, view.passes);
    const int digits = DigitsOfNumbers(view);
    GrowFor(c, tiles, digits);
    const Marks marks = MarksFor(c, tiles, digits);
    const bool row_labels = marks.font == 0 && !view.tiles.empty();
    const Labels labels = row_labels ? LabelsOf(c, view, marks) : Labels{};
    if (row_labels) PlaceLabels(c, labels);
    const bool zenith = extras.lens != nullptr && c.tilt_high >= 90 - 1e-9;
    const bool nadir = extras.lens != nullptr && c.tilt_low <= -90 + 1e-9;
    const double caps = zenith || nadir ? CapRoomFor(c) : 0;
    const double width =
        std::max(c.Right() + kRight + c.room_right, extras.lens != nullptr ? kLeastPicture : 0.0);
    Drawn drawn;
    drawn.gaps = extras.coverage != nullptr && !extras.coverage->gaps.empty();
    drawn.horizon = c.tilt_low <= kSlack && c.tilt_high >= -kSlack;
    drawn.caps = caps > 0;
    // The title and the legend wrap within the picture, and the frame moves down below them.
    const double text_width = width - kLeft - kTextRoom;
    const std::vector<std::string> title_lines =
        WrappedLines(title, {kBoldAdvances, kTitleFont}, text_width);
    const std::vector<std::string> subtitle_lines =
        WrappedLines(Subtitle(view, run, extras, row_labels, drawn),
                     {kRegularAdvances, kSubtitleFont}, text_width);
    const double title_drop = static_cast<double>(title_lines.size() - 1) * kTitleLine;
    c.top += title_drop + static_cast<double>(subtitle_lines.size() - 1) * kSubtitleLine;
    const double height = c.Bottom() + kBottom + caps;
    SvgOut out(sink);
    out += Printf("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%s\" height=\"%s\" "
                  "viewBox=\"0 0 %s %s\">\n",
                  N(width).c_str(), N(height).c_str(), N(width).c_str(), N(height).c_str());
    out += kStyle;
    if (extras.resumed_at > 0) out += kTakenStyle;
    out += "<defs><marker id=\"arrow\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" "
           "markerWidth=\"7\" markerHeight=\"7\" orient=\"auto-start-reverse\">"
           "<path d=\"M 0 0 L 10 5 L 0 10 z\" fill=\"#d9822b\"/></marker></defs>\n";
    out += Printf("<rect width=\"%s\" height=\"%s\" fill=\"#ffffff\"/>\n", N(width).c_str(),
                  N(height).c_str());
    out += TextLines("title", kLeft, kTitleY, kTitleLine, title_lines);
    out += TextLines("subtitle", kLeft, kSubtitleY + title_drop, kSubtitleLine, subtitle_lines);
    out += Frame(c);
    const std::vector<Place> places =
        extras.lens != nullptr ? PlacesOf(view) : std::vector<Place>{};
    if (extras.lens != nullptr) Footprints(out, c, places, *extras.lens);
    if (extras.coverage != nullptr) Gaps(out, c, *extras.coverage);
    out += Path(c, view);
    Tiles(out, c, view, marks, extras.resumed_at);
    if (row_labels) DrawLabels(out, c, labels);
    if (caps > 0) {
        const double radius = CapRadiusFor(c), reach = CapReachFor(*extras.lens);
        const double cy = c.Bottom() + kBottom + 28 + radius;
        double cx = kLeft + radius;
        if (zenith) {
            CapView(out, {90, cx, cy, "zenith-cap", radius, reach}, places, *extras.lens, extras);
            cx += 2 * radius + 80;
        }
        if (nadir)
            CapView(out, {-90, cx, cy, "nadir-cap", radius, reach}, places, *extras.lens, extras);
    }
    out += "</svg>\n";
    out.Flush();
}

std::string RenderSvg(const PlanView& view, const std::string& title, const ViewExtras& extras,
                      const PlanView& run) {
    std::string svg;
    RenderSvg(view, title, extras, run, [&svg](const std::string& piece) { svg += piece; });
    return svg;
}

std::string RenderSvg(const PlanView& view, const std::string& title, const ViewExtras& extras) {
    return RenderSvg(view, title, extras, view);
}

} // namespace tarvix_planner
