/*
 * Looks up compiled-in pictures and files by name, registering the resources on the first lookup
 * so that callers need no set-up call.
 */
#include "app/bundle_resources.h"

#include <QFile>

static void registerResources()
{
    Q_INIT_RESOURCE(resources);
}

void initBundleResources()
{
    static const bool once = (registerResources(), true);
    Q_UNUSED(once);
}

QImage bundleImage(const QString &name)
{
    initBundleResources();
    return QImage(QStringLiteral(":/images/") + name);
}

QString bundleResourcePath(const QString &name, const QString &type)
{
    initBundleResources();
    // The type is both folder and suffix: ("firstTip-W", "rtf") gives ":/rtf/firstTip-W.rtf".
    const QString path = QStringLiteral(":/%1/%2.%1").arg(type, name);
    return QFile::exists(path) ? path : QString();
}
