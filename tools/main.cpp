// tarvix: plans, checks and explains the files of a panoramic head run, as a host of the
// TARVIXsettings library.
#include <cstdio>
#include <exception>
#include <new>

#include <CLI/CLI.hpp>
#include <TARVIXsettings.h>

#include "commands.h"
#include "messages.h"

namespace {

std::string VersionText() {
    std::int32_t major = 0, minor = 0, revision = 0;
    TARVIXsettings_version(&major, &minor, &revision);
    return tarvix_tool::Printf("tarvix, TARVIXsettings %d.%d.%d", major, minor, revision);
}

int Run(int argc, char** argv) {
    using namespace tarvix_tool;
    CLI::App app("Plan, check and explain the files of a panoramic head run.", "tarvix");
    app.set_version_flag("--version", VersionText());
    app.require_subcommand(1);
    int status = kExitOk;
    AddPlanCommand(app, status);
    AddFitCommand(app, status);
    AddConfigCommand(app, status);
    AddScriptCommand(app, status);
    AddLensCommand(app, status);
    AddAssemblyCommand(app, status);
    // CLI11 would call a misspelt command a missing one.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const CLI::App* command : app.get_subcommands({}))
            known |= command->get_name() == argv[1];
        if (!known) {
            PrintError(
                std::string("unknown command '") + argv[1] +
                "' (commands: plan, fit, config, script, lens, assembly; see tarvix --help)");
            return kExitUsage;
        }
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) { // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        PrintError(std::string(e.what()) + " (see tarvix --help)");
        return kExitUsage;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const tarvix_tool::ToolError& e) {
        tarvix_tool::PrintError(e.what());
        return e.status();
    } catch (const std::bad_alloc&) {
        tarvix_tool::PrintError("out of memory");
        return tarvix_tool::kExitUsage;
    } catch (const std::exception& e) {
        tarvix_tool::PrintError(e.what());
        return tarvix_tool::kExitUsage;
    }
}
