#include "capture/capture_log.h"

// Debug messages (every end of stream, say) only when asked for.
Q_LOGGING_CATEGORY(lcCapture, "vellicue.capture", QtInfoMsg)
