// The capture engine's diagnostics: QT_LOGGING_RULES="vellicue.capture.debug=true"
// shows them all; warnings and errors show by default.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCapture)
