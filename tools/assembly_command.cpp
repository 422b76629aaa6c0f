// tarvix assembly: a readable summary of an assembly file, its aperture conversions and
// calibration tables.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <TARVIXsettings.h>

#include "inputs/key_files.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/messages.h"
#include "tools/options.h"
#include "tools/read_inputs.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

namespace {

struct AssemblyOptions {
    std::string file;
    double fstop = NAN;
    double value = NAN;
    int calibration = -1;
};

std::string Device(std::int32_t id) {
    return id == -1 ? "none" : Printf("%d", id);
}

std::string Roles(const CTarvixAssembly& a) {
    const std::pair<const char*, std::int32_t> roles[] = {
        {"horizontal_drive", a.horizontal_drive},
        {"horizontal_drive2", a.horizontal_drive2},
        {"vertical_drive", a.vertical_drive},
        {"zoom_drive", a.zoom_drive},
        {"x_slide", a.x_slide},
        {"y_slide", a.y_slide},
        {"z_slide", a.z_slide},
        {"battery_unit", a.battery_unit},
        {"lasertracker_unit", a.lasertracker_unit},
        {"iris_unit", a.iris_unit},
        {"focus_unit", a.focus_unit}};
    std::string text = "roles\n";
    for (const auto& role : roles)
        text += Printf("  %-18s %s\n", role.first, Device(role.second).c_str());
    text += Printf("  %-18s %s (param %d)\n", "shot_trigger", Device(a.shot_trigger.unit).c_str(),
                   a.shot_trigger.param);
    text += Printf("  %-18s %s (param %d)\n", "preshot_trigger",
                   Device(a.preshot_trigger.unit).c_str(), a.preshot_trigger.param);
    return text;
}

// Per-device settings, for the devices whose settings differ from the defaults.
std::string DeviceSettings(CTarvixAssembly& a) {
    std::string text;
    for (int id = 0; id < CTarvixAssembly::kDevices; ++id) {
        std::string line;
        if (a.drive_accel_time[id] != 0) line += Printf(" accel %d", a.drive_accel_time[id]);
        if (a.drive_voltage[id].voltage1 != 100 || a.drive_voltage[id].voltage2 != 100)
            line += Printf(" voltage %d,%d", a.drive_voltage[id].voltage1,
                           a.drive_voltage[id].voltage2);
        if (a.drive_parking[id].parking_defined)
            line += " parking " + FormatNumber(a.drive_parking[id].parking_position);
        if (a.delay[id].delay_init != 0 || a.delay[id].delay_park != 0)
            line +=
                Printf(" delay init %d park %d", a.delay[id].delay_init, a.delay[id].delay_park);
        if (a.gauge[id].gauge_unit != 0 || a.gauge[id].gauge_mode != 0)
            line +=
                Printf(" gauge unit %d mode %d", a.gauge[id].gauge_unit, a.gauge[id].gauge_mode);
        const std::uint32_t entries =
            a.DriveCalibrationTable(static_cast<std::uint16_t>(id), nullptr, nullptr, 0);
        if (entries > 0) line += Printf(" calibration %u entries", entries);
        if (!line.empty()) text += Printf("  device %2d:%s\n", id, line.c_str());
    }
    return text.empty() ? text : "devices\n" + text;
}

std::string ApertureTable(const CTarvixAssembly& a) {
    if (a.aperture_table == nullptr) return "aperture table: none\n";
    std::string text = Printf("aperture table\n  %10s  %8s\n", "value", "f-stop");
    for (auto* e = a.aperture_table; e != nullptr; e = e->next)
        text +=
            Printf("  %10s  %8s\n", FormatNumber(e->value).c_str(), FormatNumber(e->fstop).c_str());
    return text;
}

std::string Calibration(CTarvixAssembly& a, int id) {
    const auto unit = static_cast<std::uint16_t>(id);
    const std::uint32_t count = a.DriveCalibrationTable(unit, nullptr, nullptr, 0);
    if (count == 0)
        throw Refusal(Printf("--calibration %d: device %d has no calibration table", id, id));
    std::vector<std::int32_t> first(count), second(count);
    const std::uint32_t copied = a.DriveCalibrationTable(unit, first.data(), second.data(), count);
    std::string text;
    for (std::uint32_t i = 0; i < copied; ++i) text += Printf("%d,%d\n", first[i], second[i]);
    return text;
}

// One conversion of the aperture table, from the column `from` to the column `to`. The library
// clamps to the table's ends and gives a result between two entries as a whole number; the
// user hears of both.
struct ApertureColumns {
    double CTarvixAssembly::aperture::*from;
    double CTarvixAssembly::aperture::*to;
    const char* from_name; // "f-stop"
    const char* to_name;   // "an f-stop"
};

constexpr ApertureColumns kByFStop{&CTarvixAssembly::aperture::fstop,
                                   &CTarvixAssembly::aperture::value, "f-stop", "a device value"};
constexpr ApertureColumns kByValue{&CTarvixAssembly::aperture::value,
                                   &CTarvixAssembly::aperture::fstop, "device value", "an f-stop"};

void TellOfConversion(const CTarvixAssembly& a, double x, double given, const ApertureColumns& c) {
    double low = a.aperture_table->*c.from, high = low;
    const CTarvixAssembly::aperture* lower = nullptr;
    const CTarvixAssembly::aperture* upper = nullptr;
    for (auto* e = a.aperture_table; e != nullptr; e = e->next) {
        const double key = e->*c.from;
        low = std::min(low, key);
        high = std::max(high, key);
        if (key < x && (lower == nullptr || key > lower->*c.from)) lower = e;
        if (key >= x && (upper == nullptr || key < upper->*c.from)) upper = e;
    }
    WarnIfOutsideTable(x, low, high, c.from_name);
    if (lower == nullptr || upper == nullptr) return;
    const double span = upper->*c.from - lower->*c.from;
    const double exact =
        ((upper->*c.from - x) * (lower->*c.to) + (x - lower->*c.from) * (upper->*c.to)) / span;
    if (FormatNumber(exact) != FormatNumber(given))
        PrintNote(std::string("the library gives ") + c.to_name +
                  " between two entries of the table as a whole number: " + FormatNumber(exact) +
                  " is given as " + FormatNumber(given));
}

int RunAssembly(const AssemblyOptions& o) {
    auto assembly = std::make_unique<CTarvixAssembly>();
    LoadAssemblyFile(o.file, *assembly);
    CTarvixAssembly& a = *assembly;
    if (!std::isnan(o.fstop)) {
        if (a.aperture_table == nullptr)
            throw Refusal(o.file + " has no aperture table (iris_value)");
        const double value = a.FStop2Value(o.fstop);
        TellOfConversion(a, o.fstop, value, kByFStop);
        WriteOutput("-", FormatNumber(value) + "\n", "value");
        return kExitOk;
    }
    if (!std::isnan(o.value)) {
        if (a.aperture_table == nullptr)
            throw Refusal(o.file + " has no aperture table (iris_value)");
        const double fstop = a.Value2FStop(o.value);
        TellOfConversion(a, o.value, fstop, kByValue);
        WriteOutput("-", FormatNumber(fstop) + "\n", "f-stop");
        return kExitOk;
    }
    if (o.calibration >= 0) {
        WriteOutput("-", Calibration(a, o.calibration), "calibration table");
        return kExitOk;
    }
    std::string text = Printf("description  %s\n", QuotedText(a.description).c_str());
    text += Roles(a);
    text += Printf("battery      %s to %s\nsplash       %d\n",
                   FormatNumber(a.battery_voltage_min).c_str(),
                   FormatNumber(a.battery_voltage_max).c_str(), a.splash);
    text += DeviceSettings(a);
    text += ApertureTable(a);
    WriteOutput("-", text, "assembly summary");
    return kExitOk;
}

} // namespace

void AddAssemblyCommand(CLI::App& app, int& status) {
    auto o = std::make_shared<AssemblyOptions>();
    CLI::App* assembly = app.add_subcommand(
        "assembly", "Summarise an assembly file, convert apertures, or list a calibration table");
    assembly->add_option("FILE", o->file, "Assembly file (*.asm)")->required();
    auto* fstop =
        assembly->add_option("--fstop", o->fstop, "Print the iris device value for this f-stop")
            ->transform(RealNumber());
    auto* value =
        assembly->add_option("--value", o->value, "Print the f-stop for this iris device value")
            ->transform(RealNumber());
    auto* calibration = assembly
                            ->add_option("--calibration", o->calibration,
                                         "Print the calibration table of device ID (first,second)")
                            ->transform(WholeNumber(0, 31));
    fstop->excludes(value)->excludes(calibration);
    value->excludes(calibration);
    assembly->callback([o, &status] { status = RunAssembly(*o); });
}

} // namespace tarvix_tool
