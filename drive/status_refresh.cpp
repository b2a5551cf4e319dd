// Bringing the icons, labels and colours of the entries up to date.
#include "drive/command_runner.h"
#include "drive/volume_file.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Xm.h>

#include <string>

namespace {

void setLabel(Widget w, const char *text)
{
    XmStr label(text);
    XtVaSetValues(w, XmNlabelString, static_cast<XmString>(label), nullptr);
}

bool reapTimerPending = false;

// Listings killed after the probe timeout may die late; collect them without blocking.
void reapLater(XtPointer, XtIntervalId *)
{
    reapTimerPending = false;
    if (reapAbandonedChildren() > 0) {
        reapTimerPending = true;
        XtAppAddTimeOut(appContext, 1000, reapLater, nullptr);
    }
}

}  // namespace

void scheduleReaping()
{
    if (!reapTimerPending && reapAbandonedChildren() > 0) {
        reapTimerPending = true;
        XtAppAddTimeOut(appContext, 1000, reapLater, nullptr);
    }
}

void updateCDColors(int index)
{
    for (int i = 0; i < nDev; ++i) {
        if (index != -1 && i != index) continue;
        DevEntry &e = devArray[i];
        XtVaSetValues(e.pathButton, XtNforeground, kolor[e.selected ? kCrimson : kBlack].pixel, nullptr);
        switch (isEmptyDir(e.path)) {
        case probeEmptyDir:
            XtVaSetValues(e.icon, XmNlabelPixmap, cdemptypix, nullptr);
            setLabel(e.pathButton, e.path);
            break;
        case probeNonEmptyDir: {
            XtVaSetValues(e.icon, XmNlabelPixmap, cdfullpix, nullptr);
            std::string name, label;
            if (volumeFileName(e.path, name) && doesFileExist(name.c_str())) {
                if (!volumeLabel(e.path, readVolumeNumber(name), label)) label = e.path;
                setLabel(e.pathButton, label.c_str());
            }
            break;
        }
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
