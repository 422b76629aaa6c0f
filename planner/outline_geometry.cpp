/*
 * Prepares the outlines of frames, as points in pan and tilt, for drawing. An outline is sampled
 * as finely as the drawing scale asks, then thinned to the points its shape needs; ThinnedOutlines
 * remembers which points those were, so that further frames at the same tilt skip both steps.
 * Other functions turn a ring round a pole into an area of the plane and cut polygons to a box,
 * copying them by whole turns of pan. A polygon's last point joins its first without being
 * repeated.
 */
#include "planner/outline_geometry.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarvix_planner {

namespace {

// Outlines are sampled coarsely first, then as finely as keeps their points this many pixels
// apart where they are drawn, so that the lines between them stray from the edges by a fraction
// of a pixel; at most kMostOutlineSteps an edge.
constexpr double kLongestStep = 4;
constexpr int kFirstOutlineSteps = 8, kMostOutlineSteps = 384;

double SquaredDistance(Point a, Point b) {
    return (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
}

// The clamp holds the nearest point on the segment. For p (5, 3) and the segment (0, 0) to (4, 0),
// t is 20 / 16, held at 1, so the result is 1 + 9 = 10. A segment of no length is measured from a.
double SquaredDistanceToSegment(Point p, Point a, Point b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length = dx * dx + dy * dy;
    const double t =
        length > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length, 0.0, 1.0) : 0.0;
    return SquaredDistance(p, {a.x + t * dx, a.y + t * dy});
}

// Whether a squared distance is farther than `than` by more than rounding: the frames are
// symmetric, so two points often lie equally far, and which one the last bits of the
// trigonometry favour must not decide what is drawn (nor differ between C libraries).
bool ClearlyFarther(double distance, double than) {
    // The margin is absolute for small distances and relative above 1: 1e-9 at 0.25, 1e-7 at 100.
    return distance > than + 1e-9 * std::max(1.0, than);
}

// Marks in `keep` the points between first and last that lie farther than `tolerance` from
// the line through the points kept (without recursion).
void KeepFarPoints(const std::vector<Point>& line, std::size_t first, std::size_t last,
                   double tolerance, std::vector<bool>& keep) {
    // Spans still to be split, by the Douglas-Peucker method; their order does not affect which
    // points are kept.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{first, last}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        std::size_t farthest = a;
        // Starting at the squared tolerance means a point must exceed it to be chosen at all;
        // among points equally far, the lowest index wins.
        double most = tolerance * tolerance;
        for (std::size_t i = a + 1; i < b; ++i) {
            // For a closed line b may equal the point count, and the remainder leads it back to
            // the first point.
            const double d = SquaredDistanceToSegment(line[i], line[a], line[b % line.size()]);
            if (ClearlyFarther(d, most)) {
                most = d;
                farthest = i;
            }
        }
        if (farthest == a) continue;
        keep[farthest] = true;
        // The chosen point lies strictly between a and b, so both parts are shorter and the loop
        // ends.
        spans.push_back({a, farthest});
        spans.push_back({farthest, b});
    }
}

// Compares squares and takes one root at the end. Fewer than two points give 0, which
// SampledOutline accepts as fine enough.
double LongestStep(const Outline& outline, const PixelOf& pixel) {
    double longest = 0;
    for (std::size_t i = 0; i + 1 < outline.points.size(); ++i)
        longest = std::max(longest,
                           SquaredDistance(pixel(outline.points[i]), pixel(outline.points[i + 1])));
    return std::sqrt(longest);
}

// Sutherland-Hodgman against one side of the box: keeps what `inside` keeps.
template <class Inside, class Cross>
Polygon ClipSide(const Polygon& in, Inside inside, Cross cross) {
    Polygon out;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const PanTilt& a = in[i];
        const PanTilt& b = in[(i + 1) % in.size()];
        if (inside(a)) out.push_back(a);
        // The two ends lie on different sides here, so their coordinates across the side differ
        // and `cross` does not divide by zero.
        if (inside(a) != inside(b)) out.push_back(cross(a, b));
    }
    return out;
}

} // namespace

std::vector<bool> NeededPoints(const std::vector<Point>& line, bool closed, double tolerance) {
    const std::size_t n = line.size();
    std::vector<bool> keep(n, n < 4);
    if (n < 4) return keep;
    keep[0] = true;
    if (!closed) {
        keep[n - 1] = true;
        KeepFarPoints(line, 0, n - 1, tolerance, keep);
        return keep;
    }
    // A closed line has no ends to hold on to, so the point farthest from the first serves as the
    // second anchor, and each half is thinned alone.
    std::size_t far = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (ClearlyFarther(SquaredDistance(line[0], line[i]), SquaredDistance(line[0], line[far])))
            far = i;
    // Every point coincides with the first, within rounding.
    if (far == 0) return keep;
    keep[far] = true;
    KeepFarPoints(line, 0, far, tolerance, keep);
    KeepFarPoints(line, far, n, tolerance, keep); // index n is the first point again
    return keep;
}

std::vector<std::size_t> KeptIndices(const std::vector<bool>& keep) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < keep.size(); ++i)
        if (keep[i]) kept.push_back(i);
    return kept;
}

// Such a ring does not close in the plane: its pan runs through a full turn. With both poles or
// neither, the result is false.
bool RoundsOnePole(const Outline& outline) {
    return outline.zenith != outline.nadir;
}

// Scales the step count by how far the coarse steps overshoot: a longest step of 10 pixels asks
// for 8 * 10 / 4 = 20 steps an edge.
Outline SampledOutline(RowOutlines& outlines, double pan, double tilt, const PixelOf& pixel) {
    const Outline first = outlines.At(pan, tilt, kFirstOutlineSteps);
    const double longest = LongestStep(first, pixel);
    if (longest <= kLongestStep) return first;
    const double steps = std::ceil(kFirstOutlineSteps * longest / kLongestStep);
    // The limit is applied before the cast, so a huge count cannot overflow the int.
    return outlines.At(pan, tilt, static_cast<int>(std::min<double>(kMostOutlineSteps, steps)));
}

Outline ThinnedOutlines::At(double pan, double tilt) {
    const PixelOf pixel = [this](const PanTilt& at) {
        return Point{at.pan * scale_, at.tilt * scale_};
    };
    // The row's other frames move only the points kept.
    if (known_ && tilt == tilt_) return outlines_.At(pan, tilt, steps_, &kept_);
    Outline outline = SampledOutline(outlines_, pan, tilt, pixel);
    std::vector<Point> line;
    line.reserve(outline.points.size());
    for (const PanTilt& at : outline.points) line.push_back(pixel(at));
    // A ring round one pole is thinned as an open line, which keeps both its ends.
    const std::vector<bool> keep = NeededPoints(line, !RoundsOnePole(outline), kOutlineTolerance);
    kept_ = KeptIndices(keep);
    known_ = true;
    tilt_ = tilt;
    // Four edges share the points equally, so 32 points mean 8 steps. The count must go with
    // kept_, whose indexes fit only an outline sampled this finely.
    steps_ = static_cast<int>(outline.points.size() / 4);
    outline.points = Kept(outline.points, keep);
    return outline;
}

// Each side clips what the previous one left. Points on the border count as inside.
Polygon ClipToBox(const Polygon& polygon, const PanTiltBox& box) {
    // Interpolates the tilt but takes the pan as given, so the new point lies exactly on the side.
    const auto at_pan = [](double pan) {
        return [pan](const PanTilt& a, const PanTilt& b) {
            return PanTilt{pan, a.tilt + (b.tilt - a.tilt) * (pan - a.pan) / (b.pan - a.pan)};
        };
    };
    const auto at_tilt = [](double tilt) {
        return [tilt](const PanTilt& a, const PanTilt& b) {
            return PanTilt{a.pan + (b.pan - a.pan) * (tilt - a.tilt) / (b.tilt - a.tilt), tilt};
        };
    };
    Polygon p = ClipSide(
        polygon, [&](const PanTilt& a) { return a.pan >= box.pan_low; }, at_pan(box.pan_low));
    p = ClipSide(
        p, [&](const PanTilt& a) { return a.pan <= box.pan_high; }, at_pan(box.pan_high));
    p = ClipSide(
        p, [&](const PanTilt& a) { return a.tilt >= box.tilt_low; }, at_tilt(box.tilt_low));
    p = ClipSide(
        p, [&](const PanTilt& a) { return a.tilt <= box.tilt_high; }, at_tilt(box.tilt_high));
    return p;
}

// With a box from -180 to 180, a polygon from pan 170 to 200 gives two pieces: 170 to 180 as it
// stands, and -180 to -160 from the copy one turn lower.
std::vector<Polygon> PiecesWithin(const Polygon& polygon, const PanTiltBox& box) {
    std::vector<Polygon> pieces;
    double low = 0, high = 0; // of the polygon's pans
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        low = i == 0 ? polygon[i].pan : std::min(low, polygon[i].pan);
        high = i == 0 ? polygon[i].pan : std::max(high, polygon[i].pan);
    }
    for (int turn = -2; turn <= 2; ++turn) {
        // A copy wholly beside the box clips to nothing: not made.
        if (high + 360.0 * turn < box.pan_low || low + 360.0 * turn > box.pan_high) continue;
        Polygon moved = polygon;
        for (PanTilt& at : moved) at.pan += 360.0 * turn;
        Polygon piece = ClipToBox(moved, box);
        // Fewer than three points enclose no area.
        if (piece.size() >= 3) pieces.push_back(std::move(piece));
    }
    return pieces;
}

// Cuts the ring where it crosses the seam and closes it along the pole. Pans 10, 100, 190, 280
// with the seam at -180 are cut at 180 and run 180, 190, 280, 370, 460, 540.
Polygon AreaOf(const Outline& outline, double seam) {
    const Polygon& ring = outline.points;
    if (outline.zenith == outline.nadir || ring.size() < 2) return ring;
    const std::size_t n = ring.size();
    // The ring's last point stops short of the full turn, so the sign of its run tells which way
    // it winds.
    const double turn = ring.back().pan - ring.front().pan > 0 ? 360 : -360;
    Polygon area;
    for (std::size_t i = 0; i < n && area.empty(); ++i) {
        const PanTilt a = ring[i];
        const PanTilt b = i + 1 < n ? ring[i + 1] : PanTilt{ring[0].pan + turn, ring[0].tilt};
        // The highest copy of the seam not beyond the larger pan; the edge crosses it if its ends
        // lie on either side.
        const double edge = seam + 360 * std::floor((std::max(a.pan, b.pan) - seam) / 360);
        if (!((a.pan - edge) * (b.pan - edge) <= 0) || a.pan == b.pan) continue;
        const PanTilt cross{edge, a.tilt + (b.tilt - a.tilt) * (edge - a.pan) / (b.pan - a.pan)};
        area.push_back(cross);
        for (std::size_t k = i + 1; k < n; ++k) area.push_back(ring[k]);
        for (std::size_t k = 0; k <= i; ++k) area.push_back({ring[k].pan + turn, ring[k].tilt});
        area.push_back({cross.pan + turn, cross.tilt});
    }
    if (area.empty()) area = ring;
    const double pole = outline.zenith ? 90 : -90;
    // In the plane the pole is a whole line, so the area goes to it at the last pan, along it, and
    // back at the first.
    area.push_back({area.back().pan, pole});
    area.push_back({area.front().pan, pole});
    return area;
}

Polygon BoxOf(const Gap& gap) {
    return {{gap.pan_low, gap.tilt_low},
            {gap.pan_high, gap.tilt_low},
            {gap.pan_high, gap.tilt_high},
            {gap.pan_low, gap.tilt_high}};
}

// Relies on the corner order of BoxOf. Each side grows about its middle: 10 to 11 with a least
// half of 2 becomes 8.5 to 12.5.
Polygon Widened(Polygon box, double least_half) {
    const auto widen = [least_half](double& low, double& high) {
        const double middle = (low + high) / 2, half = std::max(least_half, (high - low) / 2);
        low = middle - half;
        high = middle + half;
    };
    widen(box[0].pan, box[1].pan);
    widen(box[0].tilt, box[2].tilt);
    // Only some corners were widened above; the rest are copied from them so that the box stays a
    // rectangle.
    box[3] = {box[0].pan, box[2].tilt};
    box[1].tilt = box[0].tilt;
    box[2].pan = box[1].pan;
    return box;
}

} // namespace tarvix_planner
