// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pre-pass over lesson markup, run on the UTF-8 source before the HTML
// parser sees it. It keeps hostile markup cheap for libgumbo, whose costs grow
// faster than the input in three ways: every element costs work in
// proportion to the depth of open elements and to the list of formatting
// elements left open, and every attribute of a tag is compared with every
// earlier one (one tag with 80,000 attributes takes 46 s). The pre-pass reads
// the source as the HTML tokenizer does (tags, attributes, comments, raw
// text) and follows open elements closely enough to bound what the parser's
// tree builder will hold. The result is still markup; the pre-pass removes
// tags and attributes, never text, except where the parser would have
// dropped it too (an unfinished tag at the end).

#include <QByteArray>

namespace content {

// Open elements (and formatting elements left open) the parser may hold
// before further start tags are dropped with their end tags. Their text stays.
// A speech or sound element past this depth is still kept, so that it stays
// live; what is nested inside it is flattened into its label.
constexpr int kMaxNesting = 256;
// Attributes per tag. A tag with more keeps only the ones the renderer reads,
// the first of each name.
constexpr int kMaxAttributes = 32;
// Start tags in all; later ones are dropped, their text stays. A long lesson
// page holds about 3,000.
constexpr int kMaxElements = 4000;
// Speech and sound elements in all; later ones are drawn as their labels.
constexpr int kMaxLiveElements = 1000;
// Source bytes; the rest is cut off (at a character boundary).
constexpr qsizetype kMaxSourceBytes = 4 << 20;
// Bytes of text between tags; the source is cut off where they run out.
// Laying out text is what costs most once the parser is bounded.
constexpr qsizetype kMaxTextBytes = 256 * 1024;

// `source` within the limits above; `source` itself when it already is.
QByteArray prepareForParsing(const QByteArray &source);

} // namespace content
