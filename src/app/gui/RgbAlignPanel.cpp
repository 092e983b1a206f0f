/*
 * A panel of red and blue shift controls for the wavelet stage, laid out in a grid, together with
 * the mouse handling that chooses the area the shift estimate searches. Each button or spin edit
 * runs its stage function through runLong, then redraws the area outline and calls changed.
 * viewPressed and viewReleased either record the two corners of a drawn area (while RGBshiftset is
 * checked) or remember a click in frame pixels. searchArea prefers the drawn corners, then the
 * click, then the stack's centre, and showArea draws that area on the FrameView while RGBSHIFT is
 * checked.
 */
#include "RgbAlignPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <cmath>

#include "ControlBinder.h"
#include "FrameView.h"
#include "final/RgbAlign.h"
#include "stacking/Stacking.h"
#include "wavelets/WaveletStage.h"

namespace corvane {

RgbAlignPanel::RgbAlignPanel(Context& ctx, ControlBinder& binder, FrameView& view, QWidget* parent)
    : QWidget(parent), ctx_(ctx), view_(view) {
    setObjectName("RGBAlignPanel");
    Controls& c = ctx.controls;
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    // A column per channel: its two spin edits and the four steps.
    const auto column = [&](int col, SpinEdit& dx, SpinEdit& dy, Button& up, Button& dn, Button& lt, Button& rt) {
        // Each channel takes the grid columns col*2+1 and col*2+2. For the blue column (col 1)
        // these are columns 3 and 4, and column 0 holds the X and Y row labels.
        grid->addWidget(new QLabel(QString::fromStdString(dx.caption), this), 0, col * 2 + 1, 1, 2);
        grid->addWidget(binder.create(dx, this), 1, col * 2 + 1, 1, 2);
        grid->addWidget(binder.create(dy, this), 2, col * 2 + 1, 1, 2);
        grid->addWidget(binder.create(up, this), 3, col * 2 + 1);
        grid->addWidget(binder.create(dn, this), 3, col * 2 + 2);
        grid->addWidget(binder.create(lt, this), 4, col * 2 + 1);
        grid->addWidget(binder.create(rt, this), 4, col * 2 + 2);
    };
    grid->addWidget(new QLabel("X", this), 1, 0);
    grid->addWidget(new QLabel("Y", this), 2, 0);
    column(0, c.RDXSpin, c.RdySpin, c.RedUp, c.RedDn, c.RedLt, c.RedRt);
    column(1, c.BDXspin, c.BDYSpin, c.BlueUp, c.BlueDn, c.BlueLt, c.BlueRt);
    int row = 5;
    // The other controls span all five columns, one per row starting at row 5. The sixth lands in
    // row 10, so the stretch goes on row 11.
    for (Control* record : std::initializer_list<Control*>{&c.SpTBXItem17, &c.RGBShifter, &c.RGBSubpixel,
                                                           &c.RGBshiftset, &c.setrgbareacheckbox, &c.RGBSHIFT})
        grid->addWidget(binder.create(*record, this), row++, 0, 1, 5);
    // The controls keep together at the top of a tall dock.
    grid->setRowStretch(row, 1);

    // Wraps an operation so every stage call goes through runLong (which by default just calls
    // it), with the outline redrawn and changed called afterwards.
    const auto after = [this](const std::function<void()>& op) {
        return [this, op] {
            runLong(op);
            showArea();
            changed();
        };
    };
    for (const char* name : {"RDXSpin", "RdySpin", "BDXspin", "BDYSpin"})
        binder.onUserChange(name, after([this] { RgbSpinChange(ctx_); }));
    const struct {
        const char* name;
        bool red;
        RgbStep step;
    } steps[] = {{"RedUp", true, RgbStep::Up},   {"RedDn", true, RgbStep::Dn},   {"RedLt", true, RgbStep::Lt},
                 {"RedRt", true, RgbStep::Rt},   {"BlueUp", false, RgbStep::Up}, {"BlueDn", false, RgbStep::Dn},
                 {"BlueLt", false, RgbStep::Lt}, {"BlueRt", false, RgbStep::Rt}};
    for (const auto& s : steps)
        binder.onClick(s.name, after([this, red = s.red, step = s.step] { RgbStepClick(ctx_, red, step); }));
    binder.onClick("SpTBXItem17", after([this] { SpTBXItem17Click(ctx_); }));
    binder.onClick("RGBShifter", after([this] { RGBShifterClick(ctx_, searchArea()); }));
    // "Define Area" and "Move Area" exclude each other.
    binder.onUserChange("RGBshiftset", [this] {
        Controls& k = ctx_.controls;
        // Starting Define Area resets the corners to -1, so searchArea falls back to the click
        // until a new area is drawn.
        if (k.RGBshiftset.checked) {
            k.setrgbareacheckbox.checked = false;
            corner0X_ = corner0Y_ = corner1X_ = corner1Y_ = -1;
        }
        changed();
    });
    binder.onUserChange("setrgbareacheckbox", [this] {
        if (ctx_.controls.setrgbareacheckbox.checked) ctx_.controls.RGBshiftset.checked = false;
        changed();
    });
    binder.onUserChange("RGBSHIFT", [this] {
        showArea();
        changed();
    });
}

RgbSearchArea RgbAlignPanel::searchArea() const {
    // viewPressed sets both coordinates of a corner together, so testing the X values covers the Y
    // values too.
    if (corner0X_ >= 0 && corner1X_ >= 0) return SearchAreaFromCorners(corner0X_, corner0Y_, corner1X_, corner1Y_);
    const ProcessingState& s = ctx_.state;
    // Without a click the middle of the image.
    const double r = ResampleFactorOfFrames(ctx_);
    const int x = clickX_ >= 0 ? clickX_ : static_cast<int>(StackWidth(s) / (2 * r));
    const int y = clickY_ >= 0 ? clickY_ : static_cast<int>(StackHeight(s) / (2 * r));
    // The factor is rounded to a whole number here, so 1.5 becomes 2.
    return SearchAreaFromClick(x, y, s.alignBox.boxSize, static_cast<int>(std::lround(r)),
                               ctx_.controls.Drizzling.checked);
}

bool RgbAlignPanel::viewPressed(int x, int y) {
    if (ctx_.controls.RGBshiftset.checked) {
        // Both corners start at the press point, so a press and a release without movement give a
        // one-point area.
        corner0X_ = corner1X_ = x;
        corner0Y_ = corner1Y_ = y;
        drawing_ = true;
        return true;
    }
    // The click is kept in the frames' pixels, as the area is derived from it.
    const double r = ResampleFactorOfFrames(ctx_);
    clickX_ = static_cast<int>(x / r);
    clickY_ = static_cast<int>(y / r);
    return false;
}

bool RgbAlignPanel::viewReleased(int x, int y) {
    Controls& c = ctx_.controls;
    // A release only finishes a drawing begun by viewPressed. Unchecking Define Area makes the
    // next press count as a click again.
    if (drawing_) {
        corner1X_ = x;
        corner1Y_ = y;
        drawing_ = false;
        c.RGBshiftset.checked = false;
        showArea();
        changed();
        return true;
    }
    if (c.setrgbareacheckbox.checked) {
        // The processing area moves to the click as usual; the mode ends.
        c.setrgbareacheckbox.checked = false;
        changed();
    }
    return false;
}

void RgbAlignPanel::showArea() {
    std::vector<FrameMark> marks;
    if (ctx_.controls.RGBSHIFT.checked) {
        const RgbAreaOutlines o = ShownSearchArea(searchArea(), StackWidth(ctx_.state), StackHeight(ctx_.state));
        const auto outline = [&marks](const RgbAreaOutline& r, QColor colour) {
            // An outline whose right edge is below its left, or whose bottom is below its top, is
            // skipped. The edges are inclusive pixels, so the far corner is one past them: left 10
            // and right 19 draw from 10 to 20.
            if (r.right < r.left || r.bottom < r.top) return;
            FrameMark m;
            m.kind = FrameMark::Rectangle;
            m.a = QPointF(r.left, r.top);
            m.b = QPointF(r.right + 1, r.bottom + 1);
            m.colour = colour;
            marks.push_back(m);
        };
        outline(o.reach, Qt::yellow);
        outline(o.area, Qt::green);
    }
    // With Show Area off an empty list is passed.
    view_.setMarks(std::move(marks));
}

}  // namespace corvane
