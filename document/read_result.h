// What a document reader gives back: a document, or the reason there is none.
#pragma once

#include <QString>
#include <QTextDocument>
#include <memory>

struct ReadResult {
    std::unique_ptr<QTextDocument> document; // set when the read succeeded
    QString error;                           // set when it failed

    explicit operator bool() const { return document != nullptr; }

    static ReadResult success(std::unique_ptr<QTextDocument> document)
    {
        ReadResult result;
        result.document = std::move(document);
        return result;
    }

    static ReadResult failure(const QString &error)
    {
        ReadResult result;
        result.error = error;
        return result;
    }
};
