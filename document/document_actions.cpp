// The document window's controls.
#include "app/app_delegate.h"

#include <QLineEdit>
#include <QSpinBox>

void AppDelegate::settingScroolSpeed(QObject *)
{
    scrollCount->setText(QString::number(scrollSpeed->value()));
}

// The ruler and the vertical roll come with the document issue.
void AppDelegate::stylespress(QObject *) {}
void AppDelegate::verticalScroll(QObject *) {}
