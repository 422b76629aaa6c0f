// Every field of an assembly or lens record as one text, so that tests and fuzz targets can
// tell whether two records are equal and show where they differ.
#ifndef TARVIX_TESTS_RECORD_IMAGE_H
#define TARVIX_TESTS_RECORD_IMAGE_H

#include <cstdio>
#include <string>

#include "TarvixAssembly.h"
#include "TarvixLens.h"

namespace tarvix_test {

inline void AppendNumber(std::string& out, const char* name, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s=%.17g\n", name, value);
    out += buffer;
}

inline void AppendText(std::string& out, const char* name, const char* text) {
    out += name;
    out += text != nullptr ? "=\"" + std::string(text) + "\"\n" : " none\n";
}

inline std::string Image(const CTarvixAssembly& a) {
    std::string out;
    AppendText(out, "description", a.description);
    const struct {
        const char* name;
        double value;
    } scalars[] = {
        {"horizontal_drive", double(a.horizontal_drive)},
        {"horizontal_drive2", double(a.horizontal_drive2)},
        {"vertical_drive", double(a.vertical_drive)},
        {"zoom_drive", double(a.zoom_drive)},
        {"battery_unit", double(a.battery_unit)},
        {"lasertracker_unit", double(a.lasertracker_unit)},
        {"iris_unit", double(a.iris_unit)},
        {"focus_unit", double(a.focus_unit)},
        {"x_slide", double(a.x_slide)},
        {"y_slide", double(a.y_slide)},
        {"z_slide", double(a.z_slide)},
        {"battery_voltage_min", a.battery_voltage_min},
        {"battery_voltage_max", a.battery_voltage_max},
        {"shot_trigger.unit", double(a.shot_trigger.unit)},
        {"shot_trigger.param", double(a.shot_trigger.param)},
        {"preshot_trigger.unit", double(a.preshot_trigger.unit)},
        {"preshot_trigger.param", double(a.preshot_trigger.param)},
        {"lasertracker_orientation_theta", a.lasertracker_orientation_theta},
        {"lasertracker_orientation_phi", a.lasertracker_orientation_phi},
        {"lasertracker_offset_x", a.lasertracker_offset_x},
        {"lasertracker_offset_y", a.lasertracker_offset_y},
        {"lasertracker_offset_z", a.lasertracker_offset_z},
        {"lasertracker_scale", a.lasertracker_scale},
        {"splash", double(a.splash)},
    };
    for (const auto& s : scalars) AppendNumber(out, s.name, s.value);
    for (int id = 0; id < CTarvixAssembly::kDevices; ++id) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "device %d: accel %d voltage %d %d parking %d %.17g delay %d %d gauge %d "
                      "%d calibration",
                      id, a.drive_accel_time[id], a.drive_voltage[id].voltage1,
                      a.drive_voltage[id].voltage2, int(a.drive_parking[id].parking_defined),
                      a.drive_parking[id].parking_position, a.delay[id].delay_init,
                      a.delay[id].delay_park, a.gauge[id].gauge_unit, a.gauge[id].gauge_mode);
        out += line;
        for (const CTarvixAssembly::calibration* c = a.drive_calibration[id]; c != nullptr;
             c = c->next)
            out += " " + std::to_string(c->first) + "/" + std::to_string(c->second);
        out += '\n';
    }
    out += "apertures";
    for (const CTarvixAssembly::aperture* p = a.aperture_table; p != nullptr; p = p->next) {
        char pair[96];
        std::snprintf(pair, sizeof pair, " %.17g/%.17g", p->value, p->fstop);
        out += pair;
    }
    out += '\n';
    return out;
}

inline std::string Image(const CTarvixLens& lens) {
    std::string out;
    AppendText(out, "name", lens.name);
    AppendText(out, "notes", lens.notes);
    out += "markers";
    for (const CTarvixLens::ZoomDrive::marker* m = lens.zoom.markers; m != nullptr; m = m->next) {
        char pair[96];
        std::snprintf(pair, sizeof pair, " %.17g/%.17g", m->focal_length, m->drive_angle);
        out += pair;
    }
    out += '\n';
    return out;
}

} // namespace tarvix_test

#endif
