// The teleprompter view: one line of text travelling from right to left
// across the teleprompter window, re-entering from the right edge once it
// has passed, until it is stopped.
//
// States: Stopped (no timer), Moving (timer, pauseMe 0), Paused (timer, pauseMe 1).
#pragma once

#include "teleprompter/glyph_line.h"
#include "teleprompter/paced_track.h"
#include "teleprompter/scroll_ticker.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QMimeData;
class SystemLog;
class TeleprompterWindow;
class WindowHints;

class scrollView : public QWidget
{
    Q_OBJECT

public:
    enum class State { Stopped, Moving, Paused };

    explicit scrollView(QWidget *parent = nullptr);
    ~scrollView() override;

    // Configures the view's window and the view's starting values; the
    // hints, which also move the window when it is dragged, stay in use, and
    // so does the log, which says why a dropped file was not taken.
    void setupScroll(WindowHints &hints, SystemLog &log);

    // Ignores a null or empty string; line feeds become spaces.
    void setText(const QString &string);
    // The font is taken at 0.8 of the view's height; no colour keeps the colour.
    void refreshFont(const QFont &font, const std::optional<QColor> &color);

    void startIT();
    void stopIT();
    void playPauseIT();
    void reStartIT();
    // One tick of the step timer.
    void moveText();

    State state() const;
    QString text() const { return m_text; }
    QPointF point() const { return {m_ticker.x, m_ticker.y}; }
    double stringWidth() const { return m_ticker.stringWidth; }
    int pauseMe() const { return m_ticker.pauseMe; }
    bool hasTimer() const { return bool(scrollerTimer); }
    const QTimer *timer() const { return scrollerTimer.get(); }

    float smoothFloat() const { return m_ticker.smoothFloat; }
    void setSmoothFloat(float seconds) { m_ticker.smoothFloat = seconds; }
    int speedInt() const { return m_ticker.speedInt; }
    void setSpeedInt(int divisor) { m_ticker.speedInt = divisor; }
    QFont useFont() const { return m_useFont; }
    void setUseFont(const QFont &font)
    {
        m_useFont = font;
        m_lineStale = true;
    }
    QColor useColor() const { return m_useColor; }
    void setUseColor(const QColor &color) { m_useColor = color; }
    bool hasAttributes() const { return m_hasAttrs; }

    // The x of each word's start within the line (the text split at white
    // space), in the font the line is drawn with.
    QList<double> wordOffsets() const;
    // The timed scroll's speed in points per second.
    double timedSpeed() const;
    // Where the line stands at a step while it moves, in place of the timed
    // step: given the view's width and the timed speed, the new x, or nothing
    // for the timed step. None: always the timed step.
    using StepSource = std::function<std::optional<double>(double viewWidth, double timedSpeed)>;
    void setStepSource(StepSource source) { m_stepSource = std::move(source); }

    // Large text over the line (a countdown's number); empty: none.
    void setOverlay(const QString &text);
    QString overlay() const { return m_overlay; }

    // Puts the line at x (as point() gives it), as a jump: moving or not, it
    // goes on from there.
    void moveLineTo(double x);

    // The point of the line (in the line's pixels) at the reading point, a
    // third of the view's width from its left edge, at a moment on
    // steadySeconds(): for views that draw the line on their own clock.
    double lineAtReadingPoint(double now) const;

    // The line drawn back to front, upside down, or both, for a prompter's glass.
    void setMirrored(bool horizontally, bool vertically);
    bool mirroredHorizontally() const { return m_mirrorH; }
    bool mirroredVertically() const { return m_mirrorV; }
    void setContextMenu(QMenu *menu) { m_menu = menu; }

    // A file drag over the view: the whole window is highlighted while it
    // hovers; at the drop a document's characters become the line (false
    // only when the document could not be read).
    void draggingEntered();
    void draggingExited();
    bool performDragOperation(const QMimeData *drop);

    QColor orgColor;

signals:
    // The line got another text or font.
    void lineChanged();
    // The line went back to its start (stop, restart, new text).
    void rewound();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    GlyphLine &line();
    TeleprompterWindow *teleprompterWindow() const;

    QString m_text;
    bool m_hasAttrs = false;
    std::unique_ptr<QTimer> scrollerTimer;
    ScrollTicker m_ticker;
    QFont m_useFont;
    QColor m_useColor = Qt::red;
    GlyphLine m_line;
    bool m_lineStale = true; // laid out with another text or font
    // A left press not yet taken as a move: where the pointer and the window stood.
    struct Press {
        QPoint pointer;
        QPoint window;
    };
    std::optional<Press> m_press;
    std::optional<QPoint> m_dragOffset; // the pointer from the window's corner, while following it
    bool m_moveHandedOver = false;      // to the window manager, for the press now held
    WindowHints *m_hints = nullptr;     // the window system's, from setupScroll
    SystemLog *m_log = nullptr;
    StepSource m_stepSource;
    PacedTrack m_travel; // how far the line has travelled from the right edge (-x)
    bool m_mirrorH = false;
    bool m_mirrorV = false;
    QMenu *m_menu = nullptr;
    QString m_overlay;
    mutable std::optional<QList<double>> m_wordOffsets; // of the text and font below
    mutable QString m_wordOffsetsText;
    mutable QFont m_wordOffsetsFont;
};
