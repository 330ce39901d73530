/*
 * Picks the folder chooser's first folder by testing candidates in turn, each checked on disk at
 * the time of the call.
 */
#include "capture/saving_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

bool isFolder(const QString &path)
{
    // QFileInfo follows links, so a link to a folder passes.
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace

QString folderChooserStart(const QString &savingFolderTitle)
{
    if (savingFolderTitle != noFolderTitle() && isFolder(savingFolderTitle))
        return savingFolderTitle;
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    if (isFolder(videos))
        return QDir::cleanPath(videos);
    return QDir::homePath();
}
