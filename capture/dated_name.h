// A recording's name from its start time: "YYYYMMdd-HHmmss", where "YYYY"
// is the week-based year of the locale's calendar, so the last days of
// December can carry the next year and the first days of January the last.
#pragma once

#include <QDateTime>
#include <QString>

// In the user's locale, calendar and time zone.
QString datedName(const QDateTime &when);
// In an ICU locale ("de_DE", "en_US") and an Olson time zone ("Europe/Berlin").
QString datedName(const QDateTime &when, const QString &locale, const QString &timeZone);
