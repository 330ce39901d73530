#include "document/docx/body_parser.h"

#include "document/docx/read_errors.h"
#include "document/docx/table_looks.h"
#include "document/docx/word_values.h"
#include "document/docx/word_xml.h"
#include "document/length_units.h"
#include "document/table_nesting.h"

#include <QList>
#include <QObject>

#include <optional>
#include <vector>

namespace docx {

namespace {

// Text boxes in text boxes deeper than this are passed over.
constexpr int kMaxTextBoxDepth = 4;

// QTextDocument shows this character as a line break within a block, so a w:br does not split its
// paragraph.
constexpr char16_t kLineSeparator[] = u"\u2028";

// Reads the XML and decides everything: which text, which formats, which
// pictures, where cells begin.
//
// Formats in the steps are shared with the writing thread, which hashes
// them as it inserts; so a format, once handed over, is never changed in
// place here, only replaced.
class BodyParser
{
public:
    // m_ownReader is filled while m_xml is bound to it, which works only because m_ownReader is
    // declared before m_xml. m_capture starts out null here, so steps go towards the queue.
    BodyParser(const BodyContext &context, StepQueue &queue)
        : m_relationships(context.relationships)
        , m_pictures(context.pictures)
        , m_styles(context.styles)
        , m_numbering(context.numbering)
        , m_themeFonts(context.themeFonts)
        , m_queue(queue)
        , m_xml(m_ownReader.emplace())
    { }

    // An error, or nothing when the part was read.
    QString parse(const XmlPullReader::Source &source, const QString &part)
    {
        // The source's own message is kept aside and returned ahead of the XML reader's, which
        // would otherwise report input that broke off as a damaged document.
        QString sourceError;
        m_xml.setSource([&](QByteArray *slice, QString *error) {
            if (source(slice, error))
                return true;
            sourceError = *error;
            return false;
        });
        m_nodes.reserve(64);
        bool sawRoot = false;
        // m_stopped is set when the queue takes no more batches. The loop then ends early and
        // parse still returns an empty string, because nothing was wrong with the document.
        while (!m_xml.atEnd() && m_error.isEmpty() && !m_stopped) {
            const XmlPullReader::TokenType token = m_xml.readNext();
            if (token == XmlPullReader::StartElement && !sawRoot) {
                sawRoot = true;
                if (namespaceOf(m_xml) != Ns::W || m_xml.name() != u"document")
                    return notWordProcessing();
                // The root needs a node too: its end tag pops one like any other.
                m_nodes.append(Node::Other);
                continue;
            }
            handle(token);
        }
        // Also done after an error, so the queue may already hold part of the document when a
        // message is returned.
        flush();
        if (!m_error.isEmpty())
            return m_error;
        if (!sourceError.isEmpty())
            return sourceError;
        if (m_xml.hasError())
            return QObject::tr("the document is damaged: %1, line %2: %3")
                .arg(part)
                .arg(m_xml.lineNumber())
                .arg(m_xml.errorString());
        if (!sawRoot)
            return notWordProcessing();
        return {};
    }

private:
    static constexpr size_t kBatchSize = 4096;

    // A text box's parser: it reads the w:txbxContent just started, over
    // the outer parser's XML, into `steps`.
    BodyParser(BodyParser &outer, std::vector<Step> *steps)
        : m_relationships(outer.m_relationships)
        , m_pictures(outer.m_pictures)
        , m_styles(outer.m_styles)
        , m_numbering(outer.m_numbering)
        , m_themeFonts(outer.m_themeFonts)
        , m_queue(outer.m_queue)
        , m_xml(outer.m_xml)
        , m_capture(steps)
        , m_boxDepth(outer.m_boxDepth + 1)
    { }

    void handle(XmlPullReader::TokenType token)
    {
        switch (token) {
        case XmlPullReader::StartElement:
            startElement();
            break;
        case XmlPullReader::EndElement:
            endElement();
            break;
        case XmlPullReader::Characters:
            // Text can arrive in several pieces, so it is appended. Characters outside a w:t, such
            // as the indentation between elements, are dropped.
            if (m_inText)
                m_runText += m_xml.text();
            break;
        case XmlPullReader::DTD:
            // Office documents never carry one; entity tricks come in
            // through it.
            m_xml.raiseError(QObject::tr("document type declarations are not allowed"));
            break;
        default:
            break;
        }
    }

    // The box's content is read like a body, to the end of the box.
    void readBox()
    {
        m_inBody = true;
        // This node stands for the w:txbxContent whose start tag is already read. Its end tag pops
        // it and empties the stack, which ends the loop before a token of the outer parser is
        // taken.
        m_nodes.append(Node::Body);
        while (!m_nodes.isEmpty() && !m_xml.atEnd() && m_error.isEmpty())
            handle(m_xml.readNext());
    }

    // A text box's paragraphs follow the paragraph it is anchored in, in
    // their own formats.
    void readTextBox()
    {
        // The outermost parser has depth 0, so boxes at depths 1 to 4 are read and one inside a
        // depth 4 box is skipped. A box within a field's instruction is not text either.
        if (m_boxDepth >= kMaxTextBoxDepth || m_fieldInstructions > 0) {
            skip();
            return;
        }
        // The inner parser starts with its own paragraph, run and table state, so the outer
        // paragraph can go on undisturbed afterwards. The reader, styles and numbering are shared,
        // so the box's list items take their labels from the same Numbering object.
        BodyParser box(*this, &m_boxSteps);
        box.readBox();
        if (!box.m_error.isEmpty())
            m_error = box.m_error;
    }

    void putBoxSteps()
    {
        if (m_boxSteps.empty())
            return;
        // In a nested box, put appends these to the enclosing box's steps, so they work their way
        // outwards one level at each paragraph end.
        for (Step &step : m_boxSteps)
            put(std::move(step));
        m_boxSteps.clear();
        m_previousParagraph = false;
    }

    // What an open element means to its end tag and to its children. Other covers elements that
    // need no action at their end but whose children are still looked at, so unknown wrappers do
    // not hide the text inside them.
    enum class Node : quint8 {
        Other,
        Body,
        Paragraph,
        Run,
        Text,
        Hyperlink,
        Table,
        Row,
        Cell,
        Alternate,
        Ruby,
        RubyText
    };

    // One entry for each open w:tbl, the innermost last. It is filled from the table's properties
    // and grid, then updated row by row and cell by cell.
    struct TableState {
        int gridColumns = 0;
        // Starts at -1 because each w:tr adds one before its cells are read, making the first row
        // 0.
        int row = -1;
        int column = 0; // the next grid column of the row
        // Set when the first cell is opened; until then no step has been put for the table, and
        // its properties may still be read.
        bool created = false;
        const TableStyle *style = nullptr;
        quint32 styleSerial = 0; // tells the styles of tables apart for the run cache
        TableLook look;
        QList<double> grid; // column widths, twips
        QTextLength width;
        std::optional<QColor> cellShading;
        RunProps cellRun;       // the table style's, for the cell being read
        quint64 cellRunKey = 0; // 0 when there is no table style
        bool inRow = false, inCell = false, cellOpened = false, skipContent = false;
        int span = 1;
        CellMerge merge = CellMerge::None;
    };

    // Every step goes through here, so redirecting m_capture is enough to hold back whatever is
    // read meanwhile. Captured steps keep their order but are not batched.
    void put(Step &&step)
    {
        if (m_capture) {
            m_capture->push_back(std::move(step));
            return;
        }
        m_batch.push_back(std::move(step));
        if (m_batch.size() >= kBatchSize)
            flush();
    }

    void flush()
    {
        if (m_batch.empty())
            return;
        // Asked before the move, after which the batch's size can no longer be relied on.
        const bool full = m_batch.size() >= kBatchSize;
        if (!m_queue.push(std::move(m_batch)))
            m_stopped = true;
        // Grown as needed: most documents fit in a fraction of one batch;
        // one that filled a batch gets the next one whole.
        m_batch = std::vector<Step>();
        if (full)
            m_batch.reserve(kBatchSize);
    }

    Node top() const { return m_nodes.isEmpty() ? Node::Other : m_nodes.constLast(); }

    void skip() { m_xml.skipCurrentElement(); }

    // Paragraphs and tables may start where a cell or the body holds them.
    bool blockLevel() const
    {
        // In a table, only an open cell of the innermost one can hold blocks. A w:p that stands
        // directly in a row or a table therefore starts no paragraph.
        return m_inBody && !m_inParagraph && (m_tables.isEmpty() || m_tables.constLast().inCell);
    }

    // True when the element was read to its end (nothing to push).
    bool contentStarts()
    {
        // Called for a paragraph or table about to start. It opens the enclosing cell if this is
        // its first content, and reads past the element if the cell only continues a vertical
        // merge. On true the caller must return no node, as the end tag is already consumed.
        if (m_tables.isEmpty() || !m_tables.constLast().inCell)
            return false;
        if (!m_tables.constLast().cellOpened)
            openCell();
        if (m_tables.constLast().skipContent) {
            skip();
            return true;
        }
        return false;
    }

    void startElement()
    {
        const Ns ns = namespaceOf(m_xml);
        const QStringView name = m_xml.name();
        if (ns == Ns::W) {
            // No node means the handler has read the element to its end. Pushing one anyway would
            // make each later end tag close the wrong element.
            if (const std::optional<Node> node = startWordElement(name))
                m_nodes.append(*node);
            return;
        }
        if (ns == Ns::MC) {
            // Of an alternative's branches only the first choice is read;
            // the fallback when there is no choice.
            if (name == u"AlternateContent") {
                // The flag turns true with the first branch read. Alternatives can be nested, so
                // each has its own flag, removed again when its element ends.
                m_alternates.append(false);
                m_nodes.append(Node::Alternate);
                return;
            }
            if ((name == u"Choice" || name == u"Fallback") && top() == Node::Alternate) {
                if (m_alternates.constLast()) {
                    skip();
                    return;
                }
                m_alternates.last() = true;
            }
        }
        // A branch being read gets this node as well, so its children do not see Run as top().
        // That is why drawings are recognised through m_inRun instead.
        m_nodes.append(Node::Other);
    }

    // The node a w: element opens, or none when it was read to its end as
    // it started. Each step takes the elements of its part and hands the
    // rest on: paragraphs and runs, what a run holds, ruby and hyperlinks,
    // tables, and last the elements passed over whole.
    std::optional<Node> startWordElement(QStringView name)
    {
        if (!m_inBody) {
            if (name == u"body") {
                m_inBody = true;
                return Node::Body;
            }
            return Node::Other;
        }
        if (name == u"p") {
            if (!blockLevel())
                return Node::Other;
            if (contentStarts())
                return std::nullopt;
            beginParagraph();
            return Node::Paragraph;
        }
        if (name == u"r") {
            if (!m_inParagraph || m_inRun)
                return Node::Other;
            beginRun();
            return Node::Run;
        }
        if (name == u"rPr") {
            if (top() == Node::Run && !m_runFormatValid)
                readRunProps(m_xml, m_runProps, &m_themeFonts);
            else
                skip();
            return std::nullopt;
        }
        if (name == u"pPr") {
            if (top() == Node::Paragraph && !m_blockOpen)
                readParaProps(m_xml, m_paraProps);
            else
                skip();
            return std::nullopt;
        }
        if (name == u"t") {
            if (top() != Node::Run) {
                skip();
                return std::nullopt;
            }
            // Text goes straight into the run's; outside a field's result
            // it is not collected at all.
            m_inText = m_fieldInstructions == 0;
            m_preserveSpace =
                m_xml.attributes().value(u"http://www.w3.org/XML/1998/namespace", u"space") == u"preserve";
            m_textStart = m_runText.size();
            return Node::Text;
        }
        return startRunContent(name);
    }

    // Tabs, breaks, symbols, ruby, field characters and pictures.
    std::optional<Node> startRunContent(QStringView name)
    {
        if (top() == Node::Run) {
            if (name == u"tab" || name == u"ptab") {
                addRunText(u"\t");
                return Node::Other;
            }
            if (name == u"br") {
                const XmlPullReader::Attributes attributes = m_xml.attributes();
                const QStringView type = attribute(attributes, u"type");
                if (type == u"page" || type == u"column")
                    pageBreak();
                else
                    addRunText(kLineSeparator);
                return Node::Other;
            }
            if (name == u"cr") {
                addRunText(kLineSeparator);
                return Node::Other;
            }
            if (name == u"noBreakHyphen") {
                addRunText(u"\u2011");
                return Node::Other;
            }
            if (name == u"softHyphen") {
                addRunText(u"\u00ad");
                return Node::Other;
            }
            if (name == u"sym") {
                symbol();
                return Node::Other;
            }
            if (name == u"ruby" && !m_inRuby) {
                beginRuby();
                return Node::Ruby;
            }
            if (name == u"fldChar") {
                fieldCharacter(attribute(m_xml.attributes(), u"fldCharType"));
                return Node::Other;
            }
        }
        // Also inside a run's alternate content.
        if (m_inRun) {
            if (name == u"drawing") {
                insertPicture(readDrawing(m_xml, [this] { readTextBox(); }));
                return std::nullopt;
            }
            if (name == u"pict" || name == u"object") {
                insertPicture(readVml(m_xml, [this] { readTextBox(); }));
                return std::nullopt;
            }
        }
        return startRubyOrHyperlink(name);
    }

    // A ruby's reading and properties (its base is read like any element),
    // and hyperlinks.
    std::optional<Node> startRubyOrHyperlink(QStringView name)
    {
        if (top() == Node::Ruby) {
            if (name == u"rt") {
                m_captureOutsideReading = m_capture;
                m_capture = &m_rubyReading;
                return Node::RubyText;
            }
            if (name == u"rubyPr") {
                skip();
                return std::nullopt;
            }
            return Node::Other; // w:rubyBase
        }
        if (name == u"hyperlink") {
            m_links.append(hyperlinkTarget());
            return Node::Hyperlink;
        }
        return startTableElement(name);
    }

    std::optional<Node> startTableElement(QStringView name)
    {
        if (name == u"tbl") {
            if (!blockLevel() || m_tables.size() >= kMaxTableNesting)
                return Node::Other;
            if (contentStarts())
                return std::nullopt;
            m_tables.append(TableState());
            return Node::Table;
        }
        if (name == u"tblGrid") {
            if (top() == Node::Table)
                readTableGrid();
            else
                skip();
            return std::nullopt;
        }
        if (name == u"tr") {
            if (m_tables.isEmpty() || m_inParagraph || m_tables.constLast().inRow)
                return Node::Other;
            beginRow();
            return Node::Row;
        }
        if (name == u"tc") {
            if (m_tables.isEmpty() || m_inParagraph || !m_tables.constLast().inRow || m_tables.constLast().inCell)
                return Node::Other;
            beginCell();
            return Node::Cell;
        }
        if (name == u"tblPr") {
            if (top() == Node::Table && !m_tables.constLast().created)
                readTableProps();
            else
                skip();
            return std::nullopt;
        }
        if (name == u"tcPr") {
            if (top() == Node::Cell && !m_tables.constLast().cellOpened)
                readCellProps();
            else
                skip();
            return std::nullopt;
        }
        return startUnreadElement(name);
    }

    // Deletions, field instructions, properties that change no text, and a
    // text box's content found outside a picture being read are passed over
    // whole.
    std::optional<Node> startUnreadElement(QStringView name)
    {
        if (name == u"del" || name == u"moveFrom" || name == u"delText" || name == u"instrText"
            || name == u"delInstrText" || name == u"sdtPr" || name == u"sdtEndPr" || name == u"txbxContent"
            || name == u"sectPr" || name == u"trPr" || name == u"tblPrEx" || name == u"customXmlPr"
            || name == u"smartTagPr" || name == u"ffData" || name == u"fldData" || name == u"rPrChange"
            || name == u"pPrChange") {
            skip();
            return std::nullopt;
        }
        return Node::Other;
    }

    void endElement()
    {
        if (m_nodes.isEmpty())
            return;
        switch (m_nodes.takeLast()) {
        case Node::Text:
            endText();
            break;
        case Node::Run:
            // Has to come before the next run begins, since beginRun clears the properties this
            // text is formatted with.
            flushRun();
            m_inRun = false;
            break;
        case Node::Paragraph:
            flushRun();
            // A paragraph without content has opened no block yet; this keeps it as an empty line.
            ensureBlock();
            m_inParagraph = false;
            putBoxSteps();
            break;
        case Node::Hyperlink:
            if (!m_links.isEmpty())
                m_links.removeLast();
            break;
        case Node::Cell:
            // An empty cell must be opened too, or the cells after it would move into its grid
            // columns.
            if (!m_tables.last().cellOpened)
                openCell();
            m_tables.last().inCell = false;
            break;
        case Node::Row:
            m_tables.last().inRow = false;
            break;
        case Node::Table: {
            // The paragraph after the table must not have its spacing compared with one before or
            // inside it.
            m_previousParagraph = false;
            const TableState t = m_tables.takeLast();
            // A table in which no cell was opened was not started for the writer, so there is
            // nothing to end.
            if (t.created) {
                Step step;
                step.kind = Step::Kind::EndTable;
                step.layout = tableLayout(t);
                // Which row is the last is known only now: the writer
                // formats it afterwards.
                if (t.style && t.look.lastRow) {
                    const TableRegionFormat &last = (*t.style)[TableRegion::LastRow];
                    step.charFormat = last.run.toFormat();
                    if (last.shading)
                        step.background = *last.shading;
                }
                put(std::move(step));
            }
            break;
        }
        case Node::Body:
            m_inBody = false;
            break;
        case Node::Alternate:
            m_alternates.removeLast();
            break;
        case Node::RubyText:
            m_capture = m_captureOutsideReading;
            break;
        case Node::Ruby:
            endRuby();
            break;
        case Node::Other:
            break;
        }
    }

    // --- paragraphs and runs ----------------------------------------------

    void beginParagraph()
    {
        m_inParagraph = true;
        m_blockOpen = false;
        m_blockHasContent = false;
        // A page break still pending at the end of the last paragraph is forgotten here, having
        // had no content after it.
        m_pendingBreak = false;
        m_paraProps = ParaProps();
    }

    // The block is made when the paragraph's first content arrives, after
    // its properties (which come first) have been read.
    void ensureBlock()
    {
        // Many callers ask for the block, so this guard is what keeps it to one Paragraph step and
        // one nextLabel call per paragraph.
        if (m_blockOpen)
            return;
        m_blockOpen = true;

        m_paraStyle = m_paraProps.style.isEmpty() ? m_styles.defaultParagraphStyle() : m_paraProps.style;
        ParaProps props = m_styles.paragraph(m_paraStyle);
        // The numbering may be named by the style or by the paragraph, so both are combined first
        // just to find the list and level. A numId of 0 set on the paragraph outweighs the style's
        // and leaves it without a label.
        ParaProps stated = props;
        stated.overlay(m_paraProps);
        Step step;
        step.kind = Step::Kind::Paragraph;
        if (stated.numId.value_or(0) > 0) {
            const int level = stated.level.value_or(0);
            if (const ParaProps *levelProps = m_numbering.levelParagraph(*stated.numId, level))
                props.overlay(*levelProps);
            step.text = m_numbering.nextLabel(*stated.numId, level);
        }
        // The paragraph's own properties are laid on last, over the style and then the list level.
        // A value set in all three comes from the paragraph, one missing there from the level.
        props.overlay(m_paraProps);
        const bool contextual = props.contextualSpacing.value_or(false);
        if (m_previousParagraph && m_previousStyle == m_paraStyle) {
            if (contextual)
                props.before = 0.0;
            // The previous paragraph's step has already been put and cannot be changed here, so
            // its spacing after is dropped through a flag on this step. Whether it drops depends
            // on that paragraph's setting, not on this one's.
            step.dropPreviousAfter = m_previousContextual;
        }
        m_previousParagraph = true;
        m_previousStyle = m_paraStyle;
        m_previousContextual = contextual;
        // In a cell with a table style the same paragraph style resolves differently, so the key
        // goes along with m_paraRun to keep the cached run formats apart.
        if (!m_tables.isEmpty() && m_tables.constLast().cellRunKey != 0) {
            m_paraRun = m_styles.paragraphRunInTable(m_paraStyle, m_tables.constLast().cellRun);
            m_paraRunKey = m_tables.constLast().cellRunKey;
        } else {
            m_paraRun = m_styles.paragraphRun(m_paraStyle);
            m_paraRunKey = 0;
        }
        step.blockFormat = props.toFormat();
        step.charFormat = m_paraRun.toFormat();
        put(std::move(step));
    }

    // Before text or a picture: a page break seen earlier in the paragraph
    // becomes a paragraph break once there is something on both sides.
    void ensureContentBlock()
    {
        ensureBlock();
        if (m_pendingBreak) {
            m_pendingBreak = false;
            // Text, page break, text gives Text, Break, Text. A break before the first content
            // finds this false and is dropped.
            if (m_blockHasContent) {
                Step step;
                step.kind = Step::Kind::Break;
                put(std::move(step));
            }
        }
        m_blockHasContent = true;
    }

    void pageBreak()
    {
        // Text gathered so far belongs before the break, and putting it also records that the
        // block has content.
        flushRun();
        if (m_fieldInstructions == 0)
            m_pendingBreak = true;
    }

    void beginRun()
    {
        m_inRun = true;
        m_runProps = RunProps();
        m_runFormatValid = false;
    }

    const QTextCharFormat &runFormat()
    {
        if (m_runFormatValid)
            return m_runFormat;
        m_runFormatValid = true;
        // Opening the block sets m_paraRun, m_paraStyle and m_paraRunKey, which both the search
        // and the resolving below depend on.
        ensureBlock();
        const QString &link = m_links.isEmpty() ? QString() : m_links.constLast();
        // A document uses few distinct run formats, over and over: making
        // one is the costly part of a run, and handing the writer the same
        // format object again spares it hashing the format anew.
        for (qsizetype i = 0; i < m_recentRuns.size(); ++i) {
            const RecentRun &recent = m_recentRuns.at(i);
            if (recent.props == m_runProps && recent.paraStyle == m_paraStyle && recent.paraRunKey == m_paraRunKey
                && recent.link == link) {
                m_runResolved = recent.resolved;
                m_runFormat = recent.format;
                m_runLink = recent.link;
                m_runHidden = m_runResolved.hidden.value_or(false);
                return m_runFormat;
            }
        }
        // The layers go from general to particular: the paragraph's run properties, the character
        // style, then what the run states itself.
        m_runResolved = m_paraRun;
        if (!m_runProps.style.isEmpty())
            m_runResolved.overlay(m_styles.characterRun(m_runProps.style));
        m_runResolved.overlay(m_runProps);
        m_runFormat = linkedFormat(m_runResolved, link);
        m_runLink = link;
        m_runHidden = m_runResolved.hidden.value_or(false);
        RecentRun recent{m_runProps, m_paraStyle, m_paraRunKey, link, m_runResolved, m_runFormat};
        if (m_recentRuns.size() < kRecentRuns)
            m_recentRuns.append(std::move(recent));
        else
            m_recentRuns[m_nextRecent++ % kRecentRuns] = std::move(recent);
        return m_runFormat;
    }

    static QTextCharFormat linkedFormat(const RunProps &props, const QString &link)
    {
        QTextCharFormat format = props.toFormat();
        if (!link.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(link);
        }
        return format;
    }

    void addRunText(QStringView text)
    {
        if (m_fieldInstructions == 0 && m_inRun)
            m_runText += text;
    }

    // Without xml:space="preserve" the spaces around a w:t's text are
    // layout of the XML, not text.
    void endText()
    {
        if (!m_inText)
            return;
        m_inText = false;
        if (m_preserveSpace)
            return;
        const auto isSpace = [](QChar c) {
            return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
        };
        // Only this w:t's part is trimmed, and spaces between words stay. With "A" and a tab
        // already in the run, m_textStart is 2; adding " b " cuts the end from 5 to 4 and removes
        // one character at 2, leaving "A", the tab and "b".
        qsizetype end = m_runText.size();
        while (end > m_textStart && isSpace(m_runText.at(end - 1)))
            --end;
        m_runText.truncate(end);
        qsizetype start = m_textStart;
        while (start < end && isSpace(m_runText.at(start)))
            ++start;
        m_runText.remove(m_textStart, start - m_textStart);
    }

    void flushRun()
    {
        if (m_runText.isEmpty())
            return;
        // Asked for before the hidden check because runFormat is what sets m_runHidden.
        const QTextCharFormat &format = runFormat();
        if (!m_runHidden) {
            makeInsertable(m_runText);
            // Not reached for hidden text, which therefore neither counts as content nor turns a
            // pending page break into a paragraph break.
            ensureContentBlock();
            Step step;
            step.text = std::move(m_runText);
            step.charFormat = format;
            put(std::move(step));
        }
        m_runText = QString();
    }

    void symbol()
    {
        const XmlPullReader::Attributes attributes = m_xml.attributes();
        const QStringView font = attribute(attributes, u"font");
        bool ok = false;
        // The code is written in hexadecimal. One that cannot be parsed makes the whole symbol
        // disappear without an error.
        const uint code = attribute(attributes, u"char").toUInt(&ok, 16);
        if (!ok || m_fieldInstructions > 0)
            return;
        QString text = symbolText(font, code);
        const bool mapped = !text.isEmpty();
        if (!mapped) {
            // Codes from f000 to f0ff are brought down to their low byte, so f0b7 becomes b7.
            // Control characters, surrogates and anything that does not fit one QChar are dropped.
            const uint c = (code >= 0xf000 && code <= 0xf0ff) ? code - 0xf000 : code;
            if (c < 0x20 || c > 0xffff || QChar::isSurrogate(c))
                return;
            text = QString(QChar(char16_t(c)));
            makeInsertable(text);
        }
        // The run's earlier text has to be put first, or the symbol would overtake it.
        flushRun();
        runFormat();
        if (m_runHidden)
            return;
        ensureContentBlock();
        Step step;
        step.text = text;
        // A fresh format is built from the resolved properties because the font may be changed
        // next, and m_runFormat may already be shared with steps handed over.
        step.charFormat = linkedFormat(m_runResolved, m_runLink);
        // A mapped symbol is ordinary text and keeps the run's font; an unmapped code means
        // something only in the font it names.
        if (!mapped && !font.isEmpty())
            step.charFormat.setFontFamilies({font.toString()});
        put(std::move(step));
    }

    // A ruby's base runs are text; its reading (w:rt), which comes first,
    // follows the base in parentheses, in the reading runs' own formats,
    // which word processors write smaller.
    void beginRuby()
    {
        flushRun();
        // Without this the Paragraph step could be captured along with the reading and come out
        // after the base text.
        ensureBlock();
        m_inRuby = true;
        // The ruby's own runs overwrite m_runProps, so the surrounding run's properties are put by
        // until endRuby restores them.
        m_rubyHolder = m_runProps;
        m_inRun = false; // the ruby's own runs come next
    }

    void endRuby()
    {
        m_inRuby = false;
        Step *first = nullptr, *last = nullptr;
        // Only text steps can carry the parentheses. A reading of one step gets both, one of
        // several gets the first and last bracket on different steps, and one without text gets
        // none.
        for (Step &step : m_rubyReading) {
            if (step.kind != Step::Kind::Text)
                continue;
            if (!first)
                first = &step;
            last = &step;
        }
        if (first) {
            first->text.prepend(QLatin1Char('('));
            last->text.append(QLatin1Char(')'));
        }
        for (Step &step : m_rubyReading)
            put(std::move(step));
        m_rubyReading.clear();
        // The surrounding run goes on after the ruby, so its state is put back and its format
        // looked up anew.
        m_inRun = true;
        m_runProps = m_rubyHolder;
        m_runFormatValid = false;
    }

    // Between a field's begin and separate marks is its instruction, which
    // is not text; its result, up to the end mark, is.
    void fieldCharacter(QStringView type)
    {
        // Text before the mark is put first, while the run and field state it was collected under
        // still hold.
        flushRun();
        if (type == u"begin") {
            // m_fieldInstructions counts the open fields whose result has not begun, and text is
            // kept only at 0. For a field nested in an instruction, begin, begin, separate, end,
            // separate gives 1, 2, 1, 1, 0, so the inner result is dropped with the outer
            // instruction.
            m_fields.append(false);
            ++m_fieldInstructions;
        } else if (type == u"separate") {
            // A second separate mark, or one without an open field, changes nothing; otherwise the
            // count could fall below zero.
            if (!m_fields.isEmpty() && !m_fields.constLast()) {
                m_fields.last() = true;
                --m_fieldInstructions;
            }
        } else if (type == u"end") {
            if (!m_fields.isEmpty()) {
                // A field may end without a separate mark. It is then still counted as an
                // instruction and has to be taken off here.
                if (!m_fields.takeLast())
                    --m_fieldInstructions;
            }
        }
    }

    QString hyperlinkTarget()
    {
        const XmlPullReader::Attributes attributes = m_xml.attributes();
        const QStringView id = attributeIn(attributes, Ns::R, u"id");
        // An external relationship wins over an anchor. An id that is unknown or not external
        // falls through to the anchor, and with neither the link text stays plain.
        if (!id.isEmpty()) {
            const auto r = m_relationships.constFind(id.toString());
            if (r != m_relationships.cend() && r->external)
                return r->target;
        }
        const QStringView anchor = attribute(attributes, u"anchor");
        return anchor.isEmpty() ? QString() : QLatin1Char('#') + anchor.toString();
    }

    // --- pictures -----------------------------------------------------------

    void insertPicture(const PictureReference &reference)
    {
        if (reference.relationshipId.isEmpty())
            return;
        // Done before the field check, so text waiting in the run is put even if the picture
        // itself is passed over.
        flushRun();
        if (m_fieldInstructions > 0)
            return;
        Step step;
        step.kind = Step::Kind::Picture;
        // A failure that fills m_error ends the parse; one that leaves it empty just omits the
        // picture.
        if (!m_pictures.picture(reference.relationshipId, &step.text, &step.image, &m_error))
            return;
        // Called for its side effect: it settles m_runHidden for this run.
        runFormat();
        if (m_runHidden)
            return;
        ensureContentBlock();
        // The size is passed on only when both sides are stated, as one alone would not give a
        // usable rectangle.
        if (reference.width > 0 && reference.height > 0) {
            step.width = qMin(reference.width, kMaxPictureSize);
            step.height = qMin(reference.height, kMaxPictureSize);
        }
        put(std::move(step));
    }

    // --- tables ---------------------------------------------------------------

    void readTableGrid()
    {
        QList<double> &grid = m_tables.last().grid;
        walkElement(m_xml, [&](int depth) {
            if (depth == 1 && m_xml.name() == u"gridCol" && grid.size() < kMaxTableColumns)
                grid.append(
                    qBound(0.0, number(attribute(m_xml.attributes(), u"w")).value_or(0), kMaxMarginPoints * 20.0));
            return false;
        });
        m_tables.last().gridColumns = int(grid.size());
    }

    void beginRow()
    {
        TableState &t = m_tables.last();
        ++t.row;
        t.column = 0;
        t.inRow = true;
    }

    // The cell's properties, which come next, may set these again.
    void beginCell()
    {
        TableState &t = m_tables.last();
        t.inCell = true;
        t.cellOpened = false;
        t.skipContent = false;
        t.span = 1;
        t.merge = CellMerge::None;
        t.cellShading.reset();
    }

    void readTableProps()
    {
        TableState &t = m_tables.last();
        walkElement(m_xml, [&](int depth) {
            if (depth != 1 || namespaceOf(m_xml) != Ns::W)
                return false;
            const XmlPullReader::Attributes attributes = m_xml.attributes();
            if (m_xml.name() == u"tblStyle") {
                const QString id = attribute(attributes, u"val").toString();
                t.style = m_styles.table(id);
                if (t.style) {
                    // Looking up a new id inserts it before size() is taken, so the first style
                    // gets 1 and the second 2. 0 thus stays free to mean a table without a style.
                    quint32 &serial = m_tableStyleSerials[id];
                    if (serial == 0)
                        serial = quint32(m_tableStyleSerials.size());
                    t.styleSerial = serial;
                }
            } else if (m_xml.name() == u"tblLook") {
                t.look = readTableLook(attributes);
            } else if (m_xml.name() == u"tblW") {
                t.width = tableWidth(attribute(attributes, u"w"), attribute(attributes, u"type"));
            }
            return false;
        });
    }

    // A percentage in fiftieths of a percent, or written with a %; a fixed
    // width in twips.
    static QTextLength tableWidth(QStringView w, QStringView type)
    {
        if (type == u"pct") {
            const bool written = w.endsWith(u'%');
            // "2500" and "50%" both give 50 percent; larger values are capped at 100. Zero,
            // negative or unreadable widths fall through to a width left open.
            const std::optional<double> value = number(written ? w.chopped(1) : w);
            if (value && *value > 0)
                return QTextLength(QTextLength::PercentageLength, qMin(written ? *value : *value / 50.0, 100.0));
        } else if (type == u"dxa" || type.isEmpty()) {
            if (const std::optional<double> twips = measure(w, 20.0); twips && *twips > 0)
                return QTextLength(QTextLength::FixedLength, twipsToPixels(qMin(*twips, kMaxMarginPoints * 20.0)));
        }
        return {};
    }

    // Grid columns in proportion within a percentage width, else as wide
    // as the grid says; a table of no stated width is as wide as its grid.
    static std::shared_ptr<const TableLayout> tableLayout(const TableState &t)
    {
        double total = 0;
        for (const double w : t.grid)
            total += w;
        // With neither a width nor a usable grid there is nothing to lay down, and the step
        // carries a null layout.
        if (t.width.type() == QTextLength::VariableLength && total <= 0)
            return {};
        auto layout = std::make_shared<TableLayout>();
        layout->width = t.width;
        if (total > 0) {
            for (const double w : t.grid) {
                // Grid widths of 1000 and 3000 in a percentage table become 25 and 75 percent. In
                // other tables each keeps its own width, converted to pixels.
                if (t.width.type() == QTextLength::PercentageLength)
                    layout->columns.append(QTextLength(QTextLength::PercentageLength, w * 100.0 / total));
                else
                    layout->columns.append(QTextLength(QTextLength::FixedLength, twipsToPixels(w)));
            }
        }
        return layout;
    }

    void readCellProps()
    {
        TableState &t = m_tables.last();
        walkElement(m_xml, [&](int depth) {
            if (depth != 1 || namespaceOf(m_xml) != Ns::W)
                return false;
            const XmlPullReader::Attributes attributes = m_xml.attributes();
            const QStringView val = attribute(attributes, u"val");
            if (m_xml.name() == u"gridSpan") {
                bool ok = false;
                const int span = val.toInt(&ok);
                if (ok)
                    t.span = qBound(1, span, kMaxTableColumns);
            } else if (m_xml.name() == u"vMerge") {
                // A w:vMerge without a value means that the cell continues the one above, so
                // anything but "restart" is taken that way.
                t.merge = val == u"restart" ? CellMerge::Restart : CellMerge::Continue;
            } else if (m_xml.name() == u"shd") {
                t.cellShading = shadingColor(attributes);
            }
            return false;
        });
    }

    // A cell's place in the grid is known once its properties are read. A
    // cell that continues a vertical merge keeps none of its content.
    void openCell()
    {
        TableState &t = m_tables.last();
        t.cellOpened = true;
        m_previousParagraph = false;
        Step step;
        step.kind = Step::Kind::Cell;
        // Cells past the column limit are all given the last column with a span of 1 and no merge,
        // and are marked so that the writer can tell them apart.
        step.overflow = t.column >= kMaxTableColumns;
        step.column = step.overflow ? kMaxTableColumns - 1 : t.column;
        step.span = step.overflow ? 1 : qMin(t.span, kMaxTableColumns - step.column);
        step.row = t.row;
        step.gridColumns = t.gridColumns;
        step.merge = step.overflow ? CellMerge::None : t.merge;
        step.newTable = !t.created;
        t.created = true;
        // The next cell starts after this one's span: a cell at column 1 spanning 2 is followed by
        // column 3.
        t.column = qMin(t.column + step.span, kMaxTableColumns);
        t.skipContent = step.merge == CellMerge::Continue;
        // The table style's regions the cell is in, then the cell's own
        // shading.
        t.cellRun = RunProps();
        std::optional<QColor> shading;
        if (t.style) {
            const auto regions = cellRegions(t.look, step.row, step.column, step.span, t.gridColumns);
            // Bit 0 stands for the whole table and each region adds its own bit, so cells in the
            // same regions of the same style share cached formats. Serial 2 with the whole table
            // alone gives 2 * 65536 + 1 = 131073. This holds only while int(region) is at most 14;
            // a higher one would run into the serial's bits.
            quint64 mask = 1;
            shading = (*t.style)[TableRegion::WholeTable].shading;
            t.cellRun = (*t.style)[TableRegion::WholeTable].run;
            for (const TableRegion region : regions) {
                // Regions are laid on in the order cellRegions lists them, so where two set the
                // same property the later one wins.
                mask |= quint64(1) << (int(region) + 1);
                overlayValue(shading, (*t.style)[region].shading);
                t.cellRun.overlay((*t.style)[region].run);
            }
            t.cellRunKey = quint64(t.styleSerial) << 16 | mask;
        }
        overlayValue(shading, t.cellShading);
        if (shading)
            step.background = *shading;
        // Lets the writer tell shading set on the cell itself from shading that came with the
        // table style.
        step.ownBackground = t.cellShading.has_value();
        put(std::move(step));
    }

    // These refer to the caller's objects, which must outlive the parser.
    const Relationships &m_relationships;
    PictureParts &m_pictures;
    Styles &m_styles;
    Numbering &m_numbering;
    const ThemeFonts &m_themeFonts;
    StepQueue &m_queue;
    std::vector<Step> m_batch;
    bool m_stopped = false;
    std::optional<PartReader> m_ownReader; // the outermost parser's
    XmlPullReader &m_xml;
    // Steps go here instead: a text box's, a ruby's reading.
    std::vector<Step> *m_capture = nullptr;
    int m_boxDepth = 0;
    std::vector<Step> m_boxSteps; // of the paragraph's text boxes, put after it
    bool m_inRuby = false;
    RunProps m_rubyHolder; // of the run the ruby is in
    std::vector<Step> m_rubyReading;
    std::vector<Step> *m_captureOutsideReading = nullptr;
    QString m_error;

    QList<Node> m_nodes;
    QList<bool> m_alternates; // per mc:AlternateContent: a branch was taken
    QList<QString> m_links;
    QList<bool> m_fields; // per open field: its result has begun
    // Not reset between paragraphs, since a field may begin in one and end in another.
    int m_fieldInstructions = 0;
    QList<TableState> m_tables;
    bool m_inBody = false;

    bool m_inParagraph = false;
    bool m_blockOpen = false;
    bool m_blockHasContent = false;
    bool m_pendingBreak = false;
    ParaProps m_paraProps;
    QString m_paraStyle;
    // The paragraph just before, for contextual spacing; none at the start
    // of a cell or after a table or a text box.
    bool m_previousParagraph = false;
    QString m_previousStyle;
    bool m_previousContextual = false;
    RunProps m_paraRun;
    quint64 m_paraRunKey = 0; // the table style's part in m_paraRun
    // Kept for the whole parse, so tables that use the same style share a serial and with it the
    // cached formats.
    QHash<QString, quint32> m_tableStyleSerials;

    bool m_inRun = false;
    RunProps m_runProps;
    QString m_runText;
    bool m_runFormatValid = false;
    // Kept beside the finished format because symbol builds its own format from it.
    RunProps m_runResolved;
    QTextCharFormat m_runFormat;
    QString m_runLink;
    bool m_runHidden = false;

    // The first four members are the key and must match together; the last two are the result. A
    // new input to a run's format has to join the key, or runs that differ in it would share a
    // format.
    struct RecentRun {
        RunProps props;
        QString paraStyle;
        quint64 paraRunKey;
        QString link;
        RunProps resolved;
        QTextCharFormat format;
    };
    static constexpr qsizetype kRecentRuns = 16;
    QList<RecentRun> m_recentRuns;
    qsizetype m_nextRecent = 0; // the one to replace when all are taken

    bool m_inText = false;
    bool m_preserveSpace = false;
    qsizetype m_textStart = 0; // where the current w:t's text begins in m_runText
};

} // namespace

// Returns an empty string on success and a message otherwise. The parser lives only for this call,
// so fields, list position and cached formats held in it do not carry over to another part.
QString parseBody(const XmlPullReader::Source &source, const QString &part, const BodyContext &context,
                  StepQueue &queue)
{
    BodyParser parser(context, queue);
    return parser.parse(source, part);
}

} // namespace docx
