// Fit requests for the tests, built by naming only what differs from FitRequest's defaults: a
// lens of `focal` mm on a 36x24 mm sensor (or the one given), then what a case changes, as in
// AskedFit(50).Field(-30, 30).Portrait().
#ifndef TARVIX_TESTS_FIT_REQUEST_H
#define TARVIX_TESTS_FIT_REQUEST_H

#include "planner/fit.h"

namespace tarvix_test {

class AskedFit {
  public:
    explicit AskedFit(double focal, double width = 36, double height = 24) {
        r_.focal_mm = focal;
        r_.sensor_width_mm = width;
        r_.sensor_height_mm = height;
    }
    AskedFit& Overlap(double overlap) {
        r_.overlap = overlap;
        return *this;
    }
    AskedFit& Field(double tilt_low, double tilt_high) {
        r_.tilt_low = tilt_low;
        r_.tilt_high = tilt_high;
        return *this;
    }
    AskedFit& Turn(double h_angle) {
        r_.h_angle = h_angle;
        return *this;
    }
    AskedFit& Portrait(bool portrait = true) {
        r_.portrait = portrait;
        return *this;
    }
    AskedFit& Projecting(tarvix_planner::Projection projection) {
        r_.projection = projection;
        return *this;
    }
    AskedFit& Circle(double circle_mm) {
        r_.circle_mm = circle_mm;
        return *this;
    }
    AskedFit& Widest(double max_angle_deg) {
        r_.max_angle_deg = max_angle_deg;
        return *this;
    }
    AskedFit& Reduced(bool reduction = true) {
        r_.reduction = reduction;
        return *this;
    }
    operator tarvix_planner::FitRequest() const { return r_; }

  private:
    tarvix_planner::FitRequest r_;
};

} // namespace tarvix_test

#endif
