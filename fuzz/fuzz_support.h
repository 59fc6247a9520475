// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Shared by the fuzz targets. Each target is a plain LLVMFuzzerTestOneInput:
// built with clang's libFuzzer it explores; built with any compiler and
// replay_main.cpp it replays a folder of saved inputs, so the corpus runs as
// part of the test suite under the sanitizers.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

inline std::string_view bytes(const uint8_t *data, size_t size)
{
    return {reinterpret_cast<const char *>(data), size};
}

inline QByteArray byteArray(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A broken promise of the code under test: report it and abort, which both
// libFuzzer and the replay count as a crash (with the input that caused it).
[[noreturn]] inline void fail(const char *what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline void check(bool condition, const char *what)
{
    if (!condition)
        fail(what);
}

// The code under test writes diagnostic lines for every odd input; millions of
// them would only slow the run down. Warnings and worse still show.
inline void quietDiagnostics()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        std::fprintf(stderr, "%s\n", qPrintable(message));
    });
}

} // namespace fuzz
