// Sliding the drawers out and back comes with the drawers issue.
#include "app/app_delegate.h"

void AppDelegate::toggleVCRdrawer(QObject *) {}
void AppDelegate::toggleTELEdrawer(QObject *) {}
void AppDelegate::windowDidResize() {}
