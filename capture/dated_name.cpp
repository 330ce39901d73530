/*
 * Builds a name from a start time with ICU's date formatter. The two public overloads differ only
 * in where locale and time zone come from; both hand over to one helper, which turns to a Qt-only
 * version when ICU reports an error or there is no zone.
 */
#include "capture/dated_name.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// Capital YYYY is the week-based year: in en_US, 31 December 2024 lies in week 1 of 2025 and gives
// 20251231.
const char16_t kPattern[] = u"YYYYMMdd-HHmmss";

// Used only when ICU cannot make a formatter: the ISO week-based year in
// the local time zone.
QString fallbackName(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    int weekYear = 0;
    local.date().weekNumber(&weekYear);
    return QStringLiteral("%1%2")
        .arg(weekYear, 4, 10, QLatin1Char('0'))
        .arg(local.toString(QStringLiteral("MMdd-HHmmss")));
}

QString format(const QDateTime &when, const icu::Locale &locale, std::unique_ptr<icu::TimeZone> zone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(icu::UnicodeString(kPattern), locale, status);
    if (U_FAILURE(status) || !zone)
        return fallbackName(when);
    // The formatter takes ownership of the zone, hence release() rather than get().
    formatter.adoptTimeZone(zone.release());
    icu::UnicodeString text;
    formatter.format(UDate(when.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

QString datedName(const QDateTime &when)
{
    return format(when, icu::Locale::getDefault(), std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault()));
}

QString datedName(const QDateTime &when, const QString &locale, const QString &timeZone)
{
    const QByteArray zoneId = timeZone.toUtf8();
    // ICU answers an unknown zone id with a GMT zone, not null, so a misspelt id does not reach
    // the fallback.
    return format(when, icu::Locale(locale.toUtf8().constData()),
                  std::unique_ptr<icu::TimeZone>(
                      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId.constData()))));
}
