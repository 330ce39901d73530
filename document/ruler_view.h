// The document's ruler: a scale with the paragraph's margins and tab stops,
// and the alignment, bold, italic, underline and size controls. It shows
// and edits the formatting at the caret of the text view it serves.
#pragma once

#include <QTextBlockFormat>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QComboBox;
class QTextEdit;
class QToolButton;

class RulerScale;

class RulerView : public QWidget
{
    Q_OBJECT

public:
    explicit RulerView(QWidget *parent = nullptr);

    void attach(QTextEdit *view);

    // While unused the ruler leaves the text alone.
    bool isUsed() const { return m_used; }
    void setUsed(bool used);

    QToolButton *boldButton() const { return m_bold; }
    QToolButton *italicButton() const { return m_italic; }
    QToolButton *underlineButton() const { return m_underline; }
    QComboBox *sizeBox() const { return m_size; }
    QToolButton *alignButton(Qt::Alignment alignment) const;
    RulerScale *scale() const { return m_scale; }

private:
    void showCaretFormat();
    void applyAlignment(int id);
    void applyCharacter();

    QTextEdit *m_view = nullptr;
    RulerScale *m_scale = nullptr;
    QButtonGroup *m_alignment = nullptr;
    QToolButton *m_bold = nullptr;
    QToolButton *m_italic = nullptr;
    QToolButton *m_underline = nullptr;
    QComboBox *m_size = nullptr;
    bool m_used = true;
    bool m_showing = false;
};

// The scale: pixels from the text's left edge, the left, first-line and
// right indent markers, and tab stops (click to add one, drag one off the
// scale to remove it).
class RulerScale : public QWidget
{
    Q_OBJECT

public:
    explicit RulerScale(QWidget *parent = nullptr);

    void attach(QTextEdit *view);
    void setEnabledEditing(bool enabled) { m_editing = enabled; }

    QSize sizeHint() const override;

    // Tab stop positions of the caret's paragraph, in layout pixels.
    QList<qreal> tabStops() const;
    // Adds a tab stop at the x position (widget coordinates).
    void addTabAt(int x);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    enum class Marker { None, Left, FirstLine, Right, Tab };

    qreal origin() const;
    qreal textWidth() const;
    qreal toPoints(int x) const;
    int toX(qreal points) const;
    void setBlockFormat(const std::function<void(QTextBlockFormat &)> &change);

    QTextEdit *m_view = nullptr;
    bool m_editing = true;
    Marker m_dragging = Marker::None;
    int m_draggedTab = -1;
};
