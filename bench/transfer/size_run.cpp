// One benchmark size; see size_run.h. A failing step throws a SizeFailure,
// which ends the size with its text; what the step had set up is released
// by the guards below, in reverse order.
#include "size_run.h"

#include <sybdb.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_query.h"
#include "child_program.h"
#include "host/driver_library.h"
#include "process_usage.h"
#include "tests/support/tds_server_fixture.h"

namespace bench_transfer {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using host::DriverExports;
using host::DriverLibrary;

// Driver and reference runs alternate, so that a busy machine slows both alike.
constexpr int kPairs = 3;

// Thrown by the steps and by the guards' constructors, and caught in RunSize. It does not derive
// from std::exception, so it needs the handler of its own there.
struct SizeFailure {
    std::string text;
};

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Flushed at once, so a step's line shows before the next long step begins, even when the output
// goes to a file or a pipe.
void Progress(const char* format, auto... values) {
    std::printf(format, values...);
    std::fflush(stdout);
}

// The driver call is an argument, so it has finished and filled errorText before this body reads
// it. The text is used only when the code is not kReturnOk.
void CheckExport(const char* name, ReturnCode code, const char* errorText) {
    if (code != kReturnOk)
        throw SizeFailure{std::string(name) + " answered " + std::to_string(code) + ": " +
                          errorText};
}

// A temporary directory for the size's database, tables and copies.
class WorkDir {
  public:
    WorkDir() {
        std::string pattern = (fs::temp_directory_path() / "vodrix-bench-transfer-XXXXXX").string();
        // mkdtemp writes the final name over the X characters in pattern, so path_ can be set only
        // afterwards. If this throws, the destructor does not run, and there is no directory to
        // remove.
        if (!mkdtemp(pattern.data())) throw SizeFailure{"cannot create a temporary directory"};
        path_ = pattern;
    }
    ~WorkDir() {
        // The overload with an error code does not report failures by throwing, which matters in a
        // destructor that may run while a SizeFailure is unwinding.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// InitInfoLib for the lifetime of the object, with the store library found
// as a host's driver finds it: brelloq/vodstor.so in the Windows directory.
class DriverSession {
  public:
    DriverSession(const DriverExports& driver, const fs::path& windowsDir) : driver_(driver) {
        fs::create_directories(windowsDir / "brelloq");
        fs::create_symlink(VODRIX_STORE_LIBRARY, windowsDir / "brelloq" / "vodstor.so");
        // Set before InitInfoLib, so the directory and its link are in place when the driver
        // starts. The variable holds for the whole process.
        setenv("VODRIX_WINDOWS_DIR", windowsDir.c_str(), 1);
        ReturnCode code = driver_.InitInfoLib(0);
        // Throwing from the constructor means the destructor never runs, so TermInfoLib is called
        // only after an InitInfoLib that succeeded.
        if (code != kReturnOk) throw SizeFailure{"InitInfoLib answered " + std::to_string(code)};
    }
    ~DriverSession() {
        char errorText[1024] = {};
        driver_.TermInfoLib(errorText);
    }
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

  private:
    // Held by reference, so the table of exports must outlive this object; Run declares the
    // library first for that reason. The two guards below depend on it in the same way.
    const DriverExports& driver_;
};

// A query handle released with CloseSQLQuery.
class OpenQuery {
  public:
    explicit OpenQuery(const DriverExports& driver) : driver_(driver) {}
    ~OpenQuery() { Close(); }
    OpenQuery(const OpenQuery&) = delete;
    OpenQuery& operator=(const OpenQuery&) = delete;
    QueryHandle** Out() { return &handle_; }
    QueryHandle* Get() const { return handle_; }
    void Close() {
        // The handle is still null when the query never opened, and then there is nothing to
        // release.
        if (handle_ != nullptr) driver_.CloseSQLQuery(&handle_, nullptr);
    }

  private:
    const DriverExports& driver_;
    QueryHandle* handle_ = nullptr;
};

// A saved-data table at a path; released (and its files deleted) with CloseSavedData.
class SavedTable {
  public:
    SavedTable(const DriverExports& driver, const std::string& path)
        : driver_(driver),
          location_(std::max(sizeof(SavedDataLocation), 256 + path.size() + 1)),
          path_(path) {
        // The path is stored inside the location block, from byte 256 on, with its closing zero.
        // The block is therefore the larger of the structure and 256 + length + 1 bytes: a path of
        // 40 characters needs at least 297.
        std::memcpy(location_.data() + 256, path.c_str(), path.size() + 1);
    }
    ~SavedTable() {
        char errorText[1024] = {};
        // The description goes first, because freeing it takes the handle that CloseSavedData then
        // releases.
        if (description_ != nullptr) driver_.FreeSavedDataInfo(handle_, &description_, nullptr);
        if (handle_ != nullptr) driver_.CloseSavedData(Location(), &handle_, errorText);
    }
    SavedTable(const SavedTable&) = delete;
    SavedTable& operator=(const SavedTable&) = delete;
    SavedDataLocation* Location() { return reinterpret_cast<SavedDataLocation*>(location_.data()); }
    SavedDataHandle** Out() { return &handle_; }
    SavedDataHandle* Get() const { return handle_; }
    TableDescription** Description() { return &description_; }
    const std::string& Path() const { return path_; }

  private:
    const DriverExports& driver_;
    std::vector<unsigned char> location_;
    std::string path_;
    SavedDataHandle* handle_ = nullptr;
    TableDescription* description_ = nullptr;
};

// Runs a statement whose rows are of no interest.
void RunQuery(DBPROCESS* connection, const char* text) {
    if (dbcmd(connection, text) != SUCCEED || dbsqlexec(connection) != SUCCEED)
        throw SizeFailure{std::string("the server refused ") + text};
    // DB-Library wants the results of one command used up before the connection takes the next, so
    // they are drained here.
    while (dbresults(connection) != NO_MORE_RESULTS) {
    }
}

// Takes a copy because sorting reorders it. 3, 1, 2 gives 2, an even count such as 4, 1, 3, 2
// gives the mean of the middle two, 2.5, and an empty list gives 0.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The floor of any client: every row fetched and every column's bytes touched.
double BareLoop(DBPROCESS* connection, const std::string& statement) {
    // The clock starts before the statement is sent, so the server's own work is included, as it
    // is in Transfer.
    Clock::time_point start = Clock::now();
    if (dbcmd(connection, statement.c_str()) != SUCCEED || dbsqlexec(connection) != SUCCEED)
        throw SizeFailure{"the server refused the statement for the bare loop"};
    long touched = 0;
    while (dbresults(connection) == SUCCEED) {
        const int columns = dbnumcols(connection);
        STATUS row = 0;
        while ((row = dbnextrow(connection)) != NO_MORE_ROWS) {
            if (row == FAIL) throw SizeFailure{"a fetch of the bare loop failed"};
            for (int column = 1; column <= columns; ++column) {
                const BYTE* data = dbdata(connection, column);
                const DBINT length = dbdatlen(connection, column);
                // Reading the last byte of each value makes the loop use the fetched data. A NULL
                // column has no data or a length of 0 and is passed over.
                if (data != nullptr && length > 0) touched += data[length - 1];
            }
        }
    }
    double seconds = Since(start);
    // Uses the sum so that the compiler cannot drop the reads. BYTE is unsigned, so adding the
    // bytes does not make it negative.
    if (touched < 0) std::printf("unreachable\n");
    return seconds;
}

long CountLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 16);
    long lines = 0;
    // The last block is usually short, which makes read fail, yet gcount still tells how much
    // arrived. A file of 100,000 bytes is counted as 65,536 and then 34,464, and the next pass
    // gets 0 and ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            lines += buffer[static_cast<std::size_t>(i)] == '\n';
    }
    return lines;
}

// Gets the driver's own text for the query, so that freebcp and the bare loop fetch with the
// statement the driver builds.
std::string StatementText(const DriverExports& driver, SessionRecord& session) {
    BenchQuery query;
    char* text = nullptr;
    char errorText[1024] = {};
    CheckExport("BuildSQLQuery",
                driver.BuildSQLQuery(&session, query.Description(), &text, errorText), errorText);
    // Copied before FreeSQLQuery releases the driver's buffer.
    std::string statement = text;
    driver.FreeSQLQuery(&text, errorText);
    return statement;
}

// Every row through BuildAndExecuteSQLQuery, CreateSavedData and the
// ReadNextDynaSetRecord loop; answers the records written.
long Transfer(const DriverExports& driver, SessionRecord& session, SavedTable& table) {
    char errorText[1024] = {};
    BenchQuery description;
    OpenQuery query(driver);
    CheckExport(
        "BuildAndExecuteSQLQuery",
        driver.BuildAndExecuteSQLQuery(&session, description.Description(), query.Out(), errorText),
        errorText);
    CheckExport("CreateSavedData",
                driver.CreateSavedData(query.Get(), table.Location(), table.Out(), errorText),
                errorText);
    long written = 0;
    for (;;) {
        // Starts at 0 in each pass; a call that succeeds and leaves it at 0 marks the end of the
        // rows.
        int16_t recordWritten = 0;
        CheckExport(
            "ReadNextDynaSetRecord",
            driver.ReadNextDynaSetRecord(query.Get(), table.Get(), &recordWritten, errorText),
            errorText);
        if (recordWritten == 0) break;
        ++written;
    }
    query.Close();
    return written;
}

struct ReadCounts {
    long records = 0;
    long memos = 0;
};

// Every record through ReadSavedData and every memo through
// FetchSDPersistentMemoField, released as a host releases it. Without
// decoding, the reads hand no field descriptions and so fetch no memos: what
// is left is the calls and the reading of the file that any read-back pays
// before a field is decoded.
ReadCounts ReadBack(const DriverExports& driver, SavedTable& table, bool decodeFields) {
    char errorText[1024] = {};
    CheckExport("FetchSavedDataInfo",
                driver.FetchSavedDataInfo(nullptr, table.Get(), table.Description(), errorText),
                errorText);
    const TableDescription& description = **table.Description();
    const uint16_t fieldCount = decodeFields ? description.Count : 0;
    int32_t count = 0;
    CheckExport("GetNRecordsInSavedData",
                driver.GetNRecordsInSavedData(nullptr, table.Get(), &count, errorText), errorText);
    // Picked out once, so the loop over the records visits only fields that need a second call.
    // Pictures are fetched by the same call as memos.
    std::vector<const FieldDescription*> memoFields;
    for (uint16_t f = 0; f < fieldCount; ++f) {
        const FieldDescription* field = description.Fields[f];
        if (field->Kind == kFieldMemo || field->Kind == kFieldPicture) memoFields.push_back(field);
    }
    std::vector<unsigned char> image(description.RecordLength + 1u);
    ReadCounts counts;
    for (int32_t number = 1; number <= count; ++number) {
        int16_t flag = 0;
        CheckExport("ReadSavedData",
                    driver.ReadSavedData(nullptr, table.Get(), number, image.data(), fieldCount,
                                         &flag, errorText),
                    errorText);
        // Ends the loop early without an error; the caller then finds fewer records than rows and
        // fails the size.
        if (flag == 0) break;
        ++counts.records;
        for (const FieldDescription* field : memoFields) {
            int32_t reference = 0;
            // The record image holds a 4-byte reference in place of the memo, copied with memcpy
            // because a field's offset need not be aligned.
            std::memcpy(&reference, image.data() + field->Offset, sizeof reference);
            // A reference of 0 means no memo: nothing is fetched or counted, so memos can be lower
            // than the number of records.
            if (reference == 0) continue;
            void* memo = nullptr;
            CheckExport(
                "FetchSDPersistentMemoField",
                driver.FetchSDPersistentMemoField(table.Get(), &reference, &memo, errorText),
                errorText);
            // The sign of the reference, tested after the fetch that was given its address,
            // decides who releases the memory: the driver for a positive one, free for a negative
            // one.
            if (reference > 0)
                driver.FreeSDPersistentMemoField(nullptr, &memo, nullptr);
            else
                std::free(memo);
            ++counts.memos;
        }
    }
    return counts;
}

// The order of the declarations matters, since locals are destroyed in reverse: the driver session
// ends while the library object still exists, and the server object goes before the directory that
// holds its database.
void Run(long rows, SizeResult& result) {
    WorkDir work;
    const fs::path database = work.Path() / "bench.sqlite";
    ProgramRun generated = RunProgram({vodrix_test::TdsServerFixture::ServerProgram(),
                                       "--generate-bench", database.string(), std::to_string(rows)},
                                      "/dev/null");
    if (generated.status != 0) throw SizeFailure{"vodrix-tdsserver --generate-bench failed"};
    Progress("  generated %ld rows in %.2f s (not measured)\n", rows, generated.seconds);

    vodrix_test::TdsServerOptions options;
    options.database = database.string();
    vodrix_test::TdsServerFixture server(options);
    if (!server.Started()) throw SizeFailure{"the test server did not start: " + server.Error()};
    DBPROCESS* connection = server.Open();
    if (connection == nullptr) throw SizeFailure{"cannot connect to the test server"};
    // Raises the limit on text sent back to its maximum, so that long values arrive whole. It is
    // set on the connection that the driver and the bare loop share.
    RunQuery(connection, "SET TEXTSIZE 2147483647");

    DriverLibrary library(VODRIX_DRIVER_LIBRARY);
    if (!library.Loaded()) {
        throw SizeFailure{"cannot load " + library.Path() + ": " + library.LoadError()};
    }
    if (const std::string lacking = library.Lacking(); !lacking.empty()) {
        throw SizeFailure{"missing exports: " + lacking};
    }
    const DriverExports& driver = library.Get();
    DriverSession driverSession(driver, work.Path() / "windows");

    MessageSink sink{};
    ConnectionBlock block{};
    SessionOptions sessionOptions{};
    SessionRecord session{};
    // The driver is handed the connection already open here, through session, block and statement.
    // These are locals of Run and must stay alive for every driver call that uses the session.
    block.Statement = {nullptr, &sink, connection};
    session.Connection = &block;
    session.Options = &sessionOptions;
    const std::string statement = StatementText(driver, session);
    std::string shown;
    // Squeezes each run of white space to one blank and drops it at the start, for the progress
    // line only; freebcp and the bare loop get the statement unchanged.
    for (char c : statement) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
        if (!space || (!shown.empty() && shown.back() != ' ')) shown += space ? ' ' : c;
    }
    Progress("  statement: %s\n", shown.c_str());

    // Taken before the first transfer, as the base against which the later peaks are read.
    result.peakSetupKiB = PeakResidentKiB();
    std::vector<double> transfers, flushes, freebcps, bareLoops, reads, bareReads, cats;
    for (int pair = 1; pair <= kPairs; ++pair) {
        // Each pair writes a table of its own, and the guard closes it at the end of the pass, so
        // the next transfer starts with a new one.
        SavedTable table(driver,
                         (work.Path() / ("saved" + std::to_string(pair) + ".dbf")).string());
        Clock::time_point start = Clock::now();
        const CpuTime cpuStart = CpuSpent();
        long written = Transfer(driver, session, table);
        transfers.push_back(Since(start));
        const CpuTime transferCpu = CpuSpent() - cpuStart;
        // Overwritten in each pass. A peak never falls, so the value left after the last pair also
        // covers the read-backs of the earlier ones.
        result.peakTransferKiB = PeakResidentKiB();
        // Checked after the clock has been read. A transfer that wrote too few or too many records
        // ends the size, so its time never enters a median.
        if (written != rows)
            throw SizeFailure{"the transfer wrote " + std::to_string(written) + " records"};
        // The close that makes the transfer durable, timed on its own; the
        // read-back opens the table again.
        char errorText[1024] = {};
        start = Clock::now();
        CheckExport("DisconnectDataSource", driver.DisconnectDataSource(table.Get(), errorText),
                    errorText);
        flushes.push_back(Since(start));
        CheckExport("ReconnectDataSource", driver.ReconnectDataSource(table.Get(), errorText),
                    errorText);

        // freebcp takes the password on standard input ("-P -"), not on its command line.
        const fs::path copy = work.Path() / "freebcp.txt";
        ProgramRun freebcp = RunProgram(
            {"freebcp", statement, "queryout", copy.string(), "-c", "-S", server.ServerName(), "-U",
             server.User(), "-P", "-", "-D", server.DatabaseName()},
            (work.Path() / "freebcp.log").string(), server.Password() + "\n");
        if (freebcp.status != 0)
            throw SizeFailure{"freebcp failed (status " + std::to_string(freebcp.status) + ")"};
        freebcps.push_back(freebcp.seconds);
        // Counted outside the measured time, which RunProgram took itself. The count is shown in
        // the progress line and not compared with rows.
        result.freebcpRows = CountLines(copy);
        const CpuTime bareStart = CpuSpent();
        // Runs on the connection the driver used, which is free again because Transfer closed its
        // query.
        bareLoops.push_back(BareLoop(connection, statement));
        const CpuTime bareCpu = CpuSpent() - bareStart;

        start = Clock::now();
        const ReadCounts read = ReadBack(driver, table, true);
        result.recordsRead = read.records;
        result.memosRead = read.memos;
        reads.push_back(Since(start));
        result.peakReadKiB = PeakResidentKiB();
        if (result.recordsRead != rows)
            throw SizeFailure{"the read-back gave " + std::to_string(result.recordsRead) +
                              " records"};
        start = Clock::now();
        // Reads the same table straight after the decoding pass, so the difference between the two
        // times is the cost of decoding fields and fetching memos.
        const ReadCounts bare = ReadBack(driver, table, false);
        bareReads.push_back(Since(start));
        if (bare.records != rows)
            throw SizeFailure{"the bare read gave " + std::to_string(bare.records) + " records"};

        // The readers open the files themselves once the driver has closed them.
        CheckExport("DisconnectDataSource", driver.DisconnectDataSource(table.Get(), errorText),
                    errorText);
        ProgramRun cat = RunProgram({"cat", table.Path()}, "/dev/null");
        if (cat.status != 0) throw SizeFailure{"cat of the table failed"};
        cats.push_back(cat.seconds);
        Progress(
            "  pair %d: transfer %.2f s (CPU %.2f s user, %.2f s kernel), freebcp %.2f s (%ld "
            "rows), "
            "bare loop %.2f s (CPU %.2f s user, %.2f s kernel), read-back %.2f s (%ld records, %ld "
            "memos), bare read %.3f s, cat %.3f s\n",
            pair, transfers.back(), transferCpu.user, transferCpu.kernel, freebcps.back(),
            result.freebcpRows, bareLoops.back(), bareCpu.user, bareCpu.kernel, reads.back(),
            result.recordsRead, result.memosRead, bareReads.back(), cats.back());
        // dumprecs runs once, after the last pair, while that pair's table still exists; its time
        // is a single reading, not a median.
        if (pair < kPairs) continue;
        ProgramRun dumprecs = RunProgram({"dumprecs", table.Path()}, "/dev/null");
        if (dumprecs.status != 0)
            throw SizeFailure{"dumprecs failed (status " + std::to_string(dumprecs.status) + ")"};
        result.dumprecsSeconds = dumprecs.seconds;
        Progress("  .dbf %.1f MB; dumprecs: %.2f s\n",
                 static_cast<double>(fs::file_size(table.Path())) / 1e6, result.dumprecsSeconds);
    }
    // The medians are filled in only after all the pairs have succeeded. With three, one slow run
    // does no harm: 2.1, 9.0 and 2.3 give 2.3.
    result.pairs = kPairs;
    result.transferSeconds = Median(transfers);
    result.flushSeconds = Median(flushes);
    result.freebcpSeconds = Median(freebcps);
    result.bareLoopSeconds = Median(bareLoops);
    result.readSeconds = Median(reads);
    result.bareReadSeconds = Median(bareReads);
    result.catSeconds = Median(cats);
}

}  // namespace

void RunSize(long rows, SizeResult& result) {
    // Set before anything can fail, so the result carries its size in either case.
    result.rows = rows;
    try {
        Run(rows, result);
    } catch (const SizeFailure& failure) {
        // snprintf cuts a long message to the array and still ends it with a zero. main takes a
        // first character other than zero as the sign that the size failed.
        std::snprintf(result.failure, sizeof result.failure, "%s", failure.text.c_str());
    } catch (const std::exception& error) {
        // Catches what the standard library throws, such as a filesystem error, so that the child
        // still sends a result with the reason.
        std::snprintf(result.failure, sizeof result.failure, "%s", error.what());
    }
}

}  // namespace bench_transfer
