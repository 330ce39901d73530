// The script editor of the document window: a rich-text view whose
// background follows the appearance and which takes dropped files.
#pragma once

#include <QColor>
#include <QString>
#include <QTextEdit>
#include <optional>

class AppearanceSource;
class DroppedFileReader;
class QMimeData;
class RulerView;
class SystemLog;
struct DroppedFileRead;

class myDocView : public QTextEdit
{
    Q_OBJECT

public:
    explicit myDocView(QWidget *parent = nullptr);

    // Set-up once the view exists: its colours follow the appearance, and
    // it takes file drags, saying in the log why it did not take one.
    void awakeFromNib(AppearanceSource &appearance, SystemLog &log);
    void darkModeChanged();

    // Appends an inline picture after the last character.
    void appendPicture(const QImage &image, const QString &name);

    // Puts the text cursor at `position` and scrolls so that its line is
    // the view's first. A view not yet shown does so when it first shows.
    void showFromPosition(int position);

    // The ruler above the view.
    void setRuler(RulerView *ruler);
    RulerView *ruler() const { return m_ruler; }
    bool usesRuler() const;
    void setUsesRuler(bool uses);
    bool isRulerVisible() const;
    void setRulerVisible(bool visible);

    // A file drag over the view: highlighted while it hovers; at the drop
    // a picture is appended and a document replaces the content (the drop
    // always answers true). The file is read off the main thread, with a
    // busy cursor over the view meanwhile; what it gives is taken only if
    // no newer drop came and the document did not change in between.
    void draggingEntered();
    void draggingExited();
    bool performDragOperation(const QMimeData *drop);
    bool isReadingDrop() const;

signals:
    // A dropped file was taken into the document, or the log said why not.
    void dropRead();

public:
    QString filePath;
    QColor TungstenColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
    QColor MercuryColor = QColor::fromRgbF(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f);
    bool dark = false;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void scrollLineToTop(int position);

    void setBackground(const QColor &color);
    void restoreBackground();
    void takeDroppedFile(const QByteArray &path, const DroppedFileRead &read);
    void notTaken(const QByteArray &path, const QString &why);

    AppearanceSource *m_appearance = nullptr;
    SystemLog *m_log = nullptr;
    DroppedFileReader *m_reader;
    // Changes to the document, counted, and their count at the last drop.
    quint64 m_changes = 0;
    quint64 m_changesAtDrop = 0;
    RulerView *m_ruler = nullptr;
    std::optional<int> m_pendingTop; // a line to bring to the top at the first show
};
