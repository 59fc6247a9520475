// SPDX-License-Identifier: GPL-3.0-or-later
// Replays saved fuzz inputs through a fuzz target without libFuzzer, so that
// the corpus runs in the ordinary (sanitized) test build with any compiler:
//
//   replay_TARGET FILE_OR_FOLDER...
//
// Each file (folders: each file in them, sorted by name) is passed to
// LLVMFuzzerTestOneInput once. A broken promise aborts with the file's name
// printed just before; otherwise the exit code is 0.

#include "fuzz_support.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(path);
        if (info.isDir()) {
            for (const QFileInfo &entry : QDir(path).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
                files.append(entry.filePath());
        } else if (info.isFile()) {
            files.append(path);
        } else {
            std::fprintf(stderr, "replay: no such file or folder: %s\n", argv[i]);
            return 2;
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "replay: nothing to replay\n");
        return 2;
    }
    for (const QString &path : std::as_const(files)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "replay: cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray bytes = file.readAll();
        std::fprintf(stderr, "replay: %s (%lld bytes)\n", qPrintable(path), static_cast<long long>(bytes.size()));
        // A copy of exactly the input's size, as libFuzzer passes it, so that
        // reading past the end is caught.
        std::vector<uint8_t> input(bytes.begin(), bytes.end());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("replayed %lld inputs\n", static_cast<long long>(files.size()));
    return 0;
}
