/*
 * Static helpers that build the widgets the picture dialogs share and return them with their Qt
 * parent set, so that parent frees them. AddZoomButtons makes its four buttons through PillButton
 * and hands them back by reference; they have no click handler until ConnectZoom gives them a
 * view.
 */
#include "TViewDialogKit.h"

#include "controls/TqlButton.h"
#include "imaging/view/TImageEnVect.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>

TqlButton* TViewDialogKit::PillButton(QWidget* parent, const char* name, const QString& caption, int width) {
    auto* b = new TqlButton(parent);
    b->setObjectName(QLatin1String(name));
    b->SetShape(TqlButton::btnFullPill);
    b->SetCaption(caption);
    b->SetCaptionY(5);
    b->setFixedHeight(26);
    // With the default width of 0 the button keeps its own size hint and the layout decides.
    if (width > 0) b->setFixedWidth(width);
    return b;
}

void TViewDialogKit::AddZoomButtons(QWidget* parent, QHBoxLayout* tools, TqlButton*& plus, TqlButton*& minus,
                                      TqlButton*& reset, TqlButton*& fit) {
    plus = PillButton(parent, "toolZoomPlus", QStringLiteral("Zoom in"), 80);
    minus = PillButton(parent, "toolZoomMinus", QStringLiteral("Zoom out"), 80);
    reset = PillButton(parent, "toolZoomReset", QStringLiteral("Reset zoom"), 90);
    fit = PillButton(parent, "toolZoomFit", QStringLiteral("Fit to screen"), 100);
    for (TqlButton* b : {plus, minus, reset, fit}) tools->addWidget(b);
}

void TViewDialogKit::ConnectZoom(TImageEnView* view, TqlButton* plus, TqlButton* minus, TqlButton* reset,
                                   TqlButton* fit) {
    // The handlers hold the bare view pointer, so the view has to live as long as the buttons can
    // be clicked. From 100 one click asks for 200, the next for 400.
    plus->OnClick = [view](QObject*) { view->SetZoom(view->Zoom() * 2.0); };
    minus->OnClick = [view](QObject*) { view->SetZoom(view->Zoom() / 2.0); };
    reset->OnClick = [view](QObject*) { view->SetZoom(100.0); };
    fit->OnClick = [view](QObject*) { view->Fit(); };
}

TImageEnVect* TViewDialogKit::NewPaintView(QWidget* parent) {
    auto* view = new TImageEnVect(parent);
    view->setObjectName(QStringLiteral("PaintView"));
    view->MouseWheelZoom = true;
    return view;
}

TViewDialogKit::SideColumn TViewDialogKit::AddSideColumn(QWidget* dialog, QHBoxLayout* row, int width) {
    SideColumn c;
    c.Panel = new QWidget(dialog);
    c.Panel->setFixedWidth(width);
    c.Layout = new QVBoxLayout(c.Panel);
    c.Layout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(c.Panel);
    c.Pages = new QTabWidget(c.Panel);
    c.Pages->setObjectName(QStringLiteral("PageControl"));
    // Stretch 1 gives the pages the spare height, so a widget added to Layout later sits below
    // them at its own height.
    c.Layout->addWidget(c.Pages, 1);
    return c;
}
