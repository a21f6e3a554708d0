// The .dbt file: memo texts and bytes in 512-byte blocks, addressed by the
// number of their first block.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "store/file.h"

namespace vodstor {

class MemoFile {
  public:
    static std::int32_t Create(const std::string& path, const std::string& tableName);

    // `dbase3` reads memos that end at 0x1A instead of starting with a length.
    // Opening only reads, even where the file could be written.
    std::int32_t Open(const std::string& path, bool dbase3);
    // For the writer alone, before the first Write: cuts the space a killed
    // writer reserved after the blocks the header counts, and puts new memos
    // after the last block that remains.
    std::int32_t Recover();
    bool StillAt(const std::string& path) { return file_.StillAt(path); }
    bool Sync(std::string& reason) { return file_.Sync(reason); }
    void Close() { file_.Close(); }
    bool IsOpen() const { return file_.IsOpen(); }
    bool Writable() const { return writable_; }
    const std::string& Path() const { return path_; }

    // Appends one memo and answers its first block.
    std::int32_t Write(const std::uint8_t* data, std::size_t size, std::uint32_t& block);
    std::int32_t Read(std::uint32_t block, std::vector<std::uint8_t>& data);

  private:
    // The older kind of memo: up to its first 0x1A, or to the end of the
    // file when it has none, in room for exactly that.
    std::int32_t ReadDbase3(std::uint64_t at, std::vector<std::uint8_t>& data,
                            const std::string& where);
    // Where the memo at `at` ends; `inChunk` when it lies in chunk_, read
    // to look for it.
    std::int32_t Dbase3End(std::uint64_t at, std::uint64_t& end, bool& inChunk);
    std::int32_t NextBlockAfterEnd();

    File file_;
    std::string path_;
    std::vector<std::uint8_t> staging_;
    std::uint64_t size_ = 0;
    std::uint64_t stated_ = 0;  // the end of the blocks the header counts
    std::uint32_t blockSize_ = 512;
    std::uint32_t nextBlock_ = 1;
    bool dbase3_ = false;
    bool writable_ = false;
    bool recovered_ = false;  // Recover ran since Open
    // Runs of the file scanned for the end of older memos, from where a scan
    // began to the 0x1A or the file's end that ended it: a memo that starts
    // inside one ends where it does, so no byte is scanned twice.
    std::map<std::uint64_t, std::uint64_t> scanned_;
    std::vector<std::uint8_t> chunk_;
};

}  // namespace vodstor
