#include "scene/patch_runs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/scene_state.h"
#include "geometry/object.h"
#include "scene/block_rules.h"
#include "scene/keywords.h"
#include "scene/plain_text.h"

int patchRunThreads = 1;
long patchRunMinBytes = 1L << 20;
long patchRunShareBytes = 1L << 20;
long patchRunBlocks = 0;

namespace {

// Two threads scan faster than the parser's thread makes records; more would only hold
// more scanned blocks in memory.
constexpr int kMostScanners = 2;

// The keywords of the blocks a run reads.
constexpr const char* kRunKeywords[] = {"patch", "smooth_triangle"};

// One plain block, as yy_patch would have read it.
struct PlainPatch {
    Vector data[6];  // V0, N0, V1, N1, V2, N2
    int last;        // the place in data of the vector read last
    int lines;       // newlines from the share's start to the block's '}'
    std::size_t end; // offset in the text of the character after the '}'
};

// Why a scan ended.
enum class Stop {
    kLimit, // at the start of the next share's text, whole blocks up to it
    kCut,   // the text ended inside a block or before a keyword
    kOther, // at something that is not a plain block: the token reader reads it
};

// Reads plain blocks from a text that ends with a 0 after its last character. Each check
// stands for what the token reads would do with the same characters, and a character they
// would read differently stops the scan instead.
class Scanner {
  public:
    Scanner(const unsigned char* text, std::size_t size) : text_(text), end_(text + size) {}

    // The blocks from `start` (a keyword there when keywordFirst) until `limit` or the
    // first thing that is not a plain block.
    Stop scan(std::size_t start, std::size_t limit, bool keywordFirst,
              std::vector<PlainPatch>& blocks, int& linesAtLimit) {
        p_ = text_ + start;
        lines_ = 0;
        const unsigned char* const stop = text_ + limit;
        bool keyword = keywordFirst;
        for (;;) {
            if (keyword) {
                skipBlanks();
                if (p_ == stop && stop != end_) {
                    linesAtLimit = lines_;
                    return Stop::kLimit;
                }
                if (p_ > stop) {
                    return Stop::kOther;
                }
                const Stop word = readBlockKeyword();
                if (word != Stop::kLimit) {
                    return word;
                }
            }
            keyword = true;
            PlainPatch block;
            const Stop body = readBody(block);
            if (body != Stop::kLimit) {
                return body;
            }
            block.lines = lines_;
            block.end = static_cast<std::size_t>(p_ - text_);
            blocks.push_back(block);
        }
    }

  private:
    const unsigned char* const text_;
    const unsigned char* const end_;
    const unsigned char* p_ = nullptr;
    int lines_ = 0;

    bool skipBlanks() { return skipPlainBlanks(p_, end_, lines_); }

    static Stop stopOf(PlainScan scan) {
        return scan == PlainScan::kRead  ? Stop::kLimit
               : scan == PlainScan::kCut ? Stop::kCut
                                         : Stop::kOther;
    }

    // Blanks, then the character `c` (kLimit), which is passed.
    Stop take(unsigned char c) {
        if (!skipBlanks()) {
            return Stop::kCut;
        }
        if (*p_ != c) {
            return Stop::kOther;
        }
        ++p_;
        return Stop::kLimit;
    }

    // A word token at p_ (kLimit), its end in `wordEnd`.
    Stop readWord(const unsigned char*& wordEnd) {
        if (p_ == end_) {
            return Stop::kCut;
        }
        if (!inClass(*p_, kLetter)) {
            return Stop::kOther;
        }
        const unsigned char* q = p_;
        while (inClass(*q, kWordChar)) {
            ++q;
        }
        // A word that reaches the end of the text may go on after it.
        if (q == end_) {
            return Stop::kCut;
        }
        wordEnd = q;
        return Stop::kLimit;
    }

    bool wordIs(const unsigned char* wordEnd, const char* word) const {
        const std::size_t length = std::strlen(word);
        return static_cast<std::size_t>(wordEnd - p_) == length &&
               std::memcmp(p_, word, length) == 0;
    }

    Stop readBlockKeyword() {
        const unsigned char* wordEnd = nullptr;
        const Stop word = readWord(wordEnd);
        if (word != Stop::kLimit) {
            return word;
        }
        if (std::none_of(std::begin(kRunKeywords), std::end(kRunKeywords),
                         [&](const char* keyword) { return wordIs(wordEnd, keyword); })) {
            return Stop::kOther;
        }
        p_ = wordEnd;
        return Stop::kLimit;
    }

    // "<x y z>" as the vector fast path takes it.
    Stop readVector(Vector& v) {
        PlainVector vector;
        const PlainScan scan = scanPlainVector(p_, end_, lines_, vector);
        if (scan == PlainScan::kRead) {
            v = {vector.value[0], vector.value[1], vector.value[2]};
        }
        return stopOf(scan);
    }

    // "{", three vertices and three normals in any order, "}"; a block the parser would
    // refuse (too many or too few, degenerate) is left to it.
    Stop readBody(PlainPatch& block) {
        if (const Stop open = take('{'); open != Stop::kLimit) {
            return open;
        }
        int vertices = 0;
        int normals = 0;
        for (int item = 0; item < 6; ++item) {
            if (!skipBlanks()) {
                return Stop::kCut;
            }
            const unsigned char* wordEnd = nullptr;
            const Stop word = readWord(wordEnd);
            if (word != Stop::kLimit) {
                return word;
            }
            const bool vertex = wordIs(wordEnd, "vertex");
            if (!vertex && !wordIs(wordEnd, "normal")) {
                return Stop::kOther;
            }
            if ((vertex ? vertices : normals) == 3) {
                return Stop::kOther;
            }
            p_ = wordEnd;
            Vector v;
            const Stop read = readVector(v);
            if (read != Stop::kLimit) {
                return read;
            }
            const int slot = vertex ? 2 * vertices++ : 2 * normals++ + 1;
            block.data[slot] = v;
            block.last = slot;
        }
        if (const Stop close = take('}'); close != Stop::kLimit) {
            return close;
        }
        const Vector* d = block.data;
        if (allComponentsZero(cross(d[2] - d[0], d[4] - d[0]))) {
            return Stop::kOther;
        }
        return Stop::kLimit;
    }
};

// One thread's part of a piece of text.
struct Share {
    std::size_t start = 0;
    std::size_t limit = 0;
    bool keywordFirst = true;
    std::vector<PlainPatch> blocks;
    Stop stop = Stop::kOther;
    int linesAtLimit = 0;
};

// The first place at or after `from` and before `before` where a line starts, after
// blanks, with a patch keyword: where a share can start. `before` when there is none.
std::size_t shareStart(const unsigned char* text, std::size_t from, std::size_t before) {
    for (std::size_t k = from; k < before; ++k) {
        if (text[k] != '\n') {
            continue;
        }
        std::size_t w = k + 1;
        while (w < before && inClass(text[w], kBlank) && text[w] != '\n') {
            ++w;
        }
        for (const char* word : kRunKeywords) {
            const std::size_t length = std::strlen(word);
            if (w + length < before && std::memcmp(text + w, word, length) == 0 &&
                !inClass(text[w + length], kWordChar)) {
                return w;
            }
        }
    }
    return before;
}

// Makes the records of `blocks`, in order, as yy_patch and the parser do after reading
// each one; `lines` is the line count at the start of their text.
void makeRecords(const std::vector<PlainPatch>& blocks, int lines) {
    for (const PlainPatch& block : blocks) {
        comptligne = lines + block.lines;
        Vector data[6];
        std::copy(std::begin(block.data), std::end(block.data), data);
        finishPrimitive(makePatch(data));
        ++iNumPatch;
    }
    if (!blocks.empty()) {
        // What the token reads leave behind after a patch block.
        const PlainPatch& last = blocks.back();
        vect_tmp = last.data[last.last];
        val_DBL = vect_tmp.z;
        type_motcle = kDecimalMode;
        chaine[0] = '\0';
        mot_cle = kCloseBrace;
    }
}

bool runsApply(SceneSource& source) {
    if (source.patchRuns < 0) {
        struct stat info;
        source.patchRuns = fstat(fileno(source.file), &info) == 0 && S_ISREG(info.st_mode) &&
                                   info.st_size >= patchRunMinBytes
                               ? 1
                               : 0;
    }
    return source.patchRuns == 1;
}

// The file's next `size` bytes into `text`, followed by a 0; fewer at its end or on an
// error, which the token reader meets again when it reads on from there.
std::size_t readPiece(int fd, unsigned char* text, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd, text + got, size - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    text[got] = 0;
    return got;
}

// Scans the shares, the first on this thread and the others on threads of their own.
void scanShares(const unsigned char* text, std::size_t size, std::vector<Share>& shares) {
    std::vector<std::thread> helpers;
    auto scanOne = [text, size](Share& share) {
        Scanner scanner(text, size);
        share.stop = scanner.scan(share.start, share.limit, share.keywordFirst, share.blocks,
                                  share.linesAtLimit);
    };
    std::vector<Share*> here = {&shares[0]};
    for (std::size_t k = 1; k < shares.size(); ++k) {
        try {
            helpers.emplace_back(scanOne, std::ref(shares[k]));
        } catch (const std::system_error&) {
            here.push_back(&shares[k]);
        }
    }
    for (Share* share : here) {
        scanOne(*share);
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

// The blocks of one piece of the file, their lines counted from the piece's start.
struct Piece {
    struct Part {
        std::vector<PlainPatch> blocks;
        int lines; // from the piece's start to the part's
    };
    std::vector<Part> parts;
    int lines = 0; // the line count at the piece's start
};

// Reads the file piece by piece and scans each, on a thread of its own (with helpers when
// there are more threads), while the parser's thread makes the records of the pieces
// already scanned. A piece goes on where the blocks of the last one ended.
class Reading {
  public:
    Reading(int fd, off_t offset, int lines, int scanners, std::size_t pieceBytes)
        : fd_(fd), offset_(offset), lines_(lines), scanners_(scanners), pieceBytes_(pieceBytes),
          text_(new unsigned char[pieceBytes + 1]) {}

    // The reading thread. Out of memory, it ends where it is: the token reader reads on
    // from the last block scanned.
    void produce() {
        try {
            producePieces();
        } catch (const std::bad_alloc&) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                finished_ = true;
            }
            changed_.notify_all();
        }
    }

    void producePieces() {
        bool keywordFirst = false;
        for (;;) {
            const std::size_t size =
                held_ + readPiece(fd_, text_.get() + held_, pieceBytes_ - held_);
            Piece piece;
            piece.lines = lines_;
            std::size_t used = 0;
            int lines = 0;
            const Stop stop = scanPiece(size, keywordFirst, piece, used, lines);
            const bool more = stop == Stop::kCut && size == pieceBytes_ && used >= size / 2;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // One piece ahead at most: scanned blocks take memory too.
                changed_.wait(lock, [this] { return queue_.empty() || abandoned_; });
                if (abandoned_) {
                    return;
                }
                // Queued first: if that fails, nothing says the piece was read.
                queue_.push_back(std::move(piece));
                offset_ += static_cast<off_t>(used);
                lines_ += lines;
                shortRun_ = used < size / 2;
                finished_ = !more;
            }
            changed_.notify_all();
            if (!more) {
                return;
            }
            held_ = size - used;
            std::memmove(text_.get(), text_.get() + used, held_);
            keywordFirst = true;
        }
    }

    // The next scanned piece, or false after the last.
    bool next(Piece& piece) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || finished_; });
        if (queue_.empty()) {
            return false;
        }
        piece = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        changed_.notify_all();
        return true;
    }

    // The reading thread stops at its next piece (the parse ended with an error).
    void abandon() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            abandoned_ = true;
        }
        changed_.notify_all();
    }

    // After the reading thread ended: where the last block made ends, and whether the
    // last piece was mostly left to the token reader.
    off_t offset() const { return offset_; }
    int lines() const { return lines_; }
    bool shortRun() const { return shortRun_; }

  private:
    const int fd_;
    off_t offset_;
    int lines_;
    const int scanners_;
    const std::size_t pieceBytes_;
    std::unique_ptr<unsigned char[]> text_;
    std::size_t held_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    bool finished_ = false;
    bool abandoned_ = false;
    bool shortRun_ = false;

    // The piece's shares in order while each ends where the next begins; their blocks
    // into `piece`, where they end into `used` and the lines up to there into `lines`.
    Stop scanPiece(std::size_t size, bool keywordFirst, Piece& piece, std::size_t& used,
                   int& lines) {
        const unsigned char* const text = text_.get();
        if (size == 0) {
            return Stop::kCut;
        }
        std::vector<Share> shares;
        std::size_t start = 0;
        for (int k = 1; k <= scanners_ && start < size; ++k) {
            Share share;
            share.start = start;
            share.limit = k == scanners_
                              ? size
                              : shareStart(text,
                                           std::max(size * static_cast<std::size_t>(k) /
                                                        static_cast<std::size_t>(scanners_),
                                                    start + 1),
                                           size);
            share.keywordFirst = shares.empty() ? keywordFirst : true;
            share.blocks.reserve((share.limit - start) / 200 + 1);
            start = share.limit;
            shares.push_back(std::move(share));
        }
        scanShares(text, size, shares);

        Stop stop = Stop::kOther;
        for (Share& share : shares) {
            const int base = lines;
            if (!share.blocks.empty()) {
                used = share.blocks.back().end;
                lines = base + share.blocks.back().lines;
                piece.parts.push_back({std::move(share.blocks), base});
            }
            stop = share.stop;
            if (stop != Stop::kLimit) {
                break;
            }
            used = share.limit;
            lines = base + share.linesAtLimit;
        }
        return stop;
    }
};

} // namespace

bool readPatchRun(SceneSource& source) {
    if ((mot_cle != kwPatch && mot_cle != kwSmoothTriangle) || patchRunThreads < 2 ||
        !runsApply(source)) {
        return false;
    }
    const int fd = fileno(source.file);
    // The file offset of the reader's next character.
    const off_t after = lseek(fd, 0, SEEK_CUR);
    if (after < 0) {
        source.patchRuns = 0;
        return false;
    }
    const int scanners = std::min(patchRunThreads - 1, kMostScanners);
    const std::size_t pieceBytes = static_cast<std::size_t>(std::max(patchRunShareBytes, 64L)) *
                                   static_cast<std::size_t>(scanners);
    // The pieces are read from the file, from the character after the block keyword on.
    const off_t offset = after - (source.end - source.next);
    if (lseek(fd, offset, SEEK_SET) < 0) {
        source.patchRuns = 0;
        return false;
    }
    Reading reading(fd, offset, comptligne, scanners, pieceBytes);

    std::thread reader;
    try {
        reader = std::thread([&reading] { reading.produce(); });
    } catch (const std::system_error&) {
        // Back to where the token reader stands, its buffer as it was.
        lseek(fd, after, SEEK_SET);
        source.patchRuns = 0;
        return false;
    }
    // However the records end, the reading thread is stopped and joined before its
    // pieces go.
    struct Join {
        Reading& reading;
        std::thread& thread;
        ~Join() {
            if (thread.joinable()) {
                reading.abandon();
                thread.join();
            }
        }
    } join{reading, reader};

    long made = 0;
    Piece piece;
    while (reading.next(piece)) {
        for (const Piece::Part& part : piece.parts) {
            makeRecords(part.blocks, piece.lines + part.lines);
            made += static_cast<long>(part.blocks.size());
            patchRunBlocks += static_cast<long>(part.blocks.size());
        }
    }
    reader.join();
    if (reading.shortRun()) {
        // A piece mostly left to the token reader is read twice: a file whose runs are
        // that short is left to it from here on.
        source.patchRuns = 0;
    }
    comptligne = reading.lines();
    // The token reader reads on from the end of the last block made.
    if (lseek(fd, reading.offset(), SEEK_SET) < 0) {
        source.patchRuns = 0;
    }
    source.data[0] = 0;
    source.next = source.end = source.data.get();
    return made > 0;
}
