// Null arguments at every export: an export that needs a pointer refuses a
// null one with "Invalid or closed handle." before it touches a file, makes
// a handle or writes an out argument; exports that need none answer 0.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "saveddata/handle.h"
#include "tests/common/temp_dir.h"
#include "vodrix.h"

namespace {

// Each case below runs one export against a Scene of its own, and the test then compares the
// answer, the message, the files and the out arguments with what the Scene set up. These three
// names are the files of the Scene's table. The constructor writes "old " and the name into each,
// for example "old t.dbt", and FilesAsMade expects exactly that text, so a file that was emptied,
// rewritten or deleted shows.
const char* const kTableFiles[] = {"t.dbf", "t.dbt", "t.mdx"};

// A value no export writes, so that any write to an out argument shows.
template <typename T>
T* Untouched() {
    // One marker exists for each T and keeps its address for the whole run, so a later call with
    // the same T gives an equal pointer and the test can compare against a fresh call. The pointer
    // serves only for comparison: the byte behind it is no T and must not be used as one.
    static unsigned char marker;
    return reinterpret_cast<T*>(&marker);
}

// A saved-data table's three files with known contents, a location naming
// them, and valid records for every argument that a case does not null.
class Scene {
  public:
    // The records point at one another inside the Scene: the session at the block and the options,
    // the block's statement at the sink. A Scene therefore has to stay where it was built, and the
    // deleted copy constructor of its TempDir keeps it from being copied.
    Scene() {
        // The temporary stream closes at the end of each statement, so every file is complete on
        // disk before an export runs.
        for (const char* name : kTableFiles) std::ofstream(dir.File(name)) << "old " << name;
        std::string table = dir.File("t.dbf");
        std::memcpy(location.Path, table.c_str(), table.size() + 1);
        block.Statement.Sink = &sink;
        session.Connection = &block;
        session.Options = &options;
        query.CopySession(session);
        query.Bind(block.Statement);
        SavedDataHandle* made = nullptr;
        vodrix::NewSavedDataHandle(&made);
        // From here the Scene owns the handle and frees it after the checks, so a case must not
        // leave it freed by the export.
        saved.reset(made);
        saved->CopyQuery(query);
        saved->Description = vodrix::NewDescription(1);
        saved->TablePath = table;
        // A second pointer to the handle that `saved` owns. CloseSavedData gets the address of
        // this one, so a refused close must leave it equal to the owner's pointer.
        savedInOut = saved.get();
    }

    bool FilesAsMade() const {
        for (const char* name : kTableFiles) {
            // A missing file needs no check of its own: the stream fails to open, the contents
            // read as an empty string, and that differs from the expected text.
            std::ifstream file(dir.File(name));
            std::string contents((std::istreambuf_iterator<char>(file)), {});
            if (contents != std::string("old ") + name) return false;
        }
        return true;
    }

    // Declared first and so destroyed last: the handle and the query are gone before the directory
    // and its files are removed.
    test_support::TempDir dir;
    SavedDataLocation location{};
    MessageSink sink{};
    ConnectionBlock block{};
    SessionOptions options{};
    SessionRecord session{};
    QueryDescription description{};
    QueryHandle query;
    std::unique_ptr<SavedDataHandle> saved;
    char errorText[254] = "untouched";
    std::int32_t memoReference = 1;
    unsigned char record[64] = {};

    // Out arguments.
    char* statementOut = Untouched<char>();
    QueryHandle* queryOut = Untouched<QueryHandle>();
    TableDescription* descriptionOut = Untouched<TableDescription>();
    SavedDataHandle* savedOut = Untouched<SavedDataHandle>();
    SavedDataHandle* savedInOut = nullptr;
    void* memoOut = Untouched<void>();
    // The 7 here and in count is a start value that the test looks for again after the call. An
    // export that cleared its out argument before refusing would leave 0 and be noticed.
    std::int16_t written = 7, flag = 7;
    std::int32_t count = 7;
};

// One call with its expected answer. `run` gets the Scene by reference, so a case can null one
// argument and take the others from valid records, which ties the refusal to the argument named in
// `call`.
struct NullCase {
    const char* call;
    std::function<ReturnCode(Scene&)> run;
    ReturnCode expected;  // 1: refused with the handle message; 0: nothing needed
};

// Cases that expect 0 pass null where the export needs nothing, often for the error text as well.
// In the GetNRecordsInSavedData and ReadSavedData cases the first argument is null throughout; the
// label names the other pointer that the case is about. A new export that takes pointers needs one
// entry for each pointer it requires.
const NullCase kCases[] = {
    {"InfoLibVersionNumber(null, null)",
     [](Scene&) { return InfoLibVersionNumber(nullptr, nullptr, nullptr); }, 0},
    {"CanReadDetailAndTotal(null, null, null)",
     [](Scene&) { return CanReadDetailAndTotal(nullptr, nullptr, nullptr); }, 0},
    // InitInfoLib takes no pointer.
    {"TermInfoLib(null)", [](Scene&) { return TermInfoLib(nullptr); }, 0},
    {"BuildSQLQuery(null session)",
     [](Scene& s) { return BuildSQLQuery(nullptr, &s.description, &s.statementOut, s.errorText); },
     1},
    {"BuildSQLQuery(null query)",
     [](Scene& s) { return BuildSQLQuery(&s.session, nullptr, &s.statementOut, s.errorText); }, 1},
    {"BuildSQLQuery(null out)",
     [](Scene& s) { return BuildSQLQuery(&s.session, &s.description, nullptr, s.errorText); }, 1},
    {"FreeSQLQuery(null)", [](Scene& s) { return FreeSQLQuery(nullptr, s.errorText); }, 0},
    {"QueryExecuteSQL(null session)",
     [](Scene& s) { return QueryExecuteSQL(nullptr, &s.queryOut, "SELECT 1", s.errorText); }, 1},
    {"QueryExecuteSQL(null out)",
     [](Scene& s) { return QueryExecuteSQL(&s.session, nullptr, "SELECT 1", s.errorText); }, 1},
    {"QueryExecuteSQL(null text)",
     [](Scene& s) { return QueryExecuteSQL(&s.session, &s.queryOut, nullptr, s.errorText); }, 1},
    {"BuildAndExecuteSQLQuery(null session)",
     [](Scene& s) {
         return BuildAndExecuteSQLQuery(nullptr, &s.description, &s.queryOut, s.errorText);
     },
     1},
    {"BuildAndExecuteSQLQuery(null query)",
     [](Scene& s) {
         return BuildAndExecuteSQLQuery(&s.session, nullptr, &s.queryOut, s.errorText);
     },
     1},
    {"BuildAndExecuteSQLQuery(null out)",
     [](Scene& s) {
         return BuildAndExecuteSQLQuery(&s.session, &s.description, nullptr, s.errorText);
     },
     1},
    {"CloseSQLQuery(null)", [](Scene&) { return CloseSQLQuery(nullptr, nullptr); }, 0},
    {"FetchSavedDataInfo(null handle)",
     [](Scene& s) {
         return FetchSavedDataInfo(&s.location, nullptr, &s.descriptionOut, s.errorText);
     },
     1},
    {"FetchSavedDataInfo(null out)",
     [](Scene& s) { return FetchSavedDataInfo(&s.location, s.saved.get(), nullptr, s.errorText); },
     1},
    {"FreeSavedDataInfo(null, null)",
     [](Scene&) { return FreeSavedDataInfo(nullptr, nullptr, nullptr); }, 0},
    {"CreateSavedData(null query)",
     [](Scene& s) { return CreateSavedData(nullptr, &s.location, &s.savedOut, s.errorText); }, 1},
    {"CreateSavedData(null location)",
     [](Scene& s) { return CreateSavedData(&s.query, nullptr, &s.savedOut, s.errorText); }, 1},
    {"CreateSavedData(null out)",
     [](Scene& s) { return CreateSavedData(&s.query, &s.location, nullptr, s.errorText); }, 1},
    {"OpenSavedData(null location)",
     [](Scene& s) { return OpenSavedData(nullptr, &s.savedOut, s.errorText); }, 1},
    {"OpenSavedData(null out)",
     [](Scene& s) { return OpenSavedData(&s.location, nullptr, s.errorText); }, 1},
    {"CloseSavedData(null location)",
     [](Scene& s) { return CloseSavedData(nullptr, &s.savedInOut, s.errorText); }, 1},
    {"HasSavedData(null, null, null)",
     [](Scene&) { return HasSavedData(nullptr, nullptr, nullptr, nullptr); }, 0},
    {"InvalidSavedData(null location)",
     [](Scene& s) { return InvalidSavedData(nullptr, s.saved.get(), s.errorText); }, 1},
    {"InvalidSavedData(null handle)",
     [](Scene& s) { return InvalidSavedData(&s.location, nullptr, s.errorText); }, 1},
    {"RefreshSavedData(null query)",
     [](Scene& s) { return RefreshSavedData(nullptr, &s.location, s.saved.get(), s.errorText); },
     1},
    {"RefreshSavedData(null location)",
     [](Scene& s) { return RefreshSavedData(&s.query, nullptr, s.saved.get(), s.errorText); }, 1},
    {"RefreshSavedData(null handle)",
     [](Scene& s) { return RefreshSavedData(&s.query, &s.location, nullptr, s.errorText); }, 1},
    {"DisconnectDataSource(null)",
     [](Scene& s) { return DisconnectDataSource(nullptr, s.errorText); }, 1},
    {"ReconnectDataSource(null)",
     [](Scene& s) { return ReconnectDataSource(nullptr, s.errorText); }, 1},
    {"ReadNextDynaSetRecord(null query)",
     [](Scene& s) {
         return ReadNextDynaSetRecord(nullptr, s.saved.get(), &s.written, s.errorText);
     },
     1},
    {"ReadNextDynaSetRecord(null saved data)",
     [](Scene& s) { return ReadNextDynaSetRecord(&s.query, nullptr, &s.written, s.errorText); }, 1},
    {"GetNRecordsInSavedData(null handle)",
     [](Scene& s) { return GetNRecordsInSavedData(nullptr, nullptr, &s.count, s.errorText); }, 1},
    {"GetNRecordsInSavedData(null count)",
     [](Scene& s) { return GetNRecordsInSavedData(nullptr, s.saved.get(), nullptr, s.errorText); },
     1},
    {"ReadSavedData(null handle)",
     [](Scene& s) { return ReadSavedData(nullptr, nullptr, 1, s.record, 1, &s.flag, s.errorText); },
     1},
    {"ReadSavedData(null record)",
     [](Scene& s) {
         return ReadSavedData(nullptr, s.saved.get(), 1, nullptr, 1, &s.flag, s.errorText);
     },
     1},
    {"ReadSavedData(null flag)",
     [](Scene& s) {
         return ReadSavedData(nullptr, s.saved.get(), 1, s.record, 1, nullptr, s.errorText);
     },
     1},
    {"FetchSDPersistentMemoField(null handle)",
     [](Scene& s) {
         return FetchSDPersistentMemoField(nullptr, &s.memoReference, &s.memoOut, s.errorText);
     },
     1},
    {"FetchSDPersistentMemoField(null reference)",
     [](Scene& s) {
         return FetchSDPersistentMemoField(s.saved.get(), nullptr, &s.memoOut, s.errorText);
     },
     1},
    {"FetchSDPersistentMemoField(null memo)",
     [](Scene& s) {
         return FetchSDPersistentMemoField(s.saved.get(), &s.memoReference, nullptr, s.errorText);
     },
     1},
    {"FreeSDPersistentMemoField(null)",
     [](Scene&) { return FreeSDPersistentMemoField(nullptr, nullptr, nullptr); }, 0},
};

TEST(NullArguments, AreRefusedBeforeAnythingChanges) {
    for (const NullCase& c : kCases) {
        // A new Scene for each case, with new files and a new handle, so that whatever one export
        // changes cannot hide or cause a failure in the next case.
        Scene s;
        // Taken before the call, so the checks below compare with the handle as it was and not
        // with what the export may have left in savedInOut.
        SavedDataHandle* saved = s.saved.get();
        EXPECT_EQ(c.run(s), c.expected) << c.call;
        // The expected code doubles as the choice of text: 1 asks for the handle message, 0 asks
        // for the buffer as the Scene filled it. Cases that pass no buffer also meet the second
        // condition, because nothing can reach it.
        EXPECT_STREQ(s.errorText, c.expected ? "Invalid or closed handle." : "untouched") << c.call;
        EXPECT_TRUE(s.FilesAsMade()) << c.call << " touched the table's files";
        EXPECT_EQ(s.statementOut, Untouched<char>()) << c.call;
        EXPECT_EQ(s.queryOut, Untouched<QueryHandle>()) << c.call;
        EXPECT_EQ(s.descriptionOut, Untouched<TableDescription>()) << c.call;
        EXPECT_EQ(s.savedOut, Untouched<SavedDataHandle>()) << c.call;
        EXPECT_EQ(s.savedInOut, saved) << c.call;
        EXPECT_EQ(s.memoOut, Untouched<void>()) << c.call;
        EXPECT_EQ(s.written, 7) << c.call;
        EXPECT_EQ(s.flag, 7) << c.call;
        EXPECT_EQ(s.count, 7) << c.call;
        // The constructor gave the handle a description and a copy of the query. If either is null
        // now, the export had begun to release the handle before it refused.
        EXPECT_NE(saved->Description, nullptr) << c.call << " changed the handle";
        EXPECT_NE(saved->Query, nullptr) << c.call << " changed the handle";
    }
}

// Options is tested before the out argument is written.
TEST(NullArguments, NoOptionsAnswers12WithNothingWritten) {
    Scene s;
    // The rest of the Scene stays valid, so the missing options alone decide the answer. The out
    // argument must still hold the marker, not null, which shows that the test of Options comes
    // before the first write.
    s.session.Options = nullptr;
    EXPECT_EQ(BuildAndExecuteSQLQuery(&s.session, &s.description, &s.queryOut, s.errorText),
              kReturnNoOptions);
    EXPECT_EQ(s.queryOut, Untouched<QueryHandle>());
    EXPECT_STREQ(s.errorText, "untouched");
}

}  // namespace
