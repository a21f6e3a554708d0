// Saved records as text: an aligned table for people, CSV or TSV for
// spreadsheets, or JSON (an array of objects) for programs, written one row
// at a time so that a table of any size takes bounded memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace report {

struct Cell {
    enum class Kind { Text, Number, Date, Picture };
    std::string text;  // UTF-8; for a picture, how it is shown in a table
    Kind kind = Kind::Text;
    std::uint64_t pictureBytes = 0;  // 0: no picture
    std::string pictureFile;         // the file name it was or would be written as
};

enum class Format { Table, Csv, Tsv, Json };

struct OutputOptions {
    Format format = Format::Table;
    bool header = true;  // headings (and for a table its title and record count)
    bool crlf = false;   // CR LF line ends instead of LF
};

// Where the rows go: standard output, a file, or nowhere (--quiet without
// -o). A file is written under a temporary name beside it
// (NAME-partial-PID.EXT) and put in place by Finish, so that a run that ends
// otherwise leaves an older file of that name as it was; the temporary file
// of a run that was killed is removed by the next run with the same output.
// Throws a HostError when the output cannot be written; a reader of standard
// output that went away ends the program with 141, as SIGPIPE would, without
// a message.
class OutputStream {
  public:
    // `path` empty: standard output, or nothing at all when `discard`.
    OutputStream(const std::string& path, bool discard);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // The buffer that text is appended to in place; Written sends it on
    // once it holds enough (or drops it when the rows go nowhere).
    std::string& Buffer() { return buffer_; }
    void Written();
    void Finish();

  private:
    void Flush();

    int fd_ = -1;
    std::string path_;
    std::string target_;  // the file that is replaced: the path, or the file its link names
    std::string temporary_;
    std::string buffer_;
    bool discard_ = false;
    bool finished_ = false;
};

// Prints the rows in the chosen form. The table form pads its columns to
// their widest value, so it is shown every row once (Measure) before Begin.
class RowPrinter {
  public:
    RowPrinter(OutputStream& out, const OutputOptions& options, std::string title,
               std::vector<std::string> headings);

    bool NeedsWidths() const { return options_.format == Format::Table; }
    void Measure(const std::vector<Cell>& row);
    void Begin();
    void Row(const std::vector<Cell>& row);
    void End();

  private:
    void TableRow(const std::vector<Cell>& row);
    void SeparatedLine(const std::vector<std::string>& headings);
    void SeparatedRow(const std::vector<Cell>& row);
    void JsonRow(const std::vector<Cell>& row);

    OutputStream& out_;
    std::string& buffer_;  // the output's own buffer, written into in place
    OutputOptions options_;
    std::string title_;
    std::vector<std::string> headings_;
    std::vector<std::size_t> widths_;
    std::string end_;
    std::uint64_t rows_ = 0;
};

// A saved date (yyyy/mm/dd hh:mm:ss, or the date alone) in ISO 8601:
// 1999-06-22T05:53:11. Other texts stay as they are.
std::string IsoDate(const std::string& text);

}  // namespace report
