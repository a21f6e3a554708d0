// Table output pads by characters, not bytes (the texts are UTF-8); CSV
// follows RFC 4180, quoting fields that hold separators, quotes or line ends;
// TSV writes tabs and line ends inside a field as blanks. JSON is written a
// record at a time in the layout of a two-blank indented dump.
#include "output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "file_places.h"
#include "host_error.h"
#include "stop_signal.h"

namespace report {
namespace {

namespace fs = std::filesystem;

// The buffer size at which Written writes out what has gathered. RowPrinter appends straight into
// the stream's buffer and calls Written after the head, each row and the end, so the buffer can
// pass this size by the length of one row.
constexpr std::size_t kFlushAt = 64 * 1024;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives one per code
// point: "é" is C3 A9, where C3 counts and A9 does not, so its width is 1.
std::size_t Width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void Pad(std::string& line, const std::string& text, std::size_t width, bool right) {
    // The min keeps the unsigned subtraction from wrapping when the text is wider than the column;
    // a width of 0 therefore means no padding at all.
    const std::size_t padding = width - std::min(width, Width(text));
    if (right) line.append(padding, ' ');
    line += text;
    if (!right) line.append(padding, ' ');
}

// The bytes that make CSV quote a field, and those that TSV writes as blanks.
constexpr std::array<bool, 256> ByteSet(std::string_view bytes) {
    std::array<bool, 256> set{};
    // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
    // index.
    for (const char c : bytes) set[static_cast<unsigned char>(c)] = true;
    return set;
}
constexpr std::array<bool, 256> kCsvQuoted = ByteSet(",\"\r\n");
constexpr std::array<bool, 256> kTsvBlanked = ByteSet("\t\r\n");

// Returns the end of the text when it holds no byte of the set; the iterator points into the
// caller's text and lasts no longer than that does.
std::string::const_iterator FirstOf(const std::array<bool, 256>& set, const std::string& text) {
    return std::find_if(text.begin(), text.end(),
                        [&set](char c) { return set[static_cast<unsigned char>(c)]; });
}

void CsvField(std::string& line, const std::string& text) {
    if (FirstOf(kCsvQuoted, text) == text.end()) {
        line += text;
        return;
    }
    line += '"';
    for (const char c : text) {
        // A quote inside the field is doubled, so a"b comes out as "a""b".
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

void TsvField(std::string& line, const std::string& text) {
    const auto first = FirstOf(kTsvBlanked, text);
    // The part before the first tab or line end is copied in one piece; a field without one is
    // done here. From there on each such byte becomes one blank, so CR LF gives two.
    line.append(text.begin(), first);
    for (auto c = first; c != text.end(); ++c)
        line += kTsvBlanked[static_cast<unsigned char>(*c)] ? ' ' : *c;
}

void JsonString(std::string& line, const std::string& text) {
    // The dump brings its own quotes and escapes. With the replace handler, bytes that are not
    // valid UTF-8 become U+FFFD, where the default handler would throw in the middle of the
    // output.
    line += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The numbers the reader makes (integers, %.15g) are JSON numbers as they
// stand, except infinities and NaN, which go as text.
bool IsJsonNumber(const std::string& text) {
    // This turns away "inf" and "nan" by their first letter; "-inf" gets past it and fails on its
    // letters below. The last character must be a digit too, so a lone "-" is no number.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) {
        return false;
    }
    return text.find_first_not_of("0123456789-+.eE") == std::string::npos &&
           std::isdigit(static_cast<unsigned char>(text.back()));
}

// Temporary files of this output that a killed writer left: the same
// name and extension, of a process that has ended.
void RemoveStalePartials(const std::string& target) {
    const fs::path folder = fs::path(target).parent_path();
    std::error_code error;
    // A bare file name has an empty parent path, so the current folder is searched instead. A
    // folder that cannot be read ends the loop without an error, as this clearing up is not needed
    // for the output itself.
    for (fs::directory_iterator entry(folder.empty() ? fs::path(".") : folder, error), end;
         !error && entry != end; entry.increment(error)) {
        const std::string file = entry->path().string();
        const pid_t owner = PartialOwner(file, target);
        // The partial name is built again from the owner and compared by file name alone, since
        // entries of "." are spelled "./name" while the target may have no folder part.
        if (PartialOwnerIsGone(owner) &&
            entry->path().filename() == fs::path(PartialPath(target, owner)).filename()) {
            fs::remove(entry->path(), error);
            // A file that cannot be removed is passed over and the search goes on.
            error.clear();
        }
    }
}

}  // namespace

std::string IsoDate(const std::string& text) {
    // Reads without a bounds check, so the length has to be tested first; the order of the &&
    // conditions below sees to that.
    const auto digits = [&](std::size_t from, std::size_t count) {
        return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from),
                           text.begin() + static_cast<std::ptrdiff_t>(from + count),
                           [](char c) { return c >= '0' && c <= '9'; });
    };
    const bool date = text.size() >= 10 && digits(0, 4) && text[4] == '/' && digits(5, 2) &&
                      text[7] == '/' && digits(8, 2);
    if (!date) return text;
    if (text.size() == 10)
        return text.substr(0, 4) + "-" + text.substr(5, 2) + "-" + text.substr(8);
    // The length must be exactly 19: a valid date followed by anything but a full time is returned
    // unchanged as a whole, not converted in part.
    const bool time = text.size() == 19 && text[10] == ' ' && digits(11, 2) && text[13] == ':' &&
                      digits(14, 2) && text[16] == ':' && digits(17, 2);
    if (!time) return text;
    return text.substr(0, 4) + "-" + text.substr(5, 2) + "-" + text.substr(8, 2) + "T" +
           text.substr(11);
}

OutputStream::OutputStream(const std::string& path, bool discard)
    : path_(path), discard_(discard && path.empty()) {
    if (discard_) return;
    if (path_.empty()) {
        fd_ = STDOUT_FILENO;
        return;
    }
    // A device or a pipe (/dev/null, a FIFO) is written as it is, never
    // replaced; a link is followed, so that the file it names is replaced.
    std::error_code failed;
    if (fs::exists(path_, failed) && !fs::is_regular_file(path_, failed)) {
        // temporary_ stays empty on this way, which is how Finish knows that there is nothing to
        // rename and the destructor that there is nothing to unlink.
        fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) {
            // A pipe's open waits for its reader; a stop signal ends the wait.
            if (errno == EINTR) StopIfSignalled();
            throw HostError(kExitFailure, "cannot write " + path_ + ": " + std::strerror(errno));
        }
        return;
    }
    if (fs::is_symlink(path_, failed)) target_ = fs::canonical(path_, failed).string();
    // A path that does not exist yet, or a link that cannot be resolved, is its own target; in the
    // latter case the rename replaces the link itself.
    if (failed || target_.empty()) target_ = path_;
    RemoveStalePartials(target_);
    temporary_ = PartialPath(target_, getpid());
    // Registered before open creates the file, so that there is no moment when it exists
    // unregistered; a failed open takes the entry back.
    RemoveOnStop(temporary_);
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        // Kept at once, because the call that follows may change errno before the message is made.
        const int error = errno;
        KeepOnStop(temporary_);
        throw HostError(kExitFailure, "cannot write " + path_ + ": " + std::strerror(error));
    }
}

OutputStream::~OutputStream() {
    // Standard output is not this object's to close. Text still in the buffer is not written here:
    // without Finish it is lost, and the temporary file goes with it.
    if (fd_ >= 0 && !path_.empty()) close(fd_);
    if (!temporary_.empty() && !finished_) {
        unlink(temporary_.c_str());
        KeepOnStop(temporary_);
    }
}

void OutputStream::Written() {
    if (discard_) {
        // Emptied after each call, so that discarded rows do not pile up in memory.
        buffer_.clear();
    } else if (buffer_.size() >= kFlushAt) {
        Flush();
    }
}

void OutputStream::Flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        // write may take only part of the bytes, so the loop goes on from where it stopped; a call
        // interrupted by a signal is tried again unless the signal asks for a stop.
        const ssize_t wrote = write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (wrote < 0 && errno == EINTR) {
            StopIfSignalled();
            continue;
        }
        if (wrote < 0) {
            const int error = errno;
            // Dropped before the throw, so that a later Flush does not send the same bytes again.
            buffer_.clear();
            if (error == EPIPE && path_.empty()) throw HostError(128 + SIGPIPE, "");
            throw HostError(kExitFailure, "cannot write " +
                                              (path_.empty() ? "standard output" : path_) + ": " +
                                              std::strerror(error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    buffer_.clear();
}

void OutputStream::Finish() {
    if (discard_) return;
    Flush();
    if (path_.empty()) return;
    if (temporary_.empty()) {
        const int closed = close(fd_);
        fd_ = -1;
        if (closed != 0)
            throw HostError(kExitFailure, "cannot write " + path_ + ": " + std::strerror(errno));
        return;
    }
    const int closed = close(fd_);
    // Cleared whether or not close succeeded, so that the destructor does not close the descriptor
    // a second time, when its number may belong to another file.
    fd_ = -1;
    // Close comes before rename, since it can still report a failed write. If either fails,
    // finished_ stays false, the older file is left as it was and the destructor removes the
    // temporary one.
    if (closed != 0 || rename(temporary_.c_str(), target_.c_str()) != 0) {
        throw HostError(kExitFailure, "cannot write " + path_ + ": " + std::strerror(errno));
    }
    finished_ = true;
    KeepOnStop(temporary_);
}

RowPrinter::RowPrinter(OutputStream& out, const OutputOptions& options, std::string title,
                       std::vector<std::string> headings)
    : out_(out),
      buffer_(out.Buffer()),
      options_(options),
      title_(std::move(title)),
      headings_(std::move(headings)),
      end_(options.crlf ? "\r\n" : "\n") {
    for (const std::string& heading : headings_) {
        // Without a header the headings must not widen the columns, so the widths start at 0 and
        // come from the measured rows alone.
        widths_.push_back(options_.header ? Width(heading) : 0);
    }
}

void RowPrinter::Measure(const std::vector<Cell>& row) {
    for (std::size_t i = 0; i < row.size() && i < widths_.size(); ++i) {
        widths_[i] = std::max(widths_[i], Width(row[i].text));
    }
}

void RowPrinter::Begin() {
    switch (options_.format) {
        case Format::Table:
            if (!options_.header) break;
            if (!title_.empty()) buffer_ += title_ + end_ + end_;
            for (std::size_t i = 0; i < widths_.size(); ++i) {
                if (i) buffer_ += "  ";
                // The last heading gets no padding, which would only be blanks at the line's end;
                // the dashes below it still run the column's full width.
                Pad(buffer_, headings_[i], i + 1 < widths_.size() ? widths_[i] : 0, false);
            }
            buffer_ += end_;
            for (std::size_t i = 0; i < widths_.size(); ++i) {
                if (i) buffer_ += "  ";
                buffer_.append(widths_[i], '-');
            }
            buffer_ += end_;
            break;
        case Format::Csv:
        case Format::Tsv:
            if (options_.header) SeparatedLine(headings_);
            break;
        case Format::Json:
            // The title and headings are the keys themselves, so --no-header changes nothing here.
            buffer_ += "[";
            break;
    }
    out_.Written();
}

void RowPrinter::Row(const std::vector<Cell>& row) {
    switch (options_.format) {
        case Format::Table:
            TableRow(row);
            break;
        case Format::Csv:
        case Format::Tsv:
            SeparatedRow(row);
            break;
        case Format::Json:
            JsonRow(row);
            break;
    }
    // Counted after the row is written, because JsonRow takes a count of 0 to mean the first
    // record, which has no comma before it.
    ++rows_;
    out_.Written();
}

void RowPrinter::End() {
    if (options_.format == Format::Table && options_.header) {
        buffer_ += "(" + std::to_string(rows_) + (rows_ == 1 ? " record)" : " records)") + end_;
    }
    // Begin leaves the line open after "[", so no rows give "[]" on one line, while otherwise the
    // closing bracket gets a line of its own.
    if (options_.format == Format::Json) buffer_ += (rows_ ? end_ + "]" : "]") + end_;
    out_.Written();
    // Finish flushes what is left and puts a file in its place, so without End a file output does
    // not appear under its name.
    out_.Finish();
}

void RowPrinter::TableRow(const std::vector<Cell>& row) {
    for (std::size_t i = 0; i < row.size() && i < widths_.size(); ++i) {
        if (i) buffer_ += "  ";
        const bool number = row[i].kind == Cell::Kind::Number;
        const bool last = i + 1 == widths_.size();
        // Numbers are set to the right and need the width even in the last column: "42" in a width
        // of 5 gets three blanks before it. A last column of another kind is left unpadded.
        Pad(buffer_, row[i].text, last && !number ? 0 : widths_[i], number);
    }
    buffer_ += end_;
}

void RowPrinter::SeparatedLine(const std::vector<std::string>& headings) {
    const bool csv = options_.format == Format::Csv;
    for (std::size_t i = 0; i < headings.size(); ++i) {
        if (i) buffer_ += csv ? ',' : '\t';
        csv ? CsvField(buffer_, headings[i]) : TsvField(buffer_, headings[i]);
    }
    buffer_ += end_;
}

// Numbers are digits, signs, points and exponents: never quoted or blanked.
void RowPrinter::SeparatedRow(const std::vector<Cell>& row) {
    const bool csv = options_.format == Format::Csv;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i) buffer_ += csv ? ',' : '\t';
        if (row[i].kind == Cell::Kind::Number) {
            buffer_ += row[i].text;
        } else {
            csv ? CsvField(buffer_, row[i].text) : TsvField(buffer_, row[i].text);
        }
    }
    buffer_ += end_;
}

// One object per record, keyed by the (unique) headings.
void RowPrinter::JsonRow(const std::vector<Cell>& row) {
    // The separator goes before each record instead of after it, so no comma is left over at the
    // end and the number of rows need not be known beforehand.
    buffer_ += rows_ ? "," + end_ : end_;
    buffer_ += "  {";
    // Cells beyond the headings have no key and are left out.
    const std::size_t count = std::min(row.size(), headings_.size());
    for (std::size_t i = 0; i < count; ++i) {
        const Cell& cell = row[i];
        buffer_ += i ? "," + end_ : end_;
        buffer_ += "    ";
        JsonString(buffer_, headings_[i]);
        buffer_ += ": ";
        switch (cell.kind) {
            case Cell::Kind::Number:
                // The cast to void gives both branches the same type, which the conditional
                // operator needs here.
                IsJsonNumber(cell.text) ? void(buffer_ += cell.text)
                                        : JsonString(buffer_, cell.text);
                break;
            case Cell::Kind::Date:
                JsonString(buffer_, IsoDate(cell.text));
                break;
            case Cell::Kind::Picture:
                // A cell without a picture is null; otherwise it becomes an object of its size and
                // file name, and the text shown in tables is not used.
                if (cell.pictureBytes == 0) {
                    buffer_ += "null";
                    break;
                }
                buffer_ += "{" + end_ + "      \"bytes\": " + std::to_string(cell.pictureBytes) +
                           "," + end_ + "      \"file\": ";
                JsonString(buffer_, cell.pictureFile);
                buffer_ += end_ + "    }";
                break;
            default:
                JsonString(buffer_, cell.text);
                break;
        }
    }
    // A record without cells closes on the same line as "{}".
    buffer_ += count ? end_ + "  }" : "}";
}

}  // namespace report
