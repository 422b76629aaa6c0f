// The camera on the head: a lens of one of the usual projections in front of a sensor, turned
// to portrait or not, and where each point of its image looks once the head has turned it.
//
// Frames: the camera's own has x to the image's right, y to its top and z along the axis; the
// head's has x to the right of pan 0, y up and z toward pan 0 on the horizon. A camera at pan P
// and tilt T is tilted up by T about its x axis, then turned by P about the vertical, positive
// to the right (clockwise seen from above), as the positions file counts pan.
#ifndef TARVIX_PLANNER_LENS_MODEL_H
#define TARVIX_PLANNER_LENS_MODEL_H

#include <cstdint>
#include <string>

namespace tarvix_planner {

// The projections a lens may have, each with its row of the projection table.
enum class Projection { kRectilinear, kEquidistant, kEquisolid, kStereographic, kOrthographic };

// Where Hugin's i line has no code for a projection.
constexpr int kNoHuginCode = -1;

// One projection: where a ray `angle` radians off the axis lands, at the distance r from the
// image centre for the focal length f, and how far it reaches. A new projection is a value of
// Projection and a row of the table in lens_model.cpp; everything else reads that row.
struct ProjectionRow {
    Projection projection;
    const char* name;       // as --projection takes it
    const char* label;      // for people choosing one: "fisheye, equisolid"
    const char* papywizard; // Papywizard's lens type: "rectilinear" or "fisheye"
    int hugin_code;         // of Hugin's i line (its f), or kNoHuginCode
    // Of Hugin's form whose crop is a circle, for a frame an image circle cuts; kNoHuginCode
    // where Hugin crops this projection to a rectangle only, so that such a frame is written as
    // Hugin's circular fisheye (equidistant) bent into this projection by its radial terms.
    int hugin_circular_code;
    // r / f of the angle, for angles up to `widest`, and back for r / f up to `circle`.
    double (*radius)(double angle);
    double (*angle)(double radius);
    // The image circle's radius over f, 0 when the projection images the whole plane; the
    // widest angle off the axis (radians) it images lands on that circle, or, without one, at
    // infinity and is then itself not imaged.
    double circle;
    double widest;
};

// The rows in the order help texts name them.
struct ProjectionTable {
    const ProjectionRow* first;
    const ProjectionRow* last; // one past the end
    const ProjectionRow* begin() const { return first; }
    const ProjectionRow* end() const { return last; }
};
ProjectionTable Projections();
// Every value of Projection has its row.
const ProjectionRow& RowOf(Projection projection);

const char* ProjectionName(Projection projection);
// Throws Refusal naming `option` and the projections known.
Projection ParseProjection(const std::string& name, const std::string& option);
// "rectilinear|equidistant|...", for help texts.
std::string ProjectionNames();

// The lens data a user gives. The sensor is the camera's own (landscape), and portrait turns
// it; the pixels are the image files' size as they are, in either order when portrait.
struct LensData {
    double focal_mm = 0;
    double sensor_width_mm = 0, sensor_height_mm = 0;
    Projection projection = Projection::kRectilinear;
    bool portrait = false;
    double pixels_width = 0, pixels_height = 0; // 0 x 0: the sensor's aspect, kDefaultPixels across
    // The image circle's diameter on the sensor, and the widest field (full angle, degrees) the
    // lens takes in; 0 leaves each to the projection.
    double circle_mm = 0;
    double max_angle_deg = 0;
};

constexpr double kDefaultPixels = 6000;

// The lens numbers a Lens takes, from the lenses and cameras that are made: focal lengths from
// the fisheyes of phone-sized sensors (about 1 mm) to the longest mirror telephotos (5200 mm
// has been built), sensor sides from a millimetre to beyond the largest film plates, image
// circles no smaller than the smallest sensor, and a widest field of a degree or more (the
// longest lens on a full-frame body sees half a degree across, but only fisheyes are given one).
// Each keeps the footprints' arithmetic and the coverage's sampling within bounds.
constexpr double kShortestFocal = 1, kLongestFocal = 5000;  // mm
constexpr double kSmallestSensor = 1, kWidestSensor = 1000; // mm a side
constexpr double kSmallestCircle = 1;                       // mm across
constexpr double kNarrowestField = 1;                       // degrees across

// Each limit alone: Refusal, naming `option`, for a number beyond it. The Lens judges its data
// by them (and by what its projection images), and the lens stored in a file its lines, where
// the widest field's upper limit waits for the projection.
void CheckFocal(double mm, const std::string& option);
void CheckSensorSides(double width_mm, double height_mm, const std::string& option);
void CheckCircle(double mm, const std::string& option);
void CheckFieldIsWideEnough(double degrees, const std::string& option);

struct Vec3 {
    double x, y, z;
};

struct PanTilt {
    double pan, tilt; // degrees, pan in [-180, 180]
};

class Lens {
  public:
    // Throws Refusal, naming the option at fault, for data that make no lens: sizes that are
    // not positive, pixels of another aspect than the sensor's, a circle or field wider than
    // the projection images, or, with neither given, a sensor whose corners lie beyond what
    // the projection can image.
    explicit Lens(const LensData& data);

    Projection projection() const { return row_->projection; }
    double focal_mm() const { return focal_; }
    // The image as it stands on the head (portrait: the taller way).
    double width_mm() const { return width_; }
    double height_mm() const { return height_; }
    std::uint32_t width_px() const { return width_px_; }
    std::uint32_t height_px() const { return height_px_; }

    // The radius (mm) of the disc the lens images on the sensor, infinite when it has none
    // short of the sensor's size; circular when that disc cuts the sensor, so that a frame
    // images the sensor's rectangle cut by it.
    double ImagedRadius() const { return imaged_radius_; }
    bool Circular() const;
    // The point where the imaged region's edge crosses the ray from the centre through the
    // sensor-edge point (mm): the point itself unless the disc cuts it off.
    void ToImagedEdge(double* x_mm, double* y_mm) const;

    // Full angles of view in degrees, across what the frame images along the image's width,
    // height and diagonal.
    double HorizontalAngle() const;
    double VerticalAngle() const;
    double DiagonalAngle() const;
    // Pixels per degree at the image centre, where every projection has the scale f.
    double PixelsPerDegree() const;

    // Angle off the axis (radians) of the point r mm from the centre, and back; the angle is
    // not a number beyond the projection's reach.
    double AngleAt(double r_mm) const;
    double RadiusAt(double angle) const;

    // The ray through the image-plane point (mm from the centre, x right, y up), in the
    // camera's frame, of unit length.
    Vec3 CameraRay(double x_mm, double y_mm) const;
    // The image-plane point a ray in the camera's frame falls on; false when the projection
    // images no such ray (behind a rectilinear lens, say). The point may lie off the sensor, or
    // beyond the imaged disc.
    bool ImagePoint(const Vec3& ray, double* x_mm, double* y_mm) const;
    // Within the sensor and the imaged disc.
    bool OnSensor(double x_mm, double y_mm) const;

  private:
    const ProjectionRow* row_;
    double focal_, width_, height_;
    double imaged_radius_;
    std::uint32_t width_px_, height_px_;
};

// From the camera's frame to the head's for a camera at pan, tilt (degrees), and back.
Vec3 ToHead(const Vec3& camera, double pan, double tilt);
Vec3 ToCamera(const Vec3& head, double pan, double tilt);

// The sines and cosines of a camera's pan and tilt, for turning many directions alike.
struct Turn {
    double cp, sp, ct, st;
};
Turn TurnOf(double pan, double tilt);
inline Vec3 ToCamera(const Vec3& v, const Turn& t) {
    const double x = v.x * t.cp - v.z * t.sp, z = v.z * t.cp + v.x * t.sp;
    return {x, v.y * t.ct - z * t.st, z * t.ct + v.y * t.st};
}
PanTilt PanTiltOf(const Vec3& head);

// Where the image-plane point looks when the head holds the camera at pan, tilt: the outline
// of a frame on the sphere is this along the sensor's edges.
Vec3 RayAt(const Lens& lens, double pan, double tilt, double x_mm, double y_mm);

} // namespace tarvix_planner

#endif
