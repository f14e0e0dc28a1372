#include "app/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <new>
#include <thread>
#include <utility>

#include "base/os.h"

namespace domus::zip {
namespace {

constexpr size_t kWindow = 32 * 1024;  // deflate's window: the most of the past a chunk can refer to
// Every entry carries 1980-01-01 00:00, so the same data gives the same bytes.
constexpr uint16_t kDosTime = 0, kDosDate = (1 << 5) | 1;

void le16(std::string& s, uint16_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8);
}
// Low byte first whatever the host's byte order, as ZIP requires: 0x04034b50 becomes 50 4B 03 04.
void le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// General purpose bit 11: the name is UTF-8. Without it readers take the name for code page 437.
uint16_t nameFlags(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ? 0x800
                                                                                                             : 0;
}

// What a failure of zlib, or of a deflate job, reads as.
std::string deflateFailure(int code, const char* message) {
  if (code == Z_MEM_ERROR) return "内存不足";
  return std::string("压缩数据失败: ") + (message ? message : zError(code));
}
std::string deflateFailure(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e)) return "内存不足";
  return std::string("压缩数据失败: ") + e.what();
}

}  // namespace

// One chunk as raw deflate. All but the last end on a byte boundary with a sync flush, so the
// outputs joined in order make one stream; the last closes it.
Writer::Job Writer::deflateChunk(const std::string& in, const std::string& dict, bool last, int level) {
  Job job;
  job.inBytes = in.size();
  job.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(in.data()), static_cast<uInt>(in.size())));
  z_stream zs{};
  if (int r = deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY); r != Z_OK) {
    job.error = deflateFailure(r, zs.msg);
    return job;
  }
  if (!dict.empty()) {
    if (int r = deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dict.data()), static_cast<uInt>(dict.size()));
        r != Z_OK) {
      job.error = deflateFailure(r, zs.msg);
      deflateEnd(&zs);
      return job;
    }
  }
  // Text shrinks several times over; room grows should it not.
  job.out.resize(in.size() / 4 + 1024);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(job.out.data()) + zs.total_out;
    zs.avail_out = static_cast<uInt>(job.out.size() - zs.total_out);
    int r = deflate(&zs, flush);
    if (r == Z_STREAM_ERROR || (r == Z_BUF_ERROR && zs.avail_out != 0)) {
      job.error = deflateFailure(r, zs.msg);
      break;
    }
    if (last ? r == Z_STREAM_END : zs.avail_in == 0 && zs.avail_out != 0) break;
    if (zs.avail_out == 0) job.out.resize(job.out.size() * 2);
  }
  job.out.resize(zs.total_out);
  deflateEnd(&zs);
  return job;
}

Writer::Writer(Fd fd, Options options) : fd_(std::move(fd)), options_(options) {
  // hardware_concurrency() may return 0 when the count is unknown, which becomes 2; 16 cores
  // become 8.
  if (options_.threads == 0) options_.threads = std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
  // With a chunk size of 0, write() would take no bytes per round and loop forever.
  options_.chunkBytes = std::max<size_t>(options_.chunkBytes, 1);
}

Result<Writer> Writer::create(const std::string& path, Options options) {
  Fd fd(os::open(path, os::kWrite | os::kCreate | os::kTruncate));
  if (fd.get() < 0) return fail(systemReason(errno));
  return create(std::move(fd), options);
}

Result<Writer> Writer::create(Fd fd, Options options) { return Writer(std::move(fd), options); }

// Keeps the first failure's text and returns it even when a later error is passed in.
Status Writer::fault(Error e) {
  if (failure_.empty()) failure_ = std::move(e.text);
  return fail(failure_);
}

Status Writer::writeAt(const void* data, size_t n, uint64_t at) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    int64_t w = os::writeAt(fd_.get(), p, n, at);
    if (w <= 0) return fault(Error{systemReason(w < 0 ? errno : EIO)});
    p += w;
    n -= static_cast<size_t>(w);
    at += static_cast<uint64_t>(w);
  }
  return {};
}

Status Writer::put(const void* data, size_t n) {
  if (auto ok = writeAt(data, n, offset_); !ok) return ok;
  offset_ += n;
  return {};
}

Status Writer::begin(std::string_view name) {
  if (!failure_.empty()) return fail(failure_);
  if (open_) return fault(Error{"上一项尚未写完"});
  // Refused before anything is written, so the archive stays whole.
  if (!countFitsWithoutZip64(entries_.size() + 1)) return fail("项数超过上限（65534 项）");
  Entry e;
  e.name = name;
  e.offset = offset_;
  std::string h;
  le32(h, 0x04034b50);
  le16(h, 20);  // version needed: deflate
  le16(h, nameFlags(name));
  le16(h, 8);  // deflated
  le16(h, kDosTime);
  le16(h, kDosDate);
  le32(h, 0);  // crc and both sizes, filled in by end()
  le32(h, 0);
  le32(h, 0);
  le16(h, static_cast<uint16_t>(name.size()));
  le16(h, 0);
  h += name;
  entries_.push_back(std::move(e));
  open_ = true;
  tail_.clear();
  return put(h.data(), h.size());
}

Status Writer::write(std::string_view data) {
  if (!failure_.empty()) return fail(failure_);
  if (!open_) return fault(Error{"没有正在写的项"});
  while (!data.empty()) {
    // Never 0 here: a full chunk is submitted at once, so pending_ is shorter than chunkBytes at
    // the top of the loop.
    size_t take = std::min(data.size(), options_.chunkBytes - pending_.size());
    pending_.append(data.substr(0, take));
    data.remove_prefix(take);
    if (pending_.size() >= options_.chunkBytes) {
      if (auto ok = submit(false); !ok) return ok;
    }
  }
  return {};
}

Status Writer::submit(bool last) {
  while (jobs_.size() >= options_.threads) {
    if (auto ok = collect(); !ok) return ok;
  }
  std::string dict = std::move(tail_);  // the end of what came before this chunk
  if (pending_.size() >= kWindow)
    tail_ = pending_.substr(pending_.size() - kWindow);
  else
    tail_ = dict.substr(dict.size() - std::min(dict.size(), kWindow - pending_.size())) + pending_;
  // An entry of one chunk is deflated on this thread when end() collects it: starting a thread
  // would cost more than the work.
  const auto policy = last && jobs_.empty() ? std::launch::deferred : std::launch::async | std::launch::deferred;
  try {
    jobs_.push_back(std::async(policy, [in = std::move(pending_), dict = std::move(dict), last,
                                        level = options_.level] { return deflateChunk(in, dict, last, level); }));
  } catch (const std::exception& e) {
    return fault(Error{deflateFailure(e)});
  }
  pending_.clear();
  pending_.reserve(options_.chunkBytes);
  return {};
}

Status Writer::collect() {
  Job job;
  try {
    job = jobs_.front().get();
  } catch (const std::exception& e) {
    job.error = deflateFailure(e);
  }
  jobs_.pop_front();
  if (!job.error.empty()) return fault(Error{std::move(job.error)});
  Entry& e = entries_.back();
  e.crc = static_cast<uint32_t>(crc32_combine(e.crc, job.crc, static_cast<z_off_t>(job.inBytes)));
  e.size += job.inBytes;
  e.packed += job.out.size();
  return put(job.out.data(), job.out.size());
}

Status Writer::end() {
  if (!failure_.empty()) return fail(failure_);
  if (!open_) return fault(Error{"没有正在写的项"});
  if (auto ok = submit(true); !ok) return ok;
  while (!jobs_.empty()) {
    if (auto ok = collect(); !ok) return ok;
  }
  open_ = false;
  const Entry& e = entries_.back();
  // The end of the entry bounds its local header's offset, recorded in the central directory.
  if (!fitsWithoutZip64(e.size) || !fitsWithoutZip64(e.packed) || !fitsWithoutZip64(offset_))
    return fault(Error{"文件超过 4 GB，无法保存"});
  std::string h;
  le32(h, e.crc);
  le32(h, static_cast<uint32_t>(e.packed));
  le32(h, static_cast<uint32_t>(e.size));
  return writeAt(h.data(), h.size(), e.offset + 14);
}

Status Writer::add(std::string_view name, std::string_view data) {
  if (auto ok = begin(name); !ok) return ok;
  if (auto ok = write(data); !ok) return ok;
  return end();
}

Status Writer::close() {
  if (!failure_.empty()) return fail(failure_);
  if (open_) return fault(Error{"上一项尚未写完"});
  const uint64_t start = offset_;
  std::string cd;
  for (const Entry& e : entries_) {
    le32(cd, 0x02014b50);
    le16(cd, 20);  // made by: MS-DOS attributes, version 2.0
    le16(cd, 20);
    le16(cd, nameFlags(e.name));
    le16(cd, 8);
    le16(cd, kDosTime);
    le16(cd, kDosDate);
    le32(cd, e.crc);
    le32(cd, static_cast<uint32_t>(e.packed));
    le32(cd, static_cast<uint32_t>(e.size));
    le16(cd, static_cast<uint16_t>(e.name.size()));
    le16(cd, 0);  // extra
    le16(cd, 0);  // comment
    le16(cd, 0);  // disk
    le16(cd, 0);  // internal attributes
    le32(cd, 0);  // external attributes
    le32(cd, static_cast<uint32_t>(e.offset));
    cd += e.name;
  }
  if (!fitsWithoutZip64(start + cd.size())) return fault(Error{"文件超过 4 GB，无法保存"});
  const auto cdSize = static_cast<uint32_t>(cd.size());
  le32(cd, 0x06054b50);
  le16(cd, 0);
  le16(cd, 0);
  le16(cd, static_cast<uint16_t>(entries_.size()));
  le16(cd, static_cast<uint16_t>(entries_.size()));
  le32(cd, cdSize);
  le32(cd, static_cast<uint32_t>(start));
  le16(cd, 0);
  if (auto ok = put(cd.data(), cd.size()); !ok) return ok;
  if (auto ok = fd_.close(); !ok) return fault(ok.error());
  return {};
}

}  // namespace domus::zip
