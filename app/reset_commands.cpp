// The Reset menu.
#include "app/app_delegate.h"

#include "app/bundle_resources.h"
#include "document/my_doc_view.h"
#include "document/rich_text_resources.h"
#include "teleprompter/scroll_view.h"

// Adds the welcome after what the document already holds, picture first and text second, then
// passes the whole document to the teleprompter and stops it.
void AppDelegate::resetAllTips(QObject *)
{
    const QString pictureName = QStringLiteral("tip1.png");
    const QImage picture = bundleImage(pictureName);
    // A missing picture is skipped and the text still follows.
    if (!picture.isNull())
        documentView->appendPicture(picture, pictureName);

    const QString welcome = bundleResourcePath(dark ? QStringLiteral("firstTip-B") : QStringLiteral("firstTip-W"),
                                               QStringLiteral("rtf"));
    appendRichTextFile(documentView, welcome);

    defaultFontChanged(this);
    // The font in use now stands in when none is set, and an unset colour is passed on as such.
    myScroll->refreshFont(myFont0.value_or(myScroll->useFont()), fontColor);
    myScroll->setText(documentView->toPlainText());
    myScroll->stopIT();
}

// These come with the Reset menu's own issue.
void AppDelegate::resetAsNewApp(QObject *) {}
void AppDelegate::resetAllUsersettings(QObject *) {}
void AppDelegate::resetAllAlerts(QObject *) {}
void AppDelegate::resetDefaultPosition(QObject *) {}
