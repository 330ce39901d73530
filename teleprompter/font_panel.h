// The shared font chooser and the font manager that feeds it.
//
// One panel window serves the whole application: a family list and a
// typeface list, optionally a collection filter and a size column, and a slot
// for an accessory view of the caller's own. The manager remembers what the
// user changed in the panel and applies that change to any font
// (convertFont); it hands each change to its target, or, without a target of
// its own, to the selection of the text view it follows.
#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;
class QTextEdit;
class QVBoxLayout;

class FontPanel : public QWidget
{
    Q_OBJECT

public:
    // Mode bits: which choices the panel offers.
    static constexpr quint32 kFaceMode = 1;       // family and typeface
    static constexpr quint32 kSizeMode = 2;       // point size
    static constexpr quint32 kCollectionMode = 4; // family collections
    static constexpr quint32 kAllModes = 0xFFFFFFFFu;

    enum class Style { Standard, TitleBarOnly };

    // The one panel, created at the first request.
    static FontPanel *sharedFontPanel();
    // The panel if it was created already.
    static FontPanel *existingFontPanel();

    // TitleBarOnly: a title bar without close, minimise or resize controls.
    void setStyle(Style style);
    Style style() const { return m_style; }

    // The panel shows the view below its lists; no view removes the current
    // one, which goes back to having no parent (its owner keeps it).
    void setAccessoryView(QWidget *view);
    QWidget *accessoryView() const { return m_accessory; }

    void setValidModes(quint32 modes);
    quint32 validModes() const { return m_modes; }

    // Shows the font in the lists and forgets any pending change.
    void showFont(const QFont &font);

    // The change made by the user since the panel last showed a font.
    struct Change {
        std::optional<QString> family;
        std::optional<QString> typeface;
        std::optional<double> size;
        bool isEmpty() const { return !family && !size; }
    };
    Change pendingChange() const { return m_pending; }

    // What the user does with the lists; each emits fontChanged.
    bool chooseFamily(const QString &family);
    bool chooseTypeface(const QString &typeface);
    void chooseSize(double pointSize);

    QString currentFamily() const;
    QString currentTypeface() const;

signals:
    // The user changed the family, the typeface or the size.
    void fontChanged();

private:
    explicit FontPanel(QWidget *parent = nullptr);
    void fillFamilies();
    void fillTypefaces(const QString &preferred);
    void familyPicked();
    void typefacePicked();

    QComboBox *m_collection = nullptr;
    QListWidget *m_families = nullptr;
    QListWidget *m_typefaces = nullptr;
    QWidget *m_sizeColumn = nullptr;
    QDoubleSpinBox *m_size = nullptr;
    QListWidget *m_sizes = nullptr;
    QVBoxLayout *m_accessorySlot = nullptr;
    QPointer<QWidget> m_accessory;
    quint32 m_modes = kAllModes;
    Style m_style = Style::Standard;
    Change m_pending;
    bool m_filling = false; // list updates of our own are no user change
};

class FontManager : public QObject
{
    Q_OBJECT

public:
    using ChangeFont = std::function<void(FontManager &)>;
    using ValidModes = std::function<quint32(FontPanel &)>;

    static FontManager &sharedFontManager();

    // The panel, created when `create` is set.
    FontPanel *fontPanel(bool create) const;

    // The font of the followed text view's current character format, as it
    // last reported it; empty until it reports one.
    std::optional<QFont> selectedFont() const { return m_selected; }
    void setSelectedFont(const std::optional<QFont> &font) { m_selected = font; }

    // The text view whose selection the manager reports and, while no other
    // target is set, changes.
    void followTextView(QTextEdit *view);
    QTextEdit *textView() const { return m_textView; }

    // The pending change of the panel applied to the font; the font itself
    // when nothing is pending.
    QFont convertFont(const QFont &font) const;

    // The object that receives each change (`changeFont`) and decides the
    // panel's modes; no target, or the followed text view, sends the changes
    // to the text view's selection.
    void setTarget(QObject *target, ChangeFont changeFont = {}, ValidModes validModes = {});
    QObject *target() const { return m_target; }

    // Shows the panel with the modes the target allows and the given font
    // (else the selected font) in its lists.
    void orderFrontFontPanel(const std::optional<QFont> &shown = std::nullopt);

private:
    FontManager() = default;
    void panelChanged();
    bool targetIsTextView() const;

    std::optional<QFont> m_selected;
    QPointer<QTextEdit> m_textView;
    QMetaObject::Connection m_textViewConnection;
    QPointer<QObject> m_target;
    ChangeFont m_changeFont;
    ValidModes m_validModes;
    mutable bool m_panelConnected = false;
};
