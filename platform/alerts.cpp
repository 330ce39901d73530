#include "platform/alerts.h"

#include "platform/application_name.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

namespace {

bool onScreen(const QWidget *window)
{
    return window && window->isVisible() && !window->isMinimized();
}

// The window an alert stands over: the one it names, else the home window,
// else any window of ours that is shown. Only with none of them shown does
// it open in the middle of the screen.
QWidget *ownerWindow(const AlertRequest &request, QWidget *home)
{
    for (QWidget *candidate : {request.window, home, QApplication::activeWindow()}) {
        if (onScreen(candidate))
            return candidate->window();
    }
    // A decorated window rather than the teleprompter's strip or a drawer.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (onScreen(widget) && widget->windowType() == Qt::Window
            && !widget->windowFlags().testFlag(Qt::FramelessWindowHint))
            return widget;
    }
    return nullptr;
}

// The message box lays its buttons out last; the accessory goes in the row
// above them, across the box.
void placeAccessory(QMessageBox &box, QWidget *accessory)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    auto *buttonBox = box.findChild<QDialogButtonBox *>();
    const int index = grid && buttonBox ? grid->indexOf(buttonBox) : -1;
    if (index < 0) {
        box.layout()->addWidget(accessory);
        return;
    }
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttonBox);
    grid->addWidget(accessory, row, column, 1, columnSpan, Qt::AlignHCenter);
    grid->addWidget(buttonBox, row + 1, column, rowSpan, columnSpan);
}

} // namespace

AlertResponse MessageBoxAlerts::runModal(const AlertRequest &request)
{
    QMessageBox box(ownerWindow(request, homeWindow()));
    box.setWindowTitle(applicationDisplayName());
    box.setIcon(QMessageBox::Information);
    box.setText(request.messageText);
    box.setInformativeText(request.informativeText);

    QList<QAbstractButton *> buttons;
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (int i = 0; i < titles.size(); ++i) {
        // Accept role keeps the order of the list on every style.
        QPushButton *button = box.addButton(titles.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        buttons.append(button);
    }
    box.setDefaultButton(static_cast<QPushButton *>(buttons.first()));
    // Dismissing the alert (Escape, its window's close button, a quit of
    // the program) answers as its last button, which declines.
    box.setEscapeButton(buttons.last());

    QCheckBox *suppression = nullptr;
    if (request.showsSuppressionButton) {
        suppression = new QCheckBox(QObject::tr("Do not show this message again"), &box);
        suppression->setChecked(request.suppressionChecked);
        box.setCheckBox(suppression);
    }
    // Last: the box builds its layout anew whenever its parts change.
    if (request.accessoryView)
        placeAccessory(box, request.accessoryView);

    box.exec();

    // No button clicked: the program's quit ended the box's event loop.
    AlertResponse response;
    const qsizetype clicked = buttons.indexOf(box.clickedButton());
    response.button = kAlertFirstButtonReturn + int(clicked >= 0 ? clicked : buttons.size() - 1);
    response.suppressionChecked = suppression && suppression->isChecked();
    if (request.accessoryView)
        request.accessoryView->setParent(nullptr);
    return response;
}
