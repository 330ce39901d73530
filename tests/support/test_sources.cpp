/*
 * Applies the size limit and the caller's preparation before adding both test inputs in one
 * configuration, then starts the session and hands it to the caller.
 */
#include "support/test_sources.h"

std::unique_ptr<CaptureSession> testSourceSession(QSize limit, const std::function<void(CaptureSession &)> &prepare)
{
    auto session = std::make_unique<CaptureSession>();
    session->setVideoSizeLimit(limit);
    if (prepare)
        prepare(*session);
    session->beginConfiguration();
    session->addInput(CaptureDevice::testSource(MediaKind::Video));
    session->addInput(CaptureDevice::testSource(MediaKind::Audio));
    session->commitConfiguration();
    session->startRunning();
    return session;
}
