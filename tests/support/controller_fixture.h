// A controller over a fresh settings store in a temporary folder, with the
// test doubles of the platform, or real seams where a suite runs on a desktop.
#pragma once

#include "app/app_delegate.h"
#include "platform/preferences.h"
#include "support/test_platform.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <functional>
#include <memory>

struct AppearanceState;
struct CountdownState;
struct PrompterOutputState;
struct VoiceFollowState;

struct ControllerFixture {
    // storeContents: the settings file as it stands before the start (null:
    // no file); prepare: writes through the store before the controller loads;
    // seams: the seams to use in place of doubles (see TestPlatform).
    explicit ControllerFixture(const QByteArray &storeContents = {},
                               const std::function<void(Preferences &)> &prepare = {}, Platform seams = {});

    // The next launch: the controller quits and a new one starts on the same
    // settings file, read again, with the same doubles.
    void relaunch();

    // The state of the controller's action groups that keep their own.
    VoiceFollowState &voiceFollow() const { return controller->voiceFollowState(); }
    PrompterOutputState &prompterOutput() const { return controller->prompterOutputState(); }
    CountdownState &countdown() const { return controller->countdownState(); }
    AppearanceState &appearance() const { return controller->appearanceState(); }

    QTemporaryDir dir;
    QString path;
    TestPlatform test;
    std::unique_ptr<Preferences> store;
    std::unique_ptr<AppDelegate> controller;
};

// The store of a later run: first-run marker set, a few values and frames.
QByteArray laterRunStore(const QByteArray &extra = {});
