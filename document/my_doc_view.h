// The script editor of the document window: a rich-text view whose
// background follows the appearance and which takes dropped files.
#pragma once

#include <QColor>
#include <QString>
#include <QTextEdit>
#include <optional>

class AppearanceSource;
class QMimeData;
class RulerView;

class myDocView : public QTextEdit
{
    Q_OBJECT

public:
    explicit myDocView(QWidget *parent = nullptr);

    // Set-up once the view exists: its colours follow the appearance, and
    // it takes file drags.
    void awakeFromNib(AppearanceSource &appearance);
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
    // always answers true).
    void draggingEntered();
    void draggingExited();
    bool performDragOperation(const QMimeData *drop);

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

    AppearanceSource *m_appearance = nullptr;
    RulerView *m_ruler = nullptr;
    std::optional<int> m_pendingTop; // a line to bring to the top at the first show
};
