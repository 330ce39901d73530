// The script editor of the document window: a rich-text view.
#pragma once

#include <QColor>
#include <QString>
#include <QTextEdit>

class AppearanceSource;

class myDocView : public QTextEdit
{
    Q_OBJECT

public:
    explicit myDocView(QWidget *parent = nullptr);

    // Set-up once the view exists: its colours follow the appearance.
    void awakeFromNib(AppearanceSource &appearance);
    // The background of the current appearance; also the colour a drag
    // highlight returns to.
    void darkModeChanged();

    // Appends an inline picture after the last character.
    void appendPicture(const QImage &image, const QString &name);

    QString filePath;
    QColor TungstenColor = QColor::fromRgbF(0.2f, 0.2f, 0.2f, 1.0f);
    QColor MercuryColor = QColor::fromRgbF(230 / 255.0f, 230 / 255.0f, 230 / 255.0f, 1.0f);
    bool dark = false;

private:
    AppearanceSource *m_appearance = nullptr;
};
