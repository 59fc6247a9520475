// SPDX-License-Identifier: GPL-3.0-or-later
#include "utils/text_case.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

static_assert(sizeof(UChar) == sizeof(QChar), "ICU and Qt share UTF-16 code units");

QString unicodeLower(const QString &text)
{
    if (text.isEmpty())
        return text;
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    const auto length = int32_t(text.size());
    // Full lower-casing can lengthen a text (İ takes two units): one try with
    // room to spare, a second with the exact size ICU asked for.
    QString result(text.size() + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    // The root locale "": no Turkish or Lithuanian special rules.
    int32_t needed = u_strToLower(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()), source, length, "",
                                  &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(needed);
        status = U_ZERO_ERROR;
        needed = u_strToLower(reinterpret_cast<UChar *>(result.data()), int32_t(result.size()), source, length, "",
                              &status);
    }
    if (U_FAILURE(status))
        return text.toLower(); // never seen; simple mapping is the best left
    result.resize(needed);
    return result;
}
