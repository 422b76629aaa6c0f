#include "planner/render/preset_xml.h"

#include "planner/text_format.h"

namespace tarvix_planner {

std::string RenderPresetXml(const std::vector<Preset>& presets) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<papywizard>\n";
    for (const Preset& preset : presets) {
        text += "  <preset name=\"" + XmlEscaped(preset.name) + "\">\n";
        text += "    <tooltip>" + XmlEscaped(preset.tooltip) + "</tooltip>\n";
        text += "    <shoot>\n";
        for (const PresetPlace& place : preset.places)
            text += "      <pict yaw=\"" + FormatNumber(place.yaw) + "\" pitch=\"" +
                    FormatNumber(place.pitch) + "\"/>\n";
        text += "    </shoot>\n  </preset>\n";
    }
    return text + "</papywizard>\n";
}

} // namespace tarvix_planner
