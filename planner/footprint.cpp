#include "planner/footprint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>

#include "planner/plan_rows.h"
#include "planner/plan_size.h"
#include "planner/refusal.h"
#include "planner/text_format.h"

namespace tarvix_planner {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// Samples a frame's smaller angle of view across: holes narrower than this pass unseen.
constexpr double kSamplesAcross = 40;
// Even samples a column of frames at least has, beyond which the overlap between rows is read
// at the frames and between them too.
constexpr std::size_t kSamplesAColumn = 4;
constexpr int kBisections = 30;
constexpr int kEdgeSteps = 256; // points along a side edge where its pan is read
// Points along each edge of a frame where the covered field is read: the Hugin panorama's crop
// and the picture's frame are rounded from it.
constexpr int kFieldSteps = 32;
// Points along each edge of a pole's frame where a row's reach to it is read.
constexpr int kPoleSteps = 64;
// The most samples the search for holes takes (a bit each): a full sphere sampled a fortieth of
// the frame apart up to about 1560 mm on a full-frame sensor, the longest lens whose 360 columns
// close the circle, searched in a few seconds.
constexpr double kMostSamples = 1 << 27;
// The most steps a reach along a meridian takes: more than a frame's height at any step the
// sampling allows, so that only a step too small to add to the tilt is made coarser.
constexpr double kMostReachSteps = 1 << 20;

double Radians(double degrees) {
    return degrees * kPi / 180.0;
}

// The angle brought within half a `turn` of 0. Angles of a plan lie within a few turns of each
// other, where subtracting turns is exact and quicker than the C library's remainder; farther
// out a turn no longer changes the angle, so the remainder serves.
double Wrapped(double angle, double turn) {
    if (!(std::fabs(angle) <= 4 * turn)) return std::remainder(angle, turn);
    while (angle > turn / 2) angle -= turn;
    while (angle < -turn / 2) angle += turn;
    return angle;
}

double AngleOf(const Angle& angle) {
    return angle.known ? angle.degrees : 0.0;
}

// The whole number `value` rounds down to, within a range far beyond any count of samples or
// degrees here, so that no conversion leaves a long long's range; not a number gives 0.
long long WholeFloor(double value) {
    constexpr double kFar = 1e15;
    return std::isnan(value) ? 0
                             : static_cast<long long>(std::floor(std::clamp(value, -kFar, kFar)));
}

// The pan difference brought into [-180, 180].
double WrappedPan(double difference) {
    return Wrapped(difference, 360);
}

// Whether a ray in the camera's frame falls on the sensor within the imaged disc, with a hair of
// room so that frames that only touch are not taken to leave a hole.
bool OnSensor(const Lens& lens, const Vec3& camera) {
    double x = 0, y = 0;
    if (!lens.ImagePoint(camera, &x, &y)) return false;
    const double room = 1e-9 * (lens.width_mm() + lens.height_mm());
    return std::fabs(x) <= lens.width_mm() / 2 + room &&
           std::fabs(y) <= lens.height_mm() / 2 + room &&
           !(std::hypot(x, y) > lens.ImagedRadius() + room);
}

// Where the imaged region's edge lies toward the sensor-edge point (mm) of a frame at pan, tilt.
Vec3 EdgeRayAt(const Lens& lens, double pan, double tilt, double x, double y) {
    lens.ToImagedEdge(&x, &y);
    return RayAt(lens, pan, tilt, x, y);
}

// OnSensor for the many directions of a search. A rectilinear lens images a ray at f x / z,
// f y / z: that differs from the exact point by some ten units in the last place while the ray
// is less than 80 degrees off the axis, so only rays within a hair (a hundred billionth of the
// sensor) of an edge take the exact way. Wider frames, and frames an image circle cuts, keep the
// exact way throughout, where the tangent's error grows.
class Sensor {
  public:
    explicit Sensor(const Lens& lens)
        : lens_(lens), focal_(lens.focal_mm()),
          quick_(lens.projection() == Projection::kRectilinear && lens.DiagonalAngle() < 160 &&
                 !lens.Circular()) {
        const double room = 1e-9 * (lens.width_mm() + lens.height_mm());
        half_w_ = lens.width_mm() / 2 + room;
        half_h_ = lens.height_mm() / 2 + room;
        hair_ = 1e-11 * (half_w_ + half_h_);
    }

    // Whether the quick test serves, so that a frame surely sees some directions.
    bool Quick() const { return quick_; }

    bool Images(const Vec3& camera) const {
        if (quick_ && camera.z > 0) {
            const double x = std::fabs(focal_ * camera.x / camera.z);
            const double y = std::fabs(focal_ * camera.y / camera.z);
            if (x > half_w_ + hair_ || y > half_h_ + hair_) return false;
            if (x < half_w_ - hair_ && y < half_h_ - hair_) return true;
        }
        return OnSensor(lens_, camera);
    }

    // Half the pan (degrees) about a frame's own along which the directions at a tilt of
    // cosine ct and sine st surely pass the quick test, with a hair to spare against rounding;
    // 0 where the frame's middle misses them or the lens has no quick test. With q the pan from
    // the frame's and T its tilt, the camera sees (ct sin q, st cos T - ct sin T cos q,
    // st sin T + ct cos T cos q): its tests are met from q = 0 out to the first root of each.
    double SureHalfPan(const Turn& frame, double ct, double st) const {
        if (!quick_ || ct < 1e-6) return 0;
        const double a = (half_w_ - 2 * hair_) / focal_, b = (half_h_ - 2 * hair_) / focal_;
        const double cT = frame.ct, sT = frame.st;
        double q = kPi;
        // Ahead of the lens and between the top and bottom edges: each is cos q * k > m.
        const double linear[3][2] = {{ct * (sT + b * cT), st * (cT - b * sT)},
                                     {-ct * (sT - b * cT), -st * (cT + b * sT)},
                                     {ct * cT, -st * sT}};
        for (const auto& [k, m] : linear) {
            if (!(k > m)) return 0;
            if (k > 0 && m / k > -1) q = std::min(q, std::acos(std::min(1.0, m / k)));
        }
        // Between the side edges: ct sin q < a (st sin T + ct cos T cos q), which is
        // r sin(q - phi) < c.
        const double r = ct * std::sqrt(1 + a * a * cT * cT), phi = std::atan(a * cT);
        const double c = a * st * sT;
        if (!(a * (ct * cT + st * sT) > 0)) return 0;
        if (c / r < 1) q = std::min(q, phi + std::asin(std::max(-1.0, c / r)));
        return std::min(90.0, std::max(0.0, q * 180 / kPi));
    }

    // The quick test of the directions on the meridian `off` degrees of pan from a frame's
    // own: with t the tilt, each of the camera's four edge tests is k cos t + m sin t > 0.
    struct EdgeTests {
        double k_m[4][2];
    };
    EdgeTests EdgeTestsOf(const Turn& frame, double off) const {
        const double a = (half_w_ - 2 * hair_) / focal_, b = (half_h_ - 2 * hair_) / focal_;
        const double cq = std::cos(Radians(off)), sq = std::sin(Radians(off));
        const double cT = frame.ct, sT = frame.st;
        return {{{a * cq * cT - sq, a * sT},
                 {a * cq * cT + sq, a * sT},
                 {b * cq * cT + cq * sT, b * sT - cT},
                 {b * cq * cT - cq * sT, b * sT + cT}}};
    }

    // How far (degrees of tilt) up (`way` 1) or down (-1) from `from` the directions of the
    // tests surely pass them; 0 where they need not at `from` itself. Each test is met within
    // a quarter turn of atan2(m, k).
    static double SureTilt(const EdgeTests& tests, double from, double way) {
        double reach = kPi;
        for (const auto& [k, m] : tests.k_m) {
            const double from_middle = Wrapped(Radians(from) - std::atan2(m, k), 2 * kPi);
            if (!(std::fabs(from_middle) < kPi / 2)) return 0;
            reach = std::min(reach, kPi / 2 - way * from_middle);
        }
        return reach * 180 / kPi;
    }

    // Whether some test clearly fails at the tilt of cosine ct and sine st: by far more than
    // rounding, so that SureTilt toward that tilt, from one less than half a turn away, surely
    // stops short of it.
    static bool ClearlyFails(const EdgeTests& tests, double ct, double st) {
        constexpr double kClearly = 1e-9;
        for (const auto& [k, m] : tests.k_m)
            if (k * ct + m * st < -kClearly * (std::fabs(k) + std::fabs(m))) return true;
        return false;
    }

  private:
    const Lens& lens_;
    double focal_;
    bool quick_;
    double half_w_ = 0, half_h_ = 0, hair_ = 0;
};

// Sensor::SureHalfPan at one tilt of samples for many frames: it depends on a frame's tilt
// alone, and the frames near a tilt stand in a few rows, so each row's is worked out once.
class SureHalfPans {
  public:
    SureHalfPans(const Sensor& sensor, double ct, double st) : sensor_(sensor), ct_(ct), st_(st) {}

    double Of(const Turn& frame) {
        for (const Known& known : known_)
            if (known.ct == frame.ct && known.st == frame.st) return known.sure;
        const double sure = sensor_.SureHalfPan(frame, ct_, st_);
        if (known_.size() < kKept) known_.push_back({frame.ct, frame.st, sure});
        return sure;
    }

  private:
    static constexpr std::size_t kKept = 8;
    struct Known {
        double ct, st, sure;
    };
    const Sensor& sensor_;
    double ct_, st_;
    std::vector<Known> known_;
};

// The pans (unwrapped about the frame's own) and tilts a frame's outline of `steps` points an
// edge spans, its middle included; over a pole, up to the pole and every pan.
struct Extent {
    double left, right;
    double low, high;
    bool zenith, nadir;
    bool Round() const { return zenith || nadir; }
};

Extent ExtentOf(const Outline& outline, double pan, double tilt) {
    Extent e{pan, pan, tilt, tilt, outline.zenith, outline.nadir};
    for (const PanTilt& at : outline.points) {
        e.left = std::min(e.left, at.pan);
        e.right = std::max(e.right, at.pan);
        e.low = std::min(e.low, at.tilt);
        e.high = std::max(e.high, at.tilt);
    }
    if (e.zenith) e.high = 90;
    if (e.nadir) e.low = -90;
    if (e.Round()) {
        e.left = pan - 180;
        e.right = pan + 180;
    }
    return e;
}

Extent ExtentOf(const Lens& lens, double pan, double tilt, int steps) {
    return ExtentOf(OutlineOf(lens, pan, tilt, steps), pan, tilt);
}

// The extent of a frame about pan 0, as the coverage culls by it: alike for every frame of a
// row. The outline is sampled: a little room keeps the culling from refusing the exact test.
Extent ShapeOf(const Lens& lens, double tilt) {
    Extent s = ExtentOf(lens, 0, tilt, 16);
    const double room = 0.05 * std::max(lens.HorizontalAngle(), lens.VerticalAngle());
    s.left -= room;
    s.right += room;
    s.low = s.nadir ? -90 : s.low - room;
    s.high = s.zenith ? 90 : s.high + room;
    return s;
}

// A frame with what the coverage test asks of it first: the pans and tilts its outline spans,
// and the turn into its camera's frame.
struct Placed {
    double pan, tilt;
    double left, right; // pan extent, unwrapped about `pan`
    double low, high;   // tilt extent
    bool round;         // over a pole: every pan
    Turn turn;
};

Placed PlaceOf(const Extent& shape, double pan, double tilt) {
    return {pan,       tilt,       pan + shape.left, pan + shape.right,
            shape.low, shape.high, shape.Round(),    TurnOf(pan, tilt)};
}

bool Sees(const Sensor& sensor, const Placed& frame, double pan, double tilt,
          const Vec3& direction) {
    if (tilt < frame.low || tilt > frame.high) return false;
    if (!frame.round) {
        const double at = frame.pan + WrappedPan(pan - frame.pan);
        if (at < frame.left || at > frame.right) return false;
    }
    return sensor.Images(ToCamera(direction, frame.turn));
}

// The frames of a row by the degree of pan their extents reach, so that a direction is tested
// only against the frames near it.
class FramesByPan {
  public:
    explicit FramesByPan(const std::vector<Placed>& frames) : frames_(&frames), buckets_(360) {
        for (std::size_t k = 0; k < frames.size(); ++k) {
            const Placed& frame = frames[k];
            // A degree to either side keeps rounding at a bucket's edge from losing a frame.
            const long long first = WholeFloor(frame.left) - 1;
            const long long last = WholeFloor(frame.right) + 1;
            if (frame.round || last - first + 1 >= 360) {
                for (std::vector<std::size_t>& bucket : buckets_) bucket.push_back(k);
                continue;
            }
            for (long long b = first; b <= last; ++b) buckets_[BucketOf(b)].push_back(k);
        }
    }

    // A meridian's pan, with its sine and cosine and the frames near it.
    struct Meridian {
        double pan, sine, cosine;
        const std::vector<std::size_t>* near;
    };

    Meridian MeridianAt(double pan) const {
        const double turned = std::fmod(std::fmod(pan, 360.0) + 360.0, 360.0);
        const long long degree = std::min(359LL, WholeFloor(turned));
        return {pan, std::sin(Radians(pan)), std::cos(Radians(pan)), &buckets_[BucketOf(degree)]};
    }

    // The frame that sees the meridian at `tilt`, or none; the direction is made as
    // DirectionOf makes it, from the meridian's sine and cosine.
    const Placed* Seeing(const Sensor& sensor, const Meridian& meridian, double tilt) const {
        const Vec3 direction = DirectionOn(meridian, tilt);
        for (std::size_t k : *meridian.near)
            if (Sees(sensor, (*frames_)[k], meridian.pan, tilt, direction)) return &(*frames_)[k];
        return nullptr;
    }

    // Calls seen(frame) for every frame that sees the meridian at `tilt`.
    template <typename Seen>
    void ForEachSeeing(const Sensor& sensor, const Meridian& meridian, double tilt,
                       Seen seen) const {
        const Vec3 direction = DirectionOn(meridian, tilt);
        for (std::size_t k : *meridian.near)
            if (Sees(sensor, (*frames_)[k], meridian.pan, tilt, direction)) seen((*frames_)[k]);
    }

    bool AnySees(const Sensor& sensor, const Meridian& meridian, double tilt) const {
        return Seeing(sensor, meridian, tilt) != nullptr;
    }

  private:
    static Vec3 DirectionOn(const Meridian& meridian, double tilt) {
        const double ct = std::cos(Radians(tilt));
        return {ct * meridian.sine, std::sin(Radians(tilt)), ct * meridian.cosine};
    }

    static std::size_t BucketOf(long long degree) {
        return static_cast<std::size_t>(((degree % 360) + 360) % 360);
    }

    const std::vector<Placed>* frames_;
    std::vector<std::vector<std::size_t>> buckets_;
};

std::vector<double> SortedPans(const FrameRow& row) {
    std::vector<double> pans = row.pans;
    for (double& pan : pans) pan = std::fmod(std::fmod(pan, 360.0) + 360.0, 360.0);
    std::sort(pans.begin(), pans.end());
    pans.erase(std::unique(pans.begin(), pans.end(),
                           [](double a, double b) { return std::fabs(a - b) < kSlack; }),
               pans.end());
    return pans;
}

// The widest step between neighbours, and whether the row's columns close the circle: the
// step back round to the first is no wider than the others.
struct Steps {
    double widest_inside = 0, round = 360;
};

Steps StepsOf(const std::vector<double>& pans) {
    Steps steps;
    for (std::size_t i = 1; i < pans.size(); ++i)
        steps.widest_inside = std::max(steps.widest_inside, pans[i] - pans[i - 1]);
    if (!pans.empty()) steps.round = 360 - (pans.back() - pans.front());
    return steps;
}

bool ClosesCircle(const std::vector<double>& pans) {
    if (pans.size() < 2) return false;
    const Steps steps = StepsOf(pans);
    return steps.round <= steps.widest_inside * (1 + 1e-6) + kSlack;
}

// The tilts of the lower and upper edges where they come nearest the row's middle: at the
// corners of a rectilinear frame, between them on a frame whose edges curve the other way.
struct Band {
    double low, high;
};

Band BandOf(const Lens& lens, double tilt) {
    const double w = lens.width_mm() / 2, h = lens.height_mm() / 2;
    const auto tilt_at = [&](double x, double y) {
        return PanTiltOf(EdgeRayAt(lens, 0, tilt, x, y)).tilt;
    };
    Band band{-90, 90};
    constexpr int kSteps = 64;
    for (int i = 0; i <= kSteps; ++i) {
        const double x = w * (2.0 * i / kSteps - 1);
        band.low = std::max(band.low, tilt_at(x, -h));
        band.high = std::min(band.high, tilt_at(x, h));
    }
    const Outline outline = OutlineOf(lens, 0, tilt, 4);
    if (outline.zenith) band.high = 90;
    if (outline.nadir) band.low = -90;
    return band;
}

struct Field {
    double pan_low = 0, pan_high = 0; // unless full circle
    double tilt_low = 0, tilt_high = 0;
    double step = 1;
    std::size_t pans = 1, tilts = 1;
    bool full = false;

    double PanAt(std::size_t j) const {
        if (full) return 360.0 * static_cast<double>(j) / static_cast<double>(pans);
        return pans == 1 ? pan_low
                         : pan_low + (pan_high - pan_low) * static_cast<double>(j) /
                                         static_cast<double>(pans - 1);
    }
    double TiltAt(std::size_t i) const {
        return tilts == 1 ? tilt_low
                          : tilt_low + (tilt_high - tilt_low) * static_cast<double>(i) /
                                           static_cast<double>(tilts - 1);
    }
};

// Counted in floating point, so that a count beyond any grid is refused, not converted.
double SamplesOver(double extent, double step) {
    return std::ceil(extent / step - kSlack) + 1;
}

// Runs of pan samples, each from its first to its last (inclusive), within the field's pans.
struct SampleRuns {
    struct Run {
        std::size_t first, last;
    };
    std::array<Run, 6> runs{}; // a run in each of five turns, or two about a full field's seam
    std::size_t count = 0;

    void Add(long long first, long long last) {
        if (first <= last && count < runs.size())
            runs[count++] = {static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
    }
};

// The pan samples j whose pans lie between low and high (degrees, in any turn; some j in more
// than one run): widened, with a sample more to either side against rounding, else a sample
// fewer.
SampleRuns SamplesWithin(const Field& f, double low, double high, bool widen) {
    SampleRuns within;
    const long long n = static_cast<long long>(f.pans);
    const long long more = widen ? 1 : -1;
    const auto first_of = [&](double at) {
        return (widen ? WholeFloor(at) : -WholeFloor(-at)) - more;
    };
    const auto last_of = [&](double at) {
        return (widen ? -WholeFloor(-at) : WholeFloor(at)) + more;
    };
    if (f.full) {
        const double per_degree = static_cast<double>(n) / 360.0;
        const long long first = first_of(low * per_degree), last = last_of(high * per_degree);
        if (last - first + 1 >= n) {
            within.Add(0, n - 1);
            return within;
        }
        const long long j = ((first % n) + n) % n, end = j + (last - first);
        within.Add(j, std::min(end, n - 1));
        within.Add(0, end - n);
        return within;
    }
    const double per_degree = static_cast<double>(n - 1) / (f.pan_high - f.pan_low);
    for (int turns = -2; turns <= 2; ++turns) {
        const double from = (low + 360.0 * turns - f.pan_low) * per_degree;
        const double to = (high + 360.0 * turns - f.pan_low) * per_degree;
        if (to < -1 || from > static_cast<double>(n)) continue;
        within.Add(std::max(0LL, first_of(from)), std::min(n - 1, last_of(to)));
    }
    return within;
}

// Calls visit(j) for the pan samples j of `runs` that lie in none of `left_out`.
template <typename Visit>
void ForSamplesOutside(const SampleRuns& runs, const SampleRuns& left_out, Visit visit) {
    for (std::size_t r = 0; r < runs.count; ++r) {
        std::size_t j = runs.runs[r].first;
        const std::size_t last = runs.runs[r].last;
        while (j <= last) {
            std::size_t end = last;
            bool skipped = false;
            for (std::size_t k = 0; k < left_out.count; ++k) {
                const SampleRuns::Run& out = left_out.runs[k];
                if (out.first <= j && j <= out.last) {
                    j = out.last + 1;
                    skipped = true;
                    break;
                }
                if (out.first > j) end = std::min(end, out.first - 1);
            }
            if (skipped) continue;
            for (; j <= end; ++j) visit(j);
        }
    }
}

template <typename Visit>
void ForSamplesWithin(const Field& f, double low, double high, bool widen, Visit visit) {
    ForSamplesOutside(SamplesWithin(f, low, high, widen), SampleRuns{}, visit);
}

// The pan samples whose pans the frame's pan extent may take in.
SampleRuns SamplesNear(const Field& f, const Placed& frame) {
    if (frame.round || f.pans == 1) {
        SampleRuns all;
        all.Add(0, static_cast<long long>(f.pans) - 1);
        return all;
    }
    return SamplesWithin(f, frame.left, frame.right, true);
}

// One bit a sample of the field, row after row of samples, set while no frame sees it.
class OpenBits {
  public:
    explicit OpenBits(std::size_t samples) : size_(samples), words_((samples + 63) / 64, 0) {}

    std::size_t size() const { return size_; }
    bool Open(std::size_t at) const { return ((words_[at / 64] >> (at % 64)) & 1U) != 0; }
    void Close(std::size_t at) { words_[at / 64] &= ~(std::uint64_t{1} << (at % 64)); }
    void Set(std::size_t at) { words_[at / 64] |= std::uint64_t{1} << (at % 64); }
    // The first open sample from `from` on, or size() where none is.
    std::size_t NextOpen(std::size_t from) const {
        std::size_t word = from / 64;
        if (word >= words_.size()) return size_;
        std::uint64_t bits = words_[word] & (~std::uint64_t{0} << (from % 64));
        while (bits == 0) {
            if (++word == words_.size()) return size_;
            bits = words_[word];
        }
        return std::min(size_, word * 64 + static_cast<std::size_t>(LowestBit(bits)));
    }

  private:
    static int LowestBit(std::uint64_t bits) {
        int at = 0;
        while ((bits & 1U) == 0) {
            bits >>= 1;
            ++at;
        }
        return at;
    }

    std::size_t size_;
    std::vector<std::uint64_t> words_;
};

// A reach along a meridian from `from` toward `to` (degrees of tilt), as far as it is sure
// before any direction is tested: short of `sure` a frame that sees `from` sees every tilt.
struct ReachStart {
    FramesByPan::Meridian meridian;
    double from, to;
    double sure;
    bool seen; // some frame sees `from`

    // The least the reach can give (the most, reaching down): the bisection that ends it never
    // falls short of `sure` by more than a billionth of a step.
    double Surely(double step) const {
        const double room = 1e-6 * step;
        return to > from ? std::min(sure, to) - room : std::max(sure, to) + room;
    }
};

// Any frame that sees `from` sees as far as it surely does: the farthest of them serves. Of a
// row's frames, the farthest reach is mostly that of the frame nearest the meridian (toward a
// pole) or of the one farthest from it (away from the pole), so those two are read first; of
// the others only those are read whose tests do not clearly fail at the farthest reach yet,
// which a few products tell where the reach takes four arc tangents. `seeing` is room for the
// frames that see `from`.
ReachStart StartReach(const Sensor& sensor, const FramesByPan& frames, double pan, double from,
                      double to, std::vector<const Placed*>& seeing) {
    ReachStart start{frames.MeridianAt(pan), from, to, from, false};
    const double direction = to > from ? 1 : -1;
    if (!sensor.Quick()) {
        start.seen = frames.Seeing(sensor, start.meridian, from) != nullptr;
        return start;
    }
    seeing.clear();
    frames.ForEachSeeing(sensor, start.meridian, from,
                         [&](const Placed& frame) { seeing.push_back(&frame); });
    if (seeing.empty()) return start;
    const auto off_of = [pan](const Placed* frame) { return WrappedPan(pan - frame->pan); };
    const auto nearer = [&](const Placed* a, const Placed* b) {
        return std::fabs(off_of(a)) < std::fabs(off_of(b));
    };
    std::iter_swap(seeing.begin(), std::min_element(seeing.begin(), seeing.end(), nearer));
    if (seeing.size() > 2)
        std::iter_swap(seeing.begin() + 1,
                       std::max_element(seeing.begin() + 1, seeing.end(), nearer));
    double sure_ct = 1, sure_st = 0; // of start.sure
    for (const Placed* frame : seeing) {
        const Sensor::EdgeTests tests = sensor.EdgeTestsOf(frame->turn, off_of(frame));
        if (start.seen && std::fabs(start.sure - from) < 179 &&
            Sensor::ClearlyFails(tests, sure_ct, sure_st))
            continue;
        const double reach = Sensor::SureTilt(tests, from, direction);
        const double sure = direction > 0 ? std::min(frame->high, from + reach)
                                          : std::max(frame->low, from - reach);
        if (start.seen && !(direction > 0 ? sure > start.sure : sure < start.sure)) continue;
        start.sure = sure;
        start.seen = true;
        sure_ct = std::cos(Radians(sure));
        sure_st = std::sin(Radians(sure));
    }
    return start;
}

// Reaches along the meridian from the start toward its end while the frames see it; returns
// the last tilt seen.
double Reach(const Sensor& sensor, const FramesByPan& frames, const ReachStart& start,
             double step) {
    const double from = start.from, to = start.to, sure = start.sure;
    const double direction = to > from ? 1 : -1;
    const auto seen_at = [&](double tilt) {
        return (sure - tilt) * direction > 0 || frames.AnySees(sensor, start.meridian, tilt);
    };
    // At most kMostReachSteps steps, each of them advancing the tilt.
    const double stride = std::max(step, std::fabs(to - from) / kMostReachSteps);
    double seen = from;
    for (double taken = 0; taken < kMostReachSteps && seen * direction < to * direction; ++taken) {
        const double next =
            direction > 0 ? std::min(to, seen + stride) : std::max(to, seen - stride);
        if (!(next * direction > seen * direction)) break;
        if (!seen_at(next)) {
            double lo = seen, hi = next;
            for (int k = 0; k < kBisections; ++k) {
                const double mid = (lo + hi) / 2;
                (seen_at(mid) ? lo : hi) = mid;
            }
            return lo;
        }
        seen = next;
    }
    return seen;
}

class Analysis {
  public:
    Analysis(const PlanView& view, const Lens& lens, const FieldAsked* field)
        : lens_(lens), sensor_(lens), asked_(field) {
        for (const PlanRow& row : RowsOf(view)) {
            FrameRow frame_row;
            frame_row.tilt = AngleOf(row.tilt);
            for (const Angle& pan : row.pans) frame_row.pans.push_back(AngleOf(pan));
            frame_row.pole = IsPole(frame_row.tilt) && frame_row.pans.size() == 1;
            coverage_.rows.push_back(frame_row);
            placed_.emplace_back();
            const Extent shape = ShapeOf(lens, frame_row.tilt);
            for (double pan : frame_row.pans)
                placed_.back().push_back(PlaceOf(shape, pan, frame_row.tilt));
        }
        for (const std::vector<Placed>& row : placed_) by_pan_.emplace_back(row);
        for (const FrameRow& row : coverage_.rows)
            coverage_.full_circle = coverage_.full_circle || ClosesCircle(SortedPans(row));
    }

    Coverage Run() {
        if (coverage_.rows.empty()) return coverage_;
        for (FrameRow& row : coverage_.rows) row.h_overlap = RowOverlap(row);
        MakeField();
        VerticalOverlaps();
        FindGaps();
        return coverage_;
    }

  private:
    double RowOverlap(const FrameRow& row) const {
        if (row.pole) return kNone;
        const std::vector<double> pans = SortedPans(row);
        const Steps steps = StepsOf(pans);
        double widest = steps.widest_inside;
        if (coverage_.full_circle) widest = std::max(widest, steps.round);
        if (widest == 0) return kNone;
        return 1 - widest / (2 * NarrowestHalfPan(lens_, row.tilt));
    }

    void MakeField() {
        Field& f = field_;
        bool any = false;
        f.tilt_low = 90;
        f.tilt_high = -90;
        for (const FrameRow& row : coverage_.rows) {
            const Band band = BandOf(lens_, row.tilt);
            f.tilt_low = std::min(f.tilt_low, row.pole ? row.tilt : band.low);
            f.tilt_high = std::max(f.tilt_high, row.pole ? row.tilt : band.high);
            if (row.pole) continue;
            for (double pan : row.pans) {
                f.pan_low = any ? std::min(f.pan_low, pan) : pan;
                f.pan_high = any ? std::max(f.pan_high, pan) : pan;
                any = true;
            }
        }
        if (asked_ != nullptr) {
            f.tilt_low = std::min(f.tilt_low, asked_->tilt_low);
            f.tilt_high = std::max(f.tilt_high, asked_->tilt_high);
        }
        // Frames at the poles alone see every pan between them.
        f.full = coverage_.full_circle || !any;
        const double pan_extent = f.full ? 360 : f.pan_high - f.pan_low;
        const double tilt_extent = std::max(0.0, f.tilt_high - f.tilt_low);
        f.step = std::min(lens_.HorizontalAngle(), lens_.VerticalAngle()) /
                 (asked_ != nullptr ? asked_->samples_across : kSamplesAcross);
        const double pans = f.full ? std::ceil(360 / f.step) : SamplesOver(pan_extent, f.step);
        const double tilts = SamplesOver(tilt_extent, f.step);
        CheckSampling(pans, tilts, pan_extent, tilt_extent);
        f.pans = static_cast<std::size_t>(pans);
        f.tilts = static_cast<std::size_t>(tilts);
    }

    // The search for holes holds a bit a sample, and a byte and three numbers a pan: refused
    // before any is made where the samples are more than it takes, or more than the memory
    // left holds.
    void CheckSampling(double pans, double tilts, double pan_extent, double tilt_extent) const {
        const double samples = pans * tilts;
        const double across = std::min(lens_.HorizontalAngle(), lens_.VerticalAngle());
        if (!(samples <= kMostSamples) || !(pans >= 1 && tilts >= 1))
            throw Refusal(Printf(
                "the frames are too small for the field they cover to be checked: %s x %s "
                "degrees sampled every %s degrees (the frame's %s degrees over %s) takes %.0f "
                "samples, more than the %.0f that the coverage check takes; plan a smaller field "
                "or use a shorter focal length",
                FormatNumber(pan_extent, 1).c_str(), FormatNumber(tilt_extent, 1).c_str(),
                FormatNumber(field_.step, 6).c_str(), FormatNumber(across, 3).c_str(),
                FormatNumber(across / field_.step).c_str(), samples, kMostSamples));
        const auto bytes = static_cast<std::uint64_t>(
            std::ceil(samples / 64) * sizeof(std::uint64_t) + pans * (1 + 3 * sizeof(double)));
        if (!FitsInMemoryLeft(bytes))
            throw Refusal(Printf("the coverage check is too large for this machine (%.0f "
                                 "samples: %llu MiB, %llu MiB of memory left for it)",
                                 samples, MiB(bytes, true), MiB(MemoryLeft(), false)));
    }

    void VerticalOverlaps() {
        std::vector<std::size_t> order(coverage_.rows.size());
        for (std::size_t r = 0; r < order.size(); ++r) order[r] = r;
        std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return coverage_.rows[a].tilt < coverage_.rows[b].tilt;
        });
        for (FrameRow& row : coverage_.rows) row.v_overlap_above = kNone;
        const double step = MeasureStep();
        std::vector<const Placed*> seeing;
        for (std::size_t k = 0; k + 1 < order.size(); ++k) {
            const std::size_t lower = order[k], upper = order[k + 1];
            const double low_tilt = coverage_.rows[lower].tilt;
            const double high_tilt = coverage_.rows[upper].tilt;
            // Each pan's reaches are started first: what they surely reach bounds the overlap
            // from below, so that, taken from the least bound up, a pan whose bound is no less
            // than the least overlap found cannot lower it and is not reached along.
            struct Pan {
                ReachStart top, bottom;
                double surely;
            };
            std::vector<Pan> starts;
            for (const double pan : PansBetween(lower, upper)) {
                Pan at{StartReach(sensor_, by_pan_[lower], pan, low_tilt, 90, seeing),
                       StartReach(sensor_, by_pan_[upper], pan, high_tilt, -90, seeing), 0};
                if (!at.top.seen || !at.bottom.seen) continue; // a hole in the row, reported
                at.surely = at.top.Surely(step) - at.bottom.Surely(step);
                starts.push_back(at);
            }
            std::sort(starts.begin(), starts.end(),
                      [](const Pan& a, const Pan& b) { return a.surely < b.surely; });
            double least = kNone;
            for (const Pan& at : starts) {
                if (at.surely >= least) break;
                const double top = Reach(sensor_, by_pan_[lower], at.top, step);
                const double bottom = Reach(sensor_, by_pan_[upper], at.bottom, step);
                const double overlap = top - bottom;
                least = std::isnan(least) ? overlap : std::min(least, overlap);
            }
            coverage_.rows[lower].v_overlap_above = least / lens_.VerticalAngle();
        }
    }

    // Where two rows' overlap is read: evenly over the field, as finely whatever field the
    // holes are searched in, and at each frame's pan and halfway to its neighbour in either
    // row, where a tilted frame's edge comes nearest the other row, so that the least is not
    // missed between samples. A row whose frames stand closer than kSamplesAColumn of the even
    // samples has one within an eighth of a column of each such place, where the edge comes no
    // measurably nearer (it bends by the square of the distance), and takes none of its own.
    std::vector<double> PansBetween(std::size_t lower, std::size_t upper) const {
        const double step = MeasureStep();
        const std::size_t even =
            std::min<std::size_t>(field_.full ? static_cast<std::size_t>(std::ceil(360 / step))
                                              : SamplesOver(field_.pan_high - field_.pan_low, step),
                                  720);
        std::vector<double> pans;
        for (std::size_t j = 0; j < even; ++j) pans.push_back(SampledPan(j, even));
        for (const std::size_t r : {lower, upper}) {
            if (coverage_.rows[r].pole) continue;
            const std::vector<double> sorted = SortedPans(coverage_.rows[r]);
            if (sorted.size() * kSamplesAColumn > even) continue;
            for (std::size_t k = 0; k < sorted.size(); ++k) {
                pans.push_back(sorted[k]);
                if (k + 1 < sorted.size())
                    pans.push_back((sorted[k] + sorted[k + 1]) / 2);
                else if (coverage_.full_circle && sorted.size() > 1)
                    pans.push_back(sorted[k] + StepsOf(sorted).round / 2);
            }
        }
        return pans;
    }

    // Degrees between the samples of the overlap between rows: alike for the summary and the
    // fit, whatever field the holes are searched in, so that both find one figure.
    double MeasureStep() const {
        return std::min(lens_.HorizontalAngle(), lens_.VerticalAngle()) / kSamplesAcross;
    }

    double SampledPan(std::size_t j, std::size_t count) const {
        Field f = field_;
        f.pans = count;
        return f.PanAt(j);
    }

    // Marks the samples no frame sees, row by row of samples: each frame whose tilt extent
    // holds the row tests only the samples its pan extent reaches outside the part it surely
    // sees, and only those still open.
    OpenBits OpenSamples() const {
        const Field& f = field_;
        std::vector<double> pans(f.pans), sines(f.pans), cosines(f.pans);
        for (std::size_t j = 0; j < f.pans; ++j) {
            pans[j] = f.PanAt(j);
            sines[j] = std::sin(Radians(pans[j]));
            cosines[j] = std::cos(Radians(pans[j]));
        }
        std::vector<const Placed*> by_low;
        for (const std::vector<Placed>& row : placed_)
            for (const Placed& frame : row) by_low.push_back(&frame);
        std::sort(by_low.begin(), by_low.end(),
                  [](const Placed* a, const Placed* b) { return a->low < b->low; });
        std::vector<const Placed*> near;
        std::vector<SampleRuns> sure_runs;
        std::size_t next = 0;
        OpenBits open(f.pans * f.tilts);
        std::vector<char> row(f.pans);
        for (std::size_t i = 0; i < f.tilts; ++i) {
            const double tilt = f.TiltAt(i);
            // Sample tilts rise with i: frames join as their extent begins and leave past it.
            for (; next < by_low.size() && by_low[next]->low <= tilt; ++next)
                near.push_back(by_low[next]);
            near.erase(std::remove_if(near.begin(), near.end(),
                                      [tilt](const Placed* frame) { return frame->high < tilt; }),
                       near.end());
            const double ct = std::cos(Radians(tilt)), st = std::sin(Radians(tilt));
            std::fill(row.begin(), row.end(), 1);
            // Where a frame surely sees the row, no sample is tested: neither for it nor for
            // the frames it overlaps.
            SureHalfPans sure_of(sensor_, ct, st);
            sure_runs.assign(near.size(), SampleRuns{});
            for (std::size_t k = 0; k < near.size(); ++k) {
                const Placed& frame = *near[k];
                const double sure = sure_of.Of(frame.turn);
                if (!(sure > 0 && !frame.round && f.pans > 1)) continue;
                sure_runs[k] = SamplesWithin(f, std::max(frame.left, frame.pan - sure),
                                             std::min(frame.right, frame.pan + sure), false);
                for (std::size_t r = 0; r < sure_runs[k].count; ++r)
                    std::fill(row.begin() + static_cast<std::ptrdiff_t>(sure_runs[k].runs[r].first),
                              row.begin() +
                                  static_cast<std::ptrdiff_t>(sure_runs[k].runs[r].last + 1),
                              0);
            }
            for (std::size_t k = 0; k < near.size(); ++k) {
                const Placed& frame = *near[k];
                ForSamplesOutside(SamplesNear(f, frame), sure_runs[k], [&](std::size_t j) {
                    if (row[j] != 0 &&
                        Sees(sensor_, frame, pans[j], tilt, {ct * sines[j], st, ct * cosines[j]}))
                        row[j] = 0;
                });
            }
            for (std::size_t j = 0; j < f.pans; ++j)
                if (row[j] != 0) open.Set(i * f.pans + j);
        }
        return open;
    }

    void FindGaps() {
        const Field& f = field_;
        OpenBits open = OpenSamples();
        // Each hole is a connected patch of open samples, round the seam when the field is.
        const std::size_t n = f.pans;
        for (std::size_t start = open.NextOpen(0); start < open.size();
             start = open.NextOpen(start + 1)) {
            struct Sample {
                std::size_t i;
                long long u; // pan index, unwrapped
            };
            std::deque<Sample> queue{{start / n, static_cast<long long>(start % n)}};
            open.Close(start);
            long long u_low = queue.front().u, u_high = u_low;
            std::size_t i_low = queue.front().i, i_high = i_low;
            while (!queue.empty()) {
                const Sample s = queue.front();
                queue.pop_front();
                u_low = std::min(u_low, s.u);
                u_high = std::max(u_high, s.u);
                i_low = std::min(i_low, s.i);
                i_high = std::max(i_high, s.i);
                const auto visit = [&](std::size_t i, long long u) {
                    const long long nn = static_cast<long long>(n);
                    const long long j = ((u % nn) + nn) % nn;
                    if (!f.full && (u < 0 || u >= nn)) return;
                    const std::size_t at = i * n + static_cast<std::size_t>(j);
                    if (!open.Open(at)) return;
                    open.Close(at);
                    queue.push_back({i, u});
                };
                visit(s.i, s.u - 1);
                visit(s.i, s.u + 1);
                if (s.i > 0) visit(s.i - 1, s.u);
                if (s.i + 1 < f.tilts) visit(s.i + 1, s.u);
            }
            Gap gap;
            gap.all_round = f.full && u_high - u_low + 1 >= static_cast<long long>(n);
            const double pan_step = f.full ? 360.0 / static_cast<double>(n)
                                           : (n > 1 ? (f.pan_high - f.pan_low) / (n - 1) : 0);
            const double base = f.full ? 0 : f.pan_low;
            gap.pan_low = gap.all_round ? 0 : base + static_cast<double>(u_low) * pan_step;
            gap.pan_high = gap.all_round ? 360 : base + static_cast<double>(u_high) * pan_step;
            gap.tilt_low = f.TiltAt(i_low);
            gap.tilt_high = f.TiltAt(i_high);
            // The hole's edge lies between its last open sample and the next seen one.
            const double tilt_step = f.tilts > 1 ? (f.tilt_high - f.tilt_low) / (f.tilts - 1) : 0;
            gap.tilt_low = std::max(f.tilt_low, gap.tilt_low - tilt_step / 2);
            gap.tilt_high = std::min(f.tilt_high, gap.tilt_high + tilt_step / 2);
            if (!gap.all_round) {
                gap.pan_low -= pan_step / 2;
                gap.pan_high += pan_step / 2;
                if (!f.full) {
                    gap.pan_low = std::max(f.pan_low, gap.pan_low);
                    gap.pan_high = std::min(f.pan_high, gap.pan_high);
                }
            }
            NameRows(&gap);
            coverage_.gaps.push_back(gap);
        }
    }

    // The rows the hole spans, or the two it lies between.
    void NameRows(Gap* gap) const {
        const std::vector<FrameRow>& rows = coverage_.rows;
        const double middle = (gap->tilt_low + gap->tilt_high) / 2;
        std::size_t lowest = 0, highest = 0, below = 0, above = 0;
        const auto lower = [&](std::size_t r, std::size_t than) {
            return than == 0 || rows[r].tilt < rows[than - 1].tilt;
        };
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const double tilt = rows[r].tilt;
            if (tilt >= gap->tilt_low - field_.step && tilt <= gap->tilt_high + field_.step) {
                if (lowest == 0 || lower(r, lowest)) lowest = r + 1;
                if (highest == 0 || !lower(r, highest)) highest = r + 1;
            }
            if (tilt < middle && (below == 0 || !lower(r, below))) below = r + 1;
            if (tilt > middle && (above == 0 || lower(r, above))) above = r + 1;
        }
        gap->in_rows = lowest != 0;
        gap->row_below = gap->in_rows ? lowest : below;
        gap->row_above = gap->in_rows ? highest : above;
    }

    const Lens& lens_;
    const Sensor sensor_;
    const FieldAsked* asked_;
    Coverage coverage_;
    std::vector<std::vector<Placed>> placed_; // by row
    std::vector<FramesByPan> by_pan_;         // of placed_
    Field field_;
};

std::string Degrees(double value) {
    return FormatNumber(value, 1);
}

struct Arc {
    double left, right; // degrees of pan, right >= left
};

// The arc the union of `arcs` covers: everything but the widest gap between them.
void CloseArcs(std::vector<Arc> arcs, CoveredField* field) {
    for (Arc& arc : arcs) {
        const double shift = std::floor(arc.left / 360.0) * 360.0;
        arc.left -= shift;
        arc.right -= shift;
        if (arc.right - arc.left >= 360.0) {
            field->left = -180;
            field->width = 360;
            return;
        }
    }
    std::sort(arcs.begin(), arcs.end(), [](const Arc& a, const Arc& b) { return a.left < b.left; });
    const std::size_t n = arcs.size();
    double reach = arcs[0].right, widest = 0, gap_end = arcs[0].left;
    for (std::size_t i = 1; i <= n; ++i) {
        const Arc next = i < n ? arcs[i] : Arc{arcs[0].left + 360, arcs[0].right + 360};
        if (next.left - reach > widest) {
            widest = next.left - reach;
            gap_end = next.left;
        }
        reach = std::max(reach, next.right);
    }
    field->left = HalfTurnPan(gap_end);
    field->width = widest > 0 ? 360 - widest : 360;
    if (widest <= 0) field->left = -180;
}

} // namespace

bool IsPole(double tilt) {
    return std::fabs(std::fabs(tilt) - 90.0) < kSlack;
}

bool PoleFrameMayOverlap(const Lens& lens, double overlap) {
    const double pole_reach = std::min(lens.HorizontalAngle(), lens.VerticalAngle()) / 2;
    return pole_reach >= lens.VerticalAngle() * overlap - kSlack;
}

double HalfTurnPan(double pan) {
    const double half_turns = std::remainder(pan, 360.0);
    return half_turns == -180.0 ? 180.0 : half_turns;
}

double NarrowestHalfPan(const Lens& lens, double tilt) {
    if (IsPole(tilt)) return 180;
    double least = 180;
    for (int i = 0; i <= kEdgeSteps; ++i) {
        const double y = lens.height_mm() * (static_cast<double>(i) / kEdgeSteps - 0.5);
        least = std::min(least, PanTiltOf(EdgeRayAt(lens, 0, tilt, lens.width_mm() / 2, y)).pan);
    }
    return least;
}

RowReach::RowReach(const Lens& lens, double tilt, std::uint32_t columns, double first_pan)
    : tilt_(tilt), first_pan_(first_pan), step_(360.0 / std::max<std::uint32_t>(1, columns)),
      columns_(columns), pole_(IsPole(tilt) && columns == 1),
      zenith_(FrameSees(lens, 0, tilt, {0, 1, 0})), nadir_(FrameSees(lens, 0, tilt, {0, -1, 0})) {
    if (pole_) {
        // Round the pole, the outline's points by their pan.
        const Outline outline = OutlineOf(lens, first_pan, tilt, kPoleSteps);
        std::vector<PanTilt> points = outline.points;
        for (PanTilt& at : points) at.pan = std::fmod(std::fmod(at.pan, 360.0) + 360.0, 360.0);
        std::sort(points.begin(), points.end(),
                  [](const PanTilt& a, const PanTilt& b) { return a.pan < b.pan; });
        for (const PanTilt& at : points) {
            round_.pans.push_back(at.pan);
            round_.tilts.push_back(at.tilt);
        }
        return;
    }
    const double w = lens.width_mm() / 2, h = lens.height_mm() / 2;
    constexpr int kSteps = 64;
    side_ = 180;
    for (int i = -kSteps; i <= kSteps; ++i)
        side_ =
            std::min(side_, std::fabs(PanTiltOf(EdgeRayAt(lens, 0, tilt, w, h * i / kSteps)).pan));
    for (int i = 0; i <= kSteps; ++i) {
        const double x = w * i / kSteps;
        for (auto [profile, y] : {std::pair{&top_, h}, std::pair{&bottom_, -h}}) {
            const PanTilt at = PanTiltOf(EdgeRayAt(lens, 0, tilt, x, y));
            // Outward along the edge its pan grows; held so where rounding would turn it back.
            profile->pans.push_back(profile->pans.empty()
                                        ? std::fabs(at.pan)
                                        : std::max(profile->pans.back(), std::fabs(at.pan)));
            profile->tilts.push_back(at.tilt);
        }
    }
}

double RowReach::At(const Profile& profile, double pan) {
    const std::vector<double>& pans = profile.pans;
    const std::size_t i =
        static_cast<std::size_t>(std::upper_bound(pans.begin(), pans.end(), pan) - pans.begin());
    if (i == 0) return profile.tilts.front();
    if (i == pans.size()) return profile.tilts.back();
    const double along = (pan - pans[i - 1]) / (pans[i] - pans[i - 1]);
    return profile.tilts[i - 1] + along * (profile.tilts[i] - profile.tilts[i - 1]);
}

double RowReach::FromNearest(double pan) const {
    return std::fabs(Wrapped(pan - first_pan_, step_));
}

// Of the outline's two points either side of the pan, the one nearer the pole: the outline
// bends toward the pole no further between them, its nearest points (an edge's middle) among
// them.
double RowReach::RoundPole(double pan) const {
    const std::vector<double>& pans = round_.pans;
    const double turned = std::fmod(std::fmod(pan, 360.0) + 360.0, 360.0);
    const std::size_t after =
        static_cast<std::size_t>(std::lower_bound(pans.begin(), pans.end(), turned) - pans.begin());
    const double a = round_.tilts[after % pans.size()];
    const double b = round_.tilts[(after + pans.size() - 1) % pans.size()];
    return tilt_ > 0 ? std::max(a, b) : std::min(a, b);
}

// From the nearest frame's edge, and on through the frames further round whose sides the pan
// passes between (so that it runs from one of their edges to the other) and whose span along
// it meets what the nearer ones reach.
double RowReach::Along(double pan, bool up) const {
    const Profile& ahead = up ? top_ : bottom_;
    const Profile& behind = up ? bottom_ : top_;
    const auto further = [up](double a, double b) { return up ? a > b : a < b; };
    const double nearest = FromNearest(pan);
    double reach = At(ahead, nearest);
    for (std::uint32_t k = 1; k <= columns_ && k * step_ - nearest <= side_; ++k)
        for (const double off : {k * step_ - nearest, k * step_ + nearest}) {
            if (off > side_ || further(At(behind, off), reach)) continue;
            const double end = At(ahead, off);
            if (further(end, reach)) reach = end;
        }
    return reach;
}

double RowReach::Up(double pan) const {
    if (pole_) return tilt_ > 0 ? 90 : RoundPole(pan);
    return Along(pan, true);
}

double RowReach::Down(double pan) const {
    if (pole_) return tilt_ < 0 ? -90 : RoundPole(pan);
    return Along(pan, false);
}

double LeastOverlapOf(const Lens& lens, const RowReach& lower, const RowReach& upper) {
    if (lower.zenith() || upper.nadir()) return kNone;
    constexpr int kEven = 720;
    double least = std::numeric_limits<double>::infinity();
    const auto at = [&](double pan) { least = std::min(least, lower.Up(pan) - upper.Down(pan)); };
    for (int j = 0; j < kEven; ++j) at(360.0 * j / kEven);
    for (const RowReach* row : {&lower, &upper})
        if (!row->pole_)
            for (double pan = row->first_pan_; pan < row->first_pan_ + 360 - kSlack;
                 pan += row->step_ / 2)
                at(pan);
    return least / lens.VerticalAngle();
}

CoveredField FieldOf(const PlanView& view, const Lens& lens) {
    RowOutlines outlines(lens);
    CoveredField field;
    std::vector<Arc> arcs;
    bool placed = false;
    double last_pan = 0, last_tilt = 0;
    ForEachShot(view, [&](const Shot& shot) {
        const double pan = AngleOf(shot.pan), tilt = AngleOf(shot.tilt);
        // The exposures of a tile share its footprint.
        if (placed && pan == last_pan && tilt == last_tilt) return;
        placed = true;
        last_pan = pan;
        last_tilt = tilt;
        const Extent e = ExtentOf(outlines.At(pan, tilt, kFieldSteps), pan, tilt);
        arcs.push_back({e.left, e.right});
        field.tilt_low = std::min(field.tilt_low, e.low);
        field.tilt_high = std::max(field.tilt_high, e.high);
    });
    if (!arcs.empty()) CloseArcs(arcs, &field);
    return field;
}

Vec3 DirectionOf(double pan, double tilt) {
    const double ct = std::cos(Radians(tilt));
    return {ct * std::sin(Radians(pan)), std::sin(Radians(tilt)), ct * std::cos(Radians(pan))};
}

bool FrameSees(const Lens& lens, double pan, double tilt, const Vec3& direction) {
    return OnSensor(lens, ToCamera(direction, pan, tilt));
}

Outline OutlineOf(const Lens& lens, double pan, double tilt, int steps) {
    Outline outline;
    const double w = lens.width_mm() / 2, h = lens.height_mm() / 2;
    outline.points.reserve(static_cast<std::size_t>(4 * steps));
    double last = pan;
    for (int edge = 0; edge < 4; ++edge) {
        for (int i = 0; i < steps; ++i) {
            const double s = -1 + 2.0 * i / steps;
            const double xy[4][2] = {{s * w, -h}, {w, s * h}, {-s * w, h}, {-w, -s * h}};
            const PanTilt at = PanTiltOf(EdgeRayAt(lens, pan, tilt, xy[edge][0], xy[edge][1]));
            // A point at a pole has no pan of its own: it keeps its neighbour's.
            const double unwrapped = std::fabs(at.tilt) >= 90 - kSlack
                                         ? last
                                         : last + std::remainder(at.pan - last, 360.0);
            outline.points.push_back({unwrapped, at.tilt});
            last = unwrapped;
        }
    }
    outline.zenith = FrameSees(lens, pan, tilt, {0, 1, 0});
    outline.nadir = FrameSees(lens, pan, tilt, {0, -1, 0});
    return outline;
}

const Outline& RowOutlines::At(double pan, double tilt, int steps,
                               const std::vector<std::size_t>* kept) {
    // Enough for the few densities one drawing asks of a row.
    constexpr std::size_t kShapesKept = 4;
    auto shape = std::find_if(shapes_.begin(), shapes_.end(),
                              [&](const Shape& s) { return s.tilt == tilt && s.steps == steps; });
    if (shape == shapes_.end()) {
        if (shapes_.size() == kShapesKept) shapes_.erase(shapes_.begin());
        shapes_.push_back({tilt, steps, OutlineOf(lens_, 0, tilt, steps)});
        shape = shapes_.end() - 1;
    }
    moved_.zenith = shape->outline.zenith;
    moved_.nadir = shape->outline.nadir;
    const std::vector<PanTilt>& points = shape->outline.points;
    moved_.points.clear();
    const auto move = [&](std::size_t i) {
        if (i < points.size()) moved_.points.push_back({points[i].pan + pan, points[i].tilt});
    };
    if (kept == nullptr)
        for (std::size_t i = 0; i < points.size(); ++i) move(i);
    else
        for (const std::size_t i : *kept) move(i);
    return moved_;
}

Coverage CoverageOf(const PlanView& view, const Lens& lens, const FieldAsked* field) {
    return Analysis(view, lens, field).Run();
}

LeastOverlaps LeastOverlapsOf(const Coverage& coverage) {
    // fmin passes over NaN, a row without a neighbour.
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    LeastOverlaps overlaps{kNone, kNone};
    for (const FrameRow& row : coverage.rows) {
        overlaps.along = std::fmin(overlaps.along, row.h_overlap);
        overlaps.between = std::fmin(overlaps.between, row.v_overlap_above);
    }
    return overlaps;
}

std::string GapText(const Coverage& coverage, const Gap& gap) {
    const auto tilt_of = [&](std::size_t row) { return Degrees(coverage.rows[row - 1].tilt); };
    std::string where;
    if (gap.in_rows && gap.row_below == gap.row_above) {
        where = Printf("in row %zu (tilt %s)", gap.row_below, tilt_of(gap.row_below).c_str());
    } else if (gap.in_rows) {
        where = Printf("in rows %zu to %zu (tilt %s to %s)", gap.row_below, gap.row_above,
                       tilt_of(gap.row_below).c_str(), tilt_of(gap.row_above).c_str());
    } else if (gap.row_below != 0 && gap.row_above != 0) {
        where = Printf("between rows %zu and %zu (tilt %s and %s)", gap.row_below, gap.row_above,
                       tilt_of(gap.row_below).c_str(), tilt_of(gap.row_above).c_str());
    } else {
        const std::size_t row = gap.row_below != 0 ? gap.row_below : gap.row_above;
        where = Printf("%s row %zu (tilt %s)", gap.row_below != 0 ? "above" : "below", row,
                       tilt_of(row).c_str());
    }
    const std::string pans = gap.all_round
                                 ? std::string("all round")
                                 : "pan " + Degrees(gap.pan_low) + " to " + Degrees(gap.pan_high);
    return where + ": " + pans + ", tilt " + Degrees(gap.tilt_low) + " to " +
           Degrees(gap.tilt_high);
}

} // namespace tarvix_planner
