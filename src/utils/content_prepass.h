#pragma once

// The pre-pass over lesson markup, run on the UTF-8 source before the HTML
// parser sees it. It keeps hostile markup cheap for libgumbo: the parser's
// tree builder does work proportional to the depth for every element, so ten
// thousand nested elements would take seconds. The result is still markup;
// what the pre-pass removes is tags, never text.

#include <QByteArray>

namespace content {

// Open elements the parser may see before further start tags are dropped.
constexpr int kMaxNesting = 256;

// `source` with start tags past kMaxNesting open elements dropped together
// with their end tags (their text stays); `source` itself when nothing is
// over the limit.
QByteArray limitNesting(const QByteArray &source);

} // namespace content
