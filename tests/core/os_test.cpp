// The operating-system layer itself: UTF-8 names reach the disk as they are, a replace puts one
// file in another's place in one step, and two names of files on disk are told apart.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "base/os.h"
#include "support.h"

namespace domus {
namespace {

using testing::TempDir;

// The bytes of a file read through the layer; "<missing>" when it cannot be opened.
std::string contentOf(const std::string& path) {
  Fd in(os::open(path, os::kRead));
  if (in.get() < 0) return "<missing>";
  std::string out;
  char buf[256];
  for (int64_t n; (n = os::read(in.get(), buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

Status writeNew(const std::string& path, const std::string& bytes) {
  Fd out(os::open(path, os::kWrite | os::kCreate | os::kExclusive));
  if (out.get() < 0) return fail(systemReason(errno));
  if (auto ok = writeAll(out.get(), bytes); !ok) return ok;
  if (os::flush(out.get()) != 0) return fail(systemReason(errno));
  return out.close();
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(testing::fsPath(folder)))
    out.insert(os::pathText(e.path().filename()));
  return out;
}

TEST(OsLayer, NamesReplaceAndIdentity) {
  TempDir dir;
  // Line ends and a ^Z as a text-mode C runtime would change or stop at.
  const std::string bytes =
      "first\nsecond\r\n\x1a"
      "after";
  struct Case {
    const char* what;
    std::string from, to;
    bool targetThere;  // to exists before the replace, as another file
  } cases[] = {
      {"Chinese names", "正面.png", "身份证 反面.png", false},
      {"over an existing file", "domusfeld.db.tmp", "domusfeld.db", true},
      {"in a Chinese folder, over a file", "张三的附件/合同 第1页.pdf", "张三的附件/合同.pdf", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string from = dir / c.from, to = dir / c.to;
    const std::string folder = from.substr(0, os::lastSeparator(from));
    ASSERT_TRUE(createDirectories(folder));
    ASSERT_TRUE(writeNew(from, bytes));
    EXPECT_EQ(testing::errorOf(writeNew(from, "again")), systemReason(EEXIST)) << "exclusive creation";
    EXPECT_EQ(contentOf(from), bytes);
    EXPECT_TRUE(namesIn(folder).contains(from.substr(os::lastSeparator(from) + 1)));

    os::FileInfo a, again;
    ASSERT_EQ(os::infoOf(from, a), 0);
    EXPECT_TRUE(a.regular);
    EXPECT_EQ(a.size, static_cast<int64_t>(bytes.size()));
    {
      Fd open(os::open(from, os::kRead));
      ASSERT_EQ(os::info(open.get(), again), 0);
    }
    EXPECT_EQ(std::pair(a.device, a.index), std::pair(again.device, again.index)) << "one file, two looks";
    if (c.targetThere) {
      ASSERT_TRUE(writeNew(to, "old"));
      os::FileInfo b;
      ASSERT_EQ(os::infoOf(to, b), 0);
      EXPECT_NE(std::pair(a.device, a.index), std::pair(b.device, b.index)) << "two files";
    }

    ASSERT_EQ(os::replace(from, to), 0) << systemReason(errno);
    EXPECT_FALSE(os::exists(from));
    EXPECT_EQ(contentOf(to), bytes);
    os::FileInfo moved;
    ASSERT_EQ(os::infoOf(to, moved), 0);
    EXPECT_EQ(std::pair(a.device, a.index), std::pair(moved.device, moved.index)) << "the same file, renamed";

    EXPECT_EQ(os::remove(to), 0);
    EXPECT_FALSE(os::exists(to));
    EXPECT_EQ(os::remove(to), -1);
    EXPECT_EQ(errno, ENOENT);
  }
}

}  // namespace
}  // namespace domus
