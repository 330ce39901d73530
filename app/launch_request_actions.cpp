// What other launches of the program ask of the copy that runs: its
// windows back, a file taken into the document, the launcher's actions;
// and the end of their launch feedback.
#include "app/app_delegate.h"

#include "document/my_doc_view.h"
#include "platform/launch_request.h"
#include "platform/startup_notification.h"
#include "platform/window_activation.h"

#include <QMimeData>
#include <QUrl>

void AppDelegate::launchRequested(const LaunchRequest &request)
{
    // A copy on its way out takes no more requests; the launch's feedback ends all the same.
    if (quitting()) {
        StartupNotification::completeLaunch(request.platformData);
        return;
    }
    // The launcher's startup id or token shows the window manager that the
    // user asked for the windows.
    const WindowActivation::Permit permit = WindowActivation::fromPlatformData(request.platformData);
    switch (request.kind) {
    case LaunchRequest::Kind::Activate:
        bringAllToFront(permit);
        break;
    case LaunchRequest::Kind::Open: {
        bringAllToFront(permit);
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
            bringAllToFront(permit);
        else if (request.action == LaunchAction::Quit)
            quitApplication();
        break;
    }
    // The launch that asked shows no window of its own to end its feedback;
    // it ends once the windows have used its id.
    StartupNotification::completeLaunch(request.platformData);
}
