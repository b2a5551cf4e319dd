// Loading the list at start-up, saving it on Done.
#include "app/message_dialog.h"
#include "app/text_format.h"
#include "entries/entry_table.h"
#include "entries/resource_file.h"
#include "tarnivo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Cleared when the file exists but could not be read: replacing it on Done would lose
// the list the user could not see.
bool saveAllowed = true;

void refuseSaving(const std::string &message)
{
    saveAllowed = false;
    postError(message.c_str());
}

}  // namespace

void parseCDResources()
{
    std::string name;
    if (!resourceFileName(homeDir, std::getenv("CDRESOURCEDIR"), name)) {
        refuseSaving("The home directory is too long: the name of the resource file would pass 255 characters.\n"
                     "The list starts empty and will not be saved.");
        updateCDColors(-1);
        return;
    }
    int fd = -1;
    std::string why;
    switch (openResourceFile(name, fd, why)) {
    case OpenOutcome::missing:
        updateCDColors(-1);
        return;
    case OpenOutcome::notRegular:
    case OpenOutcome::unreadable:
        refuseSaving(formatText("Cannot read the resource file %s: %s.\n"
                                "The list starts empty, and the file will not be replaced when you leave.",
                                name.c_str(), why.c_str()));
        updateCDColors(-1);
        return;
    case OpenOutcome::opened:
        break;
    }

    long lines;
    // Rows managed one by one would lay the list out once per entry; with the list's
    // row-column unmanaged while the file is read, it is laid out once, at the end.
    Widget list = XtParent(devArray[0].row);
    XtUnmanageChild(list);
    {
        // Every refused line posts its reason; the user sees the last one, shown once.
        MessageBatch batch;
        // The read tests of a run of lines go to the worker in one hand-over; a test per
        // line would cost more than reading the whole file. Each hand-over also costs both
        // sides a short spin and a wake-up, so the runs are long: with runs of 1024 lines
        // a file of a million bad lines took a fifth more time.
        constexpr std::size_t runLength = 16384;
        std::vector<std::string> pending;
        auto addPending = [&] {
            if (nDev < maxEntries) {
                std::vector<int> readable = doFilesExist(pending);  // a copy: pending is added below
                for (std::size_t k = 0; k < pending.size(); ++k)
                    addEntryWith(pending[k].c_str(), [&](const char *) { return readable[k]; });
            } else {
                for (const std::string &p : pending) addEntry(p.c_str());  // refused as the list is full
            }
            pending.clear();
        };
        lines = readResourceWords(fd, [&](std::string_view word) {
            pending.emplace_back(word);
            if (pending.size() == runLength) addPending();
        });
        addPending();
    }
    close(fd);
    XtManageChild(list);

    if (lines != nDev) {
        XBell(display, 25);
        updateStatus(formatText("%ld invalid path(s) found in resource file", lines - nDev).c_str(), kRed);
    }
    updateCDColors(-1);
}

void writeCDResources()
{
    std::string name;
    if (!saveAllowed || !resourceFileName(homeDir, std::getenv("CDRESOURCEDIR"), name)) {
        std::fprintf(stderr, "tarnivo: the list was not saved: the resource file could not be used at start-up\n");
        return;
    }
    std::vector<std::string> paths;
    for (int i = 0; i < nDev; ++i) paths.emplace_back(devArray[i].path);
    std::string why;
    if (!writeResourceFile(name, paths, why)) {
        std::string message = formatText("The list could not be saved to %s: %s.\n"
                                         "The file keeps the list it held before.",
                                         name.c_str(), why.c_str());
        std::fprintf(stderr, "tarnivo: %s\n", message.c_str());
        postErrorAndWait(message.c_str());
    }
}

void doneCB(Widget w, XtPointer, XtPointer)
{
    beginExit(7);
    writeCDResources();
    doExit(w, reinterpret_cast<XtPointer>(7), nullptr);
}
