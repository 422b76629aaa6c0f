#include "keys.h"

#include <algorithm>

#include <TARVIXsettings.h>

namespace tarvix_tool {

const KeyList& ConfigKeys() {
    static const KeyList keys = {"port",
                                 "bluetooth_mac",
                                 "hostname",
                                 "max-device",
                                 "simultaneous",
                                 "packetrate",
                                 "debuglevel",
                                 "logfile",
                                 "verbose",
                                 "resume",
                                 "hibernatefile",
                                 "edition",
                                 "h-angle",
                                 "h-stopover-cnt",
                                 "tilecount-reduction",
                                 "h-limit_lower",
                                 "h-limit",
                                 "h-inverse",
                                 "quickshot",
                                 "twister",
                                 "quickshot_return",
                                 "columnwise",
                                 "v-l-angle",
                                 "v-h-angle",
                                 "v-stopover-cnt",
                                 "lens",
                                 "bracketing",
                                 "bracketing_order",
                                 "bracketing_step",
                                 "repetitions",
                                 "preshoot-time",
                                 "trigger-time",
                                 "exposure-time",
                                 "recover-time",
                                 "speed",
                                 "h_speed",
                                 "v_speed",
                                 "x_speed",
                                 "y_speed",
                                 "z_speed",
                                 "version"};
    return keys;
}

const KeyList& AssemblyKeys() {
    static const KeyList keys = {"description",
                                 "splash",
                                 "horizontal_drive",
                                 "horizontal_drive2",
                                 "vertical_drive",
                                 "x_slide",
                                 "y_slide",
                                 "z_slide",
                                 "battery_unit",
                                 "battery_voltage_min",
                                 "battery_voltage_max",
                                 "zoom_drive",
                                 "preshot_trigger",
                                 "shot_trigger",
                                 "lasertracker_unit",
                                 "lasertracker_orientation_phi",
                                 "lasertracker_orientation_theta",
                                 "lasertracker_offset_x",
                                 "lasertracker_offset_y",
                                 "lasertracker_offset_z",
                                 "lasertracker_scale",
                                 "gauge_unit",
                                 "gauge_mode",
                                 "iris_unit",
                                 "iris_value",
                                 "focus_unit",
                                 "drive_voltage",
                                 "drive_parking_position",
                                 "drive_accel_time",
                                 "delay_init",
                                 "delay_park",
                                 "drive_calibration"};
    return keys;
}

const KeyList& LensKeys() {
    static const KeyList keys = {"name", "notes", "zoom_marker"};
    return keys;
}

bool IsKey(const KeyList& keys, const std::string& lowered) {
    return std::find(keys.begin(), keys.end(), lowered) != keys.end();
}

namespace {

std::size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const std::size_t change = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Hyphens and underscores are mixed up so often in these keys that they count as equal.
std::string Folded(std::string key) {
    std::replace(key.begin(), key.end(), '_', '-');
    return key;
}

} // namespace

std::string NearestKey(const KeyList& keys, const std::string& key) {
    const std::size_t allowed = key.size() <= 4 ? 1 : 2;
    std::string best;
    std::size_t best_distance = allowed + 1;
    for (const std::string& known : keys) {
        const std::size_t distance = EditDistance(Folded(key), Folded(known));
        if (distance < best_distance) {
            best = known;
            best_distance = distance;
        }
    }
    return best;
}

std::string DidYouMean(const KeyList& keys, const std::string& key) {
    const std::string near = NearestKey(keys, key);
    return near.empty() ? std::string() : " (did you mean '" + near + "'?)";
}

const std::vector<OpKind>& OpKinds() {
    using S = CTarvixScript;
    static const std::vector<OpKind> kinds = {
        {S::op_h_angle, "op_h-angle", OpForm::kValue},
        {S::op_v_angle, "op_v-angle", OpForm::kValue},
        {S::op_wait, "op_wait", OpForm::kValue},
        {S::op_wait_recover, "op_wait-recover", OpForm::kValue},
        {S::op_preshoot, "op_preshoot", OpForm::kBare},
        {S::op_shoot, "op_shoot", OpForm::kBare},
        {S::op_release, "op_release", OpForm::kBare},
        {S::op_message, "op_message", OpForm::kValue},
        {S::op_break, "op_break", OpForm::kBare},
        {S::op_save_state, "op_save_state", OpForm::kBare},
        {S::op_load_state, "op_load_state", OpForm::kValue},
        {S::op_zoom_angle, "op_zoom-angle", OpForm::kValue},
        {S::op_exit, "op_exit", OpForm::kBare},
        {S::op_aperture, "op_aperture", OpForm::kValue},
        {S::op_focus_pos, "op_focus-pos", OpForm::kValue},
        {S::op_h_speed, "op_h-speed", OpForm::kValue},
        {S::op_v_speed, "op_v-speed", OpForm::kValue},
        {S::op_sync_preshoot, "op_sync_preshoot", OpForm::kValue},
        {S::op_sync_shoot, "op_sync_shoot", OpForm::kValue},
        {S::op_sync_h_angle, "op_sync_h-angle", OpForm::kValue},
        {S::op_sync_v_angle, "op_sync_v-angle", OpForm::kValue},
        {S::op_sync_zoom_angle, "op_sync_zoom-angle", OpForm::kValue},
        {S::op_sync_drive_angle, "op_sync_drive-angle", OpForm::kValue},
        {S::op_sync_out_h, "op_sync_out_h", OpForm::kValue},
        {S::op_sync_out_v, "op_sync_out_v", OpForm::kValue},
        {S::op_sync_out_zoom, "op_sync_out_zoom", OpForm::kValue},
        {S::op_sync_out_drive, "op_sync_out_drive", OpForm::kValue},
        {S::op_sync_quickshot, "op_sync_quickshot", OpForm::kValue},
        {S::op_sync_twister, "op_sync_twister", OpForm::kValue},
        {S::op_sync_quickcolumn, "op_sync_quickcolumn", OpForm::kValue},
        {S::op_drive_angle, "op_drive-angle", OpForm::kValue},
        {S::op_set_int, "op_set_int", OpForm::kParameter},
        {S::op_set_real, "op_set_real", OpForm::kParameter},
        {S::op_push, "op_push", OpForm::kValue},
        {S::op_pop, "op_pop", OpForm::kValue},
        {S::op_laserscan, "op_laserscan", OpForm::kValue},
        {S::op_wait_exposure, "op_wait_exposure", OpForm::kBare},
        {S::op_raw_cmd, "op_raw_cmd", OpForm::kValue},
    };
    return kinds;
}

const OpKind* FindOpKind(std::uint32_t code) {
    for (const OpKind& kind : OpKinds())
        if (kind.code == code) return &kind;
    return nullptr;
}

const OpKind* FindOpKindByName(const std::string& lowered) {
    for (const OpKind& kind : OpKinds())
        if (lowered == kind.name) return &kind;
    return nullptr;
}

KeyList OpKindNames() {
    KeyList names;
    for (const OpKind& kind : OpKinds()) names.emplace_back(kind.name);
    return names;
}

} // namespace tarvix_tool
