// Where the frames of a plan land once the lens is known: each frame's outline on the sphere,
// the field they cover, how much neighbouring frames share, and the holes they leave. The fit,
// the summary, the picture and the Hugin project all read their geometry from here.
//
// Overlaps are those a stitcher needs, one measure for the summary, the fit and the Papywizard
// file, each a fraction of the frame: along a row, the pan the frame spans at its narrowest
// between its side edges less the widest step between neighbouring frames, of that span;
// between two rows (a pole's single frame one of them), the least over the field's pans of how
// far above the upper row's lowest reach the lower row's frames reach, of the frame's height.
// The field checked for holes runs across the frame
// centres in pan (all round when the columns close the circle) and from the lowest row's lower
// corners to the highest row's upper corners in tilt (to a pole that a frame covers): what
// lies beyond is the ragged edge a stitcher crops, not a hole.
#ifndef TARVIX_PLANNER_FOOTPRINT_H
#define TARVIX_PLANNER_FOOTPRINT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "planner/lens_model.h"
#include "planner/plan_view.h"

namespace tarvix_planner {

// Degrees within which two angles are one: what rounding leaves of the library's arithmetic.
constexpr double kSlack = 1e-9;

bool IsPole(double tilt);
// Whether a frame at a pole can overlap a row beside it by `overlap` (of the frame's height): the
// row's frames reach no further than the pole, so the two overlap by at most the pole frame's
// narrower half angle (a third of the height, portrait on a 3:2 sensor). Where that is too
// little no grid or layout with pole frames holds, however its rows stand.
bool PoleFrameMayOverlap(const Lens& lens, double overlap);
// The pan brought into (-180, 180], as Hugin's yaw runs.
double HalfTurnPan(double pan);

struct Outline {
    // Along the sensor's edges from its lower left corner, counter-clockwise on the image,
    // back to (not repeating) the first point; where an image circle cuts the sensor, along the
    // circle instead (each edge point moved toward the centre onto it). Pan is unwrapped from the
    // frame's own pan, so that it never jumps; round a pole it travels a whole turn.
    std::vector<PanTilt> points;
    bool zenith = false, nadir = false; // the frame covers the pole
};

// The outline of a frame at pan, tilt (degrees), `steps` points an edge.
Outline OutlineOf(const Lens& lens, double pan, double tilt, int steps = 48);

// OutlineOf for many frames: the frame at pan p is the frame at pan 0 turned by p about the
// vertical, so the outline of a tilt and a number of steps is worked out once and moved to
// each frame's pan. Frames come row by row, so the last few outlines are kept.
class RowOutlines {
  public:
    explicit RowOutlines(const Lens& lens) : lens_(lens) {}
    // The outline OutlineOf gives, but for the last bits of its pans; valid until the next call.
    // With `kept` (indices of that outline's points, rising), only those points.
    const Outline& At(double pan, double tilt, int steps,
                      const std::vector<std::size_t>* kept = nullptr);

  private:
    struct Shape {
        double tilt;
        int steps;
        Outline outline; // at pan 0
    };
    const Lens& lens_;
    std::vector<Shape> shapes_; // the most recent last
    Outline moved_;
};

// Whether the frame at pan, tilt images the direction (unit, the head's frame) on its sensor.
bool FrameSees(const Lens& lens, double pan, double tilt, const Vec3& direction);
Vec3 DirectionOf(double pan, double tilt);

// Half the pan a frame at `tilt` spans at its narrowest between its side edges: the least pan
// its right edge reaches once tilted. A rectilinear edge is narrowest at its end nearest the
// horizon; a fisheye's bulges, so the whole edge is read. A frame at a pole spans every pan
// (180); one that only reaches over a pole does not, for below the pole its side edges still
// bound it. Where an image circle cuts the sensor, the side edge is the part of the outline
// between the directions of the sensor's corners. The fit spaces its columns by it, and the
// coverage measures a row's overlap by it.
double NarrowestHalfPan(const Lens& lens, double tilt);

// How far a row of frames evenly spaced round the circle reaches up and down along each pan, as
// the frames' top and bottom edges reach there: the nearest frame's, and those of frames further
// round whose sides the pan passes between and whose span along it meets the nearer ones'. No
// further than the coverage measures (a frame whose side the pan crosses may reach further),
// and as far where a row's reach is least, at a frame's middle or halfway to the next. A pole's
// single frame reaches along a pan as far as the nearer to the pole of its outline's points either
// side. The preset's fit stands its rows by it before the coverage checks them: a reach costs
// some hundred rays a row, where the coverage searches the whole sphere.
class RowReach {
  public:
    RowReach(const Lens& lens, double tilt, std::uint32_t columns, double first_pan);
    double Up(double pan) const; // degrees of tilt
    double Down(double pan) const;
    // The frames see the pole beyond them: what they reach over it is not modelled.
    bool zenith() const { return zenith_; }
    bool nadir() const { return nadir_; }

  private:
    friend double LeastOverlapOf(const Lens& lens, const RowReach& lower, const RowReach& upper);
    struct Profile {
        std::vector<double> pans, tilts; // along an edge from its middle out, pan from the frame's
    };
    static double At(const Profile& profile, double pan);
    double FromNearest(double pan) const;
    double Along(double pan, bool up) const;
    double RoundPole(double pan) const;

    double tilt_, first_pan_, step_;
    std::uint32_t columns_;
    bool pole_, zenith_, nadir_;
    double side_ = 0; // the least pan from the frame's own that its side edges reach
    Profile top_, bottom_;
    Profile round_; // of a pole's single frame: its outline by pan
};

// The least overlap between a row and the next one up (their reaches), a fraction of the frame's
// height: no more than the coverage measures between them, read at both rows' frames' middles
// and halfway between and evenly round the circle. NaN where a row's frames see the pole between
// them, which the coverage alone measures.
double LeastOverlapOf(const Lens& lens, const RowReach& lower, const RowReach& upper);

// The field the frames cover, in degrees: tilt from low to high, and the pan arc from `left`
// (in (-180, 180]) rightward over `width` (360 when the frames close the circle). The picture
// is framed to it and the Hugin panorama cut to it.
struct CoveredField {
    double tilt_low = 90, tilt_high = -90;
    double left = 0, width = 0;
};
CoveredField FieldOf(const PlanView& view, const Lens& lens);

struct FrameRow {
    double tilt = 0;
    std::vector<double> pans; // of its frames, in shooting order
    bool pole = false;        // one frame at a pole
    // Least overlaps as fractions of the frame's width and height; NaN where a row has no
    // neighbour (one frame short of a full circle, a pole, the top row).
    double h_overlap = 0;
    double v_overlap_above = 0; // with the next row up
};

// A hole between the frames. Rows are 1-based in the order the plan shoots them (the rows of
// the summary): the rows whose tilt the hole spans, or the rows it lies between.
struct Gap {
    std::size_t row_below = 0, row_above = 0;
    bool in_rows = false; // the hole spans the rows' own tilt
    double pan_low = 0, pan_high = 0, tilt_low = 0, tilt_high = 0;
    bool all_round = false; // the hole runs round the whole circle
};

struct Coverage {
    std::vector<FrameRow> rows; // of the first pass, in the summary's order
    bool full_circle = false;
    std::vector<Gap> gaps;
};

// Tilts to search for holes besides the frames' own, and how finely: a fit asks of its grid the
// field it was given, to its very ends, and holes thinner than the summary sees.
struct FieldAsked {
    double tilt_low = -90, tilt_high = 90;
    double samples_across = 40; // of the frame's smaller angle of view
};

Coverage CoverageOf(const PlanView& view, const Lens& lens, const FieldAsked* field = nullptr);

// The least overlaps of a coverage's rows, along the rows and between them, as fractions; NaN
// where no row has a neighbour to overlap.
struct LeastOverlaps {
    double along = 0, between = 0;
};
LeastOverlaps LeastOverlapsOf(const Coverage& coverage);

// "in row 2 (tilt 30): pan 20.5 to 24.5, tilt 12.3 to 47.8", "in rows 2 to 3 (tilt ...)" or
// "between rows 1 and 2 (tilt ...)".
std::string GapText(const Coverage& coverage, const Gap& gap);

} // namespace tarvix_planner

#endif
