/*
 * Lets the user pick a family, typeface and size in one shared window, and applies those picks to
 * fonts. A pick is stored as a pending change and announced by a signal. The manager answers by
 * calling its target's callback, or by merging the converted font into the followed text view.
 * Pending picks add up until the panel next shows a font, which clears them. List updates made by
 * the code itself run under a flag, so they do not count as picks.
 */
#include "teleprompter/font_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Kept as item data in the collection box and cast back in fillFamilies, so the filter does not
// depend on translated names.
enum Collection { AllFonts, FixedWidth, Proportional };

constexpr double kStandardSizes[] = {9, 10, 11, 12, 13, 14, 18, 24, 36, 48, 64, 72, 96, 144, 288};

} // namespace

FontPanel *FontPanel::sharedFontPanel()
{
    static QPointer<FontPanel> shared;
    // Lives as long as the process: the panel is shared by every user of it.
    if (!shared)
        shared = new FontPanel;
    return shared;
}

FontPanel *FontPanel::existingFontPanel()
{
    // Searches the open application's windows instead of calling sharedFontPanel, which would
    // create a panel.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<FontPanel *>(window))
            return panel;
    return nullptr;
}

FontPanel::FontPanel(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("Fonts"));

    m_collection = new QComboBox;
    m_collection->addItem(tr("All Fonts"), AllFonts);
    m_collection->addItem(tr("Fixed Width"), FixedWidth);
    m_collection->addItem(tr("Proportional"), Proportional);

    m_families = new QListWidget;
    m_typefaces = new QListWidget;
    m_size = new QDoubleSpinBox;
    m_size->setRange(1, 288);
    m_size->setDecimals(1);
    m_size->setValue(12);
    m_sizes = new QListWidget;
    for (double size : kStandardSizes)
        m_sizes->addItem(QString::number(size));
    for (QListWidget *list : {m_families, m_typefaces, m_sizes})
        list->setMinimumSize(60, 60);

    auto *familyColumn = new QVBoxLayout;
    familyColumn->addWidget(new QLabel(tr("Family")));
    familyColumn->addWidget(m_families);
    auto *typefaceColumn = new QVBoxLayout;
    typefaceColumn->addWidget(new QLabel(tr("Typeface")));
    typefaceColumn->addWidget(m_typefaces);
    m_sizeColumn = new QWidget;
    auto *sizeColumn = new QVBoxLayout(m_sizeColumn);
    sizeColumn->setContentsMargins(0, 0, 0, 0);
    sizeColumn->addWidget(new QLabel(tr("Size")));
    sizeColumn->addWidget(m_size);
    sizeColumn->addWidget(m_sizes);

    auto *lists = new QHBoxLayout;
    lists->addLayout(familyColumn, 3);
    lists->addLayout(typefaceColumn, 2);
    lists->addWidget(m_sizeColumn, 1);

    m_accessorySlot = new QVBoxLayout;
    m_accessorySlot->setContentsMargins(0, 0, 0, 0);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_collection);
    layout->addLayout(lists, 1);
    layout->addLayout(m_accessorySlot);

    // The lists and the size are filled before the signals are connected, so a new panel has no
    // pending change.
    fillFamilies();

    connect(m_collection, &QComboBox::currentIndexChanged, this, [this] { fillFamilies(); });
    connect(m_families, &QListWidget::currentRowChanged, this, [this] { familyPicked(); });
    connect(m_typefaces, &QListWidget::currentRowChanged, this, [this] { typefacePicked(); });
    connect(m_size, &QDoubleSpinBox::valueChanged, this, [this](double size) {
        if (m_filling)
            return;
        m_pending.size = size;
        emit fontChanged();
    });
    // A click on a standard size goes through the spin box, whose valueChanged records the pick.
    // Clicking the size already shown changes nothing and sends no signal.
    connect(m_sizes, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { m_size->setValue(item->text().toDouble()); });
}

void FontPanel::setStyle(Style style)
{
    m_style = style;
    const Qt::WindowFlags flags = style == Style::TitleBarOnly
                                      ? Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                      : Qt::WindowFlags(Qt::Window);
    if (windowFlags() == flags)
        return;
    // New flags hide the window; a visible panel stays visible.
    const bool visible = isVisible();
    setWindowFlags(flags);
    if (visible)
        show();
}

// While shown, the view is a child of the panel. The old view is hidden and loses its parent
// before the new one goes in, so the panel no longer deletes it. The pointer clears itself if the
// view is destroyed elsewhere.
void FontPanel::setAccessoryView(QWidget *view)
{
    if (view == m_accessory)
        return;
    if (m_accessory) {
        m_accessorySlot->removeWidget(m_accessory);
        m_accessory->hide();
        m_accessory->setParent(nullptr);
    }
    m_accessory = view;
    if (view) {
        m_accessorySlot->addWidget(view);
        view->show();
    }
}

void FontPanel::setValidModes(quint32 modes)
{
    // Only the collection and size bits change what is visible; the family and typeface lists
    // stay. Modes 5 (1 + 4) show the collection box and hide the size column.
    m_modes = modes;
    m_collection->setVisible((modes & kCollectionMode) != 0);
    m_sizeColumn->setVisible((modes & kSizeMode) != 0);
}

void FontPanel::fillFamilies()
{
    // Read before the list is cleared, so the same family can be selected again if the new filter
    // still lists it.
    const QString current = currentFamily();
    const auto collection = Collection(m_collection->currentData().toInt());
    m_filling = true;
    m_families->clear();
    for (const QString &family : QFontDatabase::families()) {
        if (QFontDatabase::isPrivateFamily(family))
            continue;
        // For FixedWidth this drops families that are not fixed pitch, for Proportional those that
        // are.
        if (collection != AllFonts && QFontDatabase::isFixedPitch(family) != (collection == FixedWidth))
            continue;
        m_families->addItem(family);
    }
    const QList<QListWidgetItem *> found = m_families->findItems(current, Qt::MatchExactly);
    if (!found.isEmpty())
        m_families->setCurrentItem(found.first());
    m_filling = false;
}

void FontPanel::fillTypefaces(const QString &preferred)
{
    // showFont calls this with the flag already set. Restoring the old value instead of clearing
    // it keeps the size showFont sets next from counting as a user's pick.
    const bool wasFilling = m_filling;
    m_filling = true;
    m_typefaces->clear();
    const QStringList styles = QFontDatabase::styles(currentFamily());
    m_typefaces->addItems(styles);
    // The wanted style comes first, then the plain names in order, then the first row. With styles
    // Light and Book and "Bold Italic" wanted, Book at row 1 is chosen.
    int row = styles.indexOf(preferred);
    for (const QString &plain : {QStringLiteral("Regular"), QStringLiteral("Book"), QStringLiteral("Roman")})
        if (row < 0)
            row = styles.indexOf(plain);
    if (!styles.isEmpty())
        m_typefaces->setCurrentRow(qMax(row, 0));
    m_filling = wasFilling;
}

void FontPanel::familyPicked()
{
    if (m_filling)
        return;
    // The typeface chosen so far is passed on, so going from one family to another keeps "Bold"
    // where the new family has it. The pending typeface is read afterwards, since it may have
    // changed.
    fillTypefaces(currentTypeface());
    m_pending.family = currentFamily();
    m_pending.typeface = currentTypeface();
    emit fontChanged();
}

void FontPanel::typefacePicked()
{
    if (m_filling)
        return;
    // The family goes in with the typeface, because convertFont looks at the typeface only when a
    // family is pending.
    m_pending.family = currentFamily();
    m_pending.typeface = currentTypeface();
    emit fontChanged();
}

void FontPanel::showFont(const QFont &font)
{
    m_filling = true;
    // QFontInfo gives the family really used for drawing, which may differ from the one the font
    // asks for.
    const QString family = QFontInfo(font).family();
    const QList<QListWidgetItem *> found = m_families->findItems(family, Qt::MatchExactly);
    if (!found.isEmpty())
        m_families->setCurrentItem(found.first());
    fillTypefaces(QFontDatabase::styleString(font));
    // A font sized in pixels reports a point size of -1; the size field then keeps its value.
    if (font.pointSizeF() > 0)
        m_size->setValue(font.pointSizeF());
    m_pending = {};
    m_filling = false;
}

// Takes the same path as a click: the row change runs familyPicked. A family that is not listed,
// for instance because of the collection filter, returns false and changes nothing.
bool FontPanel::chooseFamily(const QString &family)
{
    const QList<QListWidgetItem *> found = m_families->findItems(family, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    m_families->setCurrentItem(found.first());
    return true;
}

bool FontPanel::chooseTypeface(const QString &typeface)
{
    const QList<QListWidgetItem *> found = m_typefaces->findItems(typeface, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    m_typefaces->setCurrentItem(found.first());
    return true;
}

// The spin box holds the value to 1 to 288 and one decimal, so 500 becomes 288.
void FontPanel::chooseSize(double pointSize)
{
    m_size->setValue(pointSize);
}

QString FontPanel::currentFamily() const
{
    const QListWidgetItem *item = m_families->currentItem();
    return item ? item->text() : QString();
}

QString FontPanel::currentTypeface() const
{
    const QListWidgetItem *item = m_typefaces->currentItem();
    return item ? item->text() : QString();
}

FontManager &FontManager::sharedFontManager()
{
    // Never destroyed: its panel and targets may outlive any owner.
    static FontManager *shared = new FontManager;
    return *shared;
}

FontPanel *FontManager::fontPanel(bool create) const
{
    FontPanel *panel = create ? FontPanel::sharedFontPanel() : FontPanel::existingFontPanel();
    // The panel may appear long after the manager, so it is connected when first seen here.
    // Without the flag each call would add a connection, and one pick would run panelChanged
    // several times.
    if (panel && !m_panelConnected) {
        m_panelConnected = true;
        connect(panel, &FontPanel::fontChanged, this, &FontManager::panelChanged);
    }
    return panel;
}

void FontManager::followTextView(QTextEdit *view)
{
    // Dropped first, or the former view would go on overwriting the selected font.
    disconnect(m_textViewConnection);
    m_textView = view;
    m_selected.reset();
    if (view)
        m_textViewConnection = connect(view, &QTextEdit::currentCharFormatChanged, this, [this] {
            m_selected = m_textView ? std::optional(m_textView->currentFont()) : std::nullopt;
        });
}

// Replaces only what is pending. With Arimo Bold picked and no size, an underlined 24-point font
// becomes Arimo Bold, still 24 points and underlined.
QFont FontManager::convertFont(const QFont &font) const
{
    const FontPanel *panel = fontPanel(false);
    if (!panel)
        return font;
    const FontPanel::Change change = panel->pendingChange();
    QFont converted = font;
    if (change.family) {
        if (change.typeface && !change.typeface->isEmpty()) {
            converted = QFontDatabase::font(*change.family, *change.typeface, 12);
            // A font has either a point size or a pixel size, so whichever the original uses is
            // carried over.
            if (font.pointSizeF() > 0)
                converted.setPointSizeF(font.pointSizeF());
            else if (font.pixelSize() > 0)
                converted.setPixelSize(font.pixelSize());
            converted.setUnderline(font.underline());
            converted.setStrikeOut(font.strikeOut());
        } else {
            converted.setFamily(*change.family);
        }
    }
    // Comes last, so a picked size wins over the one carried over above.
    if (change.size)
        converted.setPointSizeF(*change.size);
    return converted;
}

void FontManager::setTarget(QObject *target, ChangeFont changeFont, ValidModes validModes)
{
    m_target = target;
    m_changeFont = std::move(changeFont);
    m_validModes = std::move(validModes);
}

// The target pointer clears itself when its object is destroyed, so changes then go to the text
// view and the old callbacks are no longer called.
bool FontManager::targetIsTextView() const
{
    return !m_target || m_target == m_textView;
}

void FontManager::orderFrontFontPanel(const std::optional<QFont> &shown)
{
    FontPanel *panel = fontPanel(true);
    // The target's callback is asked each time the panel is ordered front, so its answer may
    // depend on the caller's present state.
    panel->setValidModes(targetIsTextView() || !m_validModes ? FontPanel::kAllModes : m_validModes(*panel));
    // Showing a font also forgets earlier picks, which would otherwise be applied to this font.
    // With neither font at hand, the lists and any pending change stay as they are.
    if (shown)
        panel->showFont(*shown);
    else if (m_selected)
        panel->showFont(*m_selected);
    panel->show();
    panel->raise();
}

void FontManager::panelChanged()
{
    if (!targetIsTextView()) {
        if (m_changeFont)
            m_changeFont(*this);
        return;
    }
    if (!m_textView)
        return;
    QTextCharFormat format;
    // Only properties explicitly set in the font go into the format, so merging leaves the other
    // attributes of the selected text alone.
    format.setFont(convertFont(m_textView->currentFont()), QTextCharFormat::FontPropertiesSpecifiedOnly);
    m_textView->mergeCurrentCharFormat(format);
}
