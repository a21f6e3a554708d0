// The .dbt file: memo texts and bytes in 512-byte blocks, addressed by the
// number of their first block.
#ifndef VODSTOR_MEMO_FILE_H
#define VODSTOR_MEMO_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include "store/file.h"

namespace vodstor {

class MemoFile {
  public:
    static int32_t Create(const std::string& path, const std::string& tableName);

    // `dbase3` reads memos that end at 0x1A instead of starting with a length.
    // Opening changes nothing.
    int32_t Open(const std::string& path, bool dbase3);
    // Under the writer lock: cuts the space a dead writer reserved.
    int32_t Recover();
    bool StillAt(const std::string& path) { return file_.StillAt(path); }
    bool Sync(std::string& reason) { return file_.Sync(reason); }
    void Close() { file_.Close(); }
    bool IsOpen() const { return file_.IsOpen(); }
    bool Writable() const { return writable_; }
    const std::string& Path() const { return path_; }

    // Appends one memo and answers its first block.
    int32_t Write(const uint8_t* data, size_t size, uint32_t& block);
    int32_t Read(uint32_t block, std::vector<uint8_t>& data);

  private:
    int32_t ReadDbase3(uint64_t at, std::vector<uint8_t>& data);

    File file_;
    std::string path_;
    std::vector<uint8_t> staging_;
    uint64_t size_ = 0;
    uint64_t stated_ = 0;  // the size block 0 states
    uint32_t blockSize_ = 512;
    uint32_t nextBlock_ = 1;
    bool dbase3_ = false;
    bool writable_ = false;
};

}  // namespace vodstor

#endif
