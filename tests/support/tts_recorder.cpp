// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for a speech synthesiser in tests and records what it was given.
//
// WORDMERE_RECORDER_DIR names a folder; every run writes <pid>.rec there with
// its arguments, the speech variables of its environment and all of its
// standard input, each as "<tag> <length>\n<bytes>\n" (tags: arg, env:NAME,
// stdin), so that any bytes survive. Called with "--voices" it prints a short
// voice list in espeak-ng's format instead and records nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

const char *const kVoices =
    "Pty Language       Age/Gender VoiceName          File                 Other Languages\n"
    " 5  cmn             --/M      Chinese_(Mandarin,_latin_as_English) sit/cmn              (zh-cmn 5)(zh 5)\n"
    " 5  de              --/M      German             gmw/de               \n"
    " 2  en-gb           --/M      English_(Great_Britain) gmw/en               (en 2)\n"
    " 2  en-us           --/M      English_(America)  gmw/en-US            (en 3)\n"
    " 5  pt-br           --/M      Portuguese_(Brazil) roa/pt-BR            (pt 6)\n"
    " 5  ru              --/M      Russian            zle/ru               \n"
    " 5  uk              --/M      Ukrainian          zle/uk               \n";

void put(std::string &out, const std::string &tag, const std::string &bytes)
{
    out += tag + ' ' + std::to_string(bytes.size()) + '\n' + bytes + '\n';
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--voices") == 0) {
        std::fputs(kVoices, stdout);
        return 0;
    }
    const char *dir = std::getenv("WORDMERE_RECORDER_DIR");
    if (!dir)
        return 2;

    std::string record;
    for (int i = 1; i < argc; ++i)
        put(record, "arg", argv[i]);
    for (const char *name : {"WORDMERE_TTS_TEXT", "WORDMERE_TTS_CULTURE"}) {
        if (const char *value = std::getenv(name))
            put(record, std::string("env:") + name, value);
    }
    std::string input;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        input.append(buffer, n);
    put(record, "stdin", input);

    const std::string path = std::string(dir) + "/" + std::to_string(getpid()) + ".rec";
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 3;
    const bool ok = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    return std::fclose(file) == 0 && ok ? 0 : 4;
}
