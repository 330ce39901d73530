// The demo tour comes with its own issue.
#include "app/app_delegate.h"

void AppDelegate::enterDemoMode(QObject *) {}
