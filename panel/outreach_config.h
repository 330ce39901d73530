// Where the outreach commands send the user: the store pages, the maker's
// search page, the support address and the maker's other products.
//
// CONFIGURATION: every value here is a placeholder under the project's own
// domain (vellicue.example.org) and its own AppStream ids; replace them in
// outreach_config.cpp when the program is published.
#pragma once

#include <QString>
#include <QStringList>
#include <array>

namespace outreach {

// The program's AppStream component id, also the name of its desktop file.
inline constexpr char kAppStreamId[] = "org.vellicue.VellicuePro";

inline constexpr int kStoreLinkCount = 67;
inline constexpr int kPromoCount = 12;

struct Config {
    QString productStoreURL;    // this program's page in the software centre
    QString makerSearchURL;     // the maker's page listing all products
    QString supportMailAddress; // support and feature-request mails
    // Entry 0: the maker's web page; entries 1 to 66: product pages, entry 2
    // this program's own; an empty entry opens nothing.
    std::array<QString, kStoreLinkCount> storeLinks;
    QStringList promoNames; // kPromoCount names; also the names of their pictures
    QStringList promoLinks; // parallel to promoNames
};

const Config &config();

} // namespace outreach
