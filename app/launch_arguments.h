// The program's command line, after Qt has taken its own options out:
//
//   vellicue-pro [FILE]     run, or bring the running copy forward; a FILE
//                           (path or URI) goes into the document as if dropped
//   vellicue-pro --quit     ask the running copy to quit; nothing starts
#pragma once

#include "platform/launch_request.h"

#include <QString>
#include <QStringList>

struct LaunchArguments {
    enum class Mode {
        Run,     // become the running copy, or hand `request` to it
        Quit,    // hand `request` to a running copy only
        Print,   // print `text` (help, version) and end
        Invalid, // print `text` (what is wrong, and the usage) and fail
    };
    Mode mode = Mode::Run;
    LaunchRequest request;
    QString text;
};

// arguments: with the program name first, as QCoreApplication::arguments().
// Relative paths are taken from workingDirectory.
LaunchArguments parseLaunchArguments(const QStringList &arguments, const QString &workingDirectory);
