// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The inline objects of a content document: the properties their character
// format carries and the geometry of a label's box. Shared by the builder,
// which writes them, and the document, which lays them out, draws them and
// hit-tests them; nothing outside the content renderer reads them.

#include <QTextFormat>

namespace content {

// Properties of our object characters.
constexpr int kLabelProp = QTextFormat::UserProperty + 1;    // QString: what the box shows
constexpr int kIndexProp = QTextFormat::UserProperty + 2;    // int: index in the element list
constexpr int kPlainProp = QTextFormat::UserProperty + 3;    // bool: bold label without box
constexpr int kKindProp = QTextFormat::UserProperty + 4;     // int: LiveKind
constexpr int kImageKeyProp = QTextFormat::UserProperty + 5; // QString: image cache key
constexpr int kImageWidthProp = QTextFormat::UserProperty + 6;
constexpr int kImageHeightProp = QTextFormat::UserProperty + 7;
constexpr int kImageRevisionProp = QTextFormat::UserProperty + 8; // bumped to force a relayout
constexpr int kCollapsedProp = QTextFormat::UserProperty + 9;     // block property: spacer, no text
constexpr int kLabelFontProp = QTextFormat::UserProperty + 10;    // QFont the label is drawn in

// Box around a label: border and padding inside, a pixel of space beside it.
constexpr qreal kBorder = 1;
constexpr qreal kPadding = 2;
constexpr qreal kMarginH = 1;
// The narrowest an element is laid out: one with an empty label (or a plain
// one, without a box) still has room to be tapped.
constexpr qreal kMinTapWidth = 8;

// Longest side an image is decoded or drawn at.
constexpr int kMaxImageSide = 2048;

} // namespace content
