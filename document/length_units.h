// Lengths of word-processing formats in the units of Qt's text layout.
//
// QTextDocument lays text out in pixels at 96 to the inch (a 12 pt font is
// 16 px), so indents and picture sizes are converted at that rate to keep
// them in proportion with the text.
#pragma once

// 1440 twips to the inch.
constexpr double twipsToPixels(double twips)
{
    return twips / 15.0;
}

// 914400 English Metric Units to the inch.
constexpr double emuToPixels(double emu)
{
    return emu / 9525.0;
}
