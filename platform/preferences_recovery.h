// The settings store a run works with, opened so that nothing in the
// settings file's place can stop the program or be lost.
//
// Whatever stands there and cannot be read as settings (a file that is not
// text, larger than any store, one the reader finds a format error in or
// one that cannot be opened; a directory; a pipe) is renamed aside,
// "<file>.unreadable" or with a number after it when that is taken, and a
// new file takes its place with the settings that could still be read from
// it. Where it cannot be renamed, the run keeps its settings in memory,
// from what could be read, and writes none. Either way the log is told
// once.
#pragma once

#include "platform/preferences.h"

#include <QString>
#include <memory>

struct RunStore {
    std::unique_ptr<Preferences> store;
    QString problem; // the line for the log; empty when the file was sound
};

RunStore openRunStore(const QString &path);
