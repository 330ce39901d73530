// The program's command line, after Qt has taken its own options out:
//
//   vellicue-pro [FILE]     run, or bring the running copy forward; a FILE
//                           (path or URI) goes into the document as if dropped
//   vellicue-pro --quit     ask the running copy to quit; nothing starts
#pragma once

#include "platform/launch_request.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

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

// arguments: as the system passed them (after Qt has taken its own
// options out), with the program name first. They stay bytes because a
// file's name need not be UTF-8; such a file is handed over by a URI that
// keeps its bytes. Relative paths are taken from workingDirectory, also
// bytes.
LaunchArguments parseLaunchArguments(const QByteArrayList &arguments, const QByteArray &workingDirectory);

// The arguments of argv, as parseLaunchArguments takes them.
QByteArrayList argumentBytes(int argc, char **argv);
// The working directory as the file system spells it (empty when it is gone).
QByteArray workingDirectoryBytes();
