// The texts and URLs of the info and outreach commands, kept apart from the
// widgets so that they can be checked on their own.
#pragma once

#include <QString>
#include <QUrl>

// "<short version>.<build number>".
QString versionText(const QString &shortVersion, const QString &buildNumber);
// The version this program was built as (short version from the project's
// major and minor number, and the build number).
QString builtVersionText();

// "Vellicue Pro v<version>" and the VCR window's title.
QString versionLabelText(const QString &appVersion);
QString vcrWindowTitle(const QString &appVersion);

// Distribution name and kernel version, e.g.
// "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-13-amd64".
QString operatingSystemVersionString();

// Percent-encodes the UTF-8 form of `text`, keeping only the characters that
// may stand in the host part of a URL (RFC 3986 unreserved and sub-delims,
// ':', '[' and ']').
QByteArray percentEncodedForHost(const QString &text);

// The mailto: URLs of the support and feature-request mails.
QUrl supportMailUrl(const QString &address, const QString &appVersion, const QString &osVersion);
QUrl featureRequestMailUrl(const QString &address, const QString &appVersion, const QString &osVersion);

// The store link behind a menu item's tag: empty for a tag outside 0…66.
QString storeLinkForTag(int tag);
