// A capture session running on GStreamer's test picture and tone, for the
// capture suites.
#pragma once

#include "capture/capture_session.h"

#include <QSize>

#include <functional>
#include <memory>

// limit: the largest picture (small pictures keep the encoder cheap on a
// busy machine); prepare: runs before the session is configured (a preview
// attached, say).
std::unique_ptr<CaptureSession> testSourceSession(QSize limit = QSize(640, 360),
                                                  const std::function<void(CaptureSession &)> &prepare = {});
