#include "driver/progress.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "driver/parts.h"
#include "driver/scene_state.h"

namespace {

// A mark is the character '±' six times. The bar was made for character sets where it is
// the byte 0xB1; a UTF-8 terminal shows that byte as a replacement character, so there it
// gets the same character in UTF-8. Files and pipes keep the exact bytes.
constexpr unsigned char kLegacyMark[6] = {0xB1, 0xB1, 0xB1, 0xB1, 0xB1, 0xB1};
constexpr unsigned char kUtf8Mark[12] = {0xC2, 0xB1, 0xC2, 0xB1, 0xC2, 0xB1,
                                         0xC2, 0xB1, 0xC2, 0xB1, 0xC2, 0xB1};

// Chosen by showProgressInit, before any render thread starts; read-only afterwards.
const unsigned char* mark = kLegacyMark;
std::size_t markSize = sizeof kLegacyMark;

// The character set of the user's locale, asked without switching the program's own
// locale, which stays "C" for reading and printing numbers.
bool userLocaleIsUtf8() {
    locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (user == static_cast<locale_t>(0)) {
        return false;
    }
    const char* codeset = nl_langinfo_l(CODESET, user);
    const bool utf8 = codeset != nullptr &&
                      (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(user);
    return utf8;
}

// The rows this run writes: the picture's, or its part's.
int rowsWritten() {
    const RowBand rows = partRows();
    return rows.endRow - rows.firstRow;
}

// Rows between two marks; pictures under ten rows get a mark for every row.
int markInterval() {
    const int interval = rowsWritten() / 10;
    return interval > 0 ? interval : 1;
}

} // namespace

void showProgressInit() {
    const bool utf8 = isatty(STDOUT_FILENO) == 1 && userLocaleIsUtf8();
    mark = utf8 ? kUtf8Mark : kLegacyMark;
    markSize = utf8 ? sizeof kUtf8Mark : sizeof kLegacyMark;
    // The shorter scale matches the ten marks of a height divisible by ten; other heights
    // may get an eleventh mark.
    if (rowsWritten() % 10 == 0) {
        std::printf("\n 0%%------------------------------------------------------100%%\n ");
    } else {
        std::printf("\n 0%%------------------------------------------------------------100%%\n ");
    }
}

void showProgress(int row) {
    // A part counts its own rows from 0.
    if ((row - partRows().firstRow) % markInterval() != 0) {
        return;
    }
    // One call per mark, so marks from several threads interleave whole.
    std::fwrite(mark, 1, markSize, stdout);
    std::fflush(stdout);
}

void resetProgressMarks() {
    mark = kLegacyMark;
    markSize = sizeof kLegacyMark;
}
