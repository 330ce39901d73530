#include "platform/folder_chooser.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMessageBox>

bool canCreateFolder(const QString &path)
{
    const QFileInfo target(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (path.isEmpty() || target.exists())
        return false;
    QString ancestor = target.absolutePath();
    while (!QFileInfo::exists(ancestor)) {
        const QString up = QFileInfo(ancestor).absolutePath();
        if (up == ancestor)
            return false;
        ancestor = up;
    }
    const QFileInfo base(ancestor);
    return base.isDir() && base.isWritable();
}

FolderChooser::FolderChooser(QWidget *parent, const QString &title, const QString &prompt, const QString &startFolder)
    : QFileDialog(parent, title, startFolder)
{
    // A dialog of the desktop's own would answer for itself whether a typed
    // folder must exist; this one takes a new folder on every desktop.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, prompt);

    if (auto *buttons = findChild<QDialogButtonBox *>()) {
        for (QAbstractButton *button : buttons->buttons()) {
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
                m_acceptButton = button;
        }
    }
    if (m_acceptButton)
        m_acceptButton->installEventFilter(this);
}

QAbstractButton *FolderChooser::acceptButton() const
{
    return m_acceptButton;
}

QString FolderChooser::typedPath() const
{
    return selectedFiles().value(0);
}

void FolderChooser::accept()
{
    const QString path = typedPath();
    const QFileInfo info(path);
    if (path.isEmpty() || (info.exists() && info.isDir())) {
        QFileDialog::accept();
        return;
    }
    if (info.exists()) {
        QMessageBox::warning(this, windowTitle(),
                             tr("%1\nis a file, not a folder.\nPlease choose a folder, or type the name of a new "
                                "one.")
                                 .arg(QDir::toNativeSeparators(path)));
        return;
    }
    if (!canCreateFolder(path)) {
        QMessageBox::warning(this, windowTitle(),
                             tr("No folder can be made at\n%1\nPlease choose a place that you may write into.")
                                 .arg(QDir::toNativeSeparators(path)));
        return;
    }
    // Qt's own check would refuse a folder that does not exist yet.
    QDialog::accept();
}

// The dialog disables its confirming button while the typed folder does not
// exist; a folder that can be made keeps it enabled.
bool FolderChooser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_acceptButton && event->type() == QEvent::EnabledChange && !m_acceptButton->isEnabled()
        && canCreateFolder(typedPath()))
        m_acceptButton->setEnabled(true);
    return QFileDialog::eventFilter(watched, event);
}
