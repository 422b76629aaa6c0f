// The module's C API: each call takes a JSON request and returns a JSON answer, which stays
// valid until the next call. {"ok":true, ...} holds what was made; {"ok":false, "error": ...}
// holds the message the tool would print for the same request, and what was said before it.
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "inputs/lens_text.h"
#include "inputs/stored_lens.h"
#include "web/json.h"
#include "web/planner_api.h"

#include <emscripten/emscripten.h>

#define TARVIX_WEB_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE

namespace tarvix_web {

namespace {

std::string Text(const Json& value, const char* fallback = "") {
    if (value.type() == Json::Type::kString) return value.String();
    if (value.type() == Json::Type::kNumber) return JsonNumber(value.Number());
    return fallback;
}

KeyText KeyTextOf(const Json& value) {
    KeyText file;
    if (value.type() != Json::Type::kObject) return file;
    file.given = true;
    file.name = Text(value["name"]);
    file.text = Text(value["text"]);
    CheckUploadSize(file);
    return file;
}

// The lens of a request, a member a row of the lens key table: a flag as true or false, every
// other value as the option's text; one left out keeps its default.
tarvix_inputs::LensText LensOf(const Json& value) {
    tarvix_inputs::LensText lens;
    for (const tarvix_inputs::StoredLensKey& key : tarvix_inputs::StoredLensKeys()) {
        std::string& text = lens.*key.text;
        const Json& given = value[key.json];
        if (key.form != tarvix_inputs::LensForm::kFlag) {
            text = Text(given, text.c_str());
        } else if (given.Bool()) {
            text = key.flag;
        }
    }
    return lens;
}

// The value of `key` in `lens` as a request gives it.
std::string LensValueJson(const tarvix_inputs::StoredLensKey& key,
                          const tarvix_inputs::LensText& lens) {
    const std::string& text = lens.*key.text;
    return key.form == tarvix_inputs::LensForm::kFlag ? (text == key.flag ? "true" : "false")
                                                      : JsonString(text);
}

std::string LensJson(const tarvix_inputs::LensText& lens) {
    JsonObject object;
    for (const tarvix_inputs::StoredLensKey& key : tarvix_inputs::StoredLensKeys())
        object.Raw(key.json, LensValueJson(key, lens));
    return object.Text();
}

const char* FormName(tarvix_inputs::LensForm form) {
    switch (form) {
    case tarvix_inputs::LensForm::kNumber:
        return "number";
    case tarvix_inputs::LensForm::kSize:
        return "size";
    case tarvix_inputs::LensForm::kProjection:
        return "projection";
    case tarvix_inputs::LensForm::kFlag:
        return "flag";
    }
    return "";
}

// The page's lens fields: a row of the table each, with the value the page starts with (the
// example where the row names the lens, else the default), and what a stored line holds for a
// value left out and for a flag given.
std::string LensFieldsJson() {
    std::vector<std::string> fields;
    const tarvix_inputs::LensText defaults;
    tarvix_inputs::LensText start;
    for (const tarvix_inputs::StoredLensKey& key : tarvix_inputs::StoredLensKeys())
        if (key.names_lens) start.*key.text = key.example;
    for (const tarvix_inputs::StoredLensKey& key : tarvix_inputs::StoredLensKeys())
        fields.push_back(JsonObject()
                             .Add("name", key.json)
                             .Add("option", key.option)
                             .Add("key", key.key)
                             .Add("label", key.label)
                             .Add("help", tarvix_inputs::LensHelp(key))
                             .Add("form", FormName(key.form))
                             .Add("example", key.example)
                             .Raw("value", LensValueJson(key, start))
                             .Add("names_lens", key.names_lens)
                             .Add("stored_default", defaults.*key.text)
                             .Add("stored_flag", key.flag != nullptr ? key.flag : "")
                             .Text());
    return JsonArray(fields);
}

void CheckObject(const Json& request) {
    if (request.type() != Json::Type::kObject)
        throw std::invalid_argument("request is not a JSON object");
}

PlanInput PlanInputOf(const Json& request) {
    CheckObject(request);
    PlanInput in;
    in.config = KeyTextOf(request["config"]);
    in.assembly = KeyTextOf(request["assembly"]);
    in.lens_file = KeyTextOf(request["lens_file"]);
    for (const Json& setting : request["settings"].Items()) in.settings.push_back(Text(setting));
    in.lens = LensOf(request["lens"]);
    in.pan_speed = Text(request["pan_speed"]);
    in.tilt_speed = Text(request["tilt_speed"]);
    in.from_shot = Text(request["from_shot"]);
    in.images = Text(request["images"], in.images.c_str());
    in.first_image = Text(request["first_image"], in.first_image.c_str());
    in.preset_file = KeyTextOf(request["preset_file"]);
    in.preset_name = Text(request["preset_name"]);
    return in;
}

FitInput FitInputOf(const Json& request) {
    CheckObject(request);
    FitInput in;
    in.lens = LensOf(request["lens"]);
    in.overlap = Text(request["overlap"], in.overlap.c_str());
    in.h_angle = Text(request["h_angle"], in.h_angle.c_str());
    in.v_range = Text(request["v_range"]);
    in.reduction = request["reduction"].Bool();
    return in;
}

std::string Strings(const std::vector<std::string>& texts) {
    std::vector<std::string> items;
    for (const std::string& text : texts) items.push_back(JsonString(text));
    return JsonArray(items);
}

std::string SaidJson(const std::vector<Said>& said) {
    std::vector<std::string> items;
    for (const Said& s : said)
        items.push_back(JsonObject().Add("kind", s.kind).Add("text", s.text).Text());
    return JsonArray(items);
}

std::string Failure(const std::string& error, const std::vector<Said>& said) {
    return JsonObject().Add("ok", false).Add("error", error).Raw("said", SaidJson(said)).Text();
}

// Runs `answer`, turning what it throws into the failure the tool would print.
template <class Answer> std::string Answered(std::vector<Said>& said, Answer&& answer) {
    try {
        return answer();
    } catch (const std::bad_alloc&) {
        return Failure("out of memory", said);
    } catch (const std::exception& e) {
        return Failure(ShownText(e.what()), said);
    }
}

std::string PlanAnswer(const std::string& request) {
    std::vector<Said> said;
    return Answered(said, [&] {
        const PlanResult out = Plan(PlanInputOf(Json::Parse(request)), said);
        JsonObject answer;
        answer.Add("ok", true).Raw("said", SaidJson(said)).Add("script", out.script);
        for (const auto& view : out.views) answer.Add(view.first, view.second);
        answer.Add("configuration", out.configuration)
            .Add("configuration_name", out.configuration_name)
            .Raw("gaps", Strings(out.gaps))
            .Add("ops", static_cast<double>(out.ops))
            .Add("shots", static_cast<double>(out.shots))
            .Add("tiles", static_cast<double>(out.tiles));
        return std::move(answer).Text();
    });
}

std::string FitAnswer(const std::string& request) {
    std::vector<Said> said; // the fit says nothing but its lines
    return Answered(said, [&] {
        const FitOutput out = FitGrid(FitInputOf(Json::Parse(request)));
        return JsonObject()
            .Add("ok", true)
            .Raw("said", SaidJson(said))
            .Add("lines", out.lines)
            .Raw("settings", Strings(out.settings))
            .Add("columns", static_cast<double>(out.columns))
            .Add("rows", static_cast<double>(out.rows))
            .Add("v_l_angle", out.v_l_angle)
            .Add("v_h_angle", out.v_h_angle)
            .Add("reduction", out.reduction)
            .Text();
    });
}

std::string PresetsAnswer(const std::string& request) {
    std::vector<Said> said;
    return Answered(said, [&] {
        const Json json = Json::Parse(request);
        CheckObject(json);
        std::vector<std::string> presets;
        for (const PresetEntry& entry : PresetsOf(KeyTextOf(json["preset_file"])))
            presets.push_back(JsonObject()
                                  .Add("name", entry.name)
                                  .Add("tooltip", entry.tooltip)
                                  .Add("pictures", static_cast<double>(entry.pictures))
                                  .Text());
        return JsonObject()
            .Add("ok", true)
            .Raw("said", SaidJson(said))
            .Raw("presets", JsonArray(presets))
            .Text();
    });
}

std::string PresetFitAnswer(const std::string& request) {
    std::vector<Said> said;
    return Answered(said, [&] {
        const Json json = Json::Parse(request);
        const FitInput in = FitInputOf(json);
        const PresetFitOutput out = FitSphericalPreset(in, Text(json["name"]));
        return JsonObject()
            .Add("ok", true)
            .Raw("said", SaidJson(said))
            .Add("xml", out.xml)
            .Add("name", out.name)
            .Add("report", out.report)
            .Add("shots", static_cast<double>(out.shots))
            .Text();
    });
}

std::string ReadAnswer(const std::string& request) {
    std::vector<Said> said;
    return Answered(said, [&] {
        const Json json = Json::Parse(request);
        CheckObject(json);
        const ConfigurationView view = ConfigurationRead(KeyTextOf(json["config"]), said);
        return JsonObject()
            .Add("ok", true)
            .Raw("said", SaidJson(said))
            .Add("lines", view.lines)
            .Raw("lens", view.stores_lens ? LensJson(view.lens) : "{}")
            .Text();
    });
}

std::string TablesAnswer() {
    const PageTables tables = Tables();
    std::vector<std::string> projections, outputs;
    for (const ProjectionChoice& row : tables.projections)
        projections.push_back(JsonObject()
                                  .Add("name", row.name)
                                  .Add("label", row.label)
                                  .Add("papywizard", row.papywizard)
                                  .Text());
    for (const OutputChoice& row : tables.outputs)
        outputs.push_back(JsonObject()
                              .Add("key", row.key)
                              .Add("label", row.label)
                              .Add("file", row.file)
                              .Add("printed", row.printed)
                              .Add("needs_lens", row.needs_lens)
                              .Text());
    JsonObject defaults;
    for (const auto& value : tables.defaults) defaults.Add(value.first, value.second);
    return JsonObject()
        .Add("ok", true)
        .Raw("said", "[]")
        .Raw("projections", JsonArray(projections))
        .Raw("outputs", JsonArray(outputs))
        .Raw("lens", LensFieldsJson())
        .Raw("script",
             JsonObject().Add("label", tables.script_label).Add("file", tables.script_file).Text())
        .Raw("preset",
             JsonObject().Add("label", tables.preset_label).Add("file", tables.preset_file).Text())
        .Raw("defaults", defaults.Text())
        .Add("largest_upload", static_cast<double>(tables.largest_upload))
        .Text();
}

// The answer of the last call; the caller reads it before the next.
std::string& Answer() {
    static std::string answer;
    return answer;
}

const char* Keep(std::string answer) {
    Answer() = std::move(answer);
    return Answer().c_str();
}

} // namespace

} // namespace tarvix_web

TARVIX_WEB_EXPORT const char* tarvix_web_plan(const char* request) {
    return tarvix_web::Keep(tarvix_web::PlanAnswer(request != nullptr ? request : ""));
}

TARVIX_WEB_EXPORT const char* tarvix_web_fit(const char* request) {
    return tarvix_web::Keep(tarvix_web::FitAnswer(request != nullptr ? request : ""));
}

// The request is not read: the tables are the same for every page.
TARVIX_WEB_EXPORT const char* tarvix_web_tables(const char*) {
    return tarvix_web::Keep(tarvix_web::TablesAnswer());
}

TARVIX_WEB_EXPORT const char* tarvix_web_read(const char* request) {
    return tarvix_web::Keep(tarvix_web::ReadAnswer(request != nullptr ? request : ""));
}

TARVIX_WEB_EXPORT const char* tarvix_web_presets(const char* request) {
    return tarvix_web::Keep(tarvix_web::PresetsAnswer(request != nullptr ? request : ""));
}

TARVIX_WEB_EXPORT const char* tarvix_web_preset_fit(const char* request) {
    return tarvix_web::Keep(tarvix_web::PresetFitAnswer(request != nullptr ? request : ""));
}

// The bytes of the last answer, so that the caller decodes them at once instead of looking
// for their end.
TARVIX_WEB_EXPORT unsigned long tarvix_web_answer_size() {
    return static_cast<unsigned long>(tarvix_web::Answer().size());
}
