/*
 * Gives each control record its text properties for settings and language files. Each subclass
 * answers its own property names, compared without regard to case, and passes the rest to Control,
 * which knows only "Caption". Setters return false and leave the record unchanged when the name is
 * unknown or the text does not parse.
 */
#include "state/ControlRecords.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "state/Controls.h"
#include "state/TextUtil.h"

namespace corvane {

// A null owner leaves the record unregistered.
Control::Control(Controls* owner, std::string n, std::string c) : name(std::move(n)), caption(std::move(c)) {
    if (owner) owner->add(this);
}

std::string Control::property(std::string_view prop) const {
    return EqualsNoCase(prop, "Caption") ? caption : std::string();
}

bool Control::setProperty(std::string_view prop, const std::string& value) {
    if (!EqualsNoCase(prop, "Caption")) return false;
    caption = value;
    return true;
}

std::string CheckBox::property(std::string_view prop) const {
    if (EqualsNoCase(prop, "Checked")) return checked ? "1" : "0";
    if (EqualsNoCase(prop, "Alignment")) return alignment;
    return Control::property(prop);
}

bool CheckBox::setProperty(std::string_view prop, const std::string& value) {
    if (EqualsNoCase(prop, "Alignment")) {
        // Only the two justify values are taken, in any case, and they are stored as written.
        if (!EqualsNoCase(value, "taLeftJustify") && !EqualsNoCase(value, "taRightJustify")) return false;
        alignment = value;
        return true;
    }
    if (!EqualsNoCase(prop, "Checked")) return Control::setProperty(prop, value);
    // "1" and "0" are accepted, and "true" and "false" in any case. Anything else is refused.
    if (value == "1" || EqualsNoCase(value, "true")) checked = true;
    else if (value == "0" || EqualsNoCase(value, "false")) checked = false;
    else return false;
    return true;
}

void SpinEdit::setValue(double v) {
    // Example: with min 1 and max 10, setting 12 stores 10. Bounds of 0 and 0 store any value.
    if (!(minValue == 0 && maxValue == 0)) v = std::fmin(std::fmax(v, minValue), maxValue);
    value = v;
}

// lround rounds halves away from zero: 2.5 gives 3 and −2.5 gives −3.
int SpinEdit::intValue() const { return static_cast<int>(std::lround(value)); }

std::string SpinEdit::property(std::string_view prop) const {
    if (EqualsNoCase(prop, "Value")) return FormatNumber(value);
    return Control::property(prop);
}

bool SpinEdit::setProperty(std::string_view prop, const std::string& text) {
    if (!EqualsNoCase(prop, "Value")) return Control::setProperty(prop, text);
    double v;
    if (!ParseNumber(text, v)) return false;
    setValue(v);
    return true;
}

// Clamps to [minValue, maxValue]; 150 on a 0..100 slider gives 100.
void Slider::setPosition(int p) { position = p < minValue ? minValue : (p > maxValue ? maxValue : p); }

std::string Slider::property(std::string_view prop) const {
    if (EqualsNoCase(prop, "Position")) return std::to_string(position);
    return Control::property(prop);
}

bool Slider::setProperty(std::string_view prop, const std::string& text) {
    if (!EqualsNoCase(prop, "Position")) return Control::setProperty(prop, text);
    int v;
    if (!ParseInt(text, v)) return false;
    setPosition(v);
    return true;
}

std::string ChoiceBox::text() const {
    // An index left out of range by setProperty yields "" just like −1.
    return itemIndex >= 0 && itemIndex < static_cast<int>(items.size()) ? items[itemIndex] : std::string();
}

bool ChoiceBox::selectText(const std::string& t) {
    // The match is exact and case-sensitive, and with duplicate items the first one wins.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == t) {
            itemIndex = static_cast<int>(i);
            return true;
        }
    return false;
}

std::string ChoiceBox::property(std::string_view prop) const {
    if (EqualsNoCase(prop, "ItemIndex")) return std::to_string(itemIndex);
    if (EqualsNoCase(prop, "Text")) return text();
    return Control::property(prop);
}

bool ChoiceBox::setProperty(std::string_view prop, const std::string& value) {
    // Setting "Text" goes through selectText, so a text not among the items is refused.
    if (EqualsNoCase(prop, "Text")) return selectText(value);
    if (!EqualsNoCase(prop, "ItemIndex")) return Control::setProperty(prop, value);
    int v;
    // −1 is allowed and means no item is chosen.
    if (!ParseInt(value, v) || v < -1) return false;
    // Lists filled at run time (quality methods, resize ratios) may be empty when
    // settings are restored; the index is kept and checked by its users.
    if (!items.empty() && v >= static_cast<int>(items.size())) return false;
    itemIndex = v;
    return true;
}

std::string TextEdit::property(std::string_view prop) const {
    if (EqualsNoCase(prop, "Text")) return text;
    return Control::property(prop);
}

bool TextEdit::setProperty(std::string_view prop, const std::string& value) {
    if (!EqualsNoCase(prop, "Text")) return Control::setProperty(prop, value);
    text = value;
    return true;
}

}  // namespace corvane
