// The folder chooser: Qt's folder dialog, which also takes the typed path
// of a folder that does not exist yet, as long as one can be made there.
// Making it is left to the caller. An existing file is refused with a word
// of why.
#pragma once

#include <QFileDialog>

class QAbstractButton;

class FolderChooser final : public QFileDialog
{
    Q_OBJECT

public:
    // Opens showing `startFolder`: a dialog given none would show the folder
    // the program was started from, or the last one any dialog showed.
    FolderChooser(QWidget *parent, const QString &title, const QString &prompt, const QString &startFolder);

    // The button that confirms the choice.
    QAbstractButton *acceptButton() const;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString typedPath() const;

    QAbstractButton *m_acceptButton = nullptr;
};

// Whether a folder can be made at `path`: nothing is there yet, and the
// nearest existing ancestor is a folder that may be written into.
bool canCreateFolder(const QString &path);
