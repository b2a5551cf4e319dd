// The least size of the main window, and the panes that keep their heights at any size.
#include "ui/window_size.h"
#include "tarnivo.h"
#include "xm_util.h"

#include <Xm/Form.h>
#include <Xm/PanedW.h>
#include <Xm/ScrolledW.h>
#include <Xm/Xm.h>

#include <algorithm>
#include <iterator>

namespace {

Dimension heightOf(Widget w)
{
    Dimension height = 0;
    XtVaGetValues(w, XtNheight, &height, nullptr);
    return height;
}

Dimension preferredWidth(Widget w) { return preferredSize(w).width; }

// Gives a pane the height it was made with, or the one it asks for where that is more, for
// good: the paned window neither shrinks nor grows it, and shows no sash for a pane whose
// least height is its most. Returns that height.
Dimension fixPaneHeight(Widget pane)
{
    Dimension height = std::max(heightOf(pane), preferredSize(pane).height);
    XtVaSetValues(pane, XmNpaneMinimum, height, XmNpaneMaximum, height, XmNskipAdjust, True, nullptr);
    return height;
}

// The least height at which the scrolled list shows its first row whole, with both scroll
// bars shown, as a narrow, low window has them: the list's shadow, inside it the bars'
// highlight, which the view keeps clear of, and the spacing and the horizontal bar below.
Dimension leastListHeight(Widget sw)
{
    Widget bar = nullptr, work = nullptr;
    Dimension shadow = 0, spacing = 0, margin = 0, barHeight = 0, barHighlight = 0, rowsMargin = 0;
    XtVaGetValues(sw, XmNhorizontalScrollBar, &bar, XmNworkWindow, &work, XmNshadowThickness, &shadow,
                  XmNspacing, &spacing, XmNscrolledWindowMarginHeight, &margin, nullptr);
    XtVaGetValues(bar, XtNheight, &barHeight, XmNhighlightThickness, &barHighlight, nullptr);
    XtVaGetValues(work, XmNmarginHeight, &rowsMargin, nullptr);
    XtWidgetGeometry row{};
    XtQueryGeometry(devArray[0].row, nullptr, &row);
    return static_cast<Dimension>(2 * (margin + shadow + barHighlight) + spacing + barHeight + rowsMargin +
                                  row.height);
}

// The least width at which a form of buttons placed at fractions of its width shows each
// button whole.
Dimension leastButtonAreaWidth(Widget form)
{
    int fractionBase = 1;
    XtVaGetValues(form, XmNfractionBase, &fractionBase, nullptr);
    WidgetList buttons = nullptr;
    Cardinal count = 0;
    XtVaGetValues(form, XtNchildren, &buttons, XtNnumChildren, &count, nullptr);
    int least = 0;
    for (Cardinal i = 0; i < count; ++i) {
        unsigned char leftAttachment = 0, rightAttachment = 0;
        int left = 0, right = 0;
        XtVaGetValues(buttons[i], XmNleftAttachment, &leftAttachment, XmNrightAttachment, &rightAttachment,
                      XmNleftPosition, &left, XmNrightPosition, &right, nullptr);
        if (leftAttachment == XmATTACH_FORM) left = 0;
        if (rightAttachment == XmATTACH_FORM) right = fractionBase;
        if (right <= left) continue;
        int share = (preferredWidth(buttons[i]) * fractionBase + right - left - 1) / (right - left);
        least = std::max(least, share);
    }
    return static_cast<Dimension>(least);
}

}  // namespace

void limitWindowSize(Widget shell)
{
    Widget ui = XtNameToWidget(shell, "ui");
    Widget menuBar = XtNameToWidget(ui, "menub");
    Widget sw = XtNameToWidget(ui, "sw");
    Widget buttonArea = XtNameToWidget(ui, "buttonArea");
    const Widget panes[] = {menuBar, statusW, sw, buttonArea};
    // Only the list takes what the window gains or loses: below the least size the other
    // panes keep their heights (the window cuts them off), and get them back whole. So the
    // one sash left, the list's, has no pane beside it that could give or take a pixel, and
    // a drag of it moves nothing.
    Dimension height = 0;
    for (Widget pane : panes) {
        if (pane == sw) continue;
        height += fixPaneHeight(pane);
    }
    Dimension least = leastListHeight(sw);
    XtVaSetValues(sw, XmNpaneMinimum, least, nullptr);
    height += least;

    // The paned window is as high as its panes, the spacing between them and its margins.
    Dimension spacing = 0, marginWidth = 0, marginHeight = 0;
    XtVaGetValues(ui, XmNspacing, &spacing, XmNmarginWidth, &marginWidth, XmNmarginHeight, &marginHeight, nullptr);
    height += static_cast<Dimension>((std::size(panes) - 1) * spacing + 2 * marginHeight);
    Dimension width =
        static_cast<Dimension>(std::max(preferredWidth(menuBar), leastButtonAreaWidth(buttonArea)) + 2 * marginWidth);
    // A base size of nothing: else the least size stands for it, and -geometry 400x300
    // would be counted on top of it.
    XtVaSetValues(shell, XmNminWidth, width, XmNminHeight, height, XmNbaseWidth, 0, XmNbaseHeight, 0, nullptr);
}
