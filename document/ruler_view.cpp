/*
 * Shows and edits the formatting at a text view's caret, through a row of controls and a painted
 * scale below it. Caret and format changes in the view run showCaretFormat(), which sets the
 * controls; clicks run applyAlignment() or applyCharacter(), which write to the view and give it
 * back the focus. The scale keeps no copy of the paragraph's format: painting, hit tests and drags
 * read it afresh from the text cursor, and changes go back through setBlockFormat(). Until
 * attach() has supplied a view, the handlers return without doing anything.
 */
#include "document/ruler_view.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kScaleHeight = 22;
// Both the width and height of a marker and the reach of a hit: a press up to 6 pixels either side
// of a marker's x takes hold of it.
constexpr int kMarkerSize = 6;
// Sizes offered in the size box, in points.
constexpr int kSizes[] = {9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 64, 72, 96};

QToolButton *toggleButton(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setCheckable(true);
    button->setAutoRaise(true);
    return button;
}

} // namespace

RulerView::RulerView(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(6, 2, 6, 2);
    m_alignment = new QButtonGroup(this);
    // The alignment flag doubles as the button's id in the group, so applyAlignment() can cast an
    // id straight back and showCaretFormat() can find the button without a table.
    const std::pair<Qt::Alignment, QString> alignments[] = {{Qt::AlignLeft, tr("Left")},
                                                            {Qt::AlignHCenter, tr("Centre")},
                                                            {Qt::AlignRight, tr("Right")},
                                                            {Qt::AlignJustify, tr("Justify")}};
    for (const auto &[alignment, name] : alignments) {
        QToolButton *button = toggleButton(name, tr("Align %1").arg(name.toLower()), this);
        m_alignment->addButton(button, int(alignment));
        controls->addWidget(button);
    }
    controls->addSpacing(12);
    m_bold = toggleButton(tr("B"), tr("Bold"), this);
    QFont boldFont = m_bold->font();
    boldFont.setBold(true);
    m_bold->setFont(boldFont);
    m_italic = toggleButton(tr("I"), tr("Italic"), this);
    QFont italicFont = m_italic->font();
    italicFont.setItalic(true);
    m_italic->setFont(italicFont);
    m_underline = toggleButton(tr("U"), tr("Underline"), this);
    QFont underlineFont = m_underline->font();
    underlineFont.setUnderline(true);
    m_underline->setFont(underlineFont);
    controls->addWidget(m_bold);
    controls->addWidget(m_italic);
    controls->addWidget(m_underline);
    controls->addSpacing(12);
    m_size = new QComboBox(this);
    m_size->setEditable(true);
    m_size->setToolTip(tr("Size in points"));
    for (int size : kSizes)
        m_size->addItem(QString::number(size));
    controls->addWidget(m_size);
    controls->addStretch(1);
    layout->addLayout(controls);

    m_scale = new RulerScale(this);
    layout->addWidget(m_scale);

    // These signals come from user actions only; setChecked() and setCurrentText() do not emit
    // them, so showing a format does not write it back.
    connect(m_alignment, &QButtonGroup::idClicked, this, &RulerView::applyAlignment);
    for (QToolButton *button : {m_bold, m_italic, m_underline})
        connect(button, &QToolButton::clicked, this, &RulerView::applyCharacter);
    connect(m_size, &QComboBox::textActivated, this, &RulerView::applyCharacter);
}

// The id must match exactly: Qt::AlignHCenter finds the centre button, while Qt::AlignCenter,
// which also carries a vertical flag, gives null. The cast holds because the constructor puts only
// QToolButtons in the group.
QToolButton *RulerView::alignButton(Qt::Alignment alignment) const
{
    return static_cast<QToolButton *>(m_alignment->button(int(alignment)));
}

// The view must not be null and is not owned. The closing call fills the controls at once, since
// neither signal has fired yet.
void RulerView::attach(QTextEdit *view)
{
    m_view = view;
    m_scale->attach(view);
    connect(view, &QTextEdit::cursorPositionChanged, this, &RulerView::showCaretFormat);
    connect(view, &QTextEdit::currentCharFormatChanged, this, &RulerView::showCaretFormat);
    showCaretFormat();
}

// Three switches move together: m_used stops the apply methods, the scale's own flag stops mouse
// presses, and setEnabled() greys the widget and its children.
void RulerView::setUsed(bool used)
{
    m_used = used;
    m_scale->setEnabledEditing(used);
    setEnabled(used);
}

void RulerView::showCaretFormat()
{
    if (!m_view)
        return;
    // While this is set, the apply methods return at once, so a control changed here cannot alter
    // the text.
    m_showing = true;
    const QTextCursor cursor = m_view->textCursor();
    // The mask drops vertical flags, so Qt::AlignCenter becomes Qt::AlignHCenter. What is left
    // must equal one of the four button ids; a value that matches none is shown as left.
    Qt::Alignment alignment = cursor.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    if (alignment == Qt::AlignCenter || alignment == Qt::AlignHCenter)
        alignment = Qt::AlignHCenter;
    else if (alignment != Qt::AlignRight && alignment != Qt::AlignJustify)
        alignment = Qt::AlignLeft;
    if (QAbstractButton *button = m_alignment->button(int(alignment)))
        button->setChecked(true);
    const QTextCharFormat format = m_view->currentCharFormat();
    const QFont font = format.font();
    m_bold->setChecked(font.bold());
    m_italic->setChecked(font.italic());
    m_underline->setChecked(font.underline());
    // pointSizeF() is -1 for a font sized in pixels; the document's default size is shown then.
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : m_view->document()->defaultFont().pointSizeF();
    m_size->setCurrentText(QString::number(size));
    // The scale reads the caret's paragraph when it paints, so a repaint is enough after the caret
    // has moved to another one.
    m_scale->update();
    m_showing = false;
}

void RulerView::applyAlignment(int id)
{
    if (!m_view || !m_used || m_showing)
        return;
    m_view->setAlignment(Qt::Alignment(id));
    m_view->setFocus();
}

// Writes the state of all three style buttons and the size, whichever control was used. Merging
// leaves properties not set here, such as colour, as they are in the text.
void RulerView::applyCharacter()
{
    if (!m_view || !m_used || m_showing)
        return;
    QTextCharFormat format;
    format.setFontWeight(m_bold->isChecked() ? QFont::Bold : QFont::Normal);
    format.setFontItalic(m_italic->isChecked());
    format.setFontUnderline(m_underline->isChecked());
    bool ok = false;
    const qreal size = m_size->currentText().toDouble(&ok);
    if (ok && size > 0 && size <= 1000)
        format.setFontPointSize(size);
    m_view->mergeCurrentCharFormat(format);
    m_view->setFocus();
}

RulerScale::RulerScale(QWidget *parent)
    : QWidget(parent)
{
    // Move events then arrive only while a button is held, which is all that dragging needs.
    setMouseTracking(false);
    setToolTip(tr("Drag the markers to indent; click to add a tab stop, drag it off to remove it"));
}

QSize RulerScale::sizeHint() const
{
    return QSize(400, kScaleHeight);
}

void RulerScale::attach(QTextEdit *view)
{
    m_view = view;
    // Scrolling sideways shifts origin(), so the marks must be drawn again. qOverload<>() picks
    // the update() without arguments, and the scroll value is dropped.
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

// Text x = 0 lies at the document margin inside the viewport.
qreal RulerScale::origin() const
{
    if (!m_view)
        return 0;
    // Both corners are mapped to the scale's window, so the view must lie in that same window.
    // With the viewport 10 pixels right of the scale, a margin of 4 and a scroll of 30, the origin
    // is 10 + 4 - 30 = -16.
    const QPoint viewport = m_view->viewport()->mapTo(window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
    return viewport.x() + m_view->document()->documentMargin() - m_view->horizontalScrollBar()->value();
}

qreal RulerScale::textWidth() const
{
    if (!m_view)
        return width();
    // The document margin is taken off at both sides, so right indents are measured from the edge
    // of the text and not of the viewport.
    return m_view->viewport()->width() - 2 * m_view->document()->documentMargin();
}

// Positions on the scale are in the text layout's pixels.
qreal RulerScale::toPoints(int x) const
{
    return x - origin();
}

int RulerScale::toX(qreal points) const
{
    return int(std::lround(origin() + points));
}

// Keeps the order of the paragraph's own tab list, so an index found here, such as m_draggedTab,
// also fits tabPositions().
QList<qreal> RulerScale::tabStops() const
{
    QList<qreal> stops;
    if (!m_view)
        return stops;
    for (const QTextOption::Tab &tab : m_view->textCursor().blockFormat().tabPositions())
        stops.append(tab.position);
    return stops;
}

// The cursor and the format are copies: nothing reaches the document until the cursor writes the
// changed format back. With a selection, the caret paragraph's format goes to all the selected
// paragraphs.
void RulerScale::setBlockFormat(const std::function<void(QTextBlockFormat &)> &change)
{
    if (!m_view)
        return;
    QTextCursor cursor = m_view->textCursor();
    QTextBlockFormat format = cursor.blockFormat();
    change(format);
    cursor.setBlockFormat(format);
    m_view->setTextCursor(cursor);
    update();
}

// A click left of the text gives a stop at 0. The list is sorted after the append, so a stop at 50
// added to 30 and 90 lands between them.
void RulerScale::addTabAt(int x)
{
    const qreal position = std::max<qreal>(0, toPoints(x));
    setBlockFormat([position](QTextBlockFormat &format) {
        QList<QTextOption::Tab> tabs = format.tabPositions();
        tabs.append(QTextOption::Tab(position, QTextOption::LeftTab));
        std::sort(tabs.begin(), tabs.end(), [](const auto &a, const auto &b) { return a.position < b.position; });
        format.setTabPositions(tabs);
    });
}

void RulerScale::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    if (!m_view)
        return;

    const qreal width = textWidth();
    painter.setPen(palette().color(QPalette::Text));
    QFont small = font();
    // Three quarters of the widget's font, but at least 6 points: 12 gives 9, while 7 would give
    // 5.25 and is raised to 6.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.75));
    painter.setFont(small);
    // Text is laid out at 96 pixels to the inch: a mark every eighth of an
    // inch, a longer one every half, and the inch numbers.
    for (int pixels = 0; pixels <= width; pixels += 12) {
        const int x = toX(pixels);
        const bool inch = pixels % 96 == 0;
        painter.drawLine(x, height() - 1, x, height() - (inch ? 9 : pixels % 48 == 0 ? 6 : 3));
        if (inch && pixels > 0)
            painter.drawText(x + 2, height() - 10, QString::number(pixels / 96));
    }

    const QTextBlockFormat format = m_view->textCursor().blockFormat();
    // Downward triangles hang from the top edge and upward ones stand on the bottom edge;
    // mousePressEvent() relies on this split to tell them apart.
    const auto triangle = [&](qreal x, bool down) {
        QPainterPath path;
        const qreal y = down ? 0 : height() - 1;
        const qreal tip = down ? kMarkerSize : height() - 1 - kMarkerSize;
        path.moveTo(x - kMarkerSize / 2.0, y);
        path.lineTo(x + kMarkerSize / 2.0, y);
        path.lineTo(x, tip);
        path.closeSubpath();
        painter.fillPath(path, palette().color(QPalette::Highlight));
    };
    // The text indent counts from the left margin and may be negative: a margin of 40 with an
    // indent of -20 puts this marker at 20.
    triangle(toX(format.leftMargin() + format.textIndent()), true);
    triangle(toX(format.leftMargin()), false);
    // The right margin counts inwards from the text's right edge: with a width of 600 and a margin
    // of 50 the marker is at 550.
    triangle(toX(width - format.rightMargin()), false);
    painter.setPen(QPen(palette().color(QPalette::Text), 2));
    for (qreal tab : tabStops()) {
        const int x = toX(tab);
        painter.drawLine(x, height() - 8, x, height() - 2);
        painter.drawLine(x, height() - 2, x + 5, height() - 2);
    }
}

void RulerScale::mousePressEvent(QMouseEvent *event)
{
    if (!m_view || !m_editing || event->button() != Qt::LeftButton)
        return;
    const int x = event->position().toPoint().x();
    // The first-line and left markers share an x when the indent is 0, so the half of the scale
    // that is pressed decides which one is taken.
    const bool upper = event->position().y() < height() / 2.0;
    const QTextBlockFormat format = m_view->textCursor().blockFormat();
    const auto near = [x](qreal markerX) { return std::abs(markerX - x) <= kMarkerSize; };
    m_draggedTab = -1;
    if (upper && near(toX(format.leftMargin() + format.textIndent()))) {
        m_dragging = Marker::FirstLine;
    } else if (!upper && near(toX(format.leftMargin()))) {
        m_dragging = Marker::Left;
    } else if (!upper && near(toX(textWidth() - format.rightMargin()))) {
        m_dragging = Marker::Right;
    } else {
        // Tab stops are tried after the indent markers and in either half. When several are within
        // reach, the last in the list is taken.
        const QList<qreal> stops = tabStops();
        for (int i = 0; i < stops.size(); ++i) {
            if (near(toX(stops.at(i))))
                m_draggedTab = i;
        }
        if (m_draggedTab >= 0) {
            m_dragging = Marker::Tab;
        } else {
            // The new stop is not taken hold of by this press; moving it needs another one.
            addTabAt(x);
            m_dragging = Marker::None;
        }
    }
}

void RulerScale::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging == Marker::None)
        return;
    // Positions left of the text count as 0.
    const qreal points = std::max<qreal>(0, toPoints(event->position().toPoint().x()));
    const qreal width = textWidth();
    switch (m_dragging) {
    case Marker::Left:
        setBlockFormat([&](QTextBlockFormat &format) {
            // The first line keeps its place while the rest of the paragraph moves.
            const qreal firstLine = format.leftMargin() + format.textIndent();
            // At least 18 pixels stay between the margins: with a width of 600 and a right margin
            // of 50, the left margin stops at 532. The indent then makes up the difference: a
            // first line at 60 and a new margin of 50 give an indent of 10.
            format.setLeftMargin(std::min(points, width - format.rightMargin() - 18));
            format.setTextIndent(firstLine - format.leftMargin());
        });
        break;
    case Marker::FirstLine:
        // A pointer left of the margin makes a hanging indent: 20 against a margin of 40 gives
        // -20.
        setBlockFormat([&](QTextBlockFormat &format) { format.setTextIndent(points - format.leftMargin()); });
        break;
    case Marker::Right:
        setBlockFormat([&](QTextBlockFormat &format) {
            format.setRightMargin(std::clamp<qreal>(width - points, 0, width - format.leftMargin() - 18));
        });
        break;
    case Marker::Tab:
        setBlockFormat([&](QTextBlockFormat &format) {
            // The list is not sorted again during a drag, so the index goes on naming the same
            // stop when it passes a neighbour. The range check covers a paragraph that now has
            // fewer stops.
            QList<QTextOption::Tab> tabs = format.tabPositions();
            if (m_draggedTab >= 0 && m_draggedTab < tabs.size())
                tabs[m_draggedTab].position = points;
            format.setTabPositions(tabs);
        });
        break;
    case Marker::None:
        break;
    }
}

// Margins and indents were already written while the pointer moved, so only a tab stop can need
// work here. It stays if released within the scale's width and no more than 4 pixels above or
// below it.
void RulerScale::mouseReleaseEvent(QMouseEvent *event)
{
    // A tab stop dragged off the scale is removed.
    if (m_dragging == Marker::Tab && !rect().adjusted(0, -4, 0, 4).contains(event->position().toPoint())) {
        setBlockFormat([&](QTextBlockFormat &format) {
            QList<QTextOption::Tab> tabs = format.tabPositions();
            if (m_draggedTab >= 0 && m_draggedTab < tabs.size())
                tabs.removeAt(m_draggedTab);
            format.setTabPositions(tabs);
        });
    }
    m_dragging = Marker::None;
    m_draggedTab = -1;
}
