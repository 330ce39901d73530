/*
 * Builds the set of outreach targets on the first call of config() and returns that same const
 * object on later calls. makeConfig() combines web pages under kSite with appstream links made
 * from component ids. A slot's position in storeLinks is the menu tag that opens it, so reordering
 * the slots redirects menu items.
 */
#include "panel/outreach_config.h"

namespace outreach {

namespace {

// CONFIGURATION: placeholder values, see outreach_config.h.
const QString kSite = QStringLiteral("https://vellicue.example.org");

QString appstreamPage(const QString &id)
{
    return QStringLiteral("appstream://") + id;
}

// Product ids of the maker's catalogue in store order; index = tag of the
// store-link menu items. Index 2 is this program.
QString productId(int index)
{
    // This program keeps its real component id; other indexes are padded to two digits, so 7 gives
    // "org.vellicue.Product07".
    if (index == 2)
        return QString::fromLatin1(kAppStreamId);
    return QStringLiteral("org.vellicue.Product%1").arg(index, 2, 10, QLatin1Char('0'));
}

Config makeConfig()
{
    Config c;
    c.productStoreURL = appstreamPage(QString::fromLatin1(kAppStreamId));
    c.makerSearchURL = kSite + QStringLiteral("/apps/");
    c.supportMailAddress = QStringLiteral("support@vellicue.example.org");

    c.storeLinks[0] = kSite + QStringLiteral("/");
    for (int i = 1; i < kStoreLinkCount; ++i)
        c.storeLinks[std::size_t(i)] = appstreamPage(productId(i));

    c.promoNames = {
        QStringLiteral("Quillmoor"),     QStringLiteral("Tessaline"),    QStringLiteral("Brambleclock"),
        QStringLiteral("Orrery Desk"),   QStringLiteral("Fennel Timer"), QStringLiteral("Lumenpad"),
        QStringLiteral("Kestrel Clips"), QStringLiteral("Marlow Mixer"), QStringLiteral("Pebblecast"),
        QStringLiteral("Sundial Board"), QStringLiteral("Wickerframe"),  QStringLiteral("Yarrow Scan"),
    };
    // remove() works on a copy, so "Orrery Desk" stays intact in promoNames while its link ends in
    // "OrreryDesk".
    for (int i = 0; i < kPromoCount; ++i)
        c.promoLinks.append(
            appstreamPage(QStringLiteral("org.vellicue.%1").arg(QString(c.promoNames.at(i)).remove(QLatin1Char(' ')))));
    return c;
}

} // namespace

const Config &config()
{
    static const Config c = makeConfig();
    return c;
}

} // namespace outreach
