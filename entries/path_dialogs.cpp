// The Add Path and Edit Path prompt dialogs and the handling of typed paths.
#include "text/display_text.h"
#include "text/text_format.h"
#include "entries/load_notice.h"
#include "entries/path_text.h"
#include "entries/resource_file.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include <cstring>
#include <string>

Widget addDialog, editDialog;

namespace {

// The path the Edit Path dialog was opened with: the dialog is modeless, so the table
// may change before OK.
std::string editedPath;

// The selection box binds Home and End in its text field to moving in its list, which a
// prompt has not: the keys did nothing. They get the text field's own actions back.
constexpr char lineKeys[] = "s <Key>osfBeginLine: beginning-of-line(extend)\n"
                            "s <Key>osfEndLine: end-of-line(extend)\n"
                            ":<Key>osfBeginLine: beginning-of-line()\n"
                            ":<Key>osfEndLine: end-of-line()";

Widget createPathDialog(Widget parent, const char *label, const char *title, XtCallbackProc okCallback)
{
    XmStr labelString(label);
    Arg args[2];
    XtSetArg(args[0], XmNselectionLabelString, static_cast<XmString>(labelString));
    XtSetArg(args[1], XtNtitle, title);
    Widget dialog = XmCreatePromptDialog(parent, const_cast<char *>("prompt"), args, 2);
    Widget text = XmSelectionBoxGetChild(dialog, XmDIALOG_TEXT);
    XtOverrideTranslations(text, XtParseTranslationTable(lineKeys));
    XtAddCallback(dialog, XmNokCallback, okCallback, text);
    XtAddCallback(dialog, XmNcancelCallback, unmanageCB, dialog);
    XtUnmanageChild(XmSelectionBoxGetChild(dialog, XmDIALOG_HELP_BUTTON));
    return dialog;
}

// A message that names the path at its one %s, in at most 255 characters as shown.
std::string pathMessage(const char *format, const std::string &path)
{
    constexpr std::size_t messageLimit = 255;
    std::size_t fixed = shownLength(format) - 2;
    return formatText(format, fitShown(path, messageLimit - fixed).c_str());
}

void moveDefaultToDone()
{
    XtVaSetValues(addButton, XmNshowAsDefault, 0, nullptr);
    XtVaSetValues(doneButton, XmNshowAsDefault, 1, nullptr);
    XmProcessTraversal(doneButton, XmTRAVERSE_CURRENT);
}

}  // namespace

Widget createAddDialog(Widget parent)
{
    return createPathDialog(parent, "Enter CDROM path name :                                  ", "Add Path",
                            addTextCB);
}

Widget createEditDialog(Widget parent)
{
    return createPathDialog(parent, "Edit path name :                                        ", "Edit Path",
                            editTextCB);
}

void addCB(Widget, XtPointer, XtPointer)
{
    updateStatus(" ", kRed);
    XtManageChild(addDialog);
    moveDefaultToDone();
}

void editCB(Widget, XtPointer, XtPointer)
{
    int count = 0, index = -1;
    for (int i = 0; i < nDev; ++i)
        if (devArray[i].selected) {
            ++count;
            index = i;
        }
    if (count != 1) {
        postError("Select ONE entry to be edited");
        return;
    }
    updateStatus(" ", kRed);
    Widget text = XmSelectionBoxGetChild(editDialog, XmDIALOG_TEXT);
    editedPath = devArray[index].path;
    // The field shows the path in the form that reads back to its bytes, so the bytes the
    // user does not touch are kept.
    std::string shown = displayText(editedPath);
    XtVaSetValues(text, XmNvalue, shown.c_str(), XmNuserData, reinterpret_cast<XtPointer>(intptr_t{index}),
                  nullptr);
    // Typing goes on from the end of the path, not before its first character.
    XmTextFieldSetInsertionPosition(text, XmTextFieldGetLastPosition(text));
    XtManageChild(editDialog);
    moveDefaultToDone();
}

int parsePathInput(char *text, char destination[maxPathLength + 1], const char *kept)
{
    std::string keptPath = kept ? kept : "";
    TypedPath typed = readTypedPath(text, homeDir, kept ? &keptPath : nullptr);
    const std::string &path = typed.path;
    switch (typed.problem) {
    case PathProblem::tooLong:
        postError(formatText("The path %s is longer than %zu characters, the most the resource file can keep",
                             fitShown(path, 43).c_str(), resourcePieceLength).c_str());
        return 0;
    case PathProblem::badCharacter:
        postError("The path holds a tab or another control character, which the resource file cannot keep");
        return 0;
    case PathProblem::blank:
        postError("The path holds a blank, which the resource file cannot keep");
        return 0;
    case PathProblem::relative:
        postError(pathMessage("%s is not a full path: type one that begins with /, or with ~/ for the home directory",
                              path).c_str());
        return 0;
    case PathProblem::none:
        break;
    }
    DriveState drive = lookAtDrive(path);
    if (!drive.failure.empty()) {
        postError(notLookedText(path.c_str(), drive.failure).c_str());
        return 0;
    }
    if (!drive.answered) {
        postError(notAnsweringText(path.c_str()).c_str());
        return 0;
    }
    if (drive.kind == probeNotADir) {
        postError(pathMessage("%s is Not a valid DIRECTORY path", path).c_str());
        return 0;
    }
    std::memcpy(destination, path.c_str(), path.size() + 1);  // at most 179 characters and the NUL
    return 1;
}

void addTextCB(Widget w, XtPointer clientData, XtPointer)
{
    XtText text(XmTextFieldGetString(static_cast<Widget>(clientData)));
    if (text) {
        char path[maxPathLength + 1];
        if (parsePathInput(text.get(), path)) addEntry(path);
    }
    updateCDColors(nDev - 1);
    XtUnmanageChild(w);
}

void editTextCB(Widget w, XtPointer clientData, XtPointer)
{
    Widget field = static_cast<Widget>(clientData);
    XtText text(XmTextFieldGetString(field));
    if (text) {
        XtPointer data = nullptr;
        XtVaGetValues(field, XmNuserData, &data, nullptr);
        int index = static_cast<int>(reinterpret_cast<intptr_t>(data));
        char path[maxPathLength + 1];
        if (index < 0 || index >= nDev || editedPath != devArray[index].path) {
            postError(formatText("Row %d changed while it was being edited, so nothing was changed.\n"
                                 "Select the entry and choose Edit Selected... again.",
                                 index + 1).c_str());
        } else {
            if (parsePathInput(text.get(), path, editedPath.c_str())) changeEntry(path, index);
        }
    }
    XtUnmanageChild(w);
}
