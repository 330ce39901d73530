#include "platform/alerts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

AlertResponse MessageBoxAlerts::runModal(const AlertRequest &request)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QApplication::applicationDisplayName());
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

    QCheckBox *suppression = nullptr;
    if (request.showsSuppressionButton) {
        suppression = new QCheckBox(QObject::tr("Do not show this message again"), &box);
        suppression->setChecked(request.suppressionChecked);
        box.setCheckBox(suppression);
    }
    if (request.accessoryView) {
        if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
            grid->addWidget(request.accessoryView, grid->rowCount(), 0, 1, grid->columnCount());
    }

    box.exec();

    AlertResponse response;
    const int index = int(buttons.indexOf(box.clickedButton()));
    response.button = kAlertFirstButtonReturn + std::max(index, 0);
    response.suppressionChecked = suppression && suppression->isChecked();
    if (request.accessoryView)
        request.accessoryView->setParent(nullptr);
    return response;
}
