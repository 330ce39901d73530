// Pictures and rich-text files that ship inside the program, looked up by name.
#pragma once

#include <QImage>
#include <QString>

// Registers the compiled-in resources; safe to call more than once.
void initBundleResources();

// "777-22-B", "10", "tip1.png" …; a null image when there is none by that name.
QImage bundleImage(const QString &name);
// The resource path of a rich-text file, e.g. ("firstTip-W", "rtf").
QString bundleResourcePath(const QString &name, const QString &type);
