// The pull reader the Office Open XML reader tokenizes with: what it makes
// of namespaces, attributes, text across its input slices, and bad input.
#include "document/xml_pull_reader.h"

#include <QTest>

namespace {

// The tokens of a document, one line each: "<{uri}name a={uri}name=value>",
// "</{uri}name>", "text", or "!error".
QStringList tokens(const QByteArray &xml, qsizetype sliceBytes = 0)
{
    // With a slice size the reader starts empty and gets its bytes from the source below; without
    // one it holds the whole document from the start.
    XmlPullReader reader(sliceBytes > 0 ? QByteArray() : xml);
    qsizetype fed = 0;
    if (sliceBytes > 0) {
        reader.setSource([&](QByteArray *slice, QString *) {
            *slice = xml.mid(fed, sliceBytes);
            // Once everything is handed out, mid() gives an empty slice and the source still
            // returns true. That empty slice is its only sign that the input has ended.
            fed += slice->size();
            return true;
        });
    }
    QStringList result;
    const auto name = [](QStringView uri, QStringView local) {
        return uri.isEmpty() ? local.toString() : QStringLiteral("{%1}%2").arg(uri, local);
    };
    // An error has to end the reading as well, or this loop would not stop. The "!" line is
    // therefore the last one of a bad document.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case XmlPullReader::StartElement: {
            QString line = QLatin1Char('<') + name(reader.namespaceUri(), reader.name());
            // Attributes are written in the order the reader gives them, so the expected lines
            // depend on that order too.
            for (const XmlPullReader::Attribute &attribute : reader.attributes())
                line += QLatin1Char(' ') + name(attribute.namespaceUri(), attribute.name()) + QLatin1Char('=')
                        + attribute.value().toString();
            result.append(line + QLatin1Char('>'));
            break;
        }
        case XmlPullReader::EndElement:
            result.append(QStringLiteral("</%1>").arg(name(reader.namespaceUri(), reader.name())));
            break;
        // In slices of three bytes "text" can arrive as "tex" and "t". A piece is added to the
        // line before unless that line is a tag, so the result doesn't depend on where the input
        // was cut.
        case XmlPullReader::Characters:
            // Text may come in pieces; the reader's users join them.
            if (!result.isEmpty() && !result.constLast().startsWith(QLatin1Char('<')))
                result.last() += reader.text();
            else
                result.append(reader.text().toString());
            break;
        case XmlPullReader::Invalid:
            result.append(QLatin1Char('!') + reader.errorString());
            break;
        // Other tokens, such as the end of the document, leave no line.
        default:
            break;
        }
    }
    return result;
}

} // namespace

class TestXmlPullReader : public QObject
{
    Q_OBJECT

private slots:
    void readsTokens_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");

        // An empty element gives a start and an end, like a written-out pair. The attribute b has
        // no prefix and so no namespace.
        QTest::newRow("prefixed names; declarations are no attributes")
            << QByteArray("<w:d xmlns:w=\"u:w\" w:a=\"1\" b=\"2\"><w:p/></w:d>")
            << QStringList{"<{u:w}d {u:w}a=1 b=2>", "<{u:w}p>", "</{u:w}p>", "</{u:w}d>"};
        QTest::newRow("default namespace: elements only")
            << QByteArray("<r xmlns=\"u:d\" a=\"1\"><c/></r>")
            << QStringList{"<{u:d}r a=1>", "<{u:d}c>", "</{u:d}c>", "</{u:d}r>"};
        // The inner declaration holds for x:b and what is inside it. After "</x:b>" the same name
        // x:c has to resolve to u:1 again.
        QTest::newRow("a prefix bound again inside, then back")
            << QByteArray("<x:a xmlns:x=\"u:1\"><x:b xmlns:x=\"u:2\"><x:c/></x:b><x:c/></x:a>")
            << QStringList{"<{u:1}a>",  "<{u:2}b>", "<{u:2}c>",  "</{u:2}c>",
                           "</{u:2}b>", "<{u:1}c>", "</{u:1}c>", "</{u:1}a>"};
        QTest::newRow("the xml prefix needs no declaration")
            << QByteArray("<t xml:space=\"preserve\"> a </t>")
            << QStringList{"<t {http://www.w3.org/XML/1998/namespace}space=preserve>", " a ", "</t>"};
        QTest::newRow("references and character data")
            << QByteArray("<t a=\"&lt;&amp;\">x&amp;y&#x263A;<![CDATA[<z>]]></t>")
            << QStringList{"<t a=<&>", "x&y\u263A<z>", "</t>"};
        // The outer element is complete before the bad name and is still reported. In the next row
        // the bad prefix sits in the first tag itself, so no element comes before the error.
        QTest::newRow("undeclared prefix")
            << QByteArray("<a><q:b/></a>") << QStringList{"<a>", "!the namespace prefix q is not declared"};
        QTest::newRow("undeclared attribute prefix")
            << QByteArray("<a q:b=\"1\"/>") << QStringList{"!the namespace prefix q is not declared"};
        // Refused at the declaration, before the entity it defines could be expanded in the text.
        QTest::newRow("document type declaration") << QByteArray("<!DOCTYPE a [<!ENTITY e \"eeee\">]><a>&e;</a>")
                                                   << QStringList{"!document type declarations are not allowed"};
        // What was read before the cut is still delivered, then the missing end tags count as an
        // error rather than as the end of the document.
        QTest::newRow("cut off") << QByteArray("<a><b>text") << QStringList{"<a>", "<b>", "text", "!no element found"};
        QTest::newRow("nothing") << QByteArray() << QStringList{"!no element found"};
    }

    void readsTokens()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        // Whole first, as the reference for the sliced run: a row that fails here has nothing to
        // do with slicing.
        QCOMPARE(tokens(xml), expected);
        // Fed three bytes at a time, through a source, it reads the same.
        QCOMPARE(tokens(xml, 3), expected);
    }

    void attributesOutliveTheToken()
    {
        XmlPullReader reader("<a xmlns:p=\"u:p\" p:k=\"v\"><b/></a>");
        QCOMPARE(reader.readNext(), XmlPullReader::StartElement);
        // A copy taken at the first tag. Reading on to the end moves the reader past that tag and
        // its text, and the copy must still hold "v".
        const XmlPullReader::Attributes attributes = reader.attributes();
        while (!reader.atEnd())
            reader.readNext();
        QCOMPARE(reader.tokenType(), XmlPullReader::EndDocument);
        QCOMPARE(attributes.value(u"u:p", u"k"), u"v");
        // The attribute is found by namespace and local name together, so k without a namespace is
        // missing. A null view tells that apart from an attribute with an empty value.
        QVERIFY(attributes.value(u"", u"k").isNull());
    }

    void sourceErrorEndsTheReading()
    {
        XmlPullReader reader;
        int calls = 0;
        // The first call gives two open tags and the second fails. The reader has to pass on the
        // source's own message, not complain about the elements left open.
        reader.setSource([&](QByteArray *slice, QString *error) {
            if (calls++ == 0) {
                *slice = "<a><b>";
                return true;
            }
            *error = QStringLiteral("the part is damaged");
            return false;
        });
        while (!reader.atEnd())
            reader.readNext();
        QVERIFY(reader.hasError());
        QCOMPARE(reader.errorString(), QStringLiteral("the part is damaged"));
    }
};

// Runs with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestXmlPullReader)
#include "test_xml_pull_reader.moc"
