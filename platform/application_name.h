// The program's name as its user reads it: in alert titles and in the texts
// that name the program. Qt's application display name stays unset, as Qt
// would add it to every window title.
#pragma once

#include <QString>

inline QString applicationDisplayName()
{
    return QStringLiteral("Vellicue Pro");
}
