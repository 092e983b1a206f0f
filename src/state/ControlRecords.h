#pragma once
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class Controls;

// The base of every control record of the form model: what a widget of that name
// shows besides its value. Records register themselves with their owner so that
// settings, language files and the GUI binding can find them by name.
struct Control {
    Control(Controls* owner, std::string name, std::string caption = {});
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual ~Control() = default;

    std::string name;
    std::string caption;
    std::string hint;
    bool enabled = true;
    bool visible = true;

    // The value of a stored property ("Checked", "Value", "ItemIndex", "Text",
    // "Caption", "Position") as text; empty when the record has no such property.
    virtual std::string property(std::string_view prop) const;
    // Sets a stored property from its text; false when the property is unknown or the
    // text does not parse (the record is then unchanged).
    virtual bool setProperty(std::string_view prop, const std::string& value);
};

struct CheckBox : Control {
    CheckBox(Controls* owner, std::string name, std::string caption, bool checked = false)
        : Control(owner, std::move(name), std::move(caption)), checked(checked) {}
    bool checked;
    // Which side the caption stands on: "taRightJustify" (the usual) or "taLeftJustify".
    std::string alignment = "taRightJustify";
    std::string property(std::string_view prop) const override;
    bool setProperty(std::string_view prop, const std::string& value) override;
};

// A spin edit or numeric edit field. Values are kept within [minValue, maxValue]
// when set through setValue (a max of 0 with min 0 means unbounded).
struct SpinEdit : Control {
    SpinEdit(Controls* owner, std::string name, double value, double minValue, double maxValue,
             double increment = 1, int decimals = 0, std::string caption = {})
        : Control(owner, std::move(name), std::move(caption)),
          value(value), minValue(minValue), maxValue(maxValue), increment(increment), decimals(decimals) {}
    double value;
    double minValue;
    double maxValue;
    double increment;
    int decimals;
    void setValue(double v);
    int intValue() const;
    std::string property(std::string_view prop) const override;
    bool setProperty(std::string_view prop, const std::string& value) override;
};

// A track bar; `tag` carries a number some handlers use.
struct Slider : Control {
    Slider(Controls* owner, std::string name, int position, int minValue, int maxValue, std::string caption = {})
        : Control(owner, std::move(name), std::move(caption)), position(position), minValue(minValue), maxValue(maxValue) {}
    int position;
    int minValue;
    int maxValue;
    int tag = 0;
    void setPosition(int p);
    std::string property(std::string_view prop) const override;
    bool setProperty(std::string_view prop, const std::string& value) override;
};

// A radio group or a drop-down list: items and the chosen index (−1 none).
struct ChoiceBox : Control {
    ChoiceBox(Controls* owner, std::string name, std::vector<std::string> items, int itemIndex,
              std::string caption = {})
        : Control(owner, std::move(name), std::move(caption)), items(std::move(items)), itemIndex(itemIndex) {}
    std::vector<std::string> items;
    int itemIndex;
    // The chosen item's text, or "" when none is chosen.
    std::string text() const;
    // Chooses the item with this text; false (and unchanged) when there is none.
    bool selectText(const std::string& t);
    std::string property(std::string_view prop) const override;
    bool setProperty(std::string_view prop, const std::string& value) override;
};

struct TextEdit : Control {
    TextEdit(Controls* owner, std::string name, std::string text = {}, std::string caption = {})
        : Control(owner, std::move(name), std::move(caption)), text(std::move(text)) {}
    std::string text;
    std::string property(std::string_view prop) const override;
    bool setProperty(std::string_view prop, const std::string& value) override;
};

// A label, a button or a window caption: only the common fields.
struct Label : Control {
    using Control::Control;
};
struct Button : Control {
    using Control::Control;
};

// A slider with two handles: minPos..maxPos inside minValue..maxValue.
struct RangeSlider : Control {
    RangeSlider(Controls* owner, std::string name, int minValue, int maxValue, std::string caption = {})
        : Control(owner, std::move(name), std::move(caption)),
          minValue(minValue), maxValue(maxValue), minPos(minValue), maxPos(maxValue) {}
    int minValue;
    int maxValue;
    int minPos;
    int maxPos;
};

// A progress bar.
struct ProgressBar : Control {
    using Control::Control;
    int position = 0;
    int maxValue = 100;
};

// A status sign shown in a colour ("green", "red", "lime", "grey").
struct Indicator : Control {
    using Control::Control;
    std::string colour = "green";
};

// The data of a chart: a title, a foot text and named series of values. The GUI draws
// them; operations fill them.
struct Chart : Control {
    using Control::Control;
    struct Series {
        std::string name;
        std::vector<double> values;
    };
    std::string title;
    std::string foot;
    std::deque<Series> series;  // a deque: references to series stay valid as more are added
    // The series with this name, created empty when missing.
    Series& seriesNamed(const std::string& n) {
        for (Series& s : series)
            if (s.name == n) return s;
        series.push_back({n, {}});
        return series.back();
    }
};

// A list of lines with a check mark each (the frame checklist).
struct CheckList : Control {
    using Control::Control;
    struct Line {
        std::string text;
        bool checked = true;
    };
    std::vector<Line> lines;
    int itemIndex = -1;
};

// A string grid with a header row: the cells of each row and the selected row (−1 none).
struct StringGrid : Control {
    StringGrid(Controls* owner, std::string name, std::vector<std::string> header)
        : Control(owner, std::move(name)), rows{std::move(header)} {}
    std::vector<std::vector<std::string>> rows;  // row 0 is the header
    int selectedRow = -1;
};

}  // namespace corvane
