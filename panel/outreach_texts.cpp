/*
 * Builds the version strings, mailto URLs and store links that the panel shows or opens. The two
 * mail functions compose a subject and body and pass them to mailUrl, which encodes each piece
 * before joining them. Nothing is kept between calls: results depend on the arguments, the build's
 * version macros, the configuration and the running system.
 */
#include "panel/outreach_texts.h"

#include "panel/outreach_config.h"
#include "platform/application_name.h"

#include <QSysInfo>

namespace {

QUrl mailUrl(const QString &address, const QString &subject, const QString &body)
{
    // The pieces are encoded before joining, so the separators added here stay literal;
    // fromEncoded then takes the percent sequences as they are.
    const QByteArray subjectPart = "SUBJECT=" + percentEncodedForHost(subject);
    const QByteArray bodyPart = "BODY=" + percentEncodedForHost(body);
    return QUrl::fromEncoded("mailto:" + percentEncodedForHost(address) + '?' + subjectPart + '&' + bodyPart);
}

} // namespace

QString versionText(const QString &shortVersion, const QString &buildNumber)
{
    // For example, "2.1" and "345" give "2.1.345".
    return QStringLiteral("%1.%2").arg(shortVersion, buildNumber);
}

QString builtVersionText()
{
    // Both macros must expand to string literals, as QStringLiteral accepts nothing else.
    return versionText(QStringLiteral(VELLICUE_SHORT_VERSION), QStringLiteral(VELLICUE_BUILD_NUMBER));
}

QString versionLabelText(const QString &appVersion)
{
    return QStringLiteral("%1 v%2").arg(applicationDisplayName(), appVersion);
}

QString vcrWindowTitle(const QString &appVersion)
{
    return QStringLiteral("%1 v%2  |  VCR Window").arg(applicationDisplayName(), appVersion);
}

QString operatingSystemVersionString()
{
    return QStringLiteral("%1, kernel %2").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

// A space is outside the kept set and a colon inside it, so "my OS:" becomes "my%20OS:".
QByteArray percentEncodedForHost(const QString &text)
{
    // toPercentEncoding keeps the unreserved characters; the rest of the
    // host set is passed as exceptions.
    return QUrl::toPercentEncoding(text, QByteArrayLiteral("!$&'()*+,;=:[]"));
}

QUrl supportMailUrl(const QString &address, const QString &appVersion, const QString &osVersion)
{
    const QString subject = QStringLiteral("%1 v%2 - support request").arg(applicationDisplayName(), appVersion);
    const QString body = QStringLiteral("Hi ambrelQX,\n\n\n\n\nmy OS:") + osVersion
                         + QStringLiteral("\nmy issue:\n\n\n\n\nmyname:\nmycountry:");
    return mailUrl(address, subject, body);
}

QUrl featureRequestMailUrl(const QString &address, const QString &appVersion, const QString &osVersion)
{
    const QString subject = QStringLiteral("%1 v%2 - frature request").arg(applicationDisplayName(), appVersion);
    const QString body = QStringLiteral("Hi ambrelQX,\n\n\n\n\nmy OS:") + osVersion
                         + QStringLiteral("\nmy request:\n\n\n\n\nmyname:\nmycountry:");
    return mailUrl(address, subject, body);
}

// Tag 66 gives the last entry; 67 and -1, which reads as 4294967295, give an empty string, which
// ambrelQXpanel::open ignores.
QString storeLinkForTag(int tag)
{
    // A negative tag read as unsigned lies above the table too.
    const auto index = static_cast<unsigned>(tag);
    if (index >= unsigned(outreach::kStoreLinkCount))
        return {};
    return outreach::config().storeLinks[index];
}
