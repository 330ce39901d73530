// The saving folder: restored from its bookmark at launch, chosen and
// confirmed by the user, released at exit.
#include "app/app_delegate.h"

#include "capture/folder_bookmark.h"
#include "capture/saving_folder.h"
#include "platform/platform.h"
#include "platform/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QPushButton>

namespace {

const QString kChooserTitle = QStringLiteral("Please double click and slect folder");
const QString kChooserPrompt = QStringLiteral("use it as saving folder");

const QString kMissingFolderMessage = QStringLiteral("File saving folder not selected");
const QString kMissingFolderText = QStringLiteral(
    "Currently, there is no saving folder or maybe your selected saving folder has been deleted permanently.\n\n"
    "Please select a saving folder for all your video files from the coming dialog.\n"
    "You can change it at any time from Settings menu or by simply clicking \n"
    "' \u25B6\uFE0E toggle capture preferences' button.\n");

const QString kConfirmMessage = QStringLiteral("Saving Folder Confirmation");
const QString kConfirmText = QStringLiteral("All your recorded videos will be saved to this folder:\n");

constexpr std::chrono::milliseconds kPauseAfterAlert{200};

} // namespace

// The button's title doubles as the record of whether a folder is set: promptIfNoSavingFolder()
// compares it with noFolderTitle(). It is therefore reset first, so that both early returns leave
// the program without a folder.
void AppDelegate::checkSavingFolder(QObject *)
{
    outfolderButton->setText(noFolderTitle());
    // Access started on an earlier URL stays counted for the exit.
    bookmarkFileURL = QUrl();
    const QByteArray stored = defaults.dataForKey(SettingKey::Data);
    if (stored.isEmpty())
        return;
    // A bookmark that does not resolve stays stored for the next launch.
    const std::optional<QString> folder = FolderBookmark::resolve(stored);
    if (!folder)
        return;
    bookmarkFileURL = QUrl::fromLocalFile(*folder);
    // Access starts before the folder is looked at, so a bookmark that resolves to a missing
    // folder, or to a plain file, is still counted in startCount and stopped at exit. Only the
    // title then keeps saying that there is no folder.
    FolderAccess::start(bookmarkFileURL);
    ++startCount;
    const QFileInfo info(*folder);
    if (info.exists() && info.isDir())
        outfolderButton->setText(*folder);
}

void AppDelegate::setupDefaultSavingFolder(QObject *)
{
    // Read before the title gives the folder up.
    const QString start = folderChooserStart(outfolderButton->text());
    outfolderButton->setChecked(true);
    outfolderButton->setText(noFolderTitle());
    const std::optional<QString> chosen =
        m_platform.dialogs->chooseFolder(VCRWindow, kChooserTitle, kChooserPrompt, start);
    if (!chosen || chosen->isEmpty())
        return;
    // The title is an absolute path with no trailing separator.
    const QString folder = QDir::cleanPath(QFileInfo(*chosen).absoluteFilePath());
    if (folder.isEmpty() || folder == QLatin1String("/"))
        return;

    outfolderButton->setText(folder);
    m_platform.log->line(QStringLiteral("folder=") + folder);
    if (!QFileInfo::exists(folder))
        QDir().mkpath(folder); // a failure shows when a recording cannot be written

    AlertRequest confirmation;
    confirmation.messageText = kConfirmMessage;
    confirmation.informativeText = kConfirmText + folder;
    confirmation.buttons = {QStringLiteral("Ok"), QStringLiteral("Cancel")};
    if (m_platform.alerts->runModal(confirmation).button != kAlertFirstButtonReturn) {
        outfolderButton->setText(noFolderTitle());
        return;
    }
    // Without a bookmark the folder still serves this run.
    const QByteArray bookmark = FolderBookmark::create(folder);
    if (!bookmark.isEmpty()) {
        defaults.setData(SettingKey::Data, bookmark);
        defaults.synchronize();
    }
}

void AppDelegate::missingFolderPrompt()
{
    AlertRequest alert;
    alert.messageText = kMissingFolderMessage;
    alert.informativeText = kMissingFolderText;
    alert.buttons = {QStringLiteral("Got it")};
    m_platform.alerts->runModal(alert);
    m_platform.runLoop->runFor(kPauseAfterAlert);
    if (!quitting())
        setupDefaultSavingFolder(this);
}

void AppDelegate::promptIfNoSavingFolder()
{
    // The test is on the exact text, so whatever clears the folder must set noFolderTitle()
    // itself.
    if (outfolderButton->text() != noFolderTitle())
        return;
    m_platform.sound->beep();
    missingFolderPrompt();
}

void AppDelegate::releaseSavingFolder()
{
    for (qint32 i = 0; i < startCount; ++i)
        FolderAccess::stop(bookmarkFileURL);
}
