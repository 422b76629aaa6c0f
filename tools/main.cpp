// tarvix: plans, checks and explains the files of a panoramic head run, as a host of the
// TARVIXsettings library.
#include <cstdio>
#include <exception>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <TARVIXsettings.h>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "inputs/keys.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/messages.h"

namespace {

using namespace tarvix_tool;
using namespace tarvix_inputs;

std::string VersionText() {
    std::int32_t major = 0, minor = 0, revision = 0;
    TARVIXsettings_version(&major, &minor, &revision);
    return Printf("tarvix, TARVIXsettings %d.%d.%d", major, minor, revision);
}

CLI::App* FindSubcommand(CLI::App* app, const std::string& name) {
    for (CLI::App* command : app->get_subcommands({}))
        if (command->get_name() == name) return command;
    return nullptr;
}

// The commands that the words of the command line name, from the tool down ("tarvix config
// set"), as far as they name commands.
struct CommandPath {
    CLI::App* app;
    std::string words; // "tarvix config set"
    int next_word;     // the first argument that is no command
};

CommandPath FollowCommands(CLI::App& app, int argc, char** argv) {
    CommandPath path{&app, "tarvix", 1};
    while (path.next_word < argc) {
        CLI::App* command = FindSubcommand(path.app, argv[path.next_word]);
        if (command == nullptr) break;
        path.app = command;
        path.words += " " + command->get_name();
        ++path.next_word;
    }
    return path;
}

KeyList NamesOfCommands(CLI::App* app) {
    KeyList names;
    for (const CLI::App* command : app->get_subcommands({})) names.push_back(command->get_name());
    return names;
}

KeyList NamesOfOptions(const CLI::App* app) {
    KeyList names;
    for (const CLI::Option* option : app->get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

std::string Joined(const KeyList& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// A word where a command is due that names none.
bool IsUnknownCommand(const CommandPath& path, int argc, char** argv) {
    if (path.app->get_subcommands({}).empty() || path.next_word >= argc) return false;
    return argv[path.next_word][0] != '-';
}

// What the parser found unexpected, said with the command's own options. The parser hands
// back a "--" with the words after it, each of which is an argument, whatever it looks like.
std::string UnexpectedArguments(const CommandPath& path, const CLI::ExtrasError&) {
    const std::vector<std::string> extras = path.app->remaining();
    if (extras.empty()) return "unexpected arguments";
    std::string message;
    bool after_separator = false;
    for (const std::string& extra : extras) {
        if (extra == "--" && !after_separator) {
            after_separator = true;
            continue;
        }
        if (!message.empty()) message += "; ";
        if (after_separator) {
            message += "unexpected argument '" + extra + "' (after '--' every word is an argument)";
        } else if (extra[0] == '-' && extra.size() > 1) {
            const std::string option = extra.substr(0, extra.find('='));
            message +=
                "unknown option '" + option + "'" + DidYouMean(NamesOfOptions(path.app), option);
        } else {
            message += "unexpected argument '" + extra + "'";
        }
    }
    return message;
}

// Help and version text go out as every result does: a standard output that cannot take them
// is an error.
int PrintHelp(const CLI::App& app, const CLI::Success& e) {
    std::ostringstream text;
    const int status = app.exit(e, text);
    WriteOutput("-", text.str(), e.get_name() == "CallForVersion" ? "version" : "help");
    return status;
}

int Run(int argc, char** argv) {
    CLI::App app("Plan, check and explain the files of a panoramic head run, and shoot it.",
                 "tarvix");
    app.set_version_flag("--version", VersionText());
    app.require_subcommand(1);
    // Windows-style "/option" parsing would take a path for an option.
    app.allow_windows_style_options(false);
    int status = kExitOk;
    AddPlanCommand(app, status);
    AddFitCommand(app, status);
    AddConfigCommand(app, status);
    AddScriptCommand(app, status);
    AddLensCommand(app, status);
    AddAssemblyCommand(app, status);
    AddPresetCommand(app, status);
    AddRunCommand(app, status);

    const CommandPath path = FollowCommands(app, argc, argv);
    const std::string help = " (see " + path.words + " --help)";
    if (IsUnknownCommand(path, argc, argv)) {
        const std::string word = argv[path.next_word];
        const KeyList commands = NamesOfCommands(path.app);
        PrintError("unknown command '" + word + "'" + DidYouMean(commands, word) +
                   " (commands: " + Joined(commands) + ")" + help);
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) { // --help, --version
        return PrintHelp(app, e);
    } catch (const CLI::ExtrasError& e) {
        PrintError(UnexpectedArguments(path, e) + help);
        return kExitUsage;
    } catch (const CLI::ParseError& e) {
        PrintError(std::string(e.what()) + help);
        return kExitUsage;
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (!tarvix_tool::OpenMissingStandardStreams()) return tarvix_tool::kExitUsage;
#if defined(_WIN32)
    // The bytes as written: text mode would turn every LF of a plan, a file or a message into
    // CR LF, and one already preceded by its CR into CR CR LF.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    try {
        return Run(argc, argv);
    } catch (const tarvix_tool::Refusal& e) {
        tarvix_tool::PrintError(e.what());
        return kExitUsage;
    } catch (const std::bad_alloc&) {
        tarvix_tool::PrintError("out of memory");
        return tarvix_tool::kExitUsage;
    } catch (const std::exception& e) {
        tarvix_tool::PrintError(e.what());
        return tarvix_tool::kExitUsage;
    }
}
