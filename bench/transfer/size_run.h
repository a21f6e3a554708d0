// One benchmark size in its own process: generate a bench_rows table of that
// many rows, serve it, then in alternating pairs transfer it through the
// driver and copy it out with freebcp, run a bare dbnextrow loop over it,
// read the saved records back, read them again without decoding a field, and
// read the .dbf with cat; dumprecs reads the last table. Times are medians
// over the pairs; peak memory is the highest.
#pragma once

namespace bench_transfer {

// Plain data, so that a child process can hand it to its parent through a pipe.
struct SizeResult {
    long rows = 0;
    int pairs = 0;
    long recordsRead = 0;
    long memosRead = 0;
    long freebcpRows = 0;
    double transferSeconds = 0;  // BuildAndExecuteSQLQuery to CloseSQLQuery
    double flushSeconds = 0;     // closing the written table, which puts it on the disk
    double freebcpSeconds = 0;   // freebcp queryout of the same statement, start to exit
    double bareLoopSeconds = 0;  // dbnextrow with dbdata and dbdatlen of every column
    double readSeconds = 0;      // FetchSavedDataInfo, every ReadSavedData and memo fetch
    double bareReadSeconds = 0;  // every ReadSavedData with no field descriptions
    double catSeconds = 0;       // cat of the .dbf to /dev/null
    double dumprecsSeconds = 0;  // dumprecs of the .dbf to /dev/null
    long peakSetupKiB = 0;       // before the transfer: connection, driver and store loaded
    long peakTransferKiB = 0;    // after the transfer
    long peakReadKiB = 0;        // after the read-back
    char failure[512] = {};      // empty on success
};

// Fills `result` for `rows` rows; prints progress on standard output.
void RunSize(long rows, SizeResult& result);

}  // namespace bench_transfer
