// Backups, exports and attachment copies aimed at a read-only file system or at one that is full:
// each answers a clear sentence, leaves nothing behind at the target and leaves the live data as it
// was. The file systems are small tmpfs mounts, which need root; elsewhere the cases skip.
#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>

#include "support.h"

namespace domus {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;

// A tmpfs mounted for one test: read-only, or so small that it fills at once.
class Tmpfs {
 public:
  Tmpfs(const std::string& dir, bool readOnly) : dir_(dir) {
    fs::create_directories(dir);
    ok_ = ::mount("tmpfs", dir.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, "size=64k,mode=0755") == 0;
    if (ok_ && !readOnly) fill();
  }
  ~Tmpfs() {
    if (ok_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool ok() const { return ok_; }
  // Files there besides the filler (an empty folder made on the way is no partial file).
  std::vector<std::string> leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      if (e.is_regular_file() && e.path().filename() != "filler") out.push_back(e.path().string());
    return out;
  }

 private:
  // Writes until the file system refuses, so every later write fails.
  void fill() {
    FILE* f = std::fopen((dir_ + "/filler").c_str(), "wb");
    if (!f) return;
    std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {}
    std::fclose(f);
  }
  std::string dir_;
  bool ok_ = false;
};

class FullTargets : public testing::AppFixture {
 protected:
  FullTargets() : AppFixture(&platform_) {
    signIn("房东", "admin");
    // Enough rows that neither the backup nor the workbook fits in what is left.
    auto l = store().lease();
    EXPECT_TRUE(l.exec(R"sql(
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
      INSERT INTO house(building_name, room_no, rent_price, status, remark, created_at)
      SELECT 'A栋', i, 1000 + i, 'vacant', printf('%.200c', 'r'), '2024-05-01 08:00:00' FROM n;
      INSERT INTO tenant(house_id, name, created_at) VALUES(1, '李四', '2024-05-01 08:00:00');
      UPDATE house SET status = 'rented' WHERE id = 1;
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)
      INSERT INTO finance_record(type, amount, subject, remark, created_at)
      SELECT 'outcome', i, '维修', printf('%.200c', 'm'), '2024-05-02 09:00:00' FROM n;
    )sql"));
    std::ofstream(testing::fsPath(dir_ / "scan.jpg"), std::ios::binary) << std::string(256 * 1024, 's');
  }

  // Row counts of every table and the engine's own check, to compare before and after.
  std::string snapshot() {
    auto l = store().lease();
    std::string out;
    for (auto table : {"sys_user", "house", "tenant", "tenant_attachment", "rent_bill", "repair_record",
                       "finance_record", "sys_config"}) {
      out += std::string(table) + "=" + std::to_string(l.scalar(std::string("SELECT COUNT(*) FROM ") + table).value()) +
             " ";
    }
    auto st = l.query("PRAGMA integrity_check");
    out += st->first([](const db::Stmt& s) { return s.text(0); }).value().value_or("?");
    auto cfg = l.query("SELECT config_value FROM sys_config WHERE config_key = 'last_backup_path'");
    out += " backup=" + cfg->first([](const db::Stmt& s) { return s.text(0); }).value().value_or("");
    return out;
  }

  testing::ScriptedPlatform platform_;
};

TEST_F(FullTargets, RefuseCleanlyAndKeepTheLiveData) {
  using Run = std::function<Result<std::string>(const std::string& dir)>;
  Run backup = [&](const std::string& dir) {
    platform_.answer({dir + "/备份1.db"});
    return methods_.run<&App::BackupDatabase>();
  };
  Run exportAll = [&](const std::string& dir) {
    platform_.answer({dir + "/报表.xlsx"});
    return methods_.run<&App::ExportData>("all");
  };
  Run attach = [&](const std::string&) -> Result<std::string> {
    platform_.answer({dir_ / "scan.jpg"});
    auto r = methods_.run<&App::AddAttachments>(1, "id_card");
    if (!r) return std::unexpected(r.error());
    return std::string("added");
  };
  struct Case {
    const char* name;
    bool readOnly;
    bool attachments;  // the managed folder is the full one, not a chosen target
    Run run;
    const char* prefix;
  } cases[] = {
      {"backup into a read-only folder", true, false, backup, "备份失败: "},
      {"backup onto a full disk", false, false, backup, "备份失败: "},
      {"export into a read-only folder", true, false, exportAll, "保存 Excel 失败: "},
      {"export onto a full disk", false, false, exportAll, "保存 Excel 失败: "},
      {"attachments into a read-only managed folder", true, true, attach, "创建附件目录失败: "},
      {"attachments onto a full managed folder", false, true, attach, "复制附件失败: "},
  };
  int ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = c.attachments ? dir_ / "Domusfeld/attachments" : dir_ / (c.readOnly ? "ro" : "full");
    std::string before = snapshot();
    Tmpfs target(dir, c.readOnly);
    if (!target.ok()) {
      std::printf("skipped \"%s\": mounting a tmpfs needs root (%s)\n", c.name, std::strerror(errno));
      continue;
    }
    ++ran;
    auto r = c.run(dir);
    EXPECT_TRUE(errorOf(r).starts_with(c.prefix)) << "answer: " << (r ? *r : errorOf(r));
    EXPECT_GT(errorOf(r).size(), std::string(c.prefix).size()) << "the cause is named";
    EXPECT_EQ(target.leftovers(), std::vector<std::string>{});
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(methods_.run<&App::ListAttachments>(1).value().size(), 0u);
  }
  if (ran == 0) GTEST_SKIP() << "mounting a tmpfs needs root";
}

}  // namespace
}  // namespace domus
