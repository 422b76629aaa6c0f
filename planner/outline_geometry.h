// The plane geometry a picture of the frames needs, in degrees of pan and tilt: outlines thinned
// to the points a drawing shows, areas cut at a picture's edges and across its seam, and an
// outline round a pole closed into an area. The renderers draw what this gives.
#ifndef TARVIX_PLANNER_OUTLINE_GEOMETRY_H
#define TARVIX_PLANNER_OUTLINE_GEOMETRY_H

#include <cstddef>
#include <functional>
#include <vector>

#include "planner/footprint.h"
#include "planner/lens_model.h"

namespace tarvix_planner {

using Polygon = std::vector<PanTilt>;

// A place in a picture, in pixels.
struct Point {
    double x, y;
};

// Where a direction lands in a picture.
using PixelOf = std::function<Point(const PanTilt&)>;

// An outline is drawn to within this part of a pixel: points that lie closer to the line
// between those kept beside them are dropped, so that a frame a few pixels across takes a
// handful of points and a strongly bent one as many as it needs.
constexpr double kOutlineTolerance = 0.25;

// Which points of `line` a drawing to within `tolerance` needs (Douglas-Peucker); a closed ring
// keeps its first point and the one farthest from it, an open line its ends, and a line of
// fewer than four points every point. Points equally far, to rounding, are decided alike
// whatever the last bits of the trigonometry say, so that symmetric frames stay symmetric.
std::vector<bool> NeededPoints(const std::vector<Point>& line, bool closed, double tolerance);

template <class T>
std::vector<T> Kept(const std::vector<T>& points, const std::vector<bool>& keep) {
    std::vector<T> kept;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (keep[i]) kept.push_back(points[i]);
    return kept;
}

// The indices `keep` flags, for RowOutlines to move those points alone.
std::vector<std::size_t> KeptIndices(const std::vector<bool>& keep);

// A pole's outline travels a whole turn and is closed along the pole's line, not back to its
// start.
bool RoundsOnePole(const Outline& outline);

// The outline of the frame at pan, tilt, sampled coarsely first, then as finely as keeps its
// points a few pixels apart where `pixel` draws them (more where a frame spreads over the
// picture near a pole, or the lens bends its edges), up to a bound an edge.
Outline SampledOutline(RowOutlines& outlines, double pan, double tilt, const PixelOf& pixel);

// The frames' outlines in an equirectangular picture of `scale` pixels a degree, with the
// points the picture does not show left out. The frames of a row are one outline moved along
// the picture by their pans, so the points a row's first frame keeps serve the whole row: the
// thinning only compares distances, and it keeps the last bits of where the row's frames
// stand from deciding it.
class ThinnedOutlines {
  public:
    ThinnedOutlines(const Lens& lens, double scale) : outlines_(lens), scale_(scale) {}
    Outline At(double pan, double tilt);

  private:
    RowOutlines outlines_;
    double scale_;
    bool known_ = false;
    double tilt_ = 0;
    int steps_ = 0;
    std::vector<std::size_t> kept_; // of the row's outline
};

// A field of the picture, in degrees, pans unwrapped.
struct PanTiltBox {
    double pan_low, pan_high, tilt_low, tilt_high;
};

// The part of the polygon within the box (Sutherland-Hodgman).
Polygon ClipToBox(const Polygon& polygon, const PanTiltBox& box);

// The polygon, and its copies up to two turns away, each cut at the box's edges: an area across
// the picture's seam comes in pieces at both sides, never across the picture. Pieces of fewer
// than three points are left out; a copy that only touches an edge gives a piece of no area
// along it.
std::vector<Polygon> PiecesWithin(const Polygon& polygon, const PanTiltBox& box);

// An outline as an area: round one pole it is closed along the pole's line, starting where it
// crosses the seam (the pan `seam`, a whole number of turns away), so that the closing lines
// lie on the picture's edges. Any other outline is its own area.
Polygon AreaOf(const Outline& outline, double seam);

// A hole's box, counter-clockwise from its lower left corner.
Polygon BoxOf(const Gap& gap);

// A box as BoxOf gives it, made at least twice `least_half` across each way about its middle,
// so that a thin hole shows.
Polygon Widened(Polygon box, double least_half);

} // namespace tarvix_planner

#endif
