// Bringing the icons, labels and colours of the entries up to date.
#include "drive/background_looks.h"
#include "drive/look_failure.h"
#include "drive/volume_file.h"
#include "probe.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Xm.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// A refresh sets only what changes. The toolkit takes any value set on the row that has
// the focus, while the wheel has scrolled that row out of view, as the cue to pass the
// focus on to another row. True when it set the label.
bool setLabel(Widget w, const char *text)
{
    XmStr label(text);
    XmString shown = nullptr;
    XtVaGetValues(w, XmNlabelString, &shown, nullptr);
    bool same = shown != nullptr && XmStringCompare(shown, label);
    if (shown != nullptr) XmStringFree(shown);
    if (!same) XtVaSetValues(w, XmNlabelString, static_cast<XmString>(label), nullptr);
    return !same;
}

void setForeground(Widget w, Pixel pixel)
{
    Pixel shown = 0;
    XtVaGetValues(w, XtNforeground, &shown, nullptr);
    if (shown != pixel) XtVaSetValues(w, XtNforeground, pixel, nullptr);
}

// Whether the label each row was last given here says that its path did not answer.
bool saidNotAnswering[maxEntries];

}  // namespace

bool showDriveState(int index, const DriveState &s)
{
    DevEntry &e = devArray[index];
    Pixmap icon = cdbrokenpix;
    std::optional<std::string> label;  // none: the label stays as it is
    if (!s.answered) {
        label = notAnsweringLabel(e.path);
    } else if (s.kind == probeEmptyDir) {
        icon = cdemptypix;
        label = e.path;
    } else if (s.kind == probeNonEmptyDir) {
        icon = cdfullpix;
        std::string text;
        if (s.volume) label = volumeLabel(e.path, *s.volume, text) ? text : std::string(e.path);
        // No readable volume file: the label stays as it was, unless it says that the path
        // did not answer, which it has now.
        else if (saidNotAnswering[index]) label = e.path;
    } else {
        label = e.path;
    }
    bool changed = false;
    Pixmap shown = XmUNSPECIFIED_PIXMAP;
    XtVaGetValues(e.icon, XmNlabelPixmap, &shown, nullptr);
    if (shown != icon) {
        XtVaSetValues(e.icon, XmNlabelPixmap, icon, nullptr);
        changed = true;
    }
    if (label) {
        changed = setLabel(e.pathButton, label->c_str()) || changed;
        saidNotAnswering[index] = !s.answered;
    }
    return changed;
}

void updateCDColors(int index) { refreshEntries(index, {}); }

void refreshEntries(int index, const std::vector<std::string> &unanswered)
{
    std::vector<int> refreshed;
    std::vector<std::string> paths;
    for (int i = 0; i < nDev; ++i) {
        if (index != -1 && i != index) continue;
        DevEntry &e = devArray[i];
        setForeground(e.pathButton, kolor[e.selected ? kCrimson : kBlack].pixel);
        refreshed.push_back(i);
        paths.emplace_back(e.path);
        // What the program looked at on its own before now is of no use to this row.
        rowsChanged(i);
    }
    // Each row shows its drive as soon as the drive's answers are in, while the others are
    // still awaited: sent at once, the new label is drawn by the wait's repaint.
    std::vector<DriveState> states = lookAtDrives(paths, true, unanswered, [&](std::size_t k, const DriveState &s) {
        if (showDriveState(refreshed[k], s)) XFlush(display);
    });
    // A look that could not be made is no drive state: the row shows it as one that did not
    // answer, and the message says why.
    std::vector<std::string> unlooked;
    std::string why;
    for (std::size_t k = 0; k < refreshed.size(); ++k) {
        const DriveState &s = states[k];
        // A volume file that could not be looked at leaves the label as it was, as an
        // unreadable one does: a message for it would hide the one a command has just shown.
        if (!s.failure.empty()) {
            if (unlooked.empty()) why = s.failure;
            unlooked.push_back(devArray[refreshed[k]].path);
        }
    }
    if (ejectButton != nullptr) {
        bool anySelected = false;
        for (int i = 0; i < nDev; ++i) anySelected = anySelected || devArray[i].selected != 0;
        XtSetSensitive(ejectButton, anySelected ? True : False);
    }
    if (!unlooked.empty()) postError(couldNotLookNotice(unlooked, why).c_str());
}

void updateCDCB(Widget, XtPointer, XtPointer)
{
    int focus = focusedRow();
    updateCDColors(-1);
    if (focus >= 0) focusListRow(focus);
}
