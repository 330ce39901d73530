// The saving folder lives in the title of outfolderButton: a folder path,
// or this title when there is none. Readers compare it exactly.
#pragma once

#include <QString>

inline QString noFolderTitle()
{
    return QStringLiteral("click to select video saving folder");
}

// Where the folder chooser opens, given the title of outfolderButton: the
// saving folder while it exists, else the user's videos folder (XDG_VIDEOS_DIR
// of the user-dirs file, ~/Videos without one) while that exists, else home.
// Never the folder the program happened to be started from.
QString folderChooserStart(const QString &savingFolderTitle);
