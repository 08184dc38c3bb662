// The page and the look of the conversation PDF: A4 in points, the margins,
// the bubbles' measures, the colours and the text styles every part of the
// document draws with.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "render/text_painter.h"

namespace pv::render {

// A4 in points.
inline constexpr double kPageWidth = 595.276;
inline constexpr double kPageHeight = 841.89;
inline constexpr double kLeft = 50;
inline constexpr double kRight = kPageWidth - 50;
inline constexpr double kTop = 64;
inline constexpr double kBottom = kPageHeight - 62;
inline constexpr double kContentWidth = kRight - kLeft;

inline constexpr double kBubbleMaxWidth = kContentWidth * 0.74;
inline constexpr double kPadX = 9;
inline constexpr double kPadY = 6;
inline constexpr double kPieceGap = 3;
inline constexpr double kBubbleGap = 8;
inline constexpr double kRadius = 8;
inline constexpr double kPictureBox = 200;

struct Colour {
    double r, g, b;
};
inline constexpr Colour kInk{0.08, 0.08, 0.10};
inline constexpr Colour kMuted{0.32, 0.34, 0.38};
inline constexpr Colour kSentFill{0.84, 0.91, 0.99};
inline constexpr Colour kSentEdge{0.60, 0.74, 0.92};
inline constexpr Colour kReceivedFill{0.94, 0.94, 0.95};
inline constexpr Colour kReceivedEdge{0.76, 0.77, 0.80};
inline constexpr Colour kRule{0.78, 0.79, 0.82};
inline constexpr Colour kNoteFill{1.0, 0.96, 0.84};
inline constexpr Colour kNoteEdge{0.85, 0.65, 0.20};
inline constexpr Colour kPlaceholderFill{0.88, 0.88, 0.89};
// A message the source does not say who sent: neither side's colour.
inline constexpr Colour kUnconfirmedFill{1.0, 0.98, 0.90};
inline constexpr Colour kUnconfirmedEdge{0.85, 0.65, 0.20};

inline const TextStyle kBody{10.5, FontWeight::Regular, false};
inline const TextStyle kMeta{8, FontWeight::Regular, false};
inline const TextStyle kMetaItalic{8.5, FontWeight::Regular, true};
inline const TextStyle kNote{9, FontWeight::Regular, true};
inline const TextStyle kSmall{9, FontWeight::Regular, false};
inline const TextStyle kLabel{9.5, FontWeight::Bold, false};
inline const TextStyle kValue{10.5, FontWeight::Regular, false};
inline const TextStyle kHeading{16, FontWeight::Bold, false};
inline const TextStyle kTitle{22, FontWeight::Bold, false};
inline const TextStyle kSubtitle{12.5, FontWeight::Regular, false};

inline void set_colour(cairo_t* cr, Colour c) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
}

inline void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

}  // namespace pv::render
