// The saving folder lives in the title of outfolderButton: a folder path,
// or this title when there is none. Readers compare it exactly.
#pragma once

#include <QString>

inline QString noFolderTitle()
{
    return QStringLiteral("click to select video saving folder");
}
