// tarvix run: shoots a plan on a motorised head over its serial protocol, or on the built-in
// simulated head for a dry run, keeping what was shot and where the run stands on disk so that
// a run broken off goes on where it stopped.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>
#include <TARVIXsettings.h>

#include "head/executor.h"
#include "head/merlin.h"
#include "head/simulated_head.h"
#include "head/steady_clock.h"
#include "head/transport.h"
#include "inputs/key_files.h"
#include "inputs/memory_streams.h"
#include "inputs/text_lines.h"
#include "planner/plan_making.h"
#include "planner/render/papywizard.h"
#include "tools/commands.h"
#include "tools/files.h"
#include "tools/hibernation.h"
#include "tools/host_log.h"
#include "tools/lens_options.h"
#include "tools/messages.h"
#include "tools/options.h"
#include "tools/read_inputs.h"
#include "tools/script_lines.h"

namespace tarvix_tool {

using namespace tarvix_inputs;

using namespace tarvix_planner;
using tarvix_head::HeadFailure;
using tarvix_head::RunEnd;

namespace {

// Given when the head's line cannot be opened and when the head fails during the run.
constexpr int kExitHeadFailed = 3;
// SIGINT, number 2, gives 130 and SIGTERM, number 15, gives 143, as shells report a command ended
// by a signal.
constexpr int kExitBySignal = 128; // plus the signal's number

// The command line of one run. The defaults also mean "not given": an empty text, 0 for the shot,
// and NaN for a drive's speed. ResumeCommand leaves such options out, so a new option that changes
// the run has to be added there as well.
struct RunOptions {
    std::string config;
    std::string assembly;
    std::string lens;
    std::vector<std::string> settings;
    std::uint32_t from_shot = 0;
    bool resume = false;
    LensOptions camera;
    std::string head;
    std::string protocol = "merlin";
    std::string script;
    std::vector<std::string> variables;
    std::string as_shot;
    std::uint32_t counts_per_turn = 0; // 0: as the head reports it
    std::uint32_t answer_timeout_ms = 1000;
    bool dry_run = false;
    DriveSpeeds speeds;
};

// Clears the rest of a terminal's line; a Windows console may not take the escape, and the
// line's end is cleared by the spaces after it there.
#if defined(_WIN32)
constexpr char kClearToEnd[] = "";
// Ten spaces cover what a longer line before left behind, up to ten characters.
constexpr char kLineEnd[] = "          ";
#else
// The escape erases from the cursor to the line's end; printed right after "\r", it clears the
// whole line before the new text.
constexpr char kClearToEnd[] = "\033[K";
constexpr char kLineEnd[] = "";
#endif

bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

// The serial device that a configuration's port number names: the system's name of the COM
// port (COM1 is the first serial port, /dev/ttyS0 on POSIX systems, as wine maps it too).
std::string DeviceOfPort(std::int32_t port) {
#if defined(_WIN32)
    return Printf("COM%d", static_cast<int>(port));
#else
    return Printf("/dev/ttyS%d", static_cast<int>(port) - 1);
#endif
}

// The --head option wins over the configuration's port. Port numbers start at 1, so 0 or less
// names no device and the run is refused. A dry run does not come here, since it needs no device.
std::string HeadDevice(const RunOptions& o, const CTarvixConfig& config) {
    if (!o.head.empty()) return o.head;
    if (config.port >= 1) {
        const std::string device = DeviceOfPort(config.port);
        PrintNote(Printf("the head is on port=%d of the configuration: %s (--head names another)",
                         static_cast<int>(config.port), device.c_str()));
        return device;
    }
    throw Refusal(Printf(
        "give the head's serial port with --head DEVICE (a device such as /dev/ttyUSB0 or "
        "COM3, or tcp:HOST:PORT)%s",
        o.config.empty()
            ? ""
            : Printf("; the configuration's port=%d names none", static_cast<int>(config.port))
                  .c_str()));
}

// A word of the command line as a POSIX shell takes it back.
std::string ShellWord(const std::string& word) {
    // Words made only of these characters mean the same to a shell with or without quotes, so they
    // stay readable. An empty word needs quotes too, or it would vanish from the command.
    const std::string plain =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_./:=+-,@%";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The lens options as given, for the as-shot file's header.
template <class Add>
void AddLensWords(const LensOptions& camera, Add& add, std::vector<std::string>& words) {
    // Only what differs from the defaults is repeated, which keeps the command short. `add` drops
    // empty texts by itself, but a number of 0 would be written as a value, so each number is
    // tested here.
    if (!camera.Given()) return;
    if (camera.focal != 0) add("--focal", FormatNumber(camera.focal, 6));
    add("--sensor", camera.sensor);
    if (camera.projection != LensOptions().projection) add("--projection", camera.projection);
    if (camera.portrait) words.push_back("--portrait");
    add("--pixels", camera.pixels);
    if (camera.circle != 0) add("--circle", FormatNumber(camera.circle, 6));
    if (camera.max_angle != 0) add("--max-angle", FormatNumber(camera.max_angle, 6));
}

// The command that takes the shots a run left, from `shot` on: this run's options with
// --from-shot in place of any resume.
std::string ResumeCommand(const RunOptions& o, std::uint64_t shot) {
    // The protocol is left out because CheckOptions lets only the default one through. Neither is
    // --resume repeated, as it cannot stand together with --from-shot.
    std::vector<std::string> words = {"tarvix", "run"};
    if (!o.config.empty()) words.push_back(o.config);
    // An option with an empty value is dropped together with its name, so the calls below need no
    // test of their own.
    auto add = [&words](const char* option, const std::string& value) {
        if (value.empty()) return;
        words.push_back(option);
        words.push_back(value);
    };
    add("--head", o.head);
    add("--assembly", o.assembly);
    add("--lens", o.lens);
    for (const std::string& setting : o.settings) add("--set", setting);
    add("--script", o.script);
    add("--as-shot", o.as_shot);
    for (const std::string& variable : o.variables) add("--var", variable);
    if (o.counts_per_turn > 0) add("--counts-per-turn", std::to_string(o.counts_per_turn));
    // Compared with the protocol's own default, so the option appears only when the run waited for
    // some other time.
    if (o.answer_timeout_ms != tarvix_head::MerlinTiming().answer_timeout.count())
        add("--answer-timeout", std::to_string(o.answer_timeout_ms));
    if (!std::isnan(o.speeds.pan)) add("--pan-speed", FormatNumber(o.speeds.pan, 6));
    if (!std::isnan(o.speeds.tilt)) add("--tilt-speed", FormatNumber(o.speeds.tilt, 6));
    AddLensWords(o.camera, add, words);
    if (o.dry_run) words.push_back("--dry-run");
    add("--from-shot", std::to_string(shot));
    std::string line;
    // Each word is quoted on its own before joining, so a path with spaces comes back as one
    // argument.
    for (const std::string& word : words) line += (line.empty() ? "" : " ") + ShellWord(word);
    return line;
}

// "2027-01-03_14h05m09s", as Papywizard writes times; the log's "2027-01-03 14:05:09".
std::string LocalTime(std::chrono::system_clock::time_point when, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    char text[64] = "";
    // localtime may return null for a time it cannot convert; the text then stays empty. Its
    // result lies in storage that later calls reuse, so it is formatted at once.
    if (const std::tm* local = std::localtime(&seconds))
        std::strftime(text, sizeof text, format, local);
    return text;
}

// The host's clock of a dry run: sleeps take no time, so the run is as long as its head time.
class VirtualClock : public tarvix_head::Clock {
  public:
    std::chrono::milliseconds Now() override { return now_; }
    void SleepUntil(std::chrono::milliseconds when) override {
        // Time only moves forward. At 500 ms, sleeping until 2000 sets the clock to 2000; sleeping
        // until 1500 after that changes nothing, as a real sleep until a past moment returns at
        // once.
        if (when > now_) now_ = when;
    }

  private:
    std::chrono::milliseconds now_{0};
};

// What the run shoots, read and checked before any port is opened.
struct Shoot {
    // Filled by PrepareShoot and only read from then on. RunReport keeps a reference to it and
    // pointers into its views and lens, so it must stay in place until the run has been reported.
    std::unique_ptr<CTarvixConfig> config;
    HeldLog log;
    PlanIdentity identity;
    std::string hibernation_path; // "" when the configuration keeps none
    CTarvixScript plan;           // the ops that run (a resume's, when resumed)
    PlanViews views;
    std::vector<unsigned> op_lines; // of a script file, by op
    std::unique_ptr<Lens> lens;
    std::vector<TakenImage> earlier; // of the as-shot file, taken before the resume
    // Read by this run, and so written back as an edit; any other file it read is never
    // replaced.
    bool hibernation_read = false;
    bool as_shot_read = false;
};

// Hash, check and load all work on the one text read here, so the identity kept for a resume
// describes the very script that runs, even if the file changes in the meantime.
void LoadScriptFile(const RunOptions& o, Shoot& shoot) {
    const std::string data = ReadFile(o.script, "script file");
    shoot.identity.script = o.script;
    shoot.identity.script_hash = HashOfBytes(data);
    shoot.identity.variables = o.variables;
    const Variables variables(o.variables);
    // The whole script is judged before any of it is loaded, so the user sees all the findings at
    // once and a script with a problem never becomes a plan.
    const Findings findings = Judge(o.script, SplitLines(data), variables);
    if (!findings.problems.empty()) {
        for (const std::string& problem : findings.problems) PrintError(problem);
        throw Refusal(Printf("%s: %zu %s; nothing was moved (tarvix script check lists them)",
                             o.script.c_str(), findings.problems.size(),
                             findings.problems.size() == 1 ? "problem" : "problems"));
    }
    MemorySource source(data);
    shoot.plan.Load(source.handle(), variables.head());
    // One line number for each op, by which PlaceOfOp points a later refusal at the script's text.
    shoot.op_lines = findings.op_lines;
}

// Where the op at `index` of the script stands, for a refusal.
std::string PlaceOfOp(const RunOptions& o, const Shoot& shoot, std::size_t index) {
    // Ops are counted from 0. With op_lines[4] equal to 12, index 4 of a script is shown as its
    // file name and ":12"; for a plan made from the configuration the same index reads "op 5 of
    // the plan".
    if (!o.script.empty() && index < shoot.op_lines.size())
        return Printf("%s:%u", o.script.c_str(), shoot.op_lines[index]);
    return Printf("op %zu of the plan", index + 1);
}

// Goes through the plan before any port is opened. Each refused op gets its own error line and the
// Refusal gives the count, so the user can mend them together and the head is never left halfway
// through a plan it cannot finish.
void RefuseOpsTheHeadCannotDo(const RunOptions& o, const Shoot& shoot) {
    const std::vector<tarvix_head::RefusedOp> refused = tarvix_head::FindRefusedOps(shoot.plan);
    if (refused.empty()) return;
    for (const tarvix_head::RefusedOp& op : refused)
        PrintError(PlaceOfOp(o, shoot, op.index) + ": " + op.why);
    throw Refusal(Printf("the head cannot do %zu %s of the %s; nothing was moved", refused.size(),
                         refused.size() == 1 ? "op" : "ops", o.script.empty() ? "plan" : "script"));
}

// The shot a resume asked for by --resume or the configuration's resume key starts at, from
// the hibernation data; 0 for a run from the start.
std::uint32_t ResumeShot(const RunOptions& o, Shoot& shoot) {
    // The two ways of asking differ in strictness. --resume is an order for this run, so missing
    // data refuse it; resume=true stands in the configuration for every run, so missing data only
    // mean a start at the first shot.
    if (!o.resume && !shoot.config->resume) return 0;
    const char* asked = o.resume ? "--resume" : "resume=true";
    if (o.from_shot > 0) {
        if (o.resume) throw Refusal("--resume: give it or --from-shot, not both");
        PrintNote("--from-shot " + std::to_string(o.from_shot) + " wins over resume=true");
        // Returning 0 leaves the choice to the caller, which then keeps the shot given by
        // --from-shot.
        return 0;
    }
    if (shoot.hibernation_path.empty())
        throw Refusal(std::string(asked) + ": the configuration names no hibernatefile");
    if (NothingAt(shoot.hibernation_path)) {
        if (o.resume)
            throw Refusal("--resume: no hibernation data at '" + shoot.hibernation_path +
                          "' (a run that finished removes it)");
        PrintNote("resume=true: no hibernation data at '" + shoot.hibernation_path +
                  "'; the run starts at its first shot");
        return 0;
    }
    const Hibernation saved = ParseHibernation(
        shoot.hibernation_path, ReadFile(shoot.hibernation_path, "hibernation data"));
    // Set only once the data have been read and parsed. SaveState passes it on, so that the file
    // this run goes on from may be replaced by its newer state.
    shoot.hibernation_read = true;
    // A shot number means something only within the plan it was counted in. Data saved for another
    // configuration, script or set of options would start this run at the wrong picture, so any
    // difference refuses the resume.
    const std::string difference = PlanDifference(saved.plan, shoot.identity);
    if (!difference.empty())
        throw Refusal(std::string(asked) + ": the hibernation data at '" + shoot.hibernation_path +
                      "' are not of this run: " + difference +
                      "; remove the file, or give --from-shot");
    // Shots to resume at are 32 bits wide from here on. Without this test the cast below would
    // drop the high bits, and 4294967297 would quietly become shot 1.
    if (saved.resume_shot > 0xFFFFFFFFull)
        throw Refusal(shoot.hibernation_path + ": the resume shot is out of range");
    PrintNote(Printf("resuming at shot %llu, as the hibernation data at '%s' say",
                     static_cast<unsigned long long>(saved.resume_shot),
                     shoot.hibernation_path.c_str()));
    return static_cast<std::uint32_t>(saved.resume_shot);
}

// A resumed run's as-shot file goes on from the one the broken-off run wrote: its images
// before the resume are kept (those after it are shot again), so that one file holds the
// whole panorama.
std::vector<TakenImage> EarlierImages(const RunOptions& o, std::uint64_t resumed_at) {
    // Nothing is kept for a run from the start (resumed_at is 0), which writes its as-shot file
    // anew, nor where no earlier file stands.
    if (o.as_shot.empty() || resumed_at == 0 || NothingAt(o.as_shot)) return {};
    std::vector<TakenImage> images;
    try {
        images = ReadAsShot(ReadFile(o.as_shot, "as-shot file"));
    } catch (const Refusal& e) {
        throw Refusal("--as-shot '" + o.as_shot + "': " + e.what() +
                      "; a resumed run goes on from the file of the run it resumes, so give "
                      "that file or a new one");
    }
    std::vector<TakenImage> kept;
    // With a resume at shot 5, images 1 to 4 are kept and 5 onwards dropped, as they are taken
    // again and would stand twice. An image with number 0 cannot be placed before the resume and
    // is dropped too.
    for (const TakenImage& image : images)
        if (image.number > 0 && image.number < resumed_at) kept.push_back(image);
    PrintNote(Printf("--as-shot '%s': keeping its %zu %s taken before shot %llu", o.as_shot.c_str(),
                     kept.size(), kept.size() == 1 ? "image" : "images",
                     static_cast<unsigned long long>(resumed_at)));
    return kept;
}

// A file the configuration names for the run to write (its hibernation data, its log). A
// configuration may come from anyone, and must not choose where on the disk the run writes or
// which of the user's own files it changes: only a plain name that is not hidden serves, beside
// the configuration.
std::string PlainNameBeside(const std::string& config, const char* key, const std::string& name) {
    // Both slashes and the colon are tested on every system, so a configuration is judged alike
    // wherever it is used. The dot counts only at the start: "run.1.log" passes, while ".profile",
    // "../run.log" and "C:run.log" do not. Callers pass a name that is not empty.
    const bool plain = name.find_first_of("/\\:") == std::string::npos && name[0] != '.';
    if (!plain)
        throw Refusal(std::string(key) + " '" + name +
                      "': tarvix run writes only a plain file name beside the configuration "
                      "(no folder, no drive, not starting with a dot)");
    return BesideFile(config, name);
}

// Each step builds on those before it: the configuration and its settings decide the head, the
// plan is made for that head, and the plan's identity must be complete before hibernation data are
// compared with it. A refusal at any step leaves the head untouched.
Shoot PrepareShoot(const RunOptions& o) {
    Shoot shoot;
    // Without a file, a new configuration as every other command makes one.
    shoot.config = o.config.empty() ? NewConfiguration() : std::make_unique<CTarvixConfig>();
    // The text is kept because the identity's hash is taken from it below; reading the file a
    // second time could hash other bytes than those loaded.
    const std::string config_text = o.config.empty() ? "" : ReadFile(o.config, "configuration");
    if (!o.config.empty())
        shoot.log = LoadConfigText(o.config, config_text, *shoot.config, Printed()).log;
    // The settings come after the file, so they win over it, and before LoadHeadFiles, so that an
    // edition or lens given by --set decides which file is read.
    for (const std::string& setting : o.settings)
        ApplySetting(*shoot.config, setting, "--set", shoot.log, Printed());
    LoadHeadFiles(o.config, o.assembly, o.lens, *shoot.config);
    if (o.camera.Given()) shoot.lens = std::make_unique<Lens>(ReadLensText(o.camera));

    // What ResumeShot compares and SaveState stores. The shot to start at is no part of it, since
    // a resumed run is still the same run.
    shoot.identity.configuration = o.config;
    shoot.identity.configuration_hash = o.config.empty() ? "" : HashOfBytes(config_text);
    shoot.identity.settings = o.settings;
    shoot.identity.assembly = o.assembly;
    const std::string hibernate_file = TextOf(shoot.config->hibernatefile);
    if (!hibernate_file.empty())
        shoot.hibernation_path = PlainNameBeside(o.config, "hibernatefile", hibernate_file);

    if (!o.script.empty()) {
        LoadScriptFile(o, shoot);
    } else {
        for (const std::string& note : GeneratePlan(*shoot.config, shoot.plan, o.from_shot > 0))
            PrintNote(note);
    }
    // Done on the full plan, before ViewAndResume reduces it to the ops of a resume.
    RefuseOpsTheHeadCannotDo(o, shoot);
    std::uint32_t from_shot = o.from_shot;
    // A 0 from ResumeShot means no resume from hibernation data, and the shot of --from-shot, or
    // the start, stays as it is.
    if (const std::uint32_t resumed = ResumeShot(o, shoot)) from_shot = resumed;
    std::string why_earlier;
    // The run may have to start earlier than the shot asked for, and `why_earlier` then says why.
    // What follows goes by views.resumed_at, the shot really started at, and no longer by
    // from_shot.
    shoot.views = ViewAndResume(shoot.plan, *shoot.config, from_shot, &why_earlier);
    if (!why_earlier.empty()) PrintNote(why_earlier);
    if (shoot.views.run().shots == 0) PrintNote("the plan takes no shot");
    // Tests the same conditions as EarlierImages, so the flag is true just when that function
    // reads the file. Without it, writing the as-shot file would count as replacing an input.
    shoot.as_shot_read = !o.as_shot.empty() && shoot.views.resumed_at > 0 && !NothingAt(o.as_shot);
    shoot.earlier = EarlierImages(o, shoot.views.resumed_at);
    return shoot;
}

// A head with its line and clock, owned together.
struct HeadLine {
    // The order of the members matters. Line and head are given references to the members above
    // them, and members are destroyed from the last to the first, so the head goes before its line
    // and the clock goes last. Moving a HeadLine moves only the pointers, so those references
    // still hold.
    std::unique_ptr<tarvix_head::Clock> clock;
    // Null on a real head.
    std::unique_ptr<tarvix_head::SimulatedHead> simulator;
    std::unique_ptr<tarvix_head::Transport> line;
    std::unique_ptr<tarvix_head::Head> head;
};

// The built-in simulated head at the given speeds (its own where none is given).
tarvix_head::SimulatedHeadOptions SimulatorOptions(const RunOptions& o) {
    // RunOnHead asks for the same options to tell the executor the speeds, so both see the same
    // head.
    tarvix_head::SimulatedHeadOptions options;
    if (!std::isnan(o.speeds.pan)) options.pan_degrees_per_second = o.speeds.pan;
    if (!std::isnan(o.speeds.tilt)) options.tilt_degrees_per_second = o.speeds.tilt;
    return options;
}

HeadLine OpenHead(const RunOptions& o, const std::string& device) {
    HeadLine h;
    std::optional<std::uint32_t> counts;
    // Left empty, the optional makes the head's own report count; 0 is never passed on as a number
    // of counts.
    if (o.counts_per_turn > 0) counts = o.counts_per_turn;
    if (o.dry_run) {
        h.clock = std::make_unique<VirtualClock>();
        h.simulator = std::make_unique<tarvix_head::SimulatedHead>(*h.clock, SimulatorOptions(o));
        // The dry run replaces only the clock and the far end of the line. The protocol code below
        // is the one a real head gets, so a dry run exercises it too.
        h.line = std::make_unique<tarvix_head::SimulatedLink>(*h.simulator, *h.clock);
    } else {
        h.clock = std::make_unique<tarvix_head::SteadyClock>();
        h.line = tarvix_head::OpenTransport(device);
    }
    tarvix_head::MerlinTiming timing;
    timing.answer_timeout = std::chrono::milliseconds(o.answer_timeout_ms);
    h.head = std::make_unique<tarvix_head::MerlinHead>(*h.line, *h.clock, counts, timing);
    return h;
}

// Writes `data` to `path` by the safe-file rules; `read` says that this run read the file and
// goes on from it, which no other output may do to a file the run read.
void Replace(const std::string& path, const std::string& data, const std::string& what, bool read) {
    OutputSet outputs;
    if (read)
        outputs.AddEdit(path, data, what);
    else
        outputs.Add(path, data, what);
    outputs.Commit();
}

// Hears the run and tells the user, the log, the as-shot file and the hibernation data.
class RunReport : public tarvix_head::RunObserver {
  public:
    // Options, shoot, log and clock are borrowed and must outlive the report. The wall clock and
    // the head's clock are read together here, since Wall() turns every later time into a date by
    // their difference.
    RunReport(const RunOptions& o, const Shoot& shoot, HostLog* log, tarvix_head::Clock& clock)
        : o_(o), shoot_(shoot), log_(log), clock_(clock), terminal_(IsTerminal(stderr)),
          start_wall_(std::chrono::system_clock::now()), start_clock_(clock.Now()) {
        origin_.papywizard.title = PlanTitle(o.config, 0);
        origin_.papywizard.exposure = ExposureOf(*shoot.config);
        origin_.start_time = LocalTime(start_wall_, "%Y-%m-%d_%Hh%Mm%Ss");
        origin_.view = &shoot.views.whole;
        origin_.lens = shoot.lens.get();
        // Starting from the kept images makes each rewrite of the as-shot file hold the whole
        // panorama, not only the part this run takes.
        images_ = shoot.earlier;
        // The overlaps the header gives are the plan's, the same after every image.
        if (shoot.lens && shoot.views.whole.shots > 0) {
            // Kept as a member because origin_ points to it for as long as the report writes
            // files. A copy of the report would still point into the first one, so it must not be
            // copied.
            coverage_ = CoverageOf(shoot.views.whole, *shoot.lens);
            origin_.papywizard.coverage = &coverage_;
        }
    }

    void Log(const std::string& event) {
        // A null log stands for a run without one, so callers log without asking.
        if (log_ == nullptr) return;
        const std::string entry = LocalTime(Wall(clock_.Now()), "%Y-%m-%d %H:%M:%S") +
                                  " tarvix run: " + Printable(event) + "\n";
        try {
            log_->Write(entry);
        } catch (const Refusal& e) {
            // Ends the open progress line first, or the warning would be written onto it. Giving
            // up the pointer then stops all further tries, so a full disk brings one warning and
            // not one for each event. Closing is not affected: Finish has its own pointer to the
            // log.
            EndLine();
            PrintWarning(std::string(e.what()) + "; the run goes on without its log");
            log_ = nullptr;
        }
    }

    // A terminal gets one line redrawn at each call; a file or pipe gets one line a shot, or it
    // would fill with repeats. Tiles are counted from 0 and shown from 1. The seconds left are
    // held between 0 and 1e12 before they become whole milliseconds, because converting a negative
    // or huge number to an unsigned integer is undefined; -2 shows as 0 and the largest gives
    // 1e15, which fits 64 bits.
    void OnProgress(const tarvix_head::Progress& p) override {
        if (p.shot == shown_shot_ && !terminal_) return;
        shown_shot_ = p.shot;
        std::string line = Printf(
            "shot %llu of %llu, tile %llu of %llu", static_cast<unsigned long long>(p.shot),
            static_cast<unsigned long long>(p.last_shot),
            static_cast<unsigned long long>(p.tile + 1), static_cast<unsigned long long>(p.tiles));
        line += " (" + Place(p.pan, p.tilt) + ")";
        // Without the drives' speeds the executor's cautious guess would be far off.
        if (p.time_left.known && (o_.speeds.Given() || o_.dry_run))
            line += ", " +
                    FormatDuration(static_cast<std::uint64_t>(
                        std::max(0.0, std::min(p.time_left.seconds, 1e12)) * 1000)) +
                    " left";
        if (terminal_) {
            // No newline ends the line, so the next progress can overwrite it. It needs the flush
            // to show at once, and line_open_ tells EndLine that other output must first move to a
            // new line.
            std::fprintf(stderr, "\r%s%s%s", kClearToEnd, Printable(line).c_str(), kLineEnd);
            std::fflush(stderr);
            line_open_ = true;
        } else {
            std::fprintf(stderr, "tarvix: %s\n", Printable(line).c_str());
        }
    }

    void OnShotTaken(const tarvix_head::TakenShot& shot) override {
        // Counts this run's shots only, while images_ may also hold those of the run before it;
        // the summary must not claim the earlier ones.
        ++taken_;
        TakenImage image;
        image.number = shot.number;
        image.bracket = BracketOf(shot.number);
        image.yaw = shot.pan;
        image.pitch = shot.tilt;
        // The time is that of the shot itself, not of this call, turned from the head's clock into
        // local time.
        image.time = LocalTime(Wall(shot.at), "%Y-%m-%d_%Hh%Mm%Ss");
        images_.push_back(image);
        Log(Printf("shot %llu taken at pan %s, tilt %s",
                   static_cast<unsigned long long>(shot.number), FormatNumber(shot.pan, 3).c_str(),
                   FormatNumber(shot.tilt, 3).c_str()));
        // The file is written anew after every image, so a run that breaks off, even by a power
        // cut, leaves the images up to then on disk.
        WriteAsShot();
    }

    void OnNote(const std::string& note) override {
        EndLine();
        PrintNote(note);
        Log(note);
    }

    // Returning true goes on with the run, false ends it as interrupted. A dry run never waits, as
    // nobody needs to change anything at a simulated head, and says so only at its first pause.
    bool OnBreak(const tarvix_head::Progress& progress) override {
        EndLine();
        Log(Printf("paused before shot %llu", static_cast<unsigned long long>(progress.shot)));
        if (o_.dry_run) {
            if (!break_noted_) PrintNote("a dry run goes on at once at every pause (op_break)");
            break_noted_ = true;
            return true;
        }
        std::fprintf(stderr,
                     "tarvix: paused before shot %llu: press Enter to go on, or q and Enter to "
                     "stop\n",
                     static_cast<unsigned long long>(progress.shot));
        char answer[256];
        // The end of the input or a failed read counts as a stop: with nobody there to answer, a
        // pause must not pass by itself. A signal may have come during the wait, so it is looked
        // at before the answer. Any line not starting with q or Q goes on.
        if (std::fgets(answer, sizeof answer, stdin) == nullptr || StopSignal() != 0 ||
            answer[0] == 'q' || answer[0] == 'Q') {
            Log("stopped at the pause");
            return false;
        }
        Log("going on");
        return true;
    }

    void OnSaveState(std::uint64_t resume_shot) override {
        // Shots count from 1, so 0 names no place to resume at and must not overwrite a state
        // saved before.
        if (resume_shot > 0) SaveState(resume_shot);
    }

    // The run asks this so that it can stop the head in an orderly way, in place of being ended by
    // the signal.
    bool StopRequested() override { return StopSignal() != 0; }

    // The hibernation data say that a resume starts at `resume_shot`.
    void SaveState(std::uint64_t resume_shot) {
        // A dry run takes no pictures, so saving its state would make a later resume skip shots
        // never taken. After one failure no other try is made, which keeps the warning from coming
        // back at every save.
        if (o_.dry_run || shoot_.hibernation_path.empty() || hibernation_failed_) return;
        Hibernation h;
        h.plan = shoot_.identity;
        h.resume_shot = resume_shot;
        // The last shot of the whole plan, not of the part this run takes, to match the numbering
        // of resume_shot.
        h.last_shot = shoot_.views.whole.shots;
        try {
            Replace(shoot_.hibernation_path, RenderHibernation(h), "hibernation data",
                    shoot_.hibernation_read);
            hibernation_written_ = true;
        } catch (const Refusal& e) {
            EndLine();
            PrintWarning(std::string(e.what()) + "; the run goes on without hibernation data");
            hibernation_failed_ = true;
        }
    }

    // A finished run leaves no hibernation data to resume from.
    void RemoveHibernation() {
        // Looks for the file first, since a run may finish without having saved a state, and
        // removing nothing would bring a false warning.
        if (o_.dry_run || shoot_.hibernation_path.empty() || NothingAt(shoot_.hibernation_path))
            return;
        if (std::remove(shoot_.hibernation_path.c_str()) != 0)
            PrintWarning("cannot remove the hibernation data at '" + shoot_.hibernation_path +
                         "'; a resume would shoot again what this run finished");
    }

    void EndLine() {
        // Does nothing when no progress line is open, so it can be called before any message
        // without leaving blank lines.
        if (!line_open_) return;
        std::fputc('\n', stderr);
        line_open_ = false;
    }

    std::uint64_t taken() const { return taken_; }
    // Taken from the head's clock, so a dry run gives the time a real run would take, not the
    // moment it needed to compute it.
    std::chrono::milliseconds Elapsed() { return clock_.Now() - start_clock_; }

  private:
    std::chrono::system_clock::time_point Wall(std::chrono::milliseconds at) const {
        // The head's clock counts milliseconds and knows no date. If the run began at 14:05:00
        // with that clock at 2000, a shot at 11000 is dated 14:05:09. Setting the computer's clock
        // during the run does not disturb the order of the shots.
        return start_wall_ +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(at - start_clock_);
    }

    // Only angles that are known are named. Before the first move to a set position there may be
    // neither, and the text then says so without inventing a 0.
    static std::string Place(const Angle& pan, const Angle& tilt) {
        std::string text;
        if (pan.known) text += "pan " + FormatNumber(pan.degrees, 3);
        if (tilt.known)
            text += std::string(text.empty() ? "" : ", ") + "tilt " + FormatNumber(tilt.degrees, 3);
        return text.empty() ? "where the head stands" : text;
    }

    // Shot numbers run over the whole plan, so the lookup uses views.whole even on a resumed run.
    // Within a tile the shots count from 0: with a first_shot of 7, number 9 is index 2. A number
    // that the plan does not hold gets bracket 1, so that its image is still recorded.
    std::uint32_t BracketOf(std::uint64_t number) const {
        const PlanView& view = shoot_.views.whole;
        std::size_t t = 0;
        if (number == 0 || !FindShot(view, number, &t)) return 1;
        return ShotOf(view, t, number - view.tiles[t].first_shot).bracket;
    }

    void WriteAsShot() {
        // After one failed write the file is given up for the rest of the run, with a single
        // warning; the pictures matter more than their record, so the shooting goes on.
        if (o_.as_shot.empty() || as_shot_failed_) return;
        try {
            Replace(o_.as_shot, RenderAsShot(images_, origin_), "as-shot file",
                    shoot_.as_shot_read);
        } catch (const Refusal& e) {
            EndLine();
            PrintWarning(std::string(e.what()) + "; the run goes on without it");
            as_shot_failed_ = true;
        }
    }

    const RunOptions& o_;
    const Shoot& shoot_;
    HostLog* log_;
    tarvix_head::Clock& clock_;
    const bool terminal_;
    const std::chrono::system_clock::time_point start_wall_;
    const std::chrono::milliseconds start_clock_;
    Coverage coverage_;
    AsShotOrigin origin_;
    std::vector<TakenImage> images_;
    std::uint64_t shown_shot_ = 0;
    std::uint64_t taken_ = 0;
    bool line_open_ = false;
    bool break_noted_ = false;
    bool hibernation_written_ = false;
    // This flag and the next turn a failure into one warning and no more tries.
    bool hibernation_failed_ = false;
    bool as_shot_failed_ = false;
};

// "0:00:25 (25.3 s)", as the summary shows a run time.
std::string Duration(std::chrono::milliseconds time) {
    // A negative time is taken as 0, since it would become an enormous number once unsigned.
    const std::uint64_t ms = static_cast<std::uint64_t>(std::max<std::int64_t>(0, time.count()));
    return FormatDuration(ms) + " (" + FormatNumber(ms / 1000.0, 1) + " s)";
}

// Refuses options that contradict each other before any file is read, and only notes those that
// have no effect. Values that the parser has already held to a range are not tested again.
void CheckOptions(const RunOptions& o) {
    if (!o.dry_run && !o.speeds.Given())
        PrintNote("give the drives' speeds (--pan-speed, --tilt-speed) to see the time left");
    if (o.protocol != "merlin")
        throw Refusal("--protocol: '" + o.protocol + "' is no protocol tarvix speaks (merlin)");
    // Without a script nothing would read the variables, and leaving them out silently could hide
    // a forgotten --script.
    if (!o.variables.empty() && o.script.empty())
        throw Refusal("--var: give it with --script, for the script's expressions");
    if (o.resume && o.from_shot > 0) throw Refusal("--resume: give it or --from-shot, not both");
    CheckDriveSpeeds(o.speeds);
    if (o.dry_run && !o.head.empty())
        PrintNote("--dry-run runs on the simulated head: --head " + o.head + " is not opened");
    if (o.camera.Given() && o.as_shot.empty())
        PrintNote("the lens data serve the header of --as-shot, which is not asked for");
    std::vector<Output> outputs = {{o.as_shot, "as-shot file"}};
    CheckDistinctOutputs(outputs);
}

// The shots are taken whatever becomes of the log: a loss on closing it is only a warning.
void CloseLog(HostLog* log) {
    // Accepts null, for a run without a log.
    try {
        if (log != nullptr) log->Close();
    } catch (const Refusal& e) {
        PrintWarning(e.what());
    }
}

std::string SignalName(int number) {
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#if defined(SIGHUP)
    // Windows has no SIGHUP, so the case exists only where the signal does.
    case SIGHUP:
        return "SIGHUP";
#endif
    default:
        return Printf("signal %d", number);
    }
}

// Turns the run's end into messages, files and the exit code. Finished and refused runs return
// from within the switch; interrupted and failed ones leave it and share the code below, as both
// may have shots left to resume.
int Finish(const RunOptions& o, const Shoot& shoot, RunReport& report,
           const tarvix_head::RunResult& result, HostLog* log) {
    report.EndLine();
    // Measured first, so that the work on files below does not count as shooting time.
    const std::string took = Duration(report.Elapsed());
    const unsigned long long taken = report.taken();
    switch (result.end) {
    case RunEnd::kFinished:
        // Only here are the hibernation data removed. Every other end leaves them in place, as
        // they are what --resume starts from.
        report.RemoveHibernation();
        report.Log(Printf("finished: %llu shots in %s", taken, took.c_str()));
        CloseLog(log);
        if (o.dry_run)
            std::fprintf(stderr,
                         "tarvix: dry run: the run would take %s for %llu shots on the simulated "
                         "head\n",
                         took.c_str(), taken);
        else
            std::fprintf(stderr, "tarvix: %llu shots taken in %s\n", taken, took.c_str());
        return kExitOk;
    case RunEnd::kRefused:
        for (const tarvix_head::RefusedOp& op : result.refused)
            PrintError(PlaceOfOp(o, shoot, op.index) + ": " + op.why);
        PrintError(result.message);
        return kExitUsage;
    case RunEnd::kInterrupted:
    case RunEnd::kFailed:
        break;
    }
    const bool failed = result.end == RunEnd::kFailed;
    const int signal_number = StopSignal();
    // An interrupted run has two causes: a signal, which is named, or the user's answer at a
    // pause, where StopSignal() is 0.
    const std::string why = failed ? result.message
                                   : (signal_number != 0 ? "stopped by " + SignalName(signal_number)
                                                         : std::string("stopped at a pause"));
    // Saves the place the executor gives at the end, which may be later than the last state saved
    // on the way. A resume_shot of 0 means there is nothing to go on from, so neither the data nor
    // the command below is given.
    if (result.resume_shot > 0) report.SaveState(result.resume_shot);
    report.Log(Printf("%s after %llu shots in %s", why.c_str(), taken, took.c_str()));
    CloseLog(log);
    if (failed)
        PrintError("the head failed: " + result.message);
    else
        PrintError(why + "; both axes stopped and the release let go");
    std::fprintf(stderr, "tarvix: %llu shots taken in %s\n", taken, took.c_str());
    if (result.resume_shot > 0)
        std::fprintf(stderr, "resume with: %s\n",
                     Printable(ResumeCommand(o, result.resume_shot)).c_str());
    // A failure of the head goes before a signal that came as well, since it is what the user has
    // to look into.
    if (failed) return kExitHeadFailed;
    // A stop at a pause has no signal of its own and is given 2, so it ends with 130, the same as
    // Ctrl-C.
    return kExitBySignal + (signal_number != 0 ? signal_number : 2);
}

// Everything that can be refused from the options and files comes first, then the log, and the
// head's port last, so a mistake in the input is found before anything moves. Refusals pass on to
// the caller; a HeadFailure while opening is handled here.
int RunOnHead(const RunOptions& o) {
    CheckOptions(o);
    Shoot shoot = PrepareShoot(o);
    const std::string device = o.dry_run ? std::string() : HeadDevice(o, *shoot.config);
    // The run's own copy, which the parameter ops change, is made before the log opens.
    auto run_config = std::make_unique<CTarvixConfig>(*shoot.config);
    std::unique_ptr<HostLog> log;
    // A dry run writes no log. Otherwise one is opened only where the configuration names it, and
    // events are added at its end, so a resumed run continues the same log.
    if (shoot.log.named && !o.dry_run && !shoot.log.logfile.empty()) {
        const std::string path = PlainNameBeside(o.config, "logfile", shoot.log.logfile);
        log = std::make_unique<HostLog>(*shoot.config, path, HostLog::kAppend);
        PrintNote("the run's events are appended to the log file '" + path + "'");
    }

    tarvix_head::ExecutorOptions options;
    options.speeds = o.speeds;
    // The executor gets the simulated head's real speeds, including its defaults where none were
    // given, so the time left matches how the simulator moves.
    if (o.dry_run) {
        const tarvix_head::SimulatedHeadOptions simulated = SimulatorOptions(o);
        options.speeds.pan = simulated.pan_degrees_per_second;
        options.speeds.tilt = simulated.tilt_degrees_per_second;
    }
    // A run from the start has a resumed_at of 0, while shots count from 1.
    options.first_shot = shoot.views.resumed_at > 0 ? shoot.views.resumed_at : 1;
    options.first_tile = FirstTileLeft(shoot.views.whole, shoot.views.run());

    // Until here a signal ends the program in the usual way, which costs nothing as no port is
    // open. From now on it is kept for StopSignal(), so that the axes can be stopped and the state
    // saved first.
    DeferStopSignals();
    // Declared outside the try block because report and run use it to the end.
    HeadLine head;
    try {
        head = OpenHead(o, device);
    } catch (const HeadFailure& e) {
        PrintError(std::string("the head failed: ") + e.what());
        // No shot has been taken yet, so the command starts again at this run's own first shot,
        // and hibernation data from before stay as they were.
        std::fprintf(stderr, "resume with: %s\n",
                     Printable(ResumeCommand(o, options.first_shot)).c_str());
        return kExitHeadFailed;
    }
    // Made after the head and the log, and so destroyed before them; it uses both.
    RunReport report(o, shoot, log.get(), *head.clock);
    report.Log(Printf("start: %s on %s, shots %llu to %llu",
                      PlanTitle(o.script.empty() ? o.config : o.script, 0).c_str(),
                      o.dry_run ? "the simulated head" : Printable(device).c_str(),
                      static_cast<unsigned long long>(options.first_shot),
                      static_cast<unsigned long long>(shoot.views.whole.shots)));
    // The parameter ops change run_config and leave shoot.config alone, so a resume still has the
    // configuration it began with.
    const tarvix_head::RunResult result =
        tarvix_head::RunScript(shoot.plan, *run_config, *head.head, *head.clock, report, options);
    return Finish(o, shoot, report, result, log.get());
}

} // namespace

void AddRunCommand(CLI::App& app, int& status) {
    // The parser writes into these options and the callback reads them, both after this function
    // has returned. The callback's copy of the pointer keeps them alive; `status` is a reference
    // and must outlive the parse.
    auto options = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand(
        "run", "Shoot a plan on a motorised head over the Merlin/Orion serial protocol, or on the "
               "simulated head for a dry run");
    run->add_option("CONFIG", options->config,
                    "Configuration file, planned as tarvix plan plans it; without it, the "
                    "defaults of a new configuration on a head with a pan drive (0) and a tilt "
                    "drive (1)");
    run->add_option("--head", options->head,
                    "The head's line: a serial device (/dev/ttyUSB0, COM3), a pseudo-terminal, "
                    "or tcp:HOST:PORT (default: the configuration's port, COMn or /dev/ttyS(n-1))");
    run->add_option("--protocol", options->protocol, "The head's protocol")->capture_default_str();
    AddPlanningInputs(run, options->assembly, options->lens, options->settings);
    run->add_option("--script", options->script,
                    "Run this operation script file instead of the configuration's plan");
    AddRepeatable(run, "--var", options->variables,
                  "With --script: a variable NAME=VALUE for its expressions (one a use; "
                  "repeatable)");
    // The range starts at 1, so a 0 in from_shot can only mean that the option was not given.
    run->add_option("--from-shot", options->from_shot,
                    "Resume an interrupted run at shot N, as tarvix plan --from-shot resumes it")
        ->transform(WholeNumber(1, 0xFFFFFFFF));
    run->add_flag("--resume", options->resume,
                  "Go on from the hibernation data that a broken-off run left (the "
                  "configuration's hibernatefile), as resume=true does");
    run->add_option("--as-shot", options->as_shot,
                    "Write a Papywizard shooting file of what was really shot, each image with "
                    "its time and the position read back, after every image");
    // Again 0 is kept for "not given"; the largest value taken is 16777215.
    run->add_option("--counts-per-turn", options->counts_per_turn,
                    "Counts per turn of both axes, in place of what the head reports")
        ->transform(WholeNumber(1, 0xFFFFFF));
    // From 10 ms to one minute. With three tries, the default of 1000 ms lets a silent head hold
    // up a command for about three seconds.
    run->add_option("--answer-timeout", options->answer_timeout_ms,
                    "Milliseconds the head has to answer a command before it is sent again (three "
                    "tries); a slow wireless line may need more")
        ->capture_default_str()
        ->transform(WholeNumber(10, 60000));
    run->add_flag("--dry-run", options->dry_run,
                  "Run on the built-in simulated head in virtual time and print what the run "
                  "would take; no port is opened and no file but --as-shot written");
    // Not given, the speed stays NaN, which tells it apart from every number the user could write.
    run->add_option("--pan-speed", options->speeds.pan,
                    "Speed of the pan drive in degrees per second, for the time left, the move "
                    "time-outs and the simulated head")
        ->transform(RealNumber());
    run->add_option("--tilt-speed", options->speeds.tilt,
                    "Speed of the tilt drive in degrees per second")
        ->transform(RealNumber());
    AddLensOptions(run, options->camera, false);
    // Runs once the command line has been parsed, so all options have their final values by then.
    run->callback([options, &status] { status = RunOnHead(*options); });
}

} // namespace tarvix_tool
