// Every plain field of a configuration record as one text, so that tests compare two records
// in one expression and see the differing field by name.
#ifndef TARVIX_TESTS_CONFIG_FIELDS_H
#define TARVIX_TESTS_CONFIG_FIELDS_H

#include <cstdio>
#include <string>

#include "TarvixConfig.h"

namespace tarvix_test {

inline std::string Describe(const CTarvixConfig& c) {
    std::string out;
    auto add = [&out](const char* name, const std::string& value) {
        out += name;
        out += '=';
        out += value;
        out += '\n';
    };
    auto real = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.17g", v);
        return std::string(text);
    };
    auto text = [](const char* s) {
        return s == nullptr ? std::string("<none>") : '"' + std::string(s) + '"';
    };
    auto flag = [](bool b) { return std::string(b ? "true" : "false"); };
    char mac[32];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", c.bluetooth_mac[0],
                  c.bluetooth_mac[1], c.bluetooth_mac[2], c.bluetooth_mac[3], c.bluetooth_mac[4],
                  c.bluetooth_mac[5]);
    add("port", std::to_string(c.port));
    add("bluetooth_mac", mac);
    add("hostname", text(c.hostname));
    add("max-device", std::to_string(c.max_device));
    add("simultaneous", flag(c.simultaneous));
    add("packetrate", std::to_string(c.packetrate));
    add("debuglevel", std::to_string(c.debuglevel));
    add("logfile", text(c.logfile));
    add("logstream", c.logstream == nullptr ? "none" : "open");
    add("verbose", flag(c.verbose));
    add("resume", flag(c.resume));
    add("hibernatefile", text(c.hibernatefile));
    add("edition", text(c.edition));
    add("h-angle", real(c.h_angle));
    add("h-stopover-cnt", std::to_string(c.h_stopover_cnt));
    add("tilecount-reduction", flag(c.tilecount_reduction));
    add("h-limit_lower", real(c.h_limit_lower));
    add("h-limit", real(c.h_limit));
    add("h-inverse", flag(c.h_inverse));
    add("quickshot", flag(c.quickshot));
    add("twister", flag(c.twister));
    add("quickshot_return", real(c.quickshot_return));
    add("columnwise", flag(c.columnwise));
    add("v-l-angle", real(c.v_l_angle));
    add("v-h-angle", real(c.v_h_angle));
    add("v-stopover-cnt", std::to_string(c.v_stopover_cnt));
    add("lens", text(c.lens));
    add("bracketing", std::to_string(c.bracketing));
    add("bracketing_order", std::to_string(c.bracketing_order));
    add("bracketing_step", std::to_string(c.bracketing_step));
    add("repetitions", std::to_string(c.repetitions));
    add("preshoot-time", real(c.preshoot_time));
    add("trigger-time", real(c.trigger_time));
    add("exposure-time", real(c.exposure_time));
    add("recover-time", real(c.recover_time));
    add("speed", real(c.speed));
    add("h_speed", real(c.h_speed));
    add("v_speed", real(c.v_speed));
    add("x_speed", real(c.x_speed));
    add("y_speed", real(c.y_speed));
    add("z_speed", real(c.z_speed));
    add("untouched", flag(c.untouched));
    return out;
}

} // namespace tarvix_test

#endif
