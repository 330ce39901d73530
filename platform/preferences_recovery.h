// The settings store a run works with, opened so that no file in its place
// can stop the program or be lost.
//
// A damaged file (not text, larger than any store, or one the reader finds
// a format error in) is renamed aside, "<file>.unreadable" or with a number
// after it when that is taken, and a new file takes its place with the
// settings that could still be read from it. Where nothing can be put in
// its place (a directory there, a file that cannot be opened or renamed),
// the run keeps its settings in memory, from what could be read, and
// writes none. Either way the log is told once.
#pragma once

#include "platform/preferences.h"

#include <QString>
#include <memory>

struct RunStore {
    std::unique_ptr<Preferences> store;
    QString problem; // the line for the log; empty when the file was sound
};

RunStore openRunStore(const QString &path);
