#include "planner/lens_model.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kMostPixels = 1000000; // a side; more is a typing error, not a camera
// Image files and sensor differ in aspect by rounding and a few border pixels, never by more.
constexpr double kMostAspectDifference = 0.02;

// Each row maps the angle a off the axis to r / f and back: rectilinear r = f tan a,
// equidistant r = f a, equisolid r = 2 f sin(a/2), stereographic r = 2 f tan(a/2),
// orthographic r = f sin a. Hugin's codes: 0 rectilinear, 2 circular fisheye and 3 full-frame
// fisheye (both equidistant), 8 orthographic, 10 stereographic, 21 equisolid. Hugin crops its
// circular fisheye to a circle; it describes no equisolid lens wider than four focal lengths,
// which the usual circular fisheye on a full-frame sensor is.
constexpr ProjectionRow kProjections[] = {
    {Projection::kRectilinear, "rectilinear", "rectilinear", "rectilinear", 0, kNoHuginCode,
     [](double a) { return std::tan(a); }, [](double r) { return std::atan(r); }, 0, kPi / 2},
    {Projection::kEquidistant, "equidistant", "fisheye, equidistant", "fisheye", 3, 2,
     [](double a) { return a; }, [](double r) { return r; }, kPi, kPi},
    {Projection::kEquisolid, "equisolid", "fisheye, equisolid", "fisheye", 21, kNoHuginCode,
     [](double a) { return 2 * std::sin(a / 2); }, [](double r) { return 2 * std::asin(r / 2); }, 2,
     kPi},
    {Projection::kStereographic, "stereographic", "fisheye, stereographic", "fisheye", 10,
     kNoHuginCode, [](double a) { return 2 * std::tan(a / 2); },
     [](double r) { return 2 * std::atan(r / 2); }, 0, kPi},
    {Projection::kOrthographic, "orthographic", "fisheye, orthographic", "fisheye", 8, kNoHuginCode,
     [](double a) { return std::sin(a); }, [](double r) { return std::asin(r); }, 1, kPi / 2},
};

double Degrees(double radians) {
    return radians * 180.0 / kPi;
}
double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

bool Within(double value, double low, double high) {
    return value >= low && value <= high;
}

std::uint32_t WholePixels(double value) {
    if (!(value >= 1 && value <= kMostPixels) || value != std::floor(value))
        throw Refusal(Printf("--pixels: give WIDTHxHEIGHT in whole pixels from 1 to %.0f, as in "
                             "6000x4000",
                             kMostPixels));
    return static_cast<std::uint32_t>(value);
}

// The widest circle (diameter, mm) a lens images, or 0 when it has no bound short of the
// sensor's size.
double ImageCircle(const ProjectionRow& row, double f) {
    return 2 * row.circle * f;
}

} // namespace

ProjectionTable Projections() {
    return {std::begin(kProjections), std::end(kProjections)};
}

const ProjectionRow& RowOf(Projection projection) {
    for (const ProjectionRow& row : kProjections)
        if (row.projection == projection) return row;
    throw std::logic_error("a projection without its row");
}

const char* ProjectionName(Projection projection) {
    return RowOf(projection).name;
}

Projection ParseProjection(const std::string& name, const std::string& option) {
    for (const ProjectionRow& row : kProjections)
        if (name == row.name) return row.projection;
    throw Refusal(option + ": '" + name + "' is not a projection; give one of " +
                  ProjectionNames());
}

std::string ProjectionNames() {
    std::string names;
    for (const ProjectionRow& row : kProjections)
        names += (names.empty() ? "" : "|") + std::string(row.name);
    return names;
}

namespace {

double Aspect(double width, double height) {
    return width / height;
}

// The files' size as they are: a portrait camera's files stand upright whichever order the
// pixels are given in.
void OrientPixels(bool portrait, double width, double height, std::uint32_t* px_w,
                  std::uint32_t* px_h) {
    if (portrait && *px_w != *px_h && (*px_w > *px_h) != (width > height)) std::swap(*px_w, *px_h);
}

void CheckAspect(const LensData& data, double width, double height, std::uint32_t px_w,
                 std::uint32_t px_h) {
    const double pixels = Aspect(px_w, px_h), sensor = Aspect(width, height);
    if (std::fabs(pixels / sensor - 1) <= kMostAspectDifference) return;
    throw Refusal(Printf(
        "--pixels: %ux%u pixels have the aspect %s, the %sx%s mm sensor (%s) "
        "%s; they differ by more than %.0f%%",
        px_w, px_h, FormatNumber(pixels, 3).c_str(), FormatNumber(data.sensor_width_mm).c_str(),
        FormatNumber(data.sensor_height_mm).c_str(), data.portrait ? "portrait" : "landscape",
        FormatNumber(sensor, 3).c_str(), kMostAspectDifference * 100));
}

// The radius of the disc the lens images: its circle, and what its widest field reaches; with
// neither given, none short of the projection's own circle, which the sensor must lie within.
double RadiusImaged(const LensData& data, const ProjectionRow& row) {
    double radius = INFINITY;
    const double f = data.focal_mm, most = ImageCircle(row, f);
    if (data.circle_mm != 0) {
        CheckCircle(data.circle_mm, "--circle");
        if (most > 0 && data.circle_mm > most * (1 + 1e-12))
            throw Refusal(Printf("--circle: the %s mm %s lens images a circle %s mm across at "
                                 "most; %s mm is wider",
                                 FormatNumber(f).c_str(), row.name, FormatNumber(most, 1).c_str(),
                                 FormatNumber(data.circle_mm).c_str()));
        radius = data.circle_mm / 2;
    }
    if (data.max_angle_deg != 0) {
        const double widest = Degrees(2 * row.widest);
        // A projection without a circle never reaches its widest angle.
        const bool reaches = row.circle > 0;
        if (!(data.max_angle_deg >= kNarrowestField) ||
            (reaches ? data.max_angle_deg > widest : data.max_angle_deg >= widest))
            throw Refusal(Printf("--max-angle: give the lens's widest field in degrees, from %s "
                                 "and %s %s for the %s projection",
                                 FormatNumber(kNarrowestField).c_str(),
                                 reaches ? "at most" : "less than", FormatNumber(widest).c_str(),
                                 row.name));
        radius = std::min(radius, f * row.radius(Radians(data.max_angle_deg) / 2));
    }
    return radius;
}

} // namespace

void CheckFocal(double mm, const std::string& option) {
    if (!Within(mm, kShortestFocal, kLongestFocal))
        throw Refusal(Printf("%s: the focal length must be from %s to %s mm", option.c_str(),
                             FormatNumber(kShortestFocal).c_str(),
                             FormatNumber(kLongestFocal).c_str()));
}

void CheckSensorSides(double width_mm, double height_mm, const std::string& option) {
    if (!Within(width_mm, kSmallestSensor, kWidestSensor) ||
        !Within(height_mm, kSmallestSensor, kWidestSensor))
        throw Refusal(Printf("%s: width and height must be from %s to %s mm, as in 36x24",
                             option.c_str(), FormatNumber(kSmallestSensor).c_str(),
                             FormatNumber(kWidestSensor).c_str()));
}

void CheckCircle(double mm, const std::string& option) {
    if (!(mm >= kSmallestCircle && std::isfinite(mm)))
        throw Refusal(Printf("%s: give the image circle's diameter in mm, at least %s",
                             option.c_str(), FormatNumber(kSmallestCircle).c_str()));
}

void CheckFieldIsWideEnough(double degrees, const std::string& option) {
    if (!(degrees >= kNarrowestField))
        throw Refusal(Printf("%s: give the lens's widest field in degrees, from %s", option.c_str(),
                             FormatNumber(kNarrowestField).c_str()));
}

Lens::Lens(const LensData& data) : row_(&RowOf(data.projection)), focal_(data.focal_mm) {
    CheckFocal(data.focal_mm, "--focal");
    CheckSensorSides(data.sensor_width_mm, data.sensor_height_mm, "--sensor");
    double across = data.pixels_width, down = data.pixels_height;
    const bool default_pixels = across == 0 && down == 0;
    if (default_pixels) {
        across = kDefaultPixels;
        down = std::round(kDefaultPixels * (data.sensor_height_mm / data.sensor_width_mm));
        if (down < 1) down = 1;
        // The default image takes the sensor's aspect: a fault of the sensor, not of --pixels.
        if (down > kMostPixels)
            throw Refusal(Printf("--sensor: %s x %s mm is too narrow for the default image of "
                                 "%.0f pixels across; give --pixels",
                                 FormatNumber(data.sensor_width_mm).c_str(),
                                 FormatNumber(data.sensor_height_mm).c_str(), kDefaultPixels));
    }
    std::uint32_t px_w = WholePixels(across), px_h = WholePixels(down);
    width_ = data.portrait ? data.sensor_height_mm : data.sensor_width_mm;
    height_ = data.portrait ? data.sensor_width_mm : data.sensor_height_mm;
    OrientPixels(data.portrait, width_, height_, &px_w, &px_h);
    if (!default_pixels) CheckAspect(data, width_, height_, px_w, px_h);
    width_px_ = px_w;
    height_px_ = px_h;
    imaged_radius_ = RadiusImaged(data, *row_);
    const double circle = ImageCircle(*row_, focal_);
    const double diagonal = std::hypot(width_, height_);
    const bool bounded = data.circle_mm != 0 || data.max_angle_deg != 0;
    if (!bounded && circle > 0 && diagonal > circle)
        throw Refusal(Printf("--sensor: the %s mm %s lens images a circle %s mm across at most; "
                             "the sensor's corners, %s mm apart, lie beyond it",
                             FormatNumber(focal_).c_str(), row_->name,
                             FormatNumber(circle, 1).c_str(), FormatNumber(diagonal, 1).c_str()));
}

bool Lens::Circular() const {
    return imaged_radius_ < std::hypot(width_, height_) / 2;
}

void Lens::ToImagedEdge(double* x, double* y) const {
    const double r = std::hypot(*x, *y);
    if (!(r > imaged_radius_)) return;
    *x *= imaged_radius_ / r;
    *y *= imaged_radius_ / r;
}

double Lens::AngleAt(double r) const {
    if (row_->circle > 0 && !(r <= focal_ * row_->circle)) return NAN;
    return row_->angle(r / focal_);
}

double Lens::RadiusAt(double a) const {
    const bool imaged = row_->circle > 0 ? a <= row_->widest : a < row_->widest;
    return imaged ? focal_ * row_->radius(a) : NAN;
}

double Lens::HorizontalAngle() const {
    return 2 * Degrees(AngleAt(std::min(width_ / 2, imaged_radius_)));
}
double Lens::VerticalAngle() const {
    return 2 * Degrees(AngleAt(std::min(height_ / 2, imaged_radius_)));
}
double Lens::DiagonalAngle() const {
    return 2 * Degrees(AngleAt(std::min(std::hypot(width_, height_) / 2, imaged_radius_)));
}

double Lens::PixelsPerDegree() const {
    return focal_ * width_px_ / width_ * kPi / 180.0;
}

Vec3 Lens::CameraRay(double x, double y) const {
    const double r = std::hypot(x, y);
    if (r == 0) return {0, 0, 1};
    const double a = AngleAt(r);
    const double s = std::sin(a) / r;
    return {x * s, y * s, std::cos(a)};
}

bool Lens::ImagePoint(const Vec3& ray, double* x, double* y) const {
    const double across = std::hypot(ray.x, ray.y);
    const double r = RadiusAt(std::atan2(across, ray.z));
    if (!std::isfinite(r)) return false;
    *x = across == 0 ? 0 : ray.x / across * r;
    *y = across == 0 ? 0 : ray.y / across * r;
    return true;
}

bool Lens::OnSensor(double x, double y) const {
    return std::fabs(x) <= width_ / 2 && std::fabs(y) <= height_ / 2 &&
           !(std::hypot(x, y) > imaged_radius_);
}

Vec3 ToHead(const Vec3& v, double pan, double tilt) {
    const double ct = std::cos(Radians(tilt)), st = std::sin(Radians(tilt));
    const double cp = std::cos(Radians(pan)), sp = std::sin(Radians(pan));
    const double y = v.y * ct + v.z * st, z = v.z * ct - v.y * st;
    return {v.x * cp + z * sp, y, z * cp - v.x * sp};
}

Turn TurnOf(double pan, double tilt) {
    return {std::cos(Radians(pan)), std::sin(Radians(pan)), std::cos(Radians(tilt)),
            std::sin(Radians(tilt))};
}

Vec3 ToCamera(const Vec3& v, double pan, double tilt) {
    return ToCamera(v, TurnOf(pan, tilt));
}

PanTilt PanTiltOf(const Vec3& v) {
    return {Degrees(std::atan2(v.x, v.z)), Degrees(std::atan2(v.y, std::hypot(v.x, v.z)))};
}

Vec3 RayAt(const Lens& lens, double pan, double tilt, double x_mm, double y_mm) {
    return ToHead(lens.CameraRay(x_mm, y_mm), pan, tilt);
}

} // namespace tarvix_planner
