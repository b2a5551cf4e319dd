// Bringing the icons, labels and colours of the entries up to date.
#include "drive/command_runner.h"
#include "drive/volume_file.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Xm.h>

#include <string>
#include <vector>

namespace {

void setLabel(Widget w, const char *text)
{
    XmStr label(text);
    XtVaSetValues(w, XmNlabelString, static_cast<XmString>(label), nullptr);
}

bool reapTimerPending = false;

// Looks killed at their bound die when their call returns, which on a dead mount may be
// much later; they are collected without blocking, once a second while any is left.
void reapLater(XtPointer, XtIntervalId *)
{
    reapTimerPending = false;
    scheduleReaping();
}

}  // namespace

void scheduleReaping()
{
    if (!reapTimerPending && reapAbandonedChildren() > 0) {
        reapTimerPending = true;
        XtAppAddTimeOut(appContext, 1000, reapLater, nullptr);
    }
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
    }
    std::vector<DriveState> states = lookAtDrives(paths, true, unanswered);
    for (std::size_t k = 0; k < refreshed.size(); ++k) {
        DevEntry &e = devArray[refreshed[k]];
        const DriveState &s = states[k];
        switch (s.kind) {
        case probeEmptyDir:
            XtVaSetValues(e.icon, XmNlabelPixmap, cdemptypix, nullptr);
            setLabel(e.pathButton, e.path);
            break;
        case probeNonEmptyDir:
            XtVaSetValues(e.icon, XmNlabelPixmap, cdfullpix, nullptr);
            // No readable volume file: the label stays as it was.
            if (s.volume) {
                std::string label;
                if (!volumeLabel(e.path, *s.volume, label)) label = e.path;
                setLabel(e.pathButton, label.c_str());
            }
            break;
        default:
            XtVaSetValues(e.icon, XmNlabelPixmap, cdbrokenpix, nullptr);
            setLabel(e.pathButton, e.path);
            break;
        }
    }
    if (ejectButton != nullptr) {
        bool anySelected = false;
        for (int i = 0; i < nDev; ++i) anySelected = anySelected || devArray[i].selected != 0;
        XtSetSensitive(ejectButton, anySelected ? True : False);
    }
    scheduleReaping();
}

void updateCDCB(Widget, XtPointer, XtPointer) { updateCDColors(-1); }
