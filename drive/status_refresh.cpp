// Bringing the icons, labels and colours of the entries up to date.
#include "drive/look_failure.h"
#include "drive/volume_file.h"
#include "probe.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Xm.h>

#include <string>
#include <vector>

namespace {

// A refresh sets only what changes. The toolkit takes any value set on the row that has
// the focus, while the wheel has scrolled that row out of view, as the cue to pass the
// focus on to another row.
void setLabel(Widget w, const char *text)
{
    XmStr label(text);
    XmString shown = nullptr;
    XtVaGetValues(w, XmNlabelString, &shown, nullptr);
    bool same = shown != nullptr && XmStringCompare(shown, label);
    if (shown != nullptr) XmStringFree(shown);
    if (!same) XtVaSetValues(w, XmNlabelString, static_cast<XmString>(label), nullptr);
}

void setForeground(Widget w, Pixel pixel)
{
    Pixel shown = 0;
    XtVaGetValues(w, XtNforeground, &shown, nullptr);
    if (shown != pixel) XtVaSetValues(w, XtNforeground, pixel, nullptr);
}

// Setting a value again still lays the row out, and on the widget that has the focus the
// toolkit asks the server whether it is still visible (two round trips) at every setting.
void setIcon(Widget w, Pixmap icon)
{
    Pixmap shown = XmUNSPECIFIED_PIXMAP;
    XtVaGetValues(w, XmNlabelPixmap, &shown, nullptr);
    if (shown != icon) XtVaSetValues(w, XmNlabelPixmap, icon, nullptr);
}

}  // namespace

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
    }
    std::vector<DriveState> states = lookAtDrives(paths, true, unanswered);
    // A look that could not be made is no drive state: the row shows it as one that did not
    // answer, and the message says why.
    std::vector<std::string> unlooked;
    std::string why;
    for (std::size_t k = 0; k < refreshed.size(); ++k) {
        DevEntry &e = devArray[refreshed[k]];
        const DriveState &s = states[k];
        // A volume file that could not be looked at leaves the label as it was, as an
        // unreadable one does: a message for it would hide the one a command has just shown.
        if (!s.failure.empty()) {
            if (unlooked.empty()) why = s.failure;
            unlooked.push_back(e.path);
        }
        switch (s.kind) {
        case probeEmptyDir:
            setIcon(e.icon, cdemptypix);
            setLabel(e.pathButton, e.path);
            break;
        case probeNonEmptyDir:
            setIcon(e.icon, cdfullpix);
            // No readable volume file: the label stays as it was.
            if (s.volume) {
                std::string label;
                if (!volumeLabel(e.path, *s.volume, label)) label = e.path;
                setLabel(e.pathButton, label.c_str());
            }
            break;
        default:
            setIcon(e.icon, cdbrokenpix);
            setLabel(e.pathButton, e.path);
            break;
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
