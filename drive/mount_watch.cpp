// Watching the mount table from the toolkit's event loop. The table's file signals a change
// with POLLPRI, but is always readable as well, and the toolkit can wait on a descriptor
// only for reading or writing: the file sits in an epoll set that waits for POLLPRI alone,
// and the set's own descriptor, readable only after a change, is the loop's input.
#include "drive/mount_watch.h"
#include "drive/mount_table.h"
#include "tarnivo.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

int tableFd = -1, setFd = -1;
void (*onChange)(const std::string &) = nullptr;
std::string lastText;

void tableReadyCB(XtPointer, int *, XtInputId *)
{
    epoll_event ev;
    while (epoll_wait(setFd, &ev, 1, 0) > 0) {
    }
    std::string text;
    if (!readMountInfo(tableFd, text) || text == lastText) return;
    lastText = text;
    if (onChange) onChange(text);
}

}  // namespace

std::string currentMountTable()
{
    int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    if (!readMountInfo(fd, text)) text.clear();
    close(fd);
    return text;
}

bool watchMountTable(void (*changed)(const std::string &text), std::string &initial)
{
    tableFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (tableFd < 0) return false;
    setFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLPRI;
    if (setFd < 0 || epoll_ctl(setFd, EPOLL_CTL_ADD, tableFd, &ev) != 0 || !readMountInfo(tableFd, lastText)) {
        if (setFd >= 0) close(setFd);
        close(tableFd);
        tableFd = setFd = -1;
        return false;
    }
    // A change before this moment has been read with the text: only later ones count.
    epoll_event drained;
    while (epoll_wait(setFd, &drained, 1, 0) > 0) {
    }
    onChange = changed;
    initial = lastText;
    XtAppAddInput(appContext, setFd, reinterpret_cast<XtPointer>(XtInputReadMask), tableReadyCB, nullptr);
    return true;
}
