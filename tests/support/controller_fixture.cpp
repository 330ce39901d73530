/*
 * Builds a settings file, a store over it and a controller over that store, in this order, and can
 * repeat the last two steps to imitate the next launch. The path and the platform doubles stay the
 * same across launches.
 */
#include "support/controller_fixture.h"

#include <QFile>

ControllerFixture::ControllerFixture(const QByteArray &storeContents, const std::function<void(Preferences &)> &prepare,
                                     Platform seams)
    : path(dir.filePath(QStringLiteral("vellicue-pro.conf")))
    , test(std::move(seams))
{
    // A null array leaves no file at all, while an empty but non-null one creates an empty file.
    if (!storeContents.isNull()) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(storeContents) != storeContents.size())
            qFatal("cannot write the store");
    }
    store = std::make_unique<Preferences>(path);
    if (prepare)
        prepare(*store);
    controller = std::make_unique<AppDelegate>(test.platform, *store);
    controller->awakeFromNib();
}

void ControllerFixture::relaunch()
{
    if (controller) {
        controller->applicationWillTerminate();
        // The controller goes before the store it was given is replaced.
        controller.reset();
    }
    store = std::make_unique<Preferences>(path);
    controller = std::make_unique<AppDelegate>(test.platform, *store);
    controller->awakeFromNib();
}

QByteArray laterRunStore(const QByteArray &extra)
{
    return QByteArray("[General]\nfirstTimeRunning=1\niStep=73\niTrans=0.35\niSmooth=0.02\n"
                      "iVCR-x=150\niVCR-y=400\niVCR-w=500\niVCR-h=380\n"
                      "iDoc-x=300\niDoc-y=100\niDoc-w=700\niDoc-h=250\n"
                      "iTele-x=10\niTele-y=20\niTele-w=640\niTele-h=80\n")
           + extra;
}
