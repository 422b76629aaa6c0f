// The subcommands of the tool. Each registers itself on the application; its callback leaves
// the exit status in `status` or throws Refusal.
#ifndef TARVIX_TOOL_COMMANDS_H
#define TARVIX_TOOL_COMMANDS_H

namespace CLI {
class App;
}

namespace tarvix_tool {

void AddPlanCommand(CLI::App& app, int& status);
void AddFitCommand(CLI::App& app, int& status);
void AddConfigCommand(CLI::App& app, int& status);
void AddScriptCommand(CLI::App& app, int& status);
void AddLensCommand(CLI::App& app, int& status);
void AddAssemblyCommand(CLI::App& app, int& status);
void AddPresetCommand(CLI::App& app, int& status);
void AddRunCommand(CLI::App& app, int& status);

} // namespace tarvix_tool

#endif
