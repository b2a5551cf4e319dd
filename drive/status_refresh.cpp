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

// The label each row was last given here; unknown once it was left as it was (another
// command may have set it meanwhile).
struct ShownLabel {
    std::string text;
    bool known = false;
};
ShownLabel shownLabels[maxEntries];

void setLabel(int index, const std::string &text)
{
    XmStr label(text.c_str());
    XtVaSetValues(devArray[index].pathButton, XmNlabelString, static_cast<XmString>(label), nullptr);
    shownLabels[index] = ShownLabel{text, true};
}

}  // namespace

bool showDriveState(int index, const DriveState &s, bool onlyChanges)
{
    DevEntry &e = devArray[index];
    ShownLabel &shown = shownLabels[index];
    Pixmap icon = cdbrokenpix;
    std::optional<std::string> label;  // none: the label stays as it is
    const std::string notAnswering = notAnsweringLabel(e.path);
    if (!s.answered) {
        label = notAnswering;
    } else if (s.kind == probeEmptyDir) {
        icon = cdemptypix;
        label = e.path;
    } else if (s.kind == probeNonEmptyDir) {
        icon = cdfullpix;
        std::string text;
        if (s.volume) label = volumeLabel(e.path, *s.volume, text) ? text : std::string(e.path);
        // No readable volume file: the label stays as it was, unless it says that the path
        // did not answer, which it has now.
        else if (shown.known && shown.text == notAnswering) label = e.path;
    } else {
        label = e.path;
    }
    bool changed = false;
    Pixmap current = XmUNSPECIFIED_PIXMAP;
    if (onlyChanges) XtVaGetValues(e.icon, XmNlabelPixmap, &current, nullptr);
    if (!onlyChanges || current != icon) {
        XtVaSetValues(e.icon, XmNlabelPixmap, icon, nullptr);
        changed = true;
    }
    if (label && (!onlyChanges || !shown.known || shown.text != *label)) {
        setLabel(index, *label);
        changed = true;
    } else if (!label) {
        shown.known = false;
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
        XtVaSetValues(e.pathButton, XtNforeground, kolor[e.selected ? kCrimson : kBlack].pixel, nullptr);
        refreshed.push_back(i);
        paths.emplace_back(e.path);
        // What the program looked at on its own before now is of no use to this row.
        rowsChanged(i);
    }
    std::vector<DriveState> states = lookAtDrives(paths, true, unanswered);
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
        showDriveState(refreshed[k], s, false);
    }
    if (ejectButton != nullptr) {
        bool anySelected = false;
        for (int i = 0; i < nDev; ++i) anySelected = anySelected || devArray[i].selected != 0;
        XtSetSensitive(ejectButton, anySelected ? True : False);
    }
    if (!unlooked.empty()) postError(couldNotLookNotice(unlooked, why).c_str());
}

void updateCDCB(Widget, XtPointer, XtPointer) { updateCDColors(-1); }
