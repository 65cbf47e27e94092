#include "scene/reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "scene/keywords.h"
#include "scene/plain_text.h"
#include "scene/scene_error.h"

int mot_cle = 0;
char chaine[256] = {};
char strTemp[256] = {};
unsigned char type_motcle = 0;
double val_DBL = 0;
int val_INT = 0;
Vector vect_tmp = {};
Color rvb_tmp = {};
int comptligne = 1;

NamedColor* myColorList = nullptr;

namespace {

bool isBlank(int ch) {
    return inClass(ch, kBlank);
}
bool isLetter(int ch) {
    return inClass(ch, kLetter);
}
bool isNumberStart(int ch) {
    return inClass(ch, kNumberStart);
}

// Characters of the token in chaine, so that no conversion needs to measure it.
int chaineLength = 0;

int findKeyword(int length);

// The scene file being read, when parseScene registered it (SceneSource): its characters
// come from the reader's own buffer, a pointer held in a register while a token is read,
// and a character read too far goes back by a decrement instead of ungetc. Other streams
// (the reader's tests) are read through stdio.
SceneSource* currentSource = nullptr;

// The registered source of `file`, or none.
SceneSource* sourceOf(FILE* file) {
    return currentSource != nullptr && currentSource->file == file ? currentSource : nullptr;
}

// Reads the next piece of the source's file: one read(2), as stdio would make, so that a
// scene coming down a pipe is read as it arrives. EOF at the end or on an error.
int refill(SceneSource& source) {
    ssize_t got;
    do {
        got = read(fileno(source.file), source.data.get(), kSceneBufferSize);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        source.data[0] = 0;
        source.next = source.end = source.data.get();
        return EOF;
    }
    source.data[static_cast<std::size_t>(got)] = 0;
    source.next = source.data.get() + 1;
    source.end = source.data.get() + got;
    return source.data[0];
}

// The characters of a registered file: a local copy of the position, written back with
// put().
struct BufferInput {
    SceneSource& source;
    const unsigned char* next;
    const unsigned char* end;
    explicit BufferInput(SceneSource& from) : source(from), next(from.next), end(from.end) {}
    int get() {
        if (next != end) [[likely]] {
            return *next++;
        }
        const int ch = refill(source);
        next = source.next;
        end = source.end;
        return ch;
    }
    // Only the character just read goes back, which is still in the buffer.
    void unget(int) { --next; }
    void put() const { source.next = next; }
};

// Scene files are read on the main thread only, so the stream needs no lock per character.
struct StdioInput {
    FILE* file;
    int get() const { return getc_unlocked(file); }
    void unget(int ch) const { ungetc(ch, file); }
    void put() const {}
};

// Stores `first` and every following character of the class into chaine, showing each to
// `see` (with whether it is the first); the character that ends the token goes back to the
// input.
struct SeeNothing {
    void operator()(int, bool) const {}
};

template <class Input, class See = SeeNothing>
[[gnu::always_inline]] inline void readTokenText(Input& input, int first, unsigned char classes,
                                                 See see = {}) {
    int length = 0;
    int ch = first;
    do {
        if (length == kMaxTokenLength) {
            input.put();
            yyerror(" token too long");
        }
        see(ch, length == 0);
        chaine[length++] = static_cast<char>(ch);
        ch = input.get();
    } while (inClass(ch, classes));
    chaine[length] = '\0';
    chaineLength = length;
    if (ch != EOF) {
        input.unget(ch);
    }
}

// readTokenText of a number token, which also tells whether the token is a plain decimal
// and, if so, its value.
template <class Input>
[[gnu::always_inline]] inline bool readNumberText(Input& input, int first, double& value) {
    PlainDigits plain;
    readTokenText(input, first, kNumberChar,
                  [&plain](int ch, bool isFirst) { plain.add(ch, isFirst); });
    return plain.value(value);
}

// atof: the longest valid prefix; a value that does not fit a double is refused.
void convertDecimal() {
    // from_chars rounds as strtod does in the "C" locale, several times faster. It takes
    // no '+' and reports values out of range instead of rounding them: those go to strtod.
    double value = 0;
    const std::from_chars_result read = std::from_chars(chaine, chaine + chaineLength, value);
    if (read.ec != std::errc()) {
        value = std::strtod(chaine, nullptr);
    }
    if (!std::isfinite(value)) {
        yyerror(" number out of range");
    }
    val_DBL = value;
}

// atoi: the longest valid prefix; a value that does not fit an int is refused instead
// of being undefined.
void convertInteger() {
    errno = 0;
    long value = std::strtol(chaine, nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        yyerror(" number out of range");
    }
    val_INT = static_cast<int>(value);
}

int setToken(int code) {
    mot_cle = code;
    return code;
}

template <class Input> [[gnu::always_inline]] inline void skipBlockComment(Input& input) {
    for (;;) {
        int ch = input.get();
        if (ch == EOF) {
            input.put();
            yyerror(" unterminated comment");
        }
        if (ch == ']') {
            return;
        }
        if (ch == '\n') {
            comptligne++;
        }
    }
}

// False when the file ends inside the comment: the comment then ends the file.
template <class Input> [[gnu::always_inline]] inline bool skipLineComment(Input& input) {
    for (;;) {
        int ch = input.get();
        if (ch == EOF) {
            return false;
        }
        if (ch == '\n') {
            comptligne++;
            return true;
        }
    }
}

void expectNumber(FILE* file, const char* message) {
    if (Lire_MotCle(file) != kNumber) {
        yyerror(message);
    }
}

template <class Input> [[gnu::always_inline]] inline int readToken(Input& input) {
    chaine[0] = '\0';
    for (;;) {
        int ch = input.get();
        // Words and numbers first, as no sign below starts one: most tokens are numbers,
        // and the signs' jump table would mispredict between them.
        if (isNumberStart(ch)) {
            double value;
            const bool plain = readNumberText(input, ch, value);
            input.put();
            if (type_motcle != kDecimalMode) {
                convertInteger();
            } else if (plain) {
                val_DBL = value;
            } else {
                convertDecimal();
            }
            return setToken(kNumber);
        }
        if (isLetter(ch)) {
            readTokenText(input, ch, kWordChar);
            return setToken(findKeyword(chaineLength));
        }
        if (isBlank(ch)) {
            if (ch == '\n') {
                comptligne++;
            }
            continue;
        }
        switch (ch) {
        case EOF:
            return setToken(kEndOfFile);
        case '{':
            return setToken(kOpenBrace);
        case '}':
            return setToken(kCloseBrace);
        case '"':
            return setToken(kQuote);
        case '<':
            return setToken(kOpenAngle);
        case '>':
            return setToken(kCloseAngle);
        case '#':
            return setToken(kHash);
        case '[':
            skipBlockComment(input);
            continue;
        case ';':
            if (!skipLineComment(input)) {
                return setToken(kEndOfFile);
            }
            continue;
        default:
            break;
        }
        input.put();
        printf("\n Syntaxic analyser stopped on character: '%c'", ch);
        printf("\n Please review the script");
        yyerror("");
    }
}

} // namespace

int Lire_MotCle(FILE* file) {
    if (SceneSource* source = sourceOf(file)) {
        BufferInput input(*source);
        const int code = readToken(input);
        input.put();
        return code;
    }
    StdioInput input{file};
    return readToken(input);
}

SceneSource::SceneSource(FILE* scene)
    : file(scene), data(new unsigned char[kSceneBufferSize + 1]), outer(currentSource) {
    data[0] = 0;
    next = end = data.get();
    currentSource = this;
}

SceneSource::~SceneSource() {
    currentSource = outer;
}

namespace {

// The looked-up rows grouped by their first byte, each group in table order, so that a
// word is compared only with the keywords that start like it.
struct KeywordIndex {
    int start[257]; // rows starting with byte c: row[start[c]] to row[start[c + 1] - 1]
    int row[kMatchedKeywordRows];
    int length[kMatchedKeywordRows]; // of the keyword of each row
    // Keywords of up to 16 bytes as two words, zero beyond their end, compared with a word
    // in two loads instead of a call.
    std::uint64_t text[kMatchedKeywordRows][2];
};

constexpr int kShortKeyword = 16;
static_assert(sizeof chaine >= kShortKeyword);

// The first `length` bytes of chaine (at most kShortKeyword) as two words, zero beyond.
void shortWord(int length, std::uint64_t word[2]) {
    std::memcpy(word, chaine, kShortKeyword);
    const auto keep = [](int bytes) {
        return bytes >= 8   ? ~std::uint64_t{0}
               : bytes <= 0 ? 0
                            : (std::uint64_t{1} << (8 * bytes)) - 1;
    };
    // Byte order does not matter: the keywords are laid out by the same loads.
    word[0] &= keep(length);
    word[1] &= keep(length - 8);
}

const KeywordIndex& keywordIndex() {
    static const KeywordIndex index = [] {
        KeywordIndex built = {};
        int count[256] = {};
        for (int row = 0; row < kMatchedKeywordRows; row++) {
            ++count[static_cast<unsigned char>(liste_motcle[row].keyword[0])];
        }
        for (int c = 0; c < 256; c++) {
            built.start[c + 1] = built.start[c] + count[c];
        }
        int next[256];
        for (int c = 0; c < 256; c++) {
            next[c] = built.start[c];
        }
        for (int row = 0; row < kMatchedKeywordRows; row++) {
            built.row[next[static_cast<unsigned char>(liste_motcle[row].keyword[0])]++] = row;
            const std::size_t length = std::strlen(liste_motcle[row].keyword);
            built.length[row] = static_cast<int>(length);
            unsigned char padded[kShortKeyword] = {};
            std::memcpy(padded, liste_motcle[row].keyword,
                        std::min(length, static_cast<std::size_t>(kShortKeyword)));
            std::memcpy(built.text[row], padded, kShortKeyword);
        }
        return built;
    }();
    return index;
}

} // namespace

namespace {

// Trouve_MotCle for a word of `length` characters in chaine.
int findKeyword(int length) {
    const KeywordIndex& index = keywordIndex();
    const unsigned char first = static_cast<unsigned char>(chaine[0]);
    const bool isShort = length <= kShortKeyword;
    std::uint64_t word[2] = {};
    if (isShort) {
        shortWord(length, word);
    }
    for (int k = index.start[first]; k < index.start[first + 1]; k++) {
        const int row = index.row[k];
        if (index.length[row] == length &&
            (isShort ? index.text[row][0] == word[0] && index.text[row][1] == word[1]
                     : std::memcmp(chaine, liste_motcle[row].keyword,
                                   static_cast<std::size_t>(length)) == 0)) {
            return liste_motcle[row].code;
        }
    }
    return 0;
}

} // namespace

int Trouve_MotCle() {
    return findKeyword(static_cast<int>(std::strlen(chaine)));
}

void Lire_Chaine(FILE* file) {
    type_motcle = kDecimalMode;
    if (Lire_MotCle(file) != kQuote) {
        yyerror(" string expected");
    }
    // The content is exactly one token of any kind; chaine and strTemp have the same size.
    Lire_MotCle(file);
    std::strcpy(strTemp, chaine);
    if (Lire_MotCle(file) != kQuote) {
        yyerror(" '\"' string delimiter expected");
    }
}

void Lire_Decimal(FILE* file) {
    type_motcle = kDecimalMode;
    expectNumber(file, " Decimal value expected");
}

void Lire_Entier(FILE* file) {
    type_motcle = kIntegerMode;
    expectNumber(file, " Integer value expected");
}

namespace {

// The `length` bytes (at most 24) of a token from `from` to `to`, in fixed-size moves
// that the compiler makes inline; nothing after them is written.
void copyShortToken(char* to, const unsigned char* from, std::size_t length) {
    if (length >= 8) {
        std::memcpy(to, from, 8);
        if (length > 16) {
            std::memcpy(to + 8, from + 8, 8);
        }
        std::memcpy(to + length - 8, from + length - 8, 8);
    } else if (length >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + length - 4, from + length - 4, 4);
    } else {
        for (std::size_t k = 0; k < length; ++k) {
            to[k] = static_cast<char>(from[k]);
        }
    }
}

// Lire_Vecteur of the common "<x y z>", blanks around, three plain decimals, all of it in
// the source's buffer: the same tokens, values, chaine bytes and line count as the token
// reads make, in one pass. Anything else (a comment, another token, a number that is not
// plain, the buffer's end) changes nothing and returns false: the token reads take over.
bool readVectorInBuffer(SceneSource& source) {
    const unsigned char* p = source.next;
    int lines = 0;
    PlainVector vector;
    if (scanPlainVector(p, source.end, lines, vector) != PlainScan::kRead) {
        return false;
    }
    source.next = p;
    comptligne += lines;
    // Each token read over the last, as the token reads leave chaine; then the '>'. A plain
    // number has at most 17 characters: never a token too long.
    for (int axis = 0; axis < 3; ++axis) {
        const auto length = static_cast<std::size_t>(vector.tokenEnd[axis] - vector.token[axis]);
        copyShortToken(chaine, vector.token[axis], length);
        chaine[length] = '\0';
        chaineLength = static_cast<int>(length);
    }
    chaine[0] = '\0';
    val_DBL = vector.value[2];
    vect_tmp = {vector.value[0], vector.value[1], vector.value[2]};
    setToken(kCloseAngle);
    return true;
}

} // namespace

void Lire_Vecteur(FILE* file) {
    type_motcle = kDecimalMode;
    if (SceneSource* source = sourceOf(file); source != nullptr && readVectorInBuffer(*source)) {
        return;
    }
    if (Lire_MotCle(file) != kOpenAngle) {
        yyerror(" Opening backet '<' expected before x component");
    }
    expectNumber(file, " x component expected");
    vect_tmp.x = val_DBL;
    expectNumber(file, " y component expected");
    vect_tmp.y = val_DBL;
    expectNumber(file, " z componente expected");
    vect_tmp.z = val_DBL;
    if (Lire_MotCle(file) != kCloseAngle) {
        yyerror(" Closing bracket '>' expected after z component");
    }
}

void Lire_RVB(FILE* file) {
    type_motcle = kDecimalMode;
    if (Lire_MotCle(file) == kHash) {
        // The name is the text of the next token, whatever its kind.
        Lire_MotCle(file);
        for (const NamedColor* element = myColorList; element != nullptr; element = element->next) {
            if (std::strcmp(element->name, chaine) == 0) {
                rvb_tmp = element->color;
                return;
            }
        }
        yyerror(" Color declaration not found");
    }
    if (mot_cle != kNumber) {
        yyerror(" Red component expected");
    }
    rvb_tmp.red = val_DBL;
    expectNumber(file, " Green component expected");
    rvb_tmp.green = val_DBL;
    expectNumber(file, " Blue component expeced");
    rvb_tmp.blue = val_DBL;
}

void yyerror(const char* message) {
    throw SceneError(comptligne, message);
}

void printSceneError(const SceneError& error) {
    printf("\n Parser Error - line: %d", error.line);
    if (!error.message.empty()) {
        printf(" - %s\n", error.message.c_str());
    } else {
        printf("\n");
    }
}

void printSceneFileError(const SceneFileError& error) {
    printf("\n Scene file: %s could no be opened\n", error.path.c_str());
}

void addColorToList(NamedColor** head, NamedColor* element) {
    element->next = *head;
    *head = element;
}

int freeColorList(NamedColor** head) {
    int freed = 0;
    while (*head != nullptr) {
        NamedColor* first = *head;
        *head = first->next;
        delete first;
        freed++;
    }
    return freed;
}

void resetReaderState() {
    mot_cle = 0;
    chaine[0] = '\0';
    strTemp[0] = '\0';
    type_motcle = 0;
    val_DBL = 0;
    val_INT = 0;
    vect_tmp = {};
    rvb_tmp = {};
    comptligne = 1;
    freeColorList(&myColorList);
}
