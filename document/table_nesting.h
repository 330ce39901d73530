// How deeply the readers nest tables. Laying out a table in a table costs
// QTextDocument about twice the inner table's own layout, so sixteen levels
// take seconds and thirty-two never finish; tables nested deeper than this
// are read as their cells' paragraphs.
#pragma once

inline constexpr int kMaxTableNesting = 8;
