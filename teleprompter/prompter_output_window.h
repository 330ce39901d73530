// The prompter output: a borderless full-screen window, for a monitor under
// a prompter's glass, that shows the script large in the teleprompter's font
// and colour on black, following the document's roll or the teleprompter's
// line, mirrored horizontally and/or vertically as the glass needs.
//
// It draws once per display refresh, at the position its source has reached
// at that refresh's moment (not at the moment the paint happens to run), so
// a steady scroll advances by the same amount every frame.
#pragma once

#include "teleprompter/glyph_line.h"
#include "teleprompter/roll_page.h"

#include <QColor>
#include <QFont>
#include <QRasterWindow>
#include <QTimer>

#include <functional>

class QMenu;
class QPainter;

class PrompterOutputWindow : public QRasterWindow
{
    Q_OBJECT

public:
    enum class Follows { Roll, Line };

    // Where the script stands at a moment (seconds on steadySeconds()).
    struct Source {
        // The document's roll: how far down its scroll range, 0..1.
        std::function<double(double now)> rollFraction;
        // The teleprompter's line: the point of the line (in the line's own
        // pixels, in a font of linePixels) at its reading point.
        std::function<double(double now)> lineAtReadingPoint;
        std::function<double()> linePixels;
    };

    explicit PrompterOutputWindow(QWindow *parent = nullptr);
    ~PrompterOutputWindow() override;

    void setSource(Source source) { m_source = std::move(source); }
    void setScript(const QString &text);
    void setStyle(const QFont &font, const QColor &color);
    void setFollows(Follows follows);
    Follows follows() const { return m_follows; }
    void setMirrored(bool horizontally, bool vertically);
    bool mirroredHorizontally() const { return m_mirrorH; }
    bool mirroredVertically() const { return m_mirrorV; }
    void setContextMenu(QMenu *menu) { m_menu = menu; }
    // Large text over the script (a countdown's number); empty: none.
    void setOverlay(const QString &text);
    QString overlay() const { return m_overlay; }

    // Frames are drawn while something moves; the refresh rate in Hz.
    void setRefreshRate(double hertz);
    double refreshRate() const { return 1.0 / m_frameSeconds; }
    // The page's height in the roll, as laid out for the window's size.
    double pageHeight() const { return m_page.height(); }
    // Told the position drawn at each presented frame (the roll's top in
    // page pixels, or the line's left edge).
    void setFrameWatcher(std::function<void(double position)> watcher) { m_watcher = std::move(watcher); }

    // Draws the frame of that moment (seconds on steadySeconds()) as the
    // window shows it; the position drawn is returned.
    double drawFrame(QPainter &painter, double moment);
    // Renders what the next frames will bring into view; the window does so
    // after each frame it draws.
    void prepareNextFrames();

    // The size of the text: a roll shows about this many lines a screen.
    static constexpr double kRollLinesPerScreen = 9.0;
    // The line fills this part of the window's height.
    static constexpr double kLineHeightShare = 0.3;

signals:
    void keyPressed(QKeyEvent *event);
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void exposeEvent(QExposeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void rebuild();
    void scheduleFrame(bool moving);
    static constexpr double kRestSeconds = 0.1;
    // The moment of the display refresh nearest `now`.
    double frameMoment(double now) const;

    Source m_source;
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::red;
    Follows m_follows = Follows::Roll;
    bool m_mirrorH = false;
    bool m_mirrorV = false;
    QMenu *m_menu = nullptr;
    QString m_overlay;

    RollPage m_page;
    GlyphLine m_line;
    double m_linePixels = 0;
    bool m_stale = true;

    QTimer m_frameTimer;
    double m_frameSeconds = 1.0 / 60.0;
    double m_clockOrigin = 0;
    double m_lastPosition = 0;
    double m_nextFrame = 0; // the refresh the next frame is for
    double m_drawnTop = 0;  // the roll's top in the last frame drawn
    std::function<void(double)> m_watcher;
};
