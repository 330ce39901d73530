// What other launches of the program ask of the copy that runs: its
// windows back, a file taken into the document, the launcher's actions;
// and the end of their launch feedback.
#include "app/app_delegate.h"

#include "document/my_doc_view.h"
#include "platform/launch_request.h"
#include "platform/startup_notification.h"

#include <QMimeData>
#include <QUrl>

void AppDelegate::launchRequested(const LaunchRequest &request)
{
    // A copy on its way out takes no more requests; the launch's feedback ends all the same.
    if (quitting()) {
        StartupNotification::completeLaunch(request.platformData);
        return;
    }
    switch (request.kind) {
    case LaunchRequest::Kind::Activate:
        reOpenAllClosedWindow(this);
        break;
    case LaunchRequest::Kind::Open: {
        reOpenAllClosedWindow(this);
        // The same road as a file dropped on the document window.
        QMimeData dropped;
        QList<QUrl> urls;
        for (const QString &uri : request.uris)
            urls.append(QUrl(uri));
        dropped.setUrls(urls);
        documentView->performDragOperation(&dropped);
        break;
    }
    case LaunchRequest::Kind::Action:
        if (request.action == LaunchAction::ShowAllWindows)
            reOpenAllClosedWindow(this);
        else if (request.action == LaunchAction::Quit)
            quitApplication();
        break;
    }
    // The launch that asked shows no window of its own to end its feedback.
    StartupNotification::completeLaunch(request.platformData);
}
