// The control words the RTF reader knows. Each is in the group whose handler
// in the reader takes it, and names what it does there in that group's own
// enumeration, so that no word can reach a handler that does not know it.
// Words not listed here are ignored, or skipped with their group when starred.
#pragma once

#include <QtGlobal>

#include <string_view>

namespace rtf {

enum class Group : quint8 {
    Character,        // character formatting
    Paragraph,        // paragraph ends and paragraph formatting
    Section,          // section ends
    Table,            // cell and row ends
    Destination,      // groups not read as text, and the font and colour tables' entries
    Field,            // the parts of a field other than its result
    Picture,          // pictures, their formats, sizes and data
    SpecialCharacter, // characters, breaks and Unicode written as words
    Document,         // the document's code page and default font
};

enum class CharacterWord : quint8 {
    Bold,
    Italic,
    Underline, // of any style
    NoUnderline,
    Strike,
    Hidden,
    AllCaps,
    SmallCaps,
    Superscript,
    Subscript,
    NoSuperSub,
    FontSize,
    Font, // in the font table, the number of the entry it starts
    Foreground,
    Background,
    Highlight,
    Plain,
};

enum class ParagraphWord : quint8 {
    End,
    Defaults,
    AlignLeft,
    AlignCenter,
    AlignRight,
    Justify,
    LeftIndent,
    RightIndent,
    FirstIndent,
    SpaceBefore,
    SpaceAfter,
};

enum class SectionWord : quint8 { End };

enum class TableWord : quint8 { CellEnd, RowEnd };

enum class DestinationWord : quint8 {
    Skip, // a destination whose content is never shown, starred or not
    FontTable,
    ColorTable,
    UnicodePair, // \upr: an ANSI half, then a \ud half
    UnicodeHalf, // \ud
    FontCharset,
    FontCodePage,
    Red,
    Green,
    Blue,
};

enum class FieldWord : quint8 { Instruction, Data };

enum class PictureWord : quint8 {
    Start,
    ShapePicture,    // a starred destination whose picture is read
    FallbackPicture, // the same picture again for readers without the shape one
    Png,
    Jpeg,
    WidthGoal,
    HeightGoal,
    ScaleX,
    ScaleY,
    Binary, // \bin: data bytes, in a picture or not
};

enum class SpecialCharacterWord : quint8 {
    Character, // the keyword's own character
    LineBreak,
    Tab,
    PageBreak, // a page or a column
    Unicode,
    UnicodeSkip,
};

enum class DocumentWord : quint8 { Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont };

struct Keyword {
    std::string_view name;
    Group group;
    quint8 word;        // an enumerator of the group's enumeration
    char16_t character; // for SpecialCharacterWord::Character

    template<typename Word>
    consteval Keyword(std::string_view keywordName, Word groupWord, char16_t wordCharacter = 0)
        : name(keywordName)
        , group(groupOf(groupWord))
        , word(quint8(groupWord))
        , character(wordCharacter)
    { }

    // Whether this is the entry of a word such as PictureWord::Binary.
    template<typename Word>
    constexpr bool is(Word groupWord) const
    {
        return group == groupOf(groupWord) && word == quint8(groupWord);
    }

    // The group each enumeration's words are in.
    static constexpr Group groupOf(CharacterWord) { return Group::Character; }
    static constexpr Group groupOf(ParagraphWord) { return Group::Paragraph; }
    static constexpr Group groupOf(SectionWord) { return Group::Section; }
    static constexpr Group groupOf(TableWord) { return Group::Table; }
    static constexpr Group groupOf(DestinationWord) { return Group::Destination; }
    static constexpr Group groupOf(FieldWord) { return Group::Field; }
    static constexpr Group groupOf(PictureWord) { return Group::Picture; }
    static constexpr Group groupOf(SpecialCharacterWord) { return Group::SpecialCharacter; }
    static constexpr Group groupOf(DocumentWord) { return Group::Document; }
};

// The table's entry for a control word, or null for a word it does not list.
const Keyword *findKeyword(std::string_view name);

} // namespace rtf
