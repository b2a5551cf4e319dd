// Bringing the icons, labels and colours of the entries up to date.
#include "drive/command_runner.h"
#include "drive/volume_file.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Xm.h>

#include <optional>
#include <string>
#include <vector>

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

void scheduleReaping()
{
    if (!reapTimerPending && reapAbandonedChildren() > 0) {
        reapTimerPending = true;
        XtAppAddTimeOut(appContext, 1000, reapLater, nullptr);
    }
}

}  // namespace

void updateCDColors(int index)
{
    // The volume files of the loaded CDs are read after all the listings, in one hand-over
    // to the worker: a hand-over between two listings lets the machine go idle, and the
    // next listing then starts markedly slower.
    std::vector<int> loaded;
    std::vector<std::string> volumeFiles;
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
            std::string name;
            if (volumeFileName(e.path, name)) {
                loaded.push_back(i);
                volumeFiles.push_back(std::move(name));
            }
            break;
        }
        default:
            XtVaSetValues(e.icon, XmNlabelPixmap, cdbrokenpix, nullptr);
            setLabel(e.pathButton, e.path);
            break;
        }
    }
    if (!loaded.empty()) {
        std::vector<std::optional<int>> volumes = readVolumeFiles(std::move(volumeFiles));
        for (std::size_t k = 0; k < loaded.size(); ++k) {
            if (!volumes[k]) continue;  // no readable volume file: the label stays as it was
            const char *path = devArray[loaded[k]].path;
            std::string label;
            if (!volumeLabel(path, *volumes[k], label)) label = path;
            setLabel(devArray[loaded[k]].pathButton, label.c_str());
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
