// Batches beyond a single SELECT through FreeTDS's DB-Library: each batch of
// a case table with its result sets, row counts and messages (number and
// class); what one connection's temporary tables, blocks, failed batches and
// open transactions leave to another; the DONE tokens as sent; and a cancel
// during a long statement.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tds_server_fixture.h"

using vodrix_test::TdsServerFixture;

namespace {

// Turns one cell of the current row into text by letting DB-Library convert it to SYBCHAR,
// whatever its type. A cell counts as NULL when it has neither a data pointer nor a length.
std::string CellText(DBPROCESS* db, int col) {
    if (dbdata(db, col) == nullptr && dbdatlen(db, col) == 0) return "NULL";
    // Binary data needs two hex digits per byte, which the factor of three covers. The extra 64 is
    // for short values with long texts: a 4-byte int can take 11 characters.
    std::vector<char> buf(static_cast<std::size_t>(dbdatlen(db, col)) * 3 + 64);
    const DBINT n = dbconvert(db, dbcoltype(db, col), dbdata(db, col), dbdatlen(db, col), SYBCHAR,
                              reinterpret_cast<BYTE*>(buf.data()), static_cast<DBINT>(buf.size()));
    // A failed conversion shows as "?" in the transcript instead of ending the test.
    if (n < 0) return "?";
    // The text is cut at the length dbconvert returned, not at a terminator. Trailing blanks then
    // go, so 'abc   ' from a char(6) would read as abc.
    std::string text(buf.data(), static_cast<std::size_t>(n));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// What a batch gives, one line per result: "exec FAIL" when dbsqlexec fails;
// "[a,b] 1,2;3,4 count=2" for rows; "count=N", or "-" when the DONE has no
// count, for a result without columns; "FAIL" for a failed statement.
// Messages follow as "msg number/class".
std::string Transcript(DBPROCESS* db, const std::string& sql) {
    // The message list is shared by the fixture's connections, so it is emptied first and what is
    // printed at the end belongs to this batch.
    TdsServerFixture::ClearMessages();
    std::ostringstream out;
    if (dbcmd(db, sql.c_str()) != SUCCEED) return "dbcmd FAIL";
    // A failed dbsqlexec does not end the walk, because later statements may still answer: "select
    // * from no_such_table select @@error as e" gives "exec FAIL" and then "[e] 208 count=1".
    if (dbsqlexec(db) != SUCCEED) out << "exec FAIL\n";
    RETCODE rc;
    while ((rc = dbresults(db)) != NO_MORE_RESULTS) {
        // This is a statement that fails after an earlier one has answered, as in "[one] 1
        // count=1" followed by "FAIL". Nothing after it is read.
        if (rc == FAIL) {
            out << "FAIL\n";
            break;
        }
        // Column names are printed even when no row follows, so an empty result set differs from a
        // statement without columns.
        if (dbnumcols(db) > 0) {
            out << "[";
            for (int c = 1; c <= dbnumcols(db); ++c) out << (c > 1 ? "," : "") << dbcolname(db, c);
            out << "] ";
            bool firstRow = true;
            while (dbnextrow(db) == MORE_ROWS) {
                out << (firstRow ? "" : ";");
                firstRow = false;
                for (int c = 1; c <= dbnumcols(db); ++c)
                    out << (c > 1 ? "," : "") << CellText(db, c);
            }
            // This blank is written with or without rows, which is why the division by zero case
            // expects two blanks in "[q]  -".
            out << " ";
        } else {
            // Both branches read to the end of the rows before the count is asked for, since the
            // count comes in the DONE token behind them.
            while (dbnextrow(db) == MORE_ROWS) {
            }
        }
        if (dbiscount(db))
            out << "count=" << dbcount(db) << "\n";
        else
            out << "-\n";
    }
    // Messages are gathered after all results, so their place in the transcript does not tell
    // which statement raised them.
    for (const auto& m : TdsServerFixture::MessageClasses()) out << "msg " << m << "\n";
    return out.str();
}

// GoogleTest builds a new object for each test, so each one has its own fixture and first
// connection. Tests that need a second client open it from the same server_.
class BatchTest : public ::testing::Test {
  protected:
    // A failed ASSERT in SetUp keeps the test body from running, so the bodies can use db_ without
    // checking it.
    void SetUp() override {
        ASSERT_TRUE(server_.Started()) << server_.Error();
        db_ = server_.Open();
        ASSERT_NE(db_, nullptr);
    }
    TdsServerFixture server_;
    DBPROCESS* db_ = nullptr;
};

// One batch and the exact Transcript text it must give, final newline included.
struct BatchCase {
    const char* sql;
    const char* expected;
};

// Run in order on one connection: later cases see what earlier ones left.
const BatchCase kCases[] = {
    // Statements separated by blanks only; INSERT ... VALUES then SELECT.
    {"create table #t (a int, b varchar(10))", "-\n"},
    // The max types in a table's declaration, as SQLite's grammar would refuse them.
    {"create table #m (v varchar(max), n nvarchar(MAX), b varbinary(max)) "
     "insert #m values ('abc', N'x', 0x0102) select v from #m",
     "-\ncount=1\n[v] abc count=1\n"},
    {"insert into #t values (1, 'x') insert #t values (2, 'y') select a, b from #t order by a",
     "count=1\ncount=1\n[a,b] 1,x;2,y count=2\n"},
    {"update #t set b = 'z' where a = 2 delete #t where a = 1 select count(*) from #t",
     "count=1\ncount=1\n[] 1 count=1\n"},
    // A syntax error anywhere runs nothing: the INSERT before it did not happen.
    {"insert into #t values (3, 'w') select from where", "exec FAIL\nmsg 102/15\n"},
    {"select count(*) as n from #t", "[n] 1 count=1\n"},
    {"select @nope", "exec FAIL\nmsg 137/15\n"},
    {"waitfor delay 'soon'", "exec FAIL\nmsg 148/15\n"},
    {"insert into #t values (4, 'v') select @nope", "exec FAIL\nmsg 137/15\n"},
    {"select count(*) as n from #t", "[n] 1 count=1\n"},
    {"select nosuchfunction(1)", "exec FAIL\nmsg 195/15\n"},
    {"select * from no_such_table", "exec FAIL\nmsg 208/16\n"},
    {"select no_such_column from #t", "exec FAIL\nmsg 207/16\n"},
    {"select 1 / 0 as q", "[q]  -\nmsg 8134/16\n"},
    {"declare @d datetime set @d = 'not a date'", "exec FAIL\nmsg 241/16\n"},
    {"insert into suppliers (supplier_id, name, country) values (1, 'again', 'x')",
     "exec FAIL\nmsg 2627/14\n"},
    {"insert into suppliers (supplier_id, name) values (77, 'no country')",
     "exec FAIL\nmsg 515/16\n"},
    {"declare @i int set @i = 'abc'", "exec FAIL\nmsg 245/16\n"},
    // Names resolve when a statement runs: the first SELECT still answers.
    {"select 1 as one select * from no_such_table", "[one] 1 count=1\nFAIL\nmsg 208/16\n"},
    // Variables, SET and SELECT assignment, IF ... ELSE, WHILE with BREAK.
    {"declare @v int set @v = 3 select @v * 2 as six", "[six] 6 count=1\n"},
    {"declare @n int, @s varchar(3) select @n = count(*), @s = 'abcdef' from #t "
     "select @n as n, @s as s",
     "count=1\n[n,s] 1,abc count=1\n"},
    {"declare @i int set @i = 0 while 1 = 1 begin set @i = @i + 1 if @i >= 4 break end "
     "select @i as i",
     "[i] 4 count=1\n"},
    {"declare @x int = 5, @c int set @c = (select count(*) from suppliers) "
     "select @x + @c as y",
     "[y] 17 count=1\n"},
    {"declare @i int, @odd int select @i = 0, @odd = 0 while @i < 6 begin set @i = @i + 1 "
     "if @i % 2 = 0 continue set @odd = @odd + 1 end select @odd as odd",
     "count=1\n[odd] 3 count=1\n"},
    {"if exists (select * from #t where a = 2) select 'yes' as r else select 'no' as r",
     "[r] yes count=1\n"},
    {"if 1 = 0 begin select 1 as never end else begin select 2 as two end", "[two] 2 count=1\n"},
    {"if 1 = 0 begin select 1 as never end", "-\n"},
    // @@ values and name = expression aliases.
    {"select name = @@servername, db = db_name()", "[name,db] vodrix-tdsserver,sample count=1\n"},
    {"update #t set b = b where a > 0 select @@rowcount as r, @@error as e",
     "count=1\n[r,e] 1,0 count=1\n"},
    {"select * from no_such_table select @@error as e", "exec FAIL\n[e] 208 count=1\nmsg 208/16\n"},
    // SET NOCOUNT takes the counts off the DONE tokens, and back.
    {"set nocount on insert #t values (5, 'n') select a from #t where a = 5", "-\n-\n[a] 5 -\n"},
    {"set nocount off select a from #t where a = 5", "-\n[a] 5 count=1\n"},
    // Transactions as SQL Server counts them.
    {"begin tran insert #t values (6, 't') select @@trancount as c rollback "
     "select @@trancount as c, count(*) as n from #t where a = 6",
     "-\ncount=1\n[c] 1 count=1\n-\n[c,n] 0,0 count=1\n"},
    {"begin tran begin tran insert #t values (7, 't') commit select @@trancount as c commit "
     "select @@trancount as c, count(*) as n from #t where a = 7",
     "-\n-\ncount=1\n-\n[c] 1 count=1\n-\n[c,n] 0,1 count=1\n"},
    {"commit", "exec FAIL\nmsg 3902/16\n"},
    // SELECT ... INTO a temporary table, typed from the select's columns.
    {"select supplier_id, name into #s from suppliers where supplier_id <= 3 "
     "select count(*) as n from #s",
     "count=3\n[n] 3 count=1\n"},
    // A procedure is kept, not run, until EXEC runs it with its arguments.
    {"create procedure p @a int, @b varchar(5) = 'dflt' as insert into #t values (@a, @b) "
     "select b from #t where a = @a",
     "-\n"},
    {"select count(*) as n from #t where a >= 100", "[n] 0 count=1\n"},
    {"declare @v varchar(5) set @v = 'named' exec p 100 exec dbo.p @b = @v, @a = 101",
     "[b] dflt count=1\n[b] named count=1\n"},
    {"exec p", "exec FAIL\nmsg 201/16\n"},
    {"exec p 1, 'x', 3", "exec FAIL\nmsg 8144/16\n"},
    {"create procedure p as select 1", "exec FAIL\nmsg 2714/16\n"},
    {"create procedure broken as select from where", "exec FAIL\nmsg 102/15\n"},
    {"drop procedure p exec p 1", "-\nFAIL\nmsg 2812/16\n"},
};

// The cases build on each other. Early on #t is left with the single row (2, 'z'), and the
// rejected inserts must keep its count at 1. The 17 expected for @x + @c is 5 plus 12 suppliers,
// so it also shows that the refused supplier rows were not stored. A mismatch does not stop the
// loop, so one wrong case can make later ones fail too.
TEST_F(BatchTest, AnswersEachBatchOfTheCaseTable) {
    for (const auto& c : kCases) EXPECT_EQ(Transcript(db_, c.sql), c.expected) << c.sql;
}

// The number in the message is the position in the declaration list, counted from 1: @b is second
// in the DECLARE and @c third in the procedure's parameters.
TEST_F(BatchTest, AnUnknownDeclaredTypeIsNamedWithItsPlaceInItsList) {
    const struct {
        const char* sql;
        const char* message;
    } cases[] = {
        {"declare @a int, @b nosuchtype(4)",
         "2715: Column, parameter, or variable #2: Cannot find data type nosuchtype."},
        {"create procedure q @a int, @b varchar(5) = 'x', @c nosuchtype as select 1",
         "2715: Column, parameter, or variable #3: Cannot find data type nosuchtype."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Transcript(db_, c.sql), "exec FAIL\nmsg 2715/16\n") << c.sql;
        // Transcript clears the messages at its start, not at its end, so those of the batch just
        // run are still there.
        const std::vector<std::string> messages = TdsServerFixture::Messages();
        // The whole list is searched because the wanted text need not be its first entry.
        EXPECT_NE(std::find(messages.begin(), messages.end(), c.message), messages.end()) << c.sql;
    }
}

// Both connections use the name #mine at the same time. The second one first fails to see the
// table, then creates its own empty one, and the first must still count its two rows afterwards.
TEST_F(BatchTest, TemporaryTablesBelongToTheirConnection) {
    ASSERT_EQ(Transcript(db_, "select 1 as a into #mine insert #mine values (2)"),
              "count=1\ncount=1\n");
    DBPROCESS* other = server_.Open();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Transcript(other, "select * from #mine"), "exec FAIL\nmsg 208/16\n");
    EXPECT_EQ(Transcript(other, "create table #mine (b int) select count(*) as n from #mine"),
              "-\n[n] 0 count=1\n");
    EXPECT_EQ(Transcript(db_, "select count(*) as n from #mine"), "[n] 2 count=1\n");
}

// Each batch leaves a block or stops on an error, and then a second connection writes to the same
// database. The batches run one after another on db_, so a lock left by one would also show in the
// rounds after it.
TEST_F(BatchTest, BlocksAndFailedBatchesLeaveNoLockBehind) {
    DBPROCESS* other = server_.Open();
    ASSERT_NE(other, nullptr);
    const std::vector<std::string> batches = {
        "if 1 = 0 begin select 1 end",
        "insert into suppliers (supplier_id, name, country) values (1, 'dup', 'x')",
        "insert into suppliers (supplier_id, name, country) values (70, 'a', 'x') "
        "select * from no_such_table",
        "while 1 = 1 begin break end",
    };
    // The other connection's ids start above the 70 used in a batch and grow by one per round, so
    // its inserts never collide with a key.
    int id = 80;
    for (const auto& batch : batches) {
        // The transcript is dropped on purpose: what counts here is the state the batch leaves
        // behind, not its answer.
        Transcript(db_, batch);
        // The other connection writes at once; a lock left behind would make it wait.
        const auto start = std::chrono::steady_clock::now();
        const std::string insert = "insert into suppliers (supplier_id, name, country) values (" +
                                   std::to_string(id++) + ", 'other', 'x')";
        EXPECT_EQ(Transcript(other, insert), "count=1\n") << batch;
        // The time is checked as well as the result, because an insert that waited for a lock and
        // then got it would still answer "count=1".
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << batch;
    }
    // What the first connection wrote outside a transaction is committed:
    // the other one sees it.
    EXPECT_EQ(Transcript(other, "select count(*) as n from suppliers where supplier_id >= 70"),
              "[n] 5 count=1\n");
}

// The first connection holds an open transaction while the second tries to write. The second one's
// call blocks until the server gives up with 1222, so the holder cannot commit in the meantime
// from this single thread.
TEST_F(BatchTest, AWriterWaitingForAnotherOnesTransactionGetsALockTimeout) {
    DBPROCESS* other = server_.Open();
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(Transcript(db_,
                         "begin tran insert into suppliers (supplier_id, name, country) "
                         "values (90, 'held', 'x')"),
              "-\ncount=1\n");
    EXPECT_EQ(Transcript(other,
                         "insert into suppliers (supplier_id, name, country) "
                         "values (91, 'waits', 'x')"),
              "exec FAIL\nmsg 1222/16\n");
    // The holder's transaction must survive the other connection's timeout and still commit.
    EXPECT_EQ(Transcript(db_, "commit select @@trancount as c"), "-\n[c] 0 count=1\n");
    // One row means that 90 was committed and that 91 was refused for good, not kept and written
    // later.
    EXPECT_EQ(Transcript(other, "select count(*) as n from suppliers where supplier_id >= 90"),
              "[n] 1 count=1\n");
}

// The server's CPU time so far in clock ticks, from /proc.
long long CpuTicks(long pid) {
    // The stat file is a single line of fields separated by blanks, read whole before it is taken
    // apart.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The second field is the program name in parentheses and may itself hold blanks or
    // parentheses, so counting starts behind the last closing one.
    const std::size_t close = stat.rfind(')');
    // An unreadable file, such as that of a process that has gone, leaves the text empty and ends
    // here with -1.
    if (close == std::string::npos) return -1;
    // Skipping two characters passes the parenthesis and the blank after it, so the first field
    // read is number 3 of the line.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // The index follows the numbering of the proc manual: 14 is user time and 15 is system time,
    // both summed over the threads of the process.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

// The condition needs a value from each of the three copies, so it can be decided only on full
// combinations: 100 lines would make 1,000,000 of them. Being a count, it has no row to send
// before the work is finished.
constexpr const char* kLongStatement =
    "select count(*) from order_lines a, order_lines b, order_lines c "
    "where a.line_no + b.line_no + c.line_no = -1";

// Checks a cancel from both sides: the client gets its answer quickly, and the server stops
// computing instead of just dropping the result.
TEST_F(BatchTest, CancelStopsALongStatement) {
    ASSERT_EQ(dbcmd(db_, kLongStatement), SUCCEED);
    // dbsqlsend returns without waiting for the answer, where dbsqlexec would block until the
    // statement had finished.
    ASSERT_EQ(dbsqlsend(db_), SUCCEED);
    // The pause lets the server get well into the join, so that the cancel meets a running
    // statement.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dbcancel(db_), SUCCEED);
    // dbcancel waits for the server to acknowledge, so a server that looked at the cancel only
    // after the join would take too long here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The statement stopped: the server's CPU time no longer grows.
    const long long before = CpuTicks(server_.ServerPid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long after = CpuTicks(server_.ServerPid());
    // A reading of -1 would make the difference below meaningless.
    ASSERT_GE(before, 0);
    // At the usual 100 ticks per second a statement still running would add about 100, so 30
    // leaves room for other work of the server.
    EXPECT_LT(after - before, 30) << "CPU ticks in one second after the cancel";
    // The same connection must answer its next batch with that batch's own result and no remains
    // of the cancelled one.
    EXPECT_EQ(Transcript(db_, "select count(*) as n from suppliers"), "[n] 12 count=1\n");
}

// The wait is a minute long, so a cancel answered within five seconds must have cut it short. The
// insert behind it names a table that was not created.
TEST_F(BatchTest, CancelEndsAWaitAndTheRestOfItsBatch) {
    ASSERT_EQ(dbcmd(db_, "waitfor delay '00:01:00' insert #never values (1)"), SUCCEED);
    ASSERT_EQ(dbsqlsend(db_), SUCCEED);
    // The delay gives the server time to enter the wait before the cancel arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dbcancel(db_), SUCCEED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A later wait on the same connection must run to its end, which shows that the cancel does
    // not stick. The expected text also shows that WAITFOR adds no result of its own between the
    // two selects.
    EXPECT_EQ(Transcript(db_, "select 1 as a waitfor delay '00:00:00.100' select 2 as b"),
              "[a] 1 count=1\n[b] 2 count=1\n");
}

// Here the client does not cancel by itself: the one second limit runs out inside dbsqlexec, which
// then fails.
TEST_F(BatchTest, AClientThatGivesUpStopsItsStatement) {
    dbsettime(1);
    ASSERT_EQ(dbcmd(db_, kLongStatement), SUCCEED);
    EXPECT_EQ(dbsqlexec(db_), FAIL);
    // The limit belongs to DB-Library as a whole, not to db_, so it is set back to none for the
    // tests that follow in this process.
    dbsettime(0);
    // The server gets half a second to notice before its CPU time is sampled.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long long before = CpuTicks(server_.ServerPid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long long after = CpuTicks(server_.ServerPid());
    EXPECT_LT(after - before, 30) << "CPU ticks in one second after the client gave up";
}

// A bare TDS 7.1 client for what DB-Library does not show: the status,
// command and count of every DONE token, and a procedure's return status.
class RawClient {
  public:
    // A failed connect leaves fd_ at -1. The constructor reports nothing; instead Login and Batch
    // return false and Dones gives "closed".
    explicit RawClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) Close();
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Builds the login record: a fixed part of 86 bytes, then the strings back to back. From byte
    // 36 on, the fixed part holds an offset and a length for each string. It only sends, so the
    // caller must read the reply with Dones before the next batch.
    bool Login(const std::string& user, const std::string& password) {
        // The position in this list decides the slot in the record, and index 2 must stay the
        // password because the loop encodes that one.
        const std::string fields[] = {"host", user, password, "raw", "", "", "raw", "", ""};
        std::string body(86, '\0');
        std::string data;
        // Offset 4 holds the protocol version and offset 8 the packet size asked for.
        Put32(body, 4, 0x71000001);
        Put32(body, 8, 4096);
        for (std::size_t i = 0; i < 9; ++i) {
            std::string u = Ucs2(fields[i]);
            if (i == 2) {
                for (char& c : u) {
                    const auto b = static_cast<std::uint8_t>(c);
                    // TDS swaps the two halves of each password byte and then XORs it with 0xA5:
                    // 'a' is 0x61, becomes 0x16 and is sent as 0xB3. The zero bytes of the
                    // two-byte characters are encoded too.
                    c = static_cast<char>(static_cast<std::uint8_t>((b << 4) | (b >> 4)) ^ 0xA5);
                }
            }
            // Offsets count bytes from the start of the record, lengths count characters. "host"
            // gets offset 86 and length 4 but fills 8 bytes, so the user name starts at 94.
            Put16(body, 36 + 4 * i, static_cast<std::uint16_t>(86 + data.size()));
            Put16(body, 38 + 4 * i, static_cast<std::uint16_t>(u.size() / 2));
            data += u;
        }
        body += data;
        // The total length goes in last, because it is known only once the strings are appended.
        Put32(body, 0, static_cast<std::uint32_t>(body.size()));
        return Send(0x10, body);
    }
    // In TDS 7.1 a batch is just its text in two-byte characters, with no headers in front of it.
    bool Batch(const std::string& sql) { return Send(0x01, Ucs2(sql)); }

    // The DONE tokens of the next reply as "status/command/count", or a
    // note of the first token it cannot read.
    std::vector<std::string> Dones() {
        // The packets of a reply are joined before any token is read, since a token may begin in
        // one packet and end in the next.
        std::string reply;
        for (;;) {
            char header[8];
            if (!ReadExact(header, 8)) return {"closed"};
            // The packet header has its length high byte first, unlike the numbers inside the
            // tokens, and the length includes the 8 header bytes: 01 00 means 256, of which 248
            // are payload.
            const std::size_t length =
                (static_cast<std::size_t>(static_cast<std::uint8_t>(header[2])) << 8) |
                static_cast<std::uint8_t>(header[3]);
            std::string part(length - 8, '\0');
            if (!ReadExact(part.data(), part.size())) return {"closed"};
            reply += part;
            // The lowest bit of the status byte marks the last packet of the message.
            if (header[1] & 1) break;
        }
        std::vector<std::string> out;
        std::size_t i = 0;
        auto u16 = [&](std::size_t at) {
            return static_cast<unsigned>(static_cast<std::uint8_t>(reply[at]) |
                                         (static_cast<std::uint8_t>(reply[at + 1]) << 8));
        };
        while (i < reply.size()) {
            const auto token = static_cast<std::uint8_t>(reply[i]);
            // These tokens take 9 bytes in TDS 7.1: the token, two for the status, two for the
            // command and four for the count.
            if (token >= 0xFD && i + 9 <= reply.size()) {
                // DONE, DONEPROC ("proc ") and DONEINPROC ("inproc ").
                const unsigned count = u16(i + 5) | (u16(i + 7) << 16);
                char text[64];
                // "11/C3/1" reads as status 0x11, which is 0x10 for a valid count plus 0x01 for
                // more to come, then command C3 and one row.
                std::snprintf(text, sizeof text, "%s%02X/%02X/%u",
                              token == 0xFE   ? "proc "
                              : token == 0xFF ? "inproc "
                                              : "",
                              u16(i + 1), u16(i + 3), count);
                out.push_back(text);
                i += 9;
            } else if (token == 0x79 && i + 5 <= reply.size()) {
                // The return status is printed as an unsigned number, so -1 would appear as
                // 4294967295.
                out.push_back("return " + std::to_string(u16(i + 1) | (u16(i + 3) << 16)));
                i += 5;
            } else if ((token == 0xAA || token == 0xAB || token == 0xE3 || token == 0xAD) &&
                       i + 3 <= reply.size()) {
                // Errors, infos, environment changes and the login acknowledgement carry a
                // two-byte length after the token, so they can be skipped without being
                // understood.
                i += 3 + u16(i + 1);
            } else {
                // Any other token has no length this reader knows, so the walk cannot go on behind
                // it. Column descriptions, token 129, end the list this way as soon as a SELECT
                // answers.
                out.push_back("token " + std::to_string(token));
                break;
            }
        }
        return out;
    }

  private:
    // Adding a zero byte after each character gives valid two-byte text for ASCII input.
    static std::string Ucs2(const std::string& ascii) {
        std::string out;
        for (char c : ascii) {
            out.push_back(c);
            out.push_back('\0');
        }
        return out;
    }
    // Writes low byte first into a string that must already reach past the position.
    static void Put16(std::string& s, std::size_t at, std::uint16_t v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
    }
    static void Put32(std::string& s, std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            s[at + static_cast<std::size_t>(k)] = static_cast<char>(v >> (8 * k));
    }
    // Sends the payload as one packet marked as the last, so a message has to fit into a single
    // packet. The length is written high byte first and counts the header: 300 bytes in all become
    // 01 2C.
    bool Send(std::uint8_t type, const std::string& payload) {
        std::string packet(8, '\0');
        packet[0] = static_cast<char>(type);
        packet[1] = 1;
        const std::size_t total = payload.size() + 8;
        packet[2] = static_cast<char>(total >> 8);
        packet[3] = static_cast<char>(total & 0xFF);
        packet += payload;
        // MSG_NOSIGNAL turns a connection closed by the server into a failed send, where SIGPIPE
        // would end the whole test program. A partial send counts as a failure too.
        return fd_ >= 0 && ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) ==
                               static_cast<ssize_t>(packet.size());
    }
    // recv may return less than was asked for, so this repeats until n bytes are there. A closed
    // connection or an error gives false, and a request for zero bytes succeeds at once.
    bool ReadExact(char* buf, std::size_t n) {
        while (n > 0 && fd_ >= 0) {
            const ssize_t got = ::recv(fd_, buf, n, 0);
            if (got <= 0) return false;
            buf += got;
            n -= static_cast<std::size_t>(got);
        }
        return n == 0;
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // Resetting fd_ makes a second call harmless, as when the destructor follows a failed
        // connect.
        fd_ = -1;
    }
    int fd_ = -1;
};

// The cases share one session and #d. The first leaves one row with value 2, which the second
// reads. With NOCOUNT on, the delete reports "00/C4/2": the number is still sent, but without the
// 0x10 bit that makes it valid. The two rejected selects end in status 02, the error bit.
TEST_F(BatchTest, DoneTokensCarryEachStatementsStatusAndCommand) {
    RawClient raw(server_.Port());
    const char* password = std::getenv(TdsServerFixture::kPasswordEnv);
    ASSERT_NE(password, nullptr);
    ASSERT_TRUE(raw.Login(server_.User(), password));
    // The login ends with a plain DONE: no count, no spid in it.
    EXPECT_EQ(raw.Dones(), std::vector<std::string>{"00/00/0"});
    struct Case {
        const char* sql;
        // Tokens are listed in the order they arrive. The 0x01 bit is set on each one that another
        // result follows.
        std::vector<std::string> dones;
    } cases[] = {
        {"create table #d (a int) insert #d values (1) insert #d values (2) "
         "update #d set a = a + 1 delete #d where a = 3",
         {"01/00/0", "11/C3/1", "11/C3/1", "11/C5/2", "10/C4/1"}},
        {"declare @v int select @v = a from #d", {"10/C1/1"}},
        {"declare @v int set @v = 1", {"00/00/0"}},
        {"set nocount on insert #d values (5) delete #d", {"01/00/0", "01/C3/1", "00/C4/2"}},
        {"set nocount off", {"00/00/0"}},
        {"create procedure q as insert #d values (9) delete #d", {"00/00/0"}},
        {"exec q select @@rowcount",
         {"inproc 11/C3/1", "inproc 11/C4/1", "return 0", "proc 01/00/0", "token 129"}},
        {"select @nope", {"02/00/0"}},
        {"select a from no_such_table", {"02/00/0"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(raw.Batch(c.sql));
        EXPECT_EQ(raw.Dones(), c.dones) << c.sql;
    }
}

}  // namespace
